#pragma once
// evaluate_topologies and apply_topology: candidate stacks of boards built from the agent's
// stack edits, measured side by side against the BOM, remembered for the conversation, and
// the one the person chose built again against the project's stack for the caller to write.

#include "board/board_stack.h"
#include "board/board_stack_tool.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace AIBoardTopologyTool {

// The options the last successful evaluate_topologies call measured, one record per
// conversation, owned by the host and passed by reference to every call. Host contract:
// - the mutex is held only while the record is replaced or read; building, measuring and
//   every host callback (the `bom` callback included) run outside it, so a callback may lock
//   or try-lock this record;
// - the `bom` callback may be called many times in one call;
// - body names and template ids in the edits are names, never paths;
// - a project with a board but no stack reads as `AIBoardStack::single(definition)`.
struct Evaluated {
    struct Option {
        std::string name;
        std::string why;
        std::string start;     // "empty" or "current"
        nlohmann::json edits;  // as the call gave them; a string stored parsed, null when it did not parse
        std::string row;       // the one-line summary, or "not built: " + the reason
    };

    std::mutex mutex;
    std::string project;          // the caller's key of the project the options were measured for
    std::vector<Option> options;  // call order; at most kMaxOptions
};

constexpr std::size_t kMaxOptions = 6;

// evaluate_topologies: args {options}. Writes nothing; a call that passes every check
// replaces the memory whole, a refused one leaves it untouched.
std::string evaluate(const nlohmann::json& args, const AIBoardStack::Stack& stack,
                     const AIBoardStackTool::Mechanical& mechanical, Evaluated& memory, const std::string& project);

// apply_topology: args {name, why}. Builds the remembered option against `stack`; on success
// fills `newStack` and `decision` and sets `changed` (false on entry). Only reads the memory.
std::string apply(const nlohmann::json& args, const AIBoardStack::Stack& stack,
                  const AIBoardStackTool::Mechanical& mechanical, Evaluated& memory, const std::string& project,
                  AIBoardStack::Stack& newStack, std::string& decision, bool& changed);

} // namespace AIBoardTopologyTool

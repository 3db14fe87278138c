#pragma once
// plan_board_split and apply_board_split: the crossings of a tower of boards, a split planned
// with one link per crossing and remembered for the conversation, and the remembered links
// planned again and written through the host's project writer.

#include "board/board_split_plan.h"
#include "board/board_stack.h"
#include "board/board_stack_tool.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace AIBoardSplitTool {

// The links of the last plan_board_split call that planned, one record per conversation,
// owned by the host and passed by reference to every call. Host contract:
// - the mutex is held only while the record is replaced or read; planning, the `bom`
//   callback and the writer run outside it, so a callback may lock or try-lock this record;
// - the `bom` callback may be called many times in one call;
// - a project with a board but no stack reads as `AIBoardStack::single(definition)`.
struct Planned {
    std::mutex mutex;
    std::string project;  // the caller's key of the project the links were planned for
    std::vector<AIBoardSplitPlan::LinkChoice> links;
    bool clean = false;    // that plan had no blocker
    bool written = false;  // apply wrote it; another apply waits for a new plan
    std::uint64_t round = 0;  // plans recorded so far
};

// Writes the split into the project: (plan, stack, folder, error out) -> the written
// assembly's name, empty when nothing was written.
using Writer = std::function<std::string(const AIBoardSplitPlan::Plan&, const AIBoardStack::Stack&,
                                         const std::string& folder, std::string& error)>;

// One link a crossing from a JSON array of link objects; `links` is cleared first. False
// with the first problem in `error`; the links after it are not read.
bool parseLinks(const nlohmann::json& value, std::vector<AIBoardSplitPlan::LinkChoice>& links, std::string& error);

// plan_board_split: args {links}. Without links lists the crossings; with them plans the
// split as a dry run and remembers the links. Writes nothing.
std::string plan(const nlohmann::json& args, const AIBoardStack::Stack& stack,
                 const AIBoardStackTool::Mechanical& mechanical, Planned& memory, const std::string& project);

// apply_board_split: args {why, folder}. Plans the remembered links again and, when nothing
// blocks, hands the plan to `writer`; `assembly` gets the written name (cleared first) and
// `decision` the decision text on success.
std::string apply(const nlohmann::json& args, const AIBoardStack::Stack& stack,
                  const AIBoardStackTool::Mechanical& mechanical, Planned& memory, const std::string& project,
                  const Writer& writer, std::string& decision, std::string& assembly);

} // namespace AIBoardSplitTool

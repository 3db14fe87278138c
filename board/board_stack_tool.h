#pragma once
// The agent's stack tools: edit_board_stack over a product's tower of boards, the
// read_mechanical report, the board-shape tool run on one level, and the host's mechanical
// callbacks that every stack, topology and split tool reaches the 3D model and the BOM by.

#include "board/board_definition.h"
#include "board/board_fit.h"
#include "board/board_shape.h"
#include "board/board_split_plan.h"
#include "board/board_stack.h"
#include "board/bom_split.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace AIBoardStackTool {

// What the host gives of the product's mechanics and its bill of materials. Filled once by
// the host and handed by reference to every tool call; a missing callback means the host
// cannot give that thing. Host contract:
// - every callback runs on the caller's thread; no tool calls one while it holds a lock of
//   a conversation memory, so a callback may itself lock (or try-lock) such a memory;
// - `bom` may be called many times in one tool call and must answer the BOM as it is then;
// - body names and template ids are names, never paths: the host resolves them itself;
// - a project with a board but no stack yet reads as `AIBoardStack::single(definition)`.
struct Mechanical {
    // The BOM as the `bom` callback answers it.
    struct Bom {
        std::vector<AIBoardSplit::Part> parts;   // BOM order
        std::vector<AIBoardSplit::Net> nets;     // part by part
        AIBoardFit::Options fitOptions;          // what the person set for this BOM
        std::string blocksFrom;                  // where the blocks come from, in words; may be empty
        std::vector<AIBoardSplitPlan::Net> pinNets;  // pin by pin, for the split tools
    };

    // The 3D model section of read_mechanical; empty when no model is attached.
    std::function<std::string()> modelSummary;
    // A board the model holds as a body: (body name, definition out, underside height in model
    // coordinates out, error out).
    std::function<bool(const std::string& body, AIBoardDefinition::Definition& board, double& modelZ,
                       std::string& error)>
        boardFromBody;
    // A board cut out of the model's case at a height: (model z, clearance mm, hole mm,
    // thickness mm, definition out, what the cut met out, error out).
    std::function<bool(double modelZ, double clearanceMm, double holeMm, double thicknessMm,
                       AIBoardDefinition::Definition& board, std::vector<AIBoardDefinition::Finding>& findings,
                       std::string& error)>
        boardFromCut;
    // The stack of boards the model already holds.
    std::function<bool(AIBoardStack::Stack& stack, std::string& error)> stackFromModel;
    // The floor the stack stands on: its model height out; the name comes in as the agent's
    // words for it (or empty) and goes out as the host names it.
    std::function<bool(double& modelZ, std::string& name)> modelBase;
    std::function<Bom()> bom;
    std::string fixedFirst;    // "mechanics", "circuit", "limits"; anything else: not asked yet
    double limitWidthMm = 0;   // read only with "limits"
    double limitHeightMm = 0;  // read only with "limits"
    std::int32_t copperLayers = 0;  // 0 or less: not chosen yet
};

// ---- readers of the tools' JSON ----

// The string at `key` of an object; empty for anything else.
std::string text(const nlohmann::json& object, const std::string& key);
// The number (a boolean as 1 or 0) at `key` of an object, written to `out`; true when it is
// finite. False with `out` untouched when the key is absent or holds another type.
bool number(const nlohmann::json& object, const std::string& key, double& out);
// Two decimals, trailing zeros and point dropped, "-0" as "0": 5, 1.6, 12.25.
std::string mm(double v);
// A double brought to a 32-bit integer by dropping the fraction, saturated at the range's
// ends; NaN gives `fallback`.
std::int32_t toInt32(double v, std::int32_t fallback = 0);
// Why a file or folder name the agent gave cannot be written inside the project; empty when
// it is empty or a plain relative path (no leading "/" or "\", no drive, no "..", no control
// bytes, at most kMaxPathBytes bytes).
std::string pathProblem(const std::string& path);
constexpr std::size_t kMaxPathBytes = 240;

// ---- texts ----

// Warnings and blockers one a line ("  warning [code] text — fix: fix"), notes left out, at
// most 12 lines and then "  … and more".
std::string findingsText(const std::vector<AIBoardDefinition::Finding>& findings);
// The FIT BY SIDE text of the BOM on one board; empty without a BOM of parts.
std::string fitBySide(const AIBoardDefinition::Definition& definition, const Mechanical& mechanical);
// read_mechanical: everything mechanical about the product.
std::string readAll(const AIBoardStack::Stack& stack, const Mechanical& mechanical);

// ---- tools ----

// edit_board_stack: args {edits, commit}. Applies the edits in order to a copy of `stack`,
// all or none; a commit fills `newStack` and sets `committed`, which is false otherwise and
// leaves `newStack` alone. Without edits it answers readAll.
std::string run(const nlohmann::json& args, const AIBoardStack::Stack& stack, const Mechanical& mechanical,
                AIBoardStack::Stack& newStack, bool& committed);

// edit_board_shape on one level of the stack (empty `level`: the active one); on a project
// without a stack it makes a one-board stack of the result.
std::string runShapeOnLevel(const nlohmann::json& args, const AIBoardStack::Stack& stack, const std::string& level,
                            AIBoardStack::Stack& newStack, bool& committed, const AIBoardShapeTool::ExtraText& fitText,
                            const AIBoardShapeTool::FindPart& findPart);

} // namespace AIBoardStackTool

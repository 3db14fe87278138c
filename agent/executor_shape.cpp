// Board shape, sides, stack, topology and split tools: the engines run on copies, and what
// they produce is written back through the shape probe.
#include "agent/executor.h"
#include "agent/executor_detail.h"

#include "board/board_definition.h"
#include "board/board_shape.h"
#include "board/board_split_tool.h"
#include "board/board_stack.h"
#include "board/board_stack_tool.h"
#include "board/board_topology_tool.h"

#include <nlohmann/json.hpp>

namespace AIAgent {

// Answers the board shape, sides, stack, topology and split tool calls. shapeTools picks a handler
// by tool name; the handler first checks that the probe functions it needs are set, then gives an
// engine the current stack or definition. An engine that edits fills an updated copy and a changed
// flag, and only a set flag leads to a commit. A non-empty string from a commit is a refusal and
// goes ahead of the engine's text. Notes for the project's memory are written only after the
// change itself has gone through.
std::string openPcbSummary(const ToolContext& context)
{
    const BoardProbe* board = context.board.get();
    // Both functions are tested before pcbOpen is called. With no open PCB the result is empty, so
    // callers can append it without a check of their own.
    if (!board || !board->pcbOpen || !board->getBoard || !board->pcbOpen())
        return {};
    const std::string text = board->getBoard();
    // Keeps the first line only: "A\nB" gives "A". Without a line feed, find returns npos and
    // substr takes the whole text.
    return "\n\nTHE OPEN PCB NOW: " + text.substr(0, text.find('\n'));
}

namespace detail {
namespace {

const char* const kNoShape = "This host cannot reach the project's board shape.";
const char* const kNoStack = "This host cannot reach the project's board stack.";

// A write the project refused opens the answer; the engine's report follows it.
std::string keptOrNot(const std::string& refusal, const std::string& engineText)
{
    return "NOT KEPT — " + refusal + "\n\n" + engineText;
}

// The key that the topology and split engines receive next to their memory; it is empty when the
// host names no project.
std::string projectKey(const ShapeProbe& probe)
{
    return probe.currentProject ? probe.currentProject() : std::string();
}

// Edits one level of the stack when the probe can both read and commit a stack, otherwise the
// single board definition. Both paths share the fit report and the refusal handling at the end.
std::string editBoardShape(const ToolContext& ctx, const Json& args)
{
    const ShapeProbe* probe = ctx.shape.get();
    // The definition functions are required even when the stack path is the one taken.
    if (!probe || !probe->boardDefinition || !probe->commitDefinition)
        return kNoShape;
    // The fit report reads the mechanics as they were when the call started.
    const AIBoardShapeTool::ExtraText fitReport = [mechanical = probe->mechanical](
                                                      const AIBoardDefinition::Definition& definition) {
        return AIBoardStackTool::fitBySide(definition, mechanical);
    };
    bool changed = false;
    std::string text;
    std::string refusal;
    if (probe->boardStack && probe->commitStack) {
        // A missing or non-string level is not refused here; it reaches the engine as an empty
        // string.
        std::string level;
        if (args.is_object()) {
            const auto it = args.find("level");
            if (it != args.end() && it->is_string())
                level = it->get<std::string>();
        }
        // Filled by the engine and committed only when changed comes back true.
        AIBoardStack::Stack updated;
        text = AIBoardStackTool::runShapeOnLevel(args, probe->boardStack(), level, updated, changed, fitReport,
                                                 probe->findPart);
        if (changed)
            refusal = probe->commitStack(updated);
    } else {
        AIBoardDefinition::Definition updated;
        text = AIBoardShapeTool::run(args, probe->boardDefinition(), updated, changed, fitReport, probe->findPart);
        if (changed)
            refusal = probe->commitDefinition(updated);
    }
    // Without a change nothing was committed, so the engine's text is the whole answer.
    if (!changed)
        return text;
    if (!refusal.empty())
        return keptOrNot(refusal, text);
    // Read after the commit, so the appended line describes the PCB as it stands after the write.
    return text + openPcbSummary(ctx);
}

// Unlike a shape edit, a successful stack edit returns the engine's text with no PCB line added.
std::string editBoardStack(const ShapeProbe* probe, const Json& args)
{
    if (!probe || !probe->boardStack || !probe->commitStack)
        return kNoStack;
    AIBoardStack::Stack updated;
    bool changed = false;
    const std::string text = AIBoardStackTool::run(args, probe->boardStack(), probe->mechanical, updated, changed);
    if (!changed)
        return text;
    const std::string refusal = probe->commitStack(updated);
    return refusal.empty() ? text : keptOrNot(refusal, text);
}

// Needs only the stack reader, so it also works on a host that cannot commit. The host's own
// mechanical notes are optional and follow after a blank line.
std::string readMechanical(const ShapeProbe* probe)
{
    if (!probe || !probe->boardStack)
        return kNoStack;
    std::string text = AIBoardStackTool::readAll(probe->boardStack(), probe->mechanical);
    if (probe->readMechanical) {
        const std::string notes = probe->readMechanical();
        if (!notes.empty())
            text += "\n\n" + notes;
    }
    return text;
}

// Evaluation returns before any write, yet both tool names need commitStack and the topology
// memory to be set.
std::string topologyTool(const ShapeProbe* probe, const std::string& name, const Json& args)
{
    if (!probe || !probe->boardStack || !probe->commitStack || !probe->topologyMemory)
        return kNoStack;
    const std::string project = projectKey(*probe);
    if (name == "evaluate_topologies")
        return AIBoardTopologyTool::evaluate(args, probe->boardStack(), probe->mechanical, *probe->topologyMemory,
                                             project);
    // apply fills all three: the stack to commit, the memo to remember and the flag that says
    // whether either is to be used.
    AIBoardStack::Stack updated;
    std::string memo;
    bool changed = false;
    const std::string text = AIBoardTopologyTool::apply(args, probe->boardStack(), probe->mechanical,
                                                        *probe->topologyMemory, project, updated, memo, changed);
    if (!changed)
        return text;
    const std::string refusal = probe->commitStack(updated);
    // This return comes before remember, so a choice the project refused never enters its memory.
    if (!refusal.empty())
        return keptOrNot(refusal, text);
    if (!probe->remember)
        return text + "(This host keeps no memory: the choice is applied but not remembered.)\n";
    probe->remember("topology", memo);
    return text;
}

// No stack is committed here: apply receives the probe's applyBoardSplit and reports through
// written whether there is something to remember.
std::string splitTool(const ShapeProbe* probe, const std::string& name, const Json& args)
{
    if (!probe || !probe->boardStack || !probe->splitMemory)
        return kNoStack;
    const std::string project = projectKey(*probe);
    if (name == "plan_board_split")
        return AIBoardSplitTool::plan(args, probe->boardStack(), probe->mechanical, *probe->splitMemory, project);
    std::string memo;
    std::string written;
    const std::string text = AIBoardSplitTool::apply(args, probe->boardStack(), probe->mechanical,
                                                     *probe->splitMemory, project, probe->applyBoardSplit, memo,
                                                     written);
    // An empty written means no memo is stored, whatever the text says.
    if (!written.empty() && probe->remember)
        probe->remember("board split", memo);
    return text;
}

std::string setBoardSides(const ShapeProbe* probe, const Json& args)
{
    if (!probe || !probe->boardSides || !probe->setBoardSides)
        return "This host cannot reach the project's board-fit settings.";
    // Zero marks "no valid value". A missing key, "2" as text, 2.0 and 3 all leave it at zero and
    // end in the refusal below.
    int sides = 0;
    if (args.is_object()) {
        const auto it = args.find("sides");
        if (it != args.end() && it->is_number_integer()) {
            // Compared at 64 bits before narrowing, so 4294967298 is refused instead of wrapping
            // to 2.
            const auto value = it->get<std::int64_t>();
            if (value == 1 || value == 2)
                sides = static_cast<int>(value);
        }
    }
    if (sides == 0)
        return "REFUSED — sides must be 1 (top only) or 2 (both). Nothing changed.";
    const bool both = sides == 2;
    // Tested before the write, so repeating a setting neither writes again nor adds a second note.
    if (probe->boardSides() == sides)
        return std::string("Unchanged — parts already go on ") + (both ? "both sides." : "the top side only.");
    const std::string refusal = probe->setBoardSides(sides);
    if (!refusal.empty())
        return "NOT KEPT — " + refusal;
    if (probe->remember) {
        std::string note = both ? "Parts on both sides of the board" : "Parts on the top side only";
        const std::string reason = args.value("reason", std::string());
        if (!reason.empty())
            note += " — " + reason;
        probe->remember("board sides", note);
    }
    return std::string("COMMITTED — parts now go on ") +
           (both ? "BOTH sides; the Board Fit tab counts the bottom, and the parts that must face up still count "
                   "against the top alone."
                 : "the TOP side only.");
}

} // namespace

// Returns nullopt for a name it does not handle. The probe may be null here; the handlers test it
// themselves.
Answer shapeTools(const ToolContext& ctx, const std::string& name, const Json& args)
{
    const ShapeProbe* probe = ctx.shape.get();
    if (name == "edit_board_shape")
        return editBoardShape(ctx, args);
    if (name == "set_board_sides")
        return setBoardSides(probe, args);
    if (name == "read_mechanical")
        return readMechanical(probe);
    // && binds tighter than ?:, so both the probe and its function are tested before the call.
    if (name == "read_assembly")
        return probe && probe->readAssembly ? probe->readAssembly()
                                            : std::string("This host cannot reach the project's assembly.");
    if (name == "edit_board_stack")
        return editBoardStack(probe, args);
    if (name == "evaluate_topologies" || name == "apply_topology")
        return topologyTool(probe, name, args);
    if (name == "plan_board_split" || name == "apply_board_split")
        return splitTool(probe, name, args);
    return std::nullopt;
}

} // namespace detail
} // namespace AIAgent

/*
 * Calls the executor's tool groups directly with hand-built contexts and checks the exact text of
 * the answers, then sends a few names through a complete executor. A group returns an optional
 * answer: a value when the name is its own, nothing when another group should handle it. Many
 * expected texts come from running the underlying engine or renderer on the same input, so those
 * tests pin down what the tool layer adds: refusals, commits, notes and fallbacks. The fakes log
 * the calls that reach a hook, which also proves when none was made.
 */
#include "agent/executor.h"
#include "agent/executor_detail.h"

#include "agent/draft_reports.h"
#include "agent/library_texts.h"
#include "board/board_shape.h"
#include "board/board_split_tool.h"
#include "board/board_stack.h"
#include "board/board_stack_tool.h"
#include "board/board_stack_test_util.h"
#include "board/board_topology_tool.h"
#include "executor_branch_fakes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace AgentTest;
using AIAgent::ToolContext;
namespace detail = AIAgent::detail;

// HOME and the library cache point into a private folder for the whole suite.
class ExecutorBranches : public testing::Test {
protected:
    // Each old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer hold once the environment changes. A variable that was not set is saved as
    // nullopt, which is different from one set to an empty string.
    static void SetUpTestSuite()
    {
        home_ = new BvTest::TempDir();
        for (const char* name : {"HOME", "BREVANT_LIBRARY_CACHE"}) {
            const char* old = std::getenv(name);
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            ::setenv(name, home_->str().c_str(), 1);
        }
    }
    static void TearDownTestSuite()
    {
        // Variables that did not exist before are removed instead of being set to empty. The
        // environment is put back before the folder is deleted, so neither variable is left naming
        // a folder that is gone.
        for (const auto& [name, old] : saved_)
            old ? ::setenv(name.c_str(), old->c_str(), 1) : ::unsetenv(name.c_str());
        saved_.clear();
        delete home_;
        home_ = nullptr;
    }

    // GoogleTest builds a new fixture object for each test, so the log starts empty every time;
    // only the static members below are shared by the suite.
    CallLog log;

private:
    // Static because the suite-wide set-up and tear-down are static functions and run without a
    // fixture object.
    static inline BvTest::TempDir* home_ = nullptr;
    static inline std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Two levels L1 "base" (U1) and L2 "top" (U2) of 60 x 40 mm boards.
AIBoardStack::Stack twoLevels()
{
    std::vector<AIBoardStack::Level> levels = {stacktest::level("L1", 5, 1.6, "base"),
                                               stacktest::level("L2", 5, 1.6, "top")};
    // The outline and the PCB file name are filled in here for both levels, the name from the id:
    // "L1" gets "L1.pcbxml". This has to happen before the vector is moved into tower().
    for (AIBoardStack::Level& l : levels) {
        l.board = stacktest::rect(60, 40);
        l.pcb = l.id + ".pcbxml";
    }
    AIBoardStack::Stack s = stacktest::tower(std::move(levels));
    s.assigned = {{"U1", "L1"}, {"U2", "L2"}};
    return s;
}

// The probe and the tests' own engine runs both take their mechanics from here, so the fit texts
// they produce can be compared word for word. The BOM is a callback that builds a fresh value on
// each call. The flag on each net is true for the supplies and ground and false for the signals,
// and pinNets names its ends as "part:pin".
AIBoardStackTool::Mechanical mechanicsWithBom()
{
    AIBoardStackTool::Mechanical m;
    m.bom = [] {
        AIBoardStackTool::Mechanical::Bom b;
        b.parts = {{"U1", "mcu", {}}, {"U2", "sensor", {}}};
        b.nets = {{"SDA", {"U1", "U2"}, false}, {"3V3", {"U1", "U2"}, true}};
        b.pinNets = {{"VBAT", {"U1:1", "U2:1"}, true},
                     {"GND", {"U1:2", "U2:2"}, true},
                     {"SDA", {"U1:3", "U2:3"}, false},
                     {"SCL", {"U1:4", "U2:4"}, false}};
        return b;
    };
    return m;
}

// A shape probe over a board and a stack held here; writes are logged and may be refused.
struct ShapeHost {
    // Belongs to the test; the host only adds to it, so the log must outlive the host and each
    // probe made from it.
    CallLog& log;
    AIBoardDefinition::Definition board = stacktest::rect(80, 50);
    AIBoardStack::Stack stack = twoLevels();
    std::string refusal;  // what every commit hook answers
    int sides = 1;
    std::vector<std::pair<std::string, std::string>> notes;
    // What the last commit hook received. Both copies are taken before the hook answers, so they
    // are filled even when the commit is refused.
    AIBoardDefinition::Definition committedBoard;
    AIBoardStack::Stack committedStack;
    // Shared with every probe this host makes, so a test can look at what an evaluation stored,
    // and a later call finds the options again.
    std::shared_ptr<AIBoardTopologyTool::Evaluated> topology = std::make_shared<AIBoardTopologyTool::Evaluated>();
    std::shared_ptr<AIBoardSplitTool::Planned> split = std::make_shared<AIBoardSplitTool::Planned>();

    explicit ShapeHost(CallLog& l) : log(l) {}

    // The hooks capture this host by pointer, so it has to outlive the probe, and changing a field
    // such as refusal or sides takes effect on the next call. A commit does not write back to
    // board or stack: each call starts from the same input, which is why one expected text can
    // serve several calls in a row.
    std::shared_ptr<AIAgent::ShapeProbe> probe()
    {
        auto p = std::make_shared<AIAgent::ShapeProbe>();
        p->boardDefinition = [this] { return board; };
        // An empty answer means the write was kept; other text is the reason it was refused. The
        // stack and sides hooks follow the same rule.
        p->commitDefinition = [this](const AIBoardDefinition::Definition& d) {
            log.record("commitDefinition");
            committedBoard = d;
            return refusal;
        };
        p->boardStack = [this] { return stack; };
        p->commitStack = [this](const AIBoardStack::Stack& s) {
            log.record("commitStack");
            committedStack = s;
            return refusal;
        };
        p->boardSides = [this] { return sides; };
        p->setBoardSides = [this](int n) {
            log.record("setBoardSides(" + std::to_string(n) + ")");
            return refusal;
        };
        p->mechanical = mechanicsWithBom();
        p->readMechanical = [] { return std::string("case model v3"); };
        p->readAssembly = [] { return std::string("ASSEMBLY: two boards"); };
        p->topologyMemory = topology;
        p->currentProject = [] { return std::string("P"); };
        p->remember = [this](const std::string& topic, const std::string& text) { notes.push_back({topic, text}); };
        p->splitMemory = split;
        // Unlike the other write hooks, this one returns the name of what was written and reports
        // a refusal through the error argument, with an empty name.
        p->applyBoardSplit = [this](const AIBoardSplitPlan::Plan&, const AIBoardStack::Stack&, const std::string&,
                                    std::string& error) {
            log.record("applyBoardSplit");
            if (!refusal.empty()) {
                error = refusal;
                return std::string();
            }
            return std::string("Sensor system");
        };
        return p;
    }
};

// Only the two hooks that the open-PCB line needs are set. The text is captured by value, so a
// later test step swaps the whole probe to change it.
std::shared_ptr<AIAgent::BoardProbe> openPcb(const std::string& boardText)
{
    auto b = std::make_shared<AIAgent::BoardProbe>();
    b->pcbOpen = [] { return true; };
    b->getBoard = [boardText] { return boardText; };
    return b;
}

using Group = detail::Answer (*)(const ToolContext&, const std::string&, const Json&);

// The group's answer to a name it must answer.
std::string answerOf(Group group, const ToolContext& ctx, const std::string& name, const Json& args)
{
    // EXPECT is used because an ASSERT cannot return from a function that has a result. A missing
    // answer is reported with the tool's name and the test goes on with an empty string.
    const detail::Answer a = group(ctx, name, args);
    EXPECT_TRUE(a.has_value()) << name;
    return a.value_or("");
}

std::string shapeCall(const ToolContext& ctx, const std::string& name, const Json& args)
{
    return answerOf(detail::shapeTools, ctx, name, args);
}

// The rectangle runs from 0,0 to 90,60, so the new board is 90 x 60 mm. The host's board is 80 x
// 50 and its levels are 60 x 40, so a width of 90 can only come from this edit.
const Json kNewOutline = {{"edits", Json::array({{{"action", "set_outer"}, {"rect_mm", {0, 0, 90, 60}}}})},
                          {"commit", true}};

// ---- shape, sides, stack, topology and split ----

TEST_F(ExecutorBranches, ShapeToolsWithoutTheirHooksSayWhatTheHostCannotReach)
{
    const std::string shape = "This host cannot reach the project's board shape.";
    const std::string stack = "This host cannot reach the project's board stack.";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"edit_board_shape", shape},
        {"set_board_sides", "This host cannot reach the project's board-fit settings."},
        {"read_mechanical", stack},
        {"read_assembly", "This host cannot reach the project's assembly."},
        {"edit_board_stack", stack},
        {"evaluate_topologies", stack},
        {"apply_topology", stack},
        {"plan_board_split", stack},
        {"apply_board_split", stack},
    };
    // Two ways of having no hooks: no probe at all, and a probe whose hooks are all unset. Both
    // must give the same sentence, so a tool has to check the pointer as well as the hook before
    // it calls.
    ToolContext none;
    ToolContext empty;
    empty.shape = std::make_shared<AIAgent::ShapeProbe>();
    for (const auto& [name, text] : cases) {
        EXPECT_EQ(shapeCall(none, name, Json::object()), text) << name;
        EXPECT_EQ(shapeCall(empty, name, Json::object()), text) << name;
    }
    // The topology tools need the memory as well as the stack hooks.
    ShapeHost host(log);
    ToolContext noMemory;
    // The stack hooks stay in place and only the two memories are taken away, so the stack
    // sentence here comes from the missing memory.
    noMemory.shape = host.probe();
    noMemory.shape->topologyMemory.reset();
    noMemory.shape->splitMemory.reset();
    for (const char* name : {"evaluate_topologies", "apply_topology", "plan_board_split", "apply_board_split"})
        EXPECT_EQ(shapeCall(noMemory, name, Json::object()), stack) << name;
    // A name from another group gets no answer at all, not a refusal; that is what lets the
    // executor go on to the next group.
    EXPECT_FALSE(detail::shapeTools(noMemory, "get_board", Json::object()).has_value());
    EXPECT_TRUE(log.calls.empty());
}

// The stack hook is removed so the edit goes to the single board. The same edit is then sent
// through the kept, refused and dry-run paths, and each answer is compared with the engine's own
// text plus what the tool adds around it.
TEST_F(ExecutorBranches, BoardShapeEditIsKeptOrNotAndNamesTheOpenPcb)
{
    ShapeHost host(log);
    ToolContext ctx;
    ctx.shape = host.probe();
    ctx.shape->boardStack = nullptr;  // the board alone
    const AIBoardStackTool::Mechanical mechanics = mechanicsWithBom();
    // Runs the shape engine on the host's board with the same fit callback as the tool. The board
    // does not change after a commit, so this text stays valid for the calls below.
    const auto engine = [&](const Json& args) {
        AIBoardDefinition::Definition out;
        bool changed = false;
        return AIBoardShapeTool::run(
            args, host.board, out, changed,
            [&](const AIBoardDefinition::Definition& d) { return AIBoardStackTool::fitBySide(d, mechanics); },
            nullptr);
    };
    const std::string text = engine(kNewOutline);
    // Without this check, the comparisons could still pass if the fit report were absent from both
    // texts.
    ASSERT_NE(text.find("FIT BY SIDE"), std::string::npos) << text;  // the fit report reached the engine

    // Kept, no board probe: the engine's text alone.
    EXPECT_EQ(shapeCall(ctx, "edit_board_shape", kNewOutline), text);
    EXPECT_EQ(log.calls, std::vector<std::string>{"commitDefinition"});
    EXPECT_EQ(host.committedBoard.width(), 90);

    // Kept with a PCB open: its first line follows; with pcbOpen false nothing does.
    ctx.board = openPcb("BOARD 90 x 60 mm, 12 parts\nmore");
    // Only the first line of the PCB text is quoted; "more" on its second line must not appear.
    EXPECT_EQ(shapeCall(ctx, "edit_board_shape", kNewOutline), text + "\n\nTHE OPEN PCB NOW: BOARD 90 x 60 mm, 12 parts");
    ctx.board->pcbOpen = [] { return false; };
    EXPECT_EQ(shapeCall(ctx, "edit_board_shape", kNewOutline), text);

    // Refused by the project: the refusal first, the attempt after it, no open-PCB line.
    ctx.board = openPcb("BOARD");
    // The PCB is still open at this point, so the missing open-PCB line is due to the refusal.
    host.refusal = "the project is read-only";
    EXPECT_EQ(shapeCall(ctx, "edit_board_shape", kNewOutline), "NOT KEPT — the project is read-only\n\n" + text);

    // A dry run writes nothing and adds nothing.
    log.calls.clear();
    // Copied from the shared constant with only the commit flag changed, so the outline is the
    // same and the empty log can be put down to that flag.
    Json dry = kNewOutline;
    dry["commit"] = false;
    EXPECT_EQ(shapeCall(ctx, "edit_board_shape", dry), engine(dry));
    EXPECT_TRUE(log.calls.empty());
}

// With both the read and the write hook for the stack present, the edit goes through the stack
// even though the board hooks are there too. The committed stack is compared through its
// description.
TEST_F(ExecutorBranches, BoardShapeEditRunsOnTheStackLevelWhenTheStackCanBeWritten)
{
    ShapeHost host(log);
    ToolContext ctx;
    ctx.shape = host.probe();
    const AIBoardStackTool::Mechanical mechanics = mechanicsWithBom();
    const auto fit = [&](const AIBoardDefinition::Definition& d) { return AIBoardStackTool::fitBySide(d, mechanics); };
    // The second value is a number: a level that is not a string must be read as an empty id,
    // without an exception from the JSON conversion.
    for (const Json& level : {Json("L2"), Json(7)}) {
        Json args = kNewOutline;
        args["level"] = level;
        const std::string levelId = level.is_string() ? level.get<std::string>() : "";
        AIBoardStack::Stack expected;
        bool changed = false;
        const std::string text =
            AIBoardStackTool::runShapeOnLevel(args, host.stack, levelId, expected, changed, fit, nullptr);
        // The engine has to report a change first; otherwise the commitStack call expected below
        // would have no reason to happen.
        ASSERT_TRUE(changed);
        log.calls.clear();
        EXPECT_EQ(shapeCall(ctx, "edit_board_shape", args), text);
        EXPECT_EQ(log.calls, std::vector<std::string>{"commitStack"});
        EXPECT_EQ(AIBoardStack::describe(host.committedStack), AIBoardStack::describe(expected));
    }
    // A stack that cannot be written leaves the edit to the board alone.
    ctx.shape->commitStack = nullptr;
    log.calls.clear();
    shapeCall(ctx, "edit_board_shape", kNewOutline);
    EXPECT_EQ(log.calls, std::vector<std::string>{"commitDefinition"});
}

// The first half edits the gap of one level and checks the kept and refused answers. The second
// half checks how the read-out joins the project's stack with the host's own case text.
TEST_F(ExecutorBranches, StackEditAndMechanicalReadOut)
{
    ShapeHost host(log);
    ToolContext ctx;
    ctx.shape = host.probe();
    const AIBoardStackTool::Mechanical mechanics = mechanicsWithBom();
    const Json edit = {{"edits", Json::array({{{"action", "set_level"}, {"id", "L2"}, {"gap_mm", 8}}})},
                       {"commit", true}};
    AIBoardStack::Stack expected;
    bool changed = false;
    const std::string text = AIBoardStackTool::run(edit, host.stack, mechanics, expected, changed);
    ASSERT_TRUE(changed) << text;
    ctx.board = openPcb("BOARD");
    EXPECT_EQ(shapeCall(ctx, "edit_board_stack", edit), text);  // a kept stack adds nothing
    // Index 1 is L2, the level named in the edit. The value is read from the committed copy, since
    // host.stack keeps its old gap.
    EXPECT_EQ(host.committedStack.levels.at(1).gapMm, 8);
    host.refusal = "locked";
    EXPECT_EQ(shapeCall(ctx, "edit_board_stack", edit), "NOT KEPT — locked\n\n" + text);

    // The case text follows the engine's read-out after a blank line. An empty text and a missing
    // hook both leave the read-out alone, with no trailing blank line.
    const std::string readOut = AIBoardStackTool::readAll(host.stack, mechanics);
    EXPECT_EQ(shapeCall(ctx, "read_mechanical", Json::object()), readOut + "\n\ncase model v3");
    ctx.shape->readMechanical = [] { return std::string(); };
    EXPECT_EQ(shapeCall(ctx, "read_mechanical", Json::object()), readOut);
    ctx.shape->readMechanical = nullptr;
    EXPECT_EQ(shapeCall(ctx, "read_mechanical", Json::object()), readOut);
    EXPECT_EQ(shapeCall(ctx, "read_assembly", Json::object()), "ASSEMBLY: two boards");
}

// Evaluation has to come first: it stores the measured options in the shared memory under the
// project's key, and applying looks the chosen name up there. Choosing does not use the options
// up, which the repeated calls with the same choice depend on.
TEST_F(ExecutorBranches, ChosenTopologyIsWrittenAndRemembered)
{
    ShapeHost host(log);
    ToolContext ctx;
    ctx.shape = host.probe();
    const Json options = {{"options", Json::array({{{"name", "as is"}, {"why", "simplest"}, {"start", "current"}}})}};
    const std::string measured = shapeCall(ctx, "evaluate_topologies", options);
    {
        // The lock covers only the two checks. The inner scope releases the mutex before the next
        // tool call, which works on the same memory object.
        std::lock_guard<std::mutex> lock(host.topology->mutex);
        ASSERT_EQ(host.topology->options.size(), 1u) << measured;
        EXPECT_EQ(host.topology->project, "P");
    }
    const Json choice = {{"name", "as is"}, {"why", "the person wants one box"}};
    // Gives the expected answer and the expected note by applying the choice directly, with the
    // key "P" that the probe's project hook returns.
    const auto engine = [&] {
        AIBoardStack::Stack out;
        std::string memo;
        bool changed = false;
        const std::string text = AIBoardTopologyTool::apply(choice, host.stack, mechanicsWithBom(), *host.topology,
                                                            "P", out, memo, changed);
        EXPECT_TRUE(changed) << text;
        return std::make_pair(text, memo);
    };
    const auto [text, memo] = engine();
    EXPECT_EQ(shapeCall(ctx, "apply_topology", choice), text);
    // The note is filed under "topology" and carries the engine's memo, not the longer answer
    // shown to the caller.
    ASSERT_EQ(host.notes.size(), 1u);
    EXPECT_EQ(host.notes[0], std::make_pair(std::string("topology"), memo));

    // A missing memory hook does not stop the change: the stack is still written and the answer
    // ends with a sentence saying that the choice was not remembered.
    ctx.shape->remember = nullptr;
    EXPECT_EQ(shapeCall(ctx, "apply_topology", choice),
              text + "(This host keeps no memory: the choice is applied but not remembered.)\n");

    host.refusal = "locked";
    // A refused write gives the reason and the attempt only; the sentence about the missing memory
    // is left out, since nothing was applied.
    EXPECT_EQ(shapeCall(ctx, "apply_topology", choice), "NOT KEPT — locked\n\n" + text);
    EXPECT_EQ(host.notes.size(), 1u);

    // Without a project hook the options belong to the empty key, so "P"'s are not found.
    ctx.shape->currentProject = nullptr;
    host.refusal.clear();
    EXPECT_NE(shapeCall(ctx, "apply_topology", choice), text);
}

// Planning fills the split memory and applying writes the plan kept there. The order of the two
// applies matters: the refused one must leave the plan in place, so the second can succeed without
// planning again.
TEST_F(ExecutorBranches, WrittenSplitIsRemembered)
{
    ShapeHost host(log);
    ToolContext ctx;
    ctx.shape = host.probe();
    const Json links = {{"links", Json::array({{{"lower", "L1"}, {"upper", "L2"}, {"family", "jst-sh"}}})}};
    const std::string planned = shapeCall(ctx, "plan_board_split", links);
    // rfind with position 0 matches only at the start of the text, so this asks whether the answer
    // begins with "DRY RUN". It is an ASSERT because the steps below need a plan.
    ASSERT_EQ(planned.rfind("DRY RUN", 0), 0u) << planned;

    host.refusal = "the disk is full";
    EXPECT_EQ(shapeCall(ctx, "apply_board_split", {{"why", "go"}}), "NOT WRITTEN — the disk is full");
    EXPECT_TRUE(host.notes.empty());

    host.refusal.clear();
    const std::string written = shapeCall(ctx, "apply_board_split", {{"why", "go"}});
    EXPECT_EQ(written.rfind("WRITTEN — ", 0), 0u) << written;
    ASSERT_EQ(host.notes.size(), 1u);
    EXPECT_EQ(host.notes[0].first, "board split");
    EXPECT_FALSE(host.notes[0].second.empty());
    // One entry for the refused write and one for the kept one. Planning added nothing, so a dry
    // run reaches no write hook.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"applyBoardSplit", "applyBoardSplit"}));
}

// Walks one setting through bad input, no change, change, refusal and a host without memory. The
// log and the notes are compared as whole lists, so an extra write or an extra note would fail the
// test too.
TEST_F(ExecutorBranches, BoardSides)
{
    ShapeHost host(log);
    ToolContext ctx;
    ctx.shape = host.probe();
    // Only an integer 1 or 2 is accepted. The text "2" and the floating-point 2.0 are refused
    // although they look right, and so are a missing field and arguments that are not an object.
    const std::string refused = "REFUSED — sides must be 1 (top only) or 2 (both). Nothing changed.";
    for (const Json& args : {Json{{"sides", 3}}, Json{{"sides", "2"}}, Json{{"sides", 2.0}}, Json{{"sides", 0}},
                             Json::object(), Json::array({2}), Json(2)})
        EXPECT_EQ(shapeCall(ctx, "set_board_sides", args), refused) << args.dump();

    EXPECT_EQ(shapeCall(ctx, "set_board_sides", {{"sides", 1}}), "Unchanged — parts already go on the top side only.");
    // Neither the refused values nor the value already in force reached the write hook.
    EXPECT_TRUE(log.calls.empty());

    // The reason is optional and goes into the note after a dash: "Parts on both sides of the
    // board — the board is too small". The answer itself does not repeat it.
    EXPECT_EQ(shapeCall(ctx, "set_board_sides", {{"sides", 2}, {"reason", "the board is too small"}}),
              "COMMITTED — parts now go on BOTH sides; the Board Fit tab counts the bottom, and the parts that must "
              "face up still count against the top alone.");
    // The fake hook logs the new value without storing it, so the test moves the setting itself
    // before asking for 2 again.
    host.sides = 2;
    EXPECT_EQ(shapeCall(ctx, "set_board_sides", {{"sides", 2}}), "Unchanged — parts already go on both sides.");
    EXPECT_EQ(shapeCall(ctx, "set_board_sides", {{"sides", 1}}), "COMMITTED — parts now go on the TOP side only.");
    EXPECT_EQ(host.notes, (std::vector<std::pair<std::string, std::string>>{
                              {"board sides", "Parts on both sides of the board — the board is too small"},
                              {"board sides", "Parts on the top side only"}}));

    host.refusal = "settings are locked";
    EXPECT_EQ(shapeCall(ctx, "set_board_sides", {{"sides", 1}, {"reason", "x"}}), "NOT KEPT — settings are locked");
    // The refused write was tried, so it is the third entry in the log below, yet it must add no
    // third note.
    EXPECT_EQ(host.notes.size(), 2u);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"setBoardSides(2)", "setBoardSides(1)", "setBoardSides(1)"}));

    // Here a missing memory hook changes nothing in the answer, unlike the topology tool, which
    // says that the choice was not remembered.
    ctx.shape->remember = nullptr;
    host.refusal.clear();
    EXPECT_EQ(shapeCall(ctx, "set_board_sides", {{"sides", 1}}), "COMMITTED — parts now go on the TOP side only.");
}

// The summary is added to the end of other answers, so it brings its own blank line and must be an
// empty string when there is nothing to tell.
TEST_F(ExecutorBranches, OpenPcbSummaryNeedsAnOpenPcbAndItsText)
{
    ToolContext ctx;
    EXPECT_EQ(AIAgent::openPcbSummary(ctx), "");
    ctx.board = openPcb("one line only");
    EXPECT_EQ(AIAgent::openPcbSummary(ctx), "\n\nTHE OPEN PCB NOW: one line only");
    // An open PCB with empty text still gets its heading. Only a missing probe, a missing hook or
    // a PCB that is not open leaves the summary empty.
    ctx.board = openPcb("");
    EXPECT_EQ(AIAgent::openPcbSummary(ctx), "\n\nTHE OPEN PCB NOW: ");
    ctx.board->getBoard = nullptr;
    EXPECT_EQ(AIAgent::openPcbSummary(ctx), "");
    ctx.board = openPcb("x");
    ctx.board->pcbOpen = nullptr;
    EXPECT_EQ(AIAgent::openPcbSummary(ctx), "");
}

// ---- library, parts and symbols ----

AIAgent::LibraryHit hit(const std::string& name, bool installed)
{
    AIAgent::LibraryHit h;
    h.name = name;
    h.installed = installed;
    return h;
}

// Takes the row text from describeHit, so the tests below fix the order and number of rows without
// repeating the wording of a row.
std::string hitLine(const AIAgent::LibraryHit& h) { return "- " + AIAgent::describeHit(h) + "\n"; }

std::string libraryCall(const ToolContext& ctx, const std::string& name, const Json& args)
{
    return answerOf(detail::libraryTools, ctx, name, args);
}

// Goes through the checks in the order they apply: first the term, then whether a library exists,
// then whether its index has loaded. The same empty context gives a different sentence once a term
// is passed.
TEST_F(ExecutorBranches, LibrarySearchRefusalsAndTheLoadingIndex)
{
    ToolContext ctx;
    EXPECT_EQ(libraryCall(ctx, "search_library", Json::object()), "error: a search term is required");
    // Each tool reads its own argument: this one wants "mpn", so a term under "query" counts as
    // missing.
    EXPECT_EQ(libraryCall(ctx, "lookup_datasheet", {{"query", "lm317"}}), "error: a search term is required");
    const std::string unreachable = "No component library is reachable here, so nothing can be looked up. Do not "
                                    "guess a part number. Answer the engineering question without it and say that "
                                    "availability could not be checked from here.";
    EXPECT_EQ(libraryCall(ctx, "lookup_datasheet", {{"mpn", "lm317"}}), unreachable);

    auto library = std::make_shared<ScriptedLibrary>(log);
    ctx.library = library;
    library->isReady = false;
    const std::string loading =
        "The component index is still loading, so no library lookup is possible yet. This is NOT an empty library. "
        "Do not guess a part number and do not report the shelf as bare — answer the engineering question and say "
        "availability has to be checked again once the index has loaded.";
    EXPECT_EQ(libraryCall(ctx, "search_library", {{"query", "lm317"}}), loading);
    EXPECT_EQ(libraryCall(ctx, "search_library", {{"query", "lm317"}, {"class", "regulator"}}), loading);
    // Two searches were made but only one is logged. While the index loads, a plain term is looked
    // up among the loaded symbols; a search with a class goes straight to the loading sentence.
    EXPECT_EQ(log.calls, std::vector<std::string>{"searchLoaded(lm317)"});

    // With loaded matches the answer becomes a list, and it still says that the index is loading,
    // so the count is not taken as final.
    library->loaded.hits = {hit("LM317_TO220", true), hit("LM317_SOT223", true)};
    library->loaded.total = 2;
    EXPECT_EQ(libraryCall(ctx, "search_library", {{"query", "lm317"}}),
              "2 symbol(s) loaded on this machine match \"lm317\" by name, showing 2 (the published index is still "
              "loading; it may hold more):\n" +
                  hitLine(library->loaded.hits[0]) + hitLine(library->loaded.hits[1]));

    // The class "?" asks for the list of classes instead of a search. An empty list is reported as
    // something the host cannot do, not as a library without parts.
    library->isReady = true;
    EXPECT_EQ(libraryCall(ctx, "search_library", {{"class", "?"}}),
              "This library host cannot list its classes. Search by function instead.");
    library->classList = {{"regulator", 40}, {"mcu", 12}};
    EXPECT_EQ(libraryCall(ctx, "search_library", {{"class", "?"}}),
              "2 classes in the index (parts each):\n  regulator (40)\n  mcu (12)\n");
}

// On a miss the answer names what was searched: the term, the class, or both. The logged calls
// show that footprints are looked up by name only for search_library with a term and no class,
// with a limit of 8.
TEST_F(ExecutorBranches, LibraryMissAsksAboutTheSubjectSearched)
{
    auto library = std::make_shared<ScriptedLibrary>(log);
    ToolContext ctx;
    ctx.library = library;
    struct Case {
        Json args;
        std::string tool;
        std::string answer;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {{{"query", "lm317"}}, "search_library", AIAgent::libraryMiss("lm317", false),
         {"search(lm317)", "footprintsNamed(lm317,8)"}},
        {{{"query", "lm317"}, {"class", "regulator"}}, "search_library",
         AIAgent::libraryMiss("lm317 in class regulator", false), {"searchInClass(lm317,regulator)"}},
        {{{"class", "regulator"}}, "search_library", AIAgent::libraryMiss("class regulator", false),
         {"searchInClass(,regulator)"}},
        {{{"mpn", "lm317"}}, "lookup_datasheet", AIAgent::libraryMiss("lm317", true), {"search(lm317)"}},
    };
    for (const Case& c : cases) {
        // The log is shared by all cases, so it is emptied before each one to compare that case's
        // calls alone.
        log.calls.clear();
        EXPECT_EQ(libraryCall(ctx, c.tool, c.args), c.answer) << c.args.dump();
        EXPECT_EQ(log.calls, c.calls) << c.args.dump();
    }
    // Land patterns named like the term end the answer.
    library->patterns = {"TestPoint_Pad_1.0mm", "Wire_Pad"};
    EXPECT_EQ(libraryCall(ctx, "search_library", {{"query", "pad"}}),
              AIAgent::libraryMiss("pad", false) +
                  "\nLand patterns (footprints) whose NAME matches \"pad\" — no symbol of their own; a one-pin row (a "
                  "wire pad, a test point) takes one as its package:\n- TestPoint_Pad_1.0mm\n- Wire_Pad\n");
}

// Covers how the hits are divided: the first match.loaded rows are listed as loaded, the rest as
// coming from the published index. The second count is the total without the loaded ones, here 40
// - 2 = 38, and each tool has its own limit on the rows shown.
TEST_F(ExecutorBranches, LibraryHitsLoadedFirstThenThePublishedIndex)
{
    auto library = std::make_shared<ScriptedLibrary>(log);
    ToolContext ctx;
    ctx.library = library;
    std::vector<AIAgent::LibraryHit> hits;
    // Ten rows, of which 0 and 1 are installed. They must come first, because the split between
    // loaded and published goes by position.
    for (int i = 0; i < 10; ++i)
        hits.push_back(hit("LM317_" + std::to_string(i), i < 2));
    library->match.hits = hits;
    library->match.total = 40;
    library->match.loaded = 2;
    const std::string loadedHead =
        "2 symbol(s) loaded on this machine match \"lm317\" by name (what the Library panel shows; placeable now):\n" +
        hitLine(hits[0]) + hitLine(hits[1]) + "\nFrom the published index:\n";
    const std::string installNote = "\nRows without INSTALLED are published but not yet on this machine; the user "
                                    "installs one from the Library panel. Offer that as a choice rather than ruling "
                                    "the part out.\n";
    // With two loaded rows and a limit of three, this tool shows rows 2, 3 and 4 and leaves 5 to 9
    // out.
    EXPECT_EQ(libraryCall(ctx, "lookup_datasheet", {{"mpn", "lm317"}}),
              loadedHead + "38 match(es), showing 3:\n" + hitLine(hits[2]) + hitLine(hits[3]) + hitLine(hits[4]) +
                  installNote);

    // search_library shows eight more; a widened search is flagged before them.
    library->match.widened = true;
    library->match.dropped = {"1.5A"};
    std::string rest;
    // Rows 2 to 9 are eight rows, exactly the limit of search_library, so the whole remainder is
    // listed.
    for (int i = 2; i < 10; ++i)
        rest += hitLine(hits[i]);
    EXPECT_EQ(libraryCall(ctx, "search_library", {{"query", "lm317"}}),
              loadedHead +
                  "NO ROW MATCHES ALL OF \"lm317\". These share some of its words and are CANDIDATES, NOT ANSWERS — "
                  "check each one against the requirement before you name it, and tell the user you had to widen the "
                  "search.\n38 match(es), showing 8:\n" +
                  rest + installNote);

    // Dropped words without widening; nothing loaded, every hit installed.
    library->match.widened = false;
    library->match.dropped = {"1.5A", "TO-220"};
    // With no loaded rows the first heading disappears, and the count is the full 40. The only row
    // is installed, so the note about installing from the panel is left out too.
    library->match.loaded = 0;
    library->match.hits = {hit("LM317", true)};
    EXPECT_EQ(libraryCall(ctx, "lookup_datasheet", {{"mpn", "lm317 1.5A TO-220"}}),
              "Nothing matched all of \"lm317 1.5A TO-220\", so the search dropped the qualifying word(s) "
              "\"1.5A\", \"TO-220\" and matched on the rest. These are the right FUNCTION; their ratings are "
              "unverified, so confirm the number the user asked for against the datasheet before you promise it.\n"
              "40 match(es), showing 1:\n" +
                  hitLine(library->match.hits[0]));

    // Every hit loaded and shown: the answer ends after them.
    library->match.loaded = 1;
    // One match in total and one loaded leaves nothing for the index section, so neither its
    // heading nor a zero count is printed.
    library->match.total = 1;
    EXPECT_EQ(libraryCall(ctx, "lookup_datasheet", {{"mpn", "lm317"}}),
              "1 symbol(s) loaded on this machine match \"lm317\" by name (what the Library panel shows; placeable "
              "now):\n" +
                  hitLine(library->match.hits[0]));

    // A host counting more loaded hits than rows reads as none left in the index.
    library->match.hits = {hit("A", true), hit("B", false)};
    // The total less the loaded rows would be 0 - 1 = -1. The count must stop at 0, while row B,
    // which comes after the loaded one, is still shown.
    library->match.loaded = 1;
    library->match.total = 0;
    const std::string odd = libraryCall(ctx, "lookup_datasheet", {{"mpn", "x"}});
    EXPECT_NE(odd.find("\n0 match(es), showing 1:\n"), std::string::npos) << odd;
}

// The type is the same for all pins made here; a test that needs another one changes the pin
// afterwards.
AIAgent::SymbolPin symbolPin(const std::string& number, const std::string& name, std::vector<std::string> functions = {})
{
    AIAgent::SymbolPin p;
    p.number = number;
    p.name = name;
    p.type = "bidirectional";
    p.functions = std::move(functions);
    return p;
}

// A bound part U1 with eight pins and an unbound R1, ready to use in a context. The tests keep the
// library and the draft as shared pointers, so a change made through the fixture is seen by the
// next call through ctx.
struct SymbolFixture {
    std::shared_ptr<ScriptedLibrary> library;
    std::shared_ptr<ScriptedDraft> draft = std::make_shared<ScriptedDraft>();
    ToolContext ctx;

    explicit SymbolFixture(CallLog& log) : library(std::make_shared<ScriptedLibrary>(log))
    {
        library->table.found = true;
        library->table.footprint = "QFN-8";
        library->table.padCount = 8;
        // The list covers the cases the table has to print: pins with two, one or no alternate
        // functions, and one with neither number nor name. UART10_TX is there to be missed by a
        // pattern that allows one character between "uart" and "_tx".
        library->table.pins = {symbolPin("1", "PA5", {"SPI1_SCK", "TIM2_CH1"}), symbolPin("2", "PA2", {"UART2_TX"}),
                               symbolPin("3", "PB6", {"UART10_TX"}), symbolPin("4", "VDD"),
                               symbolPin("5", "PA7", {"SPI1_MOSI"}), symbolPin("", ""), symbolPin("7", "GND"),
                               symbolPin("8", "NRST")};
        // Index 3 is pin 4, VDD. An empty type must be printed as "unspecified", and the hidden
        // mark stands between the type and the net.
        library->table.pins[3].type = "";
        library->table.pins[3].hidden = true;
        draft->bom = {draftPart("U1", "MCU_QFN8"), draftPart("R1", "")};
        // Connections are written as part:pin, where the pin may be a number or a name: U1:VDD has
        // to be found as pin 4. Pin 1 appears under both SCK and CLK, and the expected output
        // names CLK only.
        draft->netlist = {{"SCK", {"u1:1", "R1:1"}, ""}, {"3V3", {"U1:VDD"}, ""}, {"CLK", {"U1:1"}, ""}};
        ctx.library = library;
        ctx.draft = draft;
    }
};

// The selector is a refdes in lower case. It is resolved through the draft to the symbol MCU_QFN8,
// which is the name the library is asked for, and the heading tells both. Four pins (1, 2, 3 and
// 5) carry alternate functions, which gives the count in the last line.
TEST_F(ExecutorBranches, SymbolPinTableOfABoundDraftPart)
{
    SymbolFixture f(log);
    EXPECT_EQ(libraryCall(f.ctx, "inspect_library_symbol", {{"selector", "u1"}}),
              "MCU_QFN8 (bound to U1)\n"
              "footprint: QFN-8 — 8 pad(s)\n"
              "8 pin(s), as number | name | type:\n"
              "  1 | PA5 | bidirectional | on CLK\n"
              "  2 | PA2 | bidirectional\n"
              "  3 | PB6 | bidirectional\n"
              "  4 | VDD | unspecified | hidden | on 3V3\n"
              "  5 | PA7 | bidirectional\n"
              "  ? | (unnamed) | bidirectional\n"
              "  7 | GND | bidirectional\n"
              "  8 | NRST | bidirectional\n"
              "\nThese numbers are the symbol's own. Write them exactly; any number not in this list does not exist "
              "on this part.\n"
              "4 pin(s) declare alternate functions: pass function=\"SPI1_*\" (and free_only=true) to find the pins "
              "that can do a job.\n");
    EXPECT_EQ(log.calls, std::vector<std::string>{"pinout(MCU_QFN8)"});

    // Footprint lines: a pad count that disagrees, one that cannot be read, none at all.
    f.library->table.padCount = 10;
    std::string out = libraryCall(f.ctx, "inspect_library_symbol", {{"selector", "MCU_QFN8"}});
    // Only the text before the pin table is compared, because the table itself was checked above.
    // Selecting by symbol name drops the "bound to" part of the heading.
    EXPECT_EQ(out.substr(0, out.find("8 pin(s), as")),
              "MCU_QFN8\nfootprint: QFN-8 — 10 pad(s); MISMATCH — the symbol has 8 pin(s). This pairing will not "
              "place correctly.\n");
    // A negative count stands for a footprint that could not be read. It must not be compared with
    // the number of pins, or it would be reported as a mismatch.
    f.library->table.padCount = -1;
    out = libraryCall(f.ctx, "inspect_library_symbol", {{"selector", "MCU_QFN8"}});
    EXPECT_EQ(out.substr(0, out.find("8 pin(s), as")), "MCU_QFN8\nfootprint: QFN-8 — pad count unreadable from here\n");
    f.library->table.footprint.clear();
    out = libraryCall(f.ctx, "inspect_library_symbol", {{"selector", "MCU_QFN8"}});
    EXPECT_EQ(out.substr(0, out.find("8 pin(s), as")), "MCU_QFN8\n");
}

// The function argument is a list of patterns split at "|" and commas, with blanks trimmed, empty
// pieces ignored and case not counted. "*" stands for any run of characters and "?" for exactly
// one, so uart?_tx finds UART2_TX on pin 2 but not UART10_TX on pin 3.
TEST_F(ExecutorBranches, SymbolPinsThatCanDoAJob)
{
    SymbolFixture f(log);
    EXPECT_EQ(libraryCall(f.ctx, "inspect_library_symbol", {{"selector", "U1"}, {"function", " spi1_* | uart?_tx,"}}),
              "MCU_QFN8 (bound to U1)\n"
              "footprint: QFN-8 — 8 pad(s)\n"
              "Pins matching \" spi1_* | uart?_tx,\": 3\n"
              "  1 | PA5 | can be: SPI1_SCK | on CLK\n"
              "  2 | PA2 | can be: UART2_TX | free\n"
              "  5 | PA7 | can be: SPI1_MOSI | free\n"
              "\nNumbers and functions are the symbol's own.\n");
    // A pin name that matches, once for each piece it matches.
    const std::string named = libraryCall(f.ctx, "inspect_library_symbol", {{"selector", "U1"}, {"function", "pa5|p?5"}});
    EXPECT_NE(named.find("  1 | PA5 | can be: PA5, PA5 | on CLK\n"), std::string::npos) << named;

    // SPI1_SCK exists only on pin 1, which is already on a net. The list is therefore empty, and
    // the separate count of one tells the caller that the function exists but its pin is taken.
    const std::string freeOnly = libraryCall(f.ctx, "inspect_library_symbol",
                                             {{"selector", "U1"}, {"function", "spi1_sck"}, {"free_only", true}});
    EXPECT_EQ(freeOnly.substr(freeOnly.find("Pins matching")),
              "Pins matching \"spi1_sck\" and on no net yet: 0\n"
              "(1 more match but are already on a net.)\n"
              "None. The symbol declares no such function on a free pin — do not assign it from memory; say which "
              "function is missing, or free a pin first.\n"
              "\nNumbers and functions are the symbol's own.\n");
    const std::string none = libraryCall(f.ctx, "inspect_library_symbol", {{"selector", "U1"}, {"function", "i2c*"}});
    // Without free_only the sentence says "on a pin" instead of "on a free pin", so it does not
    // suggest that freeing one would help.
    EXPECT_NE(none.find("None. The symbol declares no such function on a pin — "), std::string::npos) << none;
}

// Each step takes away one more thing the lookup needs: the selector, the bound symbol, the
// installed symbol, the index entry and finally the library. Each has its own sentence because the
// user can do something different about each one.
TEST_F(ExecutorBranches, SymbolRefusals)
{
    SymbolFixture f(log);
    EXPECT_EQ(libraryCall(f.ctx, "inspect_library_symbol", Json::object()), "error: a refdes or symbol name is required");
    // R1 is in the BOM with an empty symbol. The answer repeats the selector as it was typed and
    // adds the part's name from the draft: "r1 (R1 part)".
    EXPECT_EQ(libraryCall(f.ctx, "inspect_library_symbol", {{"selector", "r1"}}),
              "r1 (R1 part) is in the BOM but not bound to any library symbol, so it has no pin table. Its pin "
              "numbers cannot be verified and must not be invented — either pick a part that binds (search_library) "
              "or wire it by pin NAME and say the numbers need confirming.");
    // Not installed but present in the index: the part can be had, so the answer offers the
    // installation instead of sending the caller to a new search.
    f.library->table.found = false;
    f.library->table.inIndex = true;
    EXPECT_EQ(libraryCall(f.ctx, "inspect_library_symbol", {{"selector", "U1"}}),
              "\"MCU_QFN8\" exists in the library index but is not installed on this machine, so its pin table "
              "cannot be read here. The user installs it from the Library panel in one step — offer that. Until then "
              "do not write its pin numbers: use pin NAMES and say so.");
    f.library->table.inIndex = false;
    f.draft->content = false;  // an empty draft binds nothing: the selector is the symbol
    EXPECT_EQ(libraryCall(f.ctx, "inspect_library_symbol", {{"selector", "U1"}}),
              "No installed symbol named \"U1\". Find one with search_library (search by FUNCTION) and inspect that "
              "instead. Do not fall back to a pinout you remember.");
    f.ctx.library.reset();
    EXPECT_EQ(libraryCall(f.ctx, "inspect_library_symbol", {{"selector", "U1"}}),
              "No component library is reachable here, so no pinout can be read. Do not write pin numbers from "
              "memory: give the pin NAMES you intend and say the numbers need confirming.");
}

// First every tool without its hook, then the same tools with hooks that echo. An empty mpn is
// treated like a missing one, and that check comes before the one for the hook.
TEST_F(ExecutorBranches, CataloguesDraftingAndAlternatives)
{
    ToolContext ctx;
    EXPECT_EQ(libraryCall(ctx, "lookup_lcsc", Json::object()), "error: mpn is required");
    EXPECT_EQ(libraryCall(ctx, "lookup_part_catalog", {{"mpn", ""}}), "error: mpn is required");
    EXPECT_EQ(libraryCall(ctx, "lookup_lcsc", {{"mpn", "X1"}}),
              "No part catalogue can be asked here. Do not state a price or stock; say it was not checked.");
    EXPECT_EQ(libraryCall(ctx, "lookup_part_catalog", {{"mpn", "X1"}}),
              "No part catalogue is configured here (Preferences > Part Sources). Do not guess a lifecycle or a "
              "package; say it could not be checked.");
    // These three tools share a single hook, which receives the tool's name as its first argument,
    // so they also share the sentence used when it is absent.
    for (const char* name : {"research_part", "read_datasheet", "draft_part"})
        EXPECT_EQ(libraryCall(ctx, name, Json::object()),
                  "Part drafting is not available here. Do not describe a part as drafted.");
    const std::string noDesign = "Alternatives are looked for over a planned design, and there is none here. Do not "
                                 "name a replacement part from memory.";
    EXPECT_EQ(libraryCall(ctx, "find_alternatives", Json::object()), noDesign);

    ctx.lcsc = [this](const std::string& mpn) { return log.record("lcsc(" + mpn + ")"); };
    ctx.partCatalog = [this](const std::string& mpn) { return log.record("catalog(" + mpn + ")"); };
    ctx.partDrafting = [this](const std::string& tool, const Json& a) { return log.record(tool + a.dump()); };
    EXPECT_EQ(libraryCall(ctx, "lookup_lcsc", {{"mpn", "X1"}}), "lcsc(X1)");
    EXPECT_EQ(libraryCall(ctx, "lookup_part_catalog", {{"mpn", "X1"}}), "catalog(X1)");
    EXPECT_EQ(libraryCall(ctx, "draft_part", Json::array({1})), "draft_part[1]");  // the arguments as they came

    // The chat draft when it has content, else the project's.
    auto chat = std::make_shared<ScriptedDraft>();
    auto project = std::make_shared<ScriptedDraft>();
    // Compares addresses to tell which draft was handed over, since the two fakes are otherwise
    // alike.
    ctx.alternatives = [&](const Json& a, const AIAgent::DesignDraft& d) {
        return std::string(&d == chat.get() ? "chat" : "project") + a.dump();
    };
    // The hook is set now but neither draft is, so the answer stays the same: both are needed.
    EXPECT_EQ(libraryCall(ctx, "find_alternatives", Json::object()), noDesign);
    ctx.draft = chat;
    ctx.projectDraft = project;
    EXPECT_EQ(libraryCall(ctx, "find_alternatives", {{"refdes", "U1"}}), "chat{\"refdes\":\"U1\"}");
    // A chat draft without content is passed over in favour of the project's. When both are empty,
    // the answer is the one given when no design exists.
    chat->content = false;
    EXPECT_EQ(libraryCall(ctx, "find_alternatives", Json::object()), "project{}");
    project->content = false;
    EXPECT_EQ(libraryCall(ctx, "find_alternatives", Json::object()), noDesign);
    EXPECT_FALSE(detail::libraryTools(ctx, "get_draft", Json::object()).has_value());
}

// ---- draft, SPICE models and sheet layout ----

std::string draftCall(const ToolContext& ctx, const std::string& name, const Json& args)
{
    return answerOf(detail::draftTools, ctx, name, args);
}

// The BOM has one part for each state: R5 has a symbol and a footprint, U2 has neither, and C1 has
// a symbol but no footprint. The rendered texts are taken from the report functions, so this test
// checks which section or part the tool hands to them.
TEST_F(ExecutorBranches, DraftToolsReadTheChatDraft)
{
    auto draft = std::make_shared<ScriptedDraft>();
    draft->bom = {draftPart("R5", "R_Small"), draftPart("U2", "", ""), draftPart("C1", "C_Small", "")};
    draft->bom[0].symbolFile = "passives.sym";
    draft->netlist = {{"GND", {"R5:2", "C1:2"}, ""}};
    ToolContext ctx;
    const std::string noDraft =
        "There is no design draft in this chat yet. Say so rather than describing one from memory.";
    for (const char* name : {"get_draft", "trace_draft", "check_draft", "check_pool"}) {
        EXPECT_EQ(draftCall(ctx, name, Json::object()), noDraft);
        // A draft object with no content must give the same answer as no draft at all. The draft
        // is removed again at the end of each round, so the next name starts without one.
        ctx.draft = std::make_shared<ScriptedDraft>();
        // The context holds the draft through its base class, which has no way to set the flag, so
        // the cast goes back to the fake created on the line above.
        static_cast<ScriptedDraft&>(*ctx.draft).content = false;
        EXPECT_EQ(draftCall(ctx, name, Json::object()), noDraft);
        ctx.draft.reset();
    }
    ctx.draft = draft;
    // Without a section argument the tool asks for "overview".
    EXPECT_EQ(draftCall(ctx, "get_draft", Json::object()),
              AIAgent::renderDraft(*draft, draft->bom, draft->netlist, "overview"));
    EXPECT_EQ(draftCall(ctx, "get_draft", {{"section", "netlist"}}),
              AIAgent::renderDraft(*draft, draft->bom, draft->netlist, "netlist"));
    EXPECT_EQ(draftCall(ctx, "trace_draft", Json::object()), "error: selector is required");
    EXPECT_EQ(draftCall(ctx, "trace_draft", {{"selector", "gnd"}}),
              AIAgent::traceDraft(draft->bom, draft->netlist, "gnd"));

    EXPECT_EQ(draftCall(ctx, "check_pool", {{"refdes", "r5"}}),
              AIAgent::describePart(draft->bom[0]) + "\n  symbol file: passives.sym\n  footprint: R_0603\n");
    EXPECT_EQ(draftCall(ctx, "check_pool", {{"refdes", "C1"}}),
              AIAgent::describePart(draft->bom[2]) +
                  "\n  footprint: NOT BOUND — the part can be placed on a schematic but has no PCB footprint yet\n");
    EXPECT_EQ(draftCall(ctx, "check_pool", {{"refdes", "u2"}}),
              AIAgent::describePart(draft->bom[1]) +
                  "\n  This part matched nothing in the library, so it cannot be placed. It has to be generated or "
                  "swapped for a part that exists.\n");
    EXPECT_EQ(draftCall(ctx, "check_pool", {{"refdes", "Q9"}}), "No part \"Q9\" in the draft BOM.");
    // Without a refdes the whole BOM is checked. U2 and C1 are listed, in BOM order, because a
    // missing symbol and a missing footprint both count.
    EXPECT_EQ(draftCall(ctx, "check_pool", Json::object()),
              "2 of 3 part(s) have no library symbol or no land pattern and cannot be placed:\n  - " +
                  AIAgent::describePart(draft->bom[1]) + "\n  - " + AIAgent::describePart(draft->bom[2]) +
                  "\nA part with no symbol has to be generated or replaced before this design can be built.\n");
    draft->bom = {draftPart("R5", "R_Small")};
    const std::string placeable = "Every part in the draft is bound to a library symbol and a land pattern, so the "
                                  "BOM can be placed as it stands.";
    EXPECT_EQ(draftCall(ctx, "check_pool", Json::object()), placeable);
    // An empty BOM has no part that lacks anything, so it gets the same sentence as a complete
    // one.
    draft->bom.clear();
    EXPECT_EQ(draftCall(ctx, "check_pool", Json::object()), placeable);
    EXPECT_FALSE(detail::draftTools(ctx, "get_board", Json::object()).has_value());
}

// Separates a draft that has not been checked from one that was checked without findings. Both
// have an empty list, so the tool has to look at checked() before it reads the findings.
TEST_F(ExecutorBranches, DraftCheckFindings)
{
    auto draft = std::make_shared<ScriptedDraft>();
    ToolContext ctx;
    ctx.draft = draft;
    EXPECT_EQ(draftCall(ctx, "check_draft", Json::object()),
              "The deterministic checks have not run on this draft yet, so nothing has been verified. That is not the "
              "same as clean — say the draft is unchecked.");
    draft->wasChecked = true;
    EXPECT_EQ(draftCall(ctx, "check_draft", Json::object()),
              "Brevant's checks found nothing in this draft. They cover pin references, unknown designators, floating "
              "supply pins, decoupling and pull-ups — not whether the circuit does what the user wants.");
    // The first finding has no severity and must be printed as a warning. The second has no parts
    // and no advice, so its line ends after the code and the arrow line is left out.
    draft->found = {{"", "NO_DECOUPLING", {"U1", "U2"}, "U1 has no decoupling capacitor.", "Add 100 nF at VDD."},
                    {"critical", "FLOATING_PIN", {}, "PA0 floats.", ""}};
    EXPECT_EQ(draftCall(ctx, "check_draft", Json::object()),
              "2 finding(s) from Brevant's own checks:\n"
              "  [warning] NO_DECOUPLING  U1, U2\n"
              "      U1 has no decoupling capacitor.\n"
              "      -> Add 100 nF at VDD.\n"
              "  [critical] FLOATING_PIN\n"
              "      PA0 floats.\n");
}

std::string spiceCall(const ToolContext& ctx, const std::string& name, const Json& args)
{
    return answerOf(detail::spiceModelTools, ctx, name, args);
}

// Checks the argument names and their defaults through the echo: a missing text arrives as an
// empty string and a missing pin count as 0. Only the install tool insists on a model, as the next
// test shows; validation without arguments still reaches the workflow.
TEST_F(ExecutorBranches, SpiceModelToolsPassTheirArgumentsOn)
{
    ToolContext ctx;
    for (const char* name : {"inspect_spice_model", "validate_spice_model", "draft_spice_model", "install_spice_model"})
        EXPECT_EQ(spiceCall(ctx, name, {{"model", "D1N4148"}}), "This host cannot reach the SPICE model library.");
    ctx.spiceModels = std::make_shared<EchoSpice>(log);
    const std::string content = ".model D1N4148 D(Is=2.52n)";
    EXPECT_EQ(spiceCall(ctx, "inspect_spice_model", {{"model", "D1N4148"}}), "inspect(D1N4148)");
    EXPECT_EQ(spiceCall(ctx, "validate_spice_model", {{"model", "D1"}, {"content", content}, {"expected_pins", 2}}),
              "validate(D1|" + content + "|2)");
    EXPECT_EQ(spiceCall(ctx, "validate_spice_model", Json::object()), "validate(||0)");
    EXPECT_EQ(spiceCall(ctx, "draft_spice_model", {{"model", "Q1"}, {"device_class", "npn"}}), "draft(Q1|npn)");
    EXPECT_EQ(spiceCall(ctx, "install_spice_model", {{"model", "D1"}, {"content", content}, {"source", "datasheet"}}),
              "install(D1|" + content + "|0|datasheet)");
    EXPECT_FALSE(detail::spiceModelTools(ctx, "get_netlist", Json::object()).has_value());
}

// Model text that contains a .control line is refused before the workflow is called, because such
// a block holds commands for the simulator instead of a model. The second half makes sure that
// ordinary model text still passes unchanged.
TEST_F(ExecutorBranches, SpiceInstallNeedsAModelAndRefusesSimulatorCommands)
{
    ToolContext ctx;
    ctx.spiceModels = std::make_shared<EchoSpice>(log);
    EXPECT_EQ(spiceCall(ctx, "install_spice_model", {{"content", ".model D D"}}), "error: model is required");
    EXPECT_EQ(spiceCall(ctx, "install_spice_model", {{"model", ""}}), "error: model is required");
    // The word counts when it is the first thing on any line, after spaces or tabs, in upper or
    // lower case, and with either kind of line ending. The last sample ends without a line break.
    for (const std::string content :
         {".control\nshell rm -rf ~\n.endc\n", ".model D D\n  .CONTROL\nrun\n.endc", ".model D D\r\n\t.Control \r\n",
          ".control"}) {
        const std::string out = spiceCall(ctx, "install_spice_model", {{"model", "D1"}, {"content", content}});
        EXPECT_EQ(out.rfind("REFUSED — ", 0), 0u) << content;
        EXPECT_NE(out.find("Nothing was installed."), std::string::npos) << out;
    }
    // Has to be checked here, before the accepted samples below add their install calls to the
    // log.
    EXPECT_TRUE(log.calls.empty());
    // A word that only begins like it, or the word inside a line, is model text.
    for (const std::string content : {".controller D D\n", "* no .control here\n", ".subckt X 1 2\n.ends\n", "* \xCE\xA9 \xB5\n.model R R\n"})
        EXPECT_EQ(spiceCall(ctx, "install_spice_model", {{"model", "D1"}, {"content", content}}),
                  "install(D1|" + content + "|0|)");
}

// Returns the optional itself, unlike the helpers for the other groups, because giving no answer
// is a normal result in this group and the tests check for it.
std::optional<std::string> sheetCall(const ToolContext& ctx, const std::string& name, const Json& args)
{
    return detail::sheetLayoutTools(ctx, name, args);
}

// This group does not explain a missing hook: it steps aside and leaves the name to whoever comes
// next. That holds for a missing probe, a probe without hooks and a single missing hook, and it
// applies even when the arguments are otherwise good.
TEST_F(ExecutorBranches, SheetLayoutHooksAndPlacements)
{
    const std::vector<std::string> names = {"arrange_block",  "view_sheet", "get_block_layout", "score_layout",
                                            "preview_layout_candidate", "preview_route_candidate"};
    ToolContext ctx;
    for (const std::string& name : names)
        EXPECT_FALSE(sheetCall(ctx, name, {{"placements", "x"}}).has_value()) << name;
    ctx.sheetLayout = std::make_shared<AIAgent::LayoutProbe>();
    for (const std::string& name : names)
        EXPECT_FALSE(sheetCall(ctx, name, {{"placements", "x"}}).has_value()) << name;

    ctx.sheetLayout = std::make_shared<AIAgent::LayoutProbe>(echoLayout(log));
    // Given as an array to show that structured placements are turned into text with dump(), while
    // placements that are already text are passed on as they are.
    const Json placements = Json::array({{{"ref", "R1"}, {"x", 1.5}}});
    struct Case {
        std::string name;
        Json args;
        std::string answer;
    };
    // Arguments that are not an object reach a JSON hook as {}. A layout preview requires
    // placements, and an empty text counts as none; a route preview accepts none and passes an
    // empty string. An empty object is still a value, so it arrives as "{}".
    const std::vector<Case> cases = {
        {"arrange_block", {{"block", "PSU"}}, "arrangeBlock({\"block\":\"PSU\"})"},
        {"arrange_block", Json::array({1}), "arrangeBlock({})"},
        {"view_sheet", Json(nullptr), "viewSheet({})"},
        {"get_block_layout", {{"block", "PSU"}}, "getBlockLayout(PSU)"},
        {"score_layout", Json::object(), "scoreLayout()"},
        {"preview_layout_candidate", {{"block", "PSU"}, {"placements", placements}},
         "previewLayoutCandidate(PSU|[{\"ref\":\"R1\",\"x\":1.5}])"},
        {"preview_layout_candidate", {{"placements", "R1 at 0,0"}}, "previewLayoutCandidate(|R1 at 0,0)"},
        {"preview_layout_candidate", {{"placements", ""}}, "error: placements is required"},
        {"preview_layout_candidate", {{"block", "PSU"}}, "error: placements is required"},
        {"preview_route_candidate", {{"block", "PSU"}}, "previewRouteCandidate(PSU|)"},
        {"preview_route_candidate", {{"placements", Json::object()}}, "previewRouteCandidate(|{})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sheetCall(ctx, c.name, c.args).value_or("(stepped aside)"), c.answer) << c.name << c.args.dump();
    EXPECT_FALSE(sheetCall(ctx, "get_draft", Json::object()).has_value());

    // One missing hook steps aside for its own tool only.
    ctx.sheetLayout->viewSheet = nullptr;
    EXPECT_FALSE(sheetCall(ctx, "view_sheet", Json::object()).has_value());
    EXPECT_TRUE(sheetCall(ctx, "arrange_block", Json::object()).has_value());
}

// ---- through the executor ----

TEST_F(ExecutorBranches, GroupsAnswerThroughTheExecutorWithoutADesign)
{
    // No service is set and no design is loaded. The groups with a sentence for a missing hook
    // still answer, while view_sheet, whose group steps aside, ends up as an unknown tool.
    ToolContext bare;
    const AIAgent::Executor run = AIAgent::makeExecutor(bare);
    EXPECT_EQ(run("view_sheet", Json::object()), "unknown tool: view_sheet");
    EXPECT_EQ(run("install_spice_model", {{"model", "D1"}}), "This host cannot reach the SPICE model library.");
    EXPECT_EQ(run("set_board_sides", {{"sides", 2}}), "This host cannot reach the project's board-fit settings.");
    EXPECT_EQ(run("get_draft", Json::object()),
              "There is no design draft in this chat yet. Say so rather than describing one from memory.");
    EXPECT_EQ(run("search_library", Json::object()), "error: a search term is required");

    // The same tools again with hooks present but still no design, which shows that these groups
    // are asked before the executor requires an open board.
    ShapeHost host(log);
    ToolContext ctx;
    ctx.shape = host.probe();
    ctx.sheetLayout = std::make_shared<AIAgent::LayoutProbe>(echoLayout(log));
    const AIAgent::Executor withHooks = AIAgent::makeExecutor(ctx);
    EXPECT_EQ(withHooks("set_board_sides", {{"sides", 2}}).rfind("COMMITTED — ", 0), 0u);
    EXPECT_EQ(withHooks("score_layout", {{"block", "PSU"}}), "scoreLayout(PSU)");
    // Tool names are compared with case. This spelling matches no group, so the call goes on to
    // the part that needs a board and gets that answer instead.
    EXPECT_EQ(withHooks("Score_Layout", {{"block", "PSU"}}), "No board is open, so there is nothing to read. Say so "
                                                             "rather than answering from memory.");
}

} // namespace

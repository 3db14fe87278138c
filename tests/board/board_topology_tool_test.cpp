/*
 * Checks the two tool calls that let a person choose a board split. evaluate measures up to six
 * options and remembers them for one project; apply looks up a remembered option by name, replays
 * its edits on the stack as it is now, and hands back a new stack and a decision text. The fixture
 * holds what both calls share: the current stack, the parts callback and the memory guarded by a
 * mutex. evaluate has to come before apply, under the same project name. Refusals are compared
 * word for word and must change nothing.
 */
#include "board/board_topology_tool.h"

#include "board/board_stack_test_util.h"
#include "board/board_topology.h"
#include "board/tool_fuzz.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using AIBoardTopologyTool::Evaluated;
using nlohmann::json;

namespace {

// Ends the answer of an evaluate call that was not refused.
const std::string kClosing =
    "\nNothing was written. Put these to the person side by side — what each costs, in these numbers — say which the "
    "evidence favours and why, and ASK which to take. apply_topology {\"name\": …, \"why\": what they said} writes "
    "the one they choose.\n";

// Opens the answer when no BOM callback is set; once there is one, the note must be gone.
const std::string kNoBom = "NOTE: there is no BOM to split — each option is measured as boards only (fit and "
                           "crossings need a design plan or a drawn schematic).\n\n";

// A project with a single 60 x 40 board under a 30 mm ceiling. It has no BOM until withBom is
// called, so both situations can be tested.
struct Fixture {
    AIBoardStack::Stack stack;
    AIBoardStackTool::Mechanical mechanical;
    Evaluated memory;

    Fixture() {
        AIBoardStack::Level l;
        l.id = "L1";
        l.name = "main";
        l.board = stacktest::rect(60, 40);
        stack.levels.push_back(l);
        stack.active = "L1";
        stack.ceilingMm = 30;
    }

    void withBom() {
        // The claims are empty, so the parts have no area or height, only a block each. One signal
        // and one power net join them, which gives a split something to carry.
        mechanical.bom = [] {
            AIBoardStackTool::Mechanical::Bom b;
            b.parts = {{"U1", "mcu", {}}, {"U2", "sensor", {}}};
            b.nets = {{"SDA", {"U1", "U2"}, false}, {"3V3", {"U1", "U2"}, true}};
            return b;
        };
    }

    std::string evaluate(const json& args, const std::string& project = "P") {
        return AIBoardTopologyTool::evaluate(args, stack, mechanical, memory, project);
    }
    std::string apply(const json& args, const std::string& project = "P") {
        // The outputs start with values a refusal must deal with: changed is true and has to be
        // set to false, while decision holds "kept" and has to stay so. A refusal that forgot
        // either would show.
        newStack = AIBoardStack::Stack{};
        decision = "kept";
        changed = true;
        return AIBoardTopologyTool::apply(args, stack, mechanical, memory, project, newStack, decision, changed);
    }
    AIBoardStack::Stack newStack;
    std::string decision;
    bool changed = false;
};

json addLevel(const std::string& id, double gap = -1) {
    json e = {{"action", "add_level"}, {"id", id}, {"name", id == "L1" ? "lower" : "upper"}};
    // A negative gap means the edit carries no gap_mm at all, which is not the same as a gap of 0.
    if (gap >= 0) e["gap_mm"] = gap;
    return e;
}

json twoBoards() { return json::array({addLevel("L1"), addLevel("L2", 10)}); }

// Returns a copy of each remembered name and result row, for comparing before and after. It takes
// the memory's mutex itself, so a caller must not already hold it.
std::vector<std::string> namesIn(Evaluated& m) {
    std::lock_guard<std::mutex> lock(m.mutex);
    std::vector<std::string> out;
    for (const Evaluated::Option& o : m.options) out.push_back(o.name + "|" + o.row);
    return out;
}

} // namespace

TEST(TopologyTool, EvaluateRefusalsLeaveTheMemoryAlone) {
    Fixture f;
    // Puts one good option into the memory under project "old". The refused calls below run as
    // project "P", so a refusal that wrote anything would alter the list or the project name.
    ASSERT_EQ(f.evaluate({{"options", json::array({{{"name", "kept"}, {"start", "current"}}})}}, "old").find("REFUSED"),
              std::string::npos);
    const std::vector<std::string> before = namesIn(f.memory);

    const std::string give = "REFUSED — give `options`: [{\"name\", \"why\", \"start\": \"empty\"|\"current\", "
                             "\"edits\": [edit_board_stack edits]}, …] — two to four genuinely different ones. "
                             "Nothing was measured.";
    // One more than the limit of six.
    json seven = json::array();
    for (int i = 0; i < 7; ++i) seven.push_back({{"name", "o" + std::to_string(i)}});
    const json ok = {{"name", "a"}};
    struct Case {
        json args;
        std::string answer;
    };
    // Options are numbered from 1 in the messages. A name that is not a string counts as missing,
    // and start is matched exactly, so "Current" is refused. A single bad option refuses the whole
    // call, even when the others are good.
    const std::vector<Case> cases = {
        {json::object(), give},
        {json("options"), give},
        {{{"options", json::object()}}, give},
        {{{"options", json::array()}}, give},
        {{{"options", "[{"}}, "REFUSED — `options` is not valid JSON. Nothing was measured."},
        {{{"options", seven}},
         "REFUSED — at most 6 options at once; send the ones that differ most. Nothing was measured."},
        {{{"options", json::array({ok, 3})}}, "REFUSED — option 2 is not an object. Nothing was measured."},
        {{{"options", json::array({ok, {{"why", "x"}}})}}, "REFUSED — option 2 has no name. Nothing was measured."},
        {{{"options", json::array({{{"name", 5}}})}}, "REFUSED — option 1 has no name. Nothing was measured."},
        {{{"options", json::array({ok, ok})}}, "REFUSED — two options are called \"a\". Nothing was measured."},
        {{{"options", json::array({{{"name", "b"}, {"start", "Current"}}})}},
         "REFUSED — option \"b\": start is \"empty\" or \"current\". Nothing was measured."},
        {{{"options", json::array({{{"name", "b"}, {"start", 1}}})}},
         "REFUSED — option \"b\": start is \"empty\" or \"current\". Nothing was measured."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.evaluate(c.args), c.answer) << c.args.dump();
        EXPECT_EQ(namesIn(f.memory), before) << c.args.dump();
        EXPECT_EQ(f.memory.project, "old");
    }
}

TEST(TopologyTool, EvaluateMeasuresAndRemembersEveryOption) {
    Fixture f;
    // One option alone, from the current stack with no edits: the current stack measured.
    const std::string one = f.evaluate({{"options", json::array({{{"name", "as is"}, {"why", "simplest"},
                                                                  {"start", "current"}}})}});
    // The expected text is built from measure and compare themselves, so this checks what the tool
    // passes on and wraps around it, not the numbers. The reason is added afterwards because
    // measure does not take one.
    AIBoardTopology::Metrics m = AIBoardTopology::measure("as is", f.stack, {}, {}, {});
    m.why = "simplest";
    EXPECT_EQ(one, kNoBom + AIBoardTopology::compare({m}) + kClosing);

    f.withBom();
    // Exactly six, the largest number allowed, with only the first two buildable. Options that
    // cannot be built do not refuse the call; each is listed and remembered with its own reason.
    json six = json::array({
        {{"name", "two"}, {"why", "sensor apart"}, {"edits", twoBoards()}},
        {{"name", "two "}, {"edits", twoBoards().dump()}},  // a trailing space makes another name
        {{"name", "bare"}},
        {{"name", "gone"}, {"start", "current"}, {"edits", json::array({{{"action", "remove_level"}, {"id", "L1"}}})}},
        {{"name", "text"}, {"edits", "[{"}},
        {{"name", "bad edit"}, {"edits", json::array({{{"action", "set_level"}, {"id", "L7"}}})}},
    });
    const std::string answer = f.evaluate({{"options", six}}, "P");
    EXPECT_EQ(answer.find("NOTE:"), std::string::npos);
    ASSERT_GE(answer.size(), kClosing.size());
    EXPECT_EQ(answer.substr(answer.size() - kClosing.size()), kClosing);
    const std::vector<std::string> rows = namesIn(f.memory);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].rfind("two|2 board(s); ", 0), 0u) << rows[0];
    EXPECT_EQ(rows[1].rfind("two |2 board(s); ", 0), 0u) << rows[1];
    // Start was not given and defaults to "empty", so without edits there is no board to measure.
    EXPECT_EQ(rows[2], "bare|not built: an option that starts empty needs edits that add its boards");
    EXPECT_EQ(rows[3], "gone|not built: its edits leave no board at all");
    EXPECT_EQ(rows[4], "text|not built: `edits` must be an array of edit_board_stack edits");
    EXPECT_EQ(rows[5].rfind("bad edit|not built: REFUSED — edit 1 (set_level): ", 0), 0u) << rows[5];
    {
        // The block releases the lock at its end; the options are read directly here, so the lock
        // has to be taken by hand.
        std::lock_guard<std::mutex> lock(f.memory.mutex);
        EXPECT_EQ(f.memory.options[1].edits, twoBoards());  // a string is kept parsed
        // Edits that do not parse are stored as null, not as the raw text.
        EXPECT_TRUE(f.memory.options[4].edits.is_null());
        EXPECT_EQ(f.memory.options[2].start, "empty");
    }
    // The same options as one JSON text answer the same.
    Fixture g;
    g.withBom();
    // A fresh fixture with the same stack, BOM and project name, so the two answers can be
    // compared whole.
    EXPECT_EQ(g.evaluate({{"options", six.dump()}}), answer);
}

TEST(TopologyTool, ApplyRefusals) {
    Fixture f;
    f.withBom();
    const std::string nothing = "REFUSED — nothing has been measured in this conversation; evaluate_topologies "
                                "first, then ask the person. Nothing was changed.";
    struct Case {
        json args;
        std::string answer;
    };
    // Nothing has been measured yet, but the first four are refused for their arguments: name is
    // checked first, then why, and only then the memory. A why that is not a string counts as
    // missing.
    const std::vector<Case> early = {
        {json::object(), "REFUSED — name the option the person chose. Nothing was changed."},
        {{{"name", 4}, {"why", "x"}}, "REFUSED — name the option the person chose. Nothing was changed."},
        {{{"name", "two"}}, "REFUSED — `why`: what the person said when they chose it. A decision is kept with its "
                            "reason. Nothing was changed."},
        {{{"name", "two"}, {"why", json::array()}},
         "REFUSED — `why`: what the person said when they chose it. A decision is kept with its reason. Nothing was "
         "changed."},
        {{{"name", "two"}, {"why", "yes"}}, nothing},
    };
    for (const Case& c : early) {
        EXPECT_EQ(f.apply(c.args), c.answer) << c.args.dump();
        EXPECT_FALSE(f.changed);
        EXPECT_EQ(f.decision, "kept");
    }
    // Two options with different starting points: "two" begins empty, "grow" adds L2 to the
    // current stack and therefore depends on what that stack holds later.
    f.evaluate({{"options", json::array({{{"name", "two"}, {"edits", twoBoards()}},
                                         {{"name", "grow"}, {"start", "current"},
                                          {"edits", json::array({addLevel("L2", 8)})}}})}},
               "P");
    // Options belong to the project they were measured for, so the right name under another
    // project is still refused.
    EXPECT_EQ(f.apply({{"name", "two"}, {"why", "yes"}}, "Q"),
              "REFUSED — those options were measured for another project; measure them again for this one. Nothing "
              "was changed.");
    // Names are matched exactly, including case, and the refusal lists the ones that would have
    // worked.
    EXPECT_EQ(f.apply({{"name", "Two"}, {"why", "yes"}}),
              "REFUSED — no option called \"Two\" was measured; the measured ones are \"two\", \"grow\". Nothing was "
              "changed.");
    // The project's stack has moved on: "grow" adds an L2 it now already has.
    f.stack.levels.push_back(f.stack.levels.front());
    f.stack.levels.back().id = "L2";
    const std::string stale = f.apply({{"name", "grow"}, {"why", "yes"}});
    // The inner refusal from the edit is quoted inside the outer one, so the reason stays visible.
    // Only its beginning is compared.
    EXPECT_EQ(stale.rfind("REFUSED — \"grow\" no longer builds against the stack as it is now: REFUSED — edit 1 "
                          "(add_level): ",
                          0),
              0u)
        << stale;
    // The closing sentence with its leading space is 21 characters long.
    EXPECT_EQ(stale.substr(stale.size() - 21), " Nothing was changed.");
    EXPECT_FALSE(f.changed);
    EXPECT_EQ(f.decision, "kept");
}

TEST(TopologyTool, ApplyBuildsTheChoiceAgainstTheStackNow) {
    Fixture f;
    f.withBom();
    // Not built now (no L2 yet), remembered all the same.
    const json rename = json::array({{{"action", "set_level"}, {"id", "L2"}, {"name", "sensor"}}});
    f.evaluate({{"options", json::array({{{"name", "two"}, {"why", "sensor apart"}, {"edits", twoBoards()}},
                                         {{"name", "renamed"}, {"start", "current"}, {"edits", rename}}})}});
    const std::vector<std::string> remembered = namesIn(f.memory);
    EXPECT_EQ(remembered[1].rfind("renamed|not built: ", 0), 0u);

    // A reason of three spaces is accepted and kept as it is; only an absent or non-text reason is
    // refused.
    const std::string out = f.apply({{"name", "two"}, {"why", "   "}});
    ASSERT_TRUE(f.changed) << out;
    ASSERT_EQ(f.newStack.levels.size(), 2u);
    EXPECT_EQ(f.newStack.ceilingMm, 30);  // an empty start keeps the ceiling
    // Measures the returned stack again with the same BOM, so the answer must describe the stack
    // that was handed back.
    AIBoardStackTool::Mechanical::Bom bom = f.mechanical.bom();
    const AIBoardTopology::Metrics m = AIBoardTopology::measure("two", f.newStack, bom.parts, bom.nets, bom.fitOptions);
    EXPECT_EQ(out, "APPLIED — the project's board stack is now \"two\":\n" + AIBoardStack::describe(f.newStack) +
                       AIBoardTopology::compare({m}) +
                       "\nKept as a decision. Next, when the person wants it: the boards become projects of an "
                       "assembly, and every crossing becomes a connector on each side.\n");
    // The reason given at evaluation stands in brackets after the name. "renamed" had none, so
    // further down its dash follows the name directly.
    EXPECT_EQ(f.decision.rfind("Product topology: \"two\" (sensor apart) — 2 board(s); ", 0), 0u) << f.decision;
    // One space after the colon, then the three spaces given as the reason, which shows they were
    // not trimmed.
    const std::string chosen = " blocker(s). Chosen by the person:    ";
    ASSERT_GE(f.decision.size(), chosen.size());
    EXPECT_EQ(f.decision.substr(f.decision.size() - chosen.size()), chosen);
    EXPECT_EQ(namesIn(f.memory), remembered);  // apply only reads the memory

    // The stack has since gained an L2: the option that did not build now applies.
    f.stack = f.newStack;
    EXPECT_EQ(f.apply({{"name", "renamed"}, {"why", "ok"}}).rfind("APPLIED — ", 0), 0u);
    EXPECT_EQ(f.newStack.levels[1].name, "sensor");
    EXPECT_EQ(f.decision.rfind("Product topology: \"renamed\" — ", 0), 0u);
}

TEST(TopologyTool, CallbacksRunOutsideTheMemoryLock) {
    Fixture f;
    f.withBom();
    // Copied before the callback is replaced; calling through the fixture's member from inside the
    // new one would recurse without end.
    const auto inner = f.mechanical.bom;
    int tries = 0, locked = 0;
    f.mechanical.bom = [&] {
        ++tries;
        // Counts the calls during which the memory's mutex could be taken, and gives it straight
        // back. If that number equals the number of calls, the mutex was free each time.
        if (f.memory.mutex.try_lock()) {
            ++locked;
            f.memory.mutex.unlock();
        }
        return inner();
    };
    f.evaluate({{"options", json::array({{{"name", "two"}, {"edits", twoBoards()}}})}});
    f.apply({{"name", "two"}, {"why", "yes"}});
    EXPECT_TRUE(f.changed);
    // evaluate and apply each have to fetch the BOM, hence at least two calls.
    EXPECT_GE(tries, 2);
    EXPECT_EQ(locked, tries);
}

// Random argument values never throw, and a refusal leaves the memory as it was.
TEST(TopologyTool, FuzzedArguments) {
    // Mixes wrong types with usable pieces such as "current", "two" and real edits, so that some
    // draws can get past the first checks. The edits appear both as an array and as text.
    toolfuzz::Arguments random{BvTest::Rng(119), {json(),        json(false), json(0),      json(-3.5),      json(""),
                                     json("empty"), json("current"), json("two"), json("[{"),   json::array(),
                                     json::object(), twoBoards(), json(twoBoards().dump())},
                               {"options", "name", "why", "start", "edits", "action", "id"}};
    Fixture f;
    f.withBom();
    // Remembers "two" beforehand, so that a random apply has a real name it can hit.
    f.evaluate({{"options", json::array({{{"name", "two"}, {"edits", twoBoards()}}})}});
    for (int i = 0; i < 300; ++i) {
        const json args = random.next();
        // Taken anew in each round, because an accepted evaluate replaces what is remembered and
        // the next round must compare with that.
        const std::vector<std::string> before = namesIn(f.memory);
        std::string out;
        ASSERT_NO_THROW(out = f.evaluate(args)) << args.dump();
        if (out.rfind("REFUSED", 0) == 0) {
            EXPECT_EQ(namesIn(f.memory), before) << args.dump();
        }
        // apply must leave the memory alone whether it refuses or succeeds, so this check has no
        // condition.
        const std::vector<std::string> measured = namesIn(f.memory);
        ASSERT_NO_THROW(out = f.apply(args)) << args.dump();
        EXPECT_EQ(namesIn(f.memory), measured);
        // The fixture sets changed to true before each apply, so false here was written by the
        // refusal itself.
        if (out.rfind("REFUSED", 0) == 0) {
            EXPECT_FALSE(f.changed) << args.dump();
            EXPECT_EQ(f.decision, "kept");
        }
    }
}

/*
 * Exercises the layout plan kept by the AILayoutPlan functions: how an analysis and an optional
 * placing order become steps with texts, and how later calls move those steps. A plan from build
 * is a plain value until publish makes it the active one; update, onTool and measured then change
 * that active plan, and snapshot reads it back for the checks. The active plan and its version
 * outlive a single test, so tests that change it begin with fresh() or clear() and compare
 * versions and numbers with values read at their own start.
 */
#include <gtest/gtest.h>

#include "layout/layout_plan.h"
#include "support/golden.h"
#include "support/rng.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using AILayoutPlan::Plan;
using nlohmann::json;

const AILayoutPlan::Step& stepOf(const Plan& plan, const std::string& id) {
    for (const AILayoutPlan::Step& s : plan.steps)
        if (s.id == id) return s;
    // Static, so the returned reference stays valid after the call. ADD_FAILURE records the
    // failure without leaving the function, which must still return a step.
    static const AILayoutPlan::Step none;
    ADD_FAILURE() << "no step " << id;
    return none;
}

// Returns a copy of the step, so the result does not depend on how long the snapshot lives. Each
// call takes a new snapshot and sees the latest change.
AILayoutPlan::Step now(const std::string& id) { return stepOf(AILayoutPlan::snapshot(), id); }

AIPcbRoles::Constraint rule(const std::string& id, int level) {
    AIPcbRoles::Constraint c;
    c.id = id;
    c.level = level;
    return c;
}

// Two regulators stand apart in the list so that counting by kind and joining of references both
// show. The analog block names no part, so the place text mentions analog inputs without
// references.
AIPcbRoles::Analysis richAnalysis() {
    AIPcbRoles::Analysis a;
    a.blocks.push_back({"buck:U1", "switching_regulator", "power", {"U1"}, {}, {}, "buck converter 12 V to 5 V"});
    a.blocks.push_back({"xtal:Y1", "crystal", "clock", {"Y1"}, {}, {}, "16 MHz crystal of U3"});
    a.blocks.push_back({"buck:U2", "switching_regulator", "power", {"U2"}, {}, {}, "buck converter 5 V to 3.3 V"});
    a.blocks.push_back({"analog", "analog_input", "analog", {}, {}, {}, "ADC inputs"});
    for (int i = 0; i < 14; ++i) a.constraints.push_back(rule("c" + std::to_string(i), 1 + i % 2));
    a.questions.push_back({"q1", "What current does the motor draw?", "sizes the copper"});
    a.netRoles = {{"SW1", "switch_node"}, {"XIN", "crystal"}, {"USB_DP", "diff_p"}, {"GND", "ground"}};
    return a;
}

// The two stages of rank 0 are to be joined with a comma and the one of rank 1 to follow after
// "then". The second bridge has neither lead nor driver, which tests the short form of its line.
AIPlaceOrder::Order bridgeOrder() {
    AIPlaceOrder::Order o;
    AIPlaceOrder::HalfBridge h;
    h.node = "SW_A";
    h.high = "Q1";
    h.low = "Q2";
    h.lead = "J3";
    h.driver = "U5";
    o.halfBridges.push_back(h);
    h.node = "SW_B";
    h.high = "Q3";
    h.low = "Q4";
    // The same object is pushed twice, so without these two clears the second bridge would keep J3
    // and U5 from the first.
    h.lead.clear();
    h.driver.clear();
    o.halfBridges.push_back(h);
    o.stages.push_back({0, "bridge SW_A", {"Q1", "Q2"}, "", ""});
    o.stages.push_back({0, "bridge SW_B", {"Q3", "Q4"}, "", ""});
    o.stages.push_back({1, "sense R5", {"R5"}, "", ""});
    o.channels.push_back({"1", "CH1", {}});
    o.channels.push_back({"2", "CH2", {}});
    o.channels.push_back({"3", "CH3", {}});
    return o;
}

// Publishes a plan of an empty analysis and returns its number. It replaces the active plan, so
// step statuses, notes and the log start over; "ask" and "route-critical" start as skipped.
int fresh() { return AILayoutPlan::publish(AILayoutPlan::build({}, "board", nullptr)); }

} // namespace

TEST(LayoutPlan, BuildAndDescribe) {
    const Plan plain = AILayoutPlan::build({}, "Plain board", nullptr);
    ASSERT_EQ(plain.steps.size(), 11u);
    EXPECT_EQ(stepOf(plain, "read").note, "no power, RF, clock, high-speed or analog block found — a plain board");
    EXPECT_EQ(stepOf(plain, "ask").status, "skipped");
    EXPECT_EQ(stepOf(plain, "route-critical").status, "skipped");
    EXPECT_EQ(stepOf(plain, "place").why, "connectors to the edges, decoupling at its pins, the rest by its wire");
    BvTest::expectGolden("layout/golden/layout_plan_plain.txt", AILayoutPlan::describe(plain));

    const Plan rich = AILayoutPlan::build(richAnalysis(), "Motor driver", nullptr);
    // Blocks are tallied by kind: U1 and U2 give "2 switching_regulator". The rule count takes in
    // both levels, seven of level 1 and seven of level 2.
    EXPECT_EQ(stepOf(rich, "read").note, "1 analog_input, 1 crystal, 2 switching_regulator; 14 measurable rule(s)");
    EXPECT_EQ(stepOf(rich, "place").why,
              "switching stages tight round their hot loops (U1, U2); crystals at their chip's pins (Y1); analog "
              "inputs away from the switchers; then decoupling and the rest");
    BvTest::expectGolden("layout/golden/layout_plan_rich.txt", AILayoutPlan::describe(rich));

    const AIPlaceOrder::Order order = bridgeOrder();
    // With an order given, its stages and channels replace the block-based text of "place",
    // although the analysis is the same as for the plan before.
    const Plan ordered = AILayoutPlan::build(richAnalysis(), "Motor driver", &order);
    EXPECT_EQ(stepOf(ordered, "place").title, "Place in the order the circuit sets");
    EXPECT_EQ(stepOf(ordered, "place").why,
              "bridge SW_A, bridge SW_B; then sense R5; then 3 channels (CH1 .. CH3) each one group, the best-laid "
              "repeated on the others; then decoupling at its pins and the rest by its wire");
    // The four blocks come first and the two half-bridges follow at indexes 4 and 5. The size is
    // asserted so that a shorter list ends the test before it is indexed.
    ASSERT_EQ(ordered.reading.size(), 6u);
    EXPECT_EQ(ordered.reading[4], "[power] half-bridge SW_A — Q1 over Q2 at J3, driven by U5");
    EXPECT_EQ(ordered.reading[5], "[power] half-bridge SW_B — Q3 over Q4");

    // One channel and no stage: the order is ignored.
    AIPlaceOrder::Order lone = order;
    // The copy still holds both half-bridges, yet the reading stays empty: half-bridges alone do
    // not make an order count.
    lone.stages.clear();
    lone.channels.resize(1);
    const Plan ignored = AILayoutPlan::build({}, "", &lone);
    EXPECT_EQ(stepOf(ignored, "place").why, stepOf(plain, "place").why);
    EXPECT_TRUE(ignored.reading.empty());
    // A plan that was built but not published has number 0. The 15 characters compared are the
    // heading with its line break.
    EXPECT_EQ(AILayoutPlan::describe(ignored).substr(0, 15), "LAYOUT PLAN #0\n");
}

TEST(LayoutPlan, NumbersAreNeverReused) {
    // The first number is read and not assumed to be 1, because other tests in the same process
    // may have published plans before. Clearing drops the plan but not the counter behind the
    // numbers.
    const int first = fresh();
    AILayoutPlan::clear();
    EXPECT_FALSE(AILayoutPlan::active());
    EXPECT_EQ(AILayoutPlan::snapshot().number, 0);
    EXPECT_EQ(fresh(), first + 1);
    EXPECT_TRUE(AILayoutPlan::active());
}

TEST(LayoutPlan, UpdateAnswersAndRefusals) {
    AILayoutPlan::clear();
    const int v0 = AILayoutPlan::version();
    EXPECT_EQ(AILayoutPlan::update("place", "done", ""), "There is no layout plan yet — call plan_layout first.");
    EXPECT_EQ(AILayoutPlan::version(), v0);

    fresh();
    int v = AILayoutPlan::version();
    // Status words are matched with their case, so "Done" is refused. The next call shows the same
    // for step ids, and its answer lists the ids in plan order.
    EXPECT_EQ(AILayoutPlan::update("place", "Done", "x"), "status is one of todo, doing, done, waiting, failed, skipped");
    EXPECT_EQ(AILayoutPlan::update("Place", "done", "x"),
              "No step \"Place\". The steps are: read, ask, stackup, intent, mechanical, place, route-critical, route, "
              "verify, fix, apply.");
    // Neither refusal counts as a change, and the step keeps its status.
    EXPECT_EQ(AILayoutPlan::version(), v);
    EXPECT_EQ(now("place").status, "todo");

    // An empty status keeps the one the step has. The call is still accepted, so the version rises
    // by one even though nothing visible changed.
    EXPECT_EQ(AILayoutPlan::update("place", "", ""), "Step place is todo.");
    EXPECT_EQ(AILayoutPlan::version(), v + 1);
    EXPECT_EQ(AILayoutPlan::update("place", "doing", "started"), "Step place is doing.");
    EXPECT_EQ(now("place").note, "started");
    // A single entry proves that the refused calls and the update with an empty note wrote nothing
    // to the log.
    EXPECT_EQ(AILayoutPlan::snapshot().log, std::vector<std::string>{"place: started"});
}

TEST(LayoutPlan, LogAndNotesAreCapped) {
    fresh();
    // One more than the cap of 30: the oldest entry, n1, drops out and n2 becomes the front. The
    // empty status leaves the step's status as it was.
    for (int i = 1; i <= 31; ++i) AILayoutPlan::update("route", "", "n" + std::to_string(i));
    std::vector<std::string> log = AILayoutPlan::snapshot().log;
    ASSERT_EQ(log.size(), 30u);
    EXPECT_EQ(log.front(), "route: n2");
    // check_board lines are held to the same 30 entries.
    AILayoutPlan::onTool("check_board", json::object(), "DRC: 3 errors");
    log = AILayoutPlan::snapshot().log;
    ASSERT_EQ(log.size(), 30u);
    EXPECT_EQ(log.back(), "check_board: DRC: 3 errors");

    // A long note is cut to 2 KiB on a UTF-8 boundary: "é" is two bytes.
    std::string longNote = "a";
    // The leading "a" puts every "é" on an odd offset. Of the 2401 bytes, 2048 would end on the
    // first half of an "é", so the cut goes back to 1 + 1023 × 2 = 2047 and the last byte kept is
    // the second half, 0xA9.
    for (int i = 0; i < 1200; ++i) longNote += "é";
    AILayoutPlan::update("fix", "", longNote);
    EXPECT_EQ(now("fix").note.size(), 2047u);
    EXPECT_EQ(now("fix").note.back(), '\xa9');

    // A first line of 221 bytes becomes 217 bytes and "..."; a cut never splits a character.
    AILayoutPlan::onTool("set_layout_rules", json::object(), std::string(221, 'x') + "\nmore");
    EXPECT_EQ(now("stackup").note, std::string(217, 'x') + "...");
    // The first "é" fills bytes 216 and 217, so a cut after 217 bytes would split it. The text
    // goes back to the 216 bytes of "y" before the dots are added.
    AILayoutPlan::onTool("apply_layout", json::object(), std::string(216, 'y') + "éé" + std::string(10, 'z'));
    EXPECT_EQ(now("apply").note, std::string(216, 'y') + "...");
}

TEST(LayoutPlan, ToolsMoveTheirSteps) {
    struct Case {
        std::string tool;
        std::string result;
        std::string step;
        std::string status;  // after the call
        std::string note;
    };
    // The outcome is read from the result text: "REFUSED" and "No PCB is open." fail a step, and
    // only the first line becomes its note. For edit_board_shape a changed outline alone leaves
    // "mechanical" untouched, while a pinned part starts it.
    const std::vector<Case> cases = {
        {"get_layout_rules", "Rules: 2 layers", "stackup", "doing", ""},
        {"set_copper_layers", "Copper layers: 4\nmore", "stackup", "done", "Copper layers: 4"},
        {"set_layout_rules", "REFUSED — bad class", "stackup", "failed", "REFUSED — bad class"},
        {"propose_layout_intent", "Intent: 3 statements", "intent", "done", "Intent: 3 statements"},
        {"edit_board_shape", "Outline set", "mechanical", "todo", ""},
        {"edit_board_shape", "J1 pinned at (2, 3)", "mechanical", "doing", "J1 pinned at (2, 3)"},
        {"edit_board_shape", "REFUSED — pin_part J9: no such part", "mechanical", "failed",
         "REFUSED — pin_part J9: no such part"},
        {"apply_layout", "No PCB is open.", "apply", "failed", "No PCB is open."},
        {"apply_layout", "Applied 40 moves", "apply", "done", "Applied 40 moves"},
        {"check_board", "DRC: clean", "verify", "todo", "DRC: clean"},
    };
    for (const Case& c : cases) {
        // A new plan for each case, so a status or note left by the case before cannot make this
        // one pass.
        fresh();
        AILayoutPlan::onTool(c.tool, json::object(), c.result);
        EXPECT_EQ(now(c.step).status, c.status) << c.tool << " / " << c.result;
        EXPECT_EQ(now(c.step).note, c.note) << c.tool << " / " << c.result;
    }
    // get_layout_rules only starts a step that has not started.
    fresh();
    AILayoutPlan::update("stackup", "done", "");
    AILayoutPlan::onTool("get_layout_rules", json::object(), "Rules");
    EXPECT_EQ(now("stackup").status, "done");
    // check_board never changes the status of "verify" and keeps a note it has.
    AILayoutPlan::update("verify", "failed", "2 fail");
    AILayoutPlan::onTool("check_board", json::object(), "DRC: clean");
    EXPECT_EQ(now("verify").status, "failed");
    // In the table above the same call filled an empty note; here "2 fail" is already there and
    // stays.
    EXPECT_EQ(now("verify").note, "2 fail");
    // A tool the plan does not know changes no step but raises the version.
    const Plan before = AILayoutPlan::snapshot();
    const int v = AILayoutPlan::version();
    AILayoutPlan::onTool("read_board", json::object(), "whatever");
    EXPECT_EQ(AILayoutPlan::version(), v + 1);
    // Comparing the whole description covers the steps at once, without checking each of the
    // eleven.
    EXPECT_EQ(AILayoutPlan::describe(AILayoutPlan::snapshot()), AILayoutPlan::describe(before));
    // While no plan is active nothing happens at all.
    AILayoutPlan::clear();
    // Read after clear, so that only the two calls below could make a difference.
    const int cleared = AILayoutPlan::version();
    AILayoutPlan::onTool("apply_layout", json::object(), "Applied");
    AILayoutPlan::measured({}, {}, "the board", false);
    EXPECT_EQ(AILayoutPlan::version(), cleared);
}

TEST(LayoutPlan, LayoutRuns) {
    const std::string result = "Proposal ready.\nPlacement: 40 of 42 parts placed in 3.5 s\n"
                               "Routing: 120 of 130 connections joined\nCIRCUIT RULES: 12 pass, 10 fail, 0 warning(s)\n";
    fresh();
    // Set to done beforehand, so the checks can tell a run that leaves "fix" alone from one that
    // reopens it.
    AILayoutPlan::update("fix", "done", "");
    AILayoutPlan::onTool("propose_layout", json::object(), result);
    EXPECT_EQ(now("mechanical").status, "done");
    EXPECT_EQ(now("place").status, "done");
    EXPECT_EQ(now("place").note, "Placement: 40 of 42 parts placed in 3");
    EXPECT_EQ(now("route").note, "Routing: 120 of 130 connections joined");
    EXPECT_EQ(now("route-critical").status, "skipped");  // a plain board has none
    // "10 fail" contains the text "0 fail", so a plain search for that would take this result as a
    // pass. The count has to be read as a whole number.
    EXPECT_EQ(now("verify").status, "failed");
    EXPECT_EQ(now("verify").note, "12 pass, 10 fail, 0 warning(s) (on the proposal)");
    EXPECT_EQ(now("fix").status, "done");  // the first run leaves it alone

    AILayoutPlan::onTool("optimize_layout", json::object(),
                         "Better.\nRouting: 130 of 130 joined\nCIRCUIT RULES: 22 pass, 0 fail, 1 warning(s)");
    // The second counted run reopens "fix" even from done and notes its number with the routing
    // line. The one warning does not keep "verify" from being done, since no rule fails.
    EXPECT_EQ(now("fix").status, "doing");
    EXPECT_EQ(now("fix").note, "run 2: Routing: 130 of 130 joined");
    EXPECT_EQ(now("verify").status, "done");

    // Stages: "route" alone leaves "place"; a list is joined; any other type means all.
    AILayoutPlan::publish(AILayoutPlan::build(richAnalysis(), "", nullptr));
    AILayoutPlan::onTool("propose_layout", json{{"stages", "route"}}, result);
    EXPECT_EQ(now("place").status, "todo");
    EXPECT_EQ(now("route").status, "done");
    // The rich analysis gives this plan critical nets to route, so the step is not skipped and
    // moves together with "route".
    EXPECT_EQ(now("route-critical").status, "done");
    AILayoutPlan::publish(AILayoutPlan::build(richAnalysis(), "", nullptr));
    AILayoutPlan::onTool("propose_layout", json{{"stages", json::array({"place", 3, "vias"})}}, result);
    EXPECT_EQ(now("place").status, "done");
    EXPECT_EQ(now("route").status, "todo");
    fresh();
    AILayoutPlan::onTool("evaluate_layouts", json{{"stages", 5}}, "Done");
    EXPECT_EQ(now("place").status, "done");
    // The result has no placement line, so its first line serves as the note.
    EXPECT_EQ(now("place").note, "Done");
    EXPECT_EQ(now("route").status, "done");

    // Refused and mechanical-first runs.
    fresh();
    AILayoutPlan::onTool("propose_layout", json::object(), "Nothing placed — mechanical first: J1, J2");
    EXPECT_EQ(now("mechanical").status, "waiting");
    EXPECT_EQ(now("mechanical").note, "pin the parts the mechanics decide, then confirm with the person");
    EXPECT_EQ(now("place").status, "todo");
    // The arguments are a JSON string here, not an object, and the result must still be handled. A
    // refused layout run leaves "place" waiting, where the refusals of other tools above give
    // failed.
    AILayoutPlan::onTool("propose_layout", "not an object", "REFUSED — no board\nsecond");
    EXPECT_EQ(now("place").status, "waiting");
    EXPECT_EQ(now("place").note, "REFUSED — no board");
    EXPECT_EQ(now("mechanical").status, "waiting");
    // A refused run is not counted: the next good one is still the first.
    AILayoutPlan::onTool("propose_layout", json::object(), result);
    // Had either of the two calls before been counted, this run would be the second and "fix"
    // would be doing.
    EXPECT_EQ(now("fix").status, "todo");
}

TEST(LayoutPlan, Measurements) {
    AIPcbRoles::Analysis a;
    a.constraints.push_back(rule("c1", 2));
    a.constraints.push_back(rule("c2", 2));
    a.constraints.push_back(rule("c2", 1));  // a later one with the same id wins
    const std::vector<AIPcbRoles::Measured> results = {
        {"c1", true, false, 0, "c1 too long"}, {"c2", true, false, 0, "c2 off"}, {"c9", true, false, 0, "?"},
        {"c3", true, true, 0, ""},             {"c4", false, false, 0, ""},
    };
    fresh();
    AILayoutPlan::measured(a, results, "the schematic", true);
    Plan p = AILayoutPlan::snapshot();
    EXPECT_EQ(p.pass, 1);
    EXPECT_EQ(p.fail, 1);
    EXPECT_EQ(p.warnings, 2);
    EXPECT_EQ(p.notMeasurable, 1);
    EXPECT_EQ(p.failing, std::vector<std::string>{"c1 too long"});
    EXPECT_EQ(p.log, std::vector<std::string>{"before the layout: 1 pass, 1 fail, 2 warning(s) on the schematic"});
    EXPECT_EQ(stepOf(p, "verify").status, "todo");
    EXPECT_NE(AILayoutPlan::describe(p).find("CIRCUIT RULES BEFORE THE LAYOUT (what it has to change, not a verdict "
                                             "on one) on the schematic: 1 pass, 1 fail, 2 warning(s), 1 not "
                                             "measurable\n"),
              std::string::npos);

    AILayoutPlan::update("fix", "done", "");
    AILayoutPlan::measured(a, results, "the board", false);
    EXPECT_EQ(now("verify").status, "failed");
    EXPECT_EQ(now("verify").note, "1 pass, 1 fail, 2 warning(s) on the board");
    // A failing measurement of the board reopens a finished "fix". The passing one below leaves it
    // done.
    EXPECT_EQ(now("fix").status, "todo");
    AILayoutPlan::update("fix", "done", "");
    AILayoutPlan::measured(a, {{"c1", true, true, 0, ""}}, "the board", false);
    EXPECT_EQ(now("verify").status, "done");
    EXPECT_EQ(now("fix").status, "done");
}

// Readers and writers on many threads: every snapshot is whole (eleven steps, a log within
// its cap) and the version counts every change.
TEST(LayoutPlan, ManyThreads) {
    fresh();
    const int v0 = AILayoutPlan::version();
    constexpr int kThreads = 6, kCalls = 300;
    std::atomic<int> changes{0};
    std::atomic<bool> whole{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &changes, &whole] {
            // Each thread has its own generator with a fixed seed, so the calls a thread makes
            // repeat from run to run and only their interleaving varies.
            BvTest::Rng rng(static_cast<unsigned>(t + 1));
            for (int i = 0; i < kCalls; ++i) {
                switch (rng.below(4)) {
                case 0:
                    AILayoutPlan::update("route", "doing", "t" + std::to_string(t));
                    ++changes;
                    break;
                case 1:
                    AILayoutPlan::onTool("propose_layout", json::object(),
                                         "Placement: 1 of 1 parts placed\nCIRCUIT RULES: 1 pass, 0 fail");
                    ++changes;
                    break;
                case 2: {
                    const Plan p = AILayoutPlan::snapshot();
                    // The snapshot is this thread's own copy, so it can be examined while others
                    // write. A bad one only sets the flag, which is checked after the threads have
                    // ended.
                    if (p.steps.size() != 11 || p.log.size() > 30) whole = false;
                    AILayoutPlan::describe(p);
                    break;
                }
                default:
                    AILayoutPlan::active();
                    break;
                }
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(whole);
    // Each writing call must raise the version by exactly one, also when it repeats values already
    // set. A lost update would leave the version behind the counter.
    EXPECT_EQ(AILayoutPlan::version(), v0 + changes.load());
    // No call in the loop moves "place" back. The status of "route" is not checked, because the
    // two kinds of writer set it differently and the last one wins.
    EXPECT_EQ(now("place").status, "done");
}

/*
 * Checks a two-step tool that plans how a stack of boards splits into separate PCBs and then
 * writes the result. Link objects go through parseLinks, plan answers with text and stores its
 * outcome in a Planned memory, and apply consults that memory, plans again on the current netlist
 * and hands the result to a writer callback. Both steps answer in prose, so the tests compare
 * whole messages or their first and last words. The fixture holds stack, netlist, memory and
 * writer across calls, which lets a test change the design or a file path between the two steps.
 */
#include "board/board_split_tool.h"

#include "board/tool_fuzz.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <string>
#include <vector>

using AIBoardSplitPlan::LinkChoice;
using AIBoardSplitTool::Planned;
using nlohmann::json;

namespace {

// U1 on L1 "base" and U2 on L2 "top" share VBAT and GND (power), SDA and SCL.
struct Fixture {
    AIBoardStack::Stack stack;
    AIBoardStackTool::Mechanical mechanical;
    // Connects the two steps: plan stores the project, the links and the flags here, and apply
    // refuses when they do not fit. The same object must therefore live through a whole test.
    Planned memory;
    // The bom callback reads this list at each call, so a part added after a plan shows up the
    // next time the tool asks.
    std::vector<std::string> refs = {"U1", "U2"};
    int boms = 0;
    // The writer's record.
    int writes = 0;
    std::string folderSeen;
    // When set, the fixture's writer fails with this text; when empty, it succeeds.
    std::string writerError;

    Fixture() {
        for (const char* id : {"L1", "L2"}) {
            AIBoardStack::Level l;
            l.id = id;
            l.name = std::string(id) == "L1" ? "base" : "top";
            l.pcb = std::string(id) + ".pcbxml";
            l.gapMm = 5;
            stack.levels.push_back(l);
        }
        stack.active = "L1";
        stack.assigned = {{"U1", "L1"}, {"U2", "L2"}};
        // The callback captures this, so a copy of a Fixture would still read and count through
        // the object it was copied from.
        mechanical.bom = [this] {
            ++boms;
            AIBoardStackTool::Mechanical::Bom b;
            for (const std::string& r : refs) b.parts.push_back({r, "", {}});
            // Each net has its name, its pins as part:pin, and whether it is a power net. Every
            // net has one pin on U1 and one on U2, so all four must cross between L1 and L2.
            b.pinNets = {{"VBAT", {"U1:1", "U2:1"}, true},
                         {"GND", {"U1:2", "U2:2"}, true},
                         {"SDA", {"U1:3", "U2:3"}, false},
                         {"SCL", {"U1:4", "U2:4"}, false}};
            return b;
        };
    }

    std::string plan(const json& args, const std::string& project = "P") {
        return AIBoardSplitTool::plan(args, stack, mechanical, memory, project);
    }

    AIBoardSplitTool::Writer writer() {
        return [this](const AIBoardSplitPlan::Plan&, const AIBoardStack::Stack&, const std::string& folder,
                      std::string& error) {
            // Counted before the failure branch, so a write that fails adds to the total as well.
            ++writes;
            folderSeen = folder;
            if (!writerError.empty()) {
                // A failed write is an empty name plus a text in error; a successful one returns
                // the name of the assembly.
                error = writerError;
                return std::string();
            }
            return std::string("Sensor system");
        };
    }

    std::string apply(const json& args, std::string& decision, const std::string& project = "P") {
        // Starts with a leftover value so that a test can tell an output that apply cleared from
        // one it never touched.
        std::string assembly = "stale";
        const std::string out =
            AIBoardSplitTool::apply(args, stack, mechanical, memory, project, writer(), decision, assembly);
        lastAssembly = assembly;
        return out;
    }
    std::string lastAssembly;
};

// One valid link for the only crossing in the fixture. Tests pass it as an array and also dumped
// to a string, since the tool takes both.
const json kLinks = json::array({{{"lower", "L1"}, {"upper", "L2"}, {"family", "jst-sh"}, {"why", "short cable"}}});

// A plain copy of what the memory holds, needed because Planned contains a mutex and cannot be
// copied itself.
struct MemoryState {
    std::string project;
    std::size_t links;
    bool clean;
    bool written;
};

// Takes the lock for the copy, so the caller must not hold it already: std::mutex is not
// recursive.
MemoryState stateOf(Planned& m) {
    std::lock_guard<std::mutex> lock(m.mutex);
    return {m.project, m.links.size(), m.clean, m.written};
}

// Links are compared by their number, not by their content.
bool same(const MemoryState& a, const MemoryState& b) {
    return a.project == b.project && a.links == b.links && a.clean == b.clean && a.written == b.written;
}

} // namespace

// The first link sets nearly every key, the second only the required ones and a pin count, which
// shows the defaults beside the stated values.
TEST(SplitTool, ParseLinksReadsEveryKeyAndNamesTheFirstBadLink) {
    std::vector<LinkChoice> links;
    std::string error;
    ASSERT_TRUE(AIBoardSplitTool::parseLinks(
        json::parse(R"([{"lower":"L1","upper":"L2","family":"jst-sh","kind":"Cable","pinout":["GND","NC"],
                         "pins":7.9,"reversed":true,"length_mm":120,"mated_height_mm":0,"why":"flex","extra":1},
                        {"lower":"L2","upper":"L3","family":"jst-ph","pins":-1}])"),
        links, error))
        << error;
    ASSERT_EQ(links.size(), 2u);
    // "Cable" was given with a capital, so the kind is matched without regard to case.
    EXPECT_EQ(links[0].kind, AIAssembly::Kind::cable);
    EXPECT_TRUE(links[0].kindStated);
    EXPECT_EQ(links[0].pinout, (std::vector<std::string>{"GND", "NC"}));
    // A fractional count is cut, not rounded: 7.9 becomes 7.
    EXPECT_EQ(links[0].pins, 7);
    EXPECT_TRUE(links[0].reversed);
    EXPECT_EQ(links[0].length, 120);
    EXPECT_EQ(links[0].why, "flex");
    EXPECT_EQ(links[1].kind, AIAssembly::Kind::cable);
    // Without a kind the link still comes out as a cable, and only this flag tells a default from
    // a choice the caller made.
    EXPECT_FALSE(links[1].kindStated);
    // Negative counts pass the parser unchanged; it checks that the value is a number, not its
    // range.
    EXPECT_EQ(links[1].pins, -1);

    // Pin counts beyond the 32-bit range are saturated, never undefined.
    ASSERT_TRUE(AIBoardSplitTool::parseLinks(json::parse(R"([{"lower":"a","upper":"b","family":"f","pins":1e300}])"),
                                             links, error));
    // The vector still held two links from the call before, so finding the new one at index 0
    // shows that parsing replaces the old content and does not append.
    EXPECT_EQ(links[0].pins, INT32_MAX);

    // The three required keys without braces, so that each case below can add one bad key and fail
    // for that reason alone.
    const std::string base = R"("lower":"L1","upper":"L2","family":"jst-sh")";
    struct Case {
        std::string links;
        std::string error;
    };
    // Links are counted from 1 in the messages. In the third case the links before and after the
    // bad one are good, and the error must name link 2.
    const std::vector<Case> cases = {
        {"{}", "`links` must be an array of link objects"},
        {"[3]", "link 1 is not an object"},
        {"[{" + base + "},{\"lower\":\"L2\",\"upper\":\"L3\"},{" + base + "}]",
         "link 2 needs lower, upper (level ids) and family"},
        {R"([{"lower":1,"upper":"L2","family":"jst-sh"}])", "link 1 needs lower, upper (level ids) and family"},
        {"[{" + base + R"(,"kind":"sideways"}])", "link 1: kind is direct, cable or wire"},
        {"[{" + base + R"(,"kind":2}])", "link 1: kind is direct, cable or wire"},
        {"[{" + base + R"(,"pinout":"GND"}])", "link 1: pinout is an array of net names, one per pin"},
        {"[{" + base + R"(,"pinout":["GND",5]}])", "link 1: every pinout entry is a net name (or \"NC\")"},
        {"[{" + base + R"(,"pins":"3"}])", "link 1: pins, length_mm and mated_height_mm are numbers"},
        {"[{" + base + R"(,"pins":null}])", "link 1: pins, length_mm and mated_height_mm are numbers"},
        {"[{" + base + R"(,"length_mm":true}])", "link 1: pins, length_mm and mated_height_mm are numbers"},
        {"[{" + base + R"(,"reversed":"yes"}])", "link 1: reversed is true or false"},
    };
    for (const Case& c : cases) {
        // Cleared so that a message from the case before cannot pass for this one.
        error.clear();
        EXPECT_FALSE(AIBoardSplitTool::parseLinks(json::parse(c.links), links, error)) << c.links;
        EXPECT_EQ(error, c.error) << c.links;
    }
}

TEST(SplitTool, PlanRefusalsAndTheCrossingsListing) {
    Fixture f;
    const AIBoardStack::Stack two = f.stack;
    f.stack.levels.resize(1);
    const std::string oneBoard = "REFUSED — the project's stack has one board; choose a tower first "
                                 "(evaluate_topologies, then apply_topology). Nothing was planned.";
    // The links are broken here too, yet the answer is about the stack: the number of boards is
    // checked before the links are parsed.
    EXPECT_EQ(f.plan({{"links", "not json"}}), oneBoard);
    f.stack.levels.clear();
    EXPECT_EQ(f.plan(json::object()), oneBoard);
    f.stack = two;

    // Its bom callback is never set, which the tool must report as a missing netlist and not try
    // to call.
    AIBoardStackTool::Mechanical noBom;
    EXPECT_EQ(AIBoardSplitTool::plan(json::object(), f.stack, noBom, f.memory, "P"),
              "REFUSED — there is no netlist pin by pin to split (no design plan and no drawn schematic). Nothing was "
              "planned.");
    EXPECT_EQ(f.plan({{"links", "[{"}}), "REFUSED — `links` is not valid JSON. Nothing was planned.");

    const std::string listing = f.plan(json::object());
    // Compares everything up to and including the first blank line. Nets keep the order of the
    // netlist, and the power flag becomes the [power] mark.
    EXPECT_EQ(listing.substr(0, listing.find("\n\n") + 2),
              "CROSSINGS — every pair of boards some net joins, and what must cross there:\n"
              "  L1 <-> L2: 4 net(s): VBAT [power] GND [power] SDA SCL\n\n");
    EXPECT_NE(listing.find(AIBoardSplitPlan::describeFamilies()), std::string::npos);
    const std::string give = "\nGive plan_board_split one link per crossing: {lower, upper, family, kind?, pinout?, "
                             "pins?, reversed?, length_mm?, mated_height_mm?, why}.\n";
    // Guards the subtraction below: with a shorter listing the unsigned result would wrap and
    // substr would throw.
    ASSERT_GE(listing.size(), give.size());
    EXPECT_EQ(listing.substr(listing.size() - give.size()), give);
    // An empty array, a number and arguments that are no object all count as no links given, so
    // the answer is the listing and not a refusal.
    for (const json& args : {json{{"links", json::array()}}, json{{"links", 7}}, json("not an object")})
        EXPECT_EQ(f.plan(args), listing);
    // Asking for the listing is not a plan, so nothing is remembered for a later apply.
    EXPECT_EQ(stateOf(f.memory).links, 0u);

    EXPECT_EQ(f.plan({{"links", json::array({{{"lower", "L1"}}})}}),
              "REFUSED — link 1 needs lower, upper (level ids) and family. Nothing was planned.");
    EXPECT_EQ(stateOf(f.memory).links, 0u);
}

TEST(SplitTool, DryRunCleanOrBlockedIsRemembered) {
    Fixture f;
    const std::string clean = f.plan({{"links", kLinks.dump()}});  // a string holding the array
    std::vector<LinkChoice> links;
    std::string error;
    ASSERT_TRUE(AIBoardSplitTool::parseLinks(kLinks, links, error));
    // Runs the planner directly on the same stack, parts, nets and links, so the expected text
    // follows its wording and only the frame around it is fixed here.
    const AIBoardSplitPlan::Plan p = AIBoardSplitPlan::plan(f.stack, f.refs, f.mechanical.bom().pinNets, links);
    EXPECT_EQ(clean, "DRY RUN — nothing is written.\n" + AIBoardSplitPlan::describe(f.stack, p) +
                         "\nNothing blocks this split. Show it to the person — each board's connector and the pin "
                         "table — and ask before apply_board_split writes them into the project.\n");
    MemoryState s = stateOf(f.memory);
    EXPECT_EQ(s.project, "P");
    EXPECT_EQ(s.links, 1u);
    EXPECT_TRUE(s.clean);

    const std::string blocked =
        f.plan({{"links", json::array({{{"lower", "L1"}, {"upper", "L2"}, {"family", "no-such-family"}}})}}, "Q");
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(blocked.rfind("DRY RUN — nothing is written.\n", 0), 0u);
    const std::string tail = "\nBLOCKED — fix the blockers above (a choice for every crossing, a pinout that covers "
                             "it) and plan again.\n";
    ASSERT_GE(blocked.size(), tail.size());
    EXPECT_EQ(blocked.substr(blocked.size() - tail.size()), tail);
    // A blocked plan replaces the earlier clean one, project included. If the clean one stayed,
    // apply could write a split the person was no longer looking at.
    s = stateOf(f.memory);
    EXPECT_EQ(s.project, "Q");
    EXPECT_FALSE(s.clean);
    std::string decision = "kept";
    EXPECT_EQ(f.apply({{"why", "yes"}}, decision, "Q"),
              "REFUSED — the last plan had blockers; fix them and plan again. Nothing was written.");
    // decision is an output only for a successful write; refusals leave the caller's text alone.
    EXPECT_EQ(decision, "kept");
    EXPECT_EQ(f.writes, 0);
}

TEST(SplitTool, ApplyWritesOnceAndSaysWhat) {
    Fixture f;
    std::string decision = "kept";
    // Nothing has been planned yet either, so this answer also fixes the order: the missing `why`
    // is reported first.
    EXPECT_EQ(f.apply(json::object(), decision),
              "REFUSED — `why`: what the person said when they agreed to write it. Nothing was written.");
    std::string assembly = "stale";
    // Calls the tool directly because the fixture's helper always passes a writer, and this case
    // needs an empty one.
    EXPECT_EQ(AIBoardSplitTool::apply({{"why", "go"}}, f.stack, f.mechanical, f.memory, "P", {}, decision, assembly),
              "REFUSED — this host cannot write projects. Nothing was written.");
    EXPECT_EQ(assembly, "");
    const std::string notPlanned = "REFUSED — no split was planned for this project in this conversation; "
                                   "plan_board_split first. Nothing was written.";
    EXPECT_EQ(f.apply({{"why", "go"}}, decision), notPlanned);
    f.plan({{"links", kLinks}});
    // The plan was made for project "P", so under another project name it counts as no plan at
    // all.
    EXPECT_EQ(f.apply({{"why", "go"}}, decision, "other"), notPlanned);

    // Names the writer lays files under stay inside the project.
    for (const json& folder : {json("/abs"), json("..\\up"), json("C:boards"), json("a\nb"), json(5)}) {
        // Covers an absolute path, a step up with a backslash, a drive prefix, a control character
        // and a value that is no string. Each must be refused before the writer runs.
        const std::string out = f.apply({{"why", "go"}, {"folder", folder}}, decision);
        EXPECT_EQ(out.rfind("REFUSED — `folder` ", 0), 0u) << folder.dump();
        EXPECT_EQ(out.substr(out.size() - 21), " Nothing was written.") << folder.dump();
    }
    const std::string pcb = f.stack.levels[1].pcb;
    // The levels' own PCB paths get the same check as the folder, at the time of apply, since the
    // stack can change after the plan.
    f.stack.levels[1].pcb = "/etc/board.pcbxml";
    EXPECT_EQ(f.apply({{"why", "go"}}, decision),
              "REFUSED — the PCB file of L2 is an absolute path. Nothing was written.");
    f.stack.levels[1].pcb = pcb;
    EXPECT_EQ(f.writes, 0);
    EXPECT_EQ(decision, "kept");

    f.writerError = "the disk is full";
    // The writer ran and failed, so writes is now 1. The plan is not marked as written, which is
    // why the next apply succeeds without a new plan.
    EXPECT_EQ(f.apply({{"why", "go"}}, decision), "NOT WRITTEN — the disk is full");
    EXPECT_EQ(decision, "kept");
    EXPECT_EQ(f.lastAssembly, "");
    f.writerError.clear();

    const std::string written = f.apply({{"why", "  "}, {"folder", "boards/v2"}}, decision);
    EXPECT_EQ(f.folderSeen, "boards/v2");
    EXPECT_EQ(f.lastAssembly, "Sensor system");
    EXPECT_EQ(written,
              "WRITTEN — in this project: 2 boards, each its own PCB, and the assembly Sensor system.\n"
              "  L1 \"base\": 1 part(s) + 1 connector(s)\n"
              "  L2 \"top\": 1 part(s) + 1 connector(s)\n"
              "The design plan now holds every board's connectors (a block per board), the board stack says which "
              "board each part is on and which .pcbxml each board becomes. Build the schematic: each board gets its "
              "own root sheet, and Update PCB from that sheet makes its PCB. The Assembly view checks how they are "
              "wired.\n");
    // The `why` of two blanks is accepted and copied as it stands, so three spaces follow the
    // colon: one from the sentence and two from the argument.
    EXPECT_EQ(decision, "Split into 2 boards of this project (Sensor system): X1 cable JST-SH 1.0 mm L1:J1-L2:J2. "
                        "Agreed by the person:   ");

    // Written once: another apply waits for a new plan.
    EXPECT_EQ(f.apply({{"why", "again"}}, decision),
              "REFUSED — this split is written already; plan_board_split again before another write. Nothing was "
              "written.");
    // One failed write and one good one; the refused apply above never reached the writer.
    EXPECT_EQ(f.writes, 2);
    // A new plan clears the written mark even though its links are the same as before.
    f.plan({{"links", kLinks}});
    EXPECT_EQ(f.apply({{"why", "again"}}, decision).rfind("WRITTEN — ", 0), 0u);
    EXPECT_EQ(f.writes, 3);
}

TEST(SplitTool, ApplyPlansAgainAgainstTheDesignAsItIsNow) {
    Fixture f;
    f.plan({{"links", kLinks}});
    // Changes the parts list after a clean plan; the memory knows nothing of it, so only a fresh
    // look at the netlist can find R9.
    f.refs.push_back("R9");  // a new part on no board blocks the split
    std::string decision;
    const std::string out = f.apply({{"why", "go"}}, decision);
    const std::string head = "REFUSED — the design changed since the plan, and it no longer splits cleanly:\n";
    EXPECT_EQ(out.rfind(head, 0), 0u);
    EXPECT_NE(out.find("R9"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 20), "Nothing was written.");
    EXPECT_EQ(f.writes, 0);
    // The refusal does not touch the stored plan, so once R9 has a board the same apply can be
    // tried again.
    EXPECT_TRUE(stateOf(f.memory).clean);
}

TEST(SplitTool, CallbacksRunOutsideTheMemoryLock) {
    Fixture f;
    int locked = 0, tries = 0;
    // Copied before the member is replaced; calling f.mechanical.bom from inside the new callback
    // would recurse without end.
    const auto inner = f.mechanical.bom;
    f.mechanical.bom = [&] {
        ++tries;
        // Taking the lock succeeds only when the tool does not hold it at the moment of the call.
        if (f.memory.mutex.try_lock()) {
            ++locked;
            f.memory.mutex.unlock();
        }
        return inner();
    };
    f.plan({{"links", kLinks}});
    std::string decision, assembly;
    const AIBoardSplitTool::Writer writer = [&](const AIBoardSplitPlan::Plan&, const AIBoardStack::Stack&,
                                                const std::string&, std::string&) {
        ++tries;
        if (f.memory.mutex.try_lock()) {
            ++locked;
            f.memory.mutex.unlock();
        }
        return std::string("A");
    };
    EXPECT_EQ(AIBoardSplitTool::apply({{"why", "go"}}, f.stack, f.mechanical, f.memory, "P", writer, decision, assembly)
                  .rfind("WRITTEN", 0),
              0u);
    // At least one netlist read by plan, one by apply and one writer call. Without this bound the
    // equality below would also hold for zero calls.
    EXPECT_GE(tries, 3);
    EXPECT_EQ(locked, tries);
}

// Random argument values never throw, and a refusal leaves the memory as it was.
TEST(SplitTool, FuzzedArguments) {
    // The pool mixes wrong types, extreme numbers and broken JSON with a valid link array in both
    // its forms, so random arguments can reach a real plan as well as the refusals.
    toolfuzz::Arguments random{BvTest::Rng(38), {json(), json(true), json(-1), json(2.5), json(1e308), json(""), json("L1"),
                                     json("jst-sh"), json("[{"), json::array(), json::object(), kLinks,
                                     json(kLinks.dump())},
                               {"links", "lower", "upper", "family", "kind", "pinout", "pins",
                                           "reversed", "length_mm", "mated_height_mm", "why", "folder"}};
    Fixture f;
    // Gives the memory something to lose: a refusal that wiped it would go unnoticed on an empty
    // one.
    f.plan({{"links", kLinks}});
    for (int i = 0; i < 400; ++i) {
        const json args = random.next();
        const MemoryState before = stateOf(f.memory);
        std::string out, decision, assembly;
        std::vector<LinkChoice> links;
        std::string error;
        ASSERT_NO_THROW({
            AIBoardSplitTool::parseLinks(args, links, error);
            out = f.plan(args);
        }) << args.dump();
        // The crossings listing must leave the memory alone just as a refusal does. Only a dry run
        // may change it.
        if (out.rfind("REFUSED", 0) == 0 || out.rfind("CROSSINGS", 0) == 0) {
            EXPECT_TRUE(same(before, stateOf(f.memory))) << args.dump();
        }
        // Taken again because the plan above may have replaced the memory; comparing apply with
        // the older copy would blame it for that change.
        const MemoryState planned = stateOf(f.memory);
        ASSERT_NO_THROW(out = f.apply(args, decision)) << args.dump();
        if (out.rfind("REFUSED", 0) == 0) {
            EXPECT_TRUE(same(planned, stateOf(f.memory))) << args.dump();
        }
    }
}

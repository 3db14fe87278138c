/*
 * Exercises the findings that `check` draws from the nets crossing between boards: signals that
 * cross without a ground, nets of one board that merge through others, and equal names that no
 * connection joins. A `Rig` starts with three empty boards; `add` gives them connectors, `cable`
 * joins those, and `run` checks the whole assembly and keeps the findings of one code, so findings
 * of other codes do not disturb a test. Connectors must be added before `run` in the order the
 * cables name them, since their names come from that order.
 */
#include "board/assembly.h"

#include "assembly_test_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace asmtest;
using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Cables between boards B1 and B2 (and B3), every connector unplaced: only the net checks speak.
struct Rig {
    Assembly assembly;
    Boards boards;

    Rig() {
        for (const char* id : {"B1", "B2", "B3"}) {
            assembly.boards.push_back(member(id));
            boards[id] = board(id, {});
        }
    }
    // The name comes from how many connectors the board already has: the first `add` on B1 makes
    // J1, the second J2, whatever was added to other boards in between. The nets go to pins 1, 2
    // and so on.
    void add(const std::string& id, const std::vector<std::string>& nets) {
        boards[id].connectors.push_back(connector("J" + std::to_string(boards[id].connectors.size() + 1), nets));
    }
    // The reference points into the `connections` vector, so use it at once: the next `cable` call
    // may reallocate and leave it dangling.
    Interconnect& cable(const std::string& id, const std::string& a, const std::string& b) {
        assembly.connections.push_back(link(id, a, b, Kind::cable));
        return assembly.connections.back();
    }
    std::vector<Finding> run(const std::string& code) { return withCode(check(assembly, boards), code); }
};

} // namespace

TEST(AssemblyCross, ReturnGround) {
    Rig rig;
    rig.add("B1", {"SDA", "SCL"});
    rig.add("B2", {"SDA", "SCL"});
    rig.add("B1", {"GND"});
    rig.add("B2", {"GND"});
    rig.cable("X1", "B1:J1", "B2:J1");
    rig.cable("X2", "B1:J2", "B2:J2");
    EXPECT_THAT(rig.run("interconnect: no ground"), IsEmpty());  // one pair, flags shared by X1 and X2

    // Dropping X2 leaves SDA and SCL crossing on X1 alone, while both boards still own their GND
    // connector: what counts is a ground that crosses, not one that exists.
    rig.assembly.connections.pop_back();
    const auto found = rig.run("interconnect: no ground");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].subject, "B1+B2");
    EXPECT_EQ(found[0].level, Severity::Warning);
    EXPECT_EQ(found[0].text, "signals cross between B1 and B2 and no ground crosses with them — each board finds its "
                             "return path somewhere else");
    EXPECT_EQ(found[0].fix, "give a connection between them a ground pin, beside the fastest signal");

    // A connection that loops back to one board makes no pair to warn about.
    Rig loop;
    loop.add("B1", {"SDA", "SCL"});
    loop.add("B1", {"SDA", "SCL"});
    loop.cable("X1", "B1:J1", "B1:J2");
    EXPECT_THAT(loop.run("interconnect: no ground"), IsEmpty());
}

TEST(AssemblyCross, NetsMergedOnOneBoard) {
    // B2's AGND and GND both meet B1's GND: one ground on B2, met AGND first.
    Rig grounds;
    grounds.add("B1", {"GND", "GND"});
    grounds.add("B2", {"AGND", "GND"});
    grounds.cable("X1", "B1:J1", "B2:J1");
    const auto joined = grounds.run("interconnect: grounds joined");
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].subject, "B2");
    EXPECT_EQ(joined[0].level, Severity::Note);
    EXPECT_EQ(joined[0].text, "on B2, AGND and GND become one ground through the connections");
    EXPECT_EQ(joined[0].fix, "if they are kept apart on purpose, they now also meet there");
    EXPECT_THAT(grounds.run("interconnect: short through the connections"), IsEmpty());

    // A crossed pin map joins B2's 3V3 with its SDA through B1.
    Rig crossed;
    crossed.add("B1", {"3V3", "SDA"});
    crossed.add("B2", {"3V3", "SDA"});
    // Listing 3V3 as a power net here makes this a supply meeting a signal, unlike the two grounds
    // above, which give just a note.
    crossed.boards["B2"].powerNets = {"3V3"};
    crossed.cable("X1", "B1:J1", "B2:J1").pinMap = {{"1", "1"}};
    // X1 ties B1's pin 1 to B2's pin 1 (3V3), X2 ties that same pin to B2's pin 2 (SDA), so both
    // B2 nets meet on B1's 3V3.
    crossed.cable("X2", "B1:J1", "B2:J1").pinMap = {{"1", "2"}};
    const auto shorts = crossed.run("interconnect: short through the connections");
    ASSERT_EQ(shorts.size(), 1u);
    EXPECT_EQ(shorts[0].subject, "B2");
    EXPECT_EQ(shorts[0].level, Severity::Blocker);
    EXPECT_EQ(shorts[0].text, "on B2, 3V3 and SDA end up as one net through the connections — shorted together");
    EXPECT_EQ(shorts[0].fix, "follow 3V3 / SDA through the pin maps; one of them is crossed");
}

TEST(AssemblyCross, SharedNamesNotJoined) {
    Rig rig;
    rig.add("B1", {"SDA"});
    rig.add("B2", {"SDA"});
    rig.cable("X1", "B1:J1", "B2:J1");
    // Two of these names are reported. SDA crosses on X1; RESET matches B2's `reset` because case
    // is ignored, and `/sheet/LED` matches `LED` by its last path part. Ground, supply, generated,
    // unconnected, purely numeric and empty names stay silent even though both boards have them.
    rig.boards["B1"].nets = {"SDA", "RESET", "GND", "3V3", "Net-(R1-Pad2)", "N$12", "unconnected-(U1-Pad3)", "NC",
                             "42", "", "/sheet/LED"};
    rig.boards["B2"].nets = {"SDA", "reset", "GND", "3V3", "Net-(R1-Pad2)", "N$12", "unconnected-(U1-Pad3)", "nc",
                             "42", "", "LED"};
    rig.boards["B3"].nets = rig.boards["B1"].nets;  // joined to nothing: never compared
    auto found = rig.run("assembly: shared name not joined");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].subject, "B1+B2");
    EXPECT_EQ(found[0].level, Severity::Note);
    EXPECT_EQ(found[0].text, "RESET is a net on B1 and on B2, and no connection carries it between them — two separate "
                             "nets, or a wire still to add");
    EXPECT_EQ(found[0].fix, "");
    EXPECT_EQ(found[1].text.substr(0, 29), "/sheet/LED is a net on B1 and");

    // Once a connection carries it, nothing.
    rig.add("B1", {"RESET", "/sheet/LED"});
    rig.add("B2", {"reset", "LED"});
    rig.cable("X2", "B1:J2", "B2:J2");
    EXPECT_THAT(rig.run("assembly: shared name not joined"), IsEmpty());

    // A board that could not be read is not compared.
    rig.assembly.connections.pop_back();
    // With X2 gone both names would be reported again, so it is this flag that keeps the result
    // empty.
    rig.boards["B2"].read = false;
    EXPECT_THAT(rig.run("assembly: shared name not joined"), IsEmpty());

    // A loop on one board compares nothing.
    Rig loop;
    loop.add("B1", {"SDA"});
    loop.add("B1", {"SDA"});
    loop.boards["B1"].nets = {"RESET"};
    loop.cable("X1", "B1:J1", "B1:J2");
    EXPECT_THAT(loop.run("assembly: shared name not joined"), IsEmpty());
}

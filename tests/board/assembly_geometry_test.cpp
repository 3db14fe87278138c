/*
 * Exercises the findings about how two connected halves sit in space: gender, tower position,
 * spacer height, board faces, alignment seen from above and cable length. A `Rig` offers four
 * alike boards in one drawing frame; a test stacks some of them with `tower`, adjusts their
 * connectors through `j1`, and passes one connection to `run`, which puts it through the full
 * `check` and keeps the geometric findings. The tower's order, not the order of the connection's
 * ends, decides which half is the lower one, so several cases run the same pair both ways round.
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

// `run` drops any finding whose code is missing here. A new geometric check needs its code in this
// list, or tests that expect silence would pass without seeing it.
const char* const kGeometry[] = {"interconnect: same gender",     "interconnect: direct pair off the tower",
                                 "interconnect: mated height",    "interconnect: direct pair skips a board",
                                 "interconnect: faces away",      "interconnect: halves not aligned",
                                 "interconnect: cable too short"};

// Boards B1 to B4, all drawn in one frame, each with one connector J1 of four ground pins;
// the tower and the connection are the test's.
struct Rig {
    Assembly assembly;
    Boards boards;

    Rig() {
        for (const char* id : {"B1", "B2", "B3", "B4"}) {
            assembly.boards.push_back(member(id));
            boards[id] = board(id, {connector("J1", {"GND", "GND", "GND", "GND"})});
            // A shared frame means the pin positions can be compared as they stand, with no board
            // moved onto another first.
            boards[id].shapeSource = "one frame";
        }
    }
    // The board must still have a connector, and the reference may dangle once another one is
    // pushed onto that board.
    Connector& j1(const std::string& id) { return boards[id].connectors[0]; }
    // Levels run from bottom to top, and the gap of a level is the spacer beneath it.
    void tower(std::vector<AIBoardStack::Level> levels) { assembly.tower.levels = std::move(levels); }
    std::vector<Finding> run(const Interconnect& x) {
        // Replaces the previous connection, so one rig can be run several times while its boards
        // and tower are kept.
        assembly.connections = {x};
        std::vector<Finding> out;
        // Findings form the outer loop to keep the order in which `check` reports them; the tests
        // index into the result and one compares the sequence of codes.
        for (const Finding& f : check(assembly, boards))
            for (const char* code : kGeometry)
                if (f.code == code) out.push_back(f);
        return out;
    }
};

} // namespace

TEST(AssemblyGeometry, SameGender) {
    const struct {
        Gender a, b;
        // Null when the pair must give no finding: an unknown gender is not judged, and male with
        // female is right.
        const char* fix;
    } cases[] = {{Gender::male, Gender::male, "make one of them the mating socket"},
                 {Gender::female, Gender::female, "make one of them the mating header"},
                 {Gender::unknown, Gender::unknown, nullptr},
                 {Gender::male, Gender::female, nullptr}};
    for (const auto& c : cases) {
        Rig rig;
        rig.tower({level("B1", 0), level("B2", 11)});
        rig.j1("B1").gender = c.a;
        rig.j1("B2").gender = c.b;
        const auto found = rig.run(link("X1", "B1:J1", "B2:J1"));
        if (!c.fix) {
            EXPECT_THAT(found, IsEmpty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].text, "both halves of X1 (B1:J1, B2:J1) are " + genderName(c.a) +
                                     " — they cannot plug into each other");
        EXPECT_EQ(found[0].fix, c.fix);
    }
    Rig missing;
    missing.tower({level("B1", 0), level("B2", 11)});
    missing.j1("B1").gender = Gender::male;
    // With no connector J1 on B2 there is no second half to compare with, so B1's gender alone
    // must not raise anything.
    missing.boards["B2"].connectors.clear();
    EXPECT_THAT(missing.run(link("X1", "B1:J1", "B2:J1")), IsEmpty());
}

TEST(AssemblyGeometry, OffTheTowerEndsTheTests) {
    Rig rig;
    rig.tower({level("B1", 0)});
    side(rig.j1("B1"), 1);  // would face away
    const auto found = rig.run(link("X2", "B1:J1", "B4:J1"));
    // One finding although J1 sits on B1's underside: without a level for B4 there is no lower or
    // upper board, so the later tests are not reached.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].level, Severity::Warning);
    EXPECT_EQ(found[0].code, "interconnect: direct pair off the tower");
    EXPECT_EQ(found[0].text, "X2 plugs B1 straight into B4, but B4 is not in the tower — nothing says where it sits");
    EXPECT_EQ(found[0].fix, "place both boards in the tower");
    EXPECT_EQ(rig.run(link("X2", "B4:J1", "B1:J1"))[0].text,
              "X2 plugs B4 straight into B1, but B4 is not in the tower — nothing says where it sits");
}

TEST(AssemblyGeometry, SpacerAgainstMatedHeight) {
    const struct {
        double mated, gap;
        // A difference of up to 0.2 mm either way is accepted: 11.2 and 10.8 pass against 11,
        // while 11.3 is 0.3 off and is reported. A mated height of 0 means not stated, so even a
        // 30 mm spacer passes.
        bool found;
    } cases[] = {{11, 11.15, false}, {11, 11.3, true}, {11, 11.2, false}, {11, 10.8, false}, {0, 30, false}};
    for (const auto& c : cases) {
        Rig rig;
        rig.tower({level("B1", 0), level("B2", c.gap)});
        Interconnect x = link("X1", "B1:J1", "B2:J1");
        x.matedHeight = c.mated;
        const auto found = rig.run(x);
        ASSERT_EQ(found.size(), c.found ? 1u : 0u) << c.gap;
        if (!c.found) continue;
        EXPECT_EQ(found[0].text, "X1 mates at 11 mm board to board, but the spacer under B2 is 11.3 mm");
        EXPECT_EQ(found[0].fix, "set that spacer to 11 mm, or choose a pair of that mated height");
    }
}

TEST(AssemblyGeometry, LevelsDecideLowerAndUpper) {
    Rig skip;
    // B1 is level 0 and B4 level 3, so 3 - 0 - 1 = 2 boards lie between them.
    skip.tower({level("B1", 0), level("B2", 11), level("B3", 11), level("B4", 11)});
    const auto found = skip.run(link("X1", "B1:J1", "B4:J1"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text,
              "X1 reaches past 2 board(s) between B1 and B4, which need a cutout or a pass-through header there");
    EXPECT_EQ(found[0].level, Severity::Warning);
    EXPECT_EQ(found[0].fix, "");

    // Listed upper board first: end b is the lower end; the spacer is the one under B2.
    Rig upperFirst;
    upperFirst.tower({level("B1", 0), level("B2", 11.5)});
    side(upperFirst.j1("B1"), 1).placed = true;  // B1 is lower: on its underside it faces away
    side(upperFirst.j1("B2"), 0).placed = true;  // B2 is upper: on its top it faces away
    Interconnect x = link("X1", "B2:J1", "B1:J1");
    x.matedHeight = 11;
    const auto faces = upperFirst.run(x);
    // The lower board's face is reported before the upper one's, although the connection lists B2
    // first.
    ASSERT_THAT(codes(faces), ElementsAre("interconnect: mated height", "interconnect: faces away",
                                          "interconnect: faces away"));
    EXPECT_EQ(faces[0].text, "X1 mates at 11 mm board to board, but the spacer under B2 is 11.5 mm");
    EXPECT_EQ(faces[1].text,
              "B1:J1 is on the underside of the lower board — it faces away from the board it should plug into");
    EXPECT_EQ(faces[1].fix, "put J1 on the top of its board");
    EXPECT_EQ(faces[2].text,
              "B2:J1 is on the top of the upper board — it faces away from the board it should plug into");
    EXPECT_EQ(faces[2].fix, "put J1 on the underside of its board");

    // Side not stated: no face finding. A loop on one board in the tower: no skip finding.
    Rig unstated;
    unstated.tower({level("B1", 0), level("B2", 11)});
    side(unstated.j1("B1"), -1).placed = true;
    side(unstated.j1("B2"), -1).placed = true;
    EXPECT_THAT(unstated.run(link("X1", "B1:J1", "B2:J1")), IsEmpty());
    Rig loop;
    // Both ends are on the same level, so there is no board in between to reach past.
    loop.tower({level("B1", 0)});
    loop.boards["B1"].connectors.push_back(connector("J2", {"GND", "GND", "GND", "GND"}));
    EXPECT_THAT(loop.run(link("X1", "B1:J1", "B1:J2")), IsEmpty());
}

TEST(AssemblyGeometry, HalvesNotAligned) {
    Rig rig;
    rig.tower({level("B1", 0), level("B2", 11)});
    // Pins are 2.54 mm apart along x, which puts pin 3 at 10 + 2 * 2.54 = 15.08.
    place(rig.j1("B1"), {10, 10});
    side(place(rig.j1("B2"), {10, 10}), 1);
    // Offsets of 0.3 and 0.4 make a distance of 0.5 mm. The remedy is the opposite shift, applied
    // to the upper board's connector.
    rig.j1("B2").pinAt["3"].x += 0.3;
    rig.j1("B2").pinAt["3"].y += 0.4;
    auto found = rig.run(link("X1", "B1:J1", "B2:J1"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, "pin 3 of B1:J1 and pin 3 of B2:J1 are 0.5 mm apart seen from above — the pair cannot mate");
    EXPECT_EQ(found[0].fix, "move J1 by (-0.3, -0.4) mm");
    EXPECT_EQ(found[0].level, Severity::Blocker);

    // Listed upper first: the lower pin is end b's.
    EXPECT_EQ(rig.run(link("X1", "B2:J1", "B1:J1"))[0].text,
              "pin 3 of B1:J1 and pin 3 of B2:J1 are 0.5 mm apart seen from above — the pair cannot mate");

    // Exactly 0.2 mm mates.
    rig.j1("B2").pinAt["3"] = {15.08 + 0.12, 10 + 0.16};
    EXPECT_THAT(rig.run(link("X1", "B1:J1", "B2:J1")), IsEmpty());

    // Boards left in different frames, or a connection the frame code judged: not tested here.
    rig.boards["B2"].shapeSource = "its own";
    rig.j1("B2").pinAt = {{"1", {50, 50}}};  // one pin pair cannot place B2
    EXPECT_THAT(rig.run(link("X1", "B1:J1", "B2:J1")), IsEmpty());

    // No pin positions: the connectors' own positions.
    Rig bare;
    bare.tower({level("B1", 0), level("B2", 11)});
    side(bare.j1("B1"), -1).placed = true;
    side(bare.j1("B2"), -1).placed = true;
    bare.j1("B1").at = {12.5, 30.00};
    bare.j1("B2").at = {13, 30};
    found = bare.run(link("X1", "B1:J1", "B2:J1"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, "B1:J1 and B2:J1 are 0.5 mm apart seen from above — the pair cannot mate");
    // Without pins the remedy is a place to move to, taken from the lower connector, instead of a
    // shift.
    EXPECT_EQ(found[0].fix, "move J1 to (12.5, 30)");
}

TEST(AssemblyGeometry, JudgedByTheFrameIsNotJudgedAgain) {
    Rig rig;
    rig.tower({level("B1", 0), level("B2", 11)});
    place(rig.j1("B1"), {10, 10});
    place(rig.j1("B2"), {60, 70});
    // Four pins are enough to place B2 onto B1 from its own frame, and this one is then too far
    // off to mate. The frame step reports that, and a second finding for the same misfit must not
    // follow.
    rig.j1("B2").pinAt["4"].x += 0.5;
    rig.boards["B2"].shapeSource = "B2's own";
    Interconnect x = link("X1", "B1:J1", "B2:J1");
    rig.assembly.connections = {x};
    // Calls `check` directly because `run` would discard the frame step's code, which is not in
    // `kGeometry`.
    const auto all = check(rig.assembly, rig.boards);
    EXPECT_TRUE(withCode(all, "interconnect: halves not aligned").empty());
    EXPECT_EQ(withCode(all, "interconnect: headers not aligned").size(), 1u);
}

TEST(AssemblyGeometry, CableLength) {
    Rig rig;
    // The connectors are 50 mm apart seen from above (30 and 40). Measured from top to top the
    // height is 11.4 plus the 1.6 mm board, 13 mm, so the straight line is the square root of 2500
    // + 169, about 51.7 mm.
    rig.tower({level("B1", 0), level("B2", 11.4)});
    side(place(rig.j1("B1"), {0, 0}, {0, 0}), 0);
    side(place(rig.j1("B2"), {30, 40}, {0, 0}), 0);
    Interconnect x = link("X1", "B1:J1", "B2:J1", Kind::cable);
    x.length = 50;
    auto found = rig.run(x);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, "X1 is 50 mm long and its two connectors are 51.7 mm apart in a straight line");
    EXPECT_EQ(found[0].fix, "a cable of at least 55 mm, or move a connector");

    // Sides not stated: the faces that bring the two closest (B1's top to B2's bottom).
    side(rig.j1("B1"), -1);
    side(rig.j1("B2"), -1);
    x.length = 51.5;
    EXPECT_THAT(rig.run(x), IsEmpty());  // dz = 13 - 1.6: 51.3 mm
    // The limit is now about 51.3 mm, so 51.5 passes and 51 is reported.
    x.length = 51;
    EXPECT_EQ(rig.run(x)[0].text, "X1 is 51 mm long and its two connectors are 51.3 mm apart in a straight line");

    // No stated length, a wire, a board off the tower.
    x.length = 0;
    EXPECT_THAT(rig.run(x), IsEmpty());
    x.length = 10;
    x.kind = Kind::wire;
    // A wire with a stated length is measured just as a cable is.
    EXPECT_EQ(rig.run(x).size(), 1u);
    // B2 no longer has a height, so there is no distance to hold the length against.
    rig.tower({level("B1", 0)});
    EXPECT_THAT(rig.run(x), IsEmpty());
}

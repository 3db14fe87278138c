/*
 * Runs the plane planner on small hand-placed boards and compares its pours, priorities, outlines
 * and messages with values worked out by hand. The island tests go straight to the clustering step
 * through carve, with bare pad boxes and no board. The plan tests build a board and layer rules
 * from the copper fixture, pass them through planOf and read the result with names, so an expected
 * list fixes pour order, name and priority together. The last tests take a finished plan and ask
 * it which net owns a spot. Lengths are in millimetres, and a fixture pad given no size is 1 x 1
 * mm around its centre.
 */
#include "layout/plane_plan.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "layout/copper_fixture.h"
#include "layout/plane_plan_detail.h"
#include "support/findings.h"
#include "support/rng.h"

using namespace CopperFixture;
using Box = AIGeom::Bounds;
using AIBoardDefinition::Severity;
using AIPcbPlanes::detail::Islands;
using AIPcbPlanes::detail::RailPad;

namespace {

// Takes two opposite corners, not a centre and a size as addPad does.
RailPad rp(const std::string& name, double x0, double y0, double x1, double y1) { return {name, {x0, y0, x1, y1}}; }

// Puts all the pads of the rail into one clustering call with a link of 8 mm, so pads closer than
// that may share an island. The default bounds lie far outside the pads used here, so clipping
// shows up just where a test passes tighter ones.
Islands carve(const std::vector<RailPad>& pads, const std::vector<RailPad>& others, Box bounds = {-100, -100, 100, 100},
              double grow = 1.5, double keep = 0.6) {
    // The islands call takes indices into pads, and this list selects the whole rail.
    std::vector<int> all;
    for (std::size_t i = 0; i < pads.size(); ++i) all.push_back(static_cast<int>(i));
    Islands out;
    AIPcbPlanes::detail::islands(pads, all, others, 8, bounds, grow, keep, out);
    return out;
}

// The tolerance absorbs rounding from sums such as 8.8 - 0.5, which have no exact binary value.
void expectBox(const Box& b, double x0, double y0, double x1, double y1) {
    EXPECT_NEAR(b.minX, x0, 1e-9);
    EXPECT_NEAR(b.minY, y0, 1e-9);
    EXPECT_NEAR(b.maxX, x1, 1e-9);
    EXPECT_NEAR(b.maxY, y1, 1e-9);
}

// Default options, under which planes, pours and rails are planned. A test that needs one of them
// off makes its own Options and clears the flag.
const AIPcbPlanes::Options kAll;

// Passes an empty definition, so the outline has to come from the board itself. A test about a
// definition's outline calls plan directly.
AIPcbPlanes::Plan planOf(const AIPcbMetrics::Board& b, const AIPcbRules::Rules& r,
                         const AIPcbPlanes::Options& o = kAll) {
    return AIPcbPlanes::plan(b, AIBoardDefinition::Definition{}, r, o);
}

// Keeps the plan's own order, because the tests also check that higher islands come before lower
// ones of the same rail.
std::vector<std::string> names(const AIPcbPlanes::Plan& p) {
    std::vector<std::string> out;
    for (const auto& q : p.pours) out.push_back(q.name + "@" + std::to_string(q.priority));
    return out;
}

} // namespace

// ---- Islands ------------------------------------------------------------------------

TEST(PlaneIslands, SmallClustersStandApartAndARowGetsItsGrownBox) {
    // The pads are 19 mm apart, well over the link of 8, so they form two clusters of one pad.
    // Neither is big enough for a box, and both names must come back in apart so that no pad is
    // lost.
    const Islands apart = carve({rp("U1.1", 0, 0, 1, 1), rp("U2.1", 20, 0, 21, 1)}, {});
    EXPECT_TRUE(apart.boxes.empty());
    EXPECT_EQ(apart.apart, (std::vector<std::string>{"U1.1", "U2.1"}));

    // Three pads 3 mm apart, the row clipped by the bounds on its left.
    const Islands row = carve({rp("a", 0, 0, 1, 1), rp("b", 3, 0, 4, 1), rp("c", 6, 0, 7, 1)}, {}, {-1, -10, 100, 100});
    ASSERT_EQ(row.boxes.size(), 1u);
    // The pads span 0..7 x 0..1. Grown by 1.5 that is -1.5..8.5 x -1.5..2.5, and the left bound
    // then moves -1.5 to -1.
    expectBox(row.boxes[0], -1, -1.5, 8.5, 2.5);
    EXPECT_TRUE(row.apart.empty());
}

TEST(PlaneIslands, ThePadBesideTheClusterPushesOnlyTheFacingSide) {
    const std::vector<RailPad> rail = {rp("a", 0, 0, 1, 1), rp("b", 3, 0, 4, 1), rp("c", 6, 0, 7, 1)};
    const Islands out = carve(rail, {rp("X.1", 8.8, 0, 9.8, 1)});
    ASSERT_EQ(out.boxes.size(), 1u);
    // The grown right side is 8.5 and the foreign pad starts at 8.8, less than 0.5 away. The side
    // moves back to 8.8 - 0.5 = 8.3, which still holds pad c ending at 7, so no blocker is named.
    expectBox(out.boxes[0], -1.5, -1.5, 8.3, 2.5);
    EXPECT_TRUE(out.blockers.empty());
    // Just out of reach: 9.0 is not below maxX + 0.5 = 9.0, so nothing is cut.
    expectBox(carve(rail, {rp("X.1", 9.0, 0, 10, 1)}).boxes.at(0), -1.5, -1.5, 8.5, 2.5);
}

TEST(PlaneIslands, ABlockedClusterSplitsAtHalfTheLink) {
    // Two groups 6 mm apart with another rail's pad midway: one cluster at link 8 that no cut
    // frees, two clusters at link 4.
    const std::vector<RailPad> rail = {rp("a", 0, 0, 1, 1),   rp("b", 2, 0, 3, 1),   rp("c", 4, 0, 5, 1),
                                       rp("d", 11, 0, 12, 1), rp("e", 13, 0, 14, 1), rp("f", 15, 0, 16, 1)};
    // The gap between c and d is 11 - 5 = 6, which joins the groups at link 8 and parts them at
    // link 4. The foreign pad sits inside that gap, so moving one side of the joint box past it
    // would drop three pads of the rail.
    const Islands out = carve(rail, {rp("X.1", 7.5, 0, 8.5, 1)});
    ASSERT_EQ(out.boxes.size(), 2u);
    // After the split neither box needs a cut: 5 + 1.5 = 6.5 stays 1 mm short of the foreign pad
    // at 7.5, and 11 - 1.5 = 9.5 starts 1 mm beyond its end at 8.5.
    expectBox(out.boxes[0], -1.5, -1.5, 6.5, 2.5);
    expectBox(out.boxes[1], 9.5, -1.5, 17.5, 2.5);
    EXPECT_TRUE(out.blockers.empty());
}

TEST(PlaneIslands, APadInsideATightClusterIsNamedAsBlocker) {
    const std::vector<RailPad> rail = {rp("a", -1.5, 0, -0.5, 1), rp("b", 1.5, 0, 2.5, 1), rp("c", 0, -1.5, 1, -0.5),
                                       rp("d", 0, 1.5, 1, 2.5)};
    // The four pads surround X.1 with gaps of half a millimetre, so halving the link does not part
    // them and moving any side past X.1 would lose a pad.
    const Islands out = carve(rail, {rp("X.1", 0, 0, 1, 1)});
    ASSERT_EQ(out.boxes.size(), 1u);
    // The box keeps its full growth, -1.5 - 1.5 = -3 to 2.5 + 1.5 = 4 on both axes. The island is
    // still returned, and the blocker list tells the caller that it covers a foreign pad.
    expectBox(out.boxes[0], -3, -3, 4, 4);
    EXPECT_EQ(out.blockers, (std::vector<std::string>{"X.1"}));
}

TEST(PlaneIslands, RandomRailsHoldTheirPadsAndClearTheOthersOrNameABlocker) {
    // The fixed seed makes a failing round repeat exactly, so the round number in the message is
    // enough to find it again.
    BvTest::Rng rng(17);
    // Pads can reach past these bounds: one at x = 58 with a width of 2 ends at 60, beyond 59.5.
    // The containment check below therefore clamps pads to the bounds.
    const Box bounds{0.5, 0.5, 59.5, 39.5};
    for (int round = 0; round < 60; ++round) {
        std::vector<RailPad> rail, others;
        const int n = 3 + rng.below(12), m = rng.below(10);
        for (int i = 0; i < n + m; ++i) {
            // Separate declarators are evaluated from left to right, so the random draws have a
            // fixed order. Moved into the arguments of one call, their order would be up to the
            // compiler and the same seed could give other pads.
            const double x = rng.uniform(1, 58), y = rng.uniform(1, 38), w = rng.uniform(0.3, 2);
            (i < n ? rail : others).push_back(rp((i < n ? "R" : "O") + std::to_string(i) + ".1", x, y, x + w, y + w));
        }
        const Islands out = carve(rail, others, bounds, 1.5, 0.6);
        for (const Box& b : out.boxes) {
            EXPECT_GE(b.minX, bounds.minX);
            EXPECT_LE(b.maxX, bounds.maxX);
            bool overlaps = false, named = false;
            for (const auto& o : others) {
                const Box& p = o.box;
                // Overlap here means coming closer than 0.5 on both axes. The comparisons are
                // strict, as in the carving, so a side moved back to exactly 0.5 from a pad counts
                // as clear.
                if (b.minX < p.maxX + 0.5 && p.minX < b.maxX + 0.5 && b.minY < p.maxY + 0.5 && p.minY < b.maxY + 0.5) {
                    overlaps = true;
                    // One named pad among those a box overlaps is enough. The check does not ask
                    // for a complete list of blockers.
                    for (const auto& k : out.blockers) named = named || k == o.name;
                }
            }
            EXPECT_TRUE(!overlaps || named) << "round " << round;
        }
        // No pad may vanish: it is either listed as standing apart or lies inside one of the
        // boxes, after the part of it outside the bounds is ignored.
        for (const auto& pad : rail) {
            bool apart = false, held = false;
            for (const auto& a : out.apart) apart = apart || a == pad.name;
            for (const Box& b : out.boxes)
                held = held || (b.minX <= std::max(pad.box.minX, bounds.minX) + 1e-9 &&
                                b.minY <= std::max(pad.box.minY, bounds.minY) + 1e-9 &&
                                b.maxX >= std::min(pad.box.maxX, bounds.maxX) - 1e-9 &&
                                b.maxY >= std::min(pad.box.maxY, bounds.maxY) - 1e-9);
            EXPECT_TRUE(apart || held) << pad.name << " round " << round;
        }
    }
}

// ---- Plan: outline, planes, pours ---------------------------------------------------

TEST(PlanePlan, NoOutlineIsOneBlocker) {
    AIPcbMetrics::Board b = board();
    b.hasOutline = false;
    AIBoardDefinition::Definition def;
    def.hasOutline = true;
    // Two points enclose no area, so this counts as no outline even though the flag is set. With
    // the board's own outline off as well, nothing is left to fall back on.
    def.outline = {{0, 0}, {10, 0}};
    const auto p = AIPcbPlanes::plan(b, def, rules({layer(0, 0, {}, "GND")}), kAll);
    EXPECT_TRUE(p.pours.empty());
    // There is a single finding although the rules ask for a ground pour, since without an outline
    // the layers are not judged one by one.
    ASSERT_EQ(p.findings.size(), 1u);
    EXPECT_EQ(p.findings[0].level, Severity::Blocker);
    EXPECT_EQ(p.findings[0].subject, "board");
    EXPECT_EQ(p.findings[0].code, "planes: no outline");
    EXPECT_EQ(p.findings[0].text, "the board has no outline, so there is nothing to pour inside");
    EXPECT_EQ(p.summary, "Nothing planned: no outline.");
    // The advice after the dash is not part of the finding's text checked above; describe adds it.
    EXPECT_EQ(AIPcbPlanes::describe(p), "Nothing planned: no outline.\n  BLOCKER: the board has no outline, so there is "
                                        "nothing to pour inside — give the board its shape first (Board Fit, or /board)\n");
}

TEST(PlanePlan, PlaneAndPourTakeTheBoxAndAnAbsentNetWarns) {
    AIPcbMetrics::Board b = board();
    addPad(b, "J1", "GND", 10, 10);
    // VCC has no pad on this board. Its plane is still planned, and the warning comes on top of
    // the pour instead of replacing it.
    const auto r = rules({layer(0, 0, {}, "GND"), layer(1, 1, {"VCC"}, "", "power"), layer(31, 0)});
    const auto p = planOf(b, r);
    ASSERT_EQ(p.pours.size(), 2u);
    EXPECT_EQ(p.pours[0].outline.size(), 4u);
    // Gap fills set this flag, while node pours leave it clear.
    EXPECT_TRUE(p.pours[0].zoneFlag);
    // The area is the bare outline, 50 x 40 = 2000, with nothing taken off for pads. B.Cu is
    // absent because its layer entry names no net.
    EXPECT_EQ(AIPcbPlanes::describe(p),
              "2 pour(s) planned.\n"
              "  F.Cu GND: 2000 mm2 (50.0 x 40.0), clearance 0.25 mm, priority 0 — GND fills what F.Cu's traces leave\n"
              "  In1.Cu VCC: 2000 mm2 (50.0 x 40.0), clearance 0.25 mm, priority 0 — In1.Cu is VCC's plane: power\n"
              "  WARNING: In1.Cu is a plane of VCC, but no pad on the board is on that net — name the net the plane "
              "should carry\n");
    EXPECT_EQ(p.pours[0].name, "pour-GND-F.Cu");
    EXPECT_EQ(p.pours[1].name, "plane-VCC-In1.Cu");
    EXPECT_EQ(p.findings[0].subject, "plane:In1.Cu");
    EXPECT_EQ(p.findings[0].code, "planes: plane of an absent net");

    // A definition outline wins over the box; the class clearance shows when larger.
    AIBoardDefinition::Definition def;
    def.hasOutline = true;
    def.outline = {{0, 0}, {20, 0}, {0, 20}};
    AIPcbRules::Rules wide = r;
    // The class clearance of 0.4 exceeds the 0.25 seen above, so the pour takes 0.4.
    wide.classes = {AIPcbRules::NetClass{"Default", 0.25, 0.4, 0.6, 0.3}};
    const auto q = AIPcbPlanes::plan(b, def, wide, kAll);
    // Three corners prove that the triangle was used, since the board's box would give four.
    EXPECT_EQ(q.pours[0].outline.size(), 3u);
    EXPECT_DOUBLE_EQ(q.pours[0].clearance, 0.4);

    AIPcbPlanes::Options noPlanes, noPours;
    noPlanes.planes = false;
    noPours.pours = false;
    EXPECT_EQ(names(planOf(b, r, noPlanes)), (std::vector<std::string>{"pour-GND-F.Cu@0"}));
    EXPECT_EQ(names(planOf(b, r, noPours)), (std::vector<std::string>{"plane-VCC-In1.Cu@0"}));
}

// ---- Split planes -------------------------------------------------------------------

TEST(PlanePlan, SplitPlaneGivesTheMainRailAndIslandsOfTheOther) {
    AIPcbMetrics::Board b = board();
    // Six pads against five of P5V make P3V3 the main rail, the one that fills the whole layer.
    for (int i = 0; i < 6; ++i) addPad(b, "U" + std::to_string(i + 1), "P3V3", 5 + 4 * i, 5);
    addPad(b, "C1", "P5V", 30, 20);
    addPad(b, "C2", "P5V", 32, 20);
    addPad(b, "C3", "P5V", 34, 20);
    addPad(b, "J1", "P5V", 45, 35);
    // J1 and J2 are out of reach of the C row and of each other. From C3's edge at 34.5 to J2's at
    // 44.5 is already 10 mm, over the link of 8.
    addPad(b, "J2", "P5V", 45, 12);
    const auto p = planOf(b, rules({layer(0, 0), layer(2, 1, {"P3V3", "P5V"}), layer(31, 0)}));
    // The island overlaps the main rail's area, so it needs the higher priority to win the copper
    // there.
    EXPECT_EQ(names(p), (std::vector<std::string>{"split-P3V3-In2.Cu@1", "split-P5V-In2.Cu-1@2"}));
    EXPECT_EQ(p.pours[0].why,
              "In2.Cu split: P3V3 everywhere the other rail's islands are not — it has the most pads (6 of 11)");
    EXPECT_EQ(p.pours[1].why, "In2.Cu split: an island of P5V where its pads gather, above P3V3");
    // The island: the cluster's box 29.5..34.5 x 19.5..20.5 grown by 1.5, as an octagon.
    const AIBoardDefinition::Ring octagon = {{29, 18}, {35, 18}, {36, 19}, {36, 21}, {35, 22}, {29, 22}, {28, 21}, {28, 19}};
    // The grown box is 28..36 x 18..22, and 1 mm is cut off each corner, which turns four points
    // into eight. The points are compared by index, so the start point and direction count too,
    // and the size has to be asserted before indexing.
    ASSERT_EQ(p.pours[1].outline.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(p.pours[1].outline[i].x, octagon[i].x, 1e-9);
        EXPECT_NEAR(p.pours[1].outline[i].y, octagon[i].y, 1e-9);
    }
    // Both lone pads share one finding, so a rail with many stray pads does not flood the report.
    ASSERT_EQ(p.findings.size(), 1u);
    EXPECT_EQ(p.findings[0].code, "planes: rail joined by tracks");
    EXPECT_EQ(p.findings[0].subject, "plane:In2.Cu:P5V");
    EXPECT_EQ(p.findings[0].text, "2 pad(s) of P5V stand apart from the rest of it, with no island under them on In2.Cu "
                                  "(P3V3 there): joined by tracks — J1.1, J2.1");
    EXPECT_EQ(p.summary, "2 pour(s) planned, 2 of them regions of a split plane.");
    EXPECT_TRUE(AIPcbPlanes::followsParts(p.pours[1].name));
}

TEST(PlanePlan, IslandsAreRankedSmallestHighestAndPiecesAreNoted) {
    AIPcbMetrics::Board b = board();
    for (int i = 0; i < 8; ++i) addPad(b, "U" + std::to_string(i + 1), "GND", 3 + 5 * i, 37);
    // Grown by 1.5, this row gives an island of 13 x 4 = 52 mm2, and the column added next gives 4
    // x 7 = 28 mm2.
    for (int i = 0; i < 4; ++i) addPad(b, "L" + std::to_string(i + 1), "P5V", 5 + 3 * i, 10); // wide group first
    for (int i = 0; i < 3; ++i) addPad(b, "S" + std::to_string(i + 1), "P5V", 40, 20 + 1.5 * i);
    const auto p = planOf(b, rules({layer(0, 0), layer(1, 1, {"GND", "P5V"}), layer(31, 0)}));
    // The number in a name follows the order in which the groups were found, while the priority
    // follows size. The smaller second group is therefore -2 at priority 3 and is listed ahead of
    // -1 at priority 2.
    EXPECT_EQ(names(p), (std::vector<std::string>{"split-GND-In1.Cu@1", "split-P5V-In1.Cu-2@3", "split-P5V-In1.Cu-1@2"}));
    ASSERT_EQ(p.findings.size(), 1u);
    EXPECT_EQ(p.findings[0].code, "planes: split rail in pieces");
    EXPECT_EQ(p.findings[0].level, Severity::Note);
    EXPECT_EQ(p.findings[0].text, "P5V's consumers stand in 2 places, so it has 2 islands on In1.Cu, joined by tracks");
    EXPECT_EQ(p.summary, "3 pour(s) planned, 3 of them regions of a split plane.");
}

TEST(PlanePlan, ThreeRailsTwoWithoutPadsAndARailMeetingAtOnePin) {
    AIPcbMetrics::Board b = board();
    for (int i = 0; i < 4; ++i) addPad(b, "U" + std::to_string(i + 1), "A", 5 + 3 * i, 5);
    // A keeps its region although neither other rail has a pad. B and C get a finding each, not a
    // shared one, so each can name its own rail.
    const auto p = planOf(b, rules({layer(0, 0), layer(1, 1, {"A", "B", "C"}), layer(31, 0)}));
    EXPECT_EQ(names(p), (std::vector<std::string>{"split-A-In1.Cu@1"}));
    EXPECT_NE(p.pours[0].why.find("everywhere the other rails' islands are not — it has the most pads (4 of 4)"),
              std::string::npos);
    EXPECT_EQ(BvTest::codes(p.findings),
              (std::vector<std::string>{"planes: rail without a region", "planes: rail without a region"}));
    EXPECT_EQ(p.findings[1].text, "C has no copper on In1.Cu: no pad of it is on the board");
    EXPECT_EQ(p.findings[1].fix, "take C off the split, or place its consumers");

    // None of the rails has a pad: a warning each and no pour.
    const auto none = planOf(board(), rules({layer(1, 1, {"A", "B"})}));
    EXPECT_TRUE(none.pours.empty());
    EXPECT_EQ(none.findings.size(), 2u);

    // A pad of the main rail ringed by the other rail's pads half a millimetre away.
    AIPcbMetrics::Board ring = board();
    for (int i = 0; i < 6; ++i) addPad(ring, "G" + std::to_string(i + 1), "GND", 5 + 3 * i, 35);
    // U9.1 covers 20..21 on both axes, and the four P5V pads around it span 18.5..22.5. No side of
    // their island can be pulled back past U9.1 without losing one of them.
    addPad(ring, "U9", "GND", 20.5, 20.5);
    addPad(ring, "C1", "P5V", 19, 20.5);
    addPad(ring, "C2", "P5V", 22, 20.5);
    addPad(ring, "C3", "P5V", 20.5, 19);
    addPad(ring, "C4", "P5V", 20.5, 22);
    const auto met = planOf(ring, rules({layer(1, 1, {"GND", "P5V"})}));
    const auto meet = BvTest::withCode(met.findings, "planes: rails meet at one pin");
    ASSERT_EQ(meet.size(), 1u);
    EXPECT_EQ(meet[0].level, Severity::Warning);
    EXPECT_EQ(meet[0].subject, "plane:In1.Cu");
    EXPECT_EQ(meet[0].text, "U9.1 stands among P5V's pads, inside its island on In1.Cu: it reaches its own rail by a trace");
    // The island is poured in spite of the pad caught inside it. The conflict is reported as a
    // warning and does not stop the plan.
    EXPECT_EQ(names(met), (std::vector<std::string>{"split-GND-In1.Cu@1", "split-P5V-In1.Cu-1@2"}));
}

// ---- Rail and node pours ------------------------------------------------------------

TEST(PlanePlan, RailPoursUnderSupplyClusters) {
    AIPcbMetrics::Board b = board();
    b.nets = {{"P3V3", "supply", "", 0, 0}, {"P1V8", "supply", "", 0, 0}, {"P5V", "supply", "", 0, 0}};
    for (int i = 0; i < 3; ++i) addPad(b, "A" + std::to_string(i), "P3V3", 10 + 2 * i, 10);
    for (int i = 0; i < 4; ++i) addPad(b, "B" + std::to_string(i), "P3V3", 30 + 2 * i, 30); // larger: lower priority
    addPad(b, "D1", "P3V3", 10, 30);
    // Two pads are below the three a rail pour needs. They leave neither a pour nor a finding,
    // which the exact lists below confirm.
    addPad(b, "D2", "P3V3", 10, 32); // two pads: nothing
    // Clipped at the left bounds (0.5) to 1.9 wide: dropped.
    for (int i = 0; i < 3; ++i) addPad(b, "E" + std::to_string(i), "P1V8", 0.9, 10 + 2 * i);
    // Spread over most of the board.
    addPad(b, "F1", "P5V", 12, 20, 20, 20);
    // F1 and F2 together span 2..48 x 10..30. With 1 mm of growth that is 48 x 22 = 1056 of the
    // board's 2000 mm2.
    addPad(b, "F2", "P5V", 38, 20, 20, 20);
    addPad(b, "F3", "P5V", 25, 20);
    const auto r = rules({layer(0, 0, {}, "GND"), layer(31, 0)});
    const auto p = planOf(b, r);
    // The A group has fewer pads and the smaller box, so it gets priority 2 over the B group's 1.
    // The narrow P1V8 strip is left out silently, while the spread of P5V earns the finding
    // checked below.
    EXPECT_EQ(names(p), (std::vector<std::string>{"pour-GND-F.Cu@0", "rail-P3V3-F.Cu-1@2", "rail-P3V3-F.Cu-2@1"}));
    EXPECT_EQ(p.pours[1].why, "P3V3 copper under its 3 pads here on F.Cu, above the ground pour");
    EXPECT_EQ(p.pours[2].why, "P3V3 copper under its 4 pads here on F.Cu, above the ground pour");
    ASSERT_EQ(p.findings.size(), 1u);
    EXPECT_EQ(p.findings[0].code, "planes: rail too spread to pour");
    EXPECT_EQ(p.findings[0].subject, "rail:P5V");
    EXPECT_EQ(p.findings[0].text, "P5V's pads on F.Cu spread over most of the board; no rail pour there (it would take the "
                                  "ground pour's place), the rail is routed");
    EXPECT_EQ(p.findings[0].fix, "a plane layer (4 layers) gives P5V copper everywhere");

    // 2.0 wide after clipping is kept.
    AIPcbMetrics::Board edge = board();
    edge.nets = {{"P1V8", "supply", "", 0, 0}};
    // The pads end at 1.5. Growing by 1 and clipping at 0.5 leaves 2.5 - 0.5 = 2.0, so the width
    // limit is inclusive. In the case above, 0.9 gave 2.4 - 0.5 = 1.9 and failed.
    for (int i = 0; i < 3; ++i) addPad(edge, "E" + std::to_string(i), "P1V8", 1.0, 10 + 2 * i);
    EXPECT_EQ(names(planOf(edge, r)), (std::vector<std::string>{"pour-GND-F.Cu@0", "rail-P1V8-F.Cu-1@1"}));

    // Never with a plane layer, nor without pours or rails.
    auto withPlane = r;
    withPlane.layers.insert(withPlane.layers.begin() + 1, layer(1, 1, {"GND"}));
    // The two pours are the GND fill on F.Cu and the new plane. Both P3V3 rail pours are gone,
    // since a plane layer switches them off for the whole board.
    EXPECT_EQ(planOf(b, withPlane).pours.size(), 2u);
    AIPcbPlanes::Options noRails;
    noRails.rails = false;
    EXPECT_EQ(planOf(b, r, noRails).pours.size(), 1u);
}

TEST(PlanePlan, NodePoursRiseAbovePlanesWhateverTheOptions) {
    AIPcbMetrics::Board b = board();
    addPart(b, "Q1", 10, 10, {BvTest::pad("1", "SW", -1, 0, 1, 1), BvTest::pad("2", "SW", 1, 0, 1, 1),
                              BvTest::pad("3", "GND", 0, 2, 1, 1)});
    // Q2 sits on layer 31, so SW has switch pads on both outer layers and gets a node pour on
    // each.
    addPart(b, "Q2", 10, 25, {BvTest::pad("1", "SW", -1, 0, 1, 1), BvTest::pad("2", "SW", 1, 0, 1, 1)}, 31);
    addPad(b, "J1", "SW", 20, 10, 3, 3);
    addPart(b, "Q3", 30, 10, {BvTest::pad("1", "SW2", -1, 0, 1, 1), BvTest::pad("2", "SW2", 1, 0, 1, 1)});
    addPad(b, "J2", "SW2", 40, 10, 3, 3);
    auto r = rules({layer(0, 0, {}, "GND"), layer(31, 0)});
    // SW2 is put first on purpose: the plan must not follow this order. ABSENT has no pads, and a
    // current alone makes no pour.
    r.carried = {{"SW2", 8}, {"SW", 20.4}, {"ABSENT", 3}};
    AIPcbPlanes::Options off;
    // Node pours answer to none of these flags, because a net that carries such a current has no
    // track to fall back on.
    off.planes = off.pours = off.rails = false;
    // The two SW pours may share priority 1, as they lie on different layers and cannot meet. SW2
    // takes the next one up.
    const auto p = planOf(b, r, off);
    // SW2's bottom side has only its lead, which counts for no layer.
    EXPECT_EQ(names(p), (std::vector<std::string>{"node-SW-F.Cu@1", "node-SW-B.Cu@1", "node-SW2-F.Cu@2"}));
    EXPECT_FALSE(p.pours[0].zoneFlag);
    // The current of 20.4 is shown rounded to whole amperes.
    EXPECT_EQ(p.pours[0].why, "SW carries 20 A from its switches to its lead: copper area on each outer layer, joined by "
                              "vias for that current, where no track could carry it");
    // Q1's SW pads start at x = 8.5 and J1 covers 18.5..21.5 x 8.5..11.5. The joint box 8.5..21.5
    // x 8.5..11.5 grows by 0.5 to these corners, and unlike a split island it keeps them square.
    const AIBoardDefinition::Ring rect = {{8, 8}, {22, 8}, {22, 12}, {8, 12}};
    ASSERT_EQ(p.pours[0].outline.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(p.pours[0].outline[i].x, rect[i].x);
        EXPECT_DOUBLE_EQ(p.pours[0].outline[i].y, rect[i].y);
    }
    // With the gap fill planned first, the nodes stand one above it.
    EXPECT_EQ(names(planOf(b, r)).front(), "pour-GND-F.Cu@0");
    EXPECT_EQ(names(planOf(b, r))[1], "node-SW-F.Cu@1");
    // One copper layer: no node pours.
    auto one = r;
    // Drops B.Cu, the last entry. A node pour relies on vias joining two outer layers, so a single
    // layer gets none.
    one.layers.pop_back();
    EXPECT_TRUE(planOf(b, one, off).pours.empty());
}

// ---- Queries ------------------------------------------------------------------------

TEST(PlanePlan, QueriesAndNames) {
    AIPcbPlanes::Plan empty;
    // A plan without pours restricts nothing: serves agrees to any net, while netAt has no owner
    // to name.
    EXPECT_TRUE(AIPcbPlanes::serves(empty, 1, "GND", 3, 3, 1));
    EXPECT_EQ(AIPcbPlanes::netAt(empty, 1, 3, 3), "");
    // Names that follow the parts belong to pours shaped by pad positions, which go stale when
    // parts move. The match is on the start of the name, so xrail- does not count, and the
    // trailing number is optional.
    for (const auto& [name, follows] : std::vector<std::pair<std::string, bool>>{{"plane-GND-In1.Cu", false},
                                                                                 {"pour-GND-F.Cu", false},
                                                                                 {"split-P5V-In2.Cu-3", true},
                                                                                 {"split-P5V-In2.Cu", true},
                                                                                 {"rail-P3V3-F.Cu-1", true},
                                                                                 {"node-SW-B.Cu", true},
                                                                                 {"xrail-P3V3", false},
                                                                                 {"", false}})
        EXPECT_EQ(AIPcbPlanes::followsParts(name), follows) << name;
}

TEST(PlanePlan, NetAtAndServesAgreeOnAGrid) {
    AIPcbMetrics::Board b = board();
    for (int i = 0; i < 6; ++i) addPad(b, "U" + std::to_string(i + 1), "P3V3", 5 + 4 * i, 5);
    for (int i = 0; i < 3; ++i) addPad(b, "C" + std::to_string(i + 1), "P5V", 30 + 2 * i, 20);
    for (int i = 0; i < 3; ++i) addPad(b, "D" + std::to_string(i + 1), "P1V8", 10, 25 + 1.5 * i);
    const auto p = planOf(b, rules({layer(0, 0, {}, "GND"), layer(2, 1, {"P3V3", "P5V", "P1V8"}), layer(31, 0)}));
    ASSERT_EQ(p.pours.size(), 4u);
    int p5 = 0;
    // The grid runs 1 mm past the board on all sides, so spots with no owner are covered too.
    // Steps of 0.5 are exact in binary, so the loops gather no rounding error and reach both ends.
    for (double y = -1; y <= 41; y += 0.5)
        for (double x = -1; x <= 51; x += 0.5) {
            const std::string owner = AIPcbPlanes::netAt(p, 2, x, y);
            if (owner == "P5V") ++p5;
            // The empty name is tried as well: with no reach, serves must accept it exactly where
            // netAt finds no owner.
            for (const std::string net : {"P3V3", "P5V", "P1V8", ""})
                EXPECT_EQ(AIPcbPlanes::serves(p, 2, net, x, y, 0), owner == net) << x << "," << y << " " << net;
            // A spot reaching past an island's edge is served by it.
            if (owner == "P5V") {
                // The P5V island measures 8 x 4 mm, so a reach of 10 mm from any spot in it gets
                // to the main rail around it.
                EXPECT_TRUE(AIPcbPlanes::serves(p, 2, "P3V3", x, y, 10));
            }
        }
    // Guards the branch above, which would pass without checking anything if no grid spot fell on
    // P5V.
    EXPECT_GT(p5, 20);
    EXPECT_EQ(AIPcbPlanes::netAt(p, 2, 32, 20), "P5V");
    EXPECT_EQ(AIPcbPlanes::netAt(p, 2, 20, 20), "P3V3");
    EXPECT_EQ(AIPcbPlanes::netAt(p, 2, 60, 20), "");
    // The same spot belongs to P5V on layer 2, so this shows that ownership is looked up per
    // layer.
    EXPECT_EQ(AIPcbPlanes::netAt(p, 0, 32, 20), "GND");
}

TEST(PlanePlan, TextsIgnoreTheLocaleAndBadPadsAreSkipped) {
    AIPcbMetrics::Board b = board();
    for (int i = 0; i < 4; ++i) addPad(b, "U" + std::to_string(i + 1), "A", 5 + 3 * i, 5);
    for (int i = 0; i < 3; ++i) addPad(b, "C" + std::to_string(i + 1), "B", 30 + 2 * i, 20);
    // NaN compares false with every number, so such a pad has no usable place in a cluster or a
    // box. It must not spoil the island of the three good B pads or show up in the text.
    addPad(b, "X1", "B", std::numeric_limits<double>::quiet_NaN(), 3);
    const auto r = rules({layer(0, 0, {}, "GND"), layer(1, 1, {"A", "B"}), layer(31, 0)});
    const std::string before = AIPcbPlanes::describe(planOf(b, r));
    // German writes 0.25 as 0,25, which would change the clearances in the text if they were
    // formatted through the locale.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const std::string after = AIPcbPlanes::describe(planOf(b, r));
    // The locale belongs to the whole process, so it is put back before anything is compared and
    // later tests do not inherit it.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(after, before);
    EXPECT_NE(before.find("clearance 0.25 mm"), std::string::npos);
    EXPECT_EQ(before.find("nan"), std::string::npos);
}

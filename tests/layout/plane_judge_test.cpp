#include <gtest/gtest.h>

#include "layout/copper_fixture.h"
#include "layout/plane_plan.h"
#include "support/builders.h"
#include "support/findings.h"

using namespace CopperFixture;
using AIBoardDefinition::Severity;

namespace {

AIPcbMetrics::Ring square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

AIPcbMetrics::Zone zone(const std::string& net, int layer, AIPcbMetrics::Ring outline,
                        std::vector<AIPcbMetrics::Ring> islands) {
    AIPcbMetrics::Zone z;
    z.net = net;
    z.layer = layer;
    z.outline = std::move(outline);
    for (auto& r : islands) z.islands.push_back({std::move(r), {}});
    return z;
}

AIPcbMetrics::Board filled() {
    AIPcbMetrics::Board b = board(20, 20);
    b.fillsComputed = true;
    return b;
}

AIPcbMetrics::Board::Trace trace(const std::string& net, int layer, std::vector<AIPcbMetrics::Point> points) {
    AIPcbMetrics::Board::Trace t;
    t.net = net;
    t.layer = layer;
    t.points = std::move(points);
    t.width = 0.2;
    return t;
}

// F.Cu signal over an In1 ground plane; In2 signal; B.Cu signal two places from the plane.
const AIPcbRules::Rules kStack = rules({layer(0, 0), layer(1, 1, {"GND"}), layer(2, 0), layer(31, 0)});

} // namespace

TEST(PlaneJudge, UnfilledBoardsGetOneNote) {
    AIPcbMetrics::Board b = board();
    b.zones.push_back(zone("GND", 1, square(0, 0, 10, 10), {square(0, 0, 1, 1), square(5, 5, 6, 6)}));
    const auto f = AIPcbPlanes::judge(b, kStack);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].code, "planes: fills not computed");
    EXPECT_EQ(f[0].subject, "fills");
    EXPECT_EQ(f[0].level, Severity::Note);
}

TEST(PlaneJudge, PlaneCutAndThinPlane) {
    AIPcbMetrics::Board b = filled();
    addPad(b, "J1", "GND", 2, 2); // through nothing: a top pad, so islands need a via to live
    b.parts.back().pads[0].throughHole = true;
    addPad(b, "J2", "GND", 15, 15);
    b.parts.back().pads[0].throughHole = true;
    // 60 + 20 + 0.4 mm2 of copper in a 100 mm2 outline: two pieces, 75 % in the largest.
    b.zones.push_back(zone("GND", 1, square(0, 0, 10, 10),
                           {square(0, 0, 10, 6), square(14, 14, 18, 19), square(0, 9, 0.4, 10)}));
    const auto f = AIPcbPlanes::judge(b, kStack);
    ASSERT_EQ(BvTest::codes(f), (std::vector<std::string>{"planes: plane cut"}));
    EXPECT_EQ(f[0].subject, "plane:In1.Cu:GND");
    EXPECT_EQ(f[0].text, "the GND plane on In1.Cu is cut into 2 pieces; the largest holds 75% of its copper, the next is "
                         "round (16.0, 16.5). A signal crossing the cut has no return path");

    // Below half of the outline: thin; exactly half is not.
    AIPcbMetrics::Board thin = filled();
    thin.zones.push_back(zone("GND", 1, square(0, 0, 10, 10), {square(0, 0, 10, 4.9)}));
    thin.vias.push_back(BvTest::via(5, 2, "GND"));
    const auto t = AIPcbPlanes::judge(thin, kStack);
    ASSERT_EQ(BvTest::codes(t), (std::vector<std::string>{"planes: thin plane"}));
    EXPECT_EQ(t[0].text, "the GND pour on In1.Cu fills only 49% of its outline");
    thin.zones[0].islands[0].ring = square(0, 0, 10, 5);
    EXPECT_TRUE(AIPcbPlanes::judge(thin, kStack).empty());

    // Two nets on a layer are never cut, but each may be thin; no zone, no finding.
    const auto split = rules({layer(0, 0), layer(1, 1, {"GND", "P5V", "P3V3"})});
    AIPcbMetrics::Board two = filled();
    two.zones.push_back(zone("GND", 1, square(0, 0, 10, 10), {square(0, 0, 3, 3), square(5, 5, 8, 8)}));
    two.vias = {BvTest::via(1, 1, "GND"), BvTest::via(6, 6, "GND")};
    two.zones.push_back(zone("P5V", 1, square(10, 10, 20, 20), {square(10, 10, 20, 20)}));
    two.vias.push_back(BvTest::via(15, 15, "P5V"));
    const auto s = AIPcbPlanes::judge(two, split);
    ASSERT_EQ(BvTest::codes(s), (std::vector<std::string>{"planes: thin plane"}));
    EXPECT_EQ(s[0].subject, "plane:In1.Cu:GND");
}

TEST(PlaneJudge, DeadCopperAndCrumbs) {
    AIPcbMetrics::Board b = filled();
    b.zones.push_back(zone("GND", 31, square(0, 0, 20, 20),
                           {square(0, 0, 10, 10), square(12, 12, 12.4, 13), {{15, 15}, {15.5, 15}, {15.5, 16}, {15, 16}, {15, 15.5}},
                            square(16, 0, 18, 2)}));
    AIPcbMetrics::Board::Via blind = BvTest::via(5, 5, "GND");
    blind.toLayer = 1;
    b.vias.push_back(blind);                           // a blind via still makes its island alive
    addPad(b, "U1", "GND", 17, 1);                     // a top pad does not reach B.Cu copper
    auto f = AIPcbPlanes::judge(b, kStack);
    ASSERT_EQ(BvTest::codes(f), (std::vector<std::string>{"planes: dead copper"}));
    EXPECT_EQ(f[0].subject, "dead-copper");
    EXPECT_EQ(f[0].text, "2 poured island(s) reach no pad and no via of their net — copper the board pays for that "
                         "connects nothing; the first is GND on B.Cu round (15.2, 15.5)");
    b.parts.back().layer = 31;
    b.zones[0].islands.erase(b.zones[0].islands.begin() + 2);
    EXPECT_TRUE(AIPcbPlanes::judge(b, kStack).empty()); // the 0.4 mm2 crumb is no dead copper
}

TEST(PlaneJudge, ReturnPathsAgainstTheDirectNeighbourOnly) {
    AIPcbMetrics::Board b = filled();
    // In1: GND left, P5V right, a gap between x 10 and 11.
    b.zones.push_back(zone("GND", 1, square(0, 0, 10, 20), {square(0, 0, 10, 20)}));
    b.zones.push_back(zone("P5V", 1, square(11, 0, 20, 10), {square(11, 0, 20, 10)}));
    b.vias = {BvTest::via(5, 5, "GND"), BvTest::via(15, 5, "P5V")};
    b.traces.push_back(trace("CLK", 0, {{2, 15}, {18, 15}}));         // into the gap below P5V
    b.traces.push_back(trace("CLK", 0, {{2, 5}, {18, 5}}));           // same net: not judged again
    b.traces.push_back(trace("DATA", 2, {{12, 3}, {2, 3}}));          // P5V into GND across the gap
    b.traces.push_back(trace("FAR", 31, {{2, 5}, {18, 5}}));          // no reference plane
    b.traces.push_back(trace("LATE", 0, {{10.5, 17}, {5, 17}, {2, 17}})); // starts over the gap, then GND
    const auto f = AIPcbPlanes::judge(b, kStack);
    ASSERT_EQ(BvTest::codes(f), (std::vector<std::string>{"planes: return path", "planes: return path"}));
    EXPECT_EQ(f[0].subject, "return:CLK");
    EXPECT_EQ(f[0].text, "CLK on F.Cu crosses a gap in the plane beneath it (In1.Cu) at (10.0, 15.0): its return current "
                         "has to detour round the gap");
    // 10 mm in 20 samples of 0.5: the first sample past x = 11 going left is 10.5, off P5V.
    EXPECT_EQ(f[1].text, "DATA on In2.Cu crosses a gap in the plane beneath it (In1.Cu) at (10.5, 3.0): its return "
                         "current has to detour round the gap");
    EXPECT_EQ(f[1].fix, "route it where the plane beneath is whole, or stitch a capacitor across the split beside the "
                        "crossing");

    // Straight from one net's copper into another's.
    AIPcbMetrics::Board touch = filled();
    touch.zones.push_back(zone("GND", 1, square(0, 0, 10, 20), {square(0, 0, 10, 20)}));
    touch.zones.push_back(zone("P5V", 1, square(10, 0, 20, 20), {square(10, 0, 20, 20)}));
    touch.vias = {BvTest::via(5, 5, "GND"), BvTest::via(15, 5, "P5V")};
    touch.traces.push_back(trace("SIG", 0, {{2, 5}, {12, 5}}));
    const auto g = AIPcbPlanes::judge(touch, kStack);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].text, "SIG on F.Cu crosses from GND into P5V on the plane beneath it (In1.Cu) at (10.0, 5.0): its "
                         "return current has to detour round the gap");
}

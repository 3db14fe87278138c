#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "layout/copper_fixture.h"
#include "layout/plane_plan.h"
#include "layout/via_plan_detail.h"

using namespace CopperFixture;
using AIPcbVias::detail::Planner;

namespace {

AIBoardDefinition::Definition outlined(double w = 50, double h = 40) {
    AIBoardDefinition::Definition d;
    d.hasOutline = true;
    d.outline = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    return d;
}

AIBoardDefinition::Ring square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

AIPcbMetrics::Board::Trace track(const std::string& net, int layer, double x0, double y0, double x1, double y1,
                                 double width = 0.2) {
    AIPcbMetrics::Board::Trace t;
    t.net = net;
    t.layer = layer;
    t.points = {{x0, y0}, {x1, y1}};
    t.width = width;
    return t;
}

using BvTest::via;

const AIPcbRules::Rules kRules = rules({layer(0, 0), layer(1, 1, {"GND"}), layer(31, 0)});

} // namespace

TEST(ViaSites, BoardShapeReasons) {
    AIPcbMetrics::Board b = board();
    AIBoardDefinition::Definition d = outlined();
    d.cutouts.push_back({"slot", square(20, 20, 22, 22), ""});
    AIBoardDefinition::Keepout ko;
    ko.id = "ko";
    ko.ring = square(30, 5, 32, 7);
    ko.noCopper = true;
    d.keepouts.push_back(ko);
    ko.id = "parts-only";
    ko.ring = square(30, 15, 32, 17);
    ko.noCopper = false;
    d.keepouts.push_back(ko);
    d.mountHoles.push_back({"M1", {40, 30}, 3, false, 0.5});
    Planner p(b, d, kRules, nullptr);
    const std::vector<std::pair<AIGeom::Vec, std::string>> cases = {
        {{-1, 5}, "off the board"},
        {{0.5, 5}, "too near the board's edge"},
        {{0.61, 5}, ""},
        {{22.5, 21}, "too near cutout \"slot\""},
        {{21, 21}, "off the board"},
        {{31, 6}, "in keepout \"ko\""},
        {{32.3, 6}, "in keepout \"ko\""},
        {{32.31, 6}, ""},
        {{31, 16}, ""},
        {{42.2, 30}, "too near mounting hole \"M1\""},
        {{42.31, 30}, ""},
        {{41, 30}, "off the board"},
        {{std::numeric_limits<double>::quiet_NaN(), 5}, "off the board"},
    };
    for (const auto& [at, reason] : cases) EXPECT_EQ(p.viaProblem(at.x, at.y, "A", 0.6, 0.3, -1), reason) << at.x << "," << at.y;

    // Without an outline only the board box counts: no cutouts, keepouts or holes.
    AIBoardDefinition::Definition bare = d;
    bare.hasOutline = false;
    bare.outline.clear();
    Planner q(b, bare, kRules, nullptr);
    EXPECT_EQ(q.viaProblem(0.5, 5, "A", 0.6, 0.3, -1), "too near the board's edge");
    EXPECT_EQ(q.viaProblem(21, 21, "A", 0.6, 0.3, -1), "");
    EXPECT_EQ(q.viaProblem(31, 6, "A", 0.6, 0.3, -1), "");
}

TEST(ViaSites, CopperReasonsAndTheirTolerances) {
    AIPcbMetrics::Board b = board();
    addPad(b, "U1", "A", 10, 10, 1.6, 1.6).pads[0].drill = 1.0;
    b.parts.back().pads[0].throughHole = true;
    b.parts.back().pads[0].shape = "circle";
    addPad(b, "U2", "B", 10, 30, 1, 1);
    addPad(b, "U3", "A", 20, 10, 1, 1);
    b.traces.push_back(track("B", 0, 5, 20, 15, 20));
    b.traces.push_back(track("", 0, 30, 20, 40, 20));
    b.vias.push_back(via(40, 10, "C"));
    AIPcbMetrics::Board::CopperShape shape;
    shape.layer = 0;
    shape.net = "D";
    shape.ring = {{30, 30}, {34, 30}, {30, 34}};
    shape.filled = true;
    b.copperShapes.push_back(shape);
    const AIBoardDefinition::Definition d = outlined();
    Planner p(b, d, kRules, nullptr);

    // A track of B: legal at the clearance (rounding aside), not a micron nearer.
    const double edge = 20 + 0.1 + 0.3;
    EXPECT_EQ(p.viaProblem(10, edge + 0.2, "A", 0.6, 0.3, -1), "");
    EXPECT_EQ(p.viaProblem(10, edge + 0.2 - 0.5e-6, "A", 0.6, 0.3, -1), "");
    EXPECT_EQ(p.viaProblem(10, edge + 0.2 - 0.001, "A", 0.6, 0.3, -1), "within 0.20 mm of a track of B");
    EXPECT_EQ(p.viaProblem(10, 20.1, "A", 0.6, 0.3, -1), "within 0.00 mm of a track of B");
    // Copper of no net is another net to a via of no net.
    EXPECT_EQ(p.viaProblem(35, 20.5, "", 0.6, 0.3, -1), "within 0.10 mm of a track of no net");
    EXPECT_EQ(p.viaProblem(10, 30.95, "A", 0.6, 0.3, -1), "within 0.15 mm of pad U2.1 of B");
    EXPECT_EQ(p.viaProblem(40, 10.5, "A", 0.6, 0.3, -1), "drill walls 0.20 mm from another via's");
    EXPECT_EQ(p.viaProblem(40, 10.7, "A", 0.6, 0.3, -1), "within 0.10 mm of a via of C");
    // Hole walls: legal at the hole gap (rounding aside), not a fraction of a micron nearer.
    const double wall = 0.5 + 0.15 + 0.25;
    EXPECT_EQ(p.viaProblem(10 + wall - 0.5e-6, 10, "A", 0.6, 0.3, -1), "on pad U1.1");
    EXPECT_EQ(p.viaProblem(10 + wall - 0.0002, 10, "A", 0.6, 0.3, -1), "drill walls 0.25 mm from pad U1.1's hole");
    // The same net's pad: on the pad unless vias in pads are allowed or the pad is the ignored one.
    const int u3 = p.padItem("U3.1");
    ASSERT_GE(u3, 0);
    EXPECT_EQ(p.viaProblem(20, 10, "A", 0.6, 0.3, -1), "on pad U3.1");
    EXPECT_EQ(p.viaProblem(20, 10, "A", 0.6, 0.3, u3), "");
    EXPECT_EQ(p.viaProblem(20.9, 10, "A", 0.6, 0.3, -1), "");
    // The ignored pad's hole is still tested.
    EXPECT_EQ(p.viaProblem(10, 10, "A", 0.6, 0.3, p.padItem("U1.1")), "drill walls 0.00 mm from pad U1.1's hole");
    AIPcbRules::Rules inPad = kRules;
    inPad.viaInPad = true;
    Planner q(b, d, inPad, nullptr);
    EXPECT_EQ(q.viaProblem(20, 10, "A", 0.6, 0.3, -1), "");
    // A filled shape is measured by its box: (33, 33) is outside the triangle, inside its box.
    EXPECT_EQ(p.viaProblem(33, 33, "A", 0.6, 0.3, -1), "within 0.00 mm of a track of D");
}

TEST(ViaSites, PlaneRegionsAndWideClearances) {
    AIPcbMetrics::Board b = board();
    for (int i = 0; i < 6; ++i) addPad(b, "U" + std::to_string(i + 1), "P3V3", 5 + 4 * i, 5);
    for (int i = 0; i < 3; ++i) addPad(b, "C" + std::to_string(i + 1), "P5V", 30 + 2 * i, 20);
    const auto r = rules({layer(0, 0), layer(1, 1, {"P3V3", "P5V"}), layer(31, 0)});
    const auto def = outlined();
    const auto planes = AIPcbPlanes::plan(b, def, r, {});
    Planner p(b, def, r, &planes);
    EXPECT_EQ(p.viaProblem(32, 22, "P3V3", 0.6, 0.3, -1), "in P5V's region of In1.Cu");
    EXPECT_EQ(p.viaProblem(32, 22, "P5V", 0.6, 0.3, -1), "");
    EXPECT_EQ(p.viaProblem(15, 25, "P3V3", 0.6, 0.3, -1), "");

    // A high-voltage class clearance larger than the usual query reach is still seen.
    AIPcbRules::Rules hv = r;
    hv.classes = {AIPcbRules::NetClass{}, AIPcbRules::NetClass{"HV", 0.5, 3.0, 0.8, 0.4}};
    hv.assignments["MAINS"] = "HV";
    AIPcbMetrics::Board m = board();
    m.traces.push_back(track("MAINS", 0, 10, 20, 40, 20, 1.0));
    Planner q(m, def, hv, nullptr);
    EXPECT_EQ(q.viaProblem(25, 23.0, "A", 0.6, 0.3, -1), "within 2.20 mm of a track of MAINS");
    EXPECT_EQ(q.viaProblem(25, 23.9, "A", 0.6, 0.3, -1), "");
}

TEST(ViaSites, StubsAndThermalPads) {
    AIPcbMetrics::Board b = board();
    addPad(b, "U1", "A", 10, 10, 1, 1);
    b.traces.push_back(track("B", 0, 12, 5, 12, 15));
    const auto def = outlined();
    Planner p(b, def, kRules, nullptr);
    EXPECT_TRUE(p.stubClear(10, 10, 11.3, 10, 0.1, 0, "A"));
    EXPECT_FALSE(p.stubClear(10, 10, 11.7, 10, 0.1, 0, "A"));
    EXPECT_TRUE(p.stubClear(10, 10, 11.7, 10, 0.1, 31, "A")); // another layer
    // Inside its own pad a stub keeps the clearance too: from a pad of B standing 0.05 mm
    // beside A's, and from one inside it.
    AIPcbMetrics::Board near = board();
    addPad(near, "U1", "A", 10, 10, 1, 1);
    addPad(near, "U2", "B", 10.65, 9.8, 0.2, 0.4);
    Planner q(near, def, kRules, nullptr);
    EXPECT_TRUE(q.stubClear(10, 10, 10, 11.3, 0.1, 0, "A"));
    EXPECT_FALSE(q.stubClear(10.3, 10, 10.3, 11.3, 0.1, 0, "A"));
    AIPcbMetrics::Board over = board();
    addPad(over, "U1", "A", 10, 10, 1, 1);
    addPad(over, "U2", "B", 10, 10, 0.4, 0.4);
    Planner o(over, def, kRules, nullptr);
    EXPECT_FALSE(o.stubClear(10, 10, 10, 10.4, 0.1, 0, "A"));
    // On a notched board: a stub across the notch's corner (5, 10), or its copper over the
    // tongue's side, leaves the board whatever the edge clearance; one touching the side does
    // not at an edge clearance of 0. At the default 0.3 its copper keeps 0.3 from the side.
    const AIPcbMetrics::Board notched = BvTest::notchedBoard();
    const AIBoardDefinition::Definition nd = AIPcbMetrics::withBoardEdge({}, notched);
    AIPcbRules::Rules noEdge = kRules;
    noEdge.fab.edgeMm = 0;
    Planner n(notched, nd, noEdge, nullptr);
    EXPECT_FALSE(n.stubClear(4.6, 9.6, 5.6, 10.6, 0.1, 0, "A"));
    EXPECT_FALSE(n.stubClear(5.05, 11, 5.05, 12, 0.1, 0, "A"));
    EXPECT_TRUE(n.stubClear(5.1, 11, 5.1, 12, 0.1, 0, "A"));
    Planner e(notched, nd, kRules, nullptr);
    EXPECT_FALSE(e.stubClear(5.1, 11, 5.1, 12, 0.1, 0, "A"));
    EXPECT_FALSE(e.stubClear(5.39, 11, 5.39, 12, 0.1, 0, "A"));
    EXPECT_TRUE(e.stubClear(5.4, 11, 5.4, 12, 0.1, 0, "A"));

    // Thermal pads: six pads with a 2 mm2 ground pad at the centre, or the intent's part.
    AIPcbMetrics::Board t = board();
    t.nets = {{"GND", "ground", "", 0, 0}};
    std::vector<AIPcbMetrics::Pad> pads = {BvTest::pad("EP", "GND", 0, 0, 1.5, 1.4)};
    for (int i = 0; i < 5; ++i) pads.push_back(BvTest::pad(std::to_string(i + 1), "S", -2 + i, 2, 0.3, 0.8));
    auto& u = addPart(t, "U1", 20, 20, pads);
    u.minX = 17;
    u.maxX = 23;
    u.minY = 17;
    u.maxY = 23;
    EXPECT_TRUE(AIPcbVias::detail::isThermalPad(t, u, u.pads[0], {}));
    EXPECT_FALSE(AIPcbVias::detail::isThermalPad(t, u, u.pads[1], {}));
    u.pads.pop_back();
    EXPECT_FALSE(AIPcbVias::detail::isThermalPad(t, u, u.pads[0], {}));
    EXPECT_TRUE(AIPcbVias::detail::isThermalPad(t, u, u.pads[0], {"U1"}));
    u.pads[0].width = 0.9;
    u.pads[0].height = 1.0;
    EXPECT_FALSE(AIPcbVias::detail::isThermalPad(t, u, u.pads[0], {"U1"})); // 0.9 mm2 is too small
    t.nets[0].kind = "signal";
    u.pads[0].width = 1.5;
    EXPECT_FALSE(AIPcbVias::detail::isThermalPad(t, u, u.pads[0], {"U1"}));
}

/*
 * Checks plane geometry and board measurements on small shapes whose answers can be worked out by
 * hand. Local helpers build a rectangle, a board around it and a round hole, and the tests combine
 * these into a definition before querying it. Boundaries matter most: a point on the outline or a
 * hole's rim is on the board, while one on a cutout's edge is not. Keep-outs count when a whole
 * ring is tested, but not for a single point.
 */
#include "board/board_definition.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace AIBoardDefinition;

namespace {

Ring rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

Definition board(double w, double h) {
    Definition d;
    d.outline = rect(0, 0, w, h);
    d.hasOutline = true;
    return d;
}

MountHole hole(const std::string& id, Pt at, double dia, double keepOut = 0) {
    MountHole h;
    h.id = id;
    h.at = at;
    h.diameterMm = dia;
    h.keepOutMm = keepOut;
    return h;
}

TEST(BoardDefinitionGeometry, RingArea) {
    Ring sq = rect(0, 0, 10, 10);
    EXPECT_DOUBLE_EQ(ringArea(sq), 100);
    // Walking the corners the other way must still give +100, so winding cannot turn an area
    // negative.
    EXPECT_DOUBLE_EQ(ringArea(Ring(sq.rbegin(), sq.rend())), 100);
    EXPECT_DOUBLE_EQ(ringArea({{0, 0}, {5, 5}, {10, 10}}), 0);
    EXPECT_DOUBLE_EQ(ringArea({{0, 0}, {5, 5}}), 0);
}

TEST(BoardDefinitionGeometry, RingContainsPoint) {
    Ring sq = rect(0, 0, 10, 10);
    struct Case {
        Pt p;
        bool inside;
    };
    // The outline itself counts as inside, with a small tolerance: 0.00005 mm past the edge is
    // accepted, 0.001 mm is not.
    const Case cases[] = {
        {{5, 5}, true},        {{10, 5}, true},       {{0, 0}, true},  {{10, 10}, true},
        {{10.00005, 5}, true}, {{10.001, 5}, false},  {{-1, 5}, false}, {{5, 11}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ringContainsPoint(sq, c.p), c.inside) << c.p.x << "," << c.p.y;
    // Two points enclose nothing, so even a point lying on their segment is outside.
    EXPECT_FALSE(ringContainsPoint({{0, 0}, {10, 0}}, {5, 0}));
    // Concave ring: the notch is outside.
    Ring u = {{0, 0}, {10, 0}, {10, 10}, {7, 10}, {7, 3}, {3, 3}, {3, 10}, {0, 10}};
    EXPECT_FALSE(ringContainsPoint(u, {5, 6}));
    EXPECT_TRUE(ringContainsPoint(u, {1.5, 8}));
}

TEST(BoardDefinitionGeometry, DistanceToRing) {
    EXPECT_EQ(distanceToRing({}, {1, 1}), -1);
    EXPECT_DOUBLE_EQ(distanceToRing({{3, 4}}, {0, 0}), 5);
    EXPECT_DOUBLE_EQ(distanceToRing({{0, 0}, {10, 0}}, {5, 2}), 2);
    EXPECT_DOUBLE_EQ(distanceToRing(rect(0, 0, 10, 10), {5, 3}), 3);
    EXPECT_DOUBLE_EQ(distanceToRing(rect(0, 0, 10, 10), {13, 14}), 5);
}

TEST(BoardDefinitionGeometry, RingsIntersect) {
    Ring a = rect(0, 0, 10, 10);
    EXPECT_TRUE(ringsIntersect(a, rect(10, 0, 20, 10)));  // shared edge
    EXPECT_TRUE(ringsIntersect(a, rect(2, 2, 4, 4)));     // containment
    EXPECT_TRUE(ringsIntersect(rect(2, 2, 4, 4), a));
    EXPECT_TRUE(ringsIntersect(a, rect(5, 5, 15, 15)));   // crossing
    EXPECT_FALSE(ringsIntersect(a, rect(11, 0, 21, 10)));
    // The segment lies wholly inside the square, yet a ring of two points does not count as
    // intersecting it.
    EXPECT_FALSE(ringsIntersect(a, {{2, 2}, {4, 4}}));
}

TEST(BoardDefinitionGeometry, HoleRings) {
    Definition d = board(50, 50);
    // The ring's radius is half the diameter, plus the keep-out when asked for: h1 gives 1.6 + 1.5
    // = 3.1, so its first point is at x = 13.1, or 11.6 without it. hz has neither and yields no
    // ring.
    d.mountHoles = {hole("h1", {10, 20}, 3.2, 1.5), hole("h0", {30, 30}, 0, 2), hole("hz", {40, 40}, 0)};
    auto with = holeRings(d, true);
    auto without = holeRings(d, false);
    ASSERT_EQ(with.size(), 2u);  // the zero-diameter hole with a keep-out still yields a ring
    ASSERT_EQ(without.size(), 1u);
    ASSERT_EQ(with[0].size(), 32u);
    EXPECT_DOUBLE_EQ(with[0][0].x, 13.1);
    EXPECT_DOUBLE_EQ(with[0][0].y, 20);
    EXPECT_GT(with[0][1].y, 20);  // points run towards +Y
    EXPECT_DOUBLE_EQ(without[0][0].x, 11.6);
    // Index 8 of 32 is a quarter turn, directly above h0's centre: 30 + 2 = 32.
    EXPECT_NEAR(with[1][8].y, 32, 1e-9);
}

TEST(BoardDefinitionGeometry, DrillsAndDrawingRefs) {
    MountHole h = hole("h1", {0, 0}, 3.2);
    EXPECT_FALSE(drillsHole({"J1", {0, 0}, 0}, h));
    // A centre offset of 0.2 mm still matches. Diameters may differ a little too: 0.3 mm passes
    // below and 0.4 mm does not.
    EXPECT_TRUE(drillsHole({"J1", {0.2, 0}, 3.2}, h));
    EXPECT_FALSE(drillsHole({"J1", {0.21, 0}, 3.2}, h));
    EXPECT_FALSE(drillsHole({"J1", {0, 0}, 3.6}, hole("h", {0, 0}, 3.2)));
    EXPECT_TRUE(drillsHole({"J1", {0, 0}, 3.5}, hole("h", {0, 0}, 3.2)));

    Definition d = board(100, 100);
    d.mountHoles = {hole("a", {10, 10}, 3.2), hole("b", {90, 10}, 3.2), hole("c", {50, 50}, 3.2)};
    std::vector<PartDrill> drills = {{"J1", {10, 10}, 3.2}, {"J1", {90.1, 10}, 3.0}, {"X", {0, 0}, 3.2}};
    // J1 claims both a (exact) and b (0.1 mm off, 0.2 mm narrower) but is recorded once. X meets
    // no hole and is not recorded. The input d keeps its three holes, which the later call relies
    // on.
    Definition out = withoutPartHoles(d, drills);
    ASSERT_EQ(out.mountHoles.size(), 1u);
    EXPECT_EQ(out.mountHoles[0].id, "c");
    EXPECT_EQ(out.drawingRefs, std::vector<std::string>{"J1"});
    EXPECT_TRUE(placedByDrawing(out, "J1"));
    EXPECT_FALSE(placedByDrawing(out, "X"));
    EXPECT_EQ(withoutPartHoles(d, {}).mountHoles.size(), 3u);

    FixedPart f;
    f.ref = "SW1";
    d.fixedParts.push_back(f);
    EXPECT_TRUE(placedByDrawing(d, "SW1"));
}

TEST(BoardDefinitionGeometry, Contains) {
    Definition d = board(100, 80);
    d.cutouts.push_back({"c1", rect(40, 40, 60, 60), ""});
    d.mountHoles.push_back(hole("h1", {10, 10}, 4, 2));
    EXPECT_TRUE(contains(d, {0, 0}));
    EXPECT_TRUE(contains(d, {12, 10}));  // exactly on the rim
    EXPECT_FALSE(contains(d, {11, 10}));
    EXPECT_FALSE(contains(d, {40, 50}));  // cutout edge
    EXPECT_FALSE(contains(d, {50, 50}));
    EXPECT_FALSE(contains(d, {101, 50}));
    EXPECT_FALSE(contains(Definition{}, {0, 0}));

    // The point is on the board, but the ring reaches into the hole's keep-out.
    EXPECT_TRUE(contains(d, {13, 10}));
    // The keep-out circle has radius 2 + 2 = 4 and so reaches x = 14, past this ring's left side
    // at 13.
    EXPECT_FALSE(containsRing(d, rect(13, 9, 20, 11)));
    EXPECT_TRUE(containsRing(d, rect(20, 20, 30, 30)));
    EXPECT_FALSE(containsRing(d, rect(30, 30, 70, 70)));  // encloses the cutout
    EXPECT_FALSE(containsRing(d, rect(5, 5, 15, 15)));    // encloses the hole
    EXPECT_FALSE(containsRing(d, {}));                    // an empty ring with a hole present
    Definition plain = board(10, 10);
    EXPECT_TRUE(containsRing(plain, {}));
}

TEST(BoardDefinitionGeometry, DistanceToEdges) {
    // An L: the notch's corner at (10, 6); a cutout (4, 1)-(6, 3).
    Definition d;
    d.hasOutline = true;
    d.outline = {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 6}, {0, 6}};
    d.cutouts.push_back({"c1", rect(4, 1, 6, 3), ""});
    // Crossing an edge gives zero even though both endpoints are on the board.
    EXPECT_DOUBLE_EQ(distanceToEdges(d, {8, 5}, {12, 9}), 0);                // across the notch, both ends inside
    // The segment follows y = x - 6, so the corner (10, 6) is 2 / sqrt(2) away.
    EXPECT_NEAR(distanceToEdges(d, {8, 2}, {12, 6}), std::sqrt(2.0), 1e-12); // past its corner
    EXPECT_DOUBLE_EQ(distanceToEdges(d, {3, 2}, {8, 2}), 0);                 // through the cutout
    EXPECT_DOUBLE_EQ(distanceToEdges(d, {7, 1}, {7, 3}), 1);                 // beside it
    // With no edge to measure, the result is a huge sentinel and not -1 as in distanceToRing.
    EXPECT_EQ(distanceToEdges(Definition{}, {0, 0}, {1, 1}), 1e300);
}

TEST(BoardDefinitionGeometry, MeasuresAndHeadroom) {
    Definition d = board(100, 80);
    d.mountHoles.push_back(hole("h1", {10, 10}, 3.2));
    EXPECT_DOUBLE_EQ(d.width(), 100);
    EXPECT_DOUBLE_EQ(d.height(), 80);
    EXPECT_NEAR(d.area(), 7991.95752280681, 1e-9);
    d.cutouts.push_back({"big", rect(0, 0, 100, 80), ""});
    EXPECT_EQ(d.area(), 0);  // floored
    EXPECT_EQ(Definition{}.width(), 0);
    EXPECT_EQ(Definition{}.area(), 0);

    struct Case {
        double interior, standoff, thickness, top;
    };
    // Top headroom is interior minus standoff minus thickness, floored at zero: 20 - 5 - 1.6 =
    // 13.4, while 5 - 5 - 1.6 = -1.6 becomes 0.
    const Case cases[] = {{20, 5, 1.6, 13.4}, {0, 5, 1.6, 0}, {5, 5, 0, 0}, {5, 5, 1.6, 0}};
    for (const auto& c : cases) {
        Definition h;
        h.interiorHeightMm = c.interior;
        h.standoffMm = c.standoff;
        h.thicknessMm = c.thickness;
        EXPECT_NEAR(h.topHeadroomMm(), c.top, 1e-12) << c.interior << " " << c.standoff;
    }
    Definition s;
    s.standoffMm = -2;
    EXPECT_EQ(s.bottomHeadroomMm(), 0);
    s.standoffMm = 3;
    EXPECT_EQ(s.bottomHeadroomMm(), 3);
}

} // namespace

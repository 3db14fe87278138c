// Polyline geometry, clearance checks and bumps of the pair router.

#include "route/diff_pairs_detail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace {

using namespace AIPcbPairs;
using namespace AIPcbPairs::detail;

// The size check has to be fatal, since the loop indexes both lines by the first one's size. It
// leaves only this helper; the calling test goes on.
void expectLine(const Polyline& got, const Polyline& want, double tol = 1e-9) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, want[i].first, tol) << "point " << i;
        EXPECT_NEAR(got[i].second, want[i].second, tol) << "point " << i;
    }
}

TEST(PairGeometry, LengthAndOffsets) {
    EXPECT_EQ(length({{1, 1}}), 0);
    // A 3-4-5 diagonal and then 4 straight up: 5 + 4 = 9.
    EXPECT_DOUBLE_EQ(length({{0, 0}, {3, 4}, {3, 8}}), 9);
    expectLine(offset({{0, 0}, {10, 0}}, 1), {{0, 1}, {10, 1}});
    // Positive distances lie to the left of travel. At this left turn the two shifted segments
    // meet at (9, 1), so the corner is mitred and no point is added.
    expectLine(offset({{0, 0}, {10, 0}, {10, 10}}, 1), {{0, 1}, {9, 1}, {9, 10}});
    // A turn back on itself moves the turning point along the next segment's normal only.
    expectLine(offsetBy({{0, 0}, {10, 0}, {5, 0}}, {1, 1, 1}), {{0, 1}, {10, -1}, {5, -1}});
    // One distance a point.
    expectLine(offsetBy({{0, 0}, {10, 0}}, {1, 2}), {{0, 1}, {10, 2}});
    // A single point has no direction to shift along, so it comes back unmoved despite the
    // distance.
    expectLine(offsetBy({{4, 4}}, {1}), {{4, 4}});
}

TEST(PairGeometry, Unloop) {
    // Segment 0 crossed by segment 2.
    const Polyline loop = {{0, 0}, {4, 0}, {4, 2}, {2, -2}, {2, -4}};
    // The segment from (4, 2) to (2, -2) meets y = 0 at x = 3, so (3, 0) replaces the two points
    // between.
    const Polyline cut = unloop(loop, {});
    expectLine(cut, {{0, 0}, {3, 0}, {2, -2}, {2, -4}});
    // A kept point among the cut points keeps the loop.
    expectLine(unloop(loop, {{4, 2}}), loop);

    // Segment 0 crossed by segment k: a zigzag far to the right comes back across it.
    auto crossedBy = [](int k) {
        // Builds k + 2 points, so the closing drop at x = 5 is segment k and crosses segment 0 at
        // (5, 0).
        Polyline p = {{0, 0}, {10, 0}};
        for (int i = 0; i < k - 2; ++i) p.push_back({10 + (i % 2 ? 0 : 1), 1.0 + i});
        p.push_back({5, 1.0 + k});
        p.push_back({5, -5});
        return p;
    };
    // Pins how far ahead the search looks: a crossing by segment 8 is cut, one by segment 9 is
    // left alone.
    EXPECT_LT(unloop(crossedBy(8), {}).size(), crossedBy(8).size());
    EXPECT_EQ(unloop(crossedBy(9), {}).size(), crossedBy(9).size());
}

TEST(PairGeometry, Distances) {
    EXPECT_EQ(segSeg({0, 0}, {1, 0}, {1, 0}, {1, 5}), 0);
    EXPECT_DOUBLE_EQ(segSeg({0, 0}, {4, 0}, {0, 1}, {4, 1}), 1);
    // Crossing segments have distance 0 although each end is about 1.41 from the other segment, so
    // comparing ends alone would fail here.
    EXPECT_EQ(segSeg({0, 0}, {2, 2}, {0, 2}, {2, 0}), 0);
    const AIGeom::Bounds box{0, 0, 2, 2};
    EXPECT_EQ(segBox({2, 1}, {5, 1}, box), 0);
    // Both ends are outside and only the middle passes through the box.
    EXPECT_EQ(segBox({-1, 1}, {3, 1}, box), 0);
    // The ends lie over 3 away; the nearest stretch is the part beside the box, from x = 3 to its
    // side at x = 2.
    EXPECT_DOUBLE_EQ(segBox({3, -5}, {3, 5}, box), 1);
}

TEST(PairGeometry, ClearanceCheckInWords) {
    const ClearanceMap map = {{"B", 0.3}};
    const std::vector<Copper> other = {{"B", true, {0, 1}, {10, 1}, 0.1}};
    // Needs the larger clearance of the two nets: 1 - 0.1 - 0.1 = 0.8 is clear of 0.3.
    EXPECT_EQ(clearOf({{0, 0}, {10, 0}}, 0.1, "A", 0.2, other, {}, map, nullptr), "");
    // The gap is 0.3 between centre lines less two half widths of 0.1, so 0.1. The place named is
    // the start of the offending segment, not the nearest point.
    EXPECT_EQ(clearOf({{0, 0.7}, {10, 0.7}}, 0.1, "A", 0.2, other, {}, map, nullptr),
              "A at (0.0, 0.7) comes 0.100 mm from B (needs 0.300)");
    // Exactly at the clearance is clear; its own net and a single point never breach.
    EXPECT_EQ(clearOf({{0, 0.5}, {10, 0.5}}, 0.1, "A", 0.2, other, {}, map, nullptr), "");
    EXPECT_EQ(clearOf({{0, 0.9}, {10, 0.9}}, 0.1, "B", 0.2, other, {}, map, nullptr), "");
    EXPECT_EQ(clearOf({{0, 0.9}}, 0.1, "A", 0.2, other, {}, map, nullptr), "");
    // Copper of no net, and a box.
    const std::vector<Copper> pad = {{"", false, {4, 0.25}, {5, 1}, 0}};
    // The box's lower side at 0.25 less the half width leaves 0.15. Copper without a net has no
    // entry in the map, so the track's own 0.2 applies.
    EXPECT_EQ(clearOf({{0, 0}, {10, 0}}, 0.1, "A", 0.2, pad, {}, map, nullptr),
              "A at (0.0, 0.0) comes 0.150 mm from unconnected copper (needs 0.200)");
    // Inside its own pad box the track keeps the clearance too, named where it leaves the box,
    // also where the pad stands nearer the copper than that.
    const std::vector<Copper> near = {{"C", false, {-0.3, 0.15}, {-0.1, 0.3}, 0}};
    const AIGeom::Bounds end{-0.5, -0.5, 0.5, 0.5};
    for (const std::vector<AIGeom::Bounds>& boxes : {std::vector<AIGeom::Bounds>{}, {end}})
        EXPECT_EQ(clearOf({{0, 0}, {10, 0}}, 0.1, "A", 0.2, near, boxes, map, nullptr),
                  std::string("A at (") + (boxes.empty() ? "0.0" : "0.5") +
                      ", 0.0) comes 0.080 mm from C (needs 0.200)");
    // The pad box's upper side at 0.1 is itself 0.198 from this copper, the same gap the track
    // has, and that still does not excuse the track.
    const std::vector<Copper> beside = {{"C", false, {-0.3, 0.298}, {0.3, 0.4}, 0}};
    const AIGeom::Bounds flush{-0.5, -0.1, 0.5, 0.1};
    EXPECT_EQ(clearOf({{0, 0}, {10, 0}}, 0.1, "A", 0.2, beside, {flush}, map, nullptr),
              "A at (0.5, 0.0) comes 0.198 mm from C (needs 0.200)");
    EXPECT_EQ(clearOf({{0, 0}, {10, 0}}, 0.1, "A", 0.2, beside, {}, map, nullptr),
              "A at (0.0, 0.0) comes 0.198 mm from C (needs 0.200)");
}

TEST(PairGeometry, ClearanceCheckKeepsTheFence) {
    AIPcbMetrics::Board board;
    AIBoardDefinition::Definition def;
    def.hasOutline = true;
    def.outline = {{0, 0}, {20, 0}, {20, 10}, {0, 10}};
    AIBoardDefinition::MountHole hole;
    hole.id = "H1";
    hole.at = {10, 8};
    hole.diameterMm = 2;
    def.mountHoles.push_back(hole);
    AIBoardDefinition::Keepout keep;
    keep.id = "K1";
    keep.ring = {{14, 2}, {16, 2}, {16, 4}, {14, 4}};
    keep.layers = {31};
    keep.noCopper = true;
    def.keepouts.push_back(keep);
    // The same board gives one fence per layer, since K1 is listed for layer 31 only. 0.3 is the
    // distance to the board edge; holes are held to the net's clearance instead, as the wanted
    // texts show.
    const Fence top = fenceFor(board, def, 0.3, 0), bottom = fenceFor(board, def, 0.3, 31);
    struct Case {
        Polyline track;
        const Fence* fence;
        std::string want;
    };
    // Worked gaps: the edge track has 0.3 - 0.1 = 0.2, and the hole track 8 - 6.8 - 1 - 0.1 = 0.1.
    // The last two cases run one track on both layers to show that a keepout binds only where it
    // is listed.
    const Case cases[] = {
        {{{2, 5}, {8, 5}}, &top, ""},
        {{{2, 0.3}, {8, 0.3}}, &top, "A at (2.0, 0.3) comes 0.200 mm from the board edge (needs 0.300)"},
        {{{2, 5}, {25, 5}}, &top, "A at (2.0, 5.0) lies off the board"},
        {{{5, 6.8}, {15, 6.8}}, &top, "A at (5.0, 6.8) comes 0.100 mm from the mounting hole H1 (needs 0.200)"},
        {{{12, 3}, {18, 3}}, &top, ""},
        {{{12, 3}, {18, 3}}, &bottom, "A at (12.0, 3.0) enters the keepout K1"},
    };
    // No copper and no clearance map are passed, so any message can come from the fence alone.
    for (const Case& c : cases) EXPECT_EQ(clearOf(c.track, 0.1, "A", 0.2, {}, {}, {}, c.fence), c.want);
    // Without an outline ring the board's outline box is the edge.
    board.hasOutline = true;
    board.outlineMaxX = 20;
    board.outlineMaxY = 10;
    const Fence box = fenceFor(board, AIBoardDefinition::Definition(), 0.3, 0);
    EXPECT_EQ(clearOf({{2, 9.8}, {8, 9.8}}, 0.1, "A", 0.2, {}, {}, {}, &box),
              "A at (2.0, 9.8) comes 0.100 mm from the board edge (needs 0.300)");
}

TEST(PairGeometry, CopperOnALayer) {
    AIPcbMetrics::Board board;
    AIPcbMetrics::Part part;
    part.layer = 0;
    AIPcbMetrics::Pad pad;
    pad.net = "A";
    pad.width = pad.height = 1;
    part.pads.push_back(pad);
    board.parts.push_back(part);
    board.traces.push_back({0, "B", {{0, 0}, {1, 0}, {2, 0}}, 0.2, -1});
    board.traces.push_back({31, "B", {{0, 0}, {1, 0}}, 0.2, -1});
    AIPcbMetrics::Board::Via via;
    via.net = "C";
    board.vias.push_back(via);
    AIPcbMetrics::Board::CopperShape shape;
    shape.layer = 0;
    shape.net = "D";
    shape.ring = {{0, 0}, {2, 0}, {2, 1}};
    shape.filled = true;
    shape.width = 0.2;
    board.copperShapes.push_back(shape);
    const std::vector<Copper> top = copperOn(board, 0);
    // One pad, two segments from the three-point trace, one via and one shape. The index checks
    // below rely on that order: parts, traces, vias, shapes.
    ASSERT_EQ(top.size(), 5u);
    EXPECT_EQ(top[0].net, "A");
    EXPECT_TRUE(top[1].segment);
    EXPECT_DOUBLE_EQ(top[1].halfWidth, 0.1);
    EXPECT_EQ(top[3].net, "C");
    EXPECT_DOUBLE_EQ(top[3].b.first, 0.3);
    EXPECT_EQ(top[4].net, "D");
    // A drawn shape becomes the box round its ring, grown by half the line width: 0 - 0.1 on the
    // low side and 1 + 0.1 on the high side.
    EXPECT_DOUBLE_EQ(top[4].a.first, -0.1);
    EXPECT_DOUBLE_EQ(top[4].b.second, 1.1);
    EXPECT_EQ(copperOn(board, 31).size(), 2u); // its track and the via

    // A stack's copper of a layer: a through pad 1 mm outside, 3 mm on the inner layers, a via
    // 0.6 mm outside, 1.4 mm there.
    board.parts[0].pads[0].throughHole = true;
    board.parts[0].pads[0].layerSizes = {{AIPcbMetrics::kInnerLayers, 3, 3, "circle"}};
    board.vias[0].layerSizes = {{AIPcbMetrics::kInnerLayers, 1.4}};
    // Layer 1 carries no trace or shape, so the via follows the pad directly at index 1 instead of
    // 3. The expected values are half sizes, such as 3 / 2 = 1.5.
    for (const auto& [layer, pad, via] : {std::tuple{0, 0.5, 0.3}, std::tuple{1, 1.5, 0.7}}) {
        const std::vector<Copper> on = copperOn(board, layer);
        ASSERT_EQ(on.size(), layer == 0 ? 5u : 2u) << layer;
        EXPECT_DOUBLE_EQ(on[0].b.first, pad) << layer;
        EXPECT_DOUBLE_EQ(on[layer == 0 ? 3 : 1].b.first, via) << layer;
    }

    // Each segment becomes one piece of copper, so a single point adds none and three points add
    // two.
    EXPECT_EQ(withLine({}, {{0, 0}}, "A", 0.1).size(), 0u);
    EXPECT_EQ(withLine({}, {{0, 0}, {1, 0}, {1, 1}}, "A", 0.1).size(), 2u);
}

TEST(PairGeometry, KneePathChoice) {
    // Straight line blocked, both right-angle knees blocked, both 45-degree knees clear.
    const std::vector<Copper> blocks = {{"X", false, {4.5, 1.5}, {5.5, 2.5}, 0},
                                        {"X", false, {9.5, -0.5}, {10.5, 0.5}, 0},
                                        {"X", false, {-0.5, 3.5}, {0.5, 4.5}, 0}};
    // The blocks sit on the middle of the straight line and on the corners (10, 0) and (0, 4). Of
    // the two 45-degree ways, the one that runs straight first wins: 10 - 4 = 6 along x, then the
    // diagonal.
    expectLine(kneePath({0, 0}, {10, 4}, 0.1, "A", 0.2, blocks, {}, {}, nullptr), {{0, 0}, {6, 0}, {10, 4}});
    expectLine(kneePath({0, 0}, {10, 4}, 0.1, "A", 0.2, {}, {}, {}, nullptr), {{0, 0}, {10, 4}});
    const std::vector<Copper> wall = {{"X", true, {5, -20}, {5, 20}, 0.1}};
    // The wall spans y from -20 to 20, so every knee between these ends has to cross it. Failure
    // is reported as an empty line.
    EXPECT_TRUE(kneePath({0, 0}, {10, 4}, 0.1, "A", 0.2, wall, {}, {}, nullptr).empty());
}

TEST(PairGeometry, NumberTexts) {
    // The second argument is the number of decimals, and trailing zeros are kept.
    EXPECT_EQ(mm(0.1, 2), "0.10");
    EXPECT_EQ(mm(0.25, 2), "0.25");
    EXPECT_EQ(mm(90, 0), "90");
    EXPECT_EQ(mm(2.5, 1), "2.5");
}

TEST(PairGeometry, WorkingValues) {
    AIPcbRules::Rules rules;
    AIPcbRules::NetClass cls;
    cls.trackMm = 0.2;
    cls.clearanceMm = 0.15;
    cls.viaMm = 0.4; // raised to the fab's drill + two rings
    cls.drillMm = 0.2;
    rules.classes.push_back(cls);
    Pair pair;
    pair.p = "DP";
    pair.n = "DN";
    pair.width = 0.2;
    pair.gap = 0.15;
    const Values v = valuesFor(pair, rules);
    // Half the distance between the two track centres: (0.2 + 0.15) / 2.
    EXPECT_DOUBLE_EQ(v.halfPitch, 0.175);
    EXPECT_NEAR(v.centreWidth, 0.60884, 1e-12);
    EXPECT_DOUBLE_EQ(v.viaSize, rules.viaDiameterFor("DP"));
    // The class asks for a 0.2 drill, yet the working value is 0.3, so the class figures are not
    // used as they stand.
    EXPECT_DOUBLE_EQ(v.viaDrill, 0.3);
    // Two limits compete for the distance between the pair's vias, copper to copper and hole to
    // hole, and the larger one counts.
    EXPECT_NEAR(v.viaPitch, std::max(v.viaSize + 0.15, 0.3 + rules.fab.holeGapMm), 1e-12);
    pair.spacing = 0.1;
    // A spacing of 0.1 widens the corridor by 0.2, once for each side.
    EXPECT_NEAR(valuesFor(pair, rules).centreWidth, 0.80884, 1e-12);
}

TEST(PairGeometry, Lengthen) {
    // Starts at a value no check expects, so a call that failed to set it would show.
    double left = -1;
    const Polyline two = lengthen({{0, 0}, {10, 0}}, 1, 1, 1, left);
    // A bump climbs at 45 degrees, runs 1 flat and comes down, taking 3 of the line and adding 2 *
    // (1.414 - 1) = 0.828. One is short of the 1 asked for, so a second whole bump is added and
    // the total overshoots. A third would need x = 9 to 12 and does not fit.
    expectLine(two, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 0}, {5, 0}, {6, 1}, {7, 1}, {8, 0}, {10, 0}});
    EXPECT_EQ(left, 0);
    EXPECT_NEAR(length(two), 10 + 2 * 0.8284271247461903, 1e-12);
    lengthen({{0, 0}, {10, 0}}, 5, 1, 1, left);
    // Two bumps are all that fit, so the shortfall of about 3.34 is handed back to the caller.
    EXPECT_NEAR(left, 5 - 2 * 0.8284271247461903, 1e-12);
    // The other side bulges the other way.
    EXPECT_DOUBLE_EQ(lengthen({{0, 0}, {10, 0}}, 1, 1, -1, left)[2].second, -1);
    // Three points: only the last segment; four: only the middle one.
    const Polyline three = lengthen({{0, 0}, {10, 0}, {10, 10}}, 0.5, 1, 1, left);
    // One bump adds four points: 3 + 4 = 7. The corner still being second shows that the first
    // segment was left alone.
    EXPECT_EQ(three.size(), 7u);
    EXPECT_EQ(three[1], Point(10, 0));
    const Polyline four = lengthen({{0, 0}, {10, 0}, {10, 10}, {20, 10}}, 0.5, 1, 1, left);
    EXPECT_EQ(four.size(), 8u);
    EXPECT_EQ(four[1], Point(10, 0));
    EXPECT_EQ(four[2], Point(10, 1));
    // The middle segment heads up, so the left side is towards smaller x and the bump's top starts
    // at (9, 2).
    EXPECT_EQ(four[3], Point(9, 2));
    // Nothing to add.
    EXPECT_EQ(lengthen({{0, 0}, {10, 0}}, 1e-7, 1, 1, left).size(), 2u);
    EXPECT_EQ(left, 1e-7);
    // With zero height a bump could add no length, so the line stays as it is and the whole amount
    // is left over.
    EXPECT_EQ(lengthen({{0, 0}, {10, 0}}, 1, 0, 1, left).size(), 2u);
    EXPECT_EQ(left, 1);
}

} // namespace

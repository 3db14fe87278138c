// Owner grids of the clearance profiles and the exact and grid segment tests.

#include "router_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <limits>
#include <set>

using namespace routertest;
using AIPcbRouter::detail::Copper;
using AIPcbRouter::detail::kClosed;
using AIPcbRouter::detail::kFree;
using AIPcbRouter::detail::LayerCell;
using AIPcbRouter::detail::Piece;
using AIPcbRouter::detail::Point;
using AIPcbRouter::detail::pointSegment;
using AIPcbRouter::detail::segmentSegment;

namespace {

// Owner grids of profile 0 with net ids replaced by names, so that two runs that number
// their nets differently compare.
std::vector<std::string> namedOwners(const Router& r) {
    std::vector<std::string> out;
    auto name = [&](int v) { return v >= 0 ? r.netNames[v] : std::to_string(v); };
    for (const auto& layer : r.profiles[0].ownerGrid)
        for (int v : layer) out.push_back(name(v));
    for (int v : r.profiles[0].viaOwner) out.push_back(name(v));
    return out;
}

double copperDistance(const Copper& c, Point p) {
    if (c.kind == Copper::Disc) return std::hypot(p.x - c.a.x, p.y - c.a.y) - c.radius;
    if (c.kind == Copper::Segment) return pointSegment(p, c.a, c.b) - c.radius;
    const double dx = std::max({c.a.x - p.x, 0.0, p.x - c.b.x});
    const double dy = std::max({c.a.y - p.y, 0.0, p.y - c.b.y});
    return std::hypot(dx, dy);
}

} // namespace

TEST(GridRouterOwners, ClaimRuleIgnoresCopperOrder) {
    Fixture f;
    f.board = board(10, 10);
    f.board.parts.push_back(part("R1", 4, 5, {pad("1", "A", 0, 0)}));
    f.board.parts.push_back(part("R2", 5, 5, {pad("1", "B", 0, 0)}));
    f.board.parts.push_back(part("R3", 7, 5, {pad("1", "", 0, 0)}));
    AIPcbMetrics::Board::Trace t;
    t.net = "A";
    t.width = 0.2;
    t.points = {{4, 5}, {4, 7}};
    f.board.traces.push_back(t);
    Router& r = f.prepared();
    const int a = r.netIndex.at("A"), b = r.netIndex.at("B");
    // The gap between the pads of A and B is too narrow for either: closed to both.
    EXPECT_EQ(owner(r, 0, 0, 4.5, 5.0), kClosed);
    EXPECT_EQ(owner(r, 0, 0, 4.0, 5.0), a);
    EXPECT_EQ(owner(r, 0, 0, 5.1, 5.0), b);
    EXPECT_EQ(owner(r, 0, 1, 4.0, 5.0), kFree); // surface pads claim their own side only
    // A pad of no net closes its cells to every net.
    EXPECT_EQ(owner(r, 0, 0, 7.0, 5.0), kClosed);
    EXPECT_EQ(owner(r, 0, 0, 6.1, 3.0), kFree);
    const std::vector<std::string> before = namedOwners(r);

    Fixture g;
    g.board = f.board;
    std::reverse(g.board.parts.begin(), g.board.parts.end());
    Router& s = g.prepared();
    EXPECT_NE(s.netIndex.at("A"), a);
    EXPECT_EQ(namedOwners(s), before);
}

TEST(GridRouterOwners, ReachesAreStrict) {
    // Binary-exact figures: pitch 0.25 (q 0.0625), track 0.25, clearance 0.25, edge 0.3125.
    Fixture f;
    f.options.gridMm = 0.25;
    f.rules.classes[0].clearanceMm = 0.25;
    f.rules.fab.edgeMm = 0.3125;
    f.board = board(9.875, 5);
    f.board.parts.push_back(part("R1", 0.4375, 2.125, {pad("1", "A", 0, 0, 0.5, 0.5)}));
    Router& r = f.prepared();
    const int a = r.netIndex.at("A");
    ASSERT_EQ(r.cols, 40);
    // Track reach q + 0.125 + 0.25 = 0.4375 from the pad's box edge at x 0.6875.
    EXPECT_EQ(owner(r, 0, 0, 0.875, 2.125), a);
    EXPECT_EQ(owner(r, 0, 0, 1.125, 2.125), kFree);
    // The last column's centre lies on the box edge: on the board, edge distance 0, closed.
    const int last = 39 + 8 * r.cols;
    EXPECT_EQ(r.outsideBoard[last], 0);
    EXPECT_EQ(r.edgeDistance[last], 0.0f);
    EXPECT_EQ(r.profiles[0].ownerGrid[0][last], kClosed);
    // Edge reach q + 0.3125 + 0.125 = 0.5: a centre 0.5 from the edge stays open.
    EXPECT_EQ(owner(r, 0, 0, 9.375, 1.125), kFree);
    EXPECT_EQ(owner(r, 0, 0, 9.625, 1.125), kClosed);
}

TEST(GridRouterOwners, OutlineCutoutKeepoutAndMountingHole) {
    Fixture f;
    f.board = board(10, 10);
    f.definition.hasOutline = true;
    f.definition.outline = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    AIBoardDefinition::Cutout cut;
    cut.ring = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
    f.definition.cutouts.push_back(cut);
    AIBoardDefinition::Keepout keep;
    keep.ring = {{6, 1}, {9, 1}, {9, 4}, {6, 4}};
    keep.layers = {0};
    keep.noCopper = true;
    f.definition.keepouts.push_back(keep);
    AIBoardDefinition::Keepout parts = keep; // bars parts only: no effect on copper
    parts.noCopper = false;
    parts.ring = {{1, 6}, {4, 6}, {4, 9}, {1, 9}};
    f.definition.keepouts.push_back(parts);
    AIBoardDefinition::MountHole hole;
    hole.at = {7, 7};
    hole.diameterMm = 1.0;
    hole.keepOutMm = 0.5;
    f.definition.mountHoles.push_back(hole);
    Router& r = f.prepared();

    EXPECT_EQ(r.outsideBoard[r.colOf(2) + r.rowOf(2) * r.cols], 1);
    EXPECT_EQ(owner(r, 0, 0, 2, 2), kClosed);
    EXPECT_EQ(owner(r, 0, 1, 2, 2), kClosed);
    EXPECT_EQ(owner(r, 0, 0, 3.7, 2), kFree);  // 0.7 from the cutout's edge
    EXPECT_EQ(owner(r, 0, 0, 3.3, 2), kClosed); // 0.3 < q + 0.3 + 0.125

    // The keepout closes tracks on the top only, vias on every layer.
    EXPECT_EQ(owner(r, 0, 0, 7.5, 2.5), kClosed);
    EXPECT_EQ(owner(r, 0, 1, 7.5, 2.5), kFree);
    EXPECT_EQ(viaOwner(r, 0, 7.5, 2.5), kClosed);
    EXPECT_EQ(owner(r, 0, 0, 7.5, 4.3), kFree);  // 0.3 beyond its edge: past q + 0.125
    EXPECT_EQ(viaOwner(r, 0, 7.5, 4.3), kClosed); // within q + 0.3
    EXPECT_EQ(owner(r, 0, 0, 2.5, 7.5), kFree);

    // Hole: radius 0.5 + max(clearance 0.2, keep-out 0.5), then the track's reach.
    EXPECT_EQ(owner(r, 0, 1, 7.1, 8.1), kClosed); // about 1.1 from the centre
    EXPECT_EQ(owner(r, 0, 1, 7.1, 8.3), kFree); // about 1.3
    EXPECT_EQ(viaOwner(r, 0, 7.1, 8.3), kClosed);
}

TEST(GridRouterOwners, ViasInPadsAndHoleGaps) {
    for (bool viaInPad : {false, true}) {
        Fixture f;
        f.board = board(10, 10);
        f.rules.viaInPad = viaInPad;
        AIPcbMetrics::Pad th = pad("1", "A", 2, 0, 1.2, 1.2);
        th.throughHole = true;
        th.drill = 0.7;
        f.board.parts.push_back(part("J1", 3, 5, {pad("2", "A", 0, 0, 1.0, 1.0), th}));
        AIPcbMetrics::Board::Via v;
        v.x = 7.1;
        v.y = 5.1;
        v.net = "A";
        f.board.vias.push_back(v);
        Router& r = f.prepared();
        const int a = r.netIndex.at("A");
        // The surface pad: a via of its own net may stand on it only with via-in-pad.
        EXPECT_EQ(viaOwner(r, 0, 3.1, 5.1), viaInPad ? a : kClosed) << viaInPad;
        // The drilled pad keeps its hole gap from any via, its own net's included.
        EXPECT_EQ(viaOwner(r, 0, 5.1, 5.1), kClosed);
        EXPECT_EQ(owner(r, 0, 1, 5.1, 5.1), a); // drilled pads are on every layer
        // An existing via: another may stand on it, not beside it.
        EXPECT_EQ(viaOwner(r, 0, 7.1, 5.1), a);
        EXPECT_EQ(viaOwner(r, 0, 7.5, 5.1), kClosed);
        EXPECT_EQ(owner(r, 0, 0, 7.5, 5.1), a);
    }
}

TEST(GridRouterSegments, SegmentSegment) {
    struct Case {
        double ax, ay, bx, by, cx, cy, dx, dy, want;
    };
    const Case cases[] = {
        {0, 0, 2, 2, 0, 2, 2, 0, 0},      // crossing
        {0, 0, 4, 0, 1, 0, 3, 0, 0},      // collinear, overlapping
        {0, 0, 4, 0, 0, 1, 4, 1, 1},      // parallel, 1 mm apart
        {0, 0, 1, 0, 3, 0, 4, 0, 2},      // collinear, apart
        {0, 0, 2, 0, 1, 0, 1, 3, 0},      // touching at a point
        {0, 0, 0, 0, 3, 4, 3, 4, 5},      // two points
        {0, 0, 2, 0, 1, 1, 1, 1, 1},      // a point above a segment
        {0, 0, 2, 0, 3, -1, 4, 5, 7 / std::sqrt(37.0)}, // from an end to the other's inside
    };
    for (const Case& c : cases)
        EXPECT_NEAR(segmentSegment(c.ax, c.ay, c.bx, c.by, c.cx, c.cy, c.dx, c.dy), c.want, 1e-12)
            << c.ax << "," << c.ay << " " << c.cx << "," << c.cy;
}

TEST(GridRouterSegments, SegmentClearAgainstDenseSampling) {
    BvTest::Rng rng(11);
    Fixture f;
    f.board = board(20, 20);
    const char* nets[] = {"A", "B", "C", ""};
    for (int i = 0; i < 30; ++i) {
        f.board.parts.push_back(part("U" + std::to_string(i), rng.uniform(1, 19), rng.uniform(1, 19),
                                    {pad("1", nets[rng.below(4)], 0, 0, rng.uniform(0.2, 1.5), rng.uniform(0.2, 1.5))},
                                    rng.chance(0.5) ? 0 : 31));
    }
    for (int i = 0; i < 15; ++i) {
        AIPcbMetrics::Board::Trace t;
        t.net = nets[rng.below(3)];
        t.layer = rng.chance(0.5) ? 0 : 31;
        t.width = rng.uniform(0.1, 0.5);
        t.points = {{rng.uniform(0, 20), rng.uniform(0, 20)}, {rng.uniform(0, 20), rng.uniform(0, 20)}};
        f.board.traces.push_back(t);
        AIPcbMetrics::Board::Via v;
        v.net = nets[rng.below(3)];
        v.x = rng.uniform(0, 20);
        v.y = rng.uniform(0, 20);
        f.board.vias.push_back(v);
    }
    f.rules.classes.push_back(AIPcbRules::NetClass());
    f.rules.classes[1].name = "Wide";
    f.rules.classes[1].clearanceMm = 0.4;
    f.rules.assignments["B"] = "Wide";
    Router& r = f.prepared();
    int decided = 0;
    for (int i = 0; i < 600; ++i) {
        const int net = rng.below(3);
        const int layerId = rng.chance(0.5) ? 0 : 31;
        const Point p{rng.uniform(0, 20), rng.uniform(0, 20)};
        const double angle = rng.uniform(0, 6.283185307179586), len = rng.uniform(0, 3);
        const Point q{p.x + len * std::cos(angle), p.y + len * std::sin(angle)};
        const double hw = rng.uniform(0.05, 0.3);
        const double own = r.netRules[net].clearance;
        // Least margin (gap - clearance) over the other nets' copper, sampled densely.
        double margin = 1e30;
        for (const Copper& c : r.copper) {
            if (c.net == net || !(c.layerMask & (1u << (layerId & 31)))) continue;
            const double cl = std::max(c.net >= 0 ? r.netRules[c.net].clearance : own, own);
            for (int k = 0; k <= 500; ++k) {
                const Point s{p.x + (q.x - p.x) * k / 500, p.y + (q.y - p.y) * k / 500};
                margin = std::min(margin, copperDistance(c, s) - hw - cl);
            }
        }
        if (std::fabs(margin) < 0.01) continue;
        ++decided;
        EXPECT_EQ(r.segmentClear(net, layerId, p.x, p.y, q.x, q.y, hw), margin >= 0) << i << " margin " << margin;
    }
    EXPECT_GT(decided, 500);
}

TEST(GridRouterSegments, RasteriseFollowsTheLine) {
    BvTest::Rng rng(5);
    Fixture f;
    f.board = board(10, 6);
    Router& r = f.prepared();
    for (int i = 0; i < 200; ++i) {
        Piece piece;
        piece.layer = rng.below(2);
        for (int k = 0; k < 3; ++k) piece.points.push_back({rng.uniform(0, 10), rng.uniform(0, 6)});
        std::vector<LayerCell> cells;
        r.rasterise(piece, cells);
        // Every cell lies within half a cell's diagonal of the polyline; none repeats at once.
        std::set<int> dense;
        for (std::size_t s = 0; s + 1 < piece.points.size(); ++s) {
            const Point a = piece.points[s], b = piece.points[s + 1];
            for (int k = 0; k <= 4000; ++k)
                dense.insert(r.colOf(a.x + (b.x - a.x) * k / 4000) + r.rowOf(a.y + (b.y - a.y) * k / 4000) * r.cols);
        }
        ASSERT_FALSE(cells.empty());
        EXPECT_EQ(cells.front().second, r.colOf(piece.points[0].x) + r.rowOf(piece.points[0].y) * r.cols);
        EXPECT_EQ(cells.back().second, r.colOf(piece.points[2].x) + r.rowOf(piece.points[2].y) * r.cols);
        for (std::size_t k = 0; k < cells.size(); ++k) {
            EXPECT_EQ(cells[k].first, piece.layer);
            EXPECT_TRUE(dense.count(cells[k].second)) << i;
            if (k > 0) {
                EXPECT_NE(cells[k], cells[k - 1]);
            }
        }
    }
    Piece dot{1, {{3.05, 2.05}, {3.05, 2.05}}};
    std::vector<LayerCell> one;
    r.rasterise(dot, one);
    EXPECT_EQ(one, (std::vector<LayerCell>{{1, r.colOf(3.05) + r.rowOf(2.05) * r.cols}}));
    Piece single{0, {{1, 1}}};
    r.rasterise(single, one);
    EXPECT_EQ(one.size(), 1u);
}

TEST(GridRouterSegments, ClearSegmentAgainstDenseSampling) {
    BvTest::Rng rng(7);
    Fixture f;
    f.board = board(8, 8);
    f.board.parts.push_back(part("R1", 2, 2, {pad("1", "A", 0, 0), pad("2", "B", 3, 0)}));
    Router& r = f.prepared();
    const int a = r.netIndex.at("A");
    // Random closures, reservations and use on both layers.
    for (int l = 0; l < 2; ++l)
        for (int c = 0; c < r.cols * r.rows; ++c) {
            const double u = rng.unit();
            int& o = r.profiles[0].ownerGrid[l][c];
            if (u < 0.04)
                o = kClosed;
            else if (u < 0.07)
                o = 1 - a;
            else if (u < 0.09)
                o = a;
            if (rng.chance(0.02)) r.useCount[0][l][c] = 1;
        }
    auto open = [&](int l, int col, int row) {
        const int c = col + row * r.cols;
        const int o = r.profiles[0].ownerGrid[l][c];
        return r.useCount[0][l][c] == 0 && (o == kFree || o == a);
    };
    int clear = 0;
    for (int i = 0; i < 2000; ++i) {
        const int l = rng.below(2);
        const int c0 = 2 + rng.below(r.cols - 4), r0 = 2 + rng.below(r.rows - 4);
        const int kind = rng.below(3), n = rng.below(12);
        const int sc = rng.chance(0.5) ? 1 : -1, sr = rng.chance(0.5) ? 1 : -1;
        int c1 = c0, r1 = r0;
        if (kind == 0) c1 += sc * n;
        if (kind == 1) r1 += sr * n;
        if (kind == 2) {
            c1 += sc * n;
            r1 += sr * n;
        }
        if (c1 < 0 || r1 < 0 || c1 >= r.cols || r1 >= r.rows) continue;
        // Cells met by the centre line, shifted a hair to either side so that a diagonal
        // step meets both cells beside its corner.
        bool want = true;
        const double x0 = c0 + 0.5, y0 = r0 + 0.5, x1 = c1 + 0.5, y1 = r1 + 0.5;
        const double len = std::hypot(x1 - x0, y1 - y0);
        const double nx = len > 0 ? -(y1 - y0) / len : 0, ny = len > 0 ? (x1 - x0) / len : 0;
        const int samples = 100 * (n + 1);
        for (int k = 0; k <= samples && want; ++k)
            for (double side : {-0.03, 0.0, 0.03}) {
                const double x = x0 + (x1 - x0) * k / samples + side * nx, y = y0 + (y1 - y0) * k / samples + side * ny;
                if (!open(l, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)))) want = false;
            }
        clear += want;
        EXPECT_EQ(r.clearSegment(a, l, c0, r0, c1, r1), want) << c0 << "," << r0 << " -> " << c1 << "," << r1;
    }
    EXPECT_GT(clear, 150);

    // Cells of the net's own terminals are open whatever their owner, but not when used.
    const int cell = r.colOf(2) + r.rowOf(2) * r.cols;
    r.profiles[0].ownerGrid[0][cell] = kClosed;
    r.useCount[0][0][cell] = 0;
    EXPECT_FALSE(r.clearSegment(a, 0, r.colOf(2), r.rowOf(2), r.colOf(2), r.rowOf(2)));
    r.ownStamp[cell] = ++r.ownStampCounter;
    EXPECT_TRUE(r.clearSegment(a, 0, r.colOf(2), r.rowOf(2), r.colOf(2), r.rowOf(2)));
    r.useCount[0][0][cell] = 1;
    EXPECT_FALSE(r.clearSegment(a, 0, r.colOf(2), r.rowOf(2), r.colOf(2), r.rowOf(2)));
}

TEST(GridRouterOwners, NonFiniteCopperIsSkipped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Fixture f;
    f.board.parts.push_back(part("R1", 3, 5, {pad("1", "A", 0, 0), pad("2", "A", 4, 0)}));
    f.board.parts.push_back(part("R2", nan, 5, {pad("1", "A", 0, 0)}));
    AIPcbMetrics::Board::Trace t;
    t.net = "A";
    t.points = {{1, 1}, {nan, 1}, {2, 2}, {3, 2}};
    f.board.traces.push_back(t);
    AIPcbMetrics::Board::Via v;
    v.net = "A";
    v.x = inf;
    f.board.vias.push_back(v);
    AIPcbMetrics::Board::CopperShape s;
    s.net = "B";
    s.filled = true;
    s.ring = {{1, 1}, {nan, 2}, {2, 2}};
    f.board.copperShapes.push_back(s);
    Router& r = f.prepared();
    // Two pads and the one finite segment; the pad, via and shape with bad points make nothing.
    ASSERT_EQ(r.copper.size(), 3u);
    EXPECT_EQ(r.copper[2].kind, Copper::Segment);
    const int a = r.netIndex.at("A");
    EXPECT_EQ(r.terminals[a].size(), 5u); // two pads and three track points
    EXPECT_EQ(r.routes[a].needed, 3); // the track is cut at its bad point

    // Far-flung pieces are rasterised and marked with a bounded number of samples.
    Piece far{0, {{-1e12, 5}, {1e12, 5}}};
    std::vector<LayerCell> cells;
    r.rasterise(far, cells);
    EXPECT_LE(cells.size(), static_cast<std::size_t>(r.cols + r.rows + 2));
    r.routes[a].pieces = {far, Piece{0, {{nan, 5}, {5, 5}}}};
    r.mark(a);
    EXPECT_FALSE(r.routes[a].marks.empty());
}

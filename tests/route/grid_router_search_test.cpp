// The net search: step and via costs, the tree of one net, paths turned into copper.

#include "router_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace routertest;
using AIPcbRouter::Cause;
using AIPcbRouter::detail::kClosed;
using AIPcbRouter::detail::LayerCell;
using AIPcbRouter::detail::Piece;
using AIPcbRouter::detail::Point;
using AIPcbRouter::detail::Route;

namespace {

// Two pads of net A, at (3, 5) and (17, 5) on the top.
void twoPads(Fixture& f) {
    // The x + y sums of the pads are 8 and 22, so R1 is the seed wherever a test routes this net,
    // and the path found runs from R2 back to R1.
    f.board.parts.push_back(part("R1", 3, 5, {pad("1", "A", 0, 0)}));
    f.board.parts.push_back(part("R2", 17, 5, {pad("1", "A", 0, 0)}));
}

// The tolerance is needed because cell centres and offsets come from floating-point sums, which
// need not land exactly on a decimal such as 5.1.
bool same(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y) < 1e-9; }

// Index into searchCells: layer after layer, row after row within a layer. Parent links use the
// same numbering, so a parent can be compared with the result directly.
int at(const Router& r, int layer, int col, int row) {
    return static_cast<int>(layer * r.cellsPerLayer + col + row * r.cols);
}

} // namespace

// Each case starts a search from one cell and cuts it off early. The checks then read the costs it
// left on the start's neighbours, where the total is still the cost of a single step.
TEST(GridRouterSearch, StepAndViaCosts) {
    struct Case {
        const char* style;
        char letter;
        float x, y, diagonal, via;
    };
    // The diagonal costs are written as products because they are compared exactly, with
    // EXPECT_EQ. A layer's letter makes steps across its direction dearer, 1.8 in the manhattan
    // style and 1.15 in the diagonal one; with letter 0 both axes cost 1.
    const Case cases[] = {
        {"manhattan", 'h', 1.0f, 1.8f, 1.4142135f * 1.25f, 10.0f},
        {"manhattan", 'v', 1.8f, 1.0f, 1.4142135f * 1.25f, 10.0f},
        {"Diagonal", 'h', 1.0f, 1.8f, 1.4142135f * 1.25f, 10.0f}, // not "diagonal": manhattan
        {"diagonal", 'h', 1.0f, 1.15f, 1.4142135f * 1.05f, 15.0f},
        {"diagonal", 'v', 1.15f, 1.0f, 1.4142135f * 1.05f, 15.0f},
        {"manhattan", 0, 1.0f, 1.0f, 1.4142135f, 10.0f},
    };
    for (const Case& c : cases) {
        Fixture f;
        twoPads(f);
        f.rules.layers[0].direction = c.letter;
        f.options.routeStyle = c.style;
        Router& r = f.prepared();
        // Twenty expansions are enough to open the start and price its neighbours but not to reach
        // the target, so search returns false and its cells can be inspected.
        r.nodeBudget = 20;
        std::vector<LayerCell> path;
        const int a = r.netIndex.at("A");
        EXPECT_FALSE(r.search(a, {{0, 50 + 25 * r.cols}}, {{19, 9}}, path));
        EXPECT_EQ(r.searchCells[at(r, 0, 51, 25)].cost, c.x) << c.style << c.letter;
        EXPECT_EQ(r.searchCells[at(r, 0, 50, 26)].cost, c.y) << c.style << c.letter;
        EXPECT_EQ(r.searchCells[at(r, 0, 51, 26)].cost, c.diagonal) << c.style << c.letter;
        // Same column and row on the other layer: the cost is that of the via alone, with no step
        // added.
        EXPECT_EQ(r.searchCells[at(r, 1, 50, 25)].cost, c.via) << c.style << c.letter;
        EXPECT_EQ(r.searchCells[at(r, 0, 51, 25)].parent, at(r, 0, 50, 25));
    }
    // A net's own via cost overrides the option.
    Fixture f;
    twoPads(f);
    f.options.netViaCost["A"] = 3;
    Router& r = f.prepared();
    r.nodeBudget = 20;
    std::vector<LayerCell> path;
    r.search(r.netIndex.at("A"), {{0, 50 + 25 * r.cols}}, {{19, 9}}, path);
    // The net's value takes the place of the style's 10 or 15; it is neither added to it nor
    // scaled by the style.
    EXPECT_EQ(r.searchCells[at(r, 1, 50, 25)].cost, 3.0f);
    EXPECT_EQ(r.searches, 1);
    // The count ends exactly on nodeBudget, so the budget is a hard limit on expansions for a
    // search that finds nothing.
    EXPECT_EQ(r.expansions, 20);
}

TEST(GridRouterSearch, TurnsCostInTheDiagonalStyleOnly) {
    for (const char* style : {"diagonal", "manhattan"}) {
        Fixture f;
        twoPads(f);
        // With a second layer the search could leave the corridor through a via. On one layer it
        // ends when the seven open cells are used up.
        f.rules.layers.resize(1);
        f.options.routeStyle = style;
        Router& r = f.prepared();
        // An L-shaped corridor: right from (50, 25) to (53, 25), then down to (53, 28).
        for (int& o : r.profiles[0].ownerGrid[0]) o = kClosed;
        // Owner -1 means that no net holds the cell, so any net may enter it.
        for (int col = 50; col <= 53; ++col) r.profiles[0].ownerGrid[0][col + 25 * r.cols] = -1;
        for (int row = 26; row <= 28; ++row) r.profiles[0].ownerGrid[0][53 + row * r.cols] = -1;
        std::vector<LayerCell> path;
        EXPECT_FALSE(r.search(r.netIndex.at("A"), {{0, 50 + 25 * r.cols}}, {{19, 9}}, path));
        const bool diagonal = std::string(style) == "diagonal";
        EXPECT_EQ(r.searchCells[at(r, 0, 51, 25)].cost, 1.0f); // no turn out of the start
        EXPECT_EQ(r.searchCells[at(r, 0, 53, 25)].cost, 3.0f);
        // Three steps right and three down cost 6; the diagonal style adds 1.5 for the right-angle
        // turn at (53, 25). The 6 also shows that no diagonal step cuts the corner from (52, 25)
        // to (53, 26) between closed cells: that way would cost only 2 + 1.414 + 2 = 5.414.
        EXPECT_EQ(r.searchCells[at(r, 0, 53, 28)].cost, diagonal ? 7.5f : 6.0f) << style;
    }
}

TEST(GridRouterSearch, ViaFootprint) {
    Fixture f;
    twoPads(f);
    Router& r = f.prepared();
    const int a = r.netIndex.at("A");
    // Radius (0.3 - 0.125) + 0.75 x 0.2 = 0.325 mm: two cells each way.
    float extra = -1;
    // The whole reach of two cells must lie on the grid. Column 1 would need column -1 and is
    // refused, while column 2 just fits, using columns 0 to 4. At the far side cols - 3 is the
    // last that fits, for cols - 2 would need column cols.
    EXPECT_FALSE(r.viaFootprint(a, 1, 20, extra));
    EXPECT_TRUE(r.viaFootprint(a, 2, 20, extra));
    EXPECT_EQ(extra, 0.0f);
    EXPECT_FALSE(r.viaFootprint(a, r.cols - 2, 20, extra));
    EXPECT_TRUE(r.viaFootprint(a, r.cols - 3, 20, extra));
    EXPECT_FALSE(r.viaFootprint(a, 20, 1, extra));
    EXPECT_FALSE(r.viaFootprint(a, 20, r.rows - 2, extra));
    // Use and history under the footprint add to its cost, or refuse it with overlap forbidden.
    ++r.viaCacheCounter;
    // The via is tried at (20, 20), so this cell is one off on both axes, 0.283 mm away and inside
    // the 0.325 mm disc.
    r.useCount[0][1][21 + 21 * r.cols] = 2;
    r.history[0][21 + 20 * r.cols] = 0.25f;
    EXPECT_TRUE(r.viaFootprint(a, 20, 20, extra));
    // Each use adds 0.5 and history adds its own value: 2 x 0.5 + 0.25 = 1.25.
    EXPECT_FLOAT_EQ(extra, 2 * 0.5f + 0.25f);
    r.overlapForbidden = true;
    EXPECT_TRUE(r.viaFootprint(a, 20, 20, extra)); // cached for this net's search
    // The answer for a cell is kept until this counter moves. After a change to use, history or
    // overlapForbidden it must be raised, or the old answer comes back, as the check above shows.
    ++r.viaCacheCounter;
    EXPECT_FALSE(r.viaFootprint(a, 20, 20, extra));
    r.useCount[0][1][22 + 21 * r.cols] = 2; // outside the disc: no effect
    r.useCount[0][1][21 + 21 * r.cols] = 0;
    ++r.viaCacheCounter;
    // Overlap is still forbidden here. Cell (22, 21) is 0.447 mm from the centre, outside the
    // disc, so its use does not refuse the via; nor does the history left at (21, 20), which only
    // costs.
    EXPECT_TRUE(r.viaFootprint(a, 20, 20, extra));
}

TEST(GridRouterSearch, OneGroupNeedsNoSearch) {
    Fixture f;
    f.board.parts.push_back(part("R1", 3, 5, {pad("1", "A", 0, 0), pad("2", "B", 2, 0)}));
    f.board.parts.push_back(part("R2", 8, 5, {pad("1", "B", 0, 0)}));
    Router& r = f.prepared();
    const int a = r.netIndex.at("A");
    // A has a single pad, so there is nothing to join: the net counts as routed although no
    // connection was made.
    r.routeNet(a);
    EXPECT_TRUE(r.routes[a].routed);
    EXPECT_EQ(r.routes[a].made, 0);
    EXPECT_EQ(r.searches, 0);
}

TEST(GridRouterSearch, RoundAWallOnOneLayer) {
    Fixture f;
    twoPads(f);
    f.rules.layers.resize(1);
    // The board is 10 mm high, so the only way past on one layer is the gap between y 8 and y 10.
    f.definition.keepouts.push_back(wall(9.5, 0, 10.5, 8));
    Router& r = f.prepared();
    const int a = r.netIndex.at("A");
    r.routeNet(a);
    const Route& route = r.routes[a];
    EXPECT_TRUE(route.routed);
    EXPECT_EQ(route.made, 1);
    EXPECT_TRUE(route.misses.empty());
    EXPECT_TRUE(route.vias.empty());
    ASSERT_EQ(route.pieces.size(), 1u);
    const std::vector<Point>& pts = route.pieces[0].points;
    // From the searched pad to the seed, the pad with the least x + y.
    EXPECT_TRUE(same(pts.front(), {17, 5}));
    EXPECT_TRUE(same(pts.back(), {3, 5}));
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        // No two points in a row may coincide, as that would give a segment of no length.
        EXPECT_GE(std::hypot(pts[i + 1].x - pts[i].x, pts[i + 1].y - pts[i].y), 1e-6);
        // Every stretch keeps the track's half width from the wall.
        for (int k = 0; k <= 100; ++k) {
            const double x = pts[i].x + (pts[i + 1].x - pts[i].x) * k / 100;
            const double y = pts[i].y + (pts[i + 1].y - pts[i].y) * k / 100;
            // Distance from the sample to the wall's rectangle, 0 inside it. The wall begins at
            // the board's edge, y 0, so only the side beyond y 8 counts: (9, 8.5) gives 0.5 and
            // 0.5, hence 0.707 mm.
            const double dx = std::max({9.5 - x, 0.0, x - 10.5}), dy = std::max(y - 8.0, 0.0);
            EXPECT_GE(std::hypot(dx, dy), 0.125) << i << ": " << x << "," << y;
        }
    }
    // Smoothing leaves few corners: the run round the wall is not cell by cell.
    EXPECT_LT(pts.size(), 12u);
    // Every piece cell is open to the net.
    std::vector<LayerCell> cells;
    r.rasterise(route.pieces[0], cells);
    for (const LayerCell& lc : cells) {
        const int o = r.profiles[0].ownerGrid[0][lc.second];
        // A cell may be free, owned by the net, or stamped as the net's own. A stamp is valid only
        // while it equals the current counter, so older stamps need no clearing.
        EXPECT_TRUE(o == -1 || o == a || r.ownStamp[lc.second] == r.ownStampCounter);
    }
    EXPECT_GT(r.searches, 0);
    EXPECT_GT(r.expansions, 0);

    // The same board again gives the same route.
    Fixture g;
    twoPads(g);
    g.rules.layers.resize(1);
    g.definition = f.definition;
    Router& s = g.prepared();
    // The index taken from the first router fits the second because both number their nets in the
    // same order from equal boards.
    s.routeNet(a);
    ASSERT_EQ(s.routes[a].pieces.size(), 1u);
    ASSERT_EQ(s.routes[a].pieces[0].points.size(), pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) EXPECT_TRUE(same(s.routes[a].pieces[0].points[i], pts[i]));
}

TEST(GridRouterSearch, ViasUnderAWallOnTheTop) {
    Fixture f;
    twoPads(f);
    // The wall is on the top alone and reaches past both board edges, so there is no way round it
    // there: the track must go down and come up again.
    f.definition.keepouts.push_back(wall(9.5, -1, 10.5, 11, {0}));
    Router& r = f.prepared();
    const int a = r.netIndex.at("A");
    r.routeNet(a);
    const Route& route = r.routes[a];
    EXPECT_EQ(route.made, 1);
    EXPECT_EQ(route.vias.size(), 2u);
    bool bottom = false;
    for (const Piece& p : route.pieces) bottom = bottom || p.layer == 1;
    EXPECT_TRUE(bottom);
    for (const Point& v : route.vias) EXPECT_TRUE(v.x < 9.5 || v.x > 10.5);
}

TEST(GridRouterSearch, SmoothingWithKnees) {
    Fixture f;
    twoPads(f);
    Router& r = f.prepared();
    const int a = r.netIndex.at("A");
    using Cells = std::vector<std::pair<int, int>>;
    // The run covers 5 columns and 2 rows, so a single knee splits it into 2 diagonal and 3
    // straight steps, in either order.
    const Cells stairs{{10, 10}, {11, 10}, {12, 10}, {13, 10}, {14, 11}, {15, 12}};
    EXPECT_EQ(r.smoothRun(a, 0, stairs), (Cells{{10, 10}, {12, 12}, {15, 12}})); // diagonal first
    // (11, 11) lies on the diagonal from (10, 10) to (12, 12). Closing it rules out that knee and
    // leaves the one at (13, 10).
    r.profiles[0].ownerGrid[0][11 + 11 * r.cols] = kClosed;
    EXPECT_EQ(r.smoothRun(a, 0, stairs), (Cells{{10, 10}, {13, 10}, {15, 12}})); // diagonal last
    // (14, 10) is not on the path but beside its diagonal step from (13, 10) to (14, 11); the
    // corners must stay as they were.
    r.profiles[0].ownerGrid[0][14 + 10 * r.cols] = kClosed;
    EXPECT_EQ(r.smoothRun(a, 0, stairs), (Cells{{10, 10}, {13, 10}, {15, 12}}));
    EXPECT_EQ(r.smoothRun(a, 0, Cells{{10, 10}, {11, 10}, {12, 10}, {13, 10}}), (Cells{{10, 10}, {13, 10}}));
    EXPECT_EQ(r.smoothRun(a, 0, Cells{{10, 10}, {11, 10}}), (Cells{{10, 10}, {11, 10}}));
    // Nothing but the path open: every step is kept, collinear steps folded.
    for (int& o : r.profiles[0].ownerGrid[0]) o = kClosed;
    for (const auto& c : stairs) r.profiles[0].ownerGrid[0][c.first + c.second * r.cols] = -1;
    EXPECT_EQ(r.smoothRun(a, 0, stairs), (Cells{{10, 10}, {13, 10}, {15, 12}}));
}

TEST(GridRouterSearch, LayerChangesReuseNearbyVias) {
    Fixture f;
    twoPads(f);
    AIPcbMetrics::Board::Via old;
    old.net = "A";
    old.x = 12.1;
    old.y = 3.1;
    f.board.vias.push_back(old);
    Router& r = f.prepared();
    const int a = r.netIndex.at("A");
    r.routeNet(a);
    Route& route = r.routes[a];
    // The copper routeNet laid is dropped and replaced by one via, so that the counts below come
    // from the path given to pathToCopper.
    route.pieces.clear();
    route.vias = {{8.1, 3.1}};
    const int g = r.groups[a][1]; // the group of R2.1
    auto cell = [&](double x, double y) { return r.colOf(x) + r.rowOf(y) * r.cols; };
    // Down at (8.5, 3.1), 0.4 mm from the route's via (within drill + gap 0.55), up again on
    // the board's own via of the net.
    const std::vector<LayerCell> path{{0, cell(6.1, 3.1)}, {0, cell(8.5, 3.1)}, {1, cell(8.5, 3.1)},
                                      {1, cell(12.1, 3.1)}, {0, cell(12.1, 3.1)}, {0, cell(13.1, 3.1)}};
    // Three stretches by layer give three pieces. Both neighbours of a reused via must end on the
    // via itself, not on the path's cell 0.4 mm away, or the copper would not meet.
    r.pathToCopper(a, g, path);
    EXPECT_EQ(route.vias.size(), 1u);
    ASSERT_EQ(route.pieces.size(), 3u);
    EXPECT_TRUE(same(route.pieces[0].points.back(), {8.1, 3.1}));
    EXPECT_TRUE(same(route.pieces[1].points.front(), {8.1, 3.1}));
    EXPECT_TRUE(same(route.pieces[1].points.back(), {12.1, 3.1}));
    EXPECT_TRUE(same(route.pieces[2].points.front(), {12.1, 3.1}));
    // A change far from any via adds one.
    route.pieces.clear();
    // Only the pieces were cleared, so the via at (8.1, 3.1) is still there, 4.5 mm off. That is
    // too far to reuse, and the new via becomes the second, on the centre of the cell where the
    // layer changes.
    r.pathToCopper(a, g, {{0, cell(5.1, 7.1)}, {0, cell(6.1, 7.1)}, {1, cell(6.1, 7.1)}, {1, cell(7.1, 7.1)}});
    EXPECT_EQ(route.vias.size(), 2u);
    EXPECT_TRUE(same(route.vias[1], r.cellCentre(cell(6.1, 7.1))));
}

TEST(GridRouterSearch, PathEndsOnPiecesEscapesAndPads) {
    Fixture f;
    f.board.parts.push_back(part("R1", 2, 5, {pad("1", "A", 0, 0)}));
    f.board.parts.push_back(part("R2", 18, 5, {pad("1", "A", 0, 0)}));
    f.board.parts.push_back(part("R3", 10, 8, {pad("1", "A", 0, 0)}));
    f.rules.layers.resize(1);
    Router& r = f.prepared();
    const int a = r.netIndex.at("A");
    r.routeNet(a);
    Route& route = r.routes[a];
    ASSERT_EQ(route.made, 2);
    EXPECT_TRUE(same(route.pieces[0].points.front(), {10, 8})); // R3 is nearer the seed R1 than R2
    EXPECT_TRUE(same(route.pieces[0].points.back(), {2, 5}));
    // Paths from R2's cell onto each kind of tree cell that routeNet left.
    const std::vector<LayerCell> start{{0, r.colOf(18) + r.rowOf(5) * r.cols}};
    const int g = r.groups[a][1];
    bool piece = false, escape = false;
    for (const auto& [index, entry] : r.treeMap) {
        // Kind 0 is passed over; kind 1 is a cell of a piece and kind 2 of an escape. One cell of
        // each of these two is tried.
        if (entry.first == 0 || (entry.first == 1 && piece) || (entry.first == 2 && escape)) continue;
        std::vector<LayerCell> path = start;
        // The map's key serves directly as a cell of layer 0, which holds because the fixture has
        // one signal layer.
        path.emplace_back(0, index);
        const std::size_t pieces = route.pieces.size(), junctions = route.junctions.size();
        r.pathToCopper(a, g, path);
        ASSERT_EQ(route.pieces.size(), pieces + 1);
        const std::vector<Point>& pts = route.pieces.back().points;
        EXPECT_TRUE(same(pts.front(), {18, 5}));
        if (entry.first == 1) {
            piece = true;
            ASSERT_EQ(route.junctions.size(), junctions + 1);
            // For a piece cell the entry's second number is the index of the piece, and the join
            // is recorded as a junction at that cell's centre.
            EXPECT_EQ(route.junctions.back().piece, entry.second);
            EXPECT_TRUE(same(route.junctions.back().point, r.cellCentre(index)));
            EXPECT_TRUE(same(pts.back(), r.cellCentre(index)));
        } else {
            escape = true;
            // An escape entry packs two indices into one number: 35 would be terminal 2, escape 3.
            // This holds only while a terminal has at most 16 escapes.
            const auto& t = r.terminals[a][entry.second / 16];
            const auto& e = t.escapes[entry.second % 16];
            // Start, escape point and pad centre are the least there can be: the path must run
            // through the escape to the pad, not stop at the cell.
            ASSERT_GE(pts.size(), 3u);
            EXPECT_TRUE(same(pts[pts.size() - 2], {e.x, e.y}));
            EXPECT_TRUE(same(pts.back(), t.centre));
            EXPECT_EQ(route.junctions.size(), junctions);
        }
    }
    // Without this the test would pass even if the tree had held no cell of one kind.
    EXPECT_TRUE(piece && escape);
}

TEST(GridRouterSearch, StopAndTimeLeaveTheRestUntried) {
    for (bool stop : {true, false}) {
        Fixture f;
        twoPads(f);
        f.board.parts.push_back(part("R3", 10, 8, {pad("1", "A", 0, 0), pad("2", "A", 1, 0)}));
        Router& r = f.prepared();
        const int a = r.netIndex.at("A");
        // A limit of -1 has already run out when the net is begun, so both cases end before the
        // first search.
        if (stop)
            r.stopped = true;
        else
            r.timeLimit = -1;
        r.routeNet(a);
        const Route& route = r.routes[a];
        EXPECT_EQ(r.searches, 0);
        EXPECT_FALSE(route.routed);
        ASSERT_EQ(route.misses.size(), 3u); // one per group: R2.1, R3.1 and R3.2
        EXPECT_EQ(route.misses[0].end, "R2.1");
        EXPECT_EQ(route.misses[1].end, "R3.1");
        EXPECT_EQ(route.misses[0].cause, stop ? Cause::Stopped : Cause::Time);
        EXPECT_EQ(route.misses[0].detail, stop ? "the run was stopped before it was tried"
                                               : "the time limit ran out before it was tried");
        EXPECT_EQ(r.timedOut, !stop);
    }
}

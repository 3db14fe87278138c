// Marking a route in every profile, its rip-up, and the five explanations of a miss.

#include "route_checker.h"
#include "router_fixture.h"
#include "route/second_router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <tuple>

using namespace routertest;
using AIPcbRouter::Cause;
using AIPcbRouter::detail::Mark;
using AIPcbRouter::detail::Piece;
using AIPcbRouter::detail::Point;
using AIPcbRouter::detail::Route;

namespace {

// Net A: a free pad R1 at (3, 5), the seed, and R2 at (15, 5), whose join is explained.
void twoPads(Fixture& f) {
    f.board.parts.push_back(part("R1", 3, 5, {pad("1", "A", 0, 0)}));
    f.board.parts.push_back(part("R2", 15, 5, {pad("1", "A", 0, 0)}));
}

// A square track of `net` round (15, 5), `grow` mm out from the 4 mm square, on both layers;
// an id of 0 or more makes it the application's copper, below 0 an engine's.
void ring(AIPcbMetrics::Board& b, int id, const std::string& net = "X", double grow = 0) {
    const double lo = 3 - grow, hi = 7 + grow, left = 13 - grow, right = 17 + grow;
    for (int layer : {0, 31}) {
        AIPcbMetrics::Board::Trace t;
        t.net = net;
        t.layer = layer;
        t.width = 0.4;
        t.id = id;
        t.points = {{left, lo}, {right, lo}, {right, hi}, {left, hi}, {left, lo}};
        b.traces.push_back(t);
    }
}

const Route::Miss& onlyMiss(const Router& r, int net) {
    const Route& route = r.routes[net];
    EXPECT_EQ(route.misses.size(), 1u);
    return route.misses.front();
}

const char* kProfile = "0.25 mm track at 0.20 mm clearance";

// A pad of net A at (x, 5.1), on a cell's centre, in a channel between two tall pads of other
// nets 0.345 mm off its middle, with no narrower profile: a 0.25 mm track along the channel
// keeps the 0.2 mm clearance, but every cell of it lies within the grid's margin of its walls.
void channel(Fixture& f, double x) {
    f.rules.fab.trackMm = 0.25;
    f.rules.fab.spaceMm = 0.2;
    f.board.parts.push_back(part("U1", x, 5.1, {pad("1", "A", 0, 0, 0.2, 0.3)}));
    f.board.parts.push_back(part("W1", x - 0.545, 5.1, {pad("1", "N1", 0, 0, 0.4, 6.0)}));
    f.board.parts.push_back(part("W2", x + 0.545, 5.1, {pad("1", "N2", 0, 0, 0.4, 6.0)}));
}

} // namespace

TEST(GridRouterMarks, ProfileText) {
    EXPECT_EQ(AIPcbRouter::detail::profileText(0.125, 0.2), kProfile);
    EXPECT_EQ(AIPcbRouter::detail::profileText(0.0635, 0.1), "0.13 mm track at 0.10 mm clearance");
}

TEST(GridRouterMarks, OnePieceInEveryProfile) {
    Fixture f;
    twoPads(f);
    AIPcbRules::NetClass fine;
    fine.name = "Fine";
    fine.trackMm = 0.1;
    fine.clearanceMm = 0.1;
    f.rules.classes.push_back(fine);
    f.rules.assignments["B"] = "Fine";
    f.board.parts.push_back(part("R3", 3, 8, {pad("1", "B", 0, 0), pad("2", "B", 3, 0)}));
    Router& r = f.prepared();
    ASSERT_EQ(r.profiles.size(), 2u);
    const int a = r.netIndex.at("A");
    Route& route = r.routes[a];
    route.pieces = {Piece{0, {{8, 5}, {9, 5}}}};
    r.mark(a);
    const double q = r.pitch / 4;
    for (int p = 0; p < 2; ++p) {
        // The 1 mm piece at 0.2 mm is marked from 11 samples, 0.1 mm apart.
        const double reach = std::max(r.profiles[p].clearance, 0.2) + 0.125 + r.profiles[p].halfWidth + q;
        std::set<int> want;
        for (int t = 0; t <= 10; ++t)
            for (int c = 0; c < r.cols * r.rows; ++c) {
                const Point centre = r.cellCentre(c);
                if (std::hypot(centre.x - (8 + 0.1 * t), centre.y - 5) < reach) want.insert(c);
            }
        std::set<int> got;
        for (const Mark& m : route.marks)
            if (m.profile == p) {
                EXPECT_EQ(m.layer, 0);
                EXPECT_TRUE(got.insert(m.cell).second) << "counted twice";
            }
        EXPECT_EQ(got, want) << p;
        for (int c : want) EXPECT_EQ(r.useCount[p][0][c], 1);
    }
    r.ripUp(a);
    EXPECT_TRUE(route.marks.empty());
    for (const auto& perProfile : r.useCount)
        for (const auto& layer : perProfile)
            for (auto u : layer) ASSERT_EQ(u, 0);
}

TEST(GridRouterMarks, ViasOnEveryLayerAndSaturatedCounts) {
    Fixture f;
    twoPads(f);
    f.rules.layers.insert(f.rules.layers.begin() + 1, AIPcbRules::Layer());
    f.rules.layers[1].id = 1;
    Router& r = f.prepared();
    ASSERT_EQ(r.layerCount, 3);
    const int a = r.netIndex.at("A");
    Route& route = r.routes[a];
    route.vias = {{10.1, 5.1}};
    const int centre = r.colOf(10.1) + r.rowOf(5.1) * r.cols;
    r.useCount[0][2][centre] = 65535;
    r.mark(a);
    std::set<std::tuple<int, int, int>> marks;
    for (const Mark& m : route.marks) marks.insert({m.profile, m.layer, m.cell});
    EXPECT_EQ(marks.size(), route.marks.size());
    EXPECT_TRUE(marks.count({0, 0, centre}));
    EXPECT_TRUE(marks.count({0, 1, centre}));
    EXPECT_FALSE(marks.count({0, 2, centre})); // saturated: no mark, so rip-up leaves it
    EXPECT_EQ(r.useCount[0][2][centre], 65535);
    r.ripUp(a);
    EXPECT_EQ(r.useCount[0][2][centre], 65535);
    EXPECT_EQ(r.useCount[0][1][centre], 0);
}

// A keepout round a pad closes every cell beside it, but no copper stands near its ways out:
// not enclosed, a line of what the grid found, tried again by the narrower profiles.
TEST(GridRouterMisses, NoFreeCellBesideAPadWhoseWaysOutKeepTheClearance) {
    Fixture f;
    twoPads(f);
    // Wide enough that no escape, 1.0 mm past the pad at most, gets out.
    f.definition.keepouts.push_back(wall(13, 3, 17, 7));
    Router& r = f.prepared();
    const int a = r.netIndex.at("A");
    r.routeNet(a);
    EXPECT_TRUE(r.terminals[a][1].escapes.empty());
    EXPECT_FALSE(r.terminals[a][1].hemmed);
    const Route::Miss& m = onlyMiss(r, a);
    EXPECT_EQ(m.end, "R2.1");
    EXPECT_EQ(m.cause, Cause::Search);
    EXPECT_EQ(m.detail, std::string("no free cell beside its pads was found on the grid for a ") + kProfile +
                            ", though not every way out along their axes was measured too near other copper; on the "
                            "grid the cells beside it are closed by a keepout");
    EXPECT_TRUE(m.noWayOut);
    EXPECT_TRUE(m.blockers.empty());
    EXPECT_FALSE(r.routes[a].routed);
}

// A pad of net A in a channel between two tall pads of other nets, 0.345 or 0.365 mm off its
// middle: a 0.25 mm track along it keeps the 0.2 mm clearance, but every cell of the channel
// lies within the grid's margin of its walls. Searched from the pad (no free cell beside it)
// or towards it (walled on the grid), the line says the grid closed the way; the way the exact
// steps found keeps every clearance by the independent check.
TEST(GridRouterMisses, AWayTheGridsMarginClosesIsMeasuredByExactSteps) {
    for (const double gap : {0.345, 0.365}) {
        for (const double other : {3.0, 18.5}) {
            SCOPED_TRACE("walls " + std::to_string(gap) + " off, the other pad at " + std::to_string(other));
            Fixture f;
            f.rules.fab.trackMm = 0.25; // no narrower profile
            f.rules.fab.spaceMm = 0.2;
            // On a cell's centre of the grid's 0.2 mm pitch.
            f.board.parts.push_back(part("U1", 15.1, 5.1, {pad("1", "A", 0, 0, 0.2, 0.3)}));
            f.board.parts.push_back(part("W1", 15.1 - gap - 0.2, 5.1, {pad("1", "N1", 0, 0, 0.4, 6.0)}));
            f.board.parts.push_back(part("W2", 15.1 + gap + 0.2, 5.1, {pad("1", "N2", 0, 0, 0.4, 6.0)}));
            f.board.parts.push_back(part("R1", other, other < 10 ? 5 : 9, {pad("1", "A", 0, 0)}));
            Router& r = f.prepared();
            ASSERT_NEAR(r.pitch, 0.2, 1e-9);
            const int a = r.netIndex.at("A");
            r.routeNet(a);
            const Route::Miss& m = onlyMiss(r, a);
            EXPECT_EQ(m.cause, Cause::Search);
            EXPECT_EQ(m.detail, std::string("no way from it to the rest of the net was found on the grid for a ") +
                                    kProfile +
                                    ": the grid closes cells within a margin of other copper, and a way "
                                    "through them keeps the clearance from all copper the pass began with, "
                                    "measured exactly step by step");
            EXPECT_TRUE(m.noWayOut);

            // The way again from the pad the line names, its cells' centres laid as a track.
            std::vector<AIPcbRouter::detail::LayerCell> goals;
            for (const auto& t : r.terminals[a])
                if (t.name == m.end) goals.insert(goals.end(), t.cells.begin(), t.cells.end());
            long long tests = AIPcbRouter::detail::kWallCornerTests;
            bool unmeasured = false;
            int count = 0;
            const int last = r.flood(a, r.profiles[0], goals, count, nullptr, &unmeasured, &tests);
            ASSERT_GE(last, 0);
            AIPcbMetrics::Board::Trace way;
            way.net = "A";
            way.layer = 0;
            way.width = 0.25;
            for (int x = last; x >= 0; x = r.floodParent[x]) {
                ASSERT_LT(x, r.cellsPerLayer);
                const Point c = r.cellCentre(x);
                way.points.push_back({c.x, c.y});
            }
            ASSERT_GE(way.points.size(), 2u);
            AIPcbRouter::Result laid;
            laid.traces.push_back(way);
            const routecheck::Report check = routecheck::check(f.board, f.definition, f.rules, laid);
            EXPECT_TRUE(check.breaches.empty()) << check.text();
        }
    }
}

// The same channel on a large board whose far side is ruled by tracks an engine laid, the rest
// of the net beyond them: the exact steps the explanation takes near the two ends find the way
// out of the channel, though every track's edge it meets further out would spend the budget.
TEST(GridRouterMisses, ExactStepsNearTheEndsFitTheBudgetOnABoardFullOfTracks) {
    Fixture f;
    f.board = routertest::board(120, 60);
    channel(f, 5.1);
    f.board.parts.push_back(part("R1", 117, 30, {pad("1", "A", 0, 0)}));
    for (double x = 20; x < 114; x += 1.5)
        for (const int layer : {0, 31}) {
            AIPcbMetrics::Board::Trace t;
            t.net = "X";
            t.layer = layer;
            t.width = 0.25;
            t.id = -1;
            for (int k = 0; k <= 116; ++k) t.points.push_back({x + (k % 2) * 0.1, 1 + 0.5 * k});
            f.board.traces.push_back(t);
        }
    f.options.expansionLimit = 2000000;
    const AIPcbRouter::Result r = f.run();
    ASSERT_EQ(r.unjoined.size(), 1u);
    EXPECT_EQ(r.unjoined[0].cause, Cause::Search);
    EXPECT_EQ(r.unjoined[0].detail, std::string("no way from it to the rest of the net was found on the grid for a ") +
                                        kProfile +
                                        ": the grid closes cells within a margin of other copper, and a way through "
                                        "them keeps the clearance from all copper the pass began with, measured "
                                        "exactly step by step");
}

// The same channel, its pad the seed, with a via an engine laid in each end of it: no way
// even stepping exactly, but without the vias one keeps the clearance, though not on the grid.
// The line names the vias' net, not walls that hold with no other track on the board.
TEST(GridRouterMisses, AWallOfLaidViasOverTheGridsMarginIsCongested) {
    Fixture f;
    channel(f, 15.1);
    f.board.parts.push_back(part("R1", 18.5, 9, {pad("1", "A", 0, 0)}));
    for (const double y : {2.7, 7.5}) {
        AIPcbMetrics::Board::Via v;
        v.x = 15.1;
        v.y = y;
        v.net = "X";
        v.size = 0.3;
        v.drill = 0.15;
        v.id = -1;
        f.board.vias.push_back(v);
    }
    const AIPcbRouter::Result r = f.run();
    ASSERT_EQ(r.unjoined.size(), 1u);
    EXPECT_EQ(r.unjoined[0].end, "R1.1");
    EXPECT_EQ(r.unjoined[0].cause, Cause::Congested) << r.unjoined[0].detail;
    EXPECT_NE(r.unjoined[0].detail.find("tracks of X took it"), std::string::npos) << r.unjoined[0].detail;
}

TEST(GridRouterMisses, WalledAndExisting) {
    // Walls of keepout round R2: the flood leaves its pad but finds no way out. The grid's
    // cells are all the search measured; held to the net routed alone off the grid, which
    // finds no way either, the line says the walls close it.
    Fixture f;
    twoPads(f);
    for (auto w : {wall(13, 3, 17, 3.4), wall(13, 6.6, 17, 7), wall(13, 3, 13.4, 7), wall(16.6, 3, 17, 7)})
        f.definition.keepouts.push_back(w);
    Router& r = f.prepared();
    const int a = r.netIndex.at("A");
    r.routeNet(a);
    const Route::Miss& m = onlyMiss(r, a);
    EXPECT_EQ(m.cause, Cause::Walled);
    EXPECT_EQ(m.detail, std::string("no way from it to the rest of the net was found on the grid for a ") + kProfile +
                            ", even with no other track on the board");
    r.measureWalls();
    EXPECT_EQ(m.cause, Cause::Walled);
    EXPECT_EQ(m.detail, std::string("pads, parts, the edge or a keepout leave no way from it to the rest of the net "
                                    "for a ") +
                            kProfile + ", even with no other track on the board");
    // A run that holds no wall to the net routed alone says what the grid measured.
    Fixture held;
    twoPads(held);
    held.definition.keepouts = f.definition.keepouts;
    held.options.holdWalls = false;
    Router& gridOnly = held.prepared();
    gridOnly.routeNet(a);
    gridOnly.measureWalls();
    EXPECT_EQ(onlyMiss(gridOnly, a).cause, Cause::Walled);
    EXPECT_EQ(onlyMiss(gridOnly, a).detail, std::string(AIPcbRouter::kWalledOnTheGrid) + " for a " + kProfile +
                                                ", even with no other track on the board");
    EXPECT_TRUE(gridOnly.soloRuns.empty());

    // The same walls made of the board's own tracks: without them a way exists.
    Fixture g;
    twoPads(g);
    ring(g.board, 1);
    Router& s = g.prepared();
    s.routeNet(a);
    const Route::Miss& e = onlyMiss(s, a);
    EXPECT_EQ(e.cause, Cause::Existing);
    EXPECT_EQ(e.detail, std::string("the board's own tracks and vias, which routing never moves, leave no way from it "
                                    "for a ") +
                            kProfile +
                            "; without them a way exists \u2014 lay the copper fresh (the layout's fresh option takes "
                            "the old tracks up first) or take them up by hand");
    ASSERT_EQ(s.freshProfiles.size(), s.profiles.size());
    EXPECT_FALSE(s.freshProfiles[0].ownerGrid.empty());
    // The fresh owner grid ignores the tracks but keeps the pads.
    EXPECT_EQ(owner(s, 0, 0, 13.1, 5.1), s.netIndex.at("X"));
    EXPECT_EQ(s.freshProfiles[0].ownerGrid[0][s.colOf(13.1) + s.rowOf(5.1) * s.cols], -1);

    // Keepout walls and old tracks together: the fresh flood fails too, so "walled".
    Fixture h;
    twoPads(h);
    ring(h.board, 1);
    h.definition = f.definition;
    Router& t = h.prepared();
    t.routeNet(a);
    EXPECT_EQ(onlyMiss(t, a).cause, Cause::Walled);

    // A walled line measured again on the board without its tracks, a way found: it says the
    // tracks close the way, and still names the group it named.
    Fixture k;
    twoPads(k);
    ring(k.board, 1);
    Router& u = k.prepared();
    Route::Miss walled;
    walled.end = "R2.1";
    walled.cause = Cause::Walled;
    walled.group = 1;
    u.routes[a].misses = {walled};
    u.measureWalls();
    EXPECT_EQ(onlyMiss(u, a).cause, Cause::Existing);
    EXPECT_EQ(onlyMiss(u, a).group, 1);

    // A walled line on a board whose only track lies far from the way found without it: no
    // track closes that way, so the line names none and says the search missed it.
    Fixture v;
    twoPads(v);
    AIPcbMetrics::Board::Trace far;
    far.net = "X";
    far.layer = 0;
    far.width = 0.25;
    far.id = -1;
    far.points = {{1, 9}, {4, 9}};
    v.board.traces.push_back(far);
    Router& w = v.prepared();
    w.routes[a].misses = {walled};
    w.measureWalls();
    EXPECT_EQ(onlyMiss(w, a).cause, Cause::Search) << onlyMiss(w, a).detail;
    EXPECT_EQ(onlyMiss(w, a).detail, std::string("a way exists but the search gave up before finding it: one keeps the "
                                                 "clearance for a ") +
                                         kProfile +
                                         " with no other track on the board, and no track or via lies along it");
    EXPECT_TRUE(onlyMiss(w, a).blockers.empty());
    EXPECT_EQ(onlyMiss(w, a).group, 1);

    // The same on B.Cu beside a via of X 0.3 mm on F.Cu and 2 mm on B.Cu, 1.2 mm off the way:
    // its copper on B.Cu lies along it.
    Fixture x;
    twoPads(x);
    for (AIPcbMetrics::Part& p : x.board.parts) p.layer = AIPcbMetrics::kBottomLayer;
    AIPcbMetrics::Board::Via beside;
    beside.net = "X";
    beside.x = 9;
    beside.y = 6.2;
    beside.size = 0.3;
    beside.drill = 0.15;
    beside.id = 1;
    beside.layerSizes = {{AIPcbMetrics::kBottomLayer, 2}};
    x.board.vias.push_back(beside);
    Router& y = x.prepared();
    y.routes[a].misses = {walled};
    y.measureWalls();
    EXPECT_EQ(onlyMiss(y, a).cause, Cause::Existing) << onlyMiss(y, a).detail;
    EXPECT_EQ(
        onlyMiss(y, a).detail.rfind("the board's own tracks and vias, which routing never moves, leave no way", 0), 0u);
}

// Runs of the walled net alone shared by the runs of one board: a later run reads the run kept,
// not one of its own, while the zones and options it read stay; a zone added makes it again.
TEST(GridRouterMisses, RunsOfANetAloneAreSharedWhileWhatTheyReadStays) {
    AIPcbRouter::WallRuns runs;
    const auto walledLine = [&](const std::function<void(Fixture&)>& more) {
        Fixture f;
        twoPads(f);
        for (auto w : {wall(13, 3, 17, 3.4), wall(13, 6.6, 17, 7), wall(13, 3, 13.4, 7), wall(16.6, 3, 17, 7)})
            f.definition.keepouts.push_back(w);
        more(f);
        f.options.wallRuns = &runs;
        Router& r = f.prepared();
        const int a = r.netIndex.at("A");
        r.routeNet(a);
        r.measureWalls();
        return onlyMiss(r, a).detail;
    };
    const std::string board = std::string("pads, parts, the edge or a keepout leave no way from it to the rest of "
                                          "the net for a ") +
                              kProfile + ", even with no other track on the board";
    EXPECT_EQ(walledLine([](Fixture&) {}), board);
    ASSERT_EQ(runs.byNet.count("A"), 1u);
    ASSERT_FALSE(runs.byNet["A"].open.empty());
    const AIPcbRouter::Result::Unjoined kept = runs.byNet["A"].open[0];
    EXPECT_EQ(kept.detail.rfind(AIPcbRouter::kNoWayOnTheBoard, 0), 0u) << kept.detail;
    // The run kept, told it joined the net: the later run says so without routing it again.
    runs.byNet["A"].open.clear();
    const std::string grid =
        std::string(AIPcbRouter::kWalledOnTheGrid) + " for a " + kProfile + ", even with no other track on the board";
    EXPECT_EQ(walledLine([](Fixture&) {}), grid + "; routed alone off the grid, it is joined");
    // The run kept found no way only within a region about the end, or no cell to start on: no
    // wall of the board is borne out, the grid's is said (where it covered the board, the board's).
    runs.byNet["A"].open = {kept};
    EXPECT_EQ(walledLine([](Fixture&) {}), board);
    for (const auto& [cause, detail] : std::vector<std::pair<Cause, std::string>>{
             {Cause::Walled, std::string(AIPcbRouter::kWalledOnTheGrid) +
                                 " (cells of 0.050 mm) within the 8.0 x 6.0 mm about it, even across other nets' "
                                 "tracks this run laid; the board beyond was not searched"},
             {Cause::Walled, std::string(AIPcbRouter::kWalledOnTheGrid) +
                                 ": no room inside P1.1 for a 0.25 mm track to start on cells of 0.050 mm, even "
                                 "across other nets' tracks this run laid"},
             {Cause::Blocked, "no room inside P1.1 for a 0.25 mm track to start on cells of 0.050 mm clear of the "
                              "tracks laid before it"}}) {
        runs.byNet["A"].open = {{"A", kept.end, cause, detail}};
        EXPECT_EQ(walledLine([](Fixture&) {}), grid) << detail;
    }
    AIPcbMetrics::Zone zone;
    zone.net = "X";
    zone.outline = {{1, 8}, {2, 8}, {2, 9}, {1, 9}};
    EXPECT_EQ(walledLine([&](Fixture& f) { f.board.zones.push_back(zone); }), board);
    EXPECT_FALSE(runs.byNet["A"].open.empty());
}

// A stop asked for while the walled nets are routed alone is seen before the next such run: the
// nets held before it say the board's wall, the rest what the grid measured.
TEST(GridRouterMisses, AStopIsSeenBetweenTheRunsOfNetsAlone) {
    for (int stopAt : {1, 2}) {
        SCOPED_TRACE(stopAt);
        Fixture f;
        f.board = board(30, 10);
        twoPads(f);
        f.board.parts.push_back(part("R3", 3, 8, {pad("1", "B", 0, 0)}));
        f.board.parts.push_back(part("R4", 25, 5, {pad("1", "B", 0, 0)}));
        for (double x : {15.0, 25.0})
            for (auto w : {wall(x - 2, 3, x + 2, 3.4), wall(x - 2, 6.6, x + 2, 7), wall(x - 2, 3, x - 1.6, 7),
                           wall(x + 1.6, 3, x + 2, 7)})
                f.definition.keepouts.push_back(w);
        int alone = 0;
        f.progress = [&](const AIPcbRouter::Frame& frame) {
            if (frame.text.find("routed alone off the grid") == std::string::npos) return true;
            return ++alone < stopAt;
        };
        const AIPcbRouter::Result r = f.run();
        EXPECT_EQ(alone, stopAt);
        EXPECT_TRUE(r.stopped);
        ASSERT_EQ(r.unjoined.size(), 2u);
        int board = 0, grid = 0;
        for (const auto& u : r.unjoined) {
            EXPECT_EQ(u.cause, Cause::Walled) << u.detail;
            board += u.detail.rfind("pads, parts, the edge or a keepout leave no way", 0) == 0;
            grid += u.detail.rfind(AIPcbRouter::kWalledOnTheGrid, 0) == 0;
        }
        EXPECT_EQ(board, stopAt - 1);
        EXPECT_EQ(grid, 3 - stopAt);
    }
}

// Under a count budget a run of the walled net alone is charged to the run's count, and is made
// only while the count has room for its whole budget below 1.5 times the run's: past that the
// line says what the grid measured.
TEST(GridRouterMisses, RunsOfANetAloneAreChargedToTheCount) {
    const std::string board = std::string("pads, parts, the edge or a keepout leave no way from it to the rest of "
                                          "the net for a ") +
                              kProfile + ", even with no other track on the board";
    const std::string grid =
        std::string(AIPcbRouter::kWalledOnTheGrid) + " for a " + kProfile + ", even with no other track on the board";
    const std::int64_t limit = 1'000'000;
    const struct {
        std::int64_t spent;
        std::string line;
    } cases[] = {{0, board}, {limit + limit / 2 - AIPcbRouter::detail::kSoloExpansions + 1, grid}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spent);
        Fixture f;
        twoPads(f);
        for (auto w : {wall(13, 3, 17, 3.4), wall(13, 6.6, 17, 7), wall(13, 3, 13.4, 7), wall(16.6, 3, 17, 7)})
            f.definition.keepouts.push_back(w);
        f.options.expansionLimit = limit;
        Router& r = f.prepared();
        const int a = r.netIndex.at("A");
        r.routeNet(a);
        r.expansions = c.spent;
        r.measureWalls();
        EXPECT_EQ(onlyMiss(r, a).detail, c.line);
        if (c.line == board) {
            // The second router's own count of the cells it expanded alone.
            AIPcbRouter::Options alone;
            alone.nets = {"A"};
            alone.narrowerProfiles = false;
            alone.expansionLimit = AIPcbRouter::detail::kSoloExpansions;
            const AIPcbRouter::Result solo = AIRoute::route(f.board, f.definition, f.rules, alone, {});
            EXPECT_GT(solo.expanded, 0);
            EXPECT_EQ(r.expansions, c.spent + solo.expanded);
        } else {
            EXPECT_EQ(r.expansions, c.spent);
        }
    }
}

// A held search line says what ended its searches. Copper of B the grid was never told of (added
// to the router's copper after its set-up) stands across the way between R1 and R2, so that every
// path the search finds comes too near it when measured exactly: across the board its tries run
// out; across a channel between two keepouts the cells closed about the breaches leave no way;
// with the count at its limit as the first search starts, the budget ends them; with 100 cells a
// search, the fourth search stops at them before it finds a way. The clock cannot
// be made to run out between two tries without timing the test, nor a stop come there (no frame
// is sent between them): those two endings are the words heldMiss gives them.
TEST(GridRouterMisses, AHeldLineSaysWhatEndedItsSearches) {
    using AIPcbRouter::detail::Copper;
    const std::string lead = std::string("no way was found on the grid for a ") + kProfile +
                             " that keeps the clearance measured exactly; the ways it found come too near other "
                             "copper, those of B";
    const std::int64_t limit = 1'000'000;
    const struct Case {
        const char* name;
        bool channel;       // the copper across a channel, else across the board
        std::int64_t spent; // cells counted before the search; -1 no count budget
        int ended;          // 0: what routeNet gives, else the ending handed to heldMiss
        std::string ending;
        std::int64_t nodes = 4'000'000; // the cells one search may expand
    } cases[] = {
        {"tries", false, -1, 0, "; it stopped at the 4 searches a connection may make"},
        {"no way", true, -1, 0, ""},
        {"count budget", false, limit, 0, "; the count budget ran out before it searched again"},
        {"time limit", false, -1, AIPcbRouter::detail::kHeldBudget,
         "; the time limit ran out before it searched again"},
        {"stop", false, -1, AIPcbRouter::detail::kHeldStopped, "; the run was stopped before it searched again"},
        {"cells a search", false, -1, 0, "; its last search stopped at the 100 cells one search may expand", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        twoPads(f);
        AIPcbMetrics::Board::CopperShape speck; // net B, known by a speck in a corner
        speck.net = "B";
        speck.filled = true;
        speck.ring = {{19.9, 9.9}};
        f.board.copperShapes.push_back(speck);
        if (c.channel)
            for (auto w : {wall(8, -1, 10, 4.5), wall(8, 5.5, 10, 11)}) f.definition.keepouts.push_back(w);
        if (c.spent >= 0) f.options.expansionLimit = limit;
        Router& r = f.prepared();
        const int a = r.netIndex.at("A"), b = r.netIndex.at("B");
        Copper across;
        across.kind = Copper::Segment;
        across.net = b;
        across.layerMask = 1u | 1u << 31;
        across.a = {9, c.channel ? 4.5 : -1};
        across.b = {9, c.channel ? 5.5 : 11};
        across.radius = 0.05;
        r.copper.push_back(across);
        r.buildBuckets();
        if (c.ended != 0) {
            const Route::Miss m = r.heldMiss(a, 1, "R2.1", {b}, c.ended);
            EXPECT_EQ(m.detail, lead + c.ending);
            continue;
        }
        if (c.spent >= 0) r.expansions = c.spent;
        r.nodeBudget = c.nodes;
        r.routeNet(a);
        const Route::Miss& m = onlyMiss(r, a);
        EXPECT_EQ(m.end, "R2.1");
        EXPECT_EQ(m.cause, Cause::Search);
        EXPECT_EQ(m.detail, lead + c.ending);
        EXPECT_EQ(m.named, std::vector<int>{b});
        EXPECT_EQ(m.ending, c.ending);
    }
}

// The way a net takes alone on the bare board, measured again for a walled line on a board of
// tracks and for a congested line said again after the run (its routing alone not made: the
// runs a run may make are spent), gets its cells within what the count has left below 1.5 times
// the run's limit: with room it names the laid ring of X round R2 that closes the way; with none,
// or too little for the flood, the line says the count budget ran out and names no net, and no
// more than the room is charged.
TEST(GridRouterMisses, TheWayANetTakesAloneIsBoundedByTheCount) {
    const std::int64_t limit = 1'000'000, room = limit + limit / 2;
    const std::string congested = "a way exists on an empty board; tracks of X took it";
    const std::string walledPast = std::string("the tracks and vias on the board leave no way from it for a ") +
                                   kProfile +
                                   "; whether pads, parts, the edge and keepouts alone leave one was not measured "
                                   "within the count budget";
    const std::string saidPast = "a way exists on an empty board; the count budget ran out before the way the net "
                                 "takes alone was measured, so no tracks are named as in it";
    const struct Case {
        bool walled; // measureWalls, else nameInTheWay
        std::int64_t spent;
        Cause cause;
        std::string detail;
        std::int64_t charged; // -1: some, within kSoloExpansions
    } cases[] = {
        {true, 0, Cause::Congested, congested, -1},       {true, room, Cause::Search, walledPast, 0},
        {true, room - 20, Cause::Search, walledPast, 20}, {false, 0, Cause::Congested, congested, -1},
        {false, room, Cause::Search, saidPast, 0},        {false, room - 20, Cause::Search, saidPast, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.walled ? "walled " : "said again ") + std::to_string(c.spent));
        Fixture f;
        twoPads(f);
        ring(f.board, -1);
        f.options.expansionLimit = limit;
        Router& r = f.prepared();
        const int a = r.netIndex.at("A"), x = r.netIndex.at("X");
        Route::Miss miss{"R2.1", c.walled ? Cause::Walled : Cause::Congested, c.walled ? "" : congested, {x}};
        miss.group = 1;
        for (double px = 3; px <= 15; px += 0.25) miss.way.push_back({0, {px, 5}});
        r.routes[a].misses = {miss};
        r.order = {a};
        for (int k = 0; k < AIPcbRouter::detail::kAloneRoutes; ++k) r.aloneRoutes[{1000 + k, false}] = {};
        r.expansions = c.spent;
        if (c.walled)
            r.measureWalls();
        else
            r.nameInTheWay();
        const Route::Miss& m = onlyMiss(r, a);
        EXPECT_EQ(m.cause, c.cause);
        EXPECT_EQ(m.detail, c.detail);
        const std::int64_t charged = r.expansions - c.spent;
        if (c.charged >= 0) {
            EXPECT_EQ(charged, c.charged);
        } else {
            EXPECT_GT(charged, 0);
            EXPECT_LE(charged, AIPcbRouter::detail::kSoloExpansions);
        }
    }
}

// The way alone stopped by its own share of cells, with the run far from its count budget or
// its time limit: the line names that share, not the run's budget. R1 is 190 mm from R2 across
// a board of a million cells, farther than the flood reaches within its share.
TEST(GridRouterMisses, TheWayAlonePastItsOwnCellsSaysSo) {
    const std::string cells = std::to_string(AIPcbRouter::detail::kSoloExpansions) + " cells the way alone may take";
    for (const bool counted : {true, false})
        for (const bool walled : {true, false}) {
            SCOPED_TRACE(std::string(counted ? "count budget, " : "time limit, ") + (walled ? "walled" : "said again"));
            Fixture f;
            f.board = routertest::board(200, 100);
            f.board.parts.push_back(part("R1", 195, 95, {pad("1", "A", 0, 0)}));
            f.board.parts.push_back(part("R2", 15, 5, {pad("1", "A", 0, 0)}));
            ring(f.board, -1);
            if (counted)
                f.options.expansionLimit = 10'000'000;
            else
                f.options.timeLimitS = 1000;
            Router& r = f.prepared();
            const int a = r.netIndex.at("A"), x = r.netIndex.at("X");
            const std::string congested = "a way exists on an empty board; tracks of X took it";
            Route::Miss miss{"R2.1", walled ? Cause::Walled : Cause::Congested, walled ? "" : congested, {x}};
            miss.group = 1;
            for (double px = 15; px <= 195; px += 0.25) miss.way.push_back({0, {px, 5}});
            r.routes[a].misses = {miss};
            r.order = {a};
            for (int k = 0; k < AIPcbRouter::detail::kAloneRoutes; ++k) r.aloneRoutes[{1000 + k, false}] = {};
            if (walled)
                r.measureWalls();
            else
                r.nameInTheWay();
            const Route::Miss& m = onlyMiss(r, a);
            EXPECT_EQ(m.cause, Cause::Search);
            EXPECT_EQ(m.detail, walled ? std::string("the tracks and vias on the board leave no way from it for a ") +
                                             kProfile +
                                             "; whether pads, parts, the edge and keepouts alone leave one was not "
                                             "measured within the " +
                                             cells
                                       : "a way exists on an empty board; the " + cells +
                                             " ran out before the way the net takes alone was measured, so no "
                                             "tracks are named as in it");
            EXPECT_EQ(r.expansions, AIPcbRouter::detail::kSoloExpansions);
        }
}

TEST(GridRouterMisses, CopperAnEngineLaidIsNamed) {
    // Two rings round R2: copper an earlier router laid is named as congestion, so that a
    // repair may take it up; any of the application's copper in the way keeps "existing".
    struct Case {
        int innerId, outerId;
        Cause cause;
        const char* detail;
    };
    const std::string fixed = std::string("the board's own tracks and vias, which routing never moves, leave no way "
                                          "from it for a ") +
                              kProfile +
                              "; without them a way exists \u2014 lay the copper fresh (the layout's fresh option "
                              "takes the old tracks up first) or take them up by hand";
    for (const Case& c : {Case{-1, -1, Cause::Congested, "a way exists on an empty board; tracks of X, Y took it"},
                          Case{-1, 4, Cause::Existing, nullptr}, Case{5, -1, Cause::Existing, nullptr}}) {
        Fixture f;
        twoPads(f);
        ring(f.board, c.innerId);
        ring(f.board, c.outerId, "Y", 1);
        Router& r = f.prepared();
        const int a = r.netIndex.at("A");
        r.routeNet(a);
        const Route::Miss& m = onlyMiss(r, a);
        EXPECT_EQ(m.end, "R2.1");
        EXPECT_EQ(m.cause, c.cause) << c.innerId << " " << c.outerId;
        EXPECT_EQ(m.detail, c.detail ? std::string(c.detail) : fixed);
        if (c.detail)
            EXPECT_EQ(m.blockers, (std::vector<int>{r.netIndex.at("X"), r.netIndex.at("Y")}));
        else
            EXPECT_TRUE(m.blockers.empty());
    }
}

// A way's diagonal step between two cells that vias an engine laid close: the grid refuses the
// step, so those vias stand in the way and are named, though the cells of the way are open.
TEST(GridRouterMisses, LaidCopperAtTheCornersOfADiagonalStepIsInTheWay) {
    using AIPcbRouter::detail::kFree;
    const auto withVias = [](Fixture& f, const std::vector<Point>& at) {
        twoPads(f);
        f.options.gridMm = 1.5; // a via's closed cells reach its own cell only
        for (const Point& p : at) {
            AIPcbMetrics::Board::Via v;
            v.x = p.x;
            v.y = p.y;
            v.net = "X";
            v.size = 0.3;
            v.drill = 0.15;
            v.id = -1;
            f.board.vias.push_back(v);
        }
        return std::ref(f.prepared());
    };
    Fixture probe;
    const Router& grid = withVias(probe, {});
    const int from = 2 + 4 * grid.cols, to = 3 + 5 * grid.cols;
    Fixture f;
    Router& r = withVias(f, {grid.cellCentre(3 + 4 * grid.cols), grid.cellCentre(2 + 5 * grid.cols)});
    const int a = r.netIndex.at("A"), x = r.netIndex.at("X");
    const AIPcbRouter::detail::Profile& own = r.profiles[r.netRules[a].profile];
    ASSERT_EQ(own.ownerGrid[0][from], kFree);
    ASSERT_EQ(own.ownerGrid[0][to], kFree);
    ASSERT_NE(own.ownerGrid[0][3 + 4 * r.cols], kFree);
    r.floodParent.assign(r.gridCells(), -1);
    r.floodParent[to] = from;
    std::vector<int> counts;
    EXPECT_EQ(r.laidInTheWay(a, own, to, counts), Router::InTheWay::Laid);
    EXPECT_EQ(counts[x], 2);
}

TEST(GridRouterMisses, SearchAndCongested) {
    Fixture f;
    twoPads(f);
    // Five more nets, known by a speck of copper each in a corner.
    for (const char* n : {"B", "C", "D", "E", "F"}) {
        AIPcbMetrics::Board::CopperShape speck;
        speck.net = n;
        speck.filled = true;
        speck.ring = {{19.9, 9.9}};
        f.board.copperShapes.push_back(speck);
    }
    Router& r = f.prepared();
    const int a = r.netIndex.at("A");

    // A search cut short on an empty board: a way exists, nothing took it.
    r.nodeBudget = 10;
    r.routeNet(a);
    EXPECT_EQ(onlyMiss(r, a).cause, Cause::Search);
    EXPECT_EQ(onlyMiss(r, a).detail, "a way exists but the search gave up before finding it");
    EXPECT_TRUE(onlyMiss(r, a).blockers.empty());
    EXPECT_EQ(r.expansions, 10);
    r.nodeBudget = 4000000;

    // Five nets cross the way on both layers; with overlap forbidden the search fails.
    // B to E cross it twice, F once, so F lies near the fewest used cells of the way.
    double x = 6;
    for (const char* n : {"B", "C", "D", "E", "F"}) {
        const int m = r.netIndex.at(n);
        for (int layer : {0, 1}) {
            r.routes[m].pieces.push_back(Piece{layer, {{x, 0.5}, {x, 9.5}}});
            if (m != r.netIndex.at("F")) r.routes[m].pieces.push_back(Piece{layer, {{x + 0.6, 0.5}, {x + 0.6, 9.5}}});
        }
        r.mark(m);
        x += 1.5;
    }
    r.overlapForbidden = true;
    r.routeNet(a);
    const Route::Miss m = onlyMiss(r, a);  // a copy: the second routeNet replaces the route
    EXPECT_EQ(m.cause, Cause::Congested);
    EXPECT_EQ(m.detail, "a way exists on an empty board; tracks of B, C, D, E took it");
    EXPECT_EQ(m.blockers, (std::vector<int>{r.netIndex.at("B"), r.netIndex.at("C"), r.netIndex.at("D"),
                                            r.netIndex.at("E")}));
    // The same question twice gets the same answer from the reused flood arrays.
    r.routeNet(a);
    EXPECT_EQ(onlyMiss(r, a).detail, m.detail);
}

// A caller's congested line said again on the board it left: the nets named are those whose
// laid copper lies along the way from the open end. N's pads PB and PC stand either side of
// X's wall across the board; on the board of three pads PA and PB are joined round Y's wall,
// which lies across the straight way from PA to PB, far from PC's way: Y is named on neither.
TEST(GridRouterMisses, ACallersCongestedLineNamesTheNetsInTheWayOfItsEnd) {
    const std::string detail = "a way exists on an empty board; tracks of X, Y took it";
    for (const bool threePads : {false, true}) {
        SCOPED_TRACE(threePads);
        AIPcbMetrics::Board b = routertest::board(60, 30);
        const auto track = [&](const std::string& net, int layer, std::vector<std::pair<double, double>> points) {
            AIPcbMetrics::Board::Trace t;
            t.net = net;
            t.layer = layer;
            t.width = 0.25;
            t.id = -1;
            t.points = std::move(points);
            b.traces.push_back(t);
        };
        b.parts.push_back(part("PB", 25, 15, {pad("1", "N", 0, 0)}));
        b.parts.push_back(part("PC", 50, 15, {pad("1", "N", 0, 0)}));
        if (threePads) {
            b.parts.push_back(part("PA", 5, 15, {pad("1", "N", 0, 0)}));
            track("N", 0, {{5, 15}, {10, 15}, {10, 27}, {20, 27}, {20, 15}, {25, 15}});
        }
        for (const int layer : {0, 31}) {
            track("Y", layer, {{15, 5}, {15, 24}});
            track("X", layer, {{40, 2}, {40, 28}});
        }
        std::vector<AIPcbRouter::Result::Unjoined> unjoined = {{"N", "PC.1", Cause::Congested, detail}};
        std::vector<AIPcbRouter::Result::Line> unrouted = {{"N", "N: PC.1 not joined (congested: " + detail + ")"}};
        AIPcbRouter::Options o;
        o.expansionLimit = 1'000'000;
        EXPECT_EQ(AIPcbRouter::nameInTheWay(b, routertest::outline(60, 30), routertest::rules(), o, unjoined, unrouted),
                  1);
        const std::string now = "a way exists on an empty board; tracks of X took it";
        EXPECT_EQ(unjoined[0].detail, now);
        EXPECT_EQ(unrouted[0].text, "N: PC.1 not joined (congested: " + now + ")");
    }
}

// The copper of a net routed alone that joins an end into the rest of the net: the tracks and
// vias of the shortest way from the end's pads to the rest's joins, not the joins among the
// rest's pads (nor among the end's), not a stub that leads to no pad, and none where the copper
// does not reach the end.
TEST(GridRouterMisses, ThePieceOfANetAloneThatJoinsTheEnd) {
    using Trace = AIPcbMetrics::Board::Trace;
    using Via = AIPcbMetrics::Board::Via;
    const auto track = [](int layer, std::vector<std::pair<double, double>> points) {
        Trace t;
        t.net = "N";
        t.layer = layer;
        t.width = 0.25;
        t.id = -1;
        t.points = std::move(points);
        return t;
    };
    const auto via = [](double x, double y) {
        Via v;
        v.net = "N";
        v.x = x;
        v.y = y;
        v.size = 0.6;
        v.drill = 0.3;
        v.id = -1;
        return v;
    };
    // A segment as (layer, lesser end, greater end).
    using Seg = std::tuple<int, std::pair<double, double>, std::pair<double, double>>;
    const auto seg = [](int layer, std::pair<double, double> a, std::pair<double, double> b) {
        return a < b ? Seg{layer, a, b} : Seg{layer, b, a};
    };
    struct Case {
        const char* what;
        std::vector<Trace> traces;
        std::vector<Via> vias;
        std::set<std::string> ends, rest;
        std::set<Seg> piece;
        std::size_t pieceVias;
    };
    // Pads PA (5, 10), PB (20, 10), PC (35, 10) and PD (20, 4), 0.6 mm square, on top; tracks
    // 0.25 mm wide.
    const Case cases[] = {
        {"a chain, the end last",
         {track(0, {{5, 10}, {20, 10}}), track(0, {{20, 10}, {27, 12}, {35, 10}})},
         {},
         {"PC.1"},
         {"PA.1", "PB.1"},
         {seg(0, {20, 10}, {27, 12}), seg(0, {27, 12}, {35, 10})},
         0},
        {"a branch off the join of the rest",
         {track(0, {{5, 10}, {20, 10}, {35, 10}}), track(0, {{20, 4.2}, {20, 10}})},
         {},
         {"PD.1"},
         {"PA.1", "PC.1"},
         {seg(0, {20, 4.2}, {20, 10})},
         0},
        {"a branch ending on the middle of the join of the rest",
         {track(0, {{5, 10}, {35, 10}}), track(0, {{20, 4.2}, {20, 9.9}})},
         {},
         {"PD.1"},
         {"PA.1", "PC.1"},
         {seg(0, {20, 4.2}, {20, 9.9})},
         0},
        {"a branch ending beside a corner of the join of the rest",
         {track(0, {{5, 10}, {20, 10}, {27, 12}, {35, 10}}), track(0, {{20, 4.2}, {20.05, 9.9}})},
         {},
         {"PD.1"},
         {"PA.1", "PC.1"},
         {seg(0, {20, 4.2}, {20.05, 9.9})},
         0},
        {"the end's track touching the join of the rest: the end's track",
         {track(0, {{5, 10}, {20, 4.7}, {35, 10}}), track(0, {{20, 4}, {20, 4.5}})},
         {},
         {"PD.1"},
         {"PA.1", "PC.1"},
         {seg(0, {20, 4}, {20, 4.5})},
         0},
        {"the end between the rest's pads: the nearer side",
         {track(0, {{5, 10}, {20, 10}, {27, 12}, {35, 10}})},
         {},
         {"PB.1"},
         {"PA.1", "PC.1"},
         {seg(0, {5, 10}, {20, 10})},
         0},
        {"a stub to no pad left out",
         {track(0, {{5, 10}, {20, 10}}), track(0, {{20, 10}, {27, 12}, {35, 10}}), track(0, {{27, 12}, {27, 17}})},
         {},
         {"PC.1"},
         {"PA.1", "PB.1"},
         {seg(0, {20, 10}, {27, 12}), seg(0, {27, 12}, {35, 10})},
         0},
        {"through two vias",
         {track(0, {{5, 10}, {20, 10}}), track(0, {{20, 10}, {27, 10}}), track(31, {{27, 10}, {31, 10}}),
          track(0, {{31, 10}, {35, 10}})},
         {via(27, 10), via(31, 10)},
         {"PC.1"},
         {"PA.1", "PB.1"},
         {seg(0, {20, 10}, {27, 10}), seg(31, {27, 10}, {31, 10}), seg(0, {31, 10}, {35, 10})},
         2},
        {"an end of two pads",
         {track(0, {{5, 10}, {20, 10}}), track(0, {{20, 10}, {35, 10}})},
         {},
         {"PB.1", "PC.1"},
         {"PA.1"},
         {seg(0, {5, 10}, {20, 10})},
         0},
        {"copper short of the end",
         {track(0, {{5, 10}, {20, 10}}), track(0, {{20, 10}, {34.3, 10}})},
         {},
         {"PC.1"},
         {"PA.1", "PB.1"},
         {},
         0},
    };
    Fixture f;
    f.board = routertest::board(40, 20);
    f.board.parts.push_back(part("PA", 5, 10, {pad("1", "N", 0, 0)}));
    f.board.parts.push_back(part("PB", 20, 10, {pad("1", "N", 0, 0)}));
    f.board.parts.push_back(part("PC", 35, 10, {pad("1", "N", 0, 0)}));
    f.board.parts.push_back(part("PD", 20, 4, {pad("1", "N", 0, 0)}));
    const Router& r = f.prepared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case in both orders of its tracks, and each track either way along.
        for (const bool reversed : {false, true}) {
            Router::AloneRoute way;
            way.traces = c.traces;
            way.vias = c.vias;
            if (reversed) {
                std::reverse(way.traces.begin(), way.traces.end());
                for (Trace& t : way.traces) std::reverse(t.points.begin(), t.points.end());
            }
            const Router::AloneRoute piece = r.endPiece(r.netIndex.at("N"), way, c.ends, c.rest);
            std::set<Seg> got;
            for (const Trace& t : piece.traces)
                for (std::size_t i = 0; i + 1 < t.points.size(); ++i)
                    got.insert(seg(t.layer, t.points[i], t.points[i + 1]));
            EXPECT_EQ(got, c.piece);
            EXPECT_EQ(piece.vias.size(), c.pieceVias);
        }
    }
}

// N's first pad A stands in a pocket of netless pads that X's track, laid before it, closes
// across the top: the ways out of A left are barred by X, and no way reaches it from B. A search
// from B cut short, at the cells one search may expand or by the run's count, claims no way and
// names no net in the way; one that reaches every cell it can says so, naming X.
TEST(GridRouterMisses, ASearchCutShortClaimsNoWay) {
    struct Case {
        const char* what;
        std::int64_t nodes, count;
        Cause cause;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"every cell reached", 4000000, 0, Cause::Search,
         std::string("no way was found on the grid for a ") + kProfile +
             " between the ways out of its pads and the net's that keep clear of the tracks and vias laid before "
             "it; the others come too near those of X"},
        {"at the cells one search may expand", 50, 0, Cause::Search,
         "its search stopped at the 50 cells one search may expand before it met the rest of the net"},
        {"by the run's count", 4000000, 6000, Cause::Time, "the count budget ran out before it was joined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.board = board(60, 30);
        f.rules = rules(1);
        f.board.parts = {
            part("A", 4, 3, {pad("1", "N", 0, 0, 1, 1)}),        part("WL", 2.5, 2.5, {pad("1", "", 0, 0, 1.4, 2)}),
            part("WR", 5.5, 2.5, {pad("1", "", 0, 0, 1.4, 2)}),  part("WB", 4, 1.6, {pad("1", "", 0, 0, 1, 0.6)}),
            part("X1", 1, 3.9, {pad("1", "X", 0, 0, 0.3, 0.3)}), part("X2", 29, 3.9, {pad("1", "X", 0, 0, 0.3, 0.3)}),
            part("B", 45, 20, {pad("1", "N", 0, 0, 1, 1)})};
        Router& r = f.prepared();
        const int n = r.netIndex.at("N"), x = r.netIndex.at("X");
        r.routeNet(x);
        r.mark(x);
        ASSERT_TRUE(r.routes[x].misses.empty());
        r.overlapForbidden = true;
        r.nodeBudget = c.nodes;
        r.expansions = 0;
        r.options.expansionLimit = c.count;
        r.routeNet(n);
        const Route::Miss& m = onlyMiss(r, n);
        EXPECT_EQ(m.end, "B.1");
        EXPECT_EQ(m.cause, c.cause);
        EXPECT_EQ(m.detail, c.detail);
    }
}

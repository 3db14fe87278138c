// The run's copper ends at other copper of its net: a pair laid part of the way, or a track a
// later pass left, that ends nowhere is taken off or cut back, and what the rest joins stays
// joined.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "layout/pcb_layout_detail.h"
#include "layout/run_copper_check.h"
#include "route/second_router.h"
#include "support/builders.h"
#include "support/rng.h"

namespace {

AIPcbLayout::Proposal routed(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules,
                             const std::string& engine, int expansions) {
    std::string error;
    const AIPcbLayout::Options options = AILayoutTool::parseLayoutOptions(
        {{"stages", "route"}, {"engine", engine}, {"route_expansions", expansions}}, error);
    EXPECT_EQ(error, "");
    return AIPcbLayout::run(board, {}, {}, rules, {}, options, {});
}

// The pair LANE0_P / LANE0_N from U1 to U2, 7 mm apart, each pair pad hemmed by a pad of X so
// that the pair is laid loose at both parts and each half joins it on its own; each pair net also
// runs to a test point between the parts, 3.5 mm off the pair.
AIPcbMetrics::Board hemmedPair(int layers) {
    AIPcbMetrics::Board board = CopperFixture::board(14, 10);
    board.copperLayers = layers;
    const auto chip = [&](const std::string& ref, double x, double side) {
        AIPcbMetrics::Part part = BvTest::part(ref, x, 5, -1, -1, 1, 1);
        part.pads = {BvTest::pad("1", "LANE0_P", side * 0.5, -0.25, 0.6, 0.15),
                     BvTest::pad("2", "LANE0_N", side * 0.5, 0.25, 0.3, 0.3),
                     BvTest::pad("3", "X", side * 0.35, -0.55, 0.3, 0.15)};
        BvTest::fitBox(part);
        board.parts.push_back(part);
    };
    chip("U1", 4, 1);
    chip("U2", 11, -1);
    CopperFixture::addPad(board, "J9", "X", 1, 1);
    CopperFixture::addPad(board, "TP1", "LANE0_P", 7, 8.5);
    CopperFixture::addPad(board, "TP2", "LANE0_N", 7, 1.5);
    BvTest::addRatsnest(board);
    return board;
}

AIPcbRules::Rules rulesOf(int layers) {
    AIPcbRules::Rules rules = CopperFixture::oneLayer();
    if (layers == 2) rules.layers.push_back(CopperFixture::layer(31, 0));
    return rules;
}

// Each engine, on one layer and on two, under budgets where the laid copper has ended short of
// its joins (the pair's halves, a track run past a pad it crosses): the independent check finds
// no end in nothing of its net, no breach, and open just what the records name.
TEST(DeadEnds, TheRunsCopperEndsAtItsNetsCopperAndStillJoinsWhatItCounts) {
    struct Case {
        int layers;
        const char* engine;
        int expansions;
    };
    for (const Case& c : {Case{1, "grid", 200}, Case{1, "grid", 2000}, Case{1, "grid", 20000}, Case{2, "grid", 2000},
                          Case{2, "hybrid", 2000}, Case{2, "hybrid", 100000}}) {
        SCOPED_TRACE(std::to_string(c.layers) + " layer(s), " + c.engine + ", " + std::to_string(c.expansions));
        const AIPcbMetrics::Board board = hemmedPair(c.layers);
        const AIPcbRules::Rules rules = rulesOf(c.layers);
        const AIPcbLayout::Proposal p = routed(board, rules, c.engine, c.expansions);
        const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
        EXPECT_TRUE(check.clean()) << check.text();
        std::string ends;
        for (const std::string& d : check.dangling) ends += d + "\n";
        EXPECT_EQ(ends, "");
        // The board still shows the case: the run had copper to take off.
        bool tookOff = false;
        for (const auto& f : p.checks) tookOff = tookOff || f.code == "layout: dead ends taken off";
        EXPECT_TRUE(tookOff);
        int named = 0;
        for (const AIPcbRouter::Result::Unjoined& u : p.routing.unjoined) named += u.end.empty() ? 0 : 1;
        EXPECT_EQ(check.openTotal, named) << check.text();
        EXPECT_EQ(p.routing.routed + named, p.routing.connections);
    }
}

using Board = AIPcbMetrics::Board;

// Random copper of one net on two layers as a router's result, on pads of mixed shapes turned
// any way on either side: tracks from pads, from points on other tracks or from nowhere, to pads,
// vias or nowhere, some folding back on themselves; at times a via that only touches a track,
// joined to it by a stub lying in the via.
struct RandomCopper {
    Board board;
    AIPcbRouter::Result laid;
};

RandomCopper randomCopper(BvTest::Rng& rng) {
    RandomCopper out;
    Board& b = out.board;
    b = CopperFixture::board(30, 30);
    static const char* kShapes[] = {"rect", "circle", "oval", "roundrect"};
    std::vector<AIPcbMetrics::Point> spots;
    const int pads = 3 + rng.below(4);
    for (int i = 0; i < pads; ++i) {
        const double x = rng.uniform(4, 26), y = rng.uniform(4, 26);
        AIPcbMetrics::Part part = BvTest::part("P" + std::to_string(i), x, y, -1, -1, 1, 1, rng.uniform(0, 360));
        part.pads = {BvTest::pad("1", rng.chance(0.8) ? "A" : "B", 0, 0, rng.uniform(0.4, 1.6), rng.uniform(0.4, 1.6),
                                 kShapes[rng.below(4)])};
        part.layer = rng.chance(0.7) ? 0 : AIPcbMetrics::kBottomLayer;
        BvTest::fitBox(part);
        b.parts.push_back(part);
        spots.push_back(AIPcbMetrics::padCentre(b.parts.back(), b.parts.back().pads[0]));
    }
    const auto anywhere = [&] { return AIPcbMetrics::Point{rng.uniform(2, 28), rng.uniform(2, 28)}; };
    const int tracks = 3 + rng.below(6);
    for (int i = 0; i < tracks; ++i) {
        Board::Trace t;
        t.net = "A";
        t.layer = rng.chance(0.5) ? 0 : 31;
        t.width = rng.chance(0.5) ? 0.25 : 0.15;
        t.id = -1;
        // From a pad, a point on a track laid before or nowhere.
        if (rng.chance(0.5) || out.laid.traces.empty()) {
            t.points.push_back(rng.chance(0.7) ? spots[rng.below(pads)] : anywhere());
        } else {
            const Board::Trace& o = out.laid.traces[rng.below(static_cast<int>(out.laid.traces.size()))];
            const std::size_t k = static_cast<std::size_t>(rng.below(static_cast<int>(o.points.size()) - 1));
            const double f = rng.unit();
            t.layer = o.layer;
            t.points.push_back({o.points[k].first + f * (o.points[k + 1].first - o.points[k].first),
                                o.points[k].second + f * (o.points[k + 1].second - o.points[k].second)});
        }
        const int bends = rng.below(3);
        for (int k = 0; k < bends; ++k) t.points.push_back(anywhere());
        const int to = rng.below(4);
        if (to == 0) t.points.push_back(spots[rng.below(pads)]);
        if (to == 1) {
            t.points.push_back(anywhere());
            out.laid.vias.push_back(BvTest::via(t.points.back().first, t.points.back().second, "A"));
            out.laid.vias.back().id = -1;
            out.laid.vias.back().viaText = "route";
        }
        if (to == 2) t.points.push_back(anywhere());
        if (to == 3) { // back along itself a little
            const AIPcbMetrics::Point last = t.points.back();
            t.points.push_back({last.first + rng.uniform(-1, 1), last.second + rng.uniform(-1, 1)});
            t.points.push_back({last.first + rng.uniform(-0.2, 0.2), last.second + rng.uniform(-0.2, 0.2)});
        }
        if (t.points.size() < 2) t.points.push_back(anywhere());
        out.laid.traces.push_back(t);
        out.laid.trackMm += AIPcbLayout::detail::polylineMm(t.points);
    }
    // A via beside a track's segment that only touches it, joined to it by a stub from its
    // centre to the track's edge (both the stub's ends in the via's disc) and on the other layer
    // to a pad: the stub alone carries that join.
    if (rng.chance(0.5)) {
        const Board::Trace o = out.laid.traces[rng.below(static_cast<int>(out.laid.traces.size()))];
        const std::size_t k = static_cast<std::size_t>(rng.below(static_cast<int>(o.points.size()) - 1));
        const double ax = o.points[k].first, ay = o.points[k].second;
        const double dx = o.points[k + 1].first - ax, dy = o.points[k + 1].second - ay, len = std::hypot(dx, dy);
        if (len > 1) {
            const double side = rng.chance(0.5) ? 1 : -1, nx = -dy / len * side, ny = dx / len * side;
            const double mx = ax + dx / 2, my = ay + dy / 2, reach = 0.3 + o.width / 2;
            const AIPcbMetrics::Point at{mx + nx * reach, my + ny * reach};
            out.laid.vias.push_back(BvTest::via(at.first, at.second, "A"));
            out.laid.vias.back().id = -1;
            out.laid.vias.back().viaText = "route";
            Board::Trace stub = o;
            stub.width = 0.2;
            stub.points = {at, {mx + nx * o.width / 2, my + ny * o.width / 2}};
            Board::Trace on = o;
            on.layer = o.layer == 0 ? 31 : 0;
            on.points = {at, spots[rng.below(pads)]};
            for (const Board::Trace& t : {stub, on}) {
                out.laid.traces.push_back(t);
                out.laid.trackMm += AIPcbLayout::detail::polylineMm(t.points);
            }
        }
    }
    return out;
}

bool sameTracks(const std::vector<Board::Trace>& a, const std::vector<Board::Trace>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Board::Trace& x, const Board::Trace& y) {
        return x.net == y.net && x.layer == y.layer && x.width == y.width && x.points == y.points;
    });
}

// The nets whose copper joined pads, with the pad groups it joined.
std::map<std::string, int> joinedSome(const routecheck::Report& r) {
    std::map<std::string, int> out;
    for (const auto& [net, n] : r.joined)
        if (n != 0) out[net] = n;
    return out;
}

template <typename T> void shuffled(std::vector<T>& list, BvTest::Rng& rng) {
    for (std::size_t i = list.size(); i > 1; --i)
        std::swap(list[i - 1], list[static_cast<std::size_t>(rng.below(static_cast<int>(i)))]);
}

// The route stage laying the copper as its router's result, and the closing check's taking off
// of dead ends alone after it, with the second router's count.
AIPcbLayout::Proposal laidAndChecked(const Board& board, const AIPcbRules::Rules& rules,
                                     const AIPcbRouter::Result& laid) {
    AIPcbLayout::detail::Engines e;
    e.analyse = [](const Board&) { return AIPcbRoles::Analysis{}; };
    e.routing.second = [&laid](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                               const AIPcbRouter::Options&, const AIPcbRouter::Progress&) { return laid; };
    e.routing.count = AIRoute::openEnds;
    e.exactCheck = AIPcbLayout::detail::takeOffDeadEnds;
    AIPcbLayout::Options o = layoutfix::parsedOptions({{"stages", "route"}, {"engine", "v2"}});
    o.pairs = false;
    o.repair = false;
    return AIPcbLayout::detail::runWith(board, {}, {}, rules, {}, o, {}, e);
}

// The run's copper on the proposal's board (the pieces without an id), as a router's result.
AIPcbRouter::Result runCopper(const AIPcbLayout::Proposal& p) {
    AIPcbRouter::Result now;
    for (const Board::Trace& t : p.board.traces)
        if (t.id < 0) now.traces.push_back(t);
    for (const Board::Via& v : p.board.vias)
        if (v.id < 0) now.vias.push_back(v);
    now.trackMm = p.routing.trackMm;
    return now;
}

// Taking off dead ends parts no pads the copper joined, in any order of the board's pieces and
// parts, by the independent check; it leaves no more ends in nothing than there were, keeps the
// routing's records of the board's copper, says what it took and leaves nothing to take to a
// second pass.
TEST(DeadEnds, RandomCopperKeepsWhatItJoinedInEveryOrder) {
    BvTest::Rng rng(20261219);
    const AIPcbRules::Rules rules = rulesOf(2);
    int tookOff = 0;
    for (int round = 0; round < 40; ++round) {
        const RandomCopper copper = randomCopper(rng);
        const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge({}, copper.board);
        const routecheck::Report before = routecheck::check(copper.board, edged, rules, copper.laid);
        for (int order = 0; order < 8; ++order) {
            SCOPED_TRACE("round " + std::to_string(round) + ", order " + std::to_string(order));
            Board board = copper.board;
            AIPcbRouter::Result laid = copper.laid;
            if (order > 0) {
                shuffled(board.parts, rng);
                shuffled(laid.traces, rng);
                shuffled(laid.vias, rng);
            }
            const AIPcbLayout::Proposal p = laidAndChecked(board, rules, laid);
            const AIPcbRouter::Result now = runCopper(p);
            const routecheck::Report after = routecheck::check(board, edged, rules, now);
            EXPECT_EQ(after.open, before.open);
            EXPECT_EQ(joinedSome(after), joinedSome(before));
            EXPECT_LE(after.dangling.size(), before.dangling.size());
            EXPECT_EQ(p.routing.traces.size(), p.board.traces.size());
            EXPECT_EQ(p.routing.vias.size(), p.board.vias.size());
            EXPECT_TRUE(after.problems.empty()) << after.text();
            const bool said = std::any_of(p.checks.begin(), p.checks.end(), [](const AIBoardDefinition::Finding& f) {
                return f.code == "layout: dead ends taken off";
            });
            const bool changed = !sameTracks(p.board.traces, laid.traces) || p.board.vias.size() != laid.vias.size();
            EXPECT_EQ(said, changed);
            // What is left has no more to take: the pass ends at its fixed point.
            const AIPcbLayout::Proposal again = laidAndChecked(board, rules, now);
            EXPECT_TRUE(sameTracks(again.board.traces, now.traces));
            EXPECT_EQ(again.board.vias.size(), now.vias.size());
            tookOff += changed ? 1 : 0;
        }
    }
    // The inputs hold the case often.
    EXPECT_GT(tookOff, 100);
}

// M runs up from pad P1 to a via; S leaves from M's centre line to pad P2; C from pad P3 crosses
// M at 40 degrees a little below S and ends at a via past M. Both vias end nowhere and go, and
// M and C are cut back: M keeps its end in S's copper and C in M's, in either order of the vias.
TEST(DeadEnds, ATrackCutBackEndsInTheCopperOfANeighbourThatIsCutToo) {
    Board board = CopperFixture::board(20, 20);
    CopperFixture::addPad(board, "P1", "A", 5, 5);
    CopperFixture::addPad(board, "P2", "A", 15, 10);
    CopperFixture::addPad(board, "P3", "A", 8.214, 5.820);
    const auto track = [](std::vector<AIPcbMetrics::Point> points, double width) {
        Board::Trace t;
        t.net = "A";
        t.layer = 0;
        t.width = width;
        t.id = -1;
        t.points = std::move(points);
        return t;
    };
    const auto via = [](double x, double y) {
        Board::Via v = BvTest::via(x, y, "A");
        v.id = -1;
        v.viaText = "route";
        return v;
    };
    const AIPcbRules::Rules rules = rulesOf(2);
    const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge({}, board);
    for (const bool upperFirst : {true, false}) {
        SCOPED_TRACE(upperFirst ? "M's via first" : "C's via first");
        AIPcbRouter::Result laid;
        laid.traces = {track({{5, 5}, {5, 15}}, 0.25), track({{5, 10}, {15, 10}}, 0.15),
                       track({{8.214, 5.820}, {3.393, 11.565}}, 0.25)};
        laid.vias = {via(5, 15), via(3.393, 11.565)};
        if (!upperFirst) std::swap(laid.vias[0], laid.vias[1]);
        for (const Board::Trace& t : laid.traces) laid.trackMm += AIPcbLayout::detail::polylineMm(t.points);
        const routecheck::Report before = routecheck::check(board, edged, rules, laid);
        ASSERT_TRUE(before.dangling.empty()) << before.dangling.front();
        const AIPcbLayout::Proposal p = laidAndChecked(board, rules, laid);
        const AIPcbRouter::Result now = runCopper(p);
        const routecheck::Report after = routecheck::check(board, edged, rules, now);
        EXPECT_TRUE(now.vias.empty());
        std::string ends;
        for (const std::string& d : after.dangling) ends += d + "\n";
        EXPECT_EQ(ends, "");
        EXPECT_EQ(joinedSome(after), joinedSome(before));
        EXPECT_TRUE(after.clean()) << after.text();
    }
}

// P1 and P2 joined on the top by two tracks through a via at (10, 5), the second ending in a
// stretch of 0.3 nm; a 0.05 mm track on each layer lies wholly in the via. The bottom one joins
// the via to nothing, the top one has both ends in it: both go, then the via, which changes no
// layer; the stretch of nothing is merged into the track's end. In either order of the tracks.
TEST(DeadEnds, CopperLyingInOnePieceAloneAndStretchesOfNothingGo) {
    Board board = CopperFixture::board(20, 10);
    CopperFixture::addPad(board, "P1", "A", 5, 5);
    CopperFixture::addPad(board, "P2", "A", 15, 5);
    const auto track = [](int layer, std::vector<AIPcbMetrics::Point> points) {
        Board::Trace t;
        t.net = "A";
        t.layer = layer;
        t.width = 0.15;
        t.id = -1;
        t.points = std::move(points);
        return t;
    };
    Board::Via via = BvTest::via(10, 5, "A");
    via.id = -1;
    via.viaText = "route";
    const AIPcbRules::Rules rules = rulesOf(2);
    const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge({}, board);
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "tracks reversed" : "tracks in order");
        AIPcbRouter::Result laid;
        laid.traces = {track(0, {{5, 5}, {10, 5}}), track(0, {{10, 5}, {15, 5}, {15, 5 + 3e-7}}),
                       track(31, {{10, 5}, {10, 5.05}}), track(0, {{10, 5.05}, {10, 5}})};
        if (reversed) std::reverse(laid.traces.begin(), laid.traces.end());
        laid.vias = {via};
        for (const Board::Trace& t : laid.traces) laid.trackMm += AIPcbLayout::detail::polylineMm(t.points);
        const routecheck::Report before = routecheck::check(board, edged, rules, laid);
        const AIPcbLayout::Proposal p = laidAndChecked(board, rules, laid);
        EXPECT_TRUE(p.board.vias.empty());
        ASSERT_EQ(p.board.traces.size(), 2u);
        for (const Board::Trace& t : p.board.traces) {
            EXPECT_EQ(t.layer, 0);
            for (std::size_t i = 1; i < t.points.size(); ++i)
                EXPECT_GT(
                    std::hypot(t.points[i].first - t.points[i - 1].first, t.points[i].second - t.points[i - 1].second),
                    0.01);
        }
        EXPECT_EQ(p.routing.traces.size(), 2u);
        const AIPcbRouter::Result now = runCopper(p);
        const routecheck::Report after = routecheck::check(board, edged, rules, now);
        EXPECT_EQ(after.open, before.open);
        EXPECT_EQ(joinedSome(after), joinedSome(before));
        EXPECT_TRUE(after.clean()) << after.text();
    }
}

} // namespace

namespace {

// GND's pad P1 on top joined by the board's own track T, x = 5.45 from (5.45, 8.5) to (5.45, 5.3),
// 0.2 mm wide; a via at (5.85, 6.0) that only touches T (0.4 mm centre to centre, 0.3 + 0.1)
// joined on the bottom by the board's own track to pad P2. KiCad counts one connection open.
Board tangentVia() {
    Board board = CopperFixture::board(12, 10);
    CopperFixture::addPad(board, "P1", "GND", 5.45, 8.5, 0.6, 0.6);
    CopperFixture::addPad(board, "P2", "GND", 9.5, 6.0, 0.6, 0.6, AIPcbMetrics::kBottomLayer);
    layoutfix::track(board, "GND", 0, 0.2, {{5.45, 8.5}, {5.45, 5.3}});
    board.vias.push_back(BvTest::via(5.85, 6.0, "GND"));
    layoutfix::track(board, "GND", 31, 0.2, {{5.85, 6.0}, {9.5, 6.0}});
    BvTest::addRatsnest(board);
    return board;
}

// Each engine sees the connection the tangent via leaves open and joins it by overlap, or names
// it: the independent check, which joins copper by overlap as KiCad does, finds open just what
// the records name.
TEST(DeadEnds, AViaThatOnlyTouchesATrackIsJoinedByOverlapOrRecorded) {
    const AIPcbRules::Rules rules = rulesOf(2);
    const Board board = tangentVia();
    const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge({}, board);
    ASSERT_EQ(routecheck::check(board, edged, rules, {}).openTotal, 1);
    for (const char* engine : {"grid", "hybrid"}) {
        SCOPED_TRACE(engine);
        const AIPcbLayout::Proposal p = routed(board, rules, engine, 100000);
        const routecheck::Report check = layoutfix::checkRunCopper(p, edged, rules);
        EXPECT_TRUE(check.clean()) << check.text();
        int named = 0;
        for (const AIPcbRouter::Result::Unjoined& u : p.routing.unjoined) named += u.end.empty() ? 0 : 1;
        EXPECT_EQ(p.routing.connections, 1);
        EXPECT_EQ(check.openTotal, named) << check.text();
        EXPECT_EQ(p.routing.routed + named, p.routing.connections);
    }
}

// The run's via at (5.85, 6.0) joined to T by a stub (5.55, 6.0)-(5.85, 6.0), 0.2 mm wide, whose
// ends both lie in the via's disc (one on its rim): the stub is the only copper joining the via
// to T, which the via only touches, so the dead ends keep it and the count keeps the join.
TEST(DeadEnds, AStubLyingInItsViaThatAloneJoinsATrackStays) {
    const AIPcbRules::Rules rules = rulesOf(2);
    Board board = tangentVia();
    AIPcbRouter::Result laid;
    laid.vias = {board.vias.back()};
    laid.vias.back().viaText = "route";
    laid.traces = {board.traces.back(), layoutfix::trace("GND", {{5.55, 6.0}, {5.85, 6.0}}, 0.2)};
    board.vias.clear();
    board.traces.pop_back();
    for (Board::Trace& t : board.traces) t.id = 1; // the board's own, from its file
    for (const Board::Trace& t : laid.traces) laid.trackMm += AIPcbLayout::detail::polylineMm(t.points);
    laid.routed = laid.connections = 1;
    const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge({}, board);
    ASSERT_EQ(routecheck::check(board, edged, rules, laid).openTotal, 0);
    const AIPcbLayout::Proposal p = laidAndChecked(board, rules, laid);
    EXPECT_EQ(p.board.traces.size(), 3u);
    EXPECT_EQ(p.board.vias.size(), 1u);
    const AIPcbRouter::Result now = runCopper(p);
    const routecheck::Report after = routecheck::check(board, edged, rules, now);
    EXPECT_EQ(after.openTotal, 0) << after.text();
    EXPECT_EQ(p.routing.routed, 1);
    EXPECT_TRUE(p.routing.unjoined.empty());
}

} // namespace

namespace {

// The board's own track from P1 ends at (6.01, 5.01), off the grid of a 0.5 mm pitch, the cell
// holding it centred 0.34 mm away (more than the two tracks' half widths); P2 is nearer that end
// than P1. Each engine joins P2 to the track by copper that overlaps it, as the independent check
// finds, and counts one connection.
TEST(DeadEnds, ATrackLaidToAPointOfATrackOverlapsIt) {
    Board board = CopperFixture::board(12, 10);
    CopperFixture::addPad(board, "P1", "GND", 2, 5, 0.6, 0.6);
    CopperFixture::addPad(board, "P2", "GND", 9, 5.01, 0.6, 0.6);
    layoutfix::track(board, "GND", 0, 0.25, {{2, 5}, {6.01, 5.01}});
    BvTest::addRatsnest(board);
    AIPcbRules::Rules rules = rulesOf(1);
    rules.gridMm = 0.5;
    const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge({}, board);
    for (const char* engine : {"grid", "hybrid"}) {
        SCOPED_TRACE(engine);
        const AIPcbLayout::Proposal p = routed(board, rules, engine, 100000);
        const routecheck::Report check = layoutfix::checkRunCopper(p, edged, rules);
        EXPECT_TRUE(check.clean()) << check.text();
        EXPECT_EQ(check.openTotal, 0);
        EXPECT_EQ(p.routing.connections, 1);
        EXPECT_EQ(p.routing.routed, 1);
        EXPECT_TRUE(p.routing.unjoined.empty());
    }
}

} // namespace

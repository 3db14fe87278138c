// Tracks and vias of a routed net, its exact verification, the output with take-back, corner
// cutting, the summary and the findings.

#include "board_gen.h"
#include "board/debug_switch.h"
#include "router_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>

using namespace routertest;
using AIBoardDefinition::Severity;
using AIPcbRouter::Cause;
using AIPcbRouter::detail::Copper;
using AIPcbRouter::detail::Piece;
using AIPcbRouter::detail::Point;
using AIPcbRouter::detail::Route;

namespace {

// Net A with a 0.8 mm pad at (3, 5); a net B pad far away.
Router& padA(Fixture& f) {
    f.board.parts.push_back(part("R1", 3, 5, {pad("1", "A", 0, 0, 0.8, 0.8)}));
    f.board.parts.push_back(part("R2", 17, 8, {pad("1", "A", 0, 0)}));
    f.board.parts.push_back(part("R3", 17, 2, {pad("1", "B", 0, 0)}));
    return f.prepared();
}

Copper disc(int net, double x, double y, double r, std::uint32_t mask = 1u) {
    Copper c;
    c.kind = Copper::Disc;
    c.net = net;
    c.layerMask = mask;
    c.a = {x, y};
    c.radius = r;
    return c;
}

Copper box(int net, double x0, double y0, double x1, double y1, std::uint32_t mask = 1u) {
    Copper c;
    c.kind = Copper::Box;
    c.net = net;
    c.layerMask = mask;
    c.a = {x0, y0};
    c.b = {x1, y1};
    return c;
}

void track(Router& r, int net, std::vector<Point> pts, int layer = 0) {
    Piece p;
    p.layer = layer;
    p.points = std::move(pts);
    r.routes[net].pieces.push_back(p);
}

std::string verifyText(Router& r, int net, const std::vector<Copper>& list) {
    std::string why = "untouched";
    return r.verify(net, list, why) ? "" : why;
}

} // namespace

TEST(GridRouterOutput, VerifyMessagesAndTolerance) {
    Fixture f;
    Router& r = padA(f);
    const int a = r.netIndex.at("A"), b = r.netIndex.at("B");
    const std::string top = AIPcbRules::layerName(0);
    track(r, a, {{3, 5}, {11, 5}});
    std::vector<Copper> list = r.copper;
    std::string why = "untouched";
    EXPECT_TRUE(r.verify(a, list, why));
    EXPECT_EQ(why, "untouched");

    // A track from its pad keeps the full clearance and is named by its start.
    list.push_back(disc(-1, 10, 5.375, 0.1));
    EXPECT_EQ(verifyText(r, a, list),
              "(3.0, 5.0) on " + top + ", a track leaving its pad, 0.15 mm from unconnected copper");
    // Clear of the pad: the segment's midpoint; no net is "unconnected copper".
    r.routes[a].pieces.clear();
    track(r, a, {{4, 5}, {11, 5}});
    EXPECT_EQ(verifyText(r, a, list), "(7.5, 5.0) on " + top + ", 0.15 mm from unconnected copper");
    // 0.9e-6 short of the clearance passes, 2e-6 short fails; between two nets the larger applies.
    list.back().a.y = 5 + 0.425 - 0.9e-6;
    EXPECT_EQ(verifyText(r, a, list), "");
    list.back().a.y = 5 + 0.425 - 2e-6;
    EXPECT_NE(verifyText(r, a, list), "");
    list.back().net = b;
    r.netRules[b].clearance = 0.3;
    EXPECT_EQ(verifyText(r, a, list), "(7.5, 5.0) on " + top + ", 0.20 mm from B");
    r.netRules[b].clearance = 0.2;
    list.pop_back();

    // A track leaving its pad keeps the full clearance, though the pad itself stands nearer;
    // the part inside the pad too, and a segment wholly inside it: a micron short fails.
    list.push_back(box(b, 3, 5.5, 4, 6.1)); // 0.1 mm below the pad
    const struct {
        Point from, to;
        const char* why;
    } leaving[] = {
        {{3, 5}, {11, 5}, ""},
        {{3, 5.315}, {11, 5.315}, "(3.0, 5.3) on F.Cu, a track leaving its pad, 0.06 mm from B"},
        {{3, 5.235}, {11, 5.235}, "(3.0, 5.2) on F.Cu, a track leaving its pad, 0.14 mm from B"},
        {{2.7, 5.175}, {3.3, 5.175}, ""},
        {{2.7, 5.176}, {3.3, 5.176}, "(2.7, 5.2) on F.Cu, a track leaving its pad, 0.20 mm from B"},
    };
    for (const auto& c : leaving) {
        SCOPED_TRACE(c.why);
        r.routes[a].pieces.clear();
        track(r, a, {c.from, c.to});
        EXPECT_EQ(verifyText(r, a, list), c.why);
    }
    list.pop_back();
    r.routes[a].pieces.clear();
    track(r, a, {{2.7, 5}, {3.3, 5}});
    list.push_back(disc(-1, 3, 5.2, 0.05));
    EXPECT_EQ(verifyText(r, a, list),
              "(2.7, 5.0) on " + top + ", a track leaving its pad, 0.03 mm from unconnected copper");
    list.pop_back();

    // A via against copper on another layer; a net with no tracks is judged by its vias.
    r.routes[a].pieces.clear();
    r.routes[a].vias = {{10, 5}};
    Copper seg;
    seg.kind = Copper::Segment;
    seg.net = b;
    seg.layerMask = 1u << 31;
    seg.a = {8, 5.6};
    seg.b = {12, 5.6};
    seg.radius = 0.125;
    list.push_back(seg);
    EXPECT_EQ(verifyText(r, a, list), "via at (10.0, 5.0), too near B");
}

TEST(GridRouterOutput, VerifyTheBoardEdge) {
    Fixture f;
    f.definition.hasOutline = true;
    f.definition.outline = {{0, 0}, {20, 0}, {20, 10}, {0, 10}};
    Router& r = padA(f);
    const int a = r.netIndex.at("A");
    track(r, a, {{3, 5}, {19.9, 5}});
    EXPECT_EQ(verifyText(r, a, r.copper), "(19.6, 5.0), too near the board's edge");
    // A cutout across the track.
    r.routes[a].pieces.clear();
    track(r, a, {{3, 5}, {11, 5}});
    EXPECT_EQ(verifyText(r, a, r.copper), "");
    f.definition.cutouts.push_back({"c", {{8, 4}, {9, 4}, {9, 6}, {8, 6}}, ""});
    EXPECT_NE(verifyText(r, a, r.copper).find("too near the board's edge"), std::string::npos);
    // A short piece whose copper passes over a concave corner of the outline between its ends.
    f.definition.cutouts.clear();
    f.definition.outline = {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 6}, {0, 6}};
    r.routes[a].pieces.clear();
    const double h = 0.42 / std::sqrt(2.0), s = 0.09 / std::sqrt(2.0);
    track(r, a, {{10 + h - s, 6 - h - s}, {10 + h + s, 6 - h + s}});
    EXPECT_EQ(verifyText(r, a, r.copper), "(10.3, 5.7), too near the board's edge");
    // Without an outline of three points there is no edge test.
    f.definition.outline.resize(2);
    r.routes[a].pieces.clear();
    track(r, a, {{3, 5}, {19.9, 5}});
    EXPECT_EQ(verifyText(r, a, r.copper), "");
}

TEST(GridRouterOutput, VerifyWithTheIndexNamesThePlainScansBreach) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        boardgen::Spec spec;
        spec.width = 30;
        spec.height = 20;
        spec.nets = 12;
        spec.seed = seed;
        boardgen::Generated g = boardgen::generate(spec);
        AIPcbRouter::Options options;
        Router r(g.board, g.definition, g.rules, options, {});
        ASSERT_TRUE(r.setUp());
        r.collectNets();
        r.allocateRoutingState();
        BvTest::Rng rng(seed);
        // Random tracks and vias for every net, crowded so that many breach.
        r.resetAllCopper();
        for (int n : r.order) {
            Point p{rng.uniform(1, 29), rng.uniform(1, 19)};
            std::vector<Point> pts{p};
            for (int k = 0; k < 4; ++k) pts.push_back({rng.uniform(1, 29), rng.uniform(1, 19)});
            track(r, n, pts, rng.below(r.layerCount));
            if (rng.chance(0.5)) r.routes[n].vias.push_back({rng.uniform(1, 29), rng.uniform(1, 19)});
            r.addTracks(n, r.tracesOf(n));
            r.addVias(n, r.viasOf(n));
        }
        int failed = 0;
        for (int n : r.order) {
            std::string plain = "-", indexed = "-";
            const bool ok = r.verify(n, r.allCopper, plain);
            EXPECT_EQ(ok, r.verify(n, r.allCopper, indexed, &r.allIndex));
            EXPECT_EQ(plain, indexed);
            failed += ok ? 0 : 1;
        }
        EXPECT_GT(failed, 0);
    }
}

TEST(GridRouterOutput, TracesOfJunctionsAndNecks) {
    Fixture f;
    f.board.parts.push_back(part("R1", 3, 5, {pad("1", "A", 0, 0, 1.5, 0.3)}));
    f.board.parts.push_back(part("R2", 17, 5, {pad("1", "A", 0, 0)}));
    f.board.parts.push_back(part("R3", 5, 8, {pad("1", "B", 0, 0, 0.4, 0.4)}));
    Router& r = f.prepared();
    const int a = r.netIndex.at("A");
    Route& route = r.routes[a];
    // Junctions: on a vertex nothing, mid-segment a vertex, off the piece dropped.
    track(r, a, {{10, 2}, {14, 2}});
    route.junctions = {{0, {10, 2}}, {0, {12, 2}}, {0, {12, 3}}, {5, {1, 1}}};
    auto traces = r.tracesOf(a);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].points, (std::vector<std::pair<double, double>>{{10, 2}, {12, 2}, {14, 2}}));
    EXPECT_EQ(traces[0].width, 0.25);
    EXPECT_EQ(traces[0].id, -1);

    // A 0.25 mm track leaves a 0.3 mm high pad along its length: it fits, no neck.
    route = Route();
    track(r, a, {{3, 5}, {8, 5}});
    EXPECT_EQ(r.tracesOf(a).size(), 1u);
    // A 0.5 mm track on the centre line: a 0.3 mm head to where the full width clears.
    r.netRules[a].halfWidth = 0.25;
    traces = r.tracesOf(a);
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_NEAR(traces[0].width, 0.3, 1e-12);
    EXPECT_EQ(traces[0].points.front(), (std::pair<double, double>{3, 5}));
    EXPECT_NEAR(traces[0].points.back().first, 3.775, 1e-9);
    EXPECT_EQ(traces[1].width, 0.5);
    EXPECT_EQ(traces[1].points.front(), traces[0].points.back());
    // 0.1 mm off the centre line: w = 0.15 - 0.1, raised to the fabrication minimum.
    route = Route();
    track(r, a, {{3, 5.1}, {8, 5.1}});
    traces = r.tracesOf(a);
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_NEAR(traces[0].width, 2 * std::max(f.rules.fab.trackMm / 2, 0.05), 1e-12);
    // Necks at both ends: head, middle, tail.
    route = Route();
    f.board.parts[1].pads[0].width = 1.5;
    f.board.parts[1].pads[0].height = 0.3;
    Router& r2 = f.prepared();
    r2.netRules[a].halfWidth = 0.25;
    track(r2, a, {{3, 5}, {17, 5}});
    traces = r2.tracesOf(a);
    ASSERT_EQ(traces.size(), 3u);
    EXPECT_EQ(traces[1].points.front(), traces[0].points.back());
    EXPECT_EQ(traces[1].points.back(), traces[2].points.front());
    EXPECT_EQ(traces[2].points.back(), (std::pair<double, double>{17, 5}));
    // Without narrower profiles the track keeps its width.
    f.options.narrowerProfiles = false;
    Router& r3 = f.prepared();
    r3.netRules[a].halfWidth = 0.25;
    track(r3, a, {{3, 5}, {17, 5}});
    EXPECT_EQ(r3.tracesOf(a).size(), 1u);

    // Vias span the rules' copper layers, 0 to 31 without any.
    r3.routes[a].vias = {{9, 9}};
    auto vias = r3.viasOf(a);
    ASSERT_EQ(vias.size(), 1u);
    EXPECT_EQ(vias[0].size, 0.6);
    EXPECT_EQ(vias[0].drill, 0.3);
    EXPECT_EQ(vias[0].viaText, "route");
    EXPECT_EQ(vias[0].fromLayer, 0);
    EXPECT_EQ(vias[0].toLayer, 31);
    EXPECT_TRUE(r3.viasOf(r3.netIndex.at("B")).empty());
}

TEST(GridRouterOutput, OutputLinesAndTakeBack) {
    Fixture f;
    Router& r = padA(f);
    const int a = r.netIndex.at("A"), b = r.netIndex.at("B");
    r.order = {b, a};
    r.routes[a].misses = {{"R9.1", Cause::Walled, "", {}}, {"R8.2", Cause::Congested, "tracks of B took it", {b}}};
    r.routes[a].made = 1;
    track(r, a, {{3, 5}, {11, 5}});
    r.routes[b].made = 1;
    track(r, b, {{6, 5.3}, {12, 5.3}});
    r.output();
    // B comes first in the order, so A is the one taken back: its line, then a record of the
    // connection it had made.
    ASSERT_EQ(r.result.unrouted.size(), 4u);
    for (const auto& line : r.result.unrouted) EXPECT_EQ(line.net, "A");
    EXPECT_EQ(r.result.unrouted[0].text, "A: R9.1 not joined (walled)");
    EXPECT_EQ(r.result.unrouted[1].text, "A: R8.2 not joined (congested: tracks of B took it)");
    EXPECT_EQ(r.result.unrouted[2].text.rfind("A: broke clearance at (", 0), 0u);
    EXPECT_NE(r.result.unrouted[2].text.find(" mm from B; left unrouted"), std::string::npos);
    ASSERT_EQ(r.result.unjoined.size(), 4u);
    EXPECT_EQ(r.result.unjoined[2].end, "");
    EXPECT_EQ(r.result.unjoined[2].cause, Cause::Clearance);
    EXPECT_EQ(r.result.unjoined[3].end, "R2.1");
    EXPECT_EQ(r.result.unjoined[3].cause, Cause::Clearance);
    EXPECT_EQ(r.result.unjoined[3].detail, r.result.unjoined[2].detail);
    EXPECT_EQ(r.result.unrouted[3].text, "A: R2.1 not joined (clearance: " + r.result.unjoined[2].detail + ")");
    EXPECT_EQ(r.takenBack, std::vector<std::string>{"A"});
    EXPECT_EQ(r.result.routed, 1);
    ASSERT_EQ(r.result.traces.size(), 1u);
    EXPECT_EQ(r.result.traces[0].net, "B");
    EXPECT_DOUBLE_EQ(r.result.trackMm, 6);
}

// A congested line is said again from the copper the run delivers: of the two nets it named,
// both crossing C's way, B is taken back by the closing check and is no longer named.
TEST(GridRouterOutput, ACongestedLineNamesNoNetTheClosingCheckTookBack) {
    Fixture f;
    f.board.parts.push_back(part("R5", 8, 1.5, {pad("1", "C", 0, 0)}));
    f.board.parts.push_back(part("R6", 8, 9, {pad("1", "C", 0, 0)}));
    Router& r = padA(f);
    const int a = r.netIndex.at("A"), b = r.netIndex.at("B"), c = r.netIndex.at("C");
    r.order = {a, b, c};
    r.routes[a].made = 1;
    track(r, a, {{3, 5}, {11, 5}});
    r.routes[b].made = 1;
    track(r, b, {{6, 5.3}, {12, 5.3}});
    Route::Miss miss{"R6.1", Cause::Congested, "a way exists on an empty board; tracks of A, B took it", {a, b}};
    for (double y = 1.5; y <= 9; y += 0.25) miss.way.push_back({0, {8, y}});
    r.routes[c].misses = {miss};
    r.output();
    ASSERT_EQ(r.takenBack, std::vector<std::string>{"B"});
    r.nameInTheWay();
    const std::string said = "a way exists on an empty board; tracks of A took it";
    const auto u = std::find_if(r.result.unjoined.begin(), r.result.unjoined.end(),
                                [](const AIPcbRouter::Result::Unjoined& x) { return x.net == "C"; });
    ASSERT_NE(u, r.result.unjoined.end());
    EXPECT_EQ(u->cause, Cause::Congested);
    EXPECT_EQ(u->detail, said);
    const auto line = r.result.unrouted.begin() + (u - r.result.unjoined.begin());
    EXPECT_EQ(line->text, "C: R6.1 not joined (congested: " + said + ")");
    EXPECT_EQ(r.routes[c].misses[0].blockers, std::vector<int>{a});
}

// Net A of four groups: R1's pad, R2's two pads of one name and a stray track of A on the
// board. Taken back, every pad is cut off from the track, so each of A's pad groups no miss
// names gets its record, and every connection counted is routed or named. A run whose budget
// ends after A's first join names the groups left, the track's too.
TEST(GridRouterOutput, ANetTakenBackNamesEachGroupItLeavesApart) {
    Fixture f;
    f.board.parts.push_back(part("R1", 3, 5, {pad("1", "A", 0, 0, 0.8, 0.8)}));
    f.board.parts.push_back(part("R2", 17, 7, {pad("1", "A", 0, -1), pad("1", "A", 0, 1)}));
    f.board.parts.push_back(part("R3", 17, 2, {pad("1", "B", 0, 0)}));
    f.board.parts.push_back(part("R4", 6, 9, {pad("1", "B", 0, 0)}));
    f.board.traces.push_back({0, "A", {{18.5, 3}, {19, 3}}, 0.25, 7});
    const auto named = [](const AIPcbRouter::Result& result) {
        int n = 0;
        for (const auto& u : result.unjoined) n += u.end.empty() ? 0 : 1;
        return n;
    };
    {
        Router& r = f.prepared();
        const int a = r.netIndex.at("A"), b = r.netIndex.at("B");
        ASSERT_EQ(r.routes[a].needed, 3);
        r.order = {b, a};
        r.routes[a].misses = {{"R2.1", Cause::Walled, "", {}}};
        r.routes[a].made = 2;
        track(r, a, {{3, 5}, {11, 5}});
        r.routes[b].made = 1;
        track(r, b, {{6, 5.3}, {12, 5.3}});
        r.output();
        ASSERT_EQ(r.takenBack, std::vector<std::string>{"A"});
        std::vector<std::string> ends;
        for (const auto& u : r.result.unjoined) ends.push_back(u.end);
        EXPECT_EQ(ends, (std::vector<std::string>{"R2.1", "", "R1.1", "R2.1"}));
        EXPECT_EQ(r.result.routed + named(r.result), r.result.connections);
    }
    f.options.expansionLimit = 1;
    const AIPcbRouter::Result run = f.run();
    EXPECT_EQ(run.routed + named(run), run.connections);
    std::vector<std::string> ends;
    for (const auto& u : run.unjoined)
        if (u.net == "A") ends.push_back(u.end);
    EXPECT_EQ(ends, (std::vector<std::string>{"R2.1", "track"}));
}

// Every cause spells the word its records and lines have always carried, and a miss's line
// reads "net: end not joined (cause[: detail])".
TEST(GridRouterOutput, CauseWordsAndLines) {
    const std::pair<Cause, const char*> words[] = {
        {Cause::None, ""},
        {Cause::Enclosed, "enclosed"},
        {Cause::Blocked, "blocked"},
        {Cause::Walled, "walled"},
        {Cause::Congested, "congested"},
        {Cause::Search, "search"},
        {Cause::Clearance, "clearance"},
        {Cause::Time, "time"},
        {Cause::Outside, "outside"},
        {Cause::Stopped, "stopped"},
        {Cause::Existing, "existing"},
        {Cause::TakenBack, "breach taken back"},
    };
    for (std::size_t i = 0; i < std::size(words); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(words[i].first), i) << "every value in the table, in order";
        EXPECT_STREQ(AIPcbRouter::causeName(words[i].first), words[i].second);
    }
    EXPECT_STREQ(AIPcbRouter::causeName(static_cast<Cause>(std::size(words))), "?");

    Fixture f;
    Router& r = padA(f);
    const int a = r.netIndex.at("A"), b = r.netIndex.at("B");
    r.order = {a};
    r.routes[a].misses = {{"R2.1", Cause::Enclosed, "no free cell beside it for a 0.25 mm track", {b}},
                          {"R2.1", Cause::Search, "", {}},
                          {"R1.1", Cause::TakenBack, "its copper came too close to B", {}},
                          {"R1.1", Cause::Existing, "the board's own tracks leave no way", {}}};
    r.output();
    EXPECT_EQ(r.result.unrouted, (std::vector<AIPcbRouter::Result::Line>{
                                     {"A", "A: R2.1 not joined (enclosed: no free cell beside it for a 0.25 mm track)"},
                                     {"A", "A: R2.1 not joined (search)"},
                                     {"A", "A: R1.1 not joined (breach taken back: its copper came too close to B)"},
                                     {"A", "A: R1.1 not joined (existing: the board's own tracks leave no way)"},
                                 }));
    ASSERT_EQ(r.result.unjoined.size(), 4u);
    EXPECT_EQ(r.result.unjoined[0].cause, Cause::Enclosed);
    EXPECT_EQ(r.result.unjoined[2].cause, Cause::TakenBack);
}

TEST(GridRouterOutput, Corners) {
    Fixture f;
    Router& r = padA(f);
    const int b = r.netIndex.at("B");
    auto cornerOf = [&](std::vector<std::pair<double, double>> pts, double blockerInset) {
        r.result = AIPcbRouter::Result();
        r.cornersCut = r.cornersSquare = 0;
        r.resetAllCopper();
        if (blockerInset > 0) r.addToAllCopper(disc(b, 10 - blockerInset, 2 + blockerInset, 0.05));
        AIPcbMetrics::Board::Trace t;
        t.net = "A";
        t.width = 0.25;
        t.points = std::move(pts);
        r.result.traces.push_back(t);
        r.result.trackMm = 10;
        r.cutCorners();
        return r.result.traces[0].points;
    };
    // Legs of 3 and 0.15 mm: c = 0.075, left square.
    auto pts = cornerOf({{5, 2}, {8, 2}, {8, 2.15}}, 0);
    EXPECT_EQ(pts.size(), 3u);
    EXPECT_EQ(r.cornersSquare, 1);
    // A free corner is cut at 1 mm; a point on a straight run goes.
    pts = cornerOf({{5, 2}, {7, 2}, {10, 2}, {10, 7}}, 0);
    EXPECT_EQ(pts, (std::vector<std::pair<double, double>>{{5, 2}, {9, 2}, {10, 3}, {10, 7}}));
    EXPECT_DOUBLE_EQ(r.result.trackMm, 10 - 0.5857864376269049);
    // Copper inside the turn: 1, 0.5 and 0.25 fail, 0.125 fits.
    pts = cornerOf({{5, 2}, {10, 2}, {10, 7}}, 0.36);
    EXPECT_EQ(pts, (std::vector<std::pair<double, double>>{{5, 2}, {9.875, 2}, {10, 2.125}, {10, 7}}));
    EXPECT_DOUBLE_EQ(r.result.trackMm, 10 - 0.5857864376269049 * 0.125);
    EXPECT_EQ(r.cornersCut, 1);
    // Nearer still: 0.0625 is below the least chamfer, the corner stays square.
    pts = cornerOf({{5, 2}, {10, 2}, {10, 7}}, 0.3);
    EXPECT_EQ(pts.size(), 3u);
    EXPECT_EQ(r.cornersSquare, 1);
    // Another track of the net joining at the corner: neither cut nor counted.
    r.result = AIPcbRouter::Result();
    r.cornersCut = r.cornersSquare = 0;
    r.resetAllCopper();
    AIPcbMetrics::Board::Trace t;
    t.net = "A";
    t.width = 0.25;
    t.points = {{5, 2}, {10, 2}, {10, 7}};
    r.result.traces.push_back(t);
    t.points = {{10.01, 2}, {15, 2}};
    r.result.traces.push_back(t);
    r.cutCorners();
    EXPECT_EQ(r.result.traces[0].points.size(), 3u);
    EXPECT_EQ(r.cornersCut + r.cornersSquare, 0);
    // A pad of the net beyond the corner that only the track's end about the corner meets: cut,
    // the track would part from it, so the corner stays square.
    r.result = AIPcbRouter::Result();
    r.cornersCut = r.cornersSquare = 0;
    r.resetAllCopper();
    r.addToAllCopper(box(r.netIndex.at("A"), 10.05, 1.6, 10.4, 1.95));
    t.points = {{5, 2}, {10, 2}, {10, 7}};
    r.result.traces.push_back(t);
    r.cutCorners();
    EXPECT_EQ(r.result.traces[0].points, (std::vector<std::pair<double, double>>{{5, 2}, {10, 2}, {10, 7}}));
    EXPECT_EQ(r.cornersSquare, 1);
}

TEST(GridRouterOutput, SummaryFindingsAndStatistics) {
    Fixture f;
    Router& r = padA(f);
    // Notes of net A, which has a narrow track out, and one of B, which has none: B's is left out.
    const int a = r.netIndex.at("A"), b = r.netIndex.at("B");
    for (int i = 0; i < 7; ++i)
        r.narrowedNotes.push_back({a, 0.125, "N" + std::to_string(i) + " at 0.20 mm (its class asks 0.25 mm)"});
    r.narrowedNotes.push_back({b, 0.125, "B at 0.20 mm (its class asks 0.25 mm)"});
    AIPcbMetrics::Board::Trace narrow;
    narrow.net = "A";
    narrow.width = 0.2;
    narrow.points = {{3, 5}, {17, 8}};
    r.result.traces.push_back(narrow);
    for (int i = 0; i < 11; ++i) r.result.unrouted.push_back({"N", "L" + std::to_string(i)});
    for (int i = 0; i < 13; ++i) r.offBoardParts.push_back("P" + std::to_string(i));
    r.result.routed = 3;
    r.result.connections = 5;
    r.result.nets = 2;
    r.result.trackMm = 12.6;
    r.passesRun = 2;
    r.timedOut = true;
    r.timeLimit = 30;
    r.cornersCut = 4;
    r.cornersSquare = 1;
    setenv("BV_ROUTE_DEBUG", "1", 1);
    AIDebug::reread();
    testing::internal::CaptureStderr();
    r.writeFindings();
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("BV_ROUTE_DEBUG");
    AIDebug::reread();
    EXPECT_EQ(r.result.summary,
              "Routed 3 of 5 connection(s) on 2 net(s): 13 mm of track, 0 via(s), grid 0.20 mm, 2 pass(es). Stopped at "
              "the time limit (30 s). Corners: 4 cut to 45 degrees, 1 left square (no room for a chamfer). 11 left "
              "unrouted \u2014 named below; nothing was forced. 13 part(s) are off the board and were not routed to.");
    ASSERT_EQ(r.result.findings.size(), 3u);
    const auto& narrowed = r.result.findings[0];
    EXPECT_EQ(narrowed.code, "router: narrowed to leave a pin");
    EXPECT_EQ(narrowed.level, Severity::Warning);
    EXPECT_EQ(narrowed.text.rfind("7 net(s) routed narrower than their class, because a pin could not be left at the "
                                  "class width: N0 at 0.20 mm",
                                  0),
              0u);
    EXPECT_NE(narrowed.text.find("N5 at"), std::string::npos);
    EXPECT_EQ(narrowed.text.find("N6 at"), std::string::npos);
    EXPECT_EQ(r.result.narrowed, std::vector<std::string>{"A"});
    EXPECT_EQ(r.result.findings[1].text, "L0; L1; L2; L3; L4; L5; L6; L7; L8; L9; +1 more");
    EXPECT_EQ(r.result.findings[1].code, "router: unrouted");
    EXPECT_EQ(r.result.findings[2].text,
              "13 part(s) are off the board, so nothing was routed to their pads: P0, P1, P2, P3, P4, P5, P6, P7, P8, "
              "P9, P10, P11, +1 more");
    EXPECT_EQ(r.result.findings[2].code, "router: part off the board");
    EXPECT_EQ(err.rfind("[route] grid 0.200 mm 100x50x2, profiles 1 (", 0), 0u) << err;
    EXPECT_NE(err.find("0 searches, 0 expansions (0 per search)"), std::string::npos) << err;
}

// Negotiated passes that end on their count leave nets with the copper of their last pass and
// no marks; most clash, and the exact check routes them again or takes them back. Their marks
// are paid only where a search reads them: the copper and records come out as with every net
// marked at the passes' end.
TEST(GridRouterOutput, MarksOwedAtThePassesEndAreAsMarkingThemThere) {
    int owedRuns = 0, clashingOwed = 0;
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        boardgen::Spec spec;
        spec.width = 40;
        spec.height = 30;
        spec.layers = 1;
        spec.nets = 80;
        spec.seed = seed;
        const boardgen::Generated g = boardgen::generate(spec);
        AIPcbRouter::Options options;
        options.expansionLimit = 30000;
        const auto laid = [&](bool eager, std::vector<int>* owed) {
            Router r(g.board, g.definition, g.rules, options, {});
            EXPECT_TRUE(r.setUp());
            r.collectNets();
            r.allocateRoutingState();
            r.negotiate();
            if (owed != nullptr)
                for (int n : r.order)
                    if (r.routes[n].marks.empty() && !r.routes[n].pieces.empty()) owed->push_back(n);
            if (eager) r.payMarks();
            r.rescue();
            r.narrowProfiles();
            r.exactCheck();
            r.output();
            return r.result;
        };
        std::vector<int> owed;
        const AIPcbRouter::Result deferred = laid(false, &owed);
        const AIPcbRouter::Result eager = laid(true, nullptr);
        SCOPED_TRACE(seed);
        const auto copper = [](const AIPcbRouter::Result& out) {
            std::string text;
            for (const auto& t : out.traces) {
                text += t.net + " " + std::to_string(t.layer) + " " + std::to_string(t.width);
                for (const auto& [x, y] : t.points) text += " " + std::to_string(x) + "," + std::to_string(y);
                text += "\n";
            }
            for (const auto& v : out.vias)
                text += v.net + " via " + std::to_string(v.x) + "," + std::to_string(v.y) + "\n";
            return text;
        };
        EXPECT_EQ(copper(deferred), copper(eager));
        EXPECT_EQ(deferred.unrouted, eager.unrouted);
        if (owed.empty()) continue;
        ++owedRuns;
        // Against the copper of all the others, as the exact check first measures.
        Router r(g.board, g.definition, g.rules, options, {});
        ASSERT_TRUE(r.setUp());
        r.collectNets();
        r.allocateRoutingState();
        r.negotiate();
        r.routedCopper();
        std::string why;
        for (int n : owed) clashingOwed += r.verify(n, r.allCopper, why, &r.allIndex) ? 0 : 1;
    }
    EXPECT_GT(owedRuns, 0);
    EXPECT_GT(clashingOwed, 0);
}

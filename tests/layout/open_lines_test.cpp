// What the route stage says of a connection it leaves open, held to the board it delivers by
// tests written apart from the routers: a straight track the independent check finds clear
// between two of a net's pads is laid or its end joined otherwise; a line names only nets that
// have copper on the board; a line that blames a keepout or rule area alone stands only where the
// same engine, routing that net alone on the board with its areas, does not join it either.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/pcb_layout.h"
#include "layout/run_copper_check.h"
#include "support/builders.h"
#include "support/rule_area_boards.h"

namespace {

using AIPcbMetrics::Board;

// The route stage alone with the engine on a count budget; `first` routed first, `nets` alone.
AIPcbLayout::Proposal routeRun(const Board& board, const AIPcbRules::Rules& rules, const char* engine, int expansions,
                               const std::vector<std::string>& first = {}, const std::vector<std::string>& nets = {}) {
    AIPcbLayout::Options options =
        layoutfix::parsedOptions({{"stages", "route"}, {"engine", engine}, {"route_expansions", expansions}});
    options.router.firstNets = first;
    options.router.nets = nets;
    return AIPcbLayout::run(board, {}, {}, rules, {}, options, {});
}

std::string linesOf(const AIPcbLayout::Proposal& p) {
    std::string lines;
    for (const auto& line : p.routing.unrouted) lines += line.text + "\n";
    return lines;
}

// The pad of the end's net a straight track from the end's pad reaches, at the net's class width
// on a layer both pads are on, clear of all other copper of the delivered board and joining pad
// groups its copper leaves apart, by the independent check; empty where none.
std::string straightWay(const AIPcbLayout::Proposal& p, const AIPcbRules::Rules& rules, const std::string& net,
                        const std::string& end) {
    const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge({}, p.board);
    for (const auto& from : p.board.parts)
        for (const auto& a : from.pads) {
            if (from.ref + "." + a.name != end) continue;
            const AIPcbMetrics::Point pa = AIPcbMetrics::padCentre(from, a);
            for (const auto& to : p.board.parts)
                for (const auto& b : to.pads) {
                    if (b.net != net || (&to == &from && &b == &a)) continue;
                    const AIPcbMetrics::Point pb = AIPcbMetrics::padCentre(to, b);
                    for (const int layer : {AIPcbMetrics::kTopLayer, AIPcbMetrics::kBottomLayer}) {
                        if (!AIPcbMetrics::padOnLayer(from, a, layer) || !AIPcbMetrics::padOnLayer(to, b, layer))
                            continue;
                        AIPcbRouter::Result straight;
                        straight.traces.push_back(
                            layoutfix::trace(net, {pa, pb}, rules.classFor(net).trackMm, -1, layer));
                        straight.trackMm = std::hypot(pb.first - pa.first, pb.second - pa.second);
                        const routecheck::Report r = routecheck::check(p.board, edged, rules, straight);
                        if (r.breaches.empty() && r.joinedTotal > 0) return to.ref + "." + b.name;
                    }
                }
        }
    return {};
}

// Whether the net has copper the run laid on the delivered board.
bool hasCopper(const AIPcbLayout::Proposal& p, const std::string& net) {
    for (const auto& t : p.board.traces)
        if (t.net == net && t.id < 0) return true;
    for (const auto& v : p.board.vias)
        if (v.net == net && v.id < 0) return true;
    return false;
}

// The nets a line names as the copper in its way: after "tracks of " up to " took", else after
// "too near those of ", "laid before it, of " or "other copper, those of " to the end of the
// sentence.
std::vector<std::string> namedNets(const std::string& detail) {
    std::size_t begin = std::string::npos, end = std::string::npos, lead = 0;
    if (const std::size_t t = detail.find("tracks of "), e = detail.find(" took"); t != std::string::npos && e > t) {
        begin = t;
        end = e;
        lead = 10;
    }
    for (const std::string key : {"too near those of ", "laid before it, of ", "other copper, those of "})
        if (begin == std::string::npos && detail.find(key) != std::string::npos) {
            begin = detail.find(key);
            end = std::min(detail.find(';', begin), detail.size());
            lead = key.size();
        }
    std::vector<std::string> names;
    if (begin == std::string::npos) return names;
    const std::string list = detail.substr(begin + lead, end - begin - lead);
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(", ", at), list.size());
        names.push_back(list.substr(at, comma - at));
        at = comma + 2;
    }
    return names;
}

// A 30 x 12 mm board of one layer: N's pad A in a pocket of netless pads open only upwards, its
// pads B and C far above on one line; X's 0.3 mm pads either side of the pocket at y = 3.9, X1's
// at `x1`, so that X, routed first, runs straight over the pocket and closes its way out.
Board pocketBoard(double x1) {
    Board board = CopperFixture::board(30, 12);
    CopperFixture::addPad(board, "A", "N", 4, 3);
    CopperFixture::addPad(board, "WL", "", 2.5, 2.5, 1.4, 2);
    CopperFixture::addPad(board, "WR", "", 5.5, 2.5, 1.4, 2);
    CopperFixture::addPad(board, "WB", "", 4, 1.6, 1, 0.6);
    CopperFixture::addPad(board, "X1", "X", x1, 3.9, 0.3, 0.3);
    CopperFixture::addPad(board, "X2", "X", 29, 3.9, 0.3, 0.3);
    CopperFixture::addPad(board, "B", "N", 15, 8);
    CopperFixture::addPad(board, "C", "N", 25, 8);
    BvTest::addRatsnest(board);
    return board;
}

// The pocket board routed by the engine, X first, on one layer; its copper held to the
// independent check, `open` the connections of N that check finds open, and every connection
// counted joined or named by a record.
AIPcbLayout::Proposal pocketRun(double x1, const char* engine, int& open) {
    const Board board = pocketBoard(x1);
    const AIPcbRules::Rules rules = CopperFixture::oneLayer();
    const AIPcbLayout::Proposal p = routeRun(board, rules, engine, 1000000, {"X"});
    const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
    EXPECT_TRUE(check.breaches.empty()) << check.text();
    EXPECT_EQ(p.routing.connections, p.routing.routed + static_cast<int>(p.routing.unjoined.size())) << linesOf(p);
    open = check.open.count("N") ? check.open.at("N") : 0;
    return p;
}

} // namespace

// N's tree starts at A (its lowest x + y), which X's track, routed first, walls in: B and C
// cannot reach it, but the straight track between them keeps clear of everything. By either
// engine they are joined, one connection is left open, and no line's end has a straight way
// to a pad of its net that its copper leaves apart (the tree before left B and C each open
// with "no way was found on the grid").
TEST(OpenLines, WhatAStraightWayJoinsIsJoined) {
    const AIPcbRules::Rules rules = CopperFixture::oneLayer();
    for (const char* engine : {"grid", "hybrid"}) {
        SCOPED_TRACE(engine);
        int open = 0;
        const AIPcbLayout::Proposal p = pocketRun(1, engine, open);
        EXPECT_LE(open, 1) << linesOf(p);
        for (const auto& u : p.routing.unjoined)
            EXPECT_EQ(straightWay(p, rules, u.net, u.end), "") << u.net << ": " << u.end << " " << u.detail;
    }
}

// The same board with X1 0.3 mm inside the board's edge: the grid engine lays X over the pocket
// from it, and the closing check takes X back for its track leaving X1 too near the edge, and
// routed again X is not joined. The lines said of N after that name no net without copper on
// the board (the tree before kept "… the others come too near those of X"); by the default
// engine X is laid round below the pocket and kept.
TEST(OpenLines, ALineNamesNoNetTakenBackAfterIt) {
    for (const char* engine : {"grid", "hybrid"}) {
        SCOPED_TRACE(engine);
        int open = 0;
        const AIPcbLayout::Proposal p = pocketRun(0.35, engine, open);
        if (std::string(engine) == "grid") ASSERT_FALSE(hasCopper(p, "X")) << "X is no longer taken back";
        for (const auto& u : p.routing.unjoined)
            for (const std::string& name : namedNets(u.detail))
                EXPECT_TRUE(hasCopper(p, name))
                    << name << " has no copper: " << u.net << ": " << u.end << " " << u.detail;
    }
}

// Boards of the rule-area family, by either engine: every line that says the ways found came too
// near a keepout or rule area is held to the same engine routing that net alone on the board with
// its areas, which leaves it open too (on the ninth board the default engine's grid pass said so
// of N12's R6.2, which the net routed alone joins: other nets' copper left it open).
TEST(OpenLines, AnAreaLineOnlyWhereTheAreaAloneClosesTheWay) {
    const AIPcbRules::Rules rules =
        CopperFixture::rules({CopperFixture::layer(0, 0), CopperFixture::layer(AIPcbMetrics::kBottomLayer, 0)});
    int areaLines = 0;
    for (const unsigned seed : {9u, 13u})
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE("board " + std::to_string(seed) + ", " + engine);
            const Board board = BvTest::ruleAreaBoard(seed);
            const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge({}, board);
            const AIPcbLayout::Proposal p = routeRun(board, rules, engine, 300000);
            EXPECT_TRUE(layoutfix::checkRunCopper(p, edged, rules).breaches.empty());
            std::set<std::string> held;
            for (const auto& u : p.routing.unjoined) {
                if (u.detail.find("a keepout or rule area") == std::string::npos || !held.insert(u.net).second)
                    continue;
                ++areaLines;
                const AIPcbLayout::Proposal alone = routeRun(board, rules, engine, 300000, {}, {u.net});
                const routecheck::Report check = layoutfix::checkRunCopper(alone, edged, rules);
                EXPECT_TRUE(check.breaches.empty()) << check.text();
                EXPECT_GT(check.open.count(u.net) ? check.open.at(u.net) : 0, 0)
                    << u.net << " routed alone is joined: " << u.end << " " << u.detail;
            }
        }
    EXPECT_GT(areaLines, 0) << "no line blames an area: the boards no longer hold the case";
}

// Copper that runs over a pad of its net given up before joins it. On rule-area board 51, N1's
// tree from R8.2 misses U1.5 and R7.1 (every way found comes too near an area), and the track
// that joins those two apart runs over R8.2's pad; on board 81, N6's R2.2 is given up the same
// way, and the track of a later connection runs over its pad. By either engine each net has one
// record for each connection the independent check finds open: none of N1's and N6's (U1.5 and
// R2.2 each kept a record).
TEST(OpenLines, ARecordForEachConnectionTheCopperLeavesOpen) {
    const AIPcbRules::Rules rules =
        CopperFixture::rules({CopperFixture::layer(0, 0), CopperFixture::layer(AIPcbMetrics::kBottomLayer, 0)});
    for (const unsigned seed : {51u, 81u})
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE("board " + std::to_string(seed) + ", " + engine);
            const Board board = BvTest::ruleAreaBoard(seed);
            const AIPcbLayout::Proposal p = routeRun(board, rules, engine, 300000);
            const routecheck::Report check =
                layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
            EXPECT_TRUE(check.breaches.empty()) << check.text();
            std::map<std::string, int> records, open;
            for (const auto& u : p.routing.unjoined) ++records[u.net];
            for (const auto& [net, count] : check.open)
                if (count > 0) open[net] = count;
            EXPECT_EQ(records, open) << linesOf(p);
        }
}

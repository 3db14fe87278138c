// Each record of an open connection held to the board the run delivers, by tests written apart
// from the engines, with the default engine and the grid engine: the connections are the joined
// ones and the records; each record names an end the board leaves apart from the rest of its net;
// a line that says no way joins the end stands only where no straight track at the class width
// between the end's pads and the rest of the net keeps every clearance; one that says each way
// out of its pads comes too near other copper only where no straight way out of them does, in
// every direction, under the part too.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board/text.h"
#include "layout/copper_fixture.h"
#include "layout/facing_rows.h"
#include "layout/layout_fixture.h"
#include "layout/pcb_layout.h"
#include "layout/pcb_layout_detail.h"
#include "layout/route_stage_detail.h"
#include "layout/run_copper_check.h"
#include "route/board_gen.h"
#include "support/builders.h"
#include "support/pad_joins.h"
#include "support/rng.h"
#include "support/rule_area_boards.h"

namespace {

using AIPcbMetrics::Board;
using Unjoined = AIPcbRouter::Result::Unjoined;

constexpr double kPi = 3.14159265358979323846;

std::string linesOf(const AIPcbLayout::Proposal& p) {
    std::string lines;
    for (const auto& line : p.routing.unrouted) lines += line.text + "\n";
    return lines;
}

bool says(const Unjoined& u, const char* words) { return u.detail.find(words) != std::string::npos; }

// The route stage alone with the engine on a count budget.
AIPcbLayout::Proposal routeRun(const Board& board, const AIBoardDefinition::Definition& definition,
                               const AIPcbRules::Rules& rules, const char* engine, int expansions) {
    const AIPcbLayout::Options options =
        layoutfix::parsedOptions({{"stages", "route"}, {"engine", engine}, {"route_expansions", expansions}});
    return AIPcbLayout::run(board, definition, {}, rules, {}, options, {});
}

double widthOf(const AIPcbRules::Rules& rules, const std::string& net) {
    return std::max(rules.classFor(net).trackMm, rules.fab.trackMm);
}

std::vector<int> copperLayers(const AIPcbRules::Rules& rules) {
    std::vector<int> layers = rules.copperLayers();
    if (layers.empty()) layers = {AIPcbMetrics::kTopLayer, AIPcbMetrics::kBottomLayer};
    return layers;
}

// What one run's records are held to.
struct Delivered {
    const AIPcbLayout::Proposal& p;
    const AIBoardDefinition::Definition edged;
    const AIPcbRules::Rules& rules;

    // Whether a straight track of the net at its class width from a to b on the layer keeps every
    // clearance on the delivered board, by the independent check.
    bool clear(const std::string& net, AIPcbMetrics::Point a, AIPcbMetrics::Point b, int layer) const {
        AIPcbRouter::Result straight;
        straight.traces.push_back(layoutfix::trace(net, {a, b}, widthOf(rules, net), -1, layer));
        straight.trackMm = std::hypot(b.first - a.first, b.second - a.second);
        return routecheck::check(p.board, edged, rules, straight).breaches.empty();
    }
    bool onBoard(const AIPcbMetrics::Point& c) const {
        return !edged.hasOutline || AIBoardDefinition::contains(edged, {c.first, c.second});
    }
    // The pads of the net the delivered copper joins to the end's, the end's among them.
    std::vector<BvTest::PadOf> group(const Unjoined& u) const {
        return BvTest::joinedPads(p.board, BvTest::piecesOf(p.board.traces, p.board.vias, u.net), u.net, u.end);
    }
};

// A straight track at the class width from a pad of the end's group to a pad of the net outside
// it that keeps every clearance: "FROM to TO on layer L", else empty.
std::string straightWay(const Delivered& d, const Unjoined& u) {
    const std::vector<BvTest::PadOf> group = d.group(u);
    for (const auto& [fp, fa] : group) {
        const AIPcbMetrics::Point a = AIPcbMetrics::padCentre(*fp, *fa);
        if (!d.onBoard(a)) continue;
        for (const AIPcbMetrics::Part& part : d.p.board.parts)
            for (const AIPcbMetrics::Pad& pad : part.pads) {
                if (pad.net != u.net ||
                    std::any_of(group.begin(), group.end(), [&](const auto& g) { return g.second == &pad; }))
                    continue;
                const AIPcbMetrics::Point b = AIPcbMetrics::padCentre(part, pad);
                for (const int layer : copperLayers(d.rules))
                    if (AIPcbMetrics::padOnLayer(*fp, *fa, layer) && AIPcbMetrics::padOnLayer(part, pad, layer) &&
                        d.clear(u.net, a, b, layer))
                        return BvTest::ownerOf(*fp, *fa) + " to " + BvTest::ownerOf(part, pad) + " on layer " +
                               std::to_string(layer);
            }
    }
    return {};
}

// A straight way out of a pad of the end's group, in one of eight directions or along the pad's
// axes, past its copper by the class width and clearance, that keeps every clearance: "PAD
// toward (x, y) on layer L", else empty.
std::string wayOut(const Delivered& d, const Unjoined& u) {
    const AIPcbRules::NetClass& c = d.rules.classFor(u.net);
    const double beyond = widthOf(d.rules, u.net) + std::max(c.clearanceMm, d.rules.fab.spaceMm);
    for (const auto& [part, pad] : d.group(u)) {
        const AIPcbMetrics::Point centre = AIPcbMetrics::padCentre(*part, *pad);
        const double reach = std::hypot(pad->width, pad->height) / 2 + beyond;
        std::vector<double> turns;
        for (int k = 0; k < 8; ++k) turns.push_back(45.0 * k);
        for (int k = 0; k < 4; ++k) turns.push_back(part->rotation + pad->rotation + 90.0 * k);
        for (const int layer : copperLayers(d.rules)) {
            if (!AIPcbMetrics::padOnLayer(*part, *pad, layer)) continue;
            for (const double turn : turns) {
                const AIPcbMetrics::Point tip{centre.first + reach * std::cos(turn * kPi / 180),
                                              centre.second + reach * std::sin(turn * kPi / 180)};
                if (d.clear(u.net, centre, tip, layer))
                    return BvTest::ownerOf(*part, *pad) + " toward (" + AIText::fixed(tip.first, 2) + ", " +
                           AIText::fixed(tip.second, 2) + ") on layer " + std::to_string(layer);
            }
        }
    }
    return {};
}

// Whether the name is that of a pad of the net.
bool padOfNet(const Board& board, const std::string& net, const std::string& end) {
    for (const AIPcbMetrics::Part& part : board.parts)
        for (const AIPcbMetrics::Pad& pad : part.pads)
            if (pad.net == net && (end == BvTest::ownerOf(part, pad) || end.rfind(BvTest::ownerOf(part, pad) + "#", 0) == 0))
                return true;
    return false;
}

// Whether copper of the net stands where an end not a pad is named: "track (x, y)" where one of
// its tracks starts, "via (x, y)" where one of its vias stands, one decimal each.
bool copperNamed(const Board& board, const std::string& net, const std::string& end) {
    const auto at = [](double x, double y) { return "(" + AIText::fixed(x, 1) + ", " + AIText::fixed(y, 1) + ")"; };
    for (const auto& t : board.traces)
        if (t.net == net && !t.points.empty() && end == "track " + at(t.points[0].first, t.points[0].second))
            return true;
    for (const auto& v : board.vias)
        if (v.net == net && end == "via " + at(v.x, v.y)) return true;
    return false;
}

// The claims each of the run's records makes, held to the delivered board; with the count of
// open connections the independent check finds per net. The lines said of the kinds tested,
// counted into `said`.
void expectRecordsHold(const AIPcbLayout::Proposal& p, const AIBoardDefinition::Definition& definition,
                       const AIPcbRules::Rules& rules, std::map<std::string, int>& said) {
    const Delivered d{p, AIPcbMetrics::withBoardEdge(definition, p.inputBoard), rules};
    const routecheck::Report check = layoutfix::checkRunCopper(p, d.edged, rules);
    EXPECT_TRUE(check.breaches.empty()) << check.text();
    EXPECT_EQ(p.routing.connections, p.routing.routed + static_cast<int>(p.routing.unjoined.size())) << linesOf(p);
    std::map<std::string, int> records, open;
    for (const auto& [net, n] : check.open)
        if (n > 0) open[net] = n;
    for (const Unjoined& u : p.routing.unjoined) {
        // The independent check counts the board's pads alone.
        if (u.cause != AIPcbRouter::Cause::Outside) ++records[u.net];
        const std::string line = u.net + ": " + u.end + " " + u.detail;
        if (!padOfNet(p.board, u.net, u.end)) {
            EXPECT_TRUE(copperNamed(p.board, u.net, u.end)) << "no such copper: " << line;
            continue;
        }
        const std::vector<BvTest::PadOf> group = d.group(u);
        std::size_t pads = 0;
        for (const AIPcbMetrics::Part& part : p.board.parts)
            for (const AIPcbMetrics::Pad& pad : part.pads) pads += pad.net == u.net ? 1 : 0;
        EXPECT_LT(group.size(), pads) << "the board joins the end to every pad of its net: " << line;
        if (says(u, "each way out of its pads")) {
            ++said["each way out"];
            const std::string way = wayOut(d, u);
            EXPECT_EQ(way, "") << line;
        }
        if (u.cause == AIPcbRouter::Cause::Walled || says(u, "no way was found")) {
            ++said["no way"];
            const std::string way = straightWay(d, u);
            EXPECT_EQ(way, "") << line;
        }
        if (says(u, "keeps every clearance on the delivered board")) ++said["a way the board leaves"];
    }
    EXPECT_EQ(records, open) << check.text() << linesOf(p);
}

// Two-layer rules of a 0.2 mm class over a fab of 0.1 mm, the layers' directions set.
AIPcbRules::Rules rowRules() {
    AIPcbRules::Rules rules = CopperFixture::outerLayers();
    rules.layers[0].direction = 'h';
    rules.layers[1].direction = 'v';
    rules.fab.trackMm = 0.1;
    rules.fab.spaceMm = 0.1;
    rules.classes = {AIPcbRules::NetClass()};
    return rules;
}

// A facing-rows board of the seed: 8 to 16 pads a row of random size, the rows at random places
// across a channel, the pads joined in a random order.
layoutfix::FacingRows randomRows(BvTest::Rng& rng) {
    const int n = 8 + rng.below(9);
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) order[static_cast<std::size_t>(k)] = k;
    for (int k = n - 1; k > 0; --k) std::swap(order[static_cast<std::size_t>(k)], order[static_cast<std::size_t>(rng.below(k + 1))]);
    const double w = 0.5 * n + 6, h = rng.uniform(8, 11);
    return {w,
            h,
            rng.uniform(0.25, 0.3),
            rng.uniform(0.6, 1.0),
            w / 2,
            rng.uniform(2.5, 4.5),
            w / 2 + rng.uniform(-2, 2),
            h - rng.uniform(2.5, 4.5),
            order};
}

AIBoardDefinition::Definition outlineOf(double w, double h) {
    AIBoardDefinition::Definition definition;
    definition.hasOutline = true;
    definition.outline = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    return definition;
}

const char* const kEngines[] = {"hybrid", "grid"};

} // namespace

// Random facing rows, some with a part parked off the board holding pads of their nets: every
// record of either engine holds on the delivered board.
TEST(OpenRecordClaims, FacingRowsAndPartsParkedOffTheBoard) {
    const AIPcbRules::Rules rules = rowRules();
    std::map<std::string, int> said;
    BvTest::Rng rng(104);
    for (int b = 0; b < 6; ++b) {
        const layoutfix::FacingRows f = randomRows(rng);
        Board board = layoutfix::facingRows(f);
        const bool parked = b % 2 == 1;
        if (parked) {
            CopperFixture::addPart(board, "U9", f.w + 10, f.h / 2,
                                   {BvTest::pad("1", board.parts[0].pads[4].net, 0, 0, 1, 1),
                                    BvTest::pad("2", board.parts[0].pads[5].net, 0, 2, 1, 1)});
            BvTest::addRatsnest(board);
        }
        for (const char* engine : kEngines) {
            SCOPED_TRACE("rows " + std::to_string(b) + (parked ? ", a part parked, " : ", ") + engine);
            const AIPcbLayout::Proposal p = routeRun(board, outlineOf(f.w, f.h), rules, engine, 200000);
            expectRecordsHold(p, outlineOf(f.w, f.h), rules, said);
        }
    }
    for (const auto& [kind, n] : said) std::cout << "  " << kind << ": " << n << "\n";
}

// Boards of the rule-area family and random boards: every record of either engine holds.
TEST(OpenRecordClaims, RuleAreaAndRandomBoards) {
    const AIPcbRules::Rules areaRules =
        CopperFixture::rules({CopperFixture::layer(0, 0), CopperFixture::layer(AIPcbMetrics::kBottomLayer, 0)});
    std::map<std::string, int> said;
    for (const unsigned seed : {9u, 13u, 51u, 81u})
        for (const char* engine : kEngines) {
            SCOPED_TRACE("rule areas " + std::to_string(seed) + ", " + engine);
            const Board board = BvTest::ruleAreaBoard(seed);
            expectRecordsHold(routeRun(board, {}, areaRules, engine, 300000), {}, areaRules, said);
        }
    for (const std::uint64_t seed : {3u, 7u}) {
        boardgen::Spec spec;
        spec.width = 30;
        spec.height = 30;
        spec.nets = 30;
        spec.keepouts = true;
        spec.seed = seed;
        const boardgen::Generated g = boardgen::generate(spec);
        for (const char* engine : kEngines) {
            SCOPED_TRACE("random " + std::to_string(seed) + ", " + engine);
            expectRecordsHold(routeRun(g.board, g.definition, g.rules, engine, 300000), g.definition, g.rules, said);
        }
    }
    for (const auto& [kind, n] : said) std::cout << "  " << kind << ": " << n << "\n";
}

namespace {

// A router that lays the given copper and leaves the given records, once; routing the net alone
// after that (the record pass's test of a claim) is the real engine's.
struct Scripted {
    std::vector<Board::Trace> traces;
    std::vector<Unjoined> records;
    int connections = 0, routed = 0;
    double sleepS = 0; // the first call's seconds, standing for a router that spends the limit

    AIPcbLayout::detail::Engines engines() const {
        AIPcbLayout::detail::Engines e = AIPcbLayout::detail::engines();
        const auto script = [this](const AIPcbLayout::detail::RouteEngine& real) {
            return [this, real, calls = std::make_shared<int>(0)](
                       const Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                       const AIPcbRouter::Options& o, const AIPcbRouter::Progress& progress) {
                if ((*calls)++ > 0 && o.nets.size() == 1) return real(b, d, r, o, progress);
                if (sleepS > 0) std::this_thread::sleep_for(std::chrono::duration<double>(sleepS));
                AIPcbRouter::Result out;
                out.traces = traces;
                out.connections = connections;
                out.routed = routed;
                for (const Unjoined& u : records) {
                    out.unjoined.push_back(u);
                    out.unrouted.push_back(AIPcbLayout::detail::unroutedLine(u));
                }
                return out;
            };
        };
        e.routing.second = script(e.routing.second);
        e.routing.grid = script(e.routing.grid);
        return e;
    }
};

AIPcbLayout::Proposal scriptedRun(const Board& board, const AIPcbRules::Rules& rules, const Scripted& script,
                                  const char* engine) {
    AIPcbLayout::Options o =
        layoutfix::parsedOptions({{"stages", "route"}, {"engine", engine}, {"route_expansions", 200000}});
    o.repair = false;
    return AIPcbLayout::detail::runWith(board, {}, {}, rules, {}, o, {}, script.engines());
}

// One layer of 20 x 10 mm: A's P1 at (4, 5) and P2 at (16, 5); with `wall`, a netless pad 1 mm
// wide over the board's height between them.
Board twoPads(bool wall) {
    Board board = CopperFixture::board(20, 10);
    CopperFixture::addPad(board, "P1", "A", 4, 5);
    CopperFixture::addPad(board, "P2", "A", 16, 5);
    if (wall) CopperFixture::addPad(board, "W", "", 10, 5, 1, 9.8);
    BvTest::addRatsnest(board);
    return board;
}

std::string recordOf(const AIPcbLayout::Proposal& p) {
    return p.routing.unjoined.size() == 1 ? p.routing.unjoined[0].end + " " + p.routing.unjoined[0].detail
                                          : linesOf(p);
}

} // namespace

// A router's line that no way joins P1 to the rest of its net stands where the wall leaves none
// and goes where the straight track between the pads keeps every clearance, which the record
// then says; either engine.
TEST(OpenRecordClaims, NoWayIsSaidOnlyWhereNoStraightTrackJoins) {
    const AIPcbRules::Rules rules = CopperFixture::oneLayer();
    const std::string noWay = "no way was found on the grid for a 0.25 mm track at 0.20 mm clearance between the "
                              "ways out of its pads and the net's";
    for (const bool wall : {true, false})
        for (const char* engine : kEngines) {
            SCOPED_TRACE(std::string(wall ? "walled, " : "open, ") + engine);
            Scripted script;
            script.connections = 1;
            script.records = {{"A", "P1.1", AIPcbRouter::Cause::Search, noWay}};
            const AIPcbLayout::Proposal p = scriptedRun(twoPads(wall), rules, script, engine);
            ASSERT_EQ(p.routing.unjoined.size(), 1u) << linesOf(p);
            EXPECT_EQ(p.routing.unjoined[0].detail.find(noWay) != std::string::npos, wall) << recordOf(p);
            EXPECT_EQ(p.routing.unjoined[0].detail.find("a straight 0.25 mm track at 0.20 mm clearance from P1.1 to "
                                                        "P2.1 on F.Cu keeps every clearance on the delivered board") !=
                          std::string::npos,
                      !wall)
                << recordOf(p);
            EXPECT_EQ(p.routing.connections, p.routing.routed + 1);
        }
}

// A line that each way out of P1's pad comes too near X's tracks stands where X's track rings it
// 0.3 mm off, and goes where the ring stands 2 mm off, its way out then said; either engine.
TEST(OpenRecordClaims, EachWayOutIsSaidOnlyWhereNoWayOutKeepsClear) {
    const AIPcbRules::Rules rules = CopperFixture::oneLayer();
    const std::string exits =
        "each way out of its pads for a 0.25 mm track at 0.20 mm clearance on the grid comes too near tracks or vias "
        "laid before it, of X";
    for (const double off : {0.3, 2.0})
        for (const char* engine : kEngines) {
            SCOPED_TRACE(std::to_string(off) + " mm off, " + engine);
            Board board = twoPads(false);
            const double r = 0.5 + off + 0.125;
            CopperFixture::addPad(board, "X1", "X", 4 - r, 5 - r, 0.3, 0.3);
            CopperFixture::addPad(board, "X2", "X", 4 + r, 5 + r, 0.3, 0.3);
            BvTest::addRatsnest(board);
            Scripted script;
            script.connections = 2;
            script.routed = 1;
            // A closed ring from X1 through X2.
            script.traces = {layoutfix::trace(
                "X", {{4 - r, 5 - r}, {4 + r, 5 - r}, {4 + r, 5 + r}, {4 - r, 5 + r}, {4 - r, 5 - r}}, 0.25)};
            script.records = {{"A", "P1.1", AIPcbRouter::Cause::Congested, exits}};
            const AIPcbLayout::Proposal p = scriptedRun(board, rules, script, engine);
            ASSERT_EQ(p.routing.unjoined.size(), 1u) << linesOf(p);
            const std::string& detail = p.routing.unjoined[0].detail;
            EXPECT_EQ(detail.find("each way out of its pads") != std::string::npos, off < 1) << recordOf(p);
            EXPECT_EQ(detail.find("off the grid a straight way out of P1.1 toward") != std::string::npos, off > 1)
                << recordOf(p);
        }
}

// A record that names P1, which the router's track joins to P2, while P3 is left apart, names
// P3; one that says P3's copper was taken back where it never had any says the board leaves it
// apart; connections are the joined ones and the records though the router counted fewer.
TEST(OpenRecordClaims, TheEndLeftApartIsNamedAndTakenBackOnlyWhereCopperWas) {
    const AIPcbRules::Rules rules = CopperFixture::oneLayer();
    for (const char* engine : kEngines) {
        SCOPED_TRACE(engine);
        Board board = twoPads(false);
        CopperFixture::addPad(board, "P3", "A", 10, 9);
        CopperFixture::addPad(board, "W", "", 10, 7.6, 4, 0.4);
        CopperFixture::addPad(board, "W2", "", 8.2, 8.9, 0.4, 2);
        CopperFixture::addPad(board, "W3", "", 11.8, 8.9, 0.4, 2);
        BvTest::addRatsnest(board);
        for (const bool takenBack : {false, true}) {
            Scripted script;
            script.connections = 1; // one short: P3's never counted
            script.routed = 1;
            script.traces = {layoutfix::trace("A", {{4, 5}, {16, 5}}, 0.25)};
            script.records = {{"A", "P1.1", takenBack ? AIPcbRouter::Cause::TakenBack : AIPcbRouter::Cause::Search,
                               takenBack ? "its copper came too close to W.1 and was taken back; routing it again did "
                                           "not join it"
                                         : ""}};
            const AIPcbLayout::Proposal p = scriptedRun(board, rules, script, engine);
            ASSERT_EQ(p.routing.unjoined.size(), 1u) << linesOf(p);
            EXPECT_EQ(p.routing.unjoined[0].end, "P3.1") << recordOf(p);
            EXPECT_EQ(p.routing.unjoined[0].detail.find("taken back"), std::string::npos) << recordOf(p);
            EXPECT_EQ(p.routing.connections, 2) << linesOf(p);
            EXPECT_EQ(p.routing.routed, 1) << linesOf(p);
        }
    }
}

namespace {

// The 20 x 10 mm board of P1 and P2 with, between them at x = 10, a netless pad (`area`: a rule
// area barring copper on the layer) from y = 0.1 to `to`: over the board's height, or leaving
// a way round above it.
Board barred(bool area, double to) {
    Board board = twoPads(false);
    if (!area) {
        CopperFixture::addPad(board, "W", "", 10, (0.1 + to) / 2, 1, to - 0.1);
    } else {
        Board::Keepout k;
        k.layer = 0;
        k.barsCopper = k.barsVias = true;
        k.ring = {{9.5, 0.1}, {10.5, 0.1}, {10.5, to}, {9.5, to}};
        board.keepouts.push_back(k);
    }
    BvTest::addRatsnest(board);
    return board;
}

} // namespace

// A router's line that the board's pads or its areas alone leave P1 no way to P2 stands where
// the wall or the area runs over the board's height, and goes where the net routed alone on the
// board with its areas joins it round the end of it; either engine.
TEST(OpenRecordClaims, AWallOrAnAreaIsSaidOnlyWhereTheNetAloneIsNotJoined) {
    const AIPcbRules::Rules rules = CopperFixture::oneLayer();
    const struct {
        bool area;
        Unjoined record;
        const char* words;
    } kinds[] = {
        {false,
         {"A", "P1.1", AIPcbRouter::Cause::Walled,
          "pads, parts, the edge or a keepout leave no way from it to the rest of the net for a 0.25 mm track at 0.20 "
          "mm clearance, even with no other track on the board"},
         "even with no other track on the board"},
        {true,
         {"A", "P1.1", AIPcbRouter::Cause::Search, "the ways it found come too near a keepout or rule area"},
         "a keepout or rule area"},
    };
    for (const auto& kind : kinds)
        for (const double to : {9.9, 7.0})
            for (const char* engine : kEngines) {
                SCOPED_TRACE(std::string(kind.area ? "an area" : "a wall") + " to " + std::to_string(to) + ", " +
                             engine);
                Scripted script;
                script.connections = 1;
                script.records = {kind.record};
                const AIPcbLayout::Proposal p = scriptedRun(barred(kind.area, to), rules, script, engine);
                ASSERT_EQ(p.routing.unjoined.size(), 1u) << linesOf(p);
                const std::string& detail = p.routing.unjoined[0].detail;
                const bool closed = to > 9;
                EXPECT_EQ(detail.find(kind.words) != std::string::npos, closed) << recordOf(p);
                // The grid router's words of an area line say where the way was left (the hybrid
                // engine's "a way exists but the search gave up before finding it").
                if (!kind.area)
                    EXPECT_EQ(detail.find("routed alone on the board with its areas") != std::string::npos, !closed)
                        << recordOf(p);
            }
}

// A copper drawing of A on the board that no pad stands on (left where a part parked off the
// board stood): each open end is named as the board leaves it, the drawing as a drawing, never as
// a track where none lies, and the connections are the joined ones and the records; either
// engine.
TEST(OpenRecordClaims, ADrawingLeftApartIsNamedAsOne) {
    for (const char* engine : kEngines) {
        SCOPED_TRACE(engine);
        Board board = twoPads(false);
        CopperFixture::addPad(board, "U9", "A", 30, 5);
        Board::CopperShape drawn;
        drawn.layer = 0;
        drawn.net = "A";
        drawn.filled = true;
        drawn.ring = {{9, 8}, {11, 8}, {11, 9}, {9, 9}};
        board.copperShapes.push_back(drawn);
        BvTest::addRatsnest(board);
        const AIPcbLayout::Proposal p = routeRun(board, {}, CopperFixture::oneLayer(), engine, 200000);
        EXPECT_EQ(p.routing.connections, p.routing.routed + static_cast<int>(p.routing.unjoined.size()))
            << linesOf(p);
        for (const Unjoined& u : p.routing.unjoined)
            EXPECT_TRUE(padOfNet(p.board, u.net, u.end) || copperNamed(p.board, u.net, u.end) ||
                        u.end.rfind("drawing (", 0) == 0)
                << linesOf(p);
        // The grid engine lays no track to it: the count's end, which no router recorded.
        if (std::string(engine) == "grid")
            EXPECT_TRUE(std::any_of(p.routing.unjoined.begin(), p.routing.unjoined.end(),
                                    [](const Unjoined& u) { return u.end == "drawing (10.0, 8.5)"; }))
                << linesOf(p);
    }
}

// Ten nets, each of two pads with a short wall between them that a way round passes, each left
// by the router with a line that the wall closes the way: the record pass routes eight nets
// alone within its budget, which join, and says of the two past it that it did not measure them
// again and why; either engine, on a count budget.
TEST(OpenRecordClaims, WhatThePassesBudgetLeavesUntestedIsSaidSo) {
    const AIPcbRules::Rules rules = CopperFixture::oneLayer();
    const std::string walled = "pads, parts, the edge or a keepout leave no way from it to the rest of the net for a "
                               "0.25 mm track at 0.20 mm clearance, even with no other track on the board";
    Board board = CopperFixture::board(20, 36);
    Scripted script;
    for (int k = 0; k < 10; ++k) {
        const std::string net = "N" + std::to_string(k);
        const double y = 2 + 3.5 * k;
        CopperFixture::addPad(board, "P" + std::to_string(k), net, 4, y);
        CopperFixture::addPad(board, "Q" + std::to_string(k), net, 16, y);
        CopperFixture::addPad(board, "W" + std::to_string(k), "", 10, y, 1, 2);
        script.records.push_back({net, "P" + std::to_string(k) + ".1", AIPcbRouter::Cause::Walled, walled});
    }
    BvTest::addRatsnest(board);
    script.connections = 10;
    for (const char* engine : kEngines) {
        SCOPED_TRACE(engine);
        const AIPcbLayout::Proposal p = scriptedRun(board, rules, script, engine);
        ASSERT_EQ(p.routing.unjoined.size(), 10u) << linesOf(p);
        int joined = 0, untested = 0;
        for (const Unjoined& u : p.routing.unjoined) {
            joined += says(u, "routed alone on the board with its areas") ? 1 : 0;
            untested += says(u, "not measured again on the delivered board within the record pass's budget (its 8 "
                                "runs of a net alone of 200000 cells)")
                            ? 1
                            : 0;
        }
        EXPECT_EQ(joined, 8) << linesOf(p);
        EXPECT_EQ(untested, 2) << linesOf(p);
    }
}

// A run whose routers spent its limit leaves the routers' reasons untested: the record says so,
// and the run's finding of what the limit left undone names the test; either engine.
TEST(OpenRecordClaims, PastTheLimitARecordsReasonIsSaidToBeUntested) {
    const AIPcbRules::Rules rules = CopperFixture::oneLayer();
    const std::string noWay = "no way was found on the grid for a 0.25 mm track at 0.20 mm clearance between the "
                              "ways out of its pads and the net's";
    for (const char* engine : kEngines) {
        SCOPED_TRACE(engine);
        Scripted script;
        script.connections = 1;
        script.sleepS = 0.6;
        script.records = {{"A", "P1.1", AIPcbRouter::Cause::Search, noWay}};
        AIPcbLayout::Options o = layoutfix::parsedOptions({{"stages", "route"}, {"engine", engine}});
        o.repair = false;
        o.router.timeLimitS = 0.3;
        const AIPcbLayout::Proposal p =
            AIPcbLayout::detail::runWith(twoPads(false), {}, {}, rules, {}, o, {}, script.engines());
        ASSERT_EQ(p.routing.unjoined.size(), 1u) << linesOf(p);
        EXPECT_NE(p.routing.unjoined[0].detail.find(noWay + "; not measured again on the delivered board (the time "
                                                            "limit ran out)"),
                  std::string::npos)
            << recordOf(p);
        EXPECT_EQ(p.routing.connections, p.routing.routed + 1);
        const bool named = std::any_of(p.checks.begin(), p.checks.end(), [](const AIBoardDefinition::Finding& f) {
            return f.text.find("not done: ") != std::string::npos &&
                   f.text.find("the records' reasons tested on the delivered board") != std::string::npos;
        });
        EXPECT_TRUE(named) << linesOf(p);
    }
}

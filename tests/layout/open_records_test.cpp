// One record an open connection, each naming an end the delivered board leaves open, by either
// engine, where a pour joins pads: the fill as the board's copper leaves it, after the route
// stage's passes and after the closing check.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/pcb_layout.h"
#include "layout/pcb_layout_detail.h"
#include "layout/run_copper_check.h"
#include "support/builders.h"

namespace {

using AIPcbMetrics::Board;

std::string linesOf(const AIPcbLayout::Proposal& p) {
    std::string lines;
    for (const auto& line : p.routing.unrouted) lines += line.text + "\n";
    for (const auto& f : p.routing.findings) lines += f.code + ": " + f.text + "\n";
    for (const auto& f : p.checks) lines += f.code + ": " + f.text + "\n";
    return lines;
}

// The run's records add up, each names an end, and per net they are as many as the
// independent check finds open on the delivered board.
void expectRecordsOfOpen(const AIPcbLayout::Proposal& p, const Board& board, const AIPcbRules::Rules& rules) {
    const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
    EXPECT_TRUE(check.breaches.empty()) << check.text();
    EXPECT_EQ(p.routing.connections, p.routing.routed + static_cast<int>(p.routing.unjoined.size())) << linesOf(p);
    std::map<std::string, int> records, open;
    for (const AIPcbRouter::Result::Unjoined& u : p.routing.unjoined) {
        EXPECT_FALSE(u.end.empty()) << u.net << "\n" << linesOf(p);
        ++records[u.net];
    }
    for (const auto& [net, n] : check.open)
        if (n > 0) open[net] = n;
    EXPECT_EQ(records, open) << check.text() << linesOf(p);
}

// One layer of w x h mm with GND poured on it, its zone `zoneRight` wide from 0.5 mm off the
// edges, G1 3 mm from the left edge and G2 at `g2x`, both halfway down.
Board poured(double w, double h, double zoneRight, double g2x) {
    Board board = CopperFixture::board(w, h);
    board.copperLayers = 1;
    CopperFixture::addPad(board, "G1", "GND", 3, h / 2);
    CopperFixture::addPad(board, "G2", "GND", g2x, h / 2);
    board.zones.push_back(CopperFixture::zone("GND", 0, 0.5, 0.5, zoneRight, h - 0.5));
    board.zones.back().clearance = 0.3;
    return board;
}

// The same board with A's pads P1 and P2 at its top and bottom edges at `ax`, its ratsnest laid.
Board pouredAcrossA(double w, double h, double ax, double g2x) {
    Board board = poured(w, h, w - 0.5, g2x);
    CopperFixture::addPad(board, "P1", "A", ax, 1);
    CopperFixture::addPad(board, "P2", "A", ax, h - 1);
    BvTest::addRatsnest(board);
    return board;
}

AIPcbRules::Rules pouredRules() {
    AIPcbRules::Rules rules = CopperFixture::oneLayer();
    rules.layers[0].pour = "GND";
    return rules;
}

// One layer poured with GND: G1 in the zone, G2 just right of the zone's edge, `gap` from it
// (below 0: over it). With no repair after the routers, the fill alone joins G2, where it meets
// it.
TEST(OpenRecords, APadAtThePoursEdgeIsOpenOnlyWhereTheFillMissesIt) {
    const struct {
        const char* what;
        double gap;
    } cases[] = {{"over the edge", -0.05}, {"on the edge", 0}, {"0.05 mm apart", 0.05}};
    for (const auto& c : cases)
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + engine);
            Board board = poured(20, 10, 15, 15 + c.gap + 0.5);
            BvTest::addRatsnest(board);
            const AIPcbRules::Rules rules = pouredRules();
            AIPcbLayout::Options options =
                layoutfix::parsedOptions({{"stages", "route"}, {"engine", engine}, {"route_expansions", 20000}});
            options.repair = false;
            const AIPcbLayout::Proposal p = AIPcbLayout::run(board, {}, {}, rules, {}, options, {});
            expectRecordsOfOpen(p, board, rules);
        }
}

// One layer poured with GND over the board, G1 and G2 on either side of A, whose pads stand at
// the top and bottom edges: A's straight track splits the fill, and no track of GND crosses it.
// The track passes 0.05 mm from the hole of U1, a 2 mm hole without plating whose copper is a
// 0.5 mm pad, and the closing check takes it back. The host's progress callback, at the stitch
// stage's frame, either holds it past the route limit or stops the run: A is not routed again,
// and the fill, whole, joins G2. The records are the ends the delivered board leaves open, and
// the router's finding of the unrouted connections says them, not those of before the take-back.
TEST(OpenRecords, ATakeBackThatLetsThePourJoinAPadLeavesItNoRecord) {
    constexpr double kLimitS = 0.5;
    for (const bool stop : {false, true})
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(stop ? "stopped, " : "limit spent, ") + engine);
            Board board = pouredAcrossA(30, 20, 13.95, 25);
            AIPcbMetrics::Pad hole = BvTest::pad("1", "", 0, 0, 0.5, 0.5, "circle");
            hole.throughHole = true;
            hole.drill = 2.0;
            CopperFixture::addPart(board, "U1", 15, 10, {hole});
            const AIPcbRules::Rules rules = pouredRules();
            AIPcbLayout::Options o = layoutfix::parsedOptions({{"stages", "route, stitch"}, {"engine", engine}});
            o.router.timeLimitS = kLimitS;
            const AIPcbLayout::Progress progress = [stop](const AIPcbLayout::Frame& f) {
                if (f.stage != "stitch") return true;
                if (!stop) std::this_thread::sleep_for(std::chrono::duration<double>(kLimitS + 0.05));
                return !stop;
            };
            const AIPcbLayout::Proposal p = AIPcbLayout::run(board, {}, {}, rules, {}, o, progress);
            ASSERT_TRUE(std::any_of(p.checks.begin(), p.checks.end(), [](const auto& f) {
                return f.code == "layout: breach taken back";
            })) << linesOf(p);
            expectRecordsOfOpen(p, board, rules);
            std::string said;
            for (std::size_t i = 0; i < p.routing.unrouted.size() && i < 10; ++i)
                said += (i == 0 ? "" : "; ") + p.routing.unrouted[i].text;
            for (const auto& f : p.routing.findings) {
                if (f.code == "router: unrouted") {
                    EXPECT_EQ(f.text, said);
                }
            }
        }
}

// One layer poured with GND over the board, G1 and G2 on either side of A, whose pads stand at
// the top and bottom edges. The default engine's second router, here one that lays nothing and
// leaves A to the grid router's pass, joins G1 and G2 through the fill; the grid router's track
// of A then splits it. The board's count finds GND open, and GND has its record.
TEST(OpenRecords, APourTheHybridPassSplitsHasItsRecord) {
    for (const char* engine : {"grid", "hybrid"}) {
        SCOPED_TRACE(engine);
        const Board board = pouredAcrossA(20, 10, 10, 17);
        const AIPcbRules::Rules rules = pouredRules();
        AIPcbLayout::detail::Engines e = AIPcbLayout::detail::engines();
        e.routing.second = [](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                              const AIPcbRouter::Options&, const AIPcbRouter::Progress&) {
            AIPcbRouter::Result r;
            r.connections = 2;
            r.routed = 1;
            r.unjoined.push_back({"A", "P2.1", AIPcbRouter::Cause::Search, ""});
            r.unrouted.push_back({"A", "A: P2.1 not joined (search)"});
            return r;
        };
        AIPcbLayout::Options o =
            layoutfix::parsedOptions({{"stages", "route"}, {"engine", engine}, {"route_expansions", 20000}});
        o.repair = false;
        const AIPcbLayout::Proposal p = AIPcbLayout::detail::runWith(board, {}, {}, rules, {}, o, {}, e);
        expectRecordsOfOpen(p, board, rules);
        EXPECT_TRUE(std::any_of(p.routing.unjoined.begin(), p.routing.unjoined.end(), [](const auto& u) {
            return u.net == "GND";
        })) << linesOf(p);
    }
}

// One layer, A's pads P1 and P2 4 mm apart along y = 5 and P3's pad, 11 mm tall, standing
// across the way between them. The grid router's track from P2 to P1 runs over P3; a count
// budget of 10 cells, spent on that search, leaves it none for P3, which the track joins all the
// same. No record stays for P3, by any engine.
TEST(OpenRecords, APadItsNetsTrackRunsOverIsJoined) {
    Board board = CopperFixture::board(20, 20);
    board.copperLayers = 1;
    CopperFixture::addPad(board, "P1", "A", 2, 5);
    CopperFixture::addPad(board, "P2", "A", 6, 5);
    CopperFixture::addPad(board, "P3", "A", 4, 10, 1, 11);
    BvTest::addRatsnest(board);
    const AIPcbRules::Rules rules = CopperFixture::oneLayer();
    for (const char* engine : {"grid", "hybrid", "v2"}) {
        SCOPED_TRACE(engine);
        const AIPcbLayout::Proposal p = layoutfix::routeStage(board, rules, engine, 10);
        expectRecordsOfOpen(p, board, rules);
        EXPECT_EQ(p.routing.routed, 2) << linesOf(p);
    }
}

} // namespace

// What the closing check's take-back says of the connections it opens, by either engine: that
// the net was routed again only where it was, and each record an end the delivered board leaves
// open, a part parked off the board among them, none for copper it leaves joined to no pad.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/pcb_layout.h"
#include "layout/run_copper_check.h"
#include "support/builders.h"

namespace {

using AIPcbMetrics::Board;
using AIPcbRouter::Cause;
using CopperFixture::outerLayers;

// A's pads P1 and P2 one above the other beside U1, a 2 mm hole without plating whose copper is a
// 0.5 mm pad: the straight way between them keeps its clearance from the pad, not from the hole,
// so the closing check takes the track back.
Board besideAHole() {
    Board b = CopperFixture::board();
    AIPcbMetrics::Pad hole = BvTest::pad("1", "", 0, 0, 0.5, 0.5, "circle");
    hole.throughHole = true;
    hole.drill = 2.0;
    CopperFixture::addPad(b, "P1", "A", 18.95, 10);
    CopperFixture::addPad(b, "P2", "A", 18.95, 30);
    CopperFixture::addPart(b, "U1", 20, 20, {hole});
    return b;
}

std::string linesOf(const AIPcbLayout::Proposal& p) {
    std::string lines;
    for (const auto& line : p.routing.unrouted) lines += line.text + "\n";
    for (const auto& f : p.checks) lines += f.code + ": " + f.text + "\n";
    return lines;
}

const AIBoardDefinition::Finding* takeBackFinding(const AIPcbLayout::Proposal& p) {
    for (const auto& f : p.checks)
        if (f.code == "layout: breach taken back") return &f;
    return nullptr;
}

// Under a route limit of 0.5 s, with the limit left when the closing check takes A's track back
// and with it spent (the host's progress callback held the stitch stage's frame past it): the
// grid router tries A again only in the first, and the record and the finding say which; in the
// second the record also says it was not measured again on the delivered board.
TEST(TakeBackWords, ANetIsSaidToBeRoutedAgainOnlyWhereItWas) {
    constexpr double kLimitS = 0.5;
    const struct {
        bool spent;
        const char* record; // how A's record ends
    } cases[] = {{false, "and was taken back; routing it again did not join it"},
                 {true, "and was taken back; not routed again: the route limit was spent; not measured again on the "
                        "delivered board (the time limit ran out)"}};
    for (const auto& c : cases)
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(c.spent ? "limit spent, " : "limit left, ") + engine);
            AIPcbLayout::Options o = layoutfix::parsedOptions({{"stages", "route, stitch"}, {"engine", engine}});
            o.router.timeLimitS = kLimitS;
            const AIPcbLayout::Progress progress = [&c](const AIPcbLayout::Frame& f) {
                if (c.spent && f.stage == "stitch")
                    std::this_thread::sleep_for(std::chrono::duration<double>(kLimitS + 0.05));
                return true;
            };
            const Board board = besideAHole();
            const AIPcbLayout::Proposal p = AIPcbLayout::run(board, {}, {}, outerLayers(), {}, o, progress);
            const AIBoardDefinition::Finding* taken = takeBackFinding(p);
            ASSERT_NE(taken, nullptr) << linesOf(p);
            ASSERT_EQ(p.routing.unjoined.size(), 1u) << linesOf(p);
            const AIPcbRouter::Result::Unjoined& u = p.routing.unjoined[0];
            EXPECT_EQ(u.cause, Cause::TakenBack) << linesOf(p);
            EXPECT_EQ(u.detail, std::string("its copper came too close to the hole of U1.1 ") + c.record) << linesOf(p);
            EXPECT_EQ(taken->text.find("routed again where they could be") == std::string::npos, c.spent)
                << taken->text;
            EXPECT_EQ(taken->text.find("not routed again (the route limit was spent): A") != std::string::npos, c.spent)
                << taken->text;
        }
}

// The same board with U9 parked off it, listed first, its two pads on A: the count the take-back
// writes the records from keeps the board's pads together and names U9's pads, so that each
// open connection has one record, U9's as lying outside, P2's as taken back, and the independent
// check finds open on the board just the records of its pads.
TEST(TakeBackWords, APartParkedOffTheBoardKeepsItsRecordsThroughATakeBack) {
    for (const char* engine : {"grid", "hybrid"}) {
        SCOPED_TRACE(engine);
        Board board = CopperFixture::board();
        CopperFixture::addPart(board, "U9", 60, 20,
                               {BvTest::pad("1", "A", 0, 0, 1, 1), BvTest::pad("2", "A", 0, 2, 1, 1)});
        const Board beside = besideAHole();
        board.parts.insert(board.parts.end(), beside.parts.begin(), beside.parts.end());
        BvTest::addRatsnest(board);
        const AIPcbRules::Rules rules = outerLayers();
        const AIPcbLayout::Proposal p = layoutfix::routeStage(board, rules, engine, 20000);
        ASSERT_NE(takeBackFinding(p), nullptr) << linesOf(p);
        const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
        EXPECT_TRUE(check.breaches.empty()) << check.text();

        EXPECT_EQ(p.routing.connections, p.routing.routed + static_cast<int>(p.routing.unjoined.size())) << linesOf(p);
        ASSERT_EQ(p.routing.unrouted.size(), p.routing.unjoined.size()) << linesOf(p);
        std::map<std::string, Cause> byEnd;
        std::map<std::string, int> onBoard;
        for (const AIPcbRouter::Result::Unjoined& u : p.routing.unjoined) {
            EXPECT_TRUE(byEnd.emplace(u.end, u.cause).second) << u.end << " twice\n" << linesOf(p);
            if (u.end.rfind("U9.", 0) == 0) {
                EXPECT_EQ(u.cause, Cause::Outside) << u.end << "\n" << linesOf(p);
                EXPECT_EQ(u.detail, u.end + " lies outside the board: nothing to route from");
            } else {
                EXPECT_NE(u.cause, Cause::Outside) << u.end << ": " << u.detail;
                ++onBoard[u.net];
            }
        }
        EXPECT_EQ(byEnd, (std::map<std::string, Cause>{
                             {"U9.1", Cause::Outside}, {"U9.2", Cause::Outside}, {"P2.1", Cause::TakenBack}}))
            << linesOf(p);
        std::map<std::string, int> open;
        for (const auto& [net, n] : check.open)
            if (n > 0) open[net] = n;
        EXPECT_EQ(onBoard, open) << check.text() << linesOf(p);
    }
}

// Four layers, GND poured on B.Cu with a zone over the board. U3 stands over the board's right
// edge, N3's pad between two of GND's: both engines join U3's GND pads by two vias and a track
// on In1.Cu, and the closing check takes back their copper on F.Cu, too near the edge. The vias
// stand in the zone's outline, but the zone holds no pad of GND and so joins them to none: they
// go too. Each open connection has one record, as the independent check finds them.
TEST(TakeBackWords, CopperATakeBackLeavesInAZoneJoinedToNoPadGoesToo) {
    for (const char* engine : {"grid", "hybrid"}) {
        SCOPED_TRACE(engine);
        Board board = CopperFixture::board(20, 12);
        board.copperLayers = 4;
        CopperFixture::addPart(board, "U3", 19.9, 6,
                               {BvTest::pad("1", "GND", 0, -1.27, 1.5, 0.6), BvTest::pad("2", "N3", 0, 0, 1.5, 0.6),
                                BvTest::pad("3", "GND", 0, 1.27, 1.5, 0.6)});
        CopperFixture::addPad(board, "P1", "GND", 3, 3);
        CopperFixture::addPad(board, "P2", "N3", 3, 6);
        board.zones.push_back(CopperFixture::zone("GND", AIPcbRules::kBCu, 0.5, 0.5, 19.5, 11.5));
        BvTest::addRatsnest(board);
        AIPcbRules::Rules rules;
        for (const int id : {0, 1, 2, AIPcbRules::kBCu}) rules.layers.push_back(CopperFixture::layer(id, 0));
        rules.layers.back().pour = "GND";
        const AIPcbLayout::Proposal p = layoutfix::routeStage(board, rules, engine, 20000);
        ASSERT_NE(takeBackFinding(p), nullptr) << linesOf(p);
        int vias = 0;
        for (const auto& v : p.board.vias) vias += v.net == "GND";
        EXPECT_EQ(vias, 0) << "the board keeps vias joined to no pad";
        const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
        EXPECT_TRUE(check.breaches.empty()) << check.text();

        EXPECT_EQ(p.routing.connections, p.routing.routed + static_cast<int>(p.routing.unjoined.size())) << linesOf(p);
        std::map<std::string, int> records, open;
        for (const AIPcbRouter::Result::Unjoined& u : p.routing.unjoined) {
            EXPECT_TRUE(u.end == "U3.1" || u.end == "U3.3" || u.end == "P1.1" || u.end == "P2.1") << u.end;
            ++records[u.net];
        }
        for (const auto& [net, n] : check.open)
            if (n > 0) open[net] = n;
        EXPECT_EQ(records, open) << check.text() << linesOf(p);
    }
}

} // namespace

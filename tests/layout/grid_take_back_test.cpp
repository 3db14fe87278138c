// A net the grid router takes back whole at its exact check: each of its connections left open
// has one record of its end (none of the net as a whole), with either engine, so that every
// connection counted is routed or named, and the independent check finds open just what the
// records name; also where pieces the pair pass laid stay on the board.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "layout/copper_fixture.h"
#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "layout/run_copper_check.h"
#include "support/builders.h"

namespace {

AIPcbMetrics::Board blank() {
    AIPcbMetrics::Board board;
    board.hasOutline = true;
    board.outlineMinX = 0;
    board.outlineMinY = 0;
    board.outlineMaxX = 20;
    board.outlineMaxY = 10;
    return board;
}

// A part of one 1 mm square pad of the net.
void addPad(AIPcbMetrics::Board& board, const std::string& ref, double x, double y, const std::string& net) {
    AIPcbMetrics::Part part = BvTest::part(ref, x, y, -0.6, -0.6, 0.6, 0.6);
    part.pads = {BvTest::pad("1", net, 0, 0, 1.0, 1.0)};
    BvTest::fitBox(part);
    board.parts.push_back(part);
}

// The route stage alone, by `engine` under a count budget.
AIPcbLayout::Proposal routed(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules, int expansions,
                             const std::string& engine = "grid") {
    std::string error;
    const AIPcbLayout::Options options = AILayoutTool::parseLayoutOptions(
        {{"stages", "route"}, {"engine", engine}, {"route_expansions", expansions}}, error);
    EXPECT_EQ(error, "");
    return AIPcbLayout::run(board, {}, {}, rules, {}, options, {});
}

// The run's records by net, each naming an end, as many as the independent check finds open.
void expectRecordsOfOpen(const AIPcbLayout::Proposal& p, const routecheck::Report& check, const std::string& lines) {
    ASSERT_EQ(p.routing.unrouted.size(), p.routing.unjoined.size()) << lines;
    std::map<std::string, int> records;
    for (const AIPcbRouter::Result::Unjoined& u : p.routing.unjoined) {
        EXPECT_FALSE(u.end.empty()) << u.net << "\n" << lines;
        ++records[u.net];
    }
    std::map<std::string, int> open;
    for (const auto& [net, n] : check.open)
        if (n > 0) open[net] = n;
    EXPECT_EQ(records, open) << check.text() << lines;
    EXPECT_EQ(p.routing.routed + static_cast<int>(p.routing.unjoined.size()), p.routing.connections) << lines;
    EXPECT_EQ(check.openTotal, static_cast<int>(p.routing.unjoined.size())) << check.text() << lines;
}

// One layer, net A along a row of four pads, B across it from the top edge to the bottom near
// either end of it, C across it in the middle: they cannot all be joined, and a count budget
// this small (200 cells) leaves the passes' overlaps to the exact check with too little of its
// own to part them, and it takes B back.
AIPcbMetrics::Board crossedRow() {
    AIPcbMetrics::Board board = blank();
    addPad(board, "J1", 1.5, 5, "A");
    addPad(board, "J2", 7, 5, "A");
    addPad(board, "J3", 13, 5, "A");
    addPad(board, "J4", 18.5, 5, "A");
    addPad(board, "J5", 4, 9, "B");
    addPad(board, "J6", 4, 1, "B");
    addPad(board, "J10", 16, 9, "B");
    addPad(board, "J11", 16, 1, "B");
    addPad(board, "J7", 10, 9, "C");
    addPad(board, "J8", 10, 1, "C");
    addPad(board, "J9", 12, 9, "C");
    BvTest::addRatsnest(board);
    return board;
}

TEST(GridTakeBack, EachOpenConnectionOfANetTakenBackHasItsRecord) {
    const AIPcbMetrics::Board board = crossedRow();
    const AIPcbRules::Rules rules = CopperFixture::oneLayer();
    for (const char* engine : {"grid", "hybrid"}) {
        SCOPED_TRACE(engine);
        const AIPcbLayout::Proposal p = routed(board, rules, 200, engine);
        const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
        EXPECT_TRUE(check.breaches.empty()) << check.text();
        std::string lines;
        for (const auto& line : p.routing.unrouted) lines += line.text + "\n";
        expectRecordsOfOpen(p, check, lines);
        if (std::string(engine) != "grid") continue;
        // B, taken back, keeps its ends' own words: those it had joined say why they are open again.
        int clearance = 0;
        for (const AIPcbRouter::Result::Unjoined& u : p.routing.unjoined) {
            if (u.net != "B") continue;
            if (u.cause == AIPcbRouter::Cause::Clearance) ++clearance;
        }
        EXPECT_EQ(check.open.count("B") != 0 ? check.open.at("B") : 0, 3) << check.text();
        EXPECT_EQ(clearance, 2) << lines;
    }
}

// One layer: the pair LANE0_P / LANE0_N from U1 to U2, each pair pad hemmed by a pad of X so
// that the pair is laid loose at both parts, its pieces joined to no pad; each pair net also
// runs to a test point on the other's side. The budget runs out before the overlaps of the
// joins are routed again, so the exact check takes X, which crosses LANE0_N's join, back
// while the pair's pieces stay on the board.
TEST(GridTakeBack, ANetTakenBackBesideAPairsPiecesHasARecordForEachConnection) {
    AIPcbMetrics::Board board = blank();
    board.copperLayers = 1;
    const auto chip = [&](const std::string& ref, double x, double side) {
        AIPcbMetrics::Part part = BvTest::part(ref, x, 5, -1, -1, 1, 1);
        part.pads = {BvTest::pad("1", "LANE0_P", side * 0.5, -0.25, 0.6, 0.15),
                     BvTest::pad("2", "LANE0_N", side * 0.5, 0.25, 0.3, 0.3),
                     BvTest::pad("3", "X", side * 0.35, -0.55, 0.3, 0.15)};
        BvTest::fitBox(part);
        board.parts.push_back(part);
    };
    chip("U1", 4, 1);
    chip("U2", 9, -1);
    addPad(board, "J9", 1, 1, "X");
    addPad(board, "TP1", 4, 8.5, "LANE0_P");
    addPad(board, "TP2", 4, 1.5, "LANE0_N");
    BvTest::addRatsnest(board);
    const AIPcbRules::Rules rules = CopperFixture::oneLayer();
    const AIPcbLayout::Proposal p = routed(board, rules, 200);
    std::string lines;
    for (const auto& line : p.pairs.laid) lines += line + "\n";
    for (const auto& line : p.routing.unrouted) lines += line.text + "\n";
    ASSERT_EQ(p.pairs.laid.size(), 1u) << lines;
    ASSERT_NE(p.pairs.laid[0].find("at U1 and U2 each half joins the pair on its own"), std::string::npos) << lines;
    ASSERT_NE(lines.find("X: J9.1 not joined (clearance: "), std::string::npos) << lines;

    const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
    EXPECT_TRUE(check.breaches.empty()) << check.text();
    std::multiset<std::string> ofX;
    for (const AIPcbRouter::Result::Unjoined& u : p.routing.unjoined)
        if (u.net == "X") ofX.insert(u.end);
    EXPECT_EQ(ofX, (std::multiset<std::string>{"J9.1", "U2.3"})) << lines;
    expectRecordsOfOpen(p, check, lines);
}

} // namespace

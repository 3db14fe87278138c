// A search that finds no way spends the count once: the connections of a net whose first pad is
// walled in by the board's own copper, each searched from the far pads over the whole board,
// leave the count to the nets after it, and their lines read as where every one was searched.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "layout/run_copper_check.h"
#include "support/builders.h"

namespace {

// A closed square of copper of no net, side 2 * half, about (x, y) on the layer.
AIPcbMetrics::Board::Trace ring(int layer, double x, double y, double half) {
    AIPcbMetrics::Board::Trace t;
    t.layer = layer;
    t.width = 0.3;
    t.points = {
        {x - half, y - half}, {x + half, y - half}, {x + half, y + half}, {x - half, y + half}, {x - half, y - half}};
    return t;
}

using layoutfix::routeStage;

// The lines of the net's open ends, by end.
std::map<std::string, std::string> linesOf(const AIPcbLayout::Proposal& p, const std::string& net) {
    std::map<std::string, std::string> out;
    for (const AIPcbRouter::Result::Unjoined& u : p.routing.unjoined)
        if (u.net == net) out[u.end] = u.detail;
    return out;
}

} // namespace

// W's first pad (its lowest x + y, where its tree starts) stands in a square of the board's own
// copper on both layers; its five other pads lie across the board, each a connection whose
// search floods every cell outside the square. L, two pads across the middle, is routed after W.
// On a count one such flood leaves room in, L is joined, W's five far pads are joined among
// themselves and the one end left open has the line a search earns, with the grid engine the
// line of a count large enough for every search to run (the tree before spent the count on W's
// floods: L open, W's last ends "ran out"; then each far pad was left open on its own).
TEST(GridNoWay, ConnectionsOfAWalledFirstPadLeaveTheCountToTheNetsAfter) {
    AIPcbMetrics::Board board = CopperFixture::board(20, 16);
    CopperFixture::addPad(board, "W1", "W", 2, 2, 0.6, 0.6);
    const double far[][2] = {{18, 2}, {2, 14}, {18, 14}, {10, 1}, {10, 15}};
    for (int i = 0; i < 5; ++i)
        CopperFixture::addPad(board, "W" + std::to_string(i + 2), "W", far[i][0], far[i][1], 0.6, 0.6);
    CopperFixture::addPad(board, "L1", "L", 4, 8, 0.6, 0.6);
    CopperFixture::addPad(board, "L2", "L", 16, 8, 0.6, 0.6);
    for (const int layer : {AIPcbMetrics::kTopLayer, AIPcbMetrics::kBottomLayer})
        board.traces.push_back(ring(layer, 2, 2, 1.2));
    BvTest::addRatsnest(board);
    AIPcbRules::Rules rules;
    for (const int id : {0, AIPcbRules::kBCu}) rules.layers.push_back(CopperFixture::layer(id, 0));
    rules.classes = {{"Default", 0.2, 0.15, 0.6, 0.3}};
    rules.fab.trackMm = 0.2;
    for (const char* engine : {"grid", "hybrid"}) {
        SCOPED_TRACE(engine);
        const AIPcbLayout::Proposal p = routeStage(board, rules, engine, 60000);
        std::string lines;
        for (const auto& line : p.routing.unrouted) lines += line.text + "\n";
        const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
        EXPECT_TRUE(check.breaches.empty()) << check.text();
        EXPECT_EQ(check.open.count("L"), 0u) << check.text() << lines;
        EXPECT_TRUE(linesOf(p, "L").empty()) << lines;
        const std::map<std::string, std::string> ends = linesOf(p, "W");
        EXPECT_EQ(check.open.count("W") != 0 ? check.open.at("W") : 0, static_cast<int>(ends.size())) << check.text();
        EXPECT_EQ(check.openTotal, static_cast<int>(ends.size())) << check.text() << lines;
        for (const AIPcbRouter::Result::Unjoined& u : p.routing.unjoined) {
            EXPECT_FALSE(u.end.empty()) << u.net << " taken back\n" << lines;
            EXPECT_NE(u.cause, AIPcbRouter::Cause::Time) << u.net << " " << u.end << "\n" << lines;
        }
        if (std::string(engine) == "grid") {
            EXPECT_EQ(ends.size(), 1u) << lines;
            EXPECT_EQ(ends, linesOf(routeStage(board, rules, engine, 2000000), "W")) << lines;
        }
    }
}

// Copper the board already had, which a file gives no id, taken back by the closing exact
// check: the connections its going opens are counted with the run's, and what it leaves joined
// to nothing goes with it, so that every connection counted is routed or named by a record,
// and the independent check finds joined and open just what the run says.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/copper_fixture.h"
#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "layout/run_copper_check.h"
#include "support/builders.h"

namespace {

// A pad 1 mm wide and `height` tall across y = 5 at x, of a net of one pad.
struct Obstacle {
    double x, height;
};

// A 20 x 10 mm board: A's pads at either end, joined along y = 5 by a track of the board's own
// (id -1, as read from a file), cut into pieces at the given x, that runs over the obstacles.
AIPcbMetrics::Board crossedPads(const std::vector<Obstacle>& obstacles, const std::vector<double>& cuts) {
    AIPcbMetrics::Board board;
    board.hasOutline = true;
    board.outlineMaxX = 20;
    board.outlineMaxY = 10;
    board.copperLayers = 1;
    const auto pad = [&](const std::string& ref, double x, const std::string& net, double h) {
        AIPcbMetrics::Part part = BvTest::part(ref, x, 5, -0.6, -0.6, 0.6, 0.6);
        part.pads = {BvTest::pad("1", net, 0, 0, 1.0, h)};
        BvTest::fitBox(part);
        board.parts.push_back(part);
    };
    pad("J1", 2, "A", 1.0);
    pad("J2", 18, "A", 1.0);
    for (std::size_t k = 0; k < obstacles.size(); ++k)
        pad("W" + std::to_string(k + 1), obstacles[k].x, "W" + std::to_string(k + 1), obstacles[k].height);
    std::vector<double> xs = {2};
    xs.insert(xs.end(), cuts.begin(), cuts.end());
    xs.push_back(18);
    for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
        AIPcbMetrics::Board::Trace t;
        t.net = "A";
        t.layer = 0;
        t.width = 0.25;
        t.points = {{xs[k], 5}, {xs[k + 1], 5}};
        board.traces.push_back(t);
    }
    return board;
}

TEST(BoardCopperTakeBack, TheConnectionsItsGoingOpensAreCountedAndNothingIsLeftJoinedToNothing) {
    const struct {
        const char* what;
        std::vector<Obstacle> obstacles;
        std::vector<double> cuts;
        int routed, open;
    } cases[] = {
        {"a way round the pad", {{10, 1.0}}, {}, 1, 0},
        {"a pad walls the board across", {{10, 9.8}}, {}, 0, 1},
        {"the track's middle piece between two walls", {{5, 9.8}, {15, 9.8}}, {7, 13}, 0, 1},
    };
    const AIPcbRules::Rules rules = CopperFixture::oneLayer();
    for (const auto& c : cases)
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + engine);
            const AIPcbMetrics::Board board = crossedPads(c.obstacles, c.cuts);
            std::string error;
            const AIPcbLayout::Options options = AILayoutTool::parseLayoutOptions(
                {{"stages", "route"}, {"engine", engine}, {"route_expansions", 20000}}, error);
            ASSERT_EQ(error, "");
            const AIPcbLayout::Proposal p = AIPcbLayout::run(board, {}, {}, rules, {}, options, {});
            std::string lines;
            for (const auto& line : p.routing.unrouted) lines += line.text + "\n";
            for (const auto& f : p.routing.findings) lines += f.code + ": " + f.text + "\n";
            // No track of the board's own stays: those over the pads were taken back, the one
            // left between them joined to nothing with them.
            for (const AIPcbMetrics::Board::Trace& t : board.traces)
                EXPECT_TRUE(std::none_of(p.board.traces.begin(), p.board.traces.end(),
                                         [&](const auto& u) { return u.points == t.points; }))
                    << t.points.front().first << " to " << t.points.back().first << "\n"
                    << lines;
            const routecheck::Report check =
                layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
            EXPECT_TRUE(check.breaches.empty()) << check.text();
            int named = 0;
            for (const AIPcbRouter::Result::Unjoined& u : p.routing.unjoined) {
                if (u.end.empty()) continue;
                ++named;
                EXPECT_TRUE(u.net == "A" && (u.end == "J1.1" || u.end == "J2.1")) << lines;
                EXPECT_EQ(u.cause, AIPcbRouter::Cause::TakenBack) << lines;
            }
            EXPECT_EQ(check.joinedTotal, c.routed) << check.text();
            EXPECT_EQ(check.openTotal, c.open) << check.text();
            EXPECT_EQ(p.routing.routed, c.routed) << lines;
            EXPECT_EQ(named, c.open) << lines;
            EXPECT_EQ(p.routing.connections, c.routed + c.open) << lines;
        }
}

} // namespace

// The copper a board comes with, which a file gives no id, is the board's own through the run:
// the closing exact check takes back only what the run laid, the routers name it as the
// board's, and the board handed out carries it as it came.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "layout/run_copper_check.h"
#include "support/builders.h"

namespace {

// A pad 1 mm wide and `height` tall across y = 5 at x, of a net of one pad.
struct Obstacle {
    double x, height;
};

// A 20 x 10 mm board on one layer: A's pads at either end and the obstacles' pads.
AIPcbMetrics::Board twoEnds(const std::vector<Obstacle>& obstacles) {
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
    return board;
}

AIPcbLayout::Proposal runOn(const AIPcbMetrics::Board& board, const char* engine) {
    std::string error;
    const AIPcbLayout::Options options =
        AILayoutTool::parseLayoutOptions({{"stages", "route"}, {"engine", engine}, {"route_expansions", 20000}}, error);
    EXPECT_EQ(error, "");
    return AIPcbLayout::run(board, {}, {}, CopperFixture::oneLayer(), {}, options, {});
}

std::string linesOf(const AIPcbLayout::Proposal& p) {
    std::string lines;
    for (const auto& line : p.routing.unrouted) lines += line.text + "\n";
    for (const auto& f : p.checks) lines += f.code + ": " + f.text + "\n";
    return lines;
}

// Every track and via of `board` on the proposed board as it came, its id with it.
void expectKept(const AIPcbMetrics::Board& board, const AIPcbLayout::Proposal& p) {
    for (const AIPcbMetrics::Board::Trace& t : board.traces)
        EXPECT_TRUE(std::any_of(p.board.traces.begin(), p.board.traces.end(),
                                [&](const auto& u) { return u.points == t.points && u.id == t.id; }))
            << t.net << " from x " << t.points.front().first << "\n"
            << linesOf(p);
}

int records(const AIPcbRouter::Result& routing) {
    return static_cast<int>(
        std::count_if(routing.unjoined.begin(), routing.unjoined.end(), [](const auto& u) { return !u.end.empty(); }));
}

TEST(BoardOwnCopper, ItStaysWhereItComesTooCloseToOtherCopperAndJoinsWhatItJoins) {
    const struct {
        const char* what;
        std::vector<Obstacle> obstacles;
        std::vector<double> cuts; // where the board's track along y = 5 is cut into pieces
    } cases[] = {
        {"over a pad with a way round it", {{10, 1.0}}, {}},
        {"over a pad that walls the board across", {{10, 9.8}}, {}},
        {"its middle piece between two walls", {{5, 9.8}, {15, 9.8}}, {7, 13}},
    };
    for (const auto& c : cases)
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + engine);
            AIPcbMetrics::Board board = twoEnds(c.obstacles);
            std::vector<double> xs = {2};
            xs.insert(xs.end(), c.cuts.begin(), c.cuts.end());
            xs.push_back(18);
            for (std::size_t k = 0; k + 1 < xs.size(); ++k)
                board.traces.push_back(layoutfix::trace("A", {{xs[k], 5}, {xs[k + 1], 5}}));
            const AIPcbLayout::Proposal p = runOn(board, engine);
            expectKept(board, p);
            // A is joined by the board's own track: the run has nothing to join and takes nothing back.
            EXPECT_EQ(p.routing.connections, 0) << linesOf(p);
            EXPECT_EQ(p.routing.routed, 0) << linesOf(p);
            EXPECT_EQ(records(p.routing), 0) << linesOf(p);
            for (const auto& f : p.checks) EXPECT_NE(f.code, "layout: breach taken back") << f.text;
            const routecheck::Report check =
                layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), CopperFixture::oneLayer());
            EXPECT_TRUE(check.clean()) << check.text();
            EXPECT_EQ(check.openTotal, 0) << check.text();
        }
}

TEST(BoardOwnCopper, ATrackOfItThatWallsAConnectionIsTheBoardsOwnInTheRecords) {
    // B's track of the board's own runs across the whole board between A's pads.
    AIPcbMetrics::Board board = twoEnds({});
    board.traces.push_back(layoutfix::trace("B", {{10, -1}, {10, 11}}));
    for (const char* engine : {"grid", "hybrid"}) {
        SCOPED_TRACE(engine);
        const AIPcbLayout::Proposal p = runOn(board, engine);
        expectKept(board, p);
        EXPECT_EQ(p.routing.connections, 1) << linesOf(p);
        EXPECT_EQ(p.routing.routed, 0) << linesOf(p);
        ASSERT_EQ(records(p.routing), 1) << linesOf(p);
        // Nothing the run laid is in the way, so no record names a net whose tracks took it.
        for (const auto& u : p.routing.unjoined) EXPECT_EQ(u.detail.find("tracks of B"), std::string::npos) << u.detail;
        if (std::string(engine) == "grid") {
            EXPECT_EQ(p.routing.unjoined.front().cause, AIPcbRouter::Cause::Existing);
        }
        const routecheck::Report check =
            layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), CopperFixture::oneLayer());
        EXPECT_TRUE(check.clean()) << check.text();
        EXPECT_EQ(check.openTotal, 1) << check.text();
    }
}

// A track of it joined to no pad is one more piece of A the routers join, and the board's count
// after them counts it as they do: the connections the run gives add up to what it joined and
// its records, with every engine and its repair.
TEST(BoardOwnCopper, APieceOfItJoinedToNoPadIsCountedAsTheRoutersCountIt) {
    AIPcbMetrics::Board board = twoEnds({});
    board.traces.push_back(layoutfix::trace("A", {{8, 8}, {12, 8}}, 0.25, 5));
    for (const char* engine : {"grid", "hybrid", "v2"}) {
        SCOPED_TRACE(engine);
        const AIPcbLayout::Proposal p = runOn(board, engine);
        expectKept(board, p);
        EXPECT_EQ(p.routing.connections, 2) << linesOf(p);
        EXPECT_EQ(p.routing.connections, p.routing.routed + records(p.routing)) << linesOf(p);
        const routecheck::Report check =
            layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), CopperFixture::oneLayer());
        EXPECT_TRUE(check.clean()) << check.text();
    }
}

TEST(BoardOwnCopper, TakenUpItIsHandedOutAsItCameInTheRecordAndTheFrames) {
    AIPcbMetrics::Board board = twoEnds({});
    board.traces.push_back(layoutfix::trace("A", {{2, 5}, {18, 5}}));
    AIPcbMetrics::Board::Via via;
    via.x = 10;
    via.y = 5;
    via.net = "A";
    board.vias.push_back(via);
    std::string error;
    const AIPcbLayout::Options options = AILayoutTool::parseLayoutOptions(
        {{"stages", "route"}, {"engine", "grid"}, {"fresh", true}, {"route_expansions", 20000}}, error);
    ASSERT_EQ(error, "");
    std::vector<AIPcbLayout::Frame> frames;
    const AIPcbLayout::Proposal p =
        AIPcbLayout::run(board, {}, {}, CopperFixture::oneLayer(), {}, options, [&](const AIPcbLayout::Frame& f) {
            frames.push_back(f);
            return true;
        });
    ASSERT_EQ(p.clearedFresh.traces.size(), 1u);
    EXPECT_EQ(p.clearedFresh.traces[0].id, -1);
    ASSERT_EQ(p.clearedFresh.vias.size(), 1u);
    EXPECT_EQ(p.clearedFresh.vias[0].id, -1);
    int takenUp = 0;
    for (const AIPcbLayout::Frame& f : frames) {
        for (const auto& t : f.tracesTakenUp) {
            ++takenUp;
            EXPECT_EQ(t.id, -1);
        }
        for (const auto& v : f.viasTakenUp) {
            ++takenUp;
            EXPECT_EQ(v.id, -1);
        }
    }
    EXPECT_EQ(takenUp, 2);
    for (const auto& t : p.board.traces) EXPECT_EQ(t.id, -1);
    EXPECT_EQ(p.routing.routed, 1);
}

// The board's own copper that overlaps another net's (a short) is kept as it came, and each
// clash of it is named in a finding with its nets, layer and place, once a pair of pieces: A's
// track from R1.1 to R2.1 by way of R3.1, a pad of B, and with it B's own track across A's, or
// one of no net.
TEST(BoardOwnCopper, EachClashOfItIsNamedWithItsNetsLayerAndPlace) {
    const struct {
        const char* what;
        const char* crossing; // the net of the own track from (20, 4) to R4.1 across A's; none when null
        std::vector<std::string> said;
    } cases[] = {
        {"over another net's pad", nullptr, {"track of A on F.Cu at (15.00, 10.00) overlaps R3.1 of B"}},
        {"and crossed by another net's track",
         "B",
         {"track of A on F.Cu at (15.00, 10.00) overlaps R3.1 of B",
          "track of A on F.Cu at (20.00, 10.00) overlaps a track of B"}},
        {"and crossed by a track of no net",
         "",
         {"track of A on F.Cu at (15.00, 10.00) overlaps R3.1 of B",
          "track of A on F.Cu at (20.00, 10.00) overlaps a track of no net: a short",
          "track of no net on F.Cu at (20.00, 16.00) overlaps R4.1 of B"}},
    };
    for (const auto& c : cases)
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + engine);
            AIPcbMetrics::Board board = CopperFixture::board(30, 20);
            board.copperLayers = 1;
            CopperFixture::addPad(board, "R1", "A", 5, 10);
            CopperFixture::addPad(board, "R2", "A", 25, 10);
            CopperFixture::addPad(board, "R3", "B", 15, 10);
            CopperFixture::addPad(board, "R4", "B", 20, 16);
            board.traces.push_back(layoutfix::trace("A", {{5, 10}, {15, 10}, {25, 10}}));
            if (c.crossing) board.traces.push_back(layoutfix::trace(c.crossing, {{20, 4}, {20, 16}}));
            const AIPcbLayout::Proposal p = runOn(board, engine);
            expectKept(board, p);
            std::vector<std::string> said;
            for (const auto& f : p.checks)
                if (f.code == "layout: board's copper clashes") said.push_back(f.text);
            ASSERT_EQ(said.size(), c.said.size()) << linesOf(p);
            for (std::size_t k = 0; k < said.size(); ++k)
                EXPECT_NE(said[k].find(c.said[k]), std::string::npos) << said[k];
            const routecheck::Report check =
                layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), CopperFixture::oneLayer());
            EXPECT_TRUE(check.clean()) << check.text();
        }
}

} // namespace

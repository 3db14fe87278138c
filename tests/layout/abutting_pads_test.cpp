// Pads of one net whose copper abuts or overlaps (a connector's finger and the tab at its end, a
// part's pad laid over another part's) are one piece of copper: the run counts no connection
// between them, with either engine.

#include <gtest/gtest.h>

#include <string>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/pcb_layout.h"
#include "layout/run_copper_check.h"
#include "support/builders.h"

namespace {

TEST(AbuttingPads, PadsOfOneNetWhoseCopperMeetsAreNoConnection) {
    const struct {
        const char* what;
        bool farPad;  // a pad of the net on another part as well
        bool overPad; // R9's pad of the net over the finger's end
        int connections;
    } cases[] = {
        {"the pair alone", false, false, 0},
        {"the pair and a pad elsewhere", true, false, 1},
        {"the pair and a pad of another part over it", false, true, 0},
        {"the pair, a pad over it and a pad elsewhere", true, true, 1},
    };
    const AIPcbRules::Rules rules = CopperFixture::oneLayer();
    for (const auto& c : cases)
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + engine);
            AIPcbMetrics::Board board = CopperFixture::board(20, 10);
            board.copperLayers = 1;
            // A 1 x 4 mm finger over y 3..7 and a 0.5 x 0.8 mm tab over y 7..7.8 below it.
            CopperFixture::addPart(board, "J1", 5, 5,
                                   {BvTest::pad("1", "N", 0, 0, 1.0, 4.0), BvTest::pad("1", "N", 0, 2.4, 0.5, 0.8)});
            if (c.farPad) CopperFixture::addPad(board, "R1", "N", 15, 5);
            if (c.overPad) CopperFixture::addPad(board, "R9", "N", 5, 3.2, 0.6, 0.6);
            const AIPcbLayout::Options options =
                layoutfix::parsedOptions({{"stages", "route"}, {"engine", engine}, {"route_expansions", 20000}});
            const AIPcbLayout::Proposal p = AIPcbLayout::run(board, {}, {}, rules, {}, options, {});
            std::string lines;
            for (const auto& line : p.routing.unrouted) lines += line.text + "\n";
            EXPECT_EQ(p.routing.connections, c.connections) << lines;
            EXPECT_EQ(p.routing.routed, c.connections) << lines;
            EXPECT_TRUE(p.routing.unjoined.empty()) << lines;
            const routecheck::Report check =
                layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
            EXPECT_TRUE(check.clean()) << check.text();
            EXPECT_EQ(check.openTotal, 0) << check.text();
            EXPECT_EQ(check.joinedTotal, c.connections) << check.text();
        }
}

} // namespace

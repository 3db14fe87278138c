// Copper a layout run lays under a net class whose clearance is below the fab's least spacing:
// the routers and the via plan keep the larger of the two, so that the closing check takes
// nothing back and the independent check at the fab's spacing finds no breach.

#include "layout/pcb_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/run_copper_check.h"
#include "support/builders.h"

namespace {

// Pads 0.25 mm wide, 0.113 mm apart: a 0.25 mm track out of the middle one along its axis
// keeps 0.1 from its neighbours and not 0.127. A plane pad whose first via sites stand
// 0.11 mm from pads of other nets.
AIPcbMetrics::Board fabSpacingBoard() {
    AIPcbMetrics::Board b = CopperFixture::board(20, 10);
    CopperFixture::addPart(b, "U1", 5, 5,
                           {BvTest::pad("1", "A", -0.363, 0, 0.25, 0.875), BvTest::pad("2", "B", 0, 0, 0.25, 0.875),
                            BvTest::pad("3", "C", 0.363, 0, 0.25, 0.875)});
    CopperFixture::addPad(b, "TP1", "B", 15, 5);
    CopperFixture::addPart(b, "U2", 5, 1.5,
                           {BvTest::pad("1", "GND", 0, 1, 0.6, 1.2), BvTest::pad("2", "S1", 0.61, -0.01, 0.4, 0.4),
                            BvTest::pad("3", "S2", 0.61, 2.01, 0.4, 0.4)});
    BvTest::addRatsnest(b);
    return b;
}

} // namespace

TEST(FabSpacing, CopperKeepsTheFabSpacingOverANarrowerClass) {
    const AIPcbMetrics::Board board = fabSpacingBoard();
    AIPcbRules::Rules rules = CopperFixture::rules({CopperFixture::layer(0, 0), CopperFixture::layer(31, 1, {"GND"})});
    rules.classes = {{"Default", 0.25, 0.1, 0.6, 0.3}};
    rules.fab.spaceMm = 0.127;
    AIPcbRules::Rules atFab = rules;
    atFab.classes[0].clearanceMm = 0.127;
    for (const char* engine : {"grid", "v2", "hybrid"}) {
        SCOPED_TRACE(engine);
        const AIPcbLayout::Options options =
            layoutfix::parsedOptions({{"stages", "vias, route"}, {"engine", engine}, {"route_expansions", 200000}});
        const AIPcbLayout::Proposal p = AIPcbLayout::run(board, {}, {}, rules, {}, options, {});
        const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), atFab);
        EXPECT_TRUE(check.breaches.empty()) << check.text();
        for (const auto& c : p.checks) EXPECT_NE(c.code, "layout: breach taken back") << c.text;
        for (const auto& u : p.routing.unjoined) EXPECT_NE(u.cause, AIPcbRouter::Cause::TakenBack) << u.detail;
        EXPECT_EQ(p.routing.routed, p.routing.connections);
        bool fanout = false;
        for (const auto& v : p.board.vias) fanout = fanout || (v.net == "GND" && v.viaText == "fanout");
        EXPECT_TRUE(fanout);
    }
}

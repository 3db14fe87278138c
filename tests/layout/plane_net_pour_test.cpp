// A net with a plane inside and pours on the outer layers: what its pour joins counts as
// joined in the run's connections and records, as the independent check finds it.

#include <gtest/gtest.h>

#include <string>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/pcb_layout.h"
#include "layout/run_copper_check.h"

namespace {

constexpr int kBottom = AIPcbMetrics::kBottomLayer;

// Two GND pads on the top of a 20 x 10 mm board of four layers, GND the plane of the first inner
// layer and poured on the top over the whole board; no via may stand anywhere, so only the top
// pour joins the pads.
TEST(PlaneNetPour, WhatThePourOfAPlaneNetJoinsIsNoOpenConnection) {
    AIPcbMetrics::Board board = CopperFixture::board(20, 10);
    board.copperLayers = 4;
    CopperFixture::addPad(board, "J1", "GND", 4, 5);
    CopperFixture::addPad(board, "J2", "GND", 16, 5);
    board.zones.push_back(CopperFixture::zone("GND", 0, 0, 0, 20, 10));
    for (const int layer : {0, 1, 2, kBottom}) {
        AIPcbMetrics::Board::Keepout k;
        k.layer = layer;
        k.ring = {{-1, -1}, {21, -1}, {21, 11}, {-1, 11}};
        k.barsVias = true;
        board.keepouts.push_back(k);
    }
    AIPcbRules::Rules rules =
        CopperFixture::rules({CopperFixture::layer(0, 0, {}, "GND"), CopperFixture::layer(1, 1, {"GND"}),
                              CopperFixture::layer(2, 0), CopperFixture::layer(kBottom, 0)});
    for (const char* engine : {"grid", "hybrid"}) {
        SCOPED_TRACE(engine);
        const AIPcbLayout::Options options =
            layoutfix::parsedOptions({{"stages", "route"}, {"engine", engine}, {"route_expansions", 20000}});
        const AIPcbLayout::Proposal p = AIPcbLayout::run(board, {}, {}, rules, {}, options, {});
        std::string lines;
        for (const auto& line : p.routing.unrouted) lines += line.text + "\n";
        const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
        EXPECT_TRUE(check.clean()) << check.text();
        EXPECT_EQ(check.openTotal, 0) << check.text();
        EXPECT_TRUE(p.routing.unjoined.empty()) << lines;
        EXPECT_EQ(p.routing.routed, p.routing.connections) << lines;
    }
}

} // namespace

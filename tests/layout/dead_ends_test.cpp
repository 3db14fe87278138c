// The run's copper ends at other copper of its net: a pair laid part of the way, or a track a
// later pass left, that ends nowhere is taken off or cut back, and what the rest joins stays
// joined.

#include <gtest/gtest.h>

#include <string>

#include "layout/copper_fixture.h"
#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "layout/run_copper_check.h"
#include "support/builders.h"

namespace {

AIPcbLayout::Proposal routed(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules,
                             const std::string& engine, int expansions) {
    std::string error;
    const AIPcbLayout::Options options = AILayoutTool::parseLayoutOptions(
        {{"stages", "route"}, {"engine", engine}, {"route_expansions", expansions}}, error);
    EXPECT_EQ(error, "");
    return AIPcbLayout::run(board, {}, {}, rules, {}, options, {});
}

// The pair LANE0_P / LANE0_N from U1 to U2, 7 mm apart, each pair pad hemmed by a pad of X so
// that the pair is laid loose at both parts and each half joins it on its own; each pair net also
// runs to a test point between the parts, 3.5 mm off the pair.
AIPcbMetrics::Board hemmedPair(int layers) {
    AIPcbMetrics::Board board = CopperFixture::board(14, 10);
    board.copperLayers = layers;
    const auto chip = [&](const std::string& ref, double x, double side) {
        AIPcbMetrics::Part part = BvTest::part(ref, x, 5, -1, -1, 1, 1);
        part.pads = {BvTest::pad("1", "LANE0_P", side * 0.5, -0.25, 0.6, 0.15),
                     BvTest::pad("2", "LANE0_N", side * 0.5, 0.25, 0.3, 0.3),
                     BvTest::pad("3", "X", side * 0.35, -0.55, 0.3, 0.15)};
        BvTest::fitBox(part);
        board.parts.push_back(part);
    };
    chip("U1", 4, 1);
    chip("U2", 11, -1);
    CopperFixture::addPad(board, "J9", "X", 1, 1);
    CopperFixture::addPad(board, "TP1", "LANE0_P", 7, 8.5);
    CopperFixture::addPad(board, "TP2", "LANE0_N", 7, 1.5);
    BvTest::addRatsnest(board);
    return board;
}

AIPcbRules::Rules rulesOf(int layers) {
    AIPcbRules::Rules rules = CopperFixture::oneLayer();
    if (layers == 2) rules.layers.push_back(CopperFixture::layer(31, 0));
    return rules;
}

// Each engine, on one layer and on two, under budgets where the laid copper has ended short of
// its joins (the pair's halves, a track run past a pad it crosses): the independent check finds
// no end in nothing of its net, no breach, and open just what the records name.
TEST(DeadEnds, TheRunsCopperEndsAtItsNetsCopperAndStillJoinsWhatItCounts) {
    struct Case {
        int layers;
        const char* engine;
        int expansions;
    };
    for (const Case& c :
         {Case{1, "grid", 20000}, Case{2, "grid", 2000}, Case{2, "hybrid", 2000}, Case{2, "hybrid", 100000}}) {
        SCOPED_TRACE(std::to_string(c.layers) + " layer(s), " + c.engine + ", " + std::to_string(c.expansions));
        const AIPcbMetrics::Board board = hemmedPair(c.layers);
        const AIPcbRules::Rules rules = rulesOf(c.layers);
        const AIPcbLayout::Proposal p = routed(board, rules, c.engine, c.expansions);
        const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
        EXPECT_TRUE(check.clean()) << check.text();
        std::string ends;
        for (const std::string& d : check.dangling) ends += d + "\n";
        EXPECT_EQ(ends, "");
        // The board still shows the case: the run had copper to take off.
        bool tookOff = false;
        for (const auto& f : p.checks) tookOff = tookOff || f.code == "layout: dead ends taken off";
        EXPECT_TRUE(tookOff);
        int named = 0;
        for (const AIPcbRouter::Result::Unjoined& u : p.routing.unjoined) named += u.end.empty() ? 0 : 1;
        EXPECT_EQ(check.openTotal, named) << check.text();
        EXPECT_EQ(p.routing.routed + named, p.routing.connections);
    }
}

} // namespace

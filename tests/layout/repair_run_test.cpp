// The repair after routing, through the whole route stage, judged by the independent copper check.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/run_copper_check.h"
#include "support/builders.h"

namespace {

struct PadRow {
    const char* name;
    const char* net;
    double dx, dy, w, h;
    const char* shape;
};

struct PartRow {
    const char* ref;
    double x, y, rotation;
    std::vector<PadRow> pads;
};

// Three fine rows turned 30 to 90 degrees, three two-pad parts and a lane across two connectors,
// 0.2 mm tracks at 0.127 mm: the route stage leaves two connections of one net, the repair's
// first round (that net and those its records name) joins neither, the rounds that take up the
// tracks within 1 and 3 mm of its pads join one each.
AIPcbMetrics::Board finePitchBoard(AIPcbRules::Rules& rules) {
    const double c = 0.3, rw = 0.2832, rh = 0.6433;
    const std::vector<PartRow> parts = {
        {"U1",
         7.604,
         3.407,
         45,
         {{"1", "", -0.975, 0, c, c, "circle"},
          {"2", "", -0.325, 0, c, c, "circle"},
          {"3", "N11", 0.325, 0, c, c, "circle"},
          {"4", "N9", 0.975, 0, c, c, "circle"}}},
        {"U2",
         12.807,
         4.432,
         90,
         {{"1", "", -1.625, -0.7261, c, c, "circle"},
          {"7", "N0", -1.625, 0.7261, c, c, "circle"},
          {"2", "N12", -0.975, -0.7261, c, c, "circle"},
          {"8", "", -0.975, 0.7261, c, c, "circle"},
          {"3", "N5", -0.325, -0.7261, c, c, "circle"},
          {"9", "N12", -0.325, 0.7261, c, c, "circle"},
          {"4", "N4", 0.325, -0.7261, c, c, "circle"},
          {"10", "N3", 0.325, 0.7261, c, c, "circle"},
          {"5", "N1", 0.975, -0.7261, c, c, "circle"},
          {"11", "N8", 0.975, 0.7261, c, c, "circle"},
          {"6", "", 1.625, -0.7261, c, c, "circle"},
          {"12", "N6", 1.625, 0.7261, c, c, "circle"}}},
        {"U3",
         13.324,
         8.483,
         30,
         {{"1", "N3", -0.975, -1.1688, rw, rh, "rect"},
          {"5", "N0", -0.975, 1.1688, rw, rh, "rect"},
          {"2", "N10", -0.325, -1.1688, rw, rh, "rect"},
          {"6", "", -0.325, 1.1688, rw, rh, "rect"},
          {"3", "N12", 0.325, -1.1688, rw, rh, "rect"},
          {"7", "N10", 0.325, 1.1688, rw, rh, "rect"},
          {"4", "N6", 0.975, -1.1688, rw, rh, "rect"},
          {"8", "", 0.975, 1.1688, rw, rh, "rect"}}},
        {"C1",
         2.005,
         2.599,
         60,
         {{"1", "N0", -0.6098, 0, 0.8276, 0.8147, "rect"}, {"2", "N4", 0.6098, 0, 0.8276, 0.8147, "rect"}}},
        {"C2",
         4.372,
         6.080,
         60,
         {{"1", "N10", -0.8091, 0, 0.6792, 0.5758, "rect"}, {"2", "N9", 0.8091, 0, 0.6792, 0.5758, "rect"}}},
        {"C3",
         8.103,
         8.338,
         0,
         {{"1", "N0", -0.833, 0, 0.8423, 0.8017, "rect"}, {"2", "N11", 0.833, 0, 0.8423, 0.8017, "rect"}}},
        {"J1",
         10.714,
         10.159,
         0,
         {{"1", "LANE1_P", 0, -0.4, 0.6, 0.3, "rect"}, {"2", "LANE1_N", 0, 0.4, 0.6, 0.3, "rect"}}},
        {"J2",
         9.149,
         5.890,
         0,
         {{"1", "LANE1_P", 0, -0.4, 0.6, 0.3, "rect"}, {"2", "LANE1_N", 0, 0.4, 0.6, 0.3, "rect"}}},
    };
    AIPcbMetrics::Board board = CopperFixture::board(16.288852, 12.491871);
    for (const PartRow& row : parts) {
        AIPcbMetrics::Part part = BvTest::part(row.ref, row.x, row.y, -0.2, -0.2, 0.2, 0.2, row.rotation);
        for (const PadRow& p : row.pads) part.pads.push_back(BvTest::pad(p.name, p.net, p.dx, p.dy, p.w, p.h, p.shape));
        BvTest::fitBox(part);
        board.parts.push_back(std::move(part));
    }
    BvTest::addRatsnest(board);
    for (const int id : {0, AIPcbRules::kBCu}) rules.layers.push_back(CopperFixture::layer(id, 0));
    rules.classes = {{"Default", 0.2, 0.127, 0.6, 0.3}};
    rules.fab.trackMm = 0.1;
    return board;
}

TEST(RepairRun, ARoundThatJoinsNothingLeavesTheWiderRoundsTheirTurn) {
    AIPcbRules::Rules rules;
    const AIPcbMetrics::Board board = finePitchBoard(rules);
    const AIPcbLayout::Proposal p = layoutfix::routeStage(board, rules, "hybrid", 300000);
    const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
    EXPECT_TRUE(check.breaches.empty()) << check.text();
    EXPECT_EQ(check.openTotal, 0) << check.text();
    EXPECT_EQ(p.routing.routed, p.routing.connections);
    EXPECT_NE(p.routing.summary.find("repair: "), std::string::npos) << p.routing.summary;
}

} // namespace

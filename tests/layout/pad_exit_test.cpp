// Copper leaving a pad of a footprint whose pads of two nets stand nearer than the clearance:
// laid by the pipeline, the run's copper keeps the full clearance from every other net, and
// what cannot leave its pad so is left open with a line that says so.

#include "layout/pcb_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "layout/copper_fixture.h"
#include "layout/layout_tools.h"
#include "layout/run_copper_check.h"
#include "support/builders.h"

namespace {

// A four-terminal sense resistor at (x, y): each main pad drawn as three pads of one name round
// a narrow sense pad of another net, 0.09 mm from it.
AIPcbMetrics::Part senseResistor(const std::string& ref, double x, double y, double rotation, const std::string& n1,
                                 const std::string& n2, const std::string& n3, const std::string& n4) {
    AIPcbMetrics::Part part = BvTest::part(ref, x, y, -1.5, -0.8, 1.5, 0.8, rotation);
    for (const double s : {1.0, -1.0}) {
        const std::string& main = s > 0 ? n4 : n1;
        const std::string& sense = s > 0 ? n3 : n2;
        const std::string mainName = s > 0 ? "4" : "1", senseName = s > 0 ? "3" : "2";
        part.pads.push_back(BvTest::pad(mainName, main, s * 1.1125, 0, 0.225, 0.84));
        part.pads.push_back(BvTest::pad(mainName, main, s * 0.825, 0.315, 0.8, 0.32));
        part.pads.push_back(BvTest::pad(mainName, main, s * 0.825, -0.315, 0.8, 0.32));
        part.pads.push_back(BvTest::pad(senseName, sense, s * 0.6625, 0, 0.475, 0.127));
    }
    BvTest::fitBox(part);
    return part;
}

AIPcbMetrics::Part twoPads(const std::string& ref, double x, double y, const std::string& a, const std::string& b) {
    AIPcbMetrics::Part part = BvTest::part(ref, x, y, -1.2, -0.6, 1.2, 0.6);
    part.pads = {BvTest::pad("1", a, -0.7, 0, 0.8, 0.9), BvTest::pad("2", b, 0.7, 0, 0.8, 0.9)};
    return part;
}

// Both outer layers for signals, 0.25 mm tracks at the clearance.
AIPcbRules::Rules outerLayerRules(double clearance) {
    AIPcbRules::Rules rules;
    for (const int id : {0, AIPcbRules::kBCu}) {
        AIPcbRules::Layer l;
        l.id = id;
        rules.layers.push_back(l);
    }
    rules.classes = {{"Default", 0.25, clearance, 0.6, 0.3}};
    return rules;
}

// The route stage alone with the engine, bounded by a count of cells expanded.
AIPcbLayout::Proposal routeStage(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules, const char* engine) {
    std::string error;
    const AIPcbLayout::Options options = AILayoutTool::parseLayoutOptions(
        {{"stages", "route"}, {"engine", engine}, {"route_expansions", 200000}}, error);
    EXPECT_EQ(error, "");
    return AIPcbLayout::run(board, {}, {}, rules, {}, options, {});
}

} // namespace

// Tight rules (clearance 0.127, tracks 0.25) on two resistors, one turned on the bottom, each main and sense
// pad wired to a part beside it: by both engines no copper of the run comes nearer another net
// than the clearance (the routers' 0.00254 mm aside), and every connection the run leaves open
// has its line.
TEST(PadExits, CopperLeavingAPadKeepsTheClearanceOfItsNeighbour) {
    AIPcbMetrics::Board board = CopperFixture::board(24, 16);
    board.parts.push_back(senseResistor("R1", 8, 5, 0, "LOAD1", "SN1", "SP1", "VIN1"));
    board.parts.push_back(twoPads("J1", 3, 5, "LOAD1", "SN1"));
    board.parts.push_back(twoPads("J2", 13, 5, "SP1", "VIN1"));
    board.parts.push_back(senseResistor("R2", 16, 10, 90, "LOAD2", "SN2", "SP2", "VIN2"));
    board.parts.back().layer = AIPcbRules::kBCu;
    board.parts.push_back(twoPads("J3", 16, 14, "SP2", "VIN2"));
    board.parts.back().layer = AIPcbRules::kBCu;
    board.parts.push_back(twoPads("J4", 16, 6, "LOAD2", "SN2"));
    for (AIPcbMetrics::Part& part : board.parts) BvTest::fitBox(part);
    BvTest::addRatsnest(board);
    const AIPcbRules::Rules rules = outerLayerRules(0.127);
    for (const char* engine : {"grid", "hybrid"}) {
        SCOPED_TRACE(engine);
        const AIPcbLayout::Proposal p = routeStage(board, rules, engine);
        const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
        EXPECT_TRUE(check.breaches.empty()) << check.text();
        EXPECT_GT(p.routing.routed, 0);
        int open = 0;
        for (const auto& [net, count] : check.open) open += count;
        EXPECT_LE(open, static_cast<int>(p.routing.unrouted.size())) << check.text();
        EXPECT_EQ(p.routing.routed + open, p.routing.connections) << check.text();
    }
}

// A net on the three overlapping pads of one main terminal alone: the grid router joins them
// inside their own copper, laying nothing. By each engine every connection counted is either
// routed or has its line, and the independent check finds open what the run says it left open.
TEST(PadExits, JoinsInsideOverlappingPadsOfOneNetAreCounted) {
    AIPcbMetrics::Board board = CopperFixture::board(18, 10);
    board.parts.push_back(senseResistor("R1", 8, 5, 0, "LOAD1", "SN1", "SP1", "VIN1"));
    board.parts.push_back(twoPads("J1", 3, 5, "X1", "SN1"));
    board.parts.push_back(twoPads("J2", 13, 5, "SP1", "VIN1"));
    for (AIPcbMetrics::Part& part : board.parts) BvTest::fitBox(part);
    BvTest::addRatsnest(board);
    const AIPcbRules::Rules rules = outerLayerRules(0.2);
    for (const char* engine : {"grid", "v2", "hybrid"}) {
        SCOPED_TRACE(engine);
        const AIPcbLayout::Proposal p = routeStage(board, rules, engine);
        const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
        EXPECT_TRUE(check.breaches.empty()) << check.text();
        std::string lines;
        for (const auto& line : p.routing.unrouted) lines += line.text + "\n";
        EXPECT_EQ(p.routing.routed + static_cast<int>(p.routing.unrouted.size()), p.routing.connections) << lines;
        EXPECT_EQ(p.routing.unrouted.size(), p.routing.unjoined.size());
        EXPECT_EQ(lines.find("LOAD1"), std::string::npos) << lines;
        int open = 0;
        for (const auto& [net, count] : check.open) open += count;
        EXPECT_EQ(check.open.count("LOAD1"), 0u) << check.text();
        EXPECT_LE(open, static_cast<int>(p.routing.unrouted.size())) << check.text();
    }
}

// The repair after routing, through the whole route stage, judged by the independent copper check.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "layout/pcb_layout.h"
#include "layout/pcb_layout_detail.h"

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

// One copper layer: U1 drives four crystals, Y2 to Y4 on its left and Y1 on its right, whose pads
// 0.4 mm apart and load capacitors C1 and C2 against the top and bottom edges make its two lines
// a wall across the board. Past it the resistors R1 to R4 of N1 to N4, which U1 reaches only
// through the wall: the crystal lines, laid first, join all 16 crystal connections, and N1 to N4
// are left to the repair, whose rounds lay them first with the crystal nets taken up.
AIPcbMetrics::Board crystalWallBoard() {
    using CopperFixture::addPart;
    using BvTest::pad;
    AIPcbMetrics::Board b = CopperFixture::board(40, 20);
    b.copperLayers = 1;
    AIPcbMetrics::Part u = BvTest::part("U1", 10, 10, -1.5, -6, 1.5, 6);
    const char* const right[] = {"X1IN", "N1", "N2", "N3", "N4", "X1OUT"};
    const char* const left[] = {"X2IN", "X2OUT", "X3IN", "X3OUT", "X4IN", "X4OUT"};
    for (int i = 0; i < 6; ++i) {
        const double dy = -5 + 2.0 * i;
        u.pads.push_back(pad(std::to_string(i + 1), left[i], -1.5, dy, 1.2, 0.8));
        u.pads.push_back(pad(std::to_string(i + 7), right[i], 1.5, dy, 1.2, 0.8));
    }
    BvTest::fitBox(u);
    b.parts.push_back(u);
    const auto crystal = [&b](const std::string& ref, double x, double y, const std::string& in,
                              const std::string& out, double h) {
        addPart(b, ref, x, y, {pad("1", in, 0, -(h + 0.4) / 2, 2.0, h), pad("2", out, 0, (h + 0.4) / 2, 2.0, h)})
            .footprint = "Crystal:Crystal_SMD_HC49-SD";
    };
    crystal("Y1", 20, 10, "X1IN", "X1OUT", 2.0);
    addPart(b, "C1", 20.8, 1.1, {pad("1", "X1IN", -0.8, 0, 1.2, 1.2), pad("2", "", 0.8, 0, 1.2, 1.2)});
    addPart(b, "C2", 20.8, 18.9, {pad("1", "X1OUT", -0.8, 0, 1.2, 1.2), pad("2", "", 0.8, 0, 1.2, 1.2)});
    for (int k = 0; k < 3; ++k) {
        const double y = 4 + 6.0 * k;
        const std::string in = "X" + std::to_string(k + 2) + "IN", out = "X" + std::to_string(k + 2) + "OUT";
        crystal("Y" + std::to_string(k + 2), 4.5, y, in, out, 1.0);
        addPart(b, "C" + std::to_string(2 * k + 3), 1.8, y - 0.7, {pad("1", in, 0, 0, 0.8, 0.6), pad("2", "", -0.9, 0, 0.8, 0.6)});
        addPart(b, "C" + std::to_string(2 * k + 4), 1.8, y + 0.7, {pad("1", out, 0, 0, 0.8, 0.6), pad("2", "", -0.9, 0, 0.8, 0.6)});
    }
    for (int k = 0; k < 4; ++k)
        addPart(b, "R" + std::to_string(k + 1), 32, 4.5 + 3.5 * k,
                {pad("1", "N" + std::to_string(k + 1), -0.8, 0, 0.8, 0.9), pad("2", "", 0.8, 0, 0.8, 0.9)});
    for (const AIPcbMetrics::Part& part : b.parts)
        for (const AIPcbMetrics::Pad& p : part.pads)
            if (!p.net.empty() && std::none_of(b.nets.begin(), b.nets.end(), [&](const auto& n) { return n.name == p.net; }))
                b.nets.push_back({p.net, "signal", "", 0, 0});
    BvTest::addRatsnest(b);
    return b;
}

// The real engines, but for the repair's second router laying the nets again with N1 first:
// it joins them and gives up the line of X1IN it took up. `dropped` counts its calls.
AIPcbLayout::detail::Engines droppingX1In(int& dropped) {
    AIPcbLayout::detail::Engines e = AIPcbLayout::detail::engines();
    e.routing.second = [inner = e.routing.second, &dropped](
                           const AIPcbMetrics::Board& b, const AIBoardDefinition::Definition& d,
                           const AIPcbRules::Rules& r, const AIPcbRouter::Options& o, const AIPcbRouter::Progress& p) {
        AIPcbRouter::Result out = inner(b, d, r, o, p);
        const auto has = [](const std::vector<std::string>& nets, const char* net) {
            return std::find(nets.begin(), nets.end(), net) != nets.end();
        };
        if (has(o.nets, "X1IN") && has(o.firstNets, "N1")) {
            std::erase_if(out.traces, [](const auto& t) { return t.net == "X1IN"; });
            ++dropped;
        }
        return out;
    };
    return e;
}

// The repair's second router laying the nets again with those left first joins N1 to N4 and
// gives up the line of X1IN that it took up: the round joins four connections and opens two,
// which were laid first. It keeps what it took up: every crystal connection stays joined on the
// delivered board and no record names a crystal net.
TEST(RepairRun, ARoundKeepsTheCrystalLinesItTookUpWhereItsCopperJoinsLessOfThem) {
    const AIPcbMetrics::Board board = crystalWallBoard();
    const AIPcbRules::Rules rules = CopperFixture::oneLayer();
    int dropped = 0;
    const AIPcbLayout::detail::Engines e = droppingX1In(dropped);
    AIPcbLayout::Options o = layoutfix::parsedOptions({{"stages", "vias, route"}});
    o.router.timeLimitS = 5;
    const AIPcbLayout::Proposal p = AIPcbLayout::detail::runWith(board, {}, {}, rules, {}, o, {}, e);
    int crystalNets = 0;
    for (const auto& [net, role] : p.circuit.netRoles) crystalNets += role == "crystal";
    EXPECT_EQ(crystalNets, 8);
    EXPECT_GE(dropped, 1) << p.routing.summary;
    const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
    EXPECT_TRUE(check.breaches.empty()) << check.text();
    int crystalOpen = 0;
    for (const auto& [net, open] : check.open)
        if (net.front() == 'X') crystalOpen += open;
    EXPECT_EQ(crystalOpen, 0) << check.text() << "\n" << p.routing.summary;
    for (const auto& u : p.routing.unjoined) EXPECT_NE(u.net.front(), 'X') << u.net << " " << u.end;
    EXPECT_NE(p.routing.summary.find("repair: "), std::string::npos) << p.routing.summary;
}

// A host whose progress callback takes 0.1 s a frame, as a machine too busy to run the pipeline
// often, while the repair's rounds, each laying N1 to N4 and opening X1IN, are rejected one after
// another: the repair ends on the limit, and the route stage and the run within it and the frames
// they were in.
TEST(RepairRun, ARepairSlowedByItsHostEndsOnTheLimit) {
    const AIPcbMetrics::Board board = crystalWallBoard();
    const AIPcbRules::Rules rules = CopperFixture::oneLayer();
    const double limitS = 3, frameS = 0.1;
    AIPcbLayout::Options o = layoutfix::parsedOptions({{"stages", "vias, route"}});
    o.router.timeLimitS = limitS;
    int dropped = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const AIPcbLayout::Proposal p = AIPcbLayout::detail::runWith(
        board, {}, {}, rules, {}, o,
        [frameS](const AIPcbLayout::Frame&) {
            std::this_thread::sleep_for(std::chrono::duration<double>(frameS));
            return true;
        },
        droppingX1In(dropped));
    const double tookS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(dropped, 1) << p.routing.summary;
    EXPECT_NE(p.routing.summary.find("repair: "), std::string::npos) << p.routing.summary;
    EXPECT_LE(p.routeSeconds, limitS + frameS + 0.6) << p.routing.summary;
    EXPECT_LE(tookS, limitS + 2 * frameS + 0.6) << p.summary;
}

} // namespace

// Copper leaving a pad of a footprint whose pads of two nets stand nearer than the clearance:
// laid by the pipeline, the run's copper keeps the full clearance from every other net, and
// what cannot leave its pad so is left open with a line that says so.

#include "layout/pcb_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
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
    return layoutfix::routeStage(board, rules, engine, 200000);
}

} // namespace

// Tight rules (clearance 0.127, tracks 0.25) on two resistors, one turned on the bottom, each main and sense
// pad wired to a part beside it: by both engines no copper of the run comes nearer another net
// than the clearance, and every connection the run leaves open has its line.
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

// ---- Pads left the way their copper allows

namespace {

// A one-pad test point of the net at (x, y).
AIPcbMetrics::Part testPoint(const std::string& ref, double x, double y, const std::string& net, double size = 1.0) {
    AIPcbMetrics::Part part = BvTest::part(ref, x, y, -size / 2, -size / 2, size / 2, size / 2);
    part.pads = {BvTest::pad("1", net, 0, 0, size, size, "circle")};
    return part;
}

// A custom pad of the given pieces (pad axes about its centre), its anchor w x h.
AIPcbMetrics::Pad customPad(const std::string& name, const std::string& net, double dx, double dy, double w, double h,
                            std::vector<AIPcbMetrics::Ring> pieces) {
    AIPcbMetrics::Pad pad = BvTest::pad(name, net, dx, dy, w, h, "custom");
    pad.polygons = std::move(pieces);
    return pad;
}

AIPcbMetrics::Ring box(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// The 48 pins of a quad package at a 0.5 mm pitch, 12 a side counter-clockwise from the top of
// the left side, their centres `reach` from the middle, each `length` x `width`.
template <class Net> void addQuadPins(AIPcbMetrics::Part& part, double reach, double length, double width, Net net) {
    for (int k = 0; k < 12; ++k) {
        const double s = -2.75 + 0.5 * k;
        part.pads.push_back(BvTest::pad(std::to_string(1 + k), net(1 + k), -reach, s, length, width));
        part.pads.push_back(BvTest::pad(std::to_string(13 + k), net(13 + k), s, reach, width, length));
        part.pads.push_back(BvTest::pad(std::to_string(25 + k), net(25 + k), reach, -s, length, width));
        part.pads.push_back(BvTest::pad(std::to_string(37 + k), net(37 + k), -s, -reach, width, length));
    }
}

// The board laid by the pipeline with the engine: every connection joined, none left
// "enclosed", and the independent check finds no copper too near.
AIPcbLayout::Proposal joinsEveryConnection(AIPcbMetrics::Board board, const AIPcbRules::Rules& rules,
                                           const char* engine = "grid") {
    for (AIPcbMetrics::Part& part : board.parts) BvTest::fitBox(part);
    BvTest::addRatsnest(board);
    const AIPcbLayout::Proposal p = routeStage(board, rules, engine);
    const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
    std::string lines;
    for (const auto& line : p.routing.unrouted) lines += line.text + "\n";
    EXPECT_TRUE(check.breaches.empty()) << check.text();
    EXPECT_GT(p.routing.connections, 0);
    EXPECT_EQ(p.routing.routed, p.routing.connections) << lines << check.text();
    EXPECT_TRUE(p.routing.unrouted.empty()) << lines;
    EXPECT_EQ(lines.find("enclosed"), std::string::npos) << lines;
    EXPECT_EQ(check.openTotal, 0) << check.text();
    return p;
}

} // namespace

// A row of three 0.25 x 0.875 mm pads at a 0.5 mm pitch, the middle one wired to a test point
// 14 mm away with a 0.25 mm track at 0.2 mm clearance: a track along the pad's own axis keeps
// 0.25 mm from both neighbours, however the part is turned; their boxes, which at 45 degrees
// cover the middle pad's centre, do not wall it in.
TEST(PadExits, APadOfATurnedRowIsLeftAlongItsAxis) {
    for (const double rotation : {0.0, 45.0, -135.0}) {
        SCOPED_TRACE(rotation);
        AIPcbMetrics::Board board = CopperFixture::board(24, 10);
        AIPcbMetrics::Part row = BvTest::part("U1", 5, 5, -0.8, -0.6, 0.8, 0.6, rotation);
        row.pads = {BvTest::pad("1", "A", -0.5, 0, 0.25, 0.875), BvTest::pad("2", "B", 0, 0, 0.25, 0.875),
                    BvTest::pad("3", "C", 0.5, 0, 0.25, 0.875)};
        board.parts.push_back(row);
        board.parts.push_back(testPoint("TP1", 19, 5, "B"));
        joinsEveryConnection(board, outerLayerRules(0.2));
    }
}

// A QFN-48 of 0.5 mm pitch turned 45 degrees, pins wired out on three sides and one to an 0402
// turned with it whose centre lies inside the box of the QFN's 5.6 mm exposed pad, 2.5 mm from
// its copper.
TEST(PadExits, ATurnedQfnAndThe0402InItsExposedPadsBoxAreLeft) {
    AIPcbMetrics::Board board = CopperFixture::board(30, 30);
    const double cx = 15, cy = 15;
    AIPcbMetrics::Part qfn = BvTest::part("U1", cx, cy, -4.1, -4.1, 4.1, 4.1, 45);
    auto net = [](int pin) {
        switch (pin) {
        case 7: return std::string("L7");
        case 19: return std::string("B19");
        case 30: return std::string("VDD");
        case 43: return std::string("T43");
        case 44: return std::string("T44");
        default: return "N" + std::to_string(pin);
        }
    };
    addQuadPins(qfn, 3.4, 0.875, 0.25, net);
    qfn.pads.push_back(BvTest::pad("49", "EP", 0, 0, 5.6, 5.6));
    board.parts.push_back(qfn);
    // Pin 30 faces the 0402: the part's +x side turned 45 degrees points along (1, 1).
    const double d = 3.745; // inside the exposed pad's box (half 3.96), 2.5 mm from its copper
    AIPcbMetrics::Part c1 = BvTest::part("C1", cx + d, cy + d, -0.9, -0.45, 0.9, 0.45, 45);
    c1.pads = {BvTest::pad("1", "VDD", -0.5, 0, 0.55, 0.6), BvTest::pad("2", "GND", 0.5, 0, 0.55, 0.6)};
    board.parts.push_back(c1);
    board.parts.push_back(testPoint("TP1", cx - 7, cy - 7, "L7"));
    board.parts.push_back(testPoint("TP2", cx - 7, cy + 7, "B19"));
    board.parts.push_back(testPoint("TP3", cx + 7, cy - 7, "T43"));
    board.parts.push_back(testPoint("TP4", cx + 8, cy - 6, "T44"));
    board.parts.push_back(testPoint("TP5", cx + 8, cy + 8, "GND"));
    joinsEveryConnection(board, outerLayerRules(0.2));
}

// A four-terminal current-sense resistor whose 1.4 x 0.4 mm sense pads sit in 0.8 mm notches of
// its custom power pads, 0.2 mm from them on three sides: a 0.25 mm track out of a notch keeps
// 0.275 mm from its walls.
TEST(PadExits, AKelvinSensePadInANotchOfItsPowerPadIsLeftOutOfTheNotch) {
    AIPcbMetrics::Board board = CopperFixture::board(28, 16);
    AIPcbMetrics::Part r1 = BvTest::part("R1", 14, 8, -3.2, -1.3, 3.2, 1.3);
    // A power pad about its own centre: 2.0 x 2.4 mm with a notch 0.8 mm wide and 1.6 mm deep
    // opening outwards (towards -x for s = 1, +x for s = -1).
    auto notched = [](double s) {
        AIPcbMetrics::Ring ring = {{-1.8, -1.2}, {0.2, -1.2}, {0.2, 1.2},   {-1.8, 1.2},
                                   {-1.8, 0.4},  {-0.2, 0.4}, {-0.2, -0.4}, {-1.8, -0.4}};
        for (AIPcbMetrics::Point& p : ring) p.first *= s;
        return ring;
    };
    r1.pads = {customPad("1", "VIN", -1.3, 0, 0.4, 0.4, {notched(1)}), BvTest::pad("2", "SP", -2.4, 0, 1.4, 0.4),
               BvTest::pad("3", "SN", 2.4, 0, 1.4, 0.4), customPad("4", "LOAD", 1.3, 0, 0.4, 0.4, {notched(-1)})};
    board.parts.push_back(r1);
    board.parts.push_back(testPoint("J1", 4, 3, "VIN", 2.0));
    board.parts.push_back(testPoint("TP1", 4, 8, "SP"));
    board.parts.push_back(testPoint("TP2", 24, 8, "SN"));
    board.parts.push_back(testPoint("J2", 24, 3, "LOAD", 2.0));
    joinsEveryConnection(board, outerLayerRules(0.2));
}

// A custom pad of two pieces, the one round its centre hemmed in by three pads of other nets
// 0.1 mm away, the other reaching out free: it is left from the free piece, whichever of the
// two is listed first.
TEST(PadExits, ACustomPadIsLeftFromAFreePieceWhicheverComesFirst) {
    for (const bool hemmedFirst : {true, false}) {
        SCOPED_TRACE(hemmedFirst);
        AIPcbMetrics::Board board = CopperFixture::board(20, 10);
        AIPcbMetrics::Part j1 = BvTest::part("J1", 5, 5, -0.8, -0.8, 1.6, 0.8);
        const AIPcbMetrics::Ring hemmed = box(-0.2, -0.2, 0.2, 0.2), free = box(0.1, -0.2, 1.5, 0.2);
        j1.pads = {customPad("1", "X", 0, 0, 0.4, 0.4,
                             hemmedFirst ? std::vector<AIPcbMetrics::Ring>{hemmed, free}
                                         : std::vector<AIPcbMetrics::Ring>{free, hemmed}),
                   BvTest::pad("2", "N1", -0.2, -0.5, 0.8, 0.4), BvTest::pad("3", "N2", -0.2, 0.5, 0.8, 0.4),
                   BvTest::pad("4", "N3", -0.5, 0, 0.4, 0.5)};
        board.parts.push_back(j1);
        board.parts.push_back(testPoint("TP1", 16, 5, "X"));
        joinsEveryConnection(board, outerLayerRules(0.2));
    }
}

// ---- Ways out along a pad's own axes, both ways along each

namespace {

// The class's width, also as the fab's least track and spacing.
AIPcbRules::Rules classRules(double track, double clearance, bool fabToo = false) {
    AIPcbRules::Rules rules = outerLayerRules(clearance);
    rules.classes.front().trackMm = track;
    if (fabToo) {
        rules.fab.trackMm = track;
        rules.fab.spaceMm = clearance;
    }
    return rules;
}

// Eight 0.228 mm round pads at a 0.404 mm pitch turned `rotation`, each its own net (S0 to S7)
// to a pad of a connector 7 mm off.
AIPcbMetrics::Board roundPadRow(double rotation) {
    AIPcbMetrics::Board board = CopperFixture::board(16, 16);
    AIPcbMetrics::Part row = BvTest::part("U1", 8, 5, -1.8, -0.3, 1.8, 0.3, rotation);
    AIPcbMetrics::Part connector = BvTest::part("J1", 8, 12, -5.2, -0.6, 5.2, 0.6);
    for (int k = 0; k < 8; ++k) {
        const std::string net = "S" + std::to_string(k), pin = std::to_string(k + 1);
        row.pads.push_back(BvTest::pad(pin, net, (k - 3.5) * 0.404, 0, 0.228, 0.228, "circle"));
        connector.pads.push_back(BvTest::pad(pin, net, (k - 3.5) * 1.27, 0, 0.8, 1.0));
    }
    board.parts = {row, connector};
    return board;
}

} // namespace

// Eight 0.228 mm round pads at a 0.404 mm pitch, each its own net to a connector, class 0.3 mm
// track at 0.25 mm clearance: a track as wide as a round pad leaves it keeping the clearance
// only from its side away from a neighbour, so the two end pads are joined out along the row
// however the row is turned; the inner ones are hemmed in at every turn.
TEST(PadExits, ARowOfRoundPadsIsLeftAlikeAtEveryTurn) {
    for (const char* engine : {"grid", "hybrid"}) {
        for (const double rotation : {0.0, 21.0, 45.0, 90.0}) {
            SCOPED_TRACE(std::string(engine) + " at " + std::to_string(rotation));
            AIPcbMetrics::Board board = roundPadRow(rotation);
            for (AIPcbMetrics::Part& part : board.parts) BvTest::fitBox(part);
            BvTest::addRatsnest(board);
            const AIPcbRules::Rules rules = classRules(0.3, 0.25);
            const AIPcbLayout::Proposal p = routeStage(board, rules, engine);
            const routecheck::Report check =
                layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
            EXPECT_TRUE(check.breaches.empty()) << check.text();
            std::string open;
            for (int k = 0; k < 8; ++k)
                if (check.open.count("S" + std::to_string(k))) open += "S" + std::to_string(k) + " ";
            EXPECT_EQ(open, "S1 S2 S3 S4 S5 S6 ") << check.text();
            EXPECT_EQ(p.routing.routed, 2);
            EXPECT_EQ(p.routing.unrouted.size(), 6u);
        }
    }
}

// A four-terminal sense resistor whose sense pads, 0.475 x 0.127 mm, stand 0.0915 mm from the
// main pads beside them and 0.1 mm from the one at their outer end, open towards the part's
// middle; class and fab 0.1 / 0.1 mm: each sense pad is left inward, also with an unwired pad
// beside the part that moves its middle.
TEST(PadExits, ASensePadOpenOnlyTowardsThePartsMiddleIsLeftThatWay) {
    for (const bool padBeside : {false, true}) {
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(engine) + (padBeside ? ", a pad beside it" : ""));
            AIPcbMetrics::Board board = CopperFixture::board(16, 12);
            AIPcbMetrics::Part r1 = senseResistor("R1", 8, 4, 0, "", "SN", "SP", "");
            if (padBeside) r1.pads.push_back(BvTest::pad("5", "", 3, 0, 0.4, 0.4));
            board.parts.push_back(r1);
            AIPcbMetrics::Part j1 = BvTest::part("J1", 8, 9, -1.5, -0.6, 1.5, 0.6);
            j1.pads = {BvTest::pad("1", "SN", -0.635, 0, 0.8, 1.0), BvTest::pad("2", "SP", 0.635, 0, 0.8, 1.0)};
            board.parts.push_back(j1);
            joinsEveryConnection(board, classRules(0.1, 0.1, true), engine);
        }
    }
}

// A current shunt whose 1.4 x 0.4 mm sense pads sit in 0.8 mm notches of its custom power
// pads, 0.2 mm from them on three sides, the notches open towards the part's middle; a 0.25 mm
// track out of a notch keeps 0.275 mm from its walls. Upright and turned.
TEST(PadExits, ASensePadInANotchOpenTowardsThePartsMiddleIsLeftThatWay) {
    // A power pad 2.0 x 2.4 mm about its anchor at one end, the notch 1.6 mm deep opening
    // towards +x for s = 1, -x for s = -1.
    auto notched = [](double s) {
        AIPcbMetrics::Ring ring = {{1.8, -1.2}, {-0.2, -1.2}, {-0.2, 1.2}, {1.8, 1.2},
                                   {1.8, 0.4},  {0.2, 0.4},   {0.2, -0.4}, {1.8, -0.4}};
        for (AIPcbMetrics::Point& p : ring) p.first *= s;
        return ring;
    };
    for (const double rotation : {0.0, 90.0}) {
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(engine) + " at " + std::to_string(rotation));
            AIPcbMetrics::Board board = CopperFixture::board(28, 16);
            AIPcbMetrics::Part r1 = BvTest::part("R1", 14, 8, -3.2, -1.3, 3.2, 1.3, rotation);
            r1.pads = {customPad("1", "VIN", -2.8, 0, 0.4, 0.4, {notched(1)}),
                       BvTest::pad("2", "SP", -1.7, 0, 1.4, 0.4), BvTest::pad("3", "SN", 1.7, 0, 1.4, 0.4),
                       customPad("4", "LOAD", 2.8, 0, 0.4, 0.4, {notched(-1)})};
            board.parts.push_back(r1);
            board.parts.push_back(testPoint("J1", 4, 3, "VIN", 2.0));
            board.parts.push_back(testPoint("TP1", 10, 13, "SP"));
            board.parts.push_back(testPoint("TP2", 18, 13, "SN"));
            board.parts.push_back(testPoint("J2", 24, 3, "LOAD", 2.0));
            joinsEveryConnection(board, outerLayerRules(0.2), engine);
        }
    }
}

// A 0.25 mm pad hemmed in 0.2 mm off on three sides by pads of other nets, free below, class
// 0.2 / 0.2: it is left downward at the class's width whichever side of it the part's far pad
// stands.
TEST(PadExits, AHemmedPadIsLeftAtItsClassWidthWhereverThePartsMiddleIs) {
    for (const double far : {3.0, -3.0}) {
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(engine) + (far > 0 ? ", the far pad below" : ", the far pad above"));
            AIPcbMetrics::Board board = CopperFixture::board(14, 14);
            AIPcbMetrics::Part u1 = BvTest::part("U1", 7, 5, -0.8, -0.8, 0.8, 0.8);
            u1.pads = {BvTest::pad("1", "A", 0, 0, 0.25, 0.25), BvTest::pad("2", "N1", -0.45, 0, 0.25, 0.25),
                       BvTest::pad("3", "N2", 0.45, 0, 0.25, 0.25), BvTest::pad("4", "N3", 0, -0.45, 0.25, 0.25),
                       BvTest::pad("5", "F", 0, far, 0.6, 0.6)};
            board.parts.push_back(u1);
            board.parts.push_back(testPoint("TP1", 11, 11, "A"));
            const AIPcbLayout::Proposal p = joinsEveryConnection(board, classRules(0.2, 0.2), engine);
            int tracks = 0;
            for (const AIPcbMetrics::Board::Trace& t : p.board.traces) {
                if (t.id >= 0 || t.net != "A") continue;
                ++tracks;
                EXPECT_NEAR(t.width, 0.2, 1e-9);
            }
            EXPECT_GT(tracks, 0);
        }
    }
}

// A 0.5 mm pitch QFP-48 on the bottom, turned as one on a demo board is, and upright: its pin 32
// wired out, a capacitor's pad of another net 0.2 mm off that pin's outer end. The pin is left
// the other way along its length, inward.
TEST(PadExits, AQfpPinBlockedAtItsOuterEndIsLeftInward) {
    for (const double rotation : {-135.0, 0.0, 45.0}) {
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(engine) + " at " + std::to_string(rotation));
            AIPcbMetrics::Board board = CopperFixture::board(30, 30);
            AIPcbMetrics::Part qfp = BvTest::part("U1", 15, 15, -4.6, -4.6, 4.6, 4.6, rotation);
            qfp.layer = AIPcbRules::kBCu;
            auto net = [](int pin) { return pin == 32 ? std::string("D32") : "N" + std::to_string(pin); };
            addQuadPins(qfp, 4.1625, 1.475, 0.3, net);
            // The capacitor's pad where the part's own (5.35, -0.75) lies: pin 32 ends at x 4.9.
            AIPcbMetrics::Pad at = BvTest::pad("", "", 5.35, -0.75, 0, 0);
            const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(qfp, at);
            AIPcbMetrics::Part c1 = BvTest::part("C1", c.first, c.second, -0.3, -0.3, 0.3, 0.3, rotation);
            c1.layer = AIPcbRules::kBCu;
            c1.pads = {BvTest::pad("1", "P3V3", 0, 0, 0.5, 0.6)};
            board.parts = {qfp, c1};
            board.parts.push_back(testPoint("TP1", 5, 25, "D32"));
            board.parts.push_back(testPoint("TP2", 25, 25, "P3V3"));
            joinsEveryConnection(board, outerLayerRules(0.2), engine);
        }
    }
}

// A custom pad anchored at one end of its strip of copper, 0.2 x 1.0 mm, so that its box is not
// centred on it: pads of another net 0.15 mm off both long sides of the strip from 0.12 mm along
// it, a pad of a third net 0.7 mm beyond the anchor's end; class 0.2 / 0.2. No cell on the pad
// keeps the clearance, and a stub out past the anchor's end does, from near that end: the pad is
// left that way, not called enclosed. Upright and turned.
TEST(PadExits, ACustomPadAnchoredAtAnEndOfItsCopperIsLeftBeyondThatEnd) {
    for (const double rotation : {0.0, 90.0, 30.0}) {
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(engine) + " at " + std::to_string(rotation));
            AIPcbMetrics::Board board = CopperFixture::board(14, 14);
            AIPcbMetrics::Part u1 = BvTest::part("U1", 7, 7, -1.2, -0.7, 1.4, 0.7, rotation);
            u1.pads = {customPad("1", "A", 0, 0, 0.2, 0.2, {box(-0.1, -0.1, 0.9, 0.1)}),
                       BvTest::pad("2", "B", 0.56, 0.4, 0.88, 0.3), BvTest::pad("3", "B", 0.56, -0.4, 0.88, 0.3),
                       BvTest::pad("4", "C", -0.95, 0, 0.3, 0.6)};
            board.parts.push_back(u1);
            board.parts.push_back(testPoint("TP1", 2, 12, "A"));
            board.parts.push_back(testPoint("TP2", 12, 2, "B"));
            board.parts.push_back(testPoint("TP3", 2, 2, "C"));
            AIPcbRules::Rules rules = outerLayerRules(0.2);
            rules.classes.front().trackMm = 0.2;
            rules.gridMm = 0.1;
            joinsEveryConnection(board, rules, engine);
        }
    }
}

// A 0.2 x 0.3 mm pad in a 0.64 mm channel between two tall pads of other nets, class and fab
// 0.2 / 0.2, wired to a test point: a track up or down the channel keeps 0.22 mm from its
// walls, but every cell of the channel lies within the grid's margin of them. Whether the
// search starts from the pad or ends at it, the pad is neither enclosed nor walled in, and
// what the run lays keeps every clearance.
TEST(PadExits, APadInAChannelTheGridClosesIsNotCalledEnclosedOrWalled) {
    // The test point below the channel (the search starts from it) and above it.
    for (const double far : {3.0, 11.0}) {
        AIPcbMetrics::Board board = CopperFixture::board(14, 14);
        // On a cell's centre of the grid's 0.2 mm pitch from the board's corner.
        board.parts.push_back(testPoint("TP1", 7.1, 7.1, "A"));
        board.parts.back().pads = {BvTest::pad("1", "A", 0, 0, 0.2, 0.3)};
        for (const double s : {-1.0, 1.0}) {
            AIPcbMetrics::Part wall = BvTest::part(s < 0 ? "W1" : "W2", 7.1 + s * 0.52, 7.1, -0.2, -2, 0.2, 2);
            wall.pads = {BvTest::pad("1", s < 0 ? "N1" : "N2", 0, 0, 0.4, 4.0)};
            board.parts.push_back(wall);
        }
        board.parts.push_back(testPoint("TP2", far, far, "A"));
        for (AIPcbMetrics::Part& part : board.parts) BvTest::fitBox(part);
        BvTest::addRatsnest(board);
        const AIPcbRules::Rules rules = classRules(0.2, 0.2, true);
        const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge({}, board);

        // The way up the channel keeps the clearance by the independent check.
        AIPcbRouter::Result stub;
        AIPcbMetrics::Board::Trace up;
        up.layer = 0;
        up.net = "A";
        up.width = 0.2;
        up.points = {{7.1, 7.1}, {7.1, 9.7}};
        stub.traces.push_back(up);
        EXPECT_TRUE(routecheck::check(board, edged, rules, stub).breaches.empty());

        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(engine) + (far < 7 ? ", the test point below" : ", the test point above"));
            const AIPcbLayout::Proposal p = routeStage(board, rules, engine);
            const routecheck::Report check = layoutfix::checkRunCopper(p, edged, rules);
            EXPECT_TRUE(check.breaches.empty()) << check.text();
            std::string lines;
            for (const auto& line : p.routing.unrouted) lines += line.text + "\n";
            EXPECT_EQ(lines.find("enclosed"), std::string::npos) << lines;
            EXPECT_EQ(lines.find("walled"), std::string::npos) << lines;
            EXPECT_EQ(p.routing.routed + static_cast<int>(p.routing.unrouted.size()), p.routing.connections) << lines;
        }
    }
}

// A row of 0.246 x 0.992 mm rounded pads at a 0.456 mm pitch, each its own net to a connector,
// class and fab 0.2 / 0.2, N3 of a 0.3 / 0.25 class: down the centre line of N10's pad beside
// it a 0.2 mm track comes 0.233 mm from N3's pad, but from its tip 0.025 mm off the centre line
// towards N5 it keeps both clearances (the independent check says so of that stub). Turned or
// not, N10 is joined, and a pad no track can leave says where its ways out were measured.
TEST(PadExits, ARoundedPadIsLeftBesideItsCentreLineWhereThatComesTooNear) {
    for (const double turn : {30.0, 0.0}) {
        AIPcbMetrics::Board board = CopperFixture::board(16, 12);
        AIPcbMetrics::Part row = BvTest::part("U7", 5, 6, -2, -0.6, 2, 0.6, turn);
        AIPcbMetrics::Part connector = BvTest::part("J1", 13, 6, -1, -4, 1, 4);
        const std::vector<std::string> nets = {"N1", "N2", "N3", "N10", "N5", "N6"};
        for (std::size_t k = 0; k < nets.size(); ++k) {
            const std::string name = std::to_string(k + 1);
            row.pads.push_back(BvTest::pad(name, nets[k], (k - 2.5) * 0.456, 0, 0.246, 0.992, "roundrect"));
            connector.pads.push_back(BvTest::pad(name, nets[k], 0, (k - 2.5) * 1.2, 0.8, 0.8));
        }
        board.parts = {row, connector};
        for (AIPcbMetrics::Part& part : board.parts) BvTest::fitBox(part);
        BvTest::addRatsnest(board);
        AIPcbRules::Rules rules = classRules(0.2, 0.2, true);
        rules.classes.push_back({"Wide", 0.3, 0.25, 0.6, 0.3});
        rules.assignments["N3"] = "Wide";
        const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge({}, board);
        SCOPED_TRACE(turn);

        const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(board.parts[0], board.parts[0].pads[3]);
        const AIPcbMetrics::Point n5 = AIPcbMetrics::padCentre(board.parts[0], board.parts[0].pads[4]);
        const double ax = (n5.first - c.first) / 0.456, ay = (n5.second - c.second) / 0.456;
        AIPcbRouter::Result stub;
        AIPcbMetrics::Board::Trace t;
        t.layer = 0;
        t.net = "N10";
        t.width = 0.2;
        for (const double along : {-0.49, -1.0})
            t.points.emplace_back(c.first + 0.025 * ax - along * ay, c.second + 0.025 * ay + along * ax);
        stub.traces.push_back(t);
        EXPECT_TRUE(routecheck::check(board, edged, rules, stub).breaches.empty())
            << routecheck::check(board, edged, rules, stub).text();

        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(engine);
            const AIPcbLayout::Proposal p = routeStage(board, rules, engine);
            const routecheck::Report check = layoutfix::checkRunCopper(p, edged, rules);
            EXPECT_TRUE(check.breaches.empty()) << check.text();
            std::string lines;
            for (const auto& line : p.routing.unrouted) lines += line.text + "\n";
            for (const auto& u : p.routing.unjoined) {
                EXPECT_NE(u.net, "N10") << lines;
                if (u.cause == AIPcbRouter::Cause::Enclosed) {
                    EXPECT_NE(u.detail.find("along their centre lines or"), std::string::npos) << lines;
                }
            }
            EXPECT_EQ(p.routing.routed + static_cast<int>(p.routing.unjoined.size()), p.routing.connections) << lines;
        }
    }
}

// ---- Copper the closing check keeps

namespace {

// A chip of two 0.8 x 0.9 mm pads.
AIPcbMetrics::Part chip(const std::string& ref, double x, double y, double rotation, const std::string& a,
                        const std::string& b) {
    AIPcbMetrics::Part part = BvTest::part(ref, x, y, -1.2, -0.6, 1.2, 0.6, rotation);
    part.pads = {BvTest::pad("1", a, -0.8, 0, 0.8, 0.9), BvTest::pad("2", b, 0.8, 0, 0.8, 0.9)};
    return part;
}

// The board laid by the route stage with the engine: the independent check finds no copper too
// near, the router's closing check took no net back, every connection is joined or left open
// with its line, and every track narrower than its class, a neck out of a pad too, is named by
// the narrowed finding. The nets the check finds open.
std::set<std::string> laidAndKept(AIPcbMetrics::Board board, const AIPcbRules::Rules& rules, const char* engine) {
    for (AIPcbMetrics::Part& part : board.parts) BvTest::fitBox(part);
    BvTest::addRatsnest(board);
    const AIPcbLayout::Proposal p = routeStage(board, rules, engine);
    const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
    std::string lines;
    for (const auto& line : p.routing.unrouted) lines += line.text + "\n";
    EXPECT_TRUE(check.breaches.empty()) << check.text();
    EXPECT_EQ(lines.find("broke clearance"), std::string::npos) << lines;
    EXPECT_EQ(p.routing.routed + static_cast<int>(p.routing.unrouted.size()), p.routing.connections) << lines;
    EXPECT_EQ(p.routing.routed + check.openTotal, p.routing.connections) << check.text();
    std::set<std::string> named;
    for (const auto& f : p.routing.findings)
        if (f.code == "router: narrowed to leave a pin") named.insert(f.text);
    const std::set<std::string> narrowed(p.routing.narrowed.begin(), p.routing.narrowed.end());
    for (const auto& t : p.board.traces)
        if (t.id < 0 && t.width < std::max(rules.classFor(t.net).trackMm, rules.fab.trackMm) - 1e-9) {
            EXPECT_EQ(narrowed.count(t.net), 1u) << t.net << " at " << t.width << " mm";
            EXPECT_EQ(named.size(), 1u) << t.net;
            for (const std::string& text : named) EXPECT_NE(text.find(t.net), std::string::npos) << text;
        }
    std::set<std::string> open;
    for (const auto& [net, count] : check.open) open.insert(net);
    return open;
}

} // namespace

// A 0.4 x 1 mm pad of A beside a pad of X that stands nearer than the 0.2 mm clearance, a test
// point of A straight below: a 0.3 mm track along the pad's axis would pass X's pad a micron or
// two short of the clearance. By both engines the run's copper keeps the full clearance (the
// track necked or led elsewhere) and A is joined.
TEST(PadExits, ATrackAMicronShortOfTheClearanceIsNotKept) {
    for (const double shortMm : {0.001, 0.002}) {
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(engine) + " " + std::to_string(shortMm));
            AIPcbMetrics::Board board = CopperFixture::board(12, 14);
            AIPcbMetrics::Part part = BvTest::part("U1", 5, 4, -0.5, -0.6, 1.0, 0.6);
            // X's pad edge the track's half width and the clearance, less the shortfall, from A's axis.
            const double x = 0.15 + 0.2 - shortMm + 0.2;
            part.pads = {BvTest::pad("1", "A", 0, 0, 0.4, 1.0), BvTest::pad("2", "X", x, 0, 0.4, 1.0)};
            board.parts.push_back(part);
            AIPcbMetrics::Part point = BvTest::part("TP1", 5, 11, -0.5, -0.5, 0.5, 0.5);
            point.pads = {BvTest::pad("1", "A", 0, 0, 1.0, 1.0, "circle")};
            board.parts.push_back(point);
            AIPcbRules::Rules rules = outerLayerRules(0.2);
            rules.classes[0].trackMm = 0.3;
            rules.fab.trackMm = 0.1;
            EXPECT_TRUE(laidAndKept(board, rules, engine).empty());
        }
    }
}

// Two four-terminal sense footprints turned 135 degrees on the bottom, U2's two sense pads one
// net (N1), the others wired to chips around them; class 0.25 / 0.10, the fab's least track
// 0.1 mm. A track out of a main terminal's 0.225 mm pad stands 0.1 mm from a sense pad's end
// only where it is necked to the pad; laid so, no net is taken back, and every net but N6,
// whose sense pad no 0.25 mm track leaves, is joined.
TEST(PadExits, TwoTurnedSenseFootprintsKeepTheirJoins) {
    AIPcbMetrics::Board board = CopperFixture::board(16, 10);
    for (const auto& [ref, x, n1, n2, n3, n4] :
         {std::tuple{"U2", 5.0, "N2", "N1", "N1", "N3"}, std::tuple{"U3", 10.0, "N4", "N5", "N6", "N7"}}) {
        board.parts.push_back(senseResistor(ref, x, 5, 135, n1, n2, n3, n4));
        board.parts.back().layer = AIPcbRules::kBCu;
    }
    board.parts.push_back(chip("R1", 2, 2, 0, "N2", "N4"));
    board.parts.push_back(chip("R2", 7, 8.5, 0, "N3", "N5"));
    board.parts.push_back(chip("R3", 13, 2, 90, "N6", "N7"));
    board.parts.push_back(chip("R4", 13, 8, 90, "N3", "N7"));
    board.parts.push_back(chip("R5", 2, 8, 90, "N2", "N6"));
    AIPcbRules::Rules rules = classRules(0.25, 0.10);
    rules.fab.trackMm = rules.fab.spaceMm = 0.1;
    for (const char* engine : {"grid", "hybrid"}) {
        SCOPED_TRACE(engine);
        const std::set<std::string> open = laidAndKept(board, rules, engine);
        EXPECT_EQ(open, std::set<std::string>{"N6"});
    }
}

// A sense footprint turned 45 degrees, class 0.30 / 0.25: the cells its main terminals' three
// pads share lie off their pieces' centre lines, so that a 0.30 mm track between them would pass
// nearer the sense pads than 0.25 mm. It is necked there: both main nets are joined, the sense
// pads, which no such track leaves, are not.
TEST(PadExits, ATrackLeavingAcrossAPadsNarrowSideIsNecked) {
    AIPcbMetrics::Board board = CopperFixture::board(16, 10);
    board.parts.push_back(senseResistor("U6", 8, 5, 45, "N10", "N3", "N4", "N5"));
    board.parts.push_back(chip("R1", 3, 2, 0, "N10", "N3"));
    board.parts.push_back(chip("R2", 13, 8, 0, "N4", "N5"));
    board.parts.push_back(chip("R3", 3, 8, 90, "N10", "N5"));
    for (const char* engine : {"grid", "hybrid"}) {
        SCOPED_TRACE(engine);
        const std::set<std::string> open = laidAndKept(board, classRules(0.30, 0.25), engine);
        EXPECT_EQ(open, (std::set<std::string>{"N3", "N4"}));
    }
}

// Eight 0.228 mm round pads at a 0.404 mm pitch, each its own net to a connector, class 0.2 /
// 0.2, the row turned 45 and -45 degrees: a 0.2 mm stub out of a pad beside its neighbour's
// keeps 0.204 mm from it, and a track that bends from one towards the other on to its cell does
// not. No net's way out is laid that near another's: none is taken back.
TEST(PadExits, NeighbouringPadsWaysOutKeepTheirClearance) {
    for (const double rotation : {45.0, -45.0}) {
        const AIPcbMetrics::Board board = roundPadRow(rotation);
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(engine) + " at " + std::to_string(rotation));
            const std::set<std::string> open = laidAndKept(board, classRules(0.2, 0.2), engine);
            EXPECT_LE(open.size(), 2u);
        }
    }
}

// A round pad drawn wider than tall is a disc as wide as the pad: on small boards where the run's
// copper passed it at its height (a track 0.08 mm from it, a via of its own net in it), the
// hybrid engine's copper keeps the clearance from the whole disc.
TEST(PadExits, ARoundPadDrawnWiderThanTallIsKeptClearOfAsWideAsItIs) {
    struct Row {
        const char* ref;
        double x, y, rotation;
        std::vector<AIPcbMetrics::Pad> pads;
    };
    using BvTest::pad;
    const std::vector<std::vector<Row>> boards = {
        {{"U1",
          4.7037,
          6.2983,
          129.7,
          {pad("6", "N5", -0.325, 0, 0.3271, 1.0523), pad("8", "N4", 0.975, 0, 0.3271, 1.0523)}},
         {"U5", 13.9609, 4.1655, 180, {pad("2", "N5", -0.635, 0, 0.7987, 1.1369, "oval")}},
         {"U8", 7.9473, 3.5827, 41.8, {pad("2", "N4", 0, 0, 0.7533, 0.4652, "circle")}}},
        {{"U1", 11.7117, 6.0005, 90, {pad("3", "N3", 0, 0, 0.6576, 0.5649, "circle")}},
         {"U2", 3.4628, 7.5465, 135, {pad("5", "N3", 0.975, 0, 0.3062, 0.8615)}},
         {"U3", 6.0043, 3.4366, 321.7, {pad("3", "N0", 0, 0, 0.686, 0.686, "circle")}},
         {"U4", 7.8584, 9.8703, 60, {pad("3", "N0", 0, 0, 0.5243, 0.5243, "circle")}}},
    };
    AIPcbRules::Rules rules = outerLayerRules(0.2);
    rules.fab.trackMm = 0.1;
    rules.fab.spaceMm = 0.1;
    for (std::size_t k = 0; k < boards.size(); ++k) {
        SCOPED_TRACE(k);
        AIPcbMetrics::Board board = CopperFixture::board(18, 14);
        for (const Row& row : boards[k]) {
            AIPcbMetrics::Part part = BvTest::part(row.ref, row.x, row.y, -1, -1, 1, 1, row.rotation);
            part.pads = row.pads;
            BvTest::fitBox(part);
            board.parts.push_back(part);
        }
        BvTest::addRatsnest(board);
        const AIPcbLayout::Proposal p = routeStage(board, rules, "hybrid");
        const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
        EXPECT_TRUE(check.breaches.empty()) << check.text();
        EXPECT_EQ(p.routing.routed, p.routing.connections);
    }
}

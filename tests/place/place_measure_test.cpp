// The placement quality report: its figures on small fixtures and its eight lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "place/place_measure.h"
#include "place/place_measure_detail.h"
#include "place_fixture.h"
#include "rules/pcb_rules.h"
#include "support/rng.h"

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;
using placefix::twoPad;

using placefix::board;

AIPlaceMeasure::Report measured(const Board& b, const AIBoardDefinition::Definition& def = {},
                                AIPlaceMeasure::Options options = {}) {
    return AIPlaceMeasure::measure(b, def, AIPcbRules::Rules{}, options);
}

TEST(PlaceMeasure, NeighboursInRowsAndPartsOffTheAxes) {
    struct Case {
        double x2, y2;
        int layer2;
        int aligned;
    };
    // R1 stands at (10, 5). An offset of 0.01 mm still makes a row and counts both parts, hence 2.
    // An offset of 0.03 mm is too much, 9 mm along the row is out of reach, and a part on layer 31
    // is no neighbour to one on layer 0.
    for (const Case& c : {Case{12, 5.01, 0, 2}, Case{12, 5.03, 0, 0}, Case{19, 5, 0, 0}, Case{12, 5, 31, 0}}) {
        Board b = board(40, 20);
        b.parts = {twoPad("R1", 10, 5, "A", "B"), twoPad("R2", c.x2, c.y2, "B", "C")};
        b.parts[1].layer = c.layer2;
        EXPECT_EQ(measured(b).aligned, c.aligned) << c.x2 << " " << c.y2 << " " << c.layer2;
    }
    Board b = board(40, 20);
    // The distance to the nearest quarter turn counts: 0.4, 90.4 and -89.6 are each 0.4 degrees
    // away and pass, while 0.6 and 45 are the two reported.
    for (double r : {0.4, 0.6, 45.0, 90.4, -89.6}) {
        b.parts.push_back(twoPad("R" + std::to_string(b.parts.size() + 1), 5 + 6.0 * static_cast<double>(b.parts.size()), 10, "", ""));
        b.parts.back().rotation = r;
    }
    EXPECT_EQ(measured(b).offAxis, 2);
}

TEST(PlaceMeasure, OrientationKeysGroupsAndTheirHulls) {
    Board b = board(60, 40);
    // Half turns are the same orientation and 359.6 is close enough to a full turn, so 0, 180 and
    // 359.6 share one key and 90 and 270 the other: 3 of 5.
    const double turns[] = {0, 180, 359.6, 90, 270};
    for (int i = 0; i < 5; ++i) {
        b.parts.push_back(twoPad("C" + std::to_string(i + 1), 5 + 4.0 * i, 5, "", ""));
        b.parts.back().rotation = turns[i];
        b.parts.back().block = "power";
    }
    b.parts.push_back(twoPad("R9", 13, 5.5, "", ""));                // no group, inside the power hull
    b.parts.push_back(twoPad("R10", 40, 30, "", ""));
    b.parts.back().block = "alone";                                  // a group of one part
    const AIPlaceMeasure::Report r = measured(b);
    // Only two block names are set, yet the report holds three groups; the text counts one and
    // leaves the single part's group out.
    ASSERT_EQ(r.groups.size(), 3u);
    EXPECT_EQ(r.groups[0].name, "power");
    EXPECT_EQ(r.groups[0].passives, 5);
    EXPECT_DOUBLE_EQ(r.groups[0].share, 3.0 / 5);
    // The board's share here comes from the power group alone: counting R9 and R10 would give 5/7,
    // as it does once the blocks are cleared.
    EXPECT_DOUBLE_EQ(r.turnedShare, 3.0 / 5);
    EXPECT_EQ(r.groups[0].foreign, 1);
    EXPECT_EQ(r.foreign, 1);
    EXPECT_GT(r.fill, 0.2);
    const std::string text = AIPlaceMeasure::describe(r);
    EXPECT_NE(text.find("Blocks: 1 group(s)"), std::string::npos) << text;
    EXPECT_EQ(text.find("(no group)"), std::string::npos);
    EXPECT_EQ(text.find("alone"), std::string::npos);

    // Nobody in a group: no Blocks line; the board's passives give the share.
    for (Part& p : b.parts) p.block.clear();
    const AIPlaceMeasure::Report u = measured(b);
    EXPECT_DOUBLE_EQ(u.turnedShare, 5.0 / 7);
    EXPECT_EQ(AIPlaceMeasure::describe(u).find("Blocks:"), std::string::npos);
}

TEST(PlaceMeasure, RoomGridCapsAndCellFloor) {
    Board b = board(500, 500); // 25,000,000 cells of 0.1 mm: too many
    AIPlaceMeasure::Options o;
    // A cell size of 0.05 mm is raised to 0.1. Without that floor the 400 mm board further down
    // would need 8000 x 8000 = 64,000,000 cells and get no square at all.
    o.cellMm = 0.05;
    AIPlaceMeasure::Report r = measured(b, {}, o);
    EXPECT_EQ(r.squareTop, 0);
    EXPECT_DOUBLE_EQ(r.boardArea, 250000);
    b = board(400, 400); // exactly 16,000,000 cells: measured
    r = measured(b, {}, o);
    EXPECT_NEAR(r.squareTop, 400, 1e-9);

    // The grid spans the board's outline box; an unset box gives no squares, while the area
    // comes from the definition's outline.
    Board unset;
    r = measured(unset, placefix::outline(0, 0, 20, 10));
    EXPECT_EQ(r.squareTop, 0);
    EXPECT_DOUBLE_EQ(r.boardArea, 200);

    // A keepout that bars parts blocks on both sides; a part only on its own.
    Board k = board(20, 10);
    AIBoardDefinition::Definition def;
    AIBoardDefinition::Keepout ko;
    ko.noParts = true;
    ko.layers = {31};
    ko.ring = placefix::rect(10, 0, 20, 10);
    def.keepouts = {ko};
    k.parts = {twoPad("R1", 5, 1, "", "", 2, 2)};
    o.cellMm = 0.5;
    // The keepout names layer 31 alone but takes the right half from both sides, leaving 10 x 10
    // mm. That is the bottom's square; on top R1 covers y 0 to 2, which leaves 10 - 2 = 8.
    r = measured(k, def, o);
    EXPECT_DOUBLE_EQ(r.squareBottom, 10);
    EXPECT_DOUBLE_EQ(r.squareTop, 8);
}

TEST(PlaceMeasure, SweptCrossingsEqualAllPairs) {
    BvTest::Rng rng(101);
    std::vector<AIPlaceMeasure::detail::Seg> segs;
    for (int i = 0; i < 400; ++i) {
        AIPlaceMeasure::detail::Seg s;
        s.ax = rng.uniform(0, 100);
        s.ay = rng.uniform(0, 100);
        s.bx = s.ax + rng.uniform(-15, 15);
        s.by = s.ay + rng.uniform(-15, 15);
        // A level link has equal minY and maxY. The box fields are filled from the end points by
        // hand, so they must be set after this change to by.
        if (i % 50 == 0) s.by = s.ay; // level links
        s.net = rng.below(60);
        s.minX = std::min(s.ax, s.bx);
        s.maxX = std::max(s.ax, s.bx);
        s.minY = std::min(s.ay, s.by);
        s.maxY = std::max(s.ay, s.by);
        segs.push_back(s);
    }
    int all = 0;
    // Each pair is tested once, since j starts after i, and links of one net are not counted as
    // crossing. This slow count is the reference for crossings().
    for (std::size_t i = 0; i < segs.size(); ++i)
        for (std::size_t j = i + 1; j < segs.size(); ++j)
            if (segs[i].net != segs[j].net && AIPlaceMeasure::detail::linksCross(segs[i], segs[j])) ++all;
    EXPECT_GT(all, 100);
    EXPECT_EQ(AIPlaceMeasure::detail::crossings(segs), all);
}

TEST(PlaceMeasure, ConvexHullDropsRepeatsAndCollinearPoints) {
    // (2, 0) lies on an edge, (2, 2) inside, and (0, 0) and (4, 4) come twice, so four corners
    // remain. The order is fixed too: (0, 0) first, then (4, 0).
    const std::vector<AIGeom::Vec> hull =
        AIPlaceMeasure::convexHull({{0, 0}, {2, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 2}, {0, 0}, {4, 4}});
    ASSERT_EQ(hull.size(), 4u);
    EXPECT_DOUBLE_EQ(hull[0].x, 0);
    EXPECT_DOUBLE_EQ(hull[1].x, 4);
    EXPECT_DOUBLE_EQ(hull[1].y, 0);
    EXPECT_EQ(AIPlaceMeasure::convexHull({{1, 1}, {1, 1}}).size(), 1u);
}

// A small board with every line of the report, and the option figures in the text.
TEST(PlaceMeasure, EightLines) {
    Board b = board(60, 40);
    AIPcbMetrics::Board::Net supply, ground;
    supply.name = "+3V3";
    supply.kind = "supply";
    ground.name = "GND";
    ground.kind = "ground";
    b.nets = {supply, ground};
    Part u = BvTest::part("U1", 20, 20, -4, -4, 4, 4);
    // Four pins lie at y = -3.5 and four at 3.5, with x from -3 to 3. Index 0 is the supply and
    // index 4 ground, so the signals are S1 to S3 and S5 to S7; there is no S4.
    for (int i = 0; i < 8; ++i)
        u.pads.push_back(BvTest::pad(std::to_string(i + 1), i == 0 ? "+3V3" : (i == 4 ? "GND" : "S" + std::to_string(i)),
                                     -3 + (i % 4) * 2.0, i < 4 ? -3.5 : 3.5, 0.6, 1.0));
    u.block = "mcu";
    u.value = "MCU";
    b.parts.push_back(u);
    b.parts.push_back(twoPad("C1", 17, 14, "+3V3", "GND"));
    b.parts.back().block = "mcu";
    b.parts.back().value = "100n";
    // Pin 1 of U1 is at (20 - 3, 20 - 3.5) = (17, 16.5). Measured from the parts' centres, C1
    // stands 2.5 mm from it and C2 sqrt(18^2 + 13.5^2) = 22.5 mm.
    b.parts.push_back(twoPad("C2", 35, 30, "+3V3", "GND"));
    b.parts.back().value = "100n";
    b.parts.push_back(twoPad("R1", 30, 10, "S1", "S2"));
    b.parts.back().block = "mcu";
    b.parts.push_back(twoPad("R2", 30, 12, "S2", "S3"));
    b.parts.back().block = "mcu";
    b.parts.push_back(twoPad("R3", 34, 10.01, "S3", "S5"));
    b.parts.back().rotation = 90;
    b.parts.push_back(twoPad("R4", 70, 10, "S6", "S7")); // off the board
    Part j = BvTest::part("J1", 50, 36, -3, -2, 3, 4);
    j.pads = {BvTest::pad("1", "S5", -1, -1, 1, 1), BvTest::pad("2", "S6", 1, -1, 1, 1)};
    b.parts.push_back(j);
    Part j2 = BvTest::part("J2", 45, 20, -3, -2, 3, 4);
    j2.pads = {BvTest::pad("1", "S7", -1, -1, 1, 1), BvTest::pad("2", "GND", 1, -1, 1, 1)};
    b.parts.push_back(j2);
    // A crystal on two of the chip's pins, 16 mm away, with its load capacitors beside it.
    b.parts.push_back(twoPad("Y1", 36, 24, "S2", "S3", 3.2, 2.5));
    b.parts.back().value = "16MHz";
    b.parts.push_back(twoPad("C3", 35, 27, "S2", "GND"));
    b.parts.push_back(twoPad("C4", 37.5, 27, "S3", "GND"));
    for (Part& p : b.parts) BvTest::fitBox(p);

    AIPlaceMeasure::Options o;
    o.cellMm = 0.5;
    const std::string text = AIPlaceMeasure::describe(measured(b, placefix::outline(0, 0, 60, 40), o));
    BvTest::expectGolden("place/data/place_measure.golden.txt", text);
    EXPECT_EQ(text, AIPlaceMeasure::describe(measured(b, placefix::outline(0, 0, 60, 40), o)));

    // None of the three values is a default: the other tests here show that 0.03 mm is already off
    // the row, 9 mm out of reach, and 3 mm not yet too far. The text must therefore take its
    // figures from the options.
    o.alignMm = 0.05;
    o.reachMm = 10;
    o.decouplingMm = 2.5;
    const std::string other = AIPlaceMeasure::describe(measured(b, placefix::outline(0, 0, 60, 40), o));
    EXPECT_NE(other.find("centres within 0.05 mm, neighbour within 10 mm"), std::string::npos) << other;
    EXPECT_NE(other.find("further than 2.5 mm."), std::string::npos) << other;
}

TEST(PlaceMeasure, DecouplingPercentiles) {
    Board b = board(100, 20);
    AIPcbMetrics::Board::Net supply, ground;
    supply.name = "VCC";
    supply.kind = "supply";
    ground.name = "GND";
    ground.kind = "ground";
    b.nets = {supply, ground};
    // Five chips, each with one capacitor at 1, 2, 3, 4 and 10 mm from its supply pin.
    const double gaps[] = {1, 2, 3, 4, 10};
    for (int i = 0; i < 5; ++i) {
        const double x = 10 + 20.0 * i;
        Part u = BvTest::part("U" + std::to_string(i + 1), x, 5, -2, -2, 2, 2);
        for (int k = 0; k < 6; ++k)
            u.pads.push_back(BvTest::pad(std::to_string(k + 1), k == 0 ? "VCC" : (k == 1 ? "GND" : ""), -1.5 + k * 0.6, 0, 0.3, 0.6));
        b.parts.push_back(u);
        // The x comes to that of the supply pin, and the pad offsets below put the VCC pad exactly
        // there, so the pad distance is the gap in y alone. Chips are 20 mm apart, so each
        // capacitor is nearest to its own chip.
        Part c = twoPad("C" + std::to_string(i + 1), x - 1.5 - 0.4 + 0.4, 5 + gaps[i], "VCC", "GND");
        c.pads[0].dx = 0;
        c.pads[1].dx = 0.8;
        c.value = "100n";
        b.parts.push_back(c);
    }
    const AIPlaceMeasure::Report r = measured(b);
    ASSERT_EQ(r.decoupled, 5);
    EXPECT_NEAR(r.decouplingMedian, 3, 1e-9);
    // With five values the 90th percentile is the largest one; interpolating between 4 and 10
    // would give 4 + 0.6 x 6 = 7.6 and fail.
    EXPECT_NEAR(r.decouplingP90, 10, 1e-9);
    EXPECT_NEAR(r.decouplingWorst, 10, 1e-9);
    EXPECT_EQ(r.farDecoupling, 2); // 4 and 10 mm; 3 mm exactly is not far
    ASSERT_EQ(r.furthest.size(), 2u);
    EXPECT_EQ(r.furthest[0], "C5 at U5.1 (VCC): 10.0 mm");
}

} // namespace

/*
 * Checks when parts count as standing in a grid, and the texts the placer gives for a grid without
 * room, for a result and for parts too tall for the case. Small builders make boards of simple
 * boxes and results with chosen counts, so the expected strings can be worked out by hand. The
 * result text depends on the BV_ALL_MOVES variable, so its test sets or clears that and calls
 * AIDebug::reread() before relying on it.
 */
#include "place/placer.h"
#include "place/placer_detail.h"

#include "board/debug_switch.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "place/place_fixture.h"
#include "rules/pcb_intent.h"

using namespace AIPcbPlacer;
using placefix::boxPart;

namespace {

// Members are listed row by row. Empty names and a list shorter than rows x cols leave places
// unfilled; the pitches keep their defaults unless a test sets them.
AIPcbIntent::Array grid(int rows, int cols, std::vector<std::string> members) {
    AIPcbIntent::Array a;
    a.id = "keys";
    a.rows = rows;
    a.cols = cols;
    a.members = std::move(members);
    return a;
}

// Parts named after their place in `at`: (ref, x, y).
AIPcbMetrics::Board at(const std::vector<std::tuple<std::string, double, double>>& parts) {
    AIPcbMetrics::Board b;
    for (const auto& [ref, x, y] : parts) b.parts.push_back(boxPart(ref, x, y, -1.5, -1, 1.5, 1));
    return b;
}

} // namespace

TEST(PlacerGrid, StandsAsGrid) {
    const AIPcbIntent::Array row = grid(1, 3, {"A", "B", "C"});
    // Centres decide, not boxes: the 3 mm wide parts overlap here and still pass. A step of 0.6 mm
    // is enough to be the next column and 0.4 mm is not, while across the row 0.4 mm is tolerated
    // and 0.6 mm is not.
    EXPECT_TRUE(standsAsGrid(at({{"A", 0, 0}, {"B", 0.6, 0}, {"C", 1.2, 0.4}}), row));
    EXPECT_FALSE(standsAsGrid(at({{"A", 0, 0}, {"B", 0.4, 0}, {"C", 5, 0}}), row));
    EXPECT_FALSE(standsAsGrid(at({{"A", 0, 0}, {"B", 5, 0}, {"C", 10, 0.6}}), row)); // off its row
    EXPECT_FALSE(standsAsGrid(at({{"A", 0, 0}, {"X", 5, 0}}), row));                // one found member
    EXPECT_FALSE(standsAsGrid(at({}), row));

    // Rows may run either way but not both; the transposed grid stands too.
    const AIPcbIntent::Array g = grid(3, 2, {"A", "B", "C", "D", "E", "F"});
    EXPECT_TRUE(standsAsGrid(at({{"A", 0, 10}, {"B", 5, 10}, {"C", 0, 5}, {"D", 5, 5}, {"E", 0, 0}, {"F", 5, 0}}), g));
    // The rows stand at y = 0, 5 and 1, so the third turns back between the first two and the
    // order is broken.
    EXPECT_FALSE(standsAsGrid(at({{"A", 0, 0}, {"B", 5, 0}, {"C", 0, 5}, {"D", 5, 5}, {"E", 0, 1}, {"F", 5, 1}}), g));
    EXPECT_TRUE(standsAsGrid(at({{"A", 0, 0}, {"B", 0, 5}, {"C", 5, 0}, {"D", 5, 5}, {"E", 10, 0}, {"F", 10, 5}}), g));
    AIPcbMetrics::Board turned = at({{"A", 0, 0}, {"B", 5, 0}, {"C", 0, 5}, {"D", 5, 5}, {"E", 0, 10}, {"F", 5, 10}});
    EXPECT_TRUE(standsAsGrid(turned, g));
    turned.parts[3].layer = 31;
    EXPECT_FALSE(standsAsGrid(turned, g));
    EXPECT_FALSE(standsAsGrid(turned, grid(1, 0, {"A", "B"})));
}

TEST(PlacerGrid, LaidBackAndForth) {
    const AIPcbIntent::Array g = grid(3, 3, {"A", "B", "C", "D", "E", "F", "G", ""});
    // The second row runs right to left; the partly filled last row runs left to right.
    const AIPcbMetrics::Board b = at({{"A", 0, 0}, {"B", 5, 0}, {"C", 10, 0}, {"F", 0, 5}, {"E", 5, 5}, {"D", 10, 5},
                                      {"G", 0, 10}});
    EXPECT_FALSE(standsAsGrid(b, g));
    EXPECT_TRUE(laidAsGrid(b, g));
    // A partly filled second row runs back from its first column.
    const AIPcbIntent::Array part = grid(2, 3, {"A", "B", "C", "D", "E"});
    EXPECT_TRUE(laidAsGrid(at({{"A", 0, 0}, {"B", 5, 0}, {"C", 10, 0}, {"E", 0, 5}, {"D", 5, 5}}), part));
    // Here D stands under C and E under B, as if the short row were full width. It is refused
    // because a short row must fill the first columns, with its last member in column one.
    EXPECT_FALSE(laidAsGrid(at({{"A", 0, 0}, {"B", 5, 0}, {"C", 10, 0}, {"E", 5, 5}, {"D", 10, 5}}), part));
    EXPECT_FALSE(laidAsGrid(at({{"A", 0, 0}, {"B", 0, 0.2}}), grid(2, 1, {"A", "B"})));
}

TEST(PlacerGrid, Shortfall) {
    AIPcbIntent::Array a = grid(2, 4, {"K1", "K2", "K3", "K4", "K5", "K6", "K7", "K8"});
    a.pitchXMm = a.pitchYMm = 2.54;
    AIPcbMetrics::Board b = at({{"K1", 0, 0}, {"K2", 9, 9}, {"R1", 1, 1}});
    // K2 becomes 1.5 mm high while K1 keeps 2, and the larger size in each direction is used. The
    // pitch is at least the member's size: 3.00 replaces 2.54 between columns, while 2.54 stays
    // between rows. The span is then 3 x 3.00 + 3.00 = 12.0 by 1 x 2.54 + 2.00 = 4.54, shown as
    // 4.5.
    b.parts[1].maxY = b.parts[1].minY + 1.5; // members at most 3 x 2 mm
    b.outlineMaxX = 30;
    b.outlineMaxY = 20;
    const std::string tail = " beside what the mechanics fix (a header's through-hole pins block both sides)";
    EXPECT_EQ(gridShortfall(b, AIBoardDefinition::Definition{}, a),
              "2 x 4 at 3.00 x 2.54 mm (the members' courtyard is 3.00 x 2.00 mm) needs 12.0 x 4.5 mm in one free "
              "piece \u2014 4.5 x 12.0 turned \u2014 on a 30.0 x 20.0 mm board," + tail);
    EXPECT_NE(gridShortfall(b, placefix::outline(0, 0, 50, 40), a).find("on a 50.0 x 40.0 mm board"), std::string::npos);
    EXPECT_EQ(gridShortfall(at({{"R1", 0, 0}}), AIBoardDefinition::Definition{}, a), "");
    EXPECT_EQ(gridShortfall(b, AIBoardDefinition::Definition{}, grid(0, 4, a.members)), "");
    // Past 399 bytes the text is cut.
    for (auto& p : b.parts) p.maxX = p.minX + 1e300;
    const std::string cut = gridShortfall(b, AIBoardDefinition::Definition{}, a);
    EXPECT_LE(cut.size(), 399u);
}

namespace {

Result withMoves(int moves, int parked, int decoupling) {
    Result r;
    r.summary = "Placed 3 parts.";
    r.before.wireMm = 120.04;
    r.after.wireMm = 80.06;
    r.before.crossings = 7;
    r.after.crossings = 2;
    r.breachesBefore = 3;
    r.breachesAfter = 1;
    // The odd values test the rounding: -0.001 must print as 0.00 without a minus sign, and 90.4
    // as 90.
    for (int i = 0; i < moves; ++i) r.moves.push_back({"R" + std::to_string(i + 1), 10.25 + i, -0.001, 90.4, "near U1", -1});
    for (int i = 0; i < parked; ++i) r.parked.push_back("P" + std::to_string(i + 1));
    for (int i = 0; i < decoupling; ++i) r.decoupling.push_back("C" + std::to_string(i + 1) + " at U1.3");
    return r;
}

} // namespace

TEST(PlacerReport, Describe) {
    unsetenv("BV_ALL_MOVES");
    AIDebug::reread();
    // Each list is longer than its limit: 15 moves against 12, 25 parked parts against 20 and 13
    // capacitors against 12, so the text ends them with 3, 5 and 1 more.
    const std::string full = describe(withMoves(15, 25, 13));
    std::string want = "Placed 3 parts.\nunrouted 120.0 -> 80.1 mm; crossings 7 -> 2; broken constraints 3 -> 1\n"
                       "NOT PLACED (parked below the board): P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12, P13, P14, "
                       "P15, P16, P17, P18, P19, P20 +5 more\nDECOUPLING (capacitor at the pin it serves, pad to pad): ";
    for (int i = 1; i <= 12; ++i) want += "C" + std::to_string(i) + " at U1.3" + (i < 12 ? "; " : "");
    want += "; +1 more\n";
    for (int i = 0; i < 12; ++i)
        want += "  R" + std::to_string(i + 1) + " -> (" + std::to_string(10 + i) + ".25, 0.00) at 90 deg \u2014 near U1\n";
    want += "  \u2026 and 3 more move(s)\n";
    EXPECT_EQ(full, want);

    setenv("BV_ALL_MOVES", "", 1);
    AIDebug::reread();
    const std::string all = describe(withMoves(15, 0, 0));
    unsetenv("BV_ALL_MOVES");
    AIDebug::reread();
    EXPECT_NE(all.find("  R15 -> "), std::string::npos);
    EXPECT_EQ(all.find("more move(s)"), std::string::npos);
    EXPECT_EQ(describe(withMoves(12, 0, 0)).find("more move(s)"), std::string::npos);

    // Improvement results show no reasons, parked parts or decoupling lines.
    Result improved = withMoves(1, 2, 2);
    improved.planned = false;
    EXPECT_EQ(describe(improved), "Placed 3 parts.\nunrouted 120.0 -> 80.1 mm; crossings 7 -> 2; broken constraints 3 -> 1\n"
                                  "  R1 -> (10.25, 0.00) at 90 deg\n");
    improved.after.overlaps = 1;
    EXPECT_NE(describe(improved).find("WARNING: overlaps 0 -> 1, off-board 0 -> 0. These are refused, not costed, so "
                                      "either should be impossible.\n"),
              std::string::npos);

    // Parked parts count as off the board without a warning; one more does not.
    Result parked = withMoves(0, 2, 0);
    // The two parked parts stand below the board and account for an outside count of 2; the third,
    // in the next check, is not explained by parking and raises the warning.
    parked.after.outside = 2;
    EXPECT_EQ(describe(parked).find("WARNING"), std::string::npos);
    parked.after.outside = 3;
    EXPECT_NE(describe(parked).find("WARNING: overlaps 0 -> 0, off-board 0 -> 3. These are refused, not costed, so an "
                                    "increase should be impossible.\n"),
              std::string::npos);
    Result messy = withMoves(0, 0, 0);
    messy.before.overlaps = 4;
    messy.after.overlaps = 1;
    EXPECT_NE(describe(messy).find("overlaps 4 -> 1, off the board 0 -> 0\n"), std::string::npos);
}

TEST(PlacerReport, Heights) {
    AIBoardDefinition::Definition d = placefix::outline(0, 0, 100, 100);
    AIPcbMetrics::Board b;
    auto add = [&](const std::string& ref, double height, int layer = 0) {
        AIPcbMetrics::Part p = boxPart(ref, 50, 50, -2, -2, 2, 2);
        p.height = height;
        p.layer = layer;
        p.pads.push_back(BvTest::pad("1", "", 0, 0, 1, 1));
        b.parts.push_back(p);
        // The pointer is good only until the next add(), whose push_back may move the parts, so
        // callers use it within the same statement.
        return &b.parts.back();
    };
    add("U1", 12);
    add("U2", 0);
    // SW1 differs from U1 in its reference alone, yet only U1 gets the advice below to allow both
    // sides. J1, with its through-hole pad, goes without it too.
    add("SW1", 12);
    add("J1", 12)->pads[0].throughHole = true;
    add("C1", 14, 31);
    add("E1", 0)->maxX = 48; // an empty box is not judged
    EXPECT_FALSE(heightReport(b, d).headroomKnown);
    EXPECT_TRUE(heightReport(b, d).tooTall.empty());

    d.thicknessMm = 1.6;
    d.standoffMm = 15;
    d.interiorHeightMm = 26.6; // 10 mm above the board, 15 below
    const HeightReport r = heightReport(b, d);
    EXPECT_TRUE(r.headroomKnown);
    // U1, SW1, J1 and C1 are judged. U2 has height 0, which counts as unknown and is listed apart,
    // and E1 has an empty box. C1's 14 mm fit in the 15 mm below the board.
    EXPECT_EQ(r.judged, 4);
    EXPECT_EQ(r.unknownHeight, (std::vector<std::string>{"U2"}));
    ASSERT_EQ(r.tooTall.size(), 3u);
    EXPECT_EQ(r.tooTall[0], "U1 stands 12.0 mm and the case leaves 10.0 mm on the top side \u2014 the bottom side "
                            "leaves 15.0 mm and would hold it: allow both sides");
    EXPECT_EQ(r.tooTall[1], "SW1 stands 12.0 mm and the case leaves 10.0 mm on the top side");
    EXPECT_EQ(r.tooTall[2], "J1 stands 12.0 mm and the case leaves 10.0 mm on the top side");

    AIBoardDefinition::Definition ceiling;
    ceiling.keepouts.push_back({"k", placefix::rect(0, 0, 100, 100), {}, false, false, 5, "lid rib"});
    const HeightReport c = heightReport(b, ceiling);
    EXPECT_TRUE(c.headroomKnown);
    // The keepout's limit of 5 mm with an empty layer list holds on both sides, so C1 on the
    // bottom now fails as well. No case height is needed for the headroom to be known.
    EXPECT_EQ(c.tooTall.size(), 4u);
}

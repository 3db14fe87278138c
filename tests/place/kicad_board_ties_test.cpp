// A net tie's copper strip as the board reader reads it: cut between the pads it joins, each
// piece copper of its pad's net, the tie named; the same strip in any other footprint keeps
// no net.

#include "place/kicad_board.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/geom.h"
#include "board/geom_basic.h"
#include "support/net_tie_board.h"

using AIPcbMetrics::Board;
using AIPcbMetrics::Point;
using Shape = AIPcbMetrics::Board::CopperShape;

namespace {

// The drawing's copper as kernel shapes: its filled area, or a capsule each stroke.
std::vector<AIGeom::Shape> copperOf(const Shape& s) {
    std::vector<AIGeom::Vec> ring;
    for (const Point& q : s.ring) ring.push_back({q.first, q.second});
    if (s.filled) return {AIGeom::polygon(ring, s.width / 2)};
    std::vector<AIGeom::Shape> out;
    for (std::size_t j = 1; j < ring.size() + (s.closed ? 1 : 0); ++j)
        out.push_back(AIGeom::capsule(ring[j - 1], ring[j % ring.size()], s.width / 2));
    return out;
}

double gapToPad(const Shape& s, const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad) {
    double best = 1e300;
    for (const AIGeom::Shape& c : copperOf(s))
        best = std::min(best, AIGeom::distance(c, AIGeom::padShape(part, pad, s.layer)));
    return best;
}

} // namespace

// The strip filled or stroked, the pads 1 and 1.7 mm apart, the tie turned: each piece touches
// its own pad and keeps half the pads' gap from the other's (less its stroke), and the pieces
// hold the whole strip, its area or its length.
TEST(KicadReaderTies, ATieStripIsCutBetweenItsPadsAPieceOfEachNet) {
    const std::vector<BvTest::NetTie> ties = {
        {1, 0, "net tie", false}, {1, 90, "net tie", false},          {1.7, 30, "net tie", false},
        {1, 0, "net tie", true},  {1.7, 45, "net tie, jumper", true},
    };
    for (const BvTest::NetTie& tie : ties) {
        SCOPED_TRACE(std::to_string(tie.pitch) + " mm at " + std::to_string(tie.turn) + (tie.stroke ? ", a line" : ""));
        std::string problem;
        const Board b = AIChannelReuse::readKicadBoard(BvTest::netTieBoard(tie), problem);
        EXPECT_NE(problem.find("1 net tie(s) read with the copper that joins their pads cut between those pads, a "
                               "piece of each pad's net: NT1 (/BAT-, GND)"),
                  std::string::npos)
            << problem;
        ASSERT_FALSE(b.parts.empty());
        const AIPcbMetrics::Part* nt = &b.parts[0];
        ASSERT_EQ(nt->ref, "NT1");
        ASSERT_EQ(nt->pads.size(), 2u);
        ASSERT_FALSE(b.copperShapes.empty());
        const double r = tie.stroke ? 0.125 : 0;
        double area = 0, length = 0;
        int bat = 0, gnd = 0;
        for (const Shape& s : b.copperShapes) {
            ASSERT_TRUE(s.net == "/BAT-" || s.net == "GND") << s.net;
            const bool first = s.net == "/BAT-";
            (first ? bat : gnd)++;
            EXPECT_LE(gapToPad(s, *nt, nt->pads[first ? 0 : 1]), 1e-9);
            EXPECT_GE(gapToPad(s, *nt, nt->pads[first ? 1 : 0]), (tie.pitch - 0.5) / 2 - r - 1e-6);
            EXPECT_EQ(s.filled, !tie.stroke);
            EXPECT_DOUBLE_EQ(s.width, tie.stroke ? 0.25 : 0);
            area += AIGeom::ringArea(s.ring);
            for (std::size_t j = 1; j < s.ring.size(); ++j)
                length += std::hypot(s.ring[j].first - s.ring[j - 1].first, s.ring[j].second - s.ring[j - 1].second);
        }
        EXPECT_EQ(bat, 1);
        EXPECT_EQ(gnd, 1);
        if (tie.stroke)
            EXPECT_NEAR(length, tie.pitch, 1e-9);
        else
            EXPECT_NEAR(area, tie.pitch * 0.5, 1e-5);
    }
}

// Keywords that do not begin "net tie": the strip that meets both pads is copper of no net,
// read whole, and no tie is named.
TEST(KicadReaderTies, TheSameStripInAnotherFootprintKeepsNoNet) {
    for (const char* tags : {"", "resistor", "tie net", "Net Tie"})
        for (const bool stroke : {false, true}) {
            SCOPED_TRACE(std::string(tags) + (stroke ? ", a line" : ""));
            std::string problem;
            const Board b = AIChannelReuse::readKicadBoard(BvTest::netTieBoard({1, 0, tags, stroke}), problem);
            EXPECT_EQ(problem.find("net tie"), std::string::npos) << problem;
            ASSERT_EQ(b.copperShapes.size(), 1u);
            const Shape& s = b.copperShapes[0];
            EXPECT_EQ(s.net, "");
            EXPECT_EQ(s.label, "NT1 " + std::string(stroke ? "fp_line" : "fp_poly"));
            ASSERT_EQ(s.ring.size(), stroke ? 2u : 4u);
            EXPECT_NEAR(s.ring[0].first, 9.5, 1e-12);
            EXPECT_NEAR(s.ring[1].first, 10.5, 1e-12);
        }
}

// A tie of three nets, its filled strip a triangle through the three pads' centres: three
// pieces, each touching its own pad and half the pads' gap from the others.
TEST(KicadReaderTies, ATieOfThreeNetsIsCutIntoThree) {
    const char* const text = R"((kicad_pcb (version 20211014)
  (footprint "NetTie-3" (layer "F.Cu") (at 20 20 15) (tags "net tie")
    (property "Reference" "NT2")
    (fp_poly (pts (xy 0 -1) (xy -0.866025 0.5) (xy 0.866025 0.5)) (layer "F.Cu") (width 0) (fill solid))
    (pad "1" smd circle (at 0 -1) (size 0.5 0.5) (layers "F.Cu") (net 1 "A"))
    (pad "2" smd circle (at -0.866025 0.5) (size 0.5 0.5) (layers "F.Cu") (net 2 "B"))
    (pad "3" smd circle (at 0.866025 0.5) (size 0.5 0.5) (layers "F.Cu") (net 3 "C")))))";
    std::string problem;
    const Board b = AIChannelReuse::readKicadBoard(text, problem);
    EXPECT_NE(problem.find("1 net tie(s) read with the copper that joins their pads cut between those pads, a piece of "
                           "each pad's net: NT2 (A, B, C)"),
              std::string::npos)
        << problem;
    ASSERT_EQ(b.parts.size(), 1u);
    const AIPcbMetrics::Part& nt = b.parts[0];
    ASSERT_EQ(b.copperShapes.size(), 3u);
    double area = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const Shape& s = b.copperShapes[k];
        EXPECT_EQ(s.net, nt.pads[k].net);
        EXPECT_LE(gapToPad(s, nt, nt.pads[k]), 1e-9);
        for (const std::size_t other : {(k + 1) % 3, (k + 2) % 3})
            EXPECT_GE(gapToPad(s, nt, nt.pads[other]), (std::sqrt(3.0) - 0.5) / 2 - 1e-5);
        area += AIGeom::ringArea(s.ring);
    }
    EXPECT_NEAR(area, 3 * std::sqrt(3.0) / 4, 1e-5); // the triangle's, sides of sqrt(3)
}

// A footprint that says it is a net tie but has more pads than a tie joins is read as any
// other, and named.
TEST(KicadReaderTies, ATieOfManyPadsIsReadAsAnyOtherFootprint) {
    std::string fp =
        "(footprint \"Tie\" (layer \"F.Cu\") (at 20 20) (tags \"net tie\") (property \"Reference\" \"NT3\")\n"
        "  (fp_poly (pts (xy 0 -0.2) (xy 1 -0.2) (xy 1 0.2) (xy 0 0.2)) (layer \"F.Cu\") (width 0) (fill solid))\n";
    for (int k = 0; k < 17; ++k)
        fp += "  (pad \"" + std::to_string(k + 1) + "\" smd circle (at " + std::to_string(k) +
              " 0) (size 0.5 0.5) (layers \"F.Cu\") (net " + std::to_string(k + 1) + " \"N" + std::to_string(k + 1) +
              "\"))\n";
    std::string problem;
    const Board b = AIChannelReuse::readKicadBoard("(kicad_pcb (version 20211014)\n" + fp + "))", problem);
    EXPECT_NE(problem.find("1 net tie(s) of more than 16 pads are read as other footprints: their copper that meets "
                           "pads of two nets keeps no net"),
              std::string::npos)
        << problem;
    ASSERT_EQ(b.copperShapes.size(), 1u);
    EXPECT_EQ(b.copperShapes[0].net, "");
}

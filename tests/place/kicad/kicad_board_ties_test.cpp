// A net tie's copper strip as the board reader reads it: cut between the pads it joins, each
// piece copper of its pad's net, the tie named; the same strip in any other footprint keeps
// no net.

#include "place/kicad_board.h"

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/geom.h"
#include "board/geom_basic.h"
#include "board/pcb_metrics.h"
#include "board/text.h"
#include "support/net_tie_board.h"
#include "support/rng.h"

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

// A board of one footprint at (10, 6) holding these pads and drawings, its keywords `tags`.
std::string tieFile(const std::string& tags, const std::string& body) {
    return "(kicad_pcb (version 20211014)\n  (net 0 \"\") (net 1 \"GND\") (net 2 \"VCC\")\n"
           "  (footprint \"Tie\" (layer \"F.Cu\") (at 10 6) (tags \"" +
           tags + "\") (property \"Reference\" \"NT1\")\n" + body + "))\n";
}

void expectSameShapes(const std::vector<Shape>& got, const std::vector<Shape>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(got[k].layer, want[k].layer);
        EXPECT_EQ(got[k].net, want[k].net);
        EXPECT_EQ(got[k].label, want[k].label);
        EXPECT_EQ(got[k].ring, want[k].ring);
        EXPECT_EQ(got[k].filled, want[k].filled);
        EXPECT_EQ(got[k].closed, want[k].closed);
        EXPECT_EQ(got[k].width, want[k].width);
    }
}

// Whether the drawing meets the pad as a tie reads it: on the pad's layer, the pad's centre
// in its area, a point of it in the pad's box, or their copper touching.
bool meetsPad(const Shape& s, const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad) {
    if (!AIPcbMetrics::padOnLayer(part, pad, s.layer)) return false;
    const Point c = AIPcbMetrics::padCentre(part, pad);
    if (s.filled && AIGeom::insideEvenOdd(s.ring, c.first, c.second)) return true;
    double x0, y0, x1, y1;
    AIPcbMetrics::padBox(part, pad, x0, y0, x1, y1);
    for (const Point& q : s.ring)
        if (q.first >= x0 && q.first <= x1 && q.second >= y0 && q.second <= y1) return true;
    return gapToPad(s, part, pad) <= 1e-6;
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
// read whole, no tie is named, and the strip is named with a pad of each net.
TEST(KicadReaderTies, TheSameStripInAnotherFootprintKeepsNoNet) {
    for (const char* tags : {"", "resistor", "tie net", "Net Tie"})
        for (const bool stroke : {false, true}) {
            SCOPED_TRACE(std::string(tags) + (stroke ? ", a line" : ""));
            std::string problem;
            const Board b = AIChannelReuse::readKicadBoard(BvTest::netTieBoard({1, 0, tags, stroke}), problem);
            EXPECT_EQ(problem, "1 copper drawing(s) of footprints that are no net tie meet pads of two nets and are "
                               "read with no net: NT1 (pad \"1\" /BAT-, pad \"2\" GND)");
            ASSERT_EQ(b.copperShapes.size(), 1u);
            const Shape& s = b.copperShapes[0];
            EXPECT_EQ(s.net, "");
            EXPECT_EQ(s.label, "NT1 " + std::string(stroke ? "fp_line" : "fp_poly"));
            ASSERT_EQ(s.ring.size(), stroke ? 2u : 4u);
            EXPECT_NEAR(s.ring[0].first, 9.5, 1e-12);
            EXPECT_NEAR(s.ring[1].first, 10.5, 1e-12);
        }
}

// A footprint whose pad groups name its pads is a net tie whatever its keywords (the later
// files' form), read as one whose keywords say so; pad groups that name no pad make none.
TEST(KicadReaderTies, PadGroupsMakeANetTie) {
    const auto withGroups = [](const std::string& groups) { return BvTest::netTieBoard({1, 0, "", false, groups}); };
    std::string tagged;
    const Board want = AIChannelReuse::readKicadBoard(BvTest::netTieBoard({1, 0, "net tie", false}), tagged);
    for (const char* groups : {"\"1, 2\"", "\"1,2\" \"\""}) {
        SCOPED_TRACE(groups);
        std::string problem;
        const Board b = AIChannelReuse::readKicadBoard(withGroups(groups), problem);
        EXPECT_EQ(problem, tagged);
        ASSERT_EQ(b.copperShapes.size(), want.copperShapes.size());
        for (std::size_t k = 0; k < b.copperShapes.size(); ++k) {
            EXPECT_EQ(b.copperShapes[k].net, want.copperShapes[k].net);
            EXPECT_EQ(b.copperShapes[k].ring, want.copperShapes[k].ring);
        }
    }
    for (const char* groups : {"\"\"", "\" , \""}) {
        SCOPED_TRACE(groups);
        std::string problem;
        const Board b = AIChannelReuse::readKicadBoard(withGroups(groups), problem);
        EXPECT_EQ(problem, "1 copper drawing(s) of footprints that are no net tie meet pads of two nets and are "
                           "read with no net: NT1 (pad \"1\" /BAT-, pad \"2\" GND)");
        ASSERT_EQ(b.copperShapes.size(), 1u);
        EXPECT_EQ(b.copperShapes[0].net, "");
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

// A net-tie footprint whose drawings join no two nets reads them as any other footprint does:
// a strip between pads of one net is copper of that net, between pads of no net, meeting no
// pad or on the other layer copper of no net, and a line from each pad to a middle point
// copper of its pad's net. Nothing is cut and no tie is named.
TEST(KicadReaderTies, DrawingsThatJoinNoTwoNetsAreReadAsDrawn) {
    const std::string pad1 = "(pad \"1\" smd rect (at -0.75 0) (size 0.5 0.5) (layers \"F.Cu\")";
    const std::string pad2 = "(pad \"2\" smd rect (at 0.75 0) (size 0.5 0.5) (layers \"F.Cu\")";
    auto strip = [](const char* layer, double x0, double x1) {
        return "(fp_poly (pts (xy " + AIText::trimmed(x0, 3) + " -0.25) (xy " + AIText::trimmed(x1, 3) +
               " -0.25) (xy " + AIText::trimmed(x1, 3) + " 0.25) (xy " + AIText::trimmed(x0, 3) + " 0.25)) (layer \"" +
               layer + "\") (width 0) (fill solid))\n";
    };
    const std::string gnd = " (net 1 \"GND\"))\n", vcc = " (net 2 \"VCC\"))\n", none = ")\n";
    const std::string line1 = "(fp_line (start -0.75 0) (end 0 0) (layer \"F.Cu\") (width 0.2))\n";
    const std::string line2 = "(fp_line (start 0.75 0) (end 0 0) (layer \"F.Cu\") (width 0.2))\n";
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> nets; // of the drawings, in order
    };
    const std::vector<Case> cases = {
        {"pads of one net", pad1 + gnd + pad2 + gnd + strip("F.Cu", -0.5, 0.5), {"GND"}},
        {"pads of no net", pad1 + none + pad2 + none + strip("F.Cu", -0.5, 0.5), {""}},
        {"a strip meeting no pad", pad1 + gnd + pad2 + vcc + strip("F.Cu", 2, 3), {""}},
        {"a strip on the other layer", pad1 + gnd + pad2 + vcc + strip("B.Cu", -0.5, 0.5), {""}},
        {"a line from each pad to the middle", pad1 + gnd + pad2 + vcc + line1 + line2, {"GND", "VCC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem, plainProblem;
        const Board b = AIChannelReuse::readKicadBoard(tieFile("net tie", c.body), problem);
        const Board plain = AIChannelReuse::readKicadBoard(tieFile("", c.body), plainProblem);
        EXPECT_EQ(problem, plainProblem);
        EXPECT_EQ(problem.find("net tie"), std::string::npos) << problem;
        expectSameShapes(b.copperShapes, plain.copperShapes);
        ASSERT_EQ(b.copperShapes.size(), c.nets.size());
        for (std::size_t k = 0; k < c.nets.size(); ++k) {
            EXPECT_EQ(b.copperShapes[k].net, c.nets[k]);
            EXPECT_GE(b.copperShapes[k].ring.size(), 2u);
        }
    }
    // Beside a strip the tie cuts, the one it does not cut stays whole, with its net.
    std::string problem;
    const Board b = AIChannelReuse::readKicadBoard(
        tieFile("net tie", pad1 + gnd + pad2 + vcc + strip("F.Cu", -0.5, 0.5) + line1), problem);
    EXPECT_NE(problem.find("net tie(s) read with the copper that joins their pads cut"), std::string::npos) << problem;
    ASSERT_EQ(b.copperShapes.size(), 3u);
    EXPECT_EQ(b.copperShapes[2].label, "NT1 fp_line");
    EXPECT_EQ(b.copperShapes[2].net, "GND");
    EXPECT_EQ(b.copperShapes[2].ring, (AIPcbMetrics::Ring{{9.25, 6}, {10, 6}}));
}

// Random tie footprints held to the same footprint without its keywords: every drawing the
// tie does not cut (one that meets pads of fewer than two nets, as meetsPad finds them) reads
// as there, with its net; a drawing it cuts reads as pieces of the nets of the pads it meets
// (or of none), which hold its whole area or length; the tie is named when it cut one.
TEST(KicadReaderTies, RandomTiesKeepEveryDrawingTheyDoNotCut) {
    BvTest::Rng rng(83);
    const char* const nets[] = {"", "GND", "VCC"};
    const char* const layers[] = {"F.Cu", "B.Cu", "*.Cu"};
    int cutSeen = 0, keptSeen = 0;
    for (int trial = 0; trial < 600; ++trial) {
        SCOPED_TRACE(trial);
        auto at = [&](double lo, double hi) { return AIText::trimmed(rng.uniform(lo, hi), 3); };
        std::string body;
        const int pads = 2 + rng.below(3);
        for (int k = 0; k < pads; ++k) {
            const int net = rng.chance(0.2) ? 0 : 1 + rng.below(2);
            body += "(pad \"" + std::to_string(k + 1) + "\" " + (rng.chance(0.3) ? "thru_hole" : "smd") + " " +
                    (rng.chance(0.5) ? "rect" : "circle") + " (at " + at(-2, 2) + " " + at(-1, 1) + ") (size " +
                    at(0.3, 1) + " " + at(0.3, 1) + ") (layers \"" + layers[rng.chance(0.6) ? 0 : rng.below(3)] +
                    "\")" + (net ? " (net " + std::to_string(net) + " \"" + nets[net] + "\")" : "") + ")\n";
        }
        const int drawings = 1 + rng.below(4);
        for (int k = 0; k < drawings; ++k) {
            // Each drawing its own width, by which its pieces are known.
            const std::string width = AIText::trimmed(0.05 + 0.01 * k, 3), layer = rng.chance(0.8) ? "F.Cu" : "B.Cu";
            const int kind = rng.below(3);
            if (kind == 0) {
                body += "(fp_line (start " + at(-2.5, 2.5) + " " + at(-1, 1) + ") (end " + at(-2.5, 2.5) + " " +
                        at(-1, 1) + ") (layer \"" + layer + "\") (width " + width + "))\n";
            } else if (kind == 1) {
                const double x = rng.uniform(-2.5, 1), y = rng.uniform(-1, 0.5);
                body += "(fp_rect (start " + AIText::trimmed(x, 3) + " " + AIText::trimmed(y, 3) + ") (end " +
                        AIText::trimmed(x + rng.uniform(0.1, 3), 3) + " " +
                        AIText::trimmed(y + rng.uniform(0.1, 1), 3) + ") (layer \"" + layer + "\") (width " + width +
                        ")" + (rng.chance(0.5) ? " (fill solid)" : "") + ")\n";
            } else {
                body += "(fp_poly (pts (xy " + at(-2.5, 2.5) + " " + at(-1, 1) + ") (xy " + at(-2.5, 2.5) + " " +
                        at(-1, 1) + ") (xy " + at(-2.5, 2.5) + " " + at(-1, 1) + ")) (layer \"" + layer +
                        "\") (width " + width + "))\n";
            }
        }
        std::string problem, plainProblem;
        const Board b = AIChannelReuse::readKicadBoard(tieFile("net tie", body), problem);
        const Board plain = AIChannelReuse::readKicadBoard(tieFile("", body), plainProblem);
        ASSERT_EQ(plain.parts.size(), 1u);
        const AIPcbMetrics::Part& part = plain.parts[0];
        std::size_t g = 0;
        bool anyCut = false;
        for (const Shape& s : plain.copperShapes) {
            std::set<std::string> met;
            for (const AIPcbMetrics::Pad& pad : part.pads)
                if (meetsPad(s, part, pad)) met.insert(pad.net);
            met.erase("");
            if (met.size() < 2) {
                ++keptSeen;
                ASSERT_LT(g, b.copperShapes.size());
                expectSameShapes({b.copperShapes[g++]}, {s});
                continue;
            }
            ++cutSeen;
            anyCut = true;
            double area = 0, length = 0;
            std::size_t pieces = 0;
            for (; g < b.copperShapes.size() && b.copperShapes[g].width == s.width; ++g, ++pieces) {
                const Shape& piece = b.copperShapes[g];
                EXPECT_TRUE(piece.net.empty() || met.count(piece.net)) << piece.net;
                area += std::fabs(AIGeom::ringArea(piece.ring));
                for (std::size_t j = 1; j < piece.ring.size() + (piece.closed ? 1 : 0); ++j) {
                    const Point &p = piece.ring[j - 1], &q = piece.ring[j % piece.ring.size()];
                    length += std::hypot(q.first - p.first, q.second - p.second);
                }
            }
            EXPECT_GE(pieces, 1u);
            if (s.filled) {
                EXPECT_NEAR(area, std::fabs(AIGeom::ringArea(s.ring)), 1e-4);
            } else {
                double whole = 0;
                for (std::size_t j = 1; j < s.ring.size() + (s.closed ? 1 : 0); ++j) {
                    const Point &p = s.ring[j - 1], &q = s.ring[j % s.ring.size()];
                    whole += std::hypot(q.first - p.first, q.second - p.second);
                }
                EXPECT_NEAR(length, whole, 1e-6);
            }
        }
        EXPECT_EQ(g, b.copperShapes.size());
        EXPECT_EQ(problem.find("net tie(s) read with the copper") != std::string::npos, anyCut) << problem;
    }
    EXPECT_GT(cutSeen, 60);
    EXPECT_GT(keptSeen, 400);
}

// A tie under a filled star whose sides cross each other millions of times: its cut costs more
// than a file of its size may take, so the tie is read as any other footprint, and named.
TEST(KicadReaderTies, ATiePastTheWorkAFileCanTakeIsReadAsAnyOtherFootprint) {
    std::string body = "(pad \"1\" smd rect (at -1 0) (size 0.5 0.5) (layers \"F.Cu\") (net 1 \"GND\"))\n"
                       "(pad \"2\" smd rect (at 1 0) (size 0.5 0.5) (layers \"F.Cu\") (net 2 \"VCC\"))\n"
                       "(fp_poly (pts";
    for (int k = 0; k < 3001; ++k) {
        const double a = 2 * AIGeom::kPi * (static_cast<long long>(k) * 1500 % 3001) / 3001.0;
        body += " (xy " + AIText::fixed(3 * std::cos(a), 4) + " " + AIText::fixed(3 * std::sin(a), 4) + ")";
    }
    body += ") (layer \"F.Cu\") (width 0) (fill solid))\n";
    std::string problem, plainProblem;
    const Board b = AIChannelReuse::readKicadBoard(tieFile("net tie", body), problem);
    const Board plain = AIChannelReuse::readKicadBoard(tieFile("", body), plainProblem);
    EXPECT_EQ(problem, (plainProblem.empty() ? "" : plainProblem + "; ") +
                           "1 net tie(s) past the work the file's net ties and custom pads can take are read as other "
                           "footprints: their copper that meets pads of two nets keeps no net");
    expectSameShapes(b.copperShapes, plain.copperShapes);
    ASSERT_EQ(b.copperShapes.size(), 1u);
    EXPECT_EQ(b.copperShapes[0].ring.size(), 3001u);
}

// Closed rings of edge lines that share sides and corners with one another read as the rings
// drawn, their holes united, in any order of the file; and a piece reads alike either way.

#include "place/kicad_board.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/geom_basic.h"
#include "board/text.h"
#include "place/place_fixture.h"
#include "support/edge_pieces.h"
#include "support/rng.h"

using AIPcbMetrics::Board;
using BvTest::EdgePiece;
using BvTest::EdgePoint;
using BvTest::edgeSides;
using placefix::joined;
using placefix::readItems;

namespace {

double boardArea(const Board& b) {
    double area = AIGeom::ringArea(b.edge);
    for (const AIPcbMetrics::Cutout& c : b.cutouts) area -= AIGeom::ringArea(c.ring);
    return area;
}

// The rectangle from (x0, y0) to (x1, y1) as four lines.
std::vector<EdgePiece> box(double x0, double y0, double x1, double y1) {
    return BvTest::edgeSides({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

std::vector<EdgePiece> operator+(std::vector<EdgePiece> a, const std::vector<EdgePiece>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(KicadReaderEdgeRings, RingsOfLinesSharingACornerAndSidesReadAsTheUnionOfTheirHolesInEveryOrder) {
    // A 100 x 80 board with a 40 x 20 cut-out of four lines at (20, 20), and another ring of
    // four lines sharing its corner there: a 10 x 10 square in its corner (inside the hole, so
    // no board), a revised 45 x 25 cut-out drawn over it, a square beside it sharing its corner
    // and a side (both holes: two cut-outs, as two polygons so drawn, which share no area), and
    // the square in its corner with the board of lines too; the cut-out and the ring over it each
    // drawn twice, cut elsewhere, and the cut-out's sides cut where the square's corners are (or
    // an L drawn with the square, two cut-outs); a square in the board's own corner, a notch
    // (read as a cut-out on the edge); a smaller L drawn over the cut-out, sharing three of its
    // sides, once and twice cut elsewhere; the cut-out with two lines across its corner drawn
    // twice. KiCad 6 refuses each of these
    // outlines (its reading "ok": false), so the reader's own rule holds: the board less the
    // union of the holes, one cut-out, nothing named. Each read as
    // drawn and in 15 shuffled orders, each line either way round.
    const std::vector<EdgePiece> rect{{EdgePiece::Kind::Rect, {{0, 0}, {100, 80}}}};
    const std::vector<EdgePiece> cut = box(20, 20, 60, 40), square = box(20, 20, 30, 30);
    const std::vector<EdgePiece> smallerL = edgeSides({{30, 20}, {60, 20}, {60, 40}, {20, 40}, {20, 30}, {30, 30}});
    const std::vector<EdgePiece> acrossCorner =
        edgeSides({{20, 20}, {30, 20}, {60, 20}, {60, 40}, {20, 40}, {20, 30}}) +
        std::vector<EdgePiece>{{EdgePiece::Kind::Line, {{30, 20}, {30, 30}}},
                               {EdgePiece::Kind::Line, {{30, 30}, {20, 30}}}};
    struct Case {
        const char* name;
        std::vector<EdgePiece> pieces;
        double board;
        std::size_t cutouts = 1;
    };
    const std::vector<Case> cases{
        {"square in the cut-out's corner", rect + cut + box(20, 20, 30, 30), 7200},
        {"revised cut-out over it", rect + cut + box(20, 20, 65, 45), 6875},
        {"square beside its corner", rect + cut + box(10, 20, 20, 30), 7100, 2},
        {"square in its corner, board of lines", box(0, 0, 100, 80) + cut + box(20, 20, 30, 30), 7200},
        // Each ring drawn twice, the copies cut at other points along their sides.
        {"cut-out and square in its corner, each twice cut elsewhere",
         rect + edgeSides({{20, 20}, {40, 20}, {60, 20}, {60, 40}, {48, 40}, {20, 40}}) +
             edgeSides({{20, 20}, {24, 20}, {60, 20}, {60, 32}, {60, 40}, {20, 40}, {20, 34}}) +
             edgeSides({{20, 20}, {26, 20}, {30, 20}, {30, 30}, {20, 30}, {20, 25}}) +
             edgeSides({{20, 20}, {30, 20}, {30, 27}, {30, 30}, {22, 30}, {20, 30}}),
         7200},
        {"cut-out and revised one over it, each twice cut elsewhere",
         rect + edgeSides({{20, 20}, {40, 20}, {60, 20}, {60, 40}, {48, 40}, {20, 40}}) +
             edgeSides({{20, 20}, {24, 20}, {60, 20}, {60, 32}, {60, 40}, {20, 40}, {20, 34}}) +
             edgeSides({{20, 20}, {38, 20}, {65, 20}, {65, 45}, {20, 45}, {20, 33}}) +
             edgeSides({{20, 20}, {65, 20}, {65, 30}, {65, 45}, {50, 45}, {20, 45}}),
         6875},
        // The cut-out's side cut where the square's corner is, or 0.01 mm from it: the square's
        // sides along it drawn twice, its others once, as of two rings.
        {"cut-out cut at the square's corner",
         rect + edgeSides({{20, 20}, {30, 20}, {60, 20}, {60, 40}, {20, 40}}) + square, 7200},
        {"cut-out cut 0.01 mm from the square's corners",
         rect + edgeSides({{20, 20}, {30.01, 20}, {60, 20}, {60, 40}, {20, 40}, {20, 30.01}}) + square, 7200},
        {"L-shaped cut-out and the square in its corner",
         rect + edgeSides({{30, 20}, {60, 20}, {60, 40}, {20, 40}, {20, 30}, {30, 30}}) + square, 7200, 2},
        {"square in the board's corner, the board cut there",
         edgeSides({{0, 0}, {10, 0}, {100, 0}, {100, 80}, {0, 80}}) + box(0, 0, 10, 10), 7900},
        // A smaller L drawn over the cut-out as a revision, sharing three of its sides: both
        // rings drawn, each a hole, read as their union.
        {"smaller L drawn over it", rect + cut + smallerL, 7200},
        {"smaller L drawn over it, each twice cut elsewhere",
         rect + edgeSides({{20, 20}, {40, 20}, {60, 20}, {60, 40}, {48, 40}, {20, 40}}) +
             edgeSides({{20, 20}, {24, 20}, {60, 20}, {60, 32}, {60, 40}, {20, 40}, {20, 34}}) +
             edgeSides({{30, 20}, {45, 20}, {60, 20}, {60, 40}, {20, 40}, {20, 30}, {30, 30}}) +
             edgeSides({{30, 20}, {60, 20}, {60, 27}, {60, 40}, {33, 40}, {20, 40}, {20, 30}, {25, 30}, {30, 30}}),
         7200},
        // The cut-out with two lines across its corner (drawn once, the tie named below), drawn
        // twice: the cut-out, the L and the square each once, all holes.
        {"cut-out with two lines across its corner, drawn twice", rect + acrossCorner + acrossCorner, 7200},
    };
    BvTest::Rng rng(9101);
    for (const Case& test : cases) {
        int wrong = 0;
        std::string first;
        for (int order = 0; order < 16; ++order) {
            std::vector<std::string> items;
            if (order == 0)
                for (const EdgePiece& piece : test.pieces) items.push_back(BvTest::edgeItem(piece));
            else
                items = BvTest::edgeItems(test.pieces, rng);
            std::string problem;
            const Board b = readItems(joined(items), &problem);
            if (std::fabs(boardArea(b) - test.board) < 1e-6 && b.cutouts.size() == test.cutouts && problem.empty())
                continue;
            if (wrong++ == 0)
                first = "order " + std::to_string(order) + ": board " + AIText::fixed(boardArea(b), 3) + ", " +
                        std::to_string(b.cutouts.size()) + " cut-out(s), \"" + problem + "\"\n" + joined(items);
        }
        EXPECT_EQ(wrong, 0) << test.name << " (board " << test.board << "), first wrong in " << first;
    }
}

TEST(KicadReaderEdgeRings, ACutOutWithTwoSidesOfARingInItsCornerIsNamedAmbiguousInEveryOrder) {
    // The 40 x 20 cut-out cut at the corners of a 10 x 10 square in its corner, and the
    // square's other two sides drawn once; or an L-shaped cut-out and the square's two sides
    // along it. Each piece drawn once: the cut-out with two lines across it, or the L with two
    // lines along its corner, the drawing tells neither. Read alike in every order (either
    // reading, the union or the difference), the tie named with its places.
    const std::vector<EdgePiece> rect{{EdgePiece::Kind::Rect, {{0, 0}, {100, 80}}}};
    const std::vector<EdgePiece> cases[] = {
        edgeSides({{20, 20}, {30, 20}, {60, 20}, {60, 40}, {20, 40}, {20, 30}}) +
            std::vector<EdgePiece>{{EdgePiece::Kind::Line, {{30, 20}, {30, 30}}},
                                   {EdgePiece::Kind::Line, {{30, 30}, {20, 30}}}},
        edgeSides({{30, 20}, {60, 20}, {60, 40}, {20, 40}, {20, 30}, {30, 30}}) +
            std::vector<EdgePiece>{{EdgePiece::Kind::Line, {{20, 20}, {30, 20}}},
                                   {EdgePiece::Kind::Line, {{20, 30}, {20, 20}}}},
    };
    const std::string tie = "board edge drawings between (20, 30) and (30, 20) join three ways, two alike in length, "
                            "and the drawing does not tell which of the two closes the edge";
    BvTest::Rng rng(9102);
    for (const std::vector<EdgePiece>& pieces : cases) {
        double firstBoard = 0;
        for (int order = 0; order < 16; ++order) {
            std::string problem;
            const Board b = readItems(joined(BvTest::edgeItems(rect + pieces, rng)), &problem);
            if (order == 0) firstBoard = boardArea(b);
            EXPECT_TRUE(std::fabs(boardArea(b) - 7300) < 1e-6 || std::fabs(boardArea(b) - 7200) < 1e-6)
                << order << ": " << boardArea(b);
            EXPECT_NEAR(boardArea(b), firstBoard, 1e-6) << order;
            EXPECT_NE(problem.find(tie), std::string::npos) << order << ": " << problem;
            EXPECT_NE(problem.find("the edge is ambiguous there"), std::string::npos) << order;
        }
    }
}

TEST(KicadReaderEdgeRings, ATriangleWhoseCornersMeetApartReadsOneEdgeWhicheverWayItsSidesRun) {
    // A triangle whose sides start 0.019 mm off their corners, with a line running off from
    // 0.01 mm beside a corner (the stray line named), in four orders of its items and with
    // every set of them drawn the other way: one edge, to the bit, and one problem. KiCad 6
    // refuses it with the line, and reads 50.0953 mm^2 without it.
    auto on = [](const EdgePoint& c, double r, double degrees) {
        const double a = degrees * AIGeom::kPi / 180;
        return EdgePoint{c.first + r * std::cos(a), c.second + r * std::sin(a)};
    };
    const std::vector<EdgePoint> corner{{0, 0}, {10, 0}, {0, 10}};
    const std::vector<double> off{135, 315, 90};
    std::vector<EdgePiece> pieces;
    for (std::size_t k = 0; k < 3; ++k)
        pieces.push_back({EdgePiece::Kind::Line, {on(corner[k], 0.019, off[k]), corner[(k + 1) % 3]}});
    const EdgePoint from = on(corner[1], 0.01, 135);
    pieces.push_back({EdgePiece::Kind::Line, {from, on(from, 5, 0)}});
    BvTest::Rng rng(9102);
    std::vector<std::size_t> order{0, 1, 2, 3};
    for (int round = 0; round < 4; ++round) {
        double area = -1;
        std::string firstProblem;
        for (unsigned mask = 0; mask < 16; ++mask) {
            std::vector<std::string> items;
            for (const std::size_t k : order) items.push_back(BvTest::edgeItem(pieces[k], (mask >> k & 1) != 0));
            std::string problem;
            const Board b = readItems(joined(items), &problem);
            if (area < 0) {
                area = AIGeom::ringArea(b.edge);
                firstProblem = problem;
                EXPECT_NEAR(area, 50.0953, 0.02 * 34.2) << "round " << round;
                EXPECT_EQ(problem, "1 board edge drawing(s) never close and are not part of the edge");
            }
            EXPECT_EQ(AIGeom::ringArea(b.edge), area) << "round " << round << ", mask " << mask << "\n"
                                                      << joined(items);
            EXPECT_EQ(problem, firstProblem) << "round " << round << ", mask " << mask;
        }
        for (std::size_t k = order.size(); k > 1; --k)
            std::swap(order[k - 1], order[static_cast<std::size_t>(rng.below(static_cast<int>(k)))]);
    }
}

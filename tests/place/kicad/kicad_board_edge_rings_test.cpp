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
    // the square in its corner with the board of lines too. KiCad 6 refuses each of these
    // outlines (its reading "ok": false), so the reader's own rule holds: the board less the
    // union of the holes, one cut-out, nothing named. Each read as
    // drawn and in 15 shuffled orders, each line either way round.
    const std::vector<EdgePiece> rect{{EdgePiece::Kind::Rect, {{0, 0}, {100, 80}}}};
    const std::vector<EdgePiece> cut = box(20, 20, 60, 40);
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

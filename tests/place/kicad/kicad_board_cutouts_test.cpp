// Board edge cut-outs that overlap one another read as the holes drawn, whichever way each is
// wound and in any order of the file; a board the cut-outs leave no area is never read silently.

#include "place/kicad_board.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/geom_basic.h"
#include "place/place_fixture.h"
#include "support/edge_pieces.h"
#include "support/kicad_shapes.h"
#include "support/rng.h"

using AIPcbMetrics::Board;
using BvTest::EdgePiece;
using BvTest::EdgePoint;
using placefix::readItems;

namespace {

using Kind = EdgePiece::Kind;

double boardArea(const Board& b) {
    double area = AIGeom::ringArea(b.edge);
    for (const AIPcbMetrics::Cutout& c : b.cutouts) area -= AIGeom::ringArea(c.ring);
    return area;
}

EdgePiece rect(double x0, double y0, double x1, double y1) { return {Kind::Rect, {{x0, y0}, {x1, y1}}}; }
EdgePiece poly(std::vector<EdgePoint> points) { return {Kind::Poly, std::move(points)}; }
// A polygon of the points x0, y0, x1, y1, ...
EdgePiece polyOf(const std::vector<double>& xy) {
    std::vector<EdgePoint> points;
    for (std::size_t k = 0; k + 1 < xy.size(); k += 2) points.emplace_back(xy[k], xy[k + 1]);
    return poly(std::move(points));
}
EdgePiece square(double x0, double y0, double side) {
    return poly({{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}});
}

// A frame between squares about (50, 50) of half sides `outer` and `inner`, as one polygon:
// round the outer square, along a slit at height `slit` and round the inner square the other way.
EdgePiece frame(double outer, double inner, double slit) {
    const double a = 50 - outer, b = 50 + outer, c = 50 - inner, d = 50 + inner;
    return poly(
        {{a, a}, {b, a}, {b, b}, {a, b}, {a, slit}, {c, slit}, {c, d}, {d, d}, {d, c}, {c, c}, {c, slit}, {a, slit}});
}

// A slot w x h from (x, y) with round ends (h < w), as two lines and two arcs, each arc cut in
// two at `cut` degrees past its start when `cut` > 0; moved (dx, dy).
std::vector<EdgePiece> slot(double x, double y, double w, double h, double cut = 0, double dx = 0, double dy = 0) {
    const double r = h / 2, left = x + r + dx, right = x + w - r + dx, low = y + dy, high = y + h + dy;
    std::vector<EdgePiece> out{{Kind::Line, {{left, low}, {right, low}}}, {Kind::Line, {{right, high}, {left, high}}}};
    auto end = [&](EdgePoint c, double a0) {
        if (cut > 0) {
            out.push_back(BvTest::edgeArc(c, r, a0, a0 + cut));
            out.push_back(BvTest::edgeArc(c, r, a0 + cut, a0 + 180));
        } else {
            out.push_back(BvTest::edgeArc(c, r, a0, a0 + 180));
        }
    };
    end({right, low + r}, -90);
    end({left, low + r}, 90);
    return out;
}

std::vector<EdgePiece> join(std::vector<std::vector<EdgePiece>> parts) {
    std::vector<EdgePiece> out;
    for (std::vector<EdgePiece>& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace

TEST(KicadReaderCutouts, OverlappingCutOutsReadAsDrawnWhicheverWayTheyWindInAnyOrder) {
    // Each file in 16 orders of its items, each piece drawn either way round at random (as
    // drawn in the first order, every one reversed in the second): the board less the union of
    // its cut-outs, one hole for each group that overlaps, nothing named, one reading in all.
    // Board left inside a ring of cut-outs falls out with them.
    struct Case {
        const char* name;
        std::vector<EdgePiece> pieces;
        double area, tolerance;
        std::size_t cutouts;
    };
    const double slotA = 47 * 10 - (4 - AIGeom::kPi) * 25, slotB = 48.262 * 20 - (4 - AIGeom::kPi) * 100;
    const double between = 0.029 * (10 + 48.262);
    const std::vector<Case> cases{
        {"two squares overlapping by 10 x 10",
         {rect(0, 0, 100, 100), square(20, 20, 20), square(30, 30, 20)},
         9300,
         1e-6,
         1},
        {"two squares of lines",
         join({{rect(0, 0, 100, 100)},
               BvTest::edgeSides({{20, 20}, {40, 20}, {40, 40}, {20, 40}}),
               BvTest::edgeSides({{30, 30}, {50, 30}, {50, 50}, {30, 50}})}),
         9300, 1e-6, 1},
        {"a round hole and a slot running out of it",
         join({{rect(0, 0, 100, 100), {Kind::Circle, {{45, 50}, {50, 50}}}}, slot(42, 47, 26, 6)}), 9815.52, 0.1, 1},
        {"a polygon over a round hole",
         {rect(0, 0, 100, 100), {Kind::Circle, {{50, 50}, {54, 50}}}, square(50, 46, 8)},
         10000 - 64 - 8 * AIGeom::kPi,
         0.1,
         1},
        // Copies within the repeat tolerance are read along either: between one copy's area
        // and their union's (a convex shape and its copy moved d unite in its area and d times
        // its width across d), and the chords' reach inside the arcs.
        {"two slots drawn twice 0.029 mm apart",
         join({{rect(0, 0, 150, 120)},
               slot(20, 20, 47, 10),
               slot(20, 20, 47, 10, 30, 0.029, 0),
               slot(60, 60, 48.262, 20),
               slot(60, 60, 48.262, 20, 30, 0, 0.029)}),
         18000 - slotA - slotB - between / 2, between / 2 + 0.3, 2},
        // A polygon crossing itself holds both its lobes, though its area as drawn is none.
        {"a polygon crossing itself under a rectangle",
         {rect(0, 0, 100, 100), polyOf({20, 20, 40, 40, 40, 20, 20, 40}), rect(25, 28, 35, 32)},
         10000 - 208,
         1e-6,
         1},
        {"nested frames overlapping", {rect(5, 5, 95, 95), frame(40, 30, 50), frame(35, 25, 40)}, 8100 - 6400, 1e-6, 1},
        // A frame that holds an island inside on slits, one polygon, under a square on its side.
        {"a frame holding an island",
         {rect(0, 0, 100, 100), polyOf({10, 10, 90, 10, 90, 90, 10, 90, 10, 50, 20, 50, 20, 80, 80, 80, 80, 20, 20,
                                        20, 20, 50, 40, 50, 40, 40, 60, 40, 60, 60, 40, 60, 40, 50, 20, 50, 10, 50}),
          square(15, 30, 15)},
         10000 - 6400,
         1e-6,
         1},
    };
    for (const Case& c : cases) {
        BvTest::Rng rng(8701);
        double least = 1e300, most = -1e300;
        for (int order = 0; order < 16; ++order) {
            const std::vector<std::string> items = BvTest::edgeItems(c.pieces, rng,
                                                                     order == 0   ? 0.0
                                                                     : order == 1 ? 1.0
                                                                                  : 0.5);
            std::string problem;
            const Board b = readItems(placefix::joined(items), &problem);
            const double area = boardArea(b);
            least = std::min(least, area);
            most = std::max(most, area);
            EXPECT_NEAR(area, c.area, c.tolerance) << c.name << ", order " << order << ": " << problem;
            EXPECT_EQ(b.cutouts.size(), c.cutouts) << c.name << ", order " << order;
            EXPECT_EQ(problem, "") << c.name << ", order " << order;
            if (std::fabs(area - c.area) > c.tolerance || b.cutouts.size() != c.cutouts || !problem.empty()) {
                ADD_FAILURE() << placefix::joined(items);
                break;
            }
        }
        EXPECT_LE(most - least, 1e-3) << c.name;
    }
}

namespace {

// A comb of 50 teeth 0.5 x 50 mm on a spine of 100 x 10 mm (2,250 sq mm), as one polygon moved
// (dx, dy), the point lists at the places `bad` (counted from 0) written as the texts given.
std::string comb(double dx, double dy, const std::vector<std::pair<int, std::string>>& bad) {
    std::vector<EdgePoint> points{{0, 0}, {100, 0}};
    for (int tooth = 0; tooth < 50; ++tooth) {
        const double right = 100 - 2 * tooth, left = right - 0.5;
        points.insert(points.end(), {{right, 60}, {left, 60}, {left, 10}});
        if (tooth < 49) points.push_back({left - 1.5, 10});
    }
    points.push_back({0, 10});
    std::string out = "(gr_poly (pts";
    for (std::size_t k = 0; k < points.size(); ++k) {
        const auto at =
            std::find_if(bad.begin(), bad.end(), [&](const auto& b) { return b.first == static_cast<int>(k); });
        out += " " + (at != bad.end() ? at->second
                                      : "(xy " + placefix::xy({points[k].first + dx, points[k].second + dy}) + ")");
    }
    return out + ") (layer \"Edge.Cuts\") (width 0.1) (fill none))\n";
}

} // namespace

TEST(KicadReaderCutouts, ABoardTheCutOutsLeaveNoAreaIsNamed) {
    // The comb, a copy moved (0.007, -0.004) mm with three point lists that do not read, or
    // with those points on the spine's bottom side instead, so that the copy crosses itself,
    // and a strip cut-out inside the spine (872.2 sq mm), in 16 orders: a board of positive
    // area, or what is lost named; the lists named. Two cut-outs that leave only a band
    // 0.05 mm wide along the edge, together.
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> lists;
        bool unread;
    };
    const std::vector<Case> cases{
        {"lists that do not read", {{2, "(xy 80)"}, {42, "(xy)"}, {122, "(xy 5 x)"}}, true},
        {"points on the bottom side", {{2, "(xy 80 0)"}, {42, "(xy 0 0)"}, {122, "(xy 5 0)"}}, false},
    };
    for (const Case& c : cases) {
        BvTest::Rng rng(8702);
        for (int order = 0; order < 16; ++order) {
            std::vector<std::string> items{comb(0, 0, {}), comb(0.007, -0.004, c.lists),
                                           BvTest::edgeItem(poly({{1, 1}, {99, 1}, {99, 9.9}, {1, 9.9}}), order % 2)};
            BvTest::shuffleItems(items, rng);
            std::string problem;
            const Board b = readItems(placefix::joined(items), &problem);
            EXPECT_TRUE(boardArea(b) > 0 || problem.find("board edge") != std::string::npos)
                << c.name << ", order " << order << ": " << boardArea(b) << " sq mm, " << b.cutouts.size()
                << " cut-outs";
            EXPECT_EQ(problem.find("3 polygon point(s) that do not hold two numbers are left out") != std::string::npos,
                      c.unread)
                << c.name << ": " << problem;
        }
    }
    std::string problem;
    const Board b = readItems(BvTest::edgeItem(rect(0, 0, 100, 100)) + BvTest::edgeItem(rect(0.05, 0.05, 99.95, 50)) +
                                  BvTest::edgeItem(rect(0.05, 50, 99.95, 99.95)),
                              &problem);
    EXPECT_EQ(b.cutouts.size(), 2u);
    EXPECT_EQ(problem, "2 board edge cut-out(s) together take nearly the whole board away, or more");
}

TEST(KicadReaderCutouts, ManyNestedCutOutsAreOneHoleWithinTheirBudget) {
    // 300 circles about one centre, radii 1,000 to 1,299 mm: the largest the edge, the rest
    // each inside the next, one hole. Each ring's own fill was charged once for each pair and
    // twice for its union, which ran the overlap test out of its budget and read 18 of them as
    // drawn: -5.4e7 sq mm. Now one cut-out, the ring between the two largest circles (within
    // the chords' tolerance along both), nothing named.
    std::string problem;
    const Board b = readItems(BvTest::concentricCircles(300, 1000), &problem);
    EXPECT_EQ(problem, "");
    ASSERT_EQ(b.cutouts.size(), 1u);
    EXPECT_NEAR(boardArea(b), AIGeom::kPi * (1299.0 * 1299 - 1298.0 * 1298), 2 * AIGeom::kPi * (1299 + 1298) * 0.005);
}

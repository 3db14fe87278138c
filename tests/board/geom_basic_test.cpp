#include "board/geom_basic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "board/board_definition.h"

using AIGeom::Vec;

namespace {

const std::vector<Vec> kSquare{{0, 0}, {4, 0}, {4, 4}, {0, 4}};

} // namespace

TEST(GeomBasic, AnglesAndPi) {
    EXPECT_EQ(AIGeom::radians(180), AIGeom::kPi);
    EXPECT_EQ(AIGeom::degrees(AIGeom::kPi), 180);
    EXPECT_EQ(AIGeom::radians(30), 30 * 3.141592653589793 / 180);
    EXPECT_EQ(AIGeom::radiansShort(30), 30 * 3.14159265358979 / 180);
    EXPECT_NE(AIGeom::kPi, AIGeom::kPiShort);
    EXPECT_EQ(AIGeom::kTwoPiShort, 6.28318530717958);
}

TEST(GeomBasic, PointSegmentDistanceOverPointKinds) {
    struct Row {
        Vec p, a, b;
        double sq;
    };
    const Row rows[] = {
        {{1, 1}, {0, 0}, {4, 0}, 1},   // over the middle
        {{-3, 4}, {0, 0}, {4, 0}, 25}, // beyond the first end
        {{7, -4}, {0, 0}, {4, 0}, 25}, // beyond the second end
        {{3, 4}, {0, 0}, {0, 0}, 25},  // a segment of zero length is its end
        {{2, 0}, {0, 0}, {4, 0}, 0},   // on it
    };
    for (const Row& r : rows) {
        EXPECT_EQ(AIGeom::pointSegmentSq(r.p, r.a, r.b), r.sq);
        EXPECT_EQ(AIGeom::pointSegment(r.p, r.a, r.b), std::sqrt(r.sq));
        using P = std::pair<double, double>;
        EXPECT_EQ(AIGeom::pointSegmentSq(P{r.p.x, r.p.y}, P{r.a.x, r.a.y}, P{r.b.x, r.b.y}), r.sq);
        using Pt = AIBoardDefinition::Pt;
        EXPECT_EQ(AIGeom::pointSegment(Pt{r.p.x, r.p.y}, Pt{r.a.x, r.a.y}, Pt{r.b.x, r.b.y}), std::sqrt(r.sq));
        EXPECT_EQ(AIGeom::pointSegmentSq(r.p.x, r.p.y, r.a.x, r.a.y, r.b.x, r.b.y), r.sq);
    }
}

TEST(GeomBasic, ShoelaceSignAndArea) {
    EXPECT_EQ(AIGeom::shoelaceSum(kSquare), 32);
    std::vector<Vec> reversed(kSquare.rbegin(), kSquare.rend());
    EXPECT_EQ(AIGeom::shoelaceSum(reversed), -32);
    EXPECT_EQ(AIGeom::ringArea(reversed), 16);
    EXPECT_EQ(AIGeom::ringArea(std::vector<Vec>{{0, 0}, {1, 1}}), 0);
    const std::vector<std::pair<double, double>> tri{{0, 0}, {2, 0}, {0, 3}};
    EXPECT_EQ(AIGeom::ringArea(tri), 3);
}

// Each named rule on the points of a 4 x 4 square: inside, outside, and the four edges.
TEST(GeomBasic, PointInRingBoundaryRules) {
    struct Row {
        Vec p;
        bool evenOdd, fromPrevious, nearEdge, convex;
    };
    const Row rows[] = {
        {{2, 2}, true, true, true, true},
        {{5, 2}, false, false, false, false},
        {{2, -1}, false, false, false, false},
        {{0, 2}, true, true, true, true},    // left edge: x < crossing
        {{4, 2}, false, false, true, true},  // right edge: not left of it
        {{2, 0}, true, true, true, true},    // top edge (y = 0): the edges below y = 0 count
        {{2, 4}, false, false, true, true},  // bottom edge: no end below the point's y
        {{4.00005, 2}, false, false, true, false}, // inside the edge band only
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.p.x << "," << r.p.y);
        EXPECT_EQ(AIGeom::insideEvenOdd(kSquare, r.p.x, r.p.y), r.evenOdd);
        EXPECT_EQ(AIGeom::insideEvenOddFromPrevious(kSquare, r.p.x, r.p.y), r.fromPrevious);
        EXPECT_EQ(AIGeom::insideOrNearEdge(kSquare, r.p, 0.0001), r.nearEdge);
        EXPECT_EQ(AIGeom::insideConvex(kSquare, r.p, 1e-12), r.convex);
    }
    const std::vector<Vec> two{{0, 0}, {4, 4}};
    EXPECT_FALSE(AIGeom::insideEvenOdd(two, 2, 1));
    EXPECT_FALSE(AIGeom::insideOrNearEdge(two, Vec{2, 2}, 0.0001));
    EXPECT_EQ(AIGeom::ringEdgeDistance(kSquare, Vec{6, 2}), 2);
    EXPECT_EQ(AIGeom::ringEdgeDistance(std::vector<Vec>{}, Vec{6, 2}), 1e300);
}

// A row's edge lists give what the whole-ring tests give, on a 40-point star ring over a grid
// that also runs through its corners' y and along its edges.
TEST(GeomBasic, RingRowAgreesWithTheWholeRingTests) {
    std::vector<Vec> star;
    for (int k = 0; k < 40; ++k) {
        const double a = AIGeom::kPi * 2 * k / 40, r = k % 2 ? 6.0 : 10.0 + (k % 7) * 0.5;
        star.push_back({20 + r * std::cos(a), 20 + r * std::sin(a)});
    }
    std::vector<double> ys;
    for (int i = 0; i <= 160; ++i) ys.push_back(8 + 0.15 * i);
    for (const Vec& p : star) ys.push_back(p.y);
    for (const double band : {0.0001, 0.3}) {
        AIGeom::RingRow<std::vector<Vec>> row(star, band + 1e-9);
        int near = 0, inside = 0;
        for (const double y : ys) {
            row.at(y);
            for (int j = 0; j <= 160; ++j) {
                const double x = 8 + 0.15 * j;
                const double d = AIGeom::ringEdgeDistance(star, Vec{x, y});
                EXPECT_EQ(row.near(x, band, true), d <= band) << x << " " << y;
                EXPECT_EQ(row.near(x, band, false), d < band) << x << " " << y;
                EXPECT_EQ(row.insideEvenOdd(x), AIGeom::insideEvenOdd(star, x, y)) << x << " " << y;
                near += d < band ? 1 : 0;
                inside += row.insideEvenOdd(x) ? 1 : 0;
            }
        }
        EXPECT_GT(near, 0);
        EXPECT_GT(inside, 1000);
    }
}

TEST(GeomBasic, PrimTreeJoinsNearestFirstAndLowerIndexOnTies) {
    struct Join {
        std::size_t from, to;
        double d;
    };
    const auto tree = [](const std::vector<Vec>& pts, double unreached) {
        std::vector<Join> joins;
        AIGeom::primTree(
            pts.size(), unreached,
            [&](std::size_t a, std::size_t b) { return std::hypot(pts[a].x - pts[b].x, pts[a].y - pts[b].y); },
            [&](std::size_t from, std::size_t to, double d) {
                joins.push_back({from, to, d});
            });
        return joins;
    };
    EXPECT_TRUE(tree({}, 1e300).empty());
    EXPECT_TRUE(tree({{1, 1}}, 1e300).empty());

    // Points 1 and 3 are both 2 from point 0: the lower index joins first; point 2 is
    // nearer point 1 than point 0.
    const std::vector<Join> square = tree({{0, 0}, {2, 0}, {3, 1}, {0, 2}}, 1e300);
    ASSERT_EQ(square.size(), 3u);
    EXPECT_EQ(square[0].from, 0u);
    EXPECT_EQ(square[0].to, 1u);
    EXPECT_EQ(square[1].from, 1u);
    EXPECT_EQ(square[1].to, 2u);
    EXPECT_DOUBLE_EQ(square[1].d, std::sqrt(2.0));
    EXPECT_EQ(square[2].from, 0u);
    EXPECT_EQ(square[2].to, 3u);

    // A point no distance reaches joins at the given value from point 0.
    const std::vector<Join> lost = tree({{0, 0}, {NAN, 0}, {1, 0}}, 1e30);
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_EQ(lost[0].to, 2u);
    EXPECT_EQ(lost[1].from, 0u);
    EXPECT_EQ(lost[1].to, 1u);
    EXPECT_EQ(lost[1].d, 1e30);

    // Past the stack's 64 points: a line of 100 points a millimetre apart, walked in order.
    std::vector<Vec> line;
    for (int i = 0; i < 100; ++i) line.push_back({static_cast<double>(i), 0});
    const std::vector<Join> walked = tree(line, 1e300);
    ASSERT_EQ(walked.size(), 99u);
    for (std::size_t i = 0; i < walked.size(); ++i) {
        EXPECT_EQ(walked[i].from, i);
        EXPECT_EQ(walked[i].to, i + 1);
        EXPECT_EQ(walked[i].d, 1.0);
    }
}

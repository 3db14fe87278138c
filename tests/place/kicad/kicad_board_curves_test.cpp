// Cubic Bezier curves (gr_curve / fp_curve) as KiCad draws them: on the board edge and in a
// footprint's cut-out, held to KiCad 6's own reading of the same files (kept beside them in
// place/data/curves as NAME.kicad.txt, made by make_fixtures.py there) in 16 orders, every piece
// either way round; the chords of random curves held to the curve's own points; and the chords
// past the points a file can take.

#include "place/kicad_board.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "board/geom_basic.h"
#include "board/text.h"
#include "place/place_fixture.h"
#include "support/golden.h"
#include "support/rng.h"

using AIPcbMetrics::Board;
using AIPcbMetrics::Point;
using AIPcbMetrics::Ring;

namespace {

// KiCad 6 draws each curve in 32 chords, which stray up to 0.0164 mm from the curves of these
// boards (0.75 times the larger second difference of the control points, over 32 squared);
// this reader's within 0.005 mm; the fixture's points are rounded to 1e-6 mm.
constexpr double kEdgeWithinMm = 0.0164 + 0.005 + 2e-6;

struct KicadEdge {
    double area = 0; // the board, its holes taken away
    Ring edge;
    std::vector<Ring> holes;
};

Ring ringOf(const nlohmann::json& points) {
    Ring ring;
    for (const nlohmann::json& p : points) ring.emplace_back(p[0].get<double>(), p[1].get<double>());
    return ring;
}

KicadEdge kicadEdge(const std::string& name) {
    const nlohmann::json j =
        nlohmann::json::parse(BvTest::readFile(BvTest::testsPath("place/data/curves/" + name + ".kicad.txt")));
    const nlohmann::json& ring = j["outline"]["rings"][0];
    KicadEdge k{j["outline"]["area"].get<double>(), ringOf(ring["points"]), {}};
    for (const nlohmann::json& h : ring["holes"]) k.holes.push_back(ringOf(h["points"]));
    return k;
}

// The farthest a vertex of either ring lies from the other's sides.
double apart(const Ring& a, const Ring& b) {
    double most = 0;
    for (const Point& p : a) most = std::max(most, AIGeom::ringEdgeDistance(b, p));
    for (const Point& p : b) most = std::max(most, AIGeom::ringEdgeDistance(a, p));
    return most;
}

double lengthOf(const Ring& ring) {
    double length = 0;
    for (std::size_t k = 0; k < ring.size(); ++k)
        length += std::hypot(ring[(k + 1) % ring.size()].first - ring[k].first,
                             ring[(k + 1) % ring.size()].second - ring[k].second);
    return length;
}

// A line or a curve of one line of text drawn the other way round: a line's ends swapped, a
// curve's control points in the other order. Any other item stays as drawn.
std::string reversed(const std::string& item) {
    if (item.find("_curve ") != std::string::npos) {
        const std::size_t from = item.find("(xy "), to = item.find("))", from) + 1;
        std::vector<std::string> points;
        for (std::size_t at = from; at < to;) {
            const std::size_t end = item.find(')', at) + 1;
            points.push_back(item.substr(at, end - at));
            at = item.find("(xy ", end);
            if (at == std::string::npos || at > to) break;
        }
        std::string out;
        for (auto p = points.rbegin(); p != points.rend(); ++p) out += (out.empty() ? "" : " ") + *p;
        return item.substr(0, from) + out + item.substr(to);
    }
    const std::size_t s = item.find("(start "), e = item.find("(end ");
    if (item.find("_line ") == std::string::npos || s == std::string::npos || e == std::string::npos) return item;
    const std::size_t sEnd = item.find(')', s), eEnd = item.find(')', e);
    return item.substr(0, s + 7) + item.substr(e + 5, eEnd - e - 5) + item.substr(sEnd, e + 5 - sEnd) +
           item.substr(s + 7, sEnd - s - 7) + item.substr(eEnd);
}

void shuffle(std::vector<std::string>& items, BvTest::Rng& rng) {
    for (std::size_t k = items.size(); k > 1; --k)
        std::swap(items[k - 1], items[static_cast<std::size_t>(rng.below(static_cast<int>(k)))]);
}

// The file with its drawings and footprints shuffled, each footprint's drawings too, each line
// and curve drawn either way round at random.
std::string shuffled(const std::string& text, BvTest::Rng& rng) {
    std::vector<std::string> lines = placefix::itemsOf(text), head, items;
    std::size_t k = 0;
    for (; k < lines.size() && lines[k].rfind("  (gr_", 0) != 0 && lines[k].rfind("  (footprint", 0) != 0; ++k)
        head.push_back(lines[k]);
    for (; k < lines.size() && lines[k] != ")\n"; ++k) {
        if (lines[k].rfind("  (footprint", 0) != 0) {
            items.push_back(rng.chance(0.5) ? reversed(lines[k]) : lines[k]);
            continue;
        }
        std::string footprint = lines[k] + lines[k + 1]; // its head and its reference
        std::vector<std::string> drawings;
        for (k += 2; lines[k] != "  )\n"; ++k) drawings.push_back(rng.chance(0.5) ? reversed(lines[k]) : lines[k]);
        shuffle(drawings, rng);
        items.push_back(footprint + placefix::joined(drawings) + lines[k]);
    }
    shuffle(items, rng);
    return placefix::joined(head) + placefix::joined(items) + ")\n";
}

// The board of the file read as drawn and in 15 more shuffled orders, every piece either way
// round: held to KiCad's edge and holes, nothing named, and the same rings to the bit in every
// order.
void expectAsKicadInEveryOrder(const std::string& name) {
    SCOPED_TRACE(name);
    const std::string text = BvTest::readFile(BvTest::testsPath("place/data/curves/" + name + ".kicad_pcb"));
    const KicadEdge kicad = kicadEdge(name);
    BvTest::Rng rng(1011);
    Board first;
    for (int order = 0; order < 16; ++order) {
        SCOPED_TRACE(order);
        const std::string file = order == 0 ? text : shuffled(text, rng);
        std::string problem;
        const Board b = AIChannelReuse::readKicadBoard(file, problem);
        EXPECT_EQ(problem, "");
        ASSERT_EQ(b.cutouts.size(), kicad.holes.size()) << file;
        EXPECT_LE(apart(b.edge, kicad.edge), kEdgeWithinMm);
        double length = lengthOf(b.edge), area = AIGeom::ringArea(b.edge);
        for (const Ring& hole : kicad.holes) {
            // Each of KiCad's holes is one cut-out of the reading.
            double nearest = 1e9;
            for (const AIPcbMetrics::Cutout& c : b.cutouts) nearest = std::min(nearest, apart(c.ring, hole));
            EXPECT_LE(nearest, kEdgeWithinMm);
        }
        for (const AIPcbMetrics::Cutout& c : b.cutouts) {
            length += lengthOf(c.ring);
            area -= AIGeom::ringArea(c.ring);
        }
        EXPECT_NEAR(area, kicad.area, kEdgeWithinMm * length);
        if (order == 0) {
            first = b;
            std::printf("%s: board %.4f mm2, KiCad's %.4f\n", name.c_str(), area, kicad.area);
            continue;
        }
        EXPECT_EQ(b.edge, first.edge);
        for (std::size_t c = 0; c < b.cutouts.size() && c < first.cutouts.size(); ++c)
            EXPECT_EQ(b.cutouts[c].ring, first.cutouts[c].ring) << c;
        if (::testing::Test::HasFailure()) break;
    }
}

} // namespace

TEST(KicadReaderCurves, BoardEdgeWithCurvedSidesReadsAsKicadInEveryOrder) {
    // A side bulging out, an S across the top and a rounded corner: before, no board at all
    // (each curve left out, the edge's chain never closing).
    expectAsKicadInEveryOrder("edge");
}

TEST(KicadReaderCurves, FootprintCutOutsWithCurvedSidesReadAsKicadInEveryOrder) {
    // A D of a line and a curve on a turned footprint and a lopsided lens of two curves on a
    // footprint on the back: before, the D's line never closed and the lens was lost.
    expectAsKicadInEveryOrder("cutout");
}

namespace {

struct Curve {
    std::string name;
    Point c[4];
};

// The point of the curve at parameter s, in long double.
std::pair<long double, long double> bezier(const Point (&c)[4], long double s) {
    const long double r = 1 - s, a = r * r * r, b = 3 * r * r * s, d = 3 * r * s * s, e = s * s * s;
    return {a * c[0].first + b * c[1].first + d * c[2].first + e * c[3].first,
            a * c[0].second + b * c[1].second + d * c[2].second + e * c[3].second};
}

// The least distance from p to the chain's segments whose boxes come within `reach` of it
// (`reach` where none does).
double toChain(const std::vector<Point>& chain, const Point& p, double reach) {
    double best = reach;
    for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
        const Point &a = chain[k], &b = chain[k + 1];
        if (p.first < std::min(a.first, b.first) - best || p.first > std::max(a.first, b.first) + best ||
            p.second < std::min(a.second, b.second) - best || p.second > std::max(a.second, b.second) + best)
            continue;
        best = std::min(best, AIGeom::pointSegment(p, a, b));
    }
    return best;
}

std::string curveItem(const Point (&c)[4], bool back) {
    std::string pts;
    for (int k = 0; k < 4; ++k) pts += " (xy " + placefix::xy(c[back ? 3 - k : k]) + ")";
    return "(gr_curve (pts" + pts + ") (layer \"F.Cu\") (width 0.1))";
}

} // namespace

TEST(KicadReaderCurves, RandomCurvesStayWithinTheirTolerance) {
    // Random curves of mixed kinds, each read either way round as copper: the same points both
    // ways, from the file's own ends, and the chords within 0.005 mm of the curve (its own points
    // evaluated densely, each dense chord 1e-4 mm within it) both ways: each point of the curve
    // near a chord, each chord near the curve. Before, curves of more than 1,000 chords stopped
    // there (up to 0.08 mm off for one across the board).
    std::vector<Curve> cases{
        {"across the board", {{-9000, -9000}, {-9000, 9000}, {9000, 9000}, {9000, -9000}}},
        {"across the board, crossing itself", {{-9900, 0}, {9900, 9900}, {-9900, 9900}, {9900, 0}}},
        {"a loop, its ends one point", {{0, 0}, {10, 10}, {-10, 10}, {0, 0}}},
        {"a cusp", {{0, 0}, {10, 10}, {0, 10}, {10, 0}}},
        {"along a line, unevenly", {{0, 0}, {9, 0}, {1, 0}, {10, 0}}},
        {"a point", {{3, 4}, {3, 4}, {3, 4}, {3, 4}}},
        {"a straight line", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
    };
    BvTest::Rng rng(1012);
    for (int k = 0; k < 60; ++k) {
        const double scale = std::pow(10.0, rng.uniform(-2, 2.5));
        Curve c{"random " + std::to_string(k), {}};
        const Point at{rng.uniform(-100, 100), rng.uniform(-100, 100)};
        for (Point& p : c.c) p = {at.first + scale * rng.uniform(-1, 1), at.second + scale * rng.uniform(-1, 1)};
        cases.push_back(c);
    }
    for (const Curve& test : cases) {
        SCOPED_TRACE(test.name);
        Point c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = {std::stod(AIText::fixed(test.c[k].first, 7)), std::stod(AIText::fixed(test.c[k].second, 7))};
        std::vector<Point> chains[2];
        for (const bool back : {false, true}) {
            std::string problem;
            const Board b = placefix::readItems(curveItem(test.c, back), &problem);
            EXPECT_EQ(problem, "");
            ASSERT_EQ(b.copperShapes.size(), 1u);
            chains[back] = b.copperShapes[0].ring;
        }
        EXPECT_EQ(chains[0], chains[1]);
        const std::vector<Point>& chain = chains[0];
        ASSERT_GE(chain.size(), 2u);
        EXPECT_TRUE((chain.front() == c[0] && chain.back() == c[3]) || (chain.front() == c[3] && chain.back() == c[0]));
        double bend = 0;
        for (int k = 0; k < 2; ++k)
            bend = std::max(bend, std::hypot(c[k + 2].first - 2 * c[k + 1].first + c[k].first,
                                             c[k + 2].second - 2 * c[k + 1].second + c[k].second));
        const int dense = std::max(64, static_cast<int>(std::ceil(std::sqrt(0.75 * bend / 1e-4))));
        std::vector<Point> curve;
        for (int s = 0; s <= dense; ++s) {
            const auto [x, y] = bezier(c, static_cast<long double>(s) / dense);
            curve.emplace_back(static_cast<double>(x), static_cast<double>(y));
        }
        const double within = 0.005 + 1e-4 + 1e-12 * (std::fabs(c[0].first) + std::fabs(c[0].second) + bend);
        double curveOff = 0, chordsOff = 0;
        for (const Point& p : curve) curveOff = std::max(curveOff, toChain(chain, p, 1));
        for (std::size_t k = 0; k + 1 < chain.size(); ++k)
            for (const double u : {0.0, 0.25, 0.5, 0.75}) {
                const Point p{chain[k].first + u * (chain[k + 1].first - chain[k].first),
                              chain[k].second + u * (chain[k + 1].second - chain[k].second)};
                chordsOff = std::max(chordsOff, toChain(curve, p, 1));
            }
        EXPECT_LE(curveOff, within);
        EXPECT_LE(chordsOff, within);
    }
}

TEST(KicadReaderCurves, CurvesPastThePointsAFileCanTakeAreReadCoarselyAndNamed) {
    // Copper curves across the board (1,955 chords each) past the points a file's polygon and
    // track arcs and curves can take: those after it in file order are read in 16 chords,
    // uncharged, named with how far those may fall off the curve (0.75 times the larger second
    // difference of the control points, 25,456 mm, over 16 squared: 74.578 mm).
    const Point c[4] = {{-9000, -9000}, {-9000, 9000}, {9000, 9000}, {9000, -9000}};
    std::string items;
    for (int k = 0; k < 600; ++k) items += curveItem(c, k % 2 == 1) + "\n";
    std::string problem;
    const Board b = placefix::readItems(items, &problem);
    ASSERT_EQ(b.copperShapes.size(), 600u);
    std::size_t fine = 0, coarse = 0;
    for (std::size_t k = 0; k < b.copperShapes.size(); ++k) {
        const std::size_t n = b.copperShapes[k].ring.size();
        if (n == 17) {
            ++coarse;
            continue;
        }
        EXPECT_EQ(coarse, 0u) << k;
        EXPECT_EQ(n, 1956u) << k;
        ++fine;
    }
    EXPECT_GT(fine, 500u);
    EXPECT_GT(coarse, 0u);
    EXPECT_EQ(problem, std::to_string(coarse) + " curve(s) past the points the file's drawings can take are read in "
                                                "16 chords, up to 74.578 mm off the curves");
}

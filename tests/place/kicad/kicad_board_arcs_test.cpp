// Arcs in polygons' point lists: "(arc (start ..) (mid ..) (end ..))" entries of a "pts" list,
// read as KiCad 6 reads them on the board edge, on copper, in custom pads and in courtyards.
// The expected areas are KiCad 6.0.11's own reading of the same items. Track arcs, in chords
// within the same tolerance of the arc through their three points.

#include "place/kicad_board.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/geom.h"
#include "board/geom_basic.h"
#include "board/text.h"
#include "place/place_fixture.h"
#include "support/rng.h"

using AIPcbMetrics::Board;
using AIPcbMetrics::Point;
using AIPcbMetrics::Ring;

namespace {

using placefix::readItems;

constexpr double kChordMm = 0.005;

// One entry of a point list: a point, or an arc from `a` through `m` to `e`.
struct Entry {
    bool arc = false;
    Point a, m, e;
};
Entry xy(double x, double y) { return {false, {x, y}, {}, {}}; }
Entry arc(Point a, Point m, Point e) { return {true, a, m, e}; }

std::string num(double v) { return AIText::fixed(v, 6); }
std::string pt(const Point& p) { return num(p.first) + " " + num(p.second); }

std::string ptsOf(const std::vector<Entry>& entries) {
    std::string out = "(pts";
    for (const Entry& n : entries)
        out += n.arc ? " (arc (start " + pt(n.a) + ") (mid " + pt(n.m) + ") (end " + pt(n.e) + "))"
                     : " (xy " + pt(n.a) + ")";
    return out + ")";
}

// The arc from `start` through `mid` to `end`: the circle of the perpendicular bisectors, its
// centre, radius, first angle and the signed sweep through the mid.
struct TrueArc {
    double ux, uy, r, t0, sweep;
};
TrueArc trueArc(const Point& a, const Point& m, const Point& e) {
    const double ax = a.first, ay = a.second, bx = m.first, by = m.second, cx = e.first, cy = e.second;
    const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
    TrueArc t{};
    t.ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) + (cx * cx + cy * cy) * (ay - by)) / d;
    t.uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) + (cx * cx + cy * cy) * (bx - ax)) / d;
    t.r = std::hypot(ax - t.ux, ay - t.uy);
    const double two = 2 * AIGeom::kPi;
    t.t0 = std::atan2(ay - t.uy, ax - t.ux);
    const double tm = std::fmod(std::atan2(by - t.uy, bx - t.ux) - t.t0 + 2 * two, two),
                 te = std::fmod(std::atan2(cy - t.uy, cx - t.ux) - t.t0 + 2 * two, two);
    t.sweep = tm <= te ? te : te - two;
    return t;
}
Point onArc(const TrueArc& t, double f) {
    const double at = t.t0 + t.sweep * f;
    return {t.ux + t.r * std::cos(at), t.uy + t.r * std::sin(at)};
}
// The shape the entries draw, closed, in steps that stray no more than 1e-5 mm from its arcs:
// each arc through its three points (the circle of the perpendicular bisectors), joined by
// straight sides to what comes before and after it.
std::vector<Point> drawn(const std::vector<Entry>& entries) {
    std::vector<Point> out;
    for (const Entry& n : entries) {
        if (!n.arc) {
            out.push_back(n.a);
            continue;
        }
        const TrueArc t = trueArc(n.a, n.m, n.e);
        const int steps = static_cast<int>(std::ceil(std::fabs(t.sweep) / (2 * std::acos(1 - 1e-5 / t.r))));
        for (int k = 0; k <= steps; ++k) out.push_back(onArc(t, static_cast<double>(k) / steps));
    }
    return out;
}

double lengthOf(const std::vector<Point>& ring) {
    double length = 0;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const Point &p = ring[k], &q = ring[(k + 1) % ring.size()];
        length += std::hypot(q.first - p.first, q.second - p.second);
    }
    return length;
}

// The farthest either ring strays from the other's sides.
double apart(const std::vector<Point>& a, const std::vector<Point>& b) {
    double most = 0;
    for (const Point& p : a) most = std::max(most, AIGeom::ringEdgeDistance(b, p));
    for (const Point& p : b) most = std::max(most, AIGeom::ringEdgeDistance(a, p));
    return most;
}

const std::string kBoard = "(gr_rect (start -50 -50) (end 150 150) (layer \"Edge.Cuts\") (width 0.1))\n";

struct Case {
    const char* name;
    std::vector<Entry> entries;
    double kicad; // KiCad 6.0.11's area of it, mm2
};

// Edges of arcs bowing out and in, first and last in the list, their ends on the points beside
// them (which the file repeats) or away from them (a straight side between).
std::vector<Case> edgeCases() {
    return {
        {"rounded rectangle, its corners arcs between points they repeat",
         {xy(5, 0), xy(95, 0), arc({95, 0}, {98.535534, 1.464466}, {100, 5}), xy(100, 75),
          arc({100, 75}, {98.535534, 78.535534}, {95, 80}), xy(5, 80), arc({5, 80}, {1.464466, 78.535534}, {0, 75}),
          xy(0, 5), arc({0, 5}, {1.464466, 1.464466}, {5, 0})},
         7978.516988},
        {"four arcs and nothing else: the rounded board",
         {arc({5, 0}, {1.464466, 1.464466}, {0, 5}), arc({0, 45}, {1.464466, 48.535534}, {5, 50}),
          arc({45, 50}, {48.535534, 48.535534}, {50, 45}), arc({50, 5}, {48.535534, 1.464466}, {45, 0})},
         2478.517},
        {"a side bowing in, the arc last",
         {xy(0, 0), xy(100, 0), xy(100, 80), arc({100, 80}, {50, 70}, {0, 80})},
         7328.1126},
        {"a side bowing out, the arc first", {arc({0, 80}, {-10, 40}, {0, 0}), xy(100, 0), xy(100, 80)}, 8539.8748},
        {"an arc whose ends meet no point beside it",
         {xy(0, 0), xy(60, 0), arc({70, 0}, {80, 10}, {70, 20}), xy(60, 20), xy(0, 20)},
         1557.0546},
    };
}

TEST(KicadReaderArcs, EdgePolygonsReadTheirArcEntriesAsKiCadDoes) {
    // Each polygon as the board edge, alone, and as a footprint's edge drawing turned a quarter
    // turn; the edge lies within the chords' tolerance of the drawn shape, and its area within
    // that tolerance along its length of KiCad's reading.
    for (const Case& c : edgeCases()) {
        const std::vector<Point> shape = drawn(c.entries);
        const double slack = lengthOf(shape) * kChordMm;
        std::string problem;
        Board b =
            readItems("(gr_poly " + ptsOf(c.entries) + " (layer \"Edge.Cuts\") (width 0.1) (fill none))\n", &problem);
        EXPECT_EQ(problem, "") << c.name;
        EXPECT_NEAR(std::fabs(AIGeom::ringArea(b.edge)), c.kicad, slack) << c.name;
        EXPECT_LE(apart(b.edge, shape), kChordMm + 1e-4) << c.name;
        b = readItems("(footprint \"E\" (layer \"F.Cu\") (at 0 0 90) (property \"Reference\" \"E1\")\n  (fp_poly " +
                          ptsOf(c.entries) + " (layer \"Edge.Cuts\") (width 0.1)))\n",
                      &problem);
        EXPECT_EQ(problem, "") << c.name;
        EXPECT_NEAR(std::fabs(AIGeom::ringArea(b.edge)), c.kicad, slack) << c.name;
        std::vector<Point> turned;
        for (const Point& p : shape) turned.emplace_back(p.second, -p.first); // (at 0 0 90) in the file's y-down axes
        EXPECT_LE(apart(b.edge, turned), kChordMm + 1e-4) << c.name;
        EXPECT_NEAR(b.outlineMinX, std::min_element(turned.begin(), turned.end())->first, 1e-9) << c.name;
    }
}

TEST(KicadReaderArcs, CopperCustomPadsAndCourtyardsReadTheirArcEntries) {
    // A filled copper polygon with an arc side, a custom pad whose primitive has one (the
    // cases' file), and a courtyard of two arcs: each within the chords' tolerance of KiCad's
    // area along its length.
    const std::vector<Entry> copper{xy(0, 0), xy(10, 0), arc({10, 0}, {15, 5}, {10, 10}), xy(0, 10)};
    const std::vector<Entry> pad{xy(-1, -2), xy(1, -2), arc({1, -2}, {2.414214, -1.414214}, {3, 0}), xy(3, 0),
                                 xy(-1, 2)};
    const std::vector<Entry> court{arc({-3, 0}, {0, -2}, {3, 0}), arc({3, 0}, {0, 2}, {-3, 0})};
    std::string problem;
    const Board b =
        readItems(kBoard + "(gr_poly " + ptsOf(copper) + " (layer \"F.Cu\") (width 0) (fill solid))\n" +
                      "(footprint \"P\" (layer \"F.Cu\") (at 0 0) (property \"Reference\" \"U1\")\n"
                      "  (pad \"1\" smd custom (at 0 0) (size 0.2 0.2) (layers \"F.Cu\") (options (anchor circle))\n"
                      "    (primitives (gr_poly " +
                      ptsOf(pad) +
                      " (width 0) (fill yes)))))\n"
                      "(footprint \"C\" (layer \"F.Cu\") (at 50 50) (property \"Reference\" \"C1\")\n"
                      "  (fp_poly " +
                      ptsOf(court) + " (layer \"F.CrtYd\") (width 0.05) (fill none)))\n",
                  &problem);
    EXPECT_EQ(problem, "");
    ASSERT_EQ(b.copperShapes.size(), 1u);
    const std::vector<Point> copperShape = drawn(copper);
    EXPECT_NEAR(AIGeom::ringArea(b.copperShapes[0].ring), 139.257303, lengthOf(copperShape) * kChordMm);
    EXPECT_LE(apart(b.copperShapes[0].ring, copperShape), kChordMm + 1e-4);
    ASSERT_EQ(b.parts.size(), 2u);
    ASSERT_EQ(b.parts[0].pads.size(), 1u);
    ASSERT_EQ(b.parts[0].pads[0].polygons.size(), 1u);
    const Ring& padRing = b.parts[0].pads[0].polygons[0];
    EXPECT_NEAR(std::fabs(AIGeom::ringArea(padRing)), 11.139293, lengthOf(drawn(pad)) * kChordMm);
    EXPECT_LE(apart(padRing, drawn(pad)), kChordMm + 1e-4);
    ASSERT_EQ(b.parts[1].courtyardPolygons.size(), 1u);
    const Ring& courtRing = b.parts[1].courtyardPolygons[0];
    EXPECT_NEAR(std::fabs(AIGeom::ringArea(courtRing)), 17.331198, lengthOf(drawn(court)) * kChordMm);
    EXPECT_LE(apart(courtRing, drawn(court)), kChordMm + 1e-4);
    EXPECT_NEAR(b.parts[1].courtyardY1, 1.25 - 3.25, 1e-9); // the circle through the arc's points
}

TEST(KicadReaderArcs, ArcEntriesThatDoNotReadAreNamedAndDegenerateOnesReadAsKiCadDoes) {
    // KiCad refuses a file whose arc lacks a start, a mid or an end, or holds no number there:
    // the reader leaves such an arc out (the triangle of the rest stands) and names it. An arc
    // whose mid lies on the way from its start to its end is that side (KiCad: 100.0 mm2 of the
    // square); one whose mid lies past its end reads the same (KiCad bows it 0.01 mm: 99.92);
    // one whose start is its end is a whole turn through its mid (KiCad: 72.763).
    const std::string said = " polygon arc(s) without a start, a mid and an end of two numbers each are left out";
    struct Degenerate {
        const char* arc;
        double area;
        const char* problem;
    };
    const std::vector<Degenerate> cases{
        {"(arc (start 10 0) (end 10 10))", 50, "1"},
        {"(arc (start 10 0) (mid x 5) (end 10 10))", 50, "1"},
        {"(arc (start 10 0) (mid 12 5) (end 10 10) (mid 12))", 113.7422, ""},
        {"(arc (mid 12) (start 10 0) (end 10 10))", 50, "1"},
        {"(arc (start 10 0) (mid 10 5) (end 10 10))", 100, ""},
        {"(arc (start 10 0) (mid 10 15) (end 10 10))", 100, ""},
        {"(arc (start 10 0) (mid 12 5) (end 10 0))", 72.7631, ""},
    };
    for (const Degenerate& c : cases) {
        std::string problem;
        const Board b = readItems(kBoard + "(gr_poly (pts (xy 0 0) (xy 10 0) " + c.arc +
                                      " (xy 0 10)) (layer \"F.Cu\") (width 0) (fill solid))\n",
                                  &problem);
        EXPECT_EQ(problem, std::string(c.problem).empty() ? "" : c.problem + said) << c.arc;
        ASSERT_EQ(b.copperShapes.size(), 1u) << c.arc;
        EXPECT_NEAR(std::fabs(AIGeom::ringArea(b.copperShapes[0].ring)), c.area, 0.2) << c.arc;
    }
}

TEST(KicadReaderArcs, ArcsPastThePointsAFileCanTakeAreNamed) {
    // A polygon of arcs of 4,000 mm radius each drawn round nearly a whole turn, each some
    // 1,025 chords: on copper, the board edge and a custom pad the chords come out of the
    // budgets of each, and the polygons past them are left out and named.
    std::string arcs;
    for (int k = 0; k < 7000; ++k) arcs += "(arc (start 0 0) (mid 0 8000) (end 0.001 0))";
    const std::string poly = "(gr_poly (pts (xy 0 0) " + arcs + ")";
    std::string problem;
    Board b = readItems(kBoard + poly + " (layer \"F.Cu\") (width 0) (fill solid))\n", &problem);
    EXPECT_TRUE(b.copperShapes.empty());
    EXPECT_EQ(problem, "1 polygon(s) on copper or courtyards past the points the file's polygon arcs can take are "
                       "not read");
    b = readItems(poly + " (layer \"Edge.Cuts\") (width 0))\n" + kBoard, &problem);
    EXPECT_TRUE(b.edge.empty());
    EXPECT_EQ(problem, "2 board edge item(s) past the points the board edge drawings can take are not read");
    b = readItems(kBoard +
                      "(footprint \"P\" (layer \"F.Cu\") (at 0 0) (property \"Reference\" \"U1\")\n"
                      "  (pad \"1\" smd custom (at 0 0) (size 0.2 0.2) (layers \"F.Cu\") (options (anchor circle))\n"
                      "    (primitives " +
                      poly + " (width 0) (fill yes)))))\n",
                  &problem);
    ASSERT_EQ(b.parts.size(), 1u);
    ASSERT_EQ(b.parts[0].pads.size(), 1u);
    EXPECT_EQ(b.parts[0].pads[0].polygons.size(), 1u); // the anchor
    EXPECT_EQ(problem, "1 custom pad primitive(s) past the points a file's pads can take are not read");
}

// The distance of p from the arc: from the circle where p lies within the sweep, else from the
// nearer end.
double fromArc(const TrueArc& t, const Point& p) {
    const double two = 2 * AIGeom::kPi;
    double off = std::fmod(std::atan2(p.second - t.uy, p.first - t.ux) - t.t0 + 2 * two, two);
    if (t.sweep < 0) off = std::fmod(two - off, two);
    if (off <= std::fabs(t.sweep)) return std::fabs(std::hypot(p.first - t.ux, p.second - t.uy) - t.r);
    const Point a = onArc(t, 0), e = onArc(t, 1);
    return std::min(std::hypot(p.first - a.first, p.second - a.second),
                    std::hypot(p.first - e.first, p.second - e.second));
}
double fromChain(const std::vector<Point>& chain, const Point& p) {
    double d = 1e300;
    for (std::size_t k = 0; k + 1 < chain.size(); ++k) d = std::min(d, AIGeom::pointSegment(p, chain[k], chain[k + 1]));
    return d;
}

std::string trackArc(const Point& a, const Point& m, const Point& e) {
    return "(arc (start " + pt(a) + ") (mid " + pt(m) + ") (end " + pt(e) +
           ") (width 0.25) (layer \"F.Cu\") (net 1))\n";
}

// Track arcs of radii from 3 microns to a kilometre, each either way round, and random ones of
// 3 microns to 100 mm over up to a whole turn: every point of the arc through the file's three
// points lies within 0.005 mm of the chords read (the arc sampled evenly and at the middle of
// each chord's span), and every chord within 0.005 mm of the arc (its ends and its middle); the
// chords begin and end at the file's own points.
TEST(KicadReaderArcs, TrackArcsLieWithinTheChordsToleranceOfTheirArc) {
    struct Case {
        std::string name;
        Point centre;
        double r, from, sweep; // degrees
    };
    std::vector<Case> cases{
        {"r 20 over a quarter turn", {50, 50}, 20, 0, 90},
        {"r 11.6 over 40 degrees", {10, 20}, 11.6, 100, 40},
        {"r 50 over half a turn", {0, 0}, 50, -30, 180},
        {"r 0.5 over three quarters", {5, 5}, 0.5, 45, 270},
        {"r 0.003 over 300 degrees", {5, 5}, 0.003, 0, 300},
        {"r 5000 over a quarter turn", {-2500, -2500}, 5000, 0, 90},
        {"r 9000 nearly round", {0, 0}, 9000, 10, 340},
        {"r 1e6 across the board", {0, -1e6 + 10}, 1e6, 89.6, 0.8},
    };
    BvTest::Rng rng(96);
    for (int k = 0; k < 60; ++k)
        cases.push_back({"random " + std::to_string(k),
                         {rng.uniform(-100, 100), rng.uniform(-100, 100)},
                         std::pow(10.0, rng.uniform(-2.5, 2)),
                         rng.uniform(0, 360),
                         rng.uniform(0.5, 359.5)});
    for (const Case& c : cases)
        for (const bool back : {false, true}) {
            SCOPED_TRACE(c.name + (back ? ", drawn back" : ""));
            const auto at = [&](double deg) {
                const double t = deg * AIGeom::kPi / 180;
                return Point{c.centre.first + c.r * std::cos(t), c.centre.second + c.r * std::sin(t)};
            };
            Point a = at(c.from), m = at(c.from + c.sweep / 2), e = at(c.from + c.sweep);
            if (back) std::swap(a, e);
            std::string problem;
            const Board b = readItems(trackArc(a, m, e), &problem);
            EXPECT_EQ(problem, "");
            ASSERT_EQ(b.traces.size(), 1u);
            const std::vector<Point>& chain = b.traces[0].points;
            // The file's points as read at six decimals.
            const auto read = [](const Point& p) { return Point{std::stod(num(p.first)), std::stod(num(p.second))}; };
            const TrueArc t = trueArc(read(a), read(m), read(e));
            ASSERT_GE(chain.size(), 2u);
            EXPECT_EQ(chain.front(), read(a));
            EXPECT_EQ(chain.back(), read(e));
            double chordsOff = 0, arcOff = 0;
            for (std::size_t k = 0; k < chain.size(); ++k) {
                chordsOff = std::max(chordsOff, fromArc(t, chain[k]));
                if (k == 0) continue;
                const Point& p = chain[k - 1];
                const Point middle{(p.first + chain[k].first) / 2, (p.second + chain[k].second) / 2};
                chordsOff = std::max(chordsOff, fromArc(t, middle));
                // The arc at the middle of the chord's span.
                const double half = std::atan2(middle.second - t.uy, middle.first - t.ux);
                arcOff = std::max(arcOff, fromChain(chain, {t.ux + t.r * std::cos(half), t.uy + t.r * std::sin(half)}));
            }
            for (int s = 0; s <= 2000; ++s) arcOff = std::max(arcOff, fromChain(chain, onArc(t, s / 2000.0)));
            EXPECT_LE(chordsOff, kChordMm);
            EXPECT_LE(arcOff, kChordMm);
        }
}

// Track arcs past the points a file's arcs can take (each of 9,000 mm round 340 degrees, some
// 2,800 chords) are read in chords of 10 degrees, and named with how far those fall inside the
// arc; the arcs before them, in file order, keep their tolerance.
TEST(KicadReaderArcs, TrackArcsPastThePointsAFileCanTakeAreNamed) {
    const auto at = [](double deg) {
        const double t = deg * AIGeom::kPi / 180;
        return Point{9000 * std::cos(t), 9000 * std::sin(t)};
    };
    std::string items;
    for (int k = 0; k < 600; ++k) items += trackArc(at(10), at(180), at(350));
    std::string problem;
    const Board b = readItems(items, &problem);
    ASSERT_EQ(b.traces.size(), 600u);
    std::size_t fine = 0, coarse = 0;
    for (std::size_t k = 0; k < b.traces.size(); ++k) {
        const std::size_t n = b.traces[k].points.size();
        if (n == 35) {
            ++coarse;
        } else {
            EXPECT_EQ(coarse, 0u) << k;
            EXPECT_GT(n, 2000u) << k;
            ++fine;
        }
    }
    EXPECT_GT(fine, 0u);
    EXPECT_GT(coarse, 0u);
    // 10 degrees at 9,000 mm: 9000 (1 - cos 5 degrees) = 34.2477 mm inside.
    EXPECT_EQ(problem, std::to_string(coarse) +
                           " track arc(s) past the points the file's polygon and track arcs can take are read in "
                           "chords of 10 degrees, their centre lines up to 34.248 mm inside the arcs");
}

} // namespace

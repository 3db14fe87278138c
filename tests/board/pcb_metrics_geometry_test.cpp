/*
 * Checks the geometry of placed parts and the rules that classify them: where pads and courtyards
 * land after rotation, when courtyards clash, how wide the gap between pads is, and which parts
 * count as carriers, connectors, edge parts or mounting holes. Most tests build small parts with
 * pad() and part() and compare the result with numbers that can be worked out by hand. The random
 * clash test instead places convex rings and compares courtyardsClash with an overlap oracle,
 * whose crossing, containment and distance maths sits in the unnamed namespace.
 */
#include "board/pcb_metrics.h"
#include "board/pcb_metrics_detail.h"

#include "support/builders.h"
#include "support/rng.h"

#include <gtest/gtest.h>

using namespace AIPcbMetrics;
using BvTest::pad;
using BvTest::part;

// A name with no entry in nets reads as "signal", which is why GND gives that answer before nets
// is filled and "gnd" still gives it afterwards.
TEST(BoardModel, DefaultsAndNetKind) {
    Board b;
    EXPECT_FALSE(b.hasOutline);
    EXPECT_EQ(b.hostCount, -1);
    EXPECT_EQ(b.netKind("GND"), "signal");
    b.nets = {{"GND", "ground", "", 0, 0}, {"VCC", "supply", "", 0, 0}, {"GND", "other", "", 0, 0}};
    EXPECT_EQ(b.netKind("GND"), "ground"); // the first entry of a name
    EXPECT_EQ(b.netKind("gnd"), "signal"); // exact case
    // Comparing addresses pins down that netKind returns a reference to the stored kind, not a
    // copy. Such a reference lasts only as long as the nets entry it points into.
    EXPECT_EQ(&b.netKind("VCC"), &b.nets[1].kind);

    Board::Via v;
    EXPECT_EQ(v.fromLayer, 0);
    EXPECT_EQ(v.toLayer, 31);
    EXPECT_DOUBLE_EQ(v.size, 0.6);
    EXPECT_DOUBLE_EQ(v.drill, 0.3);
    EXPECT_EQ(v.id, -1);
    EXPECT_EQ(Board::Trace{}.id, -1);
    EXPECT_TRUE(Part{}.courtyardCounts);
}

// Positive rotation carries +x towards +y: the pad at (1, 0) on a part at (10, 10) lands at (10,
// 11) when the part is turned by 90.
TEST(PadGeometry, CentreFollowsPartRotation) {
    Part p;
    p.x = 10;
    p.y = 10;
    const Pad q = pad("1", "", 1, 0, 1, 1);
    struct Case {
        double rot, x, y;
    } cases[] = {{0, 11, 10}, {90, 10, 11}, {180, 9, 10}, {270, 10, 9}};
    for (const Case& c : cases) {
        p.rotation = c.rot;
        const Point at = padCentre(p, q);
        // The tolerance absorbs rounding in the sine and cosine, since 90 degrees has no exact
        // value in radians and its cosine does not come out as exactly 0.
        EXPECT_NEAR(at.first, c.x, 1e-12) << c.rot;
        EXPECT_NEAR(at.second, c.y, 1e-12) << c.rot;
    }
    // The copper offset turns with part plus pad rotation.
    Pad off = pad("1", "", 0, 0, 1, 1);
    // The pad sits on the part's origin, so only the copper offset moves the centre: (1, 0) turned
    // by the pad's 90 becomes (0, 1), giving (10, 11).
    off.shapeDx = 1;
    off.rotation = 90;
    p.rotation = 0;
    const Point at = padCentre(p, off);
    EXPECT_NEAR(at.first, 10, 1e-12);
    EXPECT_NEAR(at.second, 11, 1e-12);
}

TEST(PadGeometry, BoxRoundsHalfExtentsAndTakesCustomPoints) {
    Part p;
    p.x = 5;
    p.y = 5;
    Pad q = pad("1", "", 0, 0, 1, 2);
    double x0, y0, x1, y1;
    p.rotation = 90;
    // Half extents of 0.5 and 1 swap at a quarter turn, so the box reaches 1 to each side in x and
    // 0.5 in y around (5, 5).
    padBox(p, q, x0, y0, x1, y1);
    EXPECT_DOUBLE_EQ(x0, 4);
    EXPECT_DOUBLE_EQ(x1, 6);
    EXPECT_DOUBLE_EQ(y0, 4.5);
    EXPECT_DOUBLE_EQ(y1, 5.5);
    p.rotation = 45;
    padBox(p, q, x0, y0, x1, y1);
    // At 45 degrees both half extents are (0.5 + 1) * 0.70710678 = 1.06066017, which is expected
    // here rounded to six decimals. An unrounded result would miss by about 1.7e-7 and fail.
    EXPECT_DOUBLE_EQ(x1 - 5, 1.060660);
    EXPECT_DOUBLE_EQ(5 - y0, 1.060660);
    // Custom outline points widen the box, unrounded.
    p.rotation = 0;
    // The point at x = 3 pushes the right side to 5 + 3 = 8. The one at y = -0.25 lies within the
    // pad's half height of 1, so the lower side stays at 5 - 1 = 4: points extend the rectangle's
    // box and do not replace it.
    q.polygons = {{{3, 0}, {0, -0.25}}};
    padBox(p, q, x0, y0, x1, y1);
    EXPECT_DOUBLE_EQ(x1, 8);
    EXPECT_DOUBLE_EQ(y0, 4);
}

// Layers 0 and 31 are the two sides a part can sit on here. otherSide swaps the side relative to
// the part, so the same pad answers for 31 on a top part and for 0 on a bottom one, while a
// through-hole pad is also found on inner layer 2.
TEST(PadGeometry, Layers) {
    Part top, bottom;
    bottom.layer = 31;
    Pad smd = pad("1", "", 0, 0, 1, 1);
    Pad other = smd;
    other.otherSide = true;
    Pad th = smd;
    th.throughHole = true;
    Pad drilled = smd;
    // A drill size alone does not carry a pad to the far side; the throughHole flag has to be set.
    drilled.drill = 1;
    EXPECT_TRUE(padOnLayer(top, smd, 0));
    EXPECT_FALSE(padOnLayer(top, smd, 31));
    EXPECT_TRUE(padOnLayer(bottom, smd, 31));
    EXPECT_TRUE(padOnLayer(top, other, 31));
    EXPECT_TRUE(padOnLayer(bottom, other, 0));
    EXPECT_TRUE(padOnLayer(top, th, 2));
    EXPECT_FALSE(padOnLayer(top, drilled, 31));
}

TEST(Courtyard, CornersAndFallbackToBox) {
    Part p = part("U1", 10, 0, -1, -2, 1, 2, 90);
    const Ring c = courtyard(p);
    ASSERT_EQ(c.size(), 4u);
    // A quarter turn maps (x, y) to (-y, x). Corner (-1, -2) becomes (2, -1) and lands at (12,
    // -1); the opposite corner (1, 2) becomes (-2, 1) and lands at (8, 1).
    EXPECT_NEAR(c[0].first, 12, 1e-12);
    EXPECT_NEAR(c[0].second, -1, 1e-12);
    EXPECT_NEAR(c[2].first, 8, 1e-12);
    EXPECT_NEAR(c[2].second, 1, 1e-12);
    p.hasCourtyard = false;
    p.minX = 1;
    p.minY = 2;
    p.maxX = 3;
    p.maxY = 4;
    const Ring box = courtyard(p);
    // The box is already in board coordinates, so its corners come back as they are although the
    // part is still rotated by 90. With no trigonometry involved, exact equality holds.
    EXPECT_EQ(box, (Ring{{1, 2}, {3, 2}, {3, 4}, {1, 4}}));
}

TEST(Courtyard, ClashWithGap) {
    const Part a = part("A", 0, 0, 0, 0, 1, 1);
    Part touching = part("B", 1, 0, 0, 0, 1, 1);
    Part overlapping = part("C", 0.99, 0, 0, 0, 1, 1);
    // Sharing the edge x = 1 is no clash at gap 0, but any required clearance, such as 0.1, turns
    // the same placement into one.
    EXPECT_FALSE(courtyardsClash(a, touching, 0));
    EXPECT_TRUE(courtyardsClash(a, touching, 0.1));
    EXPECT_TRUE(courtyardsClash(a, overlapping, 0));
    // A negative gap tolerates overlap: the parts share a strip 0.01 wide, less than the 0.02
    // allowed.
    EXPECT_FALSE(courtyardsClash(a, overlapping, -0.02));
    overlapping.layer = 31;
    EXPECT_FALSE(courtyardsClash(a, overlapping, 0));
}

// A simple ring of n corners splits into n - 2 triangles, so the L with 6 corners gives 4. The
// ring with a collinear corner has 5 corners but gives 2 pieces, as the corner at (2, 0) adds no
// area.
TEST(Courtyard, PiecesByEarClipping) {
    Part p = part("U1", 0, 0, 0, 0, 10, 10);
    struct Case {
        const char* name;
        Ring ring;
        std::size_t pieces;
    } cases[] = {
        {"triangle", {{0, 0}, {4, 0}, {0, 3}}, 1},
        {"L", {{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}}, 4},
        {"collinear corner", {{0, 0}, {2, 0}, {4, 0}, {4, 4}, {0, 4}}, 2},
        {"clockwise square", {{0, 0}, {0, 4}, {4, 4}, {4, 0}}, 2},
    };
    for (const Case& c : cases) {
        p.courtyardPolygons = {c.ring};
        const std::vector<Ring> pieces = detail::courtyardPieces(p);
        EXPECT_EQ(pieces.size(), c.pieces) << c.name;
        double area = 0;
        // Half the absolute cross product of two sides is a triangle's area, whatever its winding.
        // The sum must match the ring's own area, which catches pieces that overlap or leave a
        // hole even when their number is right.
        for (const Ring& t : pieces)
            area += std::fabs((t[1].first - t[0].first) * (t[2].second - t[0].second) -
                              (t[2].first - t[0].first) * (t[1].second - t[0].second)) / 2;
        // The shoelace sum gives twice the signed area. For the L it is 4 + 3 + 3 + 4 = 14, so the
        // pieces must add up to 7; fabs below covers the clockwise ring, whose sum is negative.
        double want = 0;
        for (std::size_t i = 0; i < c.ring.size(); ++i) {
            const Point u = c.ring[i], v = c.ring[(i + 1) % c.ring.size()];
            want += u.first * v.second - v.first * u.second;
        }
        EXPECT_NEAR(area, std::fabs(want) / 2, 1e-9) << c.name;
    }
    // A ring of two points makes the whole part fall back to its quadrilateral.
    p.courtyardPolygons = {{{0, 0}, {4, 0}, {0, 3}}, {{0, 0}, {1, 1}}};
    EXPECT_EQ(detail::courtyardPieces(p), std::vector<Ring>{courtyard(p)});
    // Without hasCourtyard the polygons are not read.
    p.courtyardPolygons = {{{0, 0}, {4, 0}, {0, 3}}};
    p.hasCourtyard = false;
    EXPECT_EQ(detail::courtyardPieces(p).size(), 1u);
    EXPECT_EQ(detail::courtyardPieces(p)[0], courtyard(p));
}

// Two single points report a clash even at 50 apart on both axes, while an empty ring does not
// clash with a triangle. A true result for such degenerate rings therefore says nothing about
// distance.
TEST(Courtyard, PointRingsAlwaysClash) {
    EXPECT_TRUE(detail::convexClash({{0, 0}}, {{50, 50}}, 0));
    EXPECT_FALSE(detail::convexClash({}, {{0, 0}, {1, 0}, {0, 1}}, 0));
}

namespace {

// Cross product of o to a and o to b: its sign tells on which side of the line through o and a the
// point b lies, and 0 means all three are collinear.
double crossOf(Point o, Point a, Point b) {
    return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
}

// The segments cross when each one's ends lie on opposite sides of the other. A zero is grouped
// with the negative side, so segments that merely touch can get either answer.
bool properCross(Point a, Point b, Point c, Point d) {
    const double d1 = crossOf(a, b, c), d2 = crossOf(a, b, d), d3 = crossOf(c, d, a), d4 = crossOf(c, d, b);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}

// Even-odd rule: counts the edges that a ray from p towards +x crosses and flips the answer at
// each. Comparing with > on both ends counts a corner at p's height for one side only and also
// keeps horizontal edges, which would divide by zero, out of the formula.
bool insideConvexOrConcave(Point p, const Ring& r) {
    bool in = false;
    for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
        if ((r[i].second > p.second) != (r[j].second > p.second) &&
            p.first < r[i].first + (p.second - r[i].second) * (r[j].first - r[i].first) / (r[j].second - r[i].second))
            in = !in;
    return in;
}

// Interiors of two simple polygons overlap: an edge pair crosses or a corner lies inside.
bool overlapOracle(const Ring& a, const Ring& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j)
            if (properCross(a[i], a[(i + 1) % a.size()], b[j], b[(j + 1) % b.size()])) return true;
    // With no crossing edges, the rings are either apart or one lies wholly inside the other, so
    // testing a single corner of each settles it. Both rings must have at least one corner.
    return insideConvexOrConcave(a[0], b) || insideConvexOrConcave(b[0], a);
}

// Projects p onto the line and clamps t so the nearest point stays on the segment. For p = (2, 1)
// and the segment (0, 0) to (1, 0), t = 2 is clamped to 1 and the distance is hypot(1, 1), about
// 1.414. The ends must differ, or t becomes 0 / 0.
double segDist(Point p, Point a, Point b) {
    const double ex = b.first - a.first, ey = b.second - a.second;
    double t = ((p.first - a.first) * ex + (p.second - a.second) * ey) / (ex * ex + ey * ey);
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.first - a.first - t * ex, p.second - a.second - t * ey);
}

// The shortest distance between two separate polygons is always reached at a corner of one of
// them, so corners against edges, taken both ways, are enough. For crossing rings the result is
// not 0, so overlap has to be ruled out first.
double ringGap(const Ring& a, const Ring& b) {
    double best = 1e300;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) {
            best = std::min(best, segDist(a[i], b[j], b[(j + 1) % b.size()]));
            best = std::min(best, segDist(b[j], a[i], a[(i + 1) % a.size()]));
        }
    return best;
}

Ring randomConvex(BvTest::Rng& rng, double cx, double cy) {
    const int n = 3 + rng.below(6);
    std::vector<double> angles;
    for (int i = 0; i < n; ++i) angles.push_back(rng.uniform(0, 6.283185307179586));
    // Points on one circle joined in angle order form a convex ring; without the sort the edges
    // could cross. The later reversal of some rings brings in both windings.
    std::sort(angles.begin(), angles.end());
    const double r = rng.uniform(0.5, 3);
    Ring ring;
    for (double t : angles) ring.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
    if (rng.chance(0.5)) std::reverse(ring.begin(), ring.end());
    return ring;
}

// Takes rings in the part's own frame and sets the box from their rotated and shifted corners. The
// bounds start inverted at 1e300 and -1e300, so the first corner replaces all four.
Part polygonPart(const std::string& ref, std::vector<Ring> rings, double x, double y, double rotation) {
    Part p = part(ref, x, y, 0, 0, 0, 0, rotation);
    p.courtyardPolygons = std::move(rings);
    p.minX = p.minY = 1e300;
    p.maxX = p.maxY = -1e300;
    const double t = rotation * 3.141592653589793 / 180;
    // Has to read the rings from the part, as the parameter was moved from above.
    for (const Ring& r : p.courtyardPolygons)
        for (const Point& q : r) {
            const double bx = x + q.first * std::cos(t) - q.second * std::sin(t);
            const double by = y + q.first * std::sin(t) + q.second * std::cos(t);
            p.minX = std::min(p.minX, bx);
            p.minY = std::min(p.minY, by);
            p.maxX = std::max(p.maxX, bx);
            p.maxY = std::max(p.maxY, by);
        }
    return p;
}

// Gives the oracle a ring in board coordinates: rotate first, then shift. At (2, 3) and 90 degrees
// the point (1, 0) goes to (2, 4); shifting first would swing the part around the board's origin.
Ring onBoard(const Part& p, const Ring& r) {
    const double t = p.rotation * 3.141592653589793 / 180;
    Ring out;
    for (const Point& q : r)
        out.push_back({p.x + q.first * std::cos(t) - q.second * std::sin(t), p.y + q.first * std::sin(t) + q.second * std::cos(t)});
    return out;
}

} // namespace

TEST(Courtyard, ClashMatchesPolygonOverlapOnRandomConvexRings) {
    BvTest::Rng rng(7);
    int clashes = 0, checked = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const Ring ra = randomConvex(rng, 0, 0), rb = randomConvex(rng, 0, 0);
        const Part a = polygonPart("A", {ra}, rng.uniform(-2, 2), rng.uniform(-2, 2), rng.uniform(-180, 180));
        const Part b = polygonPart("B", {rb}, rng.uniform(-5, 5), rng.uniform(-5, 5), rng.uniform(-180, 180));
        const Ring ba = onBoard(a, ra), bb = onBoard(b, rb);
        const bool overlap = overlapOracle(ba, bb);
        const double gap = overlap ? 0 : ringGap(ba, bb);
        if (!overlap && gap < 1e-6) continue; // touching within rounding: either answer holds
        ++checked;
        const bool clash = courtyardsClash(a, b, 0);
        clashes += clash;
        EXPECT_EQ(clash, overlap) << "trial " << trial;
        // With a positive gap the test may err towards a clash, never away from one.
        const double g = rng.uniform(0.05, 1);
        // Only one direction is asserted. With g = 0.5, a real gap of 0.3 must clash, while at 0.6
        // either answer passes.
        if (overlap || gap < g - 1e-9) {
            EXPECT_TRUE(courtyardsClash(a, b, g)) << "trial " << trial;
        }
        // Rotated rectangles take the quadrilateral road.
        const Part qa = part("A", a.x, a.y, -1, -0.5, 1, 0.5, a.rotation);
        const Part qb = part("B", b.x, b.y, -0.7, -1.5, 0.7, 1.5, b.rotation);
        // These corners come from courtyard() itself, so this half checks the clash decision and
        // not where the corners are placed.
        const Ring ca = courtyard(qa), cb = courtyard(qb);
        const bool qOverlap = overlapOracle(ca, cb);
        if (qOverlap || ringGap(ca, cb) > 1e-6) {
            EXPECT_EQ(courtyardsClash(qa, qb, 0), qOverlap) << "trial " << trial;
        }
    }
    // Keeps the loop from passing on one-sided data: fewer than 100 of the 3000 trials may be
    // skipped, and both outcomes must turn up more than 300 times.
    EXPECT_GT(checked, 2900);
    EXPECT_GT(clashes, 300);
    EXPECT_LT(clashes, checked - 300);
}

TEST(PadGeometry, PadGap) {
    Part p;
    const Pad round = pad("1", "", 0, 0, 1, 1, "circle");
    Pad far = round;
    far.dx = 1.5;
    // Circles of diameter 1 with centres 1.5 apart leave 1.5 - 0.5 - 0.5 = 0.5. At 0.8 the same
    // sum is -0.2, and an overlap is reported as 0, never as a negative gap.
    EXPECT_NEAR(padGap(p, round, p, far), 0.5, 1e-12);
    far.dx = 0.8;
    EXPECT_EQ(padGap(p, round, p, far), 0);
    const Pad big = pad("2", "", 0.2, 0, 4, 4);
    EXPECT_EQ(padGap(p, round, p, big), 0); // centre inside the rectangle
    EXPECT_EQ(padGap(p, big, p, round), 0);
    Pad side = pad("3", "", 5, 0, 2, 2);
    // The square's near side is at 5 - 1 = 4 and the circle ends at 0.5, which leaves 3.5 in
    // either argument order.
    EXPECT_NEAR(padGap(p, round, p, side), 3.5, 1e-12);
    EXPECT_NEAR(padGap(p, side, p, round), 3.5, 1e-12);
    const Pad rectA = pad("4", "", 0, 0, 2, 2);
    Pad rectB = pad("5", "", 3, 3, 2, 2);
    // The nearest corners are (1, 1) and (2, 2), so the gap is the diagonal between them.
    EXPECT_NEAR(padGap(p, rectA, p, rectB), std::sqrt(2.0), 1e-12);
    rectB.dx = rectB.dy = 1.5;
    EXPECT_EQ(padGap(p, rectA, p, rectB), 0);
}

TEST(Classifiers, CarrierSizeDrillsAndRim) {
    // Alternates drilled pads between the two long sides, 1 in from the edge, with y running from
    // 1 up to the pad count. Twelve pads on a 40 by 40 outline thus all lie near the rim.
    auto module = [](int pads, double w, double h) {
        Part m = part("M1", 0, 0, 0, 0, w, h);
        for (int i = 0; i < pads; ++i) {
            Pad q = pad(std::to_string(i + 1), "", i % 2 ? 1 : w - 1, 1 + i, 1.7, 1.7);
            q.throughHole = true;
            q.drill = 1;
            m.pads.push_back(q);
        }
        return m;
    };
    EXPECT_FALSE(isCarrier(module(11, 40, 40)));
    EXPECT_TRUE(isCarrier(module(12, 40, 40)));
    EXPECT_FALSE(isCarrier(module(12, 50, 16)));
    Part m = module(12, 40, 40);
    // Leaves 11 drilled pads out of 12, one short, just like the first module.
    m.pads[3].throughHole = false;
    m.pads[3].drill = 0;
    EXPECT_FALSE(isCarrier(m));
    m = module(12, 40, 40);
    // Puts the pad 19 from the nearest edge of the 40 by 40 outline.
    m.pads[5].dx = 21;
    m.pads[5].dy = 19;
    EXPECT_FALSE(isCarrier(m)); // a drilled pad in the middle
    m.hasCourtyard = false;     // judged by its box, no rim rule
    m.minX = 0;
    m.minY = 0;
    m.maxX = 40;
    m.maxY = 40;
    EXPECT_TRUE(isCarrier(m));
}

// The letters in front must match a connector prefix as a whole, in either case: CN1 counts but
// CNA does not, and JP1 and PS1 are not read as J and P. A bare J or CN is enough, a bare P is
// not. Every connector row is also an edge part, while words such as Edge, RightAngle or a
// separate RA make an edge part without making a connector.
TEST(Classifiers, ConnectorsAndEdgeParts) {
    struct Case {
        const char* ref;
        const char* footprint;
        bool connector, edge;
    } cases[] = {
        {"J12", "", true, true},       {"J_USB", "", true, true},      {"J", "", true, true},
        {"P3", "", true, true},        {"CN1", "", true, true},        {"CN", "", true, true},
        {"CON2", "", true, true},      {"USB1", "", true, true},       {"j1", "", true, true},
        {"JP1", "", false, false},     {"PS1", "", false, false},      {"CNA", "", false, false},
        {"P", "", false, false},       {"X1", "conn_01x04", true, true}, {"X2", "USB_C_Receptacle", true, true},
        {"R1", "R_0805", false, false}, {"D1", "LED_Edge_1206", false, true}, {"SW1", "SW_RightAngle", false, true},
        {"K1", "Relay_RAx", false, false}, {"K2", "Relay_RA_", false, true},
    };
    for (const Case& c : cases) {
        Part p;
        p.ref = c.ref;
        p.footprint = c.footprint;
        EXPECT_EQ(isConnector(p), c.connector) << c.ref << " " << c.footprint;
        EXPECT_EQ(isEdgeMount(p), c.edge) << c.ref << " " << c.footprint;
    }
}

// A footprint is a connector's where a word of its library or name says so, read from KiCad's own
// library names: never a piece of a maker's name or of another word, a socket that names its IC
// package is that package's, SMA beside a diode's word the diode's package. A reference the
// connector letters do not name (X) leaves it to the footprint.
TEST(Classifiers, ConnectorByTheWordsOfItsFootprint) {
    struct Case {
        const char* footprint;
        bool connector;
    } cases[] = {
        {"Connector_PinHeader_2.54mm:PinHeader_1x05_P2.54mm_Vertical", true},
        {"PinHeader_1x05_P2.54mm_Vertical", true},
        {"PinSocket_1x04_P2.54mm_Vertical", true},
        {"JST_PH_B5B-PH-K_1x05_P2.00mm_Vertical", true},
        {"Molex_CLIK-Mate_502382-0270_1x02-1MP_P1.25mm_Vertical", true},
        {"Connector_USB:USB_C_Receptacle_HRO_TYPE-C-31-M-12", true},
        {"USB3_Micro-B_Connfly_DS1104-01", true},
        {"SMA_Amphenol_132134-10_Vertical", true},
        {"U.FL_Hirose_U.FL-R-SMT-1_Vertical", true},
        {"BarrelJack_CUI_PJ-036AH-SMT_Horizontal", true},
        {"Jack_3.5mm_CUI_SJ-3523-SMT_Horizontal", true},
        {"TerminalBlock_Phoenix_MKDS-1,5-10-5.08_1x10_P5.08mm_Horizontal", true},
        {"RJ45_Amphenol_RJHSE5380", true},
        {"Connector_Dsub:DSUB-9_Male_EdgeMount_P2.77mm", true},
        {"Socket:3M_Textool_240-1288-00-0602J_2x20_P2.54mm", true},
        {"connect:1pin", true},
        {"Oscillator:Oscillator_SMD_OCXO_ConnorWinfield_OH300", false},
        {"Package_DIP:DIP-8_W7.62mm_Socket", false},
        {"Package_DIP:DIP-4_W7.62mm_SMDSocket_SmallPads", false},
        {"Package_LCC:PLCC-84_THT-Socket", false},
        {"Sockets:PLCC84", false},
        {"Diode_SMD:D_SMA", false},
        {"Diode_SMD:D_SMA_Handsoldering", false},
        {"Inductor_SMD:L_CommonModeChoke_Coilcraft_0603USB", false},
        {"LED_SMD:LED_Lumex_SML-LX0404SIUPGUSB", false},
        {"Resistor_SMD:R_Shunt_Vishay_WSR2_WSR3_KelvinConnection", false},
        {"Module:Raspberry_Pi_Zero_Socketed_THT_FaceDown_MountingHoles", false},
        {"Crystal:Crystal_SMD_3225-4Pin_3.2x2.5mm", false},
        {"Pomagtor:RD90_LZH0230529-004_DJ-5PIN_PH2_54", false}, // nothing in its name says connector
    };
    // Near twins show where the line runs: USB_C_Receptacle counts but 0603USB does not, and
    // SMA_Amphenol counts but D_SMA does not.
    for (const Case& c : cases) {
        Part p;
        p.ref = "X1";
        p.footprint = c.footprint;
        EXPECT_EQ(isConnector(p), c.connector) << c.footprint;
    }
}

TEST(Classifiers, FixedAndMountingHoles) {
    Part p;
    p.ref = "H1";
    p.footprint = "MountingHole_3.2mm_M3";
    EXPECT_TRUE(isMountingHole(p));
    EXPECT_TRUE(isMechanicallyFixed(p));
    p.footprint = "Arduino_Uno_Shield";
    EXPECT_FALSE(isMountingHole(p));
    // Fixed is the wider class: a shield's position is given although it is no mounting hole.
    EXPECT_TRUE(isMechanicallyFixed(p));
    p.footprint = "R_0603";
    EXPECT_FALSE(isMechanicallyFixed(p));

    // A connector whose footprint names the mounting holes of its shell is no mounting hole.
    struct Case {
        const char* footprint;
        std::vector<std::pair<const char*, const char*>> pads; // name, net
        bool hole;
    };
    // Pads help decide: several pads sharing one name and net still make a hole, and so does an
    // empty list, while the connector rows carry differently named pads, with or without nets.
    const Case cases[] = {
        {"Connector_Dsub:DSUB-9_Female_Horizontal_P2.77x2.84mm_EdgePinOffset7.70mm_Housed_MountingHolesOffset9.12mm",
         {{"0", ""}, {"0", ""}, {"1", "TX"}, {"2", "RX"}, {"3", ""}, {"5", "GND"}}, false},
        {"Connector_Dsub:DSUB-9_Male_MountingHolesOffset9.12mm", {{"1", ""}, {"2", ""}, {"MH", ""}}, false},
        {"MountingHole:MountingHole_3.2mm_M3", {{"", ""}}, true},
        {"MountingHole:MountingHole_3.2mm_M3_Pad_Via", {{"1", "GND"}, {"1", "GND"}, {"1", "GND"}}, true},
        {"MountingHole:MountingHole_3.2mm_M3_Pad", {{"1", "GND"}}, true},
        {"Mounting_Holes:MountingHole_2.5mm", {}, true},
    };
    for (const Case& c : cases) {
        Part q;
        // P followed by a digit is a connector reference, yet the hole rows must still come out as
        // holes.
        q.ref = "P1";
        q.footprint = c.footprint;
        for (const auto& [name, net] : c.pads) q.pads.push_back(BvTest::pad(name, net, 0, 0, 1, 1));
        EXPECT_EQ(isMountingHole(q), c.hole) << c.footprint;
        EXPECT_EQ(isMechanicallyFixed(q), c.hole) << c.footprint;
    }
}

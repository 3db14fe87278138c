#pragma once
// The plain-geometry kernel every engine shares: the point type, the two values of pi,
// angle conversion, point-segment distance, ring areas and point-in-ring tests. Light on
// purpose: no board types, no index. Millimetres, +X right, +Y down.
//
// The ring functions take any sequence of points whose element has members x and y
// (AIGeom::Vec, AIBoardDefinition::Pt) or first and second (AIPcbMetrics::Point); a ring is
// closed, its last point joined to its first.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace AIGeom {

struct Vec {
    double x = 0;
    double y = 0;
};

// pi as courtyards, pad orientation, the copper kernel and most angles use it.
inline constexpr double kPi = 3.141592653589793;
// The 15-digit pi that pad centres, mounting drills and the board definition's circles and
// area use; kept apart so those texts stay as they are.
inline constexpr double kPiShort = 3.14159265358979;
inline constexpr double kTwoPiShort = 6.28318530717958;

// The slack of a millimetre figure held against a limit (a fabrication minimum, a size to fit
// within): met to within this is met, so that sums of exact figures are not failed by rounding.
inline constexpr double kLimitSlackMm = 1e-9;

// Degrees to radians as deg * pi / 180, and back as rad * 180 / pi.
constexpr double radians(double deg) { return deg * kPi / 180; }
constexpr double degrees(double rad) { return rad * 180 / kPi; }
// The same with kPiShort, for pad centres.
constexpr double radiansShort(double deg) { return deg * kPiShort / 180; }

// The point adapter: x and y of a point with members x and y, or first and second.
template <class P> constexpr double xOf(const P& p) {
    if constexpr (requires { p.x; }) return p.x;
    else return p.first;
}
template <class P> constexpr double yOf(const P& p) {
    if constexpr (requires { p.y; }) return p.y;
    else return p.second;
}

// Squared distance from (x, y) to the segment a-b: the projection is clamped to the segment;
// a segment of zero length is its first end.
inline double pointSegmentSq(double x, double y, double ax, double ay, double bx, double by) {
    const double ex = bx - ax, ey = by - ay;
    const double l2 = ex * ex + ey * ey;
    double t = l2 > 0 ? ((x - ax) * ex + (y - ay) * ey) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double dx = x - (ax + t * ex), dy = y - (ay + t * ey);
    return dx * dx + dy * dy;
}
inline double pointSegment(double x, double y, double ax, double ay, double bx, double by) {
    return std::sqrt(pointSegmentSq(x, y, ax, ay, bx, by));
}
template <class P> double pointSegmentSq(const P& p, const P& a, const P& b) {
    return pointSegmentSq(xOf(p), yOf(p), xOf(a), yOf(a), xOf(b), yOf(b));
}
template <class P> double pointSegment(const P& p, const P& a, const P& b) {
    return std::sqrt(pointSegmentSq(p, a, b));
}

// Proper crossing: each segment's ends lie strictly on opposite sides of the other's line.
// Touching, an end on the other segment and collinear overlaps do not count.
inline bool segmentsCross(double ax1, double ay1, double ax2, double ay2, double bx1, double by1, double bx2,
                          double by2) {
    const double o1 = (ax2 - ax1) * (by1 - ay1) - (bx1 - ax1) * (ay2 - ay1);
    const double o2 = (ax2 - ax1) * (by2 - ay1) - (bx2 - ax1) * (ay2 - ay1);
    const double o3 = (bx2 - bx1) * (ay1 - by1) - (ax1 - bx1) * (by2 - by1);
    const double o4 = (bx2 - bx1) * (ay2 - by1) - (ax2 - bx1) * (by2 - by1);
    return ((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0));
}
// Squared least distance of two segments: 0 when they cross properly, else the least of the
// four end-to-segment distances (so touching and collinear overlaps come out 0 too).
inline double segmentSegmentSq(double ax1, double ay1, double ax2, double ay2, double bx1, double by1, double bx2,
                               double by2) {
    if (segmentsCross(ax1, ay1, ax2, ay2, bx1, by1, bx2, by2)) return 0;
    return std::min(std::min(pointSegmentSq(ax1, ay1, bx1, by1, bx2, by2), pointSegmentSq(ax2, ay2, bx1, by1, bx2, by2)),
                    std::min(pointSegmentSq(bx1, by1, ax1, ay1, ax2, ay2), pointSegmentSq(bx2, by2, ax1, ay1, ax2, ay2)));
}
inline double segmentSegment(double ax1, double ay1, double ax2, double ay2, double bx1, double by1, double bx2,
                             double by2) {
    return std::sqrt(segmentSegmentSq(ax1, ay1, ax2, ay2, bx1, by1, bx2, by2));
}
template <class P> bool segmentsCross(const P& a1, const P& a2, const P& b1, const P& b2) {
    return segmentsCross(xOf(a1), yOf(a1), xOf(a2), yOf(a2), xOf(b1), yOf(b1), xOf(b2), yOf(b2));
}
template <class P> double segmentSegment(const P& a1, const P& a2, const P& b1, const P& b2) {
    return segmentSegment(xOf(a1), yOf(a1), xOf(a2), yOf(a2), xOf(b1), yOf(b1), xOf(b2), yOf(b2));
}

// Orientation of w against the line u->v: (v - u) x (w - u); above 0 when w lies to the left
// in +Y-up terms (to the right on a +Y-down board).
template <class P> double orientation(const P& u, const P& v, const P& w) {
    return (xOf(v) - xOf(u)) * (yOf(w) - yOf(u)) - (xOf(w) - xOf(u)) * (yOf(v) - yOf(u));
}

// Twice the signed area of the ring by the shoelace sum of x_i * y_(i+1) - x_(i+1) * y_i:
// above 0 for a ring turning from +X towards +Y.
template <class Ring> double shoelaceSum(const Ring& ring) {
    const std::size_t n = ring.size();
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& a = ring[i];
        const auto& b = ring[(i + 1) % n];
        s += xOf(a) * yOf(b) - xOf(b) * yOf(a);
    }
    return s;
}
// The enclosed area: |shoelace sum| / 2; 0 for fewer than three points.
template <class Ring> double ringArea(const Ring& ring) {
    if (ring.size() < 3) return 0;
    return std::fabs(shoelaceSum(ring)) / 2;
}

// Least distance from p to any edge of the closed ring; 1e300 for an empty ring, the
// distance to the point for a ring of one.
template <class Ring, class P> double ringEdgeDistance(const Ring& ring, const P& p) {
    const std::size_t n = ring.size();
    double best = 1e300;
    for (std::size_t i = 0; i < n; ++i) best = std::min(best, pointSegment(p, ring[i], ring[(i + 1) % n]));
    return best;
}

// Even-odd rule, crossings measured from the current point: walking the edges from the
// previous point j to the current one i (the first edge runs from the last point to the
// first), an edge counts when exactly one of its ends has y greater than the point's y and
// x < x_i + (y - y_i) * (x_j - x_i) / (y_j - y_i). A point on a left or bottom edge tends
// to count inside, on a right or top edge outside. Fewer than three points hold nothing.
template <class Ring> bool insideEvenOdd(const Ring& ring, double x, double y) {
    const std::size_t n = ring.size();
    if (n < 3) return false;
    bool in = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = xOf(ring[i]), yi = yOf(ring[i]), xj = xOf(ring[j]), yj = yOf(ring[j]);
        if ((yi > y) != (yj > y) && x < xi + (y - yi) * (xj - xi) / (yj - yi)) in = !in;
    }
    return in;
}

// Even-odd rule, crossings measured from the previous point: an edge from the previous
// point a to the current one b counts when exactly one end has y greater than the point's
// y and a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y) > x. The same boundary as insideEvenOdd
// up to rounding of the crossing. Fewer than three points hold nothing.
template <class Ring> bool insideEvenOddFromPrevious(const Ring& ring, double x, double y) {
    const std::size_t n = ring.size();
    if (n < 3) return false;
    bool in = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double ax = xOf(ring[j]), ay = yOf(ring[j]), bx = xOf(ring[i]), by = yOf(ring[i]);
        if ((ay > y) != (by > y) && ax + (y - ay) * (bx - ax) / (by - ay) > x) in = !in;
    }
    return in;
}

// Edge band then even-odd: true when p lies within `band` of an edge (touching counts), else
// insideEvenOdd. Fewer than three points hold nothing.
template <class Ring, class P> bool insideOrNearEdge(const Ring& ring, const P& p, double band) {
    if (ring.size() < 3) return false;
    if (ringEdgeDistance(ring, p) <= band) return true;
    return insideEvenOdd(ring, xOf(p), yOf(p));
}

// Many points on one line y = const against a closed ring of three or more points: the
// edges whose boxes come within `reach` of the line and the edges the line crosses, taken
// once. near and insideEvenOdd give what ringEdgeDistance and insideEvenOdd give for a band
// up to reach less a rounding margin: an edge farther than reach cannot come within it.
template <class Ring> class RingRow {
public:
    RingRow(const Ring& ring, double reach) : ring_(ring), reach_(reach) {}

    void at(double y) {
        y_ = y;
        near_.clear();
        crossed_.clear();
        const std::size_t n = ring_.size();
        for (std::size_t i = 0; i < n; ++i) {
            const auto &a = ring_[i], &b = ring_[(i + 1) % n], &prev = ring_[i == 0 ? n - 1 : i - 1];
            if (std::min(yOf(a), yOf(b)) - reach_ <= y && y <= std::max(yOf(a), yOf(b)) + reach_) near_.push_back(i);
            if ((yOf(a) > y) != (yOf(prev) > y)) crossed_.push_back(i);
        }
    }
    // Some edge within `band` of (x, y): closer than it, or touching it too when `touching`.
    bool near(double x, double band, bool touching) const {
        const std::size_t n = ring_.size();
        for (std::size_t i : near_) {
            const auto &a = ring_[i], &b = ring_[(i + 1) % n];
            if (x < std::min(xOf(a), xOf(b)) - reach_ || x > std::max(xOf(a), xOf(b)) + reach_) continue;
            const double d = pointSegment(x, y_, xOf(a), yOf(a), xOf(b), yOf(b));
            if (d < band || (touching && d == band)) return true;
        }
        return false;
    }
    bool insideEvenOdd(double x) const {
        const std::size_t n = ring_.size();
        bool in = false;
        for (std::size_t i : crossed_) {
            const auto &a = ring_[i], &prev = ring_[i == 0 ? n - 1 : i - 1];
            if (x < xOf(a) + (y_ - yOf(a)) * (xOf(prev) - xOf(a)) / (yOf(prev) - yOf(a))) in = !in;
        }
        return in;
    }

private:
    const Ring& ring_;
    double reach_, y_ = 0;
    std::vector<std::size_t> near_, crossed_;
};

// Convex ring by edge sides: p is outside when its orientation against the edges takes both
// signs beyond the dead band; on an edge or a corner counts inside. Either turning sense.
template <class Ring, class P> bool insideConvex(const Ring& ring, const P& p, double deadBand) {
    const std::size_t n = ring.size();
    bool pos = false, neg = false;
    for (std::size_t i = 0; i < n; ++i) {
        const double c = orientation(ring[i], ring[(i + 1) % n], p);
        if (c > deadBand) pos = true;
        if (c < -deadBand) neg = true;
    }
    return !(pos && neg);
}

// Prim's spanning tree over n points from point 0 under the distance dist(a, b) (a already in
// the tree, b not): each step joins the point nearest the tree, the lower index winning a
// tie, and tells join(from, to, d) in that order. A point no distance below `unreached`
// reaches joins at `unreached` from point 0. Up to 64 points work on the stack.
template <class Dist, class Join> void primTree(std::size_t n, double unreached, Dist&& dist, Join&& join) {
    if (n < 2) return;
    constexpr std::size_t kLocal = 64;
    double nearLocal[kLocal];
    std::size_t fromLocal[kLocal];
    unsigned char inLocal[kLocal];
    std::vector<double> nearHeap;
    std::vector<std::size_t> fromHeap;
    std::vector<unsigned char> inHeap;
    double* near = nearLocal;
    std::size_t* from = fromLocal;
    unsigned char* in = inLocal;
    if (n > kLocal) {
        nearHeap.resize(n);
        fromHeap.resize(n);
        inHeap.resize(n);
        near = nearHeap.data();
        from = fromHeap.data();
        in = inHeap.data();
    }
    std::fill(near, near + n, unreached);
    std::fill(from, from + n, std::size_t{0});
    std::fill(in, in + n, static_cast<unsigned char>(0));
    in[0] = 1;
    std::size_t cur = 0;
    for (std::size_t step = 1; step < n; ++step) {
        std::size_t next = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (in[i]) continue;
            const double d = dist(cur, i);
            if (d < near[i]) {
                near[i] = d;
                from[i] = cur;
            }
            if (next == n || near[i] < near[next]) next = i;
        }
        in[next] = 1;
        join(from[next], next, near[next]);
        cur = next;
    }
}

} // namespace AIGeom

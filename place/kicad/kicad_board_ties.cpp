// Net ties: a drawing of a net-tie footprint cut between the pads it joins, each piece copper
// of its pad's net.

#include <clipper2/clipper.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "place/kicad/kicad_board_detail.h"

namespace AIChannelReuse::detail {

namespace {

using AIPcbMetrics::Point;
using Shape = AIPcbMetrics::Board::CopperShape;

constexpr int kDecimals = 6; // the cut of a filled drawing, to 1e-6 mm

// The points x with (x - from) . d - c <= 0.
struct Half {
    Point from, d;
    double c = 0;
    double at(const Point& x) const {
        return (x.first - from.first) * d.first + (x.second - from.second) * d.second - c;
    }
};

// Where the power distance to p is no more than to q: |x - p|^2 - rp^2 <= |x - q|^2 - rq^2.
Half nearer(const TieSite& p, const TieSite& q) {
    const Point d{q.centre.first - p.centre.first, q.centre.second - p.centre.second};
    return {p.centre, d, (d.first * d.first + d.second * d.second + p.radius * p.radius - q.radius * q.radius) / 2};
}

Point between(const Point& a, const Point& b, double t) {
    return {a.first + (b.first - a.first) * t, a.second + (b.second - a.second) * t};
}

// The convex polygon within the half-plane.
std::vector<Point> within(const std::vector<Point>& poly, const Half& h) {
    std::vector<Point> out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Point &a = poly[i], &b = poly[(i + 1) % poly.size()];
        const double fa = h.at(a), fb = h.at(b);
        if (fa <= 0) out.push_back(a);
        if ((fa < 0 && fb > 0) || (fa > 0 && fb < 0)) out.push_back(between(a, b, fa / (fa - fb)));
    }
    return out;
}

Clipper2Lib::PathD pathOf(const std::vector<Point>& pts) {
    Clipper2Lib::PathD path;
    for (const Point& p : pts) path.emplace_back(p.first, p.second);
    return path;
}

// The filled drawing's area within the cell, a filled piece each part, the sweep across x
// where the drawing turns back less often so (`swap`); false, with nothing added, when the
// cut costs more than the work left. The drawing's own sweep is charged by the caller; here
// each of its lines walks the cell's sides too (a convex cell's two at most), the cell's ends
// walk the drawing's sides (`most` at most), and the drawing's sides cross the cell's.
bool filledPieces(const Shape& s, const std::vector<Half>& cell, const Shape& base, bool swap, double most,
                  double& work, std::vector<Shape>& out) {
    AIGeom::Bounds box;
    for (const Point& q : s.ring) box.grow(q.first, q.second);
    const double m = 1 + s.width;
    std::vector<Point> poly = {{box.minX - m, box.minY - m},
                               {box.maxX + m, box.minY - m},
                               {box.maxX + m, box.maxY + m},
                               {box.minX - m, box.maxY + m}};
    for (const Half& h : cell) poly = within(poly, h);
    if (poly.size() < 3) return true;
    Clipper2Lib::PathsD paths{pathOf(s.ring), pathOf(poly)};
    if (swap)
        for (Clipper2Lib::PathD& path : paths)
            for (Clipper2Lib::PointD& q : path) std::swap(q.x, q.y);
    // A side of the drawing crosses the convex cell twice at most: those whose boxes meet the
    // cell's, counted.
    AIGeom::Bounds cellBox;
    for (const Point& q : poly) cellBox.grow(q.first, q.second);
    double meeting = 0;
    for (std::size_t k = 0; k < s.ring.size(); ++k) {
        AIGeom::Bounds side;
        side.grow(s.ring[k].first, s.ring[k].second);
        side.grow(s.ring[(k + 1) % s.ring.size()].first, s.ring[(k + 1) % s.ring.size()].second);
        meeting += side.overlaps(cellBox);
    }
    const double n = static_cast<double>(s.ring.size()), sides = static_cast<double>(poly.size());
    work -= n + 6 * (n + sides) + 2 * sides * (most + sides) + kCrossingWork * 2 * meeting;
    if (work < 0) return false;
    const Clipper2Lib::PathsD parts =
        Clipper2Lib::Intersect({paths[0]}, {paths[1]}, Clipper2Lib::FillRule::EvenOdd, kDecimals);
    for (Clipper2Lib::PathD path : parts) {
        if (swap) { // turned back, and round again as it was wound
            for (Clipper2Lib::PointD& q : path) std::swap(q.x, q.y);
            std::reverse(path.begin(), path.end());
        }
        if (Clipper2Lib::Area(path) <= 0) continue; // an opening, read filled
        Shape piece = base;
        for (const Clipper2Lib::PointD& q : path) piece.ring.emplace_back(q.x, q.y);
        out.push_back(std::move(piece));
    }
    return true;
}

// The stroke's lengths within the cell, an open stroke each run of them.
void strokePieces(const Shape& s, const std::vector<Half>& cell, const Shape& base, std::vector<Shape>& out) {
    std::vector<Point> run;
    const auto flush = [&] {
        if (run.size() >= 2) {
            Shape piece = base;
            piece.ring = std::move(run);
            piece.closed = false;
            out.push_back(std::move(piece));
        }
        run.clear();
    };
    const std::size_t n = s.ring.size();
    for (std::size_t j = 0; j + (s.closed ? 0 : 1) < n; ++j) {
        const Point &a = s.ring[j], &b = s.ring[(j + 1) % n];
        double t0 = 0, t1 = 1;
        for (const Half& h : cell) {
            const double fa = h.at(a), fb = h.at(b);
            if (fa > 0 && fb > 0)
                t0 = 2;
            else if (fa > 0)
                t0 = std::max(t0, fa / (fa - fb));
            else if (fb > 0)
                t1 = std::min(t1, fa / (fa - fb));
        }
        if (t0 > t1 || (t0 == t1 && a != b)) { // none of it, or a point where it only touches
            flush();
            continue;
        }
        if (t0 > 0 || run.empty()) {
            flush();
            run.push_back(t0 > 0 ? between(a, b, t0) : a);
        }
        run.push_back(t1 < 1 ? between(a, b, t1) : b);
        if (t1 < 1) flush();
    }
    flush();
}

} // namespace

bool tiePieces(const Shape& drawing, const std::vector<TieSite>& sites, double& work, std::vector<Shape>& out) {
    const std::size_t n = drawing.ring.size();
    const auto x = [](const Point& q) { return q.first; };
    const auto y = [](const Point& q) { return q.second; };
    const std::vector<std::vector<Point>> ring{drawing.ring};
    work -= 2 * static_cast<double>(n);
    const bool swap = drawing.filled && turnBacks(ring, y) > turnBacks(ring, x);
    double most = 0;
    const double sweep = drawing.filled ? sweepWork(ring, swap ? x : y, &most) +
                                              kCrossingWork * sidePairs(Clipper2Lib::PathsD{pathOf(drawing.ring)})
                                        : 0;
    // The whole cut's sweeps charged before the first: a drawing past the work costs no sweep.
    work -= sweep * static_cast<double>(sites.size());
    if (work < 0) return false;
    for (std::size_t p = 0; p < sites.size(); ++p) {
        std::vector<Half> cell;
        for (std::size_t q = 0; q < sites.size(); ++q)
            if (q != p) cell.push_back(nearer(sites[p], sites[q]));
        // The drawing (within the hull of its points) wholly in the cell, or wholly out of it:
        // a half-plane's points are met until it can tell neither.
        work -= static_cast<double>(sites.size());
        bool whole = true, none = false;
        for (const Half& h : cell) {
            bool inside = true, outside = true;
            for (const Point& q : drawing.ring) {
                const double f = h.at(q);
                inside = inside && f <= 0;
                outside = outside && f > 0;
                work -= 1;
                if (!outside && !(inside && whole)) break;
            }
            whole = whole && inside;
            none = none || outside;
            if (none) break;
        }
        if (work < 0) return false;
        if (none) continue;
        Shape base = drawing;
        base.net = sites[p].net;
        if (whole) {
            out.push_back(std::move(base));
            continue;
        }
        base.ring.clear();
        if (drawing.filled) {
            if (!filledPieces(drawing, cell, base, swap, most, work, out)) return false;
        } else {
            work -= static_cast<double>(n * cell.size());
            if (work < 0) return false;
            strokePieces(drawing, cell, base, out);
        }
    }
    return true;
}

} // namespace AIChannelReuse::detail

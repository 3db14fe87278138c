// The board edge held to a plain reference over random drawings of mixed kinds: rectangles (at
// times drawn again revised: an L, a notch in a side, rounded corners), L shapes, slots,
// rounded rectangles, circles, rings, cut-outs that may overlap, rectangles of lines sharing a
// corner and two sides with a cut-out, and notches, each ring drawn once, twice
// or three times up to 0.03 mm apart (and at times once more, 0.03 to 0.05 mm off), cut
// elsewhere and either way round, as lines, arcs, circles, polygons (of arc entries too) and
// rectangles; every file read in shuffled orders of its items. The reference is the drawing's
// own shapes in the polygon library, apart from the reader: the board less the union of its
// holes. Counted: boards read wrong, boards read differently by the order of their items, and
// boards read wrong with nothing named. BV_EDGE_PROPERTY_BOARDS sets how many boards,
// BV_EDGE_PROPERTY_FIRST the first one's number (docs/kicad_reader.md); BV_EDGE_PROPERTY_DUMP
// names a folder for the file of each board that fails.

#include "place/kicad_board.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <clipper2/clipper.h>
#include <gtest/gtest.h>

#include "board/geom_basic.h"
#include "board/text.h"
#include "place/place_fixture.h"
#include "support/rng.h"

using AIPcbMetrics::Point;
using Clipper2Lib::FillRule;
using Clipper2Lib::PathD;
using Clipper2Lib::PathsD;
using placefix::xy;

namespace {

constexpr double kPi = AIGeom::kPi;
constexpr int kDecimals = 6;
// How far the reference's chords fall inside its arcs, at most.
constexpr double kExactSagitta = 1e-5;
// What the reader's chords may take off an arc, a millimetre of arc.
constexpr double kChordAllowance = 0.005;
// Copies of a drawing at most this far apart are to read as one, in every order.
constexpr double kTightMm = 0.019;
constexpr double kMaxShiftMm = 0.03;
constexpr double kWideShiftMm = 0.05;
constexpr int kOrders = 8;

// One side of a ring: the line from a to b, or the arc about c of radius r from angle a0
// (radians) over `sweep`.
struct Side {
    bool arc = false;
    Point a{}, b{};
    Point c{};
    double r = 0, a0 = 0, sweep = 0;
};

Point along(const Side& s, double u) {
    if (!s.arc) return {s.a.first + (s.b.first - s.a.first) * u, s.a.second + (s.b.second - s.a.second) * u};
    const double t = s.a0 + s.sweep * u;
    return {s.c.first + s.r * std::cos(t), s.c.second + s.r * std::sin(t)};
}

double lengthOf(const Side& s) {
    return s.arc ? s.r * std::fabs(s.sweep) : std::hypot(s.b.first - s.a.first, s.b.second - s.a.second);
}

// A closed ring of sides, each starting where the one before ends, turning counter-clockwise.
struct Shape {
    std::vector<Side> sides;
    bool rect = false;   // an axis-aligned rectangle, which a gr_rect draws
    bool circle = false; // one arc of a full turn, which a gr_circle draws
    bool lines = false;  // drawn in lines only, whatever its kind: once, a line a side, unless `again`
    bool again = false;  // lines cut at random points, copied as the other rings are
};

Side lineSide(Point a, Point b) { return {.a = a, .b = b}; }

Side arcSide(Point c, double r, double a0, double sweep) {
    return {.arc = true, .c = c, .r = r, .a0 = a0, .sweep = sweep};
}

Shape polygon(const std::vector<Point>& pts) {
    Shape s;
    for (std::size_t k = 0; k < pts.size(); ++k) s.sides.push_back(lineSide(pts[k], pts[(k + 1) % pts.size()]));
    return s;
}

Shape rectangle(double x0, double y0, double x1, double y1) {
    Shape s = polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    s.rect = true;
    return s;
}

Shape circle(Point c, double r) {
    Shape s;
    s.sides.push_back(arcSide(c, r, 0, 2 * kPi));
    s.circle = true;
    return s;
}

// The rectangle with corners rounded by r; a slot where r is half its narrow side (the two
// quarter arcs of each end one half turn).
Shape rounded(double x0, double y0, double x1, double y1, double r) {
    if (r <= 0) return rectangle(x0, y0, x1, y1);
    std::vector<Side> all{lineSide({x0 + r, y0}, {x1 - r, y0}), arcSide({x1 - r, y0 + r}, r, -kPi / 2, kPi / 2),
                          lineSide({x1, y0 + r}, {x1, y1 - r}), arcSide({x1 - r, y1 - r}, r, 0, kPi / 2),
                          lineSide({x1 - r, y1}, {x0 + r, y1}), arcSide({x0 + r, y1 - r}, r, kPi / 2, kPi / 2),
                          lineSide({x0, y1 - r}, {x0, y0 + r}), arcSide({x0 + r, y0 + r}, r, kPi, kPi / 2)};
    Shape s;
    for (const Side& side : all)
        if (side.arc || lengthOf(side) > 1e-9) s.sides.push_back(side);
    // Arcs about one centre that follow each other are one arc.
    for (bool merged = true; merged && s.sides.size() > 1;) {
        merged = false;
        for (std::size_t k = 0; k < s.sides.size() && !merged; ++k) {
            const std::size_t next = (k + 1) % s.sides.size();
            Side &a = s.sides[k], &b = s.sides[next];
            if (a.arc && b.arc && std::hypot(a.c.first - b.c.first, a.c.second - b.c.second) < 1e-9) {
                a.sweep += b.sweep;
                s.sides.erase(s.sides.begin() + static_cast<std::ptrdiff_t>(next));
                merged = true;
            }
        }
    }
    return s;
}

Shape turned(Shape s, Point about, double angle) {
    const double c = std::cos(angle), n = std::sin(angle);
    auto turn = [&](Point& p) {
        const double x = p.first - about.first, y = p.second - about.second;
        p = {about.first + x * c - y * n, about.second + x * n + y * c};
    };
    for (Side& side : s.sides) {
        turn(side.a), turn(side.b), turn(side.c);
        side.a0 += angle;
    }
    s.rect = s.rect && std::fabs(n) < 1e-12;
    return s;
}

// The shape in chords within kExactSagitta of its arcs, turning counter-clockwise.
PathD exactPath(const Shape& s) {
    PathD path;
    for (const Side& side : s.sides) {
        int n = 1;
        if (side.arc)
            n = static_cast<int>(
                std::ceil(std::fabs(side.sweep) / (2 * std::acos(1 - std::min(kExactSagitta / side.r, 1.0)))));
        for (int i = 0; i < n; ++i) {
            const Point p = along(side, static_cast<double>(i) / n);
            path.emplace_back(p.first, p.second);
        }
    }
    return path;
}

double perimeterOf(const Shape& s, bool arcsOnly) {
    double l = 0;
    for (const Side& side : s.sides)
        if (side.arc || !arcsOnly) l += lengthOf(side);
    return l;
}

double areaOf(const PathsD& paths) { return std::fabs(Clipper2Lib::Area(paths)); }

PathsD inflated(const PathsD& paths, double by, Clipper2Lib::EndType end = Clipper2Lib::EndType::Polygon) {
    return Clipper2Lib::InflatePaths(paths, by, Clipper2Lib::JoinType::Round, end, 2.0, kDecimals, 0.001);
}

// ---- The drawing -----------------------------------------------------------------------

// The board: its outer ring and the rings drawn inside it; a notch drawn as a rectangle on a
// side of the outer ring is a hole that touches it.
struct Drawing {
    std::string kind;
    Shape outer;
    std::vector<Shape> holes;
    std::vector<bool> touching;
    std::vector<Shape> old; // the outline `outer` revises, drawn too, under it
};

// What the reference holds of a drawing: the board's area as paths, the count of holes (the
// union's pieces) and of those that touch the outer ring; `usable` false where the drawing is
// not one board with holes apart from its edge.
struct Reference {
    PathsD region;
    double area = 0;
    int holes = 0;
    int touching = 0;
    bool usable = false;
};

Reference referenceOf(const Drawing& d) {
    Reference ref;
    PathsD holes;
    for (const Shape& h : d.holes) holes.push_back(exactPath(h));
    Clipper2Lib::PolyTreeD united;
    Clipper2Lib::BooleanOp(Clipper2Lib::ClipType::Union, FillRule::NonZero, holes, {}, united, kDecimals);
    PathsD pieces;
    const PathD outer = exactPath(d.outer);
    for (std::size_t k = 0; k < united.Count(); ++k) {
        if (united.Child(k)->Count() > 0) return ref; // a piece of board inside the holes
        pieces.push_back(united.Child(k)->Polygon());
        // On the edge: grown by 0.01 mm it passes the outer ring (the rest lie 0.3 mm inside).
        if (areaOf(Clipper2Lib::Difference(inflated({pieces.back()}, 0.01), {outer}, FillRule::NonZero, kDecimals)) > 0)
            ++ref.touching;
    }
    Clipper2Lib::PolyTreeD board;
    Clipper2Lib::BooleanOp(Clipper2Lib::ClipType::Difference, FillRule::NonZero, {outer}, pieces, board, kDecimals);
    if (board.Count() != 1) return ref; // the holes cut the board in pieces
    ref.region = Clipper2Lib::PolyTreeToPathsD(board);
    ref.area = areaOf(ref.region);
    ref.holes = static_cast<int>(united.Count());
    ref.usable = ref.area > 1;
    return ref;
}

// Whether two rings' outlines run along each other (within 0.1 mm for more than a few
// crossings' worth), which makes the drawing ambiguous.
bool runAlong(const PathD& a, const PathD& b) {
    const PathsD bandA = inflated({a}, 0.1, Clipper2Lib::EndType::Joined);
    const PathsD bandB = inflated({b}, 0.1, Clipper2Lib::EndType::Joined);
    return areaOf(Clipper2Lib::Intersect(bandA, bandB, FillRule::NonZero, kDecimals)) > 0.5;
}

// A hole may stand where it lies 0.3 mm inside the board (`touching` holes: inside it), and
// overlaps each other hole by 0.3 mm or stands 0.3 mm apart from it, their outlines crossing.
bool fits(const Drawing& d, const Shape& hole, bool touching) {
    const PathD path = exactPath(hole), outer = exactPath(d.outer);
    if (touching) {
        if (areaOf(Clipper2Lib::Difference({path}, {outer}, FillRule::NonZero, kDecimals)) > 1e-6) return false;
    } else if (areaOf(Clipper2Lib::Difference({path}, inflated({outer}, -0.3), FillRule::NonZero, kDecimals)) > 0) {
        return false;
    }
    for (const Shape& other : d.holes) {
        const PathD o = exactPath(other);
        if (runAlong(path, o)) return false;
        const bool apart =
            Clipper2Lib::Intersect(inflated({path}, 0.15), inflated({o}, 0.15), FillRule::NonZero, kDecimals).empty();
        const bool overlap = areaOf(Clipper2Lib::Intersect(inflated({path}, -0.15), inflated({o}, -0.15),
                                                           FillRule::NonZero, kDecimals)) > 0.05;
        if (!apart && !overlap) return false;
    }
    return true;
}

Point centreOf(const Shape& s) {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const auto& p : exactPath(s))
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    return {(x0 + x1) / 2, (y0 + y1) / 2};
}

// A shape of one of the kinds a hole takes, w by h about (x, y): a rectangle, a circle, a slot,
// a rounded rectangle or an L.
Shape holeShape(BvTest::Rng& rng, double x, double y, double w, double h) {
    const double x0 = x - w / 2, y0 = y - h / 2, x1 = x + w / 2, y1 = y + h / 2;
    switch (rng.below(5)) {
    case 0: return rectangle(x0, y0, x1, y1);
    case 1: return circle({x, y}, std::min(w, h) / 2);
    case 2: return rounded(x0, y0, x1, y1, std::min(w, h) / 2);
    case 3: return rounded(x0, y0, x1, y1, rng.uniform(0.2, 0.45) * std::min(w, h));
    default: {
        const double xm = x0 + w * rng.uniform(0.3, 0.7), ym = y0 + h * rng.uniform(0.3, 0.7);
        return turned(polygon({{x0, y0}, {x1, y0}, {x1, ym}, {xm, ym}, {xm, y1}, {x0, y1}}), {x, y},
                      rng.below(4) * kPi / 2);
    }
    }
}

// The side's span from u0 to u1 moved d to its left (inside a counter-clockwise ring).
std::vector<Point> notchCorners(const Side& s, double u0, double u1, double d) {
    const double len = lengthOf(s), nx = -(s.b.second - s.a.second) / len, ny = (s.b.first - s.a.first) / len;
    const Point p0 = along(s, u0), p1 = along(s, u1);
    return {p0, p1, {p1.first + d * nx, p1.second + d * ny}, {p0.first + d * nx, p0.second + d * ny}};
}

// A notch into a straight side of the outer ring, in the ring itself or as a rectangle on
// the side; false where none fits.
bool addNotch(Drawing& d, BvTest::Rng& rng) {
    std::vector<std::size_t> straight;
    for (std::size_t k = 0; k < d.outer.sides.size(); ++k)
        if (!d.outer.sides[k].arc && lengthOf(d.outer.sides[k]) > 4) straight.push_back(k);
    if (straight.empty()) return false;
    const std::size_t k = straight[static_cast<std::size_t>(rng.below(static_cast<int>(straight.size())))];
    const Side side = d.outer.sides[k];
    const double len = lengthOf(side), w = rng.uniform(1, std::min(12.0, len - 2)), depth = rng.uniform(0.5, 8);
    const double u0 = rng.uniform(1, len - 1 - w) / len, u1 = u0 + w / len;
    // The notch with 0.3 mm about its three inner sides lies inside the board.
    const Shape room = polygon(notchCorners(side, u0 - 0.3 / len, u1 + 0.3 / len, depth + 0.3));
    if (u0 - 0.3 / len < 0 || u1 + 0.3 / len > 1 ||
        areaOf(Clipper2Lib::Difference({exactPath(room)}, {exactPath(d.outer)}, FillRule::NonZero, kDecimals)) > 1e-6)
        return false;
    const std::vector<Point> c = notchCorners(side, u0, u1, depth);
    if (rng.chance(0.5)) {
        Shape notch = polygon({c[0], c[1], c[2], c[3]});
        notch.rect = std::fabs(side.a.first - side.b.first) < 1e-12 || std::fabs(side.a.second - side.b.second) < 1e-12;
        if (!fits(d, notch, true)) return false;
        d.holes.push_back(notch);
        d.touching.push_back(true);
        return true;
    }
    Drawing cut = d;
    const std::vector<Side> in{lineSide(side.a, c[0]), lineSide(c[0], c[3]), lineSide(c[3], c[2]), lineSide(c[2], c[1]),
                               lineSide(c[1], side.b)};
    cut.outer.sides.erase(cut.outer.sides.begin() + static_cast<std::ptrdiff_t>(k));
    cut.outer.sides.insert(cut.outer.sides.begin() + static_cast<std::ptrdiff_t>(k), in.begin(), in.end());
    cut.outer.rect = false;
    // Holes stay 0.3 mm inside the notched board; notches drawn on a side stay off this one.
    const PathsD inside = inflated({exactPath(cut.outer)}, -0.3);
    for (std::size_t h = 0; h < d.holes.size(); ++h) {
        const PathD hole = exactPath(d.holes[h]);
        if (d.touching[h] ? areaOf(Clipper2Lib::Intersect({hole}, {exactPath(room)}, FillRule::NonZero, kDecimals)) > 0
                          : areaOf(Clipper2Lib::Difference({hole}, inside, FillRule::NonZero, kDecimals)) > 0)
            return false;
    }
    d.outer = cut.outer;
    return true;
}

// A hole of a random kind inside the board, near the one before at times so that they
// overlap; false where none fitted.
bool addHole(Drawing& d, BvTest::Rng& rng) {
    const PathD outer = exactPath(d.outer);
    const Clipper2Lib::RectD box = Clipper2Lib::GetBounds(outer);
    const double room = std::min(box.Width(), box.Height());
    for (int attempt = 0; attempt < 40; ++attempt) {
        const double w = rng.uniform(1, std::max(1.5, 0.4 * room)), h = rng.uniform(1, std::max(1.5, 0.4 * room));
        Point at{rng.uniform(box.left, box.right), rng.uniform(box.top, box.bottom)};
        if (!d.holes.empty() && rng.chance(0.5)) {
            const Point c = centreOf(d.holes.back());
            at = {c.first + rng.uniform(-w, w) * 0.8, c.second + rng.uniform(-h, h) * 0.8};
        }
        Shape hole = holeShape(rng, at.first, at.second, w, h);
        if (rng.chance(0.3)) hole = turned(hole, at, rng.uniform(0, kPi));
        if (!fits(d, hole, false)) continue;
        d.holes.push_back(hole);
        d.touching.push_back(false);
        return true;
    }
    return false;
}

// A rectangle of lines sharing a corner and two sides with a rectangular hole, both then
// drawn in lines, once each a line a side or, at the chance of a half, each cut and copied as
// the other rings: inside the hole in its corner, or a larger one over it (a cut-out drawn
// again revised); false where none fits.
bool addSharing(Drawing& d, BvTest::Rng& rng) {
    std::vector<std::size_t> rects;
    for (std::size_t h = 0; h < d.holes.size(); ++h)
        if (d.holes[h].rect && !d.touching[h]) rects.push_back(h);
    if (rects.empty()) return false;
    const std::size_t host = rects[static_cast<std::size_t>(rng.below(static_cast<int>(rects.size())))];
    const Clipper2Lib::RectD box = Clipper2Lib::GetBounds(exactPath(d.holes[host]));
    const double w = box.Width(), h = box.Height();
    const bool inner = rng.chance(0.5);
    const double a = inner ? w * rng.uniform(0.2, 0.8) : w + rng.uniform(0.5, std::max(1.0, w)),
                 b = inner ? h * rng.uniform(0.2, 0.8) : h + rng.uniform(0.5, std::max(1.0, h));
    // From one of the host's corners, into it or past it.
    const bool left = rng.chance(0.5), low = rng.chance(0.5);
    const double x0 = left ? box.left : box.right - a, y0 = low ? box.top : box.bottom - b;
    Shape ring = rectangle(x0, y0, x0 + a, y0 + b);
    const PathD path = exactPath(ring);
    if (areaOf(Clipper2Lib::Difference({path}, inflated({exactPath(d.outer)}, -0.3), FillRule::NonZero, kDecimals)) > 0)
        return false;
    for (std::size_t k = 0; k < d.holes.size(); ++k) {
        if (k == host) continue;
        const PathD o = exactPath(d.holes[k]);
        if (d.touching[k] || runAlong(path, o)) return false;
        const bool apart =
            Clipper2Lib::Intersect(inflated({path}, 0.15), inflated({o}, 0.15), FillRule::NonZero, kDecimals).empty();
        const bool overlap = areaOf(Clipper2Lib::Intersect(inflated({path}, -0.15), inflated({o}, -0.15),
                                                           FillRule::NonZero, kDecimals)) > 0.05;
        if (!apart && !overlap) return false;
    }
    ring.lines = d.holes[host].lines = true;
    ring.again = d.holes[host].again = rng.chance(0.5);
    d.holes.push_back(ring);
    d.touching.push_back(false);
    return true;
}

// The rectangle x0..x1, y0..y1 revised to take off 11 to 40 % of it: a corner (an L), a
// notch in a side, or its corners rounded (11 to 20 %).
Shape revisedOf(double x0, double y0, double x1, double y1, BvTest::Rng& rng) {
    const double w = x1 - x0, h = y1 - y0, share = rng.uniform(0.11, 0.4);
    switch (rng.below(3)) {
    case 0: { // an L: the corner share w h off, at one of the four corners
        const double a = rng.uniform(std::max(0.2, share / 0.8), 0.8), b = share / a;
        const double cx = rng.chance(0.5) ? x0 : x1 - a * w, cy = rng.chance(0.5) ? y0 : y1 - b * h;
        std::vector<Point> pts{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        // The corner's rectangle cx..cx + a w, cy..cy + b h replaces the corner it holds.
        const double ex = cx + a * w, ey = cy + b * h;
        const std::size_t at = cx == x0 ? (cy == y0 ? 0 : 3) : (cy == y0 ? 1 : 2);
        const Point in{cx == x0 ? ex : cx, cy == y0 ? ey : cy};
        const Point onX{in.first, pts[at].second}, onY{pts[at].first, in.second};
        // Counter-clockwise: the side before the corner ends on one of onX, onY.
        const bool xFirst = at == 1 || at == 3;
        std::vector<Point> ring;
        for (std::size_t k = 0; k < 4; ++k) {
            if (k != at) {
                ring.push_back(pts[k]);
                continue;
            }
            const std::vector<Point> corner =
                xFirst ? std::vector<Point>{onX, in, onY} : std::vector<Point>{onY, in, onX};
            ring.insert(ring.end(), corner.begin(), corner.end());
        }
        return polygon(ring);
    }
    case 1: { // a notch into the bottom or the top side, 1 mm or more from its corners
        const double f = rng.uniform(0.3, 0.8), nw = f * w, depth = share * w * h / nw;
        if (depth > 0.7 * h || nw > w - 2) return rectangle(x0, y0, x1, y1);
        const double nx = rng.uniform(x0 + 1, x1 - 1 - nw);
        if (rng.chance(0.5))
            return polygon({{x0, y0},
                            {nx, y0},
                            {nx, y0 + depth},
                            {nx + nw, y0 + depth},
                            {nx + nw, y0},
                            {x1, y0},
                            {x1, y1},
                            {x0, y1}});
        return polygon(
            {{x0, y0}, {x1, y0}, {x1, y1}, {nx + nw, y1}, {nx + nw, y1 - depth}, {nx, y1 - depth}, {nx, y1}, {x0, y1}});
    }
    default: { // the corners rounded
        const double r = std::sqrt(std::min(share, 0.2) * w * h / (4 - kPi));
        if (r > 0.5 * std::min(w, h) - 0.5) return rectangle(x0, y0, x1, y1);
        return rounded(x0, y0, x1, y1, r);
    }
    }
}

// A board of one of the outline kinds, with holes and notches at times.
Drawing drawingOf(BvTest::Rng& rng) {
    Drawing d;
    const double x0 = rng.uniform(0, 150), y0 = rng.uniform(0, 150);
    const double w = rng.uniform(15, 120), h = rng.uniform(12, 90);
    const int kind = rng.below(7);
    switch (kind) {
    case 0: {
        d.kind = "rectangle";
        d.outer = rectangle(x0, y0, x0 + w, y0 + h);
        // At times drawn again revised, from a generator of its own, so that the boards
        // without it are drawn as before.
        BvTest::Rng own(rng.s ^ 0x94D049BB133111EBULL);
        if (own.chance(0.3)) {
            d.old.push_back(d.outer);
            d.outer = revisedOf(x0, y0, x0 + w, y0 + h, own);
            d.kind = "rectangle drawn again revised";
        }
        break;
    }
    case 1: {
        d.kind = "L shape";
        const double xm = x0 + w * rng.uniform(0.3, 0.8), ym = y0 + h * rng.uniform(0.3, 0.8);
        d.outer = turned(polygon({{x0, y0}, {x0 + w, y0}, {x0 + w, ym}, {xm, ym}, {xm, y0 + h}, {x0, y0 + h}}),
                         {x0 + w / 2, y0 + h / 2}, rng.below(4) * kPi / 2);
        break;
    }
    case 2:
        d.kind = "slot";
        d.outer = rounded(x0, y0, x0 + w, y0 + h, std::min(w, h) / 2);
        break;
    case 3:
        d.kind = "rounded rectangle";
        d.outer = rounded(x0, y0, x0 + w, y0 + h, rng.uniform(0.5, 0.45 * std::min(w, h)));
        break;
    case 4:
        d.kind = "circle";
        d.outer = circle({x0 + w / 2, y0 + w / 2}, w / 2);
        break;
    case 5: { // a ring: a thin board round a hole of its own shape
        d.kind = "ring";
        const double gap = rng.uniform(0.5, 5), r = std::min(w, h) / 2;
        const int shape = rng.below(3);
        if (shape == 0) {
            const Point c{x0 + r, y0 + r};
            d.outer = circle(c, r);
            const double off = rng.uniform(0, gap / 3), at = rng.uniform(0, 2 * kPi);
            d.holes.push_back(circle({c.first + off * std::cos(at), c.second + off * std::sin(at)}, r - gap));
        } else {
            const double round = shape == 1 ? r : rng.uniform(gap + 0.5, r);
            d.outer = rounded(x0, y0, x0 + w, y0 + h, round);
            d.holes.push_back(
                rounded(x0 + gap, y0 + gap, x0 + w - gap, y0 + h - gap, shape == 1 ? r - gap : round - gap));
        }
        d.touching.push_back(false);
        break;
    }
    default: {
        d.kind = "notched";
        const int base = rng.below(3);
        if (base == 0)
            d.outer = rectangle(x0, y0, x0 + w, y0 + h);
        else if (base == 1)
            d.outer = rounded(x0, y0, x0 + w, y0 + h, rng.uniform(0.5, 0.3 * std::min(w, h)));
        else
            d.outer = rounded(x0, y0, x0 + w, y0 + h, std::min(w, h) / 2);
        for (int n = 1 + rng.below(2), tries = 0; n > 0 && tries < 20; ++tries)
            if (addNotch(d, rng)) --n;
        break;
    }
    }
    if (rng.chance(0.25) && kind != 4) { // the whole board turned
        const Point about{x0 + w / 2, y0 + h / 2};
        const double angle = rng.uniform(0, 2 * kPi);
        d.outer = turned(d.outer, about, angle);
        for (Shape& hole : d.holes) hole = turned(hole, about, angle);
        for (Shape& old : d.old) old = turned(old, about, angle);
    }
    if (kind != 5 && rng.chance(0.6))
        for (int n = 1 + rng.below(3); n > 0; --n) addHole(d, rng);
    // From a generator of its own, so that the boards without it are drawn as before.
    BvTest::Rng own(rng.s ^ 0x9E3779B97F4A7C15ULL);
    if (!d.holes.empty() && own.chance(0.3)) addSharing(d, own);
    return d;
}

// ---- The file --------------------------------------------------------------------------

std::string tail() { return " (layer \"Edge.Cuts\") (width 0.1))\n"; }

Point moved(Point p, Point by) { return {p.first + by.first, p.second + by.second}; }

// Fractions of a side where a drawing cuts it: none, or one or two apart from its ends; a
// full turn in 2 to 4 arcs from an angle of its own.
std::vector<double> cutsOf(bool fullTurn, BvTest::Rng& rng) {
    std::vector<double> at{0};
    const int inner = fullTurn ? 1 + rng.below(3) : (rng.chance(0.5) ? 0 : 1 + rng.below(2));
    while (true) {
        std::vector<double> u;
        for (int k = 0; k < inner; ++k) u.push_back(rng.uniform(0.08, 0.92));
        std::sort(u.begin(), u.end());
        bool apart = true;
        for (std::size_t k = 1; k < u.size(); ++k) apart = apart && u[k] - u[k - 1] > 0.08;
        if (apart) {
            at.insert(at.end(), u.begin(), u.end());
            break;
        }
    }
    at.push_back(1);
    return at;
}

// A ring of arcs as one polygon whose point list holds them as arc entries, as KiCad writes a
// shape of lines and arcs turned into a polygon: a line as the point it starts from, an arc
// (cut at random points) as an arc entry from start through mid to end, at times beside points
// that repeat its ends, a whole turn at times as one entry whose start is its end; the list
// from a random entry, so that an arc may come first or last; `back` the other way round.
void drawArcPolygon(const Shape& s, Point by, bool back, BvTest::Rng& rng, std::vector<std::string>& items) {
    struct Piece {
        Point from, mid, to;
        bool arc;
    };
    std::vector<Piece> pieces;
    for (Side side : s.sides) {
        if (!side.arc) {
            pieces.push_back({moved(side.a, by), {}, moved(side.b, by), false});
            continue;
        }
        if (s.circle) side.a0 += rng.uniform(0, 2 * kPi);
        if (s.circle && rng.chance(0.15)) { // start and end one: the circle through the mid
            pieces.push_back({moved(along(side, 0), by), moved(along(side, 0.5), by), moved(along(side, 0), by), true});
            continue;
        }
        const std::vector<double> at = cutsOf(s.circle, rng);
        for (std::size_t k = 1; k < at.size(); ++k)
            pieces.push_back({moved(along(side, at[k - 1]), by), moved(along(side, (at[k - 1] + at[k]) / 2), by),
                              moved(along(side, at[k]), by), true});
    }
    if (back) {
        std::reverse(pieces.begin(), pieces.end());
        for (Piece& piece : pieces) std::swap(piece.from, piece.to);
    }
    std::vector<std::string> entries;
    for (const Piece& piece : pieces) {
        if (!piece.arc || rng.chance(0.3)) entries.push_back("(xy " + xy(piece.from) + ")");
        if (!piece.arc) continue;
        entries.push_back("(arc (start " + xy(piece.from) + ") (mid " + xy(piece.mid) + ") (end " + xy(piece.to) +
                          "))");
        if (rng.chance(0.2)) entries.push_back("(xy " + xy(piece.to) + ")");
    }
    std::rotate(entries.begin(), entries.begin() + rng.below(static_cast<int>(entries.size())), entries.end());
    std::string item = "(gr_poly (pts";
    for (const std::string& entry : entries) item += " " + entry;
    items.push_back(item + ") (layer \"Edge.Cuts\") (width 0.1) (fill none))\n");
}

// The items of one drawing of the shape moved by `by`: a rectangle, a circle or a polygon
// at times where the shape is one (of arc entries where it has arcs), else its sides in lines
// and arcs cut at random points; the ring either way round, each piece drawn either way.
void draw(const Shape& s, Point by, BvTest::Rng& rng, std::vector<std::string>& items) {
    const bool back = rng.chance(0.5);
    bool polygonal = true;
    for (const Side& side : s.sides) polygonal = polygonal && !side.arc;
    if (s.rect && !s.lines && rng.chance(0.25)) {
        const int from = rng.below(4);
        const Point a = moved(s.sides[static_cast<std::size_t>(from)].a, by);
        const Point b = moved(s.sides[static_cast<std::size_t>((from + 2) % 4)].a, by);
        items.push_back("(gr_rect (start " + xy(a) + ") (end " + xy(b) + ")" + tail());
        return;
    }
    if (s.circle && rng.chance(0.35)) {
        const Side& c = s.sides[0];
        const double t = rng.uniform(0, 2 * kPi);
        items.push_back("(gr_circle (center " + xy(moved(c.c, by)) + ") (end " +
                        xy(moved({c.c.first + c.r * std::cos(t), c.c.second + c.r * std::sin(t)}, by)) + ")" + tail());
        return;
    }
    if (polygonal && !s.lines && rng.chance(0.3)) {
        std::vector<Point> pts;
        for (const Side& side : s.sides) pts.push_back(moved(side.a, by));
        if (back) std::reverse(pts.begin(), pts.end());
        std::rotate(pts.begin(), pts.begin() + rng.below(static_cast<int>(pts.size())), pts.end());
        std::string item = "(gr_poly (pts";
        for (const Point& p : pts) item += " (xy " + xy(p) + ")";
        items.push_back(item + ") (layer \"Edge.Cuts\") (width 0.1) (fill none))\n");
        return;
    }
    if (!polygonal && !s.lines && rng.chance(0.3)) {
        drawArcPolygon(s, by, back, rng, items);
        return;
    }
    for (Side side : s.sides) {
        if (s.circle) side.a0 += rng.uniform(0, 2 * kPi);
        const std::vector<double> at = s.lines && !s.again ? std::vector<double>{0, 1} : cutsOf(s.circle, rng);
        for (std::size_t k = 1; k < at.size(); ++k) {
            double u0 = at[k - 1], u1 = at[k];
            if (back != rng.chance(0.25)) std::swap(u0, u1);
            const Point a = moved(along(side, u0), by), b = moved(along(side, u1), by);
            if (side.arc)
                items.push_back("(gr_arc (start " + xy(a) + ") (mid " + xy(moved(along(side, (u0 + u1) / 2), by)) +
                                ") (end " + xy(b) + ")" + tail());
            else
                items.push_back("(gr_line (start " + xy(a) + ") (end " + xy(b) + ")" + tail());
        }
    }
}

// A drawing's file: each ring once, and but for rings drawn once as lines in each further copy
// (up to two, each moved up to 0.03 mm, at times not at all) at the chance of 0.85, drawn
// anew or as the first drawing was; `tolerance` gets the reading's allowance (the copies'
// offset along each ring, the chords' along its arcs), `spread` the largest distance between
// two copies of one ring.
std::vector<std::string> fileOf(const Drawing& d, BvTest::Rng& rng, double& tolerance, double& spread) {
    const double p = rng.unit();
    const int copies = p < 0.35 ? 1 : p < 0.75 ? 2 : 3;
    std::vector<Point> offsets{{0, 0}};
    for (int k = 1; k < copies; ++k) {
        const double len = rng.chance(0.2) ? 0 : rng.uniform(0, kMaxShiftMm), at = rng.uniform(0, 2 * kPi);
        offsets.push_back({len * std::cos(at), len * std::sin(at)});
    }
    std::vector<const Shape*> rings{&d.outer};
    for (const Shape& h : d.holes) rings.push_back(&h);
    for (const Shape& o : d.old) rings.push_back(&o);
    std::vector<std::string> items;
    tolerance = 0.01;
    spread = 0;
    for (const Shape* ring : rings) {
        std::vector<Point> used;
        // A copy pasted moved: its pieces cut where the first drawing's are, their ends met.
        const BvTest::Rng asFirst = rng;
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            if (k > 0 && ((ring->lines && !ring->again) || !rng.chance(0.85))) continue;
            BvTest::Rng pasted = asFirst;
            draw(*ring, offsets[k], k > 0 && rng.chance(0.4) ? pasted : rng, items);
            used.push_back(offsets[k]);
        }
        double band = 0;
        for (const Point& a : used) {
            band = std::max(band, std::hypot(a.first, a.second));
            for (const Point& b : used) spread = std::max(spread, std::hypot(a.first - b.first, a.second - b.second));
        }
        tolerance += band * perimeterOf(*ring, false) + kChordAllowance * perimeterOf(*ring, true);
    }
    // At times one ring drawn once more, moved kMaxShiftMm to kWideShiftMm, from a generator of
    // its own, so that the boards without it are drawn as before.
    BvTest::Rng own(rng.s ^ 0xC2B2AE3D27D4EB4FULL);
    if (own.chance(0.2)) {
        const Shape* ring = rings[static_cast<std::size_t>(own.below(static_cast<int>(rings.size())))];
        const double len = own.uniform(kMaxShiftMm, kWideShiftMm), at = own.uniform(0, 2 * kPi);
        const Point by{len * std::cos(at), len * std::sin(at)};
        draw(*ring, by, own, items);
        spread = std::max(spread, len + kMaxShiftMm);
        tolerance += len * perimeterOf(*ring, false);
    }
    return items;
}

// ---- The reading -----------------------------------------------------------------------

struct Reading {
    bool edge = false;
    bool named = false;
    int cutouts = 0;
    PathsD region;  // inside the edge and outside every cut-out
    double net = 0; // the edge's area less each cut-out's, as a caller sums them
};

PathD pathOf(const AIPcbMetrics::Ring& ring) {
    PathD path;
    for (const Point& p : ring) path.emplace_back(p.first, p.second);
    if (Clipper2Lib::Area(path) < 0) std::reverse(path.begin(), path.end());
    return path;
}

Reading readingOf(const std::vector<std::string>& items, std::string& problem) {
    const AIPcbMetrics::Board b = placefix::readItems(placefix::joined(items), &problem);
    Reading r;
    r.edge = b.edge.size() >= 3;
    r.named = !problem.empty();
    r.cutouts = static_cast<int>(b.cutouts.size());
    PathsD cuts;
    r.net = AIGeom::ringArea(b.edge);
    for (const AIPcbMetrics::Cutout& c : b.cutouts) {
        cuts.push_back(pathOf(c.ring));
        r.net -= AIGeom::ringArea(c.ring);
    }
    if (r.edge)
        r.region = Clipper2Lib::Difference({pathOf(b.edge)}, Clipper2Lib::Union(cuts, FillRule::NonZero, kDecimals),
                                           FillRule::NonZero, kDecimals);
    return r;
}

double apart(const PathsD& a, const PathsD& b) { return areaOf(Clipper2Lib::Xor(a, b, FillRule::NonZero, kDecimals)); }

// Right: an edge, the board's area where the reference has it within the tolerance (as paths
// and as the caller's sum), and one cut-out for each piece of the holes' union (a piece on
// the edge may be read as a notch of the edge instead).
bool right(const Reading& r, const Reference& ref, double tolerance) {
    return r.edge && r.cutouts <= ref.holes && r.cutouts >= ref.holes - ref.touching &&
           apart(r.region, ref.region) <= tolerance && std::fabs(r.net - ref.area) <= tolerance;
}

bool alike(const Reading& a, const Reading& b, double tolerance) {
    return a.edge == b.edge && a.named == b.named && a.cutouts == b.cutouts && apart(a.region, b.region) <= tolerance;
}

// Boards, and of their readings (kOrders each) those wrong and wrong with nothing named.
struct Tally {
    int boards = 0, wrong = 0, byOrder = 0, silent = 0;
    int wrongReadings = 0, silentReadings = 0;
    std::string text() const {
        return std::to_string(boards) + " boards: " + std::to_string(wrong) + " read wrong (" +
               std::to_string(wrongReadings) + " of " + std::to_string(boards * kOrders) + " readings), " +
               std::to_string(byOrder) + " read differently by order, " + std::to_string(silent) +
               " read wrong with nothing named (" + std::to_string(silentReadings) + " readings)";
    }
};

int boardCount() {
    const char* v = std::getenv("BV_EDGE_PROPERTY_BOARDS");
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : 60;
}

int firstBoard() {
    const char* v = std::getenv("BV_EDGE_PROPERTY_FIRST");
    return v ? std::max(0, std::atoi(v)) : 0;
}

} // namespace

TEST(KicadReaderEdgeProperty, MixedDrawingsReadAsTheirShapesInEveryOrder) {
    // Each board's reading in each order against its reference: wrong, by order or silent.
    // Copies within kTightMm must read right in every order; any wrong reading must be named.
    const int first = firstBoard(), count = first + boardCount();
    const char* dump = std::getenv("BV_EDGE_PROPERTY_DUMP");
    Tally all, tight;
    std::string shown;
    int shownBoards = 0;
    for (int n = first; n < count; ++n) {
        BvTest::Rng rng(52711 + static_cast<std::uint64_t>(n));
        Drawing d;
        Reference ref;
        for (int attempt = 0; attempt < 100 && !ref.usable; ++attempt) {
            d = drawingOf(rng);
            ref = referenceOf(d);
        }
        ASSERT_TRUE(ref.usable) << "board " << n;
        double tolerance = 0, spread = 0;
        std::vector<std::string> items = fileOf(d, rng, tolerance, spread);
        bool byOrder = false;
        int wrong = 0, silent = 0;
        Reading first;
        std::string failed;
        for (int order = 0; order < kOrders; ++order) {
            for (std::size_t k = items.size(); k > 1; --k)
                std::swap(items[k - 1], items[static_cast<std::size_t>(rng.below(static_cast<int>(k)))]);
            std::string problem;
            const Reading r = readingOf(items, problem);
            const bool ok = right(r, ref, tolerance);
            const bool differs = order > 0 && !alike(r, first, tolerance);
            if (order == 0) first = r;
            if ((!ok || differs) && failed.empty())
                failed = "board " + std::to_string(n) + " (" + d.kind + ", copies " + AIText::fixed(spread, 4) +
                         " mm apart), order " + std::to_string(order) + ": edge " + std::to_string(r.edge) + ", " +
                         std::to_string(r.cutouts) + " cut-outs for " + std::to_string(ref.holes) + " (" +
                         std::to_string(ref.touching) + " on the edge), area " + AIText::fixed(areaOf(r.region), 3) +
                         " (sum " + AIText::fixed(r.net, 3) + ", " + AIText::fixed(apart(r.region, ref.region), 3) +
                         " apart) for " + AIText::fixed(ref.area, 3) + " within " + AIText::fixed(tolerance, 3) +
                         "; \"" + problem + "\"\n" + placefix::joined(items);
            wrong += !ok;
            silent += !ok && !r.named;
            byOrder = byOrder || differs;
        }
        for (Tally* t : {&all, &tight}) {
            if (t == &tight && spread > kTightMm) continue;
            ++t->boards;
            t->wrong += wrong > 0;
            t->byOrder += byOrder;
            t->silent += silent > 0;
            t->wrongReadings += wrong;
            t->silentReadings += silent;
        }
        const bool fault = silent > 0 || (spread <= kTightMm && (wrong > 0 || byOrder));
        if (!failed.empty()) std::printf("%s\n", failed.substr(0, failed.find('\n')).c_str());
        if (fault && shownBoards < 3) {
            shown += failed + "\n";
            ++shownBoards;
        }
        if (dump && !failed.empty()) {
            std::ofstream out(std::string(dump) + "/board-" + std::to_string(n) + ".kicad_pcb");
            out << "(kicad_pcb (version 20211014)\n" << failed.substr(failed.find('\n') + 1) << ")\n";
        }
    }
    std::printf("%sall %s\nwithin %.3f mm %s\n", shown.c_str(), all.text().c_str(), kTightMm, tight.text().c_str());
    RecordProperty("all", all.text());
    RecordProperty("tight", tight.text());
    EXPECT_EQ(all.silent, 0);
    EXPECT_EQ(tight.wrong, 0);
    EXPECT_EQ(tight.byOrder, 0);
}

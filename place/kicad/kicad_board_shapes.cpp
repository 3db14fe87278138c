// Drawn shapes of the KiCad reader: the strokes of graphic items, arcs into chords, strokes
// joined into closed rings, and the copper of custom pads.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <compare>
#include <limits>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <clipper2/clipper.h>

#include "board/board_definition.h"
#include "board/geom.h"
#include "board/geom_basic.h"
#include "board/union_find.h"
#include "place/kicad/kicad_board_clip_detail.h"
#include "place/kicad/kicad_board_detail.h"

namespace AIChannelReuse::detail {

namespace {

using AIPcbMetrics::Point;
using AIPcbMetrics::Ring;
constexpr double kTwoPi = 2 * AIGeom::kPi;
constexpr int kDecimals = kClipDecimals;
// The sweep runs the other way only where that saves more than this work (sweepWork's units):
// no pad of a few hundred points is read otherwise than by the box.
constexpr double kSweepApart = 2.5e4;
// An outline that turns back more often than this (a line may cross it as many times) is
// stroked by runs of its sides.
constexpr double kTurnsForRuns = 16;

bool pointOf(const Tree& t, const SNode& item, std::string_view head, Point& p) {
    const SNode* n = t.named(item, head);
    if (!n) return false;
    p = {number(t.value(*n, 0)), number(t.value(*n, 1))};
    return true;
}

double firstNumber(const Tree& t, const SNode& item, std::string_view head) {
    const SNode* n = t.named(item, head);
    return n ? number(t.value(*n, 0)) : 0;
}

// The stroke's width entry: "(width w)", or "(stroke (width w) ...)" of the newer files; null
// where the item gives none.
const SNode* widthNode(const Tree& t, const SNode& item) {
    const SNode* stroke = t.named(item, "stroke");
    return t.named(stroke ? *stroke : item, "width");
}

// Width of the stroke, 0 where the item gives none.
double widthOf(const Tree& t, const SNode& item) {
    const SNode* n = widthNode(t, item);
    return n ? number(t.value(*n, 0)) : 0;
}

// "(fill solid)", "(fill yes)", or the older "(fill none)"/"(fill no)" for an outline.
bool filledOf(const Tree& t, const SNode& item) {
    const SNode* f = t.named(item, "fill");
    if (!f) return false;
    const std::string_view v = t.value(*f, 0);
    return v == "yes" || v == "solid" || v == "true";
}

// Past a full turn an arc draws nothing more; a sweep that is no number draws its start.
double withinTurn(double sweep) { return std::isnan(sweep) ? 0 : std::clamp(sweep, -kTwoPi, kTwoPi); }

// The chords of an arc of radius r over `sweep` (within a turn): each of sagitta kChordMm, a
// whole turn in 8 to 1024 of them.
int arcSteps(double r, double sweep) {
    return static_cast<int>(std::min(arcChords(r, sweep), std::ceil(1024 * (std::fabs(sweep) / kTwoPi)) + 1));
}

// How far the chords of arcPoints fall inside their arc.
double chordSagitta(double r, double sweep) {
    sweep = withinTurn(sweep);
    return r * (1 - std::cos(std::fabs(sweep) / arcSteps(r, sweep) / 2));
}

void circlePoints(const Point& c, double r, std::vector<Point>& out) {
    std::vector<Point> pts;
    arcPoints(c.first, c.second, r, 0, kTwoPi, pts);
    if (pts.size() > 1) pts.pop_back(); // the last point is the first again
    out.insert(out.end(), pts.begin(), pts.end());
}

Clipper2Lib::PathD pathOf(const std::vector<Point>& pts) {
    Clipper2Lib::PathD path;
    path.reserve(pts.size());
    for (const Point& p : pts) path.emplace_back(p.first, p.second);
    return path;
}

// The paths wound so that their copper counts positive (outer rings anticlockwise, holes
// clockwise); the offsetting keeps the winding of what it offsets.
Clipper2Lib::PathsD positive(Clipper2Lib::PathsD paths) {
    if (Clipper2Lib::Area(paths) < 0)
        for (Clipper2Lib::PathD& path : paths) std::reverse(path.begin(), path.end());
    return paths;
}

// The tolerance of a stroke's round joins and ends of radius `half`, in the union's units:
// kChordMm, or past about 1 m of radius as much as keeps a whole turn within the 1,024 chords
// an arc takes.
double roundTolerance(double half) {
    return std::max(kChordMm, half * (1 - std::cos(AIGeom::kPi / 1024))) * std::pow(10.0, kDecimals);
}

// The points an offset of the paths by `half` takes at most, as the offsetting rounds them:
// two a point, and each turn's round join (open paths turn half a turn at each end).
double offsetPoints(const Clipper2Lib::PathsD& paths, double half, bool open) {
    const double delta = half * std::pow(10.0, kDecimals);
    const double tolerance = std::min(delta, roundTolerance(half));
    const double perTurn = std::min(AIGeom::kPi / std::acos(1 - tolerance / delta), delta * AIGeom::kPi);
    double points = 0, turned = 0;
    for (const Clipper2Lib::PathD& path : paths) {
        const std::size_t n = path.size();
        points += 2 * static_cast<double>(n) + 2;
        if (open) turned += kTwoPi;
        for (std::size_t k = open ? 1 : 0; k + (open ? 1 : 0) < n; ++k) {
            const Clipper2Lib::PointD &a = path[(k + n - 1) % n], &b = path[k], &c = path[(k + 1) % n];
            const double ax = b.x - a.x, ay = b.y - a.y, cx = c.x - b.x, cy = c.y - b.y;
            turned += std::fabs(std::atan2(ax * cy - ay * cx, ax * cx + ay * cy));
        }
    }
    return points + std::ceil(perTurn / kTwoPi * turned + static_cast<double>(paths.size()));
}

// The points of the paths.
double pointsOf(const Clipper2Lib::PathsD& paths) {
    double n = 0;
    for (const Clipper2Lib::PathD& path : paths) n += static_cast<double>(path.size());
    return n;
}

// Clipper2's sweep walks, at each line y it stops at, every edge that line crosses: paths whose
// sweep costs much more (twice, and by kSweepApart) than it would with x and y swapped it
// takes swapped (+1), those whose sweep costs much less as they stand (-1); others 0.
// The swap turns the winding over; swapped twice, the paths are as they were.
int sweepWay(const Clipper2Lib::PathsD& paths) {
    const double up = sweepWork(paths, [](const Clipper2Lib::PointD& p) { return p.y; });
    const double side = sweepWork(paths, [](const Clipper2Lib::PointD& p) { return p.x; });
    if (std::max(up, side) <= 2 * std::min(up, side) || std::fabs(up - side) <= kSweepApart) return 0;
    return up > side ? 1 : -1;
}

// Whether the paths go through the sweep swapped: as sweepWay says, else `otherwise`.
bool sweepAcross(const Clipper2Lib::PathsD& paths, bool otherwise) {
    const int way = sweepWay(paths);
    return way != 0 ? way > 0 : otherwise;
}

// Where the way makes little odds, the sweep runs across the box's shorter side.
bool wider(const Clipper2Lib::PathsD& paths) {
    const Clipper2Lib::RectD box = Clipper2Lib::GetBounds(paths);
    return sweepAcross(paths, box.Width() > box.Height());
}

Clipper2Lib::PathsD across(Clipper2Lib::PathsD paths, bool swap) {
    if (swap)
        for (Clipper2Lib::PathD& path : paths)
            for (Clipper2Lib::PointD& p : path) std::swap(p.x, p.y);
    return paths;
}

// What the custom pads may still take: points (customPadPoints) and work (shapeWork); a
// primitive past either is left out, and says which.
struct Allowance {
    double& points;
    double& work;
    bool pastPoints = false, pastWork = false;
    // Takes `w` of the work when that much is left; else false, the work said spent.
    bool spend(double w) {
        pastWork = pastWork || w > work;
        if (!pastWork) work -= w;
        return !pastWork;
    }
};

// The joins the polygon library makes along the lines that hold horizontal sides: each point it
// leaves on such a line (no more than the sides that end on it or cross it) is tried against
// each other point there.
double horizontalWork(const Clipper2Lib::PathsD& paths) {
    std::vector<double> lows, highs, flats;
    for (const Clipper2Lib::PathD& path : paths)
        for (std::size_t k = 0; k < path.size(); ++k) {
            const double a = path[k].y, b = path[(k + 1) % path.size()].y;
            if (a == b) {
                flats.push_back(a);
            } else {
                lows.push_back(std::min(a, b));
                highs.push_back(std::max(a, b));
            }
        }
    std::sort(lows.begin(), lows.end());
    std::sort(highs.begin(), highs.end());
    std::sort(flats.begin(), flats.end());
    double work = 0;
    for (std::size_t k = 0; k < flats.size();) {
        const double y = flats[k];
        const std::size_t from = k;
        while (k < flats.size() && flats[k] == y) ++k;
        const double met = static_cast<double>(std::upper_bound(lows.begin(), lows.end(), y) - lows.begin()) -
                           static_cast<double>(std::lower_bound(highs.begin(), highs.end(), y) - highs.begin()) +
                           2 * static_cast<double>(k - from);
        work += met * met / 2;
    }
    return work;
}

// The pairs of the paths' sides that cross each other, found by a sweep up y over the sides a
// line crosses, each side that begins on a line tested against them: it walks what the polygon
// library's own sweep walks (sweepWork). Two sides cross where the ends of each lie strictly
// either side of the other's line: copies laid over each other, and sides that meet at their
// ends, cross nowhere.
double crossingsOf(const Clipper2Lib::PathsD& paths) {
    struct Side {
        Clipper2Lib::PointD a, b;
        double x0, x1, y0, y1;
    };
    std::vector<Side> sides;
    for (const Clipper2Lib::PathD& path : paths)
        for (std::size_t k = 0; k < path.size(); ++k) {
            const Clipper2Lib::PointD &a = path[k], &b = path[(k + 1) % path.size()];
            sides.push_back({a, b, std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)});
        }
    std::sort(sides.begin(), sides.end(), [](const Side& p, const Side& q) { return p.y0 < q.y0; });
    const auto across = [](const Clipper2Lib::PointD& a, const Clipper2Lib::PointD& b, const Clipper2Lib::PointD& p) {
        const double d = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        return d > 0 ? 1 : d < 0 ? -1 : 0;
    };
    double crossings = 0;
    std::vector<const Side*> open;
    for (const Side& s : sides) {
        std::size_t kept = 0;
        for (const Side* o : open) {
            if (!(o->y1 > s.y0)) continue; // passed
            open[kept++] = o;
            if (o->x1 < s.x0 || s.x1 < o->x0) continue;
            if (across(o->a, o->b, s.a) * across(o->a, o->b, s.b) < 0 &&
                across(s.a, s.b, o->a) * across(s.a, s.b, o->b) < 0)
                ++crossings;
        }
        open.resize(kept);
        if (s.y1 > s.y0) open.push_back(&s);
    }
    return crossings;
}

// Steps of the polygon library's union in sweepWork's (each about a few nanoseconds): a step of
// the merge that sorts a line's sides, and a pair of points tried for a join along a line.
constexpr double kMergeStep = 0.25, kJoinStep = 0.25;

// Takes the work of the polygon library's union of the paths as they stand from the allowance,
// in sweepWork's units; false, the work said spent, past it. At each line it stops at, the
// library places the sides that begin there among those the line crosses (sweepWork, which
// finding the crossings here walks once more) and sorts them, a merge of log2 passes; each
// crossing of two sides costs kCrossingWork and may start a ring of the union (an opening, or
// a notch of its outer side), whose start walks along the line past the sides inside the
// copper, no farther than the most sides a line crosses; and the points it leaves on a line
// that holds horizontal sides are tried for a join each with each (horizontalWork).
bool affordUnion(const Clipper2Lib::PathsD& paths, Allowance& allowed) {
    double most = 0;
    const double sweep = sweepWork(
        paths, [](const Clipper2Lib::PointD& p) { return p.y; }, &most);
    return allowed.spend(sweep * (2 + kMergeStep * std::log2(2 + most)) + kJoinStep * horizontalWork(paths)) &&
           allowed.spend(crossingsOf(paths) * (kCrossingWork + most));
}

// The work of an offset of the paths, of `points` points (offsetPoints): the union of its raw
// outline, whose lines meet each side of a path twice and each turn's round join or end, for
// each of its points; the path that turns back most counts for all.
double offsetWork(const Clipper2Lib::PathsD& paths, double points) {
    double turns = 0;
    for (const Clipper2Lib::PathD& path : paths)
        turns = std::max(turns, turnBacks(std::span<const Clipper2Lib::PathD>(&path, 1),
                                          [](const Clipper2Lib::PointD& p) { return p.y; }));
    return points * (2 * turns + 5);
}

// The paths of a group's areas, their union in a tree of halves (groupPaths below); empty,
// the work said spent, past the work left.
Clipper2Lib::PathsD groupPaths(const std::vector<Clipper2Lib::PathsD>& areas, const std::vector<std::size_t>& group,
                               std::size_t lo, std::size_t hi, bool united, Allowance& allowed);

// What lies farther than `depth` inside the paths, shrunk in steps of at most a quarter across
// what is left, so that no step folds the sides far over each other; each step's points are
// taken from the allowance, and its work: empty past the work.
Clipper2Lib::PathsD inside(Clipper2Lib::PathsD paths, double depth, Allowance& allowed) {
    using namespace Clipper2Lib;
    for (int step = 0; depth > 0 && !paths.empty(); ++step) {
        const RectD box = GetBounds(paths);
        const double d = step < 64 ? std::min(depth, std::min(box.Width(), box.Height()) / 4) : depth;
        if (!allowed.spend(offsetWork(paths, offsetPoints(paths, d, false)))) return {};
        paths = InflatePaths(paths, -d, JoinType::Round, EndType::Polygon, 2.0, kDecimals, roundTolerance(d));
        allowed.points -= pointsOf(paths);
        depth -= d;
    }
    return paths;
}

// The filled area a stroke draws, as polygons whose copper winds positive, so that areas
// drawn either way round add up where they overlap. A polygon crossing itself fills every
// loop. Chords lie inside their curve: a circle of no pen grows by their sagitta along its
// sides (which then touch the circle, its corners standing as far past it). The stroke of a
// circle or arc follows its chords moved out by half their sagitta, which then stray that far
// either side of the curve, grown by that half and by what the chords of its own round joins
// fall short beyond it, and its round ends are drawn about the curve's own ends: each side
// stands no farther past the drawn copper than the larger of the sagitta and the joins'
// tolerance, with a margin for the union's rounding. What it takes, points and work, is
// taken from the allowance: past either nothing is drawn, and the allowance says which.
Clipper2Lib::PathsD areaOf(const Stroke& s, Allowance& allowed) {
    using namespace Clipper2Lib;
    allowed.pastPoints = allowed.pastWork = false;
    if (s.points.empty() || !withinBoard(s.points, s.width)) return {};
    const double margin = 2 * std::pow(10.0, -kDecimals);
    const double sagitta = s.sagitta > 0 ? s.sagitta + margin : 0;
    double half = std::max(s.width, 0.0) / 2;
    PathsD path{pathOf(s.points)};
    PathsD ends; // a stroked arc's own ends, and the pen's half width about them
    double endHalf = 0;
    if (half > 0 && s.sagitta > 0) {
        const double joins = roundTolerance(half + s.sagitta) * std::pow(10.0, -kDecimals);
        endHalf = half + joins + margin;
        if (!s.closed) ends = {PathD{path.front().front()}, PathD{path.front().back()}};
        half += std::max(s.sagitta / 2, joins - s.sagitta / 2) + margin;
        for (PointD& p : path.front()) {
            const double dx = p.x - s.centre.first, dy = p.y - s.centre.second, r = std::hypot(dx, dy);
            if (r > 0) p = PointD(p.x + dx / r * s.sagitta / 2, p.y + dy / r * s.sagitta / 2);
        }
    }
    const double tolerance = roundTolerance(half);
    auto take = [&](PathsD area) {
        allowed.points -= pointsOf(area);
        return area;
    };
    auto afford = [&](const PathsD& paths, bool open, double more) {
        const double offset = offsetPoints(paths, half, open);
        allowed.pastPoints = offset + more > allowed.points;
        return !allowed.pastPoints && allowed.spend(offsetWork(paths, offset));
    };
    // The stroke of a closed outline as the union of the strokes of runs of kRun sides, united
    // as a tree of halves, each run's sides crossing only the runs near them; the sweep the way
    // it costs much less (sweepWay), else across the shorter side of the box. An
    // opening of the stroke of a filled outline is filled where the outline's non-zero fill
    // covers it.
    constexpr std::size_t kRun = 16;
    auto byRuns = [&](bool filled) -> PathsD {
        const bool swap = wider(path);
        const PathD outline = across(path, swap).front();
        const std::size_t n = outline.size();
        PathsD runs;
        for (std::size_t first = 0; first < n; first += kRun) {
            PathD run;
            for (std::size_t k = first; k <= std::min(first + kRun, n); ++k) run.push_back(outline[k % n]);
            runs.push_back(std::move(run));
        }
        if (!afford(runs, true, static_cast<double>(n))) return {};
        std::vector<PathsD> strokes;
        for (const PathD& run : runs)
            strokes.push_back(
                positive(InflatePaths({run}, half, JoinType::Round, EndType::Round, 2.0, kDecimals, tolerance)));
        std::vector<std::size_t> all(strokes.size());
        for (std::size_t k = 0; k < all.size(); ++k) all[k] = k;
        PathsD stroke = groupPaths(strokes, all, 0, all.size(), true, allowed);
        if (allowed.pastWork) return {};
        if (filled && std::any_of(stroke.begin(), stroke.end(), [](const PathD& p) { return Area(p) < 0; })) {
            if (!affordUnion({outline}, allowed)) return {};
            PathsD fill = Union({outline}, FillRule::NonZero, kDecimals);
            fill.insert(fill.end(), stroke.begin(), stroke.end());
            if (!affordUnion(fill, allowed)) return {};
            stroke = Union(fill, FillRule::NonZero, kDecimals);
        }
        return take(positive(across(std::move(stroke), swap)));
    };
    // A filled outline is its non-zero fill, every loop of it, united with its stroke along
    // the outline as drawn, so that parts of no area (a spike, a side walked there and back)
    // keep their stroke however the loops are wound. An outline whose stroke reaches half
    // across its box covers all it encloses, as no point inside lies farther from the outline
    // than that: its stroke is read the same way, where its inner side, grown as one outline,
    // would fold far over itself.
    AIGeom::Bounds box;
    for (const Point& p : s.points) box.grow(p.first, p.second);
    const bool covered = 2 * half >= std::min(box.maxX - box.minX, box.maxY - box.minY);
    if (s.closed && (s.filled || !(half > 0) || covered)) {
        if (!(half > 0)) {
            allowed.pastPoints = static_cast<double>(s.points.size()) > allowed.points;
            if (allowed.pastPoints) return {};
            // Swapped where the sweep costs much less so (sweepWay); else as it stands.
            const bool swap = sweepAcross(path, false);
            const PathsD turned = across(path, swap);
            if (!affordUnion(turned, allowed)) return {};
            PathsD fill = positive(across(Union(turned, FillRule::NonZero, kDecimals), swap));
            if (sagitta > 0) {
                if (!allowed.spend(offsetWork(fill, offsetPoints(fill, sagitta, false)))) return {};
                fill = InflatePaths(fill, sagitta, JoinType::Miter, EndType::Polygon, 2.0, kDecimals);
            }
            return take(std::move(fill));
        }
        // The fill lies within the stroke and its openings (for a covered outline, within the
        // stroke): only the openings of a filled one ask for it.
        return byRuns(s.filled);
    }
    if (!(half > 0)) return {};
    // An outline whose stroke reaches nearly across it: its inner side, grown as an outline,
    // folds far over itself. The stroke is the filled shape grown less what lies farther
    // inside it than the half width, for an outline that bounds its fill all along (one
    // piece, as long as the outline: no channel of no width, no crossing).
    if (s.closed && 4 * half >= std::min(box.maxX - box.minX, box.maxY - box.minY)) {
        if (!afford(path, false, 0) || !affordUnion(path, allowed)) return {};
        PathsD fill = Union(path, FillRule::NonZero, kDecimals);
        if (fill.size() == 1 && std::fabs(Length(fill.front(), true) - Length(path.front(), true)) <=
                                    (Length(path.front(), true) + 1) * 1e-6) {
            const PathsD grown = InflatePaths(fill, half, JoinType::Round, EndType::Polygon, 2.0, kDecimals, tolerance);
            const PathsD within = inside(std::move(fill), half, allowed);
            PathsD both = grown;
            both.insert(both.end(), within.begin(), within.end());
            if (allowed.pastWork || !affordUnion(both, allowed)) return {};
            return take(Difference(grown, within, FillRule::NonZero, kDecimals));
        }
    }
    // An outline of many sides (one that may cross itself many times): its stroke by runs, the
    // sweep of each meeting its own sides only.
    if (s.closed && s.points.size() > kRun &&
        turnBacks(path, [](const Clipper2Lib::PointD& p) { return p.y; }) > kTurnsForRuns)
        return byRuns(false);
    if (!afford(path, !s.closed, 0)) return {};
    PathsD stroke = positive(InflatePaths(path, half, JoinType::Round, s.closed ? EndType::Joined : EndType::Round, 2.0,
                                          kDecimals, tolerance));
    if (!ends.empty()) {
        const double capPoints = offsetPoints(ends, endHalf, true);
        allowed.pastPoints = capPoints + pointsOf(stroke) > allowed.points;
        if (allowed.pastPoints || !allowed.spend(offsetWork(ends, capPoints))) return {};
        const PathsD caps =
            InflatePaths(ends, endHalf, JoinType::Round, EndType::Round, 2.0, kDecimals, roundTolerance(endHalf));
        stroke.insert(stroke.end(), caps.begin(), caps.end());
        if (!affordUnion(stroke, allowed)) return {};
        stroke = Union(stroke, FillRule::NonZero, kDecimals);
    }
    return take(std::move(stroke));
}

// The outer rings of a union's paths (those of positive area, at every depth); holes are
// counted. Paths of a union of swapped paths (across) give their rings swapped back, wound as
// before the swap.
void outerRings(const Clipper2Lib::PathsD& united, bool swap, std::vector<Ring>& out, int& holes) {
    for (const Clipper2Lib::PathD& path : united) {
        const double area = Clipper2Lib::Area(path);
        if (area < 0) ++holes;
        if (!(area > 0) || path.size() < 3) continue;
        Ring ring;
        ring.reserve(path.size());
        for (const Clipper2Lib::PointD& p : path) ring.emplace_back(swap ? p.y : p.x, swap ? p.x : p.y);
        if (swap) std::reverse(ring.begin(), ring.end());
        out.push_back(std::move(ring));
    }
}

// Areas of a custom pad this close are united together: well past the rounding of the union.
constexpr double kApartMm = 1e-4;

// An edge of an area's paths, from a to b.
struct Edge {
    std::size_t area;
    Point a, b;
    double length;
};

// The edges of the areas' paths, each path closed; `length` receives their summed length and
// `scale` the largest coordinate met.
std::vector<Edge> edgesOf(const std::vector<Clipper2Lib::PathsD>& areas, double& length, double& scale) {
    std::size_t points = 0;
    for (const Clipper2Lib::PathsD& area : areas)
        for (const Clipper2Lib::PathD& path : area) points += path.size();
    std::vector<Edge> edges;
    edges.reserve(points);
    length = scale = 0;
    for (std::size_t i = 0; i < areas.size(); ++i)
        for (const Clipper2Lib::PathD& path : areas[i])
            for (std::size_t k = 0; k < path.size(); ++k) {
                const Clipper2Lib::PointD &a = path[k], &b = path[(k + 1) % path.size()];
                edges.push_back({i, {a.x, a.y}, {b.x, b.y}, std::hypot(b.x - a.x, b.y - a.y)});
                length += edges.back().length;
                scale = std::max({scale, std::fabs(a.x), std::fabs(a.y)});
            }
    return edges;
}

// The cells of a square grid each edge's pieces reach, kApartMm round them, by edge; a cell
// may come more than once. Each edge takes a few cells for each cell's length of it.
template <class Put> void fileEdges(const std::vector<Edge>& edges, double cell, Put&& put) {
    auto index = [&](double v) { return static_cast<long long>(std::clamp(std::floor(v / cell), -1e18, 1e18)); };
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const Edge& edge = edges[e];
        const double dx = edge.b.first - edge.a.first, dy = edge.b.second - edge.a.second;
        const double pieces = std::max(1.0, std::ceil(edge.length / cell));
        for (double k = 0; k < pieces; ++k) {
            const double u0 = k / pieces, u1 = (k + 1) / pieces;
            const double xa = edge.a.first + dx * u0, xb = edge.a.first + dx * u1;
            const double ya = edge.a.second + dy * u0, yb = edge.a.second + dy * u1;
            for (long long cx = index(std::min(xa, xb) - kApartMm), cx1 = index(std::max(xa, xb) + kApartMm); cx <= cx1;
                 ++cx)
                for (long long cy = index(std::min(ya, yb) - kApartMm), cy1 = index(std::max(ya, yb) + kApartMm);
                     cy <= cy1; ++cy)
                    put(cx, cy, e);
        }
    }
}

// The edges of each cell, each edge once a cell: edges[start[c] .. start[c + 1]).
struct Cells {
    std::vector<std::size_t> start, edges;
};

// An edge filed in a cell.
struct Filed {
    long long x, y;
    std::size_t edge;
    auto operator<=>(const Filed&) const = default;
};

// The edges by cells of side `cell`. Cells of a grid not much larger than the filing are
// counted out; others are sorted.
Cells cellsOf(const std::vector<Edge>& edges, double cell) {
    Cells cells;
    long long x0 = std::numeric_limits<long long>::max(), x1 = std::numeric_limits<long long>::min(), y0 = x0, y1 = x1;
    double count = 0;
    fileEdges(edges, cell, [&](long long cx, long long cy, std::size_t) {
        x0 = std::min(x0, cx);
        x1 = std::max(x1, cx);
        y0 = std::min(y0, cy);
        y1 = std::max(y1, cy);
        ++count;
    });
    const double grid = (static_cast<double>(x1) - static_cast<double>(x0) + 1) *
                        (static_cast<double>(y1) - static_cast<double>(y0) + 1);
    if (grid <= 4 * count) {
        const std::size_t rows = static_cast<std::size_t>(y1 - y0) + 1;
        std::vector<std::size_t> last(static_cast<std::size_t>(grid));
        auto file = [&](auto&& put) {
            std::fill(last.begin(), last.end(), edges.size());
            fileEdges(edges, cell, [&](long long cx, long long cy, std::size_t e) {
                const std::size_t c = static_cast<std::size_t>(cx - x0) * rows + static_cast<std::size_t>(cy - y0);
                if (last[c] == e) return; // an edge's pieces come one after another
                last[c] = e;
                put(c, e);
            });
        };
        countOut(last.size(), file, cells.start, cells.edges);
        return cells;
    }
    std::vector<Filed> filed;
    filed.reserve(static_cast<std::size_t>(count));
    fileEdges(edges, cell, [&](long long cx, long long cy, std::size_t e) { filed.push_back({cx, cy, e}); });
    std::sort(filed.begin(), filed.end());
    filed.erase(std::unique(filed.begin(), filed.end()), filed.end());
    for (std::size_t k = 0; k < filed.size(); ++k) {
        if (k == 0 || filed[k].x != filed[k - 1].x || filed[k].y != filed[k - 1].y) cells.start.push_back(k);
        cells.edges.push_back(filed[k].edge);
    }
    cells.start.push_back(filed.size());
    return cells;
}

// Areas gathered into groups as their edges are found close; a group's root is its least area.
struct Grouping {
    const std::vector<Edge>& edges;
    double scale;
    AIGeom::DisjointSets sets;

    std::size_t root(std::size_t area) { return static_cast<std::size_t>(sets.find(static_cast<int>(area))); }
    void unite(std::size_t a, std::size_t b) { sets.join(static_cast<int>(a), static_cast<int>(b)); }
    std::size_t rootOfEdge(std::size_t e) { return root(edges[e].area); }

    // Both ends of f on one side of e's line and well past kApartMm from it (the crossing
    // products of segmentSegment, with a margin for their rounding): f stays apart from e.
    bool farOff(const Edge& e, const Edge& f) const {
        const double ux = e.b.first - e.a.first, uy = e.b.second - e.a.second;
        const double o1 = ux * (f.a.second - e.a.second) - (f.a.first - e.a.first) * uy;
        const double o2 = ux * (f.b.second - e.a.second) - (f.b.first - e.a.first) * uy;
        const double margin = 2 * kApartMm * e.length + 1e-9 * (scale + 1) * (e.length + f.length + 1);
        return (o1 > 0) == (o2 > 0) && std::min(std::fabs(o1), std::fabs(o2)) > margin;
    }
    // True when edges a and b come within kApartMm.
    bool near(std::size_t a, std::size_t b) const {
        const Edge &e = edges[a], &f = edges[b];
        const auto [ex0, ex1] = std::minmax(e.a.first, e.b.first);
        const auto [ey0, ey1] = std::minmax(e.a.second, e.b.second);
        const auto [fx0, fx1] = std::minmax(f.a.first, f.b.first);
        const auto [fy0, fy1] = std::minmax(f.a.second, f.b.second);
        if (ex0 > fx1 + kApartMm || fx0 > ex1 + kApartMm || ey0 > fy1 + kApartMm || fy0 > ey1 + kApartMm) return false;
        return !farOff(e, f) && AIGeom::segmentSegment(e.a, e.b, f.a, f.b) <= kApartMm;
    }
    // Unites the areas of edges a and b when they lie in two groups and come close.
    void test(std::size_t a, std::size_t b) {
        if (rootOfEdge(a) != rootOfEdge(b) && near(a, b)) unite(edges[a].area, edges[b].area);
    }
};

// An edge's span across a crowded cell's main direction.
struct Span {
    double lo, hi;
    std::size_t edge;
};

// The spans of a cell's edges across their main direction (angles doubled so that opposite
// edges agree), by their low end.
void spansAcross(const Grouping& g, const std::size_t* first, const std::size_t* last, std::vector<Span>& across) {
    double c2 = 0, s2 = 0;
    for (const std::size_t* i = first; i != last; ++i) {
        const Edge& e = g.edges[*i];
        const double dx = e.b.first - e.a.first, dy = e.b.second - e.a.second;
        if (e.length > 0) {
            c2 += (dx * dx - dy * dy) / e.length;
            s2 += 2 * dx * dy / e.length;
        }
    }
    const double turn = std::atan2(s2, c2) / 2, nx = -std::sin(turn), ny = std::cos(turn);
    across.clear();
    for (const std::size_t* i = first; i != last; ++i) {
        const Edge& e = g.edges[*i];
        const double a = nx * e.a.first + ny * e.a.second, b = nx * e.b.first + ny * e.b.second;
        across.push_back({std::min(a, b), std::max(a, b), *i});
    }
    std::sort(across.begin(), across.end(),
              [](const Span& a, const Span& b) { return a.lo < b.lo || (a.lo == b.lo && a.edge < b.edge); });
}

// The spans a sweep still meets, of one group.
struct Open {
    std::size_t root;
    std::vector<Span> spans;
};

// Whether span s meets an open span of `group` (one reaching s.lo within `slack`, whose edge
// comes close); spans the sweep has passed leave the group on the way. `visits` counts the
// spans looked at.
bool meetsGroup(Grouping& g, Open& group, const Span& s, double slack, std::size_t& visits) {
    for (std::size_t k = 0; k < group.spans.size(); ++visits) {
        if (group.spans[k].hi + slack < s.lo) {
            group.spans[k] = group.spans.back();
            group.spans.pop_back();
            continue;
        }
        if (g.near(group.spans[k].edge, s.edge)) return true;
        ++k;
    }
    return false;
}

// A crowded cell's edges by their spans across the cell's main direction (parallel edges
// side by side, as rings nested closely give): edges whose spans stay kApartMm apart, with a
// margin for rounding, are apart. The sweep holds the spans it still meets by group, and an
// edge is tested against other groups only: edges of one piece of copper crowded in one
// place (primitives drawn over each other, lines through one point) cost no pairs. False when
// the sweep gives up, past 64 visits a span: many groups stay open across a cell of no main
// direction (frames nested in each other, their sides running both ways).
bool uniteCrowdedCell(Grouping& g, const std::vector<Span>& across) {
    const double slack = kApartMm + 1e-9 * (g.scale + 1);
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    const std::size_t budget = 64 * across.size();
    std::size_t visits = 0;
    std::vector<Open> open;
    for (const Span& s : across) {
        std::size_t mine = g.rootOfEdge(s.edge), home = kNone;
        for (std::size_t b = 0; b < open.size(); ++b, ++visits) {
            if (visits > budget) return false;
            Open& group = open[b];
            if (group.root != mine && meetsGroup(g, group, s, slack, visits)) {
                g.unite(group.root, mine);
                mine = g.root(mine);
                group.root = mine;
                if (home != kNone) open[home].root = mine;
            }
            if (group.root != mine) continue;
            if (home == kNone) {
                home = b;
                continue;
            }
            // Two open groups made one: the smaller joins the larger.
            if (group.spans.size() > open[home].spans.size()) std::swap(group.spans, open[home].spans);
            open[home].spans.insert(open[home].spans.end(), group.spans.begin(), group.spans.end());
            group.spans.clear();
        }
        if (home == kNone) {
            open.push_back({mine, {s}});
        } else {
            open[home].spans.push_back(s);
        }
        std::erase_if(open, [](const Open& group) { return group.spans.empty(); });
    }
    return true;
}

// A tree of the edges' boxes, each node halving its edges across the wider side of their
// centres' box; `area` is an area of all its edges' group when built, kNoArea for several.
struct BoxNode {
    AIGeom::Bounds box, centres;
    std::size_t first, count, low, high, area;
};
constexpr std::size_t kNoArea = std::numeric_limits<std::size_t>::max();

std::size_t boxTree(Grouping& g, std::vector<std::size_t>& order, std::size_t first, std::size_t count,
                    std::vector<BoxNode>& nodes) {
    BoxNode node{{}, {}, first, count, kNoArea, kNoArea, g.edges[order[first]].area};
    for (std::size_t i = first; i < first + count; ++i) {
        const Edge& e = g.edges[order[i]];
        node.box.grow(e.a.first, e.a.second);
        node.box.grow(e.b.first, e.b.second);
        node.centres.grow((e.a.first + e.b.first) / 2, (e.a.second + e.b.second) / 2);
        if (node.area != kNoArea && g.root(e.area) != g.root(node.area)) node.area = kNoArea;
    }
    const std::size_t at = nodes.size();
    nodes.push_back(node);
    if (count <= 8) return at;
    const bool acrossX = node.centres.maxX - node.centres.minX >= node.centres.maxY - node.centres.minY;
    auto centre = [&](std::size_t e) {
        const Edge& edge = g.edges[e];
        return acrossX ? edge.a.first + edge.b.first : edge.a.second + edge.b.second;
    };
    const auto begin = order.begin() + static_cast<std::ptrdiff_t>(first);
    std::nth_element(
        begin, begin + static_cast<std::ptrdiff_t>(count / 2), begin + static_cast<std::ptrdiff_t>(count),
        [&](std::size_t a, std::size_t b) { return centre(a) < centre(b) || (centre(a) == centre(b) && a < b); });
    const std::size_t low = boxTree(g, order, first, count / 2, nodes);
    const std::size_t high = boxTree(g, order, first + count / 2, count - count / 2, nodes);
    nodes[at].low = low;
    nodes[at].high = high;
    return at;
}

// Unites the areas of these edges that come within kApartMm, each edge against the edges
// whose boxes its box meets, kApartMm round, in a tree of their boxes; branches of the
// edge's own group when built are passed over.
void uniteByBoxes(Grouping& g, std::vector<std::size_t> edges) {
    if (edges.empty()) return;
    std::vector<BoxNode> nodes;
    boxTree(g, edges, 0, edges.size(), nodes);
    std::vector<std::size_t> stack;
    const double margin = kApartMm + 1e-9 * (g.scale + 1);
    for (std::size_t e : edges) {
        const Edge& edge = g.edges[e];
        const auto [x0, x1] = std::minmax(edge.a.first, edge.b.first);
        const auto [y0, y1] = std::minmax(edge.a.second, edge.b.second);
        stack.assign(1, 0);
        while (!stack.empty()) {
            const BoxNode& node = nodes[stack.back()];
            stack.pop_back();
            if (node.box.minX > x1 + margin || node.box.maxX < x0 - margin || node.box.minY > y1 + margin ||
                node.box.maxY < y0 - margin)
                continue;
            if (node.area != kNoArea && g.root(node.area) == g.rootOfEdge(e)) continue;
            if (node.low == kNoArea) {
                for (std::size_t i = node.first; i < node.first + node.count; ++i)
                    if (edges[i] != e) g.test(e, edges[i]);
                continue;
            }
            stack.push_back(node.high);
            stack.push_back(node.low);
        }
    }
}

// Unites the areas whose edges come within kApartMm, cell by cell; the edges of crowded cells
// whose sweep gives up, in a tree of their boxes.
void uniteNearEdges(Grouping& g, double length) {
    // Cells of the mean edge length.
    const double cell = std::max(length / static_cast<double>(g.edges.size()), 4 * kApartMm);
    const Cells cells = cellsOf(g.edges, cell);
    std::vector<Span> across;
    std::vector<char> deferred(g.edges.size(), 0);
    std::vector<std::size_t> left;
    for (std::size_t c = 0; c + 1 < cells.start.size(); ++c) {
        const std::size_t lo = cells.start[c], hi = cells.start[c + 1];
        if (hi - lo <= 16) {
            for (std::size_t i = lo; i < hi; ++i)
                for (std::size_t j = i + 1; j < hi; ++j) g.test(cells.edges[i], cells.edges[j]);
            continue;
        }
        spansAcross(g, cells.edges.data() + lo, cells.edges.data() + hi, across);
        if (uniteCrowdedCell(g, across)) continue;
        for (std::size_t i = lo; i < hi; ++i)
            if (!deferred[cells.edges[i]]) {
                deferred[cells.edges[i]] = 1;
                left.push_back(cells.edges[i]);
            }
    }
    uniteByBoxes(g, std::move(left));
}

// The edges of paths of three points or more (those that bound an area) whose y span holds
// one of the rays' heights, by rows of y: an edge is filed in each row its y span reaches.
struct Rows {
    double low = 1e300, high = -1e300, height = 0;
    std::vector<std::size_t> first, edges; // edges[first[r] .. first[r + 1])

    std::size_t count() const { return first.size() - 1; }
    std::size_t of(double y) const {
        return static_cast<std::size_t>(
            std::clamp(std::floor((y - low) / height), 0.0, static_cast<double>(count() - 1)));
    }
};

// The rows of the bounding edges that meet a ray at one of the heights `ys` (ascending),
// each row as tall as such an edge's mean y span; no rows when no such edge rises.
Rows rowsOf(const std::vector<Clipper2Lib::PathsD>& areas, const std::vector<Edge>& edges,
            const std::vector<double>& ys) {
    Rows rows;
    std::vector<char> met(edges.size(), 0);
    double spans = 0;
    std::size_t count = 0;
    for (std::size_t e = 0, i = 0; i < areas.size(); ++i)
        for (const Clipper2Lib::PathD& path : areas[i])
            for (std::size_t k = 0; k < path.size(); ++k, ++e) {
                const auto [y0, y1] = std::minmax(edges[e].a.second, edges[e].b.second);
                const auto at = std::lower_bound(ys.begin(), ys.end(), y0);
                if (path.size() < 3 || at == ys.end() || *at > y1) continue;
                met[e] = 1;
                ++count;
                rows.low = std::min(rows.low, y0);
                rows.high = std::max(rows.high, y1);
                spans += y1 - y0;
            }
    if (count == 0 || !(rows.high > rows.low)) return rows;
    rows.height = std::max(spans, rows.high - rows.low) / static_cast<double>(count);
    rows.first.assign(static_cast<std::size_t>((rows.high - rows.low) / rows.height) + 2, 0);
    auto file = [&](auto&& put) {
        for (std::size_t e = 0; e < edges.size(); ++e) {
            if (!met[e]) continue;
            const Edge& edge = edges[e];
            for (std::size_t r = rows.of(std::min(edge.a.second, edge.b.second)),
                             last = rows.of(std::max(edge.a.second, edge.b.second));
                 r <= last; ++r)
                put(r, e);
        }
    };
    countOut(rows.count(), file, rows.first, rows.edges);
    return rows;
}

// A point of each group, the first point of its first path by the group's least area, and
// one of each outer path of every area of more than one: a group's areas touch, so its
// copper is one piece but for the islands of such areas, and one point tells for a piece.
using Starts = std::vector<std::pair<std::size_t, Clipper2Lib::PointD>>;
Starts groupStarts(Grouping& g, const std::vector<Clipper2Lib::PathsD>& areas) {
    Starts starts;
    std::vector<char> started(areas.size(), 0);
    for (std::size_t i = 0; i < areas.size(); ++i) {
        if (areas[i].empty() || areas[i].front().empty()) continue;
        const std::size_t r = g.root(i);
        if (!started[r]) {
            started[r] = 1;
            starts.emplace_back(i, areas[i].front().front());
        }
        const auto outer = [](const Clipper2Lib::PathD& path) { return !path.empty() && Clipper2Lib::Area(path) > 0; };
        if (std::count_if(areas[i].begin(), areas[i].end(), outer) < 2) continue;
        for (const Clipper2Lib::PathD& path : areas[i])
            if (outer(path)) starts.emplace_back(i, path.front());
    }
    return starts;
}

// The rows of the bounding edges that the rays from these starts can meet.
Rows rayRows(const std::vector<Clipper2Lib::PathsD>& areas, const std::vector<Edge>& edges, const Starts& starts) {
    if (starts.size() < 2) return {};
    std::vector<double> ys;
    for (const auto& start : starts) ys.push_back(start.second.y);
    std::sort(ys.begin(), ys.end());
    return rowsOf(areas, edges, ys);
}

// The edges the rays from these starts visit.
double rayVisits(const Rows& rows, const Starts& starts) {
    double visits = 0;
    if (rows.first.empty()) return visits;
    for (const auto& start : starts) {
        const double y = start.second.y;
        if (y >= rows.low && y <= rows.high)
            visits += static_cast<double>(rows.first[rows.of(y) + 1] - rows.first[rows.of(y)]);
    }
    return visits;
}

// Steps of the work (shapeWork's units) of a ray's visit to an edge of its row (3 to 4 ns),
// and of the copy of a row's edge side by side, times log2 of the row's edges for their sort
// by the right end.
constexpr double kVisitStep = 0.85, kRowStep = 1;

// Groups whose edges stay apart: one inside the other's copper, or not. A group's copper lies
// wholly inside an area of another group or wholly outside it, so one point of the group
// tells: it lies inside an area when a ray from it to +x crosses the area's edges an odd
// number of times (the even-odd test of NearRing, each edge from its later end, paths of
// three points or more). Such groups are united. A ray meets only its row's edges, which
// hold those of every start's height, and of them only those whose right end is not behind
// it (each row copied once, sorted by the right end); a ray whose row holds its own group
// alone is not cast. The rows go cheapest first, their rays too (but for the first), each
// taking its work from the allowance: the row's edges copied and sorted, looked at to find
// the row of one group, and the edges visited. Past the work no more rays are cast, and the
// areas of the groups of the starts left are marked `past`.
void uniteNested(Grouping& g, const Rows& rows, const Starts& starts, Allowance& allowed, std::vector<char>& past) {
    if (rows.first.empty() || starts.size() < 2) return;
    std::vector<std::pair<std::size_t, std::size_t>> rays; // row, start
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const double y = starts[k].second.y;
        if (y >= rows.low && y <= rows.high) rays.emplace_back(rows.of(y), k);
    }
    const auto size = [&](std::size_t row) { return static_cast<double>(rows.first[row + 1] - rows.first[row]); };
    std::sort(rays.begin(), rays.end(), [&](const auto& a, const auto& b) {
        return size(a.first) < size(b.first) || (size(a.first) == size(b.first) && a < b);
    });
    // The crossing lies between the edge's ends, up to the rounding this margin covers.
    const double behind = 1e-9 * (g.scale + 1);
    std::vector<unsigned char> odd(g.sets.up.size(), 0); // the crossings' parity, and 2 once met
    std::vector<std::size_t> met;
    struct RayEdge {
        Point a, b; // from the later end
        std::size_t area;
        double right() const { return std::max(a.first, b.first); }
    };
    std::vector<RayEdge> row;
    std::vector<std::pair<std::size_t, std::size_t>> cast; // the row's edges a ray visits, its start
    std::vector<char> done(starts.size(), 0);
    for (std::size_t r = 0; r < rays.size() && !allowed.pastWork;) {
        const std::size_t at = rays[r].first;
        std::size_t end = r;
        while (end < rays.size() && rays[end].first == at) ++end;
        const double n = size(at);
        if (!allowed.spend(n * kRowStep * (1 + std::log2(1 + n)))) break;
        row.clear();
        for (std::size_t e = rows.first[at]; e < rows.first[at + 1]; ++e) {
            const Edge& edge = g.edges[rows.edges[e]];
            row.push_back({edge.b, edge.a, edge.area});
        }
        std::sort(row.begin(), row.end(), [](const RayEdge& p, const RayEdge& q) {
            return p.right() > q.right() || (p.right() == q.right() && p.area < q.area);
        });
        cast.clear();
        for (std::size_t k = r; k < end; ++k) {
            const double x = starts[rays[k].second].second.x;
            const auto reach =
                std::partition_point(row.begin(), row.end(), [&](const RayEdge& e) { return e.right() + behind >= x; });
            cast.emplace_back(static_cast<std::size_t>(reach - row.begin()), rays[k].second);
        }
        // Cheapest first, but for the ray with the most edges ahead: cast first, it finds its
        // start inside the most copper, so that nested copper is one group in one ray.
        std::sort(cast.begin(), cast.end());
        if (!cast.empty()) std::rotate(cast.begin(), cast.end() - 1, cast.end());
        // Whether the row's edges are all of one group (a row once so stays so).
        bool single = false;
        for (const auto& [visits, k] : cast) {
            const std::size_t i = starts[k].first, mine = g.root(i);
            if (!single) {
                double looked = 0;
                single = std::all_of(row.begin(), row.end(),
                                     [&](const RayEdge& e) { return ++looked, g.root(e.area) == mine; });
                if (!allowed.spend(looked)) break;
            }
            if (!(single && (row.empty() || g.root(row.front().area) == mine))) {
                if (!allowed.spend(static_cast<double>(visits) * kVisitStep)) break;
                const double x = starts[k].second.x, y = starts[k].second.y;
                for (std::size_t v = 0; v < visits; ++v) {
                    const Point &a = row[v].a, &b = row[v].b;
                    if ((a.second > y) != (b.second > y) &&
                        x < a.first + (y - a.second) * (b.first - a.first) / (b.second - a.second)) {
                        const std::size_t j = row[v].area;
                        if (!(odd[j] & 2)) met.push_back(j);
                        odd[j] = static_cast<unsigned char>((odd[j] ^ 1) | 2);
                    }
                }
                for (std::size_t j : met) {
                    if ((odd[j] & 1) && j != i) g.unite(i, j);
                    odd[j] = 0;
                }
                met.clear();
            }
            done[k] = 1;
        }
        r = end;
    }
    std::vector<char> pastGroup(past.size(), 0);
    for (const auto& ray : rays)
        if (!done[ray.second]) pastGroup[g.root(starts[ray.second].first)] = 1;
    for (std::size_t a = 0; a < past.size(); ++a) past[a] = past[a] || pastGroup[g.root(a)];
}

// The areas as groups that touch or overlap, each by ascending index, the groups by their
// first area. Two areas are apart when no edge of one comes within kApartMm of an edge of the
// other (edges filed by cells along their length) and no path of either starts inside the
// other; each path then lies wholly inside or outside the other. The rays' work is taken from
// the allowance: the areas whose group's ray is past it (uniteNested) are in no group, and
// `past` counts them.
std::vector<std::vector<std::size_t>> touching(const std::vector<Clipper2Lib::PathsD>& areas, Allowance& allowed,
                                               int& past) {
    const std::size_t n = areas.size();
    double length = 0, scale = 0;
    const std::vector<Edge> edges = edgesOf(areas, length, scale);
    if (edges.empty()) return {};
    Grouping g{edges, scale, AIGeom::DisjointSets(n)};
    // A ray from each area first when the rays cost little beside the edge tests: copper laid
    // over copper (rings over their neighbours) then needs no edge test at all. Otherwise the
    // edge tests first, and a ray from each group they leave.
    const Starts starts = groupStarts(g, areas);
    const Rows rows = rayRows(areas, edges, starts);
    std::vector<char> left(n, 0);
    if (rayVisits(rows, starts) <= 16 * static_cast<double>(edges.size())) {
        uniteNested(g, rows, starts, allowed, left);
        if (groupStarts(g, areas).size() > 1) uniteNearEdges(g, length);
    } else {
        uniteNearEdges(g, length);
        uniteNested(g, rows, groupStarts(g, areas), allowed, left);
    }

    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> groupOf(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        if (left[i]) {
            ++past;
            continue;
        }
        const std::size_t r = g.root(i);
        if (groupOf[r] == n) {
            groupOf[r] = groups.size();
            groups.emplace_back();
        }
        groups[groupOf[r]].push_back(i);
    }
    return groups;
}

// A group of more areas than this is united as a tree of unions, each of its two halves'
// unions: the union's sweep meets, on each line it stops at, every edge that line crosses,
// and copper that overlaps much (rings over rings, lines through one point) loses most of
// its edges in the small unions first.
constexpr std::size_t kUnionLeaf = 4;

// The paths of group[lo .. hi) as they go into their union: the areas' own paths for a few
// areas, else the unions of both halves. `united` asks for the union itself. Each union's
// work is taken from the allowance; past it, nothing.
Clipper2Lib::PathsD groupPaths(const std::vector<Clipper2Lib::PathsD>& areas, const std::vector<std::size_t>& group,
                               std::size_t lo, std::size_t hi, bool united, Allowance& allowed) {
    Clipper2Lib::PathsD paths;
    if (hi - lo <= kUnionLeaf) {
        for (std::size_t k = lo; k < hi; ++k) paths.insert(paths.end(), areas[group[k]].begin(), areas[group[k]].end());
    } else {
        const std::size_t mid = lo + (hi - lo) / 2;
        paths = groupPaths(areas, group, lo, mid, true, allowed);
        const Clipper2Lib::PathsD upper = groupPaths(areas, group, mid, hi, true, allowed);
        paths.insert(paths.end(), upper.begin(), upper.end());
    }
    if (allowed.pastWork) return {};
    if (!united || paths.empty()) return paths;
    if (!affordUnion(paths, allowed)) return {};
    return Clipper2Lib::Union(paths, Clipper2Lib::FillRule::NonZero, kDecimals);
}

// Whether the area is of one outer ring, wound positive, and its holes, as its union would give
// them (the area is a union's own result).
bool oneOuter(const Clipper2Lib::PathsD& area) {
    std::size_t outer = area.size();
    for (std::size_t k = 0; k < area.size(); ++k)
        if (Clipper2Lib::Area(area[k]) >= 0) {
            if (outer != area.size()) return false;
            outer = k;
        }
    return outer != area.size() && area[outer].size() >= 3;
}

// The copper of a union's paths onto `out`: its outer rings where it has no holes, else pieces
// without holes whose union it is (holeFreePieces), its openings kept; past the work, or where
// the pieces do not come apart, its outer rings, the holes filled and counted. Paths of a
// union of swapped paths (across) give their rings swapped back, wound as before the swap.
void keepCopper(const Clipper2Lib::PathsD& united, bool swap, std::vector<Ring>& out, double& work, int& holes) {
    const bool holed = std::any_of(united.begin(), united.end(),
                                   [](const Clipper2Lib::PathD& path) { return Clipper2Lib::Area(path) < 0; });
    std::vector<Ring> pieces;
    if (!holed || holeFreePieces(united, work, pieces) != Pieces::Read) {
        outerRings(united, swap, out, holes);
        return;
    }
    for (Ring& ring : pieces) {
        if (swap) {
            for (Point& p : ring) std::swap(p.first, p.second);
            std::reverse(ring.begin(), ring.end());
        }
        out.push_back(std::move(ring));
    }
}

} // namespace

bool chargeUnion(const Clipper2Lib::PathsD& paths, double& work) {
    double points = std::numeric_limits<double>::infinity();
    double left = work;
    Allowance allowed{points, left};
    if (!affordUnion(paths, allowed)) return false;
    work = left;
    return true;
}

bool chargeOffset(const Clipper2Lib::PathsD& paths, double half, bool open, double& work) {
    const double w = offsetWork(paths, offsetPoints(paths, half, open));
    if (!(w <= work)) return false;
    work -= w;
    return true;
}

double joinTolerance(double half) { return roundTolerance(half); }

bool withinBoard(const std::vector<Point>& points, double width) {
    return numbersWithinBoard({width}) && std::all_of(points.begin(), points.end(), [](const Point& p) {
               return numbersWithinBoard({p.first, p.second});
           });
}

bool numbersWithinBoard(std::initializer_list<double> numbers) {
    // False for NaN too.
    return std::all_of(numbers.begin(), numbers.end(), [](double v) { return std::fabs(v) <= kBoardMm; });
}

bool arcThrough(const Point& p1, const Point& p2, const Point& p3, Arc& a) {
    const auto [x1, y1] = p1;
    const auto [x2, y2] = p2;
    const auto [x3, y3] = p3;
    const double d = 2 * (x1 * (y2 - y3) + x2 * (y3 - y1) + x3 * (y1 - y2));
    if (!(std::fabs(d) > 1e-12)) return false;
    const double s1 = x1 * x1 + y1 * y1, s2 = x2 * x2 + y2 * y2, s3 = x3 * x3 + y3 * y3;
    a.cx = (s1 * (y2 - y3) + s2 * (y3 - y1) + s3 * (y1 - y2)) / d;
    a.cy = (s1 * (x3 - x2) + s2 * (x1 - x3) + s3 * (x2 - x1)) / d;
    a.r = std::hypot(x1 - a.cx, y1 - a.cy);
    a.a0 = std::atan2(y1 - a.cy, x1 - a.cx);
    auto wrap = [](double v) {
        while (v < 0) v += kTwoPi;
        while (v >= kTwoPi) v -= kTwoPi;
        return v;
    };
    const double e = wrap(std::atan2(y3 - a.cy, x3 - a.cx) - a.a0), m = wrap(std::atan2(y2 - a.cy, x2 - a.cx) - a.a0);
    a.sweep = m <= e ? e : e - kTwoPi;
    // Coordinates so large that their squares overflow give no circle.
    return std::isfinite(a.cx) && std::isfinite(a.cy) && std::isfinite(a.r) && std::isfinite(a.sweep);
}

double arcChords(double r, double sweep) {
    const double step = r > kChordMm ? 2 * std::acos(1 - kChordMm / r) : kTwoPi;
    const double wanted = std::ceil(std::fabs(sweep) / std::max(step, 1e-9));
    return std::max({wanted, std::ceil(8 * (std::fabs(sweep) / kTwoPi)), 1.0});
}

void arcPoints(double cx, double cy, double r, double a0, double sweep, std::vector<Point>& out) {
    sweep = withinTurn(sweep);
    const int steps = arcSteps(r, sweep);
    out.reserve(out.size() + static_cast<std::size_t>(steps) + 1); // exact: the points last the read
    for (int k = 0; k <= steps; ++k) {
        const double at = a0 + sweep * k / steps;
        out.emplace_back(cx + r * std::cos(at), cy + r * std::sin(at));
    }
}

namespace {

// Points this close are one, as KiCad holds them on its grid of 1e-6 mm.
constexpr double kOnGridMm = 1e-6;

bool samePoint(const Point& a, const Point& b) {
    return std::fabs(a.first - b.first) < kOnGridMm && std::fabs(a.second - b.second) < kOnGridMm;
}

// The distance of p from the line from a to b (from a where a is b).
double offLine(const Point& p, const Point& a, const Point& b) {
    const double dx = b.first - a.first, dy = b.second - a.second, px = p.first - a.first, py = p.second - a.second;
    const double len2 = dx * dx + dy * dy;
    const double s = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0, 1.0) : 0;
    return std::hypot(px - s * dx, py - s * dy);
}

// The points of a point list's arc from `start` through `mid` to `end`, its ends the file's own.
void listArc(const Point& start, const Point& mid, const Point& end, std::vector<Point>& out) {
    if (offLine(mid, start, end) < kOnGridMm) {
        out = {start, end};
        return;
    }
    Arc a;
    if (samePoint(start, end)) { // a whole turn, the circle whose diameter runs to the mid
        a.cx = (start.first + mid.first) / 2;
        a.cy = (start.second + mid.second) / 2;
        a.r = std::hypot(start.first - a.cx, start.second - a.cy);
        a.a0 = std::atan2(start.second - a.cy, start.first - a.cx);
        a.sweep = kTwoPi;
    } else if (!arcThrough(start, mid, end, a)) {
        out = {start, end};
        return;
    }
    arcPoints(a.cx, a.cy, a.r, a.a0, a.sweep, out);
    out.front() = start;
    out.back() = end;
}

} // namespace

PointList pointsOf(const Tree& t, const SNode& pts, std::vector<Point>& out, double& arcBudget) {
    PointList read;
    const std::size_t first = out.size();
    bool arcs = false, afterArc = false; // the list holds an arc; the last point is an arc's end
    std::vector<Point> chords;
    for (std::uint32_t i = 0; i < pts.count; ++i) {
        const SNode& entry = t.child(pts, i);
        if (!entry.isList) continue;
        const std::string_view head = t.text(entry);
        if (head == "xy") {
            Point p;
            if (!xyOf(t, entry, p)) {
                ++read.unread;
                continue;
            }
            if (!afterArc || !samePoint(out.back(), p)) out.push_back(p);
            afterArc = false;
            continue;
        }
        if (head != "arc") continue;
        const SNode *s = t.named(entry, "start"), *m = t.named(entry, "mid"), *e = t.named(entry, "end");
        Point start, mid, end;
        if (!s || !m || !e || !xyOf(t, *s, start) || !xyOf(t, *m, mid) || !xyOf(t, *e, end)) {
            ++read.unreadArcs;
            continue;
        }
        chords.clear();
        listArc(start, mid, end, chords);
        if (static_cast<double>(chords.size()) > arcBudget) {
            read.past = true;
            return read;
        }
        arcBudget -= static_cast<double>(chords.size());
        const bool joins = out.size() > first && samePoint(out.back(), start);
        out.insert(out.end(), chords.begin() + (joins ? 1 : 0), chords.end());
        arcs = afterArc = true;
    }
    if (arcs && out.size() > first + 1 && samePoint(out.back(), out[first])) out.pop_back();
    read.arcs = arcs;
    return read;
}

bool strokeOf(const Tree& t, const SNode& item, Stroke& out, double& arcBudget) {
    std::string_view head = t.text(item);
    const std::size_t us = head.find('_');
    if (us == std::string_view::npos) return false;
    head = head.substr(us + 1);
    out = Stroke{};
    out.width = widthOf(t, item);
    out.filled = filledOf(t, item);
    Point start, end, mid, centre;
    const bool hasStart = pointOf(t, item, "start", start), hasEnd = pointOf(t, item, "end", end);
    if (head == "line") {
        if (!hasStart || !hasEnd) return false;
        out.points = {start, end};
        return true;
    }
    if (head == "rect") {
        if (!hasStart || !hasEnd) return false;
        out.points = {start, {end.first, start.second}, end, {start.first, end.second}};
        out.closed = true;
        return true;
    }
    if (head == "circle") {
        if (!pointOf(t, item, "center", centre) || !hasEnd) return false;
        const double r = std::hypot(end.first - centre.first, end.second - centre.second);
        circlePoints(centre, r, out.points);
        out.sagitta = chordSagitta(r, kTwoPi);
        out.centre = centre;
        out.closed = true;
        return true;
    }
    if (head == "arc") {
        if (!hasStart || !hasEnd) return false;
        Arc a;
        // From the lesser end, so that an arc drawn either way round has the same chords.
        const bool back = end < start && t.named(item, "mid");
        if (back) std::swap(start, end);
        if (pointOf(t, item, "mid", mid)) {
            if (!arcThrough(start, mid, end, a)) {
                if (back) std::swap(start, end);
                out.points = {start, mid, end};
                return true;
            }
        } else if (t.named(item, "angle")) {
            // The older form: the centre, the arc's first point and its sweep in degrees.
            a.cx = start.first;
            a.cy = start.second;
            a.r = std::hypot(end.first - start.first, end.second - start.second);
            a.a0 = std::atan2(end.second - start.second, end.first - start.first);
            const double degrees = firstNumber(t, item, "angle");
            a.sweep = degrees * AIGeom::kPi / 180;
            out.pastTurn = std::fabs(degrees) > 360;
        } else {
            return false;
        }
        arcPoints(a.cx, a.cy, a.r, a.a0, a.sweep, out.points);
        out.sagitta = chordSagitta(a.r, a.sweep);
        out.centre = {a.cx, a.cy};
        if (!t.named(item, "angle")) {
            out.points.front() = start; // the file's own ends, so that pieces meet exactly
            out.points.back() = end;
        }
        if (back) std::reverse(out.points.begin(), out.points.end());
        return true;
    }
    if (head == "poly") {
        const SNode* pts = t.named(item, "pts");
        if (!pts) return false;
        const PointList read = pointsOf(t, *pts, out.points, arcBudget);
        out.unread = read.unread;
        out.unreadArcs = read.unreadArcs;
        out.arcEntries = read.arcs;
        if (read.past) {
            out.points.clear();
            out.pastPoints = true;
            return false;
        }
        out.closed = true;
        // A polygon is filled unless the file says otherwise ("(fill none)").
        const SNode* f = t.named(item, "fill");
        out.filled = !f || out.filled;
        return out.points.size() >= 2;
    }
    if (head == "curve") return curveStroke(t, item, out, arcBudget);
    return false;
}

namespace {

// The rings of the chains stitched after the closed rings `rings`, each stitched ring as it is
// copied out; `open` the chains that never closed.
std::vector<Ring> stitched(std::vector<Ring> rings, std::vector<AIBoardDefinition::Ring> chains, int& open) {
    std::vector<AIBoardDefinition::Finding> findings;
    std::vector<AIBoardDefinition::Ring> joined = AIBoardDefinition::stitch(std::move(chains), kJoinMm, findings);
    for (AIBoardDefinition::Ring& r : joined) {
        Ring ring;
        ring.reserve(r.size());
        for (const AIBoardDefinition::Pt& p : r) ring.emplace_back(p.x, p.y);
        AIBoardDefinition::Ring().swap(r);
        rings.push_back(std::move(ring));
    }
    open = static_cast<int>(findings.size());
    return rings;
}

// A stroke's points as a ring (closed) or a chain, where they make one.
void take(bool closed, std::vector<Point> points, std::vector<Ring>& rings,
          std::vector<AIBoardDefinition::Ring>& chains) {
    if (points.size() < 2) return;
    if (closed) {
        if (points.size() >= 3) rings.push_back(std::move(points));
        return;
    }
    AIBoardDefinition::Ring chain;
    chain.reserve(points.size());
    for (const Point& p : points) chain.push_back({p.first, p.second});
    chains.push_back(std::move(chain));
}

} // namespace

std::vector<Ring> ringsOf(std::vector<Stroke> strokes, int& open) {
    // Each stroke's points leave it as they are taken up, the strokes before the stitch, each
    // chain as the stitch joins it and each stitched ring as it is copied out, so that the
    // drawing stands about once.
    std::vector<Ring> rings;
    std::vector<AIBoardDefinition::Ring> chains;
    chains.reserve(static_cast<std::size_t>(
        std::count_if(strokes.begin(), strokes.end(), [](const Stroke& s) { return !s.closed; })));
    for (Stroke& s : strokes) take(s.closed, std::move(s.points), rings, chains);
    std::vector<Stroke>().swap(strokes);
    return stitched(std::move(rings), std::move(chains), open);
}

std::vector<Ring> ringsOf(const std::vector<Stroke>& strokes, const std::vector<std::size_t>& which, int& open) {
    std::vector<Ring> rings;
    std::vector<AIBoardDefinition::Ring> chains;
    chains.reserve(which.size());
    for (const std::size_t k : which) take(strokes[k].closed, strokes[k].points, rings, chains);
    return stitched(std::move(rings), std::move(chains), open);
}

std::vector<Ring> trapezoidCopper(double width, double height, double dx, double dy) {
    const double hx = width / 2, hy = height / 2, ddx = dx / 2, ddy = dy / 2;
    const Clipper2Lib::PathD corners{
        {-hx - ddy, hy + ddx}, {-hx + ddy, -hy - ddx}, {hx - ddy, -hy + ddx}, {hx + ddy, hy - ddx}};
    std::vector<Ring> out;
    int holes = 0;
    outerRings(Clipper2Lib::Union({corners}, Clipper2Lib::FillRule::NonZero, kDecimals), false, out, holes);
    return out;
}

Ring chamferedCopper(double width, double height, double radius, double chamfer, unsigned chamfered) {
    const double hx = width / 2, hy = height / 2;
    // The corners in turn, each with the way its sides run in and out of it.
    struct Corner {
        unsigned bit;
        double x, y, inX, inY, outX, outY;
    };
    const Corner corners[] = {{kTopLeft, -hx, -hy, 0, -1, 1, 0},
                              {kTopRight, hx, -hy, 1, 0, 0, 1},
                              {kBottomRight, hx, hy, 0, 1, -1, 0},
                              {kBottomLeft, -hx, hy, -1, 0, 0, -1}};
    Ring ring;
    auto put = [&](double x, double y) {
        if (ring.empty() || !samePoint(ring.back(), {x, y})) ring.emplace_back(x, y);
    };
    for (int k = 0; k < 4; ++k) {
        const Corner& c = corners[k];
        if (chamfered & c.bit) {
            put(c.x - chamfer * c.inX, c.y - chamfer * c.inY);
            put(c.x + chamfer * c.outX, c.y + chamfer * c.outY);
        } else if (radius > 0) {
            std::vector<Point> arc;
            arcPoints(c.x + radius * (c.outX - c.inX), c.y + radius * (c.outY - c.inY), radius,
                      AIGeom::kPi * (1 + k / 2.0), AIGeom::kPi / 2, arc);
            for (const Point& p : arc) put(p.first, p.second);
        } else {
            put(c.x, c.y);
        }
    }
    while (ring.size() > 1 && samePoint(ring.back(), ring.front())) ring.pop_back();
    return ring;
}

namespace {

// The pen KiCad draws a custom pad's primitive with where the file gives it none.
constexpr double kPrimitivePenMm = 0.1;

// A primitive's pen and fill as KiCad reads them: a width the file leaves out is
// kPrimitivePenMm (a polygon's none); a circle or rectangle of width 0 that names no fill is
// filled; a shape not filled whose width is not above 0 is drawn kPrimitivePenMm wide.
void primitivePen(const Tree& t, const SNode& item, Stroke& s) {
    const std::string_view kind = t.text(item);
    const bool given = widthNode(t, item) != nullptr;
    if (!given && kind != "gr_poly") s.width = kPrimitivePenMm;
    if ((kind == "gr_circle" || kind == "gr_rect") && given && s.width == 0 && !t.named(item, "fill")) s.filled = true;
    if (!s.filled && !(s.width > 0)) s.width = kPrimitivePenMm;
}

} // namespace

std::vector<Ring> customCopper(const Tree& t, const SNode& primitives, double width, double height, bool roundAnchor,
                               double& points, double& work, CustomLosses& lost) {
    std::vector<Clipper2Lib::PathsD> areas;
    Allowance allowed{points, work};
    auto draw = [&](const Stroke& s) {
        Clipper2Lib::PathsD area = areaOf(s, allowed);
        lost.overPoints += allowed.pastPoints;
        lost.overWork += allowed.pastWork && !allowed.pastPoints;
        areas.push_back(std::move(area));
    };
    Stroke anchor;
    anchor.closed = anchor.filled = true;
    if (roundAnchor) {
        circlePoints({0, 0}, width / 2, anchor.points);
        anchor.sagitta = chordSagitta(width / 2, kTwoPi);
    } else {
        anchor.points = {
            {-width / 2, -height / 2}, {width / 2, -height / 2}, {width / 2, height / 2}, {-width / 2, height / 2}};
    }
    if (width > 0 && height > 0) draw(anchor);
    for (std::uint32_t i = 0; i < primitives.count; ++i) {
        const SNode& c = t.child(primitives, i);
        Stroke s;
        if (!c.isList) continue;
        double arcBudget = allowed.points; // taken from the allowance as the primitive's points
        const bool drawn = strokeOf(t, c, s, arcBudget);
        lost.unread += s.unread;
        lost.unreadArcs += s.unreadArcs;
        lost.overPoints += s.pastPoints;
        if (!drawn) continue; // a polygon of too few points read, or past the points left
        lost.pastTurn += s.pastTurn;
        primitivePen(t, c, s);
        if (!withinBoard(s.points, s.width)) {
            ++lost.far;
            continue;
        }
        draw(s);
        if (s.coarse && !allowed.pastPoints && !allowed.pastWork) {
            ++lost.coarseCurves;
            lost.coarseStray = std::max(lost.coarseStray, s.stray);
        }
    }
    // Each group of touching areas in one union: areas apart (rings nested in each other's
    // openings) never share the union's sweep, whose work grows with the edges it crosses. An
    // area alone of one outer ring is read as it is. Where the sweep's work tells the way
    // (sweepWay), the areas are grouped and united that way round; else each group's last
    // union runs across the shorter side of its box. A group whose union is past the work
    // left is left out, its areas counted.
    Clipper2Lib::PathsD every;
    for (const Clipper2Lib::PathsD& area : areas) every.insert(every.end(), area.begin(), area.end());
    const int way = sweepWay(every);
    if (way > 0) // swapped, and each path reversed so that copper still winds positive
        for (Clipper2Lib::PathsD& area : areas) {
            area = across(std::move(area), true);
            for (Clipper2Lib::PathD& path : area) std::reverse(path.begin(), path.end());
        }
    std::vector<Ring> out, turnedOut;
    for (const std::vector<std::size_t>& group : touching(areas, allowed, lost.overWork)) {
        if (group.size() == 1 && oneOuter(areas[group[0]])) {
            keepCopper(areas[group[0]], false, way > 0 ? turnedOut : out, allowed.work, lost.holes);
            continue;
        }
        Clipper2Lib::PathsD all;
        for (std::size_t k : group) all.insert(all.end(), areas[k].begin(), areas[k].end());
        if (all.empty()) continue;
        const Clipper2Lib::RectD box = Clipper2Lib::GetBounds(all);
        const bool last = way == 0 && box.Width() > box.Height(); // the last union swapped
        allowed.pastWork = false;
        Clipper2Lib::PathsD paths = across(groupPaths(areas, group, 0, group.size(), false, allowed), last);
        if (allowed.pastWork || !affordUnion(paths, allowed)) {
            lost.overWork += static_cast<int>(group.size());
            continue;
        }
        keepCopper(Clipper2Lib::Union(paths, Clipper2Lib::FillRule::NonZero, kDecimals), last || way > 0, out,
                   allowed.work, lost.holes);
    }
    // Rings read alone, turned back.
    for (Ring& ring : turnedOut) {
        for (Point& p : ring) std::swap(p.first, p.second);
        std::reverse(ring.begin(), ring.end());
        out.push_back(std::move(ring));
    }
    return out;
}

namespace {

// The cell of v among `count` cells of `side` from `from`, the first and last holding all
// below and above; never less for a greater v.
std::size_t cellAlong(double v, double from, double side, std::size_t count) {
    const double r = (v - from) / side; // truncated: below 0 and no number both give 0
    return r > 0 ? static_cast<std::size_t>(std::min(r, static_cast<double>(count - 1))) : 0;
}

} // namespace

NearRing::NearRing(const Ring& ring, double band) : ring_(ring), band_(band) {
    const std::size_t n = ring.size();
    if (n < 3 || n >= std::numeric_limits<std::uint32_t>::max() / 8) return;
    double scale = 0, length = 0;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Point& p = ring[i];
        if (!std::isfinite(p.first) || !std::isfinite(p.second)) return;
        scale = std::max({scale, std::fabs(p.first), std::fabs(p.second)});
        length += std::hypot(p.first - ring[j].first, p.second - ring[j].second);
    }
    // No piece farther than this comes within the band: the band and a rounding margin.
    reach_ = 2 * std::max(band, 0.0) + (scale + 1) * 1e-9;
    // Pieces of at most a third of the mean edge: they number at most 4 n.
    const double cell = std::max(length / (3.0 * static_cast<double>(n)), reach_);
    if (!std::isfinite(cell) || !std::isfinite(length)) return;
    for (std::size_t i = 0; i < n; ++i) cut(i, cell);
    for (std::uint32_t k = 0; k < pieces_.size(); ++k) {
        const Piece& piece = pieces_[k];
        if (!(piece.yLow < piece.yHigh)) continue;
        ys_.push_back(piece.yLow);
        ys_.push_back(piece.yHigh);
        byLeft_.push_back(k);
    }
    std::sort(ys_.begin(), ys_.end());
    ys_.erase(std::unique(ys_.begin(), ys_.end()), ys_.end());
    for (Piece& piece : pieces_) {
        piece.lowAt = static_cast<std::uint32_t>(std::lower_bound(ys_.begin(), ys_.end(), piece.yLow) - ys_.begin());
        piece.highAt = static_cast<std::uint32_t>(std::lower_bound(ys_.begin(), ys_.end(), piece.yHigh) - ys_.begin());
    }
    std::sort(byLeft_.begin(), byLeft_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return pieces_[a].xLow > pieces_[b].xLow || (pieces_[a].xLow == pieces_[b].xLow && a < b);
    });
    if (!ys_.empty()) {
        ySide_ = (ys_.back() - ys_.front()) / static_cast<double>(ys_.size());
        below_.assign(ys_.size() + 1, 0);
        for (const double y : ys_) ++below_[cellAlong(y, ys_.front(), ySide_, ys_.size()) + 1];
        for (std::size_t g = 0; g < ys_.size(); ++g) below_[g + 1] += below_[g];
    }
    markCells();
    order_.resize(pieces_.size());
    for (std::uint32_t k = 0; k < order_.size(); ++k) order_[k] = k;
    if (!order_.empty()) build(0, static_cast<std::uint32_t>(order_.size()));
    indexed_ = true;
}

// The edge into pieces of at most a cell, each with its box grown by the reach. A piece's
// lines y are cut from the edge's by its own points, so that the pieces of an edge take each
// line the edge crosses exactly once; where the crossing formula puts them lies between its
// values at the piece's ends, as the formula is monotone in y.
void NearRing::cut(std::size_t edge, double cell) {
    const std::size_t n = ring_.size();
    const Point &a = ring_[edge], &b = ring_[edge == 0 ? n - 1 : edge - 1];
    const double dx = b.first - a.first, dy = b.second - a.second;
    const double count = std::ceil(std::hypot(dx, dy) / cell);
    const std::size_t pieces = static_cast<std::size_t>(std::clamp(count, 1.0, 4.0 * static_cast<double>(n)));
    double x = a.first, y = a.second;
    for (std::size_t k = 1; k <= pieces; ++k) {
        const double u = static_cast<double>(k) / static_cast<double>(pieces);
        const double nx = k == pieces ? b.first : a.first + dx * u;
        double ny = k == pieces ? b.second : a.second + dy * u;
        ny = dy > 0 ? std::clamp(ny, y, b.second) : std::clamp(ny, b.second, y); // never back past a piece
        Piece piece{static_cast<std::uint32_t>(edge), std::min(y, ny), std::max(y, ny), 0, 0, 0, 0};
        double x0 = std::min(x, nx), x1 = std::max(x, nx);
        if (piece.yLow < piece.yHigh) {
            auto at = [&](double v) { return a.first + (v - a.second) * (b.first - a.first) / (b.second - a.second); };
            piece.xLow = std::min(at(piece.yLow), at(piece.yHigh));
            piece.xHigh = std::max(at(piece.yLow), at(piece.yHigh));
            x0 = std::min(x0, piece.xLow);
            x1 = std::max(x1, piece.xHigh);
        }
        AIGeom::Bounds reached;
        reached.grow(x0 - reach_, piece.yLow - reach_);
        reached.grow(x1 + reach_, piece.yHigh + reach_);
        boxes_.push_back(reached);
        pieces_.push_back(piece);
        x = nx;
        y = ny;
    }
}

// The node of order_[first .. first + count) and the branches below it, halving its pieces
// across the wider side of their boxes' centres; its index. A branch's box is its halves'.
std::uint32_t NearRing::build(std::uint32_t first, std::uint32_t count) {
    const std::uint32_t at = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(Node{{}, first, count, kNone, kNone});
    if (count <= kLeaf) {
        for (std::uint32_t i = first; i < first + count; ++i) nodes_[at].box.grow(boxes_[order_[i]]);
        return at;
    }
    // Twice the centres, whose spread picks the side.
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (std::uint32_t i = first; i < first + count; ++i) {
        const AIGeom::Bounds& b = boxes_[order_[i]];
        const double x = b.minX + b.maxX, y = b.minY + b.maxY;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    const bool acrossX = x1 - x0 >= y1 - y0;
    const auto begin = order_.begin() + first;
    std::nth_element(begin, begin + count / 2, begin + count, [&](std::uint32_t a, std::uint32_t b) {
        const AIGeom::Bounds &p = boxes_[a], &q = boxes_[b];
        const double u = acrossX ? p.minX + p.maxX : p.minY + p.maxY, v = acrossX ? q.minX + q.maxX : q.minY + q.maxY;
        return u < v || (u == v && a < b);
    });
    const std::uint32_t low = build(first, count / 2);
    const std::uint32_t high = build(first + count / 2, count - count / 2);
    Node& node = nodes_[at];
    node.low = low;
    node.high = high;
    node.box = nodes_[low].box;
    node.box.grow(nodes_[high].box);
    return at;
}

// Square cells over the pieces' boxes, about as many as the pieces, marked where a box meets
// them. Past 8 cells a piece on average none are kept.
void NearRing::markCells() {
    AIGeom::Bounds all;
    for (const AIGeom::Bounds& b : boxes_) all.grow(b);
    const double count = static_cast<double>(boxes_.size()), w = all.maxX - all.minX, h = all.maxY - all.minY;
    const double side = std::max(std::sqrt(w * h / count), std::max(w, h) / count);
    if (boxes_.empty() || !(side > 0) || !std::isfinite(side)) return;
    auto along = [&](double span) { return static_cast<std::size_t>(std::min(std::floor(span / side) + 1, count)); };
    const std::size_t across = along(w), up = along(h);
    std::size_t marks = 0;
    for (const AIGeom::Bounds& b : boxes_) {
        marks += (cellAlong(b.maxX, all.minX, side, across) - cellAlong(b.minX, all.minX, side, across) + 1) *
                 (cellAlong(b.maxY, all.minY, side, up) - cellAlong(b.minY, all.minY, side, up) + 1);
        if (marks > 8 * boxes_.size()) return;
    }
    cellX0_ = all.minX;
    cellY0_ = all.minY;
    cellSide_ = side;
    across_ = across;
    up_ = up;
    reached_.assign(across * up, 0);
    for (const AIGeom::Bounds& b : boxes_)
        for (std::size_t i = cellAlong(b.minX, all.minX, side, across); i <= cellAlong(b.maxX, all.minX, side, across);
             ++i)
            for (std::size_t j = cellAlong(b.minY, all.minY, side, up); j <= cellAlong(b.maxY, all.minY, side, up); ++j)
                reached_[j * across + i] = 1;
}

std::size_t NearRing::cellOf(double x, double y) const {
    return cellAlong(y, cellY0_, cellSide_, up_) * across_ + cellAlong(x, cellX0_, cellSide_, across_);
}

// A line's cell is never less for a greater y, so the lines in cells below y's lie below y,
// and those in cells above it above.
std::size_t NearRing::linesUpTo(double y) const {
    if (ys_.empty()) return 0;
    const std::size_t g = cellAlong(y, ys_.front(), ySide_, ys_.size());
    const auto from = ys_.begin() + below_[g], to = ys_.begin() + below_[g + 1];
    return static_cast<std::size_t>(std::upper_bound(from, to, y) - ys_.begin());
}

// The edge's crossing of line y, within the piece's lines, lies right of x: insideEvenOdd's
// count for that edge.
bool NearRing::crossesRightOf(const Piece& piece, double x, double y) const {
    if (!(piece.yLow <= y && y < piece.yHigh) || !(x < piece.xHigh)) return false;
    const std::size_t n = ring_.size();
    const Point &a = ring_[piece.edge], &b = ring_[piece.edge == 0 ? n - 1 : piece.edge - 1];
    return x < a.first + (y - a.second) * (b.first - a.first) / (b.second - a.second);
}

void NearRing::holds(const std::vector<Point>& points, std::vector<char>& out) const {
    out.assign(points.size(), 0);
    // The points right to left (their order among equal x is of no account), sorted within
    // buckets of x counted out; those of no finite place meet every edge. No edge comes within
    // the reach of a cell no piece's box meets (nor of the plane past it, for a cell on the
    // border), so its points all lie on one side of the ring: the first goes through the sweep
    // for all.
    struct At {
        double x, y;
        std::uint32_t i;
    };
    std::vector<At> order;
    order.reserve(points.size());
    std::vector<std::uint32_t> first(reached_.size(), kNone);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> alike; // a point, the one answering for it
    double least = std::numeric_limits<double>::infinity(), most = -least;
    for (std::uint32_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        if (!indexed_ || !std::isfinite(p.first) || !std::isfinite(p.second)) {
            out[i] = AIGeom::insideOrNearEdge(ring_, p, band_);
            continue;
        }
        if (!reached_.empty()) {
            const std::size_t cell = cellOf(p.first, p.second);
            if (!reached_[cell] && first[cell] != kNone) {
                alike.emplace_back(i, first[cell]);
                continue;
            }
            if (!reached_[cell]) first[cell] = i;
        }
        order.push_back(At{p.first, p.second, i});
        least = std::min(least, p.first);
        most = std::max(most, p.first);
    }
    {
        const std::size_t buckets = order.size() / 4 + 1;
        const double side = (most - least) / static_cast<double>(buckets);
        auto bucket = [&](double x) { return cellAlong(-x, -most, side, buckets); }; // never more for a greater x
        std::vector<std::uint32_t> start(buckets + 1, 0);
        for (const At& p : order) ++start[bucket(p.x) + 1];
        for (std::size_t k = 0; k < buckets; ++k) start[k + 1] += start[k];
        std::vector<At> sorted(order.size());
        for (const At& p : order) sorted[start[bucket(p.x)]++] = p;
        for (std::size_t k = 0, from = 0; k < buckets; from = start[k++])
            std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(from),
                      sorted.begin() + static_cast<std::ptrdiff_t>(start[k]),
                      [](const At& a, const At& b) { return a.x > b.x; });
        order = std::move(sorted);
    }
    // The crossing pieces whose least crossing lies right of the point are in the parity
    // tree, each toggling the lines y from its yLow up to its yHigh. The others that can cross
    // right of it reach past it (x < xHigh), and those within the band come within the reach:
    // the boxes of both hold the point.
    std::vector<unsigned char> tree(ys_.size() + 1, 0);
    auto toggle = [&](std::size_t k) {
        for (++k; k < tree.size(); k += k & (~k + 1)) tree[k] ^= 1;
    };
    auto parity = [&](double y) {
        unsigned char odd = 0;
        for (std::size_t k = linesUpTo(y); k > 0; k -= k & (~k + 1)) odd ^= tree[k];
        return odd;
    };
    const std::size_t n = ring_.size();
    std::vector<std::uint32_t> stack;
    std::size_t next = 0;
    for (const auto& [px, py, i] : order) {
        const double x = px, y = py; // named apart from the binding, for the lambda below
        for (; next < byLeft_.size() && pieces_[byLeft_[next]].xLow > x; ++next) {
            toggle(pieces_[byLeft_[next]].lowAt);
            toggle(pieces_[byLeft_[next]].highAt);
        }
        auto reaches = [&](const AIGeom::Bounds& b) {
            return b.minX <= x && b.maxX >= x && b.minY <= y && b.maxY >= y;
        };
        unsigned char odd = parity(y);
        if (!reached_.empty() && !reached_[cellOf(x, y)]) {
            out[i] = odd;
            continue;
        }
        bool near = false;
        stack.clear();
        if (reaches(nodes_[0].box)) stack.push_back(0);
        while (!stack.empty()) {
            const Node& node = nodes_[stack.back()];
            stack.pop_back();
            if (node.low != kNone) {
                if (reaches(nodes_[node.high].box)) stack.push_back(node.high);
                if (reaches(nodes_[node.low].box)) stack.push_back(node.low);
                continue;
            }
            for (std::uint32_t e = node.first; e < node.first + node.count; ++e) {
                if (!reaches(boxes_[order_[e]])) continue;
                const Piece& piece = pieces_[order_[e]];
                if (band_ >= 0 && !near)
                    near = AIGeom::pointSegment(points[i], ring_[piece.edge == 0 ? n - 1 : piece.edge - 1],
                                                ring_[piece.edge]) <= band_;
                if (piece.xLow <= x && crossesRightOf(piece, x, y)) odd ^= 1;
            }
        }
        out[i] = near || odd;
    }
    for (const auto& [i, by] : alike) out[i] = out[by];
}

} // namespace AIChannelReuse::detail

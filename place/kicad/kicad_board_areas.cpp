// Rule areas of the KiCad reader: an area with holes as pieces without holes whose union is
// the area, a pad's copper grown by a clearance, and the pockets of a pad's convex hull, in the
// same pieces.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include <clipper2/clipper.h>

#include "board/geom.h"
#include "place/place_measure.h"
#include "place/kicad/kicad_board_clip_detail.h"
#include "place/kicad/kicad_board_detail.h"

namespace AIChannelReuse::detail {

namespace {

using AIPcbMetrics::Point;
using AIPcbMetrics::Ring;
using Clipper2Lib::PathD;
using Clipper2Lib::PathsD;

// Cuts within cuts past this depth say the pieces do not come apart (a degenerate area): the
// median cut halves the holes each time, so a file's areas need far fewer.
constexpr int kMostCuts = 64;

PathD pathOf(const Ring& ring) {
    PathD path;
    path.reserve(ring.size());
    for (const Point& p : ring) path.emplace_back(p.first, p.second);
    return path;
}

Ring ringOf(const PathD& path) {
    Ring ring;
    ring.reserve(path.size());
    for (const Clipper2Lib::PointD& p : path) ring.emplace_back(p.x, p.y);
    return ring;
}

// The even-odd fill of each ring, wound positive, united.
bool fillOf(const std::vector<const Ring*>& rings, double& work, PathsD& out) {
    out.clear();
    for (const Ring* ring : rings) {
        const PathsD path{pathOf(*ring)};
        if (!chargeUnion(path, work)) return false;
        const PathsD fill = Clipper2Lib::Union(path, Clipper2Lib::FillRule::EvenOdd, kClipDecimals);
        out.insert(out.end(), fill.begin(), fill.end());
    }
    if (rings.size() < 2) return true;
    if (!chargeUnion(out, work)) return false;
    out = Clipper2Lib::Union(out, Clipper2Lib::FillRule::NonZero, kClipDecimals);
    return true;
}

// The pieces of the area the paths' non-zero fill covers. The area, as the polygon library's
// union gives it (outer rings wound positive, holes negative), is cut by the line x = c
// through the middle of the median hole's box, which opens that hole and every other the line
// crosses into notches of the two sides; each side's holes are then cut likewise, until a side
// has none and its rings are pieces. Each side keeps no more than half the holes it came
// with, those wholly on it.
Pieces piecesOf(const PathsD& area, double& work, std::vector<Ring>& out) {
    if (!chargeUnion(area, work)) return Pieces::PastWork;
    std::vector<std::pair<PathsD, int>> sides{
        {Clipper2Lib::Union(area, Clipper2Lib::FillRule::NonZero, kClipDecimals), 0}};
    while (!sides.empty()) {
        const auto [paths, depth] = std::move(sides.back());
        sides.pop_back();
        std::vector<double> middles;
        for (const PathD& path : paths)
            if (Clipper2Lib::Area(path) < 0) {
                const Clipper2Lib::RectD box = Clipper2Lib::GetBounds(path);
                middles.push_back(box.left + (box.right - box.left) / 2);
            }
        if (middles.empty()) {
            for (const PathD& path : paths)
                if (path.size() >= 3) out.push_back(ringOf(path));
            continue;
        }
        if (depth >= kMostCuts) return Pieces::Stuck;
        const auto median = middles.begin() + static_cast<std::ptrdiff_t>(middles.size() / 2);
        std::nth_element(middles.begin(), median, middles.end());
        const double c = *median;
        const Clipper2Lib::RectD box = Clipper2Lib::GetBounds(paths);
        const double top = box.top - 1, bottom = box.bottom + 1;
        for (const auto& [x0, x1] : {std::pair{box.left - 1, c}, std::pair{c, box.right + 1}}) {
            const PathsD side{PathD{{x0, top}, {x1, top}, {x1, bottom}, {x0, bottom}}};
            PathsD both = paths;
            both.push_back(side.front());
            if (!chargeUnion(both, work)) return Pieces::PastWork;
            sides.emplace_back(Clipper2Lib::Intersect(paths, side, Clipper2Lib::FillRule::NonZero, kClipDecimals),
                               depth + 1);
        }
    }
    return Pieces::Read;
}

// A pocket of a hull smaller than this (mm²) is a sliver of the library's rounding.
constexpr double kLeastPocket = 1e-6;

// The shape's core: its points within its radius are its copper.
PathD coreOf(const AIGeom::Shape& s) {
    PathD core;
    if (s.kind == AIGeom::Shape::Circle) {
        core = {{s.a.x, s.a.y}};
    } else if (s.kind == AIGeom::Shape::Capsule) {
        core = {{s.a.x, s.a.y}, {s.b.x, s.b.y}};
    } else if (s.kind == AIGeom::Shape::Rect) {
        const AIGeom::Vec u{s.axis.x * s.half.x, s.axis.y * s.half.x}, v{-s.axis.y * s.half.y, s.axis.x * s.half.y};
        for (const auto& [i, j] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{1, 1}, std::pair{-1, 1}})
            core.emplace_back(s.centre.x + i * u.x + j * v.x, s.centre.y + i * u.y + j * v.y);
    } else {
        for (const AIGeom::Vec& p : s.points) core.emplace_back(p.x, p.y);
    }
    return core;
}

// The paths grown by `by` with round joins (round ends where open) added to `out`; false past
// the work. The round joins' chords fall up to their tolerance inside their arcs: grown by that
// more, no chord comes nearer the paths than `by`.
bool grow(const PathsD& paths, double by, bool open, double& work, PathsD& out) {
    const double tolerance = joinTolerance(by);
    const double half = by + tolerance * std::pow(10.0, -kClipDecimals);
    if (!chargeOffset(paths, half, open, work)) return false;
    const PathsD ring = Clipper2Lib::InflatePaths(paths, half, Clipper2Lib::JoinType::Round,
                                                  open ? Clipper2Lib::EndType::Round : Clipper2Lib::EndType::Polygon,
                                                  2.0, kClipDecimals, tolerance);
    out.insert(out.end(), ring.begin(), ring.end());
    return true;
}

} // namespace

Pieces holeFreePieces(const PathsD& area, double& work, std::vector<Ring>& out) { return piecesOf(area, work, out); }

Pieces nestedPieces(const std::vector<Ring>& rings, double& work, std::vector<Ring>& out) {
    out.clear();
    PathsD paths;
    for (const Ring& ring : rings) paths.push_back(pathOf(ring));
    if (!chargeUnion(paths, work)) return Pieces::PastWork;
    const PathsD fill = Clipper2Lib::Union(paths, Clipper2Lib::FillRule::EvenOdd, kClipDecimals);
    if (std::none_of(fill.begin(), fill.end(), [](const PathD& path) { return Clipper2Lib::Area(path) < 0; }))
        return Pieces::Read;
    return piecesOf(fill, work, out);
}

Pieces areaPieces(const Ring& outline, const std::vector<Ring>& holes, double& work, std::vector<Ring>& out) {
    out.clear();
    if (holes.empty()) {
        out.push_back(outline);
        return Pieces::Read;
    }
    std::vector<const Ring*> cuts;
    for (const Ring& hole : holes)
        if (hole.size() >= 3) cuts.push_back(&hole);
    PathsD fill, taken;
    if (!fillOf({&outline}, work, fill) || !fillOf(cuts, work, taken)) return Pieces::PastWork;
    PathsD both = fill;
    both.insert(both.end(), taken.begin(), taken.end());
    if (!chargeUnion(both, work)) return Pieces::PastWork;
    const PathsD area = Clipper2Lib::Difference(fill, taken, Clipper2Lib::FillRule::NonZero, kClipDecimals);
    return piecesOf(area, work, out);
}

Pieces grownPieces(const std::vector<AIGeom::Shape>& copper, double by, double& work, std::vector<Ring>& out) {
    out.clear();
    PathsD grown;
    for (const AIGeom::Shape& s : copper) {
        PathD core = coreOf(s);
        if (core.empty()) continue;
        // A closed core of no area grows as the line through its points.
        const double area = core.size() >= 3 ? Clipper2Lib::Area(core) : 0;
        const bool open = !(std::fabs(area) > 1e-12);
        if (area < 0) std::reverse(core.begin(), core.end());
        if (open && core.size() >= 3) core.push_back(core.front());
        const PathsD path{core};
        if (!grow(path, std::max(s.radius, 0.0) + by, open, work, grown)) return Pieces::PastWork;
    }
    return grown.empty() ? Pieces::Read : piecesOf(grown, work, out);
}

Pieces hullPockets(const std::vector<AIGeom::Shape>& copper, double by, double& work, std::vector<Ring>& out) {
    out.clear();
    // The copper: each shape's core, grown by its radius where it has one.
    PathsD parts;
    std::vector<AIGeom::Vec> corners;
    for (const AIGeom::Shape& s : copper) {
        PathD core = coreOf(s);
        const bool open = core.size() < 3 || !(std::fabs(Clipper2Lib::Area(core)) > 1e-12);
        if (s.radius > 0) {
            if (open && core.size() >= 3) core.push_back(core.front());
            if (!grow({core}, s.radius, open, work, parts)) return Pieces::PastWork;
        } else if (!open) {
            parts.push_back(std::move(core));
        }
    }
    for (const PathD& path : parts)
        for (const Clipper2Lib::PointD& p : path) corners.push_back({p.x, p.y});
    const std::vector<AIGeom::Vec> hull = AIPlaceMeasure::convexHull(std::move(corners));
    if (hull.size() < 3) return Pieces::Read;
    if (!chargeUnion(parts, work)) return Pieces::PastWork;
    const PathsD metal = Clipper2Lib::Union(parts, Clipper2Lib::FillRule::NonZero, kClipDecimals);
    PathD ring;
    for (const AIGeom::Vec& p : hull) ring.emplace_back(p.x, p.y);
    PathsD both = metal;
    both.push_back(ring);
    if (!chargeUnion(both, work)) return Pieces::PastWork;
    PathsD pockets = Clipper2Lib::Difference(PathsD{ring}, metal, Clipper2Lib::FillRule::NonZero, kClipDecimals);
    // A sliver the library leaves along a side of the copper that the hull runs along is no pocket.
    std::erase_if(pockets, [](const PathD& p) { return std::fabs(Clipper2Lib::Area(p)) < kLeastPocket; });
    if (pockets.empty()) return Pieces::Read;
    if (by > 0) {
        PathsD grown;
        if (!grow(pockets, by, false, work, grown)) return Pieces::PastWork;
        both = grown;
        both.insert(both.end(), metal.begin(), metal.end());
        if (!chargeUnion(both, work)) return Pieces::PastWork;
        pockets = Clipper2Lib::Difference(grown, metal, Clipper2Lib::FillRule::NonZero, kClipDecimals);
    }
    return piecesOf(pockets, work, out);
}

} // namespace AIChannelReuse::detail

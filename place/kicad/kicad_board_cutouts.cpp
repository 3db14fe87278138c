// Board edge cut-outs that overlap one another, taken as one hole: never taken away twice.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include <clipper2/clipper.h>

#include "board/geom.h"
#include "board/union_find.h"
#include "place/kicad/kicad_board_detail.h"

namespace AIChannelReuse::detail {

namespace {

using AIPcbMetrics::Point;
using AIPcbMetrics::Ring;

constexpr int kDecimals = 5;
// The work of a point through the polygon library, in sides scanned.
constexpr double kClipperPoint = 4;

// The work of paths of `points` through the polygon library, whose sweep meets at each line it
// stops at the `crossed` sides that line crosses: a point's plain work while a line crosses
// no more than two rings do, and in proportion past that.
double clipWork(double points, double crossed) { return kClipperPoint * points * std::max(1.0, crossed / 4); }

// The most sides of the ring a line y = c crosses: the polygon library's sweep meets as many
// at each line it stops at. Sorting the ends costs about the ring's points.
double crossings(const Ring& ring) {
    std::vector<std::pair<double, int>> ends;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const double y0 = ring[k].second, y1 = ring[(k + 1) % ring.size()].second;
        if (y0 == y1) continue;
        ends.emplace_back(std::min(y0, y1), 1);
        ends.emplace_back(std::max(y0, y1), -1);
    }
    std::sort(ends.begin(), ends.end());
    int at = 0, most = 0;
    for (const auto& end : ends) most = std::max(most, at += end.second);
    return most;
}

Clipper2Lib::PathsD pathsOf(const std::vector<const Ring*>& rings) {
    Clipper2Lib::PathsD paths;
    for (const Ring* ring : rings) {
        Clipper2Lib::PathD path;
        path.reserve(ring->size());
        for (const Point& p : *ring) path.emplace_back(p.first, p.second);
        paths.push_back(std::move(path));
    }
    return paths;
}

} // namespace

std::vector<CutoutUnion> overlappingCutouts(const std::vector<const Ring*>& cuts, double& budget, int& unchecked) {
    const std::size_t n = cuts.size();
    std::vector<AIGeom::Bounds> boxes(n);
    std::vector<double> points(n), crossed(n, -1), areas(n);
    std::vector<char> within(n, 0); // the ring lies inside another of its group
    for (std::size_t i = 0; i < n; ++i) {
        for (const Point& p : *cuts[i]) boxes[i].grow(p.first, p.second);
        points[i] = static_cast<double>(cuts[i]->size());
        areas[i] = AIGeom::ringArea(*cuts[i]);
        budget -= points[i];
    }
    auto crossingsOf = [&](std::size_t i) {
        if (crossed[i] < 0) {
            budget -= points[i];
            crossed[i] = crossings(*cuts[i]);
        }
        return crossed[i];
    };
    // Pairs of boxes that overlap, swept by their left sides; each pair visited costs one,
    // and each pair tested what the polygon library's intersection of the two takes.
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return boxes[a].minX < boxes[b].minX || (boxes[a].minX == boxes[b].minX && a < b);
    });
    AIGeom::DisjointSets sets(n);
    std::vector<char> unsure(n, 0);
    std::vector<std::size_t> open;
    // Past the budget, the ring at hand, those still open and the rest are left unchecked.
    for (std::size_t at = 0; at < n; ++at) {
        const std::size_t i = order[at];
        std::erase_if(open, [&](std::size_t j) { return boxes[j].maxX < boxes[i].minX; });
        for (const std::size_t j : open) {
            budget -= 1;
            const AIGeom::Bounds &a = boxes[i], &b = boxes[j];
            if (a.minY > b.maxY || b.minY > a.maxY || sets.find(static_cast<int>(i)) == sets.find(static_cast<int>(j)))
                continue;
            budget -= clipWork(points[i] + points[j], crossingsOf(i) + crossingsOf(j));
            if (budget < 0) break;
            const double common = Clipper2Lib::Area(Clipper2Lib::Intersect(pathsOf({cuts[i]}), pathsOf({cuts[j]}),
                                                                           Clipper2Lib::FillRule::NonZero, kDecimals));
            if (!(common > 0)) continue;
            sets.join(static_cast<int>(i), static_cast<int>(j));
            // A ring all of whose area the other holds, up to the rounding of the polygon
            // library along it, adds nothing to their union (of two alike, the later): its
            // own fill, which a ring crossing itself holds more of than its area as drawn.
            const std::size_t less = areas[i] < areas[j] || (areas[i] == areas[j] && i > j) ? i : j;
            const double margin = 1e-5 * ringLength(*cuts[less]);
            if (areas[less] - common <= margin) {
                budget -= clipWork(points[less], crossingsOf(less));
                if (budget < 0) break;
                const double fill = std::fabs(Clipper2Lib::Area(
                    Clipper2Lib::Union(pathsOf({cuts[less]}), Clipper2Lib::FillRule::NonZero, kDecimals)));
                if (fill - common <= margin) within[less] = 1;
            }
        }
        open.push_back(i);
        if (budget < 0) {
            for (const std::size_t j : open) unsure[j] = 1;
            for (std::size_t k = at + 1; k < n; ++k) unsure[order[k]] = 1;
            break;
        }
    }
    // Each group of two or more as its union's outer rings (board left inside a ring of
    // cut-outs falls out with them), of the rings that lie inside no other: one such ring is
    // the union as drawn. A ring's own fill (by the non-zero rule, as the pair test takes it)
    // goes to the union wound alike whichever way the file draws it, so that rings wound
    // opposite ways do not cancel where they overlap.
    std::vector<std::vector<std::size_t>> groups(n);
    for (std::size_t i = 0; i < n; ++i) groups[static_cast<std::size_t>(sets.find(static_cast<int>(i)))].push_back(i);
    std::vector<CutoutUnion> out;
    for (std::vector<std::size_t>& group : groups) {
        if (group.size() < 2) continue;
        std::vector<const Ring*> rings;
        double size = 0, across = 0;
        for (const std::size_t i : group)
            if (!within[i]) {
                rings.push_back(cuts[i]);
                size += points[i];
                across += crossingsOf(i);
            }
        if (rings.size() == 1) {
            out.push_back({std::move(group), {*rings.front()}});
            continue;
        }
        // Each ring's fill, then their union.
        budget -= 2 * clipWork(size, across);
        if (budget < 0) {
            for (const std::size_t i : group) unsure[i] = 1;
            continue;
        }
        Clipper2Lib::PathsD fills;
        for (const Ring* ring : rings)
            for (Clipper2Lib::PathD& path :
                 Clipper2Lib::Union(pathsOf({ring}), Clipper2Lib::FillRule::NonZero, kDecimals))
                fills.push_back(std::move(path));
        Clipper2Lib::PathsD united = Clipper2Lib::Union(fills, Clipper2Lib::FillRule::NonZero, kDecimals);
        // Rings of the union may lie in its openings (a ring whose own fill holds pieces
        // apart): the outer rings, united again, hold them.
        const bool openings = std::any_of(united.begin(), united.end(),
                                          [](const Clipper2Lib::PathD& p) { return Clipper2Lib::Area(p) < 0; });
        std::erase_if(united, [](const Clipper2Lib::PathD& p) { return p.size() < 3 || !(Clipper2Lib::Area(p) > 0); });
        if (openings && united.size() > 1) {
            double outer = 0;
            for (const Clipper2Lib::PathD& p : united) outer += static_cast<double>(p.size());
            budget -= clipWork(outer, across);
            if (budget < 0) {
                for (const std::size_t i : group) unsure[i] = 1;
                continue;
            }
            united = Clipper2Lib::Union(united, Clipper2Lib::FillRule::NonZero, kDecimals);
            std::erase_if(united,
                          [](const Clipper2Lib::PathD& p) { return p.size() < 3 || !(Clipper2Lib::Area(p) > 0); });
        }
        CutoutUnion whole{std::move(group), {}};
        for (const Clipper2Lib::PathD& path : united) {
            Ring ring;
            ring.reserve(path.size());
            for (const Clipper2Lib::PointD& p : path) ring.emplace_back(p.x, p.y);
            whole.rings.push_back(std::move(ring));
        }
        out.push_back(std::move(whole));
    }
    unchecked += static_cast<int>(std::count(unsure.begin(), unsure.end(), 1));
    return out;
}

double sharedArea(const Ring& a, const Ring& b, double& budget) {
    const std::vector<const Ring*> one{&a}, other{&b};
    budget -= clipWork(static_cast<double>(a.size() + b.size()), crossings(a) + crossings(b));
    if (budget < 0) return -1;
    const Clipper2Lib::PathsD both =
        Clipper2Lib::Intersect(pathsOf(one), pathsOf(other), Clipper2Lib::FillRule::NonZero, kDecimals);
    double area = 0;
    for (const Clipper2Lib::PathD& path : both) area += Clipper2Lib::Area(path);
    return std::fabs(area);
}

} // namespace AIChannelReuse::detail

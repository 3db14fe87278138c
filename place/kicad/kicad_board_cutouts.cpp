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

// Rings of a union that are kept: three points or more, wound positive, and of more area
// than kJoinMm along them (a speck left between two copies of a ring is none).
void keepOuter(Clipper2Lib::PathsD& paths) {
    std::erase_if(paths, [](const Clipper2Lib::PathD& p) {
        if (p.size() < 3) return true;
        double length = 0;
        for (std::size_t k = 0; k < p.size(); ++k) {
            const Clipper2Lib::PointD &a = p[k], &b = p[(k + 1) % p.size()];
            length += std::hypot(b.x - a.x, b.y - a.y);
        }
        return !(Clipper2Lib::Area(p) > kJoinMm * length);
    });
}

// Whether the ring is convex and once round: its turns all one way, its sides running back in
// x and in y twice at most. Its fill is then the ring as drawn.
bool convexOnce(const Ring& ring) {
    const std::size_t n = ring.size();
    double px = 0, py = 0, fx = 0, fy = 0; // the side before, and the first
    int turn = 0, xBacks = 0, yBacks = 0, xWay = 0, yWay = 0, xFirst = 0, yFirst = 0;
    bool any = false;
    auto turnsOne = [&](double ax, double ay, double bx, double by) {
        const double c = ax * by - ay * bx;
        const int way = c > 0 ? 1 : c < 0 ? -1 : 0;
        if (way != 0 && turn != 0 && way != turn) return false;
        if (way != 0) turn = way;
        return true;
    };
    auto runs = [](double d, int& way, int& first, int& backs) {
        const int now = d > 0 ? 1 : d < 0 ? -1 : 0;
        if (now == 0) return;
        if (way != 0 && now != way) ++backs;
        if (first == 0) first = now;
        way = now;
    };
    for (std::size_t k = 0; k < n; ++k) {
        const double dx = ring[(k + 1) % n].first - ring[k].first, dy = ring[(k + 1) % n].second - ring[k].second;
        if (dx == 0 && dy == 0) continue;
        if (any && !turnsOne(px, py, dx, dy)) return false;
        if (!any) fx = dx, fy = dy;
        runs(dx, xWay, xFirst, xBacks);
        runs(dy, yWay, yFirst, yBacks);
        px = dx;
        py = dy;
        any = true;
    }
    if (!any || !turnsOne(px, py, fx, fy)) return false;
    xBacks += xFirst != 0 && xWay != xFirst;
    yBacks += yFirst != 0 && yWay != yFirst;
    return xBacks <= 2 && yBacks <= 2;
}

// What the overlap test measures of each cut-out, each measure taken and charged once.
struct CutMeasures {
    const std::vector<const Ring*>& cuts;
    double& budget;
    std::vector<double> points, areas, crossed;
    std::vector<signed char> simple; // convex once round (convexOnce); -1 not yet known
    std::vector<Clipper2Lib::PathsD> fills;
    std::vector<char> filled;
};

CutMeasures measuresOf(const std::vector<const Ring*>& cuts, double& budget) {
    const std::size_t n = cuts.size();
    CutMeasures m{cuts, budget, {}, {}, {}, {}, {}, {}};
    m.points.resize(n);
    m.areas.resize(n);
    m.crossed.assign(n, -1);
    m.simple.assign(n, -1);
    m.fills.resize(n);
    m.filled.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        m.points[i] = static_cast<double>(cuts[i]->size());
        m.areas[i] = AIGeom::ringArea(*cuts[i]);
        budget -= m.points[i];
    }
    return m;
}

// The most sides of ring i a line of the sweep crosses.
double crossedOf(CutMeasures& m, std::size_t i) {
    if (m.crossed[i] < 0) {
        m.budget -= m.points[i];
        m.crossed[i] = crossings(*m.cuts[i]);
    }
    return m.crossed[i];
}

// Ring i's own fill by the non-zero rule, wound positive; null past the budget. A ring convex
// and once round (a circle's chords, a rectangle) is its own fill, with no call of the
// polygon library.
const Clipper2Lib::PathsD* fillOf(CutMeasures& m, std::size_t i) {
    if (m.filled[i]) return &m.fills[i];
    if (m.simple[i] < 0) {
        m.budget -= m.points[i];
        if (m.budget < 0) return nullptr;
        m.simple[i] = convexOnce(*m.cuts[i]);
    }
    if (m.simple[i]) {
        m.fills[i] = pathsOf({m.cuts[i]});
        if (Clipper2Lib::Area(m.fills[i][0]) < 0) std::reverse(m.fills[i][0].begin(), m.fills[i][0].end());
    } else {
        m.budget -= clipWork(m.points[i], crossedOf(m, i));
        if (m.budget < 0) return nullptr;
        m.fills[i] = Clipper2Lib::Union(pathsOf({m.cuts[i]}), Clipper2Lib::FillRule::NonZero, kDecimals);
    }
    m.filled[i] = 1;
    return &m.fills[i];
}

// The outer rings of the union of the rings' fills (board left inside a ring of them falls
// out with them), or none past the budget (false). Rings of the union may lie in its
// openings (a ring whose own fill holds pieces apart): the outer rings, united again, hold them.
bool unionOf(const std::vector<std::size_t>& rings, CutMeasures& m, Clipper2Lib::PathsD& united) {
    double& budget = m.budget;
    Clipper2Lib::PathsD fills;
    double size = 0, across = 0;
    for (const std::size_t i : rings) {
        const Clipper2Lib::PathsD* fill = fillOf(m, i);
        if (!fill) return false;
        fills.insert(fills.end(), fill->begin(), fill->end());
        size += m.points[i];
        across += crossedOf(m, i);
    }
    budget -= clipWork(size, across);
    if (budget < 0) return false;
    united = Clipper2Lib::Union(fills, Clipper2Lib::FillRule::NonZero, kDecimals);
    const bool openings =
        std::any_of(united.begin(), united.end(), [](const Clipper2Lib::PathD& p) { return Clipper2Lib::Area(p) < 0; });
    keepOuter(united);
    if (!openings || united.size() < 2) return true;
    double outer = 0;
    for (const Clipper2Lib::PathD& p : united) outer += static_cast<double>(p.size());
    budget -= clipWork(outer, across);
    if (budget < 0) return false;
    united = Clipper2Lib::Union(united, Clipper2Lib::FillRule::NonZero, kDecimals);
    keepOuter(united);
    return true;
}

} // namespace

std::vector<CutoutUnion> overlappingCutouts(const std::vector<const Ring*>& cuts, double& budget, int& unchecked,
                                            std::vector<char>* past) {
    const std::size_t n = cuts.size();
    std::vector<AIGeom::Bounds> boxes(n);
    CutMeasures m = measuresOf(cuts, budget);
    std::vector<char> within(n, 0); // the ring lies inside another of its group
    for (std::size_t i = 0; i < n; ++i)
        for (const Point& p : *cuts[i]) boxes[i].grow(p.first, p.second);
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
            budget -= clipWork(m.points[i] + m.points[j], crossedOf(m, i) + crossedOf(m, j));
            if (budget < 0) break;
            const double common = Clipper2Lib::Area(Clipper2Lib::Intersect(pathsOf({cuts[i]}), pathsOf({cuts[j]}),
                                                                           Clipper2Lib::FillRule::NonZero, kDecimals));
            if (!(common > 0)) continue;
            sets.join(static_cast<int>(i), static_cast<int>(j));
            // A ring all of whose area the other holds, up to the rounding of the polygon
            // library along it, adds nothing to their union (of two alike, the later): its
            // own fill, which a ring crossing itself holds more of than its area as drawn.
            const std::size_t less = m.areas[i] < m.areas[j] || (m.areas[i] == m.areas[j] && i > j) ? i : j;
            const double margin = 1e-5 * ringLength(*cuts[less]);
            if (m.areas[less] - common <= margin) {
                const Clipper2Lib::PathsD* fill = fillOf(m, less);
                if (!fill) break;
                if (std::fabs(Clipper2Lib::Area(*fill)) - common <= margin) within[less] = 1;
            }
        }
        open.push_back(i);
        if (budget < 0) {
            for (const std::size_t j : open) unsure[j] = 1;
            for (std::size_t k = at + 1; k < n; ++k) unsure[order[k]] = 1;
            break;
        }
    }
    // Each group of two or more as the union of the rings that lie inside no other: one such
    // ring is the union as drawn. A ring's own fill (by the non-zero rule, as the pair test
    // takes it) goes to the union wound alike whichever way the file draws it, so that rings
    // wound opposite ways do not cancel where they overlap.
    std::vector<std::vector<std::size_t>> groups(n);
    for (std::size_t i = 0; i < n; ++i) groups[static_cast<std::size_t>(sets.find(static_cast<int>(i)))].push_back(i);
    std::vector<CutoutUnion> out;
    for (std::vector<std::size_t>& group : groups) {
        if (group.size() < 2) continue;
        std::vector<std::size_t> rings;
        for (const std::size_t i : group)
            if (!within[i]) rings.push_back(i);
        if (rings.size() == 1) {
            out.push_back({std::move(group), {*cuts[rings.front()]}});
            continue;
        }
        Clipper2Lib::PathsD united;
        if (!unionOf(rings, m, united)) {
            for (const std::size_t i : group) unsure[i] = 1;
            continue;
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
    if (past) *past = std::move(unsure);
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

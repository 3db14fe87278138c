/*
 * Measures how copper areas serve tracks and rails: the length of a net that has no copper on a
 * neighbouring layer, its distance to the edge of that copper, and the ground pieces facing a
 * rail. CopperArea::finish must run after the polygons are set and before the point and edge
 * queries, because it fills the boxes and the cell grid they read. The net measures sample each
 * segment in short steps and test the samples against the areas that References finds for its
 * layer. Results are written into the Net or Rail passed in. Coordinates and lengths are in
 * metres.
 */
#include "hs/copper_area.h"

#include "hs/names.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <utility>

namespace HS {
namespace {

using Point = CopperArea::Point;

constexpr double kStep = 2.54e-4;       // sampling step along a segment
// Also the "nothing found" value of distanceAlong: a distance counts as an edge only when it is
// below this.
constexpr double kReach = 0.01016;      // reach of the edge search
constexpr double kSmallHole = 0.002032; // holes this small take no part in the edge grid
// A segment is sampled at most this often (a 16.6 m track at the sampling step); longer ones
// are sampled more coarsely.
constexpr double kMaxSamples = 1 << 16;

bool finitePoint(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Column or row of a coordinate, clamped to the grid; any input gives a valid index.
int cellOf(double v, double origin, double cell, int count) {
    // The clamping is done on the double, since converting one outside int's range is undefined.
    // The negated comparison sends NaN to cell 0 together with negative values.
    const double c = std::trunc((v - origin) / cell);
    if (!(c >= 0)) return 0;
    if (c > count - 1) return count - 1;
    return static_cast<int>(c);
}

// The even-odd crossing of a ray to +x from (x, y) with the edge from pj to pi.
bool crosses(const Point& pi, const Point& pj, double x, double y) {
    // An end point exactly on the ray's height counts for only one side, so a vertex shared by two
    // edges is not crossed twice. For a horizontal edge both comparisons agree and the division by
    // zero is never reached.
    return ((y < pi.y) != (y < pj.y)) && x < pi.x + (y - pi.y) * (pj.x - pi.x) / (pj.y - pi.y);
}

bool insideRing(const std::vector<Point>& ring, double x, double y) {
    bool in = false;
    const std::size_t n = ring.size();
    // j trails i by one and starts at the last point, which closes the ring. With an empty ring n
    // - 1 wraps around, but the loop body never runs.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++)
        if (crosses(ring[i], ring[j], x, y)) in = !in;
    return in;
}

double ringArea(const std::vector<Point>& ring) {
    const std::size_t n = ring.size();
    if (n < 3) return 0;
    double twice = 0;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) twice += ring[j].x * ring[i].y - ring[i].x * ring[j].y;
    return std::fabs(twice) / 2;
}

CopperArea::Box boxOf(const std::vector<Point>& ring) {
    const double inf = std::numeric_limits<double>::infinity();
    // Starts inverted, so an empty ring keeps infinite bounds. NaN coordinates lose each
    // comparison and leave the box unchanged, which is why finish checks the points themselves as
    // well.
    CopperArea::Box b{inf, inf, -inf, -inf};
    for (const Point& p : ring) {
        b.minX = std::min(b.minX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxX = std::max(b.maxX, p.x);
        b.maxY = std::max(b.maxY, p.y);
    }
    return b;
}

bool allFinite(const std::vector<Point>& ring) {
    return std::all_of(ring.begin(), ring.end(), finitePoint);
}

// Ring -1 is the outline and 0 upwards are the holes, the same numbering finish stores in its edge
// references.
const std::vector<Point>* ringOf(const CopperArea& a, std::int32_t ring) {
    if (ring == -1) return &a.outline;
    if (ring < 0 || static_cast<std::size_t>(ring) >= a.holes.size()) return nullptr;
    return &a.holes[static_cast<std::size_t>(ring)];
}

// The two ends of a registered edge: from point i - 1 (prev) to point i; false when the
// reference no longer fits the polygons.
bool edgeEnds(const CopperArea& a, const CopperArea::EdgeRef& e, const Point*& from, const Point*& to) {
    const std::vector<Point>* ring = ringOf(a, e.ring);
    if (!ring || e.edge < 0 || static_cast<std::size_t>(e.edge) >= ring->size()) return false;
    const std::size_t i = static_cast<std::size_t>(e.edge);
    to = &(*ring)[i];
    // Edge 0 is the closing edge, from the last point back to the first.
    from = &(*ring)[i == 0 ? ring->size() - 1 : i - 1];
    return true;
}

// Must hold before `grid` is indexed. It fails when finish gave up on a degenerate outline, and
// contains then tests the whole ring instead.
bool hasGrid(const CopperArea& a) {
    return a.columns > 0 && a.rows > 0 &&
           a.grid.size() == static_cast<std::size_t>(a.columns) * static_cast<std::size_t>(a.rows);
}

// Inside the outline by the crossings on the point's grid row: each outline edge is tested
// once, in the first visited column it is registered in, with the same test as insideRing.
// The row is walked from one column left of the point, so an edge ending just left of it
// cannot be missed through rounding.
bool insideOutlineByGrid(const CopperArea& a, double x, double y) {
    // An edge that spans y is registered in this row, because cellOf never decreases as its
    // coordinate grows and finish used the same function for the edge's ends.
    const int row = cellOf(y, a.gridY, a.cell, a.rows);
    const int start = std::max(cellOf(x, a.gridX, a.cell, a.columns) - 1, 0);
    bool in = false;
    for (int c = start; c < a.columns; ++c) {
        for (const CopperArea::EdgeRef& e : a.grid[static_cast<std::size_t>(row) * a.columns + c]) {
            if (e.ring != -1) continue;
            const Point* from = nullptr;
            const Point* to = nullptr;
            if (!edgeEnds(a, e, from, to)) continue;
            // An edge spanning several columns appears in each of them. Counting it twice would
            // flip the parity back, so it is handled only in its leftmost visited column.
            const int first = std::max(cellOf(std::min(from->x, to->x), a.gridX, a.cell, a.columns), start);
            if (first != c) continue;
            if (crosses(*to, *from, x, y)) in = !in;
        }
    }
    return in;
}

// Distance from p along the unit direction (dx, dy) to the nearest registered edge, at most
// the reach.
double distanceAlong(const CopperArea& a, const Point& p, double dx, double dy) {
    const double ex = p.x + kReach * dx, ey = p.y + kReach * dy;
    // Only cells under the box of the search ray are visited. An edge met in several cells is
    // computed again, which does no harm to a minimum.
    const int c0 = cellOf(std::min(p.x, ex), a.gridX, a.cell, a.columns);
    const int c1 = cellOf(std::max(p.x, ex), a.gridX, a.cell, a.columns);
    const int r0 = cellOf(std::min(p.y, ey), a.gridY, a.cell, a.rows);
    const int r1 = cellOf(std::max(p.y, ey), a.gridY, a.cell, a.rows);
    double best = kReach;
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            for (const CopperArea::EdgeRef& e : a.grid[static_cast<std::size_t>(r) * a.columns + c]) {
                const Point* from = nullptr;
                const Point* to = nullptr;
                if (!edgeEnds(a, e, from, to)) continue;
                const double edx = to->x - from->x, edy = to->y - from->y;
                // Solves p + t * d = from + s * edge with cross products. With p at the origin, d
                // = (1, 0) and an edge from (0.002, -0.001) to (0.002, 0.001), cr is 0.002, t is
                // 0.002 and s is 0.5. As d has unit length, t is the distance in metres.
                const double cr = dx * edy - edx * dy;
                // Edges parallel to the ray, and edges of no length, have no single crossing and
                // would divide by almost zero.
                if (std::fabs(cr) < 1e-18) continue;
                const double ax = from->x - p.x, ay = from->y - p.y;
                const double t = (ax * edy - ay * edx) / cr;
                const double s = (ax * dy - ay * dx) / cr;
                if (s >= 0 && s <= 1 && t >= 0 && t < best) best = t;
            }
        }
    }
    return best;
}

// The reference copper of a track on `layer`: other nets' copper on the copper layers just
// above and below it in `layers`.
std::vector<const CopperArea*> referencesFor(const std::vector<CopperArea>& areas, const std::vector<int>& layers,
                                             const std::string& netName, int layer, bool edgeMode) {
    std::vector<const CopperArea*> out;
    auto it = std::find(layers.begin(), layers.end(), layer);
    // A layer missing from the stack has no neighbours, so it gets no references.
    if (it == layers.end()) return out;
    const bool hasAbove = it != layers.begin();
    const bool hasBelow = it + 1 != layers.end();
    // The 0 is only a filler: layer 0 is a real layer, so the flags, not these values, decide
    // whether a neighbour exists.
    const int above = hasAbove ? *(it - 1) : 0;
    const int below = hasBelow ? *(it + 1) : 0;
    for (const CopperArea& a : areas) {
        // Copper of the net itself is no reference for it. Areas marked noPlaneEdge still count as
        // cover in measureReturn and drop out only for the edge measure.
        if (a.net == netName || a.outline.size() < 3 || (edgeMode && a.noPlaneEdge)) continue;
        if ((hasAbove && a.layer == above) || (hasBelow && a.layer == below)) out.push_back(&a);
    }
    return out;
}

// referencesFor once per layer of a net.
class References {
public:
    References(const std::vector<CopperArea>& areas, const std::vector<int>& layers, const std::string& net,
               bool edgeMode)
        : areas_(areas), layers_(layers), net_(net), edgeMode_(edgeMode) {}

    // The returned reference holds only until the next call with a new layer, which may move the
    // cache entries. Both measures fetch it afresh for each segment.
    const std::vector<const CopperArea*>& of(int layer) {
        // A linear search is enough, as there is one entry per layer the net uses.
        for (auto& [l, refs] : cache_)
            if (l == layer) return refs;
        cache_.emplace_back(layer, referencesFor(areas_, layers_, net_, layer, edgeMode_));
        return cache_.back().second;
    }

private:
    const std::vector<CopperArea>& areas_;
    const std::vector<int>& layers_;
    const std::string& net_;
    bool edgeMode_;
    std::vector<std::pair<int, std::vector<const CopperArea*>>> cache_;
};

// A segment both measures sample: on a listed layer, not excluded, with finite ends.
bool measurable(const Segment& s, const std::vector<int>& layers) {
    if (s.excluded) return false;
    if (!std::isfinite(s.x0) || !std::isfinite(s.y0) || !std::isfinite(s.x1) || !std::isfinite(s.y1)) return false;
    return std::find(layers.begin(), layers.end(), s.layer) != layers.end();
}

double segmentLength(const Segment& s) {
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const double l = std::sqrt(dx * dx + dy * dy);
    // Squaring very large differences can overflow to infinity; hypot then gives the length
    // without that intermediate step.
    return std::isfinite(l) ? l : std::hypot(dx, dy);
}

// A 30 mm segment gives 0.03 / 0.000254 = 118.1, so 118 samples of about 0.2542 mm each. Segments
// shorter than a step, and NaN, get one sample; the cap is applied before the cast to keep it in
// range.
long long sampleCount(double length) {
    const double n = std::trunc(length / kStep);
    if (!(n >= 1)) return 1;
    return static_cast<long long>(std::min(n, kMaxSamples));
}

// The part of the id before the first dot, or the whole id without one: "T1.1" and "T1.2" both
// give "T1". The view points into the id, so that string must outlive it.
std::string_view trackKey(const std::string& id) {
    return std::string_view(id).substr(0, id.find('.'));
}

} // namespace

// Rebuilds all derived data from `outline` and `holes`, so it has to run again whenever either
// changes. Old grids are cleared first, so an early return leaves an area without a grid rather
// than one with stale edges.
void CopperArea::finish() {
    const Box box = boxOf(outline);
    minX = box.minX;
    minY = box.minY;
    maxX = box.maxX;
    maxY = box.maxY;
    holeBoxes.clear();
    for (const std::vector<Point>& h : holes) holeBoxes.push_back(boxOf(h));
    grid.clear();
    holeCells.clear();
    columns = rows = 0;
    gridX = gridY = cell = 0;
    const double width = maxX - minX, height = maxY - minY;
    if (outline.size() < 3 || !(width > 0) || !(height > 0)) return;
    if (!std::isfinite(width) || !std::isfinite(height) || !allFinite(outline)) return;
    gridX = minX;
    gridY = minY;
    // The longer side is split into 64 cells, but a cell is never smaller than 0.5 mm, which takes
    // over below 32 mm. A 100 by 50 mm outline gets cells of 1.5625 mm.
    cell = std::max(std::max(width, height) * 0.015625, 0.0005);
    // The extra column and row hold points exactly on the far border: 100 mm over 1.5625 mm is 64,
    // an index that needs 65 columns.
    columns = static_cast<int>(std::ceil(width / cell)) + 1;
    rows = static_cast<int>(std::ceil(height / cell)) + 1;
    grid.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), {});
    // Files each edge under all cells its bounding box touches, not only those the line passes
    // through. A lookup may see edges it does not need but misses none.
    auto registerRing = [&](const std::vector<Point>& ring, std::int32_t ringIndex) {
        const std::size_t n = ring.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Point& a = ring[i == 0 ? n - 1 : i - 1];
            const Point& b = ring[i];
            const int c0 = cellOf(std::min(a.x, b.x), gridX, cell, columns);
            const int c1 = cellOf(std::max(a.x, b.x), gridX, cell, columns);
            const int r0 = cellOf(std::min(a.y, b.y), gridY, cell, rows);
            const int r1 = cellOf(std::max(a.y, b.y), gridY, cell, rows);
            const CopperArea::EdgeRef ref{ringIndex, static_cast<std::int32_t>(i)};
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c) grid[static_cast<std::size_t>(r) * columns + c].push_back(ref);
        }
    };
    registerRing(outline, -1);
    // One list per cell plus a last one for holes whose box is not finite and so cannot be placed;
    // contains reads that last list for each point.
    holeCells.assign(grid.size() + 1, {});
    for (std::size_t h = 0; h < holes.size(); ++h) {
        const Box& b = holeBoxes[h];
        if (holes[h].size() < 3) continue;
        if (!std::isfinite(b.minX) || !std::isfinite(b.minY) || !std::isfinite(b.maxX) || !std::isfinite(b.maxY)) {
            holeCells.back().push_back(static_cast<std::int32_t>(h));
            continue;
        }
        const int c0 = cellOf(b.minX, gridX, cell, columns), c1 = cellOf(b.maxX, gridX, cell, columns);
        const int r0 = cellOf(b.minY, gridY, cell, rows), r1 = cellOf(b.maxY, gridY, cell, rows);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                holeCells[static_cast<std::size_t>(r) * columns + c].push_back(static_cast<std::int32_t>(h));
    }
    // Only now do holes join the edge grid. A hole needs both sides of its box above kSmallHole,
    // so a 1 mm hole still removes copper in contains but is no edge for distanceAlong.
    for (std::size_t h = 0; h < holes.size(); ++h) {
        const Box& b = holeBoxes[h];
        if (holes[h].size() < 3 || !(b.maxX - b.minX > kSmallHole) || !(b.maxY - b.minY > kSmallHole)) continue;
        if (!allFinite(holes[h])) continue;
        registerRing(holes[h], static_cast<std::int32_t>(h));
    }
}

// Inside the outline and in none of the holes. Cheap rejections come first: the area's box, then
// the outline, then only holes whose own box holds the point.
bool CopperArea::contains(double x, double y) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    if (x < minX || x > maxX || y < minY || y > maxY) return false;
    if (outline.size() < 3) return false;
    const bool indexed = hasGrid(*this);
    if (!(indexed ? insideOutlineByGrid(*this, x, y) : insideRing(outline, x, y))) return false;
    // False if holes were added or removed since finish; the boxes no longer match by index then,
    // and the loop at the end tests each hole without them.
    const bool boxes = holeBoxes.size() == holes.size();
    if (indexed && boxes && holeCells.size() == grid.size() + 1) {
        // Only the holes whose box meets the point's cell can hold it.
        const std::size_t at = static_cast<std::size_t>(cellOf(y, gridY, cell, rows)) * columns +
                               static_cast<std::size_t>(cellOf(x, gridX, cell, columns));
        for (const std::vector<std::int32_t>* list : {&holeCells[at], &holeCells.back()}) {
            for (std::int32_t h : *list) {
                if (static_cast<std::size_t>(h) >= holes.size()) continue;
                const Box& b = holeBoxes[static_cast<std::size_t>(h)];
                if (x < b.minX || x > b.maxX || y < b.minY || y > b.maxY) continue;
                if (insideRing(holes[static_cast<std::size_t>(h)], x, y)) return false;
            }
        }
        return true;
    }
    for (std::size_t h = 0; h < holes.size(); ++h) {
        if (holes[h].size() < 3) continue;
        if (boxes) {
            const Box& b = holeBoxes[h];
            if (x < b.minX || x > b.maxX || y < b.minY || y > b.maxY) continue;
        }
        if (insideRing(holes[h], x, y)) return false;
    }
    return true;
}

// Each hole is subtracted in full, so overlapping holes count twice; the result is held at 0 for
// that case and for non-finite sums.
double CopperArea::area() const {
    double a = ringArea(outline);
    for (const std::vector<Point>& h : holes) a -= ringArea(h);
    if (!std::isfinite(a)) return 0;
    return a > 0 ? a : 0;
}

// Sums the length of the net with no other net's copper directly above or below. The position
// fields mark the last sample of the longest uncovered stretch and are written only when one
// exists, so read them only when overNoPlane is above 0.
void measureReturn(Net& net, const std::vector<int>& layers, const std::vector<CopperArea>& areas) {
    net.overNoPlane = 0;
    if (net.segments.empty()) {
        // A net without segments counts as measured with nothing uncovered, unlike in measureEdge,
        // which reports it as not measured.
        net.overNoPlaneMeasured = true;
        return;
    }
    References refsOf(areas, layers, net.name, false);
    double longest = 0, run = 0;
    std::string_view previousKey;
    for (const Segment& s : net.segments) {
        if (!measurable(s, layers)) continue;
        const std::vector<const CopperArea*>& refs = refsOf.of(s.layer);
        const std::string_view key = trackKey(s.id);
        // A stretch may run on across segments of the same track, such as "T1.1" and "T1.2", but
        // not from one track into the next. This relies on a track's segments being adjacent in
        // the list.
        if (key != previousKey) run = 0;
        previousKey = key;
        const double length = segmentLength(s);
        const long long n = sampleCount(length);
        // The samples sit at the middle of equal parts, so each stands for this much length and
        // the shares add up to the whole segment.
        const double share = length / static_cast<double>(n);
        for (long long k = 0; k < n; ++k) {
            const double t = (static_cast<double>(k) + 0.5) / static_cast<double>(n);
            const double px = s.x0 + t * (s.x1 - s.x0), py = s.y0 + t * (s.y1 - s.y0);
            bool covered = false;
            // One covering area on either side is enough. With no references at all the whole
            // segment counts as uncovered.
            for (const CopperArea* a : refs) {
                if (a->contains(px, py)) {
                    covered = true;
                    break;
                }
            }
            if (covered) {
                run = 0;
                continue;
            }
            net.overNoPlane += share;
            run += share;
            if (run > longest) {
                longest = run;
                net.overNoPlaneX = px;
                net.overNoPlaneY = py;
                net.overNoPlaneLayer = s.layer;
            }
        }
    }
    net.overNoPlaneMeasured = true;
}

// Returns the smallest gap between the track's side and an edge of its reference copper, the same
// value it stores. NaN means no sample lay over such copper; infinity means copper was there but
// no edge within reach.
double measureEdge(Net& net, const std::vector<int>& layers, const std::vector<CopperArea>& areas) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (net.segments.empty()) {
        net.toPlaneEdgeMeasured = false;
        net.toPlaneEdge = nan;
        return nan;
    }
    References refsOf(areas, layers, net.name, true);
    double best = 1e30;
    bool found = false;
    for (const Segment& s : net.segments) {
        if (!measurable(s, layers)) continue;
        const std::vector<const CopperArea*>& refs = refsOf.of(s.layer);
        if (refs.empty()) continue;
        const double length = segmentLength(s);
        // Avoids dividing by a near-zero length when the normal is formed.
        if (length < 1e-9) continue;
        const long long n = sampleCount(length);
        // Unit normal of the segment. Edges are searched only straight to the left and right of
        // the track, not ahead of its ends.
        const double nx = -(s.y1 - s.y0) / length, ny = (s.x1 - s.x0) / length;
        for (long long k = 0; k < n; ++k) {
            const double t = (static_cast<double>(k) + 0.5) / static_cast<double>(n);
            const Point p{s.x0 + t * (s.x1 - s.x0), s.y0 + t * (s.y1 - s.y0)};
            for (const CopperArea* a : refs) {
                if (!a->contains(p.x, p.y)) continue;
                // Set before the edge search, so copper without a near edge ends as infinity and
                // not as NaN.
                found = true;
                if (!hasGrid(*a)) continue;
                const double d = std::min({distanceAlong(*a, p, nx, ny), distanceAlong(*a, p, -nx, -ny), kReach});
                if (!(d < kReach)) continue;
                // The distance is taken from the centre line, so half the width comes off: 1 mm
                // with a 0.35 mm track leaves 0.825 mm. A track overlapping the edge goes negative
                // here and is raised to 0 at the end.
                const double e = d - s.width / 2;
                if (e < best) {
                    best = e;
                    net.toPlaneEdgeX = p.x;
                    net.toPlaneEdgeY = p.y;
                    net.toPlaneEdgeLayer = s.layer;
                }
            }
        }
    }
    net.toPlaneEdgeMeasured = found;
    if (!found) net.toPlaneEdge = nan;
    else if (best >= 1e29) net.toPlaneEdge = std::numeric_limits<double>::infinity();
    else net.toPlaneEdge = std::max(best, 0.0);
    return net.toPlaneEdge;
}

// Lists, for each layer with copper of the rail, the largest ground piece on each adjacent copper
// layer, with its area, dielectric spacing and permittivity. Earlier entries in rail.planes are
// dropped.
void measureRailPlanes(Rail& rail, const Stackup& stackup, const std::vector<CopperArea>& areas) {
    rail.planes.clear();
    struct Ground {
        double area = 0;
        std::string net;
    };
    std::map<int, double> railTotal;                 // by layer
    std::map<std::pair<int, long long>, Ground> pieces; // by (layer, piece)
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const CopperArea& a = areas[i];
        const double area = a.area();
        if (a.net == rail.net) {
            railTotal[a.layer] += area;
        } else if (powerKindOf(a.net) == PowerKind::Ground) {
            // Areas with the same piece number on a layer add up to one piece. Those without a
            // number get a unique negative key (index 0 gives -1), so they never merge with each
            // other or with numbered ones.
            const long long key = a.piece >= 0 ? a.piece : -static_cast<long long>(i + 1);
            Ground& g = pieces[{a.layer, key}];
            g.area += area;
            g.net = a.net;
        }
    }
    // Points into `pieces`, which must not change from here on. On equal areas the first piece in
    // key order stays, as only a larger one replaces it.
    std::map<int, const Ground*> planeOf; // the largest ground piece of each layer
    for (const auto& [key, g] : pieces) {
        auto it = planeOf.find(key.first);
        if (it == planeOf.end()) planeOf[key.first] = &g;
        else if (g.area > it->second->area) it->second = &g;
    }
    const std::vector<int> copper = stackup.copperLayers();
    for (const auto& [layer, total] : railTotal) {
        auto at = std::find(copper.begin(), copper.end(), layer);
        if (at == copper.end() || !(total > 0)) continue;
        std::vector<int> facing;
        if (at != copper.begin()) facing.push_back(*(at - 1));
        if (at + 1 != copper.end()) facing.push_back(*(at + 1));
        for (int n : facing) {
            auto g = planeOf.find(n);
            if (g == planeOf.end() || !(g->second->area > 0)) continue;
            const int iL = stackup.indexOfCopper(layer), iN = stackup.indexOfCopper(n);
            const int lo = std::min(iL, iN), hi = std::max(iL, iN);
            // Neighbouring stack indices have no layer between them, hence no dielectric to
            // measure.
            if (hi - lo < 2) continue;
            double t = 0, w = 0;
            for (int k = lo + 1; k < hi; ++k) {
                const StackLayer& l = stackup.layers[static_cast<std::size_t>(k)];
                if (l.kind != StackLayer::Kind::Dielectric) continue;
                t += l.thickness;
                // Weights er by thickness: 0.1 mm at 4.0 and 0.2 mm at 4.6 give 1.32 / 0.3 = 4.4
                // over 0.3 mm.
                w += l.er * l.thickness;
            }
            if (!(t > 0)) continue;
            Rail::PlanePiece piece;
            piece.layer = layer;
            piece.facingLayer = n;
            piece.facing = g->second->net;
            // The overlap itself is not computed; it cannot exceed the smaller of the two areas,
            // so that one is taken.
            piece.area = std::min(g->second->area, total);
            piece.spacing = t;
            piece.er = w / t;
            rail.planes.push_back(piece);
        }
    }
}

} // namespace HS

// The per-net copper index of the take-up passes, its position grid and the end-contact test.

#include <algorithm>
#include <cmath>
#include <limits>

#include "board/geom.h"
#include "board/geom_basic.h"
#include "layout/pcb_layout.h"
#include "layout/pcb_layout_detail.h"

namespace AIPcbLayout {

namespace {

// A net the map lacks gets one shared empty list, so callers can loop over the result without a
// check and the const map gains no entry. The reference otherwise points into the map and lasts as
// long as that entry.
template <class T> const std::vector<T>& lookUp(const std::map<std::string, std::vector<T>>& map, const std::string& net) {
    static const std::vector<T> empty;
    const auto it = map.find(net);
    return it == map.end() ? empty : it->second;
}

// The shapes for which copperOf keeps an exact outline; a pad of another shape is judged by its
// box in padJoins.
bool namedShape(const std::string& s) {
    return s == "circle" || s == "rect" || s == "roundrect" || s == "oval" || s == "trapezoid";
}

} // namespace

namespace {

// The cell of an offset from the grid's origin, clamped to the grid; the offset is not NaN.
int cellOf(double offset, double cell, int count) {
    // The limits are tested on the double, before the cast, since casting a huge or infinite value
    // to int is undefined. With cell 0.5 and count 4, an offset of 1.3 gives 2, 9 gives 3 and -0.2
    // gives 0.
    const double k = std::floor(offset / cell);
    if (!(k > 0)) return 0;
    return k >= static_cast<double>(count - 1) ? count - 1 : static_cast<int>(k);
}

// One infinite coordinate would stretch the grid's area without end, so build asks this in each of
// its passes. A caller can also hand in a NaN box on purpose, to keep an entry out of the cells
// without shifting the numbers of the others.
bool finiteBox(const std::array<double, 4>& b) {
    return std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]);
}

} // namespace

// Boxes with a coordinate that is not finite are listed in no cell.
void CellGrid::build(const std::vector<std::array<double, 4>>& boxes, double perCell) {
    // The empty state comes first: with no finite box the function returns early, and near takes
    // columns == 0 as a grid that holds nothing.
    columns = rows = 0;
    start.assign(1, 0);
    items.clear();
    AIGeom::Bounds all;
    std::size_t listed = 0;
    for (const auto& b : boxes) {
        if (!finiteBox(b)) continue;
        all.grow(b[0], b[1]);
        all.grow(b[2], b[3]);
        ++listed;
    }
    if (listed == 0) return;
    // Spans of far-apart copper may exceed the largest double.
    const auto span = [](double lo, double hi) {
        const double d = hi - lo;
        return std::isfinite(d) ? std::max(d, 1e-3) : std::numeric_limits<double>::max();
    };
    // The cell size aims at `perCell` boxes a cell if they lay evenly. An area of 100 by 50 with
    // 200 boxes and perCell 2 gives 70.71 * 0.1 = 7.07, so 15 columns and 8 rows. The roots are
    // taken apart because w * h could overflow.
    const double w = span(all.minX, all.maxX), h = span(all.minY, all.maxY);
    // Never finer than 0.25 mm nor more than 2^22 cells.
    cell = std::max(0.25, std::sqrt(w) * std::sqrt(h) * std::sqrt(perCell / static_cast<double>(listed)));
    while ((w / cell + 1) * (h / cell + 1) > 4194304.0) cell *= 2;
    originX = all.minX;
    originY = all.minY;
    // The added one gives the far edge a cell of its own when the width is a whole number of
    // cells.
    columns = static_cast<int>(w / cell) + 1;
    rows = static_cast<int>(h / cell) + 1;
    const std::size_t cells = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    // The inclusive range of cells a box covers. Counting and filling both go through it and skip
    // the same boxes; if they differed, the filling pass would write into another cell's range.
    auto cover = [&](const std::array<double, 4>& b, int& c0, int& r0, int& c1, int& r1) {
        c0 = cellOf(b[0] - originX, cell, columns);
        c1 = cellOf(b[2] - originX, cell, columns);
        r0 = cellOf(b[1] - originY, cell, rows);
        r1 = cellOf(b[3] - originY, cell, rows);
    };
    // First pass: each cell's count goes one slot past the cell, which leaves start[0] at 0 for
    // the running sum.
    start.assign(cells + 1, 0);
    for (const auto& b : boxes) {
        if (!finiteBox(b)) continue;
        int c0, r0, c1, r1;
        cover(b, c0, r0, c1, r1);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) ++start[static_cast<std::size_t>(r) * columns + c + 1];
    }
    // The sums turn counts into ranges: cells with 2, 0 and 3 boxes stand as 0, 2, 0, 3 and become
    // 0, 2, 2, 5. Cell k then owns items from start[k] up to, not including, start[k + 1], and an
    // empty cell has equal bounds.
    for (std::size_t i = 1; i <= cells; ++i) start[i] += start[i - 1];
    items.assign(start[cells], 0);
    // The write positions advance in a copy, as near still needs the untouched starts.
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    // Boxes go in by rising number, so each cell's list is sorted. The number is the position in
    // `boxes`, skipped ones counted, so callers can use it directly as an index into their own
    // list.
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        if (!finiteBox(boxes[k])) continue;
        int c0, r0, c1, r1;
        cover(boxes[k], c0, r0, c1, r1);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                items[fill[static_cast<std::size_t>(r) * columns + c]++] = static_cast<std::uint32_t>(k);
    }
}

// Gives candidates by cell, not by overlap: a listed box may lie clear of the window, so callers
// must still test the copper. The numbers come out ascending and once each, and what `out` held
// before is dropped.
void CellGrid::near(double x0, double y0, double x1, double y1, std::vector<std::size_t>& out) const {
    out.clear();
    if (columns == 0 || std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1)) return;
    // Boxes wholly outside the grid's area meet nothing; clamping keeps the edge cells.
    const int c0 = cellOf(x0 - originX, cell, columns), c1 = cellOf(x1 - originX, cell, columns);
    const int r0 = cellOf(y0 - originY, cell, rows), r1 = cellOf(y1 - originY, cell, rows);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * columns + c;
            for (std::uint32_t i = start[k]; i < start[k + 1]; ++i) out.push_back(items[i]);
        }
    // A box that spans several cells is listed in each of them. Sorting has to come before unique,
    // which removes adjacent repeats only; a single cell's list is already sorted and free of
    // repeats.
    if (r0 != r1 || c0 != c1) {
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
}

const std::vector<std::size_t>& CopperIndex::of(const std::map<std::string, std::vector<std::size_t>>& map,
                                               const std::string& net) {
    return lookUp(map, net);
}
const std::vector<PadCopper>& CopperIndex::of(const std::map<std::string, std::vector<PadCopper>>& map,
                                             const std::string& net) {
    return lookUp(map, net);
}
const std::vector<const AIPcbMetrics::Zone*>&
CopperIndex::of(const std::map<std::string, std::vector<const AIPcbMetrics::Zone*>>& map, const std::string& net) {
    return lookUp(map, net);
}

PadCopper copperOf(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad, int partIndex) {
    PadCopper c;
    AIPcbMetrics::padBox(part, pad, c.box[0], c.box[1], c.box[2], c.box[3]);
    c.net = pad.net;
    c.layer = part.layer;
    // A drill alone is enough to count as through, even without the flag; such a pad passes the
    // layer test for pieces on any layer.
    c.through = pad.throughHole || pad.drill > 0;
    c.part = partIndex;
    // A pad whose stack gives layers copper of their own is the box of its copper on every layer.
    if (!pad.layerSizes.empty()) {
        // Returning here skips the exact shape, so such a pad is judged by this box even when its
        // shape has one of the known names.
        const AIGeom::Bounds b = AIGeom::padExtent(part, pad);
        c.box = {b.minX, b.minY, b.maxX, b.maxY};
        return c;
    }
    if (namedShape(pad.shape)) {
        c.exact = true;
        c.shape = AIGeom::padShape(part, pad, part.layer);
    }
    return c;
}

// The index keeps pointers to the board, its nets' names and its zones, so the board must outlive
// it and its tracks and zones must not be added to or removed meanwhile. The lists are filled
// first, since the grids are built from them.
CopperIndex indexCopper(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules) {
    CopperIndex index;
    index.board = &board;
    std::map<std::string, int> netIds;
    for (std::size_t t = 0; t < board.traces.size(); ++t) {
        const auto& tr = board.traces[t];
        if (tr.points.size() < 2) continue;
        const double half = (tr.width > 0 ? tr.width : rules.classFor(tr.net).trackMm) / 2;
        // A new net takes the next number and a known one keeps its own: GND, VCC, GND give 0, 1,
        // 0. pieceHolds compares these numbers instead of names.
        const int id = netIds.emplace(tr.net, static_cast<int>(netIds.size())).first->second;
        auto& byNet = index.segsByNet[tr.net];
        // A track of four points gives three pieces, stored one after another with the same
        // `trace`. farNeighbour relies on that order to find a piece's neighbours at seg - 1 and
        // seg + 1.
        for (std::size_t i = 0; i + 1 < tr.points.size(); ++i) {
            Seg s;
            s.layer = tr.layer;
            s.net = &tr.net;
            s.a = {tr.points[i].first, tr.points[i].second};
            s.b = {tr.points[i + 1].first, tr.points[i + 1].second};
            s.halfWidth = half;
            s.trace = t;
            s.netId = id;
            // Taken before the push below, the size is the position this piece is about to get.
            byNet.push_back(index.segs.size());
            index.segs.push_back(s);
        }
    }
    for (std::size_t v = 0; v < board.vias.size(); ++v) index.viasByNet[board.vias[v].net].push_back(v);
    for (std::size_t i = 0; i < board.parts.size(); ++i) {
        const auto& part = board.parts[i];
        for (const auto& pad : part.pads)
            if (!pad.net.empty()) index.padsByNet[pad.net].push_back(copperOf(part, pad, static_cast<int>(i)));
        // The part's pad count (`status`) says whether a part without pads really has none.
        if (index.padsComplete && part.pads.empty()) index.padsComplete = part.status == 0;
    }
    for (const auto& z : board.zones)
        if (z.outline.size() >= 3) index.zonesByNet[z.net].push_back(&z);

    std::vector<std::array<double, 4>> boxes;
    // An infinite half width is left out, as it would make the search window in touches cover the
    // whole grid for every piece.
    for (const Seg& s : index.segs)
        if (detail::finiteCopper(s)) index.widestHalf = std::max(index.widestHalf, s.halfWidth);
    for (const Seg& s : index.segs)
        boxes.push_back({std::min(s.a.x, s.b.x) - s.halfWidth, std::min(s.a.y, s.b.y) - s.halfWidth,
                         std::max(s.a.x, s.b.x) + s.halfWidth, std::max(s.a.y, s.b.y) + s.halfWidth});
    // One box was added for each piece in order, so the numbers the grid returns are positions in
    // index.segs.
    index.segGrid.build(boxes, 2);
    boxes.clear();
    for (const auto& v : board.vias) {
        // One box serves all layers of the via, so it is made from viaLargest, while viaJoins
        // measures the size on the layer asked about.
        const double r = AIPcbMetrics::viaLargest(v) / 2;
        boxes.push_back({v.x - r, v.y - r, v.x + r, v.y + r});
    }
    index.viaGrid.build(boxes, 2);
    boxes.clear();
    for (const auto& [net, list] : index.padsByNet)
        for (const PadCopper& pad : list) {
            // `pads` and `boxes` grow together, so grid number k is pads[k]. The pointers lead
            // into the lists of padsByNet, which must not grow from here on.
            index.pads.push_back(&pad);
            boxes.push_back(pad.box);
        }
    index.padGrid.build(boxes, 2);
    return index;
}

namespace detail {

// Zero inside the box or on its edge. For the box (0, 0) to (2, 1) and the point (5, 5) the gaps
// are 3 and 4, so the distance is 5.
double boxDistance(const std::array<double, 4>& box, double x, double y) {
    const double dx = std::max({box[0] - x, 0.0, x - box[2]});
    const double dy = std::max({box[1] - y, 0.0, y - box[3]});
    return std::hypot(dx, dy);
}

// Whether the pad's copper (its exact shape, else its box) is joined to a disc of radius `r`
// about (x, y), as AIGeom::joined judges copper: overlapping, not only touching.
bool padJoins(const PadCopper& pad, double x, double y, double r) {
    const AIGeom::Shape disc = AIGeom::circle({x, y}, r);
    if (pad.exact) return AIGeom::joined(pad.shape, disc);
    const AIGeom::Vec centre{(pad.box[0] + pad.box[2]) / 2, (pad.box[1] + pad.box[3]) / 2};
    return AIGeom::joined(AIGeom::rect(centre, pad.box[2] - pad.box[0], pad.box[3] - pad.box[1], 0, 0), disc);
}

// Does not ask whether the via reaches the layer; callers test inSpan first.
bool viaJoins(const AIPcbMetrics::Board::Via& via, int layer, const AIGeom::Shape& copper) {
    return AIGeom::joined(AIGeom::circle({via.x, via.y}, AIPcbMetrics::viaSize(via, layer) / 2), copper);
}

AIGeom::Shape segCopper(const Seg& seg) { return AIGeom::capsule(seg.a, seg.b, seg.halfWidth); }

// The two layers may be given in either order: a via from 2 to 0 spans layer 1 as well.
bool inSpan(const AIPcbMetrics::Board::Via& via, int layer) {
    return layer >= std::min(via.fromLayer, via.toLayer) && layer <= std::max(via.fromLayer, via.toLayer);
}

bool zoneHolds(const AIPcbMetrics::Zone& zone, double x, double y) {
    return AIGeom::insideEvenOdd(zone.outline, x, y);
}

bool finiteCopper(const Seg& seg) {
    return std::isfinite(seg.a.x) && std::isfinite(seg.a.y) && std::isfinite(seg.b.x) && std::isfinite(seg.b.y) &&
           std::isfinite(seg.halfWidth);
}

bool finiteCopper(const AIPcbMetrics::Board::Via& via) {
    return std::isfinite(via.x) && std::isfinite(via.y) && std::isfinite(via.size);
}

// A track counts once however many of its coordinates are not finite, or when its width alone is
// not.
int notFiniteCopper(const AIPcbMetrics::Board& board) {
    int count = 0;
    for (const auto& tr : board.traces) {
        bool finite = std::isfinite(tr.width);
        for (const auto& [x, y] : tr.points) finite = finite && std::isfinite(x) && std::isfinite(y);
        count += finite ? 0 : 1;
    }
    for (const auto& via : board.vias) count += finiteCopper(via) ? 0 : 1;
    return count;
}

void segsNear(const CopperIndex& index, double x0, double y0, double x1, double y1, std::vector<std::size_t>& out) {
    index.segGrid.near(x0, y0, x1, y1, out);
}

namespace {

// Pads of parts in marks.moving and vias marked in marks.vias are passed over, as though they were
// not on the board.
bool padOrViaHolds(const CopperIndex& index, const StrandMarks& marks, const Seg& s, double x, double y) {
    for (const PadCopper& pad : CopperIndex::of(index.padsByNet, *s.net)) {
        if (marks.moving.count(pad.part) != 0) continue;
        if (!pad.through && pad.layer != s.layer) continue;
        if (padJoins(pad, x, y, s.halfWidth)) return true;
    }
    const auto& vias = index.board->vias;
    for (const std::size_t v : CopperIndex::of(index.viasByNet, *s.net)) {
        // The marks may be shorter than the list of vias; a via past their end counts as unmarked.
        if (v < marks.vias.size() && marks.vias[v]) continue;
        const auto& via = vias[v];
        if (!inSpan(via, s.layer)) continue;
        if (viaJoins(via, s.layer, AIGeom::circle({x, y}, s.halfWidth))) return true;
    }
    return false;
}

// The zone's outline decides, at the end's point alone: the piece's width plays no part.
bool zoneHoldsEnd(const CopperIndex& index, const Seg& s, double x, double y) {
    for (const AIPcbMetrics::Zone* z : CopperIndex::of(index.zonesByNet, *s.net))
        if (z->layer == s.layer && zoneHolds(*z, x, y)) return true;
    return false;
}

// The other piece `t` holds the end (x, y) of piece `seg`: the end's cap is joined to it, and
// with `pointContact` the end lies on its copper (within 0.001).
bool pieceHolds(const CopperIndex& index, const StrandMarks& marks, std::size_t seg, std::size_t t, bool pointContact,
                double x, double y, std::size_t farSide) {
    // The piece before a short one can overlap its free end too: with half widths of 0.2 and a
    // length of 0.1, the neighbour's cap reaches well over the other end. Counting it would make a
    // loose end look held.
    if (t == seg || t == farSide) return false;
    if (t < marks.segs.size() && marks.segs[t]) return false;
    const Seg& s = index.segs[seg];
    const Seg& o = index.segs[t];
    // Needed because candidates from the grid belong to any net and layer.
    if (o.layer != s.layer || o.netId != s.netId) return false;
    if (pointContact && AIGeom::pointSegment(x, y, o.a.x, o.a.y, o.b.x, o.b.y) > 0.001 + o.halfWidth) return false;
    return AIGeom::joined(AIGeom::circle({x, y}, s.halfWidth), segCopper(o));
}

// The neighbour of the same track on the piece's far side from (x, y); npos when none.
std::size_t farNeighbour(const CopperIndex& index, std::size_t seg, double x, double y) {
    const Seg& s = index.segs[seg];
    // Compared exactly, so (x, y) must be the piece's own end as stored; anything other than its
    // start is taken for its far end `b`.
    const bool atStart = x == s.a.x && y == s.a.y;
    if (atStart) {
        // The track is compared because the next piece in the list may already belong to another
        // one.
        if (seg + 1 < index.segs.size() && index.segs[seg + 1].trace == s.trace) return seg + 1;
    } else if (seg > 0 && index.segs[seg - 1].trace == s.trace) {
        return seg - 1;
    }
    return static_cast<std::size_t>(-1);
}

} // namespace

// Runs the tests of touches in the same order over the net's full lists and reads no grid, so its
// cost grows with the net's copper.
bool touchesLinear(const CopperIndex& index, const StrandMarks& marks, std::size_t seg, bool pointContact, double x,
                   double y) {
    const Seg& s = index.segs[seg];
    if (padOrViaHolds(index, marks, s, x, y)) return true;
    const std::size_t farSide = farNeighbour(index, seg, x, y);
    for (const std::size_t t : CopperIndex::of(index.segsByNet, *s.net))
        if (pieceHolds(index, marks, seg, t, pointContact, x, y, farSide)) return true;
    return zoneHoldsEnd(index, s, x, y);
}

} // namespace detail

namespace detail {
namespace {

// padOrViaHolds through the pad and via grids.
bool padOrViaHoldsNear(const CopperIndex& index, const StrandMarks& marks, const Seg& s, double x, double y,
                       std::vector<std::size_t>& near) {
    const double h = s.halfWidth + 1e-5; // pad boxes are rounded to 1e-6
    index.padGrid.near(x - h, y - h, x + h, y + h, near);
    for (const std::size_t k : near) {
        const PadCopper& pad = *index.pads[k];
        // The grid mixes all nets, so the net is checked here, where padOrViaHolds gets it from
        // its per-net list.
        if (pad.net != *s.net || marks.moving.count(pad.part) != 0) continue;
        if (!pad.through && pad.layer != s.layer) continue;
        if (padJoins(pad, x, y, s.halfWidth)) return true;
    }
    // The buffer is used again; the pads' candidates are done with by now.
    index.viaGrid.near(x - h, y - h, x + h, y + h, near);
    const auto& vias = index.board->vias;
    for (const std::size_t v : near) {
        if (v < marks.vias.size() && marks.vias[v]) continue;
        const auto& via = vias[v];
        if (via.net != *s.net || !inSpan(via, s.layer)) continue;
        if (viaJoins(via, s.layer, AIGeom::circle({x, y}, s.halfWidth))) return true;
    }
    return false;
}

} // namespace
} // namespace detail

// Pads and vias are tried first, then other pieces, then zones, and the first that holds the end
// settles it. (x, y) must be one of the piece's stored ends, as farNeighbour requires.
bool touches(const CopperIndex& index, const StrandMarks& marks, std::size_t seg, bool pointContact, double x,
             double y) {
    const Seg& s = index.segs[seg];
    // Kept between calls to save allocations, one for each thread; near clears it before each use.
    thread_local std::vector<std::size_t> near;
    if (detail::padOrViaHoldsNear(index, marks, s, x, y, near)) return true;
    const std::size_t farSide = detail::farNeighbour(index, seg, x, y);
    // The window must reach any piece that pieceHolds could accept, up to the widest on the board.
    // With a half width of 0.1 and a widest of 0.25 it is 0.35 each way; with point contact the
    // end's own width does not count, and 0.251 is enough.
    const double reach = (pointContact ? 0.001 : s.halfWidth) + index.widestHalf + 1e-9;
    detail::segsNear(index, x - reach, y - reach, x + reach, y + reach, near);
    for (const std::size_t t : near)
        if (detail::pieceHolds(index, marks, seg, t, pointContact, x, y, farSide)) return true;
    return detail::zoneHoldsEnd(index, s, x, y);
}

} // namespace AIPcbLayout

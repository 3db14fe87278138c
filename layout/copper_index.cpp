// The per-net copper index of the take-up passes, its position grid and the end-contact test.

#include <algorithm>
#include <cmath>

#include "board/geom_basic.h"
#include "layout/pcb_layout.h"
#include "layout/pcb_layout_detail.h"

namespace AIPcbLayout {

namespace {

// Indexes a board's copper by net and tests whether the end of a track piece is held by other
// copper of its net. `indexCopper` cuts tracks into straight pieces, files pieces, vias, pads and
// zones under their nets, then lays a grid over the pieces. `touches` tries pads and vias, then
// the pieces the grid offers, then zones; `touchesLinear` takes the same steps but walks all the
// net's pieces. The index points into the board, so the board must outlive it with its tracks and
// zones in place. A net without copper reads as a shared empty list.
template <class T> const std::vector<T>& lookUp(const std::map<std::string, std::vector<T>>& map, const std::string& net) {
    static const std::vector<T> empty;
    const auto it = map.find(net);
    return it == map.end() ? empty : it->second;
}

// Shapes outside this list keep only their bounding box, which `padReach` then measures from.
bool namedShape(const std::string& s) {
    return s == "circle" || s == "rect" || s == "roundrect" || s == "oval" || s == "trapezoid";
}

// Builds the uniform grid of segment positions: each piece, grown by its half width, in every
// cell its box covers.
void buildGrid(CopperIndex& index) {
    // Resetting first leaves zero columns when there are no pieces, which `segsNear` takes as its
    // sign to return nothing.
    index.columns = index.rows = 0;
    index.cellStart.assign(1, 0);
    index.cellSegs.clear();
    if (index.segs.empty()) return;
    AIGeom::Bounds all;
    for (const Seg& s : index.segs) {
        all.grow(s.a.x, s.a.y);
        all.grow(s.b.x, s.b.y);
        index.widestHalf = std::max(index.widestHalf, s.halfWidth);
    }
    // The floor of 0.001 mm keeps the area above zero when all pieces lie on one horizontal or
    // vertical line.
    const double w = std::max(all.maxX - all.minX, 1e-3), h = std::max(all.maxY - all.minY, 1e-3);
    // About two pieces a cell, never finer than 0.25 mm nor more than 2^22 cells.
    double cell = std::max(0.25, std::sqrt(w * h / static_cast<double>(index.segs.size()) * 2));
    while ((w / cell + 1) * (h / cell + 1) > 4194304.0) cell *= 2;
    index.cell = cell;
    // The grid starts one widest half width outside the centrelines, so grown pieces stay inside
    // it and their offsets do not go negative. With 5 mm cells and a half width of 0.5, a 10 mm
    // span needs int(11 / 5) + 1 = 3 columns.
    index.originX = all.minX - index.widestHalf;
    index.originY = all.minY - index.widestHalf;
    index.columns = static_cast<int>((w + 2 * index.widestHalf) / cell) + 1;
    index.rows = static_cast<int>((h + 2 * index.widestHalf) / cell) + 1;
    const std::size_t cells = static_cast<std::size_t>(index.columns) * static_cast<std::size_t>(index.rows);
    std::vector<std::uint32_t> count(cells + 1, 0);
    // Gives the inclusive cell range of a piece's grown box. Both passes below must use this same
    // range, or the second would write past the room the first one counted. The clamp catches
    // rounding at the edges.
    auto span = [&](const Seg& s, int& c0, int& r0, int& c1, int& r1) {
        const double h2 = s.halfWidth;
        c0 = std::clamp(static_cast<int>((std::min(s.a.x, s.b.x) - h2 - index.originX) / cell), 0, index.columns - 1);
        c1 = std::clamp(static_cast<int>((std::max(s.a.x, s.b.x) + h2 - index.originX) / cell), 0, index.columns - 1);
        r0 = std::clamp(static_cast<int>((std::min(s.a.y, s.b.y) - h2 - index.originY) / cell), 0, index.rows - 1);
        r1 = std::clamp(static_cast<int>((std::max(s.a.y, s.b.y) + h2 - index.originY) / cell), 0, index.rows - 1);
    };
    // First pass: counts entries per cell, stored one place late so that the running sum turns
    // counts into start offsets.
    for (const Seg& s : index.segs) {
        int c0, r0, c1, r1;
        span(s, c0, r0, c1, r1);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) ++count[static_cast<std::size_t>(r) * index.columns + c + 1];
    }
    // Cells holding 2, 0 and 3 entries are stored as 0, 2, 0, 3 and become 0, 2, 2, 5: cell 1 is
    // empty because its start equals the next cell's start, and the last value is the total.
    for (std::size_t i = 1; i <= cells; ++i) count[i] += count[i - 1];
    index.cellStart = count;
    index.cellSegs.assign(count[cells], 0);
    // One write cursor per cell, begun at the cell's start. It is a copy, because the cursors move
    // while `cellStart` must keep the starts.
    std::vector<std::uint32_t> fill(count.begin(), count.end() - 1);
    // Second pass: writes the piece positions. A piece over several cells is entered in each,
    // which is why `segsNear` removes repeats.
    for (std::size_t k = 0; k < index.segs.size(); ++k) {
        int c0, r0, c1, r1;
        span(index.segs[k], c0, r0, c1, r1);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                index.cellSegs[fill[static_cast<std::size_t>(r) * index.columns + c]++] = static_cast<std::uint32_t>(k);
    }
}

} // namespace

const std::vector<std::size_t>& CopperIndex::of(const std::map<std::string, std::vector<std::size_t>>& map,
                                               const std::string& net) {
    // The result refers to the map's own vector, or to the empty one, so it must not be held
    // across a change to the map.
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

// The box is filled for any shape, and the exact outline only for named ones. The layer comes from
// the part, and a drill above 0 makes the pad count as through even when it is not flagged so.
PadCopper copperOf(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad, int partIndex) {
    PadCopper c;
    AIPcbMetrics::padBox(part, pad, c.box[0], c.box[1], c.box[2], c.box[3]);
    c.net = pad.net;
    c.layer = part.layer;
    c.through = pad.throughHole || pad.drill > 0;
    c.part = partIndex;
    if (namedShape(pad.shape)) {
        c.exact = true;
        c.shape = AIGeom::padShape(part, pad, part.layer);
    }
    return c;
}

CopperIndex indexCopper(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules) {
    CopperIndex index;
    index.board = &board;
    std::map<std::string, int> netIds;
    for (std::size_t t = 0; t < board.traces.size(); ++t) {
        const auto& tr = board.traces[t];
        // A track with fewer than two points has no piece and is left out altogether.
        if (tr.points.size() < 2) continue;
        // A track without a positive width takes its net class's width: a class track of 0.3 mm
        // gives a half width of 0.15.
        const double half = (tr.width > 0 ? tr.width : rules.classFor(tr.net).trackMm) / 2;
        // Nets are numbered from 0 in order of first appearance, and a repeated net keeps its
        // number. `pieceHolds` can then compare integers instead of names.
        const int id = netIds.emplace(tr.net, static_cast<int>(netIds.size())).first->second;
        auto& byNet = index.segsByNet[tr.net];
        // Three points make two pieces. Pieces of one track are stored next to each other in track
        // order, and `farNeighbour` depends on that.
        for (std::size_t i = 0; i + 1 < tr.points.size(); ++i) {
            Seg s;
            s.layer = tr.layer;
            s.net = &tr.net;
            s.a = {tr.points[i].first, tr.points[i].second};
            s.b = {tr.points[i + 1].first, tr.points[i + 1].second};
            s.halfWidth = half;
            s.trace = t;
            s.netId = id;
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
    // An outline under three points encloses no area and is dropped.
    for (const auto& z : board.zones)
        if (z.outline.size() >= 3) index.zonesByNet[z.net].push_back(&z);
    // The grid comes last, since it stores positions in the finished piece list.
    buildGrid(index);
    return index;
}

namespace detail {

// The box is min x, min y, max x, max y. A point inside gives 0; for the box 0, 0, 2, 1 the point
// (5, 5) is 3 and 4 away on the axes, so 5.
double boxDistance(const std::array<double, 4>& box, double x, double y) {
    const double dx = std::max({box[0] - x, 0.0, x - box[2]});
    const double dy = std::max({box[1] - y, 0.0, y - box[3]});
    return std::hypot(dx, dy);
}

// How far the pad's copper is from the point: the exact shape's core distance less its radius,
// floored at 0, or the box distance.
double padReach(const PadCopper& pad, double x, double y) {
    // A point 0.7 from the core of a pad with radius 0.5 is 0.2 from its copper; at 0.3 the
    // difference is negative and becomes 0.
    if (pad.exact) return std::max(AIGeom::pointCore(pad.shape, {x, y}) - pad.shape.radius, 0.0);
    return boxDistance(pad.box, x, y);
}

// The via's two layers may be given in either order, and both ends count as spanned.
bool inSpan(const AIPcbMetrics::Board::Via& via, int layer) {
    return layer >= std::min(via.fromLayer, via.toLayer) && layer <= std::max(via.fromLayer, via.toLayer);
}

bool zoneHolds(const AIPcbMetrics::Zone& zone, double x, double y) {
    return AIGeom::insideEvenOdd(zone.outline, x, y);
}

// Segment positions whose grown boxes meet the box, ascending, no repeats.
void segsNear(const CopperIndex& index, double x0, double y0, double x1, double y1, std::vector<std::size_t>& out) {
    out.clear();
    if (index.columns == 0) return;
    // A box outside the grid is clamped to the border cells, so it may return pieces that are not
    // near. The results are candidates by cell, and the caller has to measure the real distance.
    const int c0 = std::clamp(static_cast<int>(std::floor((x0 - index.originX) / index.cell)), 0, index.columns - 1);
    const int c1 = std::clamp(static_cast<int>(std::floor((x1 - index.originX) / index.cell)), 0, index.columns - 1);
    const int r0 = std::clamp(static_cast<int>(std::floor((y0 - index.originY) / index.cell)), 0, index.rows - 1);
    const int r1 = std::clamp(static_cast<int>(std::floor((y1 - index.originY) / index.cell)), 0, index.rows - 1);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const std::size_t cell = static_cast<std::size_t>(r) * index.columns + c;
            for (std::uint32_t k = index.cellStart[cell]; k < index.cellStart[cell + 1]; ++k)
                out.push_back(index.cellSegs[k]);
        }
    // Repeats come from pieces that cross cells; sorting brings them together for `unique` and
    // gives the ascending order.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

namespace {

// Tests the end as a round tip of the piece's half width against pads and vias of its net. Pads of
// moving parts and marked vias do not count, nor does copper that is not on the piece's layer.
bool padOrViaHolds(const CopperIndex& index, const StrandMarks& marks, const Seg& s, double x, double y) {
    for (const PadCopper& pad : CopperIndex::of(index.padsByNet, *s.net)) {
        if (marks.moving.count(pad.part) != 0) continue;
        if (!pad.through && pad.layer != s.layer) continue;
        if (s.halfWidth >= padReach(pad, x, y)) return true;
    }
    const auto& vias = index.board->vias;
    for (const std::size_t v : CopperIndex::of(index.viasByNet, *s.net)) {
        // Marks may be shorter than the via list; vias past their end count as unmarked.
        if (v < marks.vias.size() && marks.vias[v]) continue;
        const auto& via = vias[v];
        if (!inSpan(via, s.layer)) continue;
        // A 0.6 mm via and a piece of half width 0.1 touch up to 0.4 mm between centres.
        if (std::hypot(x - via.x, y - via.y) <= via.size / 2 + s.halfWidth) return true;
    }
    return false;
}

bool zoneHoldsEnd(const CopperIndex& index, const Seg& s, double x, double y) {
    // Only the centre of the end is tested against the outline; the piece's width is not added as
    // it is for pads and vias.
    for (const AIPcbMetrics::Zone* z : CopperIndex::of(index.zonesByNet, *s.net))
        if (z->layer == s.layer && zoneHolds(*z, x, y)) return true;
    return false;
}

// The other piece `t` holds the end (x, y) of piece `seg`.
bool pieceHolds(const CopperIndex& index, const StrandMarks& marks, std::size_t seg, std::size_t t, double tol,
                double x, double y, std::size_t farSide) {
    // A piece cannot hold itself. The neighbour at the far end is left out because on a short
    // piece it could reach this end too: 0.1 mm away is within half widths of 0.125 each, though
    // it joins only the other end.
    if (t == seg || t == farSide) return false;
    if (t < marks.segs.size() && marks.segs[t]) return false;
    const Seg& s = index.segs[seg];
    const Seg& o = index.segs[t];
    // Grid candidates come from any net and layer, so this is where foreign copper is turned away.
    if (o.layer != s.layer || o.netId != s.netId) return false;
    return AIGeom::pointSegment(x, y, o.a.x, o.a.y, o.b.x, o.b.y) <= tol + o.halfWidth;
}

// The neighbour of the same track on the piece's far side from (x, y); npos when none.
std::size_t farNeighbour(const CopperIndex& index, std::size_t seg, double x, double y) {
    const Seg& s = index.segs[seg];
    // The comparison is exact, so the caller must pass the piece's stored end coordinates; any
    // other point is treated as the `b` end.
    const bool atStart = x == s.a.x && y == s.a.y;
    if (atStart) {
        // From the start, the far side is where the next piece of the track joins; from the other
        // end, it is where the previous one does. The track check stops this at the first and last
        // piece.
        if (seg + 1 < index.segs.size() && index.segs[seg + 1].trace == s.trace) return seg + 1;
    } else if (seg > 0 && index.segs[seg - 1].trace == s.trace) {
        return seg - 1;
    }
    return static_cast<std::size_t>(-1);
}

} // namespace

bool touchesLinear(const CopperIndex& index, const StrandMarks& marks, std::size_t seg, bool pointContact, double x,
                   double y) {
    const Seg& s = index.segs[seg];
    if (padOrViaHolds(index, marks, s, x, y)) return true;
    // Point contact wants the end on the other piece's copper within 0.001 mm; otherwise the tip's
    // own half width counts too. With half widths 0.1 and 0.15 the limits are 0.151 and 0.25 mm.
    const double tol = pointContact ? 0.001 : s.halfWidth;
    const std::size_t farSide = farNeighbour(index, seg, x, y);
    for (const std::size_t t : CopperIndex::of(index.segsByNet, *s.net))
        if (pieceHolds(index, marks, seg, t, tol, x, y, farSide)) return true;
    return zoneHoldsEnd(index, s, x, y);
}

} // namespace detail

bool touches(const CopperIndex& index, const StrandMarks& marks, std::size_t seg, bool pointContact, double x,
             double y) {
    const Seg& s = index.segs[seg];
    if (detail::padOrViaHolds(index, marks, s, x, y)) return true;
    const double tol = pointContact ? 0.001 : s.halfWidth;
    const std::size_t farSide = detail::farNeighbour(index, seg, x, y);
    // A holding piece's centreline lies within `tol` plus its own half width, which is at most
    // `widestHalf`, so a box of this reach misses none. The 1e-9 absorbs rounding.
    const double reach = tol + index.widestHalf + 1e-9;
    // One buffer per thread spares an allocation on each call; `segsNear` clears it before
    // filling.
    thread_local std::vector<std::size_t> near;
    detail::segsNear(index, x - reach, y - reach, x + reach, y + reach, near);
    for (const std::size_t t : near)
        if (detail::pieceHolds(index, marks, seg, t, tol, x, y, farSide)) return true;
    return detail::zoneHoldsEnd(index, s, x, y);
}

} // namespace AIPcbLayout

// The grid router's connections: terminals of every net with their cells and pad escapes,
// the groups the board's copper already joins, the net order and the time budget.

#include "route/grid_router_detail.h"

#include "board/text.h"
#include "board/union_find.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

namespace AIPcbRouter::detail {

namespace {

// Turns the board into what the grid search starts from. collectNets makes terminals of pads, vias
// and track points, passes the pads of routed nets through dropUnleavableCells and then
// addEscapes, numbers the joined copper into groups and ends in orderNets, which reads those
// groups. A terminal is known by its index within its net, shared by terminals, groups and the
// barred lists; pads come first, in board order, and refreshEscapes counts on that. barExits
// judges the same ways out against the copper of other nets' routes, which drawnOf caches.
// allocateRoutingState sizes the per-cell planes and resets their stamps.
const double kEscapeOffsets[] = {0.15, 0.3, 0.45, 0.6, 0.8, 1.0};

// A pad whose box is not a finite box makes neither copper nor a terminal.
bool usablePad(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad, double& x0, double& y0, double& x1,
               double& y1) {
    // The outputs are written before they are tested, so a caller may use the box only after a
    // true result.
    AIPcbMetrics::padBox(part, pad, x0, y0, x1, y1);
    return finitePoint(x0, y0) && finitePoint(x1, y1);
}

// Where each terminal of a net came from, for the joins of the board's own copper.
struct TerminalSources {
    struct PadRef {
        // These pointers lead into the board's own lists, so the parts, vias and traces must stay
        // where they are while the sources are in use.
        const AIPcbMetrics::Part* part;
        const AIPcbMetrics::Pad* pad;
        int terminal;
    };
    struct ViaRef {
        const AIPcbMetrics::Board::Via* via;
        int terminal;
    };
    struct TrackRef {
        const AIPcbMetrics::Board::Trace* trace;
        std::vector<int> terminalOfPoint; // -1 for a point that made no terminal
    };
    std::vector<PadRef> pads;
    std::vector<ViaRef> vias;
    std::vector<TrackRef> tracks;
};

// The board's own copper of a net joined where it overlaps (AIGeom::joined): each track's
// segments, each via on the layers it spans, each pad on its layers (the signal layers and the
// tracks' own). Pads whose copper is joined, of one part (a connector's finger and the tab at its
// end) or of two, are one piece of copper: nothing is to be joined between them; pads apart stay
// apart, however near. A segment stands for its first point's terminal (its points are joined
// one to the next). Pieces are met by a sweep along x of their boxes.
void joinOverlapping(const TerminalSources& src, const std::vector<int>& signalLayers, AIGeom::DisjointSets& uf) {
    struct Piece {
        int layer;
        AIGeom::Shape shape;
        AIGeom::Bounds box;
        int terminal;
    };
    // A set, so that a signal layer that also carries tracks is visited once. Layers with tracks
    // are added so that vias and pads can join tracks lying outside the signal layers.
    std::set<int> layers(signalLayers.begin(), signalLayers.end());
    for (const auto& track : src.tracks) layers.insert(track.trace->layer);
    std::vector<Piece> pieces;
    const auto add = [&](int layer, AIGeom::Shape shape, int terminal) {
        const AIGeom::Bounds box = shape.bounds();
        // The comparisons are negated so that a NaN bound fails them as well; a plain minX > maxX
        // would let it through and spoil the sort by x.
        if (!(box.minX <= box.maxX) || !(box.minY <= box.maxY)) return; // no finite copper
        pieces.push_back({layer, std::move(shape), box, terminal});
    };
    for (const auto& track : src.tracks) {
        const auto& pts = track.trace->points;
        const double r = std::max(track.trace->width / 2, 0.0);
        // Both ends must have a terminal. A point that is not finite thus removes the segments on
        // either side of it, and a track of a single point adds no piece.
        for (std::size_t s = 0; s + 1 < pts.size(); ++s)
            if (track.terminalOfPoint[s] >= 0 && track.terminalOfPoint[s + 1] >= 0)
                add(track.trace->layer,
                    AIGeom::capsule({pts[s].first, pts[s].second}, {pts[s + 1].first, pts[s + 1].second}, r),
                    track.terminalOfPoint[s]);
    }
    for (const auto& vr : src.vias) {
        // A via may name its layers in either order, so the span is sorted before layers are
        // tested against it.
        const int lo = std::min(vr.via->fromLayer, vr.via->toLayer), hi = std::max(vr.via->fromLayer, vr.via->toLayer);
        for (const int layer : layers)
            if (layer >= lo && layer <= hi)
                add(layer, AIGeom::circle({vr.via->x, vr.via->y}, AIPcbMetrics::viaSize(*vr.via, layer) / 2),
                    vr.terminal);
    }
    for (const auto& pr : src.pads)
        for (const int layer : layers)
            if (AIPcbMetrics::padOnLayer(*pr.part, *pr.pad, layer))
                for (AIGeom::Shape& shape : AIGeom::padShapes(*pr.part, *pr.pad, layer))
                    add(layer, std::move(shape), pr.terminal);
    std::vector<std::size_t> byX(pieces.size());
    std::iota(byX.begin(), byX.end(), std::size_t{0});
    // Equal left edges fall back to the index, which keeps the order strict and the result the
    // same from run to run.
    std::sort(byX.begin(), byX.end(), [&](std::size_t a, std::size_t b) {
        return pieces[a].box.minX != pieces[b].box.minX ? pieces[a].box.minX < pieces[b].box.minX : a < b;
    });
    // Boxes of copper that meets may part by a rounding of their coordinates.
    constexpr double kSlack = 1e-9;
    for (std::size_t i = 0; i < byX.size(); ++i) {
        const Piece& a = pieces[byX[i]];
        const AIGeom::Bounds near = a.box.inflated(kSlack);
        for (std::size_t j = i + 1; j < byX.size(); ++j) {
            const Piece& b = pieces[byX[j]];
            // Pieces are sorted by left edge, so once one starts beyond a's right edge all later
            // ones do too. With a ending at x = 2.0, a piece starting at 2.5 ends the inner loop.
            if (b.box.minX > near.maxX) break;
            if (a.layer != b.layer || !near.overlaps(b.box)) continue;
            // The set lookup comes first because it is cheap: pieces already in one group skip the
            // exact shape test.
            if (uf.find(a.terminal) != uf.find(b.terminal) && AIGeom::joined(a.shape, b.shape))
                uf.join(a.terminal, b.terminal);
        }
    }
}

} // namespace

// Greatest distance from c that the pieces reach in direction u, which must be a unit vector. Each
// shape gives its core's farthest point along u, and its radius is added afterwards: a circle of
// radius 0.3 centred on c gives 0.3. The result is negative when all the copper lies behind c, and
// -1e300 for an empty list.
double extentAlong(const std::vector<AIGeom::Shape>& pieces, Point c, Point u) {
    double best = -1e300;
    auto along = [&](Point p) { return (p.x - c.x) * u.x + (p.y - c.y) * u.y; };
    for (const AIGeom::Shape& s : pieces) {
        double e = -1e300;
        switch (s.kind) {
        case AIGeom::Shape::Circle: e = along(s.a); break;
        case AIGeom::Shape::Capsule: e = std::max(along(s.a), along(s.b)); break;
        case AIGeom::Shape::Rect:
            // A turned rectangle reaches as far as both half sides projected on u. With halves 2
            // and 1 and u at 45 degrees to its axis that is 2 * 0.707 + 1 * 0.707, about 2.12,
            // before the radius.
            e = along(s.centre) + s.half.x * std::fabs(s.axis.x * u.x + s.axis.y * u.y) +
                s.half.y * std::fabs(s.axis.x * u.y - s.axis.y * u.x);
            break;
        default:
            for (const Point& p : s.points) e = std::max(e, along(p));
            break;
        }
        best = std::max(best, e + s.radius);
    }
    return best;
}

// Half the pad's width along axis and across it, whichever is less. Each width is the sum of the
// extents in two opposite directions, in which the reference point cancels out, so the origin
// serves for a pad anywhere on the board.
double narrowHalf(const std::vector<AIGeom::Shape>& pad, Point axis) {
    const Point o{0, 0}, ay{-axis.y, axis.x};
    const double hx = (extentAlong(pad, o, axis) + extentAlong(pad, o, {-axis.x, -axis.y})) / 2;
    const double hy = (extentAlong(pad, o, ay) + extentAlong(pad, o, {-ay.x, -ay.y})) / 2;
    return std::min(hx, hy);
}

// A positive option is taken as given up to 1800 s; zero, a negative value or NaN falls through to
// the automatic budget. That gives 30 s for 50 connections, 20 + 60 = 80 s for 300, and stays at
// 120 s from 500 on.
double timeBudget(double optionSeconds, int connections) {
    if (optionSeconds > 0) return std::min(optionSeconds, 1800.0);
    return std::clamp(20 + 0.2 * connections, 30.0, 120.0);
}

// An empty list lets all nets through; otherwise the name must match an entry exactly.
bool Router::passesFilter(const std::string& net) const {
    return options.nets.empty() || std::find(options.nets.begin(), options.nets.end(), net) != options.nets.end();
}

// Tells whether a plane or pour already connects the net, so that routesNet can leave it out. An
// unnamed net is never carried.
bool Router::carried(const std::string& net) const {
    if (net.empty()) return false;
    const int plane = rules.planeLayerFor(net);
    if (plane < 0) {
        // Without a plane layer of its own the net can still be carried by a layer whose pour
        // names it.
        for (const AIPcbRules::Layer& layer : rules.layers)
            if (layer.role == 0 && layer.pour == net) return true;
        return false;
    }
    const AIPcbRules::Layer* layer = rules.layer(plane);
    // A plane listing fewer than two nets belongs wholly to this one. On a shared plane the net
    // must have its own zone there, with an outline of at least three points, since fewer enclose
    // no area.
    if (layer == nullptr || layer->nets.size() < 2) return true;
    for (const AIPcbMetrics::Zone& zone : board.zones)
        if (zone.layer == plane && zone.net == net && zone.outline.size() > 2) return true;
    return false;
}

bool Router::routesNet(const std::string& net) const {
    return passesFilter(net) && (options.routePlaneNets || !carried(net));
}

// Compares the part's box with the outline's box. A part that overlaps or just touches that box
// counts as on the board, and without an outline no part is off it.
bool Router::partOffBoard(const AIPcbMetrics::Part& part) const {
    if (!board.hasOutline) return false;
    return part.maxX < board.outlineMinX || part.minX > board.outlineMaxX || part.maxY < board.outlineMinY ||
           part.minY > board.outlineMaxY;
}

void Router::terminalCells(double x0, double y0, double x1, double y1, Point centre, std::uint32_t mask,
                           std::vector<LayerCell>& out) const {
    for (int l = 0; l < layerCount; ++l) {
        // The mask has one bit per layer id; & 31 keeps the shift within the 32 bits, beyond which
        // it would be undefined.
        if (!(mask & (1u << (signalLayers[l] & 31)))) continue;
        bool any = false;
        const int c0 = colOf(x0), c1 = colOf(x1), r0 = rowOf(y0), r1 = rowOf(y1);
        for (int row = r0; row <= r1; ++row) {
            const double cy = originY + (row + 0.5) * pitch;
            if (cy < y0 || cy > y1) continue;
            for (int col = c0; col <= c1; ++col) {
                const double cx = originX + (col + 0.5) * pitch;
                if (cx < x0 || cx > x1) continue;
                out.emplace_back(l, col + row * cols);
                any = true;
            }
        }
        // A box smaller than the pitch can lie between cell centres. The cell at the centre then
        // stands for it, so each layer in the mask yields at least one cell.
        if (!any) out.emplace_back(l, colOf(centre.x) + rowOf(centre.y) * cols);
    }
}

// Lays out a way along u from base: the pad's edge at el, and the tip one first escape offset
// further on. Base (0, 0), u (1, 0) and el 0.5 give the edge at (0.5, 0) and the tip at (0.65, 0).
// The start point is set to base until exitLineClear moves it.
ExitLine ExitWay::lineFrom(Point base, double el) const {
    ExitLine line;
    line.base = line.from = base;
    line.el = el;
    line.edge = {base.x + el * u.x, base.y + el * u.y};
    line.tip = {line.edge.x + kEscapeOffsets[0] * u.x, line.edge.y + kEscapeOffsets[0] * u.y};
    return line;
}

// Measures a way in two parts: the stub outside the pad from edge to tip, then the stretch inside
// it from a start point to the edge. When it returns true, line.from is a start that was itself
// measured clear, as near the base as the search found. After false, line.from has no use.
bool Router::exitLineClear(int net, int layerId, const ExitWay& way, ExitLine& line, bool laidToo) const {
    if (!segmentClear(net, layerId, line.edge.x, line.edge.y, line.tip.x, line.tip.y, way.stub, laidToo)) return false;
    auto leavesFrom = [&](double t) {
        const Point p{line.base.x + t * way.u.x, line.base.y + t * way.u.y};
        return exitClear(net, layerId, p, line.edge, way.half, nullptr, laidToo) == Exit::Clear;
    };
    line.from = line.base;
    if (leavesFrom(0)) return true;
    // When the base is too near other copper, a start just inside the edge may still do. If 0.01
    // short of the edge fails or falls behind the base, 0.001 short is the last try.
    const double last = line.el - 0.01;
    if (!(last > 0) || !leavesFrom(last)) {
        line.from = {line.base.x + (line.el - 0.001) * way.u.x, line.base.y + (line.el - 0.001) * way.u.y};
        return line.el > 0.001 && leavesFrom(line.el - 0.001);
    }
    // hi is a start measured clear and lo one that was not, so the answer is a tested point
    // whatever lies between. Eight halvings narrow the gap to 1/256 of its length, about 0.004 for
    // a pad reaching 1.0.
    double lo = 0, hi = last;
    for (int h = 0; h < 8; ++h) {
        const double mid = (lo + hi) / 2;
        (leavesFrom(mid) ? hi : lo) = mid;
    }
    line.from = {line.base.x + hi * way.u.x, line.base.y + hi * way.u.y};
    return true;
}

// Tries lines parallel to the centre line, nearest first and on both sides at each step, and stops
// at the first clear one, left in line. Laid tracks count as obstacles here.
bool Router::exitBeside(int net, int layerId, const ExitWay& way, ExitLine& line) const {
    const Point u = way.u, c = way.centre, v{-u.y, u.x};
    const std::vector<AIGeom::Shape>& pieces = *way.pieces;
    // The lesser of the two side extents is used, since c need not be in the middle of the copper.
    // Dividing by kLinesBeside + 1 keeps the outermost line short of the side: with three lines
    // and across 0.4 the offsets are 0.1, 0.2 and 0.3.
    const double across = std::min(extentAlong(pieces, c, v), extentAlong(pieces, c, {-v.x, -v.y}));
    for (int k = 1; k <= kLinesBeside; ++k)
        for (const double side : {1.0, -1.0}) {
            const double t = side * across * k / (kLinesBeside + 1);
            const Point base{c.x + t * v.x, c.y + t * v.y};
            // The edge on this line: past a rounded corner it is nearer.
            auto onPad = [&](double d) {
                const Point q{base.x + d * u.x, base.y + d * u.y};
                return std::any_of(pieces.begin(), pieces.end(),
                                   [&](const AIGeom::Shape& piece) { return AIGeom::contains(piece, q); });
            };
            double el = way.reach;
            if (!onPad(el - 0.001)) {
                // lo is zero or a distance found on the copper, so the edge errs inwards. Twelve
                // halvings bring it within 1/4096 of the reach.
                double lo = 0, hi = way.reach;
                for (int h = 0; h < 12; ++h) {
                    const double mid = (lo + hi) / 2;
                    (onPad(mid) ? lo : hi) = mid;
                }
                el = lo;
            }
            line = way.lineFrom(base, el);
            if (exitLineClear(net, layerId, way, line, true)) return true;
        }
    // On failure the centre line is put back, because addEscapes measures that line again without
    // the laid tracks and names the nets that crowd it.
    line = way.lineFrom(c, way.reach);
    return false;
}

// Adds to nets the other nets whose laid copper comes too near the way, looked up through the
// bucket grid. Entries already in the set stay, so addEscapes can gather over several directions
// and layers.
void Router::crowdingNets(int net, int layerId, const ExitWay& way, const ExitLine& line, std::set<int>& nets) const {
    const Point c = way.centre;
    // The search box must grow by the greatest clearance of any net plus the wider of the two half
    // widths, or a crowding track in a neighbouring bucket would be missed.
    const double reach = maxClearance + std::max(way.half, way.stub) + 0.01;
    // Clamping makes a box that runs past the board's edge read the border buckets instead of
    // indexing outside the list.
    auto bucket = [&](double v, double o, int n) { return std::clamp(floorIndex((v - o) / bucketSize), 0, n - 1); };
    const int bc0 = bucket(std::min(c.x, line.tip.x) - reach, originX, bucketCols);
    const int bc1 = bucket(std::max(c.x, line.tip.x) + reach, originX, bucketCols);
    const int br0 = bucket(std::min(c.y, line.tip.y) - reach, originY, bucketRows);
    const int br1 = bucket(std::max(c.y, line.tip.y) + reach, originY, bucketRows);
    const double own = netRules[net].clearance;
    for (int br = br0; br <= br1; ++br)
        for (int bc = bc0; bc <= bc1; ++bc)
            for (int idx : buckets[static_cast<std::size_t>(br) * bucketCols + bc]) {
                const Copper& o = copper[idx];
                if (!o.laid || o.net < 0 || o.net == net || !(o.layerMask & (1u << (layerId & 31)))) continue;
                // Between two nets the stricter clearance holds: 0.15 against 0.2 asks for 0.2.
                const double cl = std::max(netRules[o.net].clearance, own);
                if (nearer(o, line.edge, line.tip, cl + way.stub) || nearer(o, c, line.edge, cl + way.half))
                    nets.insert(o.net);
            }
}

// Walks outward from the pad's edge and stores the first point that can be tied to a usable cell,
// so a call adds one escape at most. If no offset fits, the terminal is left as it was.
void Router::addEscape(int net, int l, const ExitWay& way, const ExitLine& line, Terminal& terminal) {
    const int layerId = signalLayers[l];
    const Profile& profile = profiles[netRules[net].profile];
    for (double s : kEscapeOffsets) {
        const Point p{line.base.x + (line.el + s) * way.u.x, line.base.y + (line.el + s) * way.u.y};
        const int col = floorIndex((p.x - originX) / pitch), row = floorIndex((p.y - originY) / pitch);
        // A point beyond the grid ends the walk, and the test must come before the cell index is
        // formed: a column of -1 would otherwise wrap into the row before.
        if (col < 0 || row < 0 || col >= cols || row >= rows) break;
        const int cell = col + row * cols;
        const int owner = profile.ownerGrid[l][cell];
        // A negative owner other than kClosed does not bar the cell; a cell owned by another net
        // does.
        if (owner == kClosed || (owner >= 0 && owner != net)) continue;
        // The first offset is the tip that exitLineClear has already measured at this width, so
        // only the longer stubs are measured here.
        if (s > kEscapeOffsets[0] && !segmentClear(net, layerId, line.edge.x, line.edge.y, p.x, p.y, way.stub))
            continue;
        const Point cc = cellCentre(cell);
        // The last leg, from the escape point to the cell's centre, is measured at the net's full
        // half width, unlike the stub, which may be narrower to suit the pad.
        if (!segmentClear(net, layerId, p.x, p.y, cc.x, cc.y, netRules[net].halfWidth)) continue;
        terminal.escapes.push_back({l, cell, p.x, p.y, line.from, std::min(way.half, way.stub)});
        return;
    }
}

// Finds the pad's escapes and says why there are none. A terminal ends up hemmed when each way
// tried is blocked even without laid tracks, or crowdedBy names the nets whose tracks block it.
// Cells must have been through dropUnleavableCells first, since an empty list is what brings a
// through pad in here. Existing escapes are kept and count, so a caller measuring anew clears them
// beforehand.
void Router::addEscapes(int net, const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad, Terminal& terminal) {
    terminal.hemmed = false;
    terminal.crowdedBy.clear();
    const int padLayer = padSide(part, pad);
    const bool surface = !pad.throughHole && layerIndexOf.count(padLayer) > 0;
    // A through pad gets no escapes; where none of its cells can be left, its ways out are measured all the same.
    if (!surface && !(pad.throughHole && terminal.cells.empty())) return;
    double x0, y0, x1, y1;
    AIPcbMetrics::padBox(part, pad, x0, y0, x1, y1);
    const Point c = terminal.centre;
    // The directions are the pad's own axes: the board's for a pad square to them, else turned
    // with the pad, its halves then measured along them.
    const double angle = part.rotation + pad.rotation;
    // Multiples of 90 degrees leave a remainder near 0 or, after rounding, near 90, and both count
    // as square. An angle of 45 does not, and one that is not finite is treated as square so that
    // no NaN enters the axes.
    const double turn = std::fabs(std::fmod(angle, 90.0));
    const bool square = !std::isfinite(turn) || turn < 1e-9 || 90 - turn < 1e-9;
    Point ax{1, 0}, ay{0, 1};
    if (!square) {
        const double t = AIGeom::radians(angle);
        ax = {std::cos(t), std::sin(t)};
        ay = {-ax.y, ax.x};
    }
    // The pad's offset from the middle of its part, then expressed in the pad's axes. It serves to
    // rank the directions that lead away from the part.
    const double ox = c.x - (part.minX + part.maxX) / 2, oy = c.y - (part.minY + part.maxY) / 2;
    const double dx = ox * ax.x + oy * ax.y, dy = ox * ay.x + oy * ay.y;
    const NetRule& rule = netRules[net];
    const double f = std::max(rules.fab.trackMm / 2, 0.05);

    // Every way out measured too near other copper; too near the copper no engine laid.
    bool closed = true, hemmed = true;
    std::set<int> laidNets;
    for (int l = 0; l < layerCount; ++l) {
        const int layerId = signalLayers[l];
        // A surface pad is measured on its own side only; a through pad on each signal layer in
        // the copper mask.
        if (surface ? layerId != padLayer : !(copperMask & (1u << (layerId & 31)))) continue;
        const std::vector<AIGeom::Shape> pieces = AIGeom::padShapes(part, pad, layerId);
        double hx = (x1 - x0) / 2, hy = (y1 - y0) / 2;
        if (!square) {
            hx = (extentAlong(pieces, c, ax) + extentAlong(pieces, c, {-ax.x, -ax.y})) / 2;
            hy = (extentAlong(pieces, c, ay) + extentAlong(pieces, c, {-ay.x, -ay.y})) / 2;
        }
        // Both ways along each axis: along a long pad's length first, then those away from the
        // part's middle first. The first one (a long pad) or two are tried; the others only
        // while the pad has no escape.
        const bool longX = hx > 1.3 * hy, longY = !longX && 1.3 * hx < hy;
        const std::size_t tried = longX || longY ? 1 : 2;
        std::vector<std::pair<int, int>> dirs = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        auto tier = [&](const std::pair<int, int>& d) { return (longX && d.first != 0) || (longY && d.second != 0); };
        // For a pad that is not long, at offset (2, 0.5) from the part's middle, the scores are 2,
        // -2, 0.5 and -0.5, so the order is +x, +y, -y, -x. The stable sort keeps the listed order
        // for equal scores, as for a pad in the middle.
        std::stable_sort(dirs.begin(), dirs.end(), [&](const auto& a, const auto& b) {
            if (tier(a) != tier(b)) return tier(a);
            return a.first * dx + a.second * dy > b.first * dx + b.second * dy;
        });
        const double m = std::min(hx, hy);
        ExitWay way;
        way.centre = c;
        way.pieces = &pieces;
        way.half = exitHalfWidth(net, m);
        // The stub is as wide as the net's track but no wider than the pad, unless the pad is
        // narrower than the fab's thinnest track. With f 0.075 and a net half width of 0.125, a
        // pad half of 0.1 gives 0.1 and one of 0.05 gives 0.075.
        way.stub = f > m ? f : std::min(m, rule.halfWidth);
        for (std::size_t k = 0; k < dirs.size(); ++k) {
            if (k >= tried && !terminal.escapes.empty()) break;
            const auto [i, j] = dirs[k];
            way.u = {i * ax.x + j * ay.x, i * ax.y + j * ay.y};
            // How far the copper reaches from the centre: a custom pad's box need not be
            // centred on it.
            way.reach =
                square && pad.polygons.empty() ? hx * std::abs(i) + hy * std::abs(j) : extentAlong(pieces, c, way.u);
            // Along the centre line first; where it comes too near, lines beside it across the
            // pad's end.
            ExitLine line = way.lineFrom(c, way.reach);
            if (!exitLineClear(net, layerId, way, line, true) && !exitBeside(net, layerId, way, line)) {
                // Too near only tracks an engine laid: those on the way from the centre are named.
                // Without such tracks the second measure is the first.
                if (anyLaid && exitLineClear(net, layerId, way, line, false)) {
                    hemmed = false;
                    crowdingNets(net, layerId, way, line, laidNets);
                }
                continue;
            }
            hemmed = closed = false;
            // The way counts as open, but an escape has to start on the pad's copper. A start in a
            // gap of a custom pad, or off its copper, makes none.
            if (std::none_of(pieces.begin(), pieces.end(),
                             [&](const AIGeom::Shape& piece) { return AIGeom::contains(piece, line.from); }))
                continue;
            // For a through pad one open way is enough to show that it is not shut in, and no
            // escape is stored for it.
            if (!surface) break;
            addEscape(net, l, way, line, terminal);
        }
        if (!closed) break;
    }
    terminal.hemmed = hemmed && terminal.escapes.empty();
    terminal.crowdedBy.clear();
    // Named only when no way was clear with the tracks in place and at least one was clear without
    // them.
    if (closed && !hemmed && terminal.escapes.empty()) terminal.crowdedBy.assign(laidNets.begin(), laidNets.end());
}

// Keeps the cells a track of the pad's exit width can reach from the pad's centre, or can leave
// from directly when they lie on its copper. Cells kept for the second reason are also listed in
// offCentre, since their track must end at the cell and not at the centre. Cells not settled
// within the test budget are dropped and the terminal is marked unproven.
void Router::dropUnleavableCells(int net, const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad,
                                 Terminal& terminal) const {
    const double turn = AIGeom::radians(part.rotation + pad.rotation);
    const Point axis = std::isfinite(turn) ? Point{std::cos(turn), std::sin(turn)} : Point{1, 0};
    double x0, y0, x1, y1;
    AIPcbMetrics::padBox(part, pad, x0, y0, x1, y1);
    const double boxHalf = std::min(x1 - x0, y1 - y0) / 2;
    struct Own {
        std::vector<AIGeom::Shape> pieces;
        long long corners = 0;
        double half = 0; // of a track leaving them
    };
    std::vector<LayerCell> kept;
    std::map<int, Own> own; // per layer, made once
    // One budget for all of the pad's cells, handed to exitClear by address, so cells measured
    // late may find it spent.
    long long tests = kExitCornerTests;
    for (const LayerCell& lc : terminal.cells) {
        // Each cell's way out is measured exactly: a large pad's cells are read against the clock.
        setUpWithin(clockDeadline());
        const int layerId = signalLayers[lc.first];
        const Point cc = cellCentre(lc.second);
        auto pieces = own.find(layerId);
        if (pieces == own.end()) {
            Own made;
            made.pieces = AIGeom::padShapes(part, pad, layerId);
            for (const AIGeom::Shape& s : made.pieces) made.corners += cornersOf(s);
            // A pad of sizes by layer is its box in the copper its necks are taken from.
            made.half = exitHalfWidth(net, pad.layerSizes.empty() ? narrowHalf(made.pieces, axis) : boxHalf);
            pieces = own.emplace(layerId, std::move(made)).first;
            // Sized on first use, with -1 for layers not measured; barExits takes a negative entry
            // as no limit.
            if (terminal.exitHalf.size() != static_cast<std::size_t>(layerCount))
                terminal.exitHalf.assign(layerCount, -1);
            terminal.exitHalf[lc.first] = pieces->second.half;
        }
        const Own& of = pieces->second;
        const Exit way = exitClear(net, layerId, terminal.centre, cc, of.half, &tests);
        if (way == Exit::Clear) {
            kept.push_back(lc);
            continue;
        }
        // Left from the cell itself where it lies on a piece of the pad clear of other copper.
        if (tests < of.corners) {
            terminal.unproven = true;
            continue;
        }
        // The containment test below goes through the pad's pieces, so their corners are charged
        // to the budget before it.
        tests -= of.corners;
        const auto& list = of.pieces;
        const bool on =
            std::any_of(list.begin(), list.end(), [&](const AIGeom::Shape& s) { return AIGeom::contains(s, cc); });
        // A segment from the cell to itself asks whether the track end can stand there at all. Off
        // the copper the first result is carried over, so an unproven way still marks the
        // terminal.
        const Exit at = on ? exitClear(net, layerId, cc, cc, of.half, &tests) : way;
        if (on && at == Exit::Clear) {
            kept.push_back(lc);
            terminal.offCentre.push_back(lc);
        } else if (at == Exit::Unproven) {
            terminal.unproven = true;
        }
    }
    std::sort(terminal.offCentre.begin(), terminal.offCentre.end());
    // The full list is saved before the kept cells replace it, and only if some were dropped; an
    // equal count means nothing was lost.
    if (kept.size() != terminal.cells.size()) terminal.covered = terminal.cells;
    terminal.cells = std::move(kept);
}

// Returns the net's route as copper with its bounds, rebuilt only when the route or its widths
// differ from the stored copy. The reference holds until the net is rebuilt or the number of
// routes changes, and barExits relies on that when it keeps pointers into several nets at once.
const Router::Drawn& Router::drawnOf(int net) {
    if (drawn.size() != routes.size()) drawn.assign(routes.size(), {});
    Drawn& d = drawn[net];
    const Route& route = routes[net];
    // Coordinates are compared exactly, with no tolerance, so even the smallest shift of a point
    // rebuilds the copper.
    auto samePieces = [&] {
        if (d.pieces.size() != route.pieces.size()) return false;
        for (std::size_t i = 0; i < d.pieces.size(); ++i) {
            const Piece &a = d.pieces[i], &b = route.pieces[i];
            if (a.layer != b.layer || a.points.size() != b.points.size()) return false;
            for (std::size_t j = 0; j < a.points.size(); ++j)
                if (a.points[j].x != b.points[j].x || a.points[j].y != b.points[j].y) return false;
        }
        return true;
    };
    auto sameVias = [&] {
        if (d.vias.size() != route.vias.size()) return false;
        for (std::size_t i = 0; i < d.vias.size(); ++i)
            if (d.vias[i].x != route.vias[i].x || d.vias[i].y != route.vias[i].y) return false;
        return true;
    };
    const NetRule& rule = netRules[net];
    // The cheap comparisons come before the point-by-point ones. Empty copper never counts as
    // stored, which also covers an entry not filled yet.
    if (!d.copper.empty() && d.halfWidth == rule.halfWidth && d.viaRadius == rule.viaRadius && samePieces() &&
        sameVias())
        return d;
    d.pieces = route.pieces;
    d.vias = route.vias;
    d.halfWidth = rule.halfWidth;
    d.viaRadius = rule.viaRadius;
    d.copper.clear();
    for (const AIPcbMetrics::Board::Trace& t : tracesOf(net))
        for (std::size_t i = 0; i + 1 < t.points.size(); ++i) d.copper.push_back(trackCopper(net, t, i));
    for (const AIPcbMetrics::Board::Via& v : viasOf(net)) d.copper.push_back(viaCopper(net, v, copperMask));
    // The bounds start inverted and stay so for a route without copper, so callers test for empty
    // copper before using them.
    d.x0 = d.y0 = 1e300;
    d.x1 = d.y1 = -1e300;
    for (const Copper& c : d.copper) {
        double x0, y0, x1, y1;
        copperBounds(c, x0, y0, x1, y1);
        d.x0 = std::min(d.x0, x0);
        d.y0 = std::min(d.y0, y0);
        d.x1 = std::max(d.x1, x1);
        d.y1 = std::max(d.y1, y1);
    }
    return d;
}

// Marks which cells and escapes of the net's pads are too near other nets' routed copper, and
// which nets are to blame. The three lists run parallel to the terminals. They are reset first, so
// a call that returns early leaves nothing from the net before.
void Router::barExits(int net) {
    const std::vector<Terminal>& terms = terminals[net];
    barredCells.assign(terms.size(), {});
    barredEscapes.assign(terms.size(), {});
    barredBy.assign(terms.size(), {});
    if (!overlapForbidden) return;
    const NetRule& rule = netRules[net];
    const double hw = rule.halfWidth;
    // The ways out, each a segment at a half width, with where it belongs.
    struct Way {
        std::size_t terminal, index;
        bool escape;
        int layerId;
        Point p, q;
        double half;
    };
    std::vector<Way> ways;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    auto add = [&](const Way& w) {
        ways.push_back(w);
        x0 = std::min({x0, w.p.x, w.q.x});
        y0 = std::min({y0, w.p.y, w.q.y});
        x1 = std::max({x1, w.p.x, w.q.x});
        y1 = std::max({y1, w.p.y, w.q.y});
    };
    for (std::size_t u = 0; u < terms.size(); ++u) {
        const Terminal& t = terms[u];
        if (t.kind != Terminal::Pad) continue;
        for (std::size_t k = 0; k < t.cells.size(); ++k) {
            const LayerCell& lc = t.cells[k];
            const Point cc = cellCentre(lc.second);
            // The way is measured at the net's half width, or at the narrower exit width found for
            // this layer by dropUnleavableCells.
            double half = hw;
            if (lc.first < static_cast<int>(t.exitHalf.size()) && t.exitHalf[lc.first] >= 0)
                half = std::min(half, t.exitHalf[lc.first]);
            add({u, k, false, signalLayers[lc.first], t.endsOffCentre(lc) ? cc : t.centre, cc, half});
        }
        for (std::size_t k = 0; k < t.escapes.size(); ++k) {
            const Escape& e = t.escapes[k];
            const Point tip{e.x, e.y};
            // An escape is two segments under one index, the stub and the leg to the cell's
            // centre, so trouble on either bars the whole escape.
            add({u, k, true, signalLayers[e.layer], e.start, tip, e.half > 0 ? std::min(hw, e.half) : hw});
            add({u, k, true, signalLayers[e.layer], tip, cellCentre(e.cell), hw});
        }
    }
    if (ways.empty()) return;
    // The other nets' drawn copper near them.
    const double reach = hw + maxClearance + 0.01;
    std::vector<const Copper*> near;
    for (int m = 0; m < static_cast<int>(routes.size()); ++m) {
        // A route without marks is passed over before its copper is looked up, which spares
        // drawnOf the work.
        if (m == net || routes[m].marks.empty()) continue;
        // The route's bounds first: a net far off is not drawn.
        const double r = reach + std::max(netRules[m].halfWidth, netRules[m].viaRadius);
        if (!routes[m].box.meets(x0, y0, x1, y1, r)) continue;
        const Drawn& d = drawnOf(m);
        if (d.copper.empty() || d.x0 > x1 + reach || d.x1 < x0 - reach || d.y0 > y1 + reach || d.y1 < y0 - reach)
            continue;
        for (std::size_t i = 0; i < d.copper.size(); ++i) {
            const Copper& c = d.copper[i];
            double cx0, cy0, cx1, cy1;
            copperBounds(c, cx0, cy0, cx1, cy1);
            if (cx0 > x1 + reach || cx1 < x0 - reach || cy0 > y1 + reach || cy1 < y0 - reach) continue;
            near.push_back(&c);
        }
    }
    if (near.empty()) return;
    for (const Way& w : ways) {
        // A net with pads over the whole board meets every piece of copper: the clock is read
        // way by way.
        if (timeUp()) return;
        // Flags are allocated when a way of that kind is first judged. An empty list, or a 0 left
        // when time ran out, therefore means not found barred, not proven free.
        std::vector<char>& bar = w.escape ? barredEscapes[w.terminal] : barredCells[w.terminal];
        const std::size_t count = w.escape ? terms[w.terminal].escapes.size() : terms[w.terminal].cells.size();
        if (bar.size() != count) bar.assign(count, 0);
        const std::uint32_t bit = 1u << (w.layerId & 31);
        for (const Copper* c : near) {
            if (!(c->layerMask & bit)) continue;
            const double need = std::max(rule.clearance, netRules[c->net].clearance);
            // With a needed clearance of 0.2, a half width of 0.1 and a reach of 0.29, the gap is
            // 0.19 and the way is barred. The 1e-6 keeps copper placed exactly at the clearance
            // from being barred by rounding.
            if (segmentReach(*c, w.p, w.q) - w.half >= need - 1e-6) continue;
            bar[w.index] = 1;
            // The loop goes on after the first hit so that all the nets in the way are recorded,
            // not just the nearest in the list.
            barredBy[w.terminal].insert(c->net);
        }
    }
}

void Router::refreshEscapes(int net) {
    // The net's own cells open to its searches change with its escapes.
    dropNoWays(noWays[net]);
    const std::string& name = netNames[net];
    // k counts the net's pads under the same conditions and in the same order as collectNets,
    // which is how a pad finds its terminal again. A change to the filter in one place must be
    // made in both.
    std::size_t k = 0;
    for (const AIPcbMetrics::Part& part : board.parts) {
        if (partOffBoard(part)) continue;
        for (const AIPcbMetrics::Pad& pad : part.pads) {
            double x0, y0, x1, y1;
            if (pad.net != name || !usablePad(part, pad, x0, y0, x1, y1)) continue;
            if (k < terminals[net].size() && terminals[net][k].kind == Terminal::Pad) {
                // Cleared first because addEscapes appends, and with an old escape still there it
                // would cut short its search of the other directions.
                terminals[net][k].escapes.clear();
                addEscapes(net, part, pad, terminals[net][k]);
            }
            ++k;
        }
    }
}

// Rebuilds all per-net state from the board. Pads are gathered before vias and track points, so
// that a pad's index equals its place among the net's pads. Terminals are made for nets that are
// not routed too, but without measuring their exits.
void Router::collectNets() {
    const std::size_t netCount = netNames.size();
    terminals.assign(netCount, {});
    groups.assign(netCount, {});
    routes.assign(netCount, {});
    offBoardParts.clear();
    offBoardPads = 0;
    offBoardEnds.clear();
    std::vector<char> routed(netCount);
    for (std::size_t n = 0; n < netCount; ++n) routed[n] = routesNet(netNames[n]) ? 1 : 0;
    std::vector<TerminalSources> sources(netCount);

    for (const AIPcbMetrics::Part& part : board.parts) {
        if (partOffBoard(part)) {
            offBoardParts.push_back(part.ref);
            // Pads of a part off the board get no terminal. Those on routed nets are counted, and
            // orderNets adds them to the reported connections, though not to the time budget.
            for (const AIPcbMetrics::Pad& pad : part.pads)
                if (!pad.net.empty() && routed[netIndex.at(pad.net)]) {
                    ++offBoardPads;
                    offBoardEnds.push_back({netIndex.at(pad.net), part.ref + "." + pad.name});
                }
            continue;
        }
        for (const AIPcbMetrics::Pad& pad : part.pads) {
            // A pad's cells and ways out are judged exactly: the deadline is read pad by pad.
            setUpWithin(clockDeadline());
            double x0, y0, x1, y1;
            if (pad.net.empty() || !usablePad(part, pad, x0, y0, x1, y1)) continue;
            const int net = netIndex.at(pad.net);
            Terminal t;
            t.kind = Terminal::Pad;
            t.name = part.ref + "." + pad.name;
            const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(part, pad);
            t.centre = {c.first, c.second};
            const std::uint32_t mask = pad.throughHole ? copperMask : 1u << padSide(part, pad);
            terminalCells(x0, y0, x1, y1, t.centre, mask, t.cells);
            if (routed[net]) {
                // The order matters: addEscapes looks at a through pad's ways out only if this
                // step has left it without cells.
                dropUnleavableCells(net, part, pad, t);
                addEscapes(net, part, pad, t);
            }
            // The size before the push is the index the terminal is about to get, so the source
            // has to be recorded first.
            sources[net].pads.push_back({&part, &pad, static_cast<int>(terminals[net].size())});
            terminals[net].push_back(std::move(t));
        }
    }
    for (const AIPcbMetrics::Board::Via& v : board.vias) {
        if (v.net.empty() || !finitePoint(v.x, v.y)) continue;
        const int net = netIndex.at(v.net);
        Terminal t;
        t.kind = Terminal::Via;
        t.name = "via (" + AIText::fixed(v.x, 1) + ", " + AIText::fixed(v.y, 1) + ")";
        t.centre = {v.x, v.y};
        const double r = v.size / 2;
        terminalCells(v.x - r, v.y - r, v.x + r, v.y + r, t.centre, copperMask, t.cells);
        sources[net].vias.push_back({&v, static_cast<int>(terminals[net].size())});
        terminals[net].push_back(std::move(t));
    }
    for (const AIPcbMetrics::Board::Trace& tr : board.traces) {
        if (tr.net.empty()) continue;
        const int net = netIndex.at(tr.net);
        TerminalSources::TrackRef ref{&tr, std::vector<int>(tr.points.size(), -1)};
        for (std::size_t i = 0; i < tr.points.size(); ++i) {
            const auto& p = tr.points[i];
            if (!finitePoint(p.first, p.second)) continue;
            Terminal t;
            t.kind = Terminal::TrackPoint;
            t.name = "track";
            t.centre = {p.first, p.second};
            // The box is a single point, so unless that point is exactly a cell's centre, the
            // fallback in terminalCells supplies the one cell.
            terminalCells(p.first, p.second, p.first, p.second, t.centre, 1u << (tr.layer & 31), t.cells);
            ref.terminalOfPoint[i] = static_cast<int>(terminals[net].size());
            terminals[net].push_back(std::move(t));
        }
        sources[net].tracks.push_back(std::move(ref));
    }

    for (std::size_t n = 0; n < netCount; ++n) {
        const std::vector<Terminal>& terms = terminals[n];
        AIGeom::DisjointSets uf(terms.size());
        const TerminalSources& src = sources[n];
        // Consecutive points of one track.
        for (const auto& track : src.tracks) {
            // A point that made no terminal made no copper either: nothing joins across it.
            int last = -1;
            for (int t : track.terminalOfPoint) {
                if (t >= 0 && last >= 0) uf.join(last, t);
                last = t;
            }
        }
        joinOverlapping(src, signalLayers, uf);
        // Set roots become consecutive group numbers in order of first appearance: roots 0, 0, 2,
        // 0, 4 give groups 0, 0, 1, 0, 2. orderNets depends on there being no gaps, as it takes
        // the highest number plus one as the count.
        std::vector<int> number(terms.size(), -1);
        int next = 0;
        groups[n].resize(terms.size());
        for (std::size_t t = 0; t < terms.size(); ++t) {
            const int root = uf.find(static_cast<int>(t));
            if (number[root] < 0) number[root] = next++;
            groups[n][t] = number[root];
        }
    }
    orderNets();
}

// Picks the nets that still need joining and sorts them by estimated length per connection,
// shortest first. It needs the groups and the cleared routes that collectNets leaves behind.
void Router::orderNets() {
    order.clear();
    connectionsNeeded = 0;
    std::vector<std::pair<double, int>> keyed;
    for (int n = 0; n < static_cast<int>(netNames.size()); ++n) {
        const std::string& name = netNames[n];
        if (!passesFilter(name)) continue;
        if (!options.routePlaneNets && carried(name)) continue;
        const std::vector<Terminal>& terms = terminals[n];
        if (terms.empty()) continue;
        // The empty check above is what makes it valid to dereference the maximum, as groups has
        // one entry per terminal.
        const int groupCount = *std::max_element(groups[n].begin(), groups[n].end()) + 1;
        if (groupCount < 2) continue;
        if (std::none_of(terms.begin(), terms.end(), [](const Terminal& t) { return t.kind == Terminal::Pad; }))
            continue;
        // Joining g separate groups takes g - 1 connections, so 4 groups need 3.
        routes[n].needed = groupCount - 1;
        connectionsNeeded += groupCount - 1;
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const Terminal& t : terms) {
            x0 = std::min(x0, t.centre.x);
            y0 = std::min(y0, t.centre.y);
            x1 = std::max(x1, t.centre.x);
            y1 = std::max(y1, t.centre.y);
        }
        // Half the perimeter of the box around the terminals, shared over the connections: a box
        // of 30 by 10 with 3 groups gives 40 / 2 = 20. The divisor is at least 1, because nets
        // with fewer than two groups were skipped.
        double key = ((x1 - x0) + (y1 - y0)) / (groupCount - 1);
        // The large offset puts the preferred nets before all others while keeping them ordered by
        // length among themselves.
        if (std::find(options.firstNets.begin(), options.firstNets.end(), name) != options.firstNets.end()) key -= 1e9;
        keyed.emplace_back(key, n);
    }
    // Pairs compare by key and then by net index, so equal keys still give a fixed order.
    std::sort(keyed.begin(), keyed.end());
    for (const auto& k : keyed) order.push_back(k.second);

    timeLimit = timeBudget(options.timeLimitS, connectionsNeeded);
    result.gridMm = pitch;
    result.nets = static_cast<int>(order.size());
    result.connections = connectionsNeeded + offBoardPads;
}

// Sizes the search's working memory for the current grid, profiles and nets, and starts all
// counters afresh, so nothing from an earlier run is carried over.
void Router::allocateRoutingState() {
    const std::size_t cells = static_cast<std::size_t>(cellsPerLayer);
    const std::size_t all = static_cast<std::size_t>(gridCells());
    // The grid's planes, each as large as the board: the deadline is read between them.
    useCount.assign(profiles.size(), std::vector<std::vector<std::uint16_t>>(layerCount));
    for (auto& perProfile : useCount)
        for (auto& layer : perProfile) {
            setUpWithin(clockDeadline());
            layer.assign(cells, 0);
        }
    history.assign(layerCount, std::vector<float>(cells, 0.0f));
    setUpWithin(clockDeadline());
    // Entries hold 0 and counters start at 1: nothing is stamped before its first use.
    searchCells.assign(all, SearchCell());
    setUpWithin(clockDeadline());
    searchStamp = 1;
    treeStamp.assign(all, 0);
    treeStampCounter = 1;
    ownStamp.assign(all, 0);
    ownStampCounter = 1;
    terminalStamp.assign(all, 0);
    terminalStampCounter = 1;
    // The via planes have one entry per column and row, not one per layer as the stamps above
    // have.
    viaCacheStamp.assign(cells, 0);
    viaAllowed.assign(cells, 0);
    viaExtra.assign(cells, 0.0f);
    viaCacheCounter = 1;
    noWays.assign(netNames.size(), {});
    routingNoWays.clear();
    noWayCells = 0;
}

} // namespace AIPcbRouter::detail

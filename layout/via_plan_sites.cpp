// The via site tester: the board's copper in a grid, and whether a via or a stub may stand.

#include <algorithm>
#include <cmath>

#include "board/geom.h"
#include "board/pcb_metrics.h"
#include "layout/plane_plan.h"
#include "layout/via_plan_detail.h"
#include "route/second_router.h"
#include "rules/pcb_rules.h"

namespace AIPcbVias::detail {

namespace {

// The most cells an index axis gets, whatever the board's size says.
constexpr double kMaxCells = 4096;

// The limits are compared as doubles before the cast, because casting a double outside the range
// of int is undefined. The result is in 0 to n - 1 for any input.
int clampCell(double v, int n) {
    if (!(v >= 0)) return 0; // also NaN
    if (v >= n - 1) return n - 1;
    return static_cast<int>(v);
}

// The box that decides which cells an Item is entered in. The ends are sorted because a Segment
// may run in either direction.
AIGeom::Bounds itemBox(const Item& it) {
    AIGeom::Bounds b;
    if (it.kind == Circle) {
        b.grow(it.x0 - it.radius, it.y0 - it.radius);
        b.grow(it.x0 + it.radius, it.y0 + it.radius);
    } else {
        b.grow(std::min(it.x0, it.x1) - it.radius, std::min(it.y0, it.y1) - it.radius);
        b.grow(std::max(it.x0, it.x1) + it.radius, std::max(it.y0, it.y1) + it.radius);
    }
    return b;
}

// Pads of these forms are measured by their exact shape. Other forms, apart from circles, are
// measured by their box.
bool onShapedPad(const std::string& shape) {
    return shape == "rect" || shape == "oval" || shape == "roundrect" || shape == "trapezoid";
}

std::string quoted(const std::string& id) { return "\"" + id + "\""; }

// A layer of `layers` where the pad's copper is its own form, not one its stack gives the layer
// (on a part on the back that is F.Cu, not the part's side); `side` where there is none.
int ownFormLayer(const AIPcbMetrics::Pad& pad, std::uint32_t layers, int side) {
    for (int layer = 0; layer < 32; ++layer)
        if ((layers & layerBit(layer)) && !AIPcbMetrics::ownLayerCopper(pad, layer)) return layer;
    return side;
}

// The largest radius of the via's copper on any of `layers`.
double radiusOn(const AIPcbMetrics::Board::Via& via, std::uint32_t layers) {
    // Without sizes per layer the via has one size wherever it has copper. An empty layer mask
    // gives radius 0 on both paths.
    if (via.layerSizes.empty()) return layers != 0 ? via.size / 2 : 0;
    double r = 0;
    for (int layer = 0; layer < 32; ++layer)
        if (layers & layerBit(layer)) r = std::max(r, AIPcbMetrics::viaSize(via, layer) / 2);
    return r;
}

} // namespace

// With the origin at -5 and 2 mm cells, x = 3.5 gives 8.5 / 2 = 4.25 and so column 4.
int Index::column(double x) const { return clampCell(std::floor((x - originX) / cell), nx); }
int Index::row(double y) const { return clampCell(std::floor((y - originY) / cell), ny); }

// Enters the Item in every cell its box touches, which is why query() has to drop repeats. Items
// and stamps grow together, so one index serves both. Nothing is removed or reordered, so an index
// handed out earlier, such as the `ignore` of viaProblem, stays valid.
void Index::add(Item item) {
    const int at = static_cast<int>(items.size());
    // Taken before the Item is moved from on the next line.
    const AIGeom::Bounds b = itemBox(item);
    items.push_back(std::move(item));
    stamps.push_back(0);
    const int c0 = column(b.minX), c1 = column(b.maxX), r0 = row(b.minY), r1 = row(b.maxY);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) cells[static_cast<std::size_t>(r) * nx + c].push_back(at);
}

double distanceTo(const Item& it, double x, double y) {
    // Tested before the kind, because a shaped pad also has kind Box and its corners would give
    // the coarser answer.
    if (it.hasShape) return AIGeom::pointCore(it.shape, {x, y}) - it.shape.radius;
    switch (it.kind) {
    case Segment: return AIGeom::pointSegment(x, y, it.x0, it.y0, it.x1, it.y1) - it.radius;
    case Circle: return std::hypot(x - it.x0, y - it.y0) - it.radius;
    default: {
        // Each term is 0 while the point lies between the two sides, so a Box gives exactly 0
        // inside and never less. For a box of 0..2 by 0..1 and the point (5, 5) the terms are 3
        // and 4, and the distance is 5.
        const double dx = std::max({it.x0 - x, x - it.x1, 0.0});
        const double dy = std::max({it.y0 - y, y - it.y1, 0.0});
        return std::hypot(dx, dy);
    }
    }
}

// The order matters: layer mask, bounds, margin and grid must be set before any copper is added,
// since adding reads the mask and the grid. The board, definition, rules and plan are kept by
// reference or pointer and must outlive the planner.
Planner::Planner(const AIPcbMetrics::Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                 const AIPcbPlanes::Plan* p)
    : board(b), definition(d), rules(r), planes(p) {
    for (int id : rules.copperLayers()) copperMask |= layerBit(id);
    if (rules.copperLayers().empty()) copperMask = layerBit(AIPcbMetrics::kTopLayer) | layerBit(AIPcbMetrics::kBottomLayer);

    AIGeom::Bounds box;
    // The definition's outline goes before the board's own box; fewer than three points make no
    // outline.
    if (definition.outline.size() >= 3 && definition.hasOutline) {
        for (const auto& q : definition.outline) box.grow(q.x, q.y);
    } else if (board.hasOutline) {
        box.grow(board.outlineMinX, board.outlineMinY);
        box.grow(board.outlineMaxX, board.outlineMaxY);
    }
    if (box.empty() || !std::isfinite(box.minX) || !std::isfinite(box.minY) || !std::isfinite(box.maxX) ||
        !std::isfinite(box.maxY)) {
        // No shape known: the index spans the board's copper and no edge is judged.
        hasBounds = false;
        box = AIGeom::Bounds{};
        for (const auto& part : board.parts)
            if (std::isfinite(part.x) && std::isfinite(part.y)) box.grow(part.x, part.y);
        for (const auto& v : board.vias)
            if (std::isfinite(v.x) && std::isfinite(v.y)) box.grow(v.x, v.y);
        // With nothing to measure the box is a single point, and the 5 mm border on each side
        // still gives a grid of 5 by 5 cells.
        if (box.empty()) box = {0, 0, 0, 0};
    }
    minX = box.minX;
    minY = box.minY;
    maxX = box.maxX;
    maxY = box.maxY;

    // No gap asked for in viaProblem or stubClear around copper and holes may exceed this, because
    // query() looks no further than the radius plus the margin. A new spacing rule must be counted
    // in here, or the grid could miss a neighbour that the exhaustive scan finds.
    margin = std::max({1.0, rules.fab.spaceMm, rules.fab.holeGapMm, rules.classFor("").clearanceMm});
    for (const auto& c : rules.classes) margin = std::max(margin, c.clearanceMm);
    if (!std::isfinite(margin)) margin = 1;

    index.originX = minX - 5;
    index.originY = minY - 5;
    // A board of 100 by 80 mm gets 55 by 45 cells. The clamp runs on the double, before the cast,
    // and keeps at least one cell on each axis.
    index.nx = static_cast<int>(std::clamp(std::ceil((maxX - minX + 10) / index.cell), 1.0, kMaxCells));
    index.ny = static_cast<int>(std::clamp(std::ceil((maxY - minY + 10) / index.cell), 1.0, kMaxCells));
    index.cells.assign(static_cast<std::size_t>(index.nx) * index.ny, {});

    for (const auto& part : board.parts)
        for (const auto& pad : part.pads) {
            Item it;
            it.net = pad.net;
            it.layers = pad.throughHole ? copperMask : layerBit(part.layer);
            it.isPad = true;
            it.label = part.ref + "." + pad.name;
            const auto c = AIPcbMetrics::padCentre(part, pad);
            if (pad.shape == "circle") {
                it.kind = Circle;
                it.x0 = AIGeom::xOf(c);
                it.y0 = AIGeom::yOf(c);
                it.radius = pad.width / 2; // a circle's width is its diameter
            } else {
                it.kind = Box;
                AIPcbMetrics::padBox(part, pad, it.x0, it.y0, it.x1, it.y1);
                // The box still chooses the cells, while distanceTo measures the shape.
                if (onShapedPad(pad.shape)) {
                    it.hasShape = true;
                    it.shape = AIGeom::padShape(part, pad, ownFormLayer(pad, it.layers, part.layer));
                }
            }
            // The hole sits at the pad's centre. A drill of 0 leaves the Item without a hole, and
            // the wall test then skips it.
            if (pad.drill > 0) {
                it.drill = pad.drill;
                it.drillX = AIGeom::xOf(c);
                it.drillY = AIGeom::yOf(c);
            }
            // The copper a pad stack gives a layer of its own, beside the pad's.
            for (int layer = 0; layer < 32 && !pad.layerSizes.empty(); ++layer) {
                if (!(it.layers & layerBit(layer)) || !AIPcbMetrics::ownLayerCopper(pad, layer)) continue;
                const std::vector<AIGeom::Shape> pieces = AIGeom::padShapes(part, pad, layer);
                AIGeom::Bounds b;
                for (const AIGeom::Shape& s : pieces) b.grow(s.bounds());
                // The copy keeps the pad's net, label and hole, but its kind, corners and shape
                // must be set anew, since they describe the pad's own form. A layer with several
                // pieces is measured by the box around them all.
                Item own = it;
                own.kind = Box;
                own.layers = layerBit(layer);
                own.x0 = b.minX;
                own.y0 = b.minY;
                own.x1 = b.maxX;
                own.y1 = b.maxY;
                own.hasShape = pieces.size() == 1;
                if (own.hasShape) own.shape = pieces.front();
                index.add(std::move(own));
            }
            // Entered after its layer pieces, so it has the highest index of this pad's Items,
            // which is the one ownPad prefers.
            index.add(std::move(it));
        }
    for (const auto& t : board.traces) {
        if (t.points.size() < 2) continue;
        // A trace without a width takes the track width of its net class.
        addPath(t.points, t.net, t.layer, (t.width > 0 ? t.width : rules.classFor(t.net).trackMm) / 2, false);
    }
    for (const auto& s : board.copperShapes) {
        const auto& ring = s.ring;
        if (ring.size() < 2) continue;
        // A filled shape becomes the box around its ring, grown by half the line width so that its
        // drawn edge is inside. A ring of 0..4 by 0..2 with a 0.2 mm line gives -0.1..4.1 by
        // -0.1..2.1.
        if (s.filled) {
            AIGeom::Bounds b;
            for (const auto& q : ring) b.grow(AIGeom::xOf(q), AIGeom::yOf(q));
            Item it;
            it.kind = Box;
            it.net = s.net;
            it.layers = layerBit(s.layer);
            it.x0 = b.minX - s.width / 2;
            it.y0 = b.minY - s.width / 2;
            it.x1 = b.maxX + s.width / 2;
            it.y1 = b.maxY + s.width / 2;
            index.add(std::move(it));
            continue;
        }
        addPath(ring, s.net, s.layer, s.width / 2, s.closed);
    }
    for (const auto& v : board.vias) addVia(v);
}

// Enters the via on all copper layers with its largest radius, so a later site is measured against
// its widest copper.
void Planner::addVia(const AIPcbMetrics::Board::Via& via) {
    Item it;
    it.kind = Circle;
    it.net = via.net;
    it.layers = copperMask;
    it.x0 = via.x;
    it.y0 = via.y;
    it.radius = AIPcbMetrics::viaLargest(via) / 2; // every layer's copper within it
    it.drill = via.drill;
    it.drillX = via.x;
    it.drillY = via.y;
    index.add(std::move(it));
}

void Planner::addStub(const AIPcbMetrics::Board::Trace& t) { addPath(t.points, t.net, t.layer, t.width / 2, false); }

void Planner::addPath(const std::vector<AIPcbMetrics::Point>& points, const std::string& net, int layer, double radius,
                      bool closed) {
    const std::size_t n = points.size();
    // Also keeps n - 1 below from wrapping round when there are no points.
    if (n < 2) return;
    // Four points give three Segments when open and four when closed; the modulo takes the last
    // one from point 3 back to point 0.
    for (std::size_t i = 0; i < (closed ? n : n - 1); ++i) {
        Item it;
        it.kind = Segment;
        it.net = net;
        it.layers = layerBit(layer);
        it.x0 = AIGeom::xOf(points[i]);
        it.y0 = AIGeom::yOf(points[i]);
        it.x1 = AIGeom::xOf(points[(i + 1) % n]);
        it.y1 = AIGeom::yOf(points[(i + 1) % n]);
        it.radius = radius;
        index.add(std::move(it));
    }
}

// The answer is a reference to hits_, which the next query overwrites, so a caller must finish its
// loop before asking again. Cells are coarse, so an Item may lie beyond the reach and callers
// measure the distance themselves.
const std::vector<int>& Planner::query(double x, double y, double e) {
    ++queryStamp;
    hits_.clear();
    if (exhaustive) {
        for (std::size_t i = 0; i < index.items.size(); ++i) hits_.push_back(static_cast<int>(i));
        return hits_;
    }
    const int c0 = index.column(x - e), c1 = index.column(x + e), r0 = index.row(y - e), r1 = index.row(y + e);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            for (int i : index.cells[static_cast<std::size_t>(r) * index.nx + c]) {
                // An Item entered in several cells is taken at the first one. Since the stamp
                // rises with each query, old marks need no clearing, and a new Item's 0 never
                // matches.
                if (index.stamps[i] == queryStamp) continue;
                index.stamps[i] = queryStamp;
                hits_.push_back(i);
            }
    return hits_;
}

// The fab's spacing is the floor: a class asking for 0.15 mm under a fab limit of 0.2 mm gets 0.2.
// For a pair of nets the callers take the larger of the two results.
double Planner::clearance(const std::string& net) const {
    return std::max(rules.classFor(net).clearanceMm, rules.fab.spaceMm);
}

int Planner::padItem(const std::string& label) const {
    for (std::size_t i = 0; i < index.items.size(); ++i)
        if (index.items[i].isPad && index.items[i].label == label) return static_cast<int>(i);
    return -1;
}

std::string Planner::viaProblem(double x, double y, const std::string& net, double d, double drill, int ignore,
                                int fromLayer, int toLayer) {
    return viaProblem(x, y, net, d, drill, ignore, fromLayer, toLayer, nullptr);
}

// The largest diameter serves the edge, keepout, hole and rule area tests and the query reach. The
// via itself goes along so that copper is measured with the size on the layers concerned.
std::string Planner::viaProblem(const AIPcbMetrics::Board::Via& v, int ignore) {
    return viaProblem(v.x, v.y, v.net, AIPcbMetrics::viaLargest(v), v.drill, ignore, v.fromLayer, v.toLayer, &v);
}

// Tests run from the board's shape through holes and copper to the plane region, and the first
// failure ends the search. The check builds its finding codes from the returned wording.
std::string Planner::viaProblem(double x, double y, const std::string& net, double d, double drill, int ignore,
                                int fromLayer, int toLayer, const AIPcbMetrics::Board::Via* sized) {
    const double r = d / 2;
    const double edge = rules.fab.edgeMm;
    // Must come first: comparisons with NaN are false, so the tests below would let such a via
    // through.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r)) return "off the board";
    if (definition.hasOutline && definition.outline.size() >= 3) {
        const AIBoardDefinition::Pt p{x, y};
        if (!AIBoardDefinition::contains(definition, p)) return "off the board";
        // The distance is taken from the centre, so a 0.6 mm via with an edge rule of 0.3 mm needs
        // 0.6 mm to the outline.
        if (AIBoardDefinition::distanceToRing(definition.outline, p) < r + edge) return "too near the board's edge";
        for (const auto& c : definition.cutouts)
            if (!c.ring.empty() && AIBoardDefinition::distanceToRing(c.ring, p) < r + edge)
                return "too near cutout " + quoted(c.id);
        // Both tests are needed: a centre deep inside a large keepout is far from its ring, and
        // one just outside may still reach in with its copper.
        for (const auto& k : definition.keepouts)
            if (k.noCopper && k.ring.size() >= 3 &&
                (AIBoardDefinition::ringContainsPoint(k.ring, p) ||
                 AIBoardDefinition::distanceToRing(k.ring, p) < r + AIGeom::kKeepoutTouch))
                return "in keepout " + quoted(k.id);
        // A 0.6 mm via by a 3.2 mm hole with a keep-out of 0.5 mm and a clearance of 0.2 mm needs
        // 0.3 + 1.6 + 0.5 = 2.4 mm between centres.
        for (const auto& h : definition.mountHoles)
            if (std::hypot(x - h.at.x, y - h.at.y) < r + h.diameterMm / 2 + std::max(h.keepOutMm, clearance(net)))
                return "too near mounting hole " + quoted(h.id);
    } else if (hasBounds && (x - r < minX + edge || x + r > maxX - edge || y - r < minY + edge || y + r > maxY - edge)) {
        // Without an outline the board's box stands in. For a box from 0 to 50, a radius of 0.3
        // and an edge rule of 0.3, x may run from 0.6 to 49.4.
        return "too near the board's edge";
    }
    if (AIGeom::viaMeetsArea(board, {x, y}, r, fromLayer, toLayer)) return "in a rule area that bars vias";

    const double own = clearance(net);
    for (int i : query(x, y, r + margin)) {
        const Item& it = index.items[i];
        if (!(it.layers & copperMask)) continue;
        if (it.drill > 0) {
            // The gap between the hole walls: centres 0.8 mm apart with two 0.3 mm drills leave
            // 0.5 mm. It is tested before the nets are compared, because holes of one net need the
            // gap as well.
            const double w = std::hypot(x - it.drillX, y - it.drillY) - it.drill / 2 - drill / 2;
            if (w + AIRoute::kHoleTolerance < rules.fab.holeGapMm)
                return "drill walls " + mm(std::max(w, 0.0), 2) + " mm from " +
                       (it.isPad ? "pad " + it.label + "'s hole" : std::string("another via's"));
        }
        // A via sized by layer meets each piece with its copper on the piece's layers.
        const double g = distanceTo(it, x, y) - (sized ? radiusOn(*sized, it.layers & copperMask) : r);
        // Two unnamed nets do not count as the same, so copper without a net is kept clear of
        // every via.
        if (!sameNet(net, it.net)) {
            // The stricter net decides: with clearances of 0.15 and 0.25 mm, a gap of 0.2 mm is
            // refused.
            if (g < std::max(own, clearance(it.net)) - AIRoute::kCopperTolerance) {
                const std::string what = it.isPad ? "pad " + it.label : it.kind == Circle ? "a via" : "a track";
                return "within " + mm(std::max(g, 0.0), 2) + " mm of " + what + " of " +
                       (it.net.empty() ? std::string("no net") : it.net);
            }
            continue;
        }
        if (i == ignore) continue;
        // On its own net a via may touch tracks and other vias, but not a pad unless the rules
        // allow it. The limit lies just below 0.1 mm, so rounding does not refuse a via set
        // exactly that far away.
        if (it.isPad && !rules.viaInPad && g < 0.0999) return "on pad " + it.label;
    }

    if (planes) {
        const int layer = rules.planeLayerFor(net);
        if (layer >= 0) {
            // Only the region under the via's centre is asked for. A point without an owner, or in
            // the net's own region, passes.
            const std::string owner = AIPcbPlanes::netAt(*planes, layer, x, y);
            if (!owner.empty() && owner != net) return "in " + owner + "'s region of " + AIPcbRules::layerName(layer);
        }
    }
    return {};
}

// Judges the edge and rule areas on the whole line, then walks the centre line and measures the
// copper around each sample, with the half width as radius.
bool Planner::stubClear(double x0, double y0, double x1, double y1, double h, int layer, const std::string& net) {
    const std::uint32_t bit = layerBit(layer);
    const double length = std::hypot(x1 - x0, y1 - y0);
    if (!std::isfinite(length)) return false;
    // No copper off the board: both ends on it and the stub's copper the edge clearance from
    // every edge of the outline and the cut-outs (a notch between a pad and its via is crossed
    // by no point).
    if (definition.hasOutline && definition.outline.size() >= 3 &&
        (!AIBoardDefinition::contains(definition, {x0, y0}) || !AIBoardDefinition::contains(definition, {x1, y1}) ||
         AIBoardDefinition::distanceToEdges(definition, {x0, y0}, {x1, y1}) <
             h + rules.fab.edgeMm - AIRoute::kCopperTolerance))
        return false;
    // A rule area met as the closing check measures it: kKeepoutTouch beyond the copper.
    if (AIPcbMetrics::trackRuleArea(board, {x0, y0}, {x1, y1}, h + AIGeom::kKeepoutTouch, layer) >= 0) return false;
    // Samples every 0.1 mm; a stub is never longer than a board, so the count is capped.
    const double k = std::min(std::trunc(length / 0.1), 1e6);
    // A stub of 0.57 mm gets 5 steps of 0.114 mm. One shorter than 0.2 mm is sampled at its two
    // ends only, and the minimum of 1 keeps the division below valid for a length of 0.
    const int steps = k >= 2 ? static_cast<int>(k) : 1;
    const double own = clearance(net);
    for (int i = 0; i <= steps; ++i) {
        const double x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
        for (int j : query(x, y, h + margin)) {
            const Item& it = index.items[j];
            // Copper of the stub's own net is passed over, so the pad and the via it joins do not
            // block it.
            if (!(it.layers & bit) || sameNet(net, it.net)) continue;
            if (distanceTo(it, x, y) - h < std::max(own, clearance(it.net))) return false;
        }
    }
    return true;
}

// A surface pad on a ground or supply net qualifies in one of two ways: as the largest pad of a
// part named in thermalRefs, or by its size and central position on a part with at least six pads.
bool isThermalPad(const AIPcbMetrics::Board& board, const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad,
                  const std::set<std::string>& thermalRefs) {
    if (pad.throughHole || pad.net.empty()) return false;
    const std::string& kind = board.netKind(pad.net);
    if (kind != "ground" && kind != "supply") return false;
    const double area = pad.width * pad.height;
    if (thermalRefs.count(part.ref)) {
        double largest = 0;
        for (const auto& q : part.pads) largest = std::max(largest, q.width * q.height);
        // Pads that tie for the largest area all qualify, with 1e-9 allowed for rounding, but none
        // below 1 mm².
        if (area >= 1.0 && area >= largest - 1e-9) return true;
    }
    if (part.pads.size() < 6 || area < 2.0) return false;
    const auto c = AIPcbMetrics::padCentre(part, pad);
    // The pad's centre must lie within a fifth of the part's extent from its middle, on both axes.
    // For a part from 0 to 5 mm that is between 1.5 and 3.5 mm.
    return std::fabs(AIGeom::xOf(c) - (part.minX + part.maxX) / 2) < 0.2 * (part.maxX - part.minX) &&
           std::fabs(AIGeom::yOf(c) - (part.minY + part.maxY) / 2) < 0.2 * (part.maxY - part.minY);
}

std::set<std::string> thermalPadLabels(const AIPcbMetrics::Board& board) {
    std::set<std::string> out;
    for (const auto& part : board.parts)
        for (const auto& pad : part.pads)
            if (isThermalPad(board, part, pad, {})) out.insert(part.ref + "." + pad.name);
    return out;
}

int ownPad(Planner& planner, const AIPcbMetrics::Board::Via& via, const std::set<std::string>& thermalPads) {
    const bool planned = via.viaText == "thermal" || via.viaText == "current";
    int found = -1;
    // A pad holding the centre is entered in the centre's cell.
    for (int i : planner.query(via.x, via.y, 0)) {
        const Item& it = planner.index.items[i];
        if (!it.isPad || it.net != via.net || !(planned || thermalPads.count(it.label))) continue;
        // A distance of 0 or less means the pad holds the centre. Taking the highest index makes
        // the result independent of the order of the hits, so the grid and the exhaustive scan
        // agree.
        if (distanceTo(it, via.x, via.y) <= 0) found = std::max(found, i);
    }
    return found;
}

} // namespace AIPcbVias::detail

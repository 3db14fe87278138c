// The grid router's obstacle model: the board's copper list, clearance profiles with their
// owner grids, the copper's bucket index and the exact and grid segment tests.

#include "route/grid_router_detail.h"

#include <algorithm>
#include <cmath>

namespace AIPcbRouter::detail {

namespace {

bool finiteRing(const AIBoardDefinition::Ring& ring) {
    for (const AIBoardDefinition::Pt& p : ring)
        if (!finitePoint(p.x, p.y)) return false;
    return true;
}

// Fewer than three corners enclose nothing, so scanRing would have no inside to mark. Cutouts,
// keepouts and rule areas pass through this test before they are scanned or measured.
bool usableRing(const AIBoardDefinition::Ring& ring) { return ring.size() >= 3 && finiteRing(ring); }

int sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Claim of a cell by copper of `net` (-1: no net). Closed stays closed; two nets close it.
void claim(int& owner, int net) {
    // Claims do not depend on the order copper comes in: a free cell claimed by net 3 becomes 3, a
    // second claim by 3 leaves it, a claim by net 5 closes it, and a later claim by 3 cannot
    // reopen it.
    if (owner == kClosed) return;
    if (net < 0) {
        owner = kClosed;
        return;
    }
    if (owner == kFree)
        owner = net;
    else if (owner != net)
        owner = kClosed;
}

// Pieces whose copper is their box: one rectangle square to the axes, not rounded.
bool boxOnly(const std::vector<AIGeom::Shape>& pieces) {
    if (pieces.size() != 1) return false;
    const AIGeom::Shape& s = pieces.front();
    // An axis with one component near zero is a turn by a multiple of 90 degrees, where the
    // bounding box and the rectangle cover the same ground. Other pieces need their exact outline
    // kept in shapes.
    return s.kind == AIGeom::Shape::Rect && !(s.radius > 0) &&
           (std::fabs(s.axis.x) < 1e-12 || std::fabs(s.axis.y) < 1e-12);
}

// Sign of the cross product of ab and ac: 1 when c lies to the left of ab, -1 to the right. Within
// 1e-12 it counts as collinear and gives 0, which segmentSegment does not take as a crossing.
int orientation(double ax, double ay, double bx, double by, double cx, double cy) {
    const double c = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    if (c > 1e-12) return 1;
    if (c < -1e-12) return -1;
    return 0;
}

} // namespace

AIBoardDefinition::Ring ruleAreaRing(const AIPcbMetrics::Board::Keepout& area) {
    AIBoardDefinition::Ring ring;
    ring.reserve(area.ring.size());
    for (const AIPcbMetrics::Point& p : area.ring) ring.push_back({p.first, p.second});
    return ring;
}

// Unit of the budget that reachOf spends. A shape without corner points still counts as 1, so no
// piece is free.
long long cornersOf(const AIGeom::Shape& s) { return std::max<long long>(1, static_cast<long long>(s.points.size())); }

// Each axis contributes only the overshoot past the box, so a point inside or on the border gives
// 0. For the box (0,0)-(2,2), the point (5,1) gives 3 and (5,6) gives hypot(3,4) = 5.
double boxDistance(Point p, Point lo, Point hi) {
    const double dx = std::max({lo.x - p.x, 0.0, p.x - hi.x});
    const double dy = std::max({lo.y - p.y, 0.0, p.y - hi.y});
    return std::hypot(dx, dy);
}

bool inBox(Point p, Point lo, Point hi, double slack) {
    return p.x >= lo.x - slack && p.x <= hi.x + slack && p.y >= lo.y - slack && p.y <= hi.y + slack;
}

void copperBounds(const Copper& c, double& x0, double& y0, double& x1, double& y1) {
    if (c.kind == Copper::Disc) {
        x0 = c.a.x - c.radius;
        x1 = c.a.x + c.radius;
        y0 = c.a.y - c.radius;
        y1 = c.a.y + c.radius;
    } else {
        // The ends of a segment come in any order, hence the min and max; a disc uses only a, its
        // centre.
        x0 = std::min(c.a.x, c.b.x) - c.radius;
        x1 = std::max(c.a.x, c.b.x) + c.radius;
        y0 = std::min(c.a.y, c.b.y) - c.radius;
        y1 = std::max(c.a.y, c.b.y) + c.radius;
    }
}

// Gap from the point to the copper's edge. Discs and segments go negative inside (0.1 from the
// centre of a 0.3 disc gives -0.2), while a box stops at 0. For a record with a piece list this is
// the distance to its box only; reachOf gives the exact one.
double pointReach(const Copper& c, Point p) {
    if (c.kind == Copper::Box) return boxDistance(p, c.a, c.b);
    if (c.kind == Copper::Disc) return std::hypot(p.x - c.a.x, p.y - c.a.y) - c.radius;
    return pointSegment(p, c.a, c.b) - c.radius;
}

double segmentBox(Point p, Point q, Point lo, Point hi) {
    // An end inside the box settles it. With both ends outside, a segment that passes through must
    // cross or touch an edge, and the loop below then finds 0.
    if (inBox(p, lo, hi) || inBox(q, lo, hi)) return 0;
    double t = 1e30;
    const Point corners[4] = {{lo.x, lo.y}, {hi.x, lo.y}, {hi.x, hi.y}, {lo.x, hi.y}};
    for (int e = 0; e < 4; ++e) {
        const Point u = corners[e], v = corners[(e + 1) % 4];
        t = std::min(t, segmentSegment(p.x, p.y, q.x, q.y, u.x, u.y, v.x, v.y));
    }
    return t;
}

// Measures from the centre line p-q to the copper's edge, so the width of the track being tested
// is not in it; callers add it to their limit. Box records are measured to their box, whatever
// pieces they hold.
double segmentReach(const Copper& c, Point p, Point q) {
    if (c.kind == Copper::Disc) return pointSegment(c.a, p, q) - c.radius;
    if (c.kind == Copper::Segment) return segmentSegment(p.x, p.y, q.x, q.y, c.a.x, c.a.y, c.b.x, c.b.y) - c.radius;
    return segmentBox(p, q, c.a, c.b);
}

void CopperIndex::reset(double x0, double y0, int bucketCols, int bucketRows, double bucketSize) {
    originX = x0;
    originY = y0;
    size = bucketSize;
    // At least one bucket each way keeps the upper bound in span from falling below 0, which
    // std::clamp does not allow. bucketSize is a divisor there and must be above 0.
    cols = std::max(bucketCols, 1);
    rows = std::max(bucketRows, 1);
    cells.assign(static_cast<std::size_t>(cols) * rows, {});
}

// Clamping sends whatever lies outside the index to its border buckets. add and query share this
// mapping, so two overlapping boxes meet in at least one bucket even off the grid. With origin 0,
// size 2 and 10 columns, x from -3 to 5 gives columns 0 to 2.
void CopperIndex::span(double x0, double y0, double x1, double y1, int& c0, int& r0, int& c1, int& r1) const {
    c0 = std::clamp(floorIndex((x0 - originX) / size), 0, cols - 1);
    c1 = std::clamp(floorIndex((x1 - originX) / size), 0, cols - 1);
    r0 = std::clamp(floorIndex((y0 - originY) / size), 0, rows - 1);
    r1 = std::clamp(floorIndex((y1 - originY) / size), 0, rows - 1);
}

void CopperIndex::add(const Copper& c, int index) {
    double x0, y0, x1, y1;
    copperBounds(c, x0, y0, x1, y1);
    int c0, r0, c1, r1;
    span(x0, y0, x1, y1, c0, r0, c1, r1);
    // The index goes into each bucket the bounding box touches, so long copper is stored many
    // times; query removes the repeats.
    for (int r = r0; r <= r1; ++r)
        for (int k = c0; k <= c1; ++k) cells[static_cast<std::size_t>(r) * cols + k].push_back(index);
}

// Gives candidates by bucket, not by distance: copper in the same bucket may still lie outside the
// asked box, so the caller has to measure it.
void CopperIndex::query(double x0, double y0, double x1, double y1, std::vector<int>& out) const {
    out.clear();
    int c0, r0, c1, r1;
    span(x0, y0, x1, y1, c0, r0, c1, r1);
    // Within one bucket an index appears once per add, so the sort and the removal of repeats can
    // be skipped. The result then keeps the order of the add calls.
    if (c0 == c1 && r0 == r1) {
        out = cells[static_cast<std::size_t>(r0) * cols + c0];
        return;
    }
    for (int r = r0; r <= r1; ++r)
        for (int k = c0; k <= c1; ++k) {
            const auto& cell = cells[static_cast<std::size_t>(r) * cols + k];
            out.insert(out.end(), cell.begin(), cell.end());
        }
    // std::unique drops only neighbouring repeats, so the sort has to come first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Distance between segments ab and cd. If each one's ends lie strictly on opposite sides of the
// other, they cross and the result is 0: (0,0)-(2,0) and (1,-1)-(1,1) give orientations -1, 1 and
// 1, -1. Otherwise the shortest gap starts at one of the four ends, so the four point distances
// suffice; touching and collinear overlap come out as 0 there.
double segmentSegment(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
    const int o1 = orientation(ax, ay, bx, by, cx, cy);
    const int o2 = orientation(ax, ay, bx, by, dx, dy);
    const int o3 = orientation(cx, cy, dx, dy, ax, ay);
    const int o4 = orientation(cx, cy, dx, dy, bx, by);
    if (o1 * o2 < 0 && o3 * o4 < 0) return 0;
    const Point a{ax, ay}, b{bx, by}, c{cx, cy}, d{dx, dy};
    return std::min({pointSegment(a, c, d), pointSegment(b, c, d), pointSegment(c, a, b), pointSegment(d, a, b)});
}

// ---- Copper list, profiles, buckets

void Router::buildCopper() {
    // The two lists are cleared together because a record's shape is a position in shapes.
    // buildBuckets in turn stores positions in copper, so the buckets have to be rebuilt after
    // this.
    copper.clear();
    shapes.clear();
    buildAreas();
    for (const AIPcbMetrics::Part& part : board.parts)
        for (const AIPcbMetrics::Pad& pad : part.pads) addPadCopper(part, pad);
    for (const AIPcbMetrics::Board::Trace& t : board.traces) addTrackCopper(t);
    for (const AIPcbMetrics::Board::CopperShape& s : board.copperShapes) addDrawingCopper(s);
    for (const AIPcbMetrics::Board::Via& v : board.vias) addViaCopper(v);
    // Only tracks and vias with a negative id are marked as laid; segmentClear skips them unless
    // laidToo is set.
    anyLaid = std::any_of(copper.begin(), copper.end(), [](const Copper& c) { return c.laid; });
}

void Router::buildAreas() {
    // The areas every path is measured against exactly, as the closing check measures them.
    areas = AIGeom::Copper(1.0);
    areaLayers = rules.copperLayers();
    if (areaLayers.empty()) areaLayers = {AIPcbMetrics::kTopLayer, AIPcbMetrics::kBottomLayer};
    areas.addAreas(AIPcbMetrics::withBoardEdge(definition, board), board, areaLayers);
    const auto [from, to] = viaSpan();
    // Sums the corners of the areas that bar a via somewhere in its layer span. Beyond the sum
    // itself, it makes anyArea true when only vias are barred.
    viaAreaCorners = 0;
    for (const AIPcbMetrics::Board::Keepout& k : board.keepouts)
        if (AIPcbMetrics::barsVia(k, from, to)) viaAreaCorners += static_cast<long long>(k.ring.size());
    anyArea = !areas.items.empty() || viaAreaCorners > 0;
}

void Router::addPadCopper(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad) {
    double x0, y0, x1, y1;
    AIPcbMetrics::padBox(part, pad, x0, y0, x1, y1);
    // A pad without a finite box is dropped whole, its hole included, before its numbers can reach
    // the cell arithmetic.
    if (!finitePoint(x0, y0) || !finitePoint(x1, y1)) return;
    Copper c;
    c.kind = Copper::Box;
    c.net = netId(pad.net);
    // A through-hole pad starts with the full copper mask; another pad has just the bit of its
    // side.
    c.layerMask = pad.throughHole ? copperMask : 1u << padSide(part, pad);
    c.a = {x0, y0};
    c.b = {x1, y1};
    const double turn = AIGeom::radians(part.rotation + pad.rotation);
    // With a rotation that is not finite the axis keeps its initial value instead of taking NaN.
    if (std::isfinite(turn)) c.axis = {std::cos(turn), std::sin(turn)};
    if (pad.drill > 0) {
        AIPcbMetrics::Pad hole;
        // Only the offset and rotation are copied, so the pad's other fields have no part in where
        // the hole centre falls.
        hole.dx = pad.dx;
        hole.dy = pad.dy;
        hole.rotation = pad.rotation;
        const AIPcbMetrics::Point h = AIPcbMetrics::padCentre(part, hole);
        c.holeDiameter = pad.drill;
        c.holeCentre = {h.first, h.second};
    }
    // A pad whose stack gives layers copper of their own: a record of that copper for each
    // such layer, the pad's own on the rest.
    for (int layer = 0; layer < 32 && !pad.layerSizes.empty(); ++layer) {
        // The shift binds tighter than the &, so this tests the single bit of the layer. Layers
        // without copper of their own stay in the shared record.
        if (!(c.layerMask & 1u << layer) || !AIPcbMetrics::ownLayerCopper(pad, layer)) continue;
        std::vector<AIGeom::Shape> pieces = AIGeom::padShapes(part, pad, layer);
        AIGeom::Bounds box;
        for (const AIGeom::Shape& s : pieces) box.grow(s.bounds());
        if (box.empty() || !finitePoint(box.minX, box.minY) || !finitePoint(box.maxX, box.maxY)) continue;
        // The layer leaves the shared mask before the copy is made, so no layer is described
        // twice. With layers 0 to 3 and own copper on layer 1, mask 1111 splits into 0010 for the
        // copy and 1101 for the rest. The copy keeps the net, axis and hole.
        c.layerMask &= ~(1u << layer);
        Copper own = c;
        own.layerMask = 1u << layer;
        own.a = {box.minX, box.minY};
        own.b = {box.maxX, box.maxY};
        if (!boxOnly(pieces)) {
            // The position is read before push_back, since the list's old size is the index the
            // new entry gets.
            own.shape = static_cast<int>(shapes.size());
            shapes.push_back(std::move(pieces));
        }
        copper.push_back(own);
    }
    // Nothing is left for a shared record when each of the pad's layers got its own.
    if (c.layerMask == 0) return;
    std::vector<AIGeom::Shape> pieces = AIGeom::padShapes(part, pad, padSide(part, pad));
    // Box-shaped copper needs no piece list, which lets reachOf answer from a and b and spend no
    // budget.
    if (!boxOnly(pieces)) {
        c.shape = static_cast<int>(shapes.size());
        shapes.push_back(std::move(pieces));
    }
    copper.push_back(c);
}

void Router::addTrackCopper(const AIPcbMetrics::Board::Trace& t) {
    const int net = netId(t.net);
    // A track without a width of its own is taken at the track width of its net's class.
    const double width = t.width > 0 ? t.width : rules.classFor(t.net).trackMm;
    // Written as i + 1 < size so that an empty point list cannot wrap the unsigned count. A bad
    // point drops only the segments it belongs to, not the whole track.
    for (std::size_t i = 0; i + 1 < t.points.size(); ++i) {
        const auto& p = t.points[i];
        const auto& q = t.points[i + 1];
        if (!finitePoint(p.first, p.second) || !finitePoint(q.first, q.second)) continue;
        Copper c = trackCopper(net, t, i);
        c.radius = width / 2;
        c.laid = t.id < 0;
        copper.push_back(c);
    }
}

void Router::addDrawingCopper(const AIPcbMetrics::Board::CopperShape& s) {
    const int net = netId(s.net);
    // The mask by 31 keeps the shift count below the width of the word, as a larger or negative
    // shift is undefined.
    const std::uint32_t mask = 1u << (s.layer & 31);
    if (s.filled) {
        if (s.ring.empty()) return;
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        // One bad corner discards the whole filled shape, since its outline would be meaningless
        // without it. In an unfilled drawing only the edges at that corner are lost.
        bool ok = true;
        for (const auto& p : s.ring) {
            ok = ok && finitePoint(p.first, p.second);
            x0 = std::min(x0, p.first);
            y0 = std::min(y0, p.second);
            x1 = std::max(x1, p.first);
            y1 = std::max(y1, p.second);
        }
        if (!ok) return;
        // The stroke runs centred on the outline, so the copper reaches half a width past it:
        // corners from 0 to 10 with width 0.2 give a box from -0.1 to 10.1.
        const double g = s.width / 2;
        Copper c;
        c.kind = Copper::Box;
        c.net = net;
        c.layerMask = mask;
        c.a = {x0 - g, y0 - g};
        c.b = {x1 + g, y1 + g};
        // One or two corners make no polygon, so such a shape is represented by its box alone.
        if (s.ring.size() >= 3) {
            std::vector<AIGeom::Vec> ring;
            ring.reserve(s.ring.size());
            for (const auto& p : s.ring) ring.push_back({p.first, p.second});
            c.shape = static_cast<int>(shapes.size());
            shapes.push_back({AIGeom::polygon(std::move(ring), std::max(g, 0.0))});
        }
        copper.push_back(c);
        return;
    }
    const std::size_t n = s.ring.size();
    // A closed ring of 4 points has 4 edges, the last one wrapping to the first point; an open one
    // has 3. The test for n > 0 keeps n - 1 from wrapping on an empty ring.
    const std::size_t edges = s.closed ? n : (n > 0 ? n - 1 : 0);
    // The test on n stops a closed ring of one point from producing an edge from that point to
    // itself.
    for (std::size_t i = 0; i < edges && n >= 2; ++i) {
        const auto& p = s.ring[i];
        const auto& q = s.ring[(i + 1) % n];
        if (!finitePoint(p.first, p.second) || !finitePoint(q.first, q.second)) continue;
        Copper c;
        c.kind = Copper::Segment;
        c.net = net;
        c.layerMask = mask;
        c.a = {p.first, p.second};
        c.b = {q.first, q.second};
        c.radius = s.width / 2;
        copper.push_back(c);
    }
}

void Router::addViaCopper(const AIPcbMetrics::Board::Via& v) {
    if (!finitePoint(v.x, v.y)) return;
    Copper c = viaCopper(netId(v.net), v, copperMask);
    c.holeDiameter = v.drill;
    c.holeCentre = {v.x, v.y};
    c.laid = v.id < 0;
    // A via whose stack sizes it by layer: a disc of that size on each such layer.
    for (int layer = 0; layer < 32 && !v.layerSizes.empty(); ++layer) {
        const double size = AIPcbMetrics::viaSize(v, layer);
        // Layers whose size equals the via's own stay in the shared record. A 0.6 via that is 0.5
        // on layer 1 yields a disc of radius 0.25 there and one record for its other layers.
        if (!(c.layerMask & 1u << layer) || size == v.size) continue;
        c.layerMask &= ~(1u << layer);
        Copper own = c;
        own.layerMask = 1u << layer;
        own.radius = size / 2;
        copper.push_back(own);
    }
    // Skipped when the loop above split off each of the via's layers.
    if (c.layerMask != 0) copper.push_back(c);
}

void Router::buildProfiles() {
    // Nets that agree in half width, via radius and clearance share a profile, because the owner
    // grids are the expensive part and depend on these values. buildCopper has to run first, as
    // the grids are filled from its list.
    profiles.clear();
    for (NetRule& rule : netRules) {
        int found = -1;
        for (int i = 0; i < static_cast<int>(profiles.size()); ++i) {
            const Profile& p = profiles[i];
            if (std::fabs(p.halfWidth - rule.halfWidth) < 1e-6 && std::fabs(p.viaRadius - rule.viaRadius) < 1e-6 &&
                std::fabs(p.clearance - rule.clearance) < 1e-6)
                found = i;
        }
        if (found < 0) {
            Profile p;
            p.halfWidth = rule.halfWidth;
            p.viaRadius = rule.viaRadius;
            p.clearance = rule.clearance;
            profiles.push_back(std::move(p));
            found = static_cast<int>(profiles.size()) - 1;
        }
        // An index, not a pointer, since profiles may move in memory while it still grows.
        rule.profile = found;
        // The drill is not part of the match, so the profile keeps the largest of its nets. Hole
        // spacing is then wide enough for each of them, at the price of closing some cells a
        // smaller drill could use.
        profiles[found].drill = std::max(profiles[found].drill, rule.viaDrill);
    }
    // Without nets one profile with fixed sizes is still made, so the list does not end up empty.
    if (netRules.empty()) {
        Profile p;
        p.halfWidth = 0.125;
        p.viaRadius = 0.3;
        p.clearance = 0.2;
        p.drill = rules.fab.drillMm;
        profiles.push_back(std::move(p));
    }
    // Done last, because buildOwner reads the drill and that is final only after the last net has
    // been merged.
    for (Profile& p : profiles) buildOwner(p, true);
}

void Router::buildBuckets() {
    // Buckets grow past 2 mm on a very large box, so that the index stays bounded in memory.
    constexpr double kMaxBuckets = 1 << 20;
    const double w = std::max(cols * pitch, bucketSize), h = std::max(rows * pitch, bucketSize);
    while ((w / bucketSize + 1) * (h / bucketSize + 1) > kMaxBuckets) bucketSize *= 2;
    bucketCols = std::max(static_cast<int>(std::ceil(cols * pitch / bucketSize)), 0) + 1;
    bucketRows = std::max(static_cast<int>(std::ceil(rows * pitch / bucketSize)), 0) + 1;
    buckets.assign(static_cast<std::size_t>(bucketCols) * bucketRows, {});
    for (int i = 0; i < static_cast<int>(copper.size()); ++i) {
        double x0, y0, x1, y1;
        copperBounds(copper[i], x0, y0, x1, y1);
        // Copper beyond the grid goes to the border buckets by the same clamping that segmentClear
        // uses, so it is still found.
        const int bc0 = std::clamp(floorIndex((x0 - originX) / bucketSize), 0, bucketCols - 1);
        const int bc1 = std::clamp(floorIndex((x1 - originX) / bucketSize), 0, bucketCols - 1);
        const int br0 = std::clamp(floorIndex((y0 - originY) / bucketSize), 0, bucketRows - 1);
        const int br1 = std::clamp(floorIndex((y1 - originY) / bucketSize), 0, bucketRows - 1);
        for (int br = br0; br <= br1; ++br)
            for (int bc = bc0; bc <= bc1; ++bc) buckets[static_cast<std::size_t>(br) * bucketCols + bc].push_back(i);
    }
}

// ---- Distance caches

template <class F> void Router::scanRing(const AIBoardDefinition::Ring& ring, F&& action) {
    // Scanline fill by the even-odd rule: the crossings of each row's centre line with the ring
    // are sorted, and cells whose centre lies between the first and second, third and fourth and
    // so on are passed to action as row * cols + col.
    const std::size_t n = ring.size();
    double lo = 1e300, hi = -1e300;
    for (const AIBoardDefinition::Pt& p : ring) {
        lo = std::min(lo, p.y);
        hi = std::max(hi, p.y);
    }
    const int row0 = rowOf(lo), row1 = rowOf(hi);
    std::vector<double> xs;
    for (int row = row0; row <= row1; ++row) {
        const double y = originY + (row + 0.5) * pitch;
        xs.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const AIBoardDefinition::Pt& c = ring[i];
            const AIBoardDefinition::Pt& p = ring[i == 0 ? n - 1 : i - 1];
            // Comparing with > on both ends counts a corner lying on the line consistently, so
            // crossings pair up. It also skips horizontal edges, which would divide by zero. An
            // edge from (0,0) to (4,2) crosses y = 1 at x = 2.
            if ((c.y > y) != (p.y > y)) xs.push_back(c.x + (y - c.y) * (p.x - c.x) / (p.y - c.y));
        }
        std::sort(xs.begin(), xs.end());
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            const int c0 = colOf(xs[k]), c1 = colOf(xs[k + 1]);
            for (int col = c0; col <= c1; ++col) {
                const double cx = originX + (col + 0.5) * pitch;
                // The column range only narrows the search; the centre itself decides. The
                // half-open test keeps a centre lying exactly on a border shared by two spans from
                // counting in both.
                if (xs[k] <= cx && cx < xs[k + 1]) action(row * cols + col);
            }
        }
    }
}

// Lowers each cell near the ring to its unsigned distance from the nearest edge. Values already in
// out take part in the minimum, so several rings can share a grid, but it must be filled with a
// large number first. Cells beyond distanceBand may keep that number, so limits larger than the
// band cannot be tested on the result.
void Router::ringDistances(const AIBoardDefinition::Ring& ring, std::vector<float>& out) {
    const std::size_t n = ring.size();
    const double band = distanceBand;
    for (std::size_t i = 0; i < n; ++i) {
        const Point a{ring[i == 0 ? n - 1 : i - 1].x, ring[i == 0 ? n - 1 : i - 1].y};
        const Point b{ring[i].x, ring[i].y};
        const int row0 = rowOf(std::min(a.y, b.y) - band), row1 = rowOf(std::max(a.y, b.y) + band);
        for (int row = row0; row <= row1; ++row) {
            const double y = originY + (row + 0.5) * pitch;
            // The part of the edge within the band of this row, grown by the band along x.
            double t0 = 0, t1 = 1;
            if (std::fabs(b.y - a.y) > 1e-12) {
                // Solves for the stretch of the edge whose height is within the band of this row.
                // An edge from y = 0 to 10 with band 1 and a row at y = 4 gives t from 0.3 to 0.5,
                // so a long slanted edge touches few columns per row.
                t0 = (y - band - a.y) / (b.y - a.y);
                t1 = (y + band - a.y) / (b.y - a.y);
                // For an edge running towards lower y the two solutions come out in reverse order.
                if (t0 > t1) std::swap(t0, t1);
                t0 = std::max(t0, 0.0);
                t1 = std::min(t1, 1.0);
                // An empty range after the cut to 0..1 means the edge ends before it gets within
                // the band of this row.
                if (t0 > t1) continue;
            } else if (std::fabs(y - a.y) > band) {
                continue;
            }
            const double xa = a.x + t0 * (b.x - a.x), xb = a.x + t1 * (b.x - a.x);
            const int col0 = colOf(std::min(xa, xb) - band), col1 = colOf(std::max(xa, xb) + band);
            for (int col = col0; col <= col1; ++col) {
                const Point c{originX + (col + 0.5) * pitch, y};
                const double d = pointSegment(c, a, b);
                float& slot = out[static_cast<std::size_t>(row) * cols + col];
                if (d < slot) slot = static_cast<float>(d);
            }
        }
    }
}

void Router::refreshDistances(double reach) {
    // The band is wider than asked so that a later profile with a somewhat larger reach can reuse
    // the grids: with pitch 0.1 and reach 0.4 it is 0.7, and buildOwner refreshes only above that.
    distanceBand = pitch + 1.5 * reach;
    const std::size_t cells = static_cast<std::size_t>(cellsPerLayer);
    outsideBoard.assign(cells, 0);
    edgeDistance.assign(cells, 1e9f);
    // One grid per keepout, left empty for those that do not bar copper or have no usable ring.
    // buildOwner repeats the same two conditions before it reads a grid.
    keepoutDistance.assign(definition.keepouts.size(), {});
    if (definition.hasOutline && definition.outline.size() >= 3) {
        std::vector<std::uint8_t> inside(cells, 0);
        // The outline has to be filled before the cutouts clear their cells, or the fill would
        // cover the holes again.
        scanRing(definition.outline, [&](int cell) { inside[cell] = 1; });
        for (const AIBoardDefinition::Cutout& cut : definition.cutouts)
            if (usableRing(cut.ring)) scanRing(cut.ring, [&](int cell) { inside[cell] = 0; });
        for (const AIBoardDefinition::Cutout& cut : definition.cutouts)
            if (usableRing(cut.ring)) ringDistances(cut.ring, edgeDistance);
        // Outline and cutouts share the grid, so a cell holds the distance to whichever edge is
        // nearer. It has no sign; outsideBoard tells which side the cell is on.
        ringDistances(definition.outline, edgeDistance);
        for (std::size_t i = 0; i < cells; ++i) outsideBoard[i] = inside[i] ? 0 : 1;
    } else {
        const double x0 = board.outlineMinX, x1 = board.outlineMaxX, y0 = board.outlineMinY, y1 = board.outlineMaxY;
        for (int row = 0; row < rows; ++row) {
            const double y = originY + (row + 0.5) * pitch;
            for (int col = 0; col < cols; ++col) {
                const double x = originX + (col + 0.5) * pitch;
                const std::size_t cell = static_cast<std::size_t>(row) * cols + col;
                outsideBoard[cell] = (x < x0 || x > x1 || y < y0 || y > y1) ? 1 : 0;
                // For a plain rectangle the distance to the nearest side is found directly for
                // each cell, without a band, and is negative outside.
                edgeDistance[cell] = static_cast<float>(std::min({x - x0, x1 - x, y - y0, y1 - y}));
            }
        }
    }
    const auto measure = [&](const AIBoardDefinition::Ring& ring, std::vector<float>& dist) {
        dist.assign(cells, 1e9f);
        ringDistances(ring, dist);
        // Signs are set after measuring, because a negative value already in the grid would win
        // the minimum. A cell deep inside, beyond the band, becomes -1e9 and still reads as
        // inside.
        scanRing(ring, [&](int cell) { dist[cell] = -std::fabs(dist[cell]); });
    };
    for (std::size_t k = 0; k < definition.keepouts.size(); ++k) {
        const AIBoardDefinition::Keepout& keep = definition.keepouts[k];
        if (keep.noCopper && usableRing(keep.ring)) measure(keep.ring, keepoutDistance[k]);
    }
    // The board's rule areas, all of them in one grid a layer for tracks and one for vias
    // (a routed via spans the stack): the least signed distance over the areas, below 0 inside
    // one. Grids no area bars stay empty.
    ruleTrackDistance.assign(layerCount, {});
    ruleViaDistance.clear();
    const auto mark = [&](const AIBoardDefinition::Ring& ring, std::vector<float>& dist) {
        if (dist.empty()) dist.assign(cells, 1e9f);
        ringDistances(ring, dist);
        // Inside, only the sign matters, so a flat -1 is enough. Distances from areas added later
        // are not below 0 and cannot overwrite it.
        scanRing(ring, [&](int cell) { dist[cell] = -1; });
    };
    rulePourBarred.assign(layerCount, {});
    for (const AIPcbMetrics::Board::Keepout& area : board.keepouts) {
        if (!area.barsCopper && !area.barsVias && !area.barsPours) continue;
        const AIBoardDefinition::Ring ring = ruleAreaRing(area);
        if (!usableRing(ring)) continue;
        // An area that bars only tracks on one layer closes vias as well, since a routed via would
        // put copper on that layer.
        if (area.barsCopper || area.barsVias) mark(ring, ruleViaDistance);
        for (int l = 0; l < layerCount; ++l) {
            if (AIPcbMetrics::barsTrack(area, signalLayers[l])) mark(ring, ruleTrackDistance[l]);
            if (!area.barsPours || area.layer != signalLayers[l]) continue;
            std::vector<std::uint8_t>& barred = rulePourBarred[l];
            if (barred.empty()) barred.assign(cells, 0);
            scanRing(ring, [&](int cell) { barred[cell] = 1; });
        }
    }
}

// ---- Owner grids

void Router::buildOwner(Profile& profile, bool withBoardCopper) {
    // Fills one grid per signal layer for track centres and one for via centres, each cell being
    // kFree, kClosed or the one net that may use it. Board edge, keepouts, rule areas and mounting
    // holes close cells for each net; copper then claims those around it for its own.
    const std::size_t cells = static_cast<std::size_t>(cellsPerLayer);
    profile.ownerGrid.assign(layerCount, std::vector<int>(cells, kFree));
    profile.viaOwner.assign(cells, kFree);
    profile.unmeasured.clear();
    const auto unmeasured = [&](std::size_t index) {
        // Allocated at the first mark, so an empty list means each cell was measured. It holds one
        // block of cells per signal layer and a last block, at layerCount * cells, for vias.
        if (profile.unmeasured.empty())
            profile.unmeasured.assign((static_cast<std::size_t>(layerCount) + 1) * cells, 0);
        profile.unmeasured[index] = 1;
    };
    // Added to each limit below, so a cell is judged a little more strictly than by its centre.
    // With pitch 0.1, half width 0.125 and clearance 0.2, copper claims track cells closer than
    // 0.35.
    const double q = pitch * 0.25;
    const double edge = rules.fab.edgeMm;
    const double hw = profile.halfWidth, vr = profile.viaRadius;
    const double reach = q + edge + std::max(hw, vr);
    // The distance grids are shared by the profiles and recomputed only when the cell count
    // changes or this profile reaches past the band. This must come before the pointers into
    // keepoutDistance are taken below.
    if (edgeDistance.size() != cells || reach > distanceBand) refreshDistances(reach);

    auto closeLayers = [&](std::size_t cell) {
        for (int l = 0; l < layerCount; ++l) profile.ownerGrid[l][cell] = kClosed;
    };

    // Keepouts that bar copper, with the layer indexes they close for tracks.
    struct Bar {
        // Points into keepoutDistance, which must not be resized while the bars are in use.
        const std::vector<float>* dist;
        std::vector<int> layers;
    };
    std::vector<Bar> bars;
    for (std::size_t k = 0; k < definition.keepouts.size(); ++k) {
        const AIBoardDefinition::Keepout& keep = definition.keepouts[k];
        if (!keep.noCopper || !usableRing(keep.ring)) continue;
        Bar bar{&keepoutDistance[k], {}};
        for (int l = 0; l < layerCount; ++l)
            if (keep.layers.empty() ||
                std::find(keep.layers.begin(), keep.layers.end(), signalLayers[l]) != keep.layers.end())
                bar.layers.push_back(l);
        bars.push_back(std::move(bar));
    }

    for (std::size_t cell = 0; cell < cells; ++cell) {
        // Outside cells are closed at once; edgeDistance has no sign when an outline is given and
        // could not tell them from cells inside.
        if (outsideBoard[cell]) {
            closeLayers(cell);
            profile.viaOwner[cell] = kClosed;
            continue;
        }
        const double ed = edgeDistance[cell];
        if (ed < q + edge + hw) closeLayers(cell);
        if (ed < q + edge + vr) profile.viaOwner[cell] = kClosed;
        for (const Bar& bar : bars) {
            const double k = (*bar.dist)[cell];
            if (k < 0 || std::fabs(k) < q + hw)
                for (int l : bar.layers) profile.ownerGrid[l][cell] = kClosed;
            // The via grid closes whatever layers the keepout names, because there is a single via
            // grid for the whole stack.
            if (k < 0 || std::fabs(k) < q + vr) profile.viaOwner[cell] = kClosed;
        }
        for (int l = 0; l < layerCount; ++l)
            if (!ruleTrackDistance[l].empty() && ruleTrackDistance[l][cell] < q + hw)
                profile.ownerGrid[l][cell] = kClosed;
        if (!ruleViaDistance.empty() && ruleViaDistance[cell] < q + vr) profile.viaOwner[cell] = kClosed;
    }

    for (const AIBoardDefinition::MountHole& hole : definition.mountHoles) {
        if (!finitePoint(hole.at.x, hole.at.y) || !std::isfinite(hole.diameterMm)) continue;
        // The hole's own keep-out and the clearance are not added; the larger one counts. A 3 mm
        // hole with clearance 0.2 and keep-out 0.5 is kept to a radius of 2.0.
        const double keep = hole.diameterMm / 2 + std::max(profile.clearance, hole.keepOutMm);
        const double r = keep + q + std::max(hw, vr);
        if (!std::isfinite(r)) continue;
        const int c0 = colOf(hole.at.x - r), c1 = colOf(hole.at.x + r);
        const int r0 = rowOf(hole.at.y - r), r1 = rowOf(hole.at.y + r);
        for (int row = r0; row <= r1; ++row)
            for (int col = c0; col <= c1; ++col) {
                const std::size_t cell = static_cast<std::size_t>(row) * cols + col;
                const double g = std::hypot(originX + (col + 0.5) * pitch - hole.at.x,
                                            originY + (row + 0.5) * pitch - hole.at.y) -
                                 keep;
                if (g < q + hw) closeLayers(cell);
                if (g < q + vr) profile.viaOwner[cell] = kClosed;
            }
    }

    std::vector<int> layersOf;
    for (const Copper& c : copper) {
        // Without board copper only box records take part, that is pads and filled drawings;
        // tracks, vias and drawn outlines are left out.
        if (!withBoardCopper && c.kind != Copper::Box) continue;
        const double own = c.net >= 0 ? netRules[c.net].clearance : profile.clearance;
        // Between two nets the larger clearance rules. Copper without a net is held to the
        // profile's own.
        const double cl = std::max(own, profile.clearance);
        const double grow = q + cl + std::max(hw, vr);
        double x0, y0, x1, y1;
        copperBounds(c, x0, y0, x1, y1);
        layersOf.clear();
        for (int l = 0; l < layerCount; ++l)
            if (c.layerMask & (1u << (signalLayers[l] & 31))) layersOf.push_back(l);
        const int c0 = colOf(x0 - grow), c1 = colOf(x1 + grow);
        const int r0 = rowOf(y0 - grow), r1 = rowOf(y1 + grow);
        // A box that holds more than its copper: the cells its box would close measured to its
        // pieces, within a budget of corner tests; past it the box closes them, marked unmeasured.
        const double boxed = q + std::max({hw + cl, vr + cl, vr + 0.1});
        // The budget is per copper record, so one very detailed pad cannot use up that of the
        // others.
        long long budget = kOwnerCornerTests;
        for (int row = r0; row <= r1; ++row)
            for (int col = c0; col <= c1; ++col) {
                const Point p{originX + (col + 0.5) * pitch, originY + (row + 0.5) * pitch};
                double t = pointReach(c, p);
                bool byBox = false;
                if (c.shape >= 0 && t < boxed) {
                    double exact = 0;
                    // The same point given twice asks for a point distance. If the budget runs
                    // out, t stays the box distance, which is not larger than the exact one, so
                    // the cell is closed too readily rather than too late.
                    if (reachOf(c, p, p, exact, &budget))
                        t = exact;
                    else
                        byBox = true;
                }
                const std::size_t cell = static_cast<std::size_t>(row) * cols + col;
                if (t < q + hw + cl)
                    for (int l : layersOf) {
                        claim(profile.ownerGrid[l][cell], c.net);
                        if (byBox) unmeasured(static_cast<std::size_t>(l) * cells + cell);
                    }
                const bool inPad = c.kind == Copper::Box && !rules.viaInPad && t < q + vr + 0.1;
                if (t < q + vr + cl) claim(profile.viaOwner[cell], c.net);
                // Must follow the claim: where vias in pads are not allowed the cell is closed
                // even for the pad's own net, which the claim alone would have let in.
                if (inPad) profile.viaOwner[cell] = kClosed;
                if (byBox && (inPad || t < q + vr + cl))
                    unmeasured(static_cast<std::size_t>(layerCount) * cells + cell);
            }
        if (c.holeDiameter > 0) {
            // Hole to hole spacing applies regardless of net. With q 0.025, a 0.3 drill, a 1.0
            // hole and a 0.25 gap, via centres closer than 0.925 are closed.
            const double r = q + profile.drill / 2 + c.holeDiameter / 2 + rules.fab.holeGapMm;
            const int hc0 = colOf(c.holeCentre.x - r), hc1 = colOf(c.holeCentre.x + r);
            const int hr0 = rowOf(c.holeCentre.y - r), hr1 = rowOf(c.holeCentre.y + r);
            for (int row = hr0; row <= hr1; ++row)
                for (int col = hc0; col <= hc1; ++col) {
                    const double h = std::hypot(originX + (col + 0.5) * pitch - c.holeCentre.x,
                                                originY + (row + 0.5) * pitch - c.holeCentre.y);
                    if (!(h < r)) continue;
                    // Inside the disc of a net's via the claim made above stands, so that net can
                    // still use the cells of its own via.
                    if (c.kind == Copper::Disc && c.net >= 0 && h <= c.radius) continue;
                    profile.viaOwner[static_cast<std::size_t>(row) * cols + col] = kClosed;
                }
        }
    }
}

// ---- Segment tests

void Router::rasterise(const Piece& piece, std::vector<LayerCell>& out) const {
    // Appends the cells the piece runs through, sampled at no more than half a pitch unless the
    // cap applies. out is not cleared, and only consecutive repeats are dropped, so a path that
    // returns to a cell lists it again.
    const std::size_t n = piece.points.size();
    if (n < 2) return;
    // A segment inside the grid never needs more samples than this.
    const double cap = 4.0 * (static_cast<double>(cols) + rows) + 16;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const Point a = piece.points[i], b = piece.points[i + 1];
        const double steps = std::ceil(std::hypot(b.x - a.x, b.y - a.y) / (pitch / 2));
        // The comparison is made in double before the cast, since converting a too large value to
        // int is undefined; NaN fails it and takes the cap as well. At pitch 0.1 a length of 0.98
        // gives 20 steps, and a zero length still gives one.
        const int m = steps < cap ? std::max(1, static_cast<int>(steps)) : static_cast<int>(cap);
        for (int t = 0; t <= m; ++t) {
            const double x = a.x + (b.x - a.x) * t / m, y = a.y + (b.y - a.y) * t / m;
            const LayerCell lc{piece.layer, colOf(x) + rowOf(y) * cols};
            if (out.empty() || out.back() != lc) out.push_back(lc);
        }
    }
}

// Exact test of a straight track against the copper list; areas and the board edge are not looked
// at. layerId is a board layer id, unlike the signal layer index that clearSegment takes.
bool Router::segmentClear(int net, int layerId, double x0, double y0, double x1, double y1, double halfWidth,
                          bool laidToo) const {
    const double own = net >= 0 ? netRules[net].clearance : 0;
    // The window has to cover the largest clearance any copper can ask for, because the buckets
    // are chosen before the copper's nets are known.
    const double reach = std::max(maxClearance, own) + halfWidth + 0.01;
    const std::uint32_t bit = 1u << (layerId & 31);
    const int bc0 = std::clamp(floorIndex((std::min(x0, x1) - reach - originX) / bucketSize), 0, bucketCols - 1);
    const int bc1 = std::clamp(floorIndex((std::max(x0, x1) + reach - originX) / bucketSize), 0, bucketCols - 1);
    const int br0 = std::clamp(floorIndex((std::min(y0, y1) - reach - originY) / bucketSize), 0, bucketRows - 1);
    const int br1 = std::clamp(floorIndex((std::max(y0, y1) + reach - originY) / bucketSize), 0, bucketRows - 1);
    const Point p{x0, y0}, q{x1, y1};
    for (int br = br0; br <= br1; ++br)
        for (int bc = bc0; bc <= bc1; ++bc)
            for (int idx : buckets[static_cast<std::size_t>(br) * bucketCols + bc]) {
                const Copper& c = copper[idx];
                // Copper of the same net may touch. Two items without a net do not count as the
                // same net and are tested.
                if (c.net == net && net >= 0) continue;
                if (!(c.layerMask & bit) || (c.laid && !laidToo)) continue;
                // With clearances 0.2 and 0.3 and half width 0.125, the copper must be at least
                // 0.425 from the centre line. A record lying in several buckets is tested again
                // with the same answer.
                const double cl = std::max(c.net >= 0 ? netRules[c.net].clearance : own, own);
                if (nearer(c, p, q, cl + halfWidth)) return false;
            }
    return true;
}

std::vector<AIGeom::Shape> Router::copperOf(const Copper& c) const {
    if (c.kind == Copper::Disc) return {AIGeom::circle(c.a, c.radius)};
    if (c.kind == Copper::Segment) return {AIGeom::capsule(c.a, c.b, c.radius)};
    if (c.shape >= 0) return shapes[static_cast<std::size_t>(c.shape)];
    // A box without a piece list is itself the copper, so it is returned as a rectangle about its
    // centre.
    return {AIGeom::rect({(c.a.x + c.b.x) / 2, (c.a.y + c.b.y) / 2}, c.b.x - c.a.x, c.b.y - c.a.y, 0, 0)};
}

// Exact gap between the copper and the line p-q. It returns false only when the budget cannot pay
// for the record's corners, and then leaves both reach and the budget as they were.
bool Router::reachOf(const Copper& c, Point p, Point q, double& reach, long long* budget) const {
    if (c.shape < 0) {
        reach = segmentReach(c, p, q);
        return true;
    }
    const std::vector<AIGeom::Shape>& pieces = shapes[static_cast<std::size_t>(c.shape)];
    if (budget != nullptr) {
        long long cost = 0;
        for (const AIGeom::Shape& s : pieces) cost += cornersOf(s);
        if (*budget < cost) return false;
        *budget -= cost;
    }
    // An empty piece list keeps this value and so counts as far away.
    reach = 1e300;
    if (p.x == q.x && p.y == q.y) {
        // The core is the shape before rounding, so its radius is taken off to reach the real
        // edge. This branch spares the point case the costlier capsule test.
        for (const AIGeom::Shape& s : pieces) reach = std::min(reach, AIGeom::pointCore(s, p) - s.radius);
        return true;
    }
    const AIGeom::Shape way = AIGeom::capsule(p, q, 0);
    for (const AIGeom::Shape& s : pieces) reach = std::min(reach, AIGeom::coreDistance(way, s) - s.radius);
    return true;
}

bool Router::nearer(const Copper& c, Point p, Point q, double limit) const {
    // The box distance is a lower bound for the pieces inside it, so passing the limit here is
    // final and the exact test is spared. Copper exactly at the limit counts as clear.
    if (segmentReach(c, p, q) >= limit) return false;
    double reach = 0;
    reachOf(c, p, q, reach);
    return reach < limit;
}

bool Router::cellOpenStrict(int net, const Profile& profile, int layer, int cell) const {
    const std::size_t idx = static_cast<std::size_t>(layer) * cellsPerLayer + cell;
    // Comes first, so a cell with a use count is refused even if it is stamped or belongs to the
    // net. net indexes netRules and must not be -1.
    if (useCount[netRules[net].profile][layer][cell] != 0) return false;
    // A stamp equal to the current counter opens the cell whatever the owner grid says, even where
    // it is closed.
    if (ownStamp[idx] == ownStampCounter) return true;
    const int owner = profile.ownerGrid[layer][cell];
    return owner == kFree || owner == net;
}

bool Router::clearSegment(int net, int layer, int col0, int row0, int col1, int row1) const {
    const Profile& profile = profiles[netRules[net].profile];
    auto open = [&](int col, int row) {
        // Cells off the grid count as closed, which also keeps the index below within its layer.
        if (col < 0 || row < 0 || col >= cols || row >= rows) return false;
        return cellOpenStrict(net, profile, layer, col + row * cols);
    };
    const int sc = sign(col1 - col0), sr = sign(row1 - row0);
    const bool straight = col0 == col1 || row0 == row1;
    int col = col0, row = row0;
    while (true) {
        if (!open(col, row)) return false;
        if (col == col1 && row == row1) return true;
        // A diagonal step also needs the two cells beside it: from (2,2) to (3,3) both (3,2) and
        // (2,3) must be open, or the track would cut a blocked corner.
        if (!straight && (!open(col + sc, row) || !open(col, row + sr))) return false;
        col += sc;
        row += sr;
        // Ends the walk when the target is not on the diagonal. From (0,0) to (2,1) it visits
        // (1,1) and (2,2), misses the target and stops at column 3.
        if (!straight && (col - col1) * sc > 0) return false; // not a 45-degree run
    }
}

} // namespace AIPcbRouter::detail

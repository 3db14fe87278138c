// The planner's fit test of a box for a part, its shadows under dense top grids, and the
// six-term cost with its routing-demand and crowding grids.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "place/anneal/planner_detail.h"
#include "rules/pcb_roles.h"
#include "rules/pcb_rules.h"

namespace AIPcbPlacer::detail {

using AIBoardDefinition::Pt;
using AIGeom::Bounds;
using AIPcbMetrics::Part;

namespace {

// Strict comparisons let two boxes stand exactly `g` apart: with b.maxX = 10, x0 = 10.5 and g =
// 0.5, the test 10.5 < 10.5 fails and there is no conflict. At g = 0, boxes that only touch are
// free of each other too.
bool conflicts(const Bounds& b, double x0, double y0, double x1, double y1, double g) {
    return b.minX < x1 + g && x0 < b.maxX + g && b.minY < y1 + g && y0 < b.maxY + g;
}

// An empty room sets no limit, so every box passes. Otherwise the whole box has to lie inside the
// grid, and the cell holding its far edge counts as well: at cell 0.25, a far edge 1.0 from the
// origin has index 4, so cells up to 4 must be unblocked.
bool roomFree(const Room& room, const Bounds& b) {
    if (room.empty()) return true;
    const double c = room.cell;
    const double fi0 = std::floor((b.minX - room.originX) / c), fj0 = std::floor((b.minY - room.originY) / c);
    const double fi1 = std::floor((b.maxX - room.originX) / c), fj1 = std::floor((b.maxY - room.originY) / c);
    // Range-checked as doubles before they become indices.
    if (!(fi0 >= 0) || !(fj0 >= 0) || !(fi1 < room.cols) || !(fj1 < room.rows) || fi1 < fi0 || fj1 < fj0)
        return false;
    return room.blocked(static_cast<int>(fi0), static_cast<int>(fj0), static_cast<int>(fi1),
                        static_cast<int>(fj1)) == 0;
}

std::vector<Pt> ringOf(const Bounds& b) {
    return {{b.minX, b.minY}, {b.maxX, b.minY}, {b.maxX, b.maxY}, {b.minX, b.maxY}};
}

// Corners inside either shape settle the common cases. The last test is needed for shapes that
// cross like a plus sign, where neither has a corner inside the other.
bool ringMeetsBox(const std::vector<Pt>& ring, const Bounds& b) {
    const std::vector<Pt> box = ringOf(b);
    for (const Pt& p : box)
        if (AIBoardDefinition::ringContainsPoint(ring, p)) return true;
    for (const Pt& p : ring)
        if (AIBoardDefinition::ringContainsPoint(box, p)) return true;
    return AIBoardDefinition::ringsIntersect(ring, box);
}

bool passesBoard(const AIPcbMetrics::Pad& pad) { return pad.throughHole || pad.drill > 0 || pad.otherSide; }

// Clamped floor index of a coordinate on a grid; the double is range-checked first.
int cellIndex(double v, double origin, double cell, int count) {
    const double f = std::floor((v - origin) / cell);
    // Written as a negation so that NaN lands in cell 0 instead of reaching the integer cast.
    // `count` must be at least 1, or the clamp below would yield -1.
    if (!(f >= 0)) return 0;
    if (f > count - 1) return count - 1;
    return static_cast<int>(f);
}

} // namespace

// A box that overlaps or touches the grid is clamped to the border cells, so a part hanging over
// the rim is still listed. Just those wholly beyond it get the -2 mark.
PartGrid::Span PartGrid::spanOf(double x0, double y0, double x1, double y1) const {
    const double w = cols * cell, h = rows * cell;
    // Not (inside) also takes NaN outside.
    if (!(x1 >= originX && y1 >= originY && x0 <= originX + w && y0 <= originY + h)) return Span{-2, 0, -2, 0};
    return Span{cellIndex(x0, originX, cell, cols), cellIndex(y0, originY, cell, rows),
                cellIndex(x1, originX, cell, cols), cellIndex(y1, originY, cell, rows)};
}

void PartGrid::build(const AIPcbMetrics::Board& board, const Room& top, const Room& bottom) {
    *this = PartGrid{};
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const Room* r : {&top, &bottom}) {
        if (r->empty()) continue;
        x0 = std::min(x0, r->originX);
        y0 = std::min(y0, r->originY);
        x1 = std::max(x1, r->originX + r->cols * r->cell);
        y1 = std::max(y1, r->originY + r->rows * r->cell);
    }
    // With both rooms empty the bounds stay inverted and the grid stays empty, which makes
    // `update` return at once.
    if (!(x1 > x0 && y1 > y0)) return;
    originX = x0 - margin;
    originY = y0 - margin;
    const double w = x1 - x0 + 2 * margin, h = y1 - y0 + 2 * margin;
    // Aims at about one part per cell: a 120 x 100 extent with 120 parts gives sqrt(12000 / 120) =
    // 10 mm. The floor of 0.5 mm and the limit of a million cells keep the bucket count bounded.
    cell = cappedCell(w, h, std::max(std::sqrt(w * h / std::max<double>(board.parts.size(), 1.0)), 0.5), 1000000);
    cols = std::max(static_cast<int>(std::ceil(w / cell)), 1);
    rows = std::max(static_cast<int>(std::ceil(h / cell)), 1);
    cells.assign(static_cast<size_t>(cols) * rows, {});
    spans.assign(board.parts.size(), Span{});
    stamp.assign(board.parts.size(), 0);
    for (size_t k = 0; k < board.parts.size(); ++k) update(static_cast<int>(k), board.parts[k]);
}

void PartGrid::update(int k, const Part& p) {
    if (empty()) return;
    Span& was = spans[static_cast<size_t>(k)];
    const Span now = spanOf(p.minX, p.minY, p.maxX, p.maxY);
    // The buckets hold part numbers, not boxes, so a move within the same cells needs no change.
    // Whoever queries the grid reads the current box from the board.
    if (now.c0 == was.c0 && now.r0 == was.r0 && now.c1 == was.c1 && now.r1 == was.r1) return;
    // Order within a bucket carries no meaning, so the last entry fills the gap and nothing has to
    // be shifted.
    const auto drop = [k](std::vector<int>& list) {
        const auto it = std::find(list.begin(), list.end(), k);
        if (it == list.end()) return;
        *it = list.back();
        list.pop_back();
    };
    if (was.c0 == -2) drop(outside);
    for (int r = was.r0; was.c0 >= 0 && r <= was.r1; ++r)
        for (int c = was.c0; c <= was.c1; ++c) drop(cells[static_cast<size_t>(r) * cols + c]);
    // The old span has to be used for the removals above before it is overwritten; losing it first
    // would leave stale entries in the old cells.
    was = now;
    if (now.c0 == -2) outside.push_back(k);
    for (int r = now.r0; now.c0 >= 0 && r <= now.r1; ++r)
        for (int c = now.c0; c <= now.c1; ++c) cells[static_cast<size_t>(r) * cols + c].push_back(k);
}

template <class F> bool PartGrid::any(const Bounds& b, double g, F&& f) {
    if (++mark == 0) {
        std::fill(stamp.begin(), stamp.end(), 0);
        mark = 1;
    }
    const auto visit = [&](const std::vector<int>& list) {
        for (int k : list) {
            // A part spanning several cells turns up in several buckets. Its stamp equals the
            // current mark after the first visit, so `f` sees it once per query without a set
            // being cleared each time.
            int& seen = stamp[static_cast<size_t>(k)];
            if (seen == mark) continue;
            seen = mark;
            if (f(k)) return true;
        }
        return false;
    };
    if (!(g <= margin) && visit(outside)) return true;
    const Span q = spanOf(b.minX - g, b.minY - g, b.maxX + g, b.maxY + g);
    for (int r = q.r0; q.c0 >= 0 && r <= q.r1; ++r)
        for (int c = q.c0; c <= q.c1; ++c)
            if (visit(cells[static_cast<size_t>(r) * cols + c])) return true;
    return false;
}

void Planner::touched(const Part& p) {
    if (board.parts.empty()) return;
    const Part* first = board.parts.data();
    // Callers may hold a part that is not an element of the working board, such as a copy. It has
    // no index in the caches, so it is ignored.
    if (&p < first || &p >= first + board.parts.size()) return;
    const size_t k = static_cast<size_t>(&p - first);
    if (gridBuilt_) grid_.update(static_cast<int>(k), p);
    if (centresCurrent_) centresOf(k);
}

// The grid and the pad centres are refreshed right after the pose changes. A pose written without
// `touched` would leave `fits` searching the old cells.
void Planner::place(Part& p, double x, double y, double rotation) {
    placeAt(board, p, x, y, rotation);
    touched(p);
}

void Planner::flip(Part& p) {
    flipSide(board, p);
    touched(p);
}

// Tests the candidate box `b`, which need not be the part's current box. A negative `i` asks about
// a bare box and skips the checks that depend on a part. A part with through pins needs the room
// of both sides free.
bool Planner::fits(int i, int s, const Bounds& b, double g, const std::vector<int>* ignore) const {
    const Room& room = s == AIPcbMetrics::kBottomLayer ? bottomRoom : topRoom;
    if (!roomFree(room, b)) return false;
    const Part* me = i >= 0 ? &board.parts[static_cast<size_t>(i)] : nullptr;
    if (me && throughPinned[static_cast<size_t>(i)] &&
        !roomFree(s == AIPcbMetrics::kBottomLayer ? topRoom : bottomRoom, b))
        return false;
    if (me && heightLimited && me->height > 0) {
        // The height check reads side and box from a part, so a copy takes on the candidate's
        // values and the working board stays as it is.
        Part copy = *me;
        copy.layer = s;
        copy.minX = b.minX;
        copy.minY = b.minY;
        copy.maxX = b.maxX;
        copy.maxY = b.maxY;
        if (!heightProblem(definition, copy).empty()) return false;
    }
    for (int z : radioModules) {
        if (z == i || !laid[static_cast<size_t>(z)]) continue;
        if (ringMeetsBox(AIPcbRoles::antennaZone(board.parts[static_cast<size_t>(z)]), b)) return false;
    }
    // The module's own antenna zone is known for its current pose and is carried along by a plain
    // shift: a box going from minX 10 to 25 moves the zone by 15. That holds only while the box
    // keeps its size, hence the comparison of width and height.
    if (me && std::find(radioModules.begin(), radioModules.end(), i) != radioModules.end() &&
        std::abs((b.maxX - b.minX) - (me->maxX - me->minX)) <= 1e-6 &&
        std::abs((b.maxY - b.minY) - (me->maxY - me->minY)) <= 1e-6) {
        std::vector<Pt> zone = AIPcbRoles::antennaZone(*me);
        for (Pt& p : zone) {
            p.x += b.minX - me->minX;
            p.y += b.minY - me->minY;
        }
        for (size_t k = 0; k < board.parts.size(); ++k) {
            if (static_cast<int>(k) == i || !laid[k] || board.parts[k].graphic) continue;
            if (ringMeetsBox(zone, boxOf(static_cast<int>(k)))) return false;
        }
    }
    if (me && s == AIPcbMetrics::kBottomLayer && shadowsOn && !shadowExempt(i))
        for (const Bounds& sh : shadows)
            if (conflicts(b, sh.minX, sh.minY, sh.maxX, sh.maxY, 0)) return false;
    // Whether laid part k stands in the way.
    const auto blocks = [&](int k) {
        const size_t kk = static_cast<size_t>(k);
        if (k == i || !laid[kk]) return false;
        const Part& o = board.parts[kk];
        if (o.graphic) return false;
        if (ignore && std::find(ignore->begin(), ignore->end(), k) != ignore->end()) return false;
        // On the same side, or when the candidate's own pins go through the board, the other
        // part's whole box counts. From the opposite side, only its pads that pass through the
        // board get in the way; the box test below merely saves the pad loop.
        if (sideOf(o) == s || (me && throughPinned[static_cast<size_t>(i)]))
            return conflicts(b, o.minX, o.minY, o.maxX, o.maxY, g);
        if (!throughPinned[kk] || !conflicts(b, o.minX, o.minY, o.maxX, o.maxY, g)) return false;
        for (const auto& pad : o.pads) {
            if (!passesBoard(pad)) continue;
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            AIPcbMetrics::padBox(o, pad, x0, y0, x1, y1);
            if (conflicts(b, x0, y0, x1, y1, g)) return true;
        }
        return false;
    };
    // No room means no bound on where the box lies, so the grid cannot be relied on to cover it
    // and every part is asked.
    if (room.empty()) {
        for (size_t k = 0; k < board.parts.size(); ++k)
            if (blocks(static_cast<int>(k))) return false;
        return true;
    }
    // A box the room takes lies inside the grid.
    if (!gridBuilt_) {
        grid_.build(board, topRoom, bottomRoom);
        gridBuilt_ = true;
    }
    return !grid_.any(b, g, blocks);
}

void Planner::computeShadows() {
    shadows.clear();
    for (const auto& a : arrays) {
        if (a.members.empty()) continue;
        int count = 0;
        bool allTop = true;
        Bounds bb{1e300, 1e300, -1e300, -1e300};
        for (int k : arrayMembers(a)) {
            if (!gridMember[static_cast<size_t>(k)]) continue;
            const Part& p = board.parts[static_cast<size_t>(k)];
            ++count;
            allTop = allTop && sideOf(p) == AIPcbMetrics::kTopLayer;
            bb.minX = std::min(bb.minX, p.minX);
            bb.minY = std::min(bb.minY, p.minY);
            bb.maxX = std::max(bb.maxX, p.maxX);
            bb.maxY = std::max(bb.maxY, p.maxY);
        }
        if (!allTop || count <= 3) continue;
        // A pitch that is not positive counts as huge, so the other one decides: pitches 3 and 0
        // give min(3, 1e9) = 3, below 5, and cast a shadow. A single member on the bottom, or
        // fewer than four grid members, rules the shadow out.
        const double px = a.pitchXMm > 0 ? a.pitchXMm : 1e9, py = a.pitchYMm > 0 ? a.pitchYMm : 1e9;
        if (std::min(px, py) < 5) shadows.push_back(Bounds{bb.minX - 0.3, bb.minY - 0.3, bb.maxX + 0.3, bb.maxY + 0.3});
    }
    shadowsOn = !shadows.empty();
}

bool Planner::shadowExempt(int i) const {
    const size_t k = static_cast<size_t>(i);
    if (detectedRefs.count(board.parts[k].ref) || anchorOf[k] >= 0) return true;
    for (int p : pairsOfPart[k])
        if (decaps[static_cast<size_t>(p)].capacitor == i) return true;
    return false;
}

// ---- Cost ----

void Rudy::add(const Bounds& b, double w) {
    if (cols < 1 || rows < 1) return;
    const double g = (b.maxX - b.minX) + (b.maxY - b.minY);
    if (!(g > 1e-9)) return;
    const int c0 = cellIndex(b.minX, originX, cell, cols), c1 = cellIndex(b.maxX, originX, cell, cols);
    const int r0 = cellIndex(b.minY, originY, cell, rows), r1 = cellIndex(b.maxY, originY, cell, rows);
    if (c1 < c0 || r1 < r0) return;
    // Spreads the half perimeter evenly over the touched cells. A 10 x 5 box at the origin with
    // 2.5 mm cells touches 5 x 3 cells, since far edges on a cell border count the next cell, and
    // adds 15 / 15 = 1 to each.
    const double share = g * w / ((c1 - c0 + 1) * static_cast<double>(r1 - r0 + 1));
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            double& d = demand[static_cast<size_t>(r) * cols + c];
            const double old = d;
            d += share;
            const double e1 = std::max(d - capacity, 0.0), e0 = std::max(old - capacity, 0.0);
            // Keeps the sum of squared excess current without a rescan. At capacity 10, a cell
            // going from 9 to 12 adds (4 - 0) / 10 = 0.4. The capacity must therefore not change
            // once demand has been added.
            overflow += (e1 * e1 - e0 * e0) / capacity;
        }
}

void Density::add(int side, const Bounds& b, double w) {
    if (cols < 1 || rows < 1) return;
    const int c0 = cellIndex(b.minX, originX, cell, cols), c1 = cellIndex(b.maxX, originX, cell, cols);
    const int r0 = cellIndex(b.minY, originY, cell, rows), r1 = cellIndex(b.maxY, originY, cell, rows);
    if (c1 < c0 || r1 < r0) return;
    std::vector<double>& use = side == 1 ? bottom : top;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const double cx0 = originX + c * cell, cy0 = originY + r * cell;
            const double ox = std::min(b.maxX, cx0 + cell) - std::max(cx0, b.minX);
            const double oy = std::min(b.maxY, cy0 + cell) - std::max(cy0, b.minY);
            // Clamping can pick a border cell for a box that lies off the grid; without a real
            // overlap it is charged nothing.
            if (ox <= 0 || oy <= 0) continue;
            const size_t at = static_cast<size_t>(r) * cols + c;
            const double cap = capacity[at];
            // The floor keeps the division finite where a cell has no free area: with capacity 0,
            // a use of 2 mm² costs 4 / 0.25 = 16.
            const double k = std::max(cap, 0.25);
            const double old = use[at];
            use[at] += w * ox * oy;
            const double e1 = std::max(use[at] - cap, 0.0), e0 = std::max(old - cap, 0.0);
            overflow += e1 * e1 / k - e0 * e0 / k;
        }
}

bool Planner::leftInputPlace(int i) const {
    const Part& now = board.parts[static_cast<size_t>(i)];
    const Part& was = inputBoard.parts[static_cast<size_t>(i)];
    return sideOf(now) != sideOf(was) || std::hypot(now.x - was.x, now.y - was.y) > 1e-6 ||
           std::abs(now.rotation - was.rotation) > 1e-6;
}

// Sums plain lengths, unlike `wireTotal`, which applies the net weights, and leaves out carried
// nets. It reads `netLengths`, so `initCost` has to have run.
double Planner::wireToRoute() const {
    double sum = 0;
    for (size_t k = 0; k < netLengths.size(); ++k)
        if (!nets.carried[k]) sum += netLengths[k];
    return sum;
}

double Planner::intentCost() const {
    if (intent.empty()) return 0;
    double sum = 0;
    // The flat 10 keeps a barely broken constraint from being almost free; an excess of 0.5 costs
    // 15.
    for (const AIPcbIntent::Breach& b : AIPcbIntent::breaches(intent, board)) sum += 10 + 10 * b.excess;
    return sum;
}

Bounds pinBox(const AIPcbMetrics::Board& board, const std::vector<PinRef>& pins) {
    // Starts inverted so that the first pin sets all four sides.
    Bounds b{1e300, 1e300, -1e300, -1e300};
    for (const PinRef& pin : pins) {
        const Part& p = board.parts[static_cast<size_t>(pin.part)];
        const auto c = AIPcbMetrics::padCentre(p, p.pads[static_cast<size_t>(pin.pad)]);
        b.minX = std::min(b.minX, c.first);
        b.minY = std::min(b.minY, c.second);
        b.maxX = std::max(b.maxX, c.first);
        b.maxY = std::max(b.maxY, c.second);
    }
    if (pins.empty()) b = kZeroBox;
    return b;
}

// Recomputes every cost term from the working board and drops the annealing's cached constraints
// and pad centres. Each grid gets its capacity before anything is added, because the overflow sums
// depend on it.
void Planner::initCost() {
    const size_t nNets = nets.names.size();
    netLengths.assign(nNets, 0.0);
    netBoxes.assign(nNets, kZeroBox);
    rudy = Rudy{};
    const double w = topRoom.maxX - topRoom.minX, h = topRoom.maxY - topRoom.minY;
    if (!topRoom.empty()) {
        rudy.originX = topRoom.minX;
        rudy.originY = topRoom.minY;
        rudy.cell = cappedCell(w, h, 2.5, kMaxRoomCells);
        rudy.cols = std::max(static_cast<int>(std::ceil(w / rudy.cell)), 1);
        rudy.rows = std::max(static_cast<int>(std::ceil(h / rudy.cell)), 1);
        rudy.demand.assign(static_cast<size_t>(rudy.cols) * rudy.rows, 0.0);
        const double layers = rules.routingLayers().size() < 2 ? 1.0 : static_cast<double>(rules.routingLayers().size());
        const double pitch = std::max(rules.finestPitchMm(), 0.1);
        // Wire length a 2.5 mm cell can take, at half use: a pitch of 0.25 on two layers gives 2.5
        // x (10 x 2) x 0.5 = 25.
        rudy.capacity = 2.5 * (2.5 / pitch * layers) * 0.5;
    }
    wireTotal = 0;
    for (size_t k = 0; k < nNets; ++k) {
        netLengths[k] = netLength(board, nets.pins[k], lengthScratch);
        wireTotal += nets.weights[k] * netLengths[k];
        if (nets.routingDemand[k]) {
            netBoxes[k] = pinBox(board, nets.pins[k]);
            rudy.add(netBoxes[k], 1);
        }
    }
    decapTotal = 0;
    // The first 1.5 mm are free and each further millimetre costs 6, so a pair 2.5 mm apart adds
    // 6.
    for (const DecapPair& p : decaps) decapTotal += 6 * std::max(pairDistance(board, p) - 1.5, 0.0);
    intentTotal = intentCost();
    constraintsCurrent_ = false;
    centresCurrent_ = false;
    strandTotal = 0;
    for (size_t i = 0; i < board.parts.size(); ++i)
        if (strandCost[i] > 0 && leftInputPlace(static_cast<int>(i))) strandTotal += strandCost[i];
    density = Density{};
    // Without a top room the density grid keeps zero columns, `add` returns at once and crowding
    // stays 0.
    if (topRoom.empty()) return;
    // Aims at about 300 cells: a 100 x 75 board gives sqrt(7500 / 300) = 5 mm.
    double cell = std::clamp(std::sqrt(w * h / 300), 2.5, 6.0);
    cell = cappedCell(w, h, cell, kMaxRoomCells);
    density.cell = cell;
    density.originX = topRoom.minX;
    density.originY = topRoom.minY;
    density.cols = std::max(static_cast<int>(std::ceil(w / cell)), 1);
    density.rows = std::max(static_cast<int>(std::ceil(h / cell)), 1);
    const size_t cells = static_cast<size_t>(density.cols) * density.rows;
    density.top.assign(cells, 0.0);
    density.bottom.assign(cells, 0.0);
    density.capacity.assign(cells, 0.0);
    const double rc = topRoom.cell;
    // Unlike `cellIndex`, this may return `count` itself, because the upper results serve as
    // exclusive ends.
    const auto roomIndex = [&](double v, double o, int count) {
        const double f = std::floor((v - o) / rc);
        if (!(f >= 0)) return 0;
        if (f > count) return count;
        return static_cast<int>(f);
    };
    double freeArea = 0;
    for (int r = 0; r < density.rows; ++r)
        for (int c = 0; c < density.cols; ++c) {
            const double x0 = density.originX + c * cell, y0 = density.originY + r * cell;
            const int i0 = roomIndex(x0, topRoom.originX, topRoom.cols);
            const int i1 = roomIndex(x0 + cell, topRoom.originX, topRoom.cols);
            const int j0 = roomIndex(y0, topRoom.originY, topRoom.rows);
            const int j1 = roomIndex(y0 + cell, topRoom.originY, topRoom.rows);
            double cap = 0;
            if (i1 > i0 && j1 > j0) {
                const int all = (i1 - i0) * (j1 - j0);
                // Free area under the density cell. A 4 mm cell covers 16 x 16 room cells of 0.25
                // mm; with 56 blocked, 200 x 0.0625 = 12.5 mm² remain.
                cap = rc * rc * std::max(all - topRoom.blocked(i0, j0, i1 - 1, j1 - 1), 0);
            }
            density.capacity[static_cast<size_t>(r) * density.cols + c] = cap;
            freeArea += cap;
        }
    double used = 0;
    const double gap = options.gap_mm;
    for (size_t i = 0; i < board.parts.size(); ++i) {
        if (!(laid[i] || pinned[i]) || parked[i]) continue;
        const Part& p = board.parts[i];
        used += (p.maxX - p.minX + gap) * (p.maxY - p.minY + gap);
    }
    // Sets the share of free area a cell may use before it counts as crowded, 25 % above the
    // board's average fill: 400 mm² used of 1000 free gives 0.5. The clamp keeps sparse boards
    // from a near-zero limit and full ones below 1.
    const double fill = std::clamp(freeArea > 0 ? 1.25 * used / freeArea : 1.25, 0.3, 0.95);
    for (double& c : density.capacity) c *= fill;
    for (size_t i = 0; i < board.parts.size(); ++i) {
        if (!(laid[i] || pinned[i]) || parked[i]) continue;
        const Part& p = board.parts[i];
        // Half the gap on each side matches the full gap counted in `used`, so neighbours at
        // exactly that gap touch without overlapping.
        density.add(p.layer == AIPcbMetrics::kBottomLayer ? 1 : 0,
                    Bounds{p.minX - gap / 2, p.minY - gap / 2, p.maxX + gap / 2, p.maxY + gap / 2}, 1);
    }
}

} // namespace AIPcbPlacer::detail

// The second router's working object: its set-up (layers, copper index, board extent and
// inside raster, net items, reach and largest drill) and the exact clearance checks.

#include "route/second_router_detail.h"
#include "board/debug_switch.h"
#include "route/second_router.h"
#include "route/grid_router_detail.h"

#include "board/board_definition.h"
#include "board/text.h"
#include "route/pour_model_detail.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace AIRoute::detail {

namespace {

bool finiteBox(const AIGeom::Bounds& b) {
    return std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY);
}

bool contains(const std::vector<int>& list, int v) { return std::find(list.begin(), list.end(), v) != list.end(); }

} // namespace

// The references are kept, not copied, so the board, definition, rules, options and progress must
// outlive the router; the layers, copper index and raster stay unbuilt until setUp runs.
Router::Router(const AIPcbMetrics::Board& board_, const AIBoardDefinition::Definition& definition_,
               const AIPcbRules::Rules& rules_, const AIPcbRouter::Options& options_,
               const AIPcbRouter::Progress& progress_)
    : board(board_), definition(definition_), rules(rules_), options(options_), progress(progress_),
      debug(AIDebug::on("BV_ROUTE_DEBUG")) {}

double Router::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// With an expansion limit only the count decides and the clock is not read. Cells not yet booked
// are passed as pending: a limit of 1000 with 990 expanded and 10 pending is spent.
bool Router::spent(std::int64_t pending) const {
    if (options.expansionLimit > 0) return cellsExpanded + pending >= options.expansionLimit;
    return end.passed();
}

std::string Router::spentText(const std::string& before) const {
    if (options.expansionLimit > 0)
        return "the count budget of " + std::to_string(options.expansionLimit) + " cells expanded ran out " + before;
    // budgetFor sets end to the sooner of the router's own budget and the caller's deadline, so
    // equal times mean that the caller's limit was the one that stopped the work.
    if (end.at == options.deadline.at) return "the time limit ran out " + before;
    return "the router's " + AIText::trimmed(budget, 3) + " s ran out " + before;
}

// Counts from `started`, which must be set before the call.
void Router::budgetFor(double seconds) {
    budget = seconds;
    AIPcbRouter::Deadline own;
    // The cap keeps the cast in range: at nanosecond ticks 1e9 s is 1e18, under the 64-bit limit
    // of about 9.2e18.
    own.at = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(std::min(budget, 1e9)));
    end = options.expansionLimit > 0 ? AIPcbRouter::Deadline{} : own.sooner(options.deadline);
}

// Returns a reference, hence the static empty deadline: a local one would be gone by the time the
// caller reads it.
const AIPcbRouter::Deadline& Router::setUpDeadline() const {
    static const AIPcbRouter::Deadline none;
    return options.expansionLimit > 0 ? none : options.deadline;
}

// The order matters: the layer lists come before the outline is added on them, and the copper
// index is complete before the net items and the largest drill are gathered from it.
void Router::setUp() {
    started = std::chrono::steady_clock::now();
    result = AIPcbRouter::Result();
    budgetFor(options.timeLimitS > 0 ? options.timeLimitS : 60);
    const AIPcbRouter::Deadline& deadline = setUpDeadline();
    AIPcbRouter::detail::setUpWithin(deadline);

    routingLayers = rules.routingLayers();
    if (routingLayers.empty()) routingLayers = {AIPcbMetrics::kTopLayer, AIPcbMetrics::kBottomLayer};
    viaLayers = rules.copperLayers();
    if (viaLayers.empty()) viaLayers = routingLayers;

    copper.addBoard(board);
    copper.addOutline(definition, board, viaLayers);
    AIPcbRouter::detail::setUpWithin(deadline);

    extent = AIGeom::Bounds();
    insideMask.clear();
    insideNx = insideNy = 0;
    if (definition.hasOutline && definition.outline.size() >= 3) {
        for (const auto& p : definition.outline) extent.grow(p.x, p.y);
        const double cell = insideCell;
        // One spare cell lies before the outline and at least one after it. An outline 10 wide
        // with cells of 1 gives floor(11) + 2 = 13 columns, from -1 to 12.
        const double cols = std::floor((extent.maxX - (extent.minX - cell)) / cell) + 2;
        const double rows = std::floor((extent.maxY - (extent.minY - cell)) / cell) + 2;
        // Sizes stay in double until they pass this test, as casting a huge value to int is
        // undefined. The negated comparison also turns away NaN. On refusal insideMask stays
        // empty, which sends insideBoard to the exact test.
        if (!finiteBox(extent) || !(cols * rows <= static_cast<double>(kMaxInsideCells))) {
            static const std::string kNoRaster =
                "the board outline is too large or not finite for the inside raster; every point is tested exactly";
            warnings.push_back(kNoRaster);
        } else {
            insideX0 = extent.minX - cell;
            insideY0 = extent.minY - cell;
            insideNx = static_cast<int>(cols);
            insideNy = static_cast<int>(rows);
            insideMask.assign(static_cast<size_t>(insideNx) * insideNy, 0);
            const std::vector<AIBoardDefinition::Ring> holes = AIBoardDefinition::holeRings(definition, true);
            auto nearest = [&](const AIBoardDefinition::Ring& ring, AIBoardDefinition::Pt p, double& d) {
                if (ring.empty()) return;
                const double r = AIBoardDefinition::distanceToRing(ring, p);
                if (r >= 0) d = std::min(d, r);
            };
            for (int j = 0; j < insideNy; ++j) {
                // Read once per row, since each cell measures its distance to the outline, the
                // cutouts and the holes.
                AIPcbRouter::detail::setUpWithin(deadline);
                for (int i = 0; i < insideNx; ++i) {
                    const AIBoardDefinition::Pt p{insideX0 + (i + 0.5) * cell, insideY0 + (j + 0.5) * cell};
                    double d = 1e300;
                    nearest(definition.outline, p, d);
                    for (const auto& c : definition.cutouts) nearest(c.ring, p, d);
                    for (const auto& h : holes) nearest(h, p, d);
                    std::uint8_t v = 0;
                    // No point of a cell is farther from its centre than half the diagonal, 0.7071
                    // of the cell. With an edge that near the cell is marked 2, undecided;
                    // otherwise the whole cell lies on one side and its centre speaks for it: 1
                    // inside, 0 outside.
                    if (d <= cell * 0.7071067811865476 + 1e-9) v = 2;
                    else if (AIBoardDefinition::contains(definition, p)) v = 1;
                    insideMask[static_cast<size_t>(j) * insideNx + i] = v;
                }
            }
        }
    } else {
        extent.grow(board.outlineMinX, board.outlineMinY);
        extent.grow(board.outlineMaxX, board.outlineMaxY);
    }

    // Maps a net to ascending indices into copper.items. Items without a net, or whose net name
    // starts with byte 1, are left out.
    netItems.clear();
    for (size_t i = 0; i < copper.items.size(); ++i) {
        const std::string& net = copper.items[i].net;
        if (net.empty() || net[0] == '\x01') continue;
        netItems[net].push_back(static_cast<int>(i));
    }

    // The widest clearance among the edge, the spacing and the classes. The checks inflate their
    // query boxes by it, so a smaller value would let an item go unseen that still needs its
    // distance.
    reach = std::max(rules.fab.edgeMm, rules.fab.spaceMm);
    for (const auto& c : rules.classes) reach = std::max(reach, c.clearanceMm);
    largestDrill = 0;
    // Class drills count beside those already on the board, so the hole query in viaClear also
    // reaches vias drilled to a class's size.
    for (const auto& item : copper.items) largestDrill = std::max(largestDrill, item.drill);
    for (const auto& c : rules.classes) largestDrill = std::max(largestDrill, c.drillMm);
}

double Router::needBetween(const std::string& a, const std::string& b) const { return clearanceBetween(rules, a, b); }

bool Router::insideBoard(AIGeom::Vec p) const {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    if (!insideMask.empty()) {
        // The floored values are compared as doubles before any cast, so a point far off the
        // raster gives false and no bad index.
        const double c = std::floor((p.x - insideX0) / insideCell), r = std::floor((p.y - insideY0) / insideCell);
        if (c < 0 || r < 0 || c >= insideNx || r >= insideNy) return false;
        const std::uint8_t v = insideMask[static_cast<size_t>(r) * insideNx + static_cast<size_t>(c)];
        // Only cells near an edge fall through to the exact test.
        if (v != 2) return v == 1;
    }
    if (definition.hasOutline && definition.outline.size() >= 3) return AIBoardDefinition::contains(definition, p);
    return p.x >= board.outlineMinX && p.x <= board.outlineMaxX && p.y >= board.outlineMinY && p.y <= board.outlineMaxY;
}

namespace {

// One scratch list per thread, shared by segmentClear and viaClear. Neither may be called from
// inside a loop over it, as the new query would overwrite the list being walked.
thread_local std::vector<int> checkFound;

} // namespace

// Without `conflicts` the first item too close fails the segment. With it, routed items only add
// their net to the set and the walk goes on, while fixed items still fail. The set may thus hold
// nets even when the result is false.
bool Router::segmentClear(int layer, AIGeom::Vec a, AIGeom::Vec b, double halfWidth, const std::string& net,
                          std::set<std::string>* conflicts) const {
    const AIGeom::Shape shape = AIGeom::capsule(a, b, halfWidth);
    copper.query(layer, shape.bounds().inflated(reach), checkFound);
    for (int i : checkFound) {
        const AIGeom::Item& item = copper.items[i];
        // An empty net matches nothing as its own, so copper without a net is checked against
        // other copper without one.
        if (!net.empty() && item.net == net) continue;
        if (!tooClose(shape, item, needBetween(net, item.net))) continue;
        if (conflicts && item.routed) {
            conflicts->insert(item.net);
            continue;
        }
        return false;
    }
    return true;
}

// Checks in turn the hole gaps, the copper on each via layer, and the areas that bar vias.
bool Router::viaClear(AIGeom::Vec p, double radius, double drill, const std::string& net,
                      std::set<std::string>* conflicts, bool skipRoutingLayers) const {
    const AIGeom::Shape shape = AIGeom::circle(p, radius);
    // Gives true when the item blocks the via. It also records routed nets, so it stands last in
    // each condition and runs only for items already found too close.
    auto conflict = [&](const AIGeom::Item& item) {
        if (conflicts && item.routed) {
            conflicts->insert(item.net);
            return false;
        }
        return true;
    };
    if (!viaLayers.empty()) {
        // Hole centres matter up to both drill radii plus the gap: drills of 0.3 and 1.0 with a
        // gap of 0.25 give 0.15 + 0.5 + 0.25 = 0.9. The net is not compared here, so holes of the
        // via's own net count too.
        copper.query(viaLayers.front(), shape.bounds().inflated(0.5 * drill + 0.5 * largestDrill + rules.fab.holeGapMm),
                     checkFound);
        for (int i : checkFound) {
            const AIGeom::Item& item = copper.items[i];
            if (!(item.drill > 0)) continue;
            if (rules.fab.holeGapMm > holeGap(item, p, drill) + kHoleTolerance && conflict(item)) return false;
        }
    }
    for (int layer : viaLayers) {
        // Spares foreign copper on the routing layers when the caller asks; the pad rule for the
        // via's own net still applies there.
        const bool skipForeign = skipRoutingLayers && contains(routingLayers, layer);
        copper.query(layer, shape.bounds().inflated(reach), checkFound);
        for (int i : checkFound) {
            const AIGeom::Item& item = copper.items[i];
            if (net.empty() || item.net != net) {
                // Keepouts count on every layer, also where the search judges the cells.
                if (skipForeign && item.net != AIGeom::kKeepoutNet) continue;
                if (tooClose(shape, item, needBetween(net, item.net)) && conflict(item)) return false;
                continue;
            }
            // A via may not touch an undrilled pad of its own net unless the rules allow vias in
            // pads. This does not go through `conflict`, so it fails the via even when conflicts
            // are collected.
            if (item.kind == AIGeom::Item::Pad && !(item.drill > 0) && !rules.viaInPad &&
                AIGeom::distance(shape, item.shape) <= 0)
                return false;
        }
    }
    // A rule area that bars vias alone is no obstacle of the index: its tracks may cross it.
    if (viaLayers.empty()) return true;
    // The layer list need not be sorted, so the lowest and highest numbers are searched for.
    const auto span = std::minmax_element(viaLayers.begin(), viaLayers.end());
    return !AIGeom::viaMeetsArea(board, p, radius, *span.first, *span.second);
}

} // namespace AIRoute::detail

namespace AIRoute {

// The edge is tested first, so edge against keepout gives the edge clearance. Keepouts need 0
// because tooClose judges them by overlap alone. Otherwise the strictest wins: classes of 0.2 and
// 0.15 with a spacing of 0.1 give 0.2.
double clearanceBetween(const AIPcbRules::Rules& rules, const std::string& a, const std::string& b) {
    if (a == AIGeom::kEdgeNet || b == AIGeom::kEdgeNet) return rules.fab.edgeMm;
    if (a == AIGeom::kKeepoutNet || b == AIGeom::kKeepoutNet) return 0;
    return std::max({rules.classFor(a).clearanceMm, rules.classFor(b).clearanceMm, rules.fab.spaceMm});
}

// Wall to wall distance, below 0 when the holes overlap: centres 1.0 apart with drills of 0.4 and
// 0.3 leave 1.0 - 0.2 - 0.15 = 0.65. For shapes other than circles the hole is taken at the middle
// of the item's box.
double holeGap(const AIGeom::Item& item, AIGeom::Vec p, double drill) {
    AIGeom::Vec c;
    if (item.shape.kind == AIGeom::Shape::Circle) c = item.shape.a;
    else c = {(item.box.minX + item.box.maxX) / 2, (item.box.minY + item.box.maxY) / 2};
    return std::hypot(c.x - p.x, c.y - p.y) - 0.5 * item.drill - 0.5 * drill;
}

// The gap is the distance between the cores less both radii: cores 0.5 apart with radii 0.1 and
// 0.2 leave 0.2. A need of 0.2 is then met, and the tolerance keeps rounding from turning such an
// exact fit into a conflict.
bool tooClose(const AIGeom::Shape& shape, const AIGeom::Item& item, double need) {
    if (item.net == AIGeom::kKeepoutNet) return AIGeom::meetsArea(shape, item.shape);
    const double gap = AIGeom::coreDistance(shape, item.shape) - shape.radius - item.shape.radius;
    // Over the board's edge the gap goes below 0: copper there lies off the board at any edge
    // clearance, 0 included.
    if (item.net == AIGeom::kEdgeNet) return need > gap + kCopperTolerance;
    return need > std::max(gap, 0.0) + kCopperTolerance;
}

} // namespace AIRoute

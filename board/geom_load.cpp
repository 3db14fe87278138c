// Loading a board into the copper index: pads, vias, drawn copper and tracks, then the
// board edge, cutouts, mounting holes, keepouts and rule areas as obstacles.

#include "board/geom.h"

#include "board/board_definition.h"
#include "board/pcb_metrics.h"

#include <algorithm>
#include <map>

namespace AIGeom {

namespace {

std::vector<Vec> toVecs(const AIPcbMetrics::Ring& ring) {
    std::vector<Vec> out;
    out.reserve(ring.size());
    for (const AIPcbMetrics::Point& p : ring) out.push_back({p.first, p.second});
    return out;
}

std::vector<Vec> toVecs(const AIBoardDefinition::Ring& ring) {
    std::vector<Vec> out;
    out.reserve(ring.size());
    for (const AIBoardDefinition::Pt& p : ring) out.push_back({p.x, p.y});
    return out;
}

// Fills only the fields that every source has. Callers set id, segment and drill afterwards where
// they apply, and Copper::add works out the box from the shape.
Item make(int kind, Shape shape, const std::string& net, int layer, std::string owner) {
    Item it;
    it.kind = kind;
    it.shape = std::move(shape);
    it.net = net;
    it.layer = layer;
    it.owner = std::move(owner);
    return it;
}

// Layers the board's copper is on: 0, the inner layers (at most 30), then 31.
std::vector<int> boardLayers(int copperLayers) {
    std::vector<int> layers{AIPcbMetrics::kTopLayer};
    // With copperLayers 4, inner is 2 and the list is top, 1, 2, bottom. A count of 2 or less
    // gives no inner layers, yet both outer layers are still listed.
    const int inner = std::min(copperLayers - 2, 30);
    for (int l = 1; l <= inner; ++l) layers.push_back(l);
    layers.push_back(AIPcbMetrics::kBottomLayer);
    return layers;
}

// Lays the closed ring as zero-width segments, one item for each edge on each layer; the modulo
// joins the last point to the first. Rings of fewer than two points add nothing.
void addEdges(Copper& copper, const std::vector<Vec>& ring, const std::vector<int>& layers) {
    const std::size_t n = ring.size();
    if (n < 2 || layers.empty()) return;
    for (std::size_t i = 0; i < n; ++i)
        for (int layer : layers)
            copper.add(make(Item::Obstacle, capsule(ring[i], ring[(i + 1) % n], 0), kEdgeNet, layer, "board edge"));
}

} // namespace

void Copper::addBoard(const AIPcbMetrics::Board& board) {
    const std::vector<int> layers = boardLayers(board.copperLayers);

    // The box covers the outline, when it has a width, and the extents of each part, graphic ones
    // included, so parts placed off the board also widen the dense area.
    Bounds dense;
    if (board.outlineMaxX > board.outlineMinX) {
        dense.grow(board.outlineMinX, board.outlineMinY);
        dense.grow(board.outlineMaxX, board.outlineMaxY);
    }
    for (const AIPcbMetrics::Part& p : board.parts) {
        dense.grow(p.minX, p.minY);
        dense.grow(p.maxX, p.maxY);
    }
    // Must come before the first add: reserveArea returns without reserving once the index holds
    // an item. Copper outside this box still goes in, through the hashed blocks.
    reserveArea(dense.inflated(10), layers);

    for (const AIPcbMetrics::Part& part : board.parts) {
        if (part.graphic) continue;
        const std::vector<std::string> owners = padOwners(part);
        for (std::size_t i = 0; i < part.pads.size(); ++i) {
            const AIPcbMetrics::Pad& pad = part.pads[i];
            const std::string& owner = owners[i];
            // Only a plated or unplated through-hole pad without a net turns into an obstacle; a
            // surface pad without a net stays a pad.
            const int kind = pad.throughHole && pad.net.empty() ? Item::Obstacle : Item::Pad;
            for (int layer : layers) {
                if (!AIPcbMetrics::padOnLayer(part, pad, layer)) continue;
                for (Shape& s : padShapes(part, pad, layer)) {
                    Item it = make(kind, std::move(s), pad.net, layer, owner);
                    it.drill = pad.throughHole ? pad.drill : 0;
                    add(std::move(it));
                }
            }
        }
    }

    for (std::size_t v = 0; v < board.vias.size(); ++v) {
        const AIPcbMetrics::Board::Via& via = board.vias[v];
        // The two end layers may come in either order. A via from 2 to 1 gives lo 1 and hi 2, so
        // on a four-layer board it enters layers 1 and 2 only.
        const int lo = std::min(via.fromLayer, via.toLayer), hi = std::max(via.fromLayer, via.toLayer);
        // Ids below 1 don't tell vias apart, so the position in the list names the owner instead,
        // as in "via @3".
        const std::string owner = via.id >= 1 ? "via " + std::to_string(via.id) : "via @" + std::to_string(v);
        for (int layer : layers) {
            if (layer < lo || layer > hi) continue;
            Item it =
                make(Item::Via, circle({via.x, via.y}, AIPcbMetrics::viaSize(via, layer) / 2), via.net, layer, owner);
            it.id = via.id;
            it.drill = via.drill;
            add(std::move(it));
        }
    }

    for (std::size_t k = 0; k < board.copperShapes.size(); ++k) {
        const AIPcbMetrics::Board::CopperShape& cs = board.copperShapes[k];
        if (std::find(layers.begin(), layers.end(), cs.layer) == layers.end()) continue;
        const std::string owner = "drawn " + (cs.label.empty() ? std::string("board") : cs.label) + " @" + std::to_string(k);
        const double r = std::max(cs.width / 2, 0.0);
        if (cs.filled) {
            add(make(Item::Drawn, polygon(toVecs(cs.ring), r), cs.net, cs.layer, owner));
            continue;
        }
        const std::size_t n = cs.ring.size();
        // A closed ring of 4 points runs j from 1 to 4, the last segment going from point 3 to
        // point 0; an open one stops at j = 3. An empty ring never enters the loop, so j % n can't
        // divide by zero.
        for (std::size_t j = 1; j < n + (cs.closed ? 1 : 0); ++j) {
            const AIPcbMetrics::Point a = cs.ring[j - 1], b = cs.ring[j % n];
            Item it = make(Item::Drawn, capsule({a.first, a.second}, {b.first, b.second}, r), cs.net, cs.layer, owner);
            it.segment = static_cast<int>(j - 1);
            add(std::move(it));
        }
    }

    for (std::size_t t = 0; t < board.traces.size(); ++t) {
        const AIPcbMetrics::Board::Trace& tr = board.traces[t];
        const std::string owner = tr.id >= 1 ? "track " + std::to_string(tr.id) : "track @" + std::to_string(t);
        // A track of unknown width (0 or less) is its centre line.
        const double r = std::max(tr.width / 2, 0.0);
        for (std::size_t j = 1; j < tr.points.size(); ++j) {
            const AIPcbMetrics::Point a = tr.points[j - 1], b = tr.points[j];
            Item it = make(Item::Track, capsule({a.first, a.second}, {b.first, b.second}, r), tr.net, tr.layer, owner);
            // Copper::nearest compares id and segment, along with kind and owner, to leave out the
            // item being measured, so both must be numbered the same way by whoever builds a
            // matching item.
            it.id = tr.id;
            it.segment = static_cast<int>(j - 1);
            add(std::move(it));
        }
    }
}

// Ends by calling addAreas, so a caller that uses this must not call addAreas too, or the areas
// enter twice. Without a usable outline the edges, cutouts and holes are skipped, but the board's
// rule areas are still added.
void Copper::addOutline(const AIBoardDefinition::Definition& def, const AIPcbMetrics::Board& board,
                        const std::vector<int>& layers) {
    if (def.hasOutline && def.outline.size() >= 3) {
        addEdges(*this, toVecs(def.outline), layers);
        for (const AIBoardDefinition::Cutout& c : def.cutouts) addEdges(*this, toVecs(c.ring), layers);
        for (const AIBoardDefinition::Ring& ring : AIBoardDefinition::holeRings(def, true))
            addEdges(*this, toVecs(ring), layers);
    }
    addAreas(def, board, layers);
}

void Copper::addAreas(const AIBoardDefinition::Definition& def, const AIPcbMetrics::Board& board,
                      const std::vector<int>& layers) {
    if (def.hasOutline && def.outline.size() >= 3)
        for (const AIBoardDefinition::Keepout& k : def.keepouts) {
            if (!k.noCopper || k.ring.size() < 3) continue;
            const std::vector<Vec> ring = toVecs(k.ring);
            // An empty layer list means all the layers passed in; a keepout that names its layers
            // is added on those, without checking them against the passed list.
            for (int layer : k.layers.empty() ? layers : k.layers)
                add(make(Item::Obstacle, polygon(ring, 0), kKeepoutNet, layer, "keepout " + k.id));
        }
    for (const AIPcbMetrics::Board::Keepout& k : board.keepouts) {
        if (!k.barsCopper || k.ring.size() < 3) continue;
        add(make(Item::Obstacle, polygon(toVecs(k.ring), 0), kKeepoutNet, k.layer, "rule area"));
    }
}

// Returns the index of the first area met in the query's order, or -1. The found list is
// overwritten, while corners is added to and never reset, so the caller sets its starting value.
int Copper::areaMet(const Shape& shape, int layer, std::vector<int>& found, long long& corners) const {
    query(layer, shape.bounds().inflated(kKeepoutTouch), found);
    for (int i : found) {
        const Item& it = items[static_cast<std::size_t>(i)];
        // The query also returns pads, tracks and board edges on the layer; the net name picks out
        // the areas.
        if (it.net != kKeepoutNet) continue;
        // Counted before the test, so the area that is met is included: passing one of 4 corners
        // and then meeting one of 6 adds 10.
        corners += std::max<long long>(1, static_cast<long long>(it.shape.points.size()));
        if (meetsArea(shape, it.shape)) return i;
    }
    return -1;
}

// The small margin keeps a shape lying exactly kKeepoutTouch away from counting as met despite
// rounding.
bool meetsArea(const Shape& shape, const Shape& area) { return distance(shape, area) < kKeepoutTouch - 1e-6; }

// Asks the board's rule areas directly rather than the index, so it needs no loaded Copper and
// doesn't see keepouts held only by the board definition.
bool viaMeetsArea(const AIPcbMetrics::Board& board, Vec at, double r, int fromLayer, int toLayer) {
    return AIPcbMetrics::viaRuleArea(board, {at.x, at.y}, r + kKeepoutTouch, fromLayer, toLayer) >= 0;
}

} // namespace AIGeom

// Copper components of a net, joined through overlapping copper, shared owners and the
// pieces of the net's plane and pour models; the plane and pour models of the router.

#include "route/second_router_detail.h"
#include "route/grid_router_detail.h"

#include "board/text.h"
#include "board/union_find.h"
#include "route/pour_model_detail.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace AIRoute::detail {

namespace {

bool contains(const std::vector<int>& list, int v) { return std::find(list.begin(), list.end(), v) != list.end(); }

} // namespace

// Works on positions in the list of the net's live copper rather than on item ids: a disjoint-set
// structure joins positions by shared owner, by overlap and by pour piece, and the groups that
// remain are the components. Any one link is enough, and links chain: a pad touching a track whose
// far end lies in a pour piece joins everything else in that piece. A net without live copper
// gives an empty list.
std::vector<Component> Router::components(const std::string& net) {
    std::vector<int> items;
    for (int id : netItems[net])
        if (id >= 0 && static_cast<size_t>(id) < copper.items.size() && copper.items[id].alive) items.push_back(id);
    if (items.empty()) return {};
    std::unordered_map<int, int> position;
    for (size_t k = 0; k < items.size(); ++k) position.emplace(items[k], static_cast<int>(k));
    AIGeom::DisjointSets groups(items.size());

    // Items without owner text are passed over, or all of them would fall into one group under the
    // empty name.
    std::unordered_map<std::string, int> byOwner;
    for (size_t k = 0; k < items.size(); ++k) {
        const std::string& owner = copper.items[items[k]].owner;
        if (owner.empty()) continue;
        auto [it, fresh] = byOwner.emplace(owner, static_cast<int>(k));
        if (!fresh) groups.join(it->second, static_cast<int>(k));
    }

    std::vector<int> near;
    for (size_t j = 0; j < items.size(); ++j) {
        const AIGeom::Item& a = copper.items[items[j]];
        copper.query(a.layer, a.box, near);
        for (int other : near) {
            auto it = position.find(other);
            // The index also returns other nets' copper, which has no position here and is
            // dropped. Each pair is judged once, from its lower position: with items at 2 and 5,
            // only the pass for 2 tests the shapes.
            if (it == position.end() || it->second <= static_cast<int>(j)) continue;
            if (AIGeom::joined(a.shape, copper.items[other].shape)) groups.join(static_cast<int>(j), it->second);
        }
    }

    auto model = pourModels.find(net);
    if (model != pourModels.end()) {
        // The first item met in a piece stands for it, and later ones join that item, so a piece
        // touched by a single item joins nothing.
        std::unordered_map<int, int> firstIn; // piece -> position
        auto record = [&](int piece, int k) {
            auto [it, fresh] = firstIn.emplace(piece, k);
            if (!fresh) groups.join(it->second, k);
        };
        const PourModel& m = model->second;
        // The index into the joins is the same piece number the mask cells carry, so an item
        // listed here and one found through a mask meet under one key.
        for (size_t piece = 0; piece < m.joins.size(); ++piece)
            for (int id : m.joins[piece]) {
                auto it = position.find(id);
                if (it != position.end()) record(static_cast<int>(piece), it->second);
            }
        for (size_t k = 0; k < items.size(); ++k) {
            const AIGeom::Item& item = copper.items[items[k]];
            // A pad without a drill counts as in a piece only when the model's joins list it; its
            // anchor lying over poured cells is not enough. Tracks, vias and drilled pads are
            // looked up by their anchor as well.
            if (item.kind == AIGeom::Item::Pad && !(item.drill > 0)) continue;
            const AIGeom::Vec p = anchorOf(item.shape);
            for (const RegionMask& mask : m.masks) {
                if (mask.layer != item.layer) continue;
                const int v = maskAt(mask, p.x, p.y);
                if (v >= 0) record(v, static_cast<int>(k));
            }
        }
    }

    std::vector<Component> out;
    std::unordered_map<int, size_t> slot;
    for (size_t k = 0; k < items.size(); ++k) {
        const int root = groups.find(static_cast<int>(k));
        auto [it, fresh] = slot.emplace(root, out.size());
        if (fresh) out.emplace_back();
        Component& c = out[it->second];
        const AIGeom::Item& item = copper.items[items[k]];
        c.items.push_back(items[k]);
        c.bounds.grow(item.box);
        if (c.label.empty() && item.kind == AIGeom::Item::Pad) c.label = item.owner;
        if (c.id < 0 || items[k] < c.id) c.id = items[k];
    }
    // Most items first, counted as copper items and not by area; equal counts go by smallest item
    // id, so the order does not hang on how the groups were formed.
    std::stable_sort(out.begin(), out.end(), [](const Component& a, const Component& b) {
        if (a.items.size() != b.items.size()) return a.items.size() > b.items.size();
        return a.id < b.id;
    });
    return out;
}

std::vector<int> Router::pourLayers(const std::string& net) const {
    std::vector<int> out;
    for (const auto& layer : rules.layers)
        if (layer.role == 0 && layer.pour == net && contains(viaLayers, layer.id)) out.push_back(layer.id);
    return out;
}

// The widest via radius over the default and all classes, each class's via widened where its drill
// and ring need more. With a class via of 0.45, a drill of 0.3 and an annular ring of 0.1, the
// ring term is 0.202, the diameter 0.502 and the radius 0.251.
double Router::maxViaRadius() const {
    double r = rules.viaDiameterFor("") / 2;
    const double ring = 2 * rules.fab.annularMm + 0.002;
    for (const auto& c : rules.classes) {
        const double d = std::max({c.viaMm, std::max(c.drillMm, rules.fab.drillMm) + ring,
                                   std::max(rules.fab.drillMm, 0.0) + ring});
        r = std::max(r, d / 2);
    }
    return r;
}

void Router::modelPlanes() {
    if (!options.usePours || options.routePlaneNets) return;
    const double r = maxViaRadius();
    for (const auto& layer : rules.layers) {
        if (layer.role != 1 || !contains(viaLayers, layer.id)) continue;
        for (const std::string& net : layer.nets) {
            // Checked before each plane, so a spent deadline ends the set-up between two models.
            AIPcbRouter::detail::setUpWithin(setUpDeadline());
            PourModel m = modelPlane(board, definition, net, layer.id, layer.nets.size() == 1, rules.fab.edgeMm, r);
            warnings.insert(warnings.end(), m.warnings.begin(), m.warnings.end());
            // A plane without cells leaves its warnings but no model, and its net stays out of the
            // plane nets.
            if (m.masks.empty() || m.masks.front().cells.empty()) continue;
            mergeInto(pourModels[net], std::move(m));
            planeNets.insert(net);
        }
    }
}

void Router::mergeInto(PourModel& entry, PourModel m) {
    // Taken before any joins are appended. With 3 joins already held, incoming piece 0 becomes 3
    // and piece 1 becomes 4, while negative cells stay as they are. This needs one joins entry per
    // piece, even an empty one, or the numbers of two models would collide.
    const int shift = static_cast<int>(entry.joins.size());
    for (RegionMask& mask : m.masks) {
        for (int& v : mask.cells)
            if (v >= 0) v += shift;
        entry.masks.push_back(std::move(mask));
    }
    for (auto& j : m.joins) entry.joins.push_back(std::move(j));
    entry.pieces += m.pieces;
    entry.area += m.area;
}

// Merging appends, so a second call would add the same pours again. The component count comes last
// in the test because it is the costly part, and it already sees what the plane joins.
void Router::modelPlanePours() {
    for (const std::string& net : planeNets) {
        const auto entry = pourModels.find(net);
        // A net of the pour list has its pours in its entry already. Only the call's nets are
        // counted, and a net in one piece has nothing for a pour to join.
        if (entry == pourModels.end() || pourLayers(net).empty() ||
            std::find(pourList.begin(), pourList.end(), net) != pourList.end() ||
            std::find(wholeList.begin(), wholeList.end(), net) == wholeList.end() || components(net).size() < 2)
            continue;
        // Past the deadline a count fails; a routing run's account says which pours it did not model.
        PourModel m;
        try {
            m = pourOf(net);
        } catch (const std::runtime_error&) {
            if (counting) throw;
            unmodelled.insert(net);
            // The net keeps its plane model as it was, since nothing has been merged yet.
            continue;
        }
        warnings.insert(warnings.end(), m.warnings.begin(), m.warnings.end());
        mergeInto(entry->second, std::move(m));
    }
}

PourModel Router::pourOf(const std::string& net) const {
    PourInput in;
    in.net = net;
    in.layers = pourLayers(net);
    // The largest clearance among the net's zones on the board wins: zones of 0.2 and 0.3 give
    // 0.3. Without a positive one, the rules' clearance against copper of no net is used.
    double clearance = 0;
    for (const auto& z : board.zones)
        if (z.net == net) clearance = std::max(clearance, z.clearance);
    in.clearance = clearance > 0 ? clearance : needBetween(net, "");
    in.edgeClearance = rules.fab.edgeMm;
    in.clearanceTo = [this, net](const std::string& other) { return needBetween(net, other); };
    in.viaRadius = maxViaRadius();
    in.deadline = setUpDeadline();
    const auto t0 = std::chrono::steady_clock::now();
    PourModel m = modelPour(copper, board, definition, in);
    if (debug) {
        const std::string line =
            "[route-v2] pour " + net + " on " + std::to_string(in.layers.size()) +
            " layer(s): " + std::to_string(m.pieces) + " piece(s), " + std::to_string(m.crumbs) + " crumb(s), " +
            AIText::fixed(m.area, 0) + " mm2, " + std::to_string(m.joins.size()) + " join(s), " +
            AIText::fixed(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2) + " s\n";
        std::fputs(line.c_str(), stderr);
    }
    return m;
}

// Each model replaces the net's earlier entry instead of merging into it, so calling again after
// copper has changed brings it up to date. An exception from a model passes through, leaving that
// net and those after it with the entries they had.
void Router::modelPours(const std::vector<std::string>& nets) {
    for (const std::string& net : nets) {
        PourModel m = pourOf(net);
        warnings.insert(warnings.end(), m.warnings.begin(), m.warnings.end());
        pourModels[net] = std::move(m);
        pouredNets.insert(net);
    }
}

} // namespace AIRoute::detail

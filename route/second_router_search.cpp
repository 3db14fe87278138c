// The connection search of the second router: up to three grids over a region of the
// board, cells and via columns judged exactly against the copper index and cached per
// grid, searched best-first with eight moves and vias into another component or the pour.

#include "route/second_router_detail.h"

#include "board/text.h"
#include "route/pour_model_detail.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace AIRoute::detail {

namespace {

thread_local std::vector<int> foundItems;

struct Later {
    bool operator()(const Router::Node& a, const Router::Node& b) const {
        if (a.f != b.f) return a.f > b.f;
        return a.cell > b.cell;
    }
};

// Storage for n entries; entries past the old size hold `value`.
template <class T> void regrow(std::vector<T>& v, size_t n, T value) { v.resize(n, value); }

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The point of an item looked up in a region mask.
AIGeom::Vec referencePoint(const AIGeom::Item& item) { return anchorOf(item.shape); }

} // namespace

void Router::evalCell(const Search& s, int layerIndex, int x, int y, float& clearance, float& laidMargin, int& owner) {
    const size_t cell = static_cast<size_t>(layerIndex) * s.nx * s.ny + static_cast<size_t>(y) * s.nx + x;
    if (cellStamp[cell] == generation) {
        clearance = cellClear[cell];
        laidMargin = cellLaid[cell];
        owner = cellOwner[cell];
        return;
    }
    const auto t0 = debug ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
    cellStamp[cell] = generation;
    ++cellEvals;
    owner = -1;
    const AIGeom::Vec p{s.originX + x * s.pitch, s.originY + y * s.pitch};
    double clr = 1e9, lm = 1e9;
    if (!insideBoard(p)) {
        clr = -1;
    } else {
        AIGeom::Bounds box;
        box.grow(p.x, p.y);
        copper.query(routingLayers[layerIndex], box.inflated(reach + std::max(s.halfWidth + s.halfDiagonal, s.viaRadius) + 0.01),
                     foundItems);
        cellItems += static_cast<std::int64_t>(foundItems.size());
        if (!foundItems.empty()) {
            double edge = 1e9, laidMin = 1e9, fixed = 1e9;
            bool touches = false;
            for (int i : foundItems) {
                const AIGeom::Item& item = copper.items[i];
                const double d = AIGeom::pointCore(item.shape, p) - item.shape.radius;
                if (s.net.empty() || item.net != s.net) {
                    auto it = needCache.find(item.net);
                    if (it == needCache.end()) it = needCache.emplace(item.net, needBetween(s.net, item.net)).first;
                    const double m = d - s.halfWidth - it->second;
                    if (item.net == AIGeom::kEdgeNet) edge = std::min(edge, m);
                    else if (item.routed) laidMin = std::min(laidMin, m);
                    else fixed = std::min(fixed, m);
                } else if (d <= 1e-9) {
                    touches = true;
                    if (s.ownerOf[i] >= 0) owner = s.ownerOf[i];
                }
            }
            lm = laidMin;
            clr = touches ? fixed : std::min(fixed, edge);
        }
    }
    clearance = cellClear[cell] = static_cast<float>(clr);
    laidMargin = cellLaid[cell] = static_cast<float>(lm);
    cellOwner[cell] = owner;
    if (debug) cellSeconds += seconds(t0);
}

int Router::evalVia(const Search& s, int x, int y) {
    const size_t column = static_cast<size_t>(y) * s.nx + x;
    if (viaStamp[column] == generation) return viaVerdict[column];
    const auto t0 = debug ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
    viaStamp[column] = generation;
    const AIGeom::Vec p{s.originX + x * s.pitch, s.originY + y * s.pitch};
    int verdict = 3;
    if (insideBoard(p)) {
        std::set<std::string> crossed;
        if (viaClear(p, s.viaRadius, s.viaDrill, s.net, &crossed, true)) verdict = crossed.empty() ? 1 : 2;
    }
    viaVerdict[column] = static_cast<std::uint8_t>(verdict);
    ++viaEvals;
    if (debug) viaSeconds += seconds(t0);
    return verdict;
}

bool Router::reachesPour(const Search& s, AIGeom::Vec p) const {
    if (!s.pour) return false;
    for (const RegionMask& mask : s.pour->masks) {
        const int piece = maskAt(mask, p.x, p.y);
        if (piece < 0 || s.touchedPieces.count(piece)) continue;
        if (planeNets.count(s.net)) return true;
        if (static_cast<size_t>(piece) < s.pour->joins.size() && !s.pour->joins[piece].empty()) return true;
    }
    return false;
}

Router::Attempt Router::connect(const std::string& net, std::vector<Component>& comps, int from, double width,
                                bool mayCross) {
    Attempt out;
    found = Way();
    if (spent(0)) {
        out.status = Status::OutOfTime;
        return out;
    }
    if (from < 0 || static_cast<size_t>(from) >= comps.size()) {
        out.status = Status::NoOrigin;
        out.message = "its copper: nothing to route from";
        return out;
    }
    Search s;
    s.net = net;
    s.halfWidth = width / 2;
    s.viaRadius = rules.viaDiameterFor(net) / 2;
    s.viaDrill = rules.viaDrillFor(net);
    auto weight = options.netViaCost.find(net);
    s.viaCost = 0.15 * (weight != options.netViaCost.end() ? weight->second : options.viaCost);
    s.mayCross = mayCross;
    s.from = from;
    s.ownerOf.assign(copper.items.size(), -1);
    for (size_t j = 0; j < comps.size(); ++j)
        for (int i : comps[j].items)
            if (i >= 0 && static_cast<size_t>(i) < s.ownerOf.size()) s.ownerOf[i] = static_cast<int>(j);

    const Component& start = comps[from];
    const std::string name = start.label.empty() ? "its copper" : start.label;
    const AIGeom::Bounds& sb = start.bounds;
    if (sb.empty() || !std::isfinite(sb.minX) || !std::isfinite(sb.maxX) || !std::isfinite(sb.minY) ||
        !std::isfinite(sb.maxY)) {
        out.status = Status::NoOrigin;
        out.message = name + " has no extent (a pour that filled to nothing)" + ": nothing to route from";
        return out;
    }
    if (sb.minX > extent.maxX || sb.maxX < extent.minX || sb.minY > extent.maxY || sb.maxY < extent.minY) {
        out.status = Status::NoOrigin;
        out.message = name + " lies outside the board" + ": nothing to route from";
        return out;
    }

    AIGeom::Bounds nearest;
    const AIGeom::Bounds* nearestPad = nullptr;
    double best = 1e300;
    bool anyOther = false;
    for (size_t j = 0; j < comps.size(); ++j) {
        if (static_cast<int>(j) == from) continue;
        for (int i : comps[j].items) {
            const AIGeom::Bounds& b = copper.items[i].box;
            const double gap = std::hypot(std::max({sb.minX - b.maxX, b.minX - sb.maxX, 0.0}),
                                          std::max({sb.minY - b.maxY, b.minY - sb.maxY, 0.0}));
            anyOther = true;
            if (gap < best) {
                best = gap;
                nearest = b;
                nearestPad = copper.items[i].kind == AIGeom::Item::Pad ? &b : nullptr;
            }
        }
        s.target.grow(comps[j].bounds);
    }
    if (!anyOther) return out;

    auto pm = pourModels.find(net);
    if (pm != pourModels.end() && !pm->second.masks.empty()) s.pour = &pm->second;
    if (s.pour) {
        for (int i : start.items) {
            for (size_t piece = 0; piece < s.pour->joins.size(); ++piece) {
                const auto& list = s.pour->joins[piece];
                if (std::find(list.begin(), list.end(), i) != list.end()) s.touchedPieces.insert(static_cast<int>(piece));
            }
            const AIGeom::Item& item = copper.items[i];
            if (item.kind == AIGeom::Item::Pad && !(item.drill > 0)) continue;
            const AIGeom::Vec p = referencePoint(item);
            for (const RegionMask& mask : s.pour->masks) {
                if (mask.layer != item.layer) continue;
                const int v = maskAt(mask, p.x, p.y);
                if (v >= 0) s.touchedPieces.insert(v);
            }
        }
    }

    AIGeom::Vec sp{(sb.minX + sb.maxX) / 2, (sb.minY + sb.maxY) / 2};
    const AIGeom::Bounds* startPad = nullptr;
    for (int i : start.items) {
        const AIGeom::Item& item = copper.items[i];
        if (item.kind != AIGeom::Item::Pad) continue;
        if (item.shape.kind == AIGeom::Shape::Circle) sp = item.shape.a;
        else if (item.shape.kind == AIGeom::Shape::Rect) sp = item.shape.centre;
        startPad = &item.box;
        break;
    }
    // The grid lines run through the centre of the narrower end on each axis, so that a track
    // entering a fine-pitch pin runs down its centre line.
    if (startPad != nullptr && nearestPad != nullptr) {
        const AIGeom::Bounds& a = *startPad;
        const AIGeom::Bounds& b = *nearestPad;
        if (b.maxX - b.minX < a.maxX - a.minX - 1e-9) sp.x = 0.5 * (b.minX + b.maxX);
        if (b.maxY - b.minY < a.maxY - a.minY - 1e-9) sp.y = 0.5 * (b.minY + b.maxY);
    }

    const int layers = static_cast<int>(routingLayers.size());
    bool anyStart = false;
    for (int t = 0; t < 3; ++t) {
        AIGeom::Bounds region = sb;
        if (t == 1)
            for (const auto& c : comps) region.grow(c.bounds);
        else if (t == 2 || !s.pour)
            region.grow(nearest);
        const double w = region.maxX - region.minX, h = region.maxY - region.minY;
        region = region.inflated(t == 1 ? std::max(0.5 * std::max(w, h), 6.0) : std::max(0.25 * std::max(w, h), 3.0));
        const AIGeom::Bounds board5 = extent.inflated(0.5);
        const double lx = std::max(region.minX, board5.minX), ly = std::max(region.minY, board5.minY);
        const double ux = std::min(region.maxX, board5.maxX), uy = std::min(region.maxY, board5.maxY);
        if (!(lx < ux) || !(ly < uy)) continue;
        const double W = ux - lx, H = uy - ly;
        if (!std::isfinite(W) || !std::isfinite(H) || W > kFarMm || H > kFarMm) continue;
        double pitch = std::max(t == 2 ? 0.025 : 0.05, std::sqrt(W * H * layers / 6000000.0));
        pitch = std::ceil(pitch / 0.005) * 0.005;
        if (t == 2 && pitch > 0.03) break;
        s.pitch = pitch;
        s.halfDiagonal = pitch * 1.4142135623730951 * 0.5;
        s.originX = sp.x - std::ceil((sp.x - lx) / pitch) * pitch;
        s.originY = sp.y - std::ceil((sp.y - ly) / pitch) * pitch;
        const double cx = std::ceil((ux - s.originX) / pitch), cy = std::ceil((uy - s.originY) / pitch);
        if (!(cx >= 1) || !(cy >= 1) || (cx + 1) * (cy + 1) * layers > 8000000.0) continue;
        s.nx = static_cast<int>(cx) + 1;
        s.ny = static_cast<int>(cy) + 1;
        const size_t cells = static_cast<size_t>(s.nx) * s.ny * layers, columns = static_cast<size_t>(s.nx) * s.ny;
        // Grown to twice the size at least, so that a run of growing grids grows them rarely.
        if (searchStamp.size() < cells) {
            const size_t n = std::max(cells, 2 * searchStamp.size());
            regrow(searchStamp, n, -1);
            regrow(g, n, 0.0f);
            regrow(parent, n, 0);
            regrow(heading, n, std::uint8_t(0));
            regrow(cellStamp, n, -1);
            regrow(cellClear, n, 0.0f);
            regrow(cellLaid, n, 0.0f);
            regrow(cellOwner, n, 0);
        }
        if (viaStamp.size() < columns) {
            const size_t n = std::max(columns, 2 * viaStamp.size());
            regrow(viaStamp, n, -1);
            regrow(viaVerdict, n, std::uint8_t(0));
        }
        ++generation;
        ++searchCount;
        needCache.clear();

        auto hOf = [&](int x, int y) -> float {
            if (s.pour) return 0.0f;
            const double px = s.originX + x * s.pitch, py = s.originY + y * s.pitch;
            const double dx = std::max({s.target.minX - px, 0.0, px - s.target.maxX});
            const double dy = std::max({s.target.minY - py, 0.0, py - s.target.maxY});
            return static_cast<float>(1.15 * (std::max(dx, dy) + 0.41421356237309515 * std::min(dx, dy)));
        };
        const int perLayer = s.nx * s.ny;
        open.clear();
        auto push = [&](int cell, float f) {
            open.push_back(Node{f, cell});
            std::push_heap(open.begin(), open.end(), Later{});
            ++nodesPushed;
        };

        const auto t0 = std::chrono::steady_clock::now();
        int starts = 0;
        for (int i : start.items) {
            const AIGeom::Item& item = copper.items[i];
            const auto li = std::find(routingLayers.begin(), routingLayers.end(), item.layer);
            if (li == routingLayers.end()) continue;
            const int L = static_cast<int>(li - routingLayers.begin());
            const double c0 = std::max(std::ceil((item.box.minX - s.originX) / pitch), 0.0);
            const double c1 = std::min(std::floor((item.box.maxX - s.originX) / pitch), s.nx - 1.0);
            const double r0 = std::max(std::ceil((item.box.minY - s.originY) / pitch), 0.0);
            const double r1 = std::min(std::floor((item.box.maxY - s.originY) / pitch), s.ny - 1.0);
            if (!(c0 <= c1) || !(r0 <= r1)) continue;
            for (int y = static_cast<int>(r0); y <= static_cast<int>(r1); ++y)
                for (int x = static_cast<int>(c0); x <= static_cast<int>(c1); ++x) {
                    float clr, lm;
                    int owner;
                    evalCell(s, L, x, y, clr, lm, owner);
                    if (owner != from || clr < 0 || (lm < 0 && !mayCross)) continue;
                    const int cell = L * perLayer + y * s.nx + x;
                    if (searchStamp[cell] == generation) continue;
                    searchStamp[cell] = generation;
                    g[cell] = 0;
                    parent[cell] = -1;
                    heading[cell] = kNoHeading;
                    push(cell, hOf(x, y));
                    ++starts;
                }
        }
        if (starts == 0) continue;
        anyStart = true;

        std::int64_t expanded = 0;
        int last = -1, lastOwner = -1;
        bool intoPour = false, limit = false, late = false;
        while (!open.empty()) {
            std::pop_heap(open.begin(), open.end(), Later{});
            const Node node = open.back();
            open.pop_back();
            const int c = node.cell;
            const int L = c / perLayer, y = (c % perLayer) / s.nx, x = c % s.nx;
            if (node.f - hOf(x, y) > g[c] + 0.0001f) continue;
            float clr, lm;
            int owner;
            evalCell(s, L, x, y, clr, lm, owner);
            if (owner >= 0 && owner != from) {
                last = c;
                lastOwner = owner;
                break;
            }
            if (expanded >= kExpansionLimit) {
                limit = true;
                break;
            }
            ++expanded;
            if (expanded % 8192 == 0 && spent(expanded)) {
                late = true;
                break;
            }
            const std::uint8_t hd = heading[c];
            for (int k = 0; k < 8; ++k) {
                int turn = 0;
                if (hd != kNoHeading) {
                    const int d = std::abs(k - hd) % 8;
                    turn = std::min(d, 8 - d);
                    if (turn > 2) continue;
                }
                const int nxp = x + kDx[k], nyp = y + kDy[k];
                if (nxp < 0 || nyp < 0 || nxp >= s.nx || nyp >= s.ny) continue;
                const double step = (k % 2 == 0) ? pitch : pitch * 1.4142135623730951;
                const float need = static_cast<float>(step * 0.5) - 0.000001f;
                float clr2, lm2;
                int owner2;
                evalCell(s, L, nxp, nyp, clr2, lm2, owner2);
                if (std::min(clr, clr2) < need) continue;
                const bool crossing = std::min(lm, lm2) < need;
                if (crossing && !mayCross) continue;
                float cost = static_cast<float>(step);
                if (hd != kNoHeading) cost += turn == 1 ? 0.15f : turn == 2 ? 0.6f : 0.0f;
                if (crossing) cost += 2.0f;
                const float g2 = g[c] + cost;
                const int n = L * perLayer + nyp * s.nx + nxp;
                if (searchStamp[n] != generation || g2 < g[n]) {
                    searchStamp[n] = generation;
                    g[n] = g2;
                    parent[n] = c;
                    heading[n] = static_cast<std::uint8_t>(k);
                    push(n, g2 + hOf(nxp, nyp));
                }
            }
            if (layers < 2) continue;
            const float w = static_cast<float>(s.viaRadius - s.halfWidth) - 0.000001f;
            if (clr < w || (lm < w && !mayCross)) continue;
            bool crossing = lm < w, blocked = false;
            for (int L2 = 0; L2 < layers && !blocked; ++L2) {
                if (L2 == L) continue;
                float c2, l2;
                int o2;
                evalCell(s, L2, x, y, c2, l2, o2);
                if (c2 < w || (l2 < w && !mayCross)) blocked = true;
                if (l2 < w) crossing = true;
            }
            if (blocked) continue;
            int verdict = evalVia(s, x, y);
            if (verdict == 1 && crossing) verdict = 2;
            if (!(verdict == 1 || (verdict == 2 && mayCross))) continue;
            const AIGeom::Vec p{s.originX + x * pitch, s.originY + y * pitch};
            if (s.pour && reachesPour(s, p)) {
                last = c;
                intoPour = true;
                break;
            }
            const float g2 = g[c] + static_cast<float>(s.viaCost) + (verdict == 2 ? 2.0f : 0.0f);
            for (int L2 = 0; L2 < layers; ++L2) {
                if (L2 == L) continue;
                const int n = L2 * perLayer + y * s.nx + x;
                if (searchStamp[n] != generation || g2 < g[n]) {
                    searchStamp[n] = generation;
                    g[n] = g2;
                    parent[n] = c;
                    heading[n] = kNoHeading;
                    push(n, g2 + hOf(x, y));
                }
            }
        }
        cellsExpanded += expanded;
        if (debug) {
            const std::string line = "[route v2] " + net + " from " + start.label + " try " + std::to_string(t) + ": " +
                                     std::to_string(s.nx) + "x" + std::to_string(s.ny) + " x" +
                                     std::to_string(routingLayers.size()) + " at " + AIText::fixed(pitch, 3) + " mm, " +
                                     std::to_string(starts) + " start(s), " + std::to_string(expanded) + " expanded, " +
                                     (last >= 0 ? "found" : "none") + ", " + AIText::fixed(1000 * seconds(t0), 0) + " ms\n";
            std::fputs(line.c_str(), stderr);
        }
        if (last >= 0) {
            found.intoPour = intoPour;
            found.owner = intoPour ? -1 : lastOwner;
            found.originX = s.originX;
            found.originY = s.originY;
            found.pitch = pitch;
            found.nx = s.nx;
            found.ny = s.ny;
            found.halfWidth = s.halfWidth;
            for (int c = last; c >= 0; c = parent[c]) found.cells.push_back(c);
            std::reverse(found.cells.begin(), found.cells.end());
            return lay(s, comps, std::move(out));
        }
        if (limit) {
            out.status = Status::Limit;
            return out;
        }
        if (late || spent(0)) {
            out.status = Status::OutOfTime;
            return out;
        }
    }
    if (!anyStart) {
        out.status = Status::NoStart;
        out.message = "no room inside " + name + " for a " + AIText::fixed(width, 2) + " mm track to start";
    }
    return out;
}

} // namespace AIRoute::detail

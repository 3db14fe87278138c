// The connection search of the second router: up to three grids over a region of the
// board, cells and via columns judged exactly against the copper index and cached per
// grid, searched best-first with eight moves and vias into another component or the pour.

#include "route/second_router_detail.h"

#include "board/text.h"
#include "route/pour_model_detail.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace AIRoute::detail {

namespace {

thread_local std::vector<int> foundItems;

// Millimetres of track a via costs for each unit of the options' via cost.
constexpr double kViaCostMm = 0.15;
// Millimetres added to a step that turns by 45 and by 90 degrees; sharper turns are barred.
constexpr float kHalfTurnCost = 0.15f;
constexpr float kRightTurnCost = 0.6f;
// Millimetres added to a step or a via that crosses another net's laid copper.
constexpr float kCrossingCost = 2.0f;
// Weight of the distance estimate: above 1 trades the shortest way for fewer expansions.
constexpr double kEstimateWeight = 1.15;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrt2Less1 = 0.41421356237309515;
// Tries of a search: the start with the nearest other component (or, towards a pour, the
// start alone), every component of the net, then the nearest one on a fine grid.
constexpr int kTries = 3;
// Margins around a try's region: a share of its larger side, at least so many millimetres.
constexpr double kNearMargin = 0.25;
constexpr double kNearMarginMm = 3.0;
constexpr double kWideMargin = 0.5;
constexpr double kWideMarginMm = 6.0;
// How far past the board's extent a region may reach.
constexpr double kPastEdgeMm = 0.5;
// Pitch: the cells aimed at over every layer, the least pitch (of the fine try), the step
// pitches are rounded up to, the coarsest pitch a fine try is worth, the most cells in all.
constexpr double kAimedCells = 6000000.0;
constexpr double kPitchMm = 0.05;
constexpr double kFinePitchMm = 0.025;
constexpr double kPitchStepMm = 0.005;
constexpr double kFinestUsefulMm = 0.03;
constexpr double kMostCells = 8000000.0;
// Rounding allowances: of a clearance against its need, of a stale heap entry's cost.
constexpr float kSlack = 0.000001f;
constexpr float kStaleSlack = 0.0001f;
// Expansions between checks of a count budget.
constexpr std::int64_t kPollEvery = 8192;

// The searches of a connection that found no way: the first that covered the whole board or
// was closed in within its region, else the widest region searched; its pitch.
struct Searched {
    double w = 0;
    double h = 0;
    double pitch = 0;
    bool whole = false;
};

std::string cellsText(double pitch) { return "cells of " + AIText::fixed(pitch, 3) + " mm"; }

// Why no track started: measured on the grid's cells, clear of fixed copper alone (across the
// tracks this run laid of other nets) or of the tracks laid before it too.
std::string noStartText(const std::string& name, double width, double pitch, bool acrossTracks) {
    std::string room = "no room inside " + name + " for a " + AIText::fixed(width, 2) + " mm track to start on ";
    room += cellsText(pitch);
    if (!acrossTracks) return room + " clear of the tracks laid before it";
    std::string out(AIPcbRouter::kWalledOnTheGrid);
    out += ": ";
    out += room;
    out += ", even across other nets' tracks this run laid";
    return out;
}

// Why the searches across other nets' tracks found no way: no way on the whole board, on the
// grid's cells, where one covered it; else only the region about it was searched.
std::string noWayText(const Searched& s) {
    if (s.whole)
        return std::string(AIPcbRouter::kNoWayOnTheBoard) +
               ", even across other nets' tracks this run laid (searched on " + cellsText(s.pitch) + ")";
    std::string out(AIPcbRouter::kWalledOnTheGrid);
    out += " (" + cellsText(s.pitch) + ") within the ";
    out += AIText::fixed(s.w, 1) + " x " + AIText::fixed(s.h, 1);
    out += " mm about it, even across other nets' tracks this run laid; the board beyond was not searched";
    return out;
}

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

// Why a component's box cannot start a search; "" when it can.
std::string originFault(const AIGeom::Bounds& sb, const AIGeom::Bounds& extent) {
    if (sb.empty() || !std::isfinite(sb.minX) || !std::isfinite(sb.maxX) || !std::isfinite(sb.minY) ||
        !std::isfinite(sb.maxY))
        return " has no extent (a pour that filled to nothing)";
    if (sb.minX > extent.maxX || sb.maxX < extent.minX || sb.minY > extent.maxY || sb.maxY < extent.minY)
        return " lies outside the board";
    return "";
}

// The weighted octile distance to the targets' box; 0 towards a pour, which may lie anywhere.
float estimate(const Router::Search& s, int x, int y) {
    if (s.pour) return 0.0f;
    const double px = s.originX + x * s.pitch, py = s.originY + y * s.pitch;
    const double dx = std::max({s.target.minX - px, 0.0, px - s.target.maxX});
    const double dy = std::max({s.target.minY - py, 0.0, py - s.target.maxY});
    return static_cast<float>(kEstimateWeight * (std::max(dx, dy) + kSqrt2Less1 * std::min(dx, dy)));
}

void sayTry(const std::string& net, const std::string& label, int t, const Router::Search& s, size_t layers, int starts,
            const Router::Ending& e, double secondsTaken) {
    const std::string line = "[route v2] " + net + " from " + label + " try " + std::to_string(t) + ": " +
                             std::to_string(s.nx) + "x" + std::to_string(s.ny) + " x" + std::to_string(layers) +
                             " at " + AIText::fixed(s.pitch, 3) + " mm, " + std::to_string(starts) + " start(s), " +
                             std::to_string(e.expanded) + " expanded, " + (e.last >= 0 ? "found" : "none") + ", " +
                             AIText::fixed(1000 * secondsTaken, 0) + " ms\n";
    std::fputs(line.c_str(), stderr);
}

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

Router::Search Router::searchFrom(const std::string& net, const std::vector<Component>& comps, int from, double width,
                                  bool mayCross) const {
    Search s;
    s.net = net;
    s.halfWidth = width / 2;
    s.viaRadius = rules.viaDiameterFor(net) / 2;
    s.viaDrill = rules.viaDrillFor(net);
    auto weight = options.netViaCost.find(net);
    s.viaCost = kViaCostMm * (weight != options.netViaCost.end() ? weight->second : options.viaCost);
    s.mayCross = mayCross;
    s.from = from;
    s.ownerOf.assign(copper.items.size(), -1);
    for (size_t j = 0; j < comps.size(); ++j)
        for (int i : comps[j].items)
            if (i >= 0 && static_cast<size_t>(i) < s.ownerOf.size()) s.ownerOf[i] = static_cast<int>(j);
    return s;
}

Router::Nearest Router::nearestOther(Search& s, const std::vector<Component>& comps) const {
    Nearest out;
    const AIGeom::Bounds& sb = comps[s.from].bounds;
    double best = 1e300;
    for (size_t j = 0; j < comps.size(); ++j) {
        if (static_cast<int>(j) == s.from) continue;
        for (int i : comps[j].items) {
            const AIGeom::Bounds& b = copper.items[i].box;
            const double gap = std::hypot(std::max({sb.minX - b.maxX, b.minX - sb.maxX, 0.0}),
                                          std::max({sb.minY - b.maxY, b.minY - sb.maxY, 0.0}));
            out.any = true;
            if (gap < best) {
                best = gap;
                out.box = b;
                out.pad = copper.items[i].kind == AIGeom::Item::Pad ? &b : nullptr;
            }
        }
        s.target.grow(comps[j].bounds);
    }
    return out;
}

void Router::touchPieces(Search& s, const Component& start) const {
    auto pm = pourModels.find(s.net);
    if (pm != pourModels.end() && !pm->second.masks.empty()) s.pour = &pm->second;
    if (!s.pour) return;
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

AIGeom::Vec Router::gridAnchor(const Component& start, const AIGeom::Bounds* nearestPad) const {
    const AIGeom::Bounds& sb = start.bounds;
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
    return sp;
}

Router::Fit Router::fitGrid(Search& s, int t, const std::vector<Component>& comps, const AIGeom::Bounds& nearest,
                            AIGeom::Vec anchor) const {
    const int layers = static_cast<int>(routingLayers.size());
    AIGeom::Bounds region = comps[s.from].bounds;
    if (t == 1)
        for (const auto& c : comps) region.grow(c.bounds);
    else if (t == 2 || !s.pour)
        region.grow(nearest);
    const double w = region.maxX - region.minX, h = region.maxY - region.minY;
    region = region.inflated(t == 1 ? std::max(kWideMargin * std::max(w, h), kWideMarginMm)
                                    : std::max(kNearMargin * std::max(w, h), kNearMarginMm));
    const AIGeom::Bounds board5 = extent.inflated(kPastEdgeMm);
    const double lx = std::max(region.minX, board5.minX), ly = std::max(region.minY, board5.minY);
    const double ux = std::min(region.maxX, board5.maxX), uy = std::min(region.maxY, board5.maxY);
    if (!(lx < ux) || !(ly < uy)) return Fit::Skip;
    const double W = ux - lx, H = uy - ly;
    if (!std::isfinite(W) || !std::isfinite(H) || W > kFarMm || H > kFarMm) return Fit::Skip;
    s.regionW = W;
    s.regionH = H;
    s.wholeBoard = region.minX <= board5.minX && region.minY <= board5.minY && region.maxX >= board5.maxX &&
                   region.maxY >= board5.maxY;
    double pitch = std::max(t == 2 ? kFinePitchMm : kPitchMm, std::sqrt(W * H * layers / kAimedCells));
    pitch = std::ceil(pitch / kPitchStepMm) * kPitchStepMm;
    if (t == 2 && pitch > kFinestUsefulMm) return Fit::Stop;
    s.pitch = pitch;
    s.halfDiagonal = pitch * kSqrt2 * 0.5;
    s.originX = anchor.x - std::ceil((anchor.x - lx) / pitch) * pitch;
    s.originY = anchor.y - std::ceil((anchor.y - ly) / pitch) * pitch;
    const double cx = std::ceil((ux - s.originX) / pitch), cy = std::ceil((uy - s.originY) / pitch);
    if (!(cx >= 1) || !(cy >= 1) || (cx + 1) * (cy + 1) * layers > kMostCells) return Fit::Skip;
    s.nx = static_cast<int>(cx) + 1;
    s.ny = static_cast<int>(cy) + 1;
    return Fit::Grid;
}

void Router::freshScratch(const Search& s) {
    const size_t layers = routingLayers.size();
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
}

void Router::queue(int cell, float f) {
    open.push_back(Node{f, cell});
    std::push_heap(open.begin(), open.end(), Later{});
    ++nodesPushed;
}

void Router::offer(const Search& s, int n, float cost, int from, std::uint8_t towards, int x, int y) {
    if (searchStamp[n] != generation || cost < g[n]) {
        searchStamp[n] = generation;
        g[n] = cost;
        parent[n] = from;
        heading[n] = towards;
        queue(n, cost + estimate(s, x, y));
    }
}

int Router::seedStarts(const Search& s, const Component& start) {
    const int perLayer = s.nx * s.ny;
    const double pitch = s.pitch;
    open.clear();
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
        for (int y = static_cast<int>(r0); y <= static_cast<int>(r1); ++y) {
            // A large pad's cells, each judged exactly, are read against the clock row by row.
            if (searchPoll.passed(end)) return starts;
            for (int x = static_cast<int>(c0); x <= static_cast<int>(c1); ++x) {
                float clr, lm;
                int owner;
                evalCell(s, L, x, y, clr, lm, owner);
                if (owner != s.from || clr < 0 || (lm < 0 && !s.mayCross)) continue;
                const int cell = L * perLayer + y * s.nx + x;
                if (searchStamp[cell] == generation) continue;
                searchStamp[cell] = generation;
                g[cell] = 0;
                parent[cell] = -1;
                heading[cell] = kNoHeading;
                queue(cell, estimate(s, x, y));
                ++starts;
            }
        }
    }
    return starts;
}

void Router::stepFrom(const Search& s, int c, int L, int x, int y, float clr, float lm) {
    const int perLayer = s.nx * s.ny;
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
        const double step = (k % 2 == 0) ? s.pitch : s.pitch * kSqrt2;
        const float need = static_cast<float>(step * 0.5) - kSlack;
        float clr2, lm2;
        int owner2;
        evalCell(s, L, nxp, nyp, clr2, lm2, owner2);
        if (std::min(clr, clr2) < need) continue;
        const bool crossing = std::min(lm, lm2) < need;
        if (crossing && !s.mayCross) continue;
        float cost = static_cast<float>(step);
        if (hd != kNoHeading) cost += turn == 1 ? kHalfTurnCost : turn == 2 ? kRightTurnCost : 0.0f;
        if (crossing) cost += kCrossingCost;
        offer(s, L * perLayer + nyp * s.nx + nxp, g[c] + cost, c, static_cast<std::uint8_t>(k), nxp, nyp);
    }
}

bool Router::viaFrom(const Search& s, int c, int L, int x, int y, float clr, float lm) {
    const int layers = static_cast<int>(routingLayers.size());
    const float w = static_cast<float>(s.viaRadius - s.halfWidth) - kSlack;
    if (clr < w || (lm < w && !s.mayCross)) return false;
    bool crossing = lm < w, blocked = false;
    for (int L2 = 0; L2 < layers && !blocked; ++L2) {
        if (L2 == L) continue;
        float c2, l2;
        int o2;
        evalCell(s, L2, x, y, c2, l2, o2);
        if (c2 < w || (l2 < w && !s.mayCross)) blocked = true;
        if (l2 < w) crossing = true;
    }
    if (blocked) return false;
    int verdict = evalVia(s, x, y);
    if (verdict == 1 && crossing) verdict = 2;
    if (!(verdict == 1 || (verdict == 2 && s.mayCross))) return false;
    const AIGeom::Vec p{s.originX + x * s.pitch, s.originY + y * s.pitch};
    if (s.pour && reachesPour(s, p)) return true;
    const float g2 = g[c] + static_cast<float>(s.viaCost) + (verdict == 2 ? kCrossingCost : 0.0f);
    const int perLayer = s.nx * s.ny;
    for (int L2 = 0; L2 < layers; ++L2)
        if (L2 != L) offer(s, L2 * perLayer + y * s.nx + x, g2, c, kNoHeading, x, y);
    return false;
}

Router::Ending Router::expand(const Search& s) {
    Ending e;
    const int perLayer = s.nx * s.ny;
    const bool layered = routingLayers.size() >= 2;
    while (!open.empty()) {
        std::pop_heap(open.begin(), open.end(), Later{});
        const Node node = open.back();
        open.pop_back();
        const int c = node.cell;
        const int L = c / perLayer, y = (c % perLayer) / s.nx, x = c % s.nx;
        if (node.f - estimate(s, x, y) > g[c] + kStaleSlack) continue;
        float clr, lm;
        int owner;
        evalCell(s, L, x, y, clr, lm, owner);
        if (owner >= 0 && owner != s.from) {
            e.last = c;
            e.owner = owner;
            return e;
        }
        if (e.expanded >= kExpansionLimit) {
            e.limit = true;
            return e;
        }
        ++e.expanded;
        e.edge = e.edge || x == 0 || y == 0 || x == s.nx - 1 || y == s.ny - 1;
        // A count budget is tested at fixed counts, so that every machine stops at the same
        // cell; the clock every few hundred microseconds, however dear a cell is.
        if (options.expansionLimit > 0 ? e.expanded % kPollEvery == 0 && spent(e.expanded) : searchPoll.passed(end)) {
            e.late = true;
            return e;
        }
        stepFrom(s, c, L, x, y, clr, lm);
        if (layered && viaFrom(s, c, L, x, y, clr, lm)) {
            e.last = c;
            e.intoPour = true;
            return e;
        }
    }
    return e;
}

void Router::keepWay(const Search& s, const Ending& e) {
    found.intoPour = e.intoPour;
    found.owner = e.intoPour ? -1 : e.owner;
    found.originX = s.originX;
    found.originY = s.originY;
    found.pitch = s.pitch;
    found.nx = s.nx;
    found.ny = s.ny;
    found.halfWidth = s.halfWidth;
    for (int c = e.last; c >= 0; c = parent[c]) found.cells.push_back(c);
    std::reverse(found.cells.begin(), found.cells.end());
}

bool Router::onBoard(const Component& c) const { return originFault(c.bounds, extent).empty(); }

Router::Attempt Router::connect(const std::string& net, std::vector<Component>& comps, int from, double width,
                                bool mayCross) {
    Attempt out;
    found = Way();
    if (spent(0)) {
        out.status = Status::OutOfTime;
        out.message = spentText("before it was tried");
        return out;
    }
    if (from < 0 || static_cast<size_t>(from) >= comps.size()) {
        out.status = Status::NoOrigin;
        out.message = "its copper: nothing to route from";
        return out;
    }
    Search s = searchFrom(net, comps, from, width, mayCross);
    const Component& start = comps[from];
    const std::string name = start.label.empty() ? "its copper" : start.label;
    if (const std::string why = originFault(start.bounds, extent); !why.empty()) {
        out.status = Status::NoOrigin;
        out.message = name + why + ": nothing to route from";
        return out;
    }
    // Every other piece off the board: nothing on it can be joined to the start, no search.
    bool onBoard = false;
    for (size_t k = 0; k < comps.size() && !onBoard; ++k)
        onBoard = static_cast<int>(k) != from && originFault(comps[k].bounds, extent).empty();
    if (!onBoard && comps.size() > 1) {
        const Component& other = comps[from == 0 ? 1 : 0];
        out.status = Status::NoOrigin;
        out.end = other.label.empty() ? "copper" : other.label;
        out.message = out.end + originFault(other.bounds, extent) + ": nothing to route from";
        return out;
    }
    const Nearest nearest = nearestOther(s, comps);
    if (!nearest.any) return out;
    touchPieces(s, start);
    const AIGeom::Vec anchor = gridAnchor(start, nearest.pad);

    bool anyStart = false;
    // What the tries measured: the finest pitch fitted; of the searches that found no way, the
    // widest region and its pitch, and whether one covered the whole board or was closed in
    // within its region.
    double finest = 0;
    Searched searched;
    for (int t = 0; t < kTries; ++t) {
        const Fit fit = fitGrid(s, t, comps, nearest.box, anchor);
        if (fit == Fit::Stop) break;
        if (fit == Fit::Skip) continue;
        finest = finest > 0 ? std::min(finest, s.pitch) : s.pitch;
        freshScratch(s);
        const auto t0 = std::chrono::steady_clock::now();
        const int starts = seedStarts(s, start);
        if (options.expansionLimit <= 0 && spent(0)) {
            out.status = Status::OutOfTime;
            out.message = spentText("before a way was found");
            return out;
        }
        if (starts == 0) continue;
        anyStart = true;
        const Ending e = expand(s);
        cellsExpanded += e.expanded;
        if (debug) sayTry(net, start.label, t, s, routingLayers.size(), starts, e, seconds(t0));
        if (e.last >= 0) {
            keepWay(s, e);
            return lay(s, comps, std::move(out));
        }
        if (e.limit) {
            out.status = Status::Limit;
            return out;
        }
        if (e.late || spent(0)) {
            out.status = Status::OutOfTime;
            out.message = spentText("before a way was found");
            return out;
        }
        // A try that covered the board, or whose flood was closed in, is the one the line names.
        const bool whole = s.wholeBoard || !e.edge;
        if (!searched.whole && (whole || s.regionW * s.regionH > searched.w * searched.h))
            searched = {s.regionW, s.regionH, s.pitch, whole};
    }
    if (!anyStart) {
        out.status = Status::NoStart;
        out.message = noStartText(name, width, finest, mayCross);
    } else if (mayCross) {
        out.message = noWayText(searched);
    }
    return out;
}

} // namespace AIRoute::detail

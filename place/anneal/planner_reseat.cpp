// Connector reseat: once the board is laid, every connector on a straight edge moves to the
// edge nearest what its signals reach, directly or by lifting small parts out of the way.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "place/anneal/planner_detail.h"
#include "board/debug_switch.h"

namespace AIPcbPlacer::detail {

using AIGeom::Bounds;
using AIPcbMetrics::Part;

bool reseatAccepted(double cost, double cost0, double signal, double signal0) {
    if (cost < cost0 - 1e-6) return true;
    return signal < 0.75 * signal0 && cost < 1.01 * cost0;
}

namespace {

const char* f1(double v, std::string& keep) {
    keep = AIText::fixed(v, 1);
    return keep.c_str();
}

} // namespace

void Planner::restorePart(int i, const Part& saved) {
    Part& p = board.parts[static_cast<size_t>(i)];
    if (sideOf(p) != sideOf(saved)) flip(p);
    place(p, saved.x, saved.y, saved.rotation);
    p = saved;
}

bool Planner::putBack(int i, const Part& saved, double gap) {
    const size_t k = static_cast<size_t>(i);
    if (fits(i, sideOf(saved), Bounds{saved.minX, saved.minY, saved.maxX, saved.maxY}, gap)) {
        restorePart(i, saved);
        laid[k] = 1;
        return true;
    }
    // Aimed at its old box centre, so the ring search starts from where it stood.
    return placeNear(i, (saved.minX + saved.maxX) / 2, (saved.minY + saved.maxY) / 2, gap, -1, -1);
}

bool Planner::reseatMayLift(int k) const {
    const size_t kk = static_cast<size_t>(k);
    const Part& p = board.parts[kk];
    if (!laid[kk] || pinned[kk] || gridMember[kk] || edgeCode[kk] != 0 || AIPcbMetrics::isConnector(p)) return false;
    return p.pads.size() <= 8 && boxArea(p) <= 60;
}

namespace {

// Reach of the parts the reseat may lift near an edge's foot: along the edge and across it.
constexpr double kLiftAlong = 15;
constexpr double kLiftAcross = 9;

struct EdgeTry {
    double d;
    const char* name;
};

// One connector's reseat: its signal nets, the centre of the pads they reach, the cost and
// signal wire it starts from, and the pose to go back to.
struct Reseat {
    Planner& pl;
    size_t i = 0;
    int ii = 0;
    Part& p;
    const Part saved;
    const char code;
    const bool debug;
    std::vector<int> signalNets;
    double tx = 0, ty = 0, c0 = 0, s0 = 0;
    std::string a, b, c, d, e, f, g, h; // number texts of the debug lines

    Reseat(Planner& planner, size_t part, bool dbg)
        : pl(planner), i(part), ii(static_cast<int>(part)), p(planner.board.parts[part]), saved(p),
          code(planner.edgeCode[part]), debug(dbg) {}

    double signalWire() const {
        double s = 0;
        for (int k : signalNets) s += pl.netLengths[static_cast<size_t>(k)];
        return s;
    }
    void back() {
        pl.restorePart(ii, saved);
        pl.edgeCode[i] = code;
        pl.laid[i] = 1;
    }
    bool aim(const std::map<std::string, int>& netIndex);
    bool atNearestEdge();
    bool withRoomAt(const EdgeTry& edge);
    bool clearOfLifted(const std::vector<std::pair<int, Part>>& lifted);
};

// The signal nets (the supplies when it has none) and the centre of the laid pads on them;
// false when no laid pad is on them.
bool Reseat::aim(const std::map<std::string, int>& netIndex) {
    const AIPcbMetrics::Board& board = pl.board;
    std::set<std::string> signal, supply;
    for (const auto& pad : p.pads) {
        if (pad.net.empty()) continue;
        const std::string kind = board.netKind(pad.net);
        if (kind == "supply")
            supply.insert(pad.net);
        else if (kind != "ground")
            signal.insert(pad.net);
    }
    if (signal.empty()) signal = supply;
    for (const std::string& s : signal) {
        const auto it = netIndex.find(s);
        if (it != netIndex.end()) signalNets.push_back(it->second);
    }
    double sx = 0, sy = 0;
    int count = 0;
    for (size_t k = 0; k < board.parts.size(); ++k) {
        if (k == i || !(pl.laid[k] || pl.pinned[k])) continue;
        const Part& q = board.parts[k];
        for (const auto& pad : q.pads)
            if (!pad.net.empty() && signal.count(pad.net)) {
                const auto pc = AIPcbMetrics::padCentre(q, pad);
                sx += pc.first;
                sy += pc.second;
                ++count;
            }
    }
    if (count == 0) return false;
    tx = sx / count;
    ty = sy / count;
    return true;
}

// The nearest edge with room as the board stands.
bool Reseat::atNearestEdge() {
    if (!pl.placeOnEdge(ii, "", tx, ty, pl.options.gap_mm)) return false;
    pl.initCost();
    const double cost = pl.totalCost();
    if (debug)
        std::fprintf(stderr, "[reseat] %s target (%s, %s): (%s, %s) %c -> (%s, %s) %c, cost %s -> %s\n", p.ref.c_str(),
                     f1(tx, a), f1(ty, b), f1(saved.x, c), f1(saved.y, d), code, f1(p.x, e), f1(p.y, f), pl.edgeCode[i],
                     f1(c0, g), f1(cost, h));
    if (!reseatAccepted(cost, c0, signalWire(), s0)) return false;
    pl.reasons[i] = "connector on the edge nearest what its signals reach, mating face out";
    return true;
}

// The lifted parts the connector now clashes with laid elsewhere, the others back as they
// stood; false when one of them finds no place.
bool Reseat::clearOfLifted(const std::vector<std::pair<int, Part>>& lifted) {
    const Bounds cb = pl.boxOf(ii);
    std::vector<const std::pair<int, Part>*> clash;
    for (const auto& l : lifted) {
        const size_t lk = static_cast<size_t>(l.first);
        const bool apart = sideOf(l.second) != sideOf(p) && !pl.throughPinned[lk] && !pl.throughPinned[i];
        const Bounds lb = pl.boxOf(l.first);
        const double gp = pl.options.gap_mm;
        const bool overlap =
            lb.minX < cb.maxX + gp && cb.minX < lb.maxX + gp && lb.minY < cb.maxY + gp && cb.minY < lb.maxY + gp;
        if (apart || !overlap)
            pl.laid[lk] = 1;
        else
            clash.push_back(&l);
    }
    for (const auto* l : clash)
        if (!pl.putBack(l->first, l->second, pl.options.gap_mm)) return false;
    return true;
}

// The edge with the small parts near its foot lifted out of the way and laid again.
bool Reseat::withRoomAt(const EdgeTry& edge) {
    const AIPcbMetrics::Board& board = pl.board;
    const std::string name = edge.name;
    const bool side = name == "left" || name == "right";
    const double ex = name == "left" ? pl.topRoom.minX : name == "right" ? pl.topRoom.maxX : tx;
    const double ey = name == "top" ? pl.topRoom.minY : name == "bottom" ? pl.topRoom.maxY : ty;
    std::vector<std::pair<int, Part>> lifted;
    for (size_t k = 0; k < board.parts.size(); ++k) {
        if (k == i || !pl.reseatMayLift(static_cast<int>(k))) continue;
        const Part& q = board.parts[k];
        const double dx = std::abs((q.minX + q.maxX) / 2 - ex), dy = std::abs((q.minY + q.maxY) / 2 - ey);
        if (side ? (dy > kLiftAlong || dx > kLiftAcross) : (dx > kLiftAlong || dy > kLiftAcross)) continue;
        lifted.push_back({static_cast<int>(k), q});
        pl.laid[k] = 0;
    }
    if (lifted.empty()) return false;
    pl.laid[i] = 0;
    bool ok = pl.placeOnEdge(ii, name, tx, ty, pl.options.gap_mm);
    if (ok) ok = clearOfLifted(lifted);
    if (ok) {
        pl.initCost();
        const double cost = pl.totalCost();
        if (debug)
            std::fprintf(
                stderr, "[reseat] %s on the %s edge, %zu part(s) lifted: cost %s -> %s, its signals %s -> %s mm\n",
                p.ref.c_str(), name.c_str(), lifted.size(), f1(c0, a), f1(cost, b), f1(s0, c), f1(signalWire(), d));
        if (reseatAccepted(cost, c0, signalWire(), s0)) {
            pl.reasons[i] = "connector on the edge nearest what its signals reach (room made), mating face out";
            for (const auto& l : lifted) pl.laid[static_cast<size_t>(l.first)] = 1;
            return true;
        }
    }
    for (const auto& l : lifted) {
        pl.restorePart(l.first, l.second);
        pl.laid[static_cast<size_t>(l.first)] = 1;
    }
    back();
    return false;
}

} // namespace

int Planner::reseatConnectors() {
    std::set<std::string> stated;
    for (const auto& e : intent.edges) stated.insert(e.ref);
    std::map<std::string, int> netIndex;
    for (size_t k = 0; k < nets.names.size(); ++k) netIndex.emplace(nets.names[k], static_cast<int>(k));
    const bool debug = AIDebug::on("BV_RESEAT_DEBUG");
    int moved = 0;
    for (size_t i = 0; i < board.parts.size() && !stopped; ++i) {
        const Part& p = board.parts[i];
        const bool connector = AIPcbMetrics::isConnector(p);
        const bool isStated = stated.count(p.ref) > 0;
        if (connector && debug)
            std::fprintf(stderr, "[reseat] %s placed %d pinned %d stated %d side %d\n", p.ref.c_str(), laid[i] ? 1 : 0,
                         pinned[i] ? 1 : 0, isStated ? 1 : 0, static_cast<int>(edgeCode[i]));
        const char code = edgeCode[i];
        if (!laid[i] || pinned[i] || isStated || !connector) continue;
        if (code != 'l' && code != 'r' && code != 't' && code != 'b') continue;
        Reseat r(*this, i, debug);
        if (!r.aim(netIndex)) continue;
        initCost();
        r.c0 = totalCost();
        r.s0 = r.signalWire();
        laid[i] = 0;
        if (r.atNearestEdge()) {
            ++moved;
            continue;
        }
        r.back();
        bool done = false;
        const double x0 = topRoom.minX, y0 = topRoom.minY, x1 = topRoom.maxX, y1 = topRoom.maxY;
        std::vector<EdgeTry> edges{
            {r.tx - x0, "left"}, {x1 - r.tx, "right"}, {r.ty - y0, "top"}, {y1 - r.ty, "bottom"}};
        std::stable_sort(edges.begin(), edges.end(), [](const EdgeTry& l, const EdgeTry& rr) { return l.d < rr.d; });
        for (const EdgeTry& edge : edges) {
            if (stopped) break;
            if (r.withRoomAt(edge)) {
                ++moved;
                done = true;
                break;
            }
        }
        if (!done && debug) std::fprintf(stderr, "[reseat] %s stays\n", p.ref.c_str());
    }
    return moved;
}

} // namespace AIPcbPlacer::detail

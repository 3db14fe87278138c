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
    if (fits(i, sideOf(saved), Box{saved.minX, saved.minY, saved.maxX, saved.maxY}, gap)) {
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

int Planner::reseatConnectors() {
    std::set<std::string> stated;
    for (const auto& e : intent.edges) stated.insert(e.ref);
    std::map<std::string, int> netIndex;
    for (size_t k = 0; k < nets.names.size(); ++k) netIndex.emplace(nets.names[k], static_cast<int>(k));
    const bool debug = AIDebug::on("BV_RESEAT_DEBUG");
    std::string a, b, c, d, e, f, g, h;
    int moved = 0;
    const size_t n = board.parts.size();
    for (size_t i = 0; i < n && !stopped; ++i) {
        const int ii = static_cast<int>(i);
        Part& p = board.parts[i];
        const bool connector = AIPcbMetrics::isConnector(p);
        const bool isStated = stated.count(p.ref) > 0;
        if (connector && debug)
            std::fprintf(stderr, "[reseat] %s placed %d pinned %d stated %d side %d\n", p.ref.c_str(), laid[i] ? 1 : 0,
                         pinned[i] ? 1 : 0, isStated ? 1 : 0, static_cast<int>(edgeCode[i]));
        const char code = edgeCode[i];
        if (!laid[i] || pinned[i] || isStated || !connector) continue;
        if (code != 'l' && code != 'r' && code != 't' && code != 'b') continue;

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
        std::vector<int> signalNets;
        for (const std::string& s : signal) {
            const auto it = netIndex.find(s);
            if (it != netIndex.end()) signalNets.push_back(it->second);
        }
        double sx = 0, sy = 0;
        int count = 0;
        for (size_t k = 0; k < n; ++k) {
            if (k == i || !(laid[k] || pinned[k])) continue;
            const Part& q = board.parts[k];
            for (const auto& pad : q.pads)
                if (!pad.net.empty() && signal.count(pad.net)) {
                    const auto pc = AIPcbMetrics::padCentre(q, pad);
                    sx += pc.first;
                    sy += pc.second;
                    ++count;
                }
        }
        if (count == 0) continue;
        const double tx = sx / count, ty = sy / count;
        const auto signalWire = [&] {
            double s = 0;
            for (int k : signalNets) s += netLengths[static_cast<size_t>(k)];
            return s;
        };
        initCost();
        const double c0 = totalCost(), s0 = signalWire();
        const Part saved = p;
        laid[i] = 0;
        const auto putConnectorBack = [&] {
            restorePart(ii, saved);
            edgeCode[i] = code;
            laid[i] = 1;
        };

        bool done = false;
        if (placeOnEdge(ii, "", tx, ty, options.gap_mm)) {
            initCost();
            const double cost = totalCost();
            if (debug)
                std::fprintf(stderr, "[reseat] %s target (%s, %s): (%s, %s) %c -> (%s, %s) %c, cost %s -> %s\n",
                             p.ref.c_str(), f1(tx, a), f1(ty, b), f1(saved.x, c), f1(saved.y, d), code, f1(p.x, e),
                             f1(p.y, f), edgeCode[i], f1(c0, g), f1(cost, h));
            if (reseatAccepted(cost, c0, signalWire(), s0)) {
                reasons[i] = "connector on the edge nearest what its signals reach, mating face out";
                ++moved;
                done = true;
            }
        }
        if (done) continue;
        putConnectorBack();

        struct EdgeTry {
            double d;
            const char* name;
        };
        const double x0 = topRoom.minX, y0 = topRoom.minY, x1 = topRoom.maxX, y1 = topRoom.maxY;
        std::vector<EdgeTry> edges{{tx - x0, "left"}, {x1 - tx, "right"}, {ty - y0, "top"}, {y1 - ty, "bottom"}};
        std::stable_sort(edges.begin(), edges.end(), [](const EdgeTry& l, const EdgeTry& r) { return l.d < r.d; });
        for (const EdgeTry& edge : edges) {
            if (stopped) break;
            const std::string name = edge.name;
            const bool side = name == "left" || name == "right";
            const double ex = name == "left" ? x0 : name == "right" ? x1 : tx;
            const double ey = name == "top" ? y0 : name == "bottom" ? y1 : ty;
            std::vector<std::pair<int, Part>> lifted;
            for (size_t k = 0; k < n; ++k) {
                if (k == i || !reseatMayLift(static_cast<int>(k))) continue;
                const Part& q = board.parts[k];
                const double dx = std::abs((q.minX + q.maxX) / 2 - ex), dy = std::abs((q.minY + q.maxY) / 2 - ey);
                if (side ? (dy > 15 || dx > 9) : (dx > 15 || dy > 9)) continue;
                lifted.push_back({static_cast<int>(k), q});
                laid[k] = 0;
            }
            if (lifted.empty()) continue;
            laid[i] = 0;
            bool ok = placeOnEdge(ii, name, tx, ty, options.gap_mm);
            if (ok) {
                const Box cb = boxOf(ii);
                std::vector<const std::pair<int, Part>*> clash;
                for (const auto& l : lifted) {
                    const size_t lk = static_cast<size_t>(l.first);
                    const bool apart = sideOf(l.second) != sideOf(p) && !throughPinned[lk] && !throughPinned[i];
                    const Box lb = boxOf(l.first);
                    const double gp = options.gap_mm;
                    const bool overlap = lb.x0 < cb.x1 + gp && cb.x0 < lb.x1 + gp && lb.y0 < cb.y1 + gp && cb.y0 < lb.y1 + gp;
                    if (apart || !overlap)
                        laid[lk] = 1;
                    else
                        clash.push_back(&l);
                }
                for (const auto* l : clash)
                    if (!putBack(l->first, l->second, options.gap_mm)) {
                        ok = false;
                        break;
                    }
            }
            if (ok) {
                initCost();
                const double cost = totalCost();
                if (debug)
                    std::fprintf(stderr, "[reseat] %s on the %s edge, %zu part(s) lifted: cost %s -> %s, its signals %s -> %s mm\n",
                                 p.ref.c_str(), name.c_str(), lifted.size(), f1(c0, a), f1(cost, b), f1(s0, c),
                                 f1(signalWire(), d));
                if (reseatAccepted(cost, c0, signalWire(), s0)) {
                    reasons[i] = "connector on the edge nearest what its signals reach (room made), mating face out";
                    for (const auto& l : lifted) laid[static_cast<size_t>(l.first)] = 1;
                    ++moved;
                    done = true;
                    break;
                }
            }
            for (const auto& l : lifted) {
                restorePart(l.first, l.second);
                laid[static_cast<size_t>(l.first)] = 1;
            }
            putConnectorBack();
        }
        if (!done && debug) std::fprintf(stderr, "[reseat] %s stays\n", p.ref.c_str());
    }
    return moved;
}

} // namespace AIPcbPlacer::detail

// The placer's net model: which pads each net joins, what a millimetre of it counts, which
// nets copper carries, and the length estimate of a net and of the whole board.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "board/geom_basic.h"
#include "place/placer.h"
#include "place/placer_detail.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"

namespace AIPcbPlacer {

namespace {

// Numbers the nets by their pads and estimates how much wire they need. buildNets fills vectors
// that share one net index, and netLength turns a net's pins into pad centres for pointsLength to
// measure. Nets on a plane or a signal-layer pour count as carried: they get a small weight and
// are left out of the board's total. A board without pads first gets them from its links, since
// the model reads nets from pads alone.
bool pouredOnSignalLayer(const AIPcbRules::Rules& rules, const std::string& net) {
    for (const AIPcbRules::Layer& layer : rules.layers)
        if (layer.role == 0 && layer.pour == net) return true;
    return false;
}

} // namespace

bool carriedByCopper(const AIPcbRules::Rules& rules, const std::string& net) {
    // Without this test an unnamed net would match a role 0 layer whose pour is empty.
    if (net.empty()) return false;
    return rules.planeLayerFor(net) >= 0 || pouredOnSignalLayer(rules, net);
}

bool isConnector(const AIPcbMetrics::Part& part) { return AIPcbMetrics::isConnector(part); }

double routedWireMm(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules) {
    AIPcbMetrics::Board copy = board;
    // Must come before buildNets, which sees pads and not links; the copy keeps the added pads off
    // the caller's board.
    detail::padsFromLinks(copy);
    const detail::Nets nets = detail::buildNets(copy, rules, nullptr);
    std::vector<std::pair<double, double>> scratch;
    double total = 0;
    for (std::size_t n = 0; n < nets.names.size(); ++n)
        if (!nets.carried[n]) total += detail::netLength(copy, nets.pins[n], scratch);
    return total;
}

namespace detail {

void padsFromLinks(AIPcbMetrics::Board& board) {
    // One part with pads is enough to leave the whole board alone, so real and derived pads don't
    // mix.
    for (const AIPcbMetrics::Part& p : board.parts)
        if (!p.pads.empty()) return;
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < board.parts.size(); ++i) index[board.parts[i].ref] = i;
    auto addEnd = [&](const std::string& ref, double x, double y, const std::string& net) {
        if (ref.empty()) return;
        const auto it = index.find(ref);
        if (it == index.end()) return;
        AIPcbMetrics::Part& part = board.parts[it->second];
        // Turning by the negative rotation brings the link end into the part's own frame. For a
        // part at (10, 10) turned 90, an end at (10, 12) becomes the offset (2, 0).
        const double t = -part.rotation * kPi / 180;
        const double c = std::cos(t), s = std::sin(t);
        const double ux = x - part.x, uy = y - part.y;
        const double dx = ux * c - uy * s, dy = ux * s + uy * c;
        // Several links may end on the same spot; they share one pad, so the net's pin count isn't
        // inflated.
        for (const AIPcbMetrics::Pad& pad : part.pads)
            if (pad.net == net && std::fabs(pad.dx - dx) <= 1e-6 && std::fabs(pad.dy - dy) <= 1e-6) return;
        AIPcbMetrics::Pad pad;
        pad.name = "~" + std::to_string(part.pads.size() + 1);
        pad.net = net;
        pad.dx = dx;
        pad.dy = dy;
        part.pads.push_back(std::move(pad));
    };
    for (const AIPcbMetrics::Link& link : board.links) {
        addEnd(link.fromRef, link.x1, link.y1, link.net);
        addEnd(link.toRef, link.x2, link.y2, link.net);
    }
}

Nets buildNets(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules, const AIPcbIntent::Intent* intent) {
    Nets nets;
    std::map<std::string, std::size_t> number;
    for (std::size_t i = 0; i < board.parts.size(); ++i) {
        const std::vector<AIPcbMetrics::Pad>& pads = board.parts[i].pads;
        for (std::size_t k = 0; k < pads.size(); ++k) {
            if (pads[k].net.empty()) continue;
            // emplace keeps the number a known net already has, so nets are numbered in order of
            // first appearance.
            auto [it, added] = number.emplace(pads[k].net, nets.names.size());
            if (added) {
                nets.names.push_back(pads[k].net);
                nets.pins.emplace_back();
            }
            nets.pins[it->second].push_back({static_cast<int>(i), static_cast<int>(k)});
        }
    }
    const std::size_t count = nets.names.size();
    nets.weights.assign(count, 1.0);
    nets.routingDemand.assign(count, false);
    nets.carried.assign(count, false);
    nets.partNets.assign(board.parts.size(), {});
    for (std::size_t n = 0; n < count; ++n) {
        const std::string& name = nets.names[n];
        const int plane = rules.planeLayerFor(name);
        double weight = 1.0;
        if (plane >= 0) {
            const AIPcbRules::Layer* layer = rules.layer(plane);
            // A plane shared by two or more nets costs 0.3 per millimetre, a plane of its own
            // 0.02.
            weight = layer && layer->nets.size() >= 2 ? 0.3 : 0.02;
            nets.carried[n] = true;
        } else if (pouredOnSignalLayer(rules, name)) {
            weight = 0.02;
            nets.carried[n] = true;
        }
        // Critical nets count three times on top of that: 3 for a routed net, 0.9 on a shared
        // plane.
        if (intent &&
            std::find(intent->criticalNets.begin(), intent->criticalNets.end(), name) != intent->criticalNets.end())
            weight *= 3;
        nets.weights[n] = weight;
        nets.routingDemand[n] = !nets.carried[n] && nets.pins[n].size() <= 32;
        if (nets.pins[n].size() >= 2) {
            // Sorting puts equal parts side by side, so pins on parts 3, 1, 3 list the net once
            // for part 1 and once for part 3.
            int last = -1;
            std::vector<int> parts;
            for (const PinRef& pin : nets.pins[n]) parts.push_back(pin.part);
            std::sort(parts.begin(), parts.end());
            for (int p : parts)
                if (p != last) {
                    nets.partNets[static_cast<std::size_t>(p)].push_back(static_cast<int>(n));
                    last = p;
                }
        }
    }
    return nets;
}

// The pins are indexes into this board's parts and pads, so they hold until either list changes.
// scratch is overwritten; passing the same one again reuses its memory.
double netLength(const AIPcbMetrics::Board& board, const std::vector<PinRef>& pins,
                 std::vector<std::pair<double, double>>& scratch) {
    if (pins.size() < 2) return 0;
    scratch.clear();
    for (const PinRef& pin : pins) {
        const AIPcbMetrics::Part& part = board.parts[static_cast<std::size_t>(pin.part)];
        scratch.push_back(AIPcbMetrics::padCentre(part, part.pads[static_cast<std::size_t>(pin.pad)]));
    }
    return pointsLength(scratch);
}

double pointsLength(const std::vector<std::pair<double, double>>& scratch) {
    const std::size_t n = scratch.size();
    if (n < 2) return 0;
    auto dist = [&](std::size_t a, std::size_t b) {
        return std::hypot(scratch[a].first - scratch[b].first, scratch[a].second - scratch[b].second);
    };
    if (n == 2) return dist(0, 1);
    // Large nets use 0.8 times the summed distance to the mean point, which takes linear time: 100
    // points, each 10 mm from the mean, give 800 mm.
    if (n >= 65) {
        double mx = 0, my = 0;
        for (const auto& p : scratch) {
            mx += p.first;
            my += p.second;
        }
        mx /= static_cast<double>(n);
        my /= static_cast<double>(n);
        double sum = 0;
        for (const auto& p : scratch) sum += std::hypot(p.first - mx, p.second - my);
        return 0.8 * sum;
    }
    double length = 0;
    // The length is the sum of the tree's edges: (0, 0), (3, 0), (3, 4) give 3 + 4 = 7.
    AIGeom::primTree(n, 1e30, dist, [&](std::size_t, std::size_t, double d) { length += d; });
    return length;
}

} // namespace detail
} // namespace AIPcbPlacer

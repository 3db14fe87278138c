// Half-bridges read from part references and pad nets: two three-net switches over one
// switch node, split into high and low side by their power nets, with lead and driver.

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "board/net_utils.h"
#include "place/order/place_order.h"
#include "rules/pcb_roles.h"

namespace AIPlaceOrder {

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;

// One candidate transistor, filled in halfBridges. The pad counts in `nets` let split tell a gate
// from a power net, and pads without a net are left out of them. `part` points into the board's
// own part list, so it is valid as long as that list is unchanged.
struct Switch {
    const Part* part = nullptr;
    std::map<std::string, int> nets; // net -> pads of the part on it
};

using PartsOnNet = std::map<std::string, std::vector<const Part*>>;

bool isRail(const std::string& net) { return AINetUtils::isGroundName(net) || AINetUtils::isSupplyName(net); }

// Gate and power net of a switch beside the node; false when they cannot be told apart.
bool split(const Switch& s, const std::string& node, std::string& gate, std::string& power) {
    std::vector<std::pair<std::string, int>> other;
    for (const auto& [net, pads] : s.nets)
        if (net != node) other.emplace_back(net, pads);
    // Besides the node exactly two nets must remain, one for the gate and one for power.
    if (other.size() != 2) return false;
    const auto& [a, padsA] = other[0];
    const auto& [b, padsB] = other[1];
    // The net on fewer pads is taken as the gate: with one pad on net A and three on net B, A is
    // the gate and B the power net.
    if (padsA != padsB) {
        gate = padsA < padsB ? a : b;
        power = padsA < padsB ? b : a;
        return true;
    }
    const bool railA = isRail(a), railB = isRail(b);
    // With equal pad counts the names decide, and that needs exactly one rail. Two rails or none
    // leave the roles open, so the pair is dropped by the caller.
    if (railA == railB) return false;
    power = railA ? a : b;
    gate = railA ? b : a;
    return true;
}

bool isIcPrefix(const std::string& p) { return p == "U" || p == "IC"; }

// Picks the first reference in natural order among the wire pads, connectors, L and PAD parts on
// the node, so the result does not depend on board order. Empty when the node has no such part.
std::string leadOf(const PartsOnNet& index, const std::string& node, const Part* high, const Part* low) {
    const Part* lead = nullptr;
    const auto it = index.find(node);
    if (it == index.end()) return {};
    for (const Part* p : it->second) {
        if (p == high || p == low) continue;
        const std::string pre = prefix(p->ref);
        const bool candidate =
            AIPcbRoles::solderWirePad(*p) || AIPcbMetrics::isConnector(*p) || pre == "L" || pre == "PAD";
        if (candidate && (!lead || naturalLess(p->ref, lead->ref))) lead = p;
    }
    return lead ? lead->ref : std::string();
}

// Looks for an IC directly on the gate net, then for one behind a two-pad series resistor. An IC
// on the gate net itself wins even when a resistor earlier in the list has already led to another
// one.
std::string driverOn(const PartsOnNet& index, const std::string& gate) {
    std::string driver;
    const auto it = index.find(gate);
    if (it == index.end()) return driver;
    for (const Part* p : it->second) {
        const std::string pre = prefix(p->ref);
        if (isIcPrefix(pre)) return p->ref;
        if (pre != "R" || p->pads.size() != 2) continue;
        for (const AIPcbMetrics::Pad& pad : p->pads) {
            // Skipping the gate's own pad leaves the far side of the resistor, which is the net to
            // search for the IC.
            if (pad.net.empty() || pad.net == gate) continue;
            const auto far = index.find(pad.net);
            if (far == index.end()) continue;
            // The loop runs on after a hit, so among several ICs behind resistors the last one met
            // is kept.
            for (const Part* q : far->second)
                if (isIcPrefix(prefix(q->ref))) driver = q->ref;
        }
    }
    return driver;
}

} // namespace

std::string prefix(const std::string& ref) { return AIText::leadingLetters(ref); }

std::vector<HalfBridge> halfBridges(const Board& board) {
    PartsOnNet index;
    std::vector<Switch> switches;
    for (const Part& part : board.parts) {
        Switch s{&part, {}};
        for (const AIPcbMetrics::Pad& pad : part.pads)
            if (!pad.net.empty()) ++s.nets[pad.net];
        // Going through the distinct nets rather than the pads enters a part once per net, however
        // many pads it has there. This must come before `s` is moved into `switches`.
        for (const auto& entry : s.nets) index[entry.first].push_back(&part);
        if (prefix(part.ref) == "Q" && s.nets.size() == 3) switches.push_back(std::move(s));
    }

    std::vector<HalfBridge> out;
    for (std::size_t i = 0; i < switches.size(); ++i)
        for (std::size_t j = i + 1; j < switches.size(); ++j) {
            const Switch& si = switches[i];
            const Switch& sj = switches[j];
            std::vector<std::string> shared;
            for (const auto& entry : si.nets)
                if (sj.nets.count(entry.first)) shared.push_back(entry.first);
            // Two transistors in parallel share all three nets and are no bridge. A single shared
            // rail is refused too, since two low-side switches on one ground meet there without
            // forming a switch node.
            if (shared.size() != 1 || isRail(shared[0])) continue;
            const std::string& node = shared[0];
            std::string gateI, powerI, gateJ, powerJ;
            if (!split(si, node, gateI, powerI) || !split(sj, node, gateJ, powerJ)) continue;

            const bool groundI = AINetUtils::isGroundName(powerI), groundJ = AINetUtils::isGroundName(powerJ);
            const bool supplyI = AINetUtils::isSupplyName(powerI), supplyJ = AINetUtils::isSupplyName(powerJ);
            bool iHigh;
            if (groundI && !groundJ) iHigh = false;
            else if (groundJ && !groundI) iHigh = true;
            else if (supplyI && !supplyJ) iHigh = true;
            else if (supplyJ && !supplyI) iHigh = false;
            else continue;

            const Switch& high = iHigh ? si : sj;
            const Switch& low = iHigh ? sj : si;
            HalfBridge b;
            b.high = high.part->ref;
            b.low = low.part->ref;
            b.node = node;
            b.supply = iHigh ? powerI : powerJ;
            b.returnNet = iHigh ? powerJ : powerI;
            b.highGate = iHigh ? gateI : gateJ;
            b.lowGate = iHigh ? gateJ : gateI;
            b.lead = leadOf(index, node, high.part, low.part);
            b.driver = driverOn(index, b.highGate);
            // The low gate is searched only when the high gate leads to no IC.
            if (b.driver.empty()) b.driver = driverOn(index, b.lowGate);
            out.push_back(std::move(b));
        }
    // Stability keeps bridges whose node names compare equal in the order in which their pairs
    // were found.
    std::stable_sort(out.begin(), out.end(),
                     [](const HalfBridge& a, const HalfBridge& b) { return naturalLess(a.node, b.node); });
    return out;
}

} // namespace AIPlaceOrder

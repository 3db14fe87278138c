// The placement order read from the circuit: commutation loops, switcher hot loops, gate
// drives, Kelvin current senses, crystal clocks and controllers, with its text, the regroup
// of placer groups by channel and the currents the switch nodes carry.

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/net_utils.h"
#include "board/text.h"
#include "place/order/place_order.h"
#include "place/order/place_order_detail.h"
#include "rules/pcb_roles.h"

namespace AIPlaceOrder {

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;

// Turns nets and part roles into placement stages in four tiers: current loops first, then gate
// drives and shunts, then crystals, then controllers. read() finds the half-bridges before
// anything else, because the switch nodes and drivers that later stages look for come from them.
// It then sorts the stages by tier and records the lowest tier of each part. regroup() carries
// those tiers over to the placer's groups and describe() prints them, while carries() reads the
// half-bridges from the board again and needs no Order.
bool isIc(const Part& p) {
    const std::string x = prefix(p.ref);
    return x == "U" || x == "IC";
}
bool isResistor(const Part& p) { return prefix(p.ref) == "R"; }
bool isCapacitor(const Part& p) { return prefix(p.ref) == "C"; }

// Each net comes once and in byte order. read() fills its net index from this, so a part with ten
// ground pads is listed once on ground.
std::vector<std::string> netsOf(const Part& p) {
    std::set<std::string> s;
    for (const AIPcbMetrics::Pad& pad : p.pads)
        if (!pad.net.empty()) s.insert(pad.net);
    return {s.begin(), s.end()};
}

// The two distinct nets of a two-pad part; false otherwise.
bool twoNets(const Part& p, std::string& a, std::string& b) {
    // With two pads, a and b are written even when the answer is false, so callers may use them
    // only after a true one.
    if (p.pads.size() != 2) return false;
    a = p.pads[0].net;
    b = p.pads[1].net;
    return !a.empty() && !b.empty() && a != b;
}

// A leading decimal number: sign, digits with one point, an exponent only when its digits
// follow. No locale, no infinities, NaNs or hexadecimal forms.
bool leadingNumber(const std::string& s, double& value, std::size_t& end) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && AIText::isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && AIText::isDigit(s[i])) ++i, ++digits;
    }
    // A lone sign or point has no digits and is refused, while ".5" and "5." pass.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // k looks ahead and i follows only once a digit is seen: "2e3" is read whole, but "2e" and
        // "2e+" end after the 2 and leave the rest to the caller.
        std::size_t k = i + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && AIText::isDigit(s[k])) {
            while (k < s.size() && AIText::isDigit(s[k])) ++k;
            i = k;
        }
    }
    // "0x1p3" reads as 0 followed by "x1p3": hexadecimal forms are not numbers here.
    if (!AIText::parseDouble(s.substr(0, i), value)) return false;
    // The index of the first character after the number, 3 for "4.7k". It is left alone on
    // failure.
    end = i;
    return true;
}

} // namespace

// Resistance in ohms, or -1 when no number leads the text. Only the first word is read, so "5m 1%"
// gives 0.005, and the letter right after the number sets the scale: "10k" gives 10000.
double detail::ohms(const std::string& valueText) {
    std::string v = valueText.substr(0, valueText.find_first_of(" \t"));
    if (v.empty()) return -1;
    const std::size_t r = v.find_first_of("rR");
    // An R before a digit stands for the decimal point: "4R7" becomes 4.7 and "R005" becomes .005.
    // In "10R" no digit follows, so the R stays and is passed over as a unit.
    if (r != std::string::npos && r + 1 < v.size() && AIText::isDigit(v[r + 1])) v[r] = '.';
    double number = 0;
    std::size_t end = 0;
    if (!leadingNumber(v, number, end)) return -1;
    const std::string rest = v.substr(end);
    // Case decides here, since m is a thousandth and M a million; only k is taken in both cases.
    if (rest.rfind("m", 0) == 0) return number * 0.001;
    if (rest.rfind("u", 0) == 0 || rest.rfind("\xC2\xB5", 0) == 0) return number * 0.000001;
    if (rest.rfind("k", 0) == 0 || rest.rfind("K", 0) == 0) return number * 1000;
    if (rest.rfind("M", 0) == 0) return number * 1000000;
    return number;
}

Order read(const Board& board) { return read(board, AIPcbRoles::analyse(board)); }

Order read(const Board& board, const AIPcbRoles::Analysis& analysis) {
    Order order;
    order.halfBridges = halfBridges(board);
    Channels ch = channels(board);
    order.channels = std::move(ch.channels);
    order.twins = std::move(ch.twins);
    order.source = std::move(ch.source);

    // These pointers refer to the caller's board and serve only during this call; the stages keep
    // references as text.
    std::map<std::string, std::vector<const Part*>> onNet;
    std::map<std::string, const Part*> byRef;
    for (const Part& p : board.parts) {
        // emplace keeps the first part when a reference occurs twice.
        byRef.emplace(p.ref, &p);
        for (const std::string& n : netsOf(p)) onNet[n].push_back(&p);
    }
    auto partsOn = [&](const std::string& net) -> const std::vector<const Part*>& {
        // Gives the lambda an empty list to return by reference for an unknown net, without adding
        // that net to the index.
        static const std::vector<const Part*> none;
        auto it = onNet.find(net);
        return it == onNet.end() ? none : it->second;
    };
    // Drops references that are not on the board, and then the stage itself if none are left.
    // Callers can therefore pass names they have not looked up. The anchor is not checked.
    auto add = [&](int tier, std::string name, std::vector<std::string> parts, std::string anchor, std::string why) {
        parts.erase(std::remove_if(parts.begin(), parts.end(), [&](const std::string& r) { return !byRef.count(r); }),
                    parts.end());
        if (parts.empty()) return;
        order.stages.push_back({tier, std::move(name), std::move(parts), std::move(anchor), std::move(why)});
    };

    std::set<std::string> switchNodes;
    for (const HalfBridge& h : order.halfBridges) {
        // The drive and control stages below test against this set, so it must be filled before
        // them.
        switchNodes.insert(h.node);
        const std::string w = h.lead.empty() ? "the node short" : "the node at " + h.lead;
        add(0, "bridge " + h.node, {h.high, h.low}, h.lead,
            "the commutation loop (" + h.supply + " through " + h.high + " and " + h.low + " to " + h.returnNet +
                ") carries the fastest current change on the board: the two switches side by side with " + w +
                ", their supply and return under them");
    }
    for (const AIPcbRoles::Block& b : analysis.blocks) {
        if (b.kind != "switching_regulator") continue;
        std::vector<std::string> parts;
        for (const auto& [key, value] : b.roles) {
            // Roles are matched by their key: ic, diode and inductor exactly, input_cap anywhere
            // in the key, switch at its start. Parts in other roles stay out of the loop.
            const bool loop = key == "ic" || key == "diode" || key == "inductor" ||
                              key.find("input_cap") != std::string::npos || key.rfind("switch", 0) == 0;
            if (loop && byRef.count(value)) parts.push_back(value);
        }
        auto ic = b.roles.find("ic");
        add(0, "hot loop " + b.id, parts, ic == b.roles.end() ? "" : ic->second,
            "the switcher's input capacitor, switch and diode close the loop its current is chopped in: as small an "
            "area as the parts allow, at the IC");
    }

    // A driver may serve several half-bridges, so the set reduces it to one stage. The natural
    // sort then puts U2 before U10, an order the stable sort at the end keeps.
    std::set<std::string> driverSet;
    for (const HalfBridge& h : order.halfBridges)
        if (!h.driver.empty()) driverSet.insert(h.driver);
    std::vector<std::string> drivers(driverSet.begin(), driverSet.end());
    std::sort(drivers.begin(), drivers.end(), [](const std::string& a, const std::string& b) { return naturalLess(a, b); });

    for (const std::string& d : drivers) {
        auto dp = byRef.find(d);
        // A driver missing from the board has no nets, so no part lies across it, and add() then
        // drops the stage.
        const std::vector<std::string> dn = dp == byRef.end() ? std::vector<std::string>() : netsOf(*dp->second);
        const std::set<std::string> driverNets(dn.begin(), dn.end());
        std::set<std::string> gates;
        std::string anchor;
        for (const HalfBridge& h : order.halfBridges)
            if (h.driver == d) {
                gates.insert(h.highGate);
                gates.insert(h.lowGate);
                // The stage is anchored at the high switch of the driver's first half-bridge.
                if (anchor.empty()) anchor = h.high;
            }
        std::vector<std::string> parts{d};
        for (const Part& p : board.parts) {
            std::string a, b;
            if (p.ref == d || !twoNets(p, a, b)) continue;
            // One end on the driver and the other on a net of the given set, whichever way round
            // the part's pads are numbered.
            auto across = [&](const std::set<std::string>& other) {
                return (driverNets.count(a) && other.count(b)) || (driverNets.count(b) && other.count(a));
            };
            // A gate resistor runs from a driver net to a gate net, and a bootstrap capacitor from
            // a driver net to a switch node. Being tied to the driver alone is not enough for
            // either.
            if ((isResistor(p) && across(gates)) || (isCapacitor(p) && across(switchNodes))) parts.push_back(p.ref);
        }
        add(1, "drive " + d, parts, anchor,
            "the gate loop \u2014 driver out, through the gate resistor to the gate and back by the source \u2014 is "
            "short or the gate rings; each bootstrap capacitor at the pins it charges");
    }

    for (const Part& s : board.parts) {
        std::string a, b;
        if (!isResistor(s) || !twoNets(s, a, b)) continue;
        const double r = detail::ohms(s.value);
        // Takes only shunts: "5m" reads as 0.005 and passes, "0R1" reads as 0.1 and does not. A
        // zero-ohm link and the -1 of an unreadable value fail the lower bound.
        if (!(r > 0 && r < 0.1)) continue;
        // For each IC, the shunt nets it reaches, either directly or through one resistor.
        // `series` holds the resistors passed on the way, so that they join the stage.
        std::map<std::string, std::set<std::string>> reaches;
        std::map<std::string, std::vector<std::string>> series;
        for (const std::string& n : netsOf(s))
            for (const Part* q : partsOn(n)) {
                if (isIc(*q)) {
                    reaches[q->ref].insert(n);
                } else if (isResistor(*q) && q != &s && q->pads.size() == 2 && !AINetUtils::isGroundName(n) &&
                           !AINetUtils::isSupplyName(n)) {
                    // Looks one resistor further, to the ICs on its other net, and credits them
                    // with the shunt's net n. This is not done from ground or a supply, where
                    // unrelated resistors would qualify.
                    for (const AIPcbMetrics::Pad& pad : q->pads) {
                        if (pad.net.empty() || pad.net == n) continue;
                        for (const Part* t : partsOn(pad.net))
                            if (isIc(*t)) {
                                reaches[t->ref].insert(n);
                                series[t->ref].push_back(q->ref);
                            }
                    }
                }
            }
        std::vector<std::string> parts{s.ref};
        for (const auto& [ic, nets] : reaches) {
            // The amplifier must reach both ends of the shunt, and a gate driver does not count as
            // one. The first match in byte order is taken with its series resistors; without a
            // match the shunt is a stage by itself.
            if (nets.size() < 2 || driverSet.count(ic)) continue;
            const auto& sr = series[ic];
            parts.insert(parts.end(), sr.begin(), sr.end());
            parts.push_back(ic);
            break;
        }
        add(1, "sense " + s.ref, parts, s.ref,
            "the amplifier reads the shunt's own pads (Kelvin): its two lines leave the shunt's pads side by side, "
            "never the power copper the current shares");
    }

    for (const AIPcbRoles::Block& b : analysis.blocks) {
        if (b.kind != "crystal") continue;
        auto ic = b.roles.find("ic");
        add(2, "clock " + b.id, b.parts, ic == b.roles.end() ? "" : ic->second,
            "the crystal and its load capacitors at the chip's oscillator pins: the loop is a few millimetres or the "
            "clock drifts and radiates");
    }

    for (const std::string& d : drivers) {
        auto dp = byRef.find(d);
        if (dp == byRef.end()) continue;
        std::set<std::string> controllers;
        for (const std::string& n : netsOf(*dp->second)) {
            // Sharing a rail or a switch node with the driver does not make an IC its controller;
            // only the remaining nets count.
            if (AINetUtils::isGroundName(n) || AINetUtils::isSupplyName(n) || switchNodes.count(n)) continue;
            for (const Part* q : partsOn(n))
                if (isIc(*q) && q->ref != d && !driverSet.count(q->ref)) controllers.insert(q->ref);
        }
        // A controller that commands two drivers gets a stage at each of them.
        for (const std::string& c : controllers)
            add(3, "control " + c, {c}, d,
                "the controller beside the driver it commands: its PWM lines short and away from the switching nodes");
    }

    // Stable, so stages of one tier keep the order in which they were added.
    std::stable_sort(order.stages.begin(), order.stages.end(), [](const Stage& a, const Stage& b) { return a.tier < b.tier; });
    // Relies on the sort above: emplace keeps the first entry, which is then the lowest tier. A
    // part in both a tier 0 bridge and a tier 1 drive is recorded as 0.
    for (const Stage& s : order.stages)
        for (const std::string& r : s.parts) order.tierOf.emplace(r, s.tier);
    return order;
}

// Channels come first as groups of their own. The given groups follow without the parts a channel
// has taken, and a group left empty is dropped.
std::vector<AIPcbPlacer::Group> regroup(const std::vector<AIPcbPlacer::Group>& groups, const Order& order) {
    std::vector<AIPcbPlacer::Group> out;
    std::set<std::string> inChannel;
    for (const Channel& c : order.channels) {
        out.push_back({"channel " + c.name, c.parts, -1});
        inChannel.insert(c.parts.begin(), c.parts.end());
    }
    for (const AIPcbPlacer::Group& g : groups) {
        std::vector<std::string> refs;
        for (const std::string& r : g.refs)
            if (!inChannel.count(r)) refs.push_back(r);
        if (!refs.empty()) out.push_back({g.name, refs, -1});
    }
    if (order.tierOf.empty()) return out;
    for (AIPcbPlacer::Group& g : out)
        for (const std::string& r : g.refs) {
            auto it = order.tierOf.find(r);
            // A negative order means no tier yet. The group takes the lowest tier among its parts,
            // so 2, 0 and 1 give 0, and a group without a staged part stays at -1.
            if (it != order.tierOf.end() && (g.order < 0 || it->second < g.order)) g.order = it->second;
        }
    return out;
}

std::string describe(const Order& order) {
    std::string out = "PLACEMENT ORDER \u2014 read from the circuit, not from the parts' sizes\n";
    const auto& hbs = order.halfBridges;
    if (!hbs.empty()) {
        out += "  half-bridges: " + std::to_string(hbs.size()) + "\n";
        for (std::size_t i = 0; i < hbs.size() && i < 6; ++i) {
            const HalfBridge& h = hbs[i];
            out += "    " + h.node + ": " + h.high + " (high, from " + h.supply + ") over " + h.low + " (low, to " +
                   h.returnNet + ")";
            if (!h.lead.empty()) out += ", its lead " + h.lead;
            if (!h.driver.empty()) out += ", driven by " + h.driver;
            out += "\n";
        }
        if (hbs.size() > 6) out += "    +" + std::to_string(hbs.size() - 6) + " more\n";
    }
    if (!order.channels.empty()) {
        out += "  channels: " + std::to_string(order.channels.size()) + ", read from " + order.source + "\n";
        for (std::size_t i = 0; i < order.channels.size(); ++i) {
            const Channel& c = order.channels[i];
            // The twin list may be shorter than the channel list, in which case the missing
            // entries print as 0.
            const std::size_t twins = i < order.twins.size() ? order.twins[i].size() : 0;
            out += "    " + c.name + ": " + std::to_string(c.parts.size()) + " part(s), " + std::to_string(twins) +
                   " with a twin in " + order.channels[0].name + " (" + joined(c.parts, 6) + ")\n";
        }
        out += "    each channel is placed as one group, and the best-laid one repeated on the others\n";
    }
    if (order.stages.empty()) {
        out += "  no switching stage, drive, sense or clock read: the parts go by their wire\n";
        return out;
    }
    out += "  in this order:\n";
    // Keeps the kinds in order of first appearance, which follows the tiers; the map alone would
    // list them in byte order.
    std::vector<std::string> kinds;
    std::map<std::string, std::vector<const Stage*>> byKind;
    for (const Stage& s : order.stages) {
        // The kind is the name up to its last blank, so "hot loop X" is of kind "hot loop" with
        // subject "X".
        const std::size_t blank = s.name.rfind(' ');
        const std::string kind = blank == std::string::npos ? s.name : s.name.substr(0, blank);
        if (!byKind.count(kind)) kinds.push_back(kind);
        byKind[kind].push_back(&s);
    }
    for (const std::string& kind : kinds) {
        const auto& list = byKind[kind];
        // The first two stages of a kind are written out with their reasons and the others only
        // named: of five bridges, two appear in full and three on one line.
        for (std::size_t i = 0; i < list.size() && i < 2; ++i) {
            const Stage& s = *list[i];
            out += "    " + std::to_string(s.tier) + ". " + s.name + ": " + joined(s.parts, 6) +
                   (s.anchor.empty() ? "" : " at " + s.anchor) + " \u2014 " + s.why + "\n";
        }
        if (list.size() > 2) {
            std::vector<std::string> subjects;
            for (std::size_t i = 2; i < list.size(); ++i) {
                const std::size_t blank = list[i]->name.rfind(' ');
                subjects.push_back(blank == std::string::npos ? list[i]->name : list[i]->name.substr(blank + 1));
            }
            // The first stage's tier can speak for all, because read() gives every stage of a kind
            // the same tier.
            out += "    " + std::to_string(list.front()->tier) + ". and " + kind + " " + joined(subjects, 10) + ", alike\n";
        }
    }
    out += "    then decoupling at its pins and the rest by its wire\n";
    return out;
}

// Gives the same current to each switch node whose lead is a solder wire pad, a connector or a
// part with the PAD prefix. Nodes with any other lead, or none, are absent from the map.
std::map<std::string, double> carries(const Board& board, double amps) {
    std::map<std::string, double> out;
    // Written as a negation so that NaN is turned away along with zero and negative currents.
    if (!(amps > 0)) return out;
    for (const HalfBridge& h : halfBridges(board)) {
        if (h.lead.empty() || h.node.empty()) continue;
        for (const Part& p : board.parts)
            if (p.ref == h.lead) {
                if (AIPcbRoles::solderWirePad(p) || AIPcbMetrics::isConnector(p) || prefix(p.ref) == "PAD")
                    out[h.node] = amps;
                break;
            }
    }
    return out;
}

} // namespace AIPlaceOrder

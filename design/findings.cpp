#include "design/findings.h"

#include "board/net_utils.h"
#include "board/text.h"
#include "design/contract_findings.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_map>

namespace AIGraph {

bool floatingSupplyPin(const std::string& pinName) {
    std::string s;
    for (char ch : pinName)
        if (AIText::isAlnum(ch)) s.push_back(AIText::upperAscii(ch));
    while (!s.empty() && AIText::isDigit(s.back())) s.pop_back();
    static constexpr std::array<std::string_view, 12> kNames{"BST", "VBS", "BOOT", "VBOOT", "VB", "VS",
                                                             "HB",  "HS",  "SW",   "LX",    "PH", "PHASE"};
    auto listed = [](std::string_view t) { return std::find(kNames.begin(), kNames.end(), t) != kNames.end(); };
    if (listed(s)) return true;
    if (s.size() > 2 && std::string_view("ABCUVW").find(s.back()) != std::string_view::npos)
        return listed(std::string_view(s).substr(0, s.size() - 1));
    return false;
}

bool isExplicitNoConnect(const std::string& net) { return net.rfind("unconnected-", 0) == 0; }

std::string identity(const Finding& finding) { return finding.code + '\x1f' + finding.subject; }

namespace {

bool isPowerPin(const Pin& p) { return p.type.rfind("power", 0) == 0; }

std::string refOfEntry(const std::string& entry) { return entry.substr(0, entry.find(':')); }

// "U1 (5), R2 (3)": the five highest counts.
std::string worst(const std::map<std::string, int>& counts) {
    std::vector<std::pair<std::string, int>> rows(counts.begin(), counts.end());
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string out;
    for (size_t i = 0; i < rows.size() && i < 5; ++i)
        out += (i ? ", " : "") + rows[i].first + " (" + std::to_string(rows[i].second) + ")";
    return out;
}

std::string q(const std::string& s) { return "\"" + s + "\""; }

struct Writer {
    std::vector<Finding>& out;
    void operator()(const char* code, const char* severity, const std::string& subject, const std::string& message) {
        out.push_back({code, severity, subject, message, "", "structural"});
    }
};

void structural(Design& d, bool summarize, bool contractsLoaded) {
    Writer write{d.findings};
    std::unordered_map<std::string, size_t> compByRef;
    for (size_t i = 0; i < d.components.size(); ++i) compByRef.emplace(d.components[i].ref, i);

    // Pins: power pins off the rails, floating pins; power pins by net for the short check.
    std::vector<std::pair<std::string, std::string>> floating;
    std::map<std::string, int> floatingPer;
    std::unordered_map<std::string, std::vector<std::pair<const Component*, const Pin*>>> powerOnNet;
    size_t totalPins = 0;
    for (const Component& c : d.components) {
        totalPins += c.pins.size();
        for (const Pin& p : c.pins) {
            if (p.net.empty()) {
                floating.emplace_back(c.ref + ":" + p.number, p.name.empty() ? "pin is not connected to any net"
                                                                             : "pin " + q(p.name) + " is not connected to any net");
                ++floatingPer[c.ref];
                continue;
            }
            if (!isPowerPin(p)) continue;
            const bool bootstrap = floatingSupplyPin(p.name);
            if (!p.name.empty() && !bootstrap) powerOnNet[p.net].emplace_back(&c, &p);
            if (bootstrap) continue;
            const Net* net = d.findNet(p.net);
            if (!net || !isRail(net->kind))
                write("POWER_PIN_ON_SIGNAL", "warning", c.ref + ":" + p.number,
                      "power pin sits on " + q(p.net) + ", which is not a recognised rail");
        }
    }

    // Rails shorted by a ground pin and a supply pin on one net.
    for (const auto& [name, net] : d.nets) {
        if (isExplicitNoConnect(name)) continue;
        auto it = powerOnNet.find(name);
        if (it == powerOnNet.end()) continue;
        std::string ground, supply;
        for (const auto& [c, p] : it->second) {
            std::string u;
            for (char ch : p->name)
                if (AIText::isAlnum(ch)) u.push_back(AIText::upperAscii(ch));
            const std::string text = c->ref + ":" + p->number + " (" + p->name + ")";
            if (AINetUtils::isGroundName(p->name) || u == "COM" || u.rfind("VSS", 0) == 0) {
                if (ground.empty()) ground = text;
            } else if (AINetUtils::isSupplyName(p->name) && u != "VREF") {
                if (supply.empty()) supply = text;
            }
        }
        if (!ground.empty() && !supply.empty())
            write("RAIL_SHORT", "error", name,
                  "net " + q(name) + " joins ground pin " + ground + " and supply pin " + supply +
                      ": the supply is shorted to ground");
    }

    const size_t nFloat = floating.size();
    if (summarize && (nFloat > 25 || (totalPins > 0 && 5 * nFloat > 2 * totalPins)))
        write("FLOATING_PINS_BULK", "warning", "board",
              std::to_string(nFloat) + " of " + std::to_string(totalPins) + " pins are unconnected, across " +
                  std::to_string(floatingPer.size()) + " component(s). Worst: " + worst(floatingPer) +
                  ". A whole part appearing here means it was never wired, not that its pins are individually unused.");
    else
        for (const auto& [subject, message] : floating) write("FLOATING_PIN", "warning", subject, message);

    // Single-pin nets.
    std::vector<const Net*> single;
    std::map<std::string, int> singlePer;
    int noConnects = 0;
    for (const auto& [name, net] : d.nets) {
        if (net.pins.size() != 1) continue;
        if (isExplicitNoConnect(name)) {
            ++noConnects;
            continue;
        }
        single.push_back(&net);
        ++singlePer[refOfEntry(net.pins[0])];
    }
    if (noConnects > 0)
        write("EXPLICIT_NO_CONNECT", "info", "board",
              std::to_string(noConnects) +
                  " pin(s) carry a No-Connect flag from the schematic. They are excluded from the unconnected-pin checks: "
                  "the flag is the designer saying the pin is meant to be left open.");
    if (summarize && single.size() > 15)
        write("SINGLE_PIN_NETS_BULK", "warning", "board",
              std::to_string(single.size()) + " nets have only one pin, across " + std::to_string(singlePer.size()) +
                  " component(s). Worst: " + worst(singlePer) +
                  ". Unused pins are normal; a whole part appearing here usually means it was never wired.");
    else
        for (const Net* net : single) {
            const Net* again = d.findNet(net->name);
            write("SINGLE_PIN_NET", "warning", net->name,
                  "net has only one pin (" + (again && !again->pins.empty() ? again->pins[0] : std::string("?")) + ")");
        }

    // Pads against the schematic pins.
    std::vector<std::pair<std::string, std::string>> netless;
    std::map<std::string, int> netlessPer;
    std::vector<std::pair<std::string, std::vector<std::string>>> noPin;
    size_t numbered = 0;
    for (const Footprint& f : d.footprints) {
        auto ci = compByRef.find(f.ref);
        const Component* comp = ci == compByRef.end() ? nullptr : &d.components[ci->second];
        std::vector<std::string> missing;
        for (const Pad& pad : f.pads) {
            if (pad.number.empty() || pad.number == "~" || pad.number == "None") continue;
            ++numbered;
            if (!pad.net.empty() || !comp) continue;
            const Pin* pin = nullptr;
            for (const Pin& p : comp->pins)
                if (p.number == pad.number) {
                    pin = &p;
                    break;
                }
            if (!pin) {
                missing.push_back(pad.number);
            } else if (!pin->net.empty() && !isExplicitNoConnect(pin->net)) {
                netless.emplace_back(f.ref + ":" + pad.number, pin->net);
                ++netlessPer[f.ref];
            }
        }
        if (!missing.empty()) noPin.emplace_back(f.ref, std::move(missing));
    }
    const size_t nNetless = netless.size();
    if (summarize && (nNetless > 20 || (numbered >= 1 && 10 * nNetless > 3 * numbered)))
        write("NETLESS_PADS_BULK", "error", "board",
              std::to_string(nNetless) + " of " + std::to_string(numbered) +
                  " pads have no net although their schematic pin has one. Worst: " + worst(netlessPer) +
                  ". Usually one cause: the schematic was never pushed to the PCB — Update PCB from Schematic carries "
                  "the nets across.");
    else
        for (const auto& [subject, net] : netless)
            write("NETLESS_PAD", "error", subject,
                  "the schematic puts this pin on " + q(net) +
                      " but its pad has no net: the PCB is behind the schematic (Update PCB from Schematic), and a "
                      "trace landing on the pad is a clearance error");
    for (const auto& [ref, pads] : noPin) {
        const bool one = pads.size() == 1;
        std::string list;
        for (size_t i = 0; i < pads.size(); ++i) list += (i ? ", " : "") + pads[i];
        write("NETLESS_PAD_NO_PIN", "warning", one ? ref + ":" + pads[0] : ref,
              std::string(one ? "pad " : "pads ") + list + " of " + ref + (one ? " has" : " have") +
                  " no pin in the symbol, so nothing can give " + (one ? "it" : "them") +
                  " a net. Fine if those contacts are meant to stay open (unused SuperSpeed pairs, shield tabs); "
                  "otherwise the symbol does not match its footprint");
    }

    // Schematic against PCB.
    if (!d.footprints.empty() && d.components.empty()) {
        write("SCHEMATIC_NOT_READ", "error", "board",
              "The PCB has " + std::to_string(d.footprints.size()) +
                  " footprint(s) but no schematic component was loaded, so nothing can be compared against it. This is "
                  "a load failure, not a finding about the board — check that the project file lists its schematic "
                  "sheets and that they exist.");
    } else if (!d.footprints.empty()) {
        std::set<std::string> placed;
        for (const Footprint& f : d.footprints) placed.insert(f.ref);
        for (const Component& c : d.components)
            if (!c.offBoard && !placed.count(c.ref))
                write("NO_FOOTPRINT_ON_PCB", "warning", c.ref,
                      "component has footprint " + q(c.footprint) + " but is not placed on the PCB");
        for (const Footprint& f : d.footprints)
            if (!compByRef.count(f.ref))
                write("ORPHAN_FOOTPRINT", "warning", f.ref, "footprint on the PCB has no matching schematic component");
    } else if (!d.components.empty()) {
        write("PCB_EMPTY", "info", "board",
              "No footprints were found on the PCB — the layout has not been started, or the .pcbxml could not be read.");
    }

    // Routing.
    if (!d.footprints.empty()) {
        std::vector<const Net*> unrouted;
        size_t multi = 0;
        for (const auto& [name, net] : d.nets) {
            if (net.pins.size() <= 1) continue;
            ++multi;
            if (!net.pcb.routed) unrouted.push_back(&net);
        }
        if (multi > 0 && 4 * unrouted.size() > 3 * multi)
            write("BOARD_NOT_ROUTED", "info", "board",
                  std::to_string(unrouted.size()) + " of " + std::to_string(multi) +
                      " multi-pin nets have no copper — the board is essentially unrouted.");
        else
            for (const Net* net : unrouted)
                write("NET_NOT_ROUTED", "info", net->name,
                      "net has " + std::to_string(net->pins.size()) + " pins but no trace, via or zone on the PCB");
    }

    // Rails that neck down.
    for (const auto& [name, net] : d.nets) {
        if (!isRail(net.kind)) continue;
        const float n = net.pcb.narrowestMils, w = net.pcb.widestMils, l = net.pcb.narrowLengthMils,
                    t = net.pcb.lengthMils;
        if (!(n > 0 && w > 0 && 2.0f * n <= w && 10.0f * l >= t)) continue;
        write("PCB_RAIL_NECKED", "warning", name,
              "rail " + name + " is routed at up to " + AIText::fixed(w, 1) + " mils but narrows to " + AIText::fixed(n, 1) +
                  " mils for " + AIText::fixed(l, 1) + " of its " + AIText::fixed(t, 1) +
                  " mils; that narrow copper alone is about " + AIText::fixed(net.pcb.narrowestMilliOhms(), 1) +
                  " mOhm in 1 oz copper (a sum over branches, not a path: the drop each load sees is the Power "
                  "Analyzer's DC IR-drop solve)");
    }

    // Decoupling by names when no contracts say it.
    if (!contractsLoaded) {
        std::set<std::string> decoupled;
        for (const Component& c : d.components) {
            if (c.ref.empty() || c.ref[0] != 'C' || c.pins.size() != 2) continue;
            const std::string& a = c.pins[0].net;
            const std::string& b = c.pins[1].net;
            if (a.empty() || b.empty()) continue;
            const bool ga = AINetUtils::isGroundName(a), gb = AINetUtils::isGroundName(b);
            if (ga != gb) decoupled.insert(ga ? b : a);
        }
        for (const Component& c : d.components) {
            if (c.pins.size() <= 5) continue;
            std::set<std::string> rails;
            for (const Pin& p : c.pins)
                if (isPowerPin(p) && !p.net.empty() && !AINetUtils::isGroundName(p.net)) rails.insert(p.net);
            for (const std::string& rail : rails)
                if (!decoupled.count(rail))
                    write("NO_DECOUPLING", "info", c.ref,
                          "supply rail " + q(rail) + " has no decoupling capacitor anywhere in the design");
        }
    }
}

int severityRank(const std::string& s) { return s == "error" ? 0 : s == "warning" ? 1 : 2; }

} // namespace

void computeFindings(Design& design, bool summarize, const ContractStore* store) {
    const ContractStore& s = store ? *store : *ContractStore::shared();
    const ContractStore::Generation pinned = s.snapshot();
    computeFindings(design, summarize, *pinned);
}

void computeFindings(Design& design, bool summarize, const ContractSet& contracts) {
    design.findings.clear();
    structural(design, summarize, contracts.loaded());
    checkContracts(design, contracts);
    checkBlocks(design, contracts);
    std::stable_sort(design.findings.begin(), design.findings.end(),
                     [](const Finding& a, const Finding& b) { return severityRank(a.severity) < severityRank(b.severity); });
}

} // namespace AIGraph

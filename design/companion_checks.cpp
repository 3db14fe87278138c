/*
 * Tests whether the supporting parts a contract clause asks for are present: a part from a pin to
 * a rail, a diode across a coil, decoupling capacitors, or a series resistor. A check receives one
 * ClauseCheck, looks up connections through its shared design index, and stays silent when the
 * need is met. Otherwise it hands a finding to the reporter, which is the only state it changes.
 * Two helpers accept an integrated driver in place of the discrete part.
 */
#include "design/contract_checks_detail.h"

#include "board/net_utils.h"

#include <array>

namespace AIGraph::detail {

namespace {

// Parts accepted as clamping a coil themselves. Entries are searched for inside upper-cased text,
// so they must be upper case, and ULN2003 also covers ULN2003A.
constexpr std::array<const char*, 18> kArrays{"ULN2001", "ULN2002", "ULN2003", "ULN2004", "ULN2801", "ULN2802",
                                              "ULN2803", "ULN2804", "ULQ2003", "ULQ2004", "MC1413",  "MC1416",
                                              "TPL7407", "TBD62003", "TBD62083", "DS2003", "SN75468", "SN75469"};
// Short entries cover whole families by the same substring search: TLC59 matches TLC5916 and MBI50
// matches MBI5026.
constexpr std::array<const char*, 21> kDrivers{"MAX7219", "MAX7221", "MAX6969", "MAX6971", "TLC59",  "TLC5916",
                                               "TLC5917", "TLC5940", "TLC5947", "STP16",   "STP08",  "HT16K33",
                                               "IS31FL",  "TM1637",  "TM1638",  "TM1640",  "AS1100", "AS1106",
                                               "AS1107",  "LED1642", "MBI50"};

template <size_t N>
bool searchTextHas(const Component& c, const std::array<const char*, N>& table) {
    // The space keeps an entry from matching across the end of the value and the start of the
    // library id.
    const std::string text = upperAscii(c.value + " " + c.libId);
    for (const char* entry : table)
        if (text.find(entry) != std::string::npos) return true;
    return false;
}

// Another part drives the net: one of its pins there is an output.
bool drivenByOther(const ClauseCheck& c, const std::string& netName) {
    const Net* net = c.design.findNet(netName);
    if (!net) return false;
    for (const std::string& key : net->pins) {
        // Net pins are keyed as REF:NUMBER and split at the first colon. A key without one is
        // taken as a bare reference with an empty number.
        const size_t colon = key.find(':');
        const std::string ref = colon == std::string::npos ? key : key.substr(0, colon);
        if (ref == c.component.ref) continue;
        const Component* other = c.index.find(ref);
        if (!other) continue;
        const std::string number = colon == std::string::npos ? std::string() : key.substr(colon + 1);
        // Bidirectional and tri-state pins count as drivers too, because they can set the level of
        // the net.
        for (const Pin& p : other->pins)
            if (p.number == number && (p.type == "output" || p.type == "bidirectional" || p.type == "tri_state"))
                return true;
    }
    return false;
}

} // namespace

// Examines each target pin on its own. Only whether the count is zero matters, so counting a
// resistor twice does no harm.
void checkBridgeCompanion(const ClauseCheck& c, const std::string& code, char letter, bool toGround) {
    const std::set<std::string>& home = toGround ? c.rails.grounds : c.rails.supplies;
    for (const ClauseTarget& t : c.targets()) {
        // An unconnected pin has no net to bridge from, and a pin already on the wanted rail needs
        // no part to get there.
        if (t.net.empty() || home.count(t.net)) continue;
        int count = c.index.bridgeCount(t.net, home, letter);
        // A resistor to ground is accepted even when the clause points to a supply. For a gate or
        // base, one to another pin of the same part also counts, such as a gate-source resistor.
        if (letter == 'R') {
            count += c.index.bridgeCount(t.net, c.rails.grounds, letter);
            const std::string name = upperAscii(t.name);
            if (name == "G" || name == "GATE" || name == "B" || name == "BASE")
                for (const Pin& p : c.component.pins)
                    if (p.number != t.number && !p.net.empty() && p.net != t.net)
                        count += static_cast<int>(c.index.bridges(t.net, p.net, 'R').size());
        }
        if (count > 0) continue;
        // A driven net still lacks its resistor, but the level is undefined only until the driver
        // takes over, so an error is lowered to a warning below.
        const bool driven = letter == 'R' && drivenByOther(c, t.net);
        std::string message = pinText(c.component.ref, t.number, t.name) + " has no " +
                              (c.clause.value.empty() ? std::string("part") : c.clause.value) + " on " + t.net;
        if (driven) message += "; another part drives it, so this is for start-up";
        const std::string label = upperAscii(t.name.empty() ? t.number : t.name);
        std::string severity = c.clause.severity;
        // A shield pin without its capacitor is only informational, whatever the clause says. The
        // label falls back to the pin number when the pin has no name.
        if (c.clause.kind == "cap_to_gnd" && (label == "SH" || label == "SHELL" || label.find("SHIELD") != std::string::npos))
            severity = "info";
        else if (driven && severity == "error")
            severity = "warning";
        c.reporter.add(code, severity, c.component.ref + ":" + t.number, message, c.clause.why);
    }
}

// True when a listed array has its common clamp pin on one coil net and another pin on a different
// coil net. With a coil between +12V and OUT1, a ULN2003 with COM on +12V and an output on OUT1
// qualifies.
bool clampedByDriverArray(const DesignIndex& index, const std::vector<std::string>& coilNets, const std::string& ref) {
    auto isCoil = [&](const std::string& net) {
        for (const std::string& n : coilNets)
            if (n == net) return true;
        return false;
    };
    // Only parts on a coil net can clamp it.
    std::set<size_t> candidates;
    for (const std::string& net : coilNets)
        for (size_t i : index.componentsOn(net)) candidates.insert(i);
    for (size_t i : candidates) {
        const Component& a = index.design.components[i];
        if (a.ref == ref || !searchTextHas(a, kArrays)) continue;
        std::string common;
        for (const Pin& p : a.pins) {
            const std::string name = upperAscii(p.name);
            if (name == "COM" || name == "COMMON" || name == "CLAMP") common = p.net;
        }
        // Symbols may not name the common pin, so the package decides: pin 10 of 18, as on the
        // ULN2803, or pin 9 of 16, as on the ULN2003.
        if (common.empty() && (a.pins.size() == 18 || a.pins.size() == 16)) {
            const char* number = a.pins.size() == 18 ? "10" : "9";
            for (const Pin& p : a.pins)
                if (p.number == number) common = p.net;
        }
        if (common.empty() || !isCoil(common)) continue;
        // The common pin alone does not clamp the coil; the array must also hold its other end.
        for (const Pin& p : a.pins)
            if (p.net != common && isCoil(p.net)) return true;
    }
    return false;
}

// Accepts a diode between any two of the part's connected nets, and tries the driver arrays only
// when there is none.
void checkFlybackDiode(const ClauseCheck& c) {
    std::vector<std::string> coil;
    for (const Pin& p : c.component.pins)
        if (!p.net.empty()) coil.push_back(p.net);
    for (size_t i = 0; i < coil.size(); ++i)
        for (size_t j = i + 1; j < coil.size(); ++j)
            if (!c.index.bridges(coil[i], coil[j], 'D').empty()) return;
    if (clampedByDriverArray(c.index, coil, c.component.ref)) return;
    c.reporter.add("MISSING_FLYBACK_DIODE", c.clause.severity, c.component.ref,
                   c.component.ref + " has no diode across its coil", c.clause.why);
}

// Compares supply pins with capacitors net by net. The capacitors are counted over the whole net,
// so those placed for other parts count here as well.
void checkDecoupling(const ClauseCheck& c) {
    if (startsWith(c.contract.id, "Valve:") || c.contract.id.find("/Valve/") != std::string::npos) return;
    std::map<std::string, int> supplyPins;
    for (const ContractPin& cp : c.contract.pins) {
        if (cp.role != "power_in") continue;
        for (const Pin& p : c.component.pins)
            if (p.number == cp.number && !p.net.empty()) ++supplyPins[p.net];
    }
    for (const auto& [net, n] : supplyPins) {
        // Capacitors to another supply are accepted too. The net itself is passed as the exception
        // because it may be among the supplies, and since no ground is also a supply, the two sums
        // do not overlap.
        const int m = c.index.bridgeCount(net, c.rails.grounds, 'C') + c.index.bridgeCount(net, c.rails.supplies, 'C', net);
        if (m >= n) continue;
        const std::string message = c.component.ref + " has " + std::to_string(n) + " supply pin" + (n == 1 ? "" : "s") +
                                    " on " + net + " and " + std::to_string(m) + " decoupling capacitor" +
                                    (m == 1 ? "" : "s") + " across it";
        // Three pins with two capacitors lowers an error to a warning; three pins with none keeps
        // the clause's severity.
        const std::string severity = m >= 1 && c.clause.severity == "error" ? "warning" : c.clause.severity;
        c.reporter.add("MISSING_DECOUPLING", severity, c.component.ref, message, c.clause.why);
    }
}

bool onConstantCurrentLedDriver(const DesignIndex& index, const std::string& net, const std::string& ref) {
    for (size_t i : index.componentsOn(net)) {
        const Component& d = index.design.components[i];
        if (d.ref == ref) continue;
        // Pin names are trusted only on parts with more than two pins, so that a plain LED with a
        // pin named LED is not mistaken for a driver.
        if (d.pins.size() > 2)
            for (const Pin& p : d.pins) {
                if (p.net != net) continue;
                const std::string name = upperAscii(AINetUtils::normalizeName(p.name));
                if (startsWith(name, "LED") || startsWith(name, "ISINK") || startsWith(name, "ILED")) return true;
            }
        if (searchTextHas(d, kDrivers)) return true;  // it has a pin on the net
    }
    return false;
}

namespace {

// Walks from a pin's net through up to three series parts (diodes, inductors, fuses and
// beads) looking for a resistor.
bool reachesResistor(const ClauseCheck& c, std::string net) {
    const Component* current = &c.component;
    // Four nets are looked at with three parts between them, so the fourth net gets the resistor
    // test but no further step.
    for (int examined = 0; examined < 4; ++examined) {
        if (net.empty()) return false;
        const std::vector<size_t>& on = c.index.componentsOn(net);
        for (size_t i : on) {
            const Component& r = c.design.components[i];
            if (&r != current && r.pins.size() == 2 && !r.ref.empty() && r.ref[0] == 'R') return true;
        }
        // Exactly two pins means the current has one way on. The resistor test comes first, so a
        // resistor on a branching net still counts.
        if (c.index.pinCount(net) != 2 || examined == 3) return false;
        const Component* next = nullptr;
        for (size_t i : on) {
            const Component& p = c.design.components[i];
            // Leaving out the part just crossed and the starting part keeps the walk from turning
            // back.
            if (&p != current && &p != &c.component && p.pins.size() == 2) next = &p;
        }
        if (!next || next->ref.empty() || (next->ref[0] != 'D' && next->ref[0] != 'L' && next->ref[0] != 'F'))
            return false;
        // Crosses to the far side. From an LED through bead FB1 to R3, the first net offers only
        // FB1, and the second net holds R3.
        net = next->pins[0].net == net ? next->pins[1].net : next->pins[0].net;
        current = next;
    }
    return false;
}

} // namespace

void checkSeriesResistor(const ClauseCheck& c) {
    std::vector<ClauseTarget> targets = c.targets();
    // A clause that names no usable pin is tested on all pins of the part.
    if (targets.empty())
        for (const Pin& p : c.component.pins) targets.push_back({p.number, p.net, p.name});
    if (targets.empty()) return;
    // One good pin is enough, because a resistor at either end limits the same series current.
    for (const ClauseTarget& t : targets) {
        if (reachesResistor(c, t.net)) return;
        if (!t.net.empty() && onConstantCurrentLedDriver(c.index, t.net, c.component.ref)) return;
    }
    c.reporter.add("MISSING_SERIES_RESISTOR", c.clause.severity, c.component.ref,
                   c.component.ref + " has no resistor in series with it", c.clause.why);
}

} // namespace AIGraph::detail

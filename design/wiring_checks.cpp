/*
 * Checks how a component's pins are wired against the clauses of its contract: pins left open,
 * floating, tied to a conflicting role, sitting on a rail, or polarised the wrong way round. Each
 * check takes a ClauseCheck, which carries the clause, contract, component, design and rail sets,
 * and returns nothing; findings go to its reporter. Most walk the clause's targets, while the
 * polarity check looks at the component's own two pins. No check needs another to have run first.
 */
#include "design/contract_checks_detail.h"

#include "board/net_utils.h"
#include "board/text.h"

#include <cmath>

namespace AIGraph::detail {

// An explicit required value decides before the name does: "no" and "if_used" allow an open pin,
// and any other non-empty value forbids it. The name prefixes count only when required is empty,
// so "gpio4" may then stay open. A pin the contract doesn't list (null) gets no such leave.
bool pinMayBeUnused(const ContractPin* pin) {
    if (!pin) return false;
    if (pin->required == "no" || pin->required == "if_used") return true;
    if (!pin->required.empty()) return false;
    const std::string name = upperAscii(pin->name);
    for (const char* p : {"SENSOR_VP", "SENSOR_VN", "GPIO", "ADC", "AIN"})
        if (startsWith(name, p)) return true;
    return false;
}

// One sign is enough: a confirmer, a datasheet link, or an id under the symbol library prefix.
bool rolesAreReviewed(const Contract& contract) {
    return !contract.confirmedBy.empty() || !contract.datasheetUrl.empty() || startsWith(contract.id, "kicad-symbols/");
}

namespace {

// Severity of a tie or rail rule: an error needs reviewed roles.
std::string reviewedSeverity(const ClauseCheck& c) {
    // Only "error" is ever lowered; other severities pass through unchanged.
    return c.clause.severity == "error" && !rolesAreReviewed(c.contract) ? "warning" : c.clause.severity;
}

bool isLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

} // namespace

void checkMustConnect(const ClauseCheck& c) {
    if (c.clause.id == "both_legs_connected") {
        // The two-leg rule makes no sense for a part with more than two passive pins, such as a
        // network, so the clause is dropped for it.
        int passive = 0;
        for (const ContractPin& cp : c.contract.pins) passive += cp.role == "passive";
        if (passive > 2) return;
    }
    const bool connector = startsWith(c.contract.partClass, "connector");
    // Found before the target loop, because whether an open ground contact is a lesser finding
    // depends on the connector's other pins.
    bool groundUsed = false;
    if (connector)
        for (const Pin& p : c.component.pins) {
            const ContractPin* cp = c.contract.pin(p.number);
            if (cp && cp->role == "ground" && !p.net.empty()) groundUsed = true;
        }
    for (const ClauseTarget& t : c.targets()) {
        const ContractPin* cp = c.contract.pin(t.number);
        if (pinMayBeUnused(cp) || !t.net.empty()) continue;
        bool groundFinding = false;
        if (connector && cp) {
            // Open power contacts on a connector are accepted. An open ground contact is lowered
            // to a warning once another ground contact has a net; if none has, the clause's own
            // severity stands.
            if (cp->role == "power_in" || cp->role == "power_out") continue;
            groundFinding = cp->role == "ground" && groundUsed;
        }
        std::string message = pinText(c.component.ref, t.number, t.name) + " reaches no net";
        if (groundFinding) message += "; the connector's other ground contacts are used";
        c.reporter.add("CONTRACT_PIN_UNCONNECTED", groundFinding ? "warning" : c.clause.severity,
                       c.component.ref + ":" + t.number, message, c.clause.why);
    }
}

void checkNoFloating(const ClauseCheck& c) {
    for (const ClauseTarget& t : c.targets()) {
        // The exemption covers an optional pin only while it has no net. Once it is put on a net,
        // it is judged like the others.
        if (pinMayBeUnused(c.contract.pin(t.number)) && t.net.empty()) continue;
        bool floats = t.net.empty();
        if (!floats)
            if (const Net* net = c.design.findNet(t.net)) floats = net->pins.size() <= 1;
        if (!floats) continue;
        c.reporter.add("CONTRACT_PIN_FLOATING", c.clause.severity, c.component.ref + ":" + t.number,
                       pinText(c.component.ref, t.number, t.name) + " is not driven or strapped", c.clause.why);
    }
}

void checkNoDirectTie(const ClauseCheck& c) {
    if (c.clause.againstRoles.empty()) return;
    const bool anyPart = c.clause.scope == "any";
    for (const ClauseTarget& t : c.targets()) {
        // Rails are left out here, since many parts share them by design; checkNoShortToRail
        // judges pins on rails.
        if (t.net.empty() || c.rails.isRail(t.net)) continue;
        const Net* net = c.design.findNet(t.net);
        if (!net) continue;
        for (const std::string& key : net->pins) {
            // Keys have the form "ref:pin", split at the first colon. The target's own entry is
            // skipped so that a pin is never matched against itself.
            const size_t colon = key.find(':');
            if (colon == std::string::npos) continue;
            const std::string ref = key.substr(0, colon);
            if (ref == c.component.ref && key.compare(colon + 1, std::string::npos, t.number) == 0) continue;
            // Unless the scope is "any", only ties between pins of the same component count.
            if (!anyPart && ref != c.component.ref) continue;
            auto role = c.pinRoles.find(key);
            if (role == c.pinRoles.end()) continue;
            bool against = false;
            for (const std::string& r : c.clause.againstRoles) against = against || r == role->second;
            if (!against) continue;
            c.reporter.add("CONTRACT_DIRECT_TIE", reviewedSeverity(c), c.component.ref + ":" + t.number,
                           pinText(c.component.ref, t.number, t.name) + " shares net " + t.net + " with " + key +
                               ", which is " + role->second,
                           c.clause.why);
            // Stops at the first conflicting tie, so one call adds at most one finding.
            return;
        }
    }
}

// Tries the value, then the whole library id, then numbers after a dash in the part name, and
// returns nothing if none fits.
std::optional<double> fixedOutputVoltage(const Component& component) {
    if (auto v = AINetUtils::railVoltage(component.value)) return v;
    if (auto v = AINetUtils::railVoltage(component.libId)) return v;
    const size_t colon = component.libId.find(':');
    const std::string name = colon == std::string::npos ? component.libId : component.libId.substr(colon + 1);
    // Each dash is tried in turn. A part name "ABC-3.3X" gives the run "3.3" and so 3.3, while
    // "ABC-ADJ" gives an empty run and is passed over. A number must end at a letter or the end of
    // the name, and lie within 0.5 to 60.
    for (size_t dash = name.find('-'); dash != std::string::npos; dash = name.find('-', dash + 1)) {
        size_t end = dash + 1;
        while (end < name.size() && ((name[end] >= '0' && name[end] <= '9') || name[end] == '.')) ++end;
        const std::string run = name.substr(dash + 1, end - dash - 1);
        if (run.empty() || run.front() == '.' || run.back() == '.') continue;
        if (end < name.size() && !isLetter(name[end])) continue;
        double v = 0;
        if (!AIText::parseDouble(run, v)) continue;
        if (v >= 0.5 && v <= 60) return v;
    }
    return std::nullopt;
}

void checkNoShortToRail(const ClauseCheck& c) {
    for (const ClauseTarget& t : c.targets()) {
        if (t.net.empty() || !c.rails.isRail(t.net)) continue;
        const ContractPin* cp = c.contract.pin(t.number);
        // Ground and power pins belong on rails, so they are never findings here.
        if (cp && (cp->role == "ground" || cp->role == "power_in" || cp->role == "power_out")) continue;
        if (cp && cp->role == "feedback" && c.rails.supplies.count(t.net)) {
            const std::optional<double> fixed = fixedOutputVoltage(c.component);
            const std::optional<double> rail = AINetUtils::railVoltage(t.net);
            // A feedback pin may sit on the rail the part itself regulates. A fixed 3.3 V part on
            // a rail read as 3.3 V differs by 0 and passes; on a 5 V rail the gap is 1.7, so it is
            // reported. If either voltage can't be read, the finding stands.
            if (fixed && rail && std::fabs(*fixed - *rail) <= 0.05) continue;
        }
        c.reporter.add("CONTRACT_SHORT_TO_RAIL", reviewedSeverity(c), c.component.ref + ":" + t.number,
                       pinText(c.component.ref, t.number, t.name) + " sits directly on rail " + t.net, c.clause.why);
    }
}

void checkPolarityMatch(const ClauseCheck& c) {
    const std::vector<Pin>& pins = c.component.pins;
    // Only a two-pin part placed directly between a ground and a supply can be judged; in any
    // other position the nets don't tell which side is higher.
    if (pins.size() != 2 || pins[0].net.empty() || pins[1].net.empty() || pins[0].net == pins[1].net) return;
    const bool across = (c.rails.grounds.count(pins[0].net) && c.rails.supplies.count(pins[1].net)) ||
                        (c.rails.supplies.count(pins[0].net) && c.rails.grounds.count(pins[1].net));
    if (!across) return;
    const bool diodeLike = startsWith(c.contract.archetype, "discrete.diode") || startsWith(c.contract.archetype, "protection.tvs");
    for (int i = 0; i < 2; ++i) {
        const Pin& pin = pins[i];
        const Pin& other = pins[1 - i];
        const ContractPin* cp = c.contract.pin(pin.number);
        if (!cp || cp->polarity != "active_high") continue;
        const bool onGround = c.rails.grounds.count(pin.net) > 0;
        // Reads the supply side's voltage, whichever pin is on it. A name that yields no voltage
        // is treated as positive.
        const std::optional<double> v = AINetUtils::railVoltage(onGround ? other.net : pin.net);
        const bool negative = v && *v < 0;
        // The left side is true when the marked pin is at the lower potential: on ground with a
        // positive supply, or on a negative supply. That is right for a diode and wrong for other
        // polarised parts. With the marked pin on ground and +5 V opposite, true equals diodeLike
        // for a diode, which passes, while a capacitor is reported.
        if ((onGround != negative) == diodeLike) continue;
        const std::string terminal = pin.number + (pin.name.empty() ? "" : " " + pin.name);
        const std::string& ref = c.component.ref;
        const std::string message =
            diodeLike ? ref + " conducts across the rail: its anode (" + terminal + ") is on " + pin.net +
                            " and its cathode on " + other.net +
                            " — a diode across a supply must stand reverse-biased, or it shorts it"
                      : ref + " is reversed: its positive terminal (" + terminal + ") is on " + pin.net + ", a ground";
        c.reporter.add("CONTRACT_REVERSED", c.clause.severity, ref, message, c.clause.why);
        return;
    }
}

} // namespace AIGraph::detail

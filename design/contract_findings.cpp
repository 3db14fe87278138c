/*
 * Turns a design plus a set of part contracts into findings. It first resolves a contract for each
 * component, then sorts nets into grounds and supplies using net kinds, net names and contract pin
 * roles, because the clause checks depend on that picture of the whole design. Each contract's
 * companion and rule clauses are then dispatched by kind to a check, which looks up neighbours
 * through one shared DesignIndex and writes through one shared Reporter. Voltage violations from
 * the power analysis and a coverage summary follow, so rails and index must be complete before the
 * first clause runs.
 */
#include "design/contract_findings.h"

#include "board/text.h"
#include "design/contract_checks_detail.h"
#include "design/power_analysis.h"
#include "design/power_analysis_detail.h"

#include <unordered_set>

namespace AIGraph {

namespace detail {

// Changes a to z only and ignores the locale, so bytes of multi-byte characters pass through
// untouched.
std::string upperAscii(const std::string& s) {
    std::string r = s;
    for (char& ch : r)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return r;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string pinText(const std::string& ref, const std::string& number, const std::string& name) {
    std::string t = ref + "." + number;
    if (!name.empty()) t += " (" + name + ")";
    return t;
}

// Counts findings per code, over all components and severities together. The first 40 are stored
// as they are, the 41st is replaced by one "_BULK" entry on the board, and later ones only raise
// the counter. The cap lowers "error" to its own value and leaves other severities alone.
void Reporter::add(const std::string& code, const std::string& severity, const std::string& subject,
                   const std::string& message, const std::string& why) {
    const std::string effective = cap && severity == "error" ? *cap : severity;
    const int before = perCode[code]++;
    if (before < 40)
        out->push_back({code, effective, subject, message, why, "contract"});
    else if (before + 1 == 41)
        out->push_back({code + "_BULK", effective, "board", "and more of the same beyond the first 40", why, "contract"});
}

// Stores positions in the component list rather than copies. When two components share a
// reference, emplace keeps the first one, so find() returns that one.
DesignIndex::DesignIndex(const Design& d) : design(d) {
    for (size_t i = 0; i < d.components.size(); ++i) {
        const Component& c = d.components[i];
        byRef.emplace(c.ref, i);
        for (const Pin& p : c.pins) {
            if (p.net.empty()) continue;
            ++pinsOnNet[p.net];
            std::vector<size_t>& list = onNet[p.net];
            // A component's pins are visited together, so comparing with the last entry is enough
            // to list it once per net. An IC with three pins on GND adds 3 to pinsOnNet but one
            // entry to onNet.
            if (list.empty() || list.back() != i) list.push_back(i);
        }
        // Parts with an open pin or with both pins on the same net are left out, so callers of
        // twoPinOn() can rely on the two nets being different and not empty.
        if (c.pins.size() == 2 && !c.pins[0].net.empty() && !c.pins[1].net.empty() && c.pins[0].net != c.pins[1].net) {
            twoPinOnNet[c.pins[0].net].push_back(i);
            twoPinOnNet[c.pins[1].net].push_back(i);
        }
    }
}

const Component* DesignIndex::find(const std::string& ref) const {
    auto it = byRef.find(ref);
    return it == byRef.end() ? nullptr : &design.components[it->second];
}

namespace {
// The lookups return references, so a net that is not in the index needs a lasting empty list to
// refer to; a temporary would dangle.
const std::vector<size_t> kNone;
}

const std::vector<size_t>& DesignIndex::componentsOn(const std::string& net) const {
    auto it = onNet.find(net);
    return it == onNet.end() ? kNone : it->second;
}

const std::vector<size_t>& DesignIndex::twoPinOn(const std::string& net) const {
    auto it = twoPinOnNet.find(net);
    return it == twoPinOnNet.end() ? kNone : it->second;
}

int DesignIndex::pinCount(const std::string& net) const {
    auto it = pinsOnNet.find(net);
    return it == pinsOnNet.end() ? 0 : it->second;
}

// Counts the two-pin parts that lead from `net` to any net in `others`, apart from `except`.
// Parallel parts count separately: two capacitors from VCC to GND give 2. Only the first letter of
// the reference is compared, and case matters.
int DesignIndex::bridgeCount(const std::string& net, const std::set<std::string>& others, char letter,
                             const std::string& except) const {
    if (net.empty()) return 0;
    int n = 0;
    for (size_t i : twoPinOn(net)) {
        const Component& c = design.components[i];
        if (c.ref.empty() || c.ref[0] != letter) continue;
        // The index guarantees two different nets, so whichever pin is not on `net` is the far
        // side.
        const std::string& other = c.pins[0].net == net ? c.pins[1].net : c.pins[0].net;
        if (other != except && others.count(other)) ++n;
    }
    return n;
}

// Gives the same list as the free bridges(), but walks only the two-pin parts on `a` instead of
// the whole design.
std::vector<const Component*> DesignIndex::bridges(const std::string& a, const std::string& b, char letter) const {
    std::vector<const Component*> out;
    if (a.empty() || b.empty() || a == b) return out;
    for (size_t i : twoPinOn(a)) {
        const Component& c = design.components[i];
        if (c.ref.empty() || c.ref[0] != letter) continue;
        if ((c.pins[0].net == a && c.pins[1].net == b) || (c.pins[0].net == b && c.pins[1].net == a))
            out.push_back(&c);
    }
    return out;
}

// Turns a conditional clause into an unconditional one that names just the pins whose net meets
// the condition. A pin qualifies when a pattern matches its net's name or the label of another
// component's pin on that net. Roles and whenNetHas are cleared so that a check neither brings
// back rejected pins nor sees the condition again. False means no pin qualified and the clause
// does not apply.
bool narrowConditional(const Design& design, const Component& component, const Contract& contract,
                       const ContractClause& clause, const std::unordered_map<std::string, std::string>& pinLabels,
                       ContractClause& narrowed) {
    narrowed = clause;
    narrowed.pins.clear();
    narrowed.roles.clear();
    narrowed.whenNetHas.clear();
    // The colon belongs to the prefix: "U1:" skips the component's own pins but not those of U10.
    // Without the skip, a pin's own label could satisfy its condition.
    const std::string own = component.ref + ":";
    for (const ClauseTarget& t : clauseTargets(component, contract, clause, true)) {
        if (t.net.empty()) continue;
        const Net* net = design.findNet(t.net);
        const std::string netUpper = upperAscii(t.net);
        for (const std::string& raw : clause.whenNetHas) {
            const std::string pattern = upperAscii(raw);
            bool holds = wildcardMatch(pattern, netUpper);
            if (!holds && net)
                for (const std::string& key : net->pins) {
                    if (startsWith(key, own.c_str())) continue;
                    auto label = pinLabels.find(key);
                    if (label != pinLabels.end() && wildcardMatch(pattern, upperAscii(label->second))) {
                        holds = true;
                        break;
                    }
                }
            if (holds) {
                narrowed.pins.push_back(t.name.empty() ? t.number : t.name);
                break;
            }
        }
    }
    return !narrowed.pins.empty();
}

} // namespace detail

// Scans all components, so it needs no index. Empty nets are refused at the start because
// unconnected pins carry an empty net and would otherwise appear to be joined.
std::vector<const Component*> bridges(const Design& design, const std::string& netA, const std::string& netB,
                                      char letter) {
    std::vector<const Component*> out;
    if (netA.empty() || netB.empty() || netA == netB) return out;
    for (const Component& c : design.components) {
        if (c.pins.size() != 2 || c.ref.empty() || c.ref[0] != letter) continue;
        if ((c.pins[0].net == netA && c.pins[1].net == netB) || (c.pins[0].net == netB && c.pins[1].net == netA))
            out.push_back(&c);
    }
    return out;
}

std::vector<Finding> contractFindings(const Design& design, const ContractStore& store, const std::string& onlyRef) {
    // Holding the snapshot keeps this generation alive until the check ends, even if the store
    // publishes a new one meanwhile.
    const ContractStore::Generation pinned = store.snapshot();
    return contractFindings(design, *pinned, onlyRef);
}

std::vector<Finding> contractFindings(const Design& design, const ContractSet& contracts, const std::string& onlyRef) {
    using namespace detail;
    std::vector<Finding> out;
    // Without contracts the result is empty, with no coverage line either.
    if (!contracts.loaded()) return out;

    std::vector<ContractMatch> matches;
    matches.reserve(design.components.size());
    // Resolves every component even when onlyRef is set, since the neighbours' contracts also
    // decide pin roles and ground nets. Entry i belongs to component i, which the loops below rely
    // on.
    for (const Component& c : design.components) matches.push_back(contracts.resolve(contractQuery(c)));

    Rails rails;
    for (const auto& [name, net] : design.nets) {
        if (net.kind == kNetGnd || groundByName(name)) rails.grounds.insert(name);
        else if (net.kind == kNetSupply) rails.supplies.insert(name);
    }
    std::unordered_map<std::string, std::string> pinRoles, pinLabels;
    for (size_t i = 0; i < design.components.size(); ++i) {
        const Component& c = design.components[i];
        for (const Pin& p : c.pins) pinLabels[c.ref + ":" + p.number] = p.name.empty() ? p.number : p.name;
        const Contract* k = matches[i].contract;
        if (!k) continue;
        for (const ContractPin& cp : k->pins) {
            pinRoles[c.ref + ":" + cp.number] = cp.role;
            // A net counts as ground once a contract gives a connected pin on it the role ground
            // or thermal_pad, whatever the net is called. Excluded components contribute here too.
            if (cp.role != "ground" && cp.role != "thermal_pad") continue;
            for (const Pin& p : c.pins)
                if (p.number == cp.number && !p.net.empty()) rails.grounds.insert(p.net);
        }
    }
    // Ground wins over supply, so no net is in both sets when the checks run.
    for (const std::string& g : rails.grounds) rails.supplies.erase(g);

    const DesignIndex index(design);
    Reporter reporter;
    reporter.out = &out;
    int own = 0, other = 0, cls = 0, none = 0;
    std::set<std::string> unmatched;

    for (size_t i = 0; i < design.components.size(); ++i) {
        const Component& comp = design.components[i];
        if (comp.excluded || (!onlyRef.empty() && comp.ref != onlyRef)) continue;
        const ContractMatch& m = matches[i];
        if (!m.contract) {
            ++none;
            // Keeps the first twelve distinct library ids met, which limits the length of the
            // summary; the set later prints them in sorted order.
            if (!comp.libId.empty() && unmatched.size() < 12) unmatched.insert(comp.libId);
            continue;
        }
        // Tells a contract for this part, in its own or another package, from one for its class
        // alone. Only an own match may report errors; the other two are capped at warning. The cap
        // lives in the shared reporter, so each branch has to set or clear it.
        bool partSpecific = false;
        if (m.kind == ContractMatch::Own) {
            ++own;
            partSpecific = true;
            reporter.cap.reset();
        } else if (m.kind == ContractMatch::OtherPackage) {
            ++other;
            partSpecific = true;
            reporter.cap = "warning";
        } else {
            ++cls;
            reporter.cap = "warning";
        }
        const Contract& contract = *m.contract;
        // Conditional clauses run only on part-specific matches and only after narrowing.
        // `narrowed` is declared outside the branch so that the clause pointer stays valid through
        // dispatch.
        auto run = [&](const ContractClause& written, auto&& dispatch) {
            ContractClause narrowed;
            const ContractClause* clause = &written;
            if (!written.whenNetHas.empty()) {
                if (!partSpecific || !narrowConditional(design, comp, contract, written, pinLabels, narrowed)) return;
                clause = &narrowed;
            }
            dispatch(ClauseCheck{design, index, comp, contract, *clause, rails, partSpecific, pinRoles, reporter});
        };
        for (const ContractClause& clause : contract.companions)
            run(clause, [](const ClauseCheck& c) {
                const std::string& kind = c.clause.kind;
                if (kind == "pull_up" || kind == "pull_down") checkBridgeCompanion(c, "MISSING_PULL", 'R', false);
                else if (kind == "cap_to_gnd" || kind == "crystal_load_cap")
                    checkBridgeCompanion(c, "MISSING_CAPACITOR", 'C', true);
                else if (kind == "flyback_diode") checkFlybackDiode(c);
                else if (kind == "decoupling_cap") checkDecoupling(c);
                else if (kind == "series_resistor") checkSeriesResistor(c);
            });
        // A kind not named in the chain produces nothing here; max_voltage is one of these.
        for (const ContractClause& clause : contract.rules)
            run(clause, [](const ClauseCheck& c) {
                const std::string& kind = c.clause.kind;
                if (kind == "must_connect") checkMustConnect(c);
                else if (kind == "no_floating") checkNoFloating(c);
                else if (kind == "no_direct_tie") checkNoDirectTie(c);
                else if (kind == "no_short_to_rail") checkNoShortToRail(c);
                else if (kind == "polarity_match") checkPolarityMatch(c);
            });
    }

    // The last component may have left a warning cap behind, which would turn overvoltage errors
    // into warnings.
    reporter.cap.reset();
    const PowerReport power = analysePower(design, contracts, onlyRef);
    for (const PowerViolation& v : power.violations) {
        const PinRating& r = v.rating;
        // The rating's own severity applies only when the rail is certainly above the limit. A
        // possible excess or an undervoltage gives "warning", or "info" if the rating says so: an
        // "error" rating on a rail that is possibly above is reported as a warning.
        std::string severity = v.above && v.certain ? r.severity : (r.severity == "info" ? "info" : "warning");
        std::string message = pinText(r.ref, r.pin, r.pinName) + " is on " + r.net + " at " +
                              formatVolts(v.rail.vMin, v.rail.vMax) + " (" + voltageSourceName(v.rail.source) + ": " +
                              v.rail.basis + ") — " + (v.above ? (v.certain ? "above" : "possibly above") : "below") +
                              " the " + AIText::trimmed(v.above ? r.vMax : r.vMin, 3) + " V this part is specified for (" +
                              r.label + ")";
        reporter.add(v.above ? "CONTRACT_OVERVOLTAGE" : "CONTRACT_UNDERVOLTAGE", severity, r.ref + ":" + r.pin, message,
                     r.why);
    }

    const int total = own + other + cls + none;
    // Written for whole-design runs only, and pushed directly so that neither cap nor counter
    // touches it. With own 3, other 0, cls 1 and none 2 it reads "3 of 6 components matched their
    // own contract, 1 only their class, 2 none at all", followed by the unmatched ids in brackets.
    if (total > 0 && onlyRef.empty()) {
        std::string message = std::to_string(own) + " of " + std::to_string(total) +
                              " components matched their own contract, ";
        if (other > 0) message += std::to_string(other) + " another package of the same part, ";
        message += std::to_string(cls) + " only their class";
        if (none > 0) message += ", " + std::to_string(none) + " none at all";
        if (!unmatched.empty()) {
            message += " (";
            bool first = true;
            for (const std::string& id : unmatched) {
                message += (first ? "" : ", ") + id;
                first = false;
            }
            message += ")";
        }
        out.push_back({"CONTRACT_COVERAGE", "info", "board", message,
                       "Electrical checks only run on components whose contract is known. The rest were skipped, not "
                       "passed.",
                       "contract"});
    }
    return out;
}

void checkContracts(Design& design, const ContractStore& store) {
    const ContractStore::Generation pinned = store.snapshot();
    checkContracts(design, *pinned);
}

void checkContracts(Design& design, const ContractSet& contracts) {
    // The findings are collected completely before the design is modified. Earlier ones are not
    // removed, so a second call appends them again.
    std::vector<Finding> found = contractFindings(design, contracts, "");
    for (Finding& f : found) design.findings.push_back(std::move(f));
}

} // namespace AIGraph

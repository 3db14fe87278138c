/*
 * Works out the voltage range of the supply nets and checks pin ratings against it. Evidence goes
 * in by stages: stated facts and net names, regulator outputs, feedback dividers, and finally
 * series parts that pass a rail on. The stages share one Analysis, whose Builder merges the
 * evidence per net by rank and whose match table is filled during the regulator stage, so the
 * later stages depend on that one having run. The finished rails then move into the report, where
 * ratings, violations and supply nets without a voltage are derived from them.
 */
#include "design/power_analysis.h"
#include "design/power_analysis_detail.h"

#include "board/net_utils.h"
#include "board/part_values.h"
#include "board/text.h"
#include "design/contract_query.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

namespace AIGraph {

const char* voltageSourceName(VoltageSource source) {
    switch (source) {
    case VoltageSource::Stated: return "stated";
    case VoltageSource::NetName: return "net name";
    case VoltageSource::RegulatorOutput: return "regulator output";
    case VoltageSource::PowerPath: return "power path";
    }
    return "?";
}

// The pointer leads into the report's own map, so it is valid only while that report lives and its
// rails are unchanged.
const RailVoltage* PowerReport::rail(const std::string& net) const {
    auto it = rails.find(net);
    return it == rails.end() ? nullptr : &it->second;
}

namespace detail {

// The listed names match as prefixes, so "GND_ISO" and "VSSA" count. "0V" must match whole, or a
// 0.9 V rail called "0V9" would be taken for ground.
bool groundByName(const std::string& name) {
    const std::string u = AIText::upper(name);
    for (const char* p : {"GND", "VSS", "AGND", "DGND", "PGND"})
        if (u.rfind(p, 0) == 0) return true;
    return u == "0V";
}

std::string refPrefix(const std::string& ref) { return AIText::leadingLetters(ref); }

} // namespace detail

std::string formatVolts(double a, double b) {
    // Ends closer than a microvolt are shown as one voltage. Otherwise the two are joined by an en
    // dash, written as its UTF-8 bytes.
    if (std::fabs(b - a) < 1e-6) return AIText::trimmed(a, 2) + " V";
    return AIText::trimmed(a, 2) + "\xE2\x80\x93" + AIText::trimmed(b, 2) + " V";
}

namespace {

// Strength of evidence for Builder::add. A net name and a regulator output rank equal, so neither
// silently replaces the other and a disagreement widens the range.
int rank(VoltageSource s) {
    switch (s) {
    case VoltageSource::Stated: return 3;
    case VoltageSource::NetName:
    case VoltageSource::RegulatorOutput: return 2;
    case VoltageSource::PowerPath: return 1;
    }
    return 0;
}

// A Class match describes a kind of part only, so its voltages and ratings must not be applied to
// this one.
bool isPartSpecific(const ContractMatch& m) {
    return m.contract && (m.kind == ContractMatch::Own || m.kind == ContractMatch::OtherPackage);
}

const ContractDomain* domainOf(const Contract& c, const std::string& id) {
    for (const ContractDomain& d : c.domains)
        if (d.id == id) return &d;
    return nullptr;
}

std::string reduced(const std::string& s) { return AIText::upper(AINetUtils::normalizeName(s)); }

// Tries the pin number, then the name ignoring case, then the normalised name, and last a prefix
// in either direction. The last two must be unique: a name that is a prefix of two contract pins,
// with no exact hit, gives null rather than a guess. The result points into the contract, which
// lets callers compare pins by address.
const ContractPin* contractPinFor(const Contract& contract, const Pin& pin) {
    if (const ContractPin* p = contract.pin(pin.number)) return p;
    if (pin.name.empty()) return nullptr;
    for (const ContractPin& p : contract.pins)
        if (AIText::iequals(p.name, pin.name)) return &p;
    const std::string k = reduced(pin.name);
    // A one-character name would be a prefix of too many others to identify a pin.
    if (k.size() < 2) return nullptr;
    const ContractPin* exact = nullptr;
    const ContractPin* prefix = nullptr;
    int exacts = 0, prefixes = 0;
    for (const ContractPin& p : contract.pins) {
        if (p.name.empty()) continue;
        const std::string c = reduced(p.name);
        if (c.empty()) continue;
        if (c == k) {
            exact = &p;
            ++exacts;
        } else if (c.size() >= 2 && (c.rfind(k, 0) == 0 || k.rfind(c, 0) == 0)) {
            prefix = &p;
            ++prefixes;
        }
    }
    // Several exact hits give null even when there is one prefix hit, since the name is already
    // ambiguous.
    if (exacts == 1) return exact;
    if (exacts == 0 && prefixes == 1) return prefix;
    return nullptr;
}

// Resistance from the feedback net to the net where the chain ends. rMin and rMax differ only when
// the chain holds an adjustable resistor; refs lists the parts in the order walked.
struct Leg {
    std::string net;
    double rMin = 0;
    double rMax = 0;
    std::vector<std::string> refs;
};

struct Builder {
    const Design& design;
    std::map<std::string, RailVoltage> rails;
    std::unordered_map<std::string, const Component*> byRef;

    explicit Builder(const Design& d) : design(d) {
        // Keeps pointers into the design, which must outlive the Builder. The first of two
        // components with the same ref wins.
        for (const Component& c : d.components) byRef.emplace(c.ref, &c);
    }

    const Component* find(const std::string& ref) const {
        auto it = byRef.find(ref);
        return it == byRef.end() ? nullptr : it->second;
    }

    bool isGroundNet(const std::string& name) const {
        if (const Net* n = design.findNet(name); n && n->kind == kNetGnd) return true;
        return detail::groundByName(name);
    }

    // Every stage enters its voltages here, so the merge rules are kept in one place. Ground nets
    // and empty names never become rails. a and b may come in either order; c is the highest
    // voltage the rail is certain to reach.
    void add(const std::string& net, double a, double b, VoltageSource source, const std::string& basis, double c = -1) {
        if (net.empty() || isGroundNet(net)) return;
        const double lo = std::min(a, b), hi = std::max(a, b);
        // The default of -1, or a value above the range, means the top of the range is certain.
        if (c > hi || c < 0) c = hi;
        auto it = rails.find(net);
        if (it == rails.end()) {
            rails.emplace(net, RailVoltage{net, lo, hi, c, source, basis, {}});
            return;
        }
        RailVoltage& r = it->second;
        // Ranges disagree only when they do not overlap, with a microvolt of tolerance. The
        // conflict is noted whichever side wins.
        const bool disagree = hi < r.vMin - 1e-6 || lo > r.vMax + 1e-6;
        if (disagree)
            r.conflicts.push_back(formatVolts(lo, hi) + " from " + voltageSourceName(source) + " (" + basis + ")");
        // Stronger evidence replaces the range. Equal evidence that disagrees widens it: a net
        // named for 5 V with a 3.3 V regulator output becomes 3.3 to 5, with certainMax 3.3 and
        // one conflict. Weaker or overlapping evidence leaves the first entry and its basis alone.
        if (rank(source) > rank(r.source)) {
            r.vMin = lo;
            r.vMax = hi;
            r.certainMax = c;
            r.source = source;
            r.basis = basis;
        } else if (rank(source) == rank(r.source) && disagree) {
            r.vMin = std::min(r.vMin, lo);
            r.vMax = std::max(r.vMax, hi);
            r.certainMax = std::min(r.certainMax, c);
        }
    }

    static bool isResistor(const std::string& ref) {
        const std::string p = detail::refPrefix(ref);
        return p == "R" || p == "RV" || p == "VR";
    }

    // One resistor chain from the feedback net; false when it cannot be read.
    bool walkLeg(const std::string& fbNet, const Component* c, Leg& leg) const {
        std::string current = fbNet;
        // Resistors already walked; without this the search at a junction could turn back along
        // the chain.
        std::set<std::string> visited{c->ref};
        while (true) {
            const std::optional<double> v = AIPartValues::parseValue(c->value);
            if (!v) return false;
            std::string next;
            if (c->pins.size() == 2) {
                next = c->pins[0].net == current ? c->pins[1].net : c->pins[0].net;
                leg.rMin += *v;
                leg.rMax += *v;
            } else if (c->pins.size() == 3) {
                // A three-pin resistor is readable when two pins share a net and the third has its
                // own, meaning the wiper is tied to one end. Its resistance then runs from zero to
                // the full value, so only rMax grows: 1000 fixed plus a 10000 trimmer gives 1000
                // to 11000. Three separate nets fail the walk.
                std::map<std::string, int> perNet;
                for (const Pin& p : c->pins) ++perNet[p.net];
                std::string a, b;
                bool haveA = false, haveB = false;
                for (const auto& [net, n] : perNet) {
                    if (n == 1 && !haveA) a = net, haveA = true;
                    if (n == 2 && !haveB) b = net, haveB = true;
                }
                if (!haveA || !haveB) return false;
                next = current == b ? a : current == a ? b : std::string();
                leg.rMax += *v;
            } else {
                return false;
            }
            // An open far end, or a resistor with both ends on the same net, leaves no chain to
            // follow.
            if (next.empty() || next == current) return false;
            leg.refs.push_back(c->ref);
            const Net* n = design.findNet(next);
            // The walk continues only through a plain series joint: two pins, not ground, and a
            // resistor on the other side. Anywhere else the leg ends at this net, where further
            // parts may draw current.
            if (n && n->pins.size() == 2 && !isGroundNet(next)) {
                const Component* nextPart = nullptr;
                for (auto it = n->pins.rbegin(); it != n->pins.rend(); ++it) {
                    const std::string ref = it->substr(0, it->find(':'));
                    if (!visited.count(ref)) {
                        nextPart = find(ref);
                        break;
                    }
                }
                if (nextPart && isResistor(nextPart->ref)) {
                    // Limits a leg to eight resistors; a ninth makes it unreadable.
                    if (leg.refs.size() >= 8) return false;
                    visited.insert(nextPart->ref);
                    c = nextPart;
                    current = next;
                    continue;
                }
            }
            leg.net = next;
            return true;
        }
    }
};

std::string joined(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
    return out;
}

// An error stands only when the contract is the part's own. Through a borrowed contract it drops
// to a warning, while "info" is never raised.
std::string matchSeverity(const std::string& severity, ContractMatch::Kind kind) {
    if (severity == "info") return "info";
    if (kind == ContractMatch::Own && severity == "error") return "error";
    return "warning";
}

using Matches = std::unordered_map<std::string, ContractMatch>;

// One analysis: the rails found so far and each part's contract.
struct Analysis {
    const Design& design;
    const ContractSet& contracts;
    Builder b;
    // Filled by addRegulatorOutputs, Class matches included. A ref missing here is excluded from
    // the design or has no contract, so a stored match has a contract that can be dereferenced.
    Matches matches;

    Analysis(const Design& d, const ContractSet& c) : design(d), contracts(c), b(d) {}

    const ContractMatch* matchOf(const Component& c) const {
        auto it = matches.find(c.ref);
        return it == matches.end() ? nullptr : &it->second;
    }
};

// The contract's role for the pin outranks the schematic's pin type, which serves when there is no
// contract or the pin is not found in it.
std::string roleOf(const ContractMatch* m, const Pin& pin) {
    if (m)
        if (const ContractPin* p = contractPinFor(*m->contract, pin)) return p->role;
    return pin.type;
}

// Stated facts, then net names.
void addStatedRails(Analysis& a) {
    const Design& design = a.design;
    for (const RailFact& fact : design.railFacts) {
        std::string name;
        // The exact name is tried first, so case is ignored only when nothing matches as written.
        // A fact whose net is not in the design is dropped.
        if (design.findNet(fact.net)) {
            name = fact.net;
        } else {
            const std::string want = AIText::upper(fact.net);
            for (const auto& [n, net] : design.nets)
                if (AIText::upper(n) == want) {
                    name = n;
                    break;
                }
        }
        if (name.empty()) continue;
        std::string basis = fact.source.empty() ? "stated" : fact.source;
        if (!fact.quote.empty()) basis += ": \"" + fact.quote + "\"";
        a.b.add(name, fact.vMin, fact.vMax, VoltageSource::Stated, basis);
    }
    // A name gives a single voltage, so both ends are equal. Names go in before regulator outputs,
    // and at equal rank the first entry keeps its source and basis.
    for (const auto& [name, net] : design.nets)
        if (const std::optional<double> v = AINetUtils::railVoltage(name))
            a.b.add(name, *v, *v, VoltageSource::NetName, "the net's name");
}

// Each part's contract, and the outputs its domains state.
void addRegulatorOutputs(Analysis& a) {
    for (const Component& comp : a.design.components) {
        if (comp.excluded) continue;
        ContractMatch m = a.contracts.resolve(contractQuery(comp));
        if (!m.contract) continue;
        // Stored before the test for part-specific matches, because the later role lookups use
        // Class contracts too.
        auto it = a.matches.emplace(comp.ref, std::move(m)).first;
        if (!isPartSpecific(it->second)) continue;
        const Contract& k = *it->second.contract;
        for (const ContractPin& p : k.pins) {
            if (p.role != "power_out" || p.domain.empty()) continue;
            const ContractDomain* d = domainOf(k, p.domain);
            if (!d || !d->hasVNom) continue;
            // A domain that also feeds a power_in pin usually describes what the part is supplied
            // with, so it sets no output voltage unless its kind is "output".
            bool sharedWithInput = false;
            for (const ContractPin& q : k.pins) sharedWithInput = sharedWithInput || (q.role == "power_in" && q.domain == p.domain);
            if (sharedWithInput && d->kind != "output") continue;
            // A missing limit falls back to the nominal: 3.3 V with only a maximum of 3.4 gives
            // 3.3 to 3.4.
            const double lo = d->hasVMin ? d->vMin : d->vNom, hi = d->hasVMax ? d->vMax : d->vNom;
            // Several symbol pins may map to one contract pin, and each connected one gives its
            // net the voltage. Comparing addresses works because contractPinFor returns pointers
            // into this same pin list.
            for (const Pin& pin : comp.pins)
                if (!pin.net.empty() && contractPinFor(k, pin) == &p)
                    a.b.add(pin.net, lo, hi, VoltageSource::RegulatorOutput, comp.ref + "." + p.number + " " + d->id + " domain");
        }
    }
}

// The output a feedback pin's divider sets: one resistor leg to the output, one to ground.
void addDivider(Builder& b, const Component& comp, const Pin& x, const ContractDomain& d, const Net& fb) {
    bool failed = false;
    std::vector<Leg> outputs, grounds;
    // A trimmer can appear twice on the feedback net; its leg must be walked once, or it would
    // count as two legs.
    std::set<std::string> firsts;
    for (const std::string& entry : fb.pins) {
        const std::string ref = entry.substr(0, entry.find(':'));
        if (ref == comp.ref || firsts.count(ref)) continue;
        const Component* r = b.find(ref);
        if (!r || !Builder::isResistor(r->ref)) continue;
        firsts.insert(ref);
        Leg leg;
        if (!b.walkLeg(x.net, r, leg)) {
            // An unreadable leg still loads the divider, so the output cannot be computed without
            // it and the whole divider is given up after the loop.
            failed = true;
            continue;
        }
        (b.isGroundNet(leg.net) ? grounds : outputs).push_back(std::move(leg));
    }
    // The formula holds for one leg to the output and one to ground. The ground leg's minimum is a
    // divisor below, and a lone trimmer to ground would make it zero.
    if (failed || outputs.size() != 1 || grounds.size() != 1 || !(grounds[0].rMin > 0)) return;
    const Leg& t = outputs[0];
    const Leg& g = grounds[0];
    const double vref = d.vNom;
    // Vout = Vref x (top / bottom + 1), with each end taking the resistor extremes that lead to
    // it. For 0.8 V, 30000 on top and a bottom of 10000 to 20000, the range is 0.8 x 2.5 = 2.0 to
    // 0.8 x 4 = 3.2 V.
    const double lo = vref * (t.rMin / g.rMax + 1), hi = vref * (t.rMax / g.rMin + 1);
    const std::string basis = comp.ref + " feedback: Vref " + AIText::trimmed(vref, 2) + " V x (1 + " +
                              joined(t.refs, "+") + " / " + joined(g.refs, "+") + ")";
    // A range wider than a millivolt means the output is adjustable, so only its low end is
    // certain: 2.0 V in the case of 2.0 to 3.2.
    b.add(t.net, lo, hi, VoltageSource::RegulatorOutput, basis, hi - lo > 0.001 ? lo : hi);
}

// Needs the matches from addRegulatorOutputs. A pin qualifies when its contract role is "feedback"
// and its domain is a "reference" with a nominal voltage, which becomes Vref.
void addFeedbackDividers(Analysis& a) {
    for (const Component& comp : a.design.components) {
        const ContractMatch* m = a.matchOf(comp);
        if (!m || !isPartSpecific(*m)) continue;
        const Contract& k = *m->contract;
        for (const Pin& x : comp.pins) {
            if (x.net.empty()) continue;
            const ContractPin* p = contractPinFor(k, x);
            if (!p || p->role != "feedback" || p->domain.empty()) continue;
            const ContractDomain* d = domainOf(k, p->domain);
            const Net* fb = a.design.findNet(x.net);
            if (!d || d->kind != "reference" || !d->hasVNom || !fb) continue;
            addDivider(a.b, comp, x, *d, *fb);
        }
    }
}

enum class Path { None, NoDrop, Diode };

// How a two-pin part passes a rail on: not at all, unchanged (fuses, inductors, switches,
// jumpers, resistors of an ohm or less), or a diode's drop below.
std::vector<Path> pathKinds(const Analysis& a) {
    const Design& design = a.design;
    // Nets that a contract, even a Class one, calls a switch node. They swing with each cycle, so
    // a part touching one, such as a converter's inductor or diode, must not pass a steady rail
    // on.
    std::set<std::string> switchNodes;
    for (const Component& comp : design.components) {
        const ContractMatch* m = a.matchOf(comp);
        if (!m) continue;
        for (const Pin& pin : comp.pins)
            if (!pin.net.empty())
                if (const ContractPin* p = contractPinFor(*m->contract, pin); p && p->role == "switch_node")
                    switchNodes.insert(pin.net);
    }
    // Runs parallel to the design's components, so the index of a part is the index of its kind.
    // Whatever no rule below names stays None and blocks the rail.
    std::vector<Path> kinds(design.components.size(), Path::None);
    for (size_t i = 0; i < design.components.size(); ++i) {
        const Component& comp = design.components[i];
        if (comp.excluded || comp.pins.size() != 2) continue;
        if (switchNodes.count(comp.pins[0].net) || switchNodes.count(comp.pins[1].net)) continue;
        const std::string prefix = detail::refPrefix(comp.ref);
        if (prefix == "F" || prefix == "L" || prefix == "S" || prefix == "FB" || prefix == "FUSE" || prefix == "JP" ||
            prefix == "SW") {
            kinds[i] = Path::NoDrop;
        } else if (prefix == "R") {
            const std::optional<double> v = AIPartValues::parseValue(comp.value);
            // A value that cannot be parsed leaves the resistor as None, since its drop is
            // unknown.
            if (v && *v <= 1) kinds[i] = Path::NoDrop;
        } else if (prefix == "D") {
            bool led = AIText::upper(comp.value + " " + comp.libId).find("LED") != std::string::npos;
            // The value and library id are checked before the contract. An LED is a load and not a
            // way for power to reach another rail, so it must not become a Diode path.
            if (!led) {
                const ContractMatch dm = a.contracts.resolve(contractQuery(comp));
                led = dm.contract &&
                      AIText::upper(dm.contract->partClass + dm.contract->archetype).find("LED") != std::string::npos;
            }
            if (!led) kinds[i] = Path::Diode;
        }
    }
    return kinds;
}

// Rails carried on through series parts until no pass adds one.
void addPowerPaths(Analysis& a) {
    const Design& design = a.design;
    const std::vector<Path> kinds = pathKinds(a);
    Builder& b = a.b;
    // A chain of parts may be listed in any order, so passes repeat until one adds nothing. A part
    // adds at most one rail, as both its ends have one afterwards, so the bound is never what
    // stops a productive run.
    for (size_t pass = 0; pass <= design.components.size(); ++pass) {
        bool added = false;
        for (size_t i = 0; i < design.components.size(); ++i) {
            if (kinds[i] == Path::None) continue;
            const Component& comp = design.components[i];
            for (int dir = 0; dir < 2; ++dir) {
                const std::string& s = comp.pins[dir].net;
                const std::string& t = comp.pins[1 - dir].net;
                // Only nets without a rail are filled in, so a path never alters or disputes a
                // voltage found by better evidence, and two parts in a loop cannot feed each
                // other.
                if (s.empty() || t.empty() || s == t || b.rails.count(t) || b.isGroundNet(t)) continue;
                auto src = b.rails.find(s);
                if (src == b.rails.end()) continue;
                const RailVoltage r = src->second;
                double lo = r.vMin, c = r.certainMax;
                if (kinds[i] == Path::Diode) {
                    // Allows up to a volt of drop but keeps the top, as a diode may drop very
                    // little at light load. A certain 5 V becomes 4 to 5 V with 4 V certain; a 0.5
                    // V rail stops at zero. A certainMax of 0 is passed on as given, while a
                    // negative one would be read by add as the top.
                    lo = std::max(r.vMin - 1, 0.0);
                    c = r.certainMax - 1 > 0 ? r.certainMax - 1 : 0;
                }
                b.add(t, lo, r.vMax, VoltageSource::PowerPath, "from " + s + " through " + comp.ref, c);
                added = true;
                break;
            }
        }
        if (!added) break;
    }
}

// The ratings a part-specific contract gives: its max_voltage clauses, then its supply domains.
void addRatings(PowerReport& report, const Component& comp, const ContractMatch& m, std::set<std::string>& rated) {
    const Contract& k = *m.contract;
    for (const ContractClause& clause : k.rules) {
        if (clause.kind != "max_voltage" || !(clause.hasVMin || clause.hasVMax)) continue;
        for (const ClauseTarget& t : clauseTargets(comp, k, clause, true)) {
            if (t.net.empty() || rated.count(t.number)) continue;
            report.ratings.push_back({comp.ref, t.number, t.name, t.net, clause.vMin, clause.vMax, clause.hasVMin,
                                      clause.hasVMax,
                                      "max_voltage clause" + (clause.citation.empty() ? "" : ", " + clause.citation),
                                      matchSeverity(clause.severity, m.kind), clause.why});
            rated.insert(t.number);
        }
    }
    for (const ContractPin& p : k.pins) {
        if (p.role != "power_in" || p.domain.empty()) continue;
        const ContractDomain* d = domainOf(k, p.domain);
        if (!d || d->kind == "ground" || !(d->hasVMin || d->hasVMax)) continue;
        const Pin* x = nullptr;
        for (const Pin& pin : comp.pins)
            if (contractPinFor(k, pin) == &p) x = &pin;
        if (!x || x->net.empty() || rated.count(x->number)) continue;
        // A breach of a supply range is an error by default. When the contract is local or the
        // domain was researched, capSeverity decides from the citation and the confirmation, taken
        // from the contract if it is local and otherwise from the domain. matchSeverity may then
        // lower it once more for a borrowed contract.
        std::string severity = "error";
        if (k.origin == ContractOrigin::Local || d->researched)
            severity = capSeverity(ContractOrigin::Local, "warning", !d->citation.empty(),
                                   k.origin == ContractOrigin::Local ? !k.confirmedBy.empty() : d->confirmed);
        report.ratings.push_back({comp.ref, x->number, p.name.empty() ? x->name : p.name, x->net, d->vMin, d->vMax,
                                  d->hasVMin, d->hasVMax,
                                  "supply domain " + d->id + (d->citation.empty() ? "" : ", " + d->citation),
                                  matchSeverity(severity, m.kind),
                                  "The supply range the part is specified for; outside it the part is damaged "
                                  "or does not start."});
        rated.insert(p.number);
    }
}

// Ratings and unrated pins.
void ratePins(const Analysis& a, PowerReport& report, const std::string& onlyRef) {
    for (const Component& comp : a.design.components) {
        // onlyRef narrows the ratings and the unrated list, not the rails, since one part's supply
        // may depend on parts elsewhere in the design.
        if (comp.excluded || (!onlyRef.empty() && comp.ref != onlyRef)) continue;
        const ContractMatch* m = a.matchOf(comp);
        std::set<std::string> rated;
        if (m && isPartSpecific(*m)) addRatings(report, comp, *m, rated);
        const std::string prefix = detail::refPrefix(comp.ref);
        // Connector pins carry a supply without being its load, so they are not listed as unrated.
        // Ratings from a connector's own contract have been added by this point.
        if (prefix == "J" || prefix == "P" || prefix == "X" || prefix == "CN" || prefix == "CON") continue;
        for (const Pin& pin : comp.pins) {
            if (pin.net.empty() || rated.count(pin.number) || roleOf(m, pin) != "power_in") continue;
            const RailVoltage* r = report.rail(pin.net);
            // An unrated pin is worth listing only on a known, positive voltage. Supply nets with
            // no voltage at all are gathered by findUnknownSupplies.
            if (!r || !(r->vMax > 0)) continue;
            report.unrated.push_back({comp.ref, pin.number, pin.name, pin.net,
                                      comp.value.empty() ? comp.libId : comp.value, r->vMin, r->vMax});
        }
    }
}

void findViolations(PowerReport& report) {
    for (const PinRating& rating : report.ratings) {
        const RailVoltage* r = report.rail(rating.net);
        if (!r) continue;
        // Over-voltage is judged by the top of the range, and the last field tells whether even
        // the certain voltage is too high. A 3.6 V limit on a rail of 2.0 to 5 V with 2.0 certain
        // is reported as not certain. Under-voltage needs the whole range below the minimum, so it
        // is always certain: a 4.5 V minimum is not breached by 3 to 5 V.
        if (rating.hasVMax && rating.vMax + 1e-6 < r->vMax)
            report.violations.push_back({rating, *r, true, rating.vMax + 1e-6 < r->certainMax});
        else if (rating.hasVMin && rating.vMin - 1e-6 > r->vMax)
            report.violations.push_back({rating, *r, false, true});
    }
}

// Supply nets nothing gives a voltage.
void findUnknownSupplies(const Analysis& a, PowerReport& report) {
    // The set removes repeats and sorts the names. This covers the whole design, even when the
    // ratings were narrowed to one part.
    std::set<std::string> unknown;
    for (const Component& comp : a.design.components) {
        if (comp.excluded) continue;
        const ContractMatch* m = a.matchOf(comp);
        for (const Pin& pin : comp.pins)
            if (!pin.net.empty() && roleOf(m, pin) == "power_in" && !report.rails.count(pin.net) &&
                !a.b.isGroundNet(pin.net))
                unknown.insert(pin.net);
    }
    report.unknownSupplyNets.assign(unknown.begin(), unknown.end());
}

} // namespace

PowerReport analysePower(const Design& design, const ContractStore& store, const std::string& onlyRef) {
    // Keeps the generation alive until the analysis returns, so the contract pointers held in its
    // matches stay valid.
    const ContractStore::Generation pinned = store.snapshot();
    return analysePower(design, *pinned, onlyRef);
}

PowerReport analysePower(const Design& design, const ContractSet& contracts, const std::string& onlyRef) {
    Analysis a(design, contracts);
    // The order matters: the regulator stage fills the matches that dividers and paths read, and
    // paths come last because they fill only the nets still without a rail.
    addStatedRails(a);
    addRegulatorOutputs(a);
    addFeedbackDividers(a);
    addPowerPaths(a);

    PowerReport report;
    // The Builder's rails are given away here, so later steps must read report.rails. Its ground
    // test still works, as it looks only at the design.
    report.rails = std::move(a.b.rails);
    ratePins(a, report, onlyRef);
    findViolations(report);
    findUnknownSupplies(a, report);
    return report;
}

} // namespace AIGraph

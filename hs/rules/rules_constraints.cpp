/*
 * Turns a design into the list of constraints that hold for it and decides which constraint judges
 * which object. Net classes, groups, board defaults, rails and interface protocols each generate
 * constraints, and those stored in the design then replace or extend them by id. Scopes are
 * resolved to nets and pairs, and the assignment step walks the constraints from the highest
 * precedence down, letting the first one claim an object for its type and family. The conflict
 * search works on the same list and reports ties that this order would settle silently. Results
 * hold pointers into the design, which must outlive them and stay unchanged.
 */
#include "hs/rules/rules.h"
#include "hs/rules/rules_detail.h"

#include "hs/protocols.h"
#include "hs/units.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace HS::Rules {
namespace {

// Common start of the generated constraints. The id is derived from type and scope alone, so two
// constraints with the same type and scope get the same id; constraintsOf relies on this to match
// stored ones. Callers add the bounds afterwards.
Constraint make(ConstraintType type, const Scope& scope, const char* unit, bool hard, std::string source) {
    Constraint c;
    c.type = type;
    c.scope = scope;
    c.unit = unit;
    c.hard = hard;
    c.source = std::move(source);
    c.id = makeConstraintId(type, scope);
    c.precedence = defaultPrecedence(scope.kind);
    c.freq = 0;
    return c;
}

Scope scopeOf(ScopeKind kind, const std::string& name) {
    Scope s;
    s.kind = kind;
    s.name = name;
    return s;
}

// Translates the fields of a net class into constraints in metres, seconds, ohms and percent. A
// field that is not set to a usable value produces nothing, so the class stays silent on that
// type.
void classRules(const ClassRules& cls, std::vector<Constraint>& out) {
    const Scope scope = scopeOf(ScopeKind::Class, cls.name);
    const std::string source = "Design Rules: net class '" + cls.name + "'";
    // Percent to fraction, with NaN and negative values read as 0. The NaN test is needed because
    // std::max(NaN, 0.0) returns NaN, which would spoil both bounds.
    const double t = std::isnan(cls.tolerance) ? 0 : std::max(cls.tolerance, 0.0) / 100;
    auto impedance = [&](ConstraintType type, double z) {
        Constraint c = make(type, scope, "ohm", cls.hard, source);
        // With a tolerance of 10 % and a target of 50 ohm the window is 45 to 55 ohm. A tolerance
        // of 0 leaves only the exact target.
        c.target = z;
        c.min = (1 - t) * z;
        c.max = (1 + t) * z;
        out.push_back(std::move(c));
    };
    if (cls.z0 > 0) impedance(ConstraintType::Z0, cls.z0);
    if (cls.zdiff > 0) impedance(ConstraintType::Zdiff, cls.zdiff);
    // A time budget wins over a length budget. Emitting both would give two constraints with one
    // id, as the unit is not part of it.
    if (cls.maxSkewTime > 0) {
        Constraint c = make(ConstraintType::Skew, scope, "s", cls.hard, source);
        c.max = cls.maxSkewTime;
        out.push_back(std::move(c));
    } else if (cls.maxSkew > 0) {
        Constraint c = make(ConstraintType::Skew, scope, "m", cls.hard, source);
        c.max = cls.maxSkew;
        out.push_back(std::move(c));
    }
    if (cls.targetLength > 0) {
        // Without a stated tolerance 1 mil (0.0254 mm) is used, so a 50 mm target becomes 49.9746
        // to 50.0254 mm. A zero tolerance counts as unstated too.
        const double tol = cls.lengthTolerance > 0 ? cls.lengthTolerance : 2.54e-5;
        Constraint c = make(ConstraintType::Length, scope, "m", cls.hard, source);
        c.target = cls.targetLength;
        c.min = cls.targetLength - tol;
        c.max = cls.targetLength + tol;
        out.push_back(std::move(c));
    }
    // Zero is a real limit here, meaning no vias at all, so only a negative value switches the
    // rule off.
    if (cls.maxVias >= 0) {
        Constraint c = make(ConstraintType::Vias, scope, "count", cls.hard, source);
        c.max = cls.maxVias;
        out.push_back(std::move(c));
    }
    if (cls.maxStub > 0) {
        Constraint c = make(ConstraintType::Stub, scope, "m", cls.hard, source);
        c.max = cls.maxStub;
        out.push_back(std::move(c));
    }
    // A lower bound, unlike the limits around it, and soft even when the class is hard.
    if (cls.minCoupling > 0) {
        Constraint c = make(ConstraintType::Coupling, scope, "%", false, source);
        c.min = cls.minCoupling;
        out.push_back(std::move(c));
    }
    if (cls.maxCrosstalk > 0) {
        Constraint c = make(ConstraintType::Crosstalk, scope, "%", cls.hard, source);
        c.max = cls.maxCrosstalk;
        out.push_back(std::move(c));
    }
}

// Adds the constraints that apply without anyone asking for them. They are all soft. The variable
// c is rebuilt by make() before each one, so a bound, basis or note from the previous constraint
// does not carry over.
void boardDefaults(const Design& design, std::vector<Constraint>& out) {
    const Scope board;
    const char* review = "Brevant review: every high-speed net";

    Constraint c = make(ConstraintType::ReturnPath, board, "m", false, review);
    // With a maximum of 0 any length over missing reference copper lies outside the window.
    c.max = 0;
    c.note = "track length over no reference copper";
    out.push_back(std::move(c));

    // No bound is set because the threshold depends on each net's rise time and delay, as the note
    // describes; a single board-wide number could not express it.
    c = make(ConstraintType::CriticalLength, board, "m", false, review);
    c.note = "a net longer than rise time / 6 / tpd needs an impedance target";
    out.push_back(std::move(c));

    c = make(ConstraintType::Crosstalk, board, "%", false,
             "Rule of thumb: crosstalk within 5 % of the aggressor's swing (a common noise budget)");
    c.max = 5;
    c.basis = Basis::RuleOfThumb;
    c.note = "near-end and far-end, every aggressor switching at once";
    out.push_back(std::move(c));

    c = make(ConstraintType::PlaneEdge, board, "xH", false,
             "High-Speed Digital Design (Prentice Hall, 1993): return current density 1/(1+(x/h)^2); at 6.3 h "
             "from the edge 95 % of it stays on the plane");
    // In units of the height h above the plane. Integrating the quoted density gives everything on
    // the far side plus the part up to the edge: 1/2 + atan(6.3)/pi = 0.50 + 0.45 = 0.95.
    c.min = 6.3;
    c.basis = Basis::Physics;
    out.push_back(std::move(c));

    c = make(ConstraintType::ReturnVia, board, "m", false,
             "Rule of thumb: a return via within 50 mil (1.27 mm) of a signal via that changes reference plane");
    c.max = 0.00127;
    c.basis = Basis::RuleOfThumb;
    out.push_back(std::move(c));

    // An unstated margin is none: 0 dB.
    const double margin = std::isfinite(design.emcMargin) ? design.emcMargin : 0.0;
    const Emc::Limit* limit = emcLimitOf(design);
    std::string source = limit ? limit->name + " (" + limit->source + ")" : std::string();
    source += "; estimated with Ott's small-loop model (Electromagnetic Compatibility Engineering, Wiley, 2009), " +
              fixed(margin, 0) + " dB margin for what the estimate leaves out";
    c = make(ConstraintType::Emission, board, "dB", false, source);
    // The judged quantity is the distance below the limit, so the margin is a minimum: with 6 dB,
    // an estimate 4 dB under the limit still falls short.
    c.min = margin;
    c.basis = Basis::Spec;
    c.note = "margin below the limit";
    out.push_back(std::move(c));
}

// Every rail gets these three constraints, even if its electrical data is incomplete. A bound that
// cannot be computed is then simply left as make() delivered it.
void railConstraints(const Rail& rail, std::vector<Constraint>& out) {
    const Scope scope = scopeOf(ScopeKind::Rail, rail.net);

    Constraint c = make(ConstraintType::Decoupling, scope, "m", false,
                        "Brevant placer: a decoupling capacitor within 3 mm of its power pin (pad centre to pad "
                        "centre)");
    c.max = 0.003;
    c.basis = Basis::RuleOfThumb;
    out.push_back(std::move(c));

    c = make(ConstraintType::PdnImpedance, scope, "ohm", false,
             "Target-impedance method, Zt = V x ripple / dI (IEEE Transactions on Advanced Packaging, 1999)");
    c.basis = Basis::Physics;
    const double v = rail.voltage;
    // In percent of the rail voltage; 5 % is used when nothing is stated.
    const double r = std::isfinite(rail.ripple) ? rail.ripple : 5.0;
    const double i = rail.transient;
    // For 1.0 V, 5 % ripple and a 2 A step this gives 1.0 * 5 / 100 / 2 = 0.025 ohm. The test on i
    // keeps a zero or negative step out of the division.
    if (std::isfinite(v) && std::isfinite(i) && i > 0) c.max = v * r / 100 / i;
    out.push_back(std::move(c));

    c = make(ConstraintType::CurrentCapacity, scope, "A", false,
             "IPC-2221 (Generic Standard on Printed Board Design): track current capacity at a 10 C rise");
    c.basis = Basis::Spec;
    // The rail's direct current is the least the copper must carry, hence a minimum rather than a
    // maximum.
    if (std::isfinite(rail.dc) && rail.dc > 0) c.min = rail.dc;
    out.push_back(std::move(c));
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

// An id that is not recognised, including one never set, falls back to this limit. The result is
// still a pointer, and boardDefaults tests it before use.
const Emc::Limit* emcLimitOf(const Design& design) {
    const Emc::Limit* l = Emc::limit(design.emcLimit);
    return l ? l : Emc::limit("cispr32-b");
}

// Builds the full list afresh on each call. The order matters: the design's own constraints come
// last so they can override what was generated, and assignments() uses the position to settle
// equal precedence.
std::vector<Constraint> constraintsOf(const Design& design) {
    std::vector<Constraint> out;
    for (const ClassRules& cls : design.classes) classRules(cls, out);
    for (const Group& g : design.groups) {
        Constraint c = make(ConstraintType::LengthMatch, scopeOf(ScopeKind::Group, g.name), "m", true,
                            "Design Rules: length group '" + g.name + "'");
        // As with class skew, a time tolerance replaces the length tolerance, and the unit tells
        // the check which quantity to judge.
        if (g.timeTolerance > 0) {
            c.unit = "s";
            c.max = g.timeTolerance;
        } else {
            c.max = g.tolerance;
        }
        out.push_back(std::move(c));
    }
    boardDefaults(design, out);
    for (const Rail& r : design.rails) railConstraints(r, out);
    std::vector<Constraint> compliance = Protocols::constraintsFor(design);
    out.insert(out.end(), std::make_move_iterator(compliance.begin()), std::make_move_iterator(compliance.end()));
    // A stored constraint with a generated id takes over that slot completely, including its
    // state, so disabling a default works by storing a disabled copy. One with a new id is
    // appended. If two stored ones share an id, the later wins.
    for (const Constraint& e : design.constraints) {
        auto same = std::find_if(out.begin(), out.end(), [&](const Constraint& c) { return c.id == e.id; });
        if (same != out.end()) *same = e;
        else out.push_back(e);
    }
    return out;
}

// A net qualifies through its class, through being half of a pair or through membership of a
// group. The result follows the order of the design's nets, with each net tested once.
std::vector<const Net*> highSpeedNets(const Design& design) {
    // Collected once up front, so the loop below needs no search through all groups for each net.
    std::set<std::string> grouped;
    for (const Group& g : design.groups) grouped.insert(g.nets.begin(), g.nets.end());
    std::vector<const Net*> out;
    for (const Net& n : design.nets) {
        const ClassRules* c = design.cls(n.className);
        if ((c && c->highSpeed()) || design.pairOf(n.name) || grouped.count(n.name)) out.push_back(&n);
    }
    return out;
}

// Resolves a scope to existing nets. Names the design does not know are dropped, and an unknown
// group, pair, net or interface gives an empty list, so callers need no null tests.
std::vector<const Net*> netsIn(const Design& design, const Scope& scope) {
    std::vector<const Net*> out;
    auto add = [&](const std::string& name) {
        if (const Net* n = design.net(name)) out.push_back(n);
    };
    switch (scope.kind) {
    // Board scope means the high-speed nets, not every net on the board.
    case ScopeKind::Board: return highSpeedNets(design);
    case ScopeKind::Class:
        for (const Net& n : design.nets)
            if (n.className == scope.name) out.push_back(&n);
        break;
    case ScopeKind::Group:
        if (const Group* g = design.group(scope.name))
            for (const std::string& name : g->nets) add(name);
        break;
    case ScopeKind::Pair:
        if (const Pair* p = design.pair(scope.name)) {
            add(p->p);
            add(p->n);
        }
        break;
    case ScopeKind::Net: add(scope.name); break;
    case ScopeKind::Interface:
        if (const Interface* i = design.iface(scope.name))
            for (const std::string& name : i->allNets()) add(name);
        break;
    // Rails are looked up by name in assignments() instead, so they contribute no nets here.
    case ScopeKind::Rail: break;
    }
    return out;
}

// Counterpart of netsIn for pairs. Board, class, pair and net scopes are answered directly; groups
// and interfaces first collect member names and share the search at the end.
std::vector<const Pair*> pairsIn(const Design& design, const Scope& scope) {
    std::vector<const Pair*> out;
    std::vector<std::string> members;
    switch (scope.kind) {
    case ScopeKind::Board:
        for (const Pair& p : design.pairs) out.push_back(&p);
        return out;
    case ScopeKind::Class:
        for (const Pair& p : design.pairs)
            if (p.className == scope.name) out.push_back(&p);
        return out;
    case ScopeKind::Pair:
        for (const Pair& p : design.pairs)
            if (p.id() == scope.name) out.push_back(&p);
        return out;
    case ScopeKind::Net:
        for (const Pair& p : design.pairs)
            if (p.p == scope.name || p.n == scope.name) out.push_back(&p);
        return out;
    case ScopeKind::Group:
        if (const Group* g = design.group(scope.name)) members = g->nets;
        else return out;
        break;
    case ScopeKind::Interface:
        if (const Interface* i = design.iface(scope.name)) members = i->allNets();
        else return out;
        break;
    case ScopeKind::Rail: return out;
    }
    // One member half is enough, so a pair that is only partly in the group or interface is still
    // judged as a pair.
    for (const Pair& p : design.pairs)
        if (listed(members, p.p) || listed(members, p.n)) out.push_back(&p);
    return out;
}

namespace detail {

// Tests a member against the constraint's filter: empty takes all, "pair" and "single" go by form,
// and the rest go by role.
bool covers(const Interface& iface, const std::string& appliesTo, const std::string& member, bool isPair) {
    if (appliesTo.empty()) return true;
    if (appliesTo == "pair") return isPair;
    if (appliesTo == "single") return !isPair;
    std::string role = iface.roleOf(member);
    if (role.empty()) role = Protocols::guessRole(member);
    // Everything that is not a clock counts as data, including a member whose role is still empty
    // after the guess.
    if (appliesTo == "data") return role != "clk";
    return role == appliesTo;
}

} // namespace detail

namespace {

const Interface* interfaceScope(const Design& design, const Constraint& c) {
    return c.scope.kind == ScopeKind::Interface ? design.iface(c.scope.name) : nullptr;
}

// The nets a constraint judges: those in its scope, cut down to the requested names and then to
// the interface members its filter covers. An empty request means no restriction.
std::vector<const Net*> netsOf(const Design& design, const Constraint& c, const std::vector<std::string>& only) {
    std::vector<const Net*> nets = netsIn(design, c.scope);
    if (!only.empty())
        std::erase_if(nets, [&](const Net* n) { return !listed(only, n->name); });
    const Interface* iface = interfaceScope(design, c);
    if (iface && !c.appliesTo.empty()) {
        std::erase_if(nets, [&](const Net* n) {
            // A pair half is judged through its pair text.
            for (const std::string& text : iface->pairs) {
                const std::size_t at = text.find(" / ");
                if (at == std::string::npos) continue;
                // The first pair text naming the net decides, and the loop ends there. Judging the
                // half by its own name would make it a single net, so a "pair" filter would lose
                // it and a "single" filter would wrongly keep it.
                if (text.substr(0, at) == n->name || text.substr(at + 3) == n->name)
                    return !detail::covers(*iface, c.appliesTo, text, true);
            }
            return !detail::covers(*iface, c.appliesTo, n->name, false);
        });
    }
    return nets;
}

// Same filters as netsOf, but a pair survives the request when either half is named, since neither
// half can be judged without the other.
std::vector<const Pair*> pairsOf(const Design& design, const Constraint& c, const std::vector<std::string>& only) {
    std::vector<const Pair*> pairs = pairsIn(design, c.scope);
    if (!only.empty())
        std::erase_if(pairs, [&](const Pair* p) { return !listed(only, p->p) && !listed(only, p->n); });
    const Interface* iface = interfaceScope(design, c);
    if (iface && !c.appliesTo.empty())
        std::erase_if(pairs, [&](const Pair* p) { return !detail::covers(*iface, c.appliesTo, p->id(), true); });
    return pairs;
}

bool anyListed(const std::vector<std::string>& only, const std::vector<std::string>& names) {
    for (const std::string& n : names)
        if (listed(only, n)) return true;
    return false;
}

} // namespace

// Pairs each constraint with the objects it judges. For a given type and family an object goes to
// one constraint, the first in order of precedence. A net rule of precedence 30 and a class rule
// of 10 of the same type and family both reach "net:CLK", but only the net rule is emitted for it;
// the class rule still judges the other nets of its class.
std::vector<Assignment> assignments(const Design& design, const std::vector<std::string>& only) {
    std::vector<Constraint> cs = constraintsOf(design);
    // Stable, so constraints of equal precedence keep the order of constraintsOf and the earlier
    // one wins the claim.
    std::stable_sort(cs.begin(), cs.end(),
                     [](const Constraint& a, const Constraint& b) { return a.precedence > b.precedence; });
    std::vector<Assignment> out;
    std::set<std::pair<int, std::string>> claims;
    for (const Constraint& c : cs) {
        // Skipped before it claims anything, so a weaker constraint for the same object can take
        // its place.
        if (c.state == Constraint::State::Disabled) continue;
        // A proposal is listed once for its whole scope and claims nothing, so it does not
        // displace a constraint in force.
        if (c.state == Constraint::State::Proposed) {
            std::vector<std::string> names;
            for (const Net* n : netsIn(design, c.scope)) names.push_back(n->name);
            if (only.empty() || anyListed(only, names)) out.push_back({c, c.scope.id(), std::move(names)});
            continue;
        }
        auto emit = [&](const std::string& object, std::vector<std::string> nets) {
            // emplace reports whether the key was new; a second constraint for the same type,
            // family and object is dropped here. The key must be built the same way in
            // conflicts().
            if (claims.emplace(static_cast<int>(c.type), c.family + "|" + object).second)
                out.push_back({c, object, std::move(nets)});
        };
        switch (c.type) {
        case ConstraintType::Z0:
        case ConstraintType::Length:
        case ConstraintType::Vias:
        case ConstraintType::Stub:
        case ConstraintType::ReturnPath:
        case ConstraintType::CriticalLength:
        case ConstraintType::Delay:
        case ConstraintType::Crosstalk:
        case ConstraintType::Spacing:
        case ConstraintType::PlaneEdge:
        case ConstraintType::ReturnVia:
        default: // a type no check knows is judged per net, and reported as such
            for (const Net* n : netsOf(design, c, only)) emit("net:" + n->name, {n->name});
            break;
        case ConstraintType::Zdiff:
        case ConstraintType::Skew:
        case ConstraintType::Coupling:
            for (const Pair* p : pairsOf(design, c, only)) emit("pair:" + p->id(), {p->p, p->n});
            break;
        case ConstraintType::LengthMatch:
            // An interface scope whose interface is unknown matches neither branch and yields
            // nothing, instead of being looked up as a group.
            if (const Interface* iface = interfaceScope(design, c)) {
                const std::vector<std::string> all = iface->allNets();
                if (only.empty() || anyListed(only, all)) emit("interface:" + iface->id, all);
            } else if (c.scope.kind != ScopeKind::Interface) {
                const Group* g = design.group(c.scope.name);
                // A request for one member still passes on all nets of the group, because the
                // spread cannot be judged from a part of it.
                if (g && (only.empty() || anyListed(only, g->nets))) emit("group:" + g->name, g->nets);
            }
            break;
        case ConstraintType::InsertionLoss:
        case ConstraintType::Emission: {
            // Halves already judged as a pair are remembered, so the loop over single nets does
            // not judge them a second time.
            std::set<std::string> covered;
            for (const Pair* p : pairsOf(design, c, only)) {
                // A pair with a missing half is not judged as a pair and not marked as covered, so
                // the half that exists can still be taken as a single net.
                if (!design.net(p->p) || !design.net(p->n)) continue;
                covered.insert(p->p);
                covered.insert(p->n);
                emit("pair:" + p->id(), {p->p, p->n});
            }
            // Insertion loss restricted to pairs stops after the loop above; emission goes on to
            // the single nets whatever the filter says.
            if (c.type == ConstraintType::Emission || c.appliesTo != "pair")
                for (const Net* n : netsOf(design, c, only))
                    if (!covered.count(n->name)) emit("net:" + n->name, {n->name});
            break;
        }
        case ConstraintType::AcCoupling: {
            const Interface* iface = interfaceScope(design, c);
            if (!iface) break;
            // Each lane keeps its text as the object name beside the nets it consists of: two for
            // a pair, one for a single net.
            std::vector<std::pair<std::string, std::vector<std::string>>> lanes;
            for (const std::string& text : iface->pairs) {
                if (!detail::covers(*iface, c.appliesTo, text, true)) continue;
                const std::size_t at = text.find(" / ");
                if (at == std::string::npos) continue;
                lanes.push_back({text, {text.substr(0, at), text.substr(at + 3)}});
            }
            for (const std::string& net : iface->nets)
                if (detail::covers(*iface, c.appliesTo, net, false)) lanes.push_back({net, {net}});
            for (auto& [lane, nets] : lanes)
                if (only.empty() || anyListed(only, nets)) emit("lane:" + lane, nets);
            break;
        }
        case ConstraintType::PdnImpedance:
        case ConstraintType::CurrentCapacity:
        case ConstraintType::Decoupling:
            // The scope name is the rail's net, so a request is matched against that one name.
            if (const Rail* r = design.rail(c.scope.name))
                if (only.empty() || listed(only, r->net)) emit("rail:" + r->net, {r->net});
            break;
        }
    }
    return out;
}

// Finds objects where the highest precedence is shared by constraints with different windows.
// There assignments() would pick by list order, so the choice is reported to the user instead.
std::vector<Conflict> conflicts(const Design& design) {
    const std::vector<Constraint> cs = constraintsOf(design);
    std::map<std::pair<int, std::string>, std::vector<const Constraint*>> groups;
    for (const Constraint& c : cs) {
        // Only accepted constraints compete; proposed and disabled ones claim nothing in
        // assignments() either.
        if (c.state != Constraint::State::Accepted) continue;
        std::vector<std::string> objects;
        // A matching rule belongs to the group or interface as a whole, so it is filed under the
        // scope instead of under each net.
        if (c.type == ConstraintType::LengthMatch) {
            if (c.scope.kind == ScopeKind::Interface || c.scope.kind == ScopeKind::Group) objects.push_back(c.scope.id());
        } else if (c.scope.kind == ScopeKind::Rail) {
            objects.push_back(c.scope.id());
        } else if (c.type == ConstraintType::Zdiff || c.type == ConstraintType::Skew ||
                   c.type == ConstraintType::Coupling) {
            for (const Pair* p : pairsIn(design, c.scope)) objects.push_back("pair:" + p->id());
        } else {
            for (const Net* n : netsIn(design, c.scope)) objects.push_back("net:" + n->name);
        }
        // The pointers refer into cs, which is constant and lives until the function returns.
        for (const std::string& o : objects) groups[{static_cast<int>(c.type), c.family + "|" + o}].push_back(&c);
    }
    std::vector<Conflict> out;
    for (const auto& [key, members] : groups) {
        if (members.size() < 2) continue;
        // With precedences 20, 20 and 10 the top is 20 and two are tied; the third is irrelevant,
        // because it loses to either of them.
        int top = members.front()->precedence;
        for (const Constraint* c : members) top = std::max(top, c->precedence);
        std::vector<const Constraint*> tied;
        for (const Constraint* c : members)
            if (c->precedence == top) tied.push_back(c);
        if (tied.size() < 2) continue;
        // Windows are compared as text, so two tied constraints that print the same window count
        // as agreeing.
        const std::string first = tied.front()->window();
        bool differ = false;
        for (const Constraint* c : tied) differ = differ || c->window() != first;
        if (!differ) continue;
        Conflict k;
        // Removes the family in front of the first '|', so the caller sees the plain object name,
        // such as "net:CLK".
        k.object = key.second.substr(key.second.find('|') + 1);
        k.type = static_cast<ConstraintType>(key.first);
        for (const Constraint* c : tied) k.constraint_ids.push_back(c->id);
        k.message = "equal precedence, different windows: raise one's precedence or disable the other";
        out.push_back(std::move(k));
    }
    return out;
}

} // namespace HS::Rules

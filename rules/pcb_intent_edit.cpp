// Intent edits: the action list, the validation of one edit, applying a list, and the
// edits a component contract implies.

#include "rules/pcb_intent.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "board/text.h"

namespace AIPcbIntent {


namespace {

bool contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Returns the first problem found, or an empty string if the array can be added. The cell count is
// settled before the names are examined, so the later tests work on a complete grid.
std::string arrayProblem(const Intent& intent, const Edit& e) {
    // Multiplied in 64 bits so that a huge grid cannot wrap round to a small count: 65536 x 65536
    // would come out as 0 in 32 bits.
    const std::int64_t cells = static_cast<std::int64_t>(e.rows) * static_cast<std::int64_t>(e.cols);
    // Each sign is tested on its own because two negatives give a positive product: -2 x -3 would
    // otherwise pass as six cells. A 1 x 2 array is the smallest one accepted.
    if (e.rows < 1 || e.cols < 1 || cells < 2) return "array needs rows and cols (at least two cells)";
    if (cells != static_cast<std::int64_t>(e.members.size()))
        return "array lists " + std::to_string(e.members.size()) + " member(s) for a " + std::to_string(e.rows) +
               " x " + std::to_string(e.cols) + " grid; give exactly rows x cols, row by row (\"\" for an empty cell)";
    // Collects the names already met, leaving out empty cells, which may repeat. The finished set
    // is then held against the existing arrays, so that a part has a place in one grid only.
    std::set<std::string> seen;
    for (const std::string& m : e.members)
        if (!m.empty() && !seen.insert(m).second) return "array names " + m + " twice";
    for (const Array& a : intent.arrays)
        for (const std::string& m : a.members)
            if (!m.empty() && seen.count(m)) return m + " is already in array " + AIText::quoted(a.id);
    // A pitch matters only along an axis with at least two cells, so a single row of four is not
    // judged on its pitchYMm.
    if ((e.cols >= 2 && e.pitchXMm < 0) || (e.rows >= 2 && e.pitchYMm < 0)) return "array pitch must be positive, in mm";
    // The first entry is the empty string, which makes leaving the region out valid. A new region
    // has to be added both here and in the message below.
    static const std::vector<std::string> regions = {"",          "top",      "bottom",    "left",        "right",
                                                     "center",    "top-left", "top-right", "bottom-left", "bottom-right"};
    if (!contains(regions, e.region))
        return "region must be top, bottom, left, right, center, top-left, top-right, bottom-left, bottom-right or "
               "empty — not " +
               AIText::quoted(e.region);
    return "";
}

// Judges the edit by itself and does not look at the existing constraints, hence no Intent
// parameter.
std::string togetherProblem(const Edit& e) {
    if (e.members.size() < 2) return "keep_together needs at least two parts; one part is always near itself";
    // The set merges repeated names, so a smaller size reveals a duplicate: U1, C1, C1 gives 2
    // against 3.
    std::set<std::string> distinct(e.members.begin(), e.members.end());
    if (distinct.size() != e.members.size()) return "keep_together names the same part twice";
    // Written as a negation so that a distance that is not a number is refused along with zero and
    // negative ones.
    if (!(e.withinMm > 0))
        return "keep_together needs a distance — " + AIText::quoted("near") + " is not something a placer can score";
    return "";
}

std::string apartProblem(const Intent& intent, const Edit& e) {
    if (e.a.empty() || e.b.empty()) return "keep_apart needs two parts";
    if (e.a == e.b) return "keep_apart names " + e.a + " twice";
    if (!(e.minMm > 0)) return "keep_apart needs a distance";
    // Only a group holding both parts with a strictly smaller limit contradicts the edit. An
    // existing "within 5" refuses "at least 8" but allows "at least 5", the same boundary that
    // check() uses.
    for (const KeepTogether& t : intent.together)
        if (contains(t.members, e.a) && contains(t.members, e.b) && t.withinMm < e.minMm)
            return AIText::quoted(t.id) + " already requires " + e.a + " and " + e.b + " within " + AIText::fixed(t.withinMm, 2) +
                   " mm; this asks for at least " + AIText::fixed(e.minMm, 2) + " mm. Both cannot hold.";
    return "";
}

std::string netLayerProblem(const Intent& intent, const Edit& e) {
    if (e.net.empty()) return e.action + " needs a net";
    // Only layer hints are compared with each other, so return paths for one net may name several
    // layers. A second hint for the same net and the same layer is also accepted.
    if (e.action == "layer_hint")
        for (const LayerHint& h : intent.layerHints)
            if (h.net == e.net && h.layer != e.layer)
                return e.net + " is already asked for on layer " + std::to_string(h.layer) + " by " + AIText::quoted(h.id);
    return "";
}

std::string edgeProblem(const Intent& intent, const Edit& e) {
    if (e.ref.empty()) return "edge_at needs a part";
    static const std::vector<std::string> edges = {"left", "right", "top", "bottom", "any"};
    if (!contains(edges, e.edge)) return "edge must be left, right, top, bottom or any — not " + AIText::quoted(e.edge);
    // "any" is compatible with each specific edge, so it is left out on both sides of the
    // comparison. A part wanted at "left" can also be given "any" or "left" again, but not "top".
    if (e.edge != "any")
        for (const EdgeAt& x : intent.edges)
            if (x.ref == e.ref && x.edge != e.edge && x.edge != "any")
                return e.ref + " is already wanted at the " + x.edge + " edge by " + AIText::quoted(x.id);
    return "";
}

// Works for record types that have an id field. It removes each match and leaves the list as it
// was if there is none.
template <typename T> void eraseId(std::vector<T>& list, const std::string& id) {
    list.erase(std::remove_if(list.begin(), list.end(), [&id](const T& r) { return r.id == id; }), list.end());
}

// Appends the record of an adding action; false for an action that adds nothing.
bool addRecord(Intent& in, const Edit& e) {
    // The records are filled by position, so the values must follow the field order of each
    // struct. Exchanging two fields of the same type there would still compile and silently mix up
    // the values. The distance of a guard travels in minMm, the field keep_apart uses too.
    const std::string& act = e.action;
    if (act == "keep_together")
        in.together.push_back({e.id, e.members, e.withinMm, e.why, e.provenance});
    else if (act == "keep_apart")
        in.apart.push_back({e.id, e.a, e.b, e.minMm, e.why, e.provenance});
    else if (act == "layer_hint")
        in.layerHints.push_back({e.id, e.net, e.layer, e.why, e.provenance});
    else if (act == "return_path")
        in.returnPaths.push_back({e.id, e.net, e.layer, e.why, e.provenance});
    else if (act == "guard")
        in.guards.push_back({e.id, e.net, e.minMm, e.why, e.provenance});
    else if (act == "thermal")
        in.thermals.push_back({e.id, e.ref, e.watts, e.why, e.provenance});
    else if (act == "edge_at")
        in.edges.push_back({e.id, e.ref, e.edge, e.why, e.provenance});
    else if (act == "array")
        in.arrays.push_back({e.id, e.members, e.rows, e.cols, e.pitchXMm, e.pitchYMm, e.region, e.rotation, e.why,
                             e.provenance});
    else
        return false;
    return true;
}

} // namespace

namespace detail {

// A record of the eight constrained lists carries exactly this id.
bool idTaken(const Intent& in, const std::string& id) {
    // The generic lambda lets one search serve lists of different record types. Critical nets are
    // missing from the search because they are plain names without an id.
    auto has = [&id](const auto& list) {
        return std::any_of(list.begin(), list.end(), [&id](const auto& r) { return r.id == id; });
    };
    return has(in.arrays) || has(in.together) || has(in.apart) || has(in.layerHints) || has(in.returnPaths) ||
           has(in.guards) || has(in.thermals) || has(in.edges);
}

} // namespace detail

// A new action needs more than its name here: editProblem() treats whatever reaches its end as
// edge_at, and addRecord() ignores names it does not know.
const std::vector<std::string>& actions() {
    static const std::vector<std::string> list = {"keep_together", "keep_apart", "layer_hint", "return_path",
                                                  "guard",         "thermal",    "edge_at",    "critical_net",
                                                  "array",         "remove",     "clear"};
    return list;
}

// Returns an empty string if the edit is allowed on this intent, otherwise the first problem
// found. The actions that need no id or reason of their own are settled first, and the tests
// shared by all adding actions come before the specific ones.
std::string editProblem(const Intent& intent, const Edit& e) {
    const std::string& act = e.action;
    if (!contains(actions(), act)) return "unknown action " + AIText::quoted(act);
    if (act == "clear") return "";
    if (act == "remove") {
        if (e.id.empty()) return "remove needs the id of the constraint to drop";
        if (!detail::idTaken(intent, e.id)) return "no constraint here is called " + AIText::quoted(e.id);
        return "";
    }
    // Has to be handled before the id and reason tests, since a critical net carries neither and
    // would be refused there.
    if (act == "critical_net") {
        if (e.net.empty()) return "critical_net needs a net";
        if (contains(intent.criticalNets, e.net)) return e.net + " is already marked critical";
        return "";
    }
    if (e.id.empty()) return act + " needs an id";
    // Ids are unique across all kinds of constraint, not just within one list, because remove gets
    // nothing but an id to find its target.
    if (detail::idTaken(intent, e.id)) return AIText::quoted(e.id) + " is already taken";
    if (e.why.empty())
        return act + " needs a reason — a constraint with none cannot be argued with, so it will outlive the part it "
                     "was written for";
    if (act == "array") return arrayProblem(intent, e);
    if (act == "keep_together") return togetherProblem(e);
    if (act == "keep_apart") return apartProblem(intent, e);
    if (act == "layer_hint" || act == "return_path") return netLayerProblem(intent, e);
    if (act == "guard") {
        if (e.net.empty()) return "guard needs a net";
        if (!(e.minMm > 0))
            return "guard needs a clearance — " + AIText::quoted("guarded") +
                   " is not something a router can score, and a constraint nothing can score is one nothing will ever "
                   "honour";
        return "";
    }
    if (act == "thermal") {
        if (e.ref.empty()) return "thermal needs a part";
        if (!(e.watts > 0)) return "thermal needs a power figure — without one there is nothing to size the copper against";
        return "";
    }
    return edgeProblem(intent, e); // edge_at
}

// Edits run in order on a copy, and out is assigned only after the last one, so a refused list
// leaves out untouched. This also allows intent and out to be the same object. With check off, no
// edit is validated and the result is always an empty string.
std::string apply(const Intent& intent, const std::vector<Edit>& edits, Intent& out, bool check) {
    Intent work = intent;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const Edit& e = edits[i];
        if (check) {
            // Validated against the working copy and not the original intent, so an edit sees the
            // effect of those before it: a list may remove an id and then add a new constraint
            // under it.
            std::string problem = editProblem(work, e);
            if (!problem.empty()) return "edit " + std::to_string(i + 1) + " (" + e.action + "): " + problem;
        }
        if (e.action == "clear") {
            // Drops the results of earlier edits in the same list too, critical nets included.
            work = Intent{};
        } else if (e.action == "remove") {
            // The edit does not say which kind of constraint the id belongs to, so each list is
            // tried; those without it stay as they are.
            eraseId(work.arrays, e.id);
            eraseId(work.together, e.id);
            eraseId(work.apart, e.id);
            eraseId(work.layerHints, e.id);
            eraseId(work.returnPaths, e.id);
            eraseId(work.guards, e.id);
            eraseId(work.thermals, e.id);
            eraseId(work.edges, e.id);
        } else if (e.action == "critical_net") {
            work.criticalNets.push_back(e.net);
        } else {
            addRecord(work, e); // unknown actions pass silently when unchecked
        }
    }
    out = std::move(work);
    return "";
}

// ---- Component contracts ------------------------------------------------------------

namespace {

// Keep-together distance a relation kind implies; 0 for kinds that imply none.
double relationDistance(const std::string& kind) {
    // Distances are in mm. The result 0 doubles as the signal that makes fromContract() skip the
    // relation, so a new kind has to be listed here before it produces a constraint.
    if (kind == "decoupling_cap") return 3;
    if (kind == "cap_to_gnd" || kind == "flyback_diode" || kind == "crystal_load_cap") return 5;
    if (kind == "series_resistor") return 10;
    return 0;
}

// Leaves id, reason and provenance unset, since editProblem() asks only for a net here and apply()
// stores nothing else.
Edit criticalNet(const std::string& net) {
    Edit e;
    e.action = "critical_net";
    e.net = net;
    return e;
}

} // namespace

// Only builds the edits and neither validates nor applies them; that is left to editProblem() and
// apply(). Relations come first, then pins, each in the order of the view.
std::vector<Edit> fromContract(const ContractView& view) {
    std::vector<Edit> out;
    // Used for the edits derived from pins, which have no clause to cite. Edits derived from
    // relations carry the clause of their relation instead.
    const Provenance contract{"contract", "", view.vouched};
    int n = 0;
    for (const ContractView::Relation& rel : view.relations) {
        const double within = relationDistance(rel.kind);
        if (within <= 0 || rel.parts.empty()) continue;
        // One counter runs across all kinds, so a decoupling_cap followed by a flyback_diode on U1
        // gives U1-decoupling_cap-1 and U1-flyback_diode-2. It advances before the member test
        // below, so a skipped relation can leave a gap in the numbers.
        ++n;
        std::vector<std::string> members{view.ref};
        // The component itself is already the first member. Adding it again would make
        // togetherProblem() refuse the edit for naming a part twice.
        for (const std::string& p : rel.parts)
            if (p != view.ref) members.push_back(p);
        // A relation that lists only the component itself leaves one member, and a group needs
        // two.
        if (members.size() < 2) continue;
        Edit e;
        e.action = "keep_together";
        e.id = view.ref + "-" + rel.kind + "-" + std::to_string(n);
        e.members = std::move(members);
        e.withinMm = within;
        // The fallback keeps the reason from being empty, which editProblem() would refuse.
        e.why = rel.why.empty() ? rel.kind + " for " + view.ref : rel.why;
        e.provenance = Provenance{"contract", rel.clause, view.vouched};
        out.push_back(std::move(e));
    }
    for (const ContractView::Pin& pin : view.pins) {
        if (pin.role == "switch_node" && !pin.net.empty()) {
            Edit g;
            g.action = "guard";
            // The pin is part of the id so that several switching pins on one component get
            // separate guards.
            g.id = view.ref + "-switch-" + pin.pin;
            g.net = pin.net;
            g.minMm = 0.5;
            g.why = "pin " + pin.pin + " of " + view.ref +
                    " is a switching node: keep its copper small and away from anything sensitive";
            g.provenance = contract;
            out.push_back(std::move(g));
            out.push_back(criticalNet(pin.net));
        } else if ((pin.role == "xtal_in" || pin.role == "xtal_out") && !pin.net.empty()) {
            // Crystal pins only mark their net critical; unlike a switching node they get no
            // guard.
            out.push_back(criticalNet(pin.net));
        } else if (pin.role == "thermal_pad") {
            // Needs no net on the pin, unlike the two cases above, because the constraint is about
            // the part.
            Edit t;
            t.action = "thermal";
            t.id = view.ref + "-thermal";
            t.ref = view.ref;
            // Any positive figure satisfies editProblem(), and 1 W stays well below the 25 W at
            // which check() starts to warn.
            t.watts = 1;
            t.why = view.ref + " has a thermal pad (pin " + pin.pin +
                    "), so it needs copper to spread into — the power figure is a placeholder until somebody reads it "
                    "off the datasheet";
            t.provenance = contract;
            out.push_back(std::move(t));
        }
    }
    return out;
}

} // namespace AIPcbIntent

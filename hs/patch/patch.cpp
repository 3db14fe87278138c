/*
 * Gives operations, review states and intent kinds their ids and readable text, hashes what a
 * patch contains, and keeps the list of patches. The id functions index fixed tables by enum value
 * through one bounds-checked helper, so tables and enums must keep the same order. An operation is
 * built by make and rendered by describe, whose helpers pick unit and precision from the field
 * name. The content hash leaves out the review record, so a patch can pass through its states with
 * its hash unchanged. PatchBook numbers patches and marks open ones outdated when the revision
 * moves on; nothing here alters a design.
 */
#include "hs/patch/patch.h"
#include "hs/patch/patch_detail.h"

#include "hs/emc.h"
#include "hs/protocols.h"
#include "hs/revision_detail.h"
#include "hs/stackup.h"

#include <algorithm>
#include <cmath>

namespace HS {

namespace {

// The position of each id is the number of its PatchOp::Kind, in both directions: opKindId reads
// by index and opKindFromId casts the index back.
const char* const kOpIds[] = {
    "set_class_width",   "set_class_gap",       "set_class_rule", "assign_net_class",
    "add_pair",          "add_group",           "set_track_width", "tune_length",
    "set_stackup_layer", "add_constraint",      "set_constraint_state", "set_interface",
    "remove_interface",  "set_rail",            "set_emc_limit",  "set_fab_tolerance",
};

// Both state tables are indexed by Patch::State, so a new state needs an entry at the same
// position in each.
const char* const kStateIds[] = {"proposed", "previewed", "approved", "applied",
                                 "rejected", "rolled_back", "outdated"};
const char* const kStateNames[] = {"Proposed", "Previewed", "Approved", "Applied",
                                   "Rejected", "Rolled back", "Outdated"};

const char* const kIntentIds[] = {"impedance", "coupled", "match",     "length",    "vias",  "stub",
                                  "spacing",   "reference", "crosstalk", "placement", "width", "loss"};

// N is deduced from the table itself, so the range check follows the table's size; a number cast
// to an enum without a matching entry gives "?" instead of reading past the end.
template <std::size_t N>
const char* idAt(const char* const (&ids)[N], int v) {
    return v >= 0 && v < static_cast<int>(N) ? ids[v] : "?";
}

std::string layerText(int layer) { return layer < 0 ? std::string("every layer") : boardLayerName(layer); }

std::string ruleValue(const std::string& f, double v) {
    if (f == "z0" || f == "zdiff") return fixed(v, 1) + " ohm";
    if (f == "max_skew" || f == "target_length" || f == "length_tolerance" || f == "max_stub") return metresText(v);
    if (f == "rise_time" || f == "max_skew_time") return formatTime(v, 3);
    // Percentages are held as percent, not as fractions: 10 prints as "10 %".
    if (f == "tolerance_pct" || f == "min_coupling" || f == "max_crosstalk") return fixed(v, 0) + " %";
    if (f == "frequency") return formatFrequency(v, 3);
    if (f == "swing") return fixed(v, 2) + " V";
    // NaN is caught first because roundedCount would turn it into -1, which would print like a
    // real count.
    if (f == "max_vias") return std::isnan(v) ? fixed(v, 0) : std::to_string(detail::roundedCount(v));
    if (f == "hard") return v != 0 ? "hard" : "soft";
    return fixed(v, 3);
}

std::string interfaceText(const Interface& f) {
    std::string s = "Interface '" + f.name + "' (" + f.id + "): ";
    const Protocols::Profile* p = Protocols::profile(f.profile);
    // An unknown profile is shown by its raw id, and the variant is then left out because it can
    // only be looked up within a profile.
    s += p ? p->name : "profile " + f.profile;
    if (p && !f.variant.empty())
        if (const Protocols::Variant* v = Protocols::variantOf(*p, f.variant)) s += ", " + v->name;
    return s + "; " + std::to_string(f.pairs.size()) + " pair(s), " + std::to_string(f.nets.size()) + " net(s)";
}

std::string railText(const Rail& r) {
    std::string s = "Rail " + r.net + ":";
    // Values an operation does not state are NaN, so the text names just the finite ones.
    if (std::isfinite(r.voltage)) s += " " + fixed(r.voltage, 2) + " V";
    if (std::isfinite(r.ripple)) s += ", ripple " + fixed(r.ripple, 1) + " %";
    if (std::isfinite(r.transient)) s += ", load step " + fixed(r.transient, 2) + " A";
    if (std::isfinite(r.dc)) s += ", current " + fixed(r.dc, 2) + " A";
    return s;
}

} // namespace

namespace detail {

// A value that is not finite counts as outside, while a bound that is not finite counts as open.
// The bounds belong to the window: with min 45 and max 55, 55 is inside and 55.1 is outside.
bool outsideWindow(const Constraint& c, double value) {
    if (!std::isfinite(value)) return true;
    return (std::isfinite(c.min) && value < c.min) || (std::isfinite(c.max) && value > c.max);
}

int roundedCount(double v) {
    // NaN has to leave before the clamp, which would pass it on to llround. The clamp keeps the
    // cast within int: 2.5 becomes 3, and 1e12 becomes 2147483647.
    if (std::isnan(v)) return -1;
    const double c = std::clamp(v, -2147483648.0, 2147483647.0);
    return static_cast<int>(std::llround(c));
}

} // namespace detail

PatchOp PatchOp::make(Kind op, const std::string& target, int layer, const std::string& field, double value,
                      const std::string& text) {
    // The constraint, interface and rail keep their defaults; kinds that use one of them need it
    // filled in afterwards.
    PatchOp o;
    o.op = op;
    o.target = target;
    o.layer = layer;
    o.field = field;
    o.value = value;
    o.text = text;
    return o;
}

std::string PatchOp::describe() const {
    using K = Kind;
    const std::string& T = target;
    const std::string& X = text;
    const std::string& F = field;
    const double v = value;
    switch (op) {
    case K::SetClassWidth: return "Class '" + T + "': track width " + metresText(v) + " on " + layerText(layer);
    case K::SetClassGap: return "Class '" + T + "': pair gap " + metresText(v) + " on " + layerText(layer);
    case K::SetClassRule: return "Class '" + T + "': " + F + " = " + ruleValue(F, v);
    case K::AssignNetClass: return "Net " + T + " into class '" + X + "'";
    case K::AddPair: return "Declare " + T + " / " + X + " a differential pair";
    case K::AddGroup:
        return "Length group '" + T + "' (" + X + "), tolerance " +
               (F == "time" ? formatTime(v, 3) + " (in time)" : metresText(v));
    case K::SetTrackWidth: return "Routed copper of " + T + ": width " + metresText(v) + " on " + layerText(layer);
    case K::TuneLength: return "Add " + metresText(v) + " to " + T + " (meanders)";
    case K::SetStackupLayer: return "Stack-up layer '" + T + "': " + F + " = " + fixed(v, 4);
    case K::AddConstraint: return "Add constraint: " + constraint.describe();
    case K::SetConstraintState: return "Constraint " + T + ": " + X;
    case K::SetInterface: return interfaceText(interface);
    case K::RemoveInterface: return "Remove interface " + T;
    case K::SetRail: return railText(rail);
    case K::SetEmcLimit: {
        // An id with no known limit is shown as written.
        const Emc::Limit* l = Emc::limit(X);
        std::string s = "Emission limit: " + (l ? l->name : X);
        if (std::isfinite(v)) s += ", margin " + fixed(v, 1) + " dB";
        return s;
    }
    case K::SetFabTolerance:
        if (F == "stated")
            return v == 0 ? "Fab tolerances: typical (assumed)" : "Fab tolerances: the board house's figures";
        // Cuts the four characters of "_pct", so "width_pct" reads "width". The size test keeps
        // size() - 4 from wrapping round on a shorter name.
        return "Fab tolerance " + (F.size() < 4 ? F : F.substr(0, F.size() - 4)) + ": +-" + fixed(v, 1) + " %";
    }
    return "?";
}

bool PatchOp::electrical() const { return true; }

bool PatchOp::geometric() const { return op == Kind::SetTrackWidth || op == Kind::TuneLength; }

const char* opKindId(PatchOp::Kind kind) { return idAt(kOpIds, static_cast<int>(kind)); }

bool opKindFromId(const std::string& id, PatchOp::Kind& out) {
    // The bound is written out, so it has to grow together with kOpIds for a new id to be found.
    for (int v = 0; v < 16; ++v) {
        if (id == kOpIds[v]) {
            out = static_cast<PatchOp::Kind>(v);
            return true;
        }
    }
    return false;
}

const char* patchStateId(Patch::State state) { return idAt(kStateIds, static_cast<int>(state)); }

const char* patchStateName(Patch::State state) { return idAt(kStateNames, static_cast<int>(state)); }

std::string patchContentHash(const Patch& patch) {
    detail::Fnv f;
    f.tag("patch");
    f.text(patch.base_revision);
    // Operations are hashed in list order, as they are also applied in that order; swapping two of
    // them makes different content.
    for (const PatchOp& o : patch.ops) {
        f.whole(static_cast<int>(o.op));
        f.text(o.target);
        f.whole(o.layer);
        f.text(o.field);
        f.bits(o.value);
        f.text(o.text);
        // The constraint, interface and rail go in for every kind, used or not. A field added to
        // one of these types must be added here too, or an approval would not cover it.
        const Constraint& c = o.constraint;
        f.text(c.id);
        f.whole(static_cast<int>(c.type));
        f.whole(static_cast<int>(c.scope.kind));
        f.text(c.scope.name);
        for (double x : {c.target, c.min, c.max, c.freq}) f.bits(x);
        f.text(c.unit);
        f.flag(c.hard);
        f.text(c.source);
        f.whole(static_cast<int>(c.basis));
        f.text(c.family);
        f.text(c.appliesTo);
        f.whole(static_cast<int>(c.state));
        f.whole(c.precedence);
        f.text(c.note);
        const Interface& i = o.interface;
        for (const std::string* t : {&i.id, &i.profile, &i.name, &i.variant}) f.text(*t);
        // Each count goes before its list so that an item cannot slide into the next one: pairs
        // {a} with nets {b} feeds 1, a, 1, b, while pairs {a, b} without nets feeds 2, a, b, 0.
        f.whole(static_cast<std::int64_t>(i.pairs.size()));
        for (const std::string& t : i.pairs) f.text(t);
        f.whole(static_cast<std::int64_t>(i.nets.size()));
        for (const std::string& t : i.nets) f.text(t);
        f.whole(static_cast<std::int64_t>(i.roles.size()));
        for (const auto& [net, role] : i.roles) {
            f.text(net);
            f.text(role);
        }
        const Rail& r = o.rail;
        f.text(r.net);
        for (double x : {r.voltage, r.ripple, r.transient, r.dc, r.bandLow, r.bandHigh}) f.bits(x);
        f.flag(r.voltageFromName);
    }
    return f.hex("h-", 16);
}

Patch& PatchBook::add(Patch patch) {
    // The number comes from the counter and not from the size of the list, so taking a patch out
    // would not free its id.
    patch.id = "P-" + std::to_string(next);
    ++next;
    patches.push_back(std::move(patch));
    return patches.back();
}

Patch* PatchBook::find(const std::string& id) {
    for (Patch& p : patches)
        if (p.id == id) return &p;
    return nullptr;
}

// The cast only shares the search; the other overload changes nothing itself.
const Patch* PatchBook::find(const std::string& id) const { return const_cast<PatchBook*>(this)->find(id); }

void PatchBook::outdate(const std::string& revision) {
    for (Patch& p : patches) {
        const bool open =
            p.state == Patch::State::Proposed || p.state == Patch::State::Previewed || p.state == Patch::State::Approved;
        // Outdated is not an open state, so a later call with the matching revision does not bring
        // the patch back.
        if (open && !p.base_revision.empty() && p.base_revision != revision) p.state = Patch::State::Outdated;
    }
}

namespace Gate {

const char* intentKindId(IntentKind kind) { return idAt(kIntentIds, static_cast<int>(kind)); }

} // namespace Gate
} // namespace HS

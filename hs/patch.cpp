/*
 * Translates the patch enums to text ids and back, and builds single operations. The id tables are
 * indexed by the enums' integer values, so each table must keep its enum's order. The conversions
 * to text share one bounds-checked lookup, while reading an operation id scans the same table the
 * other way.
 */
#include "hs/patch.h"

namespace HS {

namespace {

// Inserting an id in the middle shifts the meaning of the later ones. A further kind also needs
// the literal 16 in opKindFromId raised, or its id is not recognised when read.
const char* const kOpIds[] = {
    "set_class_width",   "set_class_gap",       "set_class_rule", "assign_net_class",
    "add_pair",          "add_group",           "set_track_width", "tune_length",
    "set_stackup_layer", "add_constraint",      "set_constraint_state", "set_interface",
    "remove_interface",  "set_rail",            "set_emc_limit",  "set_fab_tolerance",
};

const char* const kStateIds[] = {"proposed", "previewed", "approved", "applied",
                                 "rejected", "rolled_back", "outdated"};

const char* const kIntentIds[] = {"impedance", "coupled", "match",     "length",    "vias",  "stub",
                                  "spacing",   "reference", "crosstalk", "placement", "width", "loss"};

template <std::size_t N>
const char* idAt(const char* const (&ids)[N], int v) {
    // A value cast from outside the enum gives "?" instead of a read past the table.
    return v >= 0 && v < static_cast<int>(N) ? ids[v] : "?";
}

} // namespace

PatchOp PatchOp::make(Kind op, const std::string& target, int layer, const std::string& field, double value,
                      const std::string& text) {
    PatchOp o;
    o.op = op;
    o.target = target;
    o.layer = layer;
    o.field = field;
    o.value = value;
    o.text = text;
    return o;
}

// Stand-in until the patch library gives each kind its sentence.
std::string PatchOp::describe() const {
    std::string s = opKindId(op);
    if (!target.empty()) s += " " + target;
    return s;
}

const char* opKindId(PatchOp::Kind kind) { return idAt(kOpIds, static_cast<int>(kind)); }

// On false, out keeps what the caller put there.
bool opKindFromId(const std::string& id, PatchOp::Kind& out) {
    for (int v = 0; v < 16; ++v) {
        if (id == kOpIds[v]) {
            out = static_cast<PatchOp::Kind>(v);
            return true;
        }
    }
    return false;
}

const char* patchStateId(Patch::State state) { return idAt(kStateIds, static_cast<int>(state)); }

namespace Gate {

const char* intentKindId(IntentKind kind) { return idAt(kIntentIds, static_cast<int>(kind)); }

} // namespace Gate
} // namespace HS

/*
 * Turns constraints into stable ids and readable text, and reads ids back into enum values. Two
 * fixed tables, one for the constraint types and one for the bases, are indexed by the enum's
 * numeric value, so their order must follow the enums in the header. Lookups by value check the
 * range first, and lookups by id scan the same tables, which keeps both directions in step.
 * Constraint::describe joins the type name, the window and the scope text; window in turn formats
 * each number through quantity according to its unit string.
 */
#include "hs/constraints.h"

#include "hs/units.h"

#include <cmath>

namespace HS {
namespace {

// One row of the type table. The pointers refer to string literals, so a row owns nothing and
// stays valid for the whole program.
struct TypeText {
    const char* id;
    const char* name;
    const char* why;
};

// Row n belongs to the ConstraintType of value n: "z0" is row 0 and "decoupling" row 20. A new
// type needs its row at the same position as its enumerator, or each later type takes on the texts
// of its neighbour.
constexpr TypeText kTypes[] = {
    {"z0", "Impedance",
     "Every change of impedance along a net reflects part of the signal back; matching the track to the driver "
     "and termination keeps the edge clean."},
    {"zdiff", "Differential impedance",
     "A differential receiver is terminated for one impedance (90 ohm USB, 100 ohm Ethernet...); a pair that is "
     "not that impedance reflects and loses eye height."},
    {"skew", "Pair skew",
     "The two halves of a pair must arrive together; a late half turns part of the signal into common-mode noise "
     "that radiates and closes the eye."},
    {"length_match", "Length matching",
     "Parallel buses (DDR byte lanes, RGMII) are sampled by one clock; a net that arrives late eats the "
     "setup/hold margin."},
    {"length", "Length",
     "Some interfaces fix a length or delay (a clock that must arrive after its data, a maximum trace length for "
     "a protocol)."},
    {"vias", "Via count",
     "Each via is an impedance bump and a stub; fewer vias on a fast net mean fewer reflections."},
    {"stub", "Via stub",
     "The unused part of a through via is an open stub that resonates; near its resonance it notches the signal "
     "out."},
    {"coupling", "Pair coupling",
     "A pair is only differential where its halves run side by side at their gap; split apart, each half is a "
     "single line with a different impedance."},
    {"return_path", "Return path",
     "The return current flows in the plane right under the track; a slot or a missing plane forces it around, "
     "adding inductance, crosstalk and radiation."},
    {"critical_length", "Electrical length",
     "A track longer than about a sixth of its edge's travel time behaves as a transmission line: it needs a "
     "controlled impedance and termination; a shorter one does not."},
    {"delay", "Delay",
     "Interfaces budget time, not millimetres: the signal must arrive within the delay the standard allows the "
     "board (USB 2.0 gives a device 1 ns from chip to connector)."},
    {"crosstalk", "Crosstalk",
     "A track running beside another picks up part of every edge on it, through their mutual capacitance and "
     "inductance; too much and the victim sees false edges or a closed eye."},
    {"spacing", "Spacing",
     "Other copper close to a controlled line changes its impedance and couples noise into it; interfaces ask "
     "for a clear corridor around their pairs."},
    {"insertion_loss", "Insertion loss",
     "Copper and dielectric take energy from a fast edge, more at higher frequency: a serial link budgets the dB "
     "its channel may lose at the Nyquist frequency, and the board's traces spend most of the board's share. "
     "Low-loss laminate and shorter runs buy it back."},
    {"plane_edge", "Plane edge",
     "The return current spreads in the plane under the track; near the plane's edge part of it has nowhere to "
     "flow, the field fringes out and the board edge radiates."},
    {"return_via", "Return via",
     "When a signal changes layers its return current must change planes too; without a ground via (or a "
     "capacitor between different planes) right beside it, the return detours and the loop radiates."},
    {"emission", "Radiated emission",
     "Every switching current loop is a small antenna; its field grows with frequency squared, loop area and "
     "current. An estimate shows which nets are worth fixing before the EMC lab."},
    {"ac_coupling", "AC coupling",
     "Serial links block DC with a capacitor in each half of the transmit pair; too small and long runs of equal "
     "bits droop, too large and receiver detection fails."},
    {"pdn_impedance", "PDN impedance",
     "A load step drops the rail by its current times the supply network's impedance; keeping that impedance "
     "under V x ripple / I at every frequency keeps the rail in tolerance."},
    {"current_capacity", "Current capacity",
     "A track carrying more current than its cross-section can shed heats up; IPC-2221 relates width, copper and "
     "temperature rise."},
    {"decoupling", "Decoupling",
     "A decoupling capacitor only helps at high frequency when the loop to its pin is short: every millimetre of "
     "track adds inductance that the capacitor cannot cancel."},
};
// Taken from the table itself, so the range checks and loops below follow when a row is added.
constexpr int kTypeCount = static_cast<int>(sizeof(kTypes) / sizeof(kTypes[0]));

// Null for a value outside the table, such as one cast from a bad integer; the callers below turn
// that into their fallback text.
const TypeText* typeText(ConstraintType type) {
    const int v = static_cast<int>(type);
    return v >= 0 && v < kTypeCount ? &kTypes[v] : nullptr;
}

std::vector<ConstraintType> buildTypes() {
    std::vector<ConstraintType> out;
    for (int v = 0; v < kTypeCount; ++v) out.push_back(static_cast<ConstraintType>(v));
    return out;
}

// Both basis arrays are indexed by the Basis value and must stay parallel. basisId, basisName and
// basisFromId have 4 as their last index written in, so a sixth basis means changing those as
// well.
const char* const kBasisIds[] = {"design", "spec", "vendor", "rule_of_thumb", "physics"};
const char* const kBasisNames[] = {"Design rule", "Specification", "Vendor guideline", "Rule of thumb", "Physics"};

// One number of a window in its unit.
std::string quantity(double x, const std::string& unit) {
    // Covers NaN, which marks an unset bound, and infinities before any rounding or unit scaling.
    if (!std::isfinite(x)) return "--";
    if (unit == "ohm") return fixed(x, 1) + " ohm";
    // Lengths are held in metres and shown in millimetres: 0.025 becomes "25.000 mm".
    if (unit == "m") return fixed(x * 1000, 3) + " mm";
    if (unit == "count") {
        double r = std::round(x); // halves away from zero
        // Rounding -0.4 gives negative zero, which compares equal to 0 and is replaced by the
        // positive one here.
        if (r == 0) r = 0;        // no "-0"
        return fixed(r, 0);
    }
    if (unit == "%") return fixed(x, 0) + " %";
    if (unit == "s") return formatTime(x, 3);
    if (unit == "F") return formatSI(x, "F", 3);
    if (unit == "A") return formatSI(x, "A", 3);
    if (unit == "dB") return fixed(x, 1) + " dB";
    // These units are multiples of a dimension; dropping the leading x leaves its letter, so 3 in
    // "xW" reads "3.0 x W".
    if (unit == "xW" || unit == "xS" || unit == "xH") return fixed(x, 1) + " x " + unit.substr(1);
    return fixed(x, 3) + " " + unit;
}

std::string scopeText(const Scope& s) {
    switch (s.kind) {
    case ScopeKind::Board: return "every high-speed net";
    case ScopeKind::Class: return "class '" + s.name + "'";
    case ScopeKind::Group: return "group '" + s.name + "'";
    case ScopeKind::Pair: return "pair " + s.name;
    case ScopeKind::Net: return "net " + s.name;
    case ScopeKind::Interface: return "interface " + s.name;
    case ScopeKind::Rail: return "rail " + s.name;
    }
    // Reached only by a value outside the enum, as the switch handles each enumerator.
    return "";
}

} // namespace

const std::vector<ConstraintType>& allConstraintTypes() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<ConstraintType> types = buildTypes();
    return types;
}

std::string constraintTypeId(ConstraintType type) {
    const TypeText* t = typeText(type);
    return t ? t->id : "?";
}

std::string constraintTypeName(ConstraintType type) {
    const TypeText* t = typeText(type);
    return t ? t->name : "?";
}

std::string constraintTypeWhy(ConstraintType type) {
    const TypeText* t = typeText(type);
    return t ? t->why : "";
}

// Compares the whole id, case included, and writes `out` only on a match, so a caller's default
// survives an unknown id.
bool constraintTypeFromId(const std::string& id, ConstraintType& out) {
    for (int v = 0; v < kTypeCount; ++v) {
        if (id == kTypes[v].id) {
            out = static_cast<ConstraintType>(v);
            return true;
        }
    }
    return false;
}

std::string scopeKindId(ScopeKind kind) {
    switch (kind) {
    case ScopeKind::Class: return "class";
    case ScopeKind::Group: return "group";
    case ScopeKind::Pair: return "pair";
    case ScopeKind::Net: return "net";
    case ScopeKind::Interface: return "interface";
    case ScopeKind::Rail: return "rail";
    default: return "board";
    }
}

// The ranks do not follow the enum values: Interface is 5 in the enum, yet its 32 lies between
// pair (30) and rail (35), below net (40). The gaps leave room for precedences in between.
int defaultPrecedence(ScopeKind kind) {
    switch (kind) {
    case ScopeKind::Board: return 10;
    case ScopeKind::Class: return 20;
    case ScopeKind::Group: return 25;
    case ScopeKind::Pair: return 30;
    case ScopeKind::Net: return 40;
    case ScopeKind::Interface: return 32;
    case ScopeKind::Rail: return 35;
    }
    return 0;
}

std::string Scope::id() const {
    // The board scope has no name part, so a name left in the struct is ignored here.
    if (kind == ScopeKind::Board) return "board";
    return scopeKindId(kind) + ":" + name;
}

// The inverse of Scope::id. The text is split at its first colon, so a name may itself hold
// colons: "net:A:B" gives kind net and name "A:B".
bool parseScope(const std::string& text, Scope& out) {
    if (text == "board") {
        out.kind = ScopeKind::Board;
        out.name.clear();
        return true;
    }
    const std::size_t colon = text.find(':');
    // Refuses text without a colon and text with nothing after it, such as "net:", so a parsed
    // scope other than the board has a name.
    if (colon == std::string::npos || colon + 1 >= text.size()) return false;
    const std::string kind = text.substr(0, colon);
    // Board is left out on purpose of the loop: it is accepted only as the bare word above, and
    // "board:x" is refused.
    for (ScopeKind k : {ScopeKind::Class, ScopeKind::Group, ScopeKind::Pair, ScopeKind::Net, ScopeKind::Interface,
                        ScopeKind::Rail}) {
        // Matching against scopeKindId keeps the parser and Scope::id on the same spelling.
        if (kind == scopeKindId(k)) {
            out.kind = k;
            out.name = text.substr(colon + 1);
            return true;
        }
    }
    return false;
}

std::string basisId(Basis basis) {
    const int v = static_cast<int>(basis);
    // Value 0 and values out of range both give entry 0, "design".
    return v >= 1 && v <= 4 ? kBasisIds[v] : kBasisIds[0];
}

std::string basisName(Basis basis) {
    const int v = static_cast<int>(basis);
    return v >= 1 && v <= 4 ? kBasisNames[v] : kBasisNames[0];
}

bool basisFromId(const std::string& id, Basis& out) {
    for (int v = 0; v <= 4; ++v) {
        if (id == kBasisIds[v]) {
            out = static_cast<Basis>(v);
            return true;
        }
    }
    return false;
}

std::string constraintStateId(Constraint::State state) {
    switch (state) {
    case Constraint::State::Proposed: return "proposed";
    case Constraint::State::Disabled: return "disabled";
    // Accepted and values out of range share this branch.
    default: return "accepted";
    }
}

// For example "length@net:CLK". Two constraints of the same type on the same scope get the same
// id, so a caller that needs both must tell them apart itself.
std::string makeConstraintId(ConstraintType type, const Scope& scope) {
    return constraintTypeId(type) + "@" + scope.id();
}

// Picks the form by which numbers are finite: both bounds, upper only, lower only, target only, or
// none.
std::string Constraint::window() const {
    if (std::isfinite(min) && std::isfinite(max)) {
        // The percentage comes from the upper bound: target 50 with max 55 gives (55 - 50) / 50 *
        // 100 = 10, shown as "+-10 %" beside the actual bounds. The test for a positive target
        // also keeps the division away from zero.
        if (std::isfinite(target) && target > 0 && unit == "ohm")
            return quantity(target, unit) + " +-" + fixed((max - target) / target * 100, 0) + " % (" +
                   quantity(min, unit) + " - " + quantity(max, unit) + ")";
        return quantity(min, unit) + " - " + quantity(max, unit);
    }
    // Only the one-sided and target-only forms carry the frequency; a freq of 0 means none and
    // leaves the suffix empty.
    const std::string suffix = freq > 0 ? " at " + formatFrequency(freq, 3) : "";
    if (std::isfinite(max)) return "<= " + quantity(max, unit) + suffix;
    if (std::isfinite(min)) return ">= " + quantity(min, unit) + suffix;
    if (std::isfinite(target)) return quantity(target, unit) + suffix;
    return "(informational)";
}

std::string Constraint::describe() const {
    std::string s = constraintTypeName(type) + " " + window() + " on " + scopeText(scope);
    // Only soft constraints are marked; hard is the default and goes unsaid.
    if (!hard) s += " (soft)";
    return s;
}

} // namespace HS

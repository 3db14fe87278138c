#pragma once
// Interface profiles: what a profile's layout requirements are, and the compliance summary
// of one interface instance against a check run.

#include "hs/checks.h"
#include "hs/constraints.h"
#include "hs/design.h"
#include "hs/units.h"

#include <limits>
#include <map>
#include <string>
#include <vector>

namespace HS::Protocols {

// One choice within a profile.
struct Variant {
    std::string id;   // what an interface's variant names
    std::string name; // display name
    std::string note;
};

// One layout requirement of a profile: a constraint template.
struct Requirement {
    ConstraintType type = ConstraintType::Z0;
    double target = std::numeric_limits<double>::quiet_NaN();
    double min = std::numeric_limits<double>::quiet_NaN();
    double max = std::numeric_limits<double>::quiet_NaN();
    std::string unit; // "ohm", "s", "m", "count", "F", "dB", "xS", "xW", "xH"
    Basis basis = Basis::Spec;
    std::string source;
    std::string note;
    bool hard = true;
    std::string applies_to; // "", "pair", "single", "tx", "rx", "clk", "data"
    std::string variants;   // comma-separated variant ids; empty every variant
    double freq_hz = 0;
};

struct Profile {
    std::string id;
    std::string name;
    std::string family;
    double bit_rate = 0; // bit/s
    double edge = 0;     // s
    std::string edge_note;
    double swing = 0;    // V
    std::string swing_note;
    std::vector<Variant> variants; // the first is the default
    std::vector<Requirement> requirements;
    std::vector<std::string> not_covered;
    std::vector<std::string> protocols;
};

// One requirement of one interface in a compliance summary.
struct Row {
    Requirement requirement;
    Constraint constraint;
    std::vector<const CheckResult*> results; // into the summarised run
    Status status = Status::NotRun;
    bool applicable = true;
    std::string value;
};

// The compliance summary of one interface; it borrows the interface, the profile table and
// the run.
struct Summary {
    const Interface* interface = nullptr;
    const Profile* profile = nullptr;
    const Variant* variant = nullptr;
    std::vector<Row> rows;
    std::map<Status, int> counts;
    Status overall = Status::NotRun;
    std::string headline;
};

// The fixed sentence every compliance summary carries.
const char* scopeNote();

// The twelve built-in profiles in their fixed order, built once on first use; pointers into
// the table stay valid until the program ends.
const std::vector<Profile>& profiles();
// Exact, case-sensitive lookups; null when none matches.
const Profile* profile(const std::string& id);
const Profile* profileForProtocol(const std::string& protocol);
// The variant of that id, else the first; null when the profile has none.
const Variant* variantOf(const Profile& profile, const std::string& variant);
// The requirement belongs to the variant: its comma-separated list is empty or names it.
bool appliesToVariant(const Requirement& requirement, const std::string& variant);

// The constraint a requirement gives one interface: scope and family of the interface,
// precedence 32, the id suffixed "#" + applies_to when that is set.
Constraint constraintOf(const Interface& iface, const Profile& profile, const Requirement& requirement);
// The requirements of the interface's variant in force, as constraints; none for an unknown
// profile.
std::vector<Constraint> constraintsFor(const Design& design, const Interface& iface);
// Those of every interface of the design, in design order.
std::vector<Constraint> constraintsFor(const Design& design);

// The role of a net or pair in an interface from its name alone: "clk", "tx", "rx" or "data".
std::string guessRole(const std::string& name);

// The edge, swing and frequency assumed for a net; values not above 0 when nothing gives one.
struct Signal {
    double rise = 0;      // s
    double swing = 0;     // V
    double frequency = 0; // Hz
    std::string source;   // where they came from, pieces joined by ", "
};
// From the net's class, then the profile of its first interface of a known profile, then
// the board's default edge.
Signal signalOf(const Design& design, const std::string& net);

// The compliance summary of one interface against a run; it borrows the interface, the
// table and the run's results.
Summary summarize(const Design& design, const Interface& iface, const CheckRun& run);

} // namespace HS::Protocols

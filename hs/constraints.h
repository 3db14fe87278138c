#pragma once
// Constraints judged by the high-speed checks: what is measured, on which objects, the allowed
// window in a unit and the bookkeeping, with the fixed tables of types, scopes, bases and
// states and the texts people read.

#include <limits>
#include <string>
#include <vector>

namespace HS {

enum class ConstraintType {
    Z0 = 0,
    Zdiff,
    Skew,
    LengthMatch,
    Length,
    Vias,
    Stub,
    Coupling,
    ReturnPath,
    CriticalLength,
    Delay,
    Crosstalk,
    Spacing,
    InsertionLoss,
    PlaneEdge,
    ReturnVia,
    Emission,
    AcCoupling,
    PdnImpedance,
    CurrentCapacity,
    Decoupling, // 20
};

// The 21 types in enum order, built once.
const std::vector<ConstraintType>& allConstraintTypes();
// Stable id ("z0", "length_match" ...), display name and what the type guards; "?", "?" and ""
// out of range.
std::string constraintTypeId(ConstraintType type);
std::string constraintTypeName(ConstraintType type);
std::string constraintTypeWhy(ConstraintType type);
// Exact match of one of the 21 ids; false leaves `out` untouched.
bool constraintTypeFromId(const std::string& id, ConstraintType& out);

enum class ScopeKind { Board = 0, Class = 1, Group = 2, Pair = 3, Net = 4, Interface = 5, Rail = 6 };

// "board", "class", "group", "pair", "net", "interface", "rail"; "board" out of range.
std::string scopeKindId(ScopeKind kind);
// Net 40, rail 35, interface 32, pair 30, group 25, class 20, board 10; 0 out of range.
int defaultPrecedence(ScopeKind kind);

// Which objects a constraint applies to; the name is empty for the board.
struct Scope {
    ScopeKind kind = ScopeKind::Board;
    std::string name; // class, group, "P / N" pair, net, interface id or rail net

    // "board", or kind id + ":" + name ("pair:USB_DP / USB_DN").
    std::string id() const;
};

// Reads the text form of a scope; false leaves `out` untouched.
bool parseScope(const std::string& text, Scope& out);

enum class Basis { Design = 0, Spec = 1, Vendor = 2, RuleOfThumb = 3, Physics = 4 };

// "design", "spec", "vendor", "rule_of_thumb", "physics"; "design" out of range.
std::string basisId(Basis basis);
// "Design rule", "Specification", "Vendor guideline", "Rule of thumb", "Physics".
std::string basisName(Basis basis);
bool basisFromId(const std::string& id, Basis& out);

struct Constraint {
    enum class State { Accepted = 0, Proposed = 1, Disabled = 2 };

    std::string id;  // where none is given, makeConstraintId of type and scope
    ConstraintType type = ConstraintType::Z0;
    Scope scope;
    // In `unit`: "ohm", "m", "count", "%", "s", "dB", "F", "A", "xW", "xS", "xH"; NaN unset.
    double target = std::numeric_limits<double>::quiet_NaN();
    double min = std::numeric_limits<double>::quiet_NaN();
    double max = std::numeric_limits<double>::quiet_NaN();
    std::string unit;
    bool hard = true; // a failure is an error, not a warning
    std::string source;
    Basis basis = Basis::Design;
    std::string family; // "compliance:" + interface id for profile requirements
    std::string appliesTo;
    State state = State::Accepted;
    int precedence = 0; // highest first among overlapping constraints
    std::string note;
    double freq = 0; // Hz at which the window applies; 0 none

    // The allowed window for people: "50.0 ohm +-10 % (45.0 ohm - 55.0 ohm)", "<= 25.000 mm",
    // "(informational)".
    std::string window() const;
    // Type name, window and scope: "Length <= 25.000 mm on net CLK (soft)".
    std::string describe() const;
};

// "accepted", "proposed", "disabled"; "accepted" out of range.
std::string constraintStateId(Constraint::State state);
// Type id + "@" + scope id.
std::string makeConstraintId(ConstraintType type, const Scope& scope);

} // namespace HS

#pragma once
// Check results and check runs: what the rule engine found for each constraint and object,
// stamped with the revision of the design it judged.

#include "hs/constraints.h"
#include "hs/units.h"

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace HS {

// One named input of a check.
struct Input {
    std::string name;
    std::string value;
};

struct CheckResult {
    std::string id; // constraint id + "|" + object key, unique within a run
    std::string ruleId;
    ConstraintType type = ConstraintType::Z0;
    Basis basis = Basis::Design;
    std::string source;
    std::string family;
    std::string title;
    Status status = Status::NotRun;
    std::string designRevision;
    std::vector<std::string> objectIds;
    std::vector<Input> inputParameters;
    std::string method;
    std::string methodId;
    std::string engineVersion;
    std::vector<std::string> assumptions;
    double value = std::numeric_limits<double>::quiet_NaN();
    std::string result; // the value as text with its unit
    std::string limit;  // the constraint's window
    double uncertainty = 0; // fraction: 0.1 is +-10 %
    std::string message;
    std::string nextAction;
    bool hard = true;
    std::int64_t timestamp = 0; // ms since 1970 UTC
    bool located = false;       // x, y and layer name a place on the board
    double x = 0, y = 0;        // m
    int layer = -1;
};

struct CheckRun {
    std::string designRevision; // empty: the run has none
    std::string engineVersion;
    std::int64_t timestamp = 0;
    std::vector<CheckResult> results;
    bool complete = true; // every assignment was judged (false after a cancel); in memory only
    std::string solver;    // id of the impedance solver the run used; empty unknown; in memory only
    bool filtered = false; // judged only the objects touching some nets; in memory only
    std::string failure;   // what the progress callback threw, which stopped the run; in memory only

    // Results per status; statuses no result has are absent.
    std::map<Status, int> counts() const;
    // The run judged another revision than `revision`; never for a run without one.
    bool staleFor(const std::string& revision) const;
    // The first result with that id, or null.
    const CheckResult* find(const std::string& id) const;
};

enum class Category { SignalIntegrity = 0, ReturnPathAndEmi = 1, PowerIntegrity = 2, InterfaceCompliance = 3 };

Category categoryOf(const CheckResult& result);
// "Signal integrity", "Return path & EMI", "Power integrity", "Interface compliance"; "" out of range.
std::string categoryName(Category category);

// Wall-clock milliseconds since the Unix epoch.
std::int64_t nowMs();

} // namespace HS

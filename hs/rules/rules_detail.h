#pragma once
// Internals of the rule engine shared by its sources and tests: the run context, the common
// result frame, the check dispatch and the checks, and the field-solver cache's keys and
// test seam.

#include "hs/coupling.h"
#include "hs/field/field.h"
#include "hs/rules/rules.h"

#include <cstddef>
#include <string>
#include <vector>

namespace HS::Rules::detail {

inline constexpr const char* kEngineVersion = "bv-hs 0.1.0";

// Built once per run, read by every worker.
struct Ctx {
    const Design* design = nullptr;
    const Options* options = nullptr;
    std::string revision;
    std::int64_t timestamp_ms = 0;
    bool stackup_assumed = false;
    const Coupling::Index* copper = nullptr; // the design's copper, when a check of the run needs it
    RiseMemo* rise = nullptr;                // with `copper`
};

using Results = std::vector<CheckResult>;

// The skeleton of every result: ids, the constraint's bookkeeping and window, not run.
CheckResult base(const Ctx& ctx, const Constraint& c, const std::string& object);
// Merges a solver estimate's method, assumptions and uncertainty into the result.
void methodFrom(CheckResult& result, const Estimate& e);
// Records the impedance spread at the fab tolerance; returns a sentence (with its leading
// blank) when the spread leaves the window, else empty.
std::string toleranceNote(const Ctx& ctx, const Constraint& c, CheckResult& result, const LineSpec& spec, double z);
// A figure resting on an unconfirmed stack-up: noted, and a pass becomes a warning.
void capAssumed(const Ctx& ctx, CheckResult& result, bool applies);
// Out of the window: min finite and below it, or max finite and above it.
bool outside(const Constraint& c, double value);
// The status of a violation: fail when hard, warning when soft.
Status violation(const Constraint& c);
// The start of a check's result: the frame with its title and method.
CheckResult frame(const Ctx& ctx, const Constraint& c, const std::string& object, std::string title, std::string method,
                  std::string methodId);
// An unrouted net: appends `r` as unknown ("<net> is not routed yet.") and returns true.
bool unrouted(CheckResult& r, const Net& net, Results& out);
// The midpoint and layer of the net's first segment; nothing when unrouted.
void locateFirstSegment(const Net& net, CheckResult& r);

// Whether an interface requirement with this applies_to covers one member.
bool covers(const Interface& iface, const std::string& appliesTo, const std::string& member, bool isPair);

// Runs the check of the assignment's type into `out`; a check that throws leaves one
// unknown result instead of what it appended.
void dispatch(const Ctx& ctx, const Assignment& a, Results& out);

// Checks: each appends exactly one result.
void checkLength(const Ctx& ctx, const Constraint& c, const Net& net, Results& out);
void checkDelay(const Ctx& ctx, const Constraint& c, const Net& net, Results& out);
void checkCritical(const Ctx& ctx, const Constraint& c, const Net& net, Results& out);
void checkVias(const Ctx& ctx, const Constraint& c, const Net& net, Results& out);
void checkStub(const Ctx& ctx, const Constraint& c, const Net& net, Results& out);
void checkReturnVia(const Ctx& ctx, const Constraint& c, const Net& net, Results& out);
void checkReturn(const Ctx& ctx, const Constraint& c, const Net& net, Results& out);
void checkPlaneEdge(const Ctx& ctx, const Constraint& c, const Net& net, Results& out);
// `name` is a net name or a pair id "P / N".
void checkInsertionLoss(const Ctx& ctx, const Constraint& c, const std::string& name, Results& out);
void checkEmissionNet(const Ctx& ctx, const Constraint& c, const Net& net, Results& out);
void checkEmissionPair(const Ctx& ctx, const Constraint& c, const Pair& pair, Results& out);
void checkAcCoupling(const Ctx& ctx, const Constraint& c, const std::string& lane, const std::vector<std::string>& nets,
                     Results& out);
void checkPdn(const Ctx& ctx, const Constraint& c, const Rail& rail, Results& out);
void checkCurrent(const Ctx& ctx, const Constraint& c, const Rail& rail, Results& out);
// Appends nothing for a rail that feeds no IC power pin.
void checkDecoupling(const Ctx& ctx, const Constraint& c, const Rail& rail, Results& out);

// The length-weighted mean width of the net's segments on the layer; 0 when it has none.
double meanWidth(const Net& net, int boardLayer);

void checkZ0(const Ctx& ctx, const Constraint& c, const Net& net, Results& out);
void checkZdiff(const Ctx& ctx, const Constraint& c, const Pair& pair, Results& out);
void checkSkew(const Ctx& ctx, const Constraint& c, const Pair& pair, Results& out);
void checkMatch(const Ctx& ctx, const Constraint& c, const Group& group, Results& out);
void checkInterfaceMatch(const Ctx& ctx, const Constraint& c, const Interface& iface, Results& out);
void checkCoupling(const Ctx& ctx, const Constraint& c, const Pair& pair, Results& out);
void checkCrosstalk(const Ctx& ctx, const Constraint& c, const Net& net, Results& out);
void checkSpacing(const Ctx& ctx, const Constraint& c, const Net& net, Results& out);

// The pair's mean centre distance over its coupled run (else the class width plus gap on
// P's longest layer); 0 when unknown. `gapOut` gets the edge gap when one is known.
double pitchOf(const Design& design, const Pair& pair, double* gapOut);
// The board layer carrying most of the net; the lowest-numbered of equal ones, -1 when unrouted.
int longestLayer(const Net& net);
// The time difference for people: "< 0.1 ps" below 0.05 ps, else three digits.
std::string timeDiff(double seconds);

// A reference plane of a copper layer.
struct PlaneRef {
    int layer = -1;
    std::string net;
};

// The nearest plane above the layer first, then the nearest below; at most two.
std::vector<PlaneRef> refsOf(const Stackup& stackup, int boardLayer);

// The cache key: the flag, the structure and the cross-section's numbers to four
// significant digits (lengths in micrometres).
std::string keyOf(const LineSpec& spec, int flag);
// The cross-section the key stands for, numbers as the key rounds them.
LineSpec specOfKey(const LineSpec& spec);
// The field result of exactly this cross-section (as its key rounds it), solved once per key
// across all threads; false with the solver's error when the solve failed.
bool fieldExact(const LineSpec& spec, LineResult& out, std::string* error);
// `x` snapped to the nearest power of (1 + step); unchanged for a step or x not above 0.
double snap(double x, double step);
// Finished results held by the cache.
std::size_t fieldCacheSize();

// The solve the cache runs; tests put a fake behind this seam. Null restores the field
// solver. Returns the previous one (null for the field solver).
using FieldSolveFn = Field::Solution (*)(const LineSpec& spec, const Field::Options& options);
FieldSolveFn setFieldSolver(FieldSolveFn fn);

} // namespace HS::Rules::detail

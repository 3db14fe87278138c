/*
 * Builds and amends the results that the checks hand back. A check starts from the common frame,
 * merges in the estimates it used, sets its status from the window test and then applies the
 * stack-up cap, which only acts on a status already set. The helpers keep no state of their own:
 * they change the result passed in and read the run context and the constraint.
 */
#include "hs/rules/rules_detail.h"

#include "hs/impedance.h"
#include "hs/units.h"

#include <algorithm>
#include <cmath>

namespace HS::Rules::detail {

CheckResult base(const Ctx& ctx, const Constraint& c, const std::string& object) {
    CheckResult r;
    // Constraint id and object together tell apart the results of one constraint on several
    // objects.
    r.id = c.id + "|" + object;
    r.ruleId = c.id;
    r.type = c.type;
    r.basis = c.basis;
    r.source = c.source;
    r.family = c.family;
    r.status = Status::NotRun;
    r.designRevision = ctx.revision;
    r.objectIds = {object};
    r.engineVersion = kEngineVersion;
    r.limit = c.window();
    r.uncertainty = 0;
    r.hard = c.hard;
    r.timestamp = ctx.timestamp_ms;
    r.located = false;
    r.x = r.y = 0;
    r.layer = -1;
    return r;
}

CheckResult frame(const Ctx& ctx, const Constraint& c, const std::string& object, std::string title, std::string method,
                  std::string methodId) {
    CheckResult r = base(ctx, c, object);
    r.title = std::move(title);
    r.method = std::move(method);
    r.methodId = std::move(methodId);
    return r;
}

// The cut-off of 5e-14 s is 0.05 ps, so a difference of 0.04 ps of either sign reads "< 0.1 ps".
std::string timeDiff(double seconds) { return std::fabs(seconds) < 5e-14 ? "< 0.1 ps" : formatTime(seconds, 3); }

// An empty or equal method id is simply taken over; a different one is joined on, so "a" followed
// by "b" gives "a+b". Assumptions are added without duplicates, and the larger uncertainty wins
// rather than the sum.
void methodFrom(CheckResult& result, const Estimate& e) {
    if (result.methodId.empty() || result.methodId == e.method_id) {
        result.methodId = e.method_id;
        result.method = e.method;
    } else {
        result.methodId += "+" + e.method_id;
        result.method += "; " + e.method;
    }
    for (const std::string& a : e.assumptions)
        if (std::find(result.assumptions.begin(), result.assumptions.end(), a) == result.assumptions.end())
            result.assumptions.push_back(a);
    result.uncertainty = std::max(result.uncertainty, e.uncertainty);
}

std::string toleranceNote(const Ctx& ctx, const Constraint& c, CheckResult& result, const LineSpec& spec, double z) {
    const ToleranceRange range = toleranceRange(spec, ctx.design->fabTolerance, z);
    if (!range.valid) return "";
    const std::string span = fixed(range.low, 1) + " ohm" + " - " + fixed(range.high, 1) + " ohm";
    // The span is recorded even when it stays inside the window; only the returned sentence
    // depends on leaving it.
    result.inputParameters.push_back({"at fab tolerance", span});
    result.assumptions.push_back("fab tolerance: " + range.note);
    if ((std::isfinite(c.min) && range.low < c.min) || (std::isfinite(c.max) && range.high > c.max))
        return " At the fab's tolerance it spans " + span +
               ", past the window: order it as controlled impedance (the board house tunes the width) or centre the "
               "nominal.";
    return "";
}

// Call this after the status is set: the assumption is noted for any status, but only a pass is
// lowered. A next action already present is kept.
void capAssumed(const Ctx& ctx, CheckResult& result, bool applies) {
    if (!applies || !ctx.stackup_assumed) return;
    result.assumptions.push_back("stack-up not confirmed (" + ctx.design->stackup.source + ")");
    if (result.status != Status::Pass) return;
    result.status = Status::Warning;
    result.message += " Computed from an ASSUMED stack-up: confirm it (Stack-up tab) for this to count as a pass.";
    if (result.nextAction.empty()) result.nextAction = "Confirm the stack-up with your board house, then re-run the checks.";
}

// A value equal to a bound is inside, and a bound that is not finite does not limit.
bool outside(const Constraint& c, double value) {
    return (std::isfinite(c.min) && value < c.min) || (std::isfinite(c.max) && value > c.max);
}

Status violation(const Constraint& c) { return c.hard ? Status::Fail : Status::Warning; }

// On true the result has been moved into the list, so the caller must return without using it
// again.
bool unrouted(CheckResult& r, const Net& net, Results& out) {
    if (!net.segments.empty()) return false;
    r.status = Status::Unknown;
    r.message = net.name + " is not routed yet.";
    out.push_back(std::move(r));
    return true;
}

void locateFirstSegment(const Net& net, CheckResult& r) {
    if (net.segments.empty()) return;
    const Segment& s = net.segments.front();
    r.located = true;
    r.x = (s.x0 + s.x1) / 2;
    r.y = (s.y0 + s.y1) / 2;
    r.layer = s.layer;
}

} // namespace HS::Rules::detail

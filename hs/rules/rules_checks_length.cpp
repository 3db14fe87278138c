// Length, delay and critical-length checks of one net.

#include "hs/rules/rules_detail.h"

#include "hs/estimates.h"
#include "hs/units.h"

#include <cmath>

namespace HS::Rules::detail {
namespace {

// True (after appending the unknown result) when the net cannot be judged by length.
bool unroutedOrUnmeasurable(CheckResult& r, const Net& net, Results& out) {
    // A true return ends the caller's work: the result has then gone into out, so the caller must
    // return at once and leave r alone.
    if (unrouted(r, net, out)) return true;
    // This guards the comparisons in the callers. With a NaN length, checkCritical would find L <=
    // Lc false and report the net as electrically long.
    if (!std::isfinite(net.length())) {
        r.status = Status::Unknown;
        r.message = "The routed length of " + net.name + " cannot be measured (a segment has no finite length).";
        r.nextAction = "Re-read the net's copper from the board.";
        out.push_back(std::move(r));
        return true;
    }
    return false;
}

} // namespace

// Judges the routed length in metres against the constraint's window. One result comes out of each
// call: either the helper above has appended an unknown one, or the verdict is appended at the
// end.
void checkLength(const Ctx& ctx, const Constraint& c, const Net& net, Results& out) {
    CheckResult r = frame(ctx, c, "net:" + net.name, net.name + " length",
                          "Routed length", "routed-length");
    if (unroutedOrUnmeasurable(r, net, out)) return;
    const double L = net.length();
    r.value = L;
    r.result = metresText(L);
    const std::string window = c.window();
    r.inputParameters = {{"window", window}, {"routed", metresText(L)}};
    const bool out_ = outside(c, L);
    r.status = out_ ? violation(c) : Status::Pass;
    r.message = net.name + " is " + metresText(L) + (out_ ? ", outside " : ", inside ") + window + ".";
    if (out_) {
        // A bound that is not finite counts as absent. The minimum is tried first, so the else
        // branch is the maximum side: with min 0.050 and L 0.047 the advice is to add 0.003 m,
        // with max 0.060 and L 0.062 to remove 0.002 m.
        if (std::isfinite(c.min) && L < c.min)
            r.nextAction = "Add " + metresText(c.min - L) + " (tune).";
        else
            r.nextAction = "Shorten it by " + metresText(L - c.max) + " (re-route).";
    }
    locateFirstSegment(net, r);
    out.push_back(std::move(r));
}

// The verdict rests on the delay from delayOf. The length is only shown, and used to turn an
// excess of time into an excess of track.
void checkDelay(const Ctx& ctx, const Constraint& c, const Net& net, Results& out) {
    CheckResult r = frame(ctx, c, "net:" + net.name, net.name + " delay",
                          "Sum over layers of length x tpd (each layer's eps_eff from its structure)",
                          "propagation-delay");
    if (unroutedOrUnmeasurable(r, net, out)) return;
    std::vector<std::string> notes;
    const double D = delayOf(*ctx.design, net, &notes);
    const double L = net.length();
    r.value = D;
    r.result = formatTime(D, 3) + " (" + metresText(L) + ")";
    const std::string window = c.window();
    r.inputParameters = {{"limit", window}, {"routed", metresText(L)}};
    for (std::string& n : notes) r.assumptions.push_back(std::move(n));
    if (outside(c, D)) {
        r.status = violation(c);
        r.message = net.name + " takes " + formatTime(D, 3) + "; the limit is " + window + ".";
        // Only the maximum side leads to advice. A delay below the minimum, or a constraint
        // without a finite maximum, leaves excess at or below zero and sets no next action here.
        const double excess = std::isfinite(c.max) ? D - c.max : 0;
        // The excess time becomes length at the net's own mean speed L / D, and D > 0 protects
        // that division. A 0.1 m net taking 700 ps against 630 ps is 70 ps over, so about 0.01 m
        // too long.
        if (excess > 0 && D > 0)
            r.nextAction =
                "Shorten it by about " + metresText(excess * L / D) + " (move the part closer to the connector).";
    } else {
        r.status = Status::Pass;
        r.message = net.name + " takes " + formatTime(D, 3) + ", inside " + window + ".";
    }
    locateFirstSegment(net, r);
    capAssumed(ctx, r, true);
    out.push_back(std::move(r));
}

// Compares the length with a limit derived from the edge rate, not from the constraint, which only
// feeds the frame. The outcome is therefore unknown, pass or warning, and violation(c) is not
// consulted.
void checkCritical(const Ctx& ctx, const Constraint& c, const Net& net, Results& out) {
    CheckResult r = frame(ctx, c, "net:" + net.name, net.name + " electrical length",
                          "Critical length = rise time / 6 / tpd", "critical-length-fraction");
    const ClassRules* cls = ctx.design->cls(net.className);
    // A class rise time counts only when positive. Otherwise the design's default is used, which
    // may be unset too and is caught below.
    const double tr = cls && cls->rise > 0 ? cls->rise : ctx.design->defaultRise;
    if (unroutedOrUnmeasurable(r, net, out)) return;
    // Written as a negated test so that NaN is refused along with zero and negative values.
    if (!(tr > 0)) {
        r.status = Status::Unknown;
        r.message = "No rise time is stated for " + net.name + ", so whether it is electrically long is unknown.";
        r.nextAction = "Enter the fastest edge on this net (the driver's datasheet t_r) on the class.";
        out.push_back(std::move(r));
        return;
    }
    const double D = delayOf(*ctx.design, net, nullptr);
    const double L = net.length();
    // The mean delay per metre over all the layers used. A net of zero length has no mean, so an
    // estimate takes its place and 0 / 0 is avoided.
    const double tpd = L > 0 ? D / L : Est::tpd(4.0);
    // With a 600 ps edge and 6.7 ns/m, a sixth of the edge is 100 ps, which gives a critical
    // length of about 0.015 m.
    const double Lc = tr / 6 / tpd;
    r.value = L;
    r.result = metresText(L) + " vs " + metresText(Lc) + " critical";
    r.inputParameters = {
        {"rise time", formatTime(tr, 3)}, {"delay", formatTime(D, 3)}, {"critical length", metresText(Lc)}};
    r.assumptions.push_back("the 1/6 fraction is a convention");
    // For a routed length above zero this is the same as asking whether D is at most tr / 6. A
    // longer net still passes if its class has a single-ended or differential impedance target.
    if (L <= Lc) {
        r.status = Status::Pass;
        r.message = net.name + " is shorter than its critical length: it behaves as a plain wire.";
    } else if (cls && (cls->z0 > 0 || cls->zdiff > 0)) {
        r.status = Status::Pass;
        r.message = net.name + " is electrically long (" + metresText(L) + " > " + metresText(Lc) +
                    ") and has an impedance target, as it should.";
    } else {
        r.status = Status::Warning;
        r.message = net.name + " is electrically long (" + metresText(L) + " > " + metresText(Lc) +
                    ") but has no impedance target: reflections are not controlled.";
        r.nextAction = "Give its class an impedance target (and terminate it): see the Simulate tab for what happens without.";
    }
    locateFirstSegment(net, r);
    out.push_back(std::move(r));
}

} // namespace HS::Rules::detail

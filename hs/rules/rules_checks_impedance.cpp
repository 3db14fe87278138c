// Single-ended and differential impedance checks: every routed cross-section of a net or pair
// against the window, the worst one with width (and gap) advice and its fab spread.

#include "hs/rules/rules_detail.h"

#include "hs/impedance.h"
#include "hs/stackup.h"
#include "hs/units.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace HS::Rules::detail {
namespace {

std::string ohm(double z) { return fixed(z, 1) + " ohm"; }

// What deviations are measured from: the target, else the window's centre or its one finite
// bound; NaN when the constraint states none of them.
double referenceOf(const Constraint& c) {
    if (std::isfinite(c.target)) return c.target;
    const bool lo = std::isfinite(c.min), hi = std::isfinite(c.max);
    // A window of 45 to 60 ohm without a target gives 52.5 ohm, which is then also the value the
    // width and gap advice aims for.
    if (lo && hi) return (c.min + c.max) / 2;
    if (lo) return c.min;
    if (hi) return c.max;
    return std::numeric_limits<double>::quiet_NaN();
}

// The section farthest from the reference, preferring one outside the window, so that the
// result, the place and the advice belong to a section that breaks it.
struct Worst {
    bool found = false;
    bool outside = false;
    double deviation = -1;

    // Being outside outranks distance. With a target of 50 and a window of 45 to 60, a section at
    // 44 replaces one at 58, although it is 6 away and the other 8. Within the same class only a
    // strictly larger deviation wins, so the earlier of equal sections stays.
    bool takes(bool out, double dev) const {
        if (!found) return true;
        if (out != outside) return out;
        return dev > deviation;
    }
    void take(bool out, double dev) {
        found = true;
        outside = out;
        deviation = dev;
    }
};

// Without a reference all deviations are 0, so the first section stays the worst unless one
// outside the window follows.
double deviationOf(double z, double reference) { return std::isfinite(reference) ? std::fabs(z - reference) : 0; }

// Midpoint and layer of the net's longest segment on the layer (the first of equal ones).
void locateLongest(const Net& net, int layer, CheckResult& r) {
    const Segment* best = nullptr;
    for (const Segment& s : net.segments)
        if (s.layer == layer && (!best || s.length > best->length)) best = &s;
    // With no segment on the layer r is left untouched, including a position set earlier.
    if (!best) return;
    r.located = true;
    r.x = (best->x0 + best->x1) / 2;
    r.y = (best->y0 + best->y1) / 2;
    r.layer = layer;
}

// Width and gap advice for a differential section outside the window.
std::string pairAdvice(const LayerView& view, const PairGeometry& g, double target) {
    const double d = g.pitch, w = g.width;
    // The upper bound keeps a gap of at least 5 % of the pitch. For 0.2 mm tracks at a 0.4 mm
    // pitch the search covers widths from 0.04 mm to 0.38 mm. a stays 0 when no width is found.
    double hi = std::min(4 * w, 0.95 * d), a = 0;
    if (d > 0) {
        double lo = 0.2 * w;
        // The pitch is held, so each width x leaves the gap d - x. Widening the halves this way
        // lowers the impedance, and the direction of the bisection depends on that.
        const auto z = [&](double x) { return analyze(view.pairSpecFor(x, d - x)).zdiff.value; };
        // Bisection needs the target between the impedances at both ends. A NaN target fails this
        // test as well, and then no width is offered.
        if ((z(lo) - target) * (z(hi) - target) < 0) {
            for (int i = 0; i < 80; ++i) {
                const double mid = (lo + hi) / 2;
                // Too high an impedance means the halves are still too narrow, so the lower bound
                // moves up.
                if (z(mid) > target) lo = mid;
                else hi = mid;
            }
            a = (lo + hi) / 2;
        }
    }
    // The second remedy keeps the width and changes the gap, which moves the tracks. It stands
    // alone when no width fits the pitch, and the general hint is used when neither search
    // succeeds.
    const Estimate s = solveGap(view.pairSpecFor(w, g.gap), target);
    if (a > 0)
        return "Keep the routed pitch (" + metresText(d) + ") and make both halves " + metresText(a) + " wide (gap " +
               metresText(d - a) + "); or keep " + metresText(w) + " and re-route at gap " +
               (s.ok() ? metresText(s.value) : std::string("--")) + ".";
    if (s.ok()) return "Re-route the pair at gap " + metresText(s.value) + " on " + view.layer;
    return "Change the width and gap together (Calculator).";
}

} // namespace

// Groups the net's track by layer and width, computes each group's impedance once and keeps the
// worst for the result, the marker and the advice. Groups that cannot be computed are counted in
// failed, so they can block a pass.
void checkZ0(const Ctx& ctx, const Constraint& c, const Net& net, Results& out) {
    CheckResult r = frame(ctx, c, "net:" + net.name, net.name + " impedance", "", "");
    if (net.segments.empty()) {
        r.status = Status::Unknown;
        r.message = net.name + " is not routed yet: there is no track to compute.";
        r.nextAction = "Route it, then re-run the checks.";
        out.push_back(std::move(r));
        return;
    }
    const Solver solver = ctx.options ? ctx.options->solver : Solver::ClosedForm;
    const std::string window = c.window();
    const double reference = referenceOf(c);
    // A width is short below 5 % of the whole net's length, but the threshold is never under 0.5
    // mm: 3 mm for a 60 mm net, 0.5 mm for an 8 mm one.
    const double neck = std::max(0.05 * net.length(), 0.5e-3);
    int outsideCount = 0, failed = 0;
    Worst worst;
    LineSpec worstSpec;
    int worstLayer = -1;
    double worstZ = 0;
    std::string worstText;
    for (const auto& [layer, layerLength] : net.lengthByLayer()) {
        const LayerView view = viewOf(ctx.design->stackup, layer);
        if (!view.supported) {
            r.inputParameters.push_back(
                {boardLayerName(layer), metresText(layerLength) + " routed, no impedance: " + view.why});
            ++failed;
            continue;
        }
        // Widths are keyed in steps of 0.1 um, so values that differ only by rounding share a
        // group: 0.15 mm becomes 1500 and is turned back into metres below. Comparing the doubles
        // directly could split one width into several short groups that would then be skipped as
        // necks.
        std::map<long long, double> groups;
        for (const Segment& s : net.segments)
            if (s.layer == layer) groups[std::llround(s.width * 1e7)] += s.length;
        for (const auto& [key, length] : groups) {
            const double width = key / 1e7;
            // The only width on a layer is judged however short it is; a neck-down needs another
            // width on the same layer to be a neck of.
            if (groups.size() >= 2 && length < neck) {
                r.assumptions.push_back(metresText(length) + " at " + metresText(width) + " on " + view.layer +
                                        " treated as a neck-down (too short to matter)");
                continue;
            }
            const LineSpec spec = view.specFor(width);
            bool used = false;
            const LineResult lr = impedance(spec, solver, &used);
            const Estimate& e = lr.z0;
            // A value outside the model's domain is accepted only when impedance() set used.
            // Otherwise the group goes to the branches below and counts as failed.
            if (e.ok() && (e.in_domain || used)) {
                methodFrom(r, e);
                const double z = e.value;
                const bool out_ = outside(c, z);
                r.inputParameters.push_back({view.layer, std::string(structureName(view.structure)) + ", w " +
                                                             metresText(width) + " over " + metresText(length) + ": " +
                                                             ohm(z) + (out_ ? "  << outside" : "")});
                if (out_) ++outsideCount;
                const double dev = deviationOf(z, reference);
                if (worst.takes(out_, dev)) {
                    worst.take(out_, dev);
                    worstLayer = layer;
                    worstSpec = spec;
                    worstZ = z;
                    r.value = z;
                    worstText = ohm(z) + " on " + view.layer + " (w " + metresText(width) + ")";
                    r.nextAction.clear();
                    if (out_) {
                        // The width is solved for the reference, not for the nearest edge of the
                        // window, so the advice leads back to the middle or the target.
                        const Estimate w = solveWidth(spec, reference);
                        if (w.ok())
                            r.nextAction =
                                "Make the track " + metresText(w.value) + " on " + view.layer +
                                " (class width and the routed copper); Suggest fixes builds this as a patch.";
                        else
                            r.nextAction = "No width on " + view.layer + " reaches " + ohm(reference) + ": " + w.domain_note;
                    }
                }
            } else if (e.ok()) {
                r.inputParameters.push_back(
                    {view.layer, "w " + metresText(width) + ": outside the model's range (" + e.domain_note + ")"});
                methodFrom(r, e);
                ++failed;
            } else {
                r.inputParameters.push_back(
                    {view.layer, "w " + metresText(width) + ": no result (" + e.domain_note + ")"});
                ++failed;
            }
        }
    }
    r.result = worst.found ? worstText : "--";
    std::string spread;
    if (worst.found) {
        locateLongest(net, worstLayer, r);
        spread = toleranceNote(ctx, c, r, worstSpec, worstZ);
    }
    // A section known to be outside decides the verdict even if others could not be computed,
    // since no further result could undo it. Failures matter only after this test.
    if (outsideCount > 0) {
        r.status = violation(c);
        r.message = net.name + " is outside " + window + ": " + worstText + ".";
    } else if (failed == 0 && worst.found) {
        r.status = Status::Pass;
        r.message = net.name + " stays inside " + window + " (worst " + worstText + ")." + spread;
    } else if (failed == 0) {
        // Every width was a neck-down beside another: nothing was measured.
        r.status = Status::Unknown;
        r.message = "No width of " + net.name + " runs long enough to judge.";
    } else {
        // With at least one group failed and none outside, a pass would claim more than was
        // computed.
        r.status = Status::Unknown;
        r.message = "Part of " + net.name + " cannot be computed (see the inputs); the rest is inside " + window + ".";
        if (r.nextAction.empty())
            r.nextAction = "Give that layer a reference plane in the stack-up, or move the track to a layer that has one.";
    }
    // The sections were appended while looping, so the target is inserted at the front to be
    // listed first.
    r.inputParameters.insert(r.inputParameters.begin(), {"target", window});
    capAssumed(ctx, r, true);
    out.push_back(std::move(r));
}

// Judges each layer's coupled section of the pair by its width and gap. Both halves must be
// routed; layers where they never run side by side are listed but not judged.
void checkZdiff(const Ctx& ctx, const Constraint& c, const Pair& pair, Results& out) {
    const std::string id = pair.id();
    CheckResult r = frame(ctx, c, "pair:" + id, id + " differential impedance", "", "");
    r.objectIds.push_back("net:" + pair.p);
    r.objectIds.push_back("net:" + pair.n);
    const Net* p = ctx.design->net(pair.p);
    const Net* n = ctx.design->net(pair.n);
    if (!p || !n || p->segments.empty() || n->segments.empty()) {
        r.status = Status::Unknown;
        r.message = "The pair is not routed yet (both halves are needed).";
        r.nextAction = "Route both halves, then re-run the checks.";
        out.push_back(std::move(r));
        return;
    }
    const Solver solver = ctx.options ? ctx.options->solver : Solver::ClosedForm;
    const std::string window = c.window();
    const double reference = referenceOf(c);
    r.inputParameters.push_back({"target", window});
    int outsideCount = 0, evaluated = 0, failed = 0;
    Worst worst;
    LineSpec worstSpec;
    double worstZ = 0;
    std::string worstText;
    for (const PairGeometry& g : pairGeometry(*p, *n)) {
        const LayerView view = viewOf(ctx.design->stackup, g.layer);
        // An uncoupled layer has no differential section, so it does not raise failed and cannot
        // block a pass on the other layers.
        if (!(g.coupled > 0)) {
            r.inputParameters.push_back({boardLayerName(g.layer), metresText(std::max(g.p_length, g.n_length)) +
                                                                      " routed, the halves never side by side"});
            continue;
        }
        if (!view.supported) {
            r.inputParameters.push_back({view.layer, metresText(g.coupled) + " coupled, no impedance: " + view.why});
            ++failed;
            continue;
        }
        const LineSpec spec = view.pairSpecFor(g.width, g.gap);
        bool used = false;
        const LineResult lr = impedance(spec, solver, &used);
        const Estimate& e = lr.zdiff;
        if (!(e.ok() && (e.in_domain || used))) {
            r.inputParameters.push_back({view.layer, "w " + metresText(g.width) + " gap " + metresText(g.gap) +
                                                         ": outside the model's range (" + e.domain_note + ")"});
            ++failed;
            continue;
        }
        // Only accepted sections reach this point, so evaluated separates a pair with nothing to
        // judge from one whose remaining sections are inside.
        methodFrom(r, e);
        const double z = e.value;
        const bool out_ = outside(c, z);
        r.inputParameters.push_back({view.layer, std::string(structureName(view.pairStructure)) + ", w " +
                                                     metresText(g.width) + ", gap " + metresText(g.gap) + " over " +
                                                     metresText(g.coupled) + ": " + ohm(z) +
                                                     (out_ ? "  << outside" : "")});
        if (out_) ++outsideCount;
        ++evaluated;
        const double dev = deviationOf(z, reference);
        if (worst.takes(out_, dev)) {
            worst.take(out_, dev);
            worstSpec = spec;
            worstZ = z;
            r.value = z;
            worstText =
                ohm(z) + " on " + view.layer + " (w " + metresText(g.width) + ", gap " + metresText(g.gap) + ")";
            // The earlier mark is cleared first because locateLongest changes nothing when the p
            // half has no segment on this layer. Otherwise the marker could stay on the section
            // that was just replaced.
            r.located = false;
            locateLongest(*p, g.layer, r);
            if (out_) r.nextAction = pairAdvice(view, g, reference);
        }
    }
    r.result = worst.found ? worstText : "--";
    const std::string spread = worst.found ? toleranceNote(ctx, c, r, worstSpec, worstZ) : std::string();
    if (outsideCount > 0) {
        r.status = violation(c);
        r.message = id + " is outside " + window + ": " + worstText + ".";
    } else if (evaluated == 0) {
        r.status = Status::Unknown;
        // Nothing was evaluated, and failed tells why: at zero the halves never couple, above zero
        // they couple only where no impedance could be computed.
        r.message = failed == 0 ? "The halves of " + id + " never run side by side: there is no differential section to compute."
                                : "The coupled run of " + id + " cannot be computed (see the inputs).";
        r.nextAction = "Route the halves together at the class gap.";
    } else if (failed == 0) {
        r.status = Status::Pass;
        r.message = id + " stays inside " + window + " (worst " + worstText + ")." + spread;
    } else {
        // Some sections were computed and are inside while others failed, so the pair as a whole
        // stays undecided.
        r.status = Status::Unknown;
        r.message = "Part of the pair cannot be computed; the rest is inside " + window + ".";
    }
    capAssumed(ctx, r, true);
    out.push_back(std::move(r));
}

} // namespace HS::Rules::detail

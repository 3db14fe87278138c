// Via-count, via-stub and return-via checks of one net.

#include "hs/rules/rules_detail.h"

#include "hs/estimates.h"
#include "hs/stackup.h"
#include "hs/units.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace HS::Rules::detail {
namespace {

// Uses the start of the via's physical span as the layer, not the layer where the net enters it.
void locateVia(const ViaRef& v, CheckResult& r) {
    r.located = true;
    r.x = v.x;
    r.y = v.y;
    r.layer = v.spanFrom;
}

// The pick of a reference list nearest in the stack-up to the layer; the plane above wins a tie.
const PlaneRef& nearestRef(const Stackup& s, const std::vector<PlaneRef>& refs, int layer) {
    // Distances are counted in copper positions of the stack-up, not in millimetres. For a signal
    // at position 3 and references at 1 and 4 the distances are 2 and 1, so the one at 4 is
    // picked.
    const int at = s.indexOfCopper(layer);
    // Needs a non-empty list; checkReturnVia tests for that before it calls. The result refers
    // into the caller's vector, so that vector must outlive it.
    const PlaneRef* best = &refs.front();
    int bestDistance = std::abs(s.indexOfCopper(best->layer) - at);
    for (const PlaneRef& r : refs) {
        const int d = std::abs(s.indexOfCopper(r.layer) - at);
        if (d < bestDistance) {
            best = &r;
            bestDistance = d;
        }
    }
    return *best;
}

// One via that moves the net to another reference plane, with the nearest return path found for
// it. The pointer refers into the net's via list.
struct LayerChange {
    const ViaRef* via = nullptr;
    // Stays at 1e30 when no return path is found, which makes such a change outrank the measured
    // ones in the search for the worst.
    double distance = 1e30;
    std::string text;
};

} // namespace

// Judges the bare number of vias, whatever their span or use. A net without vias gives 0 and is
// still held against the window.
void checkVias(const Ctx& ctx, const Constraint& c, const Net& net, Results& out) {
    CheckResult r = frame(ctx, c, "net:" + net.name, net.name + " via count",
                          "Count of vias on the net", "via-count");
    const std::size_t n = net.vias.size();
    r.value = static_cast<double>(n);
    r.result = std::to_string(n);
    const std::string window = c.window();
    r.inputParameters = {{"limit", window}};
    const bool bad = outside(c, static_cast<double>(n));
    r.status = bad ? violation(c) : Status::Pass;
    r.message = net.name + " has " + std::to_string(n) + " via(s)" + (bad ? "; the limit is " + window + "." : ".");
    if (bad) r.nextAction = "Route more of it on one layer.";
    // A count has no place of its own, so the first via stands for the net, on a pass too. The ids
    // of all its vias are attached below.
    if (n > 0) locateVia(net.vias.front(), r);
    for (const ViaRef& v : net.vias) r.objectIds.push_back("via:" + v.id);
    out.push_back(std::move(r));
}

// Finds the via with the longest unused barrel, estimates where that stub resonates and judges the
// length alone; the frequency is information in the result text.
void checkStub(const Ctx& ctx, const Constraint& c, const Net& net, Results& out) {
    CheckResult r = frame(ctx, c, "net:" + net.name, net.name + " via stubs",
                          "Barrel beyond the used layers, from the stack-up depths; quarter-wave resonance",
                          "via-stub");
    const std::string window = c.window();
    r.inputParameters = {{"limit", window}};
    // Passes without consulting the window, since there is no barrel to measure.
    if (net.vias.empty()) {
        r.status = Status::Pass;
        r.value = 0;
        r.result = "no vias";
        r.message = net.name + " has no vias, so no stubs.";
        out.push_back(std::move(r));
        return;
    }
    const Stackup& s = ctx.design->stackup;
    const ViaRef* worst = nullptr;
    // Starts below zero so that a via with a stub of exactly 0 still becomes the worst one and is
    // named in the result.
    double L = -1;
    for (const ViaRef& v : net.vias) {
        const double stub = stubOf(s, v);
        if (stub > L) {
            L = stub;
            worst = &v;
        }
    }
    // Averages the permittivity over the whole stack, weighted by thickness: 0.2 mm at 4.0 and 0.8
    // mm at 4.5 give (0.8 + 3.6) / 1.0 = 4.4. Copper layers are left out.
    double erSum = 0, thickness = 0;
    for (const StackLayer& l : s.layers) {
        if (l.kind != StackLayer::Kind::Dielectric) continue;
        erSum += l.er * l.thickness;
        thickness += l.thickness;
    }
    // A stack-up without dielectric thickness would divide by zero, so a fixed 4.3 is used.
    const double er = thickness > 0 ? erSum / thickness : 4.3;
    const double f = Est::viaStub(L, er).resonance;
    r.value = L;
    r.result = metresText(L);
    // A zero-length stub has no resonance to report, so the frequency is shown only for a positive
    // length.
    if (L > 0) r.result += " (resonates near " + formatFrequency(f, 3) + ")";
    r.inputParameters.push_back(
        {"worst via", worst ? worst->id + " " + boardLayerName(worst->usedFrom) + " to " + boardLayerName(worst->usedTo) +
                                  " of " + boardLayerName(worst->spanFrom) + "-" + boardLayerName(worst->spanTo)
                            : std::string("--")});
    const bool bad = outside(c, L);
    r.status = bad ? violation(c) : Status::Pass;
    r.message = "The longest unused barrel on " + net.name + " is " + r.result + ".";
    if (bad)
        r.nextAction =
            "Change layers between adjacent layers, use a blind/back-drilled via, or route on the layer next to the far side.";
    // The pointer stays null if no stub compared greater than the starting -1, hence the test here
    // and in the input row above.
    if (worst) {
        locateVia(*worst, r);
        r.objectIds.push_back("via:" + worst->id);
    }
    capAssumed(ctx, r, true);
    out.push_back(std::move(r));
}

// Looks at each via where the net changes its reference plane, finds the nearest path for the
// return current, and passes only if all those distances lie within the window. The result shows
// the worst change.
void checkReturnVia(const Ctx& ctx, const Constraint& c, const Net& net, Results& out) {
    CheckResult r = frame(ctx, c, "net:" + net.name, net.name + " return vias",
                          "For each via that moves the net between layers with different reference planes: the nearest "
                          "via joining both planes (same net) or capacitor between them (different nets)",
                          "return-via-distance");
    const Design& d = *ctx.design;
    const Stackup& s = d.stackup;
    std::vector<LayerChange> changes;
    for (const ViaRef& v : net.vias) {
        // A via whose used layers are the same does not move the signal, so its reference cannot
        // change.
        if (v.usedFrom == v.usedTo) continue;
        const std::vector<PlaneRef> A = refsOf(s, v.usedFrom);
        const std::vector<PlaneRef> B = refsOf(s, v.usedTo);
        // Without a reference plane on both sides there is no pair of planes to join, and the via
        // is not counted as a change.
        if (A.empty() || B.empty()) continue;
        const PlaneRef& a = nearestRef(s, A, v.usedFrom);
        const PlaneRef& b = nearestRef(s, B, v.usedTo);
        // Both layers refer to the same plane, for example one lying between them, so the return
        // current needs no path to another plane.
        if (a.layer == b.layer) continue;
        LayerChange change;
        change.via = &v;
        // Planes on one named net can be joined directly by a via. Different nets, or planes
        // without a net name, take the capacitor branch instead.
        if (a.net == b.net && !a.net.empty()) {
            const int lo = std::min(a.layer, b.layer), hi = std::max(a.layer, b.layer);
            bool found = false;
            for (const StitchVia& sv : d.stitchVias) {
                // The stitching via must reach both planes. For planes on layers 2 and 5 a via
                // from 1 to 6 qualifies, while one from 1 to 4 does not, however near it is.
                if (sv.net != a.net || sv.fromLayer > lo || sv.toLayer < hi) continue;
                const double dist = std::hypot(sv.x - v.x, sv.y - v.y);
                if (!found || dist < change.distance) {
                    change.distance = dist;
                    found = true;
                }
            }
            change.text = found ? a.net + " via" : "no " + a.net + " via";
        } else {
            const Part* cap = nullptr;
            // A capacitor counts when it has at least one pin on each of the two plane nets.
            for (const Part& p : d.parts) {
                if (!p.capacitor()) continue;
                bool onA = false, onB = false;
                for (const PartPin& pin : p.pins) {
                    onA = onA || pin.net == a.net;
                    onB = onB || pin.net == b.net;
                }
                if (!onA || !onB) continue;
                // Measured to the nearest pin of the part rather than to its centre. A null cap
                // doubles as the sign that nothing has been found yet.
                for (const PartPin& pin : p.pins) {
                    const double dist = std::hypot(pin.x - v.x, pin.y - v.y);
                    if (!cap || dist < change.distance) {
                        change.distance = dist;
                        cap = &p;
                    }
                }
            }
            if (cap) {
                change.text = cap->ref + " (" + a.net + " to " + b.net + ")";
            } else {
                change.text = "no capacitor between " + (a.net.empty() ? boardLayerName(a.layer) : a.net) + " and " +
                              (b.net.empty() ? boardLayerName(b.layer) : b.net);
            }
        }
        change.text += " (" + boardLayerName(a.layer) + " to " + boardLayerName(b.layer) + ")";
        changes.push_back(std::move(change));
    }
    const std::string window = c.window();
    // Counts the vias that change the reference plane, which can be fewer than the vias on the
    // net.
    r.inputParameters = {{"limit", window}, {"layer changes", std::to_string(changes.size())}};
    if (changes.empty()) {
        r.status = Status::Pass;
        r.value = 0;
        if (net.vias.empty()) {
            r.result = "no vias";
            r.message = net.name + " has no vias.";
        } else {
            r.result = "no reference change";
            r.message = "No via on " + net.name + " moves it to a different plane.";
        }
        // There is no offending via to show, so the result points at the net's first segment.
        locateFirstSegment(net, r);
        out.push_back(std::move(r));
        return;
    }
    const LayerChange* worst = &changes.front();
    std::size_t within = 0;
    for (const LayerChange& ch : changes) {
        if (ch.distance > worst->distance) worst = &ch;
        // A bound that is not finite does not limit, so each side is tested only when it is set.
        // Distances equal to a bound are within.
        const bool aboveMin = !std::isfinite(c.min) || !(ch.distance < c.min);
        const bool belowMax = !std::isfinite(c.max) || !(ch.distance > c.max);
        if (aboveMin && belowMax) ++within;
    }
    // The threshold separates real distances from the untouched 1e30. Without a path the value
    // becomes NaN, so the placeholder never appears as a measurement.
    const bool measured = worst->distance < 1e29;
    r.value = measured ? worst->distance : std::numeric_limits<double>::quiet_NaN();
    r.result = (measured ? metresText(worst->distance) : std::string("none")) + " at " + worst->via->id;
    r.inputParameters.push_back({"worst", worst->text});
    locateVia(*worst->via, r);
    r.objectIds.push_back("via:" + worst->via->id);
    if (within == changes.size()) {
        r.status = Status::Pass;
        r.message = "Every layer change on " + net.name + " has its return path within " + window + ".";
    } else {
        r.status = violation(c);
        // Counts the changes outside the window: with 3 changes and 2 within, the text begins "1
        // of 3".
        r.message = std::to_string(changes.size() - within) + " of " + std::to_string(changes.size()) +
                    " layer changes on " + net.name + " have no return path within " + window + ": worst " + r.result +
                    ", " + worst->text + ".";
        r.nextAction = "Place a ground via right beside the signal via (both planes ground), or a capacitor between the "
                       "two planes' nets next to it.";
    }
    capAssumed(ctx, r, true);
    out.push_back(std::move(r));
}

} // namespace HS::Rules::detail

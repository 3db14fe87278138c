// Return-path and plane-edge checks: they judge what the board measured under a net.

#include "hs/rules/rules_detail.h"

#include "hs/stackup.h"
#include "hs/units.h"

#include <cmath>
#include <limits>

namespace HS::Rules::detail {

// Reads figures already measured and stored on the net; nothing is measured here. The constraint
// gives the severity of a violation, while the pass mark is fixed in the code.
void checkReturn(const Ctx& ctx, const Constraint& c, const Net& net, Results& out) {
    CheckResult r = frame(ctx, c, "net:" + net.name, net.name + " return path",
                          "Track length over no copper on the adjacent layers (measured on the board)",
                          "return-path-coverage");
    if (unrouted(r, net, out)) return;
    // The flag is needed because a length of 0 on its own cannot tell full coverage from a missing
    // measurement.
    if (!net.overNoPlaneMeasured) {
        r.status = Status::Unknown;
        r.message = "The planes under " + net.name + " were not measured.";
        r.nextAction = "Run the checks from the board (the planes are read there).";
        out.push_back(std::move(r));
        return;
    }
    const double U = net.overNoPlane;
    r.value = U;
    r.result = metresText(U) + " uncovered";
    r.inputParameters = {{"routed", metresText(net.length())}, {"over no plane", metresText(U)}};
    // Up to 0.1 mm uncovered is tolerated: 0.08 mm passes and 0.3 mm is reported.
    if (U <= 1e-4) {
        r.status = Status::Pass;
        r.message = net.name + " runs over reference copper all the way.";
    } else {
        r.status = violation(c);
        r.message = metresText(U) + " of " + net.name + " crosses a gap or the edge of its reference plane.";
        r.nextAction = "Move the track over solid copper, close the slot, or stitch the gap with a capacitor or vias at "
                       "the crossing.";
        // Only a failing result is given the stored position of the gap, as a covered net has no
        // such spot to show.
        r.located = true;
        r.x = net.overNoPlaneX;
        r.y = net.overNoPlaneY;
        r.layer = net.overNoPlaneLayer;
    }
    out.push_back(std::move(r));
}

// The minimum is either a distance in metres or, with the unit xH, a multiple of the height h over
// the reference plane. The stored distance has three kinds of value, each with its own branch: NaN
// is unknown, finite is judged, and infinite means that no edge is near.
void checkPlaneEdge(const Ctx& ctx, const Constraint& c, const Net& net, Results& out) {
    CheckResult r = frame(ctx, c, "net:" + net.name, net.name + " plane edge",
                          "Track edge to the outer edge of the reference plane's filled copper (measured on the board)",
                          "plane-edge-distance");
    if (unrouted(r, net, out)) return;
    if (!net.toPlaneEdgeMeasured) {
        r.status = Status::Unknown;
        r.message = "The planes under " + net.name + " were not measured (fills still landing, or read off the board).";
        r.nextAction = "Run the checks from the board once its pours are filled.";
        out.push_back(std::move(r));
        return;
    }
    const Stackup& s = ctx.design->stackup;
    // A negative layer means none was recorded with the measurement, so the result of longestLayer
    // stands in for it.
    const int layer = net.toPlaneEdgeLayer >= 0 ? net.toPlaneEdgeLayer : longestLayer(net);
    const bool heights = c.unit == "xH";
    double R = c.min;
    std::string W = c.window();
    if (heights) {
        const double h = heightOf(s, layer);
        // A limit in multiples of h cannot be formed without a positive height, so the check stops
        // here.
        if (!(h > 0)) {
            r.status = Status::Unknown;
            r.message = boardLayerName(layer) + " has no reference plane in the stack-up, so its edge distance has no meaning.";
            out.push_back(std::move(r));
            return;
        }
        // A minimum of 3 over h = 0.1 mm requires 0.3 mm. A NaN minimum stays NaN through the
        // product and is handled below as no minimum.
        R = c.min * h;
        if (std::isfinite(R)) W += " = " + metresText(R) + " (h " + metresText(h) + ")";
    }
    r.inputParameters = {{"required", W}};
    const double D = net.toPlaneEdge;
    // Must come before the isfinite test, which is false for NaN as well: a missing distance would
    // otherwise pass as "no edge nearby".
    if (std::isnan(D)) {
        // Measured, yet no distance came back: nothing to judge.
        r.status = Status::Unknown;
        r.message = "The board gave no plane-edge distance for " + net.name + ".";
        r.nextAction = "Run the checks from the board once its pours are filled.";
        out.push_back(std::move(r));
        return;
    }
    const char* density = "return current density 1/(1+(x/h)^2) under the track (High-Speed Digital Design, Prentice "
                          "Hall, 1993)";
    if (std::isfinite(D)) {
        r.value = D;
        r.result = metresText(D);
        r.located = true;
        r.x = net.toPlaneEdgeX;
        r.y = net.toPlaneEdgeY;
        r.layer = layer;
        // Comes before the comparison because D >= NaN is false, which would report a violation of
        // a limit that was not set.
        if (std::isnan(R)) {
            // Without a minimum nothing is required: the distance is only reported.
            r.status = Status::Pass;
            r.message =
                net.name + " comes " + metresText(D) + " from its plane's edge (no minimum is set: informational).";
        } else if (D >= R - 1e-9) {
            // The slack of 1e-9 m keeps a distance equal to the limit from failing through
            // rounding.
            r.status = Status::Pass;
            r.message = net.name + " stays " + metresText(D) + " or more from its plane's edge (" + W + ").";
        } else {
            r.status = violation(c);
            // Looked up again because a limit in metres skips the lookup above. In that case h may
            // not be positive, and the percentage is left out.
            const double h = heightOf(s, layer);
            r.message = net.name + " comes " + metresText(D) + " from the edge of its reference plane";
            // The share is the part of the density curve beyond the edge, 0.5 - atan(D / h) / pi.
            // At D = 0 it is 50 %, at D = h 25 %, and at D = 3h about 10 %.
            if (h > 0)
                r.message += ": about " + fixed((0.5 - std::atan(D / h) / kPi) * 100, 0) +
                             " % of its return current has no plane to flow in there.";
            else
                r.message += ".";
            r.nextAction = "Move the track in from the plane's edge (or extend the plane), and stitch the plane edge with "
                           "ground vias.";
        }
        r.assumptions.push_back(density);
    } else {
        r.status = Status::Pass;
        // No finite distance exists to show, so the value is NaN and the text carries the finding.
        r.value = std::numeric_limits<double>::quiet_NaN();
        r.result = "no edge nearby";
        r.message = "The reference plane extends well beyond " + net.name + " all along its run.";
        // There is no edge point to mark in this case, so the net's own copper gives the location.
        locateFirstSegment(net, r);
    }
    // The flag is heights because only a limit in multiples of h takes its figure from the
    // stack-up.
    capAssumed(ctx, r, heights);
    out.push_back(std::move(r));
}

} // namespace HS::Rules::detail

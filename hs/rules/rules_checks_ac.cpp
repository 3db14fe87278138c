// AC coupling of an interface lane: a series capacitor in each half, its value in the window.

#include "hs/rules/rules_detail.h"

#include "hs/units.h"

#include <cmath>

namespace HS::Rules::detail {
namespace {

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
    return out;
}

// A value the window holds: the geometric mean of two positive bounds, else the one bound.
std::string suggestedValue(const Constraint& c) {
    // The finite test rejects NaN and infinite bounds, and zero does not count as a bound either.
    const bool lo = std::isfinite(c.min) && c.min > 0, hi = std::isfinite(c.max) && c.max > 0;
    // The geometric mean is the same ratio away from both ends: a window of 100 nF to 400 nF gives
    // 200 nF, a factor of two from each.
    if (lo && hi) return formatSI(std::sqrt(c.min * c.max), "F", 3) + ", the window's geometric mean";
    return formatSI(lo ? c.min : c.max, "F", 3);
}

} // namespace

// Adds exactly one result for the lane, however many capacitors it has. It first collects, half by
// half, the capacitors found, those outside the window and the halves without one, then picks the
// verdict from these lists.
void checkAcCoupling(const Ctx& ctx, const Constraint& c, const std::string& lane, const std::vector<std::string>& nets,
                     Results& out) {
    const Design& d = *ctx.design;
    CheckResult r = frame(ctx, c, "lane:" + lane, lane + " AC coupling",
                          "Two-pin capacitors in series in each half (one pin on the lane, the other on a signal net)",
                          "series-capacitor");
    for (const std::string& n : nets) r.objectIds.push_back("net:" + n);
    std::vector<std::string> found, outsideList, missing;
    const Part* first = nullptr;
    for (const std::string& half : nets) {
        bool any = false;
        for (const Part& p : d.parts) {
            if (!p.capacitor()) continue;
            const PartPin* on = nullptr;
            const PartPin* other = nullptr;
            // If both pins sit on this half, the other pointer stays null and the part is skipped
            // below.
            for (const PartPin& pin : p.pins) (pin.net == half ? on : other) = &pin;
            // A capacitor whose far pin is unconnected or on a quiet net does not carry the signal
            // onward, so it is not a series part.
            if (!on || !other || other->net.empty() || d.isQuiet(other->net)) continue;
            // Set before the value is judged, so a capacitor of the wrong value still counts as
            // present.
            any = true;
            if (!first) first = &p;
            const double f = p.capacitance();
            const std::string value = p.ref + " " + formatSI(f, "F", 3);
            found.push_back(value + " on " + half);
            if (outside(c, f)) outsideList.push_back(value);
        }
        if (!any) missing.push_back(half);
    }
    const std::string window = c.window();
    r.inputParameters.push_back({"window", window});
    for (const std::string& f : found) r.inputParameters.push_back({"capacitor", f});
    if (first) {
        r.located = true;
        r.x = first->x;
        r.y = first->y;
        r.layer = first->bottom ? kBottomLayer : kTopLayer;
    }
    // Wrong values take precedence: if one half has a bad capacitor and the other has none, only
    // the value is reported.
    if (!outsideList.empty()) {
        r.status = violation(c);
        r.value = static_cast<double>(outsideList.size());
        r.result = joined(outsideList);
        r.message = "Outside " + window + ": " + r.result + ".";
        r.nextAction = "Use a value inside the window (" + suggestedValue(c) + ").";
    } else if (missing.size() == nets.size()) {
        // Tested before the pass branch, so a lane with no nets, where both sizes are 0, ends here
        // instead of passing.
        r.status = Status::Warning;
        r.result = "none found";
        r.message = "No series capacitor on " + lane +
                    ". The interface puts AC coupling at the transmitter; this is right only if the device integrates "
                    "it (its datasheet says).";
        r.nextAction = "Add one capacitor in each half, near the connector or the transmitter, or confirm the device "
                       "has them inside.";
    } else if (missing.empty()) {
        r.status = Status::Pass;
        // Counts capacitors, not halves, so two in one half and one in the other read "3 in
        // window".
        r.result = std::to_string(found.size()) + " in window";
        r.message = "Each half of " + lane + " has a series capacitor inside " + window + ".";
    } else {
        r.status = violation(c);
        r.result = "one half only";
        // Some but not all halves are missing here, so front() has an element to return.
        r.message = missing.front() + " has no series capacitor while its partner has: the halves are unbalanced.";
        r.nextAction = "Put the same capacitor in both halves, side by side.";
    }
    out.push_back(std::move(r));
}

} // namespace HS::Rules::detail

// Rail checks: PDN impedance against the target, the narrowest track's current by IPC-2221,
// and the distance of each IC power pin to its nearest decoupling capacitor.

#include "hs/rules/rules_detail.h"

#include "hs/units.h"

#include <algorithm>
#include <cmath>

namespace HS::Rules {

// Picks the capacitors that join the rail to ground; one in series between the rail and a signal
// is left out. The pointers refer into design.parts, so they hold only while that list is alive
// and unchanged. Their order is that of the design.
std::vector<const Part*> railCapacitorsOf(const Design& design, const std::string& net) {
    std::vector<const Part*> out;
    for (const Part& p : design.parts) {
        if (!p.capacitor()) continue;
        bool onRail = false, onGround = false;
        for (const PartPin& pin : p.pins) {
            onRail = onRail || pin.net == net;
            onGround = onGround || design.isGround(pin.net);
        }
        // Decided after all pins have been seen, because the rail pin and the ground pin can come
        // in either order.
        if (onRail && onGround) out.push_back(&p);
    }
    return out;
}

// Builds the lumped model that checkPdn analyses: a regulator, the rail's capacitors and the plane
// capacitance. The regulator is a fixed 3 mOhm and 20 nH for every rail, and is marked as typical
// for that reason.
Pdn::Network pdnNetworkOf(const Design& design, const Rail& rail) {
    Pdn::Network n;
    n.regulator_r = 0.003;
    n.regulator_l = 2e-8;
    n.regulator_typical = true;
    n.regulator = true;
    for (const Part* p : railCapacitorsOf(design, rail.net))
        n.capacitors.push_back(Pdn::capacitorOf(p->ref, p->capacitance(), p->package()));
    // The pieces of plane lie in parallel, so their capacitances simply add up.
    for (const Rail::PlanePiece& piece : rail.planes)
        n.plane_capacitance += Pdn::planeCapacitance(piece.area, piece.spacing, piece.er);
    return n;
}

// Returns 0 when no target can be formed, which fits checkPdn, where only a value above zero
// counts as a target.
double targetImpedanceOf(const Rail& rail) {
    if (!std::isfinite(rail.voltage)) return 0;
    // The load step is the divisor of the target, so zero, negative and non-finite values are
    // turned away first.
    if (!std::isfinite(rail.transient) || !(rail.transient > 0)) return 0;
    // Unlike the voltage and the load step, a missing ripple does not cost the rail its target:
    // 5.0 is used.
    const double ripple = std::isfinite(rail.ripple) ? rail.ripple : 5.0;
    return Pdn::targetImpedance(rail.voltage, ripple, rail.transient);
}

namespace detail {
namespace {

// Stands for "none found". It is finite and far beyond any board, so a real distance replaces it
// through a plain comparison, and tests against 1e29 recognise it without comparing doubles for
// equality.
constexpr double kNoCapacitor = 1e30;

// Whether the sweep over the band holds a point inside it; false for a non-finite edge.
bool bandSweepable(double low, double high) {
    if (!std::isfinite(low) || !std::isfinite(high)) return false;
    // The sweep reaches a decade past the band on both sides but does not start below 1 kHz: 100
    // kHz to 100 MHz is swept from 10 kHz to 1 GHz.
    const std::vector<double> f = Pdn::sweep(std::max(low / 10, 1000.0), high * 10, 40);
    // The 0.1 % margin lets points at the band's edges count despite rounding. With the edges
    // swapped, say low 10 MHz and high 1 MHz, no point can meet both conditions and the band is
    // refused.
    return std::any_of(f.begin(), f.end(), [&](double x) { return x >= 0.999 * low && x <= 1.001 * high; });
}

// One IC power pin and its nearest rail capacitor pin.
struct PinNeed {
    std::string label;
    // Stays at the marker until a capacitor pin is found, and the capacitor's name stays empty
    // with it.
    double distance = kNoCapacitor;
    std::string capacitor;
    double x = 0, y = 0;
};

// The caller supplies the words for a pin without a capacitor, because the input list and the
// message phrase it differently.
std::string distanceTo(const PinNeed& need, const char* none) {
    return need.distance < 1e29 ? metresText(need.distance) + " to " + need.capacitor : std::string(none);
}

} // namespace

// An unusable band ends the check before any analysis. Otherwise the network is analysed even
// without a target, so the worst impedance is still reported, but a verdict needs a finite maximum
// in the constraint.
void checkPdn(const Ctx& ctx, const Constraint& c, const Rail& rail, Results& out) {
    const Design& d = *ctx.design;
    CheckResult r = frame(ctx, c, "rail:" + rail.net, rail.net + " PDN impedance", "", "lumped-pdn");
    const std::string band = formatFrequency(rail.bandLow, 3) + " - " + formatFrequency(rail.bandHigh, 3);
    if (!bandSweepable(rail.bandLow, rail.bandHigh)) {
        r.status = Status::Unknown;
        r.inputParameters = {{"band", band}};
        r.message = "The PDN impedance of " + rail.net + " is not known: the band has no frequencies to sweep (" + band +
                    ").";
        r.nextAction = "State the rail's frequency band on the Power page, its low edge below its high edge.";
        out.push_back(std::move(r));
        return;
    }
    const Pdn::Network network = pdnNetworkOf(d, rail);
    std::string list;
    for (const Part* p : railCapacitorsOf(d, rail.net)) {
        // The names stop growing once the text reaches 120 characters. The test comes before the
        // append, so the entry that crosses the mark stays whole. The count shown with the list
        // still covers all the capacitors.
        if (list.size() >= 120) continue;
        if (!list.empty()) list += ", ";
        list += p->ref + " " + formatSI(p->capacitance(), "F", 3);
    }
    // Zero stands for "no target" from here on, both in the call to analyze and in the branch
    // below.
    const double target = std::isfinite(c.max) ? c.max : 0;
    const Pdn::Analysis a = Pdn::analyze(network, target, rail.bandLow, rail.bandHigh);
    r.method = a.method;
    // This replaces the whole list, so the assumptions added below must come after it.
    r.assumptions = a.assumptions;
    // The first capacitor's package speaks for the whole set in this note. The test also keeps
    // front() off an empty list.
    if (!network.capacitors.empty()) {
        const Pdn::Capacitor& first = network.capacitors.front();
        r.assumptions.push_back("capacitor ESL/ESR typical for their package (" +
                                Pdn::typicalFor(first.package, first.capacitance).note + ")");
    }
    if (network.plane_capacitance > 0)
        r.assumptions.push_back("plane capacitance from the smaller pour's area (an upper bound)");
    std::string caps = std::to_string(network.capacitors.size());
    if (!list.empty()) caps += ": " + list;
    r.inputParameters = {{"band", band},
                         {"capacitors", caps},
                         {"plane capacitance", network.plane_capacitance > 0
                                                   ? formatSI(network.plane_capacitance, "F", 3)
                                                   : std::string("none")}};
    r.value = a.worst;
    r.result = "worst " + formatSI(a.worst, "ohm", 3) + " at " + formatFrequency(a.worst_frequency, 3);
    if (target > 0) {
        const std::string targetText = formatSI(target, "ohm", 3);
        // Put at the front so that the target is the first input a reader sees.
        r.inputParameters.insert(r.inputParameters.begin(), {"target", targetText});
        // The verdict follows the list of ranges over the target, not a comparison with a.worst,
        // so that the message can name each range.
        if (a.over_target.empty()) {
            r.status = Status::Pass;
            r.message = rail.net + " stays under " + targetText + " from " + formatFrequency(rail.bandLow, 3) + " to " +
                        formatFrequency(rail.bandHigh, 3) + " (" + r.result + ").";
        } else {
            r.status = violation(c);
            std::string ranges;
            for (const auto& [from, to] : a.over_target) {
                if (!ranges.empty()) ranges += ", ";
                ranges += formatFrequency(from, 3) + " - " + formatFrequency(to, 3);
            }
            r.message = rail.net + " exceeds " + targetText + " over " + ranges + " (" + r.result + ").";
            const double w = 2 * kPi * a.worst_frequency;
            // Solves the resonance w^2 L C = 1 for C with L = 0.9 nH. At 10 MHz, w is 6.28e7 and C
            // comes to about 280 nF.
            const double C = 1 / (w * w * 0.9e-9);
            r.nextAction = "Add capacitors resonating near " + formatFrequency(a.worst_frequency, 3) + " (about " +
                           formatSI(C, "F", 3) + " in 0402 beside the load), or more of the same in parallel.";
        }
        // The plane spacing matters only when plane capacitance entered the model, so the caveat
        // is left out for a rail without planes.
        if (network.plane_capacitance > 0 && ctx.stackup_assumed)
            r.assumptions.push_back("plane spacing from an unconfirmed stack-up (" + d.stackup.source + ")");
    } else {
        // The value and result text set above are kept, so an unknown verdict still shows the
        // worst impedance found.
        r.status = Status::Unknown;
        r.limit = "no target (load step not stated)";
        r.message = "Worst impedance " + r.result + ", but no target: the rail's load step is not stated.";
        r.nextAction = "State the rail's voltage, ripple and load step on the Power page (Zt = V x ripple / dI).";
    }
    out.push_back(std::move(r));
}

// Works out what the narrowest track can carry for a 10 C rise and compares it with c.min, the
// rail's current. Three cases end as unknown, in this order: tracks not read, no track at all,
// current not stated.
void checkCurrent(const Ctx& ctx, const Constraint& c, const Rail& rail, Results& out) {
    CheckResult r = frame(ctx, c, "rail:" + rail.net, rail.net + " track current",
                          "IPC-2221: I = k dT^0.44 A^0.725 (k 0.048 outer, 0.024 inner; A in mil^2), dT 10 C", "ipc-2221");
    r.assumptions = {"the narrowest track carries the rail's full current (a conservative reading)",
                     "IPC-2221 ignores nearby copper's cooling; IPC-2152 allows more"};
    // Must come before the width test, or a rail that was not read could be taken for one carried
    // by pours alone.
    if (!rail.planesMeasured) {
        r.status = Status::Unknown;
        r.message = "The rail's tracks were not read from the board.";
        out.push_back(std::move(r));
        return;
    }
    const double width = rail.narrowestTrack;
    if (!(width > 0)) {
        r.status = Status::Unknown;
        r.message = "Only pours carry " + rail.net + "; a pour's capacity is not computed.";
        out.push_back(std::move(r));
        return;
    }
    const int layer = rail.narrowestLayer;
    const StackLayer* copper = ctx.design->stackup.copper(layer);
    // When the stack-up has no such copper layer, a thickness of 35 um is used.
    const double thickness = copper ? copper->thickness : 3.5e-5;
    // By the formula quoted above, an inner track has half the k of an outer one, so the same
    // cross-section is rated at half the current.
    const bool inner = layer != kTopLayer && layer != kBottomLayer;
    const double I = Pdn::ipc2221Current(width, thickness, 10, inner);
    r.value = I;
    r.result = formatSI(I, "A", 3) + " at " + metresText(width) + " on " + boardLayerName(layer);
    r.inputParameters = {
        {"narrowest track", metresText(width) + ", " + formatLength(thickness, LengthUnit::Um, 0) + " copper"}};
    // The location is filled in before the test for a stated current, so that the unknown result
    // also points at the track.
    r.located = true;
    r.x = rail.narrowestX;
    r.y = rail.narrowestY;
    r.layer = layer;
    // Without a stated current there is nothing to compare with, but the track's capacity is still
    // worth reporting.
    if (!std::isfinite(c.min)) {
        r.limit = "rail current not stated";
        r.status = Status::Unknown;
        r.message = "The narrowest track carries up to " + r.result + " for a 10 C rise; the rail's current is not stated.";
        r.nextAction = "State the rail's DC current on the Power page.";
        out.push_back(std::move(r));
        return;
    }
    const std::string need = formatSI(c.min, "A", 3);
    r.inputParameters.insert(r.inputParameters.begin(), {"current", need});
    if (I >= c.min) {
        r.status = Status::Pass;
        r.message = "The narrowest track of " + rail.net + " carries " + r.result + ", at least " + need + ".";
    } else {
        r.status = violation(c);
        r.message = "The narrowest track of " + rail.net + " carries only " + r.result + " for a 10 C rise; the rail draws " +
                    need + ".";
        // Takes the same thickness, temperature rise and layer side as the current above; keep the
        // two calls in step or the advice will not match the verdict. As current grows with
        // A^0.725, doubling it takes about 2.6 times the width.
        const double W = Pdn::ipc2221Width(c.min, thickness, 10, inner);
        r.nextAction =
            "Widen it to " + metresText(W) + " (if that branch carries the full current), or feed it from a pour.";
    }
    capAssumed(ctx, r, true);
    out.push_back(std::move(r));
}

// Finds the nearest capacitor for each IC pin on the rail, then counts how many pins meet the
// window. A rail that feeds no IC pin produces no result at all.
void checkDecoupling(const Ctx& ctx, const Constraint& c, const Rail& rail, Results& out) {
    const Design& d = *ctx.design;
    const std::vector<const Part*> caps = railCapacitorsOf(d, rail.net);
    std::vector<PinNeed> needs;
    for (const Part& p : d.parts) {
        if (!p.ic()) continue;
        for (const PartPin& pin : p.pins) {
            if (pin.net != rail.net) continue;
            PinNeed need;
            need.label = p.ref + "." + pin.pin;
            need.x = pin.x;
            need.y = pin.y;
            for (const Part* cap : caps)
                for (const PartPin& cp : cap->pins) {
                    // Only the capacitor's pins on the rail are measured; its ground side does not
                    // enter the distance.
                    if (cp.net != rail.net) continue;
                    // A straight line in the board plane. The side a part sits on plays no role.
                    const double dist = std::hypot(cp.x - pin.x, cp.y - pin.y);
                    // The strict comparison keeps the capacitor that comes first in the design
                    // when two are equally near.
                    if (dist < need.distance) {
                        need.distance = dist;
                        need.capacitor = cap->ref;
                    }
                }
            needs.push_back(std::move(need));
        }
    }
    if (needs.empty()) return;
    CheckResult r = frame(ctx, c, "rail:" + rail.net, rail.net + " decoupling",
                          "Each IC power pin on the rail to the nearest capacitor (rail to ground) pin, centre to centre",
                          "decap-distance");
    // Farthest first; pins at equal distance keep the design's part and pin order.
    std::stable_sort(needs.begin(), needs.end(),
                     [](const PinNeed& a, const PinNeed& b) { return a.distance > b.distance; });
    std::size_t within = 0;
    // A bound that is not finite is not applied. With a maximum of 3 mm, pins at 2 mm and 5 mm
    // give 1 of 2. The marker for "no capacitor" is above any finite maximum, so such a pin falls
    // outside.
    for (const PinNeed& n : needs)
        if (!(std::isfinite(c.max) && n.distance > c.max) && !(std::isfinite(c.min) && n.distance < c.min)) ++within;
    // needs is known not to be empty here, and after the sort its first entry is the farthest pin.
    const PinNeed& worst = needs.front();
    // Keeps the marker value from being reported as a measured distance.
    if (worst.distance < 1e29) r.value = worst.distance;
    const std::string window = c.window();
    r.result = std::to_string(within) + " of " + std::to_string(needs.size()) + " pins within " + window;
    r.inputParameters = {{"limit", window}, {"capacitors on the rail", std::to_string(caps.size())}};
    // The list is sorted, so these are the four farthest pins; the rest appear only in the count.
    for (std::size_t i = 0; i < needs.size() && i < 4; ++i)
        r.inputParameters.push_back({needs[i].label, distanceTo(needs[i], "no capacitor")});
    r.located = true;
    r.x = worst.x;
    r.y = worst.y;
    r.layer = 0;
    // Must be tested before the count. Without a finite maximum, pins that have no capacitor would
    // count as within and the rail would pass.
    if (caps.empty()) {
        r.status = violation(c);
        r.message = "No capacitor connects " + rail.net + " to ground.";
        r.nextAction = "Place a 100 nF capacitor next to each power pin (and a bulk one per rail).";
    } else if (within == needs.size()) {
        r.status = Status::Pass;
        r.message = "Every power pin on " + rail.net + " has a capacitor within " + window + ".";
    } else {
        r.status = violation(c);
        r.message = std::to_string(needs.size() - within) + " power pin(s) on " + rail.net +
                    " have no capacitor within " + window + "; worst " + worst.label + " (" +
                    distanceTo(worst, "none") + ").";
        r.nextAction = "Move a capacitor next to " + worst.label + ", with its own vias to the planes.";
    }
    r.assumptions = {"distance stands for loop inductance: about 1 nH per mm of thin track (more above a far plane)"};
    out.push_back(std::move(r));
}

} // namespace detail
} // namespace HS::Rules

// Radiated-emission screening of a switching net or pair: its loop, driven by the clock's
// harmonics, against the design's emission limit.

#include "hs/rules/rules_detail.h"

#include "hs/units.h"

#include <cmath>

namespace HS::Rules {

// Builds the source that the emission estimate needs from a pair id or a net name; pairs are
// looked up first. Each early return leaves ok false and puts the reason in why, and the fields
// filled so far must then not be used as a complete source.
EmissionSource emissionSourceOf(const Design& design, const std::string& name) {
    EmissionSource e;
    const Pair* pair = design.pair(name);
    const Net* p = design.net(pair ? pair->p : name);
    const Net* n = pair ? design.net(pair->n) : nullptr;
    e.pair = pair != nullptr;
    if (!p || p->segments.empty()) {
        e.why = pair ? "The pair is not routed yet." : name + " is not routed yet.";
        return e;
    }
    if (pair && (!n || n->segments.empty())) {
        e.why = "The pair is not routed yet.";
        return e;
    }
    // For a pair, the signal data, the layer and the width all come from the p half; the n half
    // adds only its length and the spacing.
    e.signal = Protocols::signalOf(design, p->name);
    e.source.frequency = e.signal.frequency;
    e.source.edge = e.signal.rise;
    // The negated comparison also rejects NaN, not just zero and negative values.
    if (!(e.source.frequency > 0)) {
        e.why = "No frequency is stated for " + name + ", so its spectrum is unknown.";
        return e;
    }
    const int layer = detail::longestLayer(*p);
    const LayerView view = viewOf(design.stackup, layer);
    e.source.stripline = view.supported && view.structure == Structure::Stripline;
    // The flag is recorded before a default replaces the missing swing, so that the report can say
    // the value was assumed.
    e.swing_assumed = !(e.signal.swing > 0);
    const double w = detail::meanWidth(*p, layer);
    if (pair) {
        double gap = 0;
        e.source.length = (p->length() + n->length()) / 2;
        // The current returns through the other half, so the loop's height is the pair's pitch and
        // not the distance to a plane.
        e.source.height = detail::pitchOf(design, *pair, &gap);
        e.source.swing = e.signal.swing > 0 ? e.signal.swing : 0.8;
        // 100 ohm stands until the closed form gives a usable differential value. An unsupported
        // layer or an unknown gap keeps it, so the estimate can still run.
        e.source.impedance = 100;
        if (view.supported && gap > 0) {
            const LineResult r = impedance(view.pairSpecFor(w, gap), Solver::ClosedForm);
            if (r.zdiff.ok()) e.source.impedance = r.zdiff.value;
            if (r.eps_eff_odd.ok()) e.source.eps_eff = r.eps_eff_odd.value;
        }
        if (!(e.source.height > 0)) {
            e.why = "The pair's spacing is unknown.";
            return e;
        }
    } else {
        e.source.length = p->length();
        // A single net returns through its plane, so without a plane there is no loop height and
        // the function gives up below. The impedance and eps_eff keep the defaults of the source
        // when the layer is not supported.
        e.source.height = heightOf(design.stackup, layer);
        e.source.swing = e.signal.swing > 0 ? e.signal.swing : 3.3;
        if (view.supported) {
            const LineResult r = impedance(view.specFor(w), Solver::ClosedForm);
            if (r.z0.ok()) e.source.impedance = r.z0.value;
            if (r.eps_eff.ok()) e.source.eps_eff = r.eps_eff.value;
        }
        if (!(e.source.height > 0)) {
            e.why = boardLayerName(layer) + " has no reference plane: the loop's size is unknown.";
            return e;
        }
    }
    const Segment& s = p->segments.front();
    // A position is set only on success, at the middle of the first segment of the net or of the p
    // half.
    e.located = true;
    e.x = (s.x0 + s.x1) / 2;
    e.y = (s.y0 + s.y1) / 2;
    e.layer = s.layer;
    e.ok = true;
    return e;
}

namespace detail {
namespace {

// Expects a source whose ok is true. r is moved into out on every path, so the caller must not
// touch it afterwards.
void emission(const Ctx& ctx, const Constraint& c, CheckResult& r, const EmissionSource& e, Results& out) {
    const Emc::Limit* limit = emcLimitOf(*ctx.design);
    if (!limit) {
        r.status = Status::Unknown;
        r.message = "No emission limit is known to screen against.";
        out.push_back(std::move(r));
        return;
    }
    const Emc::Source& src = e.source;
    const Emc::Estimate s = Emc::estimate(src, *limit);
    r.method = s.method;
    r.methodId = "ott-small-loop";
    r.assumptions = s.assumptions;
    if (e.swing_assumed) r.assumptions.push_back("swing " + fixed(src.swing, 1) + " V assumed (no class or profile states it)");
    r.assumptions.push_back("a screening estimate: +-" + fixed(s.uncertainty_db, 0) + " dB is ordinary");
    // The pair's loop covers only the current that flows out in one half and back in the other,
    // and the report has to say so.
    if (e.pair)
        r.assumptions.push_back("differential current only: the loop is the pair itself (its pitch); common-mode current "
                                "from skew or imbalance is not estimated");
    const std::string frequency = formatFrequency(src.frequency, 3);
    // The current is the swing over the impedance: 3.3 V into 50 ohm is reported as 66 mA.
    r.inputParameters = {{"limit", limit->name},
                         {"frequency", frequency + (e.signal.source.empty() ? "" : " (" + e.signal.source + ")")},
                         {"edge", src.edge > 0 ? formatTime(src.edge, 3) : std::string("unknown")},
                         {"loop", metresText(src.length) + " x " + metresText(src.height)},
                         {"current", formatSI(src.swing / src.impedance, "A", 3) + " (" + fixed(src.swing, 2) +
                                         " V into " + fixed(src.impedance, 0) + " ohm)"}};
    // The position is copied before the harmonics are checked, so an Unknown result still points
    // at the track.
    r.located = e.located;
    r.x = e.x;
    r.y = e.y;
    r.layer = e.layer;
    // This return also protects the front() call below, which needs at least one harmonic.
    if (s.harmonics.empty()) {
        r.status = Status::Unknown;
        r.message = "No harmonic of " + frequency + " falls inside the limit's range (" +
                    formatFrequency(Emc::fMin(*limit), 3) + " - " + formatFrequency(Emc::fMax(*limit), 3) + ").";
        out.push_back(std::move(r));
        return;
    }
    // The scan finds the harmonic with the least margin, the first of equal ones, for the field
    // and limit texts. The judged margin itself comes from the estimate's worst_margin_db, so the
    // two must describe the same harmonic.
    const Emc::Harmonic* h = &s.harmonics.front();
    for (const Emc::Harmonic& x : s.harmonics)
        if (x.margin_db < h->margin_db) h = &x;
    const double M = s.worst_margin_db;
    r.value = M;
    r.result = fixed(M, 1) + " dB margin at " + formatFrequency(s.worst_frequency, 3);
    const std::string field = fixed(h->dbuv_m, 1), level = fixed(h->limit_dbuv_m, 1);
    const std::string at = formatFrequency(h->frequency, 3);
    r.inputParameters.push_back(
        {"worst harmonic", "#" + std::to_string(h->n) + " " + at + ": " + field + " dBuV/m vs " + level + " dBuV/m"});
    const std::string window = c.window();
    // The constraint applies to the margin, not to the field: an estimate of 34.5 dBuV/m under a
    // 40 dBuV/m limit leaves 5.5 dB, which breaks a rule asking for at least 6 dB although the
    // field is below the limit.
    if (outside(c, M)) {
        r.status = violation(c);
        r.message = "Estimated " + field + " dBuV/m at " + at + " against " + level + " dBuV/m (" + limit->name +
                    "): " + fixed(M, 1) + " dB margin, " + window + " wanted.";
        r.nextAction = "Shrink the loop: route it on an inner layer between planes, closer to its plane, or shorter; "
                       "slower edges (series resistor) cut the high harmonics.";
    } else {
        r.status = Status::Pass;
        r.message = "Estimated " + field + " dBuV/m at " + at + ", " + fixed(M, 1) + " dB under " + limit->name +
                    " (the estimate needs " + window + ").";
    }
    capAssumed(ctx, r, true);
    out.push_back(std::move(r));
}

// Takes r by value, because the caller's prepared result is either completed by emission() or
// finished here as Unknown with the reason from emissionSourceOf.
void emissionFor(const Ctx& ctx, const Constraint& c, CheckResult r, const std::string& name, Results& out) {
    const EmissionSource e = emissionSourceOf(*ctx.design, name);
    if (e.ok) {
        emission(ctx, c, r, e, out);
        return;
    }
    r.status = Status::Unknown;
    r.message = e.why;
    // The advice is chosen by a word in the reason text, so rewording the missing-frequency
    // message in emissionSourceOf would silently drop it.
    if (e.why.find("frequency") != std::string::npos)
        r.nextAction = "Enter the clock (or data rate / 2) on its class (Rules page), or add it to an interface.";
    out.push_back(std::move(r));
}

} // namespace

// The method texts are left empty here because emission() fills them from the estimate; an Unknown
// result that never reaches the estimate keeps them empty.
void checkEmissionNet(const Ctx& ctx, const Constraint& c, const Net& net, Results& out) {
    emissionFor(ctx, c, frame(ctx, c, "net:" + net.name, net.name + " radiated emission", "", ""), net.name, out);
}

// Passes the pair's id as the name, which emissionSourceOf has to find again through
// design.pair(). Both halves are linked to the result up front, so they are present in an Unknown
// result too.
void checkEmissionPair(const Ctx& ctx, const Constraint& c, const Pair& pair, Results& out) {
    CheckResult r = frame(ctx, c, "pair:" + pair.id(), pair.id() + " radiated emission", "", "");
    r.objectIds.push_back("net:" + pair.p);
    r.objectIds.push_back("net:" + pair.n);
    emissionFor(ctx, c, std::move(r), pair.id(), out);
}

} // namespace detail
} // namespace HS::Rules

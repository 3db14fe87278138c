// What runs beside a track: a pair's side-by-side share, the crosstalk a net picks up, and the
// edge spacing to the nearest other copper.

#include "hs/rules/rules_detail.h"

#include "hs/units.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>

namespace HS::Rules::detail {
namespace {

// A crosstalk fraction as percent: two decimals below 10 %, one above.
std::string percent(double f) { return fixed(f * 100, f < 0.1 ? 2 : 1) + " %"; }

void locateAt(CheckResult& r, double x, double y, int layer) {
    r.located = true;
    r.x = x;
    r.y = y;
    r.layer = layer;
}

// The nearest other-net copper: the smallest edge gap, the earliest victim segment and then
// the earliest copper of equal ones; pairs at the net's own pins left out.
struct Closest {
    // The gap starts at a value no board reaches, so the first real candidate replaces it. nearest
    // and victim stay null together when nothing qualifies; test nearest for that case, not the
    // gap. Both pointers are borrowed, so the net's segments and the indexed copper must outlive
    // the result.
    double gap = 1e30, x = 0, y = 0;
    const Segment* nearest = nullptr;
    const Segment* victim = nullptr;
    std::size_t at = 0;
    std::uint32_t order = 0;
};

// Searched in squares of growing reach: copper outside the reach is farther than it, so a
// gap found within the reach is the nearest of all.
Closest closestOther(const Coupling::Index& copper, const Net& net, int self, int partner,
                     const std::function<bool(double, double)>& breakout) {
    Closest best;
    // Past this reach every finite copper box lies within it of every finite victim box.
    double span = copper.span;
    // Only finite coordinates widen the span. An infinite one would make the stop limit below
    // infinite, and the growing reach could then never exceed it.
    for (const Segment& v : net.segments)
        for (double c : {v.x0, v.y0, v.x1, v.y1})
            if (std::isfinite(c)) span = std::max(span, std::fabs(c));
    // Two points whose coordinates lie within plus or minus span differ by at most 2 * span along
    // an axis. With a span of 0.1 m the limit is 1.2 m, so a search that finds nothing stops after
    // its seventh pass, at a reach of 4.096 m.
    const double whole = 2 * span + 1;
    std::vector<std::uint32_t> near;
    // best is kept from pass to pass, so a gap found early already prunes the wider search.
    // Meeting the same pair again changes nothing, because an equal gap replaces best only when
    // its segment or order is strictly earlier.
    for (double reach = 1e-3;; reach *= 4) {
        for (std::size_t i = 0; i < net.segments.size(); ++i) {
            const Segment& v = net.segments[i];
            const auto layer = copper.layers.find(v.layer);
            if (layer == copper.layers.end()) continue;
            const double vh = v.width / 2;
            const double vx0 = std::min(v.x0, v.x1), vy0 = std::min(v.y0, v.y1);
            const double vx1 = std::max(v.x0, v.x1), vy1 = std::max(v.y0, v.y1);
            // The boxes hold centrelines, so the search distance adds the victim's half-width and
            // half of the widest copper on the layer. For a 0.2 mm track, a widest item of 1 mm
            // and a 1 mm reach it is 0.1 + 1 + 0.5 = 1.6 mm. Without the last term, the edge of a
            // wide neighbour could lie within reach while its centreline was missed.
            const double r = vh + reach + layer->second.maxWidth / 2;
            copper.near(v.layer, vx0, vy0, vx1, vy1, r, near);
            for (std::uint32_t k : near) {
                const Coupling::Index::Item& n = copper.items[k];
                // The partner of a pair is left out because its intended gap would otherwise be
                // reported as the nearest copper. A partner of -1 means there is none, hence the
                // test for a non-negative id.
                if (n.net == self || n.owner == self || (partner >= 0 && n.owner == partner)) continue;
                const double nh = n.segment->width / 2;
                // Boxes grown by the half-widths: copper farther apart along x or y than the
                // best gap cannot be nearer.
                if (n.x0 - nh > vx1 + vh + best.gap || n.x1 + nh < vx0 - vh - best.gap ||
                    n.y0 - nh > vy1 + vh + best.gap || n.y1 + nh < vy0 - vh - best.gap)
                    continue;
                double x = 0, y = 0;
                const double g = Coupling::edgeGap(v, *n.segment, &x, &y);
                const bool earlier = i < best.at || (i == best.at && n.order < best.order);
                // Breakout is tested last, on the point edgeGap returned, and only for candidates
                // that would win. A pair of segments whose closest point lies at a pin is dropped
                // as a whole; other segments of the same two nets still compete.
                if (!(g < best.gap || (g == best.gap && best.nearest && earlier)) || breakout(x, y)) continue;
                best = {g, x, y, n.segment, &v, i, n.order};
            }
        }
        // A gap larger than the reach is not final. If the 1 mm pass yields 2.5 mm, copper at 1.2
        // mm may not have been looked up yet, so the 4 mm pass runs before the answer is accepted.
        if ((best.nearest && best.gap <= reach) || reach > whole) return best;
    }
}

} // namespace

// Compares the summed side-by-side length with the mean length of the two halves and judges the
// percentage against the constraint. If either half is missing or has no segments the result is
// Unknown, not a failure.
void checkCoupling(const Ctx& ctx, const Constraint& c, const Pair& pair, Results& out) {
    const std::string id = pair.id();
    CheckResult r = frame(ctx, c, "pair:" + id, id + " coupling", "Share of the pair's run with the halves side by side",
                          "pair-coupling");
    const Net* p = ctx.design->net(pair.p);
    const Net* n = ctx.design->net(pair.n);
    if (!p || !n || p->segments.empty() || n->segments.empty()) {
        r.status = Status::Unknown;
        r.message = "The pair is not routed yet.";
        out.push_back(std::move(r));
        return;
    }
    double C = 0;
    for (const PairGeometry& g : pairGeometry(*p, *n)) C += g.coupled;
    const double M = (p->length() + n->length()) / 2;
    // With halves of 40 mm and 42 mm and 36 mm coupled, M is 41 mm and S is 87.8, shown as 88 %.
    // The unrounded S is what gets judged. Zero-length routing gives 0 instead of a division by
    // zero.
    const double S = M > 0 ? C * 100 / M : 0;
    r.value = S;
    r.result = fixed(S, 0) + " %";
    r.inputParameters = {{"minimum", c.window()}, {"coupled", metresText(C)}, {"mean length", metresText(M)}};
    r.status = outside(c, S) ? violation(c) : Status::Pass;
    r.message = fixed(S, 0) + " % of " + id + " runs side by side.";
    if (r.status != Status::Pass) r.nextAction = "Route the halves together; split them only at the pins.";
    locateFirstSegment(*p, r);
    out.push_back(std::move(r));
}

// Takes near-end and far-end figures from crosstalkOf and turns them into one of three verdicts:
// over budget, undecided because edge rates are missing, or inside. The copper index in ctx is
// reused when there is one; otherwise the overload without it is called.
void checkCrosstalk(const Ctx& ctx, const Constraint& c, const Net& net, Results& out) {
    CheckResult r = frame(ctx, c, "net:" + net.name, net.name + " crosstalk", "", "coupled-line-crosstalk");
    if (unrouted(r, net, out)) return;
    // A constraint with no finite maximum is judged against 5 % of the swing.
    const double B = std::isfinite(c.max) ? c.max : 5;
    const Solver solver = ctx.options ? ctx.options->solver : Solver::ClosedForm;
    const CrosstalkOf X = ctx.copper ? crosstalkOf(*ctx.design, *ctx.copper, net, solver, B, ctx.rise)
                                     : crosstalkOf(*ctx.design, net, solver, B);
    r.method = X.method + (X.field_solved ? " — modes from the 2D field solver" : "");
    r.assumptions = X.assumptions;
    if (!X.field_solved && X.out_of_range) r.assumptions.push_back("some runs fall outside the closed form's fitted range");
    r.assumptions.push_back("runs farther than 10 h (h = height to the plane) are left out: under 1 % each");
    const double W = std::max(X.next, X.fext) * 100;
    const double U = X.uncertainty * 0.5 * 100;
    // The absolute spread U becomes relative to the reported value: an uncertainty of 0.004 gives
    // U = 0.2, and with W = 2 the result carries 0.1. It is capped at 1, and a zero W skips the
    // division.
    r.uncertainty = W > 0 ? std::min(U / W, 1.0) : 0;
    if (U > 0) r.assumptions.push_back("coupling coefficients +-" + fixed(U, 2) + " % of the swing");
    r.value = W;
    r.result = "NEXT " + percent(X.next) + ", FEXT " + (X.fext_known ? percent(X.fext) : std::string("?"));
    const std::string window = c.window();
    r.inputParameters = {{"limit", window}, {"aggressors", std::to_string(X.aggressors.size())}};
    // At most three aggressors are listed and linked to the result; the input "aggressors" still
    // gives the full number.
    for (std::size_t i = 0; i < X.aggressors.size() && i < 3; ++i) {
        const Coupling::Aggressor& a = X.aggressors[i];
        r.inputParameters.push_back(
            {a.net, metresText(a.coupled_length) + " at " + metresText(a.min_gap) + ": NEXT " + percent(a.next) +
                        ", FEXT " + percent(a.fext) +
                        (a.rise > 0 ? " (edge " + formatTime(a.rise, 3) + ")" : " (edge unknown)")});
        r.objectIds.push_back("net:" + a.net);
    }
    if (X.aggressors.empty()) {
        r.value = 0;
        r.result = "no neighbour within 10 h";
        r.status = Status::Pass;
        r.message = "No other signal runs beside " + net.name + " within 10 times its height to the plane.";
        locateFirstSegment(net, r);
    } else {
        // The front entry is named as the worst and supplies the marker and the advice, so this
        // relies on crosstalkOf putting the strongest aggressor first.
        const Coupling::Aggressor& w = X.aggressors.front();
        locateAt(r, w.x, w.y, w.layer);
        const std::string worst =
            w.net + " (" + metresText(w.coupled_length) + " side by side at " + metresText(w.min_gap) + ")";
        const double f = X.fext * 100, n = X.next * 100;
        const bool edgesKnown = !X.next_upper_bound;
        // NEXT counts as a violation only when it is no mere upper bound: a bound of 8 % against a
        // 5 % budget proves nothing, while a far-end value over budget fails either way.
        if (f > B || (edgesKnown && n > B)) {
            r.status = violation(c);
            r.message = net.name + " picks up " + r.result + " of the aggressors' swing; the budget is " + window +
                        ". Worst: " + worst + ".";
            r.nextAction = "Move " + w.net +
                           " away (coupling falls fast with distance: about 3 x the height to the plane is usually "
                           "enough), shorten the parallel run, or put a ground track between them.";
        } else if ((!edgesKnown && n > B) || !X.fext_known) {
            r.status = Status::Unknown;
            r.message = "Without the aggressors' edge rate only an upper bound is known: " + r.result + " (budget " +
                        window + "). Worst: " + worst + ".";
            r.nextAction = "State the rise time of the nets beside it (class Rise time, or the board default on the Rules "
                           "page).";
        } else {
            // An upper bound on NEXT can still pass, since the true value is no larger than a
            // bound that already fits the budget.
            r.status = Status::Pass;
            r.message = net.name + " picks up " + r.result + ", inside " + window + ". Worst: " + worst + ".";
        }
    }
    capAssumed(ctx, r, true);
    out.push_back(std::move(r));
}

// Finds the nearest foreign copper first and only then works out the required distance, because a
// rule in multiples of width or height depends on the victim segment that was found.
void checkSpacing(const Ctx& ctx, const Constraint& c, const Net& net, Results& out) {
    CheckResult r = frame(ctx, c, "net:" + net.name, net.name + " spacing",
                          "Nearest other-net copper (tracks and pads) on the same layer, edge to edge", "edge-spacing");
    r.assumptions = {"pours on the same layer are not counted", "within 2 mm of the net's own pins (breakout) is not judged"};
    if (unrouted(r, net, out)) return;
    const Design& d = *ctx.design;
    const Pair* pair = d.pairOf(net.name);
    const std::string partner = !pair ? std::string() : pair->p == net.name ? pair->n : pair->p;

    std::vector<std::pair<double, double>> pins;
    for (const Part& part : d.parts)
        for (const PartPin& pin : part.pins)
            if (pin.net == net.name) pins.push_back({pin.x, pin.y});
    // Pins of the net count whatever layer their part is on. The radius is strict: a point exactly
    // 2 mm away is judged.
    const auto breakout = [&](double x, double y) {
        for (const auto& [px, py] : pins)
            if (std::hypot(x - px, y - py) < 2e-3) return true;
        return false;
    };
    // An index is built only when ctx brings none. own must stay a local of this function, since
    // copper may refer to it and the search result points to indexed segments.
    const Coupling::Index own = ctx.copper ? Coupling::Index{} : Coupling::indexOf(d);
    const Coupling::Index& copper = ctx.copper ? *ctx.copper : own;
    const int self = copper.idOf(net.name);
    const Closest found = closestOther(copper, net, self, partner.empty() ? -1 : copper.idOf(partner), breakout);
    const double best = found.gap, bx = found.x, by = found.y;
    const Segment* nearest = found.nearest;
    const Segment* victim = found.victim;

    const std::string window = c.window();
    // R is in metres. A rule in plain metres uses c.min directly; the branches below scale it, so
    // a minimum of 3 xW on a 0.2 mm track requires 0.6 mm.
    double R = c.min;
    std::string required = window;
    if (nearest) {
        if (c.unit == "xW") {
            R = c.min * victim->width;
        } else if (c.unit == "xH") {
            const double h = heightOf(d.stackup, victim->layer);
            if (!(h > 0)) {
                r.status = Status::Unknown;
                r.message = boardLayerName(victim->layer) +
                            " has no reference plane in the stack-up, so a spacing in multiples of its height has no "
                            "meaning.";
                out.push_back(std::move(r));
                return;
            }
            R = c.min * h;
        } else if (c.unit == "xS") {
            double gap = 0;
            // Only the gap output matters here. It stays 0 when pitchOf finds none, which ends in
            // Unknown just as having no pair does.
            if (pair) pitchOf(d, *pair, &gap);
            if (!pair || !(gap > 0)) {
                r.status = Status::Unknown;
                r.message = "The rule is in multiples of the pair gap, and " + net.name + " is not in a routed pair.";
                out.push_back(std::move(r));
                return;
            }
            R = c.min * gap;
        }
        if (c.unit != "m" && std::isfinite(R)) required += " = " + metresText(R);
    }
    r.inputParameters = {{"required", required}};
    if (!nearest) {
        r.status = Status::Pass;
        r.message = "No other copper near " + net.name + " on its layers (outside the breakout).";
        locateFirstSegment(net, r);
        out.push_back(std::move(r));
        return;
    }
    r.value = best;
    r.result = metresText(best) + " to " + nearest->net + (nearest->pad ? " (pad)" : "");
    locateAt(r, bx, by, victim->layer);
    r.objectIds.push_back("net:" + nearest->net);
    if (!std::isfinite(R)) {
        // Without a minimum nothing is required: the gap is only reported.
        r.status = Status::Pass;
        r.message = "The nearest other copper is " + r.result + " (no minimum is set: informational).";
    } else if (best >= R - 1e-9) {
        // The comparison allows 1 nm, so a gap drawn exactly at the limit does not fail through
        // floating-point rounding.
        r.status = Status::Pass;
        r.message = "The nearest other copper is " + r.result + ", at least " + required + ".";
    } else {
        r.status = violation(c);
        r.message = net.name + " comes within " + r.result + "; the requirement is " + required + ".";
        r.nextAction =
            "Move " + nearest->net + " (or " + net.name + ") apart to " + metresText(R) + " along that stretch.";
    }
    // Of the units, only xH takes its requirement from the stack-up height, so only that verdict
    // goes through capAssumed.
    if (c.unit == "xH") capAssumed(ctx, r, true);
    out.push_back(std::move(r));
}

} // namespace HS::Rules::detail

// The candidate design of a patch and the clearance of the copper it widens.
#include "hs/patch/patch_detail.h"
#include "hs/patch/patches.h"

#include "hs/coupling.h"
#include "hs/names.h"
#include "hs/stackup.h"
#include "hs/units.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace HS {

namespace {

using K = PatchOp::Kind;

// Appends a name unless it is empty or already listed, so the first mention fixes its place.
void offer(std::vector<std::string>& out, const std::string& name) {
    if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
}

// The class rule of that name, set to v; false for a name that is no rule.
bool setRule(ClassRules& c, const std::string& f, double v) {
    // Reals are stored as given, so NaN reaches the rule unchanged; max_vias goes through
    // roundedCount, where NaN becomes -1.
    if (f == "z0") c.z0 = v;
    else if (f == "zdiff") c.zdiff = v;
    else if (f == "tolerance_pct") c.tolerance = v;
    else if (f == "max_skew") c.maxSkew = v;
    else if (f == "max_skew_time") c.maxSkewTime = v;
    else if (f == "target_length") c.targetLength = v;
    else if (f == "length_tolerance") c.lengthTolerance = v;
    else if (f == "rise_time") c.rise = v;
    else if (f == "max_vias") c.maxVias = detail::roundedCount(v);
    else if (f == "max_stub") c.maxStub = v;
    else if (f == "min_coupling") c.minCoupling = v;
    else if (f == "max_crosstalk") c.maxCrosstalk = v;
    else if (f == "frequency") c.frequency = v;
    else if (f == "swing") c.swing = v;
    else if (f == "hard") c.hard = v != 0;
    else return false;
    return true;
}

// Routed length still to be drawn, on the net's longest layer at its first segment there.
Segment tuneSegment(const Net& n, double length) {
    // For a net without segments this is layer 0, and the loop below then leaves position and
    // width at their defaults.
    const int layer = detail::longestLayer(n);
    Segment s;
    s.id = "tune:" + n.name;
    s.net = n.name;
    s.layer = layer;
    for (const Segment& at : n.segments) {
        if (at.layer != layer) continue;
        // Both ends are put on the midpoint, so the segment marks a place and not a path: copper
        // from (0, 0) to (10, 4) mm gives the point (5, 2) mm.
        s.x0 = s.x1 = (at.x0 + at.x1) / 2;
        s.y0 = s.y1 = (at.y0 + at.y1) / 2;
        s.width = at.width;
        break;
    }
    // The length is stated outright, since the two equal end points would give zero.
    s.length = length;
    // The mark keeps this undrawn length out of the clearance check and out of later width
    // changes.
    s.excluded = true;
    return s;
}

// A pair takes its class from the net on its p side, or an empty class when the design has no such
// net.
std::string pairClassOf(const Design& d, const std::string& p) {
    const Net* n = d.net(p);
    return n ? n->className : std::string();
}

// Carries out one operation on the candidate c. The original design serves only to work out the
// constraints in force, which inForce keeps for later operations of the same patch. A missing
// class or net, or an unknown class rule, is reported if the caller passed a list, and the
// operation then changes nothing; the caller still goes on to the next one.
void apply(Design& c, const Design& original, const PatchOp& o, std::optional<std::vector<Constraint>>& inForce,
           std::vector<std::string>* errors) {
    const std::string& T = o.target;
    const auto report = [&](const std::string& e) {
        if (errors) errors->push_back(e);
    };
    switch (o.op) {
    case K::SetClassWidth:
    case K::SetClassGap: {
        ClassRules* cls = c.cls(T);
        if (!cls) return report("no class " + T);
        const bool width = o.op == K::SetClassWidth;
        // A negative layer writes the class-wide value and leaves existing per-layer entries as
        // they are; otherwise just that layer's entry is set, so 0.00015 on layer 2 sets
        // perLayerWidth[2].
        if (o.layer < 0)
            (width ? cls->width : cls->gap) = o.value;
        else
            (width ? cls->perLayerWidth : cls->perLayerGap)[o.layer] = o.value;
        return;
    }
    case K::SetClassRule: {
        ClassRules* cls = c.cls(T);
        if (!cls) return report("no class " + T);
        if (!setRule(*cls, o.field, o.value)) report("unknown rule " + o.field);
        return;
    }
    case K::AssignNetClass:
        if (Net* n = c.net(T)) n->className = o.text;
        // Pairs follow their p net, as in pairClassOf; moving the n net alone leaves the class of
        // the pair unchanged.
        for (Pair& p : c.pairs)
            if (p.p == T) p.className = o.text;
        return;
    // The class is read from the candidate, so a net assigned to a class earlier in the same patch
    // already counts.
    case K::AddPair: c.pairs.push_back({T, o.text, pairClassOf(c, T)}); return;
    case K::AddGroup: {
        Group g;
        g.name = T;
        // One value field serves both kinds of tolerance: seconds when the field is "time", metres
        // otherwise. The tolerance not chosen keeps its default.
        g.nets = detail::splitList(o.text);
        (o.field == "time" ? g.timeTolerance : g.tolerance) = o.value;
        c.groups.push_back(std::move(g));
        return;
    }
    case K::SetTrackWidth: {
        Net* n = c.net(T);
        if (!n) return report("no net " + T);
        // Pads keep their copper; length still to be drawn has none.
        for (Segment& s : n->segments)
            if ((o.layer < 0 || s.layer == o.layer) && !s.pad && !s.excluded) s.width = o.value;
        return;
    }
    case K::TuneLength: {
        Net* n = c.net(T);
        if (!n) return report("no net " + T);
        // Adds length and does not set a total: two operations of 2 mm and 3 mm leave two
        // segments, 5 mm together.
        n->segments.push_back(tuneSegment(*n, o.value));
        return;
    }
    case K::SetStackupLayer:
        // The loop runs on after a match, so every layer of that name is changed.
        for (StackLayer& l : c.stackup.layers) {
            if (l.name != T) continue;
            if (o.field == "thickness") l.thickness = o.value;
            else if (o.field == "er") l.er = o.value;
            else if (o.field == "tanD") l.tanD = o.value;
            else if (o.field == "plane") l.plane = o.value != 0;
        }
        return;
    case K::AddConstraint: {
        // An equal id replaces the whole constraint in place, which keeps its position in the
        // list.
        for (Constraint& k : c.constraints)
            if (k.id == o.constraint.id) {
                k = o.constraint;
                return;
            }
        c.constraints.push_back(o.constraint);
        return;
    }
    case K::SetConstraintState: {
        // Any text other than "disabled" and "proposed", the empty one included, means accepted.
        const Constraint::State state = o.text == "disabled"   ? Constraint::State::Disabled
                                        : o.text == "proposed" ? Constraint::State::Proposed
                                                               : Constraint::State::Accepted;
        for (Constraint& k : c.constraints)
            if (k.id == T) {
                k.state = state;
                return;
            }
        // The id is not among the candidate's own constraints, so it is looked up among those in
        // force on the original design. They are worked out at the first need and once per patch;
        // what earlier operations did to the candidate has no part in them.
        if (!inForce) inForce = Rules::constraintsOf(original);
        for (const Constraint& k : *inForce)
            if (k.id == T) {
                // The constraint is copied into the candidate's own list with the new state, so a
                // later operation on the same id finds it in the first loop.
                c.constraints.push_back(k);
                c.constraints.back().state = state;
                return;
            }
        return;
    }
    case K::SetInterface: {
        const Interface& f = o.interface;
        const auto it = std::find_if(c.interfaces.begin(), c.interfaces.end(),
                                     [&](const Interface& x) { return x.id == f.id; });
        if (it != c.interfaces.end())
            *it = f;
        else
            c.interfaces.push_back(f);
        // Pairs named by the interface are also declared in the design, unless it already has
        // them. In "USB_DP / USB_DM" the separator is at 6, so p is the first six characters and n
        // starts at 9. Text without the separator is passed over.
        for (const std::string& text : f.pairs) {
            const std::size_t at = text.find(" / ");
            if (at == std::string::npos || c.pair(text)) continue;
            const std::string p = text.substr(0, at);
            c.pairs.push_back({p, text.substr(at + 3), pairClassOf(c, p)});
        }
        return;
    }
    // Only the interface goes; pairs that SetInterface declared for it stay in the design.
    case K::RemoveInterface:
        c.interfaces.erase(std::remove_if(c.interfaces.begin(), c.interfaces.end(),
                                          [&](const Interface& x) { return x.id == T; }),
                           c.interfaces.end());
        return;
    case K::SetRail: {
        const Rail& stated = o.rail;
        for (Rail& r : c.rails)
            if (r.net == stated.net) {
                stateRail(r, stated);
                return;
            }
        Rail r;
        r.net = stated.net;
        stateRail(r, stated);
        // A new rail without a stated voltage takes one from its net name, and the flag is set
        // only if the name gave a number. A rail that already exists has returned above and keeps
        // its voltage.
        if (!std::isfinite(r.voltage)) {
            r.voltage = voltageOfName(r.net);
            r.voltageFromName = std::isfinite(r.voltage);
        }
        c.rails.push_back(std::move(r));
        return;
    }
    case K::SetEmcLimit:
        c.emcLimit = o.text;
        // Without a finite value the limit changes and the margin stays.
        if (std::isfinite(o.value)) c.emcMargin = o.value;
        return;
    case K::SetFabTolerance:
        if (o.field == "width_pct") c.fabTolerance.width_pct = o.value;
        else if (o.field == "height_pct") c.fabTolerance.height_pct = o.value;
        else if (o.field == "er_pct") c.fabTolerance.er_pct = o.value;
        else if (o.field == "thickness_pct") c.fabTolerance.thickness_pct = o.value;
        else if (o.field == "stated") c.fabTolerance.stated = o.value != 0;
        return;
    }
}

} // namespace

namespace detail {

// Finds the layer that carries most of the net's length. Starting at -1 lets a layer of zero
// length win when there is no other, and the strict comparison keeps the first of equal layers. A
// net without any layer gives 0.
int longestLayer(const Net& net) {
    int layer = 0;
    double longest = -1;
    for (const auto& [l, len] : net.lengthByLayer())
        if (len > longest) {
            longest = len;
            layer = l;
        }
    return layer;
}

} // namespace detail

// Lists the nets that must be full nets of the candidate before the operations run. Targets of
// SetTrackWidth and TuneLength are not offered, so those two report a net that is known only as
// neighbour copper, unless another operation names it.
std::vector<std::string> netsNamedBy(const Patch& patch) {
    std::vector<std::string> out;
    for (const PatchOp& o : patch.ops) {
        switch (o.op) {
        case K::AssignNetClass: offer(out, o.target); break;
        case K::AddPair:
            offer(out, o.target);
            offer(out, o.text);
            break;
        case K::AddGroup:
            for (const std::string& n : detail::splitList(o.text)) offer(out, n);
            break;
        case K::SetInterface:
            for (const std::string& n : o.interface.allNets()) offer(out, n);
            break;
        default: break;
        }
    }
    return out;
}

// Merges field by field: what the stated rail leaves unset keeps its present value, so an
// operation that gives only a ripple does not wipe the voltage.
void stateRail(Rail& rail, const Rail& stated) {
    if (std::isfinite(stated.voltage)) {
        rail.voltage = stated.voltage;
        // A stated voltage replaces one read from the name, so the mark must go with it.
        rail.voltageFromName = false;
    }
    if (std::isfinite(stated.ripple)) rail.ripple = stated.ripple;
    if (std::isfinite(stated.transient)) rail.transient = stated.transient;
    if (std::isfinite(stated.dc)) rail.dc = stated.dc;
    const Rail defaults;
    // A band equal to the default counts as not stated. The two limits move together: if only
    // bandHigh differs, bandLow is written as well, with its default.
    if (stated.bandLow != defaults.bandLow || stated.bandHigh != defaults.bandHigh) {
        rail.bandLow = stated.bandLow;
        rail.bandHigh = stated.bandHigh;
    }
}

// Works on a copy, so the given design stays as it is. Nets the patch names are first raised from
// neighbour copper to full nets, because apply looks nets up by name; then the operations run in
// order, each seeing the result of those before it.
Design applyToCandidate(const Design& design, const Patch& patch, std::vector<std::string>* errors) {
    Design c = design;
    for (const std::string& name : netsNamedBy(patch)) {
        if (c.net(name)) continue;
        Net n;
        n.name = name;
        n.pads = 0;
        std::vector<Segment> rest;
        // Sorts the neighbour copper into the new net and the rest. The segments are moved, so the
        // old list must be replaced by rest straight after; copper left in both places would be
        // counted twice.
        for (Segment& s : c.neighbours) (s.net == name ? n.segments : rest).push_back(std::move(s));
        c.neighbours = std::move(rest);
        // A name without copper makes no net.
        if (!n.segments.empty()) c.nets.push_back(std::move(n));
    }
    std::optional<std::vector<Constraint>> inForce;
    for (const PatchOp& o : patch.ops) apply(c, design, o, inForce, errors);
    return c;
}

std::vector<std::string> clearanceProblems(const Design& candidate, const Patch& patch) {
    // The set takes a net once even if several operations widen it, and puts the messages in name
    // order.
    std::set<std::string> widened;
    for (const PatchOp& o : patch.ops)
        if (o.op == K::SetTrackWidth) widened.insert(o.target);
    std::vector<std::string> out;
    if (widened.empty()) return out;

    // These pointers reach into the candidate, which must not change while they are in use. Copper
    // of the widened net is in the list too and is skipped in the inner loop.
    std::vector<const Segment*> others;
    for (const Segment& s : candidate.neighbours)
        if (!s.excluded) others.push_back(&s);
    for (const Net& n : candidate.nets)
        for (const Segment& s : n.segments)
            if (!s.excluded) others.push_back(&s);

    for (const std::string& name : widened) {
        const Net* net = candidate.net(name);
        if (!net) continue;
        const ClassRules* cls = candidate.cls(net->className);
        // The larger of class clearance and board minimum applies; a net without a known class has
        // just the minimum.
        const double c = std::max(cls ? cls->clearance : 0.0, candidate.minClearance);
        if (net->segments.empty() || others.empty()) continue;
        // The pair partner runs at the pair gap by design: it is held to the class gap.
        const Pair* pair = candidate.pairOf(name);
        const std::string partner = !pair ? std::string() : pair->p == name ? pair->n : pair->p;
        // The net's own class comes first; the class of the pair stands in only when the net has
        // none that is known.
        const ClassRules* pairCls = cls ? cls : pair ? candidate.cls(pair->className) : nullptr;
        const Segment* bestR = nullptr;
        const Segment* bestS = nullptr;
        double bestGap = 1e300, bestNeed = c, bestMargin = 1e300;
        for (const Segment& r : net->segments) {
            if (r.excluded) continue;
            const double partnerNeed = std::max(pairCls ? pairCls->gapOn(r.layer) : 0.0, candidate.minClearance);
            for (const Segment* s : others) {
                if (s->net == name || s->layer != r.layer) continue;
                const double g = Coupling::edgeGap(r, *s);
                const double need = !partner.empty() && s->net == partner ? partnerNeed : c;
                // The worst place is the one with the smallest margin, not the smallest gap: 0.15
                // mm where 0.20 is needed beats the partner at 0.10 mm where 0.10 is needed. Each
                // net thus yields at most one message.
                if (g - need < bestMargin) {
                    bestMargin = g - need;
                    bestGap = g;
                    bestNeed = need;
                    bestR = &r;
                    bestS = s;
                }
            }
        }
        // bestR is null when no other net has copper on the same layers. The slack of 1e-7 m
        // absorbs rounding: with 0.2 mm needed, 0.19995 mm passes and 0.1998 mm is reported.
        if (!bestR || !(bestGap < bestNeed - 1e-7)) continue;
        // The position is the start of the widened segment, not the closest point. A negative gap
        // is printed as 0.000 mm.
        out.push_back(name + " on " + boardLayerName(bestR->layer) + " near (" + fixed(bestR->x0 * 1000, 2) + ", " +
                      fixed(bestR->y0 * 1000, 2) + ") mm: " + fixed(std::max(bestGap, 0.0) * 1000, 3) + " mm to " +
                      bestS->net + ", needs " + fixed(bestNeed * 1000, 3) + " mm");
    }
    return out;
}

} // namespace HS

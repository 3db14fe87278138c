// The gate's intents: every accepted constraint restated for each object it binds, with the
// widths, gaps and track budgets worked out for this board.

#include "hs/patch/gate.h"
#include "hs/patch/gate_detail.h"

#include "hs/estimates.h"
#include "hs/impedance.h"
#include "hs/pdn.h"
#include "hs/protocols.h"
#include "hs/revision.h"
#include "hs/units.h"

#include <algorithm>
#include <cmath>

namespace HS::Gate {
namespace detail {

// Keeps the stack-up's order and leaves out a layer whose copper entry cannot be looked up.
std::vector<int> routingLayers(const Stackup& stackup) {
    std::vector<int> out;
    for (int layer : stackup.copperLayers()) {
        const StackLayer* copper = stackup.copper(layer);
        if (copper && !copper->plane) out.push_back(layer);
    }
    return out;
}

std::string layersText(const std::vector<LayerGeometry>& layers, bool withGap) {
    std::string out;
    for (const LayerGeometry& g : layers) {
        // Layers without a solved width are left out; when that leaves nothing, the closing
        // sentence takes the list's place.
        if (!(g.width > 0)) continue;
        if (!out.empty()) out += ", ";
        out += boardLayerName(g.layer) + " " + metresText(g.width);
        if (withGap) out += " / gap " + metresText(g.gap);
    }
    return out.empty() ? "no routing layer reaches it" : out;
}

// Searching backwards from position 0 can match at the start only, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A stored length wins because the distance between the ends is the shortest a track can be.
// Without one, ends 3 mm and 4 mm apart in x and y give 5 mm.
double lengthOf(const Segment& track) {
    if (track.length > 0) return track.length;
    return std::hypot(track.x1 - track.x0, track.y1 - track.y0);
}

} // namespace detail

namespace {

using detail::startsWith;

// A routing layer with its impedance view, worked out once per design and shared by all
// constraints.
struct Routing {
    int layer = 0;
    LayerView view;
};

// Serves solved gaps as well as widths: the solver's answer must be finite and positive to be
// used.
bool validWidth(const Estimate& e) { return std::isfinite(e.value) && e.value > 0; }

// Without a stated target the middle of the window is aimed at: 45 to 55 ohm gives 50. That needs
// both bounds to be finite.
double targetOf(const Constraint& c) { return std::isfinite(c.target) ? c.target : (c.min + c.max) / 2; }

// Falls back when the net has no class or the class has no width for this layer.
double classWidth(const ClassRules* cls, int layer, double fallback) {
    return cls && cls->widthOn(layer) > 0 ? cls->widthOn(layer) : fallback;
}

// Solves the width for a single-ended target and then analyses that width, so `value` is the
// impedance really obtained. On failure only `cannot` is filled, which the edit checks later quote
// as the reason.
void solveSingle(LayerGeometry& g, const LayerView& view, double w0, double target) {
    const Estimate e = solveWidth(view.specFor(w0), target);
    if (!validWidth(e)) {
        g.cannot = e.domain_note;
        return;
    }
    g.width = e.value;
    g.value = analyze(view.specFor(g.width)).z0.value;
}

// The class gap at a solved width, else a solved gap at the start width, else a width at the
// larger of the start width and the smallest gap.
void solvePair(LayerGeometry& g, const LayerView& view, double w0, double target, const ClassRules* cls,
               const Design& design) {
    bool found = false;
    if (cls && cls->gapOn(g.layer) > 0) {
        const double gap = cls->gapOn(g.layer);
        const Estimate e = solveWidth(view.pairSpecFor(w0, gap), target);
        // A width narrower than the board allows is rejected here, and the next attempt varies the
        // gap instead.
        if (validWidth(e) && e.value >= design.minWidth) {
            g.width = e.value;
            g.gap = gap;
            found = true;
        }
    }
    if (!found) {
        // The start width serves as the first gap too. The width stays fixed and the solver moves
        // the gap, which must not fall under the board's minimum clearance.
        const Estimate e = solveGap(view.pairSpecFor(w0, w0), target);
        if (validWidth(e) && e.value >= design.minClearance) {
            g.width = w0;
            g.gap = e.value;
            found = true;
        }
    }
    if (!found) {
        // With a 0.15 mm start width and a 0.2 mm minimum clearance the gap is held at 0.2 mm and
        // only the width is solved.
        const double gap = std::max(w0, design.minClearance);
        const Estimate e = solveWidth(view.pairSpecFor(w0, gap), target);
        if (!validWidth(e)) {
            g.cannot = e.domain_note;
            return;
        }
        g.width = e.value;
        g.gap = gap;
    }
    // Computed from the final width and gap, whichever attempt supplied them.
    g.value = analyze(view.pairSpecFor(g.width, g.gap)).zdiff.value;
}

// Gives one entry per routing layer in stack order, including those that cannot reach the target.
// Those entries must stay, since their `cannot` text tells a refused track why its layer does not
// work.
std::vector<LayerGeometry> impedanceLayers(const std::vector<Routing>& routing, const Constraint& c,
                                           const ClassRules* cls, const Design& design, bool pair) {
    const double target = targetOf(c);
    std::vector<LayerGeometry> out;
    for (const Routing& r : routing) {
        LayerGeometry g;
        g.layer = r.layer;
        if (!r.view.supported) g.cannot = "no reference plane: " + r.view.why;
        else if (pair) solvePair(g, r.view, classWidth(cls, r.layer, 0.00015), target, cls, design);
        else solveSingle(g, r.view, classWidth(cls, r.layer, 0.0002), target);
        out.push_back(g);
    }
    return out;
}

// Turns a loss limit into a track length for each layer: the limit divided by the loss per metre
// at the constraint's frequency. A limit of 3 with 20 lost per metre gives 0.15 m. The caller must
// have made sure the frequency is positive and the limit finite.
std::vector<LayerGeometry> lossBudgets(const std::vector<Routing>& routing, const Constraint& c,
                                       const ClassRules* cls, const Design& design, bool pair) {
    std::vector<LayerGeometry> out;
    for (const Routing& r : routing) {
        if (!r.view.supported) {
            LayerGeometry g;
            g.layer = r.layer;
            g.cannot = "no reference plane";
            out.push_back(g);
            continue;
        }
        const double w = classWidth(cls, r.layer, 0.00015);
        // Without a class gap the pair is taken to be spaced by its own width.
        const double gap = cls && cls->gapOn(r.layer) > 0 ? cls->gapOn(r.layer) : w;
        LineSpec spec = pair ? r.view.pairSpecFor(w, gap) : r.view.specFor(w);
        // The dielectric loss is replaced by its value at this frequency before the line is
        // analysed, because both the analysis and the loss estimate read the same spec.
        spec.tan_d = Rules::tanDAt(design.stackup, r.layer, c.freq, spec.tan_d, nullptr);
        const LineResult line = analyze(spec);
        const double perMetre = Est::loss(spec, line, c.freq, 5.8e7, design.roughness, pair).total;
        // Drops the layer when the loss is zero, negative or NaN, as the division below would then
        // have no meaning.
        if (!(perMetre > 0)) continue;
        LayerGeometry g;
        g.layer = r.layer;
        g.width = w;
        g.gap = pair ? gap : 0;
        g.value = c.max / perMetre;
        out.push_back(g);
    }
    return out;
}

// Converts a spacing into metres. The unit selects what the number multiplies: "xW" the track
// width, "xH" the height over the plane, "xS" the pair's own gap; any other unit is taken as a
// distance already. A multiple of 3 on a 0.15 mm track gives 0.45 mm.
double spacingDistance(const Constraint& c, const Design& design, const std::vector<std::string>& nets,
                       const ClassRules* cls, double h) {
    const Net* first = nets.empty() ? nullptr : design.net(nets.front());
    if (c.unit == "xW") {
        // The width comes from the first segment of the object's first net, then from its class,
        // then from a 0.15 mm default, so an unrouted net still gets a figure.
        double w = first && !first->segments.empty() ? first->segments.front().width : 0;
        if (!(w > 0) && cls) w = cls->width;
        if (!(w > 0)) w = 0.00015;
        return c.min * w;
    }
    // The height is zero when no routing layer has a usable plane. The result is then zero, which
    // the edit checks treat as nothing to enforce.
    if (c.unit == "xH") return c.min * h;
    if (c.unit == "xS") {
        double gap = 0;
        const Pair* pair = nets.empty() ? nullptr : design.pairOf(nets.front());
        const Net* p = pair ? design.net(pair->p) : nullptr;
        const Net* n = pair ? design.net(pair->n) : nullptr;
        if (p && n) {
            // Takes the first routed section with a real width and gap; later sections with
            // another gap are not considered.
            for (const Rules::PairGeometry& g : Rules::pairGeometry(*p, *n)) {
                if (g.width > 0 && g.gap > 0) {
                    gap = g.gap;
                    break;
                }
            }
        }
        if (!(gap > 0) && cls) gap = cls->gap;
        // Also turns a negative or NaN gap into zero. The intent's text then says the distance
        // follows once the pair is routed, and spacingCheck passes over it.
        if (!(gap > 0)) gap = 0;
        return c.min * gap;
    }
    return c.min;
}

// Finds the clock that a group's lengths are matched to. An empty result means there is no single
// reference, and the members are compared with each other.
std::string matchReference(const Design& design, const Constraint& c, const std::string& object) {
    if (!startsWith(object, "interface:")) return {};
    const Interface* iface = design.iface(object.substr(10));
    if (!iface || !(c.appliesTo.empty() || c.appliesTo == "clk")) return {};
    auto isClock = [&](const std::string& name) {
        std::string role = iface->roleOf(name);
        // A role stated by the interface takes precedence; the name is consulted only when none is
        // given.
        if (role.empty()) role = Protocols::guessRole(name);
        return role == "clk";
    };
    // Pairs are searched before single nets, so a differential clock is preferred.
    for (const std::string& p : iface->pairs)
        if (isClock(p)) return p;
    for (const std::string& n : iface->nets)
        if (isClock(n)) return n;
    return {};
}

// Sort key for the intents, smallest first: pair geometry, then matching, then single-ended
// impedance and current width, then per-net limits, surroundings and placement.
int orderOf(IntentKind kind, bool pairObject, ConstraintType type) {
    switch (kind) {
    case IntentKind::Impedance: return pairObject || type == ConstraintType::Zdiff ? 0 : 2;
    case IntentKind::Coupled: return 0;
    case IntentKind::Match: return 1;
    case IntentKind::Length:
    case IntentKind::Vias:
    case IntentKind::Stub:
    case IntentKind::Loss: return 3;
    case IntentKind::Spacing:
    case IntentKind::Reference:
    case IntentKind::Crosstalk: return 4;
    case IntentKind::Placement: return 5;
    case IntentKind::Width: return 2;
    }
    return 5;
}

// The board's routing layers with their views, noting each one without a reference plane;
// `h` is the first supported layer's height over its plane.
std::vector<Routing> routingOf(const Design& design, Intents& out, double& h) {
    std::vector<Routing> routing;
    // Stays zero if no layer has a reference plane, so distances given as multiples of the height
    // come out as zero.
    h = 0;
    for (int layer : detail::routingLayers(design.stackup)) {
        // Layers without a plane stay in the list, so that each intent can say why they are
        // unusable.
        Routing r{layer, viewOf(design.stackup, layer)};
        if (!r.view.supported)
            out.notes.push_back(boardLayerName(layer) + " has no reference plane (" + r.view.why +
                                "): no controlled impedance or return path on it.");
        else if (!(h > 0))
            h = std::max(0.0, Rules::heightOf(design.stackup, layer));
        routing.push_back(std::move(r));
    }
    return routing;
}

// One accepted constraint on the object it binds.
struct Binding {
    // The binding only borrows the design, the layers and the assignment. intentsOf builds one per
    // loop pass, and it must not be kept beyond that.
    const Design& design;
    const std::vector<Routing>& routing;
    double h = 0;
    const Rules::Assignment& a;
    // Null when the object has no nets, its first net is not in the design, or that net's class is
    // not found. The helpers then use their own defaults.
    const ClassRules* cls = nullptr;
    bool pairObject = false;
    std::string window;
};

// The track length each layer may take within the loss budget.
std::string lossText(const Binding& b, Intent& in) {
    const Constraint& c = b.a.constraint;
    in.layers = lossBudgets(b.routing, c, b.cls, b.design, b.pairObject);
    // Carries the first listed layer's budget only; the text below names every layer that has one.
    if (!in.layers.empty()) in.distance = in.layers.front().value;
    std::string budgets;
    for (const LayerGeometry& g : in.layers) {
        if (!(g.value > 0)) continue;
        if (!budgets.empty()) budgets += ", ";
        budgets += boardLayerName(g.layer) + " " + fixed(g.value * 1000.0, 0) + " mm";
    }
    return ": insertion loss " + b.window + " — about " + (budgets.empty() ? "?" : budgets) +
           " of track (vias, connector and package not counted)";
}

// The IPC-2221 width the current needs on each copper layer.
std::string currentText(const Binding& b, Intent& in) {
    const Constraint& c = b.a.constraint;
    // Walks all copper layers, planes included, because a current may be carried on any of them;
    // the impedance intents use routing layers alone.
    for (int layer : b.design.stackup.copperLayers()) {
        const StackLayer* copper = b.design.stackup.copper(layer);
        LayerGeometry g;
        g.layer = layer;
        // Assumes 35 µm copper when the layer's thickness is not available, and a 10 C rise. The
        // last argument marks inner layers, which shed heat less well and so need a wider track
        // for the same current.
        g.width = Pdn::ipc2221Width(c.min, copper ? copper->thickness : 35e-6, 10,
                                    layer != kTopLayer && layer != kBottomLayer);
        in.layers.push_back(g);
    }
    return ": " + formatSI(c.min, "A", 3) + " — tracks at least " + detail::layersText(in.layers, false) +
           " (IPC-2221, 10 C)";
}

// The intent's kind and figures and the text after the object's name; false for the types the
// gate does not restate and for a loss or current rule without its figures.
bool restate(const Binding& b, Intent& in, std::string& text) {
    // Works on an intent that intentOf has already filled and adds the kind, layers, distance and
    // wording. When it returns false the caller drops the intent, so fields half set by then do no
    // harm.
    const Constraint& c = b.a.constraint;
    const std::string& window = b.window;
    switch (c.type) {
    case ConstraintType::Z0:
        in.kind = IntentKind::Impedance;
        in.layers = impedanceLayers(b.routing, c, b.cls, b.design, false);
        text = ": " + window + " single-ended — " + detail::layersText(in.layers, false);
        return true;
    case ConstraintType::Zdiff:
        in.kind = IntentKind::Impedance;
        in.layers = impedanceLayers(b.routing, c, b.cls, b.design, true);
        text = ": " + window + " differential — " + detail::layersText(in.layers, true);
        return true;
    case ConstraintType::Skew:
        in.kind = IntentKind::Coupled;
        text = ": route the halves together, matched within " + window;
        if (c.unit == "s") text += " (in time: keep both halves on the same layers)";
        return true;
    case ConstraintType::LengthMatch:
        in.kind = IntentKind::Match;
        // Has to be set before the text, which says "of" the reference or "(spread)" when there is
        // none.
        in.reference = matchReference(b.design, c, b.a.object);
        text = ": arrive together within " + window + (in.reference.empty() ? " (spread)" : " of " + in.reference);
        if (c.unit == "s") text += ", in time: a lane on an inner layer is slower at the same length";
        return true;
    case ConstraintType::Length:
        in.kind = IntentKind::Length;
        text = ": length " + window;
        return true;
    // Shares its kind with length, so the unit is what tells them apart: the edit check compares
    // only limits in metres.
    case ConstraintType::Delay:
        in.kind = IntentKind::Length;
        text = ": delay " + window;
        return true;
    case ConstraintType::Vias:
        in.kind = IntentKind::Vias;
        text = ": at most " + fixed(c.max, 0) + " via(s)";
        return true;
    case ConstraintType::Stub:
        in.kind = IntentKind::Stub;
        text = ": via stubs " + window + " (layer pairs that use the barrel, or blind vias)";
        return true;
    case ConstraintType::Coupling:
        in.kind = IntentKind::Coupled;
        text = ": side by side over " + window + " of its length";
        return true;
    case ConstraintType::ReturnPath:
        in.kind = IntentKind::Reference;
        text = ": over a continuous plane all the way (no slot, split or void under it)";
        return true;
    case ConstraintType::Crosstalk:
        in.kind = IntentKind::Crosstalk;
        text = ": coupled noise " + window + " of the aggressor's swing (spacing and parallel run)";
        return true;
    case ConstraintType::Spacing:
        in.kind = IntentKind::Spacing;
        // May be zero when the unit is relative to something not known yet, hence the alternative
        // wording below.
        in.distance = spacingDistance(c, b.design, b.a.nets, b.cls, b.h);
        text = ": other copper at least " +
               (in.distance > 0 ? metresText(in.distance) : "(the pair's gap once routed)") + " away (" + window +
               "), outside 2 mm of its own pins";
        return true;
    case ConstraintType::InsertionLoss:
        // The budget is the limit divided by a loss at this frequency, so neither may be missing.
        if (!(c.freq > 0) || !std::isfinite(c.max)) return false;
        in.kind = IntentKind::Loss;
        text = lossText(b, in);
        return true;
    case ConstraintType::PlaneEdge:
        in.kind = IntentKind::Reference;
        // A limit in heights is scaled by the first supported layer's height: 5 heights of 0.1 mm
        // give 0.5 mm.
        in.distance = c.unit == "xH" ? b.h * c.min : c.min;
        text = ": at least " + metresText(in.distance) + " in from the edge of its plane (" + window + ")";
        return true;
    case ConstraintType::ReturnVia:
        in.kind = IntentKind::Reference;
        in.distance = c.max;
        text = ": a ground via within " + metresText(c.max) + " of each signal via that changes plane";
        return true;
    case ConstraintType::AcCoupling:
        in.kind = IntentKind::Placement;
        text = ": series capacitors " + window + ", one per half, near the transmitter";
        return true;
    case ConstraintType::CurrentCapacity:
        // A missing, zero or negative current gives no width to ask for, so the constraint is not
        // restated.
        if (!(std::isfinite(c.min) && c.min > 0)) return false;
        in.kind = IntentKind::Width;
        text = currentText(b, in);
        return true;
    case ConstraintType::Decoupling:
        in.kind = IntentKind::Placement;
        in.distance = c.max;
        text = ": a decoupling capacitor within " + metresText(c.max) + " of each power pin";
        return true;
    default: return false; // critical length, emission, PDN impedance
    }
}

// The constraint's own fields copied onto its intent for the object.
Intent intentOf(const Rules::Assignment& a) {
    const Constraint& c = a.constraint;
    Intent in;
    // Constraint and object together identify an intent, as one constraint may bind many objects:
    // "z0" on "net:CLK" becomes "z0|net:CLK". Findings quote this id as their rule.
    in.id = c.id + "|" + a.object;
    in.rule = c.id;
    in.object = a.object;
    in.nets = a.nets;
    in.target = c.target;
    in.min = c.min;
    in.max = c.max;
    in.unit = c.unit;
    in.hard = c.hard;
    in.basis = c.basis;
    in.source = c.source;
    in.family = c.family;
    return in;
}

} // namespace

// The pointer refers into the `intents` vector, so it is valid only until that vector changes. An
// unknown id gives null.
const Intent* Intents::find(const std::string& id) const {
    for (const Intent& i : intents)
        if (i.id == id) return &i;
    return nullptr;
}

// Keeps the sorted order of `intents`, and its pointers live no longer than that vector's
// contents. It scans every intent on each call; editProblems builds its own index for repeated
// lookups.
std::vector<const Intent*> Intents::forNet(const std::string& net) const {
    std::vector<const Intent*> out;
    for (const Intent& i : intents)
        if (std::find(i.nets.begin(), i.nets.end(), net) != i.nets.end()) out.push_back(&i);
    return out;
}

// Restates the design's accepted constraints, one intent for each object they bind. The layer
// views are prepared once, then each assignment is copied, given its figures and wording, and
// finally sorted into routing order.
Intents intentsOf(const Design& design) {
    Intents out;
    out.revision = revisionOf(design);
    out.stackup_stated = design.stackup.stated;
    if (!design.stackup.stated)
        out.notes.push_back("The stack-up is ASSUMED (" + design.stackup.source +
                            "): widths for an impedance are estimates until the person confirms it.");
    double h = 0;
    const std::vector<Routing> routing = routingOf(design, out, h);

    for (const Rules::Assignment& a : Rules::assignments(design, {})) {
        const Constraint& c = a.constraint;
        // Constraints in any other state are skipped, so they neither appear as intents nor reach
        // the edit checks.
        if (c.state != Constraint::State::Accepted) continue;
        Intent in = intentOf(a);
        // The first net speaks for the whole object: its class supplies the widths and gaps for
        // all of its nets.
        const Net* first = a.nets.empty() ? nullptr : design.net(a.nets.front());
        const Binding b{
            design,    routing, h, a, first ? design.cls(first->className) : nullptr, startsWith(a.object, "pair:"),
            c.window()};
        std::string text;
        if (!restate(b, in, text)) continue;
        const std::size_t colon = a.object.find(':');
        // Shows the name without its kind: "pair:A / B" becomes "A / B", and an object without a
        // colon is used whole.
        const std::string name = colon == std::string::npos ? a.object : a.object.substr(colon + 1);
        in.order = orderOf(in.kind, b.pairObject, c.type);
        in.text = name + text;
        // The tail after the eleven characters of "compliance:" is shown in brackets, so a family
        // "compliance:X" ends the text with "[X]".
        if (startsWith(c.family, "compliance:")) in.text += " [" + c.family.substr(11) + "]";
        out.intents.push_back(std::move(in));
    }
    // Stable, so intents with the same rank keep the sequence in which their assignments came.
    std::stable_sort(out.intents.begin(), out.intents.end(),
                     [](const Intent& a, const Intent& b) { return a.order < b.order; });
    return out;
}

} // namespace HS::Gate

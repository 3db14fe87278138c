// Insertion loss of a routed net or pair at one frequency, layer by layer, and its check.

#include "hs/rules/rules_detail.h"

#include "hs/impedance.h"
#include "hs/estimates.h"
#include "hs/materials.h"
#include "hs/units.h"

#include <cmath>
#include <map>

namespace HS::Rules {

// Averages the loss tangent of the dielectrics directly above and below the copper at the given
// frequency. stackTanD is returned when neither neighbour is a material that can be looked up.
// note may be null.
double tanDAt(const Stackup& stackup, int boardLayer, double frequency, double stackTanD, std::string* note) {
    const int i = stackup.indexOfCopper(boardLayer);
    std::string text;
    double sum = 0;
    int counted = 0;
    if (i >= 0) {
        for (const int k : {i - 1, i + 1}) {
            // Copper at either end of the list has one neighbour only. The test is done on int
            // because i - 1 can be -1, which would wrap if cast to an unsigned index first.
            if (k < 0 || k >= static_cast<int>(stackup.layers.size())) continue;
            const StackLayer& l = stackup.layers[static_cast<std::size_t>(k)];
            if (l.kind != StackLayer::Kind::Dielectric) continue;
            const Materials::Material* m = Materials::find(l.material);
            if (!m) continue;
            const Materials::Value v = Materials::at(*m, frequency);
            sum += v.df;
            ++counted;
            // Only the text skips a repeated name. The value has already been added above, so the
            // same laminate on both sides still counts twice in the mean.
            if (text.find(m->name) != std::string::npos) continue;
            if (!text.empty()) text += ", ";
            text += m->name + " (" + v.note + ")";
        }
    }
    if (counted == 0) {
        if (note) *note = "the stack-up's tanD, taken as it is at every frequency";
        return stackTanD;
    }
    if (note) *note = text;
    // A plain mean, not weighted by thickness: 0.020 above and 0.010 below give 0.015, and a
    // single known neighbour is used alone.
    return sum / counted;
}

// Adds up the loss layer by layer for a net or a pair. known is set only at the very end, and an
// early return fills why instead. Layers and a partial db may already be present then, so callers
// must test known before reading them.
LossOf insertionLossOf(const Design& design, const std::string& name, double frequency) {
    LossOf out;
    if (!(frequency > 0)) {
        out.why = "no frequency to judge the loss at";
        return out;
    }
    const Pair* pair = design.pair(name);
    const Net* first = pair ? design.net(pair->p) : design.net(name);
    const Net* second = pair ? design.net(pair->n) : nullptr;
    // A pair needs copper on both of its nets, since the lengths below are averaged over the two.
    if (!first || first->segments.empty() || (pair && (!second || second->segments.empty()))) {
        out.why = name + " is not routed yet";
        return out;
    }
    const ClassRules* cls = design.cls(first->className);
    std::map<int, double> lengths = first->lengthByLayer();
    std::map<int, double> gaps;
    if (pair) {
        // Each net of a pair adds half its length, which gives the mean per layer: 40 mm and 44 mm
        // make 20 + 22 = 42 mm. A layer used by the second net alone gets an entry too, with half
        // that net's length.
        for (auto& [layer, length] : lengths) length /= 2;
        for (const auto& [layer, length] : second->lengthByLayer()) lengths[layer] += length / 2;
        for (const PairGeometry& g : pairGeometry(*first, *second))
            if (g.coupled > 0 && g.gap > 0) gaps[g.layer] = g.gap;
    }
    std::string layerNotes;
    for (const auto& [layer, length] : lengths) {
        if (!(length > 0)) continue;
        const LayerView view = viewOf(design.stackup, layer);
        // One layer without a reference plane makes the whole loss unknown. Leaving it out would
        // give a sum that reads too low.
        if (!view.supported) {
            out.why = boardLayerName(layer) + " has no reference plane: its loss is not computed (" + view.why + ")";
            return out;
        }
        // The width comes from the routed copper, then from the class, then from a fixed 0.15 mm.
        // For a pair only the first net is measured, so a layer used by the second net alone goes
        // to the fallbacks.
        double width = detail::meanWidth(*first, layer);
        if (!(width > 0) && cls) width = cls->widthOn(layer);
        if (!(width > 0)) width = 1.5e-4;
        LineSpec spec;
        if (pair) {
            // The measured gap is preferred, then the class's gap, then the track width. Since
            // width is positive by now, the gap handed on is positive too.
            double gap = 0;
            if (const auto g = gaps.find(layer); g != gaps.end()) gap = g->second;
            else if (cls && cls->gapOn(layer) > 0) gap = cls->gapOn(layer);
            else gap = width;
            spec = view.pairSpecFor(width, gap);
        } else {
            spec = view.specFor(width);
        }
        std::string note;
        // This must come before analyze and Est::loss, which both take spec. The tan_d already in
        // spec serves as the fallback value.
        spec.tan_d = tanDAt(design.stackup, layer, frequency, spec.tan_d, &note);
        const LineResult line = analyze(spec);
        const Est::Loss loss = Est::loss(spec, line, frequency, 5.8e7, design.roughness, pair != nullptr);
        // The negated test also rejects NaN, which would otherwise spoil the running sum.
        if (!(loss.total > 0)) {
            out.why = "the loss on " + boardLayerName(layer) + " could not be computed";
            return out;
        }
        out.layers.push_back({layer, length, loss.total, loss.alpha_c, loss.alpha_d, spec.tan_d, note});
        // Loss per metre times metres: 20 dB/m over 0.05 m adds 1 dB.
        out.db += loss.total * length;
        if (out.notes.empty()) out.notes = loss.assumptions;
        // Layers with the same note are written once, under the first such layer, to keep the text
        // short.
        if (!note.empty() && layerNotes.find(note) == std::string::npos) {
            if (!layerNotes.empty()) layerNotes += "; ";
            layerNotes += boardLayerName(layer) + ": " + note;
        }
    }
    out.notes.push_back("Df at " + formatFrequency(frequency, 3) + " \xE2\x80\x94 " + layerNotes);
    out.notes.push_back(design.roughnessStated
                            ? "copper roughness as stated"
                            : "copper roughness 1 um RMS assumed (standard ED foil); HVLP foil is smoother, and loses less");
    out.notes.push_back("vias, connectors, AC capacitors and the packages are not counted: they share the budget too");
    // Layers without a positive length were skipped above, so the list can be empty even for a net
    // that has segments.
    out.known = !out.layers.empty();
    if (!out.known) out.why = "no copper to measure";
    return out;
}

namespace detail {

// Weighted by length, so a short neck-down counts for little: 9 mm at 0.2 mm plus 1 mm at 0.1 mm
// gives 0.19 mm. Zero means there is nothing on that layer, and insertionLossOf then turns to its
// fallback widths.
double meanWidth(const Net& net, int boardLayer) {
    double wl = 0, l = 0;
    for (const Segment& s : net.segments) {
        if (s.layer != boardLayer) continue;
        wl += s.width * s.length;
        l += s.length;
    }
    return l > 0 ? wl / l : 0;
}

// The name is tried as a pair first, as in insertionLossOf, so the wording of the result and the
// figure describe the same thing.
void checkInsertionLoss(const Ctx& ctx, const Constraint& c, const std::string& name, Results& out) {
    const bool pair = ctx.design->pair(name) != nullptr;
    // Without a positive frequency the text shows dashes, and insertionLossOf refuses the request,
    // so the result ends as unknown.
    const std::string at = c.freq > 0 ? formatFrequency(c.freq, 3) : std::string("--");
    CheckResult r = frame(ctx, c, (pair ? "pair:" : "net:") + name, name + " insertion loss",
                          "Each layer's length times its loss per metre at " + at +
                              ": skin-effect conductor loss (Hammerstad roughness) plus dielectric loss",
                          "trace-loss");
    if (pair) r.method += " of the differential (odd) mode";
    const LossOf loss = insertionLossOf(*ctx.design, name, c.freq);
    if (!loss.known) {
        r.status = Status::Unknown;
        r.message = "The loss of " + name + " is not known: " + loss.why + ".";
        out.push_back(std::move(r));
        return;
    }
    r.assumptions = loss.notes;
    // Points into loss.layers at the layer with the highest loss per metre, not the highest total.
    // A known loss has at least one layer, so the pointer is set when it is used below.
    const LossOf::Layer* worst = nullptr;
    for (const LossOf::Layer& l : loss.layers) {
        r.inputParameters.push_back(
            {boardLayerName(l.layer), metresText(l.length) + " at " + fixed(l.db_per_m * 0.001, 4) + " dB/mm (" +
                                          fixed(l.conductor_db_per_m * 0.001, 4) + " conductor + " +
                                          fixed(l.dielectric_db_per_m * 0.001, 4) + " dielectric, tanD " +
                                          fixed(l.tan_d, 4) + ")"});
        if (!worst || l.db_per_m > worst->db_per_m) worst = &l;
    }
    r.value = loss.db;
    r.result = fixed(loss.db, 2) + " dB at " + at;
    r.uncertainty = 0.3;
    const std::string window = c.window();
    if (outside(c, loss.db)) {
        r.status = violation(c);
        r.message = name + " loses " + r.result + ", past " + window + ".";
        // The length the limit would allow if the whole run were on the worst layer, in mm: 3 dB
        // at 20 dB/m is 150 mm.
        const double budget =
            std::isfinite(c.max) && worst->db_per_m > 0 ? c.max / worst->db_per_m * 1000 : 0.0;
        r.nextAction = "Shorten it (at " + fixed(worst->db_per_m * 0.001, 4) + " dB/mm on " + boardLayerName(worst->layer) +
                       " the budget is about " + fixed(budget, 3) + " mm" +
                       "), use a lower-loss laminate, or smoother (HVLP) copper; the package, vias and connector need "
                       "their share too.";
    } else {
        r.status = Status::Pass;
        r.message = name + " loses " + r.result + ", inside " + window + ".";
        // The factor 0.7 goes with the 0.3 uncertainty set above. With a 10 dB limit, 8 dB passes
        // but gets this extra sentence, while 6 dB does not.
        if (std::isfinite(c.max) && loss.db > 0.7 * c.max)
            r.message += " That is within the estimate's 30 % of the budget: a channel simulation decides.";
    }
    capAssumed(ctx, r, true);
    out.push_back(std::move(r));
}

} // namespace detail
} // namespace HS::Rules

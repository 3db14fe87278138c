/*
 * Feeds the parts of a design that identify its content into one running hash and returns the id
 * made from it. The hash depends on sequence, so moving, adding or removing a feed, or renaming a
 * tag, changes the ids of unchanged designs and they no longer match the stored ones. Each field
 * closes with an end byte, which keeps "ab","c" distinct from "a","bc". The tags mark where a new
 * kind of data starts, since list lengths are not fed.
 */
#include "hs/revision.h"
#include "hs/revision_detail.h"

#include <charconv>
#include <cmath>
#include <string>

namespace HS {
using detail::Fnv;

std::string revisionOf(const Design& d) {
    Fnv f;
    f.flag(d.stackup.stated);
    for (const StackLayer& l : d.stackup.layers) {
        // The enumerator's number is hashed, so renumbering the layer kinds would change ids.
        f.whole(static_cast<int>(l.kind));
        f.text(l.name);
        f.add(l.thickness);
        f.whole(l.boardLayer);
        f.flag(l.plane);
        f.add(l.er);
        f.add(l.tanD);
    }
    f.tag("classes");
    for (const ClassRules& c : d.classes) {
        f.text(c.name);
        // The order inside these braces is part of the id. Reals keep six significant digits, so
        // 0.00016 and 0.0001600001 hash alike, and an unset NaN hashes like -1.
        for (double v : {c.width, c.gap, c.clearance, c.z0, c.zdiff, c.tolerance, c.maxSkew, c.targetLength,
                         c.lengthTolerance, c.rise, c.maxStub, c.minCoupling, c.maxCrosstalk, c.frequency, c.swing,
                         c.maxSkewTime})
            f.add(v);
        f.whole(c.maxVias);
        f.flag(c.hard);
        for (const auto& [layer, width] : c.perLayerWidth) {
            f.whole(layer);
            f.add(width);
        }
        for (const auto& [layer, gap] : c.perLayerGap) {
            f.whole(layer);
            f.add(gap);
        }
    }
    f.tag("nets");
    for (const Net& n : d.nets) {
        f.text(n.name);
        f.text(n.className);
        for (const Segment& s : n.segments) {
            f.whole(s.layer);
            for (double v : {s.x0, s.y0, s.x1, s.y1, s.width, s.length}) f.add(v);
        }
        for (const ViaRef& v : n.vias) {
            for (double x : {v.x, v.y, v.drill, v.diameter}) f.add(x);
            for (int l : {v.spanFrom, v.spanTo, v.usedFrom, v.usedTo}) f.whole(l);
        }
    }
    f.text(d.stamp);
    f.tag("neighbours");
    for (const Segment& s : d.neighbours) {
        f.text(s.net);
        // Packs layer and pad flag into one number: layer 3 gives 6 for a track and 7 for a pad.
        // The cast widens the layer before it is doubled.
        f.whole(static_cast<std::int64_t>(s.layer) * 2 + (s.pad ? 1 : 0));
        for (double v : {s.x0, s.y0, s.x1, s.y1, s.width}) f.add(v);
    }
    f.tag("parts");
    for (const Part& p : d.parts) {
        f.text(p.ref);
        f.text(p.value);
        f.text(p.footprint);
        f.add(p.x);
        f.add(p.y);
        // Only bottom parts feed anything here; a top part adds no field.
        if (p.bottom) f.tag("bottom");
        for (const PartPin& pin : p.pins) {
            f.text(pin.pin);
            f.text(pin.net);
        }
    }
    for (const StitchVia& v : d.stitchVias) {
        f.text(v.net);
        f.add(v.x);
        f.add(v.y);
        // Layers 2 to 5 become 133. Different spans stay distinct as long as toLayer lies between
        // 0 and 63.
        f.whole(static_cast<std::int64_t>(v.fromLayer) * 64 + v.toLayer);
    }
    f.tag("interfaces");
    for (const Interface& i : d.interfaces) {
        f.text(i.id);
        f.text(i.profile);
        f.text(i.variant);
        for (const std::string& p : i.pairs) f.text(p);
        for (const std::string& n : i.nets) f.text(n);
        for (const auto& [net, role] : i.roles) {
            // Net, "=" and role form a single field, because bytes and byte add no end byte; text
            // closes it.
            f.bytes(net.data(), net.size());
            f.byte('=');
            f.text(role);
        }
    }
    f.tag("rails");
    for (const Rail& r : d.rails) {
        f.text(r.net);
        for (double v : {r.voltage, r.ripple, r.transient, r.dc, r.bandLow, r.bandHigh}) f.add(v);
    }
    for (const std::string& g : d.grounds) f.text(g);
    f.text(d.emcLimit);
    f.add(d.emcMargin);
    f.add(d.fabTolerance.width_pct);
    f.add(d.fabTolerance.height_pct);
    f.add(d.fabTolerance.er_pct);
    f.add(d.fabTolerance.thickness_pct);
    f.flag(d.fabTolerance.stated);
    f.tag("pairs");
    for (const Pair& p : d.pairs) {
        f.bytes(p.p.data(), p.p.size());
        // The 3 is the length of the separator and must change with it.
        f.bytes(" / ", 3);
        f.text(p.n);
    }
    for (const Group& g : d.groups) {
        f.text(g.name);
        f.add(g.tolerance);
        f.add(g.timeTolerance);
        for (const std::string& n : g.nets) f.text(n);
    }
    f.tag("constraints");
    for (const Constraint& c : d.constraints) {
        // A constraint's note, source and basis are not fed, so rewording them keeps the revision.
        f.text(c.id);
        f.add(c.target);
        f.add(c.min);
        f.add(c.max);
        f.flag(c.hard);
        f.whole(static_cast<int>(c.state));
        f.whole(c.precedence);
        f.text(c.family);
        f.text(c.appliesTo);
        f.add(c.freq);
    }
    // Part of the id because signalOf falls back on it, so it can alter results with no copper
    // changed.
    f.add(d.defaultRise);
    f.add(d.roughness);
    f.flag(d.roughnessStated);
    return f.hex("r-", 12);
}

} // namespace HS

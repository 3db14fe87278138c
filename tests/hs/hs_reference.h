/*
 * Gives tests a second, plainly written answer to compare with the library's. One part walks a
 * Design and passes its fields to a sink in a fixed sequence; the other decides whether a point
 * lies in a copper area by going over the rings edge by edge. Neither keeps state: the sink
 * collects the fields, and the area is only read.
 */
#pragma once
// Reference pieces for the high-speed model's tests and benchmark, written apart from the
// library: the hashed fields of a design in their order, and the plain even-odd test of every
// edge of every ring of a copper area.

#include "hs/copper_area.h"
#include "hs/design.h"

#include <vector>

namespace HsTest {

// Feeds the revision fields of `d` to `s`, which offers text(string), whole(long long) and
// real(double), each one field.
template <class Sink>
void feedRevision(const HS::Design& d, Sink& s) {
    // The order of the calls is part of the result: a sink that hashes gives another value if two
    // fields swap places. A field added to the library's hash has to be added here at the same
    // position.
    s.whole(d.stackup.stated);
    for (const auto& l : d.stackup.layers) {
        s.whole(static_cast<int>(l.kind));
        s.text(l.name);
        s.real(l.thickness);
        s.whole(l.boardLayer);
        s.whole(l.plane);
        s.real(l.er);
        s.real(l.tanD);
    }
    // A fixed word goes in ahead of the list even when the list is empty, marking where the
    // section starts.
    s.text("classes");
    for (const auto& c : d.classes) {
        s.text(c.name);
        // The values go in one by one in the listed order, which need not be the order of the
        // struct's members.
        for (double v : {c.width, c.gap, c.clearance, c.z0, c.zdiff, c.tolerance, c.maxSkew, c.targetLength,
                         c.lengthTolerance, c.rise, c.maxStub, c.minCoupling, c.maxCrosstalk, c.frequency, c.swing,
                         c.maxSkewTime})
            s.real(v);
        s.whole(c.maxVias);
        s.whole(c.hard);
        // Each entry gives two fields, the layer and then its width.
        for (const auto& e : c.perLayerWidth) {
            s.whole(e.first);
            s.real(e.second);
        }
        for (const auto& e : c.perLayerGap) {
            s.whole(e.first);
            s.real(e.second);
        }
    }
    s.text("nets");
    for (const auto& n : d.nets) {
        s.text(n.name);
        s.text(n.className);
        for (const auto& g : n.segments) {
            s.whole(g.layer);
            for (double v : {g.x0, g.y0, g.x1, g.y1, g.width, g.length}) s.real(v);
        }
        for (const auto& v : n.vias) {
            for (double x : {v.x, v.y, v.drill, v.diameter}) s.real(x);
            for (int l : {v.spanFrom, v.spanTo, v.usedFrom, v.usedTo}) s.whole(l);
        }
    }
    s.text(d.stamp);
    s.text("neighbours");
    for (const auto& g : d.neighbours) {
        s.text(g.net);
        // Layer and pad flag share one number: layer 3 gives 6 without a pad and 7 with one. The
        // cast widens the layer before the multiplication.
        s.whole(static_cast<long long>(g.layer) * 2 + g.pad);
        for (double v : {g.x0, g.y0, g.x1, g.y1, g.width}) s.real(v);
    }
    s.text("parts");
    for (const auto& p : d.parts) {
        s.text(p.ref);
        s.text(p.value);
        s.text(p.footprint);
        s.real(p.x);
        s.real(p.y);
        for (const auto& pin : p.pins) {
            s.text(pin.pin);
            s.text(pin.net);
        }
    }
    for (const auto& v : d.stitchVias) {
        s.text(v.net);
        s.real(v.x);
        s.real(v.y);
        // Both ends of the via in one number: from 1 to 2 gives 66. Pairs stay distinct while
        // toLayer is between 0 and 63.
        s.whole(static_cast<long long>(v.fromLayer) * 64 + v.toLayer);
    }
    s.text("interfaces");
    for (const auto& i : d.interfaces) {
        s.text(i.id);
        s.text(i.profile);
        s.text(i.variant);
        for (const auto& p : i.pairs) s.text(p);
        for (const auto& n : i.nets) s.text(n);
        // A role is one field, its two halves joined by an equals sign, not two fields.
        for (const auto& r : i.roles) s.text(r.first + "=" + r.second);
    }
    s.text("rails");
    for (const auto& r : d.rails) {
        s.text(r.net);
        for (double v : {r.voltage, r.ripple, r.transient, r.dc, r.bandLow, r.bandHigh}) s.real(v);
    }
    for (const auto& g : d.grounds) s.text(g);
    s.text(d.emcLimit);
    s.real(d.emcMargin);
    s.real(d.fabTolerance.width_pct);
    s.real(d.fabTolerance.height_pct);
    s.real(d.fabTolerance.er_pct);
    s.real(d.fabTolerance.thickness_pct);
    s.whole(d.fabTolerance.stated);
    s.text("pairs");
    // The pair goes in as one joined text, so swapping p and n changes it.
    for (const auto& p : d.pairs) s.text(p.p + " / " + p.n);
    for (const auto& g : d.groups) {
        s.text(g.name);
        s.real(g.tolerance);
        s.real(g.timeTolerance);
        for (const auto& n : g.nets) s.text(n);
    }
    s.text("constraints");
    for (const auto& c : d.constraints) {
        s.text(c.id);
        s.real(c.target);
        s.real(c.min);
        s.real(c.max);
        s.whole(c.hard);
        s.whole(static_cast<int>(c.state));
        s.whole(c.precedence);
        s.text(c.family);
        s.text(c.appliesTo);
        s.real(c.freq);
    }
    s.real(d.defaultRise);
    s.real(d.roughness);
    s.whole(d.roughnessStated);
}

// Counts the edges that cross the ray going right from the point; an odd count means inside. For
// (0.5, 0.5) in the unit square only the edge at x = 1 counts, so one toggle gives true. An end is
// tested with y < r.y, so a vertex shared by two edges is not counted twice, and a horizontal edge
// is skipped, which keeps the divisor from being zero. For an empty ring j wraps around, but the
// loop body does not run and the answer is false.
inline bool insideRing(const std::vector<HS::CopperArea::Point>& r, double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
        if (((y < r[i].y) != (y < r[j].y)) && x < r[i].x + (y - r[i].y) * (r[j].x - r[i].x) / (r[j].y - r[i].y))
            in = !in;
    return in;
}

// Inside the outline's box and ring and outside every hole, testing every edge.
inline bool bruteContains(const HS::CopperArea& a, double x, double y) {
    // The box is read from the area, not worked out here, so it has to match the outline already.
    // An outline of fewer than three points contains nothing.
    if (a.outline.size() < 3 || x < a.minX || x > a.maxX || y < a.minY || y > a.maxY) return false;
    if (!insideRing(a.outline, x, y)) return false;
    // A hole of fewer than three points encloses nothing and is passed over.
    for (const auto& h : a.holes)
        if (h.size() >= 3 && insideRing(h, x, y)) return false;
    return true;
}

} // namespace HsTest

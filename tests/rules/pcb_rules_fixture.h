/*
 * Builds parts, traces, nets, zones, layers and net classes in one expression each, so that a rule
 * test can spell out a small board inline. The builders fill only the fields they take and leave
 * the others at their defaults. pad() feeds part(), which also works out the bounding box, so
 * parts built here carry a box that agrees with their pads.
 */
#pragma once
// Small builders of boards for the rule tests.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "board/pcb_metrics.h"
#include "rules/pcb_rules.h"
#include "support/builders.h"
#include "support/findings.h"

namespace RulesFixture {

using AIPcbMetrics::Board;
using AIPcbMetrics::Pad;
using AIPcbMetrics::Part;

inline Pad pad(const std::string& name, const std::string& net, double dx, double dy, double w, double h) {
    Pad p;
    p.name = name;
    p.net = net;
    p.dx = dx;
    p.dy = dy;
    p.width = w;
    p.height = h;
    return p;
}

// The position is set before the loop because padBox is handed the part along with each pad.
inline Part part(const std::string& ref, double x, double y, std::vector<Pad> pads) {
    Part p;
    p.ref = ref;
    p.x = x;
    p.y = y;
    p.pads = std::move(pads);
    // Starts the box inside out, so the first pad replaces all four limits.
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const Pad& q : p.pads) {
        double a, b, c, d;
        AIPcbMetrics::padBox(p, q, a, b, c, d);
        minX = std::min(minX, a);
        minY = std::min(minY, b);
        maxX = std::max(maxX, c);
        maxY = std::max(maxY, d);
    }
    // Without pads the limits would still be the huge start values, so the part keeps its default
    // box.
    if (!p.pads.empty()) {
        p.minX = minX;
        p.minY = minY;
        p.maxX = maxX;
        p.maxY = maxY;
    }
    return p;
}

// A two-pad part, 1 mm between pad centres along x.
inline Part twoPad(const std::string& ref, double x, double y, const std::string& net1, const std::string& net2) {
    // Pads 0.6 mm wide at -0.5 and +0.5 leave a gap of 0.4 mm.
    return part(ref, x, y, {pad("1", net1, -0.5, 0, 0.6, 0.6), pad("2", net2, 0.5, 0, 0.6, 0.6)});
}

inline Board::Trace trace(int layer, const std::string& net, std::vector<AIPcbMetrics::Point> points, double width) {
    Board::Trace t;
    t.layer = layer;
    t.net = net;
    t.points = std::move(points);
    t.width = width;
    return t;
}

inline Board::Net net(const std::string& name, const std::string& kind) {
    Board::Net n;
    n.name = name;
    n.kind = kind;
    return n;
}

using BvTest::via;

inline AIPcbMetrics::Zone zone(int layer, const std::string& net, double x0, double y0, double x1, double y1) {
    AIPcbMetrics::Zone z;
    z.layer = layer;
    z.net = net;
    // The corners run round the rectangle, and the outline is left open: the first point is not
    // repeated.
    z.outline = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    return z;
}

// Role 1 is a plane and 0 a signal layer.
inline AIPcbRules::Layer layer(int id, int role = 0, std::vector<std::string> nets = {}) {
    AIPcbRules::Layer l;
    l.id = id;
    l.role = role;
    l.nets = std::move(nets);
    return l;
}

inline AIPcbRules::NetClass netClass(const std::string& name, double track, double clearance, double via,
                                     double drill) {
    AIPcbRules::NetClass c;
    c.name = name;
    c.trackMm = track;
    c.clearanceMm = clearance;
    c.viaMm = via;
    c.drillMm = drill;
    return c;
}

using BvTest::codes;
using BvTest::withCode;

} // namespace RulesFixture

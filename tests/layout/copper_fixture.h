#pragma once
// Small boards and rules of the plane, via and current tests.

#include <string>
#include <vector>

#include "board/pcb_metrics.h"
#include "rules/pcb_rules.h"
#include "support/builders.h"

namespace CopperFixture {

// A board with an outline box (0, 0)-(w, h) and no parts.
inline AIPcbMetrics::Board board(double w = 50, double h = 40) {
    AIPcbMetrics::Board b;
    b.hasOutline = true;
    b.outlineMinX = 0;
    b.outlineMinY = 0;
    b.outlineMaxX = w;
    b.outlineMaxY = h;
    b.copperLayers = 2;
    return b;
}

// A part at (x, y) on `side` holding the pads, its box fitted to them.
inline AIPcbMetrics::Part& addPart(AIPcbMetrics::Board& b, const std::string& ref, double x, double y,
                                   std::vector<AIPcbMetrics::Pad> pads, int side = 0) {
    AIPcbMetrics::Part p = BvTest::part(ref, x, y, -0.1, -0.1, 0.1, 0.1);
    p.layer = side;
    p.pads = std::move(pads);
    BvTest::fitBox(p);
    b.parts.push_back(std::move(p));
    return b.parts.back();
}

// A one-pad part: a w x h pad of `net` centred at (x, y).
inline AIPcbMetrics::Part& addPad(AIPcbMetrics::Board& b, const std::string& ref, const std::string& net, double x,
                                  double y, double w = 1, double h = 1, int side = 0) {
    return addPart(b, ref, x, y, {BvTest::pad("1", net, 0, 0, w, h)}, side);
}

// A zone of `net` on `layer` over the box (x0, y0)-(x1, y1).
inline AIPcbMetrics::Zone zone(const std::string& net, int layer, double x0, double y0, double x1, double y1) {
    AIPcbMetrics::Zone z;
    z.net = net;
    z.layer = layer;
    z.outline = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    return z;
}

inline AIPcbRules::Layer layer(int id, int role, std::vector<std::string> nets = {}, std::string pour = {},
                               std::string why = {}) {
    AIPcbRules::Layer l;
    l.id = id;
    l.role = role;
    l.nets = std::move(nets);
    l.pour = std::move(pour);
    l.why = std::move(why);
    return l;
}

// Rules with the given layers and the default fab and class.
inline AIPcbRules::Rules rules(std::vector<AIPcbRules::Layer> layers) {
    AIPcbRules::Rules r;
    r.layers = std::move(layers);
    return r;
}

// Both outer layers for signals, the library's rules on them.
inline AIPcbRules::Rules outerLayers() {
    AIPcbRules::Rules rules;
    for (const int id : {0, AIPcbRules::kBCu}) {
        AIPcbRules::Layer l;
        l.id = id;
        rules.layers.push_back(l);
    }
    return rules;
}

// One copper layer, one class: 0.25 mm track, 0.2 mm clearance.
inline AIPcbRules::Rules oneLayer() {
    AIPcbRules::Rules rules = CopperFixture::rules({AIPcbRules::Layer{}});
    rules.layers[0].id = 0;
    rules.classes = {{"Default", 0.25, 0.2, 0.6, 0.3}};
    return rules;
}

} // namespace CopperFixture

#pragma once
// Small boards, rules and a router that has run its set-up, for the grid-router tests.

#include "support/builders.h"
#include "support/rng.h"
#include "route/grid_router.h"
#include "route/grid_router_detail.h"

#include <memory>
#include <string>
#include <vector>

namespace routertest {

using AIPcbRouter::detail::Router;

// Signal layers 0 and 31 (or only 0), one class: 0.25 mm track, 0.2 mm clearance.
inline AIPcbRules::Rules rules(int signalLayers = 2) {
    AIPcbRules::Rules r;
    r.classes.push_back(AIPcbRules::NetClass());
    AIPcbRules::Layer top;
    top.id = 0;
    r.layers.push_back(top);
    if (signalLayers > 1) {
        AIPcbRules::Layer bottom;
        bottom.id = 31;
        r.layers.push_back(bottom);
    }
    return r;
}

// One class (0.25 mm track, 0.2 mm clearance) and the signal layers given.
inline AIPcbRules::Rules signalRules(std::vector<int> signal) {
    AIPcbRules::Rules r = rules(1);
    r.layers.clear();
    for (int id : signal) {
        AIPcbRules::Layer l;
        l.id = id;
        r.layers.push_back(l);
    }
    return r;
}

// A definition whose outline is the rectangle (0, 0)-(w, h).
inline AIBoardDefinition::Definition outline(double w, double h) {
    AIBoardDefinition::Definition d;
    d.hasOutline = true;
    d.outline = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    return d;
}

// A board whose model box is (0, 0)-(w, h), with no outline ring in its definition.
inline AIPcbMetrics::Board board(double w, double h) {
    AIPcbMetrics::Board b;
    b.hasOutline = true;
    b.outlineMaxX = w;
    b.outlineMaxY = h;
    b.copperLayers = 2;
    return b;
}

// A part at (x, y) whose box holds its pads.
inline AIPcbMetrics::Part part(const std::string& ref, double x, double y, std::vector<AIPcbMetrics::Pad> pads,
                               int layer = 0) {
    AIPcbMetrics::Part p;
    p.ref = ref;
    p.x = x;
    p.y = y;
    p.layer = layer;
    p.minX = p.minY = 1e300;
    p.maxX = p.maxY = -1e300;
    p.pads = std::move(pads);
    BvTest::fitBox(p);
    return p;
}

inline AIPcbMetrics::Pad pad(const std::string& name, const std::string& net, double dx, double dy, double w = 0.6,
                             double h = 0.6) {
    return BvTest::pad(name, net, dx, dy, w, h);
}

// A keepout rectangle that bars copper, on the layers given (none: every layer).
inline AIBoardDefinition::Keepout wall(double x0, double y0, double x1, double y1, std::vector<int> layers = {}) {
    AIBoardDefinition::Keepout k;
    k.ring = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    k.layers = std::move(layers);
    k.noCopper = true;
    return k;
}

// Inputs that outlive the router built on them.
struct Fixture {
    AIPcbMetrics::Board board = routertest::board(20, 10);
    AIBoardDefinition::Definition definition;
    AIPcbRules::Rules rules = routertest::rules();
    AIPcbRouter::Options options;
    AIPcbRouter::Progress progress;
    std::unique_ptr<Router> router;

    Router& make() {
        router = std::make_unique<Router>(board, definition, rules, options, progress);
        return *router;
    }
    // A router after set-up and the collection of the nets, ready to search.
    Router& prepared() {
        Router& r = make();
        if (r.setUp()) {
            r.collectNets();
            r.allocateRoutingState();
        }
        return r;
    }
    AIPcbRouter::Result run() { return AIPcbRouter::route(board, definition, rules, options, progress); }
};

inline int owner(const Router& r, int profile, int layer, double x, double y) {
    return r.profiles[profile].ownerGrid[layer][r.colOf(x) + r.rowOf(y) * r.cols];
}

inline int viaOwner(const Router& r, int profile, double x, double y) {
    return r.profiles[profile].viaOwner[r.colOf(x) + r.rowOf(y) * r.cols];
}

} // namespace routertest

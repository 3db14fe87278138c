/*
 * Turns short test descriptions into solver inputs and runs the solver on them. Tests compose a
 * Problem from layers, areas, pads, sources and loads, then call buildNets to get the network
 * alone, or solveNets to build, assemble and solve it. Both hand back a Built, whose network
 * resistanceAt can read once it is solved. Lengths are in metres.
 */
#pragma once
// Small copper problems for the DC IR-drop solver tests.

#include "hs/dcir.h"
#include "hs/dcir_detail.h"
#include "dcir_grids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace DcIrFixture {

using namespace HS::DcIr;

inline std::vector<Pt> rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

inline Problem layers(int count, double thickness = 35e-6) {
    Problem p;
    for (int i = 0; i < count; ++i) {
        CopperLayer l;
        // The last of several layers gets id 31 whatever the count, so three layers have ids 0, 1
        // and 31 at heights 0, 0.8 and 1.6 mm.
        l.id = i == count - 1 && count > 1 ? 31 : i;
        l.name = i == 0 ? "F.Cu" : i == count - 1 ? "B.Cu" : "In" + std::to_string(i) + ".Cu";
        l.thickness_m = thickness;
        // A single layer would divide 0 by 0 here.
        l.z_m = count > 1 ? 1.6e-3 * i / (count - 1) : 0;
        p.layers.push_back(l);
    }
    return p;
}

inline Area area(int layer, std::vector<Pt> outline) {
    Area a;
    a.layer = layer;
    a.outline = std::move(outline);
    a.label = "pour";
    return a;
}

inline Pad pad(const std::string& ref, const std::string& pin, std::vector<int> on, std::vector<Pt> outline, Pt at) {
    Pad p;
    p.ref = ref;
    p.pin = pin;
    p.layers = on;
    // One copy of the outline for each layer, so that outlines[i] goes with layers[i].
    for (std::size_t i = 0; i < on.size(); ++i) p.outlines.push_back(outline);
    p.at = at;
    return p;
}

// A square pad of side s centred at (x, y).
inline Pad squarePad(const std::string& ref, const std::string& pin, std::vector<int> on, double x, double y,
                     double s) {
    return pad(ref, pin, std::move(on), rect(x - s / 2, y - s / 2, x + s / 2, y + s / 2), {x, y});
}

// A strip of copper from x0 to x1, w wide, with a pad of `refA` and `refB` covering each end over `a`.
inline void strip(NetCopper& n, int layer, double x0, double x1, double y0, double w, double a,
                  const std::string& refA, const std::string& pinA, const std::string& refB,
                  const std::string& pinB) {
    // Between the pads x1 - x0 - 2a of strip is left: 8 mm for a 10 mm strip with 1 mm pads.
    n.areas.push_back(area(layer, rect(x0, y0, x1, y0 + w)));
    n.pads.push_back(pad(refA, pinA, {layer}, rect(x0, y0, x0 + a, y0 + w), {x0 + a / 2, y0 + w / 2}));
    n.pads.push_back(pad(refB, pinB, {layer}, rect(x1 - a, y0, x1, y0 + w), {x1 - a / 2, y0 + w / 2}));
}

inline Source source(const std::string& ref, double volts, std::vector<std::string> pins = {}) {
    Source s;
    s.ref = ref;
    s.volts = volts;
    s.pins = std::move(pins);
    return s;
}

inline Load load(const std::string& ref, double amps, std::vector<std::string> pins = {},
                 LoadModel model = LoadModel::lumped) {
    Load l;
    l.ref = ref;
    l.amps = amps;
    l.pins = std::move(pins);
    l.model = model;
    return l;
}

struct Built {
    Network net;
    std::vector<std::string> warnings;
    std::string error;
    // Set by the build step alone; later failures show in error.
    bool ok = false;
};

inline Built buildNets(const Problem& p, std::vector<std::string> nets, double cell, bool returnSide = false) {
    Detail::BuildInput in;
    // Borrowed, not copied: p has to stay alive through the call to build.
    in.problem = &p;
    in.nets = std::move(nets);
    in.cell = cell;
    in.returnSide = returnSide;
    in.resistivity = resistivity(p.settings.temperature_c);
    Built b;
    b.ok = Detail::build(in, b.net, b.warnings, b.error);
    return b;
}

// Builds, assembles and solves; fails the test on any error.
inline Built solveNets(const Problem& p, std::vector<std::string> nets, double cell, int threads = 1) {
    Built b = buildNets(p, std::move(nets), cell);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(b.ok) << b.error;
    Detail::System sys;
    EXPECT_TRUE(Detail::assemble(b.net, sys, b.error)) << b.error;
    Settings s = p.settings;
    s.threads = threads;
    EXPECT_TRUE(Detail::solveNetwork(b.net, sys, s, nullptr, {}, b.error)) << b.error;
    return b;
}

// Drop (V) from the source to load k per ampere: minus its unit response at its contacts.
inline double resistanceAt(const Built& b, std::size_t k) { return -Detail::transfer(b.net)[k][k]; }

// Compresses a full matrix by rows, leaving out zeros: {{2, 0}, {-1, 3}} gives rowStart {0, 1, 3},
// col {0, 0, 1} and val {2, -1, 3}.
inline Detail::Csr dense(const std::vector<std::vector<double>>& m) {
    Detail::Csr a;
    a.n = static_cast<int>(m.size());
    a.rowStart.assign(1, 0);
    for (const auto& row : m) {
        for (std::size_t j = 0; j < row.size(); ++j)
            if (row[j] != 0) {
                a.col.push_back(static_cast<int>(j));
                a.val.push_back(row[j]);
            }
        // Pushed even for a row of zeros, so rowStart has n + 1 entries.
        a.rowStart.push_back(static_cast<int>(a.col.size()));
    }
    return a;
}

} // namespace DcIrFixture

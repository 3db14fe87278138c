#pragma once
// Small copper problems for the DC IR-drop solver tests.

#include "hs/dcir/dcir.h"
#include "hs/dcir/dcir_detail.h"
#include "dcir_grids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace DcIrFixture {

using namespace HS::DcIr;

constexpr double mm = 1e-3;

inline std::vector<Pt> rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

inline Problem layers(int count, double thickness = 35e-6) {
    Problem p;
    for (int i = 0; i < count; ++i) {
        CopperLayer l;
        l.id = i == count - 1 && count > 1 ? 31 : i;
        l.name = i == 0 ? "F.Cu" : i == count - 1 ? "B.Cu" : "In" + std::to_string(i) + ".Cu";
        l.thickness_m = thickness;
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

// One quick grid: 0.25 mm cells, no error estimate, refinement or self-heating, one thread.
inline void quickSettings(Settings& s) {
    s.cell_m = 0.25 * mm;
    s.estimate_error = false;
    s.self_heating = false;
    s.auto_refine = 0;
    s.threads = 1;
}

// VCC from U1.1 (3.3 V) to U2.1 (drawing `amps`, stated) along a 20 x 2 mm strip on the top of
// a board of `layerCount` layers, quick settings. With `ground`, a mirror GND strip 4 mm below
// from U1.2 to U2.2 is the rail's return.
inline Problem stripRail(int layerCount, double amps = 1, bool ground = false) {
    Problem p = layers(layerCount);
    NetCopper v;
    v.net = "VCC";
    strip(v, 0, 0, 20 * mm, 0, 2 * mm, 1 * mm, "U1", "1", "U2", "1");
    p.nets.push_back(v);
    if (ground) {
        NetCopper g;
        g.net = "GND";
        strip(g, 0, 0, 20 * mm, 4 * mm, 2 * mm, 1 * mm, "U1", "2", "U2", "2");
        p.nets.push_back(g);
        p.rail.return_net = "GND";
    }
    p.rail.name = "VCC";
    Source s = source("U1", 3.3, {"1"});
    s.return_pins = {"2"};
    p.rail.sources.push_back(s);
    Load l = load("U2", amps, {"1"});
    l.return_pins = {"2"};
    l.stated = true;
    p.rail.loads.push_back(l);
    p.stackup_confirmed = true;
    quickSettings(p.settings);
    return p;
}

struct Built {
    Network net;
    std::vector<std::string> warnings;
    std::string error;
    bool ok = false;
};

inline Built buildNets(const Problem& p, std::vector<std::string> nets, double cell, bool returnSide = false) {
    Detail::BuildInput in;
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
        a.rowStart.push_back(static_cast<int>(a.col.size()));
    }
    return a;
}

} // namespace DcIrFixture

/*
 * Checks how parallel copper is found on a layer and how crosstalk is estimated from it. The
 * geometry tests call edgeGap, runs and nearest on hand-placed segments whose gaps follow from
 * their coordinates. The crosstalk test goes through a Design instead: the victim net is looked up
 * by name, and a callback supplies the line results for a width and a gap. One Inputs object is
 * changed step by step in that test, so each later check inherits the solver and rise times set
 * before it.
 */
#include "hs/coupling.h"

#include "hs/impedance.h"

#include <gtest/gtest.h>

using namespace HS;
using namespace HS::Coupling;

namespace {

// Coordinates and widths are in metres, and the points describe the centre line, so an edge gap is
// the centre distance less half of both widths.
Segment seg(const std::string& id, const std::string& net, double x0, double y0, double x1, double y1,
            double w = 0.2e-3, int layer = 0) {
    Segment s;
    s.id = id;
    s.net = net;
    s.layer = layer;
    s.x0 = x0;
    s.y0 = y0;
    s.x1 = x1;
    s.y1 = y1;
    s.width = w;
    return s;
}

Net net(const std::string& name, std::vector<Segment> segments) {
    Net n;
    n.name = name;
    n.segments = std::move(segments);
    return n;
}

// The closed-form pair of the given width and gap, microstrip or stripline.
bool pairSolver(Structure s, double width, double gap, LineResult& out) {
    LineSpec l;
    l.structure = s;
    l.width = width;
    l.gap = gap;
    l.h = 0.2e-3;
    // Only the stripline gets a second dielectric height; the microstrip leaves it at zero.
    l.h2 = s == Structure::CoupledStripline ? 0.2e-3 : 0;
    out = analyze(l);
    return out.zdiff.ok();
}

} // namespace

TEST(Coupling, GapsAndRuns) {
    const Segment a = seg("a", "A", 0, 0, 10e-3, 0), b = seg("b", "B", 0, 0.5e-3, 10e-3, 0.5e-3);
    EXPECT_NEAR(edgeGap(a, b), 0.3e-3, 1e-15);
    std::vector<Coupling::Run> r = runs({a}, {b}, nullptr, 15);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].length, 10e-3, 1e-15);
    EXPECT_NEAR(r[0].gap, 0.3e-3, 1e-15);
    EXPECT_EQ(r[0].aggressor_net, "B");
    EXPECT_NEAR(r[0].x, 5e-3, 1e-15);

    // At the crossing the centre distance is zero, so the gap is minus both half widths: -0.2 mm.
    // The overlap still makes no run, because the directions differ by 90 degrees.
    const Segment cross = seg("c", "C", 5e-3, -2e-3, 5e-3, 2e-3);
    double x = 0, y = 0;
    EXPECT_NEAR(edgeGap(a, cross, &x, &y), -0.2e-3, 1e-15);
    EXPECT_NEAR(x, 5e-3, 1e-15);
    EXPECT_TRUE(runs({a}, {cross}, nullptr, 15).empty());
    // The closest point of a to a shorter parallel b lies below b's first end.
    const Segment inner = seg("i", "I", 3e-3, 0.5e-3, 8e-3, 0.5e-3);
    EXPECT_NEAR(edgeGap(a, inner, &x, &y), 0.3e-3, 1e-15);
    EXPECT_NEAR(x, 3e-3, 1e-15);
    EXPECT_NEAR(y, 0, 1e-15);

    // Exactly at the angle limit still counts.
    const double t = std::tan(15 * 3.141592653589793 / 180);
    const Segment tilted = seg("t", "T", 0, 0.5e-3, 2e-3, 0.5e-3 + 2e-3 * t);
    // The extra 0.0001 degree absorbs rounding in the tangent, so the result does not hang on the
    // last bit.
    EXPECT_EQ(runs({a}, {tilted}, nullptr, 15.0001).size(), 1u);
    EXPECT_TRUE(runs({a}, {tilted}, nullptr, 14.9).empty());

    Segment other = b;
    other.layer = 1;
    EXPECT_TRUE(runs({a}, {other}, nullptr, 15).empty());
    // Copying b again restores layer 0, so the shared net name is the one reason left for
    // rejecting the segment.
    other = b;
    other.net = "A";
    EXPECT_TRUE(runs({a}, {other}, nullptr, 15).empty());

    // The edge gap is 1.7 - 0.2 = 1.5 mm: too far without a reach callback, but inside the 2 mm
    // the callback returns.
    const Segment far = seg("f", "F", 0, 1.7e-3, 10e-3, 1.7e-3);
    EXPECT_TRUE(runs({a}, {far}, nullptr, 15).empty());
    EXPECT_EQ(runs({a}, {far}, [](int) { return 2e-3; }, 15).size(), 1u);

    // It lies on the same line but begins 1 mm past the end of a, so the two share no length side
    // by side.
    const Segment after = seg("e", "E", 11e-3, 0, 20e-3, 0);
    EXPECT_TRUE(runs({a}, {after}, nullptr, 15).empty());

    EXPECT_FALSE(nearest({a}, {}).found);
    EXPECT_EQ(nearest({a}, {}).layer, -1);
    // The farther segment comes first, so returning the first candidate would fail.
    const Nearest n = nearest({a}, {far, b});
    ASSERT_TRUE(n.found);
    EXPECT_EQ(n.segment, "b");
    EXPECT_NEAR(n.gap, 0.3e-3, 1e-15);
}

TEST(Coupling, RunsKeepTheOrderOfAPlainScan) {
    std::vector<Segment> victim, others;
    for (int i = 0; i < 40; ++i)
        victim.push_back(seg("v" + std::to_string(i), "V", i * 1e-3, 0, i * 1e-3 + 3e-3, (i % 3) * 0.1e-3));
    for (int i = 0; i < 200; ++i) {
        // The remainders scatter the segments: i = 1, 2, 3 start at 18.5, 37 and 5 mm. Input order
        // therefore differs from position order, and a search that returned hits by position would
        // be caught.
        const double x = (i * 37 % 101) * 0.5e-3, y = ((i * 13) % 7 - 3) * 0.4e-3;
        others.push_back(seg("o" + std::to_string(i), "N" + std::to_string(i % 9), x, y, x + (i % 5 + 1) * 1e-3,
                             y + (i % 4) * 0.05e-3, 0.1e-3 + (i % 3) * 0.1e-3));
    }
    // The plain scan, one victim segment by one other segment.
    std::vector<std::pair<std::string, std::string>> plain;
    for (const Segment& p : victim)
        for (const Segment& r : others)
            if (!runs({p}, {r}, nullptr, 15).empty()) plain.emplace_back(p.id, r.id);
    std::vector<std::pair<std::string, std::string>> indexed;
    for (const Coupling::Run& r : runs(victim, others, nullptr, 15)) indexed.emplace_back(r.victim_segment, r.aggressor_segment);
    // Two empty lists would also compare equal, so the scan must find something first.
    EXPECT_FALSE(plain.empty());
    EXPECT_EQ(indexed, plain);
}

TEST(Coupling, Crosstalk) {
    Design d;
    d.nets.push_back(net("CLK_P", {seg("p", "CLK_P", 0, 0, 20e-3, 0)}));
    d.nets.push_back(net("CLK_N", {seg("n", "CLK_N", 0, 0.4e-3, 20e-3, 0.4e-3)}));
    d.nets.push_back(net("DATA", {seg("d", "DATA", 0, -0.5e-3, 10e-3, -0.5e-3)}));
    d.nets.push_back(net("ADDR", {seg("a", "ADDR", 0, -0.8e-3, 20e-3, -0.8e-3)}));
    // GND and the SPI pad leave gaps of 0.2 and 0.25 mm, closer than DATA at 0.3 mm. They must be
    // dropped for what they are, since distance alone would rank them first.
    d.nets.push_back(net("GND", {seg("g", "GND", 0, -0.4e-3, 20e-3, -0.4e-3)}));
    Segment pad = seg("pad", "SPI", 0, -0.45e-3, 5e-3, -0.45e-3);
    pad.pad = true;
    d.neighbours.push_back(pad);
    Pair pair;
    pair.p = "CLK_P";
    pair.n = "CLK_N";
    d.pairs.push_back(pair);

    Inputs in;
    in.design = &d;
    in.solve = [](int, double w, double g, LineResult& out) {
        return pairSolver(Structure::CoupledMicrostrip, w, g, out);
    };
    Result r = crosstalk(in, *d.net("CLK_P"));
    ASSERT_EQ(r.aggressors.size(), 2u);
    for (const Aggressor& a : r.aggressors) {
        EXPECT_NE(a.net, "CLK_N");
        EXPECT_NE(a.net, "GND");
        EXPECT_NE(a.net, "SPI");
        // Without rise times the near-end value stays at the full backward coefficient, which is
        // why the result is flagged as an upper bound.
        EXPECT_EQ(a.next, a.kb);
        EXPECT_EQ(a.fext, 0);
    }
    EXPECT_EQ(r.aggressors[0].net, "DATA");  // the nearer one is worse
    EXPECT_TRUE(r.next_upper_bound);
    EXPECT_FALSE(r.fext_known);  // microstrip modes travel apart
    EXPECT_EQ(r.method.find("Coupled-line even/odd modes per parallel run (Kirschning & Jansen"), 0u);
    EXPECT_EQ(r.assumptions.size(), 4u);
    EXPECT_NEAR(r.next, r.aggressors[0].next + r.aggressors[1].next, 1e-15);

    // A stripline is homogeneous: FEXT stays known without rise times.
    in.solve = [](int, double w, double g, LineResult& out) {
        return pairSolver(Structure::CoupledStripline, w, g, out);
    };
    r = crosstalk(in, *d.net("CLK_P"));
    EXPECT_TRUE(r.fext_known);

    in.riseOf = [](const std::string&) { return 100e-12; };
    in.solve = [](int, double w, double g, LineResult& out) {
        return pairSolver(Structure::CoupledMicrostrip, w, g, out);
    };
    r = crosstalk(in, *d.net("CLK_P"));
    EXPECT_FALSE(r.next_upper_bound);
    EXPECT_GT(r.aggressors[0].fext, 0);
    EXPECT_LE(r.aggressors[0].fext, 0.5);

    // Equal keys come by net name, every time.
    Design twins;
    twins.nets.push_back(net("V", {seg("v", "V", 0, 0, 10e-3, 0)}));
    // Both neighbours are 0.3 mm away and equally long, and ZED is added first, so insertion order
    // would give the wrong answer.
    twins.nets.push_back(net("ZED", {seg("z", "ZED", 0, 0.5e-3, 10e-3, 0.5e-3)}));
    twins.nets.push_back(net("ALPHA", {seg("a", "ALPHA", 0, -0.5e-3, 10e-3, -0.5e-3)}));
    in.design = &twins;
    r = crosstalk(in, *twins.net("V"));
    ASSERT_EQ(r.aggressors.size(), 2u);
    EXPECT_EQ(r.aggressors[0].net, "ALPHA");

    // With no solver callback there are no aggressors, yet the method text is still filled in.
    Inputs none;
    none.design = &d;
    r = crosstalk(none, *d.net("CLK_P"));
    EXPECT_TRUE(r.aggressors.empty());
    EXPECT_TRUE(r.fext_known);
    EXPECT_NE(r.method.find("(closed form)"), std::string::npos);
}

#include "hs/sim/sim.h"
#include "hs/sim/sim_detail.h"
#include "tests/hs/ngspice_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

using namespace HS::Sim;

namespace {

constexpr double ns = 1e-9, ps = 1e-12;

Network lineOnly() {
    Network n;
    const int in = n.node("in"), out = n.node("out");
    Source s;
    s.v_pulsed = 1;
    s.rise = 20 * ps;
    n.sources.push_back({in, 20, s, "V1"});
    n.lines.push_back({in, out, 50, 1 * ns, "T"});
    return n;
}

} // namespace

TEST(SimSpice, DeckTexts) {
    Network n = lineOnly();
    EXPECT_EQ(toSpice(n, {}),
              "* Brevant High-Speed transient (bv-hs 0.1.0)\n"
              "V1 vs1 0 PULSE(0 1 0 2.5e-11 2.5e-11 1 4)\n"
              "RS1 vs1 n_in 20\n"
              "T1 n_in 0 n_out 0 Z0=50 TD=1e-09\n"
              ".tran 4.00625e-12 1.6025e-08\n"
              ".end\n");
    // A coupled line turns every single line into a one-conductor CPL.
    const int p = n.node("seg 1"), q = n.node("x-y"), r = n.node("caf\xc3\xa9");
    n.coupled_lines.push_back({p, q, r, 0, 60, 40, 5e-10, 5.2e-10, "P"});
    n.resistors.push_back({p, 0, 100, "R"});
    n.capacitors.push_back({q, 0, 1e-12, "C"});
    n.inductors.push_back({r, q, 1.25e-9, "L"});
    Options o;
    o.stop = 8 * ns;
    EXPECT_EQ(toSpice(n, o),
              "* Brevant High-Speed transient (bv-hs 0.1.0)\n"
              "V1 vs1 0 PULSE(0 1 0 2.5e-11 2.5e-11 1 4)\n"
              "RS1 vs1 n_in 20\n"
              "R1 n_seg_1 0 100\n"
              "C1 n_x_y 0 1e-12\n"
              "L1 n_caf__ n_x_y 1.25e-09\n"
              "P101 n_in 0 n_out 0 CPLS1\n"
              ".model CPLS1 CPL length=1 R=1e-6 L=5e-08 G=0 C=2e-11\n"
              "P1 n_seg_1 n_x_y 0 n_caf__ 0 0 CPL1\n"
              ".model CPL1 CPL length=1 R=1e-6 0 1e-6 L=2.54e-08 4.6e-09 2.54e-08 G=0 0 0 C=1.06667e-11 -2.33333e-12 "
              "1.06667e-11\n"
              ".tran 2e-12 8e-09\n"
              ".end\n");
    // A pulse with its own width, fall and period.
    Network pulse = lineOnly();
    pulse.sources[0].source = {0.5, 3.3, 1 * ns, 0.8 * ns, 1.6 * ns, 5 * ns, 20 * ns};
    EXPECT_NE(toSpice(pulse, o).find("PULSE(0.5 3.3 1e-09 1e-09 2e-09 5e-09 2e-08)\n"), std::string::npos);
    // Names that meet after sanitising are told apart.
    Network twins = lineOnly();
    twins.resistors.push_back({twins.node("a b"), twins.node("a_b"), 10, "R"});
    twins.resistors.push_back({twins.node("a-b"), 0, 10, "R"});
    EXPECT_NE(toSpice(twins, o).find("R1 n_a_b n_a_b_2 10\nR2 n_a_b_3 0 10\n"), std::string::npos);
    // The automatic window is the solver's.
    EXPECT_NE(toSpice(lineOnly(), {}).find(".tran 4.00625e-12 1.6025e-08\n"), std::string::npos);
    EXPECT_DOUBLE_EQ(Detail::autoStop(lineOnly()), 1.6025e-8);
}

namespace {

struct Compare {
    double maxDiff = 0;  // fraction of the swing
    double dt = 0;
    std::vector<Metrics> ours, theirs;
};

// Runs the network here and in ngspice and compares every probe on our time points.
Compare against(const Network& net, double swing, double window) {
    Compare c;
    Options o;
    o.stop = window;
    const Result r = run(net, o);
    EXPECT_TRUE(r.ok) << r.error;
    if (!r.ok) return c;
    c.dt = r.dt;
    std::vector<std::string> names;
    for (const auto& [name, node] : net.probes) names.push_back(net.nodes[node]);
    o.stop = r.t.back();
    const NgspiceReference::Waves w = NgspiceReference::simulate(net, o, names);
    EXPECT_TRUE(w.ok) << w.error;
    if (!w.ok) return c;
    std::vector<double> lo, hi;
    EXPECT_TRUE(Detail::dcSolve(net, false, lo));
    EXPECT_TRUE(Detail::dcSolve(net, true, hi));
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::vector<double> theirs = NgspiceReference::onGrid(w, k, r.t);
        c.maxDiff = std::max(c.maxDiff, NgspiceReference::maxDifference(r.waves[k].v, theirs) / swing);
        const int node = net.probes[k].second;
        if (std::fabs(hi[node] - lo[node]) > 0.05 * swing) {
            c.ours.push_back(measure(r.t, r.waves[k].v, lo[node], hi[node], 0, 0));
            c.theirs.push_back(measure(r.t, theirs, lo[node], hi[node], 0, 0));
        }
    }
    return c;
}

void expectClose(const Compare& c, double tolerance, const std::string& what) {
    EXPECT_LE(c.maxDiff, tolerance) << what;
    for (std::size_t k = 0; k < c.ours.size(); ++k) {
        EXPECT_NEAR(c.ours[k].t50, c.theirs[k].t50, 2 * c.dt) << what << " probe " << k;
        EXPECT_NEAR(c.ours[k].overshoot_pct, c.theirs[k].overshoot_pct, 1) << what << " probe " << k;
    }
}

} // namespace

TEST(SimSpice, NgspiceAgreesOnEveryTopology) {
    // Point-to-point: every termination, a package inductance and a stub.
    for (int t = 0; t <= 5; ++t) {
        PointToPoint p;
        p.termination = static_cast<Termination>(t);
        expectClose(against(build(p), p.v_high - p.v_low, 0), 0.01, terminationId(p.termination));
    }
    {
        PointToPoint p;
        p.l_driver = 1e-9;
        p.stub_td = 2e-10;
        p.stub_at = 0.6;
        expectClose(against(build(p), p.v_high - p.v_low, 0), 0.01, "stub and package");
    }
    // The lattice case: 20 ohm into an open 50 ohm line. At its default accuracy (time points
    // up to a 4000th of the window, 4 ps, against a 25 ps ramp) ngspice rounds the corners of
    // this edge by up to 2.6 % of the swing; the plateaus agree to 1e-4 V.
    {
        Network n = lineOnly();
        n.probes = {{"in", 1}, {"out", 2}};
        expectClose(against(n, 1, 0), 0.03, "lattice");
    }
    // The unterminated pair (CPL). ngspice's CPL does not start from the DC operating point
    // when a DC current flows through the pair (a terminated pair's legs move before any wave
    // can arrive), and a one-conductor CPL gives it no numbers: those are not compared.
    {
        DiffPair d;
        d.termination = DiffTermination::None;
        expectClose(against(build(d), d.v_high - d.v_low, 0), 0.03, "pair");
    }
    // Fly-by and tee, terminated and not.
    for (int topology : {0, 1}) {
        for (bool terminated : {true, false}) {
            MultiDrop m;
            m.topology = topology;
            m.terminated = terminated;
            m.stub_td = topology ? 40 * ps : 0;
            expectClose(against(build(m), m.v_high - m.v_low, 0), 0.01, topology ? "tee" : "fly-by");
        }
    }
}

TEST(SimSpice, OneConductorCplAgreesWithNgspice) {
    // A single line beside a coupled pair is written as a one-conductor CPL. ngspice (39) ends
    // with a segmentation fault on a deck with more than one CPL instance, so the pair is left
    // isolated here and its two deck lines are dropped before the run: what ngspice runs is
    // the exported one-conductor CPL alone.
    Network n;
    const int in = n.node("in"), out = n.node("out");
    Source s;
    s.v_pulsed = 1;
    s.rise = 100 * ps;
    n.sources.push_back({in, 25, s, "V1"});
    n.lines.push_back({in, out, 50, 1 * ns, "T"});
    n.capacitors.push_back({out, 0, 1e-12, "Cload"});
    const int a1 = n.node("a1"), a2 = n.node("a2"), b1 = n.node("b1"), b2 = n.node("b2");
    n.coupled_lines.push_back({a1, a2, b1, b2, 60, 40, 5e-10, 5.2e-10, "P"});
    n.resistors = {{a1, 0, 50, "Ra1"}, {a2, 0, 50, "Ra2"}, {b1, 0, 50, "Rb1"}, {b2, 0, 50, "Rb2"}};
    n.probes = {{"in", in}, {"out", out}};
    const Result r = run(n, {});
    ASSERT_TRUE(r.ok) << r.error;

    Options o;
    o.stop = r.t.back();
    std::string deck;
    std::istringstream lines(toSpice(n, o));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("P1 ", 0) != 0 && line.rfind(".model CPL1 ", 0) != 0) deck += line + "\n";
    ASSERT_NE(deck.find("P101 n_in 0 n_out 0 CPLS1\n.model CPLS1 CPL "), std::string::npos) << deck;
    BvTest::TempDir folder;
    const std::string file = folder.file("out.txt");
    const NgspiceReference::Waves w = NgspiceReference::runDeck(
        folder, NgspiceReference::withControl(deck, {"in", "out"}, file), 2, file);
    ASSERT_TRUE(w.ok) << w.error;
    for (std::size_t k = 0; k < 2; ++k) {
        const std::vector<double> theirs = NgspiceReference::onGrid(w, k, r.t);
        EXPECT_LE(NgspiceReference::maxDifference(r.waves[k].v, theirs), 0.03) << k;
        const Metrics ours = measure(r.t, r.waves[k].v, 0, 1, 0, 0), ref = measure(r.t, theirs, 0, 1, 0, 0);
        EXPECT_NEAR(ours.t50, ref.t50, 2 * r.dt) << k;
        EXPECT_NEAR(ours.overshoot_pct, ref.overshoot_pct, 1) << k;
    }
}

TEST(SimSpice, MissingProgramFails) {
    BvTest::TempDir folder;
    BvTest::Child child({"/nonexistent/ngspice", "-b", folder.write("d.cir", toSpice(lineOnly(), {}))});
    EXPECT_FALSE(child.finish(10000) && child.status() == 0);
    // The real one must be there: a missing reference fails the suite rather than skipping.
    const std::string deck = NgspiceReference::withControl(toSpice(lineOnly(), {}), {}, "");
    EXPECT_TRUE(NgspiceReference::runDeck(folder, deck, 0, "").ok)
        << "ngspice is needed by these tests (scripts/deps.sh installs it)";
}

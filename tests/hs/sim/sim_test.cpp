/*
 * Checks the transient solver against results that can be worked out by hand: reflection lattices,
 * dividers, an RC charge and a matched coupled pair. Small networks are built node by node or by
 * the topology builders, pass through validation and a run, and are then read back as samples,
 * metrics, notes and assumption texts. Refused input is tested too: a failed run must carry the
 * validator's exact message and no samples. Many expected values rest on the order in which nodes,
 * probes and waves are created, so a reordering in the builders shows up here.
 */
#include "hs/estimates.h"
#include "hs/sim/sim.h"
#include "hs/sim/sim_detail.h"
#include "hs/units.h"
#include "support/rng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace HS::Sim;

namespace {

constexpr double ns = 1e-9, ps = 1e-12;

// A source starting at 0 V whose width stays 0, so it rises once and holds. `rise` covers only 80
// % of the full ramp: 20 ps here means a ramp of 25 ps.
Source step(double v, double rise, double delay = 0) {
    Source s;
    s.v_pulsed = v;
    s.rise = rise;
    s.delay = delay;
    return s;
}

// 0 -> 1 V behind `rs` into a 50 ohm, 1 ns line with an open far end.
Network lattice(double rs = 20) {
    // Node 0 is ground and exists from the start, so "in" becomes 1 and "out" becomes 2. The tests
    // below use these numbers directly when they add elements.
    Network n;
    const int in = n.node("in"), out = n.node("out");
    n.sources.push_back({in, rs, step(1, 20 * ps), "V1"});
    n.lines.push_back({in, out, 50, 1 * ns, "T"});
    n.probes = {{"in", in}, {"out", out}};
    return n;
}

// Picks the sample nearest to `t`, which relies on a uniform grid that starts at 0. A missing wave
// gives NaN after the failed check, so comparisons with the result fail as well instead of reading
// a null pointer. A time past the window throws from `at`.
double at(const Result& r, const std::string& wave, double t) {
    const Wave* w = r.wave(wave);
    EXPECT_TRUE(w) << wave;
    if (!w) return std::nan("");
    const std::size_t i = static_cast<std::size_t>(std::llround(t / r.dt));
    return w->v.at(i);
}

} // namespace

// With these numbers the ramp runs from 1 to 2, the top from 2 to 4 and the return from 4 to 6. So
// 1.5 and 5 are the midpoints of the two slopes, both at 2 V.
TEST(SimSource, RampPulseAndPeriod) {
    Source s;
    s.v_initial = 1;
    s.v_pulsed = 3;
    s.delay = 1;
    s.rise = 0.8;  // the ramp lasts 1
    s.width = 2;
    s.fall = 1.6;  // the return lasts 2
    EXPECT_EQ(s.value(0.5), 1);
    EXPECT_DOUBLE_EQ(s.value(1.5), 2);
    EXPECT_EQ(s.value(3), 3);
    EXPECT_DOUBLE_EQ(s.value(5), 2);
    EXPECT_EQ(s.value(7), 1);
    s.period = 10;
    // One period of 10 later, 11.5 falls on the same point of the ramp as 1.5.
    EXPECT_DOUBLE_EQ(s.value(11.5), 2);
    // Width 0 means the pulse does not return: the level is still 3 at t = 100.
    s.width = 0;
    EXPECT_EQ(s.value(100), 3);
    Network n;
    // "gnd" is another name for node 0 and adds no entry. Asking for a known name returns its
    // index again, so three nodes remain after four calls.
    EXPECT_EQ(n.node("gnd"), 0);
    EXPECT_EQ(n.node("a"), 1);
    EXPECT_EQ(n.node("b"), 2);
    EXPECT_EQ(n.node("a"), 1);
    EXPECT_EQ(n.nodes.size(), 3u);
}

TEST(SimRun, ValidationInOrder) {
    // One edit that spoils a valid lattice, with the exact message it must cause. The lambdas
    // capture nothing, which is what lets them convert to a plain function pointer.
    struct Case {
        void (*edit)(Network&);
        const char* error;
    };
    const Case cases[] = {
        {[](Network& n) { n.resistors.push_back({1, 9, 10, "R1"}); }, "resistor R1: needs two nodes and R > 0"},
        {[](Network& n) { n.resistors.push_back({1, 0, std::nan(""), "R1"}); }, "resistor R1: needs two nodes and R > 0"},
        {[](Network& n) { n.capacitors.push_back({1, 0, 0, "C1"}); }, "capacitor C1: needs C > 0"},
        {[](Network& n) { n.inductors.push_back({1, 0, -1, "L1"}); }, "inductor L1: needs L > 0"},
        {[](Network& n) { n.sources[0].node = 0; }, "source V1: needs a node and Rs > 0"},
        {[](Network& n) { n.sources[0].source.rise = 0; },
         "source V1: needs finite levels and times and a rise above 0"},
        {[](Network& n) { n.sources[0].source.delay = std::numeric_limits<double>::infinity(); },
         "source V1: needs finite levels and times and a rise above 0"},
        {[](Network& n) { n.lines[0].td = 0; }, "line T: needs Z0 > 0 and a delay > 0"},
        {[](Network& n) { n.coupled_lines.push_back({1, 2, 3, 2, 50, 40, 1 * ns, 1 * ns, "P"}); },
         "coupled line P: needs four nodes, Zeven / Zodd > 0 and delays > 0"},
        {[](Network& n) { n.coupled_lines.push_back({1, 2, 1, 2, 40, 50, 1 * ns, 1 * ns, "P"}); },
         "coupled line P: Zodd above Zeven is not a physical pair"},
        {[](Network& n) { n.probes.push_back({"x", 7}); }, "probe x: needs a node of the network"},
        {[](Network& n) { n.sources.clear(); }, "nothing drives the network"},
        {[](Network& n) {
             // Ground, "in" and "out" are already there, so adding 2000 more gives the 2003 of the
             // message.
             for (int i = 0; i < kMaxNodes; ++i) n.node("x" + std::to_string(i));
         },
         "the network has 2003 nodes (limit 2000)"},
    };
    // A fresh lattice per case keeps the edits from adding up. `run` must report the same text as
    // `validate` and leave the time points empty and the step at 0.
    for (const Case& c : cases) {
        Network n = lattice();
        c.edit(n);
        EXPECT_EQ(validate(n), c.error);
        const Result r = run(n, {});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(r.t.empty());
        EXPECT_EQ(r.dt, 0);
    }
    // Equal even and odd impedances are the limit that is still allowed, an uncoupled pair; only
    // Zodd above Zeven is refused. Both conductors may also share their nodes.
    Network n = lattice();
    n.coupled_lines.push_back({1, 2, 1, 2, 50, 50, 1 * ns, 1 * ns, "P"});
    EXPECT_EQ(validate(n), "");
    EXPECT_EQ(validate(Network{}), "nothing drives the network");
}

TEST(SimRun, LatticeOfAnOpenLine) {
    const Result r = run(lattice(), {});
    ASSERT_TRUE(r.ok) << r.error;
    // Driver 20 ohm, line 50 ohm: 0.714 V launched, doubled at the open end, -0.4286 back.
    const double plateaus[] = {1.4286, 0.8163, 1.0787, 0.9663, 1.0145};
    // Waves reach the open end at 1, 3, 5, 7 and 9 ns, so even nanoseconds lie in the middle of a
    // plateau. A round trip multiplies the arriving step by -0.4286: 1.4286 - 0.6122 = 0.8163,
    // then + 0.2624 = 1.0787.
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(at(r, "out", (2 + 2 * k) * ns), plateaus[k], 1e-4) << k;
    EXPECT_NEAR(at(r, "out", 0.9 * ns), 0, 1e-9);
    // The reflection is back at the driver only at 2 ns, so at 1.5 ns the input still shows the
    // plain divider of 50 ohm against 20.
    EXPECT_NEAR(at(r, "in", 1.5 * ns), 50.0 / 70, 1e-4);
    const Metrics m = measure(r.t, r.wave("out")->v, 0, 1, 0, 0);
    ASSERT_TRUE(m.ok);
    // Both are relative to the 1 V swing: the first plateau lies 0.4286 above the final level, and
    // the second falls 0.1837 below it.
    EXPECT_NEAR(m.overshoot_pct, 42.86, 0.01);
    EXPECT_NEAR(m.ringback_pct, 18.37, 0.01);
    // The far end ramps to 1.4286 V in 25 ps, so it passes 0.5 V after 35 % of the ramp, 8.75 ps
    // after the line delay.
    EXPECT_NEAR(m.t50, 1 * ns + 25 * ps * 0.5 / (100.0 / 70), 2 * r.dt);
    // The ringing after the edge does not count against it: the wave later drops to 0.8163 V and
    // the edge is still monotonic.
    EXPECT_TRUE(m.monotonic);
    // One line: the step divides its delay, at least 8 steps, and no fractional note.
    EXPECT_NEAR(std::fmod(1 * ns / r.dt + 0.5, 1.0), 0.5, 1e-6);
    EXPECT_GE(1 * ns / r.dt, 8 - 1e-9);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0], "lossless lines, linear elements, time step " + HS::formatTime(r.dt, 3));
}

TEST(SimRun, SeriesMatchedStepAndRcCharge) {
    // 20 + 30 ohm behind the line: a clean 1 V step at the open end after td.
    Network n = lattice(50);
    // Half the step is launched, doubles to 1 V at the open end, and the returning half is
    // absorbed by the 50 ohm source. Nothing reflects a second time, so the output must stay flat
    // at later times.
    const Result r = run(n, {});
    ASSERT_TRUE(r.ok);
    for (double t : {1.1, 2.0, 3.5, 7.0, 15.0}) EXPECT_NEAR(at(r, "out", t * ns), 1, 1e-6) << t;
    EXPECT_NEAR(at(r, "in", 1.5 * ns), 0.5, 1e-6);

    // 1 kOhm and 1 pF: 1 - exp(-t / RC) within 0.5 %.
    Network rc;
    const int a = rc.node("a");
    // The ramp lasts 1 ps, a thousandth of the 1 ns time constant, so the formula for an ideal
    // step holds within the tolerance. With RC = 1 ns, t in nanoseconds is also t / RC.
    rc.sources.push_back({a, 1000, step(1, 0.8 * ps), "V"});
    rc.capacitors.push_back({a, 0, 1e-12, "C"});
    rc.probes = {{"a", a}};
    Options o;
    o.stop = 5 * ns;
    const Result q = run(rc, o);
    ASSERT_TRUE(q.ok) << q.error;
    for (double t : {0.5, 1.0, 2.0, 4.0}) {
        const double want = 1 - std::exp(-t);
        EXPECT_NEAR(at(q, "a", t * ns) / want, 1, 0.005) << t;
    }
}

TEST(SimRun, StepChoiceAndLimits) {
    // A second line of 1.0003 ns is read between steps of the 1 ns line's step.
    Network n = lattice();
    const int far = n.node("far");
    // The two delays have no practical common step, so the second is interpolated and the run says
    // so in an extra note, placed before the usual one.
    n.lines.push_back({n.node("out"), far, 50, 1.0003 * ns, "T2"});
    Result r = run(n, {});
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_EQ(r.notes[0], "delays that are not a whole number of " + HS::formatTime(r.dt, 3) +
                              " steps are read between steps (linear)");
    // A larger step is ignored, a smaller one used and snapped.
    Options o;
    o.step = 1 * ns;
    const double automatic = run(lattice(), {}).dt;
    EXPECT_EQ(run(lattice(), o).dt, automatic);
    o.step = 0.3 * ps;
    // 1 ns / 0.3 ps is 3333.3, which becomes 3333 whole steps per line delay. The step used is
    // therefore slightly longer than the one asked for.
    EXPECT_DOUBLE_EQ(run(lattice(), o).dt, 1 * ns / 3333);
    // Too many steps: refused before anything is solved.
    o = {};
    // With at least 8 steps per nanosecond of line delay, the 16.025 ns window needs more than 128
    // steps, so a limit of 100 must refuse it. The step of 0 shows that the result was left
    // unfilled.
    o.max_steps = 100;
    r = run(lattice(), o);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.dt, 0);
    EXPECT_EQ(r.error.rfind("the run needs ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find(" steps (limit 100): shorten the window or slow the edge"), std::string::npos);
    // A huge window saturates the count instead of overflowing it.
    o = {};
    // The quotient is far beyond a 64-bit integer, and converting such a double is undefined in
    // C++. The count must be capped before the conversion, hence the largest signed 64-bit value
    // in the message.
    o.stop = 1e300;
    r = run(lattice(), o);
    EXPECT_EQ(r.error, "the run needs 9223372036854775807 steps (limit 2000000): shorten the window or slow the edge");
    // A line far longer than the window never delivers its wave (its ring stays small).
    Network slow = lattice();
    // A delay of one second at 1 ps is 1e12 steps, while the window has only 2000. History sized
    // by the delay alone would exhaust memory.
    slow.lines[0].td = 1;
    o = {};
    o.stop = 2 * ns;
    o.step = 1 * ps;
    o.max_steps = 1e9;
    r = run(slow, o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NEAR(r.wave("out")->v.back(), 0, 1e-9);
    // Too many recorded samples.
    Network many = lattice();
    // Probes that repeat a name and node are accepted, yet they count towards the recorded
    // samples, which have a limit apart from the step count.
    for (int i = 0; i < 20000; ++i) many.probes.push_back({"p", 1});
    r = run(many, {});
    EXPECT_EQ(r.error.rfind("the run would record ", 0), 0u) << r.error;
}

TEST(SimRun, DcPointThroughACapacitorAndSingular) {
    // A node reached only through a capacitor sits at 0 V by its tiny leak.
    Network n;
    const int a = n.node("a"), b = n.node("b");
    n.sources.push_back({a, 50, step(1, 1 * ns), "V"});
    n.capacitors.push_back({a, b, 1e-12, "C"});
    std::vector<double> v;
    // `true` solves with the sources at their pulsed level. The result is indexed by node with
    // ground at 0, hence three entries. Without the leak, node b would have no DC path and its
    // matrix row would be empty.
    ASSERT_TRUE(Detail::dcSolve(n, true, v));
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[1], 1, 1e-9);
    EXPECT_NEAR(v[2], 0, 1e-9);
    // A source and a resistor to ground divide.
    n.resistors.push_back({a, 0, 50, "R"});
    ASSERT_TRUE(Detail::dcSolve(n, true, v));
    EXPECT_NEAR(v[1], 0.5, 1e-9);
    Detail::Lu lu;
    // Two equal rows have no unique solution, so the factoring must fail. The next matrix is
    // regular but has 0 as its first pivot, so it works only with a row exchange.
    EXPECT_FALSE(lu.factor({1, 1, 1, 1}, 2));
    EXPECT_TRUE(lu.factor({0, 2, 1, 1}, 2));
    // The matrix is stored row by row: 2y = 4 and x + y = 3 give x = 1 and y = 2. `solve`
    // overwrites the right-hand side with the answer.
    std::vector<double> x{4, 3};
    lu.solve(x);
    EXPECT_NEAR(x[0], 1, 1e-12);
    EXPECT_NEAR(x[1], 2, 1e-12);
}

TEST(SimMeasure, EdgesAndWindows) {
    const std::vector<double> t{0, 1, 2, 3, 4, 5, 6, 7};
    // Falling edge 1 -> 0 undershooting to -0.2, back to 0.
    Metrics m = measure(t, {1, 1, 0.5, -0.2, 0.04, 0, 0, 0}, 1, 0, 0, 0);
    ASSERT_TRUE(m.ok);
    // On a falling edge, overshoot is the travel below the final level (0.2 of the 1 V swing), and
    // ringback is the return above it afterwards (0.04).
    EXPECT_NEAR(m.overshoot_pct, 20, 1e-9);
    EXPECT_NEAR(m.ringback_pct, 4, 1e-9);
    EXPECT_NEAR(m.min_v, -0.2, 1e-12);
    EXPECT_EQ(m.max_v, 1);
    EXPECT_EQ(m.t50, 2);
    EXPECT_EQ(m.settle, 3);
    // Monotonic rise: no ringback, settles once within 5 %.
    m = measure(t, {0, 0.1, 0.5, 0.9, 0.97, 1, 1, 1}, 0, 1, 0, 0);
    EXPECT_EQ(m.ringback_pct, 0);
    // The 10 % level is met at t = 1 and the 90 % level at t = 3. That sample, 0.9, is also the
    // last one more than 5 % from the final level.
    EXPECT_EQ(m.rise_10_90, 2);
    EXPECT_EQ(m.settle, 3);
    EXPECT_TRUE(m.monotonic);
    // A dip on the way up.
    m = measure(t, {0, 0.3, 0.6, 0.5, 0.95, 1, 1, 1}, 0, 1, 0, 0);
    EXPECT_FALSE(m.monotonic);
    // The wave falls from 0.6 back to 0.5 before it completes the rise.
    EXPECT_NEAR(m.dip, 0.1, 1e-9);
    // Never settling: outside the band at the last sample.
    m = measure(t, {0, 1, 1, 1, 1, 1, 1, 0.5}, 0, 1, 0, 0);
    EXPECT_EQ(m.settle, -1);
    // Nothing measurable.
    EXPECT_FALSE(measure(t, std::vector<double>(8, 0), 0, 1, 9, 0).ok);
    // These inputs give no metrics: no swing between the levels, only two samples, and times and
    // values of different length. A failed measurement leaves the times at -1, so 0 is not
    // mistaken for a result.
    EXPECT_FALSE(measure(t, std::vector<double>(8, 0), 1, 1, 0, 0).ok);
    EXPECT_FALSE(measure({0, 1}, {0, 1}, 0, 1, 0, 0).ok);
    EXPECT_FALSE(measure(t, {0, 1}, 0, 1, 0, 0).ok);
    EXPECT_EQ(measure(t, {0, 1}, 0, 1, 0, 0).t50, -1);
}

TEST(SimRun, MatchedCoupledLineAgainstTheCrosstalkEstimate) {
    // Ze 60, Zo 40, homogeneous, every end on sqrt(Ze Zo); conductor 1 driven.
    const double ze = 60, zo = 40, z0 = std::sqrt(ze * zo), td = 2 * ns;
    Network n;
    const int a1 = n.node("a1"), a2 = n.node("a2"), b1 = n.node("b1"), b2 = n.node("b2");
    n.sources.push_back({a1, z0, step(1, 100 * ps), "V"});
    // The order is both near ends, then both far ends: a2 is the near end of the quiet conductor
    // and b2 its far end.
    n.coupled_lines.push_back({a1, a2, b1, b2, ze, zo, td, td, "P"});
    n.resistors = {{a2, 0, z0, "Ra2"}, {b1, 0, z0, "Rb1"}, {b2, 0, z0, "Rb2"}};
    n.probes = {{"a1", a1}, {"a2", a2}, {"b2", b2}};
    const Result r = run(n, {});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(r.notes.back().find("coupled pairs by their even / odd modes"), std::string::npos);
    HS::LineResult line;
    line.zeven.value = ze;
    line.zodd.value = zo;
    // The estimate takes delay per length, so dividing by the length of 0.1 and passing 0.1 below
    // gives back the same 2 ns.
    line.delay_even = line.delay_odd = td / 0.1;
    const HS::Est::Crosstalk x = HS::Est::crosstalk(line, 0.1, 100 * ps);
    // At 1 ns the 125 ps ramp is over and the far-end reflection, due at 4 ns, is not back. The
    // even and odd dividers are 60 / 109 and 40 / 89; their difference over their sum, about
    // 0.101, is the near-end ratio compared with the estimate.
    const double launched = at(r, "a1", 1 * ns);
    EXPECT_NEAR(at(r, "a2", 1 * ns) / launched, x.next, 0.02 * x.next);
    EXPECT_NEAR(at(r, "b2", 3 * ns), 0, 1e-6);  // no far-end crosstalk in a homogeneous pair
}

// A fixed seed repeats the same draws when a failure has to be studied. Networks may be valid or
// not; the rule tested is that a run either succeeds with matching sample counts or fails with a
// message. The deck writer gets the invalid networks too.
TEST(SimRun, RandomNetworksNeverCrash) {
    BvTest::Rng rng(31337);
    const double odd[] = {std::nan(""), std::numeric_limits<double>::infinity(), -1, 0, 1e300, 1e-300, 50, 1e-9};
    // One value in five is replaced by an extreme: NaN, infinity, negative, zero, huge or tiny.
    // One index in ten is drawn from -5 to 14, which includes negative nodes and nodes past the
    // end.
    auto value = [&](double typical) { return rng.chance(0.2) ? odd[rng.below(8)] : typical * rng.uniform(0.5, 2); };
    auto index = [&](int n) { return rng.chance(0.1) ? rng.below(20) - 5 : rng.below(n); };
    int ran = 0;
    for (int round = 0; round < 300; ++round) {
        Network n;
        const int N = 2 + rng.below(6);
        for (int i = 1; i < N; ++i) n.node("n" + std::to_string(i));
        n.sources.push_back({index(N), value(50), step(value(1), value(1e-10), value(0)), "V"});
        for (int k = 0; k < 3; ++k) n.resistors.push_back({index(N), index(N), value(50), "R"});
        n.capacitors.push_back({index(N), index(N), value(1e-12), "C"});
        n.inductors.push_back({index(N), index(N), value(1e-9), "L"});
        n.lines.push_back({index(N), index(N), value(50), value(1e-10), "T"});
        if (rng.chance(0.5))
            n.coupled_lines.push_back(
                {index(N), index(N), index(N), index(N), value(60), value(40), value(1e-10), value(1e-10), "P"});
        n.probes.push_back({"p", index(N)});
        Options o;
        o.stop = rng.chance(0.5) ? value(2e-9) : 0;
        // Extreme values can ask for enormous runs; this limit turns them into refusals and keeps
        // the 300 rounds short.
        o.max_steps = 20000;
        const Result r = run(n, o);
        EXPECT_EQ(r.ok, r.error.empty());
        if (r.ok) {
            ++ran;
            EXPECT_EQ(r.t.size(), r.waves.at(0).v.size());
        }
        (void)toSpice(n, o);
    }
    // Guards against a test that passes because all networks were rejected.
    EXPECT_GT(ran, 0);
}

TEST(SimTopology, PointToPointBuilds) {
    // An edit to the default net and the names it must produce. The vectors are compared whole, so
    // creation order counts as well as content.
    struct Case {
        void (*edit)(PointToPoint&);
        std::vector<std::string> nodes;
        std::vector<std::string> resistors;
        std::vector<std::string> probes;
    };
    const std::vector<std::string> dr{"driver", "receiver"};
    const Case cases[] = {
        {[](PointToPoint&) {}, {"0", "driver", "receiver"}, {"Rin"}, dr},
        {[](PointToPoint& p) { p.termination = Termination::Series; }, {"0", "driver", "line_in", "receiver"},
         {"Rseries", "Rin"}, {"driver", "receiver", "line_in"}},
        {[](PointToPoint& p) {
             // A series resistor of 0 is left out together with its "line_in" node, since
             // validation refuses a resistor of 0 ohm.
             p.termination = Termination::Series;
             p.r_series = 0;
         },
         {"0", "driver", "receiver"}, {"Rin"}, dr},
        {[](PointToPoint& p) { p.termination = Termination::Parallel; }, {"0", "driver", "receiver"}, {"Rin", "Rterm"}, dr},
        {[](PointToPoint& p) { p.termination = Termination::ParallelVtt; }, {"0", "driver", "receiver", "vtt"},
         {"Rin", "Rterm"}, dr},
        {[](PointToPoint& p) { p.termination = Termination::Thevenin; }, {"0", "driver", "receiver", "vdd"},
         {"Rin", "Rterm1", "Rterm2"}, dr},
        {[](PointToPoint& p) { p.termination = Termination::Ac; }, {"0", "driver", "receiver", "ac_mid"},
         {"Rin", "Rterm"}, dr},
        {[](PointToPoint& p) { p.l_driver = 1e-9; }, {"0", "driver", "driver_die", "receiver"}, {"Rin"}, dr},
        {[](PointToPoint& p) {
             p.stub_td = 1e-10;
             p.stub_at = 0.5;
         },
         {"0", "driver", "receiver", "via", "stub_end"}, {"stub_open", "Rin"}, dr},
        {[](PointToPoint& p) {
             // At position 0 the stub hangs directly on the driver node, so there is no "via" and
             // no split of the line.
             p.stub_td = 1e-10;
             p.stub_at = 0;
         },
         {"0", "driver", "receiver", "stub_end"}, {"stub_open", "Rin"}, dr},
        {[](PointToPoint& p) {
             // At position 1 the "via" node remains and the "join" resistor is added, in place of
             // a second line with a delay of 0, which validation would refuse.
             p.stub_td = 1e-10;
             p.stub_at = 1;
         },
         {"0", "driver", "receiver", "via", "stub_end"}, {"join", "stub_open", "Rin"}, dr},
    };
    for (const Case& c : cases) {
        PointToPoint p;
        c.edit(p);
        const Network n = build(p);
        EXPECT_EQ(n.nodes, c.nodes);
        std::vector<std::string> rs, probes;
        for (const auto& r : n.resistors) rs.push_back(r.name);
        for (const auto& [name, node] : n.probes) probes.push_back(name);
        EXPECT_EQ(rs, c.resistors);
        EXPECT_EQ(probes, c.probes);
        EXPECT_EQ(validate(n), "");
    }
    PointToPoint p;
    p.r_driver = 0;
    p.r_load = 0;
    const Network n = build(p);
    // Zero resistances are raised to small positive values, 0.001 ohm for the driver and 1 ohm for
    // the load, so the built network still passes validation.
    EXPECT_EQ(n.sources[0].r, 0.001);
    EXPECT_EQ(n.resistors[0].r, 1);
    p = {};
    p.stub_td = 1e-10;
    p.stub_at = 0.5;
    const Network s = build(p);
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_EQ(s.lines[0].name, "line1");
    EXPECT_EQ(s.lines[1].name, "line2");
    EXPECT_EQ(s.lines[2].name, "stub");
}

TEST(SimTopology, DefaultPlans) {
    // The automatic window, step and step count expected for a default network.
    struct Case {
        Network net;
        double stop, dt;
        std::size_t steps;
    };
    MultiDrop tee;
    tee.topology = 1;
    const Case cases[] = {
        {build(PointToPoint{}), 17.25 * ns, 5 * ps, 3450},
        {build(DiffPair{}), 8.3825 * ns, 1.5625 * ps, 5365},
        {build(MultiDrop{}), 13.41 * ns, 3.75 * ps, 3576},
    };
    // The count is the window over the step, rounded up: 8.3825 ns / 1.5625 ps = 5364.8 gives
    // 5365. The sample at t = 0 adds one more time point.
    for (const Case& c : cases) {
        EXPECT_NEAR(Detail::autoStop(c.net), c.stop, 1e-21);
        const Result r = run(c.net, {});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_NEAR(r.dt, c.dt, 1e-24);
        EXPECT_EQ(r.t.size(), c.steps + 1);
    }
    EXPECT_TRUE(run(build(tee), {}).ok);
}

TEST(SimTopology, PointToPointRuns) {
    PointToPoint p;
    p.v_high = 1;
    p.r_driver = 20;
    p.c_load = 0;
    HS::Sim::Run r = simulate(p);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_GE(r.waves.size(), 3u);
    EXPECT_EQ(r.waves[0].name, "source");
    EXPECT_EQ(r.waves[0].v.back(), 1);
    EXPECT_TRUE(r.receiver.ok);
    // The same 20 ohm into 50 ohm case as the lattice, now through the builder, so the overshoot
    // must agree.
    EXPECT_NEAR(r.receiver.overshoot_pct, 42.86, 0.1);
    EXPECT_NEAR(r.receiver.final_v, 1, 1e-4);
    EXPECT_EQ(r.termination_power, 0);
    ASSERT_EQ(r.assumptions.size(), 2u);
    EXPECT_EQ(r.assumptions[1], "ideal driver: a linear ramp behind 20.0 ohm (no IBIS model, no supply bounce)");
    // Parallel to ground with v_low 0: half the high state's V^2 / R.
    p.termination = Termination::Parallel;
    r = simulate(p);
    const double v = 50.0 / 70;
    // The high state puts 0.714 V on 50 ohm, about 10.2 mW; low half of the time, the average is
    // 5.1 mW.
    EXPECT_NEAR(r.termination_power, v * v / 50 / 2, 1e-6);
    p.termination = Termination::Series;
    p.stub_td = 1e-10;
    p.stub_at = 0.4;
    r = simulate(p);
    EXPECT_EQ(r.termination_power, 0);
    EXPECT_EQ(r.assumptions.back(), "stub: open line of 100 ps at 40 % of the route");
    p = {};
    p.z0 = -1;
    r = simulate(p);
    EXPECT_FALSE(r.ok);
    // The first word is the kind of element and the second its name, which is also "line". A
    // failed run returns no assumptions and no receiver metrics.
    EXPECT_EQ(r.error, "line line: needs Z0 > 0 and a delay > 0");
    EXPECT_TRUE(r.assumptions.empty());
    EXPECT_FALSE(r.receiver.ok);
}

TEST(SimTopology, Proposals) {
    PointToPoint p;
    std::vector<Proposal> list = proposeTerminations(p);
    ASSERT_EQ(list.size(), 5u);
    const Termination kinds[] = {Termination::None, Termination::Series, Termination::Parallel, Termination::Thevenin,
                                 Termination::Ac};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list[i].kind, kinds[i]);
        EXPECT_EQ(list[i].net.termination, kinds[i]);
    }
    EXPECT_EQ(list[1].net.r_series, 30);
    EXPECT_EQ(list[1].why.rfind("Rdriver + R = Z0 (20 + 30.0 = 50 ohm). Half the swing", 0), 0u);
    EXPECT_EQ(list[2].net.r_term, 50);
    EXPECT_EQ(list[3].net.r_term, 100);
    // Two resistors of 100 ohm appear in parallel to the signal and so match the 50 ohm line.
    EXPECT_EQ(list[3].net.r_term2, 100);
    EXPECT_EQ(list[3].net.v_tt, 3.3);
    // 6 x 1 ns / 50 ohm = 120 pF. RC is then 6 ns, three round trips of 2 ns.
    EXPECT_DOUBLE_EQ(list[4].net.c_term, 1.2e-10);
    EXPECT_EQ(list[4].why.rfind("R = Z0 in series with C = 6 TD / Z0 (120 pF, RC = three round trips)", 0), 0u);
    p.r_driver = 60;
    list = proposeTerminations(p);
    // 50 - 60 would be negative, so the value stops at 0 and the proposal stays in the list with a
    // different reason.
    EXPECT_EQ(list[1].net.r_series, 0);
    EXPECT_EQ(list[1].why, "The driver alone is already at or above Z0: a series resistor would only slow the edge.");
    EXPECT_STREQ(terminationName(Termination::Thevenin), "Thevenin (split)");
    // Values outside the enum still give a text: "?" here, but "None" for the differential kinds
    // below.
    EXPECT_STREQ(terminationName(static_cast<Termination>(9)), "?");
    EXPECT_STREQ(diffTerminationName(DiffTermination::CenterTap), "Center-tapped (R/2 + R/2, C to GND)");
    EXPECT_STREQ(diffTerminationName(static_cast<DiffTermination>(7)), "None");
    DiffTermination d = DiffTermination::Across;
    // Ids are matched by exact case, so "Across" is refused. A known id writes its kind through
    // the reference.
    EXPECT_FALSE(diffTerminationFromId("Across", d));
    EXPECT_TRUE(diffTerminationFromId("to_ground", d));
    EXPECT_EQ(d, DiffTermination::ToGround);
}

TEST(SimTopology, PairRuns) {
    DiffPair d;
    d.skew = -10 * ps;
    const Network n = build(d);
    // A negative skew delays the P leg instead of giving the N leg a negative start time.
    EXPECT_EQ(n.sources[0].source.delay, 10 * ps);
    EXPECT_EQ(n.sources[1].source.delay, 0);
    DiffRun r = simulate(d);
    ASSERT_TRUE(r.ok) << r.error;
    // 0.4 V legs behind 50 ohm each into 100 ohm across: +-0.2 V.
    EXPECT_NEAR(r.diff_swing, 0.4, 1e-3);
    EXPECT_TRUE(r.diff.ok);
    ASSERT_GE(r.waves.size(), 6u);
    EXPECT_EQ(r.waves[4].name, "diff");
    EXPECT_EQ(r.waves[5].name, "common");
    // The notes first: the odd mode's 500 ps sets the step, the even mode's 520 ps falls between.
    ASSERT_EQ(r.assumptions.size(), 4u);
    EXPECT_EQ(r.assumptions[0].rfind("delays that are not a whole number of", 0), 0u);
    EXPECT_EQ(r.assumptions[2], "ideal drivers: two opposite ramps behind 50.0 ohm each, the N leg 10 ps early");
    EXPECT_EQ(r.assumptions.back(), "a resistor across terminates the odd mode only: common-mode energy is not absorbed");
    for (DiffTermination t : {DiffTermination::None, DiffTermination::ToGround, DiffTermination::CenterTap}) {
        // Resetting the pair drops the skew set above and the extra length of the previous pass.
        d = {};
        d.termination = t;
        d.extra_p = 20 * ps;
        r = simulate(d);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.assumptions.back(), "one leg longer by 20 ps, modelled as an uncoupled stretch at the receiver");
    }
}

TEST(SimTopology, MultiDropRuns) {
    MultiDrop m;
    // A request for 0 loads is raised to one.
    m.loads = 0;
    MultiRun r = simulate(m);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.loads.size(), 1u);
    EXPECT_EQ(r.loads[0].name, "load1");
    EXPECT_EQ(r.assumptions.back(), "fly-by: 1 loads along one line, terminated to 0.60 V through 40 ohm");
    m = {};
    r = simulate(m);
    ASSERT_EQ(r.loads.size(), 4u);
    // Loads are listed from the driver outwards, so the flight times must strictly increase.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_GT(r.loads[i].flight, r.loads[i - 1].flight);
    m.topology = 1;
    m.terminated = false;
    m.stub_td = 50 * ps;
    r = simulate(m);
    // The tee has two loads although the default load count, which gave four above, was not
    // changed.
    ASSERT_EQ(r.loads.size(), 2u);
    EXPECT_EQ(r.loads[1].name, "loadB");
    EXPECT_EQ(r.assumptions.back(), "tee: a trunk splitting into two branches, unterminated");
    m = {};
    m.loads = kMaxFlyByLoads + 1;
    r = simulate(m);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "a fly-by takes at most 256 loads (asked for 257)");
    m.loads = 2000000000;
    // `build` itself caps the load count, so even this request makes a small network: one probe
    // per load plus one more. Only `simulate` reports the excess as an error.
    EXPECT_EQ(build(m).probes.size(), static_cast<std::size_t>(kMaxFlyByLoads) + 1);
}

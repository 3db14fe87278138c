// Ready net shapes on the transient solver: point-to-point with six terminations and a stub,
// a driven pair with four, fly-by and tee multi-drop nets, and termination proposals.

#include "hs/sim/sim.h"
#include "hs/sim/sim_detail.h"
#include "hs/units.h"

#include <algorithm>
#include <cmath>

namespace HS::Sim {

namespace Detail {

// Builds ready-made networks from a few parameters, runs them and condenses the waves into edge
// metrics, termination power and a list of assumptions. Each build function names its nodes,
// elements and probes; the matching simulate finds waves and DC levels again by those names, so a
// rename has to be made on both sides. simulate runs the transient first and returns early if it
// failed, then solves the low and high DC states, which give the levels the waves are measured
// against. The termination power comes from the same DC states, summed over the resistors whose
// names begin with Rterm.
double terminationPower(const Network& net, bool high) {
    std::vector<double> v;
    if (!dcSolve(net, high, v)) return 0;
    double p = 0;
    for (const auto& r : net.resistors) {
        // The prefix test also takes in Rterm1, Rterm2, Rterm_p and the like, while Rseries and
        // the Rin input resistors are left out.
        if (r.name.rfind("Rterm", 0) != 0) continue;
        const double d = v[r.a] - v[r.b];
        p += d * d / r.r;
    }
    return p;
}

} // namespace Detail

namespace {

Source waveform(double lo, double hi, double delay, double rise, double fall, double width, double period) {
    Source s;
    s.v_initial = lo;
    s.v_pulsed = hi;
    s.delay = delay;
    s.rise = rise;
    s.fall = fall;
    s.width = width;
    s.period = period;
    return s;
}

void addSource(Network& n, const std::string& name, int node, double r, const Source& s) {
    n.sources.push_back({node, r, s, name});
}

// A constant rail of v volts behind 1 mOhm.
void addRail(Network& n, const std::string& name, int node, double v) {
    // Equal levels make the source constant in both DC states. The rise still has to be above 0
    // for validation, and at 1 ns it also holds the time step to 31.25 ps or less.
    addSource(n, name, node, 0.001, waveform(v, v, 0, 1e-9, 0, 0, 0));
}

void addR(Network& n, const std::string& name, int a, int b, double r) { n.resistors.push_back({a, b, r, name}); }
void addC(Network& n, const std::string& name, int a, int b, double c) { n.capacitors.push_back({a, b, c, name}); }
void addLine(Network& n, const std::string& name, int a, int b, double z0, double td) {
    n.lines.push_back({a, b, z0, td, name});
}
// Looks the node up by name and would add it if it were missing, so a probe belongs after the node
// it watches has been connected.
void probe(Network& n, const std::string& name) { n.probes.push_back({name, n.node(name)}); }

Options optionsFor(double window) {
    Options o;
    // A window of 0 or less leaves the choice to autoStop, and the step of 0 below leaves it to
    // timeStep.
    o.stop = window;
    o.step = 0;
    o.max_steps = 2000000;
    return o;
}

// The node's DC voltage, NaN when it is not in the state.
double levelOf(const Network& net, const std::vector<double>& v, const std::string& name) {
    for (std::size_t i = 0; i < net.nodes.size() && i < v.size(); ++i)
        if (net.nodes[i] == name) return v[i];
    return std::nan("");
}

// The measuring window's end: the start of the return edge of a pulse, else the last time.
double windowEnd(double delay, double rise, double width) { return width > 0 ? delay + rise / 0.8 + width : 0; }

// The reference levels are the DC solutions, not the first and last samples, so overshoot and
// settling refer to the true final value even if the wave is still ringing at the end. A wave that
// was not recorded gives default metrics.
Metrics measureWave(const Result& r, const Network& net, const std::vector<double>& lo, const std::vector<double>& hi,
                    const std::string& name, double from, double to) {
    const Wave* w = r.wave(name);
    if (!w) return Metrics{};
    return measure(r.t, w->v, levelOf(net, lo, name), levelOf(net, hi, name), from, to);
}

} // namespace

// Lays out driver, optional series resistor, line and receiver from left to right, then adds the
// load and the parts of the chosen termination. The values are not checked here; run rejects
// unusable ones through validate.
Network build(const PointToPoint& p) {
    Network n;
    const int driver = n.node("driver");
    const Source s = waveform(p.v_low, p.v_high, p.delay, p.rise, p.fall, p.width, p.period);
    // A driver of 0 ohm is raised to 1 milliohm, since a source needs a positive resistance.
    const double rd = std::max(p.r_driver, 0.001);
    if (p.l_driver > 0) {
        // With a driver inductance the source moves to an inner node, and the driver node is the
        // far side of the inductor.
        const int die = n.node("driver_die");
        addSource(n, "Vdrv", die, rd, s);
        n.inductors.push_back({die, driver, p.l_driver, "Lpkg"});
    } else {
        addSource(n, "Vdrv", driver, rd, s);
    }
    int start = driver;
    bool lineIn = false;
    // A series resistance of 0 adds neither the resistor nor the line_in node, and the line starts
    // at the driver.
    if (p.termination == Termination::Series && p.r_series > 0) {
        start = n.node("line_in");
        addR(n, "Rseries", driver, start, p.r_series);
        lineIn = true;
    }
    const int rx = n.node("receiver");
    // Without a stub the route is a single line. With one it is split at the stub position: 1 ns
    // with the stub at 0.25 becomes 0.25 ns and 0.75 ns.
    if (!(p.stub_td > 0)) {
        addLine(n, "line", start, rx, p.z0, p.td);
    } else {
        const double at = std::clamp(p.stub_at, 0.0, 1.0);
        int point = start;
        // A first piece shorter than 0.1 % of the route is left out and the stub attaches to the
        // start. The time step is at most an eighth of the shortest delay, so a sliver of line
        // would multiply the step count.
        if (p.td * at > 0.001 * p.td) {
            point = n.node("via");
            addLine(n, "line1", start, point, p.z0, p.td * at);
        }
        // For the same reason a tiny last piece becomes a 1 milliohm link, which keeps the
        // receiver a node of its own.
        if (p.td * (1 - at) > 0.001 * p.td) addLine(n, "line2", point, rx, p.z0, p.td * (1 - at));
        else addR(n, "join", point, rx, 0.001);
        const int end = n.node("stub_end");
        addLine(n, "stub", point, end, p.stub_z0, p.stub_td);
        // One gigaohm stands for the open end of the stub.
        addR(n, "stub_open", end, 0, 1e9);
    }
    if (p.c_load > 0) addC(n, "Cin", rx, 0, p.c_load);
    // The load resistor is present in every variant and is held to at least 1 ohm, so a resistance
    // of 0 cannot fail validation.
    addR(n, "Rin", rx, 0, std::max(p.r_load, 1.0));
    switch (p.termination) {
    case Termination::Parallel: addR(n, "Rterm", rx, 0, p.r_term); break;
    case Termination::ParallelVtt: {
        const int vtt = n.node("vtt");
        addRail(n, "Vtt", vtt, p.v_tt);
        addR(n, "Rterm", rx, vtt, p.r_term);
        break;
    }
    case Termination::Thevenin: {
        const int vdd = n.node("vdd");
        // v_tt serves as the supply voltage of the upper resistor here, and as the termination
        // voltage in the ParallelVtt case.
        addRail(n, "Vdd", vdd, p.v_tt);
        addR(n, "Rterm1", rx, vdd, p.r_term);
        addR(n, "Rterm2", rx, 0, p.r_term2);
        break;
    }
    case Termination::Ac: {
        // The capacitor blocks DC, so the resistor carries practically no steady current and the
        // reported power is 0.
        const int mid = n.node("ac_mid");
        addR(n, "Rterm", rx, mid, p.r_term);
        addC(n, "Cterm", mid, 0, p.c_term);
        break;
    }
    default: break;
    }
    probe(n, "driver");
    probe(n, "receiver");
    // Probing line_in without the series resistor would create an unconnected node.
    if (lineIn) probe(n, "line_in");
    return n;
}

// Adds the ideal source wave to the recorded ones and measures driver and receiver over the same
// window.
Run simulate(const PointToPoint& p) {
    Run out;
    const Network net = build(p);
    // Assigns the base part alone; the metrics of the derived Run keep their defaults until they
    // are set below.
    static_cast<Result&>(out) = run(net, optionsFor(p.window));
    if (!out.ok) return out;
    const Source s = waveform(p.v_low, p.v_high, p.delay, p.rise, p.fall, p.width, p.period);
    Wave src;
    src.name = "source";
    src.v.reserve(out.t.size());
    // The unloaded waveform at the recorded times, so it lines up sample by sample with the solved
    // waves.
    for (double t : out.t) src.v.push_back(s.value(t));
    out.waves.insert(out.waves.begin(), std::move(src));
    std::vector<double> lo, hi;
    Detail::dcSolve(net, false, lo);
    Detail::dcSolve(net, true, hi);
    const double to = windowEnd(p.delay, p.rise, p.width);
    out.receiver = measureWave(out, net, lo, hi, "receiver", p.delay, to);
    out.driver = measureWave(out, net, lo, hi, "driver", p.delay, to);
    // The mean of the high and low states, which corresponds to a signal spending half its time in
    // each.
    const double power = (Detail::terminationPower(net, true) + Detail::terminationPower(net, false)) / 2;
    // Drops the residue that the solver's tiny leak conductances leave in a termination without DC
    // current.
    out.termination_power = power < 1e-9 ? 0 : power;
    out.assumptions = out.notes;
    out.assumptions.push_back("ideal driver: a linear ramp behind " + fixed(p.r_driver, 1) +
                              " ohm (no IBIS model, no supply bounce)");
    if (p.stub_td > 0)
        out.assumptions.push_back("stub: open line of " + formatTime(p.stub_td, 3) + " at " +
                                  fixed(p.stub_at * 100, 0) + " % of the route");
    return out;
}

// Each proposal is a full copy of the input with the changed values for its kind, ready to be
// passed to simulate. The copies keep fields their termination does not use, and build ignores
// those.
std::vector<Proposal> proposeTerminations(const PointToPoint& p) {
    const double Z0 = p.z0, Rd = p.r_driver, TD = p.td;
    std::vector<Proposal> out;
    auto add = [&](Termination kind, PointToPoint net, std::string why) {
        net.termination = kind;
        out.push_back({kind, net, std::move(why)});
    };
    add(Termination::None, p,
        "Baseline: the receiver's own input only. Every edge reflects at the open end and again at the driver until "
        "the line settles.");
    {
        PointToPoint n = p;
        // Z0 of 50 ohm and a driver of 20 ohm give 30 ohm. A driver at or above Z0 gives 0, and
        // build then leaves the resistor out.
        const double R = std::max(Z0 - Rd, 0.0);
        n.r_series = R;
        add(Termination::Series, n,
            R > 0.5 ? "Rdriver + R = Z0 (" + fixed(Rd, 0) + " + " + fixed(R, 1) + " = " + fixed(Z0, 0) +
                          " ohm). Half the swing is launched, the open receiver doubles it to the full swing, and the "
                          "driver absorbs the return. No DC power. Best for ONE receiver at the far end: loads along "
                          "the line see a half-step plateau."
                    : "The driver alone is already at or above Z0: a series resistor would only slow the edge.");
    }
    {
        PointToPoint n = p;
        n.r_term = Z0;
        add(Termination::Parallel, n,
            "R = Z0 (" + fixed(Z0, 0) +
                " ohm) to GND at the receiver absorbs the wave: no reflection. It draws V/R while high and divides "
                "the swing with the driver's resistance.");
    }
    {
        PointToPoint n = p;
        n.r_term = n.r_term2 = 2 * Z0;
        // build reads the supply of this termination from v_tt, so the high level is stored there.
        n.v_tt = p.v_high;
        add(Termination::Thevenin, n,
            "R1 = R2 = 2 Z0 (" + fixed(2 * Z0, 0) +
                " ohm) to VDD and GND: their parallel value is Z0 and the line rests at VDD/2. Matched, but current "
                "flows through both resistors all the time.");
    }
    {
        PointToPoint n = p;
        n.r_term = Z0;
        // With 1 ns and 50 ohm this is 120 pF, and RC is 6 ns, three round trips of 2 ns.
        n.c_term = 6 * TD / Z0;
        add(Termination::Ac, n,
            "R = Z0 in series with C = 6 TD / Z0 (" + formatSI(6 * TD / Z0, "F", 3) +
                ", RC = three round trips): matched for the edge, no DC current. The RC slows a long run of "
                "identical bits, so it suits clocks better than data.");
    }
    return out;
}

// Drives two legs with opposite ramps through a coupled pair, then through an optional uncoupled
// extra length per leg to the receivers.
Network build(const DiffPair& d) {
    Network n;
    const int txp = n.node("tx_p"), txn = n.node("tx_n");
    const double r = std::max(d.r_driver, 0.001);
    addSource(n, "Vp", txp, r,
              waveform(d.v_low, d.v_high, d.skew < 0 ? d.delay - d.skew : d.delay, d.rise, d.fall, d.width, d.period));
    addSource(n, "Vn", txn, r,
              waveform(d.v_high, d.v_low, d.delay + std::max(d.skew, 0.0), d.rise, d.fall, d.width, d.period));
    const int ep = n.node("pair_end_p"), en = n.node("pair_end_n");
    // The order is both near ends, then both far ends, P before N; swapping one end would cross
    // the legs.
    n.coupled_lines.push_back({txp, txn, ep, en, d.z_even, d.z_odd, d.td_even, d.td_odd, "pair"});
    const int rxp = n.node("rx_p"), rxn = n.node("rx_n");
    if (d.extra_p > 0) addLine(n, "extra_p", ep, rxp, d.z0, d.extra_p);
    else addR(n, "join_p", ep, rxp, 0.001);
    if (d.extra_n > 0) addLine(n, "extra_n", en, rxn, d.z0, d.extra_n);
    else addR(n, "join_n", en, rxn, 0.001);
    if (d.c_load > 0) {
        addC(n, "Cin_p", rxp, 0, d.c_load);
        addC(n, "Cin_n", rxn, 0, d.c_load);
    }
    addR(n, "Rin_p", rxp, 0, 1e6);
    addR(n, "Rin_n", rxn, 0, 1e6);
    switch (d.termination) {
    // One resistor between the legs; the ToGround case below puts the full r_term on each leg
    // instead.
    case DiffTermination::Across: addR(n, "Rterm", rxp, rxn, d.r_term); break;
    case DiffTermination::ToGround:
        addR(n, "Rterm_p", rxp, 0, d.r_term);
        addR(n, "Rterm_n", rxn, 0, d.r_term);
        break;
    case DiffTermination::CenterTap: {
        const int c = n.node("center");
        // Two halves in series still give r_term between the legs: 100 ohm becomes 50 and 50, with
        // the middle held by the capacitor.
        addR(n, "Rterm_p", rxp, c, d.r_term / 2);
        addR(n, "Rterm_n", c, rxn, d.r_term / 2);
        addC(n, "Ccenter", c, 0, d.c_term);
        break;
    }
    default: break;
    }
    for (const char* p : {"tx_p", "tx_n", "rx_p", "rx_n"}) probe(n, p);
    return n;
}

DiffRun simulate(const DiffPair& d) {
    DiffRun out;
    const Network net = build(d);
    static_cast<Result&>(out) = run(net, optionsFor(d.window));
    if (!out.ok) return out;
    // These pointers lead into out.waves, so the derived waves are built separately and appended
    // after the last use of them.
    const Wave* p = out.wave("rx_p");
    const Wave* q = out.wave("rx_n");
    if (!p || !q) return out;
    Wave diff, common;
    diff.name = "diff";
    common.name = "common";
    for (std::size_t i = 0; i < out.t.size(); ++i) {
        diff.v.push_back(p->v[i] - q->v[i]);
        common.v.push_back((p->v[i] + q->v[i]) / 2);
    }
    std::vector<double> L, H;
    Detail::dcSolve(net, false, L);
    Detail::dcSolve(net, true, H);
    // The difference of the two legs' DC levels. Unloaded legs switching between 0 and 1 V go from
    // -1 to +1 V, so the differential swing is 2 V.
    const double low = levelOf(net, L, "rx_p") - levelOf(net, L, "rx_n");
    const double high = levelOf(net, H, "rx_p") - levelOf(net, H, "rx_n");
    const double from = d.delay + std::min(d.skew, 0.0);
    out.diff = measure(out.t, diff.v, low, high, from, windowEnd(d.delay, d.rise, d.width));
    out.diff_swing = high - low;
    // Starting values beyond any real voltage; if no sample falls in the window, mx stays below mn
    // and the result is 0.
    double mx = -1e300, mn = 1e300;
    for (std::size_t i = 0; i < out.t.size(); ++i) {
        if (out.t[i] < from) continue;
        mx = std::max(mx, common.v[i]);
        mn = std::min(mn, common.v[i]);
    }
    out.common_mode_pk_pk = mx > mn ? mx - mn : 0;
    // Appending can move the storage of waves, after which p and q must not be used.
    out.waves.push_back(std::move(diff));
    out.waves.push_back(std::move(common));
    out.assumptions = out.notes;
    std::string drv = "ideal drivers: two opposite ramps behind " + fixed(d.r_driver, 1) + " ohm each";
    if (d.skew != 0)
        drv += ", the N leg " + formatTime(std::fabs(d.skew), 3) + (d.skew > 0 ? " late" : " early");
    out.assumptions.push_back(drv);
    if (d.extra_p > 0 || d.extra_n > 0)
        out.assumptions.push_back("one leg longer by " + formatTime(std::max(d.extra_p, d.extra_n), 3) +
                                  ", modelled as an uncoupled stretch at the receiver");
    if (d.termination == DiffTermination::Across)
        out.assumptions.push_back("a resistor across terminates the odd mode only: common-mode energy is not absorbed");
    return out;
}

namespace {

// Treats zero or negative load counts as one load, in the built network and in the description
// alike.
int flyByLoads(const MultiDrop& m) { return std::max<int>(m.loads, 1); }

// Hangs one receiver on a tap, through a stub line or a 1 milliohm link, and probes it. simulate
// later takes every probe except the driver as a load.
void addLoad(Network& n, const MultiDrop& m, const std::string& name, int tap) {
    const int node = n.node(name);
    if (m.stub_td > 0) addLine(n, "stub_" + name, tap, node, m.stub_z0, m.stub_td);
    else addR(n, "join_" + name, tap, node, 0.001);
    if (m.c_load > 0) addC(n, "C_" + name, node, 0, m.c_load);
    addR(n, "Rin_" + name, node, 0, 1e6);
    probe(n, name);
}

} // namespace

Network build(const MultiDrop& m) {
    Network n;
    const int driver = n.node("driver");
    addSource(n, "Vdrv", driver, std::max(m.r_driver, 0.001),
              waveform(m.v_low, m.v_high, m.delay, m.rise, m.fall, m.width, m.period));
    probe(n, "driver");
    int vtt = -1;
    // Creates the termination rail on first use. Both ends of a tee therefore share one rail, and
    // an unterminated net has none.
    auto rail = [&] {
        if (vtt < 0) {
            vtt = n.node("vtt");
            addRail(n, "Vtt", vtt, m.v_tt);
        }
        return vtt;
    };
    // Topology 0 is the fly-by chain; every other value builds the tee.
    if (m.topology == 0) {
        // Caps the chain for direct callers; simulate rejects a larger count before it gets here.
        const int count = std::min(flyByLoads(m), kMaxFlyByLoads);
        int prev = driver;
        for (int k = 1; k <= count; ++k) {
            const std::string id = std::to_string(k);
            const int tap = n.node("tap" + id);
            // The first segment has the lead-in delay m.td and the later ones the spacing
            // m.between. With three loads the last tap is m.td plus twice m.between from the
            // driver.
            addLine(n, "seg" + id, prev, tap, m.z0, k == 1 ? m.td : m.between);
            addLoad(n, m, "load" + id, tap);
            prev = tap;
        }
        // prev is the last tap here, so the resistor ends the main line and not a load's stub.
        if (m.terminated) addR(n, "Rterm", prev, rail(), m.r_term);
    } else {
        const int split = n.node("split");
        addLine(n, "trunk", driver, split, m.z0, m.trunk);
        const int ea = n.node("end_a"), eb = n.node("end_b");
        addLine(n, "branch_a", split, ea, m.z0, m.branch_a);
        addLine(n, "branch_b", split, eb, m.z0, m.branch_b);
        addLoad(n, m, "loadA", ea);
        addLoad(n, m, "loadB", eb);
        if (m.terminated) {
            addR(n, "Rterm_a", ea, rail(), m.r_term);
            addR(n, "Rterm_b", eb, rail(), m.r_term);
        }
    }
    return n;
}

MultiRun simulate(const MultiDrop& m) {
    MultiRun out;
    // Refused up front, because build would shorten the chain and the result would describe fewer
    // loads than requested.
    if (m.topology == 0 && m.loads > kMaxFlyByLoads) {
        out.error = "a fly-by takes at most " + std::to_string(kMaxFlyByLoads) + " loads (asked for " +
                    std::to_string(m.loads) + ")";
        return out;
    }
    const Network net = build(m);
    static_cast<Result&>(out) = run(net, optionsFor(m.window));
    if (!out.ok) return out;
    std::vector<double> lo, hi;
    Detail::dcSolve(net, false, lo);
    Detail::dcSolve(net, true, hi);
    const double to = windowEnd(m.delay, m.rise, m.width);
    // The moment the source ramp passes 50 %: a rise of 0.8 ns is a 1 ns ramp, so 0.5 ns after the
    // delay.
    const double source50 = m.delay + 0.5 * m.rise / 0.8;
    for (const auto& [name, node] : net.probes) {
        if (name == "driver" || !out.wave(name)) continue;
        MultiRun::Load l;
        l.name = name;
        l.metrics = measureWave(out, net, lo, hi, name, m.delay, to);
        // Flight time runs from the source's 50 % point to the load's. The -1 of a load that did
        // not reach 50 % is passed on unchanged rather than subtracted from.
        l.flight = l.metrics.t50 == -1 ? -1 : l.metrics.t50 - source50;
        out.loads.push_back(std::move(l));
    }
    out.assumptions = out.notes;
    std::string line =
        m.topology != 0 ? "tee: a trunk splitting into two branches"
                        : "fly-by: " + std::to_string(flyByLoads(m)) + " loads along one line";
    line += m.terminated ? ", terminated to " + fixed(m.v_tt, 2) + " V through " + fixed(m.r_term, 0) + " ohm"
                         : ", unterminated";
    out.assumptions.push_back(line);
    return out;
}

} // namespace HS::Sim

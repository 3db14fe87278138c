// Transient solve of a small network: validation, the fixed step, the DC operating point,
// trapezoidal companions for C and L, characteristic delays for the lines, and the edge
// measures of one recorded wave.

#include "hs/sim/sim.h"
#include "hs/sim/sim_detail.h"
#include "hs/units.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace HS::Sim {

using Detail::Lu;

// Turns a network of nodes and elements into recorded voltage waves with a fixed-step nodal solve,
// and reduces a wave to edge figures. run passes the network to runImpl, which validates it, picks
// the step, factors one conductance matrix and finds the DC state that seeds the histories. Each
// step then builds a right-hand side from sources and histories, solves it with the stored factors
// and writes the new histories, in that order. The step must stay constant during a run because
// the companion conductances and the delay lengths are derived from it. Node 0 is ground, so
// matrices cover nodes 1 to N-1 and node i sits in row i-1.
double Source::value(double t) const {
    double x = t - delay;
    if (x < 0) return v_initial;
    // The delay is taken off before folding, so it postpones the first pulse and is not repeated
    // in later periods.
    if (period > 0) x = std::fmod(x, period);
    // rise is a 10 to 90 % time, which is 0.8 of a linear ramp: a rise of 0.8 ns gives a full ramp
    // of 1 ns. The tiny floor keeps the division below away from zero.
    const double tr = std::max(rise / 0.8, 1e-18);
    if (x < tr) return v_initial + x * (v_pulsed - v_initial) / tr;
    // A width of 0 or less means a step: the pulsed level holds and the falling ramp below is not
    // reached.
    if (width <= 0 || x < tr + width) return v_pulsed;
    // A fall time that is not positive borrows the rise time.
    const double tf = std::max((fall > 0 ? fall : rise) / 0.8, 1e-18);
    if (x < tr + width + tf) return v_pulsed - (v_pulsed - v_initial) * (x - tr - width) / tf;
    return v_initial;
}

// Finds a node by name or appends it, so asking twice for a name gives the same index. Nodes are
// only added at the end here, so indices already stored in elements stay valid.
int Network::node(const std::string& name) {
    if (name == "0" || name == "gnd") return 0;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i] == name) return static_cast<int>(i);
    nodes.push_back(name);
    return static_cast<int>(nodes.size()) - 1;
}

// The pointer refers to an element of waves and becomes invalid when that vector grows or is
// reassigned. With duplicate names the first wave wins.
const Wave* Result::wave(const std::string& name) const {
    for (const Wave& w : waves)
        if (w.name == name) return &w;
    return nullptr;
}

namespace {

// Greater than 0 and finite; NaN fails.
bool positive(double x) { return x > 0 && std::isfinite(x); }

// The times may be zero or negative here; the caller checks the sign of the rise separately.
bool finite(const Source& s) {
    return std::isfinite(s.v_initial) && std::isfinite(s.v_pulsed) && std::isfinite(s.delay) &&
           std::isfinite(s.rise) && std::isfinite(s.fall) && std::isfinite(s.width) && std::isfinite(s.period);
}

// A double as a signed 64-bit count, saturating; NaN counts as the largest.
std::int64_t saturate(double x) {
    // The bound lies just under 2^63, about 9.22e18, because casting a double outside the
    // integer's range is undefined. The negated comparison also catches NaN.
    if (!(x < 9.2e18)) return std::numeric_limits<std::int64_t>::max();
    if (x < -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

// Adds g between a and b of the n x n matrix over nodes 1..N-1.
void stamp(std::vector<double>& G, int n, int a, int b, double g) {
    // Ground has no row or column, so an element to ground adds to one diagonal entry alone. If a
    // and b are the same node, the additions and subtractions cancel and the element has no
    // effect.
    if (a > 0) G[static_cast<std::size_t>(a - 1) * n + (a - 1)] += g;
    if (b > 0) G[static_cast<std::size_t>(b - 1) * n + (b - 1)] += g;
    if (a > 0 && b > 0) {
        G[static_cast<std::size_t>(a - 1) * n + (b - 1)] -= g;
        G[static_cast<std::size_t>(b - 1) * n + (a - 1)] -= g;
    }
}

// Adds a conductance from node a to ground. Sources and line ends use it, as their other side is
// modelled by a current in the right-hand side.
void addDiagonal(std::vector<double>& G, int n, int a, double g) {
    if (a > 0) G[static_cast<std::size_t>(a - 1) * n + (a - 1)] += g;
}

// A delay line of whole steps k and fraction f, its ring of stored outgoing waves.
struct Delay {
    // At least 1, so a wave arriving at step j was stored at an earlier step and the two line ends
    // do not depend on each other within one step.
    std::int64_t k = 1;
    double f = 0;
    // Slot j modulo the size holds the wave of step j. The steps begin at 1, so slot 0 keeps its
    // starting value as the wave of step 0 until the ring wraps round.
    std::vector<double> ring;
    double initial = 0;

    // `steps` bounds the ring: a wave delayed past the run's end is never read.
    void init(double td, double dt, std::int64_t steps, double w0) {
        // The small addition absorbs rounding, so a quotient of 7.9999999999 counts as 8 whole
        // steps. A delay of 1.25 ns at a step of 0.1 ns gives k = 12 and f = 0.5.
        const double whole = std::floor(td / dt + 1e-9);
        k = std::max<std::int64_t>(saturate(std::min(whole, static_cast<double>(steps) + 2)), 1);
        f = std::clamp(td / dt - static_cast<double>(k), 0.0, 1.0);
        // A negligible fraction is dropped to skip the interpolation, and a delay longer than the
        // run needs none because it reads just the initial wave.
        if (f < 1e-9 || whole > static_cast<double>(steps) + 1) f = 0;
        initial = w0;
        // Interpolation at step j reaches back to step j-k-1, so k+2 slots keep every needed wave
        // from being overwritten. The second bound stops a very long delay from allocating more
        // than the run can fill.
        ring.assign(static_cast<std::size_t>(std::min<std::int64_t>(k + 2, steps + 3)), w0);
    }
    double at(std::int64_t j) const {
        // Steps before the start see the steady DC wave, as if the network had rested in that
        // state.
        if (j < 0) return initial;
        const std::int64_t size = static_cast<std::int64_t>(ring.size());
        return ring[static_cast<std::size_t>(j % size)];
    }
    // The wave arriving at step j.
    double arriving(std::int64_t j) const {
        if (f == 0) return at(j - k);
        // Linear interpolation between two stored steps: with k = 12 and f = 0.5 it averages the
        // waves sent 12 and 13 steps ago.
        return (1 - f) * at(j - k) + f * at(j - k - 1);
    }
    void store(std::int64_t j, double w) { ring[static_cast<std::size_t>(j % static_cast<std::int64_t>(ring.size()))] = w; }
};

} // namespace

namespace Detail {

// Leaves U on and above the diagonal of a and the multipliers of L below it, with the unit
// diagonal of L implied. After a false return the contents are partly reduced and must not be
// passed to solve.
bool Lu::factor(std::vector<double> m, int size) {
    n = size;
    a = std::move(m);
    pivot.assign(n, 0);
    for (int i = 0; i < n; ++i) {
        int p = i;
        double best = std::fabs(a[static_cast<std::size_t>(i) * n + i]);
        for (int j = i + 1; j < n; ++j) {
            const double v = std::fabs(a[static_cast<std::size_t>(j) * n + i]);
            if (v > best) {
                best = v;
                p = j;
            }
        }
        // Written as a negated comparison so that a NaN on the diagonal fails as well.
        if (!(best >= 1e-300)) return false;
        pivot[i] = p;
        // Whole rows are swapped, including the multipliers already stored on the left. That lets
        // solve apply all the row swaps first and then eliminate.
        if (p != i)
            std::swap_ranges(a.begin() + static_cast<std::ptrdiff_t>(i) * n,
                             a.begin() + static_cast<std::ptrdiff_t>(i + 1) * n,
                             a.begin() + static_cast<std::ptrdiff_t>(p) * n);
        const double* ri = &a[static_cast<std::size_t>(i) * n];
        for (int j = i + 1; j < n; ++j) {
            double* rj = &a[static_cast<std::size_t>(j) * n];
            const double mul = rj[i] / ri[i];
            // The slot that elimination would turn to zero stores the multiplier that solve needs
            // later.
            rj[i] = mul;
            // A zero multiplier leaves the row unchanged; nodal matrices have many of these.
            if (mul == 0) continue;
            for (int c = i + 1; c < n; ++c) rj[c] -= mul * ri[c];
        }
    }
    return true;
}

// Needs a successful factor and a vector of n entries. The const factors can serve any number of
// right-hand sides, which is how the transient loop reuses one factorisation.
void Lu::solve(std::vector<double>& x) const {
    // The swaps must run in the order in which factor made them, since a later pivot index refers
    // to rows already moved.
    for (int i = 0; i < n; ++i)
        if (pivot[i] != i) std::swap(x[i], x[pivot[i]]);
    // Forward substitution with L; there is no division because its diagonal is 1.
    for (int i = 0; i < n; ++i) {
        const double* r = &a[static_cast<std::size_t>(i) * n];
        double s = x[i];
        for (int c = 0; c < i; ++c) s -= r[c] * x[c];
        x[i] = s;
    }
    // Back substitution from the last row with U, whose diagonal factor has checked against the
    // pivot limit.
    for (int i = n - 1; i >= 0; --i) {
        const double* r = &a[static_cast<std::size_t>(i) * n];
        double s = x[i];
        for (int c = i + 1; c < n; ++c) s -= r[c] * x[c];
        x[i] = s / r[i];
    }
}

// Adds the latest source delay, the longest source shape and a settling time. For one 1 ns line
// driven without delay by a step with a 0.8 ns rise, the shape takes 1 ns and settling takes the
// larger of 16 ns and 6 ns, so the window is 17 ns.
double autoStop(const Network& net) {
    double S = 0;
    for (const auto& l : net.lines) S += l.td;
    // The slower mode decides how long a coupled pair takes to settle.
    for (const auto& c : net.coupled_lines) S += std::max(c.td_even, c.td_odd);
    double D = 0, E = 0;
    for (const auto& s : net.sources) {
        D = std::max(D, s.source.delay);
        // The shape is the rising ramp alone for a step, and both ramps plus the flat top for a
        // pulse.
        double e = s.source.rise / 0.8;
        if (s.source.width > 0) e += s.source.width + (s.source.fall > 0 ? s.source.fall : s.source.rise) / 0.8;
        E = std::max(E, e);
    }
    double Cmax = 0;
    for (const auto& c : net.capacitors) Cmax = std::max(Cmax, c.c);
    // Five time constants of the largest capacitor into 50 ohm: 5 pF gives 1.25 ns.
    const double C = net.capacitors.empty() ? 0 : 5 * (50 * Cmax);
    return D + E + std::max({16 * S, 6 * E, C, 1e-9});
}

bool dcSolve(const Network& net, bool high, std::vector<double>& v) {
    // stamp indexes without bounds checks and the loops divide by resistances, so an invalid
    // network has to stop here.
    if (!validate(net).empty()) return false;
    const int N = static_cast<int>(net.nodes.size());
    const int n = N - 1;
    std::vector<double> G(static_cast<std::size_t>(n) * n, 0.0), rhs(n, 0.0);
    for (const auto& r : net.resistors) stamp(G, n, r.a, r.b, 1 / r.r);
    // Inductors and lines carry DC freely and become 1 microohm links. The links are not ideal
    // shorts because startHistories reads the current from the tiny voltage drop; it multiplies by
    // the same 1e6, so the two values must change together. Capacitors are absent because they are
    // open at DC.
    for (const auto& l : net.inductors) stamp(G, n, l.a, l.b, 1e6);
    for (const auto& l : net.lines) stamp(G, n, l.a, l.b, 1e6);
    for (const auto& c : net.coupled_lines) {
        stamp(G, n, c.a1, c.b1, 1e6);
        stamp(G, n, c.a2, c.b2, 1e6);
    }
    for (const auto& s : net.sources) {
        addDiagonal(G, n, s.node, 1 / s.r);
        const double level = high ? s.source.v_pulsed : s.source.v_initial;
        // The source and its series resistance are entered as a current level / r beside a
        // conductance 1 / r.
        if (s.node > 0) rhs[s.node - 1] += level / s.r;
    }
    // A tiny leak to ground keeps the matrix solvable when a node is reached through capacitors
    // alone; such a node rests at 0 V.
    for (int i = 0; i < n; ++i) G[static_cast<std::size_t>(i) * n + i] += 1e-12;
    Lu lu;
    if (!lu.factor(std::move(G), n)) return false;
    lu.solve(rhs);
    v.assign(N, 0.0);
    for (int i = 0; i < n; ++i) v[i + 1] = rhs[i];
    return true;
}

} // namespace Detail

// Returns the first problem as text, or an empty string when the network can be solved. The solver
// relies on these checks for its indexing and its divisions.
std::string validate(const Network& net) {
    const int N = static_cast<int>(net.nodes.size());
    auto ok = [N](int i) { return i >= 0 && i < N; };
    for (const auto& r : net.resistors)
        if (!ok(r.a) || !ok(r.b) || !positive(r.r)) return "resistor " + r.name + ": needs two nodes and R > 0";
    for (const auto& c : net.capacitors)
        if (!ok(c.a) || !ok(c.b) || !positive(c.c)) return "capacitor " + c.name + ": needs C > 0";
    for (const auto& l : net.inductors)
        if (!ok(l.a) || !ok(l.b) || !positive(l.l)) return "inductor " + l.name + ": needs L > 0";
    for (const auto& s : net.sources) {
        // A source drives against ground, so node 0 is not accepted as its node, unlike the ends
        // of the other elements.
        if (s.node < 1 || s.node >= N || !positive(s.r)) return "source " + s.name + ": needs a node and Rs > 0";
        // A rise of 0 would shrink the time step to 0, because the step is a fraction of the ramp.
        if (!finite(s.source) || !(s.source.rise > 0))
            return "source " + s.name + ": needs finite levels and times and a rise above 0";
    }
    for (const auto& l : net.lines)
        if (!ok(l.a) || !ok(l.b) || !positive(l.z0) || !positive(l.td))
            return "line " + l.name + ": needs Z0 > 0 and a delay > 0";
    for (const auto& c : net.coupled_lines) {
        if (!ok(c.a1) || !ok(c.a2) || !ok(c.b1) || !ok(c.b2) || !positive(c.z_even) || !positive(c.z_odd) ||
            !positive(c.td_even) || !positive(c.td_odd))
            return "coupled line " + c.name + ": needs four nodes, Zeven / Zodd > 0 and delays > 0";
        // Equal impedances are accepted and give a mutual conductance of 0 between the two legs.
        if (c.z_odd > c.z_even) return "coupled line " + c.name + ": Zodd above Zeven is not a physical pair";
    }
    for (const auto& [name, node] : net.probes)
        if (!ok(node)) return "probe " + name + ": needs a node of the network";
    if (net.sources.empty()) return "nothing drives the network";
    // The matrix is dense, so its storage grows with the square of the node count and factoring
    // with the cube.
    if (N > kMaxNodes)
        return "the network has " + std::to_string(N) + " nodes (limit " + std::to_string(kMaxNodes) + ")";
    return {};
}

namespace {

// Steps the fixed time step allows at least: over the window, along a source's edge (its ramp
// is the rise over 0.8) and along the shortest line delay.
constexpr double kWindowSteps = 2000;
constexpr double kRampShare = 0.8;
constexpr double kEdgeSteps = 40;
constexpr double kDelaySteps = 8;

// The fixed step: a fraction of the window, of each source's edge, of the shortest line delay
// and of each capacitor's time constant into 10 ohm, or the caller's smaller one; with lines a
// whole fraction of the shortest delay.
double timeStep(const Network& net, const Options& options, double stop) {
    bool haveLines = false;
    double Tmin = std::numeric_limits<double>::infinity();
    for (const auto& l : net.lines) {
        Tmin = std::min(Tmin, l.td);
        haveLines = true;
    }
    for (const auto& c : net.coupled_lines) {
        Tmin = std::min({Tmin, c.td_even, c.td_odd});
        haveLines = true;
    }
    double dt = stop / kWindowSteps;
    // A rise of 0.8 ns is a 1 ns ramp and limits the step to 25 ps.
    for (const auto& s : net.sources) dt = std::min(dt, s.source.rise / kRampShare / kEdgeSteps);
    if (haveLines) dt = std::min(dt, Tmin / kDelaySteps);
    // A quarter of the time constant into 10 ohm: 5 pF limits the step to 12.5 ps.
    for (const auto& c : net.capacitors) dt = std::min(dt, 0.25 * 10 * c.c);
    // A caller's step can refine the result but not coarsen it.
    if (options.step > 0 && options.step < dt) dt = options.step;
    // Fits a whole number of steps into the shortest delay so that this line needs no
    // interpolation. With 1 ns and a step of 30 ps the quotient 33.3 rounds to 33 and the step
    // becomes about 30.3 ps, so rounding may lengthen it slightly. Longer delays can still end up
    // with a fraction.
    if (haveLines) dt = Tmin / std::max(std::round(Tmin / dt), 1.0);
    return dt;
}

// The conductance matrix of the trapezoidal companions and the lines' characteristic loads
// (n x n, ground left out).
std::vector<double> companionMatrix(const Network& net, int n, double dt) {
    std::vector<double> G(static_cast<std::size_t>(n) * n, 0.0);
    for (const auto& r : net.resistors) stamp(G, n, r.a, r.b, 1 / r.r);
    // The trapezoidal rule turns a capacitor into 2C/dt, and an inductor into dt/(2L), beside a
    // history current. Both depend on dt alone, so one factorisation lasts for the whole run.
    for (const auto& c : net.capacitors) stamp(G, n, c.a, c.b, 2 * c.c / dt);
    for (const auto& l : net.inductors) stamp(G, n, l.a, l.b, dt / (2 * l.l));
    for (const auto& s : net.sources) addDiagonal(G, n, s.node, 1 / s.r);
    for (const auto& l : net.lines) {
        // Each line end shows its impedance to ground. No entry links the two ends, since they
        // affect each other only through the delayed waves in the right-hand side.
        addDiagonal(G, n, l.a, 1 / l.z0);
        addDiagonal(G, n, l.b, 1 / l.z0);
    }
    for (const auto& c : net.coupled_lines) {
        // Self and mutual conductance of the pair from its mode impedances: 60 ohm even and 40 ohm
        // odd give about 20.8 mS and -4.2 mS. The mutual term is zero or negative because Zodd may
        // not exceed Zeven.
        const double Gs = (1 / c.z_even + 1 / c.z_odd) / 2, Gm = (1 / c.z_even - 1 / c.z_odd) / 2;
        for (const std::pair<int, int>& end : {std::pair<int, int>{c.a1, c.a2}, {c.b1, c.b2}}) {
            const int p = end.first, q = end.second;
            addDiagonal(G, n, p, Gs);
            addDiagonal(G, n, q, Gs);
            if (p > 0 && q > 0) {
                G[static_cast<std::size_t>(p - 1) * n + (q - 1)] += Gm;
                G[static_cast<std::size_t>(q - 1) * n + (p - 1)] += Gm;
            }
        }
    }
    // The same leak to ground as in dcSolve, so both matrices treat weakly connected nodes alike.
    for (int i = 0; i < n; ++i) G[static_cast<std::size_t>(i) * n + i] += 1e-12;
    return G;
}

// Conductance of one capacitor or inductor, with the voltage across it and the current through it,
// a to b, at the last solved step.
struct Companion {
    double g = 0, v = 0, i = 0;
};

// What a step carries to the next: the companions' histories and the waves on the lines.
struct Histories {
    std::vector<Companion> caps;
    std::vector<Companion> inds;
    // Waves leaving end a, which arrive at end b; lineB holds the opposite direction.
    std::vector<Delay> lineA;
    std::vector<Delay> lineB;
    // Per coupled line: even at A, even at B, odd at A, odd at B.
    std::vector<Delay> modes;
    // A delay is not a whole number of steps.
    bool fractional = false;
};

// The histories from the DC operating point `v`.
Histories startHistories(const Network& net, const std::vector<double>& v, double dt, std::int64_t steps) {
    Histories h;
    h.caps.resize(net.capacitors.size());
    h.inds.resize(net.inductors.size());
    for (std::size_t k = 0; k < h.caps.size(); ++k) {
        const auto& c = net.capacitors[k];
        // At DC a capacitor holds its voltage and carries no current.
        h.caps[k] = {2 * c.c / dt, v[c.a] - v[c.b], 0};
    }
    for (std::size_t k = 0; k < h.inds.size(); ++k) {
        const auto& l = net.inductors[k];
        // An inductor is the reverse: its steady voltage is taken as 0, and its current comes from
        // the drop across the DC link.
        h.inds[k] = {dt / (2 * l.l), 0, (v[l.a] - v[l.b]) * 1e6};
    }
    h.lineA.resize(net.lines.size());
    h.lineB.resize(net.lines.size());
    for (std::size_t k = 0; k < net.lines.size(); ++k) {
        const auto& l = net.lines[k];
        const double Iab = (v[l.a] - v[l.b]) * 1e6, Vm = (v[l.a] + v[l.b]) / 2;
        // Splits the steady state into two travelling waves that add up to the line voltage. At 1
        // V and 20 mA on 50 ohm, the wave from A is 1 V and the one from B is 0 V. Starting from
        // zero waves instead would create a false transient at t = 0.
        h.lineA[k].init(l.td, dt, steps, (Vm + l.z0 * Iab) / 2);
        h.lineB[k].init(l.td, dt, steps, (Vm - l.z0 * Iab) / 2);
        // Checking one direction is enough, as both are set up with the same delay.
        h.fractional = h.fractional || h.lineA[k].f > 0;
    }
    h.modes.resize(4 * net.coupled_lines.size());
    for (std::size_t k = 0; k < net.coupled_lines.size(); ++k) {
        const auto& c = net.coupled_lines[k];
        const double I1 = (v[c.a1] - v[c.b1]) * 1e6, I2 = (v[c.a2] - v[c.b2]) * 1e6;
        const double m1 = (v[c.a1] + v[c.b1]) / 2, m2 = (v[c.a2] + v[c.b2]) / 2;
        // Half the sum and half the difference of the legs give the even and odd modes, which
        // travel independently, each with its own impedance and delay.
        const double Ve = (m1 + m2) / 2, Vo = (m1 - m2) / 2, Ie = (I1 + I2) / 2, Io = (I1 - I2) / 2;
        h.modes[4 * k + 0].init(c.td_even, dt, steps, (Ve + c.z_even * Ie) / 2);
        h.modes[4 * k + 1].init(c.td_even, dt, steps, (Ve - c.z_even * Ie) / 2);
        h.modes[4 * k + 2].init(c.td_odd, dt, steps, (Vo + c.z_odd * Io) / 2);
        h.modes[4 * k + 3].init(c.td_odd, dt, steps, (Vo - c.z_odd * Io) / 2);
        h.fractional = h.fractional || h.modes[4 * k].f > 0 || h.modes[4 * k + 2].f > 0;
    }
    return h;
}

// Room for every sample and the first one of each probe, at the DC point.
void recordStart(const Network& net, const std::vector<double>& v, std::int64_t steps, Result& out) {
    const std::size_t samplesEach = static_cast<std::size_t>(steps) + 1;
    out.t.reserve(samplesEach);
    out.t.push_back(0);
    out.waves.reserve(net.probes.size());
    for (const auto& [name, node] : net.probes) {
        Wave w;
        w.name = name;
        w.v.reserve(samplesEach);
        w.v.push_back(v[node]);
        out.waves.push_back(std::move(w));
    }
}

// One step's right-hand side `r`, the companion currents `J` and the waves arriving at the
// line ends.
struct StepWork {
    std::vector<double> r;
    // Capacitors come first, then inductors. loadStep fills it and storeStep reads it to complete
    // the same step's currents.
    std::vector<double> J;
    // Two entries per line, ends A and B, followed by four per coupled line: even at A, even at B,
    // odd at A, odd at B.
    std::vector<double> arrive;
};

inline void addAt(std::vector<double>& r, int node, double x) {
    if (node > 0) r[node - 1] += x;
}

// The right-hand side of step j at time t: sources, companions and arriving waves.
void loadStep(const Network& net, const Histories& h, StepWork& w, std::int64_t j, double t) {
    std::vector<double>& r = w.r;
    std::fill(r.begin(), r.end(), 0.0);
    for (const auto& s : net.sources) addAt(r, s.node, s.source.value(t) / s.r);
    for (std::size_t k = 0; k < h.caps.size(); ++k) {
        const auto& c = net.capacitors[k];
        // The new capacitor current is g times the new voltage minus J, so J enters node a as a
        // known current and leaves node b.
        w.J[k] = h.caps[k].g * h.caps[k].v + h.caps[k].i;
        addAt(r, c.a, w.J[k]);
        addAt(r, c.b, -w.J[k]);
    }
    for (std::size_t k = 0; k < h.inds.size(); ++k) {
        const auto& l = net.inductors[k];
        const double Jl = h.inds[k].g * h.inds[k].v + h.inds[k].i;
        w.J[h.caps.size() + k] = Jl;
        // An inductor's history current adds to the current leaving node a, so its signs are
        // opposite to the capacitor's.
        addAt(r, l.a, -Jl);
        addAt(r, l.b, Jl);
    }
    for (std::size_t k = 0; k < net.lines.size(); ++k) {
        const auto& l = net.lines[k];
        // What arrives at A is what left B one delay earlier, and the reverse.
        const double uA = h.lineB[k].arriving(j), uB = h.lineA[k].arriving(j);
        w.arrive[2 * k] = uA;
        w.arrive[2 * k + 1] = uB;
        // Seen from its node, a line end is a source of twice the arriving wave behind z0, which
        // becomes a current of 2u/z0 beside the conductance in the matrix.
        addAt(r, l.a, 2 * uA / l.z0);
        addAt(r, l.b, 2 * uB / l.z0);
    }
    const std::size_t base = 2 * net.lines.size();
    for (std::size_t k = 0; k < net.coupled_lines.size(); ++k) {
        const auto& c = net.coupled_lines[k];
        const double ueA = h.modes[4 * k + 1].arriving(j), ueB = h.modes[4 * k + 0].arriving(j);
        const double uoA = h.modes[4 * k + 3].arriving(j), uoB = h.modes[4 * k + 2].arriving(j);
        double* a = &w.arrive[base + 4 * k];
        a[0] = ueA;
        a[1] = ueB;
        a[2] = uoA;
        a[3] = uoB;
        const double ge = 2 / c.z_even, go = 2 / c.z_odd;
        // Mode currents go back to the legs: leg 1 takes the sum of even and odd, leg 2 the
        // difference.
        addAt(r, c.a1, ge * ueA + go * uoA);
        addAt(r, c.a2, ge * ueA - go * uoA);
        addAt(r, c.b1, ge * ueB + go * uoB);
        addAt(r, c.b2, ge * ueB - go * uoB);
    }
}

// The histories after step j solved to the node voltages `v`.
void storeStep(const Network& net, const std::vector<double>& v, Histories& h, const StepWork& w, std::int64_t j) {
    for (std::size_t k = 0; k < h.caps.size(); ++k) {
        const auto& c = net.capacitors[k];
        const double vnew = v[c.a] - v[c.b];
        h.caps[k].i = h.caps[k].g * vnew - w.J[k];
        h.caps[k].v = vnew;
    }
    for (std::size_t k = 0; k < h.inds.size(); ++k) {
        const auto& l = net.inductors[k];
        const double vnew = v[l.a] - v[l.b];
        h.inds[k].i = h.inds[k].g * vnew + w.J[h.caps.size() + k];
        h.inds[k].v = vnew;
    }
    for (std::size_t k = 0; k < net.lines.size(); ++k) {
        const auto& l = net.lines[k];
        // The node voltage is the arriving plus the outgoing wave, so the rest travels back. At an
        // open end a 0.5 V wave produces 1 V and sends 0.5 V back.
        h.lineA[k].store(j, v[l.a] - w.arrive[2 * k]);
        h.lineB[k].store(j, v[l.b] - w.arrive[2 * k + 1]);
    }
    const std::size_t base = 2 * net.lines.size();
    for (std::size_t k = 0; k < net.coupled_lines.size(); ++k) {
        const auto& c = net.coupled_lines[k];
        const double* a = &w.arrive[base + 4 * k];
        // The same split per mode, with the mode voltage taken from the two leg voltages first.
        h.modes[4 * k + 0].store(j, (v[c.a1] + v[c.a2]) / 2 - a[0]);
        h.modes[4 * k + 2].store(j, (v[c.a1] - v[c.a2]) / 2 - a[2]);
        h.modes[4 * k + 1].store(j, (v[c.b1] + v[c.b2]) / 2 - a[1]);
        h.modes[4 * k + 3].store(j, (v[c.b1] - v[c.b2]) / 2 - a[3]);
    }
}

void runImpl(const Network& net, const Options& options, Result& out) {
    out.error = validate(net);
    if (!out.error.empty()) return;
    const double stop = options.stop > 0 && std::isfinite(options.stop) ? options.stop : Detail::autoStop(net);
    const double dt = timeStep(net, options, stop);
    // Rounding up covers the whole window, so the last sample may lie up to one step past stop.
    // Saturation keeps an extreme quotient a valid integer for the limit check.
    const std::int64_t steps = saturate(std::ceil(stop / dt));
    if (!(dt > 0) || steps > options.max_steps) {
        out.error = "the run needs " + std::to_string(steps) + " steps (limit " + std::to_string(options.max_steps) +
                    "): shorten the window or slow the edge";
        return;
    }
    // Computed in double so that the product cannot overflow an integer before the comparison.
    const double samples = static_cast<double>(net.probes.size()) * static_cast<double>(steps + 1);
    if (samples > kMaxSamples) {
        out.error = "the run would record " + std::to_string(saturate(samples)) + " samples (limit " +
                    std::to_string(saturate(kMaxSamples)) + "): fewer probes or a shorter window";
        return;
    }
    out.dt = dt;

    const int n = static_cast<int>(net.nodes.size()) - 1;
    Lu lu;
    if (!lu.factor(companionMatrix(net, n, dt), n)) {
        out.error = "the network is singular (a node with no path to ground?)";
        return;
    }
    std::vector<double> v;
    // The transient starts from the state with every source at its initial level.
    if (!Detail::dcSolve(net, false, v)) {
        out.error = "no DC operating point";
        return;
    }
    Histories h = startHistories(net, v, dt, steps);
    if (h.fractional)
        out.notes.push_back("delays that are not a whole number of " + formatTime(dt, 3) +
                            " steps are read between steps (linear)");
    recordStart(net, v, steps, out);

    StepWork w;
    w.r.resize(n);
    w.J.resize(h.caps.size() + h.inds.size());
    w.arrive.resize(2 * net.lines.size() + 4 * net.coupled_lines.size());
    for (std::int64_t j = 1; j <= steps; ++j) {
        // Multiplying instead of adding dt repeatedly keeps rounding errors from building up over
        // a long run.
        const double t = static_cast<double>(j) * dt;
        // The order matters: loadStep reads the histories of earlier steps, and storeStep replaces
        // them with those of step j.
        loadStep(net, h, w, j, t);
        lu.solve(w.r);
        v[0] = 0;
        for (int i = 0; i < n; ++i) v[i + 1] = w.r[i];
        storeStep(net, v, h, w, j);
        out.t.push_back(t);
        for (std::size_t p = 0; p < net.probes.size(); ++p) out.waves[p].v.push_back(v[net.probes[p].second]);
    }
    out.notes.push_back(std::string("lossless lines") +
                        (net.coupled_lines.empty() ? "" : ", coupled pairs by their even / odd modes") +
                        ", linear elements, time step " + formatTime(dt, 3));
    // Set last, so none of the early returns above marks the run as successful.
    out.ok = true;
}

} // namespace

Result run(const Network& network, const Options& options) {
    Result out;
    try {
        runImpl(network, options, out);
    } catch (const std::bad_alloc&) {
        // Drops the partly filled waves and frees their memory before the message is built.
        out = Result{};
        out.error = "out of memory for the run";
    }
    return out;
}

// Scales the wave so that 0 is the initial and 1 the final level, which lets one set of thresholds
// serve rising and falling edges. The times must ascend, since the loop stops at the first one
// past to. Fewer than three samples, vectors of unequal length or equal levels return the default
// metrics.
Metrics measure(const std::vector<double>& t, const std::vector<double>& v, double initial_v, double final_v,
                double from, double to) {
    Metrics m;
    if (t.size() < 3 || initial_v == final_v || t.size() != v.size()) return m;
    if (to <= 0) to = t.back();
    m.initial_v = initial_v;
    m.final_v = final_v;
    m.swing = final_v - initial_v;
    double t10 = -1, t50 = -1, t90 = -1;
    bool started = false, falling = false, any = false;
    double cmin = 0, peak = -std::numeric_limits<double>::infinity();
    double lastOut = 0, lastT = 0, prevC = 0;
    bool havePrev = false, left = false;
    double cmax = -std::numeric_limits<double>::infinity(), cminAll = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] < from) continue;
        if (t[i] > to) break;
        any = true;
        // With a falling edge the swing is negative too, so c still goes from 0 to 1.
        const double c = (v[i] - initial_v) / m.swing;
        // The crossing times are those of the first sample at or past each threshold, without
        // interpolation, so they are as fine as the time step.
        if (t10 < 0 && c >= 0.1) t10 = t[i];
        if (t50 < 0 && c >= 0.5) t50 = t[i];
        if (t90 < 0 && c >= 0.9) t90 = t[i];
        if (!started && t90 < 0 && c >= 0.2) started = true;
        // Ringback tracking begins with the first drop after the 90 % crossing; from there cmin
        // follows the lowest point.
        if (t90 >= 0 && !falling && havePrev && c < prevC - 1e-9) {
            falling = true;
            cmin = c;
        }
        if (falling) cmin = std::min(cmin, c);
        // Looks for a reversal on the way up, between the first 20 % and the 90 % crossing, using
        // samples below 80 %. Falling more than 2 % of the swing under the highest such sample
        // counts: 0.50 followed by 0.45 is a dip of 0.05.
        if (t90 < 0 && started && c < 0.8) {
            peak = std::max(peak, c);
            if (peak - c > 0.02) {
                m.monotonic = false;
                m.dip = std::max(m.dip, peak - c);
            }
        }
        // Remembers the last sample outside the 5 % band around the final level.
        if (std::fabs(c - 1) > 0.05) {
            lastOut = t[i];
            left = true;
        }
        cmax = std::max(cmax, c);
        cminAll = std::min(cminAll, c);
        prevC = c;
        havePrev = true;
        lastT = t[i];
    }
    if (!any) return m;
    // The extremes in volts, whichever way the edge goes.
    const double va = initial_v + cmax * m.swing, vb = initial_v + cminAll * m.swing;
    m.max_v = std::max(va, vb);
    m.min_v = std::min(va, vb);
    // From 0 V to 3.3 V, a peak of 3.63 V scales to 1.1 and gives 10 %.
    m.overshoot_pct = std::max((cmax - 1) * 100, 0.0);
    m.undershoot_pct = std::max(-cminAll * 100, 0.0);
    // Measured from the final level downward: a lowest point of 0.93 gives 7 %, and one that stays
    // above the final level gives 0.
    m.ringback_pct = falling && (1 - cmin) * 100 > 0 ? (1 - cmin) * 100 : 0;
    m.t50 = t50;
    // -1 marks an edge that did not reach both thresholds within the window.
    m.rise_10_90 = t10 >= 0 && t90 >= 0 ? t90 - t10 : -1;
    // Settling is reported when the wave reached 90 % and its last sample lies inside the band. A
    // wave that was never outside it settles in 0.
    if (t90 >= 0 && (!left || lastT - lastOut > 1e-15)) m.settle = left ? std::max(lastOut - from, 0.0) : 0;
    m.ok = true;
    return m;
}

} // namespace HS::Sim

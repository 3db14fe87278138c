// The whole check run on a realistic generated board (6 layers, 1000 nets of which 250 are
// high-speed, 60 pairs, about 25k segments, 1.5k vias, 400 parts, 8 rails, 10 interfaces):
//   1. the closed-form run on 1, 2 and 8 workers (target: at least 1.6 times faster on 2
//      workers than on 1 where the cores exist);
//   2. the crosstalk of 20 victims against a naive all-pairs search written here (the same
//      totals; target: at least 5 times faster through the board's copper index, its build
//      counted);
//   3. the run as the board doubles twice (target: exponent at most 1.2 from x1 to x4).
//
//   bench_hs_rules_board_bench

#include "hs/impedance.h"
#include "hs/protocols.h"
#include "hs/rules/rules.h"
#include "hs/stackup.h"
#include "hs/units.h"
#include "tests/support/hs_builders.h"
#include "tests/support/rng.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Timed {
    double seconds = 1e30;
    std::size_t results = 0;
};

Timed bestRun(const HS::Design& d, int threads, int rounds) {
    HS::Rules::Options o;
    o.threads = threads;
    o.solver = HS::Rules::Solver::ClosedForm;
    o.timestamp_ms = 1;
    Timed t;
    for (int r = 0; r < rounds; ++r) {
        const Clock::time_point at = Clock::now();
        const HS::CheckRun run = HS::Rules::run(d, o);
        t.seconds = std::min(t.seconds, since(at));
        t.results = run.results.size();
    }
    return t;
}

// The naive reference: every victim segment against every other segment of the board, the
// same parallel-run rules and closed-form modes as the engine; the NEXT and FEXT totals.
struct Totals {
    double next = 0, fext = 0;
    std::size_t aggressors = 0;
};

Totals naiveCrosstalk(const HS::Design& d, const HS::Net& victim) {
    const HS::Pair* pair = d.pairOf(victim.name);
    const std::string partner = !pair ? "" : pair->p == victim.name ? pair->n : pair->p;
    struct Acc {
        double total = 0, kb = 0, tau = 0, delta = 0;
    };
    std::map<std::string, Acc> acc;
    const double sinLimit = std::sin(15 * HS::kPi / 180);
    for (const HS::Segment& p : victim.segments) {
        const double len = std::hypot(p.x1 - p.x0, p.y1 - p.y0);
        if (!(len >= 1e-6)) continue;
        const double reach = 10 * HS::Rules::heightOf(d.stackup, p.layer);
        const double ux = (p.x1 - p.x0) / len, uy = (p.y1 - p.y0) / len;
        for (const HS::Net& other : d.nets) {
            if (other.name == victim.name || other.name == partner || d.isQuiet(other.name)) continue;
            for (const HS::Segment& r : other.segments) {
                const double rl = std::hypot(r.x1 - r.x0, r.y1 - r.y0);
                if (r.pad || r.layer != p.layer || !(rl >= 1e-6)) continue;
                const double rx = (r.x1 - r.x0) / rl, ry = (r.y1 - r.y0) / rl;
                if (std::fabs(ux * ry - uy * rx) > sinLimit) continue;
                const double t0 = (r.x0 - p.x0) * ux + (r.y0 - p.y0) * uy, t1 = (r.x1 - p.x0) * ux + (r.y1 - p.y0) * uy;
                const double from = std::max(std::min(t0, t1), 0.0), to = std::min(std::max(t0, t1), len);
                if (!(to - from > 1e-6)) continue;
                const double mid = (from + to) / 2, mx = p.x0 + ux * mid, my = p.y0 + uy * mid;
                const double gap = std::fabs((mx - r.x0) * ry - (my - r.y0) * rx) - (p.width + r.width) / 2;
                if (gap > reach || !(gap > 0)) continue;
                const HS::LayerView v = HS::viewOf(d.stackup, p.layer);
                const HS::LineResult m = HS::analyze(v.pairSpecFor(std::max(p.width, 1e-6), std::max(gap, 1e-6)));
                if (!m.zeven.ok() || !m.zodd.ok()) continue;
                Acc& a = acc[other.name];
                const double L = to - from;
                a.total += L;
                a.kb += (m.zeven.value - m.zodd.value) / (2 * (m.zeven.value + m.zodd.value)) * L;
                a.tau += (m.delay_even + m.delay_odd) / 2 * L;
                a.delta += std::fabs(m.delay_even - m.delay_odd) * L;
            }
        }
    }
    Totals t;
    for (const auto& [net, a] : acc) {
        const double rise = HS::Protocols::signalOf(d, net).rise;
        const double kb = a.kb / a.total, tau = a.tau / a.total;
        if (rise > 0) {
            const double ls = rise / (2 * tau);
            t.next += ls > 0 ? kb * std::min(a.total / ls, 1.0) : kb;
            t.fext += std::min(a.delta / (2 * rise), 0.5);
        } else {
            t.next += kb;
        }
        ++t.aggressors;
    }
    return t;
}

// The machine's own ceiling at this moment: the speed-up of the same number of threads each
// doing a fixed amount of independent arithmetic (on a loaded machine far below the count).
double ceiling(int threads) {
    const auto work = [] {
        volatile double x = 0;
        for (long k = 0; k < 100000000; ++k) x = x + 1;
    };
    Clock::time_point at = Clock::now();
    work();
    const double one = since(at);
    at = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
    return threads * one / since(at);
}

} // namespace

int main() {
    const HS::Design d = BvTest::hsRealisticBoard(1, 7);
    std::size_t segments = 0, vias = 0, hsNets = HS::Rules::highSpeedNets(d).size();
    for (const HS::Net& n : d.nets) {
        segments += n.segments.size();
        vias += n.vias.size();
    }
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("board: %zu nets (%zu high-speed), %zu pairs, %zu segments, %zu vias, %zu parts, %zu rails, %zu "
                "interfaces; %zu assignments; %u hardware threads\n",
                d.nets.size(), hsNets, d.pairs.size(), segments, vias, d.parts.size(), d.rails.size(),
                d.interfaces.size(), HS::Rules::assignments(d, {}).size(), cores);

    const Timed t1 = bestRun(d, 1, 3), t2 = bestRun(d, 2, 3), t8 = bestRun(d, 8, 3);
    std::printf("closed-form run, %zu results (best of 3): 1 worker %.1f ms, 2 workers %.1f ms (x%.2f, target >= 1.6%s), "
                "8 workers %.1f ms (x%.2f)\n",
                t1.results, t1.seconds * 1e3, t2.seconds * 1e3, t1.seconds / t2.seconds,
                cores >= 2 ? "" : "; one core only", t8.seconds * 1e3, t1.seconds / t8.seconds);
    std::printf("  machine ceiling now: 2 threads x%.2f, 8 threads x%.2f (independent arithmetic)\n", ceiling(2),
                ceiling(8));

    // Twenty victims spread over the high-speed nets.
    std::vector<const HS::Net*> victims;
    const std::vector<const HS::Net*> fast = HS::Rules::highSpeedNets(d);
    for (std::size_t i = 0; i < 20 && i < fast.size(); ++i) victims.push_back(fast[i * fast.size() / 20]);
    double engine = 1e30, naive = 1e30;
    bool same = true;
    std::size_t aggressors = 0;
    for (int round = 0; round < 3; ++round) {
        Clock::time_point at = Clock::now();
        std::vector<HS::Rules::CrosstalkOf> xs;
        const HS::Coupling::Index copper = HS::Coupling::indexOf(d);
        for (const HS::Net* v : victims)
            xs.push_back(HS::Rules::crosstalkOf(d, copper, *v, HS::Rules::Solver::ClosedForm, 5));
        engine = std::min(engine, since(at));
        at = Clock::now();
        std::vector<Totals> ts;
        for (const HS::Net* v : victims) ts.push_back(naiveCrosstalk(d, *v));
        naive = std::min(naive, since(at));
        aggressors = 0;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            aggressors += xs[i].aggressors.size();
            const auto close = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); };
            if (xs[i].aggressors.size() != ts[i].aggressors || !close(xs[i].next, ts[i].next) ||
                !close(xs[i].fext, ts[i].fext))
                same = false;
        }
    }
    std::printf("crosstalk of %zu victims (%zu aggressors; best of 3): engine %.2f ms, naive all-pairs %.2f ms (x%.2f, "
                "target >= 5), results %s\n",
                victims.size(), aggressors, engine * 1e3, naive * 1e3, naive / engine, same ? "the same" : "DIFFER");

    // Growth: the closed-form run on 8 workers as the board doubles twice.
    double previous = 0, first = 0;
    for (int scale = 1; scale <= 4; scale *= 2) {
        const HS::Design b = scale == 1 ? d : BvTest::hsRealisticBoard(scale, 7);
        const Timed t = bestRun(b, 8, scale == 4 ? 1 : 2);
        std::printf("  board x%d: %zu nets, %zu results, %.1f ms", scale, b.nets.size(), t.results, t.seconds * 1e3);
        if (previous > 0)
            std::printf(" (x%.2f for twice the board: exponent %.2f)", t.seconds / previous,
                        std::log2(t.seconds / previous));
        if (scale == 4) std::printf("; x1 to x4: exponent %.2f (target <= 1.2)", std::log2(t.seconds / first) / 2);
        std::printf("\n");
        if (scale == 1) first = t.seconds;
        previous = t.seconds;
    }
    return same ? 0 : 1;
}

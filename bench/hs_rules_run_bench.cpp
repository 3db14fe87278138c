// The check run on a generated six-layer board of about 250 high-speed nets: the closed-form
// run on 1, 2 and 8 workers (target: at least 1.6 times faster on 2 workers than on 1 where
// the cores exist), then the field-solver cache over every cross-section of the board's
// tracks and pairs: cold in field mode against the distinct keys times the mean solve,
// measured by solving each key directly (target: within 20 %), and warm in auto mode against
// the closed form (target: within 1.5 times), per call and for a whole run.
//
//   bench_hs_rules_run_bench            all of it
//   bench_hs_rules_run_bench --no-field the run only

#include "hs/field/field.h"
#include "hs/rules/rules.h"
#include "hs/rules/rules_detail.h"
#include "hs/stackup.h"
#include "tests/support/hs_builders.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double bestRun(const HS::Design& d, int threads, HS::Rules::Solver solver, int rounds, std::size_t* results) {
    HS::Rules::Options o;
    o.threads = threads;
    o.solver = solver;
    o.timestamp_ms = 1;
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const Clock::time_point t = Clock::now();
        const HS::CheckRun run = HS::Rules::run(d, o);
        best = std::min(best, since(t));
        if (results) *results = run.results.size();
    }
    return best;
}

// The cross-section of every track and every pair of the board, in design order.
std::vector<HS::LineSpec> crossSections(const HS::Design& d) {
    std::vector<HS::LineSpec> out;
    for (const HS::Net& n : d.nets)
        for (const HS::Segment& s : n.segments) {
            const HS::LayerView v = HS::viewOf(d.stackup, s.layer);
            if (v.supported) out.push_back(v.specFor(s.width));
        }
    for (const HS::Pair& p : d.pairs) {
        const HS::Net* a = d.net(p.p);
        const HS::Net* b = d.net(p.n);
        if (!a || !b) continue;
        for (const HS::Rules::PairGeometry& g : HS::Rules::pairGeometry(*a, *b)) {
            const HS::LayerView v = HS::viewOf(d.stackup, g.layer);
            if (v.supported && g.coupled > 0) out.push_back(v.pairSpecFor(g.width, g.gap));
        }
    }
    return out;
}

double timeCalls(const std::vector<HS::LineSpec>& specs, HS::Rules::Solver solver, int rounds) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const Clock::time_point t = Clock::now();
        double sink = 0;
        for (const HS::LineSpec& s : specs) sink += HS::Rules::impedance(s, solver).primary().value;
        best = std::min(best, since(t));
        if (sink < 0) std::printf("?");
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const bool field = !(argc > 1 && std::strcmp(argv[1], "--no-field") == 0);
    const HS::Design d = BvTest::hsGeneratedBoard(250, 1);
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("board: %zu nets, %zu pairs, %zu assignments; %u hardware threads\n", d.nets.size(), d.pairs.size(),
                HS::Rules::assignments(d, {}).size(), cores);

    std::size_t results = 0;
    const double t1 = bestRun(d, 1, HS::Rules::Solver::ClosedForm, 30, &results);
    const double t2 = bestRun(d, 2, HS::Rules::Solver::ClosedForm, 30, nullptr);
    const double t8 = bestRun(d, 8, HS::Rules::Solver::ClosedForm, 30, nullptr);
    std::printf("closed-form run, %zu results (best of 30): 1 worker %.2f ms, 2 workers %.2f ms (x%.2f, target >= "
                "1.6), 8 workers %.2f ms (x%.2f)\n",
                results, t1 * 1e3, t2 * 1e3, t1 / t2, t8 * 1e3, t1 / t8);
    if (!field) return 0;

    const std::vector<HS::LineSpec> specs = crossSections(d);
    std::map<std::string, HS::LineSpec> distinct;
    for (const HS::LineSpec& s : specs) distinct.emplace(HS::Rules::detail::keyOf(s, 1), s);

    // The reference: each distinct key solved once, directly, as the cache solves it.
    HS::Field::Options fo;
    double direct = 0;
    int coupled = 0;
    for (const auto& [key, s] : distinct) {
        fo.companion = !HS::isCoupled(s.structure);
        const Clock::time_point t = Clock::now();
        HS::Field::Solution sol = HS::Field::solve(HS::Rules::detail::specOfKey(s), fo);
        if (HS::isCoupled(s.structure)) {
            ++coupled;
            HS::LineSpec twin = HS::Rules::detail::specOfKey(s);
            twin.structure = HS::isStriplineFamily(s.structure) ? HS::Structure::Stripline : HS::Structure::Microstrip;
            twin.gap = 0;
            if (!distinct.count(HS::Rules::detail::keyOf(twin, 1))) HS::Field::solve(twin, fo);
        }
        direct += since(t);
        if (!sol.ok) std::printf("  solve failed: %s\n", sol.error.c_str());
    }

    HS::Rules::clearImpedanceCache();
    const HS::Rules::FieldStats before = HS::Rules::fieldStats();
    const double cold = timeCalls(specs, HS::Rules::Solver::Field, 1);
    const HS::Rules::FieldStats after = HS::Rules::fieldStats();
    std::printf("field mode, cold: %zu calls over %zu distinct keys (%d pairs), %llu solves: %.2f s against %.2f s "
                "solving each key once directly (x%.3f, target <= 1.2)\n",
                specs.size(), distinct.size(), coupled,
                static_cast<unsigned long long>(after.solves - before.solves), cold, direct, cold / direct);

    HS::Rules::warmFieldNear(specs, 0.02, 0.04);
    const double closedCalls = timeCalls(specs, HS::Rules::Solver::ClosedForm, 20);
    const double autoCalls = timeCalls(specs, HS::Rules::Solver::Auto, 20);
    const double closedRun = bestRun(d, 0, HS::Rules::Solver::ClosedForm, 20, nullptr);
    const double autoRun = bestRun(d, 0, HS::Rules::Solver::Auto, 20, nullptr);
    std::printf("auto mode, warm: %zu calls %.3f ms against closed form %.3f ms (x%.2f); whole run %.2f ms against "
                "%.2f ms (x%.2f, target <= 1.5)\n",
                specs.size(), autoCalls * 1e3, closedCalls * 1e3, autoCalls / closedCalls, autoRun * 1e3,
                closedRun * 1e3, autoRun / closedRun);
    return 0;
}

// Patches on the realistic six-layer board of the rule benchmarks (1000 nets, 60 pairs):
//   1. preview of a 3-operation patch against two plain check runs of the same board
//      (target: at most 1.2 times), and the preview given the design's run against the
//      preview without it (target: at most 0.6 times);
//   2. suggestFixes with 20 queued pair jobs on 1, 2 and 8 threads (the same output; target:
//      at least 1.6 times faster on 2 threads than on 1 where the cores exist).
//
//   bench_hs_patches_bench

#include "hs/json/json.h"
#include "hs/patch/patches.h"
#include "hs/rules/rules.h"
#include "tests/support/hs_builders.h"
#include "tests/support/timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

std::string dump(const std::vector<HS::Patch>& patches) {
    std::string s;
    for (const HS::Patch& p : patches) s += HS::Json::toJson(p).dump() + "\n";
    return s;
}

} // namespace

int main() {
    const HS::Design d = BvTest::hsRealisticBoard(1, 7);
    HS::Rules::Options o;
    o.solver = HS::Rules::Solver::ClosedForm;
    o.timestamp_ms = 1;
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("board: %zu nets, %zu pairs; %u hardware threads; load average %.1f\n", d.nets.size(), d.pairs.size(),
                cores, loadAverage());

    // 1. Preview.
    HS::Patch patch;
    using K = HS::PatchOp::Kind;
    patch.ops = {HS::PatchOp::make(K::SetClassWidth, "HS", 0, "", 0.00012, ""),
                 HS::PatchOp::make(K::SetClassRule, "TUNED", -1, "target_length", 0.065, ""),
                 HS::PatchOp::make(K::SetTrackWidth, "S1", -1, "", 0.00012, "")};
    // The three measures alternate round by round, so that a change of the machine's load
    // falls on all of them alike.
    HS::CheckRun run;
    HS::Patch cold, warm;
    double plain = 1e30, without = 1e30, with = 1e30;
    for (int round = 0; round < 3; ++round) {
        plain = std::min(plain, BvTest::bestSeconds(1, [&] {
                             run = HS::Rules::run(d, o);
                             run = HS::Rules::run(d, o);
                         }));
        without = std::min(without, BvTest::bestSeconds(1, [&] {
                               cold = patch;
                               HS::preview(d, cold, o, nullptr, "");
                           }));
        with = std::min(with, BvTest::bestSeconds(1, [&] {
                            warm = patch;
                            HS::preview(d, warm, o, &run, "");
                        }));
    }
    const bool samePreview = HS::Json::toJson(cold) == HS::Json::toJson(warm);
    std::printf("preview of 3 operations (best of 3; %zu results, %zu diffs, state %s): %.2f s against two plain runs %.2f s "
                "(x%.2f, target <= 1.2); with the design's run %.2f s (x%.2f of without, target <= 0.6), %s\n",
                run.results.size(), cold.diff.size(), HS::patchStateId(cold.state), without, plain, without / plain, with,
                with / without, samePreview ? "the same patch" : "PATCHES DIFFER");
    std::printf("  %s\n", cold.expected_effect.c_str());

    // 2. Fix jobs: a zdiff failure on each of the first 20 pairs queues 20 pair jobs.
    HS::CheckRun failing;
    failing.designRevision = run.designRevision;
    for (std::size_t i = 0; i < 20 && i < d.pairs.size(); ++i) {
        HS::CheckResult r;
        r.ruleId = "zdiff@class:DIFF";
        r.id = r.ruleId + "|pair:" + d.pairs[i].id();
        r.objectIds = {"pair:" + d.pairs[i].id()};
        r.status = HS::Status::Fail;
        r.title = "Differential impedance";
        failing.results.push_back(r);
    }
    std::vector<HS::Patch> out1, out2, out8;
    const double t1 = BvTest::bestSeconds(5, [&] { out1 = HS::suggestFixes(d, failing, HS::Rules::Solver::ClosedForm, 1); });
    const double t2 = BvTest::bestSeconds(5, [&] { out2 = HS::suggestFixes(d, failing, HS::Rules::Solver::ClosedForm, 2); });
    const double t8 = BvTest::bestSeconds(5, [&] { out8 = HS::suggestFixes(d, failing, HS::Rules::Solver::ClosedForm, 8); });
    const bool same = dump(out1) == dump(out2) && dump(out1) == dump(out8);
    std::printf("suggestFixes, %zu pair jobs giving %zu patches (best of 5): 1 thread %.1f ms, 2 threads %.1f ms "
                "(x%.2f, target >= 1.6%s), 8 threads %.1f ms (x%.2f); output %s; load average %.1f\n",
                failing.results.size(), out1.size(), t1 * 1e3, t2 * 1e3, t1 / t2, cores >= 2 ? "" : "; one core only",
                t8 * 1e3, t1 / t8, same ? "identical" : "DIFFERS", loadAverage());
    return same && samePreview ? 0 : 1;
}

// Rule proposal and rule checks on a synthetic four-layer board, and the per-net class query
// the placers and routers ask in their loops.
//
//   bench_rules_check_bench [--benchmark_filter=...]

#include "board/pcb_metrics.h"
#include "rules/pcb_rules.h"
#include "support/rng.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using BvTest::Rng;

// `parts` parts of 8 pads on 100 x 100 mm, a 48 V rail among 400 signal nets, one track of
// three segments per signal net on the outer layers and a via per part.
AIPcbMetrics::Board syntheticBoard(int parts) {
    AIPcbMetrics::Board b;
    b.copperLayers = 4;
    // The fixed seed makes the board depend on the number of parts alone, so timings for the same
    // argument are comparable between runs.
    Rng rng(7);
    // Only the three named nets are listed on the board; the signal nets appear just as names on
    // pads and tracks.
    b.nets.push_back({"GND", "ground", "", 0, 0});
    b.nets.push_back({"+3V3", "supply", "", 0, 0});
    b.nets.push_back({"+48V", "supply", "", 0, 0});
    auto netName = [](int i) { return i == 0 ? std::string("GND") : i == 1 ? std::string("+3V3") : i == 2 ? std::string("+48V") : "N" + std::to_string(i); };
    for (int i = 0; i < parts; ++i) {
        AIPcbMetrics::Part p;
        p.ref = "U" + std::to_string(i + 1);
        p.x = rng.uniform(2, 98);
        p.y = rng.uniform(2, 98);
        for (int k = 0; k < 8; ++k) {
            AIPcbMetrics::Pad pad;
            pad.name = std::to_string(k + 1);
            // 403 is the three named nets plus the 400 signal nets, N3 to N402.
            pad.net = netName(static_cast<int>(rng.next() % 403));
            // Four pads to a row at 0.65 mm, centred on the part: k 0 gives -0.975 and k 3 gives
            // 0.975. The second four repeat these offsets in the upper row.
            pad.dx = (k % 4) * 0.65 - 0.975;
            pad.dy = k < 4 ? -1.2 : 1.2;
            pad.width = 0.35;
            pad.height = 1.0;
            p.pads.push_back(pad);
        }
        b.parts.push_back(p);
        AIPcbMetrics::Board::Via v;
        v.x = p.x + 2;
        v.y = p.y;
        v.net = netName(static_cast<int>(rng.next() % 3));
        b.vias.push_back(v);
    }
    for (int n = 0; n < 403; ++n) {
        AIPcbMetrics::Board::Trace t;
        // Odd nets go on layer 31 and even ones on layer 0.
        t.layer = n % 2 ? 31 : 0;
        t.net = netName(n);
        t.width = 0.2;
        double x = rng.uniform(0, 100), y = rng.uniform(0, 100);
        for (int k = 0; k < 4; ++k) {
            t.points.push_back({x, y});
            x += rng.uniform(-5, 5);
            y += rng.uniform(-5, 5);
        }
        b.traces.push_back(t);
    }
    return b;
}

// The board is built before the loop, so only the proposal is timed. The arguments 250 and 1000
// are parts, which makes 2,000 and 8,000 pads.
void BM_Propose(benchmark::State& state) {
    const AIPcbMetrics::Board board = syntheticBoard(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(AIPcbRules::propose(board, AIPcbRules::Fab{}, {}, {}, true));
}
BENCHMARK(BM_Propose)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Check(benchmark::State& state) {
    const AIPcbMetrics::Board board = syntheticBoard(static_cast<int>(state.range(0)));
    // The rules are proposed from the same board, once and outside the timed loop.
    const AIPcbRules::Rules rules = AIPcbRules::propose(board, AIPcbRules::Fab{}, {}, {}, true);
    for (auto _ : state) benchmark::DoNotOptimize(AIPcbRules::check(rules, board));
}
BENCHMARK(BM_Check)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ClassFor(benchmark::State& state) {
    const AIPcbMetrics::Board board = syntheticBoard(250);
    const AIPcbRules::Rules rules = AIPcbRules::propose(board, AIPcbRules::Fab{}, {}, {}, true);
    std::vector<std::string> nets;
    // The first three names come from the board's own list, which has no more entries than that;
    // the rest follow the same pattern as the generator's. Building them here keeps string work
    // out of the timing.
    for (int i = 0; i < 403; ++i) nets.push_back(i < 3 ? board.nets[i].name : "N" + std::to_string(i));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rules.viaDiameterFor(nets[i]));
        // Each iteration asks for one net and steps to the next, wrapping from 402 to 0, so the
        // time is an average over all the nets and not that of one name.
        i = (i + 1) % nets.size();
    }
}
BENCHMARK(BM_ClassFor);

} // namespace

BENCHMARK_MAIN();

// Cost of measuring a layout intent's breaches, as a placer does once per evaluated
// layout: 300 parts, a dozen constraints of every measured kind, before and after routing.

#include "board/pcb_metrics.h"
#include "rules/pcb_intent.h"
#include "support/rng.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;

// Four corners in order round the box, the first one not repeated at the end.
AIPcbMetrics::Ring rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Index to name, shared by the net table, the pads and the tracks. The four fixed names and the
// "N" numbers are what `intent()` refers to, so a renaming here has to be made there too.
std::string netName(int i) {
    if (i == 0) return "GND";
    if (i == 1) return "VDD";
    if (i == 2) return "SW";
    if (i == 3) return "CLK";
    return "N" + std::to_string(i);
}

// 300 parts on a 20 x 15 grid of a 160 x 120 mm board, 2 to 8 pads each on 150 nets; with
// `routed`, 900 tracks of one to four segments on both sides, a ground plane on the back
// and a few pours on the front.
Board board(bool routed) {
    // The fixed seed gives the same board on each run. The parts draw before the tracks do, so the
    // placed and the routed board have identical parts; an added or reordered draw changes
    // everything after it.
    BvTest::Lcg r(20261215);
    Board b;
    b.hasOutline = true;
    b.outlineMaxX = 160;
    b.outlineMaxY = 120;
    b.copperLayers = 2;
    for (int i = 0; i < 150; ++i) {
        Board::Net n;
        n.name = netName(i);
        n.kind = i == 0 ? "ground" : i == 1 ? "supply" : "signal";
        b.nets.push_back(n);
    }
    const char* letters[] = {"U", "C", "R", "L", "Q", "J"};
    for (int i = 0; i < 300; ++i) {
        Part p;
        // The letter follows from the index, so only some pairs exist: i = 30 gives U31 and i =
        // 299 gives J300. A reference used in `intent()` has to fit this cycle of six.
        p.ref = std::string(letters[i % 6]) + std::to_string(i + 1);
        p.x = 5 + (i % 20) * 7.5 + r.next();
        // Integer division gives the row, 0 to 14. With a 7.5 mm pitch, a shift of up to 1 mm and
        // boxes 3.2 mm wide, neighbours stay at least 3.3 mm apart.
        p.y = 5 + (i / 20) * 7.5 + r.next();
        const int pads = 2 + static_cast<int>(r.next() * 7);
        for (int k = 0; k < pads; ++k) {
            AIPcbMetrics::Pad pad;
            pad.name = std::to_string(k + 1);
            // The first pad is on GND without a draw, so each part touches ground.
            pad.net = netName(k == 0 ? 0 : static_cast<int>(r.next() * 150));
            pad.dx = (k % 2 ? 1 : -1) * 1.2;
            // Two columns, even pads left and odd right; `k / 2` is the row. Eight pads sit at
            // -1.2, -0.4, 0.4 and 1.2, inside the 1.6 mm half box set below.
            pad.dy = (k / 2) * 0.8 - 1.2;
            pad.width = 0.6;
            pad.height = 0.5;
            p.pads.push_back(pad);
        }
        p.minX = p.x - 1.6;
        p.maxX = p.x + 1.6;
        p.minY = p.y - 1.6;
        p.maxY = p.y + 1.6;
        b.parts.push_back(p);
    }
    if (!routed) return b;
    for (int i = 0; i < 900; ++i) {
        Board::Trace t;
        t.layer = r.next() < 0.5 ? 0 : 31;
        t.net = netName(static_cast<int>(r.next() * 150));
        t.width = 0.25;
        double x = r.next() * 160, y = r.next() * 120;
        // Counts points, not segments: 2 to 5 points make one to four segments.
        const int n = 2 + static_cast<int>(r.next() * 4);
        for (int k = 0; k < n; ++k) {
            t.points.push_back({x, y});
            const double step = 1 + r.next() * 10;
            // Even steps move in y and odd ones in x, so each corner is a right angle.
            if (k % 2) x += r.next() < 0.5 ? step : -step;
            else y += r.next() < 0.5 ? step : -step;
        }
        b.traces.push_back(t);
    }
    AIPcbMetrics::Zone plane;
    plane.net = "GND";
    plane.layer = 31;
    plane.outline = rect(0, 0, 160, 120);
    plane.islands.push_back({rect(0.5, 0.5, 159.5, 119.5), {}});
    b.zones.push_back(plane);
    for (int i = 0; i < 6; ++i) {
        AIPcbMetrics::Zone pour;
        pour.net = "VDD";
        pour.layer = 0;
        // Squares of 15 mm every 24 mm leave 9 mm between columns, with y alternating between 20
        // and 70.
        const double x = 10 + i * 24, y = 20 + (i % 2) * 50;
        pour.outline = rect(x, y, x + 15, y + 15);
        pour.islands.push_back({pour.outline, {}});
        b.zones.push_back(pour);
    }
    return b;
}

// Fourteen measured constraints, and the arrays and critical nets a reading adds.
AIPcbIntent::Intent intent() {
    using namespace AIPcbIntent;
    // Parts and nets are named by hand to match what `board()` generates; layer 31 is the side of
    // its ground plane.
    Intent in;
    in.arrays.push_back({"leds", {"R3", "R9", "R15", "R21"}, 2, 2, 5, 5, "top", 0, "matrix", {}});
    in.together.push_back({"U1-decoupling_cap-1", {"U1", "C2", "C8"}, 3, "decoupling", {"contract", "", false}});
    in.together.push_back({"dec", {"U7", "C14", "R15"}, 6, "loop", {}});
    in.together.push_back({"fb", {"U13", "R33", "C50", "L40"}, 10, "feedback", {}});
    in.apart.push_back({"noise", "L4", "U19", 20, "switching noise", {}});
    in.apart.push_back({"heat", "Q5", "U25", 15, "heat", {}});
    in.layerHints.push_back({"clk", "CLK", 0, "short", {}});
    in.layerHints.push_back({"n40", "N40", 31, "bottom", {}});
    in.thermals.push_back({"reg", "U31", 2, "regulator", {}});
    in.thermals.push_back({"fet", "Q11", 1.5, "switch", {}});
    in.guards.push_back({"sw", "SW", 0.5, "switching node", {}});
    in.guards.push_back({"n7", "N7", 1, "sensitive", {}});
    in.returnPaths.push_back({"clk-ret", "CLK", 31, "return current", {}});
    in.edges.push_back({"usb", "J6", "left", "cable", {}});
    in.edges.push_back({"pwr", "J300", "right", "cable", {}});
    in.criticalNets = {"CLK", "SW"};
    return in;
}

void BM_BreachesPlaced(benchmark::State& state) {
    const Board b = board(false);
    // Board and intent are built before the loop, so only the measuring is timed.
    const AIPcbIntent::Intent in = intent();
    for (auto _ : state) {
        auto out = AIPcbIntent::breaches(in, b);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BreachesPlaced)->Unit(benchmark::kMicrosecond);

void BM_BreachesRouted(benchmark::State& state) {
    const Board b = board(true);
    const AIPcbIntent::Intent in = intent();
    for (auto _ : state) {
        auto out = AIPcbIntent::breaches(in, b);
        benchmark::DoNotOptimize(out.data());
    }
    // One more call after the timed loop; with seeded input, a changed count means that the work
    // measured has changed too.
    state.counters["breaches"] = static_cast<double>(AIPcbIntent::breaches(in, b).size());
}
BENCHMARK(BM_BreachesRouted)->Unit(benchmark::kMicrosecond);

} // namespace

// Defines `main`, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();

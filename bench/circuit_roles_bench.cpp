// The circuit reading, its intent edits and its verification on boards tiled from one
// cell: a buck stage, an LDO, a crystal, a USB port with ESD protection, a radio module and
// a Quad-SPI flash (18 parts, 11 routed nets).
//
//   bench_circuit_roles_bench [--benchmark_filter=...]

#include "board/pcb_metrics.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_roles.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;

// Generates a board of repeated cells in memory and times three stages on it: analyse, toIntent
// and verify. addPart lays out one part's pads and tiled calls it for every part of a cell, then
// adds the cell's tracks and via. The last two benchmarks need an analysis as input, so they
// compute it once before their timed loop. Cells share only the GND net, as the other net names
// and the refs carry the cell index.
void addPart(Board& b, const std::string& ref, const std::vector<std::string>& nets, double x, double y,
             const std::string& footprint, const std::string& value) {
    Part p;
    p.ref = ref;
    p.footprint = footprint;
    p.value = value;
    p.x = x;
    p.y = y;
    const double first = -0.5 * static_cast<double>(nets.size() - 1);
    for (std::size_t i = 0; i < nets.size(); ++i) {
        AIPcbMetrics::Pad pad;
        pad.name = std::to_string(i + 1);
        pad.net = nets[i];
        pad.dx = first + static_cast<double>(i);
        pad.width = pad.height = 0.6;
        p.pads.push_back(pad);
    }
    p.minX = x + first - 0.3;
    p.maxX = x - first + 0.3;
    p.minY = y - 0.3;
    p.maxY = y + 0.3;
    b.parts.push_back(std::move(p));
}

// Cells fill rows of ten on a 60 by 40 pitch, so cell 23 has its origin at (180, 80).
Board tiled(int cells) {
    Board b;
    b.hasOutline = true;
    b.outlineMaxX = 600;
    // Rounds up to whole rows: 1 and 10 cells both give a height of 40, and 50 cells give 200. The
    // width stays at ten columns even for a single cell.
    b.outlineMaxY = 40.0 * ((cells + 9) / 10);
    // Listed once, ahead of the loop, because all cells use it. Each cell adds three supply nets,
    // so 50 cells make 151 entries; the signal nets and VBUS appear only on pads and traces.
    b.nets.push_back({"GND", "ground", "", 0, 0});
    for (int k = 0; k < cells; ++k) {
        const std::string s = std::to_string(k);
        const double ox = 60.0 * (k % 10), oy = 40.0 * (k / 10);
        const std::string vin = "VIN" + s, v33 = "+3V3_" + s, v18 = "+1V8_" + s, sw = "SW" + s, fb = "FB" + s;
        for (const std::string& n : {vin, v33, v18}) b.nets.push_back({n, "supply", "", 0, 0});
        auto ref = [&](const char* r) { return std::string(r) + "_" + s; };
        // Six pads at pitch 1 centred on x = 10 put the last one, the feedback pad, at x = 12.5,
        // which is where the feedback track below ends.
        addPart(b, ref("U1"), {vin, "GND", sw, "BST" + s, vin, fb}, ox + 10, oy + 10, "SOT-23-6", "buck");
        addPart(b, ref("L1"), {sw, v33}, ox + 15, oy + 10, "L_4x4", "4u7");
        addPart(b, ref("C1"), {vin, "GND"}, ox + 10, oy + 13, "C_0603", "10u");
        addPart(b, ref("C2"), {v33, "GND"}, ox + 19, oy + 10, "C_0805", "22u");
        addPart(b, ref("C3"), {"BST" + s, sw}, ox + 10, oy + 7, "C_0402", "100n");
        addPart(b, ref("R1"), {v33, fb}, ox + 6, oy + 12, "R_0402", "100k");
        addPart(b, ref("R2"), {fb, "GND"}, ox + 6, oy + 14, "R_0402", "22k");
        addPart(b, ref("U3"), {v33, "GND", v18}, ox + 30, oy + 10, "SOT-23", "AP2112K-1.8");
        addPart(b, ref("C6"), {v33, "GND"}, ox + 27, oy + 10, "C_0402", "1u");
        addPart(b, ref("C7"), {v18, "GND"}, ox + 36, oy + 10, "C_0402", "1u");
        const std::string dp = "USB" + s + "_DP", dm = "USB" + s + "_DM", q = "QSPI" + s + "_";
        addPart(b, ref("U4"),
                {"XI" + s, "XO" + s, "GND", v18, dp, dm, q + "IO0", q + "IO1", q + "IO2", q + "IO3", q + "CLK", v33},
                ox + 30, oy + 25, "QFN-48", "MCU");
        addPart(b, ref("Y1"), {"XI" + s, "GND", "XO" + s, "GND"}, ox + 30, oy + 20, "Crystal_SMD_3225", "12MHz");
        addPart(b, ref("C8"), {"XI" + s, "GND"}, ox + 27, oy + 19, "C_0402", "18p");
        addPart(b, ref("C9"), {"XO" + s, "GND"}, ox + 33, oy + 19, "C_0402", "18p");
        addPart(b, ref("J1"), {"VBUS" + s, dm, dp, "GND"}, ox + 2, oy + 30, "USB_Micro-B", "");
        addPart(b, ref("U2"), {dp, dm, "GND", "VBUS" + s}, ox + 12, oy + 30, "SOT-23-6", "USBLC6-2SC6");
        addPart(b, ref("U5"), {v33, "GND", "TXD" + s}, ox + 50, oy + 8, "ESP32-C3-WROOM-02", "");
        // This reference is valid only until the next addPart, whose push_back may move the parts.
        Part& mod = b.parts.back();
        mod.hasCourtyard = true;
        mod.courtyardX1 = -5, mod.courtyardY1 = -8, mod.courtyardX2 = 5, mod.courtyardY2 = 5;
        // Replaces the box addPart derived from the three pads, which spans only 1.3 to each side.
        // The new one is the courtyard shifted to the part's centre (50, 8): x from 45 to 55 and y
        // from 0 to 13.
        mod.minX = ox + 45, mod.minY = oy, mod.maxX = ox + 55, mod.maxY = oy + 13;
        addPart(b, ref("U6"), {q + "IO0", q + "IO1", q + "IO2", q + "IO3", q + "CLK", v33, "GND", "CS" + s},
                ox + 45, oy + 30, "SOIC-8", "W25Q128");
        // Points are given relative to the cell and shifted here; pts is taken by value, so the
        // shift works on the lambda's own copy.
        auto track = [&](int layer, const std::string& net, std::vector<AIPcbMetrics::Point> pts) {
            Board::Trace t;
            t.layer = layer;
            t.net = net;
            t.width = 0.2;
            for (auto& p : pts) p.first += ox, p.second += oy;
            t.points = std::move(pts);
            b.traces.push_back(std::move(t));
        };
        track(0, sw, {{10, 10}, {14.5, 10}});
        track(0, fb, {{6.5, 12}, {12.5, 12}, {12.5, 10}});
        track(0, "XI" + s, {{29.5, 20}, {24.5, 25}});
        track(0, dp, {{3, 30}, {12, 30}, {27, 25}});
        track(0, dm, {{2, 30}, {2, 32}, {27, 26}});
        // Runs on layer 1 from y = 12 to y = 4 at x = 50, wholly inside the module's box.
        track(1, "TXD" + s, {{50, 12}, {50, 4}});
        // The ends at x = 41.5 to 44.5 meet the first four pads of U6, giving lengths from about
        // 12.5 for IO0 to 15.3 for IO3. The clock track after them goes on to x = 52 and is the
        // longest of the five at about 22.6.
        for (int i = 0; i < 4; ++i) track(0, q + "IO" + std::to_string(i), {{30, 25}, {41.5 + i, 30}});
        track(0, q + "CLK", {{30, 25}, {52, 30}});
        // Sits on the switch-node track, which runs from x = 10 to 14.5 at the same y.
        Board::Via v;
        v.x = ox + 13;
        v.y = oy + 10;
        v.net = sw;
        b.vias.push_back(v);
    }
    return b;
}

void BM_Analyse(benchmark::State& state) {
    const Board b = tiled(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(AIPcbRoles::analyse(b));
    // Eighteen parts a cell, so the three arguments read as 18, 180 and 900 parts.
    state.SetLabel(std::to_string(b.parts.size()) + " parts");
}

void BM_ToIntent(benchmark::State& state) {
    const Board b = tiled(static_cast<int>(state.range(0)));
    // Must come from the same board that is passed on below, and stays outside the loop so that
    // its cost is not counted.
    const AIPcbRoles::Analysis a = AIPcbRoles::analyse(b);
    for (auto _ : state) benchmark::DoNotOptimize(AIPcbRoles::toIntent(a, b));
    state.SetLabel(std::to_string(a.constraints.size()) + " constraints");
}

void BM_Verify(benchmark::State& state) {
    const Board b = tiled(static_cast<int>(state.range(0)));
    const AIPcbRoles::Analysis a = AIPcbRoles::analyse(b);
    for (auto _ : state) benchmark::DoNotOptimize(AIPcbRoles::verify(a, b));
    state.SetLabel(std::to_string(a.constraints.size()) + " constraints");
}

BENCHMARK(BM_Analyse)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToIntent)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

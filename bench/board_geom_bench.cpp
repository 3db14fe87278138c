// Copper index on a synthetic four-layer board: load time, and nanoseconds per clearance
// query on short track segments against a brute-force scan of every item.
//
//   bench_board_geom_bench [queries]

#include "board/board_definition.h"
#include "board/geom.h"
#include "board/pcb_metrics.h"
#include "support/rng.h"
#include "support/timing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using BvTest::Rng;

constexpr double kW = 200, kH = 150;
// Pads, tracks, vias and probes draw from the same names, so a probe can meet copper of its own
// net, which the search has to skip.
constexpr int kNets = 600;
// Indexed with rng.below(4), and matched by copperLayers = 4 in makeBoard; a change in the number
// of layers must be made in all these places.
const int kLayers[] = {0, 1, 2, 31};

std::string netName(int i) { return "N" + std::to_string(i); }

// Everything comes from one stream of random numbers, which main goes on using for the probes. One
// more draw, or a change in their order, alters all that is generated after it.
AIPcbMetrics::Board makeBoard(Rng& rng) {
    AIPcbMetrics::Board b;
    b.hasOutline = true;
    b.outlineMaxX = kW;
    b.outlineMaxY = kH;
    b.copperLayers = 4;
    static const char* shapes[] = {"rect", "circle", "oval", "roundrect", "custom"};
    int pads = 0;
    for (int i = 0; i < 1500; ++i) {
        AIPcbMetrics::Part p;
        p.ref = "U" + std::to_string(i);
        p.x = rng.uniform(5, kW - 5);
        p.y = rng.uniform(5, kH - 5);
        p.rotation = 90.0 * rng.below(4);
        p.layer = rng.below(5) == 0 ? 31 : 0;
        // 500 x 2 + 900 x 6 + 100 x 16 = 8,000.
        const int n = i < 500 ? 2 : (i < 1400 ? 6 : 16); // 8,000 pads in all
        for (int k = 0; k < n; ++k) {
            AIPcbMetrics::Pad q;
            q.name = std::to_string(k + 1);
            // About one pad in ten has no net. Such a pad counts as foreign to everything, other
            // pads without a net included.
            q.net = rng.below(10) == 0 ? "" : netName(rng.below(kNets));
            q.dx = (k % 2 ? 1 : -1) * 1.2;
            // Two columns with k / 2 as the row, in whole numbers. With n = 6 the rows lie at
            // -1.2, -0.4 and 0.4.
            q.dy = (k / 2) * 0.8 - n * 0.2;
            q.width = 0.6;
            q.height = 0.5;
            q.shape = shapes[rng.below(5)];
            q.roundness = 0.25;
            // The peak at y = 0.4 reaches beyond half the pad height of 0.25, so this outline is
            // not covered by the plain width and height.
            if (q.shape == "custom") q.polygons = {{{-0.3, -0.25}, {0.3, -0.25}, {0.3, 0.25}, {0, 0.4}, {-0.3, 0.25}}};
            q.throughHole = rng.below(8) == 0;
            q.drill = q.throughHole ? 0.4 : 0;
            p.pads.push_back(q);
            ++pads;
        }
        p.minX = p.x - 2;
        p.maxX = p.x + 2;
        p.minY = p.y - n * 0.4;
        p.maxY = p.y + n * 0.4;
        b.parts.push_back(p);
    }
    // 20,000 segments: 4,000 tracks of 5 segments on 45-degree steps.
    for (int t = 0; t < 4000; ++t) {
        AIPcbMetrics::Board::Trace tr;
        tr.layer = kLayers[rng.below(4)];
        tr.net = netName(rng.below(kNets));
        tr.width = rng.below(4) == 0 ? 0.4 : 0.2;
        tr.id = t + 1;
        double x = rng.uniform(2, kW - 2), y = rng.uniform(2, kH - 2);
        tr.points.push_back({x, y});
        for (int s = 0; s < 5; ++s) {
            const int dir = rng.below(8);
            const double len = rng.uniform(0.5, 6);
            const double dx = std::cos(dir * 0.7853981633974483) * len, dy = std::sin(dir * 0.7853981633974483) * len;
            // Clamping each axis alone keeps the track at least 1 from the edge but can bend a
            // step off its 45 degrees: from x = 198 a step of (3, 3) moves only 1 in x and still 3
            // in y.
            x = std::clamp(x + dx, 1.0, kW - 1);
            y = std::clamp(y + dy, 1.0, kH - 1);
            tr.points.push_back({x, y});
        }
        b.traces.push_back(tr);
    }
    for (int v = 0; v < 1500; ++v) {
        AIPcbMetrics::Board::Via via;
        via.x = rng.uniform(2, kW - 2);
        via.y = rng.uniform(2, kH - 2);
        via.net = netName(rng.below(kNets));
        via.id = v + 1;
        b.vias.push_back(via);
    }
    (void)pads;
    return b;
}

// Given to the index and also called by brute, so both judge a pair by the same rule; a different
// rule in either would make the comparison in main meaningless.
double need(const std::string& a, const std::string& b) {
    if (a == AIGeom::kEdgeNet || b == AIGeom::kEdgeNet) return 0.3;
    return 0.15;
}

// Finds the item with the smallest margin, which need not be the nearest. Copper at 0.2 needing
// 0.15 has 0.05 to spare, while an edge at 0.25 needing 0.3 is 0.05 short, so the edge is
// returned.
AIGeom::Copper::Near brute(const AIGeom::Copper& c, const AIGeom::Item& item, double search) {
    AIGeom::Copper::Near best;
    double margin = 1e300;
    const AIGeom::Bounds box = item.shape.bounds().inflated(search);
    for (std::size_t i = 0; i < c.items.size(); ++i) {
        const AIGeom::Item& o = c.items[i];
        if (o.layer != item.layer || !o.alive || !o.box.overlaps(box)) continue;
        // The test for an empty net comes first, because two items without a net would otherwise
        // compare equal and be skipped.
        if (!item.net.empty() && o.net == item.net) continue;
        const double d = AIGeom::distance(item.shape, o.shape);
        if (d > search) continue;
        const double req = need(item.net, o.net);
        // The strict comparison keeps the item with the lowest index when margins are equal.
        if (d - req < margin) {
            margin = d - req;
            best = {static_cast<int>(i), d, req};
        }
    }
    return best;
}

double now() { return BvTest::nowSeconds(); }

} // namespace

int main(int argc, char** argv) {
    // At least one query, since the times below are divided by this count.
    const int queries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200000;
    Rng rng(42);
    const AIPcbMetrics::Board board = makeBoard(rng);
    AIBoardDefinition::Definition def;
    def.hasOutline = true;
    def.outline = {{0, 0}, {kW, 0}, {kW, kH}, {0, kH}};
    def.mountHoles = {{"h1", {4, 4}, 3.2, false, 1}, {"h2", {kW - 4, 4}, 3.2, false, 1},
                      {"h3", {4, kH - 4}, 3.2, false, 1}, {"h4", {kW - 4, kH - 4}, 3.2, false, 1}};
    const std::vector<int> layers(std::begin(kLayers), std::end(kLayers));

    double load = 1e300;
    std::size_t items = 0;
    for (int rep = 0; rep < 5; ++rep) {
        const double t0 = now();
        AIGeom::Copper c(0.5);
        c.addBoard(board);
        c.addOutline(def, board, layers);
        // The time is read before the block ends, so building the index counts and destroying it
        // does not.
        load = std::min(load, now() - t0);
        items = c.items.size();
    }
    AIGeom::Copper copper(0.5);
    copper.addBoard(board);
    copper.addOutline(def, board, layers);

    // Made before the clock starts, so the cost of creating probes stays out of the query time.
    // Some run past the board edge, as only their start is kept inside.
    std::vector<AIGeom::Item> probes;
    for (int q = 0; q < queries; ++q) {
        const double x = rng.uniform(0, kW), y = rng.uniform(0, kH);
        const double t = rng.uniform(0, 6.283185307179586), len = rng.uniform(0.3, 2);
        AIGeom::Item it;
        it.kind = AIGeom::Item::Track;
        it.layer = kLayers[rng.below(4)];
        it.net = netName(rng.below(kNets));
        it.shape = AIGeom::capsule({x, y}, {x + len * std::cos(t), y + len * std::sin(t)}, 0.1);
        probes.push_back(std::move(it));
    }
    const AIGeom::Copper::Need fn = need;

    int clearCount = 0;
    double t0 = now();
    for (const AIGeom::Item& p : probes) clearCount += copper.clear(p, fn);
    const double indexNs = (now() - t0) / queries * 1e9;

    // The scan visits every item, so it gets a hundredth of the probes: 2,000 of 200,000. Below
    // 100 queries the division gives 0 and max makes it 1.
    const int bruteQueries = std::max(1, queries / 100);
    int mismatches = 0;
    t0 = now();
    std::vector<AIGeom::Copper::Near> slow;
    for (int q = 0; q < bruteQueries; ++q) slow.push_back(brute(copper, probes[static_cast<std::size_t>(q)], 2.0));
    const double bruteNs = (now() - t0) / bruteQueries * 1e9;
    for (int q = 0; q < bruteQueries; ++q) {
        AIGeom::Copper::Near n;
        // A second, untimed pass that also asks for the neighbour found, which the timed loop did
        // not.
        copper.clear(probes[static_cast<std::size_t>(q)], fn, &n);
        // Equal margins may name different items: the index takes the first in walk order.
        const AIGeom::Copper::Near& s = slow[static_cast<std::size_t>(q)];
        // The margins are compared exactly, with no tolerance, so even a difference in the last
        // bit counts. A neighbour found by one side only counts too.
        if ((n.index < 0) != (s.index < 0) || n.gap - n.clearance != s.gap - s.clearance) ++mismatches;
    }

    std::printf("board: %zu parts, %zu tracks, %zu vias; index: %zu items, cell 0.5 mm\n", board.parts.size(),
                board.traces.size(), board.vias.size(), items);
    std::printf("load (addBoard + addOutline), best of 5: %.2f ms\n", load * 1e3);
    std::printf("clear, %d random short capsules: %.0f ns/query (%d clear)\n", queries, indexNs, clearCount);
    std::printf("brute-force scan, first %d of them: %.0f ns/query\n", bruteQueries, bruteNs);
    std::printf("ratio brute/index: %.0fx; answers differing: %d\n", bruteNs / indexNs, mismatches);
    // Differing answers fail the run; slow ones do not.
    return mismatches == 0 ? 0 : 1;
}

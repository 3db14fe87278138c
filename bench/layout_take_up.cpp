// The copper take-up through its position index against the plain scans it replaces.
//
//   bench_layout_take_up [repeats]
//
// Moves: 50 parts moved on seeded M (200 parts) and L (1,000 parts) boards, stranded copper
// taken up through the index, against the plain pad x segment scan; the ledgers must be equal.
// Strand: the dangling pass on a board with one 5,000-piece ground net and 1,000 two-pad nets,
// against the same pass with `touches` and the flood answered by a linear scan of the net.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "layout/pcb_layout.h"
#include "layout/pcb_layout_detail.h"
#include "support/builders.h"
#include "support/rng.h"
#include "support/timing.h"

namespace {

using AIPcbMetrics::Board;

Board::Trace trace(int layer, const std::string& net, std::vector<AIPcbMetrics::Point> points) {
    Board::Trace t;
    t.layer = layer;
    t.net = net;
    t.points = std::move(points);
    t.width = 0.25;
    t.id = 1;
    return t;
}

// `parts` two-pad parts in rows over w x h mm; part i's first pad shares net i/2 with its
// neighbour, its second pad is on GND. Each signal net is an L-shaped track on the top layer;
// every GND pad drops through a via to a bottom-layer bus run of 1 mm pieces, `gndPieces` in all.
Board board(int parts, double w, double h, int gndPieces) {
    Board b;
    b.hasOutline = true;
    b.outlineMaxX = w;
    b.outlineMaxY = h;
    b.copperLayers = 2;
    const int columns = static_cast<int>(std::sqrt(parts * w / h)) + 1;
    const double dx = w / (columns + 1), dy = h / (parts / columns + 2);
    for (int i = 0; i < parts; ++i) {
        const double x = dx * (1 + i % columns), y = dy * (1 + i / columns);
        AIPcbMetrics::Part p = BvTest::part("R" + std::to_string(i), x, y, -1.2, -0.6, 1.2, 0.6);
        p.pads = {BvTest::pad("1", "N" + std::to_string(i / 2), -0.8, 0, 0.8, 0.9),
                  BvTest::pad("2", "GND", 0.8, 0, 0.8, 0.9)};
        BvTest::fitBox(p);
        b.parts.push_back(p);
    }
    for (int i = 0; i + 1 < parts; i += 2) {
        const auto a = AIPcbMetrics::padCentre(b.parts[i], b.parts[i].pads[0]);
        const auto c = AIPcbMetrics::padCentre(b.parts[i + 1], b.parts[i + 1].pads[0]);
        b.traces.push_back(trace(0, "N" + std::to_string(i / 2), {a, {a.first, a.second - 1.5}, {c.first, a.second - 1.5}, c}));
    }
    int pieces = 0;
    for (const auto& p : b.parts) {
        const auto g = AIPcbMetrics::padCentre(p, p.pads[1]);
        Board::Via v;
        v.x = g.first;
        v.y = g.second;
        v.net = "GND";
        v.id = 2;
        b.vias.push_back(v);
    }
    // Bus rows through the vias' rows, cut into 1 mm pieces.
    for (int row = 0; pieces < gndPieces && row < parts / columns + 1; ++row) {
        const double y = dy * (1 + row);
        std::vector<AIPcbMetrics::Point> pts;
        for (double x = dx * 1 + 0.8; x <= dx * columns + 0.8 + 1e-9 && pieces < gndPieces; x += 1.0) {
            pts.push_back({x, y});
            ++pieces;
        }
        if (pts.size() >= 2) b.traces.push_back(trace(31, "GND", pts));
    }
    // Spurs of 1 mm pieces, some dead ends, until the net has its pieces.
    BvTest::Rng rng(5);
    while (pieces < gndPieces) {
        double x = rng.uniform(0, w), y = rng.uniform(0, h);
        std::vector<AIPcbMetrics::Point> pts{{x, y}};
        for (int k = 0; k < 10 && pieces < gndPieces; ++k, ++pieces) {
            x += rng.chance(0.5) ? 1 : 0;
            y += rng.chance(0.5) ? 0 : 1;
            pts.push_back({x, y});
        }
        b.traces.push_back(trace(31, "GND", pts));
    }
    return b;
}

bool sameLedger(const AIPcbLayout::TakenUp& a, const AIPcbLayout::TakenUp& b) {
    if (a.traces.size() != b.traces.size() || a.vias.size() != b.vias.size() || a.laidBack.size() != b.laidBack.size())
        return false;
    for (std::size_t i = 0; i < a.traces.size(); ++i)
        if (a.traces[i].points != b.traces[i].points || a.traces[i].net != b.traces[i].net) return false;
    return a.nets == b.nets && a.trackMm == b.trackMm && a.failingVias == b.failingVias;
}

} // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const AIPcbRules::Rules rules;
    bool ok = true;

    struct Size {
        const char* name;
        int parts;
        double w, h;
    };
    std::printf("take-up after moving 50 parts (best of %d)\n", repeats);
    std::printf("%-4s %7s %7s %12s %12s %8s %s\n", "size", "parts", "pieces", "indexed ms", "plain ms", "ratio", "ledgers");
    for (const Size& s : {Size{"M", 200, 100, 80}, Size{"L", 1000, 160, 100}}) {
        const Board before = board(s.parts, s.w, s.h, s.parts * 5);
        Board after = before;
        BvTest::Rng rng(50);
        for (int m = 0; m < 50; ++m) {
            auto& p = after.parts[static_cast<std::size_t>(rng.below(s.parts))];
            p.x = rng.uniform(5, s.w - 5);
            p.y = rng.uniform(5, s.h - 5);
        }
        const std::size_t pieces = AIPcbLayout::indexCopper(before, rules).segs.size();
        AIPcbLayout::TakenUp fast, plain;
        const double tf = BvTest::bestSeconds(repeats, [&] { AIPcbLayout::detail::takeUpStranded(before, after, rules, fast, nullptr, true); });
        const double tp = BvTest::bestSeconds(repeats, [&] { AIPcbLayout::detail::takeUpStranded(before, after, rules, plain, nullptr, false); });
        const bool same = sameLedger(fast, plain);
        ok = ok && same;
        std::printf("%-4s %7d %7zu %12.2f %12.2f %8.1f %s (%zu tracks taken)\n", s.name, s.parts, pieces, tf * 1e3,
                    tp * 1e3, tp / tf, same ? "equal" : "DIFFER", fast.traces.size());
        // The strand pass alone on an index built once: old-pad marks, the clash test and the flood.
        const AIPcbLayout::CopperIndex index = AIPcbLayout::indexCopper(after, rules);
        std::vector<AIPcbLayout::PadCopper> oldPads, newPads;
        for (std::size_t i = 0; i < after.parts.size(); ++i) {
            const auto& a = before.parts[i];
            const auto& b = after.parts[i];
            if (a.x == b.x && a.y == b.y) continue;
            for (const auto& pad : a.pads) oldPads.push_back(AIPcbLayout::copperOf(a, pad, -1));
            for (const auto& pad : b.pads) newPads.push_back(AIPcbLayout::copperOf(b, pad, -1));
        }
        AIPcbLayout::detail::StrandInput in;
        in.oldPads = &oldPads;
        in.newPads = &newPads;
        AIPcbLayout::StrandMarks mf, mp;
        const double sf = BvTest::bestSeconds(repeats, [&] {
            in.indexed = true;
            AIPcbLayout::detail::strand(index, rules, in, mf);
        });
        const double sp = BvTest::bestSeconds(repeats, [&] {
            in.indexed = false;
            AIPcbLayout::detail::strand(index, rules, in, mp);
        });
        const bool marks = mf.segs == mp.segs && mf.vias == mp.vias;
        ok = ok && marks;
        const double ti = BvTest::bestSeconds(repeats, [&] { AIPcbLayout::indexCopper(after, rules); });
        std::printf("%-4s strand pass alone %.2f ms against %.2f ms, ratio %.1f, marks %s; indexing the board %.2f ms\n",
                    s.name, sf * 1e3, sp * 1e3, sp / sf, marks ? "equal" : "DIFFER", ti * 1e3);
    }

    std::printf("\nstrand pass: one 5,000-piece ground net and 1,000 nets (best of %d)\n", repeats);
    const Board big = board(2000, 160, 100, 5000);
    std::vector<std::size_t> seeds;
    for (std::size_t v = 0; v < big.vias.size(); v += 50) seeds.push_back(v);
    AIPcbLayout::TakenUp fast, plain;
    const double tf = BvTest::bestSeconds(repeats, [&] { AIPcbLayout::detail::takeUpFrom(big, seeds, rules, fast, nullptr, true); });
    const double tp = BvTest::bestSeconds(repeats, [&] { AIPcbLayout::detail::takeUpFrom(big, seeds, rules, plain, nullptr, false); });
    const bool same = sameLedger(fast, plain);
    ok = ok && same;
    std::printf("indexed %.1f ms, linear touches %.1f ms, ratio %.1f, ledgers %s (%zu tracks, %zu vias taken)\n",
                tf * 1e3, tp * 1e3, tp / tf, same ? "equal" : "DIFFER", fast.traces.size(), fast.vias.size());
    return ok ? 0 : 1;
}

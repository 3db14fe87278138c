// Board reports on generated routed boards.
//
// 1. The board analysis against an all-pairs pass kept here as the reference: boards of
//    5k, 20k and 50k track segments; the side-by-side and crossing tables must be equal to
//    the last bit (the findings are made from them alone).
// 2. The explanation with its summary, the area picture and the routing-quality measure on
//    small, medium and large boards, each as a ratio to loading the same board into the
//    copper index.
//
//   bench_board_reports_bench [rounds]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board/geom.h"
#include "layout/board_analysis.h"
#include "layout/board_explain.h"
#include "layout/routing_quality.h"
#include "support/rng.h"
#include "support/timing.h"

namespace {

using BvTest::Rng;

// Parts on a grid, pads on local nets, and each net's pads joined in a chain of 45-degree
// tracks; a few nets left as ratsnest links.
struct Generated {
    // The three parts belong together: def repeats the board's outline, and the rules assign
    // classes by the net names used on the board.
    AIPcbMetrics::Board board;
    AIBoardDefinition::Definition def;
    AIPcbRules::Rules rules;
};

Generated generate(int parts, unsigned seed) {
    Rng rng(seed);
    Generated g;
    AIPcbMetrics::Board& b = g.board;
    // Rounded up so that every part has a cell: 500 parts give 23 columns, and w = 23 x 6 + 10 =
    // 148.
    const int side = static_cast<int>(std::ceil(std::sqrt(parts)));
    const double pitch = 6, w = side * pitch + 10;
    b.hasOutline = true;
    b.outlineMaxX = b.outlineMaxY = w;
    b.copperLayers = 4;
    g.def.hasOutline = true;
    g.def.outline = {{0, 0}, {w, 0}, {w, w}, {0, w}};
    const int nets = parts * 3;
    for (int i = 0; i < nets; ++i) {
        // The first test wins, so net 63, divisible by both 9 and 7, is CLK63, while net 7 is
        // USB7_DP.
        const std::string n = i % 9 == 0 ? "CLK" + std::to_string(i) : (i % 7 == 0 ? "USB" + std::to_string(i) + "_DP" : "N" + std::to_string(i));
        b.nets.push_back({n, "signal", "", 0, 0});
        // Nets 0, 10, 20 get HighSpeed and 5, 15, 25 Analog. The names must match the classes
        // listed below. The table must also not be empty, or allPairs would treat no net as fast.
        if (i % 5 == 0) g.rules.assignments[n] = i % 10 == 0 ? "HighSpeed" : "Analog";
    }
    g.rules.classes = {AIPcbRules::NetClass{}, {"HighSpeed", 0.2, 0.2, 0.6, 0.3}, {"Analog", 0.25, 0.2, 0.6, 0.3}};
    std::vector<std::vector<AIGeom::Vec>> netPads(static_cast<std::size_t>(nets));
    for (int i = 0; i < parts; ++i) {
        AIPcbMetrics::Part p;
        p.ref = (i % 3 == 0 ? "U" : (i % 3 == 1 ? "R" : "C")) + std::to_string(i);
        // Column from the remainder, row from the whole division: with 23 columns, part 25 sits in
        // column 2 of row 1, at (17, 11) before the random shift of up to 1 each way.
        p.x = 5 + (i % side) * pitch + rng.uniform(-1, 1);
        p.y = 5 + (i / side) * pitch + rng.uniform(-1, 1);
        p.rotation = 90.0 * rng.below(4);
        p.block = "B" + std::to_string(i / 50);
        p.minX = p.x - 1.5;
        p.maxX = p.x + 1.5;
        p.minY = p.y - 1;
        p.maxY = p.y + 1;
        const int n = i % 3 == 0 ? 6 : 2;
        for (int k = 0; k < n; ++k) {
            AIPcbMetrics::Pad q;
            q.name = std::to_string(k + 1);
            q.dx = (k % 2 ? 1 : -1) * 1.0;
            q.dy = (k / 2) * 0.6 - 0.6;
            q.width = 0.5;
            q.height = 0.4;
            // An even pad opens a net of its own; an odd pad joins the net of the next
            // even pad of a neighbour to the right or below, so nets stay local.
            const int other = k % 4 == 1 ? i + 1 : i + side;
            // With 23 columns, the six pads of part 3 get nets 9, 12, 10, 79, 11 and 14: the even
            // pads take 9, 10 and 11, pads 1 and 5 look to part 4, and pad 3 to part 26. The
            // remainder wraps the last parts round to the first nets, so the index stays in range.
            const int net = (k % 2 == 0 ? i * 3 + k / 2 : other * 3 + (k - 1) / 2) % nets;
            q.net = b.nets[static_cast<std::size_t>(net)].name;
            p.pads.push_back(q);
            const auto c = AIPcbMetrics::padCentre(p, q);
            netPads[static_cast<std::size_t>(net)].push_back({AIGeom::xOf(c), AIGeom::yOf(c)});
        }
        b.parts.push_back(p);
    }
    for (int i = 0; i < nets; ++i) {
        const auto& pads = netPads[static_cast<std::size_t>(i)];
        const std::string& name = b.nets[static_cast<std::size_t>(i)].name;
        // Pads are joined in the order they were added, n pads giving n - 1 connections. Writing k
        // + 1 < size, not k < size - 1, matters for a net without pads, where the unsigned
        // subtraction would wrap round.
        for (std::size_t k = 0; k + 1 < pads.size(); ++k) {
            const AIGeom::Vec a = pads[k], z = pads[k + 1];
            if (i % 23 == 0) {
                b.links.push_back({a.x, a.y, z.x, z.y, name, "", ""});
                continue;
            }
            AIPcbMetrics::Board::Trace t;
            t.net = name;
            // Tracks fall on two layers, so the board has both neighbours on one layer and
            // crossings between layers for the analysis to find.
            t.layer = rng.below(2) ? 0 : 31;
            t.width = 0.2;
            const double dx = z.x - a.x, dy = z.y - a.y;
            // d is the length of the diagonal along each axis, and what is left of the longer axis
            // is split evenly before and after it. From (0,0) to (6,2), d = 2 and the points are
            // (0,0), (2,0), (4,2), (6,2). When both axes are equally long, the straight pieces
            // have zero length.
            const double d = std::min(std::fabs(dx), std::fabs(dy));
            const double mx = a.x + (std::fabs(dx) - d) * (dx < 0 ? -1 : 1) / 2;
            const double my = a.y + (std::fabs(dy) - d) * (dy < 0 ? -1 : 1) / 2;
            t.points = {{a.x, a.y}, {mx, my}, {mx + d * (dx < 0 ? -1 : 1), my + d * (dy < 0 ? -1 : 1)}, {z.x, z.y}};
            b.traces.push_back(t);
            if (rng.below(6) == 0) {
                AIPcbMetrics::Board::Via v;
                // The via sits on the track's first bend, so it touches copper of its own net.
                v.x = mx;
                v.y = my;
                v.net = name;
                b.vias.push_back(v);
            }
        }
    }
    return g;
}

double seconds(const std::function<void()>& f, int rounds) { return BvTest::bestSeconds(rounds, f); }

using Besides = std::map<AIPcbAnalysis::NetPair, AIPcbAnalysis::Beside>;

// The reference: every piece against every later piece, every fast piece against all.
void allPairs(const std::vector<AIPcbAnalysis::Seg>& segs, const AIPcbRules::Rules& rules, Besides& pairs,
              std::map<std::string, int>& counts) {
    // Emptied first, because the lengths and counts below are added to what is there.
    pairs.clear();
    counts.clear();
    // The nets are classified once per piece here; doing it inside the double loop would repeat it
    // for every pair.
    std::vector<char> agg, vic, fast;
    for (const auto& s : segs) {
        agg.push_back(AIPcbAnalysis::isAggressor(s.net, rules));
        vic.push_back(AIPcbAnalysis::isVictim(s.net, rules));
        fast.push_back(!rules.assignments.empty() && AIPcbAnalysis::isFast(s.net, rules));
    }
    for (std::size_t i = 0; i < segs.size(); ++i)
        for (std::size_t j = i + 1; j < segs.size(); ++j) {
            const auto& s = segs[i];
            const auto& t = segs[j];
            // The roles may fall either way round, since each pair is visited only once, with i
            // before j.
            if (s.layer != t.layer || s.net == t.net || !((agg[i] && vic[j]) || (vic[i] && agg[j]))) continue;
            AIPcbAnalysis::Beside probe;
            AIPcbAnalysis::testBeside(s, t, probe);
            // A distance still below zero means the two pieces do not run beside each other.
            // Leaving here also keeps the pair out of the table.
            if (probe.distance < 0) continue;
            // The smaller name goes first, so pieces of A against B and of B against A add to one
            // entry.
            auto& e = pairs[s.net < t.net ? AIPcbAnalysis::NetPair{s.net, t.net} : AIPcbAnalysis::NetPair{t.net, s.net}];
            // A sum of doubles can depend on the order of its terms. As same() allows no
            // tolerance, a change in the order of this loop can make equal tables differ in the
            // last bit.
            e.length += probe.length;
            if (e.distance < 0 || probe.distance < e.distance) e.distance = probe.distance;
        }
    for (std::size_t i = 0; i < segs.size(); ++i) {
        // Only the fast piece's net is counted. When two fast nets cross, the outer loop meets the
        // crossing from both sides and each net gets one.
        if (!fast[i]) continue;
        for (const auto& t : segs)
            if (t.layer != segs[i].layer && t.net != segs[i].net && AIPcbAnalysis::crosses(segs[i], t))
                ++counts[segs[i].net];
    }
}

// Both maps are sorted by key, so equal tables can be walked in step. The size check comes first
// and keeps j from running past the end of b.
bool same(const Besides& a, const Besides& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || i->second.length != j->second.length || i->second.distance != j->second.distance)
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    bool ok = true;

    std::printf("analyse: grid against the all-pairs reference (best of %d)\n", rounds);
    std::printf("%10s %10s %12s %12s %12s %8s %s\n", "segments", "pairs", "analyse ms", "grid ms", "all-pairs ms",
                "ratio", "equal");
    for (const int segsWanted : {5000, 20000, 50000}) {
        // Multiplied before dividing to stay in whole numbers: 5,000 wanted segments give 50,000 /
        // 28 = 1,785 parts. The count is only aimed at; the table prints the real one.
        const Generated g = generate(segsWanted * 10 / 28, 11);
        // Cut up once, outside the timing, so the grid and the reference work on the same pieces
        // in the same order.
        const auto segs = AIPcbAnalysis::segments(g.board, g.rules);
        AIPcbAnalysis::Report report;
        const double whole = seconds([&] { report = AIPcbAnalysis::analyse(g.board, g.rules, {}); }, rounds);
        Besides grid, ref;
        std::map<std::string, int> gridCounts, refCounts;
        const double fast = seconds(
            [&] {
                grid = AIPcbAnalysis::besides(segs, g.rules);
                gridCounts = AIPcbAnalysis::crossingCounts(segs, g.rules);
            },
            rounds);
        // One round only, as the work grows with the square of the count: 50,000 pieces make about
        // 1.25 billion pairs.
        const double slow = seconds([&] { allPairs(segs, g.rules, ref, refCounts); }, 1);
        const bool equal = same(grid, ref) && gridCounts == refCounts;
        // One unequal table keeps this false for the rest of the run, while the remaining sizes
        // are still measured and printed.
        ok = ok && equal;
        std::printf("%10zu %10zu %12.1f %12.1f %12.1f %8.1f %s\n", segs.size(), ref.size(), whole * 1e3, fast * 1e3,
                    slow * 1e3, slow / fast, equal ? "yes" : "NO");
    }

    std::printf("\nreports as a ratio to loading the board into the copper index (best of %d)\n", rounds);
    std::printf("%6s %8s %8s %10s %16s %10s %10s\n", "board", "parts", "tracks", "load ms", "explain+describe",
                "areaSvg", "measure");
    for (const auto& [name, parts] : std::vector<std::pair<const char*, int>>{{"S", 500}, {"M", 2000}, {"L", 8000}}) {
        const Generated g = generate(parts, 5);
        // Each round fills a new index, since a reused one would hold the board's copper already.
        // This time is the divisor for the three ratios below.
        const double load = seconds(
            [&] {
                AIGeom::Copper copper;
                copper.addBoard(g.board);
            },
            rounds);
        std::size_t sink = 0;
        const double explain = seconds(
            [&] {
                const auto r = AIPcbExplain::explain(g.board, g.def, &g.rules, nullptr);
                sink += AIPcbExplain::describe(r, g.board, {}).size();
            },
            rounds);
        // Made again outside the timing, so the picture's time does not include the explanation it
        // is drawn from.
        const auto report = AIPcbExplain::explain(g.board, g.def, &g.rules, nullptr);
        const double svg = seconds(
            [&] {
                sink += AIPcbExplain::areaSvg(g.board, g.def, report, g.board.outlineMaxX / 2,
                                              g.board.outlineMaxY / 2, 15, {})
                            .size();
            },
            rounds);
        const double quality = seconds([&] { sink += AIPcbQuality::measure(g.board, {}).segments; }, rounds);
        // Only the load is in milliseconds. With a load of 2 ms, an explanation of 6 ms prints as
        // 3.00.
        std::printf("%6s %8zu %8zu %10.2f %16.2f %10.2f %10.2f\n", name, g.board.parts.size(), g.board.traces.size(),
                    load * 1e3, explain / load, svg / load, quality / load);
        if (sink == 0) std::printf("(nothing made)\n");
    }
    // Fails only when a table differed from the reference; no time or ratio affects it.
    return ok ? 0 : 1;
}

// The grid router's net search against a plain octile A* on the same grid, and the set-up
// time (owner grids, terminals and escapes) of three boards against their cells.
//
//   bench_grid_router_search [searches]
//
// Search: a four-layer grid of 1580 x 1580 cells a layer (0.1 mm on 158 mm) with seeded
// rectangular obstacles; each search joins two free cells far apart. The reference is a
// textbook A* (binary heap, octile heuristic, unit straight and sqrt(2) diagonal steps,
// the same via cost) over the same open cells.

#include "route/grid_router.h"
#include "route/grid_router_detail.h"
#include "support/builders.h"
#include "support/rng.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <string>
#include <vector>

namespace {

using AIPcbRouter::detail::LayerCell;
using AIPcbRouter::detail::Point;
using AIPcbRouter::detail::Router;
using BvTest::Rng;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Layer ids are not consecutive: the last layer always gets id 31 and the ones before it take
// theirs from the front of the table, so four layers become 0, 1, 2, 31 and two become 0, 31. The
// table holds enough distinct ids for at most six layers.
AIPcbRules::Rules rulesOf(int layers) {
    AIPcbRules::Rules r;
    r.classes.push_back(AIPcbRules::NetClass());
    const int ids[] = {0, 1, 2, 3, 4, 31};
    for (int i = 0; i < layers; ++i) {
        AIPcbRules::Layer l;
        l.id = i == layers - 1 ? 31 : ids[i];
        r.layers.push_back(l);
    }
    return r;
}

// Only the far corner of the outline is set; the near corner keeps the defaults of Board. The
// parts below are placed as if it lay at 0, 0.
AIPcbMetrics::Board boardOf(double w, double h) {
    AIPcbMetrics::Board b;
    b.hasOutline = true;
    b.outlineMaxX = w;
    b.outlineMaxY = h;
    return b;
}

AIPcbMetrics::Part twoPad(const std::string& ref, double x, double y, const std::string& a, const std::string& b) {
    AIPcbMetrics::Part p;
    p.ref = ref;
    p.x = x;
    p.y = y;
    p.pads = {BvTest::pad("1", a, -0.5, 0, 0.6, 0.5), BvTest::pad("2", b, 0.5, 0, 0.6, 0.5)};
    // The pads reach 0.8 mm to either side of the centre and 0.25 mm above and below it, so this
    // box leaves a margin of 0.2 mm across and 0.25 mm up and down.
    p.minX = x - 1;
    p.maxX = x + 1;
    p.minY = y - 0.5;
    p.maxY = y + 0.5;
    return p;
}

// A square part with `side` pads a side at a 0.5 mm pitch.
AIPcbMetrics::Part quad(const std::string& ref, double x, double y, int side, Rng& rng, int nets) {
    AIPcbMetrics::Part p;
    p.ref = ref;
    p.x = x;
    p.y = y;
    // The pad rows stand `half` from the centre, 0.75 mm beyond the outermost pad centre of the
    // neighbouring rows. With 25 pads a side, `along` runs from -6 to 6 mm and half is 6.75 mm.
    const double half = side * 0.25 + 0.5;
    int n = 1;
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < side; ++i) {
            const double along = (i - (side - 1) / 2.0) * 0.5;
            const double dx = s == 0 ? -half : (s == 1 ? half : along);
            const double dy = s == 2 ? -half : (s == 3 ? half : along);
            // Sides 0 and 1 are the left and right columns, 2 and 3 the rows along x. The long
            // side of a pad points away from the part, so width and height swap between the two
            // pairs.
            const bool flat = s >= 2;
            p.pads.push_back(BvTest::pad(std::to_string(n++), "N" + std::to_string(rng.below(nets)), dx, dy,
                                            flat ? 0.28 : 1.2, flat ? 1.2 : 0.28));
        }
    p.minX = x - half - 1;
    p.maxX = x + half + 1;
    p.minY = y - half - 1;
    p.maxY = y + half + 1;
    return p;
}

// ---- The plain A* of reference

struct Plain {
    // The fields are filled by position in searchBenchmark, so their order here must match that
    // initializer.
    int cols, rows, layers;
    std::vector<std::uint8_t> open; // per grid index
    std::vector<float> g;
    // An entry of g counts only where stamp equals the current counter, and a cell is closed only
    // where closed equals it. Raising the counter thus empties both arrays at once, without a pass
    // over millions of cells between searches.
    std::vector<int> stamp;
    std::vector<int> closed;
    int counter = 0;
    long long expansions = 0;

    bool search(int from, int to, float viaCost) {
        // The arrays start at 0, so the counter has to rise before its first use; otherwise every
        // cell would look closed already.
        ++counter;
        const long long cpl = static_cast<long long>(cols) * rows;
        const int tc = static_cast<int>(to % cpl);
        const double tx = tc % cols, ty = tc / cols;
        // Octile distance to the target: 3 columns and 1 row away gives 3 + 0.414 = 3.414. Layers
        // are ignored, so a needed via is not foreseen, but the estimate stays a lower bound apart
        // from rounding.
        auto h = [&](int i) {
            const int c = static_cast<int>(i % cpl);
            const double dx = std::fabs(c % cols - tx), dy = std::fabs(c / cols - ty);
            return static_cast<float>(std::max(dx, dy) + 0.41421356 * std::min(dx, dy));
        };
        using Node = std::pair<float, int>;
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> heap;
        g[from] = 0;
        stamp[from] = counter;
        heap.push({h(from), from});
        static const int moves[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
        while (!heap.empty()) {
            const auto [f, i] = heap.top();
            heap.pop();
            (void)f;
            // A cell is pushed again whenever a cheaper way to it is found, and its older heap
            // entries stay behind. The cheapest comes out first and closes the cell; the rest are
            // dropped here and do not count as expansions.
            if (closed[i] == counter) continue;
            closed[i] = counter;
            const float gi = g[i];
            // The test comes when the target leaves the heap, not when it is first reached, since
            // a cheaper way to it may still be waiting there. The target itself is not counted as
            // an expansion.
            if (i == to) return true;
            ++expansions;
            const int layer = static_cast<int>(i / cpl), c = static_cast<int>(i % cpl);
            const int col = c % cols, row = c / cols;
            auto relax = [&](int n, float step) {
                const float gn = gi + step;
                // A stale stamp means g[n] belongs to an earlier search, so the cell is taken
                // whatever its old cost. Within this search an equal cost is refused, which saves
                // needless pushes.
                if (stamp[n] == counter && !(gn < g[n])) return;
                stamp[n] = counter;
                g[n] = gn;
                heap.push({gn + h(n), n});
            };
            for (int m = 0; m < 8; ++m) {
                const int nc = col + moves[m][0], nr = row + moves[m][1];
                // The column is tested by itself because the flat index would wrap: column -1 of
                // one row is the last cell of the row before.
                if (nc < 0 || nr < 0 || nc >= cols || nr >= rows) continue;
                const int n = static_cast<int>(layer * cpl + nc + nr * cols);
                if (!open[n]) continue;
                relax(n, m < 4 ? 1.0f : 1.4142135f);
            }
            // A via reaches any other layer in one step for the same cost, however many layers lie
            // between.
            for (int l = 0; l < layers; ++l)
                if (l != layer && open[l * cpl + c]) relax(static_cast<int>(l * cpl + c), viaCost);
        }
        return false;
    }
};

void searchBenchmark(int searchCount) {
    AIPcbMetrics::Board board = boardOf(158, 158);
    // Both pads carry net A, so that the net exists and netIndex.at("A") below finds it; at()
    // throws for an unknown name.
    board.parts.push_back(twoPad("R1", 2, 2, "A", "A"));
    AIBoardDefinition::Definition definition;
    AIPcbRules::Rules rules = rulesOf(4);
    AIPcbRouter::Options options;
    options.gridMm = 0.1;
    AIPcbRouter::Progress none;
    Router r(board, definition, rules, options, none);
    const auto t0 = Clock::now();
    // These steps fill the grid sizes, profiles and stamp arrays that the code below reads and
    // writes directly, so the obstacles can only be laid after them.
    r.setUp();
    r.collectNets();
    r.allocateRoutingState();
    std::printf("grid %d x %d x %d (%.2f M cells a layer), set-up %.2f s\n", r.cols, r.rows, r.layerCount,
                r.cellsPerLayer / 1e6, seconds(t0));

    // Seeded obstacles: rectangles of 0.5 to 4 mm closed on one layer, a quarter of them
    // closing vias too.
    Rng rng(2024);
    auto& owners = r.profiles[0].ownerGrid;
    for (int k = 0; k < 12000; ++k) {
        const int layer = rng.below(r.layerCount);
        const int w = 5 + rng.below(35), h = 5 + rng.below(35);
        // Drawing the corner from the grid size less the rectangle's size keeps the whole
        // rectangle on the grid, so the loops below need no bounds test.
        const int c0 = rng.below(r.cols - w), r0 = rng.below(r.rows - h);
        const bool via = rng.chance(0.25);
        for (int row = r0; row < r0 + h; ++row)
            for (int col = c0; col < c0 + w; ++col) {
                owners[layer][col + row * r.cols] = AIPcbRouter::detail::kClosed;
                if (via) r.profiles[0].viaOwner[col + row * r.cols] = AIPcbRouter::detail::kClosed;
            }
    }
    Plain plain{r.cols, r.rows, r.layerCount, {}, {}, {}, {}, 0, 0};
    const long long cpl = r.cellsPerLayer;
    plain.open.assign(cpl * r.layerCount, 0);
    plain.g.assign(cpl * r.layerCount, 0);
    plain.stamp.assign(cpl * r.layerCount, 0);
    plain.closed.assign(cpl * r.layerCount, 0);
    // Taken after the obstacles are laid, so both searches see them. Only owner -1 counts as open;
    // a cell that belongs to a net, even net A, is closed to the plain search.
    for (int l = 0; l < r.layerCount; ++l)
        for (long long c = 0; c < cpl; ++c) plain.open[l * cpl + c] = owners[l][c] == -1;

    const int net = r.netIndex.at("A");
    double routerTime = 0, plainTime = 0;
    long long routerExpansions = 0;
    int found = 0, plainFound = 0;
    std::vector<LayerCell> path;
    for (int s = 0; s < searchCount; ++s) {
        int from, to;
        // Pairs are redrawn until both cells are open and at least 800 cells apart in columns plus
        // rows, 80 mm at this pitch. 600 columns and 300 rows apart passes; the layers play no
        // part.
        do {
            from = static_cast<int>(rng.below(r.layerCount) * cpl + rng.below(static_cast<int>(cpl)));
            to = static_cast<int>(rng.below(r.layerCount) * cpl + rng.below(static_cast<int>(cpl)));
        } while (!plain.open[from] || !plain.open[to] ||
                 std::abs((from % cpl) % r.cols - (to % cpl) % r.cols) + std::abs((from % cpl) / r.cols - (to % cpl) / r.cols) < 800);
        ++r.ownStampCounter;
        // The new counter value makes the target marks of earlier searches stale, so the mark set
        // on `to` two lines down is the only one that holds. Marking before raising the counter
        // would lose it.
        ++r.treeStampCounter;
        ++r.viaCacheCounter;
        r.treeStamp[to] = r.treeStampCounter;
        const Point aim = r.cellCentre(static_cast<int>(to % cpl));
        // The router's expansion count runs on from search to search, so each search contributes
        // the difference.
        const long long before = r.expansions;
        auto t1 = Clock::now();
        found += r.search(net, {{static_cast<int>(from / cpl), static_cast<int>(from % cpl)}}, {aim}, path);
        routerTime += seconds(t1);
        routerExpansions += r.expansions - before;
        const long long plainBefore = plain.expansions;
        t1 = Clock::now();
        // A via costs as much as ten straight steps, 1 mm of track at this pitch. It must equal
        // the router's own via cost, or the two would search different problems.
        plainFound += plain.search(from, to, 10.0f);
        plainTime += seconds(t1);
        (void)plainBefore;
    }
    const double routerRate = routerExpansions / routerTime, plainRate = plain.expansions / plainTime;
    std::printf("%d searches: the router's search found %d, the plain A* %d\n", searchCount, found, plainFound);
    std::printf("router search: %lld expansions in %.3f s, %.2f M expansions/s, %.1f ns each\n", routerExpansions,
                routerTime, routerRate / 1e6, 1e9 / routerRate);
    std::printf("plain A*:      %lld expansions in %.3f s, %.2f M expansions/s, %.1f ns each\n", plain.expansions,
                plainTime, plainRate / 1e6, 1e9 / plainRate);
    // Time per expansion is the inverse of the rate, hence the plain rate on top: 12 M/s against 6
    // M/s for the router prints 2.00.
    std::printf("time per expansion, router / plain: %.2f (target <= 3), router rate target >= 5 M/s\n",
                plainRate / routerRate);
}

void setUpBenchmark(const char* name, AIPcbMetrics::Board board, const AIPcbRules::Rules& rules, double gridMm) {
    AIBoardDefinition::Definition definition;
    AIPcbRouter::Options options;
    options.gridMm = gridMm;
    AIPcbRouter::Progress none;
    // Copying the board and constructing the router happen before the first clock reading, so
    // neither is part of a printed time.
    Router r(board, definition, rules, options, none);
    const auto t0 = Clock::now();
    r.setUp();
    const double setUp = seconds(t0);
    const auto t1 = Clock::now();
    r.collectNets();
    const double collect = seconds(t1);
    const auto t2 = Clock::now();
    r.allocateRoutingState();
    const double allocate = seconds(t2);
    std::size_t escapes = 0, pads = 0;
    for (const auto& terms : r.terminals)
        for (const auto& t : terms)
            if (t.kind == 0) {
                ++pads;
                escapes += t.escapes.size();
            }
    // Cells are columns x rows x layers, not multiplied by the number of profiles, so the time per
    // cell of a board with several profiles covers them all.
    const double cells = static_cast<double>(r.cellsPerLayer) * r.layerCount;
    std::printf("%-28s pitch %.3f mm, %d x %d x %d = %.2f M cells, %zu profile(s): owner grids %.3f s (%.1f ns a "
                "cell), set-up %.3f s, terminals and %zu escapes of %zu pads %.3f s, routing state %.3f s\n",
                name, r.pitch, r.cols, r.rows, r.layerCount, cells / 1e6, r.profiles.size(), r.profileSeconds,
                r.profileSeconds / cells * 1e9, setUp, escapes, pads, collect, allocate);
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and then no search runs.
    const int searches = argc > 1 ? std::atoi(argv[1]) : 20;
    searchBenchmark(searches);

    // One generator feeds all the boards below, so an extra draw in one block changes every board
    // after it.
    Rng rng(7);
    {
        AIPcbMetrics::Board b = boardOf(50, 50);
        for (int i = 0; i < 40; ++i)
            b.parts.push_back(twoPad("R" + std::to_string(i), rng.uniform(3, 47), rng.uniform(3, 47),
                                     "N" + std::to_string(rng.below(40)), "N" + std::to_string(rng.below(40))));
        setUpBenchmark("50 x 50 mm, 2 layers", b, rulesOf(2), 0);
    }
    {
        AIPcbMetrics::Board b = boardOf(100, 80);
        b.parts.push_back(quad("U1", 30, 40, 25, rng, 300));
        b.parts.push_back(quad("U2", 70, 40, 16, rng, 300));
        // Centres stay 3 mm inside the edge, which keeps these parts on the board. They may
        // overlap each other and the QFPs, which is acceptable because only the set-up runs and
        // nothing is routed.
        for (int i = 0; i < 300; ++i)
            b.parts.push_back(twoPad("R" + std::to_string(i), rng.uniform(3, 97), rng.uniform(3, 77),
                                     "N" + std::to_string(rng.below(300)), "N" + std::to_string(rng.below(300))));
        setUpBenchmark("100 x 80 mm, 4 layers, QFPs", b, rulesOf(4), 0);
        // The same board with the QFPs turned 45 degrees and every other part turned at random
        // with rounded pads: each box holds more than its copper, measured cell by cell.
        for (AIPcbMetrics::Part& part : b.parts) {
            part.rotation = part.ref[0] == 'U' ? 45 : rng.uniform(0, 90);
            for (AIPcbMetrics::Pad& pad : part.pads)
                if (part.ref[0] != 'U') {
                    pad.shape = "roundrect";
                    pad.roundness = 0.25;
                }
            // The old box was made for the unturned part. Setting min above max leaves an empty
            // box, so nothing of the old extent remains when fitBox measures the turned pads.
            part.minX = part.minY = 1e300;
            part.maxX = part.maxY = -1e300;
            BvTest::fitBox(part);
        }
        setUpBenchmark("the same, turned, rounded", b, rulesOf(4), 0);
    }
    {
        // At 0.05 mm a side of 300 mm takes about 6000 cells, some 36 million a layer, which makes
        // this the largest grid here.
        AIPcbMetrics::Board b = boardOf(300, 300);
        for (int i = 0; i < 600; ++i)
            b.parts.push_back(twoPad("R" + std::to_string(i), rng.uniform(3, 297), rng.uniform(3, 297),
                                     "N" + std::to_string(rng.below(400)), "N" + std::to_string(rng.below(400))));
        setUpBenchmark("300 x 300 mm at gridMm 0.05", b, rulesOf(2), 0.05);
    }
    return 0;
}

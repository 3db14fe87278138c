// The whole grid router on seeded boards against a plain sequential maze router written here:
// breadth-first on the same grid, owner grids and clearances, the same net order, each net's
// copper closed to the nets after it, no rip-up and no repair.
//
//   bench_grid_router [board...]   boards: small medium large huge pour (default: all)
//
// Per board: completion, vias, track length against the summed minimum spanning tree of
// each net's pads, time, expansions per search, peak resident memory so far, and the
// breaches the independent checker finds in the router's result.

#include "route/grid_router.h"
#include "route/grid_router_detail.h"
#include "route/board_gen.h"
#include "route/route_checker.h"
// The checker is compiled into the route test program; the benchmark builds its source too.
#include "route/route_checker.cpp"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using AIPcbRouter::detail::LayerCell;
using AIPcbRouter::detail::Piece;
using AIPcbRouter::detail::Point;
using AIPcbRouter::detail::Router;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

long peakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

struct Baseline {
    int joined = 0;
    int vias = 0;
    double trackMm = 0;
    double seconds = 0;
};

// Sequential breadth-first maze routing on the router's own grid after its set-up.
Baseline maze(Router& r) {
    const auto t0 = Clock::now();
    Baseline out;
    const std::int64_t cpl = r.cellsPerLayer;
    std::vector<int> parent(static_cast<std::size_t>(r.gridCells()), -2);
    std::vector<int> touched, queue;
    std::vector<char> inTree(static_cast<std::size_t>(r.gridCells()), 0), own(static_cast<std::size_t>(r.gridCells()), 0);
    for (int n : r.order) {
        const auto& rule = r.netRules[n];
        const auto& profile = r.profiles[rule.profile];
        const auto& use = r.useCount[rule.profile];
        const auto& terms = r.terminals[n];
        const auto& gr = r.groups[n];
        std::vector<int> treeCells;
        for (const auto& t : terms)
            for (const LayerCell& lc : t.cells) own[lc.first * cpl + lc.second] = 1;
        auto open = [&](int layer, int cell) {
            const std::int64_t x = layer * cpl + cell;
            if (use[layer][cell] > 0) return false;
            if (own[x]) return true;
            const int o = profile.ownerGrid[layer][cell];
            return o == -1 || o == n;
        };
        const int groupCount = gr.empty() ? 0 : *std::max_element(gr.begin(), gr.end()) + 1;
        std::vector<char> joined(groupCount, 0);
        auto addGroup = [&](int g) {
            joined[g] = 1;
            for (std::size_t u = 0; u < terms.size(); ++u)
                if (gr[u] == g)
                    for (const LayerCell& lc : terms[u].cells) {
                        inTree[lc.first * cpl + lc.second] = 1;
                        treeCells.push_back(static_cast<int>(lc.first * cpl + lc.second));
                    }
        };
        if (groupCount > 0) addGroup(gr[0]);
        r.routes[n].pieces.clear();
        r.routes[n].vias.clear();
        for (int g = 0; g < groupCount; ++g) {
            if (joined[g]) continue;
            queue.clear();
            for (std::size_t u = 0; u < terms.size(); ++u)
                if (gr[u] == g)
                    for (const LayerCell& lc : terms[u].cells) {
                        const int x = static_cast<int>(lc.first * cpl + lc.second);
                        if (parent[x] != -2) continue;
                        parent[x] = -1;
                        touched.push_back(x);
                        queue.push_back(x);
                    }
            int hit = -1;
            for (std::size_t h = 0; h < queue.size() && hit < 0; ++h) {
                const int x = queue[h];
                if (inTree[x]) {
                    hit = x;
                    break;
                }
                const int layer = static_cast<int>(x / cpl), cell = static_cast<int>(x % cpl);
                const int col = cell % r.cols, row = cell / r.cols;
                auto visit = [&](int l, int c) {
                    const int y = static_cast<int>(l * cpl + c);
                    if (parent[y] != -2 || !open(l, c)) return;
                    parent[y] = x;
                    touched.push_back(y);
                    queue.push_back(y);
                };
                if (col + 1 < r.cols) visit(layer, cell + 1);
                if (col > 0) visit(layer, cell - 1);
                if (row + 1 < r.rows) visit(layer, cell + r.cols);
                if (row > 0) visit(layer, cell - r.cols);
                if (profile.viaOwner[cell] == -1 || profile.viaOwner[cell] == n)
                    for (int l = 0; l < r.layerCount; ++l)
                        if (l != layer) visit(l, cell);
            }
            if (hit >= 0) {
                ++out.joined;
                Piece piece;
                piece.layer = static_cast<int>(hit / cpl);
                for (int x = hit; x >= 0; x = parent[x]) {
                    const int layer = static_cast<int>(x / cpl), cell = static_cast<int>(x % cpl);
                    const Point c = r.cellCentre(cell);
                    if (layer != piece.layer) {
                        ++out.vias;
                        r.routes[n].vias.push_back(c);
                        if (piece.points.size() >= 2) r.routes[n].pieces.push_back(piece);
                        piece.points.clear();
                        piece.layer = layer;
                    }
                    if (!piece.points.empty()) out.trackMm += r.pitch;
                    piece.points.push_back(c);
                    inTree[x] = 1;
                    treeCells.push_back(x);
                }
                if (piece.points.size() >= 2) r.routes[n].pieces.push_back(piece);
                addGroup(g);
            } else {
                joined[g] = 1;
            }
            for (int x : touched) parent[x] = -2;
            touched.clear();
        }
        for (int x : treeCells) inTree[x] = 0;
        for (const auto& t : terms)
            for (const LayerCell& lc : t.cells) own[lc.first * cpl + lc.second] = 0;
        r.mark(n);
    }
    out.seconds = seconds(t0);
    return out;
}

double mstLength(const AIPcbMetrics::Board& board) {
    std::map<std::string, std::vector<Point>> pads;
    for (const auto& part : board.parts)
        for (const auto& pad : part.pads)
            if (!pad.net.empty()) {
                const auto c = AIPcbMetrics::padCentre(part, pad);
                pads[pad.net].push_back({c.first, c.second});
            }
    double total = 0;
    for (const auto& [net, pts] : pads) {
        const std::size_t n = pts.size();
        std::vector<double> best(n, 1e300);
        std::vector<char> in(n, 0);
        best[0] = 0;
        for (std::size_t k = 0; k < n; ++k) {
            std::size_t u = n;
            for (std::size_t i = 0; i < n; ++i)
                if (!in[i] && (u == n || best[i] < best[u])) u = i;
            in[u] = 1;
            total += best[u];
            for (std::size_t i = 0; i < n; ++i)
                if (!in[i]) best[i] = std::min(best[i], std::hypot(pts[i].x - pts[u].x, pts[i].y - pts[u].y));
        }
    }
    return total;
}

void runBoard(const char* name, const boardgen::Spec& spec, const AIPcbRouter::Options& options) {
    const boardgen::Generated g = boardgen::generate(spec);
    const double mst = mstLength(g.board);

    const auto t0 = Clock::now();
    Router router(g.board, g.definition, g.rules, options, {});
    router.run();
    const double routerSeconds = seconds(t0);
    const AIPcbRouter::Result result = router.result;
    const long routerMb = peakMb();
    const routecheck::Report report = routecheck::check(g.board, g.definition, g.rules, result);

    Router base(g.board, g.definition, g.rules, options, {});
    Baseline b;
    if (base.setUp()) {
        base.collectNets();
        base.allocateRoutingState();
        b = maze(base);
    }
    const double cells = static_cast<double>(router.cellsPerLayer) * router.layerCount;
    std::printf("%s: %.0f x %.0f mm, %d layer(s), %d net(s), %d connection(s), grid %.3f mm (%d x %d), limit %.0f s\n",
                name, spec.width, spec.height, router.layerCount, result.nets, result.connections, router.pitch,
                router.cols, router.rows, router.timeLimit);
    std::printf("  router:   %d joined (%.1f %%), %zu via(s), %.0f mm track (%.2f x MST %.0f mm), %.2f s, %.0f expansions "
                "per search, peak RSS %ld MB, %d breach(es), %zu problem(s)\n",
                result.routed, 100.0 * result.routed / std::max(1, result.connections), result.vias.size(),
                result.trackMm, result.trackMm / std::max(mst, 1e-9), mst, routerSeconds,
                router.searches > 0 ? static_cast<double>(router.expansions) / router.searches : 0.0, routerMb,
                static_cast<int>(report.breaches.size()), report.problems.size());
    std::printf("  baseline: %d joined (%.1f %%), %d via(s), %.0f mm track (%.2f x MST), %.2f s\n", b.joined,
                100.0 * b.joined / std::max(1, result.connections), b.vias, b.trackMm, b.trackMm / std::max(mst, 1e-9),
                b.seconds);
    std::printf("  per cell: %.2f us and %.1f bytes of peak RSS over %.2f M cells\n", routerSeconds * 1e6 / cells,
                routerMb * 1048576.0 / cells, cells / 1e6);
    if (!report.breaches.empty()) std::printf("  first breach: %s\n", report.breaches.front().c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    auto wanted = [&](const char* name) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], name) == 0) return true;
        return false;
    };
    AIPcbRouter::Options options;
    if (wanted("small")) {
        boardgen::Spec s;
        s.width = 50;
        s.height = 50;
        s.layers = 2;
        s.nets = 40;
        s.seed = 101;
        runBoard("small", s, options);
    }
    if (wanted("medium")) {
        boardgen::Spec s;
        s.width = 100;
        s.height = 80;
        s.layers = 4;
        s.nets = 300;
        s.qfps = 4;
        s.small = true;
        s.chips = 0.8;
        s.seed = 202;
        runBoard("medium", s, options);
    }
    if (wanted("large")) {
        boardgen::Spec s;
        s.width = 160;
        s.height = 100;
        s.layers = 6;
        s.nets = 700;
        s.bgas = 1;
        s.qfps = 2;
        s.chips = 0.6;
        s.seed = 303;
        runBoard("large", s, options);
    }
    if (wanted("huge")) {
        boardgen::Spec s;
        s.width = 300;
        s.height = 300;
        s.layers = 2;
        s.nets = 150;
        s.seed = 404;
        AIPcbRouter::Options fine = options;
        fine.gridMm = 0.05;
        runBoard("huge", s, fine);
    }
    if (wanted("pour")) {
        boardgen::Spec s;
        s.width = 60;
        s.height = 50;
        s.layers = 2;
        s.nets = 40;
        s.pour = true;
        s.keepouts = true;
        s.holes = true;
        s.seed = 505;
        runBoard("pour", s, options);
    }
    return 0;
}

// The whole grid router on seeded boards against the plain sequential maze router of
// grid_maze.h: breadth-first on the same grid, owner grids and clearances, the same net order,
// each net's copper closed to the nets after it, no rip-up and no repair.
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

#include "grid_maze.h"

#include <chrono>
#include <cstdio>

namespace {

using gridmaze::Baseline;
using gridmaze::Router;
using gridmaze::maze;
using gridmaze::mstLength;
using gridmaze::peakMb;
using gridmaze::seconds;
using Clock = std::chrono::steady_clock;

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
    for (const gridmaze::NamedBoard& b : gridmaze::benchBoards())
        if (gridmaze::wanted(argc, argv, b.name)) {
            AIPcbRouter::Options options;
            options.gridMm = b.gridMm;
            runBoard(b.name, b.spec, options);
        }
    return 0;
}

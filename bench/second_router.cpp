// The second router on the grid router benchmark's seeded boards, against the grid router
// and the plain sequential maze router of grid_maze.h on the same boards in the same run;
// then the fanout planner on a 20 x 20 ball-grid array and a 0.5 mm 256-pin quad package.
//
//   bench_second_router [board...]   boards: small medium large huge pour fanout (default: all)
//
// Per board: completion, vias, track length against the summed minimum spanning tree of
// each net's pads and time for each router; the second router's automatic budget, its
// counters, and the breaches the independent checker finds at its tolerances; time per
// square centimetre of board. The fanout figure is time per pin, with the build of the
// planner's own copper index on the same board as the reference.

#include "route/fanout.h"
#include "route/second_router.h"
#include "route/second_router_detail.h"
#include "route/board_gen.h"
#include "route/route_checker.h"
// The checker is compiled into the route test program; the benchmark builds its source too.
#include "route/route_checker.cpp"

#include "grid_maze.h"

#include <chrono>
#include <cstdio>
#include "support/timing.h"

namespace {

using Clock = std::chrono::steady_clock;
using gridmaze::seconds;

void runBoard(const gridmaze::NamedBoard& named) {
    const boardgen::Generated g = boardgen::generate(named.spec);
    const double mst = gridmaze::mstLength(g.board);
    const AIPcbRouter::Options options;

    auto t0 = Clock::now();
    AIRoute::detail::Router second(g.board, g.definition, g.rules, options, {});
    second.run();
    const double secondSeconds = seconds(t0);
    const AIPcbRouter::Result& r = second.result;
    routecheck::Settings exact;
    exact.secondRouter = true;
    const routecheck::Report report = routecheck::check(g.board, g.definition, g.rules, r, exact);

    AIPcbRouter::Options gridOptions;
    gridOptions.gridMm = named.gridMm;
    t0 = Clock::now();
    const AIPcbRouter::Result grid = AIPcbRouter::route(g.board, g.definition, g.rules, gridOptions, {});
    const double gridSeconds = seconds(t0);

    gridmaze::Router base(g.board, g.definition, g.rules, gridOptions, {});
    gridmaze::Baseline b;
    if (base.setUp()) {
        base.collectNets();
        base.allocateRoutingState();
        b = gridmaze::maze(base);
    }

    const double cm2 = named.spec.width * named.spec.height / 100;
    auto pct = [&](int joined) { return 100.0 * joined / std::max(1, r.connections); };
    std::printf("%s: %.0f x %.0f mm, %d net(s), %d connection(s), automatic budget %.0f s\n", named.name,
                named.spec.width, named.spec.height, r.nets, r.connections, second.budget);
    std::printf("  second:   %d joined (%.1f %%), %zu via(s), %.0f mm track (%.2f x MST %.0f mm), %.2f s (%.3f s/cm2), "
                "%d breach(es), %zu problem(s)%s\n",
                r.routed, pct(r.routed), r.vias.size(), r.trackMm, r.trackMm / std::max(mst, 1e-9), mst, secondSeconds,
                secondSeconds / cm2, static_cast<int>(report.breaches.size()), report.problems.size(),
                secondSeconds <= second.budget ? "" : ", over budget");
    std::printf("            %lld search(es), %lld cell(s) expanded, %lld cell(s) judged (%.1f items each), %lld via "
                "site(s), %lld push(es), %zu net(s) taken up\n",
                static_cast<long long>(second.searchCount), static_cast<long long>(second.cellsExpanded),
                static_cast<long long>(second.cellEvals),
                second.cellEvals > 0 ? static_cast<double>(second.cellItems) / second.cellEvals : 0.0,
                static_cast<long long>(second.viaEvals), static_cast<long long>(second.nodesPushed), second.takenUp.size());
    std::printf("  grid:     %d of %d joined, %zu via(s), %.0f mm track (%.2f x MST), %.2f s\n", grid.routed,
                grid.connections, grid.vias.size(), grid.trackMm, grid.trackMm / std::max(mst, 1e-9), gridSeconds);
    std::printf("  maze:     %d of %d joined, %d via(s), %.0f mm track (%.2f x MST), %.2f s\n", b.joined, grid.connections,
                b.vias, b.trackMm, b.trackMm / std::max(mst, 1e-9), b.seconds);
    if (!report.breaches.empty()) std::printf("  first breach: %s\n", report.breaches.front().c_str());
    if (!report.problems.empty()) std::printf("  first problem: %s\n", report.problems.front().c_str());
    std::fflush(stdout);
}

void runFanout(const char* name, const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules) {
    AIBoardDefinition::Definition definition;
    definition.hasOutline = true;
    definition.outline = {{0, 0}, {60, 0}, {60, 60}, {0, 60}};
    AIFanout::Options options;
    AIFanout::Plan plan;
    const double t = BvTest::bestSeconds(5, [&] { plan = AIFanout::plan(board, definition, rules, options); });
    const double index = BvTest::bestSeconds(5, [&] {
        AIGeom::Copper copper(0.5);
        copper.addBoard(board);
        copper.addOutline(definition, board, {0, 31});
    });
    size_t pins = 0;
    for (const auto& p : board.parts) pins += p.pads.size();
    std::printf("fanout %s: %zu pin(s), %.3f ms (%.2f us per pin, %.1f x the copper index build); %s\n", name, pins,
                t * 1e3, t * 1e6 / std::max<size_t>(pins, 1), t / std::max(index, 1e-12), plan.summary.c_str());
    std::fflush(stdout);
}

AIPcbMetrics::Board board60() {
    AIPcbMetrics::Board board;
    board.hasOutline = true;
    board.outlineMaxX = board.outlineMaxY = 60;
    return board;
}

void fanoutBoards() {
    AIPcbRules::Rules rules = boardgen::rulesFor(2);
    // A 20 x 20 array at 1.0 mm, 0.45 mm balls; every ball its own net to a pad off the part.
    {
        AIPcbMetrics::Board board = board60();
        AIPcbMetrics::Part bga;
        bga.ref = "U1";
        bga.x = bga.y = 30;
        AIPcbMetrics::Part far;
        far.ref = "J1";
        far.x = 5;
        far.y = 55;
        for (int r = 0; r < 20; ++r)
            for (int c = 0; c < 20; ++c) {
                const std::string net = "N" + std::to_string(r * 20 + c);
                bga.pads.push_back(BvTest::pad(std::to_string(r * 20 + c + 1), net, (c - 9.5), (r - 9.5), 0.45, 0.45, "circle"));
                far.pads.push_back(BvTest::pad(std::to_string(r * 20 + c + 1), net, 0.1 * (r * 20 + c), 0, 0.05, 0.05));
            }
        BvTest::fitBox(bga);
        BvTest::fitBox(far);
        board.parts = {bga, far};
        runFanout("20x20 BGA", board, rules);
    }
    // A 0.5 mm quad package of 256 pins, a quarter of them on a plane net.
    {
        AIPcbRules::Rules planes = rules;
        AIPcbRules::Layer plane;
        plane.id = 1;
        plane.role = 1;
        plane.nets = {"GND"};
        planes.layers.insert(planes.layers.begin() + 1, plane);
        AIPcbMetrics::Board board = board60();
        AIPcbMetrics::Part qfp;
        qfp.ref = "U2";
        qfp.x = qfp.y = 30;
        for (int side = 0; side < 4; ++side)
            for (int i = 0; i < 64; ++i) {
                const double t = (i - 31.5) * 0.5;
                const double dx = side == 0 ? -17 : side == 1 ? t : side == 2 ? 17 : -t;
                const double dy = side == 0 ? t : side == 1 ? 17 : side == 2 ? -t : -17;
                const bool across = side == 0 || side == 2;
                const int n = side * 64 + i;
                qfp.pads.push_back(BvTest::pad(std::to_string(n + 1), n % 4 == 0 ? "GND" : "S" + std::to_string(n), dx, dy,
                                               across ? 1.5 : 0.28, across ? 0.28 : 1.5));
            }
        BvTest::fitBox(qfp);
        board.parts = {qfp};
        runFanout("256-pin QFP", board, planes);
    }
}

} // namespace

int main(int argc, char** argv) {
    for (const gridmaze::NamedBoard& b : gridmaze::benchBoards())
        if (gridmaze::wanted(argc, argv, b.name)) runBoard(b);
    if (gridmaze::wanted(argc, argv, "fanout")) fanoutBoards();
    return 0;
}

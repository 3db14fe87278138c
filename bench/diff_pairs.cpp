// Pair routing against the grid router on the same two nets, in the same run.
//
//   bench_diff_pairs [rounds]   rounds per pair (default 3; the best time counts)
//
// Boards: a USB-like board (connector, series capacitors, chip, with the chip on the bottom
// side so one pair changes layer) and a board of eight pairs. Per board: each pair laid alone
// by AIPcbPairs::route and its two nets routed alone, as separate nets, by
// AIPcbRouter::route; the time ratio of the sums, the slowest pair, then all pairs of the board
// in one call: the share laid as pairs, the largest skew against its limit and the breaches
// the independent checker finds in the copper.

#include "route/diff_pairs.h"
#include "route/grid_router.h"
#include "route/pair_boards.h"
#include "route/route_checker.h"
// The checker is compiled into the route test program; the benchmark builds its source too.
#include "route/route_checker.cpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double netLength(const std::vector<AIPcbMetrics::Board::Trace>& traces, const std::string& net) {
    double total = 0;
    for (const auto& t : traces)
        if (t.net == net) total += AIPcbPairs::length(t.points);
    return total;
}

void run(const char* name, const pairboards::Boarded& b, int rounds) {
    const std::vector<AIPcbPairs::Pair> pairs = AIPcbPairs::pairsFor(b.board, b.rules);
    double pairTime = 0, netTime = 0, slowest = 0;
    std::string slowestName;
    for (const AIPcbPairs::Pair& pair : pairs) {
        double bestPair = 1e300, bestNets = 1e300;
        for (int k = 0; k < rounds; ++k) {
            auto t0 = Clock::now();
            const AIPcbPairs::Result r = AIPcbPairs::route(b.board, b.definition, b.rules, {pair}, "manhattan");
            bestPair = std::min(bestPair, seconds(t0));
            AIPcbRouter::Options options;
            options.nets = {pair.p, pair.n};
            t0 = Clock::now();
            const AIPcbRouter::Result g = AIPcbRouter::route(b.board, b.definition, b.rules, options, {});
            bestNets = std::min(bestNets, seconds(t0));
            (void)r;
            (void)g;
        }
        pairTime += bestPair;
        netTime += bestNets;
        if (bestPair > slowest) {
            slowest = bestPair;
            slowestName = pair.p + " / " + pair.n;
        }
    }

    const AIPcbPairs::Result all = AIPcbPairs::route(b.board, b.definition, b.rules, pairs, "manhattan");
    double worstSkew = 0, worstLimit = 0;
    bool within = true;
    for (const AIPcbPairs::Pair& pair : pairs) {
        const double skew = std::fabs(netLength(all.traces, pair.p) - netLength(all.traces, pair.n));
        within = within && skew <= pair.skewLimit + 1e-6;
        if (skew >= worstSkew) {
            worstSkew = skew;
            worstLimit = pair.skewLimit;
        }
    }
    AIPcbRouter::Result as;
    as.traces = all.traces;
    as.vias = all.vias;
    for (auto& v : as.vias) v.viaText = "route";
    as.connections = as.routed = all.routed;
    for (const auto& t : all.traces) as.trackMm += AIPcbPairs::length(t.points);
    const routecheck::Report report = routecheck::check(b.board, b.definition, b.rules, as);

    std::printf("%-10s pairs %zu  laid as pairs %zu/%zu  pair time %.3f s  two nets by the grid router %.3f s  "
                "ratio %.2f\n",
                name, pairs.size(), all.laid.size(), pairs.size(), pairTime, netTime,
                netTime > 0 ? pairTime / netTime : 0.0);
    std::printf("%-10s slowest pair %s %.3f s (target < 10 s)  largest skew %.3f mm (limit %.2f)%s  breaches %zu%s\n",
                name, slowestName.c_str(), slowest, worstSkew, worstLimit, within ? "" : " OVER A LIMIT",
                report.breaches.size(), report.breaches.empty() ? "" : (" " + report.breaches.front()).c_str());
    for (const std::string& line : all.notLaid) std::printf("%-10s not laid: %s\n", name, line.c_str());
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    run("usb", pairboards::usb(true), rounds);
    run("eight", pairboards::eightPairs(), rounds);
    return 0;
}

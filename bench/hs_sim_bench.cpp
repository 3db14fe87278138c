// Transient simulator against ngspice on the same decks: the three default topologies, the
// lattice case (20 ohm into an open 50 ohm, 1 ns line) and a 16-load fly-by. For each: the
// largest difference of any probe on our time points as a fraction of the driver swing, and
// the time of our run over ngspice's (its start-up on an empty deck taken off; best of 5).
// Then the growth of our run time with the node count (fly-bys of 5 to 200 nodes) and with
// the step count (one net over 1x to 8x its window).
//
//   bench_hs_sim_bench

#include "hs/sim/sim.h"
#include "tests/hs/ngspice_reference.h"
#include "support/timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace HS::Sim;

namespace {

// ngspice's wall time for the deck with a bare "run" control block.
double ngspiceTime(const std::string& deck, int rounds) {
    BvTest::TempDir folder;
    const std::string bare = NgspiceReference::withControl(deck, {}, "");
    return BvTest::bestSeconds(rounds, [&] { NgspiceReference::runDeck(folder, bare, 0, ""); });
}

double startUp = 0;

void compare(const char* what, const Network& net, double swing, bool coupled) {
    const Result r = run(net, {});
    if (!r.ok) {
        std::printf("%-24s %s\n", what, r.error.c_str());
        return;
    }
    std::vector<std::string> names;
    for (const auto& [name, node] : net.probes) names.push_back(net.nodes[node]);
    Options o;
    o.stop = r.t.back();
    const NgspiceReference::Waves w = NgspiceReference::simulate(net, o, names);
    if (!w.ok) {
        std::printf("%-24s %s\n", what, w.error.c_str());
        return;
    }
    double diff = 0;
    for (std::size_t k = 0; k < names.size(); ++k)
        diff = std::max(diff, NgspiceReference::maxDifference(r.waves[k].v, NgspiceReference::onGrid(w, k, r.t)));
    const double ours = BvTest::bestSeconds(5, [&] { run(net, o); });
    const double theirs = ngspiceTime(toSpice(net, o), 5) - startUp;
    std::printf("%-24s %4zu nodes %6zu steps  max |dv| %.3f %% of the swing (target %s)  ours %8.3f ms  ngspice %8.3f ms"
                "  ratio %.3f (target <= 1)\n",
                what, net.nodes.size(), r.t.size() - 1, 100 * diff / swing, coupled ? "3 %" : "1 %", ours * 1e3,
                theirs * 1e3, ours / std::max(theirs, 1e-9));
    std::fflush(stdout);
}

} // namespace

int main() {
    {
        const std::string deck = "* empty\nV1 a 0 0\nR1 a 0 1\n.tran 1e-12 1e-12\n.end\n";
        startUp = ngspiceTime(deck, 5);
        std::printf("ngspice start-up on an empty deck: %.1f ms\n", startUp * 1e3);
    }
    PointToPoint p;
    compare("point-to-point", build(p), p.v_high - p.v_low, false);
    DiffPair d;
    compare("pair, across (CPL)", build(d), d.v_high - d.v_low, true);
    d.termination = DiffTermination::None;
    compare("pair, open (CPL)", build(d), d.v_high - d.v_low, true);
    MultiDrop m;
    compare("fly-by, 4 loads", build(m), m.v_high - m.v_low, false);
    {
        Network n;
        const int in = n.node("in"), out = n.node("out");
        Source s;
        s.v_pulsed = 1;
        s.rise = 20e-12;
        n.sources.push_back({in, 20, s, "V1"});
        n.lines.push_back({in, out, 50, 1e-9, "T"});
        n.probes = {{"in", in}, {"out", out}};
        compare("lattice", n, 1, false);
    }
    m.loads = 16;
    compare("fly-by, 16 loads", build(m), m.v_high - m.v_low, false);

    std::printf("growth with nodes (fly-by, default window of each):\n");
    double first = 0;
    for (int loads : {1, 4, 12, 24, 48, 98}) {
        MultiDrop f;
        f.loads = loads;
        const Network n = build(f);
        const Result r = run(n, {});
        const double t = BvTest::bestSeconds(3, [&] { run(n, {}); });
        const double perStep = t / static_cast<double>(r.t.size() - 1);
        if (first == 0) first = perStep;
        std::printf("  %4zu nodes %6zu steps  %8.3f ms  %7.3f us a step (x%.1f)\n", n.nodes.size(), r.t.size() - 1,
                    t * 1e3, perStep * 1e6, perStep / first);
    }
    std::printf("growth with steps (point-to-point):\n");
    double base = 0;
    for (double k : {1.0, 2.0, 4.0, 8.0}) {
        Options o;
        o.stop = 17.25e-9 * k;
        const Network n = build(PointToPoint{});
        const Result r = run(n, o);
        const double t = BvTest::bestSeconds(3, [&] { run(n, o); });
        if (base == 0) base = t;
        std::printf("  %6zu steps  %8.3f ms (x%.2f)\n", r.t.size() - 1, t * 1e3, t / base);
    }
    return 0;
}

/*
 * Checks the solver against resistances that can be worked out by hand, then against its rules for
 * threading, progress, cancelling and failure. Copper tests describe a small Problem, pass it
 * through solveNets and compare resistanceAt, the drop per ampere from source to load, with a
 * formula. Others run build, assemble and solveNetwork as separate steps to use their own
 * settings, or give assemble a network made by chain. The solve works on the System that assemble
 * fills, so that order is fixed.
 */
#include "dcir_fixture.h"

#include <cmath>
#include <set>
#include <thread>

using namespace HS::DcIr;
using namespace DcIrFixture;

namespace {

// Copper thickness in metres. It has to equal the default thickness in layers(), since the
// expected resistances divide by it.
constexpr double kT = 35e-6;

// The strip rail on one layer, its source and load on all their pins.
Problem stripProblem() {
    Problem p = stripRail(1);
    p.rail.sources[0].pins.clear();
    p.rail.loads[0].pins.clear();
    return p;
}

// The tests here never set a temperature, while buildNets takes the resistivity at the problem's
// temperature_c, so the expected values hold only while that setting is 25.
double rho() { return resistivity(25); }

// A hand-made network of free and fixed nodes joined by elements.
Network chain(std::vector<double> fixed, std::vector<std::pair<std::pair<int, int>, double>> links) {
    Network n;
    n.nodeCount = static_cast<int>(fixed.size());
    n.fixedVolts = std::move(fixed);
    n.reached.assign(n.nodeCount, 1);
    for (const auto& [ab, g] : links) {
        Element e;
        e.kind = Element::Kind::track;
        e.a = ab.first;
        e.b = ab.second;
        e.g = g;
        n.elements.push_back(e);
    }
    return n;
}

} // namespace

TEST(DcIrSolve, StripMatchesItsClosedForm) {
    const Problem p = stripProblem();
    Built b = solveNets(p, {"VCC"}, 0.25 * mm);
    EXPECT_TRUE(b.warnings.empty());
    // Length over cross-section: 18 mm by 2 mm is 9 squares of copper, each rho / kT ohms.
    const double expected = rho() * 18 * mm / (2 * mm * kT);
    EXPECT_NEAR(resistanceAt(b, 0) / expected, 1, 1e-6);
    // The base state has no load current: every reached node sits at the source voltage.
    EXPECT_DOUBLE_EQ(Detail::baseAtLoads(b.net)[0], 3.3);
}

TEST(DcIrSolve, SeriesPartAddsItsResistance) {
    Problem p = layers(1);
    NetCopper a, c;
    a.net = "VIN";
    c.net = "VOUT";
    strip(a, 0, 0, 10 * mm, 0, 2 * mm, 1 * mm, "U1", "1", "R1", "1");
    strip(c, 0, 12 * mm, 22 * mm, 0, 2 * mm, 1 * mm, "R1", "2", "U2", "1");
    p.nets = {a, c};
    p.rail.name = "VOUT";
    p.rail.sources.push_back(source("U1", 5));
    p.rail.loads.push_back(load("U2", 1));
    Series s;
    s.ref = "R1";
    s.net_a = "VIN";
    s.pin_a = "1";
    s.net_b = "VOUT";
    s.pin_b = "2";
    s.ohms = 0.01;
    p.rail.series.push_back(s);
    Built b = solveNets(p, {"VIN", "VOUT"}, 0.25 * mm);
    EXPECT_TRUE(b.warnings.empty());
    ASSERT_EQ(b.net.seriesContacts[0].size(), 2u);
    // Each 10 mm strip loses 1 mm to a pad at each end, and pad copper adds no resistance, which
    // leaves 8 mm or 4 squares. The current crosses both strips and R1 in series, hence two legs
    // plus 0.01 ohm.
    const double leg = rho() * 8 * mm / (2 * mm * kT);
    EXPECT_NEAR(resistanceAt(b, 0) / (2 * leg + 0.01), 1, 1e-6);

    // Unstated: a short with a warning; stated 0: a short without one.
    p.rail.series[0].ohms = kUnset;
    Built shorted = solveNets(p, {"VIN", "VOUT"}, 0.25 * mm);
    EXPECT_EQ(shorted.warnings,
              std::vector<std::string>{"R1: resistance not stated, treated as 0 ohm (its own drop is not included)"});
    EXPECT_NEAR(resistanceAt(shorted, 0) / (2 * leg), 1, 1e-6);
    p.rail.series[0].ohms = 0;
    EXPECT_TRUE(solveNets(p, {"VIN", "VOUT"}, 0.25 * mm).warnings.empty());
}

TEST(DcIrSolve, ViasInParallel) {
    for (int count : {1, 3}) {
        Problem p = layers(2);
        NetCopper n;
        n.net = "VCC";
        n.areas.push_back(area(0, rect(0, 0, 4 * mm, 4 * mm)));
        n.areas.push_back(area(1, rect(0, 0, 4 * mm, 4 * mm)));
        // The pads cover their whole layer, which makes each layer a single potential, so the
        // barrels are the only resistance between U1 and U2.
        n.pads.push_back(pad("U1", "1", {0}, rect(0, 0, 4 * mm, 4 * mm), {2 * mm, 2 * mm}));
        n.pads.push_back(pad("U2", "1", {1}, rect(0, 0, 4 * mm, 4 * mm), {2 * mm, 2 * mm}));
        for (int i = 0; i < count; ++i) {
            Via v;
            v.id = "v" + std::to_string(i);
            v.at = {(0.625 + i) * mm, 2.125 * mm};
            v.from = 0;
            v.to = 1;
            n.vias.push_back(v);
        }
        p.nets.push_back(n);
        p.rail.name = "VCC";
        p.rail.sources.push_back(source("U1", 1));
        p.rail.loads.push_back(load("U2", 1));
        Built b = solveNets(p, {"VCC"}, 0.25 * mm);
        // The vias state no drill or plating, so the figures here have to match the defaults of
        // Via; 1.6 mm is the distance between the layers. Three equal barrels in parallel leave a
        // third of one.
        EXPECT_NEAR(resistanceAt(b, 0), barrelResistance(0.3e-3, 25e-6, 1.6e-3, 25) / count, 1e-12) << count;
    }
}

TEST(DcIrSolve, ParallelTracksHalveTheResistance) {
    auto solveTracks = [](int count) {
        Problem p = layers(1);
        NetCopper n;
        n.net = "VCC";
        n.pads.push_back(pad("U1", "1", {0}, rect(0, 0, 2 * mm, 6 * mm), {1 * mm, 3 * mm}));
        n.pads.push_back(pad("U2", "1", {0}, rect(18 * mm, 0, 20 * mm, 6 * mm), {19 * mm, 3 * mm}));
        for (int i = 0; i < count; ++i) {
            Track t;
            t.id = "t" + std::to_string(i);
            // The tracks run between the pads at y = 1.5 and 4.5 mm. Only the 16 mm from x = 2 to
            // 18 mm lies outside the pads, which at 0.2 mm width is 80 squares.
            t.points = {{1 * mm, (1.5 + 3 * i) * mm}, {19 * mm, (1.5 + 3 * i) * mm}};
            t.width_m = 0.2 * mm;
            n.tracks.push_back(t);
        }
        p.nets.push_back(n);
        p.rail.name = "VCC";
        p.rail.sources.push_back(source("U1", 1));
        p.rail.loads.push_back(load("U2", 1));
        return resistanceAt(solveNets(p, {"VCC"}, 0.25 * mm), 0);
    };
    const double one = solveTracks(1), two = solveTracks(2);
    EXPECT_NEAR(one / (rho() * 16 * mm / (0.2 * mm * kT)), 1, 0.02);
    EXPECT_NEAR(two / (one / 2), 1, 1e-8);
}

TEST(DcIrSolve, LumpedLoadPinResistance) {
    // Three pins of U2 on one pad position: one copper node, each pin behind r.
    const double r = 0.05;
    for (LoadModel model : {LoadModel::lumped, LoadModel::per_pin}) {
        Problem p = stripProblem();
        for (const char* pin : {"2", "3"}) {
            Pad extra = p.nets[0].pads[1];
            extra.pin = pin;
            p.nets[0].pads.push_back(extra);
        }
        p.rail.loads[0].model = model;
        // Solved before pin_ohms is set, this is the copper on its own. The three pin resistances
        // then act in parallel and add 0.05 / 3, about 0.0167 ohm, in both models.
        const double path = resistanceAt(solveNets(p, {"VCC"}, 0.25 * mm), 0);
        p.rail.loads[0].pin_ohms = r;
        Built b = solveNets(p, {"VCC"}, 0.25 * mm);
        EXPECT_EQ(b.net.loadContacts[0].size(), model == LoadModel::lumped ? 1u : 3u);
        EXPECT_NEAR(resistanceAt(b, 0), path + r / 3, 1e-9);
    }
}

namespace {

Problem threeLoads() {
    Problem p = layers(1);
    NetCopper n;
    n.net = "VCC";
    n.areas.push_back(area(0, rect(0, 0, 10 * mm, 10 * mm)));
    n.pads.push_back(squarePad("U1", "1", {0}, 1 * mm, 1 * mm, 1 * mm));
    n.pads.push_back(squarePad("U2", "1", {0}, 8 * mm, 2 * mm, 1 * mm));
    n.pads.push_back(squarePad("U3", "1", {0}, 3 * mm, 8 * mm, 1.5 * mm));
    n.pads.push_back(squarePad("U4", "1", {0}, 8.5 * mm, 8.5 * mm, 0.5 * mm));
    p.nets.push_back(n);
    p.rail.name = "VCC";
    p.rail.sources.push_back(source("U1", 1.8));
    for (const char* ref : {"U2", "U3", "U4"}) p.rail.loads.push_back(load(ref, 1));
    return p;
}

} // namespace

TEST(DcIrSolve, TransferIsReciprocal) {
    Built b = solveNets(threeLoads(), {"VCC"}, 0.25 * mm);
    const auto T = Detail::transfer(b.net);
    ASSERT_EQ(T.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_LT(T[i][i], 0);  // a load pulls its own contact down
        // In a resistor network, swapping the place that draws current and the place where voltage
        // is read gives the same figure. The iterative solve meets this only approximately, so the
        // margin scales with the diagonal term.
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(T[i][j], T[j][i], 1e-8 * std::fabs(T[i][i]));
    }
}

TEST(DcIrSolve, ThreadCountsGiveIdenticalResponses) {
    const Problem p = threeLoads();
    Built one = solveNets(p, {"VCC"}, 0.25 * mm, 1);
    Built four = solveNets(p, {"VCC"}, 0.25 * mm, 4);
    Built many = solveNets(p, {"VCC"}, 0.25 * mm, 1000);
    // The responses are compared exactly, not within a margin, so a load's result must not depend
    // on which worker solves it or in what order the loads finish.
    EXPECT_EQ(one.net.unitResponse, four.net.unitResponse);
    EXPECT_EQ(one.net.unitResponse, many.net.unitResponse);
    EXPECT_EQ(one.net.maxIterations, four.net.maxIterations);
    EXPECT_EQ(one.net.maxResidual, four.net.maxResidual);

    // The arguments are the threads asked for and the jobs at hand. The result stays within the
    // jobs and within 64, and is 1 even with no jobs; asking for 0 means one per hardware thread.
    EXPECT_EQ(Detail::workerCount(3, 10), 3);
    EXPECT_EQ(Detail::workerCount(8, 2), 2);
    EXPECT_EQ(Detail::workerCount(4, 0), 1);
    EXPECT_EQ(Detail::workerCount(100, 100), 64);
    const int hw = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    EXPECT_EQ(Detail::workerCount(0, 1000), std::min(hw, 64));
    EXPECT_EQ(Detail::workerCount(-1, 1), 1);
}

TEST(DcIrSolve, ProgressIsNeverCalledConcurrently) {
    Problem p = threeLoads();
    // Repeats the three loads until there are twelve, more than the four workers asked for.
    for (int i = 0; i < 9; ++i) p.rail.loads.push_back(p.rail.loads[i % 3]);
    Built b = buildNets(p, {"VCC"}, 0.25 * mm);
    Detail::System sys;
    std::string error;
    ASSERT_TRUE(Detail::assemble(b.net, sys, error)) << error;
    Settings s;
    s.threads = 4;
    std::atomic<int> inside{0};
    int overlaps = 0;  // written only inside the callback: a race here is what the test catches
    std::set<int> seen;
    const bool ok = Detail::solveNetwork(b.net, sys, s, nullptr,
                                         [&](int done, int total) {
                                             // fetch_add returns the value before the addition, so
                                             // anything but 0 means another thread is still inside
                                             // the callback.
                                             if (inside.fetch_add(1) != 0) ++overlaps;
                                             seen.insert(done);
                                             EXPECT_EQ(total, 12);
                                             std::this_thread::yield();
                                             inside.fetch_sub(1);
                                         },
                                         error);
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(overlaps, 0);
    // A count reported twice in place of another would leave fewer than twelve distinct values.
    EXPECT_EQ(seen.size(), 12u);
    EXPECT_EQ(*seen.rbegin(), 12);
}

TEST(DcIrSolve, AssemblyOfHandMadeNetworks) {
    // Node 0 fixed at 1 V; two parallel elements between free nodes 1 and 2.
    Network n = chain({1, kUnset, kUnset}, {{{0, 1}, 1}, {{1, 2}, 2}, {{2, 1}, 3}, {{2, 2}, 9}, {{1, 2}, 0}});
    Detail::System sys;
    std::string error;
    ASSERT_TRUE(Detail::assemble(n, sys, error));
    // Fixed nodes get row -1 and the free ones are numbered in order. Row 0 sums what meets node
    // 1: 1 + 2 + 3 = 6. The parallel elements merge into one entry, -(2 + 3) = -5, while the
    // element from node 2 to itself and the one with zero conductance add nothing.
    EXPECT_EQ(sys.rowOf, (std::vector<int>{-1, 0, 1}));
    EXPECT_EQ(sys.A.rowStart, (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(sys.A.col, (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(sys.A.val, (std::vector<double>{6, -5, -5, 5}));
    // The fixed neighbour moves to the right-hand side as conductance times voltage, 1 * 1 V, in
    // node 1's row only.
    EXPECT_EQ(sys.rhs, (std::vector<double>{1, 0}));
    EXPECT_TRUE(sys.useAmg);

    // All nodes fixed: an empty system; each node keeps its voltage.
    Network fixed = chain({1, 2}, {{{0, 1}, 1}});
    // One load without contacts but marked as reached, so it still gets a response: a zero for
    // each of the two nodes.
    fixed.loadContacts.resize(1);
    fixed.loadWeights.resize(1);
    fixed.loadReached.assign(1, 1);
    ASSERT_TRUE(Detail::assemble(fixed, sys, error));
    EXPECT_EQ(sys.A.n, 0);
    EXPECT_EQ(sys.A.rowStart, std::vector<int>{0});
    EXPECT_TRUE(sys.amg.levels.empty());
    ASSERT_TRUE(Detail::solveNetwork(fixed, sys, Settings{}, nullptr, {}, error));
    EXPECT_EQ(fixed.volts, (std::vector<double>{1, 2}));
    EXPECT_EQ(fixed.unitResponse, std::vector<std::vector<double>>{std::vector<double>(2, 0.0)});
}

TEST(DcIrSolve, BaseSolveAndFailures) {
    // Sources closer than 1e-12 V count as one voltage.
    for (double second : {3.3 + 1e-13, 3.31}) {
        Network n = chain({3.3, kUnset, second}, {{{0, 1}, 1}, {{1, 2}, 1}});
        Detail::System sys;
        std::string error;
        ASSERT_TRUE(Detail::assemble(n, sys, error));
        ASSERT_TRUE(Detail::solveNetwork(n, sys, Settings{}, nullptr, {}, error)) << error;
        // With one voltage the node gets exactly that value and no iteration runs. Otherwise equal
        // conductances put it midway, (3.3 + 3.31) / 2 = 3.305, and a single unknown needs a
        // single iteration.
        if (second < 3.301) {
            EXPECT_EQ(n.volts[1], 3.3);
            EXPECT_EQ(n.maxIterations, 0);
        } else {
            EXPECT_NEAR(n.volts[1], 3.305, 1e-12);
            EXPECT_EQ(n.maxIterations, 1);
        }
    }

    // A cancel set beforehand stops a base solve that needs more than seven iterations.
    Problem p = threeLoads();
    // A second source at a different voltage makes the base state a real solve, which equal
    // sources would skip.
    p.rail.sources.push_back(source("U4", 1.7));
    p.rail.loads.pop_back();
    Built b = buildNets(p, {"VCC"}, 0.25 * mm);
    Detail::System sys;
    std::string error;
    ASSERT_TRUE(Detail::assemble(b.net, sys, error));
    std::atomic<bool> cancel{true};
    Settings s;
    s.tolerance = 1e-300;
    EXPECT_FALSE(Detail::solveNetwork(b.net, sys, s, &cancel, {}, error));
    EXPECT_EQ(error, "cancelled");

    // The base solve converges, a load solve held to one iteration does not.
    Settings tight;
    // threeLoads has one source, so its base state takes no iterations and the limit is first met
    // in a load solve.
    tight.max_iterations = 1;
    Problem q = threeLoads();
    Built c = buildNets(q, {"VCC"}, 0.25 * mm);
    ASSERT_TRUE(Detail::assemble(c.net, sys, error));
    EXPECT_FALSE(Detail::solveNetwork(c.net, sys, tight, nullptr, {}, error));
    EXPECT_EQ(error.rfind("the solve for load ", 0), 0u) << error;
    EXPECT_NE(error.find(" did not converge (residual 0."), std::string::npos) << error;
    const auto T = Detail::transfer(c.net);
    // Responses from a failed run are not kept: whatever transfer returns holds only zeros.
    for (const auto& row : T)
        for (double v : row) EXPECT_EQ(v, 0);

    // Copper that no source reaches gives no rows.
    Network open = chain({kUnset, kUnset}, {{{0, 1}, 1}});
    // Without a fixed node the two rows would be 1, -1 and -1, 1, a singular matrix with no unique
    // answer, so unreached nodes have to stay out.
    open.reached.assign(2, 0);
    EXPECT_TRUE(Detail::assemble(open, sys, error));
    EXPECT_EQ(sys.A.n, 0);
}

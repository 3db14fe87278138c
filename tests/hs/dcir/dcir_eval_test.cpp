/*
 * Tests how a solved copper network is judged and reported. Most tests build a Problem, pass it
 * through `solved`, and check what `evaluate` makes of the Solution: load voltages and verdicts,
 * findings, notes, uncertainty, and track and via ratings. One Solution can be evaluated
 * repeatedly with different load currents, because it carries the unit responses that the drops
 * are scaled from. Other tests skip the solver and give the Detail functions hand-built networks
 * or verdict inputs, so that the expected numbers can be worked out by hand. The last test
 * compares path resistances with closed forms.
 */
#include "dcir_fixture.h"
#include "hs/pdn.h"
#include "support/child_process.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace HS::DcIr;
using namespace DcIrFixture;

namespace {

// The strip rail on one layer.
Problem strip1(double amps = 1) { return stripRail(1, amps); }

// The check is non-fatal: a solver error is reported here, but the caller still gets the Solution
// and goes on with it.
Solution solved(const Problem& p) {
    Solution s = solve(p, {}, nullptr);
    EXPECT_EQ(s.error, "");
    return s;
}

// One map of nx x ny cells of 0.1 mm, a node per cell, unit conductances, every node live.
Network grid(int nx, int ny, int layerIndex = 0) {
    Network n;
    Map m;
    m.net = "VCC";
    m.layer = layerIndex;
    m.cell = 0.1 * mm;
    m.nx = nx;
    m.ny = ny;
    // 16 covered sub-samples is a full cell (4 x 4 on the quarter-cell raster); the density test
    // lowers this to model partly covered cells.
    m.coverage.assign(nx * ny, 16);
    m.gRight.assign(nx * ny, 1.0f);
    m.gDown.assign(nx * ny, 1.0f);
    // Nodes are numbered row by row, so the cell in column x and row y is node y * nx + x, the
    // same index as in the per-cell arrays.
    for (int i = 0; i < nx * ny; ++i) m.node.push_back(i);
    // Sheet conductance, thickness over resistivity: 35 um of copper at 1.724e-8 ohm m gives about
    // 2030 S per square.
    m.sheet = 35e-6 / 1.724e-8;
    n.maps.push_back(m);
    n.nodeCount = nx * ny;
    n.reached.assign(nx * ny, 1);
    return n;
}

// The pointer goes into e.findings, so it must not outlive the Evaluation; passing a temporary is
// fine only for a null check within the same expression. Ids have the form "kind|name", such as
// "drop|U2".
const Finding* findingOf(const Evaluation& e, const std::string& id) {
    for (const Finding& f : e.findings)
        if (f.id == id) return &f;
    return nullptr;
}

} // namespace

// Each case edits a fresh strip problem and goes through the solver and evaluate, so this covers
// how the verdict's inputs are derived; VerdictLadder covers the order of the rules by itself.
TEST(DcIrEval, VerdictRules) {
    const Solution base = solved(strip1());
    const double R = evaluate(base, {}, false).loads[0].pathOhms;
    ASSERT_GT(R, 0);
    const double v = 3.3 - R;  // the load's voltage at 1 A
    struct Case {
        // A plain function pointer, so the lambdas cannot capture; the base voltage has to come in
        // as the argument v.
        void (*edit)(Problem&, double v);
        HS::Status status;
        std::string verdict;  // prefix
    };
    // The pairs differ only in who set the limit: the same shortfall is a Fail against a stated
    // minimum or budget and a Warning against a default. The 3.201 V in the passing cases is a 3 %
    // budget: 3.3 x 0.97.
    const std::vector<Case> cases = {
        {[](Problem& p, double) { p.rail.loads[0].pins = {"9"}; }, HS::Status::Fail,
         "no copper path from the source on VCC reaches its pins"},
        {[](Problem& p, double) { p.rail.loads[0].amps = kUnset; }, HS::Status::Unknown,
         "no current stated; the path resistance is "},
        {[](Problem& p, double v) {
             // A minimum 10 mV above the voltage the load really gets, so it misses by 10 mV
             // whatever the strip's resistance is.
             p.rail.loads[0].min_volts = v + 0.01;
             p.rail.loads[0].min_stated = true;
         },
         HS::Status::Fail, "sees "},
        {[](Problem& p, double v) { p.rail.loads[0].min_volts = v + 0.01; }, HS::Status::Warning, "sees "},
        {[](Problem& p, double) { p.rail.budget_pct = 0.001; }, HS::Status::Warning, "sees "},
        {[](Problem& p, double) {
             // 0.001 % of 3.3 V allows a drop of just 33 uV, which the strip exceeds at 1 A.
             p.rail.budget_pct = 0.001;
             p.rail.budget_stated = true;
         },
         HS::Status::Fail, "sees "},
        {[](Problem&, double) {}, HS::Status::Pass, "meets 3.201 V with "},
        {[](Problem& p, double) { p.rail.loads[0].stated = false; }, HS::Status::Warning, "meets 3.201 V with "},
    };
    for (const Case& c : cases) {
        Problem p = strip1();
        c.edit(p, v);
        const Evaluation e = evaluate(solved(p), {}, true);
        ASSERT_EQ(e.loads.size(), 1u);
        EXPECT_EQ(e.loads[0].status, c.status) << e.loads[0].verdict;
        // rfind with position 0 can match only at the start, so this is a prefix test; the rest of
        // the text holds computed values.
        EXPECT_EQ(e.loads[0].verdict.rfind(c.verdict, 0), 0u) << e.loads[0].verdict;
    }
    Problem p = strip1();
    p.rail.loads[0].min_volts = v + 0.01;
    EXPECT_NE(evaluate(solved(p), {}, false).loads[0].verdict.find("(a minimum nobody confirmed)"), std::string::npos);
    p = strip1();
    p.rail.budget_pct = 0.001;
    const Evaluation e = evaluate(solved(p), {}, true);
    // The budget is printed with one decimal, so 0.001 % reads as 0.0 %.
    EXPECT_NE(e.loads[0].verdict.find("(the rail's 0.0 % drop budget, a default nobody set)"), std::string::npos);
    const Finding* f = findingOf(e, "drop|U2");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->nextAction, "Set the load's real minimum voltage, or reduce the drop (Fixes).");
    EXPECT_FALSE(f->limitStated);
    // A 3.3 V rail with a 5 % budget: the minimum is 3.135 V.
    p = strip1();
    p.rail.budget_pct = 5;
    EXPECT_DOUBLE_EQ(evaluate(solved(p), {}, false).loads[0].minVolts, 3.3 * (1 - 0.05));
}

// The verdict ladder on its own: the first rung that holds decides.
TEST(DcIrEval, VerdictLadder) {
    // The base case passes and its numbers agree with each other: 3.2 - 3.135 = 0.065 V of margin,
    // well above the 1 mV uncertainty. Each case below breaks one or more of these conditions, so
    // keep them consistent when changing any of them.
    Detail::VerdictBasis pass;
    pass.reached = pass.returnReached = pass.active = true;
    pass.volts = 3.2;
    pass.minVolts = 3.135;
    pass.margin = 0.065;
    pass.uncertainty = 0.001;
    pass.pathOhms = 0.1;
    pass.budgetMin = true;
    pass.budgetStated = true;
    pass.budgetPct = 5;
    pass.rail = "VCC";
    pass.returnNet = "GND";
    using B = Detail::VerdictBasis;
    struct Case {
        void (*edit)(B&);
        HS::Status status;
        const char* text;
    };
    // Where a case breaks two rules at once, the expected text shows which one is checked first.
    // An unset uncertainty does not hold back a pass.
    const Case cases[] = {
        {[](B&) {}, HS::Status::Pass, "meets 3.135 V with 65 mV to spare"},
        {[](B& b) { b.uncertainty = kUnset; }, HS::Status::Pass, "meets 3.135 V with 65 mV to spare"},
        {[](B& b) { b.caveats = "its current is not stated by a person"; }, HS::Status::Warning,
         "meets 3.135 V with 65 mV to spare, but its current is not stated by a person"},
        {[](B& b) {
             // 100 mV of uncertainty exceeds the 65 mV margin. This rule comes before the caveats,
             // so their text must not appear.
             b.uncertainty = 0.1;
             b.caveats = "ignored";
         },
         HS::Status::Warning, "the margin 65 mV is inside the grid's uncertainty 100 mV: refine the grid"},
        {[](B& b) {
             // The shortfall is 10 mV and the uncertainty 100 mV, yet it is still a Fail: falling
             // below the minimum is decided before the uncertainty is looked at.
             b.volts = 3.125;
             b.margin = -0.01;
             b.uncertainty = 0.1;
         },
         HS::Status::Fail, "sees 3.125 V, below its minimum 3.135 V (the rail's 5.0 % drop budget)"},
        {[](B& b) {
             b.volts = 3.125;
             b.margin = -0.01;
             b.budgetStated = false;
         },
         HS::Status::Warning,
         "sees 3.125 V, below its minimum 3.135 V (the rail's 5.0 % drop budget, a default nobody set)"},
        {[](B& b) {
             b.volts = 3.125;
             b.margin = -0.01;
             // With budgetMin off the minimum is the load's own, so minStated decides between Fail
             // and Warning and budgetStated no longer counts.
             b.budgetMin = false;
             b.budgetStated = false;
             b.minStated = true;
         },
         HS::Status::Fail, "sees 3.125 V, below its minimum 3.135 V"},
        {[](B& b) {
             b.volts = 3.125;
             b.margin = -0.01;
             // budgetStated is still true from the base case but does not help: the load's own
             // minimum is unconfirmed, hence a Warning.
             b.budgetMin = false;
         },
         HS::Status::Warning, "sees 3.125 V, below its minimum 3.135 V (a minimum nobody confirmed)"},
        {[](B& b) {
             // Without a current the negative margin means nothing, so the result is Unknown. The
             // text turns the path resistance into a cost per ampere: 0.1 ohm is 100 mV.
             b.active = false;
             b.margin = -0.01;
         },
         HS::Status::Unknown,
         "no current stated; the path resistance is 100 mohm, so each ampere it draws costs 100 mV (plus what the "
         "other loads add)"},
        {[](B& b) {
             // A broken return path is a Fail even with no current stated, since connectivity is
             // checked before activity.
             b.returnReached = false;
             b.active = false;
         },
         HS::Status::Fail, "its return pins are not connected to the source's on GND"},
        {[](B& b) {
             // With both sides broken, the supply side is the one reported.
             b.reached = false;
             b.returnReached = false;
         },
         HS::Status::Fail, "no copper path from the source on VCC reaches its pins"},
    };
    for (const Case& c : cases) {
        B b = pass;
        c.edit(b);
        const Detail::Verdict v = Detail::verdictOf(b);
        EXPECT_EQ(v.status, c.status) << c.text;
        EXPECT_EQ(v.text, c.text);
    }
}

TEST(DcIrEval, WhatIfCurrentsAndBalance) {
    Problem p = strip1();
    // A second 1 A load on the same pins shares the whole path with the first, so each ampere
    // drawn by either lowers the voltage of both by R.
    p.rail.loads.push_back(p.rail.loads[0]);
    p.rail.loads[1].ref = "U2";
    const Solution s = solved(p);
    // One entry per load replaces its current; kUnset keeps the problem's own 1 A. The drop is
    // then (2 + 1) x R, without solving again.
    const Evaluation e = evaluate(s, {2, kUnset}, false);
    EXPECT_EQ(e.loadAmps, (std::vector<double>{2, 1}));
    const double R = e.loads[0].pathOhms;
    EXPECT_NEAR(e.loads[0].drop, 3 * R, 1e-9);
    EXPECT_NEAR(e.sources[0].amps, 3, 1e-6);
    EXPECT_LT(e.imbalance, 1e-6);
    // Zero and negative differ: 0 is a known current of nothing, so the load stays active and
    // passes, while -1 marks the current as not known and the load becomes Unknown.
    const Evaluation z = evaluate(s, {0, -1}, true);
    EXPECT_TRUE(z.loads[0].active);
    EXPECT_NEAR(z.loads[0].drop, 0, 1e-12);
    // With no drop there is nothing to divide into shares, so the list must be empty rather than
    // hold NaN shares.
    EXPECT_TRUE(z.loads[0].contributions.empty());
    EXPECT_FALSE(z.loads[1].active);
    EXPECT_EQ(z.loads[1].status, HS::Status::Unknown);
    // No current flows at all, so the relative balance error must come out as exactly 0, not 0 /
    // 0.
    EXPECT_EQ(z.imbalance, 0);
    EXPECT_FALSE(findingOf(z, "solver|kcl"));
    // Failures come first; equal ranks keep the order of the loads.
    EXPECT_EQ(z.findings[0].status, HS::Status::Unknown);
    EXPECT_EQ(z.findings[1].status, HS::Status::Pass);
}

// The solution with one hand-made comparison grid of weight 2 giving -0.5 V at the load.
Solution withComparisonGrid(const Solution& s) {
    Solution h = s;
    // The value is volts at the load per ampere it draws, hence negative. The return-side data is
    // cleared so that nothing but this supply figure enters the comparison.
    h.other_supply = {{{-0.5}}};
    h.other_return.clear();
    h.other_return_base.clear();
    h.other_weight = {2};
    return h;
}

Solution estimatedStrip() {
    Problem p = strip1();
    p.settings.estimate_error = true;
    return solved(p);
}

// The uncertainty trace (BV_PDN_UNC, read once per process) goes to standard error only: run
// in a child process of this program with the switch set, it leaves standard output clean.
TEST(DcIrEval, UncertaintyTraceOnlyOnStandardError) {
    const Solution h = withComparisonGrid(estimatedStrip());
    // This is the branch the child process takes. It must return before the Child below is
    // created, or each child would start another one.
    if (std::getenv("BV_PDN_UNC") != nullptr) {
        evaluate(h, {}, false);
        return;
    }
    BvTest::Child child({std::string(BV_BINARY_DIR) + "/bv_hs_tests",
                         "--gtest_filter=DcIrEval.UncertaintyTraceOnlyOnStandardError"},
                        {{"BV_PDN_UNC", "1"}});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.finish(60000));
    EXPECT_EQ(child.status(), 0) << child.err();
    // The trace prints resistances as positive numbers, so the transfer value is negated here, and
    // the grid's -0.5 appears as 0.5.
    const double fine = -Detail::transfer(*h.supply)[0][0];
    char line[200];
    std::snprintf(line, sizeof line, "      unc U2 grid 0: fine %.6g other %.6g diff %.3g\n", fine, 0.5, fine - 0.5);
    EXPECT_NE(child.err().find(line), std::string::npos) << child.err();
    // The lower case and the trailing space keep the test's own name, which gtest prints on
    // standard output, from matching.
    EXPECT_EQ(child.out().find("unc "), std::string::npos) << child.out();
    EXPECT_NE(child.out().find("[  PASSED  ] 1 test"), std::string::npos) << child.out();
}

// The notes are checked by position, so their order is part of what is tested; a note inserted
// ahead of these shifts the indices.
TEST(DcIrEval, NotesMethodAndUncertainty) {
    Problem p = strip1();
    p.stackup_confirmed = false;
    p.stackup_basis = "typical 1 oz";
    p.settings.estimate_error = true;
    p.rail.loads[0].stated = false;
    const Solution s = solved(p);
    const Evaluation e = evaluate(s, {}, false);
    // Fatal on purpose: the checks below index notes[0] to notes[6].
    ASSERT_GE(e.notes.size(), 7u);
    EXPECT_EQ(e.notes[0], "copper thickness ASSUMED (stack-up not confirmed: typical 1 oz)");
    // 1.724e-8 x (1 + 0.00393 x 5) = 1.758e-8 ohm m, the 5 C being the step from 20 to 25 C.
    EXPECT_EQ(e.notes[1], "copper resistivity 17.58 nohm m at 25 C (1.724e-8 at 20 C, +0.393 %/C)");
    EXPECT_EQ(e.notes[2], "self-heating off: all copper at 25 C");
    EXPECT_EQ(e.notes[3], "via plating 25 um (assumed; IPC-6012 class 2 averages 20 um, class 3 25 um)");
    EXPECT_EQ(e.notes[4], "contacts: a pin holds one potential over its whole pad (the lead or ball is much thicker "
                          "than the copper)");
    // The coarser grid is 0.250 x sqrt 2 = 0.354 mm.
    EXPECT_EQ(e.notes[5], "grid uncertainty = the larger of the difference from a 0.354 mm grid (sqrt 2 coarser: "
                          "second order, r^2 - 1 = 1) and the difference from the same 0.250 mm grid shifted by "
                          "(1/2, 1/4) cell (an estimate, not a bound), plus the copper edges' placement on the "
                          "quarter-cell raster (up to 1/8 cell each, weighted by the power dissipated along them)");
    EXPECT_EQ(e.notes[6], "some load currents are not stated by a person (see each load)");
    EXPECT_EQ(e.method.rfind("DC conduction (Laplace) on the rail's copper: per-layer grid of 0.250 mm cells", 0), 0u);
    EXPECT_NE(e.method.find("; algebraic-multigrid conjugate gradients, one unit"), std::string::npos) << e.method;
    EXPECT_GT(e.loads[0].uncertainty, 0);

    // The uncertainty against a hand-made comparison grid.
    Solution h = withComparisonGrid(s);
    const double fine = -Detail::transfer(*h.supply)[0][0];
    // A grid that agrees leaves the edges' share alone, and it adds to a grid's difference.
    Solution agreeing = h;
    // The same value as the fine grid's makes the difference 0, so the uncertainty that remains is
    // the share of the copper edges.
    agreeing.other_supply = {{{-fine}}};
    const double edges = evaluate(agreeing, {}, false).loads[0].uncertainty;
    EXPECT_GT(edges, 0);
    const Evaluation u = evaluate(h, {}, false);
    // The difference between the grids is divided by the grid's weight of 2, then the edges' share
    // is added on top.
    EXPECT_NEAR(u.loads[0].uncertainty, std::fabs(fine - 0.5) / 2 + edges, 1e-12);
    // An estimate with no grid covering the load: 0, not NaN.
    h.other_supply = {{}};
    // The edges' share, shown above to be positive, is not added either when no grid covers the
    // load.
    EXPECT_EQ(evaluate(h, {}, false).loads[0].uncertainty, 0);
    // Margin inside the uncertainty.
    h.other_supply = {{{fine + 0.2}}};
    h.other_weight = {1};
    Problem q = *h.problem;
    const LoadResult r0 = evaluate(h, {}, false).loads[0];
    EXPECT_EQ(r0.status, HS::Status::Warning);
    EXPECT_NE(r0.verdict.find(": refine the grid"), std::string::npos) << r0.verdict;
    const Evaluation full = evaluate(h, {}, true);
    EXPECT_EQ(findingOf(full, "drop|U2")->nextAction,
              "State the load's current and confirm the stack-up to turn this into a pass.");
}

TEST(DcIrEval, FindingsForIsolatedCopperAndBalance) {
    Solution s = solved(strip1());
    // 2.5e-7 m2 is 0.25 mm2, the smallest area still reported; it prints as 0.2 with one decimal.
    // The 2.499e-7 below falls just short and gives no finding.
    s.supply->isolatedArea = 2.5e-7;
    s.supply->isolatedCount = 2;
    Evaluation e = evaluate(s, {}, true);
    const Finding* f = findingOf(e, "isolated|VCC");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->result, "0.2 mm2 in 2 piece(s)");
    EXPECT_FALSE(f->located);
    s.supply->isolatedArea = 2.499e-7;
    EXPECT_FALSE(findingOf(evaluate(s, {}, true), "isolated|VCC"));
    // A source that delivers 1.0101 A for a 1 A load.
    s = solved(strip1());
    auto scaled = [&](double f) {
        Solution t = s;
        for (double& v : t.supply->volts) v = 3.3 + (v - 3.3) * f;
        return evaluate(t, {0}, true);
    };
    const double I = evaluate(s, {}, false).sources[0].amps;
    // Unit response at the load is not touched: only the base state's currents change.
    Solution t = s;
    const double R = -Detail::transfer(*t.supply)[0][0];
    // Adding 1.0101e-4 times the load's unit response to the live nodes makes the source deliver
    // about 1.000101 A while the load still draws 1 A. The mismatch is 0.0101 %.
    for (std::size_t i = 0; i < t.supply->volts.size(); ++i)
        if (t.supply->reached[i]) t.supply->volts[i] += 1.0101e-4 * 1 * t.supply->unitResponse[0][i];
    (void)scaled;
    (void)R;
    (void)I;
    e = evaluate(t, {}, true);
    ASSERT_TRUE(findingOf(e, "solver|kcl"));
    EXPECT_EQ(findingOf(e, "solver|kcl")->result, "0.0101 %");
}

TEST(DcIrEval, FieldsAndDensity) {
    Problem p = layers(1);
    // A single column: no horizontal term; a lone cell: density 0.
    Network col = grid(1, 3);
    // Steps of 1 V across unit conductances drive 1 A down the column. Through a full cell that is
    // 1 / (35 um x 0.1 mm), about 2.86e8 A/m2.
    std::vector<double> V = {3, 2, 1};
    Detail::Field f = Detail::fields(p, col, V, 1.724e-8);
    const double t = 35e-6, c = 0.1 * mm;
    EXPECT_NEAR(f.density[0][1], 1 / (t * c), 1e-3 / (t * c));
    EXPECT_EQ(f.minVolts, 1);
    EXPECT_EQ(f.maxVolts, 3);
    Network one = grid(1, 1);
    // A cell without neighbours carries no current; the result must be exactly 0.
    EXPECT_EQ(Detail::fields(p, one, {5}, 1.724e-8).density[0][0], 0);
    // Cross-sections floored at a quarter cell: 2 and 4 covered sub-samples read the same.
    col.maps[0].coverage[1] = 2;
    const float j2 = Detail::fields(p, col, V, 1.724e-8).density[0][1];
    col.maps[0].coverage[1] = 4;
    const float j4 = Detail::fields(p, col, V, 1.724e-8).density[0][1];
    EXPECT_EQ(j2, j4);
    // 4 of 16 leaves a quarter of the cross-section for the same 1 A, hence four times the density
    // of the full cell.
    EXPECT_NEAR(j4, 4 / (t * c), 1e-3 * j4);
    // A node that is not live is NaN.
    col.reached[2] = 0;
    EXPECT_TRUE(std::isnan(Detail::fields(p, col, V, 1.724e-8).volts[0][2]));
}

TEST(DcIrEval, HotSpots) {
    Problem p = layers(4);
    // Limits this low let every averaged peak below exceed them, so the tests turn on averaging,
    // merging and the cap on the list.
    p.settings.density_outer_a_per_m2 = 10;
    p.settings.density_inner_a_per_m2 = 10;
    // 30 single hot cells 2 mm apart on a 0.1 mm map, and two 0.9 mm apart.
    Network n = grid(700, 10);
    std::vector<std::vector<float>> J(1, std::vector<float>(7000, 0.0f));
    // Row 5, every 20th column from column 5. The values rise with k, so the last cell is the
    // hottest.
    for (int k = 0; k < 30; ++k) J[0][5 * 700 + 20 * k + 5] = 1000.0f + k;
    double peak = 0;
    std::vector<Hotspot> h = Detail::hotspots(p, n, J, peak);
    // 30 cells qualify but the list stops at 12, hottest first: k = 29 down to k = 18, which is
    // why the last entry is 1018 / 25.
    ASSERT_EQ(h.size(), 12u);
    EXPECT_NEAR(h[0].density, 1029.0 / 25, 1e-9);  // window of 5 x 5 cells at 0.1 mm
    EXPECT_NEAR(h[11].density, 1018.0 / 25, 1e-9);
    EXPECT_DOUBLE_EQ(peak, h[0].density);
    EXPECT_EQ(h[0].layer, 0);
    // The position is the centre of the cell: column 585 plus half a cell, times 0.1 mm, is 58.55
    // mm.
    EXPECT_NEAR(h[0].at.x, (20 * 29 + 5.5) * 0.1 * mm, 1e-12);
    J.assign(1, std::vector<float>(7000, 0.0f));
    J[0][5 * 700 + 100] = 500;
    J[0][5 * 700 + 109] = 600;
    peak = 0;
    // Two peaks 0.9 mm apart are reported as one spot, although their 0.5 mm windows do not
    // overlap; the 2 mm spacing above kept them separate.
    EXPECT_EQ(Detail::hotspots(p, n, J, peak).size(), 1u);
    // The same two on different layers (an inner layer with its own limit) are two.
    Network two = grid(700, 10);
    two.maps.push_back(two.maps[0]);
    two.maps[1].layer = 1;
    std::vector<std::vector<float>> J2 = {std::vector<float>(7000, 0.0f), std::vector<float>(7000, 0.0f)};
    J2[0][5 * 700 + 100] = 500;
    J2[1][5 * 700 + 109] = 600;
    EXPECT_EQ(Detail::hotspots(p, two, J2, peak).size(), 2u);
    // A limit of 0 switches the check off for inner layers instead of flagging everything on them,
    // so the outer spot alone remains.
    p.settings.density_inner_a_per_m2 = 0;
    EXPECT_EQ(Detail::hotspots(p, two, J2, peak).size(), 1u);
    // A 0.5 mm cell averages over 3 x 3 cells.
    Network coarse = grid(5, 5);
    coarse.maps[0].cell = 0.5 * mm;
    std::vector<std::vector<float>> J3(1, std::vector<float>(25, 0.0f));
    // Cell 12 is the middle of the 5 x 5 map, so the 3 x 3 window fits inside it: 99 / 9 = 11.
    J3[0][12] = 99;
    EXPECT_NEAR(Detail::hotspots(p, coarse, J3, peak).at(0).density, 11.0, 1e-9);
}

TEST(DcIrEval, TrackAndViaCurrents) {
    // Two layers joined by a via under a 0.1 mm track carrying 2 A.
    Problem p = layers(2);
    NetCopper v;
    v.net = "VCC";
    v.pads.push_back(squarePad("U1", "1", {0}, 0, 0, 1 * mm));
    // The load's pad is on layer 1 and the source's on layer 0, so the full 2 A has to pass
    // through both the track and the via.
    v.pads.push_back(squarePad("U2", "1", {1}, 10 * mm, 0, 1 * mm));
    Track t;
    t.id = "T1";
    t.points = {{0, 0}, {10 * mm, 0}};
    t.width_m = 0.1 * mm;
    v.tracks.push_back(t);
    v.areas.push_back(area(0, rect(9.5 * mm, -0.5 * mm, 10.5 * mm, 0.5 * mm)));
    Via via;
    via.id = "V1";
    via.at = {10 * mm, 0};
    via.from = 0;
    via.to = 1;
    v.vias.push_back(via);
    p.nets.push_back(v);
    p.rail.name = "VCC";
    p.rail.sources.push_back(source("U1", 5, {"1"}));
    p.rail.loads.push_back(load("U2", 2, {"1"}));
    p.settings.cell_m = 0.1 * mm;
    // With refinement and self-heating off, the grid and the copper temperature stay as set, so
    // the currents and densities can be compared with hand calculations.
    p.settings.estimate_error = false;
    p.settings.self_heating = false;
    p.settings.auto_refine = 0;
    const Evaluation e = evaluate(solved(p), {}, true);
    ASSERT_EQ(e.tracks.size(), 1u);
    ASSERT_EQ(e.vias.size(), 1u);
    EXPECT_NEAR(e.tracks[0].amps, 2, 1e-6);
    // 2 A through 0.1 mm x 35 um is about 5.7e8 A/m2.
    EXPECT_NEAR(e.tracks[0].density, 2 / (0.1 * mm * 35e-6), 1);
    EXPECT_DOUBLE_EQ(e.tracks[0].allowedAmps, HS::Pdn::ipc2221Current(0.1 * mm, 35e-6, 10, false));
    EXPECT_GT(e.tracks[0].drop, 0);
    EXPECT_NEAR(e.tracks[0].power, 2 * e.tracks[0].drop, 0.05 * 2 * e.tracks[0].drop);
    EXPECT_NEAR(e.vias[0].amps, 2, 1e-6);
    // 0.3 mm drill with 25 um plating: rated as pi x 0.325 mm wide, 25 um thick.
    EXPECT_NEAR(e.vias[0].allowedAmps, HS::Pdn::ipc2221Current(HS::kPi * 0.325 * mm, 25e-6, 10, true), 1e-12);
    // The barrel is unrolled at its mean diameter, the 0.3 mm drill plus one 25 um plating
    // thickness, so its cross-section is pi x 0.325 mm x 25 um.
    EXPECT_NEAR(e.vias[0].density, 2 / (HS::kPi * 25e-6 * 0.325 * mm), 1);
    const Finding* f = findingOf(e, "track|T1");
    ASSERT_TRUE(f);
    // The limit comes from a temperature-rise rule, not from a person, so exceeding it is a
    // Warning and limitStated stays false.
    EXPECT_EQ(f->status, HS::Status::Warning);
    EXPECT_EQ(f->limit.rfind("<= ", 0), 0u);
    EXPECT_NE(f->limit.find("(IPC-2221, 10 C rise, 0.10 mm on F.Cu)"), std::string::npos) << f->limit;
    EXPECT_TRUE(f->located);
    EXPECT_FALSE(f->limitStated);
    const Finding* g = findingOf(e, "via|V1");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->message, "Via V1 carries 2 A.");
    // Contributions of the track, via and planes add up to the drop.
    const LoadResult& r = e.loads[0];
    ASSERT_FALSE(r.contributions.empty());
    double sum = 0, share = 0;
    for (const Contribution& c : r.contributions) {
        sum += c.volts;
        share += c.share;
    }
    // The list has at most 12 entries, yet its volts must still add up to the whole drop and its
    // shares to 1.
    EXPECT_LE(r.contributions.size(), 12u);
    EXPECT_NEAR(sum, r.drop, 1e-6);
    EXPECT_NEAR(share, 1, 1e-9);
    // The largest contribution comes first. The track is 10 / 0.1 = 100 squares long, far more
    // than the 1 mm wide copper at its end.
    EXPECT_EQ(r.contributions[0].kind, "track");
    EXPECT_EQ(r.contributions[0].label, "track T1 on F.Cu (0.10 mm wide, 10.0 mm long)");
    const Finding* d = findingOf(e, "drop|U2");
    EXPECT_TRUE(d->located);
    EXPECT_NE(d->message.find(" Largest share: track T1 on F.Cu"), std::string::npos) << d->message;
    // The contribution map of the planes: NaN off the copper.
    const auto map = contributionMap(solved(p), e, 0, false);
    ASSERT_EQ(map.size(), e.cellVolts.size());
    // The third argument is a load index. With one load, -1 and 1 are both out of range and must
    // give an empty result.
    EXPECT_TRUE(contributionMap(solved(p), e, -1, false).empty());
    EXPECT_TRUE(contributionMap(solved(p), e, 1, false).empty());
}

TEST(DcIrEval, GroupsAndPadIndex) {
    Problem p = layers(2);
    NetCopper n;
    n.net = "VIN";
    Pad round = pad("U3", "7", {0}, disc(0.5 * mm, 1e-6), {5 * mm, 5 * mm});
    // The disc is made around the origin, so its outline has to be moved to the pad's position at
    // (5, 5) mm.
    for (Pt& q : round.outlines[0]) {
        q.x += 5 * mm;
        q.y += 5 * mm;
    }
    n.pads.push_back(round);
    n.pads.push_back(squarePad("J1", "1", {0, 1}, 20 * mm, 5 * mm, 1 * mm));
    p.nets.push_back(n);
    Detail::PadIndex index;
    // A net name the problem does not have adds no entries and is not an error.
    index.build(p, {"VIN", "NONE"});
    ASSERT_EQ(index.entries.size(), 2u);
    EXPECT_EQ(index.entries[0].label, "U3.7");
    // A pad on more than one layer is stored with layer -1, which matches any layer asked for,
    // even 31.
    EXPECT_EQ(index.entries[1].layer, -1);
    const double r = index.entries[0].radius;
    // A pad claims copper a little beyond its radius: 0.55 mm outside still belongs to it, 0.65 mm
    // does not.
    EXPECT_EQ(index.nearest(5 * mm + r + 0.55 * mm, 5 * mm, 0), 0);
    EXPECT_EQ(index.nearest(5 * mm + r + 0.65 * mm, 5 * mm, 0), -1);
    EXPECT_EQ(index.nearest(5 * mm, 5 * mm, 1), -1);  // a top pad claims no inner copper
    EXPECT_EQ(index.nearest(20 * mm, 5 * mm, 31), 1);  // a through pad claims every layer

    // Cells of one tile share a group; series parts name both nets.
    Network net = grid(20, 2);
    net.maps[0].x0 = 0;
    net.maps[0].y0 = 0;
    Element e;
    e.kind = Element::Kind::series;
    e.a = 0;
    e.b = 1;
    e.g = 1;
    // An index into p.rail.series, so the matching part must be in the problem before the groups
    // are built.
    e.index = 0;
    net.elements.push_back(e);
    Series s;
    s.ref = "R1";
    s.net_a = "VIN";
    s.net_b = "VIN_F";
    s.ohms = 0.01;
    p.rail.series.push_back(s);
    Detail::Groups groups;
    // The empty pad index leaves no pad to claim the cells, so they are grouped by tile.
    groups.build(p, net, Detail::PadIndex{}, false);
    EXPECT_EQ(groups.cellGroup[0][0], groups.cellGroup[0][14]);  // 0.05 and 1.45 mm: one tile
    // Tiles are 1.5 mm wide: column 14 has its centre at 1.45 mm and column 15 at 1.55 mm, in the
    // next tile. A tile's label gives its centre, hence (0.75, 0.75).
    EXPECT_NE(groups.cellGroup[0][0], groups.cellGroup[0][15]);
    const Contribution& sg = groups.groups[groups.elementGroup[0]];
    EXPECT_EQ(sg.kind, "series");
    EXPECT_EQ(sg.net, "VIN -> VIN_F");
    EXPECT_EQ(sg.label, "R1 in series (10 mohm)");
    EXPECT_EQ(groups.groups[groups.cellGroup[0][0]].label, "F.Cu VCC copper at (0.75, 0.75) mm");
}

TEST(DcIrEval, BuildWarningsTurnPassesIntoWarnings) {
    // Unstated series ohms.
    Problem p = layers(1);
    NetCopper a, c;
    a.net = "VIN";
    c.net = "VOUT";
    // Two strips on separate nets with a 2 mm gap; R1 is the one link between source and load.
    strip(a, 0, 0, 10 * mm, 0, 2 * mm, 1 * mm, "U1", "1", "R1", "1");
    strip(c, 0, 12 * mm, 22 * mm, 0, 2 * mm, 1 * mm, "R1", "2", "U2", "1");
    p.nets = {a, c};
    p.rail.name = "VOUT";
    p.rail.nets = {"VIN", "VOUT"};
    p.rail.sources.push_back(source("U1", 5, {"1"}));
    Load l = load("U2", 1, {"1"});
    // The current and the stack-up are both marked as confirmed, so the missing resistance of R1
    // is what turns the pass into a Warning. Once it is set to 1 mohm, the same problem passes.
    l.stated = true;
    p.rail.loads.push_back(l);
    Series s;
    s.ref = "R1";
    s.net_a = "VIN";
    s.pin_a = "1";
    s.net_b = "VOUT";
    s.pin_b = "2";
    p.rail.series.push_back(s);
    p.stackup_confirmed = true;
    p.settings = strip1().settings;
    Evaluation e = evaluate(solved(p), {}, false);
    EXPECT_EQ(e.loads[0].status, HS::Status::Warning);
    EXPECT_NE(e.loads[0].verdict.find("a series part's resistance is not stated"), std::string::npos);
    bool noted = false;
    for (const std::string& n : e.notes) noted = noted || n.rfind("R1: resistance not stated", 0) == 0;
    EXPECT_TRUE(noted);
    p.rail.series[0].ohms = 0.001;
    EXPECT_EQ(evaluate(solved(p), {}, false).loads[0].status, HS::Status::Pass);

    // One of a load's two pins not connected.
    Problem q = strip1();
    q.nets[0].pads.push_back(squarePad("U2", "2", {0}, 30 * mm, 1 * mm, 1 * mm));
    // The second pin gets its own island of copper, apart from the strip, so no current can reach
    // it there.
    q.nets[0].areas.push_back(area(0, rect(29 * mm, 0, 31 * mm, 2 * mm)));
    q.rail.loads[0].pins = {"1", "2"};
    q.rail.loads[0].model = LoadModel::per_pin;  // a lumped load would join its pins
    const Solution qs = solved(q);
    e = evaluate(qs, {}, false);
    EXPECT_EQ(e.loads[0].status, HS::Status::Warning);
    EXPECT_NE(e.loads[0].verdict.find("not all its pins are contacts"), std::string::npos) << e.loads[0].verdict;
}

TEST(DcIrEval, AnnulusAndCornerAgainstClosedForms) {
    // A disc of copper fed all round at r = 5 mm, drawn at 1 mm: a keyhole ring pad outside.
    auto annulus = [](double cell) {
        Problem p = layers(1);
        p.settings = strip1().settings;
        // At 20 C the resistivity is 1.724e-8 itself, with no temperature correction, so the
        // closed form below can use it directly.
        p.settings.temperature_c = 20;
        p.settings.cell_m = cell;
        NetCopper n;
        n.net = "VCC";
        n.areas.push_back(area(0, disc(5.5 * mm, 1e-7)));
        // Ring 5 .. 5.5 mm as one polygon: out along the outer circle, back along the inner.
        std::vector<Pt> ring;
        const int k = 720;
        // Running to i = k repeats the first point, which closes the circle before the outline
        // steps to the inner one. The second loop goes the other way round, so the seam at angle 0
        // encloses no area.
        for (int i = 0; i <= k; ++i) {
            const double a = 2 * HS::kPi * i / k;
            // The outer edge at 5.6 mm lies beyond the copper's 5.5 mm, so the contact covers the
            // copper right out to its rim.
            ring.push_back({5.6 * mm * std::cos(a), 5.6 * mm * std::sin(a)});
        }
        for (int i = k; i >= 0; --i) {
            const double a = 2 * HS::kPi * i / k;
            ring.push_back({5 * mm * std::cos(a), 5 * mm * std::sin(a)});
        }
        n.pads.push_back(pad("J1", "1", {0}, ring, {5.3 * mm, 0}));
        n.pads.push_back(pad("U1", "1", {0}, disc(1 * mm, 1e-7), {0, 0}));
        p.nets.push_back(n);
        p.rail.name = "VCC";
        p.rail.sources.push_back(source("J1", 1, {"1"}));
        p.rail.loads.push_back(load("U1", 1, {"1"}));
        return evaluate(solved(p), {}, false).loads[0].pathOhms;
    };
    // Radial flow between two circles: R = rho x ln(r2 / r1) / (2 pi x thickness), with r2 = 5 mm
    // and r1 = 1 mm.
    const double exact = 1.724e-8 * std::log(5.0) / (2 * HS::kPi * 35e-6);
    EXPECT_NEAR(exact, 1.2617e-4, 1e-8);
    const double e1 = annulus(0.1 * mm) / exact - 1;
    const double e2 = annulus(0.1 * mm / std::sqrt(2)) / exact - 1;
    EXPECT_LT(std::fabs(e1), 0.02);
    // Being close once could be luck; the error must also shrink when the cell gets sqrt 2
    // smaller.
    EXPECT_LT(std::fabs(e2), std::fabs(e1));

    // An L of 1 mm wide arms, 10 mm from each end contact to the corner square.
    Problem p = layers(1);
    p.settings = strip1().settings;
    p.settings.temperature_c = 20;
    p.settings.cell_m = 0.05 * mm;
    NetCopper n;
    n.net = "VCC";
    n.areas.push_back(area(0, {{0, 0}, {12 * mm, 0}, {12 * mm, 12 * mm}, {11 * mm, 12 * mm}, {11 * mm, 1 * mm},
                               {0, 1 * mm}}));
    n.pads.push_back(pad("J1", "1", {0}, rect(0, 0, 1 * mm, 1 * mm), {0.5 * mm, 0.5 * mm}));
    n.pads.push_back(pad("U1", "1", {0}, rect(11 * mm, 11 * mm, 12 * mm, 12 * mm), {11.5 * mm, 11.5 * mm}));
    p.nets.push_back(n);
    p.rail.name = "VCC";
    p.rail.sources.push_back(source("J1", 1, {"1"}));
    p.rail.loads.push_back(load("U1", 1, {"1"}));
    // Dividing by the sheet resistance turns ohms into squares. Each 10 mm arm, 1 mm wide, is 10
    // squares, so what exceeds 20 is the corner, about 0.56 of a square for a right-angle bend.
    const double squares = evaluate(solved(p), {}, false).loads[0].pathOhms / (1.724e-8 / 35e-6);
    EXPECT_NEAR(squares - 20, 0.56, 0.03 * 0.56) << squares;
}

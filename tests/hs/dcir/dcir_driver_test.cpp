/*
 * Runs the whole solve on small boards and checks what comes back: errors, notes, grid choice,
 * progress, refinement, ground sharing, self-heating and accuracy. Most tests edit a strip rail,
 * pass it to solve and read voltages and path resistances through evaluate; solveAt is used where
 * just the choice of cell matters. Expected values come from symmetry, from a second solve of a
 * simpler board, or from closed formulas. Progress callbacks can arrive from worker threads, so
 * the recorders here lock.
 */
#include "dcir_fixture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>

using namespace HS::DcIr;
using namespace DcIrFixture;

namespace {

// The strip rail on two layers; with `ground`, its mirror GND return.
Problem rail(bool ground, double amps = 1) { return stripRail(2, amps, ground); }

struct Calls {
    std::mutex mutex;
    std::vector<std::pair<float, std::string>> list;
    // The returned function keeps a pointer to this object, so the Calls must stay alive and in
    // place until the solve has returned.
    Progress fn() {
        return [this](float f, const std::string& t) {
            std::lock_guard<std::mutex> lock(mutex);
            list.push_back({f, t});
        };
    }
    // Fraction of the first text that starts with `prefix`; -1 when none.
    float first(const std::string& prefix) {
        // Read without the lock, so call it once the solve has finished and no worker can still
        // append.
        for (const auto& [f, t] : list)
            if (t.rfind(prefix, 0) == 0) return f;
        return -1;
    }
};

// at(0) throws when there are no loads, which is what evaluate gives for a failed solution.
double path(const Solution& s) { return evaluate(s, {}, false).loads.at(0).pathOhms; }

} // namespace

TEST(DcIrDriver, ChecksFailWithoutProgress) {
    struct Case {
        void (*edit)(Problem&);
        const char* error;
    };
    // The last entry follows from the area: 40 mm2 divided by (0.0001 mm)^2 is 4000 million cells,
    // against a limit of 4 x 5 = 20 million.
    const Case cases[] = {
        {[](Problem& p) { p.layers.clear(); }, "the board has no copper layers"},
        {[](Problem& p) { p.rail.name.clear(); }, "the rail names no supply net"},
        {[](Problem& p) { p.rail.sources.clear(); },
         "the rail has no source: say which part (regulator, inductor, connector) feeds it"},
        {[](Problem& p) { p.rail.sources[0].volts = kUnset; }, "source U1 has no voltage"},
        {[](Problem& p) { p.nets.clear(); }, "no copper of VCC was read from the board"},
        {[](Problem& p) { p.nets[0].areas[0].outline[1].x = kUnset; },
         "net VCC: copper at a coordinate that is not a finite number"},
        {[](Problem& p) { p.settings.cell_m = 1e-7; },
         "a 0.0001 mm grid needs about 4000.0 million cells, more than 4 x the cell budget of 5.00 million"},
    };
    for (const Case& c : cases) {
        // A fresh rail for every case keeps one edit from hiding the error of the next.
        Problem p = rail(false);
        c.edit(p);
        Calls calls;
        const Solution s = solve(p, calls.fn(), nullptr);
        if (c.error[0]) {
            EXPECT_EQ(s.error, c.error);
            // The non-finite coordinate is exempt because the network build reports it, and by
            // then progress may have been called. The other errors must come before the first
            // call.
            if (std::string(c.error).rfind("net ", 0) != 0) {
                EXPECT_TRUE(calls.list.empty()) << c.error;
            }
        } else {
            EXPECT_FALSE(s.error.empty());
        }
        // A failed solution still carries its problem, and evaluating it gives an empty result
        // instead of a crash.
        EXPECT_TRUE(s.problem);
        EXPECT_TRUE(evaluate(s, {}, true).loads.empty());
    }
}

TEST(DcIrDriver, CellChoiceAndNetFromName) {
    Problem p = rail(false);
    p.settings.cell_m = 0.0005;
    EXPECT_EQ(solveAt(p, {}, nullptr).cell_m, 0.0005);
    // 40 mm2 of copper at a budget of 5e6 cells asks for 2.8 um: clamped up to 50 um.
    p.settings.cell_m = 0;
    p.settings.max_cells = 5e6;
    // With the net list empty, the solver has to fill it from the rail's own name.
    p.rail.nets.clear();
    Solution s = solveAt(p, {}, nullptr);
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.cell_m, 5e-5);
    EXPECT_EQ(s.problem->rail.nets, std::vector<std::string>{"VCC"});
    // A huge budget, infinite or NaN, still clamps.
    p.settings.max_cells = 1e300;
    EXPECT_EQ(solveAt(p, {}, nullptr).cell_m, 5e-5);
    // sqrt(40 mm2 / 10000) is about 63 um, above the 50 um floor, so this budget sets the cell
    // unclamped.
    p.settings.max_cells = 10000;
    EXPECT_NEAR(solveAt(p, {}, nullptr).cell_m, std::sqrt(40e-6 / 10000), 1e-12);
}

TEST(DcIrDriver, ReturnWithoutCopperSolvesTheSupplyOnly) {
    Problem p = rail(false);
    p.rail.return_net = "GND";
    const Solution s = solve(p, {}, nullptr);
    ASSERT_EQ(s.error, "");
    EXPECT_FALSE(s.return_solved);
    ASSERT_FALSE(s.notes.empty());
    EXPECT_EQ(s.notes[0], "no copper of the return net GND was read: the supply side only");
    const Evaluation e = evaluate(s, {}, true);
    // An unsolved return counts as ideal: it is reached and sits at 0 V, so the drop is that of
    // the supply side.
    EXPECT_TRUE(e.loads[0].returnReached);
    EXPECT_EQ(e.loads[0].returnVolts, 0);
}

TEST(DcIrDriver, MirrorReturnDoublesTheDrop) {
    const Solution one = solve(rail(false, 2), {}, nullptr);
    const Solution two = solve(rail(true, 2), {}, nullptr);
    ASSERT_EQ(two.error, "");
    EXPECT_TRUE(two.return_solved);
    const Evaluation a = evaluate(one, {}, false), b = evaluate(two, {}, false);
    // R is the resistance of one side, taken from the supply-only solve. The mirrored return adds
    // the same again, so at 2 A the drop goes from 2R to 4R.
    const double R = a.loads[0].pathOhms;
    EXPECT_NEAR(a.loads[0].drop, 2 * R, 1e-9);
    EXPECT_NEAR(b.loads[0].drop, 2 * 2 * R, 1e-9);
    EXPECT_NEAR(b.loads[0].returnRise, 2 * R, 1e-9);
    EXPECT_NEAR(b.loads[0].pathOhms, 2 * R, 1e-9);
    EXPECT_NEAR(b.sources[0].amps, 2, 1e-6);
    EXPECT_NEAR(b.sources[0].returnAmps, 2, 1e-6);
    // The loss is I^2 times both sides: 4 x 2R = 8R.
    EXPECT_NEAR(b.power + b.returnPower, 2 * 2 * 2 * R, 1e-9);
}

TEST(DcIrDriver, TemperatureScalesThePath) {
    Problem p = rail(true);
    p.settings.temperature_c = 20;
    const double cold = path(solve(p, {}, nullptr));
    p.settings.temperature_c = 120;
    // Geometry cancels in the ratio, leaving copper's temperature coefficient: 1 + 100 x 0.00393 =
    // 1.393.
    EXPECT_NEAR(path(solve(p, {}, nullptr)) / cold, 1.393, 1e-6);  // conductances are floats
}

TEST(DcIrDriver, ProgressFractions) {
    Problem p = rail(true);
    p.settings.estimate_error = true;
    Calls calls;
    Solution s = solve(p, calls.fn(), nullptr);
    ASSERT_EQ(s.error, "");
    EXPECT_TRUE(s.error_estimated);
    // The coarse grid of the estimate is sqrt(2) times wider: 0.25 mm becomes 0.354 mm, as the
    // progress text below shows.
    EXPECT_NEAR(s.coarse_cell_m, 0.25 * mm * std::sqrt(2), 1e-15);
    EXPECT_EQ(s.other_supply.size(), 2u);
    EXPECT_FLOAT_EQ(calls.first("Meshing VCC (0.250 mm grid)"), 0);
    EXPECT_FLOAT_EQ(calls.first("Factorising VCC"), 0.05625f);
    // Supply and return each take 0.225 of the bar, so the estimate starts at 0.45.
    EXPECT_FLOAT_EQ(calls.first("Meshing GND"), 0.225f);
    EXPECT_FLOAT_EQ(calls.first("Error estimate, coarse grid: Meshing VCC (0.354 mm grid)"), 0.45f);
    EXPECT_FLOAT_EQ(calls.first("Error estimate, shifted grid: Meshing VCC"), 0.6315f);
    EXPECT_EQ(calls.list.back().second, "Done");
    EXPECT_FLOAT_EQ(calls.list.back().first, 1);
    // The fraction may stand still but must not go back, even across the change from one grid to
    // the next.
    for (std::size_t i = 1; i < calls.list.size(); ++i) EXPECT_GE(calls.list[i].first, calls.list[i - 1].first);

    // With refinement allowed, the first level ends at 0.6.
    p.settings.auto_refine = 2;
    Calls refined;
    s = solve(p, refined.fn(), nullptr);
    EXPECT_FLOAT_EQ(refined.first("Done"), 0.6f);
    EXPECT_FLOAT_EQ(refined.first("Error estimate, shifted grid: Meshing VCC"), 0.6315f * 0.6f);
}

TEST(DcIrDriver, RefinesWhenTheGridDecides) {
    Problem p = rail(true);
    p.settings.estimate_error = true;
    p.settings.cell_m = 0.4 * mm;
    Solution s = solve(p, {}, nullptr);
    const LoadResult base = evaluate(s, {}, false).loads[0];
    ASSERT_GT(base.uncertainty, 0);
    p.settings.auto_refine = 1;
    p.rail.loads[0].min_stated = true;
    // Margin 1 against uncertainty 0.6: inside 2u, refined once.
    p.rail.loads[0].min_volts = base.volts - base.uncertainty / 0.6;
    s = solve(p, {}, nullptr);
    ASSERT_EQ(s.error, "");
    ASSERT_EQ(s.refined_cells.size(), 1u);
    EXPECT_EQ(s.refined_cells[0], 0.4 * mm);
    // One refinement divides the cell by sqrt(2), which doubles the number of cells.
    EXPECT_NEAR(s.cell_m, 0.4 * mm / std::sqrt(2), 1e-15);
    EXPECT_EQ(s.refine_note.rfind("the grid decided the verdict of U2 (margin ", 0), 0u) << s.refine_note;
    EXPECT_EQ(s.other_supply.size(), 3u);  // two estimate grids and the coarser level
    EXPECT_NEAR(s.other_weight.back(), 1, 1e-12);  // (0.400 / 0.283)^2 - 1
    const Evaluation e = evaluate(s, {}, false);
    EXPECT_EQ(e.notes[2].rfind("grid refined automatically 0.400 -> 0.283 mm: the grid decided", 0), 0u)
        << e.notes[2];
    // Margin 1 against 0.4: outside 2u, no refinement.
    p.rail.loads[0].min_volts = base.volts - base.uncertainty / 0.4;
    s = solve(p, {}, nullptr);
    EXPECT_TRUE(s.refined_cells.empty());
    EXPECT_EQ(s.cell_m, 0.4 * mm);
    // No finer grid fits the budget: the note says so.
    p.settings.max_cells = 10000;
    // Supply and return together cover 80 mm2: about 22,200 cells at 0.06 mm, but 44,400 after one
    // refinement, over the 40,000 that 4 x 10,000 allows.
    p.settings.cell_m = 0.06 * mm;
    // The uncertainty depends on the cell, so it is measured again before the limit is placed; the
    // value from the 0.4 mm grid would not fit here.
    const LoadResult fine = evaluate(solve(p, {}, nullptr), {}, false).loads[0];
    p.rail.loads[0].min_volts = fine.volts - fine.uncertainty / 0.6;
    s = solve(p, {}, nullptr);
    ASSERT_EQ(s.error, "");
    EXPECT_TRUE(s.refined_cells.empty());
    bool noted = false;
    for (const std::string& n : s.notes) noted = noted || n.find("no finer grid fits 4 x the cell budget") != std::string::npos;
    EXPECT_TRUE(noted);
}

TEST(DcIrDriver, OtherRailsSuperposedOnTheReturn) {
    Problem p = rail(true);
    // Two more rails return through GND: V5 from U5 (return pin U5.2 at the source end) to
    // U6 (U6.2 at the load end), and a rail whose source has no return on this copper.
    NetCopper& g = *p.net("GND");
    g.pads.push_back(squarePad("U5", "2", {0}, 0.5 * mm, 5 * mm, 0.8 * mm));
    g.pads.push_back(squarePad("U6", "2", {0}, 19.5 * mm, 5 * mm, 0.8 * mm));
    GroundShare v5;
    v5.rail = "V5";
    Load l6 = load("U6", 3);
    l6.return_pins = {"2"};
    v5.loads.push_back(l6);
    Source s5 = source("U5", 5);
    s5.return_pins = {"2"};
    v5.sources.push_back(s5);
    GroundShare lost;
    lost.rail = "V12";
    Load l7 = load("U6", 1);
    l7.return_pins = {"2"};
    lost.loads.push_back(l7);
    // U9 has no pad on this board, so the current of V12 has nowhere to leave the ground copper.
    Source s7 = source("U9", 12);
    s7.return_pins = {"1"};
    lost.sources.push_back(s7);
    p.ground_shares = {v5, lost};

    const Solution alone = solve(rail(true), {}, nullptr);
    const Solution s = solve(p, {}, nullptr);
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.superposed_rails, std::vector<std::string>{"V5"});
    // Only the 3 A of V5 count; the 1 A of the rail that was left out must not appear in the sum.
    EXPECT_DOUBLE_EQ(s.superposed_amps, 3);
    bool noted = false;
    for (const std::string& n : s.notes)
        noted = noted || n == "V12: its source's return does not reach this GND copper; its currents are left out "
                              "of the ground";
    EXPECT_TRUE(noted);
    const Evaluation a = evaluate(alone, {}, false), b = evaluate(s, {}, false);
    // The other rail's 3 A share the same return path: the return rises by 3 x its path.
    const double Rr = a.loads[0].returnRise;
    EXPECT_NEAR(b.loads[0].returnRise, Rr + 3 * Rr, 0.05 * Rr);
    EXPECT_NEAR(b.loads[0].otherReturnVolts, 3 * Rr, 0.05 * Rr);
    // The path resistance describes this rail's own current, so the foreign 3 A must not change
    // it.
    EXPECT_NEAR(b.loads[0].pathOhms, a.loads[0].pathOhms, 1e-9);
    EXPECT_EQ(b.notes[4].rfind("GND also carries V5 (3 A), superposed", 0), 0u) << b.notes[4];
    // Switched off: this rail's return alone.
    p.settings.superpose_ground = false;
    const Evaluation c = evaluate(solve(p, {}, nullptr), {}, false);
    EXPECT_NEAR(c.loads[0].returnRise, Rr, 1e-9);
    EXPECT_EQ(c.notes[4], "this rail's return alone: the other rails on GND are NOT superposed (switched off in Setup)");
}

TEST(DcIrDriver, SelfHeating) {
    // A 0.2 mm track carries the load's 3 A between two pads.
    Problem p = layers(2);
    // The net has pads and no area, so the track is the only way across and carries the full load
    // current.
    NetCopper v;
    v.net = "VCC";
    v.pads.push_back(squarePad("U1", "1", {0}, 0, 0, 1 * mm));
    v.pads.push_back(squarePad("U2", "1", {0}, 20 * mm, 0, 1 * mm));
    Track t;
    t.id = "T1";
    t.layer = 0;
    t.points = {{0, 0}, {20 * mm, 0}};
    t.width_m = 0.2 * mm;
    v.tracks.push_back(t);
    p.nets.push_back(v);
    p.rail.name = "VCC";
    p.rail.sources.push_back(source("U1", 5, {"1"}));
    p.rail.loads.push_back(load("U2", 3, {"1"}));
    p.settings.cell_m = 0.25 * mm;
    p.settings.estimate_error = false;
    p.settings.auto_refine = 0;
    // The lambda edits a copy, so p itself keeps self-heating on for the hot solve.
    const Solution cold = solve([&] { Problem q = p; q.settings.self_heating = false; return q; }(), {}, nullptr);
    Calls calls;
    const Solution hot = solve(p, calls.fn(), nullptr);
    ASSERT_EQ(hot.error, "");
    EXPECT_GE(hot.passes, 2);
    EXPECT_EQ(hot.hottest_track, "T1");
    EXPECT_GT(hot.hottest_rise_c, 10);
    // The rises are stored in the problem held by the solution, keyed by track id.
    EXPECT_EQ(hot.problem->track_rise_c.count("T1"), 1u);
    // A rise of 10 C adds about 3.9 % to the resistance of copper, so 3 % is a cautious lower
    // bound.
    EXPECT_GT(path(hot), path(cold) * 1.03);
    // The heating passes use a grid twice as coarse as the final 0.25 mm one and share the first
    // 0.15 of the progress bar.
    EXPECT_FLOAT_EQ(calls.first("Self-heating, pass 1: Meshing VCC (0.500 mm grid)"), 0);
    EXPECT_FLOAT_EQ(calls.first("Self-heating, pass 2: Meshing"), 0.0375f);
    EXPECT_FLOAT_EQ(calls.first("Meshing VCC (0.250 mm grid)"), 0.15f);
    const Evaluation e = evaluate(hot, {}, true);
    EXPECT_EQ(e.notes[2].rfind("self-heating: tracks at their own IPC-2221 rise for the loads' currents (1 track(s), "
                               "hottest T1 +",
                               0),
              0u)
        << e.notes[2];
    ASSERT_FALSE(e.tracks.empty());
    EXPECT_NEAR(e.tracks[0].amps, 3, 1e-6);
    EXPECT_GT(e.tracks[0].rise, 10);

    // A small current heats nothing: one pass, no hottest track.
    p.rail.loads[0].amps = 0.01;
    Solution s = solve(p, {}, nullptr);
    EXPECT_EQ(s.passes, 1);
    EXPECT_EQ(s.hottest_track, "");
    // No current known: no pass.
    p.rail.loads[0].amps = kUnset;
    s = solve(p, {}, nullptr);
    EXPECT_EQ(s.passes, 0);
    EXPECT_EQ(evaluate(s, {}, false).notes[2], "self-heating: no load current known, the copper at 25 C");
}

TEST(DcIrDriver, CancelAndThreads) {
    Problem p = rail(true);
    // Six more loads give the workers several solves to divide, so the comparison of thread counts
    // further down means something.
    for (int k = 0; k < 6; ++k) {
        Load l = load("U2", 0.5, {"1"});
        l.return_pins = {"2"};
        p.rail.loads.push_back(l);
    }
    p.settings.estimate_error = true;
    p.settings.cell_m = 0.1 * mm;
    std::atomic<bool> cancel{false};
    const Solution s = solve(p, [&](float, const std::string& t) {
        // The flag is atomic because this text can be reported from a worker while other threads
        // read the flag.
        if (t.rfind("Solving", 0) == 0) cancel.store(true);
    }, &cancel);
    EXPECT_EQ(s.error, "VCC: cancelled");
    cancel.store(false);
    const Solution c = solve(p, [&](float, const std::string& t) {
        if (t.rfind("Error estimate", 0) == 0) cancel.store(true);
    }, &cancel);
    // Cancelling during the estimate fails the whole solve, although the main grid was already
    // done by then. This error carries no net name, unlike the one above.
    EXPECT_EQ(c.error, "cancelled");

    p.settings.threads = 1;
    const Solution one = solve(p, {}, nullptr);
    p.settings.threads = 4;
    const Solution four = solve(p, {}, nullptr);
    // The results below are reached through pointers, so a failed solve has to stop the test here.
    ASSERT_EQ(one.error, "");
    // These are exact comparisons: the number of threads must not change a single bit, so no sum
    // may depend on the order in which workers finish.
    EXPECT_EQ(one.supply->volts, four.supply->volts);
    EXPECT_EQ(one.supply->unitResponse, four.supply->unitResponse);
    EXPECT_EQ(one.returns->unitResponse, four.returns->unitResponse);
    EXPECT_EQ(one.other_supply, four.other_supply);
}

namespace {

// A regular polygon standing in for a circle.
std::vector<Pt> circle(double r, int n = 720) {
    std::vector<Pt> v;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        // The corners lie on the circle, so the polygon is slightly small: with 720 sides an edge
        // dips inward by about 0.00001 r, far below a cell.
        v.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return v;
}

// One layer, U1.1 at 3.3 V feeding U2.1 drawing 1 A, at the default cell with the error
// estimate, no refinement and no self-heating.
Problem closedFormRail() {
    Problem p = layers(1);
    p.rail.name = "VCC";
    p.rail.sources.push_back(source("U1", 3.3, {"1"}));
    // At 1 A the drop in volts equals the path resistance in ohms, which lets the test compare it
    // directly with the closed form.
    Load l = load("U2", 1, {"1"});
    l.stated = true;
    p.rail.loads.push_back(l);
    p.stackup_confirmed = true;
    // The formulas use the resistivity at 25 C, so heating has to stay off.
    p.settings.self_heating = false;
    p.settings.auto_refine = 0;
    p.settings.threads = 2;
    return p;
}

struct ClosedCase {
    std::string name;
    Problem problem;
    double ohms;  // the closed form
};

// A strip or plane w x len from (x0, y0), a pad over `a` at each end: rho (len - 2a) / (w t).
ClosedCase sheet(const std::string& name, double w, double len, double a, double x0, double y0) {
    ClosedCase c{name, closedFormRail(), 0};
    NetCopper v;
    v.net = "VCC";
    strip(v, 0, x0, x0 + len, y0, w, a, "U1", "1", "U2", "1");
    c.problem.nets.push_back(v);
    // The pads hold their copper at one potential, so only the length between them counts. For 2 x
    // 20 mm with 1 mm pads that is 18 / 2 = 9 squares.
    c.ohms = resistivity(25) * (len - 2 * a) / (w * 35e-6);
    return c;
}

// A disc of radius b + d fed by a pad of radius a at its centre, drawn from a ring pad between
// b and b + d: rho ln(b / a) / (2 pi t).
ClosedCase radial(const std::string& name, double a, double b, double d) {
    ClosedCase c{name, closedFormRail(), 0};
    NetCopper v;
    v.net = "VCC";
    v.areas.push_back(area(0, circle(b + d)));
    v.pads.push_back(pad("U1", "1", {0}, circle(a), {0, 0}));
    // 48 x 15 = 720 steps per turn, the same angles as circle() uses, so the ring's outer edge
    // falls on the outline of the disc.
    const int sectors = 48, steps = 15;
    for (int i = 0; i < sectors; ++i) {
        std::vector<Pt> o;
        for (int j = 0; j <= steps; ++j) {
            const double t = 2 * M_PI * (i + double(j) / steps) / sectors;
            o.push_back({b * std::cos(t), b * std::sin(t)});
        }
        // Walking the outer arc backwards closes the sector without crossing itself. The ring is
        // cut into sectors because a single outline cannot hold a hole.
        for (int j = steps; j >= 0; --j) {
            const double t = 2 * M_PI * (i + double(j) / steps) / sectors;
            o.push_back({(b + d) * std::cos(t), (b + d) * std::sin(t)});
        }
        v.pads.push_back(pad("U2", "1", {0}, o, o[steps / 2]));
    }
    c.problem.nets.push_back(v);
    // For radii of 1 and 5 mm this is ln(5) / (2 pi) = 0.256 squares.
    c.ohms = resistivity(25) * std::log(b / a) / (2 * M_PI * 35e-6);
    return c;
}

} // namespace

// Strips, planes and radial spreading against their closed forms at the default cell: the
// stated grid uncertainty covers the true error of the drop.
TEST(DcIrDriver, GridUncertaintyCoversTheClosedForms) {
    // Sizes and offsets are mostly off the cell lines, where edge cells are partly covered; one
    // strip is named as lying on them for contrast.
    const ClosedCase cases[] = {
        sheet("strip 2.53 x 20 mm", 2.53 * mm, 20 * mm, 1 * mm, 0, 0),
        sheet("strip 2 x 20 mm, on cell lines", 2 * mm, 20 * mm, 1 * mm, 0, 0),
        sheet("strip 0.37 x 10 mm", 0.37 * mm, 10 * mm, 0.5 * mm, 0, 0),
        sheet("strip 1.13 x 15.3 mm, offset", 1.13 * mm, 15.3 * mm, 0.8 * mm, 0.011 * mm, 0.007 * mm),
        sheet("plane 8.37 x 12.1 mm", 8.37 * mm, 12.1 * mm, 1 * mm, 0, 0),
        sheet("plane 10.13 x 7.37 mm, offset", 10.13 * mm, 7.37 * mm, 0.6 * mm, 0.3 * mm, 0.21 * mm),
        radial("disc to ring 1 / 5 mm", 1 * mm, 5 * mm, 0.7 * mm),
        radial("disc to ring 0.45 / 3.3 mm", 0.45 * mm, 3.3 * mm, 0.5 * mm),
    };
    std::printf("%-34s %8s %11s %11s %8s %8s\n", "case", "cell mm", "closed V", "solved V", "error %", "claim %");
    for (const ClosedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Solution s = solve(c.problem, {}, nullptr);
        ASSERT_EQ(s.error, "");
        ASSERT_TRUE(s.error_estimated);
        const LoadResult r = evaluate(s, {}, false).loads[0];
        const double error = r.drop - c.ohms;
        std::printf("%-34s %8.3f %11.5g %11.5g %+8.3f %8.3f\n", c.name.c_str(), s.cell_m * 1e3, c.ohms, r.drop,
                    100 * error / c.ohms, 100 * r.uncertainty / c.ohms);
        // The bound is on the size of the error, so a solved drop may lie on either side of the
        // closed form.
        EXPECT_LE(std::fabs(error), r.uncertainty);
    }
}

TEST(DcIrDriver, ThrowingProgressIsNotCalledAgain) {
    const double quiet = path(solve(rail(true), {}, nullptr));
    // The first text is reported on the caller's thread, the load texts by the load workers.
    for (const std::string at : {"Meshing", "Solving"}) {
        for (const int threads : {1, 2}) {
            Problem p = rail(true);
            p.settings.threads = threads;
            std::mutex mutex;
            bool thrown = false;
            int after = 0;
            const Progress fn = [&](float, const std::string& text) {
                const std::lock_guard<std::mutex> lock(mutex);
                // Later calls are counted, not answered with another throw, so a repeated call
                // shows up as a plain number after the solve.
                if (thrown) {
                    ++after;
                    return;
                }
                if (text.rfind(at, 0) != 0) return;
                // Set before the throw. Unwinding then releases the lock, so a worker that did
                // call again would be counted and not left waiting.
                thrown = true;
                throw std::runtime_error("closed at " + at);
            };
            Solution s;
            ASSERT_NO_THROW(s = solve(p, fn, nullptr)) << at << threads;
            EXPECT_TRUE(thrown) << at;
            EXPECT_EQ(after, 0) << at;
            EXPECT_EQ(s.error, "") << at;
            // Losing the progress display must not change the result: the path has to match the
            // quiet run to one part in 1e9.
            EXPECT_NEAR(path(s), quiet, 1e-9 * quiet) << at << threads;
            const std::string note = "the progress function failed (closed at " + at + ") and was not called again";
            EXPECT_NE(std::find(s.notes.begin(), s.notes.end(), note), s.notes.end()) << at << threads;
        }
    }
}

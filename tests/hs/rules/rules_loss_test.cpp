/*
 * Checks the loss, AC-coupling and emission rules on small boards built from straight traces. A
 * test adds nets, pairs or capacitors to a design, runs a single check on one object, and reads
 * the verdict together with its texts, inputs and notes. Expected numbers come mostly from the
 * library's own material and loss functions or are recomputed from the result, so the tests hold
 * relations rather than fixed decibels. Several tests change their board step by step, so the
 * order of the steps matters.
 */
#include "hs/rules/rules.h"
#include "hs/rules/rules_detail.h"

#include "hs/emc.h"
#include "hs/materials.h"
#include "hs/units.h"
#include "tests/hs/rules/rules_judge.h"
#include "support/hs_builders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

using HS::ConstraintType;
using HS::ScopeKind;
using HS::Status;
using HS::Rules::detail::Results;
using BvTest::hsConstraint;
using BvTest::hsSegment;
using BvTest::hsStraightNet;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using BvTest::hasText;
using BvTest::input;


// Bundles a design with helpers that run one check on it. The context is rebuilt from the current
// design for each call, so changes made between two calls take effect.
struct Board : BvTest::Judge {
    HS::CheckResult loss(const HS::Constraint& c, const std::string& name) const {
        Results out;
        HS::Rules::detail::checkInsertionLoss(ctx(), c, name, out);
        // ASSERT_EQ cannot be used in a function that returns a value. The size is therefore only
        // expected, and an empty list gives a default result instead of reading past the end.
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? HS::CheckResult() : out.front();
    }
    // A pair of straight halves 0.3 mm apart (centre to centre).
    void pair(const std::string& p, const std::string& n, int pLayer, int nLayer, double length, double width = 0.00015) {
        // The last argument is the trace's sideways offset. At the default width of 0.15 mm, 0.3
        // mm between centres leaves a gap of 0.15 mm between the edges.
        design.nets.push_back(hsStraightNet(p, "DIFF", pLayer, length, width, 0));
        design.nets.push_back(hsStraightNet(n, "DIFF", nLayer, length, width, 0.0003));
        design.pairs.push_back({p, n, "DIFF"});
    }
};

// Makes an upper bound only, in dB. The frequency belongs to the rule, so passing 0 makes a budget
// that cannot be judged; a soft rule can warn but not fail.
HS::Constraint lossRule(double max, double freq = 5e9, bool hard = true) {
    HS::Constraint c = hsConstraint(ConstraintType::InsertionLoss, ScopeKind::Board, "", "dB", kNaN, max, hard);
    c.freq = freq;
    return c;
}

bool endsWith(const std::string& s, const std::string& tail) {
    // The length test has to come first: the sizes are unsigned, and subtracting a longer tail
    // would wrap round to a huge offset.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(HsRulesLoss, TanDFromTheLaminatesBesideTheLayer) {
    HS::Stackup s = BvTest::hsSixLayer();
    const HS::Materials::Material* fr4 = HS::Materials::find("FR-4");
    ASSERT_NE(fr4, nullptr);
    // The case below needs a laminate the material table does not know. If this name were ever
    // added, the expected value would become a mean of two materials.
    ASSERT_EQ(HS::Materials::find("FR-4 prepreg"), nullptr);
    std::string note;
    // In2.Cu: an FR-4 core above, an unknown prepreg below.
    const double df = HS::Rules::tanDAt(s, 2, 5e9, 0.02, &note);
    // The unknown neighbour is left out of the mean, and the value passed in is ignored as soon as
    // one side is known.
    EXPECT_DOUBLE_EQ(df, HS::Materials::at(*fr4, 5e9).df);
    EXPECT_EQ(note, fr4->name + " (" + HS::Materials::at(*fr4, 5e9).note + ")");
    // F.Cu: the mask above, the unknown prepreg below.
    EXPECT_EQ(HS::Rules::tanDAt(s, 0, 5e9, 0.017, &note), 0.017);
    EXPECT_EQ(note, "the stack-up's tanD, taken as it is at every frequency");
    // The note pointer may be null, and a copper number outside the stack-up falls back in the
    // same way instead of failing.
    EXPECT_EQ(HS::Rules::tanDAt(s, 9, 5e9, 0.017, nullptr), 0.017);  // no such copper

    // The same laminate on both sides: named once, both values averaged; two laminates: both.
    const int at = s.indexOfCopper(2);
    const HS::Materials::Material* ro = HS::Materials::find("Rogers RO4350B");
    ASSERT_NE(ro, nullptr);
    s.layers[static_cast<std::size_t>(at + 1)].material = "FR-4";
    EXPECT_DOUBLE_EQ(HS::Rules::tanDAt(s, 2, 5e9, 0.02, &note), HS::Materials::at(*fr4, 5e9).df);
    // First and last position agree only when the name occurs exactly once.
    EXPECT_EQ(note.find(fr4->name), note.rfind(fr4->name));
    s.layers[static_cast<std::size_t>(at + 1)].material = "Rogers RO4350B";
    // Two known laminates count equally, as a plain mean that ignores their thickness.
    EXPECT_DOUBLE_EQ(HS::Rules::tanDAt(s, 2, 5e9, 0.02, &note),
                     (HS::Materials::at(*fr4, 5e9).df + HS::Materials::at(*ro, 5e9).df) / 2);
    EXPECT_NE(note.find(fr4->name + " ("), std::string::npos);
    EXPECT_NE(note.find(", " + ro->name + " ("), std::string::npos);
}

TEST(HsRulesLoss, PairLossIsItsOddModeOverTheMeanLength) {
    Board b;
    b.pair("D_P", "D_N", 2, 2, 0.04);
    const HS::Rules::LossOf loss = HS::Rules::insertionLossOf(b.design, "D_P / D_N", 5e9);
    ASSERT_TRUE(loss.known) << loss.why;
    // Both halves run on the same layer, so they merge into one entry with the mean length: (40 +
    // 40) / 2 = 40 mm. Adding them up would double the loss.
    ASSERT_EQ(loss.layers.size(), 1u);
    EXPECT_EQ(loss.layers[0].layer, 2);
    EXPECT_NEAR(loss.layers[0].length, 0.04, 1e-15);
    EXPECT_NEAR(loss.db, loss.layers[0].db_per_m * 0.04, 1e-12);
    EXPECT_TRUE(hasText(loss.notes, "differential (odd-mode) loss"));
    // The escapes spell a long dash in UTF-8. The space after them matters, as a hex escape runs
    // on for as long as hex digits follow.
    EXPECT_TRUE(hasText(loss.notes, "Df at 5 GHz \xE2\x80\x94 In2.Cu: "));
    EXPECT_TRUE(hasText(loss.notes, "copper roughness 1 um RMS assumed"));
    EXPECT_TRUE(endsWith(loss.notes.back(), "they share the budget too"));
    // The single-ended loss of one half differs: the odd mode is what a pair loses.
    const HS::Rules::LossOf half = HS::Rules::insertionLossOf(b.design, "D_P", 5e9);
    ASSERT_TRUE(half.known);
    EXPECT_NE(half.layers[0].db_per_m, loss.layers[0].db_per_m);

    // A budget far above what 40 mm lose, so that the texts and inputs can be read from a passing
    // result.
    HS::CheckResult r = b.loss(lossRule(10), "D_P / D_N");
    EXPECT_EQ(r.status, Status::Pass);
    EXPECT_EQ(r.objectIds.front(), "pair:D_P / D_N");
    EXPECT_EQ(r.methodId, "trace-loss");
    EXPECT_TRUE(endsWith(r.method, " of the differential (odd) mode"));
    EXPECT_EQ(r.inputParameters.size(), 1u);
    EXPECT_EQ(r.inputParameters[0].name, "In2.Cu");
    // Compares just the 13 leading characters, the length. The rate after it depends on the loss
    // model and is left open.
    EXPECT_EQ(r.inputParameters[0].value.compare(0, 13, "40.000 mm at "), 0) << r.inputParameters[0].value;
    // A fraction, not decibels: 0.3 is the 30 % that the budget message names.
    EXPECT_DOUBLE_EQ(r.uncertainty, 0.3);

    // Halves on different layers: each layer half the length of the half that runs there.
    Board split;
    split.pair("E_P", "E_N", 0, 2, 0.03);
    const HS::Rules::LossOf s = HS::Rules::insertionLossOf(split.design, "E_P / E_N", 5e9);
    ASSERT_TRUE(s.known) << s.why;
    ASSERT_EQ(s.layers.size(), 2u);
    // The mean is spread over the layers: a 30 mm half on each gives 30 / 2 = 15 mm per layer, so
    // the sum is still the pair's length.
    EXPECT_NEAR(s.layers[0].length, 0.015, 1e-15);
    EXPECT_NEAR(s.layers[1].length, 0.015, 1e-15);
}

TEST(HsRulesLoss, BudgetVerdictsAndUnknowns) {
    Board b;
    b.design.nets.push_back(hsStraightNet("TX", "", 2, 0.3, 0.00015));
    const HS::Rules::LossOf loss = HS::Rules::insertionLossOf(b.design, "TX", 5e9);
    ASSERT_TRUE(loss.known) << loss.why;
    // The net runs on a single layer, so this one rate describes it fully. The budgets below are
    // built from it and follow the model if its numbers change.
    const double rate = loss.layers[0].db_per_m;

    // A budget of what 250 mm lose on the worst layer.
    HS::CheckResult r = b.loss(lossRule(rate * 0.25), "TX");
    EXPECT_EQ(r.status, Status::Fail);
    EXPECT_EQ(r.objectIds.front(), "net:TX");
    EXPECT_NE(r.nextAction.find(" dB/mm on In2.Cu the budget is about 250.000 mm), use a lower-loss laminate"),
              std::string::npos)
        << r.nextAction;
    EXPECT_NE(r.message.find("TX loses " + r.result + ", past "), std::string::npos);
    // The same excess against a soft rule is a warning.
    EXPECT_EQ(b.loss(lossRule(rate * 0.25, 5e9, false), "TX").status, Status::Warning);

    // Exactly the budget passes; past 70 % of it the estimate's spread is named.
    r = b.loss(lossRule(loss.db), "TX");
    EXPECT_EQ(r.status, Status::Pass);
    EXPECT_TRUE(endsWith(r.message, " That is within the estimate's 30 % of the budget: a channel simulation decides."));
    r = b.loss(lossRule(loss.db * 2), "TX");
    EXPECT_EQ(r.message.find("30 %"), std::string::npos);
    EXPECT_DOUBLE_EQ(r.value, loss.db);

    // No frequency, not routed, no reference plane.
    r = b.loss(lossRule(5, 0), "TX");
    EXPECT_EQ(r.status, Status::Unknown);
    EXPECT_EQ(r.message, "The loss of TX is not known: no frequency to judge the loss at.");
    EXPECT_NE(r.method.find(" at --: "), std::string::npos) << r.method;
    EXPECT_TRUE(r.inputParameters.empty());
    b.design.nets.push_back(hsStraightNet("IDLE", "", 2, 0.01));
    // Keeps the net in the design but takes its copper away, so the check has to tell an unrouted
    // net from a lossless one.
    b.design.nets.back().segments.clear();
    EXPECT_EQ(b.loss(lossRule(5), "IDLE").message, "The loss of IDLE is not known: IDLE is not routed yet.");
    // Strips the planes from the whole stack-up for good. It comes last because no loss could be
    // computed on this board afterwards.
    for (HS::StackLayer& l : b.design.stackup.layers) l.plane = false;
    r = b.loss(lossRule(5), "TX");
    EXPECT_EQ(r.status, Status::Unknown);
    EXPECT_EQ(r.message.find("The loss of TX is not known: In2.Cu has no reference plane: its loss is not computed ("), 0u)
        << r.message;
}

// --- AC coupling ---

void cap(HS::Design& d, const std::string& ref, const std::string& value, const std::string& a, const std::string& b,
         double x, bool bottom = false) {
    HS::Part p;
    p.ref = ref;
    p.value = value;
    p.x = x;
    p.y = 0.002;
    p.bottom = bottom;
    // Pin 1 goes to the first net and pin 2, 1 mm further along, to the second. The check works
    // from these nets, so they decide whether the part is in series with a half.
    p.pins = {{"1", a, x, 0.002}, {"2", b, x + 0.001, 0.002}};
    d.parts.push_back(p);
}

TEST(HsRulesAcCoupling, SeriesCapacitorsInEachHalf) {
    const HS::Constraint window = hsConstraint(ConstraintType::AcCoupling, ScopeKind::Interface, "usb", "F", 75e-9,
                                               265e-9);
    const std::vector<std::string> lane = {"TX_P", "TX_N"};
    // The context only points at the design and the options. Both live until the call returns, and
    // the result is handed back by value.
    auto check = [&](const HS::Design& d, const HS::Constraint& c) {
        HS::Rules::Options o;
        HS::Rules::detail::Ctx ctx;
        ctx.design = &d;
        ctx.options = &o;
        Results out;
        HS::Rules::detail::checkAcCoupling(ctx, c, "TX_P / TX_N", lane, out);
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? HS::CheckResult() : out.front();
    };
    HS::Design d = BvTest::hsDesign();
    // The N half's capacitor is added first on purpose. The inputs and the location below must
    // still start with the P half, so their order comes from the lane and not from the part list.
    cap(d, "C9", "100n", "TX_N", "TX_N_C", 0.02);
    cap(d, "C8", "100n", "TX_P", "TX_P_C", 0.01);
    HS::CheckResult r = check(d, window);
    EXPECT_EQ(r.status, Status::Pass);
    EXPECT_EQ(r.result, "2 in window");
    EXPECT_EQ(r.objectIds, (std::vector<std::string>{"lane:TX_P / TX_N", "net:TX_P", "net:TX_N"}));
    ASSERT_EQ(r.inputParameters.size(), 3u);
    EXPECT_EQ(r.inputParameters[0].name, "window");
    EXPECT_EQ(r.inputParameters[1].value, "C8 100 nF on TX_P");
    EXPECT_EQ(r.inputParameters[2].value, "C9 100 nF on TX_N");
    EXPECT_DOUBLE_EQ(r.x, 0.01);  // the capacitor of P
    EXPECT_EQ(r.layer, 0);
    EXPECT_EQ(r.methodId, "series-capacitor");

    // One half at 10 nF: outside wins; the advice names a value inside the window.
    HS::Design low = d;
    // Index 0 is C9, the first part added, so the N half is the one that falls below 75 nF while
    // C8 stays inside.
    low.parts[0].value = "10n";
    r = check(low, window);
    EXPECT_EQ(r.status, Status::Fail);
    EXPECT_EQ(r.value, 1);
    EXPECT_EQ(r.message, "Outside " + window.window() + ": C9 10 nF.");
    // The geometric mean is sqrt(75 x 265) = 141 nF, which lies at the same ratio from both ends
    // of the window.
    EXPECT_EQ(r.nextAction, "Use a value inside the window (141 nF, the window's geometric mean).");
    HS::Constraint unbounded = window;
    // With both sides open no value can be outside, so finding a capacitor in each half is enough
    // to pass.
    unbounded.min = unbounded.max = kNaN;
    EXPECT_EQ(check(low, unbounded).status, Status::Pass);

    // Capacitors to ground only; one half only; the bottom side.
    HS::Design ground = BvTest::hsDesign();
    // Three parts that touch the lane without being in series with it: one to ground, one to a
    // supply, and one with both pins on the same net. None may count.
    cap(ground, "C1", "100n", "TX_P", "GND", 0.01);
    cap(ground, "C2", "100n", "TX_N", "+3V3", 0.01);
    cap(ground, "C3", "100n", "TX_N", "TX_N", 0.01);
    r = check(ground, window);
    // Finding none at all is only a warning, whereas a capacitor in just one half, below, is a
    // failure because it unbalances the pair.
    EXPECT_EQ(r.status, Status::Warning);
    EXPECT_EQ(r.result, "none found");
    EXPECT_FALSE(r.located);
    HS::Design half = BvTest::hsDesign();
    cap(half, "C1", "100n", "TX_P", "TX_P_C", 0.01, true);
    r = check(half, window);
    EXPECT_EQ(r.status, Status::Fail);
    EXPECT_EQ(r.result, "one half only");
    EXPECT_EQ(r.message, "TX_N has no series capacitor while its partner has: the halves are unbalanced.");
    // The location follows the side the part is mounted on: 31 for the bottom, where the top-side
    // case above gave 0.
    EXPECT_EQ(r.layer, 31);
}

// --- Emission ---

struct Emitter : Board {
    // Sets up a net that can be screened: the class gives 25 MHz and a 1 ns edge, and the trace is
    // 80 mm long on the top copper. The swing is left unstated so that the assumed one shows up.
    Emitter() {
        HS::ClassRules clk = BvTest::hsClass("CLK");
        clk.frequency = 25e6;
        clk.rise = 1e-9;
        design.classes.push_back(clk);
        design.nets.push_back(hsStraightNet("CK", "CLK", 0, 0.08, 0.0002));
    }
    // The name must exist in the design, since the lookup is dereferenced unchecked. The rule has
    // a minimum only: the margin to the limit must be at least that many dB.
    HS::CheckResult net(const std::string& name, double min = 6) const {
        Results out;
        const HS::Constraint c = hsConstraint(ConstraintType::Emission, ScopeKind::Board, "", "dB", min, kNaN, false);
        HS::Rules::detail::checkEmissionNet(ctx(), c, *design.net(name), out);
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? HS::CheckResult() : out.front();
    }
};

// The number a text starts with, scaled by the SI prefix after it ("66.5 mA").
double siValue(const std::string& text) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    while (*end == ' ') ++end;
    if (*end == 'm') v *= 1e-3;
    if (*end == 'u') v *= 1e-6;
    if (*end == 'k') v *= 1e3;
    if (*end == 'M') v *= 1e6;
    if (*end == 'G') v *= 1e9;
    return v;
}

TEST(HsRulesEmission, MarginFromTheSmallLoopFormula) {
    Emitter e;
    const HS::CheckResult r = e.net("CK");
    // Either verdict will do, since it depends on the 6 dB minimum and the margin itself is
    // checked below. An unknown would leave no numbers to recompute from.
    ASSERT_TRUE(r.status == Status::Pass || r.status == Status::Warning) << r.message;
    EXPECT_EQ(r.methodId, "ott-small-loop");
    EXPECT_EQ(r.title, "CK radiated emission");
    EXPECT_TRUE(hasText(r.assumptions, "swing 3.3 V assumed (no class or profile states it)"));
    EXPECT_TRUE(hasText(r.assumptions, "a screening estimate: +-10 dB is ordinary"));
    EXPECT_EQ(input(r, "limit")->value, HS::Rules::emcLimitOf(e.design)->name);
    EXPECT_EQ(input(r, "edge")->value, "1 ns");

    // Recompute the worst harmonic's margin from the result's own texts: the loop "L x h",
    // the current swing / Z, and "#n f: ...".
    const std::string loop = input(r, "loop")->value;
    // The text is in millimetres, so both parts are scaled to metres. Parsing stops at the first
    // character that is not part of a number, and the + 3 steps over " x ".
    const double L = std::strtod(loop.c_str(), nullptr) * 1e-3;
    const double h = std::strtod(loop.substr(loop.find(" x ") + 3).c_str(), nullptr) * 1e-3;
    const double I = siValue(input(r, "current")->value);
    const std::string worst = input(r, "worst harmonic")->value;
    // The + 1 skips the '#', and atoi stops at the space before the frequency.
    const int n = std::atoi(worst.c_str() + 1);
    const double f = 25e6 * n;
    const HS::Emc::Limit& limit = *HS::Rules::emcLimitOf(e.design);
    const double T = 1 / 25e6, tr = 1e-9, d = 0.5;
    // The zero case avoids 0 / 0, where the limit of the function is 1.
    auto sinc = [](double x) { return x == 0 ? 1.0 : std::sin(x) / x; };
    const double In = I * 2 * d * std::fabs(sinc(n * HS::kPi * d)) * std::fabs(sinc(n * HS::kPi * tr / T));
    const std::string current = input(r, "current")->value;
    const double eps = [&] {  // the line's own eps_eff, as the estimate took it
        HS::LayerView v = HS::viewOf(e.design.stackup, 0);
        return HS::Rules::impedance(v.specFor(0.0002), HS::Rules::Solver::ClosedForm).eps_eff.value;
    }();
    // A trace longer than half a wavelength on the line adds no further loop, so its length is
    // capped there. With an eps_eff of 3, for example, half a wavelength at 1 GHz is 86.5 mm, and
    // the 80 mm trace still counts in full.
    const double radiating = std::min(L, 299792458.0 / (f * std::sqrt(eps)) / 2);
    const double E = 2.63e-14 * f * f * h * radiating * In / limit.distance;
    // The field is in V/m, and dividing by 1e-6 brings it to the limit's dBuV/m. A field of 10
    // uV/m is 20 dBuV/m, which leaves 10 dB under a limit of 30.
    const double margin = HS::Emc::limitAt(limit, f) - 20 * std::log10(E / 1e-6);
    // The inputs were read back from rounded texts, so the margin can agree only to about a tenth
    // of a dB.
    EXPECT_NEAR(r.value, margin, 0.1) << worst << " " << current;
    EXPECT_NE(r.result.find(" dB margin at "), std::string::npos);
}

TEST(HsRulesEmission, WhatCannotBeScreened) {
    Emitter e;
    // The fundamental already lies above the 1 GHz where the limit ends, so no harmonic can be
    // compared with it. The value is NaN and no action is offered.
    e.design.cls("CLK")->frequency = 2e9;
    HS::CheckResult r = e.net("CK");
    EXPECT_EQ(r.status, Status::Unknown);
    EXPECT_EQ(r.message.compare(0, 15, "No harmonic of "), 0) << r.message;
    EXPECT_TRUE(std::isnan(r.value));
    EXPECT_TRUE(r.nextAction.empty());

    // Zero counts as unstated. Unlike the case before, the user can mend this, so an action is
    // given.
    e.design.cls("CLK")->frequency = 0;
    r = e.net("CK");
    EXPECT_EQ(r.message, "No frequency is stated for CK, so its spectrum is unknown.");
    EXPECT_EQ(r.nextAction, "Enter the clock (or data rate / 2) on its class (Rules page), or add it to an interface.");

    // A pair whose N half is unrouted; a pair with no coupled run and no class gap.
    Emitter p;
    p.design.nets.push_back(hsStraightNet("CK_P", "CLK", 0, 0.05));
    // An offset of 10 mm keeps the halves from counting as a coupled run. Both are routed, so the
    // spacing is what is missing.
    p.design.nets.push_back(hsStraightNet("CK_N", "CLK", 0, 0.05, 0.0002, 0.01));
    p.design.pairs.push_back({"CK_P", "CK_N", "CLK"});
    Results out;
    const HS::Constraint c = hsConstraint(ConstraintType::Emission, ScopeKind::Board, "", "dB", 6, kNaN, false);
    HS::Rules::detail::checkEmissionPair(p.ctx(), c, p.design.pairs[0], out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].message, "The pair's spacing is unknown.");
    EXPECT_EQ(out[0].objectIds, (std::vector<std::string>{"pair:CK_P / CK_N", "net:CK_P", "net:CK_N"}));
    p.design.net("CK_N")->segments.clear();
    // The check appends to the list. Without clearing it, out[0] would still be the earlier
    // result.
    out.clear();
    HS::Rules::detail::checkEmissionPair(p.ctx(), c, p.design.pairs[0], out);
    EXPECT_EQ(out[0].message, "The pair is not routed yet.");

    // A routed, coupled pair: 0.8 V swing and the differential-only note.
    Emitter q;
    q.design.nets.push_back(hsStraightNet("Q_P", "CLK", 0, 0.05));
    // With 0.4 mm between the centres the halves now count as coupled. That distance becomes the
    // loop's second side, in place of the height used for a single net.
    q.design.nets.push_back(hsStraightNet("Q_N", "CLK", 0, 0.05, 0.0002, 0.0004));
    q.design.pairs.push_back({"Q_P", "Q_N", "CLK"});
    out.clear();
    HS::Rules::detail::checkEmissionPair(q.ctx(), c, q.design.pairs[0], out);
    ASSERT_EQ(out.size(), 1u);
    // A pair gets its own assumed swing, 0.8 V rather than the 3.3 V of a single net.
    EXPECT_TRUE(hasText(out[0].assumptions, "swing 0.8 V assumed"));
    EXPECT_TRUE(hasText(out[0].assumptions, "differential current only"));
    EXPECT_EQ(input(out[0], "loop")->value, "50.000 mm x 0.400 mm");
}

} // namespace

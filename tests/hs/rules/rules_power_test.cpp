/*
 * Checks the rail rules for supply impedance, track current and decoupling distance against small
 * boards built in memory. A test adds parts to a Board, describes the rail with railOf and the
 * limit with rail, then passes one check function to run and reads the results it appended.
 * Expected texts are compared literally, so a change of wording or number format in a rule shows
 * up here. Several tests alter one Board or Rail step by step, so the order of statements inside a
 * test matters.
 */
#include "hs/rules/rules.h"
#include "hs/rules/rules_detail.h"

#include "hs/units.h"
#include "tests/hs/rules/rules_judge.h"
#include "support/hs_builders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using HS::ConstraintType;
using HS::ScopeKind;
using HS::Status;
using HS::Rules::detail::Results;
using BvTest::hsConstraint;

// As a min or max it leaves that side of the window open; where the rule needs the bound, it
// stands for a requirement nobody stated.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using BvTest::hasText;
using BvTest::input;


// Fill design before calling run, because a check sees the parts and stack-up only as they stand
// at that call.
struct Board : BvTest::Judge {
    // Runs a rail check; the results it appended.
    template <class Check>
    Results run(Check check, const HS::Constraint& c, const HS::Rail& rail) const {
        Results out;
        check(ctx(), c, rail, out);
        return out;
    }
    // Pin 1 sits exactly at (x, y) and pin 2 lies 0.5 mm to the right, so distances to the rail
    // pin can be worked out from the arguments. Swap net and other to put ground on pin 1.
    void cap(const std::string& ref, const std::string& value, double x, double y, const std::string& net = "+3V3",
             const std::string& other = "GND") {
        HS::Part p;
        p.ref = ref;
        p.value = value;
        p.footprint = "C_0402";
        p.x = x;
        p.y = y;
        p.pins = {{"1", net, x, y}, {"2", other, x + 0.0005, y}};
        design.parts.push_back(p);
    }
};

// A broken limit gives Fail when hard is true and Warning when it is false.
HS::Constraint rail(ConstraintType type, const std::string& unit, double min, double max, bool hard = true) {
    return hsConstraint(type, ScopeKind::Rail, "+3V3", unit, min, max, hard);
}

// Voltage, load step, planes and track data keep their defaults, so a test sets whichever of them
// its rule reads.
HS::Rail railOf(double low = 1e5, double high = 1e8) {
    HS::Rail r;
    r.net = "+3V3";
    r.bandLow = low;
    r.bandHigh = high;
    return r;
}

// Keeps the order of the inputs, so comparing the whole vector also pins the order in which a rule
// lists them.
std::vector<std::string> inputNames(const HS::CheckResult& r) {
    std::vector<std::string> out;
    for (const HS::Input& i : r.inputParameters) out.push_back(i.name);
    return out;
}

// compare clamps the count to the length of s, so a text shorter than the prefix gives false and
// does not throw.
bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

TEST(HsRulesPdn, TargetImpedanceAndCapacitorsOfTheRail) {
    HS::Rail r = railOf();
    r.voltage = 3.3;
    r.transient = 2;
    // V x ripple / dI: 3.3 x 0.05 / 2 = 0.0825 ohm, with the ripple left at its default.
    EXPECT_NEAR(HS::Rules::targetImpedanceOf(r), 0.0825, 1e-12);
    // A zero or NaN load step must give 0, meaning no target, and not an infinite or NaN
    // impedance.
    r.transient = 0;
    EXPECT_EQ(HS::Rules::targetImpedanceOf(r), 0);
    r.transient = kNaN;
    EXPECT_EQ(HS::Rules::targetImpedanceOf(r), 0);

    Board b;
    b.cap("C1", "100n", 0, 0);
    b.cap("C2", "100n", 0, 0, "+3V3", "+5V");   // not to ground
    b.cap("R3", "100n", 0, 0);                  // not a capacitor
    // Ground on pin 1 and the rail on pin 2: the capacitor counts whichever way round it is
    // connected.
    b.cap("C4", "10u", 0, 0, "GND", "+3V3");
    const auto caps = HS::Rules::railCapacitorsOf(b.design, "+3V3");
    ASSERT_EQ(caps.size(), 2u);
    EXPECT_EQ(caps[0]->ref, "C1");
    EXPECT_EQ(caps[1]->ref, "C4");
    // The last three numbers are the ones handed to planeCapacitance below. That comparison proves
    // they reach the network unchanged; it does not prove the capacitance formula.
    r.planes.push_back({1, 2, "GND", 0.001, 0.0001, 4.5});
    const HS::Pdn::Network n = HS::Rules::pdnNetworkOf(b.design, r);
    EXPECT_EQ(n.capacitors.size(), 2u);
    EXPECT_DOUBLE_EQ(n.regulator_r, 0.003);
    EXPECT_DOUBLE_EQ(n.regulator_l, 2e-8);
    EXPECT_NEAR(n.plane_capacitance, HS::Pdn::planeCapacitance(0.001, 0.0001, 4.5), 1e-24);
}

TEST(HsRulesPdn, PassFailAndNoTarget) {
    Board b;
    // C1 to C4 are 100 nF and C5 to C8 are 10 uF, placed 1 mm apart, which keeps the impedance
    // under 1 ohm across the band used here.
    for (int i = 0; i < 8; ++i) b.cap("C" + std::to_string(i + 1), i < 4 ? "100n" : "10u", 0.001 * i, 0);
    const HS::Rail r = railOf(1e5, 1e7);

    Results out = b.run(HS::Rules::detail::checkPdn, rail(ConstraintType::PdnImpedance, "ohm", kNaN, 1.0), r);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].status, Status::Pass);
    // The part before the bar is the constraint's id and the part after it is the judged object;
    // for a rail rule both name the rail.
    EXPECT_EQ(out[0].id, "pdn_impedance@rail:+3V3|rail:+3V3");
    EXPECT_EQ(inputNames(out[0]), (std::vector<std::string>{"target", "band", "capacitors", "plane capacitance"}));
    EXPECT_EQ(input(out[0], "band")->value, "100 kHz - 10 MHz");
    EXPECT_TRUE(startsWith(input(out[0], "capacitors")->value, "8: C1 100 nF, C2 100 nF"));
    EXPECT_EQ(input(out[0], "plane capacitance")->value, "none");
    EXPECT_TRUE(startsWith(out[0].message, "+3V3 stays under 1 ohm from 100 kHz to 10 MHz (worst "));
    EXPECT_TRUE(hasText(out[0].assumptions, "capacitor ESL/ESR typical for their package ("));
    EXPECT_TRUE(out[0].nextAction.empty());
    EXPECT_EQ(out[0].methodId, "lumped-pdn");

    // The regulator alone rises with frequency: its worst point is the band's top, 10 MHz,
    // and the range still open there closes at the edge itself.
    Board bare;
    // The regulator's 20 nH alone gives 2 pi x 1 MHz x 20 nH = 0.126 ohm at the bottom of the band
    // and 1.26 ohm at the top, so 10 mohm is exceeded throughout.
    out = bare.run(HS::Rules::detail::checkPdn, rail(ConstraintType::PdnImpedance, "ohm", kNaN, 0.01), railOf(1e6, 1e7));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].status, Status::Fail);
    EXPECT_EQ(input(out[0], "capacitors")->value, "0");
    EXPECT_NE(out[0].message.find("exceeds 10 mohm over "), std::string::npos) << out[0].message;
    EXPECT_NE(out[0].message.find(" - 10 MHz (worst "), std::string::npos) << out[0].message;
    // The value follows from C = 1 / ((2 pi f)^2 L): 281 nF at 10 MHz corresponds to about 0.9 nH.
    // A change to the inductance assumed for an 0402 part changes this text.
    EXPECT_EQ(out[0].nextAction, "Add capacitors resonating near 10 MHz (about 281 nF in 0402 beside the load), or more "
                                 "of the same in parallel.");

    // One capacitor against the regulator: over the target below its anti-resonance and again
    // above its own resonance, soft.
    Board one;
    one.cap("C1", "100n", 0, 0);
    // The regulator's 20 nH reaches 0.1 ohm near 0.8 MHz, which opens the first range. The second
    // is still open at the end of the band, so it has to close at 100 MHz.
    out = one.run(HS::Rules::detail::checkPdn, rail(ConstraintType::PdnImpedance, "ohm", kNaN, 0.1, false), railOf());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].status, Status::Warning);
    // A reference into out, valid only until out is assigned again further down.
    const std::string& m = out[0].message;
    const std::size_t over = m.find(" over "), open = m.find(" (worst ");
    ASSERT_NE(over, std::string::npos);
    // Cuts out the text between the two markers; the 6 is the length of " over ".
    const std::string ranges = m.substr(over + 6, open - over - 6);
    // Ranges are joined by commas, so one comma means exactly two ranges.
    EXPECT_EQ(std::count(ranges.begin(), ranges.end(), ','), 1) << ranges;
    // The size test comes first because size() - 10 would wrap round on a shorter text and make
    // compare throw.
    EXPECT_TRUE(ranges.size() > 10 && ranges.compare(ranges.size() - 10, 10, " - 100 MHz") == 0) << ranges;

    // No load step: unknown, the worst point still reported.
    out = b.run(HS::Rules::detail::checkPdn, rail(ConstraintType::PdnImpedance, "ohm", kNaN, kNaN), r);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].status, Status::Unknown);
    EXPECT_EQ(out[0].limit, "no target (load step not stated)");
    // Without a target the input is left out altogether, not listed with an empty value.
    EXPECT_EQ(input(out[0], "target"), nullptr);
    EXPECT_GT(out[0].value, 0);
    EXPECT_TRUE(startsWith(out[0].message, "Worst impedance worst "));
    EXPECT_EQ(out[0].nextAction, "State the rail's voltage, ripple and load step on the Power page (Zt = V x ripple / dI).");
}

TEST(HsRulesPdn, BandWithoutSweepPointsIsUnknown) {
    Board b;
    b.cap("C1", "100n", 0, 0);
    // NaN at either end, an infinite top and a reversed band. Each must be turned away before the
    // sweep, which could otherwise run without end or over no points.
    const double cases[][2] = {{kNaN, 1e8}, {1e5, kNaN}, {1e5, std::numeric_limits<double>::infinity()}, {1e8, 1e5}};
    for (const auto& band : cases) {
        Results out =
            b.run(HS::Rules::detail::checkPdn, rail(ConstraintType::PdnImpedance, "ohm", kNaN, 0.1), railOf(band[0], band[1]));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].status, Status::Unknown) << band[0] << " " << band[1];
        EXPECT_NE(out[0].message.find("the band has no frequencies to sweep"), std::string::npos) << out[0].message;
        // NaN and not 0, since 0 ohm would read as a perfect supply.
        EXPECT_TRUE(std::isnan(out[0].value));
    }
}

TEST(HsRulesPdn, LongCapacitorListAndAssumedPlaneSpacing) {
    Board b;
    b.design.stackup.stated = false;
    b.design.stackup.source = "preset: 6 layers";
    for (int i = 0; i < 30; ++i) b.cap("C" + std::to_string(i + 1), "1u", 0.001 * i, 0);
    HS::Rail r = railOf();
    r.planes.push_back({3, 4, "GND", 0.002, 0.0003, 4.5});
    // The 10 ohm target is deliberately loose, so the status can only depend on how the assumed
    // stack-up is treated.
    Results out = b.run(HS::Rules::detail::checkPdn, rail(ConstraintType::PdnImpedance, "ohm", kNaN, 10), r);
    ASSERT_EQ(out.size(), 1u);
    const std::string caps = input(out[0], "capacitors")->value;
    EXPECT_TRUE(startsWith(caps, "30: C1 1 uF, "));
    EXPECT_EQ(caps.find("C30 "), std::string::npos);
    // Drops the leading "30: " so that the positions below count from the first entry. C1 to C13
    // with their separators take 119 characters, one short of the 120 required.
    const std::string list = caps.substr(4);
    const std::size_t last = list.rfind(", ");
    EXPECT_LT(last, 120u);  // the entry after the 120th character is the last one
    EXPECT_GE(list.size(), 120u);
    EXPECT_EQ(out[0].status, Status::Pass);  // the assumed stack-up adds a note only
    EXPECT_TRUE(hasText(out[0].assumptions, "plane capacitance from the smaller pour's area (an upper bound)"));
    EXPECT_TRUE(hasText(out[0].assumptions, "plane spacing from an unconfirmed stack-up (preset: 6 layers)"));
    EXPECT_NE(input(out[0], "plane capacitance")->value, "none");
}

TEST(HsRulesCurrent, Ipc2221RatingOfTheNarrowestTrack) {
    Board b;
    HS::Rail r = railOf();
    // Without this flag the rule declines to rate the rail, whatever the track fields say.
    r.planesMeasured = true;
    r.narrowestTrack = 0.00025;
    r.narrowestLayer = 0;
    r.narrowestX = 0.01;
    r.narrowestY = 0.02;
    // The ampere figures below hold only for 35 um outer copper, so the test stops here if the
    // default stack-up changes.
    ASSERT_NEAR(b.design.stackup.copper(0)->thickness, 35e-6, 1e-12);

    Results out = b.run(HS::Rules::detail::checkCurrent, rail(ConstraintType::CurrentCapacity, "A", 0.5, kNaN), r);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].status, Status::Pass);
    // IPC-2221 for an outer layer and a 10 degree rise: 0.25 mm x 35 um is 13.56 square mils, and
    // 0.048 x 10^0.44 x 13.56^0.725 = 0.875 A.
    EXPECT_NEAR(out[0].value, 0.875, 0.001);
    EXPECT_EQ(out[0].result, "875 mA at 0.250 mm on F.Cu");
    EXPECT_EQ(inputNames(out[0]), (std::vector<std::string>{"current", "narrowest track"}));
    EXPECT_EQ(input(out[0], "narrowest track")->value, "0.250 mm, 35 um copper");
    EXPECT_EQ(out[0].message, "The narrowest track of +3V3 carries 875 mA at 0.250 mm on F.Cu, at least 500 mA.");
    EXPECT_TRUE(out[0].located);
    EXPECT_EQ(out[0].layer, 0);
    EXPECT_DOUBLE_EQ(out[0].x, 0.01);
    // Kept unrounded so that later steps can use the exact rating as a limit and compare with it
    // bit for bit.
    const double rated = out[0].value;

    out = b.run(HS::Rules::detail::checkCurrent, rail(ConstraintType::CurrentCapacity, "A", 2, kNaN), r);
    EXPECT_EQ(out[0].status, Status::Fail);
    // Current grows with area to the power 0.725, so the width scales by (2 / 0.875)^(1 / 0.725),
    // about 3.13, and 0.250 mm becomes 0.781 mm.
    EXPECT_EQ(out[0].nextAction, "Widen it to 0.781 mm (if that branch carries the full current), or feed it from a pour.");
    out = b.run(HS::Rules::detail::checkCurrent, rail(ConstraintType::CurrentCapacity, "A", 2, kNaN, false), r);
    EXPECT_EQ(out[0].status, Status::Warning);
    out = b.run(HS::Rules::detail::checkCurrent, rail(ConstraintType::CurrentCapacity, "A", rated, kNaN), r);
    EXPECT_EQ(out[0].status, Status::Pass);  // exactly the rating

    // Unstated current: the rating without a verdict.
    out = b.run(HS::Rules::detail::checkCurrent, rail(ConstraintType::CurrentCapacity, "A", kNaN, kNaN), r);
    EXPECT_EQ(out[0].status, Status::Unknown);
    EXPECT_EQ(out[0].limit, "rail current not stated");
    EXPECT_EQ(out[0].value, rated);
    EXPECT_EQ(input(out[0], "current"), nullptr);

    // An inner layer of the same copper carries half; a layer the stack-up lacks takes 35 um.
    HS::Rail inner = r;
    inner.narrowestLayer = 2;
    // Copper numbers are not positions in layers, hence indexOfCopper. Equal thickness makes the
    // halved rating come from the layer's place alone.
    b.design.stackup.layers[static_cast<std::size_t>(b.design.stackup.indexOfCopper(2))].thickness = 35e-6;
    out = b.run(HS::Rules::detail::checkCurrent, rail(ConstraintType::CurrentCapacity, "A", 0.1, kNaN), inner);
    EXPECT_NEAR(out[0].value, rated / 2, 1e-12);
    inner.narrowestLayer = 7;
    out = b.run(HS::Rules::detail::checkCurrent, rail(ConstraintType::CurrentCapacity, "A", 0.1, kNaN), inner);
    // An unknown layer is rated as an inner one, which gives the lower of the two figures.
    EXPECT_NEAR(out[0].value, rated / 2, 1e-12);
    EXPECT_EQ(input(out[0], "narrowest track")->value, "0.250 mm, 35 um copper");

    // What cannot be rated: copper not read, pours only.
    HS::Rail unread = r;
    unread.planesMeasured = false;
    out = b.run(HS::Rules::detail::checkCurrent, rail(ConstraintType::CurrentCapacity, "A", 0.5, kNaN), unread);
    EXPECT_EQ(out[0].status, Status::Unknown);
    EXPECT_EQ(out[0].message, "The rail's tracks were not read from the board.");
    EXPECT_TRUE(out[0].inputParameters.empty());
    HS::Rail pour = r;
    // A width of 0 means that no track was found, so there is nothing to rate and the value stays
    // NaN.
    pour.narrowestTrack = 0;
    out = b.run(HS::Rules::detail::checkCurrent, rail(ConstraintType::CurrentCapacity, "A", 0.5, kNaN), pour);
    EXPECT_EQ(out[0].message, "Only pours carry +3V3; a pour's capacity is not computed.");
    EXPECT_TRUE(std::isnan(out[0].value));
    EXPECT_EQ(out[0].assumptions.size(), 2u);

    // An assumed stack-up turns the pass into a warning.
    b.design.stackup.stated = false;
    out = b.run(HS::Rules::detail::checkCurrent, rail(ConstraintType::CurrentCapacity, "A", 0.5, kNaN), r);
    EXPECT_EQ(out[0].status, Status::Warning);
}

// An IC with power pins on the rail at the given x positions (y 0), and a ground pin.
void ic(Board& b, const std::string& ref, const std::vector<double>& xs) {
    HS::Part p;
    p.ref = ref;
    p.value = "MCU";
    for (std::size_t i = 0; i < xs.size(); ++i) p.pins.push_back({std::to_string(i + 1), "+3V3", xs[i], 0});
    p.pins.push_back({"99", "GND", 0, 0.01});
    b.design.parts.push_back(p);
}

TEST(HsRulesDecoupling, NearestCapacitorPerPowerPin) {
    Board b;
    // The distances to the rail pin of C1 are 0.707, 0.5 and 5.025 mm. Only U3.3 breaks the 3 mm
    // limit, and listing the farthest first gives the order 3, 1, 2.
    ic(b, "U3", {0.0, 0.0005, 0.0055});
    b.cap("C1", "100n", 0.0005, 0.0005);  // rail pin at (0.5, 0.5) mm
    const HS::Constraint c = rail(ConstraintType::Decoupling, "m", kNaN, 0.003);
    Results out = b.run(HS::Rules::detail::checkDecoupling, c, railOf());
    ASSERT_EQ(out.size(), 1u);
    const HS::CheckResult& r = out[0];
    EXPECT_EQ(r.status, Status::Fail);
    EXPECT_EQ(r.result, "2 of 3 pins within " + c.window());
    EXPECT_TRUE(startsWith(r.message, "1 power pin(s) on +3V3 have no capacitor within "));
    EXPECT_NE(r.message.find("; worst U3.3 (5.025 mm to C1)."), std::string::npos) << r.message;
    EXPECT_EQ(inputNames(r), (std::vector<std::string>{"limit", "capacitors on the rail", "U3.3", "U3.1", "U3.2"}));
    EXPECT_EQ(input(r, "U3.3")->value, "5.025 mm to C1");
    // Measured to the capacitor's rail pin; its ground pin at x = 1 mm would give about 4.53 mm.
    EXPECT_NEAR(r.value, std::hypot(0.005, 0.0005), 1e-15);
    // The marker goes on the worst power pin, not on the capacitor.
    EXPECT_DOUBLE_EQ(r.x, 0.0055);
    EXPECT_EQ(r.layer, 0);
    EXPECT_EQ(r.nextAction, "Move a capacitor next to U3.3, with its own vias to the planes.");

    // Unbounded: every pin counts as within.
    out = b.run(HS::Rules::detail::checkDecoupling, rail(ConstraintType::Decoupling, "m", kNaN, kNaN), railOf());
    EXPECT_EQ(out[0].status, Status::Pass);
    EXPECT_TRUE(startsWith(out[0].result, "3 of 3 pins within "));
}

TEST(HsRulesDecoupling, ListsTiesAndMissingCapacitors) {
    Board b;
    // Seven pins: the four farthest are listed; pins at equal distance keep their order.
    ic(b, "U1", {0.001, 0.002, 0.003, 0.004, 0.004, 0.006, 0.007});
    b.cap("C1", "100n", 0, 0);
    b.cap("C2", "100n", 0, 0);  // as near as C1: C1 stays
    Results out = b.run(HS::Rules::detail::checkDecoupling, rail(ConstraintType::Decoupling, "m", kNaN, 0.01), railOf());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(inputNames(out[0]), (std::vector<std::string>{"limit", "capacitors on the rail", "U1.7", "U1.6", "U1.4",
                                                             "U1.5"}));
    EXPECT_EQ(input(out[0], "U1.7")->value, "7.000 mm to C1");
    EXPECT_EQ(out[0].status, Status::Pass);

    // No capacitor to ground: fails even with an unbounded window.
    Board none;
    ic(none, "U1", {0.001, 0.002});
    // The open window cannot excuse a missing capacitor. The status is Warning only because this
    // constraint is soft.
    out = none.run(HS::Rules::detail::checkDecoupling, rail(ConstraintType::Decoupling, "m", kNaN, kNaN, false), railOf());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].status, Status::Warning);
    EXPECT_EQ(out[0].message, "No capacitor connects +3V3 to ground.");
    EXPECT_EQ(input(out[0], "U1.1")->value, "no capacitor");
    EXPECT_TRUE(std::isnan(out[0].value));

    // No IC power pin on the rail: no result at all.
    Board quiet;
    quiet.cap("C1", "100n", 0, 0);
    out = quiet.run(HS::Rules::detail::checkDecoupling, rail(ConstraintType::Decoupling, "m", kNaN, 0.003), railOf());
    // A rail that feeds no IC pin gives no result, so it does not appear as a pass.
    EXPECT_TRUE(out.empty());
}

} // namespace

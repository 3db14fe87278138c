/*
 * Feeds hand-made nets to one check function at a time and compares status, figures, location and
 * wording with values worked out from the geometry. A Judge holds the design and the context, and
 * its one() runs a check on a constraint and a net and hands back the result. A test keeps one
 * Judge throughout, so a change to its design, such as a default rise time or a plane net, stays
 * in force for the steps that follow. The first test covers the shared result helpers, and the
 * last runs a whole board under two locales.
 */
#include "hs/rules/rules.h"
#include "hs/rules/rules_detail.h"

#include "hs/json/json.h"
#include "hs/stackup.h"
#include "support/hs_builders.h"
#include "tests/hs/rules/rules_judge.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

using HS::ConstraintType;
using HS::ScopeKind;
using HS::Status;
using HS::Rules::detail::Ctx;
using HS::Rules::detail::Results;
using BvTest::hsConstraint;
using BvTest::hsSegment;
using BvTest::hsStraightNet;
using BvTest::hsVia;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Serves as a broken segment length and as the distance to a plane edge when there is none nearby.
constexpr double kInf = std::numeric_limits<double>::infinity();

using BvTest::Judge;

// The scope names the net "N", so the nets built in these tests carry that name. Breaking a hard
// constraint gives Fail and a soft one Warning; the critical-length check differs, as its test
// shows.
HS::Constraint net(ConstraintType type, const std::string& unit, double min, double max, bool hard = true) {
    return hsConstraint(type, ScopeKind::Net, "N", unit, min, max, hard);
}

TEST(HsRulesFrame, BaseMethodsAndAssumedStackup) {
    Judge j;
    j.design.stackup.stated = false;
    j.design.stackup.source = "preset: 6 layers";
    HS::Constraint c = hsConstraint(ConstraintType::Z0, ScopeKind::Class, "HS", "ohm", 45, 55);
    HS::CheckResult r = HS::Rules::detail::base(j.ctx(), c, "net:CLK");
    EXPECT_EQ(r.id, "z0@class:HS|net:CLK");
    EXPECT_EQ(r.objectIds, (std::vector<std::string>{"net:CLK"}));
    // A fresh result claims nothing: not run, no value, no place and layer -1, until a check fills
    // it in.
    EXPECT_EQ(r.status, Status::NotRun);
    EXPECT_TRUE(std::isnan(r.value));
    EXPECT_FALSE(r.located);
    EXPECT_EQ(r.layer, -1);
    EXPECT_EQ(r.limit, c.window());
    EXPECT_EQ(r.timestamp, 5);

    HS::Estimate a;
    a.method_id = "closed";
    a.method = "Closed form";
    a.assumptions = {"x", "y"};
    a.uncertainty = 0.05;
    HS::Estimate b = a;
    b.method_id = "field";
    b.method = "Field";
    b.assumptions = {"y", "z"};
    b.uncertainty = 0.02;
    HS::Rules::detail::methodFrom(r, a);
    // Merging the same estimate twice must add nothing, so a check may do it once per segment
    // without repeating the method or its assumptions.
    HS::Rules::detail::methodFrom(r, a);
    EXPECT_EQ(r.methodId, "closed");
    EXPECT_EQ(r.assumptions.size(), 2u);
    // A second method is joined to the first, "y" is kept once although both estimates state it,
    // and the larger uncertainty, 0.05 against 0.02, stays.
    HS::Rules::detail::methodFrom(r, b);
    EXPECT_EQ(r.methodId, "closed+field");
    EXPECT_EQ(r.method, "Closed form; Field");
    EXPECT_EQ(r.assumptions, (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(r.uncertainty, 0.05);

    r.status = Status::Fail;
    // A failure stays a failure on an assumed stack-up, but the assumption is still recorded.
    HS::Rules::detail::capAssumed(j.ctx(), r, true);
    EXPECT_EQ(r.status, Status::Fail);
    EXPECT_EQ(r.assumptions.back(), "stack-up not confirmed (preset: 6 layers)");
    r.status = Status::Pass;
    r.message = "ok.";
    r.nextAction = "keep";
    // A pass is lowered to a warning and the reason is appended to the message. The next action
    // already set is left alone.
    HS::Rules::detail::capAssumed(j.ctx(), r, true);
    EXPECT_EQ(r.status, Status::Warning);
    EXPECT_EQ(r.message, "ok. Computed from an ASSUMED stack-up: confirm it (Stack-up tab) for this to count as a pass.");
    EXPECT_EQ(r.nextAction, "keep");
}

TEST(HsRulesChecks, Length) {
    Judge j;
    HS::Constraint c = net(ConstraintType::Length, "m", 0.099, 0.101);
    // 15.5 mm on In2.Cu and 80 mm on F.Cu make 95.5 mm, which is 3.5 mm short of the 99 mm
    // minimum.
    HS::Net n = BvTest::hsNet("N", "", {hsSegment("N", 2, 0, 0, 0.0155, 0, 0.0002),
                                        hsSegment("N", 0, 0.0155, 0, 0.0955, 0, 0.0002)});
    HS::CheckResult r = j.one(HS::Rules::detail::checkLength, c, n);
    EXPECT_EQ(r.status, Status::Fail);
    EXPECT_EQ(r.title, "N length");
    EXPECT_EQ(r.message, "N is 95.500 mm, outside 99.000 mm - 101.000 mm.");
    EXPECT_EQ(r.nextAction, "Add 3.500 mm (tune).");
    EXPECT_EQ(r.inputParameters[1].value, "95.500 mm");
    // Located on the first segment, not the longest.
    EXPECT_TRUE(r.located);
    // The place is the midpoint of the first segment: half of 15.5 mm is 7.75 mm.
    EXPECT_DOUBLE_EQ(r.x, 0.00775);
    EXPECT_EQ(r.layer, 2);

    c.hard = false;
    r = j.one(HS::Rules::detail::checkLength, c, hsStraightNet("N", "", 0, 0.10125));
    EXPECT_EQ(r.status, Status::Warning);
    EXPECT_EQ(r.nextAction, "Shorten it by 0.250 mm (re-route).");

    c.min = kNaN;
    // A length equal to the maximum passes, and with the minimum open the limit is worded as "<="
    // alone.
    r = j.one(HS::Rules::detail::checkLength, c, hsStraightNet("N", "", 0, 0.101));
    EXPECT_EQ(r.status, Status::Pass);
    EXPECT_EQ(r.message, "N is 101.000 mm, inside <= 101.000 mm.");

    r = j.one(HS::Rules::detail::checkLength, c, BvTest::hsNet("N", ""));
    EXPECT_EQ(r.status, Status::Unknown);
    EXPECT_EQ(r.message, "N is not routed yet.");
    EXPECT_EQ(r.limit, "<= 101.000 mm");
    EXPECT_FALSE(r.located);

    HS::Net broken = hsStraightNet("N", "", 0, 0.01);
    // An infinite length must end as Unknown with a NaN value, so that infinity does not reach the
    // result.
    broken.segments[0].length = kInf;
    r = j.one(HS::Rules::detail::checkLength, c, broken);
    EXPECT_EQ(r.status, Status::Unknown);
    EXPECT_TRUE(std::isnan(r.value));
}

TEST(HsRulesChecks, DelayAndCriticalLength) {
    Judge j;
    const HS::Net n = hsStraightNet("N", "", 0, 0.05);
    const double D = HS::Rules::delayOf(j.design, n, nullptr);
    // The net is 1.1 times too slow, so 1 - 1/1.1 of its 50 mm, about 4.545 mm, has to go.
    HS::CheckResult r = j.one(HS::Rules::detail::checkDelay, net(ConstraintType::Delay, "s", kNaN, D / 1.1), n);
    EXPECT_EQ(r.status, Status::Fail);
    EXPECT_EQ(r.nextAction, "Shorten it by about 4.545 mm (move the part closer to the connector).");
    EXPECT_EQ(r.value, D);

    // Here the net is too fast for a soft minimum of twice its delay; the check warns and suggests
    // no action.
    r = j.one(HS::Rules::detail::checkDelay, net(ConstraintType::Delay, "s", D * 2, kNaN, false), n);
    EXPECT_EQ(r.status, Status::Warning);
    EXPECT_EQ(r.nextAction, "");

    // A layer outside the stack-up takes eps_eff 4 with a note.
    std::vector<std::string> notes;
    const HS::Net off = hsStraightNet("N", "", 7, 0.1);
    // With eps_eff 4 the signal travels at half the speed of light, since the square root of 4 is
    // 2; 0.1 m then takes about 667 ps.
    EXPECT_DOUBLE_EQ(HS::Rules::delayOf(j.design, off, &notes), 0.1 * 2 / 299792458.0);
    EXPECT_EQ(notes, (std::vector<std::string>{"In7.Cu: no reference plane, eps_eff 4.0 assumed for delay"}));

    const HS::Constraint crit = hsConstraint(ConstraintType::CriticalLength, ScopeKind::Board, "", "m", kNaN, kNaN);
    // Neither a class nor the design states a rise time yet, so even a net of 1 m cannot be
    // judged.
    r = j.one(HS::Rules::detail::checkCritical, crit, hsStraightNet("N", "", 0, 1.0));
    EXPECT_EQ(r.status, Status::Unknown);
    EXPECT_EQ(r.message, "No rise time is stated for N, so whether it is electrically long is unknown.");
    EXPECT_EQ(r.nextAction, "Enter the fastest edge on this net (the driver's datasheet t_r) on the class.");

    j.design.defaultRise = 100e-12;
    HS::ClassRules diff = BvTest::hsClass("DIFF");
    diff.zdiff = 90;
    j.design.classes = {diff};
    // The net is long for a 100 ps edge, but its class sets a differential impedance, and that is
    // enough to pass.
    r = j.one(HS::Rules::detail::checkCritical, crit, hsStraightNet("N", "DIFF", 0, 0.1));
    EXPECT_EQ(r.status, Status::Pass);
    EXPECT_NE(r.message.find("has an impedance target, as it should."), std::string::npos);
    HS::Constraint hard = crit;
    hard.hard = true;
    // Without an impedance target the same length gives a warning, even though the constraint is
    // hard.
    r = j.one(HS::Rules::detail::checkCritical, hard, hsStraightNet("N", "", 0, 0.1));
    EXPECT_EQ(r.status, Status::Warning);
    EXPECT_EQ(r.inputParameters[0].value, "100 ps");

    // At the critical length (to rounding) it is a plain wire.
    const HS::Net probe = hsStraightNet("N", "", 0, 0.01);
    const double tpd = HS::Rules::delayOf(j.design, probe, nullptr) / 0.01;
    // The critical length is where the delay reaches a sixth of the rise time, about 16.7 ps for
    // 100 ps. The factor just below 1 keeps rounding from putting the net over it.
    r = j.one(HS::Rules::detail::checkCritical, crit, hsStraightNet("N", "", 0, 100e-12 / 6 / tpd * (1 - 1e-12)));
    EXPECT_EQ(r.status, Status::Pass);
    EXPECT_EQ(r.message, "N is shorter than its critical length: it behaves as a plain wire.");
}

TEST(HsRulesChecks, ViaCountAndStubs) {
    Judge j;
    HS::Net n = hsStraightNet("N", "", 0, 0.01);
    // A net without vias still has a count, 0, which can break a minimum; there is no via to point
    // at, so the result has no location.
    HS::CheckResult r = j.one(HS::Rules::detail::checkVias, net(ConstraintType::Vias, "count", 1, kNaN), n);
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(r.status, Status::Fail);
    EXPECT_EQ(r.message, "N has 0 via(s); the limit is >= 1.");
    EXPECT_FALSE(r.located);

    // With no via there is no stub to measure, so even a minimum passes.
    r = j.one(HS::Rules::detail::checkStub, net(ConstraintType::Stub, "m", 0.001, kNaN), n);
    EXPECT_EQ(r.status, Status::Pass);
    EXPECT_EQ(r.result, "no vias");

    const HS::Stackup& s = j.design.stackup;
    const HS::ViaRef full = hsVia("v0", 0.001, 0, 0, 31, 0, 31);
    const HS::ViaRef half = hsVia("v1", 0.002, 0, 0, 31, 0, 2);
    // Has the same stub as v1, to show that the first via wins a tie.
    const HS::ViaRef twin = hsVia("v2", 0.003, 0, 0, 31, 0, 2);
    EXPECT_EQ(HS::Rules::stubOf(s, full), 0);
    // The stub runs from the underside of In2.Cu, where the signal leaves, to the underside of
    // B.Cu, so both copper thicknesses enter the sum.
    const double below = HS::viewOf(s, 31).depth + s.copper(31)->thickness - HS::viewOf(s, 2).depth -
                         s.copper(2)->thickness;
    EXPECT_DOUBLE_EQ(HS::Rules::stubOf(s, half), below);
    EXPECT_EQ(HS::Rules::stubOf(s, hsVia("v", 0, 0, 0, 9, 0, 2)), 0);

    n.vias = {full};
    r = j.one(HS::Rules::detail::checkStub, net(ConstraintType::Stub, "m", kNaN, 0.0005), n);
    EXPECT_EQ(r.result, "0.000 mm");
    n.vias = {full, half, twin};
    r = j.one(HS::Rules::detail::checkStub, net(ConstraintType::Stub, "m", kNaN, 0.0005), n);
    EXPECT_EQ(r.status, Status::Fail);
    // The worst via is named: v0 is used over its full span and has no stub, and v1 comes before
    // its equal v2.
    EXPECT_EQ(r.objectIds.back(), "via:v1");
    EXPECT_EQ(r.inputParameters[1].value, "v1 F.Cu to In2.Cu of F.Cu-B.Cu");
    EXPECT_NE(r.result.find(" (resonates near "), std::string::npos);

    r = j.one(HS::Rules::detail::checkVias, net(ConstraintType::Vias, "count", kNaN, 2), n);
    EXPECT_EQ(r.status, Status::Fail);
    // The count involves the whole net, so the result lists the three vias and not just a worst
    // one.
    EXPECT_EQ(r.objectIds, (std::vector<std::string>{"net:N", "via:v0", "via:v1", "via:v2"}));
    EXPECT_EQ(r.nextAction, "Route more of it on one layer.");

    // Without dielectric thickness the resonance takes er 4.3.
    for (HS::StackLayer& l : j.design.stackup.layers)
        if (l.kind == HS::StackLayer::Kind::Dielectric) l.thickness = 0;
    // The signal enters and leaves on F.Cu, so the rest of the barrel is stub. With the
    // dielectrics at zero thickness, the copper layers still give it a length above 0.
    n.vias = {hsVia("v", 0, 0, 0, 31, 0, 0)};
    r = j.one(HS::Rules::detail::checkStub, net(ConstraintType::Stub, "m", kNaN, 1), n);
    const double L = r.value;
    ASSERT_GT(L, 0);
    // An open stub resonates where it is a quarter wave long: c / (4 * L * sqrt(er)).
    EXPECT_NE(r.result.find(HS::formatFrequency(299792458.0 / (4 * L * std::sqrt(4.3)), 3)), std::string::npos);
}

TEST(HsRulesChecks, ReturnVias) {
    Judge j;
    const HS::Constraint c = net(ConstraintType::ReturnVia, "m", kNaN, 0.00127, false);
    HS::Net n = hsStraightNet("N", "", 0, 0.01);
    HS::CheckResult r = j.one(HS::Rules::detail::checkReturnVia, c, n);
    EXPECT_EQ(r.result, "no vias");
    EXPECT_TRUE(r.located);

    // F.Cu over In1 GND to In2, which takes In1 too (the plane above wins the tie).
    n.vias = {hsVia("v1", 0, 0, 0, 31, 0, 2)};
    r = j.one(HS::Rules::detail::checkReturnVia, c, n);
    EXPECT_EQ(r.result, "no reference change");

    n.vias = {hsVia("v1", 0.005, 0.002, 0, 31, 0, 31)};
    // The candidates stand 0.8 mm, 4 mm and 0.1 mm from the via. The nearest spans layers 1 to 2
    // and cannot join In1.Cu to In4.Cu, so the one at 0.8 mm counts.
    j.design.stitchVias = {{"GND", 0.0058, 0.002, 0, 31}, {"GND", 0.009, 0.002, 0, 31}, {"GND", 0.0051, 0.002, 1, 2}};
    r = j.one(HS::Rules::detail::checkReturnVia, c, n);
    EXPECT_EQ(r.status, Status::Pass);
    EXPECT_NEAR(r.value, 0.0008, 1e-15);
    EXPECT_EQ(r.inputParameters.back().value, "GND via (In1.Cu to In4.Cu)");
    EXPECT_EQ(r.objectIds.back(), "via:v1");

    // Planes of two nets and no capacitor between them.
    for (HS::StackLayer& l : j.design.stackup.layers)
        if (l.boardLayer == 4) l.planeNet = "VSS";
    // In4.Cu now belongs to VSS, so a GND via no longer links the two planes and a capacitor
    // between them is needed. With none on the board there is no distance to report and the value
    // stays NaN.
    r = j.one(HS::Rules::detail::checkReturnVia, c, n);
    EXPECT_EQ(r.status, Status::Warning);
    EXPECT_EQ(r.result, "none at v1");
    EXPECT_TRUE(std::isnan(r.value));
    EXPECT_EQ(r.message, "1 of 1 layer changes on N have no return path within <= 1.270 mm: worst none at v1, no "
                         "capacitor between GND and VSS (In1.Cu to In4.Cu).");
    // Without a maximum the same missing path is reported but not held against the net.
    r = j.one(HS::Rules::detail::checkReturnVia, net(ConstraintType::ReturnVia, "m", kNaN, kNaN), n);
    EXPECT_EQ(r.status, Status::Pass);

    HS::Part cap;
    cap.ref = "C7";
    cap.value = "100n";
    // The pins stand 1 mm and 0.5 mm from the via; the nearer one sets the distance.
    cap.pins = {{"1", "GND", 0.006, 0.002}, {"2", "VSS", 0.0055, 0.002}};
    j.design.parts = {cap};
    r = j.one(HS::Rules::detail::checkReturnVia, c, n);
    EXPECT_EQ(r.status, Status::Pass);
    EXPECT_NEAR(r.value, 0.0005, 1e-15);
    EXPECT_EQ(r.inputParameters.back().value, "C7 (GND to VSS) (In1.Cu to In4.Cu)");
}

TEST(HsRulesChecks, ReturnPath) {
    Judge j;
    HS::Net n = hsStraightNet("N", "", 0, 0.02);
    const HS::Constraint c = net(ConstraintType::ReturnPath, "m", kNaN, 1.0);
    HS::CheckResult r = j.one(HS::Rules::detail::checkReturn, c, n);
    EXPECT_EQ(r.status, Status::Unknown);
    EXPECT_EQ(r.message, "The planes under N were not measured.");
    n.overNoPlaneMeasured = true;
    // 0.1 mm over no plane still passes and 0.11 mm fails. That threshold is the check's own: the
    // 1 m maximum in the constraint does not excuse the longer stretch.
    n.overNoPlane = 0.0001;
    EXPECT_EQ(j.one(HS::Rules::detail::checkReturn, c, n).status, Status::Pass);
    n.overNoPlane = 0.00011;
    // The location comes from the measured spot on the net, not from a segment midpoint.
    n.overNoPlaneX = 0.003;
    n.overNoPlaneLayer = 0;
    r = j.one(HS::Rules::detail::checkReturn, c, n);
    EXPECT_EQ(r.status, Status::Fail);
    EXPECT_EQ(r.message, "0.110 mm of N crosses a gap or the edge of its reference plane.");
    EXPECT_EQ(r.x, 0.003);
}

TEST(HsRulesChecks, PlaneEdge) {
    Judge j;
    HS::Net n = hsStraightNet("N", "", 0, 0.02);
    // The unit xH counts in heights of the track above its reference plane, so the limit in
    // millimetres depends on the layer.
    HS::Constraint c = net(ConstraintType::PlaneEdge, "xH", 6.3, kNaN);
    HS::CheckResult r = j.one(HS::Rules::detail::checkPlaneEdge, c, n);
    EXPECT_EQ(r.status, Status::Unknown);
    EXPECT_EQ(r.nextAction, "Run the checks from the board once its pours are filled.");

    n.toPlaneEdgeMeasured = true;
    n.toPlaneEdgeLayer = 0;
    const double h = HS::Rules::heightOf(j.design.stackup, 0);
    ASSERT_DOUBLE_EQ(h, 0.0001);
    // Half a nanometre under the 0.63 mm limit still passes, so rounding in the geometry does not
    // cause a failure.
    n.toPlaneEdge = 6.3 * h - 0.5e-9;
    r = j.one(HS::Rules::detail::checkPlaneEdge, c, n);
    EXPECT_EQ(r.status, Status::Pass);
    EXPECT_EQ(r.inputParameters[0].value, ">= 6.3 x H = 0.630 mm (h 0.100 mm)");

    // The expected shares fit 1/2 - atan(x)/pi, with x the edge distance in heights: 0 gives 50 %,
    // 1 gives 25 % and 6.3 gives about 5 %.
    const std::pair<double, const char*> shares[] = {{0, "50 %"}, {1, "25 %"}, {6.3, "5 %"}};
    // Raised to 7 so that the 6.3 case fails too and its message carries a share.
    c.min = 7;
    for (const auto& [x, share] : shares) {
        n.toPlaneEdge = x * h;
        r = j.one(HS::Rules::detail::checkPlaneEdge, c, n);
        EXPECT_EQ(r.status, Status::Fail) << x;
        EXPECT_NE(r.message.find(std::string(": about ") + share + " of its return current"), std::string::npos)
            << r.message;
    }

    // An infinite distance means no edge was found. It passes without a value, placed at the
    // middle of the 20 mm net.
    n.toPlaneEdge = kInf;
    r = j.one(HS::Rules::detail::checkPlaneEdge, c, n);
    EXPECT_EQ(r.status, Status::Pass);
    EXPECT_EQ(r.result, "no edge nearby");
    EXPECT_TRUE(std::isnan(r.value));
    EXPECT_DOUBLE_EQ(r.x, 0.01);

    // No minimum: informational.
    n.toPlaneEdge = 0.0001;
    r = j.one(HS::Rules::detail::checkPlaneEdge, net(ConstraintType::PlaneEdge, "xH", kNaN, kNaN), n);
    EXPECT_EQ(r.status, Status::Pass);

    // Without a measured layer, the longest layer (the lower number on a tie) counts.
    HS::Net two = BvTest::hsNet("N", "", {hsSegment("N", 31, 0, 0, 0.03, 0, 0.0002),
                                          hsSegment("N", 2, 0, 0, 0.03, 0, 0.0002)});
    two.toPlaneEdgeMeasured = true;
    two.toPlaneEdge = 0.01;
    r = j.one(HS::Rules::detail::checkPlaneEdge, c, two);
    EXPECT_EQ(r.layer, 2);

    // A metric rule on a layer with no reference plane: no share in the message.
    HS::Net off = hsStraightNet("N", "", 7, 0.01);
    off.toPlaneEdgeMeasured = true;
    off.toPlaneEdge = 0.0001;
    // A limit in metres needs no plane height, so it can be judged here; the share of return
    // current depends on that height and is left out.
    r = j.one(HS::Rules::detail::checkPlaneEdge, net(ConstraintType::PlaneEdge, "m", 0.001, kNaN), off);
    EXPECT_EQ(r.status, Status::Fail);
    EXPECT_EQ(r.message, "N comes 0.100 mm from the edge of its reference plane.");
    // A limit in heights cannot be converted without a plane, so the same net becomes Unknown.
    r = j.one(HS::Rules::detail::checkPlaneEdge, c, off);
    EXPECT_EQ(r.status, Status::Unknown);
    EXPECT_EQ(r.message, "In7.Cu has no reference plane in the stack-up, so its edge distance has no meaning.");
}

// A German locale writes a decimal comma, which would change texts and cache keys if number
// formatting followed the locale. The same board is run before and after the switch and the
// outputs are compared.
TEST(HsRulesChecks, TextsIgnoreTheLocale) {
    const HS::Design d = BvTest::hsGeneratedBoard(60, 11);
    HS::Rules::Options o;
    // Fixed, so the two runs cannot differ by their time.
    o.timestamp_ms = 1;
    const std::string plain = HS::Json::dump(HS::Json::toJson(HS::Rules::run(d, o)));
    HS::LineSpec spec;
    spec.width = 0.000123456;
    spec.h = 0.0001;
    const std::string key = HS::Rules::detail::keyOf(spec, 1);
    // The width of 123.456 um is rounded to 123.5 and the height appears as 100, both in
    // micrometres.
    EXPECT_EQ(key, "1|0|123.5|35|0|100|0|4.3|0|0.02|0|3.5");
    // A missing locale stops the test; going on would compare two runs under the same locale and
    // prove nothing.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is missing: run scripts/deps.sh";
    const std::string local = HS::Json::dump(HS::Json::toJson(HS::Rules::run(d, o)));
    const std::string localKey = HS::Rules::detail::keyOf(spec, 1);
    // The locale belongs to the whole process, so it is put back before the comparisons and before
    // later tests run.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(local, plain);
    EXPECT_EQ(localKey, key);
}

} // namespace

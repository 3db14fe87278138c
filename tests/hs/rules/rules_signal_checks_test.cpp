// Impedance, timing, coupling, crosstalk and spacing checks on small constructed designs, each
// verdict recomputed here from the line models.

#include "hs/field/field.h"
#include "hs/impedance.h"
#include "hs/rules/rules.h"
#include "hs/rules/rules_detail.h"
#include "hs/stackup.h"
#include "hs/units.h"
#include "support/hs_builders.h"
#include "tests/hs/rules/rules_judge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

using BvTest::hsConstraint;
using BvTest::hsNet;
using BvTest::hsSegment;
using BvTest::hsStraightNet;
using BvTest::input;
using BvTest::Judge;
using HS::ConstraintType;
using HS::ScopeKind;
using HS::Status;
namespace D = HS::Rules::detail;

// Stands for an absent bound or target in the constraints below. Comparisons with NaN are false,
// so a helper that returns it also makes a later EXPECT_GT or EXPECT_NEAR fail rather than pass by
// accident.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kNoPlane = 5; // a layer the six-layer stack-up does not have

// Counts instead of finding the first match, so a test can tell "listed once" from "listed once
// per width group" and can also assert that a name is absent (0).
int inputsNamed(const HS::CheckResult& r, const std::string& name) {
    int n = 0;
    for (const HS::Input& i : r.inputParameters) n += i.name == name;
    return n;
}

// Compares the whole sentence, so the wording and the printed digits of an assumption are part of
// what the tests fix.
bool hasAssumption(const HS::CheckResult& r, const std::string& text) {
    for (const std::string& a : r.assumptions)
        if (a == text) return true;
    return false;
}

// The number right after `marker` in the text.
double numberAfter(const std::string& text, const std::string& marker) {
    // strtod stops at the first character that cannot belong to a number, so a unit after the
    // value does no harm. A missing marker gives NaN instead of a plausible 0.
    const std::size_t at = text.find(marker);
    return at == std::string::npos ? kNaN : std::strtod(text.c_str() + at + marker.size(), nullptr);
}

// Expected impedance in ohms of a single track, taken from the design's current stack-up. Call it
// after the stack-up has been adjusted, or the expectation describes another board.
double z0On(const HS::Design& d, int layer, double width) {
    return HS::analyze(HS::viewOf(d.stackup, layer).specFor(width)).z0.value;
}

// Builds a constraint with a target as well as bounds. hsConstraint takes no target, so it is set
// afterwards; kNaN for target, min or max means that part is not given.
HS::Constraint window(ConstraintType type, ScopeKind kind, const std::string& scope, const std::string& unit, double target,
                      double min, double max, bool hard = true) {
    HS::Constraint c = hsConstraint(type, kind, scope, unit, min, max, hard);
    c.target = target;
    return c;
}

// Outer copper of 18 um, so that the closed forms hold on F.Cu and B.Cu.
struct ThinJudge : Judge {
    // Runs in the constructor so that each z0On or viewOf call in a test already sees the thinner
    // outer layers. Only 0 and 31 change; inner copper keeps the thickness the builder gave it.
    ThinJudge() {
        for (HS::StackLayer& l : design.stackup.layers)
            if (l.kind == HS::StackLayer::Kind::Copper && (l.boardLayer == 0 || l.boardLayer == 31)) l.thickness = 18e-6;
    }
};

// Each expectation is built from z20, the impedance of a 0.20 mm track on F.Cu, with a window of 5
// ohm either side. The cases reuse one net and change one thing at a time: where the short width
// lies, how close two widths are, and which layer is outside.
TEST(HsZ0Check, NeckDownsWidthKeysAndTheWorstLayer) {
    ThinJudge j;
    const double z20 = z0On(j.design, 0, 0.0002);
    const HS::Constraint c = window(ConstraintType::Z0, ScopeKind::Net, "N", "ohm", z20, z20 - 5, z20 + 5);

    // 98 mm at 0.20 mm and 2 mm at 0.12 mm on one layer: the short width is a neck-down.
    HS::Net n = hsNet("N", "", {hsSegment("", 0, 0, 0, 0.098, 0, 0.0002), hsSegment("", 0, 0.098, 0, 0.1, 0, 0.00012)});
    HS::CheckResult r = j.one(D::checkZ0, c, n);
    EXPECT_EQ(r.status, Status::Pass) << r.message;
    // One entry, not two: the 0.12 mm piece goes to the assumptions and must not appear as a
    // second F.Cu section, where its higher impedance could decide the verdict.
    EXPECT_EQ(inputsNamed(r, "F.Cu"), 1);
    ASSERT_NE(input(r, "F.Cu"), nullptr);
    EXPECT_EQ(input(r, "F.Cu")->value, "Microstrip, w 0.200 mm over 98.000 mm: " + HS::fixed(z20, 1) + " ohm");
    EXPECT_TRUE(hasAssumption(r, "2.000 mm at 0.120 mm on F.Cu treated as a neck-down (too short to matter)"));
    EXPECT_EQ(r.inputParameters.front().name, "target");
    EXPECT_NEAR(r.value, z20, 1e-9);

    // The same 2 mm alone on B.Cu is that layer's only width: evaluated, and far off.
    n.segments[1].layer = 31;
    r = j.one(D::checkZ0, c, n);
    ASSERT_NE(input(r, "B.Cu"), nullptr);
    EXPECT_NE(input(r, "B.Cu")->value.find("w 0.120 mm over 2.000 mm"), std::string::npos);
    EXPECT_EQ(r.status, Status::Fail);

    // Width keys in 0.1 um steps: 0.10004 mm joins 0.1 mm, 0.10006 mm starts its own group.
    const auto groups = [&](double second) {
        const HS::Net k = hsNet("N", "", {hsSegment("", 0, 0, 0, 0.05, 0, 0.0001), hsSegment("", 0, 0.05, 0, 0.1, 0, second)});
        return inputsNamed(j.one(D::checkZ0, c, k), "F.Cu");
    };
    EXPECT_EQ(groups(0.00010004), 1);
    EXPECT_EQ(groups(0.00010006), 2);

    // Two layers at target + 1 ohm (inside) and target + 6 ohm (outside): the second decides.
    const HS::LayerView b = HS::viewOf(j.design.stackup, 31);
    // Placing the target 1 ohm below z20 puts the F.Cu track at target + 1. The B.Cu width is then
    // solved for target + 6, which is 1 ohm beyond the window of 5.
    const double target = z20 - 1;
    const HS::Estimate wide = HS::solveWidth(b.specFor(0.0002), target + 6);
    // Must hold before going on, because wide.value becomes the width of a real segment below.
    ASSERT_TRUE(wide.ok());
    const HS::Constraint t = window(ConstraintType::Z0, ScopeKind::Net, "N", "ohm", target, target - 5, target + 5);
    const HS::Net two = hsNet("N", "", {hsSegment("", 0, 0, 0, 0.05, 0, 0.0002), hsSegment("", 31, 0.05, 0, 0.1, 0, wide.value)});
    r = j.one(D::checkZ0, t, two);
    EXPECT_EQ(r.status, Status::Fail);
    EXPECT_NE(r.result.find(" on B.Cu (w "), std::string::npos) << r.result;
    EXPECT_EQ(r.layer, 31);
    // The marker sits at the middle of the B.Cu segment: (0.05 + 0.1) / 2 = 0.075 m.
    EXPECT_NEAR(r.x, 0.075, 1e-12);
    // The advised width is solved on the failing layer's own view and towards the target, not
    // towards the nearest edge of the window.
    const HS::Estimate fix = HS::solveWidth(b.specFor(two.segments[1].width), target);
    ASSERT_TRUE(fix.ok());
    EXPECT_EQ(r.nextAction, "Make the track " + HS::metresText(fix.value) +
                                " on B.Cu (class width and the routed copper); Suggest fixes builds this as a patch.");
    ASSERT_NE(input(r, "B.Cu"), nullptr);
    EXPECT_NE(input(r, "B.Cu")->value.find("  << outside"), std::string::npos);
    EXPECT_EQ(input(r, "F.Cu")->value.find("outside"), std::string::npos);
}

// Covers verdicts that do not follow from a plain comparison with a target. The stack-up is marked
// as assumed only near the end because that change stays in j for the cases after it.
TEST(HsZ0Check, UnknownLayersNaNTargetsAndAssumedStackups) {
    ThinJudge j;
    const double z20 = z0On(j.design, 0, 0.0002);
    // One layer without a plane, one passing layer.
    const HS::Net n = hsNet("N", "", {hsSegment("", 0, 0, 0, 0.05, 0, 0.0002), hsSegment("", kNoPlane, 0.05, 0, 0.1, 0, 0.0002)});
    HS::CheckResult r = j.one(D::checkZ0, window(ConstraintType::Z0, ScopeKind::Net, "N", "ohm", z20, z20 - 5, z20 + 5), n);
    // The F.Cu half is exactly on target, yet the result is not a pass: a layer that cannot be
    // computed leaves the whole net undecided.
    EXPECT_EQ(r.status, Status::Unknown);
    EXPECT_EQ(r.message.rfind("Part of N cannot be computed", 0), 0u);
    EXPECT_EQ(r.nextAction, "Give that layer a reference plane in the stack-up, or move the track to a layer that has one.");
    ASSERT_NE(input(r, "In5.Cu"), nullptr);
    // The layer without a plane is still listed with its routed length, so the reader sees how
    // much of the net is not covered.
    EXPECT_NE(input(r, "In5.Cu")->value.find("50.000 mm routed, no impedance: "), std::string::npos);

    // No target: deviations count from the window's centre, so the worst and its advice exist.
    const HS::Net wide = hsStraightNet("N", "", 0, 0.05, 0.0002);
    // The window runs from z20 + 5 to z20 + 15, so its centre is z20 + 10. The track at z20 is 5
    // ohm below the minimum, and the width advice below is solved for that centre.
    r = j.one(D::checkZ0, window(ConstraintType::Z0, ScopeKind::Net, "N", "ohm", kNaN, z20 + 5, z20 + 15), wide);
    EXPECT_EQ(r.status, Status::Fail);
    EXPECT_NEAR(r.value, z20, 1e-9);
    EXPECT_TRUE(r.located);
    const HS::Estimate fix = HS::solveWidth(HS::viewOf(j.design.stackup, 0).specFor(0.0002), z20 + 10);
    EXPECT_EQ(r.nextAction.rfind("Make the track " + HS::metresText(fix.value), 0), 0u) << r.nextAction;
    // Only a maximum: the bound is the reference.
    r = j.one(D::checkZ0, window(ConstraintType::Z0, ScopeKind::Net, "N", "ohm", kNaN, kNaN, z20 - 2), wide);
    EXPECT_EQ(r.status, Status::Fail);
    EXPECT_FALSE(r.nextAction.empty());

    // An asymmetric window: the section outside it is reported, not one farther inside.
    const double z12 = z0On(j.design, 0, 0.00012);
    // F.Cu is only 1 ohm from the target but 0.5 ohm below the minimum. The narrower B.Cu track is
    // much farther from the target yet under the maximum of z12 + 1. Ranking by distance from the
    // target alone would name B.Cu. z12 comes from F.Cu, so the case relies on both outer layers
    // giving nearly the same impedance.
    const HS::Net both = hsNet("N", "", {hsSegment("", 0, 0, 0, 0.05, 0, 0.0002), hsSegment("", 31, 0.05, 0, 0.1, 0, 0.00012)});
    r = j.one(D::checkZ0, window(ConstraintType::Z0, ScopeKind::Net, "N", "ohm", z20 + 1, z20 + 0.5, z12 + 1), both);
    EXPECT_EQ(r.status, Status::Fail);
    EXPECT_NE(r.result.find("on F.Cu"), std::string::npos) << r.result;
    EXPECT_FALSE(r.nextAction.empty());

    // An assumed stack-up turns the pass into a warning.
    j.design.stackup.stated = false;
    r = j.one(D::checkZ0, window(ConstraintType::Z0, ScopeKind::Net, "N", "ohm", z20, z20 - 5, z20 + 5), wide);
    EXPECT_EQ(r.status, Status::Warning);
    // Unrouted.
    r = j.one(D::checkZ0, window(ConstraintType::Z0, ScopeKind::Net, "N", "ohm", 50, 45, 55), hsNet("N", ""));
    EXPECT_EQ(r.status, Status::Unknown);
    EXPECT_EQ(r.message, "N is not routed yet: there is no track to compute.");
}

// A pair of 0.1 mm halves at a 0.15 mm gap over 50 mm on F.Cu, and 20 mm apart on B.Cu.
struct PairBoard : ThinJudge {
    PairBoard() {
        design.nets.push_back(hsNet("P", "", {hsSegment("", 0, 0, 0, 0.05, 0, 0.0001), hsSegment("", 31, 0.05, 0, 0.07, 0, 0.0001)}));
        design.nets.push_back(hsNet("N", "", {hsSegment("", 0, 0, 0.00025, 0.05, 0.00025, 0.0001),
                                              hsSegment("", 31, 0.05, 0.005, 0.07, 0.005, 0.0001)}));
        design.pairs.push_back({"P", "N", ""});
    }
    const HS::Pair& pair() const { return design.pairs.front(); }
};

TEST(HsZdiffCheck, CoupledOnOneLayerApartOnTheOther) {
    PairBoard j;
    const HS::LayerView f = HS::viewOf(j.design.stackup, 0);
    const double z = HS::analyze(f.pairSpecFor(0.0001, 0.00015)).zdiff.value;
    // With the window at 5 ohm either side, z lies 10 ohm above the maximum, so the failure does
    // not hang on rounding.
    const double target = z - 15; // too high at the routed pitch
    HS::CheckResult r =
        j.one(D::checkZdiff, window(ConstraintType::Zdiff, ScopeKind::Pair, "P / N", "ohm", target, target - 5, target + 5), j.pair());
    EXPECT_EQ(r.status, Status::Fail);
    EXPECT_EQ(r.objectIds, (std::vector<std::string>{"pair:P / N", "net:P", "net:N"}));
    ASSERT_NE(input(r, "B.Cu"), nullptr);
    // The uncoupled layer is reported but gives no impedance, and it does not turn the verdict
    // into Unknown as a layer without a plane does for a single net.
    EXPECT_EQ(input(r, "B.Cu")->value, "20.000 mm routed, the halves never side by side");
    ASSERT_NE(input(r, "F.Cu"), nullptr);
    EXPECT_NE(input(r, "F.Cu")->value.find("w 0.100 mm, gap 0.150 mm over 50.000 mm"), std::string::npos);
    EXPECT_NEAR(r.value, z, 1e-6);
    EXPECT_EQ(r.layer, 0);
    // The pitch-keeping advice: wider halves at the routed 0.25 mm pitch reach the target.
    EXPECT_EQ(r.nextAction.rfind("Keep the routed pitch (0.250 mm) and make both halves ", 0), 0u) << r.nextAction;
    // The advice prints millimetres and the models take metres, hence the factor.
    const double a = numberAfter(r.nextAction, "make both halves ") * 1e-3;
    EXPECT_GT(a, 0.0001);
    // Keeping the pitch means that width plus gap stays 0.25 mm, so a half widened to 0.12 mm
    // would leave a gap of 0.13 mm. The tolerance of 0.2 ohm absorbs the rounding of the printed
    // width.
    EXPECT_NEAR(HS::analyze(f.pairSpecFor(a, 0.00025 - a)).zdiff.value, target, 0.2);

    // Inside the window: a pass with the worst section named.
    r = j.one(D::checkZdiff, window(ConstraintType::Zdiff, ScopeKind::Pair, "P / N", "ohm", z, z - 5, z + 5), j.pair());
    EXPECT_EQ(r.status, Status::Pass);
    EXPECT_TRUE(r.nextAction.empty());

    // Halves apart everywhere.
    j.design.nets[1].segments[0].y0 = j.design.nets[1].segments[0].y1 = 0.004;
    r = j.one(D::checkZdiff, window(ConstraintType::Zdiff, ScopeKind::Pair, "P / N", "ohm", z, z - 5, z + 5), j.pair());
    EXPECT_EQ(r.status, Status::Unknown);
    EXPECT_EQ(r.message, "The halves of P / N never run side by side: there is no differential section to compute.");
    EXPECT_EQ(r.nextAction, "Route the halves together at the class gap.");
    // A half missing.
    const HS::Pair ghost{"P", "X", ""};
    r = j.one(D::checkZdiff, window(ConstraintType::Zdiff, ScopeKind::Pair, "P / X", "ohm", z, z - 5, z + 5), ghost);
    EXPECT_EQ(r.message, "The pair is not routed yet (both halves are needed).");
}

// The unit of the constraint picks the mode: "s" judges the delay difference and "m" the length
// difference. The other quantity is shown in brackets. The cases run from the same lengths at
// different speeds to different lengths, then to a match in both.
TEST(HsSkewCheck, LengthAndDelayModes) {
    Judge j;
    // Equal lengths on layers of different speed: microstrip P, stripline N.
    j.design.nets.push_back(hsStraightNet("P", "", 0, 0.05, 0.0001));
    j.design.nets.push_back(hsStraightNet("N", "", 2, 0.05, 0.0001));
    j.design.pairs.push_back({"P", "N", ""});
    const double dP = HS::Rules::delayOf(j.design, j.design.nets[0], nullptr);
    const double dN = HS::Rules::delayOf(j.design, j.design.nets[1], nullptr);
    // The advice checked below tells the reader to lengthen P, which holds only while P is the
    // faster half.
    ASSERT_LT(dP, dN);
    const double dT = dN - dP;
    // The maximum is 1 ps. The lengths are equal, so only the delay can make this fail.
    HS::CheckResult r = j.one(D::checkSkew, hsConstraint(ConstraintType::Skew, ScopeKind::Pair, "P / N", "s", kNaN, 1e-12),
                              j.design.pairs[0]);
    EXPECT_EQ(r.status, Status::Fail);
    EXPECT_EQ(r.methodId, "delay-difference");
    EXPECT_EQ(r.result, HS::formatTime(dT, 3) + " (0.000 mm)");
    EXPECT_DOUBLE_EQ(r.value, dT);
    // The advice is in time and in length at the faster half's speed, never "Add 0.000 mm".
    EXPECT_EQ(r.nextAction.rfind(
                  "Add " + HS::formatTime(dT, 3) + " to P (about " + HS::metresText(dT * 0.05 / dP) + " at its ", 0),
              0u)
        << r.nextAction;
    EXPECT_EQ(r.nextAction.find("0.000 mm"), std::string::npos);

    // Length mode: equal lengths pass, the delay shows in brackets.
    r = j.one(D::checkSkew, hsConstraint(ConstraintType::Skew, ScopeKind::Pair, "P / N", "m", kNaN, 0.0001), j.design.pairs[0]);
    EXPECT_EQ(r.status, Status::Pass);
    EXPECT_EQ(r.result, "0.000 mm (" + HS::formatTime(dT, 3) + ")");
    // Equal delays read "< 0.1 ps"; the shorter half gets the length advice.
    j.design.nets[1] = hsStraightNet("N", "", 0, 0.051, 0.0001);
    r = j.one(D::checkSkew, hsConstraint(ConstraintType::Skew, ScopeKind::Pair, "P / N", "m", kNaN, 0.0005), j.design.pairs[0]);
    EXPECT_EQ(r.status, Status::Fail);
    EXPECT_EQ(r.result.rfind("1.000 mm (", 0), 0u);
    EXPECT_EQ(r.nextAction.rfind("Add 1.000 mm to P near the end", 0), 0u);
    // Back to 50 mm and on P's layer, 1 mm to the side, so length and delay both match.
    j.design.nets[1] = hsStraightNet("N", "", 0, 0.05, 0.0001, 0.001);
    r = j.one(D::checkSkew, hsConstraint(ConstraintType::Skew, ScopeKind::Pair, "P / N", "s", kNaN, 1e-12), j.design.pairs[0]);
    EXPECT_EQ(r.result, "< 0.1 ps (0.000 mm)");
    EXPECT_EQ(r.status, Status::Pass);
    // A half unrouted.
    j.design.nets[1].segments.clear();
    r = j.one(D::checkSkew, hsConstraint(ConstraintType::Skew, ScopeKind::Pair, "P / N", "m", kNaN, 0.0005), j.design.pairs[0]);
    EXPECT_EQ(r.status, Status::Unknown);
    EXPECT_EQ(r.message, "Both halves must be routed to compare them.");
}

// The first part compares nets within a group, where the longest minus the shortest is judged. The
// second compares the lanes of an interface, where a clock lane, if there is one, replaces the
// spread as the reference.
TEST(HsMatchCheck, GroupsAndInterfaceLanes) {
    Judge j;
    j.design.nets.push_back(hsStraightNet("A", "", 0, 0.030));
    j.design.nets.push_back(hsStraightNet("B", "", 0, 0.0299, 0.0002, 0.001));
    j.design.nets.push_back(hsStraightNet("C", "", 0, 0.025, 0.0002, 0.002));
    // The group is handed straight to the check and is not added to the design; only its member
    // names are looked up among the nets there.
    HS::Group g{"G", {"A", "B", "C"}, 0.001, 0};
    HS::CheckResult r = j.one(D::checkMatch, hsConstraint(ConstraintType::LengthMatch, ScopeKind::Group, "G", "m", kNaN, 0.001), g);
    EXPECT_EQ(r.status, Status::Fail);
    EXPECT_EQ(r.title, "Group 'G' length matching");
    // Spread of the lengths: A at 30 mm minus C at 25 mm gives 5 mm against 1 mm allowed. B at
    // 29.9 mm plays no part in it.
    EXPECT_DOUBLE_EQ(r.value, 0.030 - 0.025);
    EXPECT_EQ(r.result.rfind("5.000 mm (", 0), 0u);
    ASSERT_NE(input(r, "shortest / longest"), nullptr);
    EXPECT_EQ(input(r, "shortest / longest")->value, "C / A");
    EXPECT_EQ(r.inputParameters.front().name, "tolerance");
    EXPECT_EQ(r.nextAction, "Tune the short nets up towards A; Suggest fixes builds it.");
    // C lies at y = 2 mm, so the marker is on the shortest net, the one to be lengthened.
    EXPECT_NEAR(r.y, 0.002, 1e-12);
    EXPECT_EQ(r.objectIds, (std::vector<std::string>{"group:G", "net:A", "net:B", "net:C"}));
    r = j.one(D::checkMatch, hsConstraint(ConstraintType::LengthMatch, ScopeKind::Group, "G", "m", kNaN, 0.006), g);
    EXPECT_EQ(r.status, Status::Pass);
    EXPECT_FALSE(r.located);

    // An unrouted member, and a group with no nets at all.
    g.nets.push_back("Z");
    r = j.one(D::checkMatch, hsConstraint(ConstraintType::LengthMatch, ScopeKind::Group, "G", "m", kNaN, 0.006), g);
    EXPECT_EQ(r.status, Status::Unknown);
    EXPECT_EQ(r.message, "Not every net of the group is routed (Z).");
    EXPECT_EQ(inputsNamed(r, "A"), 1);
    const HS::Group empty{"E", {}, 0.001, 0};
    r = j.one(D::checkMatch, hsConstraint(ConstraintType::LengthMatch, ScopeKind::Group, "E", "m", kNaN, 0.001), empty);
    EXPECT_EQ(r.status, Status::Unknown);
    EXPECT_EQ(r.message, "The group has no nets to match.");
    // NaN rather than 0, since a spread of 0 would read as a perfect match.
    EXPECT_TRUE(std::isnan(r.value));

    // Lanes against the clock lane, which is the last clock-role lane.
    j.design.nets.push_back(hsStraightNet("CK_P", "", 0, 0.040, 0.0001, 0.003));
    j.design.nets.push_back(hsStraightNet("CK_N", "", 0, 0.040, 0.0001, 0.0033));
    HS::Interface iface;
    iface.id = "if1";
    iface.name = "Bus";
    // "broken" does not have the form "P / N", so it yields no lane: it is neither listed nor
    // counted, and it does not make the result Unknown.
    iface.pairs = {"CK_P / CK_N", "broken"};
    iface.nets = {"A", "C"};
    iface.roles = {{"CK_P / CK_N", "clk"}};
    const HS::Constraint lanes = hsConstraint(ConstraintType::LengthMatch, ScopeKind::Interface, "if1", "m", kNaN, 0.012);
    r = j.one(D::checkInterfaceMatch, lanes, iface);
    EXPECT_EQ(r.status, Status::Fail);
    // The clock lane is 40 mm, A is 10 mm short of it and C 15 mm. The worst, 15 mm, exceeds the
    // 12 mm allowed.
    EXPECT_DOUBLE_EQ(r.value, 0.015);
    EXPECT_EQ(r.result, "15.000 mm from the clock");
    EXPECT_EQ(r.message, "The lanes of Bus differ by 15.000 mm (worst C); the tolerance is " + lanes.window() + ".");
    EXPECT_EQ(r.nextAction, "Tune the short lanes towards the longest (or the clock).");
    ASSERT_NE(input(r, "CK_P / CK_N (clock)"), nullptr);
    EXPECT_EQ(inputsNamed(r, "broken"), 0);
    // Without the clock: the spread.
    iface.pairs = {"broken"};
    r = j.one(D::checkInterfaceMatch, lanes, iface);
    EXPECT_EQ(r.result, "5.000 mm spread");
    EXPECT_EQ(r.status, Status::Pass);
    // A alone is left, and a single lane has nothing to be compared with.
    iface.nets = {"A"};
    r = j.one(D::checkInterfaceMatch, lanes, iface);
    EXPECT_EQ(r.message, "The interface has fewer than two lanes to match.");
}

TEST(HsCouplingCheck, ShareSideBySide) {
    PairBoard j;
    // 50 mm coupled of a 70 mm mean length.
    HS::CheckResult r = j.one(D::checkCoupling, hsConstraint(ConstraintType::Coupling, ScopeKind::Pair, "P / N", "%", 80, kNaN),
                              j.pair());
    EXPECT_EQ(r.status, Status::Fail);
    // 50 / 70 is 71.43 %. The value keeps the full precision, while the texts round it to 71 %.
    EXPECT_NEAR(r.value, 50.0 / 70 * 100, 1e-9);
    EXPECT_EQ(r.result, "71 %");
    EXPECT_EQ(r.message, "71 % of P / N runs side by side.");
    EXPECT_EQ(r.nextAction, "Route the halves together; split them only at the pins.");
    // Split for half their length.
    j.design.nets[0].segments[1] = hsSegment("P", 0, 0.05, 0.003, 0.1, 0.003, 0.0001);
    j.design.nets[1].segments[1] = hsSegment("N", 0, 0.05, 0.006, 0.1, 0.006, 0.0001);
    r = j.one(D::checkCoupling, hsConstraint(ConstraintType::Coupling, ScopeKind::Pair, "P / N", "%", 40, kNaN), j.pair());
    EXPECT_EQ(r.result, "50 %");
    EXPECT_EQ(r.status, Status::Pass);
}

// A 0.15 mm victim beside 0.15 mm aggressors 50 mm long on F.Cu.
struct CrosstalkBoard : Judge {
    // The victim is pushed first because check() and the tests take it from nets.front();
    // aggressors follow from index 1. It has no class, so the 100 ps edge reaches the check only
    // through an aggressor in FAST.
    CrosstalkBoard() {
        design.nets.push_back(hsStraightNet("V", "", 0, 0.05, 0.00015));
        HS::ClassRules fast = BvTest::hsClass("FAST");
        fast.rise = 100e-12;
        design.classes.push_back(fast);
    }
    // gap is edge to edge. With equal widths of 0.15 mm the centre line lies at width plus gap, so
    // a gap of 0.15 mm puts it at y = 0.30 mm.
    void aggressor(const std::string& name, double gap, const std::string& cls = "FAST") {
        design.nets.push_back(hsStraightNet(name, cls, 0, 0.05, 0.00015, 0.00015 + gap));
    }
    // max is in percent, and kNaN leaves it out. The solver is written to the options on each
    // call, so a choice made by an earlier call does not carry over.
    HS::CheckResult check(double max, HS::Rules::Solver solver = HS::Rules::Solver::ClosedForm) {
        options.solver = solver;
        return one(D::checkCrosstalk, hsConstraint(ConstraintType::Crosstalk, ScopeKind::Net, "V", "%", kNaN, max),
                   design.nets.front());
    }
};

TEST(HsCrosstalk, NearEndFromTheSameModes) {
    CrosstalkBoard j;
    j.aggressor("A", 0.00015);
    const HS::LineResult m = HS::analyze(HS::viewOf(j.design.stackup, 0).pairSpecFor(0.00015, 0.00015));
    // Backward coupling from the even and odd impedances. With 60 and 40 ohm it would be 20 / (2 *
    // 100) = 0.1, or 10 %.
    const double kb = (m.zeven.value - m.zodd.value) / (2 * (m.zeven.value + m.zodd.value));
    const double tpd = (m.delay_even + m.delay_odd) / 2;
    // Coupled length at which the near-end noise stops growing: the round trip over it takes as
    // long as the edge. Even at the speed of light, about 3.34 ns/m, it is only 15 mm for 100 ps,
    // so the 50 mm run is past it and the factor below is 1.
    const double ls = 100e-12 / (2 * tpd);
    const HS::Rules::CrosstalkOf x =
        HS::Rules::crosstalkOf(j.design, j.design.nets.front(), HS::Rules::Solver::ClosedForm, 5);
    ASSERT_EQ(x.aggressors.size(), 1u);
    EXPECT_NEAR(x.next, kb * std::min(1.0, 0.05 / ls), 1e-12);
    EXPECT_NEAR(x.aggressors[0].min_gap, 0.00015, 1e-12);
    EXPECT_FALSE(x.field_solved);

    HS::CheckResult r = j.check(kNaN); // no maximum: judged against 5 %
    EXPECT_NEAR(r.value, std::max(x.next, x.fext) * 100, 1e-9);
    EXPECT_EQ(r.objectIds, (std::vector<std::string>{"net:V", "net:A"}));
    ASSERT_NE(input(r, "A"), nullptr);
    EXPECT_NE(input(r, "A")->value.find("50.000 mm at 0.150 mm: NEXT "), std::string::npos);
    EXPECT_NE(input(r, "A")->value.find(" (edge 100 ps)"), std::string::npos);
    // The verdict is derived from the computed figures, so a change of the stack-up moves both
    // sides together.
    EXPECT_EQ(r.status, std::max(x.next, x.fext) * 100 > 5 ? Status::Fail : Status::Pass);
    EXPECT_EQ(r.layer, 0);

    // No edge anywhere: NEXT is the saturated kb, only an upper bound.
    j.design.nets[1].className = "";
    const HS::Rules::CrosstalkOf bound =
        HS::Rules::crosstalkOf(j.design, j.design.nets.front(), HS::Rules::Solver::ClosedForm, 5);
    EXPECT_NEAR(bound.next, kb, 1e-12);
    EXPECT_TRUE(bound.next_upper_bound);
    r = j.check(kNaN);
    EXPECT_EQ(r.status, Status::Unknown);
    EXPECT_NE(input(r, "A")->value.find("(edge unknown)"), std::string::npos);
    EXPECT_EQ(r.message.rfind("Without the aggressors' edge rate only an upper bound is known: ", 0), 0u);
}

TEST(HsCrosstalk, FiveAggressorsListThreeAndQuietNetsStayOut) {
    CrosstalkBoard j;
    // Gaps of 0.2, 0.3, 0.4, 0.5 and 0.6 mm, nearest first. The count covers all five, but only
    // the three nearest are listed and named in objectIds.
    for (int i = 0; i < 5; ++i) j.aggressor("A" + std::to_string(i), 0.0002 + 0.0001 * i);
    // GND is 0.3 mm away centre to centre, a gap of 0.15 mm. That is closer than any aggressor,
    // and it carries the fast class too, so distance or a missing edge cannot be what keeps it
    // out.
    j.design.nets.push_back(hsStraightNet("GND", "FAST", 0, 0.05, 0.00015, -0.0003));
    const HS::CheckResult r = j.check(50);
    ASSERT_NE(input(r, "aggressors"), nullptr);
    EXPECT_EQ(input(r, "aggressors")->value, "5");
    EXPECT_EQ(r.objectIds, (std::vector<std::string>{"net:V", "net:A0", "net:A1", "net:A2"}));
    EXPECT_EQ(inputsNamed(r, "A3"), 0);
    EXPECT_EQ(inputsNamed(r, "GND"), 0);
    EXPECT_EQ(r.status, Status::Pass);
}

// Fake field solver that answers with the closed-form result. The numbers stay the same either
// way, so only the field_solved flag shows which path was taken, and the test needs no real 2D
// solve.
HS::Field::Solution closedAsField(const HS::LineSpec& spec, const HS::Field::Options&) {
    HS::Field::Solution s;
    s.ok = true;
    s.result = HS::analyze(spec);
    return s;
}

// Auto starts from the closed forms and turns to the field solver when the worst figure is between
// half and twice the budget, both ends included. Farther away, a more exact number is not sought.
TEST(HsCrosstalk, AutoResolvesWithinAFactorOfTwoOfTheBudget) {
    CrosstalkBoard j;
    j.aggressor("A", 0.0003);
    const HS::Net& v = j.design.nets.front();
    const HS::Rules::CrosstalkOf closed = HS::Rules::crosstalkOf(j.design, v, HS::Rules::Solver::ClosedForm, 5);
    const double W = std::max(closed.next, closed.fext) * 100;
    // The budgets below are multiples and fractions of W, so zero would make them meaningless. It
    // also has to come before the solver is swapped: a failed ASSERT leaves the test at once and
    // would skip the restore.
    ASSERT_GT(W, 0);
    // The solver hook and the impedance cache are shared beyond this test. The cache is cleared
    // after the swap so that no earlier result hides the fake, and again after the restore so that
    // none of the fake's results reach other tests.
    const auto previous = D::setFieldSolver(closedAsField);
    HS::Rules::clearImpedanceCache();
    // The worst at 50 %, 48 %, 200 % and 202 % of the budget.
    const struct {
        double budget;
        bool resolved;
    } cases[] = {{2 * W, true}, {W / 0.48, false}, {W / 2, true}, {W / 2.02, false}};
    for (const auto& k : cases) {
        const HS::Rules::CrosstalkOf x = HS::Rules::crosstalkOf(j.design, v, HS::Rules::Solver::Auto, k.budget);
        EXPECT_EQ(x.field_solved, k.resolved) << k.budget;
    }
    // Without a budget there is nothing for the figure to be close to, so Auto stays with the
    // closed forms.
    EXPECT_FALSE(HS::Rules::crosstalkOf(j.design, v, HS::Rules::Solver::Auto, kNaN).field_solved);
    j.options.solver = HS::Rules::Solver::Field;
    const HS::CheckResult r = j.check(5, HS::Rules::Solver::Field);
    EXPECT_NE(r.method.find(" — modes from the 2D field solver"), std::string::npos);
    D::setFieldSolver(previous);
    HS::Rules::clearImpedanceCache();
    // A lone victim: field mode warms nothing and still says field-solved.
    CrosstalkBoard lone;
    EXPECT_TRUE(HS::Rules::crosstalkOf(lone.design, lone.design.nets.front(), HS::Rules::Solver::Field, 5).field_solved);
}

struct SpacingBoard : Judge {
    SpacingBoard() { design.nets.push_back(hsStraightNet("V", "", 0, 0.05, 0.0002)); }
    // min is in the given unit: "m" for metres, "xW" for track widths, "xH" for heights above the
    // plane, "xS" for pair gaps.
    HS::CheckResult check(const std::string& unit, double min) {
        return one(D::checkSpacing, hsConstraint(ConstraintType::Spacing, ScopeKind::Net, "V", unit, min, kNaN),
                   design.nets.front());
    }
};

TEST(HsSpacingCheck, RequirementsUnitsAndTheBreakout) {
    SpacingBoard j;
    HS::Net x = hsStraightNet("X", "", 0, 0.04, 0.0002, 0.0005); // gap 0.3 mm, from 10 mm on
    x.segments[0].x0 = 0.01;
    j.design.nets.push_back(x);
    // The comparison allows a tiny shortfall: 0.5 nm is forgiven and 2 nm, below, is not. Without
    // it, rounding in the coordinates could fail a track placed exactly at the minimum.
    HS::CheckResult r = j.check("m", 0.0003 + 0.5e-9);
    EXPECT_EQ(r.status, Status::Pass) << r.message;
    EXPECT_EQ(r.result, "0.300 mm to X");
    EXPECT_EQ(r.objectIds, (std::vector<std::string>{"net:V", "net:X"}));
    r = j.check("m", 0.0003 + 2e-9);
    EXPECT_EQ(r.status, Status::Fail);
    EXPECT_EQ(r.nextAction, "Move X (or V) apart to 0.300 mm along that stretch.");
    // In track widths and in heights.
    r = j.check("xW", 2);
    EXPECT_EQ(input(r, "required")->value, r.limit + " = 0.400 mm");
    EXPECT_EQ(r.status, Status::Fail);
    const double h = HS::Rules::heightOf(j.design.stackup, 0);
    // Dividing by h and letting the check multiply again lands on the actual gap, so this sits on
    // the limit and must pass.
    r = j.check("xH", 0.0003 / h);
    EXPECT_EQ(r.status, Status::Pass);
    // No minimum: informational.
    r = j.check("m", kNaN);
    EXPECT_EQ(r.status, Status::Pass);
    EXPECT_EQ(r.message, "The nearest other copper is 0.300 mm to X (no minimum is set: informational).");
    // Pair-gap rule off a pair.
    r = j.check("xS", 2);
    EXPECT_EQ(r.status, Status::Unknown);
    EXPECT_EQ(r.message, "The rule is in multiples of the pair gap, and V is not in a routed pair.");

    // Copper 0.1 mm away but within 2 mm of V's own pin is not judged; the next is reported.
    HS::Part u;
    u.ref = "U1";
    // The pin is at the origin, where V starts. X begins 10 mm along, outside the 2 mm breakout,
    // so it stays judged.
    u.pins = {{"1", "V", 0, 0}};
    j.design.parts.push_back(u);
    // The gap is 0.3 - 0.1 - 0.1 = 0.1 mm. The far end is about 1.04 mm from the pin, so the whole
    // pad falls inside the breakout.
    HS::Segment pad = hsSegment("Y", 0, 0, 0.0003, 0.001, 0.0003, 0.0002);
    pad.pad = true;
    j.design.neighbours.push_back(pad);
    r = j.check("m", 0.0002);
    EXPECT_EQ(r.result, "0.300 mm to X") << r.message;
    // Without the part there is no pin and so no breakout. The same pad now counts, and 0.1 mm is
    // below the 0.2 mm required.
    j.design.parts.clear();
    r = j.check("m", 0.0002);
    EXPECT_EQ(r.result, "0.100 mm to Y (pad)");
    EXPECT_EQ(r.status, Status::Fail);
}

TEST(HsSpacingCheck, NoPlaneForHeightsAndNothingNear) {
    SpacingBoard j;
    // V is in no pair here either, yet this passes: with no copper nearby the unit does not have
    // to be converted, so the missing pair gap does not matter.
    HS::CheckResult r = j.check("xS", 2);
    EXPECT_EQ(r.status, Status::Pass);
    EXPECT_EQ(r.message, "No other copper near V on its layers (outside the breakout).");
    j.design.nets[0].segments[0].layer = kNoPlane;
    // The neighbour is needed on the same layer, because without one the check would pass before
    // it asked for a height.
    j.design.nets.push_back(hsStraightNet("X", "", kNoPlane, 0.05, 0.0002, 0.0005));
    r = j.check("xH", 3);
    EXPECT_EQ(r.status, Status::Unknown);
    EXPECT_EQ(r.message, "In5.Cu has no reference plane in the stack-up, so a spacing in multiples of its height has no meaning.");
}

// Runs the complete rule set instead of single check functions. It looks at the number of results,
// not at their verdicts, so a rule that is skipped or run twice is caught whatever the figures
// are.
TEST(HsSignalChecks, DispatchGivesOneResultPerAssignment) {
    PairBoard j;
    j.design.nets.push_back(hsStraightNet("S", "", 0, 0.04, 0.0002, 0.002));
    j.design.groups.push_back({"G", {"P", "S"}, 0.001, 0});
    const auto add = [&](ConstraintType t, ScopeKind k, const std::string& s, const std::string& unit, double mn, double mx) {
        HS::Constraint c = hsConstraint(t, k, s, unit, mn, mx);
        // Only the two impedance types get a target; the others are judged by their bounds alone.
        c.target = t == ConstraintType::Z0 ? 50 : t == ConstraintType::Zdiff ? 90 : kNaN;
        j.design.constraints.push_back(c);
    };
    add(ConstraintType::Z0, ScopeKind::Net, "S", "ohm", 45, 55);
    add(ConstraintType::Zdiff, ScopeKind::Pair, "P / N", "ohm", 80, 100);
    add(ConstraintType::Skew, ScopeKind::Pair, "P / N", "m", kNaN, 0.0001);
    add(ConstraintType::LengthMatch, ScopeKind::Group, "G", "m", kNaN, 0.001);
    add(ConstraintType::Coupling, ScopeKind::Pair, "P / N", "%", 90, kNaN);
    add(ConstraintType::Crosstalk, ScopeKind::Net, "S", "%", kNaN, 5);
    add(ConstraintType::Spacing, ScopeKind::Net, "S", "m", 0.0002, kNaN);
    HS::Rules::Options o;
    // Two threads exercise the parallel path. Results are matched by rule id below, so the test
    // does not depend on the order in which they arrive.
    o.threads = 2;
    const HS::CheckRun run = HS::Rules::run(j.design, o);
    for (const HS::Constraint& c : j.design.constraints) {
        int n = 0;
        for (const HS::CheckResult& r : run.results) n += r.ruleId == c.id;
        EXPECT_EQ(n, 1) << c.id;
    }
}

} // namespace

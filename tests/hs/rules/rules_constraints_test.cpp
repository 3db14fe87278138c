/*
 * Pins how a design's rules are gathered, handed out and compared. constraintsOf turns board
 * defaults, net classes, groups, rails and explicit constraints into one ordered list, so many
 * checks here read it by index as well as by id. assignments then pairs those constraints with
 * nets, pairs, lanes, groups or classes, letting the higher precedence win on an object, and
 * conflicts reports ties that precedence cannot settle. The tests build small designs in memory
 * and share no state; a test that changes its design calls the function again to see the effect.
 */
#include "hs/rules/rules.h"
#include "hs/rules/rules_detail.h"

#include "support/hs_builders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using HS::ConstraintType;
using HS::ScopeKind;
using BvTest::hsClass;
using BvTest::hsConstraint;
using BvTest::hsNet;

// Marks a window side that has no bound, or a class or design value that is not stated. NaN is
// unequal even to itself, so such a field has to be tested with std::isnan; EXPECT_EQ would fail
// on it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<std::string> idsOf(const std::vector<HS::Constraint>& cs) {
    std::vector<std::string> out;
    for (const HS::Constraint& c : cs) out.push_back(c.id);
    return out;
}

// Returns the first match, as a pointer into the caller's vector, so that vector must outlive the
// pointer. Null means that no such rule was made, which the tests use to prove an absence.
const HS::Constraint* byId(const std::vector<HS::Constraint>& cs, const std::string& id) {
    for (const HS::Constraint& c : cs)
        if (c.id == id) return &c;
    return nullptr;
}

TEST(HsRulesConstraints, BoardDefaultsInOrder) {
    const HS::Design d = BvTest::hsDesign();
    const std::vector<HS::Constraint> cs = HS::Rules::constraintsOf(d);
    // Fixes both the set and the order of the defaults. The indexed checks below rely on it, so a
    // default inserted in the middle shifts each later index.
    EXPECT_EQ(idsOf(cs), (std::vector<std::string>{"return_path@board", "critical_length@board", "crosstalk@board",
                                                   "plane_edge@board", "return_via@board", "emission@board"}));
    EXPECT_EQ(cs[0].source, "Brevant review: every high-speed net");
    EXPECT_EQ(cs[0].max, 0);
    EXPECT_EQ(cs[1].source, "Brevant review: every high-speed net");
    // A rule that carries no bound to pass or fail prints this text in place of a window.
    EXPECT_EQ(cs[1].window(), "(informational)");
    EXPECT_EQ(cs[2].source, "Rule of thumb: crosstalk within 5 % of the aggressor's swing (a common noise budget)");
    EXPECT_EQ(cs[2].basis, HS::Basis::RuleOfThumb);
    EXPECT_EQ(cs[3].source, "High-Speed Digital Design (Prentice Hall, 1993): return current density 1/(1+(x/h)^2); "
                            "at 6.3 h from the edge 95 % of it stays on the plane");
    EXPECT_EQ(cs[3].unit, "xH");
    // The bound follows from the formula in the source text: the share of current on the plane
    // side is 1/2 + atan(6.3)/pi = 0.5 + 0.45, about 95 %. The unit is multiples of h, not metres.
    EXPECT_EQ(cs[3].min, 6.3);
    EXPECT_EQ(cs[4].source,
              "Rule of thumb: a return via within 50 mil (1.27 mm) of a signal via that changes reference plane");
    // Lengths are held in metres: 50 mil x 25.4 um = 1.27 mm = 0.00127.
    EXPECT_EQ(cs[4].max, 0.00127);
    EXPECT_EQ(cs[5].source, "CISPR 32 / EN 55032 Class B (10 m) (CISPR 32 class B radiated, 10 m, quasi-peak: 30 "
                            "dBuV/m to 230 MHz, 37 dBuV/m to 1 GHz); estimated with Ott's small-loop model "
                            "(Electromagnetic Compatibility Engineering, Wiley, 2009), 0 dB margin for what the "
                            "estimate leaves out");
    for (const HS::Constraint& c : cs) {
        // Defaults are soft and sit at the lowest precedence seen in these tests, so a class rule
        // (20) or a net constraint (40) can take an object over from them.
        EXPECT_FALSE(c.hard) << c.id;
        EXPECT_EQ(c.precedence, 10) << c.id;
    }
}

TEST(HsRulesConstraints, UnstatedEmissionMarginIsZero) {
    HS::Design d = BvTest::hsDesign();
    // NaN stands for a margin nobody entered. It must become 0 in both the bound and the source
    // text, since a NaN minimum would leave the rule without a lower bound.
    d.emcMargin = kNaN;
    d.emcLimit = "fcc-b";
    const std::vector<HS::Constraint> cs = HS::Rules::constraintsOf(d);
    const HS::Constraint* e = byId(cs, "emission@board");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->min, 0);
    EXPECT_EQ(e->window(), ">= 0.0 dB");
    EXPECT_NE(e->source.find("FCC Part 15 Class B (3 m)"), std::string::npos);
    EXPECT_NE(e->source.find(", 0 dB margin"), std::string::npos);
    EXPECT_EQ(HS::Rules::emcLimitOf(d)->id, "fcc-b");
    // A limit id that names no known limit falls back to the Class B default rather than to null,
    // which is why the result can be dereferenced directly.
    d.emcLimit = "none";
    EXPECT_EQ(HS::Rules::emcLimitOf(d)->id, "cispr32-b");
}

TEST(HsRulesConstraints, ClassRules) {
    HS::Design d = BvTest::hsDesign();
    HS::ClassRules c = hsClass("HS");
    c.z0 = 50;
    c.tolerance = 10;
    c.zdiff = 90;
    // Both the time and the length form of the skew are set. The time form wins, so the one skew
    // rule of this class is in seconds, not metres.
    c.maxSkewTime = 5e-12;
    c.maxSkew = 0.0001;
    c.targetLength = 0.1;
    // Zero is a real limit, meaning no vias at all, and makes a rule. The unstated value is -1, as
    // the second class shows, so a test for "greater than zero" would lose this case.
    c.maxVias = 0;
    c.maxStub = 0.0005;
    c.minCoupling = 50;
    c.maxCrosstalk = 3;
    c.hard = true;
    HS::ClassRules bare = hsClass("BARE");
    bare.z0 = 50;
    // Without a tolerance the window closes onto the target, 50 to 50, instead of turning into NaN
    // bounds.
    bare.tolerance = kNaN;
    bare.maxSkew = 0.0002;
    bare.maxVias = -1;
    bare.hard = true;
    d.classes = {c, bare};
    const std::vector<HS::Constraint> cs = HS::Rules::constraintsOf(d);
    EXPECT_EQ(idsOf(cs)[0], "z0@class:HS");
    const HS::Constraint* z0 = byId(cs, "z0@class:HS");
    EXPECT_EQ(z0->target, 50);
    // The tolerance is a percentage of the target: 10 % of 50 is 5, giving 45 to 55.
    EXPECT_DOUBLE_EQ(z0->min, 45);
    EXPECT_DOUBLE_EQ(z0->max, 55);
    EXPECT_EQ(z0->unit, "ohm");
    EXPECT_EQ(z0->source, "Design Rules: net class 'HS'");
    EXPECT_EQ(z0->precedence, 20);
    EXPECT_EQ(byId(cs, "skew@class:HS")->unit, "s");
    const HS::Constraint* len = byId(cs, "length@class:HS");
    // A target length gets a fixed allowance of 25.4 um (1 mil) on each side, here 99.9746 to
    // 100.0254 mm, whatever the class tolerance says.
    EXPECT_EQ(len->min, 0.1 - 2.54e-5);
    EXPECT_EQ(len->max, 0.1 + 2.54e-5);
    EXPECT_EQ(byId(cs, "vias@class:HS")->max, 0);
    // Coupling stays soft even in a hard class, unlike crosstalk on the next line, so missing it
    // cannot fail a board.
    EXPECT_FALSE(byId(cs, "coupling@class:HS")->hard);
    EXPECT_TRUE(byId(cs, "crosstalk@class:HS")->hard);
    // Class rules come before the board defaults, class by class in the design's order. The second
    // class adds just two entries because its other values are unstated.
    const std::vector<std::string> order = {"z0@class:HS",        "zdiff@class:HS", "skew@class:HS",
                                            "length@class:HS",    "vias@class:HS",  "stub@class:HS",
                                            "coupling@class:HS",  "crosstalk@class:HS", "z0@class:BARE",
                                            "skew@class:BARE"};
    const std::vector<std::string> ids = idsOf(cs);
    // Must stop the test when the list is short: begin() + 10 below would otherwise run past the
    // end.
    ASSERT_GE(ids.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 10), order);
    EXPECT_EQ(byId(cs, "z0@class:BARE")->min, 50);
    EXPECT_EQ(byId(cs, "z0@class:BARE")->max, 50);
    // The length form of the skew rule is as hard as its class.
    EXPECT_EQ(byId(cs, "skew@class:BARE")->unit, "m");
    EXPECT_TRUE(byId(cs, "skew@class:BARE")->hard);
    EXPECT_EQ(byId(cs, "vias@class:BARE"), nullptr);
}

TEST(HsRulesConstraints, GroupsRailsAndReplacement) {
    HS::Design d = BvTest::hsDesign();
    // The last two numbers are the length and the time allowance. With both zero the group still
    // gets a rule, in metres with a maximum of 0; with both set the time wins, so T is judged at
    // 2e-12 s.
    d.groups = {{"G", {"A", "B"}, 0, 0}, {"T", {"A"}, 0.001, 2e-12}};
    HS::Rail r;
    r.net = "+3V3";
    r.voltage = 3.3;
    r.transient = 2;
    HS::Rail idle;
    idle.net = "+1V8";
    idle.voltage = 1.8;
    idle.transient = 0;
    idle.dc = 0.5;
    d.rails = {r, idle};
    // Has the same id as the board's crosstalk default, so it replaces that entry instead of
    // adding one. The copy made from it below keeps the id and replaces it once more.
    HS::Constraint replaced = hsConstraint(ConstraintType::Crosstalk, ScopeKind::Board, "", "%", kNaN, 2, true);
    HS::Constraint added = hsConstraint(ConstraintType::Length, ScopeKind::Net, "A", "m", kNaN, 0.05, true);
    HS::Constraint later = replaced;
    later.max = 1;
    d.constraints = {replaced, added, later};
    const std::vector<HS::Constraint> cs = HS::Rules::constraintsOf(d);
    const std::vector<std::string> ids = idsOf(cs);
    const std::vector<std::string> want = {"length_match@group:G",  "length_match@group:T",  "return_path@board",
                                           "critical_length@board", "crosstalk@board",       "plane_edge@board",
                                           "return_via@board",      "emission@board",        "decoupling@rail:+3V3",
                                           "pdn_impedance@rail:+3V3", "current_capacity@rail:+3V3",
                                           "decoupling@rail:+1V8",  "pdn_impedance@rail:+1V8",
                                           "current_capacity@rail:+1V8", "length@net:A"};
    EXPECT_EQ(ids, want);
    EXPECT_EQ(cs[0].unit, "m");
    EXPECT_EQ(cs[0].max, 0);
    EXPECT_EQ(cs[1].unit, "s");
    EXPECT_EQ(cs[1].max, 2e-12);
    // The later explicit constraint of one id wins, at the default's place.
    EXPECT_EQ(cs[4].max, 1);
    EXPECT_TRUE(cs[4].hard);
    EXPECT_EQ(cs[4].source, "test");
    // Equals 5 % of the rail voltage over the transient current: 3.3 x 0.05 / 2 = 0.0825 ohm.
    EXPECT_DOUBLE_EQ(cs[9].max, 0.0825);
    EXPECT_EQ(cs[9].precedence, 35);
    // This rail has a transient of 0, so dividing by it would give no usable target. The rule
    // stays in the list with an open maximum.
    EXPECT_TRUE(std::isnan(cs[12].max));
    // The stated dc current becomes the minimum capacity. The other rail states none, so its
    // minimum is open.
    EXPECT_EQ(cs[13].min, 0.5);
    EXPECT_TRUE(std::isnan(cs[10].min));
}

// Gives one net for each way of being high-speed or not: CLK and D0 through a class with a rule, P
// and N through a pair, G1 through a group. X has only the ruleless class and belongs to nothing.
// The group also names a net that does not exist, to show that this is tolerated.
HS::Design netsAndClasses() {
    HS::Design d = BvTest::hsDesign();
    HS::ClassRules hs = hsClass("HS");
    hs.z0 = 50;
    hs.tolerance = 10;
    d.classes = {hs, hsClass("SLOW")};
    d.nets = {hsNet("CLK", "HS"), hsNet("D0", "HS"), hsNet("P", "SLOW"), hsNet("N", "SLOW"), hsNet("G1", "SLOW"),
              hsNet("X", "SLOW")};
    d.pairs = {{"P", "N", "SLOW"}};
    d.groups = {{"G", {"G1", "MISSING"}, 0.001, 0}};
    return d;
}

// Lists the objects one rule ended up judging, in assignment order. The names carry their kind as
// a prefix, such as "net:" or "pair:", so a net and a pair cannot be confused.
std::vector<std::string> objectsOf(const std::vector<HS::Rules::Assignment>& as, const std::string& rule) {
    std::vector<std::string> out;
    for (const HS::Rules::Assignment& a : as)
        if (a.constraint.id == rule) out.push_back(a.object);
    return out;
}

TEST(HsRulesAssignments, HighSpeedNetsAndPrecedence) {
    HS::Design d = netsAndClasses();
    std::vector<std::string> hs;
    for (const HS::Net* n : HS::Rules::highSpeedNets(d)) hs.push_back(n->name);
    EXPECT_EQ(hs, (std::vector<std::string>{"CLK", "D0", "P", "N", "G1"}));

    // Competes with the class rule for CLK. As the higher precedence wins per object, CLK leaves
    // the class rule's list and D0 stays on it.
    HS::Constraint net = hsConstraint(ConstraintType::Z0, ScopeKind::Net, "CLK", "ohm", 40, 60);
    d.constraints = {net};
    // An empty filter means the whole design, not nothing.
    const std::vector<HS::Rules::Assignment> as = HS::Rules::assignments(d, {});
    EXPECT_EQ(objectsOf(as, "z0@net:CLK"), (std::vector<std::string>{"net:CLK"}));
    EXPECT_EQ(objectsOf(as, "z0@class:HS"), (std::vector<std::string>{"net:D0"}));
    EXPECT_EQ(objectsOf(as, "return_path@board"),
              (std::vector<std::string>{"net:CLK", "net:D0", "net:P", "net:N", "net:G1"}));
    // Length matching is judged once for the group as a whole, even though one of its members is
    // missing from the design.
    EXPECT_EQ(objectsOf(as, "length_match@group:G"), (std::vector<std::string>{"group:G"}));
    // Net 40 judges first, then the class rule.
    EXPECT_EQ(as.front().constraint.id, "z0@net:CLK");

    // A filter on one pair half keeps what touches it.
    const std::vector<HS::Rules::Assignment> only = HS::Rules::assignments(d, {"N"});
    // The loop below would pass without checking anything if the filter dropped every assignment.
    ASSERT_FALSE(only.empty());
    for (const HS::Rules::Assignment& a : only)
        EXPECT_TRUE(a.object == "net:N" || a.object == "pair:P / N") << a.constraint.id << " " << a.object;
    // Emission is judged on the pair, not on each half, whereas the return path above goes to the
    // halves one by one.
    EXPECT_EQ(objectsOf(only, "emission@board"), (std::vector<std::string>{"pair:P / N"}));
}

TEST(HsRulesAssignments, ProposedDisabledAndInterfaces) {
    HS::Design d = netsAndClasses();
    // No class or net of that name exists. The rule still yields one assignment, on the class
    // itself, so it does not vanish silently.
    HS::Constraint proposed = hsConstraint(ConstraintType::Length, ScopeKind::Class, "EMPTY", "m", kNaN, 0.1);
    proposed.state = HS::Constraint::State::Proposed;
    // Would outrank the class rule on D0 if it were active. Disabled, it must not displace it
    // either, so D0 stays under the class.
    HS::Constraint disabled = hsConstraint(ConstraintType::Z0, ScopeKind::Net, "D0", "ohm", 40, 60);
    disabled.state = HS::Constraint::State::Disabled;
    d.constraints = {proposed, disabled};
    // These nets have no class; their rules come from the interface profile alone. The part of the
    // id after '#' says which members a rule is for, here clock or data.
    d.nets.push_back(hsNet("QCLK", ""));
    d.nets.push_back(hsNet("QD0", ""));
    HS::Interface q;
    q.id = "q0";
    q.profile = "qspi";
    q.nets = {"QCLK", "QD0"};
    HS::Interface usb;
    usb.id = "u0";
    usb.profile = "usb3-ss";
    usb.variant = "usb3.0";
    usb.pairs = {"P / N"};
    usb.nets = {"X"};
    // Ties the pair to the "tx" role, which is what the profile's coupling rule selects. That rule
    // is judged on a lane object, not on the pair.
    usb.roles = {{"P / N", "tx"}};
    d.interfaces = {q, usb};
    const std::vector<HS::Rules::Assignment> as = HS::Rules::assignments(d, {});
    EXPECT_EQ(objectsOf(as, "length@class:EMPTY"), (std::vector<std::string>{"class:EMPTY"}));
    EXPECT_EQ(objectsOf(as, "z0@class:HS"), (std::vector<std::string>{"net:CLK", "net:D0"}));
    EXPECT_EQ(objectsOf(as, "spacing@interface:q0#clk"), (std::vector<std::string>{"net:QCLK"}));
    EXPECT_EQ(objectsOf(as, "spacing@interface:q0#data"), (std::vector<std::string>{"net:QD0"}));
    EXPECT_EQ(objectsOf(as, "insertion_loss@interface:u0#pair"), (std::vector<std::string>{"pair:P / N"}));
    EXPECT_EQ(objectsOf(as, "ac_coupling@interface:u0#tx"), (std::vector<std::string>{"lane:P / N"}));
    EXPECT_EQ(objectsOf(as, "zdiff@interface:u0"), (std::vector<std::string>{"pair:P / N"}));
    // A per-net rule opens the pair into its two halves and then adds the interface's single nets.
    EXPECT_EQ(objectsOf(as, "return_path@interface:u0"), (std::vector<std::string>{"net:P", "net:N", "net:X"}));

    // Without a selector the rule covers the whole interface: the pair stays one object and the
    // single net is another.
    HS::Constraint loss = hsConstraint(ConstraintType::InsertionLoss, ScopeKind::Interface, "u0", "dB", kNaN, 5);
    loss.id = "loss";
    d.constraints = {loss};
    EXPECT_EQ(objectsOf(HS::Rules::assignments(d, {}), "loss"), (std::vector<std::string>{"pair:P / N", "net:X"}));

    // The last argument says whether the name is a pair. An empty selector covers any member,
    // "pair" and "single" go by that shape, and other selectors go by role.
    EXPECT_TRUE(HS::Rules::detail::covers(usb, "", "X", false));
    EXPECT_TRUE(HS::Rules::detail::covers(usb, "pair", "P / N", true));
    EXPECT_FALSE(HS::Rules::detail::covers(usb, "single", "P / N", true));
    EXPECT_TRUE(HS::Rules::detail::covers(usb, "tx", "P / N", true));
    EXPECT_FALSE(HS::Rules::detail::covers(q, "data", "QCLK", false));
}

TEST(HsRulesConflicts, TiesWithDifferentWindows) {
    HS::Design d = netsAndClasses();
    HS::Constraint a = hsConstraint(ConstraintType::Z0, ScopeKind::Net, "CLK", "ohm", 45, 55);
    a.id = "a";
    HS::Constraint b = hsConstraint(ConstraintType::Z0, ScopeKind::Net, "CLK", "ohm", 40, 60);
    b.id = "b";
    // Same window under another id. Two such rules tie in precedence but cannot disagree, so they
    // are no conflict.
    HS::Constraint same = a;
    same.id = "same";
    d.constraints = {a, b};
    std::vector<HS::Rules::Conflict> cs = HS::Rules::conflicts(d);
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_EQ(cs[0].object, "net:CLK");
    EXPECT_EQ(cs[0].type, ConstraintType::Z0);
    EXPECT_EQ(cs[0].constraint_ids, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(cs[0].message, "equal precedence, different windows: raise one's precedence or disable the other");

    d.constraints = {a, same};
    EXPECT_TRUE(HS::Rules::conflicts(d).empty());

    // Two class rules below a net constraint: only the top precedence counts.
    HS::Constraint c1 = hsConstraint(ConstraintType::Length, ScopeKind::Class, "HS", "m", kNaN, 0.1);
    c1.id = "c1";
    HS::Constraint c2 = hsConstraint(ConstraintType::Length, ScopeKind::Class, "HS", "m", kNaN, 0.2);
    c2.id = "c2";
    HS::Constraint top = hsConstraint(ConstraintType::Length, ScopeKind::Net, "CLK", "m", kNaN, 0.3);
    // Would tie with "a" on CLK at a different window, but a disabled rule takes no part in the
    // comparison.
    HS::Constraint off = b;
    off.id = "off";
    off.state = HS::Constraint::State::Disabled;
    d.constraints = {c1, c2, top, off, a};
    // CLK is settled by its own net constraint, so the two class rules clash only where they are
    // the top ones, on D0.
    cs = HS::Rules::conflicts(d);
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_EQ(cs[0].type, ConstraintType::Length);
    EXPECT_EQ(cs[0].object, "net:D0");
    EXPECT_EQ(cs[0].constraint_ids, (std::vector<std::string>{"c1", "c2"}));
}

} // namespace

/*
 * Pins down the wording and lookups of the constraint vocabulary: types, scopes, bases and states,
 * and the text a constraint produces about itself. Type and basis ids are checked as round trips
 * from enum value to id and back, and values outside an enum must yield a fixed fallback. The text
 * tests build their constraints through one small helper, in which NaN stands for a number that is
 * not set, and compare whole strings, so a changed space or digit fails. The tests share no
 * changing state, so their order does not matter.
 */
#include "hs/constraints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// NaN compares unequal to everything, itself included, so an unset number has to be detected with
// std::isnan and not with ==.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Type, scope, hardness, basis and state keep their defaults, because window() is tested on unit
// and numbers alone; Describe fills in the type and scope itself. Leaving freq at 0 gives a text
// without an "at ..." suffix.
HS::Constraint make(const char* unit, double target, double min, double max, double freq = 0) {
    HS::Constraint c;
    c.unit = unit;
    c.target = target;
    c.min = min;
    c.max = max;
    c.freq = freq;
    return c;
}

TEST(HsConstraints, TypeTable) {
    struct Row { const char* id; const char* name; const char* why; };
    // The position of a row is the numeric value of its type, so a new type must be inserted here
    // at the same place as in the enum, and the three uses of 21 below must follow.
    const Row rows[] = {
        {"z0", "Impedance",
         "Every change of impedance along a net reflects part of the signal back; matching the track to "
         "the driver and termination keeps the edge clean."},
        {"zdiff", "Differential impedance",
         "A differential receiver is terminated for one impedance (90 ohm USB, 100 ohm Ethernet...); a "
         "pair that is not that impedance reflects and loses eye height."},
        {"skew", "Pair skew",
         "The two halves of a pair must arrive together; a late half turns part of the signal into "
         "common-mode noise that radiates and closes the eye."},
        {"length_match", "Length matching",
         "Parallel buses (DDR byte lanes, RGMII) are sampled by one clock; a net that arrives late eats "
         "the setup/hold margin."},
        {"length", "Length",
         "Some interfaces fix a length or delay (a clock that must arrive after its data, a maximum trace "
         "length for a protocol)."},
        {"vias", "Via count",
         "Each via is an impedance bump and a stub; fewer vias on a fast net mean fewer reflections."},
        {"stub", "Via stub",
         "The unused part of a through via is an open stub that resonates; near its resonance it notches "
         "the signal out."},
        {"coupling", "Pair coupling",
         "A pair is only differential where its halves run side by side at their gap; split apart, each "
         "half is a single line with a different impedance."},
        {"return_path", "Return path",
         "The return current flows in the plane right under the track; a slot or a missing plane forces "
         "it around, adding inductance, crosstalk and radiation."},
        {"critical_length", "Electrical length",
         "A track longer than about a sixth of its edge's travel time behaves as a transmission line: it "
         "needs a controlled impedance and termination; a shorter one does not."},
        {"delay", "Delay",
         "Interfaces budget time, not millimetres: the signal must arrive within the delay the standard "
         "allows the board (USB 2.0 gives a device 1 ns from chip to connector)."},
        {"crosstalk", "Crosstalk",
         "A track running beside another picks up part of every edge on it, through their mutual "
         "capacitance and inductance; too much and the victim sees false edges or a closed eye."},
        {"spacing", "Spacing",
         "Other copper close to a controlled line changes its impedance and couples noise into it; "
         "interfaces ask for a clear corridor around their pairs."},
        {"insertion_loss", "Insertion loss",
         "Copper and dielectric take energy from a fast edge, more at higher frequency: a serial link "
         "budgets the dB its channel may lose at the Nyquist frequency, and the board's traces spend most "
         "of the board's share. Low-loss laminate and shorter runs buy it back."},
        {"plane_edge", "Plane edge",
         "The return current spreads in the plane under the track; near the plane's edge part of it has "
         "nowhere to flow, the field fringes out and the board edge radiates."},
        {"return_via", "Return via",
         "When a signal changes layers its return current must change planes too; without a ground via "
         "(or a capacitor between different planes) right beside it, the return detours and the loop "
         "radiates."},
        {"emission", "Radiated emission",
         "Every switching current loop is a small antenna; its field grows with frequency squared, loop "
         "area and current. An estimate shows which nets are worth fixing before the EMC lab."},
        {"ac_coupling", "AC coupling",
         "Serial links block DC with a capacitor in each half of the transmit pair; too small and long "
         "runs of equal bits droop, too large and receiver detection fails."},
        {"pdn_impedance", "PDN impedance",
         "A load step drops the rail by its current times the supply network's impedance; keeping that "
         "impedance under V x ripple / I at every frequency keeps the rail in tolerance."},
        {"current_capacity", "Current capacity",
         "A track carrying more current than its cross-section can shed heats up; IPC-2221 relates width, "
         "copper and temperature rise."},
        {"decoupling", "Decoupling",
         "A decoupling capacitor only helps at high frequency when the loop to its pin is short: every "
         "millimetre of track adds inductance that the capacitor cannot cancel."},
    };
    const auto& all = HS::allConstraintTypes();
    // This has to be an ASSERT: the loop indexes the list up to 20, and a shorter list would be
    // read past its end.
    ASSERT_EQ(all.size(), 21u);
    for (int v = 0; v < 21; ++v) {
        const HS::ConstraintType t = all[static_cast<std::size_t>(v)];
        EXPECT_EQ(static_cast<int>(t), v);
        EXPECT_EQ(HS::constraintTypeId(t), rows[v].id);
        EXPECT_EQ(HS::constraintTypeName(t), rows[v].name);
        EXPECT_EQ(HS::constraintTypeWhy(t), rows[v].why);
        // The start value differs from the expected one in the other rows, so a lookup that
        // returns true without writing its result is noticed there.
        HS::ConstraintType out = HS::ConstraintType::Decoupling;
        ASSERT_TRUE(HS::constraintTypeFromId(rows[v].id, out));
        EXPECT_EQ(out, t);
    }
    // 21 is one past the last value. The id and name fall back to "?", while the explanation falls
    // back to an empty text.
    const auto bad = static_cast<HS::ConstraintType>(21);
    EXPECT_EQ(HS::constraintTypeId(bad), "?");
    EXPECT_EQ(HS::constraintTypeName(bad), "?");
    EXPECT_EQ(HS::constraintTypeWhy(bad), "");
    // A failed lookup must leave the caller's variable alone, hence the check for Skew after both
    // calls. "Z0" fails where "z0" succeeds, so ids are case-sensitive.
    HS::ConstraintType out = HS::ConstraintType::Skew;
    EXPECT_FALSE(HS::constraintTypeFromId("Z0", out));
    EXPECT_FALSE(HS::constraintTypeFromId("", out));
    EXPECT_EQ(out, HS::ConstraintType::Skew);
}

TEST(HsConstraints, ScopesBasesStates) {
    struct Row { HS::ScopeKind kind; const char* id; int precedence; };
    // From low to high the order is board, class, group, pair, interface, rail, net. Interface
    // (32) and rail (35) lie between pair (30) and net (40), so the numbers do not follow the
    // order of the rows.
    const Row rows[] = {{HS::ScopeKind::Board, "board", 10}, {HS::ScopeKind::Class, "class", 20},
                        {HS::ScopeKind::Group, "group", 25}, {HS::ScopeKind::Pair, "pair", 30},
                        {HS::ScopeKind::Net, "net", 40},     {HS::ScopeKind::Interface, "interface", 32},
                        {HS::ScopeKind::Rail, "rail", 35}};
    for (const Row& r : rows) {
        EXPECT_EQ(HS::scopeKindId(r.kind), r.id);
        EXPECT_EQ(HS::defaultPrecedence(r.kind), r.precedence);
    }
    // An unknown kind borrows the id of the board but not its precedence: it gets 0, below the 10
    // of a real board scope.
    EXPECT_EQ(HS::scopeKindId(static_cast<HS::ScopeKind>(9)), "board");
    EXPECT_EQ(HS::defaultPrecedence(static_cast<HS::ScopeKind>(9)), 0);

    // A scope id is kind, colon and name, and a constraint id puts the type id and "@" in front of
    // it. The name goes in unchanged, with its spaces and slash.
    HS::Scope s{HS::ScopeKind::Pair, "USB_DP / USB_DN"};
    EXPECT_EQ(s.id(), "pair:USB_DP / USB_DN");
    EXPECT_EQ(HS::makeConstraintId(HS::ConstraintType::Zdiff, s), "zdiff@pair:USB_DP / USB_DN");
    // A default scope is the board, whose id has neither colon nor name. The unknown type adds its
    // "?" fallback, which gives "?@board".
    EXPECT_EQ(HS::makeConstraintId(static_cast<HS::ConstraintType>(40), HS::Scope{}), "?@board");
    EXPECT_EQ((HS::Scope{HS::ScopeKind::Class, "DDR"}).id(), "class:DDR");

    // The target is preset to a rail named "keep", so a parser that writes the kind before it has
    // checked the name is caught. The inputs cover an empty name, a missing colon, a name given to
    // the board, wrong case, an empty kind, empty text and an unknown kind.
    const HS::Scope before{HS::ScopeKind::Rail, "keep"};
    for (const char* bad : {"net:", "net", "board:all", "Net:CLK", ":x", "", "bus:x"}) {
        HS::Scope out = before;
        EXPECT_FALSE(HS::parseScope(bad, out)) << bad;
        EXPECT_EQ(out.kind, before.kind);
        EXPECT_EQ(out.name, before.name);
    }
    HS::Scope out = before;
    ASSERT_TRUE(HS::parseScope("pair:A / B", out));
    EXPECT_EQ(out.kind, HS::ScopeKind::Pair);
    EXPECT_EQ(out.name, "A / B");
    // The text is split at its first colon, so "net:a:b" gives the name "a:b" and names may
    // contain colons.
    ASSERT_TRUE(HS::parseScope("net:a:b", out));
    EXPECT_EQ(out.kind, HS::ScopeKind::Net);
    EXPECT_EQ(out.name, "a:b");
    // The variable still holds "a:b" from the parse before, so the empty name shows that parsing
    // "board" clears it.
    ASSERT_TRUE(HS::parseScope("board", out));
    EXPECT_EQ(out.kind, HS::ScopeKind::Board);
    EXPECT_EQ(out.name, "");
    // Blanks round the name are kept, not trimmed; " usb0 " and "usb0" are therefore different
    // names.
    ASSERT_TRUE(HS::parseScope("interface: usb0 ", out));
    EXPECT_EQ(out.name, " usb0 ");

    const char* basisIds[] = {"design", "spec", "vendor", "rule_of_thumb", "physics"};
    const char* basisNames[] = {"Design rule", "Specification", "Vendor guideline", "Rule of thumb", "Physics"};
    for (int v = 0; v < 5; ++v) {
        EXPECT_EQ(HS::basisId(static_cast<HS::Basis>(v)), basisIds[v]);
        EXPECT_EQ(HS::basisName(static_cast<HS::Basis>(v)), basisNames[v]);
        HS::Basis b = HS::Basis::Physics;
        ASSERT_TRUE(HS::basisFromId(basisIds[v], b));
        EXPECT_EQ(static_cast<int>(b), v);
    }
    // Values beyond either end of the enum fall back to the design rule, unlike types, which
    // answer "?".
    EXPECT_EQ(HS::basisId(static_cast<HS::Basis>(7)), "design");
    EXPECT_EQ(HS::basisName(static_cast<HS::Basis>(-1)), "Design rule");
    HS::Basis b = HS::Basis::Vendor;
    EXPECT_FALSE(HS::basisFromId("Design", b));
    EXPECT_EQ(b, HS::Basis::Vendor);

    EXPECT_EQ(HS::constraintStateId(HS::Constraint::State::Accepted), "accepted");
    EXPECT_EQ(HS::constraintStateId(HS::Constraint::State::Proposed), "proposed");
    EXPECT_EQ(HS::constraintStateId(HS::Constraint::State::Disabled), "disabled");
    EXPECT_EQ(HS::constraintStateId(static_cast<HS::Constraint::State>(5)), "accepted");

    HS::Constraint fresh;
    // With all three numbers unset, a fresh constraint carries no limit until the caller sets one,
    // although it is already hard and accepted.
    EXPECT_TRUE(std::isnan(fresh.target) && std::isnan(fresh.min) && std::isnan(fresh.max));
    EXPECT_TRUE(fresh.hard);
    EXPECT_EQ(fresh.basis, HS::Basis::Design);
    EXPECT_EQ(fresh.state, HS::Constraint::State::Accepted);
    EXPECT_EQ(fresh.scope.kind, HS::ScopeKind::Board);
}

TEST(HsConstraints, Windows) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { HS::Constraint c; const char* window; };
    // The percentage is (55 - 50) / 50 = 10 %, and stays so with a minimum of 40, which lies 20 %
    // below. A missing or zero target, or lengths in metres, give the plain range. Counts round
    // halves away from zero (2.5 to 3, -2.5 to -3), and -0.4 prints as 0 without a sign. The 301
    // digits of 1e300 are cut to 63. An infinite limit counts as unset, so 50 with -inf and 55
    // leaves just "<= 55.0 ohm". The frequency is added to one-sided limits and lone targets, not
    // to the dB range.
    const Case cases[] = {
        {make("ohm", 50, 45, 55), "50.0 ohm +-10 % (45.0 ohm - 55.0 ohm)"},
        {make("ohm", 50, 40, 55), "50.0 ohm +-10 % (40.0 ohm - 55.0 ohm)"},
        {make("ohm", kNaN, 45, 55), "45.0 ohm - 55.0 ohm"},
        {make("ohm", 0, 45, 55), "45.0 ohm - 55.0 ohm"},
        {make("m", 50, 0.001, 0.002), "1.000 mm - 2.000 mm"},
        {make("m", kNaN, kNaN, 0.025), "<= 25.000 mm"},
        {make("dB", kNaN, kNaN, 6.5, 4e9), "<= 6.5 dB at 4 GHz"},
        {make("dB", kNaN, 1, 6.5, 4e9), "1.0 dB - 6.5 dB"},
        {make("count", kNaN, kNaN, 2), "<= 2"},
        {make("count", kNaN, kNaN, 2.5), "<= 3"},
        {make("count", kNaN, -2.5, kNaN), ">= -3"},
        {make("count", kNaN, -0.4, kNaN), ">= 0"},
        {make("count", kNaN, kNaN, 1e300), "<= 100000000000000005250476025520442024870446858110815915491585411"},
        {make("%", kNaN, 80, kNaN), ">= 80 %"},
        {make("s", kNaN, kNaN, 1e-9), "<= 1 ns"},
        {make("F", kNaN, 1e-7, kNaN), ">= 100 nF"},
        {make("A", 2, kNaN, kNaN), "2 A"},
        {make("xW", kNaN, 3, kNaN), ">= 3.0 x W"},
        {make("xH", kNaN, kNaN, 1.25), "<= 1.2 x H"},
        {make("", kNaN, kNaN, kNaN), "(informational)"},
        {make("ohm", 90, kNaN, kNaN), "90.0 ohm"},
        {make("ohm", 90, kNaN, kNaN, 1e6), "90.0 ohm at 1 MHz"},
        {make("V", kNaN, 1.5, kNaN), ">= 1.500 V"},
        {make("", kNaN, kNaN, 2), "<= 2.000 "},
        {make("ohm", 50, -inf, 55), "<= 55.0 ohm"},
        {make("m", kNaN, inf, kNaN), "(informational)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.c.window(), c.window);
}

TEST(HsConstraints, Describe) {
    HS::Constraint c = make("m", kNaN, kNaN, 0.025);
    c.type = HS::ConstraintType::Length;
    c.scope = {HS::ScopeKind::Net, "CLK"};
    EXPECT_EQ(c.describe(), "Length <= 25.000 mm on net CLK");
    // Hard is the default and goes unmentioned; clearing the flag appends "(soft)" after the
    // scope.
    c.hard = false;
    EXPECT_EQ(c.describe(), "Length <= 25.000 mm on net CLK (soft)");

    // The window is placed whole between type name and scope; its tolerance is (99 - 90) / 90 = 10
    // %.
    HS::Constraint z = make("ohm", 90, 81, 99);
    z.type = HS::ConstraintType::Zdiff;
    z.scope = {HS::ScopeKind::Pair, "USB_DP / USB_DN"};
    EXPECT_EQ(z.describe(), "Differential impedance 90.0 ohm +-10 % (81.0 ohm - 99.0 ohm) on pair USB_DP / USB_DN");

    struct Row { HS::Scope scope; const char* text; };
    // Class and group names are quoted, the other names are not, and the board is spelled out as
    // the nets it covers. An unknown kind adds no text, so the sentence then ends in "on " with
    // its trailing blank.
    const Row rows[] = {
        {{HS::ScopeKind::Board, ""}, "every high-speed net"}, {{HS::ScopeKind::Class, "DDR"}, "class 'DDR'"},
        {{HS::ScopeKind::Group, "BYTE0"}, "group 'BYTE0'"},  {{HS::ScopeKind::Pair, "A / B"}, "pair A / B"},
        {{HS::ScopeKind::Interface, "usb0"}, "interface usb0"}, {{HS::ScopeKind::Rail, "3V3"}, "rail 3V3"},
        {{static_cast<HS::ScopeKind>(8), "x"}, ""},
    };
    HS::Constraint v = make("count", kNaN, kNaN, 2);
    v.type = HS::ConstraintType::Vias;
    for (const Row& r : rows) {
        v.scope = r.scope;
        EXPECT_EQ(v.describe(), std::string("Via count <= 2 on ") + r.text);
    }
}

} // namespace

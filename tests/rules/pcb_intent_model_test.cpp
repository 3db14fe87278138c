/*
 * Pins down how the intent model counts, ranks, prints and imports layout constraints. Provenance
 * turns its `by`, `cites` and `vouched` values into an authority number and a phrase, and
 * `describe` prints an Intent as a text sheet whose lines end in a short tag drawn from the same
 * values. `fromContract` turns a component's relations and pins into a list of edits, which
 * `apply` can then add to an Intent. Identifiers, wording and order are compared exactly, so a
 * change to any of them in the rules shows up here.
 */
#include "rules/pcb_intent.h"

#include <gtest/gtest.h>

using namespace AIPcbIntent;

namespace {

// The order is by, cites, vouched. A lone argument therefore means a source with neither a
// citation nor a person behind it, the weakest kind of provenance.
Provenance prov(std::string by, std::string cites = "", bool vouched = false) {
    return Provenance{std::move(by), std::move(cites), vouched};
}

} // namespace

TEST(PcbIntentModel, EmptyAndSize) {
    Intent in;
    EXPECT_TRUE(in.empty());
    EXPECT_EQ(in.size(), 0u);

    in.criticalNets = {"CLK"};
    EXPECT_FALSE(in.empty());
    EXPECT_EQ(in.size(), 1u);

    // Size adds up the entries of the separate lists, and each critical net counts as one: 2
    // arrays + 1 apart + 3 nets = 6.
    in.arrays.resize(2);
    in.apart.resize(1);
    in.criticalNets = {"CLK", "SDA", "SCL"};
    EXPECT_EQ(in.size(), 6u);

    // The copy must be taken before the move, since `in` has no dependable contents afterwards.
    Intent copy = in;
    Intent moved = std::move(in);
    EXPECT_EQ(moved.size(), 6u);
    EXPECT_EQ(copy.criticalNets, moved.criticalNets);
}

TEST(PcbIntentModel, AuthorityAndDescription) {
    struct Case {
        Provenance p;
        int authority;
        std::string describe;
    };
    // The rows run from strongest to weakest. The user outranks a vouching person, who outranks a
    // bare citation. Matching is by exact spelling: "User" with a capital is not the user, so that
    // row reaches 3 through vouching. A contract and an empty source share authority 1 and differ
    // in wording alone.
    const std::vector<Case> cases = {
        {prov("user", "DS-4.2", true), 4, "you asked for it"},
        {prov("User", "", true), 3, "a person vouched for it"},
        {prov("", "DS-4.2", true), 3, "a person vouched for it"},
        {prov("", "DS-4.2"), 2, "it cites DS-4.2"},
        {prov("contract"), 1, "the contract proposed it and nobody can check it"},
        {prov(""), 1, "nobody can check it"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.p.authority(), c.authority) << c.describe;
        EXPECT_EQ(c.p.describe(), c.describe);
    }
}

TEST(PcbIntentSheet, EmptyIntentIsOneSentence) {
    EXPECT_EQ(describe(Intent{}),
              "No layout intent has been stated: nothing here says which parts belong together, which must stay apart, "
              "or which nets are sensitive. Every placement is then judged on wire length alone.");
}

TEST(PcbIntentSheet, OnlyCriticalNets) {
    Intent in;
    in.criticalNets = {"USB_DP"};
    EXPECT_EQ(describe(in), "1 constraint(s):\n  CRITICAL nets: USB_DP\n");
}

TEST(PcbIntentSheet, GoldenText) {
    Intent in;
    // Nine slots with one blank. The blank is skipped without using up one of the six printed
    // names, so the list runs to D7 and ends in an ellipsis. The next array has exactly six
    // members and prints them all.
    in.arrays.push_back({"leds", {"D1", "D2", "D3", "D4", "", "D6", "D7", "D8", "D9"}, 3, 3, 5, 4.5, "", 90,
                         "status matrix", prov("user", "X")});
    in.arrays.push_back({"keys", {"S1", "S2", "S3", "S4", "S5", "S6"}, 2, 3, 12.7, 12.7, "bottom", 0, "keypad",
                         prov("rule")});
    in.together.push_back({"dec", {"U1", "C1", "C2"}, 3, "decoupling", prov("", "X")});
    in.together.push_back({"dec2", {"U2", "C5"}, 2.5, "decoupling", prov("", "X", true)});
    in.apart.push_back({"sep", "U1", "L1", 8, "noise", prov("", "", true)});
    in.layerHints.push_back({"clk-top", "CLK", 0, "short stubs", prov("contract")});
    in.returnPaths.push_back({"clk-ret", "CLK", 1, "return current", prov("user")});
    // The 0.5 does not reach the printed line, so a changed distance here would leave the sheet
    // the same.
    in.guards.push_back({"sw", "SW", 0.5, "switching node", prov("contract", "DS-7")});
    in.thermals.push_back({"hot", "U2", 2.5, "regulator", prov("")});
    in.thermals.push_back({"hot2", "Q1", 3, "switch", prov("")});
    in.edges.push_back({"usb", "J1", "left", "cable entry", prov("user")});
    in.criticalNets = {"CLK", "USB_DP"};

    // The count is of constraints, not lines: 2 arrays, 2 togethers, 5 single entries, 2 thermals
    // and 2 critical nets make 13, while both nets share one line. The tag is picked in the order
    // user, citation, vouched, unchecked. A vouched entry that cites X thus shows [X], although
    // vouching ranks higher in authority.
    EXPECT_EQ(describe(in),
              "13 constraint(s):\n"
              "  ARRAY \"leds\" 3 x 3 at 5.00 x 4.50 mm: D1, D2, D3, D4, D6, D7, … — status matrix [you]\n"
              "  ARRAY \"keys\" 2 x 3 at 12.70 x 12.70 mm, bottom: S1, S2, S3, S4, S5, S6 — keypad [unchecked]\n"
              "  TOGETHER \"dec\" within 3.00 mm: U1, C1, C2 — decoupling [X]\n"
              "  TOGETHER \"dec2\" within 2.50 mm: U2, C5 — decoupling [X]\n"
              "  APART \"sep\" at least 8.00 mm: U1 from L1 — noise [vouched]\n"
              "  LAYER \"clk-top\": net CLK on layer 0 — short stubs [unchecked]\n"
              "  RETURN \"clk-ret\": net CLK needs an unbroken plane on layer 1 — return current [you]\n"
              "  GUARD \"sw\": net SW — switching node [DS-7]\n"
              "  THERMAL \"hot\": U2 at 2.5 W — regulator [unchecked]\n"
              "  THERMAL \"hot2\": Q1 at 3.0 W — switch [unchecked]\n"
              "  EDGE \"usb\": J1 at the left edge — cable entry [you]\n"
              "  CRITICAL nets: CLK, USB_DP\n");
}

// ---- Intent from component contracts ----

namespace {

ContractView::Relation rel(std::string kind, std::vector<std::string> parts, std::string why = "",
                           std::string clause = "") {
    return {std::move(kind), std::move(parts), std::move(why), std::move(clause)};
}

} // namespace

TEST(PcbIntentContract, RelationsBecomeKeepTogethers) {
    ContractView v;
    v.ref = "U1";
    v.vouched = true;
    // The number in an id is a counter, not the position in this list. The first relation takes 1,
    // the unknown kind and the one without parts take nothing, the flyback takes 2, and the
    // resistor gets 3.
    v.relations = {rel("decoupling_cap", {"C1", "C2"}, "", "DS-3.1"), rel("bogus_kind", {"R1"}),
                   rel("cap_to_gnd", {}), rel("flyback_diode", {"U1"}), rel("series_resistor", {"R5", "U1", "R5"}, "damping")};
    const std::vector<Edit> edits = fromContract(v);
    ASSERT_EQ(edits.size(), 2u);

    EXPECT_EQ(edits[0].action, "keep_together");
    EXPECT_EQ(edits[0].id, "U1-decoupling_cap-1");
    EXPECT_EQ(edits[0].members, (std::vector<std::string>{"U1", "C1", "C2"}));
    // The distance comes from the kind of relation: 3 mm for a decoupling capacitor, 10 mm for a
    // series resistor.
    EXPECT_EQ(edits[0].withinMm, 3);
    // An empty reason is replaced by one built from the kind and the part.
    EXPECT_EQ(edits[0].why, "decoupling_cap for U1");
    EXPECT_EQ(edits[0].provenance.by, "contract");
    EXPECT_EQ(edits[0].provenance.cites, "DS-3.1");
    EXPECT_TRUE(edits[0].provenance.vouched);

    // The flyback relation names only U1 itself: dropped, but it advanced the counter.
    EXPECT_EQ(edits[1].id, "U1-series_resistor-3");
    // The contract's own part goes first and is removed from the listed parts, so U1 appears once.
    // Other repeats are kept, hence R5 twice.
    EXPECT_EQ(edits[1].members, (std::vector<std::string>{"U1", "R5", "R5"}));
    EXPECT_EQ(edits[1].withinMm, 10);
    EXPECT_EQ(edits[1].why, "damping");
    EXPECT_EQ(edits[1].provenance.cites, "");
    // Fields that a keep_together has no use for stay at their defaults.
    EXPECT_EQ(edits[1].minMm, 0);
    EXPECT_TRUE(edits[1].net.empty());
}

TEST(PcbIntentContract, ExampleFromFourRelations) {
    ContractView v;
    v.ref = "U1";
    v.relations = {rel("decoupling_cap", {"C1", "C2"}), rel("bogus_kind", {"R1"}), rel("cap_to_gnd", {}),
                   rel("series_resistor", {"R5"})};
    const std::vector<Edit> edits = fromContract(v);
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0].id, "U1-decoupling_cap-1");
    // With no self-naming relation in between, the counter goes straight from 1 to 2.
    EXPECT_EQ(edits[1].id, "U1-series_resistor-2");
    EXPECT_EQ(edits[1].members, (std::vector<std::string>{"U1", "R5"}));
    EXPECT_FALSE(edits[1].provenance.vouched);
}

TEST(PcbIntentContract, PinRoles) {
    ContractView v;
    v.ref = "U1";
    // Switch and crystal pins need a net name, so pins 3 and 7 yield nothing. Pin 4 yields two
    // edits, a guard and a critical net; pins 5 and 6 one each; both thermal pads one each, net or
    // not; the enable pin none. That makes 6.
    v.pins = {{"3", "switch_node", ""}, {"4", "switch_node", "SW"}, {"5", "xtal_in", "XI"}, {"6", "xtal_out", "XO"},
              {"7", "xtal_in", ""},     {"9", "thermal_pad", ""},   {"10", "thermal_pad", "GND"}, {"11", "enable", "EN"}};
    const std::vector<Edit> edits = fromContract(v);
    ASSERT_EQ(edits.size(), 6u);

    EXPECT_EQ(edits[0].action, "guard");
    EXPECT_EQ(edits[0].id, "U1-switch-4");
    EXPECT_EQ(edits[0].net, "SW");
    EXPECT_EQ(edits[0].minMm, 0.5);
    EXPECT_EQ(edits[0].why,
              "pin 4 of U1 is a switching node: keep its copper small and away from anything sensitive");
    EXPECT_EQ(edits[0].provenance.by, "contract");

    const std::vector<std::string> critical = {"SW", "XI", "XO"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(edits[1 + i].action, "critical_net");
        EXPECT_EQ(edits[1 + i].net, critical[i]);
        // A critical net is identified by its name, so the edit carries neither id nor provenance.
        EXPECT_TRUE(edits[1 + i].id.empty());
        EXPECT_TRUE(edits[1 + i].provenance.by.empty());
    }

    for (std::size_t i = 4; i < 6; ++i) {
        EXPECT_EQ(edits[i].action, "thermal");
        // The id is built from the part without the pin, so two pads on one part collide. The
        // apply call below depends on this.
        EXPECT_EQ(edits[i].id, "U1-thermal");
        EXPECT_EQ(edits[i].ref, "U1");
        EXPECT_EQ(edits[i].watts, 1);
    }
    EXPECT_EQ(edits[4].why, "U1 has a thermal pad (pin 9), so it needs copper to spread into — the power figure is a "
                            "placeholder until somebody reads it off the datasheet");

    // Applied with checks, the second thermal of the same part is refused.
    Intent out;
    // Edits are numbered from 1 in the message. The first is accepted and claims the id, so the
    // second is the one refused.
    EXPECT_EQ(apply(Intent{}, {edits[4], edits[5]}, out, true), "edit 2 (thermal): \"U1-thermal\" is already taken");
    EXPECT_TRUE(fromContract(ContractView{}).empty());
}

// Placement order from the circuit: stage recipes and their order, shunts read as ohms,
// regroup, the order's text and the currents of the switch nodes.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "place/order/place_order.h"
#include "place/order/place_order_detail.h"
#include "place/place_fixture.h"
#include "rules/pcb_roles.h"

namespace {

using AIPcbMetrics::Part;
using namespace AIPlaceOrder;

// Builds boards from references, net names and values alone and checks what the placement order
// makes of them. The main test feeds powerBoard() and the hand-written powerReading() to read(),
// then follows the stages, their anchors and the tier of each part down to the text of describe().
// The other tests cover shunt values, a board with nothing to order, the shortened text for many
// bridges, and regroup() and carries() called directly. Stages are checked by index, so a part
// added to powerBoard() can shift the later expectations.
Part part(const std::string& ref, const std::vector<std::string>& nets, const std::string& value = "") {
    // Parts share one origin and one box, so a result can come only from references, nets and
    // values, not from geometry.
    Part p = BvTest::part(ref, 0, 0, -1, -1, 1, 1);
    p.value = value;
    for (std::size_t k = 0; k < nets.size(); ++k)
        p.pads.push_back(BvTest::pad(std::to_string(k + 1), nets[k], 0, 0, 0.5, 0.5));
    return p;
}

// Two half-bridges between VIN and GND, on SW1 and SW2, each with a driver behind gate resistors.
// Around them stand shunts, a regulator, a crystal and the controller U2.
AIPcbMetrics::Board powerBoard() {
    AIPcbMetrics::Board b;
    b.parts.push_back(part("Q1", {"GH1", "VIN", "SW1"}));
    b.parts.push_back(part("Q2", {"GL1", "SW1", "GND"}));
    b.parts.push_back(part("Q3", {"GH2", "VIN", "SW2"}));
    b.parts.push_back(part("Q4", {"GL2", "SW2", "GND"}));
    b.parts.push_back(part("U1", {"HO1", "LO1", "BST1", "PWM", "ISNS_P", "GND", "VCC"}));
    b.parts.push_back(part("U3", {"HO2", "LO2", "PWM", "GND", "VCC"}));
    // U1 is not on a gate net itself: it reaches Q1 only through this resistor, HO1 to GH1, and Q2
    // through R2.
    b.parts.push_back(part("R1", {"HO1", "GH1"}));
    b.parts.push_back(part("R2", {"GL1", "LO1"}));
    b.parts.push_back(part("C1", {"BST1", "SW1"}));
    b.parts.push_back(part("R3", {"HO2", "GH2"}));
    b.parts.push_back(part("R4", {"LO2", "GL2"}));
    // A part on SW1 beyond the switches and the boot capacitor. SW2 has none, which is what sets
    // the two bridges apart in the anchor and carries() checks.
    b.parts.push_back(part("J1", {"SW1", "X"}));
    b.parts.push_back(part("U2", {"PWM", "VCC", "GND", "XI", "XO"}));
    b.parts.push_back(part("R10", {"ISNS_P", "ISNS_N"}, "0R005"));
    b.parts.push_back(part("U4", {"ISNS_P", "AMP_N", "VCC", "GND", "OUT"}));
    // U4 touches ISNS_P directly but ISNS_N only through this resistor, so R11 has to join the
    // sense stage along with the amplifier.
    b.parts.push_back(part("R11", {"ISNS_N", "AMP_N"}, "100"));
    // R12 to R14 straddle the shunt limit: 100m and 0.1 are both 0.1 ohm and get no stage, while
    // 99m, 0.099 ohm, does.
    b.parts.push_back(part("R12", {"A", "B"}, "100m"));
    b.parts.push_back(part("R13", {"C", "D"}, "99m"));
    b.parts.push_back(part("R14", {"E", "F"}, "0.1"));
    // Same value as R10 and on nets of its own like R13, yet it gets no sense stage: its reference
    // prefix is RS, not R.
    b.parts.push_back(part("RS1", {"G", "H"}, "0R005"));
    b.parts.push_back(part("U5", {"VIN", "SWB", "FB", "GND", "EN"}));
    b.parts.push_back(part("L1", {"SWB", "5V"}));
    b.parts.push_back(part("C5", {"VIN", "GND"}));
    b.parts.push_back(part("Y1", {"XI", "XO"}));
    b.parts.push_back(part("C6", {"XI", "GND"}));
    return b;
}

AIPcbRoles::Analysis powerReading() {
    AIPcbRoles::Analysis a;
    AIPcbRoles::Block buck;
    buck.id = "buck:U5";
    buck.kind = "switching_regulator";
    buck.roles = {{"ic", "U5"}, {"inductor", "L1"}, {"switch_node", "SWB"}, {"input_cap", "C5"}, {"diode", "D99"}};
    AIPcbRoles::Block xtal;
    xtal.id = "xtal:Y1";
    xtal.kind = "crystal";
    // C404 is not on the board and must drop out of the clock stage, which keeps Y1 and C6.
    xtal.parts = {"Y1", "C6", "C404"};
    xtal.roles = {{"ic", "U2"}};
    // The crystal goes in first on purpose: the hot loop must still come out ahead of the clock,
    // so stage order cannot follow block order.
    a.blocks = {xtal, buck};
    return a;
}

TEST(PlaceOrderStages, RecipesInTierOrder) {
    const Order o = read(powerBoard(), powerReading());
    std::vector<std::string> names;
    for (const Stage& s : o.stages) names.push_back(s.name);
    // U2 appears twice because PWM ties it to both drivers: control stages are listed driver by
    // driver, U2 and U4 for U1, then U2 for U3.
    EXPECT_EQ(names, (std::vector<std::string>{"bridge SW1", "bridge SW2", "hot loop buck:U5", "drive U1", "drive U3",
                                               "sense R10", "sense R13", "clock xtal:Y1", "control U2", "control U4",
                                               "control U2"}));
    EXPECT_EQ(o.stages[0].anchor, "J1");
    // Roles in key order; the diode is not on the board and the switch node is a net.
    EXPECT_EQ(o.stages[2].parts, (std::vector<std::string>{"U5", "L1", "C5"}));
    EXPECT_EQ(o.stages[3].parts, (std::vector<std::string>{"U1", "R1", "R2", "C1"}));
    // A drive stage is anchored on the high switch of the bridge it drives, here Q1 for U1.
    EXPECT_EQ(o.stages[3].anchor, "Q1");
    EXPECT_EQ(o.stages[4].parts, (std::vector<std::string>{"U3", "R3", "R4"}));
    // The driver U1 reaches both shunt nets too but is never the amplifier.
    EXPECT_EQ(o.stages[5].parts, (std::vector<std::string>{"R10", "R11", "U4"}));
    EXPECT_EQ(o.stages[6].parts, (std::vector<std::string>{"R13"}));
    EXPECT_EQ(o.stages[7].parts, (std::vector<std::string>{"Y1", "C6"}));
    // U4 shares the driver's signal net ISNS_P, so it also counts as a controller of U1.
    EXPECT_EQ(o.stages[8].anchor, "U1");
    EXPECT_EQ(o.stages[9].anchor, "U1");
    EXPECT_EQ(o.stages[10].anchor, "U3");
    EXPECT_EQ(o.tierOf.at("U2"), 3);
    // U4 stands in a sense stage and in a control stage; the earlier tier is the one kept, 1
    // rather than 3.
    EXPECT_EQ(o.tierOf.at("U4"), 1);
    EXPECT_EQ(o.tierOf.at("Y1"), 2);
    EXPECT_EQ(o.tierOf.at("Q1"), 0);
    EXPECT_EQ(o.tierOf.count("R12"), 0u);
    BvTest::expectGolden("place/data/order.golden.txt", describe(o));
}

TEST(PlaceOrderStages, ShuntValues) {
    struct Case {
        const char* text;
        double ohms;
    };
    // R serves as a decimal point, so 0R005 is 0.005, but digits after another multiplier are not
    // read: 2k2 gives 2000 and 4u7 gives 4e-6. Case matters, with 5m milli and 1M mega. Reading
    // stops at the first character that does not fit, so 0x1p3 gives 0 and 2e gives 2, while text
    // without a finite number gives -1.
    const Case cases[] = {{"0R005", 0.005}, {"R010", 0.010}, {"5m", 0.005},  {"5mR", 0.005}, {"0.02", 0.02},
                          {"2k2", 2000},    {"1R", 1},       {"4u7", 4e-6}, {"1M", 1e6},    {"10 1%", 10},
                          {"", -1},         {"inf", -1},     {"nan", -1},     {"0x1p3", 0},   {"-", -1},
                          {"1e-3", 0.001},  {"2e", 2}};
    for (const Case& c : cases) EXPECT_NEAR(detail::ohms(c.text), c.ohms, 1e-12) << c.text;
}

TEST(PlaceOrderStages, NothingToOrder) {
    AIPcbMetrics::Board b;
    b.parts.push_back(part("R1", {"A", "B"}, "10k"));
    const Order o = read(b, AIPcbRoles::Analysis{});
    EXPECT_TRUE(o.stages.empty());
    EXPECT_TRUE(o.tierOf.empty());
    // The text is never empty: the heading stays and one line says that the wire decides.
    EXPECT_EQ(describe(o), "PLACEMENT ORDER \u2014 read from the circuit, not from the parts' sizes\n"
                           "  no switching stage, drive, sense or clock read: the parts go by their wire\n");
}

TEST(PlaceOrderStages, ManyBridgesAndSummaryLine) {
    AIPcbMetrics::Board b;
    // Bridge i takes Q(2i-1) and Q(2i), so i = 3 gives Q5 over Q6 on SW3.
    for (int i = 1; i <= 8; ++i) {
        const std::string n = std::to_string(i);
        b.parts.push_back(part("Q" + std::to_string(2 * i - 1), {"GH" + n, "VIN", "SW" + n}));
        b.parts.push_back(part("Q" + std::to_string(2 * i), {"GL" + n, "SW" + n, "GND"}));
    }
    const std::string text = describe(read(b, AIPcbRoles::Analysis{}));
    EXPECT_NE(text.find("  half-bridges: 8\n"), std::string::npos) << text;
    // Eight bridges with two left over means the list stops after six; the stage list folds
    // sooner, from SW3 on.
    EXPECT_NE(text.find("    +2 more\n"), std::string::npos);
    EXPECT_NE(text.find("    0. and bridge SW3, SW4, SW5, SW6, SW7, SW8, alike\n"), std::string::npos) << text;
}

TEST(PlaceOrderStages, RegroupAndCarries) {
    Order o;
    o.channels = {{"1", "CH1", {"R1", "C1"}}, {"2", "CH2", {"R2", "C2"}}};
    // The 7 is a marker that must not survive: regroup() sets the order afresh, to -1 where no
    // part has a tier.
    AIPcbPlacer::Group all{"main", {"R1", "R2"}, 7};
    AIPcbPlacer::Group rest{"rest", {"U1", "R9", "C1"}, 7};
    auto out = regroup({all, rest}, o);
    // Both parts of "main" move to their channels, so that group disappears; "rest" only loses C1
    // and comes after the channels.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].name, "channel CH1");
    EXPECT_EQ(out[2].refs, (std::vector<std::string>{"U1", "R9"}));
    for (const auto& g : out) EXPECT_EQ(g.order, -1);
    o.tierOf = {{"C2", 3}, {"R2", 1}, {"R9", 2}};
    out = regroup({all, rest}, o);
    EXPECT_EQ(out[0].order, -1);
    EXPECT_EQ(out[1].order, 1);
    // U1 has no tier and is passed over, so R9 alone gives the group its 2.
    EXPECT_EQ(out[2].order, 2);

    const AIPcbMetrics::Board b = powerBoard();
    // SW2 is a bridge node too, but no lead part sits on it, so it gets no entry.
    EXPECT_EQ(carries(b, 12), (std::map<std::string, double>{{"SW1", 12}}));
    EXPECT_TRUE(carries(b, 0).empty());
    // NaN is neither above nor below zero, so it needs its own check beside the zero current.
    EXPECT_TRUE(carries(b, std::nan("")).empty());
}

} // namespace

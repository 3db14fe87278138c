// Block model: satellites and their anchors, roles and pins, blocks, links, folds and notes;
// the model report, separations and the free-space map.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "place/blocks/blocks.h"
#include "place/blocks/blocks_detail.h"
#include "place/pcb_explain.h"
#include "place/place_fixture.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_roles.h"
#include "rules/pcb_rules.h"

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;

void net(Board& b, const std::string& name, const std::string& kind) {
    AIPcbMetrics::Board::Net n;
    n.name = name;
    n.kind = kind;
    b.nets.push_back(n);
}

// A chip of `nets.size()` pads in a row, unconnected pads added up to five.
Part chip(const std::string& ref, double x, double y, std::vector<std::string> nets) {
    while (nets.size() < 5) nets.push_back("");
    // Pads sit 1 mm apart, the outer two 1 mm inside the box: five pads give w = 6 with pads at x
    // = -2 to 2, seven give w = 8 with pads at -3 to 3. The filling up to five runs first, so no
    // chip is narrower than 6 mm.
    const double w = 1.0 + static_cast<double>(nets.size());
    Part p = BvTest::part(ref, x, y, -w / 2, -2, w / 2, 2);
    // Pad names count from 1, so the net at index 0 lands on pin 1. The pin numbers that the role
    // tests expect depend on this order.
    for (std::size_t i = 0; i < nets.size(); ++i)
        p.pads.push_back(BvTest::pad(std::to_string(i + 1), nets[i], -w / 2 + 1 + static_cast<double>(i), 1.5, 0.5, 0.8));
    return p;
}

Part withValue(Part p, const std::string& value) {
    p.value = value;
    return p;
}

TEST(PcbExplainRole, RulesInOrder) {
    struct Case {
        const char* ref;
        const char* footprint;
        const char* value;
        int pads;
        const char* role;
    };
    // The rows fix which rule wins when two could apply. A part with no pad or one pad is
    // mechanical whatever its prefix, so R1 without pads is no resistor. Footprint or value text
    // decides A1, K1 and D1, while D2 without such text is a diode. A bare J without a number is
    // no connector, PS1 must not pass for the P of P1, and the lower-case u3 still counts as an
    // ic.
    const Case cases[] = {
        {"R1", "", "", 0, "mechanical"},  {"H2", "", "", 1, "mechanical"},     {"J1", "", "", 2, "connector"},
        {"J", "", "", 2, "other"},        {"CN3", "", "", 2, "connector"},     {"X1", "", "", 2, "crystal"},
        {"A1", "Conn_01x02", "", 2, "connector"}, {"SW1", "", "", 2, "switch"}, {"K1", "Button_6mm", "", 2, "switch"},
        {"D1", "", "red LED", 2, "led"},  {"Y1", "", "", 2, "crystal"},        {"Q7", "", "", 5, "ic"},
        {"RN1", "", "", 4, "resistor"},   {"C4", "", "", 2, "capacitor"},      {"FB1", "", "", 2, "inductor"},
        {"D2", "", "", 2, "diode"},       {"F1", "", "", 2, "fuse"},           {"PS1", "", "", 2, "other"},
        {"P1", "", "", 2, "connector"},   {"u3", "", "", 3, "ic"},
    };
    for (const Case& c : cases) {
        Part p;
        p.ref = c.ref;
        p.footprint = c.footprint;
        p.value = c.value;
        for (int i = 0; i < c.pads; ++i) p.pads.push_back(BvTest::pad(std::to_string(i + 1), "", 0, 0, 1, 1));
        EXPECT_EQ(AIPcbExplain::role(p), c.role) << c.ref;
    }
}

TEST(BlockModel, SatelliteTest) {
    Part none = BvTest::part("U9", 0, 0, -1, -1, 1, 1);
    EXPECT_FALSE(AIPlace::isSatellite(none));
    Part button = placefix::twoPad("SW1", 0, 0, "A", "B");
    EXPECT_FALSE(AIPlace::isSatellite(button));
    Part network = chip("R5", 0, 0, {"A", "B", "C", "D", "E"});
    EXPECT_FALSE(AIPlace::isSatellite(network));
    Part r = placefix::twoPad("R1", 0, 0, "A", "B");
    EXPECT_TRUE(AIPlace::isSatellite(r));
    // This part was accepted just above, so the flag alone must turn the answer.
    r.graphic = true;
    EXPECT_FALSE(AIPlace::isSatellite(r));
}

// The order of U1's nets sets its pins: 1 and 3 are 3V3, 2 is GND, 4 and 5 are the crystal nets XI
// and XO, 6 is LED and 7 is SIG. LEDK joins R4 and D4 but not U1, so D4's signal side reaches the
// chip only through R4.
Board mcuBoard() {
    Board b;
    net(b, "GND", "ground");
    net(b, "3V3", "supply");
    net(b, "XI", "signal");
    net(b, "XO", "signal");
    b.parts.push_back(chip("U1", 20, 20, {"3V3", "GND", "3V3", "XI", "XO", "LED", "SIG"}));
    b.parts.push_back(placefix::twoPad("C1", 10, 10, "3V3", "GND"));
    b.parts.push_back(placefix::twoPad("C2", 12, 10, "3V3", "GND"));
    b.parts.push_back(placefix::twoPad("C3", 14, 10, "3V3", "GND"));
    b.parts.push_back(placefix::twoPad("Y1", 30, 10, "XI", "XO"));
    b.parts.push_back(placefix::twoPad("C8", 32, 10, "XI", "GND"));
    b.parts.push_back(placefix::twoPad("R3", 34, 10, "3V3", "SIG"));
    b.parts.push_back(placefix::twoPad("R4", 36, 10, "LED", "LEDK"));
    b.parts.push_back(withValue(placefix::twoPad("D4", 38, 10, "LEDK", "GND"), "LED"));
    return b;
}

TEST(BlockModel, RolesPinsAndPinTurns) {
    const Board b = mcuBoard();
    AIPcbRules::Rules rules;
    const AIPlace::Model m = AIPlace::build(b, rules, {}, {}, nullptr);
    ASSERT_EQ(m.clusters.size(), 1u);
    const AIPlace::Cluster& c = m.clusters[0];
    EXPECT_EQ(c.anchor, "U1");
    // The list is sorted by reference and not in board order: Y1 is pushed before C8 on the board
    // but stands last here.
    EXPECT_EQ(c.satellites, (std::vector<std::string>{"C1", "C2", "C3", "C8", "D4", "R3", "R4", "Y1"}));
    EXPECT_EQ(c.roles.at("Y1"), "crystal");
    // C8 has a capacitor's reference, but it runs from the crystal net XI to ground, which makes
    // it a load capacitor and not a decoupling one.
    EXPECT_EQ(c.roles.at("C8"), "load");
    // R3 joins the supply to a chip signal and so pulls; R4 joins two nets that are neither supply
    // nor ground and so is in series.
    EXPECT_EQ(c.roles.at("R3"), "pull");
    EXPECT_EQ(c.roles.at("R4"), "series");
    EXPECT_EQ(c.roles.at("D4"), "led"); // chained through R4
    // LEDK is on no pin of U1, so the entry exists but is empty.
    EXPECT_EQ(c.pins.at("D4"), "");
    EXPECT_EQ(c.pins.at("Y1"), "5"); // the last shared net writes the note
    // Capacitors attached by scoring or pairing get the chip's supply pins.
    for (const char* cap : {"C1", "C2", "C3"}) {
        const std::string role = c.roles.at(cap);
        EXPECT_TRUE(role == "decoupling" || role == "near") << cap << " " << role;
        EXPECT_TRUE(c.pins.at(cap) == "1" || c.pins.at(cap) == "3") << cap;
    }
    ASSERT_EQ(m.blocks.size(), 1u);
    EXPECT_EQ(m.blocks[0].name, "U1");
    EXPECT_EQ(m.notes, (std::vector<std::string>{"no schematic sheets: each anchor's cluster is its own block"}));
    EXPECT_EQ(m.links, (std::vector<std::vector<double>>{{0.0}}));
}

TEST(BlockModel, RoleRecipe) {
    // Satellites of one chip, each on a signal net of its own: the recipe's rows in turn.
    struct Case {
        const char* ref;
        const char* value;
        const char* other; // net of the second pad
        const char* role;
    };
    // R6 and R7 differ just in their second net, so it alone turns series into pull. D5 runs from
    // a signal to ground but is only near, since its anchor is a chip; beside a connector such a
    // diode becomes esd, as EsdDiodeAndKeepApart shows.
    const Case cases[] = {
        {"L1", "", "", "power"},    {"F1", "", "", "near"},      {"D5", "", "GND", "near"},
        {"R6", "", "3V3", "pull"},  {"R7", "", "", "series"},    {"D6", "LED", "", "led"},
        {"C9", "", "", "near"},
    };
    Board b;
    net(b, "GND", "ground");
    net(b, "3V3", "supply");
    std::vector<std::string> nets;
    // Each satellite shares its net with one chip pin and with no other satellite, so one row
    // cannot affect the role of another.
    for (const Case& c : cases) nets.push_back(std::string("S_") + c.ref);
    b.parts.push_back(chip("U1", 20, 20, nets));
    for (const Case& c : cases)
        b.parts.push_back(withValue(placefix::twoPad(c.ref, 0, 0, std::string("S_") + c.ref, c.other), c.value));
    const AIPlace::Model m = AIPlace::build(b, AIPcbRules::Rules{}, {}, {}, nullptr);
    ASSERT_EQ(m.clusters.size(), 1u);
    for (const Case& c : cases) EXPECT_EQ(m.clusters[0].roles.at(c.ref), c.role) << c.ref;
}

TEST(BlockModel, CapacitorPinTurnsByScoring) {
    Board b;
    net(b, "GND", "ground");
    net(b, "5V", "supply");
    b.parts.push_back(chip("U1", 20, 20, {"5V", "GND", "5V"}));
    // Bulk capacitors are not paired, so they attach by scoring.
    for (int i = 1; i <= 3; ++i)
        b.parts.push_back(withValue(placefix::twoPad("C" + std::to_string(i), 5.0 * i, 5, "5V", "GND"), "22u"));
    const AIPlace::Model m = AIPlace::build(b, AIPcbRules::Rules{}, {}, {}, nullptr);
    const AIPlace::Cluster& c = m.clusters.at(0);
    // The pins take turns and wrap: with the supply on pins 1 and 3, C1 gets 1, C2 gets 3 and C3
    // starts again at 1. Without the turns the capacitors would crowd on one pin.
    EXPECT_EQ(c.pins.at("C1"), "1");
    EXPECT_EQ(c.pins.at("C2"), "3");
    EXPECT_EQ(c.pins.at("C3"), "1");
}

TEST(BlockModel, EsdDiodeAndKeepApart) {
    Board b;
    net(b, "GND", "ground");
    b.parts.push_back(chip("J1", 0, 0, {"D+", "GND", "X"}));
    b.parts.push_back(chip("U1", 20, 0, {"D+", "GND", "Y"}));
    b.parts.push_back(placefix::twoPad("D1", 5, 5, "D+", "GND"));
    AIPlace::Model m = AIPlace::build(b, AIPcbRules::Rules{}, {}, {}, nullptr);
    EXPECT_EQ(m.clusters[m.clusterOf.at("D1")].anchor, "J1");
    EXPECT_EQ(m.clusters[m.clusterOf.at("D1")].roles.at("D1"), "esd");
    AIPcbIntent::Intent intent;
    // The rule wants D1 at least 3 mm from J1, which rules J1 out as its anchor. D1 then falls to
    // U1, with which it also shares D+ and GND, and its role drops from esd to near.
    intent.apart.push_back({"ka", "D1", "J1", 3, "", {}});
    m = AIPlace::build(b, AIPcbRules::Rules{}, {}, {}, &intent);
    EXPECT_EQ(m.clusters[m.clusterOf.at("D1")].anchor, "U1");
    EXPECT_EQ(m.clusters[m.clusterOf.at("D1")].roles.at("D1"), "near");
}

TEST(BlockModel, KeepTogetherLeadsNeverLoop) {
    Board b;
    b.parts.push_back(placefix::twoPad("R1", 0, 0, "A", "B"));
    b.parts.push_back(placefix::twoPad("R2", 5, 0, "A", "C"));
    AIPcbIntent::Intent intent;
    AIPcbIntent::KeepTogether k1;
    k1.id = "k1";
    k1.members = {"R1", "R2"};
    AIPcbIntent::KeepTogether k2 = k1;
    k2.id = "k2";
    k2.members = {"R2", "R1"};
    intent.together = {k1, k2};
    const AIPlace::Model m = AIPlace::build(b, AIPcbRules::Rules{}, {}, {}, &intent);
    ASSERT_EQ(m.clusters.size(), 1u);
    const AIPlace::Cluster& c = m.clusters[0];
    EXPECT_EQ(c.anchor, "");
    // The first member leads, so k1 makes R2 follow R1. Taking k2 as well would make R1 follow R2
    // and close a loop, so that lead is left out.
    EXPECT_EQ(c.leads, (std::map<std::string, std::string>{{"R2", "R1"}}));
    // With no anchor the cluster's own area stays 0, while the block still counts both bodies: 2 x
    // 1.6 x 0.8 = 2.56 mm2.
    EXPECT_EQ(c.area, 0.0);
    EXPECT_EQ(m.blocks.at(0).name, "loose");
    EXPECT_NEAR(m.blocks[0].area, 2 * 1.6 * 0.8, 1e-9);
}

TEST(BlockModel, FoldsAndTheirNote) {
    // Block "small" of one part with two nets to block "big" folds into it.
    auto board = [](bool tiedToConnector) {
        Board b;
        b.parts.push_back(chip("U1", 0, 0, {"N1", "N2", "N3"}));
        // The boxes are set by hand so that the sizes are known: U1 covers 20 x 10 = 200 mm2 and
        // U2 below 4 x 5 = 20 mm2, a tenth of it.
        b.parts.back().minX = -10;
        b.parts.back().maxX = 10;
        b.parts.back().minY = -5;
        b.parts.back().maxY = 5;
        b.parts.back().hasCourtyard = false;
        Part u2 = chip("U2", 30, 0, {"N1", "N2", "J_A", "J_B"});
        u2.minX = 28;
        u2.maxX = 32;
        u2.minY = -2.5;
        u2.maxY = 2.5;
        u2.hasCourtyard = false;
        // Clearing pads 3 and 4 cuts U2 off from J1 and leaves N1 and N2, both shared with U1, as
        // its only ties.
        if (!tiedToConnector) u2.pads[2].net = u2.pads[3].net = "";
        b.parts.push_back(u2);
        b.parts.push_back(chip("J1", 50, 0, {"J_A", "J_B", "X"}));
        return b;
    };
    std::vector<AIPcbPlacer::Group> groups{{"big", {"U1"}, -1}, {"small", {"U2"}, -1}};
    AIPlace::Model m = AIPlace::build(board(false), AIPcbRules::Rules{}, groups, {"J1"}, nullptr);
    ASSERT_EQ(m.blocks.size(), 1u);
    EXPECT_EQ(m.blocks[0].name, "big");
    EXPECT_EQ(m.blocks[0].parts, (std::vector<std::string>{"U1", "U2"}));
    EXPECT_EQ(m.notes, (std::vector<std::string>{"small (1 part(s)) folded into big: 2 of its 2 tie(s) go there"}));
    // A fold must also rewrite the cluster's sheet and the part's block index, or lookups would
    // still lead to the block that is gone.
    EXPECT_EQ(m.clusters[m.clusterOf.at("U2")].sheet, "big");
    EXPECT_EQ(m.blockOf.at("U2"), 0u);

    m = AIPlace::build(board(true), AIPcbRules::Rules{}, groups, {"J1"}, nullptr);
    ASSERT_EQ(m.blocks.size(), 2u);
    // Now J_A and J_B tie U2 to the fixed J1 with weight 2, so just 2 of its 4 ties go to big. The
    // block stays on its own and no note is written.
    EXPECT_EQ(m.blocks[1].ties, (std::map<std::string, double>{{"J1", 2.0}}));
    EXPECT_TRUE(m.notes.empty());

    AIPcbIntent::Intent hot;
    // Both parts are named as heat sources, U2 even at 0 W, and that is enough to stop the fold
    // although the ties are those of the first build.
    hot.thermals = {{"t1", "U1", 1.0, "", {}}, {"t2", "U2", 0.0, "", {}}};
    m = AIPlace::build(board(false), AIPcbRules::Rules{}, groups, {"J1"}, &hot);
    EXPECT_EQ(m.blocks.size(), 2u);
}

TEST(BlockModel, AllFixed) {
    const Board b = mcuBoard();
    std::set<std::string> fixed;
    for (const Part& p : b.parts) fixed.insert(p.ref);
    // A reference that belongs to no part must do no harm, and it stays in m.fixed as given.
    fixed.insert("NOT_ON_BOARD");
    const AIPlace::Model m = AIPlace::build(b, AIPcbRules::Rules{}, {}, fixed, nullptr);
    EXPECT_TRUE(m.blocks.empty());
    EXPECT_TRUE(m.blockOf.empty());
    EXPECT_TRUE(m.links.empty());
    EXPECT_EQ(m.fixed, fixed);
}

TEST(BlockModelReport, ExampleAndEdges) {
    AIPlace::Model m;
    AIPlace::Cluster c;
    c.anchor = "U1";
    c.satellites = {"C1", "C2", "R3"};
    c.roles = {{"C1", "decoupling"}, {"C2", "decoupling"}, {"R3", "pull"}};
    c.sheet = "Power";
    AIPlace::Cluster loose;
    loose.satellites = {"R7", "R8"};
    loose.roles = {{"R7", "near"}}; // R8 has no role entry: written as near
    AIPlace::Cluster bare;
    bare.anchor = "U2";
    // The clusters cover three forms of a line: an anchor with roles, an empty anchor printed as
    // (loose), and an anchor without satellites printed with a dash.
    m.clusters = {c, loose, bare};
    AIPlace::Block power;
    power.name = "Power";
    power.clusters = {0};
    // R3 is a satellite in the cluster but not in this list. The report takes its part count from
    // here and prints 3, yet still names R3 from the cluster.
    power.parts = {"U1", "C1", "C2"};
    // Areas and weights print as whole numbers with halves going up: 42.6 gives 43, the 0.5 below
    // gives 1 and the link of 2.5 gives 3.
    power.area = 42.6;
    power.ties = {{"J1", 1}};
    AIPlace::Block mcu;
    mcu.name = "MCU";
    mcu.clusters = {1, 2};
    mcu.parts = {"U2", "R7", "R8"};
    mcu.area = 0.5;
    m.blocks = {power, mcu};
    m.links = {{0, 2.5}, {2.5, 0}};
    m.notes = {"a note"};
    EXPECT_EQ(AIPlace::describe(m),
              "BLOCKS (2), each its clusters \u2014 anchor: satellites by role:\n"
              "  Power: 3 parts, 43 mm2 of courtyard\n"
              "    U1: decoupling C1,C2; pull R3;\n"
              "    linked to: MCU (3)\n"
              "    tied to fixed: J1 (1)\n"
              "  MCU: 3 parts, 1 mm2 of courtyard\n"
              "    (loose): near R7,R8;\n"
              "    U2: -\n"
              "    linked to: Power (3)\n"
              "NOTE: a note\n");
    EXPECT_EQ(AIPlace::describe(AIPlace::Model{}), "BLOCKS (0), each its clusters \u2014 anchor: satellites by role:\n");
}

TEST(BlockModelReport, SixLinksAndSixTies) {
    AIPlace::Model m;
    m.links.assign(9, std::vector<double>(9, 0));
    for (int i = 0; i < 9; ++i) {
        AIPlace::Block b;
        b.name = std::string(1, static_cast<char>('A' + i));
        m.blocks.push_back(b);
        if (i) m.links[0][static_cast<std::size_t>(i)] = i == 8 ? 0.5 : 1;
    }
    for (int i = 1; i <= 7; ++i) m.blocks[0].ties["J" + std::to_string(i)] = 1;
    const std::string text = AIPlace::describe(m);
    EXPECT_NE(text.find("    linked to: H (1) G (1) F (1) E (1) D (1) C (1)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    tied to fixed: J1 (1) J2 (1) J3 (1) J4 (1) J5 (1) J6 (1)\n"), std::string::npos);
}

TEST(Separations, FromIntent) {
    AIPcbIntent::Intent intent;
    // Only a1 yields a separation: a2 asks for 0 mm and a3 names no second part.
    intent.apart = {{"a1", "U1", "U2", 4, "", {}}, {"a2", "U1", "U3", 0, "no", {}}, {"a3", "U1", "", 2, "", {}}};
    intent.thermals = {{"t1", "Q1", 2, "", {}}, {"t2", "Q2", 0.5, "", {}}};
    AIPcbIntent::KeepTogether k;
    k.id = "kt";
    // R1 stands twice. The pair of R1 with itself is dropped, but each copy pairs with R2, so the
    // same separation comes out twice.
    k.members = {"R1", "R1", "R2"};
    k.withinMm = 3;
    intent.together = {k};
    intent.edges = {{"e1", "J1", "", "at the edge", {}}};
    const auto s = AIPlace::separationsOf(intent);
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0].why, "a1");
    EXPECT_NEAR(s[1].minMm, 7.9057, 1e-4);
    EXPECT_EQ(s[1].why, "two heat sources (2.0 W, 0.5 W) spread out: 5 mm x sqrt(W1 + W2), a rule of thumb");
    EXPECT_EQ(s[2].a + s[2].b + s[3].a + s[3].b, "R1R2R1R2");
    EXPECT_EQ(s[2].maxMm, 3);
    EXPECT_EQ(s[4].edge, "any");
    EXPECT_EQ(s[4].maxMm, 1.0);
    EXPECT_EQ(s[4].why, "at the edge");

    AIPcbIntent::Intent three;
    // A source of 0 W still counts: Q1 and Q3 must keep 5 x sqrt(1 + 0) = 5 mm, against 5 x sqrt(1
    // + 1) = 7.0711 mm for Q1 and Q2.
    three.thermals = {{"t1", "Q1", 1, "", {}}, {"t2", "Q2", 1, "", {}}, {"t3", "Q3", 0, "", {}}, {"t4", "Q3", -1, "", {}}};
    const auto h = AIPlace::separationsOf(three);
    ASSERT_EQ(h.size(), 5u); // (1,2) (1,3) (1,4) (2,3) (2,4); Q3 with itself gives none
    EXPECT_NEAR(h[0].minMm, 7.0711, 1e-4);
    EXPECT_NEAR(h[1].minMm, 5, 1e-12);
}

TEST(Separations, CircuitTies) {
    AIPcbRoles::Analysis a;
    AIPcbRoles::Constraint c;
    c.id = "ldo:U3:in";
    c.kind = "pads_close";
    c.parts = {"U3", "C5"};
    c.nets = {"VIN", "GND"};
    c.limitMm = 2;
    c.text = "input cap close";
    a.constraints.push_back(c);
    // One constraint object is changed and pushed four times, so each push carries over what was
    // not reset. With three parts there is no single pair to hold together, and this pads_close
    // gives nothing.
    c.parts = {"U3", "C5", "C6"};
    a.constraints.push_back(c);
    c.kind = "edge";
    c.text = "";
    c.id = "usb:J1:edge";
    // An edge constraint takes the first of its parts, here U3, and ignores the rest; with no text
    // the reason is the id alone.
    a.constraints.push_back(c);
    c.kind = "no_via";
    a.constraints.push_back(c);
    const auto s = AIPlace::circuitTiesOf(a);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].why, "ldo:U3:in: input cap close");
    EXPECT_EQ(s[0].net, "VIN");
    EXPECT_EQ(s[0].maxMm, 2);
    EXPECT_EQ(s[1].a, "U3");
    EXPECT_EQ(s[1].b, "");
    EXPECT_EQ(s[1].edge, "any");
    EXPECT_EQ(s[1].why, "usb:J1:edge");
}

TEST(FreeMap, OutlineKeepoutsAndFixedParts) {
    Board b;
    b.outlineMinX = 0;
    b.outlineMinY = 0;
    b.outlineMaxX = 10;
    b.outlineMaxY = 10;
    AIPlace::Model model;
    AIBoardDefinition::Definition none;
    AIPlace::FreeMap m = AIPlace::freeMap(model, b, none, 0, 1);
    EXPECT_EQ(m.cols, 10);
    EXPECT_EQ(m.freeMm2, 100);
    // Ground outside the board counts as blocked, so a box wholly off it is blocked over its whole
    // 10 x 10 mm.
    EXPECT_EQ(m.blockedArea(-20, -20, -10, -10), 100);
    EXPECT_EQ(m.blockedArea(2, 2, 5, 5), 0);
    EXPECT_EQ(m.blockedArea(2, 2, 2, 5), 0);

    AIBoardDefinition::Definition degenerate;
    degenerate.hasOutline = true;
    // Two points enclose no area, so nothing is free; the map does not fall back to the board's
    // own box.
    degenerate.outline = {{0, 0}, {10, 0}};
    EXPECT_EQ(AIPlace::freeMap(model, b, degenerate, 0, 1).freeMm2, 0);

    AIBoardDefinition::Definition def = placefix::outline(0, 0, 10, 10);
    AIBoardDefinition::Keepout bottomOnly;
    bottomOnly.ring = placefix::rect(0, 0, 5, 10);
    bottomOnly.noParts = true;
    bottomOnly.layers = {31};
    AIBoardDefinition::Keepout copperOnly = bottomOnly;
    copperOnly.noParts = false;
    copperOnly.layers = {};
    def.keepouts = {bottomOnly, copperOnly};
    EXPECT_NEAR(AIPlace::freeMap(model, b, def, 0, 1).freeMm2, 100, 1e-9);
    // On the bottom the first keepout takes x from 0 to 5, half of the 100 mm2. The copy without
    // noParts blocks neither side.
    m = AIPlace::freeMap(model, b, def, 31, 1);
    EXPECT_NEAR(m.freeMm2, 50, 1e-9);
    EXPECT_NEAR(m.blockedArea(4, 0, 6, 1), 1, 1e-9); // one blocked cell, one free
    // A box inside one blocked cell counts by its own area, 0.6 x 0.6 = 0.36, and not as a whole
    // cell.
    EXPECT_NEAR(m.blockedArea(4.2, 0.2, 4.8, 0.8), 0.36, 1e-9);

    // A part that stays on the bottom blocks the bottom only, unless it has a through-hole pad.
    Part stays = placefix::twoPad("U1", 7.5, 7.5, "A", "B", 3, 3);
    stays.layer = 31;
    b.parts.push_back(stays);
    model.fixed = {"U1"};
    EXPECT_NEAR(AIPlace::freeMap(model, b, none, 0, 1).freeMm2, 100, 1e-9);
    // The 3 x 3 body spans 6 to 9 both ways, exactly nine cells, hence 100 - 9 = 91.
    EXPECT_NEAR(AIPlace::freeMap(model, b, none, 31, 1).freeMm2, 91, 1e-9);
    b.parts[0].pads[0].throughHole = true;
    EXPECT_NEAR(AIPlace::freeMap(model, b, none, 0, 1).freeMm2, 91, 1e-9);
    b.parts[0].graphic = true;
    EXPECT_NEAR(AIPlace::freeMap(model, b, none, 0, 1).freeMm2, 100, 1e-9);

    // Two parts "R?" (ids 0 and 1), each with a rule area that bars parts: the floorplan places
    // the first (a move names it), whose area goes with it; the second's blocks.
    Board twins = b;
    twins.parts.clear();
    for (int id = 0; id < 2; ++id) {
        twins.parts.push_back(placefix::twoPad("R?", 2 + 5 * id, 2 + 5 * id, "A", "B", 1, 1));
        twins.parts.back().id = id;
        Board::Keepout k;
        k.barsParts = true;
        k.part = "R?";
        k.partId = id;
        const double at = 1 + 5 * id;
        k.ring = {{at, at}, {at + 2, at}, {at + 2, at + 2}, {at, at + 2}};
        twins.keepouts.push_back(k);
    }
    model.fixed.clear();
    model.blockOf = {{"R?", 0}};
    m = AIPlace::freeMap(model, twins, none, 0, 1);
    // The rings cover 1 to 3 and 6 to 8, 4 mm2 each, and just the second remains. Matching by
    // reference alone would drop both; the ids keep them apart.
    EXPECT_NEAR(m.freeMm2, 96, 1e-9);
    EXPECT_NEAR(m.blockedArea(1, 1, 3, 3), 0, 1e-9);
    EXPECT_NEAR(m.blockedArea(6, 6, 8, 8), 4, 1e-9);
    // Without the areas, the second's body blocks, as a fixed part's does; the first's does not.
    twins.keepouts.clear();
    m = AIPlace::freeMap(model, twins, none, 0, 1);
    EXPECT_NEAR(m.blockedArea(1, 1, 3, 3), 0, 1e-9);
    EXPECT_GT(m.blockedArea(6, 6, 8, 8), 0);
    EXPECT_NEAR(m.freeMm2, 100 - m.blockedArea(6, 6, 8, 8), 1e-9);
}

TEST(FreeMap, CapsCellsAndSkipsNonFiniteBoxes) {
    Board b;
    b.outlineMaxX = 1000;
    b.outlineMaxY = 1000;
    Part odd = placefix::twoPad("U1", 0, 0, "A", "B");
    // Comparisons with NaN are false, so this box has no usable extent. The fixed part must be
    // skipped, and the whole board stays free.
    odd.maxX = std::nan("");
    b.parts.push_back(odd);
    AIPlace::Model model;
    model.fixed = {"U1"};
    // Cells of 0.001 mm would need 10^12 of them on this board. The cell grows until 4000000
    // suffice: 1000 x 1000 / 4000000 = 0.25 mm2, a cell of about 0.5 mm.
    const AIPlace::FreeMap m = AIPlace::freeMap(model, b, {}, 0, 0.001);
    EXPECT_LE(static_cast<double>(m.cols) * m.rows, 4000000.0);
    EXPECT_GT(m.cell, 0.4);
    EXPECT_NEAR(m.freeMm2, static_cast<double>(m.cols) * m.rows * m.cell * m.cell, 1e-6);
    Board huge;
    // This width counted in cells fits no integer type, so the number has to be limited before it
    // is converted.
    huge.outlineMinX = -1e300;
    huge.outlineMaxX = 1e300;
    huge.outlineMaxY = 1;
    const AIPlace::FreeMap h = AIPlace::freeMap(model, huge, {}, 0, 1);
    EXPECT_GE(h.cols, 1);
}

} // namespace

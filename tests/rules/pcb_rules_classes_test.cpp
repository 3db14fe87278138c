/*
 * Checks classifyCircuits, which sorts a board's nets into net classes by name, declared kind and
 * the parts they touch. A test fills a Board, starts from a Rules with one default class, makes
 * the call and reads the same Rules back: `classes` and `assignments` hold the result, `circuits`
 * the explaining lines, `derivedClasses` and `derivedNets` what the call added. With false as last
 * argument nets go into four built-in classes; with true the board's own classes stand and its
 * supply class is extended to unassigned rails.
 */
#include "rules/pcb_rules.h"

#include <gtest/gtest.h>

#include <array>

#include "pcb_rules_fixture.h"

using namespace AIPcbRules;
using namespace RulesFixture;

namespace {

// The default class sits at index 0 and new classes are appended behind it; the checks on order
// and count rely on that.
Rules withDefault() {
    Rules r;
    r.classes = {NetClass{}};
    return r;
}

std::string classOf(const Rules& r, const std::string& net) {
    auto it = r.assignments.find(net);
    return it == r.assignments.end() ? std::string("-") : it->second;
}

// Points into `r.classes`, so the result goes stale once that vector grows.
const NetClass* find(const Rules& r, const std::string& name) {
    for (const NetClass& c : r.classes)
        if (c.name == name) return &c;
    return nullptr;
}

// A part whose pads 1 and 2 sit side by side, `gap` apart, each `w` wide and 1 mm tall.
Part pair(const std::string& ref, const std::string& net1, const std::string& net2, double w, double gap) {
    return part(ref, 0, 0, {pad("1", net1, 0, 0, w, 1.0), pad("2", net2, w + gap, 0, w, 1.0)});
}

} // namespace

TEST(PcbRulesClasses, FilesNetsIntoTheFourClasses) {
    Board b;
    b.nets = {net("USB_DP", "signal"), net("USB_DM", "signal"), net("ANT_FEED", "signal"), net("VREF", "signal"),
              net("GND", "ground"),    net("+3V3", "supply"),   net("LED1", "signal")};
    Rules r = withDefault();
    classifyCircuits(r, b, false);
    EXPECT_EQ(classOf(r, "USB_DP"), "HighSpeed");
    EXPECT_EQ(classOf(r, "USB_DM"), "HighSpeed");
    EXPECT_EQ(classOf(r, "ANT_FEED"), "RF");
    EXPECT_EQ(classOf(r, "VREF"), "Analog");
    EXPECT_EQ(classOf(r, "GND"), "Power");
    EXPECT_EQ(classOf(r, "+3V3"), "Power");
    EXPECT_EQ(classOf(r, "LED1"), "-");
    ASSERT_EQ(r.classes.size(), 5u);
    // Values run track, clearance, via, drill. The class order does not follow the board, where
    // ANT_FEED (RF) comes before VREF (Analog).
    const std::pair<const char*, std::array<double, 4>> expected[] = {{"HighSpeed", {0.2, 0.15, 0.6, 0.3}},
                                                                      {"Analog", {0.25, 0.3, 0.6, 0.3}},
                                                                      {"RF", {0.35, 0.3, 0.6, 0.3}},
                                                                      {"Power", {0.4, 0.2, 0.8, 0.4}}};
    for (size_t i = 0; i < 4; ++i) {
        const NetClass& c = r.classes[i + 1];
        EXPECT_EQ(c.name, expected[i].first);
        EXPECT_EQ(c.trackMm, expected[i].second[0]);
        EXPECT_EQ(c.clearanceMm, expected[i].second[1]);
        EXPECT_EQ(c.viaMm, expected[i].second[2]);
        EXPECT_EQ(c.drillMm, expected[i].second[3]);
    }
    // Lines follow the class order, and names inside a line are sorted: USB_DM precedes USB_DP
    // although the board lists it second.
    EXPECT_EQ(r.circuits,
              (std::vector<std::string>{
                  "HighSpeed: USB_DM, USB_DP — USB data, clocks and crystal: routed first, short, over unbroken ground; "
                  "D+/D- as a pair",
                  "Analog: VREF — ADC inputs, references and sense lines: wider clearance from switching copper",
                  "RF: ANT_FEED — antenna and RF paths: short, no vias, ground either side (width to 50 ohm needs the "
                  "stack-up)",
                  "Power: +3V3, GND — supply and ground rails: wider track for current, larger vias"}));
    EXPECT_EQ(r.derivedClasses, (std::set<std::string>{"Analog", "HighSpeed", "Power", "RF"}));
    EXPECT_EQ(r.derivedNets.size(), 6u);

    // Fab limits are a floor under the built-in sizes. Coarse raises the clearance from 0.15 to
    // 0.2 and the drill from 0.3 to 0.4; the via then needs 0.4 + 2 x 0.2 annular = 0.8 mm.
    Rules coarse = withDefault();
    findFab("coarse", coarse.fab);
    classifyCircuits(coarse, b, false);
    const NetClass* hs = find(coarse, "HighSpeed");
    ASSERT_NE(hs, nullptr);
    EXPECT_EQ(hs->trackMm, 0.2);
    EXPECT_EQ(hs->clearanceMm, 0.2);
    EXPECT_EQ(hs->drillMm, 0.4);
    EXPECT_NEAR(hs->viaMm, 0.8, 1e-12);
}

TEST(PcbRulesClasses, NameWords) {
    struct Case {
        const char* net;
        const char* kind;
        const char* cls;
    };
    // SPI_SCK is filed and SCKX is not, ANT is and ANT1 is not, so a stray extra character can
    // undo a match; case does not matter. A name can outrank the kind: AGND goes to Analog and a
    // supply called SPI_CLK to HighSpeed, yet USB_VBUS stays Power.
    const Case cases[] = {
        {"USB_VBUS", "supply", "Power"},  {"CLKOUT", "signal", "HighSpeed"},  {"SPI_SCK", "signal", "HighSpeed"},
        {"SCKX", "signal", "-"},          {"DRAIN", "signal", "Analog"},      {"GAIN", "signal", "Analog"},
        {"ANT1", "signal", "-"},          {"ANT", "signal", "RF"},            {"LNA_OUT", "signal", "RF"},
        {"USB-D+", "signal", "HighSpeed"}, {"usb_dp", "signal", "HighSpeed"}, {"USB_P", "signal", "HighSpeed"},
        {"DPLUS", "signal", "-"},         {"AGND", "ground", "Analog"},       {"SPI_CLK", "supply", "HighSpeed"},
        {"Net-(R1-Pad2)", "signal", "-"}, {"Net-(U1-VCC)", "supply", "Power"}, {"unconnected-(U1-Pad5)", "signal", "-"},
        {"XTAL_IN", "signal", "HighSpeed"}, {"\xC3\xA9TH_RX", "signal", "-"},
    };
    Board b;
    for (const Case& c : cases) b.nets.push_back(net(c.net, c.kind));
    Rules r = withDefault();
    classifyCircuits(r, b, false);
    for (const Case& c : cases) EXPECT_EQ(classOf(r, c.net), c.cls) << c.net;
}

TEST(PcbRulesClasses, RailsThroughSeriesParts) {
    Board b;
    b.nets = {net("+5V", "supply"), net("GND", "ground")};
    // 5V_F and 5V_IC appear on pads but not in `b.nets`, so no kind is stated for them. Both hang
    // off +5V through a series part; what else they touch decides.
    Part ic = part("U1", 20, 0, {pad("1", "5V_IC", 0, 0, 0.5, 0.5), pad("2", "GND", 3, 0, 0.5, 0.5)});
    b.parts = {twoPad("FB1", 0, 0, "+5V", "5V_F"), twoPad("C5", 5, 0, "5V_F", "GND"), twoPad("C6", 10, 0, "5V_F", "GND"),
               twoPad("FB2", 0, 5, "+5V", "5V_IC"), ic};
    Rules r = withDefault();
    classifyCircuits(r, b, false);
    EXPECT_EQ(classOf(r, "5V_F"), "Power");
    EXPECT_EQ(classOf(r, "5V_IC"), "-");  // it also feeds an IC pin
}

TEST(PcbRulesClasses, ClearanceNarrowedToThePins) {
    struct Case {
        double w, gap;
        double clearance;
        const char* line;  // the narrowing line, or empty
    };
    // The room at a pin is the pitch less half the track leaving it and half the neighbouring pad.
    // With HighSpeed's 0.2 track the second case gives 0.4 - 0.1 - 0.15 = 0.15, just enough; the
    // third gives 0.38 - 0.1 - 0.15 = 0.13.
    const Case cases[] = {
        {0.25, 0.25, 0.15, ""},
        {0.3, 0.1, 0.15, ""},
        {0.3, 0.08, 0.13,
         "HighSpeed clearance 0.130 mm, not 0.15: the tightest pin its nets reach (U1.1 beside U1.2) leaves 0.130 mm, "
         "and a wider class could not leave it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        Board b;
        b.parts = {pair("U1", "CLK_A", "CLK_B", c.w, c.gap)};
        Rules r = withDefault();
        classifyCircuits(r, b, false);
        ASSERT_NE(find(r, "HighSpeed"), nullptr);
        EXPECT_NEAR(find(r, "HighSpeed")->clearanceMm, c.clearance, 1e-12);
        ASSERT_FALSE(r.circuits.empty());
        // A narrowing puts its own line ahead of the class line.
        if (*c.line) {
            ASSERT_EQ(r.circuits.size(), 2u);
            EXPECT_EQ(r.circuits[0], c.line);
        } else {
            EXPECT_EQ(r.circuits.size(), 1u);
        }
    }

    // Beside a net of a 0.25 mm-track class the room from the other pad counts, down to the fab's space.
    Board b;
    b.parts = {pair("U2", "LED1", "CLK", 0.3, 0.08)};
    Rules r = withDefault();
    classifyCircuits(r, b, false);
    // LED1's track against CLK's pad leaves 0.38 - 0.125 - 0.15 = 0.105 mm. The class stops at the
    // fab's 0.127, while the line reports the 0.105.
    EXPECT_EQ(find(r, "HighSpeed")->clearanceMm, 0.127);
    EXPECT_EQ(r.circuits[0],
              "HighSpeed clearance 0.127 mm, not 0.15: the tightest pin its nets reach (U2.1 beside U2.2) leaves 0.105 "
              "mm, and a wider class could not leave it");
}

TEST(PcbRulesClasses, LongListsAndExistingClasses) {
    Board b;
    for (int i = 1; i <= 7; ++i) b.nets.push_back(net("ADC" + std::to_string(i), "signal"));
    b.nets.push_back(net("GND", "ground"));
    Rules r = withDefault();
    // A Power class that exists before the call keeps its own sizes and stays out of
    // `derivedClasses`, though GND is still filed into it and gets its line.
    r.classes.push_back(netClass("Power", 1.0, 0.5, 1.2, 0.6));
    classifyCircuits(r, b, false);
    EXPECT_EQ(r.circuits[0],
              "Analog: ADC1, ADC2, ADC3, ADC4, ADC5, ADC6 +1 more — ADC inputs, references and sense lines: wider "
              "clearance from switching copper");
    EXPECT_EQ(classOf(r, "GND"), "Power");
    EXPECT_EQ(find(r, "Power")->trackMm, 1.0);
    EXPECT_EQ(r.derivedClasses, std::set<std::string>{"Analog"});
    EXPECT_EQ(r.circuits[1], "Power: GND — supply and ground rails: wider track for current, larger vias");
}

TEST(PcbRulesClasses, TheBoardsOwnSupplyClass) {
    Board b;
    b.nets = {net("GND", "ground"), net("+5V", "supply"), net("LED_A", "signal"), net("+3V3", "supply"),
              net("USB_DP", "signal")};
    Rules r = withDefault();
    r.classes.push_back(netClass("PWR", 0.5, 0.2, 0.8, 0.4));
    // PWR counts as the supply class because GND and +5V are in it. LED_A is a signal there, which
    // is reported; +3V3 is the one rail left to file.
    r.assignments = {{"GND", "PWR"}, {"+5V", "PWR"}, {"LED_A", "PWR"}};
    classifyCircuits(r, b, true);
    EXPECT_EQ(r.circuits,
              (std::vector<std::string>{
                  "1 net(s) the board puts in PWR read as signals, not supplies (LED_A): nothing says who put them there; "
                  "if it was not the person, set_layout_rules assign moves them — with the person's word",
                  "PWR: +3V3 — the class this board already gives its supply nets"}));
    EXPECT_EQ(classOf(r, "+3V3"), "PWR");
    EXPECT_EQ(classOf(r, "USB_DP"), "-");  // the board states its classes: signals stay unfiled
    EXPECT_EQ(r.classes.size(), 2u);
    EXPECT_EQ(r.derivedNets, std::set<std::string>{"+3V3"});

    // No rail assigned anywhere: nothing is filed.
    Rules none = withDefault();
    // The one assignment is a signal's, so no class can be recognised as the supply class,
    // although the board still has three rails.
    none.classes.push_back(netClass("Sig", 0.2, 0.2, 0.6, 0.3));
    none.assignments = {{"LED_A", "Sig"}};
    classifyCircuits(none, b, true);
    EXPECT_TRUE(none.circuits.empty());
    EXPECT_EQ(none.assignments.size(), 1u);
}

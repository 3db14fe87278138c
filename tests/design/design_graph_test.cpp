/*
 * Tests the design model: lookups of parts, nets, footprints and sheets, and small values derived
 * from them such as trace resistance and block labels. Part, net and footprint names must match
 * exactly, while sheets are compared by a normalised key with an optional partial match. Copies
 * share no data, so a test can change its own design freely.
 */
#include "design/design_graph.h"

#include "fixture.h"

#include <gtest/gtest.h>

using namespace AIGraph;

TEST(DesignGraph, LookupsAreExactAndTakeTheFirstMatch) {
    Design d = fixture::sensorBoard();
    ASSERT_NE(d.findComponent("R1"), nullptr);
    EXPECT_EQ(d.findComponent("r1"), nullptr);
    EXPECT_EQ(d.findNet("gnd"), nullptr);
    ASSERT_NE(d.findNet("GND"), nullptr);
    EXPECT_EQ(d.findNet("GND")->kind, kNetGnd);
    EXPECT_EQ(d.findFootprint("J2"), nullptr);  // never pushed to the PCB
    EXPECT_EQ(d.findingCount("FLOATING_PIN"), 2);
    EXPECT_EQ(d.findingCount("floating_pin"), 0);

    // Copied by value, because adding to the list below can invalidate the pointer that
    // findComponent returns.
    Component twin = *d.findComponent("U1");
    twin.value = "second";
    d.components.push_back(twin);
    EXPECT_EQ(d.findComponent("U1")->value, "TPS62130");
    Footprint fp;
    fp.ref = "U1";
    fp.hostText = "second";
    d.footprints.push_back(fp);
    EXPECT_EQ(d.findFootprint("U1")->hostText, "");
}

TEST(DesignGraph, SheetKeys) {
    // The key drops the last extension, spaces, hyphens and underscores, and lower-cases ASCII
    // letters. A leading dot does not start an extension, so ".sch" stays whole, and non-ASCII
    // bytes pass through unchanged.
    const struct {
        const char* text;
        const char* key;
    } cases[] = {
        {"Power_Supply.sch", "powersupply"}, {"power supply", "powersupply"}, {"Power-Supply", "powersupply"},
        {".sch", ".sch"},                    {".", "."},                      {" -_ ", ""},
        {"a.b.c", "a.b"},                    {"\xC3\x84XY", "\xC3\x84xy"},
    };
    for (const auto& c : cases) EXPECT_EQ(sheetKey(c.text), c.key) << c.text;
}

TEST(DesignGraph, FindSheetExactThenFuzzy) {
    Design d;
    d.sheets = {{"", "Main", "", -1, true},
                {"", "power_supply.sch", "", 0, false},
                {"", "Sensors", "Sensor front end", 0, false},
                {"", "MCU", "", 0, false},
                {"", "Aux", "", 0, false},
                {"", "front_panel", "", 0, false}};
    EXPECT_EQ(d.findSheet("Power Supply", false), 1);
    EXPECT_EQ(d.findSheet("power", false), -1);
    EXPECT_EQ(d.findSheet("power", true), 1);
    EXPECT_EQ(d.findSheet("sensor front end", false), 2);  // by title
    // Sheet 2 matches through its title and comes before front_panel at index 5.
    EXPECT_EQ(d.findSheet("front", true), 2);              // first sheet in order wins
    // The key of this text is empty and would be contained in every sheet's key, so it must match
    // nothing.
    EXPECT_EQ(d.findSheet("  --__", true), -1);
    EXPECT_EQ(d.findSheet("", true), -1);
    EXPECT_EQ(Design().findSheet("x", true), -1);
}

TEST(DesignGraph, NetResistanceInOneOunceCopper) {
    NetPcb pcb;
    pcb.narrowestMils = 8;
    pcb.lengthMils = 1000;
    pcb.narrowLengthMils = 100;
    // 1000 mils at a width of 8 make 125 squares of about 0.483 milliohms each, hence 60.35. The
    // narrow 100 mils make 12.5 squares, a tenth of that.
    EXPECT_NEAR(pcb.resistanceMilliOhms(), 60.35f, 0.01f);
    EXPECT_NEAR(pcb.narrowestMilliOhms(), 6.035f, 0.001f);
    // A width of zero would mean dividing by zero; the result is 0 instead.
    pcb.narrowestMils = 0;
    EXPECT_EQ(pcb.resistanceMilliOhms(), 0.0f);
    EXPECT_EQ(pcb.narrowestMilliOhms(), 0.0f);
    pcb.narrowestMils = 8;
    pcb.lengthMils = -1;
    EXPECT_EQ(pcb.resistanceMilliOhms(), 0.0f);
}

TEST(DesignGraph, NetKindsAndBlockRecord) {
    EXPECT_STREQ(netKindName(7), "signal");
    EXPECT_FALSE(isRail(7));
    EXPECT_STREQ(netKindName(kNetAuto), "auto");
    EXPECT_TRUE(isRail(kNetSupply));

    BlockMatch b;
    EXPECT_EQ(b.heuristic, 1);
    EXPECT_STREQ(b.severityCeiling(), "warning");
    b.archetype = "power.ldo";
    b.anchor = "U4";
    b.ports = {{"in", "+5V"}, {"out", ""}};
    EXPECT_EQ(b.label(), "linear regulator block (U4)");
    EXPECT_TRUE(b.has("in"));
    // A port that is listed with an empty net counts as absent.
    EXPECT_FALSE(b.has("out"));
    EXPECT_EQ(&b.port("gnd"), &BlockMatch().port("fb"));  // one shared empty text
    b.heuristic = 0;
    // Null means that no ceiling applies.
    EXPECT_EQ(b.severityCeiling(), nullptr);
    b.archetype = "power.charge_pump";
    // An archetype without a readable name is shown as its raw text.
    EXPECT_EQ(b.label(), "power.charge_pump (U4)");
}

TEST(DesignGraph, CopiesAreIndependent) {
    Design a = fixture::sensorBoard();
    Design b = a;
    b.components[0].pins[0].net = "changed";
    b.nets["GND"].pins.clear();
    EXPECT_EQ(a.components[0].pins[0].net, "SW");
    EXPECT_EQ(a.nets["GND"].pins.size(), 26u);
}

/*
 * Checks how nets get a voltage and how supply pins are judged against it. A voltage may come from
 * a stated fact, the net's name, a regulator's feedback divider or a path through parts such as a
 * fuse or a diode. The fixture analyses small designs into a report of rails, broken limits, pins
 * without a range and nets still unknown. The last test fills such a report by hand, so its text
 * is checked apart from the analysis.
 */
#include "design/power_analysis.h"

#include "checks_fixture.h"

#include <gtest/gtest.h>

using namespace checks;

namespace {

const char* kContracts = R"({"contract_schema": 1, "parts": {
  "Lib:REG": {"name": "REG", "archetype": "ic.regulator.switching.buck",
    "pins": [{"number": "1", "name": "VIN", "role": "power_in", "domain": "VIN"},
             {"number": "2", "name": "GND", "role": "ground"},
             {"number": "3", "name": "FB", "role": "feedback", "domain": "REF"},
             {"number": "4", "name": "SW", "role": "switch_node"}],
    "domains": [{"id": "VIN", "v_min": 4.5, "v_max": 18}, {"id": "REF", "kind": "reference", "v_nom": 0.8}]},
  "Lib:LDO": {"name": "LDO", "archetype": "ic.regulator.ldo",
    "pins": [{"number": "1", "name": "IN", "role": "power_in", "domain": "VIN"},
             {"number": "5", "name": "OUT", "role": "power_out", "domain": "VOUT"}],
    "domains": [{"id": "VIN", "v_max": 6}, {"id": "VOUT", "kind": "output", "v_nom": 3.3, "v_min": 3.2, "v_max": 3.4}]},
  "Lib:MCU": {"name": "MCU",
    "pins": [{"number": "7", "name": "VDD", "role": "power_in", "domain": "VDD"}],
    "domains": [{"id": "VDD", "v_min": 3.0, "v_max": 3.6}]},
  "Lib:CONN": {"name": "CONN", "pins": [{"number": "1", "name": "VBUS", "role": "power_in"}]},
  "Lib:NORANGE": {"name": "NORANGE", "pins": [{"number": "1", "name": "VCC", "role": "power_in"}]}
}})";

Component reg() {
    return part("U1", "REG", "Lib:REG", "", 0,
                {{"1", "VIN", "power_in", "+12V"}, {"2", "GND", "power_in", "GND"}, {"3", "FB", "input", "FB"},
                 {"4", "SW", "power_out", "SW"}});
}

struct Power : ::testing::Test {
    Store s{kContracts};
    // The design is passed by value, so nets works on a copy and a test can change its own design
    // and run again.
    PowerReport run(Design d, const std::string& only = "") {
        nets(d);
        return analysePower(d, s.store, only);
    }
};

} // namespace

TEST_F(Power, FeedbackDividerAndTrimmer) {
    Design d;
    d.components = {reg(), twoPin("R1", "100k", "Device:R", "", 0, "VOUT", "FB"),
                    twoPin("R2", "31.6k", "Device:R", "", 0, "FB", "GND"),
                    twoPin("L1", "4u7", "Device:L", "", 0, "SW", "VOUT")};
    PowerReport r = run(d);
    ASSERT_TRUE(r.rail("VOUT"));
    // 0.8 x (1 + 100 / 31.6) = 3.33. A range with equal ends prints as one number.
    EXPECT_EQ(formatVolts(r.rail("VOUT")->vMin, r.rail("VOUT")->vMax), "3.33 V");
    EXPECT_EQ(r.rail("VOUT")->source, VoltageSource::RegulatorOutput);
    EXPECT_EQ(r.rail("VOUT")->basis, "U1 feedback: Vref 0.8 V x (1 + R1 / R2)");
    EXPECT_FALSE(r.rail("SW"));  // the inductor on the switch node is no power path
    EXPECT_TRUE(r.unknownSupplyNets.empty());
    // A 3-pin trimmer wired as a variable resistor: its wiper and one end on VOUT.
    d.components[1] = part("RV1", "100k", "Device:R_Pot", "", 0,
                           {{"1", "1", "passive", "VOUT"}, {"2", "2", "passive", "VOUT"}, {"3", "3", "passive", "FB"}});
    r = run(d);
    ASSERT_TRUE(r.rail("VOUT"));
    // The literal is split after the dash because a hex escape swallows the hex digits that follow
    // it, and the 3 would become part of it.
    EXPECT_EQ(formatVolts(r.rail("VOUT")->vMin, r.rail("VOUT")->vMax), "0.8\xE2\x80\x93" "3.33 V");
    EXPECT_DOUBLE_EQ(r.rail("VOUT")->certainMax, 0.8);
    // A second resistor from FB to another non-ground net: two output legs, nothing added.
    d.components.push_back(twoPin("R3", "10k", "Device:R", "", 0, "FB", "OTHER"));
    // With two nets that could be the output, the divider doesn't settle which one it sets, so
    // VOUT gets no rail.
    EXPECT_FALSE(run(d).rail("VOUT"));
}

TEST_F(Power, StatedFactsAndNames) {
    Design d;
    d.components = {twoPin("C1", "1u", "Device:C", "", 0, "+3V3", "GND"), twoPin("C2", "1u", "Device:C", "", 0, "5V", "GND"),
                    twoPin("C3", "1u", "Device:C", "", 0, "VA", "GND")};
    // The last two fields are a quote and a source label, and the basis is built from them; with
    // both empty it is just "stated". Net names match without regard to case, so +3v3 reaches
    // +3V3.
    d.railFacts = {{"+3v3", 3.3, 3.3, "", ""}, {"MISSING", 1, 1, "", ""}, {"GND", 1, 1, "", ""},
                   {"5V", 3.3, 3.3, "", "user"}, {"VA", 3.0, 3.6, "", ""}, {"VA", 3.3, 3.3, "", ""},
                   {"VA", 5, 5, "nope", "spec"}};
    const PowerReport r = run(d);
    EXPECT_EQ(r.rails.size(), 3u);  // nothing for the missing net or the ground
    EXPECT_EQ(r.rail("+3V3")->basis, "stated");
    // The stated value outranks the name; the name's disagreement stays as a conflict.
    const RailVoltage& five = *r.rail("5V");
    EXPECT_DOUBLE_EQ(five.vMax, 3.3);
    EXPECT_EQ(five.basis, "user");
    EXPECT_EQ(five.conflicts, std::vector<std::string>{"5 V from net name (the net's name)"});
    // An agreeing fact leaves the first; a disagreeing one of equal rank widens the range.
    const RailVoltage& va = *r.rail("VA");
    // 3.3 lies within 3.0 to 3.6 and changes nothing, while 5 lies outside and stretches the top.
    // certainMax stays at 3.6, the lower of the two claimed maxima, so a limit between 3.6 and 5 V
    // would be broken possibly, not certainly.
    EXPECT_EQ(formatVolts(va.vMin, va.vMax), "3\xE2\x80\x93" "5 V");
    EXPECT_DOUBLE_EQ(va.certainMax, 3.6);
    EXPECT_EQ(va.conflicts, std::vector<std::string>{"5 V from stated (spec: \"nope\")"});
}

TEST_F(Power, PowerPaths) {
    Design d;
    // Kind and value decide whether a part passes a voltage on: a 0R resistor does, a 10 ohm one
    // doesn't, and a diode does unless its value marks it as an LED.
    d.components = {twoPin("R7", "0R", "Device:R", "", 0, "+5V", "VBUS_OUT"),
                    twoPin("R8", "10", "Device:R", "", 0, "+5V", "VTEN"),
                    twoPin("D1", "1N4148", "Device:D", "", 0, "+5V", "VSYS"),
                    twoPin("D2", "LED", "Device:D", "", 0, "+5V", "VLED"),
                    // A chain in reverse list order still fills every net, one pass each.
                    twoPin("L1", "1u", "Device:L", "", 0, "N2", "N3"), twoPin("FB1", "600R", "Device:FB", "", 0, "N1", "N2"),
                    twoPin("F1", "1A", "Device:Fuse", "", 0, "+5V", "N1")};
    const PowerReport r = run(d);
    ASSERT_TRUE(r.rail("VBUS_OUT"));
    EXPECT_EQ(r.rail("VBUS_OUT")->basis, "from +5V through R7");
    EXPECT_EQ(r.rail("VBUS_OUT")->source, VoltageSource::PowerPath);
    EXPECT_FALSE(r.rail("VTEN"));
    ASSERT_TRUE(r.rail("VSYS"));
    // The diode is allowed a drop of up to 1 V, so 5 - 1 = 4 is the low end and the level counted
    // as certain.
    EXPECT_EQ(formatVolts(r.rail("VSYS")->vMin, r.rail("VSYS")->vMax), "4\xE2\x80\x93" "5 V");
    EXPECT_DOUBLE_EQ(r.rail("VSYS")->certainMax, 4);
    EXPECT_FALSE(r.rail("VLED"));
    // On the first pass L1 and FB1 have no known side and F1 fills N1. Later passes fill N2, then
    // N3, so a single walk over the list would leave both empty.
    EXPECT_TRUE(r.rail("N1") && r.rail("N2") && r.rail("N3"));
}

TEST_F(Power, RatingsViolationsAndScope) {
    Design d;
    d.components = {part("U3", "MCU", "Lib:MCU", "", 0, {{"7", "VDD", "power_in", "+5V"}}),
                    part("U4", "MCU", "Lib:MCU", "", 0, {{"7", "VDD", "power_in", "+1V8"}}),
                    part("U5", "MCU", "Lib:MCU", "", 0, {{"7", "VDD", "power_in", "VW"}}),
                    part("U6", "MCU", "Lib:MCU", "", 0, {{"7", "VDD", "power_in", "VX"}}),
                    part("U7", "MCU", "Lib:MCU", "", 0, {{"7", "VDD", "power_in", "+3V6"}}),
                    part("U8", "NORANGE", "Lib:NORANGE", "", 0, {{"1", "VCC", "power_in", "+3V6"}}),
                    part("J1", "CONN", "Lib:CONN", "", 0, {{"1", "VBUS", "power_in", "+5V"}}),
                    part("U9", "X", "Lib:UNKNOWN", "", 0, {{"1", "VCC", "power_in", "VMYSTERY"}})};
    // Two disagreeing stated values widen a rail; it reaches only the lower one for certain.
    d.railFacts = {{"VW", 3.55, 3.55, "", ""}, {"VW", 3.65, 3.65, "", ""}, {"VX", 2.5, 2.5, "", ""}, {"VX", 5, 5, "", ""}};
    PowerReport r = run(d);
    ASSERT_EQ(r.violations.size(), 4u);
    EXPECT_EQ(r.violations[0].rating.ref, "U3");  // 3.6 V max on 5 V
    EXPECT_TRUE(r.violations[0].above && r.violations[0].certain);
    EXPECT_EQ(r.violations[0].rating.severity, "error");
    EXPECT_EQ(r.violations[0].rating.label, "supply domain VDD");
    EXPECT_EQ(r.violations[1].rating.ref, "U4");  // 3.0 V min on 1.8 V
    // A rail is below a minimum when even its top falls short, as 1.8 does against 3.0. VX starts
    // at 2.5 but may reach 5, so it is reported as above.
    EXPECT_FALSE(r.violations[1].above);
    EXPECT_TRUE(r.violations[1].certain);
    EXPECT_EQ(r.violations[2].rating.ref, "U5");  // 3.55-3.65 V, certain to 3.55 only
    EXPECT_TRUE(r.violations[2].above);
    EXPECT_FALSE(r.violations[2].certain);
    EXPECT_EQ(r.violations[3].rating.ref, "U6");  // 2.5-5 V is not below 3 V: it may exceed 3.6 V
    EXPECT_TRUE(r.violations[3].above);
    // U7 sits exactly at its maximum. U8 has no range on a known rail; J1 is a connector.
    ASSERT_EQ(r.unrated.size(), 1u);
    EXPECT_EQ(r.unrated[0].ref, "U8");
    EXPECT_EQ(r.unrated[0].part, "NORANGE");
    // U9 has no contract, so the pin type power_in is what marks VMYSTERY as a supply net.
    EXPECT_EQ(r.unknownSupplyNets, std::vector<std::string>{"VMYSTERY"});

    // Naming a part narrows the pins that are judged, while rails and unknown nets still cover the
    // whole design. The five rails are +5V, +1V8, +3V6, VW and VX.
    r = run(d, "U3");
    EXPECT_EQ(r.ratings.size(), 1u);
    EXPECT_EQ(r.violations.size(), 1u);
    EXPECT_TRUE(r.unrated.empty());
    EXPECT_EQ(r.unknownSupplyNets, std::vector<std::string>{"VMYSTERY"});
    EXPECT_EQ(r.rails.size(), 5u);
}

TEST(PowerText, ExactReport) {
    EXPECT_EQ(describePowerReport(PowerReport{}, 60),
              "RAILS (0 with a known voltage)\n\nVIOLATIONS (0)\n  none among the rated pins\n\n"
              "UNRATED SUPPLY PINS ON KNOWN RAILS (0) — not checked; research the part or state its rating\n\n"
              "SUPPLY NETS WITH NO KNOWN VOLTAGE (0) — state a rail fact if the requirement gives it\n");

    PowerReport r;
    r.rails["+5V"] = {"+5V", 5, 5, 5, VoltageSource::Stated, "stated: \"five volts\"", {}};
    r.rails["VSYS"] = {"VSYS", 4, 5, 4, VoltageSource::PowerPath, "from +5V through D1", {"3.3 V from stated (x)"}};
    const PinRating rating{"U3", "7", "VDD", "+5V", 3.0, 3.6, true, true, "supply domain VDD", "error", ""};
    // The violation carries its own rail, here with NetName as its source while the report's +5V
    // is Stated. The expected text says "rail net name", so the line must be printed from this
    // copy.
    r.violations.push_back({rating, {"+5V", 5, 5, 5, VoltageSource::NetName, "the net's name", {}}, true, true});
    // Pin number and name are equal here, so the text shows U8.1 with no name in brackets, unlike
    // U3.7 (VDD).
    r.unrated.push_back({"U8", "1", "1", "VSYS", "NORANGE", 4, 5});
    r.unknownSupplyNets = {"VMYSTERY"};
    EXPECT_EQ(describePowerReport(r, 60),
              "RAILS (2 with a known voltage)\n"
              "  +5V = 5 V  [stated: stated: \"five volts\"]\n"
              "  VSYS = 4\xE2\x80\x93" "5 V  [power path: from +5V through D1]\n"
              "    CONFLICT: 3.3 V from stated (x)\n"
              "\nVIOLATIONS (1)\n"
              "  error: U3.7 (VDD) on +5V = 5 V — above its 3.6 V limit (supply domain VDD; rail net name)\n"
              "\nUNRATED SUPPLY PINS ON KNOWN RAILS (1) — not checked; research the part or state its rating\n"
              "  U8.1 on VSYS = 4\xE2\x80\x93" "5 V — NORANGE states no supply range\n"
              "\nSUPPLY NETS WITH NO KNOWN VOLTAGE (1) — state a rail fact if the requirement gives it\n"
              "  VMYSTERY\n");
    // Budget 2: the rail with its conflict runs past it; every later section shows its cut at once.
    EXPECT_EQ(describePowerReport(r, 2),
              "RAILS (2 with a known voltage)\n"
              "  +5V = 5 V  [stated: stated: \"five volts\"]\n"
              "  VSYS = 4\xE2\x80\x93" "5 V  [power path: from +5V through D1]\n"
              "    CONFLICT: 3.3 V from stated (x)\n"
              "\nVIOLATIONS (1)\n  \xE2\x80\xA6\n"
              "\nUNRATED SUPPLY PINS ON KNOWN RAILS (1) — not checked; research the part or state its rating\n  \xE2\x80\xA6\n"
              "\nSUPPLY NETS WITH NO KNOWN VOLTAGE (1) — state a rail fact if the requirement gives it\n  \xE2\x80\xA6\n");
    PowerReport many;
    for (int i = 0; i < 70; ++i) {
        // Starting at 100 keeps the names equally long, so text order is number order and N159 is
        // the 60th rail.
        const std::string net = "N" + std::to_string(100 + i);
        many.rails[net] = {net, 1, 1, 1, VoltageSource::NetName, "b", {}};
    }
    const std::string text = describePowerReport(many, 60);
    // A heading, 60 rails and the cut mark make 62 lines. Violations adds 3 with its blank line
    // and its none line, and the two other empty sections add 2 each, which gives 69. An empty
    // section gets no cut mark even when the budget is spent.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 69);
    EXPECT_NE(text.find("  N159 = 1 V  [net name: b]\n  \xE2\x80\xA6\n\nVIOLATIONS (0)"), std::string::npos);
}

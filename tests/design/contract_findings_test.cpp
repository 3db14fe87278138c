/*
 * Checks the findings that contracts raise on small designs: missing companion parts, broken pin
 * rules, reversed polarity and supplies out of range. One contract text serves the whole fixture,
 * its entries shaped for particular clauses. A test fills d.components; run() then rebuilds the
 * nets, marks the supplies and calls contractFindings, while checked() also drops the coverage
 * line, so that an empty result means no clause complained. Since the nets are rebuilt, a test can
 * move a pin or swap a part and check again. The severity expected often differs from the clause's
 * own, because it also depends on how the part was matched and on what else is on the net.
 */
#include "design/contract_findings.h"

#include "checks_fixture.h"

#include <gtest/gtest.h>

using namespace checks;

namespace {

// Some ids carry meaning for the checks and cannot be renamed freely: "class:q" is reached through
// the reference letter Q, the "3.3" in Lib:REG-3.3 tells the regulator's fixed output, and the
// "kicad-symbols/" prefix marks a contract whose roles count as reviewed. The archetypes and the
// class of the USB connector are part of the cases too.
const char* kContracts = R"({"contract_schema": 1,
  "by_reference": {"Q": "class:q"},
  "parts": {
  "Lib:OD": {"name": "OD", "pins": [{"number": "1", "name": "OUT", "role": "open_drain"}],
    "companions": [{"id": "pu", "kind": "pull_up", "value": "10k", "pins": ["OUT"], "severity": "error", "why": "w"},
                   {"id": "cond", "kind": "cap_to_gnd", "pins": ["OUT"], "when_net_has": ["*CLK*"], "severity": "info"}]},
  "Lib:CAP": {"name": "CAP", "pins": [{"number": "1", "name": "P", "role": "x"}, {"number": "2", "name": "SHIELD", "role": "y"},
                                      {"number": "3", "name": "TP", "role": "thermal_pad"}],
    "companions": [{"id": "c", "kind": "cap_to_gnd", "pins": ["P", "SHIELD"], "severity": "error"}]},
  "class:q": {"name": "Q", "pins": [{"number": "1", "name": "B", "role": "base"}],
    "companions": [{"id": "pu", "kind": "pull_up", "pins": ["B"], "roles": ["base"], "severity": "error"},
                   {"id": "cond", "kind": "pull_down", "roles": ["base"], "when_net_has": ["*"], "severity": "error"}]},
  "Sensor:HDC1080": {"name": "HDC1080", "archetype": "ic.sensor.humidity",
    "pins": [{"number": "1", "name": "SDA", "role": "open_drain"}, {"number": "2", "name": "GND", "role": "ground"},
             {"number": "5", "name": "VDD", "role": "power_in"}, {"number": "6", "name": "SCL", "role": "open_drain"}],
    "rules": [{"id": "sda", "kind": "must_connect", "pins": ["SDA"], "severity": "error"}]},
  "Lib:FET": {"name": "FET", "pins": [{"number": "1", "name": "GATE", "role": "gate"}, {"number": "2", "name": "S", "role": "source"},
                                      {"number": "3", "name": "D", "role": "drain"}],
    "companions": [{"id": "pd", "kind": "pull_down", "pins": ["GATE"], "severity": "error"}]},
  "Lib:RELAY": {"name": "RELAY", "companions": [{"id": "fly", "kind": "flyback_diode", "severity": "error"}]},
  "Lib:MCU": {"name": "MCU", "pins": [{"number": "1", "name": "VDD", "role": "power_in"}, {"number": "2", "name": "VDD", "role": "power_in"},
                                      {"number": "3", "name": "VDD", "role": "power_in"},
                                      {"number": "7", "name": "VDDIO", "role": "power_in", "domain": "VDD"}],
    "domains": [{"id": "VDD", "v_min": 3.0, "v_max": 3.6}],
    "companions": [{"id": "dec", "kind": "decoupling_cap", "roles": ["power_in"], "severity": "error"}]},
  "Valve:TUBE": {"name": "TUBE", "pins": [{"number": "1", "name": "H", "role": "power_in"}],
    "companions": [{"id": "dec", "kind": "decoupling_cap", "roles": ["power_in"], "severity": "error"}]},
  "Lib:LED": {"name": "LED", "pins": [{"number": "2", "name": "A", "role": "anode"}],
    "companions": [{"id": "lim", "kind": "series_resistor", "roles": ["anode"], "severity": "warning"}]},
  "Lib:EN": {"name": "EN", "pins": [{"number": "1", "name": "EN", "role": "enable"}, {"number": "2", "name": "GPIO5", "role": "io"},
                                    {"number": "3", "name": "X", "role": "io", "required": "if_used"}],
    "rules": [{"id": "mc", "kind": "must_connect", "pins": ["*"], "severity": "error"},
              {"id": "nf", "kind": "no_floating", "pins": ["X"], "severity": "warning"}]},
  "Lib:USB": {"name": "USB", "class": "connector.usb",
    "pins": [{"number": "A1", "name": "GND", "role": "ground"}, {"number": "B1", "name": "GND", "role": "ground"},
             {"number": "A4", "name": "VBUS", "role": "power_in"}],
    "rules": [{"id": "mc", "kind": "must_connect", "roles": ["ground", "power_in"], "severity": "info"}]},
  "Lib:RES3": {"name": "RES3", "pins": [{"number": "1", "role": "passive"}, {"number": "2", "role": "passive"}, {"number": "3", "role": "passive"}],
    "rules": [{"id": "both_legs_connected", "kind": "must_connect", "roles": ["passive"], "severity": "error"}]},
  "Lib:TIE": {"name": "TIE", "pins": [{"number": "1", "name": "RST", "role": "reset"}, {"number": "2", "name": "EN", "role": "enable"}],
    "rules": [{"id": "t", "kind": "no_direct_tie", "pins": ["RST"], "params": {"against_roles": ["enable", "boot_mode"]}, "severity": "error"}]},
  "kicad-symbols/Lib:TIEANY": {"name": "TIEANY", "pins": [{"number": "1", "name": "RST", "role": "reset"}],
    "rules": [{"id": "t", "kind": "no_direct_tie", "pins": ["RST"], "params": {"against_roles": ["boot_mode"], "scope": "any"}, "severity": "error"}]},
  "Lib:BOOT": {"name": "BOOT", "pins": [{"number": "1", "name": "B0", "role": "boot_mode"}]},
  "Lib:REG-3.3": {"name": "REG", "pins": [{"number": "1", "name": "FB", "role": "feedback"}, {"number": "2", "name": "ADJ", "role": "x"}],
    "rules": [{"id": "s", "kind": "no_short_to_rail", "pins": ["FB", "ADJ"], "severity": "error"}]},
  "Lib:CPOL": {"name": "CPOL", "archetype": "passive.capacitor.polarized", "pins": [{"number": "1", "name": "+", "polarity": "active_high"}],
    "rules": [{"id": "p", "kind": "polarity_match", "severity": "error"}]},
  "Lib:DIODE": {"name": "DIODE", "archetype": "discrete.diode.tvs", "pins": [{"number": "2", "name": "A", "polarity": "active_high"}],
    "rules": [{"id": "p", "kind": "polarity_match", "severity": "error"}]}
}})";

// googletest makes a new fixture for each test, so the design starts empty there, but within a
// test it carries over from one check to the next.
struct Contracts : ::testing::Test {
    Store s{kContracts};
    Design d;
    // A supply name matters when the design has a net of that name; the others are ignored, so the
    // default list suits most designs. A reference in "only" limits the findings to that
    // component.
    std::vector<Finding> run(std::initializer_list<const char*> supplies = {"+3V3", "+5V", "+12V", "-12V"},
                             const std::string& only = "") {
        // Without this, nets and their kinds from the previous component list could remain and
        // affect the next check.
        d.nets.clear();
        nets(d, supplies);
        return contractFindings(d, s.store, only);
    }
    // Findings other than the coverage line.
    std::vector<Finding> checked(std::initializer_list<const char*> supplies = {"+3V3", "+5V", "+12V", "-12V"}) {
        std::vector<Finding> out;
        // The loop keeps the temporary vector from run() alive until it ends, so taking elements
        // by reference is valid.
        for (Finding& f : run(supplies))
            if (f.code != "CONTRACT_COVERAGE") out.push_back(f);
        return out;
    }
};

// The pin's clause wants a 10k pull-up, so a part built here raises MISSING_PULL unless the test
// adds a resistor or puts the pin on a supply.
Component od(const std::string& ref, const std::string& net) {
    return part(ref, "OD", "Lib:OD", "", 0, {{"1", "OUT", "open_drain", net}});
}

} // namespace

TEST(ContractFindingsEmpty, NoContractsNoFindings) {
    ContractStore empty;
    Design d;
    d.components = {od("U1", "N")};
    // With an empty store even the coverage line is left out, so the result is entirely empty.
    EXPECT_TRUE(contractFindings(d, empty, "").empty());
}

TEST_F(Contracts, PullCompanions) {
    d.components = {od("U1", "N1"), twoPin("R1", "10k", "", "", 0, "N1", "+3V3")};
    EXPECT_TRUE(checked().empty());
    d.components[1] = twoPin("R1", "10k", "", "", 0, "GND", "N1");  // a ground also holds a pull-up
    EXPECT_TRUE(checked().empty());
    // Removes the resistor and leaves U1 alone on N1. That net does not match "*CLK*", so the
    // capacitor clause stays out of the way and one finding is left.
    d.components.pop_back();
    auto fs = checked();
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].code, "MISSING_PULL");
    EXPECT_EQ(fs[0].severity, "error");  // own contract: no cap
    EXPECT_EQ(fs[0].subject, "U1:1");
    // The "10k" in the message comes from the clause's value and the name in brackets from the
    // pin.
    EXPECT_EQ(fs[0].message, "U1.1 (OUT) has no 10k on N1");
    EXPECT_EQ(fs[0].why, "w");
    EXPECT_EQ(fs[0].source, "contract");
    // U2 has no contract, but its pin is of type output, so N1 has a driver. That lowers the
    // clause's error to a warning and extends the message.
    d.components.push_back(part("U2", "", "", "", 0, {{"4", "DO", "output", "N1"}}));
    fs = checked();
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].severity, "warning");
    EXPECT_EQ(fs[0].message, "U1.1 (OUT) has no 10k on N1; another part drives it, so this is for start-up");
    d.components = {od("U1", "+3V3")};  // already on a supply
    EXPECT_TRUE(checked().empty());

    // A conditional clause applies when the net matches; on a class match never.
    d.components = {od("U1", "SPI_CLK"), twoPin("R1", "10k", "", "", 0, "SPI_CLK", "+3V3"),
                    part("Q1", "", "Lib:Q", "", 0, {{"1", "B", "input", "QB"}})};
    fs = checked();
    // The pull-up on SPI_CLK is met by R1, so U1 lacks just the capacitor. For Q1 the
    // unconditional pull-up is reported, while the pull-down conditioned on "*" is not, although
    // that pattern fits any net; otherwise there would be three findings.
    ASSERT_EQ(fs.size(), 2u);
    EXPECT_EQ(fs[0].code, "MISSING_CAPACITOR");
    EXPECT_EQ(fs[0].severity, "info");
    EXPECT_EQ(fs[1].subject, "Q1:1");
    EXPECT_EQ(fs[1].severity, "warning");  // class match: an error is capped

    // A gate pulled to another pin of the same part.
    d.components = {part("Q7", "", "Lib:FET", "", 0, {{"1", "GATE", "input", "G"}, {"2", "S", "passive", "SRC"},
                                                     {"3", "D", "passive", "DRN"}}),
                    twoPin("R1", "10k", "", "", 0, "G", "SRC")};
    d.components[0].ref = "M7";
    // SRC is neither a supply nor a ground; the resistor counts because the part's own source pin
    // is on that net.
    EXPECT_TRUE(checked().empty());
}

TEST_F(Contracts, PerCodeLimitAndCoverage) {
    // Each part is alone on its own net, so all 45 lack their pull-up and pass the limit of 40
    // findings per code.
    for (int i = 0; i < 45; ++i) d.components.push_back(od("U" + std::to_string(i), "N" + std::to_string(i)));
    auto fs = run();
    EXPECT_EQ(count(fs, "MISSING_PULL"), 40);
    ASSERT_EQ(count(fs, "MISSING_PULL_BULK"), 1);
    const Finding& bulk = *first(fs, "MISSING_PULL_BULK");
    EXPECT_EQ(bulk.subject, "board");
    EXPECT_EQ(bulk.severity, "error");
    EXPECT_EQ(bulk.message, "and more of the same beyond the first 40");
    // 40 single findings, one bulk line for the remaining five and the coverage line.
    EXPECT_EQ(fs.size(), 42u);

    // The three OD parts match by library id. U4's name begins with that of the HDC1080 contract
    // and goes on with a package suffix, Q1 and Q2 match by reference letter, and X1 and X2 match
    // nothing.
    d.components = {od("U1", "+3V3"), od("U2", "+3V3"), od("U3", "+3V3"),
                    part("U4", "HDC1080DMBR", "Sensor_Humidity:HDC1080DMBR", "", 0,
                         {{"1", "SDA", "bidirectional", ""}, {"2", "GND", "power_in", "GND"}, {"5", "VDD", "power_in", "+3V3"},
                          {"6", "SCL", "input", "SCL"}}),
                    part("Q1", "", "", "", 0, {{"1", "B", "input", "+3V3"}}), part("Q2", "", "", "", 0, {{"1", "B", "input", "+3V3"}}),
                    twoPin("X1", "", "Device:R", "", 0, "A", "B"), twoPin("X2", "", "Device:C", "", 0, "A", "B")};
    fs = run();
    const Finding* cov = first(fs, "CONTRACT_COVERAGE");
    ASSERT_TRUE(cov);
    // The four groups add up to the total: 3 + 1 + 2 + 2 = 8. The unmatched library ids come in
    // alphabetical order, not in the order of the parts.
    EXPECT_EQ(cov->message, "3 of 8 components matched their own contract, 1 another package of the same part, 2 only their "
                            "class, 2 none at all (Device:C, Device:R)");
    EXPECT_EQ(cov->why, "Electrical checks only run on components whose contract is known. The rest were skipped, not passed.");
    // The other-package match caps its error rule at warning.
    const Finding* sda = first(fs, "CONTRACT_PIN_UNCONNECTED");
    // U4's SDA pin was built with an empty net name, which means unconnected. The clause says
    // error, but a match through another package is held at warning.
    ASSERT_TRUE(sda);
    EXPECT_EQ(sda->severity, "warning");
    EXPECT_EQ(sda->message, "U4.1 (SDA) reaches no net");

    // One reference: its findings only, no coverage.
    fs = contractFindings(d, s.store, "U4");
    // This call uses the nets that the last run() left in d, which still fit the components. With
    // a reference given there is no coverage line, so one finding is the whole result.
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].code, "CONTRACT_PIN_UNCONNECTED");
}

TEST_F(Contracts, RailClassification) {
    // A capacitor companion is met only by a capacitor to a ground.
    struct Case {
        const char* other;
        bool met;
    } cases[] = {{"GND_SENSE", true}, {"0V", true}, {"0V5", false}, {"VTP", true}, {"+3V3", false}};
    // C1 leads from N to the net under test. nets() marks just the exact name GND, so GND_SENSE
    // and 0V have to be recognized as grounds by name, while 0V5 is a voltage and must not be. VTP
    // is listed as a supply, yet counts as ground through U1's thermal pad.
    for (const Case& c : cases) {
        d.components = {part("U1", "", "Lib:CAP", "", 0, {{"1", "P", "passive", "N"}, {"2", "SHIELD", "passive", ""},
                                                          {"3", "TP", "passive", "VTP"}}),
                        twoPin("C1", "1n", "", "", 0, "N", c.other)};
        const auto fs = checked({"VTP", "+3V3"});  // VTP is a supply the thermal pad makes a ground
        EXPECT_EQ(count(fs, "MISSING_CAPACITOR"), c.met ? 0 : 1) << c.other;
    }
    // A shield pin lacking its capacitor is only a note.
    d.components = {part("U1", "", "Lib:CAP", "", 0, {{"1", "P", "passive", "GND"}, {"2", "SHIELD", "passive", "SH"}})};
    const auto fs = checked();
    // P sits directly on GND and needs no capacitor, so the single finding is the shield's,
    // lowered from the clause's error to info.
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].severity, "info");
}

TEST_F(Contracts, FlybackDecouplingAndSeriesResistor) {
    // The ULN2003A has clamp diodes inside, from its outputs to a common pin, and these can stand
    // in for a separate diode across the coil.
    Component array = part("U5", "ULN2003A", "Lib:ULN2003A", "", 0, {});
    // Pins are numbered from 1 but stored from 0, so pins[8] is pin 9 and pins[15] is pin 16. All
    // start unconnected.
    for (int i = 1; i <= 16; ++i) array.pins.push_back({std::to_string(i), "", "passive", ""});
    array.pins[8].net = "+12V";   // pin 9, the common clamp
    array.pins[15].net = "COIL";  // an output on the coil
    d.components = {part("K1", "", "Lib:RELAY", "", 0, {{"1", "", "passive", "+12V"}, {"2", "", "passive", "COIL"}}), array};
    EXPECT_TRUE(checked().empty());
    // The common clamp no longer returns to the coil's supply, so the internal diodes do not
    // bridge the coil and the finding appears.
    d.components[1].pins[8].net = "OTHER";
    auto fs = checked();
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].message, "K1 has no diode across its coil");
    // D1 joins the coil's two nets directly, which satisfies the clause even with the array's
    // clamp still on another net.
    d.components.push_back(twoPin("D1", "", "", "", 0, "COIL", "+12V"));
    EXPECT_TRUE(checked().empty());

    d.components = {part("U1", "MCU", "Lib:MCU", "", 0, {{"1", "VDD", "power_in", "+3V3"}, {"2", "VDD", "power_in", "+3V3"},
                                                         {"3", "VDD", "power_in", "+3V3"}}),
                    twoPin("C1", "", "", "", 0, "+3V3", "GND"), twoPin("C2", "", "", "", 0, "+3V3", "GND")};
    // Capacitors are counted against supply pins per rail: two for three pins is too few but not
    // none, so the clause's error becomes a warning.
    fs = checked();
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].message, "U1 has 3 supply pins on +3V3 and 2 decoupling capacitors across it");
    EXPECT_EQ(fs[0].severity, "warning");
    // Keeps U1 and drops both capacitors. With none left on the rail, the full error returns.
    d.components.resize(1);
    fs = checked();
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].severity, "error");
    EXPECT_EQ(fs[0].message, "U1 has 3 supply pins on +3V3 and 0 decoupling capacitors across it");
    // The clause is the same as the MCU's and no capacitor is present, yet a part from the Valve
    // library is not asked for one.
    d.components = {part("V1", "", "Valve:TUBE", "", 0, {{"1", "H", "power_in", "+12V"}})};
    EXPECT_TRUE(checked().empty());

    // An LED reaching its resistor through three beads is limited; through four it is not.
    for (int beads : {3, 4}) {
        // The beads form a chain of nets B0, B1 and so on, with the resistor at its far end. With
        // three beads it hangs on B3, within reach of the search from the anode; with four it
        // hangs on B4, one step too far.
        d.components = {part("D9", "", "Lib:LED", "", 0, {{"1", "K", "passive", "GND"}, {"2", "A", "passive", "B0"}})};
        for (int i = 0; i < beads; ++i)
            d.components.push_back(twoPin("FB" + std::to_string(i), "", "", "", 0, "B" + std::to_string(i), "B" + std::to_string(i + 1)));
        d.components.push_back(twoPin("R1", "330", "", "", 0, "B" + std::to_string(beads), "+5V"));
        EXPECT_EQ(count(checked(), "MISSING_SERIES_RESISTOR"), beads == 4 ? 1 : 0) << beads;
    }
    // The anode is directly on +5V with no resistor anywhere. The cathode goes to a MAX7219, an
    // LED driver that sets the current itself, so none is needed.
    d.components = {part("D9", "", "Lib:LED", "", 0, {{"1", "K", "passive", "SEG"}, {"2", "A", "passive", "+5V"}}),
                    part("U7", "MAX7219CNG", "Display:MAX7219", "", 0, {{"1", "DIG0", "output", "SEG"}, {"2", "V+", "power_in", "+5V"},
                                                                        {"3", "GND", "power_in", "GND"}})};
    EXPECT_EQ(count(checked(), "MISSING_SERIES_RESISTOR"), 0);
    // Value and library id are both replaced, so nothing identifies U7 as an LED driver any more,
    // and the same wiring now lacks its resistor.
    d.components[1].value = "X";
    d.components[1].libId = "Lib:X";
    fs = checked();
    ASSERT_EQ(count(fs, "MISSING_SERIES_RESISTOR"), 1);
    EXPECT_EQ(first(fs, "MISSING_SERIES_RESISTOR")->message, "D9 has no resistor in series with it");
}

TEST_F(Contracts, WiringRules) {
    // The must_connect rule names "*", so it covers all three pins, two of which are open.
    d.components = {part("U1", "", "Lib:EN", "", 0, {{"1", "EN", "input", ""}, {"2", "GPIO5", "bidirectional", ""},
                                                     {"3", "X", "input", "LONELY"}})};
    auto fs = checked();
    ASSERT_EQ(fs.size(), 2u);
    EXPECT_EQ(fs[0].code, "CONTRACT_PIN_UNCONNECTED");  // EN only: GPIO5 and the if_used pin may stay open
    EXPECT_EQ(fs[0].message, "U1.1 (EN) reaches no net");
    EXPECT_EQ(fs[1].code, "CONTRACT_PIN_FLOATING");  // alone on its net
    EXPECT_EQ(fs[1].message, "U1.3 (X) is not driven or strapped");
    // Opening the pin turns the floating finding off: its "if_used" requirement allows it to be
    // left unconnected, but not to sit alone on a net.
    d.components[0].pins[2].net = "";
    EXPECT_EQ(count(checked(), "CONTRACT_PIN_FLOATING"), 0);  // may be unused and is open

    d.components = {part("J1", "", "Lib:USB", "", 0, {{"A1", "GND", "passive", "GND"}, {"B1", "GND", "passive", ""},
                                                      {"A4", "VBUS", "passive", ""}})};
    fs = checked();
    // The open VBUS contact gives no finding. The open ground contact does, because A1 shows that
    // the connector's ground is in use, and it is a warning although the rule says info.
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].severity, "warning");
    EXPECT_EQ(fs[0].message, "J1.B1 (GND) reaches no net; the connector's other ground contacts are used");

    // Both drawn pins are open and the contract's third pin is not on the part at all; with
    // neither leg connected the rule reports nothing.
    d.components = {part("R1", "", "Lib:RES3", "", 0, {{"1", "", "passive", ""}, {"2", "", "passive", ""}})};
    EXPECT_TRUE(checked().empty());

    // A tie to a forbidden role: the part's own pins by default, any part's with scope "any".
    d.components = {part("U1", "", "Lib:TIE", "", 0, {{"1", "RST", "input", "N"}, {"2", "EN", "input", "N"}})};
    fs = checked();
    // The rule is an error, but the role of the EN pin comes from a contract outside the reviewed
    // ones, so the finding is held at warning.
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].message, "U1.1 (RST) shares net N with U1:2, which is enable");
    EXPECT_EQ(fs[0].severity, "warning");  // roles not reviewed
    // Two pairs with the same fault on nets N and M: a reset pin tied to another part's boot_mode
    // pin. They differ in the rule's scope and in the contract's id.
    d.components = {part("U1", "", "kicad-symbols/Lib:TIEANY", "", 0, {{"1", "RST", "input", "N"}}),
                    part("U2", "", "Lib:BOOT", "", 0, {{"1", "B0", "input", "N"}}),
                    part("U3", "", "Lib:TIE", "", 0, {{"1", "RST", "input", "M"}}),
                    part("U4", "", "Lib:BOOT", "", 0, {{"1", "B0", "input", "M"}})};
    fs = checked();
    ASSERT_EQ(fs.size(), 1u);  // U3's rule looks at its own pins only
    EXPECT_EQ(fs[0].subject, "U1:1");
    EXPECT_EQ(fs[0].severity, "error");  // reviewed: a kicad-symbols contract

    // A fixed 3.3 V regulator's feedback may sit on +3V3, not on +5V; another pin never.
    d.components = {part("U1", "", "Lib:REG-3.3", "", 0, {{"1", "FB", "input", "+3V3"}, {"2", "ADJ", "input", "N"}})};
    // The 3.3 in the contract's id equals the voltage of +3V3, so feedback straight from the
    // output is right for this part. ADJ is on a net that is no rail.
    EXPECT_TRUE(checked().empty());
    // 5 V does not match the 3.3 V in the id, so the exception no longer applies.
    d.components[0].pins[0].net = "+5V";
    fs = checked();
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].message, "U1.1 (FB) sits directly on rail +5V");

    struct Polar {
        const char* lib;
        const char* first;   // net of pin 1
        const char* second;  // net of pin 2
        // A null message means that no finding is expected.
        const char* message;
    } polar[] = {
        {"Lib:CPOL", "+12V", "GND", nullptr},
        {"Lib:CPOL", "GND", "+12V", "C1 is reversed: its positive terminal (1 +) is on GND, a ground"},
        {"Lib:DIODE", "+5V", "GND", nullptr},  // anode (pin 2) on ground
        {"Lib:DIODE", "GND", "+5V",
         "C1 conducts across the rail: its anode (2 A) is on +5V and its cathode on GND — a diode across a supply must "
         "stand reverse-biased, or it shorts it"},
        {"Lib:DIODE", "GND", "-12V", nullptr},
        {"Lib:CPOL", "SIG", "GND", nullptr},
    };
    // Both contracts mark one pin active_high, but CPOL marks pin 1 and DIODE marks pin 2. The
    // same net order is thus right for one and reversed for the other. On a signal net the
    // polarity is not judged, as the SIG case shows.
    for (const Polar& p : polar) {
        d.components = {part("C1", "", p.lib, "", 0, {{"1", "+", "passive", p.first}, {"2", "A", "passive", p.second}})};
        fs = checked();
        if (!p.message) {
            EXPECT_TRUE(fs.empty()) << p.lib << " " << p.first;
        } else {
            ASSERT_EQ(fs.size(), 1u) << p.lib << " " << p.first;
            EXPECT_EQ(fs[0].message, p.message);
        }
    }
    // The mirror of the -12V case in the table. The anode on GND is 12 V above the cathode, so the
    // diode conducts.
    d.components = {part("C1", "", "Lib:DIODE", "", 0, {{"1", "K", "passive", "-12V"}, {"2", "A", "passive", "GND"}})};
    EXPECT_EQ(count(checked(), "CONTRACT_REVERSED"), 1);  // on a negative rail the anode belongs on the rail
}

TEST_F(Contracts, VoltageFindings) {
    // VDDIO has no limits of its own; its domain names VDD, which allows 3.0 to 3.6 V, and the net
    // name +5V gives 5 V. C1 meets the decoupling clause.
    d.components = {part("U3", "", "Lib:MCU", "", 0, {{"7", "VDDIO", "power_in", "+5V"}}),
                    twoPin("C1", "", "", "", 0, "+5V", "GND")};
    auto fs = checked();
    ASSERT_EQ(count(fs, "CONTRACT_OVERVOLTAGE"), 1);
    const Finding& f = *first(fs, "CONTRACT_OVERVOLTAGE");
    EXPECT_EQ(f.severity, "error");
    EXPECT_EQ(f.subject, "U3:7");
    EXPECT_EQ(f.message, "U3.7 (VDDIO) is on +5V at 5 V (net name: the net's name) — above the 3.6 V this part is "
                         "specified for (supply domain VDD)");
    d.components[0].pins[0].net = "+1V8";
    // +1V8 is not in the default supply list, so it is passed here. 1.8 V lies below the domain's
    // 3.0 V minimum. C1 is still on +5V and no longer decouples this rail, so the check counts by
    // code and not by the number of findings.
    fs = checked({"+1V8"});
    ASSERT_EQ(count(fs, "CONTRACT_UNDERVOLTAGE"), 1);
    // Too low a supply is a warning, whereas too high a one is an error.
    EXPECT_EQ(first(fs, "CONTRACT_UNDERVOLTAGE")->severity, "warning");
    EXPECT_NE(first(fs, "CONTRACT_UNDERVOLTAGE")->message.find("— below the 3 V this part"), std::string::npos);
}

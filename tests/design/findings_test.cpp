/*
 * Checks the structural findings of computeFindings: floating pins, shorts, pads without nets,
 * routing, necked rails and decoupling. Each test builds a small design, lets nets() derive the
 * nets from the pins, then changes one fact at a time and checks again. Many cases sit right at a
 * threshold, where findings switch from one per item to a single summary. The order of severities
 * and the key that identifies a finding are checked too.
 */
#include "design/findings.h"

#include "checks_fixture.h"

#include <gtest/gtest.h>

using namespace checks;

namespace {

// The structural checks alone: no contracts are loaded.
std::vector<Finding> check(Design d, bool summarize = true) {
    // The design comes in by value, so the findings go into the copy and a test can change its own
    // design and check it again.
    ContractStore none;
    computeFindings(d, summarize, &none);
    return d.findings;
}

// One part with `connected` pins on net N and `open` pins unconnected.
Design pins(int connected, int open) {
    Design d;
    Component c = part("U1", "", "", "", 0, {});
    // Pins are numbered from 1 with the connected ones first, so in pins(3, 1) the open pin is P4.
    for (int i = 0; i < connected + open; ++i)
        c.pins.push_back({std::to_string(i + 1), "P" + std::to_string(i + 1), "passive", i < connected ? "N" : ""});
    d.components = {c};
    nets(d);
    return d;
}

} // namespace

TEST(StructuralFindings, SummaryThresholds) {
    // Pairs on either side of a limit. Of 1000 pins, 26 open ones are summarised and 25 are
    // listed. On a small part the share decides: 5 of 12 (about 42 %) are summarised, 5 of 13
    // (about 38 %) are listed.
    struct Case {
        int connected, open;
        bool bulk;
    } cases[] = {{974, 26, true}, {975, 25, false}, {7, 5, true}, {8, 5, false}};
    for (const Case& c : cases) {
        const auto fs = check(pins(c.connected, c.open));
        EXPECT_EQ(count(fs, "FLOATING_PINS_BULK"), c.bulk ? 1 : 0) << c.open;
        EXPECT_EQ(count(fs, "FLOATING_PIN"), c.bulk ? 0 : c.open) << c.open;
        // With summarize off, each pin is listed whatever the share.
        EXPECT_EQ(count(check(pins(c.connected, c.open), false), "FLOATING_PIN"), c.open);
    }
    const auto bulk = check(pins(7, 5));
    EXPECT_EQ(first(bulk, "FLOATING_PINS_BULK")->message,
              "5 of 12 pins are unconnected, across 1 component(s). Worst: U1 (5). A whole part appearing here means it "
              "was never wired, not that its pins are individually unused.");
    EXPECT_EQ(first(check(pins(3, 1)), "FLOATING_PIN")->message, "pin \"P4\" is not connected to any net");

    // Each part has one pin on a net of its own, so n is the number of single-pin nets. Fifteen
    // are listed one by one; sixteen become a summary.
    for (int n : {15, 16}) {
        Design d;
        for (int i = 0; i < n; ++i) d.components.push_back(part("J" + std::to_string(i), "", "", "", 0, {{"1", "", "passive", "S" + std::to_string(i)}}));
        nets(d);
        const auto fs = check(d);
        EXPECT_EQ(count(fs, "SINGLE_PIN_NETS_BULK"), n == 16);
        EXPECT_EQ(count(fs, "SINGLE_PIN_NET"), n == 16 ? 0 : 15);
        EXPECT_EQ(count(check(d, false), "SINGLE_PIN_NETS_BULK"), 0);
    }
}

TEST(StructuralFindings, PowerPinsAndShorts) {
    Design d;
    d.components = {part("U1", "", "", "", 0,
                         {{"1", "BST", "power_in", "SW1"}, {"2", "VDD", "power_in", "SW1"}, {"3", "VCC", "power_in", "NOWHERE"}}),
                    part("U2", "", "", "", 0, {{"1", "GND", "power_in", "VCC"}, {"2", "VCC", "power_out", "VCC"},
                                               {"3", "VSS", "power_in", "VCC"}})};
    nets(d, {"VCC"});
    // nets() has just created this net from U1:3. Erasing it leaves a pin that names a net the
    // design does not have.
    d.nets.erase("NOWHERE");
    auto fs = check(d);
    EXPECT_EQ(count(fs, "POWER_PIN_ON_SIGNAL"), 2);  // U1:2 on SW1 and U1:3 on a net the design lacks
    // U1:1 is a power input on the same signal net, but its name BST marks a supply that is meant
    // to float, so the first finding is U1:2.
    EXPECT_EQ(first(fs, "POWER_PIN_ON_SIGNAL")->subject, "U1:2");
    // VCC carries two ground pins, U2:1 and U2:3, but the short is reported once for the net and
    // names the first of them.
    ASSERT_EQ(count(fs, "RAIL_SHORT"), 1);
    EXPECT_EQ(first(fs, "RAIL_SHORT")->message,
              "net \"VCC\" joins ground pin U2:1 (GND) and supply pin U2:2 (VCC): the supply is shorted to ground");
    // The name decides here: called VREF, the pin no longer counts as a supply, although its type
    // is still power_out.
    d.components[1].pins[1].name = "VREF";
    EXPECT_EQ(count(check(d), "RAIL_SHORT"), 0);
    d.components[1].pins[1].name = "VCC";
    d.components[1].pins[0].name = "COM";
    EXPECT_NE(first(check(d), "RAIL_SHORT")->message.find("ground pin U2:1 (COM)"), std::string::npos);
    d.components[1].pins[0].name = "VSSA";
    EXPECT_EQ(count(check(d), "RAIL_SHORT"), 1);
}

TEST(StructuralFindings, NoConnectNetsAndPads) {
    Design d;
    d.components = {part("U1", "", "", "", 0, {{"3", "NC", "passive", "unconnected-(U1-Pad3)"}, {"1", "A", "passive", "X"},
                                               {"2", "B", "passive", "Y"}}),
                    part("J2", "", "", "", 0, {{"1", "A", "passive", "X"}})};
    nets(d);
    // Pads named "~", "None" or "" have no usable number and are left out of the count. That
    // leaves 1, 2 and 3 of U1, 1 and A9 of J2, and A9 and B9 of K1: seven in all.
    d.footprints = {{"U1", "", 0, {{"1", "", {}}, {"2", "Y", {}}, {"~", "", {}}, {"None", "", {}}, {"", "", {}}, {"3", "", {}}}},
                    {"J2", "", 0, {{"1", "X", {}}, {"A9", "", {}}}},
                    {"K1", "", 0, {{"A9", "", {}}, {"B9", "", {}}}}};
    auto fs = check(d, false);
    EXPECT_EQ(count(fs, "EXPLICIT_NO_CONNECT"), 1);
    EXPECT_EQ(count(fs, "SINGLE_PIN_NET"), 1);  // Y only; the no-connect net is not listed
    ASSERT_EQ(count(fs, "NETLESS_PAD"), 1);       // U1:1; pad 3's pin is on a no-connect net
    EXPECT_EQ(first(fs, "NETLESS_PAD")->subject, "U1:1");
    const Finding* noPin = first(fs, "NETLESS_PAD_NO_PIN");
    ASSERT_TRUE(noPin);
    EXPECT_EQ(noPin->subject, "J2:A9");
    EXPECT_EQ(noPin->message.substr(0, 76), "pad A9 of J2 has no pin in the symbol, so nothing can give it a net. Fine if");
    EXPECT_EQ(count(fs, "ORPHAN_FOOTPRINT"), 1);  // K1; its pads are counted, never reported
    // 10 n > 3 P: one netless pad among the 7 numbered pads is under 30 %; the summary needs more.
    EXPECT_EQ(count(check(d), "NETLESS_PADS_BULK"), 0);
    // U1:2 and J2:1 now lose their nets as U1:1 did. That gives 10 * 3 = 30 against 3 * 7 = 21,
    // where one pad gave 10 against 21. J2:A9 is not counted, because it has no pin.
    d.footprints[0].pads[1].net = "";
    d.footprints[1].pads[0].net = "";
    EXPECT_EQ(count(check(d), "NETLESS_PADS_BULK"), 1);  // 3 of 7

    // With footprints but no parts, a single finding says that the schematic was not read, instead
    // of one orphan for each footprint.
    Design pcbOnly;
    pcbOnly.footprints = d.footprints;
    fs = check(pcbOnly);
    EXPECT_EQ(count(fs, "SCHEMATIC_NOT_READ"), 1);
    EXPECT_EQ(count(fs, "ORPHAN_FOOTPRINT") + count(fs, "NO_FOOTPRINT_ON_PCB"), 0);
    d.footprints.clear();
    EXPECT_EQ(count(check(d), "PCB_EMPTY"), 1);
}

TEST(StructuralFindings, RoutingNeckingAndDecoupling) {
    // The resistors form five nets with more than one pin: A0 to A3 with two pins each, and B with
    // four.
    Design d;
    for (int i = 0; i < 4; ++i)
        d.components.push_back(twoPin("R" + std::to_string(i), "1k", "", "", 0, "A" + std::to_string(i), "B"));
    d.components.push_back(twoPin("R9", "1k", "", "", 0, "A0", "A1"));
    d.components.push_back(twoPin("R8", "1k", "", "", 0, "A2", "A3"));
    nets(d);
    // Each part gets a footprint, so the board counts as present and the routing checks can run.
    for (const Component& c : d.components) d.footprints.push_back({c.ref, "", 0, {}});
    auto fs = check(d);
    ASSERT_EQ(count(fs, "BOARD_NOT_ROUTED"), 1);
    EXPECT_EQ(first(fs, "BOARD_NOT_ROUTED")->message.substr(0, 26), "5 of 5 multi-pin nets have");
    d.nets["B"].pcb.routed = true;
    d.nets["A0"].pcb.routed = true;  // 3 of 5 unrouted: 60 %
    EXPECT_EQ(count(check(d), "NET_NOT_ROUTED"), 3);

    // The reference points into `d`, so later writes through it change the design that the next
    // check copies.
    NetPcb& pcb = d.nets["B"].pcb;
    d.nets["B"].kind = kNetSupply;
    pcb.widestMils = 20.0f;
    // Half of the widest width is still reported: 10.0 of 20.0 mils is a neck, 10.1 is not. The
    // narrow stretch is 100 / 10 = 10 squares long, so the 4.8 mOhm in the message come to 0.48
    // mOhm per square.
    pcb.narrowestMils = 10.0f;
    pcb.narrowLengthMils = 100.0f;
    pcb.lengthMils = 1000.0f;
    fs = check(d);
    ASSERT_EQ(count(fs, "PCB_RAIL_NECKED"), 1);
    EXPECT_EQ(first(fs, "PCB_RAIL_NECKED")->message.substr(0, 95),
              "rail B is routed at up to 20.0 mils but narrows to 10.0 mils for 100.0 of its 1000.0 mils; that");
    EXPECT_NE(first(fs, "PCB_RAIL_NECKED")->message.find(" about 4.8 mOhm "), std::string::npos);
    pcb.narrowestMils = 10.1f;
    EXPECT_EQ(count(check(d), "PCB_RAIL_NECKED"), 0);

    Design dec;
    Component u = part("U1", "", "", "", 0, {});
    for (int i = 0; i < 6; ++i) u.pins.push_back({std::to_string(i), "", i < 2 ? "power_in" : "input", i == 0 ? "+3V3" : i == 1 ? "GND" : "S"});
    dec.components = {u, twoPin("c1", "100n", "", "", 0, "+3V3", "GND")};
    nets(dec);
    fs = check(dec);
    ASSERT_EQ(count(fs, "NO_DECOUPLING"), 1);  // a lower-case c is no capacitor
    EXPECT_EQ(first(fs, "NO_DECOUPLING")->message, "supply rail \"+3V3\" has no decoupling capacitor anywhere in the design");
    dec.components[1].ref = "C1";
    EXPECT_EQ(count(check(dec), "NO_DECOUPLING"), 0);
    // The contract is for Lib:X, which no part here uses. A loaded store is enough to switch the
    // general decoupling check off.
    Store loaded{R"({"contract_schema": 1, "parts": {"Lib:X": {"name": "X"}}})"};
    // Back to the name that was reported above, so that the zero below is due to the contracts and
    // not to a capacitor.
    dec.components[1].ref = "c1";
    computeFindings(dec, true, &loaded.store);
    EXPECT_EQ(count(dec.findings, "NO_DECOUPLING"), 0);  // contracts cover decoupling
}

TEST(StructuralFindings, StableSeverityOrderAndNames) {
    Design d;
    d.components = {part("U1", "", "", "", 0, {{"1", "A", "passive", ""}, {"2", "G", "power_in", "V"}, {"3", "V", "power_in", "V"},
                                               {"4", "B", "passive", ""}}),
                    twoPin("R1", "1", "", "", 0, "S1", "")};
    d.components[0].pins[1].name = "GND";
    d.components[0].pins[2].name = "VCC";
    nets(d, {"V"});
    // Half of the six pins are open, so summarising is turned off to get them one by one. Errors
    // come first and info last, and the floating pins keep the order of parts and pins.
    const auto fs = check(d, false);
    std::vector<std::string> order;
    for (const Finding& f : fs) order.push_back(f.severity + " " + f.code + " " + f.subject);
    EXPECT_EQ(order, (std::vector<std::string>{"error RAIL_SHORT V", "warning FLOATING_PIN U1:1", "warning FLOATING_PIN U1:4",
                                               "warning FLOATING_PIN R1:2", "warning SINGLE_PIN_NET S1",
                                               "info PCB_EMPTY board"}));

    // The stem has to open the name, so V_BST1 fails where BST1 passes. Not every ending is
    // accepted: SWA and LXU pass, SWX does not.
    struct Name {
        const char* text;
        bool floating;
    } names[] = {{"V_BST1", false}, {"BST1", true}, {"SWA", true}, {"LXU", true}, {"SWX", false}, {"VDD", false}, {"PHASE2", true}, {"", false}};
    for (const Name& n : names) EXPECT_EQ(floatingSupplyPin(n.text), n.floating) << n.text;
    // The key is made of code and subject, so a changed message or severity does not make a new
    // finding. The literal is split because B is a hex digit and would otherwise be read as part
    // of the escape.
    EXPECT_EQ(identity({"A", "", "B", "", "", ""}), std::string("A\x1f" "B"));
}

TEST(StructuralFindings, PcbPlacementAndRoutingShare) {
    Design d;
    for (int i = 0; i < 4; ++i) d.components.push_back(twoPin("R" + std::to_string(i), "1k", "", "R_0402", 0, "A" + std::to_string(i), "B" + std::to_string(i)));
    // R10 to R13 lie in parallel with R0 to R3, which gives each of the eight nets two pins. They
    // declare no footprint, unlike the first four.
    for (int i = 0; i < 4; ++i) d.components.push_back(twoPin("R" + std::to_string(10 + i), "1k", "", "", 0, "A" + std::to_string(i), "B" + std::to_string(i)));
    d.components.push_back(part("H1", "", "", "", 0, {}));
    d.components.back().offBoard = true;
    nets(d);
    // The bound stops before H1, the ninth part, so it has no footprint on the board either.
    for (int i = 0; i < 8; ++i) d.footprints.push_back({d.components[i].ref, "", 0, {}});
    d.footprints.erase(d.footprints.begin());  // R0 is not on the PCB
    d.nets["A0"].pcb.routed = true;  // 7 of 8 unrouted: more than 75 %
    auto fs = check(d);
    ASSERT_EQ(count(fs, "NO_FOOTPRINT_ON_PCB"), 1);  // the off-board hole is passed over
    EXPECT_EQ(first(fs, "NO_FOOTPRINT_ON_PCB")->message, "component has footprint \"R_0402\" but is not placed on the PCB");
    EXPECT_EQ(count(fs, "BOARD_NOT_ROUTED"), 1);
    d.nets["B0"].pcb.routed = true;  // 6 of 8: exactly 75 %, listed one by one
    fs = check(d);
    EXPECT_EQ(count(fs, "BOARD_NOT_ROUTED"), 0);
    // A1 to A3 and B1 to B3 are still unrouted, and each is listed by itself.
    EXPECT_EQ(count(fs, "NET_NOT_ROUTED"), 6);
    EXPECT_EQ(first(fs, "NET_NOT_ROUTED")->message, "net has 2 pins but no trace, via or zone on the PCB");
}

/*
 * Builds small boards in memory, runs analyse on them and compares the blocks, constraints,
 * questions and net roles that come back with exact expected values. Builder takes net kinds and
 * parts with one net name per pad; analyse reads the finished board, and ids, blockIds,
 * questionIds and constraint pick out what to compare. Many expectations pin order as well as
 * content, so emitting the same rules in another order fails them. Two tests go below analyse: one
 * calls antennaZone on hand-made parts, the other fills a detail::Frame with blocks and runs two
 * passes on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "pcb_roles_fixture.h"
#include "rules/pcb_roles.h"
#include "rules/pcb_roles_detail.h"

namespace {

using namespace AIPcbRoles;
using RolesFixture::blockIds;
using RolesFixture::Builder;
using RolesFixture::constraint;
using RolesFixture::ids;
using RolesFixture::questionIds;
using Strings = std::vector<std::string>;

// Both ICs carry the two oscillator nets, and the one with more pads is taken: U2 has 6, U1 has 4.
// C1 and C2 each join one crystal net to ground, in opposite pad order, so which pad is grounded
// must not matter.
TEST(RolesCrystal, IdsOrderAndDriver) {
    Builder b;
    b.net("GND", "ground").net("+3V3", "supply");
    b.add("U1", {"XIN", "XOUT", "GND", "+3V3"});
    b.add("U2", {"XIN", "XOUT", "GND", "+3V3", "A", "B"}, 20, 0); // more pads: the driver
    b.add("Y1", {"XIN", "GND", "XOUT", "GND"}, 5, 0);
    b.add("C1", {"XIN", "GND"}, 5, 3);
    b.add("C2", {"GND", "XOUT"}, 7, 3);
    b.add("C3", {"XIN", "XOUT"}, 6, 3); // across the crystal: no load capacitor
    b.add("XT1", {"XIN", "XOUT"}, 9, 0); // no crystal word
    b.add("X9", {"XIN", "XOUT", "A", "B", "C", "D", "E"}, 9, 9); // seven pads
    const Analysis a = analyse(b.board);
    ASSERT_EQ(blockIds(a), (Strings{"crystal:Y1"}));
    // The order is crystal, driver, then the load capacitors in the order of the crystal's nets.
    EXPECT_EQ(a.blocks[0].parts, (Strings{"Y1", "U2", "C1", "C2"}));
    EXPECT_EQ(a.blocks[0].nets, (Strings{"XIN", "XOUT"}));
    EXPECT_EQ(a.blocks[0].summary, "Y1 drives U2's oscillator pins");
    // Rules go net by net (load, short, no-via), and the distances to the driver follow once both
    // nets are done. The first distance has a bare id and the second ends in :2, which keeps the
    // ids distinct.
    EXPECT_EQ(ids(a), (Strings{"crystal:Y1:load:C1", "crystal:Y1:short:XIN", "crystal:Y1:no-via:XIN",
                               "crystal:Y1:load:C2", "crystal:Y1:short:XOUT", "crystal:Y1:no-via:XOUT",
                               "crystal:Y1:near-ic", "crystal:Y1:near-ic:2"}));
    // Index 7 is the last id in the list above, crystal:Y1:near-ic:2, so it must speak of the
    // second net, XOUT.
    EXPECT_EQ(a.constraints[7].text, "Y1 within 5 mm of U2's oscillator pin on XOUT, pad to pad");
    EXPECT_EQ(a.constraints[1].level, 2);
    // Comparing the whole map also shows that GND and the nets A to E, which U2 and X9 touch,
    // receive no role.
    EXPECT_EQ(a.netRoles, (std::map<std::string, std::string>{{"XIN", "crystal"}, {"XOUT", "crystal"}}));

    // A board that gives its nets no kinds: ground and supply known by their names, never
    // oscillator lines.
    Builder k;
    // No net() call is made here, so the kinds stay unset. X2 has a single net that is neither
    // ground nor supply, CLK, and that one is enough for a crystal role because U3 carries it too.
    k.add("U1", {"XIN", "XOUT", "GND", "+3V3"});
    k.add("Y1", {"XIN", "GND", "XOUT", "GND"}, 5, 0);
    k.add("X2", {"+3V3", "GND", "CLK", "+3V3"}, 9, 0);
    k.add("U3", {"CLK", "GND", "+3V3"}, 12, 0);
    const Analysis unkinded = analyse(k.board);
    EXPECT_EQ(unkinded.netRoles,
              (std::map<std::string, std::string>{{"CLK", "crystal"}, {"XIN", "crystal"}, {"XOUT", "crystal"}}));

    Builder c; // a resonator whose nets reach no IC
    c.add("XTAL3", {"A", "B"});
    c.add("C1", {"A", "GND"});
    // C1 shares net A with XTAL3, but a capacitor is no driver, and without a driver no block is
    // made.
    EXPECT_TRUE(analyse(c.board).blocks.empty());
}

// A crystal or oscillator by what its part is, read from real footprint names: the words of its
// footprint's library, name or value, else its reference letters where nothing says it is
// something else. The letters X and Y name connectors too: such a part is none where its
// footprint is a connector's, or where more than two of its nets reach other parts (a dock's
// debug lines); a maker's name or a socket the package sits in says no connector. XTAL names a
// crystal only. The nets of a part that is none keep their roles.
TEST(RolesCrystal, ByWhatThePartIs) {
    // One table row: a part under test with its net names in pad order, an empty string being a
    // pad without a net, and whether it must be read as a crystal.
    struct Case {
        const char* ref;
        const char* footprint;
        const char* value;
        Strings nets;
        bool crystal;
    };
    // Both lists hold SDA, as do the lists written out in the rows, because the role check at the
    // end of the loop looks at that net alone.
    const Strings two = {"SDA", "SCL"}, oscillator = {"+3V3", "GND", "SDA", "+3V3"};
    // The rows marked true show what outweighs what. U5 has three signal nets reaching U1 (SDA,
    // SCL, NRST) and still counts, since its footprint names an oscillator; X301 has four and only
    // its letter to speak for it, so it does not. X3 and XTAL1 sit on connector footprints, but a
    // value or reference that names a crystal wins over that. X501 has the same pin header as X3
    // and fails because its value says nothing of a crystal.
    const Case cases[] = {
        {"Y1", "Crystal:Crystal_SMD_3225-4Pin_3.2x2.5mm", "16MHz", {"SDA", "GND", "SCL", "GND"}, true},
        {"X2", "Crystal:Crystal_HC18-U_Vertical", "10MHz", two, true},
        {"G1", "Resonator_SMD_Murata_CSTxExxV-3Pin_3.0x1.1mm", "", {"SDA", "GND", "SCL"}, true},
        {"U4", "Oscillator:Oscillator_SMD_EuroQuartz_XO32-4Pin_3.2x2.5mm", "25MHz", oscillator, true},
        {"U5", "Oscillator:Oscillator_OCXO_Morion_MV267", "", {"SDA", "GND", "+3V3", "SCL", "NRST"}, true},
        {"U6", "SOT-23-5", "XTAL16MHz", oscillator, true},
        {"X7", "Package_DIP:DIP-4_W7.62mm_Socket", "20MHz", oscillator, true},
        {"X8", "Package_DIP:DIP-6_W7.62mm_SMDSocket_SmallPads", "", {"+3V3", "GND", "SDA", "SCL", "", "+3V3"}, true},
        {"Y9", "ConnorWinfield:CWX813", "", oscillator, true},
        {"X1", "", "", two, true},                           // the letters alone
        {"Y5", "", "", {"SDA", "AGND", "SCL", "VDD"}, true}, // ground and supply by their names, no kind given
        {"X3", "Connector_PinHeader_2.54mm:PinHeader_1x02_P2.54mm_Vertical", "32.768k crystal", two, true},
        {"XTAL1", "Connector_PinSocket_2.54mm:PinSocket_1x02_P2.54mm_Vertical", "16MHz", two, true}, // socketed
        {"X301", "Pomagtor:RD90_LZH0230529-004_DJ-5PIN_PH2_54", "", {"SDA", "SCL", "NRST", "SWO", "GND"}, false},
        {"X501", "Connector_PinHeader_2.54mm:PinHeader_1x02_P2.54mm_Vertical", "I2C", two, false},
        {"X606", "Connector_PinSocket_2.54mm:PinSocket_1x04_P2.54mm_Vertical", "", two, false},
        {"X509", "Molex:78171-0002", "Motor", two, false},
        {"Y2", "Connector_JST:JST_PH_B2B-PH-K_1x02_P2.00mm_Vertical", "", two, false},
        {"X4", "Connector_USB:USB_Micro-B_Molex_47346-0001", "", {"+3V3", "SCL", "SDA", "", "GND"}, false},
        {"U7", "Display:Crystalfontz_CFAL1602C", "", oscillator, false}, // a maker's name
        {"B1", "Buzzer_Beeper:Buzzer_12x9.5RM7.6", "", two, false},
    };
    for (const Case& c : cases) {
        // Adds the reference to the failure message, as the loop body is the same for the whole
        // table.
        SCOPED_TRACE(c.ref);
        Builder b;
        b.net("GND", "ground").net("+3V3", "supply");
        // U1 carries every net name used in the table, so a net of the tested part always reaches
        // another part. A new row with a new net name needs that name here too, or the driver
        // search and the count of nets reaching other parts see something else.
        b.add("U1", {"SDA", "SCL", "NRST", "SWO", "GND", "+3V3", "AGND", "VDD"});
        b.add(c.ref, c.nets, 5, 0, c.footprint, c.value);
        const Analysis a = analyse(b.board);
        // A connector may well give a block of another kind, so only blocks of kind crystal are
        // gathered.
        Strings crystals;
        for (const Block& k : a.blocks)
            if (k.kind == "crystal") crystals.push_back(k.id);
        EXPECT_EQ(crystals, c.crystal ? Strings{"crystal:" + std::string(c.ref)} : Strings{});
        // The count comes first because at() throws on a missing key, and a net of a rejected part
        // may have no role at all or a different one.
        EXPECT_EQ(a.netRoles.count("SDA") != 0 && a.netRoles.at("SDA") == "crystal", c.crystal);
    }
}

// Blocks follow the order in which parts were added: sorted by name, AE1 would come before J1. The
// module U5 is known by its footprint and claims none of its nets.
TEST(RolesRf, ConnectorAndModule) {
    Builder b;
    b.net("GND", "ground").net("+3V3", "supply");
    b.add("J1", {"GND", "RF_IN", "GND"}, 0, 0, "U.FL_Hirose", "");
    b.add("AE1", {"ANT", "ANT"}, 5, 0);
    b.add("U5", {"+3V3", "GND", "TX"}, 10, 0, "ESP32-WROOM-32", "");
    const Analysis a = analyse(b.board);
    EXPECT_EQ(blockIds(a), (Strings{"rf:J1", "rf:AE1", "rf:U5"}));
    EXPECT_EQ(a.blocks[0].nets, (Strings{"RF_IN"}));
    // Nets are listed per pad, so an antenna with two pads on ANT lists it twice.
    EXPECT_EQ(a.blocks[1].nets, (Strings{"ANT", "ANT"}));
    EXPECT_TRUE(a.blocks[2].nets.empty());
    EXPECT_EQ(a.blocks[2].summary, "U5 is a radio module with its antenna on it");
    // The doubled ANT gives its no-via and top rules twice under the same ids. A lookup by id
    // therefore cannot tell the two apart.
    EXPECT_EQ(ids(a), (Strings{"rf:J1:edge", "rf:J1:no-via:RF_IN", "rf:J1:top:RF_IN", "rf:AE1:edge", "rf:AE1:no-via:ANT",
                               "rf:AE1:top:ANT", "rf:AE1:no-via:ANT", "rf:AE1:top:ANT", "rf:U5:edge",
                               "rf:U5:antenna-clear"}));
    EXPECT_EQ(a.constraints[0].text, "J1 at the board edge");
    // Index 8 is rf:U5:edge: three rules for J1 and five for AE1 stand before it.
    EXPECT_EQ(a.constraints[8].text, "U5's antenna end at the board edge");
    // Unlike the rules, the impedance question is asked once per net, so ANT appears a single
    // time. The module gets a keep-out question instead.
    EXPECT_EQ(questionIds(a), (Strings{"impedance:RF_IN", "impedance:ANT", "keepout:U5"}));
    EXPECT_EQ(a.questions[2].text,
              "Does U5's datasheet keep-out (no copper, no parts, all layers) exist on the board as a keepout?");
    EXPECT_EQ(a.netRoles.at("RF_IN"), "rf");
}

// Makes an antenna module at the origin with its pads at the lower end. The courtyard spans x -5
// to 5 and ends at y 5, and its top is the caller's choice. With the top at -10 the free strip
// above the pads is 1.5 + 10 = 11.5 mm deep. The part is copied out of the builder, so it stays
// valid after the builder is gone.
AIPcbMetrics::Part module(double courtyardTop, double padRotation = 0) {
    Builder b;
    AIPcbMetrics::Part p = b.add("U5", {"A", "B", "C"});
    p.pads[0].dx = -4, p.pads[0].dy = 2;
    p.pads[1].dx = 4, p.pads[1].dy = 2;
    p.pads[2].dx = 0, p.pads[2].dy = 4;
    for (auto& pad : p.pads) pad.width = 1, pad.height = 1;
    p.pads[2].width = 2; // 2 x 1: turned, it reaches y 3 to 5
    p.pads[2].rotation = padRotation;
    p.hasCourtyard = true;
    p.courtyardX1 = -5;
    p.courtyardY1 = courtyardTop;
    p.courtyardX2 = 5;
    p.courtyardY2 = 5;
    return p;
}

// Compares corner by corner, so the starting corner and the direction round the ring count as
// well. The size is asserted first because the loop indexes want by zone's size; a failed ASSERT
// leaves this helper only, and the calling test goes on.
void expectZone(const std::vector<AIBoardDefinition::Pt>& zone, const std::vector<std::pair<double, double>>& want) {
    ASSERT_EQ(zone.size(), want.size());
    for (std::size_t i = 0; i < zone.size(); ++i) {
        EXPECT_NEAR(zone[i].x, want[i].first, 1e-9) << i;
        EXPECT_NEAR(zone[i].y, want[i].second, 1e-9) << i;
    }
}

TEST(RolesRf, AntennaZone) {
    // Pads span x -4.5..4.5 and y 1.5..4.5; bottom, left and right margins are 0.5.
    AIPcbMetrics::Part p = module(-10);
    p.x = 10;
    p.y = 20;
    // The zone runs from the courtyard's top to 0.5 mm short of the pads: in the part's frame y
    // -10 to 1.5 - 0.5 = 1, which the position (10, 20) turns into y 10 to 21.
    expectZone(antennaZone(p), {{5, 10}, {15, 10}, {15, 21}, {5, 21}});
    p.rotation = 90; // the same zone in the part's frame, turned about its position: (x, y) -> (-y, x)
    // First corner by hand: (-5, -10) turns to (10, -5), and adding (10, 20) gives (20, 15).
    expectZone(antennaZone(p), {{20, 15}, {20, 25}, {9, 25}, {9, 15}});

    expectZone(antennaZone(module(-1.5)), {{-5, -1.5}, {5, -1.5}, {5, 1}, {-5, 1}}); // exactly 3 mm
    // The margin is 1.5 + 1.49 = 2.99 mm, just under the 3 mm that is still accepted above.
    EXPECT_TRUE(antennaZone(module(-1.49)).empty());
    // Bottom margin decides: the 2 x 1 pad turned by +-90 degrees reaches y 5.0 instead of 4.5.
    for (double r : {90.0, -90.0}) {
        // The top margin is only 1.5 mm here. With the courtyard's bottom at 9 the lower margin is
        // 9 - 5 = 4 mm, so the zone starts 0.5 mm past the turned pad, at 5.5.
        AIPcbMetrics::Part q = module(0, r);
        q.courtyardY2 = 9;
        expectZone(antennaZone(q), {{-5, 5.5}, {5, 5.5}, {5, 9}, {-5, 9}});
    }
    // At these angles the pad counts with its unturned height: it ends at 4.5, and the zone starts
    // at 5.
    for (double r : {45.0, 135.0, 180.0}) {
        AIPcbMetrics::Part q = module(0, r);
        q.courtyardY2 = 9;
        expectZone(antennaZone(q), {{-5, 5}, {5, 5}, {5, 9}, {-5, 9}});
    }
    AIPcbMetrics::Part tie = module(-3.5); // top and bottom margins both 5: the top wins
    tie.courtyardY2 = 9.5;
    expectZone(antennaZone(tie), {{-5, -3.5}, {5, -3.5}, {5, 1}, {-5, 1}});
    // Without a courtyard or without pads there is no margin to measure, and the answer is an
    // empty ring. The flag is set again before the pads go, so the second check rests on the
    // missing pads alone.
    AIPcbMetrics::Part none = module(-10);
    none.hasCourtyard = false;
    EXPECT_TRUE(antennaZone(none).empty());
    none.hasCourtyard = true;
    none.pads.clear();
    EXPECT_TRUE(antennaZone(none).empty());
}

// W10, W2 and W1 are added out of order on purpose: blocks keep the order of the board, while the
// rules between leads chain neighbours by number, 1 to 2 and 2 to 10. Comparing the names as plain
// text would put W10 before W2.
TEST(RolesIo, CableEntriesAndLeads) {
    Builder b;
    b.net("VBAT", "supply").net("GND", "ground");
    b.add("J1", {"A", "B"}, 0, 0, "SMA_Edge", "");         // an antenna connector: RF only
    b.add("J2", {"VBUS", "GND"}, 0, 0, "USB_Micro-B", "");
    b.add("U5", {"S1", "S2", "S3", "X", "X", "X", "X", "X"}, 10, 0);
    b.add("U6", {"Q", "Q", "Q", "Q", "Q"}, 20, 0);
    const std::string wire = "SolderWirePad_1x01";
    b.add("W10", {"S1"}, 0, 5, wire);
    b.add("W2", {"S2"}, 0, 6, wire);
    b.add("W1", {"S3", "S1"}, 0, 7, wire);
    b.add("W3", {"VBAT"}, 0, 8, wire);
    b.add("W4", {"GND"}, 0, 9, wire);
    b.add("W5", {"Q"}, 0, 10, wire);  // its largest neighbour has 5 pads: no group
    b.add("W6", {""}, 0, 11, wire);   // no net: not a lead
    const Analysis a = analyse(b.board);
    EXPECT_EQ(blockIds(a), (Strings{"rf:J1", "io:J2", "lead:W10", "lead:W2", "lead:W1", "lead:W3", "lead:W4",
                                    "lead:W5"}));
    EXPECT_EQ(a.blocks[1].summary, "J2 (USB_Micro-B) is plugged from outside the board");
    // With several nets the summary gives their number and names the net of the first pad, S3, not
    // the first by name.
    EXPECT_EQ(a.blocks[4].summary, "W1 (SolderWirePad_1x01) is a terminal a wire is soldered to, on 2 nets from S3");
    EXPECT_EQ(a.blocks[5].summary, "W3 (SolderWirePad_1x01) is a terminal a wire is soldered to, on VBAT");
    const Constraint* w12 = constraint(a, "lead:W1:W2");
    const Constraint* w210 = constraint(a, "lead:W2:W10");
    const Constraint* rail = constraint(a, "lead:W3:W4");
    // constraint gives a pointer that tests false when the id is absent, so the test must stop
    // here before the fields are read.
    ASSERT_TRUE(w12 && w210 && rail);
    // A rule between two leads belongs to the block of the second one in its id.
    EXPECT_EQ(w12->block, "lead:W2");
    EXPECT_EQ(w210->block, "lead:W10");
    EXPECT_EQ(w12->text, "W1 and W2 side by side");
    // rfind with position 0 can match at the start only, which makes this a test for the prefix.
    EXPECT_EQ(w12->reason.rfind("they are U5's leads: ", 0), 0u);
    EXPECT_EQ(rail->reason, "they are the same supply leads: wires that leave together belong together, and pads "
                            "spread apart make them cross the board to meet");
    EXPECT_EQ(rail->kind, "pads_close");
    EXPECT_EQ(rail->limitMm, 6);
    EXPECT_EQ(rail->level, 2);
    // groups in source order: "U5" sorts before "supply"
    const Strings all = ids(a);
    EXPECT_EQ(Strings(all.end() - 3, all.end()), (Strings{"lead:W1:W2", "lead:W2:W10", "lead:W3:W4"}));
    EXPECT_EQ(constraint(a, "io:J2:edge")->limitMm, 2);
}

// The key leaves out the path, so /MCU/QSPI_IO0 falls under QSPI, yet the block and the roles keep
// the full net name. Four nets are enough for a bus, as DDR3 shows, and RGMII with three is not.
// Blocks come sorted by key, although the QSPI nets stand first on U1.
TEST(RolesBus, GroupsByKey) {
    Builder b;
    b.add("U1", {"/MCU/QSPI_IO0", "/MCU/QSPI_IO1", "/MCU/QSPI_IO2", "/MCU/QSPI_IO3", "/MCU/QSPI_CLK", "QSPI_CS_N",
                 "QSPI", "IO_QSPI", "RGMII_TXD0", "RGMII_TXD1", "RGMII_TXD2", "DDR3_DQ0", "DDR3_DQ1", "DDR3_DQ2",
                 "DDR3_DQ3"});
    const Analysis a = analyse(b.board);
    ASSERT_EQ(blockIds(a), (Strings{"bus:DDR3", "bus:QSPI"}));
    const Block& q = a.blocks[1];
    EXPECT_EQ(q.nets, (Strings{"/MCU/QSPI_CLK", "/MCU/QSPI_IO0", "/MCU/QSPI_IO1", "/MCU/QSPI_IO2", "/MCU/QSPI_IO3"}));
    EXPECT_EQ(q.summary, "5 nets of one Quad-SPI interface (QSPI)");
    const Constraint* m = constraint(a, "bus:QSPI:match");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, "length_match");
    EXPECT_EQ(m->limitMm, 5);
    EXPECT_EQ(m->text, "the Quad-SPI signals within 5.0 mm of each other's length");
    EXPECT_EQ(constraint(a, "bus:DDR3:match")->text, "the DDR signals within 1.0 mm of each other's length");
    EXPECT_EQ(a.netRoles.count("RGMII_TXD0"), 0u); // three nets are no bus
    EXPECT_EQ(a.netRoles.at("/MCU/QSPI_IO0"), "bus");
    EXPECT_EQ(a.netRoles.count("QSPI_CS_N"), 0u);
}

// The pair's key is the net name without its polarity: USB_DP and USB_DM share USB_D, D+ and D-
// share D. VBUS+ looks like a half but is a supply, so it forms no pair.
TEST(RolesPairs, UsbEthernetAndPlainPairs) {
    Builder b;
    b.net("VBUS+", "supply").net("VBUS-", "supply").net("GND", "ground");
    b.add("J1", {"VBUS+", "USB_DP", "USB_DM", "GND"}, 0, 0, "USB_C_Receptacle");
    b.add("U2", {"USB_DP", "USB_DM", "GND", "VBUS+", "X", "Y"}, 3, 0, "SOT-23-6", "USBLC6-2SC6");
    b.add("D1", {"USB_DP", "GND"}, 4, 0, "", "TVS"); // two pads: no ESD role
    b.add("U3", {"ETH_TX_P", "ETH_TX_N", "CLK_P", "CLK_N", "D+", "D-", "AUDIO_OUTP", "HDMI_CLK-", "/s/SDA_P"});
    const Analysis a = analyse(b.board);
    EXPECT_EQ(blockIds(a), (Strings{"io:J1", "pair:CLK", "pair:D", "pair:ETH_TX", "pair:USB_D", "analog"}));
    const Block& usb = a.blocks[4];
    EXPECT_EQ(usb.kind, "usb");
    EXPECT_EQ(usb.nets, (Strings{"USB_DP", "USB_DM"}));
    EXPECT_EQ(usb.parts, (Strings{"J1", "U2"}));
    // U2 gets the ESD role with both halves on its pads; D1 touches USB_DP alone.
    EXPECT_EQ(usb.roles, (std::map<std::string, std::string>{{"connector", "J1"}, {"esd", "U2"}}));
    EXPECT_EQ(a.blocks[2].kind, "usb");
    EXPECT_EQ(a.blocks[3].kind, "diff_pair");
    EXPECT_EQ(constraint(a, "pair:USB_D:skew")->text, "the two halves within 2.50 mm of each other's length");
    EXPECT_EQ(constraint(a, "pair:ETH_TX:skew")->limitMm, 1.25);
    // The allowed skew depends on what the pair carries: 2.5 mm for USB, 1.25 for Ethernet and 0.5
    // for a pair with no known interface.
    EXPECT_EQ(constraint(a, "pair:CLK:skew")->limitMm, 0.5);
    const Constraint* esd = constraint(a, "pair:USB_D:esd");
    ASSERT_TRUE(esd);
    // The protecting part comes first and the connector second, and the text is worded in that
    // order.
    EXPECT_EQ(esd->parts, (Strings{"U2", "J1"}));
    EXPECT_EQ(esd->text, "U2 within 5 mm of J1");
    // No connector sits on the CLK pair, so there is nothing to keep a protector close to.
    EXPECT_FALSE(constraint(a, "pair:CLK:esd"));
    EXPECT_EQ(ids(a).size(), 1 + 4u * 3 + 1); // the connector's edge, three per pair, the ESD rule
    EXPECT_EQ(constraint(a, "pair:USB_D:vias:USB_DM")->text, "USB_DM: no vias unless both halves change layer together");
    EXPECT_EQ(a.questions.back().text,
              "Should USB_DP/USB_DM be routed as a controlled-impedance pair (90 ohm differential)? Then the stack-up "
              "is needed.");
    // Questions follow the pairs in key order (CLK, D, ETH_TX, USB_D), so index 2 is the Ethernet
    // pair and the last one is USB_D.
    EXPECT_EQ(a.questions[2].text.find("(100 ohm differential)") != std::string::npos, true);
    EXPECT_EQ(a.netRoles.at("USB_DM"), "diff_n");
    EXPECT_EQ(a.netRoles.at("AUDIO_OUTP"), "analog"); // no half; an analog name
    EXPECT_EQ(a.netRoles.count("HDMI_CLK-"), 0u); // a half without its partner
}

// Two switchers with inductors L1 and L2 face one amplifier, three analog nets and a crystal. R3
// has an amplifier's value but a resistor's letter, and GND_SENSE is a ground, so neither counts.
// SENSEA and ADC1 are not taken as analog names either.
TEST(RolesAnalog, AmplifiersNetsAndSeparation) {
    Builder b;
    b.net("VIN", "supply").net("GND", "ground").net("GND_SENSE", "ground");
    for (const std::string n : {"1", "2"}) {
        b.add("U1" + n, {"VIN", "GND", "SW" + n});
        b.add("L" + n, {"SW" + n, "OUT" + n}, 5, 0);
    }
    b.add("U4", {"VREF", "GND", "ADC1", "GND_SENSE"}, 0, 0, "SOIC-8", "LM358DR");
    b.add("R3", {"ISENSE", "V_SENSE"}, 0, 0, "", "TLV9062");
    b.add("U7", {"SENSEA", "unconnected-(U3-Pad5)", "A"}, 0, 0, "", "ADS1115");
    b.add("Y1", {"XI", "XO"}, 9, 9);
    b.add("U9", {"XI", "XO", "GND"}, 9, 12);
    const Analysis a = analyse(b.board);
    const Block* analog = nullptr;
    for (const Block& blk : a.blocks)
        if (blk.id == "analog") analog = &blk;
    ASSERT_TRUE(analog);
    EXPECT_EQ(analog->parts, (Strings{"U4"}));
    EXPECT_EQ(analog->nets, (Strings{"ISENSE", "VREF", "V_SENSE"}));
    EXPECT_EQ(analog->summary, "1 amplifier(s) and 3 net(s) named as analog signals");
    const Strings all = ids(a);
    // Ten rules end the list: for each of 2 inductors 1 amplifier and 3 nets, which makes 8, then
    // the crystal once per inductor. The crystal pass must run after the analog one to keep this
    // order.
    const Strings tail(all.end() - 10, all.end());
    EXPECT_EQ(tail, (Strings{"analog:U4:from:L1", "analog:ISENSE:from:L1", "analog:VREF:from:L1",
                             "analog:V_SENSE:from:L1", "analog:U4:from:L2", "analog:ISENSE:from:L2",
                             "analog:VREF:from:L2", "analog:V_SENSE:from:L2", "crystal:Y1:from:L1",
                             "crystal:Y1:from:L2"}));
    const Constraint* net = constraint(a, "analog:VREF:from:L2");
    // Where the quiet side is a net, the inductor is the only entry in parts and the net stands in
    // nets; the wording then speaks of copper.
    EXPECT_EQ(net->parts, (Strings{"L2"}));
    EXPECT_EQ(net->nets, (Strings{"VREF"}));
    EXPECT_EQ(net->text, "VREF copper at least 5 mm from L2");
    const Constraint* xtal = constraint(a, "crystal:Y1:from:L1");
    EXPECT_EQ(xtal->domain, "clock");
    // The rule is filed under the crystal's block and the clock domain, not under the switcher
    // that causes it.
    EXPECT_EQ(xtal->block, "crystal:Y1");
    EXPECT_EQ(xtal->text, "Y1 at least 10 mm from L1 (a rule of thumb)");
    EXPECT_EQ(a.netRoles.at("VREF"), "analog");
}

// Drives the two passes directly, because the blocks they must tolerate are filled in by hand: a
// switcher without an inductor role and a crystal block without a crystal role. Both have to be
// skipped without a rule.
TEST(RolesAnalog, SwitcherWithoutInductorIsPassedOver) {
    Builder b;
    b.add("U4", {"VREF", "A", "B"}, 0, 0, "", "OPA2333");
    detail::Frame f(b.board);
    Block sw;
    sw.id = "switcher:U1";
    sw.kind = "switching_regulator";
    f.reading.blocks.push_back(sw);
    Block xtal;
    xtal.id = "crystal:Y1";
    xtal.kind = "crystal";
    xtal.roles["crystal"] = "Y1";
    f.reading.blocks.push_back(xtal);
    Block bare; // a crystal block without its role
    bare.kind = "crystal";
    f.reading.blocks.push_back(bare);
    detail::analogInputs(f);
    detail::crystalSeparation(f);
    EXPECT_TRUE(f.reading.constraints.empty());
    // The analog block is still added when there is no inductor to keep away from; only the
    // distance rules are missing.
    EXPECT_EQ(f.reading.blocks.back().id, "analog");

    // push_back stored a copy, so the first switcher in the frame still has no inductor, and the
    // block added next supplies L1. The single rule shows that the incomplete blocks are still
    // passed over.
    sw.roles["inductor"] = "L1";
    f.reading.blocks.push_back(sw);
    detail::crystalSeparation(f);
    EXPECT_EQ(ids(f.reading), (Strings{"crystal:Y1:from:L1"}));
}

} // namespace

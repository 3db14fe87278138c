/*
 * Pins down the pieces under the circuit reading: the printed sheet, the text and value helpers,
 * the tests that sort parts into classes, and the frame that indexes a board by net. The sheet
 * tests go through analyse and describe, while the others call the helpers directly with small
 * tables of inputs. Many rows sit just either side of a rule's boundary, so a changed threshold or
 * word match shows up as one named case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pcb_roles_fixture.h"
#include "rules/pcb_roles.h"
#include "rules/pcb_roles_detail.h"

namespace {

using namespace AIPcbRoles;
using RolesFixture::Builder;

const char* kLdoSheet =
    "CIRCUIT READING: 1 block(s), 1 constraint(s), 1 open question(s)\n"
    "  [power] ldo:U3 (linear_regulator) \u2014 U3 (LD1117-3.3) between +5V and +3V3; parts U3 C7\n"
    "CONSTRAINTS (L2 = Brevant does not ship a layout that breaks it; L1 = it should hold)\n"
    "  L1 ldo:U3:cap:+5V: C7 within 3 mm of U3's +5V pin \u2014 an LDO's stability depends on the capacitor at its "
    "pins, not at the end of a trace\n"
    "QUESTIONS (nothing below is assumed)\n"
    "  ? What current does U3 supply? It drops +5V to +3V3. \u2014 (Vin - Vout) x I is the heat U3 must shed; above "
    "a few hundred mW it needs copper under it, and that is decided by the answer\n";

TEST(RolesSheet, LinearRegulatorReadFromBoard) {
    Builder b;
    b.net("+5V", "supply").net("+3V3", "supply").net("GND", "ground");
    b.add("U3", {"+5V", "GND", "+3V3"}, 0, 0, "SOT-223", "LD1117-3.3");
    // The only capacitor is on the input rail. Nothing joins +3V3 to ground, so the sheet carries
    // one capacitor constraint and none for the output.
    b.add("C7", {"+5V", "GND"}, 4, 0);
    const Analysis a = analyse(b.board);
    EXPECT_EQ(describe(a), kLdoSheet);
    // A moved reading is whole; its source is left empty.
    Analysis copy = a;
    // The move takes a copy so that the original reading stays untouched; copy is then read on
    // purpose, to see that nothing was left behind in it.
    Analysis moved = std::move(copy);
    EXPECT_EQ(describe(moved), kLdoSheet);
    EXPECT_TRUE(copy.blocks.empty() && copy.constraints.empty() && copy.questions.empty() && copy.netRoles.empty());
}

TEST(RolesSheet, EmptyAndPartLists) {
    EXPECT_EQ(describe(Analysis{}), "CIRCUIT READING: 0 block(s), 0 constraint(s), 0 open question(s)\n");
    // An empty board reads the same as an empty Analysis: just the headline, with no CONSTRAINTS
    // or QUESTIONS heading.
    EXPECT_EQ(describe(analyse(AIPcbMetrics::Board{})), describe(Analysis{}));

    Analysis a;
    Block blk;
    blk.id = "bus:X";
    blk.kind = "bus";
    blk.domain = "highspeed";
    blk.summary = "s";
    a.blocks.push_back(blk); // no parts: the line ends at the summary
    // Ten parts is the most the line prints in full. The same blk is pushed again after each
    // change, and the earlier entries keep their shorter lists because push_back stores copies.
    for (int i = 1; i <= 10; ++i) blk.parts.push_back("R" + std::to_string(i));
    a.blocks.push_back(blk);
    blk.parts.push_back("R11");
    a.blocks.push_back(blk);
    // The fields are filled by position, so reordering them in Constraint would change what this
    // tests. The level of -3 is printed as it stands, with no clamping.
    a.constraints.push_back({"c", "d", "b", "edge", {}, {}, 0, -3, "t", "r"});
    EXPECT_EQ(describe(a), "CIRCUIT READING: 3 block(s), 1 constraint(s), 0 open question(s)\n"
                           "  [highspeed] bus:X (bus) \u2014 s\n"
                           "  [highspeed] bus:X (bus) \u2014 s; parts R1 R2 R3 R4 R5 R6 R7 R8 R9 R10\n"
                           "  [highspeed] bus:X (bus) \u2014 s; parts R1 R2 R3 R4 R5 R6 R7 R8 R9 R10 +1\n"
                           "CONSTRAINTS (L2 = Brevant does not ship a layout that breaks it; L1 = it should hold)\n"
                           "  L-3 c: t \u2014 r\n");
}

TEST(RolesHelpers, RailVolts) {
    // The number has to come before the V, so "V12" gives 0. Two different voltages in one name
    // also give 0, as in "3V3_5V", while a repeated one, "5V_5V", still counts. The long row of
    // nines exceeds a 64-bit integer and must survive as a double.
    const std::vector<std::pair<std::string, double>> cases{
        {"+3V3", 3.3}, {"VCC_5V", 5}, {"usb_vbus_in", 5}, {"12V", 12}, {"V12", 0},     {"3V3_5V", 0},
        {"GND", 0},    {"1.8V", 1.8}, {"5V_0V", 0},       {"3.3V3", 3.3}, {"1V8", 1.8}, {"1.2.3V", 0},
        {"5V_5V", 5},  {"/pwr/+12v", 12}, {"", 0},        {"99999999999999999999999V", 1e23}};
    // The tolerance scales with the voltage, so the rows that expect 0 must match exactly.
    for (const auto& [name, volts] : cases) EXPECT_NEAR(detail::railVolts(name), volts, 1e-9 * volts) << name;
}

TEST(RolesHelpers, TextHelpers) {
    EXPECT_EQ(detail::words("ab-12_c d"), (std::vector<std::string>{"AB", "12", "C", "D"}));
    EXPECT_EQ(detail::leaf("/mcu/qspi_io0"), "QSPI_IO0");
    EXPECT_EQ(detail::leaf("vin"), "VIN");
    // Matching is by whole word: the underscore splits "ADC_IN0" so that ADC stands alone, but
    // "ADC1" is one word and does not match.
    EXPECT_TRUE(detail::hasWord("/sensors/ADC_IN0", {"ADC"}));
    EXPECT_FALSE(detail::hasWord("ADC1", {"ADC"}));
    EXPECT_TRUE(detail::contains("anything", {""}));
    EXPECT_EQ(detail::mm(2.5, 1), "2.5");
    EXPECT_EQ(detail::mm(5, 1), "5.0");
    EXPECT_EQ(detail::mm(0.5, 2), "0.50");
    EXPECT_EQ(detail::refLetters("ic3"), "IC");
    // Only leading letters count, so a reference that starts with a digit has none.
    EXPECT_EQ(detail::refLetters("3U"), "");
}

TEST(RolesHelpers, Microfarads) {
    // "1U" shows that the limit is inclusive and case does not matter. The micro sign is spelled
    // as its UTF-8 bytes, and the literal is split before F because a hex escape would otherwise
    // swallow the F as another digit.
    for (const char* v : {"10u", "10uF", "4.7\xC2\xB5" "F", "1U", "2m"})
        EXPECT_TRUE(detail::atLeastMicrofarad(v)) << v;
    // A bare "22" or "10F" has no multiplier and is refused, not guessed; "0.1u" has the right
    // unit but too small a number.
    for (const char* v : {"100n", "100nF", "0.1u", "22", "10F", "", "u", "1.2.3u", "999p"})
        EXPECT_FALSE(detail::atLeastMicrofarad(v)) << v;
}

AIPcbMetrics::Part withPads(const std::string& ref, int pads, const std::string& footprint = "",
                            const std::string& value = "") {
    Builder b;
    // add returns a reference into the local builder; returning by value copies the part out
    // before the builder is destroyed. All its pads share the net "N".
    return b.add(ref, std::vector<std::string>(static_cast<std::size_t>(pads), "N"), 0, 0, footprint, value);
}

TEST(RolesClasses, PartClasses) {
    using detail::isIc;
    EXPECT_FALSE(isIc(withPads("U1", 2)));
    EXPECT_TRUE(isIc(withPads("Q1", 3)));
    EXPECT_TRUE(isIc(withPads("ps2", 4)));
    // The letters must match as a whole: "ICX" is not "IC", just as "CN" below is not "C".
    EXPECT_FALSE(isIc(withPads("ICX2", 8)));
    EXPECT_TRUE(detail::isDiode(withPads("D1", 2, "D_SOD-123")));
    EXPECT_FALSE(detail::isDiode(withPads("D1", 2, "", "Led_red")));
    EXPECT_FALSE(detail::isDiode(withPads("D1", 3)));
    EXPECT_TRUE(detail::isCap(withPads("C4", 2)));
    EXPECT_FALSE(detail::isCap(withPads("CN4", 2)));
    EXPECT_TRUE(detail::isAntenna(withPads("AE1", 1)));
    EXPECT_TRUE(detail::isAntenna(withPads("J3", 2, "u.fl_connector")));
    EXPECT_TRUE(radioModule(withPads("U5", 30, "ESP32-S3-WROOM-1")));
    EXPECT_FALSE(detail::cableEntry(withPads("J1", 4, "PinHeader_1x04")));
    EXPECT_TRUE(detail::cableEntry(withPads("J1", 4, "USB_C_Receptacle")));
    // The footprint alone is not enough: the same USB receptacle counts as a cable entry on J1 but
    // not on U1.
    EXPECT_FALSE(detail::cableEntry(withPads("U1", 4, "USB_C_Receptacle")));
    EXPECT_EQ(edgeReason("U5", "RF_Module:ESP32-WROOM", "antenna"), "its antenna is printed on it and has to reach the edge");
    EXPECT_EQ(edgeReason("AE1", "", ""), "an antenna or RF connector reaches the outside");
    EXPECT_EQ(edgeReason("J2", "BarrelJack", ""), "a cable or card is plugged into it from outside");
    EXPECT_EQ(edgeReason("R1", "R_0603", "10k"), "");
}

TEST(RolesClasses, SolderWirePads) {
    // Gives every pad the same size and drill, so each row below varies one property of the whole
    // part.
    auto sized = [](const std::string& footprint, int n, double w, double h, double drill) {
        AIPcbMetrics::Part p = withPads("W1", n, footprint);
        for (auto& pad : p.pads) pad.width = w, pad.height = h, pad.drill = drill;
        return p;
    };
    struct Case {
        AIPcbMetrics::Part part;
        bool wire;
        const char* what;
    };
    // The rows bracket the limits: a width of 1 fails the size test and 2 passes, a drill of 0.6
    // passes and 0.7 fails, and seven pads are too many. A wire pad name excuses a small pad, but
    // not one without size, nor one with a package word such as 0805.
    const Case cases[] = {
        {sized("SolderWirePad_1x02_0805", 2, 3, 3, 0), false, "package word"},
        {sized("solderwirepad_1x02", 2, 1, 1, 0), true, "wire pad word"},
        {sized("SolderWirePad_1x02", 2, 0, 1, 0), false, "wire pad word, no size"},
        {sized("Pad", 2, 2, 3, 0.6), true, "size test"},
        {sized("Pad", 2, 1, 3, 0), false, "too narrow"},
        {sized("Pad", 2, 2, 3, 0.7), false, "drill too large"},
        {sized("Pad", 7, 2, 3, 0), false, "seven pads"},
        {sized("TestPoint_Pad_Wire_Pad", 1, 1, 1, 0), false, "test point is sized strictly"},
        {sized("TestPoint_Pad", 1, 2, 3, 0), true, "large test point"},
        {AIPcbMetrics::Part{}, false, "no pads"},
    };
    for (const Case& c : cases) EXPECT_EQ(solderWirePad(c.part), c.wire) << c.what;
}

TEST(RolesFrame, IndexAndGroundCaps) {
    Builder b;
    b.net("GND", "ground").net("+5V", "supply");
    // Two pads on net A, yet partsOn must list part 0 once.
    b.add("U1", {"A", "A", "GND"});
    b.add("C1", {"A", ""}, 9, 0);     // other pad unconnected
    b.add("C2", {"+5V", "A"}, 5, 0);  // other side a supply
    b.add("C3", {"A", "GND"}, 8, 0);
    b.add("C4", {"GND", "A"}, 2, 0);  // other pad is the first
    b.add("R1", {"A", "GND"}, 1, 0);
    detail::Frame f(b.board);
    EXPECT_EQ(f.index.partsOn("A"), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(f.index.partsOn("missing").empty());
    EXPECT_EQ(f.groundCapsOn("A", -1), (std::vector<int>{3, 4}));
    // With -1 the capacitors come in board order; with part 0 as the reference they come nearest
    // first, so C4 at 2 mm passes C3 at 8 mm.
    EXPECT_EQ(f.groundCapsOn("A", 0), (std::vector<int>{4, 3}));
    // The key decides: the second question with key "k" is dropped, even though its text differs.
    f.askOnce("k", "first", "r");
    f.askOnce("k", "second", "r");
    ASSERT_EQ(f.reading.questions.size(), 1u);
    EXPECT_EQ(f.reading.questions[0].text, "first");
}

} // namespace

/*
 * Checks the texts that answer a question about part of a design: the focus on a part, pin, net or
 * sheet, the search, the block list, and the guess of a selector from a sentence. Golden files
 * hold the full output for the sensor board. The other tests use small generated designs whose row
 * counts are known, so that size limits and omission notes can be checked by arithmetic.
 */
#include "design/design_texts.h"

#include "fixture.h"
#include "support/golden.h"

#include <gtest/gtest.h>

using namespace AIGraph;

namespace {

// A flat design of `n` resistors R1..Rn, each between its own net Nk and GND.
Design resistorChain(int n) {
    // The loop puts net names on the pins but leaves d.nets empty, so buildNets has to run after
    // it. GND ends up with n pins and each Nk with one.
    Design d;
    d.name = "chain";
    for (int i = 1; i <= n; ++i)
        d.components.push_back(fixture::twoPin("R" + std::to_string(i), "10k", "Device:R", "R_0402", -1,
                                               "N" + std::to_string(i), "GND"));
    fixture::buildNets(d);
    return d;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". Needles that begin with a newline match at the start of a row.
size_t countOf(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

} // namespace

TEST(DesignTexts, SensorBoardTexts) {
    const Design d = fixture::sensorBoard();
    BvTest::expectGolden("design/golden/focus_u1.txt", focusContext(d, "U1", 2, 8000));
    BvTest::expectGolden("design/golden/focus_fb.txt", focusContext(d, "FB", 1, 8000));
    BvTest::expectGolden("design/golden/focus_mcu_sheet.txt", focusContext(d, "MCU", 1, 8000));
    BvTest::expectGolden("design/golden/search_usb.txt", searchDesign(d, "usb", 4000));
    BvTest::expectGolden("design/golden/search_none.txt", searchDesign(d, "zzz", 4000));
    BvTest::expectGolden("design/golden/block_list.txt", blockList(d, 4000));
}

TEST(DesignTexts, FocusSelectors) {
    const Design d = fixture::sensorBoard();
    // A pin selector focuses the part and the net of that pin.
    const std::string pin = focusContext(d, "U1:4", 1, 8000);
    EXPECT_NE(pin.find("\n  PGOOD | signal | 2 pins [U1:4 R3:1] |"), std::string::npos);
    EXPECT_NE(pin.find("\n  U1:4 | PG | open_collector | PGOOD\n"), std::string::npos);
    // An unconnected pin focuses only the part: its nets are listed without pin lists.
    const std::string floating = focusContext(d, "U2:6", 1, 8000);
    // The signal net BOOT0 still shows its two pins; the rail GND shows just its count of 26.
    EXPECT_NE(floating.find("\n  BOOT0 | signal | 2 pins [U2:1 R8:1]"), std::string::npos);
    EXPECT_NE(floating.find("\n  GND | gnd | 26 pins | routed"), std::string::npos);

    // A rail named as the selector is walked; from a part it is not.
    EXPECT_EQ(countOf(focusContext(d, "C5", 2, 8000), "\n  U2 |"), 0u);
    // Two hops from +5V reach U4, whereas two hops from C5 must not pass through a rail to U2.
    EXPECT_EQ(countOf(focusContext(d, "+5V", 2, 8000), "\n  U4 |"), 1u);

    // Nets win over references.
    Design both = d;
    // The board already has a part R1. The added net has no pins, so a row with "0 pins []" can
    // come from the net alone.
    both.nets["R1"].name = "R1";
    EXPECT_NE(focusContext(both, "R1", 1, 8000).find("\n  R1 | signal | 0 pins [] | NOT ROUTED\n"), std::string::npos);

    // An unknown selector gives a readable text that repeats the selector and the hop count, not
    // an empty string.
    EXPECT_EQ(focusContext(d, "nowhere", 2, 8000),
              "FOCUS nowhere (2 hops)\nNo component, net or sheet named \"nowhere\" exists in this design.\n");
}

TEST(DesignTexts, FocusBudgetsAndForms) {
    const Design big = resistorChain(300);
    // The numbers below follow from the 300 pins on GND and the budget: 8000 * 2 / 5 = 3200 bytes
    // for component rows, and 300 - 48 = 252 pins left out of the GND row.
    const std::string text = focusContext(big, "GND", 2, 8000);
    const size_t components = text.find("\nCOMPONENTS");
    const size_t more = text.find("  ... +");
    ASSERT_NE(more, std::string::npos);
    EXPECT_LE(more, 3200u);  // component rows stop within two fifths of the budget
    EXPECT_GT(components, 0u);
    EXPECT_NE(text.find(" more, least-connected first: R"), std::string::npos);
    // Focused rail: up to 48 pins in its row.
    EXPECT_NE(text.find(" ... +252 more]"), std::string::npos);
    EXPECT_NE(text.find(" more rows omitted for size)\n"), std::string::npos);

    // Nine focused parts get the notable pins and a pin map; eight get the full pin list and no
    // map. Both sides of that limit are tested with the same sheet.
    Design sheet = resistorChain(9);
    sheet.sheets = {{"", "Bank", "", -1, true}};
    // resistorChain puts its parts on sheet -1, so they must be moved to sheet 0 before "Bank" can
    // select them.
    for (Component& c : sheet.components) c.sheet = 0;
    const std::string nine = focusContext(sheet, "Bank", 1, 8000);
    EXPECT_NE(nine.find("NOTABLE PINS OF FOCUSED PARTS"), std::string::npos);
    EXPECT_NE(nine.find("\nPIN MAP — every pin"), std::string::npos);
    sheet.components.pop_back();
    const std::string eight = focusContext(sheet, "Bank", 1, 8000);
    EXPECT_NE(eight.find("\nPINS OF FOCUSED PARTS (refdes:pin"), std::string::npos);
    EXPECT_EQ(eight.find("PIN MAP"), std::string::npos);

    // A budget of 0 still gives headings and notes.
    const std::string tiny = focusContext(sheet, "R1", 1, 0);
    EXPECT_NE(tiny.find("\nCOMPONENTS (refdes | value | lib | footprint)\n  ... +1 more, least-connected first: R1\n"),
              std::string::npos);
    // R1 has two pins on two nets, which makes the four omitted rows. Its component row is counted
    // separately, in the "+1 more" note.
    EXPECT_NE(tiny.find("\n(4 more rows omitted for size)\n"), std::string::npos);
}

TEST(DesignTexts, PinAndNetRowsHaveTheirOwnLimits) {
    Design d;
    std::vector<std::vector<std::string>> pins;
    // Each pin has a net of its own, so there are 400 pin rows and 400 net rows, more than either
    // section can hold.
    for (int i = 0; i < 400; ++i)
        pins.push_back({std::to_string(i), "P" + std::to_string(i), "input", "N" + std::to_string(i)});
    d.components.push_back(fixture::part("U1", "MCU", "Lib:MCU", "QFP", -1, pins));
    fixture::buildNets(d);
    const std::string text = focusContext(d, "U1", 1, 8000);
    const size_t nets = text.find("\nNETS (name | kind | pins | pcb)\n");
    // The last line that opens with a parenthesis is the note about omitted rows, so its position
    // marks where the net rows ended.
    const size_t omitted = text.rfind("\n(");
    ASSERT_NE(nets, std::string::npos);
    EXPECT_LE(nets, 5760u);
    // The limit of 5760 is 72 % of 8000. A pin row such as "  U1:399 | P399 | input | N399" takes
    // 31 bytes, so a gap of less than 40 means that hardly another row would have fitted.
    EXPECT_GT(nets + 40, 5760u);  // pin rows ran up to their limit
    EXPECT_LE(omitted, 8000u);
    EXPECT_GT(omitted + 40, 8000u);  // net rows filled the whole budget
}

TEST(DesignTexts, DeclaredFieldsAreCut) {
    Design d = resistorChain(1);
    // The limit is 120 characters with the dots included: 120 stay as they are, while 121 become
    // 117 plus "...".
    d.components[0].fields = {{"A", std::string(120, 'a')}, {"B", std::string(121, 'b')}};
    // With A and B this makes 12 fields. Ten are shown in key order, A, B and F0 to F7, so F8 and
    // F9 are left to the note.
    for (int i = 0; i < 10; ++i) d.components[0].fields["F" + std::to_string(i)] = "x";
    const std::string text = focusContext(d, "R1", 1, 8000);
    EXPECT_NE(text.find("\n  A: " + std::string(120, 'a') + "\n"), std::string::npos);
    EXPECT_NE(text.find("\n  B: " + std::string(117, 'b') + "...\n"), std::string::npos);
    EXPECT_NE(text.find("\n  F7: x\n  ... and more\n"), std::string::npos);  // ten fields, then the note
}

TEST(DesignTexts, SearchIgnoresCaseAndBoundsSections) {
    Design d = resistorChain(3);
    // The net is entered without pins, hence "0 pins" in its row. The upper-case query has to find
    // both this lower-case name and the value of R2.
    d.nets["vcc_3v3"].name = "vcc_3v3";
    d.components[1].value = "vcc";
    EXPECT_EQ(searchDesign(d, "VCC", 4000),
              "SEARCH \"VCC\" — 1 part(s), 1 net(s), 0 block(s)\n\nNETS (name | kind | pins)\n  vcc_3v3 | signal | 0 pins\n"
              "\nPARTS (refdes | value | lib)\n  R2 | vcc | Device:R\n");
    EXPECT_EQ(searchDesign(d, "", 4000), "search: the query is empty.\n");
    // GND contains an N as well, so 40 + 1 = 41 nets match. Two rows fit into 120 bytes and the
    // note reports the other 39; the count in the heading is not reduced.
    EXPECT_EQ(searchDesign(resistorChain(40), "N", 120),
              "SEARCH \"N\" — 0 part(s), 41 net(s), 0 block(s)\n\nNETS (name | kind | pins)\n  GND | gnd | 40 pins\n"
              "  N1 | signal | 1 pins\n  ... +39 more\n");
}

TEST(DesignTexts, BlockTreeTagsAndDepth) {
    Design d;
    d.name = "tree";
    // Child names sheet 0 as its parent and is indented by two more spaces. Loose names sheet 7,
    // which does not exist, and is listed at the top level with its own tag.
    d.sheets = {{"", "Top", "", -1, true}, {"", "Child", "", 0, false}, {"", "Loose", "", 7, false}};
    EXPECT_EQ(blockList(d, 4000),
              "BLOCKS (sheets of tree)\nAny name below is a valid get_focus selector.\n"
              "\n  Top  [root]\n    0 component(s)\n"
              "\n    Child  [under Top]\n      0 component(s)\n"
              "\n  Loose  [declared by the project, not placed on any sheet]\n    0 component(s)\n");
    // A cycle of parents is cut at depth 32.
    d.sheets = {{"", "A", "", 1, false}, {"", "B", "", 0, false}};
    // Each level indents by two spaces, so depth 32 adds 64 to the first 2. The walk alternates
    // between A at even depths and B at odd ones, which is why the row at depth 32 is A.
    EXPECT_NE(blockList(d, 4000).find("\n" + std::string(2 + 64, ' ') + "A  [under B]\n"), std::string::npos);
    EXPECT_NE(blockList(d, 60).find("\n  ... 2 more block(s) omitted for size\n"), std::string::npos);

    Design flat;
    EXPECT_EQ(blockList(flat, 4000),
              "This design has no sheet information — it is a single flat schematic, so it has no DRAWN blocks.\n"
              "Nothing in it was recognised as a circuit block either; that is a gap in what the checker can name, not a "
              "statement about the design.\n");
    EXPECT_EQ(circuitSection(flat), "");
}

TEST(DesignTexts, DetectSelector) {
    Design d = fixture::sensorBoard();
    d.components.push_back(fixture::twoPin("VCC", "", "", "", -1, "", ""));
    d.nets["VCC_3V3"].name = "VCC_3V3";
    d.sheets.push_back({"", "Power_Supply", "", 0, false});
    // The added part VCC must not win over the longer net name VCC_3V3, and a pin must win over
    // its part. The full stop after R1 is dropped. The selector keeps the spelling of the
    // sentence, as "power supply" shows, and a sentence that names nothing gives an empty string.
    const struct {
        const char* text;
        const char* selector;
    } cases[] = {
        {"check R1.", "R1"},
        {"is VCC_3V3 fine", "VCC_3V3"},
        {"look at U3:4 and U3", "U3:4"},
        {"the power supply block", "power supply"},
        {"what about the USB side?", "USB"},
        {"a b c", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(detectSelector(d, c.text), c.selector) << c.text;
}

/*
 * Checks what is derived from a whole design: the budgeted report, the fingerprint, the notes
 * about sheets and the number of tool rounds. Some tests use the shared sensor board and compare
 * with a golden text or exact strings; the others build a small Design by hand so that one limit
 * or one line can be traced. The budget tests find the line that announces omitted rows and
 * measure where it starts.
 */
#include "design/design_report.h"

#include "fixture.h"
#include "support/golden.h"

#include <gtest/gtest.h>

using namespace AIGraph;

namespace {

// Gives a design its size and little else: the parts name no nets and the nets hold no pins,
// because the round budget is tested on counts alone.
Design sized(int components, int nets, int sheets) {
    Design d;
    for (int i = 0; i < components; ++i) d.components.push_back(fixture::twoPin("R" + std::to_string(i), "", "", "", -1, "", ""));
    // The map key does not fill in Net::name, so the name is stored in the new entry as well.
    for (int i = 0; i < nets; ++i) d.nets["N" + std::to_string(i)].name = "N" + std::to_string(i);
    d.sheets.resize(static_cast<size_t>(sheets));
    return d;
}

} // namespace

TEST(DesignReport, SensorBoardReport) {
    const Design d = fixture::sensorBoard();
    BvTest::expectGolden("design/golden/report.txt", reportContext(d, 6000));

    const std::vector<AIMemory::MemoryFact> notes = bootstrapNotes(d);
    // This has to be an ASSERT: the lines below index up to notes[3] and would read past the end
    // of a shorter list.
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0].text, "Block `sensor_node` is the root sheet of sensor_node. 1 component(s).");
    EXPECT_EQ(notes[1].subject, "Power");
    EXPECT_EQ(notes[1].kind, "entity_note");
    EXPECT_EQ(notes[1].text, "Block `Power` (drawn as \"Power Supply\") sits under `sensor_node`. 9 component(s), "
                             "including U1 (TPS62130). Rails: +3V3 +5V GND.");
    EXPECT_EQ(notes[2].text, "Block `MCU` sits under `sensor_node`. 16 component(s), including J2 (SWD), "
                             "U2 (STM32F030F4P6), U3 (HDC1080). Rails: +3V3 GND.");
    EXPECT_EQ(notes[3].hostId, 0);
    EXPECT_EQ(notes[3].hostText, "");
}

TEST(DesignReport, ToolRounds) {
    // The expected rounds fit a base of 5, plus 0 to 2 for size, plus 1 for more than one sheet,
    // plus 1 for the flag. So 40 parts, 200 nets, 3 sheets and the flag give 5 + 2 + 1 + 1 = 9.
    // The size steps of parts and nets do not add up: 61 parts alone give 6, and 61 parts with 181
    // nets stay at 7.
    const struct {
        int components, nets, sheets;
        bool extra;
        int rounds;
    } cases[] = {
        {40, 90, 1, false, 6},  {40, 200, 1, false, 7},  {40, 200, 3, false, 8}, {40, 200, 3, true, 9},
        {400, 10, 1, false, 7}, {400, 10, 2, false, 8},  {400, 10, 2, true, 9},  {10, 10, 1, false, 5},
        {61, 181, 1, false, 7}, {61, 10, 1, false, 6},   {0, 0, 0, true, 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toolRoundBudget(sized(c.components, c.nets, c.sheets), c.extra), c.rounds)
            << c.components << " parts, " << c.nets << " nets, " << c.sheets << " sheets";
}

TEST(DesignReport, SummaryLines) {
    Design d;
    d.name = "x";
    // GND goes in first and both rails have 12 pins, yet the expected line puts VCC before GND.
    for (const char* rail : {"GND", "VCC"}) {
        Net& n = d.nets[rail];
        n.name = rail;
        n.kind = std::string(rail) == "GND" ? kNetGnd : kNetSupply;
        n.pins.assign(12, "U1:1");
    }
    // S0 to S13 are named in the line, which leaves 20 - 14 = 6 for the "+6 more" note. S19 alone
    // has a parent, hence "1 of 20".
    for (int i = 0; i < 20; ++i) d.sheets.push_back({"", "S" + std::to_string(i), "", i == 19 ? 7 : -1, false});
    d.findings = {{"A", "warning", "U1", "m", "", "contract"}, {"B", "info", "U2", "m", "", "block"}};
    const std::string t = fingerprint(d);
    EXPECT_NE(t.find("\nrails: VCC(12) GND(12)\n"), std::string::npos);
    EXPECT_NE(t.find(" S13(0) ... +6 more\n"), std::string::npos);
    EXPECT_NE(t.find("\nhierarchy: 1 of 20 sheets sit under another — call list_blocks for the tree\n"), std::string::npos);
    EXPECT_NE(t.find("\nevidence: 2 findings — 1 from component contracts, 1 from circuit blocks, the rest structural\n"),
              std::string::npos);
    EXPECT_NE(t.find("findings: 2 total — 0 error, 1 warning, 1 info."), std::string::npos);

    // An empty design still gets its headings, and the empty name leaves the space after DESIGN.
    // The hierarchy and evidence lines are absent.
    EXPECT_EQ(fingerprint(Design()), "DESIGN \nsheets=0 components=0 nets=0 footprints=0\nrails:\ntop_nets:\nparts:\n");
    EXPECT_TRUE(bootstrapNotes(Design()).empty());
}

TEST(DesignReport, FindingRowsStopAtThreeQuartersOfTheBudget) {
    Design d;
    for (int i = 0; i < 40; ++i)
        d.findings.push_back({"FLOATING_PIN", "warning", "U1:" + std::to_string(i), "pin is not connected to any net", "",
                              "structural"});
    const std::string t = reportContext(d, 1000);
    const size_t more = t.find("  ... ");
    ASSERT_NE(more, std::string::npos);
    EXPECT_LE(more, 750u);
    size_t written = 0;
    // Stopping at `more` keeps the count to rows written before the omission note.
    for (size_t at = t.find("  [warning]"); at != std::string::npos && at < more; at = t.find("  [warning]", at + 1))
        ++written;
    // Rows come out in the order of the findings, so the first one left out carries the index
    // `written`. Rebuilding it shows that the list stopped because of its size and not too early.
    const std::string next = "  [warning] FLOATING_PIN U1:" + std::to_string(written) + ": pin is not connected to any net\n";
    EXPECT_GT(more + next.size(), 750u);  // the next row would have passed 750 bytes
    EXPECT_NE(t.find("  ... " + std::to_string(40 - written) + " more findings\n"), std::string::npos);
}

TEST(DesignReport, NetRowsStopAtTheBudget) {
    const Design d = fixture::sensorBoard();
    const std::string full = reportContext(d, 6000);
    const size_t nets = full.find("\nNETS (name | kind | pins | routed)\n");
    ASSERT_NE(nets, std::string::npos);
    // The cut is placed relative to the full report, 120 bytes past the start of the NETS heading,
    // so it follows changes in the text before it.
    const size_t budget = nets + 120;
    const std::string cut = reportContext(d, budget);
    EXPECT_NE(cut.find("  ... 4 more findings\n"), std::string::npos);  // three quarters of the budget
    const size_t omitted = cut.find("  ... more nets omitted\n");
    ASSERT_NE(omitted, std::string::npos);
    EXPECT_LE(omitted, budget);
    // The note is 24 bytes long, so this proves that nothing follows it. Its start must lie within
    // the budget; its own bytes may run past.
    EXPECT_EQ(omitted + 24, cut.size());
}

TEST(DesignReport, BlockNoteEntries) {
    Design d;
    d.name = "n";
    d.sheets = {{"", "", "Drawn", -1, false}, {"", "", "", -1, false}};
    // All three parts are counted, but R1 is not named. J3 comes before U1 although it is added
    // later, and with no value it gets no parentheses.
    d.components = {fixture::twoPin("U1", "LM7805", "", "", 0, "", ""), fixture::twoPin("J3", "", "", "", 0, "", ""),
                    fixture::twoPin("R1", "1k", "", "", 0, "", "")};
    const auto notes = bootstrapNotes(d);
    ASSERT_EQ(notes.size(), 1u);  // the sheet without a name gives no note
    EXPECT_EQ(notes[0].subject, "Drawn");
    EXPECT_EQ(notes[0].text, "Block `Drawn` (drawn as \"Drawn\"). 3 component(s), including J3, U1 (LM7805).");
}

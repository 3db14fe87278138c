/*
 * Checks the plain-text report that describe() builds from an assembly and its boards, and the
 * single lines that findingLine() writes. Assemblies are put together with the shared test
 * helpers, then the text is compared by prefix, by fragment or by counting rows within one
 * section. Much of the attention goes to the caps on long lists, where the report shows the first
 * entries and then says how many are left.
 */
#include "board/assembly.h"

#include "assembly_test_util.h"

#include <gtest/gtest.h>

using namespace asmtest;
using AIBoardDefinition::Severity;

namespace {

// Counts matches that do not overlap. `what` must not be empty, because the search moves on by its
// length.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The lines of `text` that follow `heading`'s line, up to the next line that does not start
// with a space.
std::string section(const std::string& text, const std::string& heading) {
    // A heading that is not found gives an empty string. The lines read here must end in a
    // newline, since the scan goes from one newline to the next; the result keeps them, so
    // counting newlines counts lines.
    std::size_t at = text.find(heading);
    if (at == std::string::npos) return {};
    at = text.find('\n', at) + 1;
    std::size_t end = at;
    while (end < text.size() && text[end] == ' ') end = text.find('\n', end) + 1;
    return text.substr(at, end - at);
}

TEST(AssemblyReport, EmptyAssembly) {
    // BOARDS stays a bare heading when empty, whereas CONNECTIONS and FINDINGS say that there are
    // none.
    EXPECT_EQ(describe(Assembly{}, {}),
              "ASSEMBLY \xE2\x80\x94 0 board(s), 0 connection(s)\nBOARDS\nCONNECTIONS\n  none yet\nFINDINGS: none\n");
}

TEST(AssemblyReport, BoardLinesAndTheirCaps) {
    Assembly a;
    a.name = "drone";
    a.boards = {member("B1", "flight controller", "fc.pcbxml"), member("B2"), member("B3"), member("B4", "gps")};
    a.boards[1].what = "an ESC";
    a.boards[3].project = "gps.prjxml";
    Boards boards;
    // Three ways of not being read are covered: B1 has no entry in boards, B2 has an entry that is
    // not marked read, and B3 also states a problem, which is added in parentheses. The map stores
    // copies, so reusing notRead for B3 leaves B2 as it was.
    Board notRead;
    notRead.id = "B2";
    boards["B2"] = notRead;
    notRead.id = "B3";
    notRead.problem = "file missing";
    boards["B3"] = notRead;
    std::vector<Connector> many;
    // One more than the 16 connectors a board line lists, so J17 is replaced by "1 more".
    for (int i = 1; i <= 17; ++i) many.push_back(connector("J" + std::to_string(i), {"", ""}));
    many[0].gender = Gender::male;
    many[0].part = "Pin header 1x02";
    // This value is printed as "unknown", while J3, whose gender is left alone, prints no gender
    // at all.
    many[1].gender = static_cast<Gender>(3);
    boards["B4"] = board("B4", many);
    boards["B4"].source = "gps.pcbxml";

    const std::string text = describe(a, boards);
    EXPECT_EQ(text.rfind("ASSEMBLY \"drone\" \xE2\x80\x94 4 board(s), 0 connection(s)\nBOARDS\n"
                         "  B1 \"flight controller\" \xE2\x80\x94 fc.pcbxml; NOT READ\n"
                         "  B2 \xE2\x80\x94 not designed here: an ESC; NOT READ\n"
                         "  B3 \xE2\x80\x94 not designed here; NOT READ (file missing)\n"
                         "  B4 \"gps\" \xE2\x80\x94 gps.prjxml; read from gps.pcbxml; connectors: J1 (2p, male, Pin "
                         "header 1x02), J2 (2p, unknown), J3 (2p), ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(", J16 (2p), \xE2\x80\xA6 1 more\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("J17"), std::string::npos);
}

// B1:J1 to B2:J1 over `pairs` pins; pin k carries N<k> on both sides unless k is in `bare`.
struct Pair {
    Assembly a;
    Boards boards;
};

Pair pairOf(int pairs, int bare) {
    Pair p;
    p.a.boards = {member("B1", "", "a.pcbxml"), member("B2", "", "b.pcbxml")};
    p.a.project = "p.prjxml";
    p.a.connections = {link("X1", "B1:J1", "B2:J1")};
    std::vector<std::string> nets;
    // `bare` is a count, and the unconnected pins are the last ones: with 45 and 10, pins 1 to 35
    // carry nets and 36 to 45 are empty on both sides.
    for (int k = 1; k <= pairs; ++k) nets.push_back(k <= pairs - bare ? "N" + std::to_string(k) : "");
    p.boards["B1"] = board("B1", {connector("J1", nets)});
    p.boards["B2"] = board("B2", {connector("J1", nets)});
    return p;
}

TEST(AssemblyReport, PinRowsOfAConnection) {
    {
        const Pair p = pairOf(45, 10);
        const std::string rows = section(describe(p.a, p.boards), "  X1 direct: ");
        // At 45 pins the ten empty pairs are folded into one line, leaving 35 rows. The next case
        // shows that 40 pins are still listed in full, even when all are empty.
        EXPECT_EQ(count(rows, "  <->  "), 35u) << rows;
        EXPECT_NE(rows.find("     (10 pin(s) with nothing on either side)\n"), std::string::npos) << rows;
    }
    {
        const Pair p = pairOf(40, 40);
        const std::string rows = section(describe(p.a, p.boards), "  X1 direct: ");
        EXPECT_EQ(count(rows, "  <->  "), 40u);
        EXPECT_NE(rows.find("     40 -  <->  40 -\n"), std::string::npos) << rows;
        EXPECT_EQ(rows.find("nothing on either side"), std::string::npos);
    }
    {
        const Pair p = pairOf(70, 0);
        const std::string text = describe(p.a, p.boards);
        const std::string rows = section(text, "  X1 direct: ");
        // Rows stop at 60 and the other 10 are only counted. The system nets have the same cap, so
        // their section has 60 nets plus the closing line, 61 in all.
        EXPECT_EQ(count(rows, "  <->  "), 60u);
        EXPECT_NE(rows.find("     60 N60  <->  60 N60\n     \xE2\x80\xA6 10 more pin(s)\n"), std::string::npos) << rows;
        EXPECT_NE(text.find("SYSTEM NETS (70, across boards)\n  N1: B1.N1 B2.N1\n"), std::string::npos) << text;
        const std::string nets = section(text, "SYSTEM NETS");
        EXPECT_EQ(count(nets, "\n"), 61u);
        EXPECT_NE(nets.find("  \xE2\x80\xA6 10 more\n"), std::string::npos);
    }
}

TEST(AssemblyReport, ConnectionLineSupplyPinsPartsAndFindings) {
    Assembly a;
    a.boards = {member("B1", "", "a.pcbxml"), member("B2", "", "b.pcbxml")};
    a.project = "p.prjxml";
    Interconnect cable = link("X1", "B1:J1", "B2:J1", Kind::cable);
    cable.family = "JST-SH 1.0 mm";
    cable.length = 40;
    cable.parts = {{"JST-SH 1.0 mm 2-pin cable", 1, "contacts on opposite sides (reverses)"}};
    Interconnect stack = link("X2", "B1:J2", "B2:J2");
    stack.matedHeight = 8.5;
    // Maps only pin 1 to pin 2, so X2 prints one row, "1 A <-> 2 B", and "1 pin(s) mapped". The
    // cable has no map and reads "pin for pin".
    stack.pinMap = {{"1", "2"}};
    a.connections = {cable, stack};
    Connector supplied = connector("J1", {"", "GND"});
    // With no net to show, the row falls back on what the pin takes and its function: "(takes
    // supply: VCC)".
    supplied.pins[0].takes = Takes::supply;
    supplied.pins[0].function = "VCC";
    Boards boards;
    boards["B1"] = board("B1", {supplied, connector("J2", {"A", "B"})});
    boards["B2"] = board("B2", {connector("J1", {"VBAT", "GND"}), connector("J2", {"A", "B"})}, {}, {"VBAT"});

    const std::string text = describe(a, boards);
    EXPECT_NE(text.find("  X1 cable JST-SH 1.0 mm: B1:J1 <-> B2:J1, 40 mm, pin for pin\n"
                        "     1 (takes supply: VCC)  <->  1 VBAT\n     2 GND  <->  2 GND\n"
                        "     part: 1 x JST-SH 1.0 mm 2-pin cable (contacts on opposite sides (reverses))\n"
                        "  X2 direct: B1:J2 <-> B2:J2, mates at 8.5 mm, 1 pin(s) mapped\n     1 A  <->  2 B\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("FINDINGS\n  ["), std::string::npos) << text;
    EXPECT_EQ(text.find("TOWER"), std::string::npos);

    // A tower is written as the stack report of the tower placed in one frame.
    a.tower.levels = {level("B1", 2), level("B2", 8.5)};
    const std::string towered = describe(a, boards);
    // The expected text is computed rather than written out, so this checks that the stack report
    // is included unchanged, between the TOWER heading and CONNECTIONS.
    const std::string stackText = AIBoardStack::describe(tower(a, boards));
    EXPECT_NE(towered.find("\nTOWER\n" + stackText + "CONNECTIONS\n"), std::string::npos) << towered;

    // The fields are level, subject, text, fix and code. The line puts the code before the text,
    // leaves out the subject, and adds FIX only when the fix is not empty. Only a blocker is
    // tagged in capitals.
    AIBoardDefinition::Finding f{Severity::Blocker, "X1", "the text", "", "interconnect: something"};
    EXPECT_EQ(findingLine(f), "  [BLOCKER] interconnect: something \xE2\x80\x94 the text\n");
    f.level = Severity::Warning;
    f.fix = "do this";
    EXPECT_EQ(findingLine(f), "  [warning] interconnect: something \xE2\x80\x94 the text FIX: do this\n");
    f.level = Severity::Note;
    EXPECT_EQ(findingLine(f).substr(0, 8), "  [note]");
}

} // namespace

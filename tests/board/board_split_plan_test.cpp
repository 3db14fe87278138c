/*
 * Checks how a stack of boards is split and joined again by connectors. The first tests turn a
 * family and a pin count into a part to buy, or an error. The later ones feed levels, parts, nets
 * and chosen links to plan(), which finds the nets that cross between levels, adds connectors and
 * connections, and gathers findings for what it refuses or doubts. The plan then goes on to
 * boardsOf(), assemblyOf() and describe(), which turn it into boards, an assembly and a report.
 * Design holds the inputs and can be run again with other links, because run() leaves it
 * unchanged.
 */
#include "board/board_split_plan.h"

#include "support/findings.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace AIBoardSplitPlan;
using AIAssembly::Gender;
using AIAssembly::Kind;
using AIBoardDefinition::Severity;
using BvTest::codes;
using BvTest::withCode;

namespace {

// ---- Families ----

struct PartCase {
    const char* family;
    int pins;
    // What is asked for, not what comes back: only the pin header rows turn it into another part
    // and gender. The box header, asked for as female with 9 pins, is still male.
    bool female;
    const char* value;      // null: refused
    const char* footprint;  // or, when refused, the error text
    // Can exceed the pins asked for, because two-row parts come in even counts: 41 becomes 2x21
    // with 42, and 7 becomes 2x04 with 8. A refused row has 0 here, and the loop does not read it.
    int boughtPins;
    Gender gender;
};

TEST(ConnectorFamilies, PartsOfEveryFamilyAndTheirSizeLimits) {
    // Pin headers switch from one row to two between 40 and 41 pins, while box headers have two
    // rows at every size here. JST part numbers differ too: the SH and GH ones pad the count to
    // two digits (SM04B), the XH one does not (B4B). A single wire pad has no pitch in its
    // footprint name, since there is no second pad to measure to.
    const PartCase cases[] = {
        {"pinheader-2.54", 6, false, "Pin header 1x06 2.54 mm", "PinHeader_1x06_P2.54mm_Vertical", 6, Gender::male},
        {"pinheader-2.54", 40, false, "Pin header 1x40 2.54 mm", "PinHeader_1x40_P2.54mm_Vertical", 40, Gender::male},
        {"pinheader-2.54", 41, true, "Female header 2x21 2.54 mm", "PinSocket_2x21_P2.54mm_Vertical", 42,
         Gender::female},
        {"pinheader-2.54", 80, false, "Pin header 2x40 2.54 mm", "PinHeader_2x40_P2.54mm_Vertical", 80, Gender::male},
        {"pinheader-2.54", 81, false, nullptr, "2.54 mm pin header + female header comes in 2 to 80 pins, not 81", 0,
         Gender::unknown},
        {"idc-2.54", 6, false, "IDC box header 2x03 2.54 mm", "IDC-Header_2x03_P2.54mm_Vertical", 6, Gender::male},
        {"idc-2.54", 7, false, "IDC box header 2x04 2.54 mm", "IDC-Header_2x04_P2.54mm_Vertical", 8, Gender::male},
        {"idc-2.54", 9, true, "IDC box header 2x05 2.54 mm", "IDC-Header_2x05_P2.54mm_Vertical", 10, Gender::male},
        {"idc-2.54", 5, false, nullptr, "IDC box header 2.54 mm, ribbon cable comes in 6 to 64 pins, not 5", 0,
         Gender::unknown},
        {"jst-sh", 4, true, "SM04B-SRSS-TB", "JST_SH_SM04B-SRSS-TB_1x04-1MP_P1.00mm_Horizontal", 4, Gender::male},
        {"jst-sh", 16, false, nullptr, "JST-SH 1.0 mm comes in 2 to 15 pins, not 16", 0, Gender::unknown},
        {"jst-gh", 5, false, "SM05B-GHS-TB", "JST_GH_SM05B-GHS-TB_1x05-1MP_P1.25mm_Horizontal", 5, Gender::male},
        {"jst-gh", 16, false, nullptr, "JST-GH 1.25 mm, locking comes in 2 to 15 pins, not 16", 0, Gender::unknown},
        {"jst-ph", 10, false, "B10B-PH-K-S", "JST_PH_B10B-PH-K_1x10_P2.00mm_Vertical", 10, Gender::male},
        {"jst-ph", 16, false, "B16B-PH-K-S", "JST_PH_B16B-PH-K_1x16_P2.00mm_Vertical", 16, Gender::male},
        {"jst-ph", 17, false, nullptr, "JST-PH 2.0 mm comes in 2 to 16 pins, not 17", 0, Gender::unknown},
        {"jst-xh", 4, false, "B4B-XH-A", "JST_XH_B4B-XH-A_1x04_P2.50mm_Vertical", 4, Gender::male},
        {"ffc-0.5", 40, true, "FH12-40S-0.5SH", "Hirose_FH12-40S-0.5SH_1x40-1MP_P0.50mm_Horizontal", 40,
         Gender::unknown},
        {"ffc-0.5", 41, false, nullptr, "FFC/FPC 0.5 mm (Hirose FH12) comes in 6 to 40 pins, not 41", 0,
         Gender::unknown},
        {"wire-pads", 1, false, "Wire pads 1x01", "SolderWire-0.5sqmm_1x01_D0.9mm_OD2.1mm", 1, Gender::unknown},
        {"wire-pads", 3, true, "Wire pads 1x03", "SolderWire-0.5sqmm_1x03_P4.6mm_D0.9mm_OD2.1mm", 3, Gender::unknown},
        {"wire-pads", 0, false, nullptr, "solder pads for loose wires comes in 1 to 10 pins, not 0", 0,
         Gender::unknown},
        {"jst-xh", -3, false, nullptr, "JST-XH 2.5 mm comes in 2 to 16 pins, not -3", 0, Gender::unknown},
    };
    for (const PartCase& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.pins));
        const Family* f = family(c.family);
        ASSERT_NE(f, nullptr);
        ConnectorPart part;
        part.value = "untouched";
        std::string error;
        const bool ok = connectorFor(*f, c.pins, c.female, part, error);
        // For a size out of range the error comes back and the part is left alone, so the caller's
        // earlier choice survives.
        if (!c.value) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.footprint);
            EXPECT_EQ(part.value, "untouched");
            continue;
        }
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(part.value, c.value);
        EXPECT_EQ(part.footprint, c.footprint);
        EXPECT_EQ(part.pins, c.boughtPins);
        EXPECT_EQ(part.gender, c.gender);
        EXPECT_TRUE(error.empty());
    }
}

TEST(ConnectorFamilies, LookupTableTextAndUnknownRows) {
    ASSERT_EQ(families().size(), 8u);
    EXPECT_EQ(&families(), &families());
    EXPECT_EQ(family("jst-sh"), &families()[1]);
    // The match is exact, capitals included.
    EXPECT_EQ(family("JST-SH"), nullptr);
    EXPECT_EQ(family(""), nullptr);
    int direct = 0;
    for (const Family& f : families()) direct += f.kind == Kind::direct;
    EXPECT_EQ(direct, 1);
    EXPECT_EQ(two(6), "06");
    EXPECT_EQ(two(12), "12");

    const std::string text = describeFamilies();
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // One heading and eight families, so a family's line is its table index plus one.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "CONNECTOR FAMILIES (id \xE2\x80\x94 what, kind, pins):");
    EXPECT_EQ(lines[2], "  jst-sh \xE2\x80\x94 JST-SH 1.0 mm; cable; 2-15 pins; SMxxB-SRSS-TB side-entry; small, the usual "
                        "FPV ESC-to-FC harness");

    // A copy of a real row under an id that no part rule knows. Here the refusal comes after the
    // part has been reset and its pin count set, so unlike a size out of range the old value is
    // lost.
    Family own = families()[0];
    own.id = "board-edge";
    ConnectorPart part;
    part.value = "old";
    std::string error;
    EXPECT_FALSE(connectorFor(own, 4, false, part, error));
    EXPECT_EQ(error, "no part is known for family \"board-edge\"");
    EXPECT_EQ(part.value, "");
    EXPECT_EQ(part.pins, 4);
}

// ---- The plan ----

// Levels bottom first, each "id" or "id=name"; gaps in mm.
AIBoardStack::Stack stackOf(const std::vector<std::string>& levels, const std::vector<double>& gaps = {}) {
    // Index i pairs a level with the spacer beneath it, and a level without a gap gets 0.
    AIBoardStack::Stack s;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        AIBoardStack::Level l;
        const std::size_t eq = levels[i].find('=');
        l.id = levels[i].substr(0, eq);
        if (eq != std::string::npos) l.name = levels[i].substr(eq + 1);
        l.gapMm = i < gaps.size() ? gaps[i] : 0;
        l.pcb = l.id + ".pcbxml";
        s.levels.push_back(l);
    }
    return s;
}

// Inputs of one plan, kept together. The order of the nets matters: crossings list them in it, and
// signals take their contacts in it.
struct Design {
    AIBoardStack::Stack stack;
    std::vector<std::string> parts;
    std::vector<Net> nets;

    void part(const std::string& ref, const std::string& level) {
        parts.push_back(ref);
        if (!level.empty()) stack.assigned[ref] = level;
    }
    void net(const std::string& name, std::vector<std::string> pins, bool power = false) {
        nets.push_back({name, std::move(pins), power});
    }
    Plan run(const std::vector<LinkChoice>& links) const { return plan(stack, parts, nets, links); }
};

// Leaves kindStated alone, so the plan falls back on the family's own kind.
LinkChoice link(const std::string& lower, const std::string& upper, const std::string& fam) {
    LinkChoice l;
    l.lower = lower;
    l.upper = upper;
    l.family = fam;
    return l;
}

// Sets the kind and marks it as stated, where link() leaves the choice to the family. The family
// is fixed because pinheader-2.54 is the one that can mate directly.
LinkChoice direct(const std::string& lower, const std::string& upper, double matedHeight = 0) {
    LinkChoice l = link(lower, upper, "pinheader-2.54");
    l.kind = Kind::direct;
    l.kindStated = true;
    l.matedHeight = matedHeight;
    return l;
}

// U1 on L1 and U2 on L2 share VBAT and GND (power) and SDA, SCL.
Design twoBoards(bool groundIsPower = true) {
    Design d;
    // The 11.2 mm gap belongs to L2 and is the spacer between the boards; the mated height is
    // measured against it.
    d.stack = stackOf({"L1=base", "L2=top"}, {3, 11.2});
    d.part("U1", "L1");
    d.part("U2", "L2");
    d.net("VBAT", {"U1:1", "U2:1"}, true);
    d.net("GND", {"U1:2", "U2:2"}, groundIsPower);
    d.net("SDA", {"U1:3", "U2:3"});
    d.net("SCL", {"U1:4", "U2:4"});
    return d;
}

// Gives an empty list for an unknown net, so a caller that uses back() must ask for one that is
// there. The design's own pins come first and the added connector's contacts follow.
std::vector<std::string> pinsOfNet(const BoardShare& b, const std::string& net) {
    for (const Net& n : b.nets)
        if (n.name == net) return n.pins;
    return {};
}

// A net on several levels is passed from neighbour to neighbour: ALL is on all three, so it
// crosses L1-L2 and L2-L3 but not L1-L3. SKIP has nothing on L2 and so makes one crossing that
// passes over a board. HOME stays on L1, because F is on no level and Z is not a part of the
// design.
TEST(SplitCrossings, NeighboursSkippedLevelsAndStrangers) {
    Design d;
    d.stack = stackOf({"L1", "L2", "L3"});
    d.part("A", "L1");
    d.part("B", "L2");
    d.part("C", "L3");
    d.part("F", "");
    d.net("ALL", {"A:1", "B:1", "C:1"}, true);
    d.net("SKIP", {"C:2", "A:2"});
    d.net("HOME", {"A:3", "A:4", "F:1", "Z:1"});
    // No pin numbers: the whole text is the reference.
    d.net("BARE", {"B", "C"});
    const std::vector<Crossing> c = crossings(d.stack, d.parts, d.nets);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].lower + c[0].upper, "L1L2");
    EXPECT_EQ(c[0].nets, std::vector<std::string>{"ALL"});
    EXPECT_EQ(c[1].lower + c[1].upper, "L1L3");
    EXPECT_EQ(c[1].between, 1);
    EXPECT_EQ(c[1].nets, std::vector<std::string>{"SKIP"});
    EXPECT_EQ(c[2].lower + c[2].upper, "L2L3");
    EXPECT_EQ(c[2].nets, (std::vector<std::string>{"ALL", "BARE"}));
    EXPECT_EQ(c[2].power, (std::vector<bool>{true, false}));
}

TEST(SplitPlan, OneLevelAndUnplacedParts) {
    Design d;
    d.stack = stackOf({"L1"});
    d.part("U1", "L1");
    d.part("R1", "");
    d.net("N", {"U1:1", "R1:1"});
    // Neither L2 nor L3 is in the stack, so both links are left over and each gets its own
    // finding.
    const Plan p = d.run({link("L1", "L2", "jst-sh"), link("L1", "L3", "jst-sh")});
    EXPECT_EQ(codes(p.findings), (std::vector<std::string>{"split: one board", "split: parts on no board",
                                                           "split: nothing crosses", "split: nothing crosses"}));
    EXPECT_TRUE(p.crossings.empty());
    EXPECT_TRUE(p.connections.empty());
    EXPECT_EQ(p.findings[1].text, "1 part(s) are on no board, and a split cannot leave them behind: R1");

    // The count is the full 20, while the names stop after 12, in the order the parts were added.
    Design many = twoBoards();
    for (int i = 1; i <= 20; ++i) many.part("R" + std::to_string(i), "");
    const auto unplaced = withCode(many.run({link("L1", "L2", "jst-sh")}).findings, "split: parts on no board");
    ASSERT_EQ(unplaced.size(), 1u);
    EXPECT_EQ(unplaced[0].text, "20 part(s) are on no board, and a split cannot leave them behind: R1, R2, R3, R4, "
                                "R5, R6, R7, R8, R9, R10, R11, R12");
    EXPECT_EQ(unplaced[0].level, Severity::Blocker);
}

TEST(SplitPlan, SkippedLevelTakesACableNotADirectPair) {
    Design d;
    d.stack = stackOf({"L1", "L2", "L3"});
    d.part("A", "L1");
    d.part("C", "L3");
    d.net("SIG", {"A:1", "C:1"});
    d.net("GND", {"A:2", "C:2"}, true);
    // A direct pair can only join neighbours, and the refusal leaves no connection behind. A cable
    // may pass the board in between.
    const Plan refused = d.run({direct("L1", "L3")});
    const auto f = withCode(refused.findings, "split: direct pair not neighbours");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].text, "L1 and L3 are not neighbours \xE2\x80\x94 1 board(s) between \xE2\x80\x94 so they cannot plug "
                         "straight together");
    EXPECT_TRUE(refused.connections.empty());

    const Plan made = d.run({link("L1", "L3", "jst-gh")});
    ASSERT_EQ(made.connections.size(), 1u);
    EXPECT_EQ(made.connections[0].kind, Kind::cable);
    // The numbers run on over the whole design, so the other end is J2 and not a second J1.
    EXPECT_EQ(made.connections[0].a.text(), "L1:J1");
    EXPECT_EQ(made.connections[0].b.text(), "L3:J2");
}

TEST(SplitPlan, LastLinkForAPairWinsAndLeftoversWarn) {
    const Design d = twoBoards();
    // A pair is the same in either order, so the second link replaces the first. Its ends are
    // still put in stack order, which keeps L1 as end a.
    const Plan p = d.run({link("L1", "L2", "jst-ph"), link("L2", "L1", "jst-sh"), link("L2", "L9", "jst-sh")});
    ASSERT_EQ(p.connections.size(), 1u);
    EXPECT_EQ(p.connections[0].family, "JST-SH 1.0 mm");
    EXPECT_EQ(p.connections[0].a.board, "L1");
    const auto left = withCode(p.findings, "split: nothing crosses");
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].subject, "L1+L2");
    EXPECT_EQ(left[0].text, "a connection is chosen between L1 \"base\" and L2 \"top\", and no net crosses there");
    EXPECT_EQ(left[0].level, Severity::Warning);
    EXPECT_EQ(left[1].subject, "L2+L9");
}

TEST(SplitPlan, RefusalsOfOneCrossing) {
    const Design d = twoBoards();
    struct Case {
        LinkChoice link;
        const char* code;
        const char* text;  // null: not compared
        const char* fix;
    };
    LinkChoice unknown = link("L1", "L2", "molex");
    LinkChoice shDirect = link("L1", "L2", "jst-sh");
    shDirect.kind = Kind::direct;
    shDirect.kindStated = true;
    LinkChoice small = link("L1", "L2", "jst-sh");
    small.pins = 3;
    LinkChoice big = link("L1", "L2", "jst-sh");
    big.pins = 20;
    LinkChoice wrong = link("L1", "L2", "jst-sh");
    // MOSI does not cross and SCL is missing, and one finding names both. The lower case nc is
    // read as a spare pin, so it is not listed as a stranger.
    wrong.pinout = {"VBAT", "GND", "SDA", "MOSI", "nc"};
    const Case cases[] = {
        {unknown, "split: unknown family", "no connector family \"molex\" (for L1 \"base\" and L2 \"top\")",
         "one of: pinheader-2.54, jst-sh, jst-gh, jst-ph, jst-xh, idc-2.54, ffc-0.5, wire-pads"},
        {shDirect, "split: family cannot mate directly",
         "JST-SH 1.0 mm does not plug one board straight into another (L1 \"base\" and L2 \"top\")",
         "a direct pair uses pinheader-2.54; a JST-SH 1.0 mm needs a cable"},
        {small, "split: connector too small", "a 3-pin connector for L1 \"base\" and L2 \"top\", and the pinout needs 4",
         "a larger connector, or fewer pins in the pinout"},
        {big, "split: no such size",
         "JST-SH 1.0 mm comes in 2 to 15 pins, not 20 (for L1 \"base\" and L2 \"top\")",
         "a family that comes in that size, or split the nets over two connections"},
        {wrong, "split: pinout does not match",
         "the pinout stated for L1 \"base\" and L2 \"top\" names nets that do not cross there (MOSI) and leaves out "
         "nets that do (SCL)",
         "list every crossing net at least once; \"NC\" for a spare pin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const Plan p = d.run({c.link});
        EXPECT_TRUE(p.connections.empty());
        // Exactly one finding: a refused link is not also reported as left over. The assertion has
        // to hold before findings[0] is read.
        ASSERT_EQ(codes(p.findings), std::vector<std::string>{c.code});
        EXPECT_EQ(p.findings[0].level, Severity::Blocker);
        EXPECT_EQ(p.findings[0].subject, "L1+L2");
        EXPECT_EQ(p.findings[0].text, c.text);
        EXPECT_EQ(p.findings[0].fix, c.fix);
    }

    const auto none = d.run({}).findings;
    ASSERT_EQ(codes(none), std::vector<std::string>{"split: no connection chosen"});
    EXPECT_EQ(none[0].text, "4 net(s) cross between L1 \"base\" and L2 \"top\" (VBAT, GND, SDA, SCL) and no connection "
                            "is chosen for them");
}

// The groups decide the contacts: VBAT takes 1, GND 2, then SDA and SCL take 3 and 4 in net order.
// A contact has the same net on both ends unless the cable reverses.
TEST(SplitPlan, AutomaticPinoutPutsRailsThenGroundsThenSignals) {
    const Plan p = twoBoards().run({link("L1", "L2", "jst-sh")});
    ASSERT_EQ(p.connections.size(), 1u);
    EXPECT_EQ(p.connections[0].kind, Kind::cable);  // the family's own kind
    const BoardShare& lower = p.boards[0];
    EXPECT_EQ(pinsOfNet(lower, "VBAT"), (std::vector<std::string>{"U1:1", "J1:1"}));
    EXPECT_EQ(pinsOfNet(lower, "GND"), (std::vector<std::string>{"U1:2", "J1:2"}));
    EXPECT_EQ(pinsOfNet(lower, "SCL"), (std::vector<std::string>{"U1:4", "J1:4"}));
    // GND is flagged as power and also has a single contact, yet only VBAT is noted, because the
    // note is for rails and not for grounds.
    const auto rail = withCode(p.findings, "split: rail on one pin");
    ASSERT_EQ(rail.size(), 1u);
    EXPECT_EQ(rail[0].level, Severity::Note);
    EXPECT_EQ(rail[0].subject, "X1");
    EXPECT_EQ(rail[0].text, "VBAT crosses on ONE pin of X1 \xE2\x80\x94 a rail's current must be within that contact's "
                            "rating");

    // A ground not flagged as power is taken both as a ground and as a plain net.
    const Plan twice = twoBoards(false).run({link("L1", "L2", "jst-ph")});
    ASSERT_EQ(twice.boards[0].newParts.size(), 1u);
    EXPECT_EQ(twice.boards[0].newParts[0].pins, 5);
    EXPECT_EQ(pinsOfNet(twice.boards[1], "GND"), (std::vector<std::string>{"U2:2", "J2:2", "J2:3"}));
    EXPECT_EQ(pinsOfNet(twice.boards[1], "SDA"), (std::vector<std::string>{"U2:3", "J2:4"}));

    // A stated pinout with a spare pin in lower case and a doubled rail.
    LinkChoice stated = link("L1", "L2", "jst-xh");
    // Taken contact by contact as written, which overrides the automatic order. Two contacts for
    // VBAT remove the note about a rail on one pin, and the third contact stays unconnected.
    stated.pinout = {"VBAT", "VBAT", "nc", "GND", "SDA", "SCL"};
    const Plan s = twoBoards().run({stated});
    ASSERT_EQ(s.connections.size(), 1u);
    EXPECT_TRUE(withCode(s.findings, "split: rail on one pin").empty());
    EXPECT_EQ(pinsOfNet(s.boards[1], "VBAT"), (std::vector<std::string>{"U2:1", "J2:1", "J2:2"}));
    const AIAssembly::Boards boards = boardsOf(s);
    const AIAssembly::Connector* j2 = boards.at("L2").connector("J2");
    ASSERT_NE(j2, nullptr);
    ASSERT_EQ(j2->pins.size(), 6u);
    // Index 2 is contact 3, the spare; it is still present, with no net, so the contacts after it
    // keep their numbers.
    EXPECT_EQ(j2->pins[2].net, "");
    EXPECT_EQ(j2->pins[3].net, "GND");
}

TEST(SplitPlan, FortyOneNetsOnAPinHeaderPair) {
    Design d;
    d.stack = stackOf({"L1", "L2"});
    d.part("U1", "L1");
    d.part("U2", "L2");
    // 41 nets is one more than a single row holds, so both halves become 2x21 and contact 42 is
    // left over.
    for (int i = 1; i <= 41; ++i) d.net("N" + std::to_string(i), {"U1:" + std::to_string(i), "U2:" + std::to_string(i)});
    const Plan p = d.run({direct("L1", "L2")});
    ASSERT_EQ(p.connections.size(), 1u);
    const NewPart& lower = p.boards[0].newParts.at(0);
    const NewPart& upper = p.boards[1].newParts.at(0);
    EXPECT_EQ(lower.value, "Pin header 2x21 2.54 mm");
    // The lower board gets the male half and the upper the female, and both must have the same 42
    // contacts to mate.
    EXPECT_EQ(lower.gender, Gender::male);
    EXPECT_EQ(upper.value, "Female header 2x21 2.54 mm");
    EXPECT_EQ(upper.footprint, "PinSocket_2x21_P2.54mm_Vertical");
    EXPECT_EQ(upper.gender, Gender::female);
    EXPECT_EQ(lower.pins, 42);
    EXPECT_EQ(upper.pins, 42);
    EXPECT_EQ(lower.why, "to L2 (X1)");
    const AIAssembly::Boards boards = boardsOf(p);
    EXPECT_EQ(boards.at("L1").connector("J1")->pins.at(41).net, "");  // the one spare
    EXPECT_EQ(boards.at("L1").connector("J1")->pins.at(40).net, "N41");
    EXPECT_TRUE(p.connections[0].parts.empty());
}

TEST(SplitPlan, ReversedCableMapsPinOneToTheLast) {
    LinkChoice l = link("L1", "L2", "jst-sh");
    // With n contacts, contact k meets n + 1 - k: here 1 meets 4 and 2 meets 3. The lower end
    // keeps the pinout order and the upper end's nets are placed in reverse, so VBAT is on J1:1
    // and J2:4.
    l.reversed = true;
    l.length = 150;
    const Plan p = twoBoards().run({l});
    ASSERT_EQ(p.connections.size(), 1u);
    const AIAssembly::Interconnect& x = p.connections[0];
    std::vector<std::string> map;
    for (const auto& pl : x.pinMap) map.push_back(pl.a + "-" + pl.b);
    EXPECT_EQ(map, (std::vector<std::string>{"1-4", "2-3", "3-2", "4-1"}));
    EXPECT_EQ(x.family, "JST-SH 1.0 mm, reversing");
    EXPECT_EQ(pinsOfNet(p.boards[0], "VBAT").back(), "J1:1");
    EXPECT_EQ(pinsOfNet(p.boards[1], "VBAT").back(), "J2:4");
    ASSERT_EQ(x.parts.size(), 1u);
    EXPECT_EQ(x.parts[0].what, "JST-SH 1.0 mm 4-pin cable, 150 mm");
    EXPECT_EQ(x.parts[0].count, 1);
    EXPECT_EQ(x.parts[0].note, "contacts on opposite sides (reverses)");
    // The cable crosses the lines over, so the two ends' nets still agree pin by pin.
    for (const auto& f : p.findings) EXPECT_NE(f.code.rfind("interconnect:", 0), 0u) << f.text;
}

TEST(SplitPlan, NewReferencesSkipTheDesignsOwn) {
    Design d;
    d.stack = stackOf({"L1", "L2", "L3"});
    d.part("J1", "L1");
    d.part("J2", "L2");
    // J4x is not a plain J number and does not reserve J4. With J1 and J2 taken, the new parts are
    // J3 to J6, and the count goes on from the first connection to the second.
    d.part("J4x", "L3");
    d.net("A", {"J1:1", "J2:1"});
    d.net("B", {"J2:2", "J4x:1"});
    d.net("GND", {"J1:2", "J2:3", "J4x:2"}, true);
    const Plan p = d.run({link("L1", "L2", "jst-sh"), link("L2", "L3", "jst-sh")});
    ASSERT_EQ(p.connections.size(), 2u);
    EXPECT_EQ(p.connections[0].a.text() + " " + p.connections[0].b.text(), "L1:J3 L2:J4");
    EXPECT_EQ(p.connections[1].a.text() + " " + p.connections[1].b.text(), "L2:J5 L3:J6");
    EXPECT_EQ(p.connections[1].id, "X2");
}

TEST(SplitPlan, MatedHeightAgainstTheSpacer) {
    struct Case {
        double mated;
        double gap;
        bool passes;
    };
    // A difference of 0.2 mm passes and 0.3 mm does not, in either direction. In binary floating
    // point 2.2 - 2.0 comes out slightly above 0.2, so that row also guards against a bare
    // comparison with 0.2.
    const Case cases[] = {{11.0, 11.2, true}, {11.0, 11.3, false}, {2.2, 2.0, true}, {8.5, 8.5, true},
                          {8.5, 8.2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mated) + " over " + std::to_string(c.gap));
        Design d = twoBoards();
        d.stack.levels[1].gapMm = c.gap;
        const Plan p = d.run({direct("L1", "L2", c.mated)});
        ASSERT_EQ(p.connections.size(), 1u);  // made either way
        const auto f = withCode(p.findings, "split: mated height");
        EXPECT_EQ(f.size(), c.passes ? 0u : 1u);
    }
    Design d = twoBoards();
    d.stack.levels[1].gapMm = 11.3;
    const auto f = withCode(d.run({direct("L1", "L2", 11.0)}).findings, "split: mated height");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].level, Severity::Blocker);
    EXPECT_EQ(f[0].subject, "X1");
    EXPECT_EQ(f[0].text, "the pair for L1 \"base\" and L2 \"top\" mates at 11 mm, and the spacer under L2 \"top\" is "
                         "11.30 mm");
}

TEST(SplitPlan, GeneratedSplitIsCrossCheckedWithAPrefix) {
    Design d;
    d.stack = stackOf({"L1", "L2"});
    d.part("U1", "L1");
    d.part("U2", "L2");
    // No net here is a ground, which is enough to draw a finding from the check of the made
    // connections.
    d.net("SDA", {"U1:1", "U2:1"});
    d.net("SCL", {"U1:2", "U2:2"});
    const Plan p = d.run({link("L1", "L2", "jst-sh")});
    const auto carried = withCode(p.findings, "interconnect: no ground");
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_EQ(carried[0].text.rfind("(the generated split) ", 0), 0u) << carried[0].text;
}

// ---- Outputs and report ----

TEST(SplitOutputs, AssemblyAndBoardsOfAPlan) {
    Design d = twoBoards();
    // L3 has no part and no net, and must still appear in both outputs.
    d.stack.levels.push_back(stackOf({"L3"}).levels[0]);
    d.stack.levels[0].name.clear();
    // A mate in the input stack, which must not reach the assembly's tower; the gaps of the levels
    // do carry over.
    d.stack.mates.push_back({"L1:J9", "L2:J9", 8, ""});
    LinkChoice ffc = link("L1", "L2", "ffc-0.5");
    // Six contacts for four nets leave contacts 5 and 6 unconnected, which the check on index 4
    // relies on.
    ffc.pins = 6;
    const Plan p = d.run({ffc});
    const AIAssembly::Assembly a = assemblyOf(d.stack, p, "");
    ASSERT_EQ(a.boards.size(), 3u);
    EXPECT_EQ(a.boards[0].label, "L1");
    EXPECT_EQ(a.boards[1].label, "top");
    EXPECT_TRUE(a.boards[0].pcb.empty());
    EXPECT_TRUE(a.tower.mates.empty());
    EXPECT_TRUE(a.tower.assigned.empty());
    EXPECT_EQ(a.tower.levels.size(), 3u);
    EXPECT_TRUE(a.tower.levels[1].pcb.empty());
    EXPECT_EQ(a.tower.levels[1].gapMm, 11.2);
    EXPECT_EQ(a.connections.size(), 1u);

    const AIAssembly::Boards b = boardsOf(p);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_TRUE(b.at("L3").connectors.empty());
    EXPECT_TRUE(b.at("L3").nets.empty());
    EXPECT_EQ(b.at("L3").source, "the split");
    const AIAssembly::Connector& j1 = b.at("L1").connectors.at(0);
    EXPECT_EQ(j1.part, "FH12-6S-0.5SH");
    EXPECT_EQ(j1.pins.size(), 6u);
    EXPECT_EQ(j1.pins[4].net, "");
    EXPECT_TRUE(j1.sideKnown);
    EXPECT_FALSE(j1.placed);
    EXPECT_EQ(b.at("L1").powerNets, (std::vector<std::string>{"VBAT", "GND"}));
}

TEST(SplitReport, TextOfAPlan) {
    Design d = twoBoards();
    // J1 and J2 are taken by the design, so the new connectors in the report are J3 and J4, and L1
    // counts two parts without counting J3.
    d.part("J1", "L1");
    d.part("J2", "L2");
    LinkChoice cable = link("L1", "L2", "jst-sh");
    cable.length = 150;
    const Plan p = d.run({cable});
    const std::string text = describe(d.stack, p);
    EXPECT_EQ(text.rfind("SPLIT INTO 2 BOARD(S), bottom first\n"
                         "  L1 \"base\": 2 part(s) of the design; + J3 SM04B-SRSS-TB "
                         "[JST_SH_SM04B-SRSS-TB_1x04-1MP_P1.00mm_Horizontal, 4 pins, male] to L2 \"top\" (X1); 4 net(s)\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("CONNECTIONS\n  X1 cable JST-SH 1.0 mm: L1:J3 <-> L2:J4, pin for pin, 150 mm\n"
                        "    1:VBAT  2:GND  3:SDA  4:SCL  \nFINDINGS\n"
                        "  [note] split: rail on one pin \xE2\x80\x94 VBAT crosses on ONE pin of X1"),
              std::string::npos)
        << text;

    // 11.5 mm over an 11.2 mm spacer is out of tolerance, yet the connection is still made and
    // printed. The nets are listed by the lower end's contacts, so reversing does not change that
    // line.
    LinkChoice reversed = direct("L1", "L2", 11.5);
    reversed.reversed = true;
    const std::string r = describe(d.stack, d.run({reversed}));
    EXPECT_NE(r.find(", 4 pins, female] to L1 \"base\" (X1)"), std::string::npos) << r;
    EXPECT_NE(r.find(": L1:J3 <-> L2:J4, reversed pin map, mates at 11.50 mm\n    1:VBAT  2:GND  3:SDA  4:SCL  \n"),
              std::string::npos)
        << r;

    // Loose wire pads have no gender, and the report drops the word rather than printing an
    // unknown one.
    LinkChoice pads = link("L1", "L2", "wire-pads");
    const std::string w = describe(d.stack, d.run({pads}));
    EXPECT_NE(w.find("[SolderWire-0.5sqmm_1x04_P4.6mm_D0.9mm_OD2.1mm, 4 pins] to"), std::string::npos) << w;
    EXPECT_NE(w.find("X1 wire solder pads for loose wires: L1:J3 <-> L2:J4, pin for pin\n"), std::string::npos) << w;

    // An empty L2 and no links draw no finding. The whole text is compared here, which fixes the
    // wording of the empty sections.
    Design quiet;
    quiet.stack = stackOf({"L1", "L2"});
    quiet.part("U1", "L1");
    const std::string none = describe(quiet.stack, quiet.run({}));
    EXPECT_EQ(none, "SPLIT INTO 2 BOARD(S), bottom first\n  L1: 1 part(s) of the design; 0 net(s)\n"
                    "  L2: 0 part(s) of the design; 0 net(s)\nCONNECTIONS\n  none yet\nFINDINGS: none\n");
}

} // namespace

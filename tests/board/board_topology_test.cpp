/*
 * Checks how a design is weighed for splitting over several boards. gather turns parts and nets
 * into block areas and the nets tying blocks together, measure scores one board stack against the
 * same parts and nets, and compare prints several scores as a table followed by details. Texts are
 * compared literally, because block order, tie order, rounding and wording are all part of the
 * result. Small helpers build the parts, nets and stacks, so the expected sums can be worked out
 * from the inputs beside them.
 */
#include "board/board_topology.h"

#include "board_stack_test_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <locale>

using namespace AIBoardTopology;
using AIBoardDefinition::Severity;
using AIBoardSplit::Net;
using AIBoardSplit::Part;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A height of 0 means no height is stated. With known false the area is still filled in but must
// not be counted, which lets a test tell "unknown" from "zero".
Part part(const std::string& ref, const std::string& block, double area, double height = 0, bool known = true) {
    Part p;
    p.ref = ref;
    p.block = block;
    p.claim.areaMm2 = area;
    p.claim.footprintBound = known;
    p.claim.heightMm = height;
    return p;
}

Net net(const std::string& name, std::vector<std::string> refs, bool power = false) {
    return Net{name, std::move(refs), power};
}

} // namespace

TEST(BoardTopology, EmptyDesign) {
    // With nothing to measure, each section still prints a line saying so.
    const Evidence e = gather({}, {}, {}, {});
    EXPECT_FALSE(e.hasBoard);
    EXPECT_EQ(describe(e), "DESIGN: 0 part(s), 0 mm2 of courtyards known\n"
                           "  no part height stated\n"
                           "  the project has no board outline yet\n"
                           "BLOCKS (largest first): none — the design has no blocks or sheets to split by\n");
}

TEST(BoardTopology, Evidence) {
    // J1 has no bound footprint, so its 20 mm2 stays out: 40 + 30 + 10 + 50 + 2 + 30 + 20 = 182.
    // Q1 and J1 have no height, hence two heightless parts. MCU, Power and Sensors all reach 50
    // mm2, which forces the tie-breaks.
    const std::vector<Part> parts = {
        part("U1", "MCU", 40, 2.5),      part("U2", "Radio", 30, 4.0),  part("C1", "MCU", 10, 4.0),
        part("Q1", "Power", 50),         part("R1", "", 2, 1.0),        part("J1", "Radio", 20, 0, false),
        part("L1", "Sensors", 30, 1.0),  part("R2", "Sensors", 20, 1),
    };
    const std::vector<Net> nets = {
        net("SPI_CLK", {"U1", "U2", "Q1"}),  // three blocks: three ties
        net("LOCAL", {"U1", "C1", "R1"}),    // one block and a part in none: no tie
        net("3V3", {"Q1", "U1"}, true),
        net("SPI_CLK", {"U2", "U1"}),        // a name enters a tie once
        net("IRQ", {"U9", "L1", "U1"}),      // U9 is not in the BOM
    };
    const Evidence e = gather(parts, nets, stacktest::rect(40, 25.5), {});
    EXPECT_EQ(e.tallestRef, "U2");  // first of the two at 4 mm
    EXPECT_EQ(e.unbound, 1);
    EXPECT_EQ(e.heightless, 2);
    ASSERT_TRUE(e.hasBoard);
    EXPECT_EQ(e.boardSize, "40.0 x 25.5 mm");
    // The text is checked from both ends; the fit verdict that follows the head is left open.
    const std::string text = describe(e);
    const std::string head = "DESIGN: 8 part(s), 182 mm2 of courtyards known (1 with no footprint bound — not counted, "
                             "never zero)\n"
                             "  tallest stated: U2 4.0 mm; 2 part(s) have no height\n"
                             "  ALL of it on the board this project has (40.0 x 25.5 mm): ";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // Equal areas: more parts first (equal parts too: first met first). Ties: fewest signals
    // first, then fewest power nets, then block pair order.
    const std::string tail = "BLOCKS (largest first)\n"
                             "  MCU — 2 part(s), 50 mm2\n"
                             "  Sensors — 2 part(s), 50 mm2\n"
                             "  Power — 1 part(s), 50 mm2\n"
                             "  Radio — 2 part(s), 30 mm2 (+1 unmeasured)\n"
                             "  in no block: R1\n"
                             "TIES BETWEEN BLOCKS — what a cut between the two would carry (fewest signals first)\n"
                             "  MCU <-> Radio: 1 signal(s) (SPI_CLK), 0 power\n"
                             "  MCU <-> Sensors: 1 signal(s) (IRQ), 0 power\n"
                             "  Power <-> Radio: 1 signal(s) (SPI_CLK), 0 power\n"
                             "  MCU <-> Power: 1 signal(s) (SPI_CLK), 1 power (3V3)\n";
    // Guards the subtraction below: sizes are unsigned, so a shorter text would wrap around and
    // make substr throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(BoardTopology, TiesOrderAndLongLists) {
    std::vector<Part> parts = {part("A1", "A", 1), part("B1", "B", 1), part("C1", "C", 1)};
    std::vector<Net> nets;
    // The pair with most signals is fed in first, so input order cannot pass for sorting: B-C has
    // 0 signals and 1 power net, A-C has 1 signal, A-B has 10.
    for (int k = 1; k <= 10; ++k) nets.push_back(net("S" + std::to_string(k), {"A1", "B1"}));
    nets.push_back(net("P", {"B1", "C1"}, true));
    nets.push_back(net("T", {"A1", "C1"}));
    const Evidence e = gather(parts, nets, {}, {});
    ASSERT_EQ(e.ties.size(), 3u);
    EXPECT_EQ(e.ties[0].a + e.ties[0].b, "BC");
    EXPECT_EQ(e.ties[1].a + e.ties[1].b, "AC");
    // Eight names are printed and the rest counted, 10 - 8 = 2. The bytes are a UTF-8 ellipsis,
    // and the space after them ends the hex escape.
    EXPECT_THAT(describe(e), HasSubstr("  A <-> B: 10 signal(s) (S1, S2, S3, S4, S5, S6, S7, S8, \xE2\x80\xA6 2 more), "
                                       "0 power\n"));
}

namespace {

// Gaps and board thicknesses add up to the tower height: 2 + 1.6 + 10 + 1.6 = 15.2 mm. A ceiling
// of 0 means none is stated. U1 and U2 get a board each; other parts stay unassigned.
AIBoardStack::Stack twoBoards(double ceiling) {
    AIBoardStack::Level l1 = stacktest::level("L1", 2, 1.6, "main"), l2 = stacktest::level("L2", 10, 1.6);
    l1.board = stacktest::rect(50, 40);
    l2.board = stacktest::rect(50, 40);
    AIBoardStack::Stack s = stacktest::tower({l1, l2}, ceiling);
    s.assigned = {{"U1", "L1"}, {"U2", "L2"}};
    return s;
}

} // namespace

TEST(BoardTopology, MeasureOneBoard) {
    AIBoardStack::Level l = stacktest::level("L1", 2, 1.6, "main");
    l.board = stacktest::rect(50, 40);
    // 2 + 1.6 = 3.6, and a tower is over its ceiling only when it is taller, not when it is equal.
    const AIBoardStack::Stack s = stacktest::tower({l}, 3.6);  // exactly at its ceiling
    const std::vector<Part> parts = {part("U1", "A", 100), part("U2", "B", 100)};
    // No part is assigned here, yet both count on the single board. SDA joins two parts on that
    // board, so it crosses nothing and needs no pins.
    const Metrics m = measure("one", s, parts, {net("SDA", {"U1", "U2"})}, {});
    EXPECT_TRUE(m.built);
    EXPECT_EQ(m.boards, 1u);
    ASSERT_EQ(m.shares.size(), 1u);
    EXPECT_EQ(m.shares[0].parts, 2u);
    EXPECT_EQ(m.shares[0].size, "50.0 x 40.0 mm");
    EXPECT_TRUE(m.pairs.empty());
    EXPECT_EQ(m.pinsAtLeast, 0u);
    EXPECT_NEAR(m.towerMm, 3.6, 1e-12);
    EXPECT_FALSE(m.overCeiling);

    // An empty stack is reported as not built, with no shares, instead of failing.
    const Metrics none = measure("none", AIBoardStack::Stack{}, parts, {}, {});
    EXPECT_FALSE(none.built);
    EXPECT_TRUE(none.shares.empty());
}

TEST(BoardTopology, MeasureTower) {
    const std::vector<Part> parts = {part("U1", "A", 100), part("U2", "B", 100), part("U3", "B", 10)};
    const std::vector<Net> nets = {net("SDA", {"U1", "U2"}), net("SCL", {"U1", "U2"}), net("3V3", {"U1", "U2"}, true)};
    Metrics m = measure("two", twoBoards(0), parts, nets, {});
    ASSERT_EQ(m.shares.size(), 2u);
    EXPECT_EQ(m.shares[0].level, "L1");
    EXPECT_EQ(m.shares[0].name, "main");
    EXPECT_EQ(m.shares[1].parts, 1u);
    ASSERT_EQ(m.pairs.size(), 1u);
    EXPECT_EQ(m.pairs[0].lower, "L1");
    EXPECT_EQ(m.pairs[0].upper, "L2");
    // One pin per crossing net at the least: SDA, SCL and 3V3 make 3.
    EXPECT_EQ(m.pairs[0].pins, 3u);
    EXPECT_EQ(m.signalsCrossing, 2u);
    EXPECT_EQ(m.powerCrossing, 1u);
    EXPECT_EQ(m.pinsAtLeast, 3u);
    EXPECT_EQ(m.partsOnNoBoard, 1u);  // U3
    EXPECT_NEAR(m.towerMm, 15.2, 1e-12);
    EXPECT_FALSE(m.overCeiling);  // no ceiling stated

    // 15 is just under the 15.2 mm tower, so the flag and the matching finding must both appear.
    m = measure("two", twoBoards(15), parts, nets, {});
    EXPECT_TRUE(m.overCeiling);
    bool taller = false;
    // measure passes on findings of warning level and above, and none whose code starts with
    // "check:".
    for (const auto& f : m.findings) {
        EXPECT_GE(f.level, Severity::Warning);
        EXPECT_FALSE(f.code.starts_with("check:")) << f.code;
        taller = taller || f.code == "stack: taller than its ceiling";
    }
    EXPECT_TRUE(taller);
    int blockers = 0, warnings = 0;
    // The conditional picks one of the two counters and the increment applies to that one. The
    // totals must agree with the findings they summarise.
    for (const auto& f : m.findings) (f.level == Severity::Blocker ? blockers : warnings)++;
    EXPECT_EQ(m.blockers, blockers);
    EXPECT_EQ(m.warnings, warnings);

    AIBoardStack::Stack touching = twoBoards(0);
    // With no gap below the upper board the two boards touch, which must be reported exactly once.
    touching.levels[1].gapMm = 0;
    m = measure("touch", touching, parts, nets, {});
    EXPECT_EQ(BvTest::withCode(m.findings, "stack: boards touch").size(), 1u);
}

TEST(BoardTopology, Compare) {
    EXPECT_EQ(compare({}), "OPTIONS, SIDE BY SIDE (the same measurements for each — no weighted score)\n"
                           "option | boards | boards that will not fit / unknown / tight | signals crossing | power "
                           "crossing | connector pins at least | tower mm (ceiling) | parts on no board | blockers / "
                           "warnings\n");

    // An option that was not built gets one row with its reason and no detail section.
    Metrics broken;
    broken.name = "stacked";
    broken.notBuilt = "its edits leave no board at all";
    // Filled by hand, not measured, so that the printing can be checked alone. The values need not
    // fit together as a real stack would.
    Metrics a;
    a.name = "two boards";
    a.why = "keeps the radio apart";
    a.built = true;
    a.boards = 2;
    a.willNotFit = 1;
    a.unknown = 1;
    a.signalsCrossing = 0;
    a.powerCrossing = 2;
    a.pinsAtLeast = 2;
    // Printed with one decimal, so 15.24 shows as 15.2.
    a.towerMm = 15.24;
    a.ceilingMm = 0;
    a.blockers = 1;
    a.warnings = 1;
    BoardShare s1{"L1", "", "50.0 x 40.0 mm", 3, {}};
    // Neither 7 nor the -1 below is a verdict with a name of its own; both must print as UNKNOWN.
    s1.fit.verdict = 7;
    s1.fit.usableMm2 = 2000;
    s1.fit.needMm2 = 1748;
    s1.fit.ratio = 0.874;
    s1.fit.partsUnknown = 2;
    s1.fit.caseKnown = true;
    s1.fit.heightsUnknown = 1;
    s1.fit.roomMm = 12;
    s1.fit.tallestMm = 8.3;
    s1.fit.tallestRef = "C4";
    BoardShare s2{"L2", "radio", "no outline", 0, {}};
    s2.fit.verdict = -1;
    a.shares = {s1, s2};
    // No signals and two power nets, one board passed through, a declared connector pair, and two
    // pins at least.
    a.pairs = {PairCost{"L1", "L2", {}, {"3V3", "GND"}, 1, true, 2}};
    a.findings = {{Severity::Warning, "L2", "a warning", "", "stack: boards touch"},
                  {Severity::Blocker, "L2", "too tall", "", "stack: taller"}};
    // The row is printed from the stored totals, not recounted: with shares and findings cleared
    // it still says 1 / 1 / 0 and 1 / 1. Its detail section shrinks to the name.
    Metrics b = a;
    b.name = "tall";
    b.why.clear();
    b.ceilingMm = 12;
    b.overCeiling = true;
    b.shares.clear();
    b.pairs.clear();
    b.findings.clear();

    const std::string text = compare({broken, a, b});
    // Skips the heading, already checked above; "warnings\n" is nine characters long.
    EXPECT_EQ(text.substr(text.find("warnings\n") + 9),
              "stacked | NOT BUILT: its edits leave no board at all\n"
              "two boards | 2 | 1 / 1 / 0 | 0 | 2 | 2 | 15.2 (no ceiling stated) | 0 | 1 / 1\n"
              "tall | 2 | 1 / 1 / 0 | 0 | 2 | 2 | 15.2 (12.0, OVER) | 0 | 1 / 1\n"
              "\n"
              "two boards — keeps the radio apart\n"
              "  L1 50.0 x 40.0 mm: 3 part(s), UNKNOWN, demand 1748 of 2000 mm2 usable (87%), 2 with no footprint "
              "area, 1 with no stated height against 12.0 mm of room above, tallest C4 8.3 mm of 12.0 mm room\n"
              "  L2 \"radio\" no outline: 0 part(s), UNKNOWN\n"
              "  L1 <-> L2: 0 signal(s), 2 power (3V3, GND); at least 2 pins; passes through 1 board(s) between; a "
              "connector pair is declared\n"
              "  warning [stack: boards touch] a warning\n"
              "  BLOCKER [stack: taller] too tall\n"
              "\n"
              "tall\n");
    EXPECT_THAT(text, Not(HasSubstr("\nstacked\n")));

    // The same under a comma-decimal locale.
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // Sets the C++ locale as well as the C one, since streams follow the first and printf the
    // second. Either could turn 15.2 into 15,2. If the German locale is missing, "C" avoids an
    // exception here and the check on comma reports it.
    const std::locale was = std::locale::global(std::locale(comma ? "de_DE.UTF-8" : "C"));
    const std::string de = compare({broken, a, b});
    // Both are put back so that later tests in this process print decimal points again.
    std::locale::global(was);
    std::setlocale(LC_ALL, "C");
    EXPECT_TRUE(comma) << "scripts/deps.sh generates de_DE.UTF-8";
    EXPECT_EQ(de, text);
}

/*
 * Checks what is reported about a tower of boards as a whole and how that tower is put into words.
 * check returns findings for each single board under codes starting with "check: " and findings
 * across boards under "stack: ", and most tests here filter for the latter. They start from a
 * tower with nothing to report, change one measure and expect exactly the finding it causes, often
 * with values on both sides of a limit. The describe tests compare full texts, including the
 * heights added up from the base.
 */
#include "board/board_stack.h"

#include "board_stack_test_util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace AIBoardStack;
using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;
using stacktest::codes;
using stacktest::hole;
using stacktest::level;
using stacktest::tower;
using stacktest::withCode;

namespace {

// Used for sizes that were never measured. Comparisons with NaN are false, so a plain test such as
// gap <= 0 would let it through.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Two boards with outlines, 11 mm apart, under a 40 mm ceiling: nothing to report across them.
Stack pair() {
    Stack s = tower({level("L1", 2, 1.6), level("L2", 11, 1.6, "top")}, 40);
    // Gives every board an edge, so tests that want a board without one must take it away
    // themselves.
    for (Level& l : s.levels) l.board = stacktest::rect(60, 50, 1.6);
    return s;
}

// Drops the per-board findings, so a test can count what concerns the tower without depending on
// what the check of a single board reports.
std::vector<Finding> stackOnly(const Stack& s) {
    std::vector<Finding> out;
    for (const Finding& f : check(s))
        if (f.code.rfind("stack: ", 0) == 0) out.push_back(f);
    return out;
}

} // namespace

TEST(StackCheck, EmptyAndSingleBoards) {
    Stack empty;
    // The mate names levels that do not exist, and with no boards at all even that must stay
    // silent.
    empty.mates.push_back({"L1:J1", "L2:J1", 0, ""});
    EXPECT_TRUE(check(empty).empty());

    const auto one = check(tower({level("L1", 0, 1.6)}));
    // Without this the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(one.empty());
    for (const Finding& f : one) {
        EXPECT_EQ(f.code.rfind("check: ", 0), 0u) << f.code;
        EXPECT_TRUE(f.subject == "L1" || f.subject.rfind("L1:", 0) == 0) << f.subject;
        // With one board there is nothing to confuse it with, so the text does not begin with its
        // id; on a taller tower it does.
        EXPECT_EQ(f.text.rfind("L1", 0), std::string::npos) << f.text;
    }
    EXPECT_TRUE(stackOnly(pair()).empty());
}

TEST(StackCheck, BoardLintIsLabelledOnATower) {
    Stack s = pair();
    // Both are changed together so that the flag and the points agree that there is no edge.
    s.levels[1].board.hasOutline = false;
    s.levels[1].board.outline.clear();
    const auto found = withCode(check(s), "check: outer ring");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].subject, "L2");
    EXPECT_EQ(found[0].text, "L2 \"top\": the board has no edge");
}

TEST(StackCheck, BoardsTouch) {
    Stack s = pair();
    s.levels[1].gapMm = 0;
    const auto f = stackOnly(s);
    ASSERT_EQ(f.size(), 1u);
    // Only a warning, as boards may lie on each other when nothing stands between them.
    EXPECT_EQ(f[0].level, Severity::Warning);
    EXPECT_EQ(f[0].subject, "L2");
    EXPECT_EQ(f[0].code, "stack: boards touch");
    EXPECT_EQ(f[0].text, "L2 \"top\" sits directly on L1 — no spacer, so nothing may stand on the lower board's top or "
                         "the upper board's bottom");
    EXPECT_EQ(f[0].fix, "set the gap to the standoff or header height between them");
    // A gap that is not a number is treated like no gap at all, and it must not set off the
    // ceiling check either, since exactly one code is expected.
    s.levels[1].gapMm = kNaN;
    EXPECT_EQ(codes(stackOnly(s)), std::vector<std::string>{"stack: boards touch"});
}

TEST(StackCheck, TallerThanTheCeiling) {
    Stack s = tower({level("L1", 28.4, 1.6)}, 30);
    s.levels[0].board = stacktest::rect(50, 50, 1.6);
    s.levels[0].gapMm = 28.4 + 5e-10;  // 30.0000000005 at the top: within the slack
    EXPECT_TRUE(stackOnly(s).empty());
    // 28.41 plus the 1.6 mm board makes 30.01, which is 0.01 over the ceiling of 30 and beyond the
    // slack for rounding.
    s.levels[0].gapMm = 28.41;
    const auto f = stackOnly(s);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].level, Severity::Blocker);
    EXPECT_EQ(f[0].subject, "L1");
    EXPECT_EQ(f[0].code, "stack: taller than its ceiling");
    EXPECT_EQ(f[0].text, "the tower is 30.01 mm from the base to the top of L1, and what caps it is 30 mm up — it does "
                         "not fit by 0.01");
    EXPECT_EQ(f[0].fix, "shorten a spacer, drop a level, or correct the ceiling");
}

TEST(StackCheck, OnePcbTwoLevels) {
    Stack s = pair();
    // Copies L2 with its gap, outline and name; the new level then gets its own id and an empty
    // name, so it appears in texts as plain L3.
    s.levels.push_back(s.levels[1]);
    s.levels[2].id = "L3";
    s.levels[2].name = "";
    for (Level& l : s.levels) l.pcb = "main.pcbxml";
    s.ceilingMm = 0;
    const auto f = withCode(stackOnly(s), "stack: one pcb, two levels");
    // Three levels on one file give one finding per pair: L1 with L2, L1 with L3, L2 with L3. The
    // subject is the upper level of the pair.
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].subject, "L2");
    EXPECT_EQ(f[0].text, "L1 and L2 \"top\" are both bound to \"main.pcbxml\" — one of them would never become a board");
    EXPECT_EQ(f[0].fix, "bind each level to its own PCB file");
    EXPECT_EQ(f[1].subject, "L3");
    EXPECT_EQ(f[2].text, "L2 \"top\" and L3 are both bound to \"main.pcbxml\" — one of them would never become a board");
}

TEST(StackCheck, HolesBetweenNeighbours) {
    // Offsets above 0.25 and up to 3 mm count as a hole meant to line up that does not. Below that
    // it fits, and beyond 3 the two are taken as unrelated holes.
    struct Case {
        double offset;
        bool misaligned;
    } cases[] = {{0.25, false}, {0.26, true}, {3, true}, {3.01, false}};
    for (const Case& c : cases) {
        Stack s = pair();
        s.levels[0].board.mountHoles = {hole("a", 10, 10)};
        // The distant hole comes first in the list, so pairing by position would pick the wrong
        // one; the match has to be the nearest hole.
        s.levels[1].board.mountHoles = {hole("far", 40, 40), hole("b", 10 + c.offset, 10)};
        const auto f = stackOnly(s);
        ASSERT_EQ(f.size(), c.misaligned ? 1u : 0u) << c.offset;
        if (!c.misaligned) continue;
        EXPECT_EQ(f[0].level, Severity::Warning);
        EXPECT_EQ(f[0].code, "stack: holes misaligned");
        EXPECT_EQ(f[0].subject, "L2:b");
        // The target is the place of the lower board's hole, so the lower board is the reference
        // and the upper one moves.
        EXPECT_EQ(f[0].fix, "move it to (10, 10), or say why the two boards are not on the same standoffs");
        if (c.offset == 3) {
            EXPECT_EQ(f[0].text, "hole \"b\" on L2 \"top\" is 3 mm off hole \"a\" on L1 — a standoff through both will "
                                 "not go in");
        }
    }

    Stack s = pair();
    s.levels[0].board.mountHoles = {hole("a", 10, 10, 3.2)};
    s.levels[1].board.mountHoles = {hole("b", 10, 10, 3.5)};
    // The holes line up, and diameters 0.3 mm apart are still taken as equal; 3.6 over 3.2 below
    // is 0.4 apart and gets a note.
    EXPECT_TRUE(stackOnly(s).empty());
    s.levels[1].board.mountHoles[0].diameterMm = 3.6;
    const auto f = stackOnly(s);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].level, Severity::Note);
    EXPECT_EQ(f[0].code, "stack: hole sizes differ");
    EXPECT_EQ(f[0].text, "hole \"b\" on L2 \"top\" is Ø3.6 over Ø3.2 on L1 — fine for a stepped standoff, a mistake for "
                         "a straight one");
    EXPECT_EQ(f[0].fix, "");

    // One upper hole nearest to two lower ones shows up twice.
    s.levels[0].board.mountHoles = {hole("a", 10, 10), hole("c", 11, 10)};
    // The hole at 10.5 is 0.5 mm from both 10 and 11. The search runs from each lower hole, so it
    // is reported once for a and once for c.
    s.levels[1].board.mountHoles = {hole("b", 10.5, 10)};
    EXPECT_EQ(withCode(stackOnly(s), "stack: holes misaligned").size(), 2u);
}

TEST(StackCheck, MatesPinnedAlignedAndHigh) {
    Stack s = pair();
    // A height of 0 means not stated, so no height is compared until the test sets one further
    // down.
    s.mates.push_back({"L1:J3", "L2:J1", 0, ""});
    auto f = stackOnly(s);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].code, "stack: mate unpinned");
    EXPECT_EQ(f[0].subject, "L2:J1");
    // Neither half is pinned yet, but a pair gives one finding only, and the lower half is named
    // first.
    EXPECT_EQ(f[0].text, "the connector pair L1:J3 / L2:J1 is declared, but J3 is not pinned on L1, so nothing holds "
                         "the two halves over each other");
    EXPECT_EQ(f[0].fix, "pin both halves at the same x, y");

    s.levels[0].board.fixedParts.push_back(stacktest::pin("J3", 2, 5));
    f = stackOnly(s);
    ASSERT_EQ(f.size(), 1u);
    // With J3 pinned the same check moves on to the other half.
    EXPECT_NE(f[0].text.find("J1 is not pinned on L2 \"top\""), std::string::npos);

    // Exactly 0.2 mm apart mates; 0.3 does not.
    s.levels[1].board.fixedParts.push_back(stacktest::pin("J1", 2.2, 5));
    // In floating point 2.2 - 2 is slightly more than 0.2, so the limit needs a small slack; a
    // bare comparison would report this pair.
    EXPECT_TRUE(stackOnly(s).empty());
    s.levels[1].board.fixedParts[0].at.x = 2.3;
    f = stackOnly(s);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].level, Severity::Blocker);
    EXPECT_EQ(f[0].code, "stack: mate misaligned");
    EXPECT_EQ(f[0].text, "J3 on L1 and J1 on L2 \"top\" are 0.3 mm apart seen from above — the pair cannot mate");
    // The lower half stays where it is and the upper one is told to move onto it, as with the
    // holes.
    EXPECT_EQ(f[0].fix, "pin J1 at (2, 5)");

    // Heights within 0.2 of the spacer pass.
    s.levels[1].board.fixedParts[0].at.x = 2;
    s.mates[0].heightMm = 11;
    // 0.2 mm above the stated 11 still passes, and the 11.3 that follows does not.
    s.levels[1].gapMm = 11.2;
    EXPECT_TRUE(stackOnly(s).empty());
    s.levels[1].gapMm = 11.3;
    f = stackOnly(s);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].code, "stack: mate height");
    EXPECT_EQ(f[0].text, "the connector pair L1:J3 / L2:J1 mates at 11 mm board to board, but the gap under L2 \"top\" "
                         "is 11.3 mm");
    EXPECT_EQ(f[0].fix, "set L2's gap to 11 mm, or choose a connector pair of that height");

    // A half on a level that does not exist gives nothing.
    s.mates[0].upper = "L7:J1";
    // The gap is still 11.3 against a height of 11, so the whole pair is skipped and not just its
    // alignment.
    EXPECT_TRUE(stackOnly(s).empty());
}

TEST(StackCheck, MateSkippingALevel) {
    Stack s = pair();
    s.levels.push_back(s.levels[1]);
    s.levels[2].id = "L3";
    // Zero means no ceiling, not a ceiling at the base; otherwise the tower would be reported as
    // too tall and the single finding below would not hold.
    s.ceilingMm = 0;
    s.levels[0].board.fixedParts.push_back(stacktest::pin("J3", 2, 5));
    s.levels[2].board.fixedParts.push_back(stacktest::pin("J1", 2, 5));
    // The pins lie over each other, and no spacer here is 25 mm. That only one finding comes back
    // shows that heights are not compared when a level is skipped.
    s.mates.push_back({"L1:J3", "L3:J1", 25, ""});
    const auto f = stackOnly(s);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].code, "stack: mate skips a level");
    EXPECT_EQ(f[0].level, Severity::Warning);
    // L1 and L3 are two places apart in the tower, which leaves one board in between.
    EXPECT_EQ(f[0].text, "the connector pair L1:J3 / L3:J1 reaches past 1 board(s) in between, which need a cutout or a "
                         "pass-through header there");
    EXPECT_EQ(f[0].fix, "");
}

TEST(StackCheck, AMovedLevelKeepsTheTowerOrder) {
    // L1 moved to the top after the pair L1:J3 / L3:J1 was declared: L1 is now above L3.
    Stack s = tower({level("L2", 2, 1.6), level("L3", 8, 1.6), level("L1", 9, 1.6)});
    for (Level& l : s.levels) l.board = stacktest::rect(60, 50, 1.6);
    s.levels[2].board.fixedParts.push_back(stacktest::pin("J3", 2, 5));
    s.levels[1].board.fixedParts.push_back(stacktest::pin("J1", 2, 5));
    s.mates.push_back({"L1:J3", "L3:J1", 9, ""});
    // The order of the levels decides which half is on top, not which field of the mate names it.
    // Taking the fields literally would compare the height with the 8 mm under L3.
    EXPECT_TRUE(stackOnly(s).empty());  // neighbours, and L1's own spacer is the 9 mm
    s.levels[2].gapMm = 12;
    const auto f = stackOnly(s);
    ASSERT_EQ(f.size(), 1u);
    // The advice names the level that is above now, whose spacer really separates the two boards.
    EXPECT_EQ(f[0].fix, "set L1's gap to 9 mm, or choose a connector pair of that height");

    // L1 is at index 2 and L2 at index 0, so L3 lies between them, again with the upper level
    // named first in the mate.
    s.mates[0] = {"L1:J3", "L2:J9", 0, ""};
    s.levels[0].board.fixedParts.push_back(stacktest::pin("J9", 2, 5));
    const auto skip = withCode(stackOnly(s), "stack: mate skips a level");
    ASSERT_EQ(skip.size(), 1u);
    EXPECT_NE(skip[0].text.find("reaches past 1 board(s)"), std::string::npos);
}

TEST(StackDescribe, EmptyAndOneBoard) {
    EXPECT_EQ(describe(Stack{}), "STACK: no boards yet\n");
    Stack empty;
    empty.ceilingMm = 40;
    EXPECT_EQ(describe(empty), "STACK: no boards yet (ceiling 40 mm above the base)\n");

    // With no ceiling stated there is no closing line about the room above the top board.
    EXPECT_EQ(describe(tower({level("L1", 0, 1.6)})),
              "STACK: 1 board(s), bottom first. z is from the base; ceiling not stated.\n"
              "L1 \"\" [active] -> no PCB bound | z 0 to 1.6 (spacer 0 below, 1.6 mm thick) | no outline yet | holes: "
              "no holes\n");
}

TEST(StackDescribe, AFullTower) {
    Stack s = tower({level("L1", 3, 1.6, "main"), level("L2", 11, 0, "")}, 30);
    s.active = "L2";
    s.base = "case floor";
    // A known model height of the base adds a second range to each level: L1 at 3 to 4.6 is also
    // 15.5 to 17.1.
    s.baseModelZ = 12.5;
    Level& l1 = s.levels[0];
    l1.pcb = "boards/main.pcbxml";
    l1.board = stacktest::rect(58, 49, 1.6);
    l1.board.cutouts.push_back({"c1", {{1, 1}, {2, 1}, {2, 2}}, ""});
    // The keepouts are empty objects, as only their number appears in the text.
    l1.board.keepouts.push_back({});
    l1.board.keepouts.push_back({});
    l1.board.fixedParts.push_back(stacktest::pin("J3", 5, 5));
    l1.source = "the case drawing";
    // Parts are counted per level from this map: two on L1 and one on L2.
    s.assigned = {{"R1", "L1"}, {"R2", "L1"}, {"U1", "L2"}};
    s.mates.push_back({"L1:J3", "L2:J1", 11, "2.54 mm stacking header"});
    s.mates.push_back({"L1:J4", "L2:J2", 0, ""});
    // Heights add up from below: L1 ends at 3 + 1.6 = 4.6, and the 11 mm spacer puts L2 at 15.6.
    // Its thickness of 0 is unstated, so its range has no height, and 30 - 15.6 leaves 14.4 to the
    // ceiling.
    EXPECT_EQ(describe(s),
              "STACK: 2 board(s), bottom first. z is from the base (case floor, model z 12.5); ceiling 30 mm.\n"
              "L1 \"main\" -> boards/main.pcbxml | z 3 to 4.6 (model z 15.5 to 17.1) (spacer 3 below, 1.6 mm thick) | "
              "58 x 49 mm | holes: no holes | 1 cutout(s) | 2 keepout(s) | 1 pinned part(s) | 2 BOM part(s) put on it "
              "| from the case drawing\n"
              "L2 \"\" [active] -> no PCB bound | z 15.6 to 15.6 (model z 28.1 to 28.1) (spacer 11 below, thickness "
              "unstated) | no outline yet | holes: no holes | 1 BOM part(s) put on it\n"
              "above L2: 14.4 mm to the ceiling\n"
              "MATE L1:J3 <-> L2:J1 at 11 mm — 2.54 mm stacking header\n"
              "MATE L1:J4 <-> L2:J2 (height unstated)\n");

    // Puts the ceiling below the top at 15.6. The difference is printed as -2 and not clamped to
    // zero.
    s.ceilingMm = 13.6;
    EXPECT_NE(describe(s).find("above L2: -2 mm to the ceiling\n"), std::string::npos);
}

TEST(StackDescribe, Shapes) {
    // Cuts the shape out of the line for L1: it starts after the thickness, where 9 is the length
    // of "thick) | ", and ends before the holes.
    auto shapeOf = [](const AIBoardDefinition::Definition& b) {
        Stack s = tower({level("L1", 0, 1.6)});
        s.levels[0].board = b;
        const std::string d = describe(s);
        const std::size_t at = d.find("thick) | ") + 9;
        return d.substr(at, d.find(" | holes") - at);
    };
    AIBoardDefinition::Definition circle = stacktest::rect(1, 1);
    AIBoardDefinition::Definition star = stacktest::rect(1, 1);
    circle.outline.clear();
    star.outline.clear();
    // Points all 25 mm from the centre, so the outline reads as round with a diameter of 50.
    for (int k = 0; k < 24; ++k) {
        const double a = k * 2 * 3.141592653589793 / 24;
        circle.outline.push_back({25 * std::cos(a), 25 * std::sin(a)});
    }
    for (int k = 0; k < 12; ++k) {
        // The radius switches between 20 and 10, so the star is not round and its bounding box is
        // given: 40 wide, and 2 x 20 x sin 60° = 34.64 high.
        const double a = k * 2 * 3.141592653589793 / 12, r = k % 2 ? 10 : 20;
        star.outline.push_back({r * std::cos(a), r * std::sin(a)});
    }
    EXPECT_EQ(shapeOf(circle), "round Ø50 mm");
    EXPECT_EQ(shapeOf(star), "40 x 34.64 mm");
    // The corners of a square are also equally far from its centre, so equal distance alone must
    // not make a shape round.
    EXPECT_EQ(shapeOf(stacktest::rect(20, 20)), "20 x 20 mm");
    AIBoardDefinition::Definition two = stacktest::rect(1, 1);
    // Two points enclose no area, so they count as no outline, whatever the rest of the definition
    // says.
    two.outline = {{0, 0}, {5, 5}};
    EXPECT_EQ(shapeOf(two), "no outline yet");
}

TEST(StackDescribe, HolePatterns) {
    using Holes = std::vector<AIBoardDefinition::MountHole>;
    const Holes corners = {hole("a", 0, 0), hole("b", 58, 0), hole("c", 58, 49), hole("d", 0, 49)};
    Holes five = corners;
    // Inserted between the corners and with another diameter, so the rectangle must be found
    // whatever the order and size of the holes.
    five.insert(five.begin() + 2, hole("m", 29, 24.5, 2.5));
    // 3.24 prints as 3.2 and gives a single size, while 3.3 gives a range. Three corners or four
    // holes in a row make no rectangle.
    struct Case {
        Holes holes;
        const char* text;
    } cases[] = {
        {{}, "no holes"},
        {{hole("a", 0, 0, 3.2), hole("b", 10, 0, 3.24)}, "2 x Ø3.2"},
        {{hole("a", 0, 0, 3.2), hole("b", 10, 0, 3.3)}, "2 x Ø3.2–3.3"},
        {corners, "4 x Ø3.2 on 58 x 49 mm"},
        {five, "5 x Ø2.5–3.2, 4 of them on 58 x 49 mm"},
        {{hole("a", 0, 0), hole("b", 58, 0), hole("c", 58, 49)}, "3 x Ø3.2"},
        {{hole("a", 0, 0), hole("b", 10, 0), hole("c", 20, 0), hole("d", 30, 0)}, "4 x Ø3.2"},
        {{hole("a", 0, 0), hole("b", 0.5, 0), hole("c", 0.5, 0.5), hole("d", 0, 0.5)}, "4 x Ø3.2"},  // diagonal < 1
    };
    for (const Case& c : cases) EXPECT_EQ(holePattern(c.holes), c.text);

    // The largest rectangle wins.
    Holes nested = {hole("a", 0, 0), hole("b", 10, 0), hole("c", 10, 5), hole("d", 0, 5),
                    hole("e", -20, -20), hole("f", 40, -20), hole("g", 40, 30), hole("h", -20, 30)};
    // The inner four, 10 x 5 mm, come first in the list, but the outer four reach from -20 to 40
    // and from -20 to 30, so 60 x 50 is named.
    EXPECT_EQ(holePattern(nested), "8 x Ø3.2, 4 of them on 60 x 50 mm");
}

TEST(StackDescribe, SizesThatAreNotNumbers) {
    Stack s = tower({level("L1", kNaN, kNaN), level("L2", 4, 1.6)}, kNaN);
    s.base = "floor";
    s.baseModelZ = kNaN;
    s.levels[1].board = stacktest::rect(kNaN, 10, 1.6);
    s.levels[1].board.mountHoles = {hole("a", kNaN, 0, kNaN), hole("b", 3, 3)};
    s.levels[0].board.mountHoles = {hole("c", 3, 3, 3.2)};
    s.mates.push_back({"L1:J1", "L2:J1", kNaN, ""});
    const std::string text = describe(s);
    // Only the absence of "nan" is required, so the words used in its place may change without
    // touching this test.
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    for (const Finding& f : check(s)) {
        EXPECT_EQ(f.text.find("nan"), std::string::npos) << f.text;
        EXPECT_EQ(f.fix.find("nan"), std::string::npos) << f.fix;
    }
}

TEST(StackDescribe, TextsDoNotFollowTheLocale) {
    Stack s = pair();
    // The gap, the hole position and the diameter all have decimals, so both the description and
    // the findings contain a separator that a locale could change.
    s.levels[0].gapMm = 2.25;
    s.levels[1].board.mountHoles = {hole("b", 10.5, 10)};
    s.levels[0].board.mountHoles = {hole("a", 10, 10, 2.75)};
    const std::string before = describe(s);
    const auto findings = check(s);
    // German writes a comma as decimal separator, and C formatting functions such as printf follow
    // this setting for the whole process.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const std::string after = describe(s);
    const auto again = check(s);
    // Restored before the first assertion, because a failing ASSERT leaves the test at once and
    // would hand the changed locale to the tests after it.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(after, before);
    ASSERT_EQ(again.size(), findings.size());
    for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].text, findings[i].text);
    // Equal texts alone could both be wrong; this confirms that the decimal point is what gets
    // printed.
    EXPECT_NE(before.find("spacer 2.25 below"), std::string::npos);
}

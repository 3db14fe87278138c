/*
 * Checks the stack model: heights worked out from gaps and thicknesses, the single-board view of a
 * level, and the lookups that find a level for a file or a part. A level stores only its gap to
 * what lies below, and the stack stores one ceiling; view turns these into a standoff and an
 * interior height, and setView turns them back. Much of the code therefore tests that this round
 * trip loses nothing. The lookups return an index or -1 and report their reason or method through
 * an extra argument.
 */
#include "board/board_stack.h"

#include "board/board_stack_detail.h"
#include "board_stack_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace AIBoardStack;
using stacktest::level;
using stacktest::tower;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Measured from the floor, L1 spans 2 to 3.6 mm and L2 spans 14.6 to 15.8 mm. The height checks
// below follow from these numbers.
Stack twoBoards() { return tower({level("L1", 2, 1.6), level("L2", 11, 1.2)}); }

} // namespace

TEST(StackModel, EmptyStack) {
    // Index 0 is already past the end here, so these calls must answer without touching a level.
    const Stack s;
    EXPECT_EQ(bottomOf(s, 0), 0);
    EXPECT_EQ(topOf(s, 0), 0);
    EXPECT_EQ(roomAbove(s, 0), -1);
    EXPECT_EQ(indexOf(s, "L1"), -1);
    EXPECT_EQ(activeIndex(s), -1);
    EXPECT_EQ(nextId(s), "L1");
    EXPECT_FALSE(view(s, 0).hasOutline);
    EXPECT_EQ(activeView(s).thicknessMm, 0);
    // Starts with old text, and how below starts with a wrong value, to prove that both outputs
    // are written even when nothing is found.
    std::string reason = "stale";
    EXPECT_EQ(levelForPcb(s, "main.pcbxml", reason), -1);
    EXPECT_EQ(reason, "the project has no board fit");
    PlacedBy how = PlacedBy::mate;
    EXPECT_EQ(levelOfPart(s, "U1", &how), -1);
    EXPECT_EQ(how, PlacedBy::none);
}

TEST(StackModel, HeightsCountGapsAndThicknesses) {
    const Stack s = twoBoards();
    EXPECT_DOUBLE_EQ(bottomOf(s, 0), 2);
    // The gap and thickness of L1 plus the gap of L2: 2 + 1.6 + 11 = 14.6.
    EXPECT_DOUBLE_EQ(bottomOf(s, 1), 14.6);
    EXPECT_DOUBLE_EQ(topOf(s, 0), 3.6);
    EXPECT_DOUBLE_EQ(topOf(s, 1), 15.8);
    EXPECT_DOUBLE_EQ(bottomOf(s, 2), 15.8);  // past the top: the top of the tower
    // Unlike bottomOf, topOf gives 0 for an index past the top, so the two cannot be swapped
    // there.
    EXPECT_EQ(topOf(s, 2), 0);
    EXPECT_DOUBLE_EQ(roomAbove(s, 0), 11);
    EXPECT_EQ(roomAbove(s, 1), -1);  // nothing caps it

    // A negative gap or a thickness that is not a number adds nothing.
    Stack bad = tower({level("L1", -3, kNaN), level("L2", 2, 1.6)});
    EXPECT_DOUBLE_EQ(bottomOf(bad, 1), 2);
    EXPECT_DOUBLE_EQ(topOf(bad, 1), 3.6);
}

TEST(StackModel, ViewsTakeTheirRoomFromTheBoardAboveOrTheCeiling) {
    Stack s = twoBoards();
    const auto lower = view(s, 0);
    EXPECT_DOUBLE_EQ(lower.standoffMm, 2);
    // The interior height is counted from the bottom of the level's own gap, so it includes the
    // gap of 2 and the thickness of 1.6 as well as the 11 of room above.
    EXPECT_DOUBLE_EQ(lower.interiorHeightMm, 11 + 2 + 1.6);
    EXPECT_EQ(view(s, 1).interiorHeightMm, 0);  // no ceiling: not stated

    // A tower 3 mm past its ceiling: negative room, but no negative room in the view.
    Stack over = tower({level("L1", 21.4, 1.6)}, 20);
    EXPECT_DOUBLE_EQ(topOf(over, 0), 23);
    EXPECT_DOUBLE_EQ(roomAbove(over, 0), -3);
    EXPECT_DOUBLE_EQ(view(over, 0).interiorHeightMm, 21.4 + 1.6);
    EXPECT_FALSE(view(over, 5).hasOutline);
}

TEST(StackModel, IdsAndTheActiveLevel) {
    // The lowest free number is taken, so a hole left by a removed level is filled before the
    // count goes on.
    EXPECT_EQ(nextId(tower({level("L1", 0, 1.6), level("L3", 5, 1.6)})), "L2");
    EXPECT_EQ(nextId(tower({level("L2", 0, 1.6)})), "L1");

    Stack s = tower({level("L1", 1, 1.6), level("L2", 5, 1.0)});
    s.active = "L2";
    EXPECT_EQ(activeIndex(s), 1);
    EXPECT_DOUBLE_EQ(activeView(s).thicknessMm, 1.0);
    s.active = "L9";  // a removed level
    EXPECT_EQ(activeIndex(s), 0);
    EXPECT_DOUBLE_EQ(activeView(s).standoffMm, 1);
}

TEST(StackModel, SetViewOfAViewChangesNothing) {
    // With a ceiling of 40 the loop covers both ways of writing back: the lower levels through the
    // gap above them, and the top one through the ceiling.
    Stack s = tower({level("L1", 2, 1.6), level("L2", 11, 1.2), level("L3", 6, 0.8)}, 40);
    s.levels[1].board = stacktest::rect(50, 40, 1.2);
    const std::string before = describe(s);
    for (std::size_t i = 0; i < s.levels.size(); ++i) {
        setView(s, i, view(s, i));
        EXPECT_EQ(describe(s), before) << "level " << i;
        // The view carries a standoff and an interior height, but setView must not leave them in
        // the stored board, or the heights would be kept in two places.
        EXPECT_EQ(s.levels[i].board.standoffMm, 0);
        EXPECT_EQ(s.levels[i].board.interiorHeightMm, 0);
    }
    setView(s, 7, view(s, 0));  // past the top: nothing
    EXPECT_EQ(describe(s), before);
}

TEST(StackModel, SetViewWritesHeightsBack) {
    Stack s = tower({level("L1", 2, 1.6), level("L2", 11, 1.2)}, 30);
    // Only the board changes when the heights are as they were.
    auto v = view(s, 0);
    v.hasOutline = true;
    v.outline = {{0, 0}, {10, 0}, {10, 10}};
    setView(s, 0, v);
    EXPECT_TRUE(s.levels[0].board.hasOutline);
    EXPECT_DOUBLE_EQ(s.levels[1].gapMm, 11);
    EXPECT_DOUBLE_EQ(s.ceilingMm, 30);

    // Raising the top level's interior height raises the ceiling by as much.
    v = view(s, 1);
    // The view starts at 11 + 1.2 + 14.2 = 26.4, where 14.2 is the room from 15.8 to the ceiling
    // of 30. With 4 more it is 30.4, and adding the 3.6 below L2's gap gives a ceiling of 34.
    v.interiorHeightMm += 4;
    setView(s, 1, v);
    EXPECT_DOUBLE_EQ(s.ceilingMm, 34);

    // A lower level's interior height sets the gap above it.
    v = view(s, 0);
    v.standoffMm = 3;
    // setView takes the standoff and thickness off again: 13.6 - 3 - 1.6 leaves 9 as the gap of
    // L2.
    v.interiorHeightMm = 3 + 1.6 + 9;
    setView(s, 0, v);
    EXPECT_DOUBLE_EQ(s.levels[0].gapMm, 3);
    EXPECT_DOUBLE_EQ(s.levels[1].gapMm, 9);

    // A standoff that is not a number is stored as no spacer; the top's cleared interior
    // height clears the ceiling.
    v = view(s, 1);
    v.standoffMm = kNaN;
    v.interiorHeightMm = 0;
    setView(s, 1, v);
    EXPECT_EQ(s.levels[1].gapMm, 0);
    EXPECT_EQ(s.ceilingMm, 0);
}

TEST(StackModel, SingleBoardStack) {
    // A definition with nothing set gives a stack without levels, while a thickness alone, as
    // below, is enough to make one.
    EXPECT_TRUE(single(AIBoardDefinition::Definition{}).levels.empty());
    AIBoardDefinition::Definition d;
    d.thicknessMm = 1.6;
    const Stack s = single(d);
    ASSERT_EQ(s.levels.size(), 1u);
    EXPECT_EQ(s.levels[0].id, "L1");
    EXPECT_EQ(s.levels[0].name, "board");
    EXPECT_EQ(s.levels[0].gapMm, 0);
    EXPECT_EQ(s.ceilingMm, 0);
    EXPECT_EQ(s.active, "L1");

    AIBoardDefinition::Definition cased = stacktest::rect(40, 30);
    // The standoff becomes the gap of L1 and the interior height becomes the ceiling. The stored
    // board has its standoff set back to 0, and view rebuilds the 20.
    cased.standoffMm = 3;
    cased.interiorHeightMm = 20;
    const Stack c = single(cased);
    EXPECT_DOUBLE_EQ(c.levels[0].gapMm, 3);
    EXPECT_DOUBLE_EQ(c.ceilingMm, 20);
    EXPECT_EQ(c.levels[0].board.standoffMm, 0);
    EXPECT_EQ(c.levels[0].source, "test");
    EXPECT_DOUBLE_EQ(view(c, 0).interiorHeightMm, 20);
}

TEST(StackModel, LevelForPcb) {
    Stack s = tower({level("L1", 0, 1.6), level("L2", 5, 1.6)});
    s.levels[1].pcb = "boards/main.pcbxml";
    // Only L2 is bound to a file. The rows go from matching a longer path down to matching the
    // name without its extension, and the last one matches nothing. A match must leave the reason
    // empty.
    struct Case {
        const char* path;
        int level;
    } cases[] = {
        {"/home/p/boards/main.pcbxml", 1},  // suffix at a separator
        {"C:\\x\\main.pcbxml", 1},          // file name
        {"out/main.kicad_pcb", 1},          // stem
        {"boards/main.pcbxml", 1},          // the whole path
        {"other.pcbxml", -1},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_EQ(levelForPcb(s, c.path, reason), c.level) << c.path;
        EXPECT_EQ(reason, c.level < 0 ? "the project's board fit is a stack of 2 boards and none is bound to other.pcbxml"
                                      : "");
    }

    // A suffix matches only at a path separator: "ain.pcbxml" is not "main.pcbxml".
    s.levels[1].pcb = "ain.pcbxml";
    std::string reason;
    EXPECT_EQ(levelForPcb(s, "/p/main.pcbxml", reason), -1);
    EXPECT_EQ(levelForPcb(s, "/p/ain.pcbxml", reason), 1);
    // A bound file ending in a separator has no file name to compare.
    s.levels[1].pcb = "boards/";
    // Both names after the separator are empty, and two empty names must not count as a match.
    EXPECT_EQ(levelForPcb(s, "other/", reason), -1);

    const Stack one = tower({level("L1", 0, 1.6)});
    // A stack of one board accepts any file, even though L1 is bound to none.
    EXPECT_EQ(levelForPcb(one, "anything.pcbxml", reason), 0);
    EXPECT_EQ(reason, "");
}

TEST(StackModel, LevelOfPartTriesAssignedPinnedMateThenOnlyLevel) {
    Stack s = tower({level("L1", 0, 1.6), level("L2", 5, 1.6), level("L3", 5, 1.6)});
    s.levels[0].board.fixedParts.push_back(stacktest::pin("U1", 1, 1));
    // U1 is pinned on L1 and assigned to L2, so the answer shows which of the two goes first. J1
    // is known only as the upper half of the mate, which leads to L3 at index 2.
    s.assigned["U1"] = "L2";
    s.mates.push_back({"L1:J3", "L3:J1", 0, ""});
    PlacedBy how = PlacedBy::none;
    EXPECT_EQ(levelOfPart(s, "U1", &how), 1);
    EXPECT_EQ(how, PlacedBy::assigned);
    EXPECT_EQ(levelOfPart(s, "J1", &how), 2);
    EXPECT_EQ(how, PlacedBy::mate);
    EXPECT_EQ(levelOfPart(s, "R9", &how), -1);
    EXPECT_EQ(how, PlacedBy::none);

    // The assignment of U1 still names L2. Since that level is gone, the lookup must skip the
    // entry and go on to the pin.
    s.levels.erase(s.levels.begin() + 1);  // L2 gone: the pinned level holds U1
    EXPECT_EQ(levelOfPart(s, "U1", &how), 0);
    EXPECT_EQ(how, PlacedBy::pinned);
    EXPECT_EQ(levelOfPart(s, "U1"), 0);  // no out-parameter

    const Stack one = tower({level("L1", 0, 1.6)});
    EXPECT_EQ(levelOfPart(one, "R9", &how), 0);
    EXPECT_EQ(how, PlacedBy::onlyLevel);
}

// The split is at the first colon, so a reference may contain more of them. If either side is
// empty the call fails and leaves both outputs as they were.
TEST(StackModel, SplitEnd) {
    std::string id = "x", ref = "y";
    EXPECT_TRUE(splitEnd("L1:J3", id, ref));
    EXPECT_EQ(id, "L1");
    EXPECT_EQ(ref, "J3");
    EXPECT_TRUE(splitEnd("L1:J3:A", id, ref));
    EXPECT_EQ(ref, "J3:A");
    for (const char* bad : {"J3", ":J3", "L1:", ""}) {
        std::string i = "keep", r = "keep";
        EXPECT_FALSE(splitEnd(bad, i, r)) << bad;
        EXPECT_EQ(i, "keep");
        EXPECT_EQ(r, "keep");
    }
}

TEST(StackModel, NumberTextAndLabel) {
    // Trailing zeros are dropped and tiny values round to "0", without a minus sign for -0.004.
    // Values that are not finite are shown as "?".
    struct Case {
        double v;
        const char* text;
    } cases[] = {{1.5, "1.5"}, {2, "2"},          {1.6, "1.6"}, {0.004, "0"},
                 {-0.004, "0"}, {12.25, "12.25"}, {-2, "-2"},   {kNaN, "?"},
                 {std::numeric_limits<double>::infinity(), "?"}};
    for (const Case& c : cases) EXPECT_EQ(detail::mm(c.v), c.text) << c.v;
    EXPECT_EQ(label(level("L2", 0, 0)), "L2");
    EXPECT_EQ(label(level("L2", 0, 0, "sensor board")), "L2 \"sensor board\"");
}

// A zero or an empty container is the default for these fields, with the cut clearance of 0.2 as
// the exception. Code that builds a Mechanical and sets only some fields depends on these values.
TEST(StackModel, MechanicalDefaults) {
    const Mechanical m;
    EXPECT_TRUE(m.models.empty());
    EXPECT_TRUE(m.bodyRoles.empty());
    EXPECT_FALSE(m.baseFromModel);
    EXPECT_EQ(m.limitWidthMm, 0);
    EXPECT_EQ(m.limitHeightMm, 0);
    EXPECT_EQ(m.baseModelZ, 0);
    EXPECT_EQ(m.cutClearanceMm, 0.2);
    EXPECT_EQ(m.cutHoleMm, 0);
    EXPECT_EQ(m.cutThicknessMm, 0);
    EXPECT_EQ(m.copperLayers, 0);
    EXPECT_TRUE(m.fixedFirst.empty());
}

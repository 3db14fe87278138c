/*
 * Drives changes to a board stack through lists of edits and compares the refusal sentence or the
 * resulting stack with exact expectations. editProblem judges one edit against a stack and answers
 * with a sentence, or with an empty string when the edit is accepted. apply works through a list
 * in order, so an edit meets the result of those before it, and writes the outcome to its out
 * argument; its last argument turns the checks on or off. The tests start from base() or a small
 * tower and set just the fields an edit needs, leaving the others at defaults that stand for "not
 * given".
 */
#include "board/board_stack.h"

#include "board_stack_test_util.h"

#include <gtest/gtest.h>

#include <limits>

using namespace AIBoardStack;
using stacktest::level;
using stacktest::tower;

namespace {

// NaN compares false with any number, so a plain test such as "less than zero" would let it
// through. It is used here as a gap and as a ceiling, where it must count as a missing value or be
// stored as zero.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// L1 (no name, bound to a.pcbxml, pins U7), L2 "top board", L3; a pair J3 / J1.
Stack base() {
    Stack s = tower({level("L1", 0, 1.6), level("L2", 11, 1.6, "top board"), level("L3", 5, 1.6)});
    s.levels[0].pcb = "a.pcbxml";
    // The last argument is the reason for the pin. It comes back in brackets in the sentence that
    // refuses to assign U7 to another level, so changing it here breaks that expectation.
    s.levels[0].board.fixedParts.push_back(stacktest::pin("U7", 5, 5, "case window"));
    s.mates.push_back({"L1:J3", "L2:J1", 11, ""});
    return s;
}

// Sets the action alone. The tests rely on the other fields keeping their defaults: an add_level
// without a position goes on top, and a move_level without one is refused as out of range.
Edit edit(const std::string& action) {
    Edit e;
    e.action = action;
    return e;
}

// Everything a stack holds, as text.
std::string dump(const Stack& s) {
    // Adds the active level, the assignments and some per-level values to the text of describe(),
    // so that two stacks can be compared with one string comparison. A new field that edits can
    // change should be added here too, or the all-or-nothing test may not notice a change to it.
    std::string t = describe(s) + "active " + s.active + "\n";
    for (const auto& [ref, id] : s.assigned) t += ref + "->" + id + "\n";
    for (const Level& l : s.levels)
        t += l.id + " src " + l.source + " cut " + std::to_string(l.cutClearanceMm) + "/" +
             std::to_string(l.cutHoleMm) + " pins " + std::to_string(l.board.fixedParts.size()) + "\n";
    return t;
}

} // namespace

// Checking the first and last words as well as the count catches a reordered list. The address
// comparison requires actions() to return the same object on each call, so a caller may hold on to
// the reference.
TEST(StackEdits, ActionsAreTheElevenWords) {
    const auto& a = actions();
    ASSERT_EQ(a.size(), 11u);
    EXPECT_EQ(a.front(), "add_level");
    EXPECT_EQ(a.back(), "unassign");
    EXPECT_EQ(&a, &actions());
}

TEST(StackEdits, EveryProblemSentence) {
    const Stack s = base();
    struct Case {
        const char* name;
        Edit e;
        const char* problem;
    };
    // Builds an edit in one expression: fill is a lambda that receives the fresh edit and sets its
    // fields. This keeps a row of the table below to one line or two.
    auto with = [](const char* action, auto fill) {
        Edit e = edit(action);
        fill(e);
        return e;
    };
    // This string and the next one are named because several checks expect them. The table keeps
    // only the c_str() pointer of this one, so it must stay alive and unchanged until the loop
    // over the cases has run.
    const std::string spacer =
        "say the spacer between the new board and the one below it (gap_mm) — a standoff length or a stacking "
        "header's mated height";
    const std::string unsafe =
        "pcb must name a file inside the project: a relative path without a \"..\" part or control characters, at "
        "most 255 characters long";
    // An empty sentence marks an edit that must be accepted. Some rows sit close to a limit: with
    // three boards, adding at position 4 is refused, while a move must end at 0 to 2 because the
    // number of boards does not change. A thickness of 10 passes and 16 does not. When both halves
    // of a mate name missing levels, L9 below and L8 above, the lower one is reported.
    const std::vector<Case> cases = {
        {"unknown", edit("frob"), "unknown action \"frob\""},
        {"add taken id", with("add_level", [](Edit& e) { e.id = "L1"; e.gapMm = 1; }), "\"L1\" is already a level"},
        {"add copy of none", with("add_level", [](Edit& e) { e.copyFrom = "L9"; e.gapMm = 1; }),
         "there is no level \"L9\" to copy"},
        {"add past top", with("add_level", [](Edit& e) { e.position = 4; e.gapMm = 1; }),
         "position 4 is past the top of a 3-board stack"},
        {"add without gap", with("add_level", [](Edit& e) { e.position = 2; }), spacer.c_str()},
        {"add gap not a number", with("add_level", [](Edit& e) { e.gapMm = kNaN; }), spacer.c_str()},
        {"add at bottom", with("add_level", [](Edit& e) { e.position = 0; }), ""},
        {"add too thick", with("add_level", [](Edit& e) { e.gapMm = 2; e.thicknessMm = 16; }),
         "a 16 mm thick board is not a PCB — check the unit"},
        {"add 10 mm thick", with("add_level", [](Edit& e) { e.gapMm = 2; e.thicknessMm = 10; }), ""},
        {"add shared file", with("add_level", [](Edit& e) { e.gapMm = 2; e.pcb = "a.pcbxml"; }),
         "\"a.pcbxml\" is already L1's PCB — one board per file"},
        {"add no file", with("add_level", [](Edit& e) { e.gapMm = 2; e.pcb = "none"; }), ""},
        {"remove without id", edit("remove_level"), "remove_level needs the id of the level"},
        {"activate none", with("set_active", [](Edit& e) { e.id = "L9"; }), "there is no level \"L9\""},
        {"set too thick", with("set_level", [](Edit& e) { e.id = "L2"; e.thicknessMm = 16; }),
         "a 16 mm thick board is not a PCB — check the unit"},
        {"set shared file", with("set_level", [](Edit& e) { e.id = "L2"; e.pcb = "a.pcbxml"; }),
         "\"a.pcbxml\" is already L1's PCB — one board per file"},
        {"set own file", with("set_level", [](Edit& e) { e.id = "L1"; e.pcb = "a.pcbxml"; }), ""},
        {"move past top", with("move_level", [](Edit& e) { e.id = "L1"; e.position = 3; }),
         "move_level needs to_index between 0 (bottom) and 2 (top)"},
        {"move below bottom", with("move_level", [](Edit& e) { e.id = "L1"; }),
         "move_level needs to_index between 0 (bottom) and 2 (top)"},
        {"board missing", with("set_board", [](Edit& e) { e.id = "L1"; }), "set_board carries no board"},
        {"ceiling missing", edit("set_ceiling"), "set_ceiling needs ceiling_mm (0 to clear it)"},
        {"ceiling not a number", with("set_ceiling", [](Edit& e) { e.ceilingMm = kNaN; }),
         "set_ceiling needs ceiling_mm (0 to clear it)"},
        {"ceiling cleared", with("set_ceiling", [](Edit& e) { e.ceilingMm = 0; }), ""},
        {"assign nothing", with("assign", [](Edit& e) { e.id = "L1"; }), "assign needs the parts, by reference"},
        {"unassign nothing", edit("unassign"), "unassign needs the parts, by reference"},
        {"assign nowhere", with("assign", [](Edit& e) { e.refs = {"U1"}; }), "assign needs the level to put them on"},
        {"assign to none", with("assign", [](Edit& e) { e.refs = {"U1"}; e.id = "L9"; }), "there is no level \"L9\""},
        {"assign pinned elsewhere", with("assign", [](Edit& e) { e.refs = {"R1", "U7"}; e.id = "L2"; }),
         "U7 is pinned on L1's board (case window) — unpin it there first, or put it on L1"},
        {"assign where pinned", with("assign", [](Edit& e) { e.refs = {"U7"}; e.id = "L1"; }), ""},
        {"mate malformed", with("mate", [](Edit& e) { e.lower = "J3"; e.upper = "L2:J1"; }),
         "a mate names each half as level:reference, e.g. \"L1:J3\""},
        {"mate lower level missing", with("mate", [](Edit& e) { e.lower = "L9:J3"; e.upper = "L8:J1"; }),
         "there is no level \"L9\""},
        {"mate upper level missing", with("mate", [](Edit& e) { e.lower = "L1:J3"; e.upper = "L8:J1"; }),
         "there is no level \"L8\""},
        {"mate upside down", with("mate", [](Edit& e) { e.lower = "L2:J1"; e.upper = "L1:J3"; }),
         "the lower half must be on a lower level than the upper half"},
        {"mate negative", with("mate", [](Edit& e) { e.lower = "L1:J3"; e.upper = "L2:J1"; e.heightMm = -1; }),
         "a mated height cannot be negative"},
        {"unmate unknown", with("unmate", [](Edit& e) { e.lower = "L1:J4"; e.upper = "L2:J1"; }),
         "no mate joins L1:J4 and L2:J1"},
        {"unmate known", with("unmate", [](Edit& e) { e.lower = "L1:J3"; e.upper = "L2:J1"; }), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(editProblem(s, c.e), c.problem) << c.name;

    // A level's file stays inside the project.
    for (const std::string& pcb : std::vector<std::string>{"/abs/x.pcbxml", "\\\\server\\x.pcbxml", "C:x.pcbxml", "../x.pcbxml", "a/../x.pcbxml",
                            "a\\..", std::string("x\n.pcbxml"), std::string(256, 'a')}) {
        // The gap is given so that the spacer sentence cannot be the answer and the path is what
        // gets judged. The list covers both kinds of slash, a drive letter, ".." as a whole part,
        // a control character and a name of 256 characters.
        Edit add = edit("add_level");
        add.gapMm = 1;
        add.pcb = pcb;
        EXPECT_EQ(editProblem(s, add), unsafe) << pcb;
        // set_level goes through the same path rule as add_level. It needs no gap, since L2
        // already has one.
        Edit set = edit("set_level");
        set.id = "L2";
        set.pcb = pcb;
        EXPECT_EQ(editProblem(s, set), unsafe) << pcb;
    }
    // Two dots are refused only as a whole part of the path, so "..x.pcbxml" and "a..b/c.pcbxml"
    // pass. A path of 255 characters is the longest one accepted.
    for (const std::string& pcb : std::vector<std::string>{"boards/x.pcbxml", "..x.pcbxml", "a..b/c.pcbxml", std::string(255, 'a')}) {
        Edit add = edit("add_level");
        add.gapMm = 1;
        add.pcb = pcb;
        EXPECT_EQ(editProblem(s, add), "") << pcb;
    }
}

TEST(StackEdits, AllOrNothing) {
    const Stack s = base();
    const std::string before = dump(s);
    Stack out;
    // An empty list is no error: out simply receives a copy of the input stack.
    EXPECT_EQ(apply(s, {}, out, true), "");
    EXPECT_EQ(dump(out), before);

    // The first edit is valid and the second is not, so the ceiling of 50 must be thrown away with
    // the failed mate. A version that wrote to out after each edit would fail here.
    Edit ceiling = edit("set_ceiling");
    ceiling.ceilingMm = 50;
    Edit wrong = edit("mate");
    wrong.lower = "L2:J1";
    wrong.upper = "L1:J3";
    // A stack that looks like neither the input nor the result, so that a partial write to out
    // would show up in its dump.
    Stack sentinel = tower({level("Z9", 1, 1)});
    // The sentence counts edits from 1 and names the action, hence "edit 2 (mate)" for the second
    // entry of the list.
    EXPECT_EQ(apply(s, {ceiling, wrong}, sentinel, true),
              "edit 2 (mate): the lower half must be on a lower level than the upper half");
    EXPECT_EQ(dump(sentinel), dump(tower({level("Z9", 1, 1)})));
    EXPECT_EQ(dump(s), before);

    // Edits see the ones before them.
    Edit add = edit("add_level");
    add.gapMm = 4;
    Edit mate = edit("mate");
    mate.lower = "L1:J3";
    mate.upper = "L2:J1";
    // This stack holds L1 alone, so the mate is valid only once the add before it has created L2.
    // Checking the whole list against the starting stack would refuse it.
    const Stack one = tower({level("L1", 0, 1.6)});
    ASSERT_EQ(apply(one, {add, mate}, out, true), "");
    ASSERT_EQ(out.levels.size(), 2u);
    EXPECT_EQ(out.levels[1].id, "L2");
    EXPECT_EQ(out.levels[1].name, "board 2");
    EXPECT_EQ(out.mates.size(), 1u);
}

TEST(StackEdits, AddLevel) {
    Stack out;
    // The first board of an empty stack lies at the bottom, so it needs no spacer even with the
    // checks on. It also becomes the active level.
    ASSERT_EQ(apply(Stack{}, {edit("add_level")}, out, true), "");
    ASSERT_EQ(out.levels.size(), 1u);
    EXPECT_EQ(out.levels[0].id, "L1");
    EXPECT_EQ(out.levels[0].name, "board 1");
    EXPECT_EQ(out.levels[0].gapMm, 0);
    EXPECT_EQ(out.active, "L1");

    const Stack two = tower({level("L1", 1, 1.6), level("L2", 11, 1.6)});
    // The same bare edit is refused here: without a position the board goes on top of L2, and
    // there the gap must be stated.
    EXPECT_NE(apply(two, {edit("add_level")}, out, true), "");
    Edit bottom = edit("add_level");
    // Position 0 slides the new board under the others. Its id is the next free one, L3, so ids do
    // not tell the order of the levels. L1 keeps its gap of 1, now counted from the new board,
    // which puts its underside at 0 + 0.8 + 1 = 1.8 mm.
    bottom.position = 0;
    bottom.thicknessMm = 0.8;
    bottom.pcb = "-";
    ASSERT_EQ(apply(two, {bottom}, out, true), "");
    EXPECT_EQ(out.levels[0].id, "L3");
    EXPECT_EQ(out.levels[0].gapMm, 0);
    EXPECT_EQ(out.levels[0].pcb, "");
    EXPECT_DOUBLE_EQ(out.levels[0].board.thicknessMm, 0.8);
    EXPECT_DOUBLE_EQ(out.levels[1].gapMm, 1);  // gaps already there stay
    EXPECT_EQ(out.active, "L1");

    // A copy takes the outline and holes, not what the case pins or the lid openings.
    Stack src = two;
    src.levels[0].board = stacktest::rect(50, 40, 1.2);
    src.levels[0].board.mountHoles.push_back(stacktest::hole("h1", 3, 3));
    src.levels[0].board.fixedParts.push_back(stacktest::pin("J1", 1, 1));
    src.levels[0].board.openings.push_back({"o1", {{0, 0}, {1, 0}, {1, 1}}, ""});
    src.levels[0].name = "base";
    Edit copy = edit("add_level");
    copy.copyFrom = "L1";
    copy.gapMm = 6;
    copy.name = "lid board";
    ASSERT_EQ(apply(src, {copy}, out, true), "");
    // This refers into out, so it must not be read after the next apply writes to out.
    const Level& made = out.levels.back();
    EXPECT_EQ(made.name, "lid board");
    EXPECT_EQ(made.board.mountHoles.size(), 1u);
    EXPECT_TRUE(made.board.fixedParts.empty());
    EXPECT_TRUE(made.board.openings.empty());
    // The edit states no thickness, so the copy keeps the 1.2 mm of its source.
    EXPECT_DOUBLE_EQ(made.board.thicknessMm, 1.2);
    EXPECT_EQ(made.source, "the outline and holes of L1 \"base\"");

    // Unchecked, a missing copy source and a place past the top stay inside the list.
    Edit loose = edit("add_level");
    // Passing false to apply skips the checks, so the edit itself has to cope with bad values. The
    // unknown source is ignored, position 12 ends up as the top of the list, and the NaN gap is
    // stored as 0 and so stays out of the description.
    loose.copyFrom = "L9";
    loose.position = 12;
    loose.gapMm = kNaN;
    ASSERT_EQ(apply(two, {loose}, out, false), "");
    EXPECT_EQ(out.levels.back().id, "L3");
    EXPECT_EQ(out.levels.back().gapMm, 0);
    EXPECT_EQ(describe(out).find("nan"), std::string::npos);
}

TEST(StackEdits, RemoveCascades) {
    Stack s = base();
    // L2 is the active level, holds R1 and takes part in both mates, so its removal has to clean
    // up each of these. The active level falls back to L1, and only the assignment of R2 to L1
    // survives.
    s.active = "L2";
    s.assigned = {{"R1", "L2"}, {"R2", "L1"}};
    s.mates.push_back({"L2:J5", "L3:J1", 5, ""});
    Edit remove = edit("remove_level");
    remove.id = "L2";
    Stack out;
    ASSERT_EQ(apply(s, {remove}, out, true), "");
    EXPECT_EQ(out.levels.size(), 2u);
    EXPECT_EQ(out.active, "L1");
    EXPECT_TRUE(out.mates.empty());
    ASSERT_EQ(out.assigned.size(), 1u);
    EXPECT_EQ(out.assigned.begin()->first, "R2");

    // With no level left there is nothing to fall back to, so the active id becomes empty.
    Stack lone = tower({level("L1", 0, 1.6)});
    remove.id = "L1";
    ASSERT_EQ(apply(lone, {remove}, out, true), "");
    EXPECT_EQ(out.active, "");
}

TEST(StackEdits, SetMoveMateAssign) {
    Stack out;
    // The word "none" clears the file binding, whereas a pcb that is not given would leave it
    // alone. A gap is also allowed on the bottom level.
    Edit unbind = edit("set_level");
    unbind.id = "L1";
    unbind.pcb = "none";
    unbind.name = "bottom";
    unbind.gapMm = 3;
    ASSERT_EQ(apply(base(), {unbind}, out, true), "");
    EXPECT_EQ(out.levels[0].pcb, "");
    EXPECT_EQ(out.levels[0].name, "bottom");
    EXPECT_DOUBLE_EQ(out.levels[0].gapMm, 3);
    EXPECT_DOUBLE_EQ(out.levels[0].board.thicknessMm, 1.6);  // not given: kept

    // Moving L1 from 0 to 2 gives the order L2, L3, L1, so the lowest board is now L2 with its own
    // gap of 11.
    Edit move = edit("move_level");
    move.id = "L1";
    move.position = 2;
    ASSERT_EQ(apply(base(), {move}, out, true), "");
    EXPECT_EQ(out.levels[2].id, "L1");
    EXPECT_EQ(out.levels[2].gapMm, 0);   // its spacer travels with it
    EXPECT_EQ(out.levels[0].gapMm, 11);

    // Names the pair that base() has already joined. The old mate is replaced, not doubled, and
    // the new one goes to the end: the list goes from L1:J3 to L1:J3, L2:J2 and then to L2:J2,
    // L1:J3.
    Edit again = edit("mate");
    again.lower = "L1:J3";
    again.upper = "L2:J1";
    again.heightMm = 8.5;
    again.why = "lower profile";
    Edit other = edit("mate");
    other.lower = "L2:J2";
    other.upper = "L3:J9";
    ASSERT_EQ(apply(base(), {other, again}, out, true), "");
    ASSERT_EQ(out.mates.size(), 2u);
    EXPECT_EQ(out.mates[0].lower, "L2:J2");
    EXPECT_DOUBLE_EQ(out.mates[1].heightMm, 8.5);
    EXPECT_EQ(out.mates[1].why, "lower profile");

    Edit assign = edit("assign");
    assign.refs = {"R1", "R2"};
    assign.id = "L2";
    // A part sits on one level at a time, so assigning R2 again moves it from L2 to L3.
    // Unassigning R9, which was not assigned, is not an error.
    Edit reassign = assign;
    reassign.refs = {"R2"};
    reassign.id = "L3";
    Edit unassign = edit("unassign");
    unassign.refs = {"R1", "R9"};
    ASSERT_EQ(apply(base(), {assign, reassign, unassign}, out, true), "");
    ASSERT_EQ(out.assigned.size(), 1u);
    EXPECT_EQ(out.assigned.at("R2"), "L3");

    Edit active = edit("set_active");
    active.id = "L3";
    Edit ceiling = edit("set_ceiling");
    ceiling.ceilingMm = 42;
    ASSERT_EQ(apply(base(), {active, ceiling}, out, true), "");
    EXPECT_EQ(out.active, "L3");
    EXPECT_DOUBLE_EQ(out.ceilingMm, 42);
}

// The new outline comes with a thickness of 0, which means "not stated", so L2 keeps its 1.6 mm.
// The standoff of 7 is dropped, because a level's height lives in its gap and not in its board.
TEST(StackEdits, SetBoardKeepsAThicknessItDoesNotState) {
    Edit set = edit("set_board");
    set.id = "L2";
    // The board field alone does not count as given; without this flag the edit is refused as
    // carrying no board.
    set.hasBoard = true;
    set.board = stacktest::rect(60, 40, 0);
    set.board.standoffMm = 7;
    set.source = "cut from the case";
    set.cutClearanceMm = 0.5;
    set.cutHoleMm = 3.4;
    Stack out;
    ASSERT_EQ(apply(base(), {set}, out, true), "");
    const Level& l = out.levels[1];
    EXPECT_TRUE(l.board.hasOutline);
    EXPECT_DOUBLE_EQ(l.board.thicknessMm, 1.6);
    EXPECT_EQ(l.board.standoffMm, 0);
    EXPECT_EQ(l.source, "cut from the case");
    EXPECT_DOUBLE_EQ(l.cutHoleMm, 3.4);

    // A thickness stated in the edit itself wins over both the old 1.6 mm and the 0 in the board.
    set.thicknessMm = 1.0;
    ASSERT_EQ(apply(base(), {set}, out, true), "");
    EXPECT_DOUBLE_EQ(out.levels[1].board.thicknessMm, 1.0);
}

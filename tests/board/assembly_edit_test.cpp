/*
 * Pins down how lists of edits change an assembly. `editProblem` judges one edit against an
 * assembly as it stands; `apply` takes a list in order, lets later edits build on earlier ones,
 * and hands over a result when none is refused. Small helpers build the edits, and `sample` itself
 * goes through `apply` to make the assembly that the tests share. Refusals are compared as whole
 * strings, so a change of wording in the implementation has to be repeated here.
 */
#include "board/assembly.h"
#include "board/bought_boards.h"

#include <gtest/gtest.h>

using namespace AIAssembly;

namespace {

// An empty id leaves the naming to `apply`, which takes the next free one: the three boards of
// `sample` become B1, B2 and B3.
Edit addBoard(const std::string& id, const std::string& pcb = "", const std::string& what = "") {
    Edit e;
    e.action = "add_board";
    e.id = id;
    e.pcb = pcb;
    e.what = what;
    return e;
}

// Serves connections as well as boards: for `disconnect` and `set_pins` the id is that of a
// connection, such as X1.
Edit onBoard(const std::string& action, const std::string& id) {
    Edit e;
    e.action = action;
    e.id = id;
    return e;
}

// `gap` is the spacer under the board in mm, and a negative one counts as not stated. `at` is the
// level counted from the bottom, starting at 0; -1 puts the board on top.
Edit place(const std::string& id, double gap, int at = -1) {
    Edit e = onBoard("place", id);
    e.gap = gap;
    e.at = at;
    return e;
}

// The result of `parseEnd` is not looked at, so a malformed end such as "B1:" still yields an edit
// and it is `editProblem` that refuses it. Without `pins` the connection is pin for pin and claims
// both connectors whole.
Edit connect(const std::string& id, const std::string& a, const std::string& b,
             std::vector<PinLink> pins = {}) {
    Edit e;
    e.action = "connect";
    e.connection.id = id;
    parseEnd(a, e.connection.a);
    parseEnd(b, e.connection.b);
    e.connection.pinMap = std::move(pins);
    return e;
}

// The list becomes the connection's whole pin map; an empty one turns it back into pin for pin,
// claiming the full connectors.
Edit setPins(const std::string& id, std::vector<PinLink> pins) {
    Edit e = onBoard("set_pins", id);
    e.pins = std::move(pins);
    return e;
}

// B1 "fc" (fc.pcbxml) and B2 "esc" (esc.pcbxml) of main.prjxml, B3 a bought module; B1 and B2
// in the tower; X1 B1:J1-B2:J1 pin for pin, X2 B1:J2-B3:J1 on pins 1 and 2.
Assembly sample() {
    Assembly a;
    a.project = "main.prjxml";
    Assembly out;
    Edit fc = addBoard("", "fc.pcbxml");
    fc.label = "fc";
    Edit esc = addBoard("", "esc.pcbxml");
    esc.label = "esc";
    // Order matters in this list: the boards come first because the later edits name B1, B2 and
    // B3, ids that exist once those additions have been carried out.
    const std::string problem =
        apply(a,
              {fc, esc, addBoard("", "", "a GPS module"), place("B1", 0), place("B2", 5),
               connect("", "B1:J1", "B2:J1"), connect("", "B1:J2", "B3:J1", {{"1", "1"}, {"2", "2"}})},
              out);
    // A fatal ASSERT cannot be used in a function that returns a value, so a failure here is
    // reported and the caller goes on with an incomplete sample.
    EXPECT_EQ(problem, "");
    return out;
}

TEST(AssemblyEdits, EveryRefusal) {
    const Assembly a = sample();
    // Belongs to no project, so a bare .pcbxml added to it cannot be attributed to one.
    Assembly orphanProject;
    Edit label = onBoard("add_board", "");
    label.label = "just a name";
    // A catalogue id does not say what the board is: without `what` this is refused with the same
    // text as the label alone.
    Edit bought = onBoard("add_board", "");
    bought.bought = "rpi-40";
    Edit negative = connect("", "B1:J5", "B2:J5");
    negative.connection.length = -1;
    Edit negativeHeight = connect("", "B1:J5", "B2:J5");
    negativeHeight.connection.matedHeight = -0.5;
    // The rule that one PCB is one board has to hold for `set_board` too, or changing B3 could
    // make it a second B2.
    Edit clash = onBoard("set_board", "B3");
    clash.pcb = "esc.pcbxml";
    // Spelling out the assembly's own project must not make the same PCB look like a different
    // one.
    Edit projectClash = addBoard("", "fc.pcbxml");
    projectClash.project = "main.prjxml";

    struct Case {
        const Assembly* on;
        Edit edit;
        // Empty when the edit must be accepted, which is also what `editProblem` returns for no
        // problem.
        const char* problem;
    };
    // Some rows work in pairs. X2 holds pins 1 and 2 of B3:J1, so a new connection using pins 3
    // and 2 fails on pin 2, yet `set_pins` may move X2 itself to pins 2 and 3, since a connection
    // does not compete with its own old pins. With two levels in the tower, position 2 means on
    // top and is accepted, while 3 is refused.
    const Case cases[] = {
        {&a, onBoard("link", "B1"),
         "unknown action \"link\" (one of: add_board, remove_board, set_board, connect, disconnect, set_pins, place, "
         "unplace)"},
        {&a, addBoard("B2", "x.pcbxml"), "there is already a board B2"},
        {&a, label,
         "a board is a PCB of the project (pcb: its .pcbxml), a project (project: its .prjxml) or a board not designed "
         "here (what: what it is, and the connectors it offers)"},
        {&a, bought,
         "a board is a PCB of the project (pcb: its .pcbxml), a project (project: its .prjxml) or a board not designed "
         "here (what: what it is, and the connectors it offers)"},
        {&orphanProject, addBoard("", "fc.pcbxml"),
         "\"fc.pcbxml\" is a PCB of which project? This assembly belongs to none \xE2\x80\x94 name its project"},
        {&a, addBoard("", "fc.pcbxml"), "fc.pcbxml is already B1 \"fc\" \xE2\x80\x94 one PCB is one board"},
        {&a, projectClash, "fc.pcbxml is already B1 \"fc\" \xE2\x80\x94 one PCB is one board"},
        {&a, connect("X2", "B1:J5", "B2:J5"), "there is already a connection X2"},
        {&a, connect("", "B1:", "B2:J5"), "each end is a board and one of its connectors, e.g. \"B1:J3\""},
        {&a, connect("", "B1:J5", "B9:J5"), "there is no board B9"},
        {&a, connect("", "B1:J5", "B1:J5"), "a connection joins two different connectors"},
        {&a, negative, "a length or height cannot be negative"},
        {&a, negativeHeight, "a length or height cannot be negative"},
        {&a, connect("X7", "B2:J1", "B3:J9"),
         "B2:J1 is an end of both X1 and X7 \xE2\x80\x94 one connector takes one mating half (a part drawn as one over "
         "several headers mates in parts: list the pins of each connection)"},
        {&a, connect("", "B3:J1", "B2:J3", {{"3", "1"}, {"2", "2"}}),
         "pin 2 of B3:J1 is in both X2 and this connection \xE2\x80\x94 one pin takes one mating half"},
        {&a, onBoard("disconnect", "X9"), "there is no connection X9"},
        {&a, setPins("X9", {}), "there is no connection X9"},
        {&a, setPins("X1", {{"1", ""}}), "each pin pair names a pin on both ends"},
        {&a, setPins("X1", {{"1", "1"}, {"1", "2"}}), "a pin appears twice in the pin map"},
        {&a, setPins("X1", {{"1", "1"}, {"2", "1"}}), "a pin appears twice in the pin map"},
        {&a, setPins("X2", {{"2", "2"}, {"3", "3"}}), ""},
        {&a, onBoard("remove_board", "B7"), "there is no board B7"},
        {&a, onBoard("remove_board", "B1"),
         "B1 \"fc\" is an end of X1, X2 \xE2\x80\x94 disconnect them first"},
        {&a, clash, "esc.pcbxml is already B2 \"esc\" \xE2\x80\x94 one PCB is one board"},
        {&a, place("B8", 1), "there is no board B8"},
        {&a, place("B1", 1), "B1 \"fc\" is already in the tower"},
        {&a, place("B3", -1),
         "state the spacer under B3 \"a GPS module\" (gap_mm) \xE2\x80\x94 it is the person's: a standoff length, a "
         "header's mated height"},
        {&a, place("B3", 0, 3), "the tower has 2 board(s)"},
        {&a, place("B3", 0, 2), ""},
        {&a, onBoard("unplace", "B3"), "B3 \"a GPS module\" is not in the tower"},
        {&a, onBoard("unplace", "B6"), "there is no board B6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit.action + " " + c.problem);
        // Both entry points are held to the same verdict; `apply` just puts the edit's number,
        // counted from 1, and its action in front.
        EXPECT_EQ(editProblem(*c.on, c.edit), c.problem);
        Assembly out = *c.on;
        // A marker that the input lacks: if a refused `apply` wrote to its output, even with an
        // unchanged copy of the input, the name would be lost.
        out.name = "untouched";
        const std::string refused = apply(*c.on, {c.edit}, out);
        if (*c.problem) {
            EXPECT_EQ(refused, "edit 1 (" + c.edit.action + "): " + c.problem);
            EXPECT_EQ(out.name, "untouched");
        } else {
            EXPECT_EQ(refused, "");
        }
    }
}

TEST(AssemblyEdits, LawfulSharingAndSetPins) {
    const Assembly a = sample();
    // Another connection on B1:J2 with pins X2 does not use.
    EXPECT_EQ(editProblem(a, connect("", "B1:J2", "B2:J7", {{"3", "1"}, {"4", "2"}})), "");
    // X3 now shares B1:J2 with X2, on pins 3 and 4 beside X2's 1 and 2. The refusals below need
    // this state.
    Assembly two;
    ASSERT_EQ(apply(a, {connect("", "B1:J2", "B2:J7", {{"3", "1"}, {"4", "2"}})}, two), "");
    // set_pins that takes a pin of the other connection on the shared connector.
    EXPECT_EQ(editProblem(two, setPins("X3", {{"2", "1"}})),
              "pin 2 of B1:J2 is in both X2 and X3 \xE2\x80\x94 one pin takes one mating half");
    // An empty map would claim every pin of B1:J2, including the two that X2 uses, so the refusal
    // is about the connector and not about one pin.
    EXPECT_EQ(editProblem(two, setPins("X3", {})),
              "B1:J2 is an end of both X2 and X3 \xE2\x80\x94 one connector takes one mating half (a part drawn as one "
              "over several headers mates in parts: list the pins of each connection)");
}

TEST(AssemblyEdits, AllOrNothing) {
    Assembly empty;
    Assembly out;
    out.name = "kept";
    // B1 is added later in the same list, but an edit sees just what came before it. The same two
    // kinds of edit in the other order succeed below.
    EXPECT_EQ(apply(empty, {place("B1", 1), addBoard("B1", "", "x")}, out), "edit 1 (place): there is no board B1");
    EXPECT_EQ(out.name, "kept");
    ASSERT_EQ(apply(empty, {addBoard("B1", "", "x"), place("B1", 1)}, out), "");
    EXPECT_EQ(out.tower.levels.size(), 1u);

    // A later refusal leaves nothing of the earlier edits.
    const Assembly a = sample();
    Assembly same = a;
    // By the third edit X1 is already gone from the working state, so the refusal names X2 alone;
    // on the untouched sample it names X1 and X2.
    EXPECT_EQ(apply(a, {onBoard("unplace", "B1"), onBoard("disconnect", "X1"), onBoard("remove_board", "B1")}, same),
              "edit 3 (remove_board): B1 \"fc\" is an end of X2 \xE2\x80\x94 disconnect them first");
    EXPECT_EQ(same.tower.levels.size(), 2u);
    EXPECT_EQ(same.connections.size(), 2u);

    // The output may be the input itself.
    Assembly self = sample();
    ASSERT_EQ(apply(self, {onBoard("disconnect", "X1"), onBoard("disconnect", "X2"), onBoard("remove_board", "B1")},
                    self),
              "");
    ASSERT_EQ(self.boards.size(), 2u);
    EXPECT_EQ(self.boards[0].id, "B2");
    EXPECT_TRUE(self.connections.empty());
    // Removing B1 took its level along, which leaves B2 as the sole level.
    ASSERT_EQ(self.tower.levels.size(), 1u);
    EXPECT_EQ(self.tower.active, "");  // B1 was active and is gone

    // An empty list is no error: the output receives the input as it is.
    Assembly copy;
    ASSERT_EQ(apply(a, {}, copy), "");
    EXPECT_EQ(copy.boards.size(), a.boards.size());
}

TEST(AssemblyEdits, WhatEachActionDoes) {
    const Assembly a = sample();
    ASSERT_EQ(a.boards.size(), 3u);
    EXPECT_EQ(a.boards[2].id, "B3");
    EXPECT_EQ(a.boards[2].label, "a GPS module");  // the label falls back on what
    EXPECT_EQ(a.boards[1].pcb, "esc.pcbxml");
    EXPECT_EQ(a.tower.active, "B1");
    ASSERT_EQ(a.tower.levels.size(), 2u);
    // The level's name comes from the board's label, and it follows when the label is changed
    // below.
    EXPECT_EQ(a.tower.levels[1].name, "esc");
    EXPECT_EQ(a.tower.levels[1].gapMm, 5);
    EXPECT_EQ(a.connections[1].id, "X2");

    Assembly out;
    // Fields left empty in a `set_board` edit keep their old value, so the PCB must survive the
    // renaming.
    Edit rename = onBoard("set_board", "B2");
    rename.label = "power stage";
    Edit c = connect("", "B2:J2", "B3:J2");
    c.text = "telemetry";
    Edit p = place("B3", 0, 0);
    p.text = "on the base";
    // The new connection becomes X3, as X1 still exists when its turn comes. B3 enters at the
    // bottom, giving B3, B1, B2, and then B1 leaves. X2 stays although it ends on B1: unplacing a
    // board changes the tower, not its connections.
    ASSERT_EQ(apply(a, {rename, c, p, onBoard("unplace", "B1"), onBoard("disconnect", "X1")}, out), "");
    EXPECT_EQ(out.boards[1].label, "power stage");
    EXPECT_EQ(out.boards[1].pcb, "esc.pcbxml");
    ASSERT_EQ(out.tower.levels.size(), 2u);
    EXPECT_EQ(out.tower.levels[0].id, "B3");
    EXPECT_EQ(out.tower.levels[0].source, "on the base");
    EXPECT_EQ(out.tower.levels[1].name, "power stage");
    EXPECT_EQ(out.tower.active, "B3");  // the new bottom once the active level left
    ASSERT_EQ(out.connections.size(), 2u);
    EXPECT_EQ(out.connections[0].id, "X2");
    EXPECT_EQ(out.connections[1].id, "X3");
    EXPECT_EQ(out.connections[1].why, "telemetry");

    // A bought board with a published outline stands in the tower with it; at -1 is on top.
    const AIBoughtBoards::Template* row = nullptr;
    // Takes the first catalogue row that has an outline instead of a fixed id, so the test does
    // not depend on which boards the catalogue lists.
    for (const auto& t : AIBoughtBoards::catalogue())
        if (t.board.hasOutline) {
            row = &t;
            break;
        }
    ASSERT_NE(row, nullptr);
    Edit bought = addBoard("", "", row->what);
    bought.bought = row->id;
    // B4 is the id the bought board receives after B1 to B3, which lets the second edit name it
    // already. `out` still holds the earlier result and is overwritten.
    ASSERT_EQ(apply(a, {bought, place("B4", 2)}, out), "");
    ASSERT_EQ(out.tower.levels.size(), 3u);
    EXPECT_EQ(out.tower.levels[2].id, "B4");
    EXPECT_TRUE(out.tower.levels[2].board.hasOutline);
    EXPECT_EQ(out.tower.levels[2].source, "the published size of " + row->what);
}

} // namespace

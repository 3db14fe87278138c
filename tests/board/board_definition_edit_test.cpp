/*
 * Tests the edits that build up a board definition step by step. An edit is an action word with
 * its fields; editProblem answers with an empty text when the edit fits a definition, or with the
 * reason it does not. In a checked list, apply tests each edit against the result of those before
 * it and writes its output only if the whole list passes. The helpers build edits with just the
 * fields under test, starting from a fixture board with one item of each sort. The last test
 * passes a finished definition to the separate check and cures its findings by further edits.
 */
#include "board/board_definition.h"

#include <gtest/gtest.h>

using namespace AIBoardDefinition;

namespace {

// The first corner is not repeated at the end; a repeated one is refused as an edge that crosses
// itself.
Ring rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// 100 x 80 board with one of each item: cutout c1, hole h1, keepout k1, opening o1, pinned SW1.
Definition fixture() {
    Definition d;
    d.hasOutline = true;
    d.outline = rect(0, 0, 100, 80);
    d.cutouts.push_back({"c1", rect(40, 40, 60, 60), "vent"});
    // The diameter of 3.2 and keep-out of 1.5 are relied on by the test of moved holes.
    d.mountHoles.push_back({"h1", {10, 10}, 3.2, false, 1.5});
    Keepout k;
    k.id = "k1";
    k.ring = rect(20, 60, 30, 70);
    k.noParts = true;
    k.why = "latch";
    d.keepouts.push_back(k);
    d.openings.push_back({"o1", rect(70, 5, 90, 20), "button"});
    d.fixedParts.push_back({"SW1", {80, 60}, 0, "button", {}, -1});
    return d;
}

// Other fields keep their defaults. Among these, noCopper and noParts are true, so a bare
// add_keepout already forbids something.
Edit make(const std::string& action) {
    Edit e;
    e.action = action;
    return e;
}

Edit outer(Ring points) {
    Edit e = make("set_outer");
    e.points = std::move(points);
    return e;
}

// Cutouts, keepouts and openings take the same fields, so the action is a parameter. The reason is
// filled in so that a missing one is not what a case trips over.
Edit area(const std::string& action, const std::string& id, Ring points) {
    Edit e = make(action);
    e.id = id;
    e.points = std::move(points);
    e.why = "reason";
    return e;
}

// Leaves the keep-out unstated, which differs from stating zero: an unstated one can be inherited
// from a removed hole.
Edit mountHole(const std::string& id, Pt at, double dia) {
    Edit e = make("add_mount_hole");
    e.id = id;
    e.at = at;
    e.diameterMm = dia;
    return e;
}

// Zero means "not given" for each of the three and leaves the current value in place.
Edit heights(double thickness, double standoff, double interior) {
    Edit e = make("set_heights");
    e.thicknessMm = thickness;
    e.standoffMm = standoff;
    e.interiorHeightMm = interior;
    return e;
}

// The reason has a default because pin_part is refused without one.
Edit pin(const std::string& ref, Pt at, const std::string& why = "case decides") {
    Edit e = make("pin_part");
    e.ref = ref;
    e.at = at;
    e.why = why;
    return e;
}

Edit removal(const std::string& id) {
    Edit e = make("remove");
    e.id = id;
    return e;
}

// The edit is taken by value, so the one passed in is unchanged and can be used again, as the last
// test does with its keepout.
template <class F>
Edit with(Edit e, F change) {
    change(e);
    return e;
}

TEST(BoardDefinitionEdit, Actions) {
    EXPECT_EQ(actions(), (std::vector<std::string>{"set_outer", "add_cutout", "add_mount_hole", "add_keepout",
                                                   "add_opening", "pin_part", "set_heights", "remove", "clear"}));
    // The same address each time: the list is one lasting object, so callers may keep the
    // reference.
    EXPECT_EQ(&actions(), &actions());
    Edit e;
    EXPECT_TRUE(e.noCopper && e.noParts);
    EXPECT_FALSE(e.plated || e.keepOutStated);
}

TEST(BoardDefinitionEdit, Refusals) {
    const Definition fx = fixture();
    // SW9 stands in the middle of cutout c1. The new edge in its case equals the old one and is
    // still refused, so set_outer looks at the cutouts as well as the outline.
    Definition pinnedInCutout = fx;
    pinnedInCutout.fixedParts.push_back({"SW9", {50, 50}, 0, "x", {}, -1});
    const std::string noEdge =
        "there is no board edge yet — set_outer has to come first, or nothing can be said about whether this is on "
        "the board";
    // The full text is compared, so these cases also fix which check answers first when an edit
    // breaks several rules. An edge of 30 by 30 would lose the cutout, the fixed part and the
    // opening, and the cutout is named.
    struct Case {
        const char* name;
        Definition def;
        Edit edit;
        std::string problem;
    };
    // Area is tested before crossing. The bow tie with (0, 10) has two halves that cancel to zero,
    // so it is reported as having no area; with (0, 20) the halves are unequal, leaving 50, and
    // the crossing is reported. For heights, a 5 mm standoff and a 1.6 mm board need 6.6 mm, more
    // than the 6 mm inside. For holes, centres 2.9 apart are less than the two radii of 1.6
    // together.
    const Case cases[] = {
        {"unknown", fx, make("grow"), "unknown action \"grow\""},
        {"remove no id", fx, make("remove"), "remove needs the id of what to remove"},
        {"remove missing", fx, removal("nope"), "nothing here is called \"nope\""},
        {"heights negative", fx, heights(-1, 0, 0), "a height cannot be negative"},
        {"heights none", fx, heights(0, 0, 0),
         "set_heights sets nothing — give a thickness, a standoff or an interior height"},
        {"heights no top", fx, heights(1.6, 5, 6),
         "the case is 6 mm inside and the board alone takes 6.6 mm of it (5 mm standoff + 1.6 mm board), so nothing "
         "can go on top — check which number is wrong before anything is placed against it"},
        {"outer two points", fx, outer({{0, 0}, {10, 0}}), "a board edge needs at least 3 points, this has 2"},
        {"outer bow tie", fx, outer({{0, 0}, {10, 10}, {10, 0}, {0, 10}}),
         "these points enclose no area — they are a line, not a board"},
        {"outer collinear", fx, outer({{0, 0}, {5, 0}, {10, 0}}),
         "these points enclose no area — they are a line, not a board"},
        {"outer crossing", fx, outer({{0, 0}, {10, 10}, {10, 0}, {0, 20}}),
         "this edge crosses itself, so it has no inside; every later question about what is on the board would get "
         "an arbitrary answer"},
        {"outer repeated first point", Definition{}, outer({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}),
         "this edge crosses itself, so it has no inside; every later question about what is on the board would get "
         "an arbitrary answer"},
        {"outer loses cutout", fx, outer(rect(0, 0, 30, 30)), "cutout \"c1\" would fall outside this new edge"},
        {"outer loses hole", fx, outer(rect(5, 20, 100, 80)), "mount hole \"h1\" would fall outside this new edge"},
        {"outer loses part", fx, outer(rect(0, 0, 70, 80)), "fixed part SW1 would fall outside this new edge"},
        {"outer part in cutout", pinnedInCutout, outer(rect(0, 0, 100, 80)),
         "fixed part SW9 would fall outside this new edge"},
        {"outer loses opening", fx, outer({{0, 0}, {75, 0}, {75, 40}, {100, 40}, {100, 80}, {0, 80}}),
         "opening \"o1\" would no longer be over the board"},
        {"no edge hole", Definition{}, mountHole("h1", {4, 4}, 3.2), noEdge},
        {"no edge pin", Definition{}, pin("J1", {1, 1}), noEdge},
        {"no edge opening", Definition{}, area("add_opening", "o", rect(0, 0, 1, 1)), noEdge},
        {"cutout no id", fx, area("add_cutout", "", rect(1, 1, 2, 2)), "add_cutout needs an id"},
        {"keepout no id", fx, area("add_keepout", "", rect(1, 1, 2, 2)), "add_keepout needs an id"},
        {"cutout id taken", fx, area("add_cutout", "h1", rect(70, 30, 80, 35)), "\"h1\" is already taken"},
        {"keepout id taken", fx, area("add_keepout", "o1", rect(70, 30, 80, 35)), "\"o1\" is already taken"},
        {"cutout two points", fx, area("add_cutout", "c2", {{1, 1}, {2, 2}}), "needs at least 3 points, this has 2"},
        {"keepout no area", fx, area("add_keepout", "k2", {{1, 1}, {2, 2}, {3, 3}}), "these points enclose no area"},
        {"cutout crossing", fx, area("add_cutout", "c2", {{70, 30}, {80, 35}, {80, 30}, {70, 40}}),
         "this outline crosses itself, so it has no inside"},
        {"cutout outside", fx, area("add_cutout", "c2", rect(90, 70, 110, 75)), "this reaches outside the board edge"},
        {"keepout negative ceiling", fx, with(area("add_keepout", "k2", rect(70, 30, 80, 35)), [](Edit& e) {
             e.ceilingMm = -1;
         }),
         "a ceiling cannot be negative"},
        {"keepout forbids nothing", fx, with(area("add_keepout", "k2", rect(70, 30, 80, 35)), [](Edit& e) {
             // Both flags default to true, so they have to be switched off, with no ceiling given,
             // to get a keepout without effect.
             e.noCopper = e.noParts = false;
         }),
         "this keepout forbids nothing and caps no height — set noCopper, noParts, or a ceiling"},
        {"cutout overlaps", fx, area("add_cutout", "c2", rect(55, 55, 65, 65)),
         "it overlaps cutout \"c1\" — merge them into one, or two mills will fight over the same copper"},
        {"hole no id", fx, mountHole("", {50, 20}, 3), "add_mount_hole needs an id"},
        {"hole id taken", fx, mountHole("k1", {50, 20}, 3), "\"k1\" is already taken"},
        {"hole no diameter", fx, mountHole("h2", {50, 20}, 0), "a hole needs a diameter"},
        {"hole crosses edge", fx, mountHole("h2", {1, 40}, 3.2), "this hole crosses the board edge"},
        {"hole in cutout", fx, mountHole("h2", {50, 50}, 3),
         "this hole lands in cutout \"c1\" — there is no board there"},
        {"hole overlaps", fx, mountHole("h2", {10, 12.9}, 3.2), "this hole overlaps \"h1\""},
        {"opening no id", fx, area("add_opening", "", rect(1, 1, 2, 2)), "add_opening needs an id"},
        {"opening id taken", fx, area("add_opening", "c1", rect(1, 1, 2, 2)), "\"c1\" is already taken"},
        {"opening two points", fx, area("add_opening", "o2", {{1, 1}, {2, 2}}), "needs at least 3 points, this has 2"},
        {"opening no area", fx, area("add_opening", "o2", {{1, 1}, {2, 2}, {3, 3}}), "these points enclose no area"},
        {"opening crossing", fx, area("add_opening", "o2", {{0, 0}, {10, 10}, {10, 0}, {0, 20}}),
         "this outline crosses itself, so it has no inside"},
        {"opening off board", fx, area("add_opening", "o2", rect(95, 0, 120, 10)),
         "this opening is not over the board, so nothing on it can stand through it"},
        {"pin no ref", fx, pin("", {50, 20}), "pin_part needs the part's reference"},
        {"pin again", fx, pin("SW1", {50, 20}),
         "SW1 is already pinned; remove it first to move it, or pin it again by its pads (pads_mm), which replaces "
         "the old pin"},
        {"pin off board", fx, pin("U1", {50, 50}), "U1 would sit off the board"},
        {"pin pad off board", fx, with(pin("U1", {50, 20}), [](Edit& e) {
             // Pad 1 and the part's own position are on the board and pad 2 is 1 mm past the edge
             // at x = 100, so the message must name the pad. In the next case it is the position
             // that fails, although the pad is fine: (10, 10) is the middle of hole h1.
             e.pads = {{"1", {50, 21}}, {"2", {101, 21}}};
         }),
         "U1 pad 2 would land off the board"},
        {"pin pads checked with at", fx, with(pin("SW1", {10, 10}), [](Edit& e) { e.pads = {{"1", {50, 21}}}; }),
         "SW1 would sit off the board"},
        {"pin no reason", fx, pin("U1", {50, 20}, ""),
         "pin_part needs a reason — a part the placer may not move, with nothing saying why, is one nobody can ever "
         "unpin"},
    };
    for (const auto& c : cases) EXPECT_EQ(editProblem(c.def, c.edit), c.problem) << c.name;
}

TEST(BoardDefinitionEdit, Accepted) {
    const Definition fx = fixture();
    // Diameter 3 gives radii of 1.5, which are exact in binary, so holes with centres exactly 3
    // apart test the limit without rounding error.
    Definition holes3 = fx;
    holes3.mountHoles[0].diameterMm = 3;
    struct Case {
        const char* name;
        Definition def;
        Edit edit;
    };
    // These sit just inside the rules. A cutout may share the board edge, a straight point in the
    // outline is fine while there is area, and an item's id may equal a pinned reference. An
    // opening may reach past the board: here half of it, from 80 to 100 of 80 to 120, is over the
    // board, while a fifth was refused above.
    const Case cases[] = {
        {"clear", fx, make("clear")},
        {"remove cutout", fx, removal("c1")},
        {"remove pinned ref", fx, removal("SW1")},
        {"heights thickness only", fx, heights(1.6, 0, 0)},
        {"outer with a point mid-edge", fx, outer({{0, 0}, {50, 0}, {100, 0}, {100, 80}, {0, 80}})},
        {"cutout to the edge", fx, area("add_cutout", "c2", rect(90, 70, 100, 80))},
        {"cutout named like a pinned ref", fx, area("add_cutout", "SW1", rect(70, 30, 80, 35))},
        {"keepout with ceiling only", fx, with(area("add_keepout", "k2", rect(70, 30, 80, 35)), [](Edit& e) {
             // The same flags as the refused keepout, but the ceiling of 2 gives it a purpose.
             e.noCopper = e.noParts = false;
             e.ceilingMm = 2;
         })},
        {"default keepout", fx, area("add_keepout", "k2", rect(70, 30, 80, 35))},
        {"holes touching", holes3, mountHole("h2", {10, 13}, 3)},
        {"opening reaching past the board", fx, area("add_opening", "o2", rect(80, 30, 120, 40))},
        {"pin again by pads", fx, with(pin("SW1", {80, 61}), [](Edit& e) { e.pads = {{"1", {80, 62}}}; })},
    };
    for (const auto& c : cases) EXPECT_EQ(editProblem(c.def, c.edit), "") << c.name;
    // The other side of the limit: 2.9 is less than 1.5 + 1.5.
    EXPECT_EQ(editProblem(holes3, mountHole("h2", {10, 12.9}, 3)), "this hole overlaps \"h1\"");
}

TEST(BoardDefinitionEdit, ApplyChecksAgainstEarlierEdits) {
    Definition out;
    // A mark to show that a refused list writes nothing to the output.
    out.source = "untouched";
    EXPECT_EQ(apply(Definition{}, {mountHole("h1", {4, 4}, 3.2)}, out, true),
              "edit 1 (add_mount_hole): there is no board edge yet — set_outer has to come first, or nothing can be "
              "said about whether this is on the board");
    EXPECT_EQ(out.source, "untouched");

    // The same hole as above, accepted because set_outer comes before it in the list. The order of
    // edits matters.
    ASSERT_EQ(apply(Definition{}, {outer(rect(0, 0, 100, 80)), mountHole("h1", {4, 4}, 3.2)}, out, true), "");
    EXPECT_TRUE(out.hasOutline);
    ASSERT_EQ(out.mountHoles.size(), 1u);
    EXPECT_EQ(out.mountHoles[0].id, "h1");

    EXPECT_EQ(apply(Definition{}, {outer(rect(0, 0, 100, 80)), mountHole("h1", {4, 4}, 0)}, out, true),
              "edit 2 (add_mount_hole): a hole needs a diameter");

    // A refused third edit leaves the output exactly as it was.
    Definition before = out;
    // The first two edits would pass on their own, so a list applied up to its failure would show
    // in the output. Edits are numbered from 1 in the message.
    EXPECT_EQ(apply(fixture(), {removal("c1"), mountHole("h2", {50, 20}, 3), removal("zz")}, out, true),
              "edit 3 (remove): nothing here is called \"zz\"");
    EXPECT_TRUE(equivalent(out, before));
}

TEST(BoardDefinitionEdit, ApplyChanges) {
    const Definition fx = fixture();
    Definition out;

    // Heights: zeros keep the current values.
    Definition h = fx;
    h.thicknessMm = 1.0;
    h.standoffMm = 3;
    // The thickness goes from 1.0 to 1.6, while the standoff of 3 survives the zero given for it.
    ASSERT_EQ(apply(h, {heights(1.6, 0, 0)}, out, true), "");
    EXPECT_EQ(out.thicknessMm, 1.6);
    EXPECT_EQ(out.standoffMm, 3);
    EXPECT_EQ(out.interiorHeightMm, 0);

    // Keepout, opening, cutout and pin carry their fields.
    Edit k = with(area("add_keepout", "k2", rect(70, 30, 80, 35)), [](Edit& e) {
        e.layers = {31};
        e.noCopper = false;
        e.ceilingMm = 4;
    });
    Edit p = with(pin("U1", {50, 20}), [](Edit& e) {
        e.rotationDeg = 90;
        // A pinned part has one side, and the first layer given decides it: 31, not 0.
        e.layers = {31, 0};
    });
    ASSERT_EQ(apply(fx, {k, area("add_opening", "o2", rect(80, 30, 120, 40)), p}, out, true), "");
    ASSERT_EQ(out.keepouts.size(), 2u);
    EXPECT_EQ(out.keepouts[1].layers, std::vector<int>{31});
    EXPECT_FALSE(out.keepouts[1].noCopper);
    EXPECT_TRUE(out.keepouts[1].noParts);
    EXPECT_EQ(out.keepouts[1].ceilingMm, 4);
    EXPECT_EQ(out.openings.back().id, "o2");
    EXPECT_EQ(out.fixedParts.back().side, 31);
    EXPECT_EQ(out.fixedParts.back().rotationDeg, 90);
    EXPECT_EQ(fx.fixedParts[0].side, -1);

    // Pinning again by pads replaces the old pin.
    ASSERT_EQ(apply(fx, {with(pin("SW1", {80, 61}), [](Edit& e) { e.pads = {{"1", {80, 62}}}; })}, out, true), "");
    // Still one entry: the old pin is taken away before the new one is added, so the reference is
    // not pinned twice.
    ASSERT_EQ(out.fixedParts.size(), 1u);
    EXPECT_EQ(out.fixedParts[0].at.y, 61);
    EXPECT_EQ(out.fixedParts[0].pads.size(), 1u);

    // remove takes every item with the id, and pinned parts by ref; drawing refs stay.
    Definition shared = fx;
    shared.drawingRefs = {"SW1"};
    // A part whose reference equals the cutout's id. The single removal of "c1" below has to take
    // both.
    shared.fixedParts.push_back({"c1", {70, 30}, 0, "x", {}, -1});
    ASSERT_EQ(apply(shared, {removal("c1"), removal("SW1")}, out, true), "");
    EXPECT_TRUE(out.cutouts.empty());
    EXPECT_TRUE(out.fixedParts.empty());
    EXPECT_EQ(out.drawingRefs, std::vector<std::string>{"SW1"});
    EXPECT_EQ(out.mountHoles.size(), 1u);
}

TEST(BoardDefinitionEdit, MovedHoleKeepsItsKeepOut) {
    const Definition fx = fixture();  // h1: 3.2 mm, keep-out 1.5
    struct Case {
        const char* name;
        Edit add;
        double keepOut;
    };
    // An unstated keep-out is inherited when id and diameter both match the removed hole. A zero
    // needs keepOutStated to count as given, while 0.7 counts without it. At 3.21 instead of 3.2
    // it is treated as another hole and gets none.
    const Case cases[] = {
        {"same diameter", mountHole("h1", {30, 20}, 3.2), 1.5},
        {"stated zero", with(mountHole("h1", {30, 20}, 3.2), [](Edit& e) { e.keepOutStated = true; }), 0},
        {"stated value", with(mountHole("h1", {30, 20}, 3.2), [](Edit& e) { e.keepOutMm = 0.7; }), 0.7},
        {"other diameter", mountHole("h1", {30, 20}, 3.21), 0},
    };
    Definition out;
    for (const auto& c : cases) {
        // The hole is removed first because its id would otherwise still be taken.
        ASSERT_EQ(apply(fx, {removal("h1"), c.add}, out, true), "") << c.name;
        ASSERT_EQ(out.mountHoles.size(), 1u);
        EXPECT_EQ(out.mountHoles[0].keepOutMm, c.keepOut) << c.name;
        EXPECT_EQ(out.mountHoles[0].at.x, 30);
    }
    // clear remembers the holes too.
    ASSERT_EQ(apply(fx, {make("clear"), outer(rect(0, 0, 100, 80)), mountHole("h1", {30, 20}, 3.2)}, out, true), "");
    // The outline had to be set again after clear, as a hole cannot be added without a board edge.
    EXPECT_EQ(out.mountHoles[0].keepOutMm, 1.5);
    // A new hole under an id never removed has none.
    ASSERT_EQ(apply(fx, {mountHole("h9", {30, 20}, 3.2)}, out, true), "");
    EXPECT_EQ(out.mountHoles.back().keepOutMm, 0);
}

TEST(BoardDefinitionEdit, ClearKeepsSourceAndGivenHeights) {
    Definition d = fixture();
    d.source = "case.dxf";
    d.sourceUnit = "mm";
    d.sourceNote = "rev B";
    d.thicknessMm = 1.6;
    d.standoffMm = 3;
    d.interiorHeightMm = 20;
    d.drawingRefs = {"J1"};
    d.shapeFlag = true;
    Definition out;
    // The heights edit runs first and is undone by clear, which goes back to the heights of the
    // definition passed in: 1.6 and 20, not the 1.0 and 25 set in the same list.
    ASSERT_EQ(apply(d, {heights(1.0, 0, 25), make("clear")}, out, true), "");
    EXPECT_FALSE(out.hasOutline);
    // clear empties the drawing references too, whereas removing a pinned part leaves them.
    EXPECT_TRUE(out.outline.empty() && out.cutouts.empty() && out.mountHoles.empty() && out.keepouts.empty() &&
                out.openings.empty() && out.fixedParts.empty() && out.drawingRefs.empty());
    EXPECT_FALSE(out.shapeFlag);
    EXPECT_EQ(out.source, "case.dxf");
    EXPECT_EQ(out.sourceUnit, "mm");
    EXPECT_EQ(out.sourceNote, "rev B");
    EXPECT_EQ(out.thicknessMm, 1.6);
    EXPECT_EQ(out.interiorHeightMm, 20);
}

TEST(BoardDefinitionEdit, UncheckedListsApplyEverything) {
    Definition fx = fixture();
    fx.hasOutline = false;  // brought up to date even by an empty list
    Definition out;
    ASSERT_EQ(apply(fx, {}, out, true), "");
    // The flag is worked out again from the stored outline, so a stale value in the input does not
    // survive.
    EXPECT_TRUE(out.hasOutline);

    EXPECT_EQ(apply(fx, {make("grow")}, out, true), "edit 1 (grow): unknown action \"grow\"");
    // With checking off, an unknown action is passed over and the list goes on; the hole is added
    // despite its taken id and its place at (200, 200).
    ASSERT_EQ(apply(fx, {make("grow"), mountHole("h1", {200, 200}, 3)}, out, false), "");
    EXPECT_EQ(out.mountHoles.size(), 2u);  // duplicate id, off the board
    // Two points are stored unchecked but do not make a board edge, so the flag ends up false.
    ASSERT_EQ(apply(fx, {outer({{0, 0}, {1, 1}})}, out, false), "");
    EXPECT_FALSE(out.hasOutline);
}

TEST(BoardDefinitionEdit, RoundTripThroughLint) {
    // Accepted by the edit, as the hole's rim is 3 - 1.6 = 1.4 mm inside the edge, but reported by
    // the check for its closeness and its missing keep-out. Edits refuse what cannot be; the check
    // reports what is doubtful.
    Edit hole = mountHole("h1", {3, 3}, 3.2);
    // Bars parts and caps their height at once, and has no reason. The edit accepts both, and the
    // check reports both.
    Edit keep = with(area("add_keepout", "k1", rect(40, 40, 60, 60)), [](Edit& e) {
        e.noCopper = false;
        e.ceilingMm = 5;
        e.why = "";
    });
    Edit open = area("add_opening", "o1", rect(70, 5, 90, 20));
    // Stands in the middle of the keepout and not under o1, which causes the last two findings.
    Edit part = pin("J1", {50, 50});
    Definition out;
    ASSERT_EQ(apply(Definition{}, {outer(rect(0, 0, 100, 80)), hole, keep, open, part, heights(1.6, 3, 20)}, out, true),
              "");
    std::vector<std::string> codes;
    for (const Finding& f : check(out, {})) codes.push_back(f.code);
    // Compared as a list, so the order of findings is part of what is expected.
    EXPECT_EQ(codes, (std::vector<std::string>{"check: hole to edge", "check: hole keep-out", "check: keepout reason",
                                               "check: keepout ceiling", "check: opening unused",
                                               "check: fixed in keepout"}));

    // Curing each one by edits leaves a clean board.
    Edit cured = with(mountHole("h1", {10, 10}, 3.2), [](Edit& e) { e.keepOutMm = 1.5; });
    // Allowing parts cures two findings at once: the ceiling of 5 now has parts to limit, and J1
    // may stay where it is.
    Edit keep2 = with(keep, [](Edit& e) {
        e.noParts = false;
        e.why = "connector body";
    });
    // Stands within o1, which spans 70 to 90 by 5 to 20, so the opening has a use.
    Edit pinned = with(pin("SW1", {80, 12}), [](Edit& e) { e.why = "through the lid"; });
    // Each replaced item is removed before its successor is added, because both keep their ids.
    ASSERT_EQ(apply(out, {removal("h1"), cured, removal("k1"), keep2, pinned}, out, true), "");
    EXPECT_TRUE(check(out, {}).empty());
}

} // namespace

/*
 * Tests the ways of comparing and merging board definitions. One filled sample is copied and
 * changed in a single respect per case, and the copy is compared with the original in both
 * directions to show that the order of arguments does not matter. Two comparisons are set apart: a
 * strict one, where order and ids count, and one of shape alone, which allows a tolerance and
 * ignores where a ring starts. The remaining tests cover taking over another definition's shape
 * and finding the opening a part stands in.
 */
#include "board/board_definition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace AIBoardDefinition;

namespace {

// Four corners, with the first not repeated at the end.
Ring rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Fills each list that the cases index into, so cutouts[1] and mountHoles[1] must stay. The two
// holes differ in plating and the two cutouts in point count, so no item can be mistaken for the
// other.
Definition sample() {
    Definition d;
    d.hasOutline = true;
    // Five corners without symmetry, so a ring with another start or direction matches in just one
    // alignment.
    d.outline = {{0, 0}, {100, 0}, {100, 60}, {60, 80}, {0, 80}};
    d.cutouts = {{"c1", rect(40, 40, 50, 50), "vent"}, {"c2", {{10, 50}, {20, 50}, {15, 60}}, "slot"}};
    d.mountHoles = {{"h1", {5, 5}, 3.2, false, 1.5}, {"h2", {95, 5}, 3.2, true, 0}};
    Keepout k;
    k.id = "k1";
    k.ring = rect(20, 20, 30, 30);
    k.layers = {0};
    k.ceilingMm = 3;
    d.keepouts = {k};
    d.fixedParts = {{"J1", {50, 10}, 90, "case", {{"1", {50, 11}}}, 0}};
    d.openings = {{"o1", rect(45, 5, 55, 15), "lid"}};
    d.thicknessMm = 1.6;
    d.source = "case.dxf";
    d.sourceUnit = "mm";
    return d;
}

Ring rotated(const Ring& r, size_t start, bool reverse) {
    Ring out;
    // Going backwards, the size is added before j is taken away because size_t cannot go below
    // zero. With five points and start 1 the order is 1, 0, 4, 3, 2.
    for (size_t j = 0; j < r.size(); ++j)
        out.push_back(reverse ? r[(start + r.size() - j) % r.size()] : r[(start + j) % r.size()]);
    return out;
}

TEST(BoardDefinitionCompare, Equivalent) {
    const Definition a = sample();
    EXPECT_TRUE(equivalent(a, a));
    struct Case {
        const char* name;
        std::function<void(Definition&)> change;
        bool same;
    };
    // The rows marked true name what equivalence leaves out: reasons, pads, side, unit, note, flag
    // and drawing references. Coordinates may differ by up to about 1e-9, so 5e-10 passes and 2e-9
    // does not. The order of items and the start corner count, even where the geometry is the
    // same.
    const Case cases[] = {
        {"why", [](Definition& d) { d.cutouts[0].why = "other"; }, true},
        {"pads and side", [](Definition& d) {
             d.fixedParts[0].pads.clear();
             d.fixedParts[0].side = 31;
         }, true},
        {"unit, note, flag, drawing refs", [](Definition& d) {
             d.sourceUnit = "inch";
             d.sourceNote = "n";
             d.shapeFlag = true;
             d.drawingRefs = {"J9"};
         }, true},
        {"point within 1e-9", [](Definition& d) { d.outline[1].x += 5e-10; }, true},
        {"point moved 2e-9", [](Definition& d) { d.outline[1].x += 2e-9; }, false},
        {"other start corner", [](Definition& d) { d.outline = rotated(d.outline, 1, false); }, false},
        {"hasOutline", [](Definition& d) { d.hasOutline = false; }, false},
        {"source", [](Definition& d) { d.source = "b.dxf"; }, false},
        {"thickness", [](Definition& d) { d.thicknessMm = 1.0; }, false},
        {"cutout id", [](Definition& d) { d.cutouts[1].id = "c9"; }, false},
        {"cutout order", [](Definition& d) { std::swap(d.cutouts[0], d.cutouts[1]); }, false},
        {"hole plated", [](Definition& d) { d.mountHoles[0].plated = true; }, false},
        {"hole keep-out", [](Definition& d) { d.mountHoles[0].keepOutMm = 1; }, false},
        {"keepout layers", [](Definition& d) { d.keepouts[0].layers = {31}; }, false},
        {"keepout ceiling", [](Definition& d) { d.keepouts[0].ceilingMm = 2; }, false},
        {"part rotation", [](Definition& d) { d.fixedParts[0].rotationDeg = 0; }, false},
        {"opening ring", [](Definition& d) { d.openings[0].ring.pop_back(); }, false},
        {"extra opening", [](Definition& d) { d.openings.push_back(d.openings[0]); }, false},
    };
    for (const auto& c : cases) {
        Definition b = a;
        c.change(b);
        EXPECT_EQ(equivalent(a, b), c.same) << c.name;
        EXPECT_EQ(equivalent(b, a), c.same) << c.name;
    }
}

TEST(BoardDefinitionCompare, SameShapeAnyStartAndWinding) {
    const Definition a = sample();
    for (size_t start = 0; start < a.outline.size(); ++start) {
        for (bool reverse : {false, true}) {
            Definition b = a;
            b.outline = rotated(a.outline, start, reverse);
            // The triangle gets its own start and the opposite direction to the outline, so a
            // match must be found for each ring separately.
            b.cutouts[1].ring = rotated(a.cutouts[1].ring, start % 3, !reverse);
            // Items are matched by geometry and not by position in the list, so swapped cutouts
            // and holes are still the same shape.
            std::swap(b.cutouts[0], b.cutouts[1]);
            std::swap(b.mountHoles[0], b.mountHoles[1]);
            // From here on the changes are to things that are not shape: a hole's id and keep-out,
            // the keepouts and the thickness.
            b.mountHoles[0].id = "renamed";
            b.mountHoles[1].keepOutMm = 7;
            b.keepouts.clear();
            b.thicknessMm = 0;
            EXPECT_TRUE(sameShape(a, b, 0.01)) << start << reverse;
            EXPECT_TRUE(sameShape(b, a, 0.01)) << start << reverse;
            Definition moved = b;
            // One corner moved by 0.02, twice the tolerance of 0.01, must be enough to tell the
            // shapes apart in every alignment.
            moved.outline[2].x += 0.02;
            EXPECT_FALSE(sameShape(a, moved, 0.01)) << start << reverse;
            EXPECT_FALSE(sameShape(moved, a, 0.01)) << start << reverse;
        }
    }
}

TEST(BoardDefinitionCompare, SameShapeParts) {
    const Definition a = sample();
    struct Case {
        const char* name;
        std::function<void(Definition&)> change;
        bool same;
    };
    // The tolerance applies to each axis: a corner moved by 0.009 in x and y is about 0.0127 away
    // and still matches. Point counts must be equal, so adding (0, 40), which lies on the straight
    // left edge, makes a different shape although the area is unchanged.
    const Case cases[] = {
        {"within tolerance on each axis", [](Definition& d) {
             d.outline[0] = {0.009, 0.009};
             d.mountHoles[0].at.x += 0.01;
         }, true},
        {"hole plated differs", [](Definition& d) { d.mountHoles[1].plated = false; }, false},
        {"hole diameter", [](Definition& d) { d.mountHoles[0].diameterMm = 3.3; }, false},
        {"hole missing", [](Definition& d) { d.mountHoles.pop_back(); }, false},
        {"cutout point count", [](Definition& d) { d.cutouts[1].ring.push_back({12, 55}); }, false},
        {"cutout moved", [](Definition& d) { d.cutouts[0].ring[0].y += 1; }, false},
        {"outline point count", [](Definition& d) { d.outline.push_back({0, 40}); }, false},
        {"hasOutline", [](Definition& d) { d.hasOutline = false; }, false},
    };
    for (const auto& c : cases) {
        Definition b = a;
        c.change(b);
        EXPECT_EQ(sameShape(a, b, 0.01), c.same) << c.name;
        EXPECT_EQ(sameShape(b, a, 0.01), c.same) << c.name;
    }
    // Without outlines nothing else is compared.
    Definition x, y;
    x.cutouts = a.cutouts;
    y.mountHoles = a.mountHoles;
    EXPECT_TRUE(sameShape(x, y, 0.01));
}

TEST(BoardDefinitionCompare, WithShapeOf) {
    Definition current = sample();
    Keepout rule;
    rule.id = "rule-area-1";
    rule.ring = rect(1, 1, 2, 2);
    current.keepouts.push_back(rule);
    current.drawingRefs = {"J7"};
    current.shapeFlag = true;

    Definition shaped;
    shaped.hasOutline = true;
    shaped.outline = rect(0, 0, 70, 50);
    shaped.cutouts = {{"x1", rect(10, 10, 20, 20), ""}};
    // Holds a rule area and an ordinary keepout. The first merge takes neither, as the current
    // definition has an outline; the second must tell them apart.
    shaped.keepouts = {rule, current.keepouts[0]};
    shaped.thicknessMm = 0.8;
    shaped.sourceNote = "from template";

    Definition out = withShapeOf(current, shaped, "template small");
    EXPECT_EQ(out.outline.size(), 4u);
    EXPECT_EQ(out.cutouts.size(), 1u);
    // The shape is replaced as a whole: the shaped definition has no holes, so the current ones go
    // and are not kept as a fallback.
    EXPECT_TRUE(out.mountHoles.empty());
    EXPECT_EQ(out.keepouts.size(), 2u);  // the current rule areas stay
    EXPECT_EQ(out.fixedParts.size(), 1u);
    EXPECT_EQ(out.drawingRefs, std::vector<std::string>{"J7"});
    // Thickness and unit stay those of the current definition, while the source comes from the
    // argument and the note from the shaped one.
    EXPECT_EQ(out.thicknessMm, 1.6);
    EXPECT_EQ(out.source, "template small");
    EXPECT_EQ(out.sourceUnit, "mm");
    EXPECT_EQ(out.sourceNote, "from template");
    EXPECT_FALSE(out.shapeFlag);

    // A current definition without an outline takes the shaped one whole, less its rule areas.
    Definition bare;
    bare.thicknessMm = 1.2;
    bare.interiorHeightMm = 15;
    shaped.source = "lid.dxf";
    shaped.sourceUnit = "inch";
    shaped.shapeFlag = true;
    out = withShapeOf(bare, shaped, "ignored");
    ASSERT_EQ(out.keepouts.size(), 1u);
    EXPECT_EQ(out.keepouts[0].id, "k1");
    // The current heights win even in this case: 1.2 stays against the 0.8 of the shaped
    // definition. The source argument is unused, as the shaped definition brings its own.
    EXPECT_EQ(out.thicknessMm, 1.2);
    EXPECT_EQ(out.interiorHeightMm, 15);
    EXPECT_EQ(out.source, "lid.dxf");
    EXPECT_EQ(out.sourceUnit, "inch");
    EXPECT_FALSE(out.shapeFlag);
}

TEST(BoardDefinitionCompare, OpeningUnder) {
    Definition d = sample();
    // The two-point opening comes first and runs along y = 0. It encloses nothing and must be
    // passed over.
    d.openings = {{"flat", {{0, 0}, {100, 0}}, ""}, {"o1", rect(45, 5, 55, 15), ""}, {"o2", rect(0, 60, 10, 70), ""}};
    EXPECT_EQ(openingUnder(d, "J1"), "o1");
    d.fixedParts[0].at = {55, 10};  // on the edge
    EXPECT_EQ(openingUnder(d, "J1"), "o1");
    d.fixedParts[0].at = {56, 10};  // near is not under
    EXPECT_EQ(openingUnder(d, "J1"), "");
    d.fixedParts.push_back({"J1", {5, 65}, 0, "", {}, -1});
    d.fixedParts.push_back({"J1", {50, 10}, 0, "", {}, -1});
    // J1 is now pinned three times. The pin at (56, 10) is in no opening, the one at (5, 65) is in
    // o2 and the last is in o1. The order of pins decides, although o1 is listed before o2.
    EXPECT_EQ(openingUnder(d, "J1"), "o2");  // the first pin that stands in an opening decides
    EXPECT_EQ(openingUnder(d, "U9"), "");
    d.fixedParts = {{"J2", {50, 0}, 0, "", {}, -1}};
    EXPECT_EQ(openingUnder(d, "J2"), "");  // on the two-point opening only
}

} // namespace

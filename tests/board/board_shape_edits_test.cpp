/*
 * Checks how a JSON list of edits becomes typed board edits, or is refused with one exact message.
 * A successful parse fills in defaults, turns rectangles into corner points and expands hole
 * patterns into single holes. Refusals name the edit by its position, counted from 1. Each test
 * goes through one of two helpers, one expecting success and one expecting an error.
 */
#include "board/board_shape.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

using AIBoardDefinition::Edit;
using nlohmann::json;

namespace {

// Uses EXPECT because ASSERT needs a function returning void. After a failed parse the caller goes
// on with whatever was filled in, so tests that index the result check its size first.
std::vector<Edit> parse(const json& edits) {
    std::vector<Edit> out;
    std::string error;
    EXPECT_TRUE(AIBoardShapeTool::parseEdits(edits, out, error)) << error;
    return out;
}

// Returns the error text for an exact comparison, and prints the JSON if the edits are accepted
// after all.
std::string refusal(const json& edits) {
    std::vector<Edit> out;
    std::string error;
    EXPECT_FALSE(AIBoardShapeTool::parseEdits(edits, out, error)) << edits.dump();
    return error;
}

} // namespace

TEST(BoardShapeEdits, ListShape) {
    EXPECT_TRUE(parse(json::array()).empty());
    EXPECT_EQ(refusal({{"action", "clear"}}), "edits must be a JSON array of edit objects");
    EXPECT_EQ(refusal(nullptr), "edits must be a JSON array of edit objects");
}

TEST(BoardShapeEdits, KeepoutFromRectangle) {
    // The corners are given the wrong way round, from (10, 10) to (0, 0). They are sorted first,
    // so the second point is (10, 0); taken as given it would be (0, 10).
    auto e = parse(json::array({{{"action", "add_keepout"}, {"id", "k"}, {"rect_mm", {10, 10, 0, 0}}}}));
    ASSERT_EQ(e.size(), 1u);
    ASSERT_EQ(e[0].points.size(), 4u);
    EXPECT_DOUBLE_EQ(e[0].points[1].x, 10);
    EXPECT_DOUBLE_EQ(e[0].points[1].y, 0);
    EXPECT_TRUE(e[0].noCopper);
    EXPECT_TRUE(e[0].noParts);
    EXPECT_TRUE(e[0].layers.empty());
}

TEST(BoardShapeEdits, FieldsAndDefaults) {
    // Values of the wrong type are tolerated in some fields: a list for "what" is accepted, "no"
    // leaves no_parts at its default of true, and 1 for plated counts as false.
    auto e = parse(json::array({
        {{"action", "add_mount_hole"}, {"id", "m"}, {"at_mm", {1, 2}}, {"diameter_mm", 3.2}, {"keep_out_mm", 0},
         {"plated", true}, {"what", {1, 2}}},
        {{"action", "add_keepout"}, {"id", "k"}, {"points_mm", {{0, 0}, {1, 0}, {1, 1}}}, {"side", "bottom"},
         {"max_height_mm", 2.5}, {"no_copper", false}, {"no_parts", "no"}},
        {{"action", "remove"}, {"ref", "J1"}},
        {{"action", "set_heights"}, {"thickness_mm", 1.6}, {"standoff_mm", 3}, {"interior_height_mm", 12}},
        {{"action", "pin_part"}, {"ref", "J2"}, {"pads_mm", {{"2", {3, 2}}, {"1", {1, 2}}}}, {"side", "top"},
         {"rotation_deg", 90}, {"why", "mates"}},
        {{"action", "set_outer"}, {"rect_mm", {0, 0, 5, 5}}, {"at_mm", {7, 7}}, {"plated", 1}},
    }));
    ASSERT_EQ(e.size(), 6u);
    EXPECT_DOUBLE_EQ(e[0].at.y, 2);
    EXPECT_DOUBLE_EQ(e[0].diameterMm, 3.2);
    // A keep-out of 0 is still a stated one, which the parser keeps apart from a field that was
    // not given.
    EXPECT_TRUE(e[0].keepOutStated);
    EXPECT_TRUE(e[0].plated);
    EXPECT_TRUE(e[0].points.empty());
    EXPECT_EQ(e[1].layers, std::vector<int>{31});
    EXPECT_DOUBLE_EQ(e[1].ceilingMm, 2.5);
    EXPECT_FALSE(e[1].noCopper);
    EXPECT_TRUE(e[1].noParts);
    EXPECT_FALSE(e[1].keepOutStated);
    // A remove edit that gives just a ref has it copied into id as well.
    EXPECT_EQ(e[2].id, "J1");
    EXPECT_EQ(e[2].ref, "J1");
    EXPECT_DOUBLE_EQ(e[3].interiorHeightMm, 12);
    ASSERT_EQ(e[4].pads.size(), 2u);
    // The pads come back in key order, since a JSON object here sorts its keys, not in the order
    // written. The part's position is that of pad 1, (1, 2), and not the midpoint (2, 2).
    EXPECT_EQ(e[4].pads[0].first, "1");
    EXPECT_DOUBLE_EQ(e[4].at.x, 1);
    EXPECT_DOUBLE_EQ(e[4].at.y, 2);
    EXPECT_EQ(e[4].layers, std::vector<int>{0});
    EXPECT_DOUBLE_EQ(e[4].rotationDeg, 90);
    EXPECT_DOUBLE_EQ(e[5].at.x, 7);
    EXPECT_FALSE(e[5].plated);
}

TEST(BoardShapeEdits, RefusalTexts) {
    EXPECT_EQ(refusal(json::array({1})), "edit 1 is not an object");
    EXPECT_EQ(refusal(json::array({{{"action", "clear"}}, {{"id", "x"}}})), "edit 2 has no action");
    // Each edit leads to one message. An unread field such as "colour" stops the whole list, so a
    // misspelt name is not dropped unnoticed. Numbers written as text are not converted: "1.6" and
    // "2" are refused. A single pad is too few, and pads on any edit but pin_part give the same
    // message.
    struct Case {
        json edit;
        const char* text;
    } cases[] = {
        {{{"action", "grow"}}, "edit 1 names \"grow\", which is not an action here"},
        {{{"action", "add_mount_hole"}, {"at_mm", {1, 1}}, {"diameter_mm", 3}, {"colour", "red"}},
         "edit 1 (add_mount_hole) has \"colour\", which this tool does not read — nothing was applied"},
        {{{"action", "add_cutout"}, {"id", "c"}},
         "edit 1 (add_cutout): needs points_mm, rect_mm, circle_mm, polygon_mm, slot_mm, sector_mm or union"},
        {{{"action", "add_cutout"}, {"circle_mm", {0, 0}}},
         "edit 1 (add_cutout): circle_mm must be [cx, cy, diameter] in millimetres"},
        {{{"action", "pin_part"}, {"ref", "J1"}, {"at_mm", {1, "2"}}}, "edit 1: at_mm must be [x, y] in millimetres"},
        {{{"action", "pin_part"}, {"ref", "J1"}, {"pads_mm", {{"1", {0, 0}}}}},
         "edit 1: pads_mm is pin_part's, an object of at least two pads, {\"1\": [x, y], \"36\": [x, y]}"},
        {{{"action", "add_keepout"}, {"rect_mm", {0, 0, 1, 1}}, {"pads_mm", {{"1", {0, 0}}, {"2", {1, 1}}}}},
         "edit 1: pads_mm is pin_part's, an object of at least two pads, {\"1\": [x, y], \"36\": [x, y]}"},
        {{{"action", "pin_part"}, {"ref", "J1"}, {"pads_mm", {{"1", {0, 0}}, {"B", 4}}}},
         "edit 1: pads_mm[\"B\"] must be [x, y] in millimetres"},
        {{{"action", "add_mount_hole"}, {"id", "h"}}, "edit 1 (add_mount_hole) needs at_mm"},
        {{{"action", "set_heights"}, {"thickness_mm", "1.6"}}, "edit 1: thickness_mm must be a number"},
        {{{"action", "add_cutout"}, {"rect_mm", {0, 0, 1, 1}}, {"side", "top"}},
         "edit 1: side is add_keepout's or pin_part's, \"top\" or \"bottom\""},
        {{{"action", "add_keepout"}, {"rect_mm", {0, 0, 1, 1}}, {"side", "left"}},
         "edit 1: side is add_keepout's or pin_part's, \"top\" or \"bottom\""},
        // Non-text values where text is read.
        {{{"action", 5}}, "edit 1: action must be text"},
        {{{"action", "remove"}, {"id", 3}}, "edit 1: id must be text"},
        {{{"action", "pin_part"}, {"ref", {1}}, {"at_mm", {0, 0}}}, "edit 1: ref must be text"},
        {{{"action", "clear"}, {"why", false}}, "edit 1: why must be text"},
        {{{"action", "add_hole_rect"}, {"id", 1}}, "edit 1: id must be text"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(json::array({c.edit})), c.text) << c.edit.dump();
}

TEST(BoardShapeEdits, HolePatterns) {
    auto e = parse(json::array({{{"action", "add_hole_rect"},
                                 {"center_mm", {50, 40}},
                                 {"size_mm", {58, 49}},
                                 {"diameter_mm", 2.7},
                                 {"colour", "ignored"}}}));
    ASSERT_EQ(e.size(), 4u);
    // The size is the spacing between hole centres, so x is 50 ± 29 and y is 40 ± 24.5. Holes are
    // numbered along x first, then y. The unread "colour" is accepted here, unlike in a plain
    // add_mount_hole.
    double want[4][2] = {{21, 15.5}, {79, 15.5}, {21, 64.5}, {79, 64.5}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e[i].action, "add_mount_hole");
        EXPECT_EQ(e[i].id, "h" + std::to_string(i + 1));
        EXPECT_DOUBLE_EQ(e[i].at.x, want[i][0]);
        EXPECT_DOUBLE_EQ(e[i].at.y, want[i][1]);
        EXPECT_DOUBLE_EQ(e[i].diameterMm, 2.7);
        EXPECT_FALSE(e[i].keepOutStated);
    }
    // The given id becomes a prefix, m1 to m4, in place of the default h. A keep-out that is not a
    // number still counts as stated, with the value 0.
    auto m = parse(json::array({{{"action", "add_hole_rect"}, {"id", "m"}, {"center_mm", {0, 0}}, {"size_mm", {2, 2}},
                                 {"diameter_mm", 1}, {"keep_out_mm", "x"}, {"plated", true}, {"why", "screws"}}}));
    EXPECT_EQ(m[3].id, "m4");
    EXPECT_TRUE(m[3].keepOutStated);
    EXPECT_DOUBLE_EQ(m[3].keepOutMm, 0);
    EXPECT_TRUE(m[0].plated);
    EXPECT_EQ(m[0].why, "screws");

    auto c = parse(json::array({{{"action", "add_hole_circle"}, {"center_mm", {0, 0}}, {"pcd_mm", 20}, {"count", 4},
                                 {"diameter_mm", 3}}}));
    ASSERT_EQ(c.size(), 4u);
    // The circle's diameter of 20 puts the holes 10 mm from the centre. The first has the lowest y
    // and the next lies towards lower x. The comparison allows a small error because positions on
    // a circle are rarely exact.
    double ring[4][2] = {{0, -10}, {-10, 0}, {0, 10}, {10, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(c[i].at.x, ring[i][0], 1e-9);
        EXPECT_NEAR(c[i].at.y, ring[i][1], 1e-9);
    }
    json circle = {{"action", "add_hole_circle"}, {"center_mm", {0, 0}}, {"pcd_mm", 20}, {"diameter_mm", 3}};
    // Counts are rounded to a whole number: 2.5 gives 3 holes. Below, 0.4 becomes 0 and 64.5
    // becomes 65, and both are refused.
    circle["count"] = 2.5;
    EXPECT_EQ(parse(json::array({circle})).size(), 3u);
    const std::string bad = "edit 1: add_hole_circle needs pcd_mm (the circle through the holes' centres) and count";
    for (double n : {0.4, 64.5}) {
        circle["count"] = n;
        EXPECT_EQ(refusal(json::array({circle})), bad);
    }
    // Pattern refusals, in the order they are tested, and the holes take the pattern's place.
    EXPECT_EQ(refusal(json::array({{{"action", "add_hole_rect"}}})), "edit 1: add_hole_rect needs center_mm [x, y]");
    // The circle and count are missing as well, but the diameter is tested before them, so its
    // message is the one returned.
    EXPECT_EQ(refusal(json::array({{{"action", "add_hole_circle"}, {"center_mm", {0, 0}}, {"diameter_mm", 0}}})),
              "edit 1: add_hole_circle needs diameter_mm — the hole the screw passes through");
    EXPECT_EQ(refusal(json::array({{{"action", "add_hole_rect"}, {"center_mm", {0, 0}}, {"diameter_mm", 1},
                                    {"size_mm", {0, 2}}}})),
              "edit 1: add_hole_rect needs size_mm [w, h] — the spacing between hole centres");
    auto mixed = parse(json::array(
        {{{"action", "add_hole_rect"}, {"center_mm", {0, 0}}, {"size_mm", {2, 2}}, {"diameter_mm", 1}},
         {{"action", "clear"}}}));
    // Two edits become five: the four holes come first and "clear" moves to index 4, so edits
    // still apply in the order written.
    ASSERT_EQ(mixed.size(), 5u);
    EXPECT_EQ(mixed[4].action, "clear");
}

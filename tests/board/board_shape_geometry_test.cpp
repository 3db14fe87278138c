/*
 * Checks how JSON shape descriptions become outline rings in millimetres, and which texts come
 * back when they cannot. The shape tests mainly send one JSON object through read() or failure(),
 * which call the same ring reader: the first hands back the points, the second the error text.
 * signedArea() then measures both size and winding, a positive value meaning clockwise as seen
 * with +Y down. The number, extent, chamfer and outline helpers are called directly. No state
 * passes from one test to the next.
 */
#include "board/board_shape.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

using AIBoardShapeTool::Ring;
using nlohmann::json;

namespace {

// A refused shape comes back as an empty ring, so points left from a half-read shape never reach a
// test. The error text is copied out on success too, which lets a caller check that it stayed
// empty.
Ring read(const json& shape, std::string* error = nullptr) {
    Ring r;
    std::string e;
    bool ok = AIBoardShapeTool::ring(shape, r, e);
    if (error) *error = e;
    if (!ok) r.clear();
    return r;
}

std::string failure(const json& shape) {
    Ring r;
    std::string e;
    EXPECT_FALSE(AIBoardShapeTool::ring(shape, r, e)) << shape.dump();
    return e;
}

// Shoelace sum over the edges, with the modulo supplying the closing one. For (0,0), (10,0),
// (10,10), (0,10) only the third edge counts: (10 + 10) * (10 - 0) = 200, halved to 100. The
// reverse order gives -100.
double signedArea(const Ring& r) {
    double a = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        const auto& p = r[i];
        const auto& q = r[(i + 1) % r.size()];
        a += (p.y + q.y) * (p.x - q.x);
    }
    return a / 2;
}

} // namespace

TEST(BoardShapeText, MillimetreNumbers) {
    using AIBoardShapeTool::mm;
    EXPECT_EQ(mm(12.5, 2), "12.5");
    EXPECT_EQ(mm(3, 2), "3");
    EXPECT_EQ(mm(100, 2), "100");
    EXPECT_EQ(mm(0.004, 2), "0");
    // A negative value that rounds to zero must lose its sign as well, or the text would read
    // "-0".
    EXPECT_EQ(mm(-0.004, 2), "0");
    EXPECT_EQ(mm(2.675, 0), "3");
    EXPECT_EQ(mm(-0.4, 0), "0");
    // -1.25 is exact in binary, so this is a true tie, and it goes to the even digit.
    EXPECT_EQ(mm(-1.25, 1), "-1.2");
}

TEST(BoardShapeText, ExtentsAndPoints) {
    AIBoardShapeTool::Extent e;
    e.add({0, 0});
    e.add({80.5, 20});
    EXPECT_EQ(e.size(), "80.5 x 20 mm");
    // The position is the centre of the box: 80.5 / 2 and 20 / 2.
    EXPECT_EQ(e.where(), "(40.25, 10)");
    EXPECT_EQ(AIBoardShapeTool::extentOf({{3, 4}}), "0 x 0 mm");
    EXPECT_EQ(AIBoardShapeTool::extentOf({}), "no outline");
    json j = AIBoardShapeTool::pointsJson({{1, 2}, {3.5, 4}});
    EXPECT_EQ(j.dump(), "[[1.0,2.0],[3.5,4.0]]");
    // Whole coordinates stay floating point in the JSON, which is why 1 is dumped as 1.0.
    EXPECT_TRUE(j[0][0].is_number_float());
    EXPECT_EQ(AIBoardShapeTool::pointsJson({}).dump(), "[]");
}

TEST(BoardShape, RectangleAnyCornerOrder) {
    // The larger corner comes first here; the ring must still start at the smallest x and y and
    // keep its winding.
    Ring r = read({{"rect_mm", {10, 10, 0, 0}}});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_DOUBLE_EQ(r[0].x, 0);
    EXPECT_DOUBLE_EQ(r[0].y, 0);
    EXPECT_DOUBLE_EQ(r[1].x, 10);
    EXPECT_DOUBLE_EQ(r[2].y, 10);
    EXPECT_DOUBLE_EQ(r[3].x, 0);
    EXPECT_GT(signedArea(r), 0);
}

// The counts fit chords that stray at most 0.01 mm from the arc: radius 50 allows a step of about
// 0.04 rad, and 2 pi / 0.04 rounds up to 158. The smallest and largest circles show the limits, 8
// and 720 points. A rounded corner of radius 2 needs 8 segments for its quarter turn, so 9 points
// with both ends kept.
TEST(BoardShape, ArcSegmentCounts) {
    struct Case {
        json shape;
        size_t points;
    } cases[] = {
        {{{"circle_mm", {0, 0, 100}}}, 158},
        {{{"circle_mm", {0, 0, 10}}}, 50},
        {{{"circle_mm", {0, 0, 1}}}, 16},
        {{{"circle_mm", {0, 0, 0.1}}}, 8},
        {{{"circle_mm", {0, 0, 10000}}}, 720},
        {{{"rect_mm", {0, 0, 40, 30}}, {"corner_radius_mm", 2}}, 4 * 9},
        {{{"rect_mm", {0, 0, 40, 30}}, {"corner_radius_mm", 5}}, 4 * 14},
    };
    for (const auto& c : cases) {
        Ring r = read(c.shape);
        EXPECT_EQ(r.size(), c.points) << c.shape.dump();
        EXPECT_GT(signedArea(r), 0) << c.shape.dump();
    }
}

TEST(BoardShape, RectangleCorners) {
    // A radius over half the shorter side is limited to it: the short ends become half circles.
    Ring big = read({{"rect_mm", {0, 0, 40, 10}}, {"corner_radius_mm", 50}});
    Ring five = read({{"rect_mm", {0, 0, 40, 10}}, {"corner_radius_mm", 5}});
    ASSERT_EQ(big.size(), five.size());
    for (size_t i = 0; i < big.size(); ++i) EXPECT_NEAR(big[i].x, five[i].x, 1e-12);
    // A negative radius counts as no rounding and leaves the four square corners.
    EXPECT_EQ(read({{"rect_mm", {0, 0, 40, 10}}, {"corner_radius_mm", -3}}).size(), 4u);
    // A chamfer of zero does not clash with a radius; only two positive values do, as the "not
    // both" case below shows.
    EXPECT_EQ(read({{"rect_mm", {0, 0, 40, 10}}, {"corner_radius_mm", 2}, {"chamfer_mm", 0}}).size(), 36u);
    Ring oct = read({{"rect_mm", {0, 0, 40, 10}}, {"chamfer_mm", 2}});
    ASSERT_EQ(oct.size(), 8u);
    EXPECT_DOUBLE_EQ(oct[0].x, 2);
    EXPECT_DOUBLE_EQ(oct[2].y, 2);
    EXPECT_EQ(failure({{"rect_mm", {0, 0, 40, 10}}, {"corner_radius_mm", 1}, {"chamfer_mm", 1}}),
              "give corner_radius_mm or chamfer_mm, not both");
    EXPECT_EQ(failure({{"rect_mm", {0, 0, 40, 10}}, {"corner_radius_mm", "2"}}), "corner_radius_mm must be a number");
    // A key that is present but null is an error, not an absent key, and it is checked even on a
    // circle, which has no corners.
    EXPECT_EQ(failure({{"circle_mm", {0, 0, 4}}, {"chamfer_mm", nullptr}}), "chamfer_mm must be a number");
}

TEST(BoardShape, Sectors) {
    Ring half = read({{"sector_mm", {0, 0, 10, 0, 180}}});
    // A half disc closes along its own diameter, so the centre must not appear as a point; it
    // would fail this distance test.
    for (const auto& p : half) EXPECT_GT(std::hypot(p.x, p.y), 9.99);
    EXPECT_NEAR(half.front().x, 10, 1e-9);
    EXPECT_NEAR(half.back().x, -10, 1e-9);
    size_t circle = read({{"circle_mm", {0, 0, 20}}}).size();
    EXPECT_EQ(read({{"sector_mm", {0, 0, 10, 0, 360}}}).size(), circle);
    // Equal start and end angles mean a full turn, not an empty sector.
    EXPECT_EQ(read({{"sector_mm", {0, 0, 10, 90, 90}}}).size(), circle);
    // 350 to 10 sweeps 20 degrees through +X and keeps its centre.
    Ring wedge = read({{"sector_mm", {0, 0, 10, 350, 10}}});
    ASSERT_GE(wedge.size(), 3u);
    EXPECT_NEAR(wedge.back().x, 0, 1e-12);
    EXPECT_NEAR(wedge.back().y, 0, 1e-12);
    // The last point is the centre and is left out here. The arc's ends lie at 10 * cos(10
    // degrees) = 9.848, just above the bound.
    for (size_t i = 0; i + 1 < wedge.size(); ++i) EXPECT_GT(wedge[i].x, 9.8);
    EXPECT_GT(signedArea(wedge), 0);
    // Enormous angles end without looping for ever.
    EXPECT_FALSE(read({{"sector_mm", {0, 0, 10, 1e300, -1e300}}}).empty());
}

TEST(BoardShape, Polygons) {
    // The size is the diameter across corners, so they lie 5 mm from the centre. The first one
    // points to -Y, and the rest follow towards +X.
    Ring d = read({{"polygon_mm", {0, 0, 10, 4}}});
    ASSERT_EQ(d.size(), 4u);
    double want[4][2] = {{0, -5}, {5, 0}, {0, 5}, {-5, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(d[i].x, want[i][0], 1e-12);
        EXPECT_NEAR(d[i].y, want[i][1], 1e-12);
    }
    Ring sq = read({{"polygon_mm", {0, 0, 10, 4, 45}}});
    EXPECT_NEAR(sq[0].x, 3.5355339, 1e-6);
    EXPECT_NEAR(sq[0].y, -3.5355339, 1e-6);
    // A fractional side count is rounded, 6.5 to 7, before the polygon is built.
    EXPECT_EQ(read({{"polygon_mm", {0, 0, 10, 6.5}}}).size(), 7u);
    EXPECT_EQ(read({{"polygon_mm", {0, 0, 10, 5, 0, "ignored"}}}).size(), 5u);
    const std::string bad = "polygon_mm must be [cx, cy, corner_diameter, sides (3..64), rotation_deg]";
    // 2 and 65 sit just outside the accepted range of 3 to 64.
    EXPECT_EQ(failure({{"polygon_mm", {0, 0, 10, 2}}}), bad);
    EXPECT_EQ(failure({{"polygon_mm", {0, 0, 10, 65}}}), bad);
    EXPECT_EQ(failure({{"polygon_mm", {0, 0, 10, 4, "x"}}}), bad);
}

TEST(BoardShape, ReaderErrors) {
    struct Case {
        json shape;
        const char* text;
    } cases[] = {
        {{{"points_mm", 3}}, "points_mm must be an array of [x, y]"},
        {{{"points_mm", {{0, 0}, {1}}}}, "every point in points_mm must be [x, y] in millimetres"},
        {{{"rect_mm", {0, 0, 1}}}, "rect_mm must be [x0, y0, x1, y1] in millimetres"},
        {{{"circle_mm", {0, 0, 0}}}, "circle_mm must be [cx, cy, diameter] in millimetres"},
        {{{"slot_mm", {0, 0, 1, 1, -1}}}, "slot_mm must be [x0, y0, x1, y1, width] — the two end centres and the width"},
        {{{"sector_mm", {0, 0, 0, 0, 90}}},
         "sector_mm must be [cx, cy, radius, start_deg, end_deg] — angles from +X, 90 = +Y (down)"},
        {{{"union", json::array()}},
         "union must be an array of shape objects ({\"circle_mm\":[...]}, {\"rect_mm\":[...]}, ...)"},
        {{{"union", {{{"circle_mm", {0, 0, 4}}}, 7}}},
         "union piece 2: needs points_mm, rect_mm, circle_mm, polygon_mm, slot_mm or sector_mm"},
        {{{"union", {{{"circle_mm", {0, 0, 4}}}, {{"rect_mm", {1}}}}}},
         "union piece 2: rect_mm must be [x0, y0, x1, y1] in millimetres"},
    };
    // Pieces are numbered from 1, and a piece's own error follows its number, so a nested mistake
    // can be located.
    for (const auto& c : cases) EXPECT_EQ(failure(c.shape), c.text) << c.shape.dump();
    // No shape key at all: false with no text.
    EXPECT_EQ(failure({{"what", 1}}), "");
    EXPECT_EQ(failure(json::array()), "");
}

TEST(BoardShape, SlotsAndShortRings) {
    Ring slot = read({{"slot_mm", {0, 0, 10, 0, 2}}});
    // Each round end is a half turn of 12 segments, which makes 13 points.
    EXPECT_EQ(slot.size(), 2u * 13);
    EXPECT_GT(signedArea(slot), 0);
    // The exact area is 20 + pi. Chords cut slightly inside the round ends, about 0.036 mm2 in
    // total, which the tolerance covers.
    EXPECT_NEAR(signedArea(slot), 10 * 2 + 3.14159 * 1, 0.05);
    // The ring reader accepts two points; outlineFrom() is the stage that demands a usable outline
    // and gives its own general text.
    EXPECT_EQ(read({{"points_mm", {{0, 0}, {1, 1}}}}).size(), 2u);
    Ring out;
    std::string e;
    EXPECT_FALSE(AIBoardShapeTool::outlineFrom({{"points_mm", {{0, 0}, {1, 1}}}}, out, e));
    EXPECT_EQ(e, "needs points_mm, rect_mm, circle_mm, polygon_mm, sector_mm or union");
    EXPECT_TRUE(AIBoardShapeTool::outlineFrom({{"rect_mm", {0, 0, 1, 1}}}, out, e));
    // The same string still held the previous failure, so success must clear it.
    EXPECT_EQ(e, "");
}

TEST(BoardShape, Unions) {
    std::string e;
    Ring joined = read({{"union", {{{"rect_mm", {0, 0, 10, 10}}}, {{"rect_mm", {5, 5, 20, 15}}}}}}, &e);
    EXPECT_EQ(e, "");
    // The second rectangle is 15 x 10 and shares a 5 x 5 corner with the first: 225 mm2.
    EXPECT_NEAR(signedArea(joined), 100 + 150 - 25, 1e-6);
    // Pieces that touch make one board.
    EXPECT_FALSE(read({{"union", {{{"rect_mm", {0, 0, 10, 10}}}, {{"rect_mm", {10, 0, 20, 10}}}}}}).empty());

    EXPECT_EQ(failure({{"union", {{{"circle_mm", {0, 0, 4}}}, {{"circle_mm", {10, 0, 4}}}}}}),
              "the union's shapes make 2 separate pieces; a board is one piece — make them overlap or touch");
    // Four bars form a frame around an empty 20 x 20 mm middle.
    EXPECT_EQ(failure({{"union",
                        {{{"rect_mm", {0, 0, 30, 5}}},
                         {{"rect_mm", {0, 25, 30, 30}}},
                         {{"rect_mm", {0, 0, 5, 30}}},
                         {{"rect_mm", {25, 0, 30, 30}}}}}}),
              "the union's shapes enclose a gap; describe a hole with add_cutout instead");
    // Three points on one line enclose no area, so nothing is left to count as a piece.
    EXPECT_EQ(failure({{"union", {{{"points_mm", {{0, 0}, {1, 1}, {2, 2}}}}}}}),
              "the union's shapes make 0 separate pieces; a board is one piece — make them overlap or touch");

    // Rounding applies to the union's outline; a piece keeps its own corner keys.
    Ring rounded = read({{"union", {{{"rect_mm", {0, 0, 10, 10}}}}}, {"corner_radius_mm", 2}});
    EXPECT_EQ(rounded.size(), 36u);
    Ring piece = read({{"union", {{{"rect_mm", {0, 0, 10, 10}}, {"chamfer_mm", 1}}}}});
    EXPECT_EQ(piece.size(), 8u);
}

TEST(BoardShape, UnionNestingIsCapped) {
    json shape = {{"rect_mm", {0, 0, 10, 10}}};
    // Wraps the rectangle once per pass, up to the deepest nesting that is still accepted.
    for (int i = 0; i < AIBoardShapeTool::kMaxUnionDepth; ++i) shape = {{"union", {shape}}};
    EXPECT_EQ(read(shape).size(), 4u);
    json deeper = {{"union", {shape}}};
    std::string e = failure(deeper);
    EXPECT_NE(e.find("unions nest more than 16 deep"), std::string::npos) << e;
    // The prefix appears once at the start, and is not to be repeated for each level that the
    // error passes through.
    EXPECT_EQ(e.rfind("union piece 1: ", 0), 0u) << e;
    // A very deep nesting ends with the same text instead of running out of stack.
    json huge = {{"rect_mm", {0, 0, 1, 1}}};
    // Moving the tree into its new wrapper avoids copying the whole nesting on every pass.
    for (int i = 0; i < 5000; ++i) huge = {{"union", {std::move(huge)}}};
    EXPECT_NE(failure(huge).find("unions nest more than"), std::string::npos);
}

TEST(BoardShape, Fillets) {
    // Triangle with 10 mm sides and a radius far too large: every tangent point at mid-edge.
    Ring tri = read({{"points_mm", {{0, 0}, {10, 0}, {5, 8.660254037844386}}}, {"corner_radius_mm", 100}});
    ASSERT_GT(tri.size(), 3u);
    // Radius of the inscribed circle, about 2.887 mm. With tangent points at mid-edge the three
    // arcs together follow this circle, so no point may lie outside it.
    double inR = 10 / (2 * std::sqrt(3.0));
    for (const auto& p : tri) EXPECT_LE(std::hypot(p.x - 5, p.y - 8.660254037844386 / 3), inR + 1e-6);
    EXPECT_NEAR(tri.front().x, 2.5, 1e-9);  // the first corner's arc starts at the middle of its edge
    EXPECT_NEAR(tri.front().y, 4.330127018922193, 1e-9);

    // Each corner becomes two points, first on the edge coming in and then on the edge going out:
    // (0, 1), then (1, 0).
    Ring cham = AIBoardShapeTool::chamferAll({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 1);
    ASSERT_EQ(cham.size(), 8u);
    EXPECT_DOUBLE_EQ(cham[0].y, 1);
    EXPECT_DOUBLE_EQ(cham[1].x, 1);
    // Straight points stay single.
    EXPECT_EQ(AIBoardShapeTool::chamferAll({{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, 1).size(), 9u);
    // Two points have no corner to cut and come back as they are.
    EXPECT_EQ(AIBoardShapeTool::chamferAll({{0, 0}, {1, 0}}, 1).size(), 2u);
}

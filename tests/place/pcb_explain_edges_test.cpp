// The board shape of the explanation: bounds, area, merged sides and outward faces.

#include <gtest/gtest.h>

#include "place/pcb_explain.h"

namespace {

AIBoardDefinition::Definition outline(AIBoardDefinition::Ring ring) {
    AIBoardDefinition::Definition d;
    d.hasOutline = true;
    d.outline = std::move(ring);
    return d;
}

TEST(BoardShape, RingSidesMergedChamfersDroppedAndFacesOut) {
    const AIPcbMetrics::Board board;
    // A rectangle with a point in the middle of its top side and a 1.4 mm chamfer.
    const AIPcbExplain::Shape s =
        AIPcbExplain::boardShape(board, outline({{0, 0}, {20, 0}, {40, 0}, {40, 29}, {39, 30}, {0, 30}}));
    ASSERT_EQ(s.edges.size(), 4u);
    EXPECT_DOUBLE_EQ(s.edges[0].bx, 40);
    EXPECT_DOUBLE_EQ(s.edges[0].length, 40);
    EXPECT_DOUBLE_EQ(s.edges[0].angle, 0);
    EXPECT_DOUBLE_EQ(s.edges[0].facing, -90); // +Y down: the least-y side faces up
    EXPECT_DOUBLE_EQ(s.edges[1].facing, 0);
    EXPECT_DOUBLE_EQ(s.edges[2].angle, 180);
    EXPECT_DOUBLE_EQ(s.edges[2].facing, 90);
    EXPECT_DOUBLE_EQ(s.edges[3].facing, 180);
    EXPECT_DOUBLE_EQ(s.minX, 0);
    EXPECT_DOUBLE_EQ(s.maxY, 30);
    EXPECT_DOUBLE_EQ(s.areaMm2, 40 * 30 - 0.5);

    // The same ring the other way round still faces out.
    const AIPcbExplain::Shape r = AIPcbExplain::boardShape(board, outline({{0, 0}, {0, 30}, {40, 30}, {40, 0}}));
    ASSERT_EQ(r.edges.size(), 4u);
    EXPECT_DOUBLE_EQ(r.edges[0].angle, 90);
    EXPECT_DOUBLE_EQ(r.edges[0].facing, 180);
}

TEST(BoardShape, TheOutlineBoxStandsInAndNothingGivesNoShape) {
    AIPcbMetrics::Board board;
    AIPcbExplain::Shape s = AIPcbExplain::boardShape(board, AIBoardDefinition::Definition{});
    EXPECT_TRUE(s.edges.empty());
    EXPECT_DOUBLE_EQ(s.minX, 1e30);
    EXPECT_DOUBLE_EQ(s.maxX, -1e30);
    EXPECT_EQ(s.areaMm2, 0);

    board.hasOutline = true;
    board.outlineMinX = 10;
    board.outlineMinY = 20;
    board.outlineMaxX = 60;
    board.outlineMaxY = 21.5; // the short sides are dropped
    s = AIPcbExplain::boardShape(board, outline({{0, 0}, {5, 5}}));
    ASSERT_EQ(s.edges.size(), 2u);
    EXPECT_DOUBLE_EQ(s.edges[0].ax, 10);
    EXPECT_DOUBLE_EQ(s.edges[0].ay, 20);
    EXPECT_DOUBLE_EQ(s.edges[1].facing, 90);
    EXPECT_DOUBLE_EQ(s.areaMm2, 75);
}

} // namespace

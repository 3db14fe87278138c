// Connector seat test, passive test and the box-to-segment distance.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "place/place_measure.h"
#include "support/builders.h"

namespace {

using AIPcbExplain::Edge;

Edge edge(double ax, double ay, double bx, double by, double facing) {
    Edge e;
    e.ax = ax;
    e.ay = ay;
    e.bx = bx;
    e.by = by;
    e.facing = facing;
    return e;
}

// A connector whose pads sit at the top of its courtyard: it mates towards +y (down).
AIPcbMetrics::Part connector(double x, double y, bool knownFace = true) {
    AIPcbMetrics::Part p = BvTest::part("J1", x, y, -3, -2, 3, 4);
    const double dy = knownFace ? -1 : 1;
    p.pads = {BvTest::pad("1", "A", -1, dy, 1, 1), BvTest::pad("2", "B", 1, dy, 1, 1)};
    return p;
}

TEST(SeatProblem, EdgesReachAndTheMatingFace) {
    const std::vector<Edge> bottom = {edge(0, 50, 100, 50, 90)};
    EXPECT_EQ(AIPlaceMeasure::seatProblem(connector(50, 46), {}, 1.5), "the board has no edge to measure against");
    EXPECT_EQ(AIPlaceMeasure::seatProblem(connector(50, 46), bottom, 1.5), ""); // box bottom at y 50
    // 4.24 mm away.
    EXPECT_EQ(AIPlaceMeasure::seatProblem(connector(50, 41.76), bottom, 1.5), "4.2 mm from the edge");
    // Against the left edge, facing down: at the edge, not out.
    const std::vector<Edge> left = {edge(0, 50, 0, 0, 180)};
    EXPECT_EQ(AIPlaceMeasure::seatProblem(connector(3, 20), left, 1.5), "at the edge, its mating face not out");
    // No mating direction known: any near edge seats it.
    EXPECT_EQ(AIPlaceMeasure::seatProblem(connector(3, 20, false), left, 1.5), "");
    // Within 25.8 degrees of the outward normal it faces out (cosine above 0.9), beyond not.
    EXPECT_EQ(AIPlaceMeasure::seatProblem(connector(50, 46), {edge(0, 50, 100, 50, 90 - 25)}, 1.5), "");
    EXPECT_EQ(AIPlaceMeasure::seatProblem(connector(50, 46), {edge(0, 50, 100, 50, 90 - 26)}, 1.5),
              "at the edge, its mating face not out");
}

TEST(IsPassive, TwoPadPassivesOnly) {
    const auto twoPad = [](const std::string& ref, const std::string& value, int pads) {
        AIPcbMetrics::Part p = BvTest::part(ref, 0, 0, -1, -1, 1, 1);
        p.value = value;
        for (int i = 0; i < pads; ++i) p.pads.push_back(BvTest::pad(std::to_string(i + 1), "", i, 0, 0.5, 0.5));
        return p;
    };
    EXPECT_TRUE(AIPlaceMeasure::isPassive(twoPad("R1", "10k", 2)));
    EXPECT_TRUE(AIPlaceMeasure::isPassive(twoPad("D3", "LED red", 2)));
    EXPECT_TRUE(AIPlaceMeasure::isPassive(twoPad("F1", "1A", 2)));
    EXPECT_FALSE(AIPlaceMeasure::isPassive(twoPad("R1", "10k", 3)));
    EXPECT_FALSE(AIPlaceMeasure::isPassive(twoPad("Y1", "16MHz", 2)));
    AIPcbMetrics::Part art = twoPad("C1", "100n", 2);
    art.graphic = true;
    EXPECT_FALSE(AIPlaceMeasure::isPassive(art));
}

TEST(BoxSegment, TouchCrossAndDistance) {
    struct Case {
        double ax, ay, bx, by, want;
    };
    const Case cases[] = {
        {-5, 0, 15, 0, 0},                 // along the top side
        {5, 5, 20, 20, 0},                 // an end inside
        {-5, 5, 15, 5, 0},                 // straight through
        {12, 0, 12, 10, 2},                // beside it
        {-3, -4, -3, 14, 3},               // beside the left side
        {5, -5, 15, 5, 0},                 // through a corner: no side crossed, measured as 0
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AIPlaceMeasure::boxSegment(0, 0, 10, 10, c.ax, c.ay, c.bx, c.by), c.want, 1e-9)
            << c.ax << " " << c.ay;
    // A segment of zero length counts as its point.
    EXPECT_NEAR(AIPlaceMeasure::boxSegment(0, 0, 10, 10, 13, 14, 13, 14), 5, 1e-12);
}

} // namespace

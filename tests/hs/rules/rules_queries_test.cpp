/*
 * Checks the geometry queries behind the pair and impedance rules, using hand-placed tracks in
 * metres. pairGeometry compares two nets layer by layer and reports how much of their length runs
 * coupled. The limits test moves one N segment past a fixed P track, so a single condition decides
 * each outcome.
 */
#include "hs/rules/rules.h"

#include "support/hs_builders.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using BvTest::hsNet;
using BvTest::hsSegment;

constexpr double kDeg = 3.141592653589793 / 180;

TEST(HsRulesQueries, PairGeometryOfParallelTracks) {
    const HS::Net p = hsNet("P", "", {hsSegment("P", 0, 0, 0, 0.01, 0, 0.0001)});
    const HS::Net n = hsNet("N", "", {hsSegment("N", 0, 0, 0.0002, 0.01, 0.0002, 0.0001),
                                      hsSegment("N", 31, 0, 0, 0.002, 0, 0.0001)});
    const std::vector<HS::Rules::PairGeometry> g = HS::Rules::pairGeometry(p, n);
    // One entry per layer on which either net has copper. On layer 0 the gap is pitch minus width:
    // 0.2 - 0.1 = 0.1 mm.
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].layer, 0);
    EXPECT_NEAR(g[0].coupled, 0.01, 1e-12);
    EXPECT_NEAR(g[0].gap, 0.0001, 1e-12);
    EXPECT_NEAR(g[0].pitch, 0.0002, 1e-12);
    EXPECT_NEAR(g[0].width, 0.0001, 1e-12);
    // A layer with N copper only.
    EXPECT_EQ(g[1].layer, 31);
    EXPECT_EQ(g[1].p_length, 0);
    EXPECT_EQ(g[1].n_length, 0.002);
    EXPECT_EQ(g[1].coupled, 0);
    EXPECT_TRUE(HS::Rules::pairGeometry(hsNet("A", ""), hsNet("B", "")).empty());
}

TEST(HsRulesQueries, PairGeometryLimits) {
    const HS::Net p = hsNet("P", "", {hsSegment("P", 0, 0, 0, 0.004, 0, 0.0001)});
    // Taking element 0 is valid because p has copper on layer 0, so the result is not empty.
    auto coupled = [&](const HS::Segment& s) { return HS::Rules::pairGeometry(p, hsNet("N", "", {s}))[0].coupled; };
    // Angles: 10 degrees is not parallel, 8 degrees is.
    for (const auto& [deg, counts] : {std::pair<double, bool>{10, false}, {8, true}}) {
        const double c = std::cos(deg * kDeg), s = std::sin(deg * kDeg);
        // Puts the middle of the tilted segment 0.2 mm from P, leaving the angle to decide. At 8
        // degrees its start lies across P, so only part of it couples and the test asks for more
        // than 0, not for a length.
        const double y = 0.0002 - 0.002 * s;
        EXPECT_EQ(coupled(hsSegment("N", 0, 0, y, 0.004 * c, y + 0.004 * s, 0.0001)) > 0, counts) << deg;
    }
    // Gap beyond max(4 W, 0.25 mm), and overlapping copper.
    EXPECT_EQ(coupled(hsSegment("N", 0, 0, 0.00051, 0.004, 0.00051, 0.0001)), 0);
    EXPECT_GT(coupled(hsSegment("N", 0, 0, 0.00049, 0.004, 0.00049, 0.0001)), 0);
    EXPECT_EQ(coupled(hsSegment("N", 0, 0, 0.00009, 0.004, 0.00009, 0.0001)), 0);
    // A sample just past the N segment's end (s <= 1.02) still counts.
    const double part = coupled(hsSegment("N", 0, 0, 0.0002, 0.0039, 0.0002, 0.0001));
    EXPECT_NEAR(part, 0.004, 1e-12);
    // A non-finite P segment is skipped.
    HS::Net broken = hsNet("P", "", {hsSegment("P", 0, 0, 0, INFINITY, 0, 0.0001)});
    EXPECT_EQ(HS::Rules::pairGeometry(broken, hsNet("N", "", {hsSegment("N", 0, 0, 0.0002, 1, 0.0002, 0.0001)}))[0]
                  .coupled,
              0);
}

TEST(HsRulesQueries, HeightsAndStubs) {
    const HS::Stackup s = BvTest::hsSixLayer();
    EXPECT_DOUBLE_EQ(HS::Rules::heightOf(s, 0), 0.0001);
    EXPECT_DOUBLE_EQ(HS::Rules::heightOf(s, 2), 0.0003); // stripline: the nearer plane
    // A layer missing from the stack-up gives 0, not an error.
    EXPECT_EQ(HS::Rules::heightOf(s, 9), 0);
}

} // namespace

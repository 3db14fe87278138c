/*
 * Fixes the exact behaviour of the seeded random helpers, from the raw engine up to fractions,
 * indexes and normal pairs. Several checks run two engines from one seed side by side, so they
 * also catch a helper that draws more or fewer outputs than its counterpart.
 */
#include "place/place_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace AIPlaceRandom;

TEST(PlaceRandom, UniformFromTwoOutputsLowThenHigh) {
    Engine ref(5489u);
    const double a = ref(), b = ref();
    Engine e = engine(5489u);
    EXPECT_EQ(uniform(e), (a + b * 4294967296.0) * std::ldexp(1.0, -64));
    // The engine's tenthousandth output is fixed by its definition.
    Engine d = engine(5489u);
    for (int i = 0; i < 9999; ++i) d();
    EXPECT_EQ(d(), 4123659995u);
}

TEST(PlaceRandom, IndexStaysInRangeAndCoversIt) {
    Engine e = engine(1);
    std::vector<int> seen(7, 0);
    for (int i = 0; i < 2000; ++i) {
        const int k = index(e, 7);
        ASSERT_GE(k, 0);
        ASSERT_LT(k, 7);
        ++seen[static_cast<size_t>(k)];
    }
    // 2000 draws over 7 values average about 286 each, so 200 leaves room for chance yet shows up
    // a badly uneven index.
    for (const int s : seen) EXPECT_GT(s, 200);
    EXPECT_EQ(index(e, 0), 0);
    EXPECT_EQ(index(e, 1), 0);
}

TEST(PlaceRandom, IndexOfTheTopOutputsWrapsToZero) {
    // Both outputs at their maximum round u up to 1.0; the index wraps instead of reaching n.
    const double u = (4294967295.0 + 4294967295.0 * 4294967296.0) * std::ldexp(1.0, -64);
    EXPECT_EQ(u, 1.0);
    EXPECT_EQ(indexOf(u, 5), 0);
    EXPECT_EQ(indexOf(0.999, 5), 4);
    EXPECT_EQ(indexOf(0.5, 0), 0);
}

TEST(PlaceRandom, NormalsAreSeededAndShaped) {
    Engine e1 = engine(42), e2 = engine(42);
    double sum = 0, sq = 0;
    const int n = 4000;
    for (int i = 0; i < n / 2; ++i) {
        const auto p = normalPair(e1, 2.0);
        const auto q = normalPair(e2, 2.0);
        ASSERT_EQ(p, q);
        sum += p.first + p.second;
        sq += p.first * p.first + p.second * p.second;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.15);
    EXPECT_NEAR(std::sqrt(sq / n), 2.0, 0.15);
    Engine e3 = engine(42), e4 = engine(42);
    // normal() returns the first of a pair and drops the second; both engines must then stand at
    // the same point, which the next line checks.
    EXPECT_EQ(normal(e3, 1.5), normalPair(e4, 1.5).first);
    EXPECT_EQ(uniform(e3), uniform(e4));
}

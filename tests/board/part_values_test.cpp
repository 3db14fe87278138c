/*
 * Checks the reading of component value texts: a number, an optional multiplier and whatever
 * follows, with an absent result where no usable number is found. Whole strings go through
 * parseValue and notFitted; the multiplier lookup and the detail function that steps over a
 * multiplier are tested on their own.
 */
#include "board/part_values.h"
#include "board/part_values_detail.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>

namespace {

TEST(PartValues, ParseValue) {
    // Under a decimal comma the point in 1.5 M must still count, or the result would be 1e6
    // instead of 1.5e6.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // A multiplier between digits takes the place of the point, so 4k7 is 4.7 times 1000. If the
    // number already has a point, the digits after the multiplier are dropped: 4.7k3 gives 4700.
    // Exponents are not read, so 1e3 gives 1.
    const Case cases[] = {
        {"10k", 10000},          {"4k7", 4700},          {"4K7", 4700},        {"4R7", 4.7},
        {"0R", 0},               {"100nF", 1e-7},        {"2u2", 2.2e-6},      {"4.7\xC2\xB5" "F", 4.7e-6},
        {"4.7\xCE\xBC" "F", 4.7e-6}, {"1.5 M", 1.5e6},   {"47", 47},           {"10 k", 10000},
        {"1m", 1e-3},            {"1M", 1e6},            {"10N", 10},          {"1e3", 1},
        {"1M5", 1.5e6},          {"4.7k3", 4700},        {"  22pF 50V", 22e-12}, {"10kk", 10000},
        {"3G", 3e9},             {"4\xC2\xB5" "7", 4.7e-6}, {"5\xC2", 5},      {"5\xC2\xA0", 5},
        {"", std::nullopt},      {" \t", std::nullopt},  {"DNP", std::nullopt}, {"-", std::nullopt},
        {".5", std::nullopt},    {"-5", std::nullopt},   {"5.", std::nullopt}, {"4.k7", std::nullopt},
        {"k7", std::nullopt},    {"X", std::nullopt},
    };
    for (const auto& c : cases) {
        auto v = AIPartValues::parseValue(c.text);
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
        if (v) {
            EXPECT_DOUBLE_EQ(*v, *c.value) << c.text;
        }
    }
    std::setlocale(LC_ALL, "C");
}

TEST(PartValues, OutOfRangeIsAbsent) {
    // Above the double limit of about 1.8e308, so the number itself cannot be held.
    EXPECT_FALSE(AIPartValues::parseValue(std::string(400, '9')).has_value());
    // About 1e305 and still finite; times 1e9 it would be 1e314.
    std::string huge(305, '9');
    huge.push_back('G');  // a readable number that overflows once multiplied
    EXPECT_FALSE(AIPartValues::parseValue(huge).has_value());
}

TEST(PartValues, NotFitted) {
    for (const char* t : {"dnp", "DNP", "Nf", "NoFit", "not fitted", "Not Fitted", "D N P", "-", "x", "X"})
        EXPECT_TRUE(AIPartValues::notFitted(t)) << t;
    for (const char* t : {"", "0", "10k", "nfx", "--"}) EXPECT_FALSE(AIPartValues::notFitted(t)) << t;
}

TEST(PartValues, Multipliers) {
    EXPECT_EQ(AIPartValues::multiplierOf(""), 1.0);
    EXPECT_EQ(AIPartValues::multiplierOf("m"), 1e-3);
    EXPECT_EQ(AIPartValues::multiplierOf("M"), 1e6);
    EXPECT_EQ(AIPartValues::multiplierOf("\xCE\xBC"), 1e-6);
    for (const char* t : {"N", "P", "U", "kk", "x"}) EXPECT_FALSE(AIPartValues::multiplierOf(t)) << t;

    std::string s = "10uF";
    size_t pos = 2;
    EXPECT_EQ(AIPartValues::detail::takeMultiplier(s, pos), "u");
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(AIPartValues::detail::takeMultiplier(s, pos), "");  // F is no multiplier
    EXPECT_EQ(pos, 3u);
    std::string micro = "1\xC2\xB5";
    pos = 1;
    EXPECT_EQ(AIPartValues::detail::takeMultiplier(micro, pos), "\xC2\xB5");
    EXPECT_EQ(pos, 3u);
    // Only the first of the two bytes of a mu: nothing is taken and pos stays put.
    std::string cut = "1\xCE";
    pos = 1;
    EXPECT_EQ(AIPartValues::detail::takeMultiplier(cut, pos), "");
    EXPECT_EQ(pos, 1u);
}

} // namespace

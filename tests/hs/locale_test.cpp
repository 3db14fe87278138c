#include "hs/units.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

// Number texts and readers must not follow the process locale: a host application may set
// LC_NUMERIC to one with a decimal comma.
class HsLocale : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
            << "the de_DE.UTF-8 locale is missing: run scripts/deps.sh";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(HsLocale, UnitsIgnoreTheLocale) {
    EXPECT_EQ(HS::fixed(1.23456, 2), "1.23");
    EXPECT_EQ(HS::formatSI(-0.0123, "A", 3), "-12.3 mA");
    EXPECT_EQ(HS::formatLength(0.0016, HS::LengthUnit::Mm, -1), "1.600 mm");
    double v = 0;
    ASSERT_TRUE(HS::parseLength("0.2mm", HS::LengthUnit::Mm, v));
    EXPECT_DOUBLE_EQ(v, 0.0002);
    ASSERT_TRUE(HS::parseLength("0,2mm", HS::LengthUnit::Mm, v));
    EXPECT_DOUBLE_EQ(v, 0.0002);
    ASSERT_TRUE(HS::parseFrequency("2.4GHz", v));
    EXPECT_DOUBLE_EQ(v, 2.4e9);
    ASSERT_TRUE(HS::parseCapacitance("0.1uF", v));
    EXPECT_DOUBLE_EQ(v, 1e-7);
}

} // namespace

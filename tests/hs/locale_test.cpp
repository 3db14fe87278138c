/*
 * Runs number formatting, number parsing, name reading and design revisions under a German locale
 * and expects the same results as under the C locale. The fixture sets the process-wide locale
 * before each test and sets C after it, so the change does not leak into later tests.
 */
#include "hs/constraints.h"
#include "hs/copper_area.h"
#include "hs/names.h"
#include "hs/revision.h"
#include "hs/stackup.h"
#include "hs/units.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

namespace {

// Number texts and readers must not follow the process locale: a host application may set
// LC_NUMERIC to one with a decimal comma.
class HsLocale : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running; under a locale with a decimal point
    // it would prove nothing.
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
    // A comma is read as a decimal sign too, so both spellings give 0.0002 m.
    ASSERT_TRUE(HS::parseLength("0,2mm", HS::LengthUnit::Mm, v));
    EXPECT_DOUBLE_EQ(v, 0.0002);
    ASSERT_TRUE(HS::parseFrequency("2.4GHz", v));
    EXPECT_DOUBLE_EQ(v, 2.4e9);
    ASSERT_TRUE(HS::parseCapacitance("0.1uF", v));
    EXPECT_DOUBLE_EQ(v, 1e-7);
}

TEST_F(HsLocale, ModelTextsIgnoreTheLocale) {
    EXPECT_EQ(HS::typicalStackup(4, 0.0016).source, "assumed: typical 4-layer, 1.60 mm");
    HS::Stackup cleared = HS::stackupPresets()[1].stackup;
    cleared.layers[3].plane = false;
    EXPECT_EQ(HS::viewOf(cleared, 1).notes.at(0),
              "no plane on the upper side: 0.210 mm of dielectric covers the track (embedded microstrip)");
    HS::Constraint c;
    c.unit = "ohm";
    c.target = 50;
    c.min = 45;
    c.max = 55;
    // The bounds lie 5 ohm either side of 50, which gives the 10 %.
    EXPECT_EQ(c.window(), "50.0 ohm +-10 % (45.0 ohm - 55.0 ohm)");
    c.unit = "dB";
    // NaN marks a value as not set, leaving a one-sided window.
    c.target = c.min = std::numeric_limits<double>::quiet_NaN();
    c.max = 6.5;
    c.freq = 2.5e9;
    EXPECT_EQ(c.window(), "<= 6.5 dB at 2.5 GHz");
    EXPECT_DOUBLE_EQ(HS::voltageOfName("1.8V"), 1.8);
    EXPECT_DOUBLE_EQ(HS::voltageOfName("+3.3"), 3.3);
}

TEST_F(HsLocale, RevisionIgnoresTheLocale) {
    HS::Design d;
    d.stackup = HS::typicalStackup(2, 0.0016);
    d.roughness = 1.5e-6;
    const std::string german = HS::revisionOf(d);
    // The first revision was made under the German locale, the second is made under C.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(HS::revisionOf(d), german);
}

} // namespace

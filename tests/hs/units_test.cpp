/*
 * Checks the conversions between numbers and text in HS: engineering notation, lengths, times,
 * frequencies, capacitances and the names and ranks of a status. Formatting is compared as exact
 * text, parsing as SI values. The parsing tests seed the output with -7, a value that no accepted
 * input here produces, to show that a refused text leaves the caller's variable untouched.
 */
#include "hs/units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(HsUnits, FormatSI) {
    struct Case { double x; const char* unit; int digits; const char* text; };
    // The prefix is chosen after rounding: 999.6 at three digits becomes 1000 and so "1 kHz", and
    // 999500 becomes "1 MHz" while 999499 stays "999 kHz". Zero digits still give one. Values
    // below the smallest prefix stay in femto, as 1e-18 F does with "0.001 fF", and anything not
    // finite prints as dashes.
    const Case cases[] = {
        {1.5e-9, "s", 3, "1.5 ns"},
        {999.6, "Hz", 3, "1 kHz"},
        {0.9994, "V", 3, "999 mV"},
        {9.99499e5, "Hz", 3, "999 kHz"},
        {999500, "Hz", 3, "1 MHz"},
        {0, "A", 3, "0 A"},
        {-0.0123, "A", 3, "-12.3 mA"},
        {1e-18, "F", 2, "0.001 fF"},
        {2.4e9, "Hz", 0, "2 GHz"},
        {50, "ohm", 4, "50 ohm"},
        {1.2e-10, "F", 3, "120 pF"},
        {4e-10, "H", 3, "400 pH"},
        {0.00125, "V", 3, "1.25 mV"},
        {3.2e12, "Hz", 3, "3.2 THz"},
        {1e-30, "F", 3, "1e-15 fF"},
        {kNaN, "V", 3, "--"},
        {-kInf, "V", 3, "--"},
    };
    for (const Case& c : cases) EXPECT_EQ(HS::formatSI(c.x, c.unit, c.digits), c.text) << c.x;
    EXPECT_EQ(HS::formatTime(2e-12, 3), "2 ps");
    EXPECT_EQ(HS::formatFrequency(2.5e9, 3), "2.5 GHz");
}

TEST(HsUnits, FormatLengthAndFixed) {
    // A decimal count of -1 asks for the unit's own default: three for mm, two for mil and inch,
    // one for um.
    EXPECT_EQ(HS::formatLength(0.0016, HS::LengthUnit::Mm, -1), "1.600 mm");
    EXPECT_EQ(HS::formatLength(0.0001, HS::LengthUnit::Mil, -1), "3.94 mil");
    EXPECT_EQ(HS::formatLength(35e-6, HS::LengthUnit::Um, -1), "35.0 um");
    EXPECT_EQ(HS::formatLength(0.0254, HS::LengthUnit::In, -1), "1.00 in");
    EXPECT_EQ(HS::formatLength(1.5e-6, HS::LengthUnit::Um, 2), "1.50 um");
    EXPECT_EQ(HS::formatLength(kNaN, HS::LengthUnit::Mm, 3), "--");
    // A unit outside the enum is written as mm, but with two decimals instead of the three that
    // real mm gets.
    EXPECT_EQ(HS::formatLength(0.001, static_cast<HS::LengthUnit>(9), -1), "1.00 mm");
    EXPECT_EQ(HS::fixed(1.23456, 2), "1.23");
    EXPECT_EQ(HS::fixed(1.5, -1), "2");
    EXPECT_EQ(HS::fixed(3.5, 2), "3.50");
    EXPECT_EQ(HS::fixed(kNaN, 2), "nan");
    EXPECT_EQ(HS::fixed(-kInf, 1), "-inf");
    // A huge number or many decimals print like a 64-byte printf buffer.
    EXPECT_EQ(HS::fixed(1e300, 2), "100000000000000005250476025520442024870446858110815915491585411");
    // Such a buffer holds 63 characters and the terminator, so "0.5" is followed by 60 zeros
    // however many decimals are asked for.
    EXPECT_EQ(HS::fixed(0.5, 1000000), std::string("0.5").append(60, '0'));
    // The number is cut to 63 characters before " mm" is added, so the unit survives.
    EXPECT_EQ(HS::formatLength(1e300, HS::LengthUnit::Mm, 3).size(), 63u + 3u);
}

TEST(HsUnits, Conversions) {
    EXPECT_DOUBLE_EQ(HS::toUnit(0.0254, HS::LengthUnit::Mil), 1000);
    EXPECT_DOUBLE_EQ(HS::toUnit(0.001, HS::LengthUnit::Um), 1000);
    EXPECT_DOUBLE_EQ(HS::fromUnit(2, HS::LengthUnit::In), 0.0508);
    // An unknown unit converts as mm, in line with the name given for it below.
    EXPECT_DOUBLE_EQ(HS::fromUnit(2, static_cast<HS::LengthUnit>(-1)), 0.002);
    EXPECT_EQ(HS::unitName(HS::LengthUnit::Um), "um");
    EXPECT_EQ(HS::unitName(static_cast<HS::LengthUnit>(4)), "mm");
}

TEST(HsUnits, ParseLengthTimeFrequency) {
    struct Case { const char* text; HS::LengthUnit unit; double metres; };
    // A comma works as the decimal point, spaces inside the number are dropped ("1 5 mm" is 15 mm)
    // and unit letters ignore case, so "M" is metres. The unit argument applies only when the text
    // has none: "5" with Mil is 5 x 25.4 = 127 um. A number too small for a double becomes zero,
    // while one too large is refused in the list below.
    const Case lengths[] = {
        {"0,2 mm", HS::LengthUnit::Mm, 0.0002},
        {"8mil", HS::LengthUnit::Mm, 0.0002032},
        {"8 th", HS::LengthUnit::Mm, 0.0002032},
        {"1oz", HS::LengthUnit::Mm, 0.00003479},
        {"5", HS::LengthUnit::Mil, 0.000127},
        {"1 5 mm", HS::LengthUnit::Mm, 0.015},
        {"35\xC2\xB5m", HS::LengthUnit::Mm, 35e-6},
        {"2 MICRON", HS::LengthUnit::Mm, 2e-6},
        {"0.5\"", HS::LengthUnit::Mm, 0.0127},
        {"1.5cm", HS::LengthUnit::Mm, 0.015},
        {"-2m", HS::LengthUnit::Mm, -2},
        {"+1e-3M", HS::LengthUnit::Mm, 0.001},
        {"0x10mm", HS::LengthUnit::Mm, 0.016},
        {"1e-400mm", HS::LengthUnit::Mm, 0},
    };
    for (const Case& c : lengths) {
        double v = -7;
        EXPECT_TRUE(HS::parseLength(c.text, c.unit, v)) << c.text;
        EXPECT_NEAR(v, c.metres, 1e-15) << c.text;
    }
    for (const char* bad : {"5 ft", "", "mm", "inf mm", "nan", "1e400 mm", " ", "--1mm"}) {
        double v = -7;
        EXPECT_FALSE(HS::parseLength(bad, HS::LengthUnit::Mm, v)) << bad;
        EXPECT_EQ(v, -7) << bad;
    }
    double t = -7;
    // A bare number is taken as picoseconds, so 100 is 1e-10 s.
    EXPECT_TRUE(HS::parseTime("100", t));
    EXPECT_DOUBLE_EQ(t, 1e-10);
    EXPECT_TRUE(HS::parseTime("2NS", t));
    EXPECT_DOUBLE_EQ(t, 2e-9);
    EXPECT_TRUE(HS::parseTime("3 \xC2\xB5s", t));
    EXPECT_DOUBLE_EQ(t, 3e-6);
    t = -7;
    EXPECT_FALSE(HS::parseTime("1 min", t));
    EXPECT_EQ(t, -7);
    double f = -7;
    // A bare number is taken as megahertz. Case is ignored here too, so "5mHz" further down means
    // 5 MHz and not millihertz.
    EXPECT_TRUE(HS::parseFrequency("100", f));
    EXPECT_DOUBLE_EQ(f, 1e8);
    EXPECT_TRUE(HS::parseFrequency("2.4GHz", f));
    EXPECT_DOUBLE_EQ(f, 2.4e9);
    EXPECT_TRUE(HS::parseFrequency("1e3 kHz", f));
    EXPECT_DOUBLE_EQ(f, 1e6);
    EXPECT_TRUE(HS::parseFrequency("5mHz", f));
    EXPECT_DOUBLE_EQ(f, 5e6);
    f = -7;
    EXPECT_FALSE(HS::parseFrequency("5 rpm", f));
    EXPECT_EQ(f, -7);
}

TEST(HsUnits, ParseCapacitance) {
    struct Case { const char* text; double farads; };
    // The prefix letter may stand in for the decimal point: 4u7 is 4.7 uF and 1f5 is 1.5 fF. Text
    // before the first digit, even a minus sign, is skipped, and so is a rating after a slash. The
    // micro escapes are split from "F" because F is a hex digit and would join the escape.
    const Case good[] = {
        {"100n", 1e-7}, {"4u7", 4.7e-6}, {"1.5 pF", 1.5e-12}, {"0.1uF", 1e-7},
        {"10\xC2\xB5" "F", 1e-5}, {"10\xCE\xBC" "F", 1e-5}, {".1u", 1e-7}, {"2F", 2},
        {"C=100nF", 1e-7}, {"-10u", 1e-5}, {"100n/50V", 1e-7}, {"2m2", 2.2e-3},
        {"100fF", 1e-13}, {"1f5", 1.5e-15}, {"22 ff", 2.2e-14}, {"1.5.3n", 1.5e-9},
    };
    for (const Case& c : good) {
        double v = -7;
        EXPECT_TRUE(HS::parseCapacitance(c.text, v)) << c.text;
        EXPECT_DOUBLE_EQ(v, c.farads) << c.text;
    }
    // A number needs a capacitance prefix or unit, so a bare "100" is refused, as are other
    // quantities, exponents, a zero value and extra letters after the unit.
    for (const char* bad : {"100", "100 ", "1mH", "1ms", "0u", "", "DNP", "10k", "1e3n", "3ffx"}) {
        double v = -7;
        EXPECT_FALSE(HS::parseCapacitance(bad, v)) << bad;
        EXPECT_EQ(v, -7) << bad;
    }
    double v = -7;
    // 400 nines exceed the largest double, about 1.8e308, so the value overflows before the prefix
    // could scale it down.
    std::string huge(400, '9');
    huge += 'n';
    EXPECT_FALSE(HS::parseCapacitance(huge, v));
    EXPECT_EQ(v, -7);
}

TEST(HsUnits, Statuses) {
    // The rank orders by urgency and not by enum value: fail, warning, unknown, stale, not run,
    // pass.
    struct Row { HS::Status s; const char* id; const char* name; int rank; };
    const Row rows[] = {
        {HS::Status::Pass, "pass", "PASS", 5},          {HS::Status::Fail, "fail", "FAIL", 0},
        {HS::Status::Warning, "warning", "WARNING", 1}, {HS::Status::Unknown, "unknown", "UNKNOWN", 2},
        {HS::Status::NotRun, "not_run", "NOT RUN", 4},  {HS::Status::Stale, "stale", "STALE", 3},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(HS::statusId(r.s), r.id);
        EXPECT_EQ(HS::statusName(r.s), r.name);
        EXPECT_EQ(HS::statusRank(r.s), r.rank);
        HS::Status out = HS::Status::Stale;
        ASSERT_TRUE(HS::statusFromId(r.id, out));
        EXPECT_EQ(out, r.s);
        out = HS::Status::Stale;
        // The display name is accepted as well as the id.
        ASSERT_TRUE(HS::statusFromId(r.name, out));
        EXPECT_EQ(out, r.s);
    }
    const HS::Status bad = static_cast<HS::Status>(6);
    EXPECT_EQ(HS::statusId(bad), "?");
    EXPECT_EQ(HS::statusName(bad), "?");
    // A value outside the enum ranks after Pass, so it sorts last.
    EXPECT_EQ(HS::statusRank(bad), 6);
    HS::Status out = HS::Status::Warning;
    // Only the exact id or the exact name matches; mixed case, or the name in lower case, does
    // not.
    EXPECT_FALSE(HS::statusFromId("Pass", out));
    EXPECT_FALSE(HS::statusFromId("not run", out));
    EXPECT_EQ(out, HS::Status::Warning);

    std::vector<HS::Status> list = {HS::Status::Fail, HS::Status::Pass, HS::Status::Stale, HS::Status::Warning};
    std::stable_sort(list.begin(), list.end(),
                     [](HS::Status a, HS::Status b) { return HS::statusRank(a) < HS::statusRank(b); });
    EXPECT_EQ(list, (std::vector<HS::Status>{HS::Status::Fail, HS::Status::Warning, HS::Status::Stale,
                                              HS::Status::Pass}));
}

} // namespace

/*
 * Pins down the text helpers for number formatting and parsing, ASCII case folding, natural
 * ordering and cutting. Expected strings are exact, so a change in rounding, sign or trailing
 * zeros shows up here. Tests that switch the process-wide locale put "C" back before they end,
 * because later tests share it.
 */
#include "board/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

TEST(Text, FixedIsLocaleIndependent) {
    // German conventions write the decimal separator as a comma, so output or parsing that
    // followed the locale would differ below.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(AIText::fixed(3.14159, 2), "3.14");
    // Rounds to zero, and the minus sign is dropped with the digits.
    EXPECT_EQ(AIText::fixed(-0.0001, 2), "0.00");
    // 2.5 is stored exactly, so this is a true tie, and it goes to the even digit.
    EXPECT_EQ(AIText::fixed(2.5, 0), "2");
    double v = 0;
    EXPECT_TRUE(AIText::parseDouble("4.7", v));
    EXPECT_DOUBLE_EQ(v, 4.7);
    EXPECT_FALSE(AIText::parseDouble("4,7", v));
    EXPECT_FALSE(AIText::parseDouble("", v));
    std::setlocale(LC_ALL, "C");
}

TEST(Text, AsciiFolding) {
    // Only ASCII letters change; the two UTF-8 bytes of the micro sign pass through.
    EXPECT_EQ(AIText::upper("vcc_3v3\xC2\xB5"), "VCC_3V3\xC2\xB5");
    EXPECT_TRUE(AIText::iequals("GND", "gnd"));
    EXPECT_EQ(AIText::trim("  a b \n"), "a b");
}

// Digit runs compare by value, so U9 comes before U10. Leading zeros carry no weight: R007 and R7
// are each not less than the other, so a container ordered by naturalLess would treat them as the
// same key. Letters keep their case, with B before a.
TEST(Text, NaturalOrder) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    const Case cases[] = {
        {"U9", "U10", true},  {"U10", "U9", false}, {"U10", "U10", false}, {"R2", "R10", true},
        {"C1", "C1A", true},  {"C1A", "C1", false}, {"", "A", true},       {"A", "", false},
        {"W1", "W2", true},   {"R007", "R7", false}, {"R7", "R007", false}, {"R007", "R8", true},
        // digit runs longer than any integer type
        {"N123456789012345678901234567890", "N123456789012345678901234567891", true},
        {"N99999999999999999999999999999", "N100000000000000000000000000000", true},
        {"N100000000000000000000000000000", "N99999999999999999999999999999", false},
        {"N00000000000000000000000000000000000001", "N2", true},
        {"U1A", "U1B", true},  {"R", "R1", true},     {"a", "B", false},      {"B", "a", true},
        // bytes above 127 sort before plain ASCII
        {"\xC2\xB5", "A", true}, {"CH2", "CH10", true}, {"CH10", "CH2", false}, {"01", "1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(AIText::naturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(Text, GeneralLettersAndCut) {
    EXPECT_EQ(AIText::general(3.6), "3.6");
    EXPECT_EQ(AIText::general(5.25), "5.25");
    EXPECT_EQ(AIText::general(12), "12");
    EXPECT_EQ(AIText::general(0.8 + 1.0 + 1.0), "2.8");
    // The result is upper-cased and ends at the first character that is not an ASCII letter, so a
    // leading digit or umlaut gives an empty string.
    EXPECT_EQ(AIText::leadingLetters("q12"), "Q");
    EXPECT_EQ(AIText::leadingLetters("IC3A"), "IC");
    EXPECT_EQ(AIText::leadingLetters("3R"), "");
    EXPECT_EQ(AIText::leadingLetters("\xC3\x9C" "1"), "");
    EXPECT_EQ(AIText::cut("abc", 5), "abc");
    EXPECT_EQ(AIText::cut("abc", 2), "ab");
    // "a", then the two bytes of the micro sign: a cut inside the sign drops it whole
    EXPECT_EQ(AIText::cut("a\xC2\xB5", 2), "a");
    EXPECT_EQ(AIText::cut("a\xC2\xB5", 3), "a\xC2\xB5");
    // The limit counts bytes. The dash takes three, so at 2 nothing fits, and the x behind it is
    // not pulled forward.
    EXPECT_EQ(AIText::cut("\xE2\x80\x94x", 2), "");
}

TEST(Text, FixedStreamTrimmedAndGeneralForms) {
    struct Row {
        double v;
        int decimals;
        // The stream forms keep the minus of a value that rounds to zero, and the other two drop
        // it. Trimming removes trailing zeros and a bare point, but 100 keeps its own zeros.
        const char *fixed, *stream, *trimmed, *trimmedStream;
    };
    const Row rows[] = {
        {3.14159, 2, "3.14", "3.14", "3.14", "3.14"},
        {3.2, 3, "3.200", "3.200", "3.2", "3.2"},
        {2, 2, "2.00", "2.00", "2", "2"},
        {-0.001, 2, "0.00", "-0.00", "0", "-0"},
        {-1.5, 1, "-1.5", "-1.5", "-1.5", "-1.5"},
        {12, 0, "12", "12", "12", "12"},
        {100, 1, "100.0", "100.0", "100", "100"},
    };
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.v);
        EXPECT_EQ(AIText::fixed(r.v, r.decimals), r.fixed);
        EXPECT_EQ(AIText::fixedStream(r.v, r.decimals), r.stream);
        EXPECT_EQ(AIText::trimmed(r.v, r.decimals), r.trimmed);
        EXPECT_EQ(AIText::trimmedStream(r.v, r.decimals), r.trimmedStream);
    }
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(AIText::fixedStream(-std::numeric_limits<double>::quiet_NaN(), 2), "-nan");
    EXPECT_EQ(AIText::fixed(-std::numeric_limits<double>::quiet_NaN(), 2), "nan");
    EXPECT_EQ(AIText::fixedStream(-std::numeric_limits<double>::infinity(), 2), "-inf");
    EXPECT_EQ(AIText::general(0.1 + 0.2), "0.3");
    // Six significant digits are kept, so larger numbers change to exponent form; the same
    // rounding hides the noise in 0.1 + 0.2.
    EXPECT_EQ(AIText::general(1234567), "1.23457e+06");
    EXPECT_EQ(AIText::general(2.5), "2.5");
    EXPECT_EQ(AIText::quoted("a b"), "\"a b\"");
}

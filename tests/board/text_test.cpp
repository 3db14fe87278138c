#include "board/text.h"

#include <gtest/gtest.h>

#include <clocale>

TEST(Text, FixedIsLocaleIndependent) {
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(AIText::fixed(3.14159, 2), "3.14");
    EXPECT_EQ(AIText::fixed(-0.0001, 2), "0.00");
    EXPECT_EQ(AIText::fixed(2.5, 0), "2");
    double v = 0;
    EXPECT_TRUE(AIText::parseDouble("4.7", v));
    EXPECT_DOUBLE_EQ(v, 4.7);
    EXPECT_FALSE(AIText::parseDouble("4,7", v));
    EXPECT_FALSE(AIText::parseDouble("", v));
    std::setlocale(LC_ALL, "C");
}

TEST(Text, AsciiFolding) {
    EXPECT_EQ(AIText::upper("vcc_3v3\xC2\xB5"), "VCC_3V3\xC2\xB5");
    EXPECT_TRUE(AIText::iequals("GND", "gnd"));
    EXPECT_EQ(AIText::trim("  a b \n"), "a b");
}

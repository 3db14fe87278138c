/*
 * Runs the net name rules over tables of names: which ones mean ground, supply, a measurement
 * signal or a generated net, and what voltage a name states. The voltage tests work at two levels,
 * whole names through railVoltage and single pieces through the detail function voltsInPiece. In
 * both, an absent value means that no voltage can be read.
 */
#include "board/net_utils.h"
#include "board/net_utils_detail.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>

namespace {

struct NameCase {
    const char* name;
    bool expected;
};

TEST(NetUtils, GroundNames) {
    // No sheet path is split off here, so /power/GND is no ground, while isSupplyName accepts
    // /sheet/VDD_1V8.
    const NameCase cases[] = {
        {"GND", true},         {"AGND", true},       {"gnd_2", true},     {"Vss", true},
        {"VSSA1", true},       {"0", true},          {"GNDA", true},      {"GROUND", true},
        {"PGND3", true},       {"GND_SENSE", false}, {"AGNDOK", false},   {"00", false},
        {"/power/GND", false}, {"", false},          {"__", false},       {"VCC", false},
        {"GROUNDS", false},
    };
    for (const auto& c : cases) EXPECT_EQ(AINetUtils::isGroundName(c.name), c.expected) << c.name;
}

TEST(NetUtils, SupplyNames) {
    // A voltage inside a name does not settle it: SWITCHED_12V is a rail, EN_3V3 and 3V3_EN are
    // signals.
    const NameCase cases[] = {
        // Rails.
        {"VCC", true}, {"+3V3", true}, {"3.3V", true}, {"/sheet/VDD_1V8", true}, {"VBAT", true},
        {"BATT", true}, {"VBUS_5V", true}, {"AVDD", true}, {"IOVCC", true}, {"VIN1", true},
        {"VOUT1", true}, {"V5", true}, {"+12V", true}, {"VM", true}, {"SWITCHED_12V", true},
        // Signals, grounds and generated names.
        {"SW1", false}, {"LX_1", false}, {"FB2", false}, {"FB-2", false}, {"BOOT_1", false},
        {"VCC_SENSE", false}, {"PGOOD", false}, {"I2C_SDA", false}, {"SPI_CLK", false},
        {"GPIO3", false}, {"PA5", false}, {"PK15", false}, {"GP12", false}, {"IO7", false},
        {"VREF2", false}, {"GND", false}, {"/sub/GND", false}, {"unconnected-(U1-Pad3)", false},
        {"Net-(R1-Pad2)", false}, {"LX", false}, {"EN_3V3", false}, {"3V3_EN", false},
        {"", false}, {"DATA", false}, {"VPL5", true},
    };
    for (const auto& c : cases) EXPECT_EQ(AINetUtils::isSupplyName(c.name), c.expected) << c.name;
}

TEST(NetUtils, MeasurementSuffixAndUnnamed) {
    EXPECT_TRUE(AINetUtils::namesRailMeasurementSignal("vccsense"));
    EXPECT_TRUE(AINetUtils::namesRailMeasurementSignal("token"));  // no word boundary needed
    EXPECT_FALSE(AINetUtils::namesRailMeasurementSignal("sense"));  // the suffix alone
    EXPECT_FALSE(AINetUtils::namesRailMeasurementSignal("VCC_SENSE"));  // bytes are compared as given

    // Case counts here: Net-( marks a generated name, net-( does not.
    const NameCase unnamed[] = {
        {"Net-(C3-Pad1)", true}, {"/sub/Net_Wire_12", true}, {"N$7", true},
        {"net-(x)", false},      {"VCC", false},             {"Net-(/a)/b", false},
    };
    for (const auto& c : unnamed) EXPECT_EQ(AINetUtils::isUnnamedNet(c.name), c.expected) << c.name;
}

TEST(NetUtils, LeafAndNormalize) {
    EXPECT_EQ(AINetUtils::leafName("a/b/c"), "c");
    EXPECT_EQ(AINetUtils::leafName("abc/"), "");
    EXPECT_EQ(AINetUtils::leafName("abc"), "abc");
    // The whole path stays, not just the leaf: slashes, plus, underscore and both bytes of the
    // micro sign drop out, and the rest is lowercased.
    EXPECT_EQ(AINetUtils::normalizeName("/Power/+3V3_\xC2\xB5"), "power3v3");
}

TEST(NetUtils, RailVoltage) {
    // German writes a decimal comma, so a parser that follows the locale would stop at the point
    // and read 3.3V as 3. If the system lacks this locale, setlocale returns null and changes
    // nothing.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    struct Case {
        const char* name;
        std::optional<double> volts;
    };
    // Two voltages in one name must agree: 3V3_3.3V gives 3.3, but 5V_TO_3V3 and -5V_5V give none.
    const Case cases[] = {
        {"VCC_3V3", 3.3},   {"+5V", 5.0},          {"-12V", -12.0},      {"5V_TO_3V3", std::nullopt},
        {"3V3_3.3V", 3.3},  {"VCC", std::nullopt}, {"V33", std::nullopt}, {"3.3V3", std::nullopt},
        {"VDD_1V8", 1.8},   {"2V50", 2.5},         {"VBUS_.5V", 0.5},    {"", std::nullopt},
        {"-5V_5V", std::nullopt},
    };
    for (const auto& c : cases) {
        auto v = AINetUtils::railVoltage(c.name);
        // Ends the test on a mismatch, so past this line both values are present or both absent
        // and *c.volts can be read.
        ASSERT_EQ(v.has_value(), c.volts.has_value()) << c.name;
        if (v) {
            EXPECT_DOUBLE_EQ(*v, *c.volts) << c.name;
        }
    }
    std::setlocale(LC_ALL, "C");
}

TEST(NetUtils, VoltsInPiece) {
    struct Case {
        const char* piece;
        std::optional<double> volts;
    };
    // A V between digits stands for the decimal point, so 1V8 is 1.8; a second V or point makes
    // the piece unreadable.
    const Case cases[] = {
        {"1v8", 1.8},           {"1V8", 1.8},           {"5V", 5.0},           {"3.3V", 3.3},
        {"12V", 12.0},          {".5V", 0.5},           {"3VV", std::nullopt}, {"3V3V", std::nullopt},
        {"5.", std::nullopt},   {"V5", std::nullopt},   {"", std::nullopt},    {"5.V", std::nullopt},
        {"1.2.3V", std::nullopt}, {"3a3", std::nullopt}, {".V", std::nullopt},
    };
    for (const auto& c : cases) {
        auto v = AINetUtils::detail::voltsInPiece(c.piece);
        ASSERT_EQ(v.has_value(), c.volts.has_value()) << c.piece;
        if (v) {
            EXPECT_DOUBLE_EQ(*v, *c.volts) << c.piece;
        }
    }
}

} // namespace

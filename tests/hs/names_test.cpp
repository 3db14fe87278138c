/*
 * Tables of net names and parts with the classification expected for each: ground, supply or
 * signal, the voltage a name states, and whether a part counts as a capacitor or an IC. The
 * classifiers see just strings and a pin count, so no board is built.
 */
#include "hs/design.h"
#include "hs/names.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The pins are default-made because the classifiers tested here need their number, not their
// content.
HS::Part part(const std::string& ref, int pins, const std::string& value, const std::string& footprint = "") {
    HS::Part p;
    p.ref = ref;
    p.value = value;
    p.footprint = footprint;
    p.pins.resize(static_cast<std::size_t>(pins));
    return p;
}

TEST(HsNames, PowerKinds) {
    using K = HS::PowerKind;
    struct Case { const char* net; K kind; };
    // A control word beats a power name, so GND_SENSE and VCC_EN are signals. The last path part
    // decides: /power/+3V3 is a supply, while /power/ has nothing after the slash and is a signal.
    // Case does not matter, as vin shows.
    const Case cases[] = {
        {"GND", K::Ground}, {"AGND", K::Ground}, {"PGND", K::Ground}, {"VSSA", K::Ground}, {"0V", K::Ground},
        {"EARTH", K::Ground}, {"COM", K::Ground}, {"/sheet/gnd", K::Ground}, {"gnd_plane", K::Ground},
        {"GND_SENSE", K::Signal}, {"+5V", K::Supply}, {"-12V", K::Supply}, {"+VBAT", K::Supply},
        {"VBUS", K::Supply}, {"VDD_CORE", K::Supply}, {"V_USB", K::Supply}, {"3V3", K::Supply},
        {"12V", K::Supply}, {"/power/+3V3", K::Supply}, {"P3V3", K::Signal}, {"VCC_EN", K::Signal},
        {"PWR_GOOD", K::Signal}, {"VSYNC", K::Signal}, {"COM1", K::Signal}, {"", K::Signal},
        {"/power/", K::Signal}, {"USB_DP", K::Signal}, {"vin", K::Supply}, {"3V3.CLK", K::Signal},
        {"+", K::Signal}, {"-x", K::Signal},
    };
    for (const Case& c : cases) EXPECT_EQ(HS::powerKindOf(c.net), c.kind) << c.net;
}

TEST(HsNames, EverySupplyPrefixAndControlWord) {
    // The added X proves that these match as prefixes: VCCX is still a supply.
    for (const char* p : {"VCC", "VDD", "VBAT", "VIN", "VBUS", "VSYS", "VMOT", "VPP", "VREF", "AVDD", "DVDD",
                          "IOVDD", "PVDD", "VCORE", "VIO", "VSUP", "V_"})
        EXPECT_EQ(HS::powerKindOf(std::string(p) + "X"), HS::PowerKind::Supply) << p;
    // Tried after an underscore on a supply name and after a hyphen on a lower-case ground name,
    // so both separators must split tokens.
    for (const char* w : {"EN", "PG", "GOOD", "SENSE", "SNS", "FB", "DET", "CTRL", "CTL", "ON", "SW", "LX", "PWM",
                          "ADC", "MON", "OK", "FLT", "FAULT", "ALERT", "RST", "RESET", "SCL", "SDA", "TX", "RX",
                          "CLK", "INT", "IRQ", "SEL", "DIV", "MEAS", "LVL", "STAT", "PROT", "OVP", "UVLO"}) {
        EXPECT_EQ(HS::powerKindOf(std::string("VCC_") + w), HS::PowerKind::Signal) << w;
        EXPECT_EQ(HS::powerKindOf(std::string("gnd-") + w), HS::PowerKind::Signal) << w;
    }
    EXPECT_EQ(HS::powerKindOf("VCC_ENABLE"), HS::PowerKind::Supply); // whole tokens only
}

TEST(HsNames, VoltageOfName) {
    struct Case { const char* net; double volts; };
    // V may stand in for the decimal point, so 1V05 is 1.05. The sign is dropped: -12V gives 12. A
    // number without a V needs a sign, so +3.3 counts and 3.3 does not.
    const Case cases[] = {
        {"3V3", 3.3}, {"1V8", 1.8}, {"+5V", 5}, {"12V", 12}, {"1.8V", 1.8}, {"VDD_1V2", 1.2}, {"5V0", 5},
        {"0V9", 0.9}, {"+3.3", 3.3}, {"ADC_3V3_REF", 3.3}, {"1V05", 1.05}, {"5V_IN", 5}, {"-12V", 12},
        {"V1.8", 1.8}, {"/pwr/3v3", 3.3}, {"2.V", 2},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(HS::voltageOfName(c.net), c.volts) << c.net;
    for (const char* none : {"3.3", "12", "VCC", "", "V", "1.8.2"})
        EXPECT_TRUE(std::isnan(HS::voltageOfName(none))) << none;
    // 400 nines exceed the largest double, about 1.8e308; the answer must be NaN, not infinity.
    std::string huge(400, '9');
    huge += 'V';
    EXPECT_TRUE(std::isnan(HS::voltageOfName(huge)));
}

TEST(HsNames, PartClassifiers) {
    // A capacitor needs a C followed by digits or nothing, two pins and a readable value; the
    // refused parts each break one of these.
    EXPECT_TRUE(part("C12", 2, "100n").capacitor());
    EXPECT_TRUE(part("c3", 2, "100n").capacitor());
    EXPECT_TRUE(part("C", 2, "1u").capacitor());
    EXPECT_FALSE(part("CN1", 2, "100n").capacitor());
    EXPECT_FALSE(part("C1", 3, "100n").capacitor());
    EXPECT_FALSE(part("C1", 2, "DNP").capacitor());
    EXPECT_DOUBLE_EQ(part("C1", 2, "4u7").capacitance(), 4.7e-6);
    EXPECT_TRUE(std::isnan(part("C1", 2, "DNP").capacitance()));

    EXPECT_TRUE(part("U1", 8, "").ic());
    // Two pins are too few for an IC, while three are enough in the ic case below.
    EXPECT_FALSE(part("U1", 2, "").ic());
    EXPECT_TRUE(part("IC3", 8, "").ic());
    EXPECT_TRUE(part("ic", 3, "").ic());
    EXPECT_FALSE(part("ICX", 8, "").ic());
    EXPECT_FALSE(part("UART1", 8, "").ic());

    EXPECT_EQ(part("C1", 2, "", "Capacitor_SMD:C_0402_1005Metric").package(), "0402");
    EXPECT_EQ(part("C1", 2, "", "C_0603_1608Metric").package(), "0603");
    // Five digits in a row do not count as a code, although 1206 is among them.
    EXPECT_EQ(part("C1", 2, "", "12063").package(), "");
    EXPECT_EQ(part("C1", 2, "100n 0201", "C_0402").package(), "0201");
    EXPECT_EQ(part("Q1", 3, "", "SOT-23").package(), "");
    EXPECT_EQ(part("C1", 2, "0805", "").package(), "0805");
    // The first occurrence decides, even when a later one stands free.
    EXPECT_EQ(part("C1", 2, "0402", "X10402").package(), "");
}

} // namespace

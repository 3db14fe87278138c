/*
 * Turns constant pin tables into a list of ready-made board templates and looks them up by id.
 * Each lookup goes through catalogue(), whose first call runs build() and keeps the result for the
 * rest of the process. build() makes a connector from a pin table, adds an outline where one is
 * given, appends the row, and then for some boards computes pin positions with placeBy(). Those
 * positions are derived from the pin names alone, so table order, pin naming and the placement
 * rules have to change together.
 */
#include "board/bought_boards.h"

#include <functional>

namespace AIBoughtBoards {

using AIAssembly::Connector;
using AIAssembly::Gender;
using AIAssembly::Pin;
using AIAssembly::Takes;
using AIBoardDefinition::Definition;
using AIBoardDefinition::Pt;

namespace {

// A header pin: a rail when it has a net, else a signal pin.
struct HeaderPin {
    // Empty text, not null, marks a signal pin; headerPin() decides by testing for an empty net.
    const char* net;
    const char* function;
};

// A module pin with what it takes and the supply range it accepts.
struct ModulePin {
    // A supply pin leaves this empty, since the module fixes a voltage range and not the rail that
    // feeds it. Ground pins name GND outright.
    const char* net;
    const char* function;
    Takes takes;
    // Both limits are 0 on pins that are not supplies.
    double minVolts;
    double maxVolts;
    bool optional;
};

// Entry k describes pin k + 1, so the order is the pin numbering. All 40 rows have to be written
// out: a row left off the end would be filled with null pointers, which fixed() cannot turn into
// strings.
constexpr HeaderPin kPi[40] = {
    {"+3V3", "3V3"}, {"+5V", "5V"}, {"", "GPIO2 SDA1"}, {"+5V", "5V"},
    {"", "GPIO3 SCL1"}, {"GND", "GND"}, {"", "GPIO4 GPCLK0"}, {"", "GPIO14 TXD0"},
    {"GND", "GND"}, {"", "GPIO15 RXD0"}, {"", "GPIO17"}, {"", "GPIO18 PCM_CLK PWM0"},
    {"", "GPIO27"}, {"GND", "GND"}, {"", "GPIO22"}, {"", "GPIO23"},
    {"+3V3", "3V3"}, {"", "GPIO24"}, {"", "GPIO10 SPI0_MOSI"}, {"GND", "GND"},
    {"", "GPIO9 SPI0_MISO"}, {"", "GPIO25"}, {"", "GPIO11 SPI0_SCLK"}, {"", "GPIO8 SPI0_CE0"},
    {"GND", "GND"}, {"", "GPIO7 SPI0_CE1"}, {"", "GPIO0 ID_SD (HAT EEPROM SDA0)"}, {"", "GPIO1 ID_SC (HAT EEPROM SCL0)"},
    {"", "GPIO5"}, {"GND", "GND"}, {"", "GPIO6"}, {"", "GPIO12 PWM0"},
    {"", "GPIO13 PWM1"}, {"GND", "GND"}, {"", "GPIO19 PCM_FS SPI1_MISO PWM1"}, {"", "GPIO16 SPI1_CE2"},
    {"", "GPIO26"}, {"", "GPIO20 PCM_DIN SPI1_MOSI"}, {"GND", "GND"}, {"", "GPIO21 PCM_DOUT SPI1_SCLK"},
};

// The only rail here is GND, on pins 1 and 2; the supply rails of this board are on P9.
constexpr HeaderPin kP8[46] = {
    {"GND", "GND"}, {"GND", "GND"}, {"", "GPIO1_6 (eMMC)"}, {"", "GPIO1_7 (eMMC)"},
    {"", "GPIO1_2 (eMMC)"}, {"", "GPIO1_3 (eMMC)"}, {"", "GPIO2_2 TIMER4"}, {"", "GPIO2_3 TIMER7"},
    {"", "GPIO2_5 TIMER5"}, {"", "GPIO2_4 TIMER6"}, {"", "GPIO1_13"}, {"", "GPIO1_12"},
    {"", "GPIO0_23 EHRPWM2B"}, {"", "GPIO0_26"}, {"", "GPIO1_15"}, {"", "GPIO1_14"},
    {"", "GPIO0_27"}, {"", "GPIO2_1"}, {"", "GPIO0_22 EHRPWM2A"}, {"", "GPIO1_31 (eMMC)"},
    {"", "GPIO1_30 (eMMC)"}, {"", "GPIO1_5 (eMMC)"}, {"", "GPIO1_4 (eMMC)"}, {"", "GPIO1_1 (eMMC)"},
    {"", "GPIO1_0 (eMMC)"}, {"", "GPIO1_29"}, {"", "GPIO2_22 (HDMI)"}, {"", "GPIO2_24 (HDMI)"},
    {"", "GPIO2_23 (HDMI)"}, {"", "GPIO2_25 (HDMI)"}, {"", "GPIO0_10 UART5_CTSN (HDMI)"},
    {"", "GPIO0_11 UART5_RTSN (HDMI)"}, {"", "GPIO0_9 UART4_RTSN (HDMI)"}, {"", "GPIO2_17 UART3_RTSN (HDMI)"},
    {"", "GPIO0_8 UART4_CTSN (HDMI)"}, {"", "GPIO2_16 UART3_CTSN (HDMI)"}, {"", "GPIO2_14 UART5_TXD (HDMI)"},
    {"", "GPIO2_15 UART5_RXD (HDMI)"}, {"", "GPIO2_12 (HDMI)"}, {"", "GPIO2_13 (HDMI)"},
    {"", "GPIO2_10 (HDMI)"}, {"", "GPIO2_11 (HDMI)"}, {"", "GPIO2_8 (HDMI)"}, {"", "GPIO2_9 (HDMI)"},
    {"", "GPIO2_6 (HDMI)"}, {"", "GPIO2_7 (HDMI)"},
};

// Supplies that differ in origin keep separate nets: VDD_5V and SYS_5V are not merged, nor are GND
// and GNDA_ADC. Pins that share a net name, such as 3 and 4, belong to one rail.
constexpr HeaderPin kP9[46] = {
    {"GND", "GND"}, {"GND", "GND"}, {"VDD_3V3", "VDD_3V3"}, {"VDD_3V3", "VDD_3V3"},
    {"VDD_5V", "VDD_5V (from the barrel jack)"}, {"VDD_5V", "VDD_5V (from the barrel jack)"},
    {"SYS_5V", "SYS_5V"}, {"SYS_5V", "SYS_5V"}, {"", "PWR_BUT (to the PMIC)"}, {"", "SYS_RESETN"},
    {"", "GPIO0_30 UART4_RXD"}, {"", "GPIO1_28"}, {"", "GPIO0_31 UART4_TXD"}, {"", "GPIO1_18 EHRPWM1A"},
    {"", "GPIO1_16"}, {"", "GPIO1_19 EHRPWM1B"}, {"", "GPIO0_5 I2C1_SCL SPI0_CS0"},
    {"", "GPIO0_4 I2C1_SDA SPI0_D1 (MOSI)"}, {"", "GPIO0_13 I2C2_SCL"}, {"", "GPIO0_12 I2C2_SDA"},
    {"", "GPIO0_3 UART2_TXD SPI0_D0 (MISO) EHRPWM0B"}, {"", "GPIO0_2 UART2_RXD SPI0_SCLK EHRPWM0A"},
    {"", "GPIO1_17"}, {"", "GPIO0_15 UART1_TXD"}, {"", "GPIO3_21"}, {"", "GPIO0_14 UART1_RXD"},
    {"", "GPIO3_19"}, {"", "GPIO3_17 SPI1_CS0"}, {"", "GPIO3_15 SPI1_D0 (MISO)"}, {"", "GPIO3_16 SPI1_D1 (MOSI)"},
    {"", "GPIO3_14 SPI1_SCLK"}, {"VDD_ADC_1V8", "VDD_ADC (1.8 V reference)"}, {"", "AIN4 (1.8 V max)"},
    {"GNDA_ADC", "GNDA_ADC"}, {"", "AIN6 (1.8 V max)"}, {"", "AIN5 (1.8 V max)"}, {"", "AIN2 (1.8 V max)"},
    {"", "AIN3 (1.8 V max)"}, {"", "AIN0 (1.8 V max)"}, {"", "AIN1 (1.8 V max)"}, {"", "GPIO0_20"},
    {"", "GPIO0_7 ECAP0"}, {"GND", "GND"}, {"GND", "GND"}, {"GND", "GND"}, {"GND", "GND"},
};

// Short names keep the tables below readable. Ground rows use kNone because their net already says
// what they connect to.
constexpr Takes kNone = Takes::unstated, kSignal = Takes::signal, kSupply = Takes::supply;

// module() numbers pins by position, so in this and the following module tables the first row is
// pin 1 and moving a row renumbers the pins.
const std::vector<ModulePin> kSonar = {
    {"", "VCC", kSupply, 4.5, 5.5, false},
    {"", "TRIG", kSignal, 0, 0, false},
    {"", "ECHO (5 V output)", kSignal, 0, 0, false},
    {"GND", "GND", kNone, 0, 0, false},
};

const std::vector<ModulePin> kServo = {
    {"", "PWM signal", kSignal, 0, 0, false},
    {"", "V+", kSupply, 4.8, 7.4, false},
    {"GND", "GND", kNone, 0, 0, false},
};

// The last four rows are optional: the module can be wired with supply, ground, SCL and SDA alone.
const std::vector<ModulePin> kImu = {
    {"", "VCC", kSupply, 3, 5, false},
    {"GND", "GND", kNone, 0, 0, false},
    {"", "SCL", kSignal, 0, 0, false},
    {"", "SDA", kSignal, 0, 0, false},
    {"", "XDA (aux I2C SDA)", kSignal, 0, 0, true},
    {"", "XCL (aux I2C SCL)", kSignal, 0, 0, true},
    {"", "AD0 (address)", kSignal, 0, 0, true},
    {"", "INT", kSignal, 0, 0, true},
};

// Rows 1-8 are one edge of the carrier and rows 9-16 the other, running back the opposite way;
// carrierRule() depends on that order. RESET is required because it floats, while SLEEP may stay
// open because the carrier pulls it up.
const std::vector<ModulePin> kStepper = {
    {"GND", "GND", kNone, 0, 0, false},
    {"", "VDD", kSupply, 3, 5.5, false},
    {"", "1B (coil 1)", kSignal, 0, 0, false},
    {"", "1A (coil 1)", kSignal, 0, 0, false},
    {"", "2A (coil 2)", kSignal, 0, 0, false},
    {"", "2B (coil 2)", kSignal, 0, 0, false},
    {"GND", "GND (motor)", kNone, 0, 0, false},
    {"", "VMOT", kSupply, 8, 35, false},
    {"", "~ENABLE", kSignal, 0, 0, true},
    {"", "MS1", kSignal, 0, 0, true},
    {"", "MS2", kSignal, 0, 0, true},
    {"", "MS3", kSignal, 0, 0, true},
    {"", "~RESET (floats on the carrier)", kSignal, 0, 0, false},
    {"", "~SLEEP (pulled up on the carrier)", kSignal, 0, 0, true},
    {"", "STEP", kSignal, 0, 0, false},
    {"", "DIR", kSignal, 0, 0, false},
};

// A rail pin of a header or module.
Pin fixed(const std::string& name, const std::string& net, const std::string& function, bool optional) {
    // What the pin takes and its voltage limits keep the defaults of Pin here; headerPin() and
    // module() set them afterwards where needed.
    Pin p;
    p.name = name;
    p.net = net;
    p.function = function;
    p.optional = optional;
    return p;
}

// Pin n (from 1) of a header table; every header pin may stay unconnected.
template <std::size_t N> Pin headerPin(const HeaderPin (&table)[N], int n) {
    // n has to lie in 1..N, as there is no range check. Pin 1 reads table[0].
    const HeaderPin& row = table[n - 1];
    Pin p = fixed(std::to_string(n), row.net, row.function, true);
    // Only pins without a net become signals; rail pins keep the default, since their net already
    // defines them.
    if (p.net.empty()) p.takes = Takes::signal;
    return p;
}

// The two wrappers give the two-connector template and the 92-pin template the same pin data, so a
// correction to a table reaches both.
Pin p8(int n) { return headerPin(kP8, n); }
Pin p9(int n) { return headerPin(kP9, n); }

// The connector starts without pins or placement; callers append the pins, and placeBy() adds
// positions where a rule exists.
Connector connector(const std::string& ref, const std::string& part, Gender gender) {
    Connector c;
    c.ref = ref;
    c.part = part;
    c.gender = gender;
    return c;
}

Connector module(const std::string& ref, const std::string& part, Gender gender, const std::vector<ModulePin>& pins) {
    Connector c = connector(ref, part, gender);
    for (std::size_t k = 0; k < pins.size(); ++k) {
        // Names count from 1, so the fourth row of kSonar becomes pin \"4\". carrierRule() later
        // reads that number back out of the name.
        Pin p = fixed(std::to_string(k + 1), pins[k].net, pins[k].function, pins[k].optional);
        p.takes = pins[k].takes;
        p.minVolts = pins[k].minVolts;
        p.maxVolts = pins[k].maxVolts;
        c.pins.push_back(std::move(p));
    }
    return c;
}

// Builds a w by h rectangle with one corner at the origin, so hole positions and pin rules have to
// use that same corner. All lengths are millimetres.
Definition outline(double w, double h, const std::string& source, const std::vector<Pt>& holes, double diameter) {
    Definition d;
    d.hasOutline = true;
    d.outline = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    // Holes are named h1, h2 and so on in list order. With an empty list the diameter is not used,
    // which is why callers without holes pass 0.
    for (std::size_t k = 0; k < holes.size(); ++k)
        d.mountHoles.push_back({"h" + std::to_string(k + 1), holes[k], diameter, true, 0});
    d.thicknessMm = 1.6;
    d.source = source;
    d.sourceUnit = "mm";
    return d;
}

// Shared by both BeagleBone templates, so their outlines and holes cannot drift apart. The header
// rules below use the same coordinates.
Definition beagleBone() {
    return outline(86.36, 54.61,
                   "template beaglebone (BeagleBone Black / AI, 86.36 x 54.61 mm; holes and headers as KiCad's "
                   "BeagleBone-Black-Cape template places them)",
                   {{14.605, 3.175}, {14.605, 51.435}, {80.645, 6.35}, {80.645, 48.26}}, 3.2);
}

// The pin number a name holds from `from` on, read as the standard string-to-integer
// conversion reads it.
int numberIn(const std::string& name, std::size_t from) {
    // Leading blanks and one sign are accepted, and reading stops at the first character that is
    // not a digit. \"P9_46\" read from 3 gives 46; a name with no digits there, or one shorter
    // than `from`, gives 0.
    std::size_t i = from;
    while (i < name.size() && (name[i] == ' ' || name[i] == '\t')) ++i;
    int sign = 1;
    if (i < name.size() && (name[i] == '+' || name[i] == '-')) sign = name[i++] == '-' ? -1 : 1;
    int n = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') n = n * 10 + (name[i++] - '0');
    return sign * n;
}

// Integer division puts an odd pin and the even pin after it in one column. Pins 1 and 2 give
// 19.685, pins 3 and 4 give 22.225, and pins 45 and 46 give 19.685 + 2.54 * 22 = 75.565.
double headerX(int n) { return 19.685 + 2.54 * ((n - 1) / 2); }
// Odd and even pins form two rows 2.54 mm apart, with the odd row at the larger y. p9Y() keeps the
// same arrangement near the opposite edge of the board.
double p8Y(int n) { return n % 2 == 1 ? 4.445 : 1.905; }
double p9Y(int n) { return n % 2 == 1 ? 52.705 : 50.165; }

// Expects a bare pin number such as \"12\", as headerPin() names it; prefixed names belong to
// twoHeaderRule().
Pt p8Rule(const std::string& name) {
    const int n = numberIn(name, 0);
    return {headerX(n), p8Y(n)};
}

Pt p9Rule(const std::string& name) {
    const int n = numberIn(name, 0);
    return {headerX(n), p9Y(n)};
}

Pt twoHeaderRule(const std::string& name) {
    // Skips the three characters of \"P8_\" or \"P9_\". The second character then picks the
    // header, and any character but '9' is placed as P8.
    const int n = numberIn(name, 3);
    return {headerX(n), name.size() > 1 && name[1] == '9' ? p9Y(n) : p8Y(n)};
}

Pt carrierRule(const std::string& name) {
    const int n = numberIn(name, 0);
    // Pins 1-8 run up the first column from y 1.27 to 19.05, and pins 9-16 come back down the
    // second. Pin 9 gives 1.27 + 2.54 * 7 = 19.05, opposite pin 8, and pin 16 gives 1.27, opposite
    // pin 1.
    if (n < 9) return {1.27, 1.27 + 2.54 * (n - 1)};
    return {13.97, 1.27 + 2.54 * (16 - n)};
}

void placeBy(Connector& c, const std::function<Pt(const std::string&)>& rule) {
    // Positions are stored by pin name, so names within a connector have to be unique or a later
    // pin would replace an earlier one's position.
    for (const Pin& p : c.pins) c.pinAt[p.name] = rule(p.name);
    // A connector without pins stays unplaced, because there is no first pin to take the position
    // from.
    if (c.pins.empty()) return;
    c.placed = true;
    // The connector's own position is that of its first pin, so it is read only after the loop has
    // filled pinAt.
    c.at = c.pinAt[c.pins.front().name];
    c.sideKnown = false;
}

// The order of the push_back calls is the catalogue's order. Each block moves its finished
// template into rows and must not use the local afterwards; any later change goes through
// rows.back().
std::vector<Template> build() {
    std::vector<Template> rows;

    // The two empty braces at the end are the connectors and the board, both filled in below.
    Template pi{"rpi-40", "Raspberry Pi", "Raspberry Pi (40-pin GPIO header)",
                "Pi 2, 3, 4, 5, 400 and Zero: J8, pin 1 = 3V3. A HAT's 2x20 socket meets it pin for pin.", {}, {}};
    Connector j8 = connector("J8", "Pin header 2x20, 2.54 mm", Gender::male);
    for (int n = 1; n <= 40; ++n) j8.pins.push_back(headerPin(kPi, n));
    pi.connectors.push_back(std::move(j8));
    pi.board = outline(85, 56, "template rpi-40 (Raspberry Pi 2/3/4/5, 85 x 56 mm)",
                       {{3.5, 3.5}, {61.5, 3.5}, {61.5, 52.5}, {3.5, 52.5}}, 2.75);
    rows.push_back(std::move(pi));

    Template bb{"beaglebone", "BeagleBone", "BeagleBone Black / AI (P8 + P9 cape headers)",
                "Two 2x23 sockets, numbered 1-46 each: for a cape drawn with a P8 and a P9 connector.", {}, {}};
    Connector P8 = connector("P8", "Socket 2x23, 2.54 mm", Gender::female);
    Connector P9 = connector("P9", "Socket 2x23, 2.54 mm", Gender::female);
    for (int n = 1; n <= 46; ++n) P8.pins.push_back(p8(n));
    for (int n = 1; n <= 46; ++n) P9.pins.push_back(p9(n));
    // This order fixes the indexes used for placement: connectors[0] is P8 and connectors[1] is
    // P9.
    bb.connectors = {std::move(P8), std::move(P9)};
    bb.board = beagleBone();
    rows.push_back(std::move(bb));
    // Runs on the stored row, since bb has been moved from, and before the next push_back makes
    // another row the last.
    placeBy(rows.back().connectors[0], p8Rule);
    placeBy(rows.back().connectors[1], p9Rule);

    Template bb92{"beaglebone-92", "BeagleBone", "BeagleBone Black / AI (P8 + P9 as one 92-pin part)",
                  "For a cape whose schematic draws both headers as one part, pins P8_1 … P9_46.", {}, {}};
    Connector both = connector("P8_P9", "Sockets 2x23 + 2x23, 2.54 mm", Gender::female);
    for (int n = 1; n <= 46; ++n) {
        Pin p = p8(n);
        // Prefixing keeps the 92 names distinct, as both headers count from 1, and gives
        // twoHeaderRule() the header digit and the offset it reads from.
        p.name = "P8_" + p.name;
        both.pins.push_back(std::move(p));
    }
    for (int n = 1; n <= 46; ++n) {
        Pin p = p9(n);
        p.name = "P9_" + p.name;
        both.pins.push_back(std::move(p));
    }
    bb92.connectors.push_back(std::move(both));
    bb92.board = beagleBone();
    rows.push_back(std::move(bb92));
    placeBy(rows.back().connectors[0], twoHeaderRule);

    Template sonar{"hc-sr04", "HC-SR04", "HC-SR04 ultrasonic distance sensor",
                   "Its 4-pin header: VCC, Trig, Echo, GND. Echo is a 5 V output.", {}, {}};
    sonar.connectors.push_back(module("J1", "Pin header 1x4, 2.54 mm", Gender::male, kSonar));
    sonar.board = outline(45, 20, "template hc-sr04 (45 x 20 mm)", {}, 0);
    rows.push_back(std::move(sonar));

    Template servo{"servo", "Servo", "Hobby servo (3-wire lead: signal, V+, GND)",
                   "The usual S / + / - lead (orange, red, brown). V+ 4.8-7.4 V covers SG90 to MG996R.", {}, {}};
    servo.connectors.push_back(module("J1", "Servo lead, 3-pin 2.54 mm", Gender::female, kServo));
    // No outline is set, so the board stays empty: a servo lead is only a connector here.
    rows.push_back(std::move(servo));

    Template imu{"gy-521", "GY-521", "GY-521 module (MPU-6050 IMU)",
                 "Its 8-pin header: VCC (3-5 V, the module has a regulator), GND, SCL, SDA, XDA, XCL, AD0, INT.", {}, {}};
    imu.connectors.push_back(module("J1", "Pin header 1x8, 2.54 mm", Gender::male, kImu));
    imu.board = outline(21, 16, "template gy-521 (typical 21 x 16 mm; modules vary)", {}, 0);
    rows.push_back(std::move(imu));

    Template stepper{"pololu-a4988", "A4988 driver", "Pololu A4988 stepper motor driver carrier",
                     "Two 1x8 rows, 0.5 in apart: GND, VDD (3-5.5 V logic), 1B, 1A, 2A, 2B, GND, VMOT (8-35 V) and "
                     "ENABLE, MS1-MS3, RESET, SLEEP, STEP, DIR. MS1-MS3 are pulled down and SLEEP up on the carrier; "
                     "RESET floats, so it is driven or tied to SLEEP. Pin-compatible StepStick/DRV8825 carriers use "
                     "the same rows.",
                     {}, {}};
    stepper.connectors.push_back(
        module("J1", "Pin headers 2x 1x8, 2.54 mm, rows 12.7 mm apart", Gender::male, kStepper));
    // The width leaves 1.27 mm outside each pin column: carrierRule() puts them at x 1.27 and
    // 13.97 on a 15.24 mm board.
    stepper.board = outline(15.24, 20.32, "template pololu-a4988 (0.6 x 0.8 in)", {}, 0);
    rows.push_back(std::move(stepper));
    placeBy(rows.back().connectors[0], carrierRule);

    return rows;
}

} // namespace

const std::vector<Template>& catalogue() {
    // A function-local static is initialised exactly once, even when threads race for the first
    // call. The vector does not change afterwards, which keeps the pointers from find() valid.
    static const std::vector<Template> rows = build();
    return rows;
}

// Scans the few rows in order and returns the first match. Case and blanks count, so \"RPI-40\"
// finds nothing.
const Template* find(const std::string& id) {
    for (const Template& t : catalogue())
        if (t.id.size() == id.size() && t.id == id) return &t;
    return nullptr;
}

} // namespace AIBoughtBoards

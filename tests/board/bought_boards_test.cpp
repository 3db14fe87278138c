/*
 * Pins down the built-in table of ready-made boards: its row order, outlines, mounting holes,
 * header pin positions and supply voltage ranges. The tests read one shared table, either whole
 * through catalogue() or by id through find(), which returns a pointer into it. The expected
 * values are written out here, so a changed row needs a matching change in these tests.
 */
#include "board/bought_boards.h"

#include <gtest/gtest.h>

#include <thread>

using namespace AIBoughtBoards;
using AIAssembly::Takes;

namespace {

// Gives the first connector without checking that it is the only one. The id must be in the
// catalogue, because find's result is dereferenced unchecked; a row without connectors makes at()
// throw.
const AIAssembly::Connector& only(const char* id) { return find(id)->connectors.at(0); }

// The ASSERT leaves only this helper, before the end iterator would be dereferenced, and the
// calling test goes on. The tolerance absorbs rounding in positions computed from a pitch.
void expectAt(const AIAssembly::Connector& c, const std::string& pin, double x, double y) {
    const auto it = c.pinAt.find(pin);
    ASSERT_NE(it, c.pinAt.end()) << pin;
    EXPECT_NEAR(it->second.x, x, 1e-9) << pin;
    EXPECT_NEAR(it->second.y, y, 1e-9) << pin;
}

} // namespace

TEST(BoughtBoards, CatalogueAndFind) {
    const auto& rows = catalogue();
    std::vector<std::string> ids;
    for (const Template& t : rows) ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"rpi-40", "beaglebone", "beaglebone-92", "hc-sr04", "servo", "gy-521",
                                             "pololu-a4988"}));
    EXPECT_EQ(find("rpi-40"), &rows[0]);
    // Ids match exactly: another case, a stray space or a mere prefix finds nothing.
    for (const char* miss : {"RPI-40", " rpi-40", "rpi", "", "rpi-40 "}) EXPECT_EQ(find(miss), nullptr) << miss;

    // Each thread writes its own slot, and the slots are read only after both joins, so the test
    // needs no lock. Equal addresses show that no caller gets a copy.
    const std::vector<Template>* seen[2] = {nullptr, nullptr};
    std::thread a([&] { seen[0] = &catalogue(); });
    std::thread b([&] { seen[1] = &catalogue(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], &rows);
    EXPECT_EQ(seen[1], &rows);
}

TEST(BoughtBoards, Boards) {
    const Template& pi = *find("rpi-40");
    EXPECT_EQ(pi.name, "Raspberry Pi");
    EXPECT_EQ(pi.what, "Raspberry Pi (40-pin GPIO header)");
    EXPECT_TRUE(pi.board.hasOutline);
    ASSERT_EQ(pi.board.outline.size(), 4u);
    EXPECT_EQ(pi.board.outline[2].x, 85);
    EXPECT_EQ(pi.board.outline[2].y, 56);
    ASSERT_EQ(pi.board.mountHoles.size(), 4u);
    EXPECT_EQ(pi.board.mountHoles[2].id, "h3");
    EXPECT_EQ(pi.board.mountHoles[2].at.x, 61.5);
    EXPECT_EQ(pi.board.mountHoles[2].diameterMm, 2.75);
    EXPECT_TRUE(pi.board.mountHoles[2].plated);
    EXPECT_EQ(pi.board.thicknessMm, 1.6);
    EXPECT_EQ(pi.board.sourceUnit, "mm");
    EXPECT_EQ(pi.board.source, "template rpi-40 (Raspberry Pi 2/3/4/5, 85 x 56 mm)");
    const auto& j8 = pi.connectors.at(0);
    EXPECT_EQ(j8.ref, "J8");
    EXPECT_EQ(j8.gender, AIAssembly::Gender::male);
    EXPECT_EQ(j8.pins.size(), 40u);
    // An unplaced connector has no pin positions, although the side it sits on is known.
    EXPECT_FALSE(j8.placed);
    EXPECT_TRUE(j8.sideKnown);
    EXPECT_TRUE(j8.pinAt.empty());
    EXPECT_EQ(j8.pins[0].net, "+3V3");
    EXPECT_EQ(j8.pins[0].takes, Takes::unstated);
    // Index 34 is pin 35, since the pins are stored from pin 1 at index 0.
    EXPECT_EQ(j8.pins[34].function, "GPIO19 PCM_FS SPI1_MISO PWM1");
    EXPECT_EQ(j8.pins[34].takes, Takes::signal);

    const Template& bb = *find("beaglebone");
    const Template& bb92 = *find("beaglebone-92");
    EXPECT_EQ(bb.name, bb92.name);
    EXPECT_EQ(bb.board.source, bb92.board.source);
    // rfind from position 0 tests for a prefix. Both BeagleBone rows share this source text, so it
    // names the plain id in the -92 row too.
    EXPECT_EQ(bb.board.source.rfind("template beaglebone (", 0), 0u);
    EXPECT_EQ(bb.board.mountHoles.size(), 4u);
    EXPECT_EQ(bb.board.mountHoles[3].at.y, 48.26);

    const Template& servo = *find("servo");
    EXPECT_FALSE(servo.board.hasOutline);
    EXPECT_TRUE(servo.board.source.empty());
    EXPECT_FALSE(servo.connectors[0].placed);
    EXPECT_TRUE(find("hc-sr04")->board.mountHoles.empty());
    EXPECT_EQ(find("pololu-a4988")->board.source, "template pololu-a4988 (0.6 x 0.8 in)");
    EXPECT_EQ(find("beaglebone-92")->notes,
              "For a cape whose schematic draws both headers as one part, pins P8_1 \u2026 P9_46.");
}

TEST(BoughtBoards, HeaderPinsAndPositions) {
    const auto& bb = *find("beaglebone");
    const auto& p8 = bb.connectors.at(0);
    const auto& p9 = bb.connectors.at(1);
    EXPECT_EQ(p8.ref, "P8");
    EXPECT_EQ(p9.ref, "P9");
    EXPECT_EQ(p8.pins.size(), 46u);
    EXPECT_TRUE(p8.placed);
    EXPECT_FALSE(p8.sideKnown);
    // Odd pins form one row and even pins the other, 2.54 mm apart in y. Each pair moves 2.54 mm
    // along x: pin 15 is in column (15 - 1) / 2 = 7, at 19.685 + 7 x 2.54 = 37.465.
    expectAt(p8, "1", 19.685, 4.445);
    expectAt(p8, "2", 19.685, 1.905);
    expectAt(p8, "15", 37.465, 4.445);
    expectAt(p8, "16", 37.465, 1.905);
    expectAt(p8, "46", 75.565, 1.905);
    expectAt(p9, "1", 19.685, 52.705);
    expectAt(p9, "45", 75.565, 52.705);
    EXPECT_DOUBLE_EQ(p9.at.y, 52.705);

    const auto& both = only("beaglebone-92");
    ASSERT_EQ(both.pins.size(), 92u);
    EXPECT_EQ(both.pins[0].name, "P8_1");
    // The combined header holds P8's 46 pins and then P9's 46, so P9_1 is at index 46. The
    // connector's own position is that of P8_1.
    EXPECT_EQ(both.pins[45].name, "P8_46");
    EXPECT_EQ(both.pins[46].name, "P9_1");
    EXPECT_EQ(both.pins[91].name, "P9_46");
    const auto* p95 = both.pin("P9_5");
    ASSERT_NE(p95, nullptr);
    EXPECT_EQ(p95->net, "VDD_5V");
    EXPECT_EQ(p95->function, "VDD_5V (from the barrel jack)");
    EXPECT_DOUBLE_EQ(both.at.x, 19.685);
    EXPECT_DOUBLE_EQ(both.at.y, 4.445);
    expectAt(both, "P9_1", 19.685, 52.705);
    expectAt(both, "P8_46", 75.565, 1.905);
    expectAt(both, "P9_46", 75.565, 50.165);

    const auto& carrier = only("pololu-a4988");
    EXPECT_TRUE(carrier.placed);
    EXPECT_DOUBLE_EQ(carrier.at.x, 1.27);
    EXPECT_DOUBLE_EQ(carrier.at.y, 1.27);
    // Numbering runs round the board: pins 1 to 8 go up one side, ending at 1.27 + 7 x 2.54 =
    // 19.05, pin 9 lies straight across, and 16 comes back level with pin 1.
    expectAt(carrier, "8", 1.27, 19.05);
    expectAt(carrier, "9", 13.97, 19.05);
    expectAt(carrier, "16", 13.97, 1.27);

    for (const auto* c : {&p8, &p9, &find("rpi-40")->connectors[0]})
        for (const auto& p : c->pins) EXPECT_TRUE(p.optional) << c->ref << " " << p.name;
    for (const char* id : {"hc-sr04", "servo"})
        for (const auto& p : only(id).pins) EXPECT_FALSE(p.optional) << id << " " << p.name;
}

TEST(BoughtBoards, SupplyPins) {
    struct Supply {
        std::string row, pin, function;
        double lo, hi;
    };
    std::vector<Supply> found;
    for (const Template& t : catalogue())
        for (const auto& c : t.connectors)
            for (const auto& p : c.pins) {
                // Supply pins are collected in catalogue order, which the expected list below has
                // to follow. For the other pins the voltage range must stay 0, and a pin that
                // names a net must leave what it takes unstated.
                if (p.takes == Takes::supply) found.push_back({t.id, p.name, p.function, p.minVolts, p.maxVolts});
                if (p.takes != Takes::supply) {
                    EXPECT_EQ(p.minVolts, 0) << t.id << " " << p.name;
                    EXPECT_EQ(p.maxVolts, 0) << t.id << " " << p.name;
                }
                if (!p.net.empty()) {
                    EXPECT_EQ(p.takes, Takes::unstated) << t.id << " " << p.name;
                }
            }
    // Stops the test on a wrong count, because the loop below indexes five entries in both lists.
    ASSERT_EQ(found.size(), 5u);
    const Supply want[] = {{"hc-sr04", "1", "VCC", 4.5, 5.5}, {"servo", "2", "V+", 4.8, 7.4},
                           {"gy-521", "1", "VCC", 3, 5},      {"pololu-a4988", "2", "VDD", 3, 5.5},
                           {"pololu-a4988", "8", "VMOT", 8, 35}};
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(found[k].row, want[k].row);
        EXPECT_EQ(found[k].pin, want[k].pin);
        EXPECT_EQ(found[k].function, want[k].function);
        EXPECT_EQ(found[k].lo, want[k].lo);
        EXPECT_EQ(found[k].hi, want[k].hi);
    }
    EXPECT_EQ(only("gy-521").pins.size(), 8u);
    EXPECT_TRUE(only("gy-521").pins[7].optional);
    EXPECT_EQ(only("pololu-a4988").pins[12].function, "~RESET (floats on the carrier)");
    EXPECT_FALSE(only("pololu-a4988").pins[12].optional);
}

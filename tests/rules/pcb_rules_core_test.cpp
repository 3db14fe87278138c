/*
 * Checks the read side of Rules: fab lookup, layer names, the class and via sizes that apply to a
 * net, layer queries, and the text sheet from describe. Answers are worked out from `classes`,
 * `assignments`, `layers` and `fab` at the time of the call, so a test can change the fab and ask
 * again. The full sheets are compared as whole strings, so a changed word, space or rounding in
 * describe breaks them.
 */
#include "rules/pcb_rules.h"

#include <gtest/gtest.h>

#include "pcb_rules_fixture.h"

using namespace AIPcbRules;
using namespace RulesFixture;

namespace {

// `role` keeps its default, which makes this a routing layer; a direction of 0 states none.
Layer signalLayer(int id, char direction = 0, const std::string& pour = "") {
    Layer l;
    l.id = id;
    l.direction = direction;
    l.pour = pour;
    return l;
}

} // namespace

TEST(PcbRules, FabProfilesAndLayerNames) {
    ASSERT_EQ(fabProfiles().size(), 3u);
    EXPECT_EQ(fabProfiles()[0].name, "standard");
    EXPECT_EQ(fabProfiles()[1].name, "fine");
    Fab f;
    EXPECT_EQ(f.name, "standard");
    ASSERT_TRUE(findFab("coarse", f));
    EXPECT_EQ(f.name, "coarse");
    EXPECT_EQ(f.trackMm, 0.2);
    EXPECT_EQ(f.spaceMm, 0.2);
    EXPECT_EQ(f.drillMm, 0.4);
    EXPECT_EQ(f.annularMm, 0.2);
    EXPECT_EQ(f.holeGapMm, 0.4);
    EXPECT_EQ(f.edgeMm, 0.5);
    // A failed lookup leaves the caller's Fab as it was. Names are case-sensitive.
    Fab untouched;
    untouched.name = "mine";
    EXPECT_FALSE(findFab("Coarse", untouched));
    EXPECT_EQ(untouched.name, "mine");
    EXPECT_EQ(untouched.trackMm, 0.127);

    // Ids 1 to 30 are inner layers between front 0 and back 31; an id outside that range gets a
    // numbered label instead of an error.
    const std::pair<int, const char*> names[] = {{0, "F.Cu"},   {31, "B.Cu"},    {1, "In1.Cu"},
                                                 {30, "In30.Cu"}, {32, "layer 32"}, {-1, "layer -1"}};
    for (const auto& [id, name] : names) EXPECT_EQ(layerName(id), name);
}

TEST(PcbRules, ClassOfANet) {
    // With no classes a built-in Default answers; its 0.25 track plus 0.2 clearance gives the 0.45
    // pitch.
    Rules none;
    EXPECT_EQ(none.classFor("GND").name, "Default");
    EXPECT_EQ(none.classFor("GND").trackMm, 0.25);
    EXPECT_EQ(none.finestPitchMm(), 0.45);
    EXPECT_EQ(none.viaDrillFor("X"), 0.3);
    EXPECT_EQ(none.viaDiameterFor("X"), 0.6);
    // The fab limit is applied on asking: the drill goes from 0.3 to 0.4, and the diameter is
    // drill plus two 0.2 rings plus a 0.002 margin.
    findFab("coarse", none.fab);
    EXPECT_EQ(none.viaDrillFor("X"), 0.4);
    EXPECT_NEAR(none.viaDiameterFor("X"), 0.4 + 0.4 + 0.002, 1e-12);

    Rules r;
    // Signal's 0.45/0.25 via is below the standard fab, so its drill becomes 0.3 and its diameter
    // 0.3 + 2 x 0.13 + 0.002 = 0.562. Power's 0.8 exceeds the 0.662 it needs and stays.
    r.classes = {netClass("Signal", 0.2, 0.15, 0.45, 0.25), netClass("Power", 0.5, 0.3, 0.8, 0.4), netClass("Default", 0.25, 0.2, 0.6, 0.3)};
    r.assignments = {{"VIN", "Power"}, {"LOST", "Missing"}};
    EXPECT_EQ(r.classFor("VIN").name, "Power");
    EXPECT_EQ(r.classFor("LOST").name, "Signal");  // a missing class falls back to the first
    EXPECT_EQ(r.classFor("OTHER").name, "Signal"); // not the "Default" further down
    EXPECT_NEAR(r.viaDiameterFor("OTHER"), 0.562, 1e-12);
    EXPECT_EQ(r.viaDrillFor("OTHER"), 0.3);
    EXPECT_EQ(r.viaDiameterFor("VIN"), 0.8);
    EXPECT_NEAR(r.finestPitchMm(), 0.35, 1e-12);
}

TEST(PcbRules, LayerQueries) {
    Rules r;
    // Queries keep the order of this vector and do not sort by id.
    r.layers = {signalLayer(31), layer(2, 1, {"+3V3", ""}), layer(1, 1, {"GND", "+3V3"}), signalLayer(0)};
    EXPECT_EQ(r.copperLayers(), (std::vector<int>{31, 2, 1, 0}));
    EXPECT_EQ(r.routingLayers(), (std::vector<int>{31, 0}));
    EXPECT_EQ(r.planeLayerFor("+3V3"), 2);  // the first plane in stack order
    EXPECT_EQ(r.planeLayerFor("GND"), 1);
    // An empty name finds no plane, even though layer 2 has an empty entry in its net list.
    EXPECT_EQ(r.planeLayerFor(""), -1);
    EXPECT_EQ(r.planeLayerFor("VBUS"), -1);
    ASSERT_NE(r.layer(2), nullptr);
    EXPECT_EQ(r.layer(2)->role, 1);
    EXPECT_EQ(r.layer(5), nullptr);

    Rules planes;
    planes.layers = {layer(0, 1, {"GND"}), layer(31, 1, {"GND"})};
    EXPECT_TRUE(planes.routingLayers().empty());
}

TEST(PcbRulesSheet, DefaultRulesByteForByte) {
    // Sections without data are left out: no CLASS line appears, even though classFor would answer
    // with a built-in Default.
    EXPECT_EQ(describe(Rules{}),
              "FAB standard: track >= 0.127, space >= 0.127, drill >= 0.30, annular >= 0.13, hole gap >= 0.25, edge >= "
              "0.30 mm\n"
              "IPC: IPC-6012 class 2, IPC-2221B producibility level B, IPC-7351B density N\n"
              "STACK-UP: not stated — no impedance can be computed; a current's width assumes 1 oz outer / 0.5 oz "
              "inner\n"
              "VIAS: never in a pad (thermal arrays excepted); fanout stub <= 1.00 mm; no stitching; no edge fence\n");
}

TEST(PcbRulesSheet, EverySection) {
    Rules r;
    findFab("fine", r.fab);
    r.ipcClass = 3;
    r.ipcLevel = 'C';
    r.ipcDensity = 'M';
    r.stack.stated = true;
    r.stack.outerToPlaneMm = 0.2;
    r.stack.planeToPlaneMm = 1.2;
    r.stack.coated = true;
    Requirement vbus;
    vbus.net = "VBUS";
    vbus.hasVoltage = true;
    vbus.voltageV = 48;
    vbus.basis = {"first line", "second line"};
    // Requirements print in order of net name, so USB_DP, added later, comes first.
    r.requirements["VBUS"] = vbus;
    Requirement usb;
    usb.net = "USB_DP";
    usb.currentA = 0.5;
    usb.riseC = 20;
    usb.impedanceOhm = 45;
    usb.diffImpedanceOhm = 90;
    usb.pair = "USB_DM";
    usb.gapMm = 0.1234;
    usb.why = "the person said so";
    r.requirements["USB_DP"] = usb;
    r.classes = {netClass("Default", 0.25, 0.2, 0.6, 0.3), netClass("Wide", 0.5, 0.3, 0.8, 0.4)};
    // A CLASS line names eight nets and counts the rest. ORPHAN's class does not exist, so that
    // net shows up nowhere in the sheet.
    for (int i = 0; i < 10; ++i) r.assignments["N" + std::to_string(i)] = "Wide";
    r.assignments["ORPHAN"] = "Nowhere";
    r.circuits = {"a note"};
    Layer top = signalLayer(0, 'h');
    top.why = "outer";
    // The plane without nets prints a trailing space after "plane", which the comparison includes.
    r.layers = {top, layer(2, 1, {"+3V3", "+5V"}), layer(1, 1, {}), signalLayer(31, 'v', "GND")};
    r.viaInPad = true;
    r.fanoutMaxMm = 0.5;
    r.stitchPitchMm = 6;
    // At one decimal 1.25 is an exact tie and goes to the even digit, hence 1.2 in the sheet.
    r.fencePitchMm = 1.25;
    EXPECT_EQ(describe(r),
              "FAB fine: track >= 0.090, space >= 0.090, drill >= 0.20, annular >= 0.10, hole gap >= 0.20, edge >= 0.25 "
              "mm\n"
              "IPC: IPC-6012 class 3, IPC-2221B producibility level C, IPC-7351B density M\n"
              "STACK-UP (stated): er 4.30, outer to plane 0.200 mm, plane to plane 1.200 mm, copper 1.0 oz outer / 0.5 "
              "oz inner, conformal coat\n"
              "REQUIREMENT USB_DP: 0.50 A (20 C rise) 45 ohm 90 ohm diff with USB_DM, gap 0.123 mm — the person said "
              "so\n"
              "REQUIREMENT VBUS: 48.0 V\n"
              "  first line\n"
              "  second line\n"
              "CLASS Default: track 0.25, clearance 0.20, via 0.60/0.30 mm\n"
              "CLASS Wide: track 0.50, clearance 0.30, via 0.80/0.40 mm — N0, N1, N2, N3, N4, N5, N6, N7 +2 more\n"
              "CIRCUIT a note\n"
              "LAYER F.Cu: signal (horizontal) — outer\n"
              "LAYER In2.Cu: plane +3V3 | +5V (split)\n"
              "LAYER In1.Cu: plane \n"
              "LAYER B.Cu: signal (vertical), GND poured in the gaps\n"
              "VIAS: allowed in pads; fanout stub <= 0.50 mm; stitching every 6.0 mm; edge fence every 1.2 mm\n");

    // `net` stays empty here: the sheet takes the name from the map key.
    Requirement amps;
    amps.currentA = 3;
    Rules simple;
    simple.requirements["VBUS"] = amps;
    EXPECT_NE(describe(simple).find("\nREQUIREMENT VBUS: 3.00 A (10 C rise)\n"), std::string::npos);
}

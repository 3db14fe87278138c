/*
 * Pins down the stack-up model in HS: board-layer names, validation messages, copper queries, the
 * preset list, assumed stack-ups and the electrical view of one layer. The helpers at the top
 * build a layer by hand, fetch a preset by id, or flatten a stack-up to text so that one string
 * comparison covers its layers. The presets are the shared input: tests that need a variant copy
 * one and clear a plane flag by index, so the order of a preset's layers matters here too. Lengths
 * are in metres throughout.
 */
#include "hs/stackup.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>

namespace {

using Kind = HS::StackLayer::Kind;

// The shortest text that reads back as the same double, in fixed or scientific form, whichever is
// shorter; fixed wins a tie. That is why the expected dumps hold "1e-04" but "0.00025". to_chars
// writes no terminating zero, so the string is built from the pointer range.
std::string num(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// One line a layer with every field, numbers in their shortest exact form.
std::string dump(const HS::Stackup& s) {
    std::string out;
    for (const HS::StackLayer& l : s.layers) {
        // Whatever is neither copper nor dielectric prints as mask, so a new Kind would need its
        // own word here before a dump could tell it apart.
        const char* kind = l.kind == Kind::Copper ? "cu" : l.kind == Kind::Dielectric ? "diel" : "mask";
        // The plane net appears only behind a set plane flag. A net name left on a layer that is
        // not a plane does not show in the dump.
        out += std::string(kind) + " " + l.name + " | " + num(l.thickness) + " | " + std::to_string(l.boardLayer) +
               (l.plane ? " plane " + l.planeNet : "") + " | " + l.material + " | " + num(l.er) + " " + num(l.tanD) +
               "\n";
    }
    return out;
}

// Fields without a parameter, such as material, tanD and the plane flag, keep the defaults of
// StackLayer. Dielectric and mask layers leave boardLayer at -1, because only copper sits on a
// board layer.
HS::StackLayer layer(Kind kind, const std::string& name, double thickness, int boardLayer = -1, double er = 4.3) {
    HS::StackLayer l;
    l.kind = kind;
    l.name = name;
    l.thickness = thickness;
    l.boardLayer = boardLayer;
    l.er = er;
    return l;
}

// Returns a reference into the shared preset list, so a test that wants to change a layer must
// take a copy first.
const HS::Stackup& preset(const std::string& id) {
    for (const HS::StackupPreset& p : HS::stackupPresets())
        if (p.id == id) return p.stackup;
    // ADD_FAILURE rather than FAIL, because FAIL returns without a value and cannot be used in a
    // function that returns one. The static empty stack-up keeps the returned reference valid
    // after the failure is recorded.
    ADD_FAILURE() << "no preset " << id;
    static HS::Stackup none;
    return none;
}

TEST(HsStackup, BoardLayerNames) {
    EXPECT_EQ(HS::boardLayerName(0), "F.Cu");
    EXPECT_EQ(HS::boardLayerName(5), "In5.Cu");
    EXPECT_EQ(HS::boardLayerName(31), "B.Cu");
    // Board layers run from 0 to 31, so the first number past either end gets the placeholder
    // name.
    EXPECT_EQ(HS::boardLayerName(32), "?");
    EXPECT_EQ(HS::boardLayerName(-1), "?");
    struct Case { const char* name; int layer; };
    // Matching is case-sensitive and the ".Cu" suffix is optional for inner layers. Only 1 to 30
    // are inner numbers: In0 and In31 are refused because 0 and 31 are the outer layers, which
    // have their own names. A plus sign before the number is accepted, and a number too large for
    // an integer gives -1 instead of wrapping.
    const Case cases[] = {{"Top", 0},     {"F.Cu", 0},     {"Bottom", 31}, {"B.Cu", 31}, {"In12.Cu", 12},
                          {"In3", 3},     {"In31.Cu", -1}, {"in1.cu", -1}, {"", -1},     {"In0.Cu", -1},
                          {"In+4.Cu", 4}, {"In99999999999999999999", -1},  {"top", -1}};
    for (const Case& c : cases) EXPECT_EQ(HS::boardLayerFromName(c.name), c.layer) << c.name;
}

TEST(HsStackup, Validate) {
    HS::Stackup s;
    s.layers = {layer(Kind::Dielectric, "Core", 0.001)};
    EXPECT_EQ(s.validate(), "the stack-up has no copper layer");
    s.layers = {layer(Kind::Copper, "F.Cu", 35e-6, 0), layer(Kind::Copper, "In1.Cu", 17e-6, 1)};
    EXPECT_EQ(s.validate(), "F.Cu and In1.Cu touch: put a dielectric between them");
    // Solder mask between two copper layers does not separate them: only a dielectric counts, so
    // the message is the same as for direct contact.
    s.layers = {layer(Kind::Copper, "F.Cu", 35e-6, 0), layer(Kind::Mask, "F.Mask", 2e-5, -1, 3.8),
                layer(Kind::Copper, "In1.Cu", 17e-6, 1)};
    EXPECT_EQ(s.validate(), "F.Cu and In1.Cu touch: put a dielectric between them");
    s.layers = {layer(Kind::Copper, "F.Cu", 35e-6, 0), layer(Kind::Dielectric, "Core", 0.001, -1, 0.5),
                layer(Kind::Copper, "B.Cu", 35e-6, 31)};
    EXPECT_EQ(s.validate(), "Core: er must be at least 1");
    s.layers[0].er = 0; // copper's er is not checked
    s.layers[1].er = 4.4;
    EXPECT_EQ(s.validate(), "");
    // NaN compares false with everything, so a plain "thickness <= 0" test would let it through.
    // The expected message shows that it has to be rejected like a missing thickness.
    s.layers[1].thickness = std::nan("");
    EXPECT_EQ(s.validate(), "Core has no thickness");
    // The thickness is repaired before the next defect goes in, because validate returns a single
    // message and the duplicate layer must be the only thing left to report.
    s.layers[1].thickness = 0.001;
    s.layers[2].boardLayer = 0;
    EXPECT_EQ(s.validate(), "two copper layers share one board layer");
    for (const HS::StackupPreset& p : HS::stackupPresets()) EXPECT_EQ(p.stackup.validate(), "") << p.id;
}

TEST(HsStackup, Queries) {
    const HS::Stackup& s = preset("4l-1.6-7628");
    EXPECT_EQ(s.copperCount(), 4);
    EXPECT_EQ(s.copperLayers(), (std::vector<int>{0, 1, 2, 31}));
    // The argument is a board layer and the result an index into layers, where mask and dielectric
    // count as well. In2.Cu comes after the mask, F.Cu, prepreg, In1.Cu and the core, hence 5.
    EXPECT_EQ(s.indexOfCopper(2), 5);
    EXPECT_EQ(s.indexOfCopper(3), -1);
    ASSERT_NE(s.copper(1), nullptr);
    EXPECT_EQ(s.copper(1)->planeNet, "GND");
    EXPECT_EQ(s.copper(7), nullptr);
    // Copper and dielectric only: 2 x 35 + 2 x 17.5 + 2 x 210.4 + 1065 = 1590.8 um. The two 20 um
    // masks are left out; with them the sum would be 1630.8 um.
    EXPECT_NEAR(s.thickness(), 0.0015908, 1e-12);
}

TEST(HsStackup, Presets) {
    const auto& presets = HS::stackupPresets();
    // ASSERT stops the test here on a wrong count, since the code below indexes the list up to 4.
    ASSERT_EQ(presets.size(), 5u);
    const char* ids[] = {"2l-1.6", "4l-1.6-7628", "4l-1.6-2116", "6l-1.6", "8l-1.6"};
    const char* names[] = {"2 layers, 1.6 mm FR-4", "4 layers, 1.6 mm, 7628 prepreg",
                           "4 layers, 1.6 mm, thin 2116 prepreg", "6 layers, 1.6 mm", "8 layers, 1.6 mm"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(presets[i].id, ids[i]);
        EXPECT_EQ(presets[i].name, names[i]);
        EXPECT_EQ(presets[i].stackup.source, std::string("preset: ") + names[i]);
        // A preset is not a stack-up stated by the board, and its source text says which preset it
        // came from.
        EXPECT_FALSE(presets[i].stackup.stated);
    }
    EXPECT_EQ(presets[0].description,
              "The common two-layer board. B.Cu counts as the reference plane ONLY if it is a near-solid GND pour "
              "under the high-speed tracks; 50 ohm then needs a ~3 mm track.");
    EXPECT_EQ(presets[1].description,
              "A typical pooled-prototype four-layer board: signal / GND / power / signal with ~0.2 mm prepreg "
              "under the outer layers (50 ohm is ~0.35 mm).");
    EXPECT_EQ(presets[2].description,
              "Thinner prepreg (~0.12 mm) under the outer layers: narrower 50 ohm tracks (~0.2 mm), easier to fan "
              "out of fine-pitch parts.");
    EXPECT_EQ(presets[3].description,
              "Signal / GND / signal / power / GND / signal: two outer microstrip layers and one stripline layer "
              "between GND and power.");
    EXPECT_EQ(presets[4].description,
              "Signal / GND / signal / power / GND / signal / GND / signal: every signal layer next to a plane.");

    const std::string mask = " | 2e-05 | -1 | LPI solder mask | 3.8 0.025\n";
    const std::string outer = " | 3.5e-05 | ", inner = " | 1.75e-05 | ";
    // Builds the dump line for a copper layer. Copper carries er 4.3 and tanD 0.02 as well,
    // although validate ignores its er. A null plane means that the layer is not a plane.
    auto cu = [](const std::string& name, const std::string& thick, int bl, const char* plane) {
        return "cu " + name + thick + std::to_string(bl) + (plane ? std::string(" plane ") + plane : "") +
               " | copper | 4.3 0.02\n";
    };
    auto diel = [](const char* name, const char* material, const char* t, const char* er) {
        return std::string("diel ") + name + " | " + t + " | -1 | " + material + " | " + er + " 0.02\n";
    };
    const char* pp = "FR-4 prepreg";
    EXPECT_EQ(dump(presets[0].stackup), "mask F.Mask" + mask + cu("F.Cu", outer, 0, nullptr) +
                                            diel("Core", "FR-4", "0.00151", "4.4") + cu("B.Cu", outer, 31, "GND") +
                                            "mask B.Mask" + mask);
    EXPECT_EQ(dump(presets[1].stackup),
              "mask F.Mask" + mask + cu("F.Cu", outer, 0, nullptr) + diel("Prepreg 7628", pp, "0.0002104", "4.4") +
                  cu("In1.Cu", inner, 1, "GND") + diel("Core", "FR-4", "0.001065", "4.6") +
                  cu("In2.Cu", inner, 2, "PWR") + diel("Prepreg 7628", pp, "0.0002104", "4.4") +
                  cu("B.Cu", outer, 31, nullptr) + "mask B.Mask" + mask);
    EXPECT_EQ(dump(presets[2].stackup),
              "mask F.Mask" + mask + cu("F.Cu", outer, 0, nullptr) + diel("Prepreg 2116", pp, "0.0001193", "4.3") +
                  cu("In1.Cu", inner, 1, "GND") + diel("Core", "FR-4", "0.001265", "4.6") +
                  cu("In2.Cu", inner, 2, "PWR") + diel("Prepreg 2116", pp, "0.0001193", "4.3") +
                  cu("B.Cu", outer, 31, nullptr) + "mask B.Mask" + mask);
    EXPECT_EQ(dump(presets[3].stackup),
              "mask F.Mask" + mask + cu("F.Cu", outer, 0, nullptr) + diel("Prepreg", pp, "1e-04", "4.2") +
                  cu("In1.Cu", inner, 1, "GND") + diel("Core", "FR-4", "3e-04", "4.5") +
                  cu("In2.Cu", inner, 2, nullptr) + diel("Prepreg", pp, "0.00056", "4.3") +
                  cu("In3.Cu", inner, 3, "PWR") + diel("Core", "FR-4", "3e-04", "4.5") +
                  cu("In4.Cu", inner, 4, "GND") + diel("Prepreg", pp, "1e-04", "4.2") +
                  cu("B.Cu", outer, 31, nullptr) + "mask B.Mask" + mask);
    EXPECT_EQ(dump(presets[4].stackup),
              "mask F.Mask" + mask + cu("F.Cu", outer, 0, nullptr) + diel("Prepreg", pp, "9e-05", "4.2") +
                  cu("In1.Cu", inner, 1, "GND") + diel("Core", "FR-4", "2e-04", "4.5") +
                  cu("In2.Cu", inner, 2, nullptr) + diel("Prepreg", pp, "2e-04", "4.3") +
                  cu("In3.Cu", inner, 3, "PWR") + diel("Core", "FR-4", "0.00025", "4.5") +
                  cu("In4.Cu", inner, 4, "GND") + diel("Prepreg", pp, "2e-04", "4.3") +
                  cu("In5.Cu", inner, 5, nullptr) + diel("Core", "FR-4", "2e-04", "4.5") +
                  cu("In6.Cu", inner, 6, "GND") + diel("Prepreg", pp, "9e-05", "4.2") +
                  cu("B.Cu", outer, 31, nullptr) + "mask B.Mask" + mask);
}

TEST(HsStackup, TypicalStackups) {
    HS::Stackup four = HS::typicalStackup(4, 0.0016);
    ASSERT_EQ(four.layers.size(), 9u);
    // Only the dielectrics stretch to reach the requested thickness; copper keeps its own.
    // 0.000105 is the copper (2 x 35 + 2 x 17.5 um) and 0.0014858 the preset's dielectric (2 x
    // 210.4 + 1065 um), so 1495 / 1485.8 gives about 1.00619.
    const double scale = (0.0016 - 0.000105) / 0.0014858;
    EXPECT_NEAR(scale, 1.00619, 1e-5);
    EXPECT_DOUBLE_EQ(four.layers[2].thickness, 0.0002104 * scale);
    EXPECT_DOUBLE_EQ(four.layers[4].thickness, 0.001065 * scale);
    EXPECT_NEAR(four.layers[2].thickness, 0.0002117, 1e-7);
    EXPECT_NEAR(four.layers[4].thickness, 0.0010716, 1e-7);
    EXPECT_NEAR(four.thickness(), 0.0016, 1e-15);
    EXPECT_EQ(four.layers[2].name, "Prepreg 7628");
    EXPECT_FALSE(four.stated);
    EXPECT_EQ(four.source, "assumed: typical 4-layer, 1.60 mm");

    HS::Stackup three = HS::typicalStackup(3, 0.0016);
    // No preset has three layers, so the stack is generated: equal dielectrics between the copper
    // layers and a GND plane on In1.Cu. The two thicknesses are taken from the result, because
    // their last digits depend on rounding, and are checked with a tolerance below.
    EXPECT_EQ(dump(three),
              "mask F.Mask | 2e-05 | -1 | LPI solder mask | 3.8 0.025\n"
              "cu F.Cu | 3.5e-05 | 0 | copper | 4.3 0.02\n"
              "diel Prepreg | " + num(three.layers[2].thickness) + " | -1 | FR-4 | 4.4 0.02\n"
              "cu In1.Cu | 1.75e-05 | 1 plane GND | copper | 4.3 0.02\n"
              "diel Prepreg | " + num(three.layers[4].thickness) + " | -1 | FR-4 | 4.4 0.02\n"
              "cu B.Cu | 3.5e-05 | 31 | copper | 4.3 0.02\n"
              "mask B.Mask | 2e-05 | -1 | LPI solder mask | 3.8 0.025\n");
    // Copper takes 2 x 35 + 17.5 = 87.5 um of the 1600, and the remaining 1512.5 um is split over
    // two dielectrics: 756.25 um each.
    EXPECT_NEAR(three.layers[2].thickness, 0.00075625, 1e-15);
    EXPECT_NEAR(three.layers[4].thickness, 0.00075625, 1e-15);
    EXPECT_EQ(three.validate(), "");

    // Counts below one are raised to one, which leaves a single copper layer between two masks.
    // With no dielectric to stretch, the requested thickness shows only in the source text.
    for (int n : {0, 1, -5}) {
        HS::Stackup one = HS::typicalStackup(n, 0.001);
        ASSERT_EQ(one.layers.size(), 3u) << n;
        EXPECT_EQ(one.layers[1].name, "F.Cu");
        EXPECT_EQ(one.source, "assumed: typical 1-layer, 1.00 mm");
    }
    // A thickness of zero leaves the preset's dielectric unscaled at 1.51 mm, while the source
    // text still prints the value that was asked for.
    HS::Stackup two = HS::typicalStackup(2, 0);
    EXPECT_EQ(two.layers[2].thickness, 0.00151);
    EXPECT_EQ(two.source, "assumed: typical 2-layer, 0.00 mm");

    HS::Stackup five = HS::typicalStackup(5, 0.0016);
    // Inner layers are numbered up from 1, and the last copper layer is 31 whatever the count.
    EXPECT_EQ(five.copperLayers(), (std::vector<int>{0, 1, 2, 3, 31}));
    EXPECT_TRUE(five.copper(1)->plane);
    EXPECT_FALSE(five.copper(2)->plane);
    EXPECT_TRUE(five.copper(3)->plane);
    // Generated dielectrics are not all named alike: index 4 lies between In1.Cu and In2.Cu, index
    // 8 directly above B.Cu.
    EXPECT_EQ(five.layers[4].name, "Core");
    EXPECT_EQ(five.layers[8].name, "Prepreg");

    // Board layers end at 31: a count above 32 builds 32 copper layers, each on its own layer.
    HS::Stackup many = HS::typicalStackup(100, 0.005);
    EXPECT_EQ(many.copperCount(), 32);
    EXPECT_EQ(many.validate(), "");
    EXPECT_EQ(many.source, "assumed: typical 32-layer, 5.00 mm");
    EXPECT_EQ(HS::typicalStackup(32, 0.005).copperLayers().back(), 31);
}

TEST(HsStackup, LayerViews) {
    HS::LayerView f = HS::viewOf(preset("4l-1.6-7628"), 0);
    EXPECT_TRUE(f.supported);
    EXPECT_EQ(f.layer, "F.Cu");
    EXPECT_EQ(f.structure, HS::Structure::Microstrip);
    EXPECT_EQ(f.pairStructure, HS::Structure::CoupledMicrostrip);
    EXPECT_EQ(f.spec.h, 0.0002104);
    EXPECT_DOUBLE_EQ(f.spec.er, 4.4);
    EXPECT_EQ(f.spec.mask, 0.00002);
    EXPECT_EQ(f.spec.mask_er, 3.8);
    EXPECT_EQ(f.spec.thickness, 0.000035);
    EXPECT_EQ(f.referenceBelow, "In1.Cu (GND)");
    EXPECT_EQ(f.referenceAbove, "");
    // Depth is measured from the top of the outer copper, so F.Cu is at zero even though mask lies
    // over it.
    EXPECT_EQ(f.depth, 0);
    EXPECT_TRUE(f.notes.empty());

    HS::LayerView s = HS::viewOf(preset("6l-1.6"), 2);
    EXPECT_TRUE(s.supported);
    EXPECT_EQ(s.structure, HS::Structure::Stripline);
    EXPECT_EQ(s.spec.structure, HS::Structure::Stripline);
    EXPECT_EQ(s.pairStructure, HS::Structure::CoupledStripline);
    // For a stripline, h and er describe the dielectric down to the lower plane, h2 and er2 the
    // one up to the upper plane. The order follows the side and not the distance: here the lower
    // gap of 0.56 mm is the larger one.
    EXPECT_DOUBLE_EQ(s.spec.h, 0.00056);
    EXPECT_DOUBLE_EQ(s.spec.h2, 0.0003);
    EXPECT_DOUBLE_EQ(s.spec.er, 4.3);
    EXPECT_DOUBLE_EQ(s.spec.er2, 4.5);
    EXPECT_DOUBLE_EQ(s.spec.tan_d, 0.02);
    EXPECT_EQ(s.spec.thickness, 0.0000175);
    EXPECT_EQ(s.referenceBelow, "In3.Cu (PWR)");
    EXPECT_EQ(s.referenceAbove, "In1.Cu (GND)");
    // The sum of what lies above In2.Cu: F.Cu, prepreg, In1.Cu and core, 35 + 100 + 17.5 + 300 =
    // 452.5 um. The mask is not counted.
    EXPECT_DOUBLE_EQ(s.depth, 0.000035 + 0.0001 + 0.0000175 + 0.0003);

    HS::Stackup cleared = preset("4l-1.6-7628");
    // Index 3 is In1.Cu. Its planeNet stays "GND", so this also shows that the flag alone decides
    // whether a layer is a reference.
    cleared.layers[3].plane = false;
    HS::LayerView e = HS::viewOf(cleared, 1);
    EXPECT_TRUE(e.supported);
    EXPECT_EQ(e.structure, HS::Structure::EmbeddedMicrostrip);
    // A pair has no embedded variant of its own and falls back to coupled microstrip, whereas the
    // single track is EmbeddedMicrostrip.
    EXPECT_EQ(e.pairStructure, HS::Structure::CoupledMicrostrip);
    EXPECT_DOUBLE_EQ(e.spec.h, 0.001065);
    // With no upper plane, h2 is the dielectric covering the track instead of a distance to a
    // reference.
    EXPECT_DOUBLE_EQ(e.spec.h2, 0.0002104);
    EXPECT_DOUBLE_EQ(e.spec.er, 4.6);
    EXPECT_DOUBLE_EQ(e.spec.er2, 4.4);
    EXPECT_EQ(e.referenceBelow, "In2.Cu (PWR)");
    ASSERT_EQ(e.notes.size(), 1u);
    EXPECT_EQ(e.notes[0], "no plane on the upper side: 0.210 mm of dielectric covers the track (embedded microstrip)");

    // B.Cu of the 4-layer preset without In2's plane flag reaches In1.Cu across In2.Cu.
    HS::Stackup crossed = preset("4l-1.6-7628");
    crossed.layers[5].plane = false;
    HS::LayerView c = HS::viewOf(crossed, 31);
    EXPECT_TRUE(c.supported);
    EXPECT_EQ(c.structure, HS::Structure::Microstrip);
    // The copper of the crossed layer counts towards the height: 210.4 + 17.5 + 1065 = 1292.9 um.
    EXPECT_DOUBLE_EQ(c.spec.h, 0.0002104 + 0.0000175 + 0.001065);
    // The permittivity is the average weighted by thickness over the dielectrics alone, about
    // 4.567; the 17.5 um of copper adds height but no weight.
    EXPECT_NEAR(c.spec.er, (4.4 * 0.0002104 + 4.6 * 0.001065) / (0.0002104 + 0.001065), 1e-12);
    EXPECT_EQ(c.referenceAbove, "In1.Cu (GND)");
    EXPECT_EQ(c.spec.mask, 0.00002);
    EXPECT_EQ(c.notes, (std::vector<std::string>{
                           "In2.Cu lies between B.Cu and its reference In1.Cu (GND): treated as dielectric "
                           "(broadside coupling to it is not modelled)"}));

    HS::LayerView missing = HS::viewOf(preset("4l-1.6-7628"), 7);
    EXPECT_FALSE(missing.supported);
    // The name comes from the board-layer number, so a message can name a layer that the stack-up
    // does not have.
    EXPECT_EQ(missing.layer, "In7.Cu");
    EXPECT_EQ(missing.why, "In7.Cu is not in the stack-up");
    HS::Stackup bare = preset("2l-1.6");
    bare.layers[3].plane = false;
    HS::LayerView none = HS::viewOf(bare, 0);
    EXPECT_FALSE(none.supported);
    EXPECT_EQ(none.why, "no reference plane above or below F.Cu: mark the layer a continuous GND or power pour "
                        "faces as a plane in the stack-up");

    // A plane directly under the track (no dielectric between) cannot be modelled.
    HS::Stackup touching;
    // The empty name makes the view fall back to the board-layer name, "F.Cu". The plane has no
    // net set, so its reference text is the bare name without brackets.
    touching.layers = {layer(Kind::Copper, "", 35e-6, 0), layer(Kind::Copper, "GND", 35e-6, 31)};
    touching.layers[1].plane = true;
    HS::LayerView t = HS::viewOf(touching, 0);
    EXPECT_FALSE(t.supported);
    EXPECT_EQ(t.layer, "F.Cu");
    EXPECT_EQ(t.why, "F.Cu has no dielectric between it and its plane");
    // The reference is filled in even though the view is unsupported, so a caller must check
    // supported and not infer it from the text.
    EXPECT_EQ(t.referenceBelow, "GND");

    // The view supplies the layer's geometry and materials; the caller adds only width and gap.
    // The pair takes the coupled structure, the single track below the plain one with a gap of
    // zero.
    HS::LineSpec pair = s.pairSpecFor(0.0001, 0.00015);
    EXPECT_EQ(pair.structure, HS::Structure::CoupledStripline);
    EXPECT_EQ(pair.width, 0.0001);
    EXPECT_EQ(pair.gap, 0.00015);
    EXPECT_EQ(pair.h, s.spec.h);
    EXPECT_EQ(pair.h2, s.spec.h2);
    EXPECT_EQ(pair.er2, s.spec.er2);
    HS::LineSpec single = s.specFor(0.0002);
    EXPECT_EQ(single.structure, HS::Structure::Stripline);
    EXPECT_EQ(single.width, 0.0002);
    EXPECT_EQ(single.gap, 0);
    EXPECT_EQ(HS::validate(single), "");
}

} // namespace

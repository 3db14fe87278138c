/*
 * Models a board as a top-to-bottom list of layers and works out which planes a track on a given
 * copper layer refers to. Layers come from a caller or from typicalStackup, which copies a
 * matching preset or builds a stack and then stretches its dielectrics to the wanted thickness.
 * viewOf finds the copper layer, walks outwards from it in both directions until a plane or the
 * board edge, and picks a line structure from what the two walks met. The resulting view carries a
 * spec without width or gap, which specFor and pairSpecFor complete on a copy. Nothing here calls
 * validate, so a hand-made stack should pass it before viewOf is used.
 */
#include "hs/stackup.h"

#include "hs/units.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace HS {

// Masks are skipped so that the sum matches the target typicalStackup scales to: copper plus
// dielectric.
double Stackup::thickness() const {
    double t = 0;
    for (const StackLayer& l : layers)
        if (l.kind != StackLayer::Kind::Mask) t += l.thickness;
    return t;
}

int Stackup::copperCount() const {
    int n = 0;
    for (const StackLayer& l : layers)
        if (l.kind == StackLayer::Kind::Copper) ++n;
    return n;
}

int Stackup::indexOfCopper(int boardLayer) const {
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i].kind == StackLayer::Kind::Copper && layers[i].boardLayer == boardLayer)
            return static_cast<int>(i);
    return -1;
}

// The pointer refers into layers, so adding, removing or replacing layers can leave it dangling.
// It is null when no copper layer has that number.
const StackLayer* Stackup::copper(int boardLayer) const {
    int i = indexOfCopper(boardLayer);
    return i < 0 ? nullptr : &layers[static_cast<std::size_t>(i)];
}

std::vector<int> Stackup::copperLayers() const {
    std::vector<int> out;
    for (const StackLayer& l : layers)
        if (l.kind == StackLayer::Kind::Copper) out.push_back(l.boardLayer);
    return out;
}

// Reports one problem at a time, going from the top down; shared board layers are looked for only
// after every layer has passed the other checks.
std::string Stackup::validate() const {
    if (copperCount() == 0) return "the stack-up has no copper layer";
    const StackLayer* previous = nullptr; // the last layer above that is not a mask
    for (const StackLayer& l : layers) {
        // Written as a negated comparison so that NaN is rejected along with zero and negative
        // values; the er test below works the same way.
        if (!(l.thickness > 0)) return l.name + " has no thickness";
        if (l.kind != StackLayer::Kind::Copper && !(l.er >= 1)) return l.name + ": er must be at least 1";
        if (l.kind == StackLayer::Kind::Copper && previous && previous->kind == StackLayer::Kind::Copper)
            return previous->name + " and " + l.name + " touch: put a dielectric between them";
        // Masks do not become the previous layer, so copper, mask, copper still counts as two
        // touching copper layers.
        if (l.kind != StackLayer::Kind::Mask) previous = &l;
    }
    std::set<int> seen;
    for (const StackLayer& l : layers)
        if (l.kind == StackLayer::Kind::Copper && !seen.insert(l.boardLayer).second)
            return "two copper layers share one board layer";
    return "";
}

std::string boardLayerName(int boardLayer) {
    if (boardLayer == 0) return "F.Cu";
    if (boardLayer == kBottomLayer) return "B.Cu";
    if (boardLayer >= 1 && boardLayer <= 30) return "In" + std::to_string(boardLayer) + ".Cu";
    return "?";
}

// Reads back what boardLayerName writes: "In5.Cu" gives 5, since reading stops at the first
// non-digit. "In", "In0" and "In31.Cu" all give -1. Names shorter than two characters are fine,
// because compare then just finds them unequal.
int boardLayerFromName(const std::string& name) {
    if (name == "F.Cu" || name == "Top") return 0;
    if (name == "B.Cu" || name == "Bottom") return kBottomLayer;
    if (name.compare(0, 2, "In") != 0) return -1;
    // The number after "In" as atoi reads it: blanks, a sign, digits.
    std::size_t i = 2;
    while (i < name.size() && (name[i] == ' ' || (name[i] >= '\t' && name[i] <= '\r'))) ++i;
    bool negative = false;
    // Either sign is stepped over, but only a minus is remembered; "In-5" becomes -5 and fails the
    // range check.
    if (i < name.size() && (name[i] == '+' || name[i] == '-')) negative = name[i++] == '-';
    long long v = 0;
    // Digits past 1000 are consumed without being added, so v stays below 10000 and cannot
    // overflow however long the number is. Leading zeros do no harm: "In0005" is 5.
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
        if (v < 1000) v = v * 10 + (name[i] - '0');
    if (negative) v = -v;
    return v >= 1 && v <= 30 ? static_cast<int>(v) : -1;
}

namespace {

StackLayer mask(const char* name) {
    StackLayer l;
    l.kind = StackLayer::Kind::Mask;
    l.name = name;
    l.thickness = 0.00002;
    l.material = "LPI solder mask";
    l.er = 3.8;
    l.tanD = 0.025;
    return l;
}

// A null planeNet makes a signal layer; any other pointer marks the layer as a plane, which is
// what stops walk. Outer copper is 35 um thick, inner copper 17.5 um.
StackLayer copper(int boardLayer, bool outer, const char* planeNet = nullptr) {
    StackLayer l;
    l.kind = StackLayer::Kind::Copper;
    l.name = boardLayerName(boardLayer);
    l.thickness = outer ? 0.000035 : 0.0000175;
    l.boardLayer = boardLayer;
    l.plane = planeNet != nullptr;
    l.planeNet = planeNet ? planeNet : "";
    l.material = "copper";
    return l;
}

StackLayer dielectric(const char* name, const char* material, double thickness, double er) {
    StackLayer l;
    l.kind = StackLayer::Kind::Dielectric;
    l.name = name;
    l.thickness = thickness;
    l.material = material;
    l.er = er;
    l.tanD = 0.02;
    return l;
}

StackupPreset preset(const char* id, const char* name, const char* description, std::vector<StackLayer> layers) {
    StackupPreset p;
    p.id = id;
    p.name = name;
    p.description = description;
    p.stackup.layers = std::move(layers);
    p.stackup.stated = false;
    p.stackup.source = std::string("preset: ") + name;
    return p;
}

// Order matters where layer counts repeat: typicalStackup takes the first match, so four layers
// give the 7628 stack and not the 2116 one.
std::vector<StackupPreset> buildPresets() {
    const char* pp = "FR-4 prepreg";
    std::vector<StackupPreset> out;
    out.push_back(
        preset("2l-1.6", "2 layers, 1.6 mm FR-4",
               "The common two-layer board. B.Cu counts as the reference plane ONLY if it is a near-solid GND pour "
               "under the high-speed tracks; 50 ohm then needs a ~3 mm track.",
               {mask("F.Mask"), copper(kTopLayer, true), dielectric("Core", "FR-4", 0.00151, 4.4),
                copper(kBottomLayer, true, "GND"), mask("B.Mask")}));
    out.push_back(
        preset("4l-1.6-7628", "4 layers, 1.6 mm, 7628 prepreg",
               "A typical pooled-prototype four-layer board: signal / GND / power / signal with ~0.2 mm prepreg under "
               "the outer layers (50 ohm is ~0.35 mm).",
               {mask("F.Mask"), copper(kTopLayer, true), dielectric("Prepreg 7628", pp, 0.0002104, 4.4),
                copper(1, false, "GND"), dielectric("Core", "FR-4", 0.001065, 4.6), copper(2, false, "PWR"),
                dielectric("Prepreg 7628", pp, 0.0002104, 4.4), copper(kBottomLayer, true), mask("B.Mask")}));
    out.push_back(
        preset("4l-1.6-2116", "4 layers, 1.6 mm, thin 2116 prepreg",
               "Thinner prepreg (~0.12 mm) under the outer layers: narrower 50 ohm tracks (~0.2 mm), easier to fan out "
               "of fine-pitch parts.",
               {mask("F.Mask"), copper(kTopLayer, true), dielectric("Prepreg 2116", pp, 0.0001193, 4.3),
                copper(1, false, "GND"), dielectric("Core", "FR-4", 0.001265, 4.6), copper(2, false, "PWR"),
                dielectric("Prepreg 2116", pp, 0.0001193, 4.3), copper(kBottomLayer, true), mask("B.Mask")}));
    out.push_back(preset(
        "6l-1.6", "6 layers, 1.6 mm",
        "Signal / GND / signal / power / GND / signal: two outer microstrip layers and one stripline layer "
        "between GND and power.",
        {mask("F.Mask"), copper(kTopLayer, true), dielectric("Prepreg", pp, 0.0001, 4.2), copper(1, false, "GND"),
         dielectric("Core", "FR-4", 0.0003, 4.5), copper(2, false), dielectric("Prepreg", pp, 0.00056, 4.3),
         copper(3, false, "PWR"), dielectric("Core", "FR-4", 0.0003, 4.5), copper(4, false, "GND"),
         dielectric("Prepreg", pp, 0.0001, 4.2), copper(kBottomLayer, true), mask("B.Mask")}));
    out.push_back(preset(
        "8l-1.6", "8 layers, 1.6 mm",
        "Signal / GND / signal / power / GND / signal / GND / signal: every signal layer next to a plane.",
        {mask("F.Mask"), copper(kTopLayer, true), dielectric("Prepreg", pp, 0.00009, 4.2), copper(1, false, "GND"),
         dielectric("Core", "FR-4", 0.0002, 4.5), copper(2, false), dielectric("Prepreg", pp, 0.0002, 4.3),
         copper(3, false, "PWR"), dielectric("Core", "FR-4", 0.00025, 4.5), copper(4, false, "GND"),
         dielectric("Prepreg", pp, 0.0002, 4.3), copper(5, false), dielectric("Core", "FR-4", 0.0002, 4.5),
         copper(6, false, "GND"), dielectric("Prepreg", pp, 0.00009, 4.2), copper(kBottomLayer, true),
         mask("B.Mask")}));
    return out;
}

} // namespace

// The list is built on the first call, and C++ makes that initialisation thread-safe. The
// reference stays valid until static objects are destroyed at program exit.
const std::vector<StackupPreset>& stackupPresets() {
    static const std::vector<StackupPreset> presets = buildPresets();
    return presets;
}

// Counts outside 1 to 32 are clamped, and the source text names the clamped count.
Stackup typicalStackup(int copperLayers, double x) {
    // Board layers end at 31, so no more than 32 copper layers.
    const int n = std::clamp(copperLayers, 1, 32);
    Stackup s;
    const StackupPreset* match = nullptr;
    for (const StackupPreset& p : stackupPresets()) {
        if (p.stackup.copperCount() == n) {
            match = &p;
            break;
        }
    }
    if (match) {
        // Copied, because the scaling below changes thicknesses and the shared presets must stay
        // as they are.
        s.layers = match->stackup.layers;
    } else {
        // Board thickness less copper, split evenly over the n - 1 gaps. For 3 layers and 1.6 mm:
        // (1.6 - 0.0875) / 2 = 0.75625 mm. The 0.05 mm floor keeps d positive when the copper uses
        // up the whole thickness; fmax also returns the floor if x is NaN. The max calls cover n =
        // 1, where the loop adds no dielectric.
        const double d = std::fmax((x - (0.00007 + std::max(n - 2, 0) * 0.0000175)) / std::max(n - 1, 1), 0.00005);
        s.layers.push_back(mask("F.Mask"));
        for (int i = 0; i < n; ++i) {
            const bool outer = i == 0 || i == n - 1;
            const int boardLayer = i == 0 ? kTopLayer : (i == n - 1 ? kBottomLayer : i);
            // Odd inner layers become GND planes, so every even inner layer has a plane directly
            // above it. With 5 layers, In1 and In3 are planes and In2 is a signal layer between
            // them.
            const bool plane = !outer && i % 2 == 1;
            s.layers.push_back(copper(boardLayer, outer, plane ? "GND" : nullptr));
            if (i + 1 < n) {
                StackLayer l = dielectric(i == 0 || i == n - 2 ? "Prepreg" : "Core", "FR-4", d, 4.4);
                s.layers.push_back(l);
            }
        }
        s.layers.push_back(mask("B.Mask"));
    }
    // Only dielectrics are stretched, so copper has to be totalled separately and taken off the
    // target first.
    double c = 0, dsum = 0;
    for (const StackLayer& l : s.layers) {
        if (l.kind == StackLayer::Kind::Copper) c += l.thickness;
        else if (l.kind == StackLayer::Kind::Dielectric) dsum += l.thickness;
    }
    // Without this test a thickness no greater than the copper would give zero or negative
    // dielectrics, and a single copper layer would divide by zero. In those cases the thicknesses
    // stay as they are.
    if (x > c && dsum > 0) {
        // For the 4-layer preset at 1.6 mm: copper 0.105 mm, dielectric 1.4858 mm, so scale is
        // 1.495 / 1.4858, about 1.006. A built stack held at the floor is also brought back down
        // here when x exceeds the copper.
        const double scale = (x - c) / dsum;
        for (StackLayer& l : s.layers)
            if (l.kind == StackLayer::Kind::Dielectric) l.thickness *= scale;
    }
    s.stated = false;
    s.source = "assumed: typical " + std::to_string(n) + "-layer, " + fixed(x * 1000, 2) + " mm";
    return s;
}

// Works on a copy, so one view can serve many widths.
LineSpec LayerView::specFor(double width) const {
    LineSpec s = spec;
    s.width = width;
    return s;
}

LineSpec LayerView::pairSpecFor(double width, double gap) const {
    LineSpec s = spec;
    // The stored spec names the single-track structure, so a pair has to replace it.
    s.structure = pairStructure;
    s.width = width;
    s.gap = gap;
    return s;
}

namespace {

// What one walk away from a copper layer met on its way to a plane.
struct Side {
    bool found = false;
    std::string plane;        // "In1.Cu (GND)"
    double h = 0;             // to the plane: dielectric plus crossed copper
    double erT = 0, tanT = 0, dielT = 0;
    double cover = 0;         // dielectric before the first copper layer
    bool sawDielectric = false;
    bool crossed = false;
    std::string crossedName;
    double maskThickness = 0;
    double maskEr = 3.5;
    bool touched = false;     // met a dielectric or copper layer

    // Average weighted by thickness: 0.2 mm at 4.2 and 0.3 mm at 4.5 give 4.38. The fallback
    // avoids dividing by zero when no dielectric was met.
    double er() const { return dielT > 0 ? erT / dielT : 4.3; }
    double tanD() const { return dielT > 0 ? tanT / dielT : 0.02; }
};

// Collects one side of the layer at index from; step is -1 for up and +1 for down. It ends at the
// first plane, or at the board edge with found still false, and the sums gathered so far remain
// usable for the open side.
Side walk(const Stackup& stackup, int from, int step) {
    Side side;
    const int count = static_cast<int>(stackup.layers.size());
    for (int i = from + step; i >= 0 && i < count; i += step) {
        const StackLayer& l = stackup.layers[static_cast<std::size_t>(i)];
        if (l.kind == StackLayer::Kind::Mask) {
            // Only a mask lying directly on the starting copper coats the track; one met after
            // other layers is ignored.
            if (!side.touched) {
                side.maskThickness = l.thickness;
                side.maskEr = l.er;
            }
            continue;
        }
        side.touched = true;
        if (l.kind == StackLayer::Kind::Dielectric) {
            side.sawDielectric = true;
            // cover stops growing at the first copper, while h continues to the plane. Crossing
            // 0.2 mm of dielectric, 0.0175 mm of signal copper and 0.3 mm of dielectric gives
            // cover 0.2 mm and h 0.5175 mm.
            if (!side.crossed) side.cover += l.thickness;
            side.h += l.thickness;
            side.erT += l.er * l.thickness;
            side.tanT += l.tanD * l.thickness;
            side.dielT += l.thickness;
            continue;
        }
        if (l.plane) {
            side.found = true;
            side.plane = l.planeNet.empty() ? l.name : l.name + " (" + l.planeNet + ")";
            return side;
        }
        // Keeps the name of the nearest crossed layer only, even if several are crossed.
        if (!side.crossed) side.crossedName = l.name;
        side.crossed = true;
        side.h += l.thickness;
    }
    return side;
}

// Needs a side that found its plane, since the note names it, and v.layer must already hold its
// final name.
void crossedNote(LayerView& v, const Side& s) {
    if (!s.crossed) return;
    v.notes.push_back(s.crossedName + " lies between " + v.layer + " and its reference " + s.plane +
                      ": treated as dielectric (broadside coupling to it is not modelled)");
}

} // namespace

// The view starts unsupported, so the early returns only have to set why. Two planes give a
// stripline; one gives a microstrip, embedded if dielectric lies on the open side.
LayerView viewOf(const Stackup& stackup, int boardLayer) {
    LayerView v;
    v.boardLayer = boardLayer;
    v.layer = boardLayerName(boardLayer);
    const int index = stackup.indexOfCopper(boardLayer);
    if (index < 0) {
        v.why = v.layer + " is not in the stack-up";
        return v;
    }
    const StackLayer& cu = stackup.layers[static_cast<std::size_t>(index)];
    // The stack-up's own name for the layer replaces the standard one, so later messages use it.
    if (!cu.name.empty()) v.layer = cu.name;
    for (int i = 0; i < index; ++i) {
        const StackLayer& l = stackup.layers[static_cast<std::size_t>(i)];
        if (l.kind != StackLayer::Kind::Mask) v.depth += l.thickness;
    }
    v.spec.thickness = cu.thickness;
    const Side up = walk(stackup, index, -1);
    const Side down = walk(stackup, index, +1);
    if (up.found && down.found) {
        v.supported = true;
        v.structure = v.spec.structure = Structure::Stripline;
        v.pairStructure = Structure::CoupledStripline;
        // h and er describe the side below, h2 and er2 the side above. In the 6-layer preset, In2
        // gets h 0.56 mm down to In3 and h2 0.3 mm up to In1.
        v.spec.h = down.h;
        v.spec.h2 = up.h;
        v.spec.er = down.er();
        v.spec.er2 = up.er();
        v.spec.tan_d = (down.tanD() + up.tanD()) / 2;
        v.referenceBelow = down.plane;
        v.referenceAbove = up.plane;
        crossedNote(v, up);
        crossedNote(v, down);
    } else if (up.found || down.found) {
        // If only one side has a plane, that side sets h and er; the other decides between plain
        // and embedded microstrip.
        const Side& ref = down.found ? down : up;
        const Side& open = down.found ? up : down;
        v.supported = true;
        v.spec.h = ref.h;
        v.spec.er = ref.er();
        v.spec.tan_d = ref.tanD();
        (down.found ? v.referenceBelow : v.referenceAbove) = ref.plane;
        crossedNote(v, ref);
        v.pairStructure = Structure::CoupledMicrostrip;
        // Dielectric on the open side means the track is buried, so h2 holds its cover. Otherwise
        // only a mask can coat it, and a missing mask leaves the thickness at 0.
        if (open.sawDielectric) {
            v.structure = v.spec.structure = Structure::EmbeddedMicrostrip;
            v.spec.h2 = open.cover;
            v.spec.er2 = open.er();
            std::string note = "no plane on the ";
            note += down.found ? "upper" : "lower";
            note += " side: ";
            note += fixed(open.cover * 1000, 3);
            note += " mm of dielectric covers the track (embedded microstrip)";
            v.notes.push_back(note);
        } else {
            v.structure = v.spec.structure = Structure::Microstrip;
            v.spec.mask = open.maskThickness;
            v.spec.mask_er = open.maskEr;
        }
    } else {
        v.why = "no reference plane above or below " + v.layer +
                ": mark the layer a continuous GND or power pour faces as a plane in the stack-up";
        return v;
    }
    // A plane directly against the copper gives h = 0, so the support granted above is withdrawn
    // here.
    if (!(v.spec.h > 0)) {
        v.supported = false;
        v.why = v.layer + " has no dielectric between it and its plane";
    }
    return v;
}

} // namespace HS

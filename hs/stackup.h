#pragma once
// Stack-ups, board layer names, the preset stack-ups and the line cross-section that a track
// on each copper layer sees. Lengths in metres. Board layers: 0 "F.Cu", 1 to 30 the inner
// layers from the top ("In1.Cu" ...), 31 "B.Cu", -1 none.

#include "hs/line_model.h"

#include <string>
#include <vector>

namespace HS {

// The outer board layers; inner layers are 1 to 30.
inline constexpr int kTopLayer = 0;
inline constexpr int kBottomLayer = 31;

struct StackLayer {
    enum class Kind { Copper = 0, Dielectric = 1, Mask = 2 };
    Kind kind = Kind::Copper;
    std::string name;
    double thickness = 0;
    int boardLayer = -1;   // copper only
    bool plane = false;    // a continuous plane, reference of the tracks next to it
    std::string planeNet;
    std::string material;
    double er = 4.3;       // dielectric and mask
    double tanD = 0.02;    // dielectric and mask
};

struct Stackup {
    std::vector<StackLayer> layers; // top to bottom, masks included
    bool stated = false;            // the person confirmed it
    std::string source;             // where it came from

    // Copper and dielectric thickness (masks left out).
    double thickness() const;
    int copperCount() const;
    // Index in `layers` of the first copper layer on that board layer, -1 when none.
    int indexOfCopper(int boardLayer) const;
    const StackLayer* copper(int boardLayer) const;
    // Board layers of the copper layers, top to bottom.
    std::vector<int> copperLayers() const;
    // The first problem of the stack-up; empty when it is usable.
    std::string validate() const;
};

struct StackupPreset {
    std::string id;
    std::string name;
    std::string description;
    Stackup stackup; // not stated; source "preset: " + name
};

// How one copper layer is modelled for the line solvers.
struct LayerView {
    int boardLayer = -1;
    std::string layer;
    bool supported = false;
    std::string why; // reason when not supported
    Structure structure = Structure::Microstrip;            // single track
    Structure pairStructure = Structure::CoupledMicrostrip; // pair
    LineSpec spec;   // width and gap 0: filled by specFor and pairSpecFor
    std::string referenceBelow; // "In1.Cu (GND)"
    std::string referenceAbove;
    double depth = 0;           // everything above the layer's top surface but the mask
    std::vector<std::string> notes;

    LineSpec specFor(double width) const;
    LineSpec pairSpecFor(double width, double gap) const;
};

// "F.Cu", "In5.Cu", "B.Cu"; "?" for any other layer.
std::string boardLayerName(int boardLayer);
// "F.Cu"/"Top" 0, "B.Cu"/"Bottom" 31, "In" + 1..30 (+ anything); -1 otherwise. Case-sensitive.
int boardLayerFromName(const std::string& name);

// The five presets, built once and never changed.
const std::vector<StackupPreset>& stackupPresets();
// The stack-up assumed for a board of `copperLayers` layers (1 to 32) and the thickness:
// a preset of that layer count or a built stack, its dielectrics scaled to the thickness.
Stackup typicalStackup(int copperLayers, double thickness);
LayerView viewOf(const Stackup& stackup, int boardLayer);

} // namespace HS

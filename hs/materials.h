#pragma once
// A small built-in library of printed-circuit laminates with their data-sheet Dk and Df, and
// their values at any frequency: the data sheet's, interpolated in log frequency between its
// points, or the wideband Debye model outside them.

#include "hs/constraints.h"

#include <string>
#include <vector>

namespace HS::Materials {

struct Point {
    double frequency = 0;  // Hz
    double dk = 0;
    double df = 0;
};

struct Material {
    std::string id;      // lower case, vendor-product
    std::string name;
    std::string family;  // "FR-4", "Mid loss", "Low loss", "RF"
    std::vector<Point> points;  // ascending frequency
    Basis basis = Basis::Vendor;
    std::string source;
    std::string note;
    double design_dk = 0;  // the vendor's Dk for impedance; 0 none
};

struct Value {
    double dk = 0;
    double df = 0;
    std::string note;  // how the value was obtained
};

// The six laminates, built on first use; pointers into it stay valid.
const std::vector<Material>& library();
// A laminate by a loosely written name; null when none matches.
const Material* find(const std::string& name);
Value at(const Material& material, double frequency);
// Dk and Df at `frequency` from one data point at `reference`.
Value djordjevicSarkar(double dk, double df, double reference, double frequency);
// design_dk when stated, else Dk at 1 GHz.
double impedanceDk(const Material& material);
// Df at 1 GHz.
double stackDf(const Material& material);

} // namespace HS::Materials

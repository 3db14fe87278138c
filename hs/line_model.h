#pragma once
// The transmission-line model shared by the line solvers: line structures with their id
// texts, one line cross-section and its input check, and the fabrication tolerances.

#include <string>

namespace HS {

enum class Structure : int {
    Microstrip = 0,
    EmbeddedMicrostrip = 1,
    Stripline = 2,
    CoupledMicrostrip = 3,
    CoupledStripline = 4,
    Cpwg = 5, // grounded coplanar waveguide
};

// "microstrip", "embedded_microstrip", "stripline", "coupled_microstrip",
// "coupled_stripline", "cpwg"; "?" out of range.
const char* structureId(Structure structure);
// Exact, case-sensitive match of one of the six ids; false leaves `out` untouched.
bool structureFromId(const std::string& id, Structure& out);

// One line cross-section, lengths in metres.
struct LineSpec {
    Structure structure = Structure::Microstrip;
    double width = 0;          // track width
    double thickness = 35e-6;  // copper thickness
    double gap = 0;            // edge-to-edge gap of a pair, the slot of a cpwg
    double h = 0;              // dielectric height to the plane below
    double h2 = 0;             // to the upper plane (stripline) or the cover (embedded); 0 none
    double er = 4.3;           // permittivity below
    double er2 = 0;            // permittivity above; 0 the same as er
    double tan_d = 0.02;       // loss tangent
    double mask = 0;           // solder mask over the track; 0 none
    double mask_er = 3.5;      // solder-mask permittivity
};

// The first problem of the cross-section as a message; empty when it is usable.
std::string validate(const LineSpec& spec);

// The board house's fabrication tolerances, plus-minus percent.
struct FabTolerance {
    double width_pct = 0;
    double height_pct = 0;
    double er_pct = 0;
    double thickness_pct = 0;
    bool stated = false; // the board house's own figures, not typical ones
};

} // namespace HS

#pragma once
// The transmission-line model shared by the line solvers: line structures with their id
// texts, one line cross-section and its input check, the fabrication tolerances, and the
// computed quantities (estimates) and line results the solvers answer with.

#include <string>
#include <vector>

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
// "Microstrip", "Embedded microstrip", "Stripline", "Edge-coupled microstrip",
// "Edge-coupled stripline", "Grounded coplanar waveguide"; "?" out of range.
const char* structureName(Structure structure);
// The two edge-coupled pairs (not cpwg).
bool isCoupled(Structure structure);
// Stripline and coupled stripline: a plane above and below.
bool isStriplineFamily(Structure structure);
// The structures with a gap: the two pairs and cpwg.
bool hasGap(Structure structure);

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

// The first problem of the cross-section as a message; empty when it is usable. Non-finite
// lengths and permittivities, a negative mask and a mask permittivity below 1 are refused
// after the dimension checks.
std::string validate(const LineSpec& spec);

// The board house's fabrication tolerances, plus-minus percent.
struct FabTolerance {
    double width_pct = 0;
    double height_pct = 0;
    double er_pct = 0;
    double thickness_pct = 0;
    bool stated = false; // the board house's own figures, not typical ones
};

// One computed quantity with how it was found and where the method holds.
struct Estimate {
    double value = 0;               // SI units
    std::string unit;               // "ohm", "m"; empty for ratios
    std::string method_id;          // stable id of the method
    std::string method;             // one line for people
    std::string formula;
    std::vector<std::string> assumptions;
    std::string domain;             // validity domain as text
    bool in_domain = true;          // every validity test passed
    std::string domain_note;        // failed tests joined by "; "
    double uncertainty = 0;         // relative, 0.01 is 1 %

    // The value is positive and finite.
    bool ok() const;
};

// Everything one line analysis produces; the coupled estimates stay default (value 0) for
// single-line structures.
struct LineResult {
    Estimate z0;
    Estimate eps_eff;
    Estimate zdiff;
    Estimate zcomm;
    Estimate zodd;
    Estimate zeven;
    Estimate eps_eff_odd;
    Estimate eps_eff_even;
    double delay = 0;      // s/m; 0 not computed
    double delay_odd = 0;  // s/m
    double delay_even = 0; // s/m
    double inductance = 0; // H/m
    double capacitance = 0; // F/m
    std::vector<std::string> notes;

    // zdiff when it is ok, else z0.
    const Estimate& primary() const;
};

} // namespace HS

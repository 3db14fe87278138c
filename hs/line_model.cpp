/*
 * Turns line structures into ids and display names and back, answers which structures have a gap
 * or a second plane, and checks a cross-section. The id switch is the single source of the id
 * texts, since the reverse lookup searches through it. The gap and plane questions also decide
 * which dimensions the check demands.
 */
#include "hs/line_model.h"

#include <cmath>

namespace HS {

const char* structureId(Structure structure) {
    switch (structure) {
    case Structure::Microstrip: return "microstrip";
    case Structure::EmbeddedMicrostrip: return "embedded_microstrip";
    case Structure::Stripline: return "stripline";
    case Structure::CoupledMicrostrip: return "coupled_microstrip";
    case Structure::CoupledStripline: return "coupled_stripline";
    case Structure::Cpwg: return "cpwg";
    }
    return "?";
}

bool structureFromId(const std::string& id, Structure& out) {
    // The bound is the highest enumerator value. A structure added after Cpwg needs it raised, or
    // its id is written but not recognised.
    for (int v = 0; v <= 5; ++v) {
        Structure s = static_cast<Structure>(v);
        if (id == structureId(s)) {
            out = s;
            return true;
        }
    }
    return false;
}

const char* structureName(Structure structure) {
    switch (structure) {
    case Structure::Microstrip: return "Microstrip";
    case Structure::EmbeddedMicrostrip: return "Embedded microstrip";
    case Structure::Stripline: return "Stripline";
    case Structure::CoupledMicrostrip: return "Edge-coupled microstrip";
    case Structure::CoupledStripline: return "Edge-coupled stripline";
    case Structure::Cpwg: return "Grounded coplanar waveguide";
    }
    return "?";
}

bool isCoupled(Structure s) { return s == Structure::CoupledMicrostrip || s == Structure::CoupledStripline; }

bool isStriplineFamily(Structure s) { return s == Structure::Stripline || s == Structure::CoupledStripline; }

bool hasGap(Structure s) { return isCoupled(s) || s == Structure::Cpwg; }

// Returns at the first failed rule, so order decides the message. Tests written as !(x > 0) also
// refuse NaN, which compares false with everything.
std::string validate(const LineSpec& spec) {
    const Structure s = spec.structure;
    if (!(spec.width > 0)) return "track width must be positive";
    if (spec.thickness < 0) return "copper thickness cannot be negative";
    if (!(spec.h > 0)) return "dielectric height must be positive";
    if (!(spec.er >= 1)) return "dielectric constant must be at least 1";
    if (!(spec.er2 == 0 || spec.er2 >= 1)) return "upper dielectric constant must be at least 1";
    if (isStriplineFamily(s) && !(spec.h2 > 0))
        return "stripline needs a plane above (h2 > 0)";
    if (s == Structure::EmbeddedMicrostrip && !(spec.h2 > 0))
        return "embedded microstrip needs a cover thickness (h2 > 0)";
    if (hasGap(s) && !(spec.gap > 0)) return "the gap must be positive";
    // Catches a unit slip: a width of 1.5 meant as millimetres would be a track 1.5 m wide.
    if (spec.width > 1 || spec.h > 1 || spec.gap > 1) return "dimensions look like millimetres given as metres";
    // Picks up what the comparisons above let through, such as a NaN thickness, an infinite er or
    // a NaN h2 on a plain microstrip. It must precede the mask test below, which NaN would pass.
    for (double v : {spec.width, spec.thickness, spec.gap, spec.h, spec.h2, spec.mask, spec.er, spec.er2, spec.mask_er})
        if (!std::isfinite(v)) return "dimensions and dielectric constants must be finite numbers";
    if (spec.mask < 0) return "solder-mask thickness cannot be negative";
    if (!(spec.mask_er >= 1)) return "solder-mask dielectric constant must be at least 1";
    return "";
}

bool Estimate::ok() const { return value > 0 && std::isfinite(value); }

// The reference points into this LineResult, so it must not outlive it.
const Estimate& LineResult::primary() const { return zdiff.ok() ? zdiff : z0; }

} // namespace HS

#pragma once
// Closed-form line impedance, width and gap synthesis, and the impedance spread at the board
// house's fabrication tolerances. Pure functions; nothing here throws or keeps state.

#include "hs/line_model.h"

namespace HS {

// The closed-form analysis of one cross-section; a refused spec comes back with `z0` saying
// why (value 0, in_domain false) and that text as the only note.
LineResult analyze(const LineSpec& spec);
// K(k)/K(k'), k' = sqrt(1 - k^2), by the arithmetic-geometric mean; k is clamped into (0, 1).
double ellipticRatio(double k);
// Impedance of a zero-thickness strip of width w centred between planes b apart.
double striplineZ0Exact(double w, double b, double er);

// The track width (m) at which the primary impedance equals `target` (ohm); value 0 and the
// advice in domain_note when no width in the search range reaches it.
Estimate solveWidth(LineSpec spec, double target);
// The gap (m) at which the primary impedance equals `target`; pairs and cpwg only.
Estimate solveGap(LineSpec spec, double target);

struct ToleranceRange {
    bool valid = false;     // nominal and both corners analysed
    double nominal = 0;     // ohm, rescaled to the reference when one was given
    double low = 0;         // ohm
    double high = 0;        // ohm
    LineSpec low_corner;    // wider, thicker copper; thinner dielectric; higher er
    LineSpec high_corner;   // narrower, thinner copper; thicker dielectric; lower er
    std::string note;       // which tolerances were used
};

// The primary impedance at the two extreme tolerance corners. A `reference` above 0 (such as
// a field-solved impedance) rescales the spread to it.
ToleranceRange toleranceRange(const LineSpec& spec, const FabTolerance& tol, double reference);

} // namespace HS

#pragma once
// Closed-form engineering estimates on top of the line model: delay and skew, reflection,
// edge bandwidth, critical length, wavelength, roughness, loss per metre, via-stub resonance
// and the crosstalk of a coupled pair. SI units throughout; pure functions.

#include "hs/line_model.h"

#include <string>
#include <vector>

namespace HS::Est {

struct Reflection {
    double gamma = 0;
    double vswr = 1;
    double return_loss_db = 0;
    double mismatch_loss_db = 0;
    double transmission = 1;
    std::string formula = "Gamma = (ZL - Z0) / (ZL + Z0)";
};

struct Bandwidth {
    double bandwidth = 0;  // Hz, 0.35/tr
    double knee = 0;       // Hz, 0.5/tr
    std::vector<std::string> notes;
};

struct Loss {
    double alpha_c = 0;     // dB/m
    double alpha_d = 0;     // dB/m
    double total = 0;       // dB/m
    double skin_depth = 0;  // m
    double rs = 0;          // ohm
    std::vector<std::string> assumptions;
    std::string formula;
    double uncertainty = 0.3;
};

struct StubResonance {
    double resonance = 0;  // Hz
    double max_knee = 0;   // Hz
    std::string formula = "f = c0 / (4 L sqrt(er))";
    std::vector<std::string> notes;
};

struct Crosstalk {
    double kb_saturated = 0;
    double fext = 0;               // at most 0.5
    double saturation_length = 0;  // m
    double next = 0;
    std::vector<std::string> assumptions;
};

// Delay per metre, sqrt(max(eps_eff, 1)) / c0.
double tpd(double epsEff);
Estimate delay(double length, double epsEff);
Estimate skew(double lengthA, double lengthB, double epsEff);
Reflection reflection(double z0, double zl);
Bandwidth bandwidth(double rise);
Estimate criticalLength(double rise, double epsEff, double fraction);
double wavelength(double frequency, double epsEff);
// Hammerstad's roughness factor, 1 to 2; exactly 1 unless both arguments are above 0.
double roughnessFactor(double rq, double skinDepth);
// Loss per metre of the line `line` analysed from `spec`; rq the RMS roughness (0 smooth).
Loss loss(const LineSpec& spec, const LineResult& line, double frequency, double conductivity, double rq,
          bool differential);
StubResonance viaStub(double stubLength, double er);
Crosstalk crosstalk(const LineResult& pair, double parallelLength, double rise);

} // namespace HS::Est

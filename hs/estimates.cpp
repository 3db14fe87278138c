/*
 * Computes line timing, reflection, loss, stub and crosstalk figures from closed formulas, each
 * function depending on its arguments alone. tpd is the shared base for delay, and through it
 * skew, and for criticalLength. loss and crosstalk instead read an already analysed LineResult and
 * check that the values they need are ok before using them. Where an input is checked and fails,
 * the result struct comes back with its default values, so callers have to tell that case apart
 * themselves.
 */
#include "hs/estimates.h"

#include "hs/units.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace HS::Est {

namespace {

constexpr double kC0 = 299792458.0;
constexpr double kMu0 = 1.25663706212e-6;
constexpr double kDbPerNeper = 8.686;
constexpr double k2OverPi = 0.6366197723675814;
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

// fmax raises values below 1 to 1 and also replaces NaN by 1. An eps_eff of 4 gives about 6.67 ns
// per metre.
double tpd(double epsEff) { return std::sqrt(std::fmax(epsEff, 1.0)) / kC0; }

Estimate delay(double length, double epsEff) {
    Estimate e;
    e.value = length * tpd(epsEff);
    e.unit = "s";
    e.method_id = "tpd-sqrt-eeff";
    e.method = "Propagation delay of a TEM / quasi-TEM line";
    e.formula = "t = L sqrt(eps_eff) / c0";
    e.assumptions = {"eps_eff of the structure the length runs on", "no dispersion"};
    e.uncertainty = 0.02;
    return e;
}

Estimate skew(double lengthA, double lengthB, double epsEff) {
    // Reuses delay for the value, unit, assumptions and uncertainty, then relabels the method. One
    // eps_eff serves both lengths, so lines on different structures need two delay calls instead.
    Estimate e = delay(std::fabs(lengthA - lengthB), epsEff);
    e.method_id = "skew-length-difference";
    e.method = "Time skew from a length difference on one structure";
    e.formula = "dt = |La - Lb| sqrt(eps_eff) / c0";
    return e;
}

Reflection reflection(double z0, double zl) {
    Reflection r;
    if (!(z0 > 0)) return r;
    // An open end is handled apart because infinity over infinity would be NaN. With 50 ohm into
    // 75 ohm gamma is 0.2, which gives a VSWR of 1.5 and a return loss of about 14 dB.
    r.gamma = std::isinf(zl) ? 1 : (zl - z0) / (z0 + zl);
    const double g = std::fabs(r.gamma);
    // Full reflection, from an open or a short, would divide by zero here and take the logarithm
    // of zero in the mismatch loss; both are infinite instead.
    r.vswr = g >= 1 ? kInf : (1 + g) / (1 - g);
    r.return_loss_db = r.gamma == 0 ? kInf : -20 * std::log10(g);
    r.mismatch_loss_db = g >= 1 ? kInf : -10 * std::log10(1 - g * g);
    // Voltage at the load relative to the incident wave: 2 at an open end, 0 at a short.
    r.transmission = 1 + r.gamma;
    return r;
}

Bandwidth bandwidth(double rise) {
    Bandwidth b;
    if (!(rise > 0)) return b;
    b.bandwidth = 0.35 / rise;
    b.knee = 0.5 / rise;
    b.notes = {"10-90 % rise time", "0.35/tr holds for a single-pole (Gaussian-like) edge; 0.5/tr is Johnson & "
                                    "Graham's knee, above which the spectrum falls fast"};
    return b;
}

Estimate criticalLength(double rise, double epsEff, double fraction) {
    Estimate e;
    // A 1 ns edge with fraction 1/6 and eps_eff 4 gives about 25 mm.
    e.value = rise * fraction / tpd(epsEff);
    e.unit = "m";
    e.method_id = "critical-length-fraction";
    e.method = "Critical length: line delay equals a fraction of the rise time";
    e.formula = "Lcrit = tr * " + fixed(fraction, 3) + " / tpd";
    e.assumptions = {"the fraction (" + fixed(fraction, 3) + ") is a convention: 1/6 is common, some use 1/4 or 1/10",
                     "below it reflections settle within the edge; above it treat the line as a transmission line"};
    return e;
}

double wavelength(double frequency, double epsEff) {
    return frequency > 0 ? kC0 / (frequency * std::sqrt(std::fmax(epsEff, 1.0))) : 0;
}

double roughnessFactor(double rq, double skinDepth) {
    if (!(rq > 0) || !(skinDepth > 0)) return 1;
    const double x = rq / skinDepth;
    // The arctangent times 2/pi stays below 1, which keeps the factor below 2. Roughness equal to
    // the skin depth gives about 1.61.
    return 1 + k2OverPi * std::atan(1.4 * x * x);
}

Loss loss(const LineSpec& spec, const LineResult& line, double frequency, double sigma, double rq, bool differential) {
    Loss r;
    // The odd mode is used only when both of its values are ok; otherwise a differential request
    // falls back to the single-ended values, and the assumptions text names the mode actually
    // used.
    const bool odd = differential && line.zodd.ok() && line.eps_eff_odd.ok();
    double z = 0, eps = 0;
    if (odd) {
        z = line.zodd.value;
        eps = line.eps_eff_odd.value;
    } else if (line.z0.ok() && line.eps_eff.ok()) {
        z = line.z0.value;
        eps = line.eps_eff.value;
    } else {
        return r;
    }
    if (!(frequency > 0)) return r;
    const double f = frequency;
    r.skin_depth = 1 / std::sqrt(kPi * f * kMu0 * sigma);
    r.rs = std::sqrt(kPi * f * kMu0 / sigma);
    const double k = rq > 0 && r.skin_depth > 0 ? roughnessFactor(rq, r.skin_depth) : 1;
    // Sheet resistance over the width gives ohms per metre, and dividing by 2 Z0 gives nepers per
    // metre. Smooth copper with sigma 5.8e7 at 1 GHz has rs of about 8.25 mohm, so a 0.2 mm wide
    // 50 ohm line loses about 3.6 dB/m.
    r.alpha_c = k * (r.rs / spec.width) / (2 * z) * kDbPerNeper;
    const double er = spec.er;
    // Weights the dielectric loss by the part of the field inside the board: er 4 with eps_eff 3
    // gives 8/9. Striplines are wholly filled and take 1, as does er close to 1, where the divisor
    // would vanish.
    const double q = er > 1.0001 && !isStriplineFamily(spec.structure) ? er * (eps - 1) / (eps * (er - 1)) : 1;
    r.alpha_d = kPi * f * std::sqrt(eps) * spec.tan_d * q / kC0 * kDbPerNeper;
    r.total = r.alpha_c + r.alpha_d;
    r.formula = "alpha_c = Rs/(2 Z0 w), Rs = sqrt(pi f mu0 / sigma); alpha_d = pi f sqrt(eps_eff) tanD q / c0";
    r.assumptions.push_back(rq > 0 ? "copper roughness Rq " + formatLength(rq, LengthUnit::Um, 2) +
                                         ": conductor loss x " + fixed(k, 2) + " (Hammerstad)"
                                   : "smooth copper: roughness adds 20-50 % to conductor loss above ~1 GHz");
    r.assumptions.push_back(odd ? "differential (odd-mode) loss: Zodd and the odd mode's eps_eff; the current crowding "
                                  "between the two tracks is not modelled"
                                : "single-ended mode");
    r.assumptions.push_back("tanD " + fixed(spec.tan_d, 4) + " and er at this frequency as given");
    std::string skin = "skin depth " + fixed(r.skin_depth * 1e6, 2);
    if (r.skin_depth > spec.thickness && spec.thickness > 0)
        skin += " exceeds the copper: below the skin-effect regime the DC resistance dominates";
    r.assumptions.push_back(skin);
    r.assumptions.push_back("a rough estimate: within ~30 %");
    return r;
}

StubResonance viaStub(double stubLength, double er) {
    StubResonance r;
    if (!(stubLength > 0)) return r;
    // The barrel resonates where it is a quarter wavelength long: a 1 mm stub in er 4 gives about
    // 37.5 GHz, and max_knee is then about 9.4 GHz.
    r.resonance = kC0 / (4 * stubLength * std::sqrt(std::fmax(er, 1.0)));
    r.max_knee = r.resonance * 0.25;
    r.notes = {"the barrel as an open quarter-wave stub in the board's er", "pad and antipad capacitance lower it further",
               "keep the signal's knee frequency well below the resonance (a quarter is a common margin)"};
    return r;
}

Crosstalk crosstalk(const LineResult& pair, double length, double rise) {
    Crosstalk x;
    if (!pair.zeven.ok() || !pair.zodd.ok()) return x;
    const double ze = pair.zeven.value, zo = pair.zodd.value;
    // Even and odd impedances of 60 and 40 ohm give 0.1; equal impedances mean no coupling and
    // give 0.
    x.kb_saturated = (ze - zo) / (2 * (ze + zo));
    const double t = (pair.delay_even + pair.delay_odd) * 0.5;
    // Backward crosstalk stops growing once the round trip over the coupled length lasts as long
    // as the edge. At 6 ns/m a 0.3 ns edge saturates after 25 mm, so 10 mm of coupling yields 0.4
    // of the saturated value.
    x.saturation_length = t > 0 ? rise / (2 * t) : 0;
    x.next = x.saturation_length > 0 ? x.kb_saturated * std::min(length / x.saturation_length, 1.0) : x.kb_saturated;
    // Driven by the arrival difference of the two modes, with the sign dropped: 0.02 ns apart on a
    // 0.3 ns edge gives about 0.033.
    x.fext = rise > 0 ? std::fabs(pair.delay_even * length - pair.delay_odd * length) / (2 * rise) : 0;
    x.fext = std::min(x.fext, 0.5);
    x.assumptions = {"both lines matched at both ends (Z0 = sqrt(Ze Zo))", "lossless, linear ramp edge of the given rise time",
                     "FEXT is zero in a homogeneous dielectric (stripline): the modes travel together",
                     "a guide to spacing, not a substitute for a coupled simulation of the real topology"};
    return x;
}

} // namespace HS::Est

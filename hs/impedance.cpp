/*
 * Computes impedance, effective permittivity and delay of printed transmission lines from
 * closed-form formulas, and inverts them for a width or a gap. An analysis validates the
 * specification, hands it to the routine of its structure, then derives delay, inductance and
 * capacitance from what that routine filled in. The routines build an estimate with method, domain
 * and uncertainty and copy it onto their values; leaving the domain marks an estimate but does not
 * stop the calculation. The width and gap solvers and the tolerance corners rerun the whole
 * analysis on changed copies of the specification.
 */
#include "hs/impedance.h"

#include "hs/units.h"

#include <algorithm>
#include <cmath>

namespace HS {

namespace {

constexpr double kEta0 = 376.730313668;
constexpr double kEta0Over2Pi = 59.95849163282242;
constexpr double k60Pi = 188.49555921538757;
constexpr double kC0 = 299792458.0;
constexpr double k4e = 10.87312731383618;
constexpr double k2PiMinus6 = 0.28318530717958623;

double sq(double x) { return x * x; }

// A failed validity test flags the estimate and adds its text; the value is still computed.
void outside(Estimate& e, const std::string& text) {
    e.in_domain = false;
    if (!e.domain_note.empty()) e.domain_note += "; ";
    e.domain_note += text;
}

// Closed range; NaN fails.
bool within(double x, double lo, double hi) { return x >= lo && x <= hi; }

// Arithmetic-geometric mean of 1 and b, a fast route to K(k) = pi / (2 agm(k')). b = 0.5 goes to
// 0.75 and 0.7071 and settles near 0.7284. b must be above 0, where the two means meet.
double agm(double b) {
    double a = 1;
    for (int i = 0; i < 40 && std::fabs(a - b) > 1e-15 * a; ++i) {
        const double next = (a + b) / 2;
        b = std::sqrt(a * b);
        a = next;
    }
    return a;
}

// Hammerstad-Jensen single-line functions of a normalised width x for one permittivity.
struct Hj {
    double er;

    double z01(double x) const {
        const double f = 6 + k2PiMinus6 * std::exp(-std::pow(30.666 / x, 0.7528));
        return kEta0Over2Pi * std::log(f / x + std::sqrt(1 + 4 / (x * x)));
    }
    static double a(double x) {
        const double x4 = sq(sq(x));
        return 1 + std::log((x4 + sq(x / 52)) / (x4 + 0.432)) / 49 + std::log(1 + std::pow(x / 18.1, 3)) / 18.7;
    }
    double b() const { return 0.564 * std::pow((er - 0.9) / (er + 3), 0.053); }
    double e(double x) const { return (er + 1) / 2 + ((er - 1) / 2) * std::pow(1 + 10 / x, -a(x) * b()); }
    double zl(double x) const { return z01(x) / std::sqrt(e(x)); }
    // The width increase of a thick strip in the dielectric (Δur) and in air (Δu1).
    void thickness(double u, double t1, double& du1, double& dur) const {
        du1 = dur = 0;
        if (!(t1 > 0)) return;
        du1 = (t1 / kPi) * std::log(1 + k4e * sq(std::tanh(std::sqrt(6.517 * u))) / t1);
        // The dielectric reduces the correction: the factor is 1 at er = 1 and tends to 0.5 for
        // large er; er = 5 gives 0.5 * (1 + 1 / cosh 2) = 0.633. The clamp keeps the root real for
        // er below 1.
        dur = 0.5 * (1 + 1 / std::cosh(std::sqrt(std::max(er - 1, 0.0)))) * du1;
    }
};

// Two widths are needed because eps_eff is C / Cair: u1 is the strip's effective width in air, ur
// the one in the dielectric, never larger. The squared ratio is therefore at most 1, and exactly 1
// without copper thickness.
void hjMicrostrip(double w, double t, double h, double er, double& z0, double& epsEff) {
    const Hj hj{er};
    const double u = w / h, t1 = t / h;
    double du1 = 0, dur = 0;
    hj.thickness(u, t1, du1, dur);
    const double u1 = u + du1, ur = u + dur;
    z0 = hj.z01(ur) / std::sqrt(hj.e(ur));
    epsEff = hj.e(ur) * sq(hj.z01(u1) / hj.z01(ur));
}

// b is the plane spacing and must exceed t. Zero copper goes to the exact solution, as the
// fringing term would take log(0). A wide strip is a plate capacitor plus the fringing width cf, a
// narrow one a round wire of diameter d: w = 0.2, t = 0.035, b = 0.435 gives 0.2 / 0.4 = 0.5, the
// wide form.
double cohnStripline(double w, double t, double b, double erx) {
    if (!(t > 0)) return striplineZ0Exact(w, b, erx);
    if (w / (b - t) >= 0.35) {
        const double cf = (2 * b * std::log((2 * b - t) / (b - t)) - t * std::log(b * b / sq(b - t) - 1)) / kPi;
        return kEta0 * (b - t) / (4 * std::sqrt(erx) * (w + cf));
    }
    const double big = t > w ? t : w;
    const double m = t > w ? w / t : t / w;
    const double d = (big / 2) * (1 + (m / kPi) * (1 + std::log(4 * kPi / m)) + 0.236 * std::pow(m, 1.65));
    return kEta0 / (2 * kPi * std::sqrt(erx)) * std::log(4 * b / (kPi * d));
}

double upperEr(const LineSpec& s) { return s.er2 > 0 ? s.er2 : s.er; }

Estimate microstripMeta(const LineSpec& s, bool airAbove) {
    Estimate e;
    e.unit = "ohm";
    e.method_id = "hammerstad-jensen-1980";
    e.method = "Hammerstad & Jensen (1980), quasi-static microstrip with thickness correction";
    e.formula = "Z0 = Z01(u_r)/sqrt(eps_eff(u_r)); Z01(u) = eta0/(2 pi) ln(f(u)/u + sqrt(1 + 4/u^2)), u = w/h";
    e.domain = "0.01 <= w/h <= 100, 1 <= er <= 128, t/h <= 0.25";
    e.uncertainty = 0.01;
    e.assumptions = {"quasi-static (no dispersion): eps_eff rises a little at multi-GHz", "lossless",
                     "infinite ground plane and dielectric width"};
    if (airAbove) e.assumptions.push_back("air above the trace");
    if (s.mask > 0)
        e.assumptions.push_back("solder mask (" + metresText(s.mask) +
                                ") NOT modelled: it typically lowers Z0 by 1-3 ohm; the field solver includes it");
    const double wh = s.width / s.h, th = s.thickness / s.h;
    if (!within(wh, 0.01, 100)) outside(e, "w/h " + fixed(wh, 2) + " outside 0.01-100");
    if (!within(s.er, 1, 128)) outside(e, "er outside 1-128");
    if (!(th <= 0.25)) outside(e, "t/h " + fixed(th, 2) + " above 0.25");
    return e;
}

// The thickness-weighted permittivity of a stripline's two dielectrics.
double averagedEr(const LineSpec& s) {
    // Half the copper thickness is counted with each dielectric: er 4 over 0.2 and er2 3 over 0.1
    // without copper give (0.8 + 0.3) / 0.3 = 3.67.
    const double t = s.thickness;
    return (s.er * (s.h + t / 2) + upperEr(s) * (s.h2 + t / 2)) / std::max((s.h + t / 2) + (s.h2 + t / 2), 1e-12);
}

Estimate striplineMeta(const LineSpec& s, bool coupled, double erav) {
    Estimate e;
    e.unit = "ohm";
    const double t = s.thickness;
    if (coupled) {
        e.method_id = "cohn-1955-coupled";
        e.method = "Cohn (1955) coupled stripline, exact for t = 0, thickness by the single-line ratio";
        e.formula = "Z0e,o = eta0/(4 sqrt(er)) K(k'e,o)/K(ke,o); ke = tanh(pi w/2b) tanh(pi (w+s)/2b), ko = tanh(pi "
                    "w/2b) coth(pi (w+s)/2b)";
        e.domain = "t/b <= 0.25, w/b >= 0.05";
        // Grows with copper thickness relative to the gap, as the modes come from a zero-thickness
        // solution: t = 0.035 and gap 0.15 give 0.01 + 0.035 = 0.045.
        e.uncertainty = 0.01 + 0.15 * t / std::max(s.gap, 1e-12);
    } else {
        e.method_id = "cohn-1955";
        e.method = "Cohn (1954) stripline: thick-strip / equivalent-round-wire forms";
        e.formula = "Z0 = eta0 (b-t) / (4 sqrt(er) (w + Cf)) for w/(b-t) >= 0.35, else eta0/(2 pi sqrt(er)) ln(4b/(pi "
                    "d))";
        e.domain = "t/b <= 0.25";
        e.uncertainty = 0.015;
    }
    e.assumptions = {"quasi-static, lossless", "planes infinitely wide", "homogeneous dielectric between the planes"};
    const double erc = upperEr(s);
    if (std::fabs(erc - s.er) > 0.01)
        e.assumptions.push_back("two dielectrics (er " + fixed(s.er, 2) + " / " + fixed(erc, 2) +
                                ") averaged by thickness: er " + fixed(erav, 2));
    if (std::fabs(s.h - s.h2) > 0.02 * std::max(s.h, s.h2)) {
        e.assumptions.push_back("offset (h " + metresText(s.h) + " / h2 " + metresText(s.h2) +
                                "): parallel combination of two centred striplines");
        e.uncertainty += 0.02;
    }
    const double b = s.h + t + s.h2;
    if (!(t / b <= 0.25)) outside(e, "t/b " + fixed(t / b, 2) + " above 0.25");
    if (coupled && !(s.width / b >= 0.05)) outside(e, "w/b " + fixed(s.width / b, 2) + " below 0.05");
    return e;
}

Estimate withValue(Estimate e, double value, const char* unit) {
    e.value = value;
    e.unit = unit;
    return e;
}

// Harmonic mean: each side of an offset strip gives half the capacitance of a centred line with
// its spacing, and impedance goes as 1 / C. 40 and 60 ohm give 48; equal values come back
// unchanged.
double parallel(double a, double b) { return 2 * a * b / (a + b); }

void microstrip(const LineSpec& s, LineResult& r) {
    const Estimate meta = microstripMeta(s, true);
    double z0 = 0, eps = 0;
    hjMicrostrip(s.width, s.thickness, s.h, s.er, z0, eps);
    r.z0 = withValue(meta, z0, "ohm");
    r.eps_eff = withValue(meta, eps, "");
}

// Moves the uncovered line's eps_eff towards the cover's er by n = exp(-2 h2 / h). With h2 = h, n
// is 0.135, so 3.0 under a cover of er 4 becomes 3.86 and Z0 falls to sqrt(3 / 3.86) = 88 %.
// Method and uncertainty must be replaced before withValue copies them.
void embedded(const LineSpec& s, LineResult& r) {
    Estimate meta = microstripMeta(s, false);
    double z0 = 0, e = 0;
    hjMicrostrip(s.width, s.thickness, s.h, s.er, z0, e);
    meta.method_id = "embedded-microstrip-exp";
    meta.method = "Embedded microstrip: Hammerstad & Jensen surface line with an exponential cover factor on eps_eff "
                  "(approximate)";
    meta.formula = "eps_eff' = eps_eff e^(-2 d/h) + er (1 - e^(-2 d/h)); Z0' = Z0 sqrt(eps_eff/eps_eff')";
    meta.uncertainty = 0.05;
    const double erc = upperEr(s);
    meta.assumptions.push_back("cover of " + metresText(s.h2) + " over the trace, er " + fixed(erc, 2) +
                               "; the field solver is the reference for this structure");
    const double n = std::exp(-2 * s.h2 / s.h);
    const double e2 = e * n + erc * (1 - n);
    r.z0 = withValue(meta, z0 * std::sqrt(e / e2), "ohm");
    r.eps_eff = withValue(meta, e2, "");
}

// Treats an offset strip as two centred ones with spacings 2 h + t and 2 h2 + t. The field lies
// wholly in dielectric, so eps_eff is the averaged er itself.
void stripline(const LineSpec& s, LineResult& r) {
    const double erav = averagedEr(s);
    const Estimate meta = striplineMeta(s, false, erav);
    const double t = s.thickness;
    const double z1 = cohnStripline(s.width, t, 2 * s.h + t, erav);
    const double z2 = cohnStripline(s.width, t, 2 * s.h2 + t, erav);
    r.z0 = withValue(meta, parallel(z1, z2), "ohm");
    r.eps_eff = withValue(meta, erav, "");
}

void fillPair(const Estimate& meta, double ze, double zo, double ee, double eo, LineResult& r) {
    r.zeven = withValue(meta, ze, "ohm");
    r.zodd = withValue(meta, zo, "ohm");
    r.zdiff = withValue(meta, 2 * zo, "ohm");
    r.zcomm = withValue(meta, ze / 2, "ohm");
    r.eps_eff_even = withValue(meta, ee, "");
    r.eps_eff_odd = withValue(meta, eo, "");
}

// Fills the single-line z0 and eps_eff first, since the cover step below rescales them, then the
// two modes. The gap must be above 0: it divides in the uncertainty and in dt.
void coupledMicrostrip(const LineSpec& s, LineResult& r) {
    microstrip(s, r);
    Estimate pair = microstripMeta(s, true);
    pair.method_id = "kirschning-jansen-1984";
    pair.method = "Kirschning & Jansen (1984), quasi-static edge-coupled microstrip, Jansen thickness correction";
    pair.formula = "Z0e,o from H&J single line with Kirschning-Jansen Q-factors; Zdiff = 2 Z0o";
    pair.domain = "0.1 <= w/h <= 10, 0.1 <= s/h <= 10, 1 <= er <= 18";
    const double w = s.width, t = s.thickness, h = s.h, er = s.er;
    pair.uncertainty = 0.015 + 0.12 * t / s.gap;
    if (t / s.gap > 0.05)
        pair.assumptions.push_back("copper " + fixed(t / s.gap, 2) +
                                   " of the gap thick: the odd mode's eps_eff is overstated (field in the air between "
                                   "the sidewalls); the field solver is exact here");
    // The flags set by microstripMeta rest on the single-line ranges and must be cleared before
    // the pair's own limits are tested.
    pair.in_domain = true;
    pair.domain_note.clear();
    const double u = w / h, t1 = t / h, g = s.gap / h;
    if (!within(u, 0.1, 10)) outside(pair, "w/h " + fixed(u, 2) + " outside 0.1-10");
    if (!within(g, 0.1, 10)) outside(pair, "s/h " + fixed(g, 2) + " outside 0.1-10");
    if (!within(er, 1, 18)) outside(pair, "er outside 1-18");
    if (!(t1 <= 0.25)) outside(pair, "t/h above 0.25");

    const Hj hj{er};
    double ue = u, uo = u;
    if (t1 > 0) {
        double du1 = 0, dur = 0;
        hj.thickness(u, t1, du1, dur);
        const double dt = t1 / (g * er);
        ue = u + dur * (1 - 0.5 * std::exp(-0.69 * dur / dt));
        uo = ue + dt;
    }
    // As g grows, v tends to ue and the exponential in epsO to 0, so both modes approach the
    // single-line eps_eff; a useful check after a change to the coefficients.
    const double v = ue * (20 + g * g) / (10 + g * g) + g * std::exp(-g);
    double epsE = (er + 1) / 2 + ((er - 1) / 2) * std::pow(1 + 10 / v, -Hj::a(v) * hj.b());
    const double eUo = hj.e(uo);
    const double ao = 0.7287 * (eUo - (er + 1) / 2) * (1 - std::exp(-0.179 * uo));
    const double bo = 0.747 * er / (er + 0.15);
    const double co = bo - (bo - 0.207) * std::exp(-0.414 * uo);
    const double dO = 0.593 + 0.694 * std::exp(-0.562 * uo);
    double epsO = ((er + 1) / 2 + ao - eUo) * std::exp(-co * std::pow(g, dO)) + eUo;

    const double eg = std::exp(-g);
    const double q2 = 1 + 0.7519 * g + 0.189 * std::pow(g, 2.31);
    const double q3 = 0.1975 + std::pow(16.6 + std::pow(8.4 / g, 6), -0.387) +
                      std::log(std::pow(g, 10) / (1 + std::pow(g / 3.4, 10))) / 241;
    const auto q4 = [&](double x) {
        return 2 * 0.8695 * std::pow(x, 0.194) / (q2 * (eg * std::pow(x, q3) + (2 - eg) * std::pow(x, -q3)));
    };
    const double q5 = 1.794 + 1.14 * std::log(1 + 0.638 / (g + 0.517 * std::pow(g, 2.43)));
    const double q6 = 0.2305 + std::log(std::pow(g, 10) / (1 + std::pow(g / 5.8, 10))) / 281.3 +
                      std::log(1 + 0.598 * std::pow(g, 1.154)) / 5.1;
    const double q7 = (10 + 190 * g * g) / (1 + 82.3 * g * g * g);
    const double q8 = std::exp(-6.5 - 0.95 * std::log(g) - std::pow(g / 0.15, 5));
    const double q9 = std::log(q7) * (q8 + 1 / 16.5);
    // The odd mode's coupling term, built on q4, which serves the even mode. With strip width and
    // g both 1, q4 = 0.45 and q10 = -0.68, so the denominators below raise Ze and lower Zo; for
    // wide gaps both terms tend to 0.
    const double q10 = (q2 * q4(uo) - q5 * std::exp(std::log(uo) * q6 * std::pow(uo, -q9))) / q2;

    double ze = hj.zl(ue) * std::sqrt(hj.e(ue) / epsE) / (1 - hj.zl(ue) * std::sqrt(hj.e(ue)) * q4(ue) / kEta0);
    double zo = hj.zl(uo) * std::sqrt(eUo / epsO) / (1 - hj.zl(uo) * std::sqrt(eUo) * q10 / kEta0);

    // The embedded line's cover formula is applied to the single line and to each mode with its
    // own eps_eff. The impedances need old over new permittivity, so epsE and epsO are replaced
    // last.
    if (s.h2 > 0) {
        const double erc = upperEr(s);
        const double n = std::exp(-2 * s.h2 / h);
        const double e = r.eps_eff.value, e2 = e * n + erc * (1 - n);
        r.eps_eff.value = e2;
        r.z0.value *= std::sqrt(e / e2);
        pair.method += ", with an exponential dielectric-cover factor (approximate)";
        pair.uncertainty += 0.03;
        pair.assumptions.push_back("covered by " + metresText(s.h2) +
                                   " of dielectric: approximate; the field solver is the reference");
        const double epsE2 = epsE * n + erc * (1 - n), epsO2 = epsO * n + erc * (1 - n);
        ze *= std::sqrt(epsE / epsE2);
        zo *= std::sqrt(epsO / epsO2);
        epsE = epsE2;
        epsO = epsO2;
    }
    fillPair(pair, ze, zo, epsE, epsO, r);
}

void coupledStripline(const LineSpec& s, LineResult& r) {
    stripline(s, r);
    const double erav = averagedEr(s);
    const Estimate pair = striplineMeta(s, true, erav);
    const double w = s.width, t = s.thickness, gap = s.gap;
    const double a = kEta0 / (4 * std::sqrt(erav));
    double ze[2], zo[2];
    const double spacings[2] = {2 * s.h + t, 2 * s.h2 + t};
    for (int i = 0; i < 2; ++i) {
        const double b = spacings[i];
        // k1 * k2 is the even modulus and k1 / k2 the odd one, below 1 because a positive gap
        // makes k2 > k1. The smaller even modulus gives the higher impedance; for a wide gap k2
        // tends to 1 and the modes meet.
        const double k1 = std::tanh(kPi * w / (2 * b)), k2 = std::tanh(kPi * (w + gap) / (2 * b));
        ze[i] = a / ellipticRatio(k1 * k2);
        zo[i] = a / ellipticRatio(k1 / k2);
        if (t > 0) {
            // Thick over thin impedance of a single strip at the same spacing; applying it to both
            // modes assumes that copper thickness affects them alike.
            const double ratio = cohnStripline(w, t, b, erav) / (a * ellipticRatio(1 / std::cosh(kPi * w / (2 * b))));
            ze[i] *= ratio;
            zo[i] *= ratio;
        }
    }
    fillPair(pair, parallel(ze[0], ze[1]), parallel(zo[0], zo[1]), erav, erav, r);
}

void cpwg(const LineSpec& s, LineResult& r) {
    Estimate e;
    e.unit = "ohm";
    e.method_id = "wadell-1991-gcpw";
    e.method = "Wadell (1991) 3.4.3 grounded coplanar waveguide, conformal mapping";
    e.formula = "Z0 = 60 pi / sqrt(eps_eff) / (K(k)/K(k') + K(k3)/K(k3')), k = w/(w+2s), k3 = tanh(pi w/4h)/tanh(pi "
                "(w+2s)/4h)";
    e.domain = "0.1 <= h/w <= 10";
    const double w = s.width, g = s.gap, h = s.h;
    const double k = w / (w + 2 * g);
    const double k3 = std::tanh(kPi * w / (4 * h)) / std::tanh(kPi * (w + 2 * g) / (4 * h));
    const double r1 = ellipticRatio(k), r3 = ellipticRatio(k3);
    const double q = r3 / r1;
    // Mean of air and dielectric weighted by the two mapped capacitance ratios, (r1 + er r3) / (r1
    // + r3), so er = 1 gives 1.
    const double eps = (1 + s.er * q) / (1 + q);
    const double z0 = k60Pi / std::sqrt(eps) / (r1 + r3);
    // Copper in the slots: its walls face each other across the gap and add capacitance the
    // zero-thickness mapping leaves out, so the formula reads high. The walls as parallel plates
    // in air give the share; fringing at their corners adds up to (1 + g/h) of it, and a slot
    // wide against the dielectric drifts the mapping itself.
    const double walls = 2 * std::max(s.thickness, 0.0) / g * z0 * std::sqrt(eps) / kEta0;  // dC / Cair
    // The walls raise C by walls / eps and Cair by walls, and Z0 goes as 1 / sqrt(C Cair). With
    // walls = 0.1 and eps = 2.5 this is sqrt(1.04 * 1.1) - 1 = 7 %. It widens the uncertainty and
    // the note; z0 itself is left as the mapping gives it.
    const double high = std::sqrt((1 + walls / eps) * (1 + walls)) - 1;
    const double spread = (1 + g / h) * high;
    e.uncertainty = 0.03 + 0.02 * std::max(g / h - 1, 0.0) + spread;
    e.assumptions = {spread > 0 ? "zero copper thickness: reads high, by up to " + fixed(spread * 100, 1) +
                                      " % for this copper in the slots"
                                : "zero copper thickness",
                     "coplanar grounds infinitely wide, stitched to the plane below", "quasi-static, lossless"};
    if (s.mask > 0) e.assumptions.push_back("solder mask not modelled");
    const double hw = s.h / s.width;
    if (!within(hw, 0.1, 10)) outside(e, "h/w " + fixed(hw, 2) + " outside 0.1-10");
    r.z0 = withValue(e, z0, "ohm");
    r.eps_eff = withValue(e, eps, "");
}

// Geometric bisection of f(x) = target between lo and hi; NaN without a bracket.
template <class F>
double bisect(const F& f, double target, double lo, double hi, bool decreasing) {
    // The range is split by ratio, not difference, so lo must be above 0: between 1 and 100 the
    // first middle is 10. From a ratio of 8000 about 37 halvings reach the stop at 1e-10 relative
    // width.
    const double flo = f(lo), fhi = f(hi);
    if (!std::isfinite(flo) || !std::isfinite(fhi)) return NAN;
    const bool bracket = decreasing ? (flo >= target && fhi <= target) : (flo <= target && fhi >= target);
    if (!bracket) return NAN;
    for (int i = 0; i < 100 && !(hi / lo < 1.0000000001); ++i) {
        const double mid = std::sqrt(lo * hi);
        const double fm = f(mid);
        const bool below = fm <= target;
        if (decreasing == below)
            hi = mid;
        else
            lo = mid;
    }
    return std::sqrt(lo * hi);
}

double primaryOf(const LineSpec& s) { return analyze(s).primary().value; }

// Analyses the solved geometry again so that its own domain flags, uncertainty and assumptions,
// not those of the starting specification, travel with the answer, a length in metres.
Estimate solved(const LineSpec& spec, double value, const std::string& what, double target) {
    const Estimate p = analyze(spec).primary();
    Estimate e = p;
    e.value = value;
    e.unit = "m";
    e.formula = what + " solved for " + fixed(target, 1) + " ohm by bisection on: " + p.formula;
    return e;
}

} // namespace

// K(k) / K(k') with k'^2 = 1 - k^2; it rises with k and is 1 at k = 1/sqrt(2). The clamp keeps k
// off 0 and 1, where one of the two integrals is infinite.
double ellipticRatio(double k) {
    k = std::clamp(k, 1e-300, 0.9999999999999999);
    const double kp = std::sqrt(std::max(1 - k * k, 0.0));
    double kk = 0, kkp = 0;
    if (kp < 1e-8) {
        kk = std::log(4 / kp);
    } else {
        const double c = std::clamp(k, 0.0, 0.999999999999999);
        kk = kPi / (2 * agm(std::sqrt(1 - c * c)));
    }
    // Below 1e-8, k * k vanishes against 1 and kp rounds to 1, so the general form would lose k;
    // the limit ln(4 / k) keeps it.
    if (k < 1e-8) {
        kkp = std::log(4 / k);
    } else {
        const double c = std::min(kp, 0.999999999999999);
        kkp = kPi / (2 * agm(std::sqrt(1 - c * c)));
    }
    return kk / kkp;
}

// At w/b = 0.561 the modulus sech(pi w / 2b) is 1/sqrt(2), so the ratio is 1 and Z0 = eta0 / (4
// sqrt(er)), 94.2 ohm for er = 1. The strip is taken as infinitely thin.
double striplineZ0Exact(double w, double b, double er) {
    return kEta0 / (4 * std::sqrt(er)) * ellipticRatio(1 / std::cosh(kPi * w / (2 * b)));
}

// A refused specification returns at once with z0 at 0, out of domain, and the reason in its note
// and in the notes list. For coupled lines z0, delay, L and C describe one line alone.
LineResult analyze(const LineSpec& spec) {
    LineResult r;
    const std::string refused = validate(spec);
    if (!refused.empty()) {
        r.z0.value = 0;
        r.z0.in_domain = false;
        r.z0.domain_note = refused;
        r.notes.push_back(refused);
        return r;
    }
    switch (spec.structure) {
    case Structure::Microstrip: microstrip(spec, r); break;
    case Structure::EmbeddedMicrostrip: embedded(spec, r); break;
    case Structure::Stripline: stripline(spec, r); break;
    case Structure::CoupledMicrostrip: coupledMicrostrip(spec, r); break;
    case Structure::CoupledStripline: coupledStripline(spec, r); break;
    case Structure::Cpwg: cpwg(spec, r); break;
    }
    if (r.eps_eff.ok()) {
        r.delay = std::sqrt(r.eps_eff.value) / kC0;
        if (r.z0.ok()) {
            r.inductance = r.delay * r.z0.value;
            r.capacitance = r.delay / r.z0.value;
        }
    }
    if (r.eps_eff_odd.ok()) r.delay_odd = std::sqrt(r.eps_eff_odd.value) / kC0;
    if (r.eps_eff_even.ok()) r.delay_even = std::sqrt(r.eps_eff_even.value) / kC0;
    return r;
}

// Impedance falls with width, hence the falling bisection. The range is 0.005 to 40 times the
// dielectric height or plane spacing, with a floor of 1 um: a height of 1.6 mm is searched from 8
// um to 64 mm.
Estimate solveWidth(LineSpec spec, double target) {
    const double b = isStriplineFamily(spec.structure) ? spec.h + spec.thickness + spec.h2 : spec.h;
    const double lo = std::max(0.005 * b, 1e-6), hi = 40 * b;
    const auto f = [&spec](double x) {
        LineSpec s = spec;
        s.width = x;
        return primaryOf(s);
    };
    const double w = bisect(f, target, lo, hi, true);
    if (!std::isfinite(w)) {
        Estimate e;
        e.in_domain = false;
        const double zlo = f(lo), zhi = f(hi);
        if (zlo < target)
            e.domain_note = "even the narrowest width (" + metresText(lo) + ") gives only " + fixed(zlo, 1) +
                            " ohm: use a thicker dielectric or a wider gap";
        else
            e.domain_note =
                "even a " + metresText(hi) + " track gives " + fixed(zhi, 1) + " ohm: use a thinner dielectric";
        return e;
    }
    spec.width = w;
    return solved(spec, w, "width", target);
}

// Impedance rises with the gap, so the bisection is a rising one. For a coupled pair the upper end
// of 30 heights is close to uncoupled lines, which puts a ceiling on the targets a gap can reach.
Estimate solveGap(LineSpec spec, double target) {
    if (!hasGap(spec.structure)) {
        Estimate e;
        e.in_domain = false;
        e.domain_note = "only coupled structures and CPWG have a gap to solve";
        return e;
    }
    const double b = spec.structure == Structure::CoupledStripline ? spec.h + spec.thickness + spec.h2 : spec.h;
    const double lo = std::max(0.01 * b, 1e-6), hi = 30 * b;
    const auto f = [&spec](double x) {
        LineSpec s = spec;
        s.gap = x;
        return primaryOf(s);
    };
    const double g = bisect(f, target, lo, hi, false);
    if (!std::isfinite(g)) {
        Estimate e;
        e.in_domain = false;
        const double zlo = f(lo), zhi = f(hi);
        if (zhi < target)
            e.domain_note = "no gap reaches " + fixed(target, 1) + " ohm at this width (the lines decouple at " +
                            fixed(zhi, 1) + " ohm): make the tracks narrower";
        else
            e.domain_note = "even a " + metresText(lo) + " gap gives " + fixed(zlo, 1) + " ohm: make the tracks wider";
        return e;
    }
    spec.gap = g;
    return solved(spec, g, "gap", target);
}

// Two extreme geometries give the spread. Sign +1 takes wider and thicker copper, thinner
// dielectric and higher er, which push the impedance down; -1 takes the opposite. valid is set
// last, after both corners gave a finite positive value.
ToleranceRange toleranceRange(const LineSpec& spec, const FabTolerance& tol, double reference) {
    ToleranceRange r;
    const double z = primaryOf(spec);
    if (!(z > 0 && std::isfinite(z))) return r;
    const double wp = tol.width_pct / 100, hp = tol.height_pct / 100, ep = tol.er_pct / 100,
                 tp = tol.thickness_pct / 100;
    const auto corner = [&](double sign) {
        LineSpec c = spec;
        c.width = spec.width * (1 + sign * wp);
        c.thickness = spec.thickness * (1 + sign * tp);
        // Track centres stay put, so the gap loses what the width gains: width 0.20 and gap 0.15
        // at +10 % become 0.22 and 0.13. The floor stops the gap from closing.
        if (hasGap(spec.structure)) c.gap = std::max(spec.gap - (c.width - spec.width), 1e-7);
        c.h = spec.h * (1 - sign * hp);
        if (spec.h2 > 0) c.h2 = spec.h2 * (1 - sign * hp);
        c.er = spec.er * (1 + sign * ep);
        if (spec.er2 > 0) c.er2 = spec.er2 * (1 + sign * ep);
        return c;
    };
    r.low_corner = corner(1);
    r.high_corner = corner(-1);
    const double z1 = primaryOf(r.low_corner), z2 = primaryOf(r.high_corner);
    if (!(z1 > 0 && std::isfinite(z1)) || !(z2 > 0 && std::isfinite(z2))) return r;
    // A positive reference for the same line rescales the three figures: 48 against a computed 50
    // gives k = 0.96. The corners thus supply the relative spread and the reference the level.
    const double k = reference > 0 ? reference / z : 1;
    r.nominal = k * z;
    r.low = k * (z2 < z1 ? z2 : z1);
    r.high = k * (z2 > z1 ? z2 : z1);
    r.valid = true;
    r.note = "corners of width +-" + fixed(tol.width_pct, 0) + " %, dielectric +-" + fixed(tol.height_pct, 0) +
             " %, er +-" + fixed(tol.er_pct, 0) + " %, copper +-" + fixed(tol.thickness_pct, 0) + " % (" +
             (tol.stated ? "the board house's" : "typical, not stated") + ")";
    return r;
}

} // namespace HS

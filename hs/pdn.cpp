/*
 * Models a supply rail as parallel branches and works out its impedance over frequency, in SI
 * units throughout. Capacitor models are filled from typical values, impedance sums the branches
 * at one frequency, and analyze runs that over a logarithmic sweep to find the worst point, the
 * peaks and the ranges above the target. Track width and resistance formulas stand beside it.
 * Nothing is shared between calls but constants, and unusable input mostly gives 0 or an empty
 * list instead of an error.
 */
#include "hs/pdn.h"

#include "hs/units.h"

#include <algorithm>
#include <cmath>

namespace HS::Pdn {

namespace {

constexpr double kEps0 = 8.8541878128e-12;
// Caps the density a caller can ask of sweep, and with it the size of the list.
constexpr int kMaxPerDecade = 1000;

std::string si(double v, const char* unit) { return formatSI(v, unit, 3); }

} // namespace

Typical typicalFor(const std::string& package, double c) {
    Typical t;
    static const std::pair<const char*, double> sizes[] = {{"01005", 0.2e-9}, {"0201", 0.3e-9}, {"0402", 0.4e-9},
                                                          {"0603", 0.6e-9},  {"0805", 0.8e-9}, {"1206", 1.0e-9},
                                                          {"1210", 1.0e-9}};
    if (package.empty()) {
        // Without a package the capacitance stands in for size: exactly 22 uF still gets 0.7 nH,
        // anything above gets 2 nH.
        t.esl = c > 22e-6 ? 2e-9 : 0.7e-9;
    } else {
        // Stays for a package name that is not in the table; names must match exactly.
        t.esl = 1.2e-9;
        for (const auto& [name, esl] : sizes)
            if (package == name) t.esl = esl;
    }
    // 100 nF gives 0.03 ohm and 10 uF about 0.0075 ohm. The floor of 1e-12 avoids a division by
    // zero; a capacitance of 0 then ends at the upper clamp, 0.3 ohm.
    t.esr = c > 47e-6 ? 0.05 : std::clamp(0.03 * std::pow(1e-7 / std::max(c, 1e-12), 0.3), 0.003, 0.3);
    t.mounting = 0.5e-9;
    t.note = "typical MLCC values for " + (package.empty() ? std::string("an unknown package") : package) + " (ESL " +
             si(t.esl, "H") + ", ESR " + si(t.esr, "ohm") + ", mounting " + si(t.mounting, "H") +
             "); enter the datasheet's for a real answer";
    return t;
}

Capacitor capacitorOf(const std::string& name, double capacitance, const std::string& package) {
    const Typical t = typicalFor(package, capacitance);
    Capacitor c;
    c.name = name;
    c.capacitance = capacitance;
    c.package = package;
    c.esr = t.esr;
    c.esl = t.esl;
    c.mounting = t.mounting;
    return c;
}

// The mounting inductance counts too: 100 nF with 0.4 nH + 0.5 nH resonates near 16.8 MHz. 0 means
// there is no resonance to give.
double Capacitor::srf() const {
    const double l = esl + mounting;
    if (!(l > 0) || !(capacitance > 0)) return 0;
    return 1 / (2 * kPi * std::sqrt(l * capacitance));
}

// Dividing by the count puts identical parts in parallel. Frequency and capacitance must be above
// 0, since both are divisors; impedance skips capacitors that break this.
std::complex<double> impedanceOf(const Capacitor& c, double f) {
    const double w = 2 * kPi * f;
    const double n = c.count >= 2 ? c.count : 1;
    return std::complex<double>(c.esr, w * (c.esl + c.mounting) - 1 / (w * c.capacitance)) / n;
}

std::complex<double> impedance(const Network& net, double f) {
    const double w = 2 * kPi * f;
    std::complex<double> y(0, 0);
    // A branch of no impedance (a regulator of R = L = 0) shorts the rail.
    if (net.regulator) {
        const std::complex<double> zr(net.regulator_r, w * net.regulator_l);
        if (std::abs(zr) == 0) return {0, 0};
        y += 1.0 / zr;
    }
    for (const Capacitor& c : net.capacitors) {
        if (!(c.capacitance > 0)) continue;
        const std::complex<double> zc = impedanceOf(c, f);
        if (std::abs(zc) == 0) return {0, 0};
        y += 1.0 / zc;
    }
    if (net.plane_capacitance > 0) y += std::complex<double>(0, w * net.plane_capacitance);
    // With no branch at all the rail is open; 1e9 ohm stands for that and avoids dividing by zero.
    if (std::abs(y) == 0) return {1e9, 0};
    return 1.0 / y;
}

// Points are evenly spaced in the logarithm and include both ends: 1 kHz to 100 kHz at 40 per
// decade gives 80 steps, so 81 points.
std::vector<double> sweep(double low, double high, int perDecade) {
    std::vector<double> out;
    if (!(low > 0) || !(high > low) || !std::isfinite(high)) return out;
    const int per = std::clamp(perDecade, 1, kMaxPerDecade);
    const double ratio = high / low;
    // Two finite ends can still overflow here when `low` is tiny, and the step count could not be
    // computed from that.
    if (!std::isfinite(ratio)) return out;
    const int n = std::max(1, static_cast<int>(std::ceil(std::log10(ratio) * per)));
    out.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) out.push_back(low * std::pow(ratio, static_cast<double>(i) / n));
    return out;
}

// 1 V with 5 % ripple and a 2 A step gives 0.025 ohm. A result of 0 means no target, and analyze
// then records no ranges above it.
double targetImpedance(double volts, double ripplePct, double loadStep) {
    if (!(volts > 0) || !(ripplePct > 0) || !(loadStep > 0)) return 0;
    return volts * ripplePct / 100 / loadStep;
}

double planeCapacitance(double area, double spacing, double er) {
    if (!(area > 0) || !(spacing > 0)) return 0;
    return er * kEps0 * area / spacing;
}

Analysis analyze(const Network& net, double target, double low, double high) {
    Analysis a;
    a.target = target;
    a.method = "Lumped PDN: regulator R+L, each capacitor ESR+ESL+mounting+C, plane C, in parallel; |Z(f)|";
    a.assumptions = {"lumped: no plane spreading inductance and no cavity resonances",
                     "no package or on-die capacitance (above ~100 MHz they decide)",
                     "every capacitor connects straight to the plane pair (mounting inductance as stated)"};
    if (net.regulator && net.regulator_typical)
        a.assumptions.push_back("regulator modelled as " + si(net.regulator_r, "ohm") + " + " + si(net.regulator_l, "H") +
                                " (typical, not this regulator)");
    // The sweep reaches a decade beyond the band, though not below 1 kHz, so that points at the
    // band's edges usually have neighbours for the peak test.
    a.frequencies = sweep(std::max(low / 10, 1000.0), high * 10, 40);
    for (double f : a.frequencies) a.magnitudes.push_back(std::abs(impedance(net, f)));
    // The 0.1 % margin keeps an edge point that rounding has put just outside the band.
    const double bandLo = 0.999 * low, bandHi = 1.001 * high;
    bool open = false;
    double start = 0;
    const std::size_t n = a.frequencies.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double f = a.frequencies[i], z = a.magnitudes[i];
        if (!(f >= bandLo && f <= bandHi)) continue;
        if (z > a.worst) {
            a.worst = z;
            a.worst_frequency = f;
        }
        // Strict on the left and not on the right, so a flat top of equal values is recorded once,
        // at its first point.
        if (i > 0 && i + 1 < n && z > a.magnitudes[i - 1] && z >= a.magnitudes[i + 1]) a.anti_resonances.push_back(f);
        if (target > 0) {
            if (!open && z > target) {
                open = true;
                start = f;
            } else if (open && z <= target) {
                open = false;
                a.over_target.emplace_back(start, f);
            }
        }
    }
    // A range still above the target at the end of the band is closed at the band's upper limit.
    if (open) a.over_target.emplace_back(start, high);
    return a;
}

// Solves I = k * rise^0.44 * A^0.725 for the area A in square mils, the exponent being 1/0.725,
// then divides by the thickness in mils and converts to metres. 1 A on an outer layer, 35 um thick
// with a 10 degree rise, needs about 0.30 mm.
double ipc2221Width(double current, double thickness, double rise, bool internal) {
    if (!(current > 0) || !(thickness > 0) || !(rise > 0)) return 0;
    const double k = internal ? 0.024 : 0.048;
    const double area = std::pow(current / (k * std::pow(rise, 0.44)), 1.3793103448275863);
    return area / (thickness / 2.54e-5) * 2.54e-5;
}

// Copper resistivity at 20 degrees C, corrected linearly with temperature: 100 mm of 0.2 mm by 35
// um track has about 0.246 ohm at 20 degrees and 0.295 ohm at 70.
double trackResistance(double length, double width, double thickness, double temperature) {
    if (!(width > 0) || !(thickness > 0)) return 0;
    return 1.724e-8 * (1 + 0.00393 * (temperature - 20)) * length / (width * thickness);
}

} // namespace HS::Pdn

/*
 * Spreads a switching net's clock into harmonics, turns each harmonic's voltage into a loop
 * current and that into a field, and sets the field against a limit line. estimate runs the whole
 * chain for one Limit, asking limitAt for the permitted level at each harmonic frequency. It
 * writes the spectrum and loop-field arithmetic inline, with the same constants as harmonic and
 * differentialMode, so a change to either formula has to be made in both places. The only data
 * that outlives a call is the constant table behind limits.
 */
#include "hs/emc.h"

#include "hs/units.h"

#include <algorithm>
#include <cmath>

namespace HS::Emc {

namespace {

constexpr double kC0 = 299792458.0;
// Bounds the loop in estimate for slow clocks: 100 kHz against a 1 GHz upper edge would ask for
// 10000 harmonics and gets 2000.
constexpr int kMaxHarmonics = 2000;

// Takes radians; returning the limit value 1 near zero avoids 0/0.
double sinc(double x) { return std::fabs(x) < 1e-12 ? 1 : std::sin(x) / x; }

} // namespace

const std::vector<Limit>& limits() {
    // Levels are 20 log10 of the field in uV/m, so 150 uV/m is stored as 43.52. fMin and fMax read
    // the first and last band, so bands must stay in ascending order.
    static const std::vector<Limit> table = {
        {"fcc-b", "FCC Part 15 Class B (3 m)", 3,
         {{30e6, 88e6, 40}, {88e6, 216e6, 43.52182518111363}, {216e6, 960e6, 46.020599913279625},
          {960e6, 1e9, 53.979400086720375}},
         "47 CFR 15.109(a): 100, 150, 200, 500 uV/m at 3 m"},
        {"fcc-a", "FCC Part 15 Class A (10 m)", 10,
         {{30e6, 88e6, 39.0848501887865}, {88e6, 216e6, 43.52182518111363}, {216e6, 960e6, 46.44438589467838},
          {960e6, 1e9, 49.54242509439325}},
         "47 CFR 15.109(b): 90, 150, 210, 300 uV/m at 10 m"},
        {"cispr32-b", "CISPR 32 / EN 55032 Class B (10 m)", 10, {{30e6, 230e6, 30}, {230e6, 1e9, 37}},
         "CISPR 32 class B radiated, 10 m, quasi-peak: 30 dBuV/m to 230 MHz, 37 dBuV/m to 1 GHz"},
        {"cispr32-a", "CISPR 32 / EN 55032 Class A (10 m)", 10, {{30e6, 230e6, 40}, {230e6, 1e9, 47}},
         "CISPR 32 class A radiated, 10 m, quasi-peak: 40 dBuV/m to 230 MHz, 47 dBuV/m to 1 GHz"},
    };
    return table;
}

const Limit* limit(const std::string& id) {
    for (const Limit& l : limits())
        if (l.id == id) return &l;
    return nullptr;
}

double limitAt(const Limit& limit, double f) {
    double level = NAN;
    // The negated comparison also holds while level is NaN, so the first matching band is taken
    // and a later one replaces it only when lower. At 88 MHz fcc-b matches both 40 and 43.52 and
    // yields 40.
    for (const Band& b : limit.bands)
        if (b.f_low <= f && f <= b.f_high && !(level <= b.dbuv_m)) level = b.dbuv_m;
    return level;
}

double fMin(const Limit& limit) { return limit.bands.empty() ? 0 : limit.bands.front().f_low; }
double fMax(const Limit& limit) { return limit.bands.empty() ? 0 : limit.bands.back().f_high; }

// Zero, negative and NaN fields have no usable logarithm and get the floor of -200; 100 uV/m gives
// 40.
double toDbuv(double field) { return field > 0 ? 20 * std::log10(field / 1e-6) : -200; }
double fromDbuv(double level) { return std::pow(10.0, level / 20) * 1e-6; }

// Peak amplitude of the nth Fourier term. A 1 V square wave at 50 % duty with a very short edge
// gives about 0.637 V for n = 1 and practically nothing for n = 2.
double harmonic(double a, double period, double width, double rise, int n) {
    if (!(period > 0) || n < 1) return 0;
    return 2 * a * (width / period) * std::fabs(sinc(n * kPi * width / period)) *
           std::fabs(sinc(n * kPi * rise / period));
}

double differentialMode(double f, double area, double current, double r) {
    return r > 0 ? 2.63e-14 * f * f * area * current / r : 0;
}

double commonMode(double f, double length, double current, double r) {
    return r > 0 ? 1.26e-6 * f * length * current / r : 0;
}

Estimate estimate(const Source& s, const Limit& limit) {
    Estimate e;
    e.assumptions = {"the net toggles as a clock at its fundamental (data: the 1010 pattern, the worst)",
                     "current = harmonic voltage / line impedance (a matched line)",
                     "the loop is the routed length times the height to its return (a pair: times its pitch)",
                     "no cables, enclosure or board resonances; common-mode currents not modelled",
                     "a loop longer than half a wavelength radiates no more than one half a wavelength long"};
    if (s.stripline) e.assumptions.push_back("stripline: fields are mostly held between the planes; real emission is lower");
    // Written as negated comparisons so that NaN is rejected too. The result then has no harmonics
    // and keeps the initial margin of 1e9.
    if (!(s.frequency > 0) || !(s.length > 0) || !(s.height > 0) || !(s.impedance > 0)) return e;
    const double period = 1 / s.frequency;
    const double d = std::clamp(std::isnan(s.duty) ? 0.5 : s.duty, 0.01, 0.99);
    const double width = d * period;
    double tr = s.edge;
    if (!(tr > 0)) {
        tr = 0.1 * period;
        e.assumptions.push_back("edge unknown: taken as 10 % of the period");
    }
    const double top = fMax(limit) / s.frequency;
    // The cap is tested before the cast, so a huge ratio never reaches the conversion to int. A
    // 100 MHz clock against 1 GHz gives 10 harmonics.
    const int count = top >= kMaxHarmonics ? kMaxHarmonics : static_cast<int>(std::floor(std::max(top, 0.0)));
    const double lo = fMin(limit);
    int outside = 0;
    for (int n = 1; n <= count; ++n) {
        const double fn = n * s.frequency;
        if (fn < lo) {
            ++outside;
            continue;
        }
        const double vn = 2 * s.swing * d * std::fabs(sinc(n * kPi * width / period)) * std::fabs(sinc(n * kPi * tr / period));
        // Drops the nulls of the spectrum, such as the even harmonics at 50 % duty, where rounding
        // leaves a tiny residue instead of zero.
        if (vn <= 1e-15) continue;
        // Caps the loop length at half a wavelength in the line's dielectric: with eps_eff 4 at 1
        // GHz that is about 75 mm, however long the route is.
        const double radiating = std::min(s.length, kC0 / (fn * std::sqrt(std::fmax(s.eps_eff, 1.0))) * 0.5);
        const double area = s.height * radiating;
        if (n == 1) e.loop_area = area;
        Harmonic h;
        h.n = n;
        h.frequency = fn;
        h.current = vn / s.impedance;
        if (limit.distance > 0) {
            h.field = 2.63e-14 * fn * fn * area * h.current / limit.distance;
            h.dbuv_m = toDbuv(h.field);
        } else {
            h.dbuv_m = -200;
        }
        h.limit_dbuv_m = limitAt(limit, fn);
        if (std::isnan(h.limit_dbuv_m)) {
            ++outside;
            continue;
        }
        h.margin_db = h.limit_dbuv_m - h.dbuv_m;
        if (h.margin_db < e.worst_margin_db) {
            e.worst_margin_db = h.margin_db;
            e.worst_frequency = fn;
        }
        e.harmonics.push_back(h);
    }
    // The loop never set its area when the fundamental was skipped, so the full routed length
    // times the height is reported.
    if (e.loop_area == 0) e.loop_area = s.length * s.height;
    if (outside > 0)
        e.assumptions.push_back(std::to_string(outside) + " harmonic(s) outside the limit's range (" +
                                formatFrequency(lo, 3) + " to " + formatFrequency(fMax(limit), 3) + ") not screened" +
                                (e.harmonics.empty() ? ": nothing was screened" : ""));
    return e;
}

} // namespace HS::Emc

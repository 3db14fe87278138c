/*
 * Holds a fixed table of laminates and answers for their Dk and Df at a frequency. A loosely
 * written name is resolved to a table entry, whose data points are then used directly,
 * interpolated between neighbours, or extended by a wideband Debye model from the nearest end
 * point. Two shortcuts reduce a laminate to one Dk for impedance and one Df at 1 GHz.
 */
#include "hs/materials.h"

#include "hs/units.h"
#include "hs/units_detail.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace HS::Materials {

namespace {

constexpr double kLn10 = 2.302585092994046;
// The lower and upper corner of the Debye model's band, about 1.6 kHz and 159 GHz as plain
// frequencies.
constexpr double kW1 = 1e4;   // rad/s
constexpr double kW2 = 1e12;  // rad/s

std::string lowerText(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = HS::detail::lowerAscii(c);
    return r;
}

std::complex<double> logTerm(double f) {
    const double w = 2 * kPi * f;
    const std::complex<double> z = std::complex<double>(kW2, w) / std::complex<double>(kW1, w);
    return {std::log(std::abs(z)) / kLn10, std::atan2(z.imag(), z.real()) / kLn10};
}

} // namespace

const std::vector<Material>& library() {
    // The generic FR-4 entry must stay first because find() returns lib.front() for the plain FR-4
    // spellings. Points must rise in frequency, as at() takes the first and last as the limits of
    // the data.
    static const std::vector<Material> lib = {
        {"fr4-generic", "FR-4 (generic)", "FR-4", {{1e9, 4.3, 0.02}}, Basis::RuleOfThumb,
         "typical standard-Tg FR-4: Dk about 4.2-4.5 and Df about 0.02 at 1 GHz (no single datasheet)",
         "Use the board house's laminate when known: Dk varies by +-0.2 between FR-4 brands and builds.", 0},
        {"isola-370hr", "Isola 370HR", "FR-4", {{1e9, 4.04, 0.021}}, Basis::Vendor,
         "Isola 370HR data sheet, core 1x1080 at 58 % resin: Dk 4.04, Df 0.021 at 1 GHz",
         "1x1080, 58 % resin; 1x106 reads 3.81, 1x1067 3.91 at 1 GHz.", 0},
        {"isola-fr408hr", "Isola FR408HR", "Mid loss",
         {{1e8, 3.72, 0.0072}, {1e9, 3.69, 0.0091}, {2e9, 3.68, 0.0092}, {5e9, 3.64, 0.0098}, {1e10, 3.65, 0.0095}},
         Basis::Vendor,
         "Isola FR408HR laminate and prepreg data sheet: Dk / Df at 100 MHz (HP4285A), 1 GHz (HP4291A), 2, 5 and 10 "
         "GHz (Bereskin stripline)",
         "Typical values of the data sheet's reference construction.", 0},
        {"panasonic-megtron6", "Panasonic Megtron 6 (R-5775)", "Low loss", {{1e9, 3.71, 0.002}, {1e10, 3.61, 0.004}},
         Basis::Vendor,
         "Panasonic R-5775 data sheet: Dk 3.71 / Df 0.002 at 1 GHz, 3.61 / 0.004 at 10 GHz (0.75 mm, IPC TM-650; not "
         "guaranteed values)",
         "R-5775(N), the low-Dk variant, reads 3.40 at 1 GHz.", 0},
        {"rogers-ro4350b", "Rogers RO4350B", "RF", {{1e10, 3.66, 0.0037}}, Basis::Vendor,
         "Rogers RO4000 data sheet: design Dk 3.66 (process Dk 3.48 +-0.05 at 10 GHz, clamped stripline), Df 0.0037 at "
         "10 GHz",
         "Impedance is computed with the DESIGN Dk (3.66), as Rogers advises, not the process Dk.", 3.66},
        {"rogers-ro4003c", "Rogers RO4003C", "RF", {{2.5e9, 3.55, 0.0021}, {1e10, 3.55, 0.0027}}, Basis::Vendor,
         "Rogers RO4000 data sheet: design Dk 3.55 (8-40 GHz; process Dk 3.38 +-0.05 at 10 GHz), Df 0.0021 at 2.5 GHz "
         "and 0.0027 at 10 GHz",
         "Impedance is computed with the DESIGN Dk (3.55), as Rogers advises.", 3.55},
    };
    return lib;
}

// Tries the strictest match first: full id or name, then the FR-4 spellings, which are too short
// for the loose name test, then partial matches. In the partial step the table order decides, so
// "rogers" gives RO4350B, the first of the two Rogers entries.
const Material* find(const std::string& name) {
    const std::string key = lowerText(name);
    if (key.empty()) return nullptr;
    const std::vector<Material>& lib = library();
    for (const Material& m : lib)
        if (lowerText(m.id) == key || lowerText(m.name) == key) return &m;
    if (key == "fr4" || key == "fr-4" || key == "fr 4") return &lib.front();
    for (const Material& m : lib) {
        // The id without its vendor: "isola-370hr" gives "370hr", so "370HR core" is found. An id
        // without a hyphen would be used whole, since npos + 1 wraps to 0.
        const std::string tail = m.id.substr(m.id.find('-') + 1);
        if (key.find(tail) != std::string::npos) return &m;
        // The five-character minimum keeps short fragments, such as "ro4", from picking a laminate
        // by chance.
        if (key.size() >= 5 && lowerText(m.name).find(key) != std::string::npos) return &m;
    }
    return nullptr;
}

// Fits the two unknowns of the model to one data point: k from the loss dk * df, then epsInf from
// what remains of dk. With 4.3 and 0.02 at 1 GHz, k is about 0.127 and epsInf about 4.02, which
// gives Dk 4.17 and Df 0.0199 at 10 GHz.
Value djordjevicSarkar(double dk, double df, double reference, double frequency) {
    const std::complex<double> lr = logTerm(reference), lf = logTerm(frequency);
    // The lower limit keeps the divisor above zero when the imaginary part vanishes, as it does at
    // a reference of 0.
    const double k = dk * df / std::max(-lr.imag(), 1e-30);
    const double epsInf = dk - k * lr.real();
    Value v;
    v.dk = epsInf + k * lf.real();
    v.df = -k * lf.imag() / v.dk;
    v.note = "Djordjevic-Sarkar wideband Debye model through Dk " + fixed(dk, 2) + ", Df " + fixed(df, 4) + " at " +
             formatFrequency(reference, 3);
    return v;
}

Value at(const Material& m, double f) {
    Value v;
    const std::vector<Point>& p = m.points;
    if (p.empty()) return v;
    // Strictly inside the data range; the end points themselves are handled further down.
    if (p.size() >= 2 && f > p.front().frequency && f < p.back().frequency) {
        for (std::size_t i = 0; i + 1 < p.size(); ++i) {
            const Point &a = p[i], &b = p[i + 1];
            if (!(a.frequency <= f && f <= b.frequency)) continue;
            // The position between the points on a log scale. FR408HR at 3 GHz lies between 2 and
            // 5 GHz: t = ln 1.5 / ln 2.5 = 0.44, so Dk is 3.68 - 0.04 * 0.44 = 3.66.
            const double t = std::log(f / a.frequency) / std::log(b.frequency / a.frequency);
            v.dk = a.dk + (b.dk - a.dk) * t;
            v.df = a.df + (b.df - a.df) * t;
            v.note = "data sheet " + formatFrequency(a.frequency, 3) + " / " + formatFrequency(b.frequency, 3) +
                     ", interpolated in log frequency";
            return v;
        }
    }
    const Point& edge = f <= p.front().frequency ? p.front() : p.back();
    // A tolerance of one millionth, 1 kHz at 1 GHz, lets a slightly rounded frequency still report
    // the data sheet's own figures.
    if (std::fabs(f - edge.frequency) <= edge.frequency * 1e-6) {
        v.dk = edge.dk;
        v.df = edge.df;
        v.note = "data sheet at " + formatFrequency(edge.frequency, 3);
        return v;
    }
    return djordjevicSarkar(edge.dk, edge.df, edge.frequency, f);
}

double impedanceDk(const Material& m) { return m.design_dk > 0 ? m.design_dk : at(m, 1e9).dk; }

// A laminate whose data start above 1 GHz, such as RO4350B with its single 10 GHz point, gets a
// modelled value here.
double stackDf(const Material& m) { return at(m, 1e9).df; }

} // namespace HS::Materials

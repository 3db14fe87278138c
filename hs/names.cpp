/*
 * Reads electrical meaning out of schematic text: the voltage in a net name, whether a net is
 * ground, supply or signal, and whether a part is a capacitor or an IC and in which case size. Net
 * names are first cut to their last path element and upper-cased. The supply decision falls back
 * on the voltage reader, and the capacitor test needs a value that parses as a capacitance.
 */
#include "hs/names.h"

#include "hs/design.h"
#include "hs/units.h"
#include "hs/units_detail.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace HS {
namespace {

// Compared with the start of the name only, so "VCC_3V3" matches and "MY_VCC" does not.
constexpr const char* kSupplyPrefixes[] = {"VCC",  "VDD",  "VBAT", "VIN",  "VBUS",  "VSYS", "VMOT", "VPP", "VREF",
                                           "AVDD", "DVDD", "IOVDD", "PVDD", "VCORE", "VIO",  "VSUP", "V_"};

// Compared with whole tokens between non-alphanumeric characters: "3V3_EN" contains EN, "VCCEN"
// does not.
constexpr const char* kControlWords[] = {"EN",  "PG",   "GOOD",  "SENSE", "SNS",  "FB",  "DET", "CTRL", "CTL",
                                         "ON",  "SW",   "LX",    "PWM",   "ADC",  "MON", "OK",  "FLT",  "FAULT",
                                         "ALERT", "RST", "RESET", "SCL",  "SDA",  "TX",  "RX",  "CLK",  "INT",
                                         "IRQ", "SEL",  "DIV",   "MEAS",  "LVL",  "STAT", "PROT", "OVP", "UVLO"};

constexpr const char* kCaseSizes[] = {"01005", "0201", "0402", "0603", "0805", "1206", "1210", "1812", "2220"};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// "/power/3v3" gives "3V3". A name that ends in a slash is kept whole, since its last element
// would be empty.
std::string upperLeaf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos || slash + 1 == name.size()) return detail::upper(name);
    return detail::upper(std::string_view(name).substr(slash + 1));
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool isAlnum(char c) { return detail::isDigit(c) || detail::isLetter(c); }

// A plain decimal text ("12", "1.8"); NaN when it does not read as a finite number.
double readPlain(std::string_view s) {
    double v = 0;
    // from_chars ignores the locale, and the fixed format takes no exponent. It reads the leading
    // number and does not require the whole text to be used.
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc() || !std::isfinite(v)) return kNaN;
    return v;
}

} // namespace

// Scans the digit runs from the left and returns the first that reads as a voltage: "3V3" gives
// 3.3, "12V" gives 12, "+1.8V" gives 1.8. NaN means no voltage was found.
double voltageOfName(const std::string& net) {
    const std::string u = upperLeaf(net);
    const std::string_view s(u);
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        if (!detail::isDigit(s[i]) || (i > 0 && detail::isDigit(s[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t k = i;
        while (k < n && detail::isDigit(s[k])) ++k;
        const std::size_t start = i;
        i = k;
        // Digits at the very end without a V are no voltage, so "VCC33" gives NaN.
        if (k == n) continue;
        const double v = readPlain(s.substr(start, k - start));
        if (!std::isfinite(v)) continue;
        if (s[k] == 'V') {
            if (k + 1 < n && detail::isDigit(s[k + 1])) return v + detail::fractionDigits(s.substr(k + 1));
            return v;
        }
        if (s[k] == '.') {
            std::size_t j = k + 1;
            while (j < n && detail::isDigit(s[j])) ++j;
            const double withFraction = readPlain(s.substr(start, j - start));
            if (j < n && s[j] == 'V') return withFraction;
            // A decimal without a V counts only at the end of a name that starts with + or V:
            // "VDD_1.2" gives 1.2, "A1.2" nothing.
            if (j == n && (s[0] == '+' || s[0] == 'V')) return withFraction;
        }
    }
    return kNaN;
}

// The order of the tests carries the meaning. Control words come first, so "VBAT_SENSE" is a
// signal, not a supply. Ground comes before supply, or "0V" would be taken as a supply by the
// leading-digit test at the end.
PowerKind powerKindOf(const std::string& net) {
    const std::string u = upperLeaf(net);
    if (u.empty()) return PowerKind::Signal;
    for (std::size_t i = 0; i < u.size();) {
        if (!isAlnum(u[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < u.size() && isAlnum(u[j])) ++j;
        const std::string_view token = std::string_view(u).substr(i, j - i);
        for (const char* w : kControlWords)
            if (token == w) return PowerKind::Signal;
        i = j;
    }
    if (u.find("GND") != std::string::npos) return PowerKind::Ground;
    if (startsWith(u, "VSS")) return PowerKind::Ground;
    // Whole names only, because "COM" also begins ordinary signals such as "COMP".
    if (u == "0V" || u == "EARTH" || u == "COM") return PowerKind::Ground;
    if ((u[0] == '+' || u[0] == '-') && u.size() >= 2) {
        if (detail::isDigit(u[1]) || u[1] == 'V') return PowerKind::Supply;
    }
    for (const char* p : kSupplyPrefixes)
        if (startsWith(u, p)) return PowerKind::Supply;
    // The voltage must open the name: "5V_USB" is a supply, while "USB_5V" stays a signal.
    if (std::isfinite(voltageOfName(net)) && detail::isDigit(u[0])) return PowerKind::Supply;
    return PowerKind::Signal;
}

double Part::capacitance() const {
    double f = 0;
    return parseCapacitance(value, f) ? f : kNaN;
}

// A digit must follow the C, which keeps out references such as "CN1". The value must parse too,
// so a two-pin C5 with an unreadable value is not counted.
bool Part::capacitor() const {
    if (pins.size() != 2) return false;
    const std::string r = detail::upper(ref);
    if (r.empty() || r[0] != 'C') return false;
    if (r.size() > 1 && !detail::isDigit(r[1])) return false;
    return std::isfinite(capacitance());
}

bool Part::ic() const {
    if (pins.size() <= 2) return false;
    const std::string r = detail::upper(ref);
    if (r == "U" || r == "IC") return true;
    // The digit separates "U3" from references such as "USB1".
    if (r.size() >= 2 && r[0] == 'U' && detail::isDigit(r[1])) return true;
    return r.size() >= 3 && r[0] == 'I' && r[1] == 'C' && detail::isDigit(r[2]);
}

std::string Part::package() const {
    // The space keeps digits at the end of the footprint from joining those of the value.
    const std::string t = detail::upper(footprint + " " + value);
    for (const char* code : kCaseSizes) {
        const std::size_t at = t.find(code);
        if (at == std::string::npos) continue;
        const std::size_t end = at + std::char_traits<char>::length(code);
        // A code inside a longer number is no case size: "C_0402" matches, "10402" does not.
        const bool digitBefore = at > 0 && detail::isDigit(t[at - 1]);
        const bool digitAfter = end < t.size() && detail::isDigit(t[end]);
        if (!digitBefore && !digitAfter) return code;
    }
    return "";
}

} // namespace HS

/*
 * Sorts net names by fixed word lists and reads voltages out of them, with no state beyond
 * constant tables. The detail namespace holds the lists, the prefix and suffix tests and two
 * readers of name pieces; the functions after it prepare a name by cutting the path, lower-casing
 * and dropping punctuation. Which form is passed matters: list entries are lower case apart from
 * the generated prefixes, which are matched against the leaf as written. railVoltage stands apart,
 * since it cuts the full name into pieces and hands them in turn to voltsInPiece.
 */
#pragma once
// Meaning read from net names: grounds, supply rails, generated names and stated voltages.
// Pure functions; character classes are ASCII on unsigned bytes.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "board/text.h"

namespace AINetUtils {

namespace detail {

// substr cuts the count to what s holds, so a name shorter than the prefix compares unequal
// instead of throwing.
inline bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

inline bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

template <size_t N>
inline bool oneOf(std::string_view s, const std::array<std::string_view, N>& words) {
    for (std::string_view w : words)
        if (s == w) return true;
    return false;
}

template <size_t N>
inline bool startsWithAny(std::string_view s, const std::array<std::string_view, N>& words) {
    for (std::string_view w : words)
        if (startsWith(s, w)) return true;
    return false;
}

inline constexpr std::array<std::string_view, 6> kGroundWords{"vss", "vssa", "agnd", "dgnd", "pgnd", "ground"};
inline constexpr std::array<std::string_view, 7> kControlPrefixes{"sw", "lx", "ph", "bst", "boot", "fb", "en"};
// Matched against whole tokens of the leaf, so int refuses VCC_INT but not VINT1.
inline constexpr std::array<std::string_view, 27> kSignalWords{
    "data", "din",  "dout",   "sda", "scl",  "sck",   "sclk", "clk", "mosi", "miso", "cs",  "nss",  "tx", "rx",
    "txd",  "rxd",  "pwm",    "sig", "signal", "rst", "nrst", "reset", "irq", "int", "adc", "dac", "gpio"};
inline constexpr std::array<std::string_view, 8> kMixedSupplyPrefixes{"avdd", "avcc", "dvdd",  "dvcc",
                                                                      "pvdd", "pvcc", "iovdd", "iovcc"};
inline constexpr std::array<std::string_view, 9> kRailPrefixes{"vcc",  "vdd", "vin",  "vbat", "vbus",
                                                               "vaa",  "vsys", "vmot", "pvin"};
inline constexpr std::array<std::string_view, 4> kRailNames{"vm", "bat", "batt", "vbatt"};
// Case counts here: these are compared with the leaf itself, not its normalised form.
inline constexpr std::array<std::string_view, 3> kGeneratedPrefixes{"Net-(", "Net_Wire_", "N$"};

// One or more letters then one or more digits, the letters naming a general-purpose or port pin.
inline bool gpioLike(std::string_view t) {
    // The text must be lower case already. gpio12, gpa3, io4 and pb7 pass; p7, pl1 and plain gpio
    // do not.
    size_t i = 0;
    while (i < t.size() && AIText::isLetter(t[i])) ++i;
    if (i == 0 || i == t.size()) return false;
    for (size_t j = i; j < t.size(); ++j)
        if (!AIText::isDigit(t[j])) return false;
    std::string_view letters = t.substr(0, i);
    if (letters == "gpio" || letters == "gp" || letters == "io") return true;
    if (letters.size() == 3 && startsWith(letters, "gp")) return true;
    return letters.size() == 2 && letters[0] == 'p' && letters[1] >= 'a' && letters[1] <= 'k';
}

// The voltage one piece of a name states: 3V3, 1v8, 5V, 3.3V, .5V.
inline std::optional<double> voltsInPiece(const std::string& piece) {
    if (piece.empty()) return std::nullopt;
    size_t vAt = std::string::npos;
    for (size_t i = 0; i < piece.size(); ++i) {
        char c = piece[i];
        if (c == 'v' || c == 'V') {
            if (vAt != std::string::npos) return std::nullopt;
            vAt = i;
        } else if (!AIText::isDigit(c) && c != '.') {
            return std::nullopt;
        }
    }
    // A leading V states no voltage, so V5 is refused, and so is a piece of digits without a V,
    // such as 12.
    if (vAt == std::string::npos || vAt == 0) return std::nullopt;
    std::string whole = piece.substr(0, vAt);
    std::string fraction = piece.substr(vAt + 1);
    std::string number;
    if (!fraction.empty()) {
        if (whole.find('.') != std::string::npos) return std::nullopt;
        // The V takes the place of the decimal point: 3V3 gives 3.3 and 1v8 gives 1.8. A whole
        // part with its own point, as in 3.3V3, was refused just above.
        number = whole + "." + fraction;
    } else {
        number = whole;
    }
    // Digits with at most one point, the point followed by a digit.
    size_t dots = 0;
    size_t digits = 0;
    for (size_t i = 0; i < number.size(); ++i) {
        if (number[i] == '.') {
            // A second point, or one without a digit after it, ends the reading: 5.V leaves "5."
            // and 3V3.3 leaves "3.3.3", both refused.
            if (++dots > 1 || i + 1 == number.size() || !AIText::isDigit(number[i + 1])) return std::nullopt;
        } else if (AIText::isDigit(number[i])) {
            ++digits;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    double v = 0;
    if (!AIText::parseDouble(number, v)) return std::nullopt;
    return v;
}

} // namespace detail

// Lower-cased, with every byte that is not an ASCII letter or digit removed.
inline std::string normalizeName(const std::string& name) {
    // +3V3_A becomes 3v3a. Separators are gone afterwards, which is why isSupplyName looks for
    // tokens in the leaf and not in this form.
    std::string r;
    r.reserve(name.size());
    for (char c : name)
        if (AIText::isAlnum(c)) r.push_back(AIText::lowerAscii(c));
    return r;
}

// The last component of a hierarchical name.
inline std::string leafName(const std::string& name) {
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The name ends in a word that marks a signal about a rail rather than the rail itself.
inline bool namesRailMeasurementSignal(const std::string& s) {
    static const std::array<std::string, 8> suffixes{"sense", "detect", "monitor", "mon",
                                                     "good",  "ok",     "enable",  "en"};
    for (const std::string& suf : suffixes)
        if (s.size() > suf.size() && detail::endsWith(s, suf)) return true;
    return false;
}

// Measurement words are refused before the gnd prefix is accepted, so GND_SENSE is not a ground
// although it begins like one. A path would become part of the normalised text, so isSupplyName
// passes the leaf alone.
inline bool isGroundName(const std::string& name) {
    std::string n = normalizeName(name);
    if (n.empty()) return false;
    if (namesRailMeasurementSignal(n)) return false;
    if (detail::startsWith(n, "gnd")) return true;
    if (n == "0") return true;
    size_t end = n.size();
    while (end > 0 && AIText::isDigit(n[end - 1])) --end;
    std::string_view base = end == 0 ? std::string_view(n) : std::string_view(n).substr(0, end);
    return detail::oneOf(base, detail::kGroundWords);
}

inline bool isSupplyName(const std::string& name) {
    if (detail::startsWith(name, "unconnected-")) return false;
    std::string leaf = leafName(name);
    if (detail::startsWith(leaf, "Net-(")) return false;
    std::string n = normalizeName(leaf);
    if (n.empty()) return false;
    if (isGroundName(leaf)) return false;
    if (namesRailMeasurementSignal(n)) return false;

    // Switch nodes and control pins numbered or suffixed: SW1, LX_A, FB-2, EN3.
    for (std::string_view p : detail::kControlPrefixes) {
        // n[k] is the character after the prefix once punctuation is gone, leaf[k] the separator
        // itself. LX_A becomes lxa, whose third letter is no digit, so only the underscore in the
        // leaf refuses it; SWITCHED_5V passes on to the later tests.
        size_t k = p.size();
        if (n.size() > k && detail::startsWith(n, p) &&
            (AIText::isDigit(n[k]) || (leaf.size() > k && (leaf[k] == '-' || leaf[k] == '_'))))
            return false;
    }

    // Signal tokens of the leaf.
    std::string token;
    for (size_t i = 0; i <= leaf.size(); ++i) {
        if (i < leaf.size() && AIText::isAlnum(leaf[i])) {
            token.push_back(AIText::lowerAscii(leaf[i]));
            continue;
        }
        if (!token.empty() && (detail::oneOf(token, detail::kSignalWords) || detail::gpioLike(token))) return false;
        token.clear();
    }

    if (detail::startsWithAny(n, detail::kMixedSupplyPrefixes)) return true;
    if (detail::startsWithAny(n, detail::kRailPrefixes) || detail::oneOf(n, detail::kRailNames)) return true;

    // A v with a digit on either side is taken as a stated voltage: 12V and 3V3 both pass. The
    // leaf is searched so that a separator keeps the two apart, as in REV_2.
    std::string low = AIText::lower(leaf);
    for (size_t i = 0; i < low.size(); ++i) {
        if (low[i] != 'v') continue;
        if ((i > 0 && AIText::isDigit(low[i - 1])) || (i + 1 < low.size() && AIText::isDigit(low[i + 1])))
            return true;
    }

    // What is left is a supply if it starts with v and has a digit further on, such as VOUT1;
    // VREF1 is not.
    bool hasDigit = false;
    for (char c : n) hasDigit = hasDigit || AIText::isDigit(c);
    return hasDigit && n[0] == 'v' && !detail::startsWith(n, "vref");
}

// The name was generated by the CAD tool rather than given by the designer.
inline bool isUnnamedNet(const std::string& name) {
    return detail::startsWithAny(leafName(name), detail::kGeneratedPrefixes);
}

// The voltage the name states, when it states exactly one.
inline std::optional<double> railVoltage(const std::string& name) {
    std::optional<double> candidate;
    size_t i = 0;
    while (i < name.size()) {
        // A point belongs to a piece, so 3.3V stays whole; a sign or underscore ends one.
        auto inPiece = [&](size_t j) { return AIText::isAlnum(name[j]) || name[j] == '.'; };
        if (!inPiece(i)) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < name.size() && inPiece(i)) ++i;
        std::optional<double> v = detail::voltsInPiece(name.substr(start, i - start));
        if (!v) continue;
        if (start > 0 && name[start - 1] == '-') v = -*v;
        // 3V3_3.3V states 3.3 twice and is accepted; 3V3_5V gives nothing.
        if (!candidate)
            candidate = v;
        else if (*candidate != *v)
            return std::nullopt;
    }
    return candidate;
}

} // namespace AINetUtils

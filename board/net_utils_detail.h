/*
 * Supplies the word lists and the small matchers that decide what a net name means. oneOf asks for
 * a whole match and startsWithAny for a prefix, so the choice of matcher sets how loosely a list
 * applies. gpioLike and voltsInPiece each read a single token cut out by the caller and refuse one
 * that does not fit their pattern to its end.
 */
#pragma once
// Word lists and piece readers behind the net-name tests of net_utils.h; for board/ and its
// tests.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "board/text.h"

namespace AINetUtils {

namespace detail {

inline bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

inline bool endsWith(std::string_view s, std::string_view p) {
    // The size test has to come first: without it the unsigned subtraction would wrap and substr
    // would throw.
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

// Compared after trailing digits are dropped. Plain gnd is absent because isGroundName takes it as
// a prefix.
inline constexpr std::array<std::string_view, 6> kGroundWords{"vss", "vssa", "agnd", "dgnd", "pgnd", "ground"};
// A prefix here counts only when a digit, hyphen or underscore follows it; that check is made in
// isSupplyName, not by this list.
inline constexpr std::array<std::string_view, 7> kControlPrefixes{"sw", "lx", "ph", "bst", "boot", "fb", "en"};
inline constexpr std::array<std::string_view, 27> kSignalWords{
    "data", "din",  "dout",   "sda", "scl",  "sck",   "sclk", "clk", "mosi", "miso", "cs",  "nss",  "tx", "rx",
    "txd",  "rxd",  "pwm",    "sig", "signal", "rst", "nrst", "reset", "irq", "int", "adc", "dac", "gpio"};
inline constexpr std::array<std::string_view, 8> kMixedSupplyPrefixes{"avdd", "avcc", "dvdd",  "dvcc",
                                                                      "pvdd", "pvcc", "iovdd", "iovcc"};
inline constexpr std::array<std::string_view, 9> kRailPrefixes{"vcc",  "vdd", "vin",  "vbat", "vbus",
                                                               "vaa",  "vsys", "vmot", "pvin"};
// These need a whole match, unlike the prefixes above, since bat as a prefix would also take in a
// name like batch.
inline constexpr std::array<std::string_view, 4> kRailNames{"vm", "bat", "batt", "vbatt"};
inline constexpr std::array<std::string_view, 3> kGeneratedPrefixes{"Net-(", "Net_Wire_", "N$"};

// One or more letters then one or more digits, the letters naming a general-purpose or port pin.
inline bool gpioLike(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && AIText::isLetter(t[i])) ++i;
    // Both parts are needed: a token of letters alone, or one starting with a digit, stops here.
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
            // Two Vs leave no single place for the point, so 3V3V is refused.
            if (vAt != std::string::npos) return std::nullopt;
            vAt = i;
        } else if (!AIText::isDigit(c) && c != '.') {
            return std::nullopt;
        }
    }
    if (vAt == std::string::npos || vAt == 0) return std::nullopt;
    std::string whole = piece.substr(0, vAt);
    std::string fraction = piece.substr(vAt + 1);
    std::string number;
    if (!fraction.empty()) {
        if (whole.find('.') != std::string::npos) return std::nullopt;
        number = whole + "." + fraction;
    } else {
        // With nothing after the V the whole part is the number, point included: 3.3V gives 3.3
        // and .5V gives .5.
        number = whole;
    }
    // Digits with at most one point, the point followed by a digit.
    size_t dots = 0;
    size_t digits = 0;
    for (size_t i = 0; i < number.size(); ++i) {
        if (number[i] == '.') {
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

} // namespace AINetUtils

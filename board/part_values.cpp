/*
 * Reads a part value in one pass from left to right: leading spaces, digits, a point with digits,
 * spaces, a multiplier, and digits standing behind the multiplier. parseValue holds the position,
 * takeMultiplier moves it on only when it knows the text there, and multiplierOf supplies both
 * that answer and the factor. Reading stops after that, so a unit or tolerance needs no parsing.
 */
#include "board/part_values.h"

#include <array>
#include <cmath>
#include <string_view>

#include "board/part_values_detail.h"
#include "board/text.h"

namespace AIPartValues {

std::optional<double> multiplierOf(const std::string& text) {
    struct Entry {
        std::string_view text;
        double factor;
    };
    // Case decides between m for 1e-3 and M for 1e6, so the text must not be folded before the
    // lookup. The empty entry gives values without a multiplier the factor 1.
    static constexpr std::array<Entry, 14> table{{{"", 1},
                                                  {"p", 1e-12},
                                                  {"n", 1e-9},
                                                  {"u", 1e-6},
                                                  {detail::kMicroSign, 1e-6},
                                                  {detail::kGreekMu, 1e-6},
                                                  {"m", 1e-3},
                                                  {"r", 1},
                                                  {"R", 1},
                                                  {"k", 1e3},
                                                  {"K", 1e3},
                                                  {"M", 1e6},
                                                  {"g", 1e9},
                                                  {"G", 1e9}}};
    for (const Entry& e : table)
        if (text == e.text) return e.factor;
    return std::nullopt;
}

bool notFitted(const std::string& text) {
    // The whole text has to match once spaces and case are gone: Not Fitted is recognised, 10k DNP
    // is not.
    std::string folded;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!detail::isSpace(u)) folded.push_back(AIText::lowerAscii(c));
    }
    static constexpr std::array<std::string_view, 6> words{"dnp", "nf", "nofit", "notfitted", "-", "x"};
    for (std::string_view w : words)
        if (folded == w) return true;
    return false;
}

namespace detail {

std::string takeMultiplier(const std::string& text, size_t& pos) {
    if (pos >= text.size()) return {};
    unsigned char u = static_cast<unsigned char>(text[pos]);
    // Both signs take two bytes, and their first byte starts other characters too: a Greek capital
    // omega also begins with 0xCE. So both bytes are compared, and pos stays put on a mismatch.
    if (u == 0xC2 || u == 0xCE) {
        if (text.size() - pos < 2) return {};
        std::string_view two(text.data() + pos, 2);
        if (two == kMicroSign || two == kGreekMu) {
            pos += 2;
            return std::string(two);
        }
        return {};
    }
    std::string one(1, text[pos]);
    if (AIText::isLetter(u) && multiplierOf(one)) {
        ++pos;
        return one;
    }
    return {};
}

} // namespace detail

// The numeric value of a part value text, multiplier applied; absent when no number can be
std::optional<double> parseValue(const std::string& text) {
    auto digit = [&](size_t i) { return i < text.size() && AIText::isDigit(static_cast<unsigned char>(text[i])); };
    auto space = [&](size_t i) { return i < text.size() && detail::isSpace(static_cast<unsigned char>(text[i])); };
    size_t pos = 0;
    while (space(pos)) ++pos;
    if (pos >= text.size() || notFitted(text)) return std::nullopt;

    size_t start = pos;
    while (digit(pos)) ++pos;
    // The number must begin with a digit; -5 and .5 give no value.
    if (pos == start) return std::nullopt;
    std::string whole = text.substr(start, pos - start);

    std::string fraction;
    bool hasFraction = false;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        start = pos;
        while (digit(pos)) ++pos;
        if (pos == start) return std::nullopt;
        fraction = text.substr(start, pos - start);
        hasFraction = true;
    }

    while (space(pos)) ++pos;
    std::string mult = detail::takeMultiplier(text, pos);
    double factor = multiplierOf(mult).value_or(1.0);

    // A multiplier between digits stands in the decimal point: 4k7, 2u2, 4R7.
    if (!hasFraction && !mult.empty() && digit(pos)) {
        // For 4k7, whole is 4 and fraction becomes 7: 4.7 times 1e3 is 4700. A value that already
        // has a fraction does not come here, so 2.2k5 reads as 2200.
        start = pos;
        while (digit(pos)) ++pos;
        fraction = text.substr(start, pos - start);
        hasFraction = true;
    }

    double number = 0;
    if (!AIText::parseDouble(hasFraction ? whole + "." + fraction : whole, number)) return std::nullopt;
    double value = number * factor;
    // A result past the range of double is reported as no value.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace AIPartValues

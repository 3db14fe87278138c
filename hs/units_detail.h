#pragma once
// Text helpers shared by the high-speed model's sources: locale-free number printing and
// reading, and ASCII case folding on unsigned char.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace HS::detail {

// Room for any double in "%.*f" or "%.*g" form once the precision is capped by capPrecision.
constexpr std::size_t kNumberRoom = 1536;
// Precisions above this print the same digits (a double has at most 1074 fraction digits).
int capPrecision(int precision);

// "%.*f" and "%.*g" of the C locale into buf (kNumberRoom bytes); returns the length.
std::size_t printFixed(char* buf, double x, int decimals);
std::size_t printGeneral(char* buf, double x, int precision);
// Whole numbers in plain decimal digits with a leading minus; buf needs 24 bytes.
std::size_t printInt(char* buf, std::int64_t v);

// Reads a number at the start of `s` as strtod does in the C locale (sign, decimals,
// exponent, hexadecimal form); `used` is the count of characters read. False when nothing
// was read or the number is not finite; an underflow reads as zero.
bool readNumber(std::string_view s, double& out, std::size_t& used);

// The digits at the start of `s` read as a fraction after a point: "7" 0.7, "05" 0.05, "" 0.
double fractionDigits(std::string_view s);

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isLetter(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}
inline char upperAscii(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') ? static_cast<char>(u - 'a' + 'A') : c;
}
inline char lowerAscii(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<char>(u - 'A' + 'a') : c;
}
std::string upper(std::string_view s);
std::string lower(std::string_view s);

} // namespace HS::detail

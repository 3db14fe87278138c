#pragma once
// Locale-independent number texts and ASCII case folding shared by the engines.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace AIText {

// Fixed-point text with `decimals` digits after the point ("-0.00" is written "0.00").
std::string fixed(double v, int decimals);
// Fixed-point text as a fixed-format stream writes it: a value rounding to zero from below
// keeps its sign ("-0.00"), and a NaN with the sign bit set is "-nan".
std::string fixedStream(double v, int decimals);
// `fixed` with trailing zeros and a bare trailing point dropped: 3.20 -> "3.2", 2 -> "2",
// -0.001 -> "0".
std::string trimmed(double v, int decimals);
// `fixedStream` with trailing zeros and a bare trailing point dropped: -0.001 -> "-0".
std::string trimmedStream(double v, int decimals);
// Shortest text that reads back to the same double.
std::string shortest(double v);
// A number as a default text stream writes it: six significant digits, %g style.
std::string general(double v);
// Whole-string parse of a decimal number; false when the text is not one.
bool parseDouble(std::string_view s, double& out);
bool parseInt(std::string_view s, long long& out);

// ASCII character classes on unsigned bytes: bytes above 127 are none of them.
inline bool isDigit(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= '0' && u <= '9';
}
inline bool isLetter(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}
inline bool isAlnum(char c) { return isDigit(c) || isLetter(c); }

char lowerAscii(char c);
char upperAscii(char c);
std::string lower(std::string_view s);
std::string upper(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
std::string trim(std::string_view s);
// The leading ASCII letters of `s`, upper-cased: the prefix of a reference (q12 -> Q, IC3 -> IC).
std::string leadingLetters(std::string_view s);
// The words of a name, upper-cased: its runs of ASCII letters and digits, a run split where a
// small letter meets a capital, so that the words a name joins stay words
// ("Oscillator_SMD_OCXO_ConnorWinfield_OH300" -> OSCILLATOR SMD OCXO CONNOR WINFIELD OH300).
std::vector<std::string> nameWords(std::string_view s);
// Cuts `s` to at most `maxBytes` bytes without splitting a UTF-8 sequence.
std::string cut(std::string_view s, std::size_t maxBytes);

// Natural order: digit runs compare by value (any length: leading zeros dropped, then
// length, then digits; 01 equals 1), other bytes as signed chars; when one text runs out
// first, the one with fewer bytes left comes first. R2 < R10, U1A < U1B, B < a.
bool naturalLess(std::string_view a, std::string_view b);
// The text between double-quote characters.
std::string quoted(std::string_view s);

} // namespace AIText

#pragma once
// Helpers of the HS JSON writers and readers.

#include "hs/json/json.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace HS::Json::detail {

// round(x * scale) / div, rounding half away from zero.
double scaled(double x, double scale, double div);
// Metres as millimetres with six decimals.
inline double mm(double metres) { return scaled(metres, 1e9, 1e6); }
// Seconds as picoseconds with three decimals.
inline double ps(double seconds) { return scaled(seconds, 1e15, 1000); }
// A fraction as percent with two decimals.
inline double pct(double fraction) { return scaled(fraction, 10000, 100); }
// The number with `decimals` decimals.
double decimals(double x, int decimals);

enum class Kind { Text, Flag, Number };
// "<key> must be a text" (true or false, a number) for the first of `keys` that `in` holds
// with a JSON type its reader cannot take (null included); empty when none is.
std::string wrongMember(const json& in, std::initializer_list<std::pair<const char*, Kind>> keys);

// Text under `key`, or the default when it is missing or not a text.
std::string text(const json& in, const char* key, const std::string& fallback);
// The flag under `key`, or the default when it is missing or not a boolean.
bool flag(const json& in, const char* key, bool fallback);
// A whole number under `key` (a float truncated), or the default when it is missing or not
// a number; a number outside the range of int saturates and a NaN gives the default.
int whole(const json& in, const char* key, int fallback);
// Saturating conversion of a JSON number (truncating a float); NaN gives the fallback.
int wholeOf(const json& number, int fallback);

// Sets the error text when there is somewhere to put it; returns false.
bool fail(std::string* error, const std::string& message);

// Array of texts.
json texts(const std::vector<std::string>& list);

// {"result", "title", "before", "after", "value_before", "value_after"}.
json diffJson(const ResultDiff& diff);

} // namespace HS::Json::detail

#pragma once
// Part value texts (10k, 4k7, 100nF, 2u2, 4R7, DNP) read into numbers; ASCII classes on
// unsigned bytes, the micro sign recognised in both its UTF-8 forms.

#include <optional>
#include <string>

namespace AIPartValues {

// The factor a multiplier text stands for; absent when the text is none.
std::optional<double> multiplierOf(const std::string& text);

// The text marks the part as not fitted (DNP, NF, no fit, not fitted, -, x).
bool notFitted(const std::string& text);

// The numeric value of a part value text, multiplier applied; absent when no number can be
// read or the part is not fitted. Units and anything after the value are ignored.
std::optional<double> parseValue(const std::string& text);

} // namespace AIPartValues

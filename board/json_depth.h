#pragma once
// The nesting depth of a JSON text, counted before it is parsed: a value nested deeper than
// the limit is not read, since copying, dumping and comparing a value recurse once per level.

#include <cstdint>
#include <string_view>

namespace AIJsonDepth {

// The depth that JSON texts from hosts and stored notes may have.
inline constexpr std::uint64_t kLimit = 64;

// Deepest nesting of [ and { outside strings; brackets are not checked for matching.
std::uint64_t of(std::string_view text);

} // namespace AIJsonDepth

#pragma once
// Helpers of the part value reader; for board/ and its tests.

#include <cstddef>
#include <string>
#include <string_view>

namespace AIPartValues::detail {

inline bool isSpace(unsigned char u) { return u == ' ' || (u >= '\t' && u <= '\r'); }

inline constexpr std::string_view kMicroSign = "\xC2\xB5";
inline constexpr std::string_view kGreekMu = "\xCE\xBC";

// The multiplier at `pos` (one letter or one micro sign), advancing `pos` past it; "" when none.
std::string takeMultiplier(const std::string& text, size_t& pos);

} // namespace AIPartValues::detail

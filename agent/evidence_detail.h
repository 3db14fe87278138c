// Helpers of the evidence steps, shared by their sources and tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace AIEvidence::detail {

// 64-bit FNV-1a of the bytes.
std::uint64_t fnv1a64(std::string_view bytes);
// Standard-alphabet Base64; every other character (padding and line breaks included) is
// skipped, and bits left over at the end are dropped.
std::string decodeBase64(std::string_view text);
// The file name of a kept picture: the hash in lower-case hexadecimal, ".jpg" for
// "image/jpeg" and ".png" for every other type.
std::string imageFileName(std::string_view bytes, std::string_view mime);
// Keeps the decoded bytes under `dir`: an existing regular file of the same size counts as
// kept; otherwise a temporary file is written and renamed into place. Empty on failure.
std::string keepBytes(const std::string& dir, const std::string& bytes, std::string_view mime);

// A value as text: null empty, a string itself, a number as a stream writes a double
// (six significant digits), anything else its compact JSON.
std::string textOf(const nlohmann::json& value);

// Text pieces made only of spaces, tabs, carriage returns and line feeds are dropped.
bool blank(std::string_view text);

} // namespace AIEvidence::detail

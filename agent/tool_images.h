#pragma once
// Pictures inside tool text. A picture travels as a marker block:
//   [[bv-image mime=<type> caption=<caption>]]\n<base64>\n[[/bv-image]]\n
// detach takes the blocks out again and keeps the eight newest pictures.

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace AIToolImages {

struct Image {
    std::string caption;  // one line; may be empty
    std::string mime;     // empty is written and read as "image/png"
    std::string data;     // Base64; after detach without line feeds, returns or blanks
};

inline constexpr std::string_view kOpen = "[[bv-image ";
inline constexpr std::string_view kClose = "[[/bv-image]]";
inline constexpr std::string_view kLead = "Pictures from the tools you just called";

// The text with one marker block appended; unchanged when the picture has no data.
std::string attach(const std::string& text, const Image& image);
// The text with every complete marker block taken out (a lead-in left where a picture
// stood); pictures with data are appended to `out` and remembered among the recent ones.
std::string detach(const std::string& text, std::vector<Image>& out);
// The remembered pictures, newest first, at most eight.
std::vector<Image> recent();
// One chat message that shows the pictures to a model.
nlohmann::json message(const std::vector<Image>& images);
// Replaces the pictures of every message built by `message` in the conversation (a JSON
// array of chat messages) by a placeholder text; returns how many were replaced.
// Elements of another shape are left alone.
int forgetOlder(nlohmann::json& conversation);

} // namespace AIToolImages

// Making pictures and the chat messages that carry them: the side the library's tools and
// the host's conversation use; the server only takes pictures out (tool_images.cpp).
#include "agent/tool_images.h"

#include <nlohmann/json.hpp>

namespace AIToolImages {

namespace {

constexpr std::string_view kForgotten = "[this picture was seen in an earlier round; no longer attached]";

std::string escapeCaption(std::string caption) {
    for (char& c : caption) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    // detach ends the header at the first "]]", so a pair inside the caption is split. The search
    // resumes at the same spot because the inserted blank can leave a new pair behind it: "]]]"
    // becomes "] ]]", then "] ] ]".
    for (std::size_t at = caption.find("]]"); at != std::string::npos; at = caption.find("]]", at)) {
        caption.replace(at, 2, "] ]");
    }
    return caption;
}

} // namespace

std::string attach(const std::string& text, const Image& image) {
    if (image.data.empty()) return text;
    std::string out = text;
    // Starts the block on a line of its own. detach does not take this line feed out again, so a
    // round trip can leave one more in the text.
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
    out += kOpen;
    out += "mime=";
    out += image.mime.empty() ? std::string("image/png") : image.mime;
    // The caption is written last because the reader in detach takes everything after "caption="
    // as its value.
    out += " caption=";
    out += escapeCaption(image.caption);
    out += "]]\n";
    out += image.data;
    out += '\n';
    out += kClose;
    out += '\n';
    return out;
}

// The first part must be a text that starts with kLead, since isPictureMessage knows the message
// by that alone, along with the user role. After it each picture adds two parts, its numbered
// caption and then the image as a data URL; numbering starts at 1.
nlohmann::json message(const std::vector<Image>& images) {
    using nlohmann::json;
    json content = json::array();
    content.push_back({{"type", "text"},
                       {"text", std::string(kLead) + " (" + std::to_string(images.size()) +
                                    "). Look at each before you decide; describe what you see when it matters."}});
    for (std::size_t n = 0; n < images.size(); ++n) {
        const Image& image = images[n];
        content.push_back({{"type", "text"}, {"text", "Picture " + std::to_string(n + 1) + ": " + image.caption}});
        content.push_back(
            {{"type", "image_url"}, {"image_url", {{"url", "data:" + image.mime + ";base64," + image.data}}}});
    }
    return {{"role", "user"}, {"content", std::move(content)}};
}

namespace {

// A string member, or "" when absent; false when present but not a string.
bool stringMember(const nlohmann::json& object, const char* key, std::string& out) {
    out.clear();
    auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Tests every step of the shape before reading it, because a conversation may hold messages of
// other forms, such as content that is a plain string. An absent role or text reads as "" and
// fails the comparison.
bool isPictureMessage(const nlohmann::json& element) {
    if (!element.is_object()) return false;
    std::string role, type, text;
    if (!stringMember(element, "role", role) || role != "user") return false;
    auto content = element.find("content");
    if (content == element.end() || !content->is_array() || content->empty()) return false;
    const nlohmann::json& first = content->front();
    if (!first.is_object()) return false;
    if (!stringMember(first, "type", type) || type != "text") return false;
    if (!stringMember(first, "text", text)) return false;
    return text.compare(0, kLead.size(), kLead) == 0;
}

} // namespace

int forgetOlder(nlohmann::json& conversation) {
    if (!conversation.is_array()) return 0;
    int count = 0;
    for (auto& element : conversation) {
        if (!isPictureMessage(element)) continue;
        for (auto& part : element["content"]) {
            if (!part.is_object()) continue;
            auto type = part.find("type");
            if (type == part.end() || !type->is_string() || type->get_ref<const std::string&>() != "image_url")
                continue;
            // Overwrites the part in place, so the captions and the number of parts stay as they
            // were. The `type` iterator points into the old value and must not be used after this.
            // The new part is a text, so a second call neither replaces nor counts it again.
            part = {{"type", "text"}, {"text", std::string(kForgotten)}};
            ++count;
        }
    }
    return count;
}

} // namespace AIToolImages

#include "agent/tool_images.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <mutex>

namespace AIToolImages {

namespace {

constexpr std::size_t kRecentMax = 8;
constexpr std::string_view kAttachedLead = "[picture attached after this round's tool results: ";
constexpr std::string_view kForgotten = "[this picture was seen in an earlier round; no longer attached]";

std::mutex& recentMutex() {
    static std::mutex m;
    return m;
}

std::deque<Image>& recentStore() {
    static std::deque<Image> store;
    return store;
}

std::string field(const std::string& header, const std::string& key) {
    const std::size_t at = header.find(key + "=");
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size() + 1;
    if (key == "caption") return header.substr(from);
    const std::size_t blank = header.find(' ', from);
    return header.substr(from, blank == std::string::npos ? std::string::npos : blank - from);
}

void remember(const Image& image) {
    std::lock_guard<std::mutex> guard(recentMutex());
    auto& store = recentStore();
    store.push_front(image);
    while (store.size() > kRecentMax) store.pop_back();
}

std::string escapeCaption(std::string caption) {
    for (char& c : caption) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    for (std::size_t at = caption.find("]]"); at != std::string::npos; at = caption.find("]]", at)) {
        caption.replace(at, 2, "] ]");
    }
    return caption;
}

} // namespace

std::string attach(const std::string& text, const Image& image) {
    if (image.data.empty()) return text;
    std::string out = text;
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
    out += kOpen;
    out += "mime=";
    out += image.mime.empty() ? std::string("image/png") : image.mime;
    out += " caption=";
    out += escapeCaption(image.caption);
    out += "]]\n";
    out += image.data;
    out += '\n';
    out += kClose;
    out += '\n';
    return out;
}

std::string detach(const std::string& text, std::vector<Image>& out) {
    std::string result;
    std::size_t i = 0;
    for (;;) {
        const std::size_t open = text.find(kOpen, i);
        if (open == std::string::npos) break;
        const std::size_t headerFrom = open + kOpen.size();
        const std::size_t headerEnd = text.find("]]", headerFrom);
        if (headerEnd == std::string::npos) break;
        const std::size_t close = text.find(kClose, headerEnd);
        if (close == std::string::npos) break;

        result.append(text, i, open - i);
        const std::string header = text.substr(headerFrom, headerEnd - headerFrom);
        Image image;
        image.mime = field(header, "mime");
        if (image.mime.empty()) image.mime = "image/png";
        image.caption = field(header, "caption");
        for (std::size_t k = headerEnd + 2; k < close; ++k) {
            const char c = text[k];
            if (c != '\n' && c != '\r' && c != ' ') image.data.push_back(c);
        }
        if (!image.data.empty()) {
            result += kAttachedLead;
            result += image.caption;
            result += ']';
            remember(image);
            out.push_back(std::move(image));
        }
        i = close + kClose.size();
        if (i < text.size() && text[i] == '\n') ++i;
    }
    result.append(text, i, std::string::npos);
    return result;
}

std::vector<Image> recent() {
    std::lock_guard<std::mutex> guard(recentMutex());
    const auto& store = recentStore();
    return std::vector<Image>(store.begin(), store.end());
}

nlohmann::json message(const std::vector<Image>& images) {
    using nlohmann::json;
    json content = json::array();
    content.push_back({{"type", "text"},
                       {"text", std::string(kLead) + " (" + std::to_string(images.size()) +
                                    "). Look at each before you decide; describe what you see when it matters."}});
    for (std::size_t n = 0; n < images.size(); ++n) {
        const Image& image = images[n];
        content.push_back({{"type", "text"}, {"text", "Picture " + std::to_string(n + 1) + ": " + image.caption}});
        content.push_back({{"type", "image_url"},
                           {"image_url", {{"url", "data:" + image.mime + ";base64," + image.data}}}});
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
            part = {{"type", "text"}, {"text", std::string(kForgotten)}};
            ++count;
        }
    }
    return count;
}

} // namespace AIToolImages

// Pictures taken out of tool text, and the store of the recent ones: what the server needs;
// making pictures and their chat messages is in tool_images_write.cpp.
#include "agent/tool_images.h"

#include <deque>
#include <mutex>

namespace AIToolImages {

namespace {

constexpr std::size_t kRecentMax = 8;
constexpr std::string_view kAttachedLead = "[picture attached after this round's tool results: ";

// Guards recentStore. Every access to the store, reading included, must hold this lock; remember
// and recent take it themselves, so neither may be called with it held.
std::mutex& recentMutex() {
    static std::mutex m;
    return m;
}

std::deque<Image>& recentStore() {
    static std::deque<Image> store;
    return store;
}

// A value ends at the next blank, except the caption, which may hold blanks and runs to the end of
// the header. The caption must therefore come last: "mime=image/png caption=top side" gives
// "image/png" and "top side".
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

} // namespace

std::string detach(const std::string& text, std::vector<Image>& out) {
    std::string result;
    std::size_t i = 0;
    for (;;) {
        const std::size_t open = text.find(kOpen, i);
        // Each of these exits leaves `i` before the incomplete block, so the append after the loop
        // keeps that block in the text as it stands.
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
        // A block without data is dropped from the text with no lead-in and is not remembered.
        if (!image.data.empty()) {
            result += kAttachedLead;
            result += image.caption;
            result += ']';
            // Has to run before the move below, which empties `image`.
            remember(image);
            out.push_back(std::move(image));
        }
        i = close + kClose.size();
        // Takes the line feed attach writes after the closing marker; a second one belongs to the
        // surrounding text and stays.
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

} // namespace AIToolImages

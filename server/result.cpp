/*
 * Builds the JSON of a tool answer. Text that may carry picture markers goes through
 * contentBlocks, which turns it into one text block followed by the pictures taken out of it. Text
 * that quotes the request skips that step and stays a single block.
 */
#include "server/result.h"

#include "agent/tool_images.h"

namespace BvMcp {

namespace {

constexpr std::string_view kAttachedLead = "[picture attached after this round's tool results: ";
constexpr std::string_view kBelowLead = "[the picture below: ";

nlohmann::json textBlock(const std::string& text) {
    return {{"type", "text"}, {"text", text}};
}

} // namespace

nlohmann::json Result::toJson() const {
    nlohmann::json out = nlohmann::json::object();
    out["content"] = quotesRequest ? nlohmann::json::array({textBlock(text)}) : contentBlocks(text);
    out["isError"] = isError;
    if (structured.is_object()) out["structuredContent"] = structured;
    return out;
}

nlohmann::json contentBlocks(const std::string& text) {
    std::vector<AIToolImages::Image> images;
    std::string cleaned = AIToolImages::detach(text, images);
    nlohmann::json blocks = nlohmann::json::array();
    // Without pictures the original text goes out, not the cleaned copy.
    if (images.empty()) {
        blocks.push_back(textBlock(text));
        return blocks;
    }
    // The search resumes at the replaced spot and still ends, because the shorter lead does not
    // contain the phrase searched for.
    for (std::size_t at = cleaned.find(kAttachedLead); at != std::string::npos;
         at = cleaned.find(kAttachedLead, at)) {
        cleaned.replace(at, kAttachedLead.size(), kBelowLead);
    }
    blocks.push_back(textBlock(cleaned));
    for (auto& image : images) {
        blocks.push_back({{"type", "image"},
                          {"data", std::move(image.data)},
                          {"mimeType", image.mime.empty() ? std::string("image/png") : image.mime}});
    }
    return blocks;
}

} // namespace BvMcp

#pragma once
// The short Markdown guides for the client's agent, and the prompts built on them.
// Guides reach the client as resources, as prompts and through read_guide.

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace BvMcp {

// One guide; the texts are static and live for the whole run.
struct Guide {
    const char* slug;      // read_guide topic, end of "brevant://guide/<slug>" and "guide_<slug>"
    const char* title;     // resource name and prompt description
    const char* summary;   // one line for the index, prompt list and resource description
    const char* markdown;  // the guide itself
};

// Name of the board-design prompt.
inline constexpr const char* kDesignPrompt = "design_board";

// The eleven guides in their fixed order.
const std::vector<Guide>& guides();
// The guide whose slug equals `slug` exactly, or null.
const Guide* findGuide(const std::string& slug);
// "Guides (read_guide with `topic`):\n" and one "  slug: summary\n" line per guide.
std::string guideIndex();
// The text of the design_board prompt for a brief (which may be empty).
std::string designBoardPrompt(const std::string& brief);
// The result of prompts/list.
nlohmann::json promptsList();
// The result of prompts/get: one user message holding one text block.
nlohmann::json promptMessage(const std::string& description, const std::string& text);

} // namespace BvMcp

#pragma once
// Tool answers and catalogue entries of the MCP design tools.

#include <nlohmann/json.hpp>

#include <string>

namespace BvMcp {

// One tool answer: text for the model and the person, an error flag and optional
// structured data (null when there is none).
struct Result {
    std::string text;
    bool isError = false;
    nlohmann::json structured;
    // The text quotes the request (a tool name, an argument value): it is shown as it stands
    // and never read for picture markers.
    bool quotesRequest = false;

    // The result object of a tools/call reply: "content", "isError" and, when `structured`
    // is an object, "structuredContent".
    nlohmann::json toJson() const;
};

// One entry of the MCP tool catalogue.
struct Tool {
    std::string name;
    std::string description;
    nlohmann::json inputSchema;
    nlohmann::json annotations;
};

// The text as MCP content blocks: one text block, then one image block for every picture
// marker taken out of it (each picture is also remembered among the recent pictures).
nlohmann::json contentBlocks(const std::string& text);

} // namespace BvMcp

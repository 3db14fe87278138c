// The tool executor: one road from a registry tool name to the code that answers it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tool_context.h"

namespace AIAgent {

// Takes a tool name and its JSON arguments; always answers with text.
using Executor = std::function<std::string(const std::string& name, const Json& args)>;

// The executor owns its copy of the context for its whole life.
Executor makeExecutor(ToolContext context);

// True for the tools that read the layout rules.
bool readsLayoutRules(std::string_view name);

// The lines, each with a line feed, while they fit in `maxChars`; then a count of those left out.
std::string joinLines(const std::vector<std::string>& lines, std::size_t maxChars, const std::string& whenEmpty);

// Same length and every byte pair equal after folding ASCII case.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// "\n\nTHE OPEN PCB NOW: " and the first line of the board probe's answer, or empty.
std::string openPcbSummary(const ToolContext& context);

} // namespace AIAgent

namespace BvStringUtils {
// A copy with ASCII letters upper-cased; every other byte unchanged.
std::string upperCopy(std::string_view text);
} // namespace BvStringUtils

// The executor's branch groups. Each answers the tools of its group and returns nullopt for a
// name that is not one of them, so the frame tries the next step.
#pragma once

#include <optional>
#include <string>

#include "agent/tool_context.h"

namespace AIAgent::detail {

using Answer = std::optional<std::string>;

Answer designGraphTools(const ToolContext& ctx, const std::string& name, const Json& args); // get_focus .. get_findings
Answer designCheckTools(const ToolContext& ctx, const std::string& name, const Json& args); // run_drc .. check_component
Answer boardTools(const ToolContext& ctx, const std::string& name, const Json& args);       // board probe and layout tools
Answer shapeTools(const ToolContext& ctx, const std::string& name, const Json& args);       // shape, sides, stack, topology, split
Answer libraryTools(const ToolContext& ctx, const std::string& name, const Json& args);     // library, part and symbol tools
Answer spiceModelTools(const ToolContext& ctx, const std::string& name, const Json& args);  // SPICE model tools
Answer draftTools(const ToolContext& ctx, const std::string& name, const Json& args);       // draft tools
Answer sheetLayoutTools(const ToolContext& ctx, const std::string& name, const Json& args); // sheet-layout tools

// The whole answer of ipc_calc.
std::string ipcCalc(const Json& args);

} // namespace AIAgent::detail

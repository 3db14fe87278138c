#pragma once
// The catalogue of agent tools offered for one tool context.

#include "agent/tool_spec.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace AIAgent {

struct ToolContext;

// Every tool the context's services and hooks can serve, in the catalogue's fixed
// order. Reads the context only; asks a draft hasContent and the host its
// proposable actions, and calls no hook.
std::vector<AIManager::ToolSpec> buildTools(const ToolContext& ctx);

// The parameter schema of a catalogue tool whatever a context offers (the ERC in its fuller
// form, the high-speed and power tools in their board forms); null for another name.
const nlohmann::json* toolParameters(const std::string& name);

}  // namespace AIAgent

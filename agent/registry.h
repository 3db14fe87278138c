#pragma once
// The catalogue of agent tools offered for one tool context.

#include "agent/tool_spec.h"

#include <vector>

namespace AIAgent {

struct ToolContext;

// Every tool the context's services and hooks can serve, in the catalogue's fixed
// order. Reads the context only; asks a draft hasContent and the host its
// proposable actions, and calls no hook.
std::vector<AIManager::ToolSpec> buildTools(const ToolContext& ctx);

}  // namespace AIAgent

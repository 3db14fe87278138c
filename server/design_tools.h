#pragma once
// The server's own MCP design tools: their catalogue and the call of one tool on a host.

#include "server/host.h"
#include "server/result.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace BvMcp {

// The design tools the host offers now, in their fixed order; empty while the host is
// unavailable.
std::vector<Tool> buildTools(const Host& host);

// Runs one catalogue tool on the host. Every refusal and every failure of the tool is a
// result with the error flag set. `progress` (may be empty) is called on this thread
// while the call waits.
Result callTool(Host& host, const std::string& name, const nlohmann::json& args,
                std::int32_t waitMs, const std::function<void(const std::string&)>& progress);

} // namespace BvMcp

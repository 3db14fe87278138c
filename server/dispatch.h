#pragma once
// Answers one decoded request of the local MCP server.

#include "server/codec.h"
#include "server/host.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>

namespace BvMcp {

// Writes one notification line; the serve loop's writer.
using Notify = std::function<void(const nlohmann::json&)>;
// Reports one progress message of a running tool call.
using Progress = std::function<void(const std::string&)>;

// The protocol versions spoken, newest (the default) first.
inline constexpr const char* kProtocolVersions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};

// The instructions that initialize hands the client.
extern const char* const kInstructions;

// The progress function of one tools/call: numbered notifications/progress messages that
// echo `token`, written through `notify`.
Progress makeProgress(Notify notify, nlohmann::json token);

// The reply to one request, or null for a notification. Host exceptions pass through.
nlohmann::json dispatch(Host& host, const Request& request, const ServerOptions& options,
                        const Notify& notify);

} // namespace BvMcp

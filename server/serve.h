#pragma once
// The local MCP server: JSON-RPC lines in, one reply line per request out.

#include "server/codec.h"
#include "server/host.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>

namespace BvMcp {

// Serves requests from `in` until it ends and returns the number of replies written
// (notifications not counted). At the end of input a running job is cancelled through the
// host and joined.
std::uint64_t serve(Host& host, std::istream& in, std::ostream& out,
                    const ServerOptions& options);

// Writes one value as a compact line (invalid UTF-8 replaced), flushes, and traces it.
void writeLine(std::ostream& out, const nlohmann::json& value, const ServerOptions& options);

} // namespace BvMcp

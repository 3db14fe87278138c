/*
 * Writes the calls as JSON-RPC lines into one string, runs the serve loop over it to its end, then
 * parses each output line as a reply. The requests share one host and are all queued before the
 * first is served, so a call cannot be built from an earlier result of the same batch.
 */
#pragma once
// tools/call requests served in one session through the serve loop, and the results read back.

#include "server/serve.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace BvTest {

struct ToolCall {
    std::string tool;
    nlohmann::json args = nlohmann::json::object();
};

// The `result` of every call, in order.
inline std::vector<nlohmann::json> serveCalls(BvMcp::Host& host, const std::vector<ToolCall>& calls) {
    using nlohmann::json;
    std::string input;
    for (std::size_t i = 0; i < calls.size(); ++i)
        input += json({{"jsonrpc", "2.0"}, {"id", i}, {"method", "tools/call"},
                       {"params", {{"name", calls[i].tool}, {"arguments", calls[i].args}}}})
                     .dump() +
                 "\n";
    std::istringstream in(input);
    std::ostringstream out;
    BvMcp::serve(host, in, out, BvMcp::ServerOptions{});
    std::istringstream lines(out.str());
    std::vector<json> results;
    for (std::string line; std::getline(lines, line);) {
        const json reply = json::parse(line);
        // An error reply fails the test yet still adds an empty object, so results[i] keeps
        // belonging to calls[i].
        EXPECT_TRUE(reply.contains("result")) << line.substr(0, 300);
        results.push_back(reply.value("result", json::object()));
    }
    EXPECT_EQ(results.size(), calls.size());
    return results;
}

inline nlohmann::json serveCall(BvMcp::Host& host, const std::string& tool,
                                const nlohmann::json& args = nlohmann::json::object()) {
    std::vector<nlohmann::json> r = serveCalls(host, {{tool, args}});
    return r.empty() ? nlohmann::json::object() : r[0];
}

// The text of a result's first content block.
inline std::string textOf(const nlohmann::json& result) {
    // The result must hold a non-empty `content` array, since const operator[] does not check for
    // it; a block without `text` gives an empty string.
    return result["content"][0].value("text", std::string());
}

} // namespace BvTest

#pragma once
// JSON-RPC 2.0 over lines: reading a line within a byte limit, the size and
// nesting checks made before parsing, request decoding and reply objects.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace BvMcp {

using json = nlohmann::json;

// Limits of one request line.
struct Limits {
    std::uint64_t maxBytes = 8388608;  // longest line in bytes, the line feed not counted
    std::uint64_t maxDepth = 64;       // deepest nesting of [ and { outside strings
};

// Everything the local server is configured with.
struct ServerOptions {
    Limits limits;
    std::int32_t waitMs = 1800000;  // longest wait for the built-in agent in one tool call
    std::string name = "brevant";   // server name reported by initialize
    std::string version;            // server version; "0.0.0" is reported when empty
    // Called with the direction ("in" or "out") and the line for every line read and written.
    std::function<void(const std::string&, const std::string&)> trace;
};

// One decoded request. A null id makes it a notification.
struct Request {
    json id;
    std::string method;
    json params = json::object();
};

// Outcome of a failed decode; the message travels beside it.
struct Error {
    std::int32_t code = 0;
};

// Reads one line (without its line feed) into `line`. Keeps at most max + 1 bytes and
// sets `overflow` when more were dropped; the rest of the line is consumed. False at the
// end of the input. A last line without a line feed is returned.
bool readLine(std::istream& in, std::string& line, std::uint64_t max, bool& overflow);

// Deepest nesting of [ and { outside strings; brackets are not checked for matching.
std::uint64_t rawDepth(const std::string& text);

// True when the line is within both limits; otherwise `message` holds the reason.
bool withinLimits(const std::string& line, const Limits& limits, std::string& message);

// Decodes one line into `request`. On false, `error` and `message` say why; the request
// keeps the id when it was read before the failing check.
bool decode(const std::string& line, const Limits& limits, Request& request, Error& error,
            std::string& message);

// The member's text when `value` is an object whose member `key` is a string, else "".
std::string text(const json& value, const char* key);

// The success reply {"id","jsonrpc","result"}. Builds the value only.
json reply(const json& id, const json& result);

// The error reply {"error":{"code","message"},"id","jsonrpc"}. Builds the value only.
json replyError(const json& id, Error error, const std::string& message);

} // namespace BvMcp

/*
 * Turns raw input lines into checked JSON-RPC requests and builds the reply objects. A line is
 * first read with a cap on its size, then decode measures its bytes and nesting before the parser
 * sees it, and only then checks the members one after another. A rejected request is reported by a
 * false return, with a code in Error and the reason in a separate message. The reply builders
 * return JSON values and write nothing. No state is kept between calls.
 */
#include "server/codec.h"

#include "board/json_depth.h"

#include <istream>
#include <streambuf>

namespace BvMcp {

bool readLine(std::istream& in, std::string& line, std::uint64_t max, bool& overflow) {
    line.clear();
    overflow = false;
    // A last line without a line feed is returned together with eofbit. This test then ends the
    // caller's loop on the next call.
    if (!in.good()) return false;
    std::streambuf* buf = in.rdbuf();
    if (!buf) {
        in.setstate(std::ios::badbit);
        return false;
    }
    using Traits = std::streambuf::traits_type;
    const std::uint64_t keep = max + 1;  // max is at most 2^64 - 1 in theory; wrap means "no cap"
    // The buffer is read directly, so the stream does not turn an exception from it into badbit;
    // the catch below does that. Text read before the failure is still handed over.
    try {
        for (;;) {
            const Traits::int_type c = buf->sbumpc();
            if (Traits::eq_int_type(c, Traits::eof())) {
                in.setstate(std::ios::eofbit);
                return !line.empty() || overflow;
            }
            const char ch = Traits::to_char_type(c);
            if (ch == '\n') return true;
            // Keeping one byte more than the limit lets withinLimits see that a line was too long.
            // With max 10, a line of 50 bytes is stored as 11, and 11 > 10 is refused. Dropped
            // bytes are still consumed, so the next call starts on a fresh line.
            if (keep == 0 || line.size() < keep) {
                line.push_back(ch);
            } else {
                overflow = true;
            }
        }
    } catch (...) {
        in.setstate(std::ios::badbit);
        return !line.empty() || overflow;
    }
}

// Ties the default depth limit to the one in AIJsonDepth: changing only one of them stops the
// build.
static_assert(Limits{}.maxDepth == AIJsonDepth::kLimit);

std::uint64_t rawDepth(const std::string& text) { return AIJsonDepth::of(text); }

bool withinLimits(const std::string& line, const Limits& limits, std::string& message) {
    // The size is compared first, so an oversized line is refused without being scanned for depth.
    if (line.size() > limits.maxBytes) {
        message = "message is " + std::to_string(line.size()) + " bytes; the limit is " +
                  std::to_string(limits.maxBytes);
        return false;
    }
    // An empty line is within the limits; it is decode that refuses it, as not JSON.
    if (line.empty()) return true;
    const std::uint64_t depth = rawDepth(line);
    if (depth > limits.maxDepth) {
        message = "message nests " + std::to_string(depth) + " levels deep; the limit is " +
                  std::to_string(limits.maxDepth);
        return false;
    }
    return true;
}

namespace {

// Returns false in every case, so a check in decode can set the code and the message and leave in
// one statement.
bool fail(Error& error, std::string& message, std::int32_t code, const char* text) {
    error.code = code;
    message = text;
    return false;
}

} // namespace

bool decode(const std::string& line, const Limits& limits, Request& request, Error& error,
            std::string& message) {
    if (!withinLimits(line, limits, message)) {
        error.code = -32000;
        return false;
    }
    // With exceptions off, bad input gives a discarded value instead of a throw.
    json parsed = json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return fail(error, message, -32700, "not JSON");
    if (!parsed.is_object())
        return fail(error, message, -32600, "a request must be a JSON object");

    // The id is read before the other members so that an error reply for a later failure can still
    // carry it. A missing id leaves the request's id as it was.
    if (auto id = parsed.find("id"); id != parsed.end()) {
        if (!id->is_null() && !id->is_string() && !id->is_number())
            return fail(error, message, -32600, "\"id\" must be a string, a number or null");
        request.id = *id;
    }
    auto version = parsed.find("jsonrpc");
    if (version == parsed.end() || !version->is_string() ||
        version->get_ref<const std::string&>() != "2.0")
        return fail(error, message, -32600, "\"jsonrpc\" must be \"2.0\"");
    auto method = parsed.find("method");
    if (method == parsed.end() || !method->is_string())
        return fail(error, message, -32600, "\"method\" must be a string");
    request.method = method->get<std::string>();
    auto params = parsed.find("params");
    if (params != parsed.end() && !params->is_object() && !params->is_null())
        return fail(error, message, -32602, "\"params\" must be an object");
    // An absent or null "params" becomes an empty object, so after a successful decode params is
    // an object in every case.
    if (params != parsed.end() && params->is_object()) {
        request.params = std::move(*params);
    } else {
        request.params = json::object();
    }
    return true;
}

std::string text(const json& value, const char* key) {
    if (!value.is_object() || key == nullptr) return {};
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

json reply(const json& id, const json& result) {
    json out = json::object();
    out["jsonrpc"] = "2.0";
    out["id"] = id;
    out["result"] = result;
    return out;
}

json replyError(const json& id, Error error, const std::string& message) {
    json out = json::object();
    out["jsonrpc"] = "2.0";
    out["id"] = id;
    out["error"] = {{"code", error.code}, {"message", message}};
    return out;
}

} // namespace BvMcp

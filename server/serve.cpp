/*
 * Runs the request loop: a line is read, decoded, dispatched and answered before the next one is
 * read. Replies and notifications both leave through writeLine, and an exception becomes an error
 * reply instead of ending the loop.
 */
#include "server/serve.h"

#include "server/dispatch.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <istream>
#include <ostream>

namespace BvMcp {

namespace {

constexpr std::size_t kTracedBytes = 200;

json failed(const Request& request, const std::string& message) {
    Error error;
    error.code = -32603;
    return replyError(request.id, error, message);
}

// Fills `request` for the caller, so that serve still has the decoded id for its error reply when
// dispatch throws.
json answer(Host& host, const std::string& line, bool overflow, Request& request,
            const ServerOptions& options, const Notify& notify) {
    // An overlong line is not decoded, so its id is unknown and the reply carries null.
    if (overflow) {
        Error error;
        error.code = -32000;
        return replyError(nullptr, error,
                          "message is longer than " + std::to_string(options.limits.maxBytes) +
                              " bytes");
    }
    Error error;
    std::string message;
    if (!decode(line, options.limits, request, error, message))
        return replyError(request.id, error, message);
    return dispatch(host, request, options, notify);
}

} // namespace

// Compact dumping escapes line feeds inside strings, so the one written after the text ends the
// message.
void writeLine(std::ostream& out, const json& value, const ServerOptions& options) {
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    out << text << '\n';
    out.flush();
    if (options.trace) options.trace("out", text);
}

std::uint64_t serve(Host& host, std::istream& in, std::ostream& out,
                    const ServerOptions& options) {
    std::string line;
    bool overflow = false;
    std::uint64_t count = 0;
    const Notify notify = [&out, &options](const json& value) { writeLine(out, value, options); };
    while (readLine(in, line, options.limits.maxBytes, overflow)) {
        // Blank input gets no reply, but an overflow is answered even if `line` is empty.
        if (line.empty() && !overflow) continue;
        if (options.trace) {
            if (overflow)
                options.trace("in", line.substr(0, kTracedBytes) + "\u2026");
            else
                options.trace("in", line);
        }
        Request request;
        json response;
        try {
            response = answer(host, line, overflow, request, options, notify);
        } catch (const std::exception& e) {
            response = failed(request, std::string("Brevant failed: ") + e.what());
        } catch (...) {
            response = failed(request, "Brevant failed");
        }
        if (response.is_null()) continue;
        writeLine(out, response, options);
        ++count;
    }
    // Cancelling comes first, since the join would otherwise wait for the job to finish by itself.
    if (host.jobs.running()) host.cancelLongWork();
    host.jobs.join();
    return count;
}

} // namespace BvMcp

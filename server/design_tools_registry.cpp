// Registry tools through the host: the list, one call, long tools as background jobs and the
// answers of those jobs.

#include "server/codec.h"
#include "server/design_tools_detail.h"
#include "server/design_tools_handlers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace BvMcp {

namespace detail {

// Cuts at the first ". " and keeps the full stop, so "Scores the board. Slow." becomes "Scores the
// board." Text without that pair is kept whole, which is why the length limit below is needed as
// well.
std::string firstSentence(const std::string& text) {
    const std::size_t stop = text.find(". ");
    std::string out = stop == std::string::npos ? text : text.substr(0, stop + 1);
    // The limit counts the dots: 157 bytes plus "..." make 160, so a catalogue line's description
    // is not longer than that.
    if (out.size() > 160) {
        out.resize(157);
        out += "...";
    }
    return out;
}

// Tells a failed answer from a good one by its wording alone, because the registry answers in
// plain text. The openings are case-sensitive and must stand at the very start, so a report that
// mentions "error:" further on still counts as a success.
bool readsAsError(const std::string& text) {
    static constexpr std::string_view openings[] = {
        "error:", "Error:", "Refused", "REFUSED", "No board is open", "No PCB is open",
        "No project is open", "the tool failed"};
    for (std::string_view o : openings)
        if (text.compare(0, o.size(), o) == 0) return true;
    // Searched anywhere in the text, since the sentence begins with the quoted tool name and so
    // has no fixed opening.
    return text.find("\" is not one of the design tools this project offers") != std::string::npos;
}

// A finished job hands back its stored text, flag and data unchanged. A running one is reported as
// a success, so that the client polls job_status instead of calling the tool again.
Result jobResult(const Jobs::Status& status) {
    if (!status.running) return {status.text, status.isError, status.structured};
    // Whole seconds for the text, cut and not rounded: 59.9 reads as 59 s. The structured answer
    // keeps the exact figure.
    const long long whole = static_cast<long long>(std::trunc(status.seconds));
    std::string out = "Still running as job " + status.id + " (" + status.name + ", " +
                      std::to_string(whole) +
                      " s so far). It is not lost and must not be called again. job_status " +
                      compact(json{{"job", status.id}}) +
                      " gives its answer. Reads keep working; stop cancels it.";
    json structured = {{"job", status.id}, {"running", true}, {"tool", status.name},
                       {"seconds", status.seconds}};
    return {out, false, structured};
}

} // namespace detail

namespace handlers {

using detail::answered;
using detail::failed;

namespace {

// Longest single wait, and so the longest gap between two progress messages.
constexpr int kSliceMs = 15000;
constexpr int kDefaultWaitMs = 20000;

// One registry call and what the client gets of it; the error flag is judged unshaped.
Jobs::Outcome runRegistry(Host& host, const std::string& name, const json& arguments) {
    const std::string answer = host.callTool(name, arguments);
    Jobs::Outcome outcome;
    outcome.text = detail::forCaptain(name, arguments, answer);
    outcome.isError = detail::readsAsError(answer);
    // Read after callTool, so that the data belongs to the call just made.
    outcome.structured = host.takeStructured();
    return outcome;
}

} // namespace

Result callRegistryTool(Host& host, const json& args, int, const ProgressFn& progress) {
    const std::string name = text(args, "name");
    if (name.empty()) return failed("`name` is required.");
    // Arguments that are missing or not an object become an empty object, so the tool is still
    // called.
    json arguments = json::object();
    if (args.is_object()) {
        auto it = args.find("arguments");
        if (it != args.end() && it->is_object()) arguments = *it;
    }
    if (!detail::isLongTool(name)) {
        Jobs::Outcome o = runRegistry(host, name, arguments);
        return {std::move(o.text), o.isError, std::move(o.structured)};
    }

    // The job can outlast this call, so the lambda copies the name and arguments. The host is held
    // by pointer and must live until the job ends.
    Host* h = &host;
    const std::string id =
        host.jobs.start(name, [h, name, arguments] { return runRegistry(*h, name, arguments); });
    if (id.empty()) return failed("Another job is still running: job_status gives its answer.");

    int remaining = detail::waitSecondsMs(args, kDefaultWaitMs);
    // Waits in slices with a progress message between them. The default 20000 ms gives a wait of
    // 15000, one message, then a wait of 5000. Exactly 15000 gives one wait and no message.
    for (;;) {
        const bool done = detail::waitForJob(host.jobs, id, std::min(remaining, kSliceMs));
        if (done || remaining <= kSliceMs) break;
        remaining -= kSliceMs;
        if (progress) progress(name + " is still running");
    }
    return detail::jobResult(host.jobs.status(id));
}

Result jobStatus(Host& host, const json& args, int, const ProgressFn&) {
    const std::string id = text(args, "job");
    // The id goes to the job store even when it is empty, and an empty one is refused just when
    // the store finds nothing for it.
    if (!host.jobs.status(id).found)
        return id.empty() ? failed("No job has run on this connection.")
                          : detail::failedQuoting("There is no job \"" + id + "\".");
    if (args.is_object() && args.contains("wait_s") && args["wait_s"].is_number())
        detail::waitForJob(host.jobs, id, detail::waitSecondsMs(args, 0));
    // Read again after the wait, because the job may have ended meanwhile.
    return detail::jobResult(host.jobs.status(id));
}

Result listDesignTools(Host& host, const json& args, int, const ProgressFn&) {
    const json catalogue = host.toolCatalogue();
    const std::string name = text(args, "name");
    if (name.empty()) {
        std::string out;
        // Accepts an array of entries or an object holding them, as iterating a json object visits
        // its values.
        if (catalogue.is_structured())
            for (const json& e : catalogue) {
                if (!e.is_object()) continue;
                out += text(e, "name") + ": " + detail::firstSentence(text(e, "description")) + "\n";
            }
        return answered(out.empty() ? std::string("No design tools are available yet.") : out);
    }
    if (catalogue.is_structured())
        for (const json& e : catalogue)
            if (e.is_object() && e.contains("name") && e["name"].is_string() && e["name"] == name)
                return answered(detail::compact(e));
    return detail::failedQuoting("\"" + name + "\" is not one of the design tools this project offers.");
}

} // namespace handlers

} // namespace BvMcp

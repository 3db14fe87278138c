/*
 * Answers one decoded Model Context Protocol request with one JSON-RPC reply. dispatch picks a
 * handler by the method name; the handler reads its parameters leniently, asks the host, the tool
 * list or the guides, and wraps the outcome with reply or fail. A tool call may also send progress
 * notes through the notify callback while it runs. Guides are served twice, as resources and as
 * prompts, each time under a prefix joined to the guide's slug. Session state lives in the host,
 * not here.
 */
#include "server/dispatch.h"

#include "server/design_tools.h"
#include "server/guides.h"
#include "server/result.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string_view>

namespace BvMcp {

// Sent to the client in the initialize reply. It calls tools and guide topics by name, so renaming
// one means changing this text as well.
const char* const kInstructions =
    "Brevant EDA, with you in command. You are the captain of this design: you decide the "
    "requirements, the parts, the wiring and the layout, and you judge whether the work is "
    "good. Halvek, Brevant's built-in agent, is your co-pilot: hand it bounded jobs with "
    "ask_halvek or run_command, check what it reports against the measured change that comes "
    "back with it, and overrule it whenever you disagree. A usual order: read_design -> "
    "submit_bom -> bind_part / confirm_parts -> read_design with pins -> submit_netlist -> "
    "submit_blocks -> place_schematic -> update_pcb -> call_tool for the board and layout "
    "engines (list_design_tools) -> revise_design or edit_schematic for changes -> "
    "save_design. Before you begin, call read_guide with topic start_here, and read each "
    "stage's guide before that stage: they say what good looks like here. design_status says "
    "whether the board is done; look at your work after every stage (view_sheet, "
    "view_placement, view_board). Everything you write passes the same checks Halvek's work "
    "passes, is one undo step where it edits a document, and is recorded against this client. "
    "The person allowed you to work here and can take that back; ask them only what they "
    "alone know, such as budget, enclosure or preference.";

namespace {

// Joined to a slug by resourcesList and cut off again by resourcesRead, so both follow when it
// changes. The prefix plus "start_here" leads to the guide "start_here".
constexpr std::string_view kGuidePrefix = "brevant://guide/";
constexpr const char* kToolsUri = "brevant://tools";
// Works the same way for prompts: "guide_routing" asks for the guide "routing".
constexpr std::string_view kGuidePromptPrefix = "guide_";

std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

// The codes used with it are the JSON-RPC ones: -32602 for bad parameters and -32601 for an
// unknown method.
json fail(const Request& request, std::int32_t code, const std::string& message) {
    Error error;
    error.code = code;
    return replyError(request.id, error, message);
}

json initialize(Host& host, const Request& request, const ServerOptions& options) {
    const json& params = request.params;
    // A missing or malformed clientInfo becomes an empty object, so the handshake still succeeds
    // and the name falls back to "unknown".
    json client = params.contains("clientInfo") && params["clientInfo"].is_object()
                      ? params["clientInfo"]
                      : json::object();
    std::string name = text(client, "name");
    if (name.empty()) name = "unknown";
    host.clientConnected(name, text(client, "version"));

    // Starts from the first known version and changes to the requested one on an exact match. An
    // unknown request is thus answered with a version the server does speak, and the client
    // decides whether to go on.
    std::string version = kProtocolVersions[0];
    std::string asked = text(params, "protocolVersion");
    for (const char* known : kProtocolVersions)
        if (asked == known) version = known;

    // An unavailable host does not fail the handshake. The reason is put in front of the
    // instructions, which is where the client can learn why its tool list is empty.
    std::string reason = host.unavailableReason();
    std::string instructions =
        reason.empty() ? std::string(kInstructions)
                       : "NOT AVAILABLE: " + reason + "\n\n" + kInstructions;
    json result = {
        {"protocolVersion", version},
        {"capabilities",
         {{"tools", json::object()}, {"resources", json::object()}, {"prompts", json::object()}}},
        {"serverInfo",
         {{"name", options.name}, {"version", options.version.empty() ? "0.0.0" : options.version}}},
        {"instructions", instructions},
    };
    return reply(request.id, result);
}

// Null, an empty object and an empty array all count as nothing to send, so the optional key can
// be left out of the entry.
bool emptyAnnotations(const json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

json toolsList(Host& host, const Request& request) {
    json tools = json::array();
    for (const Tool& tool : buildTools(host)) {
        json entry = {{"name", tool.name},
                      {"description", tool.description},
                      {"inputSchema", tool.inputSchema}};
        if (!emptyAnnotations(tool.annotations)) entry["annotations"] = tool.annotations;
        tools.push_back(std::move(entry));
    }
    return reply(request.id, {{"tools", tools}});
}

// The protocol allows a string or a number as token; with anything else the call runs without
// progress.
bool isProgressToken(const json& token) { return token.is_string() || token.is_number(); }

json toolsCall(Host& host, const Request& request, const ServerOptions& options,
               const Notify& notify) {
    const json& params = request.params;
    std::string name = text(params, "name");
    if (name.empty()) return fail(request, -32602, "\"name\" is required");
    // Static, because `arguments` below is a reference and needs an object that outlives the
    // expression. Both branches are const json objects, so neither is copied.
    static const json noArguments = json::object();
    auto given = params.find("arguments");
    const json& arguments =
        given != params.end() && given->is_object() ? *given : noArguments;
    // Stays empty unless the client sent a usable token and there is a way to notify. Tools have
    // to test it before calling it, as callRegistryTool does.
    Progress progress;
    if (notify && params.contains("_meta") && params["_meta"].is_object()) {
        const json& meta = params["_meta"];
        if (meta.contains("progressToken") && isProgressToken(meta["progressToken"]))
            progress = makeProgress(notify, meta["progressToken"]);
    }
    Result result = callTool(host, name, arguments, options.waitMs, progress);
    // A tool that failed is still a normal reply, with the failure inside the result. Protocol
    // errors are kept for requests that could not be carried out as calls, such as one without a
    // name.
    return reply(request.id, result.toJson());
}

json resourcesList(const Request& request) {
    json resources = json::array();
    resources.push_back({{"uri", kToolsUri},
                         {"name", "Brevant design tools"},
                         {"description",
                          "Every internal design tool the open project supports right now, with "
                          "its JSON schema \u2014 the catalogue for call_tool."},
                         {"mimeType", "application/json"}});
    for (const Guide& g : guides())
        resources.push_back({{"uri", std::string(kGuidePrefix) + g.slug},
                             {"name", g.title},
                             {"description", g.summary},
                             {"mimeType", "text/markdown"}});
    return reply(request.id, {{"resources", resources}});
}

json contents(const std::string& uri, const char* mime, const std::string& body) {
    json item = {{"uri", uri}, {"mimeType", mime}, {"text", body}};
    // The array is built explicitly, since a braced list with a single json value may be read as
    // that value itself.
    return {{"contents", json::array({item})}};
}

json resourcesRead(Host& host, const Request& request) {
    std::string uri = text(request.params, "uri");
    // An unknown slug falls through to the same failure as an unknown address.
    if (uri.compare(0, kGuidePrefix.size(), kGuidePrefix) == 0) {
        if (const Guide* g = findGuide(uri.substr(kGuidePrefix.size())))
            return reply(request.id, contents(uri, "text/markdown", g->markdown));
    } else if (uri == kToolsUri) {
        // Replaces invalid UTF-8 instead of throwing, so one bad byte in a description does not
        // cost the client the whole catalogue.
        std::string body = host.toolCatalogue().dump(2, ' ', false, json::error_handler_t::replace);
        return reply(request.id, contents(uri, "application/json", body));
    }
    return fail(request, -32602, "no resource at " + inQuotes(uri));
}

json promptsGet(const Request& request) {
    const json& params = request.params;
    std::string name = text(params, "name");
    if (name == kDesignPrompt) {
        std::string brief;
        // The brief is optional; without it the prompt is built from an empty string.
        if (params.contains("arguments") && params["arguments"].is_object())
            brief = text(params["arguments"], "brief");
        return reply(request.id,
                     promptMessage("Design a board in Brevant.", designBoardPrompt(brief)));
    }
    if (name.compare(0, kGuidePromptPrefix.size(), kGuidePromptPrefix) == 0) {
        if (const Guide* g = findGuide(name.substr(kGuidePromptPrefix.size())))
            return reply(request.id, promptMessage(g->title, g->markdown));
    }
    return fail(request, -32602, "no prompt " + inQuotes(name));
}

} // namespace

// Returns a callback that owns its token and notify function and so does not depend on the
// request. The counter is shared, so copies of the callback continue one sequence, 1, 2, 3, as the
// protocol wants progress to rise. It is a plain integer, so calls must not overlap.
Progress makeProgress(Notify notify, json token) {
    auto counter = std::make_shared<std::int32_t>(0);
    return [notify = std::move(notify), token = std::move(token), counter](const std::string& message) {
        ++*counter;
        json note = {{"jsonrpc", "2.0"},
                     {"method", "notifications/progress"},
                     {"params", {{"progressToken", token}, {"progress", *counter}, {"message", message}}}};
        notify(note);
    };
}

json dispatch(Host& host, const Request& request, const ServerOptions& options,
              const Notify& notify) {
    // A request without an id is a notification, which JSON-RPC leaves unanswered. The null
    // returned tells the caller that there is nothing to send, and no handler runs.
    if (request.id.is_null()) return nullptr;
    const std::string& method = request.method;
    if (method == "initialize") return initialize(host, request, options);
    if (method == "ping") return reply(request.id, json::object());
    if (method == "tools/list") return toolsList(host, request);
    if (method == "tools/call") return toolsCall(host, request, options, notify);
    if (method == "resources/list") return resourcesList(request);
    if (method == "resources/read") return resourcesRead(host, request);
    if (method == "prompts/list") return reply(request.id, promptsList());
    if (method == "prompts/get") return promptsGet(request);
    return fail(request, -32601, "no method " + inQuotes(method));
}

} // namespace BvMcp

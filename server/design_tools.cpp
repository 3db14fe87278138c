// The road of one design-tool call: guards, dispatch to the handlers and the failure catch.

#include "server/design_tools.h"

#include "agent/read_only_tools.h"
#include "server/codec.h"
#include "server/design_tools_detail.h"
#include "server/design_tools_handlers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <string_view>
#include <unordered_set>

namespace BvMcp {

namespace detail {

// Turns a tool name and its JSON arguments into a Result. callTool settles the refusals in a fixed
// order, finds the name in kRoutes and calls that row's handler, which does the work on the host.
// The helpers in detail serve both the guards and the handlers: the readers fall back on mistyped
// arguments, and the classifiers tell which calls must be held back while the agent or a
// background job works. A new tool needs a row in kRoutes, and one that changes the design must
// also be known to writesTheDesign, or the busy guards let it through.
std::string compact(const json& value) {
    // The replace handler matters: with the default strict one, dump throws on a string that is
    // not valid UTF-8.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The second value is the error flag. All three makers leave the third null, and failedQuoting
// alone sets the fourth, so that mark has to be asked for.
Result failed(std::string text) { return {std::move(text), true, nullptr}; }
Result failedQuoting(std::string text) { return {std::move(text), true, nullptr, true}; }
Result answered(std::string text) { return {std::move(text), false, nullptr}; }

// Entries that are not strings are dropped and the rest keep their order: ["a", 3, "b"] gives a
// and b. A missing key and a key that holds no array both give an empty list, so callers need test
// only for empty.
std::vector<std::string> stringsAt(const json& args, const char* key) {
    std::vector<std::string> out;
    if (!args.is_object()) return out;
    auto it = args.find(key);
    if (it == args.end() || !it->is_array()) return out;
    for (const json& e : *it)
        if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}

// Takes only a real JSON boolean. The string "true" or the number 1 gives the fallback, just as an
// absent key does.
bool flagAt(const json& args, const char* key, bool fallback) {
    if (!args.is_object()) return fallback;
    auto it = args.find(key);
    return it != args.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

int waitSecondsMs(const json& args, int fallback) {
    if (!args.is_object()) return fallback;
    auto it = args.find("wait_s");
    if (it == args.end() || !it->is_number()) return fallback;
    // Clamp while still floating point, so that huge or negative values cannot overflow.
    double seconds = it->get<double>();
    // Written as a negated test so that NaN, for which every comparison is false, becomes 0 as
    // well.
    if (!(seconds > 0)) seconds = 0;
    if (seconds > 50) seconds = 50;
    // Fractions are cut before the multiplication: 2.9 gives 2000 and 0.5 gives 0, which means no
    // wait. The largest result is 50000.
    return static_cast<int>(seconds) * 1000;
}

// The platform's own rule decides, so "/tmp/a" is absolute on POSIX systems but not on Windows,
// where a drive is needed too.
bool isAbsolutePath(const std::string& path) {
    return !path.empty() && std::filesystem::path(path).is_absolute();
}

namespace {

// Tools that count as writes whatever their arguments say. place_schematic and call_tool are
// absent because writesTheDesign has to look at their arguments. stop, is_busy and job_status must
// stay out, since they are what a client uses while these tools are refused.
constexpr std::string_view kWriteTable[] = {
    "ask_halvek",    "run_command",   "confirm_all",  "update_schematic", "build_blocks",
    "update_pcb",    "submit_bom",    "submit_netlist", "revise_design",  "bind_part",
    "install_part",  "confirm_parts", "submit_blocks", "edit_schematic",  "save_design",
    "resolve_erc",   "new_project"};

} // namespace

// These are registry names, tested against the tool named inside call_tool. They are held back
// while a job runs even when they write nothing.
bool isLongTool(const std::string& name) {
    static const std::unordered_set<std::string> longTools = {
        "propose_layout",   "optimize_layout", "evaluate_layouts", "propose_placement",
        "propose_floorplans", "close_open_connections", "analyze_current", "analyze_thermal",
        "run_simulation",   "research_layout", "repeat_channel"};
    return longTools.count(name) != 0;
}

bool registryToolOnlyReads(const std::string& name) {
    // Filled once, on the first call, and kept for the life of the process; a later change to the
    // agent's list is not picked up.
    static const std::unordered_set<std::string> reads = [] {
        std::vector<std::string> names = AIAgent::readOnlyToolNames();
        return std::unordered_set<std::string>(names.begin(), names.end());
    }();
    return reads.count(name) != 0;
}

// Such calls swap the project under whatever is working on it, so callTool refuses them while the
// agent or a job is busy, just as it does writes. open_project and close_project are not in
// kWriteTable, so this test is what holds them back.
bool movesTheProject(const std::string& name) {
    return name == "open_project" || name == "close_project" || name == "new_project";
}

bool writesTheDesign(const std::string& name, const json& args) {
    for (std::string_view w : kWriteTable)
        if (w == name) return true;
    if (name == "place_schematic") {
        if (args.is_object()) {
            auto it = args.find("review_only");
            // Agrees with the placeSchematic handler: only a boolean true makes the call a mere
            // review. A missing or mistyped member counts as a write, because the handler then
            // places for real.
            if (it != args.end() && it->is_boolean()) return !it->get<bool>();
        }
        return true;
    }
    if (name == "call_tool") {
        const std::string inner = text(args, "name");
        // Writes only when its own arguments hold "commit": true. A preview therefore passes the
        // busy-agent guard, yet is still held back while a job runs, because isLongTool names it.
        if (inner == "repeat_channel") {
            if (!args.is_object()) return false;
            auto a = args.find("arguments");
            if (a == args.end() || !a->is_object()) return false;
            return flagAt(*a, "commit", false);
        }
        // Errs towards caution: a registry tool that is not on the read-only list, even a misspelt
        // one, is treated as a write.
        return !registryToolOnlyReads(inner);
    }
    return false;
}

namespace {

// A static inside a function is ready at its first use, whatever order the source files are
// initialised in. It is atomic, so the pointer can be replaced while another thread reads it.
std::atomic<JobWait>& jobWaitSlot() {
    static std::atomic<JobWait> slot{nullptr};
    return slot;
}

} // namespace

void setJobWait(JobWait wait) { jobWaitSlot().store(wait); }

bool waitForJob(Jobs& jobs, const std::string& id, int ms) {
    // Loaded once, so the pointer that is tested is the one that is called, even if setJobWait
    // runs in between.
    JobWait wait = jobWaitSlot().load();
    return wait ? wait(jobs, id, ms) : jobs.wait(id, ms);
}

} // namespace detail

namespace {

using json = nlohmann::json;
using detail::failed;
using detail::ProgressFn;

using Handler = Result (*)(Host& host, const json& args, int waitMs, const ProgressFn& progress);

struct Route {
    const char* name;
    bool Supports::*flag;  // nullptr: answered on every host
    const char* message;   // the not-here refusal when the flag is false
    Handler handler;
};

constexpr const char* kNoAgent = "No agent is connected.";
constexpr const char* kCannotWrite = "This host cannot write the design.";
constexpr const char* kNoProjects = "This host has no projects.";
constexpr const char* kNoDesignTools = "No project is open, so the design tools are not available.";

// Names must match those of buildTools letter for letter, because callTool looks for the same name
// in both. read_guide alone has no flag, so its empty message is never shown.
const Route kRoutes[] = {
    {"read_design", &Supports::designAccess, "This host has no design to read.", handlers::readDesign},
    {"read_guide", nullptr, "", handlers::readGuide},
    {"design_status", &Supports::designTools, "No project is open, so there is nothing to judge.",
     handlers::designStatus},
    {"submit_bom", &Supports::designAccess, kCannotWrite, handlers::submitBom},
    {"submit_netlist", &Supports::designAccess, kCannotWrite, handlers::submitNetlist},
    {"revise_design", &Supports::designAccess, kCannotWrite, handlers::reviseDesign},
    {"install_part", &Supports::designAccess, kCannotWrite, handlers::installPart},
    {"bind_part", &Supports::designAccess, kCannotWrite, handlers::bindPart},
    {"confirm_parts", &Supports::designAccess, kCannotWrite, handlers::confirmParts},
    {"submit_blocks", &Supports::designAccess, kCannotWrite, handlers::submitBlocks},
    {"edit_schematic", &Supports::designAccess, kCannotWrite, handlers::editSchematic},
    {"resolve_erc", &Supports::designAccess, kCannotWrite, handlers::resolveErc},
    {"save_design", &Supports::designAccess, kCannotWrite, handlers::saveDesign},
    {"list_projects", &Supports::projects, kNoProjects, handlers::listProjects},
    {"open_project", &Supports::projects, kNoProjects, handlers::openProject},
    {"close_project", &Supports::projects, kNoProjects, handlers::closeProject},
    {"new_project", &Supports::projects, kNoProjects, handlers::newProject},
    {"ask_halvek", &Supports::agentChat, kNoAgent, handlers::askHalvek},
    {"run_command", &Supports::agentChat, kNoAgent, handlers::runCommand},
    {"list_commands", &Supports::agentChat, kNoAgent, handlers::listCommands},
    {"read_transcript", &Supports::agentStatus, kNoAgent, handlers::readTranscript},
    {"is_busy", &Supports::agentStatus, kNoAgent, handlers::isBusy},
    {"stop", &Supports::agentStop, "This host cannot cancel a run.", handlers::stop},
    {"confirm_all", &Supports::confirming, "This host has nothing to confirm.", handlers::confirmAll},
    {"attach", &Supports::attachments, "This host cannot take attachments.", handlers::attach},
    {"new_session", &Supports::sessions, "This host cannot start a session.", handlers::newSession},
    {"update_schematic", &Supports::schematicUpdate, "This host cannot draw a schematic.",
     handlers::updateSchematic},
    {"build_blocks", &Supports::blocksStage, "This host has no Blocks stage.", handlers::buildBlocks},
    {"place_schematic", &Supports::schematicPlacement, "This host cannot place a schematic.",
     handlers::placeSchematic},
    {"update_pcb", &Supports::pcbUpdate, "This host cannot update a PCB.", handlers::updatePcb},
    {"job_status", &Supports::designTools, "This host runs no jobs.", handlers::jobStatus},
    {"list_design_tools", &Supports::designTools, kNoDesignTools, handlers::listDesignTools},
    {"call_tool", &Supports::designTools, kNoDesignTools, handlers::callRegistryTool},
};

// The first match wins. The pointer refers to the constant table and stays valid.
const Route* routeOf(const std::string& name) {
    for (const Route& r : kRoutes)
        if (name == r.name) return &r;
    return nullptr;
}

// Lists what the host offers at this moment, so the client can choose another tool. quotesRequest
// must be true when the message repeats text from the request, as for an unknown name.
Result notHere(const Host& host, const std::string& message, bool quotesRequest = false) {
    std::string out = message + " Available here: ";
    std::vector<Tool> tools = buildTools(host);
    for (std::size_t i = 0; i < tools.size(); ++i) {
        if (i) out += ", ";
        out += tools[i].name;
    }
    return quotesRequest ? detail::failedQuoting(out) : failed(out);
}

} // namespace

Result callTool(Host& host, const std::string& name, const json& args, std::int32_t waitMs,
                const std::function<void(const std::string&)>& progress) {
    const Supports supports = host.supports();
    const std::string reason = host.unavailableReason();
    // Comes before every other guard: an unavailable host answers with its reason, whatever tool
    // was named.
    if (!reason.empty()) return failed(reason);

    const std::vector<Tool> tools = buildTools(host);
    const bool listed = std::any_of(tools.begin(), tools.end(),
                                    [&](const Tool& t) { return t.name == name; });
    const Route* route = routeOf(name);
    // The person's refusal holds for every call that would reach the host, listed or not;
    // read_guide reads only the embedded guides and answers while the client is paused.
    const bool reachesHost = route && route->flag && supports.*(route->flag);
    // A null flag marks a tool that needs nothing from the host. The flag must be tested for null
    // before it is used with .* on supports, here and below.
    const bool guideOnly = route && !route->flag;
    if ((listed || reachesHost) && !guideOnly) {
        const std::string refusal = host.approvalRefusal();
        if (!refusal.empty()) return failed(refusal);
    }
    if (listed) {
        const bool writes = detail::writesTheDesign(name, args);
        // Plain reads pass while the agent works, which is what lets the client follow the advice
        // in this refusal.
        if (host.busy() && (writes || detail::movesTheProject(name)))
            return failed("The agent is still working on the last request, so nothing was sent"
                          ". Poll is_busy, then read_transcript; or call stop.");
        // Wider than the guard above: long registry tools are refused too, so optimize_layout
        // through call_tool is not started beside a running job.
        if (host.jobs.running() &&
            (writes || detail::movesTheProject(name) ||
             (name == "call_tool" && detail::isLongTool(text(args, "name"))))) {
            const Jobs::Status latest = host.jobs.status("");
            return failed("Job " + latest.id + " (" + latest.name + ") is still running, so nothing was sent" +
                          ". job_status gives its answer; stop cancels it. Reads keep working.");
        }
    }

    // An exception from a handler, such as a JSON type error, becomes a failed result here and
    // does not reach the caller.
    try {
        if (!route) return notHere(host, "There is no tool called \"" + name + "\".", true);
        // Must come before the handler call, since handlers rely on their flag having been tested
        // and do not test it again.
        if (route->flag && !(supports.*(route->flag))) return notHere(host, route->message);
        return route->handler(host, args, waitMs, progress);
    } catch (const std::exception& e) {
        return failed(std::string("the tool failed: ") + e.what());
    } catch (...) {
        return failed("the tool failed for an unknown reason.");
    }
}

} // namespace BvMcp

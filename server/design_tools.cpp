#include "server/design_tools.h"

#include "server/codec.h"
#include "server/guides.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>

namespace BvMcp {

namespace {

using json = nlohmann::json;

enum class Kind { string, boolean, integer, object, strings, integers, objects, any };
enum class Hint { read, action, write };

struct Param {
    const char* name;
    Kind kind;
};

struct Entry {
    const char* name;
    bool Supports::*gate;
    Hint hint;
    const char* description;
    std::vector<Param> params;
    std::vector<const char*> required;
};

// The catalogue, in its fixed order: the groups designAccess, projects, agentChat,
// agentStatus, agentStop, confirming, attachments, sessions, schematicUpdate, blocksStage,
// schematicPlacement, pcbUpdate, designTools.
const std::vector<Entry>& catalogue() {
    static const std::vector<Entry> entries = {
    {"read_design", &Supports::designAccess, Hint::read,
     "The plan as it stands: every part with its binding and what blocks it, every net, the checkers' findings, the blocks and sheets. `pins` adds the real pin tables: read them before writing a netlist, because pin numbers come from the symbols, never from memory. A list of designators gives those parts' tables whole; `true` gives a long BOM's in part.",
     {{"pins", Kind::any}},
     {}},
    {"read_guide", &Supports::designAccess, Hint::read,
     "How to design a board here: the way of working and what good looks like, by topic. Read start_here first and each stage's guide before that stage. With no topic it lists them.",
     {{"topic", Kind::string}},
     {}},
    {"design_status", &Supports::designAccess, Hint::read,
     "Is this design done? ERC, board checks, open connections, signal integrity and manufacturability in one answer, with `done` and what remains. Loop until done is true, or until what remains is the person's to decide.",
     {},
     {}},
    {"submit_bom", &Supports::designAccess, Hint::write,
     "Write the BOM yourself. Replaces the plan's parts and clears its wiring and blocks. Held to the same checks as any BOM, then every row is matched to the library; the answer says what bound and what blocks each row that did not. One physical part per row: a quantity above 1 is split. THIS WRITES TO THE DESIGN.",
     {{"components", Kind::objects}, {"requirement", Kind::string}, {"summary", Kind::string}},
     {"components"}},
    {"bind_part", &Supports::designAccess, Hint::write,
     "Bind one BOM row to exactly the symbol and footprint you chose, overruling the matcher. `symbol` is a name in a loaded library, `symbol_file` an absolute path to a .kicad_sym to import. `footprint` is a footprint name, a standard land such as \"0805 (SMD Passive)\", or a wire pad in any size such as \"SolderWirePad_1x01_SMD_3.5x4.5mm\" (\"SolderWirePad_1x01_THT_3.5x4.5mm_D1.7mm\" with a plated hole for the wire); those two are made if they are not there yet. THIS WRITES TO THE DESIGN.",
     {{"id", Kind::string}, {"symbol", Kind::string}, {"symbol_file", Kind::string}, {"footprint", Kind::string}},
     {"id"}},
    {"install_part", &Supports::designAccess, Hint::write,
     "Get a part the library does not hold yet, into this project's library. With `ids`: the part number those BOM rows name, as sold, from Brevant's published library and then LCSC, bound to those rows. With `draft`: the id of a part draft_part drafted; bind it afterwards with bind_part. Calls no model. THIS WRITES TO THE DESIGN AND TO DISK.",
     {{"ids", Kind::strings}, {"draft", Kind::string}},
     {}},
    {"confirm_parts", &Supports::designAccess, Hint::write,
     "Accept parts you have checked. Only a row that passes the checks can be confirmed. A confirmed row is protected from Halvek's work, and the record says you confirmed it, not a person. Rows sharing one symbol and footprint are confirmed together. THIS WRITES TO THE DESIGN.",
     {{"ids", Kind::strings}},
     {"ids"}},
    {"submit_netlist", &Supports::designAccess, Hint::write,
     "Write the wiring yourself, against the parts now bound. A part you leave out of every net is left unwired rather than refused. The answer carries the checkers' findings. THIS WRITES TO THE DESIGN.",
     {{"netlist", Kind::objects}, {"summary", Kind::string}},
     {"netlist"}},
    {"revise_design", &Supports::designAccess, Hint::write,
     "Change only what you name; every other row keeps its binding and confirmation and only the blocks you touch are redrawn. Use it instead of resubmitting. `set_components`: rows by `id` with only the fields that change (name, type, role, value, package, rationale, pin_count, quantity, block); a new id adds a part. `remove_components`: ids. `set_nets`: nets by `name` with all their `pins`. `remove_nets`: names. A part that loses its binding is reported, not fetched for you. THIS WRITES TO THE DESIGN.",
     {{"set_components", Kind::objects}, {"remove_components", Kind::strings}, {"set_nets", Kind::objects}, {"remove_nets", Kind::strings}, {"summary", Kind::string}},
     {}},
    {"submit_blocks", &Supports::designAccess, Hint::write,
     "Split the parts into blocks and pages yourself, and draw the sheets. Every physical part in exactly one block, every block on exactly one page. Leave out `sheets` for one page per block. THIS WRITES TO THE DESIGN AND TO DISK.",
     {{"blocks", Kind::objects}, {"sheets", Kind::objects}, {"build", Kind::boolean}},
     {"blocks"}},
    {"edit_schematic", &Supports::designAccess, Hint::write,
     "Change the drawn schematic directly, as one undo step. `edits` are the ops call_tool preview_edit takes: add_component, remove_component, connect, disconnect, set_value. Checked here against the design: a change that introduces an error is refused. THIS WRITES TO THE DESIGN.",
     {{"edits", Kind::objects}, {"reason", Kind::string}, {"sheet", Kind::string}},
     {"edits", "reason"}},
    {"resolve_erc", &Supports::designAccess, Hint::write,
     "Act on what call_tool run_erc found, by its #numbers. `fix`: Brevant's own fixes (No-Connect on a pin meant to stay open, PWR_FLAG on a rail fed from a connector, a dangling wire). `exclude`: items the design means, kept with `why`. Answers the ERC totals after. THIS WRITES TO THE DESIGN.",
     {{"fix", Kind::integers}, {"exclude", Kind::integers}, {"why", Kind::string}},
     {}},
    {"save_design", &Supports::designAccess, Hint::write,
     "Write every open sheet and board to disk. An applied layout and an edited sheet stay in the window until this runs. THIS WRITES TO DISK.",
     {},
     {}},
    {"list_projects", &Supports::projects, Hint::read,
     "The projects open in Brevant, the active one marked: every other tool works on that one. With `folder`, also the Brevant projects (.prjxml) under it, three levels deep.",
     {{"folder", Kind::string}},
     {}},
    {"open_project", &Supports::projects, Hint::action,
     "Open a Brevant project and make it the active one, the project every other tool works on. `path` is its .prjxml, or a folder holding exactly one. A project already open only becomes active. Its sheets and board open with it.",
     {{"path", Kind::string}},
     {"path"}},
    {"new_project", &Supports::projects, Hint::action,
     "Create an empty Brevant project at <folder>/<name>/<name>.prjxml and make it the active one, ready for submit_bom. Refused when that folder already holds a project: open_project it instead. THIS WRITES TO DISK.",
     {{"folder", Kind::string}, {"name", Kind::string}},
     {"folder", "name"}},
    {"close_project", &Supports::projects, Hint::action,
     "Close an open project, the active one unless `path` names another. Refused while any of its sheets or boards has unsaved changes: call save_design first, or leave it to the person. Nothing is ever discarded, and the plan stays with the project for when it is opened again.",
     {{"path", Kind::string}},
     {}},
    {"ask_halvek", &Supports::agentChat, Hint::write,
     "Give Halvek, Brevant's built-in co-pilot, one bounded job. You decide the design; Halvek does what you hand it: find candidates for a part, draft a symbol from a datasheet, review what you wrote, answer something it asked. The answer ends with what Brevant measured it changing. Its report is a claim: check it against that. Blocks until the job is done.",
     {{"task", Kind::string}},
     {"task"}},
    {"run_command", &Supports::agentChat, Hint::write,
     "Have Halvek run one of Brevant's slash commands. The ones a design uses: `/layout [place,route|fresh reseed|fix|apply|discard|check]` lays the PCB out and nothing changes until `apply`; `/board <describe it>` sets the shape; `/fix <REF> <what is wrong>` repairs one part; `/missing` lists parts with no symbol; `/bom`, `/nets`, `/findings`, `/review` read the design; `/topology` weighs one board against a stack; `/erc review` sorts real faults from intended ones. Call list_commands for the rest. Blocks until the command is done.",
     {{"command", Kind::string}},
     {"command"}},
    {"list_commands", &Supports::agentChat, Hint::read,
     "Every slash command Halvek offers right now, with what it does. Cheap, no model call — read it before guessing a command.",
     {},
     {}},
    {"read_transcript", &Supports::agentStatus, Hint::read,
     "The conversation so far, newest last. Use it after a job timed out, or to see what Halvek did and why.",
     {{"last", Kind::integer}},
     {}},
    {"is_busy", &Supports::agentStatus, Hint::read,
     "Whether Halvek or the library match is still working. Poll this instead of guessing when a call reported that it was still running.",
     {},
     {}},
    {"stop", &Supports::agentStop, Hint::action,
     "Cancel what Halvek is doing, or the long tool running as a job. A layout that has not been applied changes nothing on the board.",
     {},
     {}},
    {"confirm_all", &Supports::confirming, Hint::write,
     "Accept everything Halvek is currently offering, unseen. Prefer confirm_parts, which names what you checked. THIS WRITES TO THE DESIGN — every change is one undo step, attributed to this client in the project's ledger.",
     {},
     {}},
    {"attach", &Supports::attachments, Hint::action,
     "Put files in front of Halvek for the NEXT job — a datasheet PDF, a pinout image, a reference project. Paths on this machine.",
     {{"paths", Kind::strings}},
     {"paths"}},
    {"new_session", &Supports::sessions, Hint::action,
     "Start a fresh conversation with Halvek, keeping the planned BOM. Use it when the chat has grown long and Halvek is repeating itself; the design is not lost.",
     {},
     {}},
    {"update_schematic", &Supports::schematicUpdate, Hint::write,
     "Draw the planned design onto the schematic sheets, or update them after a revision. Reports the blocker instead when something is in the way. THIS WRITES TO THE DESIGN.",
     {},
     {}},
    {"build_blocks", &Supports::blocksStage, Hint::write,
     "Have Halvek group the design into blocks and build the sheets from them. `stage` is \"group\" (propose the grouping) or \"build\" (draw the sheets). THIS WRITES TO THE DESIGN.",
     {{"stage", Kind::string}},
     {"stage"}},
    {"place_schematic", &Supports::schematicPlacement, Hint::write,
     "Place the parts on the sheets, marking anything still unresolved on the canvas rather than refusing. With `review_only` it reports what can be drawn and what waits, and changes nothing.",
     {{"review_only", Kind::boolean}},
     {}},
    {"update_pcb", &Supports::pcbUpdate, Hint::write,
     "Push the schematic's netlist onto the PCB and save it — footprints and nets are overwritten. Run this before any /layout, and again after the schematic changes. THIS WRITES TO THE DESIGN AND TO DISK.",
     {},
     {}},
    {"list_design_tools", &Supports::designTools, Hint::read,
     "The design tools call_tool can run on this project, one line each. Pass `name` for one tool's full description and arguments.",
     {{"name", Kind::string}},
     {}},
    {"job_status", &Supports::designTools, Hint::read,
     "The answer of a long tool that outlasted its call (optimize_layout, propose_layout, close_open_connections...). Says if it is still running, else gives its result. Omit `job` for the latest. `wait_s` waits up to 50 s first.",
     {{"job", Kind::string}, {"wait_s", Kind::integer}},
     {}},
    {"call_tool", &Supports::designTools, Hint::write,
     "Call one of Brevant's design tools by name, with JSON arguments: the board, library, datasheet, layout, simulation and power engines Halvek uses. You choose and sequence them. list_design_tools shows what this project offers. Writes under names like apply_, edit_ and set_ land on the design. Their descriptions were written for Halvek: where one says to ask the person first, the decision is yours.",
     {{"name", Kind::string}, {"arguments", Kind::object}, {"wait_s", Kind::integer}},
     {"name"}},

    };
    return entries;
}

json schemaOf(Kind kind) {
    switch (kind) {
    case Kind::string: return {{"type", "string"}};
    case Kind::boolean: return {{"type", "boolean"}};
    case Kind::integer: return {{"type", "integer"}};
    case Kind::object: return {{"type", "object"}};
    case Kind::strings: return {{"type", "array"}, {"items", {{"type", "string"}}}};
    case Kind::integers: return {{"type", "array"}, {"items", {{"type", "integer"}}}};
    case Kind::objects: return {{"type", "array"}, {"items", {{"type", "object"}}}};
    case Kind::any: break;
    }
    return json::object();
}

json annotationsOf(Hint hint) {
    switch (hint) {
    case Hint::read: return {{"openWorldHint", false}, {"readOnlyHint", true}};
    case Hint::action:
        return {{"destructiveHint", false}, {"openWorldHint", false}, {"readOnlyHint", false}};
    case Hint::write: break;
    }
    return {{"destructiveHint", true}, {"readOnlyHint", false}};
}

Tool toolOf(const Entry& entry) {
    json properties = json::object();
    for (const Param& p : entry.params) properties[p.name] = schemaOf(p.kind);
    json schema = {{"type", "object"}, {"properties", properties}};
    if (!entry.required.empty()) {
        json required = json::array();
        for (const char* r : entry.required) required.push_back(r);
        schema["required"] = required;
    }
    return {entry.name, entry.description, schema, annotationsOf(entry.hint)};
}

Result failure(std::string text) { return {std::move(text), true, nullptr}; }

Result notHere(const Host& host, const std::string& message) {
    std::string text = message + " Available here: ";
    std::vector<Tool> tools = buildTools(host);
    for (std::size_t i = 0; i < tools.size(); ++i) {
        if (i) text += ", ";
        text += tools[i].name;
    }
    return failure(text);
}

Result readGuide(const json& args) {
    std::string topic = text(args, "topic");
    if (topic.empty()) return {guideIndex(), false, nullptr};
    if (const Guide* guide = findGuide(topic)) return {guide->markdown, false, nullptr};
    return failure("There is no guide \"" + topic + "\".\n" + guideIndex());
}

// Waits for the agent to go idle, in slices of at most 15 s with a progress line after
// each slice that ends with the agent still busy. True when the agent went idle.
bool waitForAgent(Host& host, std::int32_t waitMs,
                  const std::function<void(const std::string&)>& progress) {
    if (waitMs < 1) return !host.busy();
    if (!progress) return host.waitIdle(waitMs);
    constexpr std::int32_t kSlice = 15000;
    std::int64_t waited = 0;
    while (waited < waitMs) {
        std::int32_t slice = static_cast<std::int32_t>(std::min<std::int64_t>(kSlice, waitMs - waited));
        if (host.waitIdle(slice)) return true;
        waited += slice;
        progress("still working (" + std::to_string(waited / 1000) + " s)");
    }
    return false;
}

Result askAgent(Host& host, const std::string& task, std::int32_t waitMs,
                const std::function<void(const std::string&)>& progress) {
    if (task.empty()) return failure("Say what Halvek should do: `task` is required.");
    host.send(task);
    if (!waitForAgent(host, waitMs, progress))
        return failure("Halvek is still working. Poll is_busy, then read_transcript; or call stop.");
    std::vector<Turn> turns = host.transcript();
    for (auto it = turns.rbegin(); it != turns.rend(); ++it)
        if (it->role == "assistant") return {it->text, false, nullptr};
    return {"(Halvek gave no answer.)", false, nullptr};
}

Result runRegistryTool(Host& host, const json& args) {
    std::string name = text(args, "name");
    if (name.empty()) return failure("Name the design tool to run: `name` is required.");
    json arguments = args.contains("arguments") && args["arguments"].is_object()
                         ? args["arguments"]
                         : json::object();
    std::string answer = host.callTool(name, arguments);
    json structured = host.takeStructured();
    return {answer, false, structured};
}

Result runTool(Host& host, const std::string& name, const json& args, std::int32_t waitMs,
               const std::function<void(const std::string&)>& progress) {
    if (name == "read_guide") return readGuide(args);
    if (name == "ask_halvek") return askAgent(host, text(args, "task"), waitMs, progress);
    if (name == "run_command") return askAgent(host, text(args, "command"), waitMs, progress);
    if (name == "call_tool") return runRegistryTool(host, args);
    return failure(name + " is not offered by this build of the server.");
}

} // namespace

std::vector<Tool> buildTools(const Host& host) {
    std::vector<Tool> tools;
    if (!host.unavailableReason().empty()) return tools;
    const Supports supports = host.supports();
    for (const Entry& entry : catalogue())
        if (supports.*entry.gate) tools.push_back(toolOf(entry));
    return tools;
}

Result callTool(Host& host, const std::string& name, const json& args, std::int32_t waitMs,
                const std::function<void(const std::string&)>& progress) {
    std::string reason = host.unavailableReason();
    if (!reason.empty()) return failure(reason);
    std::vector<Tool> tools = buildTools(host);
    bool listed = std::any_of(tools.begin(), tools.end(),
                              [&](const Tool& t) { return t.name == name; });
    if (!listed) return notHere(host, "There is no tool called \"" + name + "\".");
    std::string refusal = host.approvalRefusal();
    if (!refusal.empty()) return failure(refusal);
    try {
        return runTool(host, name, args, waitMs, progress);
    } catch (const std::exception& e) {
        return failure(std::string("the tool failed: ") + e.what());
    } catch (...) {
        return failure("the tool failed for an unknown reason.");
    }
}

} // namespace BvMcp

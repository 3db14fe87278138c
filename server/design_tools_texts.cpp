// The catalogue of the server's design tools: texts, input schemas and annotations.

#include "server/design_tools.h"

#include <nlohmann/json.hpp>

#include <string_view>
#include <utility>

namespace BvMcp {

namespace {

using json = nlohmann::json;

// Builds the JSON Schema of an object from its properties and the names that must be present. With
// a property `path` and {"path"} it gives type object, that property, and "required": ["path"]. It
// sets no additionalProperties, so extra keys are not ruled out.
json obj(json properties, const std::vector<const char*>& required) {
    json schema = {{"type", "object"}, {"properties", std::move(properties)}};
    // With nothing required the key is left out altogether, because older JSON Schema drafts do
    // not allow an empty `required` array.
    if (!required.empty()) {
        json names = json::array();
        for (const char* r : required) names.push_back(r);
        schema["required"] = std::move(names);
    }
    return schema;
}

// The json library reads a braced list of pairs that each start with a string as an object, so
// this is a two-member object and not an array.
json str(const char* description) { return {{"type", "string"}, {"description", description}}; }

// The same shape as str for the other JSON types: integer, boolean, object. Pass a JSON Schema
// type name, since it goes into the schema unchecked.
json typed(const char* type, const char* description) {
    return {{"type", type}, {"description", description}};
}

// The doubled braces around the item type matter: they make an object with one member, where a
// single pair would become an array of two strings.
json arrayOf(const char* itemType) { return {{"type", "array"}, {"items", {{"type", itemType}}}}; }

// Describes the array as a whole, not its items, by adding the text beside `items`.
json arrayOf(const char* itemType, const char* description) {
    json a = arrayOf(itemType);
    a["description"] = description;
    return a;
}

// An array whose items follow a full schema, usually one from obj. Use it when clients need to see
// the fields of each row; arrayOf gives no more than the item's type.
json rows(json item) { return {{"type", "array"}, {"items", std::move(item)}}; }

json rows(json item, const char* description) {
    json a = rows(std::move(item));
    a["description"] = description;
    return a;
}

// An explicit empty object, since a default-built json is null and `properties` has to be an
// object. obj takes its argument by value, so moving from it there leaves this shared constant
// intact.
const json noParams = json::object();

// Appends one tool with empty annotations, which buildTools fills in from the name once the list
// is complete. The order of the add calls is the order in which clients see the tools.
void add(std::vector<Tool>& tools, const char* name, std::string description, json schema) {
    tools.push_back({name, std::move(description), std::move(schema), json::object()});
}

// Tools that read and write the plan directly. The schemas here are what the client is told; the
// handlers read the arguments again themselves, so a renamed property has to change in both
// places.
void addDesignAccess(std::vector<Tool>& t) {
    // `pins` carries no type because it takes either true or a list of designators. readDesign
    // tries the list first and then the flag, so ["U1"] asks for the tables of U1 and true asks
    // for them without naming parts.
    add(t, "read_design",
        "The plan as it stands: every part with its binding and what blocks it, every net, the checkers' findings, the blocks and sheets. `pins` adds the real pin tables: read them before writing a netlist, because pin numbers come from the symbols, never from memory. A list of designators gives those parts' tables whole; `true` gives a long BOM's in part.",
        obj({{"pins", {{"description", "true, or a list of designators. Default none."}}}}, {}));
    // The topics are written out by hand, while readGuide looks the topic up among the guides. A
    // new guide therefore needs its name added here too. An unknown topic is answered with an
    // error and the index.
    add(t, "read_guide",
        "How to design a board here: the way of working and what good looks like, by topic. Read start_here first and each stage's guide before that stage. With no topic it lists them.",
        obj({{"topic", str("start_here, schematic, parts, board_and_floorplan, power_stage, decoupling, routing, signal_and_noise, thermal, manufacturing, review.")}}, {}));
    // Takes no arguments, and its handler ignores whatever is sent.
    add(t, "design_status",
        "Is this design done? ERC, board checks, open connections, signal integrity and manufacturability in one answer, with `done` and what remains. Loop until done is true, or until what remains is the person's to decide.",
        obj(noParams, {}));
    // Two levels of required names: `components` for the call, `id` and `name` for each row. A row
    // field not listed, such as the quantity the text speaks of, is not ruled out by the schema.
    // `pin_count` is written as a bare type because it has no description.
    add(t, "submit_bom",
        "Write the BOM yourself. Replaces the plan's parts and clears its wiring and blocks. Held to the same checks as any BOM, then every row is matched to the library; the answer says what bound and what blocks each row that did not. One physical part per row: a quantity above 1 is split. THIS WRITES TO THE DESIGN.",
        obj({{"components",
              rows(obj({{"id", str("Unique designator: U1, R3.")},
                        {"name", str("Exact part number, or a generic like R_10k.")},
                        {"type", str("IC, Passive, Connector...")},
                        {"role", str("What it does here.")},
                        {"value", str("Value or rating.")},
                        {"package", str("Footprint name, or a size like 0603.")},
                        {"pin_count", {{"type", "integer"}}},
                        {"lcsc", str("LCSC code, when you know it.")},
                        {"pool_symbol_name", str("A library symbol from search_library.")},
                        {"rationale", str("Why this part.")}},
                       {"id", "name"}),
                   "The parts.")},
             {"requirement", str("What the board must do, for the checks and later readers.")},
             {"summary", str("One line on the design.")}},
            {"components"}));
    // The raw string needs its own delimiter, because the text contains a closing bracket followed
    // by a quote after "SMD Passive", which would end a plain raw string there. Only the row's
    // `id` is required, so a call may set the symbol, the footprint or both. bindPart refuses a
    // relative `symbol_file` before the host is asked.
    add(t, "bind_part",
        R"~(Bind one BOM row to exactly the symbol and footprint you chose, overruling the matcher. `symbol` is a name in a loaded library, `symbol_file` an absolute path to a .kicad_sym to import. `footprint` is a footprint name, a standard land such as "0805 (SMD Passive)", or a wire pad in any size such as "SolderWirePad_1x01_SMD_3.5x4.5mm" ("SolderWirePad_1x01_THT_3.5x4.5mm_D1.7mm" with a plated hole for the wire); those two are made if they are not there yet. THIS WRITES TO THE DESIGN.)~",
        obj({{"id", str("The row's designator.")},
             {"symbol", str("Library symbol name.")},
             {"symbol_file", str("Absolute path to a .kicad_sym.")},
             {"footprint", str("Library footprint name.")}},
            {"id"}));
    // `ids` and `draft` are two ways to the same end, so neither can be marked as required. The
    // handler passes the arguments on as they are, which leaves a call with neither of them to the
    // host.
    add(t, "install_part",
        "Get a part the library does not hold yet, into this project's library. With `ids`: the part number those BOM rows name, as sold, from Brevant's published library and then LCSC, bound to those rows. With `draft`: the id of a part draft_part drafted; bind it afterwards with bind_part. Calls no model. THIS WRITES TO THE DESIGN AND TO DISK.",
        obj({{"ids", arrayOf("string", "BOM rows to install for; rows naming one part share it.")},
             {"draft", str("A draft's id from draft_part.")}},
            {}));
    // The handler forwards the list of designators alone; other arguments do not reach the host.
    add(t, "confirm_parts",
        "Accept parts you have checked. Only a row that passes the checks can be confirmed. A confirmed row is protected from Halvek's work, and the record says you confirmed it, not a person. Rows sharing one symbol and footprint are confirmed together. THIS WRITES TO THE DESIGN.",
        obj({{"ids", arrayOf("string", "Designators.")}}, {"ids"}));
    // Each net needs a name and its pins, and each pin is one string that joins designator and
    // pin, such as "U1:3". The pins travel as strings so that pin names work as well as numbers.
    add(t, "submit_netlist",
        "Write the wiring yourself, against the parts now bound. A part you leave out of every net is left unwired rather than refused. The answer carries the checkers' findings. THIS WRITES TO THE DESIGN.",
        obj({{"netlist",
              rows(obj({{"name", str("Net name.")},
                        {"pins", arrayOf("string", R"~("REFDES:pin", number or name from read_design pins.)~")},
                        {"rationale", str("Why, when it is not obvious.")}},
                       {"name", "pins"}),
                   "The nets.")},
             {"summary", str("One line on the design.")}},
            {"netlist"}));
    // The rows are typed as plain objects, so the field names appear in the description alone and
    // have to be kept up to date there. No argument is required, because a revision may touch just
    // the parts or just the nets.
    add(t, "revise_design",
        "Change only what you name; every other row keeps its binding and confirmation and only the blocks you touch are redrawn. Use it instead of resubmitting. `set_components`: rows by `id` with only the fields that change (name, type, role, value, package, rationale, pin_count, quantity, block); a new id adds a part. `remove_components`: ids. `set_nets`: nets by `name` with all their `pins`. `remove_nets`: names. A part that loses its binding is reported, not fetched for you. THIS WRITES TO THE DESIGN.",
        obj({{"set_components", arrayOf("object")},
             {"remove_components", arrayOf("string")},
             {"set_nets", arrayOf("object")},
             {"remove_nets", arrayOf("string")},
             {"summary", str("What this revision does.")}},
            {}));
    // Blocks list their parts and pages list their blocks by id, so the ids in `block_ids` have to
    // match those given under `blocks`. The stated default of `build` is the one submitBlocks
    // applies; change both together.
    add(t, "submit_blocks",
        "Split the parts into blocks and pages yourself, and draw the sheets. Every physical part in exactly one block, every block on exactly one page. Leave out `sheets` for one page per block. THIS WRITES TO THE DESIGN AND TO DISK.",
        obj({{"blocks",
              rows(obj({{"id", str("Block id.")},
                        {"title", str("Block title.")},
                        {"rationale", str("Why these belong together.")},
                        {"component_ids", arrayOf("string")},
                        {"interface_nets", arrayOf("string")},
                        {"arrange",
                         typed("object",
                               R"~(How to draw it: {"directives":[{"parts":["Q2"],"place":"below","of":"Q1"}]}. place is left, right, above or below; of is a part or "REF:pin"; arrange is row or column for several parts; orientation is horizontal or vertical.)~")}},
                       {"id", "component_ids"}))},
             {"sheets",
              rows(obj({{"id", str("Page id.")},
                        {"title", str("Page title.")},
                        {"block_ids", arrayOf("string")}},
                       {"id", "block_ids"}))},
             {"build", typed("boolean", "Draw the sheets now. Default true.")}},
            {"blocks"}));
    // `reason` is required along with the edits. The schema gives no fields for an edit and sends
    // the client to preview_edit for them, which keeps that format described in one place.
    add(t, "edit_schematic",
        "Change the drawn schematic directly, as one undo step. `edits` are the ops call_tool preview_edit takes: add_component, remove_component, connect, disconnect, set_value. Checked here against the design: a change that introduces an error is refused. THIS WRITES TO THE DESIGN.",
        obj({{"edits", arrayOf("object")},
             {"reason", str("One sentence, kept in the chat for the person.")},
             {"sheet", str("Which sheet, by name. Default: the one that holds these parts.")}},
            {"edits", "reason"}));
    // `fix` and `exclude` take the finding numbers as integers, without the # sign. A call may use
    // either list or both, so nothing is marked as required, and that `exclude` goes with `why` is
    // said in the text alone.
    add(t, "resolve_erc",
        "Act on what call_tool run_erc found, by its #numbers. `fix`: Brevant's own fixes (No-Connect on a pin meant to stay open, PWR_FLAG on a rail fed from a connector, a dangling wire). `exclude`: items the design means, kept with `why`. Answers the ERC totals after. THIS WRITES TO THE DESIGN.",
        obj({{"fix", arrayOf("integer")},
             {"exclude", arrayOf("integer")},
             {"why", str("Why these are right.")}},
            {}));
    // Its result is the host's own answer as JSON, or an error text when the host does not report
    // success.
    add(t, "save_design",
        "Write every open sheet and board to disk. An applied layout and an edited sheet stay in the window until this runs. THIS WRITES TO DISK.",
        obj(noParams, {}));
}

// Tools that choose which project the others work on. Paths have to be absolute because the
// client's working directory means nothing to the server.
void addProjects(std::vector<Tool>& t) {
    // `folder` may be left out; when it is given, listProjects refuses a relative one instead of
    // resolving it.
    add(t, "list_projects",
        "The projects open in Brevant, the active one marked: every other tool works on that one. With `folder`, also the Brevant projects (.prjxml) under it, three levels deep.",
        obj({{"folder", str("An absolute folder to look in. Omit for the open projects only.")}}, {}));
    // An empty `path` and a relative one are refused with different messages, so the client can
    // tell a missing argument from a wrong one.
    add(t, "open_project",
        "Open a Brevant project and make it the active one, the project every other tool works on. `path` is its .prjxml, or a folder holding exactly one. A project already open only becomes active. Its sheets and board open with it.",
        obj({{"path", str("Absolute path to the .prjxml, or to its folder.")}}, {"path"}));
    // The name is used twice, for the folder and for the file: folder "/work" and name "Amp 2"
    // give "/work/Amp 2/Amp 2.prjxml". The character rule told here is the one safeProjectName
    // enforces.
    add(t, "new_project",
        "Create an empty Brevant project at <folder>/<name>/<name>.prjxml and make it the active one, ready for submit_bom. Refused when that folder already holds a project: open_project it instead. THIS WRITES TO DISK.",
        obj({{"folder", str("Absolute path of the folder the project's own folder goes in.")},
             {"name", str("The project's name: letters, digits, spaces, - and _.")}},
            {"folder", "name"}));
    // Without `path` the handler passes an empty string to the host, which stands for the active
    // project.
    add(t, "close_project",
        "Close an open project, the active one unless `path` names another. Refused while any of its sheets or boards has unsaved changes: call save_design first, or leave it to the person. Nothing is ever discarded, and the plan stays with the project for when it is opened again.",
        obj({{"path", str("The .prjxml of an open project. Omit for the active one.")}}, {}));
}

// Tools that hand work to the built-in agent or ask what it can do. They depend on a flag of their
// own, so a host can offer design access without them.
void addAgentChat(std::vector<Tool>& t) {
    // The first literal is wrapped in a std::string because two plain literals cannot be joined
    // with +.
    add(t, "ask_halvek",
        std::string("Give Halvek, Brevant's built-in co-pilot, one bounded job. You decide the design; Halvek does what you hand it: find candidates for a part, draft a symbol from a datasheet, review what you wrote, answer something it asked. The answer ends with what Brevant measured it changing. Its report is a claim: check it against that.") +
            " Blocks until the job is done.",
        obj({{"task", str("The job, in plain language, naming what it may touch.")}}, {"task"}));
    // `command` is the whole line with its slash and options in one string; the schema does not
    // split it into parts.
    add(t, "run_command",
        "Have Halvek run one of Brevant's slash commands. The ones a design uses: `/layout [place,route|fresh reseed|fix|apply|discard|check]` lays the PCB out and nothing changes until `apply`; `/board <describe it>` sets the shape; `/fix <REF> <what is wrong>` repairs one part; `/missing` lists parts with no symbol; `/bom`, `/nets`, `/findings`, `/review` read the design; `/topology` weighs one board against a stack; `/erc review` sorts real faults from intended ones. Call list_commands for the rest. Blocks until the command is done.",
        obj({{"command", str(R"~(The whole command, e.g. "/layout fresh reseed".)~")}}, {"command"}));
    // Listed among the reads in annotationsFor, unlike the two tools above, which can change the
    // design.
    add(t, "list_commands",
        "Every slash command Halvek offers right now, with what it does. Cheap, no model call — read it before guessing a command.",
        obj(noParams, {}));
}

// Ways to follow the agent without giving it work. Both are annotated as read-only, so a client
// may poll them freely.
void addAgentStatus(std::vector<Tool>& t) {
    add(t, "read_transcript",
        "The conversation so far, newest last. Use it after a job timed out, or to see what Halvek did and why.",
        obj({{"last", typed("integer", "Only the last N messages. Omit for all.")}}, {}));
    add(t, "is_busy",
        "Whether Halvek or the library match is still working. Poll this instead of guessing when a call reported that it was still running.",
        obj(noParams, {}));
}

// Each tool here hangs on a flag of its own, so the function takes the whole Supports value and
// buildTools calls it without a condition. A host with none of these flags adds nothing.
void addSingles(std::vector<Tool>& t, const Supports& s) {
    // Annotated as an action that is not destructive, though it is not a read either, since it
    // ends work in progress.
    if (s.agentStop)
        add(t, "stop",
            "Cancel what Halvek is doing, or the long tool running as a job. A layout that has not been applied changes nothing on the board.",
            obj(noParams, {}));
    // Absent from both lists in annotationsFor, so it gets the destructive default, which fits a
    // tool that accepts changes unseen.
    if (s.confirming)
        add(t, "confirm_all",
            "Accept everything Halvek is currently offering, unseen. Prefer confirm_parts, which names what you checked. THIS WRITES TO THE DESIGN — every change is one undo step, attributed to this client in the project's ledger.",
            obj(noParams, {}));
    // `paths` is required, and its items are described as absolute paths.
    if (s.attachments)
        add(t, "attach",
            "Put files in front of Halvek for the NEXT job — a datasheet PDF, a pinout image, a reference project. Paths on this machine.",
            obj({{"paths", arrayOf("string", "Absolute paths.")}}, {"paths"}));
    if (s.sessions)
        add(t, "new_session",
            "Start a fresh conversation with Halvek, keeping the planned BOM. Use it when the chat has grown long and Halvek is repeating itself; the design is not lost.",
            obj(noParams, {}));
    if (s.schematicUpdate)
        add(t, "update_schematic",
            "Draw the planned design onto the schematic sheets, or update them after a revision. Reports the blocker instead when something is in the way. THIS WRITES TO THE DESIGN.",
            obj(noParams, {}));
    // The two allowed values are named in the text but not as an enum, so the schema itself
    // accepts any string.
    if (s.blocksStage)
        add(t, "build_blocks",
            std::string("Have Halvek group the design into blocks and build the sheets from them.") +
                R"~( `stage` is "group" (propose the grouping) or "build" (draw the sheets). THIS WRITES TO THE DESIGN.)~",
            obj({{"stage", str(R"~("group" or "build".)~")}}, {"stage"}));
    // Annotations belong to a tool and not to a call, so this one is marked as destructive even
    // though `review_only` changes nothing.
    if (s.schematicPlacement)
        add(t, "place_schematic",
            "Place the parts on the sheets, marking anything still unresolved on the canvas rather than refusing. With `review_only` it reports what can be drawn and what waits, and changes nothing.",
            obj({{"review_only", typed("boolean", "Report without placing. Default false.")}}, {}));
    // Overwrites what it finds on the board, and gets the destructive default from annotationsFor.
    if (s.pcbUpdate)
        add(t, "update_pcb",
            "Push the schematic's netlist onto the PCB and save it — footprints and nets are overwritten. Run this before any /layout, and again after the schematic changes. THIS WRITES TO THE DESIGN AND TO DISK.",
            obj(noParams, {}));
}

// The way into the host's own registry, whose tools are not listed one by one in the server's
// catalogue. The client finds a name with the first tool, runs it with the last, and fetches a
// late answer with job_status.
void addDesignTools(std::vector<Tool>& t) {
    add(t, "list_design_tools",
        "The design tools call_tool can run on this project, one line each. Pass `name` for one tool's full description and arguments.",
        obj({{"name", str("A tool's name. Omit for the list.")}}, {}));
    // A missing `job` reaches the job store as an empty id. jobStatus waits just when `wait_s` is
    // a number, so leaving it out answers at once, as the stated default of 0 says.
    add(t, "job_status",
        "The answer of a long tool that outlasted its call (optimize_layout, propose_layout, close_open_connections...). Says if it is still running, else gives its result. Omit `job` for the latest. `wait_s` waits up to 50 s first.",
        obj({{"job", str(R"~(The id the call gave, e.g. "j3".)~")},
             {"wait_s", typed("integer", "Seconds to wait first. Default 0.")}},
            {}));
    // `wait_s` belongs beside `arguments`, not inside it, because callRegistryTool reads it from
    // the outer object. The default of 20 seconds repeats kDefaultWaitMs, so the two have to
    // change together. It has no effect on a short tool, which runs to its end within the call.
    add(t, "call_tool",
        "Call one of Brevant's design tools by name, with JSON arguments: the board, library, datasheet, layout, simulation and power engines Halvek uses. You choose and sequence them. list_design_tools shows what this project offers. Writes under names like apply_, edit_ and set_ land on the design. Their descriptions were written for Halvek: where one says to ask the person first, the decision is yours.",
        obj({{"name", str(R"~(The tool's name, e.g. "score_board".)~")},
             {"arguments", typed("object", "Its arguments. Omit for none.")},
             {"wait_s",
              typed("integer",
                    "A long tool waits this long (up to 50 s, default 20), then continues as a job: see job_status.")}},
            {"name"}));
}

// Chooses a tool's hints by exact name: first the reads, then the harmless actions, and otherwise
// the destructive default. "read_design" is read-only, "stop" is neither read-only nor
// destructive, and "submit_bom" is in no list and so counts as destructive.
json annotationsFor(std::string_view name) {
    // A tool belongs here when it changes nothing. A client may run such a tool without asking the
    // person, so a wrong entry has consequences.
    static constexpr std::string_view reads[] = {"list_commands", "design_status", "list_projects",
                                                 "read_transcript", "is_busy", "read_design",
                                                 "list_design_tools", "read_guide", "job_status"};
    // Tools that change some state, such as the active project or the conversation, without
    // overwriting design work.
    static constexpr std::string_view actions[] = {"stop", "new_session", "attach",
                                                   "open_project", "close_project", "new_project"};
    for (std::string_view r : reads)
        if (r == name) return {{"openWorldHint", false}, {"readOnlyHint", true}};
    for (std::string_view a : actions)
        if (a == name)
            return {{"destructiveHint", false}, {"openWorldHint", false}, {"readOnlyHint", false}};
    // A tool missing from both lists is announced as destructive. Forgetting to list a new one
    // thus errs towards caution. The open-world hint is left out here, so the client's default for
    // it applies.
    return {{"destructiveHint", true}, {"readOnlyHint", false}};
}

} // namespace

// Builds the list afresh from what the host supports at this moment, so a changed host shows its
// new tools at the next tools/list. Groups are added in a fixed order, which keeps the list steady
// between calls.
std::vector<Tool> buildTools(const Host& host) {
    std::vector<Tool> tools;
    // A host that gives a reason for being unavailable offers no tools at all. The client learns
    // the reason from the instructions in the initialize reply.
    if (!host.unavailableReason().empty()) return tools;
    // Taken once, so that all groups are judged by the same set of flags.
    const Supports s = host.supports();
    if (s.designAccess) addDesignAccess(tools);
    if (s.projects) addProjects(tools);
    if (s.agentChat) addAgentChat(tools);
    if (s.agentStatus) addAgentStatus(tools);
    addSingles(tools, s);
    if (s.designTools) addDesignTools(tools);
    // Runs after every group is in, which gives each tool its hints in one place and replaces the
    // empty objects that add stored.
    for (Tool& tool : tools) tool.annotations = annotationsFor(tool.name);
    return tools;
}

} // namespace BvMcp

// The executor's frame: the typed check of the arguments, the high-speed and power surfaces,
// the design gate, the simulation tools, then the branch groups in a fixed order, and the
// fall-back.

#include "agent/executor.h"

#include "agent/executor_detail.h"
#include "agent/high_speed_tools.h"
#include "agent/power_tools.h"
#include "agent/registry.h"
#include "agent/tool_args.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace AIAgent {
namespace {

// Tools that may run without a design graph.
constexpr std::array<std::string_view, 79> kBoardless = {
    "lookup_datasheet", "lookup_part_catalog", "lookup_lcsc", "research_part", "read_datasheet", "draft_part",
    "find_alternatives", "search_library", "inspect_library_symbol", "get_contract", "get_draft", "trace_draft",
    "check_draft", "check_pool", "check_power", "inspect_spice_model", "validate_spice_model",
    "draft_spice_model", "install_spice_model", "get_netlist", "get_sim_log", "get_preflight", "list_signals",
    "measure_signal", "get_testbench", "get_block_layout", "score_layout", "view_sheet", "arrange_block",
    "preview_layout_candidate", "preview_route_candidate", "get_board", "score_board", "propose_layout_intent",
    "propose_placement", "align_parts", "compare_spots", "apply_placement", "get_layout_rules",
    "set_layout_rules", "edit_zones", "propose_layout", "evaluate_layouts", "read_layout", "view_placement",
    "propose_floorplans", "edit_floorplan", "optimize_layout", "apply_layout", "check_board", "high_speed",
    "plan_layout", "update_plan", "report_step", "verify_layout", "ipc_calc", "research_layout",
    "checkpoint_board", "restore_board", "close_open_connections", "analyze_current", "analyze_thermal",
    "analyze_noise", "check_manufacturing", "view_board", "repeat_channel", "plan_half_bridges",
    "plan_decoupling", "add_vias", "edit_board_shape", "edit_board_stack", "set_board_sides",
    "set_copper_layers", "read_mechanical", "read_assembly", "evaluate_topologies", "apply_topology",
    "plan_board_split", "apply_board_split",
};

// These need ctx.simulation, not a design. simulationAnswer treats a name it does not test for as
// measure_signal, so a name added here needs its own branch there.
constexpr std::array<std::string_view, 6> kSimTools = {
    "get_netlist", "get_sim_log", "list_signals", "get_preflight", "measure_signal", "get_testbench",
};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, const std::string& name)
{
    return std::find(table.begin(), table.end(), name) != table.end();
}

std::string simulationAnswer(const SimulationInspector& sim, const std::string& name, const Json& args)
{
    const std::string_view n = name;
    if (n == "get_netlist") return sim.netlist();
    if (n == "get_sim_log") return sim.log();
    if (n == "get_preflight") return sim.preflight();
    if (n == "list_signals") return sim.signals();
    if (n == "get_testbench") return sim.testbench();
    // A missing argument becomes an empty string. The arguments must be an object, which execute
    // ensures, because value throws on other JSON types.
    return sim.measure(args.value("signal", std::string()), args.value("window", std::string()));
}

// The arguments a tool reads in more forms than its schema names: the placements as text or
// as the JSON itself, the stages as text or a list of texts, the rule edits as a list, one
// edit or their JSON text.
std::span<const std::string_view> otherForms(std::string_view name)
{
    // Static because the returned span only points at the array; a local one would be gone when
    // the caller reads it.
    static constexpr std::string_view kPlacements[] = {"placements"};
    static constexpr std::string_view kStages[] = {"stages"};
    static constexpr std::string_view kEdits[] = {"edits"};
    if (name == "preview_layout_candidate" || name == "preview_route_candidate") return kPlacements;
    if (name == "propose_layout" || name == "apply_layout") return kStages;
    if (name == "set_layout_rules") return kEdits;
    // An empty span grants no exception, so the schema's types apply as they stand.
    return {};
}

using Group = detail::Answer (*)(const ToolContext&, const std::string&, const Json&);

// The branch groups in the order the frame tries them.
constexpr std::array<Group, 7> kGroups = {
    detail::designGraphTools, detail::shapeTools, detail::boardTools, detail::designCheckTools,
    detail::draftTools,       detail::libraryTools, detail::sheetLayoutTools,
};

// The first stage to claim the name gives the answer. The high-speed and power tools stand before
// the design gate, so they answer without a design graph and need no entry in kBoardless.
std::string execute(const ToolContext& ctx, const std::string& name, const Json& given)
{
    // Arguments that are not an object count as none; a wrongly typed one is refused before
    // any tool reads it, so a refused call changes nothing.
    static const Json kNone = Json::object();
    // Binds to the caller's value or to the static object, so nothing is copied and the reference
    // stays valid.
    const Json& args = given.is_object() ? given : kNone;
    // A name without registered parameters skips the check and goes on with its arguments as
    // given.
    if (const Json* parameters = toolParameters(name)) {
        std::string refused = schemaRefusal(*parameters, args, otherForms(name));
        if (!refused.empty()) return refused;
    }
    if (AIHighSpeedTools::handles(name)) {
        // Without a board the hook is empty, and the call is still made so that the tool's own
        // code words the answer.
        const AIHighSpeedTools::Hook hook = ctx.board ? ctx.board->highSpeedTools : AIHighSpeedTools::Hook();
        return AIHighSpeedTools::call(name, args, hook);
    }
    if (AIPowerTools::handles(name)) {
        const NamedJsonHook hook = ctx.board ? ctx.board->powerTools : NamedJsonHook();
        return AIPowerTools::call(name, args, hook);
    }
    // Without a design, a name outside the table ends here, even a misspelt one, so "unknown tool"
    // is reached only by listed names or with a design open. A new tool that can work without a
    // design has to be added to kBoardless.
    if (!ctx.design && !listed(kBoardless, name))
        return "No board is open, so there is nothing to read. Say so rather than answering from memory.";
    // An answer that holds a value ends the search, even if its text is empty; one without a value
    // passes the name on.
    if (detail::Answer a = detail::spiceModelTools(ctx, name, args)) return std::move(*a);
    if (listed(kSimTools, name)) {
        if (!ctx.simulation) return "This session cannot read simulation results.";
        return simulationAnswer(*ctx.simulation, name, args);
    }
    // Order matters when two groups know the same name: the earlier one wins. A group may also
    // decline a name it knows, as boardTools does for a board job whose hook is missing, and the
    // later groups are then tried.
    for (Group group : kGroups)
        if (detail::Answer a = group(ctx, name, args)) return std::move(*a);
    return "unknown tool: " + name;
}

} // namespace

Executor makeExecutor(ToolContext context)
{
    // Each copy of the returned function carries its own context. The lambda is not mutable, so
    // the tools see that context as const.
    return [ctx = std::move(context)](const std::string& name, const Json& args) { return execute(ctx, name, args); };
}

bool readsLayoutRules(std::string_view name)
{
    // boardTools and boardJob consult this set before refilling an empty rules session from the
    // project's memory. A new tool that goes through them and reads the rules belongs here, or it
    // may run on an empty session.
    static const std::unordered_set<std::string_view> kReaders = {
        "get_layout_rules", "propose_layout",         "evaluate_layouts", "optimize_layout", "apply_layout",
        "check_board",      "read_layout",            "view_placement",   "verify_layout",   "plan_layout",
        "propose_placement", "close_open_connections", "analyze_current", "analyze_thermal", "analyze_noise",
        "check_manufacturing", "view_board",
    };
    return kReaders.count(name) != 0;
}

std::string joinLines(const std::vector<std::string>& lines, std::size_t maxChars, const std::string& whenEmpty)
{
    if (lines.empty()) return whenEmpty;
    std::string out;
    std::size_t written = 0;
    for (const std::string& line : lines) {
        // Counts the text so far, with its line feeds, plus the bare next line. With maxChars 5
        // and the lines "ab", "cd", "ef": 0+2 fits, 3+2 fits, 6+2 does not, so two lines are
        // written and "... 1 more" follows. The first line that does not fit ends the loop, even
        // if a later one is shorter.
        if (out.size() + line.size() > maxChars) break;
        out += line;
        out += '\n';
        ++written;
    }
    // This closing line comes on top of maxChars. When even the first line is too long, it is the
    // whole result.
    if (written < lines.size())
        out += "... " + std::to_string(lines.size() - written) + " more (truncated for size)\n";
    return out;
}

namespace {
// Upper and lower case lie 32 apart in ASCII, so 'A' (65) becomes 'a' (97). The C locale plays no
// part, and bytes above 127 pass unchanged.
unsigned char foldLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }
} // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    // Equal lengths also keep the index into b within range in the loop below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldLower(static_cast<unsigned char>(a[i])) != foldLower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

} // namespace AIAgent

namespace BvStringUtils {

std::string upperCopy(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        // Plain char may be signed; the cast gives the range test values from 0 to 255. Bytes of
        // multi-byte UTF-8 characters lie above 'z' and stay as they are.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 'a' && u <= 'z') c = static_cast<char>(u - 32);
    }
    return out;
}

} // namespace BvStringUtils

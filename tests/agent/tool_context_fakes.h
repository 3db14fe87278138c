/*
 * Builds a fully populated ToolContext out of stubs that do no real work. The Null and Counting
 * classes implement the service interfaces with empty answers, the full* functions fill the hook
 * structs with callables, and FullContext wires both into one context. A test can then reset a
 * single member and see which tools drop out, comparing namesOf(specs) with fullOrder. The
 * counting fakes stay reachable through FullContext, so a test can also check how often the draft
 * and the host were consulted.
 */
#pragma once
// Tool contexts of our own for the registry tests: every service and hook present or
// absent at will, with the two questions the registry may ask counted.

#include "agent/tool_context.h"
#include "agent/tool_spec.h"
#include "board/board_definition.h"
#include "design/design_graph.h"

#include "board/board_stack.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace AgentTest {

using AIAgent::Json;

// A draft whose single meaningful answer is whether it has content, fixed at construction. The
// other getters return empty values and leave the counter alone, so asked() reflects hasContent
// calls and nothing else.
class CountingDraft : public AIAgent::DesignDraft {
public:
    explicit CountingDraft(bool content) : content_(content) {}
    int asked() const { return asked_; }

    bool hasContent() const override
    {
        // Counted before returning, so the call registers whether the answer is true or false.
        ++asked_;
        return content_;
    }
    std::string name() const override { return {}; }
    std::string summary() const override { return {}; }
    std::string request() const override { return {}; }
    std::vector<AIAgent::DraftPart> parts() const override { return {}; }
    std::vector<AIAgent::DraftNet> nets() const override { return {}; }
    bool checked() const override { return false; }
    std::vector<AIAgent::DraftFinding> findings() const override { return {}; }
    std::string powerCheck(const std::string&) const override { return {}; }
    std::vector<AIGraph::RailFact> railFacts() const override { return {}; }

private:
    bool content_;
    // Mutable because hasContent is const in the interface yet has to record the call.
    mutable int asked_ = 0;
};

// Plays the host with a fixed list of actions. Both offer methods answer false and leave the
// counter untouched; asked() grows by one for each proposableActions call.
class CountingHost : public AIAgent::ToolHost {
public:
    explicit CountingHost(std::vector<std::string> actions) : actions_(std::move(actions)) {}
    int asked() const { return asked_; }

    bool offerAction(const std::string&, const std::string&) override { return false; }
    std::vector<std::string> proposableActions() const override
    {
        // Two calls give asked() == 2 and the same list twice, since actions_ is returned by value
        // and never changed.
        ++asked_;
        return actions_;
    }
    bool offerEdits(const Json&, const std::string&, const std::string&) override { return false; }

private:
    std::vector<std::string> actions_;
    mutable int asked_ = 0;
};

// Reports itself ready although each lookup comes back empty, so code that tests ready() sees a
// usable library rather than one still loading.
struct NullLibrary : AIAgent::LibraryLookup {
    bool ready() const override { return true; }
    AIAgent::LibraryMatch search(const std::string&) const override { return {}; }
    AIAgent::LibraryMatch searchInClass(const std::string&, const std::string&) const override { return {}; }
    std::vector<std::pair<std::string, std::uint64_t>> classes() const override { return {}; }
    AIAgent::LibraryMatch searchLoaded(const std::string&) const override { return {}; }
    std::vector<std::string> footprintsNamed(const std::string&, int) const override { return {}; }
    AIAgent::SymbolPinout pinout(const std::string&) const override { return {}; }
};

// Stands for reports that are current and hold no lines: stale() is false, so there is no moment
// to name in staleSince().
struct NullChecks : AIAgent::CheckReports {
    std::vector<std::string> drcLines() const override { return {}; }
    std::vector<std::string> ercLines() const override { return {}; }
    bool stale() const override { return false; }
    std::string staleSince() const override { return {}; }
};

// Answers each step of the model workflow with an empty string and touches no files. installModel
// is the one method without const, and the signature has to match for override to compile.
struct NullSpice : AIAgent::SpiceModelWorkflow {
    std::string inspectModel(const std::string&) const override { return {}; }
    std::string validateModel(const std::string&, const std::string&, int) const override { return {}; }
    std::string draftModel(const std::string&, const std::string&) const override { return {}; }
    std::string installModel(const std::string&, const std::string&, int, const std::string&) override
    {
        return {};
    }
};

// Provides a simulation service that is present but has nothing to show: netlist, log, signals and
// measurements are all empty strings.
struct NullSimulation : AIAgent::SimulationInspector {
    std::string netlist() const override { return {}; }
    std::string log() const override { return {}; }
    std::string preflight() const override { return {}; }
    std::string signals() const override { return {}; }
    std::string measure(const std::string&, const std::string&) const override { return {}; }
    std::string testbench() const override { return {}; }
};

// Shared bodies for the hooks that return text: one for no arguments, one for JSON arguments, one
// for a tool name plus JSON. Hooks with other signatures get a lambda where they are assigned.
inline std::string text() { return {}; }
inline std::string textOf(const Json&) { return {}; }
inline std::string namedText(const std::string&, const Json&) { return {}; }

// Fills the board hooks so that a check for a missing hook finds them set. Each call returns a
// fresh struct, so clearing a hook in one copy does not affect another.
inline AIAgent::BoardProbe fullBoard()
{
    AIAgent::BoardProbe b;
    // Answers true, so the probe describes a board that is open, not merely a set of hooks.
    b.pcbOpen = [] { return true; };
    b.hostOnlyA = text;
    b.getBoard = text;
    b.scoreBoard = text;
    b.hostOnlyB = text;
    // The return value is spelled std::string() because a lambda cannot deduce its return type
    // from a bare return {}.
    b.proposeLayoutIntent = [](const std::string&) { return std::string(); };
    b.proposePlacement = textOf;
    b.proposeFloorplans = textOf;
    b.editFloorplan = textOf;
    b.applyPlacement = text;
    b.alignParts = textOf;
    b.compareSpots = textOf;
    b.getLayoutRules = text;
    b.setLayoutRules = textOf;
    b.editZones = textOf;
    b.proposeLayout = textOf;
    b.evaluateLayouts = textOf;
    b.readLayout = textOf;
    b.viewPlacement = textOf;
    b.optimizeLayout = textOf;
    b.applyLayout = textOf;
    b.checkBoard = textOf;
    b.runDrc = [] { return std::vector<std::string>(); };
    b.planLayout = textOf;
    b.verifyLayout = textOf;
    b.checkpointBoard = textOf;
    b.restoreBoard = textOf;
    b.closeOpenConnections = textOf;
    b.analyzeCurrent = textOf;
    b.analyzeThermal = textOf;
    b.analyzeNoise = textOf;
    b.checkManufacturing = textOf;
    b.viewBoard = textOf;
    b.repeatChannel = textOf;
    b.planHalfBridges = textOf;
    b.planDecoupling = textOf;
    b.addVias = textOf;
    b.researchLayout = textOf;
    b.highSpeed = textOf;
    b.highSpeedTools = namedText;
    b.powerTools = namedText;
    b.remember = [](const std::string&, const std::string&) {};
    b.recall = [](const std::string&) { return std::string(); };
    // A callable hook that reports 0 layers: the hook counts as present, but its value describes
    // no real board.
    b.copperLayers = [] { return 0; };
    b.setCopperLayers = [](int) {};
    return b;
}

// Fills the board-shape hooks in the same way, with default-constructed definitions and stacks.
// The commit and set hooks accept their arguments, discard them and return an empty string.
inline AIAgent::ShapeProbe fullShape()
{
    AIAgent::ShapeProbe s;
    s.boardDefinition = [] { return AIBoardDefinition::Definition(); };
    s.commitDefinition = [](const AIBoardDefinition::Definition&) { return std::string(); };
    s.boardStack = [] { return AIBoardStack::Stack(); };
    s.commitStack = [](const AIBoardStack::Stack&) { return std::string(); };
    s.boardSides = [] { return 1; };
    s.setBoardSides = [](int) { return std::string(); };
    s.setCopperLayers = [](int) { return std::string(); };
    // Returns false and leaves the output part untouched, so the caller sees a part that was not
    // found.
    s.findPart = [](const std::string&, AIPcbMetrics::Part&) { return false; };
    s.readMechanical = text;
    s.readAssembly = text;
    // This is a state object and not a callable, so it needs a real allocation to be non-null.
    // Each fullShape call makes its own, and two contexts therefore do not share results;
    // splitMemory below works the same way.
    s.topologyMemory = std::make_shared<AIBoardTopologyTool::Evaluated>();
    s.currentProject = text;
    s.remember = [](const std::string&, const std::string&) {};
    s.splitMemory = std::make_shared<AIBoardSplitTool::Planned>();
    s.applyBoardSplit = [](const AIBoardSplitPlan::Plan&, const AIBoardStack::Stack&, const std::string&,
                           std::string&) { return std::string(); };
    return s;
}

// Fills the six sheet-layout hooks with empty answers, using lambdas where the arguments are plain
// strings instead of JSON.
inline AIAgent::LayoutProbe fullLayout()
{
    AIAgent::LayoutProbe l;
    l.getBlockLayout = [](const std::string&) { return std::string(); };
    l.viewSheet = textOf;
    l.arrangeBlock = textOf;
    l.scoreLayout = [](const std::string&) { return std::string(); };
    l.previewLayoutCandidate = [](const std::string&, const std::string&) { return std::string(); };
    l.previewRouteCandidate = [](const std::string&, const std::string&) { return std::string(); };
    return l;
}

// Every member, hook and flag present; the chat's draft holds a design, the host lists an action.
struct FullContext {
    // Held here by concrete type while ctx receives the same object, so a test can read asked()
    // after the context was used. The two drafts are separate objects, which keeps their counts
    // apart.
    std::shared_ptr<CountingDraft> draft = std::make_shared<CountingDraft>(true);
    std::shared_ptr<CountingDraft> projectDraft = std::make_shared<CountingDraft>(true);
    std::shared_ptr<CountingHost> host =
        std::make_shared<CountingHost>(std::vector<std::string>{"update_schematic_to_pcb"});
    // Public and filled in the constructor body, after the fakes above exist; a test can change
    // one member before handing the context on.
    AIAgent::ToolContext ctx;

    FullContext()
    {
        // An empty design, but a non-null pointer, so the context counts as having one.
        ctx.design = std::make_shared<const AIGraph::Design>();
        ctx.host = host;
        ctx.library = std::make_shared<NullLibrary>();
        ctx.checks = std::make_shared<NullChecks>();
        ctx.spiceModels = std::make_shared<NullSpice>();
        ctx.simulation = std::make_shared<NullSimulation>();
        ctx.draft = draft;
        // The struct returned by value is moved into shared ownership, so later changes through
        // ctx stay within this FullContext.
        ctx.sheetLayout = std::make_shared<AIAgent::LayoutProbe>(fullLayout());
        ctx.board = std::make_shared<AIAgent::BoardProbe>(fullBoard());
        // A plain flag beside the pointers and hooks: filling the board probe does not set it.
        ctx.offerBoardJobs = true;
        ctx.shape = std::make_shared<AIAgent::ShapeProbe>(fullShape());
        ctx.partCatalog = [](const std::string&) { return std::string(); };
        ctx.lcsc = [](const std::string&) { return std::string(); };
        ctx.partDrafting = namedText;
        ctx.alternatives = [](const Json&, const AIAgent::DesignDraft&) { return std::string(); };
        ctx.projectDraft = projectDraft;
        ctx.ercAction = namedText;
    }
};

// Keeps order and duplicates, so comparing the result with an expected vector also catches a tool
// that is listed twice or out of place.
inline std::vector<std::string> namesOf(const std::vector<AIManager::ToolSpec>& specs)
{
    std::vector<std::string> out;
    for (const AIManager::ToolSpec& s : specs)
        out.push_back(s.name);
    return out;
}

// Returns the first exact match, or nullptr when the name is absent. The pointer refers into
// specs, so it is valid only while that vector lives and is not resized.
inline const AIManager::ToolSpec* find(const std::vector<AIManager::ToolSpec>& specs, const std::string& name)
{
    for (const AIManager::ToolSpec& s : specs)
        if (s.name == name)
            return &s;
    return nullptr;
}

// The whole catalogue in its fixed order.
inline const std::vector<std::string>& fullOrder()
{
    // Built once on the first call and returned by reference. The sequence matters as much as the
    // names: the 20 entries from get_design_summary to run_simulation repeat the order the
    // high-speed spec test expects, and the ten power_ names follow directly. A tool that is added
    // or moved must be placed here at its exact position.
    static const std::vector<std::string> order = {
        "get_focus", "list_blocks", "search_design", "get_findings",
        "edit_board_shape", "set_board_sides", "read_mechanical", "read_assembly", "edit_board_stack",
        "evaluate_topologies", "apply_topology", "plan_board_split", "apply_board_split",
        "get_design_summary", "get_stackup", "get_net_topology", "get_constraints", "run_hs_checks",
        "propose_patch", "preview_patch", "apply_approved_patch", "rollback_revision", "generate_report",
        "check_interfaces", "get_layout_intents", "check_layout_edit", "get_power_rails",
        "estimate_crosstalk", "calculate_pdn", "estimate_emission", "calculate_impedance",
        "estimate_delay_skew", "run_simulation",
        "power_list_rails", "power_setup_rail", "power_run_ir_drop", "power_get_results",
        "power_suggest_fixes", "power_propose_fix", "power_preview_fix", "power_apply_approved_fix",
        "power_report", "power_show",
        "get_board", "score_board", "propose_layout_intent", "propose_placement", "align_parts",
        "compare_spots", "propose_floorplans", "edit_floorplan", "apply_placement",
        "get_layout_rules", "edit_zones", "set_layout_rules", "set_copper_layers", "propose_layout",
        "optimize_layout", "read_layout", "view_placement", "evaluate_layouts", "apply_layout",
        "high_speed", "check_board", "ipc_calc", "research_layout", "plan_layout", "update_plan",
        "report_step", "verify_layout",
        "checkpoint_board", "restore_board", "close_open_connections", "analyze_current",
        "analyze_thermal", "analyze_noise", "check_manufacturing", "view_board", "plan_half_bridges",
        "plan_decoupling", "add_vias", "repeat_channel",
        "run_drc", "run_erc", "propose_erc_fix", "propose_erc_exclusion",
        "lookup_datasheet", "lookup_part_catalog", "lookup_lcsc", "find_alternatives", "research_part",
        "read_datasheet", "draft_part",
        "preview_edit", "check_pcb_sync", "get_contract", "check_component",
        "search_library", "inspect_library_symbol",
        "inspect_spice_model", "validate_spice_model", "draft_spice_model", "install_spice_model",
        "get_netlist", "get_sim_log", "get_preflight", "list_signals", "measure_signal", "get_testbench",
        "get_draft", "trace_draft", "check_draft", "check_pool", "check_power",
        "view_sheet", "arrange_block", "get_block_layout", "score_layout", "preview_layout_candidate",
        "preview_route_candidate",
        "apply_edit", "propose_action",
    };
    return order;
}

}  // namespace AgentTest

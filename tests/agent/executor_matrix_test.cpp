// Every catalogue name through the executor in three contexts: nothing at all, a design
// graph only, and echoing hosts whose hooks answer with their name and the arguments they got.
#include "agent/evidence.h"
#include "agent/executor.h"
#include "agent/executor_detail.h"
#include "agent/high_speed_tools.h"
#include "agent/power_tools.h"
#include "design/contract_texts.h"
#include "design/contracts.h"
#include "design/design_texts.h"
#include "design/edit_trial.h"
#include "design/power_analysis.h"
#include "executor_branch_fakes.h"
#include "executor_fakes.h"
#include "layout/layout_plan.h"
#include "layout/layout_tools.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using AgentTest::EchoContext;
using AIAgent::Json;
using AIAgent::makeExecutor;

// Expected where a tool needs the design graph and the context has none. Answers are compared
// whole, so this must match the executor's wording to the byte.
const std::string kGate = "No board is open, so there is nothing to read. Say so rather than answering from memory.";
// The simulation tools give this both with an empty context and with a design alone, since neither
// holds an inspector.
const std::string kNoSim = "This session cannot read simulation results.";
// Shared by the layout tools that refuse in the same words; tools with a wording of their own
// spell it out in their row.
const std::string kLayOut = "No PCB is open, so there is nothing to lay out. Say so rather than answering from memory.";
// A marker resolved in the loop before comparing, not an answer that a tool is expected to give.
const std::string kSame = "=";  // the previous column's answer

// One tool name and the whole answer expected in each context. designOnly and full may hold kSame;
// empty must hold a real answer, as no column stands before it.
struct Row {
    std::string name;
    std::string empty;       // nothing in the context
    std::string designOnly;  // a design graph and nothing else
    std::string full;        // echoing hosts
};

// googletest builds a new fixture for each test, so home is redirected before SetUp runs and put
// back when that test ends.
class ExecutorMatrix : public ::testing::Test {
protected:
    // The rules session is reached by a call of its own and not through the tool context, so a
    // fresh context does not reset it. Without this, rules left by one test could change the
    // answers of the next.
    void SetUp() override { AILayoutTool::rulesSession().clear(); }
    AgentTest::TempHome home;
};

// The tools of the branches that other tests cover name by name.
const std::set<std::string> kOtherBranches = {
    "edit_board_shape", "set_board_sides", "read_mechanical", "read_assembly", "edit_board_stack",
    "evaluate_topologies", "apply_topology", "plan_board_split", "apply_board_split",
    "lookup_datasheet", "lookup_part_catalog", "lookup_lcsc", "find_alternatives", "research_part",
    "read_datasheet", "draft_part", "search_library", "inspect_library_symbol",
    "inspect_spice_model", "validate_spice_model", "draft_spice_model", "install_spice_model",
    "get_draft", "trace_draft", "check_draft", "check_pool",
    "view_sheet", "arrange_block", "get_block_layout", "score_layout", "preview_layout_candidate",
    "preview_route_candidate",
};

// Builds the expected answers first, then runs each row through three executors and last compares
// the names covered with the catalogue. Where a text comes from a library function, the
// expectation calls that function, so the row checks the executor's wiring and not the wording.
TEST_F(ExecutorMatrix, EveryNameInThreeContexts)
{
    // Carries no selector, query or edits, so tools that require one are expected to name what is
    // missing, while the echoing hooks show this object handed on unchanged.
    const Json args = {{"x", 1}};
    const std::string a = args.dump();
    // Default-built like the graph in the design-only context and in EchoContext, so texts
    // computed from it here equal what those executors compute from theirs.
    AIGraph::Design noDesign;
    const AIGraph::ContractStore& store = *AIGraph::ContractStore::shared();
    std::string editsError;
    // Only the error text is wanted, so the parsed result is dropped. apply_edit and preview_edit
    // are expected to give it after "error: ".
    AIGraph::parseEdits(args, editsError);
    const std::string noFindings = "0 finding(s) on this board: 0 error, 0 warning, 0 info.\nNothing was found. Note this "
                                   "is what Brevant's checks cover, not a proof the board is correct.";
    const std::string noSync = "PCB sync report (read-only)\n  footprints on PCB: 0\n  schematic parts placed: 0, not "
                               "placed: 0\n  pads: 0, without a net: 0\nVERDICT: no layout at all — the schematic has "
                               "never been pushed to a PCB.\n";
    // The name between the quotes is empty because the arguments hold no action.
    const std::string noAction = "Refused: \"\" is not an action you may propose.";
    const std::string power = AIGraph::describePowerReport(AIGraph::analysePower(noDesign, store, ""), 60);
    const std::string ipc = AIAgent::detail::ipcCalc(args);
    // The arguments are no valid step, so parse fills stepError, and the expected refusal is built
    // around it. With no context needed, all three columns share that refusal.
    AIEvidence::Step step;
    std::string stepError;
    AIEvidence::parse(args, step, stepError);
    const std::string notShown = "Nothing shown: " + stepError + ". Call report_step again with that fixed.";

    // The columns are name, empty context, design only and echoing hosts. For optimize_layout the
    // last one shows copper_layers 2 beside x: the executor adds the count the board hook reports,
    // and the dump sorts its keys. propose_layout is handed on without it. Rows run top to bottom
    // against the same executors, so anything a tool leaves behind reaches the rows after it; keep
    // that in mind when inserting or moving one.
    std::vector<Row> rows = {
        {"get_focus", kGate, "error: selector is required", kSame},
        {"list_blocks", kGate, AIGraph::blockList(noDesign, 4000), kSame},
        {"search_design", kGate, "error: query is required", kSame},
        {"get_findings", kGate, noFindings, kSame},
        {"run_drc", kGate, "No DRC report is available here.", "DRC clean: no violations were reported."},
        {"run_erc", kGate, "No ERC report is available here.", "ercAction run_erc " + a},
        {"propose_erc_fix", kGate, "The ERC cannot be acted on here.", "ercAction propose_erc_fix " + a},
        {"propose_erc_exclusion", kGate, "The ERC cannot be acted on here.", "ercAction propose_erc_exclusion " + a},
        {"check_pcb_sync", kGate, noSync, kSame},
        {"propose_action", kGate, noAction, kSame},
        {"apply_edit", kGate, "Nothing here can show the user a confirmation, so this change cannot be offered. Say so.",
         "error: " + editsError},
        {"preview_edit", kGate, "error: " + editsError, kSame},
        {"check_component", kGate, AIGraph::checkComponent(noDesign, store, ""), kSame},
        {"get_contract", "error: selector is required", kSame, kSame},
        {"check_power", "No board and no draft to build a power tree from. Say so rather than judging a rail from memory.",
         power, kSame},

        {"get_board", "No PCB is open, so there is nothing to measure. Say so rather than answering from memory.", kSame,
         "getBoard"},
        {"score_board", "No PCB is open, so there is nothing to measure. Say so rather than answering from memory.", kSame,
         "scoreBoard"},
        {"propose_layout_intent", "No PCB is open, so there is nothing to constrain.", kSame, "error: edits is required"},
        {"propose_placement", "No PCB is open.", kSame, "proposePlacement " + a},
        {"align_parts", "No PCB is open.", kSame, "alignParts " + a},
        {"compare_spots", "No PCB is open.", kSame, "compareSpots " + a},
        {"propose_floorplans", "No PCB is open.", kSame, "proposeFloorplans " + a},
        {"edit_floorplan", "No PCB is open.", kSame, "editFloorplan " + a},
        {"apply_placement", "No PCB is open.", kSame, "applyPlacement"},
        {"get_layout_rules", kLayOut, kSame, "getLayoutRules\nCOPPER LAYERS chosen by the person: 2 (the project's, from the Board Fit tab)."},
        {"edit_zones", kLayOut, kSame, "editZones " + a},
        {"set_layout_rules", kLayOut, kSame, "error: edits is required"},
        {"set_copper_layers", "No PCB or project is open here, so there is no stack-up to record.", kSame,
         "REFUSED — copper_layers is 1, 2, 4, 6 or 8. Nothing recorded."},
        {"propose_layout", kLayOut, kSame, "proposeLayout " + a},
        {"optimize_layout", kLayOut, kSame, "optimizeLayout {\"copper_layers\":2,\"x\":1}"},
        {"read_layout", "No PCB is open here, so there is no layout to read.", kSame, "readLayout " + a},
        {"view_placement", "No board probe: open a PCB first.", kSame, "viewPlacement " + a},
        {"evaluate_layouts", kLayOut, kSame, "evaluateLayouts " + a},
        {"apply_layout", kLayOut, kSame, "applyLayout " + a},
        {"high_speed", "No PCB is open, so there are no nets to read. Say so rather than answering from memory.", kSame,
         "highSpeed " + a},
        {"check_board", kLayOut, kSame, "checkBoard " + a},
        {"ipc_calc", ipc, kSame, kSame},
        {"research_layout", "This host cannot read datasheets.", kSame, "researchLayout " + a},
        {"plan_layout", "No PCB is open, so there is nothing to lay out.", kSame, "planLayout " + a},
        {"report_step", notShown, kSame, kSame},
        {"update_plan", AILayoutPlan::update("", "", ""), kSame, kSame},
        {"verify_layout", "No PCB is open, so there is nothing to lay out.", kSame, "verifyLayout " + a},
        {"Get_Board", kGate, "unknown tool: Get_Board", kSame},
    };
    // Board jobs paired with their hook. Without a probe they end at the fall-back and not at the
    // design gate, so the first two columns expect "unknown tool" even where no design exists.
    const std::vector<std::pair<std::string, std::string>> jobs = {
        {"checkpoint_board", "checkpointBoard"},      {"restore_board", "restoreBoard"},
        {"close_open_connections", "closeOpenConnections"}, {"analyze_current", "analyzeCurrent"},
        {"analyze_thermal", "analyzeThermal"},        {"analyze_noise", "analyzeNoise"},
        {"check_manufacturing", "checkManufacturing"}, {"view_board", "viewBoard"},
        {"plan_half_bridges", "planHalfBridges"},     {"plan_decoupling", "planDecoupling"},
        {"add_vias", "addVias"},                      {"repeat_channel", "repeatChannel"},
    };
    for (const auto& [tool, hook] : jobs) rows.push_back({tool, "unknown tool: " + tool, kSame, hook + " " + a});
    // The answer is the inspector's fixed word. measure_signal gets neither signal nor window
    // here, so both sides of the bar are empty.
    const std::vector<std::pair<std::string, std::string>> sims = {
        {"get_netlist", "netlist"}, {"get_sim_log", "log"},           {"get_preflight", "preflight"},
        {"list_signals", "signals"}, {"measure_signal", "measure |"}, {"get_testbench", "testbench"},
    };
    for (const auto& [tool, answer] : sims) rows.push_back({tool, kNoSim, kSame, answer});

    EchoContext f;
    // The rows rely on this count: get_layout_rules names 2 copper layers and optimize_layout
    // receives 2. It has to be set before the full executor is called.
    f.echo->copperLayers = 2;
    AIAgent::ToolContext designOnly;
    designOnly.design = std::make_shared<const AIGraph::Design>();
    const AIAgent::Executor empty = makeExecutor({});
    const AIAgent::Executor design = makeExecutor(designOnly);
    const AIAgent::Executor full = makeExecutor(f.ctx);
    // Copies of the hooks the full executor will reach. Calling the tool surfaces with them yields
    // the expected text, and as nothing is approved, the two apply tools are expected to be
    // refused.
    const AIAgent::NamedJsonHook hs = f.board().highSpeedTools, pw = f.board().powerTools;
    // An empty hook gives the answer for a context without a board, which a design graph does not
    // change. The power tools below follow the same pattern.
    for (const std::string& tool : AIHighSpeedTools::names())
        rows.push_back({tool, AIHighSpeedTools::call(tool, args, {}), kSame, AIHighSpeedTools::call(tool, args, hs)});
    for (const std::string& tool : AIPowerTools::names())
        rows.push_back({tool, AIPowerTools::call(tool, args, {}), kSame, AIPowerTools::call(tool, args, pw)});

    // Starts from the names checked by the other test, so the catalogue check at the end sees both
    // groups together.
    std::set<std::string> covered = kOtherBranches;
    for (Row& r : rows) {
        // Resolve left to right. For get_contract, designOnly first takes the text of empty and
        // full then takes it from designOnly; in the other order full would copy the marker
        // itself.
        if (r.designOnly == kSame) r.designOnly = r.empty;
        if (r.full == kSame) r.full = r.designOnly;
        EXPECT_EQ(empty(r.name, args), r.empty) << r.name << " (empty)";
        EXPECT_EQ(design(r.name, args), r.designOnly) << r.name << " (design only)";
        // Drops the lines recorded so far, including those made while the expected answers were
        // computed. The comparison below uses the returned text, not this list.
        f.echo->taken();
        EXPECT_EQ(full(r.name, args), r.full) << r.name << " (echoing hosts)";
        covered.insert(r.name);
    }
    // The table leaves out no catalogue name.
    for (const std::string& name : AgentTest::fullOrder()) EXPECT_TRUE(covered.count(name)) << name;
    // The loop above finds a catalogue name without a row, but a name taken out of the catalogue
    // would pass it. The fixed size catches that, so adding or removing a tool means changing this
    // number too.
    EXPECT_EQ(AgentTest::fullOrder().size(), 122u);
}

// The names of the other branches reach their own group in every context, the design gate
// never stops them, and the sheet-layout tools without their probe end at the fall-back.
TEST_F(ExecutorMatrix, OtherBranchesReachTheirGroup)
{
    using AIAgent::detail::Answer;
    using Group = Answer (*)(const AIAgent::ToolContext&, const std::string&, const Json&);
    // The same 32 names as kOtherBranches, sorted by the function that answers them. A new tool in
    // one of these groups belongs in both lists, or the matrix test reports it as uncovered.
    const std::vector<std::pair<Group, std::vector<std::string>>> groups = {
        {AIAgent::detail::shapeTools,
         {"edit_board_shape", "set_board_sides", "read_mechanical", "read_assembly", "edit_board_stack",
          "evaluate_topologies", "apply_topology", "plan_board_split", "apply_board_split"}},
        {AIAgent::detail::libraryTools,
         {"lookup_datasheet", "lookup_part_catalog", "lookup_lcsc", "find_alternatives", "research_part",
          "read_datasheet", "draft_part", "search_library", "inspect_library_symbol"}},
        {AIAgent::detail::spiceModelTools,
         {"inspect_spice_model", "validate_spice_model", "draft_spice_model", "install_spice_model"}},
        {AIAgent::detail::draftTools, {"get_draft", "trace_draft", "check_draft", "check_pool"}},
        {AIAgent::detail::sheetLayoutTools,
         {"view_sheet", "arrange_block", "get_block_layout", "score_layout", "preview_layout_candidate",
          "preview_route_candidate"}},
    };
    // Three fresh contexts a call, so the session memories of one call do not reach the next.
    AgentTest::CallLog log;
    // Kind 0 is an empty context, 1 adds a design and 2 adds everything else. The hooks hold log
    // by reference, so log is declared first and outlives each context made here.
    auto make = [&log](int kind) {
        AIAgent::ToolContext ctx;
        if (kind == 0) return ctx;
        ctx.design = std::make_shared<const AIGraph::Design>();
        if (kind == 1) return ctx;
        EchoContext f;
        // Replaces the whole context, including the design set above. f dies when the lambda
        // returns, but the copied shared pointers keep its Echo, design and hosts alive.
        ctx = f.ctx;
        ctx.shape = std::make_shared<AIAgent::ShapeProbe>(AgentTest::fullShape());
        ctx.library = std::make_shared<AgentTest::ScriptedLibrary>(log);
        ctx.spiceModels = std::make_shared<AgentTest::EchoSpice>(log);
        // Takes the place of the EchoDraft that came with f.ctx. One object serves as both draft
        // and projectDraft, and its part U1 matches the selector in the arguments below.
        auto draft = std::make_shared<AgentTest::ScriptedDraft>();
        draft->bom = {AgentTest::draftPart("U1", "MCU:STM32")};
        ctx.draft = draft;
        ctx.projectDraft = draft;
        ctx.sheetLayout = std::make_shared<AIAgent::LayoutProbe>(AgentTest::echoLayout(log));
        // Like the two hooks after it, answers with the line it logs, so the result shows which
        // hook was reached and with what.
        ctx.partCatalog = [&log](const std::string& mpn) { return log.record("partCatalog(" + mpn + ")"); };
        ctx.lcsc = [&log](const std::string& mpn) { return log.record("lcsc(" + mpn + ")"); };
        ctx.partDrafting = [&log](const std::string& n, const Json& a) { return log.record(n + "(" + a.dump() + ")"); };
        ctx.alternatives = [&log](const Json& a, const AIAgent::DesignDraft&) {
            return log.record("alternatives(" + a.dump() + ")");
        };
        return ctx;
    };
    // One set of arguments serves all the names.
    const Json args = {{"query", "LDO 3.3V"}, {"mpn", "AMS1117"}, {"selector", "U1"}, {"model", "D1"},
                       {"block", "power"}, {"placements", "U1 1 2"}};
    // 32 names in three kinds make 96 passes. Each pass calls make twice, once for the executor
    // and once for the group, so neither call sees what the other left in its context.
    for (const auto& [group, names] : groups)
        for (const std::string& name : names)
            for (int kind = 0; kind < 3; ++kind) {
                const std::string answer = makeExecutor(make(kind))(name, args);
                // Calls the group function directly, past the executor's gate and dispatch, to get
                // the answer that the executor should have passed on.
                const Answer direct = group(make(kind), name, args);
                // An empty Answer means the group did not take the call, and the executor must
                // then end at its fall-back. For view_sheet without a sheet-layout probe, that is
                // "unknown tool: view_sheet".
                EXPECT_EQ(answer, direct ? *direct : "unknown tool: " + name) << name << " in context " << kind;
                EXPECT_NE(answer, kGate) << name;
                // With every probe present the group has to answer. Without this check, a name its
                // group does not know would still pass above, since both sides would read "unknown
                // tool".
                if (kind == 2) {
                    EXPECT_TRUE(direct.has_value()) << name;
                }
            }
}

} // namespace

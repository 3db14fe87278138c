/*
 * Pins which tools buildTools offers, and in what order, for a given ToolContext. The tests either
 * start from a full context and take members or hooks away, or start from an empty one and add a
 * few, then compare the resulting names with a list written out by hand. Order is part of what is
 * checked, so moving a tool in the registry fails these tests even when its conditions stay the
 * same. Some tests also count how often drafts and the host are queried while the catalogue is
 * built, which makes an extra query a failure too.
 */
#include "agent/registry.h"
#include "tool_context_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

namespace {

using namespace AgentTest;
using AIAgent::ToolContext;

// Keeps the order of all, which lets the result be compared directly with a built catalogue. A
// name in gone that all does not contain has no effect, so a misspelt entry shows up as a mismatch
// because the real tool is still expected.
std::vector<std::string> without(const std::vector<std::string>& all, const std::set<std::string>& gone)
{
    std::vector<std::string> out;
    for (const std::string& n : all)
        if (!gone.count(n))
            out.push_back(n);
    return out;
}

// Reduces a catalogue to its names, so tests using it say nothing about descriptions or
// parameters. Each call runs buildTools once, which matters to the tests that count queries.
std::vector<std::string> build(const ToolContext& ctx)
{
    return namesOf(AIAgent::buildTools(ctx));
}

// These six are offered even by an empty context, so the expected lists for small contexts are
// built around them. The sequence is the catalogue's own and must change together with it, because
// the lists are compared element by element.
const std::vector<std::string> kCalculators = {"estimate_crosstalk", "calculate_pdn",       "estimate_emission",
                                               "calculate_impedance", "estimate_delay_skew", "run_simulation"};

TEST(RegistryFrame, EmptyContextOffersTheCalculatorsAndGetContract)
{
    // Six calculators plus get_contract give seven names, the smallest catalogue expected in these
    // tests. ShapeProbeWithSingleHooks relies on the same figure.
    std::vector<std::string> expected = kCalculators;
    expected.push_back("get_contract");
    EXPECT_EQ(build(ToolContext{}), expected);
}

TEST(RegistryFrame, FullContextOffersAllToolsInOrder)
{
    FullContext full;
    const std::vector<std::string> names = build(full.ctx);
    EXPECT_EQ(names.size(), 122u);
    EXPECT_EQ(names, fullOrder());
    // In a full context both the board and the shape probe could supply this tool, so a single
    // entry shows that the second place gives way to the first. The set comparison below extends
    // the check for duplicates to all names.
    EXPECT_EQ(std::count(names.begin(), names.end(), "set_copper_layers"), 1);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

// Two builds from the same context must agree in name, description and parameters at each
// position. A registry that kept entries from an earlier call, or used up something in the
// context, would differ on the second build.
TEST(RegistryFrame, BuildingLeavesNoStateBehind)
{
    FullContext full;
    const auto first = AIAgent::buildTools(full.ctx);
    const auto second = AIAgent::buildTools(full.ctx);
    // This has to be an ASSERT: the loop is bounded by first.size() and indexes second as well, so
    // it would read past the end if second were shorter.
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].name, second[i].name);
        EXPECT_EQ(first[i].description, second[i].description);
        EXPECT_EQ(first[i].parameters, second[i].parameters);
    }
}

TEST(RegistryFrame, BoardAloneOffersItsThreeUngatedTools)
{
    for (bool jobs : {false, true}) {
        ToolContext ctx;
        // The probe is created without setting any hook, so get_board, score_board and ipc_calc
        // depend only on the board being present. Running with the flag both off and on shows that
        // offerBoardJobs adds nothing by itself; a job also needs its own hook.
        ctx.board = std::make_shared<AIAgent::BoardProbe>();
        ctx.offerBoardJobs = jobs;
        std::vector<std::string> expected = kCalculators;
        expected.insert(expected.end(), {"get_board", "score_board", "ipc_calc", "get_contract"});
        EXPECT_EQ(build(ctx), expected) << "offerBoardJobs " << jobs;
    }
}

TEST(RegistryFrame, BoardJobsNeedBothTheFlagAndTheBoard)
{
    FullContext full;
    // The full context still has the board and its hooks here, so clearing the flag alone must
    // withdraw these twelve names and leave the other 110 in their order.
    full.ctx.offerBoardJobs = false;
    const std::set<std::string> jobs = {"checkpoint_board", "restore_board",  "close_open_connections",
                                        "analyze_current",  "analyze_thermal", "analyze_noise",
                                        "check_manufacturing", "view_board",  "plan_half_bridges",
                                        "plan_decoupling",  "add_vias",        "repeat_channel"};
    EXPECT_EQ(build(full.ctx), without(fullOrder(), jobs));

    // The opposite half: the flag is set but there is no board. Design and checks are filled in so
    // that run_drc is offered, which proves the context does yield tools and that the jobs are
    // missing for want of a board.
    ToolContext ctx;
    ctx.offerBoardJobs = true;
    ctx.design = full.ctx.design;
    ctx.checks = full.ctx.checks;
    const auto names = build(ctx);
    for (const std::string& j : jobs)
        EXPECT_EQ(std::count(names.begin(), names.end(), j), 0) << j;
    EXPECT_EQ(std::count(names.begin(), names.end(), "run_drc"), 1);

    // With a single hook set, exactly one job can appear, and its neighbours show where the jobs
    // sit: after ipc_calc and before get_contract.
    ToolContext onlyRestore;
    onlyRestore.board = std::make_shared<AIAgent::BoardProbe>();
    onlyRestore.board->restoreBoard = textOf;
    onlyRestore.offerBoardJobs = true;
    const auto specs = AIAgent::buildTools(onlyRestore);
    const auto restore = std::find_if(specs.begin(), specs.end(), [](auto& s) { return s.name == "restore_board"; });
    // The lines below dereference restore and the entries on both sides of it, so the test must
    // stop here if the tool was not found.
    ASSERT_NE(restore, specs.end());
    EXPECT_EQ((restore - 1)->name, "ipc_calc");
    EXPECT_EQ((restore + 1)->name, "get_contract");
    EXPECT_EQ(restore->parameters.at("required"), Json::array({"name"}));
}

// Removing one member or hook from the full context withdraws exactly its own tools,
// and the rest keep their order.
struct Withdrawal {
    const char* member;
    // Changes the context it is given in place, so it needs a FullContext that no other row uses.
    std::function<void(FullContext&)> remove;
    // The complete set of names that disappear. An empty set is a claim as well: the catalogue
    // must stay identical without that member, because nothing depends on it or because something
    // else in the full context still meets the condition.
    std::set<std::string> gone;
};

// All fourteen hang on the one highSpeedTools hook of the board, so they come and go together. The
// separate high_speed tool has its own hook and is not among them.
const std::set<std::string> kHighSpeedBoard = {
    "get_design_summary", "get_stackup",     "get_net_topology", "get_constraints",    "run_hs_checks",
    "propose_patch",      "preview_patch",   "apply_approved_patch", "rollback_revision", "generate_report",
    "check_interfaces",   "get_layout_intents", "check_layout_edit",  "get_power_rails"};
// These ten likewise depend on the single powerTools hook. check_power is left out because a
// design or a filled draft opens it, not this hook.
const std::set<std::string> kPower = {"power_list_rails",   "power_setup_rail",  "power_run_ir_drop",
                                      "power_get_results",  "power_suggest_fixes", "power_propose_fix",
                                      "power_preview_fix",  "power_apply_approved_fix", "power_report",
                                      "power_show"};

// Builds the table with one row per removal. A tool that needs several things appears in several
// rows: edit_board_shape is listed under both boardDefinition and commitDefinition, and apply_edit
// under both design and host. When a tool gains a condition, its name has to be added to the row
// of each member it now needs.
std::vector<Withdrawal> withdrawals()
{
    // The explicit reference return types matter. Without them the lambdas would return copies of
    // the probes, and setting a hook to null would leave the context untouched. The rows capture
    // these helpers by value because the table outlives this function's locals.
    auto board = [](FullContext& f) -> AIAgent::BoardProbe& { return *f.ctx.board; };
    auto shape = [](FullContext& f) -> AIAgent::ShapeProbe& { return *f.ctx.shape; };
    auto sheet = [](FullContext& f) -> AIAgent::LayoutProbe& { return *f.ctx.sheetLayout; };
    // Some rows are short because the full context has a second source. Removing draft does not
    // withdraw find_alternatives, since projectDraft still holds a design, nor check_power, since
    // the design member is still there. In the same way shape.setCopperLayers withdraws nothing,
    // because set_copper_layers is then placed by the board's remember and recall hooks.
    return {
        {"design", [](FullContext& f) { f.ctx.design.reset(); },
         {"get_focus", "list_blocks", "search_design", "get_findings", "run_drc", "run_erc", "propose_erc_fix",
          "propose_erc_exclusion", "preview_edit", "check_pcb_sync", "check_component", "apply_edit"}},
        {"host", [](FullContext& f) { f.ctx.host.reset(); }, {"apply_edit", "propose_action"}},
        {"library", [](FullContext& f) { f.ctx.library.reset(); },
         {"lookup_datasheet", "search_library", "inspect_library_symbol"}},
        {"checks", [](FullContext& f) { f.ctx.checks.reset(); },
         {"run_drc", "run_erc", "propose_erc_fix", "propose_erc_exclusion"}},
        {"spiceModels", [](FullContext& f) { f.ctx.spiceModels.reset(); },
         {"inspect_spice_model", "validate_spice_model", "draft_spice_model", "install_spice_model"}},
        {"simulation", [](FullContext& f) { f.ctx.simulation.reset(); },
         {"get_netlist", "get_sim_log", "get_preflight", "list_signals", "measure_signal", "get_testbench"}},
        {"draft", [](FullContext& f) { f.ctx.draft.reset(); }, {"get_draft", "trace_draft", "check_draft", "check_pool"}},
        {"sheetLayout", [](FullContext& f) { f.ctx.sheetLayout.reset(); },
         {"view_sheet", "arrange_block", "get_block_layout", "score_layout", "preview_layout_candidate",
          "preview_route_candidate"}},
        {"shape", [](FullContext& f) { f.ctx.shape.reset(); },
         {"edit_board_shape", "set_board_sides", "read_mechanical", "read_assembly", "edit_board_stack",
          "evaluate_topologies", "apply_topology", "plan_board_split", "apply_board_split"}},
        {"partCatalog", [](FullContext& f) { f.ctx.partCatalog = nullptr; }, {"lookup_part_catalog"}},
        {"lcsc", [](FullContext& f) { f.ctx.lcsc = nullptr; }, {"lookup_lcsc"}},
        {"partDrafting", [](FullContext& f) { f.ctx.partDrafting = nullptr; },
         {"research_part", "read_datasheet", "draft_part"}},
        {"alternatives", [](FullContext& f) { f.ctx.alternatives = nullptr; }, {"find_alternatives"}},
        {"projectDraft", [](FullContext& f) { f.ctx.projectDraft.reset(); }, {}},
        {"ercAction", [](FullContext& f) { f.ctx.ercAction = nullptr; }, {"propose_erc_fix", "propose_erc_exclusion"}},

        {"board.getBoard", [=](FullContext& f) { board(f).getBoard = nullptr; }, {}},
        {"board.scoreBoard", [=](FullContext& f) { board(f).scoreBoard = nullptr; }, {}},
        {"board.proposeLayoutIntent", [=](FullContext& f) { board(f).proposeLayoutIntent = nullptr; },
         {"propose_layout_intent"}},
        {"board.proposePlacement", [=](FullContext& f) { board(f).proposePlacement = nullptr; }, {"propose_placement"}},
        {"board.alignParts", [=](FullContext& f) { board(f).alignParts = nullptr; }, {"align_parts"}},
        {"board.compareSpots", [=](FullContext& f) { board(f).compareSpots = nullptr; }, {"compare_spots"}},
        {"board.proposeFloorplans", [=](FullContext& f) { board(f).proposeFloorplans = nullptr; },
         {"propose_floorplans"}},
        {"board.editFloorplan", [=](FullContext& f) { board(f).editFloorplan = nullptr; }, {"edit_floorplan"}},
        {"board.applyPlacement", [=](FullContext& f) { board(f).applyPlacement = nullptr; }, {"apply_placement"}},
        {"board.getLayoutRules", [=](FullContext& f) { board(f).getLayoutRules = nullptr; }, {"get_layout_rules"}},
        {"board.editZones", [=](FullContext& f) { board(f).editZones = nullptr; }, {"edit_zones"}},
        {"board.setLayoutRules", [=](FullContext& f) { board(f).setLayoutRules = nullptr; }, {"set_layout_rules"}},
        {"board.proposeLayout", [=](FullContext& f) { board(f).proposeLayout = nullptr; }, {"propose_layout"}},
        {"board.optimizeLayout", [=](FullContext& f) { board(f).optimizeLayout = nullptr; }, {"optimize_layout"}},
        {"board.readLayout", [=](FullContext& f) { board(f).readLayout = nullptr; }, {"read_layout"}},
        {"board.viewPlacement", [=](FullContext& f) { board(f).viewPlacement = nullptr; }, {"view_placement"}},
        {"board.evaluateLayouts", [=](FullContext& f) { board(f).evaluateLayouts = nullptr; }, {"evaluate_layouts"}},
        {"board.applyLayout", [=](FullContext& f) { board(f).applyLayout = nullptr; }, {"apply_layout"}},
        {"board.highSpeed", [=](FullContext& f) { board(f).highSpeed = nullptr; }, {"high_speed"}},
        {"board.checkBoard", [=](FullContext& f) { board(f).checkBoard = nullptr; }, {"check_board"}},
        {"board.researchLayout", [=](FullContext& f) { board(f).researchLayout = nullptr; }, {"research_layout"}},
        {"board.planLayout", [=](FullContext& f) { board(f).planLayout = nullptr; },
         {"plan_layout", "update_plan", "report_step"}},
        {"board.verifyLayout", [=](FullContext& f) { board(f).verifyLayout = nullptr; }, {"verify_layout"}},
        {"board.checkpointBoard", [=](FullContext& f) { board(f).checkpointBoard = nullptr; }, {"checkpoint_board"}},
        {"board.restoreBoard", [=](FullContext& f) { board(f).restoreBoard = nullptr; }, {"restore_board"}},
        {"board.closeOpenConnections", [=](FullContext& f) { board(f).closeOpenConnections = nullptr; },
         {"close_open_connections"}},
        {"board.analyzeCurrent", [=](FullContext& f) { board(f).analyzeCurrent = nullptr; }, {"analyze_current"}},
        {"board.analyzeThermal", [=](FullContext& f) { board(f).analyzeThermal = nullptr; }, {"analyze_thermal"}},
        {"board.analyzeNoise", [=](FullContext& f) { board(f).analyzeNoise = nullptr; }, {"analyze_noise"}},
        {"board.checkManufacturing", [=](FullContext& f) { board(f).checkManufacturing = nullptr; },
         {"check_manufacturing"}},
        {"board.viewBoard", [=](FullContext& f) { board(f).viewBoard = nullptr; }, {"view_board"}},
        {"board.planHalfBridges", [=](FullContext& f) { board(f).planHalfBridges = nullptr; }, {"plan_half_bridges"}},
        {"board.planDecoupling", [=](FullContext& f) { board(f).planDecoupling = nullptr; }, {"plan_decoupling"}},
        {"board.addVias", [=](FullContext& f) { board(f).addVias = nullptr; }, {"add_vias"}},
        {"board.repeatChannel", [=](FullContext& f) { board(f).repeatChannel = nullptr; }, {"repeat_channel"}},
        {"board.highSpeedTools", [=](FullContext& f) { board(f).highSpeedTools = nullptr; }, kHighSpeedBoard},
        {"board.powerTools", [=](FullContext& f) { board(f).powerTools = nullptr; }, kPower},
        {"board.runDrc", [=](FullContext& f) { board(f).runDrc = nullptr; }, {}},
        {"board.copperLayers", [=](FullContext& f) { board(f).copperLayers = nullptr; }, {}},
        {"board.setCopperLayers", [=](FullContext& f) { board(f).setCopperLayers = nullptr; }, {}},

        {"shape.boardDefinition", [=](FullContext& f) { shape(f).boardDefinition = nullptr; }, {"edit_board_shape"}},
        {"shape.commitDefinition", [=](FullContext& f) { shape(f).commitDefinition = nullptr; }, {"edit_board_shape"}},
        {"shape.boardSides", [=](FullContext& f) { shape(f).boardSides = nullptr; }, {"set_board_sides"}},
        {"shape.setBoardSides", [=](FullContext& f) { shape(f).setBoardSides = nullptr; }, {"set_board_sides"}},
        {"shape.setCopperLayers", [=](FullContext& f) { shape(f).setCopperLayers = nullptr; }, {}},
        {"shape.boardStack", [=](FullContext& f) { shape(f).boardStack = nullptr; },
         {"read_mechanical", "edit_board_stack", "evaluate_topologies", "apply_topology", "plan_board_split",
          "apply_board_split"}},
        {"shape.commitStack", [=](FullContext& f) { shape(f).commitStack = nullptr; },
         {"edit_board_stack", "evaluate_topologies", "apply_topology"}},
        {"shape.topologyMemory", [=](FullContext& f) { shape(f).topologyMemory.reset(); },
         {"evaluate_topologies", "apply_topology"}},
        {"shape.splitMemory", [=](FullContext& f) { shape(f).splitMemory.reset(); },
         {"plan_board_split", "apply_board_split"}},
        {"shape.applyBoardSplit", [=](FullContext& f) { shape(f).applyBoardSplit = nullptr; }, {"apply_board_split"}},
        {"shape.readAssembly", [=](FullContext& f) { shape(f).readAssembly = nullptr; }, {"read_assembly"}},
        {"shape.readMechanical", [=](FullContext& f) { shape(f).readMechanical = nullptr; }, {}},
        {"shape.remember", [=](FullContext& f) { shape(f).remember = nullptr; }, {}},

        {"sheet.viewSheet", [=](FullContext& f) { sheet(f).viewSheet = nullptr; }, {"view_sheet"}},
        {"sheet.arrangeBlock", [=](FullContext& f) { sheet(f).arrangeBlock = nullptr; }, {"arrange_block"}},
        {"sheet.getBlockLayout", [=](FullContext& f) { sheet(f).getBlockLayout = nullptr; }, {}},
        {"sheet.scoreLayout", [=](FullContext& f) { sheet(f).scoreLayout = nullptr; }, {}},
        {"sheet.previewLayoutCandidate", [=](FullContext& f) { sheet(f).previewLayoutCandidate = nullptr; },
         {"preview_layout_candidate"}},
        {"sheet.previewRouteCandidate", [=](FullContext& f) { sheet(f).previewRouteCandidate = nullptr; },
         {"preview_route_candidate"}},
    };
}

TEST(RegistryGates, EachAbsentMemberWithdrawsOnlyItsTools)
{
    for (const Withdrawal& w : withdrawals()) {
        // Built anew for each row, so that removals do not pile up on one context. The member name
        // is printed on failure because all rows share this one assertion.
        FullContext full;
        w.remove(full);
        EXPECT_EQ(build(full.ctx), without(fullOrder(), w.gone)) << w.member;
    }
}

// Where set_copper_layers goes, by the board's two project-note hooks and the shape probe.
TEST(RegistryGates, CopperLayersPlacement)
{
    struct Case {
        // The shapeHook value only matters when shape is true, as there is no probe to clear it on
        // otherwise.
        bool remember, recall, shape, shapeHook;
        const char* after;  // the tool it follows; nullptr when not offered
    };
    // The rows follow one precedence. With both remember and recall the tool follows
    // set_layout_rules, whether or not there is a shape probe. If either is missing it falls back
    // to the shape probe and follows set_board_sides, provided the probe has setCopperLayers. With
    // neither route open it is not offered. For example, remember without recall but with a hooked
    // shape probe gives set_board_sides.
    const Case cases[] = {
        {true, true, true, true, "set_layout_rules"},    {true, true, false, false, "set_layout_rules"},
        {true, false, true, true, "set_board_sides"},    {false, true, true, true, "set_board_sides"},
        {false, false, true, true, "set_board_sides"},   {true, false, true, false, nullptr},
        {false, true, false, false, nullptr},
    };
    for (const Case& c : cases) {
        FullContext full;
        if (!c.remember)
            full.ctx.board->remember = nullptr;
        if (!c.recall)
            full.ctx.board->recall = nullptr;
        if (!c.shape)
            full.ctx.shape.reset();
        else if (!c.shapeHook)
            full.ctx.shape->setCopperLayers = nullptr;
        const auto names = build(full.ctx);
        const auto at = std::find(names.begin(), names.end(), "set_copper_layers");
        // Each bool becomes one digit, so a failure in the row with remember, shape and shapeHook
        // but no recall prints 1011.
        const std::string label = std::to_string(c.remember) + std::to_string(c.recall) + std::to_string(c.shape) +
                                  std::to_string(c.shapeHook);
        EXPECT_EQ(std::count(names.begin(), names.end(), "set_copper_layers"), c.after ? 1 : 0) << label;
        // The count above is an EXPECT, so the test carries on after a mismatch. These conditions
        // keep at - 1 from stepping before the first name when the tool is missing or comes first.
        if (c.after && at != names.end() && at != names.begin()) {
            EXPECT_EQ(*(at - 1), c.after) << label;
        }
    }
}

TEST(RegistryGates, CopperLayersIsTheSameToolAtEitherPlace)
{
    FullContext onBoard;
    FullContext onShape;
    // Clearing recall alone is enough to move the tool from the board's place to the shape
    // probe's, which gives the second catalogue to compare with.
    onShape.ctx.board->recall = nullptr;
    const auto a = AIAgent::buildTools(onBoard.ctx);
    const auto b = AIAgent::buildTools(onShape.ctx);
    const auto* first = find(a, "set_copper_layers");
    const auto* second = find(b, "set_copper_layers");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->description, second->description);
    EXPECT_EQ(first->parameters, second->parameters);
    // The schema must not list the allowed layer counts. Checking the first tool is enough, since
    // the line above has already compared both parameter sets.
    EXPECT_FALSE(first->parameters["properties"]["copper_layers"].contains("enum"));
}

TEST(RegistryGates, ShapeProbeWithSingleHooks)
{
    ToolContext ctx;
    ctx.shape = std::make_shared<AIAgent::ShapeProbe>();
    ctx.shape->boardDefinition = fullShape().boardDefinition;
    EXPECT_EQ(build(ctx).size(), 7u);  // edit_board_shape also needs the writer

    // A new probe drops boardDefinition from the step before. With boardStack and topologyMemory
    // but no commitStack, only read_mechanical appears; evaluate_topologies and apply_topology
    // also need the commit hook.
    ctx.shape = std::make_shared<AIAgent::ShapeProbe>();
    ctx.shape->boardStack = fullShape().boardStack;
    ctx.shape->topologyMemory = std::make_shared<AIBoardTopologyTool::Evaluated>();
    std::vector<std::string> expected = {"read_mechanical"};
    expected.insert(expected.end(), kCalculators.begin(), kCalculators.end());
    expected.push_back("get_contract");
    EXPECT_EQ(build(ctx), expected);

    // Split memory together with the stack opens plan_board_split, which needs no commit hook.
    // apply_board_split stays away because applyBoardSplit is not set. The name goes in at index
    // 1, between read_mechanical and the calculators.
    ctx.shape->splitMemory = std::make_shared<AIBoardSplitTool::Planned>();
    expected.insert(expected.begin() + 1, "plan_board_split");
    EXPECT_EQ(build(ctx), expected);
}

TEST(RegistryGates, RuleChecksByDesignChecksAndErcAction)
{
    struct Case {
        bool design, checks, erc;
        std::vector<std::string> tools;
    };
    // Design and checks are both required for any of the four tools, and the ERC action adds only
    // the two proposals. The last two rows keep the action but drop one requirement, so nothing
    // may remain.
    const Case cases[] = {
        {true, true, true, {"run_drc", "run_erc", "propose_erc_fix", "propose_erc_exclusion"}},
        {true, true, false, {"run_drc", "run_erc"}},
        {false, true, true, {}},
        {true, false, true, {}},
    };
    for (const Case& c : cases) {
        FullContext full;
        if (!c.design)
            full.ctx.design.reset();
        if (!c.checks)
            full.ctx.checks.reset();
        if (!c.erc)
            full.ctx.ercAction = nullptr;
        const auto specs = AIAgent::buildTools(full.ctx);
        std::vector<std::string> got;
        // Picks out run_drc and any name containing "erc" in catalogue order, so a new tool with
        // those letters in its name would also land in got.
        for (const auto& s : specs)
            if (s.name == "run_drc" || s.name.find("erc") != std::string::npos)
                got.push_back(s.name);
        EXPECT_EQ(got, c.tools) << c.design << c.checks << c.erc;
        if (const auto* erc = find(specs, "run_erc")) {
            // The ERC action changes the shape of run_erc as well as the tools around it: five
            // properties with it, none without. In both cases no argument is required, so the tool
            // can be called with an empty object.
            EXPECT_EQ(erc->parameters.at("properties").size(), c.erc ? 5u : 0u);
            EXPECT_FALSE(erc->parameters.contains("required"));
        }
        if (const auto* drc = find(specs, "run_drc")) {
            EXPECT_EQ(drc->parameters, Json({{"type", "object"}, {"properties", Json::object()}}));
        }
    }
}

// The drafts: which tools they open, and how often each is asked whether it holds a design.
TEST(RegistryGates, DraftsAndAlternatives)
{
    // None means the draft is not put in the context at all, while Empty means it is there but
    // reports no design. The two open the same tools but differ in how often they are asked.
    enum Draft { None, Empty, Full };
    struct Case {
        Draft chat, project;
        bool alternatives, design;
        bool findAlternatives, draftTools, checkPower;
        int chatAsked, projectAsked;
    };
    // find_alternatives needs its hook and a design in either draft. The four draft tools need a
    // filled chat draft, and check_power needs a filled chat draft or the design member; a filled
    // project draft opens neither. The project draft is asked once, and only when the alternatives
    // hook is set and the chat draft holds no design. A filled chat draft is asked three times
    // with that hook and twice without it, an empty one twice either way.
    const Case cases[] = {
        {Full, Full, true, false, true, true, true, 3, 0},
        {Full, None, false, false, false, true, true, 2, 0},
        {Empty, Full, true, false, true, false, false, 2, 1},
        {Empty, Full, true, true, true, false, true, 2, 1},
        {None, Full, true, false, true, false, false, 0, 1},
        {None, Empty, true, true, false, false, true, 0, 1},
        {Empty, Empty, true, false, false, false, false, 2, 1},
        {None, None, true, false, false, false, false, 0, 0},
        {Full, Full, false, false, false, true, true, 2, 0},
        {Empty, Full, false, false, false, false, false, 2, 0},
    };
    for (const Case& c : cases) {
        ToolContext ctx;
        // Both drafts are created even when a row says None, so their counters can still be read
        // below. A draft left out of the context must end at zero.
        auto chat = std::make_shared<CountingDraft>(c.chat == Full);
        auto project = std::make_shared<CountingDraft>(c.project == Full);
        if (c.chat != None)
            ctx.draft = chat;
        if (c.project != None)
            ctx.projectDraft = project;
        if (c.alternatives)
            ctx.alternatives = [](const Json&, const AIAgent::DesignDraft&) { return std::string(); };
        if (c.design)
            ctx.design = std::make_shared<const AIGraph::Design>();
        // One build per row, because the counters keep whatever each build adds. A second call
        // here would double the expected numbers.
        const auto names = build(ctx);
        auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
        // The enum values print as 0 to 2 and the flags as 0 or 1, so the first row is labelled
        // 2210.
        const std::string label = std::to_string(c.chat) + std::to_string(c.project) +
                                  std::to_string(c.alternatives) + std::to_string(c.design);
        EXPECT_EQ(has("find_alternatives"), c.findAlternatives) << label;
        for (const char* n : {"get_draft", "trace_draft", "check_draft", "check_pool"})
            EXPECT_EQ(has(n), c.draftTools) << label << " " << n;
        EXPECT_EQ(has("check_power"), c.checkPower) << label;
        EXPECT_EQ(chat->asked(), c.chatAsked) << label;
        EXPECT_EQ(project->asked(), c.projectAsked) << label;
    }
}

TEST(RegistryGates, HostActionsAreAskedOnceAndGateProposeAction)
{
    for (bool actions : {false, true}) {
        for (bool design : {false, true}) {
            ToolContext ctx;
            // The list returned by the host decides only about propose_action. apply_edit follows
            // the design, so with a host that lists no actions and a design present, apply_edit is
            // offered and propose_action is not.
            auto host = std::make_shared<CountingHost>(actions ? std::vector<std::string>{"update_schematic_to_pcb"}
                                                               : std::vector<std::string>{});
            ctx.host = host;
            if (design)
                ctx.design = std::make_shared<const AIGraph::Design>();
            const auto names = build(ctx);
            auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
            EXPECT_EQ(has("propose_action"), actions);
            EXPECT_EQ(has("apply_edit"), design);
            // Exactly one query is expected in all four combinations, including those where the
            // answer is empty or no design exists.
            EXPECT_EQ(host->asked(), 1);
            if (actions) {
                EXPECT_EQ(names.back(), "propose_action");
            }
        }
    }
}

TEST(RegistryGates, SheetLayoutProbeWithoutHooks)
{
    ToolContext ctx;
    // A probe without hooks still opens get_block_layout and score_layout, which matches their
    // empty rows in the withdrawal table. The other sheet tools each wait for their own hook.
    ctx.sheetLayout = std::make_shared<AIAgent::LayoutProbe>();
    std::vector<std::string> expected = kCalculators;
    expected.insert(expected.end(), {"get_contract", "get_block_layout", "score_layout"});
    EXPECT_EQ(build(ctx), expected);
}

TEST(RegistryGates, SingleMembersYieldTheirGroups)
{
    // One member can feed several places in the catalogue: lookup_datasheet comes before
    // get_contract, while the two library searches come after it.
    ToolContext library;
    library.library = std::make_shared<NullLibrary>();
    std::vector<std::string> expected = kCalculators;
    expected.insert(expected.end(), {"lookup_datasheet", "get_contract", "search_library", "inspect_library_symbol"});
    EXPECT_EQ(build(library), expected);

    // A design alone brings neither the rule checks, which also need checks, nor apply_edit, which
    // also needs a host. Its first four tools come ahead of the calculators and the rest after
    // them.
    ToolContext design;
    design.design = std::make_shared<const AIGraph::Design>();
    expected = {"get_focus", "list_blocks", "search_design", "get_findings"};
    expected.insert(expected.end(), kCalculators.begin(), kCalculators.end());
    expected.insert(expected.end(), {"preview_edit", "check_pcb_sync", "get_contract", "check_component", "check_power"});
    EXPECT_EQ(build(design), expected);

    // A chat draft that holds a design is enough for check_power even though ctx.design is empty.
    // An empty draft would leave only the seven basic tools.
    ToolContext chat;
    chat.draft = std::make_shared<CountingDraft>(true);
    expected = kCalculators;
    expected.insert(expected.end(), {"get_contract", "get_draft", "trace_draft", "check_draft", "check_pool", "check_power"});
    EXPECT_EQ(build(chat), expected);
}

}  // namespace

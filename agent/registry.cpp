/*
 * Turns the services and hooks found in a ToolContext into a list of tool specs, each with a name,
 * a description and a JSON schema for its arguments. The helpers in detail build schema fragments,
 * and addTool wraps them into one spec appended to the catalogue. buildTools walks the context in
 * a fixed order and adds the tools whose needs are met, while toolParameters ignores the context
 * and looks a name up in a map filled once from everyTool. The two routes keep separate lists, so
 * a new tool has to be entered in both.
 */
#include "agent/registry.h"

#include "agent/high_speed_tools.h"
#include "agent/power_tools.h"
#include "agent/registry_detail.h"
#include "agent/tool_context.h"

#include <functional>
#include <iterator>
#include <map>

namespace AIAgent {

namespace detail {

using nlohmann::json;

// Type only: for array items, and for parameters whose meaning is told in the tool's own
// description.
json bare(const char* type)
{
    // nlohmann reads a braced list of pairs that each start with a string as an object, so
    // bare("string") gives {"type": "string"} and not a nested array.
    return json{{"type", type}};
}

json described(const char* type, const char* d)
{
    return json{{"type", type}, {"description", d}};
}

json stringProperty(const char* d)
{
    return described("string", d);
}

json numberProperty(const char* d)
{
    return described("number", d);
}

json booleanProperty(const char* d)
{
    return described("boolean", d);
}

// Gives {"type": "array", "items": {"type": "string"}, "description": d}.
json stringListProperty(const char* d)
{
    return arrayOf(bare("string"), d);
}

// Takes the item schema by value so a temporary is moved in rather than copied. It nests:
// arrayOf(arrayOf(bare("number"))) describes [[x, y], ...], which is how add_vias takes its
// points.
json arrayOf(json items)
{
    json a = json::object();
    a["type"] = "array";
    a["items"] = std::move(items);
    return a;
}

json arrayOf(json items, const char* d)
{
    json a = arrayOf(std::move(items));
    a["description"] = d;
    return a;
}

// Unlike addTool, this writes the "required" key even when no name is required, as an empty array.
json objectSchema(json properties, std::initializer_list<const char*> required)
{
    json o = json::object();
    o["type"] = "object";
    o["properties"] = std::move(properties);
    // Starts as an array because a default json is null, and with no names to push it would stay
    // null.
    json r = json::array();
    for (const char* name : required)
        r.push_back(name);
    o["required"] = std::move(r);
    return o;
}

// An empty list gives {} and not null, which the tools without parameters rely on.
json props(std::initializer_list<Property> list)
{
    json o = json::object();
    // Elements of an initializer_list are const, so each schema is copied here, not moved. If a
    // name is given twice the later entry wins. The object sorts its keys, so the order written in
    // a tool's table does not reach the schema.
    for (const Property& p : list)
        o[p.first] = p.second;
    return o;
}

// One array carries two kinds of entry, part ids and the word "copper", so the item type is a
// plain string and the description alone tells them apart.
json releaseProperty()
{
    return arrayOf(bare("string"),
                   "ONLY when the person asked for it: the ids of parts they placed themselves that may "
                   "move after all (\"U3\"), or \"copper\" for the tracks and vias they drew or edited. "
                   "Everything the person changed on the board after the AI — by hand, or with a tool "
                   "they ran — is otherwise kept: not moved, not taken up, even with fresh=true; the "
                   "answer says what was kept.");
}

// Appends one finished spec. The description and properties are moved in, so the caller's json is
// spent afterwards. Names are not checked for duplicates here.
void addTool(Catalogue& out, const char* name, std::string description, json&& properties,
             std::initializer_list<const char*> required)
{
    AIManager::ToolSpec spec;
    spec.name = name;
    spec.description = std::move(description);
    spec.parameters = json::object();
    spec.parameters["type"] = "object";
    spec.parameters["properties"] = std::move(properties);
    // With nothing required the key is left out altogether, so a tool without parameters ends up
    // as {"type": "object", "properties": {}}.
    if (required.size() != 0) {
        json r = json::array();
        for (const char* n : required)
            r.push_back(n);
        spec.parameters["required"] = std::move(r);
    }
    out.push_back(std::move(spec));
}

}  // namespace detail

namespace {

using namespace detail;

// Moves the specs one by one and leaves the source full of emptied elements, which is why it takes
// an rvalue: callers pass a list they are done with.
void moveInto(Catalogue& out, Catalogue&& more)
{
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// A tool that commits a change is added only when the hook that reads and the hook that writes are
// both set, so the model is not offered half of an operation.
void addShapeGroup(Catalogue& out, const ShapeProbe& s, bool copperLayersHere)
{
    if (s.boardDefinition && s.commitDefinition)
        addEditBoardShape(out);
    if (s.boardSides && s.setBoardSides)
        addSetBoardSides(out);
    // The caller sets this flag for the shape group or the board group, not both, so the spec goes
    // in once.
    if (copperLayersHere)
        out.push_back(copperLayersSpec());
    if (s.boardStack)
        addReadMechanical(out);
    if (s.readAssembly)
        addReadAssembly(out);
    if (s.boardStack && s.commitStack)
        addEditBoardStack(out);
    // Evaluating and applying a topology share one condition, so neither is offered without the
    // other.
    if (s.boardStack && s.commitStack && s.topologyMemory) {
        addEvaluateTopologies(out);
        addApplyTopology(out);
    }
    if (s.boardStack && s.splitMemory)
        addPlanBoardSplit(out);
    // Adds one hook to the condition above, so applying a split is never offered without planning
    // it.
    if (s.boardStack && s.splitMemory && s.applyBoardSplit)
        addApplyBoardSplit(out);
}

// Reading and scoring the board need no hook of their own, so they come with any board probe. The
// order of the lines is the order of the catalogue.
void addBoardGroup(Catalogue& out, const BoardProbe& b, bool copperLayersHere)
{
    addGetBoard(out);
    addScoreBoard(out);
    if (b.proposeLayoutIntent)
        addProposeLayoutIntent(out);
    if (b.proposePlacement)
        addProposePlacement(out);
    if (b.alignParts)
        addAlignParts(out);
    if (b.compareSpots)
        addCompareSpots(out);
    if (b.proposeFloorplans)
        addProposeFloorplans(out);
    if (b.editFloorplan)
        addEditFloorplan(out);
    if (b.applyPlacement)
        addApplyPlacement(out);

    if (b.getLayoutRules)
        addGetLayoutRules(out);
    if (b.editZones)
        addEditZones(out);
    if (b.setLayoutRules)
        addSetLayoutRules(out);
    if (copperLayersHere)
        out.push_back(copperLayersSpec());
    if (b.proposeLayout)
        addProposeLayout(out);
    if (b.optimizeLayout)
        addOptimizeLayout(out);
    if (b.readLayout)
        addReadLayout(out);
    if (b.viewPlacement)
        addViewPlacement(out);
    if (b.evaluateLayouts)
        addEvaluateLayouts(out);
    if (b.applyLayout)
        addApplyLayout(out);

    if (b.highSpeed)
        addHighSpeed(out);
    if (b.checkBoard)
        addCheckBoard(out);
    // No hook is tested: its arguments are plain numbers and words, none of them naming a part or
    // net on the board.
    addIpcCalc(out);
    if (b.researchLayout)
        addResearchLayout(out);
    // One hook brings all three, since update_plan and report_step tell the person how the work
    // planned by plan_layout is going.
    if (b.planLayout) {
        addPlanLayout(out);
        addUpdatePlan(out);
        addReportStep(out);
    }
    if (b.verifyLayout)
        addVerifyLayout(out);
}

// Called only when there is a board probe and the context asks for board jobs; each tool still
// needs its own hook.
void addBoardJobs(Catalogue& out, const BoardProbe& b)
{
    if (b.checkpointBoard)
        addCheckpointBoard(out);
    if (b.restoreBoard)
        addRestoreBoard(out);
    if (b.closeOpenConnections)
        addCloseOpenConnections(out);
    if (b.analyzeCurrent)
        addAnalyzeCurrent(out);
    if (b.analyzeThermal)
        addAnalyzeThermal(out);
    if (b.analyzeNoise)
        addAnalyzeNoise(out);
    if (b.checkManufacturing)
        addCheckManufacturing(out);
    if (b.viewBoard)
        addViewBoard(out);
    if (b.planHalfBridges)
        addPlanHalfBridges(out);
    if (b.planDecoupling)
        addPlanDecoupling(out);
    if (b.addVias)
        addAddVias(out);
    if (b.repeatChannel)
        addRepeatChannel(out);
}

// find_alternatives works over the chat's draft when that holds a design, else over the
// project's: the choice is made first, then the chosen draft is asked anew.
bool offersAlternatives(const ToolContext& ctx)
{
    const DesignDraft* chosen = nullptr;
    // A chat draft that exists but holds nothing falls through to the project's draft. When both
    // hold a design, the chat's wins.
    if (ctx.draft && ctx.draft->hasContent())
        chosen = ctx.draft.get();
    else
        chosen = ctx.projectDraft.get();
    // The project's draft may be null, so this test has to come before hasContent below.
    if (!ctx.alternatives || chosen == nullptr)
        return false;
    return chosen->hasContent();
}


// Every tool of the catalogue once: the ERC in its fuller form, the high-speed and power tools
// in their board forms.
Catalogue everyTool()
{
    using Add = void (*)(Catalogue&);
    // Entries are plain function pointers, so any add function taking just the catalogue fits. The
    // order does not matter to toolParameters, which looks up by name. addRunErcShort is left out
    // because it shares the name run_erc with the fuller form.
    static constexpr Add kAdds[] = {
        addGetFocus,
        addListBlocks,
        addSearchDesign,
        addGetFindings,
        addEditBoardShape,
        addSetBoardSides,
        addReadMechanical,
        addReadAssembly,
        addEditBoardStack,
        addEvaluateTopologies,
        addApplyTopology,
        addPlanBoardSplit,
        addApplyBoardSplit,
        addSetCopperLayers,
        addGetBoard,
        addScoreBoard,
        addProposeLayoutIntent,
        addProposePlacement,
        addAlignParts,
        addCompareSpots,
        addProposeFloorplans,
        addEditFloorplan,
        addApplyPlacement,
        addGetLayoutRules,
        addEditZones,
        addSetLayoutRules,
        addProposeLayout,
        addOptimizeLayout,
        addReadLayout,
        addViewPlacement,
        addEvaluateLayouts,
        addApplyLayout,
        addHighSpeed,
        addCheckBoard,
        addIpcCalc,
        addResearchLayout,
        addPlanLayout,
        addUpdatePlan,
        addReportStep,
        addVerifyLayout,
        addCheckpointBoard,
        addRestoreBoard,
        addCloseOpenConnections,
        addAnalyzeCurrent,
        addAnalyzeThermal,
        addAnalyzeNoise,
        addCheckManufacturing,
        addViewBoard,
        addPlanHalfBridges,
        addPlanDecoupling,
        addAddVias,
        addRepeatChannel,
        addRunDrc,
        addRunErcFull,
        addProposeErcFix,
        addProposeErcExclusion,
        addLookupDatasheet,
        addLookupPartCatalog,
        addLookupLcsc,
        addFindAlternatives,
        addResearchPart,
        addReadDatasheet,
        addDraftPart,
        addPreviewEdit,
        addCheckPcbSync,
        addGetContract,
        addCheckComponent,
        addSearchLibrary,
        addInspectLibrarySymbol,
        addInspectSpiceModel,
        addValidateSpiceModel,
        addDraftSpiceModel,
        addInstallSpiceModel,
        addGetNetlist,
        addGetSimLog,
        addGetPreflight,
        addListSignals,
        addMeasureSignal,
        addGetTestbench,
        addGetDraft,
        addTraceDraft,
        addCheckDraft,
        addCheckPool,
        addCheckPower,
        addViewSheet,
        addArrangeBlock,
        addGetBlockLayout,
        addScoreLayout,
        addPreviewLayoutCandidate,
        addPreviewRouteCandidate,
        addApplyEdit,
        addProposeAction,
    };
    Catalogue out;
    for (Add add : kAdds)
        add(out);
    // These two return whole lists instead of appending one spec, so they cannot sit in the table
    // above; true asks for the board form.
    moveInto(out, AIHighSpeedTools::specs(true));
    moveInto(out, AIPowerTools::specs(true));
    return out;
}

}  // namespace

// The context's pointers are only borrowed while the list is built; the result holds no reference
// to them.
std::vector<AIManager::ToolSpec> buildTools(const ToolContext& ctx)
{
    Catalogue out;
    // Only a capacity hint that saves reallocations; the list grows past it if it must.
    out.reserve(122);

    const bool draftHasContent = ctx.draft && ctx.draft->hasContent();
    const BoardProbe* board = ctx.board.get();
    // The copper-layer tool can come from two places and the board goes first, but only with both
    // hooks set. With remember and no recall, the choice passes to the shape probe if that has
    // setCopperLayers.
    const bool copperLayersOnBoard = board && board->remember && board->recall;
    const bool copperLayersOnShape = !copperLayersOnBoard && ctx.shape && ctx.shape->setCopperLayers;

    if (ctx.design) {
        addGetFocus(out);
        addListBlocks(out);
        addSearchDesign(out);
        addGetFindings(out);
    }
    if (ctx.shape)
        addShapeGroup(out, *ctx.shape, copperLayersOnShape);

    // Asked for in every context, even without a board; the flag tells which form to return.
    moveInto(out, AIHighSpeedTools::specs(board && board->highSpeedTools));
    moveInto(out, AIPowerTools::specs(board && board->powerTools));

    if (board) {
        addBoardGroup(out, *board, copperLayersOnBoard);
        if (ctx.offerBoardJobs)
            addBoardJobs(out, *board);
    }

    if (ctx.design && ctx.checks) {
        addRunDrc(out);
        // Both forms are called run_erc, so exactly one is added. The two propose tools come with
        // the fuller form because they take the item numbers it prints.
        if (ctx.ercAction) {
            addRunErcFull(out);
            addProposeErcFix(out);
            addProposeErcExclusion(out);
        } else {
            addRunErcShort(out);
        }
    }

    if (ctx.library)
        addLookupDatasheet(out);
    if (ctx.partCatalog)
        addLookupPartCatalog(out);
    if (ctx.lcsc)
        addLookupLcsc(out);
    if (offersAlternatives(ctx))
        addFindAlternatives(out);
    if (ctx.partDrafting) {
        addResearchPart(out);
        addReadDatasheet(out);
        addDraftPart(out);
    }

    if (ctx.design) {
        addPreviewEdit(out);
        addCheckPcbSync(out);
    }
    // Added in every context. It stands between tools that need a design, so the design test is
    // repeated after it to keep the order.
    addGetContract(out);
    if (ctx.design)
        addCheckComponent(out);

    if (ctx.library) {
        addSearchLibrary(out);
        addInspectLibrarySymbol(out);
    }

    if (ctx.spiceModels) {
        addInspectSpiceModel(out);
        addValidateSpiceModel(out);
        addDraftSpiceModel(out);
        addInstallSpiceModel(out);
    }
    if (ctx.simulation) {
        addGetNetlist(out);
        addGetSimLog(out);
        addGetPreflight(out);
        addListSignals(out);
        addMeasureSignal(out);
        addGetTestbench(out);
    }
    if (draftHasContent) {
        addGetDraft(out);
        addTraceDraft(out);
        addCheckDraft(out);
        addCheckPool(out);
    }
    // Either source is enough: a design in the project, or a chat draft that holds something.
    if (draftHasContent || ctx.design)
        addCheckPower(out);

    // With a sheet probe present, reading and scoring a block's layout need no further hook; the
    // other four tools each need theirs.
    if (const LayoutProbe* sheet = ctx.sheetLayout.get()) {
        if (sheet->viewSheet)
            addViewSheet(out);
        if (sheet->arrangeBlock)
            addArrangeBlock(out);
        addGetBlockLayout(out);
        addScoreLayout(out);
        if (sheet->previewLayoutCandidate)
            addPreviewLayoutCandidate(out);
        if (sheet->previewRouteCandidate)
            addPreviewRouteCandidate(out);
    }

    if (ctx.design && ctx.host)
        addApplyEdit(out);
    // Left out when the host has no action to propose, so the model never sees a tool it could not
    // use.
    if (ctx.host && !ctx.host->proposableActions().empty())
        addProposeAction(out);

    return out;
}

const nlohmann::json* toolParameters(const std::string& name)
{
    // Built on the first call and kept until the program ends; C++ makes the initialisation of a
    // local static thread-safe. The map is not changed afterwards, so returned pointers stay valid
    // and callers need not copy the schema.
    static const std::map<std::string, nlohmann::json, std::less<>> kByName = [] {
        std::map<std::string, nlohmann::json, std::less<>> m;
        for (AIManager::ToolSpec& spec : everyTool())
            m.emplace(spec.name, std::move(spec.parameters));
        return m;
    }();
    const auto it = kByName.find(name);
    return it == kByName.end() ? nullptr : &it->second;
}

}  // namespace AIAgent

#pragma once
// Schema builders and the tools of the agent catalogue, one append function a tool.
// Internal to the registry; the gates that pick the tools live in registry.cpp.

#include "agent/tool_spec.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace AIAgent::detail {

using Catalogue = std::vector<AIManager::ToolSpec>;
using Property = std::pair<const char*, nlohmann::json>;

// {"type": "string" | "number" | "boolean", "description": d}
nlohmann::json stringProperty(const char* d);
nlohmann::json numberProperty(const char* d);
nlohmann::json booleanProperty(const char* d);
// {"type": "array", "items": {"type": "string"}, "description": d}
nlohmann::json stringListProperty(const char* d);

nlohmann::json bare(const char* type);                      // {"type": type}
nlohmann::json described(const char* type, const char* d);  // {"type": type, "description": d}
nlohmann::json arrayOf(nlohmann::json items);
nlohmann::json arrayOf(nlohmann::json items, const char* d);
// An object schema with properties of its own and a non-empty required list.
nlohmann::json objectSchema(nlohmann::json properties, std::initializer_list<const char*> required);
nlohmann::json props(std::initializer_list<Property> list);

// The shared "release" argument of the tools that may move parts.
nlohmann::json releaseProperty();

// Appends {name, description, {"type":"object","properties":properties[,"required":[...]]}};
// "required" only when the list is not empty.
void addTool(Catalogue& out, const char* name, std::string description, nlohmann::json&& properties,
             std::initializer_list<const char*> required);

AIManager::ToolSpec copperLayersSpec();

// Design and board-shape tools
void addGetFocus(Catalogue& out);
void addListBlocks(Catalogue& out);
void addSearchDesign(Catalogue& out);
void addGetFindings(Catalogue& out);
void addEditBoardShape(Catalogue& out);
void addSetBoardSides(Catalogue& out);
void addReadMechanical(Catalogue& out);
void addReadAssembly(Catalogue& out);
void addEditBoardStack(Catalogue& out);
void addEvaluateTopologies(Catalogue& out);
void addApplyTopology(Catalogue& out);
void addPlanBoardSplit(Catalogue& out);
void addApplyBoardSplit(Catalogue& out);
void addSetCopperLayers(Catalogue& out);

// Board reading and placement tools
void addGetBoard(Catalogue& out);
void addScoreBoard(Catalogue& out);
void addProposeLayoutIntent(Catalogue& out);
void addProposePlacement(Catalogue& out);
void addAlignParts(Catalogue& out);
void addCompareSpots(Catalogue& out);
void addProposeFloorplans(Catalogue& out);
void addEditFloorplan(Catalogue& out);
void addApplyPlacement(Catalogue& out);

// Layout rules, zones and layout runs
void addGetLayoutRules(Catalogue& out);
void addEditZones(Catalogue& out);
void addSetLayoutRules(Catalogue& out);
void addProposeLayout(Catalogue& out);
void addOptimizeLayout(Catalogue& out);
void addReadLayout(Catalogue& out);
void addViewPlacement(Catalogue& out);
void addEvaluateLayouts(Catalogue& out);
void addApplyLayout(Catalogue& out);

// Board checks and the layout plan
void addHighSpeed(Catalogue& out);
void addCheckBoard(Catalogue& out);
void addIpcCalc(Catalogue& out);
void addResearchLayout(Catalogue& out);
void addPlanLayout(Catalogue& out);
void addUpdatePlan(Catalogue& out);
void addReportStep(Catalogue& out);
void addVerifyLayout(Catalogue& out);

// Board jobs and rule checks
void addCheckpointBoard(Catalogue& out);
void addRestoreBoard(Catalogue& out);
void addCloseOpenConnections(Catalogue& out);
void addAnalyzeCurrent(Catalogue& out);
void addAnalyzeThermal(Catalogue& out);
void addAnalyzeNoise(Catalogue& out);
void addCheckManufacturing(Catalogue& out);
void addViewBoard(Catalogue& out);
void addPlanHalfBridges(Catalogue& out);
void addPlanDecoupling(Catalogue& out);
void addAddVias(Catalogue& out);
void addRepeatChannel(Catalogue& out);
void addRunDrc(Catalogue& out);
void addRunErcFull(Catalogue& out);
void addRunErcShort(Catalogue& out);
void addProposeErcFix(Catalogue& out);
void addProposeErcExclusion(Catalogue& out);

// Parts, schematic and library tools
void addLookupDatasheet(Catalogue& out);
void addLookupPartCatalog(Catalogue& out);
void addLookupLcsc(Catalogue& out);
void addFindAlternatives(Catalogue& out);
void addResearchPart(Catalogue& out);
void addReadDatasheet(Catalogue& out);
void addDraftPart(Catalogue& out);
void addPreviewEdit(Catalogue& out);
void addCheckPcbSync(Catalogue& out);
void addGetContract(Catalogue& out);
void addCheckComponent(Catalogue& out);
void addSearchLibrary(Catalogue& out);
void addInspectLibrarySymbol(Catalogue& out);

// SPICE models, simulation, draft, sheet layout and host tools
void addInspectSpiceModel(Catalogue& out);
void addValidateSpiceModel(Catalogue& out);
void addDraftSpiceModel(Catalogue& out);
void addInstallSpiceModel(Catalogue& out);
void addGetNetlist(Catalogue& out);
void addGetSimLog(Catalogue& out);
void addGetPreflight(Catalogue& out);
void addListSignals(Catalogue& out);
void addMeasureSignal(Catalogue& out);
void addGetTestbench(Catalogue& out);
void addGetDraft(Catalogue& out);
void addTraceDraft(Catalogue& out);
void addCheckDraft(Catalogue& out);
void addCheckPool(Catalogue& out);
void addCheckPower(Catalogue& out);
void addViewSheet(Catalogue& out);
void addArrangeBlock(Catalogue& out);
void addGetBlockLayout(Catalogue& out);
void addScoreLayout(Catalogue& out);
void addPreviewLayoutCandidate(Catalogue& out);
void addPreviewRouteCandidate(Catalogue& out);
void addApplyEdit(Catalogue& out);
void addProposeAction(Catalogue& out);

}  // namespace AIAgent::detail

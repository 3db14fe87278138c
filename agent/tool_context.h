#pragma once
// What the host application hands the agent-tool library for one open design:
// its services, the probes of hooks for the board, the shape and the sheet layout,
// and a few plain hooks. Every member is optional; an empty one withdraws its tools.

#include "board/board_definition.h"
#include "board/board_split_plan.h"
#include "board/board_split_tool.h"
#include "board/board_stack.h"
#include "board/board_stack_tool.h"
#include "board/board_topology_tool.h"
#include "board/pcb_metrics.h"
#include "design/design_graph.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace AIAgent {

using Json = nlohmann::json;
using JsonHook = std::function<std::string(const Json&)>;
using TextHook = std::function<std::string()>;
using NamedJsonHook = std::function<std::string(const std::string&, const Json&)>;

// Puts proposals before the person as buttons and confirmation cards.
class ToolHost {
public:
    virtual ~ToolHost() = default;
    // Shows a confirmation button for one named action; true when it was shown.
    virtual bool offerAction(const std::string& action, const std::string& reason) = 0;
    // The commands the agent may propose with a button.
    virtual std::vector<std::string> proposableActions() const = 0;
    // Shows a card for a list of schematic edits; nothing changes until the person applies it.
    virtual bool offerEdits(const Json& edits, const std::string& verdict, const std::string& reason) = 0;
};

// The host's last DRC and ERC reports.
class CheckReports {
public:
    virtual ~CheckReports() = default;
    virtual std::vector<std::string> drcLines() const = 0;
    virtual std::vector<std::string> ercLines() const = 0;
    virtual bool stale() const = 0;              // computed before the latest edit
    virtual std::string staleSince() const = 0;  // names that edit
};

class SpiceModelWorkflow {
public:
    virtual ~SpiceModelWorkflow() = default;
    virtual std::string inspectModel(const std::string& model) const = 0;
    virtual std::string validateModel(const std::string& model, const std::string& content,
                                      int expectedPins) const = 0;
    virtual std::string draftModel(const std::string& model, const std::string& deviceClass) const = 0;
    virtual std::string installModel(const std::string& model, const std::string& content,
                                     int expectedPins, const std::string& source) = 0;
};

// The last simulation run.
class SimulationInspector {
public:
    virtual ~SimulationInspector() = default;
    virtual std::string netlist() const = 0;
    virtual std::string log() const = 0;
    virtual std::string preflight() const = 0;
    virtual std::string signals() const = 0;
    virtual std::string measure(const std::string& signal, const std::string& window) const = 0;
    virtual std::string testbench() const = 0;
};

struct SymbolPin {
    std::string number;
    std::string name;
    std::string type;  // electrical type
    bool hidden = false;
    std::vector<std::string> functions;  // alternate functions the symbol declares
};

struct SymbolPinout {
    bool inIndex = false;  // published in the index but not installed here
    bool found = false;    // an installed symbol was read
    std::string symbol;
    std::string footprint;  // may be empty
    std::vector<SymbolPin> pins;
    int padCount = -1;  // pads of the footprint; negative when unreadable
};

struct LibraryHit {
    std::string name;
    std::string description;
    std::string footprint;
    std::string detail;
    std::string datasheet;
    std::int32_t pinCount = 0;
    bool has3d = false;
    bool installed = false;
    std::string partClass;
};

struct LibraryMatch {
    std::vector<LibraryHit> hits;  // those loaded on this machine first
    std::uint64_t total = 0;       // rows of the index that match
    std::vector<std::string> dropped;  // words left out when no row matched them all
    bool widened = false;
    std::uint64_t loaded = 0;  // hits placeable now
};

// The component library index and the pin tables of installed symbols.
class LibraryLookup {
public:
    virtual ~LibraryLookup() = default;
    virtual bool ready() const = 0;
    virtual LibraryMatch search(const std::string& term) const = 0;
    virtual LibraryMatch searchInClass(const std::string& term, const std::string& partClass) const = 0;
    virtual std::vector<std::pair<std::string, std::uint64_t>> classes() const = 0;
    virtual LibraryMatch searchLoaded(const std::string& term) const = 0;
    virtual std::vector<std::string> footprintsNamed(const std::string& term, int limit) const = 0;
    virtual SymbolPinout pinout(const std::string& symbol) const = 0;
};

struct DraftPart {
    std::string reference;
    std::string name;
    std::string kind;  // "Power" and "NetLabel" are symbols, not parts
    std::string role;
    std::string value;
    std::string detail;
    std::string notes;
    std::int32_t pinCount = 0;
    std::int32_t quantity = 0;
    bool matched = false;
    std::string librarySymbol;
    std::string symbolFile;
    std::string footprint;
    std::string origin;  // "user", "support_rule", ...
    std::string originReason;
    std::string landPatternNote;
    std::string landAudit;
};

struct DraftNet {
    std::string name;
    std::vector<std::string> pins;  // "U1:3"; a bare reference names the whole part
    std::string why;
};

struct DraftFinding {
    std::string severity;
    std::string code;
    std::vector<std::string> references;
    std::string message;
    std::string fix;
};

// The design planned in a chat: BOM, netlist and the host's checks of it.
class DesignDraft {
public:
    virtual ~DesignDraft() = default;
    virtual bool hasContent() const = 0;
    virtual std::string name() const = 0;
    virtual std::string summary() const = 0;
    virtual std::string request() const = 0;
    virtual std::vector<DraftPart> parts() const = 0;
    virtual std::vector<DraftNet> nets() const = 0;
    virtual bool checked() const = 0;
    virtual std::vector<DraftFinding> findings() const = 0;
    virtual std::string powerCheck(const std::string& refdes) const = 0;
    virtual std::vector<AIGraph::RailFact> railFacts() const = 0;
};

// Hooks of the open PCB. A tool hook answers the tool's text.
struct BoardProbe {
    std::function<bool()> pcbOpen;
    TextHook hostOnlyA;  // the host's own; nothing in this library calls it
    TextHook getBoard;
    TextHook scoreBoard;
    TextHook hostOnlyB;  // the host's own; nothing in this library calls it
    std::function<std::string(const std::string&)> proposeLayoutIntent;  // edits as text
    JsonHook proposePlacement;
    JsonHook proposeFloorplans;
    JsonHook editFloorplan;
    TextHook applyPlacement;
    JsonHook alignParts;
    JsonHook compareSpots;
    TextHook getLayoutRules;
    JsonHook setLayoutRules;  // takes the "edits" value
    JsonHook editZones;
    JsonHook proposeLayout;
    JsonHook evaluateLayouts;
    JsonHook readLayout;
    JsonHook viewPlacement;
    JsonHook optimizeLayout;
    JsonHook applyLayout;
    JsonHook checkBoard;
    std::function<std::vector<std::string>()> runDrc;
    JsonHook planLayout;
    JsonHook verifyLayout;
    JsonHook checkpointBoard;
    JsonHook restoreBoard;
    JsonHook closeOpenConnections;
    JsonHook analyzeCurrent;
    JsonHook analyzeThermal;
    JsonHook analyzeNoise;
    JsonHook checkManufacturing;
    JsonHook viewBoard;
    JsonHook repeatChannel;
    JsonHook planHalfBridges;
    JsonHook planDecoupling;
    JsonHook addVias;
    JsonHook researchLayout;
    JsonHook highSpeed;
    NamedJsonHook highSpeedTools;  // the high-speed board tools
    NamedJsonHook powerTools;      // the power tools
    std::function<void(const std::string& topic, const std::string& text)> remember;
    std::function<std::string(const std::string& topic)> recall;  // empty when none
    std::function<int()> copperLayers;  // 0 or less when none was chosen
    std::function<void(int)> setCopperLayers;
};

// The project's board shape, sides, stack, assembly, topology and split.
// Writers answer a problem text, empty when the value was kept.
struct ShapeProbe {
    std::function<AIBoardDefinition::Definition()> boardDefinition;
    std::function<std::string(const AIBoardDefinition::Definition&)> commitDefinition;
    std::function<AIBoardStack::Stack()> boardStack;
    std::function<std::string(const AIBoardStack::Stack&)> commitStack;
    std::function<int()> boardSides;  // 1 top only, 2 both
    std::function<std::string(int)> setBoardSides;
    std::function<std::string(int)> setCopperLayers;
    std::function<bool(const std::string& reference, AIPcbMetrics::Part& out)> findPart;
    // The host's mechanical callbacks and settings; a missing callback means the host
    // cannot give that thing.
    AIBoardStackTool::Mechanical mechanical;
    TextHook readMechanical;  // notes appended to the mechanical read-out
    TextHook readAssembly;
    std::shared_ptr<AIBoardTopologyTool::Evaluated> topologyMemory;
    TextHook currentProject;  // identity of the open project; may be empty
    std::function<void(const std::string& topic, const std::string& text)> remember;
    std::shared_ptr<AIBoardSplitTool::Planned> splitMemory;
    // Writes the split boards into the project: (plan, stack, folder, error to fill)
    // -> the written assembly's name, empty when nothing was written.
    std::function<std::string(const AIBoardSplitPlan::Plan&, const AIBoardStack::Stack&,
                              const std::string& folder, std::string& error)>
        applyBoardSplit;
};

// Schematic sheet and block layout hooks.
struct LayoutProbe {
    std::function<std::string(const std::string& block)> getBlockLayout;
    JsonHook viewSheet;
    JsonHook arrangeBlock;
    std::function<std::string(const std::string& block)> scoreLayout;
    std::function<std::string(const std::string& block, const std::string& placements)> previewLayoutCandidate;
    std::function<std::string(const std::string& block, const std::string& placements)> previewRouteCandidate;
};

struct ToolContext {
    std::shared_ptr<const AIGraph::Design> design;
    std::shared_ptr<ToolHost> host;
    std::shared_ptr<LibraryLookup> library;
    std::shared_ptr<CheckReports> checks;
    std::shared_ptr<SpiceModelWorkflow> spiceModels;
    std::shared_ptr<SimulationInspector> simulation;
    std::shared_ptr<DesignDraft> draft;
    std::shared_ptr<LayoutProbe> sheetLayout;
    std::shared_ptr<BoardProbe> board;
    bool offerBoardJobs = false;
    std::shared_ptr<ShapeProbe> shape;
    std::function<std::string(const std::string& mpn)> partCatalog;
    std::function<std::string(const std::string& mpn)> lcsc;
    NamedJsonHook partDrafting;  // (tool name, arguments)
    std::function<std::string(const Json& args, const DesignDraft& draft)> alternatives;
    std::shared_ptr<DesignDraft> projectDraft;
    NamedJsonHook ercAction;  // (tool name, arguments)
};

}  // namespace AIAgent

#pragma once
// The layout pipeline's records and entry points: options, the proposal a run returns, its
// progress frames, the copper take-up records, the stage mask, and the per-net copper index
// with its end-contact test that the take-up passes share. Millimetres, +X right, +Y down;
// copper layers 0 top, 1..30 inner, 31 bottom.
//
// Names of the records as the pipeline's own documents call some of them:
//   Options:  take_up_nets -> takeUpNets, keptZoneIds -> keptZones, place_time_s -> placeTimeS,
//             planeOptions -> planes, viaOptions -> vias, routerOptions -> router,
//             routePairs -> pairs, repairRoutes -> repair, repairSeconds -> repairBudgetS,
//             useSecondRouter -> useV2
//   TakenUp:  remnants -> laidBack, movedParts -> partsMoved, deadEnds -> failingTracks
//   Frame:    tracks -> traces, takenTracks -> tracesTakenUp, takenVias -> viasTakenUp,
//             remnants -> laidBack, routed -> joined
//   Proposal: takeStitching -> stitchingTakenUp, stranded -> strandedTakenUp,
//             cleared -> clearedFresh, antennaKeepouts -> addedKeepouts,
//             takenUpPours -> replacedZones, route -> routing, stitch -> stitching,
//             before -> inputBoard, findings -> checks, roles -> circuit,
//             measured -> roleChecks, held -> keptParts, seconds -> totalSeconds,
//             refused -> notRouted, tabRoom -> tabs, growAdvice -> grow
//   CopperIndex: segments -> segs, segmentsByNet -> segsByNet; PadCopper: shaped -> exact

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/board_definition.h"
#include "board/geom.h"
#include "board/pcb_metrics.h"
#include "layout/board_analysis.h"
#include "layout/plane_plan.h"
#include "layout/via_plan.h"
#include "place/placer.h"
#include "route/diff_pairs.h"
#include "route/fanout.h"
#include "route/grid_router.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_roles.h"
#include "rules/pcb_rules.h"

namespace AIPcbLayout {

// ---- Stage mask ---------------------------------------------------------------------

constexpr unsigned kStagePlace = 1;
constexpr unsigned kStagePlanes = 2;
constexpr unsigned kStageVias = 4;
constexpr unsigned kStageRoute = 8;
constexpr unsigned kStageStitch = 16;
constexpr unsigned kStagesAll = 31;

// The stage words in bit order.
extern const std::array<const char*, 5> kStageWords;

// The mask of a comma-separated stage list; "" or "all" is 31. Unknown words fill `error`
// ("unknown stage(s): ... — use place, planes, vias, route, stitch or all"), and the mask of
// the known ones is still returned.
unsigned parseStages(const std::string& text, std::string& error);
// The words of the set bits joined by ", "; "none" for no bit.
std::string stageNames(unsigned mask);

// ---- Options ------------------------------------------------------------------------

// What the person changed after an earlier layout and keeps (ids 0 or more only count).
struct Kept {
    std::set<std::string> parts;
    std::set<int> traceIds;
    std::set<int> viaIds;
};

// One run's settings. The record's defaults are not the option reader's: build it through
// AILayoutTool::parseLayoutOptions or set every field.
struct Options {
    unsigned stages = kStagesAll;
    bool fresh = false;
    std::vector<std::string> takeUpNets;
    AIPcbPlacer::PlanOptions placer;
    AIPcbPlanes::Options planes;
    AIPcbVias::Options vias;
    // Its seconds, above 0, bound the whole route stage, the closing check's routing and words
    // included: each pass after the first router gets what is left, and none starts once they
    // are spent (the hybrid engine's second router takes 0.3 of them, its grid pass the rest).
    // Its expansion count, above 0, bounds each router call instead (a grid router's passes to
    // 1.5 times it and its exact check to twice it), and then no pass reads the clock (repair and
    // pair budgets too). The cells the stage's router calls expanded are in `routing.expanded`.
    AIPcbRouter::Options router;
    bool pairs = true;
    bool repair = true;
    double repairBudgetS = 120.0;
    // Under a count budget, the first repair pass's cells over all its rounds and router calls
    // (the second pass gets half); 0: five router calls' count, one a round.
    std::int64_t repairExpansions = 0;
    bool useV2 = false; // asks for the fanout; the parser sets it with the engines "v2" and "hybrid"
    Kept kept;
    std::set<int> keptZones;
    bool placeAsked = false;
    double placeTimeS = 0; // 0 or less: no limit
};

// ---- Records ------------------------------------------------------------------------

// What one take-up removed.
struct TakenUp {
    std::vector<AIPcbMetrics::Board::Trace> traces;   // whole, as they stood
    std::vector<AIPcbMetrics::Board::Trace> laidBack; // runs of cut traces that stay, id -1
    std::vector<AIPcbMetrics::Board::Via> vias;
    std::vector<std::string> nets; // ascending byte order, no repeats, never empty names
    int partsMoved = 0;
    double trackMm = 0;
    int failingVias = 0;
    int failingTracks = 0;
};

struct Frame {
    std::string stage; // "place", "planes", "vias", "route", "stitch" or "done"
    double fraction = 0;
    std::vector<AIPcbPlacer::Move> moves;
    std::vector<AIPcbPlanes::Pour> pours;
    std::vector<AIPcbMetrics::Board::Trace> traces;
    std::vector<AIPcbMetrics::Board::Via> vias;
    std::vector<std::string> nets;
    std::vector<AIPcbMetrics::Board::Trace> tracesTakenUp;
    std::vector<AIPcbMetrics::Board::Via> viasTakenUp;
    std::vector<AIPcbMetrics::Board::Trace> laidBack;
    std::string text;
    double wireMm = 0;
    int joined = 0;
    int connections = 0;
};

using Progress = std::function<bool(const Frame&)>;

struct Proposal {
    unsigned stagesRun = 0;
    bool stitchingTakenUp = false;
    AIPcbPlacer::Result placement;
    TakenUp strandedTakenUp;
    TakenUp clearedFresh;
    std::vector<AIBoardDefinition::Keepout> addedKeepouts;
    AIPcbPlanes::Plan planes;
    std::vector<AIPcbMetrics::Zone> replacedZones;
    AIPcbVias::Plan vias;
    AIFanout::Plan fanout;
    AIPcbRouter::Result routing;
    AIPcbVias::Plan stitching;
    AIPcbMetrics::Board inputBoard;
    AIPcbMetrics::Board board;
    std::vector<AIBoardDefinition::Finding> checks;
    AIPcbRoles::Analysis circuit;
    AIPcbPairs::Result pairs;
    std::vector<AIPcbRoles::Measured> roleChecks;
    AIPcbAnalysis::Report analysis;
    std::set<std::string> keptParts;
    int keptTracks = 0;
    int keptVias = 0;
    int keptZones = 0;
    bool stopped = false;
    double placeSeconds = 0;
    double routeSeconds = 0; // the crystal lines' and the route stage's, as the route limit counts them
    double totalSeconds = 0;
    bool placeTimedOut = false;
    std::vector<std::string> refusals;
    bool notRouted = false;
    std::string tabs;
    std::string grow;
    std::string summary;
};

// ---- The pipeline -------------------------------------------------------------------

// Lays out a copy of the board: circuit reading, take-up of old copper, the place stage,
// then the closing frame. Inputs are never changed; `progress` may be empty. The final "done"
// frame is always sent to a set callback. A callback that throws stops the run as a false answer
// would; its failure is named in the summary and among the checks, and nothing leaves `run`.
Proposal run(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
             const AIPcbIntent::Intent& intent, const AIPcbRules::Rules& rules,
             const std::vector<AIPcbPlacer::Group>& groups, const Options& options, const Progress& progress);

// The proposal as the text the agent and the person read: taken-up and kept copper, a refused
// placement, placement, planes (full form), pairs, routing, circuit rules and the final checks.
// `brief` trims the long lists for chat.
std::string describe(const Proposal& proposal, bool brief);

// ---- Copper index -------------------------------------------------------------------

// One straight piece of a track.
struct Seg {
    int layer = 0;
    const std::string* net = nullptr; // the track's net name
    AIGeom::Vec a;
    AIGeom::Vec b;
    double halfWidth = 0;
    std::size_t trace = 0; // position of the track among the board's traces
    int netId = -1;        // dense id of the net within its index
};

// The copper of one pad as a simple shape.
struct PadCopper {
    std::array<double, 4> box{}; // least x, least y, greatest x, greatest y
    std::string net;
    int layer = 0;
    bool through = false;
    int part = -1;
    bool exact = false;
    AIGeom::Shape shape;
};

// A uniform grid of boxes: each item listed in every cell its box covers.
struct CellGrid {
    double cell = 1;
    double originX = 0;
    double originY = 0;
    int columns = 0;
    int rows = 0;
    std::vector<std::uint32_t> start; // rows * columns + 1 offsets into items
    std::vector<std::uint32_t> items;

    // Lays the grid over the boxes (least x, least y, greatest x, greatest y), about `perCell`
    // items a cell.
    void build(const std::vector<std::array<double, 4>>& boxes, double perCell);
    // Items whose boxes may meet the box, ascending, no repeats.
    void near(double x0, double y0, double x1, double y1, std::vector<std::size_t>& out) const;
};

// A board's copper by net. Does not own the board, which must outlive it.
struct CopperIndex {
    const AIPcbMetrics::Board* board = nullptr;
    std::vector<Seg> segs;
    std::map<std::string, std::vector<std::size_t>> segsByNet;
    std::map<std::string, std::vector<std::size_t>> viasByNet;
    std::map<std::string, std::vector<PadCopper>> padsByNet;
    std::map<std::string, std::vector<const AIPcbMetrics::Zone*>> zonesByNet;
    bool padsComplete = true; // every part lists its pads or counts none

    // Position index: grids of the pieces (grown by their half widths), the vias (by half
    // their diameters) and the pads (their boxes), holding positions in `segs`, the board's
    // vias and `pads`.
    CellGrid segGrid;
    CellGrid viaGrid;
    CellGrid padGrid;
    std::vector<const PadCopper*> pads; // every entry of padsByNet
    double widestHalf = 0;              // the largest half width of any piece

    // That net's list, or a shared empty list; never inserts.
    static const std::vector<std::size_t>& of(const std::map<std::string, std::vector<std::size_t>>& map,
                                              const std::string& net);
    static const std::vector<PadCopper>& of(const std::map<std::string, std::vector<PadCopper>>& map,
                                            const std::string& net);
    static const std::vector<const AIPcbMetrics::Zone*>&
    of(const std::map<std::string, std::vector<const AIPcbMetrics::Zone*>>& map, const std::string& net);
};

// The copper of a pad of `part`; `partIndex` -1 when parts are not indexed.
PadCopper copperOf(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad, int partIndex);
// Indexes the board's copper; half widths of unsized tracks from the net class.
CopperIndex indexCopper(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules);

// The context of one strand pass: parts whose pads do not count and what is marked taken out.
struct StrandMarks {
    std::set<int> moving;
    std::vector<unsigned char> segs;
    std::vector<unsigned char> vias;
};

// Whether (x, y), as an end of piece `seg`, is held by copper of the piece's net that is not
// marked: the end's cap (a disc of the piece's half width) joined, as AIGeom::joined judges copper
// (overlapping, not only touching), to a pad of a part not moving, a via spanning the layer or
// another piece on the layer (the far-side neighbour of the same track skipped; with
// `pointContact` the end must also lie within 0.001 mm of that piece's copper); or a zone of the
// layer holding the point.
bool touches(const CopperIndex& index, const StrandMarks& marks, std::size_t seg, bool pointContact, double x,
             double y);

// ---- Take-up ------------------------------------------------------------------------

// A fresh run's take-up: every track and via but the kept ones and, unless `takeStitching`,
// vias inside their net's zones on two or more layers. `kept` may be null.
AIPcbMetrics::Board clearCopper(const AIPcbMetrics::Board& board, TakenUp& takenUp, const Kept* kept,
                                bool takeStitching);
// After placement: the copper the moves from `before` to `after` stranded, copper of other
// nets that now clashes with moved pads, and copper the rule areas of moved parts now bar.
AIPcbMetrics::Board takeUpStranded(const AIPcbMetrics::Board& before, const AIPcbMetrics::Board& after,
                                   const AIPcbRules::Rules& rules, TakenUp& takenUp, const Kept* kept);
// Failing vias, what only they held, and copper that leads nowhere.
AIPcbMetrics::Board takeUpFailing(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                                  const AIPcbRules::Rules& rules, TakenUp& takenUp, const Kept* kept);
// Part reference to the copper (mm of track + 1 a via) its move would strand; only costs above 0.
std::map<std::string, double> strandCosts(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules);
// Parts the person keeps, locked parts, and parts on whose pads the person's kept tracks or
// vias end.
std::set<std::string> heldParts(const AIPcbMetrics::Board& board, const Kept& kept);
// Takes up the copper in an area: vias whose centre lies inside it or nearer than half their
// diameter to its edge, and tracks with any piece inside or crossing it. Taken copper with an id
// of 0 or more goes into `takenUp` (traces, vias, nets, trackMm); the library's own is dropped.
AIPcbMetrics::Board takeUpInArea(const AIPcbMetrics::Board& board, const std::vector<AIBoardDefinition::Pt>& area,
                                 TakenUp& takenUp);

} // namespace AIPcbLayout

#pragma once
// Internals of the layout pipeline and the copper take-up, for their sources and tests: the
// strand flood with its reference (linear) form, the take-out of marked copper, the run state
// with its callbacks, and the table of engines a run calls (tests put fakes in it).

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "layout/pcb_layout.h"
#include "place/order/place_order.h"
#include "layout/route_stage_detail.h"
#include "layout/routing_quality.h"
#include "route/pour_model.h"

namespace AIPcbLayout::detail {

// ---- Take-up ------------------------------------------------------------------------

// `indexed` false answers every query by a plain scan of the net's (or the board's) copper:
// the reference the position index is measured and tested against. Both mark the same copper.
struct StrandInput {
    const std::vector<PadCopper>* oldPads = nullptr;
    const std::vector<PadCopper>* newPads = nullptr;
    std::vector<std::size_t> seedVias;
    std::vector<const AIPcbMetrics::Board::Keepout*> areas; // rule areas of moved parts: the copper they bar
    bool dangling = false;
    bool indexed = true;
};

// Marks the stranded copper into `marks` (resized and cleared first; `marks.moving` is read).
void strand(const CopperIndex& index, const AIPcbRules::Rules& rules, const StrandInput& input, StrandMarks& marks);
// `touches` by a plain scan of the net's pieces.
bool touchesLinear(const CopperIndex& index, const StrandMarks& marks, std::size_t seg, bool pointContact, double x,
                   double y);
// The board without the marked copper (kept copper unmarked first); fills `takenUp`.
AIPcbMetrics::Board takeOutMarked(const AIPcbMetrics::Board& board, const CopperIndex& index, StrandMarks& marks,
                                  TakenUp& takenUp, const Kept* kept);
// takeUpStranded with the query form chosen.
AIPcbMetrics::Board takeUpStranded(const AIPcbMetrics::Board& before, const AIPcbMetrics::Board& after,
                                   const AIPcbRules::Rules& rules, TakenUp& takenUp, const Kept* kept, bool indexed);
// takeUpFailing's flood from given seed vias, with the query form chosen.
AIPcbMetrics::Board takeUpFrom(const AIPcbMetrics::Board& board, const std::vector<std::size_t>& seeds,
                               const AIPcbRules::Rules& rules, TakenUp& takenUp, const Kept* kept, bool indexed);
// Geometry of the index queries.
double boxDistance(const std::array<double, 4>& box, double x, double y);
// Joins as AIGeom::joined judges them: the pad's copper (its exact shape, else its box) to a disc
// of radius `r` about (x, y); the via's disc to the copper; a piece's copper.
bool padJoins(const PadCopper& pad, double x, double y, double r);
bool viaJoins(const AIPcbMetrics::Board::Via& via, int layer, const AIGeom::Shape& copper);
AIGeom::Shape segCopper(const Seg& seg);
bool inSpan(const AIPcbMetrics::Board::Via& via, int layer);
bool zoneHolds(const AIPcbMetrics::Zone& zone, double x, double y);
// Copper whose coordinates and size are all finite; other copper is passed over by the
// take-up passes (never marked, never holding anything).
bool finiteCopper(const Seg& seg);
bool finiteCopper(const AIPcbMetrics::Board::Via& via);
// The tracks and vias of the board that are not finite copper.
int notFiniteCopper(const AIPcbMetrics::Board& board);
// Positions of the pieces whose grown boxes meet the box, ascending, no repeats.
void segsNear(const CopperIndex& index, double x0, double y0, double x1, double y1, std::vector<std::size_t>& out);
// Adds the names to a sorted, repeat-free list of non-empty names.
void mergeNets(std::vector<std::string>& nets, const std::vector<std::string>& more);
double polylineMm(const std::vector<AIPcbMetrics::Point>& points);

// ---- Run ----------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

struct Engines;

// The state of one run, shared by the stages and the callbacks.
struct Run {
    const AIPcbRules::Rules& rules;
    const std::vector<AIPcbPlacer::Group>& groups;
    const Options& options;
    const Progress& progress;
    const Engines& engines;
    Proposal& proposal;
    AIBoardDefinition::Definition definition; // the working copy
    AIPcbIntent::Intent intent;               // with the circuit's edits
    Clock::time_point runStart;
    Clock::time_point placeStart;
    bool stopped = false;
    std::string callbackFailure; // what the callback threw, empty while it has thrown nothing
    // The ids the board's own tracks and vias that came without one (a file gives none) carry
    // during the run, from `ownFrom` to `ownTo`; none when `ownTo` is below `ownFrom`.
    int ownFrom = 0;
    int ownTo = -1;
    // The route stage's limit, set when the stage begins: its passes and the closing check's
    // routing are charged to it.
    RouteBudget routeBudget{};
    // The run's deadline, the route limit from the start of the copper stages (none without a
    // limit or under a count budget): the route stage's passes end the reserve of what follows
    // before it, stitching and the closing checks at it.
    AIPcbRouter::Deadline deadline{};
    double crystalSpentS = 0; // seconds the crystal lines took, charged to the route limit
    // What the deadline left undone after the route stage, in order: said in one finding.
    std::vector<std::string> undone{};
    // The copper the closing check took back, as it stood: what the records of the ends it
    // opened are measured against.
    struct TakenBack {
        std::vector<AIPcbMetrics::Board::Trace> traces;
        std::vector<AIPcbMetrics::Board::Via> vias;
    } takenBack{};

    // Whether the id is one the run gave the board's own copper.
    bool ownId(int id) const;
    // The pieces' ids the run gave the board's own copper set back to -1.
    template <typename Piece> void unname(std::vector<Piece>& pieces) const;
    // Whether a piece carries an id the run gave the board's own copper.
    template <typename Piece> bool named(const std::vector<Piece>& pieces) const;
    // Sends a frame when the callback is set and the run not stopped; a false answer stops it.
    void send(const Frame& frame);
    // Calls the set callback; an exception it throws is kept in `callbackFailure` and answers false.
    bool call(const Frame& frame);
    // Relays a placer frame and applies the place time limit; false asks the placer to stop.
    bool placeProgress(const AIPcbPlacer::Frame& frame);
    // Relays a router frame; false asks the router to stop.
    bool routeProgress(const AIPcbRouter::Frame& frame);
    // Wire + 2.5 x crossings + 25 x overflow of the run's board with the result's moves applied.
    double placementCost(const AIPcbPlacer::Result& result) const;
    // Clearance a rail pour of `pourNet` with its own clearance keeps to copper of `net`.
    double pourClearance(const std::string& pourNet, double ownClearance, const std::string& net) const;
    double secondsSince(Clock::time_point start) const;
    // Whether a step after the route stage may run: the deadline has not passed; otherwise
    // `what` is kept among what was left undone.
    bool before(const char* what);
};

using PlaceEngine = std::function<AIPcbPlacer::Result(
    const AIPcbMetrics::Board&, const AIBoardDefinition::Definition&, const AIPcbIntent::Intent&,
    const AIPcbRules::Rules&, const std::vector<AIPcbPlacer::Group>&, const AIPcbPlacer::PlanOptions&,
    const AIPcbPlacer::Progress&)>;

using RouteEngine = RouteEngines::Router;

// What a run calls; `engines()` holds the real ones. A stage or check is skipped when its
// engine is empty.
struct Engines {
    std::function<AIPcbRoles::Analysis(const AIPcbMetrics::Board&)> analyse;
    std::function<std::vector<AIPcbIntent::Edit>(const AIPcbRoles::Analysis&, const AIPcbMetrics::Board&)> toIntent;
    PlaceEngine anneal; // AIPcbPlacer::plan
    PlaceEngine blocks; // AIPlace::plan's placement
    std::function<std::vector<std::size_t>(const AIPcbMetrics::Board&, const AIBoardDefinition::Definition&,
                                           const AIPcbRules::Rules&)>
        failingVias;
    // Placement order and channel reuse (AIPlaceOrder) and alignment (AIPlaceAlign).
    std::function<AIPlaceOrder::Order(const AIPcbMetrics::Board&)> order;
    std::function<AIPlaceOrder::ChannelLayout(const AIPcbMetrics::Board&, const AIBoardDefinition::Definition&,
                                              const AIPlaceOrder::Order&, const AIPcbIntent::Intent&,
                                              const AIPcbRules::Rules&, const AIPcbPlacer::PlanOptions&)>
        channels;
    std::function<std::string(const AIPcbMetrics::Board&, const AIBoardDefinition::Definition&,
                              const AIPlaceOrder::Order&, const AIPcbIntent::Intent&, const AIPcbRules::Rules&,
                              const AIPcbPlacer::PlanOptions&, const std::string&)>
        grow;
    std::function<AIPlaceOrder::Repeat(const AIPcbMetrics::Board&, const AIBoardDefinition::Definition&,
                                       const AIPlaceOrder::Order&, const std::set<std::string>&)>
        repeat; // AIPlaceOrder::repeat from the best-laid channel onto every other
    std::function<void(const AIPcbMetrics::Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                       AIPcbPlacer::Result&, const std::vector<std::string>&)>
        align;
    // The place stage: from the proposal's board to the placed board with its stranded copper
    // taken up (sets the place bit, placement, strandedTakenUp, keptParts).
    std::function<void(Run&)> place;

    // Copper stages.
    std::function<AIPcbPlanes::Plan(const AIPcbMetrics::Board&, const AIBoardDefinition::Definition&,
                                    const AIPcbRules::Rules&, const AIPcbPlanes::Options&)>
        planPlanes;
    std::function<AIFanout::Plan(const AIPcbMetrics::Board&, const AIBoardDefinition::Definition&,
                                 const AIPcbRules::Rules&, const AIFanout::Options&)>
        fanout;
    std::function<AIPcbVias::Plan(const AIPcbMetrics::Board&, const AIBoardDefinition::Definition&,
                                  const AIPcbRules::Rules&, const AIPcbPlanes::Plan*, const AIPcbIntent::Intent&,
                                  const AIPcbVias::Options&)>
        planVias;
    // The routers, the pair router and retune, the count of open connections and the pair
    // measure, for the route stage, every pass after it and the closing checks.
    RouteEngines routing;
    std::function<AIRoute::PourModel(const AIGeom::Copper&, const AIPcbMetrics::Board&,
                                     const AIBoardDefinition::Definition&, const AIRoute::PourInput&)>
        modelPour;
    // The passes after routing: repair (with its budget in seconds) and the pair pass (with the
    // repair budget too), each on the run's routing engines.
    using AfterPass =
        std::function<void(Proposal&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                           const AIPcbRouter::Options&, const RouterProgress&, bool&, double, const RouteEngines&)>;
    AfterPass repair;
    AfterPass pairsAfter;

    // Closing checks: first the exact check of the run's copper (takeBackBreaches), then the
    // records of what the delivered board leaves open written from its count (writeOpenRecords;
    // without it the records' words are said again as sayInTheWay says them).
    std::function<void(Run&)> exactCheck;
    std::function<void(Run&)> openRecords;
    std::function<std::vector<AIBoardDefinition::Finding>(const AIPcbMetrics::Board&, const AIPcbRules::Rules&)>
        checkRules;
    std::function<std::vector<AIBoardDefinition::Finding>(const AIPcbMetrics::Board&,
                                                          const AIBoardDefinition::Definition&,
                                                          const AIPcbRules::Rules&, const std::atomic<bool>*)>
        checkVias; // with the current-carrying check, skipped when the flag is set
    std::function<AIPcbAnalysis::Report(const AIPcbMetrics::Board&, const AIPcbRules::Rules&,
                                        const AIPcbIntent::Intent&)>
        analyseBoard;
    std::function<AIPcbPlacer::HeightReport(const AIPcbMetrics::Board&, const AIBoardDefinition::Definition&)> heights;
    std::function<std::vector<AIPcbRoles::Measured>(const AIPcbRoles::Analysis&, const AIPcbMetrics::Board&)> verify;
    std::function<std::string(const AIPcbMetrics::Board&, const AIBoardDefinition::Definition&)> tabRoom;
};

const Engines& engines();
// The place stage of `engines()`: channels, held parts, the placers through the run's relay
// standing in for each other, grids against free placement, alignment, channel repeat, and the
// stranded copper taken up.
void placeStage(Run& run);
// Whatever was asked: part holes dropped, place seconds, the placement check (refused when a
// copper stage was asked too), failing copper, antenna keepouts.
void afterPlace(Run& run);

// Planes, crystal lines, vias, route and stitch stages, each when asked and not stopped.
void copperStages(Run& run);
// A frame of the stage at the fraction, with the text.
Frame frameOf(const char* stage, double fraction, std::string text);
// The run's tracks and vias measured exactly against the whole board; breaching ones taken
// back, their nets routed again where they can be, the rest reported unjoined. True when it took
// copper back.
bool takeBackBreaches(Run& run);
// The run's routing pieces that end at no other copper of their net taken off, one after
// another, where the rest stays as joined (the copper touching each piece touches itself, and the
// count of open connections does not rise). True when it took copper off.
bool takeOffDeadEnds(Run& run);
// The records of the nets poured on signal layers written again from the board's count, and the
// router's unrouted finding with them, once the closing check has changed the copper: the fill
// reaches pads that copper taken off cut off, and may fall short of pads copper laid again cuts
// off. The connections stay; the joined count moves with the open ends.
void settlePours(Run& run);
// One piece of a net's copper on a board: its pads ("REF.PAD", "#k" for the k-th pad of a name,
// in the board's order) and the positions of its tracks and vias in the board's lists.
struct PadGroup {
    std::vector<std::string> pads;
    std::vector<std::size_t> traces;
    std::vector<std::size_t> vias;
};
// Each net's copper in the pieces the board's copper makes: joined by overlap (AIGeom::joined),
// through a zone of the net whose outline holds both, or through a plane layer of the net (its
// vias and drilled pads). A net with pads alone gives a piece a pad.
std::map<std::string, std::vector<PadGroup>> padGroups(const AIPcbMetrics::Board& board,
                                                      const AIPcbRules::Rules& rules,
                                                      const std::set<std::string>& nets);
// The closing check's exact measure of a track or a via against the rest of a board: what it
// comes too near (and, where that is copper of a net, the net and whether an engine laid it, in
// `hit`), empty when it keeps every clearance, the board's edge, holes and areas included.
class ExactCopper {
public:
    struct Hit {
        std::string net;
        bool laid = false; // a track or via an engine laid (id below 0)
    };
    ExactCopper(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& edged,
                const AIPcbRules::Rules& rules);
    ~ExactCopper();
    ExactCopper(const ExactCopper&) = delete;
    ExactCopper& operator=(const ExactCopper&) = delete;
    std::string track(const AIPcbMetrics::Board::Trace& t, Hit* hit = nullptr);
    std::string via(const AIPcbMetrics::Board::Via& v, Hit* hit = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
// The records of the connections the delivered board leaves open written once, after its last
// copper change: each an end its count finds apart, each reason tested on it (sayInTheWay's
// names first); the connections then the joined count and the records. A stopped run's records,
// and those of a run past its deadline, stand, its connections at least the joined ones and the
// records.
void writeOpenRecords(Run& run);
// Each overlap of the board's own tracks and vias (not the run's) with another net's pad, track
// or via, a short, named in a warning with the nets, the layer and the place; the copper kept.
void nameOwnClashes(Run& run);
// Findings, summary, room advice and the final "done" frame; runs stopped or not.
void closingChecks(Run& run);

Proposal runWith(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                 const AIPcbIntent::Intent& intent, const AIPcbRules::Rules& rules,
                 const std::vector<AIPcbPlacer::Group>& groups, const Options& options, const Progress& progress,
                 const Engines& engines);

// Fixed-notation number text.
std::string mm(double value, int decimals);
// Appends `name` unless the list holds it already.
void appendOnce(std::vector<std::string>& list, const std::string& name);

} // namespace AIPcbLayout::detail

#pragma once
// The route stage of a run and the routing the closing check asks of it: the engine chosen by
// the options, the oscillator lines laid before the fanout, and the stage's passes (pairs
// first, the chosen router, the hybrid engine's grid pass, repair, pairs after, the rail pours
// the routing tore and the count after them); the one merge of a router's result into the
// run's routing, and the count of open connections.

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "board/geom.h"
#include "layout/pcb_layout.h"
#include "layout/routing_quality.h"
#include "route/second_router.h"

namespace AIPcbLayout::detail {

struct Run;
struct RouteBudget;

using RouterProgress = std::function<bool(const AIPcbRouter::Frame&)>;

// The engines the route stage and its passes call; `routeEngines()` holds the real ones, tests
// script their own.
struct RouteEngines {
    using Router = std::function<AIPcbRouter::Result(const AIPcbMetrics::Board&, const AIBoardDefinition::Definition&,
                                                     const AIPcbRules::Rules&, const AIPcbRouter::Options&,
                                                     const AIPcbRouter::Progress&)>;
    Router second; // AIRoute::route
    Router grid;   // AIPcbRouter::route
    std::function<std::vector<AIPcbPairs::Pair>(const AIPcbMetrics::Board&, const AIPcbRules::Rules&)> pairsFor;
    std::function<AIPcbPairs::Result(const AIPcbMetrics::Board&, const AIBoardDefinition::Definition&,
                                     const AIPcbRules::Rules&, const std::vector<AIPcbPairs::Pair>&, const std::string&,
                                     const AIPcbPairs::Limits&)>
        pairRoute;
    std::function<int(AIPcbMetrics::Board&, const AIPcbRules::Rules&, const std::vector<AIPcbPairs::Pair>&,
                      AIPcbPairs::Result&)>
        retune;
    std::function<AIPcbQuality::Report(const AIPcbMetrics::Board&, const AIPcbQuality::Options&)> measure;
    std::function<AIRoute::OpenCount(const AIPcbMetrics::Board&, const AIBoardDefinition::Definition&,
                                     const AIPcbRules::Rules&, const AIPcbRouter::Options&)>
        count; // AIRoute::openEnds
    std::function<int(const AIPcbMetrics::Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                      const AIPcbRouter::Options&, std::vector<AIPcbRouter::Result::Unjoined>&,
                      std::vector<AIPcbRouter::Result::Line>&)>
        inTheWay; // AIPcbRouter::nameInTheWay
    // The budget `charged` holds these engines' calls to, whose longest count a pass of its own
    // goes by; none for the run's own engines.
    const RouteBudget* charging = nullptr;
};

const RouteEngines& routeEngines();

// A limit over routing: on the clock a deadline, or, under a count, the cells the router calls
// charged to it expanded; `charged` counts those cells either way. Under a count budget of
// each router call (`noClock`) nothing reads the clock. Neither set: unbounded.
struct RouteBudget {
    // On the clock, where the limit ends: the run's deadline for the route stage, which its
    // passes end a reserve before (`reserving`), or a pass's own.
    AIPcbRouter::Deadline deadline{};
    // The seconds the limit was given, which its shares go by.
    double limitS = 0;
    std::int64_t cells = 0;
    std::int64_t charged = 0;
    bool noClock = false;
    // Whether the passes leave the reserve of what follows them before the deadline.
    bool reserving = false;
    // On the clock, the longest count of open connections made within it so far: a router call
    // leaves that long for the count that follows it.
    double countS = 0;

    bool counted() const { return cells > 0; }
    bool timed() const { return !noClock && !counted() && deadline.set(); }
    bool bounded() const { return counted() || timed(); }
    // What the passes leave before the deadline for what follows them (stitching, the closing
    // checks and their counts, the words): kAfterCounts of the longest count, within
    // kAfterShare to kMostAfterShare of the limit; none for a pass's own limit.
    double reserveS() const;
    // Where the passes end: every router call and count charged to the budget ends there at
    // the latest.
    AIPcbRouter::Deadline passesEnd() const { return deadline.before(reserveS()); }
    double leftS() const { return passesEnd().leftS(); }
    std::int64_t leftCells() const { return cells - charged; }
    // Whether a pass may start: nothing bounds it, or some of it is left.
    bool open() const { return !bounded() || (counted() ? leftCells() > 0 : leftS() > 0); }
};

// The reserve the route stage's passes leave before the run's deadline: so many of its longest
// count (the closing checks count and set the board up about as often), at least the first and
// at most the second share of the limit.
inline constexpr double kAfterCounts = 3;
inline constexpr double kAfterShare = 0.05;
inline constexpr double kMostAfterShare = 0.25;

// The grid router's last passes may run to 1.5 times its budget, and the reroute of its exact
// check half of it beyond what they spent: in all to this many times its budget.
inline constexpr double kGridOverrun = 2.0;
// On the clock the least seconds a router call charged to a limit is given, however little is left.
inline constexpr double kLeastRouterS = 0.01;

// `engines` with each router call held within what is left of `budget` less its count's seconds
// (the grid router, which may run to kGridOverrun times what it is given, given that share of
// it; at least kLeastRouterS or one cell) and the cells its result expanded charged to it; on the
// clock each call, the pair router's and each count end at the latest at its passes' end, and
// each count is timed into `countS`.
RouteEngines charged(const RouteEngines& engines, RouteBudget& budget);

// The routing engine of the options' text: "grid" the grid router, "v2" the second router,
// "hybrid" the second router and the grid router on what it left. Any other text is the grid.
enum class Engine { Grid, Second, Hybrid };
Engine engineOf(const std::string& text);

// The crystal nets (those asked, when nets are asked) routed first by the engine's router with
// vias made expensive on "no_via" nets, laid on the board and shown in a frame; an empty result
// without such nets.
AIPcbRouter::Result crystalLines(Run& run, Engine engine);
// The route stage with the engine: its passes in order, `crystal` counted into the routing.
void routeStage(Run& run, Engine engine, const AIPcbRouter::Result& crystal);
// The records whose words blame laid tracks ("tracks of A, B took it") said again from the
// board the run delivers, after every pass that moved copper and the closing check's take-backs
// (the repairs read them as their searches wrote them), and the router's unrouted finding with
// them; with every engine, not for a stopped run.
void sayInTheWay(Run& run);
// The grid router on the nets within a short budget of its own and what the route limit left;
// when the run stopped, routed nothing, has no grid router or has spent the route limit, an
// empty result and, in `notRun`, which ("the route limit was spent"); "" when it ran.
AIPcbRouter::Result routeAgain(Run& run, const std::set<std::string>& nets, std::string& notRun);

// The repair's rounds, each reaching further out than the one before.
inline constexpr int kRepairRounds = 5;
// Routes unjoined connections again in widening rounds within `budgetS` seconds, or under a
// count budget (the router options' count, each router call's) within that many cells over all
// its rounds (none when not above 0); keeps a round only when it joins more and every new piece
// keeps its clearance.
void repairAfter(Proposal& proposal, const AIBoardDefinition::Definition& definition, const AIPcbRules::Rules& rules,
                 const AIPcbRouter::Options& router, const RouterProgress& progress, bool& stopped, double budgetS);
void repairAfter(Proposal& proposal, const AIBoardDefinition::Definition& definition, const AIPcbRules::Rules& rules,
                 const AIPcbRouter::Options& router, const RouterProgress& progress, bool& stopped, double budgetS,
                 const RouteEngines& engines);

// Lays the board's differential pairs again where that does better. With no budget the pass
// has no time limit; with one (0 or less: none) it starts no router call once the seconds
// elapsed exceed it, and says so for the pairs left.
void pairsAfter(Proposal& proposal, const AIBoardDefinition::Definition& definition, const AIPcbRules::Rules& rules,
                const AIPcbRouter::Options& router, const RouterProgress& progress, bool& stopped);
void pairsAfter(Proposal& proposal, const AIBoardDefinition::Definition& definition, const AIPcbRules::Rules& rules,
                const AIPcbRouter::Options& router, const RouterProgress& progress, bool& stopped, double budgetS,
                const RouteEngines& engines = routeEngines());

// ---- The merge of a router's result into the run's routing ---------------------------

// One router's records of what it left open.
struct RecordSource {
    const std::vector<AIPcbRouter::Result::Unjoined>& unjoined;
    const std::vector<AIPcbRouter::Result::Line>& unrouted;
};

// How a laid result goes into the run's routing.
struct Merge {
    // Where the laid copper goes: after the run's, in front of it, or in place of the library
    // copper (id below 0) of `copperNets`, whose length is taken off.
    enum class Copper { After, Before, Replacing };
    // How the joined count moves: kept; the laid result's joined connections counted in (with
    // its connections); the connections less `openAfter` open ends; by `openBefore - openAfter`.
    // A count that would leave 0 and the connections is held within them and said in a finding.
    enum class Joined { Kept, CountedIn, FromOpen, ByChange };
    // How the records (unjoined connections and unrouted lines) of `recordNets` are written:
    // kept; the laid ones of those nets in place of the run's; the laid ones, then written again from the ends
    // `open` the board leaves (the first source that names a net speaks: its records when they
    // are as many as its open ends and each names an end, else one record per open end with the
    // cause and detail of its first record; when none names the net, the record `fresh` makes,
    // else "search"; a net with no open end keeps none); or
    // from `open` with the ends open before keeping their records (the same end first, else the
    // net's next) and each other end given the record `fresh` makes for it. Records of
    // other nets stay, in their order, before those written.
    enum class Records { Kept, Laid, Settled, OpenBefore };

    Copper copper = Copper::After;
    std::set<std::string> copperNets{};
    // The length moved by the laid traces measured one by one, not by the laid trackMm; always
    // so when replacing.
    bool measured = false;
    Joined joined = Joined::Kept;
    int openBefore = 0, openAfter = 0;
    Records records = Records::Kept;
    std::set<std::string> recordNets{};
    // Laid, Settled: every record of the run gives way to the laid ones, not those of
    // `recordNets` alone.
    bool everyRecord = false;
    std::vector<RecordSource> sources{};
    std::vector<AIRoute::OpenEnd> open{};
    std::function<AIPcbRouter::Result::Unjoined(const std::string& net, const std::string& end)> fresh{};
};

// Merges what a router laid into the run's routing as `how` says; the laid findings are added.
// The nets the run says it narrowed lose those whose copper is replaced and gain the laid ones;
// their finding is written again as one where it no longer names them as they are.
void merge(AIPcbRouter::Result& run, const AIPcbRouter::Result& laid, const Merge& how);
// The code of the routers' finding of the nets they narrowed to leave a pin.
inline constexpr const char* kNarrowedCode = "router: narrowed to leave a pin";
// The narrowed nets whose library copper in the routing holds no track narrower than their
// class (the larger of its width and the fab's) dropped from it, and its finding written again.
void narrowedOnCopper(AIPcbRouter::Result& run, const AIPcbRules::Rules& rules);
// The second router's records of a net that found no way ("time", "walled", "blocked",
// "search") give way to those of a grid router's pass on the same board that laid nothing,
// when it names the net's connections as many times: it tried them after, with its own exact
// measure of walls, so its reasons are the ones that held.
void heldReasons(std::vector<AIPcbRouter::Result::Unjoined>& unjoined, std::vector<AIPcbRouter::Result::Line>& unrouted,
                 const AIPcbRouter::Result& grid);

// ---- The count of open connections ----------------------------------------------------

// What one pass works with.
struct AfterContext {
    const AIBoardDefinition::Definition& definition;
    const AIPcbRules::Rules& rules;
    const AIPcbRouter::Options& router;
    const RouteEngines& engines;
};

// The options of a count: `router` with `nets` (may be null: the router's own) as the nets
// counted, and no seconds of its own.
AIPcbRouter::Options countOptions(const AIPcbRouter::Options& router, const std::set<std::string>* nets);
// The options of the grid router on `nets` alone: `router` with those nets, none first.
AIPcbRouter::Options gridOn(const AIPcbRouter::Options& router, const std::set<std::string>& nets);
// The nets the records name.
std::set<std::string> netsOf(const std::vector<AIPcbRouter::Result::Unjoined>& unjoined);
// The connections of the nets the board leaves open, one end each; none without nets or a
// count engine; failed, with the reason, when the count failed.
AIRoute::OpenCount openEnds(const AfterContext& context, const AIPcbMetrics::Board& board,
                            const std::set<std::string>& nets);
// The same on the run's engines and router options, for the closing check; `canCount` whether
// the run has a count engine.
AIRoute::OpenCount openEnds(const Run& run, const AIPcbMetrics::Board& board, const std::set<std::string>& nets);
bool canCount(const Run& run);
// Whether the run was asked for `net`: named in the router options' nets, or those name none.
bool runsNet(const AIPcbRouter::Options& router, const std::string& net);
// The nets the run was asked for that the rules pour on a signal layer.
std::set<std::string> signalPourNets(const AIPcbRules::Rules& rules, const AIPcbRouter::Options& router);
// A count that failed, said once in the routing's findings: the records and the joined count
// stand as the routers left them.
void countFailed(AIPcbRouter::Result& routing, const AIRoute::OpenCount& count);

// ---- Helpers of the passes after routing ----------------------------------------------

// The inner routers' progress: a bare "route" frame at 1.0 to `progress` for each of theirs;
// false once `stopped` is set or `progress` answers false (which sets it).
AIPcbRouter::Progress hearStop(const RouterProgress& progress, bool& stopped);
// Removes from the board, for each given trace and via, at most one equal one laid by the
// library (id below 0); copper with a host id stays.
void takeOut(AIPcbMetrics::Board& board, const std::vector<AIPcbMetrics::Board::Trace>& traces,
             const std::vector<AIPcbMetrics::Board::Via>& vias);
// Summed length of the traces of the nets, mm.
double copperLength(const std::vector<AIPcbMetrics::Board::Trace>& traces, const std::set<std::string>& nets);
// The clearance two nets' copper keeps: the larger class clearance, at least the fab space.
AIGeom::Copper::Need classClearance(const AIPcbRules::Rules& rules);
// The code of the routers' finding of the connections they left open.
inline constexpr const char* kUnroutedCode = "router: unrouted";
// The router's unrouted finding written again from the routing's unrouted lines, its fix kept.
void restateUnrouted(AIPcbRouter::Result& routing);
// The same where the routing holds that finding: the records as they now are, said again.
void sayUnroutedAgain(AIPcbRouter::Result& routing);
// The unrouted line of a record: its net, and "net: end not joined (cause[: detail])".
AIPcbRouter::Result::Line unroutedLine(const AIPcbRouter::Result::Unjoined& u);

// The figures of one pair measured on its own copper; all zero when not measured.
AIPcbQuality::PairStat pairStat(const RouteEngines& engines, const AIPcbMetrics::Board& board,
                                const AIPcbPairs::Pair& pair);

} // namespace AIPcbLayout::detail

// Passes after routing: repair of connections left unjoined and the pair pass.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "board/geom.h"
#include "layout/pcb_layout.h"
#include "layout/routing_quality.h"
#include "route/second_router.h"

namespace AIPcbLayout::detail {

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
                                     const AIPcbRules::Rules&, const std::vector<AIPcbPairs::Pair>&,
                                     const std::string&, const AIPcbPairs::Limits&)>
        pairRoute;
    std::function<int(AIPcbMetrics::Board&, const AIPcbRules::Rules&, const std::vector<AIPcbPairs::Pair>&,
                      AIPcbPairs::Result&)>
        retune;
    std::function<AIPcbQuality::Report(const AIPcbMetrics::Board&, const AIPcbQuality::Options&)> measure;
    std::function<std::vector<AIRoute::OpenEnd>(const AIPcbMetrics::Board&, const AIBoardDefinition::Definition&,
                                                const AIPcbRules::Rules&, const AIPcbRouter::Options&)>
        count; // AIRoute::openEnds
};

const RouteEngines& routeEngines();

// Routes unjoined connections again in widening rounds within `budgetS`; keeps a round only
// when it joins more and every new piece keeps its clearance.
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

// ---- Helpers of both passes -----------------------------------------------------------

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
// Whether the line begins with one of the nets and ":".
bool startsWithNet(const std::set<std::string>& nets, const std::string& line);

// Replaces in the routing result the copper of `copperNets` (but copper with a host id, which
// stayed on the board) by the laid copper, moving the routed length by the change, and the
// unjoined connections and unrouted lines of `listNets` by the new ones.
void replaceRouted(AIPcbRouter::Result& routing, const std::set<std::string>& copperNets,
                   const std::set<std::string>& listNets, const std::vector<AIPcbMetrics::Board::Trace>& traces,
                   const std::vector<AIPcbMetrics::Board::Via>& vias,
                   const std::vector<AIPcbRouter::Result::Unjoined>& unjoined, const std::vector<std::string>& unrouted);

// What one pass works with.
struct AfterContext {
    const AIBoardDefinition::Definition& definition;
    const AIPcbRules::Rules& rules;
    const AIPcbRouter::Options& router;
    const RouteEngines& engines;
};

// The options of a count: `router` with `nets` (may be null: the router's own) as the nets counted.
AIPcbRouter::Options countOptions(const AIPcbRouter::Options& router, const std::set<std::string>* nets);
// The connections of the nets the board leaves open, one end each; none without nets or a
// count engine.
std::vector<AIRoute::OpenEnd> openEnds(const AfterContext& context, const AIPcbMetrics::Board& board,
                                       const std::set<std::string>& nets);
// How many connections of the nets the board leaves open.
int openConnections(const AfterContext& context, const AIPcbMetrics::Board& board, const std::set<std::string>& nets);

// The unrouted line of a record: "net: end not joined (cause[: detail])".
std::string unroutedLine(const AIPcbRouter::Result::Unjoined& u);

// One router's records of what it left open.
struct RecordSource {
    const std::vector<AIPcbRouter::Result::Unjoined>& unjoined;
    const std::vector<std::string>& unrouted;
};

// Writes the records of `nets` again from the ends the board leaves open. For a net left
// open, the first source that names it speaks: its records when they are as many as the open
// ends, else one record per open end with the cause and detail of its first record for the net
// ("search" when no source names it). A net the board joins keeps none. The records of other
// nets stay, in their order, before those written.
void settleRecords(AIPcbRouter::Result& routing, const std::set<std::string>& nets,
                   const std::vector<RecordSource>& sources, const std::vector<AIRoute::OpenEnd>& open);

// The figures of one pair measured on its own copper; all zero when not measured.
AIPcbQuality::PairStat pairStat(const RouteEngines& engines, const AIPcbMetrics::Board& board,
                                const AIPcbPairs::Pair& pair);

} // namespace AIPcbLayout::detail

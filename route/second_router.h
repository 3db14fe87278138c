#pragma once
// The second router: joins a board's nets connection by connection on fine grids whose
// cells are judged exactly against a copper index, lays straightened tracks and vias that
// pass an exact clearance check, takes up other nets' tracks that wall a connection in and
// lays them again, and leaves plane and pour nets to their modelled copper. It returns the
// result record every router of the library shares.
//
// BV_ROUTE_DEBUG (any value): one line per search try and per modelled pour, and the summary
// with the cost counters, on standard error.

#include "board/geom.h"
#include "route/grid_router.h"

#include <string>
#include <utility>
#include <vector>

namespace AIRoute {

// How far short of its rule the exact checks let a copper gap and a hole gap fall: rounding
// only, a nanometre (the board file's unit). Copper the routers keep holds the full rule.
inline constexpr double kCopperTolerance = 1e-6;
inline constexpr double kHoleTolerance = 1e-6;

// The clearance copper of two nets must keep: the fab's edge clearance against the board
// edge, nothing against a keepout, else the larger of both classes' clearances and the fab
// space.
double clearanceBetween(const AIPcbRules::Rules& rules, const std::string& a, const std::string& b);
// Whether the shape comes too close to the item that needs `need` from it: a keepout or rule area
// met (AIGeom::meetsArea), else a gap short of `need` by more than the copper tolerance (rounding); against
// the board's edge the gap counts below 0 where the shape lies over it, so that no edge
// clearance, 0 included, lets copper off the board.
bool tooClose(const AIGeom::Shape& shape, const AIGeom::Item& item, double need);
// The gap between the drilled item's hole and a hole of `drill` at p: its centre is a
// circle's centre, else the middle of the item's box.
double holeGap(const AIGeom::Item& item, AIGeom::Vec p, double drill);

// Fields read from the options: nets, firstNets, timeLimitS (0 or less: clamp(60 + 0.5 x
// connections, 60, 900) s), routePlaneNets, usePours, narrowerProfiles (a connection that
// cannot leave its pin at the class width may at the fab's minimum), viaCost and netViaCost.
// The board, definition and rules are only read; the progress callback may be empty.
AIPcbRouter::Result route(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                          const AIPcbRules::Rules& rules, const AIPcbRouter::Options& options,
                          const AIPcbRouter::Progress& progress);

// One connection a net leaves open: the net, and the copper component not joined, named by
// the owner text of its first pad ("REF.PAD"), else by its first via ("via (x, y)") or where its
// first track starts ("track (x, y)").
struct OpenEnd {
    std::string net;
    std::string end;
    bool operator==(const OpenEnd&) const = default;
};

// A count of open ends: the ends, or, when the board could not be counted, why. A list of
// ends converts to a count that succeeded.
struct OpenCount {
    std::vector<OpenEnd> ends;
    bool failed = false;
    std::string why; // what stopped the count, when it failed
    OpenCount() = default;
    OpenCount(std::vector<OpenEnd> counted) : ends(std::move(counted)) {}
    bool operator==(const OpenCount&) const = default;
};

// The connections the board leaves open as the router counts them, laying nothing: each net
// it would route (options.nets, empty: every net of two pads or more; plane nets its planes
// carry are not counted) is split into its copper components (copper joined by overlap as
// AIGeom::joined judges it, the pads of one owner, the copper in one piece of the net's modelled
// plane or pour), and each component past the largest holding a pad on the board (past the
// largest holding one when none lies on it) is one open end, as the routers count them: a pad
// off the board is named, and copper joined to no pad is an end. Nets in the router's order (first nets ignored),
// a net's ends in the order it would join them. Fields read from the options: nets, usePours, routePlaneNets, and
// timeLimitS: above 0 (with no expansionLimit) the count's seconds, past which it fails. A board
// the router cannot set up is a failed count, with the reason.
OpenCount openEnds(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                   const AIPcbRules::Rules& rules, const AIPcbRouter::Options& options);

} // namespace AIRoute

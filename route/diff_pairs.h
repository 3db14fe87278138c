#pragma once
// Differential pairs: which pairs a board has, laying each pair as one centreline through the
// grid router split into two halves with vias side by side, and tuning the halves' lengths.
// Millimetres, +X right, +Y down. `route` never changes the board it is given; `retune` does.

#include "board/board_definition.h"
#include "board/pcb_metrics.h"
#include "route/grid_router.h"
#include "rules/pcb_rules.h"

#include <string>
#include <vector>

namespace AIPcbPairs {

using Point = AIPcbMetrics::Point;
using Polyline = std::vector<Point>;

struct Pair {
    std::string p;        // positive net
    std::string n;        // negative net
    double width = 0;     // track width of each half
    double gap = 0;       // edge-to-edge gap between the halves
    double skewLimit = 2.5;
    std::string basis;    // how the gap was chosen
    double spacing = 0;   // extra clearance of the centreline; raised by `route` on retries
};

struct Result {
    std::vector<AIPcbMetrics::Board::Trace> traces;
    std::vector<AIPcbMetrics::Board::Via> vias;
    std::vector<std::string> laid;    // one line a laid pair, one a retuned pair
    std::vector<std::string> notLaid; // pairs not laid as pairs
    int routed = 0;                   // connections joined by pair routing
    std::vector<AIBoardDefinition::Finding> findings;
    bool stopped = false; // the progress callback asked to stop
    std::int64_t expanded = 0; // cells the centreline searches expanded
};

// How long `route` may run and how it hears a stop: `progress` is called before each pair and
// from within its centreline searches, and false stops the pass; `budgetS` 0 or less sets no
// limit beyond each search's own. `cells` above 0 is a count over all the centreline searches
// in place of seconds: each search runs on what is left of it and the pass reads no clock.
// On the clock no search runs past `deadline`.
struct Limits {
    AIPcbRouter::Progress progress;
    double budgetS = 0;
    std::int64_t cells = 0;
    AIPcbRouter::Deadline deadline;
};

// The board's "usb" and "diff_pair" circuit blocks of two nets, in block order.
std::vector<Pair> pairsFor(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules);

// Lays the pairs one after another on a copy of the board, retrying a pair whose halves break
// clearance with its centreline kept 0.1 and then 0.25 mm further away. `style` is the
// grid router's route style.
Result route(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
             const AIPcbRules::Rules& rules, const std::vector<Pair>& pairs, const std::string& style);
Result route(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
             const AIPcbRules::Rules& rules, const std::vector<Pair>& pairs, const std::string& style,
             const Limits& limits);

// Matches each pair's whole nets on the routed board with bumps on the shorter net's pair
// track; rewrites the tracks in `board` and in `result` and adds lines and findings to it.
// The number of pairs that received a bump.
int retune(AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules, const std::vector<Pair>& pairs,
           Result& result);

double length(const Polyline& points);
// Offset sideways by `distance` towards the left normal (-t.y, t.x) of the direction of travel,
// mitred at the corners.
Polyline offset(const Polyline& points, double distance);
// Adds about `need` mm with bumps of `height` on the longest inner segments, bulging to `side`
// (+1 or -1); `left` receives what could not be added.
Polyline lengthen(const Polyline& points, double need, double height, int side, double& left);

} // namespace AIPcbPairs

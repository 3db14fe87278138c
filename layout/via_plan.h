#pragma once
// Vias no router asks for (thermal arrays, switch-node fields, plane fanout, stitching, an
// edge fence), the check of the vias a board has, and the list of vias that may not stand
// where they are. Millimetres, +X right, +Y down.

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "board/board_definition.h"
#include "board/pcb_metrics.h"

namespace AIPcbRules {
struct Rules;
}
namespace AIPcbIntent {
struct Intent;
}
namespace AIPcbPlanes {
struct Plan;
}

namespace AIPcbVias {

struct Options {
    bool fanout = true;       // surface pads of plane and inner-pour nets get a via
    bool thermal = true;      // via arrays in thermal pads
    bool stitch = true;       // ground vias on the rules' stitch grid
    bool fence = true;        // ground vias along the board edge at the fence pitch
    bool current = true;      // via fields of the switch nodes the rules carry in copper
    bool fanoutPours = false; // also pads whose net is poured on an outer signal layer
};

struct Plan {
    std::vector<AIPcbMetrics::Board::Via> vias;    // in the order placed
    std::vector<AIPcbMetrics::Board::Trace> stubs; // fanout stubs, pad centre to via
    std::vector<AIBoardDefinition::Finding> findings;
    int planePads = 0;      // surface pads that needed a via to a plane or inner pour
    int servedPads = 0;     // of those, the ones that reached a via
    int islandlessPads = 0; // split-rail pads no island of their net reaches
    int sharingPads = 0;    // served pads that reached a via already there
    std::vector<std::string> unservedPads; // "ref.pad (net)"
    std::string summary;
};

// `planes` may be null: then the rail-region rule and the island filter are off.
Plan plan(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
          const AIPcbRules::Rules& rules, const AIPcbPlanes::Plan* planes, const AIPcbIntent::Intent& intent,
          const Options& options);
// A copy of the board with the plan's vias and stubs appended.
AIPcbMetrics::Board applyPlan(const AIPcbMetrics::Board& board, const Plan& plan);
std::string describe(const Plan& plan);

// The board's vias judged: the current-carrying findings first, then one finding per fault.
// A set `stop` flag skips the current solves.
std::vector<AIBoardDefinition::Finding> check(const AIPcbMetrics::Board& board,
                                              const AIBoardDefinition::Definition& definition,
                                              const AIPcbRules::Rules& rules, const std::atomic<bool>* stop = nullptr);

// Indices of the board's vias that may not stand where they are, ascending.
std::vector<std::size_t> failing(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                                 const AIPcbRules::Rules& rules);

} // namespace AIPcbVias

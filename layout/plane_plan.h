#pragma once
// Copper areas a board gets before routing (whole-layer planes, gap fills, split planes
// carved into rail islands, rail pours under supply pads, switch-node copper), the point
// queries the via planner asks of such a plan, and the judgement of filled zones.
// Millimetres, +X right, +Y down; layer ids as the rules give them.

#include <string>
#include <vector>

#include "board/board_definition.h"

namespace AIPcbMetrics {
struct Board;
}
namespace AIPcbRules {
struct Rules;
}

namespace AIPcbPlanes {

struct Options {
    bool planes = true; // plane and split pours on the rules' plane layers
    bool pours = true;  // gap fills of signal layers that name a pour net; also needed for rail pours
    bool rails = true;  // rail pours when the rules have no plane layer
};

struct Pour {
    std::string name; // kind prefix, net, layer name and, for numbered kinds, a number
    std::string net;
    int layer = 0;
    int priority = 0; // where pours of a layer overlap, the higher number owns the copper
    double clearance = 0;
    bool zoneFlag = true; // carried into the board zone; false for node pours
    AIBoardDefinition::Ring outline;
    std::string why;
};

struct Plan {
    std::vector<Pour> pours;
    std::vector<AIBoardDefinition::Finding> findings; // level 0 note, 1 warning, 2 blocker
    std::string summary;
};

// Never fails: every problem becomes a finding.
Plan plan(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
          const AIPcbRules::Rules& rules, const Options& options);

// Net of the pour that owns (x, y) on the layer (highest priority, the first of equals); "" for none.
std::string netAt(const Plan& plan, int layer, double x, double y);
// Whether a spot of radius r about (x, y) reaches the net's planned copper on the layer; true
// when the layer has no pour at all.
bool serves(const Plan& plan, int layer, const std::string& net, double x, double y, double r);
// Pours drawn round the parts where they stand ("split-", "rail-", "node-"), planned again
// when parts move.
bool followsParts(const std::string& pourName);
std::string describe(const Plan& plan);

// Where the filled zones of a board fail their purpose: plane cuts, thin planes, dead copper
// and traces whose reference plane changes or stops under them.
std::vector<AIBoardDefinition::Finding> judge(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules);

} // namespace AIPcbPlanes

#pragma once
// Internals of the rule set shared by its derivation, edit and check sources and their tests.

#include <optional>
#include <string>
#include <vector>

#include "rules/pcb_rules.h"

namespace AIPcbRules::detail {

// The voltage a net's name states, when it states one.
std::optional<double> statedVoltage(const std::string& netName);
// Works out the "IPC <net>" class from the net's requirement; "" when installed, else the problem.
std::string deriveIpcClass(Rules& rules, const std::string& net);
void mergeRequirement(Rules& rules, const Edit& edit);
// A derivation problem nothing refuses: kept as the last basis line of the net's requirement.
void keepProblem(Rules& rules, const std::string& net, const std::string& problem);
// A piece of copper of the clearance check: a track segment from a to b, or an axis box with
// corners a (least) and b (greatest). `layers` has bit n set for copper layer n.
struct Cu {
    std::string net;
    unsigned layers = 0;
    bool segment = false;
    double ax = 0, ay = 0, bx = 0, by = 0;
    double halfWidth = 0;
};
// Least distance between the centre lines of two segments; 0 when they cross.
double segSeg(const Cu& p, const Cu& q);
// Least distance between a segment's centre line and a box; 0 when an end lies in it or it cuts an edge.
double segBox(const Cu& segment, const Cu& box);
void ipcChecks(const Rules& rules, const AIPcbMetrics::Board& board,
               std::vector<AIBoardDefinition::Finding>& findings);

} // namespace AIPcbRules::detail

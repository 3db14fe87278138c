#pragma once
// Internals of the fanout planner, shared by its sources and its tests: the working object
// of one call with its copper index, the recognition of array parts, the site checks and
// the laying.

#include "board/geom.h"
#include "route/fanout.h"

#include <map>
#include <string>
#include <vector>

namespace AIFanout::detail {

// The means of the groups of the values, ascending; a value more than `tolerance` above
// the one before it opens a new group.
std::vector<double> clusters(std::vector<double> values, double tolerance);
// The least gap of ascending centres when every gap is a whole multiple of it (within
// 0.06) and it is at least 0.2 mm; else 0.
double pitchOf(const std::vector<double>& centres);

struct Fanout {
    Fanout(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
           const AIPcbRules::Rules& rules, const Options& options);

    const AIPcbMetrics::Board& board;
    const AIBoardDefinition::Definition& definition;
    const AIPcbRules::Rules& rules;
    Options options;
    AIGeom::Copper copper{0.5};
    std::vector<int> layers;
    std::map<std::string, int> netPads;
    double largestClearance = 0;
    Plan plan;

    Plan run();
    void bga(const AIPcbMetrics::Part& part, const std::vector<size_t>& typical, Part& record);
    void rows(const AIPcbMetrics::Part& part, const std::vector<size_t>& typical, bool alongX, Part& record);

    bool planePin(const std::string& net) const;
    bool needsEscape(const std::string& net, const std::map<std::string, int>& partNetPads) const;
    bool stubFits(int layer, AIGeom::Vec a, AIGeom::Vec b, double halfWidth, const std::string& net) const;
    bool viaFits(AIGeom::Vec centre, double radius, double drill, const std::string& net, bool inPad) const;
    void lay(const std::string& net, int layer, AIGeom::Vec from, AIGeom::Vec to, double width, double viaRadius,
             double drill, const std::string& pin, bool withVia);
    double need(const std::string& a, const std::string& b) const;

    // Pad figures.
    static int padLayer(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad);
    static AIGeom::Vec centreOf(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad);
    double stubWidth(const AIPcbMetrics::Pad& pad) const;
    static std::map<std::string, int> ownPads(const AIPcbMetrics::Part& part);
};

} // namespace AIFanout::detail

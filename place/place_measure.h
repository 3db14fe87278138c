#pragma once
// Measures of a finished placement: the connector seat test, the passive test, the least
// distance of a box and a segment, and the placement quality report. Millimetres, +Y down.

#include <string>
#include <utility>
#include <vector>

#include "board/board_definition.h"
#include "board/geom_basic.h"
#include "board/pcb_metrics.h"
#include "place/pcb_explain.h"
#include "place/placer.h"

namespace AIPcbRules {
struct Rules;
}

namespace AIPlaceMeasure {

// Why the connector is not seated at an edge with its mating face out, within `reachMm` of
// an edge; empty when it is.
std::string seatProblem(const AIPcbMetrics::Part& part, const std::vector<AIPcbExplain::Edge>& edges, double reachMm);

// A two-pad resistor, capacitor, inductor, diode, LED or fuse that is no board graphic.
bool isPassive(const AIPcbMetrics::Part& part);

// Least distance between the box and the segment a-b; 0 when they touch or cross.
double boxSegment(double minX, double minY, double maxX, double maxY, double ax, double ay, double bx, double by);

struct Options {
    std::vector<AIPcbPlacer::Group> groups; // empty: each part's own group text
    double alignMm = 0.02;
    double reachMm = 8;
    double edgeMm = 1.5;
    double decouplingMm = 3;
    double cellMm = 0.5;
    int maxNetPins = 64;
};

struct GroupStat {
    std::string name;
    int parts = 0;
    int top = 0;
    int bottom = 0;
    int side = 0;
    double area = 0;
    double hullArea = 0;
    double fill = 0;
    int foreign = 0;
    int passives = 0;
    double share = 0;
};

struct Report {
    int parts = 0;
    int top = 0;
    int bottom = 0;
    int overlaps = 0;
    int offBoard = 0;
    std::vector<std::string> offBoardRefs;
    int passives = 0;
    int aligned = 0;
    int offAxis = 0;
    double turnedShare = 0;
    std::vector<GroupStat> groups;
    double fill = 0;
    int foreign = 0;
    int decoupled = 0;
    int farDecoupling = 0;
    double decouplingMedian = 0;
    double decouplingP90 = 0;
    double decouplingWorst = 0;
    std::vector<std::string> furthest;
    int connectors = 0;
    int seated = 0;
    std::vector<std::string> unseated;
    double wireMm = 0;
    int nets = 0;
    int links = 0;
    int crossings = 0;
    std::vector<std::pair<std::string, double>> longest;
    int partsInWay = 0;
    int linksAcross = 0;
    double detourMm = 0;
    double rudyOverflow = 0;
    double boardArea = 0;
    double coverTop = 0;
    double coverBottom = 0;
    double squareTop = 0;
    double squareBottom = 0;
    int rules = 0;
    int rulesHold = 0;
    int rulesBrokenLevel2 = 0;
    std::vector<std::string> broken;
    // The options' figures the text states.
    double alignMm = 0.02;
    double reachMm = 8;
    double decouplingMm = 3;
};

Report measure(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
               const AIPcbRules::Rules& rules, const Options& options);

// The report in up to eight lines, each ending in "\n".
std::string describe(const Report& report);

// Corners of the convex hull, collinear points left out; fewer than 3 distinct points come
// back sorted.
std::vector<AIGeom::Vec> convexHull(std::vector<AIGeom::Vec> points);

} // namespace AIPlaceMeasure

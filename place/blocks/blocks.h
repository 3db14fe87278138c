#pragma once
// Block model of a board and its floorplans: parts become anchors with satellites attached
// by role, clusters gather into blocks (one a schematic sheet or placer group) joined by
// link weights and held by ties to parts that stay; the floorplan search gives every block
// a region of the board. Millimetres; maps and sets in byte order of their keys.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/board_definition.h"
#include "board/pcb_metrics.h"
#include "place/placer.h"

namespace AIPcbRules {
struct Rules;
}
namespace AIPcbRoles {
struct Analysis;
}

namespace AIPlace {

// ---- Block model ----------------------------------------------------------------------

struct Cluster {
    std::string anchor;                        // empty for an anchorless cluster
    std::vector<std::string> satellites;       // reference order
    std::map<std::string, std::string> roles;  // satellite -> role word
    std::map<std::string, std::string> pins;   // satellite -> anchor pad it serves ("" for none)
    std::map<std::string, std::string> leads;  // follower -> lead of its anchorless keep-together group
    std::string sheet;                         // block name; empty when in no block
    double area = 0;                           // courtyards of anchor and satellites; 0 anchorless
};

struct Block {
    std::string name;
    std::vector<unsigned> clusters;
    std::vector<std::string> parts;          // parts to place
    double area = 0;                         // courtyard area of `parts`
    std::map<std::string, double> ties;      // fixed part -> linking nets to it
};

struct Model {
    std::vector<Cluster> clusters;
    std::vector<Block> blocks;
    std::map<std::string, unsigned> blockOf;   // every part to place
    std::map<std::string, unsigned> clusterOf;
    std::vector<std::vector<double>> links;    // block x block link weights
    std::set<std::string> fixed;
    std::vector<std::string> notes;
};

// The part may be a satellite: a component of 1 to 4 pads that is no connector, switch or
// mechanical part.
bool isSatellite(const AIPcbMetrics::Part& part);

// The block model of the board; `intent` may be null.
Model build(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules,
            const std::vector<AIPcbPlacer::Group>& groups, const std::set<std::string>& fixed,
            const AIPcbIntent::Intent* intent);

// The model as text, lines ending in "\n".
std::string describe(const Model& model);

// ---- Separations ----------------------------------------------------------------------

struct Separation {
    std::string a;
    std::string b;     // empty for an edge rule
    double minMm = 0;  // 0: none
    double maxMm = 0;  // 0: none
    std::string edge;  // edge word of an edge rule
    std::string why;
    std::string net;   // net of a circuit rule
};

// Keep-apart rules, heat-source pairs, keep-together pairs and edge placements, in that order.
std::vector<Separation> separationsOf(const AIPcbIntent::Intent& intent);
// The "pads_close" and "edge" constraints of the circuit reading.
std::vector<Separation> circuitTiesOf(const AIPcbRoles::Analysis& analysis);

// ---- Floorplans -----------------------------------------------------------------------

struct Region {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    int side = 0; // 0 top, 31 bottom
};

struct Floorplan {
    std::string name;    // "A" for the best, then "B", "C"
    std::string variant; // "wire", "hub" or "edges"
    std::vector<Region> regions;   // one a block, model order
    std::vector<std::string> notes; // one a block
    double linkMm = 0;
    double tieMm = 0;
    double offBoardMm2 = 0;
    double sharedMm2 = 0;
    double wireMm = 0;
};

struct Plan {
    Model model;
    std::vector<Floorplan> floorplans;
    std::uint64_t chosen = 0;
    AIPcbPlacer::Result result;
};

struct FloorplanOptions {
    struct Apart {
        unsigned a = 0;
        unsigned b = 0;
        double minMm = 0;
    };

    int count = 3;
    int seed = 1;
    int iterations = 40000;
    double fill = 0.85;
    double minSpread = 1.5;
    double maxSpread = 3.5;
    double cellMm = 0; // 0 or less: automatic
    std::vector<Apart> apart;
    double apartWeight = 20.0;
};

inline constexpr double kAspects[5] = {0.5, 0.67, 1, 1.5, 2};

// One side of the board rasterised: cells off the outline, under a keepout that bars parts
// or under a part that stays are blocked, with a summed-area table over them.
struct FreeMap {
    double originX = 0;
    double originY = 0;
    double cell = 1;
    int cols = 1;
    int rows = 1;
    std::vector<double> blockedSums; // (cols + 1) x (rows + 1), row-major
    double freeMm2 = 0;

    // Area of the rectangle off the free board, mm2.
    double blockedArea(double x0, double y0, double x1, double y1) const;
};

// `side` 0 or 31. The cell grows when the raster would exceed its cell limit.
FreeMap freeMap(const Model& model, const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def,
                int side, double cell);

// Best first, at most `count` (at least one); empty when the model has no blocks.
std::vector<Floorplan> floorplans(const Model& model, const AIPcbMetrics::Board& board,
                                  const AIBoardDefinition::Definition& def, const FloorplanOptions& options);

// One floorplan as text, lines ending in "\n".
std::string describe(const Floorplan& floorplan, const Model& model);

} // namespace AIPlace

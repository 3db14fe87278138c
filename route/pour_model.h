#pragma once
// The copper a pour or a plane of one net really gets, layer by layer: its connected
// pieces, the net's copper items each piece touches, a raster per layer that maps a point
// to the piece under it, crumbs dropped and the area kept. Millimetres; the board is only
// read.

#include "board/geom.h"
#include "board/pcb_metrics.h"
#include "route/grid_router.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace AIRoute {

// One layer's raster of pieces at 0.1 mm cells. Column floor((x - originX) / cell), row
// floor((y - originY) / cell); a cell holds the piece number (an index into the model's
// `joins`) or -1.
struct RegionMask {
    int layer = 0;
    double originX = 0;
    double originY = 0;
    double cell = 0.1;
    int nx = 0;
    int ny = 0;
    std::vector<int> cells; // ny rows of nx values
};

struct PourInput {
    std::string net;
    std::vector<int> layers;
    double clearance = 0;     // of a zone that states none; least clearance to other copper; relief gap
    double edgeClearance = 0; // kept from the outline and cutouts
    double spokeWidth = 0.381;
    double minArea = 2.0; // mm2; outer rings under 1.15 times this are crumbs
    // Clearance between the pour's net and another (empty for copper of no net); when
    // unset, `clearance` is taken for every net.
    std::function<double(const std::string&)> clearanceTo;
    double viaRadius = 0.3; // the via the masks must fit
    bool wantIslands = false;
    // Read between the model's steps, layer by layer: once passed the model throws
    // std::runtime_error. None by default.
    AIPcbRouter::Deadline deadline;
};

struct PourModel {
    std::vector<std::vector<int>> joins; // per piece: copper item indices whose anchor lies in it
    std::vector<RegionMask> masks;       // one per modelled layer
    int pieces = 0;
    int crumbs = 0;
    double area = 0; // mm2
    std::vector<std::pair<int, AIPcbMetrics::Island>> islands; // per piece, only when asked
    // Sentences on input that was passed over (coordinates not finite or out of range, a
    // raster too large to build).
    std::vector<std::string> warnings;
};

// The pour of `input.net` on each of `input.layers`, around the copper of `copper` (whose
// item indices `joins` names). BV_POUR_DEBUG (a folder) receives one SVG picture per layer.
// Throws std::runtime_error once `input.deadline` has passed.
PourModel modelPour(const AIGeom::Copper& copper, const AIPcbMetrics::Board& board,
                    const AIBoardDefinition::Definition& definition, const PourInput& input);

// The plane of `net` on `layer` from its zones, or the whole board area when the net has
// no zone there and `wholeBoard` is set. One mask at most; every piece joins nothing.
PourModel modelPlane(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                     const std::string& net, int layer, bool wholeBoard, double edgeClearance, double viaRadius);

} // namespace AIRoute

#pragma once
// Helpers of the plane plan shared by its sources and tests.

#include <string>
#include <vector>

#include "board/geom.h"
#include "board/text.h"

namespace AIPcbPlanes::detail {

// A pad of one rail of a split plane: ref "." pad name and its box on the board.
struct RailPad {
    std::string name;
    AIGeom::Bounds box;
};

// The islands of one rail; `islands` appends, so one value collects a whole recursion.
struct Islands {
    std::vector<AIGeom::Bounds> boxes;
    std::vector<std::string> apart;    // pads of the rail that stand apart and get no island
    std::vector<std::string> blockers; // pads of other rails no cut could free an island of
};

// Carves island rectangles for the pads `subset` of `pads` out of the layer: clusters within
// `link`, each cluster's box grown by `grow` and clipped to `bounds`, then cut side by side
// until no pad of `others` lies within 0.5 of it while it still holds the cluster grown by
// `keep`. A blocked cluster is tried again at half the link distance, down to 1.
void islands(const std::vector<RailPad>& pads, const std::vector<int>& subset, const std::vector<RailPad>& others,
             double link, const AIGeom::Bounds& bounds, double grow, double keep, Islands& out);

// Edge gap of two boxes: hypot of the per-axis gaps, 0 when they overlap.
double boxGap(const AIGeom::Bounds& a, const AIGeom::Bounds& b);

// Fixed notation with `decimals` decimals, as a fixed-format stream writes it.
inline std::string mm(double v, int decimals) { return AIText::fixedStream(v, decimals); }

} // namespace AIPcbPlanes::detail

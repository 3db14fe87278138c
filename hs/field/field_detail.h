#pragma once
// Meshes and extrapolation of the field solver.

#include "hs/field/field.h"

#include <cstdint>
#include <vector>

namespace HS::Field::detail {

// The mesh of one level: nodes at every crossing, node (k, j) at j * nx + k.
struct Grid {
    std::vector<double> x, y;
    int nx = 0, ny = 0;
};

// Graded lines from lo to hi through every key line: cells of hmin at the refinement points,
// growing by `ratio` away from them up to hmax. Empty when the steps make no progress or the
// axis would hold more lines than any mesh may.
std::vector<double> axis(double lo, double hi, std::vector<double> keys, const std::vector<double>& refine,
                         double hmin, double ratio, double hmax);

// Key lines and refinement points of a problem, collected once per solve.
struct MeshPlan {
    std::vector<double> keysX, keysY, refineX, refineY;
};
MeshPlan meshPlan(const Problem& problem);
// The grid of level k (0 the coarsest).
Grid levelGrid(const Problem& problem, const MeshPlan& plan, int level);

// The work (nodes x iterations) the levels after the solved ones are expected to take: each
// level's iterations grow by the last observed ratio (1.3 to 3; 1.3 after one level).
std::int64_t predictedWork(const std::vector<Grid>& grids, const std::vector<Level>& solved);

// Richardson extrapolation of a sequence of mesh results, coarsest first, ratio 2.
double richardson(const std::vector<double>& v);

} // namespace HS::Field::detail

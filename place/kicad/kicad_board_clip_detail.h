#pragma once
// What the KiCad reader's calls into the polygon library cost, for the sources that make
// them: the work is shapeWork's (kicad_board_detail.h), taken before the call.

#include <vector>

#include <clipper2/clipper.h>

#include "place/kicad/kicad_board_detail.h"

namespace AIChannelReuse::detail {

// The decimals the reader's polygon library calls keep (1e-5 mm).
inline constexpr int kClipDecimals = 5;
// Takes from `work` what a boolean operation of the paths as they stand costs; false, the
// work left as it was, past it.
bool chargeUnion(const Clipper2Lib::PathsD& paths, double& work);
// Takes from `work` what growing the paths by `half` with round joins costs (round ends for
// open paths); false, the work left as it was, past it.
bool chargeOffset(const Clipper2Lib::PathsD& paths, double half, bool open, double& work);
// The arc tolerance of round joins and ends of radius `half`, in the library's scaled units
// at kClipDecimals: kChordMm, more past about 1 m.
double joinTolerance(double half);
// Rings without holes whose union is the non-zero fill of the paths, within the polygon
// library's 1e-5 mm: the area cut by lines x = c through its holes until no piece has one. The
// work as areaPieces (kicad_board_detail.h).
Pieces holeFreePieces(const Clipper2Lib::PathsD& area, double& work, std::vector<AIPcbMetrics::Ring>& out);

} // namespace AIChannelReuse::detail

#pragma once
// What the KiCad reader's calls into the polygon library cost, for the sources that make
// them: the work is shapeWork's (kicad_board_detail.h), taken before the call.

#include <clipper2/clipper.h>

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

} // namespace AIChannelReuse::detail

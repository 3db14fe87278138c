#pragma once
// Alike-part internals shared by their source and tests.

#include <cstddef>

namespace AIPlaceAlign::detail {

// Score of laying n members of pitch pitchX x pitchY in c columns on a board of aspect
// (width / height) `aspect`: how far the grid's shape is from the board's, plus 0.35 a
// cell left empty. The lowest wins.
double columnScore(double pitchX, double pitchY, std::size_t n, std::size_t c, double aspect);

} // namespace AIPlaceAlign::detail

#pragma once
// Internals of the copper geometry kernel shared by board/'s geometry sources and tests.

#include <vector>

#include "board/geom.h"

namespace AIGeom::detail {

// Every copper shape the pad puts on the layer (several only for multi-ring custom pads).
std::vector<Shape> padShapes(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad, int layer);

} // namespace AIGeom::detail

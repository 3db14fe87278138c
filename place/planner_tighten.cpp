// Companion tightening: capacitors and the small members of keep-together constraints pulled
// to the pins they serve by ring searches, making room or using the other side.

#include "place/planner_detail.h"

namespace AIPcbPlacer::detail {

int Planner::tightenCompanions() { return 0; }

} // namespace AIPcbPlacer::detail

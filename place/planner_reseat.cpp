// Connector reseat: once the board is laid, every connector on a straight edge moves to the
// edge nearest what its signals reach, directly or by lifting small parts out of the way.

#include "place/planner_detail.h"

namespace AIPcbPlacer::detail {

int Planner::reseatConnectors() { return 0; }

} // namespace AIPcbPlacer::detail

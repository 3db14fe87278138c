#pragma once
// Name tests of the power analysis shared by design/ sources.

#include <string>

namespace AIGraph::detail {

// Ground by name alone: GND, VSS, AGND, DGND, PGND prefixes (any case) or exactly 0V.
bool groundByName(const std::string& name);
// Leading letters, upper-cased (RV12 -> RV).
std::string refPrefix(const std::string& ref);

} // namespace AIGraph::detail

#pragma once
// Checks of design components against their contracts, as findings with source "contract".

#include "design/contracts.h"
#include "design/design_graph.h"

#include <string>
#include <vector>

namespace AIGraph {

// Contract findings of the whole design, or of the one component `onlyRef` names.
// Pins one generation of the store for the whole check.
std::vector<Finding> contractFindings(const Design& design, const ContractStore& store, const std::string& onlyRef);
// The same over a generation the caller already pinned.
std::vector<Finding> contractFindings(const Design& design, const ContractSet& contracts, const std::string& onlyRef);

} // namespace AIGraph

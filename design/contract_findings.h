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

// Appends the whole design's contract findings to its findings, unsorted.
void checkContracts(Design& design, const ContractStore& store);
void checkContracts(Design& design, const ContractSet& contracts);

// Two-pin parts whose reference begins with `letter`, one pin on each net, in design order.
std::vector<const Component*> bridges(const Design& design, const std::string& netA, const std::string& netB,
                                      char letter);

} // namespace AIGraph

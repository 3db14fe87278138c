#pragma once
// Contract texts for the agent and the check of one component against its contract.
// Each states how well a requirement is established and, when nothing is known, the
// ways forward.

#include "design/contracts.h"
#include "design/design_graph.h"

#include <string>

namespace AIGraph {

// The contract of the part `selector` names on the open design (a reference, else a part name).
std::string describeContract(const Design& design, const ContractStore& store, const std::string& selector);
// The contract of a part name, without a design.
std::string describeContractForPart(const ContractStore& store, const std::string& name);
std::string checkComponent(const Design& design, const ContractStore& store, const std::string& reference);

} // namespace AIGraph

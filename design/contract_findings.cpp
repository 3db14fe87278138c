#include "design/contract_findings.h"

namespace AIGraph {

std::vector<Finding> contractFindings(const Design& design, const ContractStore& store, const std::string& onlyRef) {
    const ContractStore::Generation pinned = store.snapshot();
    return contractFindings(design, *pinned, onlyRef);
}

// The clause checks are not wired in yet: no contract findings.
std::vector<Finding> contractFindings(const Design&, const ContractSet&, const std::string&) { return {}; }

} // namespace AIGraph

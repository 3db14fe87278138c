#pragma once
// Joins a design component to its contract: the part query the store resolves, and the
// component pins one contract clause applies to.

#include "design/contracts.h"
#include "design/design_graph.h"

#include <string>
#include <vector>

namespace AIGraph {

struct ClauseTarget {
    std::string number;
    std::string net;   // empty: the pin is not connected
    std::string name;  // the contract's pin name, else the component pin's
};

ContractStore::PartQuery contractQuery(const Component& component);

// Pins the clause selects: by role first, then (when `byName`) by pin-name pattern;
// each pin number once.
std::vector<ClauseTarget> clauseTargets(const Component& component, const Contract& contract,
                                        const ContractClause& clause, bool byName);

// Whole-text match after ASCII upper-casing both; '*' any run, '?' one byte. Runs in
// time proportional to pattern length times text length at worst, without recursion.
bool wildcardMatch(const std::string& pattern, const std::string& text);

} // namespace AIGraph

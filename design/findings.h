#pragma once
// The design checker: structural findings of the schematic and PCB facts, then the
// contract findings and the circuit blocks, in one stable order by severity.

#include "design/contracts.h"
#include "design/design_graph.h"

#include <string>
#include <vector>

namespace AIGraph {

// Replaces the design's findings and blocks. `summarize` lets long lists collapse into one
// summary finding. A null store means the shared one; one generation is pinned for the run.
void computeFindings(Design& design, bool summarize, const ContractStore* store);
void computeFindings(Design& design, bool summarize, const ContractSet& contracts);

// Bootstrap and switch-node supply pin names (BST, VBOOT1, SWA, LXU ...).
bool floatingSupplyPin(const std::string& pinName);
// A net the schematic's No-Connect flag made: its name begins "unconnected-".
bool isExplicitNoConnect(const std::string& net);
// Code, U+001F, subject: what matches one finding across two runs.
std::string identity(const Finding& finding);

// Regulator blocks recognised from their chips' contracts, by archetype then anchor.
std::vector<BlockMatch> recognizeBlocks(const Design& design, const ContractStore& store);
std::vector<BlockMatch> recognizeBlocks(const Design& design, const ContractSet& contracts);
std::vector<Finding> blockFindings(const Design& design, const std::vector<BlockMatch>& blocks);
// Replaces the design's blocks and appends their findings.
void checkBlocks(Design& design, const ContractStore& store);
void checkBlocks(Design& design, const ContractSet& contracts);

} // namespace AIGraph

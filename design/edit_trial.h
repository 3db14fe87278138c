#pragma once
// Schematic edits tried on a copy of the design: what the checker sees them introduce and
// resolve, and the verdict.

#include "design/contracts.h"
#include "design/design_graph.h"

#include <nlohmann/json_fwd.hpp>

#include <set>
#include <string>
#include <vector>

namespace AIGraph {

struct EditOp {
    std::string kind;
    std::string ref;
    std::string libId;
    std::string value;
    std::string pin;
    std::string net;

    std::string describe() const;
};

struct EditResult {
    bool ok = false;
    std::string error;
    std::vector<Finding> introduced;
    std::vector<Finding> resolved;

    bool blocked() const;
    std::string verdict() const;
};

// An {"edits": [...]} object or the bare array. On failure sets `error` and answers empty.
std::vector<EditOp> parseEdits(const nlohmann::json& input, std::string& error);
// Never changes `design`; one store generation serves both checker runs and the lookups.
EditResult verifyEdits(const Design& design, const std::vector<EditOp>& edits, const ContractStore& store);
EditResult verifyEdits(const Design& design, const std::vector<EditOp>& edits, const ContractSet& contracts);

} // namespace AIGraph

#pragma once
// Internals of the contract texts; for design/ and its tests.

#include <string>

namespace AIGraph::detail {

// The ways forward when no contract is available.
std::string contractRoutes(const std::string& name);

} // namespace AIGraph::detail

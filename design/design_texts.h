#pragma once
// Compact texts through which the agent reads a design graph: a focused neighbourhood,
// a search, the tree of drawn blocks with the recognised circuits, and the guess of what
// a free-form sentence is about. Budgets count bytes.

#include "design/design_graph.h"

#include <cstddef>
#include <string>
#include <vector>

namespace AIGraph {

std::string focusContext(const Design& design, const std::string& selector, int hops, size_t budget);
std::string searchDesign(const Design& design, const std::string& query, size_t budget);
std::string blockList(const Design& design, size_t budget);
// Empty when the design has no recognised blocks.
std::string circuitSection(const Design& design);
// A selector focusContext accepts, or empty.
std::string detectSelector(const Design& design, const std::string& text);

} // namespace AIGraph

#pragma once
// Part identity internals: family stems, package keys and pin numbering schemes; for
// design/ and its tests.

#include <string>

#include "design/contracts.h"

namespace AIGraph::detail {

// Family stem of a part name (LM358DR -> LM358), or empty.
std::string familyBase(const std::string& name);
// Package family token or chip size code of a footprint id or filter, or empty.
std::string packageKey(const std::string& footprint);
// "dual", "quad", "array", or null when the key has no known scheme.
const char* numberingScheme(const std::string& key);
// The part's package and every package of the contract number pins in different schemes.
bool packageContradicts(const Contract& contract, const std::string& footprint);

} // namespace AIGraph::detail

#pragma once
// Readers shared by the contract file and the local overlay. Contract files are
// downloaded data: every text read from them is cleaned of line breaks and control
// bytes, files are size-limited, and shard paths are confined to the manifest's folder.

#include "design/contracts.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace AIGraph::detail {

// Largest contract, shard or overlay file that is read; a larger one is unreadable.
constexpr std::uintmax_t kMaxContractFileBytes = 64ull * 1024 * 1024;

// Control bytes, C1 controls and Unicode line and paragraph separators become spaces.
std::string cleanText(const std::string& text);

// String member or the default; list member's string elements.
std::string str(const nlohmann::json& obj, const char* key, const std::string& def = "");
std::vector<std::string> strings(const nlohmann::json& obj, const char* key);
// A JSON integer that fits 32 bits; nothing for any other value.
std::optional<int32_t> int32Member(const nlohmann::json& obj, const char* key);
bool schemaIsOne(const nlohmann::json& root);

ContractClause readClause(const nlohmann::json& obj);
// The clauses of an entry's array member, as read (severities untouched).
std::vector<ContractClause> readClauses(const nlohmann::json& entry, const char* key);
ContractPin readPin(const nlohmann::json& obj);
void readDomains(const nlohmann::json& entry, Contract& contract);
// The members both files share: name, class, archetype, pins, companions, rules, domains.
void readEntry(const nlohmann::json& entry, Contract& contract);
// "info" and "error" stay; every other text becomes "warning".
std::string foldSeverity(const std::string& severity);

ContractStore::Stamp stampOf(const std::string& path);
// Reads a whole file of at most kMaxContractFileBytes; false when it cannot.
bool readFile(const std::string& path, std::string& out);
// Parses a file; false when it cannot be read or is not JSON (message in `error` when given).
bool readJsonFile(const std::string& path, nlohmann::json& out, std::string* error);

} // namespace AIGraph::detail

namespace AIGraph {
// Adds one Published contract per member; an id already present keeps its contract.
void readParts(const nlohmann::json& parts, std::map<std::string, Contract>& contracts);
} // namespace AIGraph

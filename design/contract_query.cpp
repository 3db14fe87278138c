/*
 * Connects design components with contracts: it builds the query used to resolve a part, and picks
 * the component pins that a clause applies to. Pin names are compared with clause patterns by the
 * wildcard matcher here, which also serves the net conditions of clauses.
 */
#include "design/contract_query.h"

#include <set>

namespace AIGraph {

ContractStore::PartQuery contractQuery(const Component& c) {
    ContractStore::PartQuery q;
    q.libId = c.libId;
    q.reference = c.ref;
    q.value = c.value;
    q.footprint = c.footprint;
    q.pins.reserve(c.pins.size());
    for (const Pin& p : c.pins) q.pins.emplace_back(p.number, p.name);
    return q;
}

namespace {

char up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

bool wildcardMatch(const std::string& pattern, const std::string& text) {
    // Greedy scan that only ever returns to the most recent '*': no exponential backtracking.
    size_t p = 0, t = 0;
    size_t star = std::string::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || up(pattern[p]) == up(text[t]))) {
            ++p;
            // With "A*B" on "ACBB", the star first covers nothing, then "C", and the B matches too
            // early with text left over. The scan returns to the star, lets it cover "CB" and
            // matches the last B.
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<ClauseTarget> clauseTargets(const Component& component, const Contract& contract,
                                        const ContractClause& clause, bool byName) {
    std::set<std::string> taken;
    std::vector<ClauseTarget> out;
    auto take = [&](const std::string& number, const std::string& name) {
        // The first selection of a number wins. Roles are handled before patterns, so a pin chosen
        // by both keeps the contract's name. Contract pins that the component lacks are left out.
        if (!taken.insert(number).second) return;
        for (const Pin& p : component.pins)
            if (p.number == number) {
                out.push_back({number, p.net, name.empty() ? p.name : name});
                return;
            }
    };
    for (const std::string& role : clause.roles)
        for (const ContractPin& cp : contract.pins)
            if (cp.role == role) take(cp.number, cp.name);
    if (byName)
        for (const std::string& pattern : clause.pins)
            for (const Pin& p : component.pins)
                if (wildcardMatch(pattern, p.name)) take(p.number, p.name);
    return out;
}

} // namespace AIGraph

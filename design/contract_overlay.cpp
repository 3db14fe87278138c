/*
 * Merges a local JSON file of researched parts into a contract set. An entry whose id is already
 * in the set, or whose part name leads to a Published contract, only fills gaps in that contract;
 * any other entry becomes a new Local contract. Clauses taken from the file pass through the local
 * severity cap, which weighs citation and confirmation. The path and stamp recorded on the way let
 * the store notice later edits.
 */
#include "design/contract_readers_detail.h"

#include <nlohmann/json.hpp>

#include <set>

using nlohmann::json;

namespace AIGraph {

namespace {

using namespace detail;

std::string upper(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// A local clause marked "error" keeps that severity only with both a citation and a confirmer.
// With one of them it becomes "warning", with neither "info".
void capClause(ContractClause& c, bool confirmed) {
    c.severity = capSeverity(ContractOrigin::Local, c.severity, !c.citation.empty(), confirmed);
}

} // namespace

namespace detail {

// Adds an overlay entry's researched additions to an existing contract; never replaces
// what the contract already says. True when something was added.
bool supplementRatings(Contract& contract, const json& entry) {
    const bool confirmed = !str(entry, "confirmed_by").empty();
    const std::string author = str(entry, "authored_by");
    bool changed = false;

    // Holds the pins that already have a voltage rule before the merge. It is not extended in the
    // loop, so clauses of the same entry do not block one another.
    std::set<std::string> rated;
    for (const ContractClause& r : contract.rules)
        if (r.kind == "max_voltage") rated.insert(r.pins.begin(), r.pins.end());
    for (ContractClause c : readClauses(entry, "rules")) {
        if (c.kind != "max_voltage" || !(c.hasVMin || c.hasVMax)) continue;
        // A clause with neither pins nor roles would select no pin at all.
        if (c.pins.empty() && c.roles.empty()) continue;
        bool overlaps = false;
        // One pin already rated is enough to drop the whole clause, so a researched range does not
        // compete with an existing one. Pin texts are compared as written, without expanding
        // wildcards.
        for (const std::string& p : c.pins) overlaps = overlaps || rated.count(p);
        if (overlaps) continue;
        capClause(c, confirmed);
        if (c.why.empty()) c.why = "Researched supply range (local, " + author + ")";
        contract.rules.push_back(std::move(c));
        changed = true;
    }

    // Second pass, for conditional clauses of both lists; voltage rules were dealt with above and
    // unconditional clauses are ignored. Kind, pins and condition together identify a clause, so a
    // different severity or citation does not make it new. Additions join the list being searched,
    // which also drops repeats within the entry.
    for (auto [key, list] : {std::pair{"companions", &contract.companions}, std::pair{"rules", &contract.rules}}) {
        for (ContractClause c : readClauses(entry, key)) {
            if (c.whenNetHas.empty() || c.kind == "max_voltage") continue;
            bool present = false;
            for (const ContractClause& have : *list)
                present = present || (have.kind == c.kind && have.pins == c.pins && have.whenNetHas == c.whenNetHas);
            if (present) continue;
            capClause(c, confirmed);
            list->push_back(std::move(c));
            changed = true;
        }
    }

    if (entry.is_object()) {
        auto pins = entry.find("pins");
        if (pins != entry.end() && pins->is_array()) {
            for (const json& p : *pins) {
                const std::string number = str(p, "number"), domain = str(p, "domain");
                if (number.empty() || domain.empty()) continue;
                // Sets a domain only on pins that have none. This must come before the domains are
                // merged, because a new domain is accepted only if some pin refers to it.
                for (ContractPin& cp : contract.pins)
                    if (cp.number == number && cp.domain.empty()) {
                        cp.domain = domain;
                        changed = true;
                    }
            }
        }
    }

    // Reads into a scratch contract so that the entry's domains can be compared one by one with
    // the existing ones.
    Contract read;
    readDomains(entry, read);
    for (ContractDomain& d : read.domains) {
        if (!(d.hasVMin || d.hasVNom || d.hasVMax)) continue;
        d.researched = true;
        d.confirmed = confirmed;
        ContractDomain* have = nullptr;
        for (ContractDomain& existing : contract.domains)
            if (existing.id == d.id) {
                have = &existing;
                break;
            }
        // Fills only the missing voltages. With an existing minimum of 3.0 and no maximum, an
        // entry giving 2.7 and 3.6 adds just the 3.6. A new minimum or maximum marks the domain as
        // researched; a nominal value alone does not.
        if (have) {
            bool range = false;
            if (!have->hasVMin && d.hasVMin) {
                have->vMin = d.vMin;
                have->hasVMin = true;
                range = true;
            }
            if (!have->hasVMax && d.hasVMax) {
                have->vMax = d.vMax;
                have->hasVMax = true;
                range = true;
            }
            if (!have->hasVNom && d.hasVNom) {
                have->vNom = d.vNom;
                have->hasVNom = true;
                changed = true;
            }
            if (range) {
                have->researched = true;
                have->confirmed = confirmed;
                changed = true;
            }
            if (have->citation.empty()) have->citation = d.citation;
            continue;
        }
        bool used = false;
        // A domain that no pin uses would have no effect on the part, so it is dropped.
        for (const ContractPin& p : contract.pins) used = used || p.domain == d.id;
        if (!used) continue;
        if (d.kind.empty()) d.kind = "supply";
        contract.domains.push_back(std::move(d));
        changed = true;
    }
    return changed;
}

} // namespace detail

size_t ContractStore::applyOverlay(const std::string& path, ContractSet& into) {
    // Recorded before reading, so an absent or malformed file is also remembered and is not taken
    // for a change on each staleness check.
    overlayPath_ = path;
    overlayStamp_ = stampOf(path);
    json root;
    if (!readJsonFile(path, root, nullptr)) return 0;
    if (!root.is_object() || !schemaIsOne(root)) return 0;
    auto parts = root.find("parts");
    if (parts == root.end() || !parts->is_object()) return 0;

    size_t count = 0;
    for (const auto& [rawKey, entry] : parts->items()) {
        const std::string key = cleanText(rawKey);
        if (auto it = into.contracts.find(key); it != into.contracts.end()) {
            if (supplementRatings(it->second, entry)) ++count;
            continue;
        }
        auto colon = key.find(':');
        Contract* published = nullptr;
        // Tries the part after the first colon, then the entry's name: "Lib:PART1" is looked up as
        // "PART1". A name that leads to a Local contract is passed over.
        for (const std::string& candidate : {colon == std::string::npos ? key : key.substr(colon + 1), str(entry, "name")}) {
            if (candidate.empty()) continue;
            auto name = into.byName.find(upper(candidate));
            if (name == into.byName.end()) continue;
            auto c = into.contracts.find(name->second);
            if (c != into.contracts.end() && c->second.origin == ContractOrigin::Published) {
                published = &c->second;
                break;
            }
        }
        if (published) {
            if (supplementRatings(*published, entry)) ++count;
            continue;
        }

        Contract c;
        c.id = key;
        c.origin = ContractOrigin::Local;
        readEntry(entry, c);
        c.authoredBy = str(entry, "authored_by");
        c.datasheetUrl = str(entry, "datasheet_url");
        c.confirmedBy = str(entry, "confirmed_by");
        // confirmedBy must be filled in before this point, since the cap depends on it.
        for (ContractClause& cl : c.companions) capClause(cl, !c.confirmedBy.empty());
        for (ContractClause& cl : c.rules) capClause(cl, !c.confirmedBy.empty());
        // Has to precede the move of `c` below. emplace leaves a name that is already indexed with
        // its present owner.
        if (!c.name.empty()) into.byName.emplace(upper(c.name), c.id);
        into.contracts.emplace(c.id, std::move(c));
        ++count;
    }
    // Reindexes once, after all entries, and only if one of them changed the set.
    if (count > 0) into.indexFamilies();
    return count;
}

} // namespace AIGraph

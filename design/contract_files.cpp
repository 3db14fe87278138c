/*
 * Loads part contracts from JSON into a ContractSet, from a single file or from a manifest whose
 * shards lie in its own folder. loadLocked builds a fresh set through readContractFile, which
 * checks the schema, passes parts to readParts, and then fills the name indexes. The small readers
 * fall back to defaults for absent or mistyped members, so one bad member does not reject its
 * contract. A failure of the whole load leaves the set empty and the reason in lastError_.
 */
#include "design/contract_readers_detail.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

namespace fs = std::filesystem;
using nlohmann::json;

namespace AIGraph {

namespace detail {

// Turns control characters and Unicode line breaks into single spaces so that stored text stays on
// one line. Other bytes pass unchanged, and the result is never longer than the input, so the
// reserve is enough.
std::string cleanText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            // C2 leads both C1 controls and ordinary characters, so the second byte decides: C2 85
            // becomes one space, while C2 A0 is kept.
            out.push_back(' ');
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out.push_back(' ');  // C1 control, NEL included
            ++i;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out.push_back(' ');  // line and paragraph separators
            i += 2;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Gives the default for a non-object, an absent key or a value that is not a string. A present but
// empty string is returned as empty, not as the default.
std::string str(const json& obj, const char* key, const std::string& def) {
    if (!obj.is_object()) return def;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return def;
    return cleanText(it->get_ref<const std::string&>());
}

std::vector<std::string> strings(const json& obj, const char* key) {
    std::vector<std::string> out;
    if (!obj.is_object()) return out;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_array()) return out;
    // Elements that are not strings are dropped, so positions in the result may differ from those
    // in the array.
    for (const json& e : *it)
        if (e.is_string()) out.push_back(cleanText(e.get_ref<const std::string&>()));
    return out;
}

std::optional<int32_t> int32Member(const json& obj, const char* key) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(key);
    if (it == obj.end()) return std::nullopt;
    // The unsigned case must come first, because the library also reports unsigned values as
    // integers and reading a huge one as int64_t would change it. 3000000000 is above 2147483647
    // and gives no value.
    if (it->is_number_unsigned()) {
        const auto v = it->get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
        return static_cast<int32_t>(v);
    }
    if (it->is_number_integer()) {
        const auto v = it->get<int64_t>();
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return std::nullopt;
        return static_cast<int32_t>(v);
    }
    // Floating-point numbers end here, so 1.0 is not accepted where 1 is.
    return std::nullopt;
}

bool schemaIsOne(const json& root) {
    auto v = int32Member(root, "contract_schema");
    return v && *v == 1;
}

namespace {

// Leaves out untouched on failure, so the caller's field keeps its default and the returned flag
// tells whether the value was stated.
bool number(const json& obj, const char* key, double& out) {
    if (!obj.is_object()) return false;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number()) return false;
    out = it->get<double>();
    return true;
}

} // namespace

ContractClause readClause(const json& obj) {
    ContractClause c;
    c.id = str(obj, "id");
    c.kind = str(obj, "kind");
    c.scope = str(obj, "scope", "device");
    c.severity = str(obj, "severity", "warning");
    c.value = str(obj, "value");
    c.why = str(obj, "why");
    c.citation = str(obj, "citation");
    c.pins = strings(obj, "pins");
    c.roles = strings(obj, "roles");
    c.whenNetHas = strings(obj, "when_net_has");
    if (obj.is_object()) {
        // Some members may sit under params instead. The scope there overrides the outer one,
        // while when_net_has is used only if the outer list came out empty.
        auto params = obj.find("params");
        if (params != obj.end() && params->is_object()) {
            c.againstRoles = strings(*params, "against_roles");
            if (c.whenNetHas.empty()) c.whenNetHas = strings(*params, "when_net_has");
            auto scope = params->find("scope");
            if (scope != params->end() && scope->is_string()) c.scope = cleanText(scope->get_ref<const std::string&>());
            c.hasVMin = number(*params, "v_min", c.vMin);
            c.hasVMax = number(*params, "v_max", c.vMax);
        }
    }
    // An absent or out-of-range count keeps the default of the clause type.
    if (auto count = int32Member(obj, "count")) c.count = *count;
    return c;
}

ContractPin readPin(const json& obj) {
    ContractPin p;
    p.number = str(obj, "number");
    p.name = str(obj, "name");
    p.role = str(obj, "role");
    p.domain = str(obj, "domain");
    p.required = str(obj, "required");
    p.pull = str(obj, "pull");
    p.polarity = str(obj, "polarity");
    return p;
}

std::vector<ContractClause> readClauses(const json& entry, const char* key) {
    std::vector<ContractClause> out;
    if (!entry.is_object()) return out;
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_array()) return out;
    // Each array element yields a clause, even one that is not an object; that one carries only
    // defaults.
    for (const json& c : *it) out.push_back(readClause(c));
    return out;
}

// Pins and domains are appended, not replaced, so c has to be a fresh contract.
void readEntry(const json& entry, Contract& c) {
    c.name = str(entry, "name");
    c.partClass = str(entry, "class");
    c.archetype = str(entry, "archetype");
    if (entry.is_object()) {
        auto pins = entry.find("pins");
        if (pins != entry.end() && pins->is_array())
            for (const json& p : *pins) c.pins.push_back(readPin(p));
    }
    c.companions = readClauses(entry, "companions");
    c.rules = readClauses(entry, "rules");
    readDomains(entry, c);
}

void readDomains(const json& entry, Contract& contract) {
    if (!entry.is_object()) return;
    auto it = entry.find("domains");
    if (it == entry.end() || !it->is_array()) return;
    for (const json& d : *it) {
        ContractDomain dom;
        dom.id = str(d, "id");
        dom.kind = str(d, "kind");
        dom.ref = str(d, "ref");
        dom.citation = str(d, "citation");
        // The flag separates a stated 0 V from a voltage that was not given.
        dom.hasVNom = number(d, "v_nom", dom.vNom);
        dom.hasVMin = number(d, "v_min", dom.vMin);
        dom.hasVMax = number(d, "v_max", dom.vMax);
        contract.domains.push_back(std::move(dom));
    }
}

// Any other word, an empty one included, becomes a warning; "critical" would too.
std::string foldSeverity(const std::string& severity) {
    return severity == "info" || severity == "error" ? severity : "warning";
}

// Combines size and modification time so that a change in either shows. A file whose size cannot
// be read gives two zeros, and one without a readable time keeps its size with a zero time.
ContractStore::Stamp stampOf(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return {0, 0};
    const auto time = fs::last_write_time(path, ec);
    if (ec) return {static_cast<int64_t>(size), 0};
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    return {static_cast<int64_t>(size), static_cast<int64_t>(ns)};
}

bool readFile(const std::string& path, std::string& out) {
    if (path.empty()) return false;
    std::error_code ec;
    // Only regular files: a FIFO or device named by a downloaded file must not block a read.
    if (!fs::is_regular_file(path, ec) || ec) return false;
    const auto size = fs::file_size(path, ec);
    // The limit is tested before the buffer is allocated, so an oversized file costs no memory.
    if (ec || size > kMaxContractFileBytes) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(static_cast<size_t>(size), '\0');
    in.read(out.data(), static_cast<std::streamsize>(size));
    // If the file shrank after it was measured, the read stops early and only the bytes received
    // are kept.
    out.resize(static_cast<size_t>(in.gcount()));
    // The file may have grown since its size was taken: never read past the limit.
    if (in && in.peek() != std::char_traits<char>::eof()) return false;
    return true;
}

// Fills error only when parsing fails, not when the file cannot be read. After a parse failure out
// is reset to null, so no earlier content remains in it.
bool readJsonFile(const std::string& path, json& out, std::string* error) {
    std::string text;
    if (!readFile(path, text)) return false;
    try {
        out = json::parse(text);
    } catch (const json::exception& e) {
        if (error) *error = cleanText(e.what());
        out = json();
        return false;
    }
    return true;
}

namespace {

// The shard's path inside the manifest's folder, or empty when it is absolute, climbs
// with "..", or resolves (through links) outside that folder.
std::string confinedShardPath(const fs::path& manifestDir, const std::string& file) {
    const fs::path rel(file);
    // All three tests are needed on Windows, where C:x has a root name and \x a root directory
    // although neither is absolute.
    if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return "";
    for (const fs::path& part : rel)
        if (part == "..") return "";
    std::error_code ec;
    // Both paths are resolved before they are compared; otherwise a link inside the folder could
    // point elsewhere and still look contained.
    const fs::path base = fs::weakly_canonical(manifestDir.empty() ? fs::path(".") : manifestDir, ec);
    if (ec) return "";
    const fs::path target = fs::weakly_canonical(base / rel, ec);
    if (ec) return "";
    // For base /a/b and shard s/x.json this is s/x.json. A first element of ".." means the target
    // left the folder, and "." means the name resolves to the folder itself.
    const fs::path inside = target.lexically_relative(base);
    if (inside.empty() || *inside.begin() == ".." || inside == ".") return "";
    return target.string();
}

void readIndex(const json& root, const char* key, std::map<std::string, std::string>& index) {
    auto it = root.find(key);
    if (it == root.end() || !it->is_object()) return;
    // Two names that become equal after cleaning keep the first entry, since emplace does not
    // overwrite.
    for (const auto& [name, value] : it->items())
        if (value.is_string()) index.emplace(cleanText(name), cleanText(value.get_ref<const std::string&>()));
}

} // namespace

} // namespace detail

void readParts(const json& parts, std::map<std::string, Contract>& contracts) {
    using namespace detail;
    if (!parts.is_object()) return;
    for (const auto& [key, entry] : parts.items()) {
        Contract c;
        c.id = cleanText(key);
        // The first contract with an id wins. The map is shared by all shards of a load, so an
        // earlier shard takes precedence over a later one.
        if (contracts.count(c.id)) continue;
        c.origin = ContractOrigin::Published;
        readEntry(entry, c);
        if (entry.is_object()) {
            auto pkg = entry.find("package");
            if (pkg != entry.end() && pkg->is_object()) {
                c.footprint = str(*pkg, "footprint");
                if (auto n = int32Member(*pkg, "pad_count")) c.padCount = *n;
                c.fpFilters = strings(*pkg, "fp_filters");
            }
        }
        // Severities are folded after readEntry, so published contracts carry only info, warning
        // or error.
        for (ContractClause& clause : c.companions) clause.severity = foldSeverity(clause.severity);
        for (ContractClause& clause : c.rules) clause.severity = foldSeverity(clause.severity);
        contracts.emplace(c.id, std::move(c));
    }
}

// Clears the given set first, and the failure returns below leave it empty.
bool ContractStore::readContractFile(const std::string& path, ContractSet& into) {
    using namespace detail;
    path_ = path;
    // Stamped before the read, so a change made while reading differs from the recorded stamp. A
    // failed load records its path and stamp as well.
    fileStamp_ = stampOf(path);
    into.contracts.clear();
    into.byName.clear();
    into.byReference.clear();
    lastError_.clear();

    std::string text;
    if (!readFile(path, text)) {
        lastError_ = "no contract file at " + cleanText(path);
        return false;
    }
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& e) {
        lastError_ = "contract file is not valid JSON: " + cleanText(e.what());
        return false;
    }
    if (!root.is_object() || !schemaIsOne(root)) {
        lastError_ = "unsupported contract schema; this build reads schema 1";
        return false;
    }
    auto shards = root.find("shards");
    // A shards array takes precedence over parts in the same file, which are then not read.
    if (shards != root.end() && shards->is_array()) {
        const fs::path dir = fs::path(path).parent_path();
        int read = 0;
        for (const json& shard : *shards) {
            const std::string file = str(shard, "file");
            if (file.empty()) continue;
            const std::string shardPath = confinedShardPath(dir, file);
            // Unusable shards are skipped without a message, so the rest of the library still
            // loads.
            if (shardPath.empty()) continue;
            json doc;
            if (!readJsonFile(shardPath, doc, nullptr)) continue;
            if (!doc.is_object()) continue;
            auto parts = doc.find("parts");
            if (parts == doc.end() || !parts->is_object()) continue;
            readParts(*parts, into.contracts);
            ++read;
        }
        // Only a load with no readable shard at all fails, which includes an empty shards array.
        if (read == 0) {
            lastError_ = "contract manifest names shards but none could be read";
            into.contracts.clear();
            return false;
        }
    } else {
        auto parts = root.find("parts");
        if (parts == root.end() || !parts->is_object()) {
            lastError_ = "contract file has no parts";
            return false;
        }
        readParts(*parts, into.contracts);
    }
    readIndex(root, "by_name", into.byName);
    readIndex(root, "by_reference", into.byReference);
    // Runs last because it works on the set once its contracts and indexes are filled.
    into.indexFamilies();
    return true;
}

// Builds the new set aside and swaps it in whole, so the current set is not edited in place. The
// swap happens on failure too, which replaces the earlier contracts with an empty set.
bool ContractStore::loadLocked(const std::string& path) {
    auto next = std::make_shared<ContractSet>();
    const bool ok = readContractFile(path, *next);
    current_ = std::move(next);
    return ok;
}

} // namespace AIGraph

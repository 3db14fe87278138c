#pragma once
// Component contracts: what one part requires of the circuit around it (pin roles,
// supply domains, companion parts, wiring rules), the store that holds them with its
// file loading and reload, and the rules that match a part to its contract.
//
// The store keeps its data as immutable generations (`ContractSet`). A load or reload
// builds a new generation and swaps it in; readers that hold a generation, or a
// `ContractMatch` (which carries its generation), keep reading it safely while another
// thread reloads. An engine call takes one `snapshot()` and uses it from its first
// lookup to its end, so all its lookups see the same contracts.

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace AIGraph {

enum class ContractOrigin : int32_t { Published = 0, Local = 1 };

struct ContractPin {
    std::string number;
    std::string name;
    std::string role;
    std::string domain;
    std::string required;
    std::string pull;
    std::string polarity;
};

struct ContractClause {
    std::string id;
    std::string kind;
    std::string scope = "device";
    std::string severity = "warning";
    std::string value;
    std::string why;
    std::string citation;
    int32_t count = 1;
    std::vector<std::string> pins;  // pin-name patterns, '*' and '?' wildcards
    std::vector<std::string> roles;
    std::vector<std::string> againstRoles;
    std::vector<std::string> whenNetHas;
    double vMin = 0;
    double vMax = 0;
    bool hasVMin = false;
    bool hasVMax = false;
};

struct ContractDomain {
    std::string id;
    std::string kind;
    std::string ref;
    double vMin = 0;
    double vNom = 0;
    double vMax = 0;
    bool hasVNom = false;
    bool hasVMin = false;
    bool hasVMax = false;
    std::string citation;
    bool researched = false;
    bool confirmed = false;
};

struct Contract {
    std::string id;
    std::string name;
    std::string partClass;
    std::string archetype;
    ContractOrigin origin = ContractOrigin::Published;
    std::string authoredBy;
    std::string datasheetUrl;
    std::string confirmedBy;
    std::vector<ContractPin> pins;
    std::vector<ContractClause> companions;
    std::vector<ContractClause> rules;
    std::vector<ContractDomain> domains;
    std::string footprint;
    int32_t padCount = 0;
    std::vector<std::string> fpFilters;

    // First pin whose number equals the text byte for byte, or null.
    const ContractPin* pin(const std::string& number) const;
};

struct ContractSet;

struct ContractMatch {
    enum Kind : uint32_t { None = 0, Class = 1, OtherPackage = 2, Own = 3 };
    const Contract* contract = nullptr;
    Kind kind = None;
    std::string via;  // the contract's name for OtherPackage, else empty
    // The generation `contract` points into; holding the match keeps it alive.
    std::shared_ptr<const ContractSet> generation;
};

class ContractStore {
public:
    struct PartQuery {
        std::string libId;
        std::string reference;
        std::string value;
        std::vector<std::pair<std::string, std::string>> pins;  // (number, name) in symbol order
        std::string footprint;
    };
    using Stamp = std::pair<int64_t, int64_t>;  // (size in bytes, modification time in ns)
    using Generation = std::shared_ptr<const ContractSet>;

    ContractStore();
    ContractStore(const ContractStore&) = delete;
    ContractStore& operator=(const ContractStore&) = delete;

    // Each takes the lock exclusively.
    bool load(const std::string& path);
    bool loadDefault();
    size_t loadLocalOverlay(const std::string& path);
    bool reloadIfStale();

    // Each takes the lock shared.
    bool loaded() const;
    size_t size() const;
    std::string error() const;
    std::vector<std::string> localIds() const;
    ContractMatch resolve(const PartQuery& query) const;
    ContractMatch resolve(const std::string& libId, const std::string& reference) const;
    // The current generation, never null. Pin one per engine call.
    Generation snapshot() const;

    // The process-wide store: loads the default files once, then on every call reloads
    // when a file's size or modification time changed. Never null, never destroyed.
    static ContractStore* shared();

    // The caller holds the lock exclusively.
    bool loadLocked(const std::string& path);
    bool loadDefaultLocked();
    size_t loadLocalOverlayLocked(const std::string& path);
    bool reloadIfStaleLocked();
    // The caller holds the lock shared or exclusively.
    ContractMatch resolveLocked(const PartQuery& query) const;

private:
    bool readContractFile(const std::string& path, ContractSet& into);
    size_t applyOverlay(const std::string& path, ContractSet& into);

    mutable std::shared_mutex mutex_;
    Generation current_;
    std::string path_;
    std::string overlayPath_;
    Stamp overlayStamp_{0, 0};
    Stamp fileStamp_{0, 0};
    std::string lastError_;
};

// One immutable generation of contracts with its indexes.
struct ContractSet : std::enable_shared_from_this<ContractSet> {
    std::map<std::string, Contract> contracts;      // id -> contract
    std::map<std::string, std::string> byName;       // upper-case part name -> id
    std::map<std::string, std::string> byReference;  // designator prefix -> class contract id
    std::map<std::string, std::string> families;     // family base -> representative id

    bool loaded() const { return !contracts.empty(); }
    // Which contract applies to a part: its own, another package of the same device
    // (corroborated by pin names), or its class by designator.
    ContractMatch resolve(const ContractStore::PartQuery& query) const;
    ContractMatch resolve(const std::string& libId, const std::string& reference) const;
    void indexFamilies();
};

// The severity a clause may carry given how well it is established.
const char* capSeverity(ContractOrigin origin, const std::string& severity, bool cited, bool confirmed);

// Characters of a reference before its first digit (U12 -> U, TP3 -> TP).
std::string designatorPrefix(const std::string& reference);

} // namespace AIGraph

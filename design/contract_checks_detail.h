#pragma once
// What the companion and wiring-rule checks share with the contract findings engine: the
// rails, the reporter with its cap and per-code limit, and one index of the design built
// per call so that no check rescans every component for every net.

#include "design/contract_query.h"
#include "design/contracts.h"
#include "design/design_graph.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace AIGraph::detail {

struct Rails {
    std::set<std::string> grounds;
    std::set<std::string> supplies;  // never a name of `grounds`
    bool isRail(const std::string& net) const { return grounds.count(net) || supplies.count(net); }
};

struct Reporter {
    std::vector<Finding>* out = nullptr;
    std::map<std::string, int> perCode;
    std::optional<std::string> cap;  // replaces "error" while set

    void add(const std::string& code, const std::string& severity, const std::string& subject,
             const std::string& message, const std::string& why);
};

// Connectivity of one design, built once per check.
struct DesignIndex {
    const Design& design;
    std::unordered_map<std::string, size_t> byRef;                   // first component of a reference
    std::unordered_map<std::string, std::vector<size_t>> onNet;      // components with a pin on a net, in order, once each
    std::unordered_map<std::string, std::vector<size_t>> twoPinOnNet;  // two-pin parts joining the net to another net
    std::unordered_map<std::string, int> pinsOnNet;                  // component pins on a net

    explicit DesignIndex(const Design& d);
    const Component* find(const std::string& ref) const;
    const std::vector<size_t>& componentsOn(const std::string& net) const;
    const std::vector<size_t>& twoPinOn(const std::string& net) const;
    int pinCount(const std::string& net) const;
    // Two-pin parts with the letter joining `net` to any net of `others` (a part once).
    int bridgeCount(const std::string& net, const std::set<std::string>& others, char letter,
                    const std::string& except = std::string()) const;
    std::vector<const Component*> bridges(const std::string& a, const std::string& b, char letter) const;
};

// One clause of one component, as the engine hands it to a check.
struct ClauseCheck {
    const Design& design;
    const DesignIndex& index;
    const Component& component;
    const Contract& contract;
    const ContractClause& clause;
    const Rails& rails;
    bool partSpecific;
    const std::unordered_map<std::string, std::string>& pinRoles;
    Reporter& reporter;

    std::vector<ClauseTarget> targets() const { return clauseTargets(component, contract, clause, partSpecific); }
};

// REF.NUMBER, then " (NAME)" when the name is not empty.
std::string pinText(const std::string& ref, const std::string& number, const std::string& name);
std::string upperAscii(const std::string& s);
bool startsWith(const std::string& s, const char* prefix);

bool narrowConditional(const Design& design, const Component& component, const Contract& contract,
                       const ContractClause& clause, const std::unordered_map<std::string, std::string>& pinLabels,
                       ContractClause& narrowed);

// Companions.
void checkBridgeCompanion(const ClauseCheck& c, const std::string& code, char letter, bool toGround);
void checkFlybackDiode(const ClauseCheck& c);
void checkDecoupling(const ClauseCheck& c);
void checkSeriesResistor(const ClauseCheck& c);
bool clampedByDriverArray(const DesignIndex& index, const std::vector<std::string>& coilNets, const std::string& ref);
bool onConstantCurrentLedDriver(const DesignIndex& index, const std::string& net, const std::string& ref);

// Wiring rules.
bool pinMayBeUnused(const ContractPin* pin);
bool rolesAreReviewed(const Contract& contract);
void checkMustConnect(const ClauseCheck& c);
void checkNoFloating(const ClauseCheck& c);
void checkNoDirectTie(const ClauseCheck& c);
void checkNoShortToRail(const ClauseCheck& c);
void checkPolarityMatch(const ClauseCheck& c);
// The output voltage a fixed regulator's value or part name states.
std::optional<double> fixedOutputVoltage(const Component& component);

} // namespace AIGraph::detail

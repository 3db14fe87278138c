#pragma once
// Helpers of the assembly code: lookups over the boards read, the union-find of system
// nets, and the readings of a name behind namesAgree.

#include "board/assembly.h"

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace AIAssembly::detail {

// The connector an end names on a board that was read; null otherwise.
const Connector* connectorIn(const Boards& boards, const End& end);
// A copy of the board's power nets; empty when the board is not in the map.
std::vector<std::string> powerOf(const Boards& boards, const std::string& id);
// A board's key: project (the member's, else the assembly's), "|", pcb.
std::string boardKey(const Assembly& assembly, const std::string& project, const std::string& pcb);
// The key of a member: its project, else the assembly's when it has a pcb; "|"; its pcb.
std::string boardKey(const Assembly& assembly, const Member& member);

// Union-find over text keys; a key not met yet is its own root.
struct UnionFind {
    std::unordered_map<std::string, std::string> parent;

    // The root of the key, entering it when new; compresses the path walked.
    std::string find(const std::string& key);
    // Hangs the second key's root under the first's.
    void unite(const std::string& a, const std::string& b);
};

// The name only numbers a pin ("GPIO17", "PA5", "D13") and says nothing of its use.
bool pinDesignation(const std::string& name);
// The bus roles a name states: "SDA", "SCL", "UART", "MOSI", "MISO", "SCK", "CS", "PWM",
// "ADC", "RESET".
std::set<std::string> rolesOf(const std::string& name);
// The two names are one UART line seen from its two ends (TX meets RX).
bool uartCrossed(const std::string& a, const std::string& b);
// The leading run of letters and digits of the upper-cased text ("GPIO2 SDA1" -> "GPIO2").
std::string leadingWord(const std::string& text);

// The member's id, then its label in double quotes when it has one: B1 "flight controller".
std::string label(const Member& member);
// `label` of the member with that id; the id itself when there is none.
std::string labelOf(const Assembly& assembly, const std::string& id);

// What the pin pair rules need of the pass over one connection.
struct PinContext {
    const Assembly& assembly;
    const Boards& boards;
    const Interconnect& connection;
    const Connector* a;
    const Connector* b;
    std::string endA;  // "B1:J3"
    std::string endB;
    std::vector<std::string> suppliesA;
    std::vector<std::string> suppliesB;
    std::vector<AIBoardDefinition::Finding>& pending;
    bool& signalCrosses;
    bool& groundCrosses;
};

// Judges one pin pair: may add findings to the pending list and set the flags.
void checkContact(PinContext& context, const Contact& contact);

} // namespace AIAssembly::detail

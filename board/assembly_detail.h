#pragma once
// Helpers of the assembly code: lookups over the boards read and the readings of a name
// behind namesAgree.

#include "board/assembly.h"

#include <map>
#include <set>
#include <string>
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

// What the member is designed as: "main.pcbxml of sensor.prjxml", the project alone, or "".
std::string designedAs(const Member& member);
// Whether two ends recorded on one connector take the same mating half: "*" when either
// connection is joined pin for pin, else the first pin of `second`'s map on `secondEnd`'s
// side that `first`'s map also takes on `firstEnd`'s side; "" when none.
std::string pinHeldTwice(const Interconnect& first, const End& firstEnd, const Interconnect& second,
                         const End& secondEnd);
// The text of "interconnect: connector used twice" for the result of pinHeldTwice.
std::string heldTwiceText(const std::string& held, const End& end, const std::string& first,
                          const std::string& second);

using Pt = AIBoardDefinition::Pt;

// Two mating halves, and a spacer against a pair's mated height, may differ by this much; the
// slack lets a difference of exactly that much in decimal terms pass whatever the rounding.
inline constexpr double kMateTolerance = 0.2 + 1e-9;

// A rigid move of one board: p goes to target + R(theta)(p - pivot).
struct Placement {
    double cos = 1;
    double sin = 0;
    Pt pivot;
    Pt target;
};

// Moves every point of the definition: outline, cutouts, hole centres, keepouts, the parts
// the case fixes (their rotation too) and lid openings.
void moveShape(AIBoardDefinition::Definition& definition, const Placement& placement);
// The point moved.
Pt moved(const Placement& placement, Pt p);
// Places the boards in one frame. Optional outputs: the "headers not aligned" findings, the
// connections whose alignment was judged here, and the move of every moved board.
Boards placeInOneFrame(const Assembly& assembly, const Boards& boards,
                       std::vector<AIBoardDefinition::Finding>* findings, std::set<std::string>* judged,
                       std::map<std::string, Placement>* placements);

// What the check knows of one connection when it judges its geometry.
struct GeometryContext {
    const Assembly& assembly;
    const Interconnect& connection;
    const Connector* a;
    const Connector* b;
    const AIBoardStack::Stack& tower;
    const Boards& placed;
    const std::set<std::string>& judged;
    std::vector<AIBoardDefinition::Finding>& findings;
};

// Gender, tower position, spacer, faces, alignment and cable length of one connection.
void checkGeometry(const GeometryContext& context);

// Two boards a connection joins, the byte-wise smaller id first, and what crosses between them.
struct PairFlags {
    bool signalCrosses = false;
    bool groundCrosses = false;
};
using BoardPairs = std::map<std::pair<std::string, std::string>, PairFlags>;

// Signals between two boards with no ground beside them.
void checkReturnGround(const Assembly& assembly, const BoardPairs& pairs,
                       std::vector<AIBoardDefinition::Finding>& findings);
// Nets of one board merged through the connections.
void checkMergedNets(const Assembly& assembly, const Boards& placed, const std::vector<SystemNet>& nets,
                     std::vector<AIBoardDefinition::Finding>& findings);
// Net names two joined boards share that no connection carries between them.
void checkSharedNames(const Assembly& assembly, const Boards& placed, const std::vector<SystemNet>& nets,
                      const BoardPairs& pairs, std::vector<AIBoardDefinition::Finding>& findings);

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

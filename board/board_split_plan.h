#pragma once
// Cutting a design laid out as a tower of boards into separate boards joined by connectors:
// the fixed connector families and the part each board gets, the nets that cross between
// levels, the plan of connections, new parts and board nets, the assembly and boards the plan
// makes, and its text report. Pure functions of their inputs.

#include "board/assembly.h"
#include "board/board_definition.h"
#include "board/board_stack.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace AIBoardSplitPlan {

// ---- Connector families ----

struct Family {
    std::string id;    // "jst-sh"
    std::string name;  // "JST-SH 1.0 mm"
    AIAssembly::Kind kind = AIAssembly::Kind::cable;  // when the link does not say
    double pitch = 0;  // mm
    std::int32_t minPins = 0;
    std::int32_t maxPins = 0;
    std::string note;
};

// The part one board gets for one connection.
struct ConnectorPart {
    std::string value;      // "Pin header 1x06 2.54 mm"
    std::string footprint;  // footprint name in the standard libraries, no library prefix
    AIAssembly::Gender gender = AIAssembly::Gender::unknown;
    std::int32_t pins = 0;  // as bought: at least the count asked for
};

// The fixed table, in its order; built on first use and only read afterwards.
const std::vector<Family>& families();
// The row with exactly that id, or null.
const Family* family(const std::string& id);
// The table as text for the agent: a header line and one line a family.
std::string describeFamilies();
// The part of the family with n pins; the female flag picks the socket of a pin-header pair.
// False with `error` set when the family has no such size (part untouched) or no naming rule
// (part reset).
bool connectorFor(const Family& family, std::int32_t n, bool female, ConnectorPart& part, std::string& error);
// At least two digits: 6 -> "06".
std::string two(std::int32_t n);

// ---- The plan ----

struct Net {
    std::string name;
    std::vector<std::string> pins;  // "U3:7"; a text without a colon is a bare reference
    bool power = false;
};

// How one pair of levels is to be joined.
struct LinkChoice {
    std::string lower;
    std::string upper;   // a link matches its pair in either order
    std::string family;  // a family id
    AIAssembly::Kind kind = AIAssembly::Kind::cable;
    bool kindStated = false;        // otherwise the family's kind applies
    std::vector<std::string> pinout;  // nets in pin order; "NC" a spare pin; empty: automatic
    std::int32_t pins = 0;          // 0 or below: as many as the pinout needs
    bool reversed = false;          // pin 1 meets the last pin of the other end
    double length = 0;              // mm; 0: not stated
    double matedHeight = 0;         // mm; 0: not stated
    std::string why;
};

// A pair of levels nets cross between.
struct Crossing {
    std::string lower;
    std::string upper;
    std::int32_t between = 0;       // levels between the two
    std::vector<std::string> nets;  // netlist order
    std::vector<bool> power;        // index for index with `nets`
};

struct NewPart {
    std::string board;  // level id
    std::string ref;
    std::string value;
    std::string footprint;
    AIAssembly::Gender gender = AIAssembly::Gender::unknown;
    std::int32_t pins = 0;
    std::string why;    // "to L2 \"top\" (X1)"
};

struct BoardShare {
    std::string id;
    std::string name;
    std::vector<std::string> parts;  // design order
    std::vector<NewPart> newParts;   // in the order the connections were made
    std::vector<Net> nets;           // after the split, with the new connector pins
};

struct Plan {
    std::vector<BoardShare> boards;  // stack order
    std::vector<AIAssembly::Interconnect> connections;  // crossing order
    std::vector<Crossing> crossings;
    std::vector<AIBoardDefinition::Finding> findings;   // codes "split: ..." and carried "interconnect: ..."
};

// The pairs of levels the nets cross between, by lower then upper level index.
std::vector<Crossing> crossings(const AIBoardStack::Stack& stack, const std::vector<std::string>& parts,
                                const std::vector<Net>& nets);
// The split as the links ask for it; every problem is a finding.
Plan plan(const AIBoardStack::Stack& stack, const std::vector<std::string>& parts, const std::vector<Net>& nets,
          const std::vector<LinkChoice>& links);

// The level id, then its name in double quotes when the stack names that level.
std::string label(const AIBoardStack::Stack& stack, const std::string& id);
// Upper-cased, holds "GND" or begins with "VSS".
bool isGround(const std::string& net);
// No decimals for a whole number, two otherwise: 150 -> "150", 11.5 -> "11.50".
std::string mm(double value);

// ---- Outputs ----

// The assembly the plan makes: one member a level, the tower without mates, part assignments
// or PCB files, and the plan's connections.
AIAssembly::Assembly assemblyOf(const AIBoardStack::Stack& stack, const Plan& plan, const std::string& name);
// The boards of that assembly as read: each carries only its new connectors and its nets.
AIAssembly::Boards boardsOf(const Plan& plan);
// The plan as text: boards, connections with the pins of end a, findings.
std::string describe(const AIBoardStack::Stack& stack, const Plan& plan);

} // namespace AIBoardSplitPlan

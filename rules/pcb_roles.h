#pragma once
// Circuit reading: the blocks of a board's circuit (regulators, crystals, RF feeds, cable
// entries, power leads, differential pairs, buses, analog inputs), the layout constraints
// each asks for with a level and a reason, and the questions only the designer can answer.
// With the layout intent it implies, its measure on a placed board and the text sheets.
// Millimetres; references and net names are compared exactly.

#include <map>
#include <string>
#include <vector>

#include "board/board_definition.h"

namespace AIPcbMetrics {
struct Board;
struct Part;
} // namespace AIPcbMetrics

namespace AIPcbIntent {
struct Edit;
}

namespace AIPcbRoles {

struct Block {
    std::string id;      // pass prefix + main part or net name ("ldo:U3", "pair:USB_D", "analog")
    std::string kind;    // "switching_regulator", "linear_regulator", "crystal", "rf", ...
    std::string domain;  // "power", "clock", "rf", "io", "highspeed", "analog"
    std::vector<std::string> parts; // the main part first; a bus has none
    std::map<std::string, std::string> roles; // role -> reference or net
    std::vector<std::string> nets;
    std::string summary;
};

struct Constraint {
    std::string id;     // block id ":" rule [":" detail]
    std::string domain;
    std::string block;
    std::string kind;   // "pads_close", "no_via", "max_length", "apart", "edge", "top_layer",
                        // "antenna_clear", "pair_skew", "length_match"
    std::vector<std::string> parts;
    std::vector<std::string> nets;
    double limitMm = 0;
    int level = 1;      // 1 the layout should hold it, 2 no layout ships that breaks it
    std::string text;
    std::string reason;
};

struct Question {
    std::string id;
    std::string text;
    std::string reason;
};

struct Analysis {
    std::vector<Block> blocks;
    std::vector<Constraint> constraints;
    std::vector<Question> questions; // ids are unique
    std::map<std::string, std::string> netRoles;
};

// The measure of one constraint on a board.
struct Measured {
    std::string id;
    bool measurable = false;
    bool pass = false;
    double valueMm = 0; // mm, or a count for "no_via" and "antenna_clear"
    std::string text;
};

// One row of the parallel bus table.
struct BusFamily {
    const char* prefix;
    const char* family;
    double matchMm;
};
extern const std::vector<BusFamily> kBuses;

// The reading of a board's circuit, by its passes in their fixed order.
Analysis analyse(const AIPcbMetrics::Board& board);
// The "CIRCUIT READING" sheet.
std::string describe(const Analysis& reading);

// A terminal a wire is soldered to (by footprint words or by the size of its pads).
bool solderWirePad(const AIPcbMetrics::Part& part);
// A radio module with its antenna printed on it.
bool radioModule(const AIPcbMetrics::Part& part);
// The area in front of a module's printed antenna, four board-frame corners, or empty
// when the courtyard and the pads do not show one.
std::vector<AIBoardDefinition::Pt> antennaZone(const AIPcbMetrics::Part& part);
// Why a part with this reference, footprint and value wants the board edge; "" if it does not.
std::string edgeReason(const std::string& ref, const std::string& footprint, const std::string& value);

// Intent edits the reading's constraints imply: keep-together, keep-apart and edge edits in
// constraint order, then the critical nets in byte order. Each edit stands on its own.
std::vector<AIPcbIntent::Edit> toIntent(const Analysis& reading, const AIPcbMetrics::Board& board);

// One result per constraint, in order.
std::vector<Measured> verify(const Analysis& reading, const AIPcbMetrics::Board& board);
// The "DOMAIN CHECK" text of the results.
std::string describe(const std::vector<Measured>& results, const Analysis& reading);

} // namespace AIPcbRoles

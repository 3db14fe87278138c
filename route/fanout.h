#pragma once
// The fanout planner: escape vias and stubs for the pins of fine-pitch array parts before
// the nets are routed. A ball-grid array gets a stub to a via between four balls (or a via
// in the ball) for every ball deeper than the rings that leave on the surface and for every
// plane pin; a part whose fine-pitch pads stand in two to four rows gets a via between the
// rows for each plane pin, or a stub to a via of its net already laid nearby. Nothing is
// laid on the board: the plan lists what to lay.

#include "board/board_definition.h"
#include "board/pcb_metrics.h"
#include "rules/pcb_rules.h"

#include <string>
#include <vector>

namespace AIFanout {

struct Options {
    bool planePins = true;  // every plane pin of a recognised part needs a via
    bool innerBalls = true; // every ball deeper than the surface rings needs a way out
    int minPads = 16;       // least pads, and least typical pads, of a part looked at
};

// One recognised part.
struct Part {
    std::string ref;
    enum class Kind { bga, rows };
    Kind kind = Kind::rows;
    double pitchMm = 0;    // bga: the smaller grid pitch; rows: the least gap along a row
    int rows = 0;          // bga: grid rows; rows: rows of pads
    int columns = 0;       // bga: grid columns; rows: pad positions along a row
    int surfaceRings = 0;  // bga: outer rings of balls that leave on the surface
    double viaMm = 0;      // largest via laid beside the pads (not in pads, not shared)
    double drillMm = 0;
    bool viaInPad = false;
    int needing = 0;
    int escaped = 0;
    std::vector<std::string> noWayOut; // bga: "REF.PAD (NET)" per pin without a site
    std::string note;
};

struct Plan {
    std::vector<AIPcbMetrics::Board::Via> vias;     // in laying order, tagged "fanout"
    std::vector<AIPcbMetrics::Board::Trace> stubs;  // two points each, in laying order
    std::vector<Part> parts;                        // in the board's part order
    std::vector<AIBoardDefinition::Finding> findings;
    std::string summary;
};

Plan plan(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
          const AIPcbRules::Rules& rules, const Options& options);

// The summary, one line per part, with `detail` the pins without a way out, and the notes.
std::string describe(const Plan& plan, bool detail);

} // namespace AIFanout

#pragma once
// Alignment of repeated groups: sets of alike parts in the order they are to be laid, and
// the grids they are offered as, with the designator order and the most common turn that
// the alignment passes share.

#include <cmath>
#include <map>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "board/board_definition.h"
#include "board/pcb_metrics.h"
#include "place/spot/place_spot.h"
#include "place/placer.h"
#include "rules/pcb_intent.h"

namespace AIPcbRules {
struct Rules;
}

namespace AIPlaceAlign {

// The result of every alignment pass.
struct Result {
    std::vector<AIPcbPlacer::Move> moves;
    std::vector<std::string> refused;
    std::string summary;
    AIPlaceSpot::Wiring before; // the moved parts' nets before the moves
    AIPlaceSpot::Wiring after;
    int tidied = 0; // passives the tidy pass moved
    std::vector<std::string> notes;
};

// How a set of named parts is to be laid.
struct Pattern {
    std::string shape = "auto"; // "row", "column", "grid", "arc" or "auto"
    double angleDeg = 0;        // direction of the row; where an arc starts
    double pitchMm = 0;         // 0 or less: worked out
    double rowPitchMm = 0;      // 0 or less: worked out
    int cols = 0;               // below 1: worked out
    double gapMm = 0.5;         // added to the unit's extent for a worked-out pitch
    double rotationDeg = std::numeric_limits<double>::quiet_NaN(); // NaN: the members' most common turn
    std::string order = "auto"; // "auto" (as listed), "designator" or "position"
    bool hasCentre = false;
    double centreX = 0;
    double centreY = 0;
    double radiusMm = 0; // 0 or less: worked out
    double spanDeg = 360;
    bool companions = true;        // each member's own small parts go with it
    std::set<std::string> movable; // companions must be in it; empty: any part
    double withinMm = 12.0;        // how far the pattern may slide
};

// One companion's place relative to its member standing at the pattern's turn.
struct Piece {
    std::string ref;
    double dx = 0;
    double dy = 0;
    double rotation = 0;
};

struct TidyOptions {
    double alignMm = 0.8;
    double reachMm = 8.0;
    double wireSlackMm = 0.6;
};

// Lays the named parts, in the order given, as one pattern at one turn; refusals in
// `refused`.
Result arrange(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
               const AIPcbRules::Rules& rules, const std::vector<std::string>& refs, const Pattern& pattern);
// Nudges passives standing almost in a line onto their common row, then column.
Result tidy(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
            const AIPcbRules::Rules& rules, const std::set<std::string>& movable, const TidyOptions& options);
// Lays every repeated set of alike parts as the row or grid that wires best (or as
// `pattern`), keeping a set as placed when that wires noticeably worse.
Result layRepeats(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                  const AIPcbRules::Rules& rules, const std::set<std::string>& movable, const Pattern* pattern);
// Turns parts of three or more pads, with their companions, where they wire clearly better.
Result turnParts(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                 const AIPcbRules::Rules& rules, const std::set<std::string>& movable);
// Repeated sets, then turns, then tidy over the movable parts.
Result regularize(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                  const AIPcbRules::Rules& rules, const std::set<std::string>& movable);
// Regularises the parts a placer result moved (less `keep` and mechanically fixed parts) and
// writes the poses and notes back into it; `board` is the board the placer started from.
void alignPlacement(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                    const AIPcbRules::Rules& rules, AIPcbPlacer::Result& result, const std::vector<std::string>& keep);
// The result as text, lines ending in "\n".
std::string describe(const Result& result);

// One set of alike parts: same footprint, value and pad count, on one side.
struct Repeat {
    std::string key;               // footprint|value|pads|side
    std::vector<std::string> refs; // in the order they go
    std::string order;             // "chain" along their daisy chain, else "designator"
    std::string label;
};

// Sets of at least `minCount` alike parts of three or more pads (no connectors), largest
// first; `movable` empty lets every part take part.
std::vector<Repeat> repeats(const AIPcbMetrics::Board& board, const std::set<std::string>& movable,
                            unsigned minCount);
// A grid intent for every set of four or more, pitched to leave `gapMm` and room for each
// member's own small parts round it.
std::vector<AIPcbIntent::Array> arraysFor(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules,
                                          const std::set<std::string>& movable, double gapMm);

// Shared by the alignment passes. Designator order: letters before the first digit, then the
// number of the first digit run, then the rest (R2 < R10 < RN1).
bool designatorLess(const std::string& a, const std::string& b);
// The most common rotation to 0.1 degree, in [0, 360); the smallest on ties; 0 for none.
double commonTurn(const std::vector<const AIPcbMetrics::Part*>& parts);
// Each member's own small parts (2 or 3 pads, within 3 mm, on a net of the member that is no
// ground), ascending by member reference, each list in board order.
std::map<std::string, std::vector<std::string>> companionsOf(const AIPcbMetrics::Board& board,
                                                             const std::vector<const AIPcbMetrics::Part*>& members,
                                                             const std::set<std::string>& movable);
// Fixed notation with exactly `decimals` decimals, locale-free.
std::string mm(double value, int decimals);

} // namespace AIPlaceAlign

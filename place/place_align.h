#pragma once
// Alignment of repeated groups: sets of alike parts in the order they are to be laid, and
// the grids they are offered as, with the designator order and the most common turn that
// the alignment passes share.

#include <set>
#include <string>
#include <vector>

#include "board/pcb_metrics.h"
#include "rules/pcb_intent.h"

namespace AIPcbRules {
struct Rules;
}

namespace AIPlaceAlign {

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

} // namespace AIPlaceAlign

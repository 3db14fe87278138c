#pragma once
// What the mechanics must settle before a layout: mounting parts without a hole, connectors
// that mate with another board, rings on the drawing's holes that cross the edge or meet a
// pin, and pinned parts whose copper does not fit. Read-only; the board is judged on a copy
// with its pinned parts at their pins and its mounting parts on the drawing's holes.

#include "board/board_definition.h"
#include "board/pcb_metrics.h"

#include <set>
#include <string>
#include <vector>

namespace AIPcbLayout {

struct MechanicalPart {
    std::string ref;
    std::string text;       // the sentence for the person
    bool conflict = false;  // false: the mechanics decide where it goes; true: part or pin must change
};

// The findings in pass order: parts the mechanics must place, rings against the holes,
// pinned parts that do not fit. `confirmed` parts are skipped by the first two passes only.
std::vector<MechanicalPart> mechanicalFirst(const AIPcbMetrics::Board& board,
                                            const AIBoardDefinition::Definition& definition,
                                            const std::set<std::string>& confirmed);

} // namespace AIPcbLayout

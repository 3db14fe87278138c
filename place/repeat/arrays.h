#pragma once
// Matrices that a design's net names declare (numbered ROW and COL nets: LED and key
// matrices), found as array constraints the placer lays as grids.

#include <string>
#include <vector>

#include "board/pcb_metrics.h"
#include "rules/pcb_intent.h"

namespace AIPcbArrays {

struct Detected {
    AIPcbIntent::Array array;
    std::vector<std::string> companions; // parts through which a member got its row or column
    std::string explanation;
};

// At most one matrix per net-name base, bases in byte order. `spacingMm` is added to the
// members' size for the pitches; with `sameSide` a companion stands beside its member.
std::vector<Detected> detect(const AIPcbMetrics::Board& board, double spacingMm, bool sameSide);

} // namespace AIPcbArrays

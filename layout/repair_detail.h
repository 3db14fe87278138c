// Passes after routing: repair of connections left unjoined and the pair pass.
#pragma once

#include <functional>

#include "layout/pcb_layout.h"

namespace AIPcbLayout::detail {

using RouterProgress = std::function<bool(const AIPcbRouter::Frame&)>;

// Routes unjoined connections again in widening rounds within `budgetS`; keeps a round only
// when it joins more and every new piece keeps its clearance.
void repairAfter(Proposal& proposal, const AIBoardDefinition::Definition& definition, const AIPcbRules::Rules& rules,
                 const AIPcbRouter::Options& router, const RouterProgress& progress, bool& stopped, double budgetS);

// Lays the board's differential pairs again where that does better.
void pairsAfter(Proposal& proposal, const AIBoardDefinition::Definition& definition, const AIPcbRules::Rules& rules,
                const AIPcbRouter::Options& router, const RouterProgress& progress, bool& stopped);

} // namespace AIPcbLayout::detail

/*
 * Defines the forms of the repair and pair passes that take no engines as no-ops, leaving proposal
 * and stop flag untouched.
 */
#include "layout/repair_detail.h"

namespace AIPcbLayout::detail {

void repairAfter(Proposal&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&, const AIPcbRouter::Options&,
                 const RouterProgress&, bool&, double) {}

void pairsAfter(Proposal&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&, const AIPcbRouter::Options&,
                const RouterProgress&, bool&) {}

} // namespace AIPcbLayout::detail

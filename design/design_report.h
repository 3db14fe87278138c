#pragma once
// Design summary and full context for the host, the agent's tool-round allowance for a
// design of a given size, and block notes for the agent's memory.

#include "design/design_graph.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace AIMemory {

// One note for the host's agent memory.
struct MemoryFact {
    int64_t hostId = 0;
    std::string kind;
    std::string subject;
    std::string text;
    std::string hostText;
    double hostNumbers[4] = {0, 0, 0, 0};
};

} // namespace AIMemory

namespace AIGraph {

std::string fingerprint(const Design& design);
std::string reportContext(const Design& design, size_t budget);
// 5 to 9.
int toolRoundBudget(const Design& design, bool extraRound);
// One "entity_note" per named sheet, in sheet order.
std::vector<AIMemory::MemoryFact> bootstrapNotes(const Design& design);

} // namespace AIGraph

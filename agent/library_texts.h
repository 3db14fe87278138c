#pragma once
// The library search texts the agent reads: one hit as a line, and the guidance on a miss.

#include <string>

#include "agent/tool_context.h"

namespace AIAgent {

// One hit on one line, with an indented datasheet line when it has a datasheet.
// No trailing line break.
std::string describeHit(const LibraryHit& hit);

// What the agent is told when nothing in the index matches `subject`; `datasheet` is true
// when the search was made to find a datasheet. No trailing line break.
std::string libraryMiss(const std::string& subject, bool datasheet);

} // namespace AIAgent

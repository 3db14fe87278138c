#pragma once
// Plain-text reports of the design planned in the chat: the get_draft sections, the trace of
// one part or net, the line of one part, and whether a part can be placed.

#include <string>
#include <vector>

#include "agent/tool_context.h"

namespace AIAgent {

// The get_draft report: "components", "unresolved" and "netlist" have their own sections;
// any other section gives the overview. `parts` and `nets` are the draft's own.
std::string renderDraft(const DesignDraft& draft, const std::vector<DraftPart>& parts,
                        const std::vector<DraftNet>& nets, const std::string& section);

// The trace_draft report of the net, else the part, named by `selector` (ASCII case folded).
std::string traceDraft(const std::vector<DraftPart>& parts, const std::vector<DraftNet>& nets,
                       const std::string& selector);

// One part on one line, with up to three indented continuation lines; no trailing line break.
std::string describePart(const DraftPart& part);

// True when the part cannot be placed as things stand: not a Power or NetLabel symbol, and
// either not matched to a library symbol or without a land pattern.
bool partNotBuildable(const DraftPart& part);

} // namespace AIAgent

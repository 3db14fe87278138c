// Stand-ins for branch groups still being written; each steps aside.

#include "agent/executor.h"
#include "agent/executor_detail.h"

namespace AIAgent {

std::string openPcbSummary(const ToolContext&) { return {}; }

namespace detail {

Answer shapeTools(const ToolContext&, const std::string&, const Json&) { return std::nullopt; }
Answer libraryTools(const ToolContext&, const std::string&, const Json&) { return std::nullopt; }
Answer spiceModelTools(const ToolContext&, const std::string&, const Json&) { return std::nullopt; }
Answer draftTools(const ToolContext&, const std::string&, const Json&) { return std::nullopt; }
Answer sheetLayoutTools(const ToolContext&, const std::string&, const Json&) { return std::nullopt; }

} // namespace detail
} // namespace AIAgent

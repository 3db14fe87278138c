#pragma once
// Text pieces shared by the design texts and the design report.

#include <string>
#include <vector>

#include "design/design_graph.h"

namespace AIGraph::detail {

// REF of REF:PIN; the whole text when it has no colon.
std::string compRefOf(const std::string& text);
// " A B C" for the first `most` names, then " ..." when there are more.
std::string cappedList(const std::vector<std::string>& names, size_t most);
// Sheet name as the texts show it: `name`, or `title` when `name` is empty.
std::string sheetDisplayName(const Sheet& sheet);

} // namespace AIGraph::detail

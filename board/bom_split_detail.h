#pragma once
// Helpers shared by the split analysis, the proposal and the report.

#include "board/bom_split.h"

#include <cstddef>
#include <string>
#include <vector>

namespace AIBoardSplit::detail {

// Whole numbers as a fixed-format stream writes them; a value that is not a finite number
// is "?".
std::string mm(double v);
// The first `max` names joined by ", ", then ", … (N more)" for the rest.
std::string list(const std::vector<std::string>& names, std::size_t max);
// A part's courtyard area when it is known and a finite number, else 0.
double knownArea(const AIBoardFit::PartArea& claim);

} // namespace AIBoardSplit::detail

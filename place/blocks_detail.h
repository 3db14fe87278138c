#pragma once
// Block model internals shared by its sources and tests.

#include <string>

#include "board/pcb_metrics.h"

namespace AIPlace::detail {

// Absolute shoelace area of the part's courtyard on the board.
double courtyardArea(const AIPcbMetrics::Part& part);
// Rounded to the nearest integer, halves away from zero, written without a point.
std::string rounded(double v);
// "%.*f".
std::string fixed(double v, int decimals);

} // namespace AIPlace::detail

#pragma once
// Helpers shared by the stack model, its edits, check and report.

#include "board/board_stack.h"

#include <string>

namespace AIBoardStack::detail {

// Slack for lengths compared against a stated bound, so that a bound met exactly in decimal
// terms passes whatever the binary rounding.
inline constexpr double kSlack = 1e-9;

// A gap or thickness as the heights count it: below 0 or not a number is 0.
double counted(double v);
// Two decimals, trailing zeros and a bare point dropped, minus zero as "0"; a value that is
// not a finite number is "?".
std::string mm(double v);

} // namespace AIBoardStack::detail

#pragma once
// What the fit check and the sizing proposal share: their number texts and the way they
// append a finding.

#include "board/board_fit.h"

#include <string>
#include <vector>

namespace AIBoardFit::detail {

// number() with no and with one decimal.
inline std::string n0(double v) { return number(v, 0); }
inline std::string n1(double v) { return number(v, 1); }

// Appends the finding {level, subject, text, fix, code}.
void addFinding(std::vector<AIBoardDefinition::Finding>& out, AIBoardDefinition::Severity level,
                const std::string& code, const std::string& text, const std::string& fix,
                const std::string& subject = "");

} // namespace AIBoardFit::detail

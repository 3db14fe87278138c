#pragma once
// Internals of the stack tool, shared by its sources and tests.

#include "board/board_stack_tool.h"

#include <string>
#include <vector>

namespace AIBoardStackTool::detail {

// One JSON edit object of edit_board_stack into a stack edit already at its defaults:
// the BOM's blocks resolved into references, a level's board from `board_from`. May set
// the working stack's base and append notes; false with `error` set on a refusal.
bool buildEdit(const nlohmann::json& element, AIBoardStack::Stack& stack, const Mechanical& mechanical,
               AIBoardStack::Edit& edit, std::vector<std::string>& notes, std::string& error);

// `problem` less the exact "edit 1 (" + action + "): " that apply puts before it.
std::string withoutLabel(const std::string& problem, const std::string& action);

} // namespace AIBoardStackTool::detail

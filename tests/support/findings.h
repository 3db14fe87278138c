#pragma once
// Views of a list of findings that the tests compare.

#include <string>
#include <vector>

#include "board/board_definition.h"

namespace BvTest {

// The codes of the findings, in order.
inline std::vector<std::string> codes(const std::vector<AIBoardDefinition::Finding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(f.code);
    return out;
}

// The findings with that code, in order.
inline std::vector<AIBoardDefinition::Finding> withCode(const std::vector<AIBoardDefinition::Finding>& findings,
                                                        const std::string& code) {
    std::vector<AIBoardDefinition::Finding> out;
    for (const auto& f : findings)
        if (f.code == code) out.push_back(f);
    return out;
}

} // namespace BvTest

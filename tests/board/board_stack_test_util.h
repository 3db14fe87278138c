#pragma once
// Small builders of stacks, levels and boards for the stack, split and assembly tests.

#include "board/board_definition.h"
#include "board/board_stack.h"
#include "support/findings.h"

#include <string>
#include <vector>

namespace stacktest {

inline AIBoardDefinition::Definition rect(double w, double h, double thickness = 1.6) {
    AIBoardDefinition::Definition d;
    d.hasOutline = true;
    d.outline = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    d.thicknessMm = thickness;
    d.sourceUnit = "mm";
    d.source = "test";
    return d;
}

inline AIBoardDefinition::MountHole hole(const std::string& id, double x, double y, double d = 3.2) {
    return AIBoardDefinition::MountHole{id, {x, y}, d, false, 0};
}

inline AIBoardDefinition::FixedPart pin(const std::string& ref, double x, double y, const std::string& why = "case") {
    AIBoardDefinition::FixedPart p;
    p.ref = ref;
    p.at = {x, y};
    p.why = why;
    return p;
}

inline AIBoardStack::Level level(const std::string& id, double gap, double thickness,
                                 const std::string& name = "") {
    AIBoardStack::Level l;
    l.id = id;
    l.name = name;
    l.gapMm = gap;
    l.board.thicknessMm = thickness;
    return l;
}

// A stack of the given levels, the first one active.
inline AIBoardStack::Stack tower(std::vector<AIBoardStack::Level> levels, double ceiling = 0) {
    AIBoardStack::Stack s;
    s.levels = std::move(levels);
    s.ceilingMm = ceiling;
    if (!s.levels.empty()) s.active = s.levels.front().id;
    return s;
}

using BvTest::codes;
using BvTest::withCode;

} // namespace stacktest

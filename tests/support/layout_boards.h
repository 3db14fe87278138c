#pragma once
// Seeded boards of the layout pipeline's end-to-end test and benchmark, every part in a pile
// below the board so that the run lays all of it:
//   S: 2 layers, 50 x 40 mm, 40 parts: a QFN-48 controller with its crystal, a USB port with
//      its protector, an LDO, decoupling, LEDs and a header; a ground pour on the bottom.
//   M: 4 layers, 100 x 80 mm, about 250 parts: the placers' chips and passives, ground and
//      supply planes, a 3-phase half-bridge whose phases and bus carry 20 A, a USB and an LVDS
//      pair, and four alike sensing channels.

#include "board/board_definition.h"
#include "board/pcb_metrics.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"

namespace BvTest {

struct LayoutBoard {
    AIPcbMetrics::Board board;
    AIBoardDefinition::Definition definition;
    AIPcbIntent::Intent intent;
    AIPcbRules::Rules rules;
};

LayoutBoard layoutBoardS();
LayoutBoard layoutBoardM();

} // namespace BvTest

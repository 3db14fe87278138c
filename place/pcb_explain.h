#pragma once
// The role word of a part, read from its reference, footprint name and value; the shape of
// the board and its straight edges.

#include <string>
#include <vector>

#include "board/board_definition.h"
#include "board/pcb_metrics.h"

namespace AIPcbExplain {

// One straight edge of the board shape, in outline order. Degrees in (-180, 180].
struct Edge {
    double ax = 0;
    double ay = 0;
    double bx = 0;
    double by = 0;
    double angle = 0;  // direction from start to end
    double length = 0;
    double facing = 0; // the direction it faces out of the board
};

// The board shape: the definition's outline ring (its finite points) when it has 3 or more
// points or the board has no outline box, else the board's outline box. An empty shape has
// bounds +-1e30, area 0 and no edges.
struct Shape {
    double minX = 1e30;
    double minY = 1e30;
    double maxX = -1e30;
    double maxY = -1e30;
    double areaMm2 = 0;
    std::vector<Edge> edges; // sides continuing each other merged; 2 mm or longer
};

Shape boardShape(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition);

// One of "connector", "mechanical", "switch", "led", "crystal", "ic", "resistor",
// "capacitor", "inductor", "diode", "fuse", "other".
std::string role(const AIPcbMetrics::Part& part);

// The text begins with the prefix and a decimal digit follows it.
bool startsWithRef(const std::string& text, const std::string& prefix);

} // namespace AIPcbExplain

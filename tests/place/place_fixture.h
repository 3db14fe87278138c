#pragma once
// Boards and parts of the placer tests, over the shared builders.

#include <string>
#include <vector>

#include "board/board_definition.h"
#include "board/pcb_metrics.h"
#include "place/kicad_board.h"
#include "support/builders.h"
#include "support/golden.h"
#include "support/rng.h"

namespace placefix {

// A part without a courtyard whose box is the given one about its origin.
inline AIPcbMetrics::Part boxPart(std::string ref, double x, double y, double x0, double y0, double x1, double y1) {
    AIPcbMetrics::Part p;
    p.ref = std::move(ref);
    p.x = x;
    p.y = y;
    p.minX = x + x0;
    p.minY = y + y0;
    p.maxX = x + x1;
    p.maxY = y + y1;
    return p;
}

// A two-pad part of size w x h centred on its origin, pads on the two nets along x.
inline AIPcbMetrics::Part twoPad(std::string ref, double x, double y, std::string a, std::string b, double w = 1.6,
                                 double h = 0.8) {
    AIPcbMetrics::Part p = BvTest::part(std::move(ref), x, y, -w / 2, -h / 2, w / 2, h / 2);
    p.pads.push_back(BvTest::pad("1", std::move(a), -w / 4, 0, w / 4, h / 2));
    p.pads.push_back(BvTest::pad("2", std::move(b), w / 4, 0, w / 4, h / 2));
    return p;
}

// A board with its outline box from (0, 0) to (w, h).
inline AIPcbMetrics::Board board(double w, double h) {
    AIPcbMetrics::Board b;
    b.hasOutline = true;
    b.outlineMaxX = w;
    b.outlineMaxY = h;
    return b;
}

inline AIBoardDefinition::Ring rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

inline AIBoardDefinition::Definition outline(double x0, double y0, double x1, double y1) {
    AIBoardDefinition::Definition d;
    d.hasOutline = true;
    d.outline = rect(x0, y0, x1, y1);
    return d;
}

// The board that a kicad_pcb text of these items reads as; `problem` gets the reader's text.
inline AIPcbMetrics::Board readItems(const std::string& items, std::string* problem = nullptr) {
    std::string p;
    AIPcbMetrics::Board b = AIChannelReuse::readKicadBoard("(kicad_pcb (version 20211014)\n" + items + "\n)", p);
    if (problem) *problem = p;
    return b;
}

} // namespace placefix

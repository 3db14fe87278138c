#pragma once
// Helpers shared by the board definition's geometry, edit language, lint and import.

#include <string>

#include "board/board_definition.h"
#include "board/geom.h"

namespace AIBoardDefinition::detail {

// The edges a1-a2 and b1-b2 cross or touch (dead band 1e-12); collinear edges do not.
bool edgesCross(Pt a1, Pt a2, Pt b1, Pt b2);
double pointDistance(Pt a, Pt b);

// Bounding box of a ring's points; all zero for an empty ring.
AIGeom::Bounds boundsOf(const Ring& ring);

// Whole millimetres: truncated toward zero.
std::string wholeMm(double v);
// Six-decimal fixed text cut to its first four characters: 1.5 -> "1.50", 12 -> "12.0".
std::string fourChars(double v);
// Two decimals with trailing zeros and a bare trailing point removed: 3.20 -> "3.2", 2 -> "2".
std::string trimNum(double v);

} // namespace AIBoardDefinition::detail

#pragma once
// Helpers shared by the board measure sources.

#include "board/pcb_metrics.h"

#include <string>
#include <string_view>
#include <vector>

namespace AIPcbMetrics::detail {

// Separating-axis clash of two convex rings, with a gap along the edge normals.
bool convexClash(const Ring& a, const Ring& b, double gap);
// Convex pieces covering the part's courtyard on the board.
std::vector<Ring> courtyardPieces(const Part& part);
// The copper rectangle of one pad on the board, and of every pad in order.
Ring padPoly(const Part& part, const Pad& pad);
std::vector<Ring> padPieces(const Part& part);
// Distance from p to the nearest edge of the ring (closing edge included).
double pointRingDistance(Point p, const Ring& ring);
// Board position of (u, v) given in part coordinates, with the pad-centre pi.
Point partPoint(const Part& part, double u, double v);
// The text contains the word (both already upper case).
bool has(std::string_view text, std::string_view word);

} // namespace AIPcbMetrics::detail

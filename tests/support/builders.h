#pragma once
// Board, part and pad builders of the board-model, rules and engine tests.

#include <string>
#include <vector>

#include "board/pcb_metrics.h"

namespace BvTest {

// A pad of the given size at (dx, dy) in the part's own coordinates.
AIPcbMetrics::Pad pad(std::string name, std::string net, double dx, double dy, double w, double h,
                      std::string shape = "rect");
// A part with a courtyard rectangle and its box set to the courtyard's board box.
AIPcbMetrics::Part part(std::string ref, double x, double y, double x1, double y1, double x2, double y2,
                        double rotation = 0);
// A through via of the given size and drill at (x, y) on the net.
AIPcbMetrics::Board::Via via(double x, double y, const std::string& net, double size = 0.6, double drill = 0.3);
// Widens the part's box to hold its pads' boxes.
void fitBox(AIPcbMetrics::Part& p);
// A two-layer board with no parts whose edge is a body (0, 0)-(20, 10) with a tongue
// (5, 10)-(15, 20) below it: two concave corners, at (5, 10) and (15, 10).
AIPcbMetrics::Board notchedBoard();
// Replaces the board's links with a ratsnest: a spanning tree over the pad centres of every
// net of 2 to `maxPads` pads, as the host hands one in.
void addRatsnest(AIPcbMetrics::Board& board, int maxPads = 16);

} // namespace BvTest

#pragma once
// Routing-demand grid of the block placer: every net that needs a route spreads the
// half-perimeter of its pads' box evenly over the cells the box covers; the overflow sums,
// over the cells, the square of the demand above the cell's track capacity over that
// capacity. Millimetres.

#include <cstddef>
#include <string>
#include <vector>

#include "board/pcb_metrics.h"

namespace AIPcbRules {
struct Rules;
}

namespace AIPlace {

struct Congestion {
    double originX = 0;
    double originY = 0;
    double cellMm = 2.5; // coarser only for an area too large for the cell limit
    int columns = 0;
    int rows = 0;
    std::vector<double> demand; // row-major: row r, column c at r x columns + c
    double capacity = 1.0;
    double overflow = 0;

    // Shapes the grid over the area and empties it. An area that is not finite gives no cells.
    void setup(double x0, double y0, double x1, double y1, const AIPcbRules::Rules& rules);
    // Spreads the box's half-perimeter times `weight` over the cells it covers (clamped into
    // the grid); -1 withdraws a box added with 1. Boxes that are not finite add nothing.
    void add(double x0, double y0, double x1, double y1, double weight);
    // The cells add spreads the box over (columns c0..c1, rows r0..r1) and the demand it puts
    // on each; false when it adds nothing.
    bool spread(double x0, double y0, double x1, double y1, double weight, std::size_t& c0, std::size_t& r0,
                std::size_t& c1, std::size_t& r1, double& share) const;
};

// The net adds routing demand: it has a name, 2 to 32 pins, and no copper of its own
// carries it.
bool congests(const AIPcbRules::Rules& rules, const std::string& net, int pins);

// A grid over the board's outline box holding every net that adds demand; the default grid
// when the box has no area.
Congestion measure(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules);

} // namespace AIPlace

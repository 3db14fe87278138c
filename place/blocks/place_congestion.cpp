// Routing-demand grid: setup, additions with a running overflow, and a whole-board measure.

#include "place/blocks/place_congestion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>

#include "board/geom_basic.h"
#include "place/blocks/blocks_detail.h"
#include "place/placer.h"
#include "rules/pcb_rules.h"

namespace AIPlace {

namespace {

// Largest grid; a larger area gets coarser cells.
constexpr double kMaxCells = 4000000;

bool finite4(double a, double b, double c, double d) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// Cell index of a quotient, clamped into [0, n - 1] before it becomes an integer.
std::size_t clampedCell(double q, int n) {
    // The negated test sends NaN to cell 0 as well; casting a NaN or an out-of-range double to an
    // integer is undefined. Needs n of at least 1, which spread checks first.
    if (!(q > 0)) return 0;
    if (!(q < n - 1)) return static_cast<std::size_t>(n - 1);
    return static_cast<std::size_t>(q);
}

// Quadratic above the capacity, so one cell 4 over costs 16 while two cells 2 over cost 8
// together.
double excess(double d, double capacity) {
    const double e = std::max(d - capacity, 0.0);
    return e * e;
}

} // namespace

void Congestion::setup(double x0, double y0, double x1, double y1, const AIPcbRules::Rules& rules) {
    *this = Congestion{};
    // At least one layer keeps the capacity, which add divides by, above zero.
    const double layers = std::max(static_cast<double>(rules.routingLayers().size()), 1.0);
    const double pitch = std::max(rules.finestPitchMm(), 0.1);
    const double w = std::max(x1 - x0, 0.0), h = std::max(y1 - y0, 0.0);
    if (finite4(x0, y0, x1, y1) && std::isfinite(w * h)) {
        originX = x0;
        originY = y0;
        cellMm = detail::cappedCell(w, h, 2.5, kMaxCells);
        columns = static_cast<int>(std::max(std::ceil(w / cellMm), 1.0));
        rows = static_cast<int>(std::max(std::ceil(h / cellMm), 1.0));
        demand.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0.0);
    }
    // With 2.5 mm cells, a 0.5 mm pitch and 2 layers this is 2.5 x (5 x 2) x 0.5 = 12.5 mm of
    // track. It depends on the final cellMm, so it follows the shaping of the grid.
    capacity = cellMm * (cellMm / pitch * layers) * 0.5;
}

bool Congestion::spread(double x0, double y0, double x1, double y1, double weight, std::size_t& c0, std::size_t& r0,
                        std::size_t& c1, std::size_t& r1, double& share) const {
    if (columns < 1 || rows < 1 || !finite4(x0, y0, x1, y1) || !std::isfinite(weight)) return false;
    const double half = (x1 - x0) + (y1 - y0);
    // Pads all at one point add no demand; a box flat in one axis still passes.
    if (!(half > 1e-9)) return false;
    const double fc0 = std::floor((x0 - originX) / cellMm), fc1 = std::floor((x1 - originX) / cellMm);
    const double fr0 = std::floor((y0 - originY) / cellMm), fr1 = std::floor((y1 - originY) / cellMm);
    c0 = clampedCell(fc0, columns);
    c1 = clampedCell(fc1, columns);
    r0 = clampedCell(fr0, rows);
    r1 = clampedCell(fr1, rows);
    if (c1 < c0 || r1 < r0) return false;
    // With the origin at 0 and 2.5 mm cells, a box from (0, 0) to (6, 4) covers columns 0..2 and
    // rows 0..1, so at weight 1 each of the 6 cells gets 10 / 6. A box reaching past the grid
    // still puts its whole demand on the cells it is clamped to.
    share = half * weight / (static_cast<double>(c1 - c0 + 1) * static_cast<double>(r1 - r0 + 1));
    return true;
}

void Congestion::add(double x0, double y0, double x1, double y1, double weight) {
    std::size_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    double share = 0;
    if (!spread(x0, y0, x1, y1, weight, c0, r0, c1, r1, share)) return;
    const std::size_t stride = static_cast<std::size_t>(columns);
    for (std::size_t r = r0; r <= r1; ++r)
        for (std::size_t c = c0; c <= c1; ++c) {
            double& d = demand[r * stride + c];
            const double old = d;
            d = old + share;
            // Replaces the cell's old term by its new one, so the total stays current without a
            // scan of the grid: at capacity 10, going from 12 to 15 adds (25 - 4) / 10 = 2.1. This
            // holds only while capacity is unchanged since setup. Withdrawing a box needs the same
            // coordinates, and restores the total up to rounding.
            overflow += (excess(d, capacity) - excess(old, capacity)) / capacity;
        }
}

bool congests(const AIPcbRules::Rules& rules, const std::string& net, int pins) {
    return pins >= 2 && pins <= 32 && !net.empty() && !AIPcbPlacer::carriedByCopper(rules, net);
}

Congestion measure(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules) {
    Congestion grid;
    // Negated comparisons, so that NaN bounds also return the default grid.
    if (!(board.outlineMaxX > board.outlineMinX) || !(board.outlineMaxY > board.outlineMinY)) return grid;
    grid.setup(board.outlineMinX, board.outlineMinY, board.outlineMaxX, board.outlineMaxY, rules);
    struct NetBox {
        // Inverted extremes, so the first pad sets all four sides.
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        int pads = 0;
    };
    std::map<std::string, NetBox> nets;
    for (const AIPcbMetrics::Part& part : board.parts) {
        if (part.graphic) continue;
        for (const AIPcbMetrics::Pad& pad : part.pads) {
            if (pad.net.empty()) continue;
            const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(part, pad);
            NetBox& b = nets[pad.net];
            b.x0 = std::min(b.x0, AIGeom::xOf(c));
            b.y0 = std::min(b.y0, AIGeom::yOf(c));
            b.x1 = std::max(b.x1, AIGeom::xOf(c));
            b.y1 = std::max(b.y1, AIGeom::yOf(c));
            ++b.pads;
        }
    }
    // The map goes through the nets by name, so the order of the parts does not change how the
    // sums round.
    for (const auto& [net, b] : nets)
        if (congests(rules, net, b.pads)) grid.add(b.x0, b.y0, b.x1, b.y1, 1);
    return grid;
}

} // namespace AIPlace

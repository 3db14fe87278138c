// Free-space map of one board side: a raster of cells blocked by the outline, by keepouts
// that bar parts and by parts that stay, with a summed-area table for rectangle queries.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/geom.h"
#include "place/blocks/blocks.h"
#include "place/blocks/blocks_detail.h"

namespace AIPlace {

namespace {

// Largest raster: the cell grows until the map holds no more cells than this.
constexpr double kMaxCells = 4000000;

bool finite(double a, double b, double c, double d) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// Cell index of a coordinate, clamped into [lo, hi] before it becomes an integer.
int clampedIndex(double v, int lo, int hi) {
    // Both tests are negated so that a NaN ends at lo. Values outside int must be caught before
    // the cast, since converting them is undefined behaviour.
    if (!(v > lo)) return lo;
    if (!(v < hi)) return hi;
    return static_cast<int>(v);
}

// Floor and ceiling, clamped to [0, n], of a cell quotient q >= 0, by truncation (exact for
// non-negative q, and no call into the library's rounding).
int floorIndex(double q, int n) { return q < n ? static_cast<int>(q) : n; }
int ceilIndex(double q, int n) {
    // A NaN, or a quotient at or past n, gives n. Otherwise 2.0 stays 2 and 2.3 becomes 3.
    if (!(q < n)) return n;
    const int i = static_cast<int>(q);
    return static_cast<double>(i) < q ? i + 1 : i;
}

// Working view of a map under construction: one flag a cell, row by row, which freeMap folds into
// blockedSums at its end. It refers to the map, whose origin, cell, cols and rows must be set
// before blockBox runs.
struct Raster {
    FreeMap& map;
    std::vector<unsigned char> blocked;

    // Blocks the cells the box reaches into. With origin 0 and cell 0.5, x from 1.0 to 2.0 gives
    // i0 = 2 and i1 = ceil(4) - 1 = 3, so an edge lying on a cell line does not spill into the
    // next cell.
    void blockBox(double bx0, double by0, double bx1, double by1) {
        if (!finite(bx0, by0, bx1, by1)) return;
        // The limits reach one past the raster: a box right of it gets i0 = cols and a box left of
        // it i1 = -1, so the loops run zero times instead of marking an edge column.
        const int i0 = clampedIndex(std::floor((bx0 - map.originX) / map.cell), 0, map.cols);
        const int i1 = clampedIndex(std::ceil((bx1 - map.originX) / map.cell) - 1, -1, map.cols - 1);
        const int j0 = clampedIndex(std::floor((by0 - map.originY) / map.cell), 0, map.rows);
        const int j1 = clampedIndex(std::ceil((by1 - map.originY) / map.cell) - 1, -1, map.rows - 1);
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i)
                blocked[static_cast<std::size_t>(j) * static_cast<std::size_t>(map.cols) + static_cast<std::size_t>(i)] = 1;
    }
};

} // namespace

AIGeom::Bounds detail::boardBounds(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def) {
    AIGeom::Bounds b;
    if (def.hasOutline && def.outline.size() >= 3) {
        for (const AIBoardDefinition::Pt& p : def.outline) b.grow(p.x, p.y);
        return b;
    }
    b.minX = board.outlineMinX;
    b.minY = board.outlineMinY;
    b.maxX = board.outlineMaxX;
    b.maxY = board.outlineMaxY;
    return b;
}

double detail::cappedCell(double width, double height, double cell, double maxCells) {
    // The width and height terms keep a thin board within the limit. Rounding up can still exceed
    // it: 10 x 10 mm with a limit of 10 gives a cell of 3.16 and 4 x 4 = 16 cells, so the loop
    // grows the cell past 3.33 to reach 3 x 3. The cell passed in must be positive, or an empty
    // board divides zero by zero.
    cell = std::max({cell, std::sqrt(width * height / maxCells), width / maxCells, height / maxCells});
    while (std::max(std::ceil(width / cell), 1.0) * std::max(std::ceil(height / cell), 1.0) > maxCells) cell *= 1.01;
    return cell;
}

std::vector<char> detail::placedAreas(const AIPcbMetrics::Board& board, const std::set<std::string>& placed) {
    std::map<std::string, const AIPcbMetrics::Part*> first;
    // emplace leaves an existing entry alone, so a repeated reference keeps its first part.
    for (const AIPcbMetrics::Part& p : board.parts) first.emplace(p.ref, &p);
    std::vector<char> out(board.keepouts.size(), 0);
    for (std::size_t i = 0; i < board.keepouts.size(); ++i) {
        const AIPcbMetrics::Board::Keepout& k = board.keepouts[i];
        if (k.part.empty() || placed.count(k.part) == 0) continue;
        const auto it = first.find(k.part);
        out[i] = it == first.end() || AIPcbMetrics::ownArea(k, *it->second) ? 1 : 0;
    }
    return out;
}

FreeMap freeMap(const Model& model, const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def,
                int side, double cell) {
    const AIGeom::Bounds bounds = detail::boardBounds(board, def);
    double x0 = bounds.minX, y0 = bounds.minY, x1 = bounds.maxX, y1 = bounds.maxY;
    FreeMap map;
    // The differences are tested too, as two finite ends can lie an overflowing distance apart.
    // Bounds that fail give a single blocked cell and no free area.
    const bool sane = finite(x0, y0, x1, y1) && x1 >= x0 && y1 >= y0 && std::isfinite(x1 - x0) && std::isfinite(y1 - y0);
    if (!sane) x0 = y0 = x1 = y1 = 0;
    const double width = x1 - x0, height = y1 - y0;
    // A zero, negative or non-finite request falls back to the formula of automaticCell, on an
    // area of at least 1 mm2.
    if (!(cell > 0) || !std::isfinite(cell)) cell = std::clamp(std::sqrt(std::max(width * height, 1.0) / 40000), 0.25, 2.0);
    cell = detail::cappedCell(width, height, cell, kMaxCells);
    map.originX = x0;
    map.originY = y0;
    map.cell = cell;
    map.cols = static_cast<int>(std::max(std::ceil(width / cell), 1.0));
    map.rows = static_cast<int>(std::max(std::ceil(height / cell), 1.0));
    const std::size_t cols = static_cast<std::size_t>(map.cols), rows = static_cast<std::size_t>(map.rows);
    Raster r{map, std::vector<unsigned char>(cols * rows, sane ? 0 : 1)};

    if (def.hasOutline && sane)
        for (std::size_t j = 0; j < rows; ++j)
            for (std::size_t i = 0; i < cols; ++i) {
                // A cell is judged by its centre alone, so one cut by the outline counts wholly in
                // or wholly out.
                const AIBoardDefinition::Pt c{x0 + (static_cast<double>(i) + 0.5) * cell,
                                              y0 + (static_cast<double>(j) + 0.5) * cell};
                if (!AIBoardDefinition::contains(def, c)) r.blocked[j * cols + i] = 1;
            }
    for (const AIBoardDefinition::Keepout& k : def.keepouts) {
        if (!k.noParts || k.ring.empty()) continue;
        // An empty layer list bars parts on both sides.
        if (!k.layers.empty() && std::find(k.layers.begin(), k.layers.end(), side) == k.layers.end()) continue;
        AIGeom::Bounds kb;
        // The ring's bounding box is blocked, so a slanted or L-shaped keepout takes more than its
        // own area.
        for (const AIBoardDefinition::Pt& p : k.ring) kb.grow(p.x, p.y);
        r.blockBox(kb.minX, kb.minY, kb.maxX, kb.maxY);
    }
    std::set<std::string> placed;
    for (const auto& entry : model.blockOf) placed.insert(entry.first);
    const std::vector<char> carried = detail::placedAreas(board, placed);
    for (std::size_t a = 0; a < board.keepouts.size(); ++a) {
        const AIPcbMetrics::Board::Keepout& k = board.keepouts[a];
        // A rule area of a part the floorplan places goes where the part goes.
        if (!k.barsParts || k.layer != side || k.ring.empty() || carried[a]) continue;
        AIGeom::Bounds kb;
        for (const AIPcbMetrics::Point& p : k.ring) kb.grow(p.first, p.second);
        r.blockBox(kb.minX, kb.minY, kb.maxX, kb.maxY);
    }
    std::map<std::string, const AIPcbMetrics::Part*> first;
    for (const AIPcbMetrics::Part& p : board.parts) first.emplace(p.ref, &p);
    for (const AIPcbMetrics::Part& p : board.parts) {
        // A later part of a placed reference ("R?") stands where it is, as a fixed part does.
        const bool stands = model.fixed.count(p.ref) != 0 || (placed.count(p.ref) != 0 && first.at(p.ref) != &p);
        if (p.graphic || !stands) continue;
        const bool through = std::any_of(p.pads.begin(), p.pads.end(), [](const AIPcbMetrics::Pad& pad) { return pad.throughHole; });
        // A part with a through-hole pad blocks both sides; for the rest, a layer other than the
        // bottom counts as top.
        if ((p.layer == AIPcbMetrics::kBottomLayer ? AIPcbMetrics::kBottomLayer : AIPcbMetrics::kTopLayer) == side ||
            through)
            r.blockBox(p.minX, p.minY, p.maxX, p.maxY);
    }

    // The extra row and column of zeros let a query that starts at cell 0 use the same four
    // lookups as any other.
    map.blockedSums.assign((cols + 1) * (rows + 1), 0.0);
    const std::size_t stride = cols + 1;
    double blockedCells = 0;
    for (std::size_t j = 0; j < rows; ++j)
        for (std::size_t i = 0; i < cols; ++i) {
            const double b = r.blocked[j * cols + i];
            blockedCells += b;
            // Entry (j + 1, i + 1) counts the blocked cells in rows 0 to j and columns 0 to i:
            // this cell, plus the sums above and to the left, less the corner both contain.
            map.blockedSums[(j + 1) * stride + i + 1] =
                b + map.blockedSums[j * stride + i + 1] + map.blockedSums[(j + 1) * stride + i] - map.blockedSums[j * stride + i];
        }
    map.freeMm2 = (static_cast<double>(cols * rows) - blockedCells) * cell * cell;
    return map;
}

// Area off the map counts as blocked, and so does the whole rectangle when the map has no sums. An
// inverted rectangle has no area.
double FreeMap::blockedArea(double x0, double y0, double x1, double y1) const {
    const double total = std::max(x1 - x0, 0.0) * std::max(y1 - y0, 0.0);
    if (!finite(x0, y0, x1, y1) || blockedSums.empty()) return total;
    const double ex = originX + cols * cell, ey = originY + rows * cell;
    const double cx0 = std::clamp(x0, originX, ex), cx1 = std::clamp(x1, originX, ex);
    const double cy0 = std::clamp(y0, originY, ey), cy1 = std::clamp(y1, originY, ey);
    const double inside = std::max(cx1 - cx0, 0.0) * std::max(cy1 - cy0, 0.0);
    if (inside <= 0) return total;
    // The clamped corners give quotients in [0, cols] and [0, rows].
    const int i0 = floorIndex((cx0 - originX) / cell, cols);
    const int j0 = floorIndex((cy0 - originY) / cell, rows);
    const int i1 = ceilIndex((cx1 - originX) / cell, cols);
    const int j1 = ceilIndex((cy1 - originY) / cell, rows);
    // The blocked share of the cells touched is applied to the exact area inside. With 1 mm cells,
    // x from 0.5 to 2.5 in one full row touches 3 cells; if one is blocked, 2 mm2 x 1/3 = 0.67 mm2
    // counts, whichever cell it is.
    const double cover = static_cast<double>(i1 - i0) * static_cast<double>(j1 - j0) * cell * cell;
    double fraction = 0;
    if (cover > 0) {
        const std::size_t s = static_cast<std::size_t>(cols) + 1;
        const double* row0 = blockedSums.data() + static_cast<std::size_t>(j0) * s;
        const double* row1 = blockedSums.data() + static_cast<std::size_t>(j1) * s;
        fraction = cell * cell * (row1[i1] - row1[i0] - row0[i1] + row0[i0]) / cover;
    }
    return (total - inside) + inside * fraction;
}

} // namespace AIPlace

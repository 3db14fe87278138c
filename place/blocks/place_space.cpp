// Board rasters, the free-space index and local boxes of the detailed block placement.

#include "place/blocks/place_space.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "board/geom.h"
#include "board/geom_basic.h"
#include "place/blocks/blocks_detail.h"

namespace AIPlace {

namespace {

// Largest raster; a larger board gets coarser cells.
constexpr double kMaxRasterCells = 4000000;
// An item covering more hash cells than this is kept on the wide list instead.
constexpr double kMaxItemCells = 1024;
// A query covering more hash cells than this looks at every item instead.
constexpr double kMaxQueryCells = 4096;
// Cell coordinates beyond this are not put into keys.
constexpr double kCellLimit = 2147483647.0;

bool finite4(double a, double b, double c, double d) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// Cell range of a box in the hash; false when it cannot be keyed.
bool cellRange(double cell, double x0, double y0, double x1, double y1, std::int64_t& c0, std::int64_t& r0,
               std::int64_t& c1, std::int64_t& r1, double limit) {
    if (!finite4(x0, y0, x1, y1)) return false;
    // Floor, not truncation, so cells left of or below zero stay distinct: with a 2 mm cell, -0.5
    // falls in cell -1, not 0.
    const double fc0 = std::floor(x0 / cell), fc1 = std::floor(x1 / cell);
    const double fr0 = std::floor(y0 / cell), fr1 = std::floor(y1 / cell);
    // NaN fails this test too. The bound keeps every coordinate within 32 bits, which key needs to
    // tell cells apart.
    for (double v : {fc0, fc1, fr0, fr1})
        if (!(std::fabs(v) < kCellLimit)) return false;
    if (fc1 < fc0 || fr1 < fr0) return false;
    // Counted in doubles before the casts, so a huge box cannot overflow. With a 2 mm cell, a box
    // from (0, 0) to (10, 4) takes columns 0..5 and rows 0..2, 18 cells.
    if ((fc1 - fc0 + 1) * (fr1 - fr0 + 1) > limit) return false;
    c0 = static_cast<std::int64_t>(fc0);
    c1 = static_cast<std::int64_t>(fc1);
    r0 = static_cast<std::int64_t>(fr0);
    r1 = static_cast<std::int64_t>(fr1);
    return true;
}

} // namespace

// ---- Board raster ---------------------------------------------------------------------

bool BoardRaster::clear(double x0, double y0, double x1, double y1, double margin) const {
    // A raster never filled has no sums and accepts no box.
    if (!finite4(x0, y0, x1, y1) || !std::isfinite(margin) || badSums.empty()) return false;
    // The low sides round down and the high sides up, so a cell the grown box only partly covers
    // is tested whole. fc1 and fr1 are one past the last cell and may therefore equal cols and
    // rows.
    const double fc0 = std::floor((x0 - margin - originX) / cell), fr0 = std::floor((y0 - margin - originY) / cell);
    const double fc1 = std::ceil((x1 + margin - originX) / cell), fr1 = std::ceil((y1 + margin - originY) / cell);
    if (fc0 < 0 || fr0 < 0 || fc1 > cols || fr1 > rows || fc1 < fc0 || fr1 < fr0) return false;
    const std::size_t stride = static_cast<std::size_t>(cols) + 1;
    const std::size_t c0 = static_cast<std::size_t>(fc0), c1 = static_cast<std::size_t>(fc1);
    const std::size_t r0 = static_cast<std::size_t>(fr0), r1 = static_cast<std::size_t>(fr1);
    // The number of bad cells in the range is the sum at its far corner, minus the two side
    // corners, plus the near one. It is zero exactly when these two sums agree.
    return badSums[r1 * stride + c1] + badSums[r0 * stride + c0] == badSums[r1 * stride + c0] + badSums[r0 * stride + c1];
}

BoardRaster onBoard(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def, int side,
                    const std::set<std::string>& moving) {
    const AIGeom::Bounds bounds = detail::boardBounds(board, def);
    double x0 = bounds.minX, y0 = bounds.minY, x1 = bounds.maxX, y1 = bounds.maxY;
    BoardRaster r;
    const double w = x1 - x0, h = y1 - y0;
    if (!finite4(x0, y0, x1, y1) || !(w >= 0) || !(h >= 0) || !std::isfinite(w * h)) {
        r.badSums = {0, 0, 0, 1}; // one bad cell: nothing fits
        return r;
    }
    // Aims at about 250000 cells: a 100 x 100 mm board gets sqrt(10000 / 250000) = 0.2 mm cells,
    // 500 each way. The clamp keeps small boards from going below 0.1 mm.
    double cell = std::clamp(std::sqrt(std::max(w * h, 1.0) / 250000), 0.1, 1.0);
    cell = detail::cappedCell(w, h, cell, kMaxRasterCells);
    r.originX = x0;
    r.originY = y0;
    r.cell = cell;
    r.cols = static_cast<int>(std::max(std::ceil(w / cell), 1.0));
    r.rows = static_cast<int>(std::max(std::ceil(h / cell), 1.0));

    std::vector<const AIBoardDefinition::Keepout*> keepouts;
    for (const AIBoardDefinition::Keepout& k : def.keepouts)
        if (k.noParts && k.ring.size() > 2 &&
            (k.layers.empty() || std::find(k.layers.begin(), k.layers.end(), side) != k.layers.end()))
            keepouts.push_back(&k);
    // The board's rule areas that bar parts on this side.
    std::vector<AIBoardDefinition::Ring> ruleAreas;
    // One flag for each of the board's keepouts, by index; a flagged area is left out below.
    const std::vector<char> carried = detail::placedAreas(board, moving);
    for (std::size_t a = 0; a < board.keepouts.size(); ++a) {
        const AIPcbMetrics::Board::Keepout& k = board.keepouts[a];
        if (!k.barsParts || k.layer != side || k.ring.size() < 3 || carried[a]) continue;
        ruleAreas.emplace_back();
        for (const AIPcbMetrics::Point& q : k.ring) ruleAreas.back().push_back({q.first, q.second});
    }

    const std::size_t cols = static_cast<std::size_t>(r.cols), rows = static_cast<std::size_t>(r.rows);
    const std::size_t stride = cols + 1;
    // Flags for the cell corners, not the cells, hence one more than cols and rows each way.
    std::vector<unsigned char> good((rows + 1) * stride, 1);
    // The outline row by row, as ringContainsPoint tests it (its edge band 0.0001 mm), with
    // a margin for the rounding of the distances to the edges left out.
    constexpr double kBand = 0.0001;
    // The row test needs at least three outline points, all finite; otherwise each corner goes
    // through the full contains test.
    bool byRows = def.hasOutline && def.outline.size() >= 3;
    double extent = 1;
    for (const AIBoardDefinition::Pt& q : def.outline) {
        byRows = byRows && std::isfinite(q.x) && std::isfinite(q.y);
        extent = std::max({extent, std::fabs(q.x), std::fabs(q.y)});
    }
    AIGeom::RingRow<std::vector<AIBoardDefinition::Pt>> outlineRow(def.outline, kBand + 1e-9 * extent + 1e-9);
    // With byRows, outlineRow must already stand at p's row: only p.x is passed to it here.
    const auto contained = [&](const AIBoardDefinition::Pt& p) {
        if (!byRows) return AIBoardDefinition::contains(def, p);
        // A corner on the outline itself, within the band, counts as on the board.
        if (!outlineRow.near(p.x, kBand, true) && !outlineRow.insideEvenOdd(p.x)) return false;
        // What contains adds to the outline: the cutouts and the holes' drills.
        for (const AIBoardDefinition::Cutout& c : def.cutouts)
            if (AIBoardDefinition::ringContainsPoint(c.ring, p)) return false;
        for (const AIBoardDefinition::MountHole& h : def.mountHoles) {
            const double dx = p.x - h.at.x, dy = p.y - h.at.y;
            if (std::sqrt(dx * dx + dy * dy) < h.diameterMm / 2) return false;
        }
        return true;
    };
    for (std::size_t i = 0; i <= rows; ++i) {
        // Sets the row once for all its corners; contained relies on it, so it must come before
        // the inner loop.
        if (byRows) outlineRow.at(y0 + static_cast<double>(i) * cell);
        for (std::size_t j = 0; j <= cols; ++j) {
            const AIBoardDefinition::Pt p{x0 + static_cast<double>(j) * cell, y0 + static_cast<double>(i) * cell};
            // Without an outline a corner starts good, and only the keepouts and rule areas can
            // bar it. The first one that does ends the search.
            bool ok = !def.hasOutline || contained(p);
            for (std::size_t k = 0; ok && k < keepouts.size(); ++k)
                if (AIBoardDefinition::ringContainsPoint(keepouts[k]->ring, p)) ok = false;
            for (std::size_t k = 0; ok && k < ruleAreas.size(); ++k)
                if (AIBoardDefinition::ringContainsPoint(ruleAreas[k], p)) ok = false;
            good[i * stride + j] = ok ? 1 : 0;
        }
    }
    // Row 0 and column 0 stay zero, so neither the recurrence below nor clear needs a special case
    // at the border.
    r.badSums.assign((rows + 1) * stride, 0);
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j) {
            const bool ok = good[i * stride + j] && good[i * stride + j + 1] && good[(i + 1) * stride + j] &&
                            good[(i + 1) * stride + j + 1];
            // Adds the sums above and to the left and takes off their overlap, counted twice. In a
            // raster of bad cells only, the entry for the first 2 x 2 cells is 1 + 2 + 2 - 1 = 4.
            r.badSums[(i + 1) * stride + j + 1] =
                (ok ? 0 : 1) + r.badSums[i * stride + j + 1] + r.badSums[(i + 1) * stride + j] - r.badSums[i * stride + j];
        }
    return r;
}

// ---- Free-space index -----------------------------------------------------------------

Space::Space(double cellMm) : cell(cellMm > 0 && std::isfinite(cellMm) ? cellMm : 2.0) {
    cells.max_load_factor(1.0f);
    byRef.max_load_factor(1.0f);
}

std::uint64_t Space::key(std::int64_t column, std::int64_t row) {
    // Narrowing to 32 bits first keeps a negative row from spreading its sign bits over the
    // column: column 1, row -1 gives 0x00000001FFFFFFFF.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(column)) << 32) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(row));
}

std::size_t Space::add(const Item& item) {
    std::size_t at;
    // Reusing slots keeps the other items' indices stable, but an index kept from before a remove
    // may later name a different item.
    if (!freeSlots.empty()) {
        at = freeSlots.back();
        freeSlots.pop_back();
        items[at] = item;
    } else {
        at = items.size();
        items.push_back(item);
    }
    Item& it = items[at];
    it.dead = false;
    // blocks widens its search by this value; if it were below some item's margin, that item could
    // be missed.
    if (it.margin > maxMargin) maxMargin = it.margin;
    std::int64_t c0, r0, c1, r1;
    // remove works out the same cells again from the stored box, with the same limit. An item's
    // box must therefore not be changed in place while it is registered.
    if (cellRange(cell, it.x0, it.y0, it.x1, it.y1, c0, r0, c1, r1, kMaxItemCells)) {
        for (std::int64_t c = c0; c <= c1; ++c)
            for (std::int64_t r = r0; r <= r1; ++r) cells[key(c, r)].push_back(at);
    } else {
        wide.push_back(at);
    }
    byRef[it.ref].push_back(at);
    return at;
}

void Space::remove(const std::string& ref) {
    const auto found = byRef.find(ref);
    if (found == byRef.end()) return;
    for (std::size_t at : found->second) {
        Item& it = items[at];
        std::int64_t c0, r0, c1, r1;
        if (cellRange(cell, it.x0, it.y0, it.x1, it.y1, c0, r0, c1, r1, kMaxItemCells)) {
            for (std::int64_t c = c0; c <= c1; ++c)
                for (std::int64_t r = r0; r <= r1; ++r) {
                    const auto list = cells.find(key(c, r));
                    if (list == cells.end()) continue;
                    // Only the index is taken out; a list left empty stays in the map for later
                    // items.
                    list->second.erase(std::remove(list->second.begin(), list->second.end(), at), list->second.end());
                }
        } else {
            wide.erase(std::remove(wide.begin(), wide.end(), at), wide.end());
        }
        // The item keeps its place in the vector, so the scans over all items rely on this flag to
        // pass it over.
        it.dead = true;
        freeSlots.push_back(at);
    }
    // Comes last, since the loop above walks the list this erases.
    byRef.erase(found);
}

void Space::near(double x0, double y0, double x1, double y1, std::vector<std::size_t>& out) const {
    out.clear();
    std::int64_t c0, r0, c1, r1;
    // A query that is too large, inverted or not finite returns every live item. The result is a
    // set of candidates in either case: sharing a cell does not mean the boxes overlap.
    if (!cellRange(cell, x0, y0, x1, y1, c0, r0, c1, r1, kMaxQueryCells)) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (!items[i].dead) out.push_back(i);
        return;
    }
    for (std::int64_t c = c0; c <= c1; ++c)
        for (std::int64_t r = r0; r <= r1; ++r) {
            const auto list = cells.find(key(c, r));
            if (list != cells.end()) out.insert(out.end(), list->second.begin(), list->second.end());
        }
    out.insert(out.end(), wide.begin(), wide.end());
}

bool Space::blocks(double x0, double y0, double x1, double y1, int side, bool through, double clearance,
                   double ring) const {
    // The search box must reach any item that could block, and an item's own margin is unknown
    // before it is found, so the largest margin stands in for it. The exact distance is worked out
    // for each item in hit.
    const double grow = clearance + (ring > 0 ? ring + maxMargin : 0);
    const auto hit = [&](const Item& it) {
        if (it.dead) return false;
        if (it.side != side && !through && !it.through) return false;
        const double s = clearance + (ring > 0 ? ring + it.margin : 0);
        // Strict, so boxes exactly the required distance apart do not block. With clearance 0.5
        // and no ring, a box starting at 10.5 is free of an item ending at 10; with ring 0.25 and
        // an item margin of 0.25 the distance becomes 1 and, if they also overlap in y, it blocks.
        return x0 < it.x1 + s && it.x0 < x1 + s && y0 < it.y1 + s && it.y0 < y1 + s;
    };
    std::int64_t c0, r0, c1, r1;
    if (!cellRange(cell, x0 - grow, y0 - grow, x1 + grow, y1 + grow, c0, r0, c1, r1, kMaxQueryCells)) {
        // The scan over all items already includes the wide ones, so it can answer at once.
        for (const Item& it : items)
            if (hit(it)) return true;
        return false;
    }
    for (std::int64_t c = c0; c <= c1; ++c)
        for (std::int64_t r = r0; r <= r1; ++r) {
            const auto list = cells.find(key(c, r));
            if (list == cells.end()) continue;
            for (std::size_t at : list->second)
                if (hit(items[at])) return true;
        }
    // Wide items are in no cell list, so they need a pass of their own.
    for (std::size_t at : wide)
        if (hit(items[at])) return true;
    return false;
}

// ---- Local box ------------------------------------------------------------------------

AIGeom::Bounds localBox(const AIPcbMetrics::Part& part, double rotation) {
    double us[2], vs[2], turn;
    if (part.hasCourtyard) {
        us[0] = part.courtyardX1;
        us[1] = part.courtyardX2;
        vs[0] = part.courtyardY1;
        vs[1] = part.courtyardY2;
        // The courtyard is stored in the part's own axes, so it takes the full rotation.
        turn = rotation;
    } else {
        us[0] = part.minX - part.x;
        us[1] = part.maxX - part.x;
        vs[0] = part.minY - part.y;
        vs[1] = part.maxY - part.y;
        // The board box already contains the part's present rotation, so only the difference is
        // applied: a part at 90 asked for 180 turns by 90.
        turn = rotation - part.rotation;
    }
    const double t = AIGeom::radians(turn), c = std::cos(t), s = std::sin(t);
    // Starts inverted, so the first corner sets all four sides.
    AIGeom::Bounds b{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (double u : us)
        for (double v : vs) {
            // At 90 degrees (u, v) goes to (-v, u), so a box of -2..2 by -1..1 becomes -1..1 by
            // -2..2. At angles between quarter turns the result is the upright box round the
            // turned rectangle, larger than the rectangle itself.
            const double x = u * c - v * s, y = u * s + v * c;
            b.minX = std::min(b.minX, x);
            b.minY = std::min(b.minY, y);
            b.maxX = std::max(b.maxX, x);
            b.maxY = std::max(b.maxY, y);
        }
    return b;
}

} // namespace AIPlace

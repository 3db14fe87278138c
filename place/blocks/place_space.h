#pragma once
// Primitives of the detailed block placement: the board raster of one side with a
// summed-area table of bad cells, the free-space index of placed boxes in a spatial hash,
// and the box of a part about its origin at a rotation. Millimetres, layers 0 and 31.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "board/board_definition.h"
#include "board/geom.h"
#include "board/pcb_metrics.h"

namespace AIPlace {

struct BoardRaster {
    double originX = 0;
    double originY = 0;
    double cell = 1;
    int cols = 1;
    int rows = 1;
    std::vector<int> badSums; // (cols + 1) x (rows + 1), row-major by rows

    // The box grown by `margin` on every side lies within the raster and on good cells
    // only. False for a box that is not finite.
    bool clear(double x0, double y0, double x1, double y1, double margin) const;
};

// Raster of the board's side (0 or 31): a cell is good when its four corners lie on the
// board and outside every keepout of that side that bars parts, but the rule areas of the
// parts in `moving` (the first of each reference), which go where their parts go. Bounds that are not finite give one
// bad cell; a board too large for the cell limit gets coarser cells.
BoardRaster onBoard(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def, int side,
                    const std::set<std::string>& moving = {});

// The free-space index: placed boxes in square hash cells of edge `cell`.
struct Space {
    struct Item {
        double x0 = 0;
        double y0 = 0;
        double x1 = 0;
        double y1 = 0;
        int side = 0;         // 0 or 31
        bool through = false; // blocks both sides
        double margin = 0;
        std::string ref;
        bool dead = false;
    };

    double cell = 2.0;
    double maxMargin = 0; // largest margin ever added; never lowered
    std::vector<Item> items;
    std::vector<std::size_t> freeSlots; // reused last-in first-out
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells;
    std::unordered_map<std::string, std::vector<std::size_t>> byRef;
    // Items too large for the cells (or not finite): met by every query.
    std::vector<std::size_t> wide;

    explicit Space(double cellMm = 2.0);

    // Adds a copy of the item (its `dead` ignored); returns its index.
    std::size_t add(const Item& item);
    // Removes every item of the reference; an unknown reference changes nothing.
    void remove(const std::string& ref);

    // Indices of the live items registered in the cells the box covers, and of the wide
    // ones; an index may appear more than once. `out` is cleared first.
    void near(double x0, double y0, double x1, double y1, std::vector<std::size_t>& out) const;

    // A live item stands in the way of a box on `side` (through-hole when `through`): it
    // counts when on that side or when either is through-hole, and it blocks when the box
    // and the item's box overlap strictly after the item's box is grown by `clearance`
    // plus, when `ring` > 0, `ring` and the item's own margin.
    bool blocks(double x0, double y0, double x1, double y1, int side, bool through, double clearance,
                double ring) const;

    // Cell key of a column and a row: column in the high 32 bits, row in the low ones.
    static std::uint64_t key(std::int64_t column, std::int64_t row);
};

// The part's box about its origin when turned to `rotation` degrees: its own courtyard
// rectangle turned, or else its board box turned by the difference to its rotation.
AIGeom::Bounds localBox(const AIPcbMetrics::Part& part, double rotation);

} // namespace AIPlace

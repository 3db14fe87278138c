#pragma once
// Internals of the pour and plane models, shared by their sources, the second router and
// their tests: integer geometry at 100000 units a millimetre (halves rounded away from
// zero), growth of copper shapes, the board area, pieces of a polygon tree and their raster.
// Offsets use round joins, a miter limit of 2 and an arc tolerance of 500 units; booleans
// the non-zero rule.

#include "route/pour_model.h"

#include <clipper2/clipper.h>

#include <cstdint>
#include <string>
#include <vector>

namespace AIRoute::detail {

using Clipper2Lib::Path64;
using Clipper2Lib::Paths64;

inline constexpr double kUnits = 100000;   // units a millimetre
inline constexpr double kArcTolerance = 500; // units
// Coordinates beyond this many millimetres from the origin are passed over as unusable.
inline constexpr double kFarMm = 1e6;
// The largest raster a model builds, in cells.
inline constexpr long long kMaxMaskCells = 16000000;

// Millimetres to units, halves away from zero; the value must be usable (see `usable`).
std::int64_t units(double mm);
inline double mm(std::int64_t u) { return static_cast<double>(u) / kUnits; }
// Finite and within kFarMm.
bool usable(double v);

// The ring in units; false (and an empty path) when a point is not usable.
bool ringOf(const AIBoardDefinition::Ring& ring, Path64& out);
bool ringOf(const AIPcbMetrics::Ring& ring, Path64& out);
// A circumscribed polygon of 12 to 256 vertices around the circle.
Path64 circleAround(AIGeom::Vec centre, double r);
// The shape grown by `extra` (see the table of the shape kinds); false when the shape has
// an unusable coordinate and was passed over.
bool addGrown(const AIGeom::Shape& shape, double extra, Paths64& out);
// Millimetres past its radius and `extra` by which addGrown grows a shape of some width.
inline constexpr double kGrowMarginMm = 0.005;
// The rings of the board's keepouts on the layer that bar pours.
Paths64 pourKeepouts(const AIPcbMetrics::Board& board, int layer, std::vector<std::string>* warnings);

// Closed polygons offset by `delta` millimetres.
Paths64 offset(const Paths64& paths, double delta);
// Open paths offset by `delta` millimetres with round ends.
Paths64 offsetOpen(const Paths64& paths, double delta);

// The board area inside the edge clearance: the definition's outline less its cutouts, or
// the board's outline box.
Paths64 boardArea(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                  double edgeClearance, std::vector<std::string>* warnings);

struct Box64 {
    std::int64_t minX = INT64_MAX;
    std::int64_t minY = INT64_MAX;
    std::int64_t maxX = INT64_MIN;
    std::int64_t maxY = INT64_MIN;
    bool holds(std::int64_t x, std::int64_t y) const { return x >= minX && x <= maxX && y >= minY && y <= maxY; }
};
Box64 boxOf(const Path64& path);

struct Piece {
    Path64 outer;
    Box64 box;
    Paths64 holes;
    std::vector<Box64> holeBoxes;
    double area = 0; // mm2
};

// The node's outer ring with its holes, after every piece nested in its holes.
void collect(const Clipper2Lib::PolyPath64& node, std::vector<Piece>& pieces);
// The union of the subjects (non-zero) as pieces.
std::vector<Piece> piecesOf(const Paths64& subjects);
// The raster of the pieces: a cell holds first + f where its centre lies inside piece f
// shrunk by margin plus half a cell diagonal.
RegionMask rasterise(const std::vector<Piece>& pieces, int layer, int first, double margin,
                     std::vector<std::string>* warnings);

// The point of a shape that places it: a circle's centre, a capsule's midpoint, a
// rectangle's centre, a polygon's mean point ((0, 0) without points).
AIGeom::Vec anchorOf(const AIGeom::Shape& shape);
// The piece under the point in units, the first in order; -1 for none. On a hole's edge
// counts as in the piece.
int pieceAt(const std::vector<Piece>& pieces, std::int64_t x, std::int64_t y);
// The mask's cell value at the point, columns and rows by truncation; -1 off the mask.
int maskAt(const RegionMask& mask, double x, double y);

} // namespace AIRoute::detail

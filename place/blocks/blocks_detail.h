#pragma once
// Block model internals shared by its sources and tests.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board/board_definition.h"
#include "board/geom.h"
#include "board/pcb_metrics.h"
#include "place/blocks/blocks.h"

namespace AIPlace::detail {

// Absolute shoelace area of the part's courtyard on the board.
double courtyardArea(const AIPcbMetrics::Part& part);
// Rounded to the nearest integer, halves away from zero, written without a point.
std::string rounded(double v);
// "%.*f".
std::string fixed(double v, int decimals);

// Seed of the floorplan search's stream of a variant ("wire", "hub", "edges") and a run's
// offset (0 or 104729), in unsigned 32-bit arithmetic.
std::uint32_t streamSeed(int seed, const std::string& variant, std::uint32_t offset);

// The automatic free-map cell of a board of area `areaMm2`.
double automaticCell(double areaMm2);

// Bounds of the definition's drawn outline when it has 3 or more points, else the board's
// outline box.
AIGeom::Bounds boardBounds(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def);

// `cell` grown until a raster of width x height mm holds at most `maxCells` cells (width and
// height finite, not negative).
double cappedCell(double width, double height, double cell, double maxCells);

// One flag a rule area of the board: whether it goes where its part goes, its part being the
// first of a reference in `placed` (a move names its part by reference and takes the first),
// so that the area of another part of that reference ("R?") stays where it stands; an area
// of a reference in `placed` that no part of the board has goes too.
std::vector<char> placedAreas(const AIPcbMetrics::Board& board, const std::set<std::string>& placed);

// `floorplans`; `costs`, when given, receives for each floorplan returned the cost of its
// run's starting arrangement and its own cost, both measured as the search ranks them.
std::vector<Floorplan> floorplanSearch(const Model& model, const AIPcbMetrics::Board& board,
                                       const AIBoardDefinition::Definition& def, const FloorplanOptions& options,
                                       std::vector<std::pair<double, double>>* costs);

} // namespace AIPlace::detail

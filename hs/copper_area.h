#pragma once
// Filled copper as polygons (planes and pours, one area per piece of a net's copper on one
// layer) and the measures taken over them: how much of a net runs over no reference copper,
// how close its tracks come to the edge of that copper, and which ground planes a rail's
// copper faces. Coordinates in metres.

#include "hs/design.h"
#include "hs/stackup.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace HS {

struct CopperArea {
    struct Point {
        double x = 0, y = 0;
    };
    struct Box {
        double minX = 0, minY = 0, maxX = 0, maxY = 0;
    };
    // One polygon edge: ring -1 the outline, else a hole's index; edge i runs from point
    // i - 1 to point i, edge 0 from the last point to the first.
    struct EdgeRef {
        std::int32_t ring = -1;
        std::int32_t edge = 0;
    };

    // Given by the caller.
    std::string net;
    int layer = 0;
    int piece = -1; // island id: areas of a layer with one non-negative id are one piece
    std::vector<Point> outline;            // closed implicitly
    std::vector<std::vector<Point>> holes; // anti-pads, slots, cut-outs
    bool noPlaneEdge = false; // reference copper whose outline is no plane edge

    // Derived by finish().
    double minX = std::numeric_limits<double>::infinity();
    double minY = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();
    std::vector<Box> holeBoxes;
    double gridX = 0, gridY = 0; // the outline box's lower corner
    double cell = 0;
    int columns = 0, rows = 0;   // 0: no grid
    std::vector<std::vector<EdgeRef>> grid; // cell index = row * columns + column
    // The holes whose box meets each cell, for contains; one entry more than `grid`, last,
    // holds the holes without a finite box, which are tested everywhere.
    std::vector<std::vector<std::int32_t>> holeCells;

    // Computes the boxes and the edge grid; call after filling or changing the polygons.
    // An outline with a non-finite point, or whose box has no finite width and height, gets
    // no grid.
    void finish();
    // Even-odd inside the outline and outside every hole; false for a non-finite point.
    bool contains(double x, double y) const;
    // Outline area minus the holes, never below 0; 0 when not finite. Needs no finish().
    double area() const;
};

// Routed length of the net over no reference copper on the neighbouring copper layers
// (`layers` top to bottom), and where the longest uncovered run ends.
void measureReturn(Net& net, const std::vector<int>& layers, const std::vector<CopperArea>& areas);
// Smallest distance from the net's track edges to the edge of the reference copper they run
// over (+infinity beyond 10.16 mm, NaN when they run over none); also stored in the net.
double measureEdge(Net& net, const std::vector<int>& layers, const std::vector<CopperArea>& areas);
// The rail's plane pieces facing the largest ground piece on the next copper layer above and
// below.
void measureRailPlanes(Rail& rail, const Stackup& stackup, const std::vector<CopperArea>& areas);

} // namespace HS

#pragma once
// Placement measures internals shared by their sources, tests and benchmark.

#include <cstddef>
#include <vector>

namespace AIPlaceMeasure::detail {

// 1 above 1e-9, -1 below -1e-9, 0 between.
int sign(double v);
// Both non-zero and different.
bool opposite(int a, int b);
// Orientation of c against the line p->q: (q - p) x (c - p).
double turn(double px, double py, double qx, double qy, double cx, double cy);

// One link of a net's spanning tree.
struct Seg {
    double ax = 0, ay = 0, bx = 0, by = 0;
    int net = 0;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    std::size_t partA = 0, partB = 0; // indices into the counted parts
};

// The links cross properly: each one's ends strictly on opposite sides of the other's line.
bool linksCross(const Seg& a, const Seg& b);
// Crossings between links of different nets, swept along x.
int crossings(std::vector<Seg> segs);

} // namespace AIPlaceMeasure::detail

#pragma once
// Board edge drawings for the reader's tests: Edge.Cuts items that can each be drawn either
// way round, and a file's items in a shuffled order.

#include <string>
#include <utility>
#include <vector>

#include "support/rng.h"

namespace BvTest {

using EdgePoint = std::pair<double, double>;

// One Edge.Cuts item: a line (start, end), an arc (start, mid, end), a polygon (its points), a
// rectangle (two corners) or a circle (centre, a point on it).
struct EdgePiece {
    enum class Kind { Line, Arc, Poly, Rect, Circle };
    Kind kind = Kind::Line;
    std::vector<EdgePoint> points;
};

// The item's text, one line, drawn the other way round when `reversed`: a line's or an arc's
// ends swapped, a polygon's points in the other order (a rectangle or a circle has no way).
std::string edgeItem(const EdgePiece& piece, bool reversed = false);
// The ring as lines, one a side.
std::vector<EdgePiece> edgeSides(const std::vector<EdgePoint>& ring);
// The arc about `centre` of radius r from a0 to a1 degrees, through its middle.
EdgePiece edgeArc(EdgePoint centre, double r, double a0, double a1);
// The pieces' items, each drawn the other way round at the chance `reverse`, in a shuffled order.
std::vector<std::string> edgeItems(const std::vector<EdgePiece>& pieces, Rng& rng, double reverse = 0.5);
// The items in a shuffled order.
void shuffleItems(std::vector<std::string>& items, Rng& rng);

} // namespace BvTest

/*
 * Writes board outline shapes as the text items of a KiCad board file. edgeSides and edgeArc make
 * pieces, edgeItem turns one piece into text, and edgeItems does that for a list with random
 * directions before shuffleItems mixes the order. One Rng serves both steps in turn, so a seed
 * repeats the same items.
 */
#include "support/edge_pieces.h"

#include <algorithm>
#include <cmath>

#include "board/geom_basic.h"
#include "board/text.h"

namespace BvTest {

namespace {

std::string xy(const EdgePoint& p) { return AIText::fixed(p.first, 7) + " " + AIText::fixed(p.second, 7); }

// The last bracket closes the item edgeItem opened, so each shape must leave its own open.
const char* const kTail = " (layer \"Edge.Cuts\") (width 0.1))\n";

} // namespace

std::string edgeItem(const EdgePiece& piece, bool reversed) {
    std::vector<EdgePoint> p = piece.points;
    if (reversed && piece.kind != EdgePiece::Kind::Rect && piece.kind != EdgePiece::Kind::Circle)
        std::reverse(p.begin(), p.end());
    // Points are read by position, unchecked: an arc needs three, a line, rectangle or circle two.
    switch (piece.kind) {
    case EdgePiece::Kind::Line: return "(gr_line (start " + xy(p[0]) + ") (end " + xy(p[1]) + ")" + kTail;
    case EdgePiece::Kind::Arc:
        return "(gr_arc (start " + xy(p[0]) + ") (mid " + xy(p[1]) + ") (end " + xy(p[2]) + ")" + kTail;
    case EdgePiece::Kind::Rect: return "(gr_rect (start " + xy(p[0]) + ") (end " + xy(p[1]) + ")" + kTail;
    case EdgePiece::Kind::Circle: return "(gr_circle (center " + xy(p[0]) + ") (end " + xy(p[1]) + ")" + kTail;
    case EdgePiece::Kind::Poly: break;
    }
    std::string out = "(gr_poly (pts";
    for (const EdgePoint& q : p) out += " (xy " + xy(q) + ")";
    return out + ") (fill none)" + kTail;
}

std::vector<EdgePiece> edgeSides(const std::vector<EdgePoint>& ring) {
    std::vector<EdgePiece> out;
    for (std::size_t k = 0; k < ring.size(); ++k)
        out.push_back({EdgePiece::Kind::Line, {ring[k], ring[(k + 1) % ring.size()]}});
    return out;
}

EdgePiece edgeArc(EdgePoint centre, double r, double a0, double a1) {
    auto at = [&](double degrees) {
        const double t = degrees * AIGeom::kPi / 180;
        return EdgePoint{centre.first + r * std::cos(t), centre.second + r * std::sin(t)};
    };
    // The middle is the mean angle: 0 to 90 goes through 45, but 350 to 10 goes through 180, so an
    // arc across zero is given as 350 to 370.
    return {EdgePiece::Kind::Arc, {at(a0), at((a0 + a1) / 2), at(a1)}};
}

std::vector<std::string> edgeItems(const std::vector<EdgePiece>& pieces, Rng& rng, double reverse) {
    std::vector<std::string> items;
    for (const EdgePiece& piece : pieces) items.push_back(edgeItem(piece, rng.chance(reverse)));
    shuffleItems(items, rng);
    return items;
}

void shuffleItems(std::vector<std::string>& items, Rng& rng) {
    // Swaps the last unplaced item with one drawn from those up to and including it.
    for (std::size_t k = items.size(); k > 1; --k)
        std::swap(items[k - 1], items[static_cast<std::size_t>(rng.below(static_cast<int>(k)))]);
}

} // namespace BvTest

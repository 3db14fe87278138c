// Integer geometry of the pour and plane models: conversions, grown shapes, the board area,
// pieces of a polygon tree and their raster.

#include "route/pour_model_detail.h"

#include "board/board_definition.h"

#include <algorithm>
#include <cmath>

namespace AIRoute::detail {

using Clipper2Lib::EndType;
using Clipper2Lib::FillRule;
using Clipper2Lib::JoinType;
using Clipper2Lib::Point64;

namespace {

// Half the diagonal of a raster cell 0.1 wide, 0.1 * sqrt(2) / 2: the farthest that a point of the
// cell can be from its centre.
constexpr double kHalfCellDiagonal = 0.0707106781185;

Point64 pointOf(double x, double y) { return Point64(units(x), units(y)); }

// Compares whole texts, so a message repeated for many shapes is listed once; with a null list it
// is dropped.
void warnOnce(std::vector<std::string>* warnings, const std::string& text) {
    if (!warnings) return;
    if (std::find(warnings->begin(), warnings->end(), text) == warnings->end()) warnings->push_back(text);
}

AIGeom::Vec vecOf(const AIPcbMetrics::Point& p) { return {p.first, p.second}; }
AIGeom::Vec vecOf(const AIGeom::Vec& p) { return p; }

// All or nothing: one unusable coordinate empties the output and fails the ring. An empty ring
// succeeds, so callers check the number of points themselves.
template <class Ring> bool ringOfImpl(const Ring& ring, Path64& out) {
    out.clear();
    out.reserve(ring.size());
    for (const auto& p : ring) {
        const auto [x, y] = vecOf(p);
        if (!usable(x) || !usable(y)) {
            out.clear();
            return false;
        }
        out.push_back(pointOf(x, y));
    }
    return true;
}

} // namespace

// Rounds to the nearest unit, halves away from zero. The value must have passed usable first,
// since a NaN or a value too large for the integer has no defined result here.
std::int64_t units(double v) { return static_cast<std::int64_t>(std::llround(v * kUnits)); }

bool usable(double v) { return std::isfinite(v) && std::fabs(v) <= kFarMm; }

bool ringOf(const AIBoardDefinition::Ring& ring, Path64& out) { return ringOfImpl(ring, out); }
bool ringOf(const AIPcbMetrics::Ring& ring, Path64& out) { return ringOfImpl(ring, out); }

// Builds a polygon around the circle, not within it: its sides touch the circle and its corners
// stand outside, so apart from rounding to units no part of the circle is left uncovered.
Path64 circleAround(AIGeom::Vec centre, double r) {
    const double c = r > 0.005 ? 1 - 0.005 / r : 0;
    // Picks enough sides to keep the gap between circle and polygon near 0.005. For r = 0.3, c is
    // 0.9833 and the quotient 17.18, giving 18 sides. A tiny radius gives 12 sides and a large one
    // stops at 256, where the gap grows with the radius.
    int n = static_cast<int>(std::ceil(AIGeom::kPi / std::acos(std::max(c, 0.0))));
    n = std::min(n, 256);
    if (n < 13) n = 12;
    // Moves the corners out until the middle of each side lies at r: with r = 0.3 and 18 sides, d
    // is about 0.3046.
    const double d = r / std::cos(AIGeom::kPi / n);
    Path64 path;
    path.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double t = 2 * AIGeom::kPi * i / n;
        path.push_back(pointOf(centre.x + d * std::cos(t), centre.y + d * std::sin(t)));
    }
    return path;
}

// Takes closed rings and a delta in millimetres; a negative delta shrinks them, and a ring too
// narrow for it vanishes from the result.
Paths64 offset(const Paths64& paths, double delta) {
    return Clipper2Lib::InflatePaths(paths, delta * kUnits, JoinType::Round, EndType::Polygon, 2.0, kArcTolerance);
}

// Takes the paths as open lines with round ends, so a two-point path becomes a capsule of radius
// delta.
Paths64 offsetOpen(const Paths64& paths, double delta) {
    return Clipper2Lib::InflatePaths(paths, delta * kUnits, JoinType::Round, EndType::Round, 2.0, kArcTolerance);
}

// Returns false only for numbers that are not finite or out of range, and out is then unchanged.
// True doesn't mean that something was added: a shape with nothing left after a negative extra, or
// with too few points, also returns true.
bool addGrown(const AIGeom::Shape& s, double extra, Paths64& out) {
    const double g = s.radius + extra;
    if (!std::isfinite(g) || std::fabs(g) > kFarMm) return false;
    auto append = [&out](const Paths64& paths) { out.insert(out.end(), paths.begin(), paths.end()); };
    switch (s.kind) {
    case AIGeom::Shape::Circle:
        if (!usable(s.a.x) || !usable(s.a.y)) return false;
        if (g > 0) out.push_back(circleAround(s.a, g));
        return true;
    case AIGeom::Shape::Capsule: {
        if (!usable(s.a.x) || !usable(s.a.y) || !usable(s.b.x) || !usable(s.b.y)) return false;
        if (g <= 0) return true;
        // A capsule without length is drawn as a circle. That needs no kGrowMarginMm, since
        // circleAround already lies outside the true circle, while the arcs of an offset are
        // chords that dip inside it.
        if (std::hypot(s.b.x - s.a.x, s.b.y - s.a.y) < 1e-9) out.push_back(circleAround(s.a, g));
        else
            append(offsetOpen({Path64{pointOf(s.a.x, s.a.y), pointOf(s.b.x, s.b.y)}}, g + kGrowMarginMm));
        return true;
    }
    case AIGeom::Shape::Rect: {
        // v is the axis turned a quarter: u = (1, 0) gives v = (0, -1). The half sizes run along u
        // and v, so the corners are right only for an axis of length one.
        const AIGeom::Vec c = s.centre, u = s.axis, v{u.y, -u.x};
        const double l = s.half.x, h = s.half.y;
        if (!usable(c.x) || !usable(c.y) || !usable(l) || !usable(h) || !std::isfinite(u.x) || !std::isfinite(u.y))
            return false;
        // A rectangle with real width and height is added at its own size when g is zero or less;
        // it isn't shrunk.
        if (l >= 1e-9 && h >= 1e-9) {
            Path64 rect{pointOf(c.x - l * u.x + h * v.x, c.y - l * u.y + h * v.y),
                        pointOf(c.x + l * u.x + h * v.x, c.y + l * u.y + h * v.y),
                        pointOf(c.x + l * u.x - h * v.x, c.y + l * u.y - h * v.y),
                        pointOf(c.x - l * u.x - h * v.x, c.y - l * u.y - h * v.y)};
            if (g > 0)
                append(offset({rect}, g + kGrowMarginMm));
            else out.push_back(std::move(rect));
            return true;
        }
        // A rectangle flat in one direction has no area of its own, so it adds copper only through
        // its growth.
        if (g + kGrowMarginMm <= 0) return true;
        // Follows the longer half size: l = 0.5 and h = 0 give a segment from 0.5 before the
        // centre to 0.5 after it along u.
        Path64 seg = l >= h ? Path64{pointOf(c.x - l * u.x, c.y - l * u.y), pointOf(c.x + l * u.x, c.y + l * u.y)}
                            : Path64{pointOf(c.x + h * v.x, c.y + h * v.y), pointOf(c.x - h * v.x, c.y - h * v.y)};
        append(offsetOpen({seg}, g + kGrowMarginMm));
        return true;
    }
    case AIGeom::Shape::Polygon: {
        if (s.points.size() < 3) return true;
        Path64 ring;
        if (!ringOfImpl(s.points, ring)) return false;
        if (g > 0)
            append(offset({ring}, g + kGrowMarginMm));
        else out.push_back(std::move(ring));
        return true;
    }
    default:
        return true;
    }
}

// The rings come back as drawn, neither grown nor united, and one unusable ring doesn't stop the
// others.
Paths64 pourKeepouts(const AIPcbMetrics::Board& board, int layer, std::vector<std::string>* warnings) {
    Paths64 out;
    for (const auto& k : board.keepouts) {
        if (k.layer != layer || !k.barsPours || k.ring.size() < 3) continue;
        Path64 ring;
        if (ringOf(k.ring, ring)) out.push_back(std::move(ring));
        else warnOnce(warnings, "a keepout with coordinates out of range was passed over");
    }
    return out;
}

// Keeps the distance e from every edge it uses by shrinking the outline and growing the cutouts by
// the same amount. The outline box stands in when there is no outline of three points or when its
// coordinates are unusable.
Paths64 boardArea(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition, double e,
                  std::vector<std::string>* warnings) {
    Path64 outline;
    if (definition.hasOutline && definition.outline.size() >= 3) {
        if (ringOf(definition.outline, outline)) {
            Paths64 area = offset({outline}, -e);
            Paths64 cutouts;
            for (const auto& c : definition.cutouts) {
                if (c.ring.size() < 3) continue;
                Path64 ring;
                if (ringOf(c.ring, ring)) cutouts.push_back(std::move(ring));
                else warnOnce(warnings, "a cutout with coordinates out of range was passed over");
            }
            if (!cutouts.empty()) area = Clipper2Lib::Difference(area, offset(cutouts, e), FillRule::NonZero);
            return area;
        }
        warnOnce(warnings, "the board outline has coordinates out of range; the outline box was taken");
    }
    const double x0 = board.outlineMinX + e, y0 = board.outlineMinY + e;
    const double x1 = board.outlineMaxX - e, y1 = board.outlineMaxY - e;
    // With an empty area, whatever the caller intersects with it is empty too.
    if (!usable(x0) || !usable(y0) || !usable(x1) || !usable(y1)) {
        warnOnce(warnings, "the board's outline box is out of range; nothing was poured");
        return {};
    }
    return {Path64{pointOf(x0, y0), pointOf(x1, y0), pointOf(x1, y1), pointOf(x0, y1)}};
}

Box64 boxOf(const Path64& path) {
    Box64 b;
    for (const auto& p : path) {
        b.minX = std::min(b.minX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxX = std::max(b.maxX, p.x);
        b.maxY = std::max(b.maxY, p.y);
    }
    return b;
}

// The levels of the tree alternate between outer rings and holes, so the children of a hole are
// islands of copper and become pieces of their own. A 10 by 10 plate with a 4 by 4 hole around a 2
// by 2 island gives areas of 84 and 4.
void collect(const Clipper2Lib::PolyPath64& node, std::vector<Piece>& pieces) {
    Piece piece;
    piece.outer = node.Polygon();
    piece.box = boxOf(piece.outer);
    double area = std::fabs(Clipper2Lib::Area(piece.outer));
    for (size_t i = 0; i < node.Count(); ++i) {
        const Clipper2Lib::PolyPath64& hole = *node.Child(i);
        piece.holes.push_back(hole.Polygon());
        piece.holeBoxes.push_back(boxOf(hole.Polygon()));
        area -= std::fabs(Clipper2Lib::Area(hole.Polygon()));
        // Islands are pushed before the piece around them, so in that example the island is piece
        // 0 and the plate piece 1. These positions become the numbers in the mask.
        for (size_t j = 0; j < hole.Count(); ++j) collect(*hole.Child(j), pieces);
    }
    piece.area = area / (kUnits * kUnits);
    pieces.push_back(std::move(piece));
}

// The union merges overlapping and touching rings first, so no two pieces share area and each top
// node of the tree is an outer ring.
std::vector<Piece> piecesOf(const Paths64& subjects) {
    Clipper2Lib::Clipper64 clipper;
    clipper.AddSubject(subjects);
    Clipper2Lib::PolyTree64 tree;
    clipper.Execute(Clipper2Lib::ClipType::Union, FillRule::NonZero, tree);
    std::vector<Piece> pieces;
    for (size_t i = 0; i < tree.Count(); ++i) collect(*tree.Child(i), pieces);
    return pieces;
}

// Cells hold first plus the index of their piece, or -1. The mask stays without cells when there
// are no pieces or the raster would be too large, and maskAt then answers -1 everywhere.
RegionMask rasterise(const std::vector<Piece>& pieces, int layer, int first, double margin,
                     std::vector<std::string>* warnings) {
    RegionMask mask;
    mask.layer = layer;
    if (pieces.empty()) return mask;
    Box64 all;
    for (const auto& p : pieces) {
        all.minX = std::min(all.minX, p.box.minX);
        all.minY = std::min(all.minY, p.box.minY);
        all.maxX = std::max(all.maxX, p.box.maxX);
        all.maxY = std::max(all.maxY, p.box.maxY);
    }
    if (all.maxX < all.minX) return mask;
    const double ox = mm(all.minX), oy = mm(all.minY);
    // The counts stay floating until the limit is checked, so a huge extent can't overflow an int.
    // A width of 1.0 gives 11 columns, one more than its cells need.
    const double cols = std::ceil((mm(all.maxX) - ox) / 0.1) + 1, rows = std::ceil((mm(all.maxY) - oy) / 0.1) + 1;
    if (cols * rows > static_cast<double>(kMaxMaskCells)) {
        warnOnce(warnings, "the pour on layer " + std::to_string(layer) + " is too large for its raster; its mask is empty");
        return mask;
    }
    mask.originX = ox;
    mask.originY = oy;
    mask.nx = static_cast<int>(cols);
    mask.ny = static_cast<int>(rows);
    mask.cells.assign(static_cast<size_t>(mask.nx) * mask.ny, -1);

    // A cell takes the piece when its centre lies inside the piece (even-odd over the outer
    // ring and the holes, row centres crossed per edge, lower ends included) and at least
    // `reach` from every edge: the piece shrunk exactly by the margin and half a cell
    // diagonal, without building the shrunk polygon.
    const double reach = margin + kHalfCellDiagonal;
    std::vector<std::vector<double>> crossings;
    std::vector<std::uint8_t> inside;
    for (size_t f = 0; f < pieces.size(); ++f) {
        const Piece& piece = pieces[f];
        const double ymin = mm(piece.box.minY) + reach, ymax = mm(piece.box.maxY) - reach;
        const double xmin = mm(piece.box.minX) + reach, xmax = mm(piece.box.maxX) - reach;
        // A piece narrower than twice reach has no room for any cell: with a margin of 0.25, reach
        // is about 0.321 and pieces under about 0.641 wide or high are skipped.
        if (!(ymin <= ymax) || !(xmin <= xmax)) continue;
        const int r0 = std::max(static_cast<int>(std::floor((ymin - oy) / 0.1)), 0);
        const int r1 = std::min(mask.ny - 1, static_cast<int>(std::ceil((ymax - oy) / 0.1)));
        const int k0 = std::max(static_cast<int>(std::floor((xmin - ox) / 0.1)), 0);
        const int k1 = std::min(mask.nx - 1, static_cast<int>(std::ceil((xmax - ox) / 0.1)));
        if (r1 < r0 || k1 < k0) continue;
        const int w = k1 - k0 + 1;
        crossings.assign(static_cast<size_t>(r1 - r0 + 1), {});
        inside.assign(static_cast<size_t>(w) * (r1 - r0 + 1), 0);
        auto forEachEdge = [&piece](auto&& visit) {
            auto ring = [&visit](const Path64& path) {
                const size_t n = path.size();
                for (size_t i = 0; i < n; ++i) visit(mm(path[i].x), mm(path[i].y), mm(path[(i + 1) % n].x), mm(path[(i + 1) % n].y));
            };
            ring(piece.outer);
            for (const auto& hole : piece.holes) ring(hole);
        };
        forEachEdge([&](double x1, double y1, double x2, double y2) {
            if (y1 == y2) return;
            if (y1 > y2) {
                std::swap(x1, x2);
                std::swap(y1, y2);
            }
            // The centre of row r is at r + 0.5 cells, hence the 0.5 taken off. Rounding outwards
            // may add a row too many, which the exact test below rejects.
            const int ra = std::max(r0, static_cast<int>(std::floor((y1 - oy) / 0.1 - 0.5)));
            const int rb = std::min(r1, static_cast<int>(std::ceil((y2 - oy) / 0.1 - 0.5)));
            for (int r = ra; r <= rb; ++r) {
                const double yc = oy + (r + 0.5) * 0.1;
                // The upper end is left out so that a corner lying on a row centre counts once
                // where the ring passes through it and twice or not at all at a tip. Each row thus
                // gets an even number of crossings, which the pairing below relies on.
                if (y1 <= yc && yc < y2) crossings[r - r0].push_back(x1 + (x2 - x1) * (yc - y1) / (y2 - y1));
            }
        });
        bool any = false;
        for (int r = r0; r <= r1; ++r) {
            auto& xs = crossings[r - r0];
            std::sort(xs.begin(), xs.end());
            // Sorted crossings pair up as entry and exit, holes included: 0, 2, 3 and 5 fill 0 to
            // 2 and 3 to 5 and leave the gap of the hole.
            for (size_t k = 0; k + 1 < xs.size(); k += 2) {
                // Trimming by reach here is sound because both ends lie on edges. With ox = 0, a
                // span from 0 to 1 and reach 0.32, c0 is 3 and c1 is 6, so the centres 0.35 to
                // 0.65 stay.
                const int c0 = std::max(static_cast<int>(std::ceil((xs[k] + reach - ox) / 0.1 - 0.5)), k0);
                const int c1 = std::min(k1, static_cast<int>(std::floor((xs[k + 1] - reach - ox) / 0.1 - 0.5)));
                for (int c = c0; c <= c1; ++c) {
                    inside[static_cast<size_t>(r - r0) * w + (c - k0)] = 1;
                    any = true;
                }
            }
        }
        if (!any) continue;
        // Cells within `reach` of an edge leave.
        const double reach2 = reach * reach;
        // The row fill saw only distances along the row; this pass also catches edges above, below
        // or slanting past a cell. It only clears cells, so it must follow the fill, and it looks
        // only within reach of each edge's box.
        forEachEdge([&](double x1, double y1, double x2, double y2) {
            const int ca = std::max(k0, static_cast<int>(std::floor((std::min(x1, x2) - reach - ox) / 0.1 - 0.5)));
            const int cb = std::min(k1, static_cast<int>(std::ceil((std::max(x1, x2) + reach - ox) / 0.1 - 0.5)));
            const int ra = std::max(r0, static_cast<int>(std::floor((std::min(y1, y2) - reach - oy) / 0.1 - 0.5)));
            const int rb = std::min(r1, static_cast<int>(std::ceil((std::max(y1, y2) + reach - oy) / 0.1 - 0.5)));
            for (int r = ra; r <= rb; ++r) {
                const double yc = oy + (r + 0.5) * 0.1;
                std::uint8_t* row = inside.data() + static_cast<size_t>(r - r0) * w;
                for (int c = ca; c <= cb; ++c)
                    if (row[c - k0] && AIGeom::pointSegmentSq(ox + (c + 0.5) * 0.1, yc, x1, y1, x2, y2) < reach2)
                        row[c - k0] = 0;
            }
        });
        const int value = first + static_cast<int>(f);
        for (int r = r0; r <= r1; ++r) {
            const std::uint8_t* row = inside.data() + static_cast<size_t>(r - r0) * w;
            int* out = mask.cells.data() + static_cast<size_t>(r) * mask.nx + k0;
            // Writes only the cells won, since the windows of two pieces can overlap, as those of
            // an island and the plate around it do.
            for (int c = 0; c < w; ++c)
                if (row[c]) out[c] = value;
        }
    }
    return mask;
}

// For a polygon this is the mean of its corners, not its centre of area, and it can fall outside a
// concave one. No points give the origin.
AIGeom::Vec anchorOf(const AIGeom::Shape& s) {
    switch (s.kind) {
    case AIGeom::Shape::Circle:
        return s.a;
    case AIGeom::Shape::Capsule:
        return {(s.a.x + s.b.x) / 2, (s.a.y + s.b.y) / 2};
    case AIGeom::Shape::Rect:
        return s.centre;
    default: {
        if (s.points.empty()) return {0, 0};
        double x = 0, y = 0;
        for (const auto& p : s.points) {
            x += p.x;
            y += p.y;
        }
        return {x / s.points.size(), y / s.points.size()};
    }
    }
}

// Takes coordinates in integer units, not millimetres. A point on the outer ring or on the rim of
// a hole counts as in the piece; the boxes only spare the costlier polygon tests.
int pieceAt(const std::vector<Piece>& pieces, std::int64_t x, std::int64_t y) {
    using Clipper2Lib::PointInPolygonResult;
    const Point64 pt(x, y);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (!p.box.holds(x, y)) continue;
        if (Clipper2Lib::PointInPolygon(pt, p.outer) == PointInPolygonResult::IsOutside) continue;
        bool inHole = false;
        for (size_t h = 0; h < p.holes.size() && !inHole; ++h)
            inHole = p.holeBoxes[h].holds(x, y) &&
                     Clipper2Lib::PointInPolygon(pt, p.holes[h]) == PointInPolygonResult::IsInside;
        if (!inHole) return static_cast<int>(i);
    }
    return -1;
}

int maskAt(const RegionMask& m, double x, double y) {
    // Written as negations so that a NaN coordinate also gives -1.
    if (!(x >= m.originX) || !(y >= m.originY) || m.cell <= 0) return -1;
    const double c = (x - m.originX) / m.cell, r = (y - m.originY) / m.cell;
    // Checked before the casts, so they see only values within the raster: with origin 10 and cell
    // 0.1, x = 10.25 gives 2.5 and column 2.
    if (c >= m.nx || r >= m.ny) return -1;
    const size_t at = static_cast<size_t>(static_cast<int>(r)) * m.nx + static_cast<int>(c);
    return at < m.cells.size() ? m.cells[at] : -1;
}

} // namespace AIRoute::detail

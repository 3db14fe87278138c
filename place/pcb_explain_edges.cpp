// The board shape of the explanation: its bounds, area and straight edges.

#include <cmath>
#include <cstddef>
#include <vector>

#include "board/geom_basic.h"
#include "place/pcb_explain.h"

namespace AIPcbExplain {

namespace {

// Into (-180, 180].
double wrap180(double a) {
    // fmod keeps the sign and leaves less than a full turn, so one shift is enough: 270 becomes
    // -90, and -180 becomes 180.
    a = std::fmod(a, 360.0);
    if (a > 180) a -= 360;
    if (a <= -180) a += 360;
    return a + 0.0; // no negative zero
}

} // namespace

Shape boardShape(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition) {
    Shape shape;
    std::vector<AIGeom::Vec> ring;
    if (definition.hasOutline)
        for (const AIBoardDefinition::Pt& p : definition.outline)
            if (std::isfinite(p.x) && std::isfinite(p.y)) ring.push_back({p.x, p.y});
    // The box replaces the outline altogether when fewer than three finite points remain. Without
    // a box, one or two points still give bounds, with area 0.
    if (ring.size() < 3 && board.hasOutline)
        ring = {{board.outlineMinX, board.outlineMinY},
                {board.outlineMaxX, board.outlineMinY},
                {board.outlineMaxX, board.outlineMaxY},
                {board.outlineMinX, board.outlineMaxY}};
    if (ring.empty()) return shape;
    for (const AIGeom::Vec& p : ring) {
        shape.minX = std::fmin(shape.minX, p.x);
        shape.minY = std::fmin(shape.minY, p.y);
        shape.maxX = std::fmax(shape.maxX, p.x);
        shape.maxY = std::fmax(shape.maxY, p.y);
    }
    // The sign tells which way round the ring runs and is needed again for the facing of each
    // edge.
    const double sum = AIGeom::shoelaceSum(ring);
    shape.areaMm2 = std::fabs(sum) / 2;

    for (std::size_t i = 0; i < ring.size(); ++i) {
        const AIGeom::Vec& p = ring[i];
        const AIGeom::Vec& q = ring[(i + 1) % ring.size()];
        // A repeated point, such as a closing one equal to the first, makes a side without
        // direction.
        if (std::hypot(q.x - p.x, q.y - p.y) < 1e-9) continue;
        const double angle = wrap180(AIGeom::degrees(std::atan2(q.y - p.y, q.x - p.x)));
        bool merged = false;
        for (Edge& e : shape.edges)
            if (std::fabs(wrap180(e.angle - angle)) < 1 && std::hypot(e.bx - p.x, e.by - p.y) <= 1e-6) {
                e.bx = q.x;
                e.by = q.y;
                e.length = std::hypot(e.bx - e.ax, e.by - e.ay);
                merged = true;
                break;
            }
        if (merged) continue;
        Edge e;
        e.ax = p.x;
        e.ay = p.y;
        e.bx = q.x;
        e.by = q.y;
        e.angle = angle;
        e.length = std::hypot(q.x - p.x, q.y - p.y);
        // With a positive sum the inside lies to the left of travel, so outward is 90 degrees
        // less: the box's minY side runs at 0 and faces -90.
        e.facing = wrap180(sum > 0 ? angle - 90 : angle + 90);
        shape.edges.push_back(e);
    }
    // Done only after merging, so three 1 mm pieces in line survive as one 3 mm edge.
    std::erase_if(shape.edges, [](const Edge& e) { return e.length < 2; });
    return shape;
}

} // namespace AIPcbExplain

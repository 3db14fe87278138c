/*
 * Makes board-model test data in steps that depend on order. `part` takes its box from the
 * courtyard alone, callers then add pads, and fitBox can widen the box over them. addRatsnest
 * comes last, because links store pad coordinates and part names: adding or moving a part
 * afterwards leaves them as they were.
 */
#include "support/builders.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace BvTest {

AIPcbMetrics::Pad pad(std::string name, std::string net, double dx, double dy, double w, double h,
                      std::string shape) {
    AIPcbMetrics::Pad p;
    p.name = std::move(name);
    p.net = std::move(net);
    p.dx = dx;
    p.dy = dy;
    p.width = w;
    p.height = h;
    p.shape = std::move(shape);
    return p;
}

AIPcbMetrics::Board::Via via(double x, double y, const std::string& net, double size, double drill) {
    AIPcbMetrics::Board::Via v;
    v.x = x;
    v.y = y;
    v.net = net;
    v.size = size;
    v.drill = drill;
    return v;
}

AIPcbMetrics::Part part(std::string ref, double x, double y, double x1, double y1, double x2, double y2,
                        double rotation) {
    AIPcbMetrics::Part p;
    p.ref = std::move(ref);
    p.x = x;
    p.y = y;
    p.rotation = rotation;
    p.hasCourtyard = true;
    p.courtyardX1 = x1;
    p.courtyardY1 = y1;
    p.courtyardX2 = x2;
    p.courtyardY2 = y2;
    // Start inside out, so the first corner sets all four sides. The fields above come first
    // because the corners are computed from them.
    p.minX = p.minY = 1e300;
    p.maxX = p.maxY = -1e300;
    for (const auto& c : AIPcbMetrics::courtyard(p)) {
        p.minX = std::min(p.minX, c.first);
        p.minY = std::min(p.minY, c.second);
        p.maxX = std::max(p.maxX, c.first);
        p.maxY = std::max(p.maxY, c.second);
    }
    return p;
}

void fitBox(AIPcbMetrics::Part& p) {
    for (const AIPcbMetrics::Pad& q : p.pads) {
        double x0, y0, x1, y1;
        AIPcbMetrics::padBox(p, q, x0, y0, x1, y1);
        p.minX = std::min(p.minX, x0);
        p.minY = std::min(p.minY, y0);
        p.maxX = std::max(p.maxX, x1);
        p.maxY = std::max(p.maxY, y1);
    }
}

AIPcbMetrics::Board notchedBoard() {
    AIPcbMetrics::Board b;
    b.hasOutline = true;
    b.outlineMaxX = 20;
    b.outlineMaxY = 20;
    // The outline maxima describe the enclosing 20 x 20 square, area 400, while the edge traces
    // the real shape, 20 x 10 plus 10 x 10, area 300.
    b.edge = {{0, 0}, {20, 0}, {20, 10}, {15, 10}, {15, 20}, {5, 20}, {5, 10}, {0, 10}};
    b.copperLayers = 2;
    return b;
}

void addRatsnest(AIPcbMetrics::Board& board, int maxPads) {
    struct End {
        std::string ref;
        double x, y;
    };
    std::map<std::string, std::vector<End>> byNet;
    for (const AIPcbMetrics::Part& p : board.parts)
        for (const AIPcbMetrics::Pad& pad : p.pads) {
            // Without this, pads that have no net would be joined to each other under the empty
            // name.
            if (pad.net.empty()) continue;
            const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(p, pad);
            byNet[pad.net].push_back({p.ref, c.first, c.second});
        }
    board.links.clear();
    for (const auto& [net, ends] : byNet) {
        const size_t n = ends.size();
        if (n < 2 || n > static_cast<size_t>(maxPads)) continue;
        // Prim's tree from the first end.
        std::vector<char> in(n, 0);
        // best[k] is the distance from end k to the nearest end in the tree, from[k] that end; the
        // zeros in `from` are right at first because the tree is end 0 alone.
        std::vector<double> best(n, 1e300);
        std::vector<size_t> from(n, 0);
        in[0] = 1;
        for (size_t k = 1; k < n; ++k) best[k] = std::hypot(ends[k].x - ends[0].x, ends[k].y - ends[0].y);
        for (size_t step = 1; step < n; ++step) {
            size_t pick = 0;
            double d = 1e300;
            for (size_t k = 0; k < n; ++k)
                if (!in[k] && best[k] < d) {
                    d = best[k];
                    pick = k;
                }
            in[pick] = 1;
            const End& a = ends[from[pick]];
            const End& b = ends[pick];
            // A net of n ends gets n - 1 links. Ends at x = 0, 3 and 10 first link 0 to 3; the
            // last distance then falls from 10 to 7, so the second link is 3 to 10.
            board.links.push_back({a.x, a.y, b.x, b.y, net, a.ref, b.ref});
            for (size_t k = 0; k < n; ++k) {
                if (in[k]) continue;
                const double e = std::hypot(ends[k].x - b.x, ends[k].y - b.y);
                if (e < best[k]) {
                    best[k] = e;
                    from[k] = pick;
                }
            }
        }
    }
}

} // namespace BvTest

#include "support/builders.h"

#include <algorithm>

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

} // namespace BvTest

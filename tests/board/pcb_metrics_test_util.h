#pragma once
// Small helpers of the board-model and copper-kernel tests: a seeded generator with its
// own distributions, and part and pad makers.

#include "board/pcb_metrics.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace boardtest {

// xorshift64*: the same numbers on every platform.
struct Rng {
    std::uint64_t s;
    explicit Rng(std::uint64_t seed) : s(seed * 2685821657736338717ULL + 1) {}
    std::uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 2685821657736338717ULL;
    }
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool chance(double p) { return unit() < p; }
};

inline AIPcbMetrics::Pad pad(std::string name, std::string net, double dx, double dy, double w, double h,
                             std::string shape = "rect") {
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

// A part with a courtyard rectangle and its box set to the courtyard's board box.
inline AIPcbMetrics::Part part(std::string ref, double x, double y, double x1, double y1, double x2, double y2,
                               double rotation = 0) {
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

// Widens the part's box to hold its pads' boxes.
inline void fitBox(AIPcbMetrics::Part& p) {
    for (const AIPcbMetrics::Pad& q : p.pads) {
        double x0, y0, x1, y1;
        AIPcbMetrics::padBox(p, q, x0, y0, x1, y1);
        p.minX = std::min(p.minX, x0);
        p.minY = std::min(p.minY, y0);
        p.maxX = std::max(p.maxX, x1);
        p.maxY = std::max(p.maxY, y1);
    }
}

} // namespace boardtest

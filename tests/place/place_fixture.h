#pragma once
// Boards and parts of the placer tests.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/board_definition.h"
#include "board/pcb_metrics.h"

namespace BvTest {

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

inline std::string testsPath(const std::string& file) { return std::string(BV_SOURCE_DIR) + "/tests/" + file; }

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void expectGolden(const std::string& file, const std::string& text) {
    const char* update = std::getenv("BV_UPDATE_GOLDEN");
    if (update && *update && std::string(update) != "0") {
        std::ofstream(testsPath(file), std::ios::binary) << text;
        return;
    }
    EXPECT_EQ(text, readFile(testsPath(file))) << file;
}

struct Rng {
    std::uint64_t s;
    explicit Rng(std::uint64_t seed) : s(seed * 2685821657736338717ULL + 1) {}
    std::uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 2685821657736338717ULL;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

} // namespace BvTest

namespace placefix {

// A part without a courtyard whose box is the given one about its origin.
inline AIPcbMetrics::Part boxPart(std::string ref, double x, double y, double x0, double y0, double x1, double y1) {
    AIPcbMetrics::Part p;
    p.ref = std::move(ref);
    p.x = x;
    p.y = y;
    p.minX = x + x0;
    p.minY = y + y0;
    p.maxX = x + x1;
    p.maxY = y + y1;
    return p;
}

// A two-pad part of size w x h centred on its origin, pads on the two nets along x.
inline AIPcbMetrics::Part twoPad(std::string ref, double x, double y, std::string a, std::string b, double w = 1.6,
                                 double h = 0.8) {
    AIPcbMetrics::Part p = BvTest::part(std::move(ref), x, y, -w / 2, -h / 2, w / 2, h / 2);
    p.pads.push_back(BvTest::pad("1", std::move(a), -w / 4, 0, w / 4, h / 2));
    p.pads.push_back(BvTest::pad("2", std::move(b), w / 4, 0, w / 4, h / 2));
    return p;
}

inline AIBoardDefinition::Ring rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

inline AIBoardDefinition::Definition outline(double x0, double y0, double x1, double y1) {
    AIBoardDefinition::Definition d;
    d.hasOutline = true;
    d.outline = rect(x0, y0, x1, y1);
    return d;
}

} // namespace placefix

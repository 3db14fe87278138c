#pragma once
// Builders of the layout tests.

#include <string>
#include <utility>
#include <vector>

#include "board/pcb_metrics.h"

namespace layoutfix {

// Appends a track of the net through the points.
inline void track(AIPcbMetrics::Board& b, const std::string& net, int layer, double w,
                  const std::vector<std::pair<double, double>>& pts) {
    AIPcbMetrics::Board::Trace t;
    t.net = net;
    t.layer = layer;
    t.width = w;
    for (const auto& [x, y] : pts) t.points.push_back({x, y});
    b.traces.push_back(t);
}

} // namespace layoutfix

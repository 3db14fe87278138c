#pragma once
// Builders of the layout tests.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "board/pcb_metrics.h"
#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"

namespace layoutfix {

// A track of the net through the points; id -1 is one without an id, as a file gives it.
inline AIPcbMetrics::Board::Trace trace(const std::string& net, const std::vector<std::pair<double, double>>& pts,
                                        double w = 0.25, int id = -1, int layer = 0) {
    AIPcbMetrics::Board::Trace t;
    t.net = net;
    t.layer = layer;
    t.width = w;
    t.id = id;
    for (const auto& [x, y] : pts) t.points.push_back({x, y});
    return t;
}

// Appends a track of the net through the points.
inline void track(AIPcbMetrics::Board& b, const std::string& net, int layer, double w,
                  const std::vector<std::pair<double, double>>& pts) {
    b.traces.push_back(trace(net, pts, w, -1, layer));
}

// Layout options through the option reader; a reader error ends the test, failed, there (a
// run with options other than the test's proves nothing).
inline AIPcbLayout::Options parsedOptions(const nlohmann::json& args) {
    std::string error;
    AIPcbLayout::Options o = AILayoutTool::parseLayoutOptions(args, error);
    if (!error.empty()) throw std::invalid_argument("layout options " + args.dump() + ": " + error);
    return o;
}

// The route stage alone with the engine, bounded by a count of cells expanded.
inline AIPcbLayout::Proposal routeStage(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules,
                                        const char* engine, int expansions) {
    const AIPcbLayout::Options options =
        parsedOptions({{"stages", "route"}, {"engine", engine}, {"route_expansions", expansions}});
    return AIPcbLayout::run(board, {}, {}, rules, {}, options, {});
}

} // namespace layoutfix

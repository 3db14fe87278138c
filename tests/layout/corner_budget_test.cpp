// A custom pad of many corners whose box covers pads of other nets: where the grid's budget of
// exact tests runs out and the pad's box closes cells, a layout run joins what it joins when the
// pad has four corners, or its line says the budget was why; it never says pads or copper wall
// a pin in.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "layout/copper_fixture.h"
#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "layout/run_copper_check.h"
#include "support/builders.h"

namespace {

using AIPcbMetrics::Point;

const double kCx = 10, kCy = 8; // the strip pad's part

// A GND pad whose copper is a strip 0.4 mm wide along the diagonal of its 4.6 mm box, its two
// long sides cut into equal steps so that it has `corners` corners.
AIPcbMetrics::Pad stripPad(int corners) {
    const double h = 2.3, d = 0.566; // d: the strip's width along x
    const int steps = (corners - 2) / 2;
    AIPcbMetrics::Ring ring;
    const auto side = [&](Point a, Point b) {
        for (int k = 0; k < steps; ++k)
            ring.push_back({a.first + (b.first - a.first) * k / steps, a.second + (b.second - a.second) * k / steps});
    };
    ring.push_back({-h, -h});
    side({-h + d, -h}, {h, h});
    ring.push_back({h, h});
    side({h - d, h}, {-h, -h});
    AIPcbMetrics::Pad strip = BvTest::pad("1", "GND", 0, 0, 0.4, 0.4, "custom");
    strip.polygons = {ring};
    return strip;
}

AIPcbMetrics::Board withStrip(int corners, std::vector<AIPcbMetrics::Pad> pads) {
    AIPcbMetrics::Board board = CopperFixture::board(22, 16);
    pads.insert(pads.begin(), stripPad(corners));
    CopperFixture::addPart(board, "U1", kCx, kCy, pads);
    return board;
}

// Eight 0.25 mm pads in an empty corner of the strip's box, each wired to a test point outside
// it, and the strip to one: s = 1 the corner the grid measures first, -1 the one it measures last.
AIPcbMetrics::Board cornerPads(int corners, double s) {
    const std::vector<Point> at = {{-0.8, -1.9},  {0.15, -1.9}, {1.1, -1.9},   {2.05, -1.9},
                                   {0.15, -0.95}, {1.1, -0.95}, {2.05, -0.95}, {2.05, 0.0}};
    const std::vector<Point> to = {{-0.8, -4.5}, {0.15, -4.5}, {1.1, -4.5}, {2.05, -4.5},
                                   {5.5, -2.0},  {5.5, -0.9},  {5.5, 0.2},  {5.5, 1.3}};
    std::vector<AIPcbMetrics::Pad> pads;
    for (std::size_t k = 0; k < at.size(); ++k)
        pads.push_back(BvTest::pad(std::to_string(k + 2), "S" + std::to_string(k + 1), s * at[k].first,
                                   s * at[k].second, 0.25, 0.25));
    AIPcbMetrics::Board board = withStrip(corners, pads);
    for (std::size_t k = 0; k < to.size(); ++k)
        CopperFixture::addPad(board, "TP" + std::to_string(k + 1), "S" + std::to_string(k + 1), kCx + s * to[k].first,
                              kCy + s * to[k].second, 0.6, 0.6);
    CopperFixture::addPad(board, "TP9", "GND", kCx - s * 6, kCy, 1.0, 1.0);
    BvTest::addRatsnest(board);
    return board;
}

struct Laid {
    int routed = 0;
    std::vector<std::string> lines;
};

// The route stage alone with the engine, bounded by a count of cells expanded, its copper held
// to the independent check: no breach, and every connection joined or left open with its line.
Laid laid(const AIPcbMetrics::Board& board, const char* engine) {
    // Both outer layers for signals, 0.25 mm tracks at 0.2 mm.
    AIPcbRules::Rules rules =
        CopperFixture::rules({CopperFixture::layer(0, 0), CopperFixture::layer(AIPcbRules::kBCu, 0)});
    rules.classes = {{"Default", 0.25, 0.2, 0.6, 0.3}};
    std::string error;
    const AIPcbLayout::Options options = AILayoutTool::parseLayoutOptions(
        {{"stages", "route"}, {"engine", engine}, {"route_expansions", 200000}}, error);
    EXPECT_EQ(error, "");
    const AIPcbLayout::Proposal p = AIPcbLayout::run(board, {}, {}, rules, {}, options, {});
    const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
    Laid out;
    out.routed = p.routing.routed;
    for (const auto& line : p.routing.unrouted) out.lines.push_back(line.text);
    EXPECT_TRUE(check.breaches.empty()) << check.text();
    EXPECT_EQ(p.routing.routed + check.openTotal, p.routing.connections) << check.text();
    EXPECT_EQ(p.routing.routed + static_cast<int>(out.lines.size()), p.routing.connections);
    return out;
}

bool namesTheBudget(const std::string& line) {
    return line.find("(search: the budget of exact tests ran out before a way ") != std::string::npos;
}

// By both engines, the board drawn with 1,002, 2,002 and 5,002 corners: each line not given for
// the four-cornered board names the budget, and so does a line for each join it makes fewer.
void sameJoinsOrTheBudget(const std::function<AIPcbMetrics::Board(int)>& make) {
    for (const char* engine : {"grid", "hybrid"}) {
        SCOPED_TRACE(engine);
        const Laid few = laid(make(4), engine);
        for (const int corners : {1002, 2002, 5002}) {
            SCOPED_TRACE(corners);
            const Laid many = laid(make(corners), engine);
            int budget = 0;
            for (const std::string& line : many.lines) {
                if (namesTheBudget(line)) {
                    ++budget;
                    continue;
                }
                EXPECT_NE(std::find(few.lines.begin(), few.lines.end(), line), few.lines.end()) << line;
            }
            EXPECT_GE(many.routed + budget, few.routed);
        }
    }
}

} // namespace

TEST(CornerBudget, PadsInTheBoxOfAManyCorneredPadJoinOrNameTheBudget) {
    for (const double s : {1.0, -1.0}) {
        SCOPED_TRACE(s);
        sameJoinsOrTheBudget([s](int corners) { return cornerPads(corners, s); });
    }
}

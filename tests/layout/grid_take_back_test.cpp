// A net the grid router takes back whole at its exact check: each of its connections left open
// has its record, so that every connection counted is routed or named, and the independent
// check finds open just what the records name.

#include <gtest/gtest.h>

#include <string>

#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "layout/run_copper_check.h"
#include "support/builders.h"

namespace {

// One layer, net A along a row of four pads, B and C each across it from the top edge to the
// bottom: they cannot all be joined, and a count budget this small leaves the passes'
// overlaps to the exact check, which takes A back.
AIPcbMetrics::Board crossedRow() {
    AIPcbMetrics::Board board;
    board.hasOutline = true;
    board.outlineMinX = 0;
    board.outlineMinY = 0;
    board.outlineMaxX = 20;
    board.outlineMaxY = 10;
    const auto pad = [&](const std::string& ref, double x, double y, const std::string& net) {
        AIPcbMetrics::Part part = BvTest::part(ref, x, y, -0.6, -0.6, 0.6, 0.6);
        part.pads = {BvTest::pad("1", net, 0, 0, 1.0, 1.0)};
        BvTest::fitBox(part);
        board.parts.push_back(part);
    };
    pad("J1", 1.5, 5, "A");
    pad("J2", 7, 5, "A");
    pad("J3", 13, 5, "A");
    pad("J4", 18.5, 5, "A");
    pad("J5", 4, 9, "B");
    pad("J6", 4, 1, "B");
    pad("J7", 10, 9, "C");
    pad("J8", 10, 1, "C");
    pad("J9", 12, 9, "C");
    BvTest::addRatsnest(board);
    return board;
}

TEST(GridTakeBack, EachOpenConnectionOfANetTakenBackHasItsRecord) {
    const AIPcbMetrics::Board board = crossedRow();
    AIPcbRules::Rules rules;
    AIPcbRules::Layer layer;
    layer.id = 0;
    rules.layers.push_back(layer);
    rules.classes = {{"Default", 0.25, 0.2, 0.6, 0.3}};
    std::string error;
    const AIPcbLayout::Options options =
        AILayoutTool::parseLayoutOptions({{"stages", "route"}, {"engine", "grid"}, {"route_expansions", 500}}, error);
    ASSERT_EQ(error, "");
    const AIPcbLayout::Proposal p = AIPcbLayout::run(board, {}, {}, rules, {}, options, {});
    const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
    EXPECT_TRUE(check.breaches.empty()) << check.text();

    std::string lines;
    for (const auto& line : p.routing.unrouted) lines += line.text + "\n";
    ASSERT_EQ(p.routing.unrouted.size(), p.routing.unjoined.size()) << lines;
    int named = 0, takenBack = 0, namedOfA = 0;
    for (std::size_t i = 0; i < p.routing.unjoined.size(); ++i) {
        const AIPcbRouter::Result::Unjoined& u = p.routing.unjoined[i];
        if (u.end.empty()) {
            // The net's own line, then one per connection it leaves open.
            EXPECT_EQ(u.net, "A");
            EXPECT_EQ(p.routing.unrouted[i].text.rfind("A: broke clearance at ", 0), 0u) << lines;
            ++takenBack;
            continue;
        }
        ++named;
        if (u.net == "A") ++namedOfA;
        EXPECT_EQ(p.routing.unrouted[i].text.rfind(u.net + ": " + u.end + " not joined (", 0), 0u) << lines;
    }
    ASSERT_EQ(takenBack, 1) << lines;
    EXPECT_EQ(namedOfA, 3) << lines;
    EXPECT_EQ(check.open.count("A") != 0 ? check.open.at("A") : 0, 3) << check.text();
    EXPECT_EQ(p.routing.routed + named, p.routing.connections) << lines;
    EXPECT_EQ(check.openTotal, named) << check.text() << lines;
}

} // namespace

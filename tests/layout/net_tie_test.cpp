// A net tie laid by the pipeline: both tied pads joined to their nets' parts, and the copper
// of a third net kept clear of the strip, held to the independent routing check against the
// copper the board's file draws, read by the check's own parse.

#include <gtest/gtest.h>

#include <string>

#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "layout/run_copper_check.h"
#include "place/kicad_board.h"
#include "support/net_tie_board.h"

// The tie of the 0.5 mm pads 1 mm apart, and one whose pads stand 1.7 mm apart so that a
// track would fit between them were the strip not there; straight and turned, the strip
// filled or a line; and one known by its pad groups alone (a later file's form), whose strip the
// check reads as the reader does, joining the nets of its pads.
TEST(NetTies, BothEnginesJoinTheTiedPadsAndKeepOtherNetsClearOfTheStrip) {
    AIPcbRules::Rules rules;
    for (const int id : {0, AIPcbRules::kBCu}) {
        AIPcbRules::Layer l;
        l.id = id;
        rules.layers.push_back(l);
    }
    for (const BvTest::NetTie& tie :
         {BvTest::NetTie{1, 0}, BvTest::NetTie{1.7, 0}, BvTest::NetTie{1, 45}, BvTest::NetTie{1.7, 90, "net tie", true},
          BvTest::NetTie{1, 0, "", false, "\"1, 2\""}})
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::to_string(tie.pitch) + " mm at " + std::to_string(tie.turn) + " " + tie.groups + ", " +
                         engine);
            const std::string text = BvTest::netTieBoard(tie);
            const AIPcbMetrics::Board board = AIChannelReuse::readKicadBoard(text);
            std::string error;
            const AIPcbLayout::Options options = AILayoutTool::parseLayoutOptions(
                {{"stages", "route"}, {"engine", engine}, {"route_expansions", 200000}}, error);
            ASSERT_EQ(error, "");
            const AIPcbLayout::Proposal p = AIPcbLayout::run(board, {}, {}, rules, {}, options, {});
            const routecheck::Report check =
                layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules, text);
            EXPECT_TRUE(check.breaches.empty()) << check.text();
            std::string lines;
            for (const auto& line : p.routing.unrouted) lines += line.text + "\n";
            for (const char* net : {"/BAT-", "GND", "SIG"}) {
                EXPECT_EQ(check.open.count(net) ? check.open.at(net) : 0, 0) << net << "\n" << lines;
                EXPECT_EQ(check.joined.count(net) ? check.joined.at(net) : 0, 1) << net;
            }
            EXPECT_EQ(p.routing.routed, p.routing.connections) << lines;
        }
}

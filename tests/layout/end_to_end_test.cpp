// The seeded S board through the whole pipeline with every stage, held to what must hold
// whatever the stages do inside.

#include "layout/pcb_layout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "layout/layout_tools.h"
#include "layout/run_copper_check.h"
#include "support/layout_boards.h"

namespace {

using AIPcbLayout::Frame;
using AIPcbLayout::Proposal;

void expectSameBoard(const AIPcbMetrics::Board& a, const AIPcbMetrics::Board& b) {
    ASSERT_EQ(a.parts.size(), b.parts.size());
    for (std::size_t i = 0; i < a.parts.size(); ++i) {
        const AIPcbMetrics::Part &p = a.parts[i], &q = b.parts[i];
        EXPECT_EQ(p.ref, q.ref);
        EXPECT_EQ(p.x, q.x) << p.ref;
        EXPECT_EQ(p.y, q.y) << p.ref;
        EXPECT_EQ(p.rotation, q.rotation) << p.ref;
        EXPECT_EQ(p.layer, q.layer) << p.ref;
        ASSERT_EQ(p.pads.size(), q.pads.size()) << p.ref;
        for (std::size_t k = 0; k < p.pads.size(); ++k) EXPECT_EQ(p.pads[k].net, q.pads[k].net) << p.ref;
    }
    EXPECT_EQ(a.traces.size(), b.traces.size());
    EXPECT_EQ(a.vias.size(), b.vias.size());
    EXPECT_EQ(a.zones.size(), b.zones.size());
    EXPECT_EQ(a.keepouts.size(), b.keepouts.size());
    EXPECT_EQ(a.links.size(), b.links.size());
    EXPECT_EQ(a.overhangRefs, b.overhangRefs);
}

TEST(EndToEnd, SmallBoardThroughEveryStage) {
    const BvTest::LayoutBoard given = BvTest::layoutBoardS();
    const BvTest::LayoutBoard copy = given;
    std::string error;
    // The grid engine: the second router takes most of a minute on this board.
    const AIPcbLayout::Options options =
        AILayoutTool::parseLayoutOptions({{"stages", "all"}, {"engine", "grid"}}, error);
    ASSERT_EQ(error, "");

    std::vector<Frame> frames;
    const Proposal p = AIPcbLayout::run(given.board, given.definition, given.intent, given.rules, {}, options,
                                        [&](const Frame& f) {
                                            frames.push_back(f);
                                            return true;
                                        });

    // Inputs untouched.
    expectSameBoard(given.board, copy.board);
    EXPECT_EQ(given.definition.keepouts.size(), copy.definition.keepouts.size());
    EXPECT_EQ(given.definition.mountHoles.size(), copy.definition.mountHoles.size());
    EXPECT_EQ(given.definition.fixedParts.size(), copy.definition.fixedParts.size());
    EXPECT_EQ(given.rules.layers.size(), copy.rules.layers.size());
    EXPECT_EQ(given.rules.assignments, copy.rules.assignments);
    expectSameBoard(p.inputBoard, copy.board);

    // Exactly one "done" frame, the last, at 1.0, with the routing's counts.
    ASSERT_FALSE(frames.empty());
    int done = 0;
    for (const Frame& f : frames) {
        done += f.stage == "done" ? 1 : 0;
        EXPECT_GE(f.fraction, 0.0) << f.stage;
        EXPECT_LE(f.fraction, 1.0) << f.stage;
    }
    EXPECT_EQ(done, 1);
    EXPECT_EQ(frames.back().stage, "done");
    EXPECT_EQ(frames.back().fraction, 1.0);
    EXPECT_EQ(frames.back().text, p.summary);
    EXPECT_EQ(frames.back().joined, p.routing.routed);
    EXPECT_EQ(frames.back().connections, p.routing.connections);
    EXPECT_EQ(p.summary.rfind("Ran ", 0), 0u) << p.summary;

    // Every part placed inside the outline.
    EXPECT_TRUE(p.refusals.empty()) << p.refusals.front();
    EXPECT_TRUE(p.placement.parked.empty());
    ASSERT_EQ(p.board.parts.size(), given.board.parts.size());
    for (const AIPcbMetrics::Part& part : p.board.parts) {
        EXPECT_GE(part.minX, 0) << part.ref;
        EXPECT_GE(part.minY, 0) << part.ref;
        EXPECT_LE(part.maxX, given.board.outlineMaxX) << part.ref;
        EXPECT_LE(part.maxY, given.board.outlineMaxY) << part.ref;
    }

    // The board had no copper: everything on it is the run's own (id -1), and the independent
    // check finds no breach by it.
    for (const auto& t : p.board.traces) EXPECT_EQ(t.id, -1) << t.net;
    for (const auto& v : p.board.vias) EXPECT_EQ(v.id, -1) << v.net;
    for (const auto& z : p.board.zones) EXPECT_EQ(z.id, -1) << z.name;
    const routecheck::Report check = layoutfix::checkRunCopper(p, given.definition, given.rules);
    EXPECT_TRUE(check.breaches.empty()) << check.text();

    EXPECT_GE(p.routing.routed, 0);
    EXPECT_LE(p.routing.routed, p.routing.connections);
    if ((p.stagesRun & AIPcbLayout::kStageRoute) != 0) {
        EXPECT_GT(p.routing.connections, 0);
    }
}

} // namespace

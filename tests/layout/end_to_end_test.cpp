// The seeded S board through the whole pipeline with every stage, held to what must hold
// whatever the stages do inside.

#include "layout/pcb_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "board/geom_basic.h"
#include "layout/layout_tools.h"
#include "layout/run_copper_check.h"
#include "place/kicad_board.h"
#include "route/diff_pairs.h"
#include "route/pair_boards.h"
#include "route/second_router.h"
#include "support/builders.h"
#include "support/golden.h"
#include "support/layout_boards.h"
#include "support/placer_boards.h"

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

// The tracks and vias in order, every coordinate as it stands.
void expectSameCopper(const std::vector<AIPcbMetrics::Board::Trace>& at, const std::vector<AIPcbMetrics::Board::Via>& av,
                      const std::vector<AIPcbMetrics::Board::Trace>& bt, const std::vector<AIPcbMetrics::Board::Via>& bv,
                      const std::string& what) {
    ASSERT_EQ(at.size(), bt.size()) << what;
    ASSERT_EQ(av.size(), bv.size()) << what;
    for (std::size_t i = 0; i < at.size(); ++i) {
        EXPECT_EQ(at[i].net, bt[i].net) << what;
        EXPECT_EQ(at[i].layer, bt[i].layer) << what;
        EXPECT_EQ(at[i].width, bt[i].width) << what;
        EXPECT_EQ(at[i].points, bt[i].points) << what << " " << at[i].net;
    }
    for (std::size_t i = 0; i < av.size(); ++i) {
        EXPECT_EQ(av[i].net, bv[i].net) << what;
        EXPECT_EQ(av[i].x, bv[i].x) << what;
        EXPECT_EQ(av[i].y, bv[i].y) << what;
    }
}

// Under a count budget the run reads no clock: two runs give the same copper, however loaded
// the machine, and the repair passes still run with no seconds left.
TEST(EndToEnd, CountBudgetGivesTheSameCopperTwice) {
    const BvTest::LayoutBoard given = BvTest::layoutBoardS();
    std::string error;
    AIPcbLayout::Options options = AILayoutTool::parseLayoutOptions(
        {{"stages", "all"}, {"engine", "hybrid"}, {"route_expansions", 150000}}, error);
    ASSERT_EQ(error, "");
    options.router.timeLimitS = 1e-6; // seconds that would stop every pass at once
    const auto once = [&] {
        return AIPcbLayout::run(given.board, given.definition, given.intent, given.rules, {}, options, {});
    };
    const Proposal a = once();
    const Proposal b = once();
    EXPECT_GT(a.routing.routed, 0);
    EXPECT_EQ(a.routing.routed, b.routing.routed);
    expectSameCopper(a.board.traces, a.board.vias, b.board.traces, b.board.vias, "layout");
}

// A board with a notch on either side of its tongue, at an edge clearance of 0: nets whose
// straight lines leave the board round the concave corners, through every copper stage and
// with both engines, and none of the run's copper lies off the board.
TEST(EndToEnd, NotchedBoardAtEdgeClearanceZeroKeepsItsCopperOnTheBoard) {
    AIPcbMetrics::Board board = BvTest::notchedBoard();
    const struct {
        const char* net;
        double ax, ay, bx, by;
    } nets[] = {{"A", 3, 9, 6.5, 12.5}, {"B", 2, 7.5, 7, 13}, {"C", 17, 9, 13.5, 12.5}, {"D", 18, 7.5, 13, 13}};
    for (const auto& n : nets)
        for (const auto& [x, y] : {std::pair{n.ax, n.ay}, std::pair{n.bx, n.by}}) {
            AIPcbMetrics::Part part =
                BvTest::part("P" + std::to_string(board.parts.size() + 1), x, y, -0.5, -0.5, 0.5, 0.5);
            part.pads = {BvTest::pad("1", n.net, 0, 0, 0.8, 0.8)};
            board.parts.push_back(part);
        }
    BvTest::addRatsnest(board);
    AIPcbRules::Rules rules;
    for (const int id : {0, AIPcbRules::kBCu}) {
        AIPcbRules::Layer l;
        l.id = id;
        rules.layers.push_back(l);
    }
    rules.classes = {{"Default", 0.15, 0.15, 0.5, 0.3}};
    rules.fab.edgeMm = 0;
    for (const char* engine : {"hybrid", "grid"}) {
        SCOPED_TRACE(engine);
        std::string error;
        const AIPcbLayout::Options options = AILayoutTool::parseLayoutOptions(
            {{"stages", "planes, vias, route, stitch"}, {"engine", engine}, {"route_expansions", 200000}}, error);
        ASSERT_EQ(error, "");
        const Proposal p = AIPcbLayout::run(board, {}, {}, rules, {}, options, {});
        EXPECT_EQ(p.routing.routed, 4);
        const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
        EXPECT_TRUE(check.breaches.empty()) << check.text();
    }
}

// Under a count budget the hybrid count of joined connections is what the copper joins: the
// probe that counts open connections lays nothing.
TEST(EndToEnd, CountBudgetHybridCountsWhatTheCopperJoins) {
    const BvTest::LayoutBoard given = BvTest::layoutBoardS();
    for (const int expansions : {5000, 20000}) {
        std::string error;
        const AIPcbLayout::Options options = AILayoutTool::parseLayoutOptions(
            {{"stages", "place,route"}, {"engine", "hybrid"}, {"route_expansions", expansions}}, error);
        ASSERT_EQ(error, "");
        const Proposal p = AIPcbLayout::run(given.board, given.definition, given.intent, given.rules, {}, options, {});
        const routecheck::Report check = layoutfix::checkRunCopper(p, given.definition, given.rules);
        EXPECT_GT(p.routing.routed, 0) << expansions;
        EXPECT_LT(p.routing.routed, p.routing.connections) << expansions << ": the budget should leave some open";
        EXPECT_EQ(p.routing.routed, check.joinedTotal) << expansions;
    }
}

// Each router alone on a real board under a small count budget: the same copper twice.
TEST(EndToEnd, RoutersUnderACountBudgetRepeatOnARealBoard) {
    std::filesystem::path file;
    for (const auto& f : BvTest::demoBoards())
        if (f.filename() == "pic_programmer.kicad_pcb") file = f;
    if (file.empty()) GTEST_SKIP() << "kicad-demos is not installed (scripts/deps.sh installs it)";
    AIPcbMetrics::Board board = AIChannelReuse::readKicadBoard(BvTest::readFile(file.string()));
    board.traces.clear();
    board.vias.clear();
    board.zones.clear();
    AIPcbRules::Rules rules;
    rules.layers = {AIPcbRules::Layer{}, AIPcbRules::Layer{}};
    rules.layers[1].id = AIPcbRules::kBCu;
    AIPcbRouter::Options o;
    o.timeLimitS = 1e-6;
    for (const bool second : {false, true}) {
        o.expansionLimit = second ? 200000 : 20000;
        const auto once = [&] {
            return second ? AIRoute::route(board, {}, rules, o, {}) : AIPcbRouter::route(board, {}, rules, o, {});
        };
        const AIPcbRouter::Result a = once();
        const AIPcbRouter::Result b = once();
        const std::string what = second ? "second router" : "grid router";
        EXPECT_GT(a.routed, 0) << what;
        EXPECT_LT(a.routed, a.connections) << what << ": the budget should end the run early";
        EXPECT_EQ(a.routed, b.routed) << what;
        expectSameCopper(a.traces, a.vias, b.traces, b.vias, what);
    }
}

// How a pair lies in the copper, measured from the tracks alone: the length of its P half
// within 1.5 pitches of an N track on the same layer, and the two halves' lengths.
struct PairCopper {
    double beside = 0, pLength = 0, nLength = 0;
};

PairCopper pairCopper(const AIPcbMetrics::Board& board, const AIPcbPairs::Pair& pair) {
    PairCopper out;
    const double reach = 1.5 * (pair.width + pair.gap);
    for (const auto& t : board.traces) {
        if (t.net != pair.p && t.net != pair.n) continue;
        for (std::size_t i = 0; i + 1 < t.points.size(); ++i) {
            const auto &a = t.points[i], &b = t.points[i + 1];
            const double len = std::hypot(b.first - a.first, b.second - a.second);
            (t.net == pair.p ? out.pLength : out.nLength) += len;
            if (t.net != pair.p) continue;
            const int steps = std::max(1, static_cast<int>(std::ceil(len / 0.05)));
            for (int k = 0; k < steps; ++k) {
                const double f = (k + 0.5) / steps;
                const double x = a.first + f * (b.first - a.first), y = a.second + f * (b.second - a.second);
                bool near = false;
                for (const auto& q : board.traces)
                    if (q.net == pair.n && q.layer == t.layer)
                        for (std::size_t j = 0; j + 1 < q.points.size() && !near; ++j)
                            near = AIGeom::pointSegment(x, y, q.points[j].first, q.points[j].second,
                                                        q.points[j + 1].first, q.points[j + 1].second) <= reach;
                if (near) out.beside += len / steps;
            }
        }
    }
    return out;
}

// Pairs that have room come out of the run as pairs, whichever engine routes: laid first by the
// grid engine, laid again after routing by the hybrid one; the closing checks keep them. With a
// class narrower than the fab's least width, no track of the run is narrower than that; the
// narrower pair spends more of its length fanning in to the pads, so its coupling is not held.
TEST(EndToEnd, PairsComeOutAsPairs) {
    const pairboards::Boarded usb = pairboards::usb();
    AIPcbRules::Rules narrow = usb.rules;
    narrow.classes[0].trackMm = 0.1;
    narrow.classes[0].clearanceMm = 0.127;
    narrow.fab.trackMm = 0.125;
    const struct {
        const char* what;
        const AIPcbRules::Rules& rules;
        bool coupled;
    } sets[] = {{"the library's rules", usb.rules, true}, {"a class narrower than the fab allows", narrow, false}};
    for (const auto& set : sets)
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(engine) + ", " + set.what);
            const AIPcbRules::Rules& rules = set.rules;
            const std::vector<AIPcbPairs::Pair> pairs = AIPcbPairs::pairsFor(usb.board, rules);
            ASSERT_EQ(pairs.size(), 2u);
            std::string error;
            AIPcbLayout::Options options =
                AILayoutTool::parseLayoutOptions({{"stages", "route"}, {"engine", engine}}, error);
            ASSERT_EQ(error, "");
            options.repairBudgetS = 20;
            const Proposal p = AIPcbLayout::run(usb.board, usb.definition, {}, rules, {}, options, {});
            EXPECT_EQ(p.routing.routed, p.routing.connections);
            const routecheck::Report check = layoutfix::checkRunCopper(p, usb.definition, rules);
            EXPECT_TRUE(check.breaches.empty()) << check.text();
            for (const auto& t : p.board.traces)
                if (t.id < 0) {
                    EXPECT_GE(t.width, rules.fab.trackMm) << t.net;
                }
            EXPECT_FALSE(p.pairs.laid.empty());
            // Laid so by the routers, not mended by the closing check.
            for (const auto& f : p.checks) EXPECT_NE(f.code, "layout: breach taken back") << f.text;
            EXPECT_TRUE(p.pairs.notLaid.empty());
            for (const AIPcbPairs::Pair& pair : pairs) {
                SCOPED_TRACE(pair.p);
                EXPECT_EQ(check.joined.count(pair.p) ? check.joined.at(pair.p) : 0, 1);
                EXPECT_EQ(check.joined.count(pair.n) ? check.joined.at(pair.n) : 0, 1);
                const PairCopper c = pairCopper(p.board, pair);
                ASSERT_GT(c.pLength, 0);
                if (set.coupled) {
                    EXPECT_GE(c.beside / c.pLength, 0.8);
                }
                EXPECT_LE(std::fabs(c.pLength - c.nLength), pair.skewLimit);
            }
        }
}

// The grid engine's pairs under a count budget are laid on the count, charged to the routing's
// cells, and read no clock: the same copper twice; a count too small for a centreline's search
// lays no more pairs once it is spent, however long the searches could have run.
TEST(EndToEnd, GridEnginePairsUnderACountBudgetRunOnTheCount) {
    const pairboards::Boarded usb = pairboards::eightPairs();
    const auto runAt = [&](int expansions) {
        std::string error;
        AIPcbLayout::Options options = AILayoutTool::parseLayoutOptions(
            {{"stages", "route"}, {"engine", "grid"}, {"route_expansions", expansions}}, error);
        EXPECT_EQ(error, "");
        options.router.timeLimitS = 1e-6; // seconds that would stop every pass at once
        options.repairBudgetS = 1e-6;
        return AIPcbLayout::run(usb.board, usb.definition, {}, usb.rules, {}, options, {});
    };
    const Proposal a = runAt(200000);
    const Proposal b = runAt(200000);
    EXPECT_EQ(a.pairs.laid.size(), 8u) << a.pairs.expanded;
    EXPECT_GT(a.pairs.expanded, 0);
    EXPECT_GE(a.routing.expanded, a.pairs.expanded);
    EXPECT_EQ(a.pairs.expanded, b.pairs.expanded);
    expectSameCopper(a.board.traces, a.board.vias, b.board.traces, b.board.vias, "pairs");

    // Five router calls' count, 100 cells, where the pairs' searches take some 100 each.
    const Proposal starved = runAt(20);
    EXPECT_LT(starved.pairs.laid.size(), 8u) << starved.pairs.expanded;
    EXPECT_FALSE(starved.pairs.notLaid.empty());
    EXPECT_TRUE(std::any_of(starved.pairs.notLaid.begin(), starved.pairs.notLaid.end(),
                            [](const std::string& line) { return line.find("count ran out") != std::string::npos; }));
    const routecheck::Report check = layoutfix::checkRunCopper(a, usb.definition, usb.rules);
    EXPECT_TRUE(check.breaches.empty()) << check.text();
}

} // namespace

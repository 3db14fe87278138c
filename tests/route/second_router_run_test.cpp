// The second router end to end: net order, joining, narrowing, rip-up, causes, the pour
// and plane nets, the budget and its counting mode, stopping, the summary and the finding,
// repeatability and two calls on two threads; every result held to the independent checker.

#include "route/second_router.h"
#include "route/second_router_detail.h"
#include "route/grid_router.h"

#include "board/text.h"
#include "board_gen.h"
#include "route_checker.h"
#include "router_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <thread>

using AIBoardDefinition::Severity;
using AIPcbRouter::Cause;

namespace {

using routertest::part;
using routertest::wall;

AIPcbRules::Rules rules(std::vector<int> signal = {0, 31}) { return routertest::signalRules(std::move(signal)); }

using routertest::outline;

struct Case {
    AIPcbMetrics::Board board = routertest::board(20, 10);
    AIBoardDefinition::Definition definition = outline(20, 10);
    AIPcbRules::Rules rules = ::rules();
    AIPcbRouter::Options options;

    void pads(const std::string& net, std::vector<std::pair<double, double>> at, double size = 0.6) {
        for (const auto& [x, y] : at)
            board.parts.push_back(part("P" + std::to_string(board.parts.size() + 1), x, y,
                                       {BvTest::pad("1", net, 0, 0, size, size)}));
    }
    AIPcbRouter::Result run(const AIPcbRouter::Progress& progress = {}) const {
        return AIRoute::route(board, definition, rules, options, progress);
    }
};

routecheck::Settings exact() {
    routecheck::Settings s;
    s.secondRouter = true;
    return s;
}

// Turns of at most 90 degrees on every track.
int sharpTurns(const AIPcbRouter::Result& r) {
    int sharp = 0;
    for (const auto& t : r.traces)
        for (size_t k = 2; k < t.points.size(); ++k) {
            const double ux = t.points[k - 1].first - t.points[k - 2].first, uy = t.points[k - 1].second - t.points[k - 2].second;
            const double vx = t.points[k].first - t.points[k - 1].first, vy = t.points[k].second - t.points[k - 1].second;
            if (ux * vx + uy * vy < -1e-9) ++sharp;
        }
    return sharp;
}

int openCount(const AIPcbRouter::Result& r) { return r.connections - r.routed; }

std::string fingerprint(const AIPcbRouter::Result& r) {
    std::string s = r.summary.substr(0, r.summary.find(" mm in ")) + "|";
    for (const auto& t : r.traces) {
        s += t.net + ":" + std::to_string(t.layer);
        for (const auto& p : t.points) s += " " + AIText::shortest(p.first) + "," + AIText::shortest(p.second);
        s += ";";
    }
    for (const auto& v : r.vias) s += v.net + "@" + AIText::shortest(v.x) + "," + AIText::shortest(v.y) + ";";
    for (const auto& u : r.unjoined)
        s += u.net + "/" + u.end + "/" + AIPcbRouter::causeName(u.cause) + "/" + u.detail + ";";
    return s;
}

// A seeded 2-signal-layer board of about 30 nets with a plane net (VCC on an inner plane
// layer) and a pour net (GND on the bottom).
boardgen::Generated planeAndPourBoard() {
    boardgen::Spec spec;
    spec.width = 36;
    spec.height = 30;
    spec.nets = 30;
    spec.pour = true;
    spec.keepouts = true;
    spec.holes = true;
    spec.seed = 29;
    boardgen::Generated g = boardgen::generate(spec);
    AIPcbRules::Layer plane;
    plane.id = 1;
    plane.role = 1;
    plane.nets = {"VCC"};
    g.rules.layers.insert(g.rules.layers.begin() + 1, plane);
    g.board.copperLayers = 3;
    for (auto& p : g.board.parts)
        for (auto& pad : p.pads)
            if (pad.net == "N1" || pad.net == "N2") pad.net = "VCC";
    return g;
}

} // namespace

TEST(SecondRouterRun, PlaneAndPourBoardPassesTheCheckerAndRepeats) {
    const boardgen::Generated g = planeAndPourBoard();
    const AIPcbRouter::Options options;
    const AIPcbRouter::Result r = AIRoute::route(g.board, g.definition, g.rules, options, {});
    const routecheck::Report report = routecheck::check(g.board, g.definition, g.rules, r, exact());
    EXPECT_TRUE(report.clean()) << report.text();
    EXPECT_EQ(sharpTurns(r), 0);
    EXPECT_GT(r.connections, 20);
    EXPECT_GT(r.routed, r.connections * 3 / 4) << r.summary;
    // Every connection left open is listed with its cause; none when all are joined.
    EXPECT_EQ(r.unjoined.empty(), openCount(r) == 0) << r.summary;
    EXPECT_EQ(r.passes, 1);
    EXPECT_DOUBLE_EQ(r.gridMm, 0.05);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.summary.rfind("v2 router (geometry kernel): " + std::to_string(r.routed) + "/" +
                                  std::to_string(r.connections) + " connection(s), ",
                              0),
              0u)
        << r.summary;
    EXPECT_NE(r.summary.find("; pour GND: "), std::string::npos) << r.summary;
    EXPECT_NE(r.summary.find("; 1 plane net(s): a pad the fanout left is routed to a via into its plane"),
              std::string::npos)
        << r.summary;
    // VCC reaches its plane through vias; the plane net is listed but never traced to itself.
    bool vccVia = false;
    for (const auto& v : r.vias) vccVia = vccVia || v.net == "VCC";
    EXPECT_TRUE(vccVia);

    const AIPcbRouter::Result again = AIRoute::route(g.board, g.definition, g.rules, options, {});
    EXPECT_EQ(fingerprint(again), fingerprint(r));
}

TEST(SecondRouterRun, OpenEndsAreCountedWithoutRouting) {
    Case c;
    c.pads("A", {{2, 2}, {18, 2}, {10, 8}});
    c.pads("B", {{2, 8}, {18, 8}});
    AIPcbMetrics::Board::Trace joined;
    joined.net = "B";
    joined.layer = 0;
    joined.width = 0.25;
    joined.points = {{2, 8}, {18, 8}};
    c.board.traces.push_back(joined);
    using Ends = std::vector<AIRoute::OpenEnd>;
    // A's pads are three components, the ends the two after the first; B's track joins it.
    EXPECT_EQ(AIRoute::openEnds(c.board, c.definition, c.rules, c.options), (Ends{{"A", "P2.1"}, {"A", "P3.1"}}));
    c.options.nets = {"B"};
    c.options.firstNets = {"B"}; // read by routing alone
    EXPECT_EQ(AIRoute::openEnds(c.board, c.definition, c.rules, c.options), Ends{});
    // The routed board leaves open what the router says it left open.
    c.options = AIPcbRouter::Options();
    const AIPcbRouter::Result r = c.run();
    const AIPcbMetrics::Board routed = AIPcbRouter::applyResult(c.board, r);
    EXPECT_EQ(static_cast<int>(AIRoute::openEnds(routed, c.definition, c.rules, c.options).ends.size()),
              r.connections - r.routed)
        << r.summary;
    // Seconds spent before the count ends fail it, saying so; under a count budget it reads no clock.
    c.options.timeLimitS = 1e-9;
    const AIRoute::OpenCount late = AIRoute::openEnds(c.board, c.definition, c.rules, c.options);
    EXPECT_TRUE(late.failed);
    EXPECT_TRUE(late.ends.empty());
    EXPECT_NE(late.why.find("the count ran past its"), std::string::npos) << late.why;
    c.options.expansionLimit = 1000;
    EXPECT_EQ(AIRoute::openEnds(c.board, c.definition, c.rules, c.options), (Ends{{"A", "P2.1"}, {"A", "P3.1"}}));
}

// The open ends are the pieces left apart. A pad off the board (a part parked beside it) is one
// whichever piece is listed first or is the largest: the board's own pads are counted against a
// piece on the board. A's off-board pad comes first; B's two off-board pads overlap, a piece
// larger than its pad on the board; C lies wholly off the board, its first pad kept. D's track
// between its pads joins neither, nor does its via: each an end, where it stands, as a router
// would join it.
TEST(SecondRouterRun, OpenEndsAreThePiecesLeftApart) {
    Case c;
    c.pads("A", {{40, 5}, {2, 2}, {18, 2}});
    c.pads("B", {{40, 8}, {40.4, 8}, {2, 8}});
    c.pads("C", {{40, 2}, {45, 2}});
    c.pads("D", {{2, 5}, {18, 5}});
    AIPcbMetrics::Board::Trace apart;
    apart.net = "D";
    apart.width = 0.25;
    apart.points = {{6, 5}, {14, 5}};
    c.board.traces.push_back(apart);
    AIPcbMetrics::Board::Via via;
    via.net = "D";
    via.x = 10;
    via.y = 8;
    via.size = 0.6;
    c.board.vias.push_back(via);
    std::multiset<std::string> ends;
    for (const AIRoute::OpenEnd& e : AIRoute::openEnds(c.board, c.definition, c.rules, c.options).ends)
        ends.insert(e.net + " " + e.end);
    EXPECT_EQ(ends, (std::multiset<std::string>{"A P1.1", "A P3.1", "B P4.1", "C P8.1", "D P10.1", "D track (6.0, 5.0)",
                                                "D via (10.0, 8.0)"}));
}

TEST(SecondRouterRun, TwoThreadsGiveWhatOneAfterTheOtherGives) {
    Case a;
    a.pads("A", {{2, 2}, {18, 8}});
    a.pads("B", {{2, 8}, {18, 2}});
    Case b;
    b.rules = rules({0});
    b.pads("C", {{3, 5}, {17, 5}});
    b.definition.keepouts.push_back(wall(9, 0, 10, 7));
    const std::string fa = fingerprint(a.run()), fb = fingerprint(b.run());
    std::string ta, tb;
    std::thread one([&] { ta = fingerprint(a.run()); });
    std::thread two([&] { tb = fingerprint(b.run()); });
    one.join();
    two.join();
    EXPECT_EQ(ta, fa);
    EXPECT_EQ(tb, fb);
}

TEST(SecondRouterRun, NetOrderFirstNetsAndSkippedPlaneNets) {
    Case c;
    c.rules = rules({0, 1, 31});
    c.rules.layers[1].role = 1;
    c.rules.layers[1].nets = {"VCC"};
    c.pads("BB", {{2, 2}, {4, 2}});   // half perimeter 2
    c.pads("AA", {{2, 6}, {4, 6}});   // 2 as well: by name
    c.pads("LONG", {{2, 8}, {18, 8}}); // 16
    c.pads("VCC", {{10, 2}, {12, 4}});
    c.pads("ONE", {{15, 2}});
    c.options.firstNets = {"LONG", "MISSING", "ONE"};
    AIRoute::detail::Router r(c.board, c.definition, c.rules, c.options, {});
    r.setUp();
    EXPECT_EQ(r.netsToRoute(), (std::vector<std::string>{"LONG", "AA", "BB"}));
    c.options.nets = {"BB", "LONG"};
    c.options.firstNets = {"BB"};
    AIRoute::detail::Router s(c.board, c.definition, c.rules, c.options, {});
    s.setUp();
    EXPECT_EQ(s.netsToRoute(), (std::vector<std::string>{"BB", "LONG"}));
    // Plane nets routed like any other.
    c.options = AIPcbRouter::Options();
    c.options.routePlaneNets = true;
    AIRoute::detail::Router t(c.board, c.definition, c.rules, c.options, {});
    t.setUp();
    EXPECT_EQ(t.netsToRoute(), (std::vector<std::string>{"AA", "BB", "VCC", "LONG"}));

    // The plane net heads the route list: its pads get a via into the plane.
    c.options = AIPcbRouter::Options();
    const AIPcbRouter::Result result = c.run();
    EXPECT_EQ(result.nets, 4);
    EXPECT_EQ(result.routed, result.connections) << result.summary;
    EXPECT_NE(result.summary.find("; 1 plane net(s)"), std::string::npos);
    // With pours off no plane is modelled: VCC is left out and nothing is said of planes.
    c.options.usePours = false;
    const AIPcbRouter::Result off = c.run();
    EXPECT_EQ(off.nets, 3);
    EXPECT_EQ(off.summary.find("plane net"), std::string::npos);
    EXPECT_EQ(off.summary.find("; pour "), std::string::npos);
}

TEST(SecondRouterRun, CausesAndUnroutedLines) {
    // Walled in on one layer: "walled" after the crossing retry finds nothing to take up; its
    // widest search covered the whole board, which the line says.
    {
        Case c;
        c.rules = rules({0});
        c.pads("N", {{3, 5}, {17, 5}});
        c.definition.keepouts.push_back(wall(9, -1, 10, 11));
        const AIPcbRouter::Result r = c.run();
        EXPECT_EQ(r.connections, 1);
        EXPECT_EQ(r.routed, 0);
        ASSERT_EQ(r.unjoined.size(), 1u);
        EXPECT_EQ(r.unjoined[0].cause, Cause::Walled);
        ASSERT_EQ(r.unrouted.size(), 1u);
        EXPECT_EQ(r.unrouted[0].text, "N: " + r.unjoined[0].end +
                                          " not joined (walled: no way from it to the rest of the net anywhere on the "
                                          "board, even across other nets' tracks this run laid (searched on cells of "
                                          "0.050 mm))");
        EXPECT_TRUE(routecheck::check(c.board, c.definition, c.rules, r, exact()).clean());
    }
    // No room to leave the pad on the grid's cells, even narrowed: a wall of the grid, with the
    // search's message.
    {
        Case c;
        c.rules = rules({0});
        c.pads("N", {{3, 5}, {17, 5}}, 0.4);
        c.board.parts.push_back(part("X1", 17, 5, {BvTest::pad("1", "X", 0, 0, 2, 2)}));
        const AIPcbRouter::Result r = c.run();
        ASSERT_EQ(r.unrouted.size(), 1u);
        EXPECT_EQ(r.unrouted[0].text, "N: P2.1 not joined (walled: " + std::string(AIPcbRouter::kWalledOnTheGrid) +
                                          ": no room inside P2.1 for a 0.13 mm track to start on cells of 0.025 mm, "
                                          "even across other nets' tracks this run laid)");
        EXPECT_EQ(r.unjoined[0].cause, Cause::Walled);
        EXPECT_TRUE(r.findings.empty());
    }
    // A pad beyond the board: "outside".
    {
        Case c;
        c.pads("N", {{3, 5}, {40, 40}});
        const AIPcbRouter::Result r = c.run();
        ASSERT_EQ(r.unjoined.size(), 1u);
        EXPECT_EQ(r.unjoined[0].cause, Cause::Outside);
        EXPECT_EQ(r.unrouted[0].text,
                  "N: P2.1 not joined (outside: P2.1 lies outside the board: nothing to route from)");
    }
    // An empty board: 0/0 and the summary's zero counts.
    {
        Case c;
        const AIPcbRouter::Result r = c.run();
        EXPECT_EQ(r.connections, 0);
        EXPECT_EQ(r.summary.rfind("v2 router (geometry kernel): 0/0 connection(s), 0 track(s), 0 via(s), 0 mm in ", 0), 0u);
        EXPECT_NE(r.summary.find(" s; 0 search(es), 0 cell(s) expanded"), std::string::npos) << r.summary;
    }
}

// A "walled" line says what its searches covered, tested against the board: a wall across the
// whole board is one, and the grid router finds no way either; a wall the searched region ends
// short of, on a board with room around its end, is a miss of the region, which the grid router
// routes round.
TEST(SecondRouterRun, AWalledLineSaysWhatItsSearchesCovered) {
    struct Probe {
        const char* name;
        double height; // of the board; the wall runs from its top to 30 mm at most
        bool wholeBoard;
    };
    for (const Probe& probe : {Probe{"wall across the board", 10, true}, Probe{"wall with room past it", 40, false}}) {
        SCOPED_TRACE(probe.name);
        Case c;
        c.board = routertest::board(20, probe.height);
        c.definition = outline(20, probe.height);
        c.rules = rules({0});
        c.pads("N", {{3, 5}, {17, 5}});
        c.definition.keepouts.push_back(wall(9, -1, 10, std::min(probe.height + 1, 30.0)));
        const AIPcbRouter::Result r = c.run();
        ASSERT_EQ(r.unjoined.size(), 1u);
        EXPECT_EQ(r.unjoined[0].cause, Cause::Walled);
        const std::string& detail = r.unjoined[0].detail;
        EXPECT_EQ(detail.rfind(AIPcbRouter::kWalledOnTheGrid, 0) == 0, !probe.wholeBoard) << detail;
        EXPECT_EQ(detail.find("the board beyond was not searched") != std::string::npos, !probe.wholeBoard) << detail;
        EXPECT_EQ(detail.find("anywhere on the board") != std::string::npos, probe.wholeBoard) << detail;
        const AIPcbRouter::Result grid = AIPcbRouter::route(c.board, c.definition, c.rules, {}, {});
        EXPECT_EQ(grid.routed, probe.wholeBoard ? 0 : 1) << grid.summary;
        const routecheck::Report check = routecheck::check(c.board, c.definition, c.rules, grid);
        EXPECT_TRUE(check.clean()) << check.text();
    }
}

TEST(SecondRouterRun, NarrowingFindingCountsEachNetOnce) {
    // Ten channels between fixed walls: 0.3 mm from the centre line to each wall's copper
    // leaves room for the fab's 0.127 mm track, not for the class's 0.25.
    Case c;
    c.rules = rules({0});
    c.board = routertest::board(20, 24);
    c.definition = outline(20, 24);
    for (int i = 0; i < 10; ++i) {
        const double y = 2 + 2 * i;
        const std::string net = "N" + std::to_string(i);
        if (i == 0) c.pads(net, {{3, y}, {10, y}, {17, y}}, 0.4);
        else c.pads(net, {{3, y}, {17, y}}, 0.4);
        for (double side : {-1.0, 1.0}) {
            AIPcbMetrics::Board::Trace t;
            t.net = "X";
            t.layer = 0;
            t.width = 0.2;
            t.points = {{0.5, y + side * 0.4}, {19.5, y + side * 0.4}};
            c.board.traces.push_back(t);
        }
    }
    const AIPcbRouter::Result r = c.run();
    EXPECT_EQ(r.connections, 11);
    EXPECT_EQ(r.routed, 11) << r.summary;
    for (const auto& t : r.traces) EXPECT_DOUBLE_EQ(t.width, c.rules.fab.trackMm);
    ASSERT_EQ(r.findings.size(), 1u);
    const AIBoardDefinition::Finding& f = r.findings[0];
    EXPECT_EQ(f.level, Severity::Warning);
    EXPECT_EQ(f.subject, "router:narrowed");
    EXPECT_EQ(f.code, "router: narrowed to leave a pin");
    EXPECT_EQ(f.text, "10 net(s) left a pin at the fab's minimum 0.13 mm because their class's width could not: "
                      "N0, N1, N2, N3, N4, N5, N6, N7 +2 more");
    EXPECT_EQ(f.fix, "state the nets' current; if one needs its full width, widen it past the pins by hand");
    EXPECT_TRUE(routecheck::check(c.board, c.definition, c.rules, r, exact()).clean());

    // Narrowing off: nothing is laid and no finding.
    c.options.narrowerProfiles = false;
    const AIPcbRouter::Result wide = c.run();
    EXPECT_EQ(wide.routed, 0);
    EXPECT_TRUE(wide.findings.empty());
}

TEST(SecondRouterRun, RipUpClearsAConstructedBlock) {
    // One layer. A's straight way passes 0.5 mm before the mouth of the pocket that holds B's
    // first pad; B, laid after A, finds no way out until A is taken up, and A then goes round.
    Case c;
    c.rules = rules({0});
    c.board = routertest::board(30, 20);
    c.definition = outline(30, 20);
    c.options.narrowerProfiles = false;
    c.pads("A", {{10, 4}, {10, 16}});
    c.pads("B", {{11.5, 10}, {26, 18}});
    c.definition.keepouts.push_back(wall(10.5, 8.8, 14, 9.2));
    c.definition.keepouts.push_back(wall(10.5, 10.8, 14, 11.2));
    c.definition.keepouts.push_back(wall(13.6, 8.8, 14, 11.2));
    std::vector<AIPcbRouter::Frame> frames;
    const AIPcbRouter::Result r = c.run([&](const AIPcbRouter::Frame& f) {
        frames.push_back(f);
        return true;
    });
    EXPECT_EQ(r.connections, 2);
    EXPECT_EQ(r.routed, 2) << r.summary;
    EXPECT_NE(r.summary.find("; 1 net(s) taken up and laid again"), std::string::npos) << r.summary;
    EXPECT_TRUE(r.unjoined.empty());
    const routecheck::Report report = routecheck::check(c.board, c.definition, c.rules, r, exact());
    EXPECT_TRUE(report.clean()) << report.text();
    EXPECT_EQ(sharpTurns(r), 0);
    // Frames: one per laid net in the first pass, the last "done" at 1.0 with the summary.
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0].stage, "route");
    EXPECT_EQ(frames[0].net, "A");
    EXPECT_FALSE(frames[0].traces.empty());
    EXPECT_DOUBLE_EQ(frames[0].fraction, 0.4);
    EXPECT_EQ(frames.back().stage, "done");
    EXPECT_DOUBLE_EQ(frames.back().fraction, 1.0);
    EXPECT_EQ(frames.back().routed, 2);
    EXPECT_EQ(frames.back().total, 2);
    EXPECT_EQ(frames.back().text, r.summary);
}

TEST(SecondRouterRun, BoardBoxKeepsTheEdgeWithoutADefinitionOutline) {
    // A wall of netless pads across the board leaves 0.6 mm at each edge: too little for a
    // track that keeps its clearance to the wall and the fab clearance to the edge. Without
    // an outline in the definition the board's box is the edge for both routers.
    Case c;
    c.definition = AIBoardDefinition::Definition();
    c.rules = rules({0});
    c.pads("A", {{3, 5}, {17, 5}});
    for (int k = 0; k < 8; ++k)
        c.board.parts.push_back(part("W" + std::to_string(k), 10, 0.6 + 0.55 + 1.1 * k, {BvTest::pad("1", "", 0, 0, 1, 1.1)}));
    const AIBoardDefinition::Definition judged = outline(20, 10);
    for (const bool second : {true, false}) {
        const AIPcbRouter::Result r =
            second ? c.run() : AIPcbRouter::route(c.board, c.definition, c.rules, c.options, {});
        routecheck::Settings settings = second ? exact() : routecheck::Settings();
        const routecheck::Report report = routecheck::check(c.board, judged, c.rules, r, settings);
        EXPECT_TRUE(report.breaches.empty()) << (second ? "second: " : "grid: ") << report.text();
        EXPECT_EQ(r.routed, 0);
        EXPECT_EQ(r.unjoined.size(), 1u);
    }
}

TEST(SecondRouterRun, NoCopperOverAConcaveCornerAtEdgeClearanceZero) {
    // Pads on both sides of a notch's corner, the straight line between them off the board: at
    // an edge clearance of 0 the straightened track must still go round the corner, on each
    // of the two corners.
    const struct {
        double ax, ay, bx, by;
    } cases[] = {{3, 9, 6.5, 12.5}, {2, 8, 7, 13}, {17, 9, 13.5, 12.5}, {1, 9.4, 6, 14.4}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.ax) + ", " + std::to_string(k.ay));
        Case c;
        c.board = BvTest::notchedBoard();
        c.definition = AIPcbMetrics::withBoardEdge({}, c.board);
        c.rules.fab.edgeMm = 0;
        c.pads("A", {{k.ax, k.ay}, {k.bx, k.by}});
        const AIPcbRouter::Result r = c.run();
        EXPECT_EQ(r.routed, 1);
        const routecheck::Report report = routecheck::check(c.board, c.definition, c.rules, r, exact());
        EXPECT_TRUE(report.breaches.empty()) << report.text();
    }
}

TEST(SecondRouterRun, CountingModeAndStopping) {
    const boardgen::Generated g = planeAndPourBoard();
    AIPcbRouter::Options counting;
    counting.timeLimitS = 0.001;
    const AIPcbRouter::Result r = AIRoute::route(g.board, g.definition, g.rules, counting, {});
    EXPECT_GT(r.connections, 0);
    EXPECT_TRUE(r.traces.empty());
    // One record per open connection, each naming the end and the seconds that ran out.
    int open = 0;
    for (const auto& u : r.unjoined) {
        EXPECT_FALSE(u.end.empty());
        EXPECT_EQ(u.cause, Cause::Time);
        EXPECT_EQ(u.detail.rfind("the router's 0.001 s ran out before", 0), 0u) << u.detail;
        ++open;
    }
    EXPECT_EQ(open, openCount(r));
    EXPECT_EQ(r.unrouted.size(), r.unjoined.size());
    EXPECT_FALSE(r.stopped);

    // A callback answering false: stopped, yet the summary and the last frame come.
    Case c;
    c.pads("A", {{2, 2}, {18, 8}});
    c.pads("B", {{2, 8}, {18, 2}});
    std::vector<AIPcbRouter::Frame> frames;
    const AIPcbRouter::Result s = c.run([&](const AIPcbRouter::Frame& f) {
        frames.push_back(f);
        return false;
    });
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.connections, 2);
    EXPECT_EQ(s.routed, 1);
    EXPECT_FALSE(s.summary.empty());
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].stage, "route");
    EXPECT_EQ(frames[1].stage, "done");
    EXPECT_DOUBLE_EQ(frames[1].fraction, 1.0);
    EXPECT_EQ(frames[1].text, s.summary);
}

TEST(SecondRouterRun, RipUpIsBoundedWhenTwoNetsMustCross) {
    // One layer split into quarters by keepouts that pin both nets' pads to the edges: A and
    // B must cross, so each rip-up only trades one for the other. Six sweeps at most, each
    // net taken up three times at most.
    Case c;
    c.rules = rules({0});
    c.pads("A", {{10, 1}, {10, 9}});
    c.pads("B", {{3, 5}, {17, 5}});
    c.definition.keepouts.push_back(wall(9.7, -1, 10.3, 0.6));
    c.definition.keepouts.push_back(wall(9.7, 9.4, 10.3, 11));
    c.definition.keepouts.push_back(wall(-1, 4.7, 2.6, 5.3));
    c.definition.keepouts.push_back(wall(17.4, 4.7, 21, 5.3));
    AIRoute::detail::Router r(c.board, c.definition, c.rules, c.options, {});
    r.run();
    EXPECT_EQ(r.result.connections, 2);
    EXPECT_EQ(r.result.routed, 1);
    EXPECT_EQ(r.takenUp.size(), 6u);
    EXPECT_EQ(r.ripups["A"], 3);
    EXPECT_EQ(r.ripups["B"], 3);
    EXPECT_NE(r.result.summary.find("; 6 net(s) taken up and laid again"), std::string::npos) << r.result.summary;
    ASSERT_EQ(r.result.unrouted.size(), 1u);
    EXPECT_EQ(r.result.unrouted[0],
              (AIPcbRouter::Result::Line{"B", "B: P4.1 not joined (congested: tracks of A took the way)"}));
    EXPECT_TRUE(routecheck::check(c.board, c.definition, c.rules, r.result, exact()).clean());
}

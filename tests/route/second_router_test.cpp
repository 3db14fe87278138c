// The second router: set-up, clearance rules and exact checks, copper components with
// their plane and pour pieces, and the connection search.

#include "route/pour_model_detail.h"
#include "route/second_router_detail.h"

#include "router_fixture.h"

#include "board/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using AIRoute::detail::Component;
using AIRoute::detail::Router;
using Status = AIRoute::detail::Router::Status;

using routertest::part;
using routertest::wall;

// One class (0.25 mm track, 0.2 mm clearance) and the signal layers given.
AIPcbRules::Rules rules(std::vector<int> signal = {0, 31}) { return routertest::signalRules(std::move(signal)); }

using routertest::outline;

AIPcbMetrics::Pad thPad(const std::string& name, const std::string& net, double size, double drill) {
    AIPcbMetrics::Pad p = BvTest::pad(name, net, 0, 0, size, size, "circle");
    p.throughHole = true;
    p.drill = drill;
    return p;
}

struct Fixture {
    AIPcbMetrics::Board board = routertest::board(20, 10);
    AIBoardDefinition::Definition definition = outline(20, 10);
    AIPcbRules::Rules rules = ::rules();
    AIPcbRouter::Options options;
    AIPcbRouter::Progress progress;
    std::unique_ptr<Router> router;

    // Two pads of net N on the top layer at (x0, 5) and (x1, 5).
    void twoPads(double x0 = 3, double x1 = 17, double size = 0.6) {
        board.parts.push_back(part("U1", x0, 5, {BvTest::pad("1", "N", 0, 0, size, size)}));
        board.parts.push_back(part("U2", x1, 5, {BvTest::pad("1", "N", 0, 0, size, size)}));
    }
    Router& make() {
        router = std::make_unique<Router>(board, definition, rules, options, progress);
        router->setUp();
        return *router;
    }
};

int addItem(Router& r, int kind, AIGeom::Shape shape, const std::string& net, int layer, bool routed = false,
            double drill = 0) {
    AIGeom::Item it;
    it.kind = kind;
    it.shape = std::move(shape);
    it.net = net;
    it.layer = layer;
    it.routed = routed;
    it.drill = drill;
    const int i = r.copper.add(std::move(it));
    if (!net.empty() && net[0] != '\x01') r.netItems[net].push_back(i);
    return i;
}

// The point, layer index and position of a found way's cell.
struct WayCell {
    int layer, x, y;
};
WayCell decode(const Router::Way& w, int cell) {
    const int per = w.nx * w.ny;
    return {cell / per, cell % w.nx, (cell % per) / w.nx};
}

} // namespace

TEST(SecondRouterSetUp, LayersExtentRasterNetItemsReachAndDrill) {
    Fixture f;
    f.rules = AIPcbRules::Rules(); // no classes, no layers
    f.rules.fab.edgeMm = 0.4;
    f.rules.fab.spaceMm = 0.15;
    f.definition = AIBoardDefinition::Definition();
    f.board.parts.push_back(part("J1", 5, 5, {thPad("1", "N", 1.6, 0.9), thPad("2", "", 1.6, 1.1)}));
    Router& r = f.make();
    EXPECT_EQ(r.routingLayers, (std::vector<int>{0, 31}));
    EXPECT_EQ(r.viaLayers, r.routingLayers);
    EXPECT_EQ(r.extent.minX, 0);
    EXPECT_EQ(r.extent.maxX, 20);
    EXPECT_EQ(r.extent.maxY, 10);
    EXPECT_TRUE(r.insideMask.empty());
    EXPECT_DOUBLE_EQ(r.reach, 0.4);
    EXPECT_DOUBLE_EQ(r.largestDrill, 1.1);
    // Items of no net and pseudo-net items are never listed.
    EXPECT_EQ(r.netItems.size(), 1u);
    EXPECT_EQ(r.netItems["N"].size(), 2u);
    EXPECT_TRUE(r.insideBoard({20, 10}));
    EXPECT_FALSE(r.insideBoard({20.001, 5}));

    // With an outline of three points: the raster over its box, 2 near the edges.
    Fixture g;
    g.definition.outline = {{0, 0}, {10, 0}, {0, 10}};
    AIBoardDefinition::MountHole hole;
    hole.at = {3, 3};
    hole.diameterMm = 1;
    hole.keepOutMm = 0.5;
    g.definition.mountHoles.push_back(hole);
    g.rules.classes[0].clearanceMm = 0.35;
    Router& s = g.make();
    EXPECT_DOUBLE_EQ(s.reach, 0.35);
    EXPECT_DOUBLE_EQ(s.insideX0, -0.25);
    EXPECT_DOUBLE_EQ(s.insideY0, -0.25);
    EXPECT_EQ(s.insideNx, 43);
    EXPECT_EQ(s.insideNy, 43);
    auto at = [&](double x, double y) {
        return s.insideMask[static_cast<int>((y + 0.25) / 0.25) * s.insideNx + static_cast<int>((x + 0.25) / 0.25)];
    };
    EXPECT_EQ(at(1.6, 1.1), 1);
    EXPECT_EQ(at(8, 8), 0);
    EXPECT_EQ(at(0.1, 5.1), 2);
    EXPECT_EQ(at(3.1, 3.1), 0);  // inside the mounting hole, away from its ring
    EXPECT_EQ(at(4.1, 3.1), 2);  // on the hole's grown ring
    EXPECT_TRUE(s.insideBoard({1.6, 1.1}));
    EXPECT_TRUE(s.insideBoard({0.05, 5}));  // a cell of 2: decided by the outline
    EXPECT_FALSE(s.insideBoard({-0.05, 5}));
    EXPECT_FALSE(s.insideBoard({-30, 5}));
}

TEST(SecondRouterSetUp, FarOffOutlineFallsBackToTheExactTest) {
    Fixture f;
    f.definition.outline = {{0, 0}, {1e7, 0}, {1e7, 1e7}, {0, 1e7}};
    Router& r = f.make();
    EXPECT_TRUE(r.insideMask.empty());
    EXPECT_FALSE(r.warnings.empty());
    EXPECT_TRUE(r.insideBoard({5, 5}));
}

TEST(SecondRouterChecks, NeedBetweenTable) {
    Fixture f;
    f.rules.fab.spaceMm = 0.25;
    f.rules.fab.edgeMm = 0.45;
    AIPcbRules::NetClass wide;
    wide.name = "Wide";
    wide.clearanceMm = 0.3;
    f.rules.classes.push_back(wide);
    f.rules.assignments["B"] = "Wide";
    Router& r = f.make();
    const struct {
        std::string a, b;
        double need;
    } cases[] = {{"A", "B", 0.3}, {"A", "C", 0.25}, {"A", AIGeom::kKeepoutNet, 0}, {AIGeom::kKeepoutNet, "B", 0},
                 {"B", AIGeom::kEdgeNet, 0.45}, {AIGeom::kEdgeNet, AIGeom::kKeepoutNet, 0.45}, {"", "A", 0.25}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(r.needBetween(c.a, c.b), c.need) << c.a << " " << c.b;
}

TEST(SecondRouterChecks, SegmentToleranceAndConflicts) {
    Fixture f;
    Router& r = f.make();
    const double need = 0.2;
    addItem(r, AIGeom::Item::Pad, AIGeom::circle({10, 5}, 0.5), "X", 0);
    // Track of half width 0.125 along y = 5 + 0.5 + 0.125 + gap.
    auto clearAt = [&](double gap) {
        const double y = 5 + 0.5 + 0.125 + gap;
        return r.segmentClear(0, {8, y}, {12, y}, 0.125, "N", nullptr);
    };
    // The full clearance: rounding passes, a micron short does not.
    EXPECT_TRUE(clearAt(need));
    EXPECT_TRUE(clearAt(need - 0.5e-6));
    EXPECT_FALSE(clearAt(need - 0.001));
    EXPECT_TRUE(r.segmentClear(0, {8, 5}, {12, 5}, 0.125, "X", nullptr)); // own net
    EXPECT_TRUE(r.segmentClear(31, {8, 5}, {12, 5}, 0.125, "N", nullptr)); // other layer

    // Laid copper of another net is collected when asked; fixed copper still fails.
    addItem(r, AIGeom::Item::Track, AIGeom::capsule({2, 2}, {2, 8}, 0.125), "Z", 0, true);
    std::set<std::string> conflicts;
    EXPECT_TRUE(r.segmentClear(0, {1, 5}, {3, 5}, 0.125, "N", &conflicts));
    EXPECT_EQ(conflicts, (std::set<std::string>{"Z"}));
    EXPECT_FALSE(r.segmentClear(0, {1, 5}, {3, 5}, 0.125, "N", nullptr));
    EXPECT_FALSE(r.segmentClear(0, {9, 5}, {11, 5}, 0.125, "N", &conflicts));
}

TEST(SecondRouterChecks, ViaHoleGapOwnPadsAndKeepouts) {
    Fixture f;
    f.board.parts.push_back(part("J1", 10, 5, {thPad("1", "X", 1.0, 0.6)}));
    f.board.parts.push_back(part("U1", 5, 5, {BvTest::pad("1", "N", 0, 0, 1, 1)}));
    f.board.parts.push_back(part("J2", 15, 5, {thPad("1", "N", 1.0, 0.6)}));
    f.definition.keepouts.push_back(wall(2, 8, 4, 9.5, {31}));
    f.rules.classes[0].clearanceMm = 0.01;
    f.rules.fab.spaceMm = 0.01;
    Router& r = f.make();
    const double gap = f.rules.fab.holeGapMm, drill = 0.3;
    // The full hole gap: rounding passes, a fraction of a micron short does not.
    const double x = 10 + 0.3 + 0.15 + gap;
    EXPECT_TRUE(r.viaClear({x - 0.5e-6, 5}, 0.0001, drill, "N", nullptr, false));
    EXPECT_FALSE(r.viaClear({x - 0.0002, 5}, 0.0001, drill, "N", nullptr, false));
    // A via touching an undrilled pad of its own net fails unless vias in pads are allowed.
    EXPECT_FALSE(r.viaClear({5.3, 5}, 0.3, drill, "N", nullptr, false));
    f.rules.viaInPad = true;
    EXPECT_TRUE(r.viaClear({5.3, 5}, 0.3, drill, "N", nullptr, false));
    f.rules.viaInPad = false;
    // A drilled own pad never blocks by copper, only by its hole.
    EXPECT_TRUE(r.viaClear({15 + 0.3 + 0.15 + gap, 5}, 0.3, drill, "N", nullptr, false));
    // A keepout fails on any overlap, on every layer, also when routing layers are skipped.
    EXPECT_FALSE(r.viaClear({3, 7.9}, 0.3, drill, "N", nullptr, true));
    EXPECT_TRUE(r.viaClear({3, 7.6}, 0.3, drill, "N", nullptr, true));
    EXPECT_FALSE(r.segmentClear(31, {1, 7.9}, {5, 7.9}, 0.125, "N", nullptr));
    EXPECT_TRUE(r.segmentClear(0, {1, 7.9}, {5, 7.9}, 0.125, "N", nullptr));
}

TEST(SecondRouterComponents, JoinsOrderPlanesAndPours) {
    Fixture f;
    f.twoPads(3, 6);
    f.board.parts.push_back(part("U3", 12, 5, {BvTest::pad("1", "N", 0, 0, 0.6, 0.6), BvTest::pad("1", "N", 0.5, 0, 0.6, 0.6)}));
    Router& r = f.make();
    // Same owner joins; the two single pads come out by their smaller item id.
    std::vector<Component> c = r.components("N");
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].items.size(), 2u);
    EXPECT_EQ(c[0].label, "U3.1");
    EXPECT_EQ(c[1].label, "U1.1");
    EXPECT_EQ(c[2].label, "U2.1");
    // A laid track joins the two pads; taken up, they part again.
    const int t = addItem(r, AIGeom::Item::Track, AIGeom::capsule({3, 5}, {6, 5}, 0.125), "N", 0, true);
    c = r.components("N");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].items.size(), 3u);
    EXPECT_EQ(c[0].id, 0);
    r.copper.remove(t);
    EXPECT_EQ(r.components("N").size(), 3u);
    EXPECT_TRUE(r.components("nothing").empty());

    // A plane on layer 31: a via lying in it joins through the raster, a surface pad never.
    f.rules.layers[1].role = 1;
    f.rules.layers[1].nets = {"N"};
    Router& p = f.make();
    p.modelPlanes();
    EXPECT_TRUE(p.planeNets.count("N"));
    addItem(p, AIGeom::Item::Via, AIGeom::circle({3, 8}, 0.3), "N", 31, true, 0.3);
    addItem(p, AIGeom::Item::Via, AIGeom::circle({15, 8}, 0.3), "N", 31, true, 0.3);
    c = p.components("N");
    ASSERT_EQ(c.size(), 4u); // the two vias joined by the plane, three pad groups
    EXPECT_EQ(c[1].items.size(), 2u);
}

TEST(SecondRouterComponents, PlaneOnTwoLayersAndPourReplacesIt) {
    Fixture f;
    f.rules = rules({0, 1, 2, 31});
    for (int i : {1, 2}) {
        f.rules.layers[i].role = 1;
        f.rules.layers[i].nets = {"GND"};
    }
    f.rules.layers[0].pour = "GND";
    f.board.copperLayers = 4;
    f.board.parts.push_back(part("J1", 5, 5, {thPad("1", "GND", 1.6, 0.8)}));
    f.board.parts.push_back(part("J2", 15, 5, {thPad("1", "GND", 1.6, 0.8)}));
    Router& r = f.make();
    r.modelPlanes();
    ASSERT_EQ(r.pourModels["GND"].masks.size(), 2u);
    const auto& m = r.pourModels["GND"];
    EXPECT_EQ(m.pieces, 2);
    EXPECT_EQ(AIRoute::detail::maskAt(m.masks[0], 10, 5), 0);
    EXPECT_EQ(AIRoute::detail::maskAt(m.masks[1], 10, 5), 1);
    // Both through-hole pads sit in the plane's pieces: one component.
    EXPECT_EQ(r.components("GND").size(), 1u);

    EXPECT_EQ(r.pourLayers("GND"), (std::vector<int>{0}));
    r.modelPours({"GND"});
    EXPECT_TRUE(r.pouredNets.count("GND"));
    ASSERT_EQ(r.pourModels["GND"].masks.size(), 1u); // the pour model replaced the plane
    EXPECT_EQ(r.pourModels["GND"].masks[0].layer, 0);
    EXPECT_EQ(r.components("GND").size(), 1u); // both pads in the one pour piece

    // Plane nets routed like any other, or pours off: no plane is modelled.
    f.options.routePlaneNets = true;
    Router& routed = f.make();
    routed.modelPlanes();
    EXPECT_TRUE(routed.pourModels.empty());
    f.options.routePlaneNets = false;
    f.options.usePours = false;
    Router& off = f.make();
    off.modelPlanes();
    EXPECT_TRUE(off.planeNets.empty());

    // With no net classes, the via radius is the unnamed net's.
    f.rules.classes.clear();
    EXPECT_DOUBLE_EQ(f.make().maxViaRadius(), f.rules.viaDiameterFor("") / 2);
}

// A plane net's pour on a signal layer is modelled for the count only where the call counts the
// net and it lies in two pieces or more, which the pour may join: GND's two surface pads, apart
// on its plane, are joined by its pour on the top; a call for A alone, or GND's pads joined by a
// track, leave its model the plane's.
TEST(SecondRouterComponents, PlanePoursOnlyForTheCallsNetsInPieces) {
    struct Row {
        const char* name;
        std::vector<std::string> nets;
        bool track;        // a track joins GND's pads
        std::size_t masks; // GND's model after the count: its plane's, or that and its pour's
        std::vector<std::string> ends;
    };
    const Row rows[] = {
        {"every net", {}, false, 2, {"A A2.1"}},
        {"A alone", {"A"}, false, 1, {"A A2.1"}},
        {"GND in one piece", {}, true, 1, {"A A2.1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.rules = rules({0, 1, 31});
        f.rules.layers[1].role = 1;
        f.rules.layers[1].nets = {"GND"};
        f.rules.layers[0].pour = "GND";
        f.board.copperLayers = 3;
        f.board.parts.push_back(part("G1", 5, 5, {BvTest::pad("1", "GND", 0, 0, 1, 1)}));
        f.board.parts.push_back(part("G2", 15, 5, {BvTest::pad("1", "GND", 0, 0, 1, 1)}));
        f.board.parts.push_back(part("A1", 5, 8, {BvTest::pad("1", "A", 0, 0, 0.6, 0.6)}));
        f.board.parts.push_back(part("A2", 15, 8, {BvTest::pad("1", "A", 0, 0, 0.6, 0.6)}));
        if (row.track) {
            AIPcbMetrics::Board::Trace t;
            t.net = "GND";
            t.width = 0.25;
            t.points = {{5, 5}, {15, 5}};
            f.board.traces.push_back(t);
        }
        f.options.nets = row.nets;
        Router r(f.board, f.definition, f.rules, f.options, {});
        std::vector<std::string> ends;
        for (const AIRoute::OpenEnd& e : r.countOpen()) ends.push_back(e.net + " " + e.end);
        EXPECT_EQ(ends, row.ends);
        EXPECT_EQ(r.pourModels["GND"].masks.size(), row.masks);
    }
}

TEST(SecondRouterSearch, StatusesAndMessages) {
    // 6: no extent, outside the board; 2: nothing else to reach; 5: time spent.
    {
        Fixture f;
        f.twoPads();
        Router& r = f.make();
        std::vector<Component> c = r.components("N");
        ASSERT_EQ(c.size(), 2u);
        std::vector<Component> empty = c;
        empty[0].bounds = AIGeom::Bounds();
        empty[0].label.clear();
        Router::Attempt a = r.connect("N", empty, 0, 0.25, false);
        EXPECT_EQ(a.status, Status::NoOrigin);
        EXPECT_EQ(a.message, "its copper has no extent (a pour that filled to nothing): nothing to route from");
        std::vector<Component> away = c;
        away[0].bounds = AIGeom::Bounds();
        away[0].bounds.grow(50, 50);
        a = r.connect("N", away, 0, 0.25, false);
        EXPECT_EQ(a.status, Status::NoOrigin);
        EXPECT_EQ(a.message, "U1.1 lies outside the board: nothing to route from");
        std::vector<Component> one{c[0]};
        a = r.connect("N", one, 0, 0.25, false);
        EXPECT_EQ(a.status, Status::NoWay);
        EXPECT_TRUE(a.message.empty());
        EXPECT_EQ(r.searchCount, 0);
        r.budgetFor(-1);
        EXPECT_EQ(r.connect("N", c, 0, 0.25, false).status, Status::OutOfTime);
    }
    // 1: no room inside the start pad for the track.
    {
        Fixture f;
        f.twoPads(3, 17, 0.4);
        f.board.parts.push_back(part("X1", 3, 5, {BvTest::pad("1", "X", 0, 0, 2, 2)}));
        Router& r = f.make();
        std::vector<Component> c = r.components("N");
        const Router::Attempt a = r.connect("N", c, 0, 0.25, false);
        EXPECT_EQ(a.status, Status::NoStart);
        EXPECT_EQ(a.message, "no room inside U1.1 for a 0.25 mm track to start on cells of 0.025 mm clear of the "
                             "tracks laid before it");
    }
}

TEST(SecondRouterSearch, WayRoundAWallWithoutSharpTurns) {
    Fixture f;
    f.rules = rules({0});
    f.twoPads();
    f.definition.keepouts.push_back(wall(10, 0, 10.5, 8));
    Router& r = f.make();
    std::vector<Component> c = r.components("N");
    const Router::Attempt a = r.connect("N", c, 0, 0.25, false);
    ASSERT_EQ(a.status, Status::Found);
    const Router::Way& w = r.found;
    EXPECT_EQ(w.owner, 1);
    ASSERT_GT(w.cells.size(), 2u);
    double maxY = 0;
    int lastMove = -1;
    for (size_t k = 0; k < w.cells.size(); ++k) {
        const WayCell p = decode(w, w.cells[k]);
        EXPECT_EQ(p.layer, 0); // one routing layer: never a via
        const double x = w.originX + p.x * w.pitch, y = w.originY + p.y * w.pitch;
        maxY = std::max(maxY, y);
        // A keepout asks no clearance: the track only keeps off it.
        EXPECT_FALSE(x > 10 - 0.124 && x < 10.5 + 0.124 && y < 8 + 0.124) << x << " " << y;
        if (k == 0) continue;
        const WayCell q = decode(w, w.cells[k - 1]);
        int move = -1;
        for (int m = 0; m < 8; ++m)
            if (AIRoute::detail::kDx[m] == p.x - q.x && AIRoute::detail::kDy[m] == p.y - q.y) move = m;
        ASSERT_GE(move, 0);
        if (lastMove >= 0) {
            const int d = std::abs(move - lastMove) % 8;
            EXPECT_LE(std::min(d, 8 - d), 2);
        }
        lastMove = move;
    }
    EXPECT_GT(maxY, 8.1);
    EXPECT_GT(r.cellsExpanded, 0);
    EXPECT_GT(r.cellEvals, 0);
}

TEST(SecondRouterSearch, ViasOnlyWithTwoLayers) {
    Fixture f;
    f.twoPads();
    f.board.parts[1].pads[0] = thPad("1", "N", 0.8, 0.4);
    f.definition.keepouts.push_back(wall(9, 0, 10, 10, {0}));
    Router& r = f.make();
    std::vector<Component> c = r.components("N");
    ASSERT_EQ(r.connect("N", c, 0, 0.25, false).status, Status::Found);
    bool bottom = false;
    for (int cell : r.found.cells) bottom = bottom || decode(r.found, cell).layer == 1;
    EXPECT_TRUE(bottom);

    f.rules = rules({0});
    Router& one = f.make();
    c = one.components("N");
    EXPECT_EQ(one.connect("N", c, 0, 0.25, false).status, Status::NoWay);
}

TEST(SecondRouterSearch, CrossingModeNamesTheNetsAndCachesFollowTheCopper) {
    Fixture f;
    f.rules = rules({0});
    f.twoPads();
    Router& r = f.make();
    std::vector<Component> c = r.components("N");
    const int generation = r.generation;
    ASSERT_EQ(r.connect("N", c, 0, 0.25, false).status, Status::Found);
    EXPECT_GT(r.generation, generation);
    EXPECT_EQ(r.components("N").size(), 1u); // the laid way joins the two pads

    // Laid copper of two nets across the board: a way only through it.
    Router& s = f.make();
    addItem(s, AIGeom::Item::Track, AIGeom::capsule({8, -1}, {8, 11}, 0.125), "Z", 0, true);
    addItem(s, AIGeom::Item::Track, AIGeom::capsule({12, -1}, {12, 11}, 0.125), "Y", 0, true);
    c = s.components("N");
    Router::Attempt a = s.connect("N", c, 0, 0.25, false);
    EXPECT_EQ(a.status, Status::NoWay);
    EXPECT_TRUE(a.conflicts.empty());
    a = s.connect("N", c, 0, 0.25, true);
    EXPECT_EQ(a.status, Status::NoWay);
    EXPECT_EQ(a.conflicts, (std::set<std::string>{"Y", "Z"}));
    EXPECT_EQ(a.message, "a way exists through the copper of 2 net(s)");
    EXPECT_TRUE(s.laid.empty());
    EXPECT_TRUE(s.traces.empty());
}

TEST(SecondRouterSearch, ViaIntoThePour) {
    Fixture f;
    f.rules.layers[1].pour = "GND";
    f.board.parts.push_back(part("U1", 5, 5, {BvTest::pad("1", "GND", 0, 0, 0.6, 0.6)}));
    f.board.parts.push_back(part("J1", 15, 5, {thPad("1", "GND", 1.6, 0.8)}));
    Router& r = f.make();
    r.modelPours({"GND"});
    std::vector<Component> c = r.components("GND");
    ASSERT_EQ(c.size(), 2u);
    const int from = c[0].label == "U1.1" ? 0 : 1;
    const Router::Attempt a = r.connect("GND", c, from, 0.25, false);
    ASSERT_EQ(a.status, Status::Found);
    EXPECT_TRUE(r.found.intoPour);
    // It ends near the pad, not at the far part: the pour is the target.
    const WayCell last = decode(r.found, r.found.cells.back());
    EXPECT_LT(std::fabs(r.found.originX + last.x * r.found.pitch - 5), 3);
    // Laid with a via at the way's last point, and no stub after it.
    ASSERT_FALSE(r.vias.empty());
    ASSERT_FALSE(r.traces.empty());
    const auto& end = r.traces.back().points.back();
    EXPECT_NEAR(r.vias.back().x, end.first, 1e-9);
    EXPECT_NEAR(r.vias.back().y, end.second, 1e-9);
}

// ---- Laying a found way.

namespace {

std::string text(const Router::Run& run) {
    std::string out;
    for (const AIGeom::Vec& p : run.second)
        out += (out.empty() ? "" : " ") + AIText::shortest(p.x) + "," + AIText::shortest(p.y);
    return out;
}

// Every turn of the track at most 90 degrees.
bool turnsAtMost90(const AIPcbMetrics::Board::Trace& t) {
    for (size_t k = 2; k < t.points.size(); ++k) {
        const double ux = t.points[k - 1].first - t.points[k - 2].first, uy = t.points[k - 1].second - t.points[k - 2].second;
        const double vx = t.points[k].first - t.points[k - 1].first, vy = t.points[k].second - t.points[k - 1].second;
        if (ux * vx + uy * vy < -1e-9) return false;
    }
    return true;
}

} // namespace

TEST(SecondRouterLay, StraightRowBecomesOneSegmentWithOwnerTexts) {
    Fixture f;
    f.rules = rules({0});
    f.twoPads();
    Router& r = f.make();
    std::vector<Component> c = r.components("N");
    const size_t before = r.copper.items.size();
    const Router::Attempt a = r.connect("N", c, 0, 0.25, false);
    ASSERT_EQ(a.status, Status::Found);
    EXPECT_TRUE(a.message.empty());
    ASSERT_EQ(r.traces.size(), 1u);
    const AIPcbMetrics::Board::Trace& t = r.traces[0];
    // The grid row from pad to pad, merged: the two pad centres.
    ASSERT_EQ(t.points.size(), 2u);
    EXPECT_NEAR(t.points[0].first, c[0].label == "U1.1" ? 3 : 17, 1e-9);
    EXPECT_NEAR(t.points[0].second, 5, 1e-9);
    EXPECT_NEAR(std::fabs(t.points[1].first - t.points[0].first), 14, 1e-9);
    EXPECT_EQ(t.width, 0.25);
    EXPECT_EQ(t.layer, 0);
    EXPECT_EQ(t.id, -1);
    ASSERT_EQ(r.laid.size(), 1u);
    EXPECT_TRUE(r.laid[0].alive);
    EXPECT_EQ(r.laid[0].trackIndices, (std::vector<size_t>{0}));
    ASSERT_EQ(r.copper.items.size(), before + 1);
    const AIGeom::Item& item = r.copper.items.back();
    EXPECT_EQ(item.kind, AIGeom::Item::Track);
    EXPECT_EQ(item.owner, "route 0");
    EXPECT_EQ(item.segment, 0);
    EXPECT_TRUE(item.routed);
    EXPECT_EQ(r.netItems["N"].back(), static_cast<int>(before));
    EXPECT_EQ(r.traceAlive, (std::vector<bool>{true}));
}

TEST(SecondRouterLay, LayerChangeGivesTwoRunsAndAViaOnEveryLayer) {
    Fixture f;
    f.rules = rules({0, 1, 31});
    f.board.copperLayers = 3;
    f.twoPads();
    f.board.parts[1].pads[0] = thPad("1", "N", 0.8, 0.4);
    f.definition.keepouts.push_back(wall(9, 0, 10, 10, {0}));
    f.definition.keepouts.push_back(wall(9, 0, 10, 10, {1}));
    Router& r = f.make();
    std::vector<Component> c = r.components("N");
    const int from = c[0].label == "U1.1" ? 0 : 1;
    const Router::Attempt a = r.connect("N", c, from, 0.25, false);
    ASSERT_EQ(a.status, Status::Found) << a.message;
    ASSERT_EQ(r.vias.size(), 1u);
    const AIPcbMetrics::Board::Via& v = r.vias[0];
    EXPECT_EQ(v.viaText, "route");
    EXPECT_DOUBLE_EQ(v.size, f.rules.viaDiameterFor("N"));
    EXPECT_DOUBLE_EQ(v.drill, f.rules.viaDrillFor("N"));
    EXPECT_EQ(v.fromLayer, 0);
    EXPECT_EQ(v.toLayer, 31);
    EXPECT_LT(v.x, 9); // before the wall on the top layers
    // The runs meet at the via; the second ends on the through-hole pad's centre.
    ASSERT_EQ(r.traces.size(), 2u);
    EXPECT_EQ(r.traces[0].layer, 0);
    EXPECT_EQ(r.traces[1].layer, 31);
    EXPECT_NEAR(r.traces[0].points.back().first, v.x, 1e-9);
    EXPECT_NEAR(r.traces[1].points.front().first, v.x, 1e-9);
    EXPECT_NEAR(r.traces[1].points.back().first, 17, 1e-9);
    EXPECT_NEAR(r.traces[1].points.back().second, 5, 1e-9);
    for (const auto& t : r.traces) EXPECT_TRUE(turnsAtMost90(t));
    int viaItems = 0;
    for (const auto& item : r.copper.items)
        if (item.owner == "route via 0.0") {
            ++viaItems;
            EXPECT_EQ(item.kind, AIGeom::Item::Via);
            EXPECT_DOUBLE_EQ(item.drill, v.drill);
        }
    EXPECT_EQ(viaItems, 3);
}

TEST(SecondRouterLay, StaircaseStraightensDiagonalFirstOrStraightFirst) {
    Fixture f;
    f.rules = rules({0});
    Router& r = f.make();
    Router::Run stairs{0, {{2, 2}, {3, 2}, {4, 2}, {4, 3}, {5, 3}}};
    Router::Run run = stairs;
    r.straighten(run, 0.125, "N");
    EXPECT_EQ(text(run), "2,2 3,3 5,3");

    // Copper beside the diagonal: the straight piece goes first.
    addItem(r, AIGeom::Item::Pad, AIGeom::circle({2.2, 2.6}, 0.1), "X", 0);
    run = stairs;
    r.straighten(run, 0.125, "N");
    EXPECT_EQ(text(run), "2,2 4,2 5,3");

    // Beside both: a shorter look-ahead, straight then diagonal, then the last step.
    addItem(r, AIGeom::Item::Pad, AIGeom::circle({3.6, 1.6}, 0.1), "X", 0);
    run = stairs;
    r.straighten(run, 0.125, "N");
    EXPECT_EQ(text(run), "2,2 3,2 4,3 5,3");
}

TEST(SecondRouterLay, StubLeftOutWhenItsLineBreaksClearance) {
    Fixture f;
    f.rules = rules({0});
    f.twoPads(3, 17, 2.0);
    Router& r = f.make();
    // Foreign copper between the left pad's centre and the way out to the right.
    addItem(r, AIGeom::Item::Pad, AIGeom::circle({3.5, 5}, 0.05), "X", 0);
    std::vector<Component> c = r.components("N");
    const int from = c[0].label == "U1.1" ? 0 : 1;
    ASSERT_EQ(r.connect("N", c, from, 0.25, false).status, Status::Found);
    ASSERT_FALSE(r.traces.empty());
    const auto& first = r.traces.front().points.front();
    EXPECT_FALSE(std::fabs(first.first - 3) < 1e-9 && std::fabs(first.second - 5) < 1e-9);
    EXPECT_LE(std::fabs(first.first - 3), 1.0 + 1e-9); // it starts inside the pad
}

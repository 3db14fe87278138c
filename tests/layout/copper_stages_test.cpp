#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "layout/pcb_layout_detail.h"

using namespace AIPcbLayout;
using AIBoardDefinition::Severity;
using AIPcbMetrics::Board;
using AIPcbRouter::Cause;

namespace {

// A 3 mm track of the net.
Board::Trace trace(const std::string& net, int id,
                   const std::vector<std::pair<double, double>>& points = {{1, 1}, {4, 1}}) {
    return layoutfix::trace(net, points, 0.2, id);
}

Board::Via via(const std::string& net, int id) {
    Board::Via v;
    v.net = net;
    v.id = id;
    return v;
}

AIPcbPlanes::Pour pour(const std::string& name, const std::string& net, int layer) {
    AIPcbPlanes::Pour p;
    p.name = name;
    p.net = net;
    p.layer = layer;
    p.outline = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    return p;
}

AIPcbMetrics::Zone zone(const std::string& name, const std::string& net, int layer, int id) {
    AIPcbMetrics::Zone z = CopperFixture::zone(net, layer, 0, 0, 10, 10);
    z.name = name;
    z.id = id;
    return z;
}

// One router call as the fakes saw it.
struct Call {
    std::string router;
    AIPcbRouter::Options options;
    std::size_t boardTraces = 0;
    bool progress = false;
};

// Engines whose routers and count are scripted: each call takes the next result of its queue
// (an empty result when the queue is spent) and is recorded.
struct Script {
    std::vector<Call> calls;
    std::vector<AIPcbRouter::Result> grid;
    std::vector<AIPcbRouter::Result> second;
    std::vector<std::vector<AIRoute::OpenEnd>> counts;
    std::size_t gridNext = 0;
    std::size_t secondNext = 0;
    std::size_t countNext = 0;
    std::vector<Frame> frames;
    AIPcbRoles::Analysis circuit;
    bool placeMoves = false; // moves R1, which the board must hold at (20, 20)

    detail::Engines engines() {
        detail::Engines e;
        e.analyse = [this](const Board&) { return circuit; };
        e.place = [this](detail::Run& r) {
            r.proposal.stagesRun |= kStagePlace;
            if (placeMoves) r.proposal.placement.moves.push_back({"R1", 25, 20, 0, "moved", -1});
        };
        const auto router = [this](const std::string& name, std::vector<AIPcbRouter::Result>& queue,
                                   std::size_t& next) {
            return [this, name, &queue, &next](const Board& b, const AIBoardDefinition::Definition&,
                                               const AIPcbRules::Rules&, const AIPcbRouter::Options& o,
                                               const AIPcbRouter::Progress& p) {
                calls.push_back({name, o, b.traces.size(), static_cast<bool>(p)});
                return next < queue.size() ? queue[next++] : AIPcbRouter::Result{};
            };
        };
        e.routing.grid = router("grid", grid, gridNext);
        e.routing.second = router("v2", second, secondNext);
        e.routing.count = [this](const Board& b, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                                 const AIPcbRouter::Options& o) {
            calls.push_back({"count", o, b.traces.size(), false});
            return countNext < counts.size() ? counts[countNext++] : std::vector<AIRoute::OpenEnd>{};
        };
        return e;
    }
    Progress progress() {
        return [this](const Frame& f) {
            frames.push_back(f);
            return true;
        };
    }
    const Frame* frame(const std::string& stage, double fraction) const {
        for (const auto& f : frames)
            if (f.stage == stage && f.fraction == fraction) return &f;
        return nullptr;
    }
};

AIPcbRouter::Result routed(int connections, int joined, std::vector<std::string> leftNets = {},
                           std::vector<Board::Trace> traces = {}) {
    AIPcbRouter::Result r;
    r.connections = connections;
    r.routed = joined;
    r.traces = std::move(traces);
    for (auto& t : r.traces) {
        t.id = -1;
        r.trackMm += detail::polylineMm(t.points);
    }
    for (const auto& net : leftNets) r.unjoined.push_back({net, "U1.1", Cause::Congested, ""});
    return r;
}

TEST(PlanesStage, FollowPartsZonesKeptOrTakenUpAndExistingPoursDropped) {
    Board b = CopperFixture::board();
    CopperFixture::addPad(b, "R1", "X", 20, 20);
    b.zones = {zone("rail-VCC-F.Cu", "VCC", 0, 3), zone("split-VA-B.Cu", "VA", 31, 4), zone("node-SW-F.Cu", "SW", 0, 5),
               zone("GND plane", "GND", 31, 6)};
    const auto plan = [](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                         const AIPcbPlanes::Options&) {
        AIPcbPlanes::Plan p;
        p.pours = {pour("rail-VCC-F.Cu", "VCC", 0), pour("pour-VA-B.Cu", "VA", 31), pour("plane-GND-B.Cu", "GND", 31),
                   pour("plane-3V3-In1.Cu", "3V3", 1)};
        p.summary = "4 pour(s) planned.";
        return p;
    };
    struct Case {
        bool moved;
        std::set<int> keptZones;
        std::vector<int> zoneIds; // the board's zones after the stage, new ones -1
        std::vector<int> takenUp;
        std::string summary;
    };
    const std::vector<Case> cases = {
        // Nothing moved: the rail the plan repeats stays and its pour is dropped; the split
        // (kind "pour-" in the plan) and the node (no pour) are taken up.
        {false,
         {},
         {3, 6, -1, -1},
         {4, 5},
         "4 pour(s) planned. 2 pour(s) an earlier layout drew round the parts where they stood taken up and planned "
         "again. 2 pour(s) the board already has were left as they are."},
        // Parts moved: every follow-parts zone is taken up and the rail laid again.
        {true,
         {},
         {6, -1, -1, -1},
         {3, 4, 5},
         "4 pour(s) planned. 3 pour(s) an earlier layout drew round the parts where they stood taken up and planned "
         "again. 1 pour(s) the board already has were left as they are."},
        // A zone the person kept survives the take-up.
        {true,
         {5},
         {5, 6, -1, -1, -1},
         {3, 4},
         "4 pour(s) planned. 2 pour(s) an earlier layout drew round the parts where they stood taken up and planned "
         "again. 1 pour(s) the board already has were left as they are."},
    };
    for (const Case& c : cases) {
        Script s;
        s.placeMoves = c.moved;
        detail::Engines e = s.engines();
        e.planPlanes = plan;
        Options o = layoutfix::parsedOptions({{"stages", "place, planes"}});
        o.keptZones = c.keptZones;
        const Proposal p = detail::runWith(b, {}, {}, {}, {}, o, s.progress(), e);
        std::vector<int> ids, taken;
        for (const auto& z : p.board.zones) ids.push_back(z.id);
        for (const auto& z : p.replacedZones) taken.push_back(z.id);
        EXPECT_EQ(ids, c.zoneIds) << c.moved;
        EXPECT_EQ(taken, c.takenUp) << c.moved;
        EXPECT_EQ(p.planes.summary, c.summary);
        const Frame* f = s.frame("planes", 0.4);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->pours.size(), p.planes.pours.size());
        EXPECT_EQ(f->text, c.summary);
        EXPECT_NE(p.summary.find(" " + std::to_string(p.planes.pours.size()) + " pour(s)."), std::string::npos);
        // A new zone carries its pour's fields.
        const AIPcbMetrics::Zone& last = p.board.zones.back();
        EXPECT_EQ(last.name, "plane-3V3-In1.Cu");
        EXPECT_EQ(last.layer, 1);
        EXPECT_TRUE(last.islands.empty());
    }
}

TEST(RouteStage, CrystalFirstWithNoViaCosts) {
    Script s;
    s.circuit.netRoles = {{"OSC_IN", "crystal"}, {"OSC_OUT", "crystal"}, {"SW", "switch_node"}, {"SDA", "bus"}};
    AIPcbRoles::Constraint analog;
    analog.kind = "no_via";
    analog.domain = "analog";
    analog.nets = {"OSC_IN", "SENSE"};
    AIPcbRoles::Constraint fast = analog;
    fast.domain = "highspeed";
    fast.nets = {"USB_DP"};
    s.circuit.constraints = {analog, fast};
    s.grid = {routed(2, 2, {}, {trace("OSC_IN", 0), trace("OSC_OUT", 0)}), routed(5, 4, {"SDA"}, {trace("SDA", 0)})};
    AIPcbRules::Rules rules;
    rules.assignments = {{"ANT", "RF"}, {"CLK", "HighSpeed"}, {"usb_dm", "HighSpeed"}, {"SENSE", "RF"}};
    Options o = layoutfix::parsedOptions({{"stages", "vias, route"}, {"engine", "grid"}});
    o.router.viaCost = 8;
    o.router.netViaCost = {{"SENSE", 500}};
    const Proposal p = detail::runWith(CopperFixture::board(), {}, {}, rules, {}, o, s.progress(), s.engines());
    ASSERT_EQ(s.calls.size(), 2u);
    const Call& crystal = s.calls[0];
    EXPECT_EQ(crystal.options.nets, (std::vector<std::string>{"OSC_IN", "OSC_OUT"}));
    EXPECT_EQ(crystal.options.firstNets, crystal.options.nets);
    EXPECT_FALSE(crystal.progress);
    const std::map<std::string, double> costs = {{"OSC_IN", 320}, {"SENSE", 500}};
    EXPECT_EQ(crystal.options.netViaCost, costs);
    const Frame* f = s.frame("route", 0.4);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->text, "oscillator lines laid before the fanout");
    EXPECT_EQ(f->traces.size(), 2u);

    const Call& main = s.calls[1];
    EXPECT_EQ(main.boardTraces, 2u);
    EXPECT_TRUE(main.progress);
    EXPECT_EQ(main.options.firstNets, (std::vector<std::string>{"OSC_IN", "OSC_OUT", "SW", "ANT", "SENSE", "usb_dm"}));
    EXPECT_EQ(main.options.netViaCost, costs);
    // The crystal lines lead the routing and count in it.
    ASSERT_EQ(p.routing.traces.size(), 3u);
    EXPECT_EQ(p.routing.traces[0].net, "OSC_IN");
    EXPECT_EQ(p.routing.traces[2].net, "SDA");
    EXPECT_EQ(p.routing.connections, 7);
    EXPECT_EQ(p.routing.routed, 6);
    EXPECT_DOUBLE_EQ(p.routing.trackMm, 9);
    EXPECT_EQ(p.board.traces.size(), 3u);
    EXPECT_EQ(p.stagesRun, kStageVias | kStageRoute);
}

// The crystal lines, laid before the vias, are routed within the route limit and count, and the
// route stage's router is given what they left; their cells count in the routing's.
TEST(RouteStage, CrystalLinesAreChargedToTheRouteLimit) {
    const double limitS = 0.5, crystalS = 0.3;
    for (const std::int64_t expansions : {std::int64_t{0}, std::int64_t{1000}}) {
        SCOPED_TRACE(expansions);
        Script s;
        s.circuit.netRoles = {{"OSC_IN", "crystal"}};
        s.grid = {routed(1, 1, {}, {trace("OSC_IN", 0)}), routed(2, 2, {}, {trace("SDA", 0)})};
        s.grid[0].expanded = 700;
        s.grid[1].expanded = 300;
        detail::Engines e = s.engines();
        const auto grid = e.routing.grid;
        e.routing.grid = [&](const Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                             const AIPcbRouter::Options& o, const AIPcbRouter::Progress& p) {
            if (expansions == 0 && s.calls.empty())
                std::this_thread::sleep_for(std::chrono::duration<double>(crystalS));
            return grid(b, d, r, o, p);
        };
        Options o = layoutfix::parsedOptions({{"stages", "vias, route"}, {"engine", "grid"}});
        o.pairs = false;
        o.router.timeLimitS = limitS;
        o.router.expansionLimit = expansions;
        const Proposal p = detail::runWith(CopperFixture::board(), {}, {}, {}, {}, o, s.progress(), e);
        ASSERT_EQ(s.calls.size(), 2u);
        EXPECT_EQ(s.calls[0].options.nets, std::vector<std::string>{"OSC_IN"});
        EXPECT_EQ(p.routing.expanded, 1000);
        if (expansions > 0) {
            EXPECT_EQ(s.calls[0].options.expansionLimit, expansions);
            EXPECT_EQ(s.calls[1].options.expansionLimit, expansions);
            continue;
        }
        // The grid router runs to twice its seconds: the lines within the limit, the router
        // after them within what they left of it.
        EXPECT_LE(2 * s.calls[0].options.timeLimitS, limitS);
        EXPECT_GT(s.calls[1].options.timeLimitS, 0);
        EXPECT_LE(2 * s.calls[1].options.timeLimitS, limitS - crystalS);
    }
}

TEST(RouteStage, GridPairsTakenUpLaidAndRetuned) {
    Script s;
    s.placeMoves = true;
    detail::Engines e = s.engines();
    const auto place = e.place;
    e.place = [place](detail::Run& r) {
        place(r);
        r.proposal.strandedTakenUp.laidBack = {trace("USB_DN", -1), trace("SDA", -1)};
    };
    e.routing.pairsFor = [](const Board&, const AIPcbRules::Rules&) {
        std::vector<AIPcbPairs::Pair> pairs(2);
        pairs[0].p = "USB_DP";
        pairs[0].n = "USB_DN";
        pairs[1].p = "LV_P";
        pairs[1].n = "LV_N";
        return pairs;
    };
    std::vector<std::string> laidPairs;
    e.routing.pairRoute = [&](const Board& b, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                              const std::vector<AIPcbPairs::Pair>& pairs, const std::string& style,
                              const AIPcbPairs::Limits& limits) {
        EXPECT_TRUE(static_cast<bool>(limits.progress));
        for (const auto& pair : pairs) laidPairs.push_back(pair.p);
        for (const auto& t : b.traces) EXPECT_NE(t.net, "USB_DP");
        EXPECT_EQ(style, "diagonal");
        AIPcbPairs::Result r;
        r.traces = {trace("USB_DP", -1, {{0, 5}, {10, 5}}), trace("USB_DN", -1, {{0, 5.4}, {10, 5.4}})};
        r.laid = {"USB_DP / USB_DN laid"};
        r.routed = 1;
        r.findings.push_back({Severity::Note, "pair:USB_DP", "laid", "", "router: pair"});
        return r;
    };
    int retuned = 0;
    e.routing.retune = [&](Board&, const AIPcbRules::Rules&, const std::vector<AIPcbPairs::Pair>& pairs,
                           AIPcbPairs::Result&) {
        EXPECT_EQ(pairs.size(), 1u);
        return ++retuned;
    };
    s.grid = {routed(3, 3, {}, {trace("SCL", 0)})};
    Board b = CopperFixture::board();
    CopperFixture::addPad(b, "R1", "X", 20, 20);
    b.traces = {trace("USB_DP", 3), trace("USB_DN", -1), trace("LV_P", 7), trace("LV_N", 8), trace("SDA", 2)};
    b.vias = {via("USB_DP", 4), via("USB_DN", -1), via("LV_N", 9)};
    Options o = layoutfix::parsedOptions({{"stages", "place, route"}, {"engine", "grid"}, {"route_style", "diagonal"}});
    o.kept.traceIds = {7};
    const Proposal p = detail::runWith(b, {}, {}, {}, {}, o, s.progress(), e);

    EXPECT_EQ(laidPairs, std::vector<std::string>{"USB_DP"});
    EXPECT_EQ(retuned, 1);
    // The pair nets' copper the board came with is listed as taken up, that without an id too:
    // it is the board's own, not copper the run laid.
    const TakenUp& t = p.strandedTakenUp;
    ASSERT_EQ(t.traces.size(), 2u);
    EXPECT_EQ(t.traces[0].id, 3);
    EXPECT_EQ(t.traces[1].id, -1);
    EXPECT_EQ(t.traces[1].net, "USB_DN");
    ASSERT_EQ(t.vias.size(), 2u);
    EXPECT_EQ(t.vias[0].id, 4);
    EXPECT_EQ(t.vias[1].id, -1);
    EXPECT_DOUBLE_EQ(t.trackMm, 6);
    ASSERT_EQ(t.laidBack.size(), 1u);
    EXPECT_EQ(t.laidBack[0].net, "SDA");
    EXPECT_EQ(t.nets, (std::vector<std::string>{"USB_DN", "USB_DP"}));
    // The pair with copper the person kept is left as routed, its copper untouched.
    EXPECT_EQ(p.pairs.notLaid, std::vector<std::string>{"LV_P / LV_N: it has copper the person kept; left as routed"});
    std::vector<int> ids;
    for (const auto& tr : p.board.traces) ids.push_back(tr.id);
    EXPECT_EQ(ids, (std::vector<int>{7, 8, 2, -1, -1, -1}));
    EXPECT_EQ(p.board.vias.size(), 1u);
    // The main router sees the pairs laid; the routing record opens with them.
    ASSERT_EQ(s.calls.size(), 1u);
    EXPECT_EQ(s.calls[0].boardTraces, 5u);
    ASSERT_EQ(p.routing.traces.size(), 3u);
    EXPECT_EQ(p.routing.traces[0].net, "USB_DP");
    EXPECT_EQ(p.routing.traces[2].net, "SCL");
    EXPECT_EQ(p.routing.connections, 4);
    EXPECT_EQ(p.routing.routed, 4);
    EXPECT_DOUBLE_EQ(p.routing.trackMm, 23);
    ASSERT_EQ(p.routing.findings.size(), 1u);
    const Frame* f = s.frame("route", 0.5);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->text, "1 differential pair(s) laid side by side");
    // Every connection of the stranded nets was joined.
    EXPECT_NE(p.summary.find("; the route stage laid them again."), std::string::npos) << p.summary;
}

TEST(RouteStage, SecondRouterLeavesPairsToItsPasses) {
    Script s;
    detail::Engines e = s.engines();
    bool asked = false;
    e.routing.pairsFor = [&](const Board&, const AIPcbRules::Rules&) {
        asked = true;
        return std::vector<AIPcbPairs::Pair>{};
    };
    s.second = {routed(2, 1, {"A"})};
    const Proposal p =
        detail::runWith(CopperFixture::board(), {}, {}, {}, {},
                        layoutfix::parsedOptions({{"stages", "route"}, {"engine", "v2"}}), s.progress(), e);
    EXPECT_FALSE(asked);
    ASSERT_EQ(s.calls.size(), 1u);
    EXPECT_EQ(s.calls[0].router, "v2");
    EXPECT_EQ(p.stagesRun, kStageRoute);
    EXPECT_EQ(p.summary.find(" pour(s)."), std::string::npos);
}

TEST(RouteStage, HybridSentences) {
    struct Case {
        AIPcbRouter::Result second;
        AIPcbRouter::Result grid;
        std::size_t calls;
        std::string summary;
        int routed;
    };
    AIPcbRouter::Result left = routed(10, 6, {"B", "A", "A", "C"});
    left.summary = "v2 routed 6/10";
    AIPcbRouter::Result bare = left;
    bare.summary.clear();
    AIPcbRouter::Result fewerButNothingLaid = routed(4, 0, {"C"});
    const std::vector<Case> cases = {
        {routed(4, 4), {}, 1, "", 4},
        {left, routed(4, 0, {"A", "A", "B", "C"}), 2,
         "v2 routed 6/10; hybrid: the grid router joined none of the 4 connection(s) v2 left", 6},
        {bare, routed(4, 0, {"A", "A", "B", "C"}), 2,
         "hybrid: the grid router joined none of the 4 connection(s) v2 left", 6},
        {left, routed(4, 3, {"C"}, {trace("A", 0)}), 2,
         "v2 routed 6/10; hybrid: v2 left 4 connection(s) on 3 net(s); the grid router joined 3 of them", 9},
        {left, fewerButNothingLaid, 2,
         "v2 routed 6/10; hybrid: the grid router joined none of the 4 connection(s) v2 left", 6},
    };
    for (const Case& c : cases) {
        Script s;
        // After a grid pass that joined some, the joined count comes from a count of the board's
        // copper: one connection still open.
        s.second = {c.second};
        s.counts = {{{"C", "U1.1"}}};
        s.grid = {c.grid};
        const Proposal p = detail::runWith(CopperFixture::board(), {}, {}, {}, {},
                                           layoutfix::parsedOptions({{"stages", "route"}, {"engine", "hybrid"}}),
                                           s.progress(), s.engines());
        const bool probed = c.routed == 9;
        ASSERT_EQ(s.calls.size(), c.calls + (probed ? 1 : 0)) << c.summary;
        if (probed) {
            EXPECT_EQ(s.calls[2].router, "count");
            EXPECT_EQ(s.calls[2].boardTraces, 1u);
        }
        EXPECT_EQ(p.routing.summary, c.summary);
        EXPECT_EQ(p.routing.routed, c.routed) << c.summary;
        if (c.calls < 2) continue;
        const Call& grid = s.calls[1];
        EXPECT_EQ(grid.router, "grid");
        EXPECT_EQ(grid.options.engine, "grid");
        EXPECT_EQ(grid.options.nets, (std::vector<std::string>{"A", "B", "C"}));
        EXPECT_TRUE(grid.options.firstNets.empty());
        EXPECT_TRUE(grid.progress);
        const bool kept = c.routed == 9;
        EXPECT_EQ(p.routing.unjoined.size(), kept ? 1u : 4u);
        EXPECT_EQ(p.board.traces.size(), kept ? 1u : 0u);
    }
}

// A repair pass that lays the 20 mm track and counts the one connection joined.
decltype(detail::Engines::repair) layingRepair(const Board::Trace& t) {
    return [t](Proposal& p, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&, const AIPcbRouter::Options&,
               const std::function<bool(const AIPcbRouter::Frame&)>&, bool&, double, const detail::RouteEngines&) {
        p.board.traces.push_back(t);
        p.routing.traces.push_back(t);
        p.routing.trackMm += 20;
        p.routing.routed = 1;
        p.routing.unjoined.clear();
        p.routing.unrouted.clear();
    };
}

TEST(RouteStage, HybridCountUnderACountBudget) {
    // The count of what the copper joins routes nothing: the count budget is the routers' alone.
    AIPcbRouter::Result left = routed(10, 6, {"B", "A", "A", "C"});
    Script s;
    s.second = {left};
    s.counts = {{{"C", "U1.1"}}};
    s.grid = {routed(4, 3, {"C"}, {trace("A", 0)})};
    const Proposal p = detail::runWith(
        CopperFixture::board(), {}, {}, {}, {},
        layoutfix::parsedOptions({{"stages", "route"}, {"engine", "hybrid"}, {"route_expansions", 5000}}), s.progress(),
        s.engines());
    ASSERT_EQ(s.calls.size(), 3u);
    EXPECT_EQ(s.calls[1].options.expansionLimit, 5000);
    EXPECT_EQ(s.calls[2].router, "count");
    EXPECT_EQ(p.routing.routed, 9);
}

TEST(RouteStage, HybridCountsAndRecordsWhatTheBoardLeavesOpen) {
    // The grid router takes A back whole (one record, two ends open) and does not route P, which
    // a plane carries; the count of the board finds A's two ends and P's pad open.
    AIPcbRouter::Result second = routed(10, 6, {"A", "A", "P", "C"});
    AIPcbRouter::Result grid = routed(4, 1, {}, {trace("C", 0)});
    grid.unjoined = {{"A", "", Cause::Clearance, "0.1 mm from B"}};
    Script s;
    s.second = {second};
    s.counts = {{{"A", "U1.1"}, {"A", "U2.1"}, {"P", "U1.1"}}};
    s.grid = {grid};
    const Proposal p = detail::runWith(CopperFixture::board(), {}, {}, {}, {},
                                       layoutfix::parsedOptions({{"stages", "route"}, {"engine", "hybrid"}}),
                                       s.progress(), s.engines());
    EXPECT_EQ(p.routing.routed, 7);
    EXPECT_NE(p.routing.summary.find("v2 left 4 connection(s) on 3 net(s); the grid router joined 1 of them"),
              std::string::npos)
        << p.routing.summary;
    std::vector<std::string> got;
    for (const auto& u : p.routing.unjoined) got.push_back(u.net + " " + u.end + " " + AIPcbRouter::causeName(u.cause));
    EXPECT_EQ(got, (std::vector<std::string>{"A U1.1 clearance", "A U2.1 clearance", "P U1.1 congested"}));
}

// The repair pass after the route stage's router calls the run's routing engines: the scripted
// count finds A open, the scripted second router is asked for it first, and A counted joined
// after is kept.
TEST(RouteStage, TheRepairPassCallsTheRunsEngines) {
    Script s;
    s.second = {routed(1, 0, {"A"})};
    s.counts = {{{"A", "U1.1"}}, {}};
    detail::Engines e = s.engines();
    e.repair = detail::engines().repair;
    Options o = layoutfix::parsedOptions({{"stages", "route"}, {"engine", "v2"}});
    o.pairs = false;
    const Proposal p = detail::runWith(CopperFixture::board(), {}, {}, {}, {}, o, s.progress(), e);
    std::vector<std::string> routers;
    for (const Call& c : s.calls) routers.push_back(c.router);
    EXPECT_EQ(routers, (std::vector<std::string>{"v2", "count", "v2", "count"}));
    ASSERT_EQ(s.calls.size(), 4u);
    EXPECT_EQ(s.calls[2].options.firstNets, std::vector<std::string>{"A"});
    EXPECT_EQ(p.routing.routed, 1);
    EXPECT_TRUE(p.routing.unjoined.empty());
}

// Under a count budget the repair's rounds together keep within the repair's own count, five
// router calls' by default, and the routing counts the cells of every router call of the stage:
// routers that spend all they are given and join nothing leave each round rejected and the
// next, wider one after it, until the count is spent.
TEST(RouteStage, TheRepairsOwnCountBoundsItsRounds) {
    const std::int64_t perCall = 1000;
    for (const std::int64_t own : {std::int64_t{2500}, std::int64_t{0}}) {
        SCOPED_TRACE(own);
        Script s;
        detail::Engines e = s.engines();
        e.repair = detail::engines().repair;
        std::vector<std::int64_t> spent;
        const auto spending = [&](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                                  const AIPcbRouter::Options& o, const AIPcbRouter::Progress&) {
            AIPcbRouter::Result r = routed(2, 0, {"A", "B"});
            r.expanded = o.expansionLimit;
            spent.push_back(r.expanded);
            return r;
        };
        e.routing.second = spending;
        e.routing.grid = spending;
        e.routing.count = [](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                             const AIPcbRouter::Options&) {
            return std::vector<AIRoute::OpenEnd>{{"A", "U1.1"}, {"B", "U1.1"}};
        };
        Options o = layoutfix::parsedOptions({{"stages", "route"}, {"engine", "v2"}, {"route_expansions", perCall}});
        o.pairs = false;
        o.repairExpansions = own;
        const Proposal p = detail::runWith(CopperFixture::board(), {}, {}, {}, {}, o, s.progress(), e);
        ASSERT_GE(spent.size(), 2u);
        EXPECT_EQ(spent[0], perCall);
        std::int64_t all = 0;
        for (const std::int64_t cells : spent) {
            EXPECT_GT(cells, 0);
            EXPECT_LE(cells, perCall);
            all += cells;
        }
        EXPECT_EQ(all - spent[0], own > 0 ? own : 5 * perCall);
        EXPECT_EQ(p.routing.expanded, all);
    }
}

// Under a limit the closing check's congested words, which route their nets alone, keep
// within what the route stage left, not a clock of their own.
TEST(ClosingCheck, TheWordsSaidAgainKeepWithinTheRouteLimit) {
    Script s;
    s.second = {routed(1, 0, {"A"})};
    detail::Engines e = s.engines();
    std::vector<double> limits;
    e.routing.inTheWay = [&](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                             const AIPcbRouter::Options& o, std::vector<AIPcbRouter::Result::Unjoined>&,
                             std::vector<AIPcbRouter::Result::Line>&) {
        limits.push_back(o.timeLimitS);
        return 0;
    };
    Options o = layoutfix::parsedOptions({{"stages", "route"}, {"engine", "v2"}});
    o.pairs = false;
    o.repair = false;
    o.router.timeLimitS = 8;
    detail::runWith(CopperFixture::board(), {}, {}, {}, {}, o, s.progress(), e);
    ASSERT_EQ(limits.size(), 1u);
    EXPECT_GT(limits[0], 0);
    EXPECT_LE(2 * limits[0], 8); // the grid router's words run to twice its seconds
}

TEST(ClosingCheck, StitchingTakenBackOpensNoConnection) {
    // A stitching via laid over the board's edge is taken back; the run's count stays and no
    // net is routed again for it.
    Board b = CopperFixture::board();
    CopperFixture::addPad(b, "P1", "A", 10, 20);
    CopperFixture::addPad(b, "P2", "A", 30, 20);
    Script s;
    s.second = {routed(1, 1)};
    detail::Engines e = s.engines();
    e.planVias = [](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                    const AIPcbPlanes::Plan*, const AIPcbIntent::Intent&, const AIPcbVias::Options&) {
        AIPcbVias::Plan v;
        Board::Via over = via("GND", -1);
        over.x = 50; // on the edge
        over.y = 20;
        over.size = 0.6;
        over.drill = 0.3;
        over.viaText = "stitch";
        v.vias = {over};
        return v;
    };
    e.exactCheck = detail::takeBackBreaches;
    Options o = layoutfix::parsedOptions({{"stages", "route, stitch"}, {"engine", "v2"}});
    o.pairs = false;
    o.repair = false;
    const Proposal p = detail::runWith(b, {}, {}, {}, {}, o, s.progress(), e);
    EXPECT_TRUE(p.board.vias.empty());
    EXPECT_TRUE(p.stitching.vias.empty());
    EXPECT_EQ(p.routing.routed, 1);
    EXPECT_TRUE(p.routing.unjoined.empty());
    EXPECT_EQ(s.calls.size(), 1u); // the route stage's router alone: no count, no routing again
    const auto taken = std::find_if(p.checks.begin(), p.checks.end(), [](const AIBoardDefinition::Finding& f) {
        return f.code == "layout: breach taken back";
    });
    ASSERT_NE(taken, p.checks.end());
    // The finding says what was done: no net was routed again.
    EXPECT_EQ(taken->text, "1 piece(s) of this run's copper came closer to other copper, a hole or the board's edge "
                           "than the rules allow and were taken back, the stitching of GND not laid again (it joins "
                           "pours and planes, not pads)");
}

TEST(ClosingCheck, RepairTrackThroughANetlessPadIsTakenBackAndReported) {
    // The repair pass lays A straight over a pad of no net; the closing check takes the track
    // back, the grid router finds no other way, and the open connection is reported.
    Board b = CopperFixture::board();
    CopperFixture::addPad(b, "P1", "A", 10, 20);
    CopperFixture::addPad(b, "P2", "A", 30, 20);
    CopperFixture::addPad(b, "U1", "", 20, 20, 2, 2);
    Script s;
    s.second = {routed(1, 0, {"A"})};
    s.counts = {{}, {{"A", "P2.1"}}};
    detail::Engines e = s.engines();
    e.repair = layingRepair(trace("A", -1, {{10, 20}, {30, 20}}));
    e.exactCheck = detail::takeBackBreaches;
    Options o = layoutfix::parsedOptions({{"stages", "route"}, {"engine", "v2"}});
    o.pairs = false;
    o.router.timeLimitS = 8;
    const Proposal p = detail::runWith(b, {}, {}, {}, {}, o, s.progress(), e);
    EXPECT_TRUE(p.board.traces.empty());
    EXPECT_TRUE(p.routing.traces.empty());
    EXPECT_NEAR(p.routing.trackMm, 0, 1e-9);
    EXPECT_EQ(p.routing.routed, 0);
    ASSERT_EQ(p.routing.unjoined.size(), 1u);
    const AIPcbRouter::Result::Unjoined& u = p.routing.unjoined[0];
    EXPECT_EQ(u.net, "A");
    EXPECT_EQ(u.end, "P2.1");
    EXPECT_EQ(u.cause, Cause::TakenBack);
    EXPECT_NE(u.detail.find("U1.1"), std::string::npos) << u.detail;
    ASSERT_EQ(p.routing.unrouted.size(), 1u);
    // The grid router was asked for A again.
    const auto again = std::find_if(s.calls.begin(), s.calls.end(), [](const Call& c) { return c.router == "grid"; });
    ASSERT_NE(again, s.calls.end());
    EXPECT_EQ(again->options.nets, std::vector<std::string>{"A"});
    // Within what the route limit left, its passes and reroute included, not a budget of its own.
    EXPECT_GT(again->options.timeLimitS, 0);
    EXPECT_LE(2 * again->options.timeLimitS, 8);
    EXPECT_TRUE(std::any_of(p.checks.begin(), p.checks.end(),
                            [](const AIBoardDefinition::Finding& f) { return f.code == "layout: breach taken back"; }));
}

TEST(ClosingCheck, ATakenBackTrackOfANetOutsideTheRunIsNeitherCountedNorRecorded) {
    // The run is asked for A; the repair pass lays G (a pour's net laid again beside it) over a
    // pad of no net. The closing check takes G's track back and routes G again, but G's
    // connections are not the run's: no count, no record, the run's joined count as it was.
    Board b = CopperFixture::board();
    CopperFixture::addPad(b, "P1", "A", 10, 35);
    CopperFixture::addPad(b, "P2", "A", 30, 35);
    CopperFixture::addPad(b, "G1", "G", 10, 20);
    CopperFixture::addPad(b, "G2", "G", 30, 20);
    CopperFixture::addPad(b, "U1", "", 20, 20, 2, 2);
    Script s;
    s.second = {routed(1, 0, {"A"})};
    s.counts = {{}, {{"G", "G2.1"}}};
    detail::Engines e = s.engines();
    e.repair = layingRepair(trace("G", -1, {{10, 20}, {30, 20}}));
    e.exactCheck = detail::takeBackBreaches;
    Options o = layoutfix::parsedOptions({{"stages", "route"}, {"engine", "v2"}});
    o.pairs = false;
    o.router.nets = {"A"};
    const Proposal p = detail::runWith(b, {}, {}, {}, {}, o, s.progress(), e);
    EXPECT_TRUE(p.board.traces.empty());
    EXPECT_EQ(p.routing.routed, 1);
    EXPECT_TRUE(p.routing.unjoined.empty());
    EXPECT_TRUE(p.routing.unrouted.empty());
    EXPECT_TRUE(std::none_of(s.calls.begin(), s.calls.end(), [](const Call& c) { return c.router == "count"; }));
    EXPECT_TRUE(std::any_of(p.checks.begin(), p.checks.end(),
                            [](const AIBoardDefinition::Finding& f) { return f.code == "layout: breach taken back"; }));
}

TEST(ClosingCheck, EndsOpenBeforeTheTakeBackKeepTheirCause) {
    // A's end P3 was left open by the repair; the take-back of the track over U1 opens P2 too.
    Board b = CopperFixture::board();
    CopperFixture::addPad(b, "P1", "A", 10, 20);
    CopperFixture::addPad(b, "P2", "A", 30, 20);
    CopperFixture::addPad(b, "P3", "A", 10, 35);
    CopperFixture::addPad(b, "U1", "", 20, 20, 2, 2);
    Script s;
    s.second = {routed(2, 0, {"A"})};
    s.counts = {{{"A", "P3.1"}}, {{"A", "P2.1"}, {"A", "P3.1"}}};
    detail::Engines e = s.engines();
    const Board::Trace over = trace("A", -1, {{10, 20}, {30, 20}});
    e.repair = [over](Proposal& p, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                      const AIPcbRouter::Options&, const std::function<bool(const AIPcbRouter::Frame&)>&, bool&, double,
                      const detail::RouteEngines&) {
        p.board.traces.push_back(over);
        p.routing.traces.push_back(over);
        p.routing.routed = 1;
        p.routing.unjoined = {{"A", "P3.1", Cause::Congested, "tracks of B took the way"}};
        p.routing.unrouted = {{"A", "A: P3.1 not joined (congested: tracks of B took the way)"}};
    };
    e.exactCheck = detail::takeBackBreaches;
    Options o = layoutfix::parsedOptions({{"stages", "route"}, {"engine", "v2"}});
    o.pairs = false;
    const Proposal p = detail::runWith(b, {}, {}, {}, {}, o, s.progress(), e);
    EXPECT_TRUE(p.board.traces.empty());
    EXPECT_EQ(p.routing.routed, 0);
    std::vector<std::string> got;
    for (const auto& u : p.routing.unjoined) got.push_back(u.end + " " + AIPcbRouter::causeName(u.cause));
    EXPECT_EQ(got, (std::vector<std::string>{"P3.1 congested", "P2.1 breach taken back"}));
    ASSERT_EQ(p.routing.unrouted.size(), 2u);
    EXPECT_EQ(p.routing.unrouted[0].text, "A: P3.1 not joined (congested: tracks of B took the way)");
}

TEST(ClosingCheck, TrackByAHoleItsCopperLeavesBareIsTakenBack) {
    // A repair track of A passes 0.15 mm from a hole whose own copper stands well clear.
    AIPcbMetrics::Pad moved = BvTest::pad("1", "B", 0, 0, 1, 1);
    moved.throughHole = true;
    moved.drill = 0.8;
    moved.shapeDx = 1.5; // the copper 1.5 mm right of its hole
    AIPcbMetrics::Pad plain = BvTest::pad("1", "", 0, 0, 0.5, 0.5, "circle");
    plain.throughHole = true;
    plain.drill = 2.0; // no plating, its pad narrower than the hole
    const struct {
        const char* what;
        AIPcbMetrics::Pad pad;
        double trackX;
    } cases[] = {{"a hole its copper was moved off", moved, 19.35}, {"a hole without plating", plain, 18.95}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Board b = CopperFixture::board();
        CopperFixture::addPad(b, "P1", "A", c.trackX, 10);
        CopperFixture::addPad(b, "P2", "A", c.trackX, 30);
        CopperFixture::addPart(b, "U1", 20, 20, {c.pad});
        Script s;
        s.second = {routed(1, 0, {"A"})};
        s.counts = {{}, {{"A", "P2.1"}}};
        detail::Engines e = s.engines();
        e.repair = layingRepair(trace("A", -1, {{c.trackX, 10}, {c.trackX, 30}}));
        e.exactCheck = detail::takeBackBreaches;
        // Under a count budget: every routing call keeps it.
        Options o = layoutfix::parsedOptions({{"stages", "route"}, {"engine", "v2"}, {"route_expansions", 5000}});
        o.pairs = false;
        const Proposal p = detail::runWith(b, {}, {}, {}, {}, o, s.progress(), e);
        ASSERT_GE(s.calls.size(), 3u);
        for (std::size_t k = 0; k < s.calls.size(); ++k)
            if (s.calls[k].router != "count") {
                EXPECT_EQ(s.calls[k].options.expansionLimit, 5000) << k;
            }
        EXPECT_TRUE(p.board.traces.empty());
        ASSERT_EQ(p.routing.unjoined.size(), 1u);
        EXPECT_EQ(p.routing.unjoined[0].cause, Cause::TakenBack);
        EXPECT_NE(p.routing.unjoined[0].detail.find("the hole of U1.1"), std::string::npos) << p.routing.unjoined[0].detail;
    }
}

TEST(ClosingCheck, GapsShortOfTheClearanceAreTakenBack) {
    // A repair track of A passes pad B (edge at x 20.5) 0.2 mm apart, less a shortfall: rounding
    // stays, a micron short is taken back.
    const struct {
        double shortMm;
        bool kept;
    } cases[] = {{0, true}, {0.5e-6, true}, {0.001, false}, {0.002, false}, {0.004, false}, {0.01, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortMm);
        const double x = 20.5 + 0.2 + 0.1 - c.shortMm;
        Board b = CopperFixture::board();
        CopperFixture::addPad(b, "P1", "A", x, 10);
        CopperFixture::addPad(b, "P2", "A", x, 30);
        CopperFixture::addPad(b, "U1", "B", 20, 20);
        Script s;
        s.second = {routed(1, 0, {"A"})};
        s.counts = {{}, {{"A", "P2.1"}}};
        detail::Engines e = s.engines();
        e.repair = layingRepair(trace("A", -1, {{x, 10}, {x, 30}}));
        e.exactCheck = detail::takeBackBreaches;
        Options o = layoutfix::parsedOptions({{"stages", "route"}, {"engine", "v2"}});
        o.pairs = false;
        const Proposal p = detail::runWith(b, {}, {}, {}, {}, o, s.progress(), e);
        EXPECT_EQ(p.board.traces.size(), c.kept ? 1u : 0u);
        EXPECT_EQ(p.routing.routed, c.kept ? 1 : 0);
        EXPECT_EQ(p.routing.unjoined.empty(), c.kept);
    }
}

TEST(ClosingCheck, TrackLeavingItsPadKeepsTheClearanceWhereThePadStandsNearer) {
    // U1's pads of A and B stand 0.09 mm apart, under the 0.2 mm clearance. A repair track
    // leaves A's pad 0.3 mm right of its centre, 0.165 mm from B's pad: taken back, though the
    // pad itself stands nearer. One leaving at the centre, 0.465 mm from it, stays.
    const struct {
        double trackX;
        bool kept;
    } cases[] = {{20.3, false}, {20.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trackX);
        Board b = CopperFixture::board();
        CopperFixture::addPart(b, "U1", 20, 20,
                               {BvTest::pad("1", "A", 0, 0, 1, 1), BvTest::pad("2", "B", 0.69, 0, 0.2, 1)});
        CopperFixture::addPad(b, "P2", "A", c.trackX, 30);
        Script s;
        s.second = {routed(1, 0, {"A"})};
        s.counts = {{}, {{"A", "P2.1"}}};
        detail::Engines e = s.engines();
        const Board::Trace laid = trace("A", -1, {{c.trackX, 20}, {c.trackX, 30}});
        e.repair = layingRepair(laid);
        e.exactCheck = detail::takeBackBreaches;
        Options o = layoutfix::parsedOptions({{"stages", "route"}, {"engine", "v2"}});
        o.pairs = false;
        const Proposal p = detail::runWith(b, {}, {}, {}, {}, o, s.progress(), e);
        const bool found = std::any_of(p.board.traces.begin(), p.board.traces.end(),
                                       [&](const Board::Trace& t) { return t.points == laid.points; });
        EXPECT_EQ(found, c.kept);
        EXPECT_EQ(
            std::any_of(p.checks.begin(), p.checks.end(),
                        [](const AIBoardDefinition::Finding& f) { return f.code == "layout: breach taken back"; }),
            !c.kept);
    }
}

TEST(ClosingCheck, CopperOffTheBoardIsTakenBackAtEdgeClearanceZero) {
    // A repair track of A, 0.2 mm wide, with both ends on a notched board whose edge needs no
    // clearance: the edge is judged along the whole track, not at its ends.
    const struct {
        const char* what;
        double ax, ay, bx, by;
        bool kept;
    } cases[] = {{"across the notch's corner", 3, 9, 6.5, 12.5, false},
                 {"half its width over the tongue's side", 5.05, 11, 5.05, 19, false},
                 {"its copper touching the tongue's side", 5.1, 11, 5.1, 19, true}};
    AIPcbRules::Rules rules;
    rules.fab.edgeMm = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Board b = BvTest::notchedBoard();
        CopperFixture::addPad(b, "P1", "A", c.ax, c.ay, 0.2, 0.2);
        CopperFixture::addPad(b, "P2", "A", c.bx, c.by, 0.2, 0.2);
        Script s;
        s.second = {routed(1, 0, {"A"})};
        s.counts = {{}, {{"A", "P2.1"}}};
        detail::Engines e = s.engines();
        e.repair = layingRepair(trace("A", -1, {{c.ax, c.ay}, {c.bx, c.by}}));
        e.exactCheck = detail::takeBackBreaches;
        Options o = layoutfix::parsedOptions({{"stages", "route"}, {"engine", "v2"}});
        o.pairs = false;
        const Proposal p = detail::runWith(b, {}, {}, rules, {}, o, s.progress(), e);
        EXPECT_EQ(p.board.traces.size(), c.kept ? 1u : 0u);
        EXPECT_EQ(p.routing.routed, c.kept ? 1 : 0);
        if (!c.kept) {
            ASSERT_EQ(p.routing.unjoined.size(), 1u);
            EXPECT_EQ(p.routing.unjoined[0].cause, Cause::TakenBack);
            EXPECT_NE(p.routing.unjoined[0].detail.find("the board's edge"), std::string::npos);
        }
    }
}

TEST(ClosingCheck, ATrackNarrowerThanTheFabsLeastWidthIsTakenBack) {
    // A repair track of A, well clear of everything, against the fab's least width of 0.125 mm.
    const struct {
        double width;
        bool kept;
    } cases[] = {{0.1, false}, {0.124, false}, {0.125, true}, {0.2, true}};
    AIPcbRules::Rules rules;
    rules.fab.trackMm = 0.125;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        Board b = CopperFixture::board();
        CopperFixture::addPad(b, "P1", "A", 10, 20);
        CopperFixture::addPad(b, "P2", "A", 30, 20);
        Script s;
        s.second = {routed(1, 0, {"A"})};
        s.counts = {{}, {{"A", "P2.1"}}};
        detail::Engines e = s.engines();
        e.repair = layingRepair(layoutfix::trace("A", {{10, 20}, {30, 20}}, c.width, -1));
        e.exactCheck = detail::takeBackBreaches;
        Options o = layoutfix::parsedOptions({{"stages", "route"}, {"engine", "v2"}});
        o.pairs = false;
        const Proposal p = detail::runWith(b, {}, {}, rules, {}, o, s.progress(), e);
        EXPECT_EQ(p.board.traces.size(), c.kept ? 1u : 0u);
        EXPECT_EQ(p.routing.traces.size(), c.kept ? 1u : 0u);
        EXPECT_EQ(p.routing.routed, c.kept ? 1 : 0);
        const auto taken = std::find_if(p.checks.begin(), p.checks.end(), [](const AIBoardDefinition::Finding& f) {
            return f.code == "layout: breach taken back";
        });
        EXPECT_EQ(taken != p.checks.end(), !c.kept);
        if (!c.kept) {
            ASSERT_EQ(p.routing.unjoined.size(), 1u);
            EXPECT_EQ(p.routing.unjoined[0].cause, Cause::TakenBack);
            EXPECT_NE(p.routing.unjoined[0].detail.find("narrower than the fab's least width of 0.125 mm"),
                      std::string::npos)
                << p.routing.unjoined[0].detail;
            EXPECT_NE(taken->text.find("narrower than the fab's least width"), std::string::npos) << taken->text;
        }
    }
}

TEST(RouteStage, FreshRunBlamesItsOwnCopper) {
    for (const bool fresh : {false, true}) {
        Script s;
        AIPcbRouter::Result r = routed(3, 1, {"A", "B"});
        r.unjoined[0].cause = Cause::Existing;
        r.unjoined[0].detail = "old copper";
        r.unjoined[1].cause = Cause::Walled;
        s.second = {r};
        const Proposal p =
            detail::runWith(CopperFixture::board(), {}, {}, {}, {},
                            layoutfix::parsedOptions({{"stages", "route"}, {"engine", "v2"}, {"fresh", fresh}}),
                            s.progress(), s.engines());
        ASSERT_EQ(p.routing.unjoined.size(), 2u);
        EXPECT_EQ(p.routing.unjoined[0].cause, fresh ? Cause::Congested : Cause::Existing);
        EXPECT_EQ(p.routing.unjoined[0].detail,
                  fresh ? "this run's own tracks and vias, laid first, took the way; on an empty board a way exists"
                        : "old copper");
        EXPECT_EQ(p.routing.unjoined[1].cause, Cause::Walled);
    }
}

TEST(RouteStage, RailPoursTheRoutingToreAreDropped) {
    struct Model {
        double percent;
        int pieces;
        bool dead;
    };
    const std::map<std::string, Model> models = {
        {"A", {55, 1, false}}, {"B", {60, 2, false}}, {"C", {90, 3, false}}, {"D", {95, 1, true}}};
    Script s;
    detail::Engines e = s.engines();
    e.planPlanes = [](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                      const AIPcbPlanes::Options&) {
        AIPcbPlanes::Plan p;
        for (const char* net : {"A", "B", "C", "D"}) {
            p.pours.push_back(pour(std::string("rail-") + net + "-F.Cu", net, 0));
            p.pours.back().clearance = 0.3;
        }
        p.pours.push_back(pour("plane-GND-B.Cu", "GND", 31));
        p.summary = "planned.";
        return p;
    };
    std::vector<AIRoute::PourInput> inputs;
    std::vector<double> clearances; // to another net, asked while the run lives
    e.modelPour = [&](const AIGeom::Copper& copper, const Board& copy, const AIBoardDefinition::Definition&,
                      const AIRoute::PourInput& in) {
        inputs.push_back(in);
        clearances.push_back(in.clearanceTo("X"));
        for (const auto& z : copy.zones) EXPECT_FALSE(z.net == in.net && z.layer == 0) << in.net;
        int pad = -1;
        for (std::size_t i = 0; i < copper.items.size() && pad < 0; ++i)
            if (copper.items[i].kind == AIGeom::Item::Pad) pad = static_cast<int>(i);
        EXPECT_GE(pad, 0);
        const Model& m = models.at(in.net);
        AIRoute::PourModel out;
        out.area = m.percent;
        out.pieces = m.pieces;
        for (int i = 0; i < m.pieces; ++i)
            out.joins.push_back(m.dead && i == 0 ? std::vector<int>{} : std::vector<int>{pad});
        return out;
    };
    s.second = {routed(2, 2)};
    Board b = CopperFixture::board();
    CopperFixture::addPad(b, "R1", "A", 5, 5);
    AIPcbRules::Rules rules;
    rules.fab.edgeMm = 0.4;
    const Proposal p =
        detail::runWith(b, {}, {}, rules, {}, layoutfix::parsedOptions({{"stages", "planes, route"}, {"engine", "v2"}}),
                        s.progress(), e);
    ASSERT_EQ(inputs.size(), 4u);
    EXPECT_EQ(inputs[0].layers, std::vector<int>{0});
    EXPECT_EQ(inputs[0].clearance, 0.3);
    EXPECT_EQ(inputs[0].edgeClearance, 0.4);
    EXPECT_DOUBLE_EQ(inputs[0].viaRadius, rules.viaDiameterFor("A") / 2);
    EXPECT_EQ(clearances[0], 0.3);
    EXPECT_FALSE(inputs[0].wantIslands);
    EXPECT_EQ(p.planes.summary,
              "planned. 3 rail pour(s) not laid — the routes left them torn, and their rails are routed as tracks: "
              "rail-A-F.Cu (55 % of its outline, 1 piece(s)); rail-C-F.Cu (90 % of its outline, 3 piece(s)); "
              "rail-D-F.Cu (95 % of its outline, 1 piece(s), dead copper).");
    std::vector<std::string> pours, zones;
    for (const auto& x : p.planes.pours) pours.push_back(x.name);
    for (const auto& z : p.board.zones) zones.push_back(z.name);
    EXPECT_EQ(pours, (std::vector<std::string>{"rail-B-F.Cu", "plane-GND-B.Cu"}));
    EXPECT_EQ(zones, pours);
}

// The plan lays one rail pour of the net on F.Cu, which the routing leaves torn.
void planTornRail(detail::Engines& e, const std::string& net) {
    e.planPlanes = [net](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                         const AIPcbPlanes::Options&) {
        AIPcbPlanes::Plan p;
        p.pours = {pour("rail-" + net + "-F.Cu", net, 0)};
        return p;
    };
    e.modelPour = [](const AIGeom::Copper&, const Board&, const AIBoardDefinition::Definition&,
                     const AIRoute::PourInput&) {
        AIRoute::PourModel m;
        m.area = 50; // half of its outline
        m.pieces = 1;
        return m;
    };
}

// A rail pour taken off frees room for the other pours: the count and the records are taken
// again from the board (here one of the two open connections is joined).
TEST(RouteStage, ARailDroppedCountsTheRoutingAgain) {
    for (const char* engine : {"v2", "grid"}) {
        Script s;
        s.second = {routed(3, 1, {"A", "A"})};
        s.counts = {{{"A", "U1.1"}}};
        s.grid = {routed(3, 1, {"A", "A"})};
        detail::Engines e = s.engines();
        planTornRail(e, "B");
        Options o = layoutfix::parsedOptions({{"stages", "planes, route"}, {"engine", engine}});
        o.repair = false;
        o.pairs = false;
        const Proposal p = detail::runWith(CopperFixture::board(), {}, {}, {}, {}, o, s.progress(), e);
        ASSERT_TRUE(p.planes.pours.empty()) << engine;
        if (std::string(engine) == "grid") {
            EXPECT_EQ(p.routing.routed, 1); // no count after the grid engine
            EXPECT_EQ(p.routing.unjoined.size(), 2u);
            continue;
        }
        ASSERT_EQ(s.calls.size(), 2u);
        EXPECT_EQ(s.calls[1].router, "count");
        EXPECT_EQ(p.routing.routed, 2);
        ASSERT_EQ(p.routing.unjoined.size(), 1u);
        EXPECT_EQ(p.routing.unjoined[0].net, "A");
        EXPECT_EQ(p.routing.unrouted,
                  (std::vector<AIPcbRouter::Result::Line>{{"A", "A: U1.1 not joined (congested)"}}));
    }
}

// A count that fails is no count of nothing open: the pass that counted keeps the records and
// the joined count the routers left, and the routing says once that it could not count and why.
TEST(RouteStage, AFailedCountLeavesWhatTheRoutersLeftAndSaysWhy) {
    // The repair pass lays A over a pad of no net, which the closing check takes back.
    const auto overU1 = [](Script& s, detail::Engines& e, Options& o, Board& b) {
        CopperFixture::addPad(b, "P1", "A", 10, 20);
        CopperFixture::addPad(b, "P2", "A", 30, 20);
        CopperFixture::addPad(b, "P3", "A", 10, 35);
        CopperFixture::addPad(b, "U1", "", 20, 20, 2, 2);
        s.second = {routed(2, 0, {"A"})};
        e.repair = [](Proposal& p, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                      const AIPcbRouter::Options&, const std::function<bool(const AIPcbRouter::Frame&)>&, bool&, double,
                      const detail::RouteEngines&) {
            p.board.traces.push_back(trace("A", -1, {{10, 20}, {30, 20}}));
            p.routing.traces.push_back(p.board.traces.back());
            p.routing.routed = 1;
            p.routing.unjoined = {{"A", "P3.1", Cause::Congested, ""}};
            p.routing.unrouted = {{"A", "A: P3.1 not joined (congested)"}};
        };
        e.exactCheck = detail::takeBackBreaches;
        o.pairs = false;
    };
    struct Case {
        const char* name;
        const char* engine;
        const char* stages;
        std::function<void(Script&, detail::Engines&, Options&, Board&)> setup;
        std::vector<std::vector<AIRoute::OpenEnd>> counts; // the counts that succeed before one fails
        int routed;
        std::vector<std::string> records; // "net end cause"
    };
    const std::vector<Case> cases = {
        {"hybrid pass",
         "hybrid",
         "route",
         [](Script& s, detail::Engines&, Options& o, Board&) {
             s.second = {routed(10, 6, {"B", "A", "A", "C"})};
             s.grid = {routed(4, 2, {"C", "A"}, {trace("A", 0)})};
             o.repair = false;
             o.pairs = false;
         },
         {},
         8,
         {"C U1.1 congested", "A U1.1 congested"}},
        {"repair round",
         "v2",
         "route",
         [](Script& s, detail::Engines& e, Options& o, Board&) {
             s.second = {routed(1, 0, {"A"})};
             e.repair = detail::engines().repair;
             o.pairs = false;
         },
         {{{"A", "U1.1"}}},
         0,
         {"A U1.1 congested"}},
        {"count after the rail pours",
         "v2",
         "planes, route",
         [](Script& s, detail::Engines& e, Options& o, Board&) {
             s.second = {routed(3, 1, {"A", "A"})};
             planTornRail(e, "B");
             o.repair = false;
             o.pairs = false;
         },
         {},
         1,
         {"A U1.1 congested", "A U1.1 congested"}},
        {"closing check, before the take-back", "v2", "route", overU1, {}, 1, {"A P3.1 congested"}},
        {"closing check, after the take-back", "v2", "route", overU1, {{{"A", "P3.1"}}}, 1, {"A P3.1 congested"}},
    };
    for (const Case& c : cases) {
        Script s;
        detail::Engines e = s.engines();
        Options o = layoutfix::parsedOptions({{"stages", c.stages}, {"engine", c.engine}});
        Board b = CopperFixture::board();
        c.setup(s, e, o, b);
        s.counts = c.counts;
        e.routing.count = [&s, count = e.routing.count](const Board& board, const AIBoardDefinition::Definition& d,
                                                        const AIPcbRules::Rules& r, const AIPcbRouter::Options& ro) {
            if (s.countNext < s.counts.size()) return count(board, d, r, ro);
            s.calls.push_back({"count", ro, board.traces.size(), false});
            AIRoute::OpenCount failed;
            failed.failed = true;
            failed.why = "no grid fits the board";
            return failed;
        };
        const Proposal p = detail::runWith(b, {}, {}, {}, {}, o, s.progress(), e);
        EXPECT_TRUE(std::any_of(s.calls.begin(), s.calls.end(), [](const Call& k) { return k.router == "count"; }))
            << c.name;
        EXPECT_EQ(p.routing.routed, c.routed) << c.name;
        std::vector<std::string> got;
        for (const auto& u : p.routing.unjoined)
            got.push_back(u.net + " " + u.end + " " + AIPcbRouter::causeName(u.cause));
        EXPECT_EQ(got, c.records) << c.name;
        const auto said = std::count_if(
            p.routing.findings.begin(), p.routing.findings.end(), [](const AIBoardDefinition::Finding& f) {
                return f.level == Severity::Warning && f.code == "layout: connections not counted" &&
                       f.text.find("(no grid fits the board)") != std::string::npos;
            });
        EXPECT_EQ(said, 1) << c.name;
    }
}

TEST(RouteStage, RepairsAt120AndThenHalfWhenARailIsDropped) {
    struct Case {
        std::string engine;
        bool repair;
        std::vector<double> budgets;
    };
    const std::vector<Case> cases = {
        {"v2", true, {120, 60}}, {"hybrid", true, {120, 60}}, {"v2", false, {}}, {"grid", true, {}}};
    for (const Case& c : cases) {
        Script s;
        s.second = {routed(3, 1, {"A", "A"})};
        s.counts = {{{"A", "U1.1"}, {"A", "U1.1"}}}; // the count after the rail
        s.grid = {routed(2, 0, {"A", "A"}), routed(3, 1, {"A", "A"})};
        detail::Engines e = s.engines();
        planTornRail(e, "A");
        std::vector<double> budgets, pairBudgets;
        e.repair = [&](Proposal& p, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                       const AIPcbRouter::Options&, const std::function<bool(const AIPcbRouter::Frame&)>& progress,
                       bool&, double budgetS, const detail::RouteEngines&) {
            EXPECT_TRUE(static_cast<bool>(progress));
            EXPECT_FALSE(p.routing.unjoined.empty());
            budgets.push_back(budgetS);
        };
        e.pairsAfter = [&](Proposal&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                           const AIPcbRouter::Options&, const std::function<bool(const AIPcbRouter::Frame&)>&, bool&,
                           double budgetS, const detail::RouteEngines&) { pairBudgets.push_back(budgetS); };
        Options o = layoutfix::parsedOptions({{"stages", "planes, route"}, {"engine", c.engine}});
        o.repair = c.repair;
        const Proposal p = detail::runWith(CopperFixture::board(), {}, {}, {}, {}, o, s.progress(), e);
        EXPECT_EQ(budgets, c.budgets) << c.engine << c.repair;
        EXPECT_EQ(pairBudgets, c.engine == "grid" ? std::vector<double>{} : std::vector<double>{120}) << c.engine;
        EXPECT_TRUE(p.planes.pours.empty());
    }
}

// The router options' seconds bound the whole route stage: each later pass gets what is left,
// none starts once it is spent, and under a count budget no pass reads the clock.
TEST(RouteStage, TheLimitBoundsEveryPassAndACountBudgetReadsNoClock) {
    struct Case {
        const char* name;
        double limitS;
        std::int64_t expansions;
        bool spendLimit; // the first router runs past the limit
        std::size_t calls;
        bool later; // repair and pair passes called
    };
    const std::vector<Case> cases = {
        {"limit spent by the first router", 0.001, 0, true, 1, false},
        {"limit left over", 30, 0, false, 2, true},
        {"count budget", 0.001, 1000, true, 2, true},
    };
    for (const Case& c : cases) {
        Script s;
        s.second = {routed(3, 1, {"A", "A"})};
        s.grid = {routed(2, 0, {"A", "A"})};
        detail::Engines e = s.engines();
        const auto second = e.routing.second;
        e.routing.second = [&](const Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                               const AIPcbRouter::Options& o, const AIPcbRouter::Progress& p) {
            const auto t0 = std::chrono::steady_clock::now();
            while (c.spendLimit && std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(3)) {
            }
            return second(b, d, r, o, p);
        };
        std::vector<double> budgets, pairBudgets;
        std::vector<double> innerLimits;
        e.repair = [&](Proposal&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                       const AIPcbRouter::Options& o, const std::function<bool(const AIPcbRouter::Frame&)>&, bool&,
                       double budgetS, const detail::RouteEngines&) {
            budgets.push_back(budgetS);
            innerLimits.push_back(o.timeLimitS);
        };
        e.pairsAfter = [&](Proposal&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                           const AIPcbRouter::Options&, const std::function<bool(const AIPcbRouter::Frame&)>&, bool&,
                           double budgetS, const detail::RouteEngines&) { pairBudgets.push_back(budgetS); };
        Options o = layoutfix::parsedOptions({{"stages", "route"}, {"engine", "hybrid"}});
        o.router.timeLimitS = c.limitS;
        o.router.expansionLimit = c.expansions;
        detail::runWith(CopperFixture::board(), {}, {}, {}, {}, o, s.progress(), e);
        ASSERT_EQ(s.calls.size(), c.calls) << c.name;
        EXPECT_EQ(budgets.size(), c.later ? 1u : 0u) << c.name;
        EXPECT_EQ(pairBudgets.size(), c.later ? 1u : 0u) << c.name;
        if (!c.later) continue;
        if (c.expansions > 0) {
            EXPECT_EQ(budgets[0], 5.0 * c.expansions) << c.name; // no seconds: the repair's count instead
            EXPECT_EQ(pairBudgets[0], 0) << c.name;
            EXPECT_EQ(s.calls[1].options.expansionLimit, c.expansions) << c.name;
            continue;
        }
        // The second router its share of 30 s; the grid pass what is left with its overrun;
        // the repair what is left, never its own 120 s.
        EXPECT_NEAR(s.calls[0].options.timeLimitS, 9, 1e-9) << c.name;
        EXPECT_GT(s.calls[1].options.timeLimitS, 0) << c.name;
        EXPECT_LE(2 * s.calls[1].options.timeLimitS, 30) << c.name; // its passes and reroute within it
        EXPECT_LE(budgets[0], 30) << c.name;
        EXPECT_LE(innerLimits[0], 30) << c.name;
        EXPECT_GT(budgets[0], s.calls[1].options.timeLimitS) << c.name;
        EXPECT_LE(pairBudgets[0], budgets[0]) << c.name;
        EXPECT_GT(pairBudgets[0], 0) << c.name;
    }
}

// On the clock each count is reserved as long as the longest before it took: the router called
// after the hybrid engine's count leaves that long for the count that follows it, and the repair
// ends where what a count left of its seconds would not hold the round's count again.
TEST(RouteStage, RouterCallsLeaveTheCountAfterThemItsSeconds) {
    const double countS = 0.3;
    const auto slowCount = [countS](detail::Engines& e) {
        e.routing.count = [count = e.routing.count, countS](const Board& b, const AIBoardDefinition::Definition& d,
                                                            const AIPcbRules::Rules& r, const AIPcbRouter::Options& o) {
            std::this_thread::sleep_for(std::chrono::duration<double>(countS));
            return count(b, d, r, o);
        };
    };
    // The hybrid engine under the limit: its second router leaves A open, the grid router joins
    // one of its connections and the count after them finds one end; the repair as given.
    const auto hybrid = [&slowCount](Script& s, double limitS, const auto& repair) {
        s.second = {routed(3, 1, {"A", "A"})};
        s.grid = {routed(2, 1, {"A"}, {trace("A", 0)})};
        s.counts = {{{"A", "U1.1"}}};
        detail::Engines e = s.engines();
        slowCount(e);
        e.repair = repair;
        Options o = layoutfix::parsedOptions({{"stages", "route"}, {"engine", "hybrid"}});
        o.pairs = false;
        o.router.timeLimitS = limitS;
        detail::runWith(CopperFixture::board(), {}, {}, {}, {}, o, s.progress(), e);
        std::vector<std::string> calls;
        for (const Call& c : s.calls) calls.push_back(c.router);
        return calls;
    };
    {
        SCOPED_TRACE("hybrid under a 2 s limit");
        const double limitS = 2;
        Script s;
        const std::vector<std::string> calls =
            hybrid(s, limitS,
                   [](Proposal& p, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                      const AIPcbRouter::Options& o, const std::function<bool(const AIPcbRouter::Frame&)>&, bool&,
                      double, const detail::RouteEngines& engines) { engines.second(p.board, d, r, o, {}); });
        ASSERT_EQ(calls, (std::vector<std::string>{"v2", "grid", "count", "v2"}));
        // The first count has none before it to go by; the router after it, called with what is
        // left (at most the limit less that count), leaves as long again.
        EXPECT_EQ(s.calls[2].options.timeLimitS, 0);
        EXPECT_GT(s.calls[3].options.timeLimitS, 0);
        EXPECT_LE(s.calls[3].options.timeLimitS, limitS - 2 * countS);
    }
    {
        SCOPED_TRACE("repair with 0.5 s");
        Script s;
        s.second = {routed(1, 0, {"A"})};
        s.counts = {{{"A", "U1.1"}}, {}};
        detail::Engines e = s.engines();
        slowCount(e);
        e.repair = detail::engines().repair;
        Options o = layoutfix::parsedOptions({{"stages", "route"}, {"engine", "v2"}});
        o.pairs = false;
        o.repairBudgetS = 0.5;
        const Proposal p = detail::runWith(CopperFixture::board(), {}, {}, {}, {}, o, s.progress(), e);
        std::vector<std::string> calls;
        for (const Call& c : s.calls) calls.push_back(c.router);
        EXPECT_EQ(calls, (std::vector<std::string>{"v2", "count"}));
        ASSERT_EQ(p.routing.unjoined.size(), 1u);
        EXPECT_EQ(p.routing.unjoined[0].net, "A");
    }
    {
        // The repair's first round goes by the count the stage timed before it: with less left
        // than its two counts and a router's set-up would take, it counts nothing.
        SCOPED_TRACE("repair after the hybrid pass's count");
        Script s;
        EXPECT_EQ(hybrid(s, 3 * countS, detail::engines().repair), (std::vector<std::string>{"v2", "grid", "count"}));
    }
}

// Under a limit the pair pass after routing runs last: with a pair on the board the first
// repair leaves it half of what is left; without one the repair may take it all.
TEST(RouteStage, RepairLeavesThePairPassItsShareOfTheLimit) {
    struct Case {
        const char* name;
        bool pair;
        std::int64_t expansions;
    };
    for (const Case& c : {Case{"a pair", true, 0}, Case{"no pair", false, 0}, Case{"count budget", true, 1000}}) {
        Script s;
        s.second = {routed(3, 1, {"A", "A"})};
        s.grid = {routed(2, 0, {"A", "A"})};
        detail::Engines e = s.engines();
        e.routing.pairsFor = [&](const Board&, const AIPcbRules::Rules&) {
            std::vector<AIPcbPairs::Pair> pairs;
            if (c.pair) {
                pairs.emplace_back();
                pairs.back().p = "USB_DP";
                pairs.back().n = "USB_DN";
            }
            return pairs;
        };
        std::vector<double> budgets, pairBudgets;
        e.repair = [&](Proposal&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                       const AIPcbRouter::Options&, const std::function<bool(const AIPcbRouter::Frame&)>&, bool&,
                       double budgetS, const detail::RouteEngines&) { budgets.push_back(budgetS); };
        e.pairsAfter = [&](Proposal&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                           const AIPcbRouter::Options&, const std::function<bool(const AIPcbRouter::Frame&)>&, bool&,
                           double budgetS, const detail::RouteEngines&) { pairBudgets.push_back(budgetS); };
        Options o = layoutfix::parsedOptions({{"stages", "route"}, {"engine", "hybrid"}});
        o.router.timeLimitS = 30;
        o.router.expansionLimit = c.expansions;
        detail::runWith(CopperFixture::board(), {}, {}, {}, {}, o, s.progress(), e);
        ASSERT_EQ(budgets.size(), 1u) << c.name;
        ASSERT_EQ(pairBudgets.size(), 1u) << c.name;
        if (c.expansions > 0) {
            EXPECT_EQ(budgets[0], 5.0 * c.expansions) << c.name;
            continue;
        }
        // The fakes take no time: nearly all of the 30 s is left when the repair starts.
        if (c.pair)
            EXPECT_LE(budgets[0], 15) << c.name;
        else
            EXPECT_GT(budgets[0], 15) << c.name;
        EXPECT_GT(pairBudgets[0], 0) << c.name;
    }
}

// The grid engine lays pairs first: they and the router after them share the route limit, and
// under a count budget the pairs read no clock either.
TEST(RouteStage, GridPairsFirstShareTheLimit) {
    struct Case {
        const char* name;
        double limitS;
        std::int64_t expansions;
    };
    for (const Case& c : {Case{"limit", 30, 0}, Case{"count budget", 30, 1000}, Case{"no limit", 0, 0}}) {
        Script s;
        s.grid = {routed(3, 3, {}, {trace("SCL", 0)})};
        detail::Engines e = s.engines();
        e.routing.pairsFor = [](const Board&, const AIPcbRules::Rules&) {
            std::vector<AIPcbPairs::Pair> pairs(1);
            pairs[0].p = "USB_DP";
            pairs[0].n = "USB_DN";
            return pairs;
        };
        std::vector<double> pairBudgets;
        std::vector<std::int64_t> pairCells;
        e.routing.pairRoute = [&](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                                  const std::vector<AIPcbPairs::Pair>&, const std::string&,
                                  const AIPcbPairs::Limits& limits) {
            pairBudgets.push_back(limits.budgetS);
            pairCells.push_back(limits.cells);
            return AIPcbPairs::Result{};
        };
        Options o = layoutfix::parsedOptions({{"stages", "route"}, {"engine", "grid"}});
        o.router.timeLimitS = c.limitS;
        o.router.expansionLimit = c.expansions;
        detail::runWith(CopperFixture::board(), {}, {}, {}, {}, o, s.progress(), e);
        ASSERT_EQ(pairBudgets.size(), 1u) << c.name;
        ASSERT_EQ(s.calls.size(), 1u) << c.name;
        const double routerS = s.calls[0].options.timeLimitS;
        if (c.expansions > 0) {
            EXPECT_EQ(pairBudgets[0], 0) << c.name;
            EXPECT_EQ(pairCells[0], 5 * c.expansions) << c.name; // the repair's count, on no clock
            EXPECT_EQ(s.calls[0].options.expansionLimit, c.expansions) << c.name;
        } else if (c.limitS > 0) {
            EXPECT_GT(pairBudgets[0], 0) << c.name;
            EXPECT_LE(pairBudgets[0], c.limitS) << c.name;
            // The router's last passes and its reroute run to twice its seconds: those within the limit.
            EXPECT_GT(routerS, 0) << c.name;
            EXPECT_LE(2 * routerS, c.limitS) << c.name;
        } else {
            EXPECT_EQ(pairBudgets[0], o.repairBudgetS) << c.name;
            EXPECT_EQ(routerS, 0) << c.name;
        }
    }
}

TEST(ViaStages, FanoutViasAndStitching) {
    Script s;
    detail::Engines e = s.engines();
    e.fanout = [](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                  const AIFanout::Options& o) {
        EXPECT_TRUE(o.planePins && o.innerBalls);
        EXPECT_EQ(o.minPads, 16);
        AIFanout::Plan f;
        f.vias = {via("GND", -1)};
        f.stubs = {trace("GND", -1)};
        f.parts.resize(1);
        f.findings.push_back({Severity::Warning, "U1", "one ball has no way out", "", "router: fanout"});
        f.summary = "fanout: 1 part";
        return f;
    };
    std::vector<AIPcbVias::Options> asked;
    e.planVias = [&](const Board& b, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                     const AIPcbPlanes::Plan* planes, const AIPcbIntent::Intent&, const AIPcbVias::Options& o) {
        EXPECT_EQ(planes, nullptr);
        asked.push_back(o);
        AIPcbVias::Plan v;
        v.vias = {via(asked.size() == 1 ? "VCC" : "GND", -1)};
        v.findings.push_back({Severity::Note, "", "vias", "", "vias: note"});
        v.summary = asked.size() == 1 ? "1 via planned" : "1 stitch via";
        v.planePads = 3;
        v.servedPads = 2;
        EXPECT_EQ(b.vias.size(), asked.size()); // the fanout's via, then also the plan's
        return v;
    };
    Options o = layoutfix::parsedOptions({{"stages", "vias, stitch"}, {"engine", "v2"}});
    o.vias.fence = true;
    const Proposal p = detail::runWith(CopperFixture::board(), {}, {}, {}, {}, o, s.progress(), e);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_FALSE(asked[0].stitch || asked[0].fence);
    EXPECT_TRUE(asked[0].fanout && asked[0].thermal && asked[0].current);
    EXPECT_FALSE(asked[1].fanout || asked[1].thermal || asked[1].current);
    EXPECT_TRUE(asked[1].stitch && asked[1].fence);
    ASSERT_EQ(p.vias.vias.size(), 2u);
    EXPECT_EQ(p.vias.vias[0].net, "GND");
    EXPECT_EQ(p.vias.stubs.size(), 1u);
    ASSERT_EQ(p.vias.findings.size(), 2u);
    EXPECT_EQ(p.vias.findings[1].code, "router: fanout");
    EXPECT_EQ(p.vias.summary, "fanout: 1 part. 1 via planned");
    EXPECT_EQ(p.board.vias.size(), 3u);
    const Frame* v = s.frame("vias", 0.5);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->vias.size(), 2u);
    EXPECT_EQ(v->traces.size(), 1u);
    const Frame* st = s.frame("stitch", 0.97);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->text, "1 stitch via");
    EXPECT_NE(p.summary.find("Ran vias, stitch. fanout: 1 part. Fanout: 2/3 plane pad(s) served, 2 via(s). Stitching: "
                             "1 via(s)."),
              std::string::npos)
        << p.summary;
    EXPECT_EQ(p.routeSeconds, 0);
}

// An L-shaped board edge and no definition: the via planners place in the edge, not in its
// box, so no stitching via stands off the board (the closing check took such vias back).
TEST(ViaStages, StitchingKeepsToTheBoardsEdgeWithoutADefinition) {
    Board b = CopperFixture::board(20, 20);
    b.edge = {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}};
    CopperFixture::addPad(b, "J1", "GND", 2, 2);
    CopperFixture::addPad(b, "J2", "GND", 18, 2);
    b.nets.push_back({"GND", "ground", "", 0, 0});
    AIPcbRules::Rules rules = CopperFixture::rules({CopperFixture::layer(AIPcbMetrics::kTopLayer, 0, {}, "GND"),
                                                    CopperFixture::layer(AIPcbMetrics::kBottomLayer, 0, {}, "GND")});
    rules.stitchPitchMm = 2.5;
    rules.fencePitchMm = 2.5;
    Options o = layoutfix::parsedOptions({{"stages", "stitch"}});
    o.vias.fence = true;
    const Proposal p = detail::runWith(b, {}, {}, rules, {}, o, {}, detail::engines());
    const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge({}, b);
    ASSERT_GE(p.stitching.vias.size(), 4u) << p.stitching.summary;
    EXPECT_TRUE(std::any_of(p.stitching.vias.begin(), p.stitching.vias.end(), [](const Board::Via& v) {
        return v.viaText == "fence";
    })) << p.stitching.summary;
    for (const auto& v : p.stitching.vias) {
        EXPECT_TRUE(AIBoardDefinition::contains(edged, {v.x, v.y})) << v.x << ", " << v.y;
        EXPECT_FALSE(v.x > 10 && v.y > 10) << v.x << ", " << v.y;
    }
    for (const auto& c : p.checks) EXPECT_NE(c.code, "layout: breach taken back") << c.text;
}

// The fanout, too, is given the board's edge when the definition has no outline: without one
// it judges no edge.
TEST(ViaStages, FanoutIsGivenTheBoardsEdgeWithoutADefinition) {
    Board b = CopperFixture::board(20, 20);
    b.edge = {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}};
    Script s;
    detail::Engines e = s.engines();
    std::vector<AIBoardDefinition::Ring> given;
    e.fanout = [&](const Board&, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules&,
                   const AIFanout::Options&) {
        given.push_back(d.hasOutline ? d.outline : AIBoardDefinition::Ring{});
        return AIFanout::Plan{};
    };
    detail::runWith(b, {}, {}, {}, {}, layoutfix::parsedOptions({{"stages", "vias"}, {"engine", "v2"}}), {}, e);
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0].size(), b.edge.size());
}

} // namespace

#include "layout/route_stage_detail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "route/second_router.h"

using namespace AIPcbLayout;
using AIBoardDefinition::Severity;
using AIPcbMetrics::Board;
using AIPcbRouter::Cause;
using AIPcbRouter::Result;

namespace {

using layoutfix::trace;

Board::Via via(const std::string& net, double x, double y, int id = -1) {
    Board::Via v;
    v.net = net;
    v.x = x;
    v.y = y;
    v.id = id;
    return v;
}

bool hasTrace(const Board& b, const std::string& net) {
    return std::any_of(b.traces.begin(), b.traces.end(), [&](const Board::Trace& t) { return t.net == net; });
}

TEST(RepairHelpers, TakeOutRemovesOneEqualLibraryCopperEach) {
    Board b;
    b.traces = {trace("A", {{0, 0}, {5, 0}}, 0.25, 4), trace("A", {{0, 0}, {5, 0}}), trace("A", {{0, 0}, {5, 0}}),
                trace("B", {{0, 0}, {5, 0}}), trace("A", {{0, 0}, {5, 0.001}})};
    b.vias = {via("A", 1, 1, 3), via("A", 1, 1), via("A", 1 + 2e-9, 1), via("B", 1, 1)};
    // The given copper: a width off by less than 1e-9 still matches; one copy removes one.
    detail::takeOut(b, {trace("A", {{0, 0}, {5, 0}}, 0.25 + 5e-10)}, {via("A", 1 + 5e-10, 1), via("A", 1, 1)});
    ASSERT_EQ(b.traces.size(), 4u);
    EXPECT_EQ(b.traces[0].id, 4); // host copper stays even when equal
    EXPECT_EQ(b.traces[1].net, "A");
    EXPECT_EQ(b.traces[2].net, "B");
    EXPECT_EQ(b.traces[3].points.back().second, 0.001);
    ASSERT_EQ(b.vias.size(), 3u);
    EXPECT_EQ(b.vias[0].id, 3);
    EXPECT_EQ(b.vias[1].x, 1 + 2e-9); // beyond 1e-9: not the given via
    EXPECT_EQ(b.vias[2].net, "B");
}

TEST(RepairHelpers, LengthsNetsClearancesAndHeartbeat) {
    const std::vector<Board::Trace> traces = {trace("A", {{0, 0}, {3, 4}, {3, 10}}), trace("B", {{0, 0}, {1, 0}}),
                                              trace("A", {{7, 7}})};
    EXPECT_DOUBLE_EQ(detail::copperLength(traces, {"A"}), 11.0);
    EXPECT_DOUBLE_EQ(detail::copperLength(traces, {"C"}), 0.0);

    AIPcbRules::Rules rules;
    rules.fab.spaceMm = 0.15;
    AIPcbRules::NetClass wide;
    wide.name = "wide";
    wide.clearanceMm = 0.4;
    rules.classes = {AIPcbRules::NetClass{}, wide};
    rules.assignments["HV"] = "wide";
    const auto need = detail::classClearance(rules);
    EXPECT_DOUBLE_EQ(need("A", "B"), 0.2);
    EXPECT_DOUBLE_EQ(need("A", "HV"), 0.4);
    rules.fab.spaceMm = 0.3;
    EXPECT_DOUBLE_EQ(need("A", "B"), 0.3);

    bool stopped = false;
    std::vector<AIPcbRouter::Frame> seen;
    bool answer = true;
    const detail::RouterProgress progress = [&](const AIPcbRouter::Frame& f) {
        seen.push_back(f);
        return answer;
    };
    const auto beat = detail::hearStop(progress, stopped);
    AIPcbRouter::Frame inner;
    inner.stage = "negotiate";
    inner.fraction = 0.3;
    inner.text = "net A";
    inner.traces = {trace("A", {{0, 0}, {1, 0}})};
    EXPECT_TRUE(beat(inner));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].stage, "route");
    EXPECT_EQ(seen[0].fraction, 1.0);
    EXPECT_TRUE(seen[0].text.empty() && seen[0].traces.empty() && seen[0].nets.empty());
    answer = false;
    EXPECT_FALSE(beat(inner));
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(beat(inner));
    EXPECT_EQ(seen.size(), 2u); // once stopped, the callback is not asked again

    bool quiet = false;
    const detail::RouterProgress none;
    EXPECT_TRUE(detail::hearStop(none, quiet)(inner));
    quiet = true;
    EXPECT_FALSE(detail::hearStop(none, quiet)(inner));
}

// A board with nets A, B and C running left to right at y 10, 20 and 30; A is unjoined, B's
// track (laid by the router) took its way.
struct RepairBoard {
    Proposal proposal;
    AIBoardDefinition::Definition definition;
    AIPcbRules::Rules rules;
    AIPcbRouter::Options router;

    // What the scripted second router is asked, and the copper its main passes lay.
    struct Call {
        AIPcbRouter::Options options;
        Board board;
    };
    std::vector<Call> second;
    std::vector<Call> grid;
    std::vector<std::vector<Board::Via>> mainVias; // the vias of each main pass, in turn
    int openWhileNoA = 1;                          // probe: connections of A open until A has copper
    std::vector<Result::Unjoined> mainLeaves;      // what each main pass leaves unjoined
    std::vector<Result::Line> mainUnrouted;
    std::vector<Result::Unjoined> probeLeaves; // what the probe finds open besides A, of the nets asked
    Result gridResult;
    int probes = 0;

    RepairBoard() {
        Board& b = proposal.board;
        b = CopperFixture::board();
        for (const auto& [net, y] : std::vector<std::pair<std::string, double>>{{"A", 10}, {"B", 20}, {"C", 30}}) {
            CopperFixture::addPad(b, "L" + net, net, 10, y);
            CopperFixture::addPad(b, "R" + net, net, 30, y);
        }
        Result& r = proposal.routing;
        r.traces = {trace("B", {{10, 20}, {30, 20}}), trace("C", {{10, 30}, {30, 30}})};
        b.traces = r.traces;
        r.connections = 3;
        r.routed = 2;
        r.trackMm = 40;
        r.unjoined = {{"A", "LA.1", Cause::Congested, "tracks of B, Z took the way"}};
        r.unrouted = {{"A", "A: LA.1 to RA.1"}};
        AIBoardDefinition::Finding f;
        f.level = Severity::Warning;
        f.code = "router: unrouted";
        f.fix = "move U1";
        r.findings = {f};
        r.summary = "routed 2 of 3";
    }

    detail::RouteEngines engines() {
        detail::RouteEngines e;
        e.count = [this](const Board& b, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                         const AIPcbRouter::Options& o) {
            ++probes;
            const auto asked = [&](const std::string& net) {
                return std::find(o.nets.begin(), o.nets.end(), net) != o.nets.end();
            };
            std::vector<AIRoute::OpenEnd> open;
            if (asked("A") && !hasTrace(b, "A"))
                for (int k = 0; k < openWhileNoA; ++k) open.push_back({"A", "RA.1"});
            for (const auto& u : probeLeaves)
                if (asked(u.net)) open.push_back({u.net, u.end});
            return open;
        };
        e.second = [this](const Board& b, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                          const AIPcbRouter::Options& o, const AIPcbRouter::Progress& progress) {
            Result r;
            second.push_back({o, b});
            if (progress) progress({});
            if (std::find(o.nets.begin(), o.nets.end(), "A") != o.nets.end())
                r.traces.push_back(trace("A", {{10, 10}, {30, 10}}));
            if (std::find(o.nets.begin(), o.nets.end(), "B") != o.nets.end())
                r.traces.push_back(trace("B", {{10, 20}, {20, 21}, {30, 20}}));
            const std::size_t k = second.size() - 1;
            if (k < mainVias.size()) r.vias = mainVias[k];
            r.unjoined = mainLeaves;
            r.unrouted = mainUnrouted;
            return r;
        };
        e.grid = [this](const Board& b, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                        const AIPcbRouter::Options& o, const AIPcbRouter::Progress&) {
            grid.push_back({o, b});
            return gridResult;
        };
        return e;
    }

    std::vector<AIPcbRouter::Frame> frames;
    bool stopped = false;
    void repair(double budget) {
        const detail::RouterProgress progress = [this](const AIPcbRouter::Frame& f) {
            frames.push_back(f);
            return true;
        };
        detail::repairAfter(proposal, definition, rules, router, progress, stopped, budget, engines());
    }
};

TEST(RepairAfter, KeptRoundRelaysTheNetsInTheWay) {
    RepairBoard f;
    f.proposal.board.traces.push_back(trace("B", {{10, 20}, {10, 25}}, 0.25, 7)); // host copper of a victim
    f.proposal.routing.traces.push_back(trace("C", {{30, 30}, {35, 30}}, 0.25, 9));
    f.proposal.board.traces.push_back(f.proposal.routing.traces.back()); // a kept track listed in the result
    f.repair(120);

    ASSERT_EQ(f.second.size(), 1u); // one main pass; the round joined A
    const AIPcbRouter::Options& o = f.second[0].options;
    EXPECT_EQ(o.nets, (std::vector<std::string>{"A", "B"})); // Z has no tracks: not a victim
    EXPECT_EQ(o.firstNets, std::vector<std::string>{"A"});
    EXPECT_EQ(o.engine, "v2");
    EXPECT_DOUBLE_EQ(o.timeLimitS, 30);
    // The candidate held no B track of the router's, but kept the host one.
    int bTracks = 0;
    for (const auto& t : f.second[0].board.traces) bTracks += t.net == "B" ? 1 : 0;
    EXPECT_EQ(bTracks, 1);
    EXPECT_TRUE(f.grid.empty());

    const Result& r = f.proposal.routing;
    EXPECT_EQ(r.routed, 3);
    EXPECT_TRUE(r.unjoined.empty());
    EXPECT_TRUE(r.unrouted.empty());
    EXPECT_TRUE(r.findings.empty()); // every connection joined: the unrouted finding goes
    EXPECT_EQ(r.summary, "routed 2 of 3; repair: 1 connection(s) joined by routing the ones left first (2 net(s) laid again)");
    ASSERT_EQ(r.traces.size(), 4u);
    EXPECT_EQ(r.traces[0].net, "C");
    EXPECT_EQ(r.traces[1].id, 9);
    EXPECT_EQ(r.traces[2].net, "A");
    EXPECT_EQ(r.traces[3].points.size(), 3u);
    EXPECT_NEAR(r.trackMm, 40 + 20 + (std::hypot(10, 1) * 2 - 20), 1e-9);
    EXPECT_TRUE(std::any_of(f.proposal.board.traces.begin(), f.proposal.board.traces.end(),
                            [](const Board::Trace& t) { return t.id == 7; }));
    EXPECT_TRUE(hasTrace(f.proposal.board, "A"));

    ASSERT_FALSE(f.frames.empty());
    const AIPcbRouter::Frame& last = f.frames.back();
    EXPECT_EQ(last.stage, "route");
    EXPECT_EQ(last.fraction, 0.97);
    EXPECT_EQ(last.nets, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(last.traces.size(), 2u);
    EXPECT_EQ(last.text, "routed again with the 1 net(s) left first");
}

TEST(RepairAfter, NetsTheGridRouterNamesAreLaidAgain) {
    // Its "congested" line, and its search lines naming the nets whose copper its ways out come
    // too near.
    for (const auto& [cause, detail] : std::vector<std::pair<Cause, std::string>>{
             {Cause::Congested, "a way exists on an empty board; tracks of B took it"},
             {Cause::Search, "no way was found on the grid for a 0.25 mm track at 0.20 mm clearance between the ways "
                             "out of its pads and the net's that keep clear of the tracks and vias laid before it; "
                             "the others come too near those of B, Z"},
             {Cause::Search, "each way out of its pads for a 0.25 mm track at 0.20 mm clearance on the grid comes too "
                             "near tracks or vias laid before it, of Z, B"},
             {Cause::Search, "no way was found on the grid for a 0.25 mm track at 0.20 mm clearance that keeps the "
                             "clearance measured exactly; the ways it found come too near other copper, those of B, "
                             "Z; and copper of no net"}}) {
        SCOPED_TRACE(detail);
        RepairBoard f;
        f.proposal.routing.unjoined = {{"A", "LA.1", cause, detail}};
        f.repair(120);
        ASSERT_FALSE(f.second.empty());
        EXPECT_EQ(f.second[0].options.nets, (std::vector<std::string>{"A", "B"}));
    }
}

TEST(RepairAfter, NoRoundWhenNothingCanBeTried) {
    struct Case {
        const char* name;
        std::vector<Cause> causes;
        int open;
    };
    for (const Case& c : std::vector<Case>{{"walled in", {Cause::Walled, Cause::Enclosed, Cause::Outside}, 1},
                                           {"probe finds none open", {Cause::Congested}, 0}}) {
        RepairBoard f;
        f.proposal.routing.unjoined.clear();
        for (const auto& cause : c.causes) f.proposal.routing.unjoined.push_back({"A", "LA.1", cause, ""});
        f.openWhileNoA = c.open;
        const Proposal before = f.proposal;
        f.repair(120);
        EXPECT_TRUE(f.second.empty()) << c.name;
        EXPECT_EQ(f.proposal.routing.summary, before.routing.summary) << c.name;
        EXPECT_EQ(f.proposal.routing.findings.size(), 1u) << c.name;
        EXPECT_TRUE(f.frames.empty()) << c.name;
    }
}

// The second router's walled line of A between two pads, a keepout wall across its way from the
// board's top: down the whole board (a wall of the board its search covered) or 30 mm down a
// 40 mm board (a wall the region it searched ends short of). Repair reads the first as a wall
// and tries the second.
TEST(RepairAfter, ASecondRouterWalledLineIsTriedWhereItsSearchLeftTheBoardUnsearched) {
    for (const auto& [height, tried] : std::vector<std::pair<double, bool>>{{10, false}, {40, true}}) {
        SCOPED_TRACE(height);
        Board b = CopperFixture::board(20, height);
        b.copperLayers = 1;
        CopperFixture::addPad(b, "LA", "A", 3, 5, 0.6, 0.6);
        CopperFixture::addPad(b, "RA", "A", 17, 5, 0.6, 0.6);
        AIBoardDefinition::Definition d;
        d.hasOutline = true;
        d.outline = {{0, 0}, {20, 0}, {20, height}, {0, height}};
        AIBoardDefinition::Keepout wall;
        const double end = std::min(height + 1, 30.0);
        wall.ring = {{9, -1}, {10, -1}, {10, end}, {9, end}};
        wall.noCopper = true;
        d.keepouts.push_back(wall);
        const Result line = AIRoute::route(b, d, CopperFixture::oneLayer(), {}, {});
        ASSERT_EQ(line.unjoined.size(), 1u);
        ASSERT_EQ(line.unjoined[0].cause, Cause::Walled);
        RepairBoard f;
        f.proposal.routing.unjoined = {{"A", "LA.1", Cause::Walled, line.unjoined[0].detail}};
        f.repair(120);
        EXPECT_EQ(!f.second.empty(), tried) << line.unjoined[0].detail;
    }
}

TEST(RepairAfter, RoundWithAViaTooCloseIsRejectedAndTheNextStartsAfresh) {
    RepairBoard f;
    // The first main pass puts an A via on C's track; the second lays clean copper.
    f.mainVias = {{via("A", 20, 30)}, {}};
    f.repair(120);
    ASSERT_EQ(f.second.size(), 2u);
    // Round two starts from the unchanged board: no A copper, no A via.
    EXPECT_FALSE(hasTrace(f.second[1].board, "A"));
    EXPECT_TRUE(f.second[1].board.vias.empty());
    EXPECT_TRUE(f.proposal.board.vias.empty());
    EXPECT_TRUE(hasTrace(f.proposal.board, "A"));
    EXPECT_EQ(f.proposal.routing.routed, 3);
    EXPECT_NE(f.proposal.routing.summary.find("repair: 1 connection(s) joined"), std::string::npos);
}

TEST(RepairAfter, ReachWidensRoundByRoundAndEdgesCount) {
    RepairBoard f;
    // D's track ends exactly 1 mm above A's pad box (pad centres at y 10): inside the reach-1 box.
    f.proposal.routing.traces.push_back(trace("D", {{20, 9}, {20, 5}}));
    f.proposal.routing.traces.push_back(trace("E", {{20, 8.99}, {20, 8}}));
    f.proposal.board.traces = f.proposal.routing.traces;
    f.openWhileNoA = 1;
    f.mainVias = {{via("A", 20, 30)}, {via("A", 20, 30)}, {via("A", 20, 30)}}; // three rounds rejected
    f.repair(120);
    ASSERT_GE(f.second.size(), 3u);
    EXPECT_EQ(f.second[0].options.nets, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(f.second[1].options.nets, (std::vector<std::string>{"A", "B", "D"}));
    EXPECT_EQ(f.second[2].options.nets, (std::vector<std::string>{"A", "B", "D", "E"}));
}

TEST(RepairAfter, RoundsThatJoinNothingAreCountedInTheSentence) {
    RepairBoard f;
    f.openWhileNoA = 1;
    // Every main pass breaks clearance; after three rounds the probe finds nothing open.
    f.mainVias = std::vector<std::vector<Board::Via>>(5, {via("A", 20, 30)});
    detail::RouteEngines e = f.engines();
    const auto count = e.count;
    e.count = [&](const Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                  const AIPcbRouter::Options& o) {
        return f.probes >= 6 ? std::vector<AIRoute::OpenEnd>{} : count(b, d, r, o);
    };
    detail::repairAfter(f.proposal, f.definition, f.rules, f.router, {}, f.stopped, 120, e);
    EXPECT_EQ(f.second.size(), 3u);
    EXPECT_EQ(f.proposal.routing.summary,
              "routed 2 of 3; repair: routing the 1 connection(s) left first, in 3 round(s), joined none");
    EXPECT_EQ(f.proposal.routing.findings.size(), 1u); // nothing joined: the finding stands
    EXPECT_FALSE(hasTrace(f.proposal.board, "A"));
}

TEST(RepairAfter, FindingListsTenLinesAndTheGridRouterTriesTheRest) {
    RepairBoard f;
    for (int i = 0; i < 12; ++i) f.mainUnrouted.push_back({"B", "B: line " + std::to_string(i)});
    f.mainLeaves = {{"B", "LB.1", Cause::Congested, ""}, {"B", "RB.1", Cause::Congested, ""}};
    f.gridResult.unjoined = {{"B", "LB.1", Cause::Congested, ""}};
    f.probeLeaves = {{"B", "LB.1", Cause::Time, ""}};
    f.gridResult.unrouted = f.mainUnrouted;
    f.gridResult.unrouted.push_back({"B", "B: line 12"});
    f.gridResult.unrouted.push_back({"B", "B: line 13"});
    f.repair(120);
    ASSERT_GE(f.grid.size(), 1u); // B stays open, so a second round tries it again
    EXPECT_EQ(f.grid[0].options.engine, "grid");
    EXPECT_EQ(f.grid[0].options.nets, std::vector<std::string>{"B"});
    EXPECT_TRUE(f.grid[0].options.firstNets.empty());
    const Result& r = f.proposal.routing;
    ASSERT_EQ(r.unjoined.size(), 1u); // the grid router left fewer: its outcome stands
    ASSERT_EQ(r.findings.size(), 1u);
    const AIBoardDefinition::Finding& finding = r.findings[0];
    EXPECT_EQ(finding.code, "router: unrouted");
    EXPECT_EQ(finding.subject, "router");
    EXPECT_EQ(finding.level, Severity::Warning);
    EXPECT_EQ(finding.fix, "move U1");
    std::string text;
    for (int i = 0; i < 10; ++i) text += (i ? "; B: line " : "B: line ") + std::to_string(i);
    EXPECT_EQ(finding.text, text + "; +4 more");
}

TEST(RepairAfter, BudgetBoundsTheInnerRouters) {
    struct Case {
        double budget;
        double fill; // 0: the fill pass is not asked
        double main;
        std::size_t calls;
    };
    // The main pass takes half of what is left, so that the grid router has the rest.
    for (const Case& c : std::vector<Case>{{120, 20, 30, 2}, {60, 20, 30, 2}, {12, 12, 6, 2}, {2, 2, 1, 2}, {-1, 0, 0, 0}}) {
        RepairBoard f;
        f.rules.layers = {CopperFixture::layer(0, 0, {}, "A"), CopperFixture::layer(31, 0)};
        f.repair(c.budget);
        ASSERT_EQ(f.second.size(), c.calls) << c.budget;
        if (c.calls == 0) continue;
        EXPECT_EQ(f.second[0].options.nets, std::vector<std::string>{"A"}) << c.budget;
        EXPECT_TRUE(f.second[0].options.firstNets.empty());
        EXPECT_NEAR(f.second[0].options.timeLimitS, c.fill, 0.5) << c.budget;
        EXPECT_NEAR(f.second[1].options.timeLimitS, c.main, 0.5) << c.budget;
        EXPECT_LE(f.second[1].options.timeLimitS, c.budget); // never past the pass's budget
    }
}

// A round that joins nothing new is rejected and the next reach still has its turn; under a
// count budget the pass reads no clock, so it runs even with no seconds given.
TEST(RepairAfter, ARoundThatJoinsNothingLeavesTheNextReachItsTurnAndCountsReplaceSeconds) {
    struct Case {
        const char* name;
        double budget;
        std::int64_t expansions;
        int laysAFrom; // the main pass from which A is laid; -1: never
        std::size_t calls;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {"nothing joined", 120, 0, -1, 5, "repair: routing the 1 connection(s) left first, in 5 round(s), joined none"},
        {"joined in the second round", 120, 0, 1, 2,
         "repair: 1 connection(s) joined by routing the ones left first (2 net(s) laid again)"},
        {"joined in the second round, count budget", 120, 5000, 1, 2,
         "repair: 1 connection(s) joined by routing the ones left first (2 net(s) laid again)"},
        {"count budget, no seconds", -1, 5000, 0, 1,
         "repair: 1 connection(s) joined by routing the ones left first (2 net(s) laid again)"},
        {"no seconds, no count", -1, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        RepairBoard f;
        f.router.expansionLimit = c.expansions;
        detail::RouteEngines e = f.engines();
        const auto second = e.second;
        e.second = [&](const Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                       const AIPcbRouter::Options& o, const AIPcbRouter::Progress& p) {
            if (c.laysAFrom >= 0 && f.second.size() >= static_cast<std::size_t>(c.laysAFrom))
                return second(b, d, r, o, p);
            f.second.push_back({o, b});
            Result none;
            none.unjoined = {{"A", "LA.1", Cause::Congested, ""}};
            return none;
        };
        detail::repairAfter(f.proposal, f.definition, f.rules, f.router, {}, f.stopped, c.budget, e);
        EXPECT_EQ(f.second.size(), c.calls) << c.name;
        EXPECT_EQ(hasTrace(f.proposal.board, "A"), c.laysAFrom >= 0 && c.calls > 0) << c.name;
        const std::string& summary = f.proposal.routing.summary;
        if (c.sentence.empty()) {
            EXPECT_EQ(summary, "routed 2 of 3") << c.name;
        } else {
            EXPECT_EQ(summary, "routed 2 of 3; " + c.sentence) << c.name;
        }
    }
}

// The run asked for A, B and C; G is poured on a signal layer and its pour is torn. A round
// lays G again beside A and B, but counts, credits and records only the run's own connections.
TEST(RepairAfter, ARoundCountsTheRunsOwnConnectionsNotAPourOutsideIt) {
    struct Case {
        const char* name;
        std::vector<std::string> asked;
        int connections, routedBefore;
        int tornBefore, tornAfter; // G's open ends before the round and once it laid A
        int routed;
        std::size_t rounds;
        const char* sentence;
    };
    const std::vector<Case> cases = {
        {"pour outside the run joined",
         {"A", "B", "C"},
         3,
         2,
         2,
         0,
         3,
         1,
         "repair: 1 connection(s) joined by routing the ones left first (2 net(s) laid again)"},
        {"pour outside the run left torn",
         {"A", "B", "C"},
         3,
         2,
         1,
         1,
         3,
         1,
         "repair: 1 connection(s) joined by routing the ones left first (2 net(s) laid again)"},
        {"pour outside the run torn further",
         {"A", "B", "C"},
         3,
         2,
         1,
         2,
         2,
         5,
         "repair: routing the 1 connection(s) left first, in 5 round(s), joined none"},
        {"pour of the run joined",
         {},
         5,
         2,
         2,
         0,
         5,
         1,
         "repair: 3 connection(s) joined by routing the ones left first (2 net(s) laid again)"},
    };
    const auto asks = [](const AIPcbRouter::Options& o, const char* net) {
        return std::find(o.nets.begin(), o.nets.end(), net) != o.nets.end();
    };
    for (const Case& c : cases) {
        RepairBoard f;
        f.router.nets = c.asked;
        f.proposal.routing.connections = c.connections;
        f.proposal.routing.routed = c.routedBefore;
        f.proposal.routing.summary.clear();
        f.rules.layers = {CopperFixture::layer(0, 0, {}, "G"), CopperFixture::layer(31, 0)};
        detail::RouteEngines e = f.engines();
        const auto count = e.count;
        e.count = [&](const Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                      const AIPcbRouter::Options& o) {
            AIRoute::OpenCount open = count(b, d, r, o);
            if (!asks(o, "G")) return open;
            for (int k = 0; k < (hasTrace(b, "A") ? c.tornAfter : c.tornBefore); ++k)
                open.ends.push_back({"G", "U9.1"});
            return open;
        };
        const auto second = e.second;
        e.second = [&](const Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                       const AIPcbRouter::Options& o, const AIPcbRouter::Progress& p) {
            Result laid = second(b, d, r, o, p);
            if (asks(o, "G") && c.tornAfter > 0) {
                laid.unjoined.push_back({"G", "U9.1", Cause::Congested, ""});
                laid.unrouted.push_back({"G", "G: U9.1 not joined (congested)"});
            }
            return laid;
        };
        detail::repairAfter(f.proposal, f.definition, f.rules, f.router, {}, f.stopped, 120, e);

        const Result& routing = f.proposal.routing;
        // The routers still lay the pour's net again beside the nets in the way.
        ASSERT_EQ(f.second.size(), c.rounds) << c.name;
        EXPECT_EQ(f.second[0].options.nets, (std::vector<std::string>{"A", "B", "G"})) << c.name;
        EXPECT_EQ(routing.routed, c.routed) << c.name;
        EXPECT_EQ(routing.summary, c.sentence) << c.name;
        EXPECT_EQ(hasTrace(f.proposal.board, "A"), c.routed > c.routedBefore) << c.name;
        for (const auto& u : routing.unjoined) EXPECT_EQ(u.net, "A") << c.name;
        for (const auto& line : routing.unrouted) EXPECT_EQ(line.net, "A") << c.name << ": " << line.text;
        EXPECT_TRUE(routing.findings.size() <= 1 && (routing.findings.empty() || routing.findings[0].fix == "move U1"))
            << c.name;
    }
}

// A joined count the merge would take past 0 or the connections is held within them and said.
TEST(RepairAfter, AJoinedCountPastItsBoundsIsHeldAndSaid) {
    using Joined = detail::Merge::Joined;
    struct Case {
        Joined joined;
        int laidRouted, openBefore, openAfter;
        int connections, routed;
        const char* said; // empty: no finding
    };
    const std::vector<Case> cases = {
        {Joined::ByChange, 0, 3, 0, 3, 3,
         "the passes after routing came to 5 of 3 connection(s) joined; the joined count is given as 3"},
        {Joined::ByChange, 0, 0, 4, 3, 0,
         "the passes after routing came to -2 of 3 connection(s) joined; the joined count is given as 0"},
        {Joined::ByChange, 0, 1, 0, 3, 3, ""},
        {Joined::FromOpen, 0, 0, 5, 3, 0,
         "the passes after routing came to -2 of 3 connection(s) joined; the joined count is given as 0"},
        {Joined::FromOpen, 0, 0, 1, 3, 2, ""},
        {Joined::CountedIn, 2, 0, 0, 5, 4, ""},
    };
    for (const Case& c : cases) {
        Result run;
        run.connections = 3;
        run.routed = 2;
        Result laid;
        laid.routed = c.laidRouted;
        detail::merge(run, laid, {.joined = c.joined, .openBefore = c.openBefore, .openAfter = c.openAfter});
        EXPECT_EQ(run.connections, c.connections) << c.said;
        EXPECT_EQ(run.routed, c.routed) << c.said;
        if (std::string(c.said).empty()) {
            EXPECT_TRUE(run.findings.empty());
            continue;
        }
        ASSERT_EQ(run.findings.size(), 1u) << c.said;
        EXPECT_EQ(run.findings[0].code, "layout: joined count out of bounds");
        EXPECT_EQ(run.findings[0].level, Severity::Warning);
        EXPECT_EQ(run.findings[0].text, c.said);
    }
}

TEST(RepairAfter, StopFromTheCallbackEndsThePass) {
    RepairBoard f;
    f.mainVias = std::vector<std::vector<Board::Via>>(5, {via("A", 20, 30)});
    int asked = 0;
    const detail::RouterProgress progress = [&](const AIPcbRouter::Frame&) { return ++asked < 1; };
    detail::repairAfter(f.proposal, f.definition, f.rules, f.router, progress, f.stopped, 120, f.engines());
    EXPECT_TRUE(f.stopped);
    EXPECT_EQ(f.second.size(), 1u); // the heartbeat stopped the first round's router
}

} // namespace

namespace {

TEST(RepairAfter, RealRoutersJoinWhatTheRouteStageLeft) {
    Proposal p;
    p.board = CopperFixture::board();
    CopperFixture::addPad(p.board, "U1", "A", 10, 10);
    CopperFixture::addPad(p.board, "U2", "A", 30, 10);
    CopperFixture::addPad(p.board, "U3", "B", 20, 5);
    CopperFixture::addPad(p.board, "U4", "B", 20, 15);
    BvTest::addRatsnest(p.board);
    p.routing.connections = 2;
    p.routing.unjoined = {{"A", "U1.1", Cause::Congested, ""}, {"B", "U3.1", Cause::Congested, ""}};
    p.routing.unrouted = {{"A", "A: U1.1 to U2.1"}, {"B", "B: U3.1 to U4.1"}};
    AIPcbRules::Rules rules = CopperFixture::rules({CopperFixture::layer(0, 0), CopperFixture::layer(31, 0)});
    AIBoardDefinition::Definition definition;
    bool stopped = false;
    detail::repairAfter(p, definition, rules, AIPcbRouter::Options{}, {}, stopped, 20);
    EXPECT_EQ(p.routing.routed, 2);
    EXPECT_TRUE(p.routing.unjoined.empty());
    EXPECT_TRUE(p.routing.unrouted.empty());
    EXPECT_TRUE(hasTrace(p.board, "A") && hasTrace(p.board, "B"));
    EXPECT_EQ(p.routing.traces.size(), p.board.traces.size());
    EXPECT_GT(p.routing.trackMm, 30.0);
    EXPECT_NE(p.routing.summary.find("repair: 2 connection(s) joined"), std::string::npos);
}

} // namespace

TEST(RepairAfter, RecordsAreSettledOnWhatTheBoardLeavesOpen) {
    // The grid router keeps one record for a net it takes back whole (A, 3 ends open) and none
    // for a net it does not route (P, carried by a plane); D it joined; E is no net of the pass.
    const std::vector<Result::Unjoined> grid = {{"A", "", Cause::Clearance, "0.1 mm from B"},
                                                {"D", "U1.2", Cause::Congested, ""}};
    const std::vector<Result::Line> gridLines = {{"A", "A: broke clearance at 0.1 mm from B; left unrouted"},
                                                 {"D", "D: U1.2"}};
    // The second router's three records of A are as many as the board leaves open, but the grid
    // router, which routed A after it, speaks for A.
    const std::vector<Result::Unjoined> second = {{"A", "U1.1", Cause::Time, ""},
                                                  {"A", "U2.1", Cause::Time, ""},
                                                  {"A", "U3.1", Cause::Time, ""},
                                                  {"P", "U9.4", Cause::Walled, "no way out"},
                                                  {"D", "U1.2", Cause::Time, ""}};
    const std::vector<Result::Line> secondLines = {
        {"A", "A: U1.1"}, {"A", "A: U2.1"}, {"A", "A: U3.1"}, {"P", "P: U9.4 not joined (walled)"}, {"D", "D: U1.2"}};
    const std::vector<AIRoute::OpenEnd> open = {
        {"A", "U1.1"}, {"A", "U2.1"}, {"A", "U3.1"}, {"P", "U9.4"}, {"E", "U7.1"}};
    Result routing;
    routing.unjoined = {{"E", "U7.1", Cause::Search, ""}, {"A", "U1.1", Cause::Time, ""}};
    routing.unrouted = {{"E", "E: U7.1"}, {"A", "A: U1.1"}};
    detail::merge(routing, {},
                  {.records = detail::Merge::Records::Settled,
                   .recordNets = {"A", "D", "P"},
                   .sources = {{grid, gridLines}, {second, secondLines}},
                   .open = open});

    const std::vector<std::string> want = {"E U7.1 search", "A U1.1 clearance", "A U2.1 clearance", "A U3.1 clearance",
                                           "P U9.4 walled"};
    std::vector<std::string> got;
    for (const auto& u : routing.unjoined) got.push_back(u.net + " " + u.end + " " + AIPcbRouter::causeName(u.cause));
    EXPECT_EQ(got, want);
    EXPECT_EQ(routing.unjoined[1].detail, "0.1 mm from B");
    EXPECT_EQ(routing.unrouted, (std::vector<Result::Line>{{"E", "E: U7.1"},
                                                           {"A", "A: U1.1 not joined (clearance: 0.1 mm from B)"},
                                                           {"A", "A: U2.1 not joined (clearance: 0.1 mm from B)"},
                                                           {"A", "A: U3.1 not joined (clearance: 0.1 mm from B)"},
                                                           {"P", "P: U9.4 not joined (walled)"}}));
}

// The grid router's one record of a net it took back whole names no end: where the board leaves
// the net one end open, that end has the record, with its cause and words.
TEST(RepairAfter, ARecordOfANetTakenBackWholeGivesWayToItsOpenEnd) {
    const std::vector<Result::Unjoined> grid = {{"GND", "", Cause::Clearance, "0.1 mm from B"}};
    const std::vector<Result::Line> gridLines = {{"GND", "GND: broke clearance at 0.1 mm from B; left unrouted"}};
    Result routing;
    routing.unjoined = grid;
    routing.unrouted = gridLines;
    detail::merge(routing, {},
                  {.records = detail::Merge::Records::Settled,
                   .recordNets = {"GND"},
                   .sources = {{grid, gridLines}},
                   .open = {{"GND", "U3.4"}}});
    ASSERT_EQ(routing.unjoined.size(), 1u);
    EXPECT_EQ(routing.unjoined[0].end, "U3.4");
    EXPECT_EQ(routing.unjoined[0].cause, Cause::Clearance);
    EXPECT_EQ(routing.unrouted,
              (std::vector<Result::Line>{{"GND", "GND: U3.4 not joined (clearance: 0.1 mm from B)"}}));
}

// A net's records are its own, whatever its name holds: the lines of nets "A" and "A: B" are
// each kept, dropped or written once, by the net beside them.
TEST(RepairAfter, RecordsOfNetsAAndABStayWithTheirNet) {
    using Records = detail::Merge::Records;
    const Result::Unjoined a{"A", "U1.1", Cause::Search, ""}, ab{"A: B", "U2.1", Cause::Search, ""};
    const Result::Line aLine{"A", "A: U1.1 not joined (search)"}, abLine{"A: B", "A: B: U2.1 not joined (search)"};
    const Result::Unjoined fresh{"A", "U3.1", Cause::Congested, ""};
    const Result::Line freshLine{"A", "A: U3.1 not joined (congested)"};
    struct Case {
        const char* name;
        Records records;
        std::set<std::string> nets;
        std::vector<AIRoute::OpenEnd> open;
        std::vector<Result::Line> want;
    };
    const std::vector<Case> cases = {
        {"A's records laid again", Records::Laid, {"A"}, {}, {abLine, freshLine}},
        {"both settled", Records::Settled, {"A", "A: B"}, {{"A", "U1.1"}, {"A: B", "U2.1"}}, {aLine, abLine}},
        {"A settled, A: B left", Records::Settled, {"A"}, {{"A", "U1.1"}}, {abLine, aLine}},
        {"A's open ends after a take-back", Records::OpenBefore, {"A"}, {{"A", "U1.1"}}, {abLine, aLine}},
    };
    for (const Case& c : cases) {
        Result routing;
        routing.unjoined = {a, ab};
        routing.unrouted = {aLine, abLine};
        const std::vector<Result::Unjoined> sourceUnjoined = routing.unjoined;
        const std::vector<Result::Line> sourceLines = routing.unrouted;
        Result laid;
        if (c.records == Records::Laid) {
            laid.unjoined = {fresh};
            laid.unrouted = {freshLine};
        }
        detail::merge(
            routing, laid,
            {.records = c.records, .recordNets = c.nets, .sources = {{sourceUnjoined, sourceLines}}, .open = c.open});
        EXPECT_EQ(routing.unrouted, c.want) << c.name;
        EXPECT_EQ(routing.unrouted.size(), routing.unjoined.size()) << c.name;
    }

    // Through a repair round: A is joined, the walled-in "A: B" keeps its record and its line.
    RepairBoard f;
    f.proposal.routing.unjoined.push_back(ab);
    f.proposal.routing.unjoined.back().cause = Cause::Walled;
    f.proposal.routing.unrouted.push_back({"A: B", "A: B: U2.1 not joined (walled)"});
    f.repair(120);
    ASSERT_EQ(f.proposal.routing.unjoined.size(), 1u);
    EXPECT_EQ(f.proposal.routing.unjoined[0].net, "A: B");
    EXPECT_EQ(f.proposal.routing.unrouted, (std::vector<Result::Line>{{"A: B", "A: B: U2.1 not joined (walled)"}}));
}

#include "layout/route_stage_detail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/run_copper_check.h"
#include "route/pair_boards.h"
#include "route/route_checker.h"
#include "route/second_router.h"

using namespace AIPcbLayout;
using AIPcbMetrics::Board;
using AIPcbRouter::Cause;
using AIPcbRouter::Result;

namespace {

using layoutfix::trace;

bool has(const std::vector<std::string>& nets, const std::string& net) {
    return std::find(nets.begin(), nets.end(), net) != nets.end();
}

// The pair D+ / D- routed apart (50 % coupled, 0.10 mm skew); the scripted pair router lays it
// at 0.2 mm width, which the scripted measure reads as the re-laid pair.
struct PairBoard {
    Proposal proposal;
    AIBoardDefinition::Definition definition;
    AIPcbRules::Rules rules;
    AIPcbRouter::Options router;
    AIPcbPairs::Pair pair{"D+", "D-", 0.2, 0.3, 2.5, "", 0};
    std::vector<AIPcbPairs::Pair> pairs{pair};

    AIPcbQuality::PairStat oldStat{"D+", "D-", true, 20, 20, 10, 0.5, 0.1, 0.5};
    AIPcbQuality::PairStat newStat{"D+", "D-", true, 20, 20, 18, 0.9, 0.05, 0.5};
    std::vector<AIPcbPairs::Result> pairResults; // one an attempt; the last repeats
    std::vector<Board::Trace> relaid;            // what the second router lays
    std::vector<Result::Unjoined> secondLeaves;
    Result gridResult;
    bool gridAnswers = false; // false: the grid router leaves what it was given
    std::vector<Result::Unjoined> lastLeaves; // the probe of a board finds what its last router left
    std::vector<Result::Unjoined> probeFinds; // or, when set, this

    std::vector<AIPcbRouter::Options> secondCalls;
    int pairCalls = 0;
    int retunes = 0;

    PairBoard() {
        proposal.board = CopperFixture::board();
        Result& r = proposal.routing;
        r.traces = {trace("D+", {{10, 10}, {30, 10}}), trace("D-", {{10, 12}, {30, 12}})};
        r.connections = 4;
        r.routed = 4;
        r.trackMm = 40;
        proposal.board.traces = r.traces;
        AIPcbPairs::Result laid;
        laid.traces = {trace("D+", {{10, 10}, {30, 10}}, 0.2), trace("D-", {{10, 10.5}, {30, 10.5}}, 0.2)};
        laid.laid = {"D+ / D-: laid"};
        pairResults = {laid};
    }

    detail::RouteEngines engines() {
        detail::RouteEngines e;
        e.pairsFor = [this](const Board&, const AIPcbRules::Rules&) { return pairs; };
        e.measure = [this](const Board& b, const AIPcbQuality::Options& o) {
            AIPcbQuality::Report report;
            EXPECT_EQ(o.pairs.size(), 1u);
            EXPECT_TRUE(b.vias.empty() && b.parts.empty());
            const bool relaidPair =
                std::any_of(b.traces.begin(), b.traces.end(), [](const Board::Trace& t) { return t.width == 0.2; });
            if (!b.traces.empty()) report.pairStats.push_back(relaidPair ? newStat : oldStat);
            return report;
        };
        e.pairRoute = [this](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                             const std::vector<AIPcbPairs::Pair>& pairs, const std::string& style,
                             const AIPcbPairs::Limits&) {
            EXPECT_EQ(pairs.size(), 1u);
            EXPECT_EQ(style, router.routeStyle);
            const std::size_t k = std::min<std::size_t>(pairCalls++, pairResults.size() - 1);
            return pairResults[k];
        };
        e.retune = [this](Board&, const AIPcbRules::Rules&, const std::vector<AIPcbPairs::Pair>&,
                          AIPcbPairs::Result& result) {
            ++retunes;
            AIBoardDefinition::Finding f;
            f.code = "pairs: skew";
            result.findings.push_back(f);
            return 0;
        };
        e.count = [this](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                         const AIPcbRouter::Options& o) {
            std::vector<AIRoute::OpenEnd> open;
            for (const auto& u : probeFinds.empty() ? lastLeaves : probeFinds)
                if (has(o.nets, u.net)) open.push_back({u.net, u.end});
            return open;
        };
        e.second = [this](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                          const AIPcbRouter::Options& o, const AIPcbRouter::Progress& progress) {
            Result r;
            secondCalls.push_back(o);
            if (progress) progress({});
            for (const auto& t : relaid)
                if (has(o.nets, t.net)) r.traces.push_back(t);
            r.unjoined = secondLeaves;
            lastLeaves = secondLeaves;
            return r;
        };
        e.grid = [this](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                        const AIPcbRouter::Options&, const AIPcbRouter::Progress&) {
            if (gridAnswers) {
                lastLeaves = gridResult.unjoined;
                return gridResult;
            }
            Result same;
            same.unjoined = secondLeaves;
            return same;
        };
        return e;
    }

    std::vector<AIPcbRouter::Frame> frames;
    bool stopped = false;
    std::function<bool(const AIPcbRouter::Frame&)> answer = [](const AIPcbRouter::Frame&) { return true; };
    void run(double budget = 0) {
        const detail::RouterProgress progress = [this](const AIPcbRouter::Frame& f) {
            frames.push_back(f);
            return answer(f);
        };
        detail::pairsAfter(proposal, definition, rules, router, progress, stopped, budget, engines());
    }
};

std::string notLaidLine(const PairBoard& f) {
    return f.proposal.pairs.notLaid.empty() ? "" : f.proposal.pairs.notLaid.back();
}

TEST(PairsAfter, EachOutcomeHasItsLine) {
    struct Case {
        const char* name;
        std::function<void(PairBoard&)> set;
        std::string laid;    // expected line among the pairs laid, or empty
        std::string notLaid; // expected line among the pairs not laid, or empty
    };
    const std::string fanIns = "D+ / D-: laid as a pair, but with its fan-ins ";
    const std::vector<Case> cases = {
        {"routed and coupled: skipped", [](PairBoard& f) { f.oldStat.coupledFraction = 0.8; }, "", ""},
        {"copper the board had",
         [](PairBoard& f) {
             f.proposal.board.traces.push_back(trace("D-", {{0, 0}, {1, 0}}, 0.25, 5));
         },
         "", "D+ / D-: it has copper the board already had; left as routed"},
        {"both attempts fail alike",
         [](PairBoard& f) {
             f.pairResults = {AIPcbPairs::Result{{}, {}, {}, {"D+ / D-: no room"}, 0, {}}};
         },
         "", "D+ / D-: no room; left as routed"},
        {"attempts fail differently",
         [](PairBoard& f) {
             f.pairResults = {AIPcbPairs::Result{{}, {}, {}, {"D+ / D-: no room"}, 0, {}},
                              AIPcbPairs::Result{{}, {}, {}, {"D+ / D-: blocked at U1"}, 0, {}}};
         },
         "", "D+ / D-: no room; with the nets in its way moved: D+ / D-: blocked at U1; left as routed"},
        {"the pair router says nothing", [](PairBoard& f) { f.pairResults = {AIPcbPairs::Result{}}; }, "",
         "not laid; left as routed"},
        {"coupling 0.05 better", [](PairBoard& f) { f.newStat.coupledFraction = 0.55; }, "",
         fanIns + "55 % side by side, skew 0.05 mm (50 %, 0.10 mm as routed); left as routed"},
        {"coupling 0.1 better", [](PairBoard& f) { f.newStat.coupledFraction = 0.6; },
         "D+ / D-: laid again as a pair, 50 % -> 60 % side by side, skew 0.10 -> 0.05 mm", ""},
        {"skew grown beyond its limit", [](PairBoard& f) { f.newStat.skew = 3.0; }, "",
         fanIns + "90 % side by side, skew 3.00 mm (50 %, 0.10 mm as routed); left as routed"},
        {"skew grown within its limit", [](PairBoard& f) { f.newStat.skew = 2.0; },
         "D+ / D-: laid again as a pair, 50 % -> 90 % side by side, skew 0.10 -> 2.00 mm", ""},
        {"not measured as routed", [](PairBoard& f) { f.newStat.routed = false; }, "",
         fanIns + "90 % side by side, skew 0.05 mm (50 %, 0.10 mm as routed); left as routed"},
        {"fan-ins left unjoined",
         [](PairBoard& f) {
             f.secondLeaves = {{"D+", "U1.1", Cause::Congested, ""}};
         },
         "",
         "D+ / D-: laid as a pair, but routing again its fan-ins left 1 connection(s) unjoined, 0 before; left as "
         "routed"},
    };
    for (const Case& c : cases) {
        PairBoard f;
        c.set(f);
        f.run();
        const std::vector<std::string>& laid = f.proposal.pairs.laid;
        EXPECT_EQ(laid.empty() ? "" : laid.back(), c.laid) << c.name;
        EXPECT_EQ(notLaidLine(f), c.notLaid) << c.name;
        EXPECT_LE(laid.size() + f.proposal.pairs.notLaid.size(), 1u) << c.name;
    }
}

// The scripted second router of `e` also leaving one end of `net` open, with its record.
void leavingOpen(detail::RouteEngines& e, const std::string& net, const std::string& end) {
    e.second = [second = e.second, net, end](const Board& b, const AIBoardDefinition::Definition& d,
                                             const AIPcbRules::Rules& r, const AIPcbRouter::Options& o,
                                             const AIPcbRouter::Progress& p) {
        Result laid = second(b, d, r, o, p);
        laid.unjoined.push_back({net, end, Cause::Congested, ""});
        laid.unrouted.push_back({net, net + ": " + end + " not joined (congested)"});
        return laid;
    };
}

// The run routes D+ and D- only; the zone of Z under the pair is in two pieces. Z's copper is laid
// again beside the pair, but its connections are none of the run's: neither counted nor recorded.
TEST(PairsAfter, AZoneOfANetOutsideTheRunIsNotCountedIn) {
    struct Case {
        const char* name;
        bool tornBefore; // the zone is torn on the board before the pass, and with the pair laid again
        std::string laid, notLaid;
    };
    const std::vector<Case> cases = {
        {"torn before and after", true,
         "D+ / D-: laid again as a pair, 50 % -> 90 % side by side, skew 0.10 -> 0.05 mm", ""},
        {"torn by the pair", false, "",
         "D+ / D-: laid as a pair, but it left the zones under it of nets this run does not route in more pieces; "
         "left as routed"},
    };
    for (const Case& c : cases) {
        PairBoard f;
        f.router.nets = {"D+", "D-"};
        f.proposal.board.zones = {CopperFixture::zone("Z", 31, 15, 5, 25, 15)};
        detail::RouteEngines e = f.engines();
        e.count = [&](const Board& b, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                      const AIPcbRouter::Options& o) {
            const bool relaidPair =
                std::any_of(b.traces.begin(), b.traces.end(), [](const Board::Trace& t) { return t.width == 0.2; });
            std::vector<AIRoute::OpenEnd> open;
            if (has(o.nets, "Z") && (c.tornBefore || relaidPair)) open.push_back({"Z", "J1.1"});
            return open;
        };
        leavingOpen(e, "Z", "J1.1");
        detail::pairsAfter(f.proposal, f.definition, f.rules, f.router, {}, f.stopped, 0, e);

        ASSERT_FALSE(f.secondCalls.empty()) << c.name;
        EXPECT_EQ(f.secondCalls[0].nets, (std::vector<std::string>{"D+", "D-", "Z"})) << c.name;
        const std::vector<std::string>& laid = f.proposal.pairs.laid;
        EXPECT_EQ(laid.empty() ? "" : laid.back(), c.laid) << c.name;
        EXPECT_EQ(notLaidLine(f), c.notLaid) << c.name;
        const Result& r = f.proposal.routing;
        EXPECT_EQ(r.routed, 4) << c.name;
        EXPECT_TRUE(r.unjoined.empty() && r.unrouted.empty()) << c.name;
        EXPECT_TRUE(r.findings.empty()) << c.name;
    }
}

// The run routes D+ and D- only; a track of Q in the routing crosses the new pair copper. Q is
// laid again around the pair, but its connections are none of the run's: neither counted nor
// recorded, and the attempt refused only when it leaves Q in more pieces.
TEST(PairsAfter, ACrossedNetOutsideTheRunIsNotCountedIn) {
    struct Case {
        const char* name;
        bool dPlusOpen;  // D+ has one connection open before the pass
        bool tornBefore; // Q is open on the board before the pass, and with the pair laid again
        std::string laid, notLaid;
    };
    const std::string relaid = "D+ / D-: laid again as a pair, 50 % -> 90 % side by side, skew 0.10 -> 0.05 mm; "
                               "1 net(s) it crossed routed again";
    const std::vector<Case> cases = {
        {"D+ open before", true, true, relaid + "; 1 connection(s) joined that were not", ""},
        {"D+ joined before", false, true, relaid, ""},
        {"Q torn by the pair", false, false, "",
         "D+ / D-: laid as a pair, but it left the copper it crossed of nets this run does not route in more "
         "pieces; left as routed"},
    };
    for (const Case& c : cases) {
        PairBoard f;
        f.router.nets = {"D+", "D-"};
        Result& routing = f.proposal.routing;
        routing.traces.push_back(trace("Q", {{20, 5}, {20, 15}}));
        f.proposal.board.traces = routing.traces;
        if (c.dPlusOpen) {
            routing.routed = 3;
            routing.unjoined = {{"D+", "U1.1", Cause::Congested, ""}};
            routing.unrouted = {{"D+", "D+: U1.1 not joined (congested)"}};
        }
        f.relaid = {trace("Q", {{20, 5}, {5, 5}, {5, 15}, {20, 15}})};
        detail::RouteEngines e = f.engines();
        e.count = [&](const Board& b, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                      const AIPcbRouter::Options& o) {
            const bool qAround = std::any_of(b.traces.begin(), b.traces.end(), [](const Board::Trace& t) {
                return t.net == "Q" && t.points.size() == 4;
            });
            std::vector<AIRoute::OpenEnd> open;
            if (has(o.nets, "Q") && (c.tornBefore || qAround)) open.push_back({"Q", "U9.1"});
            return open;
        };
        leavingOpen(e, "Q", "U9.1");
        detail::pairsAfter(f.proposal, f.definition, f.rules, f.router, {}, f.stopped, 0, e);

        ASSERT_FALSE(f.secondCalls.empty()) << c.name;
        EXPECT_EQ(f.secondCalls[0].nets, (std::vector<std::string>{"D+", "D-", "Q"})) << c.name;
        const std::vector<std::string>& laid = f.proposal.pairs.laid;
        EXPECT_EQ(laid.empty() ? "" : laid.back(), c.laid) << c.name;
        EXPECT_EQ(notLaidLine(f), c.notLaid) << c.name;
        const Result& r = f.proposal.routing;
        EXPECT_EQ(r.routed, 4) << c.name;
        EXPECT_TRUE(std::none_of(r.unjoined.begin(), r.unjoined.end(), [](const Result::Unjoined& u) {
            return u.net == "Q";
        })) << c.name;
        EXPECT_TRUE(std::none_of(r.unrouted.begin(), r.unrouted.end(), [](const Result::Line& l) {
            return l.net == "Q";
        })) << c.name;
        if (!c.laid.empty()) {
            EXPECT_TRUE(r.unjoined.empty() && r.unrouted.empty()) << c.name;
            EXPECT_EQ(std::count_if(r.traces.begin(), r.traces.end(),
                                    [](const Board::Trace& t) { return t.net == "Q" && t.points.size() == 4; }),
                      1)
                << c.name; // Q laid again around the pair
        } else {
            EXPECT_EQ(r.traces.size(), 3u) << c.name; // a refused attempt changes nothing
        }
    }
}

TEST(PairsAfter, AcceptedPairRoutesTheCrossedNetAgainAndCountsZoneConnections) {
    PairBoard f;
    // Q crosses the new pair copper; a Z zone under it has two connections open.
    f.proposal.routing.traces.push_back(trace("Q", {{20, 5}, {20, 15}}));
    f.proposal.routing.traces.push_back(trace("R", {{40, 30}, {45, 30}}));
    f.proposal.board.traces = f.proposal.routing.traces;
    f.proposal.board.zones = {CopperFixture::zone("Z", 31, 15, 5, 25, 15), CopperFixture::zone("F", 31, 40, 30, 45, 35)};
    f.proposal.routing.unjoined = {
        {"Z", "J1.1", Cause::Congested, ""}, {"Z", "J1.2", Cause::Congested, ""}, {"F", "J2.1", Cause::Congested, ""}};
    f.proposal.routing.unrouted = {{"Z", "Z: J1.1"}, {"F", "F: J2.1"}, {"Q", "Q: stale"}};
    f.proposal.routing.routed = 1;
    f.relaid = {trace("Q", {{20, 5}, {5, 5}, {5, 15}, {20, 15}})};
    f.run();

    ASSERT_EQ(f.proposal.pairs.laid.size(), 1u);
    EXPECT_EQ(f.proposal.pairs.laid[0], "D+ / D-: laid again as a pair, 50 % -> 90 % side by side, skew 0.10 -> 0.05 "
                                        "mm; 1 net(s) it crossed routed again; 2 connection(s) joined that were not");
    ASSERT_EQ(f.secondCalls.size(), 1u);
    EXPECT_EQ(f.secondCalls[0].nets, (std::vector<std::string>{"D+", "D-", "Q", "Z"}));
    EXPECT_EQ(f.secondCalls[0].firstNets, (std::vector<std::string>{"D+", "D-"}));
    EXPECT_EQ(f.secondCalls[0].engine, "v2");
    EXPECT_EQ(f.retunes, 1);
    ASSERT_EQ(f.proposal.pairs.findings.size(), 1u);

    const Result& r = f.proposal.routing;
    ASSERT_EQ(r.traces.size(), 4u);
    EXPECT_EQ(r.traces[0].net, "R");
    EXPECT_EQ(r.traces[1].width, 0.2);
    EXPECT_EQ(r.traces[2].width, 0.2);
    EXPECT_EQ(r.traces[3].points.size(), 4u);
    EXPECT_NEAR(r.trackMm, 40 + (20 + 20 + 40) - (20 + 20 + 10), 1e-9);
    ASSERT_EQ(r.unjoined.size(), 1u);
    EXPECT_EQ(r.unjoined[0].net, "F");
    EXPECT_EQ(r.unrouted, (std::vector<Result::Line>{{"F", "F: J2.1"}}));
    EXPECT_EQ(r.routed, 3);
    EXPECT_EQ(f.proposal.board.traces.size(), 4u); // R, the pair and Q laid again

    ASSERT_FALSE(f.frames.empty());
    const AIPcbRouter::Frame& last = f.frames.back();
    EXPECT_EQ(last.fraction, 0.95);
    EXPECT_EQ(last.text, "D+ / D- laid again as a pair");
    EXPECT_EQ(last.nets, (std::vector<std::string>{"D+", "D-", "Q"}));
    EXPECT_EQ(last.traces.size(), 3u);
}

TEST(PairsAfter, ClearanceFailureNamesBothPieces) {
    PairBoard f;
    f.proposal.routing.traces.push_back(trace("Q", {{20, 5}, {20, 15}}));
    f.proposal.board.traces = f.proposal.routing.traces;
    f.relaid = {trace("Q", {{10, 9.6}, {30, 9.6}})}; // 0.175 mm from D+'s new half
    f.run();
    EXPECT_TRUE(f.proposal.pairs.laid.empty());
    EXPECT_EQ(notLaidLine(f), "D+ / D-: laid as a pair, but D+ (track @0) came 0.175 mm from Q (track @2), needs "
                              "0.200; left as routed");
    EXPECT_EQ(f.proposal.routing.traces.size(), 3u); // a failed attempt changes nothing
    EXPECT_EQ(f.proposal.board.traces[0].width, 0.25);
}

TEST(PairsAfter, MovedNetsRoutedLastWhenFirstLeavesMoreOpen) {
    PairBoard f;
    f.proposal.routing.traces.push_back(trace("Q", {{20, 5}, {20, 15}}));
    f.proposal.board.traces = f.proposal.routing.traces;
    f.relaid = {trace("Q", {{20, 5}, {5, 5}, {5, 15}, {20, 15}})};
    f.secondLeaves = {{"Q", "U9.1", Cause::Congested, ""}};
    f.run();
    // Pair first and then pair last, for each of the two attempts.
    ASSERT_EQ(f.secondCalls.size(), 4u);
    EXPECT_EQ(f.secondCalls[1].firstNets, std::vector<std::string>{"Q"});
    EXPECT_EQ(notLaidLine(f), "D+ / D-: laid as a pair, but routing again what it moved (1 net(s)) left 1 "
                              "connection(s) unjoined, 0 before; left as routed");
}

TEST(PairsAfter, BudgetStopAndNetFilterEndThePass) {
    {
        PairBoard f;
        f.run(1e-12);
        EXPECT_EQ(f.pairCalls, 0);
        EXPECT_EQ(notLaidLine(f), "D+ / D-: the time for laying pairs again ran out; left as routed");
    }
    {
        PairBoard f;
        f.pairs.push_back({"E+", "E-", 0.2, 0.3, 2.5, "", 0});
        f.answer = [](const AIPcbRouter::Frame&) { return false; };
        f.run();
        EXPECT_TRUE(f.stopped);
        EXPECT_EQ(f.pairCalls, 1); // the second pair is not tried
        EXPECT_TRUE(f.frames.size() == 1 && f.frames[0].text.empty()); // the heartbeat only
    }
    {
        PairBoard f;
        f.router.nets = {"D-", "X"};
        f.run();
        EXPECT_EQ(f.pairCalls, 0);
        EXPECT_TRUE(f.proposal.pairs.notLaid.empty());
    }
}

} // namespace


namespace {

TEST(PairsAfter, RealEnginesKeepTheCopperClear) {
    const pairboards::Boarded usb = pairboards::usb();
    Proposal p;
    AIPcbRouter::Options router;
    router.engine = "v2";
    p.routing = AIRoute::route(usb.board, usb.definition, usb.rules, router, {});
    p.board = AIPcbRouter::applyResult(usb.board, p.routing);
    const int routedBefore = p.routing.routed;
    bool stopped = false;
    detail::pairsAfter(p, usb.definition, usb.rules, router, {}, stopped, 60);

    // The chip-side pair, routed apart as two nets, is laid again; the connector side is coupled
    // already and skipped.
    ASSERT_EQ(p.pairs.laid.size(), 1u);
    EXPECT_EQ(p.pairs.laid[0].rfind("USB_C_P / USB_C_N: laid again as a pair, ", 0), 0u) << p.pairs.laid[0];
    EXPECT_TRUE(p.pairs.notLaid.empty());
    for (const auto& line : p.pairs.notLaid) EXPECT_NE(line.find("; left as routed"), std::string::npos) << line;
    EXPECT_GE(p.routing.routed, routedBefore);
    EXPECT_EQ(p.routing.traces.size(), p.board.traces.size());
    EXPECT_EQ(p.routing.vias.size(), p.board.vias.size());
    routecheck::Settings settings;
    settings.secondRouter = true;
    const routecheck::Report report = routecheck::check(usb.board, usb.definition, usb.rules, p.routing, settings);
    EXPECT_TRUE(report.breaches.empty()) << report.text();
}

} // namespace

namespace {

// The second router leaves D+ three ends open; the grid router takes D+ back whole and keeps
// one record for it.
void gridTakesDPlusBack(PairBoard& f) {
    f.secondLeaves = {{"D+", "U1.1", Cause::Congested, ""},
                      {"D+", "U2.1", Cause::Congested, ""},
                      {"D+", "U3.1", Cause::Congested, ""}};
    f.gridAnswers = true;
    f.gridResult.unjoined = {{"D+", "", Cause::Clearance, "0.1 mm from D-"}};
}

} // namespace

TEST(PairsAfter, WhatTheAttemptLeavesOpenIsCountedOnItsBoard) {
    // The grid router takes D+ back whole and keeps one record for it; the board leaves both of
    // D+'s fan-ins open, and the attempt is judged by those two.
    PairBoard f;
    gridTakesDPlusBack(f);
    f.probeFinds = {{"D+", "U1.1", Cause::Time, ""}, {"D+", "U2.1", Cause::Time, ""}};
    f.run();
    EXPECT_EQ(notLaidLine(f), "D+ / D-: laid as a pair, but routing again its fan-ins left 2 connection(s) "
                              "unjoined, 0 before; left as routed");
}

TEST(PairsAfter, AFailedCountKeepsNoAttempt) {
    // As above, but the count fails: what the attempt leaves open cannot be told (its routers'
    // records may name none of it), so it is not kept, its line says why, and the routing says
    // once why it was not counted.
    PairBoard f;
    gridTakesDPlusBack(f);
    detail::RouteEngines e = f.engines();
    e.count = [](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                 const AIPcbRouter::Options&) {
        AIRoute::OpenCount failed;
        failed.failed = true;
        failed.why = "no grid fits the board";
        return failed;
    };
    detail::pairsAfter(f.proposal, f.definition, f.rules, f.router, {}, f.stopped, 0, e);
    EXPECT_EQ(notLaidLine(f), "D+ / D-: laid as a pair, but what routing again its fan-ins left open could not be "
                              "counted (no grid fits the board); left as routed");
    EXPECT_EQ(f.proposal.routing.routed, 4);
    EXPECT_TRUE(f.proposal.routing.unjoined.empty());
    const auto said = std::count_if(f.proposal.routing.findings.begin(), f.proposal.routing.findings.end(),
                                    [](const AIBoardDefinition::Finding& g) {
                                        return g.code == "layout: connections not counted" &&
                                               g.text.find("(no grid fits the board)") != std::string::npos;
                                    });
    EXPECT_EQ(said, 1);
}

namespace {

// The pair's vias are the run's: on the USB board with the chip below, the run lays the pair
// USB_C_P / USB_C_N through a via on each net, with either engine (the hybrid engine lays it
// again after the second router routed it apart, the grid engine lays it first); every via is
// tagged as routed and the routing report counts none as the board's.
TEST(PairsAfter, ThePairsViasAreTheRuns) {
    const pairboards::Boarded usb = pairboards::usb(true);
    const std::vector<std::pair<std::string, std::string>> engines = {
        {"hybrid", "USB_C_P / USB_C_N: laid again as a pair, "}, {"grid", "USB_C_P / USB_C_N: "}};
    for (const auto& [engine, line] : engines) {
        SCOPED_TRACE(engine);
        const Options options =
            layoutfix::parsedOptions({{"stages", "route"}, {"engine", engine}, {"route_expansions", 200000}});
        const Proposal p = AIPcbLayout::run(usb.board, usb.definition, {}, usb.rules, {}, options, {});
        ASSERT_FALSE(p.pairs.laid.empty()) << AIPcbLayout::describe(p, true);
        EXPECT_EQ(p.pairs.laid.front().rfind(line, 0), 0u) << p.pairs.laid.front();
        int pairVias = 0;
        for (const Board::Via& v : p.board.vias) {
            EXPECT_EQ(v.viaText, "route") << v.net;
            pairVias += v.net == "USB_C_P" || v.net == "USB_C_N";
        }
        EXPECT_GE(pairVias, 2);
        const AIPcbQuality::Report quality = AIPcbQuality::measure(p.board, {});
        EXPECT_EQ(quality.viaKinds.count("board"), 0u);
        const std::string vias =
            "VIAS    " + std::to_string(p.board.vias.size()) + " (route " + std::to_string(p.board.vias.size()) + ")\n";
        EXPECT_NE(AIPcbQuality::describe(quality).find(vias), std::string::npos) << AIPcbQuality::describe(quality);
        const routecheck::Report check = layoutfix::checkRunCopper(p, usb.definition, usb.rules);
        EXPECT_TRUE(check.breaches.empty()) << check.text();
        for (const std::string& problem : check.problems)
            EXPECT_EQ(problem.find("not marked as routed"), std::string::npos) << problem;
    }
}

} // namespace

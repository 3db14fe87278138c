// The route limit through `AIPcbLayout::run`: one deadline for the run, read by the searches,
// the set-ups, the counts, the repair and the closing checks, so that a run ends within its limit
// and its last step however dear its cells, however slow its closing checks, however slow the
// machine it runs on. Margins are generous: these are not speed tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "layout/layout_fixture.h"
#include "layout/pcb_layout.h"
#include "layout/pcb_layout_detail.h"
#include "layout/run_copper_check.h"
#include "route/pair_boards.h"
#include "place/kicad_board.h"
#include "support/golden.h"
#include "support/placer_boards.h"

namespace {

using AIPcbMetrics::Board;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void sleepFor(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

// A demo board as a host hands it over: stripped of its copper, its nets named with their
// kinds, the rules proposed for it. False when the demo boards are not installed.
bool demoBoard(const std::string& name, Board& board, AIPcbRules::Rules& rules) {
    for (const std::filesystem::path& file : BvTest::demoBoards()) {
        if (file.filename() != name + ".kicad_pcb") continue;
        board = AIChannelReuse::readKicadBoard(BvTest::readFile(file.string()));
        board.traces.clear();
        board.vias.clear();
        board.zones.clear();
        BvTest::describeNetsByName(board);
        rules = AIPcbRules::propose(board, AIPcbRules::Fab{}, {}, {}, true);
        return true;
    }
    return false;
}

// Every copper stage with the engine ("": the default) under a route limit of `limitS`.
AIPcbLayout::Options limited(const char* engine, double limitS) {
    nlohmann::json args = {{"stages", "planes,vias,route,stitch"}};
    if (*engine != 0) args["engine"] = engine;
    AIPcbLayout::Options o = layoutfix::parsedOptions(args);
    o.router.timeLimitS = limitS;
    return o;
}

const char* const kEngines[] = {"grid", ""}; // the grid engine and the default one

std::string engineName(const char* engine) { return *engine != 0 ? engine : "default"; }

// One router call of a run: the seconds it was given and those it took.
struct Call {
    double givenS = 0;
    double tookS = 0;
    bool grid = false;
};

// The real engines, each router call timed.
AIPcbLayout::detail::Engines timed(std::vector<Call>& calls) {
    AIPcbLayout::detail::Engines e = AIPcbLayout::detail::engines();
    const auto wrap = [&calls](AIPcbLayout::detail::RouteEngine inner, bool grid) -> AIPcbLayout::detail::RouteEngine {
        return [&calls, inner, grid](const Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                                     const AIPcbRouter::Options& o, const AIPcbRouter::Progress& p) {
            const Clock::time_point t0 = Clock::now();
            AIPcbRouter::Result out = inner(b, d, r, o, p);
            calls.push_back({o.timeLimitS, secondsSince(t0), grid});
            return out;
        };
    };
    e.routing.grid = wrap(e.routing.grid, true);
    e.routing.second = wrap(e.routing.second, false);
    return e;
}

// Past the limit, a run may take the step it was in when the limit ran out.
constexpr double kLastStepS = 0.6;

// custom_pads_test's pads are large polygons: one cell of the second router's search, judged
// exactly against them, costs about a millisecond, and its first search expands thousands. Each
// router call keeps to the seconds it was given (the grid router to its overrun), and the route
// stage and the run to the limit.
TEST(RouteLimit, ASearchWhoseCellsAreDearKeepsItsShare) {
    Board board;
    AIPcbRules::Rules rules;
    if (!demoBoard("custom_pads_test", board, rules)) GTEST_SKIP() << "no demo boards";
    const double limitS = 1.0;
    for (const char* engine : kEngines) {
        SCOPED_TRACE(engineName(engine));
        std::vector<Call> calls;
        const Clock::time_point t0 = Clock::now();
        const AIPcbLayout::Proposal p =
            AIPcbLayout::detail::runWith(board, {}, {}, rules, {}, limited(engine, limitS), {}, timed(calls));
        const double tookS = secondsSince(t0);
        ASSERT_FALSE(calls.empty());
        for (const Call& c : calls)
            EXPECT_LE(c.tookS, (c.grid ? AIPcbLayout::detail::kGridOverrun : 1) * c.givenS + kLastStepS)
                << (c.grid ? "grid" : "second") << " router given " << c.givenS << " s";
        EXPECT_LE(p.routeSeconds, limitS + kLastStepS) << p.routing.summary;
        EXPECT_LE(tookS, limitS + kLastStepS) << p.summary;
    }
}

// The closing checks after a route stage that left them a second: each takes 0.8 s, as on a
// large board on a slow machine. Those that find the limit spent are not done, and one finding
// names them; the run ends within the limit and the check it was in.
TEST(RouteLimit, TheClosingChecksKeepToWhatTheStageLeft) {
    Board board;
    AIPcbRules::Rules rules;
    if (!demoBoard("ecc83-pp", board, rules)) GTEST_SKIP() << "no demo boards";
    const double limitS = 1.0, checkS = 0.8;
    for (const char* engine : kEngines) {
        SCOPED_TRACE(engineName(engine));
        std::vector<Call> calls;
        AIPcbLayout::detail::Engines e = timed(calls);
        const auto slow = [checkS] { sleepFor(checkS); };
        const auto checkRules = e.checkRules;
        e.checkRules = [=](const Board& b, const AIPcbRules::Rules& r) { return slow(), checkRules(b, r); };
        const auto checkVias = e.checkVias;
        e.checkVias = [=](const Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                          const std::atomic<bool>* stop) { return slow(), checkVias(b, d, r, stop); };
        const auto analyseBoard = e.analyseBoard;
        e.analyseBoard = [=](const Board& b, const AIPcbRules::Rules& r, const AIPcbIntent::Intent& i) {
            return slow(), analyseBoard(b, r, i);
        };
        const auto verify = e.verify;
        e.verify = [=](const AIPcbRoles::Analysis& a, const Board& b) { return slow(), verify(a, b); };
        const Clock::time_point t0 = Clock::now();
        const AIPcbLayout::Proposal p =
            AIPcbLayout::detail::runWith(board, {}, {}, rules, {}, limited(engine, limitS), {}, e);
        const double tookS = secondsSince(t0);
        EXPECT_LE(tookS, limitS + checkS + kLastStepS) << p.summary;
        const AIBoardDefinition::Finding* undone = nullptr;
        for (const auto& f : p.checks)
            if (f.code == "layout: steps past the time limit") undone = &f;
        ASSERT_NE(undone, nullptr);
        EXPECT_NE(undone->text.find("the circuit's constraints measured on the board"), std::string::npos)
            << undone->text;
        EXPECT_EQ(undone->text.find("the rules check"), std::string::npos) << undone->text;
    }
}

// A host whose progress callback takes a quarter of a second a frame, as a machine too busy to
// run the pipeline often: the run ends within the limit and the frames sent at its end.
TEST(RouteLimit, ARunSlowedByItsCallbackEndsWithinTheLimit) {
    Board board;
    AIPcbRules::Rules rules;
    if (!demoBoard("kit-dev-coldfire-xilinx_5213", board, rules)) GTEST_SKIP() << "no demo boards";
    const double limitS = 2.0, frameS = 0.25;
    for (const char* engine : kEngines) {
        SCOPED_TRACE(engineName(engine));
        const Clock::time_point t0 = Clock::now();
        const AIPcbLayout::Proposal p =
            AIPcbLayout::run(board, {}, {}, rules, {}, limited(engine, limitS), [frameS](const AIPcbLayout::Frame&) {
                sleepFor(frameS);
                return true;
            });
        const double tookS = secondsSince(t0);
        // The stitching frame and the last one come past the limit.
        EXPECT_LE(tookS, limitS + 2 * frameS + kLastStepS) << p.summary;
        EXPECT_LE(p.routeSeconds, limitS + frameS + kLastStepS) << p.summary;
    }
}

// The real engines, the pair pass's router calls (a pair's nets laid first) made once the
// deadline they were given has passed, as on a machine so busy that the pass's time went by
// before its routers started.
AIPcbLayout::detail::Engines lateForPairs() {
    AIPcbLayout::detail::Engines e = AIPcbLayout::detail::engines();
    const auto pairsFor = e.routing.pairsFor;
    const auto inner = e.routing.second;
    e.routing.second = [=](const Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                           const AIPcbRouter::Options& o, const AIPcbRouter::Progress& p) {
        bool pairFirst = false;
        if (o.firstNets.size() == 2 && pairsFor)
            for (const AIPcbPairs::Pair& pair : pairsFor(b, r))
                pairFirst = pairFirst || (o.firstNets[0] == pair.p && o.firstNets[1] == pair.n);
        for (int k = 0; pairFirst && o.deadline.set() && !o.deadline.passed() && k < 3000; ++k) sleepFor(0.01);
        return inner(b, d, r, o, p);
    };
    // The pair laid as on the board without the other nets' tracks: through those in its way.
    const auto pairRoute = e.routing.pairRoute;
    e.routing.pairRoute = [=](const Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                              const std::vector<AIPcbPairs::Pair>& pairs, const std::string& style,
                              const AIPcbPairs::Limits& l) {
        Board bare = b;
        std::erase_if(bare.traces, [&](const Board::Trace& t) {
            return std::none_of(pairs.begin(), pairs.end(),
                                [&](const AIPcbPairs::Pair& q) { return t.net == q.p || t.net == q.n; });
        });
        bare.vias.clear();
        return pairRoute(bare, d, r, pairs, style, l);
    };
    return e;
}

// The chip-side pair of the USB board, on one layer, with SIG across its way between the
// capacitors and the chip: the second router routes the pair apart round SIG, and the pair
// laid again goes through SIG's track, which it takes up to route again; that routing finds
// the time limit spent. SIG keeps its copper and its join, the pair is left as routed and its
// line says why, and the run's count is what its board joins.
TEST(RouteLimit, APairPassTheLimitCutsShortTakesNoCopperAway) {
    pairboards::Boarded usb = pairboards::usb();
    usb.board.parts.push_back(pairboards::part("R1", "R_0603", 24, 6, 1.3, 0.6,
                                               {pairboards::pad("1", "SIG", 0, 0.75, 0.9, 0.8)}));
    usb.board.parts.push_back(pairboards::part("R2", "R_0603", 24, 14, 1.3, 0.6,
                                               {pairboards::pad("1", "SIG", 0, -0.75, 0.9, 0.8)}));
    pairboards::addNets(usb.board);
    usb.board.copperLayers = 1;
    usb.rules.layers.pop_back();
    const double limitS = 1.0;
    for (const char* engine : kEngines) {
        SCOPED_TRACE(engineName(engine));
        const AIPcbLayout::Proposal p = AIPcbLayout::detail::runWith(usb.board, usb.definition, {}, usb.rules, {},
                                                                     limited(engine, limitS), {}, lateForPairs());
        const routecheck::Report report = layoutfix::checkRunCopper(p, usb.definition, usb.rules);
        EXPECT_EQ(report.open.count("SIG"), 0u) << report.text();
        EXPECT_EQ(p.routing.connections - p.routing.routed, report.openTotal) << p.routing.summary;
        for (const std::string& line : p.pairs.laid)
            EXPECT_EQ(line.find("USB_C_P / USB_C_N: laid again"), std::string::npos) << line;
        if (*engine != 0) continue;
        // The default engine's pair pass tried it and said why it left it.
        const bool said = std::any_of(p.pairs.notLaid.begin(), p.pairs.notLaid.end(), [](const std::string& l) {
            return l.rfind("USB_C_P / USB_C_N: laid as a pair, but what routing again the nets in its way left open "
                           "could not be counted (",
                           0) == 0 &&
                   l.find("; left as routed") != std::string::npos;
        });
        EXPECT_TRUE(said) << (p.pairs.notLaid.empty() ? std::string("no line") : p.pairs.notLaid.front());
    }
}

} // namespace

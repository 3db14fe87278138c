// Whole runs of the grid router on generated boards, held to the independent checker, and the
// frames, time limit and stop of a run.

#include "board_gen.h"
#include "route_checker.h"
#include "router_fixture.h"

#include <gtest/gtest.h>

using namespace routertest;
using AIPcbRouter::Cause;

namespace {

// One run's result with the frames it reported, in call order. The frames hold no traces or vias,
// so a check of copper has to use the result.
struct Routed {
    AIPcbRouter::Result result;
    std::vector<AIPcbRouter::Frame> frames;
};

Routed routeWithFrames(const boardgen::Generated& g, AIPcbRouter::Options options) {
    Routed run;
    AIPcbRouter::Progress progress = [&](const AIPcbRouter::Frame& f) {
        // The callback gets a const reference, so the frame is copied before its geometry is
        // dropped. The stage, fraction and text are what the checks read later.
        AIPcbRouter::Frame kept = f;
        kept.traces.clear();
        kept.vias.clear();
        run.frames.push_back(std::move(kept));
        // Returning true lets the run go on; a callback that returns false asks it to stop.
        return true;
    };
    run.result = AIPcbRouter::route(g.board, g.definition, g.rules, options, progress);
    return run;
}

// Compares element by element in order and with exact doubles, so the same copper listed in
// another order counts as different. The sizes are compared first, which keeps every index into b
// in range. Findings and unjoined records are not compared.
bool sameResult(const AIPcbRouter::Result& a, const AIPcbRouter::Result& b) {
    if (a.traces.size() != b.traces.size() || a.vias.size() != b.vias.size()) return false;
    for (std::size_t i = 0; i < a.traces.size(); ++i)
        if (a.traces[i].points != b.traces[i].points || a.traces[i].width != b.traces[i].width ||
            a.traces[i].net != b.traces[i].net || a.traces[i].layer != b.traces[i].layer)
            return false;
    for (std::size_t i = 0; i < a.vias.size(); ++i)
        if (a.vias[i].x != b.vias[i].x || a.vias[i].y != b.vias[i].y || a.vias[i].net != b.vias[i].net) return false;
    return a.routed == b.routed && a.connections == b.connections && a.unrouted == b.unrouted &&
           a.trackMm == b.trackMm && a.summary == b.summary;
}

} // namespace

TEST(GridRouterRun, GeneratedBoardsPassTheChecker) {
    struct Case {
        int layers;
        bool keepouts, cutout, holes, pour;
    };
    const Case cases[] = {
        {1, false, false, false, false}, {2, true, true, true, false}, {4, true, false, true, true},
        {6, false, true, false, false},  {2, false, false, false, true},
    };
    // Seeds run from 11 to 15, one per row, so a row inserted in the middle changes the boards of
    // all rows after it.
    std::uint64_t seed = 11;
    for (const Case& c : cases) {
        boardgen::Spec spec;
        spec.width = 30;
        spec.height = 25;
        spec.nets = 14;
        spec.layers = c.layers;
        spec.keepouts = c.keepouts;
        spec.cutout = c.cutout;
        spec.holes = c.holes;
        spec.pour = c.pour;
        spec.seed = seed++;
        const boardgen::Generated g = boardgen::generate(spec);
        AIPcbRouter::Options options;
        // The limit also matters to the repeat run below: a run cut off by the clock could end at
        // a different point each time and fail the comparison.
        options.timeLimitS = 60;
        const Routed run = routeWithFrames(g, options);
        const AIPcbRouter::Result& r = run.result;
        const routecheck::Report report = routecheck::check(g.board, g.definition, g.rules, r);
        SCOPED_TRACE("layers " + std::to_string(c.layers) + ", seed " + std::to_string(spec.seed));
        EXPECT_TRUE(report.clean()) << report.text() << r.summary;
        EXPECT_GT(r.routed, 0) << r.summary;
        // Without a pour, the joins the checker counts from the copper must equal the number the
        // router claims.
        if (!c.pour) {
            EXPECT_EQ(report.joinedTotal, r.routed) << r.summary;
        }

        // Stages in order, fractions that never fall, the summary last.
        ASSERT_FALSE(run.frames.empty());
        const std::vector<std::string> stages = {"route", "negotiate", "finish", "done"};
        std::size_t stage = 0;
        double fraction = 0;
        for (const AIPcbRouter::Frame& f : run.frames) {
            // An unknown stage gives index 4, which the assertion below rejects. Stages may repeat
            // or be skipped, but "route" (0) after "negotiate" (1) fails.
            const std::size_t at = std::find(stages.begin(), stages.end(), f.stage) - stages.begin();
            ASSERT_LT(at, stages.size());
            EXPECT_GE(at, stage) << f.text;
            // The small tolerance lets rounding lower the fraction slightly without failing.
            EXPECT_GE(f.fraction, fraction - 1e-12) << f.text;
            stage = at;
            fraction = f.fraction;
        }
        EXPECT_EQ(run.frames.back().stage, "done");
        EXPECT_EQ(run.frames.back().text, r.summary);

        // Same input and options but no callback: the result must be repeatable and must not
        // depend on being watched.
        const AIPcbRouter::Result again = AIPcbRouter::route(g.board, g.definition, g.rules, options, {});
        EXPECT_TRUE(sameResult(r, again));
    }
}

namespace {

// 30 nets on 40 x 30 mm: more than a tiny budget routes.
boardgen::Generated thirtyNets() {
    // Both tests below use this one spec, so they differ only in their options and callbacks.
    boardgen::Spec spec;
    spec.width = 40;
    spec.height = 30;
    spec.nets = 30;
    spec.seed = 5;
    return boardgen::generate(spec);
}

} // namespace

TEST(GridRouterRun, TimeLimitAndStop) {
    const boardgen::Generated g = thirtyNets();
    AIPcbRouter::Options options;
    // One microsecond, which the summary rounds to "0 s".
    options.timeLimitS = 1e-6;
    const AIPcbRouter::Result r = AIPcbRouter::route(g.board, g.definition, g.rules, options, {});
    EXPECT_NE(r.summary.find(" Stopped at the time limit (0 s)."), std::string::npos) << r.summary;
    // Strictly less, so with the count check below the loop over the open connections cannot pass
    // by being empty.
    EXPECT_LT(r.routed, r.connections);
    // Every connection left open has its record, nets the limit kept from their turn included.
    EXPECT_EQ(static_cast<int>(r.unjoined.size()), r.connections - r.routed);
    for (const AIPcbRouter::Result::Unjoined& u : r.unjoined) {
        EXPECT_EQ(u.cause, Cause::Time);
        EXPECT_FALSE(u.net.empty());
        EXPECT_FALSE(u.end.empty());
    }
    // A run cut short must still leave copper that meets the rules.
    EXPECT_TRUE(routecheck::check(g.board, g.definition, g.rules, r).clean());

    // A callback that stops at the first frame: nothing is tried.
    int frames = 0;
    // The first call evaluates 1 > 1 and returns false. Later calls would return true, so the
    // router has to remember the first refusal.
    AIPcbRouter::Progress stop = [&](const AIPcbRouter::Frame&) { return ++frames > 1; };
    // Back to a generous limit, so that the cause recorded is the stop and not the clock.
    options.timeLimitS = 30;
    const AIPcbRouter::Result s = AIPcbRouter::route(g.board, g.definition, g.rules, options, stop);
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.passes, 0);
    EXPECT_TRUE(s.traces.empty());
    EXPECT_EQ(static_cast<int>(s.unjoined.size()), s.connections);
    for (const AIPcbRouter::Result::Unjoined& u : s.unjoined) EXPECT_EQ(u.cause, Cause::Stopped);
    EXPECT_EQ(s.unrouted.size(), s.unjoined.size());
    EXPECT_NE(s.summary.find(" Stopped when asked."), std::string::npos);
}

// A count budget, not the clock, ends the run: the summary and the records name the budget.
TEST(GridRouterRun, ACountBudgetIsNamedAsSuch) {
    const boardgen::Generated g = thirtyNets();
    AIPcbRouter::Options options;
    // The clock limit stays set but generous, so the 200 expansions run out first.
    options.timeLimitS = 30;
    options.expansionLimit = 200;
    const AIPcbRouter::Result r = AIPcbRouter::route(g.board, g.definition, g.rules, options, {});
    EXPECT_NE(r.summary.find(" Stopped at the count budget (200 cell expansions)."), std::string::npos) << r.summary;
    EXPECT_EQ(r.summary.find("time limit"), std::string::npos) << r.summary;
    // With everything routed there would be no open connection to check, so the test ends here.
    ASSERT_LT(r.routed, r.connections);
    for (const AIPcbRouter::Result::Unjoined& u : r.unjoined) {
        // The clock and the count budget share this cause; only the detail text tells them apart.
        EXPECT_EQ(u.cause, Cause::Time);
        EXPECT_EQ(u.detail.find("time limit"), std::string::npos) << u.detail;
        EXPECT_NE(u.detail.find("the count budget ran out before it was"), std::string::npos) << u.detail;
    }
}

// The seed-and-anneal placer end to end: a synthetic board laid from scratch and refined,
// its moves judged by the canonical check, frames, stops, the double run and bad input.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "place/placer.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"
#include "support/placer_boards.h"

using namespace AIPcbPlacer;

namespace {

PlanOptions quick() {
    PlanOptions o;
    o.iterations = 1500;
    o.auto_arrays = false;
    o.arrays_first = 0;
    return o;
}

Result planOf(const BvTest::PlacerBoard& b, const PlanOptions& o, const Progress& progress = {}) {
    return plan(b.board, b.definition, b.intent, AIPcbRules::Rules{}, {}, o, progress);
}

} // namespace

TEST(PlannerPlan, LaysASmallBoardLegally) {
    const BvTest::PlacerBoard b = BvTest::placerBoard(BvTest::placerB1());
    std::vector<std::string> stages;
    const Result r = planOf(b, quick(), [&](const Frame& f) {
        if (stages.empty() || stages.back() != f.stage) stages.push_back(f.stage);
        return true;
    });
    EXPECT_EQ(r.placedFromScratch, 45);
    EXPECT_EQ(r.tried, 1500);
    EXPECT_TRUE(r.parked.empty()) << r.summary;
    EXPECT_TRUE(r.canonicalFailures.empty()) << r.canonicalFailures[0];
    EXPECT_TRUE(r.unseated.empty()) << r.unseated[0];
    EXPECT_EQ(r.moves.size(), 45u);
    const AIPcbMetrics::Board after = applyMoves(b.board, r.moves);
    for (const Move& m : r.moves) EXPECT_EQ(moveProblem(after, b.definition, m), "") << m.ref;
    EXPECT_EQ(stages, (std::vector<std::string>{"seed", "refine", "done"}));
    EXPECT_LT(r.wireAfterMm, r.wireBeforeMm);
}

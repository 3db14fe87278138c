// The seed-and-anneal placer end to end: a synthetic board laid from scratch and refined,
// its moves judged by the canonical check, frames, stops, the double run and bad input.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "place/blocks/place_blocks.h"
#include "place/placer.h"
#include "board/debug_switch.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"
#include "support/builders.h"
#include "support/golden.h"
#include "support/placer_boards.h"

using namespace AIPcbPlacer;

namespace {

// Drives the placer from input board to finished moves and checks what a caller sees: counts,
// stages, summaries and legality. Most tests take these options, change a few, and run a generated
// board through planOf; hand-made boards go to plan directly. Moves are then applied with
// applyMoves and judged on the finished board. A progress callback serves both to watch the frames
// and, by returning false, to stop the run. Array detection is switched off here, so a test that
// wants the double run has to turn it on again.
PlanOptions quick() {
    PlanOptions o;
    o.iterations = 1500;
    o.auto_arrays = false;
    o.arrays_first = 0;
    return o;
}

// Uses default rules; leaving out progress passes an empty callback, so the run goes on to its
// end.
Result planOf(const BvTest::PlacerBoard& b, const PlanOptions& o, const Progress& progress = {}) {
    return plan(b.board, b.definition, b.intent, AIPcbRules::Rules{}, {}, o, progress);
}

} // namespace

TEST(PlannerPlan, LaysASmallBoardLegally) {
    const BvTest::PlacerBoard b = BvTest::placerBoard(BvTest::placerB1());
    std::vector<std::string> stages;
    const Result r = planOf(b, quick(), [&](const Frame& f) {
        // Records a stage only when it differs from the last one, so a long run of refine frames
        // becomes one entry. A stage that came back later would add a second entry and fail the
        // comparison below.
        if (stages.empty() || stages.back() != f.stage) stages.push_back(f.stage);
        return true;
    });
    EXPECT_EQ(r.placedFromScratch, 45);
    // Each of the 1500 iterations counts as one candidate tried, whether or not it was kept.
    EXPECT_EQ(r.tried, 1500);
    EXPECT_TRUE(r.parked.empty()) << r.summary;
    EXPECT_TRUE(r.canonicalFailures.empty()) << r.canonicalFailures[0];
    EXPECT_TRUE(r.unseated.empty()) << r.unseated[0];
    EXPECT_EQ(r.moves.size(), 45u);
    // Moves are judged with all of them applied, since a part may take a spot that another part
    // has left.
    const AIPcbMetrics::Board after = applyMoves(b.board, r.moves);
    for (const Move& m : r.moves) EXPECT_EQ(moveProblem(after, b.definition, m), "") << m.ref;
    EXPECT_EQ(stages, (std::vector<std::string>{"seed", "refine", "done"}));
    EXPECT_LT(r.wireAfterMm, r.wireBeforeMm);
}

TEST(PlannerPlan, StandingPartsAreLegalisedWithoutTheSeed) {
    // Two overlapping parts and one off the board: the legalisation moves or parks them.
    AIPcbMetrics::Board board;
    // R1 spans 9 to 11 mm and R2 9.5 to 11.5 mm, so moving one of the two clears the overlap. R3
    // at 45 mm lies past the 40 mm edge and R4 stands clear, which leaves two moves in all.
    board.parts = {BvTest::part("R1", 10, 10, -1, -0.5, 1, 0.5), BvTest::part("R2", 10.5, 10, -1, -0.5, 1, 0.5),
                   BvTest::part("R3", 45, 10, -1, -0.5, 1, 0.5), BvTest::part("R4", 5, 5, -1, -0.5, 1, 0.5)};
    AIBoardDefinition::Definition def;
    def.hasOutline = true;
    def.outline = {{0, 0}, {40, 0}, {40, 30}, {0, 30}};
    PlanOptions o = quick();
    o.fromScratch = false;
    // With seeding and refinement both off, legalisation is the only step left that can move a
    // part.
    o.refine = false;
    const Result r = plan(board, def, AIPcbIntent::Intent{}, AIPcbRules::Rules{}, {}, o, {});
    ASSERT_EQ(r.moves.size(), 2u) << r.summary;
    EXPECT_EQ(r.moves[0].ref, "R1");
    // The reason begins with its separator because nothing stands in front of it for a part that
    // was not seeded.
    EXPECT_EQ(r.moves[0].reason.rfind("; moved ", 0), 0u) << r.moves[0].reason;
    EXPECT_EQ(r.moves[1].ref, "R3"); // off the board: a shape problem is legalised too
    EXPECT_TRUE(r.parked.empty());
    EXPECT_TRUE(r.canonicalFailures.empty());
    EXPECT_EQ(r.summary.rfind("Nothing needed placing from scratch. Wire to route", 0), 0u) << r.summary;
}

TEST(PlannerPlan, StopAtTheFirstFrameEndsLegal) {
    const BvTest::PlacerBoard b = BvTest::placerBoard(BvTest::placerB1());
    int frames = 0;
    const Result r = planOf(b, quick(), [&](const Frame&) {
        ++frames;
        // Refuses from the first frame on, so no candidate is tried, but the parts must still end
        // up placed or parked.
        return false;
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.tried, 0);
    EXPECT_NE(r.summary.find(" Stopped before the end, at a legal arrangement."), std::string::npos);
    EXPECT_TRUE(r.canonicalFailures.empty());
    // The 45 parts split into placed and parked with none lost or counted twice.
    EXPECT_EQ(r.placedFromScratch + static_cast<int>(r.parked.size()), 45);
    const AIPcbMetrics::Board after = applyMoves(b.board, r.moves);
    for (const Move& m : r.moves) {
        // Parked parts carry this reason and stand off the board, where the legality check does
        // not apply.
        if (m.reason != "no legal place left on the board") {
            EXPECT_EQ(moveProblem(after, b.definition, m), "");
        }
    }
    // Parked boxes continue one row and never overlap.
    double lastRight = -1e9;
    for (const AIPcbMetrics::Part& p : after.parts) {
        // Corner 2 of the outline gives the board's lower edge; a part whose top lies above it is
        // on the board and is skipped.
        if (p.minY < b.definition.outline[2].y) continue;
        // Walks the parts in board order, so parking has to fill the row from left to right in
        // that same order. The start value of -1e9 lets the first parked part through.
        EXPECT_GE(p.minX, lastRight);
        lastRight = p.maxX;
    }
}

TEST(PlannerPlan, DoubleRunKeepsOneAndProgressNeverGoesBack) {
    BvTest::PlacerBoardSpec spec = BvTest::placerB1();
    spec.passives = 10;
    const BvTest::PlacerBoard b = BvTest::placerBoard(spec);
    PlanOptions o = quick();
    o.auto_arrays = true;
    // With arrays in play, -1 has the planner try the grids both before and after the connectors
    // and keep one result.
    o.arrays_first = -1;
    o.iterations = 300;
    double last = 0;
    bool monotone = true;
    const Result r = planOf(b, o, [&](const Frame& f) {
        // Both runs report on one scale, so the fraction must not drop when the second begins;
        // 1e-12 allows for rounding.
        monotone = monotone && f.fraction >= last - 1e-12;
        last = f.fraction;
        return true;
    });
    EXPECT_TRUE(monotone);
    EXPECT_DOUBLE_EQ(last, 1.0);
    ASSERT_FALSE(r.notes.empty());
    // Both runs leave 0 parts off, so that count alone does not separate them; the text also fixes
    // which order is kept.
    EXPECT_EQ(r.notes.back(), "tried the grids before and after the connectors; kept before (0 vs 0 part(s) left off)");
    // Without arrays and detection, one run and no note.
    o.auto_arrays = false;
    // arrays_first is still -1 here, so asking for both orders does not by itself cause a second
    // run.
    EXPECT_TRUE(planOf(b, o).notes.empty());
}

TEST(PlannerPlan, SameSeedSameMovesAndSwitchesOnlyWriteToStandardError) {
    const BvTest::PlacerBoard b = BvTest::placerBoard(BvTest::placerB1());
    PlanOptions o = quick();
    o.iterations = 600;
    const Result a = planOf(b, o);
    for (const char* v : {"BV_PLACE_DEBUG", "BV_CLUSTER_DEBUG", "BV_EDGE_DEBUG"}) setenv(v, "1", 1);
    // The switches are not looked up afresh at each use, so a change to the environment takes
    // effect only after reread. The second call further down turns them off again for later tests
    // in the same process.
    AIDebug::reread();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const Result c = planOf(b, o);
    // Fetching the text ends the capture, so it comes before the checks, whose own failure
    // messages would otherwise be swallowed.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    for (const char* v : {"BV_PLACE_DEBUG", "BV_CLUSTER_DEBUG", "BV_EDGE_DEBUG"}) unsetenv(v);
    AIDebug::reread();
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("[place] start "), std::string::npos);
    EXPECT_NE(err.find("[cluster] U1: "), std::string::npos);
    EXPECT_NE(err.find("[edge] J1 target"), std::string::npos);
    // Stops the test if the counts differ, so the loop below cannot index past the end of c.moves.
    ASSERT_EQ(a.moves.size(), c.moves.size());
    for (size_t k = 0; k < a.moves.size(); ++k) {
        // Compared exactly, without tolerance: the same seed has to replay the same run, and debug
        // output must not disturb it.
        EXPECT_EQ(a.moves[k].x, c.moves[k].x);
        EXPECT_EQ(a.moves[k].y, c.moves[k].y);
        EXPECT_EQ(a.moves[k].rotation, c.moves[k].rotation);
    }
    EXPECT_EQ(a.summary, c.summary);
    o.seed = 2;
    const Result d = planOf(b, o);
    bool differs = false;
    // One differing x among the moves is enough to show that the seed matters.
    for (size_t k = 0; k < a.moves.size(); ++k) differs = differs || a.moves[k].x != d.moves[k].x;
    EXPECT_TRUE(differs);
}

TEST(PlannerPlan, NonFiniteCoordinatesPlaceNothing) {
    BvTest::PlacerBoard b = BvTest::placerBoard(BvTest::placerB1());
    // One NaN in a single pad offset, with the part's own position still finite, is enough to
    // refuse the whole plan. The summary names the part, so the user can find it.
    b.board.parts[5].pads[0].dx = std::numeric_limits<double>::quiet_NaN();
    const Result r = planOf(b, quick());
    EXPECT_TRUE(r.moves.empty());
    EXPECT_EQ(r.summary, b.board.parts[5].ref + " has a position that is not a number, so nothing was placed.");
}

TEST(PlannerPlan, EmptyAndAllPinnedBoards) {
    const AIPcbMetrics::Board none;
    const Result r = plan(none, AIBoardDefinition::Definition{}, AIPcbIntent::Intent{}, AIPcbRules::Rules{}, {}, quick(), {});
    EXPECT_EQ(r.summary, "There are no parts on this board.");
    BvTest::PlacerBoard b = BvTest::placerBoard(BvTest::placerB1());
    PlanOptions o = quick();
    o.hold = {"U1"};
    // only limits the run to U1 while hold pins it, so together they leave no part free to move.
    o.only = {"U1"};
    const Result held = planOf(b, o);
    EXPECT_EQ(held.summary, "Every part is pinned by the board definition, so there is nothing to move.");
    EXPECT_TRUE(held.moves.empty());
}

TEST(PlannerPlan, BusierBoardEndToEnd) {
    BvTest::PlacerBoardSpec spec = BvTest::placerB2();
    // Overrides the larger preset's size and part counts, so the figures set here and not the
    // preset's shape this board and its golden report.
    spec.width = 70;
    spec.height = 56;
    spec.chips = 2;
    spec.decaps = 16;
    spec.connectors = 4;
    spec.passives = 40;
    const BvTest::PlacerBoard b = BvTest::placerBoard(spec);
    PlanOptions o = quick();
    o.iterations = 2000;
    const Result r = planOf(b, o);
    EXPECT_TRUE(r.canonicalFailures.empty()) << r.canonicalFailures[0];
    EXPECT_TRUE(r.unseated.empty()) << r.unseated[0];
    EXPECT_TRUE(r.parked.empty()) << r.summary;
    const AIPcbMetrics::Board after = applyMoves(b.board, r.moves);
    for (const Move& m : r.moves) EXPECT_EQ(moveProblem(after, b.definition, m), "") << m.ref;
    BvTest::expectGolden("place/data/planner_busy.golden.txt", describe(r));
}

// Every part pinned or locked: U1 pinned by the definition elsewhere than it stands, R1 locked.
// Nothing is free to move, yet U1 goes to its pin, as the blocks placer puts it there; R1 stays.
TEST(PlannerPlan, APinnedPartGoesToItsPinWhenNoPartIsFree) {
    AIPcbMetrics::Board board;
    board.hasOutline = true;
    board.outlineMaxX = 60;
    board.outlineMaxY = 40;
    board.parts = {BvTest::part("U1", 10, 10, -2, -2, 2, 2), BvTest::part("R1", 50, 30, -1, -0.5, 1, 0.5)};
    // Sets the locked bit and leaves the other status bits as they are.
    board.parts[1].status |= AIPcbMetrics::kStatusLocked;
    // One pad at the centre of each part, both on the same net, makes the wire a single straight
    // line between the two centres. Pads have to be there before the ratsnest is added, as the
    // links run between them.
    for (auto& part : board.parts) part.pads = {BvTest::pad("1", "A", 0, 0, 0.6, 0.6)};
    BvTest::addRatsnest(board);
    AIBoardDefinition::Definition def = AIPcbMetrics::withBoardEdge({}, board);
    def.fixedParts.push_back({"U1", {30, 20}, 90, "the case's window", {}, -1});
    PlanOptions o = quick();
    const Result anneal = plan(board, def, AIPcbIntent::Intent{}, AIPcbRules::Rules{}, {}, o, {});
    o.place_engine = "blocks";
    // The blocks engine gets the same board, definition and options, so one set of expectations
    // serves both results.
    const Result blocks = AIPlace::plan(board, def, {}, {}, {}, o, nullptr).result;
    for (const Result* r : {&anneal, &blocks}) {
        ASSERT_EQ(r->moves.size(), 1u) << r->summary;
        const Move& m = r->moves[0];
        EXPECT_EQ(m.ref, "U1");
        EXPECT_EQ(m.x, 30);
        EXPECT_EQ(m.y, 20);
        EXPECT_EQ(m.rotation, 90);
        EXPECT_EQ(m.side, -1);
        EXPECT_TRUE(r->canonicalFailures.empty()) << r->canonicalFailures[0];
    }
    // Not "nothing to move" beside a move.
    EXPECT_EQ(anneal.summary, "Every part is pinned by the board definition, so nothing else is free to move; 1 "
                              "part(s) went where the board definition puts them.");
    // The figures after are the moved board's.
    EXPECT_NEAR(anneal.before.wireMm, std::hypot(40, 20), 1e-9);
    // U1 moves from (10, 10) to (30, 20) while R1 stays at (50, 30), so the distance falls from
    // (40, 20) to (20, 10), half the length.
    EXPECT_NEAR(anneal.after.wireMm, std::hypot(20, 10), 1e-9);
}

// The placer as a whole against the acceptance invariants: local improvement, the generator's
// boards, every demo board and the keyboard, whose matrix must come out as a grid.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "place/kicad_board.h"
#include "place/blocks/place_blocks.h"
#include "place/placer.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"
#include "support/builders.h"
#include "support/golden.h"
#include "support/placement_judge.h"
#include "support/placer_boards.h"

using namespace AIPcbPlacer;

namespace {

// Runs the placer on generated boards, the demo boards and a keyboard, and judges the moves that
// come back rather than how they were found. A test builds or reads a board, gets a Result from
// plan or improve, and passes board, definition and result to acceptanceProblems or
// placementFaults. Those return lists of complaints, which joined turns into one string, so an
// empty string means a pass. improve works on a board as it stands, so where it follows plan the
// moves go through applyMoves first.
const AIPcbRules::Rules kRules{};
const AIPcbIntent::Intent kNoIntent{};

// Comparing the joined text with "" makes a failing check print the complaints themselves instead
// of just their number.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// Sets the iteration count alone; a test that needs no refinement, another seed or a longer run
// changes the copy it gets.
PlanOptions quick() {
    PlanOptions o;
    o.iterations = 1000;
    return o;
}

// The seed defaults to 1, so two calls with the same count give equal options, which the repeat
// check on improve relies on.
Options search(int iterations, std::uint32_t seed = 1) {
    Options o;
    o.iterations = iterations;
    o.moveRadiusMm = 2;
    o.rotate = true;
    o.seed = seed;
    return o;
}

// Starts with a space because it follows the cost sentence directly in the summary.
const char* const kNoIntentSentence =
    " No layout intent was stated, so this optimised geometry alone — wire length and crossings. Nothing here knows "
    "which parts belong together.";

} // namespace

TEST(PlacerImprove, NothingToTryOrNothingBetter) {
    const BvTest::PlacerBoard b = BvTest::placerBoard(BvTest::placerB1());
    const Result placed = plan(b.board, b.definition, b.intent, kRules, {}, quick(), {});
    const AIPcbMetrics::Board board = applyMoves(b.board, placed.moves);
    // With no iterations there is no candidate to judge, yet the summary still reads as a finished
    // search that found nothing better.
    const Result none = improve(board, b.definition, kNoIntent, search(0));
    EXPECT_FALSE(none.planned);
    EXPECT_EQ(none.tried, 0);
    EXPECT_TRUE(none.moves.empty());
    EXPECT_EQ(none.summary, "Tried 0 candidate(s) and found nothing better. The arrangement is at a local minimum for "
                            "this cost." + std::string(kNoIntentSentence));
    EXPECT_EQ(describe(none).find("WARNING"), std::string::npos);

    // One part filling a 10 x 10 board: nearly every shift leaves it, and no move costs less.
    AIPcbMetrics::Board full;
    // The courtyard runs from 0.5 to 9.5 mm on both axes, leaving 0.5 mm to each edge, while a
    // shift may reach 5 mm.
    full.parts = {BvTest::part("R1", 5, 5, -4.5, -4.5, 4.5, 4.5)};
    AIBoardDefinition::Definition def;
    def.hasOutline = true;
    def.outline = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    Options wide = search(50);
    wide.moveRadiusMm = 5;
    const Result refused = improve(full, def, kNoIntent, wide);
    EXPECT_TRUE(refused.moves.empty());
    // More than half of the 50 candidates have to be refused, the case in which the summary blames
    // a full board.
    EXPECT_GT(refused.refused, 25);
    EXPECT_NE(refused.summary.find("Most were refused as illegal (" + std::to_string(refused.refused) +
                                   "), which usually means the board is too full"),
              std::string::npos)
        << refused.summary;
    // Parts without nets cost nothing wherever they stand: equal cost is never kept.
    AIPcbMetrics::Board loose;
    // The courtyards are 2 x 2 mm and 8 mm apart on both axes, so shifts within 2 mm are mostly
    // legal. The low refusal count below shows that equal cost, not illegality, is what left the
    // move list empty.
    loose.parts = {BvTest::part("R1", 10, 10, -1, -1, 1, 1), BvTest::part("R2", 20, 20, -1, -1, 1, 1)};
    def.outline = {{0, 0}, {40, 0}, {40, 40}, {0, 40}};
    const Result equal = improve(loose, def, kNoIntent, search(200));
    EXPECT_TRUE(equal.moves.empty());
    EXPECT_EQ(equal.tried, 200);
    EXPECT_LT(equal.refused, 100);
    EXPECT_EQ(improve(AIPcbMetrics::Board{}, def, kNoIntent, search(5)).summary, "There are no parts on this board.");
}

TEST(PlacerImprove, LowersTheCostLegallyAndAlikeForOneSeed) {
    const BvTest::PlacerBoard b = BvTest::placerBoard(BvTest::placerB1());
    PlanOptions o = quick();
    // Leaves the seeded arrangement unrefined, so that improve has something to gain; the ASSERT
    // below needs at least one move.
    o.refine = false;
    const Result placed = plan(b.board, b.definition, b.intent, kRules, {}, o, {});
    AIPcbMetrics::Board board = applyMoves(b.board, placed.moves);
    // Comes after applyMoves, so the links belong to the arrangement that improve starts from.
    BvTest::addRatsnest(board);
    AIBoardDefinition::Definition def = b.definition;
    AIBoardDefinition::FixedPart pin;
    pin.ref = "U1";
    // U1 is pinned exactly where it stands, so the pin itself asks for no move and a move of U1
    // could only come from the search. The iterator is dereferenced directly, so the generated
    // board has to contain U1.
    const AIPcbMetrics::Part& u1 = *std::find_if(board.parts.begin(), board.parts.end(),
                                                 [](const AIPcbMetrics::Part& p) { return p.ref == "U1"; });
    pin.at = {u1.x, u1.y};
    pin.rotationDeg = u1.rotation;
    def.fixedParts.push_back(pin);
    const Result a = improve(board, def, kNoIntent, search(400));
    ASSERT_FALSE(a.moves.empty()) << a.summary;
    // rfind with position 0 tests for a prefix; the cost figures after it are left open.
    EXPECT_EQ(a.summary.rfind("Moved " + std::to_string(a.moves.size()) + " part(s) over 400 candidate(s); cost ", 0), 0u)
        << a.summary;
    // Cost is worked out again from the moved board instead of being read from the summary.
    EXPECT_LT(cost(applyMoves(board, a.moves), kNoIntent), cost(board, kNoIntent));
    // Uses def, which carries the U1 pin, and not b.definition, which lacks it.
    EXPECT_EQ(joined(acceptanceProblems(board, def, a, {}, true)), "");
    for (const Move& m : a.moves) {
        EXPECT_NE(m.ref, "U1");
        EXPECT_EQ(m.reason, "shortens the board's remaining cost");
    }
    EXPECT_EQ(movesDiffer(a, improve(board, def, kNoIntent, search(400))), "");
    // Another seed has to give other moves, which shows that the seed really reaches the search.
    EXPECT_NE(movesDiffer(a, improve(board, def, kNoIntent, search(400, 2))), "");
    // The report of an improvement prints no reasons.
    EXPECT_EQ(describe(a).find("shortens the board"), std::string::npos);
}

TEST(PlacerAcceptance, GeneratorBoardsSeedsOneToFive) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
        BvTest::PlacerBoardSpec spec = BvTest::placerB1();
        spec.seed = seed;
        // Seeds 1 to 5 give 1, 2, 0, 1 and 2 holes, and seeds 2 and 4 carry an intent, so boards
        // with and without each are covered.
        spec.holes = static_cast<int>(seed % 3);
        spec.intent = seed % 2 == 0;
        const BvTest::PlacerBoard b = BvTest::placerBoard(spec);
        PlanOptions o = quick();
        o.seed = seed;
        const Result r = plan(b.board, b.definition, b.intent, kRules, {}, o, {});
        EXPECT_EQ(joined(acceptanceProblems(b.board, b.definition, r, {}, true)), "") << "seed " << seed;
        EXPECT_TRUE(r.parked.empty()) << "seed " << seed << ": " << r.summary;
        if (seed == 1) {
            EXPECT_EQ(movesDiffer(r, plan(b.board, b.definition, b.intent, kRules, {}, o, {})), "");
            // A stop in the middle of the annealing still ends legal.
            int frames = 0;
            const Result stopped = plan(b.board, b.definition, b.intent, kRules, {}, o, [&](const Frame& f) {
                // Frames of other stages return true without being counted. The first refine frame
                // gives 1 < 2 and goes on; the second gives 2 < 2 and stops, after seeding has
                // finished.
                return f.stage != "refine" || ++frames < 2;
            });
            EXPECT_TRUE(stopped.stopped);
            EXPECT_EQ(joined(acceptanceProblems(b.board, b.definition, stopped, {}, true)), "");
        }
    }
}

TEST(PlacerAcceptance, EveryDemoBoardKeepsTheInvariants) {
    const std::vector<std::filesystem::path> boards = BvTest::demoBoards();
    if (boards.empty()) GTEST_SKIP() << "kicad-demos is not installed (scripts/deps.sh installs it)";
    for (const auto& path : boards) {
        AIPcbMetrics::Board board = AIChannelReuse::readKicadBoard(BvTest::readFile(path.string()));
        BvTest::addRatsnest(board);
        // Legal means inside the board's own edge, clear of its cut-outs, courtyards apart.
        const AIBoardDefinition::Definition def = AIPcbMetrics::withBoardEdge({}, board);
        PlanOptions o;
        // Parts start from where the file has them, so this covers legalising and refining an
        // existing layout.
        o.fromScratch = false;
        o.iterations = 300;
        const Result kept = plan(board, def, kNoIntent, kRules, {}, o, {});
        EXPECT_EQ(joined(acceptanceProblems(board, def, kept, {}, true)), "") << path;
        // Starts from the board as read, not from the result of plan above, so each result is
        // judged by itself.
        const Result better = improve(board, def, kNoIntent, search(150));
        EXPECT_EQ(joined(acceptanceProblems(board, def, better, {}, true)), "") << path;
        // An empty move list gives equal cost and passes; 1e-9 only absorbs rounding.
        EXPECT_LE(cost(applyMoves(board, better.moves), kNoIntent), cost(board, kNoIntent) + 1e-9) << path;
    }
}

// Each demo board placed again from scratch by both engines on an empty definition, judged
// by geometry of its own: small budgets, the blocks run stopped after a few refine polls.
TEST(PlacerAcceptance, EveryDemoBoardPlacedLegallyByBothEngines) {
    const std::vector<std::filesystem::path> boards = BvTest::demoBoards();
    if (boards.empty()) GTEST_SKIP() << "kicad-demos is not installed (scripts/deps.sh installs it)";
    const AIBoardDefinition::Definition def;
    for (const auto& path : boards) {
        const AIPcbMetrics::Board board = AIChannelReuse::readKicadBoard(BvTest::readFile(path.string()));
        PlanOptions o;
        o.iterations = 300;
        o.reseed = true;
        o.reseed_connectors = true;
        o.auto_arrays = false;
        const Result anneal = plan(board, def, kNoIntent, kRules, {}, o, {});
        EXPECT_EQ(joined(BvTest::placementFaults(board, anneal)), "") << "anneal " << path;
        // Declared inside the loop so that the count starts again for each board.
        int polls = 0;
        const Result blocks =
            AIPlace::plan(board, def, kNoIntent, kRules, {}, o, [&](const Frame& f) {
                // Three refine polls go on and the fourth, 4 < 4, stops the run.
                return f.stage != "refine" || ++polls < 4;
            }).result;
        EXPECT_EQ(joined(BvTest::placementFaults(board, blocks)), "") << "blocks " << path;
    }
}

TEST(PlacerAcceptance, KeyboardMatrixLaidAsAGrid) {
    const BvTest::PlacerBoard b = BvTest::keyboardBoard(false);
    PlanOptions o = quick();
    o.iterations = 2000;
    const Result r = plan(b.board, b.definition, b.intent, kRules, {}, o, {});
    EXPECT_EQ(joined(acceptanceProblems(b.board, b.definition, r, {}, true)), "");
    EXPECT_TRUE(r.parked.empty()) << r.summary;
    const auto laid = std::find_if(r.notes.begin(), r.notes.end(), [](const std::string& n) {
        // Matches only up to the size of the grid, so the pitch and position may change without
        // failing here.
        return n.rfind("matrix ?: 100 part(s) laid as a 5 x 20 grid at ", 0) == 0;
    });
    EXPECT_NE(laid, r.notes.end()) << joined(r.notes);
    int gridMoves = 0;
    // Counts moves whose reason names a matrix row; 5 x 20 cells make the 100 expected below.
    for (const Move& m : r.moves) gridMoves += m.reason.rfind("matrix ?, row ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(gridMoves, 100);
    // gtest evaluates the streamed message only when the check fails, so unseated[0] is not read
    // from an empty list.
    EXPECT_TRUE(r.unseated.empty()) << r.unseated[0];
    // The golden text covers both the report and the notes, so a change in wording or in a printed
    // figure shows up here.
    BvTest::expectGolden("place/data/keyboard_plan.golden.txt", describe(r) + joined(r.notes));
}

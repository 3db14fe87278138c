// The planner's parts one by one: rooms and edge runs, the fit test, the cost terms and their
// incremental updates, the candidate count, the seed's choices, parking and the annealing.

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "place/place_fixture.h"
#include "board/debug_switch.h"
#include "place/placer.h"
#include "place/anneal/planner_detail.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"
#include "support/placer_boards.h"

using namespace AIPcbPlacer;
using namespace AIPcbPlacer::detail;
using AIGeom::Bounds;
using AIPcbMetrics::Board;
using AIPcbMetrics::kBottomLayer;
using AIPcbMetrics::kTopLayer;
using AIPcbMetrics::Part;

namespace {

const AIPcbRules::Rules kRules{};
// This stands at namespace scope because the planner keeps a reference to its intent; a temporary
// passed in its place would dangle after construction.
const AIPcbIntent::Intent kNoIntent{};
const Progress kNoProgress{};

Board boardOf(std::vector<Part> parts) {
    Board b;
    b.parts = std::move(parts);
    return b;
}

// Holds what a planner is built from. Planners made here refer back to the fixture's intent, so
// the fixture must outlive them, and its members have to be filled in before make() is called.
struct Fixture {
    Board board;
    AIBoardDefinition::Definition def;
    AIPcbIntent::Intent intent;
    PlanOptions options;
    Progress progress;
    Planner make() const { return Planner(board, def, intent, kRules, {}, options, progress); }
};

// Both array settings are switched off so that a test sees only the step it is about. Fixtures
// that don't assign this run with the default options.
PlanOptions plain() {
    PlanOptions o;
    o.auto_arrays = false;
    o.arrays_first = 0;
    return o;
}

} // namespace

TEST(PlannerRoom, CellSizesAndEdgeBlocking) {
    const Board none;
    // At 0.25 mm the 100 x 80 outline gives 400 x 320 = 128000 cells.
    const Room small = buildRoom(none, placefix::outline(0, 0, 100, 80), 0, 0.5, 0.4);
    EXPECT_DOUBLE_EQ(small.cell, 0.25);
    EXPECT_EQ(small.cols * small.rows, 128000);
    const Room big = buildRoom(none, placefix::outline(0, 0, 1000, 1000), 0, 0.5, 0.4);
    // 0.84375 is 0.25 x 1.5 x 1.5 x 1.5. The larger cell keeps a square metre near 1.4 million
    // cells, where 0.25 mm would need 16 million.
    EXPECT_DOUBLE_EQ(big.cell, 0.84375);
    // The left side at d, the extent starting at 0 (a step near the top): cell centres stand
    // 0.625 + 0.25 k from x 0.
    const auto stepped = [](double d) {
        AIBoardDefinition::Definition def;
        def.hasOutline = true;
        // The short stretch at x 0 up to y 2 pins the extent, and with it the cell grid, while d
        // shifts the rest of the left side by less than one cell.
        def.outline = {{0, 0}, {100, 0}, {100, 80}, {d, 80}, {d, 2}, {0, 2}};
        return def;
    };
    // Column 2 has its centre at 2.5 x 0.25 = 0.625, which is 0.6 from a side at 0.025. In the
    // next check column 3 has its centre at 0.875, 0.7 from a side at 0.175. Row 100 lies near y
    // 25, well clear of the step.
    EXPECT_EQ(buildRoom(none, stepped(0.025), 0, 0.5, 0.4).blocked(2, 100, 2, 100), 1); // 0.6 mm inside
    EXPECT_EQ(buildRoom(none, stepped(0.175), 0, 0.5, 0.4).blocked(3, 100, 3, 100), 0); // 0.7 mm inside
    // No outline anywhere: an empty room.
    EXPECT_TRUE(buildRoom(none, AIBoardDefinition::Definition{}, 0, 0.5, 0.4).empty());
    // A bottom-only keepout blocks only the bottom room; one that allows parts blocks nothing.
    AIBoardDefinition::Definition def = placefix::outline(0, 0, 20, 20);
    AIBoardDefinition::Keepout k;
    k.noParts = true;
    k.layers = {kBottomLayer};
    k.ring = placefix::rect(8, 8, 12, 12);
    def.keepouts.push_back(k);
    // Turns a point in mm into the single cell that holds it. The cast truncates, which is the
    // right cell only for points at or beyond the room's origin.
    const auto at = [](const Room& r, double x, double y) {
        const int c = static_cast<int>((x - r.originX) / r.cell), w = static_cast<int>((y - r.originY) / r.cell);
        return r.blocked(c, w, c, w);
    };
    EXPECT_EQ(at(buildRoom(none, def, kBottomLayer, 0.5, 0.4), 10, 10), 1);
    EXPECT_EQ(at(buildRoom(none, def, kTopLayer, 0.5, 0.4), 10, 10), 0);
    // Only this flag changes, so the same bottom cell coming free shows that the ring and layer
    // alone don't block.
    def.keepouts[0].noParts = false;
    EXPECT_EQ(at(buildRoom(none, def, kBottomLayer, 0.5, 0.4), 10, 10), 0);
}

// A side that is split by the ring's starting point is not joined across the wrap, so callers can
// meet two runs in line with each other.
TEST(PlannerRoom, EdgeRunsMergeNeighboursOnly) {
    // The first point halfway along the top side: that side stays two runs; a 1 mm side none.
    const AIBoardDefinition::Ring ring = {{50, 0}, {100, 0}, {100, 80}, {1, 80}, {0, 79}, {0, 0}};
    const std::vector<EdgeRun> runs = edgeRunsOf(ring);
    // Of the six sides, the corner cut from (1, 80) to (0, 79), about 1.41 mm long, gives no run.
    // That leaves five, in ring order, and is also why every run below is axis-aligned. Run 4 is
    // the closing side from (0, 0) back to (50, 0).
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_DOUBLE_EQ(runs[0].length, 50);
    EXPECT_DOUBLE_EQ(runs[4].length, 50);
    for (const EdgeRun& r : runs) EXPECT_TRUE(r.axisAligned);
    // Outward normal of the top side points to -y whichever way the ring winds.
    EXPECT_DOUBLE_EQ(runs[0].ny, -1);
    const AIBoardDefinition::Ring back = {{0, 0}, {0, 80}, {100, 80}, {100, 0}};
    // Run 3 is the closing side from (100, 0) to (0, 0), the top side walked the other way. A
    // normal taken from the walking direction alone would flip its sign here.
    EXPECT_DOUBLE_EQ(edgeRunsOf(back)[3].ny, -1);
}

TEST(PlannerFit, RulesInOrder) {
    Fixture f;
    f.def = placefix::outline(0, 0, 40, 40);
    Part a = placefix::boxPart("A", 10, 10, -1, -1, 1, 1);
    Part carrierPart = BvTest::part("M1", 25, 25, -6, -6, 6, 6);
    carrierPart.footprint = "Module";
    carrierPart.pads.push_back(BvTest::pad("1", "X", -5, 0, 1, 1));
    Part tht = placefix::boxPart("B", 10, 30, -1, -1, 1, 1);
    tht.pads.push_back(BvTest::pad("1", "Y", 0, 0, 1, 1));
    tht.pads[0].throughHole = true;
    tht.pads[0].drill = 0.8;
    f.board = boardOf({a, carrierPart, tht});
    Planner p = f.make();
    // The flags are set by hand because no seed runs here; fits() passes over a part that is not
    // laid, as the last check shows.
    p.laid.assign(3, 1);
    p.carrier[1] = 1;
    const auto box = [](double x0, double y0, double x1, double y1) { return Bounds{x0, y0, x1, y1}; };
    // Room: a box reaching the blocked edge band fails, the max edge on a cell boundary needs the next cell.
    EXPECT_FALSE(p.fits(-1, kTopLayer, box(0.2, 5, 2, 6), 0));
    EXPECT_TRUE(p.fits(-1, kTopLayer, box(5, 5, 6, 6), 0));
    // The box ends at x 41, beyond the 40 mm outline.
    EXPECT_FALSE(p.fits(-1, kTopLayer, box(5, 5, 41, 6), 0));
    // Same-side gap: 0.4 apart passes at gap 0.4, 0.39 fails; touching passes at gap 0.
    EXPECT_TRUE(p.fits(-1, kTopLayer, box(11.4, 9, 12, 10), 0.4));
    // A's box ends at x 11, so this box leaves 0.39 mm, just under the gap asked for.
    EXPECT_FALSE(p.fits(-1, kTopLayer, box(11.39, 9, 12, 10), 0.4));
    EXPECT_TRUE(p.fits(-1, kTopLayer, box(11, 9, 12, 10), 0));
    // A carrier blocks its whole box: nothing it does not carry stands under it.
    EXPECT_FALSE(p.fits(-1, kTopLayer, box(27, 27, 28, 28), 0.4));
    // M1 covers 19 to 31 both ways and its only pad is at (20, 25). The box before this one is far
    // from that pad and this one lies on it; both must fail, so the pads don't decide it.
    EXPECT_FALSE(p.fits(-1, kTopLayer, box(19.5, 24.5, 20.5, 25.5), 0.4));
    // Ignored, unlaid and other-side surface parts do not block.
    const std::vector<int> ignore{0};
    EXPECT_TRUE(p.fits(-1, kTopLayer, box(9.5, 9.5, 10.5, 10.5), 0, &ignore));
    EXPECT_TRUE(p.fits(-1, kBottomLayer, box(9.5, 9.5, 10.5, 10.5), 0));
    // A bottom box under a through-hole part meets only its drilled pads.
    EXPECT_FALSE(p.fits(-1, kBottomLayer, box(9.8, 29.8, 10.2, 30.2), 0));
    // The pad at (10, 30) reaches 10.5. This box starts at 10.6, still under B's body, which
    // reaches 11, and passes because on the other side only the drilled pad counts.
    EXPECT_TRUE(p.fits(-1, kBottomLayer, box(10.6, 30.6, 10.9, 30.9), 0));
    p.laid[0] = 0;
    EXPECT_TRUE(p.fits(-1, kTopLayer, box(9.5, 9.5, 10.5, 10.5), 0));
}

// Covers the shadow a tight grid casts on the bottom side, and who is exempt from it.
TEST(PlannerFit, ShadowsBlockOnlyBottomPartsNotExempt) {
    Fixture f;
    f.def = placefix::outline(0, 0, 60, 60);
    std::vector<Part> parts;
    AIPcbIntent::Intent intent;
    for (int pitch : {3, 5}) {
        AIPcbIntent::Array arr;
        arr.id = "A" + std::to_string(pitch);
        arr.rows = 1;
        arr.cols = 4;
        arr.pitchXMm = pitch;
        for (int k = 0; k < 4; ++k) {
            const std::string ref = "D" + std::to_string(pitch) + std::to_string(k);
            // The 3 mm row stands at y 18 with x 10, 13, 16 and 19, the 5 mm row at y 30. The
            // eight members take indices 0 to 7, so R1, pushed last, is index 8 in the checks
            // below.
            parts.push_back(placefix::boxPart(ref, 10 + k * pitch, pitch * 6, -1, -1, 1, 1));
            arr.members.push_back(ref);
        }
        intent.arrays.push_back(arr);
    }
    Part bottom = placefix::boxPart("R1", 40, 40, -0.5, -0.5, 0.5, 0.5);
    bottom.layer = kBottomLayer;
    parts.push_back(bottom);
    f.board = boardOf(parts);
    f.intent = intent;
    Planner p = f.make();
    // Membership is filled in by hand before the shadows are computed, standing in for the step
    // that lays arrays.
    p.gridMember.assign(p.board.parts.size(), 1);
    p.computeShadows();
    ASSERT_EQ(p.shadows.size(), 1u); // 3 mm pitch casts one, 5 mm none
    EXPECT_TRUE(p.shadowsOn);
    // Lies exactly in the 1 mm slot between D31, which ends at x 14, and D32, which starts at x
    // 15. With gap 0 it fits on the top side, so the refusal on the bottom can come only from the
    // shadow.
    const Bounds under{14, 17.5, 15, 18.5};
    EXPECT_FALSE(p.fits(8, kBottomLayer, under, 0));
    EXPECT_TRUE(p.fits(8, kTopLayer, under, 0));
    p.anchorOf[8] = 0; // a companion may lie under a grid
    EXPECT_TRUE(p.fits(8, kBottomLayer, under, 0));
}

TEST(PlannerCost, RudyAndDensityTables) {
    AIPcbRules::Rules rules;
    Rudy r;
    r.cols = 20;
    r.rows = 20;
    r.demand.assign(400, 0);
    r.capacity = 25;
    // The half perimeter 10 + 5 = 15 is shared by the 15 cells touched, which gives each a demand
    // of 1.
    r.add(Bounds{0.5, 0.5, 10.5, 5.5}, 1); // 5 columns, 3 rows
    int touched = 0;
    for (double d : r.demand)
        if (d != 0) {
            ++touched;
            EXPECT_DOUBLE_EQ(d, 1);
        }
    EXPECT_EQ(touched, 15);
    Rudy one;
    one.cols = one.rows = 1;
    // Starts below the capacity of 25, so there is no overflow yet. The 5 x 5 box adds its half
    // perimeter of 10: demand 30, overflow 5 x 5 / 25 = 1. The next box adds 5: demand 35,
    // overflow 10 x 10 / 25 = 4.
    one.demand = {20};
    one.capacity = 25;
    one.add(Bounds{0, 0, 5, 5}, 1);
    EXPECT_DOUBLE_EQ(one.overflow, 1);
    one.add(Bounds{0, 0, 2.5, 2.5}, 1);
    EXPECT_DOUBLE_EQ(one.overflow, 4); // (100 - 25) / 25 more
    // Density cells for three rooms; capacity 25 and 62.5 from pitch and layers.
    const struct {
        double w, h, cell;
        // The first cell is sqrt(8000 / 300) = 5.164. The same sum would give about 1.15 and 17.3
        // for the other two boards, where the cell stays at 2.5 and 6. Counts round up: 100 /
        // 5.164 = 19.4 makes 20 columns.
        int cols, rows;
    } rooms[] = {{100, 80, 5.164, 20, 16}, {20, 20, 2.5, 8, 8}, {300, 300, 6, 50, 50}};
    for (const auto& c : rooms) {
        Fixture f;
        f.def = placefix::outline(0, 0, c.w, c.h);
        Planner p = f.make();
        p.initCost();
        EXPECT_NEAR(p.density.cell, c.cell, 1e-3);
        EXPECT_EQ(p.density.cols, c.cols);
        EXPECT_EQ(p.density.rows, c.rows);
    }
    Density d;
    d.cols = d.rows = 1;
    d.cell = 10;
    d.top = d.bottom = {0};
    d.capacity = {0.1};
    // The box covers 0.6 mm2 against a capacity of 0.1. The squared excess, 0.25, is divided by
    // 0.25 and not by the capacity, which would have given 2.5.
    d.add(0, Bounds{0, 0, 0.6, 1}, 1); // excess 0.5 against 0.25
    EXPECT_NEAR(d.overflow, 1, 1e-12);
}

TEST(PlannerCost, RoutingCapacityFromPitchAndLayers) {
    const auto capacityWith = [](double pitch, int signalLayers) {
        AIPcbRules::Rules rules;
        for (int k = 0; k < signalLayers; ++k) {
            AIPcbRules::Layer l;
            l.id = k == 0 ? kTopLayer : kBottomLayer;
            rules.layers.push_back(l);
        }
        AIPcbRules::NetClass c;
        // Track and clearance each take half, so their sum is the pitch under test.
        c.trackMm = pitch / 2;
        c.clearanceMm = pitch / 2;
        rules.classes.push_back(c);
        Fixture f;
        f.def = placefix::outline(0, 0, 20, 20);
        Planner p(f.board, f.def, f.intent, rules, {}, f.options, f.progress);
        p.initCost();
        return p.rudy.capacity;
    };
    EXPECT_DOUBLE_EQ(capacityWith(0.25, 2), 25);
    // A pitch five times finer would give 125 if capacity simply followed it. 62.5 is what a pitch
    // of 0.1 gives, so very fine rules stop adding capacity.
    EXPECT_DOUBLE_EQ(capacityWith(0.05, 2), 62.5);
}

TEST(PlannerCost, IntentAndStrandTerms) {
    Fixture f;
    f.def = placefix::outline(0, 0, 40, 40);
    f.board = boardOf({placefix::boxPart("A", 5, 5, -1, -1, 1, 1), placefix::boxPart("B", 8, 5, -1, -1, 1, 1),
                       placefix::boxPart("C", 5, 20, -1, -1, 1, 1), placefix::boxPart("D", 8, 20, -1, -1, 1, 1)});
    f.intent.apart.push_back(AIPcbIntent::KeepApart{"K1", "A", "B", 1.5, "", {}});
    f.intent.apart.push_back(AIPcbIntent::KeepApart{"K2", "C", "D", 3, "", {}});
    f.options.strandCosts["A"] = 12;
    Planner p = f.make();
    // Each pair has a gap of 1 mm between its boxes. K1 asks for 1.5 and falls short by 0.5, K2
    // asks for 3 and falls short by 2; 45 is the cost of both together.
    EXPECT_DOUBLE_EQ(p.intentCost(), 45);
    Part& a = p.board.parts[0];
    // A shift of 1e-7 counts as not having moved, so rounding in a pose doesn't set off the strand
    // cost.
    placeAt(p.board, a, 5 + 1e-7, 5, 0);
    p.initCost();
    EXPECT_EQ(p.strandTotal, 0);
    placeAt(p.board, a, 5.01, 5, 0);
    // placeAt() changes only the pose, so the totals must be built again before they are read. The
    // charge is the full 12 after a move of just 0.01 mm; it doesn't grow with distance.
    p.initCost();
    EXPECT_EQ(p.strandTotal, 12);
}

TEST(PlannerRefine, AutomaticCandidateCount) {
    Fixture f;
    Planner p = f.make();
    // The count is 300 per part, held between 20000 and 150000: 66 parts would give 19800 and are
    // raised, 67 give 20100, and 600 would give 180000 and are cut.
    EXPECT_EQ(p.candidateCount(66), 20000);
    EXPECT_EQ(p.candidateCount(67), 20100);
    EXPECT_EQ(p.candidateCount(600), 150000);
    p.options.iterations = 7;
    EXPECT_EQ(p.candidateCount(600), 7);
    // A negative setting means no candidates at all; it doesn't fall back to the automatic count.
    p.options.iterations = -3;
    EXPECT_EQ(p.candidateCount(600), 0);
}

TEST(PlannerRefine, IncrementalCostMatchesAFreshOneAndUndoIsExact) {
    BvTest::PlacerBoardSpec spec = BvTest::placerB1();
    spec.intent = true;
    const BvTest::PlacerBoard b = BvTest::placerBoard(spec);
    PlanOptions o = plain();
    o.refine = false;
    // Gives the strand term something to charge, so that it is exercised along with the other
    // five.
    o.strandCosts["R3"] = 5;
    Planner p(b.board, b.definition, b.intent, kRules, {}, o, kNoProgress);
    for (size_t i = 0; i < p.board.parts.size(); ++i) p.laid[i] = 1;
    p.seed();
    p.initCost();
    p.buildMovable();
    ASSERT_GT(p.movable.size(), 30u);
    AIPlaceRandom::Engine e = AIPlaceRandom::engine(3);
    int applied = 0, kept = 0;
    for (int k = 0; k < 400; ++k) {
        // The order is fixed: propose, test for legality, apply, and only then perhaps undo.
        // Candidates that fail either test leave nothing to undo.
        if (!p.propose(3, e) || !p.candidateLegal()) continue;
        const double terms[6] = {p.wireTotal, p.rudy.overflow, p.density.overflow, p.decapTotal, p.intentTotal, p.strandTotal};
        p.applyCandidate();
        ++applied;
        // Every third round keeps its change, so later candidates start from a state that has
        // drifted from the seed, and undo is tested on top of kept moves.
        if (k % 3 == 0) {
            ++kept;
            continue;
        }
        p.undoCandidate();
        const double after[6] = {p.wireTotal, p.rudy.overflow, p.density.overflow, p.decapTotal, p.intentTotal, p.strandTotal};
        // Compared exactly, not within a tolerance. An undo that subtracted what was added could
        // leave rounding behind, which would build up over a long run.
        for (int t = 0; t < 6; ++t) ASSERT_EQ(terms[t], after[t]) << "term " << t;
    }
    ASSERT_GT(kept, 10);
    const double tracked[6] = {p.wireTotal, p.rudy.overflow, p.density.overflow, p.decapTotal, p.intentTotal, p.strandTotal};
    p.initCost();
    const double fresh[6] = {p.wireTotal, p.rudy.overflow, p.density.overflow, p.decapTotal, p.intentTotal, p.strandTotal};
    // Here a tolerance is right: the tracked totals are sums of many small updates, while the
    // fresh ones are added up once. It scales with the size of the term.
    for (int t = 0; t < 6; ++t) EXPECT_NEAR(tracked[t], fresh[t], 1e-6 * (1 + std::abs(fresh[t]))) << "term " << t;
    EXPECT_GT(applied, 50);
}

TEST(PlannerRefine, SlantedEdgeConnectorMakesNoCandidate) {
    Fixture f;
    f.def = placefix::outline(0, 0, 30, 30);
    f.board = boardOf({placefix::boxPart("J1", 10, 10, -1, -1, 1, 1)});
    f.options.iterations = 50;
    Planner p = f.make();
    p.laid[0] = 1;
    // With this edge code the only part on the board yields no candidate. Each round still counts
    // as tried, so the loop ends, but none reaches the legality test that would count it as
    // refused.
    p.edgeCode[0] = 'x';
    p.initCost();
    p.refine();
    EXPECT_EQ(p.tried, 50);
    EXPECT_EQ(p.refused, 0);
}

TEST(PlannerSeed, ParkingRowAndReasons) {
    // Three parts too big for the board are parked left to right below it, 1 mm apart.
    Fixture f;
    f.def = placefix::outline(0, 0, 10, 10);
    f.options = plain();
    f.options.refine = false;
    std::vector<Part> parts;
    // Each is 12 mm wide on a 10 mm board, so no position can hold it.
    for (int k = 0; k < 3; ++k) parts.push_back(placefix::boxPart("R" + std::to_string(k + 1), 50, 50, -6, -2, 6, 2));
    parts.push_back(placefix::boxPart("R4", 5, 5, -1, -1, 1, 1));
    f.board = boardOf(parts);
    const Result r = plan(f.board, f.def, kNoIntent, kRules, {}, f.options, kNoProgress);
    ASSERT_EQ(r.parked, (std::vector<std::string>{"R1", "R2", "R3"}));
    const AIPcbMetrics::Board after = applyMoves(f.board, r.moves);
    for (int k = 0; k < 3; ++k) {
        const Part& p = after.parts[static_cast<size_t>(k)];
        // The step is 12 mm of part plus the 1 mm gap, so left edges fall at 0, 13 and 26. The
        // row's top is at 15, 5 mm below the board's lower edge.
        EXPECT_NEAR(p.minX, k * 13.0, 1e-9);
        EXPECT_NEAR(p.minY, 15, 1e-9);
    }
    EXPECT_EQ(r.moves[0].reason, "no legal place left on the board");
    EXPECT_NE(r.summary.find(" 3 part(s) found no legal place and are parked below the board"), std::string::npos);
    EXPECT_EQ(r.placedFromScratch, 0); // R4 stood legally
}

TEST(PlannerSeed, ChoosesWhatStaysAndWhatIsLaid) {
    Fixture f;
    f.def = placefix::outline(0, 0, 40, 40);
    f.options = plain();
    // Two standing parts that overlap: the larger stays. One off the board is laid.
    f.board = boardOf({placefix::boxPart("A", 10, 10, -2, -2.5, 2, 2.5), placefix::boxPart("B", 11, 10, -1, -2.5, 1, 2.5),
                       placefix::boxPart("C", 30, 30, -1, -1, 1, 1), placefix::boxPart("D", 80, 30, -1, -1, 1, 1)});
    Planner p = f.make();
    std::vector<int> list;
    p.chooseWhatToPlace(list);
    // A covers 20 mm2 and B 10, so B, index 1, gives way. D at x 80 lies outside the 40 mm board.
    // C is legal and isn't listed.
    EXPECT_EQ(list, (std::vector<int>{1, 3}));
    // With reseed a part over 25 % of the board stays, exactly 25 % is laid again.
    Fixture g;
    g.def = placefix::outline(0, 0, 20, 20);
    g.options = plain();
    g.options.reseed = true;
    // U1 covers 120 of the 400 mm2, which is 30 %, and stays. U2 covers 50 and is laid again.
    g.board = boardOf({placefix::boxPart("U1", 6, 6, -6, -5, 6, 5), placefix::boxPart("U2", 15, 15, -5, -2.5, 5, 2.5)});
    Planner q = g.make();
    // The list still holds the result of the first call; the call replaces it and doesn't append.
    q.chooseWhatToPlace(list);
    EXPECT_EQ(list, (std::vector<int>{1}));
    EXPECT_EQ(q.reasons[0], "the board is drawn round it; placing again keeps it where it stands");
}

TEST(PlannerSeed, ChipTriesAndClusterReason) {
    const struct {
        bool rotate;
        const char* sides;
        // All four counts are multiples of 17: 2, 3, 5 and 6 times. Allowing the second side adds
        // 17 with or without rotation, and allowing rotation adds 51, three times 17.
        const char* tries;
    } cases[] = {{false, "top", "34 tries"}, {false, "overflow", "51 tries"}, {true, "top", "85 tries"}, {true, "split", "102 tries"}};
    for (const auto& c : cases) {
        Fixture f;
        f.def = placefix::outline(0, 0, 40, 40);
        f.options = plain();
        f.options.rotate = c.rotate;
        f.options.sides = c.sides;
        f.options.refine = false;
        // Starts at x 80, off the 40 mm board, so it has to be laid.
        Part chip = BvTest::part("U1", 80, 20, -3, -3, 3, 3);
        // Each pad has a net of its own, so no other part could belong to the cluster and the
        // trace reports 0 members.
        for (int k = 0; k < 40; ++k) chip.pads.push_back(BvTest::pad(std::to_string(k + 1), "N" + std::to_string(k), -2.5, -2.5 + 0.12 * k, 0.1, 0.1));
        chip.footprint = "QFN-40";
        f.board = boardOf({chip});
        setenv("BV_CLUSTER_DEBUG", "1", 1);
        // The switch has to be read again after the variable changes, both here and after it is
        // removed; otherwise the trace would stay off now, or stay on for later tests.
        AIDebug::reread();
        testing::internal::CaptureStderr();
        const Result r = plan(f.board, f.def, kNoIntent, kRules, {}, f.options, kNoProgress);
        const std::string err = testing::internal::GetCapturedStderr();
        // Cleared before the checks, because a failing ASSERT leaves the test at once and would
        // skip any cleanup placed after it.
        unsetenv("BV_CLUSTER_DEBUG");
        AIDebug::reread();
        EXPECT_NE(err.find(std::string("[cluster] U1: 0 member(s), ") + c.tries), std::string::npos) << err;
        ASSERT_EQ(r.moves.size(), 1u);
        EXPECT_EQ(r.moves[0].reason, "a main chip, laid with its cluster before the groups");
    }
}

// Seed-and-anneal placer on synthetic boards (tests/support/placer_boards): the incremental
// cost of an annealing candidate against a fresh initCost of the same arrangement, the fit
// test against a plain loop over all parts, the wire after plan against the wire after the
// seed alone, and plan time per phase on B1, B2, B4 and 1,500 parts; with `scaling`, the
// plan time of both engines on the generator's boards of 400 to 3,000 parts.
//
//   bench_placer_bench [quick | scaling [largest]]    (quick: without the 1,500-part board)

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "place/blocks/place_blocks.h"
#include "place/placer.h"
#include "place/anneal/planner_detail.h"
#include "rules/pcb_rules.h"
#include "support/placer_boards.h"

using namespace AIPcbPlacer;
using namespace AIPcbPlacer::detail;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

const AIPcbRules::Rules kRules{};
// An empty callback: the plans timed here report no frames to a caller and are never asked to
// stop.
const Progress kNone{};

// Shared by the benches of this file, so their figures differ by board and candidate count and not
// by array settings; fields not set here keep their defaults.
PlanOptions optionsFor(int iterations) {
    PlanOptions o;
    o.iterations = iterations;
    o.auto_arrays = false;
    o.arrays_first = 0;
    return o;
}

// A planner of the board with the seed done and the cost current.
struct Seeded {
    // The order in the constructor matters: initCost prices the arrangement that seed leaves, and
    // the totals that later candidates are measured from start there.
    Planner planner;
    Seeded(const BvTest::PlacerBoard& b, const PlanOptions& o)
        : planner(b.board, b.definition, b.intent, kRules, {}, o, kNone) {
        planner.seed();
        planner.initCost();
    }
};

// Times propose, apply and undo together over 20,000 candidates, then initCost alone over 200
// calls, and prints the ratio. With 2 us a candidate and 60 us an initCost it prints 30.0x. A
// second loop then checks that the fast path arrives at the same total as the slow one.
void incrementalCost(const BvTest::PlacerBoard& b) {
    Seeded s(b, optionsFor(20000));
    Planner& p = s.planner;
    p.buildMovable();
    AIPlaceRandom::Engine e = AIPlaceRandom::engine(1);
    int done = 0;
    double maxDiff = 0;
    const Clock::time_point t0 = Clock::now();
    while (done < 20000) {
        // A refused proposal is not counted towards the 20,000, but its time stays in the
        // measurement, so the figure is the cost per usable candidate.
        if (!p.propose(2, e)) continue;
        p.applyCandidate();
        // Undoing each candidate at once keeps the planner on the seeded arrangement, so the
        // initCost loop below prices the same one.
        p.undoCandidate();
        ++done;
    }
    const double perCandidate = secondsSince(t0) / done;
    const int fresh = 200;
    const Clock::time_point t1 = Clock::now();
    for (int k = 0; k < fresh; ++k) p.initCost();
    const double perInit = secondsSince(t1) / fresh;
    // Equal terms: a kept candidate's tracked total against a fresh one.
    for (int k = 0; k < 200; ++k) {
        // Refused or illegal candidates are skipped, so fewer than 200 comparisons may be made.
        if (!p.propose(2, e) || !p.candidateLegal()) continue;
        const double tracked = p.applyCandidate();
        // The candidate is kept, not undone, so the arrangement moves on from round to round. The
        // fresh initCost also restarts the tracked total, so maxDiff holds the error of a single
        // step and not a sum over many.
        p.initCost();
        maxDiff = std::max(maxDiff, std::abs(tracked - p.totalCost()));
    }
    std::printf("incremental cost (B2): candidate apply+undo %.2f us, initCost %.2f us: %.1fx (target >= 20); "
                "largest tracked-fresh difference %.2e\n",
                perCandidate * 1e6, perInit * 1e6, perInit / perCandidate, maxDiff);
}

// Asks the planner's fits and a plain loop the same questions and compares time per call and the
// number of free answers. Each part gives three boxes, so 100 parts make 300 boxes and 6,000 calls
// over the 20 rounds.
void fitTest(const BvTest::PlacerBoard& b) {
    Seeded s(b, optionsFor(20000));
    Planner& p = s.planner;
    std::vector<AIGeom::Bounds> boxes;
    std::vector<int> who;
    for (size_t i = 0; i < p.board.parts.size(); ++i) {
        const AIPcbMetrics::Part& part = p.board.parts[i];
        // The box at its own place and 3 mm to either side gives a mix of questions; who runs
        // parallel to boxes and names the part each box belongs to.
        for (double dx : {-3.0, 0.0, 3.0}) {
            boxes.push_back(AIGeom::Bounds{part.minX + dx, part.minY, part.maxX + dx, part.maxY});
            who.push_back(static_cast<int>(i));
        }
    }
    // The reference: the same rules over every laid part, no room table and no early outs.
    const auto plain = [&](int i, const AIGeom::Bounds& bx) {
        // The loop runs on after the first clash instead of returning, so each call costs a pass
        // over the whole board whatever the answer.
        bool ok = true;
        for (size_t k = 0; k < p.board.parts.size(); ++k) {
            // A part never blocks itself, and a part not yet laid takes up no space.
            if (static_cast<int>(k) == i || !p.laid[k]) continue;
            const AIPcbMetrics::Part& o = p.board.parts[k];
            if (sideOf(o) != sideOf(p.board.parts[static_cast<size_t>(i)])) continue;
            // Boxes clash when the gap is under 0.4 mm on both axes, the same clearance that is
            // passed to fits. With a right edge at 10, a neighbour starting at 10.3 clashes and
            // one at 10.5 does not.
            if (bx.minX < o.maxX + 0.4 && o.minX < bx.maxX + 0.4 && bx.minY < o.maxY + 0.4 && o.minY < bx.maxY + 0.4)
                ok = false;
        }
        return ok;
    };
    // Both counts run over all rounds, so they are 20 times the number of free boxes. Printing
    // them also keeps the timed calls from being optimised away.
    int agree = 0, total = 0;
    const int rounds = 20;
    Clock::time_point t0 = Clock::now();
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < boxes.size(); ++k) agree += p.fits(who[k], sideOf(p.board.parts[static_cast<size_t>(who[k])]), boxes[k], 0.4) ? 1 : 0;
    const double tFits = secondsSince(t0);
    t0 = Clock::now();
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < boxes.size(); ++k) total += plain(who[k], boxes[k]) ? 1 : 0;
    const double tPlain = secondsSince(t0);
    std::printf("fits (B4): %.2f us a call, plain loop %.2f us: %.2fx (target >= 5); free %d vs %d (the plain loop "
                "skips the room)\n",
                tFits / (rounds * boxes.size()) * 1e6, tPlain / (rounds * boxes.size()) * 1e6, tPlain / tFits, agree,
                total);
}

// Runs plan twice with options that differ only in refine, so the ratio shows what refinement
// adds: 900 mm against 1,000 mm after the seed prints 0.900.
void wireGain(const BvTest::PlacerBoard& b) {
    PlanOptions seedOnly = optionsFor(20000);
    seedOnly.refine = false;
    const Result a = plan(b.board, b.definition, b.intent, kRules, {}, seedOnly, kNone);
    const Result c = plan(b.board, b.definition, b.intent, kRules, {}, optionsFor(20000), kNone);
    std::printf("wire after plan / after the seed (B2): %.0f / %.0f mm = %.3f (target <= 0.9)\n", c.wireAfterMm,
                a.wireAfterMm, c.wireAfterMm / a.wireAfterMm);
}

// Drives a planner by hand to time each phase, then times a separate plan call from the untouched
// board. The whole need not equal the sum of the phases, and the candidate count printed is that
// of the hand-driven planner.
void phases(const char* name, const BvTest::PlacerBoard& b, int iterations) {
    const PlanOptions o = optionsFor(iterations);
    Clock::time_point t = Clock::now();
    Planner p(b.board, b.definition, b.intent, kRules, {}, o, kNone);
    const double build = secondsSince(t);
    t = Clock::now();
    p.seed();
    p.initCost();
    const double seed = secondsSince(t);
    t = Clock::now();
    p.refine();
    const double refine = secondsSince(t);
    t = Clock::now();
    PlanOptions whole = o;
    const Result r = plan(b.board, b.definition, b.intent, kRules, {}, whole, kNone);
    const double total = secondsSince(t);
    std::printf("plan %s (%zu parts, %d candidates): build %.2f s, seed %.2f s, refine %.2f s; whole plan %.2f s, "
                "%zu parked\n",
                name, b.board.parts.size(), p.tried, build, seed, refine, total, r.parked.size());
}

// Plan time of both engines as the board doubles; growth per doubling is the time ratio
// raised to 1 / log2 of the part ratio.
void scaling(int largest) {
    std::printf("plan time as the board grows (target at most x2.5 per doubling)\n");
    double lastAnneal = 0, lastBlocks = 0;
    int lastParts = 0;
    for (int parts : {400, 800, 1500, 3000}) {
        // The sizes ascend, so the first one over the limit ends the run: a limit of 1,000 gives
        // the rows for 400 and 800.
        if (parts > largest) break;
        const BvTest::PlacerBoard b = BvTest::placerBoard(BvTest::placerOfSize(parts));
        const PlanOptions o = optionsFor(20000);
        Clock::time_point t = Clock::now();
        const Result a = plan(b.board, b.definition, b.intent, kRules, {}, o, kNone);
        const double anneal = secondsSince(t);
        t = Clock::now();
        const AIPlace::Plan p = AIPlace::plan(b.board, b.definition, b.intent, kRules, {}, o, kNone);
        const double blocks = secondsSince(t);
        std::printf("  %4zu parts: AIPcbPlacer::plan %.2f s (%zu parked), AIPlace::plan %.2f s (%zu parked)",
                    b.board.parts.size(), anneal, a.parked.size(), blocks, p.result.parked.size());
        if (lastParts > 0) {
            // Corrects for steps that are not exact doublings. From 800 to 1,500 parts log2 of
            // 1.875 is about 0.91, so e is about 1.10 and a time ratio of 2.2 becomes about 2.39
            // per doubling. From 400 to 800 e is 1.
            const double e = 1 / std::log2(static_cast<double>(parts) / lastParts);
            std::printf("; per doubling x%.2f and x%.2f", std::pow(anneal / lastAnneal, e), std::pow(blocks / lastBlocks, e));
        }
        std::printf("\n");
        // Each row is compared with the one before it, so the first row prints no growth.
        lastAnneal = anneal;
        lastBlocks = blocks;
        lastParts = parts;
    }
}

} // namespace

// The scaling mode returns before the other benches and their boards are built. Its limit defaults
// to 3,000, which takes in the largest size.
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "scaling") == 0) {
        scaling(argc > 2 ? std::atoi(argv[2]) : 3000);
        return 0;
    }
    const bool quick = argc > 1 && std::strcmp(argv[1], "quick") == 0;
    const BvTest::PlacerBoard b1 = BvTest::placerBoard(BvTest::placerB1());
    const BvTest::PlacerBoard b2 = BvTest::placerBoard(BvTest::placerB2());
    const BvTest::PlacerBoard b4 = BvTest::placerBoard(BvTest::placerB4());
    incrementalCost(b2);
    fitTest(b4);
    wireGain(b2);
    phases("B1", b1, 20000);
    phases("B2", b2, 20000);
    phases("B4", b4, 20000);
    // The board is built inside the condition, so a quick run skips its generation as well as its
    // plan.
    if (!quick) phases("1500", BvTest::placerBoard(BvTest::placerOfSize(1500)), 20000);
    return 0;
}

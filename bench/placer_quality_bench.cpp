// Quality of the seed-and-anneal placer: every kicad-demos board placed again from scratch
// against the person's own layout, the keyboard fixture against the grid laid by hand,
// local improvement on each demo board's own layout, the stop latency inside the annealing
// and plan time on the generator's boards as they grow.
//
//   bench_placer_quality_bench [quick] [folder of .kicad_pcb files, default /usr/share/kicad/demos]
//   (quick: 3,000 annealing candidates instead of the automatic count)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "place/kicad_board.h"
#include "place/placer.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"
#include "support/builders.h"
#include "support/golden.h"
#include "support/placer_boards.h"

using namespace AIPcbPlacer;
using Clock = std::chrono::steady_clock;

namespace {

const AIPcbRules::Rules kRules{};
const AIPcbIntent::Intent kNoIntent{};

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Takes its own copy because it sorts, so the caller's order stays as it was. An even count
// averages the two middle values: 1, 2, 3 and 10 give 2.5. An empty list gives 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size();
    return m % 2 ? v[m / 2] : (v[m / 2 - 1] + v[m / 2]) / 2;
}

PlanOptions reseedOptions(int iterations) {
    PlanOptions o;
    o.iterations = iterations;
    o.reseed = true;
    o.reseed_connectors = true;
    return o;
}

// Measures the wire of each board as read, plans it, applies the moves to the board as read and
// measures again with the same estimate, so the ratio compares like with like. The definition is
// empty, and a file's reading and wire estimates stay outside the timed part.
void demoBoards(const std::vector<std::filesystem::path>& files, int iterations) {
    std::printf("Demo boards placed again from scratch (reseed, reseed_connectors): wire after plan over the "
                "wire of the board as read\n");
    std::printf("%-36s %6s %9s %9s %7s %7s %9s %6s %7s\n", "board", "parts", "own mm", "plan mm", "ratio", "parked",
                "unseated", "canon", "s");
    std::vector<double> ratios;
    int failures = 0;
    const AIBoardDefinition::Definition def;
    for (const auto& f : files) {
        const AIPcbMetrics::Board board = AIChannelReuse::readKicadBoard(BvTest::readFile(f.string()));
        const double own = routedWireMm(board, kRules);
        const Clock::time_point t = Clock::now();
        const Result r = plan(board, def, kNoIntent, kRules, {}, reseedOptions(iterations), {});
        const double s = secondsSince(t);
        const double after = routedWireMm(applyMoves(board, r.moves), kRules);
        const double ratio = own > 0 ? after / own : 0;
        // A board without wire has no meaningful ratio: its row shows 0, and it is left out here
        // so that it does not pull the median down.
        if (own > 0) ratios.push_back(ratio);
        // Summed over all boards, so a single failure anywhere shows in the closing line.
        failures += static_cast<int>(r.canonicalFailures.size());
        std::printf("%-36s %6zu %9.0f %9.0f %7.3f %7zu %9zu %6zu %7.2f\n", f.filename().string().c_str(),
                    board.parts.size(), own, after, ratio, r.parked.size(), r.unseated.size(),
                    r.canonicalFailures.size(), s);
    }
    std::printf("%-36s %6s %9s %9s %7.3f   (target at most 1.3); canonical failures %d (target 0)\n\n", "median", "",
                "", "", median(ratios), failures);
}

// Only the pile is planned; the board laid by hand is just measured, with the same wire estimate,
// as the yardstick. 1,100 mm against 1,000 mm by hand prints 1.100.
void keyboard(int iterations) {
    const BvTest::PlacerBoard pile = BvTest::keyboardBoard(false);
    const BvTest::PlacerBoard hand = BvTest::keyboardBoard(true);
    PlanOptions o;
    o.iterations = iterations;
    const Clock::time_point t = Clock::now();
    const Result r = plan(pile.board, pile.definition, pile.intent, kRules, {}, o, {});
    const double s = secondsSince(t);
    const double wire = routedWireMm(applyMoves(pile.board, r.moves), kRules);
    const double byHand = routedWireMm(hand.board, kRules);
    int grid = 0;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The count hangs on the wording of the move reasons: if that wording changes, switches stop
    // being counted although they are placed the same.
    for (const Move& m : r.moves) grid += m.reason.rfind("matrix ?, row ", 0) == 0 ? 1 : 0;
    std::printf("Keyboard 290 x 110 mm (100 switches, 100 diodes, MCU, USB): plan %.2f s, %d switches in the grid, "
                "%zu parked; wire %.0f mm against %.0f mm laid by hand: %.3f (target at most 1.2)\n\n",
                s, grid, r.parked.size(), wire, byHand, wire / byHand);
}

// Unlike the demo run, this starts from the person's layout and makes local moves only. It reports
// two wire figures, the link wire taken from the score and the placer's own estimate, because a
// gain in the first need not be a gain in the second.
void improvement(const std::vector<std::filesystem::path>& files) {
    std::printf("improve on each demo board's own layout (2,000 candidates, 2 mm, quarter turns; a ratsnest of its "
                "signal nets as the links): link wire after over before (what it lowers), the placer's estimate "
                "after over before, candidates a second\n");
    std::printf("%-36s %9s %9s %7s %9s %7s %11s\n", "board", "before", "after", "ratio", "estimate", "moves", "cand/s");
    const AIBoardDefinition::Definition def;
    Options o;
    o.iterations = 2000;
    o.moveRadiusMm = 2;
    o.rotate = true;
    // A fixed seed keeps the random choices the same, so runs can be compared.
    o.seed = 1;
    double worst = 0;
    const auto r0 = [](const AIPcbMetrics::Board& b) { return AIPcbMetrics::score(b).wireMm; };
    for (const auto& f : files) {
        AIPcbMetrics::Board board = AIChannelReuse::readKicadBoard(BvTest::readFile(f.string()));
        // The links must be in place before the first measurement and before improve; the moved
        // board is made from this one, so both scores count the same links.
        BvTest::addRatsnest(board);
        const double before = r0(board), estimate0 = routedWireMm(board, kRules);
        const Clock::time_point t = Clock::now();
        const Result r = improve(board, def, kNoIntent, o);
        const double s = secondsSince(t);
        const AIPcbMetrics::Board moved = applyMoves(board, r.moves);
        const double after = r0(moved), estimate = routedWireMm(moved, kRules);
        // With no link wire to shorten the ratio counts as 1, meaning unchanged; 0 would read as a
        // perfect gain.
        const double ratio = before > 0 ? after / before : 1;
        // Keeps the largest ratio, so one board that got longer shows even if the others improved:
        // 0.95, 1.02 and 0.97 give 1.02.
        worst = std::max(worst, ratio);
        // The floor on the time avoids a division by zero when the clock shows no progress.
        std::printf("%-36s %9.0f %9.0f %7.4f %9.4f %7zu %11.0f\n", f.filename().string().c_str(), before, after, ratio,
                    estimate0 > 0 ? estimate / estimate0 : 1, r.moves.size(), r.tried / std::max(s, 1e-9));
    }
    std::printf("%-36s %9s %9s %7.4f   (target at most 1.0)\n\n", "largest", "", "", worst);
}

// Lets plan run until the twentieth refine frame, refuses to go on there, and measures how long
// plan takes to return. The mean gap between those frames is the scale to judge the delay by.
void stopLatency() {
    const BvTest::PlacerBoard b = BvTest::placerBoard(BvTest::placerB2());
    PlanOptions o;
    o.arrays_first = 0;
    o.auto_arrays = false;
    int frames = 0;
    Clock::time_point last, asked;
    double intervals = 0;
    const Result r = plan(b.board, b.definition, b.intent, kRules, {}, o, [&](const Frame& f) {
        // Frames of other stages are let through uncounted, so both the refusal and the intervals
        // fall within the annealing.
        if (f.stage != "refine") return true;
        const Clock::time_point now = Clock::now();
        // The first frame has no predecessor, so 20 frames give 19 intervals; the mean below
        // divides by frames - 1 for that reason.
        if (frames > 0) intervals += std::chrono::duration<double>(now - last).count();
        last = now;
        if (++frames < 20) return true;
        // Taken right before the refusal, so the latency covers all the work plan still does
        // before it returns.
        asked = Clock::now();
        return false;
    });
    const double latency = secondsSince(asked);
    const double interval = intervals / std::max(frames - 1, 1);
    std::printf("Stop during the annealing (B2, 220 parts): plan returned %.1f ms after the refusal; one frame "
                "interval %.1f ms (target: at most one interval for the annealing itself, the legalisation and "
                "report after it included here); stopped %s\n\n",
                latency * 1e3, interval * 1e3, r.stopped ? "yes" : "no");
}

// The part count doubles from row to row, so the time of one row over that of the row before is
// the growth per doubling: 1.0 s followed by 2.2 s means x2.2.
void growth(int iterations) {
    std::printf("plan on the generator's boards as they grow\n");
    for (int parts : {100, 200, 400, 800}) {
        const BvTest::PlacerBoard b = BvTest::placerBoard(BvTest::placerOfSize(parts));
        PlanOptions o;
        o.iterations = iterations;
        const Clock::time_point t = Clock::now();
        const Result r = plan(b.board, b.definition, b.intent, kRules, {}, o, {});
        std::printf("  %4zu parts: %.2f s, %zu parked, %zu canonical failures\n", b.board.parts.size(),
                    secondsSince(t), r.parked.size(), r.canonicalFailures.size());
    }
}

} // namespace

// Arguments may come in any order: the word quick sets the short run, and anything else is taken
// as the folder, the last one winning.
int main(int argc, char** argv) {
    bool quick = false;
    std::string folder = "/usr/share/kicad/demos";
    for (int k = 1; k < argc; ++k) {
        if (std::string(argv[k]) == "quick")
            quick = true;
        else
            folder = argv[k];
    }
    const int iterations = quick ? 3000 : 20000;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // With the error code a folder that cannot be opened gives an empty range instead of an
    // exception, so the benches that need no files still run.
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
        if (e.path().extension() == ".kicad_pcb") files.push_back(e.path());
    // Directory order is not specified; sorting keeps the rows in the same order from run to run.
    std::sort(files.begin(), files.end());
    if (files.empty()) std::printf("no .kicad_pcb files under %s\n\n", folder.c_str());
    demoBoards(files, iterations);
    keyboard(iterations);
    // This and the stop test take no candidate count from here, so quick does not shorten them.
    improvement(files);
    stopLatency();
    growth(iterations);
    return 0;
}

// BOM split over a four-level stack: analyse + propose against a plain reference that finds
// each net's crossings by testing every pair of levels; the growth from 1,500 to 3,000
// parts; and the system nets of an assembly of 6 boards and of 12.
//
//   bench_board_split_bench [repetitions]

#include "board/assembly.h"
#include "board/bom_split.h"
#include "board/board_stack.h"
#include "support/split_bom.h"
#include "support/timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using Bom = BvTest::SplitBom;

// Checks and times two board computations on generated input. For the split, runSplit times the
// library's two calls and then referenceCrossings on one BOM, and sameCrossings compares the two
// crossing lists. For the assembly, runNets builds a ring of boards before the clock starts and
// times systemNets alone. main runs each at two sizes, prints the growth ratios and takes its exit
// status from the crossing comparison.
struct Pair {
    std::vector<std::string> signals, power;
    int between = 0;
};

// Every pair of levels a net has parts on with none of its parts on a level in between.
std::map<std::pair<int, int>, Pair> referenceCrossings(const Bom& b) {
    // A ref that occurs twice keeps the level of its first part, because emplace leaves an
    // existing key alone.
    std::map<std::string, int> levelOf;
    for (const auto& p : b.parts) {
        const int l = AIBoardStack::levelOfPart(b.stack, p.ref);
        // Parts with a negative level stay out of the map, so the lookup below passes over them
        // just as it does over refs that have no part.
        if (l >= 0) levelOf.emplace(p.ref, l);
    }
    const int n = static_cast<int>(b.stack.levels.size());
    std::map<std::pair<int, int>, Pair> out;
    for (const auto& net : b.nets) {
        std::vector<bool> on(static_cast<std::size_t>(n), false);
        for (const auto& r : net.refs)
            if (auto it = levelOf.find(r); it != levelOf.end()) on[static_cast<std::size_t>(it->second)] = true;
        // Each pair is tested from the lower level upwards. A net on levels 0, 2 and 3 gives (0,
        // 2) with one level between and (2, 3) with none; (0, 3) is rejected because level 2 is
        // occupied.
        for (int lo = 0; lo < n; ++lo)
            for (int up = lo + 1; up < n; ++up) {
                if (!on[static_cast<std::size_t>(lo)] || !on[static_cast<std::size_t>(up)]) continue;
                bool gap = true;
                for (int m = lo + 1; m < up; ++m) gap = gap && !on[static_cast<std::size_t>(m)];
                if (!gap) continue;
                Pair& p = out[{lo, up}];
                // Depends on the key alone, so each further net of the pair writes the same value
                // again.
                p.between = up - lo - 1;
                (net.power ? p.power : p.signals).push_back(net.name);
            }
    }
    return out;
}

// Order matters here: the analysis must list its crossings by ascending (lower, upper), as the map
// iterates, and the names within each crossing in the order of the BOM's nets.
bool sameCrossings(const AIBoardSplit::Analysis& a, const std::map<std::pair<int, int>, Pair>& ref) {
    // Equal sizes are needed before the walk, since the loop advances the map iterator once per
    // crossing and would otherwise run past its end.
    if (a.crossings.size() != ref.size()) return false;
    auto it = ref.begin();
    for (const auto& c : a.crossings) {
        if (it->first != std::make_pair(c.lower, c.upper) || it->second.signals != c.signals ||
            it->second.power != c.power || it->second.between != c.between)
            return false;
        ++it;
    }
    return true;
}

using BvTest::bestSeconds;

struct SplitRun {
    double splitS = 0, referenceS = 0;
    std::size_t crossings = 0, assigned = 0;
    bool equal = false;
};

SplitRun runSplit(int parts, int nets, int reps) {
    // The seed is fixed, so a given size yields the same BOM for both timings and the comparison.
    const Bom b = BvTest::splitBom(parts, nets, 42);
    const AIBoardFit::Options opts;
    SplitRun r;
    // Declared outside the timed lambda so that the result of the last repetition is still there
    // for the counts and the comparison.
    AIBoardSplit::Analysis analysis;
    AIBoardSplit::Proposal proposal;
    r.splitS = bestSeconds(reps, [&] {
        analysis = AIBoardSplit::analyse(b.stack, b.parts, b.nets, opts);
        proposal = AIBoardSplit::propose(b.stack, b.parts, b.nets, opts);
    });
    std::map<std::pair<int, int>, Pair> ref;
    // Covers the crossings only, while splitS also includes the proposal, so the printed ratio is
    // not between equal amounts of work.
    r.referenceS = bestSeconds(reps, [&] { ref = referenceCrossings(b); });
    r.crossings = analysis.crossings.size();
    r.assigned = proposal.assignments.size();
    r.equal = sameCrossings(analysis, ref);
    return r;
}

// Boards B1..Bn, each with `perBoard` 40-pin connectors; connection k joins a connector of
// board k mod n to one of board (k + 1) mod n. Pin nets repeat across connectors of a board,
// so system nets grow through several connections.
std::pair<AIAssembly::Assembly, AIAssembly::Boards> makeAssembly(int boards, int connections, int pins) {
    AIAssembly::Assembly a;
    AIAssembly::Boards read;
    for (int i = 0; i < boards; ++i) {
        AIAssembly::Board b;
        b.id = "B" + std::to_string(i + 1);
        b.read = true;
        // These names match the nets given to the first two pins of each connector below; the
        // other pins carry SIG nets.
        b.powerNets = {"+3V3", "GND"};
        read[b.id] = b;
    }
    for (int k = 0; k < connections; ++k) {
        // The modulo closes the ring: with 6 boards, k = 5 joins B6 to B1, and k = 6 starts again
        // with B1 and B2.
        const std::string lo = "B" + std::to_string(k % boards + 1), hi = "B" + std::to_string((k + 1) % boards + 1);
        for (const std::string* id : {&lo, &hi}) {
            AIAssembly::Connector c;
            c.ref = "J" + std::to_string(k + 1);
            for (int p = 0; p < pins; ++p) {
                AIAssembly::Pin pin;
                pin.name = std::to_string(p + 1);
                // Neighbouring connections overlap in their signal names. With 40 pins, k = 0 uses
                // SIG2 to SIG39 and k = 1 uses SIG9 to SIG46, so board B2, which holds a connector
                // of both, has SIG9 to SIG39 on each.
                pin.net = p == 0 ? "GND" : p == 1 ? "+3V3" : "SIG" + std::to_string((k * 7 + p) % (pins * 3));
                c.pins.push_back(pin);
            }
            read[*id].connectors.push_back(c);
        }
        AIAssembly::Interconnect x;
        x.id = "X" + std::to_string(k + 1);
        // Both ends use the same ref, J and k + 1; the board id tells them apart, which needs at
        // least two boards.
        x.a = {lo, "J" + std::to_string(k + 1)};
        x.b = {hi, "J" + std::to_string(k + 1)};
        a.connections.push_back(x);
    }
    return {a, read};
}

double runNets(int boards, int connections, int reps, std::size_t& count) {
    const auto made = makeAssembly(boards, connections, 40);
    const AIAssembly::Assembly& a = made.first;
    const AIAssembly::Boards& read = made.second;
    return bestSeconds(reps, [&] { count = AIAssembly::systemNets(a, read).size(); });
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and the lower bound turns that into one
    // repetition.
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    const SplitRun small = runSplit(1500, 2500, reps);
    std::printf("split, 4 levels, 1500 parts, 2500 nets: analyse + propose %.2f ms, reference crossings %.2f ms "
                "(ratio %.1f); %zu crossings, equal: %s; %zu parts proposed\n",
                small.splitS * 1e3, small.referenceS * 1e3, small.splitS / small.referenceS, small.crossings,
                small.equal ? "yes" : "NO", small.assigned);
    // Parts and nets both double, so linear cost would show as about x2 and quadratic cost as
    // about x4.
    const SplitRun large = runSplit(3000, 5000, reps);
    std::printf("split, 4 levels, 3000 parts, 5000 nets: analyse + propose %.2f ms; crossings equal: %s; growth "
                "x%.2f for twice the parts (target at most 2.5; the reference grows x%.2f)\n",
                large.splitS * 1e3, large.equal ? "yes" : "NO", large.splitS / small.splitS,
                large.referenceS / small.referenceS);

    std::size_t netsSmall = 0, netsLarge = 0;
    const double sysSmall = runNets(6, 10, reps * 20, netsSmall);
    const double sysLarge = runNets(12, 20, reps * 20, netsLarge);
    std::printf("systemNets, 6 boards x 10 connections x 40 pins: %.3f ms (%zu nets); 12 boards x 20 connections: "
                "%.3f ms (%zu nets); growth x%.2f\n",
                sysSmall * 1e3, netsSmall, sysLarge * 1e3, netsLarge, sysLarge / sysSmall);
    // Only the two comparisons decide the exit status; a missed growth target shows in the printed
    // text alone.
    return small.equal && large.equal ? 0 : 1;
}

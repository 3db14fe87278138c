// Both placing engines on every kicad-demos board, placed again from scratch on an empty
// definition with the same options: the wire (sum over the signal nets of the minimum
// spanning tree of their pad centres) against the person's layout, the time within a stop
// limit, the parked parts and the faults an independent geometric judge finds. The boards'
// nets get the kinds of their names, as a host describes them; the medians with the nets as
// the file gives them (no kinds: ground and supplies count as signals) close the report.
//
//   bench_placer_demo_engines_bench [limit seconds, default 30] [folder, default /usr/share/kicad/demos]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "place/kicad_board.h"
#include "place/blocks/place_blocks.h"
#include "place/placer.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"
#include "support/golden.h"
#include "support/placement_judge.h"
#include "support/placer_boards.h"
#include "support/timing.h"

using Clock = std::chrono::steady_clock;

namespace {

const AIPcbRules::Rules kRules{};
const AIPcbIntent::Intent kNoIntent{};

using BvTest::median;
using BvTest::secondsSince;

struct Tally {
    std::vector<double> ratios;
    int legal = 0;
    int boards = 0;
    double worst = 0;
    double slowest = 0;
};

} // namespace

int main(int argc, char** argv) {
    const double limit = argc > 1 ? std::atof(argv[1]) : 30.0;
    const std::filesystem::path folder = argc > 2 ? argv[2] : BvTest::kDemoBoardFolder;
    const std::vector<std::filesystem::path> files = BvTest::demoBoards(folder);
    if (files.empty()) std::printf("no .kicad_pcb files under %s\n", folder.string().c_str());
    std::printf("Demo boards placed from scratch by both engines (reseed, reseed_connectors, empty definition, "
                "nets by name, stop after %.0f s): signal-net MST over the person's\n",
                limit);
    std::printf("%-30s %5s %-7s %9s %9s %6s %7s %6s  %s\n", "board", "parts", "engine", "own mm", "plan mm", "ratio",
                "s", "faults", "parked");
    Tally tally[2], asRead[2];
    const char* const engines[2] = {"anneal", "blocks"};
    const AIBoardDefinition::Definition def;
    // One engine on one board: the ratio to the person's wire, and the tally.
    auto run = [&](const AIPcbMetrics::Board& board, const std::string& name, int e, Tally& k, bool print) {
        const double own = BvTest::signalMstMm(board, nullptr);
        AIPcbPlacer::PlanOptions o;
        o.reseed = true;
        o.reseed_connectors = true;
        o.place_engine = engines[e];
        const Clock::time_point t = Clock::now();
        const AIPcbPlacer::Progress stop = [&](const AIPcbPlacer::Frame&) { return secondsSince(t) < limit; };
        const AIPcbPlacer::Result r = e == 0 ? AIPcbPlacer::plan(board, def, kNoIntent, kRules, {}, o, stop)
                                             : AIPlace::plan(board, def, kNoIntent, kRules, {}, o, stop).result;
        const double s = secondsSince(t);
        const double wire = BvTest::signalMstMm(board, &r);
        const double ratio = own > 0 ? wire / own : 0;
        const std::vector<std::string> faults = BvTest::placementFaults(board, r);
        ++k.boards;
        k.legal += faults.empty() ? 1 : 0;
        if (own > 0) k.ratios.push_back(ratio);
        k.worst = std::max(k.worst, ratio);
        k.slowest = std::max(k.slowest, s);
        if (!print) return;
        std::string parked;
        for (const std::string& p : r.parked) parked += (parked.empty() ? "" : " ") + p;
        std::printf("%-30s %5zu %-7s %9.0f %9.0f %6.2f %7.2f %6zu  %s%s\n", name.c_str(), board.parts.size(),
                    engines[e], own, wire, ratio, s, faults.size(), parked.c_str(), r.stopped ? " (stopped)" : "");
        for (std::size_t i = 0; i < faults.size() && i < 3; ++i) std::printf("    %s\n", faults[i].c_str());
    };
    for (const auto& f : files) {
        AIPcbMetrics::Board board = AIChannelReuse::readKicadBoard(BvTest::readFile(f.string()));
        const std::string name = f.filename().string();
        for (int e = 0; e < 2; ++e) run(board, name, e, asRead[e], false);
        BvTest::describeNetsByName(board);
        for (int e = 0; e < 2; ++e) run(board, name, e, tally[e], true);
    }
    for (int e = 0; e < 2; ++e)
        std::printf("%-7s legal on %d/%d, median ratio %.2f, worst %.2f, slowest %.2f s\n", engines[e], tally[e].legal,
                    tally[e].boards, median(tally[e].ratios), tally[e].worst, tally[e].slowest);
    for (int e = 0; e < 2; ++e)
        std::printf("%-7s nets as read (no kinds): legal on %d/%d, median ratio %.2f, worst %.2f\n", engines[e],
                    asRead[e].legal, asRead[e].boards, median(asRead[e].ratios), asRead[e].worst);
    return 0;
}

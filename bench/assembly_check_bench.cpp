// The assembly check on a tower of 6 boards with 10 connections of 40 pins and of 12 boards
// with 20 (the figure is the ratio of the two times), and the measure of one topology option
// against the stack check plus the BOM split analysis of the same stack.
//
//   bench_assembly_check_bench [repetitions]

#include "board/assembly.h"
#include "board/board_stack.h"
#include "board/board_topology.h"
#include "board/bom_split.h"
#include "support/split_bom.h"
#include "support/timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using BvTest::bestSeconds;

// Boards B1..Bn stacked in a tower, each drawn in its own frame; connection k plugs a 40-pin
// connector of board k mod n straight into one of the board above (a cable every fifth
// connection). Each board has 60 nets of its own besides the connector nets.
std::pair<AIAssembly::Assembly, AIAssembly::Boards> makeSystem(int boards, int connections, int pins) {
    AIAssembly::Assembly a;
    AIAssembly::Boards read;
    for (int i = 0; i < boards; ++i) {
        AIAssembly::Member m;
        m.id = "B" + std::to_string(i + 1);
        m.pcb = m.id + ".pcbxml";
        a.boards.push_back(m);
        AIBoardStack::Level l;
        l.id = m.id;
        l.gapMm = 11;
        a.tower.levels.push_back(l);
        AIAssembly::Board b;
        b.id = m.id;
        b.read = true;
        b.shapeSource = "pcb " + m.id;
        b.definition.hasOutline = true;
        b.definition.outline = {{0, 0}, {80, 0}, {80, 60}, {0, 60}};
        b.definition.thicknessMm = 1.6;
        b.powerNets = {"+3V3", "GND"};
        for (int n = 0; n < 60; ++n) b.nets.push_back("LOCAL" + std::to_string(n));
        read[b.id] = b;
    }
    for (int k = 0; k < connections; ++k) {
        const int lo = k % (boards - 1), hi = lo + 1;
        const std::string ids[2] = {"B" + std::to_string(lo + 1), "B" + std::to_string(hi + 1)};
        const std::string ref = "J" + std::to_string(k + 1);
        for (int s = 0; s < 2; ++s) {
            AIAssembly::Connector c;
            c.ref = ref;
            c.gender = s ? AIAssembly::Gender::female : AIAssembly::Gender::male;
            c.placed = true;
            c.sideKnown = true;
            c.underside = s == 1;
            // The upper board is drawn shifted: its frame is moved onto the lower one's.
            const double x0 = 5 + 10.0 * (k / (boards - 1)) + (s ? 100 : 0), y0 = 5 + (s ? 50 : 0);
            c.at = {x0, y0};
            for (int p = 0; p < pins; ++p) {
                AIAssembly::Pin pin;
                pin.name = std::to_string(p + 1);
                pin.net = p == 0 ? "GND" : p == 1 ? "+3V3" : "SIG" + std::to_string((k * 7 + p) % (pins * 3));
                c.pins.push_back(pin);
                c.pinAt[pin.name] = {x0 + 2.54 * (p % 20), y0 + 2.54 * (p / 20)};
            }
            AIAssembly::Board& b = read[ids[s]];
            b.connectors.push_back(c);
            for (const auto& pin : c.pins) b.nets.push_back(pin.net);
        }
        AIAssembly::Interconnect x;
        x.id = "X" + std::to_string(k + 1);
        x.kind = k % 5 == 4 ? AIAssembly::Kind::cable : AIAssembly::Kind::direct;
        x.length = 100;
        x.matedHeight = 11;
        x.a = {ids[0], ref};
        x.b = {ids[1], ref};
        a.connections.push_back(x);
    }
    for (auto& [id, b] : read) {
        std::sort(b.nets.begin(), b.nets.end());
        b.nets.erase(std::unique(b.nets.begin(), b.nets.end()), b.nets.end());
    }
    return {a, read};
}

double runCheck(int boards, int connections, int reps, std::size_t& findings) {
    const auto made = makeSystem(boards, connections, 40);
    const AIAssembly::Assembly& a = made.first;
    const AIAssembly::Boards& read = made.second;
    return bestSeconds(reps, [&] { findings = AIAssembly::check(a, read).size(); });
}

} // namespace

int main(int argc, char** argv) {
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    std::size_t f6 = 0, f12 = 0;
    const double t6 = runCheck(6, 10, reps, f6);
    const double t12 = runCheck(12, 20, reps, f12);
    std::printf("check, 6 boards, 10 connections of 40 pins:  %8.3f ms (%zu findings)\n", t6 * 1e3, f6);
    std::printf("check, 12 boards, 20 connections of 40 pins: %8.3f ms (%zu findings)\n", t12 * 1e3, f12);
    std::printf("ratio 12 / 6 boards: %.2f (target <= 4.5)\n", t12 / t6);

    const BvTest::SplitBom b = BvTest::splitBom(3000, 4000, 7);
    const AIBoardFit::Options opts;
    AIBoardTopology::Metrics m;
    std::size_t baseline = 0;
    const double tm = bestSeconds(reps, [&] { m = AIBoardTopology::measure("four", b.stack, b.parts, b.nets, opts); });
    const double tb = bestSeconds(reps, [&] {
        baseline = AIBoardStack::check(b.stack).size() + AIBoardSplit::analyse(b.stack, b.parts, b.nets, opts).crossings.size();
    });
    std::printf("measure, 4 levels, 3000 parts, 4000 nets: %8.3f ms (%llu pins at least)\n", tm * 1e3,
                static_cast<unsigned long long>(m.pinsAtLeast));
    std::printf("stack check + BOM split analysis:         %8.3f ms (%zu)\n", tb * 1e3, baseline);
    std::printf("ratio measure / baseline: %.2f (target <= 1.5)\n", tm / tb);
    return 0;
}

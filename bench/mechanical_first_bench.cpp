// The mechanical-first check on placer boards of 250 and 900 parts, against what it stands
// on alone: a copy of the board with placePinned and seatMountingParts.
//
//   bench_mechanical_first_bench [repeats]
//
// Each board has four mounting holes in its corners, a mounting part for each, and its
// connectors and a tenth of its other parts pinned in rows; one mounting part has a ring too
// large for its place and the first two pinned parts overlap, so every pass has work.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "layout/mechanical_first.h"
#include "place/placer.h"
#include "support/builders.h"
#include "support/placer_boards.h"
#include "support/timing.h"

namespace {

using Clock = std::chrono::steady_clock;

BvTest::PlacerBoard boardOf(int parts) {
    BvTest::PlacerBoardSpec spec = BvTest::placerOfSize(parts);
    spec.holes = 4;
    BvTest::PlacerBoard pb = BvTest::placerBoard(spec);
    AIBoardDefinition::Definition& d = pb.definition;
    // A mounting part for every hole, the first with a ring past the edge.
    for (std::size_t i = 0; i < d.mountHoles.size(); ++i) {
        const AIBoardDefinition::MountHole& h = d.mountHoles[i];
        const double ring = i == 0 ? 40.0 : h.diameterMm + 2;
        AIPcbMetrics::Part p = BvTest::part("MH" + std::to_string(i + 1), -20, -20, -ring / 2, -ring / 2, ring / 2,
                                            ring / 2);
        p.footprint = "MountingHole_3.2mm_M3_Pad";
        AIPcbMetrics::Pad pad = BvTest::pad("1", "GND", 0, 0, ring, ring, "circle");
        pad.throughHole = true;
        pad.drill = h.diameterMm;
        p.pads.push_back(pad);
        pb.board.parts.push_back(p);
    }
    // Connectors and every tenth other part pinned side by side along the edges, 1 mm apart,
    // except that the first two overlap.
    double minX = 1e30, maxX = -1e30, minY = 1e30, maxY = -1e30;
    for (const auto& pt : d.outline) {
        minX = std::min(minX, pt.x);
        maxX = std::max(maxX, pt.x);
        minY = std::min(minY, pt.y);
        maxY = std::max(maxY, pt.y);
    }
    double x = minX + 10;
    double y = minY + 5;
    int n = 0;
    for (const AIPcbMetrics::Part& p : pb.board.parts) {
        if (p.ref.rfind("MH", 0) == 0) continue;
        if (!AIPcbMetrics::isConnector(p) && n++ % 10 != 0) continue;
        const double w = std::max(p.maxX - p.minX, 1.0), h = std::max(p.maxY - p.minY, 1.0);
        if (x + w > maxX - 10) {
            x = minX + 10;
            y += 12;
            if (y > maxY - 5) y = minY + 5;
        }
        AIBoardDefinition::FixedPart f;
        f.ref = p.ref;
        f.at = {x + w / 2 - (p.maxX + p.minX) / 2 + p.x, y + h / 2 - (p.maxY + p.minY) / 2 + p.y};
        d.fixedParts.push_back(f);
        x += d.fixedParts.size() == 1 ? w / 2 : w + 1;
    }
    return pb;
}

} // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("mechanicalFirst against a board copy + placePinned + seatMountingParts (best of %d)\n", repeats);
    std::printf("| parts | pinned | records | mechanicalFirst | pinned + seated alone | ratio (target <= 2) |\n"
                "|---|---|---|---|---|---|\n");
    for (int parts : {250, 900}) {
        const BvTest::PlacerBoard pb = boardOf(parts);
        std::size_t records = 0;
        const double check = BvTest::bestSeconds(repeats, [&] {
            records = AIPcbLayout::mechanicalFirst(pb.board, pb.definition, {}).size();
        });
        std::size_t seatedCount = 0;
        const double alone = BvTest::bestSeconds(repeats, [&] {
            AIPcbMetrics::Board copy = pb.board;
            AIPcbPlacer::placePinned(copy, pb.definition, nullptr);
            std::set<std::string> seated;
            AIPcbPlacer::seatMountingParts(copy, pb.definition, {}, &seated);
            seatedCount = seated.size();
        });
        std::printf("| %zu | %zu | %zu | %.2f ms | %.2f ms | %.2f |\n", pb.board.parts.size(),
                    pb.definition.fixedParts.size(), records, check * 1e3, alone * 1e3, check / alone);
        if (seatedCount == 0) std::printf("  (no mounting part was seated)\n");
    }
    return 0;
}

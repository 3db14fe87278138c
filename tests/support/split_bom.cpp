/*
 * Fills the stack's levels and mates first, then draws the parts, the pinned parts and the nets
 * from one seeded generator. An added, dropped or moved draw changes what follows it for the same
 * seed. Pins, assignments and nets refer to parts by name, U1 upward.
 */
#include "support/split_bom.h"

#include "support/rng.h"

#include <string>

namespace BvTest {

SplitBom splitBom(int partCount, int netCount, std::uint64_t seed) {
    Rng rng(seed);
    SplitBom b;
    for (int i = 0; i < 4; ++i) {
        AIBoardStack::Level l;
        l.id = "L" + std::to_string(i + 1);
        l.name = "board " + std::to_string(i + 1);
        l.gapMm = i ? 11 : 3;
        l.board.hasOutline = true;
        l.board.outline = {{0, 0}, {120, 0}, {120, 100}, {0, 100}};
        l.board.thicknessMm = 1.6;
        b.stack.levels.push_back(l);
    }
    b.stack.active = "L1";
    b.stack.mates.push_back({"L1:J1", "L2:J1", 11, ""});
    b.stack.mates.push_back({"L2:J2", "L3:J1", 11, ""});
    // Counts whole blocks only: with 60 parts this is 2, so nets centre on U1 to U50, and U51 to
    // U60 are reached only by draws over the whole list.
    const int blocks = partCount / 25;
    for (int k = 0; k < partCount; ++k) {
        AIBoardSplit::Part p;
        p.ref = "U" + std::to_string(k + 1);
        const int block = k / 25;
        p.block = rng.chance(0.05) ? "" : "block" + std::to_string(block);
        p.claim.areaMm2 = rng.uniform(1, 40);
        p.claim.footprintBound = !rng.chance(0.03);
        p.claim.heightMm = rng.uniform(0.5, 8);
        // Blocks 0, 3, 6 and 9 go to L1, L4, L3 and L2; the other blocks stay unassigned.
        if (block % 3 == 0) b.stack.assigned[p.ref] = "L" + std::to_string(1 + block % 4);
        b.parts.push_back(p);
    }
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            b.stack.levels[static_cast<std::size_t>(i)].board.fixedParts.push_back(
                {"U" + std::to_string(1 + rng.below(partCount)), {10.0 + k, 10.0}, 0, "case", {}, -1});
    for (int n = 0; n < netCount; ++n) {
        AIBoardSplit::Net net;
        net.power = rng.chance(0.1);
        net.name = (net.power ? "VCC" : "N") + std::to_string(n);
        const int size = net.power ? 20 : 2 + rng.below(5);
        const int block = rng.below(blocks);
        for (int m = 0; m < size; ++m) {
            // Draws may repeat, so a net can name the same part twice. A power net discards this
            // value and draws again over the whole list.
            const int ref = rng.chance(0.8) || net.power ? block * 25 + rng.below(25) : rng.below(partCount);
            net.refs.push_back("U" + std::to_string(1 + (net.power ? rng.below(partCount) : ref)));
        }
        b.nets.push_back(net);
    }
    return b;
}

} // namespace BvTest

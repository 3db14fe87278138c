#pragma once
// A synthetic bill of materials over a board stack, for the split and topology benchmarks.

#include "board/board_stack.h"
#include "board/bom_split.h"

#include <cstdint>
#include <vector>

namespace BvTest {

struct SplitBom {
    AIBoardStack::Stack stack;
    std::vector<AIBoardSplit::Part> parts;
    std::vector<AIBoardSplit::Net> nets;
};

// Four 120 x 100 mm levels; parts in blocks of 25, a third of the blocks put on a level,
// a few parts pinned by the case; nets of 2 to 6 parts, mostly inside a block, one in ten
// a power rail.
SplitBom splitBom(int partCount, int netCount, std::uint64_t seed);

} // namespace BvTest

#pragma once
// The facts a product's topology is chosen on — one board, or a tower of boards joined by
// connectors: the design's courtyards, heights, blocks and the nets a cut between two
// blocks would carry; the measures of one candidate stack; and measured options side by
// side. Numbers and counts only: nothing here weighs them into a score.

#include "board/board_definition.h"
#include "board/board_fit.h"
#include "board/board_stack.h"
#include "board/bom_split.h"

#include <cstdint>
#include <string>
#include <vector>

namespace AIBoardTopology {

// One block of the design.
struct Group {
    std::string name;
    std::uint64_t parts = 0;
    double areaMm2 = 0;   // parts with a known area only
    int unmeasured = 0;   // parts with no measured area
};

// What a cut between two blocks would carry.
struct Tie {
    std::string a;  // sorts before b
    std::string b;
    std::vector<std::string> signals;
    std::vector<std::string> power;
};

struct Evidence {
    std::uint64_t parts = 0;
    double courtyardMm2 = 0;
    int unbound = 0;            // parts with no measured footprint area
    double tallestMm = 0;
    std::string tallestRef;
    int heightless = 0;         // parts with no stated height
    std::vector<Group> blocks;  // largest first
    std::vector<Tie> ties;      // fewest signals first
    std::vector<std::string> noBlock;  // BOM order
    bool hasBoard = false;
    std::string boardSize;      // set only with a board
    AIBoardFit::Report fit;     // set only with a board
};

// One board of a measured option.
struct BoardShare {
    std::string level;
    std::string name;
    std::string size;
    std::uint64_t parts = 0;
    AIBoardFit::Report fit;
};

// One pair of boards that nets join.
struct PairCost {
    std::string lower;
    std::string upper;
    std::vector<std::string> signals;
    std::vector<std::string> power;
    int between = 0;
    bool declared = false;
    std::uint64_t pins = 0;  // at least: signals plus power nets
};

// One measured option.
struct Metrics {
    std::string name;
    std::string why;
    bool built = false;
    std::string notBuilt;
    std::uint64_t boards = 0;
    std::vector<BoardShare> shares;
    std::vector<PairCost> pairs;
    std::uint64_t signalsCrossing = 0;
    std::uint64_t powerCrossing = 0;
    std::uint64_t pinsAtLeast = 0;
    int willNotFit = 0;
    int unknown = 0;
    int tight = 0;
    double towerMm = 0;
    double ceilingMm = 0;
    bool overCeiling = false;
    std::uint64_t partsOnNoBoard = 0;
    int blockers = 0;
    int warnings = 0;
    std::vector<AIBoardDefinition::Finding> findings;  // levels 1 and above
};

// The design's facts, from the BOM and the project's board.
Evidence gather(const std::vector<AIBoardSplit::Part>& parts, const std::vector<AIBoardSplit::Net>& nets,
                const AIBoardDefinition::Definition& board, const AIBoardFit::Options& fitOptions);
// The "DESIGN: " report of the evidence; every line ends in a line break.
std::string describe(const Evidence& evidence);
// One option's stack measured against the BOM.
Metrics measure(const std::string& name, const AIBoardStack::Stack& stack, const std::vector<AIBoardSplit::Part>& parts,
                const std::vector<AIBoardSplit::Net>& nets, const AIBoardFit::Options& fitOptions);
// The options side by side, then the details of every option built.
std::string compare(const std::vector<Metrics>& options);

} // namespace AIBoardTopology

#pragma once
// Does a bill of materials fit a board, by area and by height? Measured verdicts and
// findings; it can prove a design will not fit, never that it will.

#include "board/board_definition.h"

#include <cstddef>
#include <string>
#include <vector>

namespace AIBoardFit {

enum Verdict { FITS = 0, TIGHT = 1, UNKNOWN = 2, WILL_NOT_FIT = 3 };

// One part's claim on the board, filled by the host.
struct PartArea {
    std::string ref;
    std::string footprint;
    double areaMm2 = 0;
    bool footprintBound = false;
    std::string block;
    double heightMm = 0;
    std::string topReason;
    double widthMm = 0;
    double lengthMm = 0;
    std::string edgeReason;
    double edgeMm = 0;
    double keepoutMm2 = 0;
    std::string keepoutWhy;
};

struct Options {
    double packing = 2.0;
    int sides = 1;
    double tightRatio = 0.8;
    std::size_t listLimit = 12;
    double marginMm = 0.5;
};

struct Report {
    int verdict = UNKNOWN;
    int areaVerdict = UNKNOWN;
    int heightVerdict = UNKNOWN;
    double boardMm2 = 0;
    double keepoutMm2 = 0;
    double usableMm2 = 0;
    double partsMm2 = 0;
    double needMm2 = 0;
    double ratio = 0;
    int partsKnown = 0;
    int partsUnknown = 0;
    std::vector<std::string> unknownRefs;
    bool caseKnown = false;
    double roomMm = 0;
    double tallestMm = 0;
    std::string tallestRef;
    double heightRatio = 0;
    int heightsKnown = 0;
    int heightsUnknown = 0;
    std::vector<std::string> noHeightRefs;
    int throughLid = 0;
    std::vector<std::string> throughLidRefs;
    int topParts = 0;
    double topMm2 = 0;
    double topNeedMm2 = 0;
    double topUsableMm2 = 0;
    bool topBound = false;
    std::vector<AIBoardDefinition::Finding> findings;

    // One paragraph, no trailing newline.
    std::string summary() const;
};

struct BlockDemand {
    std::string block;
    double areaMm2 = 0;
    double needMm2 = 0;
    double share = 0;
    int parts = 0;
    int unknownParts = 0;
};

struct CourtyardClaim {
    double totalMm2 = 0;
    double insideMm2 = 0;
    double claimMm2 = 0;
};

Report assess(const AIBoardDefinition::Definition& definition, const std::vector<PartArea>& parts,
              const Options& options);
// One line per part whose courtyard claims room past its body; "" when none does.
std::string keepoutText(const std::vector<PartArea>& parts);
double packingForLayers(int layers);
// "FITS", "TIGHT", "UNKNOWN", "WILL NOT FIT"; UNKNOWN for any other value.
std::string verdictName(int verdict);
// Fixed-point text, ties to even; +infinity prints "inf".
std::string number(double v, int decimals);
// The references joined by ", ", ending in ", …" when `total` is larger than the list.
std::string refList(const std::vector<std::string>& refs, int total);

// The BOM against one side and both sides of the board, and the parts that must face up.
std::string sidesText(const AIBoardDefinition::Definition& definition, const std::vector<PartArea>& parts,
                      const Options& options);
// Area demand per schematic block, most demanding first.
std::vector<BlockDemand> byBlock(const AIBoardDefinition::Definition& definition, const std::vector<PartArea>& parts,
                                 const Options& options);
// How much of the courtyard rings lies outside the body box (x0, y0)-(x1, y1).
CourtyardClaim courtyardClaim(const std::vector<AIBoardDefinition::Ring>& rings, double x0, double y0, double x1,
                              double y1);

} // namespace AIBoardFit

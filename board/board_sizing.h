#pragma once
// Board sizes proposed from the parts: plain rectangles grown in steps until the fit check
// accepts them, offered side by side with their measures, never scored.

#include "board/board_definition.h"
#include "board/board_fit.h"

#include <string>
#include <vector>

namespace AIBoardSizing {

struct Request {
    std::vector<AIBoardFit::PartArea> parts;
    AIBoardFit::Options fit;
    double limitWidthMm = 0;
    double limitHeightMm = 0;
    double edgeClearanceMm = 1.0;
    double edgeGapMm = 3.0;
    double stepMm = 1.0;
    int holes = 0;
    double holeDiameterMm = 0;
    double holeInsetMm = 0;
    int copperLayers = 0;
};

struct EdgePart {
    std::string ref;
    std::string why;
    double lengthMm = 0;
};

struct ByLayers {
    int layers = 0;
    double packing = 0;
    double widthMm = 0;
    double heightMm = 0;
};

struct Option {
    std::string kind;
    std::string why;
    double widthMm = 0;
    double heightMm = 0;
    AIBoardDefinition::Definition board;
    AIBoardFit::Report fit;
    double areaMm2 = 0;
    double aspect = 0;
    double edgeShare = 0;
    bool edgeOneSide = true;
    bool edgeAround = true;
    bool largestFits = true;
    bool within100 = false;
    bool withinLimits = true;
};

struct Proposal {
    std::vector<Option> options;
    int partsKnown = 0;
    int partsUnknown = 0;
    std::vector<std::string> unknownRefs;
    bool floor = false;
    double partsMm2 = 0;
    double needMm2 = 0;
    int topParts = 0;
    double topNeedMm2 = 0;
    int sides = 0;
    std::string largestRef;
    double largestLongMm = 0;
    double largestShortMm = 0;
    std::vector<EdgePart> edgeParts;
    double edgeNeedMm = 0;
    std::string tallestRef;
    double tallestMm = 0;
    int noHeight = 0;
    int copperLayers = 0;
    std::vector<ByLayers> byLayers;
    std::vector<AIBoardDefinition::Finding> findings;
};

// Most attempts one stepped search makes.
constexpr int kMaxAttempts = 5000;

Proposal propose(const Request& request);
// Measures one size the person typed (sides in either order) like a proposed one.
bool sized(const Request& request, const Proposal& proposal, double a, double b, Option& option,
           std::string* problem = nullptr);
// "{width} x {height} mm", whole millimetres.
std::string sizeOf(const Option& option);
// The "BOARD SIZES FROM THE BOM" text.
std::string describe(const Proposal& proposal);

} // namespace AIBoardSizing

#pragma once
// Placer core internals: pose primitives, the legality of a pose, the net model with its
// length estimate, the decoupling pairing and the grid test. The layout pipeline also uses
// isPinned, shapeProblem, positionProblem and ruleAreaClash.

#include <string>
#include <utility>
#include <vector>

#include "board/geom.h"
#include "board/geom_basic.h"
#include "board/text.h"
#include "place/placer.h"

namespace AIPcbPlacer {

// The array's members already stand as a grid (rows along x or along y).
bool standsAsGrid(const AIPcbMetrics::Board& board, const AIPcbIntent::Array& array);

namespace detail {

using AIText::naturalLess;

using AIGeom::kPi;

// ---- Poses ----

// Box of the part about its origin when turned to `rotation`: from its courtyard rectangle
// (snapped to 1e-6 mm) or else its current box by quarter turns.
void turnedExtent(const AIPcbMetrics::Part& part, double rotation, double& minX, double& minY, double& maxX,
                  double& maxY);
void placeAt(AIPcbMetrics::Part& part, double x, double y, double rotation);
// The same, and the board's link ends on the part follow its origin, its rule areas of the
// part its pose.
void placeAt(AIPcbMetrics::Board& board, AIPcbMetrics::Part& part, double x, double y, double rotation);
// The rule area `area` of the part `from` where `to`, the same part at another pose, carries it:
// moved and turned with the part, and on a part turned over onto the other side mirrored across
// its own x axis onto that side's layers (of a board of `copperLayers`), as flipSide its pads.
AIPcbMetrics::Board::Keepout carriedArea(const AIPcbMetrics::Board::Keepout& area, const AIPcbMetrics::Part& from,
                                         const AIPcbMetrics::Part& to, int copperLayers);
std::vector<AIBoardDefinition::Pt> cornersOf(const AIPcbMetrics::Part& part);
// Mating vector in the part's own frame, from its pads' centre to its body's centre.
AIPcbMetrics::Point localMating(const AIPcbMetrics::Part& part);
// The bottom layer for a part on the bottom, else the top layer.
inline int sideOf(const AIPcbMetrics::Part& part) {
    return part.layer == AIPcbMetrics::kBottomLayer ? AIPcbMetrics::kBottomLayer : AIPcbMetrics::kTopLayer;
}

// ---- Legality ----

bool isPinned(const AIBoardDefinition::Definition& def, const std::string& ref);
bool boxTouchesRing(const AIPcbMetrics::Part& part, const std::vector<AIBoardDefinition::Pt>& ring);
// The same answer, a courtyard whose box is clear of `ringBox` (the ring's bounds) passed over
// before the ring is walked.
bool boxTouchesRing(const AIPcbMetrics::Part& part, const std::vector<AIBoardDefinition::Pt>& ring,
                    const AIGeom::Bounds& ringBox);
std::string heightProblem(const AIBoardDefinition::Definition& def, const AIPcbMetrics::Part& part);
// The first clash of the part at its pose with a rule area that bars parts: the area's part
// (empty for the board's own), the part the area holds (the tested one, or another under the
// tested part's own area carried to its pose), and the problem's text; all empty when none.
// `area` is the area's place in the board's rule areas and `heldId` the held part's id, so
// that one clash is told as one whichever part's check found it (-1 when none).
struct AreaClash {
    std::string owner;
    std::string held;
    std::string text;
    int area = -1;
    int heldId = -1;
};
AreaClash ruleAreaClash(const AIPcbMetrics::Board& board, const AIPcbMetrics::Part& part);
// Outline, headroom and keepouts; empty when the part fits.
std::string shapeProblem(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def,
                         const AIPcbMetrics::Part& part, bool pinned);
// The shape problem, else the first conflict with another part of the board (parts with
// the tested part's reference are passed over); empty when legal.
std::string positionProblem(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def,
                            const AIPcbMetrics::Part& part, double gap, bool pinned);

// ---- Nets ----

struct PinRef {
    int part = 0;
    int pad = 0;
};

struct Nets {
    std::vector<std::string> names;          // in order of first appearance
    std::vector<std::vector<PinRef>> pins;
    std::vector<double> weights;             // what one mm of the net counts
    std::vector<bool> routingDemand;         // not carried, at most 32 pins
    std::vector<bool> carried;               // a plane or a pour carries it
    std::vector<std::vector<int>> partNets;  // per part: nets of 2+ pins on it, ascending
};

// Pads at the link ends for a board whose parts carry no pads at all.
void padsFromLinks(AIPcbMetrics::Board& board);
// `intent` may be null.
Nets buildNets(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules, const AIPcbIntent::Intent* intent);
// Estimated length of one net, mm: the spanning tree of its pad centres up to 64 pins,
// 0.8 x the spread about their mean beyond. `scratch` is working storage.
double netLength(const AIPcbMetrics::Board& board, const std::vector<PinRef>& pins,
                 std::vector<std::pair<double, double>>& scratch);
// The same estimate of the pad centres given.
double pointsLength(const std::vector<std::pair<double, double>>& points);

// ---- Decoupling ----

struct DecapPair {
    int capacitor = 0;
    int capacitorPad = 0;
    int served = 0;
    int servedPad = 0;
    std::string net;
};

struct Cap {
    int part = 0;
    int pad = 0;
    std::string net;
};

// The pairing, in natural order of the capacitors; `intent` may be null.
std::vector<DecapPair> findDecaps(const AIPcbMetrics::Board& board, const AIPcbIntent::Intent* intent);
double pairDistance(const AIPcbMetrics::Board& board, const DecapPair& pair);

} // namespace detail
} // namespace AIPcbPlacer

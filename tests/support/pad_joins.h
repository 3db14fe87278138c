#pragma once
// The pads of a net a board's copper joins, measured apart from the engines: a track's segment
// or a via joins a pad where it reaches into the pad's copper on a layer of both, and another
// piece where they overlap on a common layer.

#include <string>
#include <utility>
#include <vector>

#include "board/pcb_metrics.h"
#include "route/grid_router.h"

namespace BvTest {

// A pad's copper outline on the board: its custom rings, else its rectangle, turned and placed.
std::vector<AIPcbMetrics::Ring> padRings(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad);
// The least distance from the segment a-b to the rings' copper (0 inside).
double segmentRings(const AIPcbMetrics::Point& a, const AIPcbMetrics::Point& b,
                    const std::vector<AIPcbMetrics::Ring>& rings);

// One piece of copper: a segment of a track (a via is a segment of no length on every layer).
struct Piece {
    AIPcbMetrics::Point a, b;
    double halfWidth = 0;
    int layer = -1; // below 0: every layer
};
std::vector<Piece> piecesOf(const std::vector<AIPcbMetrics::Board::Trace>& traces,
                            const std::vector<AIPcbMetrics::Board::Via>& vias, const std::string& net);
// Whether two pieces' layers meet (below 0: every layer).
bool sameLayer(int a, int b);

// "U1.3": a pad's owner text.
std::string ownerOf(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad);

using PadOf = std::pair<const AIPcbMetrics::Part*, const AIPcbMetrics::Pad*>;
// The pads of the net that the pieces join to the end's, the end's among them ("J7.MP#2", the
// second pad of that name, is taken as every pad of it).
std::vector<PadOf> joinedPads(const AIPcbMetrics::Board& board, const std::vector<Piece>& pieces,
                              const std::string& net, const std::string& end);
std::vector<std::string> ownersOf(const std::vector<PadOf>& pads);
bool holds(const std::vector<std::string>& list, const std::string& s);
// Whether the result's copper of the net joins the end to a pad of the net outside its group.
bool joinsTheRest(const AIPcbMetrics::Board& board, const AIPcbRouter::Result& result, const std::string& net,
                  const std::string& end, const std::vector<std::string>& group);

} // namespace BvTest

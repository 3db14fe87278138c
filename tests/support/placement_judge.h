#pragma once
// A judge of placements written apart from the placing engines: it shares none of their
// geometry. Courtyards are turned onto the board here and compared by polygon area with
// Clipper2; the outline is the board's own edge ring (else its box) as the file gave it.

#include <string>
#include <vector>

#include "board/pcb_metrics.h"
#include "place/placer.h"

namespace BvTest {

struct JudgeOptions {
    double overlapMm2 = 0.05;  // overlap area of two courtyards that counts as a clash
    double outsideMm2 = 0.05;  // courtyard area off the board that counts as leaving it
    // A parked part counts as parked with room when its courtyard's box, at a quarter turn on
    // its side, fits this far inside the outline and this far from every other box there.
    double roomEdgeMm = 0.75;
    double roomGapMm = 0.25;
    double roomStepMm = 0.5;
};

// The part's courtyard on the board: its polygons, else its rectangle, else its box.
std::vector<std::vector<AIPcbMetrics::Point>> courtyardOnBoard(const AIPcbMetrics::Part& part);

// Faults of `result` on `person` (the board as its designer laid it), one line each: a part
// moved twice or to a pose that is no number, a mounting hole or locked part moved, two
// courtyards of one side overlapping where the person's layout has them apart, a courtyard
// leaving the outline where it did not (edge-mount parts may overhang with their pads on the
// board), a part standing under a carrier whose pads it does not sit on, a part parked while
// its courtyard fits somewhere on the board. Parts that share a reference are left out: no
// move can name them.
std::vector<std::string> placementFaults(const AIPcbMetrics::Board& person, const AIPcbPlacer::Result& result,
                                         const JudgeOptions& options = {});

// Sum over the signal nets (named, 2 to 64 pads, neither ground nor supply by kind or name)
// of the minimum spanning tree of their pad centres, mm, with the parts at the result's poses
// (null: as the person laid them). Parked parts count where they were parked.
double signalMstMm(const AIPcbMetrics::Board& person, const AIPcbPlacer::Result* result);

} // namespace BvTest

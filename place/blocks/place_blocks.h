#pragma once
// The "blocks" placement engine: preparation (pinned, mounting, held and seated parts, the
// intent completed from the circuit reading, the block model), the floorplan search, and
// the detailed placement of one floorplan (anchors in their regions, satellites by role,
// pin order, cluster refinement, annealing of pieces, circuit-rule repair, legality).
// Every step works on copies: the caller's board, definition, intent and rules stay.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "place/blocks/blocks.h"
#include "place/placer.h"
#include "rules/pcb_intent.h"

namespace AIPlace {

// Options of the detailed placement; `finish` fills every field.
struct DetailOptions {
    double satelliteClearanceMm = 0.5;    // satellites and loose parts; rows after the first
    double anchorClearanceMm = 0.8;       // anchors; first-row start of small anchors
    double edgeMm = 0.5;                  // board edge and keepouts
    int rowsLimit = 4;                    // most rows on one side of an anchor
    int refinePasses = 3;
    double bigAnchorClearanceMm = 1.5;    // anchors of 32 pads or more
    double bigSatelliteClearanceMm = 0.6; // first-row gap of anchors of 32 pads or more
    double outsideWeight = 2.0;           // per mm an anchor's centre lies outside its region
    double demandWeight = 2.0;            // routing-demand change
    int candidates = 16;                  // anchor candidates priced in full; half per refine stage
    int annealSteps = 20000;              // 0 or less: no annealing
    std::vector<Separation> separations;  // intent separations, then circuit ties
    double ruleWeight = 20.0;             // per mm of a broken distance rule
    double gridMm = 0.05;                 // placement grid; 0 or less leaves positions
    // Polled between passes, between clusters of a refine pass and every 500 annealing steps;
    // false ends the improving passes and the placement closes legal from where it stands.
    std::function<bool()> keepGoing;
};

struct Detail {
    std::vector<AIPcbPlacer::Move> moves; // one a part of `Model::blockOf`, reference order
    std::vector<std::string> parked;      // sorted, no repeats
    std::vector<std::string> notes;
    bool stopped = false;                 // `keepGoing` said stop
};

// Places every part of `model.blockOf` inside the floorplan's regions.
Detail place(const Model& model, const Floorplan& floorplan, const AIPcbMetrics::Board& board,
             const AIBoardDefinition::Definition& def, const AIPcbRules::Rules& rules, const DetailOptions& options);

struct Prepared {
    AIPcbMetrics::Board board;            // pinned, mounting and seated parts at their poses
    std::set<std::string> fixed;          // parts the block placer leaves
    std::vector<AIPcbPlacer::Move> moves; // moves already decided, in order
    std::vector<std::string> parked;      // connectors the seating run could not place
    std::vector<std::string> notes;
    Model model;
    AIPcbIntent::Intent intent;           // with the circuit reading's edits
    std::vector<Separation> ties;
};

Prepared prepare(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def,
                 const AIPcbIntent::Intent& intent, const AIPcbRules::Rules& rules,
                 const std::vector<AIPcbPlacer::Group>& groups, const AIPcbPlacer::PlanOptions& options);

// The parts that stay where they stand; one line per reason goes to `notes` when given.
std::set<std::string> fixedParts(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def,
                                 const AIPcbPlacer::PlanOptions& options, std::vector<std::string>* notes);

// Block pairs to keep apart, one a separation with a positive least distance between two
// parts of different blocks.
std::vector<FloorplanOptions::Apart> apartBlocks(const Model& model, const std::vector<Separation>& separations);

// Places the floorplan and composes the result; `board` is the caller's board.
AIPcbPlacer::Result finish(const Prepared& prepared, const Floorplan& floorplan, const AIPcbMetrics::Board& board,
                           const AIBoardDefinition::Definition& def, const AIPcbIntent::Intent& intent,
                           const AIPcbRules::Rules& rules, std::uint64_t floorplanCount,
                           const AIPcbPlacer::Progress& progress);

// The engine: prepare, floorplans, finish. `progress` may be empty; it hears "seed" and "done".
Plan plan(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def,
          const AIPcbIntent::Intent& intent, const AIPcbRules::Rules& rules,
          const std::vector<AIPcbPlacer::Group>& groups, const AIPcbPlacer::PlanOptions& options,
          const AIPcbPlacer::Progress& progress);

} // namespace AIPlace

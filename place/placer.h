#pragma once
// Placer core: the records through which every placement engine talks to its callers, the
// pose operations, pinned and mounting parts, the canonical move check, the wire estimate,
// decoupling pairs, grid checks and the placement and height reports. Millimetres and
// degrees, +X right, +Y down; layers 0 top and 31 bottom. Nothing here keeps state.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/board_definition.h"
#include "board/pcb_metrics.h"

namespace AIPcbRules {
struct Rules;
}
namespace AIPcbIntent {
struct Intent;
struct Array;
} // namespace AIPcbIntent

namespace AIPcbPlacer {

// ---- Records ------------------------------------------------------------------------

struct PlanOptions {
    int iterations = 20000; // annealing candidates; exactly 20000 means scaled with the parts
    double moveRadiusMm = 20.0;
    bool rotate = true;
    std::uint32_t seed = 1;
    bool fromScratch = true;
    bool reseed = false;
    bool reseed_connectors = false;
    std::string sides = "top"; // "top", "overflow", "split" or "power"
    bool refine = true;
    double gap_mm = 0.4;
    double edgeClearanceMm = 0.5;
    int reportEvery = 250;
    bool auto_arrays = true;
    int arrays_first = -1; // 1 grids before edge connectors, 0 after, negative both tried
    std::map<std::string, double> strandCosts;
    std::vector<std::string> hold;
    std::vector<std::string> only;
    std::string place_engine = "anneal"; // "anneal" or "blocks"
    bool reuseChannels = true;
    int floorplan = -1;
    bool align = true;
};

struct Group {
    std::string name;
    std::vector<std::string> refs;
    int order = -1; // place in the laying order; -1 none
};

struct Move {
    std::string ref;
    double x = 0;
    double y = 0;
    double rotation = 0;
    std::string reason;
    int side = -1; // layer the part ends on (0 or 31); -1 keeps its side
};

struct Frame {
    std::string stage; // "seed", "refine" or "done"
    double fraction = 0;
    std::vector<Move> moves;
    double wireMm = 0;
    double overflow = 0;
    int done = 0;
    int total = 0;
    std::string text;
};

// Receives progress on the placing thread; false asks the run to stop.
using Progress = std::function<bool(const Frame&)>;

struct Result {
    struct Region {
        std::string name;
        double x0 = 0;
        double y0 = 0;
        double x1 = 0;
        double y1 = 0;
        int layer = 0;
        std::string why;
    };

    std::vector<Move> moves;
    AIPcbMetrics::Score before;
    AIPcbMetrics::Score after;
    int breachesBefore = 0;
    int breachesAfter = 0;
    int tried = 0;
    int refused = 0;
    std::string summary;
    bool planned = true;
    double wireBeforeMm = 0;
    double wireAfterMm = 0;
    double overflowBefore = 0;
    double overflowAfter = 0;
    double crowdingBefore = 0;
    double crowdingAfter = 0;
    int placedFromScratch = 0;
    std::vector<std::string> parked;
    std::vector<std::string> decoupling;
    std::vector<std::string> notes;
    std::vector<std::string> unseated;
    std::vector<std::string> canonicalFailures;
    bool stopped = false;
    std::vector<Region> regions;
    std::string floorplanLabel;
};

// A capacitor and the supply pin it serves, by names, with their distance on the board.
struct Decoupling {
    std::string capacitor;
    std::string capacitorPad;
    std::string served;
    std::string servedPad;
    std::string net;
    double distanceMm = 0;
};

struct HeightReport {
    std::vector<std::string> tooTall;
    std::vector<std::string> unknownHeight;
    int judged = 0;
    bool headroomKnown = false;
};

// ---- Poses --------------------------------------------------------------------------

// Turns the part over in place: mirrored about its own x axis, origin and rotation kept.
void flipSide(AIPcbMetrics::Part& part);
// The same for a part of `board`; the board's link ends stay on their pads, and its rule areas
// of the part and its pads' stack copper of the board's inner layers are mirrored with it onto
// the other side's copper layers.
void flipSide(AIPcbMetrics::Board& board, AIPcbMetrics::Part& part);
// Why the part must stay on top ("through-hole", "pressed by the user", "seen by the user",
// "a cable goes into it"); empty when it may face down.
std::string mustFaceUp(const AIPcbMetrics::Part& part);

// ---- Pinned and mounting parts ------------------------------------------------------

// The pose that puts the part's pads on the pin's points: origin, rotation and the worst
// pad's distance from its point. `side`, when given, holds the preferred side (0 or 31) on
// entry and the chosen side on return. False when a pad the pin names is missing; the
// outputs then hold the stated pose.
bool pinnedPose(const AIPcbMetrics::Part& part, const AIBoardDefinition::FixedPart& pin, double& x, double& y,
                double& rotation, double& worstMm, int* side = nullptr);
// Moves every part the definition pins to its pinned pose, in place; notes go to `notes`.
std::vector<Move> placePinned(AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def,
                              std::vector<std::string>* notes = nullptr);
// Seats mounting-hole parts on the drawing's holes, in place, leaving `leave` alone; the
// references on a hole go into `seated`.
std::vector<Move> seatMountingParts(AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def,
                                    const std::set<std::string>& leave, std::set<std::string>* seated = nullptr);
// Direction of the part's mating face on the board; (0, 0) when not known.
AIPcbMetrics::Point matingDirection(const AIPcbMetrics::Part& part);
// The side on which the definition's pad-pinned parts mate (0 or 31), -1 when none decides.
int matingSide(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def);

// ---- Moves --------------------------------------------------------------------------

// The first part whose position, rotation, box or a pad offset is not a finite number, or
// whose pin in `def` (position, rotation, pad points) is not; empty when every one is.
std::string partNotANumber(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def);
// A copy of the board with the moves applied in order (turned over first when the move
// names another side). Unknown references and poses that are not finite are passed over.
AIPcbMetrics::Board applyMoves(const AIPcbMetrics::Board& board, const std::vector<Move>& moves);
// Why the move is not legal, one sentence that begins with the reference; empty when it is.
// The one legality check of every engine.
std::string moveProblem(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def,
                        const Move& move);

// ---- Nets ---------------------------------------------------------------------------

// A plane layer or a signal layer's pour carries the net: it needs no track.
bool carriedByCopper(const AIPcbRules::Rules& rules, const std::string& net);
// Estimated wire to route, mm, over the nets no copper carries.
double routedWireMm(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules);
bool isConnector(const AIPcbMetrics::Part& part);
// Every decoupling capacitor with the supply pin it serves (natural order of the capacitors).
std::vector<Decoupling> decouplingPairs(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules,
                                        const AIPcbIntent::Intent& intent);

// ---- Grids --------------------------------------------------------------------------

// The array's members stand as a grid, or as one laid back and forth row by row.
bool laidAsGrid(const AIPcbMetrics::Board& board, const AIPcbIntent::Array& array);
// How much free room the stated grid needs against the board; empty when nothing can be said.
std::string gridShortfall(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def,
                          const AIPcbIntent::Array& array);

// ---- Placement ----------------------------------------------------------------------

// Lays every free part: pinned and held parts stay, connectors go to the edge, chips with
// their clusters, capacitors at their pins, groups at their targets; then annealing and
// legalisation. Nothing it receives is changed; `progress` may be empty.
Result plan(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def,
            const AIPcbIntent::Intent& intent, const AIPcbRules::Rules& rules, const std::vector<Group>& groups,
            const PlanOptions& options, const Progress& progress);

// ---- Local improvement --------------------------------------------------------------

// The random local search over a placed board; callers set every field.
struct Options {
    int iterations = 0;       // candidates to draw; less than 1 draws none
    double moveRadiusMm = 0;  // largest shift in x and in y
    bool rotate = false;      // candidates may also take a quarter-turn rotation
    std::uint32_t seed = 1;
};

// Wire length + 5 x crossings + 10 + 10 x excess for every broken intent constraint.
double cost(const AIPcbMetrics::Board& board, const AIPcbIntent::Intent& intent);
// Single-part moves, each legal by `moveProblem`, kept when they lower `cost`; pinned parts
// never move and no part is turned over. The same inputs give the same moves.
Result improve(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def,
               const AIPcbIntent::Intent& intent, const Options& options);

// ---- Acceptance ---------------------------------------------------------------------

// Every way a placement result breaks the invariants any engine must keep: each move legal
// by `moveProblem` (parked parts aside), pinned and held parts unmoved, parked parts listed,
// moved and apart, no side changed when `sidesKept`, one move a part, overlaps and parts off
// the board not raised, the result's figures those of its moves. Empty when all hold.
std::vector<std::string> acceptanceProblems(const AIPcbMetrics::Board& input, const AIBoardDefinition::Definition& def,
                                            const Result& result, const std::vector<std::string>& held,
                                            bool sidesKept);
// Where two results' moves differ, bit for bit; empty when they are the same.
std::string movesDiffer(const Result& a, const Result& b);

// ---- Reports ------------------------------------------------------------------------

// The placement report, lines ending in "\n". BV_ALL_MOVES lists every move.
std::string describe(const Result& result);
// Parts too tall for the case where they stand, and parts without a height.
HeightReport heightReport(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def);

} // namespace AIPcbPlacer

#pragma once
// Placement order internals shared by its sources and tests.

#include <clipper2/clipper.h>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/board_definition.h"
#include "board/geom.h"
#include "board/pcb_metrics.h"
#include "place/order/place_order.h"
#include "place/placer.h"
#include "rules/pcb_roles.h"

namespace AIPlaceOrder::detail {

// A resistor's value text read as ohms: 0R005 is 0.005, 5m 0.005, 2k2 2000; -1 when the
// text holds no number.
double ohms(const std::string& valueText);

// Trials take a part out of the way by parking it this far in +X.
inline constexpr double kParkMm = 10000.0;
// Shifts the part of `board`, its box and its rule areas kParkMm in +X.
void park(AIPcbMetrics::Board& board, AIPcbMetrics::Part& part);
// The part's box lies inside the board's outline box (1e-6 mm slack a side).
bool onBoard(const AIPcbMetrics::Board& board, const AIPcbMetrics::Part& part);
// [0, 360); within 1e-6 of 360 is 0.
double normalDeg(double degrees);

// The bounding box of the ring's points; all zero for an empty ring.
AIGeom::Bounds ringBox(const AIBoardDefinition::Ring& ring);
// The index of the path of largest absolute area, the first on ties; 0 for none.
std::size_t largestPath(const Clipper2Lib::PathsD& paths);

// The working state one call of placeChannels shares with the steps that lay a channel.
struct LayingContext {
    const AIBoardDefinition::Definition& def;
    const Order& order;
    const AIPcbIntent::Intent& intent;
    const AIPcbRules::Rules& rules;
    const AIPcbPlacer::PlanOptions& options;

    AIPcbMetrics::Board board;
    std::vector<AIPcbPlacer::Move> moves;
    std::vector<AIBoardDefinition::Ring> cells;
    AIBoardDefinition::Pt centre;
    bool top = false;
    bool topOrPower = false;
    std::set<std::string> hold;
    std::set<std::string> channelRefs;
    std::map<std::size_t, std::set<std::string>> extras;
    std::set<std::string> allExtras;
    AIPcbRoles::Analysis analysis;
    std::vector<std::string> notes;
    std::set<std::string> seatedCapacitors; // placed by seatSupplyCapacitors

    LayingContext(const AIBoardDefinition::Definition& d, const Order& o, const AIPcbIntent::Intent& i,
                  const AIPcbRules::Rules& r, const AIPcbPlacer::PlanOptions& p)
        : def(d), order(o), intent(i), rules(r), options(p) {}

    // The working board takes the move, and the move joins the working moves.
    void applyMove(const AIPcbPlacer::Move& move);
    // The working board's part with the ref (the later of two); null when none.
    const AIPcbMetrics::Part* part(const std::string& ref) const;
};

// Half the part's extent along board X (alongX) or Y at the angle: its courtyard rectangle
// when it has one, else its box, a quarter turn off when fmod(|a| + 45, 180) >= 90.
double halfAlong(const AIPcbMetrics::Part& part, double angle, bool alongX);
// Lays channel i in cells[i]: its half-bridges at their leads, the rest by the placer, its
// crystal, its tidy; false with `failure` when it cannot.
bool layChannel(LayingContext& c, std::size_t i, std::string& failure);
// Places the part at the lead, its node's pads facing it; false when no spot passes.
bool placeAtLead(LayingContext& c, const std::string& ref, int side, const AIPcbMetrics::Part& lead,
                 const std::string& node, double extra, const AIBoardDefinition::Ring& cell, double lateralLimit,
                 double lateralBase, bool allTurns, double inboardLimit);
// Up to n moves that draw the part's pads to the targets (net -> point), best first; none applied.
std::vector<AIPcbPlacer::Move> spotsNearPins(LayingContext& c, const std::string& ref,
                                              const std::map<std::string, AIPcbMetrics::Point>& targets,
                                              const std::vector<int>& sides, AIPcbMetrics::Point centre,
                                              double radius, const AIBoardDefinition::Ring& cell,
                                              const std::string& reason, std::size_t n);
// The placer run on the channel set alone inside the cell, `fixed` and neighbours held.
AIPcbPlacer::Result planInCell(LayingContext& c, const AIBoardDefinition::Ring& cell, const std::set<std::string>& set,
                               const std::vector<std::string>& fixed);
// The crystal of the stage placed at the IC's oscillator pins with its load capacitors;
// its ref, empty when there was nothing to place.
std::string placeCrystal(LayingContext& c, const std::string& ic, const std::vector<std::string>& parts,
                         const AIBoardDefinition::Ring& cell);
// The crystal's checks that are not met.
int crystalShortfalls(const LayingContext& c, const std::string& crystal);
// One capacitor across each qualifying bridge's supply, inboard of its low switch; one note.
void seatSupplyCapacitors(LayingContext& c);

} // namespace AIPlaceOrder::detail

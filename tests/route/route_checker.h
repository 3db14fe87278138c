#pragma once
// An independent check of a routing result against the board it was routed on: clearances of
// the new copper to other nets (and to the texts and drawings of the board's file on copper),
// the board edge, cutouts, mounting holes, keepouts, hole gaps and vias in pads; which pads
// the new copper (and, when asked, the zones' fill) joins; the result's accounting and records.
// Written from what a router must deliver, not from how the grid router works, so that every
// router of the library can be held to it.

#include "route/grid_router.h"

#include <map>
#include <string>
#include <vector>

namespace routecheck {

struct Report {
    std::vector<std::string> breaches; // copper too close to something
    std::vector<std::string> problems; // accounting and record faults
    std::map<std::string, int> joined; // per net: pad groups the new copper merged
    int joinedTotal = 0;
    std::map<std::string, int> open; // per net: pad groups still apart after it, less one
    int openTotal = 0;
    // Ends of the new tracks that lie in no other copper of their net: copper that goes nowhere.
    std::vector<std::string> dangling;

    bool clean() const { return breaches.empty() && problems.empty(); }
    std::string text() const; // every breach and problem, one a line
};

// What a router's result is held to beyond the geometry.
struct Settings {
    double copperTolerance = 1e-6; // how far short of a clearance a copper gap may fall
    double holeTolerance = 1e-6;   // the same for hole gaps
    std::string viaTag = "route";
    // When not empty, the tags a via may carry instead of `viaTag`.
    std::vector<std::string> viaTags;
    // Vias tagged "thermal" or "current" may stand in pads of their own net.
    bool ownPadVias = false;
    // The second router: its cause words, a clearance failure that names its end, and
    // connections left open without a line (the counting of a spent budget).
    bool secondRouter = false;
    // The board's zones fill, by the check's own geometry, what their outline leaves clear of
    // other nets' copper and join the copper of their net they meet; zones with an id below 0
    // are new copper (of the run that laid the result), as the result's tracks and vias are.
    bool pours = false;
    // When not empty, the KiCad board text the board was read from: the copper its texts and
    // drawings put on copper layers (its own and its footprints'), read by the check's own
    // parse, is other copper the new copper keeps its clearance from.
    std::string boardFile;
};

// `tolerance`: how far short of a clearance a gap may fall before it is a breach.
Report check(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
             const AIPcbRules::Rules& rules, const AIPcbRouter::Result& result, double tolerance = 1e-6);
Report check(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
             const AIPcbRules::Rules& rules, const AIPcbRouter::Result& result, const Settings& settings);

} // namespace routecheck

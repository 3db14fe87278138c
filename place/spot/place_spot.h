#pragma once
// Spot assessment: the wiring figures of a set of parts (spanning-tree wire, crossings,
// links round parts, routing-demand overflow, pins facing away), and the comparison of one
// part at several poses, proposed round the point its nets pull it to and, when asked,
// routed for real. Every figure is told in millimetres of wire. Millimetres and degrees.

#include <set>
#include <string>
#include <vector>

#include "board/board_definition.h"
#include "board/pcb_metrics.h"

namespace AIPcbRules {
struct Rules;
}

namespace AIPlaceSpot {

// One candidate pose of the part.
struct Pose {
    double x = 0;
    double y = 0;
    double rotation = 0;
    int side = -1;    // -1 keeps the part's side
    std::string name; // "where it stands", a capital letter for a proposal, or the caller's text
};

struct Options {
    int suggest = 4;           // poses to propose (at most 26); 0 or less proposes none
    bool suggestAlways = false; // propose even when two or more poses are given
    double searchMm = 5;       // radius of the first search ring
    bool trialRoute = false;   // route each allowed pose's nets for real
    double trialSeconds = 2;   // budget of one trial route
    double crossingWeight = 2.5;
    double linkWeight = 3;
    double congestionWeight = 25;
    double pinWeight = 1.5;
    double unjoinedWeight = 20;
};

// The wiring figures of the nets that touch a set of parts.
struct Wiring {
    double wireMm = 0;
    int crossings = 0;
    int linksRoundParts = 0;
    double congestion = 0; // 0 unless asked for
    int pinsFacingAway = 0;
    int pinsChecked = 0;
};

// One pose's verdict.
struct Assessment {
    double x = 0;
    double y = 0;
    double rotation = 0;
    int side = -1;
    std::string name;
    std::string problem; // empty when the pose is allowed
    Wiring wiring;
    int routed = -1; // connections the trial route joined; -1 without a trial
    int total = -1;  // connections it tried; -1 without a trial
    std::vector<std::string> left; // at most six connections the trial left unjoined
    double score = 0;              // mm
    std::string note;
};

// Figures of the demand nets touching `parts` on the board; congestion only when asked.
Wiring measure(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules, const std::set<std::string>& parts,
               bool congestion);
// The spanning-tree wire of those nets, mm: measure's wireMm.
double wireMm(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules, const std::set<std::string>& parts);

// The part at the given poses (plus where it stands and proposals), best first; empty when
// the board has no part with that reference.
std::vector<Assessment> assess(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                               const AIPcbRules::Rules& rules, const std::string& ref, std::vector<Pose> poses,
                               const Options& options);
// The comparison report of the assessments.
std::string describe(const std::string& ref, const std::vector<Assessment>& assessments);

} // namespace AIPlaceSpot

#pragma once
// The current-carrying check: the copper of each switch node the rules carry in copper area
// is solved for DC current once per switch (that switch conducting, the lead drawing the
// node's current), and judged for its joining, resistance, vias, tracks and necks.
// Millimetres, amperes, degrees Celsius, ohms and watts.
//
// BV_CARRY_DEBUG, set to an existing absolute directory, receives one P6 PPM picture of the
// current density per copper layer and solve, and a "[carry] " line on standard error for
// each. Files are numbered by a counter of this process, so a later process overwrites the
// files of an earlier one; links are not followed, only regular files are written, and a
// process writes at most 256 MiB of pictures (the lines are still printed after that).

#include <atomic>
#include <string>
#include <vector>

#include "board/board_definition.h"

namespace AIPcbMetrics {
struct Board;
struct Part;
}
namespace AIPcbRules {
struct Rules;
}

namespace AIPcbCarry {

// One switch's solve.
struct State {
    std::string switchRef;
    bool joined = false; // a copper path from the switch reaches the lead's pins
    double ohms = 0;     // switch to lead, 0 when not joined
    double ipcOhms = 0;  // the IPC-2221 outer conductors over the same distance
    double pathMm = 0;   // switch to lead, pad centroid to pad centroid
    double watts = 0;    // lost in the node's copper
    int viasCarrying = 0;
    int viasOver = 0;
    int tracksOver = 0;
    std::string worstVia;
    double worstViaAmps = 0;
    double worstViaLimit = 0;
    double worstViaX = 0;
    double worstViaY = 0;
    int worstViaLayer = -1;
    std::string worstTrack;
    double worstTrackAmps = 0;
    double worstTrackLimit = 0;
    double worstTrackX = 0;
    double worstTrackY = 0;
    int worstTrackLayer = -1;
    std::string neck;
    double neckDensity = 0; // A/mm2, window mean
    double neckLimit = 0;
    double neckX = 0;
    double neckY = 0;
    int neckLayer = -1;
    bool carries = false;
};

// One switch node.
struct Net {
    std::string net;
    std::string lead;
    double amps = 0;
    double riseC = 0;
    double outerCopperMm = 0;
    bool copperStated = false;
    std::vector<State> states; // one per switch, in switch order
    bool carries = false;
    std::string note; // why the node was not solved; empty when it was
    double seconds = 0;
    bool riseAssumed = false; // no positive rise was stated: 10 C taken
};

// The current and rise a node is judged at: the net's requirement where it states a value
// over 0, else the node current and the rules' default rise; a rise that is still not a
// positive number is 10 C, marked assumed.
struct Load {
    double amps = 0;
    double riseC = 10;
    bool riseAssumed = false;
};
Load loadOf(const AIPcbRules::Rules& rules, const std::string& net, double nodeAmps);

// A part the node's current passes: more than one pad on the net, or one of at least 2 mm2.
bool onNode(const AIPcbMetrics::Part& part, const std::string& net);

// One entry per judged node in the rules' node order. A set `stop` flag skips the solves:
// the nodes then read "not judged: the run was stopped".
std::vector<Net> judge(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                       const AIPcbRules::Rules& rules, const std::atomic<bool>* stop = nullptr);

// A blocker per solved node that does not carry, a warning per node that was not judged.
std::vector<AIBoardDefinition::Finding> findings(const std::vector<Net>& nets);
// The node's result in lines joined by "\n", no newline at the end.
std::string describe(const Net& net);

} // namespace AIPcbCarry

#pragma once
// Design rules of one board: fab profile, net classes and their nets, copper layer uses,
// vias, stack-up, per-net requirements and IPC class; with the queries the engines ask,
// rule edits, the rule sheet, rule checks, rule proposal and circuit classes of nets.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "board/board_definition.h"

namespace AIPcbMetrics {
struct Board;
}

namespace AIPcbRules {

constexpr int kFCu = 0;
constexpr int kBCu = 31;

struct Fab {
    std::string name = "standard";
    double trackMm = 0.127;
    double spaceMm = 0.127;
    double drillMm = 0.3;
    double annularMm = 0.13;
    double holeGapMm = 0.25;
    double edgeMm = 0.3;
};

struct NetClass {
    std::string name = "Default";
    double trackMm = 0.25;
    double clearanceMm = 0.2;
    double viaMm = 0.6;
    double drillMm = 0.3;
};

struct Layer {
    int id = 0;
    int role = 0;  // 0 signal, 1 plane
    std::vector<std::string> nets;
    std::string pour;
    char direction = 0;  // 'h', 'v' or 0
    std::string why;
};

struct Requirement {
    std::string net;
    double currentA = 0;
    double riseC = 10;
    bool hasVoltage = false;
    double voltageV = 0;
    double impedanceOhm = 0;
    double diffImpedanceOhm = 0;
    std::string pair;
    double gapMm = 0;
    double trackMm = 0;
    std::string className;
    std::vector<std::string> basis;
    std::string why;
};

struct StackUp {
    bool stated = false;
    double er = 4.3;
    double outerToPlaneMm = 0;
    double planeToPlaneMm = 0;
    double outerOz = 1.0;
    double innerOz = 0.5;
    bool coated = false;
};

struct Rules {
    Fab fab;
    std::vector<NetClass> classes;
    std::map<std::string, std::string> assignments;
    std::vector<Layer> layers;
    bool viaInPad = false;
    double fanoutMaxMm = 1.0;
    double stitchPitchMm = 0;
    double fencePitchMm = 0;
    double gridMm = 0;
    std::vector<std::string> circuits;
    StackUp stack;
    std::map<std::string, Requirement> requirements;
    std::map<std::string, double> carried;
    double riseC = 10;
    int ipcClass = 2;
    char ipcLevel = 'B';
    char ipcDensity = 'N';
    std::set<std::string> derivedNets;
    std::set<std::string> derivedClasses;
    std::set<std::string> statedClasses;

    const NetClass& classFor(const std::string& net) const;
    const Layer* layer(int id) const;
    std::vector<int> routingLayers() const;
    std::vector<int> copperLayers() const;
    int planeLayerFor(const std::string& net) const;
    double viaDiameterFor(const std::string& net) const;
    double viaDrillFor(const std::string& net) const;
    double finestPitchMm() const;
};

const std::vector<Fab>& fabProfiles();
bool findFab(const std::string& name, Fab& out);
std::string layerName(int id);

// One rule edit. Numbers and flags not given are -1 (0 for the IPC class and letters).
struct Edit {
    std::string action;
    std::string name;
    NetClass netClass;
    std::string net;
    int layer = -1;
    std::string role;
    std::vector<std::string> nets;
    std::string pour;
    std::string direction;
    int viaInPad = -1;
    double fanoutMaxMm = -1;
    double stitchPitchMm = -1;
    double fencePitchMm = -1;
    double gridMm = -1;
    double er = -1;
    double outerToPlaneMm = -1;
    double planeToPlaneMm = -1;
    double outerOz = -1;
    double innerOz = -1;
    int coated = -1;
    double currentA = -1;
    double riseC = -1;
    double impedanceOhm = -1;
    double diffImpedanceOhm = -1;
    double trackMm = -1;
    int ipcClass = 0;
    char level = 0;
    char density = 0;
    bool hasVoltage = false;
    double voltageV = 0;
    std::string pair;
    std::string why;
};

const std::vector<std::string>& actions();
// Why this edit cannot apply to these rules; "" when it can.
std::string editProblem(const Rules& rules, const Edit& edit);
// Applies the edits to a copy; `out` is written only on success. With `validate`, the first
// edit with a problem refuses the whole list.
std::string apply(const Rules& rules, const std::vector<Edit>& edits, Rules& out, bool validate);

// The rule sheet, every line ending in a line feed.
std::string describe(const Rules& rules);

// Rules the fab cannot make, that contradict themselves or that the board makes unworkable,
// followed by the IPC checks of the board.
std::vector<AIBoardDefinition::Finding> check(const Rules& rules, const AIPcbMetrics::Board& board);

// First rule set of a board.
Rules propose(const AIPcbMetrics::Board& board, const Fab& fab, const std::vector<NetClass>& classes,
              const std::map<std::string, std::string>& assignments, bool derive);

// Files the unclassed nets of a board under circuit classes. `boardStatesClasses`: the board
// brings its own classes, so only its unassigned rails are filed.
void classifyCircuits(Rules& rules, const AIPcbMetrics::Board& board, bool boardStatesClasses);

} // namespace AIPcbRules

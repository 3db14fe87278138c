#pragma once
// Layout intent: where parts and copper must go, held apart from the board (grids,
// keep-together and keep-apart pairs, layer hints, return planes, guards, thermals, edge
// placements, critical nets), each statement with its reason and who stands behind it.
// With its edit language, the breaches measured on a board (the placers minimise them),
// consistency checks, the edits a component contract implies, and the text sheet.
// Millimetres, watts, degrees; layers 0 top, 1..30 inner, 31 bottom. References and net
// names are compared exactly.

#include <cstddef>
#include <string>
#include <vector>

#include "board/board_definition.h"

namespace AIPcbMetrics {
struct Board;
}

namespace AIPcbIntent {

// Who stands behind a constraint. `by` "user" is the person, "contract" a component's
// datasheet relations, anything else names what proposed it (the circuit reading writes
// "rule"). `cites` is a verified clause id or the name of a design rule.
struct Provenance {
    std::string by;
    std::string cites;
    bool vouched = false;

    // Rank when two constraints disagree: 4 user, 3 vouched, 2 cited, 1 otherwise.
    int authority() const;
    // Why it stands, as a clause: "you asked for it", "it cites X", ...
    std::string describe() const;
};

struct Array {
    std::string id;
    std::vector<std::string> members; // row by row; "" is an empty cell
    int rows = 0;
    int cols = 0;
    double pitchXMm = 0;
    double pitchYMm = 0;
    std::string region; // "top", "bottom", "left", "right", "center", "top-left", ... or "" for anywhere
    double rotation = 0;
    std::string why;
    Provenance provenance;
};

struct KeepTogether {
    std::string id;
    std::vector<std::string> members;
    double withinMm = 0; // largest centre distance of two members (pad distance for contract ones)
    std::string why;
    Provenance provenance;
};

struct KeepApart {
    std::string id;
    std::string a;
    std::string b;
    double minMm = 0; // least gap between the two parts' boxes
    std::string why;
    Provenance provenance;
};

struct LayerHint {
    std::string id;
    std::string net;
    int layer = 0;
    std::string why;
    Provenance provenance;
};

struct ReturnPath {
    std::string id;
    std::string net;
    int layer = 0; // layer of the reference plane
    std::string why;
    Provenance provenance;
};

struct Guard {
    std::string id;
    std::string net;
    double minMm = 0; // clearance from every other net
    std::string why;
    Provenance provenance;
};

struct Thermal {
    std::string id;
    std::string ref;
    double watts = 0;
    std::string why;
    Provenance provenance;
};

struct EdgeAt {
    std::string id;
    std::string ref;
    std::string edge; // "left", "right", "top", "bottom" or "any"
    std::string why;
    Provenance provenance;
};

struct Intent {
    std::vector<Array> arrays;
    std::vector<KeepTogether> together;
    std::vector<KeepApart> apart;
    std::vector<LayerHint> layerHints;
    std::vector<ReturnPath> returnPaths;
    std::vector<Guard> guards;
    std::vector<Thermal> thermals;
    std::vector<EdgeAt> edges;
    std::vector<std::string> criticalNets; // no id, reason or provenance

    // All nine lists empty (critical nets count).
    bool empty() const;
    // Entries over all nine lists, critical nets included.
    std::size_t size() const;
};

// One broken constraint: its id, one line saying what and by how much, and the excess in
// mm (0 for a breach without a distance).
struct Breach {
    std::string id;
    std::string text;
    double excess = 0;
};

// ---- Edits --------------------------------------------------------------------------

// One intent edit; the field names are the keys of the agent's edit objects. Only the
// fields of its action are read.
struct Edit {
    std::string action;
    std::string id;
    std::vector<std::string> members; // keep_together; array row by row
    std::string a;                    // keep_apart
    std::string b;
    std::string ref;                  // thermal, edge_at
    std::string net;                  // layer_hint, return_path, guard, critical_net
    std::string edge;                 // edge_at
    int layer = 0;                    // layer_hint, return_path
    double withinMm = 0;
    double minMm = 0;                 // keep_apart, guard
    double watts = 0;
    int rows = 0;
    int cols = 0;
    double pitchXMm = 0;
    double pitchYMm = 0;
    std::string region;
    double rotation = 0;
    std::string why;
    Provenance provenance;
};

// "keep_together", "keep_apart", "layer_hint", "return_path", "guard", "thermal",
// "edge_at", "critical_net", "array", "remove", "clear".
const std::vector<std::string>& actions();
// Why the edit cannot apply to `intent`; empty when it can.
std::string editProblem(const Intent& intent, const Edit& edit);
// Applies the edits in order to a copy of `intent`, each checked (when `check`) against
// the state the earlier ones left. Empty and `out` set when all applied; otherwise
// "edit N (action): problem" for the first refusal, with `out` untouched.
std::string apply(const Intent& intent, const std::vector<Edit>& edits, Intent& out, bool check);

// ---- Breaches -----------------------------------------------------------------------

// The broken constraints measured on a placed (and perhaps routed) board, in the order
// keep-together, keep-apart, layer hint, thermal, guard, return path, edge placement.
// Arrays and critical nets are not measured. Pure; cheap enough for a placer's cost loop.
std::vector<Breach> breaches(const Intent& intent, const AIPcbMetrics::Board& board);
// The constraints one at a time, for a placer that moves a few parts between measures of a
// board whose parts keep their order and references.
struct Constraint {
    int kind = 0;           // 0 keep-together, 1 keep-apart, 2 layer hint, 3 thermal, 4 guard, 5 return path, 6 edge
    std::size_t index = 0;  // in the intent's list of that kind
    std::vector<int> parts; // the parts it reads, the first carrying each reference it names
};
// Every constraint `breaches` measures on the board, in its order.
std::vector<Constraint> constraints(const Intent& intent, const AIPcbMetrics::Board& board);
// The constraint's breach as `breaches` lists it; false when it holds.
bool breachOf(const Intent& intent, const AIPcbMetrics::Board& board, const Constraint& constraint, Breach& out);
// "N constraint(s) broken, worst first:" and one line per breach by excess, greatest
// first (ties keep their order); empty for no breaches.
std::string describeBreaches(const std::vector<Breach>& list);

// ---- Checks -------------------------------------------------------------------------

// Constraints of one intent that cannot all hold, with which to drop by authority.
// Keep-aparts and thermals whose id is in `passOver` are not examined, nor do layer hints
// listed there raise a finding.
std::vector<AIBoardDefinition::Finding> check(const Intent& intent, const std::vector<std::string>& passOver);
// Parts, nets and layers the board lacks, separations wider than the board and edge
// placements of parts the definition pins.
std::vector<AIBoardDefinition::Finding> checkAgainst(const Intent& intent, const AIPcbMetrics::Board& board,
                                                     const AIBoardDefinition::Definition& def);

// ---- Component contracts ------------------------------------------------------------

// What the application knows of one part's contract.
struct ContractView {
    struct Relation {
        std::string kind;               // "decoupling_cap", "cap_to_gnd", ...
        std::vector<std::string> parts; // the other parts in the relation
        std::string why;
        std::string clause;             // id of the verified clause, may be empty
    };
    struct Pin {
        std::string pin;
        std::string role; // "switch_node", "thermal_pad", "xtal_in", "xtal_out", ...
        std::string net;
    };

    std::string ref;
    std::string contractId; // the contract the view was read from; not used here
    std::vector<Relation> relations;
    std::vector<Pin> pins;
    bool vouched = false;
};

// The intent edits the contract implies (relations first, then pins), all of provenance
// "contract" and not validated.
std::vector<Edit> fromContract(const ContractView& view);

// ---- Sheet --------------------------------------------------------------------------

// One line per constraint, grouped by kind, each with its reason and a provenance tag.
std::string describe(const Intent& intent);

} // namespace AIPcbIntent

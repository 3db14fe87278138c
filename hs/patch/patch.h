#pragma once
// Patches of the high-speed model and the values of the edit gate: typed operations, a patch
// with its review record, one check result's change between two runs, and the gate's
// intents, findings, deltas and copper edits. SI units; an unset real is NaN.

#include "hs/checks.h"
#include "hs/constraints.h"
#include "hs/design.h"
#include "hs/units.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace HS {

// One typed operation on the model.
struct PatchOp {
    enum class Kind : int {
        SetClassWidth = 0,
        SetClassGap = 1,
        SetClassRule = 2,
        AssignNetClass = 3,
        AddPair = 4,
        AddGroup = 5,
        SetTrackWidth = 6,
        TuneLength = 7,
        SetStackupLayer = 8,
        AddConstraint = 9,
        SetConstraintState = 10,
        SetInterface = 11,
        RemoveInterface = 12,
        SetRail = 13,
        SetEmcLimit = 14,
        SetFabTolerance = 15,
    };

    Kind op = Kind::SetClassWidth;
    std::string target;
    int layer = -1; // board layer; -1 every layer or none
    std::string field;
    double value = std::numeric_limits<double>::quiet_NaN();
    std::string text;
    Constraint constraint; // add_constraint
    Interface interface;   // set_interface
    Rail rail;             // set_rail

    static PatchOp make(Kind op, const std::string& target, int layer, const std::string& field,
                        double value, const std::string& text);
    // The operation as one line for a person ("Class 'HS': track width 0.150 mm on F.Cu").
    std::string describe() const;
    // Every kind changes the electrical model.
    bool electrical() const;
    // set_track_width and tune_length: the two kinds that move routed copper.
    bool geometric() const;
};

// "set_class_width" ... "set_fab_tolerance"; "?" out of range.
const char* opKindId(PatchOp::Kind kind);
// Exact match of one of the sixteen ids; false leaves `out` untouched.
bool opKindFromId(const std::string& id, PatchOp::Kind& out);

// One check result's change between two runs.
struct ResultDiff {
    std::string result; // the result's id
    std::string title;
    Status before = Status::NotRun;
    Status after = Status::NotRun;
    std::string value_before; // "--" when the result did not exist
    std::string value_after;
};

struct Patch {
    enum class State : int {
        Proposed = 0,
        Previewed = 1,
        Approved = 2,
        Applied = 3,
        Rejected = 4,
        RolledBack = 5,
        Outdated = 6,
    };

    std::string id;
    std::string title;
    std::string rationale;
    std::string author;
    std::string base_revision;
    std::vector<PatchOp> ops;
    std::vector<std::string> affected;
    std::string expected_effect;
    State state = State::Proposed;
    std::string candidate_revision; // empty until previewed
    std::vector<ResultDiff> diff;
    int new_problems = 0;
    int cleared = 0;
    int improved = 0;
    int unchanged = 0;
    std::vector<std::string> clearance_problems;
    std::vector<std::string> errors;
    std::string approved_by;
    std::int64_t approved_at_ms = 0;
    // Hash of the operations and base revision taken at approval; empty: judged by revisions.
    std::string approval_hash;
    std::string applied_revision;
    std::int64_t applied_at_ms = 0;
    std::string note;
};

// "proposed", "previewed", "approved", "applied", "rejected", "rolled_back", "outdated"; "?"
// out of range.
const char* patchStateId(Patch::State state);
// "Proposed", "Previewed", "Approved", "Applied", "Rejected", "Rolled back", "Outdated"; "?"
// out of range.
const char* patchStateName(Patch::State state);

// The content an approval binds: "h-" and sixteen hexadecimal digits of a hash of the base
// revision and every field of every operation (reals by their exact bits).
std::string patchContentHash(const Patch& patch);

// The patches of one design, numbered "P-1", "P-2" ... in the order they were added.
struct PatchBook {
    int next = 1;
    std::vector<Patch> patches;

    // Gives the patch the next id (whatever it had) and appends it. The reference is valid
    // until the next add.
    Patch& add(Patch patch);
    // The first patch of exactly that id, or null.
    Patch* find(const std::string& id);
    const Patch* find(const std::string& id) const;
    // Open patches (proposed, previewed, approved) written for another revision than this one
    // become outdated; patches without a base revision stay.
    void outdate(const std::string& revision);
};

namespace Gate {

enum class IntentKind : int {
    Impedance = 0,
    Coupled = 1,
    Match = 2,
    Length = 3,
    Vias = 4,
    Stub = 5,
    Spacing = 6,
    Reference = 7,
    Crosstalk = 8,
    Placement = 9,
    Width = 10,
    Loss = 11,
};

// "impedance" ... "loss"; "?" out of range.
const char* intentKindId(IntentKind kind);

// What an intent means on one board layer.
struct LayerGeometry {
    int layer = -1;
    double width = 0; // m; 0 none
    double gap = 0;   // m; 0 single-ended or none
    double value = 0; // impedance (ohm), or for a loss intent the allowed length (m)
    std::string cannot; // why nothing meets the intent here
};

// A constraint restated for one object it binds.
struct Intent {
    IntentKind kind = IntentKind::Impedance;
    std::string id; // rule + "|" + object
    std::string rule;
    std::string object;
    std::vector<std::string> nets;
    std::string reference;
    double target = std::numeric_limits<double>::quiet_NaN();
    double min = std::numeric_limits<double>::quiet_NaN();
    double max = std::numeric_limits<double>::quiet_NaN();
    std::string unit;
    double distance = 0; // m
    std::vector<LayerGeometry> layers;
    bool hard = true;
    Basis basis = Basis::Design;
    std::string source;
    std::string family;
    int order = 0;
    std::string text;
};

struct Intents {
    std::string revision;
    bool stackup_stated = false;
    std::vector<Intent> intents;
    std::vector<std::string> notes;

    // The first intent of exactly that id, or null. Pointers stay valid while the value is
    // neither changed nor destroyed.
    const Intent* find(const std::string& id) const;
    // The intents that bind the net, in order, each once.
    std::vector<const Intent*> forNet(const std::string& net) const;
};

// One judgement of the gate.
struct Finding {
    int level = 0; // 0 note, 1 warning, 2 blocker
    std::string id;
    std::string what;
    std::string fix;
    std::string rule;
    std::vector<PatchOp> patch_ops;
};

// What a change did to the checks since the previous run.
struct Delta {
    std::string revision;
    std::string since;
    CheckRun run;
    std::vector<ResultDiff> changed;
    int new_problems = 0;
    int cleared = 0;
    int still_failing = 0;
    std::vector<Finding> findings;
};

// A proposed copper change.
struct Edit {
    struct Via {
        std::string net;
        double x = 0, y = 0;
        int from = kTopLayer, to = kBottomLayer;
        double drill = 0.0003;
        double diameter = 0.0006;
    };

    std::vector<Segment> add;
    std::vector<Via> vias;
    std::vector<std::string> remove; // copper ids, or "net:" + a net name
    std::string why;
};

} // namespace Gate
} // namespace HS

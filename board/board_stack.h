#pragma once
// A product as a tower of boards, bottom first: heights along the stacking axis, the view
// of one level as a single board, the level a PCB file or a part stands for, the edit
// language, the check and the text report. Heights are millimetres up from the base.

#include "board/board_definition.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace AIBoardStack {

// One board of the tower.
struct Level {
    std::string id;          // "L1", "L2", ...; unique within the stack
    std::string name;        // may be empty
    std::string pcb;         // the PCB design this level becomes; empty when none is bound
    double gapMm = 0;        // spacer under the board: from the base for the bottom level
    AIBoardDefinition::Definition board;  // standoff and interior height stored as 0
    std::string source;      // where the board came from, in words
    double cutClearanceMm = 0;  // clearance of a board cut out of the 3D model, else 0
    double cutHoleMm = 0;       // hole size of such a cut, else 0
};

// A connector pair between two levels; halves written "L1:J3".
struct Mate {
    std::string lower;
    std::string upper;
    double heightMm = 0;  // mated height board to board; 0 or less: unstated
    std::string why;
};

struct Stack {
    std::vector<Level> levels;  // bottom first
    double ceilingMm = 0;       // what caps the tower; 0 or less: not stated
    std::string active;         // the level the single-board tools work on
    std::vector<Mate> mates;
    std::string base;           // what height 0 is, in words
    double baseModelZ = 0;      // the base's height in the 3D model; read only with `base`
    std::map<std::string, std::string> assigned;  // part reference -> level id
};

// How levelOfPart found a part's level.
enum class PlacedBy : std::int32_t { none = 0, assigned = 1, pinned = 2, mate = 3, onlyLevel = 4 };

// A 3D model file the host keeps with a product's mechanics.
struct ModelFile {
    std::string path;
    std::string label;           // what the file is, in words
    std::int64_t modifiedAt = 0; // the file's modification time when it was read (host clock)
    std::string digest;          // the host's fingerprint of the file's contents
};

// The mechanical settings the host keeps with an assembly. Carried whole; nothing in the
// library reads them.
struct Mechanical {
    std::vector<ModelFile> models;
    std::map<std::string, std::string> bodyRoles;  // model body -> what it is
    bool baseFromModel = false;
    double limitWidthMm = 0;
    double limitHeightMm = 0;
    double baseModelZ = 0;
    double cutClearanceMm = 0.2;
    double cutHoleMm = 0;
    double cutThicknessMm = 0;
    std::int32_t copperLayers = 0;
    std::string fixedFirst;
};

// ---- Heights, lookups and views ----
// A gap or thickness below 0 or not a number counts as 0 in every height.

// Height of the level's underside; past the top, the top of the whole tower.
double bottomOf(const Stack& stack, std::size_t index);
// Height of the level's top face; 0 past the top.
double topOf(const Stack& stack, std::size_t index);
// Free height above the level's top face; -1 when nothing caps it.
double roomAbove(const Stack& stack, std::size_t index);
// Index of the level with that id; -1 when none.
int indexOf(const Stack& stack, const std::string& id);
// Index of the active level: 0 when `active` names no level, -1 for no levels.
int activeIndex(const Stack& stack);
// "L" and the smallest number no level uses.
std::string nextId(const Stack& stack);
// The level as a single board: its standoff the level's gap, its interior height up to the
// board above or the ceiling. Empty past the top.
AIBoardDefinition::Definition view(const Stack& stack, std::size_t index);
AIBoardDefinition::Definition activeView(const Stack& stack);
// Writes a view edited by a single-board tool back into the level, and its standoff and
// interior height into the gaps and the ceiling. Nothing past the top.
void setView(Stack& stack, std::size_t index, const AIBoardDefinition::Definition& def);
// A one-board stack for a project that has one board definition and no stack yet.
Stack single(const AIBoardDefinition::Definition& def);
// The level a PCB file stands for; -1 with `reason` filled when none does.
int levelForPcb(const Stack& stack, const std::string& pcbPath, std::string& reason);
// The level a part is on: assigned, pinned by a level's board, a mate half, or the only
// level; -1 when none.
int levelOfPart(const Stack& stack, const std::string& ref, PlacedBy* how = nullptr);

// A mate half "L1:J3" split at its first colon; false (outputs untouched) when there is no
// colon or it is first or last.
bool splitEnd(const std::string& half, std::string& levelId, std::string& ref);
// How messages name a level: its id, then its name in double quotes when it has one.
std::string label(const Level& level);

// ---- Edits ----

struct Edit {
    std::string action;
    std::string id;
    std::string name;
    std::string pcb;            // "-" or "none": no file
    double gapMm = -1;          // below 0: not given
    double thicknessMm = -1;    // below 0: not given
    double ceilingMm = -1;      // below 0: not given
    std::int32_t position = -1; // level index; below 0 for add_level: on top
    std::string copyFrom;
    std::string lower;
    std::string upper;
    double heightMm = 0;
    std::string why;
    bool hasBoard = false;
    AIBoardDefinition::Definition board;
    std::string source;
    double cutClearanceMm = 0;
    double cutHoleMm = 0;
    bool hasModelZ = false;     // read by the JSON reader only
    double modelZ = 0;
    std::vector<std::string> refs;
};

// "add_level", "remove_level", "set_level", "move_level", "set_ceiling", "set_active",
// "mate", "unmate", "set_board", "assign", "unassign".
const std::vector<std::string>& actions();
// Why the edit cannot apply to the stack, in one sentence; empty when it can.
std::string editProblem(const Stack& stack, const Edit& edit);
// Applies the edits in order to a copy. Empty and `out` set on success; otherwise
// "edit N (action): problem" for the first edit that cannot apply, and `out` untouched.
// `check` tests every edit against the state the earlier ones left.
std::string apply(const Stack& stack, const std::vector<Edit>& edits, Stack& out, bool check);

// ---- Check and report ----

// Each board's own lint, then the tower: codes "stack: ...".
std::vector<AIBoardDefinition::Finding> check(const Stack& stack);
// The tower as text, one line a board bottom first, then the ceiling and the mates.
std::string describe(const Stack& stack);
// "4 x Ø3.2 on 58 x 49 mm": count, sizes and the largest rectangle four holes make.
std::string holePattern(const std::vector<AIBoardDefinition::MountHole>& holes);

} // namespace AIBoardStack

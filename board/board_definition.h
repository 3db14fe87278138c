#pragma once
// Mechanical definition of one board: outline, cutouts, mounting holes, keepouts,
// lid openings, case-fixed parts and heights, with the closed-ring geometry they use.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/geom_basic.h"

namespace AIBoardDefinition {

// The kernel's point.
using Pt = AIGeom::Vec;

using Ring = std::vector<Pt>;

struct Cutout {
    std::string id;
    Ring ring;
    std::string why;
};

struct MountHole {
    std::string id;
    Pt at;
    double diameterMm = 0;
    bool plated = false;
    double keepOutMm = 0;
};

struct Keepout {
    std::string id;
    Ring ring;
    std::vector<int> layers;
    bool noCopper = false;
    bool noParts = false;
    double ceilingMm = 0;
    std::string why;
};

struct Opening {
    std::string id;
    Ring ring;
    std::string why;
};

struct FixedPart {
    std::string ref;
    Pt at;
    double rotationDeg = 0;
    std::string why;
    std::vector<std::pair<std::string, Pt>> pads;
    int side = -1;
};

struct PartDrill {
    std::string ref;
    Pt at;
    double diameterMm = 0;
};

struct Definition {
    bool hasOutline = false;
    Ring outline;
    std::vector<Cutout> cutouts;
    std::vector<MountHole> mountHoles;
    std::vector<Keepout> keepouts;
    std::vector<FixedPart> fixedParts;
    std::vector<Opening> openings;
    std::vector<std::string> drawingRefs;
    double thicknessMm = 0;
    double standoffMm = 0;
    double interiorHeightMm = 0;
    std::string source;
    std::string sourceUnit;
    std::string sourceNote;
    bool shapeFlag = false;

    double width() const;
    double height() const;
    double area() const;
    double topHeadroomMm() const;
    double bottomHeadroomMm() const;
};

// How much a finding weighs, lightest first.
enum class Severity { Note, Warning, Blocker };

// One finding of any check of the library.
struct Finding {
    Severity level = Severity::Note;
    std::string subject;
    std::string text;
    std::string fix;
    std::string code;
};

double ringArea(const Ring& ring);
bool ringContainsPoint(const Ring& ring, Pt p);
double distanceToRing(const Ring& ring, Pt p);
bool ringsIntersect(const Ring& a, const Ring& b);
std::vector<Ring> holeRings(const Definition& def, bool withKeepOut);
bool drillsHole(const PartDrill& drill, const MountHole& hole);
Definition withoutPartHoles(const Definition& def, const std::vector<PartDrill>& drills);
bool placedByDrawing(const Definition& def, const std::string& ref);
bool contains(const Definition& def, Pt p);
bool containsRing(const Definition& def, const Ring& ring);
// Least distance from the segment a-b to the edges of the outline and of the cut-outs (rings
// of three points or more): 0 where it meets or crosses one, 1e300 when there is none. With
// both ends contained, a segment at a distance above 0 lies wholly on the board.
double distanceToEdges(const Definition& def, Pt a, Pt b);

// ---- Edit language ----

// One edit of a definition; `action` is one of actions(). Numbers default to 0, texts and
// lists to empty, flags to false, except noCopper and noParts.
struct Edit {
    std::string action;
    std::string id;
    std::vector<Pt> points;
    Pt at;
    double diameterMm = 0;
    double rotationDeg = 0;
    double keepOutMm = 0;
    bool keepOutStated = false;
    bool plated = false;
    bool noCopper = true;
    bool noParts = true;
    std::vector<int> layers;
    std::string ref;
    std::vector<std::pair<std::string, Pt>> pads;
    std::string why;
    double ceilingMm = 0;
    double thicknessMm = 0;
    double standoffMm = 0;
    double interiorHeightMm = 0;
};

// "set_outer", "add_cutout", "add_mount_hole", "add_keepout", "add_opening", "pin_part",
// "set_heights", "remove", "clear".
const std::vector<std::string>& actions();
// Why the edit cannot land on `def`; empty when it can.
std::string editProblem(const Definition& def, const Edit& edit);
// Applies the list to a copy of `def`, each edit checked (when `check`) against the state the
// earlier ones left. Empty and `out` set when all landed; otherwise the first refusal as
// "edit N (action): problem" and `out` untouched.
std::string apply(const Definition& def, const std::vector<Edit>& edits, Definition& out, bool check);

// ---- Lint ----

// Findings about the definition, codes "check: ...". A non-empty `scope` limits the items to
// those whose id or ref it lists; the empty string in it selects the whole-board checks.
std::vector<Finding> check(const Definition& def, const std::vector<std::string>& scope);
// Highest level in the list; none when it is empty.
std::optional<Severity> worstLevel(const std::vector<Finding>& findings);

// ---- Drawing import ----

// Joins open chains end to end within `joinTolerance` and closes them into rings; chains that
// never close are reported in `findings`. Each chain is let go as it joins a ring.
std::vector<Ring> stitch(std::vector<Ring> chains, double joinTolerance, std::vector<Finding>& findings);
// The largest ring becomes the outline, rings inside it cutouts; the result is linted and the
// findings appended.
Definition fromRings(const std::vector<Ring>& rings, const std::string& source, const std::string& unit,
                     std::vector<Finding>& findings);

// ---- Comparison and reshaping ----

// Field for field within 1e-9 mm (reasons, pads, sides, drawing refs, unit, note and flag aside).
bool equivalent(const Definition& a, const Definition& b);
// Same outline, cutouts and holes within `tolerance`, whatever start point, winding and order.
bool sameShape(const Definition& a, const Definition& b, double tolerance);
// `current` with the outline, cutouts and holes of `shaped`; `source` names the shape when
// `shaped` records none.
Definition withShapeOf(const Definition& current, const Definition& shaped, const std::string& source);
// Id of the lid opening the part pinned as `ref` stands under; empty when none.
std::string openingUnder(const Definition& def, const std::string& ref);

} // namespace AIBoardDefinition

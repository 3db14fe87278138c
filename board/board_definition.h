#pragma once
// Mechanical definition of one board: outline, cutouts, mounting holes, keepouts,
// lid openings, case-fixed parts and heights, with the closed-ring geometry they use.

#include <string>
#include <utility>
#include <vector>

namespace AIBoardDefinition {

struct Pt {
    double x = 0;
    double y = 0;
};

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

// One finding of any check of the library. level: 0 note, 1 warning, 2 blocker.
struct Finding {
    int level = 0;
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

} // namespace AIBoardDefinition

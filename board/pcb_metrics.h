#pragma once
// The in-memory board every engine reads and returns, with its pad and courtyard
// geometry, part classifiers and measures. Millimetres and degrees, +X right, +Y down.
// Copper layers: 0 top, 1..30 inner, 31 bottom.

#include "board/board_definition.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace AIPcbMetrics {

// The outer copper layers; inner layers are 1 to 30.
inline constexpr int kTopLayer = 0;
inline constexpr int kBottomLayer = 31;
// A per-layer entry (Pad::LayerSize, Board::Via::LayerSize) of this layer stands for every inner
// layer, 1 to 30, as a pad stack's "Inner" does.
inline constexpr int kInnerLayers = -1;
// Whether an entry of `entryLayer` is one of `layer`.
inline bool entryOnLayer(int entryLayer, int layer) {
    return entryLayer == layer || (entryLayer == kInnerLayers && layer >= 1 && layer <= 30);
}

using Point = std::pair<double, double>; // (x, y)
using Ring = std::vector<Point>;         // closed: the last point joins the first

struct Pad {
    struct LayerSize {
        int layer = 0;
        double width = 0;
        double height = 0;
        // The layer's own form where a pad stack gives it one; empty `shape`: the pad's form at this
        // size. `roundness` and `polygons` as the pad's own for that shape; the copper moved by
        // (offsetX, offsetY) from the pad's copper centre, in the pad's axes.
        std::string shape;
        double roundness = 0;
        std::vector<Ring> polygons;
        double offsetX = 0;
        double offsetY = 0;
    };

    std::string name;
    std::string net;
    double dx = 0;
    double dy = 0;
    double width = 0;
    double height = 0;
    double rotation = 0;
    bool throughHole = false;
    double drill = 0;
    double slotWidth = 0;
    double slotHeight = 0;
    bool otherSide = false;
    std::string shape; // "circle", "oval", "roundrect", "custom"; anything else is a rectangle
    double roundness = 0;
    double shapeDx = 0;
    double shapeDy = 0;
    std::vector<Ring> polygons; // "custom" copper, pad axes about the copper centre
    std::vector<LayerSize> layerSizes; // layerEntry: the last of the layer itself, else the last Inner one
};

struct Part {
    std::string ref;
    std::string footprint;
    int layer = kTopLayer; // side: kTopLayer or kBottomLayer
    double x = 0;
    double y = 0;
    double rotation = 0;
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;
    double courtyardX1 = 0;
    double courtyardY1 = 0;
    double courtyardX2 = 0;
    double courtyardY2 = 0;
    bool hasCourtyard = false;
    std::vector<Ring> courtyardPolygons; // part coordinates, read only with hasCourtyard
    bool courtyardCounts = true;
    bool graphic = false;
    double height = 0;
    std::string hostText;
    int status = 0;
    std::vector<Pad> pads;
    std::string block;
    std::string value;
    bool hasDrawing = false;
    double drawingX1 = 0;
    double drawingY1 = 0;
    double drawingX2 = 0;
    double drawingY2 = 0;
    int id = -1; // the footprint's place among the parts its file gave (from 0), which its rule areas carry; -1: none
};

struct Link {
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    std::string net;
    std::string fromRef;
    std::string toRef;
};

struct Island {
    Ring ring;
    std::vector<Ring> holes;
};

struct Zone {
    std::string net;
    int layer = 0;
    int priority = 0;
    double clearance = 0;
    bool zoneFlag = false;
    Ring outline;
    std::vector<Island> islands;
    double zoneSettingA = 0;
    double zoneSettingB = 0;
    int id = -1;
    std::string name;
};

struct Cutout {
    std::string name;
    Ring ring;
};

struct Board {
    struct Trace {
        int layer = 0;
        std::string net;
        std::vector<Point> points;
        double width = 0;
        int id = -1;
    };

    struct Via {
        double x = 0;
        double y = 0;
        std::string net;
        double size = 0.6;
        double drill = 0.3;
        int fromLayer = 0;
        int toLayer = kBottomLayer;
        std::string viaText;
        int id = -1;
        // Copper diameters that differ on particular layers (a pad stack); as a pad's, the last
        // entry of the layer itself counts, else the last Inner one.
        struct LayerSize {
            int layer = 0;
            double size = 0;
        };
        std::vector<LayerSize> layerSizes;
    };

    struct Net {
        std::string name;
        std::string kind; // "signal", "ground", "supply", ...
        std::string netText;
        double netValueA = 0;
        double netValueB = 0;
    };

    struct Keepout {
        int layer = 0;
        bool keepoutFlag = false;
        Ring ring;
        bool barsCopper = false;
        bool barsVias = false;
        bool barsPads = false;
        bool barsPours = false;
        bool barsParts = false;
        std::string part; // the footprint whose rule area it is, which it does not hold; empty for the board's
        int partId = -1;  // that footprint's Part::id, which tells apart parts of one reference; -1 when unknown
    };

    struct CopperShape {
        int layer = 0;
        std::string net;
        std::string label;
        Ring ring;
        bool filled = false;
        bool closed = false;
        double width = 0;
    };

    bool hasOutline = false; // the box below holds the board edge's extent
    Ring edge;               // the board edge's outer ring when a file gave one; empty when only the box is known
    bool fillsComputed = false;
    int hostCount = -1;
    std::set<std::string> overhangRefs;
    double outlineMinX = 0;
    double outlineMinY = 0;
    double outlineMaxX = 0;
    double outlineMaxY = 0;
    int copperLayers = 0;
    std::vector<Part> parts;
    std::vector<Link> links;
    std::vector<Zone> zones;
    std::vector<Keepout> keepouts;
    std::vector<Cutout> cutouts;
    std::vector<Trace> traces;
    std::vector<Via> vias;
    std::vector<Net> nets;
    std::vector<CopperShape> copperShapes;

    // Kind of the first net named exactly `name`; "signal" when none is.
    const std::string& netKind(const std::string& name) const;
};

// ---- The board's own edge -----------------------------------------------------------

// `def` when it has an outline of three points or more; otherwise `def` with the board's own
// edge as its outline (the ring `edge`, else the box when `hasOutline`) and, when `def` has
// no cut-outs, the board's `cutouts` as its cut-outs. `def` unchanged when the board knows
// no edge either. Pure.
AIBoardDefinition::Definition withBoardEdge(const AIBoardDefinition::Definition& def, const Board& board);

// ---- Rule areas -----------------------------------------------------------------------

// A rule area bars tracks on its own layer when it bars copper, and a via passing its layer
// (the via's `fromLayer` to `toLayer`, either order) when it bars copper or vias.
bool barsTrack(const Board::Keepout& area, int layer);
bool barsVia(const Board::Keepout& area, int fromLayer, int toLayer);
// Whether copper of radius `r` round the stroke a-b (a disc when a == b) enters the area: an
// end inside its ring, or a side of the ring nearer the stroke than r. A ring of fewer than
// three points holds nothing.
bool entersArea(const Board::Keepout& area, Point a, Point b, double r);
// The position of the first rule area of the board that bars a via of radius `r` at `at`
// through the layers and that the via enters; -1 when there is none.
int viaRuleArea(const Board& board, Point at, double r, int fromLayer, int toLayer);
// The same for a track piece a-b of half width `hw` on `layer`.
int trackRuleArea(const Board& board, Point a, Point b, double hw, int layer);

// Whether a and b are one part: one reference, and one id where both carry one (Part::id), so
// that parts sharing a reference ("R?", or a file's duplicates) are told apart.
bool samePart(const Part& a, const Part& b);
// Whether the rule area is `part`'s own (Keepout::part), its id told as samePart tells it.
bool ownArea(const Board::Keepout& area, const Part& part);

// ---- Pad and courtyard geometry -------------------------------------------------

Point padCentre(const Part& part, const Pad& pad);
void padBox(const Part& part, const Pad& pad, double& minX, double& minY, double& maxX, double& maxY);
bool padOnLayer(const Part& part, const Pad& pad, int layer);
// The pad's entry of `layer` in its layerSizes: the last of that layer itself, else the last
// Inner one (kInnerLayers) for an inner layer, whatever their order; null when none.
const Pad::LayerSize* layerEntry(const Pad& pad, int layer);
// Whether the pad's copper on `layer` is other than its own size and form (a pad stack's layer).
bool ownLayerCopper(const Pad& pad, int layer);
// The via's copper diameter on `layer` (its entry there as layerEntry picks a pad's, else
// `size`), and the largest on any layer.
double viaSize(const Board::Via& via, int layer);
double viaLargest(const Board::Via& via);
Ring courtyard(const Part& part);
bool courtyardsClash(const Part& a, const Part& b, double gap);
double padGap(const Part& partA, const Pad& padA, const Part& partB, const Pad& padB);

// ---- Part classifiers -------------------------------------------------------------

bool isCarrier(const Part& part);
// A connector: by its reference (J, J and a digit or "_", P or CN and a digit, CON…, USB…) or
// by the words of its footprint's library and name (AIText::nameWords): a connector word
// ("CONN", "USB", "HEADER", "SOCKET", "JST", "SMA" …), its plural, it with digits alone (USB3),
// for a few a compound that ends in it (PINHEADER, DCJACK), or two words in a row ("TERMINAL
// BLOCK", "SCREW TERMINAL", "U FL"); never a piece of a word (a maker's ConnorWinfield). A socket
// whose name names an IC package (DIP, PLCC …) and SMA beside a diode's word (D_SMA) are those
// packages'.
bool isConnector(const Part& part);
bool isMechanicallyFixed(const Part& part);
bool isMountingHole(const Part& part);
bool isEdgeMount(const Part& part);
// The bit of `Part::status` that marks a part locked where it stands (a board file's locked
// footprint); the placers and the layout pipeline hold such a part.
inline constexpr int kStatusLocked = 1;
bool isLocked(const Part& part);
// `part` sits in `carrier` (a chip in its socket, a module on its footprint): on its side, each
// of its pads within 0.25 mm of one of the carrier's pads.
bool carriedBy(const Part& part, const Part& carrier);

// ---- Placement checks -------------------------------------------------------------

using RefPair = std::pair<std::string, std::string>;

std::vector<RefPair> overlappingParts(const Board& board, double gap);
std::vector<RefPair> graphicsOverParts(const Board& board);
std::vector<RefPair> partsUnderCarriers(const Board& board);
std::vector<std::string> partsOutsideBoard(const Board& board);
std::vector<std::string> partsOverhangingEdge(const Board& board);
std::vector<AIBoardDefinition::PartDrill> mountingDrills(const Board& board);
std::string roomFromSmallerPackages(const Board& board, const std::vector<std::string>& refs);

// ---- Copper checks ----------------------------------------------------------------

struct PadShort {
    std::string a; // ref "." pad name
    std::string b;
    std::string netA;
    std::string netB;
};

std::vector<PadShort> padShorts(const Board& board, const std::set<std::string>& leaveOut);
// The least clearance between the copper two pads put on a layer both are on (AIGeom::padDistance):
// the outer layers and, where a pad stack gives a layer its own copper, each inner layer of the
// board's copperLayers; 1e300 where they share no layer. Pure.
double padClearance(const Board& board, const Part& partA, const Pad& a, const Part& partB, const Pad& b);
int deadIslands(const Zone& zone, const std::vector<Point>& points);
double copperToCutout(const Board& board, const Cutout& cutout);
// "signal", "unused", "plane" or "plane + signal"
const std::string& layerRole(const Board& board, int layer);

// ---- Board score and net summaries ------------------------------------------------

struct Score {
    double wireMm = 0;
    int linkCount = 0;
    int crossings = 0;
    int overlaps = 0;
    int outside = 0;
    int zeroStatus = 0;
    int hostCount = -1;
    double cutoutClearance = -1;
    double routedMm = 0;
};

struct NetCopper {
    double lengthMm = 0;
    double minWidthMm = 0;
    int viaCount = 0;
    int unsized = 0;
    double resistance = 0;
};

struct NetMerge {
    std::string net;
    std::map<std::string, std::vector<std::string>> designNets; // design net -> pins "ref:pad"
};

Score score(const Board& board);
std::map<std::string, NetCopper> netCopper(const Board& board, double copperThicknessMm,
                                           double viaBarrelMm, double viaPlatingMm);
std::vector<NetMerge> netMerges(const Board& board, const std::map<std::string, std::string>& pinNets);
std::string describe(const std::vector<NetMerge>& merges, std::size_t limit);

} // namespace AIPcbMetrics

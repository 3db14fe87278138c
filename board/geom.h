#pragma once
// Copper geometry kernel: shapes as a core (point, segment, rotated rectangle, polygon)
// grown by a radius, measured exactly, and a per-layer grid index of copper items with
// clearance queries. Millimetres, +X right, +Y down.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "board/geom_basic.h"

namespace AIPcbMetrics {
struct Part;
struct Pad;
struct Board;
} // namespace AIPcbMetrics

namespace AIBoardDefinition {
struct Definition;
} // namespace AIBoardDefinition

namespace AIGeom {

struct Bounds {
    double minX = 1e300;
    double minY = 1e300;
    double maxX = -1e300;
    double maxY = -1e300;

    bool empty() const { return minX > maxX; }
    void grow(double x, double y);
    void grow(const Bounds& other);
    Bounds inflated(double d) const;
    // Boxes that only touch overlap; an empty box overlaps nothing.
    bool overlaps(const Bounds& o) const {
        return !empty() && o.minX <= o.maxX && o.minX <= maxX && o.maxX >= minX && o.minY <= maxY && o.maxY >= minY;
    }
};

struct Shape {
    enum Kind : int { Circle = 0, Capsule = 1, Rect = 2, Polygon = 3 };

    int kind = Circle;
    Vec a;          // Circle point, Capsule first end
    Vec b;          // Capsule second end
    Vec centre;     // Rect centre
    Vec half;       // Rect half extents after the corner radius
    Vec axis{1, 0}; // Rect (cos, sin) of its rotation
    std::vector<Vec> points; // Polygon corners
    double radius = 0;

    Bounds bounds() const;
};

Shape circle(Vec c, double r);
Shape capsule(Vec a, Vec b, double r);
Shape rect(Vec centre, double width, double height, double angleDeg, double cornerRadius);
Shape oval(Vec centre, double width, double height, double angleDeg);
Shape polygon(std::vector<Vec> points, double r);

// Least distance between the two cores: 0 when they touch or one holds a point of the
// other, 1e300 when either core is empty.
double coreDistance(const Shape& s, const Shape& t);
// Distance from p to the core of s; 0 inside an area.
double pointCore(const Shape& s, Vec p);
// Clearance between the two shapes: max(coreDistance - both radii, 0).
double distance(const Shape& s, const Shape& t);
// How deep copper must overlap copper to join it: half a nanometre, so that every overlap on a
// board file's nanometre grid joins and copper that only touches does not.
inline constexpr double kJoinDepth = 5e-7;
// Whether the two shapes' copper is joined, as the field's connectivity counts it: where it
// overlaps deeper than kJoinDepth, or where the cores meet (sharp corners and edges of pads
// without a radius that touch); copper that only touches, tangent, is apart.
bool joined(const Shape& s, const Shape& t);
bool contains(const Shape& s, Vec p);
// Every copper shape the pad puts on the layer: one, or each piece of a custom pad.
std::vector<Shape> padShapes(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad, int layer);
// The box of the pad's copper on every layer it is on: its padBox and each such stack layer's
// shapes.
Bounds padExtent(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad);
// The first copper shape the pad puts on the layer.
Shape padShape(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad, int layer);
// Clearance between the copper two pads put on the layer, every piece of each measured.
double padDistance(const AIPcbMetrics::Part& partA, const AIPcbMetrics::Pad& a, const AIPcbMetrics::Part& partB,
                   const AIPcbMetrics::Pad& b, int layer);

// Each pad's name as the copper index owns it and a count of open ends names it, in the part's
// pad order: "REF.PAD", and "REF.PAD#k" for the k-th pad of a name.
std::vector<std::string> padOwners(const AIPcbMetrics::Part& part);

// Pseudo-nets of board-edge items and keepout/rule-area items.
extern const std::string kEdgeNet;
extern const std::string kKeepoutNet;

// How near copper may come to a keepout or rule area that bars it: nearer, it meets the area.
inline constexpr double kKeepoutTouch = 0.003;
// Whether the copper `shape` meets the keepout or rule area `area` (the shape of an item of
// kKeepoutNet): comes nearer it than kKeepoutTouch, rounding of 1e-6 aside. The one test of copper
// against an area, wherever copper is laid or judged.
bool meetsArea(const Shape& shape, const Shape& area);
// Whether a via of radius `r` at `at` through fromLayer..toLayer meets a rule area of the board
// that bars vias (AIPcbMetrics::viaRuleArea, kKeepoutTouch beyond its copper); the areas that bar
// copper on its layers are items of the index (Copper::addAreas), measured by meetsArea.
bool viaMeetsArea(const AIPcbMetrics::Board& board, Vec at, double r, int fromLayer, int toLayer);

struct Item {
    enum Kind : int { Pad = 0, Via = 1, Track = 2, Obstacle = 3, Drawn = 4 };

    int kind = Pad;
    Shape shape;
    std::string net;
    int layer = 0;
    std::string owner;
    int id = -1;
    int segment = -1;
    double drill = 0;
    bool alive = true;
    bool routed = false;
    Bounds box; // set by Copper::add
};

// The index keeps its cells in square blocks of kBlock x kBlock cells: `area` (the dense
// blocks over the reserved area) and `buckets` (hashed blocks, keyed by `key` of the block's
// column and row) hold block lists. Queries answer exactly as if every cell held its own
// list: in the order first met walking the cells row by row, column by column, and within
// a cell in the order of adding.
// The const queries (query, nearest, clear) write the visit stamps and scratch lists: one
// index is not safe to query from two threads at once; give each thread its own.
struct Copper {
    struct Near {
        int index = -1;
        double gap = 1e300;
        double clearance = 0;
    };
    using Need = std::function<double(const std::string&, const std::string&)>;
    static constexpr int kBlock = 8;

    double cell = 1;
    std::vector<Item> items;
    std::unordered_map<long long, std::vector<int>> buckets;
    std::array<int, 32> areaSlot;
    int areaX0 = 0; // the dense area in cells
    int areaY0 = 0;
    int areaW = 0;
    int areaH = 0;
    std::vector<std::vector<int>> area; // slots x block rows x block columns
    mutable std::vector<int> stamps;
    mutable std::uint32_t stamp = 0;

    explicit Copper(double cellSize = 1);

    int add(Item item);
    void remove(int index);
    void reserveArea(const Bounds& box, const std::vector<int>& layers);
    long long key(int layer, int column, int row) const;
    void query(int layer, const Bounds& box, std::vector<int>& out) const;
    Near nearest(const Item& item, const Need& need, double searchDistance) const;
    bool clear(const Item& item, const Need& need, Near* near = nullptr) const;

    void addBoard(const AIPcbMetrics::Board& board);
    void addOutline(const AIBoardDefinition::Definition& def, const AIPcbMetrics::Board& board,
                    const std::vector<int>& layers);
    // The areas addOutline adds: the definition's keepouts that bar copper (where it has an
    // outline), on their layers or else all of `layers`, and the board's rule areas that bar
    // copper, on their layer; items of kKeepoutNet.
    void addAreas(const AIBoardDefinition::Definition& def, const AIPcbMetrics::Board& board,
                  const std::vector<int>& layers);
    // The first item of kKeepoutNet on `layer` that `shape` meets (meetsArea); -1 when none.
    // `found` is work space; the corners of the areas measured are added to `corners`.
    int areaMet(const Shape& shape, int layer, std::vector<int>& found, long long& corners) const;

private:
    // Each item's cell span (empty for items that enter no cell), and per layer the items
    // whose span is too wide to enter blocks one by one, in order of adding.
    struct Span {
        int c0 = 0, c1 = -1, r0 = 0, r1 = -1;
        bool empty() const { return c0 > c1; }
    };
    struct Wide {
        Bounds box;
        int index = 0;
    };
    struct Met {
        int row, col, index;
    };
    std::vector<Span> spans_;
    std::vector<Bounds> boxes_; // items' boxes, packed for the query loop
    std::unordered_map<int, std::vector<Wide>> wide_;
    int blockX0_ = 0, blockY0_ = 0, blockW_ = 0, blockH_ = 0;
    mutable std::vector<int> scratch_;
    mutable std::vector<Met> met_;

    int cellOf(double v) const;
    Span spanOf(const Bounds& b) const;
    std::vector<int>& blockForWriting(int layer, int bcol, int brow);
    const std::vector<int>* block(int layer, int bcol, int brow) const;
    void queryAll(int layer, const Bounds& box, const Span& range) const;
};

} // namespace AIGeom

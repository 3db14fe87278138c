#pragma once
// The site tester shared by the via plan, the via check and the failing list: the board's
// copper in a uniform grid, with the rules a via site and a stub are judged by.

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "board/geom.h"
#include "board/pcb_metrics.h"
#include "board/text.h"
#include "layout/via_plan.h"

namespace AIPcbRules {
struct Rules;
}
namespace AIPcbPlanes {
struct Plan;
}

namespace AIPcbVias::detail {

enum ItemKind : int { Box = 0, Circle = 1, Segment = 2 };

// One piece of copper. Box: corners; Segment: ends; Circle: centre in x0, y0.
struct Item {
    int kind = Box;
    std::string net;
    std::uint32_t layers = 0;
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    double radius = 0; // Circle radius, Segment half width, Box 0
    double drill = 0;
    double drillX = 0;
    double drillY = 0;
    bool isPad = false;
    std::string label; // ref "." pad for a pad
    bool hasShape = false;
    AIGeom::Shape shape;
};

// Square cells of 2 mm over the bounds grown by 5 mm; copper outside lands in the edge cells.
struct Index {
    double originX = 0;
    double originY = 0;
    double cell = 2.0;
    int nx = 1;
    int ny = 1;
    std::vector<std::vector<int>> cells;
    std::vector<Item> items;
    std::vector<int> stamps;

    void add(Item item);
    int column(double x) const;
    int row(double y) const;
};

// Bit of a copper layer id; 0 for ids outside 0..31.
inline std::uint32_t layerBit(int layer) { return layer >= 0 && layer < 32 ? (1u << layer) : 0u; }

struct Planner {
    const AIPcbMetrics::Board& board;
    const AIBoardDefinition::Definition& definition;
    const AIPcbRules::Rules& rules;
    const AIPcbPlanes::Plan* planes;
    std::uint32_t copperMask = 0;
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;
    bool hasBounds = true; // false: no outline and no board box, so no edge rule
    double margin = 1;     // query reach past the copper: the largest gap any rule asks for
    Index index;
    int queryStamp = 0;
    // Every query answers all Items in the order added: the plain scan the index is measured against.
    bool exhaustive = false;

    Planner(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
            const AIPcbRules::Rules& rules, const AIPcbPlanes::Plan* planes);
    Planner(const Planner&) = delete;
    Planner& operator=(const Planner&) = delete;

    // Empty when a via may stand at (x, y), else the first reason; `ignore` is one pad Item the
    // same-net pad rule passes over (its hole is still tested), -1 for none. The via spans the
    // layers `fromLayer` to `toLayer`, which the board's rule areas are held to.
    std::string viaProblem(double x, double y, const std::string& net, double diameter, double drill, int ignore,
                           int fromLayer = AIPcbMetrics::kTopLayer, int toLayer = AIPcbMetrics::kBottomLayer);
    // The same for a via of the board, its copper as its stack sizes it on each layer.
    std::string viaProblem(const AIPcbMetrics::Board::Via& via, int ignore);
    // Whether a stub's copper keeps the clearance from every other net's, its pad's neighbours
    // too, and the edge clearance from the board's edge.
    bool stubClear(double x0, double y0, double x1, double y1, double halfWidth, int layer, const std::string& net);
    void addVia(const AIPcbMetrics::Board::Via& via);
    void addStub(const AIPcbMetrics::Board::Trace& trace);
    // One Segment per pair of consecutive points (and the last back to the first when closed).
    void addPath(const std::vector<AIPcbMetrics::Point>& points, const std::string& net, int layer, double radius,
                 bool closed);

    // The Items whose cells touch the square of reach `e` about (x, y), each once, in a fixed order.
    const std::vector<int>& query(double x, double y, double e);
    // Index of the pad Item with this label, -1 when none.
    int padItem(const std::string& label) const;
    double clearance(const std::string& net) const;

private:
    std::string viaProblem(double x, double y, const std::string& net, double diameter, double drill, int ignore,
                           int fromLayer, int toLayer, const AIPcbMetrics::Board::Via* sized);
    std::vector<int> hits_;
};

// Distance from (x, y) to the Item's copper; 0 or less inside it.
double distanceTo(const Item& item, double x, double y);
// Two nets are the same only when both names are equal and not empty.
inline bool sameNet(const std::string& a, const std::string& b) { return !a.empty() && a == b; }

bool isThermalPad(const AIPcbMetrics::Board& board, const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad,
                  const std::set<std::string>& thermalRefs);
// The pad a via of `purpose` may stand in without breaking the same-net pad rule: for a
// thermal or current via, or any via in a thermal pad, the pad of its own net that holds
// its centre; -1 otherwise.
int ownPad(Planner& planner, const AIPcbMetrics::Board::Via& via, const std::set<std::string>& thermalPads);
// Labels of the board's thermal pads by pad count, size and position alone.
std::set<std::string> thermalPadLabels(const AIPcbMetrics::Board& board);

// The public entries with the plain scan of every Item in place of the index (`exhaustive`),
// and the stitch pass's via spacing by a scan of every via (`plainStitch`): the references of
// the benchmarks.
std::vector<std::size_t> failing(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                                 const AIPcbRules::Rules& rules, bool exhaustive);
std::vector<AIBoardDefinition::Finding> check(const AIPcbMetrics::Board& board,
                                              const AIBoardDefinition::Definition& definition,
                                              const AIPcbRules::Rules& rules, const std::atomic<bool>* stop,
                                              bool exhaustive);
Plan plan(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
          const AIPcbRules::Rules& rules, const AIPcbPlanes::Plan* planes, const AIPcbIntent::Intent& intent,
          const Options& options, bool plainStitch);

inline std::string mm(double v, int decimals) { return AIText::fixedStream(v, decimals); }

} // namespace AIPcbVias::detail

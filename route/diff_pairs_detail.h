#pragma once
// Internals of the pair router, shared by its sources and its tests: copper lists and the
// clearance check in words, the pair's working values, its ends and exits, the centreline
// through the grid router, its clean-up, the halves and their check.

#include "board/geom.h"
#include "route/diff_pairs.h"
#include "route/grid_router.h"
#include "rules/pcb_roles.h"

#include <map>
#include <string>
#include <vector>

namespace AIPcbPairs {

// `pairsFor` on a given circuit reading.
std::vector<Pair> pairsFor(const AIPcbRoles::Analysis& reading, const AIPcbRules::Rules& rules);

} // namespace AIPcbPairs

namespace AIPcbPairs::detail {

// One item of copper: a track segment a-b of half width `halfWidth`, or a box with corners a
// (least) and b (greatest). An empty net is copper of no net.
struct Copper {
    std::string net;
    bool segment = false;
    Point a;
    Point b;
    double halfWidth = 0;
};

using ClearanceMap = std::map<std::string, double>; // net -> clearance of its class

// What copper on one layer must keep clear of besides other copper: the board edge (the
// outline ring, else the board's outline box) and cutouts at the edge clearance, mounting
// holes and the layer's no-copper keepouts.
struct Fence {
    double edge = 0.3;
    AIBoardDefinition::Ring outline; // at least three points, else empty
    bool outlineBox = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    std::vector<AIBoardDefinition::Cutout> cutouts;
    std::vector<AIBoardDefinition::MountHole> holes;
    // The definition's keepouts that bar copper on the layer, then the board's rule areas that
    // bar tracks on it (with no id).
    std::vector<AIBoardDefinition::Keepout> keepouts;
};

Fence fenceFor(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition, double edge,
               int layer);

// ---- Geometry (free of state)

Point add(Point a, Point b);
Point sub(Point a, Point b);
Point scale(Point a, double s);
double dot(Point a, Point b);
double cross(Point a, Point b);
double dist(Point a, Point b);

Polyline offsetBy(const Polyline& points, const std::vector<double>& distances);
Polyline unloop(Polyline points, const std::vector<Point>& kept);
double segSeg(Point a, Point b, Point c, Point d);
double segBox(Point a, Point b, const AIGeom::Bounds& box);
// Pads with copper on the layer, tracks on it, every via, and the layer's copper shapes.
std::vector<Copper> copperOn(const AIPcbMetrics::Board& board, int layer);
ClearanceMap clearanceMap(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules);
// Empty when the track along `points` keeps its clearances, else the first breach in words.
// `boxes` are the track's own pad boxes, closed at their edges: the board's fence is not
// looked at inside them, and other copper is, at the full clearance (within the routers'
// tolerance where the pad itself stands nearer than that).
std::string clearOf(const Polyline& points, double halfWidth, const std::string& net, double clearance,
                    const std::vector<Copper>& copper, const std::vector<AIGeom::Bounds>& boxes,
                    const ClearanceMap& clearances, const Fence* fence);
// The shortest clear of a straight line, two right-angle knees and two 45-degree knees.
Polyline kneePath(Point a, Point b, double halfWidth, const std::string& net, double clearance,
                  const std::vector<Copper>& copper, const std::vector<AIGeom::Bounds>& boxes,
                  const ClearanceMap& clearances, const Fence* fence);
// The first of the shortest candidates that `clearOf` finds clear; empty when none is.
Polyline shortestClear(const std::vector<Polyline>& candidates, double halfWidth, const std::string& net,
                       double clearance, const std::vector<Copper>& copper, const std::vector<AIGeom::Bounds>& boxes,
                       const ClearanceMap& clearances, const Fence* fence);
std::string mm(double value, int decimals);
std::vector<Copper> withLine(std::vector<Copper> copper, const Polyline& points, const std::string& net,
                             double halfWidth);
AIGeom::Bounds padBoxOf(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad);

// ---- Laying one list of pairs

// `progress` relays the centreline searches' stop polls; `searchS` bounds each search, or
// `cells` above 0 all its searches together, on their count and with no clock read; on the
// clock none runs past `deadline`.
Result routeOnce(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                 const AIPcbRules::Rules& rules, const std::vector<Pair>& pairs, const std::string& style,
                 const AIPcbRouter::Progress& progress = {}, double searchS = 8, std::int64_t cells = 0,
                 const AIPcbRouter::Deadline& deadline = {});

struct Values {
    double halfPitch = 0;
    double clearance = 0;
    double centreWidth = 0;
    double viaSize = 0;
    double viaDrill = 0;
    double viaPitch = 0;
    double halfTrack = 0;
};
Values valuesFor(const Pair& pair, const AIPcbRules::Rules& rules);

// A pair's way into or out of a part: a P pad and an N pad.
struct End {
    int part = -1;
    int pPad = -1;
    int nPad = -1;
    Point mid;
    Point cp;
    Point cn;
    int otherPart = -1; // the N pad's part when it is not `part`
};

struct Exit {
    Point dir;
    Point base;
    Point at;
    double stub = 0;
    bool loose = false;
    bool proven = false;
};

// The state of one routeOnce call and of its current pair and hop.
struct Work {
    Work(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
         const AIPcbRules::Rules& rules, const std::string& style);

    AIPcbMetrics::Board board;
    const AIBoardDefinition::Definition& definition;
    const AIPcbRules::Rules& rules;
    std::string style;
    AIPcbRouter::Progress progress;
    double searchS = 8;
    std::int64_t searchCells = 0; // above 0: the count all its searches share, in place of searchS
    AIPcbRouter::Deadline deadline; // on the clock, where every search ends
    // Cells the searches expanded; counted by the searches, which read the work as it stands.
    mutable std::int64_t expanded = 0;
    ClearanceMap clearances;
    bool debug = false;

    Pair pair;
    Values v;

    End a, b;
    int layerA = 0;
    int layerB = 0;
    bool shareLayer = false;
    std::map<int, std::vector<Copper>> copperCache; // per layer, for one hop
    std::map<int, Fence> fenceCache;

    const AIPcbMetrics::Part& partOf(const End& e) const { return board.parts[e.part]; }
    const AIPcbMetrics::Part& nPartOf(const End& e) const {
        return board.parts[e.otherPart >= 0 ? e.otherPart : e.part];
    }
    const AIPcbMetrics::Pad& pPadOf(const End& e) const { return partOf(e).pads[e.pPad]; }
    const AIPcbMetrics::Pad& nPadOf(const End& e) const { return nPartOf(e).pads[e.nPad]; }
};

const std::vector<Copper>& layerCopper(Work& work, int layer);
const Fence& layerFence(Work& work, int layer);
std::vector<int> boardLayerIds(const AIPcbMetrics::Board& board);

End endOf(const AIPcbMetrics::Board& board, int part, int pPad, int otherPart, int nPad);
// The square of side centreWidth about c fits on the board and keeps clear of all copper.
bool pointClear(const Work& work, Point c, const std::vector<Copper>& copper);
std::vector<Exit> exitsFor(Work& work, const End& e, Point toward, const std::vector<Copper>& copper, int layer);

// The runs of a centreline from end A to end B, one a layer, or the reason it failed.
struct Centreline {
    bool ok = false;
    std::string reason;
    std::vector<Polyline> runs;
    std::vector<int> layers;
    Exit exitA;
    Exit exitB;
};
Centreline tryCentreline(const Work& work, const Exit& a, const Exit& b, bool vias);
// The runs of a router result on the pseudo-net "~pair~" + p.
Centreline readCentreline(const Work& work, const AIPcbRouter::Result& result, const Exit& a, const Exit& b,
                          bool vias);
// The twelve attempts; `ran` false when neither pass could run.
Centreline findCentreline(const Work& work, const std::vector<Exit>& exitsA, const std::vector<Exit>& exitsB,
                          bool& ran);

// Clean-up.
void pinToTerminal(Polyline& run, Point at, double centreWidth);
void removeSpikes(Polyline& run);
Polyline simplify(const Polyline& run, double tolerance);
void lineUp(Polyline& run, Exit& exit);
struct Joined {
    Polyline points;
    std::vector<int> junctions;
};
// Empty when the centreline is usable, else "its centreline is a point".
std::string cleanUp(Centreline& centreline, double centreWidth, Joined& out);

// The halves of a hop.
struct Halves {
    Polyline p;
    Polyline n;
    std::vector<Point> pVias;
    std::vector<Point> nVias;
    std::vector<int> layers; // one a run
    int side = 1;
    bool swapA = false;
    bool swapB = false;
    bool joinedA = false;
    bool joinedB = false;
};
// Offsets, via spread, side, halves, via points and stubs; may make an exit loose.
Halves makeHalves(const Work& work, Joined centreline, const std::vector<int>& layers, Exit& exitA, Exit& exitB);
std::vector<Polyline> splitAtVias(const Polyline& half, const std::vector<Point>& vias);
std::string halvesProblem(Work& work, const Polyline& p, const Polyline& n, const Halves& halves);
// Fan-ins at loose ends; the note for an end not joined, empty when both are.
std::string fanIns(Work& work, Halves& halves, const Exit& exitA, const Exit& exitB);

} // namespace AIPcbPairs::detail

#pragma once
// Internals of the grid router, shared by its sources and its tests: the router object of
// one run with its grid, nets, obstacle model, terminals and routing state.
//
// Grid: cell (col, row) of a layer has its centre at (originX + (col + 0.5) pitch,
// originY + (row + 0.5) pitch); its cell index is col + row * cols, its grid index
// layerIndex * cellsPerLayer + cell. Owner values: -1 free, -2 closed, n reserved for net n.
//
// useCount is raised only by mark, which records each raise in the route's marks, and
// lowered only by ripUp. A profile appended after the run's set-up needs its owner grid
// (buildOwner) and its useCount layers before a net searches with it.

#include "board/geom.h"
#include "board/geom_basic.h"
#include "route/grid_router.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace AIPcbRouter::detail {

using Point = AIGeom::Vec;
using LayerCell = std::pair<int, int>; // (layer index, cell)

constexpr int kFree = -1;
constexpr int kClosed = -2;
// What closes a closed cell, as a miss explanation names it.
constexpr int kClosedByEdge = -3;
constexpr int kClosedByKeepout = -4;
constexpr int kClosedByPads = -5;
constexpr int kClosedByHole = -6;
constexpr std::uint16_t kUseMax = 65535;
// Corner tests a pad may spend finding the cells it can be left from (each exact test of a way
// or a cell against a piece of copper, another pad's or its own, costs the piece's corners, at
// least one); past it the cells the boxes do not prove clear are dropped untested, so a pad of
// many corners over many cells, or beside such a pad, costs no more than this.
inline constexpr long long kExitCornerTests = 4'000'000;
// Corner tests one piece of copper whose box holds more than it may spend, for each clearance
// profile, on the cells its box would close; past it its box closes the rest.
inline constexpr long long kOwnerCornerTests = 1'000'000;
// Walled tests on the board without tracks and vias a run makes at most (each sets up a router).
inline constexpr int kAloneTests = 8;
// Corner tests the explanation of a miss may spend measuring exactly the steps the grid refuses
// (one a step and the corners of the copper measured).
inline constexpr long long kWallCornerTests = 200'000;
// Lines out of a pad beside each centre line, a side, spread evenly across its end, measured
// where the centre line comes too near: each costs at most 10 exact tests of its way and one
// of its stub.
inline constexpr int kLinesBeside = 7;
// How far from the pads at either end of the way (its own and those of the net's tree) the
// explanation's flood steps exactly into cells the grid closes, mm; further out it takes the
// grid's own moves only, so that the closed cells of a whole board cost nothing.
inline constexpr double kWallStepReachMm = 10.0;
// Nets a run may route alone with the second router to hold its walled lines to a search off
// the grid, and the cells each such run may expand.
inline constexpr int kSoloRoutes = 8;
inline constexpr std::int64_t kSoloExpansions = 300'000;
// Nets a run may route alone with this router, to measure the nets its lines name against the
// way the net takes; each on a count budget of kSoloExpansions, whatever the run's.
inline constexpr int kAloneRoutes = 16;
// A net's way alone (wayAlone) not measured: the flood and the search of the net alone on the
// bare board get kSoloExpansions cells together, within what a count budget has left below 1.5
// times the run's limit, and none once the run is past 1.5 times its time limit.
inline constexpr int kWayPastBudget = -2;
// The eight moves of the search and the flood, in their order: straight ones first.
// Searches a connection may make where the copper of the path found comes too near other
// copper when measured exactly, each with the cells about the breaches before it closed.
inline constexpr int kHeldTries = 4;
// How searchHeld ends without a path: a later search found no way with the cells about the
// breaches closed, the tries ran out, the run's budget ran out, the run was stopped, a later
// search stopped at the cells one search may expand.
inline constexpr int kHeldNoWay = -1;
inline constexpr int kHeldTriesSpent = -2;
inline constexpr int kHeldBudget = -3;
inline constexpr int kHeldStopped = -4;
inline constexpr int kHeldCapped = -5;
// In searchHeld's `nearBy`: a way found met a keepout or rule area.
inline constexpr int kNearArea = -2;
// The words of heldMiss's line that the readers of its lines find again.
inline constexpr std::string_view kHeldWaysNear = "the ways it found come too near ",
                                  kHeldArea = "a keepout or rule area", kHeldAndNoNet = "; and copper of no net",
                                  kHeldAndArea = "; and a keepout or rule area";
// The exact tests of copper against the areas charged to a count budget: one cell for this
// many corners of an area measured.
inline constexpr long long kAreaCornersPerCell = 8;
inline constexpr int kMoves[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

struct NetRule {
    double halfWidth = 0;
    double clearance = 0;
    double viaRadius = 0;
    double viaDrill = 0;
    int profile = 0;
};

// Copper already on the board.
struct Copper {
    enum Kind : int { Box = 0, Disc = 1, Segment = 2 };

    int kind = Box;
    int net = -1;
    std::uint32_t layerMask = 0; // bit (board layer id & 31)
    Point a;                     // box: low corner; disc: centre; segment: start
    Point b;                     // box: high corner; segment: end
    double radius = 0;           // disc radius or half the stroke width
    double holeDiameter = 0;
    Point holeCentre;
    bool laid = false; // a board track or via an engine laid (id below 0), not the application's
    int shape = -1;    // a box: its copper in Router::shapes where it holds less than its box; -1 the box
    Point axis{1, 0};  // a pad: its own x axis, (cos, sin) of its turn
};

// How a track leaving a pad stands: clear of other copper, measured too near it, or not
// measured within the budget of exact tests.
enum class Exit { Clear, Near, Unproven };

struct Profile {
    double halfWidth = 0;
    double viaRadius = 0;
    double clearance = 0;
    double drill = 0;
    std::vector<std::vector<int>> ownerGrid; // per layer index, per cell
    std::vector<int> viaOwner;               // per cell, for all layers
    // 1 where a box closed the cell for tracks (by grid index) or for vias (past the last layer,
    // by cell) once its piece's kOwnerCornerTests ran out; empty while none ran out.
    std::vector<std::uint8_t> unmeasured;

    bool unmeasuredAt(std::int64_t index) const {
        return index >= 0 && index < static_cast<std::int64_t>(unmeasured.size()) && unmeasured[index] != 0;
    }
};

struct Escape {
    int layer = 0; // layer index
    int cell = 0;
    double x = 0; // where the stub ends
    double y = 0;
    // Where the stub starts on the pad: its centre, or, where the way from there comes too near
    // other copper, the nearest point along the way out (the centre line or a line beside it)
    // from which it keeps its clearance.
    Point start;
    double half = 0; // the half width the stub from `start` was measured at
};

// One line a track may leave a pad by: its start on the pad, how far from there to the pad's
// edge, the edge, the tip of the shortest stub past it, and where the stub starts (the line's
// start, or the nearest point along it that keeps the clearance).
struct ExitLine {
    Point base, edge, tip, from;
    double el = 0;
};

// One straight way out of a pad on a layer: its centre, the direction, how far its copper
// reaches along it, its pieces, and the half widths of the track to its edge and of the stub.
struct ExitWay {
    Point centre, u;
    double reach = 0;
    const std::vector<AIGeom::Shape>* pieces = nullptr;
    double half = 0;
    double stub = 0;

    // The line from `base`, `el` from the edge.
    ExitLine lineFrom(Point base, double el) const;
};

struct Terminal {
    enum Kind : int { Pad = 0, Via = 1, TrackPoint = 2, PourIsland = 3 };

    int kind = Pad;
    std::string name;
    Point centre;
    std::vector<LayerCell> cells; // where a track may leave or reach it
    std::vector<Escape> escapes;
    // Every cell of a pad some of whose cells a track cannot leave by; empty when all can.
    std::vector<LayerCell> covered;
    // Cells of `cells`, sorted, a track leaves from or ends at on the pad itself: the way from
    // the pad's centre to them passes too near other copper.
    std::vector<LayerCell> offCentre;
    // Every straight way out along the pad's own axes was measured too near other copper, some
    // only near tracks an engine laid: the nets of those tracks (set where the pad got no
    // escape). Empty where a way keeps the clearance or the pad is hemmed.
    std::vector<int> crowdedBy;
    // Per layer index, the half width a track from the centre to its cells was measured at; empty
    // (or below 0) where it was the net's.
    std::vector<double> exitHalf;
    // Some cells were dropped untested: the budget of exact tests ran out before they were
    // measured, so that a pad left without cells is not known to be enclosed.
    bool unproven = false;
    // Every straight way out along the pad's own axes, both ways along each and along the lines
    // beside them across its ends, was measured too near other copper, copper no engine laid
    // (set where the pad got no escape).
    bool hemmed = false;

    const std::vector<LayerCell>& allCells() const { return covered.empty() ? cells : covered; }
    bool endsOffCentre(const LayerCell& lc) const { return std::binary_search(offCentre.begin(), offCentre.end(), lc); }
};

struct Piece {
    int layer = 0; // layer index
    std::vector<Point> points;
};

struct Mark {
    int profile = 0;
    int layer = 0;
    int cell = 0;
};

struct Junction {
    int piece = 0;
    Point point;
};

// Bounds of points; empty until the first is added.
struct Box {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;

    void add(Point p);
    // Whether the bounds grown by `grow` meet the box (bx0, by0)-(bx1, by1).
    bool meets(double bx0, double by0, double bx1, double by1, double grow) const;
};

// The copper one path the search found lays: its pieces, the vias it adds, where it ends on a
// piece of the net's tree.
struct PathCopper {
    std::vector<Piece> pieces;
    std::vector<Point> vias;
    std::vector<Junction> junctions;
};

struct Route {
    struct Miss {
        std::string end;
        Cause cause = Cause::None;
        std::string detail;
        std::vector<int> blockers;
        int group = -1; // the net's group it names; -1 where only `end` names it
        // The groups the net's copper joined to that group after the tree missed them all: the
        // end apart is theirs too.
        std::vector<int> with{};
        // No way out of its pads was found, though none was measured closed: a narrower track
        // may find one.
        bool noWayOut = false;
        // A "congested" miss the explanation named from the run's routes along a way: that way
        // (board layer id and cell centre), so that the names are measured again against the
        // copper the run delivers.
        std::vector<std::pair<int, Point>> way{};
        // A line naming nets whose copper came too near its ways (barredMiss, heldMiss, or
        // wayOutMiss's congested one): its words before and after the names, the nets named, and
        // the words it ends with where none is left, so that the names are measured again
        // against the copper the run delivers.
        std::string lead{};
        std::string tail{};
        std::vector<int> named{};
        std::string ending{};
        // The ways it found met a keepout or rule area (heldMiss): said again where the net routed
        // alone on the board with its areas joins the end.
        bool areaMet = false;
    };

    std::vector<Piece> pieces;
    std::vector<Point> vias;
    std::vector<Junction> junctions;
    std::vector<Mark> marks;
    int made = 0;
    int needed = 0;
    std::vector<Miss> misses;
    bool routed = false;
    Box box; // of the points of its pieces and vias
};

// One search node: best cost, reached and expanded stamps, predecessor (-1 for a start).
struct SearchCell {
    float cost = 0;
    int seen = 0;
    int closed = 0;
    int parent = -1;
};

// The cells a search of a net expanded, sorted, where it found every cell it could reach
// without meeting the tree: no move of the search leads out of them. Kept under the net's
// profile; `routing` is the routeNet they were found in (its ownStampCounter), or -1 where
// overlap was allowed, whose moves hang only on the profile's owners and the net's own cells.
struct NoWay {
    int profile = 0;
    int routing = -1;
    std::vector<int> cells;
};

// What a tree cell belongs to: (0, terminal), (1, piece), (2, terminal * 16 + escape).
using TreeEntry = std::pair<int, int>;

// How far the pieces reach from c along the unit vector u, their radius included.
double extentAlong(const std::vector<AIGeom::Shape>& pieces, Point c, Point u);
// Half the narrower side of a pad's copper, measured on its pieces along its own axes (x axis
// `axis` and the one square to it).
double narrowHalf(const std::vector<AIGeom::Shape>& pad, Point axis);
// Least distance between segments AB and CD; 0 when they cross.
double segmentSegment(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy);
// What measuring a piece of copper exactly costs: its corners, at least one.
long long cornersOf(const AIGeom::Shape& s);
// Euclidean distance from p to the box lo-hi, 0 inside.
double boxDistance(Point p, Point lo, Point hi);
// p within the box grown by `slack` (bounds inclusive).
bool inBox(Point p, Point lo, Point hi, double slack = 0);
// Distance from segment pq to the box: 0 when either end lies inside, else to its four edges.
double segmentBox(Point p, Point q, Point lo, Point hi);
// Bounds of a copper record, its radius included.
void copperBounds(const Copper& c, double& x0, double& y0, double& x1, double& y1);
// The copper record of segment i of a track, and of a via on the layers of `mask`.
Copper trackCopper(int net, const AIPcbMetrics::Board::Trace& t, std::size_t i);
Copper viaCopper(int net, const AIPcbMetrics::Board::Via& v, std::uint32_t mask);
// Edge-to-edge distance from a point (or segment pq) to a record: discs and segments less
// their radius, boxes by segmentBox / boxDistance.
double pointReach(const Copper& c, Point p);
double segmentReach(const Copper& c, Point p, Point q);

// Square buckets over a growing copper list. A query gives the indices of every record whose
// bounds meet a bucket the query box meets, in ascending list order, each once.
struct CopperIndex {
    double originX = 0;
    double originY = 0;
    double size = 2.0;
    int cols = 1;
    int rows = 1;
    std::vector<std::vector<int>> cells;

    void reset(double x0, double y0, int bucketCols, int bucketRows, double bucketSize);
    void add(const Copper& c, int index);
    void query(double x0, double y0, double x1, double y1, std::vector<int>& out) const;

  private:
    void span(double x0, double y0, double x1, double y1, int& c0, int& r0, int& c1, int& r1) const;
};
using AIGeom::pointSegment;
bool finitePoint(double x, double y);
// Copper layer of a one-sided pad: its part's side, or the other side when the pad says so.
int padSide(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad);
// floor(v) as an int, kept within +-1e9 (NaN gives -1e9) so that it always converts.
int floorIndex(double v);
// The ring of a rule area of the board as the definition's rings are held.
AIBoardDefinition::Ring ruleAreaRing(const AIPcbMetrics::Board::Keepout& area);
// Seconds a run may take: the option (at most 1800 s) when above 0, else 20 + 0.2 s a
// connection within 30 .. 120 s.
double timeBudget(double optionSeconds, int connections);
// The line of an open end: "N: U1.2 not joined (cause: detail)", "(cause)" where no detail.
std::string missLine(const std::string& net, const std::string& end, Cause cause, const std::string& detail);
// The profile text of a net: "0.25 mm track at 0.20 mm clearance".
std::string profileText(double halfWidth, double clearance);
// Thrown where a router's or a count's set-up finds the run's deadline passed: the run ends
// there with nothing laid and nothing counted.
struct SetUpSpent : std::runtime_error {
    SetUpSpent() : std::runtime_error("the time limit ran out while the board was set up") {}
};
// Throws SetUpSpent once the deadline has passed.
void setUpWithin(const Deadline& deadline);
// The result of a run whose set-up the deadline cut short: no copper, its summary and one finding.
Result spentInSetUp();
// The frame of a router's entry point: `run` gets `definition` with the board's edge added,
// a set-up the deadline cut short becomes `spentInSetUp()`, and any other exception out of it
// becomes the failed run's result.
Result guardedRun(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                  const std::function<Result(const AIBoardDefinition::Definition&)>& run);

// The islands of one pour net's copper after the routed copper of other nets is cut out.
struct PourModel {
    std::vector<std::vector<int>> islandAt; // per layer index (empty off the pour layers), per cell; -1 none
    std::vector<std::vector<int>> islandCells;
    std::vector<int> islandLayer;
    std::vector<char> tiny; // under 2 mm^2: joins nothing
};

// The handling of one pour net: its layers, the terminals it had, its zone clearance and
// priority, the pour profile and the pour region (1 where the pour has copper).
struct PourJob {
    int net = -1;
    std::vector<int> pourLayers;
    std::vector<Terminal> savedTerminals;
    std::vector<int> savedGroups;
    double zoneClearance = 0.3;
    int priority = 0;
    Profile profile;
    std::vector<std::vector<std::uint8_t>> region; // per layer index, per cell
};

struct Router {
    Router(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
           const AIPcbRules::Rules& rules, const Options& options, const Progress& progress);

    // ---- Inputs
    const AIPcbMetrics::Board& board;
    const AIBoardDefinition::Definition& definition;
    const AIPcbRules::Rules& rules;
    Options options;
    Progress progress; // a copy: a caller may pass a temporary

    Result result;

    // ---- Grid
    double originX = 0;
    double originY = 0;
    double pitch = 0.2;
    int cols = 0;
    int rows = 0;
    int layerCount = 0;
    std::int64_t cellsPerLayer = 0;
    std::vector<int> signalLayers;
    std::map<int, int> layerIndexOf;
    std::vector<char> layerDirection;
    std::uint32_t copperMask = 0;

    // ---- Nets
    std::map<std::string, int> netIndex;
    std::vector<std::string> netNames;
    std::vector<NetRule> netRules;
    double maxHalfWidth = 0;
    double maxClearance = 0;

    // ---- Obstacle model
    std::vector<Copper> copper;
    bool anyLaid = false; // some of `copper` is tracks or vias an engine laid
    // The copper of the boxes that hold more than their copper: turned, round and custom pads,
    // filled drawings; by Copper::shape.
    std::vector<std::vector<AIGeom::Shape>> shapes;
    std::vector<Profile> profiles;
    std::vector<Profile> freshProfiles;
    // The walls of an end measured on the board without tracks and vias, by net and end; at
    // most kAloneTests of them a run.
    struct AloneWay {
        int way = -1; // 1 a way, 0 none, -1 not measured, kWayPastBudget its cells past the budget
        std::vector<std::pair<int, Point>> cells; // the way found: board layer id and cell centre
        bool ownCells = false;                    // past its budget: its own kSoloExpansions, not the run's budget
    };
    std::map<std::string, AloneWay> aloneWays;
    int aloneTests = 0;
    // The net routed alone by the second router on the board without tracks and vias, at its
    // class's width with no narrower profile, by net; at most kSoloRoutes of them a run.
    struct SoloRun {
        int connections = 0;
        std::vector<Result::Unjoined> open; // the ends it left open
        // Its copper; empty where the run was the caller's (Options::wallRuns).
        std::vector<AIPcbMetrics::Board::Trace> traces;
        std::vector<AIPcbMetrics::Board::Via> vias;
    };
    std::map<int, SoloRun> soloRuns;
    // The net routed alone by this router on the board without tracks and vias, at its class's
    // width or with the narrower profiles: its copper as drawn and the ends it left open, by net
    // and whether narrower; at most kAloneRoutes of them a run.
    struct AloneRoute {
        std::vector<AIPcbMetrics::Board::Trace> traces;
        std::vector<AIPcbMetrics::Board::Via> vias;
        std::vector<std::string> open;
    };
    std::map<std::pair<int, bool>, AloneRoute> aloneRoutes;
    // Whether nameInTheWay measures the run's lines again: not in a run of routeAlone, whose own
    // lines nobody reads.
    bool namesAgain = true;
    double bucketSize = 2.0;
    int bucketCols = 0;
    int bucketRows = 0;
    std::vector<std::vector<int>> buckets; // bucket col + row * bucketCols -> copper indices
    std::vector<std::uint8_t> outsideBoard;
    std::vector<float> edgeDistance;
    std::vector<std::vector<float>> keepoutDistance;
    // The board's rule areas: per layer index those that bar tracks there, and all that bar
    // tracks or vias, the least distance of each cell centre to their rings, below 0 inside
    // one; empty where no area bars.
    std::vector<std::vector<float>> ruleTrackDistance;
    std::vector<float> ruleViaDistance;
    // Per layer index, 1 for the cells whose centre lies in a rule area that bars pours there;
    // empty where none does.
    std::vector<std::vector<std::uint8_t>> rulePourBarred;
    // The keepouts and rule areas that bar copper, items of the index as the closing check
    // holds copper to them (AIGeom::Copper::addAreas), and the corners of the board's rule areas
    // that bar vias, which AIGeom::viaMeetsArea measures for each via; `anyArea` false with
    // neither.
    AIGeom::Copper areas{1.0};
    std::vector<int> areaLayers; // the copper layers a via is measured on, as the closing check's
    bool anyArea = false;
    long long viaAreaCorners = 0;
    mutable std::vector<int> areaFound;
    // The first area the track pq of half width `hw` on the layer (board id) meets, exactly as the
    // closing check measures it: its index in `areas`, -1 when none. The corners it measures
    // are added to `corners`.
    int trackMeetsArea(int layerId, Point p, Point q, double hw, long long& corners) const;
    // Whether a via of the router's of radius `radius` at `c` meets an area on any layer.
    bool viaMeetsAreas(Point c, double radius, long long& corners) const;
    double distanceBand = -1;

    // ---- Terminals
    std::vector<std::vector<Terminal>> terminals; // per net
    std::vector<std::vector<int>> groups;         // per net, per terminal
    std::vector<std::string> offBoardParts;
    int offBoardPads = 0;
    std::vector<std::pair<int, std::string>> offBoardEnds; // (net, "REF.PAD") of offBoardPads

    // ---- Routing state
    std::vector<Route> routes;
    std::vector<int> order;
    std::vector<std::vector<std::vector<std::uint16_t>>> useCount; // profile, layer, cell
    std::vector<std::vector<float>> history;                       // layer, cell
    double presentFactor = 0.5;
    bool overlapForbidden = false;
    bool extendedTime = false;
    // Set where the negotiated passes ended on their budget with nets whose copper, kept from
    // the last pass, is not marked: they are marked (payMarks) only where a search reads the
    // marks again, after the exact check has left out those it routes again or takes back.
    bool marksOwed = false;
    // Where at or above 0, the budget the time check holds to: the exact check's reroute.
    double rerouteUntil = -1;
    // The net the exact check routes again, while it is routed: its joins when its share last
    // began, the share, the reroute's end, and the joins and spent budget of the nets routed
    // again before it.
    struct ShareRun {
        int net = -1;
        int made = 0;
        double share = 0;
        double end = -1;
        double joinsBefore = 0;
        double spentBefore = 0;
    } shareRun;
    std::vector<int> terminalStamp;
    int terminalStampCounter = 0;

    // Search state, per grid index, valid against its counter.
    std::vector<SearchCell> searchCells;
    int searchStamp = 0;
    std::vector<int> treeStamp;
    int treeStampCounter = 0;
    std::vector<int> ownStamp;
    int ownStampCounter = 0;
    std::vector<int> viaCacheStamp; // per cell position
    std::vector<std::uint8_t> viaAllowed;
    std::vector<float> viaExtra;
    int viaCacheCounter = 0;
    std::vector<int> viaDisc; // cell offsets of the last via footprint's disc
    double viaDiscRadius = -1;
    std::vector<std::pair<float, int>> openList;
    std::int64_t nodeBudget = 4000000;
    // How the last search ended without a path: every cell it could reach expanded (or known to
    // be closed), cut by the run's budget, clock or a stop, or at the cells one search may expand.
    enum class Unfound { NoWay, Cut, Capped };
    Unfound unfound = Unfound::NoWay;
    // Regions searches found no way out of: per net those found with overlap allowed, and those of
    // the routeNet under way; the cells they hold, over all, within twice the grid's cells.
    std::vector<std::vector<NoWay>> noWays;
    std::vector<NoWay> routingNoWays;
    std::int64_t noWayCells = 0;
    std::vector<int> reachedCells; // the cells the search under way expanded
    // Marking and the miss explanation's flood.
    std::vector<int> markStamp;
    int markStampCounter = 0;
    std::vector<int> floodStamp;
    std::vector<int> floodParent;
    int floodStampCounter = 0;
    std::vector<int> floodQueue;

    // Per routeNet.
    std::vector<char> joined;
    // Per terminal of the net routed, its cells and escapes (by index; empty: none) whose way out
    // of the pad comes nearer than the clearance to copper laid for another net, and those nets.
    std::vector<std::vector<char>> barredCells;
    std::vector<std::vector<char>> barredEscapes;
    std::vector<std::set<int>> barredBy;
    // The copper of each net's route as it is drawn (tracesOf, viasOf), made again when the route
    // it was drawn from changes.
    struct Drawn {
        std::vector<Piece> pieces;
        std::vector<Point> vias;
        double halfWidth = 0, viaRadius = 0; // the net's rule it was drawn at
        std::vector<Copper> copper;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    std::vector<Drawn> drawn;
    std::vector<Point> treePoints;
    std::unordered_map<int, TreeEntry> treeMap;
    // One routeNet's working values: the net, its terminals, their groups and the count of
    // groups, its track's half width and via radius, whether copper laid before bars a way out
    // of any of its terminals; of the group prepared last (prepareGroup) its goals, the aims of
    // its search on the tree, the search's path, whether any way out of its pads was found
    // (barred or not) and the nets whose copper bars them; and the cells and copper of the pads,
    // gathered as the joins first need them.
    struct Growth {
        Growth(int net_, const std::vector<Terminal>& terms_, const std::vector<int>& gr_, int groupCount_)
            : net(net_), terms(terms_), gr(gr_), groupCount(groupCount_) {}

        int net;
        const std::vector<Terminal>& terms;
        const std::vector<int>& gr;
        int groupCount;
        double hw = 0, vr = 0;
        bool anyBarred = false;
        std::vector<LayerCell> goals, path;
        std::vector<Point> aims;
        bool ways = false;
        std::set<int> barring;
        // Each group's pad cells with their group (allPadCells); those of the groups given up,
        // as far as the misses `givenUp` reaches (joinCrossed); each group's pad copper
        // (meetsPad).
        std::unordered_map<int, int> padCells, givenUpCells;
        std::size_t givenUp = 0;
        std::vector<std::vector<const Copper*>> padCopper;
    };
    // The groups the tree missed, joined among themselves (joinMissedGroups): the set each group
    // is joined to (-1 the tree's, else its group that keeps the set's miss) and the group whose
    // copper each piece and via of the route is (-1 the tree's, laid before).
    struct ApartSets {
        std::vector<int> setOf;
        std::vector<int> pieceGroup, viaGroup;

        int find(int g) const {
            while (g >= 0 && setOf[g] != g) g = setOf[g];
            return g;
        }
    };

    double timeLimit = 30;
    std::chrono::steady_clock::time_point start;
    bool stopped = false;
    bool timedOut = false;

    std::int64_t searches = 0;
    std::int64_t expansions = 0;
    double searchSeconds = 0;
    double profileSeconds = 0;
    int connectionsNeeded = 0;
    int pourJoinsNeeded = 0;
    int passesRun = 0;
    int exactRerouted = 0;
    // The nets laid narrower than their class, each with its class's half width and its note.
    struct Narrowed {
        int net = 0;
        double classHalf = 0;
        std::string note;
    };
    std::vector<Narrowed> narrowedNotes;

    // ---- Repairs and output
    std::set<int> protectedNets; // ids of the nets named in firstNets
    std::vector<std::string> takenBack;
    std::vector<Copper> allCopper; // board copper plus routed copper, for the exact checks
    CopperIndex allIndex;
    int cornersCut = 0;
    int cornersSquare = 0;

    // ---- The run
    void run();
    // Set-up: false when the run ends with a "Nothing routed" blocker.
    bool setUp();
    bool setUpLayers();
    bool setUpBox(double& minX, double& minY, double& maxX, double& maxY) const;
    void setUpPitch(double minX, double minY, double maxX, double maxY);
    double automaticPitch() const;
    void numberNets();
    int netId(const std::string& name); // -1 for an empty name
    void failSetUp(const std::string& summary);

    // Frames: `net` -1 for none.
    void sendFrame(const std::string& stage, double fraction, const std::string& text, int net = -1,
                   const std::vector<std::string>& names = {});
    // The time check of every routing loop: true when the loop must stop.
    bool timeUp();
    // The same with `pending` cells expanded by a search under way.
    bool timeUpAfter(std::int64_t pending);
    // What the run has spent of its budget: cells expanded on a count budget, else seconds.
    double spent() const;
    // What `timeUp` spends, as a record's detail names it: "the time limit" or "the count budget".
    std::string outOf() const;
    // Under a count budget, the cells the measures of walls after the passes may still expand:
    // up to the ceiling of the passes after negotiation, 1.5 times the budget; -1 on the clock.
    std::int64_t wallRoom() const;
    double elapsed() const;
    // The run's deadline on the clock; none under a count budget, which reads no clock.
    const Deadline& clockDeadline() const;

    // ---- Obstacle model
    // The board's copper list (`copper`, `shapes`, `anyLaid`) and its areas (buildAreas): each
    // pad, track, drawing and via of the board appended as the obstacle model holds it.
    void buildCopper();
    // The keepouts and rule areas every path is measured against exactly, as the closing check
    // measures them (`areas`, `areaLayers`, `viaAreaCorners`, `anyArea`).
    void buildAreas();
    // A pad's box, a record of its own for each layer its stack gives copper of its own.
    void addPadCopper(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad);
    // A track's segments, at the class's width where it gives none.
    void addTrackCopper(const AIPcbMetrics::Board::Trace& t);
    // A filled drawing's box with its ring as its copper, else its strokes.
    void addDrawingCopper(const AIPcbMetrics::Board::CopperShape& s);
    // A via's disc, a disc of its own size on each layer its stack sizes apart.
    void addViaCopper(const AIPcbMetrics::Board::Via& v);
    void buildProfiles();
    void buildBuckets();
    void buildOwner(Profile& profile, bool withBoardCopper);
    void refreshDistances(double reach);
    template <class F> void scanRing(const AIBoardDefinition::Ring& ring, F&& action);
    void ringDistances(const AIBoardDefinition::Ring& ring, std::vector<float>& out);
    void rasterise(const Piece& piece, std::vector<LayerCell>& out) const;
    // `laidToo` false: against the copper no engine laid alone.
    bool segmentClear(int net, int layerId, double x0, double y0, double x1, double y1, double halfWidth,
                      bool laidToo = true) const;
    // The copper of a record: its pieces, or its box, disc or stroke.
    std::vector<AIGeom::Shape> copperOf(const Copper& c) const;
    // Edge-to-edge distance from segment pq to the record's copper, its pieces where it has
    // them; each piece measured spends its corners (at least one) of `budget` when one is given.
    // False, `reach` unset, when too few are left.
    bool reachOf(const Copper& c, Point p, Point q, double& reach, long long* budget = nullptr) const;
    // Whether segment pq passes nearer than `limit` to the record's copper: its box first, which
    // proves it clear, then its pieces.
    bool nearer(const Copper& c, Point p, Point q, double limit) const;
    bool clearSegment(int net, int layer, int col0, int row0, int col1, int row1) const;
    bool cellOpenStrict(int net, const Profile& profile, int layer, int cell) const;

    // ---- Connections
    void collectNets();
    bool carried(const std::string& net) const;
    bool passesFilter(const std::string& net) const;
    bool routesNet(const std::string& net) const; // passes the filter and is routed even if carried
    bool partOffBoard(const AIPcbMetrics::Part& part) const;
    void terminalCells(double x0, double y0, double x1, double y1, Point centre, std::uint32_t mask,
                       std::vector<LayerCell>& out) const;
    void joinTerminals(int net);
    void orderNets();
    // Per-cell routing state, zeroed: use counts, history, search arrays and stamps.
    void allocateRoutingState();
    void addEscapes(int net, const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad, Terminal& terminal);
    // Whether a track leaves the pad along the line keeping its clearance (`laidToo` false:
    // from the copper no engine laid alone): the shortest stub past the edge, and the way to the
    // edge from the line's start or else from the nearest point along it that keeps it (halved
    // down to it in 8 steps; where 0.01 mm inside the edge is too near, from the edge itself: at
    // most 10 tests of the way), which `line.from` gets.
    bool exitLineClear(int net, int layerId, const ExitWay& way, ExitLine& line, bool laidToo) const;
    // Where the centre line comes too near: the lines beside it across the pad's end, the nearest
    // first, each side in turn, kLinesBeside a side at most; `line` the first that leaves, else
    // the centre line again.
    bool exitBeside(int net, int layerId, const ExitWay& way, ExitLine& line) const;
    // The nets of the tracks an engine laid that come too near the line's way from the centre.
    void crowdingNets(int net, int layerId, const ExitWay& way, const ExitLine& line, std::set<int>& nets) const;
    // The escape of the first offset past the line's edge whose cell is open and whose stub and
    // step to the cell keep the clearance.
    void addEscape(int net, int l, const ExitWay& way, const ExitLine& line, Terminal& terminal);
    // The pad terminal's cells a track from its centre cannot reach keeping its clearance: kept
    // to leave from themselves where they lie on a piece of the pad clear of other copper, else
    // dropped (those past kExitCornerTests dropped untested, the terminal marked unproven).
    void dropUnleavableCells(int net, const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad,
                             Terminal& terminal) const;
    void refreshEscapes(int net);
    // The net's route as drawn, made again where it changed since.
    const Drawn& drawnOf(int net);
    // Fills barredCells, barredEscapes and barredBy for the net's terminals against the copper
    // drawn for the other nets whose routes are marked: a track from a pad's centre (or off-centre
    // cell) to a cell at the half width its cells were measured at, or along an escape's stub and
    // on to its cell, that comes nearer than the clearance is not laid. Measured while overlap is
    // forbidden: in the negotiated passes, overlaps are parted as they go. Ends where the run's
    // time is up (`timeUp`), the net then left for its turn to record.
    void barExits(int net);
    bool cellBarred(std::size_t terminal, std::size_t k) const {
        return terminal < barredCells.size() && k < barredCells[terminal].size() && barredCells[terminal][k];
    }
    bool escapeBarred(std::size_t terminal, std::size_t k) const {
        return terminal < barredEscapes.size() && k < barredEscapes[terminal].size() && barredEscapes[terminal][k];
    }

    // ---- Search
    // The net's tree, in its steps: the route started afresh (startRoute), the tree seeded at a
    // pad (seedTree) and grown to each group in turn (growTree), the groups it missed joined
    // among themselves (joinMissedGroups) and their misses named (nameJoinedApart).
    void routeNet(int net);
    // The net's route emptied, the ways out of its pads that copper laid before bars found
    // (barExits), its own cells stamped, no group joined and the tree empty.
    Growth startRoute(int net);
    // The tree begun at the first pad a track can leave, else the first pad: a tree grown from
    // a pad whose ways out are all barred has no cell a search may reach.
    void seedTree(Growth& grow);
    // Each group not yet joined, the nearest the tree first, searched from the tree and joined,
    // or given its miss; once the run's time is up the groups left get theirs (leftoverMisses).
    void growTree(Growth& grow);
    // The connection of group g searched and laid, the groups its copper runs over joined
    // (joinCrossed), else its miss (treeMiss, or timeMiss where the time ended the search on
    // the clock: false, the groups after it left to the time).
    bool connectGroup(Growth& grow, int g);
    // The miss of group g the tree did not reach, `label` its end: no way out of its pads, every
    // way found too near other copper (`nearBy`, searchHeld's `held` below 0), or no way found.
    Route::Miss treeMiss(Growth& grow, int g, const std::string& label, const std::set<int>& nearBy, int held);
    // The groups whose pads the route's copper from piece p0 and via v0 on runs over, measured
    // exactly, joined by it: those not yet tried, and those given up before, their misses
    // dropped.
    void joinCrossed(Growth& grow, std::size_t p0, std::size_t v0);
    // The groups the tree did not reach, where a way leaves their pads, joined among themselves:
    // a tree grown again from the first of them (treeFromApart), each other one searched once,
    // then again from the first of those left. A join is to that tree and to each set of groups
    // whose copper its own meets, measured exactly: the tree's, that of groups joined apart
    // before, their pads; each set it joins to another takes one miss. A search a region found
    // before shows closed ends at once (knownNoWay).
    void joinMissedGroups(Growth& grow);
    // The groups of the route's misses with a way out a search may reach (the goals
    // prepareGroup would find), not left to the time or a stop.
    std::vector<int> missedApart(const Growth& grow) const;
    // One tree grown from the first of `apart` (taken from it) to the others, each searched once;
    // the groups it joined to another set then dropped from `apart`.
    void treeFromApart(Growth& grow, ApartSets& sets, std::vector<int>& apart);
    // The sets of groups a and b joined: b's miss goes, its groups are a's, or the tree's.
    void joinSets(int net, ApartSets& sets, int a, int b);
    // Group g's new copper, from piece p0 and via v0 on, joined to the sets whose copper laid
    // before or whose pads it meets.
    void joinToLaid(Growth& grow, ApartSets& sets, int g, std::size_t p0, std::size_t v0);
    // Whether the route's copper from piece p0 and via v0 on meets piece i or via j (below 0:
    // none).
    bool meetsLaid(const Growth& grow, int i, int j, std::size_t p0, std::size_t v0) const;
    // A miss of groups joined apart named by their first pad, as a count of the board names the
    // copper they make: the same end whichever of them the tree missed first.
    void nameJoinedApart(const Growth& grow);
    // Whether a track may leave terminal u: by a way out that no copper laid before it bars.
    bool leavable(const Growth& grow, std::size_t u) const;
    // The group not yet joined whose terminal lies nearest the tree, of those `open` allows; -1
    // for none.
    int nearestGroup(const Growth& grow, const std::function<bool(int)>& open) const;
    // The goals of group g, the aims of its search on the tree, whether any way out of its pads
    // was found and the nets whose copper bars them, into `grow`: its label.
    const std::string& prepareGroup(Growth& grow, int g);
    // Each cell of the pads of terminal u with u's group, into `cells`.
    void padCellsOf(const Growth& grow, std::size_t u, std::unordered_map<int, int>& cells) const;
    // The same of every group's pads, gathered at its first use.
    const std::unordered_map<int, int>& allPadCells(Growth& grow) const;
    // The cells the route's copper from piece p0 and via v0 on takes: its tracks' and its vias'
    // on every layer.
    std::vector<LayerCell> cellsLaid(int net, std::size_t p0, std::size_t v0) const;
    // Whether that copper meets a pad of group h, measured exactly; each group's pad copper
    // gathered at the first call.
    bool meetsPad(Growth& grow, int h, std::size_t p0, std::size_t v0) const;
    // `closed`: grid indices the search neither leaves nor reaches.
    bool search(int net, const std::vector<LayerCell>& goals, const std::vector<Point>& aims,
                std::vector<LayerCell>& path, const std::vector<int>& closed = {});
    // Whether a search of `net` from `goals` is known to find no way: each goal lies in a region
    // kept for it that this search walks as the one that found it did, or within fewer moves,
    // and no cell of those regions is in the tree now.
    bool knownNoWay(int net, const std::vector<LayerCell>& goals) const;
    // The cells the search just expanded kept as a region with no way out (within the budget of
    // noWayCells); routeNet drops the regions of the routeNet before it, refreshEscapes a net's.
    void keepNoWay(int net);
    void dropNoWays(std::vector<NoWay>& regions);
    // The connection of `group` searched and laid where its copper, drawn as the output draws it,
    // keeps the clearance the exact check measures from the board's copper and, while overlap is
    // forbidden, from the copper laid for other nets: 1 laid; 0 no way found; below 0 every way
    // found came too near, the nets of that copper in `nearBy` (-1 copper of no net, kNearArea an
    // area), and why no more were searched (kHeldNoWay, kHeldTriesSpent, kHeldBudget, kHeldStopped,
    // kHeldCapped).
    int searchHeld(int net, int group, const std::vector<LayerCell>& goals, const std::vector<Point>& aims,
                   std::vector<LayerCell>& path, std::set<int>& nearBy);
    // Whether the path's copper keeps that clearance, and meets no keepout or rule area as the
    // closing check measures it (those tests charged to a count budget); where not, the cells
    // about the first breach (every layer's for a via) and the path's cell nearest it appended to
    // `closed`, and the net of the copper (kNearArea for an area) in `nearBy`.
    bool heldClear(int net, const PathCopper& laid, const std::vector<LayerCell>& path, std::vector<int>& closed,
                   std::set<int>& nearBy);
    // The board's copper of other nets whose bounds meet the box and, with `others`, the copper
    // drawn for the other nets whose routes are marked.
    std::vector<const Copper*> laidNear(int net, double x0, double y0, double x1, double y1, bool others);
    // The grid indices of the cells of the layer index (every layer below 0) whose centres lie
    // within `radius` of `at`, appended.
    void closeAbout(int layer, Point at, double radius, std::vector<int>& closed) const;
    // The miss of a connection whose every way found came too near the copper of `nearBy`.
    // `ended`: what searchHeld returned, so that a line whose searches a budget ended says so.
    Route::Miss heldMiss(int net, int group, const std::string& label, const std::set<int>& nearBy, int ended) const;
    // The cells from the goal to cell i by their parents into `path`; false (and `path`
    // empty) when the chain is longer than the grid.
    bool tracePath(int i, std::vector<LayerCell>& path) const;
    void joinGroup(int net, int group);
    void leftoverMisses(int net);
    // The copper of a found path, and its laying: the route's, the tree's and the group joined.
    PathCopper pathCopper(int net, int group, const std::vector<LayerCell>& path) const;
    void layPath(int net, int group, PathCopper&& laid);
    void pathToCopper(int net, int group, const std::vector<LayerCell>& path) {
        layPath(net, group, pathCopper(net, group, path));
    }
    std::vector<std::pair<int, int>> smoothRun(int net, int layer, const std::vector<std::pair<int, int>>& cells) const;
    bool viaFootprint(int net, int col, int row, float& extra);

    // ---- Marking and misses
    void mark(int net);
    // The marks of the net's copper in profile `p`'s use counts.
    void markOn(int net, int p);
    void ripUp(int net);
    Route::Miss explainMiss(int net, int group, const std::vector<LayerCell>& goals, const std::string& label);
    // The line of a pad group no track leaves on the grid (`found`: "no way out of its pads"),
    // said from its terminals' measured ways out: enclosed only where every way along the pads'
    // axes came too near copper no engine laid, congested where tracks an engine laid were
    // among it, else a search line that the narrower profiles and repair try again.
    Route::Miss wayOutMiss(int net, int group, const std::string& label, const std::string& found) const;
    // The miss of a group whose search ended without a path before it had reached every cell it
    // could (`unfound`): on the run's budget or clock ("time"), a stop, or the cells one search may
    // expand ("search"), no way claimed or denied.
    Route::Miss unfoundMiss(int group, const std::string& label) const;
    // The miss of a group the run's stop or its budget or clock left: "stopped" or "time".
    Route::Miss timeMiss(int group, const std::string& label) const;
    // A search miss whose blockers are the first four of `nets`, whose laid copper left ways out
    // of the group's pads out (barExits): `detail`, their names, `tail`.
    Route::Miss barredMiss(int group, const std::string& label, const std::set<int>& nets, const std::string& detail,
                           const std::string& tail) const;
    // Why the closed cell of the layer index is closed for the profile: one of kClosedBy*.
    int closedBy(const Profile& profile, int layer, int cell) const;
    static std::string closedText(int code);
    // Cells reached from `goals` through the profile's open cells (count: those past the goals)
    // until the net's tree: its grid index, else -1. `blockers` gets what closes the cells beside
    // the goals; `unmeasured`, set when a closed cell or via site met was closed by a box past its
    // budget of corner tests. With `exactTests`, a step the grid refuses into a cell within
    // kWallStepReachMm of a terminal among the goals or in the tree is taken where the way between the two cells'
    // centres keeps the clearance exactly (exactStep), within that budget.
    // With `most` 0 or more it stops, -1, once it has reached that many cells.
    int flood(int net, const Profile& profile, const std::vector<LayerCell>& goals, int& count, std::set<int>* blockers,
              bool* unmeasured = nullptr, long long* exactTests = nullptr, std::int64_t most = -1);
    // The step from cell `from` to cell `to` of the layer index keeps the profile's clearance
    // from all other copper, measured exactly: false into a cell the edge, a keepout or a hole
    // closes. Each step costs one of `tests` and the corners measured; `unmeasured` set when
    // they ran out.
    bool exactStep(int net, const Profile& profile, int layer, int from, int to, long long& tests,
                   bool* unmeasured) const;
    // What closes cells of the last flood's way back from `reached` in `profile` (the corners of
    // its diagonal steps among them): nothing, only
    // tracks and vias an engine laid (per net, the cells they close, in `counts`), or other copper
    // (the application's, or copper of no net).
    enum class InTheWay { Nothing, Laid, Other };
    InTheWay laidInTheWay(int net, const Profile& profile, int reached, std::vector<int>& counts) const;
    // "congested", naming the four nets that block most cells.
    Route::Miss congestedMiss(const std::string& label, const std::vector<int>& counts) const;
    // The budget the way alone ran past (kWayPastBudget): the run's, or its own cells.
    std::string wayBudgetText(const AloneWay& alone) const;
    // The words of a line whose way alone ran past its budget (kWayPastBudget), naming no net.
    std::string wayPastBudgetText(const AloneWay& alone) const;
    // The last flood's way back from `reached`: board layer id and cell centre of each cell.
    std::vector<std::pair<int, Point>> floodWay(int reached) const;
    // The walled misses measured again: where the board holds tracks or vias, which the
    // terminals were made with, those a way without them shows closed by tracks say so; the
    // rest are walls of the grid's cells until the net routed alone off the grid (soloRun)
    // finds no way either.
    void measureWalls();
    // Whether the net's rule is still its class's width and clearance (not narrowed since).
    bool atClassWidth(int net) const;
    // Whether the end `label` of the net has a way to the rest of the net (the pads of the
    // groups its misses do not name) with pads, parts, the edge and keepouts alone: its
    // terminals made again, and flooded, by a router of the net alone on the board without
    // tracks and vias. Not measured past kAloneTests, or for a net whose rule was narrowed since;
    // kWayPastBudget where its cells (charged to the run's count) ran past their budget.
    const AloneWay& wayAlone(int net, const std::string& label);
    // The pads of the end `label` (those of its group) and of the rest of the net it is to join:
    // the pads of the groups the net's misses do not name, where misses name them all the net's
    // other pads; never those of the groups joined to the end apart (its miss's `with`).
    void endAndRest(int net, const std::string& label, std::set<std::string>& ends, std::set<std::string>& rest) const;
    // The miss of an end whose way the board's tracks and vias close, a way without them found
    // or not measured: the nets whose tracks and vias close the cells of that way named, as
    // congested or existing; a search line where none lies along it.
    Route::Miss tracksMiss(int net, const std::string& label, const AloneWay& alone) const;
    // Per other net, the cells of `cells` the tracks and vias close for the net's track, a
    // track through a cell's centre coming nearer them than the clearance and `margin` (the
    // obstacle grid's margin is a quarter pitch): `closes(other, laid)` once a cell and piece,
    // `other` -1 for copper of no net of the run, `laid` for copper an engine laid.
    void closingCopper(int net, const std::vector<std::pair<int, Point>>& cells,
                       const std::vector<AIPcbMetrics::Board::Trace>& traces,
                       const std::vector<AIPcbMetrics::Board::Via>& vias, double margin,
                       const std::function<void(int, bool)>& closes) const;
    // The "congested" lines the explanation named from the run's routes, said again from the
    // copper the run delivers (after the closing check) and the tracks and vias engines laid
    // before it: the nets whose copper comes within the clearance of the copper the net lays
    // routed alone on the board without tracks to join the end into the rest of it
    // (aloneToEnd), else closes the way its search takes alone (wayAlone), or, not measured,
    // the way the explanation found; a search line where none does. Their records in the result
    // written again.
    void nameInTheWay();
    // A line of the nets or the area in its way (a flooded congested one, one naming nets, or one
    // whose ways met an area alone) said again from the copper `traces` and `vias` (the nets of
    // them `withCopper`), as nameInTheWay says it; `offGrid` as for aloneToEnd. Nothing where
    // the line is not of those, or is an area's that the net routed alone does not join.
    std::optional<Route::Miss> missAgain(int n, const Route::Miss& miss,
                                         const std::vector<AIPcbMetrics::Board::Trace>& traces,
                                         const std::vector<AIPcbMetrics::Board::Via>& vias,
                                         const std::set<int>& withCopper, bool offGrid);
    // The same of a caller's records on this router's board, set up: each "a way exists on an
    // empty board; tracks of ... took it" record names the nets whose copper laid by an engine
    // comes within the clearance of the copper its net lays routed alone to join the end into
    // the rest of it (aloneToEnd), else closes the way its search takes alone (wayAlone), or,
    // neither measured, those it named that still have such copper; a search line where none
    // does. Its line in `unrouted` (the same text) written again; the count of records changed.
    int sayInTheWay(std::vector<Result::Unjoined>& unjoined, std::vector<Result::Line>& unrouted);
    // The net routed alone by this router (AloneRoute), with the narrower profiles or not, a
    // frame sent before each run so that a stop is seen between them; null past the budget, once
    // the run is stopped (at that frame too) or past its time limit. Its cells are charged to
    // the run's count.
    const AloneRoute* routeAlone(int net, bool narrower);
    // The copper the net lays routed alone (routeAlone at its class's width where that joins the
    // end `label`, else with the narrower profiles) that joins that end into the rest of the net
    // (endAndRest): the shortest way along that copper from the end's pads to the copper that
    // joins the rest's pads; where its copper joins the end to none of the rest's pads, to the
    // net's other pads; with `offGrid`, where neither joins it, that of the net routed alone by
    // the second router (soloRun). False, `piece` empty, where no such run joins the end or its
    // copper joins the end's pads to no other.
    bool aloneToEnd(int net, const std::string& label, AloneRoute& piece, bool offGrid = false);
    // The tracks and vias of `way` (the net's copper) along the shortest way from the pads `ends`
    // (or the copper that joins them among themselves) to the copper that joins the pads `rest`
    // among themselves, off the end's pads: the way's tracks as a graph of their points, vias
    // and the net's pads, the joins of each side what is left once what leads to no pad of that
    // side is pruned; where the end's copper touches the rest's with no track between, the end's
    // tracks at the touch. Empty where the copper does not join them.
    AloneRoute endPiece(int net, const AloneRoute& way, const std::set<std::string>& ends,
                        const std::set<std::string>& rest) const;
    // A line of the nets in its way (Route::Miss::named) said again from `counts`, per net, the
    // pieces of its copper in the way (`measured`: along the copper the net lays routed alone;
    // else any copper left): the nets it named that are in the way; where none is, "congested"
    // naming those in the way, else a search line ending as it did.
    Route::Miss listedMiss(const Route::Miss& miss, const std::vector<int>& counts, bool measured) const;
    // Per other net, the pieces of `traces` and `vias` that come nearer the copper `way` lays
    // than the clearance between the two nets: `closes(other)` once a pair of pieces.
    void nearCopper(int net, const AloneRoute& way, const std::vector<AIPcbMetrics::Board::Trace>& traces,
                    const std::vector<AIPcbMetrics::Board::Via>& vias, const std::function<void(int)>& closes) const;
    // The net routed alone by the second router (SoloRun), a frame sent before each such run so
    // that a stop is seen between them; null past the budget, once the run is stopped (at that
    // frame too) or past its time limit, for a run confined to a region or without holdWalls, or
    // for a net whose rule was narrowed since.
    const SoloRun* soloRun(int net);
    // A walled miss of the grid's cells said as the net routed alone off the grid bears it out:
    // a wall of the board where that run too leaves the end open finding no way; else what the
    // grid measured, and whether that run joins it.
    void holdWall(int net, Route::Miss& miss);

    // ---- Passes and repairs
    void routeAndMark(int net);
    void negotiate();
    // The nets with copper and no marks, but those `skip` holds, marked when marks are owed.
    void payMarks(const std::vector<char>* skip = nullptr);
    // The nets of `order` whose copper shares cells with another net's, in `order` order.
    std::vector<int> overlapping();
    // Rips up and re-routes `list` (the net to help first); keeps the change when the nets
    // together join at least `need` more connections, else puts every route back. The gain.
    int attempt(const std::vector<int>& list, int need, int depth);
    void rescue();
    void narrowProfiles();
    // The profile of the fab's least width with the net's clearance and via, added (owner
    // grid built, routed nets marked) when no profile has it; -1 when the class is no wider.
    int fabProfileFor(int net);
    bool walled(int net) const; // a miss of the net is "enclosed" or "walled", or its pads found no way out

    // ---- Pour joining: the joins a pour leaves missing. The joins it needed.
    int connectPours();
    // The index of a pour net to join (not a plane net, filtered in, not routed yet, two pads
    // at least), else -1.
    int pourNetToJoin(const std::string& name);
    // Escapes for the net's pads that have none.
    void escapePourPads(int n, const std::string& name);
    // Joins net n's pad groups across its pour on `layers`, its blockers taken up and routed
    // again where that helps: the joins it needed.
    int joinPourNet(int n, const std::string& name, const std::vector<int>& layers, const std::set<int>& first);
    // Rounds of taking up a blocker of the pour net and routing both again: the joins left
    // missing.
    int pourRipUps(const PourJob& job, const std::string& name, const std::set<int>& first, int missing);
    // The nets in the way of net n's misses (first nets kept), most named first.
    std::vector<int> pourBlockers(int n, const std::set<int>& first) const;
    // The pour net and blocker b routed again: the joins left missing, or -1 when that did
    // not help and both are as they were.
    int rerouteWithBlocker(const PourJob& job, int b, const std::set<int>& first, int missing);
    // Blocker b, which lost a join, routed again with a net in its own way: the joins left
    // missing (`now` when no such net helps).
    int aroundBlocker(const PourJob& job, int b, int bMade, const std::set<int>& first, int missing, int now);
    // The pour net's joins made and, when some are missing, one miss per pad group apart.
    void settlePourNet(const PourJob& job, const std::string& name, int need, int missing);
    // Zone clearance and priority of a pour net, its pour profile and region.
    void preparePour(PourJob& job);
    PourModel buildPourModel(const PourJob& job) const;
    // Representatives of the saved terminals' and the islands' nodes.
    std::vector<int> padGroups(const PourJob& job, const PourModel& model, bool withTracks) const;
    // The net's terminals become its pad groups and the islands they touch: the group count.
    int retargetTerminals(const PourJob& job, const PourModel& model);
    // Pad groups the pour and the net's tracks leave apart, less one (-1 without a pad).
    int missingJoins(const PourJob& job) const;
    void restoreRoutes(const std::vector<std::pair<int, Route>>& saved);

    // ---- Output
    std::vector<AIPcbMetrics::Board::Trace> tracesOf(int net) const;
    // The tracks of the net's pieces as tracesOf draws them: pad necks and fitted widths.
    std::vector<AIPcbMetrics::Board::Trace> drawPieces(int net, const std::vector<Piece>& pieces) const;
    std::vector<AIPcbMetrics::Board::Via> viasOf(int net) const;
    // The layers the router's vias join, first and last (board ids).
    std::pair<int, int> viaSpan() const;
    // Where a full-width track along `pts` may start after leaving the net's pad at pts[0], and
    // its neck up to there: the pad's copper across the way out, less how far the track strays
    // from that way inside the pad's box.
    bool padNeck(int net, int layerId, const std::vector<Point>& pts, double hw, int& k, Point& split,
                 double& halfWidth) const;
    // The half width at which segment pq, a piece of the net's track of half width `half` that
    // leaves one of its pads on the layer, keeps the clearance from the board's other copper as the
    // exact check measures it: `half`, or narrowed to it, not below the fab's least track. `half`
    // where pq leaves none of its pads.
    double fittedHalf(int net, int layerId, Point p, Point q, double half) const;
    // The half width of a track leaving a pad whose narrower side is 2 * `narrow` (narrowHalf):
    // the net's, or its neck where wider.
    double exitHalfWidth(int net, double narrow) const;
    // Whether a track of the half width from `from` to `to`, leaving one of the net's pads,
    // keeps the full clearance from the board's other copper, also where the pad itself stands
    // nearer, other pads measured by their pieces. `budget` as for `reachOf`; `laidToo` as for
    // `segmentClear`.
    Exit exitClear(int net, int layerId, Point from, Point to, double halfWidth, long long* budget = nullptr,
                   bool laidToo = true) const;
    // The net's own copper against `list` (an index over it narrows the candidates, tested in
    // list order all the same). False with the first breach in `why`, and in `with` the net of
    // the copper it came too near (-1 for copper of no net or the edge).
    bool verify(int net, const std::vector<Copper>& list, std::string& why, const CopperIndex* index = nullptr,
                int* with = nullptr) const;
    // The measures of `verify`, a piece at a time. The clearance the net keeps from the record,
    // the gap from segment pq of half width hw to its copper (its box where that proves `need`),
    // and the name a breach gives it.
    double clearanceBetween(int net, const Copper& o) const;
    double gapTo(const Copper& o, Point p, Point q, double hw, double need) const;
    std::string copperName(const Copper& c) const;
    // The net's pad boxes.
    std::vector<const Copper*> ownPads(int net) const;
    // The first of `near` that the net's segment pq of half width hw on the layer, leaving one of
    // its pads `own`, comes too near (within the routers' tolerance where the pad itself stands
    // nearer), with the breach in `why`; null where none.
    const Copper* leavingBreach(int net, const std::vector<const Copper*>& own, int layerId, Point p, Point q,
                                double hw, const std::vector<const Copper*>& near, std::string& why) const;
    // Segment pq cut to its part outside the pads `own` on the layer; false where a pad holds it
    // whole.
    bool outsideOwnPads(const std::vector<const Copper*>& own, int layerId, Point& p, Point& q) const;
    // The first of `near` segment pq, or a via of the radius at c, comes too near; null where none.
    const Copper* segmentBreach(int net, int layerId, Point p, Point q, double hw,
                                const std::vector<const Copper*>& near, std::string& why) const;
    const Copper* viaBreach(int net, Point c, double radius, const std::vector<const Copper*>& near,
                            std::string& why) const;
    void resetAllCopper();
    void addToAllCopper(const Copper& c);
    void addTracks(int net, const std::vector<AIPcbMetrics::Board::Trace>& traces);
    void addVias(int net, const std::vector<AIPcbMetrics::Board::Via>& vias);
    // The net's copper as drawn (drawnOf) added to allCopper.
    void addDrawn(int net);
    // allCopper: the board's copper and every route's as drawn.
    void routedCopper();
    void exactCheck();
    // The exact check's reroute of net n, which the output would take back for copper too near
    // that of net `with` before it; `kept` the nets before n the output keeps, whose copper is
    // allCopper's besides the board's. False where n is still too near.
    bool rerouteTooNear(int n, int with, const std::vector<int>& kept, std::vector<char>& rerouted, int& count);
    void goOnPastShare(double e);
    // Net n laid again as `r` was, marked.
    void restoreRoute(int n, Route r);
    // The net's groups its misses name, one a miss.
    std::vector<char> namedGroups(int net) const;
    void unreachedMisses(int net, std::vector<char>& named);
    void openRecords(int net, int open, Cause cause, const std::string& detail, std::vector<char>& named);
    void output();
    // A record of each pad of a part off the board on a net routed (offBoardEnds): a connection
    // no search started from.
    void offBoardRecords();
    void cutCorners();
    // A chamfer keeps the board edge, cutouts, mounting holes and keepouts as the grid does.
    bool chamferOnBoard(int layerId, Point a, Point b, double hw, double clearance) const;
    void writeFindings();

    // ---- Helpers
    int colOf(double x) const; // clamped to the grid
    int rowOf(double y) const;
    Point cellCentre(int cell) const;
    std::int64_t gridCells() const { return cellsPerLayer * layerCount; }
    // The most cells one search may expand.
    std::int64_t searchCap() const { return std::min(gridCells(), nodeBudget); }
};

// A way alone not measured.
inline const Router::AloneWay kNotMeasured{};

} // namespace AIPcbRouter::detail

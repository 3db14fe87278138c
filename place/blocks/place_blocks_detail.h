#pragma once
// Working state of one detailed placement and the steps its phases share. Only the
// engine's own sources and tests include this header.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "board/geom_basic.h"
#include "place/blocks/place_blocks.h"
#include "place/blocks/place_congestion.h"
#include "place/blocks/place_space.h"

namespace AIPlace::detail {

struct Pose {
    double x = 0;
    double y = 0;
    double rotation = 0;
    bool placed = false;
    std::string why;
};

struct PadAt {
    double x = 0;
    double y = 0;
    std::string ref;
};

struct NetBox {
    double x0 = 1e300;
    double y0 = 1e300;
    double x1 = -1e300;
    double y1 = -1e300;
    int count = 0;
};

// One satellite laid in a row beside its anchor.
struct RowEntry {
    std::string ref;
    std::string role;
    std::size_t pad = 0;  // the satellite's pad that serves the pin
    double order = 0;     // the pin's coordinate along the row
    double targetX = 0;   // the pin
    double targetY = 0;
};

// A row of one side: centre offset from the anchor's side and outer extent.
struct Row {
    double centre = 0;
    double outer = 0;
};

struct AnchorRoom {
    double anchorClearance = 0;
    double satelliteClearance = 0;
    double ring = 0; // the margin of the anchor's item
};

using RowKey = std::tuple<std::string, int, int>; // anchor, side (0 left .. 3 bottom), row

struct Run {
    const Model& model;
    const Floorplan& floorplan;
    const AIPcbMetrics::Board& board;
    const AIBoardDefinition::Definition& def;
    const AIPcbRules::Rules& rules;
    const DetailOptions& options;

    Detail result;
    std::map<std::string, Pose> poses;
    std::map<std::string, std::size_t> refIndex;
    BoardRaster topRaster;
    BoardRaster bottomRaster;
    Space space;
    std::map<std::string, int> padCount;
    std::map<std::string, std::vector<PadAt>> netPads;
    std::map<std::string, NetBox> netBoxes;
    Congestion congestion;
    std::map<std::string, std::vector<std::size_t>> rulesOf;
    std::map<std::string, AnchorRoom> anchors;
    std::map<RowKey, std::vector<RowEntry>> rows;                 // roster
    std::map<std::pair<std::string, int>, std::vector<Row>> rowBook;
    std::vector<int> blockOfCluster;                              // -1: in no block
    std::vector<std::map<int, int>> tally;                        // per block: orientation -> count
    double bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;                    // board box
    double parkCursor = 0;

    Run(const Model& m, const Floorplan& f, const AIPcbMetrics::Board& b, const AIBoardDefinition::Definition& d,
        const AIPcbRules::Rules& r, const DetailOptions& o)
        : model(m), floorplan(f), board(b), def(d), rules(r), options(o) {}
};

// ---- State ----

// The caller asked to stop (asked once; remembered in the result).
bool halted(Run& run);

// Rasters, index, pad counts, congestion, obstacles, rule lists, anchor rooms, blocks of
// clusters: everything the phases read.
void setUp(Run& run);
const AIPcbMetrics::Part* partOf(const Run& run, const std::string& ref);
bool toPlace(const Run& run, const std::string& ref);
AIGeom::Bounds boxAt(const AIPcbMetrics::Part& part, double x, double y, double rotation);
AIGeom::Vec padAt(const AIPcbMetrics::Pad& pad, double x, double y, double rotation);
bool hasThroughHole(const AIPcbMetrics::Part& part);
// The rotation to the nearest quarter turn, in [0, 360).
double snapQuarter(double rotation);
double norm360(double rotation);
// The net counts for wire: named, not ground, not carried by copper.
bool wired(const Run& run, const std::string& net);

void recordPads(Run& run, const AIPcbMetrics::Part& part, double x, double y, double rotation);
void refreshNetBoxes(Run& run, const AIPcbMetrics::Part& part);
void liftPads(Run& run, const std::string& ref);
// Index item and pads out.
void lift(Run& run, const std::string& ref);
NetBox netBoxWithout(const Run& run, const std::string& net, const std::set<std::string>& skip,
                     const std::vector<AIGeom::Vec>& extra);
struct Trial {
    const AIPcbMetrics::Part* part = nullptr;
    Pose pose;
};
double netDemandChange(Run& run, const std::vector<Trial>& trial);

bool fitsAt(const Run& run, const AIPcbMetrics::Part& part, double x, double y, double rotation, double clearance,
            double ring);
double wireAt(const Run& run, const AIPcbMetrics::Part& part, double x, double y, double rotation);
void commitPose(Run& run, const AIPcbMetrics::Part& part, double x, double y, double rotation, double margin,
                const std::string& why);
bool boxOf(const Run& run, const std::string& ref, AIGeom::Bounds& box);
// Sets the part in the row below the board; `why` says what kept it off.
void parkBeside(Run& run, const std::string& ref, const std::string& why = {});

// ---- Rules ----

// Breach of the non-edge rules naming `refs`, each rule once; `boxes` stand in for the
// parts they name.
double separationCost(const Run& run, const std::vector<std::string>& refs,
                      const std::map<std::string, AIGeom::Bounds>& boxes);
double padRuleCost(const Run& run, const std::string& ref, const Pose& pose);
double nearRuleCost(const Run& run, const std::string& ref, const AIGeom::Bounds& box, const Pose& pose);
// Smallest gap of a pad of A and a pad of B on the net (any pads when none share it);
// -1 when it cannot be measured. Null poses: where the parts stand.
double padGap(const Run& run, const std::string& a, const Pose* poseA, const std::string& b, const Pose* poseB,
              const std::string& net);
double ruleDistance(const Run& run, const Separation& rule, const std::string& ref, const std::string& other,
                    const Pose* pose);
double boxGap(const AIGeom::Bounds& a, const AIGeom::Bounds& b);

struct SpotSearch {
    const AIPcbMetrics::Part* part = nullptr;
    std::size_t rule = 0;
    bool within = true;
    double cx = 0, cy = 0; // target
    double radius = 0;
    double rotation = 0;   // snapped
    AIGeom::Bounds other{0, 0, 0, 0}; // apart-rule: the other part's box
    double cost = 0;       // apart-rule: separation + pad-rule cost now
    double near = 0;       // apart-rule: near-rule cost now
};
bool ruleSpot(const Run& run, const SpotSearch& search, Pose& out);

// ---- Phases ----

int rolePriority(const std::string& role);
const char* sideName(int side);
// The cluster's satellites in placing order: by role, then each behind its lead.
std::vector<std::string> satelliteOrder(const Cluster& cluster);
bool placeSatellite(Run& run, std::size_t cluster, const std::string& ref, int block);
void placeClusters(Run& run);
void pinOrder(Run& run);
void refine(Run& run);
void anneal(Run& run);
void repairRules(Run& run);
void finalChecks(Run& run);

// ---- Pieces ----

struct Piece {
    std::vector<std::string> refs;
    double ring = 0;
    bool cluster = false;
    int side = 0;
    double area = 0;
};
std::vector<Pose> movedPiece(const Run& run, const std::vector<std::string>& refs, const std::vector<Pose>& poses,
                             double dx, double dy, double turn);
bool pieceFits(const Run& run, const Piece& piece, const std::vector<Pose>& poses);
void commitPiece(Run& run, const Piece& piece, const std::vector<Pose>& poses);
double halfPerimeter(const Run& run, const std::string& net);

} // namespace AIPlace::detail

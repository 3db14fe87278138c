#pragma once
// The board read as a person would: its size and edges, one record a part (where it
// stands, its turn, its nearest edge), one a net (class, copper, pins), the blocks, the
// connections still to make with the router's cause, and notes on orientation and order;
// with the text views of such a report and an SVG picture of a square area. Millimetres
// and degrees, +X right, +Y down; layers 0 top, 31 bottom, 1 to 30 inner.

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "board/board_definition.h"
#include "board/pcb_metrics.h"
#include "place/pcb_explain.h"
#include "route/grid_router.h"
#include "rules/pcb_rules.h"

namespace AIPcbExplain {

struct PadAt {
    std::string name;
    std::string net; // may be empty
    double x = 0;    // centre on the board
    double y = 0;
    double w = 0; // as stored on the pad
    double h = 0;
    double rotation = 0; // part plus pad, in (-180, 180]
    bool through = false;
};

struct PartInfo {
    std::string ref;
    std::string value;
    std::string footprint;
    std::string block; // may be empty
    std::string role;
    int side = 0; // 0 top, 31 bottom
    double x = 0;
    double y = 0;
    double rotation = 0; // as stored
    double width = 0;    // of the courtyard when the part has one, else of its box
    double height = 0;
    double boxMinX = 0;
    double boxMinY = 0;
    double boxMaxX = 0;
    double boxMaxY = 0;
    int edge = -1;             // index into the report's edges; -1 without edges
    double edgeDistance = -1;  // from the part's box to that edge
    double edgeTurn = 0;       // rotation against that edge, in (-45, 45]
    std::vector<PadAt> pads;
    std::vector<std::string> nets; // distinct, ascending
};

struct Unrouted {
    std::string net;
    std::string from; // pin labels; empty when that end cannot be found
    std::string to;
    double ax = 0;
    double ay = 0;
    double bx = 0;
    double by = 0;
    double length = 0;
    std::string cause;  // the router's cause word; empty for the board's own ratsnest
    std::string detail; // may be empty
};

struct NetInfo {
    std::string name;
    std::string kind;
    std::string netClass; // empty without rules
    double trackMm = 0;
    double clearanceMm = 0;
    std::vector<double> widths; // distinct, rounded to 0.001, ascending
    double length = 0;
    std::vector<int> layers; // ascending
    int vias = 0;
    std::vector<std::string> pins; // part order, pad order
    std::vector<Unrouted> unrouted;
};

struct Block {
    std::string name; // "(ungrouped)" for parts without one
    std::vector<std::string> refs;
    double minX = 1e30;
    double minY = 1e30;
    double maxX = -1e30;
    double maxY = -1e30;
    int top = 0;
    int bottom = 0;
};

struct Report {
    double minX = 1e30; // of the board shape used
    double minY = 1e30;
    double maxX = -1e30;
    double maxY = -1e30;
    double areaMm2 = 0;
    int copperLayers = 0;
    std::vector<Edge> edges;
    std::vector<PartInfo> parts; // board order
    std::vector<NetInfo> nets;   // order of first appearance
    std::vector<Block> blocks;
    std::vector<Unrouted> unrouted;
    std::vector<std::string> notes;
};

// `rules` may be null (no net classes). `unjoined` may be null: the connections still to
// make then come from the board's ratsnest links.
Report explain(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
               const AIPcbRules::Rules* rules, const std::vector<AIPcbRouter::Result::Unjoined>* unjoined);

struct Query {
    std::string kind; // "part", "net", "block", "area", "unrouted"; anything else: the summary
    std::string ref;
    std::string net;
    std::string block;
    double x = 0; // centre and radius of "area"
    double y = 0;
    double r = 0;
    std::size_t limit = std::numeric_limits<std::size_t>::max(); // longest answer in bytes before the cut
};

// One text view of a report; `board` is the one the report was made from.
std::string describe(const Report& report, const AIPcbMetrics::Board& board, const Query& query);

struct Mark {
    double x = 0;
    double y = 0;
    std::string label;
};

// An SVG document of 1200 x 1200 pixels showing the square of half-width r around (cx, cy).
std::string areaSvg(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                    const Report& report, double cx, double cy, double r, const std::vector<Mark>& marks);

} // namespace AIPcbExplain

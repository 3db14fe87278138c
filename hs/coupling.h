#pragma once
// Routed copper of different nets side by side: edge gaps, parallel runs, the nearest foreign
// copper, and the near- and far-end crosstalk every aggressor net induces on a victim net.

#include "hs/design.h"
#include "hs/line_model.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace HS::Coupling {

// One parallel stretch of a victim segment beside another net's segment.
struct Run {
    std::string victim_segment;
    std::string aggressor_segment;
    std::string aggressor_net;
    int layer = 0;
    double length = 0;          // m, along the victim
    double gap = 0;             // m, edge to edge at the middle; negative when copper overlaps
    double victim_width = 0;
    double aggressor_width = 0;
    double x = 0, y = 0;        // middle of the overlap on the victim's centre line
};

struct Aggressor {
    std::string net;
    double coupled_length = 0;  // m, of the solved runs
    double min_gap = 0;
    double kb = 0;              // length-weighted saturated backward coupling
    double next = 0;
    double fext = 0;            // at most 0.5
    double rise = 0;            // s; 0 unknown
    int layer = -1;             // of the longest run
    double x = 0, y = 0;
};

struct Nearest {
    bool found = false;
    double gap = 0;
    std::string net;
    std::string segment;
    bool pad = false;
    double x = 0, y = 0;  // closest point of the victim's segment
    int layer = -1;
    double width = 0;
};

struct Inputs {
    const Design* design = nullptr;
    // The coupled pair of this track width and edge gap on the layer; true when usable.
    std::function<bool(int layer, double width, double gap, LineResult& out)> solve;
    std::function<double(const std::string& net)> riseOf;  // s; 0 or less unknown
    std::function<double(int layer)> maxGap;               // m
};

struct Result {
    std::vector<Aggressor> aggressors;  // worst first, ties by net name
    double next = 0;
    double fext = 0;
    bool fext_known = true;
    bool next_upper_bound = false;
    std::vector<std::string> assumptions;
    std::string method;
    double uncertainty = 0;
};

// The routed copper of a design (its neighbours, then every net's segments) by layer on a
// grid of cells: built once, searched read-only by every victim.
struct Index {
    struct Item {
        const Segment* segment = nullptr;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0; // box of the centre line
        std::uint32_t order = 0;                // place in the copper order
        int net = -1;                           // the segment's net, as an id
        int owner = -1;                         // the net holding it; -1 for a neighbour
        bool quiet = false;                     // the segment's net is quiet
    };
    struct Grid {
        double x0 = 0, y0 = 0, cell = 1;
        int nx = 0, ny = 0;
        std::vector<std::vector<std::uint32_t>> cells; // item numbers, ascending
        std::vector<std::uint32_t> everywhere;         // items without a finite box
        double maxWidth = 0;
    };
    std::vector<Item> items; // in copper order
    std::map<int, Grid> layers;
    std::unordered_map<std::string, int> ids; // net names
    double span = 0;                          // largest finite coordinate magnitude

    // The id of a net name; -1 when no copper has it.
    int idOf(const std::string& net) const;
    // Into `out`, in copper order: the items of the layer whose boxes may come within
    // `reach` of the box (every one that does, and some more).
    void near(int layer, double x0, double y0, double x1, double y1, double reach, std::vector<std::uint32_t>& out) const;
};

Index indexOf(const Design& design);

// Edge-to-edge gap of two segments (negative where they overlap); the out point is the
// point of a's centre line closest to b.
double edgeGap(const Segment& a, const Segment& b, double* x = nullptr, double* y = nullptr);
// The parallel runs, victim segment by victim segment, other segment by other segment.
std::vector<Run> runs(const std::vector<Segment>& victim, const std::vector<Segment>& others,
                      const std::function<double(int)>& maxGap, double angleDegrees);
// The same over the index's items that `use` admits.
std::vector<Run> runs(const std::vector<Segment>& victim, const Index& index,
                      const std::function<bool(const Index::Item&)>& use, const std::function<double(int)>& maxGap,
                      double angleDegrees);
Nearest nearest(const std::vector<Segment>& victim, const std::vector<Segment>& others);
Result crosstalk(const Inputs& inputs, const Net& victim);
// The same with the design's copper from its index.
Result crosstalk(const Inputs& inputs, const Net& victim, const Index& index);

} // namespace HS::Coupling

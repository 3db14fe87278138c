#pragma once
// Spot assessment internals shared by the placement-measure sources (the alignment passes
// measure through the meter), their tests and the benchmark.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/board_definition.h"
#include "board/pcb_metrics.h"
#include "place/blocks/place_congestion.h"
#include "place/spot/place_spot.h"

namespace AIPlaceSpot::detail {

// A pad on a net: its centre and its part (index into the board's parts).
struct Node {
    double x = 0;
    double y = 0;
    std::size_t part = 0;
};

// One link of a net's spanning tree, with the parts at its two ends.
struct Link {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::size_t net = 0;
    std::size_t partA = 0, partB = 0;
};

// Prim's tree over the nodes from node 0, the lower index winning a tie; links in the order
// found, from the tree neighbour (first end) to the new node.
std::vector<Link> treeOf(const std::vector<Node>& nodes, std::size_t net);

// The wiring figures of a board whose parts keep their order and their nets: built once,
// then told which parts moved, it brings only their nets up to date. With `incremental`
// off every call rebuilds it all from the board it is given (the plain measure).
class Meter {
public:
    Meter(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules, bool incremental = true);

    // `board` is the meter's board with only the poses of `refs` changed.
    void moved(const AIPcbMetrics::Board& board, const std::set<std::string>& refs);
    // Without `links`, crossings and links round parts stay 0 (the cheap figures alone).
    Wiring measure(const AIPcbMetrics::Board& board, const std::set<std::string>& parts, bool congestion,
                   bool links = true);
    double wireMm(const AIPcbMetrics::Board& board, const std::set<std::string>& parts);
    // measure with congestion, the figures of the last few arrangements and part sets kept:
    // for callers that measure the same arrangement again and again.
    Wiring measureAgain(const AIPcbMetrics::Board& board, const std::set<std::string>& parts);

    // Demand nets (2 to 32 pads with a name, no copper of their own), ascending by name.
    struct Net {
        std::string name;
        std::vector<std::pair<std::size_t, std::size_t>> pads; // (part, pad), board order
        std::vector<Node> nodes;
        std::vector<Link> links;
        bool demand = false;
        // Routing-demand box over the pads of parts that are no graphics.
        double bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
        int solidPads = 0;
        bool congests = false;
    };
    const std::vector<Net>& nets() const { return nets_; }
    // Demand nets of a part's pads, ascending, once each.
    const std::vector<std::size_t>& netsOf(std::size_t part) const { return partNets_[part]; }
    // Index of every part with the reference.
    const std::vector<std::size_t>* partsNamed(const std::string& ref) const;

    // Fixed-point routing demand (2^-72 mm a unit).
    __extension__ typedef __int128 Fixed;

private:
    void build(const AIPcbMetrics::Board& board);
    void refresh(const AIPcbMetrics::Board& board, std::size_t net);
    double overflow();
    int crossings(const std::vector<const Link*>& touched, const std::vector<const Link*>& other) const;
    int linksRound(const AIPcbMetrics::Board& board, const std::vector<const Link*>& touched,
                   const std::vector<const Link*>& other, const std::vector<std::size_t>& givenParts) const;

    const AIPcbRules::Rules* rules_;
    bool incremental_;
    std::vector<Net> nets_;
    std::vector<std::vector<std::size_t>> partNets_; // every net with a pad, demand or not
    std::map<std::string, std::vector<std::size_t>> byRef_;
    double ox0_ = 0, oy0_ = 0, ox1_ = 0, oy1_ = 0;
    AIPlace::Congestion grid_;
    // Routing demand of the congesting nets on the cells, summed in fixed point so that a
    // cell's demand is one value whatever order the nets are added and taken off in; the
    // incremental meter keeps it net by net, with the cells above capacity and the nets
    // whose boxes changed since the last overflow.
    struct Cover {
        std::size_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
        Fixed share = 0;
        bool on = false;
    };
    bool covered_ = false;
    std::vector<Cover> cover_;
    std::vector<Fixed> fixed_;
    std::vector<double> over_;             // per cell: its part of the overflow (0 at or under capacity)
    std::vector<std::size_t> overInBlock_; // per block of kBlock cells: the parts above 0
    static constexpr std::size_t kBlock = 256;
    std::vector<std::size_t> dirtyNets_, dirtyCells_;
    std::vector<char> netDirty_, cellDirty_;
    bool overflowKnown_ = false;
    double overflow_ = 0;
    // What measureAgain kept, the latest first: the pad centres and part poses it read.
    struct Kept {
        std::vector<double> key;
        std::set<std::string> parts;
        Wiring wiring;
    };
    std::vector<Kept> kept_;
    void setupCover();
    Cover coverOf(const Net& net) const;
    void recover(std::size_t net, const Cover& now);
    double coveredOverflow();
};

// `assess` with the legality of proposals tested lazily in cost order (the engine's way) or
// at every grid point first (the plain search); both give the same spots.
std::vector<Assessment> assessWith(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                                   const AIPcbRules::Rules& rules, const std::string& ref, std::vector<Pose> poses,
                                   const Options& options, bool lazy);

} // namespace AIPlaceSpot::detail

#pragma once
// Placement order: the stages a board's circuit asks to place first, the half-bridges and the repeated channels a board's part and net names
// declare, with the small name helpers the order's texts share. Pure functions.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "board/pcb_metrics.h"
#include "board/text.h"
#include "place/placer.h"

namespace AIPcbRoles {
struct Analysis;
}

namespace AIPlaceOrder {

using AIText::naturalLess;

// Two switches stacked over one switch node.
struct HalfBridge {
    std::string high;      // high-side switch
    std::string low;       // low-side switch
    std::string node;      // the switch-node net
    std::string supply;    // power net of the high switch
    std::string returnNet; // power net of the low switch
    std::string highGate;
    std::string lowGate;
    std::string lead;      // part the node leaves the bridge by; empty when none
    std::string driver;    // IC that drives the gates; empty when none
};

struct Channel {
    std::string id;                 // the number as the net names write it
    std::string name;               // channel prefix + id, such as CH2
    std::vector<std::string> parts; // natural order
};

struct Channels {
    std::vector<Channel> channels;                      // natural order of id
    std::vector<std::map<std::string, std::string>> twins; // per channel: first channel's ref -> this one's
    std::string source;                                 // how the channels were read
};

// The leading ASCII letters of a reference, upper-cased: q12 -> Q, IC3 -> IC.
std::string prefix(const std::string& ref);
// The first `most` names joined by ", ", then ", +N more" for the rest.
std::string joined(const std::vector<std::string>& names, std::size_t most);

// The board's half-bridges in natural order of their node; empty when there are none.
std::vector<HalfBridge> halfBridges(const AIPcbMetrics::Board& board);
// The channels the net names number; empty when they number none.
Channels channels(const AIPcbMetrics::Board& board);

// A few parts that must sit close for an electrical reason.
struct Stage {
    int tier = 0; // 0 switching loops, 1 gate drive and current sense, 2 clock, 3 control
    std::string name;               // kind, one blank, subject: "bridge SW1", "sense R5"
    std::vector<std::string> parts; // board parts; never empty
    std::string anchor;             // may be empty
    std::string why;
};

struct Order {
    std::vector<HalfBridge> halfBridges;
    std::vector<Channel> channels;
    std::vector<std::map<std::string, std::string>> twins;
    std::string source;
    std::vector<Stage> stages;             // by tier
    std::map<std::string, int> tierOf;     // part -> lowest tier that lists it
};

// The order of the board, read with its own circuit reading.
Order read(const AIPcbMetrics::Board& board);
Order read(const AIPcbMetrics::Board& board, const AIPcbRoles::Analysis& analysis);
// Each channel's parts gathered into one group; every group ordered by its lowest tier.
std::vector<AIPcbPlacer::Group> regroup(const std::vector<AIPcbPlacer::Group>& groups, const Order& order);
// The order as text, lines ending in "\n".
std::string describe(const Order& order);
// Switch-node nets that leave their bridge by a wire pad or a connector, each carrying `amps`;
// empty unless amps > 0.
std::map<std::string, double> carries(const AIPcbMetrics::Board& board, double amps);

} // namespace AIPlaceOrder

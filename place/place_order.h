#pragma once
// Placement order: the half-bridges and the repeated channels a board's part and net names
// declare, with the small name helpers the order's texts share. Pure functions.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "board/pcb_metrics.h"
#include "board/text.h"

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

} // namespace AIPlaceOrder

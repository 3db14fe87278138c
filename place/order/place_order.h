#pragma once
// Placement order: the stages a board's circuit asks to place first, the half-bridges and the repeated channels a board's part and net names
// declare, with the small name helpers the order's texts share. Pure functions.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/pcb_metrics.h"
#include "board/text.h"
#include "place/placer.h"

namespace AIPcbRoles {
struct Analysis;
}
namespace AIPcbIntent {
struct Intent;
}
namespace AIPcbRules {
struct Rules;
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

// ---- Channel layouts -----------------------------------------------------------------

// A laid channel copied onto its twins.
struct Repeat {
    std::vector<AIPcbPlacer::Move> moves; // channel by channel in target order
    std::string reference;                // the channel copied; empty when none was
    std::vector<std::string> notes;       // one line per target, or why none could serve
};

// Copies channel `from` (negative: the best-laid channel wholly on the board) onto channel
// `to` (negative: every other channel), its two-pad neighbours with it, each move checked on
// the board. Parts in `held` stay where they stand.
Repeat repeat(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def, const Order& order,
              const std::set<std::string>& held, int from, int to);
// Folds a repeat into a placer result: its poses replace or join the result's moves, the
// parts it moves leave the parked list and its notes follow the result's.
void merge(AIPcbPlacer::Result& result, const Repeat& repeat);

// Repeated channels laid in cells of their own.
struct ChannelLayout {
    bool laid = false;                    // every channel was laid
    std::vector<AIPcbPlacer::Move> moves; // by ref, each with its side; only when laid
    std::vector<std::string> notes;       // one line per decision, in the order made
};

// One cell of the outline per channel around its pinned leads (the leads' Voronoi regions),
// in channel order; empty when a channel has no pinned part or the outline too few points.
std::vector<AIBoardDefinition::Ring> channelCells(const AIBoardDefinition::Definition& def, const Order& order);
// Lays each channel in its cell: one laid at its leads, the others copied where the copies
// fit their cells, laid on their own where not. `order` is read from the same board.
ChannelLayout placeChannels(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def,
                            const Order& order, const AIPcbIntent::Intent& intent, const AIPcbRules::Rules& rules,
                            const AIPcbPlacer::PlanOptions& options);

// Channels a quarter or more of whose parts on the board stand outside their cell, one
// line each; empty when none.
std::string scattered(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def, const Order& order);
// The board area single-pad wire pads pinned along the edge take, with the tab advice;
// empty when there are none.
std::string tabRoom(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def);
// The least growth of the body, 1 to 4 mm a side, that lets every channel be laid in its
// cell, as advice naming `misfit`; empty when none does.
std::string growFor(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def, const Order& order,
                    const AIPcbIntent::Intent& intent, const AIPcbRules::Rules& rules,
                    const AIPcbPlacer::PlanOptions& options, const std::string& misfit);

} // namespace AIPlaceOrder

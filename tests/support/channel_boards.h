#pragma once
// Boards of repeated power channels for the channel layout tests and benchmarks: n motor
// phases, each a half-bridge (two 5 x 6 mm switches over the phase node), its gate driver
// with gate resistors and a bootstrap capacitor, and a phase wire pad the drawing pins on
// the board edge; a supply capacitor across each bridge's supply and a signal connector
// outside every channel. Every part but the pinned pads starts in a pile below the board.

#include <string>
#include <vector>

#include "board/board_definition.h"
#include "board/pcb_metrics.h"

namespace BvTest {

struct ChannelBoard {
    AIPcbMetrics::Board board;
    AIBoardDefinition::Definition definition;
};

// A 5 x 6 mm power switch at (x, y): four pads on `drain` along -y, three on `source` and the
// gate along +y.
AIPcbMetrics::Part powerSwitch(const std::string& ref, const std::string& gate, const std::string& drain,
                               const std::string& source, double x, double y);
// A 0603 two-pad part of nets `a` and `b`.
AIPcbMetrics::Part twoPad(const std::string& ref, const std::string& a, const std::string& b, double x, double y,
                          const std::string& value);
// An SOIC-8 at (x, y), pins 1 to 4 down the left side and 5 to 8 up the right, on `nets`
// (eight of them).
AIPcbMetrics::Part soic8(const std::string& ref, const std::vector<std::string>& nets, const std::string& value,
                         double x = 0, double y = 0);

// `channels` (even, 2 or more) phases; half their pads on the top edge, turned 0, the other
// half on the bottom edge, turned 180; each channel gets a 30 x 20 mm quarter of the board.
ChannelBoard channelBoard(int channels);

} // namespace BvTest

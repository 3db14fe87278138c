#pragma once
// Synthetic boards for the placers' tests and benchmarks: chips with supply pins, decoupling
// capacitors, resistors and connectors on signal nets, mounting holes, a keepout and intent,
// every part starting in a pile below the board so that all of it is laid from scratch.

#include <filesystem>
#include <string>
#include <vector>

#include "board/board_definition.h"
#include "board/pcb_metrics.h"
#include "rules/pcb_intent.h"

namespace BvTest {

struct PlacerBoardSpec {
    double width = 50;
    double height = 40;
    int layers = 2;
    int chips = 2;
    int chipPins = 32;   // pins round each chip, a multiple of 4
    int decaps = 6;      // shared out over the chips' supply pins
    int connectors = 2;
    int passives = 20;   // two-pad parts on the chips' signals
    int holes = 0;       // mounting holes in the corners (up to 4)
    bool keepout = false;
    bool intent = false; // keep-togethers of chip and first passive, edge statements for connectors
    int outlinePoints = 4; // above 4: the outline's corners are rounded with this many points in all
    unsigned seed = 1;
};

struct PlacerBoard {
    AIPcbMetrics::Board board;
    AIBoardDefinition::Definition definition;
    AIPcbIntent::Intent intent;
};

PlacerBoard placerBoard(const PlacerBoardSpec& spec);

// The boards of the placer benchmarks: B1 (50 x 40 mm, 45 parts), B2 (100 x 80 mm, 4 layers,
// 220 parts), B4 (160 x 100 mm, 650 parts, a 150-point outline) and `parts` for any count.
PlacerBoardSpec placerB1();
PlacerBoardSpec placerB2();
PlacerBoardSpec placerB4();
PlacerBoardSpec placerOfSize(int parts);

// A keyboard of 290 x 110 mm: 100 switches of 12 mm in a 5 x 20 matrix on ROW1..5 and
// COL1..20, a diode per switch, an MCU and a USB connector. In a pile below the board, or,
// `byHand`, laid as a person would: switches at 14 x 17 mm, each diode under its switch,
// the MCU and the USB connector in the band above.
PlacerBoard keyboardBoard(bool byHand);

// The .kicad_pcb files anywhere below `folder`, sorted; by default the kicad-demos boards
// (Debian kicad-demos). Empty when the folder is missing.
inline constexpr const char* kDemoBoardFolder = "/usr/share/kicad/demos";
std::vector<std::filesystem::path> demoBoards(const std::filesystem::path& folder = kDemoBoardFolder);

// The kind a host gives a net of this name: "ground", "supply" or "signal".
std::string netKindByName(const std::string& name);
// Lists every net the pads of `board` carry that its net list lacks, with the kind of its
// name, as a host describes its nets; a board read from a file lists none.
void describeNetsByName(AIPcbMetrics::Board& board);

} // namespace BvTest

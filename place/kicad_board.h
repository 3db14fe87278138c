#pragma once
// The reader of KiCad board files (".kicad_pcb" text) into the board model.

#include <string>
#include <string_view>

#include "board/pcb_metrics.h"

namespace AIChannelReuse {

// The board the text holds: parts with their pads (copper layers, plated and non-plated
// holes, drill offsets, custom copper) and courtyards, tracks and arcs, vias, the copper that
// texts and drawings put on copper layers (netless unless the file names a net: a text as a
// box its glyphs stay inside), the board edge (its box, its outer ring and the rings inside it
// as cut-outs) and the copper layer count. A surface pad on both outer layers is read on
// every copper layer.
// Reads what it can and never fails; a text without a "kicad_pcb" list gives a default board.
AIPcbMetrics::Board readKicadBoard(std::string_view text);
// The same; `problem` says why not all of the text was read, and what the board model could
// not carry, empty when all was.
AIPcbMetrics::Board readKicadBoard(std::string_view text, std::string& problem);

} // namespace AIChannelReuse

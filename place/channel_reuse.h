#pragma once
// Channel reuse: the reader of KiCad board text ("kicad_pcb" S-expressions) into a board,
// so that a layout made elsewhere can be measured and reused by the placement engines.

#include <string>
#include <string_view>

#include "board/pcb_metrics.h"

namespace AIChannelReuse {

// The board the text holds: parts with their pads, tracks and arcs, vias, the extent of
// the board edge and the copper layer count. Reads what it can and never fails; a text
// without a "kicad_pcb" list gives a default board.
AIPcbMetrics::Board readKicadBoard(std::string_view text);
// The same; `problem` says why not all of the text was read, empty when all was.
AIPcbMetrics::Board readKicadBoard(std::string_view text, std::string& problem);

} // namespace AIChannelReuse

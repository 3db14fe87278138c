#pragma once
// Channel reuse: a layout made once repeated onto its twins (the copy engine, a laid block
// copied onto a board, repeated channels read from sheets), and the reader of KiCad board
// text ("kicad_pcb" S-expressions) into a board.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "board/pcb_metrics.h"
#include "place/placer.h"

namespace AIChannelReuse {

// ---- Repeated sheets ------------------------------------------------------------------

struct SheetPart {
    std::string ref;
    std::string kind; // what the part is; twins in repeated sheets carry equal texts
    double x = 0;     // position within its sheet
    double y = 0;
};

struct Sheet {
    std::string name;
    std::vector<SheetPart> parts;
};

// Sheets that repeat one another.
struct Channels {
    std::vector<std::string> sheets;                    // in the order the sheets were given
    std::vector<std::map<std::string, std::string>> keys; // per sheet: part key -> ref
};

// Groups of two or more sheets holding the same part keys (kind and position), each sheet
// with at least `minParts` keys; a key two parts of one sheet share is dropped.
std::vector<Channels> find(const std::vector<Sheet>& sheets, std::size_t minParts);
// Refs of sheet a to refs of sheet b by their keys; empty for a bad index or an empty map.
std::map<std::string, std::string> twins(const Channels& group, std::size_t a, std::size_t b);

// ---- The copy engine ------------------------------------------------------------------

struct Options {
    bool copyCopper = false;        // carry the reference's tracks and vias over
    bool clearTargetCopper = false; // list the target's copper on its private nets for removal
    double marginMm = 0;            // growth of the reference parts' box for shared-net copper
    std::string lead;               // reference ref that frames the copy; empty: the engine chooses
    std::vector<std::string> pinned; // reference refs whose part and twin the drawing places
    bool allowMirror = false;
};

struct Plan {
    bool ok = false;
    std::string error;
    std::string frameRef;  // the reference part the copy is framed by
    std::string frameTwin; // its twin
    bool mirrored = false;
    std::vector<AIPcbPlacer::Move> moves; // byte order of the reference refs; none for frameTwin
    std::vector<AIPcbMetrics::Board::Trace> tracks;
    std::vector<AIPcbMetrics::Board::Via> vias;
    std::vector<int> removeTracks;
    std::vector<int> removeVias;
    std::map<std::string, std::string> netMap; // reference net -> target net, one to one
    std::vector<std::string> notes;
};

// How the twins (values of `twinOf`) must stand to repeat the reference parts (its keys),
// both on `board`. Changes nothing.
Plan repeat(const AIPcbMetrics::Board& board, const std::map<std::string, std::string>& twinOf,
            const Options& options);
// The same for a block laid on a board of its own, copied onto the parts of `target`.
Plan fromBlock(const AIPcbMetrics::Board& block, const AIPcbMetrics::Board& target,
               const std::map<std::string, std::string>& twinOf, const Options& options);

} // namespace AIChannelReuse

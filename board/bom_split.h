#pragma once
// How a bill of materials is shared out over the levels of a board stack: the parts each
// level carries and whether they fit its board, the nets that cross between levels, a
// proposed level for every part on none, and the "BOM SPLIT" report.

#include "board/board_definition.h"
#include "board/board_fit.h"
#include "board/board_stack.h"

#include <map>
#include <string>
#include <vector>

namespace AIBoardSplit {

// One BOM part.
struct Part {
    std::string ref;
    std::string block;             // design block or sheet; empty: in no block
    AIBoardFit::PartArea claim;    // its area claim; `footprintBound` says the area is known
};

// One net, part by part.
struct Net {
    std::string name;
    std::vector<std::string> refs;  // may repeat
    bool power = false;             // a supply or ground rail
};

// One block of the BOM.
struct Group {
    std::string name;
    std::vector<std::string> refs;  // BOM order
    double areaMm2 = 0;             // known courtyard areas
    int unmeasured = 0;             // parts whose area is missing
};

// What one level carries.
struct LevelLoad {
    int index = 0;
    std::string id;
    std::string name;
    std::vector<std::string> refs;  // BOM order
    AIBoardFit::Report fit;
};

// A pair of levels that nets join.
struct Crossing {
    int lower = 0;
    int upper = 0;
    std::vector<std::string> signals;  // net order
    std::vector<std::string> power;    // net order
    bool declared = false;             // a mate joins exactly these two levels
    int between = 0;                   // levels in between
};

struct Analysis {
    bool started = false;              // some BOM part is on a level
    std::vector<LevelLoad> loads;      // one a level, bottom first
    std::vector<std::string> unplaced; // BOM order
    std::vector<std::string> stale;    // assigned references not in the BOM, byte order
    std::vector<Crossing> crossings;   // by lower, then upper
    std::vector<AIBoardDefinition::Finding> findings;  // codes "split: ..."

    // The load whose id is exactly `id`, or null.
    const LevelLoad* level(const std::string& id) const;
};

struct Proposal {
    std::map<std::string, std::string> assignments;  // part reference -> level id
    std::vector<std::string> reasons;                // one line a unit placed
};

// Whether a net name reads as a supply or ground rail ("+3V3", "agnd", "VBUS_OTG").
bool looksLikePower(const std::string& name);
// The reference of a pin written "U3:5"; a text without ':' whole.
std::string refOfPin(const std::string& pin);
// The blocks of the parts, in the order they first appear; parts in no block are left out.
std::vector<Group> groupsOf(const std::vector<Part>& parts);
// The claims of the parts on the level, BOM order, each carrying its part's reference.
std::vector<AIBoardFit::PartArea> partsOn(const AIBoardStack::Stack& stack, std::size_t index,
                                          const std::vector<Part>& parts);

// The split as it stands.
Analysis analyse(const AIBoardStack::Stack& stack, const std::vector<Part>& parts, const std::vector<Net>& nets,
                 const AIBoardFit::Options& fitOptions);
// A level for every part on none, block by block, the largest demand first.
Proposal propose(const AIBoardStack::Stack& stack, const std::vector<Part>& parts, const std::vector<Net>& nets,
                 const AIBoardFit::Options& fitOptions);
// The "BOM SPLIT" report of an analysis of the same stack and parts; ends in a line break.
std::string describe(const AIBoardStack::Stack& stack, const Analysis& analysis, const std::vector<Part>& parts);

} // namespace AIBoardSplit

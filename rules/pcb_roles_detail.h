#pragma once
// Shared frame of the circuit reading passes: the pins-by-net index, the reading being
// built, part classes and text helpers.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/pcb_metrics.h"
#include "rules/pcb_roles.h"

namespace AIPcbRoles::detail {

using Words = std::vector<std::string_view>;

struct Index {
    const AIPcbMetrics::Board& board;
    std::map<std::string, std::vector<std::pair<int, int>>> pinsByNet; // net -> (part, pad)

    explicit Index(const AIPcbMetrics::Board& b);
    // Distinct parts with a pad on the net, in board order.
    std::vector<int> partsOn(const std::string& net) const;
};

// What the passes share while one board is read.
struct Frame {
    const AIPcbMetrics::Board& board;
    Index index;
    Analysis reading;
    std::set<std::string> claimed; // main parts of regulator blocks

    explicit Frame(const AIPcbMetrics::Board& b) : board(b), index(b) {}

    const AIPcbMetrics::Part& part(int i) const { return board.parts[static_cast<std::size_t>(i)]; }
    const std::string& kind(const std::string& net) const { return board.netKind(net); }
    bool isGround(const std::string& net) const { return kind(net) == "ground"; }
    bool isSupply(const std::string& net) const { return kind(net) == "supply"; }
    void askOnce(const std::string& id, const std::string& text, const std::string& reason);
    // Capacitors on the net whose other pad is on a ground net; nearest the anchor first
    // (stable) when an anchor part index is given, else board order.
    std::vector<int> groundCapsOn(const std::string& net, int anchor) const;
    // A constraint of `block` appended to the reading, its id the block's and `suffix`.
    void add(const Block& block, const std::string& suffix, const std::string& kind, std::vector<std::string> parts,
             std::vector<std::string> nets, double limitMm, int level, std::string text, std::string reason);
    // A constraint with its own id, domain and owning block id.
    void addTo(std::string id, const std::string& domain, const std::string& block, const std::string& kind,
               std::vector<std::string> parts, std::vector<std::string> nets, double limitMm, int level,
               std::string text, std::string reason);
};

// Parts by reference, the first of the board's parts with that reference.
struct PartFinder {
    std::map<std::string, const AIPcbMetrics::Part*> byRef;
    explicit PartFinder(const AIPcbMetrics::Board& board);
    const AIPcbMetrics::Part* find(const std::string& ref) const;
};

// ---- Text helpers ---------------------------------------------------------------------
std::string refLetters(const std::string& ref);
bool contains(const std::string& text, const Words& words);
std::vector<std::string> words(const std::string& text);
bool hasWord(const std::string& text, const Words& list);
// A word of the text begins with one of the list.
bool wordStartsWith(const std::string& text, const Words& list);
std::string leaf(const std::string& name);
double railVolts(const std::string& name);
std::string mm(double value, int decimals = 1);
std::string partText(const AIPcbMetrics::Part& p); // footprint + " " + value
// Net of a two-pad part's pad that is not on `net` (the second when the first is on it).
const std::string& otherNet(const AIPcbMetrics::Part& p, const std::string& net);

// ---- Part classes ---------------------------------------------------------------------
bool isIc(const AIPcbMetrics::Part& p);
bool isDiode(const AIPcbMetrics::Part& p);
bool isCap(const AIPcbMetrics::Part& p);
bool isAntenna(const AIPcbMetrics::Part& p);
bool isRadioModule(const AIPcbMetrics::Part& p);
bool cableEntry(const AIPcbMetrics::Part& p);

// ---- Passes, in the order analyse runs them --------------------------------------------
void switchers(Frame& f);
void linearRegulators(Frame& f);
void crystals(Frame& f);
void rfParts(Frame& f);
void cableEntries(Frame& f);
void powerLeads(Frame& f);
void diffPairs(Frame& f);
void buses(Frame& f);
void analogInputs(Frame& f);
void crystalSeparation(Frame& f);

// A capacitance of at least 1 uF read from the value text.
bool atLeastMicrofarad(const std::string& value);

// ---- Measures -------------------------------------------------------------------------
// Rings with fewer than three points meet nothing; touching edges do not count.
bool ringsMeet(const AIPcbMetrics::Ring& a, const AIPcbMetrics::Ring& b);
// Distance of the segment p-q from the ring; 0 inside or crossing, 1e30 for no ring.
double segToRing(const AIPcbMetrics::Ring& ring, const AIPcbMetrics::Point& p, const AIPcbMetrics::Point& q);
// Filled area of the net's zones (islands, or the outline where no fill was computed), mm2.
double pouredArea(const AIPcbMetrics::Board& board, const std::string& net);

} // namespace AIPcbRoles::detail

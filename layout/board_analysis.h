#pragma once
// Board analysis: crosstalk between aggressor and victim nets, fast nets crossed on the
// other layer, length skew of differential pairs, temperature rise of parts with a stated
// power and linear regulators nobody stated a power for. Every figure is an estimate from
// the copper geometry. Millimetres, watts, degrees Celsius above ambient.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "board/board_definition.h"
#include "board/geom_basic.h"
#include "board/pcb_metrics.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"

namespace AIPcbAnalysis {

struct Report {
    double sideBySide = 0; // mm, over the reported aggressor/victim pairs
    int crossings = 0;     // of fast nets
    double maxSkew = 0;    // mm, largest differential-pair length difference
    double maxRise = -1;   // C; -1 when no estimate was made
    std::vector<AIBoardDefinition::Finding> findings;
};

// One straight piece of a track.
struct Seg {
    int layer = 0;
    std::string net;
    AIGeom::Vec a;
    AIGeom::Vec b;
    double width = 0;
};

// Side-by-side length of a net pair and its closest centre-to-centre distance.
struct Beside {
    double length = 0;
    double distance = -1;
};
using NetPair = std::pair<std::string, std::string>; // the lesser name first

Report analyse(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules, const AIPcbIntent::Intent& intent);

// The track pieces in track and point order; a width of 0 or less takes the net class's.
// Pieces with a coordinate that is not finite are left out.
std::vector<Seg> segments(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules);
// Every aggressor/victim net pair running parallel on one layer within three track widths.
std::map<NetPair, Beside> besides(const std::vector<Seg>& segs, const AIPcbRules::Rules& rules);
// Per fast net, how often its pieces cross another net's piece on another layer.
std::map<std::string, int> crossingCounts(const std::vector<Seg>& segs, const AIPcbRules::Rules& rules);

// The pair test of two pieces, the first the earlier in track and point order: adds the
// overlap to `beside` when they run parallel within three widths. Kept public for the
// all-pairs reference of the benchmark.
void testBeside(const Seg& first, const Seg& second, Beside& beside);
// The two pieces cross properly (products within 1e-9 count as on the line).
bool crosses(const Seg& s, const Seg& t);

bool isAggressor(const std::string& net, const AIPcbRules::Rules& rules);
bool isVictim(const std::string& net, const AIPcbRules::Rules& rules);
bool isFast(const std::string& net, const AIPcbRules::Rules& rules);

} // namespace AIPcbAnalysis

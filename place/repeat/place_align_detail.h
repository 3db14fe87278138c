#pragma once
// Alignment internals shared by its sources, tests and benchmark.

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "place/repeat/place_align.h"
#include "place/spot/place_spot_detail.h"

namespace AIPlaceAlign::detail {

// Score of laying n members of pitch pitchX x pitchY in c columns on a board of aspect
// (width / height) `aspect`: how far the grid's shape is from the board's, plus 0.35 a
// cell left empty. The lowest wins.
double columnScore(double pitchX, double pitchY, std::size_t n, std::size_t c, double aspect);

// The references of the moves.
std::set<std::string> refsOf(const std::vector<AIPcbPlacer::Move>& moves);
// Degrees in [0, 360); within 1e-6 of 360 is 0.
double normalise(double deg);
// wire + 2.5 crossings + 3 links round parts + 25 congestion + 1.5 pins facing away.
double score(const AIPlaceSpot::Wiring& w);
// A repeated set's arrangement fits: crossings and links round parts up by at most
// max(before / 10, 2), wire at most 1.1 x before + 2 mm, congestion up by at most 0.5.
bool fits(const AIPlaceSpot::Wiring& before, const AIPlaceSpot::Wiring& after);
// The score a turn must beat: s0 - max(5 % of s0, 2).
double turnBar(double s0);
// The figures of `refs` on `from` and on `to` (with congestion), through a meter that
// mirrors `from`; it mirrors `to` afterwards.
void figures(AIPlaceSpot::detail::Meter& meter, const AIPcbMetrics::Board& from, const AIPcbMetrics::Board& to,
             const std::set<std::string>& refs, AIPlaceSpot::Wiring& before, AIPlaceSpot::Wiring& after);

// The passes, measuring through a meter that mirrors `board` on entry and on return.
Result arrangeOn(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                 const AIPcbRules::Rules& rules, const std::vector<std::string>& refs, const Pattern& pattern,
                 AIPlaceSpot::detail::Meter& meter);
Result tidyOn(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
              const AIPcbRules::Rules& rules, const std::set<std::string>& movable, const TidyOptions& options,
              AIPlaceSpot::detail::Meter& meter);
Result layRepeatsOn(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                    const AIPcbRules::Rules& rules, const std::set<std::string>& movable, const Pattern* pattern,
                    AIPlaceSpot::detail::Meter& meter);
Result turnPartsOn(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                   const AIPcbRules::Rules& rules, const std::set<std::string>& movable,
                   AIPlaceSpot::detail::Meter& meter);
// regularize with the wiring kept up to date part by part, or rebuilt for every measure.
Result regularizeWith(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                      const AIPcbRules::Rules& rules, const std::set<std::string>& movable, bool incremental);

} // namespace AIPlaceAlign::detail

// Local improvement of a placed board: random small moves of single parts, each one judged
// by the canonical move check first and kept only when it lowers the measured cost.

#include <cmath>
#include <string>
#include <vector>

#include "place/place_random.h"
#include "place/placer_detail.h"
#include "rules/pcb_intent.h"

namespace AIPcbPlacer {

using AIPcbMetrics::Part;

// Searches for a cheaper arrangement by seeded random trials on a copy of the board. improve draws
// a movable part and a nearby pose, has moveProblem judge it, and only then applies it with
// placeAt and compares the new cost with the best so far. cost folds wire length, crossings and
// intent breaches into one number. The result lists the parts whose final pose differs from the
// input, with scores from before and after.
double cost(const AIPcbMetrics::Board& board, const AIPcbIntent::Intent& intent) {
    const AIPcbMetrics::Score s = AIPcbMetrics::score(board);
    // A board with 120 mm of wire, 4 crossings and one breach of excess 0.5 costs 120 + 20 + 15 =
    // 155. The flat 10 per breach makes clearing a slight one worthwhile.
    double c = s.wireMm + 5.0 * s.crossings;
    for (const AIPcbIntent::Breach& b : AIPcbIntent::breaches(intent, board)) c += 10 + 10 * b.excess;
    return c;
}

Result improve(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def,
               const AIPcbIntent::Intent& intent, const Options& options) {
    Result res;
    res.planned = false;
    res.before = AIPcbMetrics::score(board);
    res.breachesBefore = static_cast<int>(AIPcbIntent::breaches(intent, board).size());
    const std::string noIntent =
        intent.empty() ? " No layout intent was stated, so this optimised geometry alone — wire length and crossings. "
                         "Nothing here knows which parts belong together."
                       : "";
    std::vector<std::string> movable;
    for (const Part& p : board.parts)
        if (!detail::isPinned(def, p.ref) && !AIPcbMetrics::isLocked(p)) movable.push_back(p.ref);
    if (movable.empty()) {
        res.after = res.before;
        res.breachesAfter = res.breachesBefore;
        res.summary = board.parts.empty() ? "There are no parts on this board."
                                          : "Every part is pinned by the board definition, so there is nothing to move.";
        return res;
    }
    AIPcbMetrics::Board work = board;
    const double c0 = cost(work, intent);
    double current = c0;
    AIPlaceRandom::Engine e = AIPlaceRandom::engine(options.seed);
    const int count = static_cast<int>(movable.size());
    for (int k = 0; k < options.iterations; ++k) {
        const std::string& ref = movable[static_cast<size_t>(AIPlaceRandom::index(e, count))];
        size_t at = 0;
        while (work.parts[at].ref != ref) ++at;
        Part& p = work.parts[at];
        const double r = options.moveRadiusMm;
        // The draws are taken in the order x, y, rotation; another order would give other results
        // for the same seed. A draw of 0.75 with a radius of 2 shifts the part by -2 + 3 = +1 mm.
        const double x = p.x + (-r + 2 * r * AIPlaceRandom::uniform(e));
        const double y = p.y + (-r + 2 * r * AIPlaceRandom::uniform(e));
        // The drawn turn is absolute and replaces the present rotation, so a part at 45 degrees
        // leaves that angle when such a trial is kept.
        const double rot = options.rotate ? 90.0 * AIPlaceRandom::index(e, 4) : p.rotation;
        const Move m{ref, x, y, rot, "", -1};
        ++res.tried;
        if (!moveProblem(work, def, m).empty()) {
            ++res.refused;
            continue;
        }
        const Part saved = p;
        const std::vector<AIPcbMetrics::Link> links = work.links;
        detail::placeAt(work, p, x, y, rot);
        const double c = cost(work, intent);
        // Strictly lower, so a trial of equal cost is not kept and the current cost never rises.
        if (c < current) {
            current = c;
        } else {
            work.parts[at] = saved;
            work.links = links;
        }
    }
    // Both boards hold the parts in the same order, so the index pairs them. Comparing end with
    // start gives a part moved several times one entry, and a part back at its start none.
    for (size_t i = 0; i < work.parts.size(); ++i) {
        const Part& now = work.parts[i];
        const Part& was = board.parts[i];
        if (std::hypot(now.x - was.x, now.y - was.y) > 1e-6 || std::abs(now.rotation - was.rotation) > 1e-6)
            res.moves.push_back(Move{now.ref, now.x, now.y, now.rotation, "shortens the board's remaining cost", -1});
    }
    res.after = AIPcbMetrics::score(work);
    res.breachesAfter = static_cast<int>(AIPcbIntent::breaches(intent, work).size());
    if (res.moves.empty()) {
        res.summary = "Tried " + std::to_string(res.tried) + " candidate(s) and found nothing better. ";
        // Integer division: of 5 tried, 3 refused are enough, as 3 > 2.
        if (res.refused > res.tried / 2)
            res.summary += "Most were refused as illegal (" + std::to_string(res.refused) +
                           "), which usually means the board is too full to move anything without overlapping "
                           "something else.";
        else
            res.summary += "The arrangement is at a local minimum for this cost.";
    } else {
        res.summary = "Moved " + std::to_string(res.moves.size()) + " part(s) over " + std::to_string(res.tried) +
                      " candidate(s); cost " + AIText::fixed(c0, 1) + " -> " + AIText::fixed(current, 1) + ".";
    }
    res.summary += noIntent;
    return res;
}

} // namespace AIPcbPlacer

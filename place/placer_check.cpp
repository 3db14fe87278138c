// The acceptance invariants of a placement result, one check for every engine's moves.

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "place/placer_detail.h"

namespace AIPcbPlacer {

using AIPcbMetrics::Part;

// Audits a finished result against the input board and returns one sentence for each breach found,
// collecting them instead of stopping at the first. The move list is checked by itself; then the
// moves are applied to a copy, and legality, parked parts and scores are judged on that final
// board. The last step compares the recomputed figures with those the result claims. A second
// function compares two results move by move.
std::vector<std::string> acceptanceProblems(const AIPcbMetrics::Board& input, const AIBoardDefinition::Definition& def,
                                            const Result& result, const std::vector<std::string>& held,
                                            bool sidesKept) {
    std::vector<std::string> out;
    for (const std::string& f : result.canonicalFailures) out.push_back("canonical check failed: " + f);
    std::map<std::string, int> index; // parts a reference names (drawing items may share one)
    for (const Part& p : input.parts) ++index[p.ref];
    const std::set<std::string> heldSet(held.begin(), held.end());
    const std::set<std::string> parked(result.parked.begin(), result.parked.end());
    std::set<std::string> seen;
    std::map<std::string, int> movesOf;
    for (const Move& m : result.moves) {
        if (!index.count(m.ref)) out.push_back(m.ref + ": a move for a part the board does not hold");
        seen.insert(m.ref);
        // The limit is the number of parts sharing the reference: two drawing items with one name
        // may take two moves, and the third is reported.
        if (++movesOf[m.ref] > index[m.ref]) out.push_back(m.ref + ": moved more than once");
        if (detail::isPinned(def, m.ref)) out.push_back(m.ref + ": pinned by the board definition, yet moved");
        if (heldSet.count(m.ref)) out.push_back(m.ref + ": held, yet moved");
        for (const Part& p : input.parts)
            if (p.ref == m.ref && AIPcbMetrics::isLocked(p)) out.push_back(m.ref + ": locked, yet moved");
        if (sidesKept && m.side != -1) out.push_back(m.ref + ": turned over though the sides were to be kept");
    }
    // Legality is judged with every move in place, so two parts that swap positions are not
    // reported for hitting each other's old place.
    const AIPcbMetrics::Board after = applyMoves(input, result.moves);
    if (after.parts.size() != input.parts.size()) out.push_back("the moves changed the number of parts");
    for (const Move& m : result.moves) {
        if (parked.count(m.ref)) continue;
        const std::string why = moveProblem(after, def, m);
        if (!why.empty()) out.push_back("illegal move: " + why);
    }
    std::set<std::string> parkedSeen;
    std::vector<const Part*> parkedParts;
    for (const std::string& r : result.parked) {
        if (!parkedSeen.insert(r).second) out.push_back(r + ": parked twice");
        if (!seen.count(r)) out.push_back(r + ": parked without a move");
        for (const Part& p : after.parts)
            if (p.ref == r) parkedParts.push_back(&p);
    }
    // Strict comparisons let boxes share an edge: one ending at x = 10 and one starting at 10 are
    // apart. The layer is not looked at, so parts on opposite sides must be apart too.
    for (size_t a = 0; a < parkedParts.size(); ++a)
        for (size_t b = a + 1; b < parkedParts.size(); ++b) {
            const Part& p = *parkedParts[a];
            const Part& q = *parkedParts[b];
            if (p.minX < q.maxX && q.minX < p.maxX && p.minY < q.maxY && q.minY < p.maxY)
                out.push_back(p.ref + " and " + q.ref + ": parked on top of each other");
        }
    const AIPcbMetrics::Score before = AIPcbMetrics::score(input), now = AIPcbMetrics::score(after);
    if (now.overlaps > before.overlaps)
        out.push_back("overlaps raised from " + std::to_string(before.overlaps) + " to " + std::to_string(now.overlaps));
    // Each parked entry may add one part off the board: with 2 outside before and 3 parked, 5 pass
    // and 6 are reported.
    if (now.outside > before.outside + static_cast<int>(result.parked.size()))
        out.push_back("parts off the board raised from " + std::to_string(before.outside) + " to " +
                      std::to_string(now.outside));
    if (now.overlaps != result.after.overlaps || now.outside != result.after.outside)
        out.push_back("the result's figures do not match its moves");
    return out;
}

std::string movesDiffer(const Result& a, const Result& b) {
    if (a.moves.size() != b.moves.size())
        return std::to_string(a.moves.size()) + " against " + std::to_string(b.moves.size()) + " move(s)";
    for (size_t k = 0; k < a.moves.size(); ++k) {
        const Move& m = a.moves[k];
        const Move& n = b.moves[k];
        // The comparison is exact, with no tolerance, and order counts: the same moves listed in
        // another order differ. The reason text is left out.
        if (m.ref != n.ref || m.x != n.x || m.y != n.y || m.rotation != n.rotation || m.side != n.side)
            return "move " + std::to_string(k + 1) + " differs: " + m.ref + " against " + n.ref;
    }
    return {};
}

} // namespace AIPcbPlacer

// Regularising a placement: repeated sets, then turns, then tidy over the movable parts;
// the same written back into a placer's result; and the text of an alignment result.

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "place/repeat/place_align.h"
#include "place/repeat/place_align_detail.h"
#include "place/spot/place_spot_detail.h"
#include "place/placer.h"

namespace AIPlaceAlign {

using Meter = AIPlaceSpot::detail::Meter;

// Each pass works on the board as the earlier passes leave it, while the moves returned are all
// relative to the board passed in. The meter follows the same path: moved forward before a pass
// and back after it, so that it matches the board each step starts from.
Result detail::regularizeWith(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                              const AIPcbRules::Rules& rules, const std::set<std::string>& movable, bool incremental) {
    Result result;
    if (movable.empty()) return result;
    Meter meter(board, rules, incremental);
    result = layRepeatsOn(board, definition, rules, movable, nullptr, meter);

    // What the sets did not take may turn; when they took it all, nothing does.
    std::set<std::string> rest = movable;
    // Parts laid in sets are left out of the turning pass, so it cannot spoil their common turn.
    // This also means the two lists share no ref and can simply be joined.
    for (const AIPcbPlacer::Move& m : result.moves) rest.erase(m.ref);
    if (!rest.empty()) {
        const AIPcbMetrics::Board laid = AIPcbPlacer::applyMoves(board, result.moves);
        meter.moved(laid, detail::refsOf(result.moves));
        const Result turned = turnPartsOn(laid, definition, rules, rest, meter);
        meter.moved(board, detail::refsOf(result.moves));
        result.notes.insert(result.notes.end(), turned.notes.begin(), turned.notes.end());
        result.moves.insert(result.moves.end(), turned.moves.begin(), turned.moves.end());
    }

    const AIPcbMetrics::Board turnedBoard = AIPcbPlacer::applyMoves(board, result.moves);
    const std::set<std::string> before = detail::refsOf(result.moves);
    meter.moved(turnedBoard, before);
    // Tidying may touch any movable part, including those already laid or turned.
    const Result tidied = tidyOn(turnedBoard, definition, rules, movable, TidyOptions{0.8, 8.0, 0.6}, meter);
    meter.moved(board, before);
    // When nothing was counted as tidied, the pass is dropped along with its summary.
    if (tidied.tidied >= 1) {
        result.notes.push_back(tidied.summary);
        std::map<std::string, std::size_t> at;
        for (std::size_t i = 0; i < result.moves.size(); ++i) at.emplace(result.moves[i].ref, i);
        for (const AIPcbPlacer::Move& m : tidied.moves) {
            const auto it = at.find(m.ref);
            // The tidied pose was worked out on the board with the earlier moves applied, so it
            // replaces the earlier one. If a set put a part at x = 10 and tidying at 10.2, only
            // 10.2 remains, and each part keeps a single move.
            if (it != at.end()) result.moves[it->second] = m;
            else result.moves.push_back(m);
        }
    }
    result.tidied = tidied.tidied;
    if (!result.moves.empty()) {
        // Collected again because tidying may have added parts. The figures then compare the
        // starting board with the final one, not with a stage in between. The meter is local, so
        // it need not be moved back.
        const std::set<std::string> moved = detail::refsOf(result.moves);
        figures(meter, board, AIPcbPlacer::applyMoves(board, result.moves), moved, result.before, result.after);
    }
    result.summary = std::to_string(result.moves.size()) + " part(s) aligned";
    return result;
}

Result regularize(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                  const AIPcbRules::Rules& rules, const std::set<std::string>& movable) {
    return detail::regularizeWith(board, definition, rules, movable, true);
}

// Takes in only parts the placer itself moved, less those in keep and those mechanically fixed,
// and edits their moves in place. With none left, the placer's result stays as it was.
void alignPlacement(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                    const AIPcbRules::Rules& rules, AIPcbPlacer::Result& result, const std::vector<std::string>& keep) {
    if (result.moves.empty()) return;
    const std::set<std::string> kept(keep.begin(), keep.end());
    std::set<std::string> fixed;
    for (const AIPcbMetrics::Part& p : board.parts)
        if (AIPcbMetrics::isMechanicallyFixed(p)) fixed.insert(p.ref);
    std::set<std::string> movable;
    for (const AIPcbPlacer::Move& m : result.moves)
        if (!kept.count(m.ref) && !fixed.count(m.ref)) movable.insert(m.ref);
    if (movable.empty()) return;
    // Alignment starts from the poses the placer chose, not from those on the original board.
    const AIPcbMetrics::Board placed = AIPcbPlacer::applyMoves(board, result.moves);
    // With no outline of its own the definition takes the board's, so no row leaves the board.
    const Result aligned = regularize(placed, AIPcbMetrics::withBoardEdge(definition, board), rules, movable);
    bool changed = false;
    for (const AIPcbPlacer::Move& a : aligned.moves)
        for (AIPcbPlacer::Move& m : result.moves) {
            // Only the pose and the reason change; the move's other fields stay as the placer set
            // them.
            if (m.ref != a.ref) continue;
            m.x = a.x;
            m.y = a.y;
            m.rotation = a.rotation;
            m.reason += "; then " + a.reason;
            changed = true;
        }
    // Notes are passed on even when no pose changed.
    for (const std::string& line : aligned.notes) result.notes.push_back("aligned: " + line);
    // The figures after follow the poses the alignment chose.
    if (changed) {
        // Scored from the original board with the merged moves, so the figures match what applying
        // the result gives. Without a change, the placer's own figures still hold.
        const AIPcbMetrics::Board finalBoard = AIPcbPlacer::applyMoves(board, result.moves);
        result.after = AIPcbMetrics::score(finalBoard);
        result.wireAfterMm = AIPcbPlacer::routedWireMm(finalBoard, rules);
    }
}

std::string describe(const Result& result) {
    std::string s;
    if (!result.summary.empty()) s += result.summary + "\n";
    const AIPlaceSpot::Wiring &b = result.before, &a = result.after;
    const std::string dot = " \xC2\xB7 ";
    // With no moves there is nothing to compare, so a refused pattern prints no wiring line, just
    // its notes and refusals.
    if (!result.moves.empty())
        s += "WIRING of the moved parts' nets: wire " + mm(b.wireMm, 1) + " -> " + mm(a.wireMm, 1) + " mm" + dot +
             "crossings " + std::to_string(b.crossings) + " -> " + std::to_string(a.crossings) + dot +
             "links round parts " + std::to_string(b.linksRoundParts) + " -> " + std::to_string(a.linksRoundParts) +
             dot + "congestion " + mm(b.congestion, 2) + " -> " + mm(a.congestion, 2) + dot + "pins facing away " +
             std::to_string(b.pinsFacingAway) + " -> " + std::to_string(a.pinsFacingAway) + "\n";
    for (const std::string& n : result.notes) s += "  " + n + "\n";
    for (const std::string& r : result.refused) s += "  REFUSED: " + r + "\n";
    // Lists at most 12 moves; 15 moves print 12 lines and then a line saying 3 more. Notes and
    // refusals are printed in full.
    const std::size_t shown = std::min<std::size_t>(result.moves.size(), 12);
    for (std::size_t i = 0; i < shown; ++i) {
        const AIPcbPlacer::Move& m = result.moves[i];
        s += "  " + m.ref + " -> (" + mm(m.x, 2) + ", " + mm(m.y, 2) + ") " + mm(m.rotation, 0) + " deg: " + m.reason +
             "\n";
    }
    if (result.moves.size() > 12) s += "  \xE2\x80\xA6 and " + std::to_string(result.moves.size() - 12) + " more\n";
    return s;
}

} // namespace AIPlaceAlign

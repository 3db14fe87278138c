// The placement report of a result and the height report of a board before placing.

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "place/placer.h"
#include "board/debug_switch.h"
#include "place/placer_detail.h"

namespace AIPcbPlacer {

namespace {

// Renders a placement result as text and judges a board's part heights, reading its inputs without
// changing them. The result report goes from the before and after scores through warnings, parked
// parts and decoupling to the moves, with long lists cut short. The height report first decides
// whether there is a ceiling to judge against, then sorts the parts into unknown height, judged
// and too tall, trying each too-tall part on the other side for advice.
std::string n(int v) { return std::to_string(v); }

// The first `most` items joined by `sep`, then sep + "+N more" (or " +N more") for the rest.
std::string firstOf(const std::vector<std::string>& items, std::size_t most, const std::string& sep,
                    const std::string& restSep) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < most; ++i) out += (i ? sep : "") + items[i];
    // With 25 items and `most` 20, the text ends in "+5 more"; with exactly 20 nothing is added.
    if (items.size() > most) out += restSep + "+" + std::to_string(items.size() - most) + " more";
    return out;
}

} // namespace

std::string describe(const Result& r) {
    const AIPcbMetrics::Score& b = r.before;
    const AIPcbMetrics::Score& a = r.after;
    std::string out = r.summary + "\n";
    out += "unrouted " + AIText::fixed(b.wireMm, 1) + " -> " + AIText::fixed(a.wireMm, 1) + " mm; crossings " +
           n(b.crossings) + " -> " + n(a.crossings) + "; broken constraints " + n(r.breachesBefore) + " -> " +
           n(r.breachesAfter) + "\n";
    // The text stops at "so " because each of the two warnings below finishes the sentence its own
    // way.
    const std::string figures = "overlaps " + n(b.overlaps) + " -> " + n(a.overlaps) + ", off-board " + n(b.outside) +
                                " -> " + n(a.outside) + ". These are refused, not costed, so ";
    if (r.planned) {
        // Parked parts lie below the board and count as outside, so that figure may grow by their
        // number: with 3 parked, 0 -> 3 passes and 0 -> 4 warns.
        if (a.overlaps > b.overlaps || a.outside > b.outside + static_cast<int>(r.parked.size()))
            out += "WARNING: " + figures + "an increase should be impossible.\n";
        else if (b.overlaps > 0 || b.outside > 0)
            out += "overlaps " + n(b.overlaps) + " -> " + n(a.overlaps) + ", off the board " + n(b.outside) + " -> " +
                   n(a.outside) + "\n";
        if (!r.parked.empty()) out += "NOT PLACED (parked below the board): " + firstOf(r.parked, 20, ", ", " ") + "\n";
        if (!r.decoupling.empty())
            out += "DECOUPLING (capacitor at the pin it serves, pad to pad): " + firstOf(r.decoupling, 12, "; ", "; ") +
                   "\n";
    } else if (a.overlaps != b.overlaps || a.outside != b.outside) {
        // Without a plan a fall in either figure warns too, not just a rise.
        out += "WARNING: " + figures + "either should be impossible.\n";
    }
    // With the switch on, the limit equals the move count, so the closing "more move(s)" line
    // cannot appear.
    const std::size_t limit = AIDebug::on("BV_ALL_MOVES") ? r.moves.size() : 12;
    for (std::size_t i = 0; i < r.moves.size() && i < limit; ++i) {
        const Move& m = r.moves[i];
        out += "  " + m.ref + " -> (" + AIText::fixed(m.x, 2) + ", " + AIText::fixed(m.y, 2) + ") at " +
               AIText::fixed(m.rotation, 0) + " deg";
        if (r.planned && !m.reason.empty()) out += " \u2014 " + m.reason;
        out += "\n";
    }
    if (r.moves.size() > limit) out += "  \u2026 and " + std::to_string(r.moves.size() - limit) + " more move(s)\n";
    return out;
}

HeightReport heightReport(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def) {
    HeightReport report;
    const double top = def.topHeadroomMm(), bottom = def.bottomHeadroomMm();
    report.headroomKnown = top > 0 || bottom > 0;
    for (const AIBoardDefinition::Keepout& k : def.keepouts) report.headroomKnown = report.headroomKnown || k.ceilingMm > 0;
    // An early return leaves the lists empty and headroomKnown false, which tells "nothing to
    // judge against" from "nothing too tall".
    if (!report.headroomKnown) return report;
    for (const AIPcbMetrics::Part& part : board.parts) {
        if (part.graphic || !(part.maxX > part.minX)) continue;
        // Written as a negation so that a NaN height counts as unknown, like zero or a negative
        // one.
        if (!(part.height > 0)) {
            report.unknownHeight.push_back(part.ref);
            continue;
        }
        ++report.judged;
        std::string text = detail::heightProblem(def, part);
        if (text.empty()) continue;
        // The trial turns over a copy by changing its layer alone; the board's part stays as it
        // is.
        AIPcbMetrics::Part turned = part;
        turned.layer = part.layer == AIPcbMetrics::kBottomLayer ? AIPcbMetrics::kTopLayer : AIPcbMetrics::kBottomLayer;
        const bool toBottom = turned.layer == AIPcbMetrics::kBottomLayer;
        const double room = toBottom ? bottom : top;
        // A side without a positive headroom gets no advice, and the bottom is offered only if
        // mustFaceUp gives no reason against it.
        if (room > 0 && detail::heightProblem(def, turned).empty() && (!toBottom || mustFaceUp(part).empty()))
            text += std::string(" \u2014 the ") + (toBottom ? "bottom" : "top") + " side leaves " +
                    AIText::fixed(room, 1) + " mm and would hold it: allow both sides";
        report.tooTall.push_back(std::move(text));
    }
    return report;
}

} // namespace AIPcbPlacer

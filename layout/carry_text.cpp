// Findings and text of the current-carrying check.

#include <algorithm>

#include "layout/carry.h"
#include "layout/carry_detail.h"

namespace AIPcbCarry {

using AIBoardDefinition::Severity;
using detail::num;

namespace {

// Turns solved nodes into text: `findings` gives at most one finding per node, and `describe`
// gives a report of one node over several lines. Both only format figures already held in `Net`
// and `State`; nothing is solved or changed here. They share the helpers for the rise and for
// micro-ohms, while `switchLine` words one switch's shortfall for a blocker. The two read the same
// flags, so a node's note, its verdict and its per-switch results have to be filled in before
// either is called.
std::string rise(const Net& n) { return num(n.riseC, 0) + " C rise" + (n.riseAssumed ? " (assumed)" : ""); }

// Ohms in, whole micro-ohms out: 0.00045 ohm prints as "450".
std::string uohm(double ohms) { return num(ohms * 1e6, 0); }

// Collects the reasons that apply to one switch. An unjoined switch returns at once, because its
// resistance stays 0 and would read as a perfect path.
std::string switchLine(const Net& n, const State& s) {
    if (!s.joined) return n.lead + " is not joined to " + s.switchRef + " through " + n.net + "'s copper";
    std::vector<std::string> reasons;
    if (s.viasOver > 0)
        reasons.push_back(std::to_string(s.viasOver) + " via(s) over their capacity, the worst " + s.worstVia + " at " +
                          num(s.worstViaAmps, 1) + " A of " + num(s.worstViaLimit, 2) + " A");
    if (s.tracksOver > 0)
        reasons.push_back(std::to_string(s.tracksOver) + " track(s) over, the worst " + s.worstTrack + " at " +
                          num(s.worstTrackAmps, 1) + " A of " + num(s.worstTrackLimit, 2) + " A");
    // The comparison is strict, so copper exactly equal to the IPC conductor gives no reason.
    if (s.ohms > s.ipcOhms)
        reasons.push_back("its copper " + uohm(s.ohms) + " uohm from " + s.switchRef + " to " + n.lead + ", against " +
                          uohm(s.ipcOhms) + " for the IPC-2221 conductor over those " + num(s.pathMm, 1) + " mm");
    if (!s.neck.empty())
        reasons.push_back("a neck on " + s.neck + " at " + num(s.neckDensity, 0) + " A/mm2, past " + num(s.neckLimit, 0) +
                          " (" + num(4, 0) + " x IPC's density)");
    // Reasons are joined by "; " and the loss in watts closes the line whichever reasons were
    // found.
    std::string line;
    for (std::size_t i = 0; i < reasons.size(); ++i) line += (i ? "; " : "") + reasons[i];
    return line + " (" + num(s.watts, 2) + " W in the copper)";
}

} // namespace

std::vector<AIBoardDefinition::Finding> findings(const std::vector<Net>& nets) {
    std::vector<AIBoardDefinition::Finding> out;
    for (const auto& n : nets) {
        // A node with a note was not solved, so it gets a warning and skips the rest; otherwise
        // its unset `carries` would also raise a blocker.
        if (!n.note.empty()) {
            out.push_back({Severity::Warning, n.net, n.net + ": " + n.note,
                           "name the switch and lead pads, or give the node copper", "vias: current not judged"});
            continue;
        }
        if (n.carries) continue;
        std::string detail;
        bool viaOver = false;
        for (const auto& s : n.states) {
            // Taken before the skip below, so it covers all of the node's switches and not just
            // those listed in the detail.
            viaOver = viaOver || s.viasOver > 0;
            if (s.carries) continue;
            // Switches are parted by " | " because "; " already parts the reasons within one
            // switch.
            if (!detail.empty()) detail += " | ";
            detail += "with " + s.switchRef + " on: " + switchLine(n, s);
        }
        std::string fix = "the node's copper from each switch to " + n.lead +
                          " wider on both outer layers and its vias where the current crosses (under or beside the "
                          "switch on the far side), the two switches on one side, or heavier copper stated for the "
                          "stack-up";
        // The plated-hole lead is offered only when a via is over its capacity, since it lets the
        // current reach the lead without crossing layers through vias.
        if (viaOver)
            fix += "; or a lead through the board, a plated-hole wire pad such as "
                   "SolderWirePad_1x01_THT_3.5x4.5mm_D1.7mm, so each switch reaches it on its own face";
        // Copper thickness is held in millimetres and shown in micrometres: 0.07 prints as 70 um.
        out.push_back({Severity::Blocker, n.net,
                       n.net + " does not carry the " + num(n.amps, 0) + " A stated for it at a " + rise(n) +
                           " (DC solve of its copper, " + num(n.outerCopperMm * 1000, 0) + " um outer copper " +
                           (n.copperStated ? "stated" : "assumed") + "): " + detail,
                       fix, "vias: current short"});
    }
    return out;
}

std::string describe(const Net& n) {
    // `carries` is looked at first, then the note, so "SHORT" is left for a node that was solved
    // and fell short.
    const std::string verdict = n.carries ? "CARRIES IT" : !n.note.empty() ? "not solved, " + n.note : "SHORT";
    std::string out = n.net + " " + num(n.amps, 0) + " A at a " + rise(n) + " to " + n.lead + ", " +
                      num(n.outerCopperMm * 1000, 0) + " um outer copper (" + (n.copperStated ? "stated" : "assumed") +
                      "): " + verdict + " [" + num(n.seconds, 2) + " s]";
    // A node without states ends after the header line.
    for (const auto& s : n.states) {
        out += "\n    " + s.switchRef + " on: ";
        // No figures follow for an unjoined switch, as they were never worked out for a path.
        if (!s.joined) {
            out += "the lead is not joined to it through " + n.net + "'s copper";
            continue;
        }
        out += uohm(s.ohms) + " uohm against " + uohm(s.ipcOhms) + " for IPC over " + num(s.pathMm, 1) + " mm, " +
               num(s.watts, 2) + " W in the copper, " + std::to_string(s.viasCarrying) + " via(s) carrying";
        // The worst via is shown whenever one is named, even within its limit; tracks appear only
        // when some are over.
        if (!s.worstVia.empty())
            out += "; worst " + s.worstVia + " " + num(s.worstViaAmps, 1) + " A of " + num(s.worstViaLimit, 2) + " A";
        if (s.viasOver != 0) out += " (" + std::to_string(s.viasOver) + " over)";
        if (s.tracksOver != 0)
            out += "; " + std::to_string(s.tracksOver) + " track(s) over, worst " + s.worstTrack + " " +
                   num(s.worstTrackAmps, 1) + " A of " + num(s.worstTrackLimit, 2) + " A";
        if (!s.neck.empty()) out += "; copper " + s.neck + " at " + num(s.neckDensity, 0) + " A/mm2 against " + num(s.neckLimit, 0);
        out += s.carries ? " - ok" : " - SHORT";
    }
    return out;
}

} // namespace AIPcbCarry

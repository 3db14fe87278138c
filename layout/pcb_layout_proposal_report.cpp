// The layout proposal told as text, brief for chat or full.

#include <string>
#include <vector>

#include "board/text.h"
#include "layout/pcb_layout.h"
#include "layout/pcb_layout_detail.h"

namespace AIPcbLayout {

using AIBoardDefinition::Severity;

namespace {

// Two overloads because sizes arrive as std::size_t and tallies as int. An argument of a third
// type such as long long would be ambiguous between them and has to be cast first.
std::string count(std::size_t n) { return std::to_string(n); }
std::string count(int n) { return std::to_string(n); }

// The first `limit` items joined by `sep`.
std::string firstOf(const std::vector<std::string>& items, std::size_t limit, const char* sep) {
    // Stops at the shorter of the list and the limit and leaves no sign that items were cut, so a
    // caller that wants the remainder told appends its own "+N more".
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < limit; ++i) out += (i == 0 ? "" : sep) + items[i];
    return out;
}

void kept(const Proposal& p, std::string& out) {
    // Returning before the heading keeps it from standing alone when no part, track, via or zone
    // was kept.
    if (p.keptParts.empty() && p.keptTracks <= 0 && p.keptVias <= 0 && p.keptZones <= 0) return;
    out += "KEPT AS THE PERSON LEFT IT (they changed it after the AI, by hand or with a tool they ran):";
    if (!p.keptParts.empty()) {
        out += " part(s)";
        bool first = true;
        for (const std::string& ref : p.keptParts) {
            out += (first ? " " : ", ") + ref;
            first = false;
        }
        out += " not moved;";
    }
    // Either count being positive prints both, so 3 tracks and no vias reads "3 track(s) and 0
    // via(s)".
    if (p.keptTracks > 0 || p.keptVias > 0)
        out += " " + count(p.keptTracks) + " track(s) and " + count(p.keptVias) + " via(s) not taken up;";
    if (p.keptZones > 0) out += " " + count(p.keptZones) + " zone(s) not replaced;";
    out += " to change them, the person names them (release)\n";
}

void refused(const Proposal& p, std::string& out) {
    if (p.refusals.empty()) return;
    // The heading carries the total and the first reason, and the loop below adds at most three
    // more. With 6 reasons, indexes 0 to 3 are printed and the last two show only in the count.
    out += "PLACEMENT REFUSED \u2014 " + count(p.refusals.size()) + " reason(s), the first: " + p.refusals.front() +
           (p.notRouted ? ". Not routed: no copper was laid on a placement that fails its own check; fix that first "
                          "and lay out again\n"
                        : "\n");
    for (std::size_t i = 1; i < p.refusals.size() && i < 4; ++i) out += "  also: " + p.refusals[i] + "\n";
}

void placement(const Proposal& p, bool brief, std::string& out) {
    // stagesRun is a set of bits. Without the place bit the section is left out, so the placement
    // result is not told as if the stage had run.
    if ((p.stagesRun & kStagePlace) == 0) return;
    const AIPcbPlacer::Result& r = p.placement;
    // The overlap and off-board figures after the arrow are scored here from the proposal's
    // present board, not read from the placer's result, so they include moves made after the
    // placer finished. Both overflow figures do come from the placer's result.
    const AIPcbMetrics::Score now = AIPcbMetrics::score(p.board);
    out += "PLACEMENT: overlaps " + count(r.before.overlaps) + " -> " + count(now.overlaps) + ", off the board " +
           count(r.before.outside) + " -> " + count(now.outside) + ", routing overflow " +
           detail::mm(r.overflowBefore, 1) + " -> " + detail::mm(r.overflowAfter, 1) + "\n";
    if (!r.parked.empty()) {
        out += "  NOT PLACED: " + firstOf(r.parked, 12, ", ") + "\n";
        out += "  ROOM: " + AIPcbMetrics::roomFromSmallerPackages(p.board, r.parked) + "\n";
    }
    for (const std::string& line : r.notes) out += "  GRID: " + line + "\n";
    if (!p.tabs.empty()) out += "  TABS: " + p.tabs + "\n";
    if (!p.grow.empty()) out += "  GROW: " + p.grow + "\n";
    const TakenUp& t = p.strandedTakenUp;
    if (!t.nets.empty()) {
        // The limit also decides the "+N more" tail: 11 nets in a brief report print 8 names and
        // "+3 more".
        const std::size_t shown = brief ? 8 : 40;
        out += "  TAKEN UP (copper the moves stranded): " + count(t.traces.size()) + " track(s), " +
               count(t.vias.size()) + " via(s), " + detail::mm(t.trackMm, 0) + " mm on " + firstOf(t.nets, shown, ", ");
        if (t.nets.size() > shown) out += " +" + count(t.nets.size() - shown) + " more";
        out += "\n";
    }
    // The full report uses the placer's own description. The brief one tells just the decoupling
    // entries, six at most, with the rest as a number.
    if (!brief) {
        out += AIPcbPlacer::describe(r);
    } else if (!r.decoupling.empty()) {
        out += "  decoupling: " + firstOf(r.decoupling, 6, "; ");
        if (r.decoupling.size() > 6) out += "; +" + count(r.decoupling.size() - 6) + " more";
        out += "\n";
    }
}

void pairs(const Proposal& p, bool brief, std::string& out) {
    // Pairs that were laid are listed in full even in a brief report; the brief flag shortens just
    // the list of those not laid.
    for (const std::string& line : p.pairs.laid) out += "  PAIR " + line + "\n";
    const std::vector<std::string>& notLaid = p.pairs.notLaid;
    const std::size_t shown = brief ? std::min<std::size_t>(4, notLaid.size()) : notLaid.size();
    for (std::size_t i = 0; i < shown; ++i) {
        // The length is in bytes. In a brief report a line of 300 is cut at 217, and the three
        // dots bring it to no more than the 220 that is allowed uncut.
        const std::string& line = notLaid[i];
        // Cut on a character boundary, so the text stays valid UTF-8.
        out += "  PAIR NOT LAID " + (brief && line.size() > 220 ? AIText::cut(line, 217) + "..." : line) + "\n";
    }
    if (shown < notLaid.size())
        out += "  \u2026 and " + count(notLaid.size() - shown) + " more pair(s) not laid as pairs\n";
}

void unrouted(const Proposal& p, bool brief, std::string& out) {
    if ((p.stagesRun & kStageRoute) == 0 || p.routing.unrouted.empty()) return;
    const std::vector<AIPcbRouter::Result::Line>& lines = p.routing.unrouted;
    // With 9 open lines a brief report prints 6 and then "and 3 more".
    const std::size_t shown = brief ? 6 : 30;
    for (std::size_t i = 0; i < lines.size() && i < shown; ++i) out += "  UNROUTED " + lines[i].text + "\n";
    if (lines.size() > shown) out += "  \u2026 and " + count(lines.size() - shown) + " more\n";
}

void circuitRules(const Proposal& p, std::string& out) {
    const AIPcbRoles::Analysis& c = p.circuit;
    if (c.constraints.empty()) return;
    int passed = 0, failed = 0, warned = 0, unmeasured = 0;
    for (const AIPcbRoles::Measured& m : p.roleChecks) {
        if (!m.measurable) {
            ++unmeasured;
        } else if (m.pass) {
            ++passed;
        } else {
            // A failed check carries just an id, so its level is looked up among the constraints.
            // An id that is not found keeps level 0 and is counted as a warning; level 2 and up
            // counts as a failure.
            int level = 0;
            for (const AIPcbRoles::Constraint& k : c.constraints)
                if (k.id == m.id) {
                    level = k.level;
                    break;
                }
            ++(level >= 2 ? failed : warned);
        }
    }
    out += "CIRCUIT RULES: " + count(c.blocks.size()) + " block(s) read; " + count(passed) + " rule(s) pass, " +
           count(failed) + " fail (level 2), " + count(warned) + " warning(s), " + count(unmeasured) +
           " not measurable yet\n";
    if (!c.questions.empty())
        out += "  OPEN QUESTIONS: " + count(c.questions.size()) +
               " (plan_layout lists them; nothing was assumed for them)\n";
}

void checks(const Proposal& p, bool brief, std::string& out) {
    if (p.checks.empty()) return;
    int blockers = 0, warnings = 0;
    // This first pass counts the whole list, so the heading stays complete when the listing below
    // stops at its limit. Notes enter neither count.
    for (const AIBoardDefinition::Finding& f : p.checks) {
        if (f.level == Severity::Blocker)
            ++blockers;
        else if (f.level == Severity::Warning)
            ++warnings;
    }
    out += "CHECKS: " + count(blockers) + " blocker(s), " + count(warnings) + " warning(s)\n";
    const std::size_t limit = brief ? 5 : 40;
    std::size_t listed = 0;
    for (const AIBoardDefinition::Finding& f : p.checks) {
        // Notes are skipped before the counter moves, so they use up none of the limit.
        if (f.level == Severity::Note) continue;
        // The old value is compared, so with a limit of 5 the sixth finding that is not a note
        // ends the loop.
        if (listed++ == limit) break;
        out += std::string("  ") + (f.level == Severity::Blocker ? "BLOCKER" : "WARNING") + " [" + f.code + "] " +
               f.text + (f.fix.empty() ? "" : " \u2014 " + f.fix) + "\n";
    }
}

} // namespace

// Each helper appends to the same string and decides for itself whether it has something to say,
// so the order of the calls below is the order of the report.
std::string describe(const Proposal& p, bool brief) {
    std::string out = p.summary + "\n";
    // This is the copper cleared before the first stage, told apart from the copper stranded by
    // moves, which the placement section reports.
    const TakenUp& c = p.clearedFresh;
    if (!c.traces.empty() || !c.vias.empty())
        out += "CLEARED (fresh): " + count(c.traces.size()) + " track(s), " + count(c.vias.size()) + " via(s) on " +
               count(c.nets.size()) + " net(s) taken up before the first stage; " +
               (p.stitchingTakenUp ? "the stitching too, laid again by the stitch stage\n"
                                   : "vias that stitch a net's pours on two layers stay\n");
    kept(p, out);
    refused(p, out);
    placement(p, brief, out);
    // The planes description is left to the full report, while the unserved pads below are told in
    // both.
    if (!brief && (p.stagesRun & kStagePlanes) != 0) out += "PLANES: " + AIPcbPlanes::describe(p.planes);
    if ((p.stagesRun & kStageVias) != 0 && !p.vias.unservedPads.empty())
        out += "  UNSERVED PLANE PADS: " + firstOf(p.vias.unservedPads, 10, ", ") + "\n";
    pairs(p, brief, out);
    unrouted(p, brief, out);
    circuitRules(p, out);
    checks(p, brief, out);
    return out;
}

} // namespace AIPcbLayout

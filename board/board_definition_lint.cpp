/*
 * Looks over a finished board definition and reports doubtful or impossible values as findings,
 * without changing it. check builds one Lint collector and hands it to a function per topic; these
 * add findings in a fixed order, not by severity, and worstLevel reduces such a list to its
 * gravest level. The scope limits item checks to the named ids, while checks on the board as a
 * whole run when the scope is empty or holds an empty id. A usable edge comes first, since the
 * later distances are measured to it.
 */
#include <algorithm>

#include "board/board_definition.h"
#include "board/board_definition_detail.h"
#include "board/text.h"

namespace AIBoardDefinition {

namespace {

using detail::fourChars;
using detail::trimNum;
using detail::wholeMm;

struct Lint {
    // This is a reference, so the collector must not outlive the scope list given to check.
    const std::vector<std::string>& scope;
    std::vector<Finding> out;

    bool inScope(const std::string& id) const {
        // An empty scope admits everything. The empty string stands for the board itself, as it
        // does for the subject of board-level findings.
        return scope.empty() || std::find(scope.begin(), scope.end(), id) != scope.end();
    }
    // The parameter order differs from the field order of Finding, where text and fix come before
    // the code.
    void add(Severity level, const std::string& subject, const std::string& code, std::string text,
             std::string fix = {}) {
        out.push_back(Finding{level, subject, std::move(text), std::move(fix), code});
    }
};

void boardSize(const Definition& def, Lint& lint) {
    double w = def.width();
    double h = def.height();
    // One short side is enough. A board 3.9 inches wide read as millimetres lands here and is
    // shown as 3, because wholeMm truncates. Sides from 5 to 600 mm inclusive raise nothing.
    if (w < 5 || h < 5) {
        std::string unit = def.sourceUnit.empty() ? "unstated" : def.sourceUnit;
        lint.add(Severity::Blocker, "", "check: board size",
                 "the board measures " + wholeMm(w) + " x " + wholeMm(h) +
                     " mm, which is smaller than any board is — the import unit is probably wrong (source said " +
                     AIText::quoted(unit) + ")",
                 "re-import stating the source unit");
    } else if (w > 600 || h > 600) {
        lint.add(Severity::Warning, "", "check: board size",
                 "the board measures " + wholeMm(w) + " x " + wholeMm(h) +
                     " mm — larger than most fabs panelise, so check the import unit",
                 "re-import stating the source unit");
    }
}

void cutouts(const Definition& def, Lint& lint) {
    for (const Cutout& c : def.cutouts) {
        if (!lint.inScope(c.id)) continue;
        if (c.why.empty())
            lint.add(Severity::Note, c.id, "check: cutout reason",
                     "cutout " + AIText::quoted(c.id) + " says nothing about why it is there");
        if (c.ring.empty()) continue;
        // The start value is larger than real distances, so the first corner replaces it. The
        // distance is taken from the cutout's corners to the outline.
        double nearest = 1e300;
        for (const Pt& p : c.ring) nearest = std::min(nearest, distanceToRing(def.outline, p));
        // fourChars cuts rather than rounds to two places, so a gap of 1.996 mm reads 1.99 and
        // does not seem to meet the 2 mm limit.
        if (nearest < 2)
            lint.add(Severity::Warning, c.id, "check: cutout to edge",
                     "cutout " + AIText::quoted(c.id) + " comes within " + fourChars(nearest) +
                         " mm of the board edge, leaving a rib that can snap in depanelling",
                     "move it inward, or take it all the way out to the edge so it becomes a notch");
    }
}

void holes(const Definition& def, Lint& lint) {
    for (const MountHole& h : def.mountHoles) {
        if (!lint.inScope(h.id)) continue;
        // The margin runs from the hole's rim, not its centre: a 3.2 mm hole centred 3.5 mm from
        // the edge leaves 1.9 mm and is reported. It is negative when the radius exceeds the
        // distance to the edge.
        double margin = distanceToRing(def.outline, h.at) - h.diameterMm / 2;
        if (margin < 2)
            lint.add(Severity::Warning, h.id, "check: hole to edge",
                     "mount hole " + AIText::quoted(h.id) + " leaves " + fourChars(margin) +
                         " mm of board between it and the edge",
                     "move it inward");
        if (!h.plated && h.keepOutMm <= 0)
            lint.add(Severity::Warning, h.id, "check: hole keep-out",
                     "mount hole " + AIText::quoted(h.id) +
                         " is unplated with no copper keep-out, so a screw head can short whatever is poured up to it",
                     "state a keep-out that clears the screw head: its radius minus the hole's, measured from the "
                     "hole's edge (M3: about 1.5 mm)");
        // The limit is three diameters, with the diameter taken as at least 1 mm so that tiny
        // holes are still allowed 3 mm. A 3.2 mm hole may have 9.6 mm; at 10 mm it is reported as
        // a ring 23.2 mm across.
        if (h.keepOutMm > 3 * std::max(h.diameterMm, 1.0))
            lint.add(Severity::Warning, h.id, "check: hole keep-out size",
                     "mount hole " + AIText::quoted(h.id) + " keeps parts and copper " + fourChars(h.keepOutMm) +
                         " mm clear of its EDGE — a ring " + fourChars(2 * h.keepOutMm + h.diameterMm) +
                         " mm across, which may leave the placer no room",
                     "use the screw head's radius minus the hole's radius (M3: about 1.5 mm)");
    }
}

void keepouts(const Definition& def, Lint& lint) {
    for (const Keepout& k : def.keepouts) {
        if (!lint.inScope(k.id)) continue;
        if (k.why.empty())
            lint.add(Severity::Warning, k.id, "check: keepout reason",
                     "keepout " + AIText::quoted(k.id) +
                         " does not say what it is for, so the first person who needs the space will delete it");
        // editProblem refuses such a keepout, but apply with checking off can still store one.
        if (!k.noCopper && !k.noParts && k.ceilingMm <= 0)
            lint.add(Severity::Blocker, k.id, "check: keepout is empty",
                     "keepout " + AIText::quoted(k.id) + " forbids nothing — it keeps nothing out",
                     "set noCopper, noParts, or a ceiling");
        if (def.interiorHeightMm > 0 && k.ceilingMm > 0) {
            double room = def.topHeadroomMm();
            // Headroom of zero or less is left to heights, which reports the case as full. A cap
            // equal to the headroom already restricts nothing.
            if (room > 0 && k.ceilingMm >= room)
                lint.add(Severity::Note, k.id, "check: keepout ceiling",
                         "keepout " + AIText::quoted(k.id) + " caps height at " + trimNum(k.ceilingMm) +
                             " mm, which is no lower than the " + trimNum(room) +
                             " mm the case gives everywhere — it restricts nothing",
                         "lower it to what the case really allows here, or drop the cap");
        }
        // This shares its code with the finding above, so one keepout can bring two findings under
        // the same code; their texts tell them apart.
        if (k.ceilingMm > 0 && k.noParts)
            lint.add(Severity::Note, k.id, "check: keepout ceiling",
                     "keepout " + AIText::quoted(k.id) +
                         " forbids parts outright, so its ceiling is never reached and says nothing",
                     "allow parts and keep the ceiling, or drop the ceiling");
    }
}

void heights(const Definition& def, Lint& lint) {
    double t = def.thicknessMm;
    double s = def.standoffMm;
    double inside = def.interiorHeightMm;
    // Zero means unstated and is dealt with below. The limits themselves, 0.4 and 3.2 mm, are
    // accepted.
    if (t > 0 && (t < 0.4 || t > 3.2))
        lint.add(Severity::Warning, "", "check: board thickness",
                 "the board is stated as " + trimNum(t) + " mm thick, which is outside what a fab will quote (" +
                     trimNum(0.4) + " to " + trimNum(3.2) + " mm) — check the unit",
                 "state the thickness in millimetres");
    if (inside > 0) {
        // Equality counts as full: a 10 mm case with a 6 mm standoff and a 4 mm board has nothing
        // left. Unstated values enter as zero, so a standoff as tall as the case is enough by
        // itself.
        if (t >= inside - s)
            lint.add(Severity::Blocker, "", "check: no headroom",
                     "the case is " + trimNum(inside) +
                         " mm inside and the standoff and board take all of it, so there is no room above the board at "
                         "all",
                     "correct the interior height, the standoff or the thickness");
        if (t <= 0)
            lint.add(Severity::Warning, "", "check: thickness unstated",
                     "the case states an interior height but the board has no thickness, so the room above it is "
                     "overstated by however thick it turns out to be",
                     "set_heights with the board thickness (1.6 mm is usual)");
        if (s <= 0)
            lint.add(Severity::Note, "", "check: standoff unstated",
                     "no standoff is stated, so the board is taken to sit flat on the floor of the case and the bottom "
                     "side has no room",
                     "set_heights with the standoff, when the case has bosses");
    } else if (t > 0 || s > 0) {
        lint.add(
            Severity::Warning, "", "check: interior height unstated",
            "the board's own heights are stated but the case's interior is not, so nothing can say whether the lid "
            "closes",
            "set_heights with the interior height of the enclosure");
    }
}

void openings(const Definition& def, Lint& lint) {
    for (const Opening& o : def.openings) {
        if (!lint.inScope(o.id)) continue;
        // A part counts as standing in the opening when its pinned position lies inside the ring;
        // its body size is not considered.
        bool used = std::any_of(def.fixedParts.begin(), def.fixedParts.end(),
                                [&](const FixedPart& f) { return ringContainsPoint(o.ring, f.at); });
        if (!used)
            lint.add(Severity::Note, o.id, "check: opening unused",
                     "nothing is pinned under opening " + AIText::quoted(o.id) +
                         ", so no part is known to stand through it",
                     "pin_part the part that belongs there, if one does");
    }
}

void pinnedParts(const Definition& def, Lint& lint) {
    for (const FixedPart& f : def.fixedParts) {
        if (!lint.inScope(f.ref)) continue;
        // The wording of the reason carries meaning here, so whatever writes it must keep this
        // phrase for the exemption below to work.
        bool onTab = f.why.find("on a tab out of the board's edge") != std::string::npos;
        for (const Keepout& k : def.keepouts) {
            if (!k.noParts || k.ring.size() < 3 || !ringContainsPoint(k.ring, f.at)) continue;
            // A part on a tab may sit in a tab's own keepout. Both signs are needed: the phrase in
            // the reason and the id prefix. Other keepouts that forbid parts still block it.
            if (onTab && k.id.rfind("tab-", 0) == 0) continue;
            // The loop goes on after a hit, so a part inside two such keepouts gets a finding for
            // each.
            lint.add(Severity::Blocker, f.ref, "check: fixed in keepout",
                     f.ref + " is pinned inside keepout " + AIText::quoted(k.id) + ", which forbids parts",
                     "unpin it, or narrow the keepout");
        }
    }
}

} // namespace

std::vector<Finding> check(const Definition& def, const std::vector<std::string>& scope) {
    Lint lint{scope, {}};
    // A missing edge is reported whatever the scope, and alone, because the checks below would
    // have no outline to measure against.
    if (def.outline.size() < 3) {
        lint.add(Severity::Blocker, "", "check: outer ring", "the board has no edge",
                 "set_outer with the outline from the enclosure drawing");
        return std::move(lint.out);
    }
    bool whole = lint.inScope("");
    if (whole) {
        boardSize(def, lint);
        if (def.sourceUnit.empty() && !def.source.empty())
            lint.add(Severity::Warning, "", "check: source unit",
                     "the outline came from " + def.source +
                         " with no unit recorded, so nothing can confirm its scale");
    }
    cutouts(def, lint);
    holes(def, lint);
    keepouts(def, lint);
    if (whole) heights(def, lint);
    openings(def, lint);
    pinnedParts(def, lint);
    // The list is a member of a local, which a plain return would copy, so the move is spelled
    // out.
    return std::move(lint.out);
}

// No findings give an empty optional, which keeps a clean result distinct from the lowest level.
// The comparison relies on the Severity values rising with gravity.
std::optional<Severity> worstLevel(const std::vector<Finding>& findings) {
    std::optional<Severity> worst;
    for (const Finding& f : findings)
        if (!worst || f.level > *worst) worst = f.level;
    return worst;
}

} // namespace AIBoardDefinition

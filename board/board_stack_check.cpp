/*
 * Inspects a tower of boards and returns what would keep it from fitting together, leaving the
 * stack unchanged. The passes run in a fixed order and append to one list, so findings come out
 * grouped by pass, not by level or severity. The first pass runs the single-board lint on each
 * level's view; the later ones set levels against each other, the ceiling and the declared
 * connector pairs. No pass reads another's findings, so one mistake may be reported from several
 * angles.
 */
#include "board/board_stack.h"

#include "board/board_stack_detail.h"
#include "board/text.h"

#include <cmath>
#include <utility>

namespace AIBoardStack {

using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;
using detail::kSlack;
using detail::mm;

namespace {

// Two mating halves, and a spacer against a pair's mated height, may differ by this much.
constexpr double kMateTolerance = 0.2;

Finding finding(Severity level, std::string subject, std::string text, std::string fix, std::string code) {
    return Finding{level, std::move(subject), std::move(text), std::move(fix), std::move(code)};
}

double distance(AIBoardDefinition::Pt a, AIBoardDefinition::Pt b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The lint gets view rather than the stored board, because a level keeps its standoff and interior
// height as 0 and only view fills them in from the gaps and ceiling. Subjects gain the level id,
// so a finding on "H1" of level L2 becomes "L2:H1"; the text names the level only when there are
// several.
void boardLint(const Stack& s, std::vector<Finding>& out) {
    const bool many = s.levels.size() > 1;
    for (std::size_t i = 0; i < s.levels.size(); ++i) {
        const Level& l = s.levels[i];
        for (Finding f : AIBoardDefinition::check(view(s, i), {})) {
            f.subject = f.subject.empty() ? l.id : l.id + ":" + f.subject;
            if (many) f.text = label(l) + ": " + f.text;
            out.push_back(std::move(f));
        }
    }
}

// Starts at level 1, since the bottom level's gap is measured to the base and has no board beneath
// it. A negative or NaN gap also fails the test and is reported as touching.
void touching(const Stack& s, std::vector<Finding>& out) {
    for (std::size_t i = 1; i < s.levels.size(); ++i) {
        const Level& l = s.levels[i];
        if (l.gapMm > 0) continue;
        out.push_back(finding(Severity::Warning, l.id,
                              label(l) + " sits directly on " + label(s.levels[i - 1]) +
                                  " — no spacer, so nothing may stand on the lower board's top or the upper board's "
                                  "bottom",
                              "set the gap to the standoff or header height between them", "stack: boards touch"));
    }
}

void ceiling(const Stack& s, std::vector<Finding>& out) {
    if (!(s.ceilingMm > 0)) return;
    // Needs at least one level, or size() - 1 would wrap around; check returns early on an empty
    // stack. A tower 18.2 high under a ceiling of 15 is reported as 3.2 too tall, while one that
    // just reaches its ceiling passes.
    const std::size_t topIndex = s.levels.size() - 1;
    const double top = topOf(s, topIndex);
    if (!(top > s.ceilingMm + kSlack)) return;
    const Level& l = s.levels[topIndex];
    out.push_back(finding(Severity::Blocker, l.id,
                          "the tower is " + mm(top) + " mm from the base to the top of " + label(l) +
                              ", and what caps it is " + mm(s.ceilingMm) + " mm up — it does not fit by " +
                              mm(top - s.ceilingMm),
                          "shorten a spacer, drop a level, or correct the ceiling", "stack: taller than its ceiling"));
}

// Compares each pair of levels once and puts the finding on the higher one, so three levels
// sharing a file give three findings. Paths must be equal character for character, unlike the
// looser matching in levelForPcb.
void sharedFiles(const Stack& s, std::vector<Finding>& out) {
    for (std::size_t a = 0; a < s.levels.size(); ++a) {
        const Level& la = s.levels[a];
        if (la.pcb.empty()) continue;
        for (std::size_t b = a + 1; b < s.levels.size(); ++b) {
            const Level& lb = s.levels[b];
            if (lb.pcb != la.pcb) continue;
            out.push_back(finding(Severity::Blocker, lb.id,
                                  label(la) + " and " + label(lb) + " are both bound to " + AIText::quoted(la.pcb) +
                                      " — one of them would never become a board",
                                  "bind each level to its own PCB file", "stack: one pcb, two levels"));
        }
    }
}

// Takes each hole of the lower board and finds the nearest one on the board directly above, in the
// x, y coordinates both boards are taken to share. An upper hole may be nearest to several lower
// ones and then appear in several findings.
void holes(const Stack& s, std::vector<Finding>& out) {
    for (std::size_t u = 1; u < s.levels.size(); ++u) {
        const Level& upper = s.levels[u];
        const Level& lower = s.levels[u - 1];
        const auto& upHoles = upper.board.mountHoles;
        if (upHoles.empty()) continue;
        for (const auto& L : lower.board.mountHoles) {
            const AIBoardDefinition::MountHole* nearest = nullptr;
            double d = 0;
            for (const auto& U : upHoles) {
                const double e = distance(L.at, U.at);
                if (!nearest || e < d) {
                    nearest = &U;
                    d = e;
                }
            }
            // The pointer is set by now: upper boards without holes were skipped, and the first
            // hole is accepted whatever its distance.
            const auto& U = *nearest;
            const std::string subject = upper.id + ":" + U.id;
            // Up to 0.25 mm counts as aligned, and only then are diameters compared. From there to
            // 3 mm the holes are taken as a pair that missed, so (4, 4) under (5, 4) gets a
            // warning; farther apart they are treated as unrelated and nothing is said.
            if (d > 0.25 + kSlack && d <= 3 + kSlack) {
                out.push_back(finding(Severity::Warning, subject,
                                      "hole " + AIText::quoted(U.id) + " on " + label(upper) + " is " + mm(d) +
                                          " mm off hole " + AIText::quoted(L.id) + " on " + label(lower) +
                                          " — a standoff through both will not go in",
                                      "move it to (" + mm(L.at.x) + ", " + mm(L.at.y) +
                                          "), or say why the two boards are not on the same standoffs",
                                      "stack: holes misaligned"));
            } else if (d <= 0.25 + kSlack && std::fabs(U.diameterMm - L.diameterMm) > 0.3 + kSlack) {
                out.push_back(finding(Severity::Note, subject,
                                      "hole " + AIText::quoted(U.id) + " on " + label(upper) + " is Ø" +
                                          mm(U.diameterMm) + " over Ø" + mm(L.diameterMm) + " on " + label(lower) +
                                          " — fine for a stepped standoff, a mistake for a straight one",
                                      "", "stack: hole sizes differ"));
            }
        }
    }
}

// The result points into the level's own part list, so it holds only while that list is unchanged;
// null means the part is not pinned there.
const AIBoardDefinition::FixedPart* pinnedOn(const Level& l, const std::string& ref) {
    for (const auto& p : l.board.fixedParts)
        if (p.ref == ref) return &p;
    return nullptr;
}

// One half of a mate, resolved to its level.
struct Half {
    int index = -1;
    std::string ref;
};

void mates(const Stack& s, std::vector<Finding>& out) {
    for (const Mate& m : s.mates) {
        std::string loId, upId;
        Half lo, up;
        if (!splitEnd(m.lower, loId, lo.ref) || !splitEnd(m.upper, upId, up.ref)) continue;
        lo.index = indexOf(s, loId);
        up.index = indexOf(s, upId);
        // Pairs with a malformed half or an unknown level id are passed over without a finding,
        // which also keeps -1 from being used as an index below.
        if (lo.index < 0 || up.index < 0) continue;
        // A level moved since the pair was declared can put its "lower" half above: the
        // tower's order decides which board is under which.
        if (lo.index > up.index) std::swap(lo, up);
        const Level& loLevel = s.levels[static_cast<std::size_t>(lo.index)];
        const Level& upLevel = s.levels[static_cast<std::size_t>(up.index)];
        const auto* pl = pinnedOn(loLevel, lo.ref);
        // The upper half is looked up only once the lower is found, so with both unpinned the
        // finding names the lower one alone.
        const auto* pu = pl ? pinnedOn(upLevel, up.ref) : nullptr;
        if (!pl || !pu) {
            const std::string& ref = pl ? up.ref : lo.ref;
            const Level& where = pl ? upLevel : loLevel;
            out.push_back(finding(Severity::Warning, m.upper,
                                  "the connector pair " + m.lower + " / " + m.upper + " is declared, but " + ref +
                                      " is not pinned on " + label(where) +
                                      ", so nothing holds the two halves over each other",
                                  "pin both halves at the same x, y", "stack: mate unpinned"));
        } else if (const double d = distance(pl->at, pu->at); d > kMateTolerance + kSlack) {
            out.push_back(finding(Severity::Blocker, m.upper,
                                  lo.ref + " on " + label(loLevel) + " and " + up.ref + " on " + label(upLevel) +
                                      " are " + mm(d) + " mm apart seen from above — the pair cannot mate",
                                  "pin " + up.ref + " at (" + mm(pl->at.x) + ", " + mm(pl->at.y) + ")",
                                  "stack: mate misaligned"));
        }
        // Judged apart from the pinning above, so one pair can get both findings. Levels 0 and 2
        // give 2 - 0 - 1 = 1 board in between. The mated height is compared only for neighbours,
        // where a single spacer sets the distance.
        if (up.index > lo.index + 1) {
            out.push_back(finding(Severity::Warning, m.upper,
                                  "the connector pair " + m.lower + " / " + m.upper + " reaches past " +
                                      std::to_string(up.index - lo.index - 1) +
                                      " board(s) in between, which need a cutout or a pass-through header there",
                                  "", "stack: mate skips a level"));
        } else if (up.index == lo.index + 1 && m.heightMm > 0) {
            // NaN must become 0 here, because a comparison with NaN is false and the mismatch
            // would go unreported. A stated height of 8 over a gap of 10 is 2 mm off and blocks.
            const double gap = std::isnan(upLevel.gapMm) ? 0 : upLevel.gapMm;
            if (std::fabs(gap - m.heightMm) > kMateTolerance + kSlack)
                out.push_back(finding(Severity::Blocker, m.upper,
                                      "the connector pair " + m.lower + " / " + m.upper + " mates at " +
                                          mm(m.heightMm) + " mm board to board, but the gap under " + label(upLevel) +
                                          " is " + mm(gap) + " mm",
                                      "set " + upLevel.id + "'s gap to " + mm(m.heightMm) +
                                          " mm, or choose a connector pair of that height",
                                      "stack: mate height"));
        }
    }
}

} // namespace

// The early return for an empty stack is a precondition of the ceiling pass, not just a shortcut.
std::vector<Finding> check(const Stack& stack) {
    std::vector<Finding> out;
    if (stack.levels.empty()) return out;
    boardLint(stack, out);
    touching(stack, out);
    ceiling(stack, out);
    sharedFiles(stack, out);
    holes(stack, out);
    mates(stack, out);
    return out;
}

} // namespace AIBoardStack

#include <algorithm>

#include "board/board_definition.h"
#include "board/board_definition_detail.h"

namespace AIBoardDefinition {

namespace {

using detail::fourChars;
using detail::pointDistance;

void notClosed(std::vector<Finding>& findings, size_t count, double gap, double tolerance) {
    findings.push_back(Finding{
        Severity::Warning, "",
        "a chain of " + std::to_string(count) + " points never closed — its ends finish " + fourChars(gap) +
            " mm apart, past the " + fourChars(tolerance) + " mm join tolerance",
        "close the shape in the drawing, or raise the join tolerance past that gap", "stitch: chain did not close"});
}

// Joins `chain` to `current` by the way `kind` names, dropping the chain's meeting point.
void join(Ring& current, const Ring& chain, int kind) {
    switch (kind) {
    case 0:  // current end meets the chain's start
        current.insert(current.end(), chain.begin() + 1, chain.end());
        break;
    case 1:  // current end meets the chain's end
        current.insert(current.end(), chain.rbegin() + 1, chain.rend());
        break;
    case 2:  // current start meets the chain's end
        current.insert(current.begin(), chain.begin(), chain.end() - 1);
        break;
    default:  // current start meets the chain's start
        current.insert(current.begin(), chain.rbegin(), chain.rend() - 1);
        break;
    }
}

std::string wholeSize(const Ring& ring) {
    const AIGeom::Bounds b = detail::boundsOf(ring);
    return detail::wholeMm(b.maxX - b.minX) + " x " + detail::wholeMm(b.maxY - b.minY);
}

} // namespace

std::vector<Ring> stitch(const std::vector<Ring>& chains, double joinTolerance, std::vector<Finding>& findings) {
    std::vector<const Ring*> work;
    for (const Ring& c : chains)
        if (c.size() >= 2) work.push_back(&c);
    std::vector<bool> taken(work.size(), false);
    std::vector<Ring> rings;

    for (size_t seed = 0; seed < work.size(); ++seed) {
        if (taken[seed]) continue;
        taken[seed] = true;
        Ring current = *work[seed];
        for (;;) {
            double best = joinTolerance;
            int bestKind = -1;
            size_t bestChain = 0;
            for (size_t i = 0; i < work.size(); ++i) {
                if (taken[i]) continue;
                const Ring& c = *work[i];
                const double d[4] = {pointDistance(current.back(), c.front()), pointDistance(current.back(), c.back()),
                                     pointDistance(current.front(), c.back()),
                                     pointDistance(current.front(), c.front())};
                for (int k = 0; k < 4; ++k) {
                    if (d[k] <= best) {
                        best = d[k];
                        bestKind = k;
                        bestChain = i;
                    }
                }
            }
            if (bestKind < 0) break;
            double gap = pointDistance(current.front(), current.back());
            if (current.size() >= 4 && gap <= joinTolerance && gap <= best) break;
            taken[bestChain] = true;
            join(current, *work[bestChain], bestKind);
        }

        size_t count = current.size();
        double gap = pointDistance(current.front(), current.back());
        if (count >= 4 && gap <= joinTolerance) {
            Ring ring(current.begin(), current.end() - 1);
            if (ringArea(ring) > 0) {
                rings.push_back(std::move(ring));
                continue;
            }
            count = ring.size();
            gap = pointDistance(ring.front(), ring.back());
        }
        notClosed(findings, count, gap, joinTolerance);
    }
    return rings;
}

Definition fromRings(const std::vector<Ring>& rings, const std::string& source, const std::string& unit,
                     std::vector<Finding>& findings) {
    Definition def;
    def.source = source;
    def.sourceUnit = unit;

    std::vector<size_t> candidates;
    for (size_t i = 0; i < rings.size(); ++i)
        if (rings[i].size() >= 3 && ringArea(rings[i]) > 0) candidates.push_back(i);
    if (candidates.empty()) {
        findings.push_back(Finding{Severity::Blocker, "",
                                   "nothing in " + (source.empty() ? std::string("the file") : source) +
                                       " is a closed shape with area, so there is no board outline in it",
                                   "check the file exports closed paths, not open strokes",
                                   "fromRings: no closed shape"});
        return def;
    }

    size_t chosen = candidates[0];
    for (size_t i : candidates)
        if (ringArea(rings[i]) > ringArea(rings[chosen])) chosen = i;
    def.outline = rings[chosen];

    const std::string why = "from " + (source.empty() ? std::string("CAD import") : source);
    for (size_t i : candidates) {
        if (i == chosen) continue;
        const Ring& r = rings[i];
        bool inside = std::all_of(r.begin(), r.end(), [&](const Pt& p) { return ringContainsPoint(def.outline, p); });
        if (inside) {
            def.cutouts.push_back({"cut" + std::to_string(def.cutouts.size() + 1), r, why});
            continue;
        }
        findings.push_back(Finding{Severity::Warning, "",
                                   "a closed shape " + wholeSize(r) +
                                       " mm sits outside the board outline and was not imported — a second board on "
                                       "the same sheet, or an annotation drawn on the outline layer",
                                   "move it onto its own layer, or import it as its own board",
                                   "fromRings: shape outside the outline"});
    }
    def.hasOutline = true;
    std::vector<Finding> lint = check(def, {});
    findings.insert(findings.end(), lint.begin(), lint.end());
    return def;
}

} // namespace AIBoardDefinition

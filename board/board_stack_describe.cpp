/*
 * Puts a stack of boards into words: a summary line, then one line per level from the bottom up,
 * then the room left under the ceiling and the mates. describe drives it and calls levelLine for
 * each level, which takes its heights from bottomOf and topOf and joins the outline and hole texts
 * to them. Two geometric searches do the harder work: one recognises a round outline from its
 * points, the other finds the largest rectangle that four mounting holes make. Nothing here
 * changes the stack.
 */
#include "board/board_stack.h"

#include "board/board_stack_detail.h"

#include <algorithm>
#include <cmath>

namespace AIBoardStack {

using AIBoardDefinition::MountHole;
using AIBoardDefinition::Pt;
using detail::mm;

namespace {

// The diameter of the circle the ring traces, or 0 when it is not one: at least 12 points,
// all within 3% of their mean distance from the area centre, no edge cutting in by more
// than 10%.
double circleDiameter(const AIBoardDefinition::Ring& ring) {
    const std::size_t m = ring.size();
    if (m < 12) return 0;
    double a2 = 0, cx = 0, cy = 0;
    for (std::size_t k = 0; k < m; ++k) {
        // Shoelace sums: a2 is twice the signed area, and cx and cy carry the same sign, so the
        // centre comes out the same whichever way the ring winds. The area centre is sum / (6 *
        // area), hence the division by 3 * a2 below.
        const Pt p = ring[k], q = ring[(k + 1) % m];
        const double c = p.x * q.y - q.x * p.y;
        a2 += c;
        cx += (p.x + q.x) * c;
        cy += (p.y + q.y) * c;
    }
    // Written as a negated >= so that a NaN area is refused too, along with one too small to
    // divide by.
    if (!(std::fabs(a2) >= 1e-12)) return 0;
    cx /= 3 * a2;
    cy /= 3 * a2;
    double sum = 0, least = 0, most = 0;
    for (std::size_t k = 0; k < m; ++k) {
        const double r = std::hypot(ring[k].x - cx, ring[k].y - cy);
        sum += r;
        least = k == 0 ? r : std::min(least, r);
        most = k == 0 ? r : std::max(most, r);
    }
    const double r = sum / static_cast<double>(m);
    if (!(r > 0) || (most - least) / r > 0.03) return 0;
    for (std::size_t k = 0; k < m; ++k) {
        const Pt p = ring[k], q = ring[(k + 1) % m];
        const double d = std::hypot((p.x + q.x) / 2 - cx, (p.y + q.y) / 2 - cy);
        // Points can all sit at one radius while a long edge between two of them cuts across the
        // circle. Neighbours 30 degrees apart put the edge's midpoint at 0.966 r, which passes; 60
        // degrees apart gives 0.866 r, 13% in, which does not.
        if ((r - d) / r > 0.1) return 0;
    }
    return 2 * r;
}

std::string shapeText(const AIBoardDefinition::Definition& b) {
    if (!b.hasOutline || b.outline.size() < 3) return "no outline yet";
    // The round test must come first, because width by height would print a circle as a square.
    if (const double d = circleDiameter(b.outline); d > 0) return "round Ø" + mm(d) + " mm";
    return mm(b.width()) + " x " + mm(b.height()) + " mm";
}

double span(Pt a, Pt b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The sides of a rectangle whose diagonals are p-q and r-s, or false.
bool rectangle(Pt p, Pt q, Pt r, Pt s, Pt sideFrom, Pt sideTo1, Pt sideTo2, double& side1, double& side2) {
    const double d1 = span(p, q), d2 = span(r, s);
    if (!(d1 >= 1)) return false;
    const Pt m1{(p.x + q.x) / 2, (p.y + q.y) / 2}, m2{(r.x + s.x) / 2, (r.y + s.y) / 2};
    // Diagonals that share a midpoint make a parallelogram, and equal length makes it a rectangle.
    // No axis is involved, so a rotated hole pattern is found too. Both tolerances are 0.05 mm.
    if (!(span(m1, m2) <= 0.05) || !(std::fabs(d1 - d2) <= 0.05)) return false;
    side1 = span(sideFrom, sideTo1);
    side2 = span(sideFrom, sideTo2);
    return true;
}

// Of four holes A, B, C, D: the two diagonals, then the two sides from A.
constexpr int kPairings[3][6] = {{0, 1, 2, 3, 2, 3}, {0, 2, 1, 3, 1, 3}, {0, 3, 1, 2, 1, 2}};

std::string levelLine(const Stack& s, std::size_t i) {
    const Level& l = s.levels[i];
    const auto& b = l.board;
    std::string line = l.id + " \"" + l.name + "\"";
    if (l.id == s.active) line += " [active]";
    line += " -> " + (l.pcb.empty() ? std::string("no PCB bound") : l.pcb);
    const double bottom = bottomOf(s, i), top = topOf(s, i);
    line += " | z " + mm(bottom) + " to " + mm(top);
    // Heights count from the base; model heights add baseModelZ and appear only when a base is
    // named.
    if (!s.base.empty()) line += " (model z " + mm(s.baseModelZ + bottom) + " to " + mm(s.baseModelZ + top) + ")";
    line += " (spacer " + mm(l.gapMm) + " below, " +
            (b.thicknessMm > 0 ? mm(b.thicknessMm) + " mm thick" : std::string("thickness unstated")) + ") | ";
    line += shapeText(b);
    line += " | holes: " + holePattern(b.mountHoles);
    if (!b.cutouts.empty()) line += " | " + std::to_string(b.cutouts.size()) + " cutout(s)";
    if (!b.keepouts.empty()) line += " | " + std::to_string(b.keepouts.size()) + " keepout(s)";
    if (!b.fixedParts.empty()) line += " | " + std::to_string(b.fixedParts.size()) + " pinned part(s)";
    // assigned maps a part's reference to a level id, so the count for one level has to go through
    // the values.
    const auto put = std::count_if(s.assigned.begin(), s.assigned.end(),
                                   [&](const auto& entry) { return entry.second == l.id; });
    if (put > 0) line += " | " + std::to_string(put) + " BOM part(s) put on it";
    if (!l.source.empty()) line += " | from " + l.source;
    return line + "\n";
}

} // namespace

std::string holePattern(const std::vector<MountHole>& holes) {
    if (holes.empty()) return "no holes";
    double least = holes[0].diameterMm, most = holes[0].diameterMm;
    for (const MountHole& h : holes) {
        least = std::min(least, h.diameterMm);
        most = std::max(most, h.diameterMm);
    }
    // Diameters less than 0.05 mm apart read as one size; 2.7 and 3.2 print as a range.
    std::string text = std::to_string(holes.size()) + " x " +
                       (most - least < 0.05 ? "Ø" + mm(least) : "Ø" + mm(least) + "–" + mm(most));

    // Twelve holes give 495 groups of four, each tried in three pairings. The cap keeps that
    // bounded; holes past the twelfth count in the total but not in the search.
    const std::size_t m = std::min<std::size_t>(holes.size(), 12);
    bool found = false;
    double bestArea = 0, bestLong = 0, bestShort = 0;
    for (std::size_t a = 0; a < m; ++a)
        for (std::size_t b = a + 1; b < m; ++b)
            for (std::size_t c = b + 1; c < m; ++c)
                for (std::size_t d = c + 1; d < m; ++d) {
                    const Pt P[4] = {holes[a].at, holes[b].at, holes[c].at, holes[d].at};
                    for (const auto& k : kPairings) {
                        double s1 = 0, s2 = 0;
                        // Holes at (0,0), (60,0), (60,40), (0,40) match on the second pairing:
                        // diagonals 0-2 and 1-3 are both 72.11 long and meet at (30,20), and the
                        // sides from hole 0 are 60 and 40.
                        if (!rectangle(P[k[0]], P[k[1]], P[k[2]], P[k[3]], P[0], P[k[4]], P[k[5]], s1, s2)) continue;
                        // The largest rectangle wins, and on equal areas the first one found
                        // stays.
                        if (!found || s1 * s2 > bestArea) {
                            found = true;
                            bestArea = s1 * s2;
                            bestLong = std::max(s1, s2);
                            bestShort = std::min(s1, s2);
                        }
                    }
                }
    if (found) text += (holes.size() > 4 ? ", 4 of them on " : " on ") + mm(bestLong) + " x " + mm(bestShort) + " mm";
    return text;
}

std::string describe(const Stack& stack) {
    const std::size_t n = stack.levels.size();
    if (n == 0) {
        std::string s = "STACK: no boards yet";
        if (stack.ceilingMm > 0) s += " (ceiling " + mm(stack.ceilingMm) + " mm above the base)";
        return s + "\n";
    }
    std::string s = "STACK: " + std::to_string(n) + " board(s), bottom first. z is from the base";
    if (!stack.base.empty()) s += " (" + stack.base + ", model z " + mm(stack.baseModelZ) + ")";
    s += "; ceiling " + (stack.ceilingMm > 0 ? mm(stack.ceilingMm) + " mm" : std::string("not stated")) + ".\n";
    for (std::size_t i = 0; i < n; ++i) s += levelLine(stack, i);
    if (stack.ceilingMm > 0) {
        const Level& top = stack.levels.back();
        // The early return for an empty stack makes back() and n - 1 valid here. The figure goes
        // negative when the boards rise past the ceiling: ceiling 20 and top 23 give -3.
        s += "above " + top.id + ": " + mm(stack.ceilingMm - topOf(stack, n - 1)) + " mm to the ceiling\n";
    }
    for (const Mate& m : stack.mates) {
        s += "MATE " + m.lower + " <-> " + m.upper;
        s += m.heightMm > 0 ? " at " + mm(m.heightMm) + " mm" : std::string(" (height unstated)");
        if (!m.why.empty()) s += " — " + m.why;
        s += "\n";
    }
    return s;
}

} // namespace AIBoardStack

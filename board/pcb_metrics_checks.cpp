// Placement checks: overlaps, graphics over parts, parts under carriers, the board edge,
// mounting drills and the room smaller packages would free.

#include "board/pcb_metrics.h"

#include "board/pcb_metrics_detail.h"
#include "board/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace AIPcbMetrics {

using namespace detail;

namespace {

bool boxesOverlap(const Part& a, const Part& b) {
    return a.minX < b.maxX && b.minX < a.maxX && a.minY < b.maxY && b.minY < a.maxY;
}

// Tests against the outline's box, not the ring `edge`. The 1e-9 slack keeps a point lying exactly
// on the border inside despite rounding.
bool insideOutline(const Board& board, double x, double y) {
    return board.outlineMinX - 1e-9 <= x && x <= board.outlineMaxX + 1e-9 && board.outlineMinY - 1e-9 <= y &&
           y <= board.outlineMaxY + 1e-9;
}

// Checking the courtyard's corners is enough because the outline is a box: a ring whose corners
// are all inside it cannot leave it between them.
bool bodyLeaves(const Board& board, const Part& part) {
    for (const Point& p : courtyard(part))
        if (!insideOutline(board, p.first, p.second)) return true;
    return false;
}

// A part without pads gives false, so it never earns the overhang allowance. Two opposite corners
// settle each pad, since both the pad box and the outline are axis-parallel.
bool padsInside(const Board& board, const Part& part) {
    if (part.pads.empty()) return false;
    for (const Pad& pad : part.pads) {
        double x0, y0, x1, y1;
        padBox(part, pad, x0, y0, x1, y1);
        if (!insideOutline(board, x0, y0) || !insideOutline(board, x1, y1)) return false;
    }
    return true;
}

bool mayOverhang(const Board& board, const Part& part) {
    return isEdgeMount(part) || board.overhangRefs.count(part.ref) != 0;
}

// Adds to `out` without clearing it, so callers can gather several parts. Only round holes count:
// a pad with either slot dimension set is skipped, as is one without a positive drill.
void appendDrills(const Part& part, std::vector<AIBoardDefinition::PartDrill>& out) {
    for (const Pad& pad : part.pads) {
        if (!(pad.drill > 0) || pad.slotWidth > 0 || pad.slotHeight > 0) continue;
        const Point c = partPoint(part, pad.dx, pad.dy);
        out.push_back({part.ref, {c.first, c.second}, pad.drill});
    }
}

double partArea(const Part& p) {
    const double w = p.hasCourtyard ? p.courtyardX2 - p.courtyardX1 : p.maxX - p.minX;
    const double h = p.hasCourtyard ? p.courtyardY2 - p.courtyardY1 : p.maxY - p.minY;
    return std::max(w * h, 0.0);
}

// The imperial chip code in a footprint name as a number, or 0 when none stands alone.
// "R_0603_1608Metric" gives 603. With several codes in one name the order of kSizes decides, not
// their place in the text.
int chipSize(const std::string& footprint) {
    static constexpr int kSizes[] = {201, 402, 603, 805, 1206, 1210, 1812, 2010, 2512};
    const std::string f = AIText::upper(footprint);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (int size : kSizes) {
        // Padding to four digits restores the leading zero the table drops: 402 is searched as
        // "0402".
        char code[8];
        std::snprintf(code, sizeof code, "%04d", size);
        for (std::size_t at = f.find(code); at != std::string::npos; at = f.find(code, at + 1)) {
            // A digit on either side means the code is part of a longer number: "10402" is no
            // 0402. The search then resumes one character further on.
            const bool before = at > 0 && digit(f[at - 1]);
            const bool after = at + 4 < f.size() && digit(f[at + 4]);
            if (!before && !after) return size;
        }
    }
    return 0;
}

// Whole-number text as formatted printing with no decimals writes it.
std::string whole(double v) { return AIText::fixed(v, 0); }

} // namespace

// Each pair is tested once, the earlier part first. A carrier is compared only with other
// carriers, so a chip in its socket is no overlap here; partsUnderCarriers reports mixed pairs.
// Courtyards decide when both count, otherwise pad copper does, and a pair lacking pads on either
// side is then passed over.
std::vector<RefPair> overlappingParts(const Board& board, double gap) {
    std::vector<RefPair> out;
    const std::vector<Part>& parts = board.parts;
    std::vector<char> carrier(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) carrier[i] = isCarrier(parts[i]);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Part& a = parts[i];
        if (a.graphic) continue;
        std::vector<Ring> piecesA;
        bool builtA = false;
        for (std::size_t j = i + 1; j < parts.size(); ++j) {
            const Part& b = parts[j];
            if (carrier[i] != carrier[j] || b.graphic || a.layer != b.layer || !boxesOverlap(a, b)) continue;
            bool clash = false;
            if (a.courtyardCounts && b.courtyardCounts) {
                clash = courtyardsClash(a, b, gap);
            } else if (!a.pads.empty() && !b.pads.empty()) {
                // Built at the first pair that needs it and reused for every later j, as `a` does
                // not change in the inner loop.
                if (!builtA) {
                    piecesA = padPieces(a);
                    builtA = true;
                }
                const std::vector<Ring> piecesB = padPieces(b);
                // One index serves both pads and pieces, so padPieces has to return one ring per
                // pad, in pad order.
                for (std::size_t p = 0; p < a.pads.size() && !clash; ++p)
                    for (std::size_t q = 0; q < b.pads.size() && !clash; ++q) {
                        const std::string& net = a.pads[p].net;
                        // Pads of one named net may touch. Two pads without a net are still
                        // compared, since empty names do not show a connection.
                        if (!net.empty() && net == b.pads[q].net) continue;
                        clash = convexClash(piecesA[p], piecesB[q], gap);
                    }
            }
            if (clash) out.emplace_back(a.ref, b.ref);
        }
    }
    return out;
}

std::vector<RefPair> graphicsOverParts(const Board& board) {
    std::vector<RefPair> out;
    for (const Part& g : board.parts) {
        if (!g.graphic || !g.hasDrawing) continue;
        // The graphic's drawing box stands in as the courtyard of a copy, which lets
        // courtyardsClash judge it like a part. Its own courtyard polygons are cleared so they
        // cannot outweigh the drawing.
        Part copy = g;
        copy.courtyardX1 = g.drawingX1;
        copy.courtyardY1 = g.drawingY1;
        copy.courtyardX2 = g.drawingX2;
        copy.courtyardY2 = g.drawingY2;
        copy.hasCourtyard = true;
        copy.courtyardPolygons.clear();
        const Ring corners = courtyard(copy);
        // The copied extent described the original part, so it is rebuilt from the drawing's
        // corners, starting inverted so that the first corner sets all four sides.
        copy.minX = copy.minY = 1e300;
        copy.maxX = copy.maxY = -1e300;
        for (const Point& p : corners) {
            copy.minX = std::min(copy.minX, p.first);
            copy.minY = std::min(copy.minY, p.second);
            copy.maxX = std::max(copy.maxX, p.first);
            copy.maxY = std::max(copy.maxY, p.second);
        }
        for (const Part& r : board.parts) {
            // Compared by address, because references may repeat.
            if (&r == &g || r.graphic) continue;
            // The negative gap asks for a real overlap, so outlines that merely touch are not
            // reported.
            if (courtyardsClash(copy, r, -0.02)) out.emplace_back(g.ref, r.ref);
        }
    }
    return out;
}

// The carrier comes first in each pair. Two carriers are never paired here.
std::vector<RefPair> partsUnderCarriers(const Board& board) {
    std::vector<RefPair> out;
    std::vector<char> carrier(board.parts.size());
    for (std::size_t i = 0; i < board.parts.size(); ++i) carrier[i] = isCarrier(board.parts[i]);
    for (std::size_t i = 0; i < board.parts.size(); ++i) {
        if (!carrier[i]) continue;
        for (std::size_t j = 0; j < board.parts.size(); ++j)
            if (j != i && !carrier[j] && courtyardsClash(board.parts[i], board.parts[j], -0.02))
                out.emplace_back(board.parts[i].ref, board.parts[j].ref);
    }
    return out;
}

std::vector<std::string> partsOutsideBoard(const Board& board) {
    std::vector<std::string> out;
    // Without a known outline nothing can be outside, so the list is empty.
    if (!board.hasOutline) return out;
    for (const Part& part : board.parts) {
        if (!bodyLeaves(board, part)) continue;
        // Such a part is listed by partsOverhangingEdge instead, which applies these same tests;
        // no part lands in both lists.
        if (mayOverhang(board, part) && padsInside(board, part)) continue;
        if (isMountingHole(part)) {
            std::vector<AIBoardDefinition::PartDrill> drills;
            appendDrills(part, drills);
            // A mounting hole is judged by its drills, not its courtyard: a 3.2 mm hole at x = 3
            // must fit from 1.4 to 4.6. The emptiness check matters because all_of is true for an
            // empty list.
            const bool inside = !drills.empty() && std::all_of(drills.begin(), drills.end(), [&](const auto& d) {
                const double r = d.diameterMm / 2;
                return insideOutline(board, d.at.x - r, d.at.y - r) && insideOutline(board, d.at.x + r, d.at.y + r);
            });
            if (inside) continue;
        }
        out.push_back(part.ref);
    }
    return out;
}

std::vector<std::string> partsOverhangingEdge(const Board& board) {
    std::vector<std::string> out;
    if (!board.hasOutline) return out;
    for (const Part& part : board.parts)
        if (bodyLeaves(board, part) && mayOverhang(board, part) && padsInside(board, part)) out.push_back(part.ref);
    return out;
}

std::vector<AIBoardDefinition::PartDrill> mountingDrills(const Board& board) {
    std::vector<AIBoardDefinition::PartDrill> out;
    for (const Part& part : board.parts)
        if (isMountingHole(part)) appendDrills(part, out);
    return out;
}

std::string roomFromSmallerPackages(const Board& board, const std::vector<std::string>& refs) {
    if (refs.empty()) return {};
    const std::set<std::string> unplaced(refs.begin(), refs.end());
    double u = 0, chipArea = 0, as0402 = 0;
    unsigned chips = 0;
    std::vector<std::pair<double, const Part*>> large;
    for (const Part& part : board.parts) {
        if (part.graphic) continue;
        const double a = partArea(part);
        if (unplaced.count(part.ref)) u += a;
        const int k = chipSize(part.footprint);
        // Each 0402 is reckoned at 2 mm2, so only chips above that area can free room. Three 0603
        // of 5 mm2 give 15 now, 6 as 0402 and 9 freed.
        if (k > 402 && a > 2) {
            ++chips;
            chipArea += a;
            as0402 += 2;
        } else if (!isConnector(part) && !isCarrier(part) && k == 0 && !isMountingHole(part)) {
            large.emplace_back(a, &part);
        }
    }
    // Stable, so parts of equal area keep their board order and the text stays repeatable.
    std::stable_sort(large.begin(), large.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    std::map<std::string, int> footprintUse;
    for (const Part& part : board.parts) ++footprintUse[part.footprint];

    std::string text = std::to_string(refs.size()) + " part(s) found no room (" + whole(u) + " mm2 of courtyard).";
    if (chips > 0)
        text += " " + std::to_string(chips) + " chip part(s) larger than 0402 take " + whole(chipArea) +
                " mm2; as 0402, where the value and rating exist in it, about " + whole(as0402) + " mm2 \xE2\x80\x94 " +
                whole(chipArea - as0402) + " mm2 freed.";
    int written = 0;
    for (const auto& [area, part] : large) {
        // A footprint used more than eight times on the board is passed over without using up one
        // of the four places.
        if (footprintUse[part->footprint] > 8) continue;
        text += written == 0 ? " Largest parts that are not connectors: " : ", ";
        text += part->ref + " (" + part->footprint + ", " + whole(area) + " mm2)";
        if (++written == 4) break;
    }
    if (written > 0) text += ".";
    text += " Smaller packages are a BOM change: ask for them in the design chat, then Update PCB and lay out again.";
    return text;
}

} // namespace AIPcbMetrics

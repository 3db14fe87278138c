// Pose legality: the one definition of where a part may stand. Outline (with its edge-mount,
// pinned and mounting-hole exceptions), keepouts, headroom and keepout ceilings, other
// parts' courtyards, through-hole pins from the other side and the pins of a module above.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "board/geom.h"
#include "place/placer.h"
#include "place/placer_detail.h"
#include "rules/pcb_roles.h"

namespace AIPcbPlacer::detail {

namespace {

using AIBoardDefinition::Pt;
using AIPcbMetrics::Board;
using AIPcbMetrics::Pad;
using AIPcbMetrics::Part;

// Decides whether a part may stand at its pose and answers with the first problem's text, or an
// empty string. positionProblem is the widest check: it runs shapeProblem, then compares the part
// with the others on the board. shapeProblem asks for height, outline, the definition's keepouts
// and the board's rule areas in that order, so an earlier problem hides a later one. The part
// tested is passed apart from the board, which is only read, so a trial pose can be judged while
// the board still holds the old one.
bool drilled(const Pad& pad) { return pad.throughHole || pad.drill > 0; }
// Wider than drilled: copper on the other side counts even without a hole. Clashes between parts
// on opposite sides use this test, while keepouts and rule areas use the narrower one.
bool passesBoard(const Pad& pad) { return drilled(pad) || pad.otherSide; }

bool hasThroughPins(const Part& part) {
    for (const Pad& pad : part.pads)
        if (passesBoard(pad)) return true;
    return false;
}

bool hasDrilledPad(const Part& part) {
    for (const Pad& pad : part.pads)
        if (drilled(pad)) return true;
    return false;
}

AIGeom::Bounds padBoxOf(const Part& part, const Pad& pad) {
    AIGeom::Bounds b;
    AIPcbMetrics::padBox(part, pad, b.minX, b.minY, b.maxX, b.maxY);
    return b;
}

std::vector<Pt> ringOf(const AIGeom::Bounds& b) {
    // The corners go round the box in turn, so that neighbouring points form its edges; any other
    // order would give a ring that crosses itself.
    return {{b.minX, b.minY}, {b.maxX, b.minY}, {b.maxX, b.maxY}, {b.minX, b.maxY}};
}

// A pad box overlaps a part box grown by the gap; strict on all four sides.
bool overlaps(const AIGeom::Bounds& a, const Part& b, double gap) {
    // With a gap of 0.5, a pad ending at x = 5 and a part starting at 5.5 just touch and do not
    // count as overlapping.
    return a.maxX + gap > b.minX && b.maxX + gap > a.minX && b.maxY + gap > a.minY && a.maxY + gap > b.minY;
}

std::string heightText(const std::string& ref, double height, double room, const char* side) {
    return ref + " stands " + AIText::fixed(height, 1) + " mm and the case leaves " + AIText::fixed(room, 1) +
           " mm on the " + side + " side";
}

bool inOpening(const AIBoardDefinition::Definition& def, const Part& part) {
    const Pt corners[4] = {{part.minX, part.minY}, {part.maxX, part.minY}, {part.maxX, part.maxY}, {part.minX, part.maxY}};
    for (const AIBoardDefinition::Opening& o : def.openings) {
        if (o.ring.size() < 3) continue;
        // All four corners must lie in the same opening; a part spread over two openings is not
        // excused.
        bool all = true;
        for (const Pt& c : corners) all = all && AIBoardDefinition::ringContainsPoint(o.ring, c);
        if (all) return true;
    }
    return false;
}

// The part's own drills all stand inside the outline, clear of it by their radius.
bool drillsInside(const AIBoardDefinition::Definition& def, const Part& part) {
    // A board holding just this part makes mountingDrills report this part's drills and no others.
    Board alone;
    alone.parts.push_back(part);
    const std::vector<AIBoardDefinition::PartDrill> drills = AIPcbMetrics::mountingDrills(alone);
    // Without this, a part with no drills would pass the loop untested and be let over the edge.
    if (drills.empty()) return false;
    // A 3 mm drill needs its centre inside the outline and at least 1.5 mm from it; exactly 1.5 mm
    // passes.
    for (const AIBoardDefinition::PartDrill& d : drills)
        if (!AIBoardDefinition::ringContainsPoint(def.outline, d.at) ||
            AIBoardDefinition::distanceToRing(def.outline, d.at) < d.diameterMm / 2)
            return false;
    return true;
}

std::string keepoutProblem(const AIBoardDefinition::Definition& def, const Part& part) {
    const int side = sideOf(part);
    // The wire pad question depends on the part alone, so it is asked at the first "tab-" keepout
    // that bars parts and the answer kept for the rest.
    bool wirePad = false, wirePadKnown = false;
    const bool throughHole = hasDrilledPad(part);
    for (const AIBoardDefinition::Keepout& k : def.keepouts) {
        if (!k.noParts) continue;
        // rfind from position 0 matches only at the start, so this is a prefix test. Solder wire
        // pads may stand in these keepouts; other parts may not.
        if (k.id.rfind("tab-", 0) == 0) {
            if (!wirePadKnown) {
                wirePad = AIPcbRoles::solderWirePad(part);
                wirePadKnown = true;
            }
            if (wirePad) continue;
        }
        // An empty layer list holds parts on either side. Otherwise the part's own side must be
        // listed, or, for a drilled part, either outer layer. A list of inner layers alone holds
        // no part, since sideOf gives only top or bottom.
        if (!k.layers.empty()) {
            const auto holds = [&](int l) { return std::find(k.layers.begin(), k.layers.end(), l) != k.layers.end(); };
            if (!holds(side) && !(throughHole && (holds(AIPcbMetrics::kTopLayer) || holds(AIPcbMetrics::kBottomLayer))))
                continue;
        }
        if (!boxTouchesRing(part, k.ring)) continue;
        std::string text = part.ref + " would land in keepout \"" + k.id + "\"";
        if (!k.why.empty()) text += " (" + k.why + ")";
        return text;
    }
    return {};
}

std::vector<Pt> ptsOf(const AIPcbMetrics::Ring& ring) {
    std::vector<Pt> out;
    for (const AIPcbMetrics::Point& p : ring) out.push_back({p.first, p.second});
    return out;
}

AIGeom::Bounds boundsOf(const AIPcbMetrics::Ring& ring) {
    AIGeom::Bounds b;
    for (const AIPcbMetrics::Point& p : ring) b.grow(p.first, p.second);
    return b;
}

// A rule area that bars parts on `layer` holds the parts on that side, and drilled ones on both
// when it is an outer layer.
bool onAreaLayer(const Part& part, int layer) {
    const bool outer = layer == AIPcbMetrics::kTopLayer || layer == AIPcbMetrics::kBottomLayer;
    // An inner layer never matches here, because sideOf gives only the top or the bottom layer, so
    // a rule area on one bars no part.
    return layer == sideOf(part) || (outer && hasDrilledPad(part));
}

std::string ruleAreaProblem(const Board& board, const Part& part) { return ruleAreaClash(board, part).text; }

// Pads of a part whose copper may reach past the outline must stay on the board.
std::string padsOffBoard(const AIBoardDefinition::Definition& def, const Part& part, bool pinned) {
    std::vector<std::string> names;
    double worst = 0;
    for (const Pad& pad : part.pads) {
        const std::vector<Pt> ring = ringOf(padBoxOf(part, pad));
        if (AIBoardDefinition::containsRing(def, ring)) continue;
        // One pad off the board is enough to refuse a part that is free to move. For a pinned part
        // the loop goes on, so that the text can name the pads concerned and the furthest reach.
        if (!pinned) return part.ref + " would not be wholly on the board";
        names.push_back(pad.name.empty() ? "?" : pad.name);
        // Only corners outside the outline are measured. A pad that failed with its corners all
        // inside adds nothing, so worst can stay 0, and the text then leaves out the distance.
        for (const Pt& c : ring)
            if (!AIBoardDefinition::ringContainsPoint(def.outline, c))
                worst = std::max(worst, AIBoardDefinition::distanceToRing(def.outline, c));
    }
    if (names.empty()) return {};
    std::string list;
    // At most eight names are written out: 11 pads give the first 8 and "and 3 more".
    for (std::size_t i = 0; i < names.size() && i < 8; ++i) list += (i ? ", " : "") + names[i];
    if (names.size() > 8) list += " and " + std::to_string(names.size() - 8) + " more";
    std::string text = part.ref + " is pinned with the copper of pad" + (names.size() >= 2 ? "s " : " ") + list +
                       " off the board";
    if (worst > 0) text += " (up to " + AIText::fixed(worst, 2) + " mm past the edge)";
    return text;
}

bool placedByDrawing(const AIBoardDefinition::Definition& def, const Part& a, const Part& b) {
    // Both parts must be placed by the drawing for their clash to be passed over; one alone is
    // still checked against the other.
    return AIBoardDefinition::placedByDrawing(def, a.ref) && AIBoardDefinition::placedByDrawing(def, b.ref);
}

} // namespace

bool isPinned(const AIBoardDefinition::Definition& def, const std::string& ref) {
    for (const AIBoardDefinition::FixedPart& f : def.fixedParts)
        if (f.ref == ref) return true;
    return false;
}

namespace {

bool cornersTouchRing(const std::vector<Pt>& corners, const std::vector<Pt>& ring) {
    // Three tests are needed. Corners in the ring catch a part inside the area, ring points in the
    // corners catch an area inside the part, and crossing edges catch two long shapes laid as a
    // cross, where neither holds a corner of the other.
    for (const Pt& c : corners)
        if (AIBoardDefinition::ringContainsPoint(ring, c)) return true;
    for (const Pt& p : ring)
        if (AIBoardDefinition::ringContainsPoint(corners, p)) return true;
    return AIBoardDefinition::ringsIntersect(corners, ring);
}

} // namespace

bool boxTouchesRing(const Part& part, const std::vector<Pt>& ring) { return cornersTouchRing(cornersOf(part), ring); }

bool boxTouchesRing(const Part& part, const std::vector<Pt>& ring, const AIGeom::Bounds& ringBox) {
    const std::vector<Pt> corners = cornersOf(part);
    AIGeom::Bounds box;
    for (const Pt& c : corners) box.grow(c.x, c.y);
    // Wider than the contain test's edge band (0.0001 mm), so that the answer is the same.
    if (!box.inflated(0.001).overlaps(ringBox)) return false;
    return cornersTouchRing(corners, ring);
}

// The board's rule areas that bar parts hold the parts on their side (a drilled part stands on
// both) whose box touches their ring; a footprint's own rule area holds other parts, not it,
// and goes with it: carried to the pose tested, it holds the board's other parts out.
AreaClash ruleAreaClash(const Board& board, const Part& part) {
    const Part* standing = nullptr; // the part where the board has it
    for (std::size_t a = 0; a < board.keepouts.size(); ++a) {
        const Board::Keepout& k = board.keepouts[a];
        if (!k.barsParts || k.ring.size() < 3) continue;
        if (!AIPcbMetrics::ownArea(k, part)) {
            if (onAreaLayer(part, k.layer) && boxTouchesRing(part, ptsOf(k.ring), boundsOf(k.ring)))
                return {k.part, part.ref, part.ref + " would land in a rule area that bars parts", static_cast<int>(a),
                        part.id};
            continue;
        }
        // Looked up at the first own area and kept for the next ones, as the standing pose is the
        // same for them all.
        if (!standing)
            for (const Part& q : board.parts)
                if (!standing && AIPcbMetrics::samePart(q, part)) standing = &q;
        // A part that is not on the board has no earlier pose to carry the area from, so its own
        // area is passed over.
        if (!standing) continue;
        // The area moves from the standing pose to the tested one. Its layer may change when the
        // part is turned over, so the loop below asks for the carried area's layer and not the
        // stored one.
        const Board::Keepout there = carriedArea(k, *standing, part, board.copperLayers);
        const std::vector<Pt> ring = ptsOf(there.ring);
        const AIGeom::Bounds ringBox = boundsOf(there.ring);
        for (const Part& q : board.parts)
            if (!AIPcbMetrics::samePart(q, part) && !q.graphic && onAreaLayer(q, there.layer) &&
                boxTouchesRing(q, ring, ringBox))
                return {part.ref, q.ref, part.ref + " would bring its rule area that bars parts over " + q.ref,
                        static_cast<int>(a), q.id};
    }
    return {};
}

std::string heightProblem(const AIBoardDefinition::Definition& def, const Part& part) {
    // A height of zero or less, or NaN, sets no demand on headroom, so such a part passes here.
    if (!(part.height > 0) || part.graphic) return {};
    const double h = part.height;
    if (part.layer == AIPcbMetrics::kBottomLayer) {
        const double room = def.bottomHeadroomMm();
        // A room of 0 or less means no limit is applied. The 1e-6 lets a part exactly as tall as
        // the room pass despite rounding.
        if (room > 0 && h > room + 1e-6) return heightText(part.ref, h, room, "bottom");
    } else {
        const double room = def.topHeadroomMm();
        // Only on the top side does standing wholly in an opening of the case lift the headroom
        // limit; the keepout ceilings below still apply.
        if (room > 0 && h > room + 1e-6 && !inOpening(def, part)) return heightText(part.ref, h, room, "top");
    }
    const int side = sideOf(part);
    for (const AIBoardDefinition::Keepout& k : def.keepouts) {
        const double c = k.ceilingMm;
        // noParts is not asked, so a keepout can limit height without barring parts altogether.
        if (!(c > 0) || !(h > c + 1e-6) || k.ring.size() < 3) continue;
        // Unlike in keepoutProblem, drilled pads do not matter here: the height is measured on the
        // part's own side, so only that layer counts.
        if (!k.layers.empty() && std::find(k.layers.begin(), k.layers.end(), side) == k.layers.end()) continue;
        if (!boxTouchesRing(part, k.ring)) continue;
        return part.ref + " stands " + AIText::fixed(h, 1) + " mm under \"" + (k.why.empty() ? k.id : k.why) +
               "\", which leaves " + AIText::fixed(c, 1) + " mm";
    }
    return {};
}

std::string shapeProblem(const Board& board, const AIBoardDefinition::Definition& def, const Part& part,
                         bool pinned) {
    std::string text = heightProblem(def, part);
    if (!text.empty()) return text;
    if (!def.hasOutline || def.outline.size() < 3) {
        // With no usable outline in the definition, the board's own bounding box stands in for it.
        // A part flush with the boundary is accepted.
        if (board.hasOutline && (part.minX < board.outlineMinX || part.maxX > board.outlineMaxX ||
                                 part.minY < board.outlineMinY || part.maxY > board.outlineMaxY))
            return part.ref + " would leave the board's boundary";
        return ruleAreaProblem(board, part);
    }
    if (!AIBoardDefinition::containsRing(def, cornersOf(part))) {
        const bool hasPads = !part.pads.empty();
        // A courtyard may pass the edge in three cases: a pinned part with pads, an edge-mount
        // part with pads, or a mounting hole whose drills stay inside. Being pinned does not
        // excuse a part that has no pads.
        const bool overhang = (pinned && hasPads) || (!pinned && hasPads && AIPcbMetrics::isEdgeMount(part)) ||
                              (AIPcbMetrics::isMountingHole(part) && drillsInside(def, part));
        if (!overhang) return part.ref + " would not be wholly on the board";
        // The allowance covers the body only; the copper must still be on the board, even for a
        // pinned part. A mounting hole without pads passes this step, its drills having been
        // checked already.
        text = padsOffBoard(def, part, pinned);
        if (!text.empty()) return text;
    }
    text = keepoutProblem(def, part);
    return text.empty() ? ruleAreaProblem(board, part) : text;
}

std::string positionProblem(const Board& board, const AIBoardDefinition::Definition& def, const Part& part,
                            double gap, bool pinned) {
    std::string text = shapeProblem(board, def, part, pinned);
    if (!text.empty()) return text;
    const bool throughPins = hasThroughPins(part);
    const bool carrier = AIPcbMetrics::isCarrier(part);
    const int side = sideOf(part);
    for (const Part& q : board.parts) {
        // A part on the same side whose box stays clear of this one's cannot clash with it.
        const bool sameSide = sideOf(q) == side;
        if (sameSide && !(part.minX < q.maxX + gap && q.minX < part.maxX + gap && part.minY < q.maxY + gap &&
                          q.minY < part.maxY + gap))
            continue;
        // The board may still hold the tested part at its old pose; without the samePart test it
        // would clash with itself.
        if (AIPcbMetrics::samePart(q, part) || q.graphic || part.graphic || placedByDrawing(def, part, q)) continue;
        // Courtyards on opposite sides may overlap freely; only pads that reach through matter.
        // They are tested both ways, this part's pads against the other's box and then the other's
        // pads against this one's.
        if (!sameSide) {
            if (throughPins)
                for (const Pad& pad : part.pads)
                    if (passesBoard(pad) && overlaps(padBoxOf(part, pad), q, gap))
                        return part.ref + "." + pad.name +
                               (drilled(pad) ? ", a through-hole pin, would come through under "
                                             : ", copper on the other side, would be under ") +
                               q.ref + " on the other side";
            for (const Pad& pad : q.pads)
                if (passesBoard(pad) && overlaps(padBoxOf(q, pad), part, gap))
                    return part.ref + " would sit on " + q.ref + "." + pad.name +
                           (drilled(pad) ? ", a through-hole pin from the other side"
                                         : ", copper " + q.ref + " puts on this side");
            continue;
        }
        // A carrier shares its area only with the part it carries.
        const bool qCarrier = AIPcbMetrics::isCarrier(q);
        // Reached when exactly one of the two is a carrier. Two carriers, or two ordinary parts,
        // fall through to the plain courtyard test below.
        if (carrier != qCarrier) {
            // Sorting the pair into carrier and other keeps the wording right whichever of them is
            // being tested.
            const Part& c = carrier ? part : q;
            const Part& other = carrier ? q : part;
            // A part that the carrier carries may share its area, so the courtyards are not
            // compared at all.
            if (AIPcbMetrics::carriedBy(other, c)) continue;
            if (AIPcbMetrics::courtyardsClash(part, q, gap))
                return other.ref + " would stand under " + c.ref + ", which carries no part of its pads";
            continue;
        }
        if (AIPcbMetrics::courtyardsClash(part, q, gap)) return part.ref + " would overlap " + q.ref;
    }
    return {};
}

} // namespace AIPcbPlacer::detail

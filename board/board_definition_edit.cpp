/*
 * Checks and applies a list of edits to a board definition. apply works on a private copy and,
 * when checking is on, asks editProblem about each edit against the state left by the edits before
 * it, so one batch can set the edge and then add a cutout to it. editProblem picks a per-action
 * test that returns an empty string for a good edit or a sentence saying what is wrong. The first
 * problem ends the batch and leaves the output untouched.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "board/board_definition.h"
#include "board/board_definition_detail.h"
#include "board/text.h"

namespace AIBoardDefinition {

namespace {

using detail::trimNum;

const char* const kNoEdge =
    "there is no board edge yet — set_outer has to come first, or nothing can be said about whether this is on the "
    "board";

// Cutouts, holes, keepouts and openings share one set of ids, because a remove edit gives an id
// without saying which list it belongs to. Part references are looked up separately by pinned.
bool idTaken(const Definition& def, const std::string& id) {
    for (const Cutout& c : def.cutouts)
        if (c.id == id) return true;
    for (const MountHole& h : def.mountHoles)
        if (h.id == id) return true;
    for (const Keepout& k : def.keepouts)
        if (k.id == id) return true;
    for (const Opening& o : def.openings)
        if (o.id == id) return true;
    return false;
}

bool pinned(const Definition& def, const std::string& ref) {
    for (const FixedPart& f : def.fixedParts)
        if (f.ref == ref) return true;
    return false;
}

// Two edges that are not neighbours cross.
bool selfIntersects(const Ring& ring) {
    size_t n = ring.size();
    // In a triangle each edge neighbours the other two, so there is no pair to test.
    if (n < 4) return false;
    for (size_t i = 0; i < n; ++i) {
        // Starting at i + 2 skips the next edge, which shares a corner and would count as
        // touching. For four points the pairs tested are 0-2 and 1-3.
        for (size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;  // the closing edge neighbours the first
            if (detail::edgesCross(ring[i], ring[(i + 1) % n], ring[j], ring[(j + 1) % n])) return true;
        }
    }
    return false;
}

// This is the middle of the bounding box, not the centroid, so for an L-shaped ring it can lie
// outside the ring.
Pt centreOf(const Ring& ring) {
    const AIGeom::Bounds b = detail::boundsOf(ring);
    return Pt{(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2};
}

// The points lie on the circle itself, at even angles from the positive x direction; the first is
// not repeated at the end.
Ring circleRing(Pt centre, double radius, int count) {
    Ring ring;
    ring.reserve(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        double theta = k * AIGeom::kTwoPiShort / count;
        ring.push_back(Pt{centre.x + radius * std::cos(theta), centre.y + radius * std::sin(theta)});
    }
    return ring;
}

// Corners alone are tested, not the edges between them. An empty ring passes, so callers make sure
// first that there are points.
bool allIn(const Ring& outline, const Ring& ring) {
    for (const Pt& p : ring)
        if (!ringContainsPoint(outline, p)) return false;
    return true;
}

std::string pointCount(const std::vector<Pt>& points) { return std::to_string(points.size()); }

// Tests shared by every ring an add_* edit brings: count, area, self-crossing.
std::string ringProblem(const Ring& points, const char* crossing) {
    // The count comes first, so the area and crossing tests see a ring of at least three points.
    if (points.size() < 3) return "needs at least 3 points, this has " + pointCount(points);
    if (ringArea(points) <= 0) return "these points enclose no area";
    if (selfIntersects(points)) return crossing;
    return {};
}

std::string heightsProblem(const Definition& def, const Edit& e) {
    if (e.thicknessMm < 0 || e.standoffMm < 0 || e.interiorHeightMm < 0) return "a height cannot be negative";
    // Zero means not stated. Writing the test as not greater than zero also catches NaN, which the
    // negative test above lets through.
    if (!(e.thicknessMm > 0) && !(e.standoffMm > 0) && !(e.interiorHeightMm > 0))
        return "set_heights sets nothing — give a thickness, a standoff or an interior height";
    // Heights the edit leaves out are taken from the definition, so the fit is judged on the
    // values that would hold after the edit.
    double thickness = e.thicknessMm > 0 ? e.thicknessMm : def.thicknessMm;
    double standoff = e.standoffMm > 0 ? e.standoffMm : def.standoffMm;
    double interior = e.interiorHeightMm > 0 ? e.interiorHeightMm : def.interiorHeightMm;
    // An exact fit is refused too: 2 mm board plus 8 mm standoff in a 10 mm case leaves nothing
    // above. An interior of zero is unknown and skips the test.
    if (interior > 0 && interior <= thickness + standoff)
        return "the case is " + trimNum(interior) + " mm inside and the board alone takes " +
               trimNum(thickness + standoff) + " mm of it (" + trimNum(standoff) + " mm standoff + " +
               trimNum(thickness) + " mm board), so nothing can go on top — check which number is wrong before "
               "anything is placed against it";
    return {};
}

// A new edge must still suit what is already placed. Cutouts are tested by their first point,
// holes by their centre and openings by the middle of their box; keepouts are not tested.
std::string outerProblem(const Definition& def, const Edit& e) {
    const Ring& outline = e.points;
    if (outline.size() < 3) return "a board edge needs at least 3 points, this has " + pointCount(outline);
    if (ringArea(outline) <= 0) return "these points enclose no area — they are a line, not a board";
    if (selfIntersects(outline))
        return "this edge crosses itself, so it has no inside; every later question about what is on the board would "
               "get an arbitrary answer";
    for (const Cutout& c : def.cutouts) {
        Pt first = c.ring.empty() ? Pt{} : c.ring[0];
        if (!ringContainsPoint(outline, first)) return "cutout " + AIText::quoted(c.id) + " would fall outside this new edge";
    }
    for (const MountHole& h : def.mountHoles)
        if (!ringContainsPoint(outline, h.at)) return "mount hole " + AIText::quoted(h.id) + " would fall outside this new edge";
    // contains takes a whole definition, so the new edge goes into a copy that still carries the
    // present cutouts.
    Definition reshaped = def;
    reshaped.outline = outline;
    for (const FixedPart& f : def.fixedParts)
        if (!contains(reshaped, f.at)) return "fixed part " + f.ref + " would fall outside this new edge";
    for (const Opening& o : def.openings)
        if (!o.ring.empty() && !ringContainsPoint(outline, centreOf(o.ring)))
            return "opening " + AIText::quoted(o.id) + " would no longer be over the board";
    return {};
}

std::string areaProblem(const Definition& def, const Edit& e) {
    if (e.id.empty()) return e.action + " needs an id";
    if (idTaken(def, e.id)) return AIText::quoted(e.id) + " is already taken";
    std::string ring = ringProblem(e.points, "this outline crosses itself, so it has no inside");
    if (!ring.empty()) return ring;
    if (!allIn(def.outline, e.points)) return "this reaches outside the board edge";
    // Keepouts return from this branch, so unlike a new cutout they may overlap existing cutouts.
    if (e.action == "add_keepout") {
        if (e.ceilingMm < 0) return "a ceiling cannot be negative";
        if (!e.noCopper && !e.noParts && !(e.ceilingMm > 0))
            return "this keepout forbids nothing and caps no height — set noCopper, noParts, or a ceiling";
        return {};
    }
    for (const Cutout& c : def.cutouts)
        if (ringsIntersect(e.points, c.ring))
            return "it overlaps cutout " + AIText::quoted(c.id) + " — merge them into one, or two mills will fight over the same "
                   "copper";
    return {};
}

std::string holeProblem(const Definition& def, const Edit& e) {
    if (e.id.empty()) return "add_mount_hole needs an id";
    if (idTaken(def, e.id)) return AIText::quoted(e.id) + " is already taken";
    if (!(e.diameterMm > 0)) return "a hole needs a diameter";
    // The rim is tested as a 24-point ring, so a hole whose centre is on the board but whose side
    // hangs over the edge is refused. The diameter test has to come before this.
    Ring circle = circleRing(e.at, e.diameterMm / 2, 24);
    if (!allIn(def.outline, circle)) return "this hole crosses the board edge";
    for (const Cutout& c : def.cutouts)
        if (ringsIntersect(circle, c.ring))
            return "this hole lands in cutout " + AIText::quoted(c.id) + " — there is no board there";
    for (const MountHole& h : def.mountHoles)
        if (detail::pointDistance(h.at, e.at) < (e.diameterMm + h.diameterMm) / 2)
            return "this hole overlaps " + AIText::quoted(h.id);
    return {};
}

std::string openingProblem(const Definition& def, const Edit& e) {
    if (e.id.empty()) return "add_opening needs an id";
    if (idTaken(def, e.id)) return AIText::quoted(e.id) + " is already taken";
    std::string ring = ringProblem(e.points, "this outline crosses itself, so it has no inside");
    if (!ring.empty()) return ring;
    // Only the middle has to be over the board, so an opening may reach past the edge.
    if (!ringContainsPoint(def.outline, centreOf(e.points)))
        return "this opening is not over the board, so nothing on it can stand through it";
    return {};
}

std::string pinProblem(const Definition& def, const Edit& e) {
    if (e.ref.empty()) return "pin_part needs the part's reference";
    // Giving pads turns a second pin of the same part into a replacement; apply then erases the
    // old entry before adding the new one.
    if (pinned(def, e.ref) && e.pads.empty())
        return e.ref + " is already pinned; remove it first to move it, or pin it again by its pads (pads_mm), which "
                       "replaces the old pin";
    if (!contains(def, e.at)) return e.ref + " would sit off the board";
    for (const auto& [pad, at] : e.pads)
        if (!contains(def, at)) return e.ref + " pad " + pad + " would land off the board";
    if (e.why.empty())
        return "pin_part needs a reason — a part the placer may not move, with nothing saying why, is one nobody can "
               "ever unpin";
    return {};
}

template <class T, class Key>
void eraseWhere(std::vector<T>& items, Key key, const std::string& id) {
    items.erase(std::remove_if(items.begin(), items.end(), [&](const T& t) { return t.*key == id; }), items.end());
}

} // namespace

// editProblem refuses names that are not in this list. A new action needs an entry here, a test in
// editProblem and a branch in apply.
const std::vector<std::string>& actions() {
    static const std::vector<std::string> names{"set_outer",   "add_cutout", "add_mount_hole",
                                                "add_keepout", "add_opening", "pin_part",
                                                "set_heights", "remove",     "clear"};
    return names;
}

std::string editProblem(const Definition& def, const Edit& edit) {
    const std::string& a = edit.action;
    const auto& names = actions();
    if (std::find(names.begin(), names.end(), a) == names.end()) return "unknown action " + AIText::quoted(a);
    // clear, remove, set_heights and set_outer are settled before the edge test below, because
    // they must work on a definition that has no edge yet.
    if (a == "clear") return {};
    if (a == "remove") {
        if (edit.id.empty()) return "remove needs the id of what to remove";
        if (pinned(def, edit.id) || idTaken(def, edit.id)) return {};
        return "nothing here is called " + AIText::quoted(edit.id);
    }
    if (a == "set_heights") return heightsProblem(def, edit);
    if (a == "set_outer") return outerProblem(def, edit);
    if (def.outline.size() < 3) return kNoEdge;
    if (a == "add_cutout" || a == "add_keepout") return areaProblem(def, edit);
    if (a == "add_mount_hole") return holeProblem(def, edit);
    if (a == "add_opening") return openingProblem(def, edit);
    // pin_part is what remains here. A new action listed in actions() without its own line above
    // would be tested as a pin.
    return pinProblem(def, edit);
}

std::string apply(const Definition& def, const std::vector<Edit>& edits, Definition& out, bool check) {
    // out is written once, after the last read of def, so a caller may pass the same object for
    // both.
    Definition work = def;
    // Holes removed earlier in this call are remembered, so that moving a hole by remove and add
    // does not lose its keep-out.
    std::map<std::string, MountHole> removedHoles;
    for (size_t i = 0; i < edits.size(); ++i) {
        const Edit& e = edits[i];
        if (check) {
            // With check off no edit is refused, and an action that no branch below knows changes
            // nothing.
            std::string problem = editProblem(work, e);
            if (!problem.empty()) return "edit " + std::to_string(i + 1) + " (" + e.action + "): " + problem;
        }
        const std::string& a = e.action;
        if (a == "set_outer") {
            work.outline = e.points;
        } else if (a == "add_cutout") {
            work.cutouts.push_back({e.id, e.points, e.why});
        } else if (a == "add_mount_hole") {
            double keepOut = e.keepOutMm;
            // A re-added hole inherits its old keep-out when none was stated and the diameter is
            // the same. A 3.2 mm hole removed with 1.5 mm gets 1.5 back; re-added at 4.3 mm it
            // does not. A stated zero stays zero.
            if (keepOut <= 0 && !e.keepOutStated) {
                auto old = removedHoles.find(e.id);
                if (old != removedHoles.end() && std::fabs(old->second.diameterMm - e.diameterMm) <= 1e-6)
                    keepOut = old->second.keepOutMm;
            }
            work.mountHoles.push_back({e.id, e.at, e.diameterMm, e.plated, keepOut});
        } else if (a == "add_keepout") {
            work.keepouts.push_back({e.id, e.points, e.layers, e.noCopper, e.noParts, e.ceilingMm, e.why});
        } else if (a == "add_opening") {
            work.openings.push_back({e.id, e.points, e.why});
        } else if (a == "pin_part") {
            if (!e.pads.empty()) eraseWhere(work.fixedParts, &FixedPart::ref, e.ref);
            // The pin keeps the first layer of the edit, or -1 when it has none.
            work.fixedParts.push_back({e.ref, e.at, e.rotationDeg, e.why, e.pads, e.layers.empty() ? -1 : e.layers[0]});
        } else if (a == "set_heights") {
            // A zero leaves the present height alone, so this edit can change a height but not
            // unset it.
            if (e.thicknessMm > 0) work.thicknessMm = e.thicknessMm;
            if (e.standoffMm > 0) work.standoffMm = e.standoffMm;
            if (e.interiorHeightMm > 0) work.interiorHeightMm = e.interiorHeightMm;
        } else if (a == "remove") {
            // The hole has to be saved before the erasures below take it away.
            for (const MountHole& h : work.mountHoles)
                if (h.id == e.id) removedHoles[h.id] = h;
            eraseWhere(work.cutouts, &Cutout::id, e.id);
            eraseWhere(work.mountHoles, &MountHole::id, e.id);
            eraseWhere(work.keepouts, &Keepout::id, e.id);
            eraseWhere(work.openings, &Opening::id, e.id);
            eraseWhere(work.fixedParts, &FixedPart::ref, e.id);
        } else if (a == "clear") {
            for (const MountHole& h : work.mountHoles) removedHoles[h.id] = h;
            // clear drops edge, features and pins but keeps source and heights. They are read from
            // def, so heights set earlier in the same batch are dropped as well.
            work = Definition{};
            work.source = def.source;
            work.sourceUnit = def.sourceUnit;
            work.sourceNote = def.sourceNote;
            work.thicknessMm = def.thicknessMm;
            work.standoffMm = def.standoffMm;
            work.interiorHeightMm = def.interiorHeightMm;
        }
    }
    // The flag is worked out afresh from the final points, so it also becomes false after a clear
    // with no new edge.
    work.hasOutline = work.outline.size() >= 3 && ringArea(work.outline) > 0;
    out = std::move(work);
    return {};
}

} // namespace AIBoardDefinition

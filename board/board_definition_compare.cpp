/*
 * Compares board definitions in two senses and merges a newly drawn shape into an existing one.
 * equivalent walks the lists pairwise in stored order and checks ids and heights too, so a
 * reordered list counts as a change. sameShape ignores ids, list order, ring start and ring
 * direction, and looks at outline, cutouts and holes. Both rest on the tolerance helpers at the
 * top. withShapeOf settles which side supplies which fields, and openingUnder links a pinned part
 * to the opening around it.
 */
#include <cmath>

#include "board/board_definition.h"

namespace AIBoardDefinition {

namespace {

// The bound is inclusive. A NaN on either side compares false, so such a value matches nothing,
// itself included.
bool near(double a, double b, double tol) { return std::fabs(a - b) <= tol; }

bool samePoint(Pt a, Pt b, double tol) { return near(a.x, b.x, tol) && near(a.y, b.y, tol); }

// Position matters here: the same square listed from another corner, or the other way round, is a
// different ring.
bool sameRing(const Ring& a, const Ring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!samePoint(a[i], b[i], 1e-9)) return false;
    return true;
}

// The rings hold the same points from some start, in either direction.
bool cyclicMatch(const Ring& a, const Ring& b, double tol) {
    if (a.size() != b.size()) return false;
    size_t n = a.size();
    if (n == 0) return true;
    // A point of a can fit b[0] without the rest fitting, for instance when the ring repeats a
    // point, so a failed start moves on to the next candidate.
    for (size_t i = 0; i < n; ++i) {
        if (!samePoint(a[i], b[0], tol)) continue;
        bool forward = true;
        bool backward = true;
        for (size_t j = 0; j < n && (forward || backward); ++j) {
            forward = forward && samePoint(a[(i + j) % n], b[j], tol);
            // Adding n before subtracting j keeps the unsigned index from wrapping: n = 4, i = 1,
            // j = 3 gives a[2].
            backward = backward && samePoint(a[(i + n - j) % n], b[j], tol);
        }
        if (forward || backward) return true;
    }
    return false;
}

// First-fit assignment of every item of `a` to an untaken item of `b`.
template <class T, class Match>
bool firstFit(const std::vector<T>& a, const std::vector<T>& b, Match match) {
    if (a.size() != b.size()) return false;
    // With equal sizes, marking items as taken makes the match one to one, so two identical
    // cutouts in a need two in b.
    std::vector<bool> taken(b.size(), false);
    for (const T& x : a) {
        bool found = false;
        for (size_t j = 0; j < b.size() && !found; ++j) {
            if (taken[j] || !match(x, b[j])) continue;
            taken[j] = true;
            found = true;
        }
        if (!found) return false;
    }
    return true;
}

} // namespace

// The why texts, sourceUnit, sourceNote and shapeFlag take no part in the comparison.
bool equivalent(const Definition& a, const Definition& b) {
    constexpr double tol = 1e-9;
    if (a.hasOutline != b.hasOutline || !sameRing(a.outline, b.outline)) return false;
    // The sizes must agree before the loops below, which index b's lists by a's length.
    if (a.cutouts.size() != b.cutouts.size() || a.mountHoles.size() != b.mountHoles.size() ||
        a.keepouts.size() != b.keepouts.size() || a.fixedParts.size() != b.fixedParts.size() ||
        a.openings.size() != b.openings.size())
        return false;
    if (!near(a.thicknessMm, b.thicknessMm, tol) || !near(a.standoffMm, b.standoffMm, tol) ||
        !near(a.interiorHeightMm, b.interiorHeightMm, tol) || a.source != b.source)
        return false;
    for (size_t i = 0; i < a.cutouts.size(); ++i)
        if (a.cutouts[i].id != b.cutouts[i].id || !sameRing(a.cutouts[i].ring, b.cutouts[i].ring)) return false;
    for (size_t i = 0; i < a.mountHoles.size(); ++i) {
        const MountHole& x = a.mountHoles[i];
        const MountHole& y = b.mountHoles[i];
        if (x.id != y.id || !samePoint(x.at, y.at, tol) || !near(x.diameterMm, y.diameterMm, tol) ||
            x.plated != y.plated || !near(x.keepOutMm, y.keepOutMm, tol))
            return false;
    }
    for (size_t i = 0; i < a.keepouts.size(); ++i) {
        const Keepout& x = a.keepouts[i];
        const Keepout& y = b.keepouts[i];
        if (x.id != y.id || !sameRing(x.ring, y.ring) || x.noCopper != y.noCopper || x.noParts != y.noParts ||
            !near(x.ceilingMm, y.ceilingMm, tol) || x.layers != y.layers)
            return false;
    }
    for (size_t i = 0; i < a.fixedParts.size(); ++i) {
        const FixedPart& x = a.fixedParts[i];
        const FixedPart& y = b.fixedParts[i];
        if (x.ref != y.ref || !samePoint(x.at, y.at, tol) || !near(x.rotationDeg, y.rotationDeg, tol)) return false;
    }
    for (size_t i = 0; i < a.openings.size(); ++i)
        if (a.openings[i].id != b.openings[i].id || !sameRing(a.openings[i].ring, b.openings[i].ring)) return false;
    return true;
}

bool sameShape(const Definition& a, const Definition& b, double tolerance) {
    if (a.hasOutline != b.hasOutline) return false;
    // With no outline on either side the answer is true before cutouts or holes are looked at.
    if (!a.hasOutline) return true;
    if (!cyclicMatch(a.outline, b.outline, tolerance)) return false;
    if (!firstFit(a.cutouts, b.cutouts,
                  [&](const Cutout& x, const Cutout& y) { return cyclicMatch(x.ring, y.ring, tolerance); }))
        return false;
    return firstFit(a.mountHoles, b.mountHoles, [&](const MountHole& x, const MountHole& y) {
        return samePoint(x.at, y.at, tolerance) && near(x.diameterMm, y.diameterMm, tolerance) &&
               x.plated == y.plated;
    });
}

Definition withShapeOf(const Definition& current, const Definition& shaped, const std::string& source) {
    Definition out;
    if (current.hasOutline && current.outline.size() >= 3) {
        // An existing board keeps its keepouts, openings, pins and heights. The copy comes first
        // because the assignments after it replace just the shape.
        out = current;
        out.hasOutline = shaped.hasOutline;
        out.outline = shaped.outline;
        out.cutouts = shaped.cutouts;
        out.mountHoles = shaped.mountHoles;
    } else {
        out = shaped;
        // With no usable edge in current, the rest comes from shaped too, minus keepouts whose id
        // starts with this prefix. Heights still come from current, even where they are zero.
        std::erase_if(out.keepouts, [](const Keepout& k) { return k.id.rfind("rule-area-", 0) == 0; });
        out.thicknessMm = current.thicknessMm;
        out.standoffMm = current.standoffMm;
        out.interiorHeightMm = current.interiorHeightMm;
    }
    out.source = shaped.source.empty() ? source : shaped.source;
    out.sourceUnit = shaped.sourceUnit.empty() ? "mm" : shaped.sourceUnit;
    out.sourceNote = shaped.sourceNote;
    out.shapeFlag = false;
    return out;
}

std::string openingUnder(const Definition& def, const std::string& ref) {
    for (const FixedPart& f : def.fixedParts) {
        // A pin that lies in no opening does not end the search, since a later entry may carry the
        // same ref. An empty result means no opening was found.
        if (f.ref != ref) continue;
        for (const Opening& o : def.openings)
            if (o.ring.size() >= 3 && ringContainsPoint(o.ring, f.at)) return o.id;
    }
    return {};
}

} // namespace AIBoardDefinition

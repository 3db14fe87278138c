/*
 * Answers geometric questions about a board definition: what lies on the board, how far things are
 * from its edges, and how much area and height it leaves. Rings are closed implicitly, the last
 * point joining the first, so edge loops wrap with a modulo. The larger tests build on the smaller
 * ones: containsRing first puts each vertex through contains, then uses ringsIntersect and
 * distanceToRing for what vertices alone would miss. Definitions are taken as const, and
 * withoutPartHoles returns a changed copy.
 */
#include "board/board_definition.h"

#include <algorithm>
#include <cmath>

#include "board/board_definition_detail.h"
#include "board/text.h"

namespace AIBoardDefinition {

namespace detail {

double pointDistance(Pt a, Pt b) {
    double dx = a.x - b.x;
    double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

namespace {

double cross(Pt u, Pt v) { return u.x * v.y - u.y * v.x; }

// Values within 1e-12 of zero count as zero, so rounding noise does not put a nearly collinear
// point on one side.
int sign(double v) { return v > 1e-12 ? 1 : (v < -1e-12 ? -1 : 0); }

Pt minus(Pt a, Pt b) { return Pt{a.x - b.x, a.y - b.y}; }

} // namespace

// Each segment's ends must fall on different sides of the other's line. For (0,0)-(2,0) and
// (1,-1)-(1,1) the signs are 1, -1 and 1, -1, so they cross. An end lying on the other segment
// gives 0 against 1 or -1 and counts as crossing; collinear segments give four zeros and do not,
// even when they overlap.
bool edgesCross(Pt a1, Pt a2, Pt b1, Pt b2) {
    int o1 = sign(cross(minus(b2, b1), minus(a1, b1)));
    int o2 = sign(cross(minus(b2, b1), minus(a2, b1)));
    int o3 = sign(cross(minus(a2, a1), minus(b2, a1)));
    int o4 = sign(cross(minus(a2, a1), minus(b1, a1)));
    return o1 != o2 && o3 != o4;
}

AIGeom::Bounds boundsOf(const Ring& ring) {
    if (ring.empty()) return {0, 0, 0, 0};
    // Starting from the first point, not from zero, keeps a board drawn away from the origin from
    // being stretched to it.
    AIGeom::Bounds b{ring[0].x, ring[0].y, ring[0].x, ring[0].y};
    for (const Pt& p : ring) {
        b.minX = std::min(b.minX, p.x);
        b.maxX = std::max(b.maxX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxY = std::max(b.maxY, p.y);
    }
    return b;
}

std::string wholeMm(double v) { return AIText::fixed(std::trunc(v), 0); }

// Cuts instead of rounding, and the decimal point uses one of the four places: 2.999 becomes
// "2.99".
std::string fourChars(double v) { return AIText::fixed(v, 6).substr(0, 4); }

std::string trimNum(double v) { return AIText::trimmed(v, 2); }


} // namespace detail

double ringArea(const Ring& ring) { return AIGeom::ringArea(ring); }

bool ringContainsPoint(const Ring& ring, Pt p) { return AIGeom::insideOrNearEdge(ring, p, 0.0001); }

double distanceToRing(const Ring& ring, Pt p) {
    // The -1 means there is nothing to measure; it is below any radius, so a plain "less than"
    // test treats an empty ring as too close.
    if (ring.empty()) return -1;
    if (ring.size() == 1) return detail::pointDistance(p, ring[0]);
    return AIGeom::ringEdgeDistance(ring, p);
}

bool ringsIntersect(const Ring& a, const Ring& b) {
    if (a.size() < 3 || b.size() < 3) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const Pt& a1 = a[i];
        const Pt& a2 = a[(i + 1) % a.size()];
        for (size_t j = 0; j < b.size(); ++j)
            if (detail::edgesCross(a1, a2, b[j], b[(j + 1) % b.size()])) return true;
    }
    // With no edges crossing, the rings are either apart or one lies inside the other, so testing
    // one vertex of each is enough.
    return ringContainsPoint(a, b[0]) || ringContainsPoint(b, a[0]);
}

std::vector<Ring> holeRings(const Definition& def, bool withKeepOut) {
    std::vector<Ring> rings;
    for (const MountHole& h : def.mountHoles) {
        double r = h.diameterMm / 2;
        if (withKeepOut && h.keepOutMm > 0) r += h.keepOutMm;
        // Holes without a positive radius are dropped, so an index into the result need not match
        // one into mountHoles.
        if (r <= 0) continue;
        Ring ring;
        ring.reserve(32);
        // The 32 corners lie on the circle, so the sides run slightly inside it: about 0.01 mm at
        // a radius of 2 mm.
        for (int k = 0; k < 32; ++k) {
            double theta = k * AIGeom::kTwoPiShort / 32;
            ring.push_back(Pt{h.at.x + r * std::cos(theta), h.at.y + r * std::sin(theta)});
        }
        rings.push_back(std::move(ring));
    }
    return rings;
}

bool drillsHole(const PartDrill& drill, const MountHole& hole) {
    // Both limits are inclusive, in mm. A 3.0 drill 0.1 off the centre of a 3.2 hole matches; a
    // 2.8 drill differs by 0.4 and does not.
    return drill.diameterMm > 0 && detail::pointDistance(drill.at, hole.at) <= 0.2 &&
           std::fabs(drill.diameterMm - hole.diameterMm) <= 0.35;
}

Definition withoutPartHoles(const Definition& def, const std::vector<PartDrill>& drills) {
    Definition out = def;
    if (drills.empty() || def.mountHoles.empty()) return out;
    out.mountHoles.clear();
    for (const MountHole& h : def.mountHoles) {
        // The first matching drill in list order claims the hole. Its part goes into drawingRefs,
        // which makes placedByDrawing true for it although the hole is gone.
        auto drill = std::find_if(drills.begin(), drills.end(), [&](const PartDrill& d) { return drillsHole(d, h); });
        if (drill == drills.end()) {
            out.mountHoles.push_back(h);
            continue;
        }
        // A part with several matching drills is recorded only once.
        if (std::find(out.drawingRefs.begin(), out.drawingRefs.end(), drill->ref) == out.drawingRefs.end())
            out.drawingRefs.push_back(drill->ref);
    }
    return out;
}

bool placedByDrawing(const Definition& def, const std::string& ref) {
    for (const FixedPart& f : def.fixedParts)
        if (f.ref == ref) return true;
    return std::find(def.drawingRefs.begin(), def.drawingRefs.end(), ref) != def.drawingRefs.end();
}

bool contains(const Definition& def, Pt p) {
    if (!ringContainsPoint(def.outline, p)) return false;
    for (const Cutout& c : def.cutouts)
        if (ringContainsPoint(c.ring, p)) return false;
    // Only the drilled radius counts here, not the keep-out, and a point exactly on the rim is
    // still on the board.
    for (const MountHole& h : def.mountHoles)
        if (detail::pointDistance(p, h.at) < h.diameterMm / 2) return false;
    return true;
}

double distanceToEdges(const Definition& def, Pt a, Pt b) {
    double best = 1e300;
    const auto edgesOf = [&](const Ring& ring) {
        const std::size_t n = ring.size();
        if (n < 3) return;
        for (std::size_t i = 0; i < n; ++i)
            best = std::min(best, AIGeom::segmentSegment(a, b, ring[i], ring[(i + 1) % n]));
    };
    edgesOf(def.outline);
    for (const Cutout& c : def.cutouts) edgesOf(c.ring);
    return best;
}

bool containsRing(const Definition& def, const Ring& ring) {
    for (const Pt& p : ring)
        if (!contains(def, p)) return false;
    for (const Cutout& c : def.cutouts) {
        // Needed even when all vertices are on the board: a narrow slot can pass through the ring
        // between them.
        if (ringsIntersect(ring, c.ring)) return false;
        // Also covers cutouts of one or two points, for which ringsIntersect returns false at
        // once.
        if (!c.ring.empty() && ring.size() >= 3)
            for (const Pt& p : c.ring)
                if (ringContainsPoint(ring, p)) return false;
    }
    for (const MountHole& h : def.mountHoles) {
        double r = h.diameterMm / 2 + std::max(h.keepOutMm, 0.0);
        if (r <= 0) continue;
        // The centre test is needed because a large ring around a hole can have all its edges
        // farther away than r. A 3 mm hole with 1 mm keep-out gives r = 2.5, and an edge at
        // exactly 2.5 passes.
        if (ringContainsPoint(ring, h.at) || distanceToRing(ring, h.at) < r) return false;
    }
    return true;
}

double Definition::width() const {
    const AIGeom::Bounds b = detail::boundsOf(outline);
    return b.maxX - b.minX;
}

double Definition::height() const {
    const AIGeom::Bounds b = detail::boundsOf(outline);
    return b.maxY - b.minY;
}

// A 50 x 40 outline with a 10 x 10 cutout and one 3 mm hole leaves about 1892.9 mm².
double Definition::area() const {
    double a = ringArea(outline);
    for (const Cutout& c : cutouts) a -= ringArea(c.ring);
    for (const MountHole& h : mountHoles) {
        double r = h.diameterMm / 2;
        a -= AIGeom::kPiShort * (r * r);
    }
    return std::max(a, 0.0);
}

double Definition::topHeadroomMm() const {
    // An interior height that is not set gives 0, the same answer as a case with no room left.
    if (interiorHeightMm <= 0) return 0;
    // An interior of 15 with a standoff of 3 and a thickness of 1.6 leaves 10.4 above the board.
    return std::max(interiorHeightMm - standoffMm - thicknessMm, 0.0);
}

double Definition::bottomHeadroomMm() const { return std::max(standoffMm, 0.0); }

} // namespace AIBoardDefinition

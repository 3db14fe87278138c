/*
 * Judges a placer's result against the board as a person laid it out. Each part's courtyard is
 * turned into polygons at its old and its new pose, and faults are reported where the new pose
 * leaves the board or overlaps another part and the old one did not. Parked parts are left out of
 * those checks and instead tried on a grid for a free place that the placer missed. A separate
 * measure sums the spanning trees of the signal nets, for the person's placement or the result's.
 */
#include "support/placement_judge.h"

#include <algorithm>
#include <clipper2/clipper.h>
#include <cmath>
#include <map>

#include "board/net_utils.h"
#include "board/text.h"

namespace BvTest {

namespace {

using AIPcbMetrics::Part;
using Clipper2Lib::PathD;
using Clipper2Lib::PathsD;

constexpr double kDegree = 3.14159265358979323846 / 180;

// `flipped` is relative to the side the part has on the person's board, so an unmoved part on the
// back is not flipped.
struct Pose {
    double x = 0, y = 0, rotation = 0;
    bool flipped = false;
};

// Mirrors first, then turns, then shifts; another order would land elsewhere. With the part at
// (10, 5), turned 90 degrees, the point (1, 2) goes to (8, 6), or to (12, 6) when flipped.
AIPcbMetrics::Point onBoard(const Pose& at, double u, double v) {
    if (at.flipped) v = -v;
    const double c = std::cos(at.rotation * kDegree), s = std::sin(at.rotation * kDegree);
    return {at.x + u * c - v * s, at.y + u * s + v * c};
}

// The courtyard in the part's own coordinates: its polygons, its rectangle, or its box
// brought back from the board by its own pose.
std::vector<std::vector<AIPcbMetrics::Point>> localCourtyard(const Part& p) {
    if (p.hasCourtyard && !p.courtyardPolygons.empty()) return p.courtyardPolygons;
    if (p.hasCourtyard)
        return {{{p.courtyardX1, p.courtyardY1}, {p.courtyardX2, p.courtyardY1}, {p.courtyardX2, p.courtyardY2},
                 {p.courtyardX1, p.courtyardY2}}};
    std::vector<AIPcbMetrics::Point> ring;
    // The box is in board coordinates, so the part's turn is undone about its origin. Placing the
    // ring at the part's own pose gives the same box back, even at an odd angle.
    const double c = std::cos(-p.rotation * kDegree), s = std::sin(-p.rotation * kDegree);
    for (const auto& [bx, by] : {std::pair{p.minX, p.minY}, {p.maxX, p.minY}, {p.maxX, p.maxY}, {p.minX, p.maxY}}) {
        const double u = bx - p.x, v = by - p.y;
        ring.push_back({u * c - v * s, u * s + v * c});
    }
    return {ring};
}

PathsD placed(const Part& p, const Pose& at) {
    PathsD out;
    for (const auto& ring : localCourtyard(p)) {
        PathD path;
        for (const auto& [u, v] : ring) {
            const auto q = onBoard(at, u, v);
            path.push_back({q.first, q.second});
        }
        // Fewer than three points enclose nothing; a part left with no ring has an empty courtyard
        // and a box that meets nothing.
        if (path.size() >= 3) out.push_back(path);
    }
    // Merges overlapping polygons so that shared area is counted once. NonZero fills a ring of
    // either direction, which matters because flipping reverses the winding.
    return Clipper2Lib::Union(out, Clipper2Lib::FillRule::NonZero, 4);
}

// Clipper gives holes the opposite sign to outer rings, so the sum takes them off.
double area(const PathsD& paths) {
    double a = 0;
    for (const PathD& p : paths) a += Clipper2Lib::Area(p);
    return std::fabs(a);
}

// Starts inside out, so the box of an empty shape fails boxesMeet against every other.
struct Box {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
};

Box boxOf(const PathsD& paths) {
    Box b;
    for (const PathD& p : paths)
        for (const auto& q : p) {
            b.x0 = std::min(b.x0, q.x);
            b.y0 = std::min(b.y0, q.y);
            b.x1 = std::max(b.x1, q.x);
            b.y1 = std::max(b.y1, q.y);
        }
    return b;
}

// Strict comparisons: boxes that merely share an edge do not meet.
bool boxesMeet(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

// A part at one pose, with its courtyard and box worked out once for the many pair checks. A null
// part marks a parked one that holds a slot. The pointer refers to the caller's board, which must
// outlive it.
struct Laid {
    const Part* part = nullptr;
    Pose pose;
    int side = 0;
    PathsD court;
    Box box;
};

Laid lay(const Part& p, const Pose& at, int side) {
    Laid l;
    l.part = &p;
    l.pose = at;
    l.side = side;
    l.court = placed(p, at);
    l.box = boxOf(l.court);
    return l;
}

std::vector<AIPcbMetrics::Point> padCentres(const Laid& l) {
    std::vector<AIPcbMetrics::Point> out;
    for (const AIPcbMetrics::Pad& pad : l.part->pads) out.push_back(onBoard(l.pose, pad.dx, pad.dy));
    return out;
}

// Every pad of `a` on a pad of `b`, within 0.25 mm: `a` sits in `b`.
bool sitsIn(const Laid& a, const Laid& b) {
    // Without this a part with no pads would pass the loop below untested and count as seated.
    if (a.part->pads.empty()) return false;
    const auto pb = padCentres(b);
    for (const auto& p : padCentres(a))
        if (std::none_of(pb.begin(), pb.end(),
                         [&](const auto& q) { return std::hypot(p.first - q.first, p.second - q.second) <= 0.25; }))
            return false;
    return true;
}

// Uses the drawn edge when it has at least three points, else the outline's rectangle, and cuts
// the cutouts out as holes.
PathsD outlineOf(const AIPcbMetrics::Board& b) {
    PathD ring;
    if (b.edge.size() >= 3)
        for (const auto& [x, y] : b.edge) ring.push_back({x, y});
    else
        ring = {{b.outlineMinX, b.outlineMinY}, {b.outlineMaxX, b.outlineMinY}, {b.outlineMaxX, b.outlineMaxY},
                {b.outlineMinX, b.outlineMaxY}};
    PathsD cuts;
    for (const AIPcbMetrics::Cutout& c : b.cutouts) {
        PathD cut;
        for (const auto& [x, y] : c.ring) cut.push_back({x, y});
        if (cut.size() >= 3) cuts.push_back(cut);
    }
    return Clipper2Lib::Difference(PathsD{ring}, cuts, Clipper2Lib::FillRule::NonZero, 4);
}

// Outer rings add one and holes take one away, so a point in a cutout gets 1 - 1 = 0 and is
// outside. A point on a ring counts as within it: the board's edge is inside, a cutout's edge is
// not.
bool inside(const PathsD& outline, const AIPcbMetrics::Point& p) {
    int depth = 0;
    for (const PathD& ring : outline)
        if (Clipper2Lib::PointInPolygon(Clipper2Lib::PointD{p.first, p.second}, ring) !=
            Clipper2Lib::PointInPolygonResult::IsOutside)
            depth += Clipper2Lib::IsPositive(ring) ? 1 : -1;
    return depth > 0;
}

double outsideArea(const Laid& l, const PathsD& outline) {
    return area(Clipper2Lib::Difference(l.court, outline, Clipper2Lib::FillRule::NonZero, 4));
}

double overlapArea(const Laid& a, const Laid& b) {
    // The box test spares most pairs the polygon work. Parts on opposite sides never overlap here,
    // even with drilled pads.
    if (a.side != b.side || !boxesMeet(a.box, b.box)) return 0;
    return area(Clipper2Lib::Intersect(a.court, b.court, Clipper2Lib::FillRule::NonZero, 4));
}

Box grown(const Box& b, double d) { return {b.x0 - d, b.y0 - d, b.x1 + d, b.y1 + d}; }

bool drilled(const Part& p) {
    return std::any_of(p.pads.begin(), p.pads.end(),
                       [](const AIPcbMetrics::Pad& pad) { return pad.throughHole || pad.drill > 0; });
}

// The corners are a quick rejection; the area test then catches a cutout or notch that lies
// between them. The small tolerance absorbs rounding.
bool boxInside(const Box& b, const PathsD& inner) {
    for (const auto& [x, y] : {std::pair{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}})
        if (!inside(inner, {x, y})) return false;
    const PathsD rect{PathD{{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}}};
    return area(Clipper2Lib::Difference(rect, inner, Clipper2Lib::FillRule::NonZero, 4)) <= 1e-6;
}

// A free place for a parked part: its courtyard's box at a quarter turn on `side`, on a grid
// over the outline's box, inside the shrunk outline and clear of every laid box there
// (through-hole parts stand on both sides). Empty when there is none.
std::string freePlace(const Part& part, int side, bool flipped, const std::vector<Laid>& laid, const PathsD& outline,
                      const JudgeOptions& o) {
    // A negative offset shrinks the outline and widens its cutouts, keeping the edge distance from
    // both. If nothing is left, the box below is inside out and the grid loops do not run.
    const PathsD inner =
        Clipper2Lib::InflatePaths(outline, -o.roomEdgeMm, Clipper2Lib::JoinType::Miter, Clipper2Lib::EndType::Polygon);
    const Box within = boxOf(inner);
    const bool through = drilled(part);
    // Boxes are widened by the gap beforehand, so the candidate's own box can be tested as it is;
    // one exactly the gap away still passes.
    std::vector<Box> taken;
    for (const Laid& l : laid)
        if (l.part && l.part != &part && !l.part->graphic && (through || l.side == side || drilled(*l.part)))
            taken.push_back(grown(l.box, o.roomGapMm));
    for (int q = 0; q < 4; ++q) {
        const double rotation = 90.0 * q;
        // Laid at the origin, so the box gives the courtyard's reach on each side of the part's
        // origin at this turn.
        const Box local = lay(part, {0, 0, rotation, flipped}, side).box;
        if (!(local.x1 > local.x0) || !(local.y1 > local.y0)) return {};
        // Starts with the courtyard's left edge on the left limit: a reach of -2 to 2 within 1 to
        // 49 lets x run from 3 to 47. The step must be above zero. Places between grid points are
        // not tried, so an empty answer does not prove that there is no room.
        for (double x = within.x0 - local.x0; x + local.x1 <= within.x1; x += o.roomStepMm)
            for (double y = within.y0 - local.y0; y + local.y1 <= within.y1; y += o.roomStepMm) {
                const Box b{x + local.x0, y + local.y0, x + local.x1, y + local.y1};
                if (std::any_of(taken.begin(), taken.end(), [&](const Box& t) { return boxesMeet(b, t); })) continue;
                if (!boxInside(b, inner)) continue;
                return "(" + AIText::fixed(x, 2) + ", " + AIText::fixed(y, 2) + ") at " + AIText::fixed(rotation, 0);
            }
    }
    return {};
}

// Prints whole hundredths: 0.37 becomes "37e-2 mm2".
std::string mm2(double v) { return std::to_string(static_cast<long long>(std::lround(v * 100))) + "e-2 mm2"; }

} // namespace

// Uses the part's own pose, unflipped. Overlapping polygons come out merged, and a hole is
// returned as a ring of its own.
std::vector<std::vector<AIPcbMetrics::Point>> courtyardOnBoard(const Part& part) {
    std::vector<std::vector<AIPcbMetrics::Point>> out;
    for (const PathD& p : placed(part, {part.x, part.y, part.rotation, false})) {
        out.emplace_back();
        for (const auto& q : p) out.back().push_back({q.x, q.y});
    }
    return out;
}

// An empty list means that no fault was found. Faults already in the person's placement are not
// held against the result.
std::vector<std::string> placementFaults(const AIPcbMetrics::Board& person, const AIPcbPlacer::Result& result,
                                         const JudgeOptions& options) {
    std::vector<std::string> faults;
    // A move names its part by reference: parts that share one (drawn shapes) cannot be judged.
    std::map<std::string, int> named;
    for (const Part& p : person.parts) ++named[p.ref];
    std::map<std::string, int> moves;
    std::map<std::string, const AIPcbPlacer::Move*> last;
    for (const AIPcbPlacer::Move& m : result.moves) {
        if (named[m.ref] > 1) continue;
        // Testing for exactly two reports a part once, however many further moves it has.
        if (++moves[m.ref] == 2) faults.push_back(m.ref + " moved more than once");
        if (!std::isfinite(m.x) || !std::isfinite(m.y) || !std::isfinite(m.rotation))
            faults.push_back(m.ref + " moved to a pose that is no number");
        // The last move of a part wins.
        last[m.ref] = &m;
    }
    // Both lists keep one entry per part in the board's order, so index i is the same part in
    // each; the checks below rely on it.
    std::vector<Laid> before, after;
    std::vector<Laid> parkedParts;
    for (const Part& p : person.parts) {
        const int side = p.layer == 31 ? 31 : 0;
        before.push_back(lay(p, {p.x, p.y, p.rotation, false}, side));
        const auto it = last.find(p.ref);
        const bool parked = std::find(result.parked.begin(), result.parked.end(), p.ref) != result.parked.end();
        const AIPcbPlacer::Move* m = it == last.end() ? nullptr : it->second;
        // A negative side in the move means that the part stays on its side.
        const bool flip = m && m->side >= 0 && m->side != side;
        // The comparisons are negated so that a NaN counts as moved. The remainder treats whole
        // turns as equal: 270 and -90 degrees are no move.
        const bool moved = m && (!(std::hypot(m->x - p.x, m->y - p.y) <= 1e-6) ||
                                 !(std::fabs(std::remainder(m->rotation - p.rotation, 360.0)) <= 1e-6) || flip);
        if (moved && AIPcbMetrics::isMountingHole(p)) faults.push_back(p.ref + ", a mounting hole, moved");
        if (moved && AIPcbMetrics::isLocked(p)) faults.push_back(p.ref + ", a locked part, moved");
        // freePlace takes just the side and the flip from this pose and tries its own positions
        // and turns. A parked part without a move is not tried.
        if (parked && m && named[p.ref] == 1 && !p.graphic)
            parkedParts.push_back(lay(p, {m->x, m->y, m->rotation, flip}, flip ? m->side : side));
        // A parked part gets an empty slot and blocks nothing; a part with no move, or with no
        // finite x, is judged where the person put it.
        if (!m || parked || !std::isfinite(m->x)) {
            after.push_back(parked ? Laid{} : before.back());
            continue;
        }
        after.push_back(lay(p, {m->x, m->y, m->rotation, flip}, flip ? m->side : side));
    }

    const PathsD outline = outlineOf(person);
    for (std::size_t i = 0; i < after.size(); ++i) {
        const Laid& a = after[i];
        if (!a.part || a.part->graphic || named[a.part->ref] > 1) continue;
        const double off = outsideArea(a, outline);
        // Blames the result only if the part was within the limit before.
        if (off > options.outsideMm2 && outsideArea(before[i], outline) <= options.outsideMm2) {
            bool padsIn = !a.part->pads.empty();
            for (const auto& c : padCentres(a)) padsIn = padsIn && inside(outline, c);
            // Edge connectors and mounting holes may hang over the edge as long as they have pads
            // and each pad's centre is on the board.
            const bool mayOverhang = AIPcbMetrics::isEdgeMount(*a.part) || AIPcbMetrics::isMountingHole(*a.part);
            if (!(mayOverhang && padsIn)) faults.push_back(a.part->ref + " leaves the board by " + mm2(off));
        }
        // Starting after i visits each pair once.
        for (std::size_t j = i + 1; j < after.size(); ++j) {
            const Laid& b = after[j];
            if (!b.part || b.part->graphic || named[b.part->ref] > 1) continue;
            const double shared = overlapArea(a, b);
            // A pair that the person already overlapped beyond the limit is excused, whatever the
            // new overlap.
            if (shared <= options.overlapMm2 || overlapArea(before[i], before[j]) > options.overlapMm2) continue;
            // When exactly one of the two is a carrier, the other may lie within its courtyard if
            // its pads sit on the carrier's pads; otherwise it is reported as standing under it.
            const bool ca = AIPcbMetrics::isCarrier(*a.part), cb = AIPcbMetrics::isCarrier(*b.part);
            if (ca != cb && (ca ? sitsIn(b, a) : sitsIn(a, b))) continue;
            if (ca != cb)
                faults.push_back((ca ? b : a).part->ref + " stands under " + (ca ? a : b).part->ref + " by " + mm2(shared));
            else
                faults.push_back(a.part->ref + " overlaps " + b.part->ref + " by " + mm2(shared));
        }
    }
    // Each parked part is tried alone against the placed ones, so two may be reported for the same
    // free place.
    for (const Laid& l : parkedParts) {
        const std::string at = freePlace(*l.part, l.side, l.pose.flipped, after, outline, options);
        if (!at.empty()) faults.push_back(l.part->ref + " parked though its courtyard fits at " + at);
    }
    return faults;
}

// A null result measures the person's own placement. A move applies here to each part with its
// reference, shared or not.
double signalMstMm(const AIPcbMetrics::Board& person, const AIPcbPlacer::Result* result) {
    std::map<std::string, const AIPcbPlacer::Move*> last;
    if (result)
        for (const AIPcbPlacer::Move& m : result->moves) last[m.ref] = &m;
    std::map<std::string, std::vector<AIPcbMetrics::Point>> nets;
    for (const Part& p : person.parts) {
        Pose at{p.x, p.y, p.rotation, false};
        const auto it = last.find(p.ref);
        if (it != last.end() && std::isfinite(it->second->x)) {
            const int side = p.layer == 31 ? 31 : 0;
            at = {it->second->x, it->second->y, it->second->rotation, it->second->side >= 0 && it->second->side != side};
        }
        for (const AIPcbMetrics::Pad& pad : p.pads)
            if (!pad.net.empty()) nets[pad.net].push_back(onBoard(at, pad.dx, pad.dy));
    }
    double total = 0;
    for (const auto& [net, points] : nets) {
        const std::string& kind = person.netKind(net);
        // A net needs two pads to have a length; nets of more than 64 pads, grounds and supplies
        // are left out, the last two by kind or by name.
        if (points.size() < 2 || points.size() > 64 || kind == "ground" || kind == "supply" ||
            AINetUtils::isGroundName(net) || AINetUtils::isSupplyName(net))
            continue;
        // Prim's tree over the pad centres.
        const std::size_t n = points.size();
        // `reach` holds each pad's distance to the nearest pad in the tree. The first pad costs 0,
        // and each round adds the nearest remaining one: (0, 0), (3, 0) and (3, 4) give 0 + 3 + 4
        // = 7.
        std::vector<double> reach(n, 1e300);
        std::vector<bool> in(n, false);
        reach[0] = 0;
        for (std::size_t k = 0; k < n; ++k) {
            std::size_t pick = n;
            for (std::size_t i = 0; i < n; ++i)
                if (!in[i] && (pick == n || reach[i] < reach[pick])) pick = i;
            in[pick] = true;
            total += reach[pick];
            for (std::size_t i = 0; i < n; ++i)
                if (!in[i])
                    reach[i] = std::min(reach[i], std::hypot(points[i].first - points[pick].first,
                                                             points[i].second - points[pick].second));
        }
    }
    return total;
}

} // namespace BvTest

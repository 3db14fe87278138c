// Laying one part: against the board edge with its mating face out, or near a point by a
// ring search scored by the wire it leaves, with the choice of that point for a member.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "place/anneal/planner_detail.h"
#include "board/debug_switch.h"

namespace AIPcbPlacer::detail {

using AIBoardDefinition::Pt;
using AIGeom::Bounds;
using AIPcbMetrics::Part;

namespace {

// Positive degrees turn x towards y, so (1, 0) at 90 becomes (0, 1). Since normalOf gives the
// bottom edge as (0, 1), y grows towards the bottom of the board here.
AIGeom::Vec turned(double x, double y, double deg) {
    const double t = deg * kPi / 180.0;
    return {x * std::cos(t) - y * std::sin(t), x * std::sin(t) + y * std::cos(t)};
}

struct EdgeDist {
    char code;
    double d;
};

// The distances are signed: a box that sticks out past a side of the room gets a negative one and
// so wins as nearest. The strict comparison keeps the earlier entry on a tie, in the order l, r,
// t, b.
EdgeDist nearestEdge(const Part& p, const Room& room) {
    const EdgeDist all[4] = {{'l', p.minX - room.minX},
                             {'r', room.maxX - p.maxX},
                             {'t', p.minY - room.minY},
                             {'b', room.maxY - p.maxY}};
    EdgeDist best = all[0];
    for (const EdgeDist& e : all)
        if (e.d < best.d) best = e;
    return best;
}

AIGeom::Vec normalOf(char code) {
    switch (code) {
    case 'l': return {-1, 0};
    case 'r': return {1, 0};
    case 't': return {0, -1};
    default: return {0, 1};
    }
}

// Projects the point on the run and clamps the foot to its two ends, so past an end this is the
// distance to that end. It relies on (ux, uy) having length 1 and on a length that is not
// negative.
double distanceToRun(const EdgeRun& r, double x, double y) {
    double t = (x - r.ax) * r.ux + (y - r.ay) * r.uy;
    t = std::clamp(t, 0.0, r.length);
    return std::hypot(r.ax + t * r.ux - x, r.ay + t * r.uy - y);
}

// aimAtAnchor skips such pads, so sharing only ground, or having an unconnected pad, does not
// count as a connection to the anchor.
bool groundOrEmpty(const AIPcbMetrics::Board& board, const std::string& net) {
    return net.empty() || board.netKind(net) == "ground";
}

} // namespace

// The last entry for a ref wins, since the loop does not stop at a match. The pointer refers into
// the intent's own list, so it holds only while that list is unchanged; null means no entry, which
// callers tell apart from an empty word.
const std::string* statedEdgeOf(const AIPcbIntent::Intent& intent, const std::string& ref) {
    const std::string* edge = nullptr;
    for (const auto& e : intent.edges)
        if (e.ref == ref) edge = &e.edge;
    return edge;
}

// Two conditions must hold: close enough to an edge, and mating face turned out through it. A
// named edge, or an outline without slanted runs, is judged by the part's box against the room's
// four sides; otherwise the courtyard is measured against the runs themselves.
bool Planner::connectorSeated(int i) const {
    const Part& p = board.parts[static_cast<size_t>(i)];
    const std::string* stated = statedEdgeOf(intent, p.ref);
    const bool realEdge = stated && !stated->empty() && *stated != "any";
    bool allAxis = true;
    for (const EdgeRun& r : edgeRuns) allAxis = allAxis && r.axisAligned;
    const AIPcbMetrics::Point m = localMating(p);
    const AIGeom::Vec v = turned(m.first, m.second, p.rotation);
    const double vl = std::hypot(v.x, v.y);
    // The same allowance of clearance plus 1 mm decides in markEdgeBound whether a part gets an
    // edge code, so the two should change together.
    const double limit = options.edgeClearanceMm + 1;
    if (realEdge || edgeRuns.empty() || allAxis) {
        const Room& room = sideOf(p) == AIPcbMetrics::kBottomLayer ? bottomRoom : topRoom;
        const EdgeDist e = nearestEdge(p, room);
        // A part overhanging the side has a negative distance and passes this test.
        if (e.d > limit) return false;
        if (realEdge && (*stated)[0] != e.code) return false;
        // A mating vector without length gives no direction to check, so the distance alone
        // decides.
        if (vl < 1e-9) return true;
        const AIGeom::Vec nrm = normalOf(e.code);
        // Dividing by vl makes this the cosine between mating direction and outward normal; above
        // 0.9 allows roughly 25 degrees of error.
        return (v.x * nrm.x + v.y * nrm.y) / vl > 0.9;
    }
    const AIPcbMetrics::Ring court = AIPcbMetrics::courtyard(p);
    int best = -1;
    double bestD = 0;
    // With an empty courtyard the loop does not run, best stays -1 and the part counts as not
    // seated.
    for (size_t k = 0; k < edgeRuns.size() && !court.empty(); ++k) {
        double d = 1e300;
        // Measured from the corners of the courtyard, not from its sides.
        for (const auto& q : court) d = std::min(d, distanceToRun(edgeRuns[k], q.first, q.second));
        if (best < 0 || d < bestD) {
            best = static_cast<int>(k);
            bestD = d;
        }
    }
    if (best < 0 || bestD > limit) return false;
    if (vl < 1e-9) return true;
    const EdgeRun& r = edgeRuns[static_cast<size_t>(best)];
    return (v.x * r.nx + v.y * r.ny) / vl > 0.9;
}

// Gives an edge code to parts that were laid by other means than EdgePlacing::seat. Unlaid and
// pinned parts, and those that already have a code, are left as they are. A connector must pass
// connectorSeated as well; another part with a stated edge needs only to be near one.
void Planner::markEdgeBound() {
    for (size_t i = 0; i < board.parts.size(); ++i) {
        if (!laid[i] || pinned[i] || edgeCode[i] != 0) continue;
        const Part& p = board.parts[i];
        const bool stated = statedEdgeOf(intent, p.ref) != nullptr;
        const bool connector = AIPcbMetrics::isConnector(p);
        if (!stated && !connector) continue;
        if (connector && !connectorSeated(static_cast<int>(i))) continue;
        const EdgeDist e = nearestEdge(p, sideOf(p) == AIPcbMetrics::kBottomLayer ? bottomRoom : topRoom);
        if (e.d <= options.edgeClearanceMm + 1) edgeCode[i] = e.code;
    }
}

namespace {

// Depth steps away from a slanted run, and steps along any edge.
constexpr double kRunDepthStep = 0.125;
constexpr double kAlongStep = 0.25;
// A room cell's half diagonal over its side: a blocked cell nearer a slanted courtyard clashes.
constexpr double kHalfDiagonal = 0.7072;
// Below this length the mating vector gives no direction; the part's long side follows the edge.
constexpr double kMatingLeast = 0.3;

struct EdgeWord {
    std::string word;
    double d;
};

// The edges to try for the word, nearest the target first when any will do.
std::vector<EdgeWord> edgesToTry(const std::string& edge, bool anyEdge, double tx, double ty, double x0, double y0,
                                 double x1, double y1) {
    std::vector<EdgeWord> edges;
    if (!anyEdge) {
        // For a stated edge placeOnEdge collects no slanted runs, so this distance has nothing to
        // be compared with; it matters only in the other branch.
        const double d = edge == "left" ? tx - x0 : edge == "right" ? x1 - tx : edge == "top" ? ty - y0 : y1 - ty;
        edges.push_back({edge, d});
    } else {
        edges = {{"left", tx - x0}, {"right", x1 - tx}, {"top", ty - y0}, {"bottom", y1 - ty}};
        // The stable sort keeps left, right, top, bottom among equal distances, so the same target
        // gives the same order on each call.
        std::stable_sort(edges.begin(), edges.end(), [](const EdgeWord& a, const EdgeWord& b) { return a.d < b.d; });
    }
    return edges;
}

struct RunTry {
    size_t index;
    double d;
};

// One part laid against the board's edge: the room's straight edges and the outline's
// slanted runs, in passes from flush to a few millimetres in.
struct EdgePlacing {
    // The constructor's initialisers build on one another: side reads p, room reads side, the
    // limits read room and e, and ml reads mating. Members are initialised in the order declared
    // here, so that order must be kept.
    Planner& pl;
    int i = 0;
    // A reference to the board's own part, so the pose changes only when seat writes it; the
    // searches work on copies and boxes until then.
    Part& p;
    int side = 0;
    const Room& room;
    // e is the edge clearance and x0 to y1 is the room shrunk by it, so a box flush with these
    // limits already keeps the clearance.
    double e = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double tx = 0, ty = 0, gap = 0;
    AIPcbMetrics::Point mating;
    // ml is the length of the mating vector, compared with kMatingLeast to choose between facing
    // out and following the long side. r0 is the rotation before the search, from which onEdge
    // counts its quarter turns.
    double ml = 0, r0 = 0;
    int turns = 1;

    EdgePlacing(Planner& planner, int part, double targetX, double targetY, double g)
        : pl(planner), i(part), p(planner.board.parts[static_cast<size_t>(part)]), side(sideOf(p)),
          room(side == AIPcbMetrics::kBottomLayer ? planner.bottomRoom : planner.topRoom),
          e(planner.options.edgeClearanceMm), x0(room.minX + e), y0(room.minY + e), x1(room.maxX - e),
          y1(room.maxY - e), tx(targetX), ty(targetY), gap(g), mating(localMating(p)),
          ml(std::hypot(mating.first, mating.second)), r0(p.rotation), turns(planner.options.rotate ? 4 : 1) {}

    // The only place in EdgePlacing that changes the planner. It returns true so that a search can
    // end with it; the code is the letter of a straight edge, or 'x' for a run of the outline.
    bool seat(double ox, double oy, double rotation, char code) {
        pl.place(p, ox, oy, rotation);
        pl.laid[static_cast<size_t>(i)] = 1;
        pl.kept[static_cast<size_t>(i)] = 1;
        pl.edgeCode[static_cast<size_t>(i)] = code;
        return true;
    }
    double runAngle(const EdgeRun& run) const;
    bool slantedFits(const Part& at) const;
    bool onRun(const EdgeRun& run, double d0, double d1);
    bool onEdge(const EdgeWord& ed, double d0, double d1);
};

// The turn that puts the mating face out through the run (or the long side along it),
// snapped to a quarter turn when within a quarter degree of one.
double EdgePlacing::runAngle(const EdgeRun& run) const {
    double phi = 0;
    // The turn is the normal's angle less the mating vector's. With mating (0, 1) at 90 degrees
    // and a normal (1, 0) at 0, phi is -90, so 270, and turning (0, 1) by 270 does give (1, 0).
    if (ml > kMatingLeast)
        phi = (std::atan2(run.ny, run.nx) - std::atan2(mating.second, mating.first)) * 180.0 / kPi;
    else {
        phi = std::atan2(run.uy, run.ux) * 180.0 / kPi;
        if (p.maxX - p.minX < p.maxY - p.minY) phi += 90;
    }
    phi = modulo360(phi);
    // The snap lets onRun see the pose as square and use the ordinary box test. Wrapping again
    // matters near a full turn: 359.9 rounds to 360 and must become 0.
    const double q = std::round(phi / 90.0) * 90.0;
    if (std::abs(phi - q) <= 0.25) phi = modulo360(q);
    return phi;
}

// Slanted pose: the courtyard polygon against the room cells and the parts.
bool EdgePlacing::slantedFits(const Part& at) const {
    const AIPcbMetrics::Ring poly = AIPcbMetrics::courtyard(at);
    std::vector<Pt> ring;
    for (const auto& c : poly) ring.push_back(Pt{c.first, c.second});
    bool ok = true;
    if (!room.empty()) {
        const double c = room.cell;
        const double fi0 = std::floor((at.minX - room.originX) / c);
        const double fj0 = std::floor((at.minY - room.originY) / c);
        const double fi1 = std::floor((at.maxX - room.originX) / c);
        const double fj1 = std::floor((at.maxY - room.originY) / c);
        // The range is checked while the indices are still doubles, and in negated form so that a
        // NaN fails too. The casts to int below then only see cells that lie in the grid.
        if (!(fi0 >= 0) || !(fj0 >= 0) || !(fi1 < room.cols) || !(fj1 < room.rows)) ok = false;
        for (int cj = ok ? static_cast<int>(fj0) : 1; ok && cj <= static_cast<int>(fj1); ++cj)
            for (int ci = static_cast<int>(fi0); ok && ci <= static_cast<int>(fi1); ++ci) {
                if (room.blocked(ci, cj, ci, cj) == 0) continue;
                const Pt centre{room.originX + (ci + 0.5) * c, room.originY + (cj + 0.5) * c};
                // A cell's corners lie about 0.7072 of its side from its centre, so this also
                // catches a blocked cell that the courtyard only touches at a corner. It leans to
                // refusal: a cell that is merely near a side of the polygon can count as well.
                if (AIBoardDefinition::ringContainsPoint(ring, centre) ||
                    AIBoardDefinition::distanceToRing(ring, centre) < kHalfDiagonal * c)
                    ok = false;
            }
    }
    const Bounds bb{at.minX - gap, at.minY - gap, at.maxX + gap, at.maxY + gap};
    // The strict comparisons let boxes exactly gap apart pass, since bb has already been grown by
    // gap.
    const auto over = [&](double ax0, double ay0, double ax1, double ay1) {
        return bb.minX < ax1 && ax0 < bb.maxX && bb.minY < ay1 && ay0 < bb.maxY;
    };
    // Shadows matter only to bottom side parts that are not exempt, and placeMember can switch
    // them off for a last attempt.
    if (ok && side == AIPcbMetrics::kBottomLayer && pl.shadowsOn && !pl.shadowExempt(i))
        for (const Bounds& s : pl.shadows) ok = ok && !over(s.minX, s.minY, s.maxX, s.maxY);
    const AIPcbMetrics::Board& board = pl.board;
    for (size_t k = 0; ok && k < board.parts.size(); ++k) {
        if (static_cast<int>(k) == i || !pl.laid[k] || board.parts[k].graphic) continue;
        const Part& o = board.parts[k];
        if (sideOf(o) == side) {
            // The cheap box test comes first, then the real courtyards. An overlap is accepted
            // when exactly one of the two is marked as a carrier and one is carried by the other.
            if (over(o.minX, o.minY, o.maxX, o.maxY) && AIPcbMetrics::courtyardsClash(at, o, gap) &&
                !(pl.carrier[k] != pl.carrier[static_cast<size_t>(i)] &&
                  (AIPcbMetrics::carriedBy(at, o) || AIPcbMetrics::carriedBy(o, at))))
                ok = false;
        } else if (pl.throughPinned[static_cast<size_t>(i)]) {
            // This part's pins come through to the other side, so its box must stay off the whole
            // box of the part there.
            if (over(o.minX, o.minY, o.maxX, o.maxY)) ok = false;
        } else if (pl.throughPinned[k]) {
            for (const auto& pad : o.pads) {
                // With the roles swapped, only the other part's pads that reach this side are in
                // the way; the area between them stays usable.
                if (!(pad.throughHole || pad.drill > 0 || pad.otherSide)) continue;
                double px0, py0, px1, py1;
                AIPcbMetrics::padBox(o, pad, px0, py0, px1, py1);
                if (over(px0, py0, px1, py1)) ok = false;
            }
        }
    }
    return ok;
}

// Against a run of the outline, d0 to d1 in from it, sliding out from the target's foot.
bool EdgePlacing::onRun(const EdgeRun& run, double d0, double d1) {
    const double phi = runAngle(run);
    // Without rotation the run is usable only if the part already faces it. Adding 180, wrapping
    // and taking it off again brings the difference near zero even across the full turn, so 0 and
    // 360 count as equal.
    if (!pl.options.rotate && std::abs(modulo360(phi - r0 + 180) - 180) > 1e-6) return false;
    Part copy = p;
    // Posed at the origin, the courtyard gives offsets that hold for any position: a and b are its
    // ends along the run, and ex is how far it reaches outwards from the part's origin.
    placeAt(copy, 0, 0, phi);
    const AIPcbMetrics::Ring court = AIPcbMetrics::courtyard(copy);
    if (court.empty()) return false;
    double a = 1e300, b = -1e300, ex = -1e300;
    for (const auto& c : court) {
        const double pu = c.first * run.ux + c.second * run.uy;
        a = std::min(a, pu);
        b = std::max(b, pu);
        ex = std::max(ex, c.first * run.nx + c.second * run.ny);
    }
    // The origin may slide from -a to length - b, which keeps the courtyard between the run's
    // ends: with length 10, a = -2 and b = 3 that is 2 to 7. If the part is longer than the run
    // this range is empty, and the clamp below would have reversed limits.
    if (!(run.length - b >= -a) || run.length < 0) return false;
    // slantedFits refuses blocked cells up to half a diagonal away, so a pose exactly flush may
    // fail for the grid's coarseness alone. The extra diagonal gives even the flush pass some
    // depths: with a cell of 0.25 the limit is 0.3536, which allows depths 0, 0.125 and 0.25.
    const double limit = d1 + 2 * kHalfDiagonal * room.cell + 1e-9;
    const double start = std::clamp((tx - run.ax) * run.ux + (ty - run.ay) * run.uy, -a, run.length - b);
    const bool square = std::abs(phi - std::round(phi / 90) * 90) <= 1e-6;
    const int depthSteps = static_cast<int>(std::floor((limit - d0) / kRunDepthStep + 1e-9));
    // Enough steps for the whole run, so both ends come within reach wherever start lies;
    // positions outside the range are skipped below.
    const int alongSteps = static_cast<int>(std::floor(run.length / kAlongStep + 1e-9));
    for (int di = 0; di <= depthSteps; ++di) {
        const double d = d0 + kRunDepthStep * di;
        for (int ki = 0; ki <= alongSteps; ++ki) {
            // Step 0 has one position; later steps try both directions, so positions are met in
            // order of distance from the target's foot.
            for (int sgn = 0; sgn < (ki == 0 ? 1 : 2); ++sgn) {
                const double pos = start + (sgn ? -kAlongStep * ki : kAlongStep * ki);
                if (pos < -a || pos > run.length - b) continue;
                // Moving the origin in by ex brings the outermost corner onto the run; e then adds
                // the clearance and d the depth of this step.
                const double ox = run.ax + pos * run.ux - (d + ex + e) * run.nx;
                const double oy = run.ay + pos * run.uy - (d + ex + e) * run.ny;
                Part at = p;
                placeAt(at, ox, oy, phi);
                const bool ok =
                    square ? pl.fits(i, side, Bounds{at.minX, at.minY, at.maxX, at.maxY}, gap) : slantedFits(at);
                if (ok) return seat(ox, oy, phi, 'x');
            }
        }
    }
    return false;
}

// Against a straight edge of the room, d0 to d1 in, at the quarter turn that faces out best.
bool EdgePlacing::onEdge(const EdgeWord& ed, double d0, double d1) {
    const char code = ed.word[0];
    const bool sidewise = code == 'l' || code == 'r';
    const AIGeom::Vec nrm = normalOf(code);
    double bestScore = 0, bestRot = r0;
    for (int t = 0; t < turns; ++t) {
        const double rot = modulo360(r0 + 90.0 * t);
        double score = 0;
        if (ml > kMatingLeast) {
            const AIGeom::Vec v = turned(mating.first, mating.second, rot);
            // The cosine between the turned mating vector and the outward normal: 1 is straight
            // out, -1 straight in.
            score = (v.x * nrm.x + v.y * nrm.y) / ml;
        } else {
            double ex0, ey0, ex1, ey1;
            turnedExtent(p, rot, ex0, ey0, ex1, ey1);
            // Without a mating direction the score is how much longer the box is along the edge
            // than across it. At the left edge a box 2 wide and 5 high scores 3 as it stands and
            // -3 after a quarter turn.
            score = sidewise ? (ey1 - ey0) - (ex1 - ex0) : (ex1 - ex0) - (ey1 - ey0);
        }
        // The first turn is taken whatever its score, as it may be negative. The small margin
        // keeps rounding from replacing an equal earlier turn, so the current rotation wins ties.
        if (t == 0 || score > bestScore + 1e-9) {
            bestScore = score;
            bestRot = rot;
        }
    }
    // None of the allowed turns faces the mating side out, so this edge is refused and the caller
    // goes on to the next.
    if (ml > kMatingLeast && bestScore < 0.9) return false;
    double ex0, ey0, ex1, ey1;
    turnedExtent(p, bestRot, ex0, ey0, ex1, ey1);
    const double w = ex1 - ex0, h = ey1 - ey0;
    const double half = sidewise ? h / 2 : w / 2;
    const double lo = sidewise ? y0 : x0, hi = sidewise ? y1 : x1;
    // When the part is longer than the edge, hi - half drops below lo + half; the max keeps the
    // clamp's limits in order and start falls at lo + half.
    const double start = std::clamp(sidewise ? ty : tx, lo + half, std::max(lo + half, hi - half));
    const double slide = hi - lo;
    if (slide < 0) return false;
    // The end is included, with 1e-9 against rounding: the pass from 0.25 to 1 gives three steps,
    // hence depths 0.25, 0.5, 0.75 and 1.
    const int depthSteps = static_cast<int>(std::floor((d1 - d0) / kAlongStep + 1e-9));
    const int slideSteps = static_cast<int>(std::floor(slide / kAlongStep + 1e-9));
    for (int di = 0; di <= depthSteps; ++di) {
        const double d = d0 + kAlongStep * di;
        for (int si = 0; si <= slideSteps; ++si)
            for (int sgn = 0; sgn < (si == 0 ? 1 : 2); ++sgn) {
                // Positions beyond the ends of the edge are not cut off here; they are left for
                // fits to judge.
                const double along = start + (sgn ? -kAlongStep * si : kAlongStep * si);
                double cx = 0, cy = 0;
                if (sidewise) {
                    cy = along;
                    cx = code == 'l' ? x0 + w / 2 + d : x1 - w / 2 - d;
                } else {
                    cx = along;
                    cy = code == 't' ? y0 + h / 2 + d : y1 - h / 2 - d;
                }
                // The search moves the box centre, while place takes the part's origin. The two
                // differ when the box is not centred on the origin, so its offset is taken off
                // here and the box added back for fits.
                const double ox = cx - (ex0 + ex1) / 2, oy = cy - (ey0 + ey1) / 2;
                if (!pl.fits(i, side, Bounds{ox + ex0, oy + ey0, ox + ex1, oy + ey1}, gap)) continue;
                return seat(ox, oy, bestRot, code);
            }
    }
    return false;
}

} // namespace

// Returns false with the part and its flags untouched when no pass finds room, because only seat
// writes them. The part's rotation on entry is the base for the quarter turns.
bool Planner::placeOnEdge(int i, const std::string& edge, double tx, double ty, double gap) {
    EdgePlacing at(*this, i, tx, ty, gap);
    const bool anyEdge = edge.empty() || edge == "any";
    const std::vector<EdgeWord> edges = edgesToTry(edge, anyEdge, tx, ty, at.x0, at.y0, at.x1, at.y1);
    std::vector<RunTry> runs;
    if (anyEdge)
        for (size_t k = 0; k < edgeRuns.size(); ++k)
            if (!edgeRuns[k].axisAligned) runs.push_back({k, distanceToRun(edgeRuns[k], tx, ty)});
    std::stable_sort(runs.begin(), runs.end(), [](const RunTry& a, const RunTry& b) { return a.d < b.d; });
    if (AIDebug::on("BV_EDGE_DEBUG")) {
        std::fprintf(stderr, "[edge] %s target (%s, %s) edges %zu runs %zu\n", at.p.ref.c_str(),
                     AIText::fixed(tx, 2).c_str(), AIText::fixed(ty, 2).c_str(), edgeRuns.size(), runs.size());
        for (const RunTry& r : runs)
            std::fprintf(stderr, "[edge]   run %zu at %s mm\n", r.index, AIText::fixed(r.d, 2).c_str());
    }
    // Flush against the edge first, then a little in, then a few millimetres in; the slanted
    // runs nearer the target than an edge are tried before it.
    const double passes[3][2] = {{0, 0}, {0.25, 1}, {1.25, 6}};
    for (const auto& pass : passes) {
        // The cursor starts again in each pass, so all edges and runs are tried at one depth
        // before any is tried deeper. A more distant edge with a flush place therefore beats the
        // nearest edge further in.
        size_t cursor = 0;
        for (const EdgeWord& ed : edges) {
            while (cursor < runs.size() && runs[cursor].d < ed.d) {
                if (at.onRun(edgeRuns[runs[cursor].index], pass[0], pass[1])) return true;
                ++cursor;
            }
            if (at.onEdge(ed, pass[0], pass[1])) return true;
        }
        // Runs no nearer than the last edge were not reached by the merge above and still get
        // their turn.
        for (; cursor < runs.size(); ++cursor)
            if (at.onRun(edgeRuns[runs[cursor].index], pass[0], pass[1])) return true;
    }
    return false;
}

// Tries rings of points around (x, y), keeps the fitting pose with the lowest score, and stops a
// little after the first fit. Returns false with the part unmoved if nothing fits. Unlike seat it
// marks the part only as laid and sets neither kept nor an edge code.
bool Planner::placeNear(int i, double x, double y, double gap, int anchorPad, double rotation) {
    const size_t ii = static_cast<size_t>(i);
    // A pinned part stays where it is, whatever the target; it is only marked as laid so that
    // others take account of it.
    if (pinned[ii]) {
        laid[ii] = 1;
        return true;
    }
    Part& p = board.parts[ii];
    struct Turn {
        // dx and dy lead from the part's origin to the spot that is to land on the target: the
        // anchor pad if a valid one is given, else the centre of the box.
        double rotation, dx, dy;
        double x0, y0, x1, y1; // the box about the origin at this rotation
    };
    std::vector<Turn> turnsList;
    const bool padGiven = anchorPad >= 0 && static_cast<size_t>(anchorPad) < p.pads.size();
    for (int t = 0; t < (options.rotate ? 4 : 1); ++t) {
        const double w = modulo360(p.rotation + 90.0 * t);
        // A rotation of 0 or more admits only the turn equal to it; if no quarter turn from the
        // current rotation matches, the list stays empty and the call fails before searching.
        if (rotation >= 0 && std::abs(std::fmod(w - rotation + 720, 360.0)) > 1e-6) continue;
        Turn turn{w, 0, 0, 0, 0, 0, 0};
        turnedExtent(p, w, turn.x0, turn.y0, turn.x1, turn.y1);
        if (padGiven) {
            const auto& pad = p.pads[static_cast<size_t>(anchorPad)];
            const AIGeom::Vec o = turned(pad.dx, pad.dy, w);
            turn.dx = o.x;
            turn.dy = o.y;
        } else {
            double x0, y0, x1, y1;
            turnedExtent(p, w, x0, y0, x1, y1);
            turn.dx = (x0 + x1) / 2;
            turn.dy = (y0 + y1) / 2;
        }
        turnsList.push_back(turn);
    }
    if (turnsList.empty()) return false;
    // The step is half the part's shorter side, held between 0.25 and 1 mm: a 1.6 by 0.8 part
    // searches in rings 0.4 apart.
    const double ring = std::clamp(std::min(p.maxX - p.minX, p.maxY - p.minY) / 2, 0.25, 1.0);
    const Room& room = sideOf(p) == AIPcbMetrics::kBottomLayer ? bottomRoom : topRoom;
    const double reach = std::hypot(room.maxX - room.minX, room.maxY - room.minY) + 10;
    // The first fit is not necessarily the best, so the search goes on for two more rings, or
    // until 48 poses have fitted.
    double extra = 2 * ring;
    int limit = 48;
    if (sideOf(p) == AIPcbMetrics::kBottomLayer && shadowsOn && !shadowExempt(i))
        for (const Bounds& s : shadows)
            if (x >= s.minX && x <= s.maxX && y >= s.minY && y <= s.maxY) {
                // With the target inside a shadow, the search goes on much further before it
                // settles, so that places on different sides of the shadow can be compared. For a
                // 30 by 40 shadow that is 25 + 4 = 29 mm past the first fit.
                extra = std::max(extra, 0.5 * std::hypot(s.maxX - s.minX, s.maxY - s.minY) + 4);
                limit = 900;
            }
    // Pads of laid parts per net of this part, read once.
    const std::vector<int>& myNets = nets.partNets[ii];
    int fitted = 0;
    double firstFit = 0, bestScore = 0, bestX = 0, bestY = 0, bestRot = 0;
    const int side = sideOf(p);
    // A copy to be moved about for scoring; the board's part stays put until the best pose is
    // known.
    Part probe = p;
    const int rings = static_cast<int>(std::floor(reach / ring)) + 1;
    for (int gi = 0; gi < rings && fitted < limit; ++gi) {
        const double g = ring * gi;
        if (g > reach) break;
        if (fitted > 0 && g > firstFit + extra) break;
        // Points lie about one step apart along the ring, with at least 8: rings 1, 2 and 3 get 8,
        // 12 and 18.
        const int points = gi == 0 ? 1 : std::max(8, static_cast<int>(2 * kPi * g / ring));
        // Shifts the start of each ring by a varying fraction of one point spacing, so the points
        // of successive rings do not line up along the same rays.
        const double frac = 0.61803 * g - std::floor(0.61803 * g);
        const double a0 = frac * 2 * kPi / points;
        for (int k = 0; k < points && fitted < limit; ++k) {
            const double a = a0 + k * 2 * kPi / points;
            const double px = x + g * std::cos(a), py = y + g * std::sin(a);
            for (const Turn& t : turnsList) {
                if (fitted >= limit) break;
                const double ox = px - t.dx, oy = py - t.dy;
                if (!fits(i, side, Bounds{ox + t.x0, oy + t.y0, ox + t.x1, oy + t.y1}, gap)) continue;
                if (fitted == 0) firstFit = g;
                ++fitted;
                placeAt(probe, ox, oy, t.rotation);
                // Distance from the target costs little, 0.02 per mm, so it mostly decides between
                // poses whose wiring is about equal.
                double score = 0.02 * g;
                for (int net : myNets) {
                    const size_t nk = static_cast<size_t>(net);
                    if (nets.weights[nk] < 0.25) continue;
                    for (const PinRef& mine : nets.pins[nk]) {
                        if (mine.part != i) continue;
                        const auto c = AIPcbMetrics::padCentre(probe, probe.pads[static_cast<size_t>(mine.pad)]);
                        // Each pin of this part is charged only for the nearest laid pin on its
                        // net, times the net's weight. If best stays -1 nothing on the net has
                        // been laid, and the pin adds nothing.
                        double best = -1;
                        for (const PinRef& other : nets.pins[nk]) {
                            if (other.part == i || !laid[static_cast<size_t>(other.part)]) continue;
                            const Part& op = board.parts[static_cast<size_t>(other.part)];
                            const auto oc = AIPcbMetrics::padCentre(op, op.pads[static_cast<size_t>(other.pad)]);
                            const double d = std::hypot(oc.first - c.first, oc.second - c.second);
                            if (best < 0 || d < best) best = d;
                        }
                        if (best >= 0) score += best * nets.weights[nk];
                    }
                }
                // The part may be either the capacitor or the served one; the probe stands in for
                // whichever it is, and the pair counts only once the other is laid.
                for (int pk : pairsOfPart[ii]) {
                    const DecapPair& dp = decaps[static_cast<size_t>(pk)];
                    const int other = dp.capacitor == i ? dp.served : dp.capacitor;
                    if (!laid[static_cast<size_t>(other)]) continue;
                    const Part& cap = dp.capacitor == i ? probe : board.parts[static_cast<size_t>(dp.capacitor)];
                    const Part& srv = dp.served == i ? probe : board.parts[static_cast<size_t>(dp.served)];
                    const auto cc = AIPcbMetrics::padCentre(cap, cap.pads[static_cast<size_t>(dp.capacitorPad)]);
                    double f = -1;
                    // Any pad of the served part on the pair's net will do, and the nearest
                    // counts; the pad named in the pair is used only if none carries that net.
                    for (const auto& pad : srv.pads) {
                        if (pad.net != dp.net) continue;
                        const auto sc = AIPcbMetrics::padCentre(srv, pad);
                        const double d = std::hypot(sc.first - cc.first, sc.second - cc.second);
                        if (f < 0 || d < f) f = d;
                    }
                    if (f < 0) {
                        const auto sc = AIPcbMetrics::padCentre(srv, srv.pads[static_cast<size_t>(dp.servedPad)]);
                        f = std::hypot(sc.first - cc.first, sc.second - cc.second);
                    }
                    // Beyond 1.5 mm the cost rises steeply: a distance of 1 costs 0.5, while 2.5
                    // costs 1.25 + 6 = 7.25. That outweighs moderate gains in ordinary wire.
                    score += 0.5 * f + 6 * std::max(f - 1.5, 0.0);
                }
                // Only a strictly lower score replaces the best, so among equals the earlier pose
                // stays, which is on the nearer or the same ring.
                if (fitted == 1 || score < bestScore) {
                    bestScore = score;
                    bestX = ox;
                    bestY = oy;
                    bestRot = t.rotation;
                }
            }
        }
    }
    if (fitted == 0) return false;
    place(p, bestX, bestY, bestRot);
    laid[ii] = 1;
    return true;
}

namespace {

// Where a member is aimed: the point, its pad to bring there (-1: its box centre), its turn
// (-1: any) and why.
struct Aim {
    double x = 0, y = 0, rotation = -1;
    int pad = -1;
    std::string reason;
};

// The point len beyond (px, py), out of part a's box along the axis the point leans to.
void pushOut(const Part& a, double px, double py, double len, double& ox, double& oy) {
    const double rx = px - (a.minX + a.maxX) / 2, ry = py - (a.minY + a.maxY) / 2;
    const double w = a.maxX - a.minX, h = a.maxY - a.minY;
    double dx = rx, dy = 0;
    // Compares the offsets relative to the half sizes, multiplied out to avoid dividing by a box
    // without width or height. In a 10 by 4 box, a pin at (3, 1.8) from the centre gives 12 < 18
    // and goes out along y, although its x offset is larger.
    if (h * std::abs(rx) < w * std::abs(ry)) {
        dx = 0;
        dy = ry;
    }
    // At the exact centre dx and dy are both 0; the floor avoids dividing by zero and the point
    // comes back unmoved.
    const double l = std::max(std::hypot(dx, dy), 1e-9);
    ox = px + dx / l * len;
    oy = py + dy / l * len;
}

// The anchor's pad within 4 mm of its pad at cc on another net of the member (not ground,
// not the first pad's net), or -1; its net goes to `net`.
int secondAnchorPad(const AIPcbMetrics::Board& board, const Part& p, const Part& a, const std::string& firstNet,
                    const AIPcbMetrics::Point& cc, std::string& net) {
    int h = -1;
    for (size_t k = 0; k < p.pads.size() && h < 0; ++k) {
        const std::string& own = p.pads[k].net;
        if (own.empty() || own == firstNet || board.netKind(own) == "ground") continue;
        double best = 4;
        for (size_t j = 0; j < a.pads.size(); ++j) {
            if (a.pads[j].net != own) continue;
            const auto hc = AIPcbMetrics::padCentre(a, a.pads[j]);
            const double d = std::hypot(hc.first - cc.first, hc.second - cc.second);
            if (d < best) {
                best = d;
                h = static_cast<int>(j);
                net = own;
            }
        }
    }
    return h;
}

// The quarter turn that lays the member's pads p1 -> p2 most nearly along cc -> hc; -1 when none.
double alignedTurn(const Part& p, int p1, int p2, const AIPcbMetrics::Point& cc, const AIPcbMetrics::Point& hc,
                   bool rotate) {
    double rot = -1;
    const auto& a1 = p.pads[static_cast<size_t>(p1)];
    const auto& a2 = p.pads[static_cast<size_t>(p2)];
    const double vx = hc.first - cc.first, vy = hc.second - cc.second;
    const double vl = std::hypot(vx, vy);
    double bestCos = -2;
    for (int t = 0; t < (rotate ? 4 : 1); ++t) {
        const double w = modulo360(p.rotation + 90.0 * t);
        const AIGeom::Vec u = turned(a2.dx - a1.dx, a2.dy - a1.dy, w);
        const double ul = std::hypot(u.x, u.y);
        if (ul < 1e-9 || vl < 1e-9) continue;
        const double cosv = (u.x * vx + u.y * vy) / (ul * vl);
        if (cosv > bestCos + 1e-9) {
            bestCos = cosv;
            rot = w;
        }
    }
    return rot;
}

// Next to the laid anchor the intent holds the member to, at the pads they share (between
// two of them when a second one is near), unless the member is the anchor's capacitor.
bool aimAtAnchor(const Planner& pl, int i, Aim& aim) {
    const AIPcbMetrics::Board& board = pl.board;
    const size_t ii = static_cast<size_t>(i);
    const Part& p = board.parts[ii];
    const int anchor = pl.anchorOf[ii];
    bool capOfAnchor = false;
    for (int k : pl.pairsOfPart[ii])
        if (pl.decaps[static_cast<size_t>(k)].capacitor == i && pl.decaps[static_cast<size_t>(k)].served == anchor)
            capOfAnchor = true;
    // The anchor's index is tested for being negative before it is used. The anchor's own
    // capacitor is passed on to aimAtServed, which knows the exact pin it belongs to.
    if (capOfAnchor || anchor < 0 || !pl.laid[static_cast<size_t>(anchor)] || p.pads.empty()) return false;
    const Part& a = board.parts[static_cast<size_t>(anchor)];
    int p1 = -1, c = -1;
    for (size_t k = 0; k < p.pads.size() && p1 < 0; ++k) {
        // The first pad of the member with a shared net is taken, and the first pad of the anchor
        // on that net, not the closest pair.
        if (groundOrEmpty(board, p.pads[k].net)) continue;
        for (size_t j = 0; j < a.pads.size(); ++j)
            if (a.pads[j].net == p.pads[k].net) {
                p1 = static_cast<int>(k);
                c = static_cast<int>(j);
                break;
            }
    }
    if (p1 < 0) return false;
    const auto& cp = a.pads[static_cast<size_t>(c)];
    const auto cc = AIPcbMetrics::padCentre(a, cp);
    std::string hNet;
    const int h = secondAnchorPad(board, p, a, cp.net, cc, hNet);
    double px = cc.first, py = cc.second, kOff = 1;
    AIPcbMetrics::Point hc{0, 0};
    if (h >= 0) {
        hc = AIPcbMetrics::padCentre(a, a.pads[static_cast<size_t>(h)]);
        px = (cc.first + hc.first) / 2;
        py = (cc.second + hc.second) / 2;
        // Aimed at the midpoint between the two pads, the member's centre goes there, so half its
        // shorter side is added to the 1 mm: a 1.6 by 0.8 part aims 1.4 mm out.
        kOff = 1 + 0.5 * std::min(p.maxX - p.minX, p.maxY - p.minY);
    }
    // The anchor's body is in the way only on its own side, or when its pins come through.
    // Otherwise the member can lie directly opposite the pads, so the point is not pushed out.
    if (sideOf(a) == sideOf(p) || pl.throughPinned[static_cast<size_t>(anchor)])
        pushOut(a, px, py, kOff, aim.x, aim.y);
    else {
        aim.x = px;
        aim.y = py;
    }
    // With one shared pad, that pad is brought to the point at any turn. With two, pad stays -1 so
    // the box centre goes between them, and the rotation lines the pads up instead.
    if (h < 0)
        aim.pad = p1;
    else {
        int p2 = -1;
        for (size_t k = 0; k < p.pads.size(); ++k)
            if (p.pads[k].net == hNet) p2 = static_cast<int>(k);
        if (p2 >= 0) aim.rotation = alignedTurn(p, p1, p2, cc, hc, pl.options.rotate);
    }
    aim.reason = "held next to " + a.ref + "." + cp.name + " by the layout intent";
    return true;
}

// Just out of the served part's box at the pin a capacitor decouples.
bool aimAtServed(const Planner& pl, int i, Aim& aim) {
    for (int k : pl.pairsOfPart[static_cast<size_t>(i)]) {
        const DecapPair& dp = pl.decaps[static_cast<size_t>(k)];
        if (dp.capacitor != i || !pl.laid[static_cast<size_t>(dp.served)]) continue;
        const Part& s = pl.board.parts[static_cast<size_t>(dp.served)];
        const auto sp = AIPcbMetrics::padCentre(s, s.pads[static_cast<size_t>(dp.servedPad)]);
        pushOut(s, sp.first, sp.second, 1, aim.x, aim.y);
        aim.pad = dp.capacitorPad;
        aim.reason = "decouples " + s.ref + "." + s.pads[static_cast<size_t>(dp.servedPad)].name + " (" + dp.net + ")";
        return true;
    }
    return false;
}

// The weighted centre of the laid pads the member's nets reach, through an unlaid two-pin
// part at a lower weight.
bool aimAtConnections(const Planner& pl, int i, Aim& aim) {
    const Nets& nets = pl.nets;
    const size_t ii = static_cast<size_t>(i);
    double sw = 0, sx = 0, sy = 0;
    for (int net : nets.partNets[ii]) {
        const size_t nk = static_cast<size_t>(net);
        const double w = nets.weights[nk];
        // Nets under 0.25 have no pull, the same threshold as in placeNear's scoring, so the aim
        // and the score consider the same nets.
        if (w < 0.25) continue;
        for (const PinRef& pin : nets.pins[nk]) {
            if (pin.part == i) continue;
            const Part& q = pl.board.parts[static_cast<size_t>(pin.part)];
            if (pl.laid[static_cast<size_t>(pin.part)]) {
                const auto c = AIPcbMetrics::padCentre(q, q.pads[static_cast<size_t>(pin.pad)]);
                sw += w;
                sx += w * c.first;
                sy += w * c.second;
            } else if (q.pads.size() == 2) {
                // The far pad of a two-pin part: its net shows where the connection leads on, even
                // though the part has no place of its own yet.
                const std::string& lead = q.pads[pin.pad == 0 ? 1 : 0].net;
                for (int qn : nets.partNets[static_cast<size_t>(pin.part)]) {
                    const size_t qk = static_cast<size_t>(qn);
                    if (nets.names[qk] != lead || nets.weights[qk] < 0.25) continue;
                    for (const PinRef& far : nets.pins[qk]) {
                        if (far.part == i || far.part == pin.part || !pl.laid[static_cast<size_t>(far.part)]) continue;
                        const Part& fp = pl.board.parts[static_cast<size_t>(far.part)];
                        const auto c = AIPcbMetrics::padCentre(fp, fp.pads[static_cast<size_t>(far.pad)]);
                        // The weight is that of the member's own net, reduced to 0.7; the far net
                        // only has to reach 0.25. With weight 1, a laid pad at x = 0 and one
                        // reached through such a part at x = 10 give 7 / 1.7, about 4.1.
                        sw += 0.7 * w;
                        sx += 0.7 * w * c.first;
                        sy += 0.7 * w * c.second;
                    }
                }
            }
        }
    }
    // No laid pad was reached, so there is no centre and the division below would be by zero.
    if (!(sw > 0)) return false;
    aim.x = sx / sw;
    aim.y = sy / sw;
    aim.reason = "beside what it connects to";
    return true;
}

} // namespace

// The aims are tried from most to least specific, and the first that applies is used. One that
// returns false has not touched aim, so the next, or the fallback to targetOf, starts from the
// defaults. The reason is returned even when placing fails.
std::pair<bool, std::string> Planner::placeMember(int i, const std::string& block) {
    Aim aim;
    if (!aimAtAnchor(*this, i, aim) && !aimAtServed(*this, i, aim) && !aimAtConnections(*this, i, aim)) {
        const AIGeom::Vec t = targetOf(i);
        aim.x = t.x;
        aim.y = t.y;
        aim.reason = block.empty() ? "where there was room" : "heads block " + block;
    }
    const double tx = aim.x, ty = aim.y;
    bool placed = placeNear(i, tx, ty, options.gap_mm, aim.pad, aim.rotation);
    // The aligned turn is a preference: if it fits nowhere, any allowed turn is tried at the same
    // point.
    if (!placed && aim.rotation >= 0) placed = placeNear(i, tx, ty, options.gap_mm, aim.pad, -1);
    if (!placed && shadowsOn) {
        // The flag belongs to the planner and affects the parts placed after this one, so it must
        // be set back whether or not the attempt succeeds. The note is added to the reason only if
        // ignoring the shadows is what made room.
        shadowsOn = false;
        placed = placeNear(i, tx, ty, options.gap_mm, aim.pad, -1);
        shadowsOn = true;
        if (placed) aim.reason += " (under a grid: no room elsewhere)";
    }
    return {placed, aim.reason};
}

} // namespace AIPcbPlacer::detail

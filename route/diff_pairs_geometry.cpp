// Polyline geometry of the pair router: lengths, mitred offsets, loop removal, distances,
// the copper of a layer, the clearance check in words, knee paths and bumps.

#include "route/diff_pairs_detail.h"

#include "board/geom_basic.h"
#include "board/text.h"
#include "route/second_router.h"

#include <algorithm>
#include <cmath>

namespace AIPcbPairs {

namespace detail {

Point add(Point a, Point b) { return {a.first + b.first, a.second + b.second}; }
Point sub(Point a, Point b) { return {a.first - b.first, a.second - b.second}; }
Point scale(Point a, double s) { return {a.first * s, a.second * s}; }
double dot(Point a, Point b) { return a.first * b.first + a.second * b.second; }
// Positive when b points to the left of a, with y taken as up; 0 when they are parallel.
double cross(Point a, Point b) { return a.first * b.second - a.second * b.first; }
double dist(Point a, Point b) { return std::hypot(a.first - b.first, a.second - b.second); }

namespace {

AIGeom::Vec vec(Point p) { return {p.first, p.second}; }

// Edges count as inside, unlike in `strictlyInside`.
bool inBox(Point p, const AIGeom::Bounds& b) {
    return p.first >= b.minX && p.first <= b.maxX && p.second >= b.minY && p.second <= b.maxY;
}

// The distance to the ring's edges, with the last point joined to the first. A segment deep inside
// still gets its distance to the nearest edge, so callers must test separately for which side it
// is on.
double ringDistance(const AIBoardDefinition::Ring& ring, Point p, Point q) {
    double best = 1e300;
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) best = std::min(best, AIGeom::segmentSegment(vec(p), vec(q), ring[i], ring[(i + 1) % n]));
    return best;
}

std::string at(Point p) { return "(" + mm(p.first, 1) + ", " + mm(p.second, 1) + ")"; }

// The first thing of the fence the segment p-q of half width hw comes too near, in words
// after the segment's start; empty when none.
std::string fenceBreach(const Fence& f, Point p, Point q, double hw, double clearance) {
    // Overlapping copper has a negative gap, which is shown as 0.000.
    auto comes = [&](double gap, const std::string& what, double need) {
        return " comes " + mm(std::max(gap, 0.0), 3) + " mm from " + what + " (needs " + mm(need, 3) + ")";
    };
    if (!f.outline.empty()) {
        // Testing the ends is enough here: a segment that leaves and re-enters a concave outline
        // crosses an edge, and its distance of 0 is caught by the gap test below.
        if (!AIBoardDefinition::ringContainsPoint(f.outline, vec(p)) ||
            !AIBoardDefinition::ringContainsPoint(f.outline, vec(q)))
            return " lies off the board";
        const double gap = ringDistance(f.outline, p, q) - hw;
        if (gap < f.edge - 1e-6) return comes(gap, "the board edge", f.edge);
    } else if (f.outlineBox) {
        // The distance to the nearest side of the box, negative outside it. A box is convex, so
        // the smaller value of the two ends holds for the whole segment.
        auto edgeGap = [&](Point s) {
            return std::min({s.first - f.minX, f.maxX - s.first, s.second - f.minY, f.maxY - s.second});
        };
        const double g = std::min(edgeGap(p), edgeGap(q));
        if (g < 0) return " lies off the board";
        if (g - hw < f.edge - 1e-6) return comes(g - hw, "the board edge", f.edge);
    }
    for (const AIBoardDefinition::Cutout& c : f.cutouts) {
        const std::string name = c.id.empty() ? std::string("a cutout") : "the cutout " + c.id;
        // Only p is tested. A segment that starts outside and ends inside crosses the ring, so its
        // distance is 0 and the gap test reports it.
        if (AIBoardDefinition::ringContainsPoint(c.ring, vec(p))) return " lies in " + name;
        const double gap = ringDistance(c.ring, p, q) - hw;
        if (gap < f.edge - 1e-6) return comes(gap, name, f.edge);
    }
    for (const AIBoardDefinition::MountHole& h : f.holes) {
        // Measured from the hole's rim to the track's edge. A hole of diameter 3 whose centre is 2
        // from the line, with half width 0.1, leaves 0.4.
        const double gap = AIGeom::pointSegment(h.at, vec(p), vec(q)) - hw - h.diameterMm / 2;
        const double need = std::max(clearance, h.keepOutMm);
        if (gap < need - 1e-6)
            return comes(gap, h.id.empty() ? std::string("a mounting hole") : "the mounting hole " + h.id, need);
    }
    for (const AIBoardDefinition::Keepout& k : f.keepouts) {
        // No clearance is added for a keepout: the track may run along its edge but not overlap
        // it.
        if (AIBoardDefinition::ringContainsPoint(k.ring, vec(p)) || AIBoardDefinition::ringContainsPoint(k.ring, vec(q)) ||
            ringDistance(k.ring, p, q) < hw - 1e-6)
            return " enters " + (k.id.empty() ? std::string("a keepout") : "the keepout " + k.id);
    }
    return {};
}

} // namespace

Fence fenceFor(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition, double edge,
               int layer) {
    Fence f;
    f.edge = edge;
    // The router's rule: the outline ring counts only with three points or more.
    if (definition.hasOutline && definition.outline.size() >= 3) {
        f.outline = definition.outline;
    } else if (board.hasOutline) {
        // The board's box serves only when the definition has no usable ring; with neither, the
        // fence has no board edge to check.
        f.outlineBox = true;
        f.minX = board.outlineMinX;
        f.minY = board.outlineMinY;
        f.maxX = board.outlineMaxX;
        f.maxY = board.outlineMaxY;
    }
    for (const AIBoardDefinition::Cutout& c : definition.cutouts)
        if (c.ring.size() >= 3) f.cutouts.push_back(c);
    f.holes = definition.mountHoles;
    for (const AIBoardDefinition::Keepout& k : definition.keepouts) {
        if (!k.noCopper || k.ring.size() < 3) continue;
        // A keepout with an empty layer list applies to every layer.
        if (!k.layers.empty() && std::find(k.layers.begin(), k.layers.end(), layer) == k.layers.end()) continue;
        f.keepouts.push_back(k);
    }
    // The board's own rule areas are turned into the definition's keepout type, so that
    // `fenceBreach` handles both in one loop.
    for (const AIPcbMetrics::Board::Keepout& area : board.keepouts) {
        if (!AIPcbMetrics::barsTrack(area, layer) || area.ring.size() < 3) continue;
        AIBoardDefinition::Keepout k;
        for (const AIPcbMetrics::Point& pt : area.ring) k.ring.push_back({pt.first, pt.second});
        k.layers = {layer};
        k.noCopper = true;
        f.keepouts.push_back(std::move(k));
    }
    return f;
}

// Moves each point sideways by its own distance, positive to the left of travel with y up.
// `distances` needs one entry for each point. Ends move square to their only segment, and inner
// points move to the mitre of their two segments.
Polyline offsetBy(const Polyline& points, const std::vector<double>& distances) {
    const std::size_t m = points.size();
    if (m < 2) return points;
    std::vector<Point> normals(m - 1);
    for (std::size_t k = 0; k + 1 < m; ++k) {
        const Point d = sub(points[k + 1], points[k]);
        const double l = std::max(std::hypot(d.first, d.second), 1e-12);
        normals[k] = {-d.second / l, d.first / l};
    }
    Polyline out(m);
    out[0] = add(points[0], scale(normals[0], distances[0]));
    out[m - 1] = add(points[m - 1], scale(normals[m - 2], distances[m - 1]));
    for (std::size_t i = 1; i + 1 < m; ++i) {
        const Point a = normals[i - 1], b = normals[i];
        const double c = dot(a, b);
        // The mitre divides by 1 + c, which nears 0 as the line doubles back; at c = -0.9 the
        // corner already moves about 4.5 times the distance. Beyond that, the point moves square
        // to the next segment only.
        if (c < -0.9)
            out[i] = add(points[i], scale(b, distances[i]));
        else
            out[i] = add(points[i], scale(add(a, b), distances[i] / (1 + c)));
    }
    return out;
}

// Cuts small loops, such as an offset leaves at tight corners. Where a segment crosses a later
// one, the points between are replaced by the crossing, and the search starts again. Each cut
// removes at least two points and adds one, so it ends. For (0,0), (2,0), (2,1), (1,1), (1,-1) the
// crossing is (1,0), and (0,0), (1,0), (1,-1) remains.
Polyline unloop(Polyline points, const std::vector<Point>& kept) {
    for (;;) {
        bool cut = false;
        const std::size_t m = points.size();
        for (std::size_t j = 1; j + 2 < m && !cut; ++j) {
            const Point u = sub(points[j], points[j - 1]);
            // Starts after the adjoining segment, which always shares a point with this one, and
            // looks at most seven segments ahead. A longer loop is left as it is.
            for (std::size_t i = j + 1; i <= std::min(j + 7, m - 2) && !cut; ++i) {
                const Point v = sub(points[i + 1], points[i]);
                const double c = cross(u, v);
                if (std::fabs(c) < 1e-12) continue;
                const Point w = sub(points[i], points[j - 1]);
                // t is the crossing's place along u and s its place along v, each from 0 to 1. The
                // strict bounds below leave out segments that merely touch at an end.
                const double t = cross(w, v) / c, s = cross(w, u) / c;
                if (!(t > 1e-9 && t < 0.999999999 && s > 1e-9 && s < 0.999999999)) continue;
                bool holds = false;
                for (std::size_t k = j; k <= i && !holds; ++k)
                    for (const Point& q : kept)
                        if (dist(points[k], q) <= 1e-9) {
                            holds = true;
                            break;
                        }
                if (holds) continue;
                Polyline next(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(j));
                next.push_back(add(points[j - 1], scale(u, t)));
                next.insert(next.end(), points.begin() + static_cast<std::ptrdiff_t>(i + 1), points.end());
                points = std::move(next);
                cut = true;
            }
        }
        if (!cut) return points;
    }
}

double segSeg(Point a, Point b, Point c, Point d) { return AIGeom::segmentSegment(vec(a), vec(b), vec(c), vec(d)); }

double segBox(Point a, Point b, const AIGeom::Bounds& box) {
    // The edge distances alone would give a segment wholly inside the box a positive value, so an
    // end inside is answered first. A segment that passes right through crosses an edge and gets
    // 0.
    if (inBox(a, box) || inBox(b, box)) return 0;
    const Point corners[4] = {{box.minX, box.minY}, {box.maxX, box.minY}, {box.maxX, box.maxY}, {box.minX, box.maxY}};
    double best = 1e300;
    for (int e = 0; e < 4; ++e) best = std::min(best, segSeg(a, b, corners[e], corners[(e + 1) % 4]));
    return best;
}

AIGeom::Bounds padBoxOf(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad) {
    AIGeom::Bounds b;
    AIPcbMetrics::padBox(part, pad, b.minX, b.minY, b.maxX, b.maxY);
    return b;
}

std::vector<Copper> copperOn(const AIPcbMetrics::Board& board, int layer) {
    std::vector<Copper> out;
    for (const AIPcbMetrics::Part& part : board.parts)
        for (const AIPcbMetrics::Pad& pad : part.pads) {
            if (!AIPcbMetrics::padOnLayer(part, pad, layer)) continue;
            // The box of the copper a pad stack gives the layer where it gives one.
            AIGeom::Bounds b;
            if (AIPcbMetrics::ownLayerCopper(pad, layer))
                for (const AIGeom::Shape& s : AIGeom::padShapes(part, pad, layer)) b.grow(s.bounds());
            else
                b = padBoxOf(part, pad);
            out.push_back({pad.net, false, {b.minX, b.minY}, {b.maxX, b.maxY}, 0});
        }
    for (const AIPcbMetrics::Board::Trace& t : board.traces) {
        if (t.layer != layer || t.points.size() < 2) continue;
        for (std::size_t i = 0; i + 1 < t.points.size(); ++i)
            out.push_back({t.net, true, t.points[i], t.points[i + 1], t.width / 2});
    }
    for (const AIPcbMetrics::Board::Via& v : board.vias) {
        // A via is taken as the square around its pad, which reaches farther than the round copper
        // at the corners.
        const double r = AIPcbMetrics::viaSize(v, layer) / 2;
        out.push_back({v.net, false, {v.x - r, v.y - r}, {v.x + r, v.y + r}, 0});
    }
    // Copper shapes as the grid router sees them: a filled one by its box, an outline by its edges.
    for (const AIPcbMetrics::Board::CopperShape& s : board.copperShapes) {
        if (s.layer != layer || s.ring.empty()) continue;
        const double g = s.width / 2;
        if (s.filled) {
            AIGeom::Bounds b;
            for (const Point& p : s.ring) b.grow(p.first, p.second);
            out.push_back({s.net, false, {b.minX - g, b.minY - g}, {b.maxX + g, b.maxY + g}, 0});
            continue;
        }
        const std::size_t n = s.ring.size();
        // An open outline of n points has n - 1 edges, and a closed one also joins the last point
        // to the first. The n >= 2 test in the loop skips a lone point.
        const std::size_t edges = s.closed ? n : n - 1;
        for (std::size_t i = 0; i < edges && n >= 2; ++i) out.push_back({s.net, true, s.ring[i], s.ring[(i + 1) % n], g});
    }
    return out;
}

// Uses the same floor as `valuesFor`, so a net's clearance is the same whether it is the pair's or
// a neighbour's.
ClearanceMap clearanceMap(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules) {
    ClearanceMap map;
    for (const AIPcbMetrics::Board::Net& net : board.nets)
        map[net.name] = std::max(rules.classFor(net.name).clearanceMm, rules.fab.spaceMm);
    return map;
}

std::string clearOf(const Polyline& points, double halfWidth, const std::string& net, double clearance,
                    const std::vector<Copper>& copper, const std::vector<AIGeom::Bounds>& boxes,
                    const ClearanceMap& clearances, const Fence* fence) {
    // A line of fewer than two points counts as clear, so callers must tell an empty path from a
    // good one themselves.
    if (points.size() < 2) return {};
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        // The whole segment is kept for the copper test, while a and b are trimmed to the part
        // outside the pad boxes for the fence test.
        const Point whole[2] = {points[i], points[i + 1]};
        Point a = whole[0], b = whole[1];
        bool dropped = false;
        for (const AIGeom::Bounds& box : boxes) {
            if (dropped) break;
            const bool ain = inBox(a, box), bin = inBox(b, box);
            if (ain && bin) {
                dropped = true;
                continue;
            }
            // A box is used only when it holds an end of the segment; one that is merely crossed
            // trims nothing.
            if (!ain && !bin) continue;
            Point in = ain ? a : b, out = ain ? b : a;
            // Halves the stretch between the inner and outer point until they meet at the box's
            // edge. `out` stays outside, and a stretch of 10 mm is narrowed to about 1e-11.
            for (int h = 0; h < 40; ++h) {
                const Point mid = scale(add(in, out), 0.5);
                if (inBox(mid, box))
                    in = mid;
                else
                    out = mid;
            }
            (ain ? a : b) = out;
        }
        // The whole piece keeps the clearance, inside its own pads too, also where one of them
        // stands nearer the other copper than that.
        const Point from = dropped ? whole[0] : a;
        for (const Copper& c : copper) {
            // Copper of the same net may touch the track. Copper with no net is never skipped for
            // a named net.
            if (c.net == net) continue;
            auto found = clearances.find(c.net);
            // The stricter of the two nets' clearances applies; a net missing from the map gets
            // the track's own.
            const double need = std::max(clearance, found == clearances.end() ? clearance : found->second);
            const double d = c.segment ? segSeg(whole[0], whole[1], c.a, c.b) - c.halfWidth
                                       : segBox(whole[0], whole[1], {c.a.first, c.a.second, c.b.first, c.b.second});
            if (d - halfWidth < need - AIRoute::kCopperTolerance)
                return net + " at " + at(from) + " comes " + mm(std::max(d - halfWidth, 0.0), 3) + " mm from " +
                       (c.net.empty() ? std::string("unconnected copper") : c.net) + " (needs " + mm(need, 3) + ")";
        }
        if (dropped) continue;
        if (fence != nullptr) {
            const std::string why = fenceBreach(*fence, a, b, halfWidth, clearance);
            if (!why.empty()) return net + " at " + at(a) + why;
        }
    }
    return {};
}

Polyline kneePath(Point a, Point b, double halfWidth, const std::string& net, double clearance,
                  const std::vector<Copper>& copper, const std::vector<AIGeom::Bounds>& boxes,
                  const ClearanceMap& clearances, const Fence* fence) {
    const double sx = b.first - a.first >= 0 ? 1 : -1, sy = b.second - a.second >= 0 ? 1 : -1;
    const double dx = std::fabs(b.first - a.first), dy = std::fabs(b.second - a.second);
    // The straight line comes first, and then the knee that leaves along x and the one that leaves
    // along y.
    std::vector<Polyline> candidates = {{a, b}, {a, {b.first, a.second}, b}, {a, {a.first, b.second}, b}};
    // The 45-degree part covers the shorter of the two spans, and a straight part covers the rest.
    // From (0, 0) to (5, 2) the knees are (3, 0) and (2, 2), each path about 5.83 long against 7
    // for a right angle.
    if (dy < dx) {
        candidates.push_back({a, {b.first - sx * dy, a.second}, b});
        candidates.push_back({a, {a.first + sx * dy, b.second}, b});
    } else {
        candidates.push_back({a, {a.first, b.second - sy * dx}, b});
        candidates.push_back({a, {b.first, a.second + sy * dx}, b});
    }
    return shortestClear(candidates, halfWidth, net, clearance, copper, boxes, clearances, fence);
}

Polyline shortestClear(const std::vector<Polyline>& candidates, double halfWidth, const std::string& net,
                       double clearance, const std::vector<Copper>& copper, const std::vector<AIGeom::Bounds>& boxes,
                       const ClearanceMap& clearances, const Fence* fence) {
    Polyline best;
    double bestLength = 0;
    for (const Polyline& c : candidates) {
        const double l = length(c);
        // Length is compared first because it is cheap, and the clearance check runs only on a
        // candidate that would win. On equal lengths the earlier candidate stays.
        if (!best.empty() && !(l < bestLength - 1e-9)) continue;
        if (clearOf(c, halfWidth, net, clearance, copper, boxes, clearances, fence).empty()) {
            best = c;
            bestLength = l;
        }
    }
    return best;
}

std::string mm(double value, int decimals) { return AIText::fixedStream(value, decimals); }

// Takes the list by value, so the caller's copper stays unchanged and the line counts only in the
// returned list.
std::vector<Copper> withLine(std::vector<Copper> copper, const Polyline& points, const std::string& net,
                             double halfWidth) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) copper.push_back({net, true, points[i], points[i + 1], halfWidth});
    return copper;
}

} // namespace detail

double length(const Polyline& points) {
    double total = 0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) total += detail::dist(points[i], points[i + 1]);
    return total;
}

// Positive distances go to the left of travel, as in `offsetBy`.
Polyline offset(const Polyline& points, double distance) {
    return detail::offsetBy(points, std::vector<double>(points.size(), distance));
}

// Adds length by raising flat-topped bumps of `height` on the line's segments, longest first.
// `left` receives what could not be added, or 0. The copper around is not looked at here, so the
// result still needs a clearance check.
Polyline lengthen(const Polyline& points, double need, double height, int side, double& left) {
    using namespace detail;
    left = need;
    // Written with negations so that a NaN also returns the line unchanged, with `left` still at
    // the full need.
    if (!(need > 1e-6) || !(height > 0) || points.size() < 2) return points;
    const std::size_t segments = points.size() - 1;
    std::vector<std::size_t> candidates;
    // With four points or more, the first and last segments stay straight, so both ends keep their
    // shape. A shorter line has no inner segment to spare and uses its last one.
    if (points.size() >= 4)
        for (std::size_t k = 1; k + 1 < segments; ++k) candidates.push_back(k);
    else
        candidates.push_back(segments - 1);
    std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t x, std::size_t y) {
        return dist(points[x], points[x + 1]) > dist(points[y], points[y + 1]);
    });
    // Each bump has two 45-degree slopes, each height * sqrt(2) long in place of height, so it
    // adds 2 * (sqrt(2) - 1) * height. A height of 0.5 adds about 0.414.
    const double gain = 0.8284271247461903 * height;
    std::vector<int> bumps(segments, 0);
    double missing = need;
    for (std::size_t k : candidates) {
        if (!(missing > 1e-6)) break;
        const double l = dist(points[k], points[k + 1]);
        // A bump takes 3 heights and the flat before it 1, and 2 more are kept free at the
        // segment's end. With height 0.5, a segment of 10 has room for floor(9 / 2) = 4.
        const double room = std::floor((l - 2 * height) / (4 * height));
        if (room < 1) continue;
        // Rounds up, so the line may end up longer than asked by less than one bump: a need of 1
        // at height 0.5 takes 3 bumps and adds about 1.243. The 1e-9 stops rounding noise from
        // adding a bump to an exact fit.
        const int count = static_cast<int>(std::min(std::ceil(missing / gain - 1e-9), room));
        bumps[k] = count;
        missing -= count * gain;
    }
    Polyline out;
    for (std::size_t k = 0; k < segments; ++k) {
        const Point s = points[k];
        out.push_back(s);
        if (bumps[k] == 0) continue;
        const double l = dist(s, points[k + 1]);
        const Point u = scale(sub(points[k + 1], s), 1 / l);
        // A `side` of 1 raises the bumps to the left of travel and -1 to the right. Other values
        // would scale their height and make the gain above wrong.
        const Point v = scale({-u.second, u.first}, side);
        for (int j = 0; j < bumps[k]; ++j) {
            // Bump j starts one height plus j times four heights into the segment. With height
            // 0.5, the first rises from 0.5 to 1, stays level to 1.5 and is back on the line at 2;
            // the next starts at 2.5.
            const double jj = height * (1 + 4 * j);
            out.push_back(add(s, scale(u, jj)));
            out.push_back(add(add(s, scale(u, jj + height)), scale(v, height)));
            out.push_back(add(add(s, scale(u, jj + 2 * height)), scale(v, height)));
            out.push_back(add(s, scale(u, jj + 3 * height)));
        }
    }
    out.push_back(points.back());
    // `missing` turns negative when the last bump adds more than was needed, and that is reported
    // as nothing left.
    left = std::max(missing, 0.0);
    return out;
}

} // namespace AIPcbPairs

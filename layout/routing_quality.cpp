// Routing quality: one pass over the tracks for angles and bends, a net index for the
// dangling-end, detour and pair measures, and one pass over the zones.

#include "layout/routing_quality.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "board/geom.h"
#include "board/text.h"

namespace AIPcbQuality {

namespace {

using AIGeom::Vec;
using Polyline = std::vector<Vec>;

// The track's points without those within 1e-6 of the last one kept; points that are not
// finite are left out.
Polyline clean(const AIPcbMetrics::Board::Trace& t) {
    Polyline out;
    for (const auto& p : t.points) {
        const Vec v{AIGeom::xOf(p), AIGeom::yOf(p)};
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) continue;
        // The distance is taken to the last point kept, not the last one read, so a run of tiny
        // steps can't drift away unnoticed. Segments that remain are longer than 1e-6, which gives
        // the direction and bend code a usable vector.
        if (!out.empty() && std::hypot(v.x - out.back().x, v.y - out.back().y) <= 1e-6) continue;
        out.push_back(v);
    }
    return out;
}

// The condition is written as i + 1 < size, since size() - 1 would wrap round on an empty
// polyline. Empty and one-point lines give 0.
double polylineLength(const Polyline& p) {
    double sum = 0;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) sum += std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
    return sum;
}

// The modulo closes the ring by joining its last point to the first, so rings must not need a
// repeated end point. Nothing here filters non-finite points; the zone pass checks the result
// before adding it up.
double ringPerimeter(const AIPcbMetrics::Ring& r) {
    double sum = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
        const auto& a = r[i];
        const auto& b = r[(i + 1) % r.size()];
        sum += std::hypot(AIGeom::xOf(b) - AIGeom::xOf(a), AIGeom::yOf(b) - AIGeom::yOf(a));
    }
    return sum;
}

// Direction of a - b in degrees, shifted by 360 so that fmod stays positive.
double direction(double dx, double dy) { return AIGeom::degrees(std::atan2(dy, dx)) + 360; }

// Tells whether d lies within tolerance of a multiple of step, from either side. For d = 404.8 and
// step 45 the remainder is 44.8, so the distance is min(44.8, 0.2) = 0.2. d must not be negative,
// which direction() ensures; strict decides whether a distance equal to the tolerance still
// counts.
bool nearMultiple(double d, double step, double tolerance, bool strict) {
    const double m = std::fmod(d, step);
    const double off = std::min(m, step - m);
    return strict ? off < tolerance : off <= tolerance;
}

// Keeps a NaN or infinite track width from spreading into sums, radii and search boxes.
double finiteOr0(double v) { return std::isfinite(v) ? v : 0; }

std::string xy(double x, double y) { return "(" + AIText::fixedStream(x, 2) + ", " + AIText::fixedStream(y, 2) + ")"; }

std::string pct(double x) { return AIText::fixedStream(x * 100, 0) + " %"; }

// The caller picks the value for a zero denominator, so a board with nothing to measure gets a
// defined figure instead of NaN.
double ratio(double a, double b, double none) { return b != 0 ? a / b : none; }

// What one net owns, held as positions in board.traces, board.vias and board.zones. A pad needs
// two positions: its part in board.parts, then the pad within that part. The indices hold only
// while those vectors stay unchanged.
struct NetIndex {
    std::vector<int> tracks, vias, zones;
    std::vector<std::pair<int, int>> pads; // part, pad
};

// lines[ti] is the cleaned form of board.traces[ti], so both are read with the same index. Tracks
// left with fewer than two points are not counted at all.
void measureTracks(const AIPcbMetrics::Board& board, const std::vector<Polyline>& lines, const Options& options,
                   Report& r) {
    for (std::size_t ti = 0; ti < lines.size(); ++ti) {
        const Polyline& p = lines[ti];
        if (p.size() < 2) continue;
        const auto& t = board.traces[ti];
        const std::size_t n = p.size();
        r.tracks += 1;
        r.segments += static_cast<int>(n - 1);
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const double dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y;
            const double len = std::hypot(dx, dy), d = direction(dx, dy);
            r.length += len;
            // The order of the tests matters. Once a segment is known to be within 0.5 degrees of
            // a multiple of 45, a 1 degree window is enough to tell axis from diagonal: 90.4 goes
            // to orthoLength, 45.3 is 44.7 away from the nearest multiple of 90 and goes to
            // diagonalLength. Each segment lands in exactly one of the three sums.
            if (!nearMultiple(d, 45, 0.5, false)) r.otherLength += len;
            else if (nearMultiple(d, 90, 1, true)) r.orthoLength += len;
            else r.diagonalLength += len;
        }
        // Both arrays are indexed by point. The two end points keep 0, as a track has no bend
        // there.
        std::vector<double> turn(n, 0);
        std::vector<int> side(n, 0);
        for (std::size_t i = 1; i + 1 < n; ++i) {
            const double ax = p[i].x - p[i - 1].x, ay = p[i].y - p[i - 1].y;
            const double bx = p[i + 1].x - p[i].x, by = p[i + 1].y - p[i].y;
            const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
            // turn is the change of heading: 0 is straight on, 180 a full reversal. The clamp is
            // needed because rounding can push the cosine just past 1 in magnitude, where acos
            // returns NaN.
            if (la > 0 && lb > 0)
                turn[i] = AIGeom::degrees(std::acos(std::clamp((ax * bx + ay * by) / (la * lb), -1.0, 1.0)));
            // The sign of the cross product tells to which side the track turns. It is 0 for
            // straight runs and exact reversals, so those can't form a jog below.
            const double c = ax * by - ay * bx;
            side[i] = c > 0 ? 1 : (c < 0 ? -1 : 0);
            const double tu = turn[i];
            // Turns are sorted by ranges: 40 to 50 degrees, 85 to 95, and above 95. A turn in
            // between, such as 60, is counted in none of them. A turn of 135 leaves an angle of 45
            // between the two segments, hence acute.
            if (tu < 1) continue;
            if (std::fabs(tu - 45) <= 5) r.bends45 += 1;
            else if (std::fabs(tu - 90) <= 5) r.rightAngles += 1;
            else if (tu > 95) {
                r.acute += 1;
                // Only the first 8 places are kept for the report; the count above goes on.
                if (r.acuteAt.size() < 8)
                    r.acuteAt.push_back(t.net + " at " + xy(p[i].x, p[i].y) + " on layer " + std::to_string(t.layer) +
                                        ", turning " + AIText::fixedStream(tu, 0) + " deg");
            }
        }
        // Looks at neighbouring bends i and i + 1, so a track needs at least four points. Running
        // right, stepping up by less than jogMm and running right again gives sides +1 and -1: one
        // jog. A staircase of short steps counts once for each such neighbouring pair.
        for (std::size_t i = 1; i + 2 < n; ++i) {
            if (turn[i] < 1 || turn[i + 1] < 1) continue;
            if (!(std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y) < options.jogMm)) continue;
            if (side[i] != 0 && side[i + 1] == -side[i]) r.jogs += 1;
        }
    }
}

// The radius about its centre that holds the pad's copper on every layer.
double padRadius(const AIPcbMetrics::Pad& pad) {
    // Half the diagonal covers the rectangle at any rotation, so the radius needs no knowledge of
    // the pad's angle.
    double r = std::hypot(pad.width, pad.height) / 2;
    for (const AIPcbMetrics::Pad::LayerSize& ls : pad.layerSizes) {
        const double off = std::hypot(ls.offsetX, ls.offsetY);
        // Adding the whole offset gives an upper bound by the triangle inequality, whichever way
        // the copper is shifted. Too large a radius only costs time in the dangling-end test,
        // while one too small would lose real connections.
        r = std::max(r, std::hypot(ls.width, ls.height) / 2 + off);
        for (const AIPcbMetrics::Ring& ring : ls.polygons)
            for (const AIPcbMetrics::Point& q : ring) r = std::max(r, std::hypot(q.first, q.second) + off);
    }
    for (const AIPcbMetrics::Ring& ring : pad.polygons)
        for (const AIPcbMetrics::Point& q : ring) r = std::max(r, std::hypot(q.first, q.second));
    return r;
}

// The dangling-end test of one end of a track: the end's cap (a disc of half the track's width)
// joined, as AIGeom::joined judges copper (overlapping, not only touching), to a pad, via or
// track of the net, or the end in a fill of it.
struct EndTest {
    // The struct holds references, so it must not outlive the board, the cleaned lines or the
    // segment index it was built from.
    const AIPcbMetrics::Board& board;
    const std::vector<Polyline>& lines;
    const AIGeom::Copper& pieces; // every clean segment: id the track, segment its first point
    // The largest track width among tracks with a net. It widens the search box, because the
    // indexed segments carry no width of their own.
    double widest;

    // Tries pads, vias, other tracks, the track itself and then fills, and returns at the first
    // contact. ti is the track being tested and first tells which of its ends is meant, which
    // matters only for the check against its own segments.
    bool connected(std::size_t ti, const NetIndex& net, Vec end, bool first) const {
        const auto& t = board.traces[ti];
        const double w = finiteOr0(t.width);
        const int layer = t.layer;
        const AIGeom::Shape cap = AIGeom::circle(end, w / 2);
        for (const auto& [pi, qi] : net.pads) {
            const auto& part = board.parts[static_cast<std::size_t>(pi)];
            const auto& pad = part.pads[static_cast<std::size_t>(qi)];
            if (!AIPcbMetrics::padOnLayer(part, pad, layer)) continue;
            const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(part, pad);
            // A cheap rejection before the pad's shapes are built: beyond pad radius plus cap
            // radius the two can't meet. The 0.001 leaves room for rounding.
            if (std::hypot(end.x - c.first, end.y - c.second) > padRadius(pad) + w / 2 + 0.001) continue;
            for (const AIGeom::Shape& s : AIGeom::padShapes(part, pad, layer))
                if (AIGeom::joined(cap, s)) return true;
        }
        for (int vi : net.vias) {
            const auto& v = board.vias[static_cast<std::size_t>(vi)];
            // The via's two layers may come in either order, so min and max give the span it
            // covers.
            if (layer < std::min(v.fromLayer, v.toLayer) || layer > std::max(v.fromLayer, v.toLayer)) continue;
            if (AIGeom::joined(cap, AIGeom::circle({v.x, v.y}, AIPcbMetrics::viaSize(v, layer) / 2))) return true;
        }
        // The box must reach centre lines whose copper could touch the cap: half this track's
        // width plus half the widest one. With w = 0.2 and widest = 0.5 that is 0.35 + 0.001
        // around the end. The query yields candidates; the test with the other track's real width
        // decides.
        AIGeom::Bounds box;
        box.grow(end.x, end.y);
        std::vector<int> found;
        pieces.query(layer, box.inflated((w + widest) / 2 + 0.001), found);
        for (int f : found) {
            const AIGeom::Item& it = pieces.items[static_cast<std::size_t>(f)];
            // The index holds segments of all nets, so other nets are dropped here. The track's
            // own segments are left to the check below, which has to skip some of them.
            if (static_cast<std::size_t>(it.id) == ti || it.net != t.net) continue;
            const auto& other = board.traces[static_cast<std::size_t>(it.id)];
            const Polyline& q = lines[static_cast<std::size_t>(it.id)];
            const std::size_t s = static_cast<std::size_t>(it.segment);
            if (AIGeom::joined(cap, AIGeom::capsule(q[s], q[s + 1], finiteOr0(other.width) / 2))) return true;
        }
        const Polyline& p = lines[ti];
        // A track that loops back onto itself counts as connected. The end always lies on its own
        // last segment, and a short one would let the cap reach the next, so both are skipped;
        // that leaves something to test only from four points up. With 5 points (segments 0 to 3)
        // the first end is tested against 2 and 3, the last end against 0 and 1.
        if (p.size() >= 4) {
            // Leave out the two segments nearest to this end.
            const std::size_t from = first ? 2 : 0, to = first ? p.size() - 1 : p.size() - 3;
            for (std::size_t s = from; s < to; ++s)
                if (AIGeom::joined(cap, AIGeom::capsule(p[s], p[s + 1], w / 2))) return true;
        }
        // Here the end point itself must lie in an island and outside its holes; unlike in the
        // checks above, the cap merely overlapping the fill is not enough. Without computed fills,
        // zones connect nothing.
        if (board.fillsComputed)
            for (int zi : net.zones) {
                const auto& z = board.zones[static_cast<std::size_t>(zi)];
                if (z.layer != layer) continue;
                for (const auto& island : z.islands) {
                    if (island.ring.size() < 3 || !AIGeom::insideEvenOdd(island.ring, end.x, end.y)) continue;
                    bool inHole = false;
                    for (const auto& h : island.holes)
                        if (h.size() >= 3 && AIGeom::insideEvenOdd(h, end.x, end.y)) inHole = true;
                    if (!inHole) return true;
                }
            }
        return false;
    }
};

// Works in two passes: the first indexes the segments of all tracks with a net and finds the
// widest, the second tests both ends of each such track. A track can therefore add up to two
// dangling ends.
void measureDangling(const AIPcbMetrics::Board& board, const std::vector<Polyline>& lines,
                     const std::map<std::string, NetIndex>& index, Report& r) {
    AIGeom::Copper pieces(2.0);
    double widest = 0;
    for (std::size_t ti = 0; ti < lines.size(); ++ti) {
        const auto& t = board.traces[ti];
        if (t.net.empty()) continue;
        widest = std::max(widest, finiteOr0(t.width));
        for (std::size_t s = 0; s + 1 < lines[ti].size(); ++s) {
            AIGeom::Item it;
            it.kind = AIGeom::Item::Track;
            // Stored with zero width, as a bare centre line. EndTest makes up for this by
            // inflating its search box and applying the real width afterwards.
            it.shape = AIGeom::capsule(lines[ti][s], lines[ti][s + 1], 0);
            it.net = t.net;
            it.layer = t.layer;
            it.id = static_cast<int>(ti);
            it.segment = static_cast<int>(s);
            pieces.add(std::move(it));
        }
    }
    // widest is copied here, so it must be final by now, with all segments already added.
    const EndTest test{board, lines, pieces, widest};
    for (std::size_t ti = 0; ti < lines.size(); ++ti) {
        const auto& t = board.traces[ti];
        const Polyline& p = lines[ti];
        if (t.net.empty() || p.size() < 2) continue;
        // at() throws for an unknown net. It finds this one because measure() enters each track
        // with a net in the index before calling here.
        const NetIndex& net = index.at(t.net);
        for (const bool first : {true, false}) {
            const Vec end = first ? p.front() : p.back();
            if (test.connected(ti, net, end, first)) continue;
            r.dangling += 1;
            if (r.danglingAt.size() < 8)
                r.danglingAt.push_back(t.net + " at " + xy(end.x, end.y) + " on layer " + std::to_string(t.layer));
        }
    }
}

// Shortest length between two points using only horizontal, vertical and 45 degree runs: the
// smaller offset is covered diagonally, the rest straight. Offsets of 3 and 4 give 4 + 0.4142 * 3
// = 5.243.
double octile(Vec a, Vec b) {
    const double dx = std::fabs(a.x - b.x), dy = std::fabs(a.y - b.y);
    return std::max(dx, dy) + 0.41421356237309515 * std::min(dx, dy);
}

// Length of the minimum spanning tree over the points by Prim's method from the first.
double treeLength(const std::vector<Vec>& pts) {
    double total = 0;
    AIGeom::primTree(
        pts.size(), 1e300, [&](std::size_t cur, std::size_t i) { return octile(pts[cur], pts[i]); },
        [&](std::size_t, std::size_t, double d) { total += d; });
    return total;
}

// Interpolates linearly between the two nearest ranks. For 1.0, 1.2, 2.0, 3.0 and q = 0.9 the rank
// is 2.7, giving 2.0 + 1.0 * 0.7 = 2.7. The input must be sorted ascending and not empty, as
// size() - 1 would wrap round.
double percentile(const std::vector<double>& sorted, double q) {
    const double t = static_cast<double>(sorted.size() - 1);
    const double lo = std::floor(q * t), hi = std::ceil(q * t);
    const double a = sorted[static_cast<std::size_t>(lo)], b = sorted[static_cast<std::size_t>(hi)];
    return a + (b - a) * (q * t - lo);
}

void measureDetour(const AIPcbMetrics::Board& board, const std::vector<Polyline>& lines,
                   const std::map<std::string, NetIndex>& index, const std::set<std::string>& linked,
                   const Options& options, Report& r) {
    std::vector<NetStat> stats;
    for (const auto& [net, idx] : index) {
        // Only nets complete in tracks alone are compared. A zone carries current over copper that
        // the track length doesn't show, and a net with an open link would look too short.
        if (idx.tracks.empty() || !idx.zones.empty() || linked.count(net)) continue;
        std::vector<Vec> pts;
        for (const auto& [pi, qi] : idx.pads) {
            const auto& part = board.parts[static_cast<std::size_t>(pi)];
            const auto c = AIPcbMetrics::padCentre(part, part.pads[static_cast<std::size_t>(qi)]);
            const Vec v{AIGeom::xOf(c), AIGeom::yOf(c)};
            if (!std::isfinite(v.x) || !std::isfinite(v.y)) continue;
            bool taken = false;
            // Pads within 0.01 of one already taken count as one point, so stacked pads don't
            // raise the pad count.
            for (const Vec& q : pts)
                if (std::hypot(q.x - v.x, q.y - v.y) <= 0.01) taken = true;
            if (!taken) pts.push_back(v);
            // Stops as soon as the limit is passed, which bounds the quadratic duplicate scan. The
            // list then holds one point too many, and the next check drops the whole net rather
            // than measuring part of it.
            if (static_cast<long long>(pts.size()) > options.detourMaxPads) break;
        }
        if (pts.size() < 2 || static_cast<long long>(pts.size()) > options.detourMaxPads) continue;
        NetStat s;
        s.net = net;
        s.pads = static_cast<int>(pts.size());
        for (int ti : idx.tracks) s.routed += polylineLength(lines[static_cast<std::size_t>(ti)]);
        s.tree = treeLength(pts);
        // Written as a negated comparison so that a NaN is dropped too. It also keeps a tiny tree
        // from blowing up the ratio.
        if (!(s.tree >= 0.05)) continue;
        // Can fall below 1. A straight track over offsets 3 and 4 is 5 long against a tree of
        // 5.243, giving 0.95; branching in mid-track can also beat a tree that joins only at pads.
        s.ratio = s.routed / s.tree;
        s.vias = static_cast<int>(idx.vias.size());
        stats.push_back(s);
    }
    r.detourNets = static_cast<int>(stats.size());
    // Needed before percentile(), front() and the division by detourNets, none of which can take
    // an empty list.
    if (stats.empty()) return;
    std::vector<double> ratios;
    int vias = 0;
    for (const NetStat& s : stats) {
        ratios.push_back(s.ratio);
        vias += s.vias;
    }
    std::sort(ratios.begin(), ratios.end());
    r.detourMedian = percentile(ratios, 0.5);
    r.detourP90 = percentile(ratios, 0.9);
    // Worst ratio first. Net names are unique here, as they come from map keys, so breaking ties
    // by name gives the same order on each run.
    std::sort(stats.begin(), stats.end(), [](const NetStat& a, const NetStat& b) {
        if (a.ratio != b.ratio) return a.ratio > b.ratio;
        return a.net < b.net;
    });
    r.detourWorst = stats.front().ratio;
    r.worstNets.assign(stats.begin(), stats.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(10, stats.size())));
    r.viasPerNet = static_cast<double>(vias) / r.detourNets;
}

void measurePairs(const AIPcbMetrics::Board& board, const std::vector<Polyline>& lines,
                  const std::map<std::string, NetIndex>& index, const std::set<std::string>& linked,
                  const Options& options, Report& r) {
    // Stands in for a net absent from the index, so a pair with an unknown name passes through as
    // one without tracks. It is static because P and N are references to it.
    static const NetIndex kNone;
    double coupledSum = 0, lengthSum = 0;
    for (const PairSpec& spec : options.pairs) {
        r.pairs += 1;
        const auto pi = index.find(spec.p), ni = index.find(spec.n);
        const NetIndex& P = pi == index.end() ? kNone : pi->second;
        const NetIndex& N = ni == index.end() ? kNone : ni->second;
        PairStat s;
        s.p = spec.p;
        s.n = spec.n;
        double widths = 0;
        for (int ti : P.tracks) {
            s.pLength += polylineLength(lines[static_cast<std::size_t>(ti)]);
            widths += finiteOr0(board.traces[static_cast<std::size_t>(ti)].width);
        }
        for (int ti : N.tracks) s.nLength += polylineLength(lines[static_cast<std::size_t>(ti)]);
        s.skew = std::fabs(s.pLength - s.nLength);
        // The limit applies between centre lines, whose nominal spacing is width plus gap. With
        // 0.2 and 0.15 that is 0.35, and the limit becomes 0.525. Lacking a gap it is three times
        // the width; lacking both, three times the plain mean width of the P tracks, or 0.6 if
        // there are none.
        if (spec.widthMm > 0 && spec.gapMm > 0) s.couplingMm = 1.5 * (spec.widthMm + spec.gapMm);
        else if (spec.widthMm > 0) s.couplingMm = 3 * spec.widthMm;
        else s.couplingMm = 3 * (P.tracks.empty() ? 0.2 : widths / static_cast<double>(P.tracks.size()));
        // Both halves need length and neither may have an open link. This also makes pLength
        // positive, which the division for coupledFraction relies on.
        s.routed = s.pLength > 0 && s.nLength > 0 && !linked.count(spec.p) && !linked.count(spec.n);
        if (s.routed) {
            for (int ti : P.tracks) {
                const Polyline& p = lines[static_cast<std::size_t>(ti)];
                const int layer = board.traces[static_cast<std::size_t>(ti)].layer;
                for (std::size_t i = 0; i + 1 < p.size(); ++i) {
                    const double len = std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
                    // Cuts the segment into equal pieces of at most 0.1, up to the cap of 1e6, and
                    // judges each by its midpoint. A segment of 0.25 gives 3 pieces of 0.083,
                    // sampled at 1/6, 1/2 and 5/6 of its length.
                    const double k = std::clamp(std::ceil(len / 0.1), 1.0, 1e6);
                    const double piece = len / k;
                    for (double j = 0; j < k; ++j) {
                        const double f = (j + 0.5) / k;
                        const Vec m{p[i].x + (p[i + 1].x - p[i].x) * f, p[i].y + (p[i + 1].y - p[i].y) * f};
                        bool beside = false;
                        for (int tj : N.tracks) {
                            // Only N tracks on the same layer count as beside; running above one
                            // another on different layers is not coupling here.
                            if (board.traces[static_cast<std::size_t>(tj)].layer != layer) continue;
                            const Polyline& q = lines[static_cast<std::size_t>(tj)];
                            for (std::size_t e = 0; e + 1 < q.size() && !beside; ++e)
                                beside = AIGeom::pointSegment(m, q[e], q[e + 1]) <= s.couplingMm;
                            if (beside) break;
                        }
                        if (beside) s.coupled += piece;
                    }
                }
            }
            s.coupledFraction = s.coupled / s.pLength;
            r.pairsRouted += 1;
            if (s.coupledFraction >= 0.8) r.pairsCoupled += 1;
            r.worstSkew = std::max(r.worstSkew, s.skew);
            coupledSum += s.coupled;
            lengthSum += s.pLength;
        }
        // Unrouted pairs are listed too, with their lengths, skew and coupling limit, but they
        // don't enter the totals above.
        r.pairStats.push_back(s);
    }
    // Weighted by P length, not averaged over pairs: 10 mm fully coupled and 30 mm half coupled
    // give 25 / 40 = 62.5 %, not 75 %.
    r.coupledFraction = lengthSum > 0 ? coupledSum / lengthSum : 0;
}

void measureZones(const AIPcbMetrics::Board& board, const Options& options, Report& r) {
    r.fillsComputed = board.fillsComputed;
    for (const AIPcbMetrics::Zone& z : board.zones) {
        if (z.net.empty()) continue;
        ZoneStat s;
        s.net = z.net;
        s.layer = z.layer;
        if (z.outline.size() >= 3)
            for (std::size_t i = 0; i < z.outline.size(); ++i) {
                const auto& a = z.outline[i];
                const auto& b = z.outline[(i + 1) % z.outline.size()];
                const double dx = AIGeom::xOf(b) - AIGeom::xOf(a), dy = AIGeom::yOf(b) - AIGeom::yOf(a);
                const double len = std::hypot(dx, dy);
                // One bad outline point costs the edges that touch it instead of turning the whole
                // sum into NaN.
                if (!std::isfinite(len)) continue;
                s.outlineLength += len;
                if (len > 0 && nearMultiple(direction(dx, dy), 45, 0.5, false)) s.outlineOnAxes += len;
            }
        if (board.fillsComputed)
            for (const AIPcbMetrics::Island& island : z.islands) {
                if (island.ring.size() < 3) continue;
                s.islands += 1;
                double area = AIGeom::ringArea(island.ring), perimeter = ringPerimeter(island.ring);
                // Holes take away area but add perimeter, since their rims are edges of the copper
                // as well.
                for (const auto& h : island.holes) {
                    if (h.size() < 3) continue;
                    area -= AIGeom::ringArea(h);
                    perimeter += ringPerimeter(h);
                }
                area = std::max(area, 0.0);
                // The island has already been counted by this point, so one with unusable
                // coordinates still shows in the piece count but adds nothing to area, crumbs or
                // thin.
                if (!std::isfinite(area) || !std::isfinite(perimeter)) continue;
                s.area += area;
                if (area < options.crumbMm2) s.crumbs += 1;
                // Twice the area over the perimeter approximates the width of a long strip: 10 by
                // 0.2 has area 2 and perimeter 20.4, giving 0.196. An island can be both a crumb
                // and thin.
                if (perimeter > 0 && 2 * area / perimeter < options.thinMm) {
                    s.thin += 1;
                    s.thinArea += area;
                }
            }
        r.zones += 1;
        r.islands += s.islands;
        r.crumbs += s.crumbs;
        r.thin += s.thin;
        if (s.islands > 1) r.multiPiece += 1;
        r.pouredArea += s.area;
        r.thinArea += s.thinArea;
        r.outlineLength += s.outlineLength;
        r.outlineOnAxes += s.outlineOnAxes;
        r.zoneStats.push_back(s);
    }
}

} // namespace

// Includes the 45 degree length as well as the 0/90 length. With no track length it returns 1,
// while anyAngleFraction() returns 0, so an empty board doesn't score as badly routed.
double Report::orthoFraction() const { return ratio(orthoLength + diagonalLength, length, 1); }
double Report::anyAngleFraction() const { return ratio(otherLength, length, 0); }
double Report::jogsPer100Mm() const { return ratio(jogs * 100.0, length, 0); }
double Report::thinAreaFraction() const { return ratio(thinArea, pouredArea, 0); }
double Report::outlineOrthoFraction() const { return ratio(outlineOnAxes, outlineLength, 1); }

Report measure(const AIPcbMetrics::Board& board, const Options& options) {
    Report r;
    std::vector<Polyline> lines;
    lines.reserve(board.traces.size());
    // One entry is pushed for each trace, even if cleaning leaves it empty. The later passes rely
    // on lines and board.traces sharing their indices.
    for (const auto& t : board.traces) lines.push_back(clean(t));
    measureTracks(board, lines, options, r);

    for (const auto& v : board.vias) {
        r.vias += 1;
        r.viaKinds[v.viaText.empty() ? "board" : v.viaText] += 1;
    }

    // Objects without a net name stay out, so they are not treated as connected to each other. The
    // index must be complete before the dangling-end, detour and pair passes use it.
    std::map<std::string, NetIndex> index;
    for (std::size_t i = 0; i < board.traces.size(); ++i)
        if (!board.traces[i].net.empty()) index[board.traces[i].net].tracks.push_back(static_cast<int>(i));
    for (std::size_t i = 0; i < board.vias.size(); ++i)
        if (!board.vias[i].net.empty()) index[board.vias[i].net].vias.push_back(static_cast<int>(i));
    for (std::size_t i = 0; i < board.zones.size(); ++i)
        if (!board.zones[i].net.empty()) index[board.zones[i].net].zones.push_back(static_cast<int>(i));
    for (std::size_t p = 0; p < board.parts.size(); ++p)
        for (std::size_t q = 0; q < board.parts[p].pads.size(); ++q)
            if (!board.parts[p].pads[q].net.empty())
                index[board.parts[p].pads[q].net].pads.push_back({static_cast<int>(p), static_cast<int>(q)});
    measureDangling(board, lines, index, r);

    // Collects the nets that still have open links. It has to be filled before the detour and pair
    // passes, which leave those nets out.
    std::set<std::string> linked;
    for (const auto& l : board.links) {
        r.unroutedLinks += 1;
        const double len = std::hypot(l.x2 - l.x1, l.y2 - l.y1);
        // A link with unusable coordinates adds no length, but it is still counted and still marks
        // its net as incomplete.
        if (std::isfinite(len)) r.unroutedLength += len;
        linked.insert(l.net);
    }
    measureDetour(board, lines, index, linked, options, r);
    measurePairs(board, lines, index, linked, options, r);
    measureZones(board, options, r);
    return r;
}

// Only formats what the report already holds. The detour and pair sections appear only if there is
// something to show, and island figures only when fills were computed; the outline share is
// printed either way.
std::string describe(const Report& r) {
    const auto f = [](double v, int d) { return AIText::fixedStream(v, d); };
    const auto n = [](int v) { return std::to_string(v); };
    std::string out = "TRACKS  " + n(r.tracks) + " track(s), " + f(r.length, 0) + " mm; on 0/90 " +
                      pct(ratio(r.orthoLength, r.length, 0)) + ", on 45 " + pct(ratio(r.diagonalLength, r.length, 0)) +
                      ", at other angles " + pct(ratio(r.otherLength, r.length, 0)) + "\n        bends: " +
                      n(r.bends45) + " at 45 deg, " + n(r.rightAngles) + " right angle(s), " + n(r.acute) +
                      " acute (sharper than 90); " + n(r.jogs) + " jog(s) (a short step between two opposite bends, " +
                      f(r.jogsPer100Mm(), 1) + " per 100 mm); " + n(r.dangling) + " dangling end(s)\n";
    for (const std::string& d : r.danglingAt) out += "        dangling: " + d + "\n";
    for (const std::string& a : r.acuteAt) out += "        acute: " + a + "\n";
    out += "VIAS    " + n(r.vias);
    if (!r.viaKinds.empty()) {
        out += " (";
        bool first = true;
        for (const auto& [kind, count] : r.viaKinds) {
            if (!first) out += ", ";
            first = false;
            out += kind + " " + n(count);
        }
        out += ")";
    }
    out += "\n";
    if (r.detourNets > 0)
        out += "DETOUR  routed length / shortest 45-degree tree over the pads, " + n(r.detourNets) +
               " complete track-only net(s): median " + f(r.detourMedian, 2) + ", p90 " + f(r.detourP90, 2) +
               ", worst " + f(r.detourWorst, 2) + " (" + (r.worstNets.empty() ? "" : r.worstNets.front().net) +
               "); " + f(r.viasPerNet, 2) + " via(s) per net\n";
    if (r.pairs > 0)
        out += "PAIRS   " + n(r.pairs) + " pair(s): " + n(r.pairsRouted) + " routed, " + n(r.pairsCoupled) +
               " coupled (>= 80 % of the P half beside the N half); " + pct(r.coupledFraction) +
               " of routed pair length coupled; worst skew " + f(r.worstSkew, 2) + " mm\n";
    out += "ZONES   " + n(r.zones) + " zone(s)";
    if (r.fillsComputed)
        out += ", " + n(r.islands) + " island(s), " + n(r.crumbs) + " crumb(s), " + n(r.thin) +
               " thin (mean width under the threshold, " + pct(r.thinAreaFraction()) + " of poured area), " +
               n(r.multiPiece) + " zone(s) in more than one piece";
    else
        out += " — fills not computed, islands not judged";
    out += "; outlines " + pct(r.outlineOrthoFraction()) + " on 0/45/90\n";
    out += "UNROUTED " + n(r.unroutedLinks) + " link(s), " + f(r.unroutedLength, 1) + " mm\n";
    return out;
}

} // namespace AIPcbQuality

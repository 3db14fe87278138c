// The grid router's marking of a routed net in every clearance profile, its rip-up, and the
// explanation of a connection the search could not make.

#include "route/grid_router_detail.h"
#include "route/second_router.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <queue>
#include <set>
#include <tuple>

namespace AIPcbRouter::detail {

namespace {

// explainMiss and tracksMiss share these words. nameInTheWay later finds a miss's record by
// comparing the detail as text, so a miss and its record have to carry identical wording until
// both are rewritten.
std::string existingDetail(const std::string& text) {
    return "the board's own tracks and vias, which routing never moves, leave no way from it for a " + text +
           "; without them a way exists \u2014 lay the copper fresh (the layout's fresh option takes the old tracks "
           "up first) or take them up by hand";
}

// A wall the net routed alone off the grid bears out too.
std::string boardWallDetail(const std::string& text) {
    // Claimed by holdWall alone, once a run of the net by itself off the grid ended in noWayFound
    // for the same end. Until then a wall keeps the weaker wording of gridWallDetail.
    return "pads, parts, the edge or a keepout leave no way from it to the rest of the net for a " + text +
           ", even with no other track on the board";
}

// A wall of the grid's cells.
std::string gridWallDetail(const std::string& text) {
    return std::string(kWalledOnTheGrid) + " for a " + text + ", even with no other track on the board";
}

// The board without its tracks and vias, and the options of a run of the net alone on it.
AIPcbMetrics::Board withoutTracks(const AIPcbMetrics::Board& board) {
    AIPcbMetrics::Board bare = board;
    bare.traces.clear();
    bare.vias.clear();
    return bare;
}

Options aloneOptions(const Options& options, const std::string& net) {
    // Everything else carries over, the expansion limit included, so wayAlone, routeAlone and
    // soloRun each set their own budget on the returned copy.
    Options o = options;
    o.nets = {net};
    o.firstNets.clear();
    return o;
}

// What a run of one net alone reads besides the board's parts, the definition and the rules:
// the board's zones and the options, exactly (numbers as their bytes); not the time limit,
// which a run on a count budget never reads.
std::string soloRead(const AIPcbMetrics::Board& bare, const Options& o) {
    // The result is a key that soloRun compares for equality and nothing reads back. Two runs with
    // equal keys are taken to end alike, so an option or zone field that can change a run's result
    // has to be written here too, or a stored answer would be reused for a different question.
    std::string out;
    // Copies the object's own bytes, which suits plain numbers and flags only. A string or vector
    // passed here would give its internal pointers instead of its content; text and ring exist for
    // those.
    const auto bytes = [&](const auto& value) { out.append(reinterpret_cast<const char*>(&value), sizeof value); };
    const auto text = [&](const std::string& t) {
        // The length goes first so that neighbouring texts cannot run together: "AB" then "C" and
        // "A" then "BC" would otherwise give the same bytes. ring, the islands and the holes write
        // their counts for the same reason.
        bytes(t.size());
        out += t;
    };
    const auto ring = [&](const AIPcbMetrics::Ring& r) {
        bytes(r.size());
        for (const AIPcbMetrics::Point& q : r) {
            bytes(q.first);
            bytes(q.second);
        }
    };
    bytes(bare.zones.size());
    for (const AIPcbMetrics::Zone& z : bare.zones) {
        text(z.net);
        text(z.name);
        bytes(z.layer);
        bytes(z.priority);
        bytes(z.clearance);
        bytes(z.zoneFlag);
        bytes(z.zoneSettingA);
        bytes(z.zoneSettingB);
        bytes(z.id);
        ring(z.outline);
        bytes(z.islands.size());
        for (const AIPcbMetrics::Island& island : z.islands) {
            ring(island.ring);
            bytes(island.holes.size());
            for (const AIPcbMetrics::Ring& hole : island.holes) ring(hole);
        }
    }
    bytes(bare.fillsComputed);
    for (const std::string& net : o.nets) text(net);
    bytes(o.gridMm);
    bytes(o.passes);
    bytes(o.viaCost);
    for (const auto& [net, cost] : o.netViaCost) {
        text(net);
        bytes(cost);
    }
    bytes(o.expansionLimit);
    bytes(o.routePlaneNets);
    bytes(o.joinPours);
    bytes(o.usePours);
    bytes(o.narrowerProfiles);
    text(o.routeStyle);
    bytes(o.turnCost);
    return out;
}

// A record of the second router that found no way on the whole board: not one that ran out of
// a budget, nor one whose search covered only a region about the end or found no cell to start.
bool noWayFound(const Result::Unjoined& open) {
    // rfind with start position 0 can match only at the very beginning, so this tests that the
    // detail starts with the phrase. The wording of kNoWayOnTheBoard is thereby part of the logic:
    // a record phrased otherwise no longer counts as proof of a wall.
    return open.cause == Cause::Walled && open.detail.rfind(kNoWayOnTheBoard, 0) == 0;
}

// The nodes left of a graph once the `gone` nodes are taken out and then, again and again, every
// node of at most one link among those left that is not `kept`: what lies between the kept nodes.
std::vector<char> pruned(const std::vector<std::pair<int, int>>& links, const std::vector<char>& kept,
                         const std::vector<char>& gone) {
    // Peels dead ends with a queue. In K1 - a - b - K2 with a stub s on a, s has one neighbour and
    // goes, a falls from three neighbours to two and stays, so the path between the kept nodes K1
    // and K2 remains. A closed ring of track stays as well, since its nodes have two neighbours
    // each.
    const std::size_t count = kept.size();
    std::vector<char> alive(count, 0);
    // Being gone outweighs being kept: a node flagged in both is out from the start, and its
    // neighbours do not count it in their degree.
    for (std::size_t k = 0; k < count; ++k) alive[k] = !gone[k];
    // Each node's neighbours once, however many links join them.
    std::vector<std::vector<int>> at(count);
    for (const auto& [a, b] : links)
        if (a != b) {
            at[a].push_back(b);
            at[b].push_back(a);
        }
    std::vector<int> degree(count, 0);
    for (std::size_t k = 0; k < count; ++k) {
        std::sort(at[k].begin(), at[k].end());
        // Parallel links between the same two nodes have to count once. Counted twice, a dead end
        // joined by a doubled link would have degree two and would not be peeled.
        at[k].erase(std::unique(at[k].begin(), at[k].end()), at[k].end());
        if (alive[k])
            for (const int y : at[k]) degree[k] += alive[y];
    }
    std::vector<int> queue;
    for (std::size_t k = 0; k < count; ++k)
        if (alive[k] && !kept[k] && degree[k] <= 1) queue.push_back(static_cast<int>(k));
    // The queue grows while it is read, hence the index instead of an iterator. A node can be
    // queued twice, once when its degree falls to one and again at zero; the alive test drops the
    // second visit so that its neighbours are not lowered twice.
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const int x = queue[head];
        if (!alive[x]) continue;
        alive[x] = 0;
        for (const int y : at[x])
            if (alive[y] && --degree[y] <= 1 && !kept[y]) queue.push_back(y);
    }
    return alive;
}

// A pad of a net as a node of its copper's graph: the pad, its box and its layers.
struct PadNode {
    const AIPcbMetrics::Part* part;
    // Both pointers lead into the board's parts, so a node is valid only while that list stays
    // unchanged.
    const AIPcbMetrics::Pad* pad;
    Point lo, hi;
    // One bit per board layer, at the layer number modulo 32. A through-hole pad gets the router's
    // whole copperMask, another pad just the bit of its side.
    std::uint32_t mask;
};

// A net's copper as a graph. Its nodes: the net's pads, in order, its vias, then the points of
// its tracks. Its links: the bits of track between points (the first links, `bits` their
// copper), a point on a via or a pad, a via on a pad, and an end of a track on another track.
struct CopperGraph {
    struct Bit {
        // Index into the traces of the AloneRoute the graph was built from; endPiece copies width,
        // layer and net from there.
        std::size_t trace;
        Point a, b;
    };
    std::vector<std::pair<int, int>> links;
    // bits[i] is the track behind links[i]. Links past the end of bits are mere contacts without
    // length, and endPiece tells the two apart by comparing a link's index with bits.size().
    std::vector<Bit> bits;
    std::size_t nodes = 0;
};

// The graph of the copper `way` lays with the pads. An end of a track that touches another track
// joins it at that track's nearer point within the two half widths, or, past them, at a point
// cut into it where the end meets it.
CopperGraph copperGraph(const std::vector<PadNode>& pads, const Router::AloneRoute& way,
                        const std::vector<int>& signalLayers) {
    CopperGraph g;
    // Node numbers run pads, vias, points. With 2 pads and 1 via the pads are 0 and 1, the via is
    // 2 and the first track point is 3, so subtracting firstPoint turns a node into an index of
    // points, layerOf and halfAt.
    const int firstPoint = static_cast<int>(pads.size() + way.vias.size());
    std::map<std::tuple<int, long long, long long>, int> pointAt;
    std::vector<Point> points;
    std::vector<int> layerOf;
    std::vector<double> halfAt; // the widest track's half width at the point
    // Makes a node without entering it in pointAt. Cuts use this directly: a cut remains a node of
    // its own even where another point has the same place, and is tied to the meeting track end by
    // an explicit join.
    const auto newPoint = [&](int layer, Point p, double half) {
        points.push_back(p);
        layerOf.push_back(layer);
        halfAt.push_back(half);
        return firstPoint + static_cast<int>(points.size()) - 1;
    };
    const auto pointNode = [&](int layer, Point p, double half) {
        // Coordinates are rounded to a millionth of their unit, so bends of different tracks that
        // differ by rounding noise become one node and are thereby joined. The layer is part of
        // the key: points above each other on two layers stay separate until a via or pad links
        // them.
        const auto key = std::make_tuple(layer, std::llround(p.x * 1e6), std::llround(p.y * 1e6));
        const auto known = pointAt.find(key);
        if (known == pointAt.end()) return pointAt[key] = newPoint(layer, p, half);
        // A shared point keeps the widest half width that meets there, which the pad test below
        // uses as the point's reach.
        halfAt[known->second - firstPoint] = std::max(halfAt[known->second - firstPoint], half);
        return known->second;
    };
    struct Segment {
        std::size_t trace;
        int layer;
        Point a, b;
        double half;
        int from, to;
        std::vector<std::pair<double, int>> cuts; // where along it, and the end of a track there
    };
    std::vector<Segment> segments;
    double widest = 0;
    for (std::size_t t = 0; t < way.traces.size(); ++t) {
        const AIPcbMetrics::Board::Trace& tr = way.traces[t];
        const double half = tr.width / 2;
        widest = std::max(widest, half);
        for (std::size_t i = 0; i + 1 < tr.points.size(); ++i) {
            const Point a{tr.points[i].first, tr.points[i].second}, b{tr.points[i + 1].first, tr.points[i + 1].second};
            segments.push_back(
                {t, tr.layer, a, b, half, pointNode(tr.layer, a, half), pointNode(tr.layer, b, half), {}});
        }
    }
    // Contacts are gathered apart and appended after the last bit. Pushed into links right away,
    // they would shift the later bits and break the match of bits[i] with links[i].
    std::vector<std::pair<int, int>> joins;
    for (std::size_t t = 0; t < way.traces.size(); ++t) {
        const AIPcbMetrics::Board::Trace& tr = way.traces[t];
        if (tr.points.size() < 2) continue;
        for (const auto& end : {tr.points.front(), tr.points.back()}) {
            const Point p{end.first, end.second};
            const int node = pointNode(tr.layer, p, tr.width / 2);
            for (Segment& s : segments) {
                // Two tracks touch when the distance from the end to the other's centre line is at
                // most both half widths together. The box test that follows is a cheap refusal
                // before the exact distance.
                const double reach = tr.width / 2 + s.half + 1e-6;
                if (s.trace == t || s.layer != tr.layer ||
                    !inBox(p, {std::min(s.a.x, s.b.x), std::min(s.a.y, s.b.y)},
                           {std::max(s.a.x, s.b.x), std::max(s.a.y, s.b.y)}, reach) ||
                    pointSegment(p, s.a, s.b) > reach)
                    continue;
                const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y, l2 = dx * dx + dy * dy;
                // u is the foot of the end on the segment, from 0 at a to 1 at b, and 0 for a
                // segment without length. On a segment from (0,0) to (10,0) an end at (4,0.1)
                // gives u = 0.4, along = 4 and rest = 6: with a reach of 0.25 that is a cut. An
                // end at (0.2,0) has along = 0.2 and joins the segment's first point instead.
                const double u = l2 > 0 ? std::clamp(((p.x - s.a.x) * dx + (p.y - s.a.y) * dy) / l2, 0.0, 1.0) : 0.0;
                const double along = u * std::sqrt(l2), rest = (1 - u) * std::sqrt(l2);
                if (along <= reach || rest <= reach)
                    joins.push_back({node, along <= rest ? s.from : s.to});
                else
                    s.cuts.push_back({u, node});
            }
        }
    }
    for (Segment& s : segments) {
        // Cuts are taken in order along the segment so that the bits chain from a to b. Cuts at
        // 0.4 and 0.7 give three bits: 0 to 0.4, 0.4 to 0.7 and 0.7 to 1. Each pass pushes one
        // link and one bit together, which keeps the two lists in step.
        std::sort(s.cuts.begin(), s.cuts.end());
        int from = s.from;
        Point at = s.a;
        for (const auto& [u, node] : s.cuts) {
            const Point q{s.a.x + (s.b.x - s.a.x) * u, s.a.y + (s.b.y - s.a.y) * u};
            const int cut = newPoint(s.layer, q, s.half);
            g.links.push_back({from, cut});
            g.bits.push_back({s.trace, at, q});
            joins.push_back({node, cut});
            from = cut;
            at = q;
        }
        g.links.push_back({from, s.to});
        g.bits.push_back({s.trace, at, s.b});
    }
    g.links.insert(g.links.end(), joins.begin(), joins.end());

    // Sorted only now, after the cuts have added their points. A point added later would be
    // missing from byX and so from the via and pad tests.
    std::vector<int> byX(points.size());
    for (std::size_t k = 0; k < byX.size(); ++k) byX[k] = static_cast<int>(k);
    std::sort(byX.begin(), byX.end(), [&](int a, int b) { return points[a].x < points[b].x; });
    const auto eachPointFrom = [&](double x0, double x1, const std::function<void(int)>& each) {
        auto it = std::lower_bound(byX.begin(), byX.end(), x0, [&](int k, double x) { return points[k].x < x; });
        for (; it != byX.end() && points[*it].x <= x1; ++it) each(*it);
    };
    for (std::size_t j = 0; j < way.vias.size(); ++j) {
        const AIPcbMetrics::Board::Via& v = way.vias[j];
        const double r = v.size / 2 + 1e-6;
        // Layers are not compared: a point within the via's radius joins it on whatever layer it
        // lies, which is how tracks on different layers become connected in the graph.
        eachPointFrom(v.x - r, v.x + r, [&](int k) {
            if (std::hypot(points[k].x - v.x, points[k].y - v.y) <= r)
                g.links.push_back({firstPoint + k, static_cast<int>(pads.size() + j)});
        });
    }
    // The gap from a point to the pad's copper on a board layer.
    const auto padGap = [](const PadNode& pad, int layer, Point p) {
        // The gap is negative inside the copper. A pad without a shape on the layer keeps the huge
        // start value, so nothing can touch it there.
        double gap = 1e300;
        for (const AIGeom::Shape& s : AIGeom::padShapes(*pad.part, *pad.pad, layer))
            gap = std::min(gap, AIGeom::pointCore(s, p) - s.radius);
        return gap;
    };
    for (std::size_t q = 0; q < pads.size(); ++q) {
        const PadNode& pad = pads[q];
        // The strip is widened by the widest half width because a point's own is known only once
        // it is looked at; the exact test then uses halfAt for that point. A point within the
        // pad's box counts as touching without measuring the pad's shape.
        eachPointFrom(pad.lo.x - widest - 1e-6, pad.hi.x + widest + 1e-6, [&](int k) {
            const Point p = points[k];
            if ((pad.mask & (1u << (layerOf[k] & 31))) == 0 || !inBox(p, pad.lo, pad.hi, widest + 1e-6)) return;
            if (inBox(p, pad.lo, pad.hi, 1e-9) || padGap(pad, layerOf[k], p) <= halfAt[k] + 1e-6)
                g.links.push_back({firstPoint + k, static_cast<int>(q)});
        });
        for (std::size_t j = 0; j < way.vias.size(); ++j) {
            const AIPcbMetrics::Board::Via& v = way.vias[j];
            const Point c{v.x, v.y};
            if (!inBox(c, pad.lo, pad.hi, v.size / 2 + 1e-6)) continue;
            for (const int layer : signalLayers)
                if ((pad.mask & (1u << (layer & 31))) != 0 && padGap(pad, layer, c) <= v.size / 2 + 1e-6) {
                    g.links.push_back({static_cast<int>(pads.size() + j), static_cast<int>(q)});
                    // One link for a via and a pad is enough, so the first layer on which they
                    // touch ends the search.
                    break;
                }
        }
    }
    g.nodes = static_cast<std::size_t>(firstPoint) + points.size();
    return g;
}

} // namespace

void Router::mark(int net) {
    // Each profile keeps its own use counts because a wider track is refused further away from the
    // same copper. Marking a net in one profile only would leave its tracks invisible to searches
    // in the others.
    for (int p = 0; p < static_cast<int>(profiles.size()); ++p) markOn(net, p);
}

// Raises useCount for the cells in which the centre line of a track of profile p would come too
// near this net, and notes each raised cell in route.marks for ripUp. Marks are added to those
// already there: a net marked twice in a profile without a ripUp between counts twice in it.
void Router::markOn(int net, int p) {
    Route& route = routes[net];
    const NetRule& rule = netRules[net];
    const double q = pitch * 0.25;
    const std::int64_t cpl = cellsPerLayer;
    if (static_cast<std::int64_t>(markStamp.size()) != gridCells()) markStamp.assign(gridCells(), 0);
    // Bounds the discs per segment. A segment within the grid needs at most about 2 * (cols +
    // rows) half-pitch steps, so the cap is not met there; it holds for absurdly long ones, and a
    // length that is not a number fails the comparison and falls to the cap too.
    const double cap = 4.0 * (static_cast<double>(cols) + rows) + 16;

    {
        const Profile& profile = profiles[p];
        // A fresh number per call makes the stamps of earlier calls stale without clearing the
        // array. The discs along a track overlap heavily, and the stamp lets a cell be counted
        // once for this net in this profile.
        const int counter = ++markStampCounter;
        const double cl = std::max(profile.clearance, rule.clearance);
        auto disc = [&](Point s, double r, int layer) {
            // Half the side of the square of cells to look at, in cells, with one to spare for the
            // centre's place within its cell. A radius of 0.35 at a pitch of 0.1 gives 4 + 1 = 5.
            // The square is then clipped to the grid, so a disc partly or wholly outside is
            // harmless to the indexes.
            const int k = static_cast<int>(std::ceil(r / pitch)) + 1;
            const int rc = floorIndex((s.y - originY) / pitch), cc = floorIndex((s.x - originX) / pitch);
            const int r0 = std::max(rc - k, 0), r1 = std::min(rc + k, rows - 1);
            const int c0 = std::max(cc - k, 0), c1 = std::min(cc + k, cols - 1);
            std::vector<std::uint16_t>& use = useCount[p][layer];
            for (int row = r0; row <= r1; ++row)
                for (int col = c0; col <= c1; ++col) {
                    const double dx = originX + (col + 0.5) * pitch - s.x, dy = originY + (row + 0.5) * pitch - s.y;
                    if (!(std::hypot(dx, dy) < r)) continue;
                    const int cell = col + row * cols;
                    int& stamp = markStamp[layer * cpl + cell];
                    if (stamp == counter) continue;
                    stamp = counter;
                    // A saturated count takes no mark, so that rip-up cannot lower it.
                    if (use[cell] == kUseMax) continue;
                    ++use[cell];
                    // Recorded exactly when a count was raised, so ripUp lowers what this call
                    // added and nothing else.
                    route.marks.push_back({p, layer, cell});
                }
        };
        // The distance between centre lines at which the copper edges are just the clearance
        // apart, plus a quarter cell of margin. With clearance 0.15, both half widths 0.1 and
        // pitch 0.1 it is 0.15 + 0.1 + 0.1 + 0.025 = 0.375.
        const double trackReach = cl + rule.halfWidth + profile.halfWidth + q;
        for (const Piece& piece : route.pieces)
            for (std::size_t i = 0; i + 1 < piece.points.size(); ++i) {
                const Point a = piece.points[i], b = piece.points[i + 1];
                // Discs stand at most half a cell apart below the cap, close enough to leave no
                // gaps along the track: a segment of 1.0 at pitch 0.1 takes 20 steps and 21 discs.
                // At least one step is made, so a segment without length still marks its place and
                // t / n does not divide by zero.
                const double steps = std::ceil(std::hypot(b.x - a.x, b.y - a.y) / (pitch / 2));
                const int n = steps < cap ? std::max(1, static_cast<int>(steps)) : static_cast<int>(cap);
                for (int t = 0; t <= n; ++t)
                    disc({a.x + (b.x - a.x) * t / n, a.y + (b.y - a.y) * t / n}, trackReach, piece.layer);
            }
        // A via is marked on all signal layers, whichever layers the net's tracks use.
        const double viaReach = cl + rule.viaRadius + profile.halfWidth + q;
        for (const Point& v : route.vias)
            for (int l = 0; l < layerCount; ++l) disc(v, viaReach, l);
    }
}

// Undoes the marks in all profiles at once, from the recorded list rather than from the geometry,
// so it stays exact even if the pieces have changed since. The net's pieces and vias are left as
// they are; only the counts and the list change.
void Router::ripUp(int net) {
    Route& route = routes[net];
    for (const Mark& m : route.marks) {
        std::uint16_t& u = useCount[m.profile][m.layer][m.cell];
        // The count is unsigned: lowering it at zero would wrap to 65535 and make the cell look
        // heavily used.
        if (u > 0) --u;
    }
    route.marks.clear();
}

// Finds the reason by measuring again, since the owner grid only says kClosed. The order decides
// where several apply: edge, keepout, mounting hole, and pads as what remains. exactStep relies on
// this too, because it measures a way only through cells that fall to the last reason.
int Router::closedBy(const Profile& profile, int layer, int cell) const {
    const std::size_t at = static_cast<std::size_t>(cell);
    const double q = pitch * 0.25;
    if (at < outsideBoard.size() && outsideBoard[at]) return kClosedByEdge;
    if (at < edgeDistance.size() && edgeDistance[at] < q + rules.fab.edgeMm + profile.halfWidth) return kClosedByEdge;
    for (std::size_t k = 0; k < definition.keepouts.size() && k < keepoutDistance.size(); ++k) {
        const AIBoardDefinition::Keepout& keep = definition.keepouts[k];
        const std::vector<float>& dist = keepoutDistance[k];
        if (!keep.noCopper || at >= dist.size()) continue;
        // An empty layer list means the keepout holds on every layer; otherwise the search's layer
        // index is first turned into the board's layer number.
        if (!keep.layers.empty() &&
            std::find(keep.layers.begin(), keep.layers.end(), signalLayers[layer]) == keep.layers.end())
            continue;
        // A negative distance closes the cell however large it is; a positive one closes it within
        // the track's half width and the margin.
        if (dist[at] < 0 || std::fabs(dist[at]) < q + profile.halfWidth) return kClosedByKeepout;
    }
    if (static_cast<std::size_t>(layer) < ruleTrackDistance.size() && at < ruleTrackDistance[layer].size() &&
        ruleTrackDistance[layer][at] < q + profile.halfWidth)
        return kClosedByKeepout;
    const int col = cell % cols, row = cell / cols;
    const double x = originX + (col + 0.5) * pitch, y = originY + (row + 0.5) * pitch;
    for (const AIBoardDefinition::MountHole& hole : definition.mountHoles) {
        // With a hole of diameter 3, a keep-out of 0.5 and a clearance of 0.2, keep is 1.5 + 0.5 =
        // 2. At half width 0.1 and pitch 0.1, cells whose centre lies within 2.125 of the hole's
        // centre are closed by it.
        const double keep = hole.diameterMm / 2 + std::max(profile.clearance, hole.keepOutMm);
        if (std::hypot(x - hole.at.x, y - hole.at.y) - keep < q + profile.halfWidth) return kClosedByHole;
    }
    return kClosedByPads;
}

std::string Router::closedText(int code) {
    if (code == kClosedByEdge) return "the board edge";
    if (code == kClosedByKeepout) return "a keepout";
    if (code == kClosedByHole) return "a mounting hole";
    return "pads of two nets or copper of no net too close together";
}

// Breadth-first search from the end's cells towards the cells stamped as the net's tree, ignoring
// congestion. It returns the tree cell reached or -1, and floodParent then leads from that cell
// back to a goal. The caller must have set treeStamp and ownStamp. Without exactTests it gathers
// blockers and unmeasured cells; with it, it also tries measured steps into closed cells.
int Router::flood(int net, const Profile& profile, const std::vector<LayerCell>& goals, int& count,
                  std::set<int>* blockers, bool* unmeasured, long long* exactTests, std::int64_t most) {
    const std::int64_t cpl = cellsPerLayer;
    if (static_cast<std::int64_t>(floodStamp.size()) != gridCells()) {
        floodStamp.assign(gridCells(), 0);
        floodParent.assign(gridCells(), -1);
        // With all stamps at zero the counter restarts, and the first flood uses 1, which no
        // cleared cell carries.
        floodStampCounter = 0;
    }
    const int stamp = ++floodStampCounter;
    auto open = [&](int layer, int cell) {
        // The net's own pad cells and ways out are open even where the owner grid closes them, or
        // the flood could not leave a tightly packed pad.
        if (ownStamp[layer * cpl + cell] == ownStampCounter) return true;
        const int o = profile.ownerGrid[layer][cell];
        return o == kFree || o == net;
    };
    floodQueue.clear();
    for (const LayerCell& g : goals) {
        const std::int64_t index = g.first * cpl + g.second;
        if (floodStamp[index] == stamp) continue;
        floodStamp[index] = stamp;
        // The -1 marks the start of a way and ends each walk along floodParent.
        floodParent[index] = -1;
        floodQueue.push_back(static_cast<int>(index));
    }
    count = 0;
    const std::size_t goalCount = goals.size();
    // Exact steps only into cells near the pads at either end of the way: each terminal among
    // the goals or in the tree, the box of its cells and centre grown by the reach.
    std::vector<std::array<int, 4>> nearBoxes; // columns, then rows, from and to
    if (exactTests) {
        const int k = static_cast<int>(std::ceil(kWallStepReachMm / pitch));
        for (const Terminal& t : terminals[net]) {
            std::array<int, 4> box{colOf(t.centre.x), colOf(t.centre.x), rowOf(t.centre.y), rowOf(t.centre.y)};
            bool end = false;
            const auto take = [&](int layer, int cell) {
                const std::int64_t index = layer * cpl + cell;
                // Reads the stamps the goals have just been given, so this block has to come after
                // the goals are queued. Terminals that are neither goal nor tree get no box, and
                // no exact steps are tried around them for their sake.
                end = end || floodStamp[index] == stamp || treeStamp[index] == treeStampCounter;
                box = {std::min(box[0], cell % cols), std::max(box[1], cell % cols), std::min(box[2], cell / cols),
                       std::max(box[3], cell / cols)};
            };
            for (const LayerCell& lc : t.cells) take(lc.first, lc.second);
            for (const Escape& e : t.escapes) take(e.layer, e.cell);
            if (end) nearBoxes.push_back({box[0] - k, box[1] + k, box[2] - k, box[3] + k});
        }
    }
    const auto near = [&](int col, int row) {
        return std::any_of(nearBoxes.begin(), nearBoxes.end(), [&](const std::array<int, 4>& b) {
            return col >= b[0] && col <= b[1] && row >= b[2] && row <= b[3];
        });
    };
    auto reach = [&](std::int64_t index, int from) {
        // most limits the newly reached cells; goals are not counted, and a negative value means
        // no limit. Cells refused here stay unstamped.
        if (most >= 0 && count >= most) return;
        floodStamp[index] = stamp;
        floodParent[index] = from;
        floodQueue.push_back(static_cast<int>(index));
        ++count;
    };
    for (std::size_t head = 0; head < floodQueue.size(); ++head) {
        const int x = floodQueue[head];
        // Tested when a cell is taken from the queue, before the limit, so a goal that already
        // belongs to the tree answers at once. As the queue is first in, first out, the way found
        // has the fewest steps, not the shortest length.
        if (treeStamp[x] == treeStampCounter) return x;
        if (most >= 0 && count >= most) return -1;
        const int layer = static_cast<int>(x / cpl);
        const int cell = static_cast<int>(x - layer * cpl);
        const int col = cell % cols, row = cell / cols;
        // False for a cell entered by an exact step. From there the flood can go on by exact steps
        // only, and it may not change layer.
        const bool here = open(layer, cell);
        for (int m = 0; m < 8; ++m) {
            const int nc = col + kMoves[m][0], nr = row + kMoves[m][1];
            if (nc < 0 || nr < 0 || nc >= cols || nr >= rows) continue;
            const int ncell = nc + nr * cols;
            const std::int64_t index = layer * cpl + ncell;
            if (floodStamp[index] == stamp) continue;
            const bool to = open(layer, ncell);
            if (!to && !exactTests) {
                if (unmeasured && profile.unmeasuredAt(index)) *unmeasured = true;
                // Blockers are noted just around the cells the flood starts from, as they are
                // meant to tell what hems the end in, not what lies further out.
                if (blockers && head < goalCount) {
                    const int o = profile.ownerGrid[layer][ncell];
                    blockers->insert(o == kClosed ? closedBy(profile, layer, ncell) : o);
                }
                continue;
            }
            // A straight move needs both cells open; a diagonal one also needs the two cells
            // beside it, since the track would pass over their shared corner.
            const bool gridMove =
                here && to && (m < 4 || (open(layer, nc + row * cols) && open(layer, col + nr * cols)));
            if (!gridMove &&
                !(exactTests && near(nc, nr) && exactStep(net, profile, layer, cell, ncell, *exactTests, unmeasured)))
                continue;
            reach(index, x);
        }
        if (!here) continue;
        // A layer change needs the via grid to be entirely free at this cell; ownership by the net
        // itself is not enough here, unlike for a track.
        if (layerCount > 1 && profile.viaOwner[cell] == kFree) {
            for (int l = 0; l < layerCount; ++l) {
                if (l == layer) continue;
                const std::int64_t index = l * cpl + cell;
                if (floodStamp[index] != stamp && open(l, cell)) reach(index, x);
            }
        } else if (layerCount > 1 && unmeasured && !exactTests && profile.unmeasuredAt(layerCount * cpl + cell)) {
            *unmeasured = true;
        }
    }
    return -1;
}

// Decides a step into a closed cell from the real copper instead of the grid's margin. Edge,
// keepout and mounting-hole closings are refused before the budget is touched. The budget is
// shared by the whole flood, and exitClear draws on it as well.
bool Router::exactStep(int net, const Profile& profile, int layer, int from, int to, long long& tests,
                       bool* unmeasured) const {
    const int o = profile.ownerGrid[layer][to];
    if (o == kClosed && closedBy(profile, layer, to) != kClosedByPads) return false;
    // Each step costs one test and the corners of the copper measured.
    if (tests <= 0) {
        // Refused for want of budget, not because copper is in the way. The flag lets explainMiss
        // and wayAlone report that nothing was measured instead of a wall.
        if (unmeasured) *unmeasured = true;
        return false;
    }
    --tests;
    const Exit way = exitClear(net, signalLayers[layer], cellCentre(from), cellCentre(to), profile.halfWidth, &tests);
    if (way == Exit::Unproven && unmeasured) *unmeasured = true;
    return way == Exit::Clear;
}

// Narrows the cause by up to three floods: the grid as it is, the grid without the board's tracks,
// and the grid with exact steps into closed cells. A success in the first points to congestion, in
// the second to tracks already there, in the third to the grid's margin; failing all of them means
// walled or enclosed. The net's stamps must be current.
Route::Miss Router::explainMiss(int net, int group, const std::vector<LayerCell>& goals, const std::string& label) {
    const NetRule& rule = netRules[net];
    const Profile& own = profiles[rule.profile];
    const std::string text = profileText(rule.halfWidth, rule.clearance);
    Route::Miss miss;
    miss.end = label;

    std::set<int> blockers;
    int reached = 0;
    bool unmeasured = false; // a box past its budget of corner tests closed cells the floods met
    const int r = flood(net, own, goals, reached, &blockers, &unmeasured);
    if (r < 0) {
        if (!board.traces.empty() || !board.vias.empty()) {
            // One grid per profile is kept for later misses and built on first need; an empty
            // ownerGrid marks it as not built yet.
            if (freshProfiles.size() != profiles.size()) {
                freshProfiles.clear();
                freshProfiles.resize(profiles.size());
            }
            Profile& fresh = freshProfiles[rule.profile];
            if (fresh.ownerGrid.empty()) {
                fresh.halfWidth = own.halfWidth;
                fresh.viaRadius = own.viaRadius;
                fresh.clearance = own.clearance;
                fresh.drill = 0;
                buildOwner(fresh, false);
            }
            int unused = 0;
            const int way = flood(net, fresh, goals, unused, nullptr, &unmeasured);
            if (way >= 0) {
                // Copper an engine laid (an earlier router of the same layout run) is named, so
                // that a repair may take it up; the application's own copper stays "existing".
                std::vector<int> counts;
                // Reads floodParent, so it has to run before another flood overwrites the way. It
                // is given the profile in use, not the fresh one, because it looks for the cells
                // that the copper closes.
                const InTheWay found = laidInTheWay(net, own, way, counts);
                if (found == InTheWay::Laid) return congestedMiss(label, counts);
                miss.cause = found == InTheWay::Other ? Cause::Existing : Cause::Search;
                miss.detail = found == InTheWay::Other
                                  ? existingDetail(text)
                                  : "a way exists but the search gave up before finding it: none of the board's "
                                    "tracks and vias closes the one found without them";
                return miss;
            }
        }
        const auto budgetMiss = [&] {
            miss.cause = Cause::Search;
            miss.detail = "the budget of exact tests ran out before a way from it to the rest of the net was measured "
                          "for a " +
                          text;
            return miss;
        };
        // The flag gathers over both floods. If either met a cell that was closed without being
        // measured, a wall is not proven and the answer is the budget.
        if (unmeasured) return budgetMiss();
        // The grid closes cells within a margin of other copper: the way flooded again, stepping
        // into those cells where the step between the cells' centres keeps the clearance exactly.
        long long tests = kWallCornerTests;
        int stepped = 0;
        if (flood(net, own, goals, stepped, nullptr, &unmeasured, &tests) >= 0) {
            miss.cause = Cause::Search;
            miss.detail = "no way from it to the rest of the net was found on the grid for a " + text +
                          ": the grid closes cells within a margin of other copper, and a way through them keeps the "
                          "clearance from all copper the pass began with, measured exactly step by step";
            miss.noWayOut = true;
            return miss;
        }
        if (unmeasured) return budgetMiss();
        // The flood got past the end's own cells and then stuck, so the wall lies further out.
        // With nothing reached the end itself is shut in, which wayOutMiss judges.
        if (reached > 0) {
            // Measured on the grid's cells only: measureWalls holds it to a search off the grid.
            miss.cause = Cause::Walled;
            miss.detail = gridWallDetail(text);
            return miss;
        }
        // No cell beside its pads is open on the grid: enclosed only as their measured ways out say.
        miss = wayOutMiss(net, group, label, "no free cell beside its pads");
        if (!blockers.empty() && miss.cause != Cause::Congested) {
            miss.detail +=
                miss.cause == Cause::Enclosed ? "; hemmed in by " : "; on the grid the cells beside it are closed by ";
            int shown = 0;
            // The set is in ascending order and the closing codes are negative, so edge, keepout
            // and the like are named before nets. At most four are listed.
            for (int b : blockers) {
                if (shown == 4) break;
                if (shown++ > 0) miss.detail += ", ";
                miss.detail += b >= 0 ? netNames[b] : closedText(b);
            }
        }
        return miss;
    }

    // A way exists without congestion: count, per other net, the used cells of the way it lies near.
    const std::int64_t cpl = cellsPerLayer;
    std::vector<int> others;
    // Nets without tracks and vias cannot have taken the way and are left out before the costly
    // loop.
    for (int m = 0; m < static_cast<int>(routes.size()); ++m)
        if (m != net && (!routes[m].pieces.empty() || !routes[m].vias.empty())) others.push_back(m);
    std::vector<int> counts(routes.size(), 0);
    const auto& use = useCount[rule.profile];
    for (int x = r; x >= 0; x = floodParent[x]) {
        const int layer = static_cast<int>(x / cpl);
        const int cell = static_cast<int>(x - layer * cpl);
        // Nobody marked this cell in the net's profile, so no net needs measuring against it. The
        // others are measured because the count says how many nets are near, not which.
        if (use[layer][cell] == 0) continue;
        const Point c = cellCentre(cell);
        for (int m : others) {
            const NetRule& mr = netRules[m];
            // One pitch wider than the bare clearance, as the distance is taken from a cell's
            // centre while marks reach a quarter cell further out than the copper asks. With pitch
            // 0.1, half widths 0.1 and 0.1 and clearance 0.15 it is 0.45.
            const double trackReach = pitch + rule.halfWidth + rule.clearance + mr.halfWidth;
            bool near = false;
            for (const Piece& piece : routes[m].pieces) {
                if (piece.layer != layer) continue;
                for (std::size_t i = 0; i + 1 < piece.points.size() && !near; ++i)
                    near = pointSegment(c, piece.points[i], piece.points[i + 1]) <= trackReach;
                if (near) break;
            }
            if (!near) {
                const double viaReach = pitch + rule.halfWidth + rule.clearance + mr.viaRadius;
                for (const Point& v : routes[m].vias)
                    if (std::hypot(v.x - c.x, v.y - c.y) <= viaReach) {
                        near = true;
                        break;
                    }
            }
            // At most one per cell and net, so a count is the number of the way's used cells the
            // net lies near.
            if (near) ++counts[m];
        }
    }
    if (std::none_of(counts.begin(), counts.end(), [](int c) { return c > 0; })) {
        miss.cause = Cause::Search;
        miss.detail = "a way exists but the search gave up before finding it";
        return miss;
    }
    Route::Miss named = congestedMiss(label, counts);
    // Kept with the miss because the next flood overwrites floodParent; missAgain uses this way
    // later to name the nets again.
    named.way = floodWay(r);
    return named;
}

// Runs from the tree cell back to the goal and gives board layer numbers, not the search's layer
// indexes, so that the cells can be compared with traces and vias directly.
std::vector<std::pair<int, Point>> Router::floodWay(int reached) const {
    const std::int64_t cpl = cellsPerLayer;
    std::vector<std::pair<int, Point>> way;
    for (int x = reached; x >= 0; x = floodParent[x]) {
        const int layer = static_cast<int>(x / cpl);
        way.push_back({signalLayers[layer], cellCentre(static_cast<int>(x - layer * cpl))});
    }
    return way;
}

// Names the four nets with the highest counts, then lists them in net order. Counts
// {0,3,0,7,3,1,2} rank as nets 3, 1, 4, 6, 5; net 5 is dropped and the text names 1, 3, 4, 6. The
// callers make sure that some count is above zero, or the sentence would name nobody.
Route::Miss Router::congestedMiss(const std::string& label, const std::vector<int>& counts) const {
    std::vector<int> counted;
    for (int m = 0; m < static_cast<int>(counts.size()); ++m)
        if (counts[m] > 0) counted.push_back(m);
    std::stable_sort(counted.begin(), counted.end(), [&](int a, int b) { return counts[a] > counts[b]; });
    if (counted.size() > 4) counted.resize(4);
    std::sort(counted.begin(), counted.end());
    Route::Miss miss;
    miss.end = label;
    miss.cause = Cause::Congested;
    miss.detail = "a way exists on an empty board; tracks of ";
    for (std::size_t i = 0; i < counted.size(); ++i) {
        if (i > 0) miss.detail += ", ";
        miss.detail += netNames[counted[i]];
    }
    miss.detail += " took it";
    miss.blockers = counted;
    return miss;
}

// ownCells tells which bound was the tighter one, so that the message names the way's own
// allowance or the run's.
std::string Router::wayBudgetText(const AloneWay& alone) const {
    return alone.ownCells ? "the " + std::to_string(kSoloExpansions) + " cells the way alone may take" : outOf();
}

std::string Router::wayPastBudgetText(const AloneWay& alone) const {
    return "a way exists on an empty board; " + wayBudgetText(alone) +
           " ran out before the way the net takes alone was measured, so no tracks are named as in it";
}

// Checks misses the grid called walled. Where the board has tracks, the net's way without them is
// measured first, and a result other than 0 turns the wall into a matter of tracks or budget. Only
// what stays walled goes on to holdWall and its whole separate run.
void Router::measureWalls() {
    const bool tracks = !board.traces.empty() || !board.vias.empty();
    for (int n : order)
        for (Route::Miss& miss : routes[n].misses) {
            if (miss.cause != Cause::Walled) continue;
            if (tracks) {
                const AloneWay& alone = wayAlone(n, miss.end);
                if (alone.way != 0) {
                    const int group = miss.group;
                    // Saved because tracksMiss builds a new miss without them. It is moved only
                    // after wayAlone has run, which reads the list through endAndRest to tell the
                    // rest of the net from the groups apart.
                    std::vector<int> with = std::move(miss.with);
                    miss = tracksMiss(n, miss.end, alone);
                    miss.group = group;
                    miss.with = std::move(with);
                    continue;
                }
            }
            holdWall(n, miss);
        }
}

// The separate runs take their widths from the net's class. A net that was routed at a narrower
// profile would be compared with a run under other rules, so wayAlone and soloRun decline it. A
// class track of 0.2 over a board minimum of 0.15 asks for a half width of 0.1.
bool Router::atClassWidth(int net) const {
    const AIPcbRules::NetClass& cls = rules.classFor(netNames[net]);
    return std::fabs(std::max(cls.trackMm, rules.fab.trackMm) / 2 - netRules[net].halfWidth) <= 1e-9 &&
           std::fabs(std::max(cls.clearanceMm, rules.fab.spaceMm) - netRules[net].clearance) <= 1e-9;
}

// Answers once per net and end and remembers it, failures included. In the result, way is 1 for a
// way found, 0 for none, -1 where the exact tests ran out and kWayPastBudget where the cells did.
// A refusal by kNotMeasured is not stored.
const Router::AloneWay& Router::wayAlone(int net, const std::string& label) {
    const std::string key = netNames[net] + "\n" + label;
    if (const auto known = aloneWays.find(key); known != aloneWays.end()) return known->second;
    if (aloneTests >= kAloneTests || !atClassWidth(net)) return kNotMeasured;
    ++aloneTests;
    AloneWay& out = aloneWays[key];
    std::set<std::string> ends, rest;
    endAndRest(net, label, ends, rest);
    if (ends.empty()) return out;

    // The flood and the search, charged to the run's count, get kSoloExpansions cells together
    // within what the count has left below 1.5 times its limit (none past 1.5 times the time
    // limit); past that the way is not measured, and the lines say so rather than name nets
    // from another way.
    const std::int64_t budget = options.expansionLimit > 0    ? std::min(kSoloExpansions, wallRoom())
                                : elapsed() > 1.5 * timeLimit ? 0
                                                              : kSoloExpansions;
    // True when kSoloExpansions is what limits this measurement. If the run's remaining room is no
    // larger than that, the run's limit is the one that bites and the texts name it instead.
    out.ownCells = options.expansionLimit > 0 ? budget < wallRoom() : budget > 0;
    if (budget <= 0) {
        out.way = kWayPastBudget;
        return out;
    }
    const AIPcbMetrics::Board bare = withoutTracks(board);
    Options o = aloneOptions(options, netNames[net]);
    o.expansionLimit = budget;
    Router alone(bare, definition, rules, o, {});
    // Adds the inner router's expansions to this run's when the function is left, by whichever
    // return. It is declared after alone and is therefore destroyed before it, while its count can
    // still be read.
    const struct Charge {
        Router& run;
        const Router& alone;
        ~Charge() { run.expansions += alone.expansions; }
    } charge{*this, alone};
    if (!alone.setUp()) return out;
    alone.collectNets();
    const auto found = alone.netIndex.find(netNames[net]);
    if (found == alone.netIndex.end()) return out;
    const int n = found->second;
    const std::int64_t cpl = alone.cellsPerLayer;
    // flood reads these stamps, and allocateRoutingState comes only further down, so they are
    // sized and numbered by hand: a cell stamped 1 is current, 0 is not.
    alone.treeStamp.assign(alone.gridCells(), 0);
    alone.treeStampCounter = 1;
    alone.ownStamp.assign(alone.gridCells(), 0);
    alone.ownStampCounter = 1;
    std::vector<LayerCell> goals;
    std::vector<Point> aims; // the rest's pads
    Point from{0, 0};        // the centre of the end's pads
    int endPads = 0;
    for (const Terminal& t : alone.terminals[n]) {
        const bool end = ends.count(t.name) != 0, tree = rest.count(t.name) != 0;
        if (tree) aims.push_back(t.centre);
        if (end) {
            from.x += t.centre.x;
            from.y += t.centre.y;
            ++endPads;
        }
        const auto take = [&](int layer, int cell) {
            // Cells of all the net's terminals are passable. Those of the end become goals and
            // those of the rest the tree; a terminal in neither set can be crossed but does not
            // count as arriving.
            alone.ownStamp[layer * cpl + cell] = 1;
            if (end)
                goals.emplace_back(layer, cell);
            else if (tree)
                alone.treeStamp[layer * cpl + cell] = 1;
        };
        for (const LayerCell& lc : t.cells) take(lc.first, lc.second);
        for (const Escape& e : t.escapes) take(e.layer, e.cell);
    }
    // Stepping exactly into the cells the grid closes within its margin, as explainMiss does.
    int reached = 0;
    long long tests = kWallCornerTests;
    bool spent = false;
    const int last = goals.empty() ? -1
                                   : alone.flood(n, alone.profiles[alone.netRules[n].profile], goals, reached, nullptr,
                                                 &spent, &tests, budget);
    alone.expansions += reached;
    // Order matters: a way found wins, then the cell limit, then the exact tests. Only a flood
    // that ended with neither budget used up may say 0, that there is no way.
    out.way = last >= 0 ? 1 : reached >= budget ? kWayPastBudget : spent ? -1 : 0;
    if (last < 0) return out;
    out.cells = alone.floodWay(last);
    // The way the net's search takes alone, where it finds one on the grid's open cells: the
    // flood's is only the first it meets.
    if (endPads > 0) {
        from = {from.x / endPads, from.y / endPads};
        const auto dist = [&](Point a) { return std::hypot(a.x - from.x, a.y - from.y); };
        // The search gets at most eight aims, so the rest's pads nearest to the end's average
        // centre are put first.
        std::stable_sort(aims.begin(), aims.end(), [&](Point a, Point b) { return dist(a) < dist(b); });
    }
    if (aims.size() > 8) aims.resize(8);
    // The stamps are taken out before allocateRoutingState and put back after it, so the search
    // sees the same goals and tree as the flood whatever that call does to the arrays.
    std::vector<int> tree = std::move(alone.treeStamp), own = std::move(alone.ownStamp);
    alone.allocateRoutingState();
    alone.treeStamp = std::move(tree);
    alone.ownStamp = std::move(own);
    // Flood and search share one budget: of 100 cells with 40 reached by the flood, the search may
    // take 60. If it finds nothing, the flood's way stays in out.cells.
    alone.nodeBudget = budget - reached;
    std::vector<LayerCell> path;
    if (alone.nodeBudget > 0 && alone.search(n, goals, aims, path) && !path.empty()) {
        out.cells.clear();
        for (const LayerCell& lc : path)
            out.cells.push_back({alone.signalLayers[lc.first], alone.cellCentre(lc.second)});
    }
    return out;
}

// Sorts the net's pads by group: ends receives all pads joined to the labelled one, rest the pads
// it should be joined to. Pads of groups listed in the miss as joined to the end go in neither
// set. A label that matches no pad leaves ends empty, which the callers test for.
void Router::endAndRest(int net, const std::string& label, std::set<std::string>& ends,
                        std::set<std::string>& rest) const {
    const std::vector<Terminal>& terms = terminals[net];
    const std::vector<int>& gr = groups[net];
    const std::vector<char> named = namedGroups(net);
    // The end's group, and those joined to it apart from the rest, which are not the rest.
    std::set<int> own, apart;
    for (std::size_t u = 0; u < terms.size(); ++u)
        if (terms[u].kind == Terminal::Pad && terms[u].name == label) own.insert(gr[u]);
    for (const Route::Miss& miss : routes[net].misses)
        if (miss.end == label && own.count(miss.group) != 0) apart.insert(miss.with.begin(), miss.with.end());
    for (std::size_t v = 0; v < terms.size(); ++v)
        if (terms[v].kind == Terminal::Pad && own.count(gr[v]) != 0) ends.insert(terms[v].name);
    const auto gather = [&](bool joinedOnly) {
        for (std::size_t v = 0; v < terms.size(); ++v)
            if (terms[v].kind == Terminal::Pad && (!joinedOnly || !named[gr[v]]) && ends.count(terms[v].name) == 0 &&
                apart.count(gr[v]) == 0)
                rest.insert(terms[v].name);
    };
    // Groups without a miss of their own come first, as they are the joined part of the net. If
    // there are none, the other ends' pads serve as the rest.
    gather(true);
    if (rest.empty()) gather(false);
}

// Words a miss on a board with tracks after wayAlone. An unmeasured way names no net; a way
// crossed only by engine-laid copper of known nets names them; foreign or application copper makes
// it existing; nothing along the way leaves it to the search.
Route::Miss Router::tracksMiss(int net, const std::string& label, const AloneWay& alone) const {
    const NetRule& rule = netRules[net];
    const std::string text = profileText(rule.halfWidth, rule.clearance);
    Route::Miss miss;
    miss.end = label;
    if (alone.way < 0) {
        miss.cause = Cause::Search;
        miss.detail = "the tracks and vias on the board leave no way from it for a " + text +
                      "; whether pads, parts, the edge and keepouts alone leave one was not measured" +
                      (alone.way == kWayPastBudget ? " within " + wayBudgetText(alone) : "");
        return miss;
    }
    std::vector<int> counts(netNames.size(), 0);
    bool laidOnly = true, named = false;
    // closingCopper may report a net many times, once per segment and cell, so a count here weighs
    // how much of the way a net covers. Copper without a known net clears laidOnly but has no
    // count to raise.
    closingCopper(net, alone.cells, board.traces, board.vias, pitch * 0.25, [&](int other, bool laid) {
        if (other < 0 || !laid) laidOnly = false;
        if (other < 0) return;
        ++counts[other];
        named = true;
    });
    if (named && laidOnly) return congestedMiss(label, counts);
    if (!laidOnly) {
        miss.cause = Cause::Existing;
        miss.detail = existingDetail(text);
        return miss;
    }
    miss.cause = Cause::Search;
    miss.detail = "a way exists but the search gave up before finding it: one keeps the clearance for a " + text +
                  " with no other track on the board, and no track or via lies along it";
    return miss;
}

// Reports tracks and vias of other nets that come too near the given cell centres. A net this
// router does not know is reported as -1, and the flag is true for copper with a negative id,
// which an engine laid. Without cells the box stays inside out and nothing is reported.
void Router::closingCopper(int net, const std::vector<std::pair<int, Point>>& cells,
                           const std::vector<AIPcbMetrics::Board::Trace>& traces,
                           const std::vector<AIPcbMetrics::Board::Via>& vias, double margin,
                           const std::function<void(int, bool)>& closes) const {
    const NetRule& rule = netRules[net];
    const double q = margin;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const auto& [layer, p] : cells) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    const auto otherNet = [&](const std::string& name) {
        const auto found = netIndex.find(name);
        return found == netIndex.end() ? -1 : found->second;
    };
    const auto reachOf = [&](int other, double radius) {
        // The larger clearance of the two nets applies. With margin 0, half width 0.1, clearances
        // 0.15 and 0.2 and a track of half width 0.125, a cell is too near below 0.1 + 0.2 + 0.125
        // = 0.425.
        return q + rule.halfWidth + std::max(rule.clearance, other >= 0 ? netRules[other].clearance : 0.0) + radius;
    };
    for (const AIPcbMetrics::Board::Trace& tr : traces) {
        const int other = otherNet(tr.net);
        if (other == net) continue;
        const double r = reachOf(other, tr.width / 2);
        for (std::size_t i = 0; i + 1 < tr.points.size(); ++i) {
            const Point a{tr.points[i].first, tr.points[i].second}, b{tr.points[i + 1].first, tr.points[i + 1].second};
            if (std::max(a.x, b.x) + r < x0 || std::min(a.x, b.x) - r > x1 || std::max(a.y, b.y) + r < y0 ||
                std::min(a.y, b.y) - r > y1)
                continue;
            for (const auto& [layer, p] : cells)
                if (layer == tr.layer && pointSegment(p, a, b) < r) closes(other, tr.id < 0);
        }
    }
    // A via with its copper on each cell's layer, as a stack sizes it there.
    for (const AIPcbMetrics::Board::Via& v : vias) {
        const int other = otherNet(v.net);
        if (other == net) continue;
        // The largest copper of the via's stack serves only to rule it out quickly; the real size
        // on each cell's layer decides.
        const double r = reachOf(other, AIPcbMetrics::viaLargest(v) / 2);
        if (v.x + r < x0 || v.x - r > x1 || v.y + r < y0 || v.y - r > y1) continue;
        for (const auto& [layer, p] : cells)
            if (std::hypot(p.x - v.x, p.y - v.y) < reachOf(other, AIPcbMetrics::viaSize(v, layer) / 2))
                closes(other, v.id < 0);
    }
}

// Rewrites the names in the misses against the copper as it finally lies, since nets named during
// the run may have been moved or taken up afterwards. The misses in routes and the records in
// result are changed together.
void Router::nameInTheWay() {
    if (!namesAgain) return;
    // What the run delivers and what engines laid before it: the copper a repair may take up.
    std::vector<AIPcbMetrics::Board::Trace> traces = result.traces;
    std::vector<AIPcbMetrics::Board::Via> vias = result.vias;
    for (const AIPcbMetrics::Board::Trace& t : board.traces)
        if (t.id < 0) traces.push_back(t);
    for (const AIPcbMetrics::Board::Via& v : board.vias)
        if (v.id < 0) vias.push_back(v);
    std::set<int> withCopper;
    for (const AIPcbMetrics::Board::Trace& t : traces)
        if (const auto found = netIndex.find(t.net); found != netIndex.end()) withCopper.insert(found->second);
    for (const AIPcbMetrics::Board::Via& v : vias)
        if (const auto found = netIndex.find(v.net); found != netIndex.end()) withCopper.insert(found->second);
    // Two misses of a net can have the same words. Ticking off each record once used gives the
    // second miss the second record.
    std::vector<char> written(result.unjoined.size(), 0);
    for (int n : order)
        for (Route::Miss& miss : routes[n].misses) {
            std::optional<Route::Miss> now = missAgain(n, miss, traces, vias, withCopper, false);
            if (!now) continue;
            // Its record: the first of the net's not yet written with the miss's words.
            for (std::size_t j = 0; j < result.unjoined.size() && j < result.unrouted.size(); ++j) {
                Result::Unjoined& u = result.unjoined[j];
                // The record is matched by the miss's old words, so the search has to finish
                // before the miss itself is replaced at the end of the loop.
                if (written[j] || u.net != netNames[n] || u.end != miss.end || u.cause != miss.cause ||
                    u.detail != miss.detail)
                    continue;
                written[j] = 1;
                u.cause = now->cause;
                u.detail = now->detail;
                // unrouted runs parallel to unjoined, entry by entry, and its line is rebuilt from
                // the same cause and detail.
                result.unrouted[j].text = missLine(netNames[n], now->end, now->cause, now->detail);
                break;
            }
            miss = std::move(*now);
        }
}

// Returns nothing when the miss names no copper that could have changed. Otherwise it counts the
// nets near a way by the best measure at hand: the copper the net lays when routed alone, then the
// way of wayAlone, then the way stored with the miss, and last the old names that still have
// copper.
std::optional<Route::Miss> Router::missAgain(int n, const Route::Miss& miss,
                                             const std::vector<AIPcbMetrics::Board::Trace>& traces,
                                             const std::vector<AIPcbMetrics::Board::Via>& vias,
                                             const std::set<int>& withCopper, bool offGrid) {
    const bool flooded = miss.cause == Cause::Congested && !miss.way.empty();
    if (!flooded && miss.named.empty() && !miss.areaMet) return std::nullopt;
    std::vector<int> counts(netNames.size(), 0);
    bool named = false;
    const auto count = [&](int other, bool) {
        if (other < 0) return;
        ++counts[other];
        named = true;
    };
    // The copper the net lays routed alone that joins the end into the rest of it; else the way
    // its search takes alone, or the explanation's.
    AloneRoute piece;
    const bool measured = aloneToEnd(n, miss.end, piece, offGrid);
    // A line of an area alone stands where the net routed alone with its areas does not join
    // the end either.
    if (!measured && miss.named.empty() && !flooded) return std::nullopt;
    std::string pastBudget; // the way alone not measured within its budget: no net named
    if (measured) {
        nearCopper(n, piece, traces, vias, [&](int other) { count(other, true); });
    } else if (flooded) {
        // After a stop no new measurement is begun, and the miss's own way serves.
        const AloneWay& alone = stopped ? kNotMeasured : wayAlone(n, miss.end);
        if (alone.way == kWayPastBudget) pastBudget = wayPastBudgetText(alone);
        if (alone.way == 1 && !alone.cells.empty())
            closingCopper(n, alone.cells, traces, vias, 0, count);
        else if (pastBudget.empty())
            closingCopper(n, miss.way, traces, vias, 0, count);
    } else {
        // Not measured along a way: the nets it named that still have copper.
        for (int b : miss.named)
            if (withCopper.count(b) != 0) count(b, true);
    }
    Route::Miss now;
    if (!flooded) {
        now = listedMiss(miss, counts, measured);
    } else if (named) {
        now = congestedMiss(miss.end, counts);
    } else {
        now.end = miss.end;
        now.cause = Cause::Search;
        now.detail = !pastBudget.empty() ? pastBudget : "a way exists but the search gave up before finding it";
    }
    now.group = miss.group;
    now.with = miss.with;
    // Once the net's own copper has been measured, the miss no longer rests on the area.
    now.areaMet = now.areaMet && !measured;
    return now;
}

// Drops from a list the nets that no longer count and rebuilds the sentence as lead, names, tail.
// With named {2,5,9} and counts only on 2 and 9, nets 2 and 9 stay, and blockers is cut to the
// same nets.
Route::Miss Router::listedMiss(const Route::Miss& miss, const std::vector<int>& counts, bool measured) const {
    Route::Miss now = miss;
    std::vector<int> kept;
    for (int b : miss.named)
        if (counts[b] > 0) kept.push_back(b);
    if (kept.empty()) {
        const bool other = std::any_of(counts.begin(), counts.end(), [](int c) { return c > 0; });
        // None of the nets named before is in the way, but a measured way is crossed by others:
        // those are named instead. Without a measurement nobody new is accused.
        if (measured && other) {
            now = congestedMiss(miss.end, counts);
        } else {
            now.cause = Cause::Search;
            now.detail = (measured ? "a way exists but the search gave up before finding it"
                                   : "no way was found on the grid; the copper of the nets that came too near its "
                                     "ways was taken back since") +
                         miss.ending;
            now.blockers.clear();
        }
        now.named.clear();
        return now;
    }
    now.detail = miss.lead;
    for (std::size_t i = 0; i < kept.size(); ++i) now.detail += (i > 0 ? ", " : "") + netNames[kept[i]];
    now.detail += miss.tail;
    now.named = kept;
    std::erase_if(now.blockers, [&](int b) { return std::find(kept.begin(), kept.end(), b) == kept.end(); });
    return now;
}

// Routes the net on a board without tracks and remembers the copper, separately for runs with and
// without narrower profiles. Null means not run: stopped, too many such runs, or past the clock
// when no count budget is set.
const Router::AloneRoute* Router::routeAlone(int net, bool narrower) {
    const std::pair<int, bool> key{net, narrower};
    if (const auto known = aloneRoutes.find(key); known != aloneRoutes.end()) return &known->second;
    if (stopped || static_cast<int>(aloneRoutes.size()) >= kAloneRoutes ||
        (options.expansionLimit <= 0 && elapsed() > timeLimit))
        return nullptr;
    sendFrame("finish", 0.98, netNames[net] + " routed alone, to measure the tracks in its way");
    // Sending the frame can bring in a stop, so it is asked again before the costly run.
    if (stopped) return nullptr;
    Options o = aloneOptions(options, netNames[net]);
    o.narrowerProfiles = narrower;
    // The inner run must not hold walls or name nets again itself, or it would start runs of the
    // net alone in its turn. namesAgain is cleared below for the same reason.
    o.holdWalls = false;
    o.wallRuns = nullptr;
    o.expansionLimit = kSoloExpansions;
    const AIPcbMetrics::Board bare = withoutTracks(board);
    Router alone(bare, definition, rules, o, {});
    alone.namesAgain = false;
    alone.run();
    expansions += alone.result.expanded;
    // The entry is made only after the run, so the early returns above leave nothing behind that
    // would pass for a result.
    AloneRoute& out = aloneRoutes[key];
    out.traces = std::move(alone.result.traces);
    out.vias = std::move(alone.result.vias);
    for (const Result::Unjoined& u : alone.result.unjoined) out.open.push_back(u.end);
    // A run that set up nothing joins nothing either.
    if (alone.result.connections == 0 && out.traces.empty() && out.vias.empty()) out.open.push_back("");
    return &out;
}

// Finds the copper by which the net, routed alone, joins the labelled end. It tries the class
// widths, then narrower profiles, and with offGrid also the second run of soloRun. A run serves if
// it did not leave this end open and laid some copper.
bool Router::aloneToEnd(int net, const std::string& label, AloneRoute& piece, bool offGrid) {
    piece = {};
    const auto joins = [&](const AloneRoute* r) {
        return r != nullptr && std::find(r->open.begin(), r->open.end(), label) == r->open.end() &&
               (!r->traces.empty() || !r->vias.empty());
    };
    const AloneRoute* routed = routeAlone(net, false);
    if (!joins(routed)) routed = routeAlone(net, true);
    AloneRoute second;
    if (!joins(routed) && offGrid)
        if (const SoloRun* solo = soloRun(net); solo != nullptr) {
            second.traces = solo->traces;
            second.vias = solo->vias;
            for (const Result::Unjoined& u : solo->open) second.open.push_back(u.end);
            routed = &second;
        }
    if (!joins(routed)) return false;
    std::set<std::string> ends, rest;
    endAndRest(net, label, ends, rest);
    if (ends.empty() || rest.empty()) return false;
    piece = endPiece(net, *routed, ends, rest);
    if (piece.traces.empty() && piece.vias.empty()) {
        // Routed alone, the net may join the end to its other pads and not to those the run
        // joined: the copper that joins the end to any of them.
        std::set<std::string> others;
        for (const Terminal& t : terminals[net])
            if (t.kind == Terminal::Pad && ends.count(t.name) == 0) others.insert(t.name);
        // Tried only if the wider set differs, since the same question would give the same empty
        // answer.
        if (others != rest) piece = endPiece(net, *routed, ends, others);
    }
    return !piece.traces.empty() || !piece.vias.empty();
}

// Cuts out of a routed net the tracks and vias that carry the end to the rest: it builds the
// copper graph, marks what belongs to either side, and takes the shortest way between them. An
// empty piece means the two sides are not linked by this copper.
Router::AloneRoute Router::endPiece(int net, const AloneRoute& way, const std::set<std::string>& ends,
                                    const std::set<std::string>& rest) const {
    std::vector<PadNode> pads;
    std::vector<char> endNode, restNode;
    for (const AIPcbMetrics::Part& part : board.parts)
        for (const AIPcbMetrics::Pad& pad : part.pads) {
            double x0, y0, x1, y1;
            AIPcbMetrics::padBox(part, pad, x0, y0, x1, y1);
            if (pad.net != netNames[net] || !finitePoint(x0, y0) || !finitePoint(x1, y1)) continue;
            const std::uint32_t mask = pad.throughHole ? copperMask : 1u << (padSide(part, pad) & 31);
            pads.push_back({&part, &pad, {x0, y0}, {x1, y1}, mask});
            const std::string name = part.ref + "." + pad.name;
            endNode.push_back(ends.count(name) != 0);
            restNode.push_back(rest.count(name) != 0);
        }
    const CopperGraph g = copperGraph(pads, way, signalLayers);
    // Pads are the first nodes of the graph, so the flags gathered per pad already stand at the
    // right indexes; vias and points are appended as unflagged.
    endNode.resize(g.nodes, 0);
    restNode.resize(g.nodes, 0);
    // The pads of one side and the copper on them, so that a join of the other side's pads
    // running over them is cut there.
    std::vector<char> onEnds = endNode, onRest = restNode;
    // Starts past the bits because only contacts matter. A contact with a pad is stored with the
    // pad second, so flagging the first node marks the points and vias lying directly on a side's
    // pad.
    for (std::size_t e = g.bits.size(); e < g.links.size(); ++e) {
        const auto [a, b] = g.links[e];
        onEnds[a] = onEnds[a] || endNode[b];
        onRest[a] = onRest[a] || restNode[b];
    }
    // From the end's pads (what joins them, where they are more than one) the shortest way along
    // the copper to what joins the rest's: where the end lies on the rest's joins, its nearest.
    const std::vector<char> from = ends.size() > 1 ? pruned(g.links, endNode, onRest) : onEnds;
    const std::vector<char> to = pruned(g.links, restNode, onEnds);
    std::vector<std::vector<std::pair<int, std::size_t>>> next(g.nodes); // node, link
    for (std::size_t e = 0; e < g.links.size(); ++e) {
        next[g.links[e].first].push_back({g.links[e].second, e});
        next[g.links[e].second].push_back({g.links[e].first, e});
    }
    const auto lengthOf = [&](std::size_t e) {
        // Contacts cost nothing; only track length counts, so vias do not lengthen a way.
        return e < g.bits.size() ? std::hypot(g.bits[e].b.x - g.bits[e].a.x, g.bits[e].b.y - g.bits[e].a.y) : 0.0;
    };
    std::vector<double> dist(g.nodes, 1e300);
    // One past the last link stands for no link. The start nodes keep it, and the walk back ends
    // on it.
    std::vector<std::size_t> cameBy(g.nodes, g.links.size()); // the link each node was reached by
    using Step = std::pair<double, int>;
    std::priority_queue<Step, std::vector<Step>, std::greater<Step>> queue;
    // Shortest-path search from all start nodes at once, each at distance 0.
    for (std::size_t k = 0; k < g.nodes; ++k)
        if (from[k]) {
            dist[k] = 0;
            queue.push({0.0, static_cast<int>(k)});
        }
    int reached = -1;
    while (!queue.empty()) {
        const auto [d, x] = queue.top();
        queue.pop();
        // A node is queued again whenever a shorter way to it is found; entries with an outdated
        // distance are skipped here.
        if (d > dist[x]) continue;
        if (to[x] && !from[x]) {
            reached = x;
            break;
        }
        for (const auto& [y, e] : next[x])
            if (d + lengthOf(e) < dist[y]) {
                dist[y] = d + lengthOf(e);
                cameBy[y] = e;
                queue.push({dist[y], y});
            }
    }
    AloneRoute piece;
    std::set<std::size_t> bits;
    std::vector<int> nodes;
    for (int x = reached; x >= 0;) {
        nodes.push_back(x);
        const std::size_t e = cameBy[x];
        if (e >= g.links.size()) break;
        if (e < g.bits.size()) bits.insert(e);
        x = g.links[e].first == x ? g.links[e].second : g.links[e].first;
    }
    // Where the end's copper touches the rest's with no track between, the end's tracks there.
    if (bits.empty() && !nodes.empty())
        for (const auto& [y, e] : next[nodes.back()])
            if (e < g.bits.size()) bits.insert(e);
    for (const std::size_t e : bits) {
        AIPcbMetrics::Board::Trace t = way.traces[g.bits[e].trace];
        // Each bit becomes a track of two points with the width, layer and net of the track it was
        // cut from, so only the part on the way is compared with other copper.
        t.points = {{g.bits[e].a.x, g.bits[e].a.y}, {g.bits[e].b.x, g.bits[e].b.y}};
        piece.traces.push_back(std::move(t));
    }
    for (const int x : nodes)
        if (x >= static_cast<int>(pads.size()) && x < static_cast<int>(pads.size() + way.vias.size()))
            piece.vias.push_back(way.vias[static_cast<std::size_t>(x) - pads.size()]);
    return piece;
}

// Reports other nets whose copper lies nearer to the way than the rules allow. Each foreign
// segment or via is reported at most once, however many pieces of the way it meets, so a net's
// count is the number of its conflicting segments and vias.
void Router::nearCopper(int net, const AloneRoute& way, const std::vector<AIPcbMetrics::Board::Trace>& traces,
                        const std::vector<AIPcbMetrics::Board::Via>& vias,
                        const std::function<void(int)>& closes) const {
    // The way's pieces: segments of their half width on a layer, vias on every layer (-1).
    struct Bit {
        Point a, b;
        double half;
        int layer;
    };
    std::vector<Bit> bits;
    Box box;
    double widest = 0;
    for (const AIPcbMetrics::Board::Trace& t : way.traces)
        for (std::size_t i = 0; i + 1 < t.points.size(); ++i) {
            bits.push_back({{t.points[i].first, t.points[i].second},
                            {t.points[i + 1].first, t.points[i + 1].second},
                            t.width / 2,
                            t.layer});
            box.add(bits.back().a);
            box.add(bits.back().b);
            widest = std::max(widest, t.width / 2);
        }
    for (const AIPcbMetrics::Board::Via& v : way.vias) {
        bits.push_back({{v.x, v.y}, {v.x, v.y}, v.size / 2, -1});
        box.add(bits.back().a);
        widest = std::max(widest, v.size / 2);
    }
    const auto otherNet = [&](const std::string& name) {
        const auto found = netIndex.find(name);
        return found == netIndex.end() ? -1 : found->second;
    };
    // The clearance the rules ask between the nets: their classes', not a narrower profile's.
    const auto ruled = [&](int m) { return std::max(rules.classFor(netNames[m]).clearanceMm, rules.fab.spaceMm); };
    const auto test = [&](int other, Point a, Point b, double half, int layer) {
        if (other < 0 || other == net) return;
        const double cl = std::max(ruled(net), ruled(other));
        // The box of the whole way, grown by the most that could matter, spares distant copper the
        // comparison with each piece.
        if (!box.meets(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y),
                       cl + half + widest))
            return;
        for (const Bit& o : bits) {
            if (layer >= 0 && o.layer >= 0 && layer != o.layer) continue;
            if (AIGeom::segmentSegment(a.x, a.y, b.x, b.y, o.a.x, o.a.y, o.b.x, o.b.y) - half - o.half < cl) {
                closes(other);
                return;
            }
        }
    };
    for (const AIPcbMetrics::Board::Trace& t : traces) {
        const int other = otherNet(t.net);
        for (std::size_t i = 0; i + 1 < t.points.size(); ++i)
            test(other, {t.points[i].first, t.points[i].second}, {t.points[i + 1].first, t.points[i + 1].second},
                 t.width / 2, t.layer);
    }
    for (const AIPcbMetrics::Board::Via& v : vias) test(otherNet(v.net), {v.x, v.y}, {v.x, v.y}, v.size / 2, -1);
}

// Runs the whole router for one net on the board without tracks, at its class widths, and
// remembers the outcome. Null means that no run was made, which holdWall takes as no further
// evidence.
const Router::SoloRun* Router::soloRun(int net) {
    if (const auto known = soloRuns.find(net); known != soloRuns.end()) return &known->second;
    // Not for a run confined to a region, whose walls may be the region's, nor past its clock,
    // nor where its count budget has no room left for the run's whole budget.
    const std::int64_t room = wallRoom();
    if (!options.holdWalls || stopped || options.hasRegion || (room < 0 && elapsed() > timeLimit) ||
        (room >= 0 && room < kSoloExpansions) || static_cast<int>(soloRuns.size()) >= kSoloRoutes || !atClassWidth(net))
        return nullptr;
    SoloRun& out = soloRuns[net];
    Options o = aloneOptions(options, netNames[net]);
    o.narrowerProfiles = false;
    o.expansionLimit = kSoloExpansions;
    o.wallRuns = nullptr;
    const AIPcbMetrics::Board bare = withoutTracks(board);
    std::string read;
    if (options.wallRuns) {
        // Stored runs are filed by net name but reused only if their key is identical, so a
        // changed zone or option leads to a new run that replaces the old entry.
        read = soloRead(bare, o);
        const auto known = options.wallRuns->byNet.find(netNames[net]);
        if (known != options.wallRuns->byNet.end() && known->second.read == read) {
            out.connections = known->second.connections;
            out.open = known->second.open;
            return &out;
        }
    }
    // The stop is seen before each run, as between passes.
    sendFrame("finish", 0.95, netNames[net] + " routed alone off the grid, to measure its wall");
    if (stopped) {
        // The entry was created before the stop was noticed. Left in place it would be read later
        // as a run with no open ends.
        soloRuns.erase(net);
        return nullptr;
    }
    const Result solo = AIRoute::route(bare, definition, rules, o, {});
    expansions += solo.expanded;
    out.connections = solo.connections;
    out.open = solo.unjoined;
    out.traces = solo.traces;
    out.vias = solo.vias;
    if (options.wallRuns) options.wallRuns->byNet[netNames[net]] = {std::move(read), out.connections, out.open};
    return &out;
}

// Gives a walled miss the strongest wording the evidence bears. It starts from the grid's wall; if
// the net alone off the grid finds no way for this end either, it becomes the board's wall. If
// that run joined the whole net, the text says so. Other outcomes leave the grid's wording.
void Router::holdWall(int net, Route::Miss& miss) {
    const std::string text = profileText(netRules[net].halfWidth, netRules[net].clearance);
    miss.detail = gridWallDetail(text);
    const SoloRun* solo = soloRun(net);
    if (solo == nullptr) return;
    const auto open = std::find_if(solo->open.begin(), solo->open.end(),
                                   [&](const Result::Unjoined& u) { return u.end == miss.end; });
    if (open != solo->open.end()) {
        if (noWayFound(*open)) miss.detail = boardWallDetail(text);
    } else if (solo->open.empty() && solo->connections > 0) {
        miss.detail += "; routed alone off the grid, it is joined";
    }
}

// Walks the way that the last flood found and asks what copper closes it in the given profile. The
// answer is Other as soon as some of that copper has no net or was not laid by an engine, Laid if
// all of it was, and Nothing if no copper accounts for it. counts receives, per net, the steps it
// blocks.
Router::InTheWay Router::laidInTheWay(int net, const Profile& profile, int reached, std::vector<int>& counts) const {
    const std::int64_t cpl = cellsPerLayer;
    const double q = pitch * 0.25;
    counts.assign(netNames.size(), 0);
    const auto closed = [&](int layer, int cell) {
        if (ownStamp[layer * cpl + cell] == ownStampCounter) return false;
        const int o = profile.ownerGrid[layer][cell];
        return o != kFree && o != net;
    };
    // The cells of the way the profile closes: for a track, or for the via of a layer change;
    // and the corner cells of a diagonal step, which the grid's move needs open too.
    struct Step {
        int layer, cell;
        bool track, via;
    };
    std::vector<Step> steps;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    const auto take = [&](const Step& s) {
        if (!s.track && !s.via) return;
        steps.push_back(s);
        const Point c = cellCentre(s.cell);
        x0 = std::min(x0, c.x);
        y0 = std::min(y0, c.y);
        x1 = std::max(x1, c.x);
        y1 = std::max(y1, c.y);
    };
    for (int x = reached; x >= 0; x = floodParent[x]) {
        const int layer = static_cast<int>(x / cpl);
        const int cell = static_cast<int>(x - layer * cpl);
        const int from = floodParent[x];
        // Parent and cell at the same place on different layers mean a layer change, where a via
        // has to fit as well as the track.
        const bool change = from >= 0 && from % cpl == cell && from != x;
        take({layer, cell, closed(layer, cell), change && profile.viaOwner[cell] != kFree});
        if (from < 0 || from / cpl != layer) continue;
        const int before = static_cast<int>(from - layer * cpl);
        const int col = cell % cols, row = cell / cols, fromCol = before % cols, fromRow = before / cols;
        if (col == fromCol || row == fromRow) continue;
        // For a step from column 3, row 5 to column 4, row 6 the corners are column 4, row 5 and
        // column 3, row 6. A way may be shut at a corner while both of its own cells are open.
        for (const int corner : {col + fromRow * cols, fromCol + row * cols})
            take({layer, corner, closed(layer, corner), false});
    }
    if (steps.empty()) return InTheWay::Nothing;

    double widest = profile.clearance;
    for (const NetRule& rule : netRules) widest = std::max(widest, rule.clearance);
    const double gap = rules.fab.holeGapMm + profile.drill / 2;
    std::vector<int> near;
    for (int k = 0; k < static_cast<int>(copper.size()); ++k) {
        const Copper& c = copper[k];
        if (c.kind == Copper::Box || c.net == net) continue;
        double bx0, by0, bx1, by1;
        copperBounds(c, bx0, by0, bx1, by1);
        // Deliberately generous: it adds up every distance the exact tests below can ask for, so
        // copper ruled out here could not have blocked a step.
        const double grow = q + widest + std::max(profile.halfWidth, profile.viaRadius) + gap + c.holeDiameter / 2;
        if (bx1 + grow < x0 || bx0 - grow > x1 || by1 + grow < y0 || by0 - grow > y1) continue;
        near.push_back(k);
    }

    bool laidOnly = true, named = false;
    std::vector<int> seen;
    for (const Step& s : steps) {
        const Point p = cellCentre(s.cell);
        const std::uint32_t bit = 1u << (signalLayers[s.layer] & 31);
        seen.clear();
        for (int k : near) {
            const Copper& c = copper[k];
            const double cl = std::max(c.net >= 0 ? netRules[c.net].clearance : profile.clearance, profile.clearance);
            const double t = pointReach(c, p);
            bool blocks = s.track && (c.layerMask & bit) && t < q + profile.halfWidth + cl;
            // A via goes through all layers, so the copper's layer is not asked. It can be refused
            // for its ring coming within the clearance or for its drill coming too near another
            // hole.
            if (!blocks && s.via) {
                const double hole = q + gap + c.holeDiameter / 2;
                blocks = t < q + profile.viaRadius + cl ||
                         (c.holeDiameter > 0 && std::hypot(p.x - c.holeCentre.x, p.y - c.holeCentre.y) < hole);
            }
            if (!blocks) continue;
            if (c.net < 0 || !c.laid) laidOnly = false;
            // A net with several pieces of copper near one step counts once for it, so that counts
            // compare nets by how much of the way they block.
            if (c.net >= 0 && std::find(seen.begin(), seen.end(), c.net) == seen.end()) {
                seen.push_back(c.net);
                ++counts[c.net];
                named = true;
            }
        }
    }
    if (!laidOnly) return InTheWay::Other;
    return named ? InTheWay::Laid : InTheWay::Nothing;
}

} // namespace AIPcbRouter::detail

// Copper checks and whole-board summaries: pad shorts, dead islands, copper near cutouts,
// layer roles, the score, copper per net and board nets that merge design nets.

#include "board/pcb_metrics.h"
#include "board/geom.h"
#include "board/geom_basic.h"

#include "board/pcb_metrics_detail.h"

#include <algorithm>
#include <cmath>

namespace AIPcbMetrics {

using namespace detail;

namespace {

int padSide(const Part& part, const Pad& pad) {
    return pad.otherSide ? (part.layer == kBottomLayer ? kTopLayer : kBottomLayer) : part.layer;
}

double pathLength(const std::vector<Point>& points) {
    double len = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        len += std::hypot(points[i].first - points[i - 1].first, points[i].second - points[i - 1].second);
    return len;
}

// Sign of the cross product of ab and ac: a (0,0), b (2,0), c (1,1) gives 2, so 1. Within 1e-9 of
// zero the points count as collinear.
int orientation(Point a, Point b, Point c) {
    const double v = (b.first - a.first) * (c.second - a.second) - (b.second - a.second) * (c.first - a.first);
    return v > 1e-9 ? 1 : (v < -1e-9 ? -1 : 0);
}

// Whether two pads, one of them with copper its stack gives a layer, meet on a layer both are on.
bool stacksMeet(const Board& board, const Part& partA, const Pad& a, const Part& partB, const Pad& b) {
    if (a.layerSizes.empty() && b.layerSizes.empty()) return false;
    return padClearance(board, partA, a, partB, b) <= 1e-4;
}

} // namespace

// Keeps the smallest distance over the layers that carry both pads. Pads that share no layer give
// 1e300, so an upper-limit test reads them as apart.
double padClearance(const Board& board, const Part& partA, const Pad& a, const Part& partB, const Pad& b) {
    double best = 1e300;
    const auto measure = [&](int layer) {
        if (padOnLayer(partA, a, layer) && padOnLayer(partB, b, layer))
            best = std::min(best, AIGeom::padDistance(partA, a, partB, b, layer));
    };
    measure(kTopLayer);
    measure(kBottomLayer);
    if (a.layerSizes.empty() && b.layerSizes.empty()) return best; // inner copper is the outer's
    // An inner layer whose entries for both pads are the last one's holds the same copper.
    const Pad::LayerSize *lastA = nullptr, *lastB = nullptr;
    // Covers only layers between the outer two: at most 1 and 2 for a four-layer board, none for a
    // two-layer one.
    for (int k = 1; k + 1 < std::min(board.copperLayers, kBottomLayer + 1); ++k) {
        const Pad::LayerSize *entryA = layerEntry(a, k), *entryB = layerEntry(b, k);
        if (k > 1 && entryA == lastA && entryB == lastB) continue;
        lastA = entryA;
        lastB = entryB;
        measure(k);
    }
    return best;
}

// Boxes every part first, then compares pads only where two boxes come near. Each pair of parts is
// visited once, and pads of one part are never compared with each other.
std::vector<PadShort> padShorts(const Board& board, const std::set<std::string>& leaveOut) {
    std::vector<PadShort> out;
    const std::vector<Part>& parts = board.parts;
    std::vector<AIGeom::Bounds> boxes(parts.size());
    std::vector<std::size_t> take;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        AIGeom::Bounds& b = boxes[i];
        for (const Pad& pad : parts[i].pads) {
            const AIGeom::Bounds p = AIGeom::padExtent(parts[i], pad);
            b.minX = std::min(b.minX, p.minX);
            b.minY = std::min(b.minY, p.minY);
            b.maxX = std::max(b.maxX, p.maxX);
            b.maxY = std::max(b.maxY, p.maxY);
        }
        if (!parts[i].graphic && !parts[i].pads.empty() && !leaveOut.count(parts[i].ref)) take.push_back(i);
    }
    for (std::size_t ti = 0; ti < take.size(); ++ti) {
        const std::size_t i = take[ti];
        const Part& pi = parts[i];
        const AIGeom::Bounds& bi = boxes[i];
        for (std::size_t tj = ti + 1; tj < take.size(); ++tj) {
            const std::size_t j = take[tj];
            const AIGeom::Bounds& bj = boxes[j];
            // The 0.01 slack is wider than the 1e-4 contact limit below, so rounding in the boxes
            // does not drop a touching pair.
            if (bi.maxX < bj.minX - 0.01 || bj.maxX < bi.minX - 0.01 || bi.maxY < bj.minY - 0.01 ||
                bj.maxY < bi.minY - 0.01)
                continue;
            const Part& pj = parts[j];
            for (const Pad& p : pi.pads) {
                if (p.net.empty() || !(p.width > 0)) continue;
                for (const Pad& q : pj.pads) {
                    if (q.net.empty() || p.net == q.net || !(q.width > 0)) continue;
                    // Surface pads on opposite faces share no copper; one through-hole pad is
                    // enough to go on to the distance test.
                    if (!p.throughHole && !q.throughHole && padSide(pi, p) != padSide(pj, q)) continue;
                    if (padGap(pi, p, pj, q) <= 1e-4 || stacksMeet(board, pi, p, pj, q))
                        out.push_back({pi.ref + "." + p.name, pj.ref + "." + q.name, p.net, q.net});
                }
            }
        }
    }
    return out;
}

// Tests each island's bounding box, not its outline, so a point in the notch of an L-shaped island
// marks it as reached. With no points, every island of three or more corners counts as dead.
int deadIslands(const Zone& zone, const std::vector<Point>& points) {
    int dead = 0;
    for (const Island& island : zone.islands) {
        if (island.ring.size() < 3) continue;
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const Point& p : island.ring) {
            x0 = std::min(x0, p.first);
            y0 = std::min(y0, p.second);
            x1 = std::max(x1, p.first);
            y1 = std::max(y1, p.second);
        }
        const bool reached = std::any_of(points.begin(), points.end(), [&](const Point& p) {
            return x0 <= p.first && p.first <= x1 && y0 <= p.second && p.second <= y1;
        });
        if (!reached) ++dead;
    }
    return dead;
}

// Measures from trace points and island corners, not along the segments between them, and takes
// off no trace width. -1 means nothing could be measured, so test the sign before comparing.
double copperToCutout(const Board& board, const Cutout& cutout) {
    if (cutout.ring.empty()) return -1;
    double best = 1e300;
    bool measured = false;
    auto measure = [&](const Point& p) {
        best = std::min(best, pointRingDistance(p, cutout.ring));
        measured = true;
    };
    for (const Board::Trace& t : board.traces)
        for (const Point& p : t.points) measure(p);
    for (const Zone& z : board.zones)
        for (const Island& island : z.islands)
            for (const Point& p : island.ring) measure(p);
    return measured ? best : -1;
}

const std::string& layerRole(const Board& board, int layer) {
    static const std::string kSignal = "signal", kUnused = "unused", kPlane = "plane", kBoth = "plane + signal";
    const bool tracks = std::any_of(board.traces.begin(), board.traces.end(),
                                    [&](const Board::Trace& t) { return t.layer == layer; });
    const bool zones =
        std::any_of(board.zones.begin(), board.zones.end(), [&](const Zone& z) { return z.layer == layer; });
    if (!zones) return tracks ? kSignal : kUnused;
    return tracks ? kBoth : kPlane;
}

Score score(const Board& board) {
    Score s;
    const std::vector<Link>& links = board.links;
    for (const Link& l : links) s.wireMm += std::hypot(l.x2 - l.x1, l.y2 - l.y1);
    s.linkCount = static_cast<int>(links.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
        const Point p1{links[i].x1, links[i].y1}, p2{links[i].x2, links[i].y2};
        for (std::size_t j = i + 1; j < links.size(); ++j) {
            if (links[i].net == links[j].net) continue;
            const Point q1{links[j].x1, links[j].y1}, q2{links[j].x2, links[j].y2};
            const int o1 = orientation(p1, p2, q1), o2 = orientation(p1, p2, q2);
            const int o3 = orientation(q1, q2, p1), o4 = orientation(q1, q2, p2);
            // The links cross when each has its ends strictly on opposite sides of the other:
            // (0,0)-(2,2) and (0,2)-(2,0) give 1, -1, -1, 1. A zero, as when two links share an
            // end, is not counted.
            if (o1 != 0 && o2 != 0 && o3 != 0 && o4 != 0 && o1 != o2 && o3 != o4) ++s.crossings;
        }
    }
    s.overlaps = static_cast<int>(overlappingParts(board, -0.02).size());
    s.outside = static_cast<int>(partsOutsideBoard(board).size());
    for (const Part& p : board.parts)
        if (!p.graphic && p.status == 0) ++s.zeroStatus;
    s.hostCount = board.hostCount;
    for (const Cutout& c : board.cutouts) {
        const double d = copperToCutout(board, c);
        // A negative cutoutClearance stands for no value yet, so the first measured distance
        // replaces it; d >= 0 keeps out the -1 of a cutout with no measurement.
        if (d >= 0 && (s.cutoutClearance < 0 || d < s.cutoutClearance)) s.cutoutClearance = d;
    }
    for (const Board::Trace& t : board.traces) s.routedMm += pathLength(t.points);
    return s;
}

// Sums resistance over the sized traces and the vias of a net as if they were in series, so a
// branched net gets a total, not the value between two pins. The three sizes are in millimetres,
// and thickness must be above zero because it divides.
std::map<std::string, NetCopper> netCopper(const Board& board, double thickness, double barrel, double plating) {
    constexpr double kRho = 1.72e-8;
    std::map<std::string, NetCopper> out;
    for (const Board::Trace& t : board.traces) {
        if (t.net.empty()) continue;
        NetCopper& n = out[t.net];
        const double len = pathLength(t.points);
        n.lengthMm += len;
        if (!(t.width > 0)) {
            ++n.unsized;
            continue;
        }
        if (n.minWidthMm == 0 || t.width < n.minWidthMm) n.minWidthMm = t.width;
        // The 0.001 factors turn millimetres into metres: 100 mm of track, 1 mm wide and 0.035 mm
        // thick, adds 0.1 * 1.72e-8 / 3.5e-8, about 0.049 ohm.
        n.resistance += (len * 0.001 * kRho) / (thickness * 0.001 * t.width * 0.001);
    }
    for (const Board::Via& v : board.vias) {
        if (v.net.empty()) continue;
        NetCopper& n = out[v.net];
        ++n.viaCount;
        // The barrel wall counts as a thin sheet, plating times hole circumference: drill 0.3 and
        // plating 0.025 give about 2.36e-8 square metres. With no drill or plating the via is
        // counted but adds no resistance.
        const double section = plating * 0.001 * (v.drill * 0.001 * AIGeom::kPi);
        if (section > 0) n.resistance += (barrel * 0.001 * kRho) / section;
    }
    return out;
}

// Groups pads by board net, then by the design net that pinNets gives for "ref:pad", and reports a
// board net where two or more design nets meet. Pads without a net on either side are passed over.
std::vector<NetMerge> netMerges(const Board& board, const std::map<std::string, std::string>& pinNets) {
    // board net -> design net -> pins in the order first seen
    std::map<std::string, std::map<std::string, std::vector<std::string>>> seen;
    for (const Part& part : board.parts)
        for (const Pad& pad : part.pads) {
            if (pad.net.empty()) continue;
            std::string key = part.ref + ":" + pad.name;
            const auto it = pinNets.find(key);
            if (it == pinNets.end() || it->second.empty()) continue;
            std::vector<std::string>& pins = seen[pad.net][it->second];
            // Pads of one part can share a name, so a pin is listed once.
            if (std::find(pins.begin(), pins.end(), key) == pins.end()) pins.push_back(std::move(key));
        }
    std::vector<NetMerge> out;
    for (auto& [net, designs] : seen)
        if (designs.size() > 1) out.push_back({net, std::move(designs)});
    return out;
}

std::string describe(const std::vector<NetMerge>& merges, std::size_t limit) {
    std::string text;
    const std::size_t shown = std::min(limit, merges.size());
    for (std::size_t m = 0; m < shown; ++m) {
        text += "the board's net " + merges[m].net + " joins";
        bool first = true;
        for (const auto& [design, pins] : merges[m].designNets) {
            text += first ? " " : " and ";
            first = false;
            text += design + " (" + (pins.empty() ? std::string() : pins[0]);
            for (std::size_t k = 1; k < pins.size() && k < 3; ++k) text += ", " + pins[k];
            if (pins.size() > 3) text += ", +" + std::to_string(pins.size() - 3);
            text += ")";
        }
        text += "\n";
    }
    if (merges.size() > limit) text += "+" + std::to_string(merges.size() - limit) + " more\n";
    return text;
}

// A negative id is unknown and matches any id, so the reference decides. The relation is not
// transitive: -1 matches both 1 and 2.
bool samePart(const Part& a, const Part& b) { return a.ref == b.ref && (a.id < 0 || b.id < 0 || a.id == b.id); }

bool ownArea(const Board::Keepout& area, const Part& part) {
    return !area.part.empty() && area.part == part.ref && (area.partId < 0 || part.id < 0 || area.partId == part.id);
}

bool barsTrack(const Board::Keepout& area, int layer) { return area.barsCopper && area.layer == layer; }

// Every layer the via passes counts, ends included and in either order: an area on layer 2 bars a
// via from 3 to 0.
bool barsVia(const Board::Keepout& area, int fromLayer, int toLayer) {
    return (area.barsCopper || area.barsVias) && area.layer >= std::min(fromLayer, toLayer) &&
           area.layer <= std::max(fromLayer, toLayer);
}

// A ring below three corners encloses nothing. The distance test is strict, so a track exactly r
// from an edge stays outside.
bool entersArea(const Board::Keepout& area, Point a, Point b, double r) {
    const Ring& ring = area.ring;
    const std::size_t n = ring.size();
    if (n < 3) return false;
    // The edge distances alone would miss a short track deep inside the area, far from its
    // outline.
    if (AIGeom::insideEvenOdd(ring, a.first, a.second) || AIGeom::insideEvenOdd(ring, b.first, b.second)) return true;
    for (std::size_t i = 0; i < n; ++i)
        if (AIGeom::segmentSegment(a, b, ring[i], ring[(i + 1) % n]) < r) return true;
    return false;
}

// Gives the centre as both ends, a segment of no length. Returns the first area that bars the via,
// or -1; index 0 is a real area, so compare with 0 instead of testing for truth.
int viaRuleArea(const Board& board, Point at, double r, int fromLayer, int toLayer) {
    for (std::size_t k = 0; k < board.keepouts.size(); ++k)
        if (barsVia(board.keepouts[k], fromLayer, toLayer) && entersArea(board.keepouts[k], at, at, r))
            return static_cast<int>(k);
    return -1;
}

int trackRuleArea(const Board& board, Point a, Point b, double hw, int layer) {
    for (std::size_t k = 0; k < board.keepouts.size(); ++k)
        if (barsTrack(board.keepouts[k], layer) && entersArea(board.keepouts[k], a, b, hw)) return static_cast<int>(k);
    return -1;
}

} // namespace AIPcbMetrics

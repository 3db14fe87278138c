// Measures of the circuit reading's constraints on a placed (and perhaps routed) board, and
// the "DOMAIN CHECK" text of the results.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>

#include "board/geom.h"
#include "board/geom_basic.h"
#include "board/text.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_roles_detail.h"

namespace AIPcbRoles {

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;
using AIPcbMetrics::Point;
using AIPcbMetrics::Ring;
using detail::mm;

// Starting value of the distance searches, far above a real distance. Callers compare with 1e29,
// so a result still that large means nothing was found to measure.
constexpr double kFar = 1e30;
// Slack in millimetres for the pass tests, so rounding does not fail a part that sits exactly on
// its limit: 3.0000004 mm still meets a 3 mm maximum.
constexpr double kTol = 1e-6;

using AIGeom::Bounds;

Bounds boxOf(const Part& p) { return {p.minX, p.minY, p.maxX, p.maxY}; }

Bounds padBoxOf(const Part& p, const AIPcbMetrics::Pad& pad) {
    Bounds b;
    AIPcbMetrics::padBox(p, pad, b.minX, b.minY, b.maxX, b.maxY);
    return b;
}

// The corners run round the perimeter, so neighbours in the ring, with the last joined to the
// first, are the box's edges. segmentToBox and ringsMeet walk the ring that way and would see
// diagonals if the order changed.
Ring ringOf(const Bounds& b) { return {{b.minX, b.minY}, {b.maxX, b.minY}, {b.maxX, b.maxY}, {b.minX, b.maxY}}; }

// On each axis the larger difference is the free space, negative when the boxes overlap there.
// Clamping to 0 leaves the plain gap on the other axis, or 0 when both overlap. Boxes 3 mm apart
// in x and 4 mm in y are 5 mm apart.
double boxDistance(const Bounds& a, const Bounds& b) {
    const double dx = std::max(b.minX - a.maxX, a.minX - b.maxX);
    const double dy = std::max(b.minY - a.maxY, a.minY - b.maxY);
    return std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
}

// The boxes are strictly apart: no ring within one can meet a ring within the other.
bool boxesApart(const Bounds& a, const Bounds& b) {
    // The strict comparisons count touching boxes as not apart, so a mere contact still goes on to
    // the exact ring test.
    return a.maxX < b.minX || b.maxX < a.minX || a.maxY < b.minY || b.maxY < a.minY;
}

bool insideBox(const Bounds& b, double x, double y) { return x >= b.minX && x <= b.maxX && y >= b.minY && y <= b.maxY; }

// Distance of the segment p-q from the filled box; 0 when it touches or cuts the box.
double segmentToBox(const Bounds& b, const Point& p, const Point& q) {
    // An end inside has to be caught first: a segment lying wholly within the box crosses no edge,
    // and the edge distances below would come out positive.
    if (insideBox(b, p.first, p.second) || insideBox(b, q.first, q.second)) return 0;
    const Ring r = ringOf(b);
    double d = kFar;
    for (std::size_t i = 0; i < r.size(); ++i) {
        const Point& e1 = r[i];
        const Point& e2 = r[(i + 1) % r.size()];
        d = std::min(d, AIGeom::segmentSegment(p.first, p.second, q.first, q.second, e1.first, e1.second,
                                                             e2.first, e2.second));
    }
    return d;
}

// What the measures share during one verify call. The board is held by reference, so a Ctx must
// not outlive it; the finder is built once from the same board and serves the part lookups.
struct Ctx {
    const Board& board;
    detail::PartFinder parts;
};

// Accepts a null pointer, so a finder result can be passed in unchecked. A part whose box has no
// positive width counts as not on the board yet.
bool placed(const Part* p) { return p && p->minX < p->maxX; }

// Sum of the straight legs. The loop starts at the second point, so a trace with no point or one
// point has length 0.
double trackLength(const Board::Trace& t) {
    double sum = 0;
    for (std::size_t i = 1; i < t.points.size(); ++i)
        sum += std::hypot(t.points[i].first - t.points[i - 1].first, t.points[i].second - t.points[i - 1].second);
    return sum;
}

// The crossing of each edge is measured from its previous point.
bool insideRing(const Ring& ring, double x, double y) { return AIGeom::insideEvenOddFromPrevious(ring, x, y); }

} // namespace

namespace detail {

// Corner tests catch partial overlap and a ring lying wholly inside the other, where no edges
// cross. The edge test catches two bars laid as a plus sign, where neither has a corner in the
// other. Rings of fewer than three points enclose nothing and meet nothing.
bool ringsMeet(const Ring& a, const Ring& b) {
    if (a.size() < 3 || b.size() < 3) return false;
    for (const Point& p : a)
        if (insideRing(b, p.first, p.second)) return true;
    for (const Point& p : b)
        if (insideRing(a, p.first, p.second)) return true;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t k = 0; k < b.size(); ++k)
            if (AIGeom::segmentsCross(a[i], a[(i + 1) % a.size()], b[k], b[(k + 1) % b.size()])) return true;
    return false;
}

// Distance of a segment from a filled ring, 0 when an end is inside or an edge is crossed. An
// empty ring gives kFar, which reads as out of reach. p and q may be the same point, as
// measureAntenna does for a via's centre.
double segToRing(const Ring& ring, const Point& p, const Point& q) {
    if (ring.empty()) return kFar;
    if (insideRing(ring, p.first, p.second) || insideRing(ring, q.first, q.second)) return 0;
    double d = kFar;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Point& e1 = ring[i == 0 ? ring.size() - 1 : i - 1];
        const Point& e2 = ring[i];
        if (AIGeom::segmentsCross(p, q, e1, e2)) return 0;
        // Segments that do not cross are closest at an end of one of them. Three of the four end
        // distances are enough here, because e1 is the e2 of the neighbouring edge and is measured
        // on that turn.
        d = std::min({d, AIGeom::pointSegment(p, e1, e2), AIGeom::pointSegment(q, e1, e2), AIGeom::pointSegment(e2, p, q)});
    }
    return d;
}

// Sums over the net's zones, taking the computed islands where there are some and otherwise the
// whole outline. A result above 0 is how measureNoVia and measureMaxLength learn that a net has a
// pour.
double pouredArea(const Board& board, const std::string& net) {
    auto area = [](const Ring& r) { return AIGeom::ringArea(r); };
    double sum = 0;
    for (const auto& z : board.zones) {
        if (z.net != net) continue;
        if (!z.islands.empty()) {
            for (const auto& isl : z.islands) sum += area(isl.ring);
        } else if (z.outline.size() >= 3) {
            sum += area(z.outline);
        }
    }
    return sum;
}

} // namespace detail

namespace {

using detail::pouredArea;
using detail::ringsMeet;
using detail::segToRing;

// Smallest gap between a pad of one part and a pad of the other. A named net restricts both pads
// to that net; an empty name admits all pads. kFar comes back when no pair qualifies.
double padGap(const Part& a, const Part& b, const std::string& net) {
    double best = kFar;
    for (const auto& pa : a.pads) {
        if (!net.empty() && pa.net != net) continue;
        const Bounds ba = padBoxOf(a, pa);
        for (const auto& pb : b.pads)
            if (net.empty() || pb.net == net) best = std::min(best, boxDistance(ba, padBoxOf(b, pb)));
    }
    return best;
}

const char* kNotOnBoard = "not on the board yet";
const char* kNoNet = "names no net to measure";

// The part is meant to stand near the edge, so the limit is a maximum. The margin is the smallest
// of the four distances between the part's box and the outline's bounds.
void measureEdge(const Constraint& c, const Ctx& x, Measured& m) {
    const Board& board = x.board;
    const Part* p = c.parts.empty() ? nullptr : x.parts.find(c.parts[0]);
    if (!placed(p) || !board.hasOutline) {
        m.text = kNotOnBoard;
        return;
    }
    const double margin = std::min({p->minX - board.outlineMinX, board.outlineMaxX - p->maxX,
                                    p->minY - board.outlineMinY, board.outlineMaxY - p->maxY});
    m.measurable = true;
    // A part that overhangs the edge has a negative margin. It is shown as 0 mm, while the pass
    // test uses the raw value: with a limit of 2 mm, -0.5 passes and 2.5 fails.
    m.valueMm = std::max(margin, 0.0);
    m.pass = margin <= c.limitMm + kTol;
    m.text = c.parts[0] + " stands " + mm(m.valueMm) + " mm from the nearest edge (limit " + mm(c.limitMm) + ")";
}

// The limit is a minimum here. Two named parts are compared box to box; a single part is compared
// with the first net's tracks and with that net's pads on other parts.
void measureApart(const Constraint& c, const Ctx& x, Measured& m) {
    const Board& board = x.board;
    const Part* a = c.parts.empty() ? nullptr : x.parts.find(c.parts[0]);
    if (!placed(a)) {
        m.text = kNotOnBoard;
        return;
    }
    const Bounds box = boxOf(*a);
    if (c.parts.size() >= 2) {
        const Part* b = x.parts.find(c.parts[1]);
        if (!placed(b)) return;
        const double d = boxDistance(box, boxOf(*b));
        m.measurable = true;
        m.valueMm = d;
        m.pass = c.limitMm <= d + kTol;
        m.text = c.parts[0] + " is " + mm(d) + " mm from " + c.parts[1] + " (needs " + mm(c.limitMm) + ")";
        return;
    }
    if (c.nets.empty()) return;
    const std::string& net = c.nets[0];
    double d = kFar;
    for (const auto& t : board.traces) {
        if (t.net != net || t.points.empty()) continue;
        // A trace of one point has no leg for the loop below, so it is measured as a segment of
        // zero length.
        if (t.points.size() == 1) d = std::min(d, segmentToBox(box, t.points[0], t.points[0]));
        for (std::size_t i = 1; i < t.points.size(); ++i) d = std::min(d, segmentToBox(box, t.points[i - 1], t.points[i]));
    }
    for (const Part& p : board.parts) {
        // The part's own pads are left out, since a part connected to the net would otherwise be
        // measured against itself.
        if (p.ref == a->ref) continue;
        for (const auto& pad : p.pads)
            if (pad.net == net) d = std::min(d, boxDistance(box, padBoxOf(p, pad)));
    }
    if (d >= 1e29) return;
    m.measurable = true;
    m.valueMm = d;
    m.pass = c.limitMm <= d + kTol;
    m.text = net + " comes within " + mm(d) + " mm of " + c.parts[0] + " (needs " + mm(c.limitMm) + ")";
}

void measurePadsClose(const Constraint& c, const Ctx& x, Measured& m) {
    const Part* a = c.parts.size() >= 2 ? x.parts.find(c.parts[0]) : nullptr;
    const Part* b = c.parts.size() >= 2 ? x.parts.find(c.parts[1]) : nullptr;
    if (!placed(a) || !placed(b)) {
        m.text = kNotOnBoard;
        return;
    }
    if (a->pads.empty() || b->pads.empty()) {
        m.text = (a->pads.empty() ? a->ref : b->ref) + " has no pads to measure";
        return;
    }
    double gap = padGap(*a, *b, c.nets.empty() ? std::string() : c.nets[0]);
    // When the two parts have no pads facing each other on the named net, the nearest pads of
    // whatever net are used. Both parts are known to have pads by now, so this second pass finds a
    // gap.
    if (gap > 1e29) gap = padGap(*a, *b, std::string());
    m.measurable = true;
    m.valueMm = gap;
    m.pass = gap <= c.limitMm + kTol;
    m.text = c.parts[0] + " is " + mm(gap) + " mm from " + c.parts[1] + " (limit " + mm(c.limitMm) + ")";
}

// Of the constraint's first net.
void measureNoVia(const std::string& net, const Board& board, Measured& m) {
    long vias = 0;
    for (const auto& v : board.vias)
        if (v.net == net) ++vias;
    bool routed = false;
    for (const auto& t : board.traces)
        if (t.net == net) routed = true;
    // Zero vias proves nothing before the net has copper, so a track, a via or a pour must exist
    // before the count is judged.
    m.measurable = routed || vias > 0 || pouredArea(board, net) > 0;
    m.valueMm = static_cast<double>(vias);
    m.pass = vias == 0;
    m.text = m.measurable ? net + " has " + std::to_string(vias) + " via(s)" : net + " is not routed yet";
}

// Of the constraint's first net.
void measureMaxLength(const std::string& net, const Constraint& c, const Board& board, Measured& m) {
    // The pour is looked for before the tracks, so a net that has both is left unjudged here
    // rather than rated on its tracks alone.
    const double area = pouredArea(board, net);
    if (area > 0) {
        m.text = net + " is a pour of " + mm(area) +
                 " mm2 \u2014 a track length does not apply; the part distances judge it";
        return;
    }
    double total = 0;
    bool routed = false;
    for (const auto& t : board.traces)
        if (t.net == net) total += trackLength(t), routed = true;
    // A net without tracks totals 0 mm and would meet the limit; this flag keeps describe from
    // counting it as a pass.
    m.measurable = routed;
    m.valueMm = total;
    m.pass = total <= c.limitMm + kTol;
    m.text = routed ? net + " has " + mm(total) + " mm of track (limit " + mm(c.limitMm) + ")"
                    : net + " is not routed yet";
}

// Of the constraint's first net.
void measureTopLayer(const std::string& net, const Board& board, Measured& m) {
    if (board.traces.empty()) {
        m.pass = true;
        m.text = net + " is not routed yet";
        return;
    }
    bool found = false, off = false;
    for (const auto& t : board.traces)
        if (t.net == net) found = true, off = off || t.layer != 0;
    m.measurable = found;
    m.pass = !off;
    m.text = !found ? net + " is not routed yet" : (off ? net + " has copper off F.Cu" : net + " is on F.Cu only");
}

// Serves both pair_skew and length_match: the value is the longest track total minus the shortest.
// One unrouted net ends the measure, because its 0 mm would pose as the shortest. Totals of 40.0,
// 41.5 and 40.6 mm give 1.5 mm.
void measureSpread(const Constraint& c, const Ctx& x, Measured& m) {
    const Board& board = x.board;
    const std::string notRouted = "not every net routed yet";
    if (c.nets.empty() || board.traces.empty()) {
        m.text = notRouted;
        return;
    }
    std::size_t shortest = 0, longest = 0;
    std::vector<double> totals;
    for (const std::string& net : c.nets) {
        double total = 0;
        bool routed = false;
        for (const auto& t : board.traces)
            if (t.net == net) total += trackLength(t), routed = true;
        if (!routed) {
            m.text = notRouted;
            return;
        }
        totals.push_back(total);
        // totals grows in step with c.nets, so an index into one names the net in the other when
        // the text is built.
        const std::size_t i = totals.size() - 1;
        if (total < totals[shortest]) shortest = i;
        if (total > totals[longest]) longest = i;
    }
    const double skew = totals[longest] - totals[shortest];
    m.measurable = true;
    m.valueMm = skew;
    m.pass = skew <= c.limitMm + kTol;
    m.text = c.nets[longest] + " is " + mm(skew, 2) + " mm longer than " + c.nets[shortest] + " (limit " +
             mm(c.limitMm, 2) + ")";
}

// The value is a count of distinct intrusions, not a distance, and the constraint passes at 0.
// Parts, tracks, vias and pours are each tested against the same zone, on all layers, and leave
// one line of text per hit.
void measureAntenna(const Constraint& c, const Ctx& x, Measured& m) {
    const Board& board = x.board;
    const Part* mod = c.parts.empty() ? nullptr : x.parts.find(c.parts[0]);
    if (!placed(mod)) {
        m.text = kNotOnBoard;
        return;
    }
    const std::string& name = c.parts[0];
    Ring zone;
    for (const auto& pt : antennaZone(*mod)) zone.emplace_back(pt.x, pt.y);
    if (zone.empty()) {
        m.text = "no antenna end can be read from " + name +
                 "'s footprint (pads on every side) \u2014 its datasheet keep-out is research_layout's";
        return;
    }
    // Starts inside out so the first corner sets all four bounds. The box is a cheap reject before
    // the ring tests.
    Bounds zb{kFar, kFar, -kFar, -kFar};
    for (const Point& p : zone) {
        zb.minX = std::min(zb.minX, p.first);
        zb.minY = std::min(zb.minY, p.second);
        zb.maxX = std::max(zb.maxX, p.first);
        zb.maxY = std::max(zb.maxY, p.second);
    }
    std::vector<std::string> hits;
    for (const Part& p : board.parts) {
        if (p.ref == mod->ref || p.graphic || !placed(&p)) continue;
        bool in = false;
        const double ox = std::min(p.maxX, zb.maxX) - std::max(p.minX, zb.minX);
        const double oy = std::min(p.maxY, zb.maxY) - std::max(p.minY, zb.minY);
        // A body counts once its box overlaps the zone's box by more than 1 mm on both axes, so
        // one that just brushes the zone is let through. Its pads are then tested without that
        // allowance.
        if (ox > 1 && oy > 1) in = ringsMeet(zone, ringOf(boxOf(p)));
        for (const auto& pad : p.pads) {
            if (in) break;
            const Bounds pb = padBoxOf(p, pad);
            in = !boxesApart(pb, zb) && ringsMeet(zone, ringOf(pb));
        }
        if (in) hits.push_back("part " + p.ref);
    }
    for (const auto& t : board.traces)
        for (std::size_t i = 1; i < t.points.size(); ++i) {
            const Point& p = t.points[i - 1];
            const Point& q = t.points[i];
            // Distances run from the track's centre line, so copper reaches the zone once the
            // distance is no more than half the width. The box below is widened by the same half,
            // or the quick reject would drop a wide track whose edge alone reaches in.
            const double half = std::max(t.width, 0.0) * 0.5;
            const Bounds sb{std::min(p.first, q.first) - half, std::min(p.second, q.second) - half,
                         std::max(p.first, q.first) + half, std::max(p.second, q.second) + half};
            if (!boxesApart(sb, zb) && segToRing(zone, p, q) <= half) {
                hits.push_back("a " + (t.net.empty() ? std::string("track") : t.net + " track") + " on layer " +
                               std::to_string(t.layer));
                // One hit per trace is enough: the text names just net and layer, so further legs
                // would repeat it.
                break;
            }
        }
    for (const auto& v : board.vias) {
        const Point cpt{v.x, v.y};
        if (insideRing(zone, v.x, v.y) || segToRing(zone, cpt, cpt) < v.size / 2)
            hits.push_back("a " + v.net + " via at (" + mm(v.x) + ", " + mm(v.y) + ")");
    }
    for (const auto& z : board.zones) {
        if (z.net.empty()) continue;
        // A pour is excused when a single keepout on its own layer bars pours and holds all
        // corners of the antenna zone, even if the pour's outline runs across that zone.
        bool kept = false;
        for (const auto& k : board.keepouts) {
            if (k.layer != z.layer || !k.barsPours || k.ring.size() < 3) continue;
            bool all = true;
            for (const Point& p : zone) all = all && insideRing(k.ring, p.first, p.second);
            if (all) kept = true;
        }
        if (kept) continue;
        bool meets = false;
        if (!z.islands.empty()) {
            for (const auto& isl : z.islands) meets = meets || ringsMeet(isl.ring, zone);
        } else {
            meets = ringsMeet(z.outline, zone);
        }
        if (meets)
            hits.push_back("the " + z.net + " pour on layer " + std::to_string(z.layer) +
                           (z.islands.empty() ? " (its outline: the fill was not computed)" : ""));
    }
    // unique removes equal neighbours only, so the sort has to come first. Two tracks of one net
    // on one layer give the same text and count as one intrusion.
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    m.measurable = true;
    m.valueMm = static_cast<double>(hits.size());
    m.pass = hits.empty();
    std::string ring;
    for (const Point& p : zone) ring += (ring.empty() ? "(" : " (") + mm(p.first, 2) + ", " + mm(p.second, 2) + ")";
    if (hits.empty()) {
        m.text = name + "'s antenna area " + ring + " is clear on every layer";
        return;
    }
    m.text = name + "'s antenna area " + ring + " has " + std::to_string(hits.size()) + " intrusion(s): " + hits[0];
    // hits[0] is already in the sentence, so up to three more follow: seven hits show four and
    // then "and 3 more".
    for (std::size_t i = 1; i < hits.size() && i < 4; ++i) m.text += ", " + hits[i];
    if (hits.size() > 4) m.text += " and " + std::to_string(hits.size() - 4) + " more";
    m.text += " \u2014 make that rectangle a keepout (no copper, no parts, all layers: edit_board_shape add_keepout) "
              "and lay the board again";
}

} // namespace

// Returns one result per constraint, in the same order and under the same id, with the kind
// choosing the measure. A kind that matches no branch is still returned, carrying its id.
std::vector<Measured> verify(const Analysis& reading, const AIPcbMetrics::Board& board) {
    std::vector<Measured> out;
    out.reserve(reading.constraints.size());
    const Ctx x{board, detail::PartFinder(board)};
    for (const Constraint& c : reading.constraints) {
        Measured m;
        m.id = c.id;
        if (c.kind == "edge") measureEdge(c, x, m);
        else if (c.kind == "apart") measureApart(c, x, m);
        else if (c.kind == "pads_close") measurePadsClose(c, x, m);
        else if ((c.kind == "no_via" || c.kind == "max_length" || c.kind == "top_layer") && c.nets.empty())
            m.text = kNoNet;
        else if (c.kind == "no_via") measureNoVia(c.nets[0], board, m);
        else if (c.kind == "max_length") measureMaxLength(c.nets[0], c, board, m);
        else if (c.kind == "top_layer") measureTopLayer(c.nets[0], board, m);
        else if (c.kind == "pair_skew" || c.kind == "length_match") measureSpread(c, x, m);
        else if (c.kind == "antenna_clear") measureAntenna(c, x, m);
        out.push_back(std::move(m));
    }
    return out;
}

std::string describe(const std::vector<Measured>& results, const Analysis& reading) {
    std::map<std::string, const Constraint*> byId;
    for (const Constraint& c : reading.constraints) byId[c.id] = &c;
    std::size_t pass = 0, below2 = 0, below1 = 0, open = 0;
    std::string failures, waiting;
    for (const Measured& m : results) {
        // Tested before pass, because a measure may set pass on a net that is not routed, as
        // measureTopLayer does on a board without traces.
        if (!m.measurable) {
            ++open;
            waiting += "  ... " + m.id + ": " + m.text + "\n";
            continue;
        }
        if (m.pass) {
            ++pass;
            continue;
        }
        const auto it = byId.find(m.id);
        const Constraint* c = it == byId.end() ? nullptr : it->second;
        // A result whose id is not in the reading counts at level 1 and is printed without a
        // reason.
        const bool level2 = c && c->level > 1;
        ++(level2 ? below2 : below1);
        failures.append(level2 ? "  L2 below standard " : "  L1 below standard ").append(m.id).append(": ").append(m.text);
        if (c) failures.append(" \u2014 ").append(c->reason);
        failures.append("\n");
    }
    return "DOMAIN CHECK: " + std::to_string(pass) + " pass, " + std::to_string(below2) +
           " below the level-2 standard, " + std::to_string(below1) + " below level 1, " + std::to_string(open) +
           " not measurable yet\n"
           "  (Brevant's own standard for the layouts it makes \u2014 distances from datasheet practice. A board a "
           "person laid out and built may have reasons to differ; on it, these are things to look at, not defects.)\n" +
           failures + waiting;
}

} // namespace AIPcbRoles

// First phase of the detailed placement: each cluster's anchor in its block's region, then
// its satellites by role: rows beside the anchor, the line of a passive, the nearest spot.

#include <algorithm>
#include <array>
#include <cmath>

#include "board/text.h"
#include "place/blocks/place_blocks_detail.h"

namespace AIPlace::detail {

using AIPcbMetrics::Part;

namespace {

// One priced spot for an anchor. `score` is a cost, so lower is better, and `pose` holds the
// part's origin, not the centre of its box. `outside` is set when the box centre lies more than
// 0.5 mm out of the region; it picks the wording of the reason and does not change the choice.
struct Cand {
    double score = 0;
    Pose pose;
    bool outside = false;
};

// Returns a reference, so the empty name for a negative or out-of-range block is a static that
// outlives the call.
const std::string& blockName(const Run& run, int block) {
    static const std::string none;
    return block >= 0 && static_cast<std::size_t>(block) < run.model.blocks.size() ? run.model.blocks[block].name
                                                                                   : none;
}

// A block without a region of its own gets the whole placement area, so the searches below need no
// special case for it.
Region regionOf(const Run& run, int block) {
    if (block >= 0 && static_cast<std::size_t>(block) < run.floorplan.regions.size())
        return run.floorplan.regions[block];
    return {run.bx0, run.by0, run.bx1, run.by1, 0};
}

// Rings of points around (cx, cy): radius step `step` up to `limit`, `perMm` points a mm of
// circumference (at least 8), one at the centre; the first ring with a counting spot wins.
template <class Try>
bool ringSearch(double cx, double cy, double step, double limit, double perMm, Try&& tryAt) {
    // Multiplying the index by the step keeps rounding errors from adding up, and the small
    // tolerance keeps the ring at exactly `limit` in the search.
    for (int i = 0;; ++i) {
        const double r = i * step;
        if (r > limit + 1e-9) return false;
        // With a step of 0.25 and 4 points a mm, ring 1 has a circumference of 1.57 mm and would
        // get 6 points, so it is raised to 8; ring 2 gets 12.
        const int n = i == 0 ? 1 : std::max(static_cast<int>(r * 2 * AIGeom::kPi * perMm), 8);
        bool any = false;
        for (int j = 0; j < n; ++j) {
            const double a = 2 * AIGeom::kPi * j / n;
            // The call stands left of `||` so that it runs for every point of the ring. The other
            // way round, the first fit would end the calls and the cheaper spots on the same ring
            // would go unseen.
            any = tryAt(cx + r * std::cos(a), cy + r * std::sin(a)) || any;
        }
        if (any) return true;
    }
}

// Keeps the cheapest pose offered. On equal scores the earlier offer stays, so the order in which
// a search visits spots and turns settles ties.
struct Best {
    bool found = false;
    double score = 0;
    Pose pose;
    void offer(double s, double x, double y, double rotation) {
        if (found && !(s < score)) return;
        found = true;
        score = s;
        pose = Pose{x, y, rotation, true, {}};
    }
};

// Commits the pose with no room kept round it and counts its turn for the block. Turns are folded
// to a half circle, so 90 and 270 degrees both count under 90; `preferredTurns` reads these counts
// to line up later satellites.
void commitSatellite(Run& run, const Part& part, const Pose& pose, int block, const std::string& why) {
    commitPose(run, part, pose.x, pose.y, pose.rotation, 0, why);
    if (block >= 0 && static_cast<std::size_t>(block) < run.tally.size())
        ++run.tally[block][static_cast<int>(std::lround(norm360(pose.rotation))) % 180];
}

// Rates how soon a cluster is placed; higher goes first. The added 1000000000 puts every anchored
// cluster before those without an anchor, which score 0. Next count the links, at 1000 each, then
// the anchor's pads: 48 pads of which 10 are linked give 1000010048.
int clusterScore(const Run& run, const Cluster& cluster, long long& score) {
    score = 0;
    if (cluster.anchor.empty()) return 0;
    const Part* anchor = partOf(run, cluster.anchor);
    const long long pads = anchor ? static_cast<long long>(anchor->pads.size()) : 0;
    long long k = 0;
    if (toPlace(run, cluster.anchor)) {
        if (anchor)
            for (const AIPcbMetrics::Pad& pad : anchor->pads) {
                // Counts pads of the anchor, not nets or partners: a pad adds one as soon as its
                // net has a pad of another part, however many there are.
                if (!wired(run, pad.net)) continue;
                const auto it = run.netPads.find(pad.net);
                if (it == run.netPads.end()) continue;
                for (const PadAt& p : it->second)
                    if (p.ref != cluster.anchor) {
                        ++k;
                        break;
                    }
            }
    } else {
        // An anchor that does not move needs no search of its own, so its cluster is rated by how
        // many satellites depend on it.
        k = static_cast<long long>(cluster.satellites.size());
    }
    score = pads + 1000 * k + 1000000000LL;
    return 1;
}

// The search for an anchor's pose: candidates over its region, round what it links to and
// along the edges its rules ask for, at each quarter turn.
struct AnchorSearch {
    Run& run;
    const Cluster& cluster;
    const Part& anchor;
    double ring = 0; // the room kept round it
    double r0 = 0;   // its own turn, snapped to a quarter
    Region reg;      // its block's region
    double rcx = 0, rcy = 0;
    double cx = 0, cy = 0; // the centre of the pads it links to
    int linked = 0;        // how many
    std::vector<Cand> cands;

    AnchorSearch(Run& r, const Cluster& c, const Part& a) : run(r), cluster(c), anchor(a) {}

    // A candidate with the anchor's box centred at (x, y), when it fits: wire, the distance
    // outside the region, off the region's centre, off its own turn and the separations.
    void candidate(double x, double y, double rot) {
        const DetailOptions& o = run.options;
        const AIGeom::Bounds b = localBox(anchor, rot);
        // Turns the wanted box centre into the part's origin, because the box need not be centred
        // on the origin and poses are stored by origin.
        const double ox = x - (b.minX + b.maxX) / 2, oy = y - (b.minY + b.maxY) / 2;
        if (!fitsAt(run, anchor, ox, oy, rot, o.anchorClearanceMm, ring)) return;
        // Straight-line distance from the box centre to the region, 0 inside it. A centre 3 mm
        // left of and 4 mm above the region is 5 mm outside, which costs 10 at the default weight
        // of 2.
        const double outside = std::hypot(std::max({reg.x0 - x, x - reg.x1, 0.0}), std::max({reg.y0 - y, y - reg.y1, 0.0}));
        double score = wireAt(run, anchor, ox, oy, rot) + o.outsideWeight * outside +
                       0.05 * std::hypot(x - rcx, y - rcy) + (rot == r0 ? 0.0 : 0.01);
        if (!o.separations.empty()) {
            // The satellites have no place yet when the anchor is tried, so those with rules are
            // represented by the anchor's box grown by `ring`, the area they are expected to fill.
            // This lets a rule on a satellite already steer its anchor.
            std::map<std::string, AIGeom::Bounds> boxes;
            const AIGeom::Bounds moved{b.minX + ox, b.minY + oy, b.maxX + ox, b.maxY + oy};
            boxes[anchor.ref] = moved;
            std::vector<std::string> refs{anchor.ref};
            for (const std::string& s : cluster.satellites)
                if (run.rulesOf.count(s) && !boxes.count(s)) {
                    boxes[s] =
                        AIGeom::Bounds{moved.minX - ring, moved.minY - ring, moved.maxX + ring, moved.maxY + ring};
                    refs.push_back(s);
                }
            score += separationCost(run, refs, boxes);
        }
        cands.push_back({score, Pose{ox, oy, rot, true, {}}, outside > 0.5});
    }
};

// The centre of the pads of other parts on the anchor's wired nets, and their count.
void linkedCentre(AnchorSearch& as) {
    // A pad of another part is added once for each anchor pad on its net, so a net that reaches
    // the anchor twice pulls twice as hard. With nothing linked, the centre stays at zero and must
    // not be used; `linked` tells the two cases apart.
    for (const AIPcbMetrics::Pad& pad : as.anchor.pads) {
        if (!wired(as.run, pad.net)) continue;
        const auto it = as.run.netPads.find(pad.net);
        if (it == as.run.netPads.end()) continue;
        for (const PadAt& p : it->second)
            if (p.ref != as.anchor.ref) {
                as.cx += p.x;
                as.cy += p.y;
                ++as.linked;
            }
    }
    if (as.linked > 0) {
        as.cx /= as.linked;
        as.cy /= as.linked;
    }
}

// A grid of twelve steps across the region's shorter side (at least 0.5 mm), the box inside it.
void regionCandidates(AnchorSearch& as, double rot, double w, double h) {
    const Region& reg = as.reg;
    // A region of 60 by 36 mm gives steps of 3 mm; one 4 mm wide would give 0.33 and is held at
    // 0.5. If the box is larger than the region in either direction, the loops end at once and add
    // no candidates.
    const double s = std::max(std::min(reg.x1 - reg.x0, reg.y1 - reg.y0) / 12, 0.5);
    for (int i = 0;; ++i) {
        const double y = reg.y0 + h / 2 + i * s;
        if (y > reg.y1 - h / 2 + 1e-9) break;
        for (int j = 0;; ++j) {
            const double x = reg.x0 + w / 2 + j * s;
            if (x > reg.x1 - w / 2 + 1e-9) break;
            as.candidate(x, y, rot);
        }
    }
}

// A square grid round the linked centre, half the region's diagonal (at least 10 mm) each way.
void linkedCandidates(AnchorSearch& as, double rot) {
    if (as.linked <= 0) return;
    // The grid is not cut to the region: spots beyond it stay in the running and pay for the
    // distance outside. For a region of 60 by 36 mm, half the diagonal is about 35 mm and the step
    // about 2.9 mm, so 25 by 25 spots are tried at each turn.
    const double half = std::max(0.5 * std::hypot(as.reg.x1 - as.reg.x0, as.reg.y1 - as.reg.y0), 10.0);
    const double t = std::max(half / 12, 0.5);
    for (int i = 0;; ++i) {
        const double dy = -half + i * t;
        if (dy > half + 1e-9) break;
        for (int j = 0;; ++j) {
            const double dx = -half + j * t;
            if (dx > half + 1e-9) break;
            as.candidate(as.cx + dx, as.cy + dy, rot);
        }
    }
}

// Along each board edge the anchor's separation rules name, just inside the edge margin.
void edgeCandidates(AnchorSearch& as, double rot, double w, double h) {
    const Run& run = as.run;
    const DetailOptions& o = run.options;
    const auto rules = run.rulesOf.find(as.anchor.ref);
    if (rules == run.rulesOf.end()) return;
    const double bw = run.bx1 - run.bx0, bh = run.by1 - run.by0;
    for (std::size_t ri : rules->second) {
        const std::string& edge = o.separations[ri].edge;
        if (edge.empty()) continue;
        // Keeps the box 0.05 mm further in than the edge margin, so that rounding does not make a
        // spot exactly on the margin fail the fit test.
        const double m = o.edgeMm + 0.05;
        // The step follows the board's diagonal: 160 by 120 mm has a diagonal of 200 and gives
        // about 1.67 mm. Small boards stop at 0.5 mm.
        const double e = std::max(std::hypot(bw, bh) / 120, 0.5);
        for (int i = 0;; ++i) {
            const double x = run.bx0 + m + w / 2 + i * e;
            if (x > run.bx1 - m - w / 2 + 1e-9) break;
            // The y axis grows downward here: "top" is the smallest y and "bottom" the largest.
            if (edge == "any" || edge == "top") as.candidate(x, run.by0 + m + h / 2, rot);
            if (edge == "any" || edge == "bottom") as.candidate(x, run.by1 - m - h / 2, rot);
        }
        for (int i = 0;; ++i) {
            const double y = run.by0 + m + h / 2 + i * e;
            if (y > run.by1 - m - h / 2 + 1e-9) break;
            if (edge == "any" || edge == "left") as.candidate(run.bx0 + m + w / 2, y, rot);
            if (edge == "any" || edge == "right") as.candidate(run.bx1 - m - w / 2, y, rot);
        }
    }
}

// The best of the cheapest candidates once their routing demand is priced, and why.
bool pickCandidate(AnchorSearch& as, int block, Pose& chosen, std::string& why) {
    const Run& run = as.run;
    const DetailOptions& o = run.options;
    if (as.cands.empty()) return false;
    std::vector<Cand>& cands = as.cands;
    // The sort is stable, so equal scores keep the order in which the candidates were made, and
    // results repeat from run to run.
    std::stable_sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) { return a.score < b.score; });
    // The routing demand is priced just for the cheapest few, 16 by default, and can reorder those
    // but not bring in a spot from further down. With a limit of 0 or less nothing is priced, the
    // function returns false and `placeAnchor` goes on to `nearestFreeAnchor`.
    const std::size_t priced = std::min(cands.size(), static_cast<std::size_t>(std::max(o.candidates, 0)));
    double best = 0;
    std::size_t pick = 0;
    for (std::size_t i = 0; i < priced; ++i) {
        const double total = cands[i].score + o.demandWeight * netDemandChange(as.run, {{&as.anchor, cands[i].pose}});
        if (i == 0 || total < best) {
            best = total;
            pick = i;
        }
    }
    if (priced == 0) return false;
    const std::string& name = blockName(run, block);
    const std::string note = block >= 0 && static_cast<std::size_t>(block) < run.floorplan.notes.size()
                                 ? run.floorplan.notes[block]
                                 : std::string();
    chosen = cands[pick].pose;
    why = cands[pick].outside
              ? "anchor of " + name + ": beside what it connects to, outside floorplan " + run.floorplan.name +
                    "'s region for its block (the wire it saves outweighs the region)"
              : "anchor of " + name + " in floorplan " + run.floorplan.name + "'s region (" + note + ")";
    return true;
}

// The free spot nearest the region's centre with the least wire: fine rings with the room
// kept, then coarse ones without it.
bool nearestFreeAnchor(const AnchorSearch& as, int block, Pose& chosen, std::string& why) {
    const Run& run = as.run;
    const DetailOptions& o = run.options;
    Best best;
    // The second search starts with `best` still empty, because the first one fails only when
    // nothing fitted. The first ring with a fit wins and wire decides just among the spots of that
    // ring, so a nearer ring beats a cheaper spot further out. Region and separation costs play no
    // part here.
    auto search = [&](double step, double limit, double perMm, double withRing) {
        return ringSearch(as.rcx, as.rcy, step, limit, perMm, [&](double x, double y) {
            bool any = false;
            for (int q = 0; q < 4; ++q) {
                // Ring points are taken as the part's origin, unlike the box centres that
                // `AnchorSearch::candidate` is given.
                const double rot = norm360(as.r0 + 90.0 * q);
                if (!fitsAt(run, as.anchor, x, y, rot, o.anchorClearanceMm, withRing)) continue;
                best.offer(wireAt(run, as.anchor, x, y, rot), x, y, rot);
                any = true;
            }
            return any;
        });
    };
    if (!(search(0.25, 20, 4, as.ring) || search(2.5, 200, 1 / 2.5, 0))) return false;
    chosen = best.pose;
    why = "anchor of " + blockName(run, block) + ": its region had no room, nearest free spot";
    return true;
}

// Fills the search state first, since the candidate functions read the region, its centre and the
// linked centre. Then it gathers candidates at four turns and commits the pick. If both searches
// fail, nothing is committed, and `readAnchor` later treats the cluster's satellites as having no
// anchor.
void placeAnchor(Run& run, const Cluster& cluster, int block) {
    const Part* anchorPart = partOf(run, cluster.anchor);
    if (!anchorPart) return;
    AnchorSearch as(run, cluster, *anchorPart);
    const auto room = run.anchors.find(cluster.anchor);
    as.ring = room != run.anchors.end() ? room->second.ring : run.options.anchorClearanceMm;
    as.r0 = snapQuarter(as.anchor.rotation);
    as.reg = regionOf(run, block);
    as.rcx = (as.reg.x0 + as.reg.x1) / 2;
    as.rcy = (as.reg.y0 + as.reg.y1) / 2;
    linkedCentre(as);
    for (int q = 0; q < 4; ++q) {
        const double rot = norm360(as.r0 + 90.0 * q);
        const AIGeom::Bounds lb = localBox(as.anchor, rot);
        const double w = lb.maxX - lb.minX, h = lb.maxY - lb.minY;
        regionCandidates(as, rot, w, h);
        linkedCandidates(as, rot);
        edgeCandidates(as, rot, w, h);
    }
    Pose chosen;
    std::string why;
    if (pickCandidate(as, block, chosen, why) || nearestFreeAnchor(as, block, chosen, why))
        commitPose(run, as.anchor, chosen.x, chosen.y, chosen.rotation, as.ring, why);
}

// The facing test: a two-pad part whose other pad does not join the anchor turns its pin
// pad toward the anchor.
bool mustFace(const Run& run, const Part& sat, std::size_t pinPad, const Part* anchor) {
    if (sat.pads.size() != 2) return false;
    // The index is held to 0 or 1 before it is flipped to the other pad. A capacitor from a supply
    // pin to ground must face, as its far pad is on ground; a resistor between two pins of the
    // anchor need not, since both its ends lead back there.
    const std::string& net = sat.pads[1 - std::min<std::size_t>(pinPad, 1)].net;
    if (net.empty() || run.board.netKind(net) == "ground") return true;
    if (anchor)
        for (const AIPcbMetrics::Pad& pad : anchor->pads)
            if (pad.net == net) return false;
    return true;
}

// Lays the satellite in a row beside its anchor. Sides are tried from the nearest to the aim
// outward, rows from the innermost, and the first row with a fit is taken, so a further row on the
// near side comes before the first row on another. The row book is shared by all satellites of the
// anchor. Returns false, with nothing committed, when no side takes the part.
bool layInRows(Run& run, const Cluster& cluster, const Part& sat, const Part* anchor, const AIGeom::Bounds& ab,
               double tx, double ty, std::size_t pinPad, const double (&quarters)[4], const std::string& role,
               int block) {
    const DetailOptions& o = run.options;
    if (o.rowsLimit < 1) return false;
    // Outward directions of the sides in the order left, right, top, bottom, the numbering that
    // `sideName` and the row keys use.
    static const double outX[4] = {-1, 1, 0, 0}, outY[4] = {0, 0, -1, 1};
    // For an anchor box from (0, 0) to (10, 6) and an aim at (9, 3) the distances are 9, 1, 3 and
    // 3, so the order is right, top, bottom, left; the stable sort settles the tie.
    const double dist[4] = {tx - ab.minX, ab.maxX - tx, ty - ab.minY, ab.maxY - ty};
    int order[4] = {0, 1, 2, 3};
    std::stable_sort(order, order + 4, [&](int a, int b) { return dist[a] < dist[b]; });
    const bool face = mustFace(run, sat, pinPad, anchor);
    const auto room = run.anchors.find(cluster.anchor);
    const double rowStart = room != run.anchors.end() ? room->second.anchorClearance : o.anchorClearanceMm;
    const double firstGap = room != run.anchors.end() ? room->second.satelliteClearance : o.satelliteClearanceMm;
    const bool hasRules = run.rulesOf.count(sat.ref) != 0;
    const AIPcbMetrics::Pad* pin = pinPad < sat.pads.size() ? &sat.pads[pinPad] : nullptr;

    for (int side : order) {
        const bool across = side < 2; // left or right: rows run along y
        const double pinAlong = across ? ty : tx;
        const double lo = across ? ab.minY : ab.minX, hi = across ? ab.maxY : ab.maxX;
        // Far enough to pass both ends of the side by 6 mm wherever the pin is. For a side from 0
        // to 10 with the pin at 9 it is 5 + 6 + 4 = 15, which reaches down to -6.
        const double reach = (hi - lo) / 2 + 6 + std::fabs(pinAlong - (lo + hi) / 2);
        std::vector<Row>& rows = run.rowBook[{cluster.anchor, side}];
        // `k` may equal the number of rows, which means opening a new one, but may not go past it,
        // so rows fill without gaps in the numbering.
        for (int k = 0; k < o.rowsLimit && static_cast<std::size_t>(k) <= rows.size(); ++k) {
            bool found = false;
            double bestCost = 0, bestPin = 0;
            Pose bestPose;
            // Slides away from the pin in steps of 0.1 mm. `found` is tested between steps, so
            // both directions and all turns at the same distance are compared before the search
            // ends.
            for (int i = 0; !found; ++i) {
                const double d = i * 0.1;
                if (d > reach + 1e-9) break;
                for (int sign = 1; sign >= -1; sign -= 2) {
                    if (i == 0 && sign < 0) break;
                    const double along = pinAlong + sign * d;
                    for (double rot : quarters) {
                        // Turns the vector from the pin pad to the other pad and compares it with
                        // the outward direction. Below 0.9, about 26 degrees off, the turn is
                        // refused, so the pin pad ends up next to the anchor. Pads at the same
                        // spot have no direction and pass.
                        if (face && pin && sat.pads.size() == 2) {
                            const AIPcbMetrics::Pad& other = sat.pads[1 - pinPad];
                            const double t = rot * AIGeom::kPi / 180, c = std::cos(t), s = std::sin(t);
                            const double ux = other.dx - pin->dx, uy = other.dy - pin->dy;
                            const double vx = ux * c - uy * s, vy = ux * s + uy * c;
                            const double len = std::hypot(vx, vy);
                            if (len > 1e-9 && (vx * outX[side] + vy * outY[side]) / len < 0.9) continue;
                        }
                        const AIGeom::Bounds lb = localBox(sat, rot);
                        const double size = across ? lb.maxX - lb.minX : lb.maxY - lb.minY;
                        // Distances are measured outward from the anchor's edge. With a start of
                        // 0.8, a first part 1.0 deep sets the row's centre at 1.3 and its outer
                        // edge at 1.8.
                        const double inner = k == 0 ? rowStart : rows[k - 1].outer + o.satelliteClearanceMm;
                        double c;
                        if (static_cast<std::size_t>(k) < rows.size()) {
                            c = rows[k].centre;
                            // An existing row keeps its centre, so a deeper part may not fit. In a
                            // row centred at 1.3, a part 1.6 deep would begin at 0.5, inside the
                            // start of 0.8, and is skipped at this turn. In a new second row it
                            // begins at 1.8 + 0.5 = 2.3 and has its centre at 3.1.
                            if (c - size / 2 < inner - 1e-6) continue;
                        } else {
                            c = inner + size / 2;
                        }
                        double bx, by;
                        switch (side) {
                        case 0: bx = ab.minX - c, by = along; break;
                        case 1: bx = ab.maxX + c, by = along; break;
                        case 2: bx = along, by = ab.minY - c; break;
                        default: bx = along, by = ab.maxY + c; break;
                        }
                        const double ox = bx - (lb.minX + lb.maxX) / 2, oy = by - (lb.minY + lb.maxY) / 2;
                        if (!fitsAt(run, sat, ox, oy, rot, k == 0 ? firstGap : o.satelliteClearanceMm, 0)) continue;
                        double pinDist = 0;
                        if (pin) {
                            const AIGeom::Vec p = padAt(*pin, ox, oy, rot);
                            pinDist = std::hypot(p.x - tx, p.y - ty);
                        }
                        double cost = pinDist;
                        // Rule costs are added to the distance from the pin, but they choose just
                        // among poses at the same slide distance; they do not make the search go
                        // further.
                        if (hasRules) {
                            const Pose pose{ox, oy, rot, true, {}};
                            cost += separationCost(run, {sat.ref}, {{sat.ref, boxAt(sat, ox, oy, rot)}}) +
                                    padRuleCost(run, sat.ref, pose);
                        }
                        if (!found || cost < bestCost) {
                            found = true;
                            bestCost = cost;
                            bestPin = pinDist;
                            bestPose = Pose{ox, oy, rot, true, {}};
                        }
                    }
                }
            }
            if (!found) continue;
            // The row's numbers are read back from the chosen pose, because the loop's own values
            // belong to the last turn tried, not to the best one.
            const AIGeom::Bounds b = boxAt(sat, bestPose.x, bestPose.y, bestPose.rotation);
            const double line = side == 0 ? ab.minX : side == 1 ? ab.maxX : side == 2 ? ab.minY : ab.maxY;
            const double perp = across ? (b.minX + b.maxX) / 2 : (b.minY + b.maxY) / 2;
            const double c = std::fabs(perp - line);
            const double outer = c + (across ? b.maxX - b.minX : b.maxY - b.minY) / 2;
            if (static_cast<std::size_t>(k) < rows.size())
                rows[k].outer = std::max(rows[k].outer, outer);
            else
                rows.push_back({c, outer});
            // The row book holds the geometry of the rows; this list records who sits in each row
            // and which point each part aims at.
            run.rows[{cluster.anchor, side, k}].push_back({sat.ref, role, pinPad, pinAlong, tx, ty});
            const auto pinName = cluster.pins.find(sat.ref);
            std::string why = role + " of " + cluster.anchor;
            if (pinName != cluster.pins.end() && !pinName->second.empty()) why += "." + pinName->second;
            why += ": row " + std::to_string(k + 1) + " on its " + sideName(side) + " side, " +
                   AIText::fixed(bestPin, 1) + " mm from the pin";
            commitSatellite(run, sat, bestPose, block, why);
            return true;
        }
    }
    return false;
}

// What a satellite is laid against: its anchor's pose and box, the point it aims at and the
// net of that point, and its own pad on that net.
struct SatelliteAim {
    const Part* anchor = nullptr; // null when there is none or it is yet to be placed
    Pose ap;
    AIGeom::Bounds ab{0, 0, 0, 0};
    double tx = 0, ty = 0;
    std::string targetNet;
    std::size_t pinPad = 0;
};

// The anchor's pose and box: where it was placed, or where it stands when it does not move.
void readAnchor(const Run& run, const Cluster& cluster, SatelliteAim& aim) {
    aim.anchor = cluster.anchor.empty() ? nullptr : partOf(run, cluster.anchor);
    if (!aim.anchor) return;
    const auto it = run.poses.find(cluster.anchor);
    // Three cases follow: a placed anchor is read from its pose, one that does not move from the
    // board, and one still waiting for a place counts as no anchor, which sends the satellite to
    // `aimLoose`.
    const bool placed = it != run.poses.end() && it->second.placed;
    if (toPlace(run, cluster.anchor) && !placed) {
        aim.anchor = nullptr;
        return;
    }
    aim.ap = placed ? it->second : Pose{aim.anchor->x, aim.anchor->y, aim.anchor->rotation, true, {}};
    aim.ab = toPlace(run, cluster.anchor)
                 ? boxAt(*aim.anchor, aim.ap.x, aim.ap.y, aim.ap.rotation)
                 : AIGeom::Bounds{aim.anchor->minX, aim.anchor->minY, aim.anchor->maxX, aim.anchor->maxY};
}

// The anchor's pad the satellite serves (named, else the first sharing a net that is not
// ground), else its box's centre; a lead's centre when it follows one, a crystal's when it
// is its load.
void aimAtAnchor(const Run& run, const Cluster& cluster, const std::string& ref, const std::string& role,
                 const Part& sat, SatelliteAim& aim) {
    const Part& anchor = *aim.anchor;
    bool set = false;
    const auto pin = cluster.pins.find(ref);
    if (pin != cluster.pins.end() && !pin->second.empty())
        for (const AIPcbMetrics::Pad& pad : anchor.pads)
            if (pad.name == pin->second) {
                const AIGeom::Vec p = padAt(pad, aim.ap.x, aim.ap.y, aim.ap.rotation);
                aim.tx = p.x, aim.ty = p.y, aim.targetNet = pad.net, set = true;
                break;
            }
    // Runs when no pin is named or the anchor has no pad of that name. The satellite's pad order
    // decides first, then the anchor's. Ground is left out because it would tie the part to an
    // arbitrary ground pad.
    for (std::size_t i = 0; !set && i < sat.pads.size(); ++i)
        for (const AIPcbMetrics::Pad& pad : anchor.pads)
            if (!pad.net.empty() && pad.net == sat.pads[i].net && run.board.netKind(pad.net) != "ground") {
                const AIGeom::Vec p = padAt(pad, aim.ap.x, aim.ap.y, aim.ap.rotation);
                aim.tx = p.x, aim.ty = p.y, aim.targetNet = pad.net, set = true;
                break;
            }
    if (!set) aim.tx = (aim.ab.minX + aim.ab.maxX) / 2, aim.ty = (aim.ab.minY + aim.ab.maxY) / 2;
    // Only the aim point moves here; `targetNet` stays that of the anchor's pad, so `pinPadOf`
    // still picks the pad that joins the anchor. A lead without a placed pose leaves the aim on
    // the pad.
    const auto lead = cluster.leads.find(ref);
    if (lead != cluster.leads.end()) {
        const auto lp = run.poses.find(lead->second);
        AIGeom::Bounds lb{0, 0, 0, 0};
        if (lp != run.poses.end() && lp->second.placed && boxOf(run, lead->second, lb))
            aim.tx = (lb.minX + lb.maxX) / 2, aim.ty = (lb.minY + lb.maxY) / 2;
    } else if (role == "load") {
        // `rolePriority` puts crystals before loads, so the crystal normally has its pose by now.
        // With several placed crystals the last in the list is used.
        for (const std::string& s : cluster.satellites) {
            const auto r = cluster.roles.find(s);
            const auto p = run.poses.find(s);
            if (r != cluster.roles.end() && r->second == "crystal" && p != run.poses.end() && p->second.placed)
                aim.tx = p->second.x, aim.ty = p->second.y;
        }
    }
}

// The satellite's pad on the target net (the last such), else its first pad on a net that
// is not ground, else pad 0.
std::size_t pinPadOf(const Run& run, const Part& sat, const std::string& targetNet) {
    // Counts down with an unsigned index: the test comes before the decrement, so index 0 is still
    // visited and the loop does not wrap. The final 0 is also returned for a part without pads, so
    // callers check it against the pad count.
    if (!targetNet.empty())
        for (std::size_t i = sat.pads.size(); i-- > 0;)
            if (sat.pads[i].net == targetNet) return i;
    for (std::size_t i = 0; i < sat.pads.size(); ++i)
        if (!sat.pads[i].net.empty() && run.board.netKind(sat.pads[i].net) != "ground") return i;
    return 0;
}

// Without an anchor: the centre of every pad on the satellite's nets that are not ground,
// else its block's region's centre.
void aimLoose(const Run& run, const Part& sat, int block, SatelliteAim& aim) {
    double sx = 0, sy = 0;
    int n = 0;
    for (const AIPcbMetrics::Pad& pad : sat.pads) {
        if (pad.net.empty() || run.board.netKind(pad.net) == "ground") continue;
        const auto it = run.netPads.find(pad.net);
        if (it == run.netPads.end()) continue;
        // Every pad weighs the same, so a net with many pads pulls the aim harder than one with
        // two.
        for (const PadAt& p : it->second) sx += p.x, sy += p.y, ++n;
    }
    if (n > 0) {
        aim.tx = sx / n, aim.ty = sy / n;
    } else {
        const Region reg = regionOf(run, block);
        aim.tx = (reg.x0 + reg.x1) / 2, aim.ty = (reg.y0 + reg.y1) / 2;
    }
}

// The block's most common turn of its satellites so far (else the satellite's own, snapped),
// then the half turn, then the quarters.
std::array<double, 4> preferredTurns(const Run& run, int block, double r) {
    int h;
    if (block >= 0 && static_cast<std::size_t>(block) < run.tally.size() && !run.tally[block].empty()) {
        int count = -1;
        h = 0;
        // The strict comparison keeps the first of equally common turns.
        for (const auto& [angle, c] : run.tally[block])
            if (c > count) count = c, h = angle;
    } else {
        h = static_cast<int>(std::lround(r)) % 180;
    }
    // `h` is below 180, so its half turn needs no wrapping. For 90 the order is 90, 270, 180, 0.
    return {static_cast<double>(h), static_cast<double>(h + 180), static_cast<double>((h + 90) % 360),
            static_cast<double>((h + 270) % 360)};
}

// The cheapest pose in line with a two-pad part of the block within 8 mm of the aim, slid
// along the line in quarter-millimetre steps.
Best onPassiveLine(const Run& run, const Part& sat, int block, const SatelliteAim& aim,
                   const std::array<double, 4>& prefer) {
    const double gap = run.options.satelliteClearanceMm;
    const double tx = aim.tx, ty = aim.ty;
    Best line;
    // Looks for neighbours to line up with: live items of the same block that have two pads. All
    // of them are tried and the cheapest fit over all lines is returned, so the first match does
    // not end the search.
    for (const Space::Item& item : run.space.items) {
        if (item.dead) continue;
        const auto b = run.model.blockOf.find(item.ref);
        if (b == run.model.blockOf.end() || static_cast<int>(b->second) != block) continue;
        const Part* passive = partOf(run, item.ref);
        if (!passive || passive->pads.size() != 2) continue;
        const double icx = (item.x0 + item.x1) / 2, icy = (item.y0 + item.y1) / 2;
        if (std::hypot(icx - tx, icy - ty) > 8) continue;
        for (double rot : prefer) {
            const AIGeom::Bounds lb = localBox(sat, rot);
            for (int k = -24; k <= 24; ++k) {
                // One spot shares the neighbour's y and slides along x, the other shares its x and
                // slides along y. With 24 steps of 0.25 mm the slide reaches 6 mm either side of
                // the aim.
                const double spots[2][2] = {{tx + 0.25 * k, icy}, {icx, ty + 0.25 * k}};
                for (const auto& spot : spots) {
                    const double ox = spot[0] - (lb.minX + lb.maxX) / 2, oy = spot[1] - (lb.minY + lb.maxY) / 2;
                    if (!fitsAt(run, sat, ox, oy, rot, gap, 0)) continue;
                    line.offer(wireAt(run, sat, ox, oy, rot) + std::hypot(spot[0] - tx, spot[1] - ty), ox, oy, rot);
                }
            }
        }
    }
    return line;
}

// The free spot nearest the aim with the least wire: fine rings, then coarse ones.
Best nearestFreeSatellite(const Run& run, const Part& sat, const SatelliteAim& aim,
                          const std::array<double, 4>& prefer) {
    const double gap = run.options.satelliteClearanceMm;
    Best spot;
    auto tryAt = [&](double x, double y) {
        bool any = false;
        for (double rot : prefer)
            if (fitsAt(run, sat, x, y, rot, gap, 0)) {
                spot.offer(wireAt(run, sat, x, y, rot), x, y, rot);
                any = true;
            }
        return any;
    };
    // The fine search covers 12 mm round the aim. Only if nothing fits there do the coarse rings
    // run, out to 60 mm, with the same clearance.
    if (!ringSearch(aim.tx, aim.ty, 0.25, 12, 4, tryAt)) ringSearch(aim.tx, aim.ty, 0.75, 60, 1 / 0.75, tryAt);
    return spot;
}

} // namespace

// Lower numbers are placed first and so get the spots nearest the anchor. A role not in the list,
// "near" included, gets 9 and comes last.
int rolePriority(const std::string& role) {
    static const char* const order[] = {"loop", "decoupling", "power", "crystal", "load",
                                        "esd",  "series",     "pull",  "led"};
    for (int i = 0; i < 9; ++i)
        if (role == order[i]) return i;
    return 9;
}

const char* sideName(int side) {
    static const char* const names[] = {"left", "right", "top", "bottom"};
    return side >= 0 && side < 4 ? names[side] : "";
}

// Gives the order of placing: by role, then with each follower moved behind its lead, because
// `aimAtAnchor` can aim at a lead only once that lead has a pose.
std::vector<std::string> satelliteOrder(const Cluster& cluster) {
    std::vector<std::string> list = cluster.satellites;
    auto roleOf = [&](const std::string& s) {
        const auto it = cluster.roles.find(s);
        return it == cluster.roles.end() ? std::string("near") : it->second;
    };
    std::stable_sort(list.begin(), list.end(), [&](const std::string& a, const std::string& b) {
        return rolePriority(roleOf(a)) < rolePriority(roleOf(b));
    });
    // Each satellite moves behind its lead at most once, so a cycle of leads ends.
    std::set<std::string> moved;
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 0; i < list.size() && !again; ++i) {
            const auto lead = cluster.leads.find(list[i]);
            if (lead == cluster.leads.end() || moved.count(list[i])) continue;
            // Searches after position `i` only: a lead that already comes earlier, or is not in
            // the list, needs no move.
            const auto at = std::find(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, list.end(), lead->second);
            if (at == list.end()) continue;
            const std::string s = list[i];
            const std::size_t target = static_cast<std::size_t>(at - list.begin());
            // Erasing shifts the lead one place down, so inserting at its old index lands just
            // behind it. In a, b, c with a following c, the result is b, c, a.
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(target), s);
            moved.insert(s);
            again = true;
        }
    }
    return list;
}

// Tries three ways in turn: a row beside the anchor, the line of a two-pad part of the block, the
// nearest free spot. Returns false when none has room and commits nothing then; the caller records
// the part as unplaced.
bool placeSatellite(Run& run, std::size_t ci, const std::string& ref, int block) {
    const Cluster& cluster = run.model.clusters[ci];
    const Part* satPart = partOf(run, ref);
    if (!satPart) return false;
    const Part& sat = *satPart;
    const auto roleIt = cluster.roles.find(ref);
    const std::string role = roleIt == cluster.roles.end() ? "near" : roleIt->second;

    SatelliteAim aim;
    readAnchor(run, cluster, aim);
    if (aim.anchor) aimAtAnchor(run, cluster, ref, role, sat, aim);
    aim.pinPad = pinPadOf(run, sat, aim.targetNet);
    const double r = snapQuarter(sat.rotation);
    // Rows try the part's own turn first; the two later searches start from the block's most
    // common turn instead.
    const double quarters[4] = {r, norm360(r + 90), norm360(r + 180), norm360(r + 270)};
    if (aim.anchor &&
        layInRows(run, cluster, sat, aim.anchor, aim.ab, aim.tx, aim.ty, aim.pinPad, quarters, role, block))
        return true;
    // With an anchor whose sides are full, the aim found above is kept, so the searches below
    // still stay close to the pin.
    if (!aim.anchor) aimLoose(run, sat, block, aim);

    const std::array<double, 4> prefer = preferredTurns(run, block, r);
    const std::string& name = blockName(run, block);
    const Best line = onPassiveLine(run, sat, block, aim, prefer);
    if (line.found) {
        commitSatellite(run, sat, line.pose, block,
                        aim.anchor
                            ? role + " of " + cluster.anchor + ", its sides full: on the line of a passive of the block"
                            : "loose in " + name + ": on the line of a passive of the block");
        return true;
    }
    const Best spot = nearestFreeSatellite(run, sat, aim, prefer);
    if (spot.found) {
        commitSatellite(run, sat, spot.pose, block,
                        aim.anchor ? role + " of " + cluster.anchor + ", its sides full: nearest free spot"
                                   : "loose in " + name + ": nearest free spot to what it joins");
        return true;
    }
    return false;
}

// Places the clusters one by one, the highest score first, each anchor before its satellites.
// Scores are worked out again every round, so the choice uses the state of the run at that moment.
// Clusters with a negative block number are left out.
void placeClusters(Run& run) {
    std::vector<std::size_t> remaining;
    for (std::size_t c = 0; c < run.model.clusters.size(); ++c)
        if (run.blockOfCluster[c] >= 0) remaining.push_back(c);
    while (!remaining.empty()) {
        std::size_t pick = 0;
        // Starts below 0 so that a cluster without an anchor, which scores 0, can still be picked;
        // otherwise the pick would rest on the initial index. On equal scores the lower cluster
        // index wins, as erasing keeps the list in order.
        long long best = -1;
        for (std::size_t i = 0; i < remaining.size(); ++i) {
            long long score;
            clusterScore(run, run.model.clusters[remaining[i]], score);
            if (score > best) best = score, pick = i;
        }
        const std::size_t ci = remaining[pick];
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(pick));
        const Cluster& cluster = run.model.clusters[ci];
        const int block = run.blockOfCluster[ci];
        if (!cluster.anchor.empty() && toPlace(run, cluster.anchor)) placeAnchor(run, cluster, block);
        for (const std::string& s : satelliteOrder(cluster)) {
            if (!toPlace(run, s)) continue;
            // A satellite without room gets a blank pose and the loop goes on, so one failure does
            // not hold up the rest of the cluster.
            if (!placeSatellite(run, ci, s, block)) run.poses[s] = Pose{};
        }
    }
}

} // namespace AIPlace::detail

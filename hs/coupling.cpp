/*
 * Finds where tracks of one layer run side by side and turns those parallel runs into near-end and
 * far-end crosstalk sums, with gap and nearest-track queries on the same geometry. A design is
 * flattened once into an index of items with centre-line boxes, net ids and a grid per layer.
 * Control then goes from a victim segment to a coarse candidate search, to the exact parallel
 * test, and finally to a solver callback whose results are summed per aggressor net. Index items
 * point at the design's own segments, so the design must outlive the index and its segment lists
 * must stay unchanged while it is used.
 */
#include "hs/coupling.h"

#include "hs/units.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace HS::Coupling {

namespace {

// NaN fails both tests and gives 0, so it can't count as a crossing in centreDistance.
int sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

double segLength(const Segment& s) { return std::hypot(s.x1 - s.x0, s.y1 - s.y0); }

// Distance from (px, py) to the segment, with the closest point of the segment.
double pointToSegment(double px, double py, const Segment& s, double& cx, double& cy) {
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const double len2 = dx * dx + dy * dy;
    // The projection of the point on the segment, as a fraction of its length; a zero-length
    // segment uses its start. For (0,0)-(10,0) and the point (12,3), t is 1.2, clamped to 1, so
    // the closest point is (10,0) and the distance about 3.6.
    double t = len2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    cx = s.x0 + t * dx;
    cy = s.y0 + t * dy;
    return std::hypot(px - cx, py - cy);
}

// Centre-line distance of a and b and the point of a closest to b.
double centreDistance(const Segment& a, const Segment& b, double& x, double& y) {
    const double adx = a.x1 - a.x0, ady = a.y1 - a.y0, bdx = b.x1 - b.x0, bdy = b.y1 - b.y0;
    // Each sign tells on which side of one segment's line an end of the other lies. Both products
    // are -1 only for a true crossing; a touching or collinear end gives a 0 and is left to the
    // end-point distances below.
    const int s1 = sign(adx * (b.y0 - a.y0) - ady * (b.x0 - a.x0));
    const int s2 = sign(adx * (b.y1 - a.y0) - ady * (b.x1 - a.x0));
    const int s3 = sign(bdx * (a.y0 - b.y0) - bdy * (a.x0 - b.x0));
    const int s4 = sign(bdx * (a.y1 - b.y0) - bdy * (a.x1 - b.x0));
    if (s1 * s2 == -1 && s3 * s4 == -1) {
        x = (a.x0 + a.x1) / 2;
        y = (a.y0 + a.y1) / 2;
        return 0;
    }
    // Two segments that don't cross are closest at an end of one of them, so four end-point
    // distances are enough. On a tie the earlier offer stays.
    double best = 1e30;
    double cx = 0, cy = 0;
    const auto offer = [&](double d, double px, double py) {
        if (d < best) {
            best = d;
            x = px;
            y = py;
        }
    };
    // The distance first: the closest point it writes is read after it.
    double d = pointToSegment(b.x0, b.y0, a, cx, cy);
    offer(d, cx, cy);
    d = pointToSegment(b.x1, b.y1, a, cx, cy);
    offer(d, cx, cy);
    // Here the tested point is itself the point of a, so what is written to cx and cy, a point of
    // b, is not used.
    offer(pointToSegment(a.x0, a.y0, b, cx, cy), a.x0, a.y0);
    offer(pointToSegment(a.x1, a.y1, b, cx, cy), a.x1, a.y1);
    return best;
}

struct Box {
    double x0, y0, x1, y1;
};

// The box of the centre line without the track width; callers add the half widths to the distance
// they test or search with.
Box boxOf(const Segment& s) {
    return {std::min(s.x0, s.x1), std::min(s.y0, s.y1), std::max(s.x0, s.x1), std::max(s.y0, s.y1)};
}

// True when b lies farther than v from a in x or in y.
bool apart(const Box& a, const Box& b, double v) {
    return b.x0 > a.x1 + v || b.x1 < a.x0 - v || b.y0 > a.y1 + v || b.y1 < a.y0 - v;
}

// The other segments of one layer sorted by their left edge, for a range search in x.
struct Bucket {
    // Sorted before use; the index breaks ties and leads back to the segment and its box.
    std::vector<std::pair<double, std::size_t>> byLeft;  // (box x0, index)
    double maxWidth = 0;    // largest track width
    double maxExtent = 0;   // largest box width in x
};

// A victim segment's direction, box and the farthest gap that still counts.
struct Along {
    bool usable = false;
    double len = 0, ux = 0, uy = 0, gap = 0;
    Box box{};
};

Along alongOf(const Segment& p, const std::function<double(int)>& maxGap) {
    Along a;
    a.len = segLength(p);
    // Written as a negated comparison so that a NaN length is refused too. The unit direction
    // below divides by this length.
    if (!(a.len >= 1e-6)) return a;
    a.usable = true;
    // Without a callback the largest gap that counts is 1 mm.
    a.gap = maxGap ? maxGap(p.layer) : 0.001;
    a.box = boxOf(p);
    a.ux = (p.x1 - p.x0) / a.len;
    a.uy = (p.y1 - p.y0) / a.len;
    return a;
}

// Appends the parallel run of victim segment p beside r (of box rb), when there is one.
void runBeside(const Segment& p, const Along& a, const Segment& r, const Box& rb, double sinLimit, std::vector<Run>& out) {
    // The caller must already have dropped r when it is shorter than 1e-6, because its direction
    // is found by dividing by its length.
    if (r.net == p.net) return;
    // Turns the edge-to-edge limit into a centre-line distance: two 0.2 mm tracks with a 1 mm
    // limit may lie 1.2 mm apart.
    const double v = (p.width + r.width) / 2 + a.gap;
    if (apart(a.box, rb, v)) return;
    const double rl = segLength(r);
    const double rx = (r.x1 - r.x0) / rl, ry = (r.y1 - r.y0) / rl;
    // The cross product of two unit vectors is the sine of their angle. Its absolute value lets
    // tracks drawn in opposite directions pass as parallel.
    if (std::fabs(a.ux * ry - a.uy * rx) > sinLimit) return;
    // Both ends of r projected on p, as lengths from p's start. With p from 0 to 10 and r drawn
    // from 12 back to 4, t0 is 12 and t1 is 4; the overlap is 4 to 10, so the run is 6 long with
    // its middle at 7.
    const double t0 = (r.x0 - p.x0) * a.ux + (r.y0 - p.y0) * a.uy;
    const double t1 = (r.x1 - p.x0) * a.ux + (r.y1 - p.y0) * a.uy;
    const double from = std::max(std::min(t0, t1), 0.0), to = std::min(std::max(t0, t1), a.len);
    // Tracks that merely follow one another end to end have no overlap and give no run.
    if (!(to - from > 1e-6)) return;
    const double mid = (from + to) / 2;
    const double mx = p.x0 + a.ux * mid, my = p.y0 + a.uy * mid;
    // Perpendicular distance from the middle of the overlap to the line through r. For slightly
    // skewed tracks that don't cross, this is the mean distance over the run, not the smallest.
    const double dist = std::fabs((mx - r.x0) * ry - (my - r.y0) * rx);
    const double gap = dist - (p.width + r.width) / 2;
    // The box test was coarse, so the gap is checked again. A negative gap, meaning overlapping
    // copper, still passes here and is dropped in crosstalkOfRuns.
    if (gap > a.gap) return;
    out.push_back({p.id, r.id, r.net, p.layer, to - from, gap, p.width, r.width, mx, my});
}

bool finite(const Box& b) {
    return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1);
}

// The grid of one layer's items: cells about twice the mean item pitch, at most a few per item.
void fillGrid(const std::vector<Index::Item>& items, const std::vector<std::uint32_t>& mine, Index::Grid& g) {
    Box all{1e300, 1e300, -1e300, -1e300};
    std::size_t boxed = 0;
    for (std::uint32_t k : mine) {
        const Index::Item& it = items[k];
        if (!finite({it.x0, it.y0, it.x1, it.y1})) continue;
        all = {std::min(all.x0, it.x0), std::min(all.y0, it.y0), std::max(all.x1, it.x1), std::max(all.y1, it.y1)};
        ++boxed;
    }
    if (boxed == 0) {
        // With no finite box there is no extent to divide, so the layer gets no cells and near
        // returns these items for each query.
        g.everywhere = mine;
        return;
    }
    const double w = std::max(all.x1 - all.x0, 1e-9), h = std::max(all.y1 - all.y0, 1e-9);
    // The root of area per item is the mean pitch: 81 items on 9 by 9 mm give 1 mm, so 2 mm cells
    // and 5 by 5 of them. The w / 4096 and h / 4096 terms keep a long, thin layer from needing a
    // huge number of cells, and the last term keeps the divisor above zero.
    g.cell = std::max({2 * std::sqrt(w * h / static_cast<double>(boxed)), w / 4096, h / 4096, 1e-7});
    g.x0 = all.x0;
    g.y0 = all.y0;
    // Adding 1 makes room for the far border, which would otherwise fall just past the last cell;
    // the cap holds when the cell is exactly w / 4096.
    g.nx = static_cast<int>(std::min(4096.0, std::floor(w / g.cell) + 1));
    g.ny = static_cast<int>(std::min(4096.0, std::floor(h / g.cell) + 1));
    g.cells.assign(static_cast<std::size_t>(g.nx) * static_cast<std::size_t>(g.ny), {});
    const auto column = [&](double x) { return std::clamp(static_cast<int>(std::floor((x - g.x0) / g.cell)), 0, g.nx - 1); };
    const auto row = [&](double y) { return std::clamp(static_cast<int>(std::floor((y - g.y0) / g.cell)), 0, g.ny - 1); };
    for (std::uint32_t k : mine) {
        const Index::Item& it = items[k];
        if (!finite({it.x0, it.y0, it.x1, it.y1})) {
            g.everywhere.push_back(k);
            continue;
        }
        // An item is entered in each cell its box meets, so a long track appears many times; near
        // removes the repeats.
        for (int j = row(it.y0); j <= row(it.y1); ++j)
            for (int i = column(it.x0); i <= column(it.x1); ++i)
                g.cells[static_cast<std::size_t>(j) * static_cast<std::size_t>(g.nx) + static_cast<std::size_t>(i)].push_back(k);
    }
}

} // namespace

// Gives -1 for a net the index has not seen; real ids start at 0.
int Index::idOf(const std::string& net) const {
    const auto it = ids.find(net);
    return it == ids.end() ? -1 : it->second;
}

// Replaces out with item numbers in ascending order, without repeats. The result is a superset of
// what lies within reach, so callers must still test the exact geometry. An unknown layer gives an
// empty list.
void Index::near(int layer, double x0, double y0, double x1, double y1, double reach, std::vector<std::uint32_t>& out) const {
    out.clear();
    const auto it = layers.find(layer);
    if (it == layers.end()) return;
    const Grid& g = it->second;
    out = g.everywhere;
    if (g.cells.empty()) return;
    const Box q{x0 - reach, y0 - reach, x1 + reach, y1 + reach};
    if (!finite(q)) {
        // A box that isn't finite can't be turned into cell numbers, so the whole layer is
        // returned.
        for (const auto& cell : g.cells) out.insert(out.end(), cell.begin(), cell.end());
    } else {
        // One cell more on each side, against rounding at the cell borders.
        const auto cellOf = [&](double v, double origin, int n) {
            // Clamped while still a double, because converting NaN or an out-of-range value to int
            // is undefined. A query wholly left of the grid gives -1, which the widening below
            // turns into column 0 alone.
            const double c = std::floor((v - origin) / g.cell);
            return static_cast<int>(std::clamp(c, -1.0, static_cast<double>(n)));
        };
        const int i0 = std::max(cellOf(q.x0, g.x0, g.nx) - 1, 0), i1 = std::min(cellOf(q.x1, g.x0, g.nx) + 1, g.nx - 1);
        const int j0 = std::max(cellOf(q.y0, g.y0, g.ny) - 1, 0), j1 = std::min(cellOf(q.y1, g.y0, g.ny) + 1, g.ny - 1);
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
                const auto& cell = g.cells[static_cast<std::size_t>(j) * static_cast<std::size_t>(g.nx) + static_cast<std::size_t>(i)];
                out.insert(out.end(), cell.begin(), cell.end());
            }
    }
    // Sorting brings equal numbers together for unique and restores item order, so that runs come
    // out in a repeatable order whatever the cell layout.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

Index indexOf(const Design& design) {
    Index index;
    const auto idOf = [&](const std::string& name) {
        // Ids are dense and given in order of first sight; emplace leaves a known name's id as it
        // is.
        return index.ids.emplace(name, static_cast<int>(index.ids.size())).first->second;
    };
    std::size_t count = design.neighbours.size();
    for (const Net& n : design.nets) count += n.segments.size();
    index.items.reserve(count);
    std::vector<char> quiet;
    std::map<int, std::vector<std::uint32_t>> byLayer;
    const auto add = [&](const Segment& s, int owner) {
        Index::Item item;
        item.segment = &s;
        const Box b = boxOf(s);
        item.x0 = b.x0;
        item.y0 = b.y0;
        item.x1 = b.x1;
        item.y1 = b.y1;
        item.order = static_cast<std::uint32_t>(index.items.size());
        item.net = idOf(s.net);
        // The table runs parallel to the ids. Since idOf adds at most one id and each call is
        // followed by this check, one push_back keeps them level, and isQuiet is asked once per
        // net name.
        if (static_cast<std::size_t>(item.net) >= quiet.size()) quiet.push_back(design.isQuiet(s.net) ? 1 : 0);
        item.quiet = quiet[static_cast<std::size_t>(item.net)] != 0;
        item.owner = owner;
        // The largest finite coordinate magnitude; an infinite or NaN coordinate would spoil it
        // for the whole index.
        for (double c : {b.x0, b.y0, b.x1, b.y1})
            if (std::isfinite(c)) index.span = std::max(index.span, std::fabs(c));
        byLayer[s.layer].push_back(item.order);
        index.items.push_back(item);
    };
    // Neighbour segments belong to no net of the design's list, hence owner -1; they come first in
    // item order.
    for (const Segment& s : design.neighbours) add(s, -1);
    for (const Net& n : design.nets) {
        if (n.segments.empty()) continue;
        // The owner is the net that lists the segment, while item.net comes from the segment's own
        // net name. The two may differ, which is why crosstalk checks both for the victim.
        const int owner = idOf(n.name);
        if (static_cast<std::size_t>(owner) >= quiet.size()) quiet.push_back(design.isQuiet(n.name) ? 1 : 0);
        for (const Segment& s : n.segments) add(s, owner);
    }
    for (const auto& [layer, mine] : byLayer) {
        Index::Grid& g = index.layers[layer];
        // The indexed runs needs the widest track to set its search reach, as the boxes hold
        // centre lines only.
        for (std::uint32_t k : mine) g.maxWidth = std::max(g.maxWidth, index.items[k].segment->width);
        fillGrid(index.items, mine, g);
    }
    return index;
}

// Negative when the copper overlaps. The point is on a's centre line, and either pointer may be
// null.
double edgeGap(const Segment& a, const Segment& b, double* x, double* y) {
    double px = 0, py = 0;
    const double d = centreDistance(a, b, px, py);
    if (x) *x = px;
    if (y) *y = py;
    return d - (a.width + b.width) / 2;
}

std::vector<Run> runs(const std::vector<Segment>& victim, const std::vector<Segment>& others,
                      const std::function<double(int)>& maxGap, double angleDegrees) {
    std::vector<Run> out;
    const double sinLimit = std::sin(angleDegrees * kPi / 180);
    std::vector<Box> boxes(others.size());
    std::unordered_map<int, Bucket> buckets;
    for (std::size_t i = 0; i < others.size(); ++i) {
        const Segment& r = others[i];
        // Too short a segment enters no bucket, so its unset box is never read.
        if (!(segLength(r) >= 1e-6)) continue;
        boxes[i] = boxOf(r);
        Bucket& b = buckets[r.layer];
        b.byLeft.emplace_back(boxes[i].x0, i);
        b.maxWidth = std::max(b.maxWidth, r.width);
        b.maxExtent = std::max(b.maxExtent, boxes[i].x1 - boxes[i].x0);
    }
    for (auto& [layer, b] : buckets) std::sort(b.byLeft.begin(), b.byLeft.end());

    std::vector<std::size_t> candidates;
    for (const Segment& p : victim) {
        const Along a = alongOf(p, maxGap);
        if (!a.usable) continue;
        const auto it = buckets.find(p.layer);
        if (it == buckets.end()) continue;
        const Bucket& bucket = it->second;
        // Every segment within reach has its left edge in this window; the exact test follows.
        const double reach = (p.width + bucket.maxWidth) / 2 + a.gap;
        // A segment can start left of the window and still reach into it, by at most the widest
        // box. For a victim box from 10 to 20, reach 1 and widest box 5, left edges from 4 to 21
        // are taken.
        const auto lo = std::lower_bound(bucket.byLeft.begin(), bucket.byLeft.end(),
                                         std::make_pair(a.box.x0 - reach - bucket.maxExtent, std::size_t{0}));
        // The index part is larger than any real one, so a segment whose left edge lies exactly on
        // the limit is kept.
        const auto hi = std::upper_bound(bucket.byLeft.begin(), bucket.byLeft.end(),
                                         std::make_pair(a.box.x1 + reach, others.size()));
        candidates.clear();
        for (auto c = lo; c < hi; ++c) candidates.push_back(c->second);
        // Back to the order of others, so the runs are listed by victim segment and then by input
        // order, not by position.
        std::sort(candidates.begin(), candidates.end());
        for (std::size_t idx : candidates) runBeside(p, a, others[idx], boxes[idx], sinLimit, out);
    }
    return out;
}

std::vector<Run> runs(const std::vector<Segment>& victim, const Index& index,
                      const std::function<bool(const Index::Item&)>& use, const std::function<double(int)>& maxGap,
                      double angleDegrees) {
    std::vector<Run> out;
    const double sinLimit = std::sin(angleDegrees * kPi / 180);
    std::vector<std::uint32_t> candidates;
    for (const Segment& p : victim) {
        const Along a = alongOf(p, maxGap);
        if (!a.usable) continue;
        const auto it = index.layers.find(p.layer);
        if (it == index.layers.end()) continue;
        // Uses the layer's widest track because the candidate's own width isn't known yet;
        // runBeside then applies the real one.
        const double reach = (p.width + it->second.maxWidth) / 2 + a.gap;
        index.near(p.layer, a.box.x0, a.box.y0, a.box.x1, a.box.y1, reach, candidates);
        for (std::uint32_t k : candidates) {
            const Index::Item& item = index.items[k];
            // The length test protects the division in runBeside. An empty use accepts each item.
            if (!(segLength(*item.segment) >= 1e-6) || (use && !use(item))) continue;
            runBeside(p, a, *item.segment, {item.x0, item.y0, item.x1, item.y1}, sinLimit, out);
        }
    }
    return out;
}

Nearest nearest(const std::vector<Segment>& victim, const std::vector<Segment>& others) {
    Nearest best;
    if (victim.empty() || others.empty()) return best;
    for (const Segment& p : victim) {
        const Box pb = boxOf(p);
        for (const Segment& r : others) {
            if (r.layer != p.layer || r.net == p.net) continue;
            // Once a gap is known, a segment whose box is farther away than that can't beat it,
            // which spares the exact distance. Pads and quiet nets take part here, unlike in
            // crosstalk.
            if (best.found && apart(pb, boxOf(r), (p.width + r.width) / 2 + best.gap)) continue;
            double x = 0, y = 0;
            const double gap = centreDistance(p, r, x, y) - (p.width + r.width) / 2;
            // On equal gaps the first one found stays, so the result follows the input order.
            if (best.found && !(gap < best.gap)) continue;
            best = {true, gap, r.net, r.id, r.pad, x, y, p.layer, p.width};
        }
    }
    return best;
}

namespace {

Result crosstalkOfRuns(const Inputs& in, const std::vector<Run>& found);

} // namespace

Result crosstalk(const Inputs& in, const Net& victim) {
    if (!in.design) return crosstalkOfRuns(in, {});
    // Builds an index of the whole design for one victim; with many victims, build it once and use
    // the overload below.
    return crosstalk(in, victim, indexOf(*in.design));
}

// The index must come from the same design as in.design, since net names are looked up in both.
Result crosstalk(const Inputs& in, const Net& victim, const Index& index) {
    if (!in.design) return crosstalkOfRuns(in, {});
    const Design& d = *in.design;
    std::string partner;
    // The other half of a differential pair is no aggressor to its partner, so its net is left out
    // below.
    if (const Pair* pair = d.pairOf(victim.name)) partner = pair->p == victim.name ? pair->n : pair->p;
    const int self = index.idOf(victim.name);
    // Stays -1 for a net without a pair or a partner without an id, and the filter then excludes
    // no partner.
    const int other = partner.empty() ? -1 : index.idOf(partner);
    const auto use = [&](const Index::Item& item) {
        if (item.segment->pad || item.quiet) return false;
        if (self >= 0 && (item.owner == self || item.net == self)) return false;
        return other < 0 || item.net != other;
    };
    return crosstalkOfRuns(in, runs(victim.segments, index, use, in.maxGap, 15));
}

namespace {

Result crosstalkOfRuns(const Inputs& in, const std::vector<Run>& found) {
    Result res;
    // Sums over one aggressor's runs, each weighted by run length; kb and tau become means when
    // divided by the total length, while delta stays a delay difference over the whole coupling.
    struct Acc {
        double total = 0, kb = 0, tau = 0, delta = 0, minGap = 1e30, longest = 0, x = 0, y = 0;
        int layer = -1;
        bool inhomogeneous = false;
    };
    std::map<std::string, Acc> acc;
    std::string solverMethod;
    for (const Run& run : found) {
        // Touching or overlapping copper has no gap to solve for, and without a solver no run
        // contributes.
        if (!(run.gap > 0) || !in.solve) continue;
        LineResult r;
        if (!in.solve(run.layer, run.victim_width, run.gap, r) || !r.zeven.ok() || !r.zodd.ok()) continue;
        const double ze = r.zeven.value, zo = r.zodd.value, te = r.delay_even, to = r.delay_odd;
        Acc& a = acc[run.aggressor_net];
        a.total += run.length;
        // Backward coupling of this cross-section: 60 and 40 ohm give 20 / 200 = 0.1. Weighted by
        // length, 10 mm at 0.1 and 30 mm at 0.02 average to 0.04.
        a.kb += (ze - zo) / (2 * (ze + zo)) * run.length;
        a.tau += (te + to) / 2 * run.length;
        a.delta += std::fabs(te - to) * run.length;
        // Even and odd delays within 0.1 % count as equal, so far-end noise isn't reported as
        // unknown over a rounding difference.
        if (std::fabs(te - to) > 0.001 * to) a.inhomogeneous = true;
        a.minGap = std::min(a.minGap, run.gap);
        // The place reported for an aggressor is the middle of its longest solved run.
        if (run.length > a.longest) {
            a.longest = run.length;
            a.layer = run.layer;
            a.x = run.x;
            a.y = run.y;
        }
        res.uncertainty = std::max({res.uncertainty, r.zeven.uncertainty, r.zodd.uncertainty});
        if (solverMethod.empty()) solverMethod = r.zodd.method;
    }
    for (const auto& [net, a] : acc) {
        Aggressor g;
        g.net = net;
        g.coupled_length = a.total;
        g.min_gap = a.minGap;
        g.kb = a.total > 0 ? a.kb / a.total : 0;
        g.layer = a.layer;
        g.x = a.x;
        g.y = a.y;
        g.rise = in.riseOf ? in.riseOf(net) : 0;
        if (g.rise > 0) {
            // Far-end noise grows with the delay difference against the rise time: 20 ps over a
            // 100 ps edge gives 0.1. It is capped at half the swing.
            g.fext = std::min(a.delta / (2 * g.rise), 0.5);
            const double tau = a.total > 0 ? a.tau / a.total : 0;
            // Near-end noise stops growing once the round trip along the coupling takes as long as
            // the edge. At 100 ps and 6 ns/m that length is 8.33 mm, so a 5 mm coupling gives 0.6
            // of kb.
            const double ls = tau > 0 ? g.rise / (2 * tau) : 0;
            g.next = a.total > 0 && tau > 0 && ls > 0 ? g.kb * std::min(a.total / ls, 1.0) : g.kb;
        } else {
            // Without a rise time the saturated kb stands as an upper limit. The far-end value
            // can't be computed and counts as 0, flagged as unknown if any run had differing
            // delays.
            g.next = g.kb;
            g.fext = 0;
            res.next_upper_bound = true;
            if (a.inhomogeneous) res.fext_known = false;
        }
        res.next += g.next;
        res.fext += g.fext;
        res.aggressors.push_back(g);
    }
    // Worst first; equal keys by net name, so every run lists them alike.
    std::stable_sort(res.aggressors.begin(), res.aggressors.end(), [](const Aggressor& a, const Aggressor& b) {
        const double ka = std::max(a.next, a.fext), kb = std::max(b.next, b.fext);
        if (ka != kb) return ka > kb;
        return a.net < b.net;
    });
    res.method = "Coupled-line even/odd modes per parallel run (" +
                 (solverMethod.empty() ? std::string("closed form") : solverMethod) +
                 "); NEXT = kb x min(1, L / (tr / 2 tpd)), FEXT = |td_even - td_odd| / (2 tr)";
    res.assumptions = {"every aggressor switches at once, the same way (worst case)",
                       "lines matched at both ends; lossless; a linear ramp edge",
                       "runs within 15 degrees of parallel count; crossings and pads do not",
                       "ground and supply nets are quiet (no aggressor)"};
    return res;
}

} // namespace

} // namespace HS::Coupling

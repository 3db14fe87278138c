#include "hs/coupling.h"

#include "hs/units.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace HS::Coupling {

namespace {

int sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

double segLength(const Segment& s) { return std::hypot(s.x1 - s.x0, s.y1 - s.y0); }

// Distance from (px, py) to the segment, with the closest point of the segment.
double pointToSegment(double px, double py, const Segment& s, double& cx, double& cy) {
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    cx = s.x0 + t * dx;
    cy = s.y0 + t * dy;
    return std::hypot(px - cx, py - cy);
}

// Centre-line distance of a and b and the point of a closest to b.
double centreDistance(const Segment& a, const Segment& b, double& x, double& y) {
    const double adx = a.x1 - a.x0, ady = a.y1 - a.y0, bdx = b.x1 - b.x0, bdy = b.y1 - b.y0;
    const int s1 = sign(adx * (b.y0 - a.y0) - ady * (b.x0 - a.x0));
    const int s2 = sign(adx * (b.y1 - a.y0) - ady * (b.x1 - a.x0));
    const int s3 = sign(bdx * (a.y0 - b.y0) - bdy * (a.x0 - b.x0));
    const int s4 = sign(bdx * (a.y1 - b.y0) - bdy * (a.x1 - b.x0));
    if (s1 * s2 == -1 && s3 * s4 == -1) {
        x = (a.x0 + a.x1) / 2;
        y = (a.y0 + a.y1) / 2;
        return 0;
    }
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
    offer(pointToSegment(a.x0, a.y0, b, cx, cy), a.x0, a.y0);
    offer(pointToSegment(a.x1, a.y1, b, cx, cy), a.x1, a.y1);
    return best;
}

struct Box {
    double x0, y0, x1, y1;
};

Box boxOf(const Segment& s) {
    return {std::min(s.x0, s.x1), std::min(s.y0, s.y1), std::max(s.x0, s.x1), std::max(s.y0, s.y1)};
}

// True when b lies farther than v from a in x or in y.
bool apart(const Box& a, const Box& b, double v) {
    return b.x0 > a.x1 + v || b.x1 < a.x0 - v || b.y0 > a.y1 + v || b.y1 < a.y0 - v;
}

// The other segments of one layer sorted by their left edge, for a range search in x.
struct Bucket {
    std::vector<std::pair<double, std::size_t>> byLeft;  // (box x0, index)
    double maxWidth = 0;    // largest track width
    double maxExtent = 0;   // largest box width in x
};

} // namespace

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
        const double len = segLength(p);
        if (!(len >= 1e-6)) continue;
        const double g = maxGap ? maxGap(p.layer) : 0.001;
        const auto it = buckets.find(p.layer);
        if (it == buckets.end()) continue;
        const Bucket& bucket = it->second;
        const Box pb = boxOf(p);
        const double ux = (p.x1 - p.x0) / len, uy = (p.y1 - p.y0) / len;
        // Every segment within reach has its left edge in this window; the exact test follows.
        const double reach = (p.width + bucket.maxWidth) / 2 + g;
        const auto lo = std::lower_bound(bucket.byLeft.begin(), bucket.byLeft.end(),
                                         std::make_pair(pb.x0 - reach - bucket.maxExtent, std::size_t{0}));
        const auto hi = std::upper_bound(bucket.byLeft.begin(), bucket.byLeft.end(),
                                         std::make_pair(pb.x1 + reach, others.size()));
        candidates.clear();
        for (auto c = lo; c < hi; ++c) candidates.push_back(c->second);
        std::sort(candidates.begin(), candidates.end());
        for (std::size_t idx : candidates) {
            const Segment& r = others[idx];
            if (r.net == p.net) continue;
            const double v = (p.width + r.width) / 2 + g;
            if (apart(pb, boxes[idx], v)) continue;
            const double rl = segLength(r);
            const double rx = (r.x1 - r.x0) / rl, ry = (r.y1 - r.y0) / rl;
            if (std::fabs(ux * ry - uy * rx) > sinLimit) continue;
            const double t0 = (r.x0 - p.x0) * ux + (r.y0 - p.y0) * uy;
            const double t1 = (r.x1 - p.x0) * ux + (r.y1 - p.y0) * uy;
            const double from = std::max(std::min(t0, t1), 0.0), to = std::min(std::max(t0, t1), len);
            if (!(to - from > 1e-6)) continue;
            const double mid = (from + to) / 2;
            const double mx = p.x0 + ux * mid, my = p.y0 + uy * mid;
            const double dist = std::fabs((mx - r.x0) * ry - (my - r.y0) * rx);
            const double gap = dist - (p.width + r.width) / 2;
            if (gap > g) continue;
            out.push_back({p.id, r.id, r.net, p.layer, to - from, gap, p.width, r.width, mx, my});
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
            if (best.found && apart(pb, boxOf(r), (p.width + r.width) / 2 + best.gap)) continue;
            double x = 0, y = 0;
            const double gap = centreDistance(p, r, x, y) - (p.width + r.width) / 2;
            if (best.found && !(gap < best.gap)) continue;
            best = {true, gap, r.net, r.id, r.pad, x, y, p.layer, p.width};
        }
    }
    return best;
}

Result crosstalk(const Inputs& in, const Net& victim) {
    Result res;
    std::string partner;
    std::vector<Segment> candidates;
    if (in.design) {
        const Design& d = *in.design;
        if (const Pair* pair = d.pairOf(victim.name)) partner = pair->p == victim.name ? pair->n : pair->p;
        const auto take = [&](const Segment& s) {
            if (s.pad || s.net == victim.name || (!partner.empty() && s.net == partner) || d.isQuiet(s.net)) return;
            candidates.push_back(s);
        };
        for (const Segment& s : d.neighbours) take(s);
        for (const Net& n : d.nets)
            if (n.name != victim.name)
                for (const Segment& s : n.segments) take(s);
    }

    struct Acc {
        double total = 0, kb = 0, tau = 0, delta = 0, minGap = 1e30, longest = 0, x = 0, y = 0;
        int layer = -1;
        bool inhomogeneous = false;
    };
    std::map<std::string, Acc> acc;
    std::string solverMethod;
    for (const Run& run : runs(victim.segments, candidates, in.maxGap, 15)) {
        if (!(run.gap > 0) || !in.solve) continue;
        LineResult r;
        if (!in.solve(run.layer, run.victim_width, run.gap, r) || !r.zeven.ok() || !r.zodd.ok()) continue;
        const double ze = r.zeven.value, zo = r.zodd.value, te = r.delay_even, to = r.delay_odd;
        Acc& a = acc[run.aggressor_net];
        a.total += run.length;
        a.kb += (ze - zo) / (2 * (ze + zo)) * run.length;
        a.tau += (te + to) / 2 * run.length;
        a.delta += std::fabs(te - to) * run.length;
        if (std::fabs(te - to) > 0.001 * to) a.inhomogeneous = true;
        a.minGap = std::min(a.minGap, run.gap);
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
            g.fext = std::min(a.delta / (2 * g.rise), 0.5);
            const double tau = a.total > 0 ? a.tau / a.total : 0;
            const double ls = tau > 0 ? g.rise / (2 * tau) : 0;
            g.next = a.total > 0 && tau > 0 && ls > 0 ? g.kb * std::min(a.total / ls, 1.0) : g.kb;
        } else {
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

} // namespace HS::Coupling

// The reading of the board edge held to its drawing: what of the edge drawings lies farther
// than kCheckMm from every ring read (or named as not read).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <unordered_set>
#include <utility>
#include <vector>

#include <clipper2/clipper.h>

#include "board/geom.h"
#include "board/geom_basic.h"
#include "place/kicad/kicad_board_detail.h"

namespace AIChannelReuse::detail {

namespace {

using AIPcbMetrics::Point;
using AIPcbMetrics::Ring;

constexpr int kDecimals = 5;
// kCheckMm with a margin for the rounding of differences of coordinates read from decimals.
constexpr double kAlong = kCheckMm * (1 + 1e-6);
// Runs off the band shorter than this are the rounding of its sides, not a drawing.
constexpr double kRunMm = kJoinMm;
// The band's round ends and joins stray inside the true circle by at most this.
constexpr double kArcMm = kChordMm / 10;
// Bits of the filter of the pieces' start cells.
constexpr int kFilterBits = 20;

double gap(const Point& a, const Point& b) { return std::hypot(a.first - b.first, a.second - b.second); }

long long cellOf(double v) {
    const double c = std::floor(v / kJoinMm);
    return std::isfinite(c) ? static_cast<long long>(std::clamp(c, -1e18, 1e18)) : 0;
}

std::size_t filterBit(long long x, long long y) {
    const std::uint64_t h = (static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ULL) ^
                            (static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4FULL);
    return static_cast<std::size_t>(h >> (64 - kFilterBits));
}

// Whether the chain (closed: round to its start) runs along the ring from vertex j, the way
// `d` (+1 or n - 1) says: each of its segments met by a run of the ring's vertices that starts
// and ends within kCheckMm of the segment's ends and stays within kCheckMm of it, so that all
// of the segment lies within kCheckMm of the run. `steps` counts the vertices looked at.
bool runsAlong(const Ring& p, bool closed, const Ring& ring, std::size_t j, std::size_t d, std::size_t& steps) {
    const std::size_t n = ring.size(), m = p.size() + (closed ? 1 : 0);
    std::size_t c = j, walked = 0;
    for (std::size_t k = 1; k < m; ++k) {
        const Point &a = p[k - 1], &b = p[k % p.size()];
        for (; walked < n + m; ++walked) {
            ++steps;
            const std::size_t next = (c + d) % n;
            const bool end = gap(ring[next], b) <= kAlong;
            if (!end && AIGeom::pointSegment(ring[next], a, b) > kAlong) break;
            c = next;
            if (end) break;
        }
        if (gap(ring[c], b) > kAlong) return false;
    }
    return true;
}

// Sides already taken, either way round: a side drawn again adds nothing to a band or to what
// strays from one, and so many sides over one another cost the polygon library nothing.
struct SideHash {
    std::size_t operator()(const std::array<double, 4>& s) const {
        std::size_t h = 0;
        for (const double v : s) h = h * 0x9E3779B97F4A7C15ULL + std::hash<double>()(v);
        return h;
    }
};
using Sides = std::unordered_set<std::array<double, 4>, SideHash>;

// Sides from..to of the chain (side k from point k to the next, the last round to the first)
// that meet `near` (when given), of some length and not taken before, as runs of sides in
// turn; `points` counts what the runs hold.
void runsOf(const Ring& chain, std::size_t from, std::size_t to, const AIGeom::Bounds* near, Sides& taken,
            Clipper2Lib::PathsD& out, double& points) {
    const std::size_t n = chain.size();
    Clipper2Lib::PathD run;
    auto flush = [&] {
        if (run.size() >= 2) {
            points += static_cast<double>(run.size());
            out.push_back(std::move(run));
        }
        run.clear();
    };
    for (std::size_t k = from; k < to; ++k) {
        const Point &a = chain[k], &b = chain[(k + 1) % n];
        AIGeom::Bounds side;
        side.grow(a.first, a.second);
        side.grow(b.first, b.second);
        const std::array<double, 4> key = a < b ? std::array<double, 4>{a.first, a.second, b.first, b.second}
                                                : std::array<double, 4>{b.first, b.second, a.first, a.second};
        if (a == b || (near && !side.overlaps(*near)) || !taken.insert(key).second) {
            flush();
            continue;
        }
        if (run.empty()) run.emplace_back(a.first, a.second);
        run.emplace_back(b.first, b.second);
    }
    flush();
}

std::size_t sidesOf(const Ring& chain, bool closed) {
    return chain.size() < 2 ? 0 : closed ? chain.size() : chain.size() - 1;
}

// The rings' sides by blocks of kBlock in turn, each with its box.
constexpr std::size_t kBlock = 16;
struct Block {
    const Ring* ring;
    std::size_t from, to;
    AIGeom::Bounds box;
};
std::vector<Block> blocksOf(const std::vector<const Ring*>& rings) {
    std::vector<Block> out;
    for (const Ring* ring : rings)
        for (std::size_t from = 0, sides = sidesOf(*ring, true); from < sides; from += kBlock) {
            Block b{ring, from, std::min(sides, from + kBlock), {}};
            for (std::size_t k = b.from; k <= b.to; ++k)
                b.box.grow((*ring)[k % ring->size()].first, (*ring)[k % ring->size()].second);
            out.push_back(b);
        }
    return out;
}

// The runs of the blocks' sides that meet `near`; `work` counts the blocks scanned and the
// sides measured.
Clipper2Lib::PathsD runsNear(const std::vector<Block>& blocks, const AIGeom::Bounds& near, double& work) {
    Clipper2Lib::PathsD out;
    Sides taken;
    work += static_cast<double>(blocks.size());
    for (const Block& b : blocks)
        if (b.box.overlaps(near)) {
            work += kMeasureWork * static_cast<double>(b.to - b.from);
            double points = 0;
            runsOf(*b.ring, b.from, b.to, &near, taken, out, points);
        }
    return out;
}

// Steps of the edge check's work (about a nanosecond) in one of sweepWork's.
constexpr double kSweepStep = 4;

// The work of the polygon library's sweep in y over the paths (sweepWork, each taken as
// closed). The crossings it meets are not charged apart: sidePairs, which bounds them, counts
// the square of sides that all end at one point, which never cross.
double sweptWork(const Clipper2Lib::PathsD& paths) {
    return kSweepStep * sweepWork(paths, [](const Clipper2Lib::PointD& p) { return p.y; });
}

// Points the band about a run takes for each of the run's points, at most: one on each side
// and a round join or end of half a turn, 9 points at the band's arc tolerance. Each side of
// a run gives two of the band's, so its sweep walks at most twice as many sides a line.
constexpr double kBandPoints = 12;

// Pairs of sides whose boxes meet, for each side of the runs, that the sweep's work already
// holds: a side's neighbours, and those of rings beside it.
constexpr double kNearSides = 8;

// The band of kCheckMm about the runs, the last asked for kept: pieces side by side meet the
// same sides. False, with nothing made, when its sweep, or the crossings of the runs' sides
// past kNearSides a side (sidePairs bounds them), would take the work past the budget.
struct Bands {
    Clipper2Lib::PathsD runs, band;
    bool of(Clipper2Lib::PathsD next, double& work, double budget) {
        if (next == runs && !band.empty()) return true;
        double sides = 0;
        for (const Clipper2Lib::PathD& run : next) sides += static_cast<double>(run.size());
        work += 2 * kBandPoints * sweptWork(next) +
                kSweepStep * kCrossingWork * std::max(0.0, sidePairs(next) - kNearSides * sides);
        if (work > budget) return false;
        using namespace Clipper2Lib;
        band = InflatePaths(next, kCheckMm, JoinType::Round, EndType::Round, 2.0, kDecimals,
                            kArcMm * std::pow(10.0, kDecimals));
        runs = std::move(next);
        return true;
    }
};

// What of the open paths lies outside the band (inside it, when `inside`), into `out`; false,
// with nothing done, when the clip would take the work past the budget.
bool clipped(const Clipper2Lib::PathsD& paths, const Clipper2Lib::PathsD& band, bool inside, double& work,
             double budget, Clipper2Lib::PathsD& out) {
    using namespace Clipper2Lib;
    PathsD both = paths;
    both.insert(both.end(), band.begin(), band.end());
    work += sweptWork(both);
    if (work > budget) return false;
    ClipperD clipper(kDecimals);
    clipper.AddOpenSubject(paths);
    clipper.AddClip(band);
    PathsD closed;
    clipper.Execute(inside ? ClipType::Intersection : ClipType::Difference, FillRule::NonZero, closed, out);
    return true;
}

// The length of the open paths longer than kRunMm.
double lengthOf(const Clipper2Lib::PathsD& paths) {
    double length = 0;
    for (const Clipper2Lib::PathD& run : paths) {
        const double l = Clipper2Lib::Length(run, false);
        if (l > kRunMm) length += l;
    }
    return length;
}

Clipper2Lib::RectD boxOf(const Clipper2Lib::PathsD& paths) { return Clipper2Lib::GetBounds(paths); }

AIGeom::Bounds grown(const Clipper2Lib::RectD& r, double by) {
    AIGeom::Bounds b;
    b.grow(r.left - by, r.top - by);
    b.grow(r.right + by, r.bottom + by);
    return b;
}

} // namespace

bool ringAlong(const Ring& a, const Ring& b, double& work) {
    if (a.empty() || b.empty()) return false;
    std::size_t j = 0, steps = b.size();
    for (std::size_t k = 1; k < b.size(); ++k)
        if (gap(a.front(), b[k]) < gap(a.front(), b[j])) j = k;
    const bool along = gap(a.front(), b[j]) <= kAlong &&
                       (runsAlong(a, true, b, j, 1, steps) || runsAlong(a, true, b, j, b.size() - 1, steps));
    work += kMeasureWork * static_cast<double>(steps);
    return along;
}

namespace {

// What of ring `a`, round to its start, lies outside the band of kCheckMm about the sides of
// ring `b` (inside it, where `inside`), into `out`; false past `budget`, less what it takes.
bool clippedToBand(const Ring& a, const Ring& b, bool inside, double& budget, Clipper2Lib::PathsD& out) {
    double points = 0;
    Sides taken;
    Clipper2Lib::PathsD path;
    runsOf(a, 0, sidesOf(a, true), nullptr, taken, path, points);
    double work = kMeasureWork * points;
    Bands band;
    const bool done =
        path.empty() || (band.of(runsNear(blocksOf({&b}), grown(boxOf(path), 2 * kCheckMm), work), work, budget) &&
                         clipped(path, band.band, inside, work, budget, out));
    budget -= work;
    return done;
}

} // namespace

bool ringWithin(const Ring& a, const Ring& b, double& budget) {
    Clipper2Lib::PathsD stray;
    return clippedToBand(a, b, false, budget, stray) && lengthOf(stray) == 0;
}

bool ringWithinEither(const Ring& a, const Ring& b, const Ring& c, double& budget) {
    Clipper2Lib::PathsD off, stray;
    if (!clippedToBand(a, b, false, budget, off)) return false;
    if (lengthOf(off) == 0) return true;
    double work = 0;
    Bands band;
    const bool done = band.of(runsNear(blocksOf({&c}), grown(boxOf(off), 2 * kCheckMm), work), work, budget) &&
                      clipped(off, band.band, false, work, budget, stray);
    budget -= work;
    return done && lengthOf(stray) == 0;
}

double lengthAlong(const Ring& a, const Ring& b, double& budget) {
    Clipper2Lib::PathsD along;
    if (!clippedToBand(a, b, true, budget, along)) return -1;
    double length = 0;
    for (const Clipper2Lib::PathD& run : along) length += Clipper2Lib::Length(run, false);
    return length;
}

double longestOff(const Ring& a, const Ring& b, double& budget) {
    Clipper2Lib::PathsD off;
    if (!clippedToBand(a, b, false, budget, off)) return -1;
    // The clip cuts the ring where it starts and where a side repeats: runs that meet end to
    // end are one run.
    std::vector<std::size_t> parent(off.size());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    auto root = [&](std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    std::map<std::pair<double, double>, std::size_t> endOf;
    for (std::size_t i = 0; i < off.size(); ++i) {
        if (off[i].empty()) continue;
        for (const Clipper2Lib::PointD& q : {off[i].front(), off[i].back()}) {
            const auto [it, fresh] = endOf.emplace(std::make_pair(q.x, q.y), i);
            if (!fresh) parent[root(i)] = root(it->second);
        }
    }
    std::vector<double> length(off.size(), 0);
    double longest = 0;
    for (std::size_t i = 0; i < off.size(); ++i) {
        double& sum = length[root(i)];
        sum += Clipper2Lib::Length(off[i], false);
        longest = std::max(longest, sum);
    }
    return longest;
}

EdgeStray edgeStray(const EdgeDrawings& pieces, const std::vector<const Ring*>& read,
                    const std::vector<const Ring*>& all, bool open, double budget) {
    EdgeStray out;
    // The pieces' starts by cell of kJoinMm, each filed once in its own, behind a filter of
    // bits that most of the cells about the rings' vertices stop at.
    using Cell = std::pair<long long, long long>;
    std::vector<std::pair<Cell, std::size_t>> starts;
    starts.reserve(pieces.points.size());
    std::vector<bool> filter(std::size_t{1} << kFilterBits, false);
    for (std::size_t i = 0; i < pieces.points.size(); ++i) {
        if (pieces.points[i].size() < 2) continue;
        const Point& s = pieces.points[i].front();
        const Cell cell{cellOf(s.first), cellOf(s.second)};
        starts.push_back({cell, i});
        filter[filterBit(cell.first, cell.second)] = true;
    }
    std::sort(starts.begin(), starts.end());
    // Pieces that run along a ring read, vertex by vertex: what the stitch took up as drawn.
    std::vector<char> along(pieces.points.size(), 0);
    double work = 0;
    std::size_t looked = 0; // filed starts looked at; a cell's past the budget at most
    // The pieces starting in `cell` traced from vertex j of the ring; false past the budget.
    auto trace = [&](const Ring& ring, std::size_t j, const Cell& cell) {
        const Point& v = ring[j];
        auto it = std::lower_bound(starts.begin(), starts.end(), std::make_pair(cell, std::size_t{0}));
        for (; it != starts.end() && it->first == cell; ++it) {
            const std::size_t i = it->second;
            ++looked;
            if (along[i]) continue;
            work += kMeasureWork;
            if (gap(v, pieces.points[i].front()) > kAlong) continue;
            if (work + static_cast<double>(looked) > budget) return false;
            const Ring& p = pieces.points[i];
            std::size_t ahead = 0, back = 0;
            const bool forward = runsAlong(p, pieces.closed[i], ring, j, 1, ahead);
            along[i] = forward || runsAlong(p, pieces.closed[i], ring, j, ring.size() - 1, back);
            // A trace that holds takes a piece once: up to twice its points it costs what
            // the edge drawings' points bound; tries that fail are charged whole.
            const std::size_t held = forward ? ahead : along[i] ? back : 0;
            work += kMeasureWork * static_cast<double>(ahead + back - std::min(held, 2 * p.size()));
        }
        return true;
    };
    for (const Ring* ring : read) {
        for (std::size_t j = 0; j < ring->size() && work + static_cast<double>(looked) <= budget; ++j) {
            const Point& v = (*ring)[j];
            // The cells within kCheckMm of the vertex: four a side at most.
            bool within = true;
            for (long long x = cellOf(v.first - kAlong); x <= cellOf(v.first + kAlong) && within; ++x)
                for (long long y = cellOf(v.second - kAlong); y <= cellOf(v.second + kAlong) && within; ++y)
                    if (filter[filterBit(x, y)]) within = trace(*ring, j, {x, y});
        }
    }
    work += static_cast<double>(looked);
    // The rest, one by one, held to the band about the sides of the rings near them, within
    // the budget of the work.
    std::vector<Block> blocks, others;
    Bands near, far;
    for (std::size_t i = 0; i < pieces.points.size(); ++i) {
        if (along[i]) continue;
        Sides taken;
        Clipper2Lib::PathsD runs;
        double points = 0;
        runsOf(pieces.points[i], 0, sidesOf(pieces.points[i], pieces.closed[i]), nullptr, taken, runs, points);
        work += kMeasureWork * points;
        if (runs.empty()) continue;
        if (blocks.empty()) blocks = blocksOf(read);
        Clipper2Lib::PathsD off, farOff;
        if (work > budget || !near.of(runsNear(blocks, grown(boxOf(runs), 2 * kCheckMm), work), work, budget) ||
            !clipped(runs, near.band, false, work, budget, off)) {
            ++out.unchecked;
            continue;
        }
        double length = lengthOf(off);
        // What lies off every ring the stitch made is taken for the chains that never close,
        // named apart.
        if (open && length > 0) {
            if (others.empty()) others = blocksOf(all);
            if (!far.of(runsNear(others, grown(boxOf(off), 2 * kCheckMm), work), work, budget) ||
                !clipped(off, far.band, true, work, budget, farOff)) {
                ++out.unchecked;
                continue;
            }
            length = lengthOf(farOff);
        }
        out.length += length;
    }
    return out;
}

namespace {

Clipper2Lib::PathsD pathsOf(const std::vector<const Ring*>& rings) {
    Clipper2Lib::PathsD paths;
    paths.reserve(rings.size());
    for (const Ring* ring : rings) {
        Clipper2Lib::PathD& path = paths.emplace_back();
        path.reserve(ring->size());
        for (const Point& q : *ring) path.emplace_back(q.first, q.second);
    }
    return paths;
}

double fillArea(const Clipper2Lib::PathsD& paths, Clipper2Lib::FillRule rule) {
    return std::fabs(Clipper2Lib::Area(Clipper2Lib::Union(paths, rule, kDecimals)));
}

// Whether part of the ring runs back over another part (the two ways cancel in its fills, so
// only lengths tell): the ring is longer than the outline of its non-zero fill `fill` by more
// than twice its sides of kCheckMm or less (a join's step back within the tolerance runs over
// as much again) and the fill's rounding, 1e-5 mm a point.
bool runsBack(const Ring& ring, const Clipper2Lib::PathsD& fill) {
    double outline = 0, points = 0;
    for (const Clipper2Lib::PathD& p : fill) {
        points += static_cast<double>(p.size());
        for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
            outline += std::hypot(p[i].x - p[j].x, p[i].y - p[j].y);
    }
    double length = 0, steps = 0;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const double side = std::hypot(ring[i].first - ring[j].first, ring[i].second - ring[j].second);
        length += side;
        if (side <= kCheckMm) steps += side;
    }
    return length > outline + 2 * steps + 1e-5 * (points + static_cast<double>(ring.size()));
}

} // namespace

bool affordFill(const std::vector<const Ring*>& rings, double& budget) {
    double points = 0;
    for (const Ring* ring : rings) points += static_cast<double>(ring->size());
    // The measures' own sorts and trees, four of them, before they run.
    budget -= 4 * kMeasureWork * points * std::log2(2 + points);
    if (budget < 0) return false;
    const Clipper2Lib::PathsD paths = pathsOf(rings);
    double most = 0;
    const double sweep = sweepWork(
        paths, [](const Clipper2Lib::PointD& p) { return p.y; }, &most);
    budget -= kSweepStep * (sweep * std::log2(2 + most) + kCrossingWork * sidePairs(paths));
    return budget >= 0;
}

EdgeHeld holdReading(const Ring& edge, const std::vector<const Ring*>& cuts, const std::vector<char>& joined,
                     double budget) {
    using Clipper2Lib::FillRule;
    EdgeHeld out;
    std::vector<const Ring*> rings{&edge};
    rings.insert(rings.end(), cuts.begin(), cuts.end());
    for (std::size_t k = 0; k < rings.size(); ++k) {
        const Ring& ring = *rings[k];
        const double drawn = std::fabs(AIGeom::ringArea(ring)), margin = kJoinMm * ringLength(ring);
        if (ring.size() < 3 || !joined[k]) continue;
        // Two fills: the charge once for each.
        const double before = budget;
        if (!affordFill({&ring}, budget) || (budget -= before - budget) < 0) {
            ++out.unchecked;
            return out;
        }
        const Clipper2Lib::PathsD path = pathsOf({&ring});
        const Clipper2Lib::PathsD fill = Clipper2Lib::Union(path, FillRule::NonZero, kDecimals);
        const double nonZero = std::fabs(Clipper2Lib::Area(fill)), evenOdd = fillArea(path, FillRule::EvenOdd);
        if (std::fabs(drawn - nonZero) <= margin && std::fabs(nonZero - evenOdd) <= margin &&
            !runsBack(ring, fill))
            continue;
        ++out.crossing;
        if (k == 0) {
            out.edge = true;
            out.fill = nonZero;
        }
    }
    // The union of the cut-outs joined from pieces, and what of it lies outside the edge.
    std::vector<const Ring*> pieced;
    for (std::size_t k = 0; k < cuts.size(); ++k)
        if (joined[k + 1]) pieced.push_back(cuts[k]);
    if (pieced.empty()) return out;
    double sum = 0, margin = 0;
    for (const Ring* cut : pieced) {
        sum += std::fabs(AIGeom::ringArea(*cut));
        margin += kJoinMm * ringLength(*cut);
    }
    std::vector<const Ring*> withEdge = pieced;
    withEdge.push_back(&edge);
    if (!affordFill(pieced, budget) || !affordFill(withEdge, budget)) {
        ++out.unchecked;
        return out;
    }
    const Clipper2Lib::PathsD holes = Clipper2Lib::Union(pathsOf(pieced), FillRule::NonZero, kDecimals);
    const double outside =
        std::fabs(Clipper2Lib::Area(Clipper2Lib::Difference(holes, pathsOf({&edge}), FillRule::NonZero, kDecimals)));
    out.across = !(std::fabs(Clipper2Lib::Area(holes)) >= sum - margin) || outside > margin;
    return out;
}

} // namespace AIChannelReuse::detail

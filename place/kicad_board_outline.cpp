// Board edge drawings into rings: pieces and rings drawn twice, within the join tolerance of
// each other, read once.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

#include <clipper2/clipper.h>

#include "board/geom.h"
#include "board/geom_basic.h"
#include "place/kicad_board_detail.h"

namespace AIChannelReuse::detail {

namespace {

using AIPcbMetrics::Point;
using AIPcbMetrics::Ring;

// Earlier rings or pieces compared with each one, at most: past them it is read as drawn.
constexpr std::size_t kTries = 16;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// Rounds of leaving out and cutting pieces along others, at most.
constexpr int kRounds = 8;
// Segment pairs compared for one piece against another, at most.
constexpr std::size_t kSegmentPairs = 1 << 16;
constexpr int kDecimals = 5;
// kJoinMm with a margin for the rounding of differences of coordinates read from decimals.
constexpr double kJoinRounded = kJoinMm * (1 + 1e-6);

// The cell of kJoinMm holding v; no number reads as cell 0.
long long cellOf(double v) {
    const double c = std::floor(v / kJoinMm);
    return std::isfinite(c) ? static_cast<long long>(std::clamp(c, -1e18, 1e18)) : 0;
}

double lengthOf(const Ring& chain) {
    double sum = 0;
    for (std::size_t i = 1; i < chain.size(); ++i)
        sum += std::hypot(chain[i].first - chain[i - 1].first, chain[i].second - chain[i - 1].second);
    return sum;
}

// Every segment of `p` lies within kJoinMm of one segment of `q` (both its ends do, and so,
// the distance to a segment being convex, all of it). The segment that held the last one and
// its two neighbours are tried first, as a chain along another meets its segments in turn.
bool liesAlong(const Ring& p, const Ring& q) {
    if (p.size() < 2 || q.size() < 2 || (p.size() - 1) > kSegmentPairs / (q.size() - 1)) return false;
    auto holds = [&](std::size_t k, std::size_t m) {
        return AIGeom::pointSegment(p[k - 1], q[m - 1], q[m]) <= kJoinMm &&
               AIGeom::pointSegment(p[k], q[m - 1], q[m]) <= kJoinMm;
    };
    std::size_t last = 1;
    for (std::size_t k = 1; k < p.size(); ++k) {
        std::size_t found = 0;
        for (const std::size_t m : {last, last + 1, last - 1})
            if (found == 0 && m >= 1 && m < q.size() && holds(k, m)) found = m;
        for (std::size_t m = 1; m < q.size() && found == 0; ++m)
            if (holds(k, m)) found = m;
        if (found == 0) return false;
        last = found;
    }
    return true;
}

// The open pieces that lie along another one: a side drawn again, whole or cut elsewhere. A
// piece is compared with the pieces whose ends lie within kJoinMm of its own, longest pieces
// first, or for such a piece left out, with the one it lies along, so that the pieces of a
// side cut in three meet the whole side through their neighbours. A piece others lie along
// stays. Pieces no longer than twice kJoinMm lie along others only when both were cut from
// longer ones (`cut`, by piece; empty for none) and their ends meet, as short pieces drawn in
// a row lie along their neighbours. Each look scans at most 4 kTries neighbours.
std::vector<std::size_t> piecesAlong(const std::vector<const Ring*>& pieces, const std::vector<char>& cut) {
    const std::size_t n = pieces.size();
    std::vector<double> length(n);
    for (std::size_t i = 0; i < n; ++i) length[i] = lengthOf(*pieces[i]);
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return length[a] > length[b]; });
    std::map<std::pair<long long, long long>, std::vector<std::size_t>> byEnd; // pieces met so far
    std::vector<std::size_t> alongOf(n, kNone);
    std::vector<bool> holds(n, false);
    // The pieces filed near the ends of piece i, `each` taking them until it answers true.
    auto neighbours = [&](std::size_t i, auto&& each) {
        std::size_t scanned = 0;
        for (const Point& end : {pieces[i]->front(), pieces[i]->back()}) {
            const long long cx = cellOf(end.first), cy = cellOf(end.second);
            for (long long x = cx - 1; x <= cx + 1; ++x)
                for (long long y = cy - 1; y <= cy + 1; ++y) {
                    const auto it = byEnd.find({x, y});
                    if (it == byEnd.end()) continue;
                    for (const std::size_t j : it->second)
                        if (j != i && (++scanned > 4 * kTries || each(j))) return;
                }
        }
    };
    auto wasCut = [&](std::size_t i) { return i < cut.size() && cut[i]; };
    auto close = [](const Point& a, const Point& b) {
        return std::hypot(a.first - b.first, a.second - b.second) <= kJoinMm;
    };
    auto endsMeet = [&](const Ring& p, const Ring& q) {
        return (close(p.front(), q.front()) && close(p.back(), q.back())) ||
               (close(p.front(), q.back()) && close(p.back(), q.front()));
    };
    auto leftOut = [&](std::size_t i) {
        const bool isShort = !(length[i] > 2 * kJoinMm);
        if (holds[i] || alongOf[i] != kNone || (isShort && !wasCut(i))) return false;
        std::vector<std::size_t> tried;
        neighbours(i, [&](std::size_t j) {
            const std::size_t q = alongOf[j] == kNone ? j : alongOf[j];
            if (q == i || std::find(tried.begin(), tried.end(), q) != tried.end()) return false;
            tried.push_back(q);
            if (!liesAlong(*pieces[i], *pieces[q]) || (isShort && !(wasCut(q) && endsMeet(*pieces[i], *pieces[q]))))
                return tried.size() >= kTries;
            alongOf[i] = q;
            holds[q] = true;
            return true;
        });
        return alongOf[i] != kNone;
    };
    std::vector<std::size_t> work;
    for (const std::size_t i : order) {
        if (pieces[i]->size() < 2) continue;
        if (leftOut(i)) work.push_back(i);
        for (const Point& end : {pieces[i]->front(), pieces[i]->back()}) {
            std::vector<std::size_t>& at = byEnd[{cellOf(end.first), cellOf(end.second)}];
            if (at.empty() || at.back() != i) at.push_back(i);
        }
        // A piece left out may bring its neighbours met before to the piece it lies along.
        while (!work.empty()) {
            const std::size_t k = work.back();
            work.pop_back();
            neighbours(k, [&](std::size_t j) {
                if (leftOut(j)) work.push_back(j);
                return false;
            });
        }
    }
    return alongOf;
}

// Leaves out the open strokes that lie along others, and cuts a straight one where a
// straight one along it ends, so that two copies of a side cut in different places fall into
// pieces alike; `cut` marks, by stroke, those cut so. False when none lies along another.
bool leaveOutAlong(std::vector<Stroke>& strokes, std::vector<char>& cut) {
    std::vector<const Ring*> pieces;
    std::vector<char> pieceCut;
    std::vector<std::size_t> pieceOf(strokes.size(), kNone);
    for (std::size_t k = 0; k < strokes.size(); ++k)
        if (!strokes[k].closed) {
            pieceOf[k] = pieces.size();
            pieces.push_back(&strokes[k].points);
            pieceCut.push_back(cut[k]);
        }
    const std::vector<std::size_t> along = piecesAlong(pieces, pieceCut);
    if (std::all_of(along.begin(), along.end(), [](std::size_t q) { return q == kNone; })) return false;
    std::vector<std::vector<double>> cuts(pieces.size()); // where each is cut, from 0 at its start to 1
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const std::size_t q = along[k];
        if (q == kNone || pieces[k]->size() != 2 || pieces[q]->size() != 2) continue;
        const Point &a = pieces[q]->front(), &b = pieces[q]->back();
        const double dx = b.first - a.first, dy = b.second - a.second, length = std::hypot(dx, dy);
        for (const Point& end : *pieces[k]) {
            const double t = ((end.first - a.first) * dx + (end.second - a.second) * dy) / (length * length);
            if (t * length > kJoinMm && (1 - t) * length > kJoinMm) cuts[q].push_back(t);
        }
    }
    std::vector<Stroke> out;
    std::vector<char> outCut;
    for (std::size_t k = 0; k < strokes.size(); ++k) {
        const std::size_t i = pieceOf[k];
        if (i != kNone && along[i] != kNone) continue;
        if (i == kNone || cuts[i].empty()) {
            out.push_back(std::move(strokes[k]));
            outCut.push_back(cut[k]);
            continue;
        }
        const Point a = strokes[k].points.front(), b = strokes[k].points.back();
        // Cuts within kJoinMm of the one before are one.
        std::vector<double>& at = cuts[i];
        std::sort(at.begin(), at.end());
        const double apart = kJoinMm / std::hypot(b.first - a.first, b.second - a.second);
        at.erase(std::unique(at.begin(), at.end(), [&](double u, double v) { return v - u <= apart; }), at.end());
        Point from = a;
        for (std::size_t c = 0; c <= at.size(); ++c) {
            const Point to =
                c == at.size() ? b
                               : Point{a.first + (b.first - a.first) * at[c], a.second + (b.second - a.second) * at[c]};
            Stroke piece = strokes[k];
            piece.points = {from, to};
            out.push_back(std::move(piece));
            outCut.push_back(1);
            from = to;
        }
    }
    strokes = std::move(out);
    cut = std::move(outCut);
    return true;
}

// The rings hold as many points, each within kJoinMm of the other's in turn, either way
// round from the point of `b` nearest the first of `a`: then every side of one lies within
// kJoinMm of a side of the other, and the area between them is at most kJoinMm times their
// mean length. False says nothing.
bool pointForPoint(const Ring& a, const Ring& b) {
    const std::size_t n = a.size();
    if (n == 0 || b.size() != n) return false;
    auto gap = [](const Point& p, const Point& q) {
        const double dx = p.first - q.first, dy = p.second - q.second;
        return dx * dx + dy * dy;
    };
    std::size_t j = 0;
    for (std::size_t k = 1; k < n; ++k)
        if (gap(a[0], b[k]) < gap(a[0], b[j])) j = k;
    bool forward = true, backward = true;
    for (std::size_t k = 0; k < n && (forward || backward); ++k) {
        forward = forward && gap(a[k], b[(j + k) % n]) <= kJoinRounded * kJoinRounded;
        backward = backward && gap(a[k], b[(j + n - k) % n]) <= kJoinRounded * kJoinRounded;
    }
    return forward || backward;
}

Clipper2Lib::PathsD pathsOf(const Ring& ring) {
    Clipper2Lib::PathD path;
    path.reserve(ring.size());
    for (const Point& q : ring) path.emplace_back(q.first, q.second);
    return {std::move(path)};
}

} // namespace

double ringLength(const Ring& ring) {
    if (ring.size() < 2) return 0;
    const Point &a = ring.front(), &b = ring.back();
    return lengthOf(ring) + std::hypot(a.first - b.first, a.second - b.second);
}

std::vector<Ring> edgeRings(std::vector<Stroke> strokes, int& open) {
    std::vector<const Ring*> pieces;
    for (const Stroke& s : strokes)
        if (!s.closed) pieces.push_back(&s.points);
    const std::vector<std::size_t> along = piecesAlong(pieces, {});
    if (std::all_of(along.begin(), along.end(), [](std::size_t q) { return q == kNone; }))
        return ringsOf(std::move(strokes), open);
    std::vector<Stroke> fewer = strokes;
    std::vector<char> cut(fewer.size(), 0);
    for (int round = 0; round < kRounds && leaveOutAlong(fewer, cut); ++round) {}
    // Without the pieces along others, unless that leaves more chains open (a narrow wedge
    // whose sides lie within the tolerance of each other is drawn so).
    int openFewer = 0;
    std::vector<Ring> rings = ringsOf(std::move(fewer), openFewer);
    std::vector<Ring> all = ringsOf(std::move(strokes), open);
    if (openFewer > open) return all;
    open = openFewer;
    return rings;
}

std::vector<bool> ringRepeats(const std::vector<Ring>& rings) {
    using Key = std::array<long long, 4>; // the cells of the box's corners
    std::vector<AIGeom::Bounds> boxes(rings.size());
    std::vector<double> lengths(rings.size());
    std::map<Key, std::vector<std::size_t>> kept;
    std::vector<bool> out(rings.size(), false);
    auto close = [](double a, double b) { return std::fabs(a - b) <= kJoinRounded; };
    for (std::size_t i = 0; i < rings.size(); ++i) {
        AIGeom::Bounds& box = boxes[i];
        for (const Point& q : rings[i]) box.grow(q.first, q.second);
        lengths[i] = ringLength(rings[i]);
        const Key key{cellOf(box.minX), cellOf(box.minY), cellOf(box.maxX), cellOf(box.maxY)};
        std::vector<std::size_t> near; // the kept rings of boxes within kJoinMm, kTries at most
        for (int d = 0; d < 81 && near.size() < kTries; ++d) {
            Key cells = key;
            for (int c = 0, rest = d; c < 4; ++c, rest /= 3) cells[c] += rest % 3 - 1;
            const auto it = kept.find(cells);
            if (it == kept.end()) continue;
            for (std::size_t k = 0; k < it->second.size() && near.size() < kTries; ++k) {
                const AIGeom::Bounds& other = boxes[it->second[k]];
                if (close(box.minX, other.minX) && close(box.minY, other.minY) && close(box.maxX, other.maxX) &&
                    close(box.maxY, other.maxY))
                    near.push_back(it->second[k]);
            }
        }
        // Rings within kJoinMm of each other all along differ by no more than a band of it
        // along their mean length: by area, they are one. Point for point is the quick proof.
        for (const std::size_t j : near)
            if ((out[i] = pointForPoint(rings[i], rings[j]))) break;
        for (std::size_t k = 0; k < near.size() && !out[i]; ++k) {
            const std::size_t j = near[k];
            const Clipper2Lib::PathsD apart =
                Clipper2Lib::BooleanOp(Clipper2Lib::ClipType::Xor, Clipper2Lib::FillRule::EvenOdd, pathsOf(rings[i]),
                                       pathsOf(rings[j]), kDecimals);
            out[i] = std::fabs(Clipper2Lib::Area(apart)) <= kJoinMm * (lengths[i] + lengths[j]) / 2;
        }
        if (!out[i]) kept[key].push_back(i);
    }
    return out;
}

} // namespace AIChannelReuse::detail

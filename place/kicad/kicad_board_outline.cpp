// Board edge drawings into rings: pieces and rings drawn twice, within the join tolerance of
// each other, read once.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <tuple>
#include <utility>
#include <vector>

#include <clipper2/clipper.h>

#include "board/geom.h"
#include "board/geom_basic.h"
#include "board/union_find.h"
#include "place/kicad/kicad_board_detail.h"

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
// kCheckMm with a margin for the rounding of differences of coordinates read from decimals.
constexpr double kCheckRounded = kCheckMm * (1 + 1e-6);
// Points of a ring held to another before the polygon library compares them.
constexpr std::size_t kSamples = 16;
// The polygon library's decimals.
constexpr int kDecimals = 5;

// The cell of kJoinMm holding v; no number reads as cell 0.
long long cellOf(double v) {
    const double c = std::floor(v / kJoinMm);
    return std::isfinite(c) ? static_cast<long long>(std::clamp(c, -1e18, 1e18)) : 0;
}

// Ends this close join.
bool meet(const Point& a, const Point& b) { return std::hypot(a.first - b.first, a.second - b.second) <= kJoinMm; }

double lengthOf(const Ring& chain) {
    double sum = 0;
    for (std::size_t i = 1; i < chain.size(); ++i)
        sum += std::hypot(chain[i].first - chain[i - 1].first, chain[i].second - chain[i - 1].second);
    return sum;
}

// Every point of `p` lies within `reach` of `q`: each point of p lies within reach of a
// segment of q, and where a segment of p reaches past points of q, those points lie within
// reach of it (q then runs beside it from end to end, the distance to a segment being
// convex). The segment that held the point before and its neighbours are tried first, as a
// chain along another meets its segments in turn. At most kSegmentPairs pairs of their
// segments, or, where `steps` is given, that many distances measured: past them, false.
bool liesAlong(const Ring& p, const Ring& q, double reach = kJoinMm, std::size_t steps = 0) {
    if (p.size() < 2 || q.size() < 2 || (steps == 0 && (p.size() - 1) > kSegmentPairs / (q.size() - 1))) return false;
    const bool counted = steps > 0;
    bool spent = false;
    auto step = [&] {
        if (counted && steps == 0) spent = true;
        if (spent) return false;
        if (counted) --steps;
        return true;
    };
    auto near = [&](std::size_t k, std::size_t m) {
        return step() && AIGeom::pointSegment(p[k], q[m - 1], q[m]) <= reach;
    };
    auto segmentOf = [&](std::size_t k, std::size_t hint) {
        for (const std::size_t m : {hint, hint + 1, hint - 1})
            if (m >= 1 && m < q.size() && near(k, m)) return m;
        for (std::size_t m = 1; m < q.size(); ++m)
            if (near(k, m)) return m;
        return std::size_t{0};
    };
    std::size_t last = segmentOf(0, 1);
    for (std::size_t k = 1; k < p.size() && last != 0; ++k) {
        const std::size_t m = segmentOf(k, last);
        for (std::size_t v = std::min(m, last); v < std::max(m, last) && m != 0; ++v)
            if (!step() || AIGeom::pointSegment(q[v], p[k - 1], p[k]) > reach) return false;
        last = m;
    }
    return last != 0 && !spent;
}

// The place on `chain` nearest to p, as the length along the chain from its start.
double placeOn(const Ring& chain, const Point& p) {
    double best = std::numeric_limits<double>::infinity(), at = 0, walked = 0;
    for (std::size_t m = 1; m < chain.size(); ++m) {
        const Point &a = chain[m - 1], &b = chain[m];
        const double dx = b.first - a.first, dy = b.second - a.second, l2 = dx * dx + dy * dy;
        const double t =
            l2 > 0 ? std::clamp(((p.first - a.first) * dx + (p.second - a.second) * dy) / l2, 0.0, 1.0) : 0;
        const double ex = a.first + t * dx - p.first, ey = a.second + t * dy - p.second;
        if (ex * ex + ey * ey < best) {
            best = ex * ex + ey * ey;
            at = walked + t * std::sqrt(l2);
        }
        walked += std::sqrt(l2);
    }
    return at;
}

// The chain cut at the places `at` (lengths from its start, ascending, inside it).
std::vector<Ring> cutChain(const Ring& chain, const std::vector<double>& at) {
    std::vector<Ring> out(1, Ring{chain.front()});
    double walked = 0;
    std::size_t c = 0;
    for (std::size_t m = 1; m < chain.size(); ++m) {
        const Point &a = chain[m - 1], &b = chain[m];
        const double l = std::hypot(b.first - a.first, b.second - a.second);
        for (; c < at.size() && at[c] < walked + l; ++c) {
            const double t = std::max(at[c] - walked, 0.0) / l;
            const Point cutAt{a.first + (b.first - a.first) * t, a.second + (b.second - a.second) * t};
            if (t > 0) out.back().push_back(cutAt);
            out.push_back(Ring{cutAt});
        }
        out.back().push_back(b);
        walked += l;
    }
    return out;
}

// The open pieces that lie along another one: a side drawn again, whole or cut elsewhere. A
// piece is compared with the pieces whose ends lie within kJoinMm of its own, longest pieces
// first, or for such a piece left out, with the one it lies along, so that the pieces of a
// side cut in three meet the whole side through their neighbours. A piece others lie along
// stays. A piece no longer than twice kJoinMm lies along a longer one, but along one as short
// only when both were cut from longer ones (`cut`, by piece; empty for none) and their ends
// meet, as short pieces drawn in a row lie along their neighbours. Each look scans at most
// 4 kTries neighbours, and a piece is compared with kTries others at most in all, once each.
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
    // The pieces filed near the ends of piece i, `each` taking them until it answers true; the
    // end of the lesser point first, so that the piece it is held to does not hang on the way
    // it was drawn.
    auto neighbours = [&](std::size_t i, auto&& each) {
        std::size_t scanned = 0;
        const Point &a = pieces[i]->front(), &b = pieces[i]->back();
        for (const Point& end : {std::min(a, b), std::max(a, b)}) {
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
    auto endsMeet = [&](const Ring& p, const Ring& q) {
        return (meet(p.front(), q.front()) && meet(p.back(), q.back())) ||
               (meet(p.front(), q.back()) && meet(p.back(), q.front()));
    };
    std::vector<std::vector<std::uint32_t>> triedBy(n); // the pieces each was compared with
    auto leftOut = [&](std::size_t i) {
        const bool isShort = !(length[i] > 2 * kJoinMm);
        std::vector<std::uint32_t>& tried = triedBy[i];
        if (holds[i] || alongOf[i] != kNone || tried.size() >= kTries) return false;
        neighbours(i, [&](std::size_t j) {
            const std::size_t q = alongOf[j] == kNone ? j : alongOf[j];
            if (q == i || std::find(tried.begin(), tried.end(), q) != tried.end()) return false;
            tried.push_back(static_cast<std::uint32_t>(q));
            if (!liesAlong(*pieces[i], *pieces[q]) || (isShort && !(length[q] > 2 * kJoinMm) &&
                                                       !(wasCut(i) && wasCut(q) && endsMeet(*pieces[i], *pieces[q]))))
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

// The point `at` along the chain from its start.
Point pointAt(const Ring& chain, double at) {
    double walked = 0;
    for (std::size_t m = 1; m < chain.size(); ++m) {
        const Point &a = chain[m - 1], &b = chain[m];
        const double l = std::hypot(b.first - a.first, b.second - a.second);
        if (at < walked + l) {
            const double t = std::max(at - walked, 0.0) / l;
            return {a.first + (b.first - a.first) * t, a.second + (b.second - a.second) * t};
        }
        walked += l;
    }
    return chain.back();
}

// Where each piece is cut, as lengths along it, ascending: where a piece left out along it
// (`along`) ends, but within kJoinMm of its ends or of the cut before.
std::vector<std::vector<double>> cutsOf(const std::vector<const Ring*>& pieces, const std::vector<std::size_t>& along) {
    std::vector<std::vector<double>> cuts(pieces.size());
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const std::size_t q = along[k];
        if (q == kNone) continue;
        const double length = lengthOf(*pieces[q]);
        for (const Point& end : {pieces[k]->front(), pieces[k]->back()}) {
            const double at = placeOn(*pieces[q], end);
            if (at > kJoinMm && length - at > kJoinMm) cuts[q].push_back(at);
        }
    }
    for (std::vector<double>& at : cuts) {
        std::sort(at.begin(), at.end());
        at.erase(std::unique(at.begin(), at.end(), [](double u, double v) { return v - u <= kJoinMm; }), at.end());
    }
    return cuts;
}

// The pieces left out along others (`along`) that leave an end of a piece that stays with
// none to meet where it met one before (not counting copies of the piece itself): of short
// pieces in a row, each lying along the next, leaving out two opens a gap past kJoinMm
// between their neighbours. Ends are filed in cells
// of kJoinMm; an end scans the cells about it only until it meets one.
std::vector<std::size_t> piecesOpening(const std::vector<const Ring*>& pieces, const std::vector<std::size_t>& along,
                                       const std::vector<std::vector<double>>& cuts) {
    using Cells = std::map<std::pair<long long, long long>, std::vector<std::pair<Point, std::size_t>>>;
    auto file = [](Cells& cells, const Point& p, std::size_t id) {
        cells[{cellOf(p.first), cellOf(p.second)}].emplace_back(p, id);
    };
    // Each end met within kJoinMm but by end `self`, `each` taking them until it answers true.
    auto meeting = [](const Cells& cells, const Point& p, std::size_t self, auto&& each) {
        const long long cx = cellOf(p.first), cy = cellOf(p.second);
        for (long long x = cx - 1; x <= cx + 1; ++x)
            for (long long y = cy - 1; y <= cy + 1; ++y)
                if (const auto it = cells.find({x, y}); it != cells.end())
                    for (const auto& [q, id] : it->second)
                        if (id != self && meet(p, q) && each(id)) return;
    };
    Cells before, after;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i]->size() < 2) continue;
        for (std::size_t e : {2 * i, 2 * i + 1}) {
            const Point& p = e % 2 == 0 ? pieces[i]->front() : pieces[i]->back();
            file(before, p, e);
            if (along[i] == kNone) file(after, p, e);
        }
        for (const double at : cuts[i]) file(after, pointAt(*pieces[i], at), kNone);
    }
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (along[i] != kNone || pieces[i]->size() < 2) continue;
        for (std::size_t e : {2 * i, 2 * i + 1}) {
            const Point& p = e % 2 == 0 ? pieces[i]->front() : pieces[i]->back();
            // A piece left out along this one is a copy of it: what it met there is not lost.
            auto other = [&](std::size_t f) { return along[f / 2] != i; };
            bool met = false, meets = false;
            meeting(before, p, e, [&](std::size_t f) { return met = other(f); });
            if (met) meeting(after, p, e, [&](std::size_t) { return meets = true; });
            if (!met || meets) continue;
            meeting(before, p, e, [&](std::size_t f) {
                if (along[f / 2] != kNone && other(f)) out.push_back(f / 2);
                return false;
            });
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Leaves out the open strokes that lie along others, and cuts one where a piece along it
// ends, so that two copies of a side or an arc cut in different places fall into pieces
// alike; `cut` marks, by stroke, those cut so. A piece whose leaving out would leave an end
// that met another meeting none stays (the test held at most kRounds times, past which
// none is left out). False when none lies along another.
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
    std::vector<std::size_t> along = piecesAlong(pieces, pieceCut);
    std::vector<std::vector<double>> cuts;
    for (int round = 0;; ++round) {
        if (std::all_of(along.begin(), along.end(), [](std::size_t q) { return q == kNone; })) return false;
        cuts = cutsOf(pieces, along);
        const std::vector<std::size_t> opening = piecesOpening(pieces, along, cuts);
        if (opening.empty()) break;
        if (round == kRounds) return false;
        for (const std::size_t i : opening) along[i] = kNone;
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
        const Ring whole = std::move(strokes[k].points);
        for (Ring& points : cutChain(whole, cuts[i])) {
            Stroke piece = strokes[k];
            piece.points = std::move(points);
            out.push_back(std::move(piece));
            outCut.push_back(1);
        }
    }
    strokes = std::move(out);
    cut = std::move(outCut);
    return true;
}

// Where the ends of the open strokes meet: ends within kJoinMm of one another, and through
// them of others, are one place, so that which end a piece joins does not hang on the way it
// was drawn. End 2 k is the first point of stroke k, 2 k + 1 its last. A place one of whose
// ends has more than 4 kTries others filed in the cells about it is crowded.
struct Places {
    std::vector<std::size_t> of;                // by end, its place; kNone for a closed stroke or a point
    std::vector<std::vector<std::size_t>> ends; // by place
    std::vector<char> crowded;                  // by place
    std::vector<Point> origin;                  // by place, the least of its ends' points
};

const Point& endPoint(const std::vector<Stroke>& strokes, std::size_t e) {
    const Ring& points = strokes[e / 2].points;
    return e % 2 == 0 ? points.front() : points.back();
}

Places placesOf(const std::vector<Stroke>& strokes) {
    const std::size_t ends = 2 * strokes.size();
    std::map<std::pair<long long, long long>, std::vector<std::size_t>> byCell;
    auto cellAt = [&](std::size_t e) {
        const Point& p = endPoint(strokes, e);
        return std::make_pair(cellOf(p.first), cellOf(p.second));
    };
    for (std::size_t e = 0; e < ends; ++e)
        if (!strokes[e / 2].closed && strokes[e / 2].points.size() >= 2) byCell[cellAt(e)].push_back(e);
    std::vector<std::size_t> parent(ends);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    auto root = [&](std::size_t e) {
        while (parent[e] != e) e = parent[e] = parent[parent[e]];
        return e;
    };
    std::vector<char> crowded(ends, 0);
    std::vector<std::size_t> near;
    for (const auto& [cell, filed] : byCell)
        for (const std::size_t e : filed) {
            near.clear();
            for (long long x = cell.first - 1; x <= cell.first + 1; ++x)
                for (long long y = cell.second - 1; y <= cell.second + 1; ++y)
                    if (const auto it = byCell.find({x, y}); it != byCell.end())
                        for (std::size_t i = 0; i < it->second.size() && near.size() <= 4 * kTries; ++i)
                            if (it->second[i] != e) near.push_back(it->second[i]);
            crowded[e] = near.size() > 4 * kTries;
            if (crowded[e]) continue;
            for (const std::size_t f : near)
                if (meet(endPoint(strokes, e), endPoint(strokes, f))) parent[root(e)] = root(f);
        }
    Places out;
    out.of.assign(ends, kNone);
    std::vector<std::size_t> placeOfRoot(ends, kNone);
    for (const auto& [cell, filed] : byCell)
        for (const std::size_t e : filed) {
            std::size_t& at = placeOfRoot[root(e)];
            const Point& p = endPoint(strokes, e);
            if (at == kNone) {
                at = out.ends.size();
                out.ends.emplace_back();
                out.crowded.push_back(0);
                out.origin.push_back(p);
            }
            out.of[e] = at;
            out.ends[at].push_back(e);
            out.crowded[at] = out.crowded[at] || crowded[e];
            out.origin[at] = std::min(out.origin[at], p);
        }
    return out;
}

// A run's way through a stroke: from its first point to its last (`forward`) or back.
struct Step {
    std::size_t stroke;
    bool forward;
};

// A run of strokes between two places where three or more end.
struct Run {
    double length = 0;
    std::pair<Point, Point> ends;           // its far ends, from the place of the lesser origin
    std::pair<std::size_t, std::size_t> at; // their places
    std::vector<Step> steps;                // from the first far end to the second
    double twiceArea = 0;                   // its shoelace sum about the first place's origin
    std::size_t alike = kNone;              // its class of runs alike
};

double crossAbout(const Point& o, const Point& a, const Point& b) {
    return (a.first - o.first) * (b.second - o.second) - (b.first - o.first) * (a.second - o.second);
}

double gapOf(const Point& a, const Point& b) { return std::hypot(a.first - b.first, a.second - b.second); }

// The strokes' places and, for a round of branchRuns, the ends of strokes not gone in each
// place and the run taking up each stroke.
struct BranchWalk {
    // How a walk stops: where no other end lies, round to a stroke taken, where two or more
    // do, at a crowded place.
    enum Stop { kFree, kStop, kBranch, kPast };

    explicit BranchWalk(const std::vector<Stroke>& s) : strokes(s), places(placesOf(s)) {
        for (std::size_t k = 0; k < strokes.size(); ++k)
            if (places.of[2 * k] != kNone) order.push_back(k);
        auto ends = [&](std::size_t k) {
            const Point &a = strokes[k].points.front(), &b = strokes[k].points.back();
            return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
        };
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ends(a) < ends(b); });
        gone.assign(strokes.size(), 0);
        // A piece from a place back into it closing next to no area (one shorter than
        // kJoinMm), where others end too and all the place's ends lie within kJoinMm of one
        // another, is a point of the place, no way out of it.
        std::vector<AIGeom::Bounds> box(places.ends.size());
        for (std::size_t at = 0; at < places.ends.size(); ++at)
            for (const std::size_t e : places.ends[at])
                box[at].grow(endPoint(strokes, e).first, endPoint(strokes, e).second);
        for (const std::size_t k : order) {
            const std::size_t at = places.of[2 * k];
            const Ring& p = strokes[k].points;
            gone[k] = at == places.of[2 * k + 1] && places.ends[at].size() > 2 && !places.crowded[at] &&
                      std::hypot(box[at].maxX - box[at].minX, box[at].maxY - box[at].minY) <= kJoinMm &&
                      !(AIGeom::ringArea(p) > kJoinMm * ringLength(p));
        }
        runOf.assign(strokes.size(), kNone);
        degree.assign(places.ends.size(), 0);
    }

    void startRound() {
        std::fill(runOf.begin(), runOf.end(), kNone);
        std::fill(degree.begin(), degree.end(), 0);
        for (const std::size_t k : order)
            if (!gone[k]) {
                ++degree[places.of[2 * k]];
                ++degree[places.of[2 * k + 1]];
            }
    }

    // Stroke j goes (`how`: 1 left out, 2 a ring apart): its places lose an end.
    void leave(std::size_t j, char how) {
        gone[j] = how;
        --degree[places.of[2 * j]];
        --degree[places.of[2 * j + 1]];
    }

    // How run `run` goes on from end `e` of a stroke it holds, through places where exactly
    // one other end lies, taking up their strokes into `way` in the order met (each as entered
    // at its first point or not); `e` moves to where it stops.
    Stop walk(std::size_t& e, std::size_t run, std::vector<Step>& way) {
        for (;;) {
            const std::size_t at = places.of[e];
            if (places.crowded[at]) return kPast;
            if (degree[at] != 2) return degree[at] < 2 ? kFree : kBranch;
            std::size_t f = kNone;
            for (const std::size_t g : places.ends[at])
                if (g != e && !gone[g / 2]) f = g;
            if (runOf[f / 2] != kNone) return kStop;
            runOf[f / 2] = run;
            way.push_back({f / 2, f % 2 == 0});
            e = f ^ 1;
        }
    }

    // The run's points in turn.
    Ring pointsOf(const Run& run) const {
        Ring out;
        for (const Step& step : run.steps) {
            const Ring& p = strokes[step.stroke].points;
            if (step.forward)
                out.insert(out.end(), p.begin(), p.end());
            else
                out.insert(out.end(), p.rbegin(), p.rend());
        }
        return out;
    }

    const std::vector<Stroke>& strokes;
    const Places places;
    std::vector<std::size_t> order; // the strokes with ends, by their ends' points
    std::vector<char> gone;         // by stroke: 1 left out, 2 of a ring apart
    std::vector<std::size_t> runOf; // by stroke, the first stroke of the run taking it up
    std::vector<int> degree;        // by place, the ends of strokes not gone
};

// The run through stroke k between the far ends `front` and `back` its walks reached, from
// the place of the lesser origin.
Run runThrough(const BranchWalk& w, std::size_t k, const std::vector<Step>& before, const std::vector<Step>& after,
               std::size_t front, std::size_t back) {
    Run run;
    for (std::size_t i = before.size(); i-- > 0;) run.steps.push_back({before[i].stroke, !before[i].forward});
    run.steps.push_back({k, true});
    run.steps.insert(run.steps.end(), after.begin(), after.end());
    run.at = {w.places.of[front], w.places.of[back]};
    if (w.places.origin[run.at.second] < w.places.origin[run.at.first]) {
        std::swap(run.at.first, run.at.second);
        std::reverse(run.steps.begin(), run.steps.end());
        for (Step& step : run.steps) step.forward = !step.forward;
    }
    const Point& o = w.places.origin[run.at.first];
    const Point* last = nullptr;
    for (const Step& step : run.steps) {
        const Ring& p = w.strokes[step.stroke].points;
        for (std::size_t i = 0; i < p.size(); ++i) {
            const Point& q = step.forward ? p[i] : p[p.size() - 1 - i];
            if (last) {
                run.twiceArea += crossAbout(o, *last, q);
                run.length += gapOf(*last, q);
            } else {
                run.ends.first = q;
            }
            last = &q;
        }
    }
    run.ends.second = *last;
    return run;
}

// The runs between two branches of one round, into `runs`; rings out of a branch and back
// set apart (numbered from `loops` in `loopOf`) and spurs left out (counted in `named`) on
// the way. True when any was: the runs are then found again.
bool runsOfRound(BranchWalk& w, std::vector<Run>& runs, std::vector<std::size_t>& loopOf, std::size_t& loops,
                 int& named) {
    bool spurs = false;
    for (const std::size_t k : w.order) {
        if (w.gone[k] || w.runOf[k] != kNone) continue;
        w.runOf[k] = k;
        std::vector<Step> before, after;
        std::size_t front = 2 * k, back = 2 * k + 1;
        const BranchWalk::Stop from = w.walk(front, k, before), to = w.walk(back, k, after);
        if (from == BranchWalk::kStop || to == BranchWalk::kStop) continue;
        auto leaveAll = [&](char how) {
            w.leave(k, how);
            for (const std::vector<Step>* way : {&before, &after})
                for (const Step& step : *way) w.leave(step.stroke, how);
        };
        if (w.places.of[front] == w.places.of[back]) {
            if (from != BranchWalk::kBranch || !meet(endPoint(w.strokes, front), endPoint(w.strokes, back))) continue;
            spurs = true; // the branch is one way less
            leaveAll(2);
            for (const std::vector<Step>* way : {&before, &after})
                for (const Step& step : *way) loopOf[step.stroke] = loops;
            loopOf[k] = loops++;
            continue;
        }
        // A run from a free end to a branch is part of no ring.
        if ((from == BranchWalk::kFree && to == BranchWalk::kBranch) ||
            (from == BranchWalk::kBranch && to == BranchWalk::kFree)) {
            spurs = true;
            ++named;
            leaveAll(1);
            continue;
        }
        if (from == BranchWalk::kBranch && to == BranchWalk::kBranch)
            runs.push_back(runThrough(w, k, before, after, front, back));
    }
    return spurs;
}

// The runs by length, shortest first (of equal length by their ends).
std::vector<std::size_t> byLengthOf(const std::vector<Run>& runs) {
    std::vector<std::size_t> byLength(runs.size());
    std::iota(byLength.begin(), byLength.end(), std::size_t{0});
    std::sort(byLength.begin(), byLength.end(), [&](std::size_t a, std::size_t b) {
        const Run &p = runs[a], &q = runs[b];
        return p.length != q.length ? p.length < q.length : p.ends < q.ends;
    });
    return byLength;
}

// Classes of runs alike, each run held to the first of at most kTries classes between its
// places (`alike` set): by class, its runs shortest first. Two runs between the same places,
// one out and the other back, close a ring of next to no area.
std::vector<std::vector<std::size_t>> alikeClasses(const BranchWalk& w, std::vector<Run>& runs,
                                                   const std::vector<std::size_t>& byLength) {
    auto alike = [&](const Run& r, const Run& y) {
        const Point& o = w.places.origin[r.at.first];
        const double twice = r.twiceArea - y.twiceArea + crossAbout(o, r.ends.second, y.ends.second) +
                             crossAbout(o, y.ends.first, r.ends.first);
        const double length =
            r.length + y.length + gapOf(r.ends.second, y.ends.second) + gapOf(y.ends.first, r.ends.first);
        return !(std::fabs(twice) / 2 > kJoinMm * length);
    };
    std::map<std::pair<std::size_t, std::size_t>, std::vector<std::size_t>> classesAt;
    std::vector<std::vector<std::size_t>> members;
    for (const std::size_t r : byLength) {
        std::vector<std::size_t>& classes = classesAt[runs[r].at];
        for (std::size_t c = 0; c < std::min(classes.size(), kTries) && runs[r].alike == kNone; ++c)
            if (alike(runs[r], runs[members[classes[c]].front()])) runs[r].alike = classes[c];
        if (runs[r].alike == kNone) {
            runs[r].alike = members.size();
            classes.push_back(members.size());
            members.emplace_back();
        }
        members[runs[r].alike].push_back(r);
    }
    return members;
}

// Leaves out the runs, shortest first, each only while both its far ends still join three
// ways, and the last of its class only while they join three ways not alike: `excess` counts
// at each place the ends of runs alike to one that stays. By run, 1 for those left out.
std::vector<char> leaveOutShorter(BranchWalk& w, const std::vector<Run>& runs, const std::vector<std::size_t>& byLength,
                                  const std::vector<std::vector<std::size_t>>& members) {
    std::vector<int> staying(members.size()), excess(w.degree.size(), 0);
    for (std::size_t c = 0; c < members.size(); ++c) {
        staying[c] = static_cast<int>(members[c].size());
        const std::pair<std::size_t, std::size_t>& at = runs[members[c].front()].at;
        excess[at.first] += staying[c] - 1;
        excess[at.second] += staying[c] - 1;
    }
    std::vector<char> left(runs.size(), 0);
    for (const std::size_t r : byLength) {
        const Run& run = runs[r];
        const std::size_t a = run.at.first, b = run.at.second;
        std::vector<int>& degree = w.degree;
        if (degree[a] < 3 || degree[b] < 3) continue;
        const bool lastAlike = staying[run.alike] == 1;
        if (lastAlike && (degree[a] - excess[a] < 3 || degree[b] - excess[b] < 3)) continue;
        left[r] = 1;
        for (const Step& step : run.steps) w.gone[step.stroke] = 1;
        --degree[a];
        --degree[b];
        if (!lastAlike) {
            --excess[a];
            --excess[b];
        }
        --staying[run.alike];
    }
    return left;
}

// A ring of more than kCopyShare of the edge's area may be the edge drawn again with notches,
// and one of more than kRevisedShare, or of less lying along it for more than half its own
// length (an L or a notch taking off most of the board), the edge revised (notchedCopy).
constexpr double kCopyShare = 0.9;
constexpr double kRevisedShare = 0.5;

// Runs left out whose length ties with one that stays between the same places: which of
// the two the shortest-first rule keeps hangs on nothing the drawing holds.
constexpr double kTieMm = 4 * kCheckMm;

// What the ties of a round leave: strokes also drawn in a ring apart (stroke, ring number),
// and the places between which two ways still tie. With `apartBoth`, where both rings through
// the third way are drawn, the one the rule leaves out is read apart too (`bothApart` its
// ring numbers), to be kept only where it is a hole in the edge.
struct TieReading {
    std::vector<std::pair<std::size_t, std::size_t>> copies;
    std::vector<std::pair<Point, Point>> ties;
    bool apartBoth = false;
    std::vector<std::size_t> bothApart;
};

// The drawings of the edge (`drawing`, each the drawings it stands for) that run along a run:
// the least, over points at an eighth, three eighths, five and seven eighths of its length, of
// those passing within kCheckMm of the point. Each point costs a box a drawing and a distance
// a side of those whose boxes hold it, out of `work`; -1 past it.
int coverOf(const Ring& points, double length, const std::vector<Stroke>& drawing,
            const std::vector<AIGeom::Bounds>& boxes, double& work) {
    int least = std::numeric_limits<int>::max();
    for (const double f : {0.125, 0.375, 0.625, 0.875}) {
        const Point p = pointAt(points, f * length);
        int count = 0;
        work -= static_cast<double>(drawing.size());
        for (std::size_t k = 0; k < drawing.size() && work >= 0; ++k) {
            const AIGeom::Bounds& box = boxes[k];
            if (p.first < box.minX || p.first > box.maxX || p.second < box.minY || p.second > box.maxY) continue;
            const Ring& q = drawing[k].points;
            std::size_t m = 1;
            while (m < q.size() && AIGeom::pointSegment(p, q[m - 1], q[m]) > kCheckRounded) ++m;
            work -= kMeasureWork * static_cast<double>(m);
            if (m < q.size()) count += drawing[k].drawn;
        }
        if (work < 0) return -1;
        least = std::min(least, count);
    }
    return least;
}

// Of the two rings through class t, with r (all left out) or with s (some staying), where the
// one with r is the smaller and holds no more than kCopyShare of the other's area, and more
// than kRevisedShare of it or runs along it (on t) for more than half its length (an outline
// revised over the other, taking off more than a tenth: see notchedCopy), r stays and s goes.
void keepSmaller(BranchWalk& w, const std::vector<Run>& runs, const std::vector<std::vector<std::size_t>>& members,
                 std::size_t r, std::size_t s, std::size_t t, std::vector<char>& left) {
    const Run &rr = runs[members[r].front()], &sr = runs[members[s].front()], &tr = runs[members[t].front()];
    auto area = [&](const Run& x) {
        const Point& o = w.places.origin[x.at.first];
        return std::fabs(x.twiceArea - tr.twiceArea + crossAbout(o, x.ends.second, tr.ends.second) +
                         crossAbout(o, tr.ends.first, x.ends.first)) /
               2;
    };
    const double smaller = area(rr), larger = area(sr);
    const bool revised = smaller > kRevisedShare * larger || (smaller > 0 && tr.length > rr.length);
    if (!(revised && smaller <= kCopyShare * larger)) return;
    const std::size_t kept = members[r].front();
    left[kept] = 0;
    for (const Step& step : runs[kept].steps) w.gone[step.stroke] = 0;
    for (const std::size_t k : members[s])
        if (!left[k]) {
            left[k] = 1;
            for (const Step& step : runs[k].steps) w.gone[step.stroke] = 1;
        }
}

// The ties of a round's reading (`left`, by run, from leaveOutShorter): between two places
// that three classes of runs join and nothing else, the class left out (r) as long as a
// class that stays (s), kTieMm, the third (t) staying too. The drawings along each (coverOf,
// `c`) count the rings drawn through each two: c_r + c_t - c_s twice the rings of r and t,
// and so on. Where the drawing holds rings through t with one of r and s and none with the
// other (a cut-out and a ring in its corner sharing two sides, each drawn once or more), that
// ring stays, and the ring of r and s is read apart, as drawn: its strokes go to ring
// `loops`, the one that stays copied into it (`out.copies`). Where it holds both, the rule's
// reading stands, as for a side drawn again revised, and with `out.apartBoth` the ring of r
// and t is read apart besides (a cut-out with a smaller ring drawn over it sharing three of
// its sides). Past a tie, with `out.apartBoth`, a run left out that the drawing holds in a
// ring beside the ring of s and t (a ring over a cut-out sharing three of its sides, its
// fourth across or past it) is read apart so, kept only where a hole in the edge, not named
// as never closing. Where the counts make no rings (a
// drawing that tells neither), the tie is named (`out.ties`, its runs marked in `tied`) and
// the rule's reading stands. Runs too short to measure (4 kTieMm), ties past kTries and
// measures past `work` (counted in `unsure`, `work` less what they took) keep the rule's
// reading as before.
void settleTies(BranchWalk& w, const std::vector<Run>& runs, const std::vector<std::vector<std::size_t>>& members,
                const std::vector<int>& degreeBefore, std::vector<char>& left, const std::vector<Stroke>* drawing,
                double& work, std::vector<std::size_t>& loopOf, std::size_t& loops, std::vector<char>& tied,
                int& unsure, TieReading& out) {
    std::map<std::pair<std::size_t, std::size_t>, std::vector<std::size_t>> classesAt;
    for (std::size_t c = 0; c < members.size(); ++c) classesAt[runs[members[c].front()].at].push_back(c);
    std::vector<AIGeom::Bounds> boxes;
    std::size_t tries = 0, apartTries = 0;
    for (const auto& [at, classes] : classesAt) {
        if (classes.size() != 3 || at.first == at.second) continue;
        std::size_t ends = 0;
        for (const std::size_t c : classes) ends += members[c].size();
        if (degreeBefore[at.first] != static_cast<int>(ends) || degreeBefore[at.second] != static_cast<int>(ends))
            continue;
        auto stays = [&](std::size_t c) {
            return std::any_of(members[c].begin(), members[c].end(), [&](std::size_t r) { return !left[r]; });
        };
        auto lengthOf = [&](std::size_t c) { return runs[members[c].front()].length; };
        std::vector<std::size_t> staying, gone;
        for (const std::size_t c : classes) (stays(c) ? staying : gone).push_back(c);
        if (gone.size() != 1 || staying.size() != 2) continue;
        const std::size_t r = gone[0];
        if (std::fabs(lengthOf(staying[1]) - lengthOf(r)) < std::fabs(lengthOf(staying[0]) - lengthOf(r)))
            std::swap(staying[0], staying[1]);
        const std::size_t s = staying[0], t = staying[1];
        const bool tie = std::fabs(lengthOf(s) - lengthOf(r)) <= kTieMm;
        if (!tie && !out.apartBoth) continue;
        if (!drawing || (tie ? tries : apartTries)++ >= kTries || !(std::min(lengthOf(r), lengthOf(s)) > 4 * kTieMm))
            continue;
        if (boxes.empty()) {
            for (const Stroke& d : *drawing) {
                AIGeom::Bounds box;
                for (const Point& q : d.points) box.grow(q.first, q.second);
                boxes.push_back(box.inflated(kCheckRounded));
                work -= static_cast<double>(d.points.size());
            }
        }
        std::array<int, 3> cover{};
        const std::array<std::size_t, 3> of{r, s, t};
        for (std::size_t i = 0; i < 3; ++i) {
            const Run& run = runs[members[of[i]].front()];
            cover[i] = coverOf(w.pointsOf(run), run.length, *drawing, boxes, work);
        }
        if (std::min({cover[0], cover[1], cover[2]}) < 0) {
            unsure += tie;
            continue;
        }
        const int rt = cover[0] + cover[2] - cover[1], st = cover[1] + cover[2] - cover[0],
                  rs = cover[0] + cover[1] - cover[2];
        const bool counts =
            std::min({cover[0], cover[1], cover[2]}) > 0 && rt % 2 == 0 && rt >= 0 && st >= 0 && rs >= 0;
        // Past a tie, the run left out is read apart only in a ring the drawing holds with s
        // beside the ring of s and t that stays, and kept only where a hole in the edge.
        if (!tie && !(counts && st > 0 && (rt > 0 || rs > 0))) continue;
        if (!counts) {
            for (const std::size_t k : members[r]) tied[k] = 1;
            out.ties.emplace_back(w.places.origin[at.first], w.places.origin[at.second]);
            continue;
        }
        const bool both = rt > 0 && st > 0;
        if (both && !out.apartBoth) {
            // Both drawn: of two ways alike long the rule's choice hangs on nothing drawn, and
            // the smaller ring is read, the outline revised over the other.
            if (tie) keepSmaller(w, runs, members, r, s, t, left);
            continue;
        }
        // The ring through t stays; the other one of r and s goes apart, with the first. Both
        // drawn: the ring of s and t stays, and r goes apart with t.
        const std::size_t keep = rt > 0 && !both ? r : s, apart = rt > 0 && !both ? s : r, with = both ? t : keep;
        const std::size_t kept = *std::find_if(members[keep].begin(), members[keep].end(),
                                               [&](std::size_t k) { return keep == r || !left[k]; });
        const std::size_t copied = with == keep ? kept
                                                : *std::find_if(members[with].begin(), members[with].end(),
                                                                [&](std::size_t k) { return !left[k]; });
        left[kept] = 0;
        for (const Step& step : runs[kept].steps) w.gone[step.stroke] = 0;
        for (const std::size_t k : members[apart]) {
            if (left[k] && apart == s) continue; // a copy of it left out stays out
            left[k] = 0;
            for (const Step& step : runs[k].steps) {
                w.gone[step.stroke] = 2;
                loopOf[step.stroke] = loops;
            }
            break;
        }
        for (const Step& step : runs[copied].steps) out.copies.emplace_back(step.stroke, loops);
        if (both || !tie) out.bothApart.push_back(loops);
        ++loops;
    }
}

// Each run left out held to the first kTries alike that stay, their points taken once, each
// test within 16 distances a point of the two and all within 64 a point of the runs: a run
// lying within kCheckMm along one is a copy; the rest are counted in `named`, and those past
// the budget in `unsure`.
void countLeftOut(const BranchWalk& w, const std::vector<Run>& runs, const std::vector<std::size_t>& byLength,
                  const std::vector<std::vector<std::size_t>>& members, const std::vector<char>& left,
                  const std::vector<char>& tied, int& named, int& unsure) {
    double measure = 0;
    for (const Run& run : runs)
        for (const Step& step : run.steps) measure += 64 * static_cast<double>(w.strokes[step.stroke].points.size());
    std::vector<std::vector<Ring>> stays(members.size());
    std::vector<char> staysTaken(members.size(), 0);
    for (const std::size_t r : byLength) {
        if (!left[r] || tied[r]) continue;
        const std::size_t c = runs[r].alike;
        if (!staysTaken[c]) {
            staysTaken[c] = 1;
            for (std::size_t i = 0; i < members[c].size() && stays[c].size() < kTries; ++i)
                if (!left[members[c][i]]) stays[c].push_back(w.pointsOf(runs[members[c][i]]));
        }
        const Ring points = w.pointsOf(runs[r]);
        bool copy = false, past = false;
        for (std::size_t i = 0; i < stays[c].size() && !copy && !past; ++i) {
            const double steps = 16 * static_cast<double>(points.size() + stays[c][i].size());
            past = steps > measure;
            measure -= steps;
            copy = !past && liesAlong(points, stays[c][i], kCheckRounded, static_cast<std::size_t>(steps));
        }
        if (past)
            ++unsure;
        else
            named += !copy;
    }
}

// Leaves out runs of open strokes, end to end through places where no other stroke ends,
// that no ring can take or that would make the stitch's path depend on the order of the file:
// spurs, from a place where no other stroke ends to one where two or more do (a corner drawn
// again past its side), first, found again until none is left or kRounds have passed; then of
// the runs between two places where three strokes or more end, not crowded, the shortest
// first, each only while both its far ends still are such places, so that of the ways between
// two places the longest stays: the drawing round a notch, not the rest of the side drawn again
// over it, nor a side of a square standing on the edge and not the rest of the board. Runs
// between the same two places that make a ring of next to no area (as the reader takes one
// drawn out and back) are alike: a copy, which goes while one alike stays, the last of them
// only while both far ends still join three ways that are not alike, so that a circle of two
// or three arcs drawn twice keeps an arc of each. Runs start from strokes in the order of
// their ends' points, so that any order of the file leaves out the same. A run out of a
// branch and back into it whose ends meet is a ring of its own, apart from the rest: which
// way round the rest's stitch would take it hangs on the way its pieces were drawn. By stroke,
// 1 for those left out, 2 for those of such a ring (`loopOf` the ring's number); `named`
// receives the count of runs left out but those that lie within kCheckMm along one alike that
// stays (read once, as a piece drawn twice), and `unsure` those past the budget of that test.
// Where `drawing` (the pieces as drawn) is given, ties of the shortest-first rule are settled
// by it or named (settleTies, within `*work`, less what they take): `ties` receives them.
std::vector<char> branchRuns(const std::vector<Stroke>& strokes, int& named, int& unsure,
                             std::vector<std::size_t>& loopOf, const std::vector<Stroke>* drawing = nullptr,
                             double* work = nullptr, TieReading* ties = nullptr) {
    BranchWalk w(strokes);
    named = unsure = 0;
    loopOf.assign(strokes.size(), kNone);
    std::size_t loops = 0;
    double noWork = 0;
    for (int round = 0; round < kRounds; ++round) {
        w.startRound();
        std::vector<Run> runs;
        if (runsOfRound(w, runs, loopOf, loops, named)) continue;
        const std::vector<std::size_t> byLength = byLengthOf(runs);
        const std::vector<std::vector<std::size_t>> members = alikeClasses(w, runs, byLength);
        const std::vector<int> degreeBefore = w.degree;
        std::vector<char> left = leaveOutShorter(w, runs, byLength, members), tied(runs.size(), 0);
        TieReading none;
        settleTies(w, runs, members, degreeBefore, left, drawing, work ? *work : noWork, loopOf, loops, tied, unsure,
                   ties ? *ties : none);
        countLeftOut(w, runs, byLength, members, left, tied, named, unsure);
        break;
    }
    return std::move(w.gone);
}

// The rings hold as many points, each within kCheckMm of the other's in turn, either way
// round from the point of `b` nearest the first of `a`: then every side of one lies within
// kCheckMm of a side of the other. False says nothing.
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
        forward = forward && gap(a[k], b[(j + k) % n]) <= kCheckRounded * kCheckRounded;
        backward = backward && gap(a[k], b[(j + n - k) % n]) <= kCheckRounded * kCheckRounded;
    }
    return forward || backward;
}

// Every one of (at most) kSamples points of `a`, evenly spread, lies within kCheckMm of a
// side of `b`: the quick test before the polygon library's. `work` counts the sides measured.
bool samplesWithin(const Ring& a, const Ring& b, double& work) {
    const std::size_t n = a.size(), m = b.size();
    for (std::size_t s = 0; s < std::min(n, kSamples); ++s) {
        const Point& p = a[s * n / std::min(n, kSamples)];
        bool near = false;
        std::size_t k = 0;
        for (; k < m && !near; ++k) near = AIGeom::pointSegment(p, b[k], b[(k + 1) % m]) <= kCheckRounded;
        work += kMeasureWork * static_cast<double>(k);
        if (!near) return false;
    }
    return true;
}

// The largest ring of the rings by area; kNone for none of any area.
std::size_t largestOf(const std::vector<const Ring*>& rings) {
    std::size_t at = kNone;
    double most = 0;
    for (std::size_t k = 0; k < rings.size(); ++k)
        if (const double a = AIGeom::ringArea(*rings[k]); a > most) {
            most = a;
            at = k;
        }
    return at;
}

// The rings of both sets, by address.
std::vector<const Ring*> viewOf(const std::vector<Ring>& first, const std::vector<Ring>& second = {}) {
    std::vector<const Ring*> out;
    out.reserve(first.size() + second.size());
    for (const std::vector<Ring>* set : {&first, &second})
        for (const Ring& ring : *set) out.push_back(&ring);
    return out;
}

// Whether the ring passes the exact test of a reading (holdReading within `budget`): no part
// of it crossing another or run twice round, either way. Past the budget it is taken so,
// counted in `unchecked`; a ring of next to no area is not read, and is not measured.
bool simpleRing(const Ring& ring, double budget, int& unchecked) {
    if (!(AIGeom::ringArea(ring) > kJoinMm * ringLength(ring))) return true;
    const EdgeHeld held = holdReading(ring, {}, {1}, budget);
    unchecked += held.unchecked;
    return held.crossing == 0;
}

// ringRepeats, of rings by address.
std::vector<bool> repeatsOf(const std::vector<const Ring*>& rings, double budget, int& unchecked) {
    using Key = std::array<long long, 4>; // the cells of kCheckMm of the box's corners
    auto cell = [](double v) {
        const double c = std::floor(v / kCheckMm);
        return std::isfinite(c) ? static_cast<long long>(std::clamp(c, -1e18, 1e18)) : 0;
    };
    std::vector<AIGeom::Bounds> boxes(rings.size());
    std::map<Key, std::vector<std::size_t>> kept;
    std::vector<bool> out(rings.size(), false);
    auto close = [](double a, double b) { return std::fabs(a - b) <= kCheckRounded; };
    for (std::size_t i = 0; i < rings.size(); ++i) {
        AIGeom::Bounds& box = boxes[i];
        for (const Point& q : *rings[i]) box.grow(q.first, q.second);
        const Key key{cell(box.minX), cell(box.minY), cell(box.maxX), cell(box.maxY)};
        std::vector<std::size_t> near; // the kept rings of boxes within kCheckMm, kTries at most
        bool unsure = false;           // a test or the scan for them stopped at the budget
        for (int d = 0; d < 81 && near.size() < kTries && !unsure; ++d) {
            Key cells = key;
            for (int c = 0, rest = d; c < 4; ++c, rest /= 3) cells[c] += rest % 3 - 1;
            const auto it = kept.find(cells);
            if (it == kept.end()) continue;
            for (std::size_t k = 0; k < it->second.size() && near.size() < kTries && !unsure; ++k) {
                unsure = --budget < 0;
                const AIGeom::Bounds& other = boxes[it->second[k]];
                if (close(box.minX, other.minX) && close(box.minY, other.minY) && close(box.maxX, other.maxX) &&
                    close(box.maxY, other.maxY))
                    near.push_back(it->second[k]);
            }
        }
        // Point for point, or vertex by vertex along, is the quick proof; samples the quick
        // refusal; the polygon library the rest. Point for point costs the ring's own points
        // for each ring near, the rest is charged to the budget.
        for (const std::size_t j : near)
            if ((out[i] = pointForPoint(*rings[i], *rings[j]))) break;
        for (std::size_t k = 0; k < near.size() && !out[i] && !unsure; ++k) {
            const Ring &a = *rings[i], &b = *rings[near[k]];
            double work = 0;
            const bool samples = samplesWithin(a, b, work) && samplesWithin(b, a, work);
            const bool ab = samples && ringAlong(a, b, work), ba = samples && ringAlong(b, a, work);
            budget -= work;
            if (samples) out[i] = (ab || ringWithin(a, b, budget)) && (ba || ringWithin(b, a, budget));
            // Past the budget, a pair refused by its samples is known; the rest are not.
            unsure = budget < 0 && (samples || k + 1 < near.size());
        }
        if (!out[i] && unsure) ++unchecked;
        if (!out[i]) kept[key].push_back(i);
    }
    return out;
}

// Whether every ring of the reading `all` joined from pieces (`open`, after the closed rings
// `closed`) repeats a ring of `fewer` (the pieces read without the runs left out) or an
// earlier one, as ringRepeats finds within half of `budget`, or, not the largest, is a
// cut-out the board takes as one hole with another it overlaps (overlappingCutouts, within
// the other half): every point of it inside the largest ring or within kCheckMm of it.
bool copiesOnly(const std::vector<Ring>& closed, const std::vector<Ring>& fewer, const std::vector<Ring>& open,
                double budget, int& unchecked) {
    std::vector<const Ring*> both = viewOf(closed, fewer);
    for (const Ring& ring : open) both.push_back(&ring);
    const std::vector<bool> repeated = repeatsOf(both, budget / 2, unchecked);
    const std::vector<const Ring*> all = viewOf(closed, open);
    std::vector<std::size_t> rest; // in `all`
    for (std::size_t k = 0; k < open.size(); ++k)
        if (!repeated[closed.size() + fewer.size() + k]) rest.push_back(closed.size() + k);
    if (rest.empty()) return true;
    const std::size_t largest = largestOf(all);
    if (largest == kNone || std::find(rest.begin(), rest.end(), largest) != rest.end()) return false;
    // The points of the other rings, in one batch.
    budget /= 2;
    std::vector<Point> points;
    std::vector<std::size_t> owner;
    for (std::size_t k = 0; k < all.size(); ++k)
        if (k != largest)
            for (const Point& q : *all[k]) {
                points.push_back(q);
                owner.push_back(k);
            }
    const double batch = static_cast<double>(points.size() + all[largest]->size());
    budget -= kMeasureWork * batch * std::log2(2 + batch);
    if (budget < 0) {
        ++unchecked;
        return false;
    }
    std::vector<char> holds, inside(all.size(), 1);
    NearRing(*all[largest], kCheckRounded).holds(points, holds);
    for (std::size_t i = 0; i < points.size(); ++i)
        if (!holds[i]) inside[owner[i]] = 0;
    std::vector<const Ring*> cuts;
    std::vector<std::size_t> ringOf;
    for (std::size_t k = 0; k < all.size(); ++k)
        if (k != largest && inside[k]) {
            cuts.push_back(all[k]);
            ringOf.push_back(k);
        }
    // The overlap test counts sides scanned, each about a distance measured.
    double work = budget / kMeasureWork;
    std::vector<char> joined(all.size(), 0);
    for (const CutoutUnion& u : overlappingCutouts(cuts, work, unchecked))
        for (const std::size_t i : u.members) joined[ringOf[i]] = 1;
    return std::all_of(rest.begin(), rest.end(), [&](std::size_t k) { return joined[k] != 0; });
}

// A ring drawn out of a place where three pieces or more end and back into it, and its pieces.
struct DrawnRing {
    Ring ring;
    std::vector<std::size_t> pieces;
};

// The rings drawn out of a branch and back into it, as the file draws them (branchRuns' rings
// apart, of the pieces before any is left out), each stitched alone: leaving out the pieces
// along others first would cut them where a ring shares sides with another (a square in a
// cut-out's corner, a revised cut-out drawn over the old one sharing its corner) and join the
// two into their difference. One that closes no single ring of more area than kJoinMm along
// it (drawn out and back) is not among them.
std::vector<DrawnRing> drawnRings(const std::vector<Stroke>& pieces) {
    int named = 0, unsure = 0;
    std::vector<std::size_t> loopOf;
    const std::vector<char> gone = branchRuns(pieces, named, unsure, loopOf);
    std::vector<std::vector<std::size_t>> loops;
    for (std::size_t k = 0; k < pieces.size(); ++k)
        if (gone[k] == 2) {
            if (loops.size() <= loopOf[k]) loops.resize(loopOf[k] + 1);
            loops[loopOf[k]].push_back(k);
        }
    std::vector<DrawnRing> out;
    for (std::vector<std::size_t>& loop : loops) {
        std::vector<Stroke> strokes;
        for (const std::size_t k : loop) strokes.push_back(pieces[k]);
        int open = 0;
        std::vector<Ring> rings = ringsOf(std::move(strokes), open);
        if (open == 0 && rings.size() == 1 && AIGeom::ringArea(rings[0]) > kJoinMm * ringLength(rings[0]))
            out.push_back({std::move(rings[0]), std::move(loop)});
    }
    return out;
}

// Whether every point of ring `a` and the middle of each of its sides lie inside ring `b` and
// farther than kCheckMm from its sides: a hole in it that shares no side with it. Each point
// measured against every side of `b`, out of `work` (kMeasureWork a distance); past it, false.
bool clearInside(const Ring& a, const Ring& b, double& work) {
    work -= kMeasureWork * 2 * static_cast<double>(a.size()) * static_cast<double>(b.size());
    if (work < 0 || a.size() < 3 || b.size() < 3) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const Point &p = a[k], &q = a[(k + 1) % a.size()];
        for (const Point& at : {p, Point{(p.first + q.first) / 2, (p.second + q.second) / 2}})
            if (!AIGeom::insideEvenOdd(b, at.first, at.second) || !(AIGeom::ringEdgeDistance(b, at) > kCheckRounded))
                return false;
    }
    return true;
}

// By drawn ring, whether it is a hole in the largest of the rings `read` (clearInside), out
// of `work` (edgeCheckWork's units).
std::vector<char> holesIn(const std::vector<DrawnRing>& drawn, const std::vector<Ring>& read, double work) {
    std::vector<char> out(drawn.size(), 0);
    const std::size_t largest = largestOf(viewOf(read));
    for (std::size_t i = 0; i < drawn.size() && largest != kNone; ++i)
        out[i] = read[largest] != drawn[i].ring && clearInside(drawn[i].ring, read[largest], work);
    return out;
}

bool anyAlongOf(const std::vector<Stroke>& pieces) {
    std::vector<const Ring*> chains;
    for (const Stroke& s : pieces) chains.push_back(&s.points);
    const std::vector<std::size_t> along = piecesAlong(chains, {});
    return std::any_of(along.begin(), along.end(), [](std::size_t q) { return q != kNone; });
}

} // namespace

double ringLength(const Ring& ring) {
    if (ring.size() < 2) return 0;
    const Point &a = ring.front(), &b = ring.back();
    return lengthOf(ring) + std::hypot(a.first - b.first, a.second - b.second);
}

namespace {

// Whether each ring a tie read apart where both its ways are drawn (`apart`, numbers of the
// rings apart, `loops` by number the first of `rings` its strokes closed and how many) closed
// one ring, a hole clear inside the largest of `closed` and `rings` (clearInside, out of
// `work`, less what it takes).
bool apartHoles(const std::vector<Ring>& closed, const std::vector<Ring>& rings,
                const std::vector<std::pair<std::size_t, std::size_t>>& loops, const std::vector<std::size_t>& apart,
                double& work) {
    const std::vector<const Ring*> view = viewOf(closed, rings);
    const std::size_t largest = largestOf(view);
    return largest != kNone && std::all_of(apart.begin(), apart.end(), [&](std::size_t a) {
               if (a >= loops.size() || loops[a].second != 1) return false;
               const std::size_t at = closed.size() + loops[a].first;
               return at != largest && clearInside(*view[at], *view[largest], work);
           });
}

// The rings of the open pieces (anyAlong: some lie along others) after the closed rings
// `closed`: edgeRings' reading. With `apartBoth`, a tie whose two rings through the third way
// are both drawn reads the one the rule leaves out apart too, where it is a hole in the edge
// (a cut-out with a smaller ring drawn over it: the two united); where it is not (a side
// drawn again revised), the reading is the rule's, read again out of what this one left.
// Within `budget`: an eighth for the ties' measures, an eighth for the test of the rings a
// tie reads apart, and of what they leave half for the copies and half for the fill (below).
std::vector<Ring> readPieces(std::vector<Ring> closed, std::vector<Stroke> pieces, bool anyAlong, double budget,
                             int& open, int& unchecked, std::vector<std::pair<Point, Point>>& ties,
                             bool apartBoth = true) {
    auto withClosed = [&](std::vector<Ring> rings) {
        for (Ring& ring : rings) closed.push_back(std::move(ring));
        return std::move(closed);
    };
    // Where pieces lie along others, a copy of them leaves those out; the runs are read from it.
    std::vector<Stroke> fewer;
    if (anyAlong) {
        fewer = pieces;
        std::vector<char> cut(fewer.size(), 0);
        for (int round = 0; round < kRounds && leaveOutAlong(fewer, cut); ++round) {}
    }
    int named = 0, unsure = 0;
    std::vector<std::size_t> loopOf;
    TieReading tieReading;
    tieReading.apartBoth = apartBoth;
    // What a share of the budget took: the share itself where it ran out (each charge is
    // taken before its work, and the work past it not done).
    auto spent = [](double share, double left) { return share - std::max(left, 0.0); };
    const double eighth = budget / 8;
    double tieWork = eighth;
    const std::vector<char> gone =
        branchRuns(anyAlong ? fewer : pieces, named, unsure, loopOf, &pieces, &tieWork, &tieReading);
    double left = budget - spent(eighth, tieWork);
    std::vector<Ring> closedBefore;
    std::vector<Stroke> piecesBefore;
    if (!tieReading.bothApart.empty()) {
        closedBefore = closed;
        piecesBefore = pieces;
    }
    const bool anyGone = std::any_of(gone.begin(), gone.end(), [](char g) { return g == 1; });
    const bool anyApart = std::any_of(gone.begin(), gone.end(), [](char g) { return g == 2; });
    if (!anyAlong && !anyGone && !anyApart) {
        ties = std::move(tieReading.ties);
        return withClosed(ringsOf(std::move(pieces), open));
    }
    // The rings out of a branch and back, each stitched alone, and those a tie reads apart: of
    // the strokes the runs were read from, by index, which stand as they are.
    const std::vector<Stroke>& read = anyAlong ? fewer : pieces;
    std::vector<std::vector<std::size_t>> loops;
    auto loop = [&](std::size_t at) -> std::vector<std::size_t>& {
        if (loops.size() <= at) loops.resize(at + 1);
        return loops[at];
    };
    for (const auto& [k, at] : tieReading.copies) loop(at).push_back(k);
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < read.size(); ++k) {
        if (gone[k] == 2) loop(loopOf[k]).push_back(k);
        if (!gone[k]) kept.push_back(k);
    }
    int openFewer = 0, openAll = 0;
    std::vector<Ring> rings = ringsOf(read, kept, openFewer);
    std::vector<std::size_t>().swap(kept);
    std::vector<std::pair<std::size_t, std::size_t>> loopRings; // by ring apart: its first ring, how many
    loopRings.reserve(loops.size());
    for (const std::vector<std::size_t>& loop : loops) {
        int openLoop = 0;
        const std::size_t first = rings.size();
        for (Ring& ring : ringsOf(read, loop, openLoop)) rings.push_back(std::move(ring));
        openFewer += openLoop;
        loopRings.emplace_back(first, openLoop == 0 ? rings.size() - first : 0);
    }
    std::vector<std::vector<std::size_t>>().swap(loops);
    std::vector<Stroke>().swap(fewer);
    if (!tieReading.bothApart.empty()) {
        double holeWork = eighth;
        const bool holes = apartHoles(closed, rings, loopRings, tieReading.bothApart, holeWork);
        left -= spent(eighth, holeWork);
        if (!holes)
            return readPieces(std::move(closedBefore), std::move(piecesBefore), anyAlong, left, open, unchecked, ties,
                              false);
    }
    std::vector<Ring> all = ringsOf(std::move(pieces), openAll);
    // Without the pieces along others and the runs left out, unless every piece leaves fewer
    // chains open to the stitch (a narrow wedge whose sides lie within the tolerance of each
    // other is drawn so; the runs left out at branches are not its) or, where runs were left
    // out at branches, closes every chain into rings read without them too, copies, or
    // cut-outs taken as one hole with others they overlap, and none of next to no area, or
    // closes more of the board where the reading without leaves a chain open or a ring of next
    // to no area; and each only where it closes no less of the board and its largest ring
    // passes the exact test (simpleRing). Half of what is left for the copies, half for that
    // test.
    const std::vector<const Ring*> fewerView = viewOf(closed, rings), allView = viewOf(closed, all);
    const std::size_t fewerLargest = largestOf(fewerView), allLargest = largestOf(allView);
    const double fewerArea = fewerLargest == kNone ? 0 : AIGeom::ringArea(*fewerView[fewerLargest]);
    auto anyFlat = [](const std::vector<Ring>& set) {
        return std::any_of(set.begin(), set.end(),
                           [](const Ring& ring) { return !(AIGeom::ringArea(ring) > kJoinMm * ringLength(ring)); });
    };
    const bool rather = openFewer > openAll || (anyGone && openAll == 0 && !anyFlat(all) &&
                                                copiesOnly(closed, rings, all, left / 2, unchecked));
    const bool fallsShort = openFewer > 0 || anyFlat(rings);
    bool takeAll = allLargest == kNone && fewerLargest == kNone && rather;
    if (allLargest != kNone) {
        const Ring& largest = *allView[allLargest];
        const double allArea = AIGeom::ringArea(largest);
        // A ring of next to no area closes no board.
        const bool more =
            allArea > kJoinMm * ringLength(largest) &&
            (fewerLargest == kNone || allArea > fewerArea + kJoinMm * ringLength(*fewerView[fewerLargest]));
        takeAll = (rather || (fallsShort && more)) && !(allArea + kJoinMm * ringLength(largest) < fewerArea) &&
                  simpleRing(largest, left / 2, unchecked);
    }
    open = takeAll ? openAll : openFewer + named;
    if (!takeAll) {
        unchecked += unsure;
        ties = std::move(tieReading.ties);
    }
    return withClosed(std::move(takeAll ? all : rings));
}

// The ring cut where it passes a point again into the rings between (a cut-out and a ring in
// its corner stitched through their shared sides as one, turning back over them), where each
// has area more than kJoinMm along it; else, or passing no point twice, it stays as it is.
// Points are sorted, and where two are alike filed in a map: n log n in the ring's points.
void loopsOf(Ring ring, std::vector<Ring>& out) {
    Ring sorted = ring;
    std::sort(sorted.begin(), sorted.end());
    if (ring.size() < 3 || std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end())
        return out.push_back(std::move(ring));
    std::map<Point, std::size_t> at; // the points of `stack`, by place in it
    Ring stack;
    std::vector<Ring> loops;
    for (std::size_t k = 0; k <= ring.size(); ++k) {
        const Point& p = ring[k % ring.size()];
        const auto it = at.find(p);
        if (it == at.end()) {
            at.emplace(p, stack.size());
            stack.push_back(p);
            continue;
        }
        Ring loop(stack.begin() + static_cast<std::ptrdiff_t>(it->second), stack.end());
        for (std::size_t j = it->second + 1; j < stack.size(); ++j) at.erase(stack[j]);
        stack.resize(it->second + 1);
        loops.push_back(std::move(loop));
    }
    const bool rings = std::all_of(loops.begin(), loops.end(), [](const Ring& loop) {
        return loop.size() >= 3 && AIGeom::ringArea(loop) > kJoinMm * ringLength(loop);
    });
    if (loops.size() == 1 || !rings) return out.push_back(std::move(ring));
    for (Ring& loop : loops) out.push_back(std::move(loop));
}

// Whether a vertex of ring `b` lies outside ring `a` or on its sides (within kTouchMm, the
// file's least step): the two drawn over each other, not one clear inside the other. Each
// vertex costs two distances a side of `a`, out of `budget`; past it, false.
constexpr double kTouchMm = 1e-6;

bool touches(const Ring& b, const Ring& a, double& budget) {
    for (const Point& p : b) {
        budget -= 2 * kMeasureWork * static_cast<double>(a.size());
        if (budget < 0) return false;
        if (!AIGeom::insideEvenOdd(a, p.first, p.second) || AIGeom::ringEdgeDistance(a, p) <= kTouchMm) return true;
    }
    return false;
}

// The largest ring where another lies inside it (each point and the middle of each side within
// kCheckMm of it or inside) and is the edge drawn again revised, so that the board is the
// other: either it holds more than kCopyShare of the area and runs within kCheckMm along it
// for more than half its own length (the edge drawn again with notches it lacks), or it is
// drawn over it (touches) and leaves no run of it farther than kCheckMm from its own sides
// that is as long as half of it (an L, notches in a side, corners cut or rounded: what the
// revision takes off lies in pockets along the edge), where it holds more than half the area
// or runs within kCheckMm along it for more than half its own length. Any other ring (one
// touching the edge only at points, one that leaves half the edge or more apart from it, a
// square over the board's corner, or one clear inside it, a cut-out a hair inside three of
// its sides, which KiCad reads so) is a cut-out. The
// kTries largest others are held to it (the polygon library for the runs), within `budget`,
// less what it takes; past it, none, counted in `unchecked`; kNone for none.
std::size_t notchedCopy(const std::vector<Ring>& rings, double& budget, int& unchecked) {
    const std::size_t largest = largestOf(viewOf(rings));
    if (largest == kNone) return kNone;
    const Ring& edge = rings[largest];
    std::vector<double> areas;
    for (const Ring& ring : rings) areas.push_back(AIGeom::ringArea(ring));
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < rings.size(); ++k)
        if (k != largest && areas[k] > 0) order.push_back(k);
    const auto last = order.begin() + static_cast<std::ptrdiff_t>(std::min(order.size(), kTries));
    std::partial_sort(order.begin(), last, order.end(), [&](std::size_t a, std::size_t b) {
        return areas[a] > areas[b] || (areas[a] == areas[b] && a < b);
    });
    order.erase(last, order.end());
    std::unique_ptr<NearRing> near;
    const double edgeLength = ringLength(edge);
    for (const std::size_t k : order) {
        const Ring& ring = rings[k];
        const double batch = static_cast<double>(2 * ring.size() + edge.size());
        budget -= kMeasureWork * batch * std::log2(2 + batch);
        if (budget < 0) break;
        if (!near) near = std::make_unique<NearRing>(edge, kCheckRounded);
        // Its points and the middles of its sides: a ring of the pieces round what a revision
        // takes off has its corners on the revision, its side across the pocket's mouth not.
        std::vector<Point> points = ring;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Point &p = ring[i], &q = ring[(i + 1) % ring.size()];
            points.emplace_back((p.first + q.first) / 2, (p.second + q.second) / 2);
        }
        std::vector<char> holds;
        near->holds(points, holds);
        if (std::find(holds.begin(), holds.end(), 0) != holds.end()) continue;
        if (areas[k] > kCopyShare * areas[largest]) {
            const double along = lengthAlong(ring, edge, budget);
            if (along < 0) break;
            if (along > ringLength(ring) / 2) return largest;
            if (!(along > 0)) continue; // nowhere drawn over it
        } else if (!(areas[k] > kRevisedShare * areas[largest])) {
            // Of half the area or less: a revision runs along the edge for most of its length
            // (an L, a deep notch); a ring touching it at points (a square on its corner) not.
            const double along = lengthAlong(ring, edge, budget);
            if (along < 0) break;
            if (!(along > ringLength(ring) / 2)) continue;
        }
        const double off = longestOff(edge, ring, budget);
        if (off < 0) break;
        if (!(off < edgeLength / 2)) continue;
        const bool over = touches(ring, edge, budget);
        if (budget < 0) break;
        if (over) return largest;
    }
    if (budget < 0) ++unchecked;
    return kNone;
}

// With the edge `old` left out for the revision, the largest of `rings`, the rings joined from
// pieces (those from `shapes` on) that lie all within kCheckMm of the sides of either go too:
// stitched of the two outlines' pieces (out along one and back along the other round what the
// revision takes off), they hold nothing of their own. Each ring costs a band clip or two, out
// of `budget`; past it the rest stay, counted in `unchecked`.
void leaveOutAlongBoth(std::vector<Ring>& rings, std::size_t shapes, const Ring& old, double& budget, int& unchecked) {
    const std::size_t largest = largestOf(viewOf(rings));
    if (largest == kNone) return;
    std::vector<char> gone(rings.size(), 0);
    for (std::size_t k = shapes; k < rings.size() && budget >= 0; ++k)
        if (k != largest) gone[k] = ringWithinEither(rings[k], old, rings[largest], budget);
    if (budget < 0) ++unchecked;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < rings.size(); ++k)
        if (!gone[k]) {
            if (kept != k) rings[kept] = std::move(rings[k]);
            ++kept;
        }
    rings.resize(kept);
}

std::vector<Ring> readEdge(std::vector<Ring> closed, std::vector<Stroke> pieces, double budget, int& open,
                           int& unchecked, std::vector<std::pair<Point, Point>>& ties) {
    const bool anyAlong = anyAlongOf(pieces);
    std::vector<DrawnRing> drawn;
    if (anyAlong) drawn = drawnRings(pieces);
    if (drawn.empty()) return readPieces(std::move(closed), std::move(pieces), anyAlong, budget, open, unchecked, ties);
    // The rings drawn out of a branch and back read as drawn, as closed shapes are, where they
    // are holes in the edge so read; the rest again among the pieces, read as before (the
    // board's notches: of the ways between two places the longest stays). Two fifths of the budget for each reading,
    // one for the holes' test.
    auto without = [&](const std::vector<char>& apart, std::vector<Ring>& rings) {
        std::vector<char> taken(pieces.size(), 0);
        for (std::size_t i = 0; i < drawn.size(); ++i)
            if (apart[i]) {
                rings.push_back(drawn[i].ring);
                for (const std::size_t k : drawn[i].pieces) taken[k] = 1;
            }
        std::vector<Stroke> rest;
        for (std::size_t k = 0; k < pieces.size(); ++k)
            if (!taken[k]) rest.push_back(pieces[k]);
        return rest;
    };
    std::vector<Ring> withDrawn = closed;
    std::vector<Stroke> rest = without(std::vector<char>(drawn.size(), 1), withDrawn);
    int openApart = 0, uncheckedApart = 0;
    std::vector<std::pair<Point, Point>> tiesApart;
    std::vector<Ring> apart =
        readPieces(std::move(withDrawn), rest, anyAlongOf(rest), budget * 0.4, openApart, uncheckedApart, tiesApart);
    const std::vector<char> holes = holesIn(drawn, apart, budget * 0.2);
    if (std::all_of(holes.begin(), holes.end(), [](char h) { return h != 0; })) {
        open = openApart;
        unchecked += uncheckedApart;
        ties = std::move(tiesApart);
        return apart;
    }
    rest = without(holes, closed);
    return readPieces(std::move(closed), rest, anyAlongOf(rest), budget * 0.4, open, unchecked, ties);
}

// Leaves out the open pieces of no length where another ends at their point, or where others
// end within kJoinMm of it and those ends, and the other such pieces' points within kJoinMm of
// it, all lie within kJoinMm of one another: a point of the ring they meet at (a line of no
// length on a corner), not a piece that never closes; what meets it meets that end too. One
// that would join ends or points farther apart stays (the only link of two ends, or one of a
// row of such links), as does one with more than 4 kTries ends and points about it to look
// at; one that no other piece ends by, alone or in a row of points, goes too.
void leaveOutPoints(std::vector<Stroke>& pieces) {
    auto isPoint = [](const Stroke& s) {
        return s.points.size() >= 2 &&
               std::all_of(s.points.begin(), s.points.end(), [&](const Point& q) { return q == s.points.front(); });
    };
    if (std::none_of(pieces.begin(), pieces.end(), isPoint)) return;
    // The other pieces' ends (false) and the points (true) by cell, each cell in order.
    std::map<std::pair<long long, long long>, std::vector<std::pair<Point, bool>>> ends;
    for (const Stroke& s : pieces) {
        if (s.points.size() < 2) continue;
        const bool point = isPoint(s);
        for (const Point& q : {s.points.front(), s.points.back()}) {
            ends[{cellOf(q.first), cellOf(q.second)}].emplace_back(q, point);
            if (point) break;
        }
    }
    for (auto& [cell, at] : ends) std::sort(at.begin(), at.end());
    std::vector<Point> near;
    auto point = [&](const Stroke& s) {
        if (!isPoint(s)) return false;
        const Point& p = s.points.front();
        const long long cx = cellOf(p.first), cy = cellOf(p.second);
        const std::vector<std::pair<Point, bool>>& own = ends[{cx, cy}];
        if (std::binary_search(own.begin(), own.end(), std::make_pair(p, false))) return true;
        near.clear();
        std::size_t looked = 0;
        bool anyEnd = false;
        for (long long x = cx - 1; x <= cx + 1; ++x)
            for (long long y = cy - 1; y <= cy + 1; ++y)
                if (const auto it = ends.find({x, y}); it != ends.end())
                    for (const auto& [q, isPointToo] : it->second) {
                        if (++looked > 4 * kTries) return false;
                        if (!meet(p, q)) continue;
                        near.push_back(q);
                        anyEnd = anyEnd || !isPointToo;
                    }
        for (std::size_t i = 0; i < near.size(); ++i)
            for (std::size_t j = i + 1; j < near.size(); ++j)
                if (!meet(near[i], near[j])) return false;
        return anyEnd;
    };
    // Points that no other piece ends by, alone or in a row of points each within kJoinMm of
    // the next: no drawing of the edge at all (KiCad builds round them). A point with more than
    // 4 kTries ends and points about it is taken as met.
    std::vector<std::size_t> at;                                              // the points, by piece
    std::map<std::pair<long long, long long>, std::vector<std::size_t>> rows; // into `at`, by cell
    for (std::size_t k = 0; k < pieces.size(); ++k)
        if (isPoint(pieces[k])) {
            const Point& p = pieces[k].points.front();
            rows[{cellOf(p.first), cellOf(p.second)}].push_back(at.size());
            at.push_back(k);
        }
    AIGeom::DisjointSets row(at.size());
    auto rowOf = [&](std::size_t a) { return static_cast<std::size_t>(row.find(static_cast<int>(a))); };
    // Whether an end lies by point a, or more than 4 kTries ends and points about it; the
    // points by it joined to its row.
    auto metOrJoined = [&](std::size_t a) {
        const Point& p = pieces[at[a]].points.front();
        const long long cx = cellOf(p.first), cy = cellOf(p.second);
        std::size_t looked = 0;
        for (long long x = cx - 1; x <= cx + 1; ++x)
            for (long long y = cy - 1; y <= cy + 1; ++y) {
                if (const auto it = ends.find({x, y}); it != ends.end())
                    for (const auto& [q, isPointToo] : it->second)
                        if (++looked > 4 * kTries || (!isPointToo && meet(p, q))) return true;
                if (const auto it = rows.find({x, y}); it != rows.end())
                    for (const std::size_t b : it->second)
                        if (meet(p, pieces[at[b]].points.front())) row.join(static_cast<int>(a), static_cast<int>(b));
            }
        return false;
    };
    std::vector<char> met(at.size(), 0);
    for (std::size_t a = 0; a < at.size(); ++a) met[a] = metOrJoined(a);
    std::vector<char> rowMet(at.size(), 0);
    for (std::size_t a = 0; a < at.size(); ++a) rowMet[rowOf(a)] |= met[a];
    std::vector<char> loose(pieces.size(), 0);
    for (std::size_t a = 0; a < at.size(); ++a) loose[at[a]] = !rowMet[rowOf(a)];
    std::size_t kept = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (loose[k] || point(pieces[k])) continue;
        if (kept != k) pieces[kept] = std::move(pieces[k]);
        ++kept;
    }
    pieces.resize(kept);
}

// The ring from its least point, turning towards the lesser of its neighbours, as
// canonicalEdge turns a closed shape.
void canonicalRing(Ring& p) {
    if (p.size() < 3) return;
    std::rotate(p.begin(), std::min_element(p.begin(), p.end()), p.end());
    if (p.back() < p[1]) std::reverse(p.begin() + 1, p.end());
}

// The chains of open pieces whose ends meet exactly, each point the end of two pieces and no
// more, that come round to their first piece: each entered at the end met (an even end its
// first point), from the first piece's last point on. Ends sorted once: n log n in the pieces.
struct OwnChains {
    std::vector<std::pair<Point, std::size_t>> ends; // every piece's two ends, sorted
    std::vector<std::vector<std::size_t>> chains;    // by chain, the ends entered
    std::vector<std::size_t> chainOf;                // by piece; kNone for one on none
    double points = 0;                               // of the pieces
};

OwnChains ownChains(const std::vector<Stroke>& pieces) {
    OwnChains out;
    for (std::size_t k = 0; k < pieces.size(); ++k)
        if (pieces[k].points.size() >= 2) {
            out.ends.emplace_back(pieces[k].points.front(), 2 * k);
            out.ends.emplace_back(pieces[k].points.back(), 2 * k + 1);
            out.points += static_cast<double>(pieces[k].points.size());
        }
    std::sort(out.ends.begin(), out.ends.end());
    std::vector<std::size_t> partner(2 * pieces.size(), kNone);
    for (std::size_t i = 0; i < out.ends.size();) {
        std::size_t j = i;
        while (j < out.ends.size() && out.ends[j].first == out.ends[i].first) ++j;
        if (j - i == 2) {
            partner[out.ends[i].second] = out.ends[i + 1].second;
            partner[out.ends[i + 1].second] = out.ends[i].second;
        }
        i = j;
    }
    out.chainOf.assign(pieces.size(), kNone);
    std::vector<char> tried(pieces.size(), 0);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (tried[k] || pieces[k].points.size() < 2) continue;
        std::vector<std::size_t> chain{2 * k};
        tried[k] = 1;
        std::size_t f = partner[2 * k + 1];
        for (; f != kNone && f != 2 * k; f = partner[f ^ 1]) {
            tried[f / 2] = 1;
            chain.push_back(f);
        }
        if (f == kNone) continue;
        for (const std::size_t e : chain) out.chainOf[e / 2] = out.chains.size();
        out.chains.push_back(std::move(chain));
    }
    return out;
}

// By chain, whether its ring is read as drawn: `fit` (of area), and where its places (the
// ends it enters) meet other ends within kJoinMm, those all ends of chains (none of a piece on
// no chain) whose rings, with every ring so met, are of its area within kChordMm along them
// (copies of it). Two chains meeting at one place only are not held together (one may be cut
// at the other's end by chance). The ends met cost a step each, at most 64 a point of the
// pieces; past them, no.
std::vector<char> readAsDrawn(const std::vector<Stroke>& pieces, const OwnChains& own, std::vector<char> fit,
                              const std::vector<double>& areas, const std::vector<double>& lengths) {
    const std::size_t n = own.chains.size();
    std::map<std::pair<std::size_t, std::size_t>, int> places; // by pair of chains, the places met twice over
    double tests = 64 * own.points;
    for (std::size_t c = 0; c < n; ++c)
        for (const std::size_t f : own.chains[c]) {
            const Point& p = f % 2 == 0 ? pieces[f / 2].points.front() : pieces[f / 2].points.back();
            std::vector<std::size_t> near;
            auto it = std::lower_bound(own.ends.begin(), own.ends.end(),
                                       std::make_pair(Point{p.first - kJoinMm, -1e300}, std::size_t{0}));
            for (; it != own.ends.end() && it->first.first <= p.first + kJoinMm; ++it) {
                if (--tests < 0) {
                    fit[c] = 0;
                    break;
                }
                const std::size_t d = own.chainOf[it->second / 2];
                if (d == c || !meet(p, it->first)) continue;
                if (d == kNone)
                    fit[c] = 0;
                else if (std::find(near.begin(), near.end(), d) == near.end())
                    near.push_back(d);
            }
            for (const std::size_t d : near) ++places[{std::min(c, d), std::max(c, d)}];
        }
    AIGeom::DisjointSets met(n);
    for (const auto& [pair, count] : places)
        if (count >= 4) met.join(static_cast<int>(pair.first), static_cast<int>(pair.second));
    auto rootOf = [&](std::size_t c) { return static_cast<std::size_t>(met.find(static_cast<int>(c))); };
    std::vector<std::size_t> firstOf(n, kNone); // by root, its first chain
    std::vector<char> whole(n, 1);              // by root: every chain read as drawn
    for (std::size_t c = 0; c < n; ++c) {
        const std::size_t root = rootOf(c);
        if (firstOf[root] == kNone) firstOf[root] = c;
        const std::size_t first = firstOf[root];
        whole[root] = whole[root] && fit[c] &&
                      std::fabs(areas[c] - areas[first]) <= kChordMm * std::max(lengths[c], lengths[first]);
    }
    std::vector<char> out(n);
    for (std::size_t c = 0; c < n; ++c) out[c] = whole[rootOf(c)];
    return out;
}

// Moves into `closed` the rings each drawing closes on its own (ownChains), each of more area
// than kJoinMm along it, where readAsDrawn reads them so (or, with `every`, all of them); the
// other chains' pieces stay for the stitch (a copy cut elsewhere, or a side revised, whose
// ends the join tolerance meets with the ring's: read together as before). Where a ring of
// area is left so, the pieces and the closed rings as they were go to `before`, if given.
void ownRings(std::vector<Stroke>& pieces, std::vector<Ring>& closed, bool every = false,
              std::pair<std::vector<Ring>, std::vector<Stroke>>* before = nullptr) {
    const OwnChains own = ownChains(pieces);
    if (own.chains.empty()) return;
    const std::size_t n = own.chains.size();
    std::vector<Ring> rings(n);
    std::vector<double> areas(n), lengths(n);
    std::vector<char> fit(n);
    for (std::size_t c = 0; c < n; ++c) {
        Ring& ring = rings[c];
        for (const std::size_t f : own.chains[c]) {
            const Ring& p = pieces[f / 2].points;
            if (f % 2 == 0)
                ring.insert(ring.end(), p.begin(), p.end() - 1);
            else
                ring.insert(ring.end(), p.rbegin(), p.rend() - 1);
        }
        areas[c] = AIGeom::ringArea(ring);
        lengths[c] = ringLength(ring);
        fit[c] = ring.size() >= 3 && areas[c] > kJoinMm * lengths[c];
    }
    const std::vector<char> asDrawn = every ? fit : readAsDrawn(pieces, own, fit, areas, lengths);
    bool left = false;
    for (std::size_t c = 0; c < n; ++c) left = left || (fit[c] && !asDrawn[c]);
    if (left && before) *before = {closed, pieces};
    std::vector<char> taken(pieces.size(), 0);
    for (std::size_t c = 0; c < n; ++c) {
        if (!asDrawn[c]) continue;
        canonicalRing(rings[c]);
        closed.push_back(std::move(rings[c]));
        for (const std::size_t f : own.chains[c]) taken[f / 2] = 1;
    }
    std::size_t k = 0; // the pieces in turn: remove_if asks of each once, in order
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [&](const Stroke&) { return taken[k++] != 0; }),
                 pieces.end());
}

} // namespace

void canonicalEdge(std::vector<Stroke>& strokes) {
    for (Stroke& s : strokes) {
        Ring& p = s.points;
        if (p.size() < 2) continue;
        if (!s.closed) {
            if (p.back() < p.front()) std::reverse(p.begin(), p.end());
            continue;
        }
        std::rotate(p.begin(), std::min_element(p.begin(), p.end()), p.end());
        if (p.back() < p[1]) std::reverse(p.begin() + 1, p.end());
    }
    auto key = [](const Stroke& s) {
        return std::tie(s.closed, s.points, s.filled, s.width, s.drawn, s.pastTurn, s.sagitta, s.centre, s.unread,
                        s.unreadArcs, s.pastPoints, s.arcEntries);
    };
    std::sort(strokes.begin(), strokes.end(), [&](const Stroke& a, const Stroke& b) { return key(a) < key(b); });
}

namespace {

// edgeRings' reading of the open pieces after the closed rings `closed`, within `budget`: the
// rings joined, and of those the copies of the edge revised left out.
std::vector<Ring> readRings(std::vector<Ring> closed, std::vector<Stroke> pieces, double budget, int& open,
                            int& unchecked, std::vector<std::pair<Point, Point>>& ties) {
    const std::size_t shapes = closed.size();
    std::vector<Ring> rings = readEdge(std::move(closed), std::move(pieces), budget, open, unchecked, ties);
    std::vector<Ring> out(std::make_move_iterator(rings.begin()),
                          std::make_move_iterator(rings.begin() + static_cast<std::ptrdiff_t>(shapes)));
    for (std::size_t k = shapes; k < rings.size(); ++k) loopsOf(std::move(rings[k]), out);
    // Each copy left out, the largest of the rest is held to the others again (a board drawn
    // twice and drawn again revised leaves both copies of the old outline), within an eighth of
    // the budget in all.
    double copyWork = budget / 8;
    std::size_t drawnShapes = shapes;
    for (int round = 0; round < kRounds && copyWork >= 0; ++round) {
        const std::size_t copy = notchedCopy(out, copyWork, unchecked);
        if (copy == kNone) break;
        Ring old = std::move(out[copy]);
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(copy));
        if (copy < drawnShapes) --drawnShapes;
        leaveOutAlongBoth(out, drawnShapes, old, copyWork, unchecked);
    }
    return out;
}

// Whether the largest of the rings passes the exact test (holdReading, within `budget`): 1
// simple, 0 not, -1 past the budget or none of area.
int largestSimple(const std::vector<Ring>& rings, double budget) {
    const std::size_t largest = largestOf(viewOf(rings));
    if (largest == kNone) return -1;
    const EdgeHeld held = holdReading(rings[largest], {}, {1}, budget);
    return held.unchecked > 0 ? -1 : held.crossing == 0;
}

} // namespace

std::vector<Ring> edgeRings(std::vector<Stroke> strokes, double budget, int& open, int& unchecked,
                            std::vector<std::pair<Point, Point>>& ties) {
    // Closed strokes read as drawn in every reading: ringed once, the open pieces apart (in
    // place: an edge of many pieces is most of the reading's memory).
    std::vector<Ring> closed;
    for (Stroke& s : strokes)
        if (s.closed && s.points.size() >= 3) closed.push_back(std::move(s.points));
    std::vector<Stroke> pieces = std::move(strokes);
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [](const Stroke& s) { return s.closed; }), pieces.end());
    leaveOutPoints(pieces);
    // Where own rings are left to the stitch, the drawings are kept for a second reading.
    std::pair<std::vector<Ring>, std::vector<Stroke>> before;
    ownRings(pieces, closed, false, &before);
    auto& [closedBefore, piecesBefore] = before;
    const int uncheckedBefore = unchecked;
    std::vector<Ring> out = readRings(std::move(closed), std::move(pieces), budget, open, unchecked, ties);
    // The reading held to the exact test: where its largest ring crosses itself and own rings
    // were left to the stitch, the drawings are read again with every own ring as drawn, and
    // that reading stands where its largest ring passes the test and leaves no more chains
    // open. Each test within a sixteenth of the budget, the second reading within a quarter.
    if (piecesBefore.empty() || largestSimple(out, budget / 16) != 0) return out;
    ownRings(piecesBefore, closedBefore, true);
    int openAgain = 0, uncheckedAgain = 0;
    std::vector<std::pair<Point, Point>> tiesAgain;
    std::vector<Ring> again =
        readRings(std::move(closedBefore), std::move(piecesBefore), budget / 4, openAgain, uncheckedAgain, tiesAgain);
    if (largestSimple(again, budget / 16) != 1 || openAgain > open) return out;
    open = openAgain;
    unchecked = uncheckedBefore + uncheckedAgain;
    ties = std::move(tiesAgain);
    return again;
}

std::vector<bool> ringRepeats(const std::vector<Ring>& rings, double budget, int& unchecked) {
    return repeatsOf(viewOf(rings), budget, unchecked);
}

} // namespace AIChannelReuse::detail

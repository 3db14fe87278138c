// Breaches of a layout intent measured on a board. Placers call this in their cost loop:
// parts are found by one scan, and the guard's segment pairs are pruned by their boxes
// against the nearest distance found so far, which keeps its result exact.

#include "rules/pcb_intent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>

#include "board/geom.h"
#include "board/geom_basic.h"
#include "board/pcb_metrics.h"
#include "board/text.h"

namespace AIPcbIntent {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;
using AIPcbMetrics::Point;
using AIPcbMetrics::Ring;

namespace {

using AIText::fixed;

std::string prefix(const std::string& id) { return "\"" + id + "\": "; }

using Box = AIGeom::Bounds;

// The point lies in the box, its borders included.
bool holds(const Box& b, double x, double y) { return x >= b.minX && x <= b.maxX && y >= b.minY && y <= b.maxY; }

// Gap between two boxes; 0 when they touch or overlap.
double boxGap(double ax0, double ay0, double ax1, double ay1, double bx0, double by0, double bx1, double by1) {
    // At most one of the two differences is positive, and the 0.0 covers boxes that overlap on
    // this axis. Spans 0..2 and 5..6 give max(-6, 3, 0) = 3.
    const double dx = std::max({ax0 - bx1, bx0 - ax1, 0.0});
    const double dy = std::max({ay0 - by1, by0 - ay1, 0.0});
    return std::hypot(dx, dy);
}

// The boxes are more than `lim` apart (axis gaps first, then the corner gap squared).
inline bool fartherThan(const Box& a, const Box& b, double lim) {
    // A negative value here means the boxes overlap on that axis. The corner test then applies
    // only when both gaps are positive; with one positive gap, that gap is itself the distance and
    // the line before has already judged it. Comparing squares spares a root in the guard's inner
    // loops.
    const double dx = std::max(a.minX - b.maxX, b.minX - a.maxX);
    const double dy = std::max(a.minY - b.maxY, b.minY - a.maxY);
    if (dx > lim || dy > lim) return true;
    return dx > 0 && dy > 0 && dx * dx + dy * dy > lim * lim;
}

// Overlapping parts measure 0 rather than a negative depth, so a keep-apart excess can't exceed
// the gap asked for.
double outlineGap(const Part& a, const Part& b) {
    return boxGap(a.minX, a.minY, a.maxX, a.maxY, b.minX, b.minY, b.maxX, b.maxY);
}

double centreX(const Part& p) { return (p.minX + p.maxX) / 2; }
double centreY(const Part& p) { return (p.minY + p.maxY) / 2; }

// Starting at the second point makes an empty or single-point track 0 long without the unsigned
// size wrapping.
double polylineLength(const std::vector<Point>& pts) {
    double len = 0;
    for (std::size_t i = 1; i < pts.size(); ++i)
        len += std::hypot(pts[i].first - pts[i - 1].first, pts[i].second - pts[i - 1].second);
    return len;
}

// What one call needs of the board beyond its plain fields, built only when asked for.
class View {
public:
    View(const Intent& intent, const Board& board) : board_(board) { indexParts(intent); }
    // The references with the parts found for them already.
    View(const Board& board, const std::vector<std::string_view>& refs, const std::vector<int>& parts)
        : board_(board) {
        // The two lists are paired by position, and an index of -1 stays as the mark of a
        // reference with no part. The slots view the characters of the intent's own strings, so
        // the intent must outlive the view.
        for (std::size_t i = 0; i < refs.size() && i < parts.size(); ++i) refs_.push_back({keyOf(refs[i]), refs[i], parts[i]});
        sortRefs();
    }

    const Board& board() const { return board_; }

    // First part carrying the reference, or null.
    const Part* part(const std::string& ref) const {
        // Null has two sources: a reference that was never indexed, and an indexed one that no
        // board part carries. A part on the board that the intent doesn't name is therefore not
        // found here either.
        const std::size_t at = find(ref);
        if (at == refs_.size() || refs_[at].index < 0) return nullptr;
        return &board_.parts[static_cast<std::size_t>(refs_[at].index)];
    }

    // Boxes of every trace's points, built on first use.
    const std::vector<Box>& traceBoxes() {
        // The result runs parallel to board.traces, so a trace's index is also its box's index. An
        // empty vector can serve as the "not built" mark because a board with traces always yields
        // a non-empty one.
        if (traceBoxes_.empty() && !board_.traces.empty()) {
            traceBoxes_.resize(board_.traces.size());
            for (std::size_t i = 0; i < board_.traces.size(); ++i)
                for (const Point& p : board_.traces[i].points) traceBoxes_[i].grow(p.first, p.second);
        }
        return traceBoxes_;
    }

    // Boxes of every filled island, zone by zone.
    struct IslandRef {
        // Points into the board's own zones, so the board must not be changed while a view of it
        // is in use.
        const Ring* ring;
        int layer;
        Box box;
    };
    const std::vector<IslandRef>& islands() {
        // A flag is needed because a board may have no islands at all; testing for an empty list
        // would walk the zones again on every call.
        if (!islandsBuilt_) {
            islandsBuilt_ = true;
            for (const AIPcbMetrics::Zone& z : board_.zones)
                for (const AIPcbMetrics::Island& is : z.islands) {
                    IslandRef r{&is.ring, z.layer, {}};
                    for (const Point& p : is.ring) r.box.grow(p.first, p.second);
                    islands_.push_back(r);
                }
        }
        return islands_;
    }

private:
    // References ordered by a key of their length and first eight bytes, so that most
    // comparisons are of two integers; the bytes are compared only when the keys agree.
    struct RefSlot {
        std::uint64_t key = 0;
        std::string_view ref;
        int index = -1;
    };

    static std::uint64_t keyOf(std::string_view s) {
        std::uint64_t k = 0;
        // Short references are padded with zero bytes, and the cast stops characters above 127
        // from spreading their sign over the key. "R1" packs to 0x5231000000000000; its length 2
        // shifted by 59 is 0x1000000000000000, so the key is 0x4231000000000000.
        for (std::size_t i = 0; i < 8; ++i) k = (k << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
        // The length lands in the top five bits, and larger lengths lose their upper bits. That
        // does no harm, since equal references still get equal keys and the bytes settle a
        // collision. The resulting order is not alphabetical.
        return k ^ (static_cast<std::uint64_t>(s.size()) << 59);
    }

    // Sorting and searching both go through this one comparison. If they ever ordered differently,
    // the binary search would miss references that are present.
    static bool before(const RefSlot& a, std::uint64_t key, std::string_view ref) {
        return a.key != key ? a.key < key : a.ref < ref;
    }

    // Position of the reference in refs_, or refs_.size().
    std::size_t find(std::string_view ref) const {
        const std::uint64_t key = keyOf(ref);
        auto it = std::lower_bound(refs_.begin(), refs_.end(), key,
                                   [ref](const RefSlot& s, std::uint64_t k) { return before(s, k, ref); });
        // The search returns the first slot not less than the reference, which may be a different
        // one, so both key and bytes are checked. refs_ must already be sorted.
        if (it == refs_.end() || it->key != key || it->ref != ref) return refs_.size();
        return static_cast<std::size_t>(it - refs_.begin());
    }

    // Every reference the intent names, with the index of the first part carrying it.
    void indexParts(const Intent& intent) {
        // Each slot starts without a part. Layer hints, guards and return paths add nothing below
        // because they name nets, not parts.
        auto add = [this](const std::string& r) { refs_.push_back({keyOf(r), r, -1}); };
        for (const KeepTogether& t : intent.together)
            for (const std::string& m : t.members) add(m);
        for (const KeepApart& p : intent.apart) {
            add(p.a);
            add(p.b);
        }
        for (const Thermal& t : intent.thermals) add(t.ref);
        for (const EdgeAt& e : intent.edges) add(e.ref);
        if (refs_.empty()) return;
        sortRefs();
        // Counts the distinct references still without a part, so the scan can stop as soon as all
        // are found. This relies on duplicates having been removed: a second slot for the same
        // reference would never be filled and would keep the count above zero.
        std::size_t open = refs_.size();
        for (std::size_t i = 0; i < board_.parts.size() && open > 0; ++i) {
            const std::size_t at = find(board_.parts[i].ref);
            // A slot that already has a part is left alone, so when several parts share a
            // reference the one earliest in the board wins.
            if (at < refs_.size() && refs_[at].index < 0) {
                refs_[at].index = static_cast<int>(i);
                --open;
            }
        }
    }

    void sortRefs() {
        std::sort(refs_.begin(), refs_.end(), [](const RefSlot& a, const RefSlot& b) { return before(a, b.key, b.ref); });
        // Removing duplicates only works on neighbours, hence after the sort. Which duplicate
        // survives doesn't matter, because slots of one reference hold the same index when this
        // runs.
        refs_.erase(std::unique(refs_.begin(), refs_.end(),
                                [](const RefSlot& a, const RefSlot& b) { return a.key == b.key && a.ref == b.ref; }),
                    refs_.end());
    }

    const Board& board_;
    std::vector<RefSlot> refs_;
    std::vector<Box> traceBoxes_;
    std::vector<IslandRef> islands_;
    bool islandsBuilt_ = false;
};

// Least distance between a pad of the anchor on a non-ground net and a pad of the
// member on the same net; 1e30 when they share no such net.
double padDistance(const Board& board, const Part& anchor, const Part& member) {
    double best = 1e30;
    for (const AIPcbMetrics::Pad& pa : anchor.pads) {
        // Ground pads are passed over so that the distance is taken on the net that ties the two
        // parts together, not on a ground net they happen to share.
        if (pa.net.empty() || board.netKind(pa.net) == "ground") continue;
        bool centred = false;
        Point ca;
        for (const AIPcbMetrics::Pad& pb : member.pads) {
            if (pb.net != pa.net) continue;
            // The anchor pad's centre is worked out at the first matching pad and reused for the
            // others, so pads without a partner cost no geometry.
            if (!centred) {
                ca = AIPcbMetrics::padCentre(anchor, pa);
                centred = true;
            }
            const Point cb = AIPcbMetrics::padCentre(member, pb);
            best = std::min(best, std::hypot(ca.first - cb.first, ca.second - cb.second));
        }
    }
    return best;
}

// Two ways of measuring. A contract's first member is the anchor, and every other member is
// measured against it alone, pad to pad. Otherwise each pair of members is compared by box
// centres. Either way only the worst distance is reported, so one constraint gives at most one
// breach, and members without a part are skipped.
void together(const KeepTogether& t, View& v, std::vector<Breach>& out) {
    double worst = 0;
    std::string label;
    if (t.provenance.by == "contract" && !t.members.empty()) {
        const Part* anchor = v.part(t.members[0]);
        if (!anchor || t.members.size() < 2) return;
        for (std::size_t i = 1; i < t.members.size(); ++i) {
            const Part* m = v.part(t.members[i]);
            if (!m) continue;
            double d = padDistance(v.board(), *anchor, *m);
            // Catches the 1e30 that stands for no shared net, and a NaN as well, and falls back to
            // the gap between the outlines.
            if (!(d < 1e29)) d = outlineGap(*anchor, *m);
            if (d > worst) {
                worst = d;
                label = t.members[i] + " and its pin on " + t.members[0];
            }
        }
    } else {
        // Kept parallel to the members, with null for those not found, so that wi and wj can name
        // the worst pair afterwards.
        std::vector<const Part*> found(t.members.size());
        for (std::size_t i = 0; i < t.members.size(); ++i) found[i] = v.part(t.members[i]);
        std::size_t wi = 0, wj = 0;
        bool set = false;
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (!found[i]) continue;
            for (std::size_t j = i + 1; j < found.size(); ++j) {
                if (!found[j]) continue;
                // Centres at x = 0, 4 and 10 on one line give 4, 10 and 6; with withinMm at 6 the
                // outer pair is reported, 4 mm too far.
                const double d = std::hypot(centreX(*found[i]) - centreX(*found[j]), centreY(*found[i]) - centreY(*found[j]));
                if (d > worst) {
                    worst = d;
                    wi = i;
                    wj = j;
                    set = true;
                }
            }
        }
        if (set) label = t.members[wi] + " and " + t.members[wj];
    }
    // The label stays empty when no distance above zero was measured, for instance when fewer than
    // two members are on the board. A distance exactly at the limit holds.
    if (label.empty() || !(worst > t.withinMm)) return;
    const double excess = worst - t.withinMm;
    out.push_back({t.id,
                   prefix(t.id) + label + " are " + fixed(worst, 2) + " mm apart, " + fixed(excess, 2) + " mm too far (" +
                       t.why + ")",
                   excess});
}

void apart(const KeepApart& p, View& v, std::vector<Breach>& out) {
    const Part* a = v.part(p.a);
    const Part* b = v.part(p.b);
    // A missing part is not a breach here; checkAgainst is where parts the board lacks are
    // reported.
    if (!a || !b) return;
    const double d = outlineGap(*a, *b);
    // A gap equal to the minimum holds. With minMm 5 and a gap of 3.2 the excess is 1.8.
    if (!(d < p.minMm)) return;
    const double excess = p.minMm - d;
    out.push_back({p.id,
                   prefix(p.id) + p.a + " and " + p.b + " are " + fixed(d, 2) + " mm apart, " + fixed(excess, 2) +
                       " mm too close (" + p.why + ")",
                   excess});
}

void layerHint(const LayerHint& h, const Board& board, std::vector<Breach>& out) {
    double wrong = 0;
    // A set, so each layer is listed once and in ascending order however the tracks are ordered.
    std::set<int> layers;
    for (const Board::Trace& t : board.traces) {
        // The integer comparison comes first, which spares the string comparison for tracks
        // already on the wanted layer.
        if (t.layer == h.layer || t.net != h.net) continue;
        wrong += polylineLength(t.points);
        layers.insert(t.layer);
    }
    // The excess is the whole misplaced length: 3 mm on layer 31 and 2 mm on layer 5 against a
    // hint for layer 0 give 5 mm and the list "5, 31". Tracks of zero length raise nothing.
    if (!(wrong > 0)) return;
    std::string list;
    for (int l : layers) {
        if (!list.empty()) list += ", ";
        list += std::to_string(l);
    }
    out.push_back({h.id,
                   prefix(h.id) + fixed(wrong, 2) + " mm of " + h.net + " is routed on layer(s) " + list + " rather than " +
                       std::to_string(h.layer) + " (" + h.why + ")",
                   wrong});
}

// The part counts as sitting on copper as soon as one island, on whatever layer or net, contains
// its centre or has an outline point within its box. The box tests come first because the inside
// test walks the whole ring.
void thermal(const Thermal& t, View& v, std::vector<Breach>& out) {
    const Part* p = v.part(t.ref);
    if (!p) return;
    const double cx = centreX(*p), cy = centreY(*p);
    for (const View::IslandRef& is : v.islands()) {
        // An island whose box misses the part's box holds neither its centre nor a point in it.
        if (is.box.maxX < p->minX || is.box.minX > p->maxX || is.box.maxY < p->minY || is.box.minY > p->maxY) continue;
        if (holds(is.box, cx, cy) && AIGeom::insideEvenOdd(*is.ring, cx, cy)) return;
        for (const Point& q : *is.ring)
            if (q.first >= p->minX && q.first <= p->maxX && q.second >= p->minY && q.second <= p->maxY) return;
    }
    // There is no distance to give, so the excess is 0 and describeBreaches lists this after the
    // breaches that have one. Its presence in the list, not its excess, is what marks the
    // constraint as broken.
    out.push_back({t.id,
                   prefix(t.id) + t.ref + " is stated at " + fixed(t.watts, 1) +
                       " W and sits on no poured copper at all (" + t.why + ")",
                   0});
}

// Finds the least distance between the guarded net's tracks and those of other named nets on the
// same layer. Work is cut in stages, from whole-net reach to track boxes to segment boxes, and the
// exact segment distance is computed only for pairs that survive all three.
void guard(const Guard& g, View& v, std::vector<Breach>& out) {
    const Board& board = v.board();
    // One pass sorts the tracks into the guarded net's and the others', in board order.
    struct Other {
        Box box;
        int layer;
        const Board::Trace* trace;
    };
    std::vector<std::size_t> mine;
    std::vector<Other> others;
    for (std::size_t i = 0; i < board.traces.size(); ++i) {
        const Board::Trace& t = board.traces[i];
        // A track with fewer than two points has no segment to measure, and skipping it here keeps
        // its box out of the reach as well.
        if (t.points.size() < 2) continue;
        if (t.net == g.net)
            mine.push_back(i);
        else if (!t.net.empty())
            others.push_back({Box{}, t.layer, &t});
    }
    // Returns before the trace boxes are asked for, so a guard with nothing to compare doesn't
    // cause them to be built.
    if (mine.empty() || others.empty()) return;
    const std::vector<Box>& boxes = v.traceBoxes();
    // Tracks farther than the clearance from all of the guarded net's copper never count.
    Box reach;
    for (std::size_t ia : mine) {
        reach.grow(boxes[ia]);
    }
    std::size_t kept = 0;
    for (Other& o : others) {
        // The pointer's offset from the start of board.traces is the track's index, which is also
        // its box's index.
        o.box = boxes[static_cast<std::size_t>(o.trace - board.traces.data())];
        // Survivors are moved to the front of the same vector in board order. The write position
        // never passes the read position, so no entry is overwritten before it has been examined.
        if (!fartherThan(reach, o.box, g.minMm + 1e-9)) others[kept++] = o;
    }
    others.resize(kept);

    double nearest = 1e30;
    const std::string* offender = nullptr;
    // A pair can change the answer only when it is nearer than both the nearest so far and
    // the clearance wanted; the margin keeps rounding in the box gap from pruning a tie.
    auto bound = [&]() { return std::min(nearest, g.minMm) + 1e-9; };
    for (std::size_t ia : mine) {
        const Board::Trace& a = board.traces[ia];
        const Box& boxA = boxes[ia];
        for (const Other& o : others) {
            if (o.layer != a.layer || fartherThan(boxA, o.box, bound())) continue;
            const std::vector<Point>& bp = o.trace->points;
            for (std::size_t i = 1; i < a.points.size(); ++i) {
                const Point& a1 = a.points[i - 1];
                const Point& a2 = a.points[i];
                const Box segA{std::min(a1.first, a2.first), std::min(a1.second, a2.second),
                               std::max(a1.first, a2.first), std::max(a1.second, a2.second)};
                // The bound tightens whenever a nearer pair is found, so it is asked for afresh at
                // each level and not kept from the outer loop.
                if (fartherThan(segA, o.box, bound())) continue;
                for (std::size_t j = 1; j < bp.size(); ++j) {
                    const Point& b1 = bp[j - 1];
                    const Point& b2 = bp[j];
                    // With a clearance of 0.5 and a nearest distance of 0.3 so far, the limit is
                    // just over 0.3, and a segment 0.4 away on one axis is skipped without the
                    // exact computation.
                    const double lim = bound();
                    const double gx = std::max({segA.minX - std::max(b1.first, b2.first),
                                                std::min(b1.first, b2.first) - segA.maxX, 0.0});
                    const double gy = std::max({segA.minY - std::max(b1.second, b2.second),
                                                std::min(b1.second, b2.second) - segA.maxY, 0.0});
                    if (gx > lim || gy > lim) continue;
                    const double d = AIGeom::segmentSegment(a1.first, a1.second, a2.first, a2.second, b1.first,
                                                             b1.second, b2.first, b2.second);
                    // Strictly less, so among equal distances the first pair met names the
                    // offender and the text stays the same from run to run.
                    if (d < nearest) {
                        nearest = d;
                        offender = &o.trace->net;
                    }
                }
            }
        }
    }
    // The offender is still null if every pair was pruned, which means nothing lies within the
    // clearance. The result is exact only below the clearance, so nearest must not be used as a
    // general distance.
    if (!offender || !(nearest < g.minMm)) return;
    const double excess = g.minMm - nearest;
    out.push_back({g.id,
                   prefix(g.id) + *offender + " comes within " + fixed(nearest, 2) + " mm of " + g.net + ", which wants " +
                       fixed(g.minMm, 2) + " mm (" + g.why + ")",
                   excess});
}

void returnPath(const ReturnPath& r, View& v, std::vector<Breach>& out) {
    const Board& board = v.board();
    double total = 0, uncovered = 0;
    for (const Board::Trace& t : board.traces) {
        if (t.net != r.net || t.points.size() < 2) continue;
        for (std::size_t i = 1; i < t.points.size(); ++i) {
            const Point& p = t.points[i - 1];
            const Point& q = t.points[i];
            const double len = std::hypot(q.first - p.first, q.second - p.second);
            total += len;
            // Each segment is judged whole by its midpoint. For segments of 10 mm and 4 mm where
            // only the second has its midpoint off the plane, 4 mm of 14 mm is reported.
            const double mx = (p.first + q.first) / 2, my = (p.second + q.second) / 2;
            bool covered = false;
            for (const View::IslandRef& is : v.islands()) {
                // Islands of other layers don't count as a reference, whatever they cover. With no
                // island on the wanted layer the net's whole length is uncovered.
                if (is.layer != r.layer || !holds(is.box, mx, my)) continue;
                if (AIGeom::insideEvenOdd(*is.ring, mx, my)) {
                    covered = true;
                    break;
                }
            }
            if (!covered) uncovered += len;
        }
    }
    if (!(uncovered > 0)) return;
    out.push_back({r.id,
                   prefix(r.id) + fixed(uncovered, 2) + " mm of " + r.net + " of " + fixed(total, 2) +
                       " runs with no plane on layer " + std::to_string(r.layer) + " beneath it (" + r.why + ")",
                   uncovered});
}

void edgeAt(const EdgeAt& e, View& v, std::vector<Breach>& out) {
    const Board& board = v.board();
    const Part* p = v.part(e.ref);
    if (!p) return;
    // The part's own extent across the edge is the slack allowed, so larger parts may stand
    // further in.
    const double w = p->maxX - p->minX, h = p->maxY - p->minY;
    double excess;
    // A part 4 mm wide whose left side is 10 mm inside the outline gives 10 - 4 = 6 mm of excess.
    // A part overhanging the edge gives a negative value and holds. "top" is the side of least y.
    // Other words, "any" among them, are not measured.
    if (e.edge == "left")
        excess = (p->minX - board.outlineMinX) - w;
    else if (e.edge == "right")
        excess = (board.outlineMaxX - p->maxX) - w;
    else if (e.edge == "top")
        excess = (p->minY - board.outlineMinY) - h;
    else if (e.edge == "bottom")
        excess = (board.outlineMaxY - p->maxY) - h;
    else
        return;
    if (!(excess > 0)) return;
    out.push_back({e.id,
                   prefix(e.id) + e.ref + " is " + fixed(excess, 2) + " mm further from the " + e.edge +
                       " edge than it needs to be (" + e.why + ")",
                   excess});
}

// How many constraints of each kind the board lets `breaches` measure.
std::array<std::size_t, 7> measured(const Intent& intent, const Board& board) {
    const bool parts = !board.parts.empty();
    const bool traces = !board.traces.empty();
    // The order must match the kind numbers used by measure and refsOf. Guards have no condition
    // because guard returns by itself when there are no tracks; edge placements need an outline,
    // since they are measured from its borders.
    return {parts ? intent.together.size() : 0,
            parts ? intent.apart.size() : 0,
            traces ? intent.layerHints.size() : 0,
            parts ? intent.thermals.size() : 0,
            intent.guards.size(),
            traces ? intent.returnPaths.size() : 0,
            parts && board.hasOutline ? intent.edges.size() : 0};
}

// Appends at most one breach and nothing when the constraint holds. The index is not checked, so
// it must lie within the intent's list of that kind. Kind 6 is handled by the default branch.
void measure(const Intent& intent, int kind, std::size_t i, View& v, std::vector<Breach>& out) {
    switch (kind) {
    case 0: together(intent.together[i], v, out); break;
    case 1: apart(intent.apart[i], v, out); break;
    case 2: layerHint(intent.layerHints[i], v.board(), out); break;
    case 3: thermal(intent.thermals[i], v, out); break;
    case 4: guard(intent.guards[i], v, out); break;
    case 5: returnPath(intent.returnPaths[i], v, out); break;
    default: edgeAt(intent.edges[i], v, out); break;
    }
}

// The references the constraint names, in the order its parts are listed.
std::vector<std::string_view> refsOf(const Intent& intent, int kind, std::size_t i) {
    // The views point into the intent's strings. The order matters: constraints stores the part
    // indices in this order and breachOf pairs them up again by position. Kinds 2, 4 and 5 name
    // only nets and yield an empty list.
    switch (kind) {
    case 0: return {intent.together[i].members.begin(), intent.together[i].members.end()};
    case 1: return {intent.apart[i].a, intent.apart[i].b};
    case 3: return {intent.thermals[i].ref};
    case 6: return {intent.edges[i].ref};
    default: return {};
    }
}

} // namespace

std::vector<Breach> breaches(const Intent& intent, const Board& board) {
    std::vector<Breach> out;
    // One view serves all the constraints, so the reference index, trace boxes and islands are
    // built at most once per call.
    View v(intent, board);
    const std::array<std::size_t, 7> counts = measured(intent, board);
    for (int kind = 0; kind < 7; ++kind)
        for (std::size_t i = 0; i < counts[static_cast<std::size_t>(kind)]; ++i) measure(intent, kind, i, v, out);
    return out;
}

std::vector<Constraint> constraints(const Intent& intent, const Board& board) {
    std::vector<Constraint> out;
    const std::array<std::size_t, 7> counts = measured(intent, board);
    std::map<std::string_view, int> first;
    // Walking from the last part to the first lets earlier parts overwrite later ones. With R1,
    // C1, R1 the entry for R1 ends at 0, the same choice indexParts makes.
    for (std::size_t k = board.parts.size(); k-- > 0;) first[board.parts[k].ref] = static_cast<int>(k);
    for (int kind = 0; kind < 7; ++kind)
        for (std::size_t i = 0; i < counts[static_cast<std::size_t>(kind)]; ++i) {
            Constraint c{kind, i, {}};
            for (std::string_view ref : refsOf(intent, kind, i)) {
                const auto it = first.find(ref);
                // A reference without a part still takes its place as -1; leaving it out would
                // shift the later indices onto the wrong references.
                c.parts.push_back(it == first.end() ? -1 : it->second);
            }
            out.push_back(std::move(c));
        }
    return out;
}

bool breachOf(const Intent& intent, const Board& board, const Constraint& c, Breach& out) {
    // Uses the stored part indices in place of a scan over the parts, which is why the constraint
    // is valid only while the parts keep their order and the intent its lists. Trace boxes and
    // islands are built anew in each call that needs them, so moved copper is seen.
    View v(board, refsOf(intent, c.kind, c.index), c.parts);
    std::vector<Breach> found;
    measure(intent, c.kind, c.index, v, found);
    if (found.empty()) return false;
    // At most one breach can be there, so the front is the whole result. When the constraint
    // holds, `out` keeps its earlier content.
    out = std::move(found.front());
    return true;
}

std::string describeBreaches(const std::vector<Breach>& list) {
    if (list.empty()) return "";
    // Sorts pointers, which leaves the caller's list in its order and avoids copying the texts.
    std::vector<const Breach*> order;
    order.reserve(list.size());
    for (const Breach& b : list) order.push_back(&b);
    // A NaN excess sorts last, so the order stays a strict weak one.
    auto key = [](const Breach* b) { return std::isnan(b->excess) ? -HUGE_VAL : b->excess; };
    std::stable_sort(order.begin(), order.end(), [&key](const Breach* a, const Breach* b) { return key(a) > key(b); });
    std::string s = std::to_string(list.size()) + " constraint(s) broken, worst first:\n";
    for (const Breach* b : order) s += "  " + b->text + "\n";
    return s;
}

} // namespace AIPcbIntent

#pragma once
// The S-expression tree of the KiCad reader. Nodes live in one store, the children of a list
// side by side, and texts are views into the source (quoted atoms with escapes into the
// tree's own buffer), so the tree stays within a few times the size of the text.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/geom.h"
#include "board/pcb_metrics.h"

namespace AIChannelReuse::detail {

// Lists nest at most this deep; deeper lists are skipped whole.
inline constexpr std::size_t kMaxDepth = 1000;

// 16 bytes a node: a line of the file holds ten or so, and the tree stands whole while the
// items are read. Texts are below 2 GiB (parse), so a size or a count takes 31 bits.
struct SNode {
    std::uint32_t begin = 0; // atom text, or a list's head word
    std::uint32_t size : 31 = 0;
    bool escaped : 1 = false; // the text lies in Tree::unescaped, not in the source
    std::uint32_t first = 0;  // a list's children: nodes[first .. first + count)
    std::uint32_t count : 31 = 0;
    bool isList : 1 = false;
};
static_assert(sizeof(SNode) == 16);

struct Tree {
    std::string_view source;
    std::string unescaped;
    std::deque<SNode> nodes;
    std::uint32_t root = 0; // a list with an empty head whose children are the top-level items
    std::string problem;    // why not all was read; empty when all was

    std::string_view text(const SNode& node) const;
    const SNode& child(const SNode& list, std::size_t i) const { return nodes[list.first + i]; }
    // The first child list whose head word is `head`; null when none.
    const SNode* named(const SNode& list, std::string_view head) const;
    // The text of the i-th child when it is an atom, else empty.
    std::string_view value(const SNode& list, std::size_t i) const;
};

Tree parse(std::string_view text);

// The leading decimal number of a text (0 when there is none or it is not finite), and the
// leading whole number (optional sign and digits; saturating).
double number(std::string_view text);
long long whole(std::string_view text);
// The point of an "xy" list; false, p as it was, when its first two values are not both numbers.
bool xyOf(const Tree& tree, const SNode& xy, AIPcbMetrics::Point& p);
// Copper layer of a layer name: F.Cu 0, B.Cu 31, In1.Cu .. In30.Cu 1 .. 30; else -1.
int layerOf(std::string_view name);
// The net a "net" list names: its name, or its number looked up in the table.
std::string netOf(const Tree& tree, const SNode* net, const std::map<long long, std::string>& table);

// ---- What a board can hold --------------------------------------------------------------

// No board reaches this far from the origin in x or y (mm), nor draws a stroke or holds an
// item this wide: footprints, pads, tracks, vias, texts, drawn copper, custom pad copper,
// courtyards and edges past it are left out, and named.
inline constexpr double kBoardMm = 1e4;
// Whether the points and the width stay within kBoardMm (a number that is not finite does not).
bool withinBoard(const std::vector<AIPcbMetrics::Point>& points, double width = 0);
// Whether each number (a coordinate, size or width) stays within kBoardMm.
bool numbersWithinBoard(std::initializer_list<double> numbers);

// Items by bucket, counted out in two passes: `file(put)` calls put(bucket, item) for each
// item a bucket holds, alike both times; items[start[b] .. start[b + 1]) are bucket b's.
template <class File>
void countOut(std::size_t buckets, File&& file, std::vector<std::size_t>& start, std::vector<std::size_t>& items) {
    start.assign(buckets + 1, 0);
    file([&](std::size_t b, std::size_t) { ++start[b + 1]; });
    for (std::size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
    items.resize(start.back());
    std::vector<std::size_t> at(start.begin(), start.end() - 1);
    file([&](std::size_t b, std::size_t item) { items[at[b]++] = item; });
}

// ---- Drawn shapes ---------------------------------------------------------------------

// Arcs and circles become chords that stray at most this far from the curve (the copper
// kernel's arc tolerance); drawn pieces whose ends lie this close join.
inline constexpr double kChordMm = 0.005;
inline constexpr double kJoinMm = 0.02;

// The circle through three points: centre, radius, the start's angle and the signed sweep
// (radians) from the start through the mid point to the end.
struct Arc {
    double cx = 0, cy = 0, r = 0;
    double a0 = 0;
    double sweep = 0;
};
// False when the three points lie in one line or the circle overflows.
bool arcThrough(const AIPcbMetrics::Point& p1, const AIPcbMetrics::Point& p2, const AIPcbMetrics::Point& p3, Arc& a);

// What one graphic item (line, arc, circle, rectangle or polygon) draws, in the item's own
// coordinates: a chain of points, closed for circles, rectangles and polygons.
// The flags last, so that an edge of many short pieces holds few bytes a piece.
struct Stroke {
    std::vector<AIPcbMetrics::Point> points;
    double width = 0;
    double sagitta = 0;         // how far the chords of a circle or arc fall inside it, at most
    AIPcbMetrics::Point centre; // of the circle or arc, where sagitta > 0
    double stray = 0;           // how far a coarse curve's chords may fall off it, at most
    int unread = 0;             // a polygon's point lists that hold no two numbers, left out
    int unreadArcs = 0;         // a polygon's arcs that do not read (PointList), left out
    int drawn = 1;              // the drawings it stands for: its repeats point for point left out
    bool closed = false;
    bool filled = false;     // a closed shape filled whole; else only its outline is drawn
    bool pastTurn = false;   // an arc whose sweep passes a full turn, drawn as one turn
    bool pastPoints = false; // a polygon whose arcs pass the points left, not drawn
    bool arcEntries = false; // a polygon whose point list holds arcs, in chords
    bool coarse = false;     // a curve past the points left, in kCoarseCurveChords chords
};

// What a "pts" list leaves out.
struct PointList {
    int unread = 0;     // "xy" entries that xyOf does not read
    int unreadArcs = 0; // "arc" entries without a start, a mid and an end that xyOf reads
    bool past = false;  // an arc's chords past the points left: the reading stopped there
    bool arcs = false;  // an arc was read, in chords
};
// The points of a "pts" list, onto `out`, as KiCad reads them: each "xy" entry, and each
// "(arc (start ..) (mid ..) (end ..))" as its chords (arcPoints) from its start through its mid
// to its end, which the file's own points begin and end. An arc whose mid lies on the line
// from its start to its end (within 1e-6 mm) is that line; one whose start is its end, a whole
// turn through its mid. An arc's start is left out where it repeats the point before it, the
// point after it where it repeats its end, and the list's last point where it repeats its first
// and the list holds an arc. `arcBudget` is what the arcs' chords may still take, less what
// they take: an arc past it stops the reading, `past`, with the points read before it in `out`.
PointList pointsOf(const Tree& tree, const SNode& pts, std::vector<AIPcbMetrics::Point>& out, double& arcBudget);
// The stroke of a "gr_*" or "fp_*" item (and of a custom pad's primitives); false when the
// item draws nothing this reader knows. A polygon's arcs take their chords from `arcBudget`
// (pointsOf): past it the polygon is not drawn, `pastPoints`; a curve's chords too (curveStroke).
bool strokeOf(const Tree& tree, const SNode& item, Stroke& out, double& arcBudget);
// The points of the arc about (cx, cy) of radius r from angle a0 over `sweep` radians, both
// ends included, chords within kChordMm: 1025 points at most, as a sweep past a full turn
// draws one turn (a sweep that is NaN draws the start twice).
void arcPoints(double cx, double cy, double r, double a0, double sweep, std::vector<AIPcbMetrics::Point>& out);
// The chords an arc of radius r over `sweep` radians (within a turn) takes for each to stray at
// most kChordMm from it, a whole turn in 8 at least, one at least: arcPoints' count without its
// cap of 1,024 a turn, which past about 1 m of radius lets the chords stray farther.
double arcChords(double r, double sweep);
// Closed rings of the strokes: closed strokes as drawn, open ones joined end to end within
// kJoinMm; `open` receives the count of chains that never closed.
std::vector<AIPcbMetrics::Ring> ringsOf(std::vector<Stroke> strokes, int& open);
// ringsOf of the strokes `which` names, in its order, the strokes left as they are.
std::vector<AIPcbMetrics::Ring> ringsOf(const std::vector<Stroke>& strokes, const std::vector<std::size_t>& which,
                                        int& open);
// The edge drawings in one order, whatever the file's: each open piece from its lesser end,
// each closed shape from its least point and turning towards the lesser of its neighbours,
// the strokes sorted by their points. Comparisons stop at the first point two strokes differ
// in: n log n of them, each within the points of the shorter.
void canonicalEdge(std::vector<Stroke>& strokes);
// The rings of the board edge drawings: ringsOf, with an open piece that lies within kJoinMm
// along another (a side or an arc drawn again, whole or cut elsewhere) left out, the other
// cut where it ends; runs of pieces from a free end to a branch left out, and of the runs
// between the same two places where three pieces or more meet all but the longest, where
// ends within kJoinMm of one another, or through others, are one place: a run alike to one
// that stays (the two a ring of next to no area) goes first, the last of its kind only while
// both places still join three ways not alike. Each run left out is counted in `open` but one
// lying within kCheckMm along one alike that stays (past the budget of that test, 64 distances a
// point of the runs, counted in `unchecked` instead). Every piece instead only where the stitch
// leaves fewer chains open, or, runs being left out, every piece closes into copies of closed
// shapes drawn as such, or the reading without leaves a chain open or a ring of next to no
// area and every piece closes more of the board; and then only where that closes no less of
// the board and its largest ring passes the exact test of holdReading (within `budget` of
// work, as edgeCheckWork; past it taken as drawn and counted in `unchecked`).
// Of the runs between two places that three classes of runs join, the one the shortest-first
// rule leaves out may be as long as one it keeps, within 0.12 mm (a ring in a cut-out's
// corner sharing two of its sides, where the stitch met the cut-out's pieces ending at the
// ring's corners): the drawings along each (a stroke counting its repeats) tell which rings
// are drawn: where one is drawn with the third run and none with the other the drawn rings
// are read, the ring of the two apart; where both are the rule's reading stands; where the
// drawings make no rings the places go to `ties`, the reading as the rule left it. A ring
// joined from pieces that passes a point twice is the rings between, where each has area; a
// piece shorter than kJoinMm among ends all within kJoinMm of one another is a point of them,
// and so is an open piece of no length where another ends at its point, or where the ends and
// such points about it all lie within kJoinMm of one another; one that no piece ends by, alone
// or in a row of such points, is no drawing at all. Of two ways alike long between
// two places, each closing a drawn ring with the third, the one closing the smaller stays
// where that ring holds no more than nine tenths of the other's area, and more than half of it
// or the third way is the longer (an outline drawn again revised). Where a ring lies inside
// the largest and is the edge drawn again revised (more than nine tenths of its area and
// within kCheckMm along it for more than half its length; or drawn over it, touching it, and
// leaving no run of it as long as half of it farther than kCheckMm from its own sides, where
// it holds more than half the area or runs within kCheckMm along it for more than half its
// length), the largest is left out, and the largest of the rest held to the others again:
// those tests within an eighth of `budget` more.
std::vector<AIPcbMetrics::Ring> edgeRings(std::vector<Stroke> strokes, double budget, int& open, int& unchecked,
                                          std::vector<std::pair<AIPcbMetrics::Point, AIPcbMetrics::Point>>& ties);
// Edge drawings drawn twice lie within kCheckMm of each other: the join tolerance, and the
// chords' own stray from the curve on either side.
inline constexpr double kCheckMm = kJoinMm + 2 * kChordMm;
// Charges to `budget` (as edgeCheckWork) the polygon library's fill of the closed paths, before
// it runs: first what measuring that costs (the sorts and trees of sweepWork and sidePairs,
// kMeasureWork a point and a level of them), then its sweep, the merges that sort each line's
// sides and the crossings of its sides. False past it, the budget below 0: no fill is to be
// made then.
bool affordFill(const std::vector<const AIPcbMetrics::Ring*>& rings, double& budget);
// The exact test of an edge's reading: each ring read that `joined` marks (the edge first, then
// the cut-outs) simple (its area as drawn, the area its non-zero fill and its even-odd fill
// close alike within kJoinMm along it: no part crossing another or run twice round, either
// way), and those of the cut-outs inside the edge and apart from one another (their union as
// large as their areas together, none of it outside the edge, within kJoinMm along them). Each
// fill charged before it runs (affordFill) out of `budget`.
struct EdgeHeld {
    int crossing = 0;    // rings read (the edge first) that cross themselves or run twice round
    bool edge = false;   // the edge among them
    double fill = 0;     // the area the edge's non-zero fill closes, where it crosses itself
    bool across = false; // cut-outs across the edge or across one another
    int unchecked = 0;   // rings or tests past the budget
};
EdgeHeld holdReading(const AIPcbMetrics::Ring& edge, const std::vector<const AIPcbMetrics::Ring*>& cuts,
                     const std::vector<char>& joined, double budget);
// Whether each ring repeats an earlier one: each lies within kCheckMm of the other all along
// (point for point, by ringAlong or by ringWithin, both ways). A ring is compared with 16
// earlier ones of boxes within kCheckMm at most: point for point first (at most its own
// points for each), then by samples of each, ringAlong and ringWithin, `budget` of work in
// all (as edgeCheckWork). Rings past it are read as drawn and counted in `unchecked`.
std::vector<bool> ringRepeats(const std::vector<AIPcbMetrics::Ring>& rings, double budget, int& unchecked);
// Whether ring `a` runs along ring `b` from the vertex of `b` nearest its first, each side of
// it met by a run of the vertices of `b` within kCheckMm of it and of its ends, so that all of
// it lies within kCheckMm of `b`: the quick proof. False says nothing. `work` counts the
// vertices looked at.
bool ringAlong(const AIPcbMetrics::Ring& a, const AIPcbMetrics::Ring& b, double& work);
// Whether all of ring `a`, round to its start, lies within kCheckMm of the sides of ring `b`
// (runs off it no longer than kJoinMm aside), by the polygon library, within `budget` of work
// (as edgeCheckWork), less what it takes: below 0 when the test would pass it, undone, and
// false then says nothing.
bool ringWithin(const AIPcbMetrics::Ring& a, const AIPcbMetrics::Ring& b, double& budget);
// Whether all of ring `a` lies within kCheckMm of the sides of ring `b` or of ring `c` (as
// ringWithin, within `budget` less what it takes; false past it).
bool ringWithinEither(const AIPcbMetrics::Ring& a, const AIPcbMetrics::Ring& b, const AIPcbMetrics::Ring& c,
                      double& budget);
// The length of ring `a`, round to its start, within kCheckMm of the sides of ring `b`, by the
// polygon library, within `budget` of work (as ringWithin), less what it takes; -1 past it.
double lengthAlong(const AIPcbMetrics::Ring& a, const AIPcbMetrics::Ring& b, double& budget);
// The longest run of ring `a`, round to its start, farther than kCheckMm from the sides of
// ring `b` (runs that meet end to end one run), by the polygon library, within `budget` of
// work (as ringWithin), less what it takes; -1 past it.
double longestOff(const AIPcbMetrics::Ring& a, const AIPcbMetrics::Ring& b, double& budget);
// What the reading of the board edge leaves out of its drawing.
struct EdgeStray {
    double length = 0; // of the drawings farther than kCheckMm from what was read, in runs over kJoinMm
    int unchecked = 0; // drawings past the check's budget, not held to the reading
};
// The edge drawings as the reading is held to them: their points, without the rest of each
// stroke.
struct EdgeDrawings {
    std::vector<AIPcbMetrics::Ring> points; // each drawing's, as Stroke::points
    std::vector<char> closed;               // by drawing, as Stroke::closed
};
// The edge drawings `pieces` (closed ones round to their start) held to the rings `read` (the
// edge, its cut-outs and the rings named as not read): a piece that runs along a ring vertex
// by vertex (as ringAlong) is read; the rest go one by one to the polygon library, against
// the band of kCheckMm about the sides of the rings near them, `budget` of work in all, the
// tracing's included (edgeCheckWork); pieces past it count in `unchecked`. When chains never
// closed (`open`, named apart), only what lies off `read` but within kCheckMm of `all` (every
// ring the stitch made) counts: what lies off every ring is taken for them.
EdgeStray edgeStray(const EdgeDrawings& pieces, const std::vector<const AIPcbMetrics::Ring*>& read,
                    const std::vector<const AIPcbMetrics::Ring*>& all, bool open, double budget);
// Cut-outs (rings inside the board edge) that overlap one another, their common part of some
// area: each group of two or more, by ascending index, with the outer rings of the union of
// what each ring encloses (its own non-zero fill, however the file winds it) that lie inside
// no other, so that the board loses their copper once; a ring of the union of next to no area
// (kJoinMm along it) is none. Pairs whose boxes overlap go to the polygon library, each charged
// to `budget` its points times the sides a line of its sweep crosses; a ring's fill, where its
// sides' boxes meet others' than its neighbours', and each group's union likewise, each once.
// Past the budget the rest are read as drawn, counted in `unchecked` and, where `past` is
// given, marked in it by cut-out.
struct CutoutUnion {
    std::vector<std::size_t> members;
    std::vector<AIPcbMetrics::Ring> rings;
};
std::vector<CutoutUnion> overlappingCutouts(const std::vector<const AIPcbMetrics::Ring*>& cuts, double& budget,
                                            int& unchecked, std::vector<char>* past = nullptr);
// The area two rings share, by the polygon library, charged to `budget` as a union of them;
// -1 past it.
double sharedArea(const AIPcbMetrics::Ring& a, const AIPcbMetrics::Ring& b, double& budget);
// The work of the edge check and the ring comparison, in steps of about a nanosecond: one for
// each item looked up (a box, a block, a filed start), kMeasureWork for each distance measured
// (a vertex traced, a point held to a side, a side filed), and for the polygon library four
// for each step of its sweep over the paths (sweepWork).
inline constexpr double kMeasureWork = 20;
// The work the edge check, the ring comparison and the choice of the edge's reading may each
// take for a file of `bytes`: about 0.3 s and 0.2 s a MB each.
inline double edgeCheckWork(std::size_t bytes) { return 3e8 + 200 * static_cast<double>(bytes); }
// The work the cut-outs' overlap test may take for a file of `bytes`, in its own units: a
// ring's points, and four for each point through the polygon library.
inline double cutoutOverlapWork(std::size_t bytes) { return 4e6 + 4 * static_cast<double>(bytes); }
// The length round a ring, its closing side included.
double ringLength(const AIPcbMetrics::Ring& ring);
// The work the net ties' cut and the custom pads' calls into the polygon library may take in
// all for a file of `bytes`: steps of a loop and sides a sweep walks (sweepWork), each about a
// few nanoseconds. Past it a tie is read as any other footprint and custom pad primitives are
// left out, both named.
inline double shapeWork(std::size_t bytes) { return 1e8 + 100 * static_cast<double>(bytes); }
// A crossing of two sides costs the polygon library's sweep about this many steps.
inline constexpr double kCrossingWork = 64;
// What the polygon library's sweep over closed paths costs, by `along` (a point's y, or its x
// for the paths turned across): at each line it stops at (each distinct value of `along` of
// their points) it places each side that begins or ends there among the sides that the line
// crosses, walking them; a step for each side so walked and for each point. Sorts the ends of
// the sides once; `most`, when given, receives the most sides a line crosses. The crossings of
// sides it finds on the way are bounded apart (sidePairs).
template <class Paths, class Along> double sweepWork(const Paths& paths, Along along, double* most = nullptr) {
    std::vector<double> lows, highs; // the sides' ends, the low end opening a side, the high closing it
    double points = 0;
    for (const auto& path : paths) {
        points += static_cast<double>(path.size());
        for (std::size_t k = 0; k < path.size(); ++k) {
            const double a = along(path[k]), b = along(path[(k + 1) % path.size()]);
            if (!(a != b)) continue;
            lows.push_back(std::min(a, b));
            highs.push_back(std::max(a, b));
        }
    }
    std::sort(lows.begin(), lows.end());
    std::sort(highs.begin(), highs.end());
    double walked = 0, open = 0;
    for (std::size_t l = 0, h = 0; l < lows.size() || h < highs.size();) {
        const double line = l < lows.size() ? std::min(lows[l], highs[h]) : highs[h]; // a side closes past its opening
        double placed = 0;
        for (; l < lows.size() && lows[l] == line; ++l, ++placed) ++open;
        for (; h < highs.size() && highs[h] == line; ++h, ++placed) --open;
        walked += (1 + placed) * open; // the line's sides, walked for each side placed
        if (most) *most = std::max(*most, open);
    }
    return walked + points;
}
// The pairs of sides of closed paths whose boxes meet (touching counts), by a sweep across x
// over counts of the open sides' low and high ends in y: no more sides cross each other.
template <class Paths> double sidePairs(const Paths& paths) {
    struct Box {
        double x0, x1, y0, y1;
    };
    std::vector<Box> boxes;
    std::vector<double> ys;
    for (const auto& path : paths)
        for (std::size_t k = 0; k < path.size(); ++k) {
            const auto &a = path[k], &b = path[(k + 1) % path.size()];
            boxes.push_back({std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)});
            ys.push_back(a.y);
        }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    const auto at = [&](double y) {
        return static_cast<std::size_t>(std::lower_bound(ys.begin(), ys.end(), y) - ys.begin());
    };
    // Open sides counted by the place of their high end (highs) and of their low end (lows).
    std::vector<double> highs(ys.size() + 1, 0), lows(ys.size() + 1, 0);
    const auto add = [](std::vector<double>& tree, std::size_t i, double v) {
        for (++i; i < tree.size(); i += i & (~i + 1)) tree[i] += v;
    };
    const auto below = [](const std::vector<double>& tree, std::size_t i) { // those placed before i
        double n = 0;
        for (; i > 0; i -= i & (~i + 1)) n += tree[i];
        return n;
    };
    std::vector<std::pair<double, std::size_t>> events; // opening (even) before closing (odd) at one x
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        events.emplace_back(boxes[i].x0, 2 * i);
        events.emplace_back(boxes[i].x1, 2 * i + 1);
    }
    std::sort(events.begin(), events.end(), [](const auto& p, const auto& q) {
        return p.first < q.first || (p.first == q.first && p.second % 2 < q.second % 2);
    });
    double pairs = 0, open = 0;
    for (const auto& [x, e] : events) {
        const Box& box = boxes[e / 2];
        const std::size_t low = at(box.y0), high = at(box.y1);
        if (e % 2 == 0) {
            pairs += open - below(highs, low) - (open - below(lows, high + 1)); // less those below or above it
            add(highs, high, 1);
            add(lows, low, 1);
            ++open;
        } else {
            add(highs, high, -1);
            add(lows, low, -1);
            --open;
        }
    }
    return pairs;
}
// How often closed paths turn back by `along`: the changes of its direction round each.
template <class Paths, class Along> double turnBacks(const Paths& paths, Along along) {
    double turns = 0;
    for (const auto& path : paths) {
        int first = 0, last = 0;
        for (std::size_t k = 0; k < path.size(); ++k) {
            const double d = along(path[(k + 1) % path.size()]) - along(path[k]);
            const int sign = d > 0 ? 1 : d < 0 ? -1 : 0;
            if (sign == 0) continue;
            if (first == 0) first = sign;
            if (last != 0 && sign != last) ++turns;
            last = sign;
        }
        if (first != 0 && first != last) ++turns;
    }
    return turns;
}
// The points the custom pads of a file of `bytes` may take in all, round joins and ends
// included: past them the reader leaves primitives out, and names them.
inline double customPadPoints(std::size_t bytes) { return 2.5e5 + static_cast<double>(bytes) / 4; }
// The points the board edge drawings of a file may take in all, the board's and its
// footprints', chords of arcs and circles included: past them the reader leaves drawings out,
// and names them. A point costs the stitch, the repeat test and the edge test a few steps
// each (up to their logarithm) and a few copies of its 16 bytes at the peak: this holds the
// edge's reading to about a second.
inline constexpr double kEdgePoints = 6e6;
// The points the arcs of polygons on copper and in courtyards may take in all, their chords:
// past them the reader leaves polygons out, and names them.
inline double listArcPoints(std::size_t bytes) { return 1e6 + static_cast<double>(bytes) / 4; }
// The copper of a trapezoid pad of `width` x `height` whose sides lean by KiCad's "rect_delta"
// (dx, dy), in the pad's own axes as KiCad puts its corners: dx widens the left side and narrows
// the right, dy widens the bottom and narrows the top, each by half of it on either end. A lean
// past the side crosses the sides: both triangles, each copper.
std::vector<AIPcbMetrics::Ring> trapezoidCopper(double width, double height, double dx, double dy);
// KiCad's chamfered corners, as the bits of the file's "(chamfer ...)" names.
enum Chamfer : unsigned { kTopLeft = 1, kTopRight = 2, kBottomLeft = 4, kBottomRight = 8 };
// The copper of a rectangle of `width` x `height` in the pad's own axes (y down) whose corners in
// `chamfered` are cut `chamfer` along both sides and whose others are rounded by `radius`
// (arcPoints' chords): one convex ring, wound positive.
AIPcbMetrics::Ring chamferedCopper(double width, double height, double radius, double chamfer, unsigned chamfered);
// What a custom pad's copper leaves out or reads otherwise, counted.
struct CustomLosses {
    int holes = 0;      // openings inside the copper past the work left, which the rings fill
    int pastTurn = 0;   // primitive arcs swept past a full turn, drawn as one turn
    int far = 0;        // primitives past what a board can hold, left out
    int overPoints = 0; // primitives past the points left, left out
    int overWork = 0;   // primitives past the work left, and those of a union past it, left out
    int unread = 0;     // primitive polygons' point lists that hold no two numbers, left out
    int unreadArcs = 0; // primitive polygons' arcs that do not read, left out
    int coarseCurves = 0;   // primitive curves past the points left, in coarse chords (curveStroke)
    double coarseStray = 0; // how far those chords may fall off their curves, at most
};
// The copper of a custom pad in the pad's own axes: its anchor (a `width` x `height`
// rectangle, or a circle of diameter `width`) and its primitives, joined, in pieces without
// holes where the copper has openings (holeFreePieces). `points` and `work`
// are what the file's custom pads may still take (customPadPoints, and shapeWork shared with
// the net ties), less what this one takes; its losses add to `lost`.
std::vector<AIPcbMetrics::Ring> customCopper(const Tree& tree, const SNode& primitives, double width, double height,
                                             bool roundAnchor, double& points, double& work, CustomLosses& lost);

// ---- Rule areas ------------------------------------------------------------------------

// The points the rule areas of a file of `bytes` may take in all, each piece on each of its
// layers, the pads' clearance areas among them: past them the reader leaves areas out, and
// names them.
inline double ruleAreaPoints(std::size_t bytes) { return 1e6 + static_cast<double>(bytes) / 4; }

// How an area came apart: read, past the work, or not into pieces without holes within 64
// cuts deep (an area of holes of next to no width). `out` is incomplete unless read.
enum class Pieces { Read, PastWork, Stuck };
// Rings without holes whose union is the area of `outline` less its `holes` (each filled by
// the even-odd rule), within the polygon library's 1e-5 mm: the outline alone when there are
// no holes. The work (shapeWork's units) is taken from `work`.
Pieces areaPieces(const AIPcbMetrics::Ring& outline, const std::vector<AIPcbMetrics::Ring>& holes, double& work,
                  std::vector<AIPcbMetrics::Ring>& out);
// Rings without holes whose union is the even-odd fill of the rings (a ring inside another an
// opening of it, as KiCad reads a courtyard), where that fill has openings; `out` left empty
// where it has none. The work as areaPieces.
Pieces nestedPieces(const std::vector<AIPcbMetrics::Ring>& rings, double& work, std::vector<AIPcbMetrics::Ring>& out);
// Rings without holes whose union holds every point within `by` of the copper shapes, and no
// point farther than `by` and about twice the round joins' tolerance (kChordMm up to about
// 1 m); the work as areaPieces.
Pieces grownPieces(const std::vector<AIGeom::Shape>& copper, double by, double& work,
                   std::vector<AIPcbMetrics::Ring>& out);
// Rings without holes whose union is the pockets of the copper shapes' convex hull (the hull
// less the copper) grown by `by` (0: as they are), less the copper; none where the copper is
// convex. The work as areaPieces.
Pieces hullPockets(const std::vector<AIGeom::Shape>& copper, double by, double& work,
                   std::vector<AIPcbMetrics::Ring>& out);

// Points against one ring: AIGeom::insideOrNearEdge(ring, p, band) for each (for a band
// below 0, AIGeom::insideEvenOdd alone), a batch at a time. The edges are cut into pieces no
// longer than a third of the mean edge; the crossings of pieces whose least crossing lies
// right of a point are counted for the whole batch in one sweep of the points, right to left,
// over a parity tree of y, and a point meets the other pieces it may cross, and those within
// the band, in a tree of the pieces' boxes: those whose boxes hold it. Of the points in a
// cell that no piece's box meets (cells about as many as the pieces), one answers for all.
// The ring must outlive it.
class NearRing {
public:
    NearRing(const AIPcbMetrics::Ring& ring, double band);
    // out[i] for points[i]. A batch costs its own size and the ring's, times their logarithm,
    // and for each point the pieces whose boxes hold it.
    void holds(const std::vector<AIPcbMetrics::Point>& points, std::vector<char>& out) const;
    // The pieces the ring is cut into: a batch of about as many points spends its time evenly.
    std::size_t size() const { return pieces_.size(); }

private:
    static constexpr std::uint32_t kLeaf = 8; // pieces a leaf holds at most
    static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
    struct Piece {
        std::uint32_t edge;          // from point edge - 1 to point edge
        double yLow, yHigh;          // the piece crosses the lines y in [yLow, yHigh); none when equal
        double xLow, xHigh;          // where the edge's own crossing formula puts them, least and most
        std::uint32_t lowAt, highAt; // yLow and yHigh in ys_
    };
    struct Node {
        AIGeom::Bounds box;         // its pieces' boxes
        std::uint32_t first, count; // its pieces: order_[first .. first + count)
        std::uint32_t low, high;    // kNone for a leaf
    };
    void cut(std::size_t edge, double cell);
    std::uint32_t build(std::uint32_t first, std::uint32_t count);
    bool crossesRightOf(const Piece& piece, double x, double y) const;
    void markCells();
    std::size_t cellOf(double x, double y) const; // in reached_
    std::size_t linesUpTo(double y) const;        // the lines of ys_ at or below y

    const AIPcbMetrics::Ring& ring_;
    double band_;
    double reach_ = 0;
    std::vector<Piece> pieces_;
    std::vector<AIGeom::Bounds> boxes_; // each piece's box grown by the reach
    std::vector<std::uint32_t> order_;  // the pieces by branch of the tree
    std::vector<Node> nodes_;           // the root first
    std::vector<double> ys_;            // every yLow and yHigh, sorted, once each
    double ySide_ = 0;                  // the side of cells over ys_'s span, as many as its lines
    std::vector<std::uint32_t> below_;  // the lines of ys_ in the cells below each
    double cellX0_ = 0, cellY0_ = 0, cellSide_ = 1;
    std::size_t across_ = 0, up_ = 0;
    std::vector<char> reached_;         // the cells some piece's box meets, by row; empty for none kept
    std::vector<std::uint32_t> byLeft_; // the crossing pieces by xLow, greatest first
    bool indexed_ = false;              // else each point meets every edge
};

// ---- Copper drawn on the board ------------------------------------------------------

// A text's glyphs need the font, which the file does not hold: a text is read as a box its
// glyphs stay inside. Each character advances at most kAdvance times the glyph width, lines
// follow at kLinePitch times the height, and strokes reach kGlyphReach times the height past
// the caps (accents above, descenders below); the pen's half width, and for an italic text
// its lean, come on top.
inline constexpr double kAdvance = 1.25;
inline constexpr double kLinePitch = 1.7;
inline constexpr double kGlyphReach = 0.4;
inline constexpr double kItalicLean = 0.3;
inline constexpr double kBoldPen = 0.2;  // a bold (or unstated) pen, times the glyph size
inline constexpr double kKnockout = 0.5; // a knocked-out text's copper margin, times the height
inline constexpr double kTextDefaultMm = 1.524;

struct TextBox {
    // Corners about the anchor: u along the text, v across it (down), before the text's turn.
    std::vector<AIPcbMetrics::Point> corners;
    bool variable = false; // the text names a variable ("${...}"), read at its written length
};
// The box of a "gr_text", "fp_text" or "property" item; false when it draws nothing (hidden,
// empty or of no size). A footprint's text (`footprint`) keeps itself upright, so its box is
// made symmetric about the anchor.
bool textBox(const Tree& tree, const SNode& item, bool footprint, TextBox& out);
// The stroke width of a drawn item: "(stroke (width w))", or "(width w)" of the older files.
double penOf(const Tree& tree, const SNode& item);
// The box of a "gr_text_box" or "fp_text_box" (its corners, or its start and end), filled,
// of its border's width; false when it has fewer than three corners (or its arcs pass
// `arcBudget`, as strokeOf).
bool textBoxRing(const Tree& tree, const SNode& item, Stroke& out, double& arcBudget);
// A "gr_curve" or "fp_curve" (a cubic Bezier): its four control points, from the lesser end
// (the first or the last, the second or the third where those are one); false where it has not
// four points that read (`unread` receives the count of its point lists that xyOf does not read,
// and of arcs among them).
bool curveControls(const Tree& tree, const SNode& item, std::array<AIPcbMetrics::Point, 4>& out, int& unread);
// The curve's ends and the points where it turns in x or in y: its box.
void curveExtremes(const std::array<AIPcbMetrics::Point, 4>& controls, std::vector<AIPcbMetrics::Point>& out);
// The chords of a curve, strokeOf's reading of it, from the lesser end: each within kChordMm
// of the curve, their points charged to `arcBudget` (2,914 at most within the board). Past it
// the curve takes kCoarseCurveChords chords where they are fewer, uncharged, `coarse`, with
// how far they may fall off it. Control points past what a board can hold are the stroke, to
// be left out as such.
bool curveStroke(const Tree& tree, const SNode& item, Stroke& out, double& arcBudget);
inline constexpr int kCoarseCurveChords = 16;

// ---- Net ties -------------------------------------------------------------------------

// A net-tie footprint of more pads than this is read as any other footprint: a tie joins a
// few, and its cut costs the square of the pads a drawing meets.
inline constexpr std::size_t kTiePads = 16;

// A pad a net tie's drawing meets: its centre, the radius of the circle its copper surely
// holds about it, and its net.
struct TieSite {
    AIPcbMetrics::Point centre;
    double radius = 0;
    std::string net;
};
// The drawing cut between the pads it meets: for each pad the part of the drawing nearer it,
// by |x - centre|^2 - radius^2, than any other, as copper of its net; so that a cut between
// two pads lies in the gap between their circles. Every point of the drawing lies in a
// piece; a filled piece is read without the openings the cut may leave in it. The pieces go to
// `out`; the cut's work (shapeWork's units) is taken from `work`, and past it the cut stops:
// false, with `out` to be dropped.
bool tiePieces(const AIPcbMetrics::Board::CopperShape& drawing, const std::vector<TieSite>& sites, double& work,
               std::vector<AIPcbMetrics::Board::CopperShape>& out);

} // namespace AIChannelReuse::detail

// The mechanical-first check: three read-only passes over a board and its definition.

#include "layout/mechanical_first.h"

#include "board/geom.h"
#include "board/text.h"
#include "place/placer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>

namespace AIPcbLayout {

namespace {

using AIBoardDefinition::Definition;
using AIBoardDefinition::MountHole;
using AIPcbMetrics::Board;
using AIPcbMetrics::Pad;
using AIPcbMetrics::Part;

// The words that mark a part as mating with another board, in search order.
constexpr std::array<std::string_view, 16> kMates = {
    "arduino", "shield", "socket_strip", "raspberry", "rpi_",     "pi_hat", "mezzanine", "stacking",
    "board-to-board", "board_to_board", "b2b", "feather", "mikrobus", "nucleo", "morpho", "pmod"};
// Generic header words. They prove nothing alone: mateWord also asks for eight pads and a telling
// word in the block name.
constexpr std::array<std::string_view, 4> kHeaders = {"pinheader", "pinsocket", "pin_header", "socket"};
constexpr std::array<std::string_view, 8> kBlockMates = {"host", "hat",        "shield", "mega",
                                                         "uno",  "mechanical", "stack",  "mates"};

// Two decimals, for messages only. Comparisons use the unrounded values, so a printed figure can
// look equal to a limit it misses.
std::string num(double v) { return AIText::fixedStream(v, 2); }

// What the definition and the seating say of a part, as bits.
enum : unsigned char { kPinned = 1, kPlaced = 2, kSeated = 4 };

// The flags of every part, by board index: pinned, and placed by the drawing (pinned or listed).
std::vector<unsigned char> drawnFlags(const Board& board, const Definition& def) {
    // The keys are views into the definition's strings, which outlive this map.
    std::map<std::string_view, unsigned char> of;
    for (const std::string& ref : def.drawingRefs) of[ref] |= kPlaced;
    // A pinned part also counts as placed, so a test of kPlaced covers both. The bits are merged,
    // so a ref found in both lists keeps everything.
    for (const AIBoardDefinition::FixedPart& f : def.fixedParts) of[f.ref] |= kPinned | kPlaced;
    std::vector<unsigned char> flags(board.parts.size(), 0);
    if (of.empty()) return flags;
    for (std::size_t i = 0; i < board.parts.size(); ++i)
        if (const auto it = of.find(board.parts[i].ref); it != of.end()) flags[i] = it->second;
    return flags;
}

using AIGeom::Bounds;

// Widens the box to the corners (x1, y1) low and (x2, y2) high.
void span(Bounds& b, double x1, double y1, double x2, double y2) {
    b.minX = std::min(b.minX, x1);
    b.minY = std::min(b.minY, y1);
    b.maxX = std::max(b.maxX, x2);
    b.maxY = std::max(b.maxY, y2);
}

// Whether the box lacks extent on either axis.
bool spanless(const Bounds& b) { return !(b.maxX >= b.minX && b.maxY >= b.minY); }

// Distance from a point to a box, 0 inside it. From (0, 0) to the box (3, 4)–(5, 6), dx is 3 and
// dy is 4, giving 5.
double boxDistance(double x, double y, double x1, double y1, double x2, double y2) {
    const double dx = std::max({x1 - x, 0.0, x - x2});
    const double dy = std::max({y1 - y, 0.0, y - y2});
    return std::hypot(dx, dy);
}

// An empty outline adds no points; edgeNote tests the result with spanless before using it.
Bounds outlineBox(const Definition& def) {
    Bounds b;
    for (const AIBoardDefinition::Pt& p : def.outline) span(b, p.x, p.y, p.x, p.y);
    return b;
}

double keepRadius(const MountHole& hole) {
    return hole.keepOutMm > 0 ? hole.diameterMm / 2 + hole.keepOutMm : hole.diameterMm / 2 + 0.2;
}

// Matches a seated pad to its hole by position, with 0.2 mm of tolerance instead of exact
// equality.
bool near(const AIPcbMetrics::Point& a, const AIBoardDefinition::Pt& b) {
    return std::hypot(a.first - b.x, a.second - b.y) <= 0.2;
}

// ---- Pass 1 ---------------------------------------------------------------------------

// The footprint name and the value of a part, lower-cased into buffers kept over the pass.
struct Folded {
    // `of` fills only the first two; mateWord folds the block name just for headers that get that
    // far.
    std::string footprint, value, block;
    void of(const Part& part) {
        fold(part.footprint, footprint);
        fold(part.value, value);
    }
    static void fold(const std::string& text, std::string& out) {
        out.assign(text);
        for (char& c : out) c = AIText::lowerAscii(c);
    }
    // "footprint value" holds the word; no word of the lists holds a space, so the two are
    // searched apart.
    bool names(std::string_view word) const {
        return footprint.find(word) != std::string::npos || value.find(word) != std::string::npos;
    }
};

// Returns the word that marks the part, or "" for none. For a header the text holds a closing and
// an opening quote on purpose: mustPlace sets it between quotes, which yields ("shield" in its
// block "X").
std::string mateWord(const Part& part, Folded& t) {
    t.of(part);
    for (std::string_view w : kMates)
        if (t.names(w)) return std::string(w);
    bool header = false;
    for (std::string_view w : kHeaders) header = header || t.names(w);
    // Headers with fewer than eight pads are not taken for board-to-board parts.
    if (!header || part.pads.size() < 8) return {};
    Folded::fold(part.block, t.block);
    for (std::string_view w : kBlockMates)
        if (t.block.find(w) != std::string::npos) return std::string(w) + "\" in its block \"" + part.block;
    return {};
}

// Runs on the board as it was given, before anything is moved to its pin or hole. Graphics, pinned
// parts and those already confirmed are passed over.
void mustPlace(const Board& board, const Definition& def, const std::vector<unsigned char>& flags,
               const std::set<std::string>& confirmed, std::vector<MechanicalPart>& out) {
    Folded folded;
    for (std::size_t i = 0; i < board.parts.size(); ++i) {
        const Part& part = board.parts[i];
        if (part.graphic || (flags[i] & kPinned) || confirmed.count(part.ref)) continue;
        if (AIPcbMetrics::isMountingHole(part)) {
            // Reported only if the drawing has no holes at all and does not place this part
            // itself. Either way the part goes no further, so a mounting hole is never judged as a
            // mating connector.
            if (def.mountHoles.empty() && !(flags[i] & kPlaced))
                out.push_back({part.ref,
                               "a mounting hole, and the drawing gives no hole for it to take: where the screw goes "
                               "is the mechanics' call",
                               false});
            continue;
        }
        const std::string mate = mateWord(part, folded);
        // A telling word is not enough: the part must also be a connector.
        if (mate.empty() || !AIPcbMetrics::isConnector(part)) continue;
        out.push_back({part.ref,
                       part.footprint + " mates with another board (\"" + mate +
                           "\"): its pins must meet that board's, pin 1 to pin 1",
                       false});
    }
}

// The pads of a part the drawing pins or a hole seats, with their boxes: the cheap lower
// bound that spares most copper-gap measures.
struct PadGeo {
    // Points into the part's own pad list, so the board it came from must outlive this.
    const Pad* pad;
    Bounds box;
};

struct Fixed {
    // Points into the board copy made in mechanicalFirst; that copy's part list must not grow or
    // shrink while these are in use.
    const Part* part;
    unsigned char flags;
    std::vector<PadGeo> pads;
    Bounds all;    // every pad
    // edgeNote takes copper lengths from this box, so pads without a size cannot stretch it; `all`
    // serves the quick test in shortText.
    Bounds sized;  // pads with a width and a height
};

// Pad-box rounding (1e-6 mm) stays far inside this margin.
constexpr double kBoundSlack = 1e-5;

// Whether the boxes lie at least `gap` apart: then nothing they hold comes closer.
bool apart(const Bounds& a, const Bounds& b, double gap) {
    // The gap on each axis, 0 where the boxes overlap on it.
    const double dx = std::max({a.minX - b.maxX, 0.0, b.minX - a.maxX});
    const double dy = std::max({a.minY - b.maxY, 0.0, b.minY - a.maxY});
    // Widening the gap makes the test err one way only: rounding can cause a measure that was not
    // needed, but cannot skip one that was.
    const double g = gap + kBoundSlack;
    // Squares spare a root. With dx and dy both 0.15 and a gap of 0.2, neither axis is enough
    // alone, but 0.045 is above about 0.04, so the boxes are apart.
    return dx >= g || dy >= g || dx * dx + dy * dy >= g * g;
}

// Keeps the address of `part`, so it must be given an element of a lasting list and not a
// temporary.
Fixed fixedOf(const Part& part, unsigned char flags) {
    Fixed f{&part, flags, {}, {}, {}};
    f.pads.reserve(part.pads.size());
    for (const Pad& pad : part.pads) {
        Bounds b;
        AIPcbMetrics::padBox(part, pad, b.minX, b.minY, b.maxX, b.maxY);
        span(f.all, b.minX, b.minY, b.maxX, b.maxY);
        if (pad.width > 0 && pad.height > 0) span(f.sized, b.minX, b.minY, b.maxX, b.maxY);
        f.pads.push_back({&pad, b});
    }
    return f;
}

// ---- Pass 2 ---------------------------------------------------------------------------

void ringCheck(const std::vector<Fixed>& fixed, const Definition& def, const std::set<std::string>& confirmed,
               std::vector<MechanicalPart>& out) {
    for (const Fixed& fx : fixed) {
        const Part& part = *fx.part;
        // Judges parts seated on a drawn hole, and mounting holes that the drawing places by name.
        // Other entries in the list only serve as neighbours below.
        if (!(fx.flags & kSeated) && !((fx.flags & kPlaced) && AIPcbMetrics::isMountingHole(part))) continue;
        if (confirmed.count(part.ref)) continue;
        double r = 0;
        std::string ringNet;
        for (const Pad& pad : part.pads)
            if (pad.throughHole && pad.drill > 0) {
                // Half the longer side of the largest drilled through-hole pad, so an oblong ring
                // is taken at its widest.
                r = std::max(r, std::max(pad.width, pad.height) / 2);
                ringNet = pad.net;
            }
        // No drilled pad with a size means there is no ring to judge.
        if (!(r > 0)) continue;
        // mountingDrills works on a whole board, so the part is given one of its own; its first
        // drill then marks the ring's centre.
        Board alone;
        alone.parts.push_back(part);
        const std::vector<AIBoardDefinition::PartDrill> drills = AIPcbMetrics::mountingDrills(alone);
        if (drills.empty()) continue;
        const AIBoardDefinition::Pt c = drills.front().at;
        const double e = AIBoardDefinition::distanceToRing(def.outline, c);
        // Stands for "no neighbour found"; the test against 1e29 below recognises it.
        double n = 1e30;
        const Part* nearPart = nullptr;
        const Pad* nearPad = nullptr;
        for (const Fixed& other : fixed) {
            // Compared only with other parts that the drawing pins or lists.
            if (!(other.flags & kPlaced) || other.part->ref == part.ref) continue;
            for (const PadGeo& g : other.pads) {
                // Copper on the ring's own net may touch it. A ring without a net is measured
                // against every pad.
                if (!ringNet.empty() && g.pad->net == ringNet) continue;
                const double d = boxDistance(c.x, c.y, g.box.minX, g.box.minY, g.box.maxX, g.box.maxY);
                if (d < n) {
                    n = d;
                    nearPart = other.part;
                    nearPad = g.pad;
                }
            }
        }
        const std::string nearest = nearPad ? nearPart->ref + "." + nearPad->name : std::string();
        // The ring must stay 0.25 mm inside the edge: with r = 3 and e = 3.1, 3 is above 2.85, so
        // it crosses. A negative e means there is no edge to test.
        const bool crosses = r > e - 0.25 && e >= 0;
        // Against other copper the margin is 0.2 mm: a ring of radius 3 with a pad 3.1 mm from the
        // centre meets it, since 3 is above 2.9.
        const bool meets = r > n - 0.2 && n < 1e29;
        if (!crosses && !meets) continue;
        const std::string& f = part.footprint;
        // Lets the message suggest the footprint name without its pad suffix: "Hole_3.2mm_Pad"
        // becomes "Hole_3.2mm".
        const std::size_t padAt = f.find("_Pad");
        // Without an outline there is no edge to name, and the ring is sized from the pin alone.
        std::string text = f + "'s copper ring is " + num(2 * r) + " mm across, on the drawing's hole ";
        if (e >= 0) {
            text += num(e) + " mm from the board edge";
            if (meets) text += " and ";
        }
        if (meets) text += num(n) + " mm from " + nearest + "'s copper";
        text += crosses ? " — it crosses the edge" : " — it meets that pin";
        // The largest radius that would pass both tests. With e = 3.1 and n = 4 it is the smaller
        // of 3.8 and 2.85, so the message allows 5.70 mm across. Below, a negative result is
        // raised to 0.
        const double room = e >= 0 ? std::min(n - 0.2, e - 0.25) : n - 0.2;
        text += ". The hole stays where the other board has it; the PART changes, in the design chat: remove " +
                part.ref +
                " from the design if nothing connects to it — the drawing's hole is an unplated hole the board cut "
                "drills (" +
                (padAt != std::string::npos ? f.substr(0, padAt) + " without a part" : std::string("no pad")) +
                ") — or a part whose ring is at most " + num(2 * std::max(room, 0.0)) + " mm across";
        out.push_back({part.ref, std::move(text), true});
    }
}

// ---- Pass 3 ---------------------------------------------------------------------------

enum class Edge { left, right, top, bottom };

struct EdgeOf {
    Edge edge = Edge::left;
    double distance = 0;
};

// Distances run from the part's box to each side of the outline, with top at the smaller y. Strict
// comparisons settle ties in the order left, right, top, bottom. On a 100 × 50 board a box at x
// 10–20, y 2–6 has 10, 80, 2 and 44, so it belongs to the top at 2. Copper that overhangs an edge
// gives a negative distance.
EdgeOf nearestEdge(const Bounds& b, const Bounds& p) {
    const double left = p.minX - b.minX, right = b.maxX - p.maxX, top = p.minY - b.minY, bottom = b.maxY - p.maxY;
    EdgeOf e{Edge::left, left};
    if (right < left) e = {Edge::right, right};
    if (top < std::min(left, right)) e = {Edge::top, top};
    if (bottom < std::min({left, right, top})) e = {Edge::bottom, bottom};
    return e;
}

bool horizontal(Edge e) { return e == Edge::top || e == Edge::bottom; }

// Names the edge by its coordinate; edgeNote also uses the text as the key for edges already
// described.
std::string edgeLabel(Edge e, const Bounds& b) {
    switch (e) {
    case Edge::left: return "x = " + num(b.minX);
    case Edge::right: return "x = " + num(b.maxX);
    case Edge::top: return "y = " + num(b.minY);
    case Edge::bottom: return "y = " + num(b.maxY);
    }
    return {};
}

// Shared by the pass over pinned parts. It refers to the definition and the fixed list without
// owning them, so both must outlive it.
struct Context {
    const Definition& def;
    const std::vector<Fixed>& fixed;  // board order
    // Drilled pads of seated parts: (part, pad centre, pad).
    std::vector<std::tuple<const Part*, AIPcbMetrics::Point, const Pad*>> seatedDrills;
    Bounds outline;
    // Grows as edgeNote runs, which is why the context is passed there without const.
    std::set<std::string> edgesNoted;
};

// The keep radius of a hole, raised to the ring of a seated part's drilled pad on it.
double blockRadius(const Context& ctx, const MountHole& hole) {
    double k = keepRadius(hole);
    // A 6 mm ring on a 3.2 mm hole without a keep-out raises the radius from 1.8 to 3.2 mm.
    for (const auto& [part, centre, pad] : ctx.seatedDrills)
        if (pad->throughHole && near(centre, hole.at)) k = std::max(k, std::max(pad->width, pad->height) / 2 + 0.2);
    return k;
}

// Compares the copper pinned along the part's nearest edge with the room the holes leave there.
// The pinned parts are gathered first, then the holes are cut out of the edge as intervals, and
// the longest stretch left is set against the length needed. Returns "" when there is no usable
// box, when the edge is already described, or when no pinned part stands near it.
std::string edgeNote(Context& ctx, const Fixed& part) {
    const Bounds& b = ctx.outline;
    const Bounds& p = part.sized;
    if (spanless(b) || spanless(p)) return {};
    const Edge edge = nearestEdge(b, p).edge;
    const std::string label = edgeLabel(edge, b);
    if (ctx.edgesNoted.count(label)) return {};
    const bool across = horizontal(edge);  // true: the edge runs along x
    // A part belongs to the edge only within a quarter of the board's depth from it: 20 mm on a
    // board 80 mm deep.
    const double reach = (across ? b.maxY - b.minY : b.maxX - b.minX) / 4;

    struct Along {
        double centre;
        std::string ref;
    };
    std::vector<Along> along;
    double copper = 0, bandLo = 1e300, bandHi = -1e300;
    for (const Fixed& f : ctx.fixed) {
        // Only pinned parts with pads compete for the edge; mounting holes enter below as
        // keep-outs instead.
        if (!(f.flags & kPinned) || AIPcbMetrics::isMountingHole(*f.part) || f.part->pads.empty()) continue;
        const Bounds& qb = f.sized;
        if (spanless(qb)) continue;
        const EdgeOf qe = nearestEdge(b, qb);
        if (qe.edge != edge || qe.distance > reach) continue;
        // Length is summed along the edge, while the band below records how deep the same copper
        // reaches, measured across the edge.
        copper += across ? qb.maxX - qb.minX : qb.maxY - qb.minY;
        along.push_back({across ? (qb.minX + qb.maxX) / 2 : (qb.minY + qb.maxY) / 2, f.part->ref});
        bandLo = std::min(bandLo, across ? qb.minY : qb.minX);
        bandHi = std::max(bandHi, across ? qb.maxY : qb.maxX);
    }
    // A part farther from every edge than the reach has no edge to account for.
    if (along.empty()) return {};
    // Recorded only now, so an edge skipped for lack of near parts can still be described for a
    // later one.
    ctx.edgesNoted.insert(label);
    // Equal centres fall back to the ref, so the order in the message does not depend on board
    // order.
    std::sort(along.begin(), along.end(), [](const Along& a, const Along& c) {
        return a.centre != c.centre ? a.centre < c.centre : a.ref < c.ref;
    });

    std::vector<std::pair<double, double>> blocked;
    for (const MountHole& hole : ctx.def.mountHoles) {
        // Each hole is a circle of radius k, and what counts is the part of it that falls within
        // the band the copper occupies.
        const double k = blockRadius(ctx, hole);
        const double c = across ? hole.at.y : hole.at.x;
        // Distance from the hole's centre to the band, 0 when the centre lies inside it.
        const double q = c < bandLo ? bandLo - c : (c > bandHi ? c - bandHi : 0.0);
        // The circle does not reach the band, so the hole takes nothing from the edge.
        if (!(k > q)) continue;
        // Half the chord the circle cuts at distance q. With k = 2.6 and q = 1 it is the root of
        // 5.76, or 2.4, so a hole at 10 blocks 7.6 to 12.4.
        const double a = across ? hole.at.x : hole.at.y, h = std::sqrt(k * k - q * q);
        blocked.push_back({a - h, a + h});
    }
    // The sweep below needs the intervals ordered by their start.
    std::sort(blocked.begin(), blocked.end());

    // Copper also keeps 0.25 mm from the two ends of the edge.
    const double spanLo = (across ? b.minX : b.minY) + 0.25, spanHi = (across ? b.maxX : b.maxY) - 0.25;
    std::vector<std::pair<double, double>> free;
    double cursor = spanLo;
    const auto keep = [&free](double lo, double hi) {
        // Drops empty, reversed and hair-thin stretches, so the sweep can call it without
        // checking.
        if (hi - lo > 1e-6) free.push_back({lo, hi});
    };
    for (const auto& [lo, hi] : blocked) {
        // Clipped at spanHi for a hole at or beyond the far end. On a span of 0.25 to 99.75, the
        // block 7.6 to 12.4 leaves 0.25 to 7.6 and, after the loop, 12.4 to 99.75.
        if (lo > cursor) keep(cursor, std::min(lo, spanHi));
        // The maximum matters where keep-outs overlap: a short interval inside a longer one must
        // not pull the cursor back.
        cursor = std::max(cursor, hi);
    }
    keep(cursor, spanHi);
    double longest = 0;
    std::string stretches;
    const std::string axis = across ? "x " : "y ";
    for (const auto& [lo, hi] : free) {
        longest = std::max(longest, hi - lo);
        if (!stretches.empty()) stretches += ", ";
        stretches += axis + num(lo) + " … " + num(hi) + " (" + num(hi - lo) + " mm)";
    }
    const double count = static_cast<double>(along.size());
    // One gap fewer than there are parts: three parts with 30 mm of copper need 30.4 mm.
    const double need = copper + 0.2 * (count - 1);
    std::string refs;
    for (const Along& a : along) refs += (refs.empty() ? "" : " ") + a.ref;
    const std::string n = std::to_string(along.size());
    std::string note = "Along the " + label + " edge the holes' keep-outs leave " +
                       (stretches.empty() ? std::string("nothing free") : stretches) + ". The " + n +
                       " part(s) pinned along it (" + refs + ") are " + num(copper) +
                       " mm of copper along the edge: side by side at a fab's 0.2 mm apart they need " + num(need) +
                       " mm";
    // The tolerance lets an exact fit pass despite rounding.
    if (need > longest + 1e-6) {
        // The equal share if all stood in the longest stretch: 20 mm for three parts gives (20 -
        // 0.4) / 3, about 6.53 mm. With many parts it can fall to 0 or below, and then no width is
        // named.
        const double each = (longest - 0.2 * (count - 1)) / count;
        note += " — more than the longest stretch (" + num(longest) +
                " mm): they cannot all stand in one row between the holes. Something has to change, and the person "
                "chooses what: fewer of them on this edge, some in the stretches beyond the holes, narrower copper (" +
                (each > 0 ? "at most " + num(each) + " mm each along the edge for all " + n +
                                " in the longest stretch: another land pattern, in the design chat"
                          : std::string("another land pattern, in the design chat")) +
                "), or a larger board";
    } else {
        note += " — they fit in the " + num(longest) + " mm stretch: pin them inside it, clear of the keep-outs";
    }
    return note;
}

// Describes the one pad that reaches deepest into a drawn keep-out, or returns "" when every pad
// stays clear.
std::string holeText(const Context& ctx, const Fixed& f) {
    const Part& part = *f.part;
    Part point;
    Pad dot;
    dot.shape = "circle";
    point.pads.push_back(dot);
    double best = 0, gap = 0;
    const Pad* bestPad = nullptr;
    const MountHole* bestHole = nullptr;
    for (const MountHole& hole : ctx.def.mountHoles) {
        const double keep = keepRadius(hole);
        const Bounds centre{hole.at.x, hole.at.y, hole.at.x, hole.at.y};
        point.x = hole.at.x;
        point.y = hole.at.y;
        for (const PadGeo& g : f.pads) {
            const Pad& pad = *g.pad;
            if (!(pad.width > 0 && pad.height > 0)) continue;
            // Box test first: a pad whose box already keeps the distance needs no exact measure.
            if (apart(g.box, centre, keep)) continue;
            const double d = AIPcbMetrics::padGap(part, pad, point, point.pads.front());
            // A pad exactly at the limit passes.
            if (!(d < keep - 1e-6)) continue;
            // Ranked by how far the limit is broken, not by the smallest gap: a gap of 1.0 where
            // 1.8 is due (0.8 short) outranks one of 0.9 where 1.6 is due.
            if (bestPad == nullptr || keep - d > best) {
                best = keep - d;
                gap = d;
                bestPad = &pad;
                bestHole = &hole;
            }
        }
    }
    if (bestPad == nullptr) return {};
    const MountHole& hole = *bestHole;
    std::string text = part.ref + "." + bestPad->name + "'s copper comes " + num(gap) +
                       " mm from the centre of the drawing's hole " + hole.id + " at (" + num(hole.at.x) + ", " +
                       num(hole.at.y) + ")";
    std::string standing;
    for (const auto& [seatedPart, centre, pad] : ctx.seatedDrills)
        if (near(centre, hole.at)) standing = seatedPart->ref;
    if (!standing.empty()) text += ", where part " + standing + " stands";
    // Nearer to the centre than the hole's radius: the drill itself would cut this copper.
    if (hole.diameterMm / 2 > gap) text += ", inside the " + num(hole.diameterMm) + " mm hole itself";
    text += " (copper keeps " + num(keepRadius(hole)) + " mm from it: the hole's radius and " +
            (hole.keepOutMm > 0 ? "the " + num(hole.keepOutMm) + " mm keep-out the drawing gives"
                                : std::string("a fab's 0.2 mm")) +
            ")";
    return text;
}

// Against pinned or seated parts only: a part the drawing merely lists is not judged here.
std::string shortText(const Context& ctx, const Fixed& f) {
    const Part& part = *f.part;
    // Starts at the 0.2 mm limit and shrinks with each closer pair. Wider gaps are thus never
    // reported, and the box tests grow stricter as the search goes on.
    double best = 0.2;
    std::string text;
    for (const Fixed& o : ctx.fixed) {
        const Part& other = *o.part;
        // `best` bounds whole parts first, so most pairs are settled without looking at their
        // pads.
        if (!(o.flags & (kPinned | kSeated)) || apart(f.all, o.all, best) || other.ref == part.ref) continue;
        const bool sides = part.layer != other.layer;
        for (const PadGeo& ga : f.pads) {
            const Pad& a = *ga.pad;
            if (a.net.empty() || !(a.width > 0)) continue;
            for (const PadGeo& gb : o.pads) {
                const Pad& b = *gb.pad;
                // A short needs two different named nets; pads without a net are passed over.
                if (b.net.empty() || b.net == a.net || !(b.width > 0)) continue;
                // For parts on opposite sides, copper can meet only where at least one of the two
                // pads is drilled through.
                if (sides && !(a.drill > 0) && !(b.drill > 0)) continue;
                if (apart(ga.box, gb.box, best)) continue;
                const double g = AIPcbMetrics::padGap(part, a, other, b);
                if (!(g < best)) continue;
                best = g;
                // Overwritten by each closer pair, so the message names only the tightest one.
                text = part.ref + "." + a.name + " (" + a.net + ") is " + num(g) + " mm from " + other.ref + "." +
                       b.name + " (" + b.net + ")" +
                       (g <= 1e-4 ? ": copper of two nets touching — a short"
                                  : ": copper of two nets closer than a fab's 0.2 mm");
            }
        }
    }
    return text;
}

// Takes no list of confirmed parts: a pin that does not fit is reported whatever was confirmed.
// One entry covers both a hole conflict and a short.
void pinnedFit(Context& ctx, std::vector<MechanicalPart>& out) {
    for (const Fixed& f : ctx.fixed) {
        if (!(f.flags & kPinned) || AIPcbMetrics::isMountingHole(*f.part)) continue;
        const std::string hole = holeText(ctx, f);
        const std::string shorts = shortText(ctx, f);
        if (hole.empty() && shorts.empty()) continue;
        std::string text = hole + (!hole.empty() && !shorts.empty() ? "; " : "") + shorts +
                           ". Pinned where it does not fit, and no confirmation makes it fit: the holes and the "
                           "outline stay, the PIN moves (edit_board_shape pin_part " +
                           f.part->ref + " again, clear of every keep-out)";
        // Asked only for parts that fail, so the first misfit on an edge carries the note for that
        // edge and later ones there go without it.
        const std::string note = edgeNote(ctx, f);
        if (!note.empty()) text += ". " + note;
        out.push_back({f.part->ref, std::move(text), true});
    }
}

} // namespace

// Findings come in pass order: parts to be placed, rings, then pins that do not fit. The board
// itself is left as it was, and `confirmed` silences the first two passes only.
std::vector<MechanicalPart> mechanicalFirst(const Board& board, const Definition& definition,
                                            const std::set<std::string>& confirmed) {
    std::vector<MechanicalPart> out;
    std::vector<unsigned char> flags = drawnFlags(board, definition);
    mustPlace(board, definition, flags, confirmed, out);

    // The copy keeps the board's part order, so the flags stay by index.
    Board copy = board;
    // Pinned parts go to their places before the mounting parts are seated on the drawn holes; the
    // geometry below is taken from the result.
    AIPcbPlacer::placePinned(copy, definition, nullptr);
    std::set<std::string> seated;
    AIPcbPlacer::seatMountingParts(copy, definition, {}, &seated);
    std::vector<Fixed> fixed;
    std::vector<std::tuple<const Part*, AIPcbMetrics::Point, const Pad*>> seatedDrills;
    for (std::size_t i = 0; i < copy.parts.size(); ++i) {
        // Fixed and seatedDrills keep addresses inside this copy, so nothing may add or remove its
        // parts from here on.
        const Part& part = copy.parts[i];
        // Seating is known only now, so its bit joins flags that mustPlace has already used.
        if (!seated.empty() && seated.count(part.ref)) flags[i] |= kSeated;
        // Parts without a flag are left out, which keeps the pairwise passes small.
        if (flags[i]) fixed.push_back(fixedOf(part, flags[i]));
        if (!(flags[i] & kSeated)) continue;
        for (const Pad& pad : part.pads)
            if (pad.drill > 0) seatedDrills.emplace_back(&part, AIPcbMetrics::padCentre(part, pad), &pad);
    }
    ringCheck(fixed, definition, confirmed, out);

    // Built after the loop, once `fixed` is complete, since the context only refers to it.
    Context ctx{definition, fixed, std::move(seatedDrills), outlineBox(definition), {}};
    pinnedFit(ctx, out);
    return out;
}

} // namespace AIPcbLayout

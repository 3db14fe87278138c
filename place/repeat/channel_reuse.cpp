// The copy engine of channel reuse: a reference's parts mapped onto their twins by a turn or
// a mirror image that makes the drawing's pinned parts stand alike, its nets onto theirs and,
// when asked, its copper carried over; with the sheet reader that finds repeated channels.

#include "place/repeat/channel_reuse.h"

#include <cmath>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board/geom.h"
#include "board/geom_basic.h"
#include "board/text.h"

namespace AIChannelReuse {

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;
using Trace = Board::Trace;
using Via = Board::Via;

// Copies the layout of a reference channel onto its twins and returns the changes as a plan,
// leaving the board itself alone. `repeat` pairs the parts, picks an anchor pair, fits a turn or
// mirror image about it, and puts parts and copper through that one frame; nets follow from pads
// of the same name. `fromBlock` merges a separate board into a copy of the target under prefixed
// names, runs `repeat` on it and takes the prefix off again. `find` groups sheets drawn alike, and
// `twins` turns two of them into the ref map that `repeat` takes.
constexpr double kSameEndMm = 0.01;
// Keeps the block's refs and nets apart from the target's while both share one board; otherwise
// two parts called R1 would hide each other and equally named nets would merge.
const std::string kBlock = "block:";

// fmod keeps the sign, so -90 is lifted to 270. A value within 1e-6 below 360 becomes 0, so
// rounding in a sum can't leave a turn of almost 360.
double normalDeg(double a) {
    double r = std::fmod(a, 360.0);
    if (r < 0) r += 360.0;
    if (r >= 360.0 - 1e-6) r = 0;
    return r;
}

// The copy's frame: d = p - from, y negated when mirrored, turned by theta, plus to.
struct Frame {
    // The defaults describe no turn: cosine 1, sine 0.
    double fromX = 0, fromY = 0, toX = 0, toY = 0;
    double c = 1, s = 0;
    bool mirrored = false;

    Frame(const Part& from, const Part& to, double theta, bool mirror)
        : fromX(from.x), fromY(from.y), toX(to.x), toY(to.y), c(std::cos(AIGeom::radians(theta))),
          s(std::sin(AIGeom::radians(theta))), mirrored(mirror) {}

    // The anchor lands exactly on its twin whatever the turn. With from (10, 10), to (50, 20) and
    // 90 degrees, the point (12, 10) has d = (2, 0), turns to (0, 2) and lands at (50, 22).
    // Mirrored without a turn, (10, 13) has dy = -3 and lands at (50, 17).
    AIPcbMetrics::Point image(double x, double y) const {
        const double dx = x - fromX;
        const double dy = mirrored ? -(y - fromY) : y - fromY;
        return {dx * c - dy * s + toX, dx * s + dy * c + toY};
    }
};

// The later of two board parts that share a ref is the one found.
std::map<std::string, const Part*> partsByRef(const Board& board) {
    // The pointers lead into board.parts, so the map holds only as long as that vector is not
    // changed.
    std::map<std::string, const Part*> out;
    for (const Part& p : board.parts) out[p.ref] = &p;
    return out;
}

bool near(const AIPcbMetrics::Point& a, const AIPcbMetrics::Point& b) {
    return std::hypot(a.first - b.first, a.second - b.second) <= kSameEndMm;
}

// A track of the same net and layer with as many points whose ends match, either way round.
bool sameTrack(const Trace& t, const Trace& copy) {
    // Points between the ends are not compared. A track without points matches nothing, which also
    // keeps front() and back() below valid.
    if (t.net != copy.net || t.layer != copy.layer || t.points.size() != copy.points.size() || t.points.empty())
        return false;
    return (near(t.points.front(), copy.points.front()) && near(t.points.back(), copy.points.back())) ||
           (near(t.points.front(), copy.points.back()) && near(t.points.back(), copy.points.front()));
}

bool sameVia(const Via& v, const Via& copy) {
    return v.net == copy.net && std::hypot(v.x - copy.x, v.y - copy.y) <= kSameEndMm;
}

// Nets every board part on which is in `refs`.
std::set<std::string> privateNets(const Board& board, const std::set<std::string>& refs) {
    // One pad of a part outside `refs` is enough to make a net shared. A net found only on copper,
    // with no pad on it, is in neither set and so is not private.
    std::set<std::string> on, shared;
    for (const Part& p : board.parts)
        for (const AIPcbMetrics::Pad& pad : p.pads) {
            if (pad.net.empty()) continue;
            (refs.count(p.ref) ? on : shared).insert(pad.net);
        }
    std::set<std::string> out;
    for (const std::string& n : on)
        if (!shared.count(n)) out.insert(n);
    return out;
}

// Both pointers lead into the board's parts and are set together, so neither is null in the pairs
// that `repeat` builds.
struct Pair {
    const Part* ref = nullptr;
    const Part* twin = nullptr;
};

// The point lies in the box or on its edge.
bool holds(const AIGeom::Bounds& b, double x, double y) {
    return x >= b.minX && x <= b.maxX && y >= b.minY && y <= b.maxY;
}

// Theta and mirror: the anchors' rotation difference, or the quarter turn (or mirror image)
// that puts the pinned reference parts on their twins, nearest the board's centre.
void fitTurn(const Board& board, const std::vector<Pair>& pairs, const Pair& anchor, const Options& options,
             double& theta, bool& mirrored) {
    // This difference is the fallback; it stands when fewer than two pinned parts are paired or no
    // candidate fits them.
    theta = anchor.twin->rotation - anchor.ref->rotation;
    mirrored = false;
    const std::set<std::string> pinned(options.pinned.begin(), options.pinned.end());
    std::vector<const Pair*> fixed;
    for (const Pair& p : pairs)
        if (pinned.count(p.ref->ref)) fixed.push_back(&p);
    // One pinned part can't settle a turn: if it is the anchor, it fits at any angle.
    if (fixed.size() < 2) return;
    double cx = 0, cy = 0;
    for (const Pair& p : pairs) {
        cx += p.ref->x;
        cy += p.ref->y;
    }
    cx /= static_cast<double>(pairs.size());
    cy /= static_cast<double>(pairs.size());
    const double bx = (board.outlineMinX + board.outlineMaxX) / 2, by = (board.outlineMinY + board.outlineMaxY) / 2;
    // The summed error may reach 0.05 mm per pinned part, so three parts may be off by 0.15 mm
    // together, however that is shared among them.
    const double limit = 0.05 * static_cast<double>(fixed.size());
    bool found = false;
    double bestDistance = 0;
    for (int m = 0; m < (options.allowMirror ? 2 : 1); ++m)
        for (int q = 0; q < 4; ++q) {
            // Candidates are the four quarter turns as they stand, not added to the anchors'
            // rotation difference.
            const Frame f(*anchor.ref, *anchor.twin, 90.0 * q, m == 1);
            double error = 0;
            for (const Pair* p : fixed) {
                const AIPcbMetrics::Point at = f.image(p->ref->x, p->ref->y);
                error += std::hypot(at.first - p->twin->x, at.second - p->twin->y);
            }
            if (error > limit) continue;
            const AIPcbMetrics::Point c = f.image(cx, cy);
            // Several candidates can fit: pinned parts on one horizontal line through the anchor
            // match both plain and mirrored. The one that brings the channel's mean position
            // nearest the board's centre then wins.
            const double distance = std::hypot(c.first - bx, c.second - by);
            // The small margin keeps the earlier candidate on a tie, so a plain turn beats a
            // mirror image and a smaller turn a larger one.
            if (!found || distance < bestDistance - 1e-9) {
                found = true;
                bestDistance = distance;
                theta = 90.0 * q;
                mirrored = m == 1;
            }
        }
}

std::string withoutAll(std::string text, const std::string& word) {
    // The search resumes at the place of the erasure, so a word formed there by the text closing
    // up is removed too.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) text.erase(at, word.size());
    return text;
}

bool startsWith(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

} // namespace

// `twinOf` leads from reference refs to twin refs, and entries with a ref that is not on the board
// are passed over without a note. `ok` is set only at the end, so both early returns carry an
// error instead.
Plan repeat(const Board& board, const std::map<std::string, std::string>& twinOf, const Options& options) {
    Plan plan;
    const std::map<std::string, const Part*> byRef = partsByRef(board);
    std::vector<Pair> pairs;
    for (const auto& [from, to] : twinOf) {
        if (from == to) continue;
        const auto a = byRef.find(from), b = byRef.find(to);
        if (a != byRef.end() && b != byRef.end()) pairs.push_back({a->second, b->second});
    }
    if (pairs.empty()) {
        plan.error = "no part of the channel is on the board in both";
        return plan;
    }

    // The part with the most pads leads, the first one on a tie. options.lead overrides this, but
    // only if it names a reference part that has a pair.
    std::size_t anchorAt = 0;
    for (std::size_t i = 1; i < pairs.size(); ++i)
        if (pairs[i].ref->pads.size() > pairs[anchorAt].ref->pads.size()) anchorAt = i;
    if (!options.lead.empty())
        for (std::size_t i = 0; i < pairs.size(); ++i)
            if (pairs[i].ref->ref == options.lead) anchorAt = i;
    const Pair anchor = pairs[anchorAt];
    plan.frameRef = anchor.ref->ref;
    plan.frameTwin = anchor.twin->ref;
    // The frame moves points within one side and can't turn parts over, so an anchor pair on
    // opposite sides ends the attempt before any move is made.
    if (anchor.ref->layer != anchor.twin->layer) {
        plan.error = anchor.twin->ref + " is on the other side of the board from " + anchor.ref->ref + ": turn it over first";
        return plan;
    }

    double theta = 0;
    fitTurn(board, pairs, anchor, options, theta, plan.mirrored);
    const Frame frame(*anchor.ref, *anchor.twin, theta, plan.mirrored);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // The anchor's twin is what the copy is built around: it stays where it is and gets no
        // move.
        if (i == anchorAt) continue;
        const Part& r = *pairs[i].ref;
        AIPcbPlacer::Move m;
        m.ref = pairs[i].twin->ref;
        const AIPcbMetrics::Point at = frame.image(r.x, r.y);
        m.x = at.first;
        m.y = at.second;
        // Negating y reverses the sense of rotation, so a mirrored part's own angle is subtracted.
        // With theta 90 and a part at 30 degrees, the plain copy stands at 120 and the mirrored
        // one at 60.
        m.rotation = normalDeg(plan.mirrored ? theta - r.rotation : theta + r.rotation);
        m.side = r.layer == AIPcbMetrics::kBottomLayer ? AIPcbMetrics::kBottomLayer : AIPcbMetrics::kTopLayer;
        m.reason = "the twin of " + r.ref + " in the reference channel";
        plan.moves.push_back(std::move(m));
    }

    // Collects the twin nets each reference net meets, pad by pad. A set is needed because a net's
    // pads may disagree: if IN1 meets IN2 on one part and GND on another, there is no single net
    // to map it to.
    std::map<std::string, std::set<std::string>> targetsOf;
    for (const Pair& p : pairs)
        for (const AIPcbMetrics::Pad& pad : p.ref->pads) {
            if (pad.net.empty()) continue;
            const AIPcbMetrics::Pad* twinPad = nullptr;
            // Pads are matched by name, not position, and if the twin repeats a name its last such
            // pad counts.
            for (const AIPcbMetrics::Pad& t : p.twin->pads)
                if (t.name == pad.name) twinPad = &t;
            if (twinPad && !twinPad->net.empty()) targetsOf[pad.net].insert(twinPad->net);
        }
    // Only a net with exactly one target enters netMap, and copper is copied only for nets in that
    // map.
    for (const auto& [net, targets] : targetsOf) {
        if (targets.size() == 1) plan.netMap[net] = *targets.begin();
        else if (targets.size() > 1)
            plan.notes.push_back("net " + net + " meets " + std::to_string(targets.size()) +
                                 " nets in the target: its copper is not copied");
    }

    std::set<std::string> refSet, twinSet;
    for (const Pair& p : pairs) {
        refSet.insert(p.ref->ref);
        twinSet.insert(p.twin->ref);
    }
    // Judged over the whole board, so a part that has no pair also makes its nets shared.
    const std::set<std::string> refPrivate = privateNets(board, refSet);
    const std::set<std::string> twinPrivate = privateNets(board, twinSet);

    if (options.copyCopper && plan.mirrored) {
        // A mirrored track keeps its layer while the parts turn over: it would miss every pad
        // off the part's x axis, so nothing is copied or removed.
        plan.notes.push_back(std::to_string(plan.moves.size()) + " part(s) placed round " + plan.frameTwin +
                             " as a mirror image: no copper copied (mirrored tracks would miss every pad off "
                             "the part's x axis), route the copy afresh");
    } else if (options.copyCopper) {
        // The box covers the reference parts plus the margin. It limits shared nets only; private
        // ones are copied wherever they run.
        AIGeom::Bounds box{pairs[0].ref->minX, pairs[0].ref->minY, pairs[0].ref->maxX, pairs[0].ref->maxY};
        for (const Pair& p : pairs) {
            box.minX = std::min(box.minX, p.ref->minX);
            box.minY = std::min(box.minY, p.ref->minY);
            box.maxX = std::max(box.maxX, p.ref->maxX);
            box.maxY = std::max(box.maxY, p.ref->maxY);
        }
        box.minX -= options.marginMm;
        box.minY -= options.marginMm;
        box.maxX += options.marginMm;
        box.maxY += options.marginMm;
        // A private net's copper belongs to the channel alone and always goes along. A shared net
        // such as GND is copied only if it maps to itself and the piece lies wholly in the box, or
        // the rest of the board's ground would be copied as well.
        const auto copied = [&](const std::string& net, bool inBox) {
            const auto it = plan.netMap.find(net);
            if (it == plan.netMap.end()) return false;
            return refPrivate.count(net) > 0 || (inBox && it->second == net);
        };
        int already = 0;
        for (const Trace& t : board.traces) {
            bool inBox = true;
            for (const AIPcbMetrics::Point& p : t.points) inBox = inBox && holds(box, p.first, p.second);
            if (!copied(t.net, inBox)) continue;
            Trace copy = t;
            copy.net = plan.netMap[t.net];
            // The copy is new copper, so it must not carry the id of the track it came from.
            copy.id = -1;
            for (AIPcbMetrics::Point& p : copy.points) p = frame.image(p.first, p.second);
            // Only shared nets are compared with what lies on the board, so repeating a finished
            // copy counts its GND tracks as already there instead of laying them twice.
            bool there = false;
            if (!refPrivate.count(t.net))
                for (const Trace& other : board.traces) there = there || sameTrack(other, copy);
            if (there) ++already;
            else plan.tracks.push_back(std::move(copy));
        }
        for (const Via& v : board.vias) {
            if (!copied(v.net, holds(box, v.x, v.y))) continue;
            Via copy = v;
            copy.net = plan.netMap[v.net];
            copy.id = -1;
            const AIPcbMetrics::Point at = frame.image(v.x, v.y);
            copy.x = at.first;
            copy.y = at.second;
            bool there = false;
            if (!refPrivate.count(v.net))
                for (const Via& other : board.vias) there = there || sameVia(other, copy);
            if (there) ++already;
            else plan.vias.push_back(std::move(copy));
        }
        // Only nets private to the twins are cleared, so copper shared with the rest of the board
        // stays. Pieces with a negative id can't be named for removal and are skipped.
        if (options.clearTargetCopper) {
            for (const Trace& t : board.traces)
                if (t.id >= 0 && twinPrivate.count(t.net)) plan.removeTracks.push_back(t.id);
            for (const Via& v : board.vias)
                if (v.id >= 0 && twinPrivate.count(v.net)) plan.removeVias.push_back(v.id);
        }
        std::string summary = std::to_string(plan.moves.size()) + " part(s) placed round " + plan.frameTwin + ", " +
                              std::to_string(plan.tracks.size()) + " track(s) and " +
                              std::to_string(plan.vias.size()) + " via(s) copied";
        if (already > 0) summary += ", " + std::to_string(already) + " already there";
        plan.notes.push_back(std::move(summary));
    }
    // `ok` means that the parts could be placed; copper left out for a mirror image or an
    // ambiguous net shows only in the notes.
    plan.ok = true;
    return plan;
}

// Keys of `twinOf` are refs in the block and values are refs in the target. `combined` starts as a
// copy of the target, so the outline used to choose between turns is the target's.
Plan fromBlock(const Board& block, const Board& target, const std::map<std::string, std::string>& twinOf,
               const Options& options) {
    Board combined = target;
    // An empty net means unconnected and must stay empty, or all the block's loose pads would join
    // in one net named by the bare prefix.
    const auto prefixed = [](const std::string& net) { return net.empty() ? net : kBlock + net; };
    for (Part p : block.parts) {
        p.ref = kBlock + p.ref;
        for (AIPcbMetrics::Pad& pad : p.pads) pad.net = prefixed(pad.net);
        combined.parts.push_back(std::move(p));
    }
    for (Trace t : block.traces) {
        t.net = prefixed(t.net);
        // Ids from the block could equal ids in the target; -1 keeps block copper off the removal
        // lists.
        t.id = -1;
        combined.traces.push_back(std::move(t));
    }
    for (Via v : block.vias) {
        v.net = prefixed(v.net);
        v.id = -1;
        combined.vias.push_back(std::move(v));
    }
    std::map<std::string, std::string> map;
    for (const auto& [from, to] : twinOf) map[kBlock + from] = to;

    // Prefixed nets reach no target part, so a block net is private, and its copper copied, when
    // every block part on it has a twin.
    Plan plan = repeat(combined, map, options);
    if (startsWith(plan.frameRef, kBlock)) plan.frameRef.erase(0, kBlock.size());
    std::map<std::string, std::string> nets;
    // Only the keys lose the prefix; the values are nets read from the twins' pads.
    for (const auto& [from, to] : plan.netMap) nets[startsWith(from, kBlock) ? from.substr(kBlock.size()) : from] = to;
    plan.netMap = std::move(nets);
    for (std::string& note : plan.notes) note = withoutAll(std::move(note), kBlock);

    // `repeat` doesn't compare private nets with existing copper, so that is done here. Copper
    // about to be removed doesn't count as present, or the old track would go and its replacement
    // be dropped as a duplicate.
    const std::set<int> goneTracks(plan.removeTracks.begin(), plan.removeTracks.end());
    const std::set<int> goneVias(plan.removeVias.begin(), plan.removeVias.end());
    std::vector<Trace> tracks;
    for (Trace& t : plan.tracks) {
        // A net that still carries the prefix has no counterpart in the target, so its copper is
        // left out.
        if (startsWith(t.net, kBlock)) continue;
        bool there = false;
        for (const Trace& other : target.traces) there = there || (!goneTracks.count(other.id) && sameTrack(other, t));
        if (!there) tracks.push_back(std::move(t));
    }
    plan.tracks = std::move(tracks);
    std::vector<Via> vias;
    for (Via& v : plan.vias) {
        if (startsWith(v.net, kBlock)) continue;
        bool there = false;
        for (const Via& other : target.vias) there = there || (!goneVias.count(other.id) && sameVia(other, v));
        if (!there) vias.push_back(std::move(v));
    }
    plan.vias = std::move(vias);
    return plan;
}

// Sheets belong together when their lists of part kinds and positions are equal; refs play no part
// in the comparison.
std::vector<Channels> find(const std::vector<Sheet>& sheets, std::size_t minParts) {
    std::vector<std::map<std::string, std::string>> maps;
    for (const Sheet& sheet : sheets) {
        std::map<std::string, std::string> keys;
        std::set<std::string> dropped;
        for (const SheetPart& p : sheet.parts) {
            const std::string key = p.kind + "|" + AIText::fixedStream(p.x, 2) + "|" + AIText::fixedStream(p.y, 2);
            // Two parts with one key can't be told apart, so neither is kept. Remembering the key
            // stops a third such part from slipping back in.
            if (dropped.count(key)) continue;
            if (keys.count(key)) {
                keys.erase(key);
                dropped.insert(key);
                continue;
            }
            keys[key] = p.ref;
        }
        maps.push_back(std::move(keys));
    }
    std::map<std::vector<std::string>, std::vector<std::size_t>> groups; // key list -> sheets
    for (std::size_t i = 0; i < maps.size(); ++i) {
        // The count is taken after ambiguous parts are gone, so a sheet with many look-alikes can
        // fall below minParts.
        if (maps[i].size() < minParts) continue;
        std::vector<std::string> list;
        for (const auto& entry : maps[i]) list.push_back(entry.first);
        // The map yields its keys sorted, so the order of parts in a sheet doesn't matter. The
        // whole list must agree: one extra part puts a sheet in another group.
        groups[list].push_back(i);
    }
    std::vector<Channels> out;
    for (const auto& [list, members] : groups) {
        if (members.size() < 2) continue;
        Channels c;
        for (const std::size_t i : members) {
            // `sheets` and `keys` grow together, so one index serves both and is what `twins`
            // takes.
            c.sheets.push_back(sheets[i].name);
            c.keys.push_back(maps[i]);
        }
        out.push_back(std::move(c));
    }
    return out;
}

// Sheet `a` is the reference and `b` the target. An index out of range or a sheet without keys
// gives an empty map, which `repeat` answers with its "no part of the channel" error.
std::map<std::string, std::string> twins(const Channels& group, std::size_t a, std::size_t b) {
    std::map<std::string, std::string> out;
    if (a >= group.keys.size() || b >= group.keys.size() || group.keys[a].empty() || group.keys[b].empty()) return out;
    for (const auto& [key, ref] : group.keys[a]) {
        const auto it = group.keys[b].find(key);
        if (it != group.keys[b].end()) out[ref] = it->second;
    }
    return out;
}

} // namespace AIChannelReuse

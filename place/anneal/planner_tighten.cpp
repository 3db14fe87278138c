// Companion tightening: capacitors and the small members of keep-together constraints pulled
// to the pins they serve by ring searches, making room or using the other side.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "place/anneal/planner_detail.h"
#include "board/debug_switch.h"

namespace AIPcbPlacer::detail {

using AIGeom::Bounds;
using AIPcbMetrics::Part;

namespace {

// A candidate pose for a part: its position and rotation, the distance its chosen pad would have
// from the served pad's centre, and the box it would cover there.
struct Trial {
    double x = 0, y = 0, rotation = 0;
    double padDistance = 0;
    Bounds box;
};

// Strict comparisons mean boxes that only share an edge do not overlap: 0 to 1 and 1 to 2 on an
// axis are apart.
bool overlaps(const Bounds& a, const Bounds& b) {
    return a.minX < b.maxX && b.minX < a.maxX && a.minY < b.maxY && b.minY < a.maxY;
}

// Turns the box into a range of room cells and asks for the number blocked among them; an empty
// room sets no limit. With cell 0.5 and origin 0, a box from 1.2 to 2.0 spans columns 2 to 4, so
// an edge lying on a cell line takes in the next cell too.
bool roomHolds(const Room& room, const Bounds& b) {
    if (room.empty()) return true;
    const double c = room.cell;
    const double fi0 = std::floor((b.minX - room.originX) / c), fj0 = std::floor((b.minY - room.originY) / c);
    const double fi1 = std::floor((b.maxX - room.originX) / c), fj1 = std::floor((b.maxY - room.originY) / c);
    // The negated comparisons also refuse NaN, and they run on doubles before the casts below,
    // since casting a value outside the range of int is undefined.
    if (!(fi0 >= 0) || !(fj0 >= 0) || !(fi1 < room.cols) || !(fj1 < room.rows) || fi1 < fi0 || fj1 < fj0) return false;
    return room.blocked(static_cast<int>(fi0), static_cast<int>(fj0), static_cast<int>(fi1), static_cast<int>(fj1)) == 0;
}

std::string f2(double v) { return AIText::fixed(v, 2); }

} // namespace

// Collects one want per companion pad and served pad, from the decaps and from the keep-together
// constraints, and returns them with the shortest present distance first. The limits are compared
// with pad-centre distances.
std::vector<Planner::Want> Planner::companionWants() const {
    std::vector<Want> wants;
    for (const DecapPair& d : decaps) wants.push_back({d.capacitor, d.capacitorPad, d.served, d.servedPad, 3.0});
    const auto longer = [](const Part& p) { return std::max(p.maxX - p.minX, p.maxY - p.minY); };
    for (const auto& k : intent.together) {
        const bool rule = k.provenance.by == "rule";
        if (!rule && k.provenance.by != "contract") continue;
        // A constraint needs an anchor, its first member, at least one other member and a positive
        // distance; the negated test drops NaN as well.
        if (k.members.size() < 2 || !(k.withinMm > 0)) continue;
        const auto a = indexOf.find(k.members[0]);
        if (a == indexOf.end()) continue;
        const Part& anchor = board.parts[static_cast<size_t>(a->second)];
        for (size_t j = 1; j < k.members.size(); ++j) {
            const auto m = indexOf.find(k.members[j]);
            if (m == indexOf.end()) continue;
            const Part& member = board.parts[static_cast<size_t>(m->second)];
            if (member.pads.size() > (rule ? 4u : 3u)) continue;
            // A rule's distance is cut by half the longer side of both parts, held to at least
            // 0.5, and then eased by 1. With withinMm 10, an anchor 8 long and a member 2 long,
            // that is 10 - 4 - 1 + 1 = 6; the result never falls below 1.5. A contract's distance
            // is used as it stands.
            const double limit =
                rule ? std::max(k.withinMm - longer(anchor) / 2 - longer(member) / 2, 0.5) + 1 : k.withinMm;
            for (size_t ap = 0; ap < anchor.pads.size(); ++ap) {
                const std::string& net = anchor.pads[ap].net;
                // Pads without a net tie nothing together, and ground pads are left out so that a
                // shared ground alone makes no want.
                if (net.empty() || board.netKind(net) == "ground") continue;
                // Every pair of pads on the same net gives its own want, so one pair of parts can
                // appear several times; wantDistance later judges them together.
                for (size_t mp = 0; mp < member.pads.size(); ++mp)
                    if (member.pads[mp].net == net)
                        wants.push_back({m->second, static_cast<int>(mp), a->second, static_cast<int>(ap), limit});
            }
        }
    }
    // Distances are measured once, before sorting, and the indices are sorted in place of the
    // wants so that own still matches. The stable sort keeps equal distances in the order
    // collected, decaps first.
    std::vector<double> own(wants.size());
    for (size_t k = 0; k < wants.size(); ++k) own[k] = padDistance(wants[k]);
    std::vector<size_t> order(wants.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t l, size_t r) { return own[l] < own[r]; });
    std::vector<Want> sorted;
    for (size_t k : order) sorted.push_back(wants[k]);
    return sorted;
}

// Centre to centre, read from the parts' present poses on the board, so the result changes as soon
// as either part is moved.
double Planner::padDistance(const Want& w) const {
    const Part& a = board.parts[static_cast<size_t>(w.companion)];
    const Part& b = board.parts[static_cast<size_t>(w.served)];
    const auto pa = AIPcbMetrics::padCentre(a, a.pads[static_cast<size_t>(w.companionPad)]);
    const auto pb = AIPcbMetrics::padCentre(b, b.pads[static_cast<size_t>(w.servedPad)]);
    return std::hypot(pa.first - pb.first, pa.second - pb.second);
}

// The shortest distance over all wants joining the same two parts: one near pair of pads is enough
// for the others to count as met. The value -1 means nothing matched, and then w is measured by
// itself.
double Planner::wantDistance(const std::vector<Want>& wants, const Want& w) const {
    double best = -1;
    for (const Want& o : wants)
        if (o.companion == w.companion && o.served == w.served) {
            const double d = padDistance(o);
            if (best < 0 || d < best) best = d;
        }
    return best < 0 ? padDistance(w) : best;
}

namespace {

// The trial poses of part `i` that put its pad `pad` on the ring of radius r about (px, py).
std::vector<Trial> ringTrials(const Planner& pl, int i, int pad, double px, double py, double r) {
    const Part& part = pl.board.parts[static_cast<size_t>(i)];
    // A copy is turned to find the pad offsets, so the part on the board stays where it is.
    Part probe = part;
    // The count grows with the radius to keep the points about 0.25 apart: r = 2 gives 50 points,
    // r = 0.5 gives 12. Smaller rings keep the minimum of 12. Each point yields one trial per
    // rotation.
    const int points = std::max(12, static_cast<int>(8 * kPi * r));
    const int turns = pl.options.rotate ? 4 : 1;
    std::vector<Trial> out;
    out.reserve(static_cast<size_t>(points * turns));
    // Where the pad lies when the part stands at the origin, for each rotation. Subtracting this
    // from a ring point gives the part position that puts the pad on that point.
    double offX[4], offY[4];
    for (int t = 0; t < turns; ++t) {
        placeAt(probe, 0, 0, modulo360(part.rotation + 90.0 * t));
        const auto c = AIPcbMetrics::padCentre(probe, probe.pads[static_cast<size_t>(pad)]);
        offX[t] = c.first;
        offY[t] = c.second;
    }
    for (int j = 0; j < points; ++j) {
        const double ang = 2 * kPi * j / points;
        const double qx = px + r * std::cos(ang), qy = py + r * std::sin(ang);
        for (int t = 0; t < turns; ++t) {
            Trial tr;
            tr.rotation = modulo360(part.rotation + 90.0 * t);
            tr.x = qx - offX[t];
            tr.y = qy - offY[t];
            // Equals r apart from rounding, so the trials of one ring are practically tied on
            // distance.
            tr.padDistance = std::hypot(qx - px, qy - py);
            tr.box = pl.boxAt(i, tr.x, tr.y, tr.rotation);
            out.push_back(tr);
        }
    }
    return out;
}

// A want whose pads stand within this share of its limit is left as it is.
constexpr double kCloseEnough = 0.85;
// Ring radii about the served pad: from kRingStart outwards in steps of kRingStep.
constexpr double kRingStart = 0.5;
constexpr double kRingStep = 0.25;
// The least fall in pad distance a trial pose must bring.
constexpr double kLeastGain = 0.2;
// Gap of the second ring search and of every pose the room-making and the other side try.
constexpr double kTightGap = 0.15;

// Why the room-making refused the trial poses, for the debug line.
struct RoomCounts {
    // Each refused pose adds to exactly one counter, that of the first test it failed.
    int distance = 0, room = 0, stuck = 0, empty = 0, many = 0, fits = 0, back = 0;
};

// One run of the tightening: the wants, who serves and who is served, and the want at hand.
struct Tightening {
    Planner& pl;
    // References to the planner's own state: a change made here is at once what the planner sees.
    AIPcbMetrics::Board& board;
    std::vector<char>& laid;
    const std::vector<Planner::Want>& wants;
    bool debug = false;
    // Counts placements of the companion at hand; lifted parts laid elsewhere do not add to it.
    int moved = 0;
    // Wants by part: served by them, and companion in them.
    std::vector<std::vector<size_t>> servedBy, companionIn;

    // The want at hand: companion a, served b, its limit, its distance and the served pad.
    const Planner::Want* want = nullptr;
    int a = 0;
    size_t ak = 0, bk = 0;
    double L = 0, d = 0, px = 0, py = 0;
    int side = 0;
    Part remembered;
    bool haveBest = false;
    Trial best;

    // Indexes the wants by part number. The lists hold positions in the caller's vector, which
    // must outlive this object and keep its order.
    Tightening(Planner& planner, const std::vector<Planner::Want>& w)
        : pl(planner), board(planner.board), laid(planner.laid), wants(w), debug(AIDebug::on("BV_TIGHTEN_DEBUG")),
          servedBy(planner.board.parts.size()), companionIn(planner.board.parts.size()) {
        for (size_t k = 0; k < wants.size(); ++k) {
            servedBy[static_cast<size_t>(wants[k].served)].push_back(k);
            companionIn[static_cast<size_t>(wants[k].companion)].push_back(k);
        }
    }

    void tighten(const Planner::Want& w);
    bool begin(const Planner::Want& w);
    void ringSearch();
    // Leaves the laid mark alone; tighten sets it afterwards.
    void placeA(const Trial& t) {
        pl.place(board.parts[ak], t.x, t.y, t.rotation);
        ++moved;
    }
    bool makeRoom();
    bool settled(size_t k) const;
    bool liftable(size_t k) const;
    bool liftAndLay(const Trial& t, RoomCounts& counts);
    bool layCompanion(int k, const Part& saved);
    bool otherSide();
};

// Sets up the want at hand; false when it is left alone.
bool Tightening::begin(const Planner::Want& w) {
    want = &w;
    a = w.companion;
    const int b = w.served;
    ak = static_cast<size_t>(a);
    bk = static_cast<size_t>(b);
    // Fixed, grid and parked parts stay put, and a served part that is not laid offers no pad to
    // aim at.
    if (pl.pinned[ak] || pl.gridMember[ak] || pl.parked[ak] || !laid[bk]) return false;
    L = w.limit;
    d = pl.wantDistance(wants, w);
    // With a limit of 3, a companion up to 2.55 away is left alone. This also skips the remaining
    // wants of a pair once one of them has brought the parts close enough.
    if (d <= kCloseEnough * L) return false;
    const Part& ap = board.parts[ak];
    const Part& bp = board.parts[bk];
    if (debug) {
        const std::string line = "[tighten] " + ap.ref + " pad " + std::to_string(w.companionPad) + " -> " + bp.ref +
                                 " pad " + std::to_string(w.servedPad) + ": " + f2(d) + " mm (limit " + f2(L) + ")\n";
        std::fputs(line.c_str(), stderr);
    }
    const auto pc = AIPcbMetrics::padCentre(bp, bp.pads[static_cast<size_t>(w.servedPad)]);
    px = pc.first;
    py = pc.second;
    // The pose is saved before anything moves, and the companion then counts as not laid while
    // places are tried. Every way out of tighten after this point marks it laid again.
    remembered = ap;
    laid[ak] = 0;
    side = sideOf(ap);
    return true;
}

// Ring search, with the routing gap and then with the tight gap.
void Tightening::ringSearch() {
    haveBest = false;
    best = Trial();
    for (double gap : {pl.options.gap_mm, kTightGap}) {
        double bestD = d;
        // Rings grow outwards and the search stops after the first that yields a pose. It runs up
        // to 1 beyond the limit: such a pose is not accepted at once but kept as a fallback. The
        // 1e-9 absorbs rounding in the radius.
        for (int ri = 0; !haveBest && kRingStart + kRingStep * ri <= L + 1 + 1e-9; ++ri) {
            const double r = kRingStart + kRingStep * ri;
            for (const Trial& t : ringTrials(pl, a, want->companionPad, px, py, r))
                if (t.padDistance < bestD - kLeastGain && pl.fits(a, side, t.box, gap)) {
                    best = t;
                    bestD = t.padDistance;
                    haveBest = true;
                }
        }
        if (haveBest) break;
    }
}

// A companion whose own wants all hold, serving nothing: the room-making may move it.
bool Tightening::settled(size_t k) const {
    if (!servedBy[k].empty()) return false;
    double least = 1e300;
    for (size_t wi : companionIn[k]) least = std::min(least, wants[wi].limit);
    for (size_t wi : companionIn[k]) {
        const Planner::Want& o = wants[wi];
        // Each distance is held against the tightest of the part's limits, less 0.1. With limits 3
        // and 2, every served part must be within 1.9.
        if (!laid[static_cast<size_t>(o.served)] || pl.wantDistance(wants, o) > least - 0.1) return false;
    }
    return true;
}

// Decides whether a part in the way may be lifted. A part that serves another is never liftable,
// as all three ways to true need servedBy to be empty.
bool Tightening::liftable(size_t k) const {
    const Part& q = board.parts[k];
    if (pl.pinned[k] || pl.gridMember[k] || pl.edgeCode[k] != 0 || q.pads.size() > 3) return false;
    if (servedBy[k].empty() && companionIn[k].empty()) return true;
    if (settled(k)) return true;
    // For a rule companion, a part may be lifted even when its own wants do not hold now;
    // layCompanion must still bring it within its least limit.
    return pl.ruleCompanion[ak] && servedBy[k].empty();
}

// Lays a lifted companion again within its own least limit of what it serves.
bool Tightening::layCompanion(int k, const Part& saved) {
    // Parts without wants go through putBack. Others are tried on rings about each pad they serve,
    // on their present side, and the nearest fitting pose wins.
    const std::vector<size_t>& own = companionIn[static_cast<size_t>(k)];
    if (own.empty()) return pl.putBack(k, saved, kTightGap);
    double m = 1e300;
    for (size_t wi : own) m = std::min(m, wants[wi].limit);
    // The smallest ring has radius 0.5, so no pose could meet a tighter limit.
    if (m < 0.5) return false;
    bool got = false;
    Trial pick;
    for (size_t wi : own) {
        const Planner::Want& o = wants[wi];
        const Part& sp = board.parts[static_cast<size_t>(o.served)];
        if (!laid[static_cast<size_t>(o.served)]) continue;
        const auto sc = AIPcbMetrics::padCentre(sp, sp.pads[static_cast<size_t>(o.servedPad)]);
        const int kside = sideOf(board.parts[static_cast<size_t>(k)]);
        // All rings up to the least limit are visited for each want, since a later want may offer
        // a nearer pose than the one already picked.
        for (int si = 0; kRingStart + kRingStep * si <= m + 1e-9; ++si)
            for (const Trial& bt : ringTrials(pl, k, o.companionPad, sc.first, sc.second, kRingStart + kRingStep * si))
                if (bt.padDistance < m + 1e-9 && (!got || bt.padDistance < pick.padDistance) &&
                    pl.fits(k, kside, bt.box, kTightGap)) {
                    pick = bt;
                    got = true;
                }
    }
    if (got) {
        pl.place(board.parts[static_cast<size_t>(k)], pick.x, pick.y, pick.rotation);
        laid[static_cast<size_t>(k)] = 1;
    }
    return got;
}

// Lifts the few small parts off the trial pose, lays the companion there and the lifted
// parts elsewhere; everything back as it was when one of them finds no place.
bool Tightening::liftAndLay(const Trial& t, RoomCounts& counts) {
    // A rule companion may displace up to three parts, any other up to two.
    const size_t maxLift = pl.ruleCompanion[ak] ? 3 : 2;
    const Room& room = side == AIPcbMetrics::kBottomLayer ? pl.bottomRoom : pl.topRoom;
    if (!(t.padDistance < d - kLeastGain)) {
        ++counts.distance;
        return false;
    }
    if (!roomHolds(room, t.box)) {
        ++counts.room;
        return false;
    }
    // Widened by the tight gap so that parts standing too near the pose count as blockers too, not
    // only those under it.
    const Bounds grown{t.box.minX - kTightGap, t.box.minY - kTightGap, t.box.maxX + kTightGap, t.box.maxY + kTightGap};
    std::vector<int> blockers;
    bool stuck = false;
    for (size_t k = 0; k < board.parts.size() && !stuck; ++k) {
        if (k == ak || !laid[k]) continue;
        const Part& q = board.parts[k];
        // Parts on the other side do not block, except those whose through pins reach this side.
        if (q.graphic || (sideOf(q) != side && !pl.throughPinned[k])) continue;
        if (!overlaps(Bounds{q.minX, q.minY, q.maxX, q.maxY}, grown)) continue;
        // One part that may not be lifted rules the pose out, so the scan ends there.
        if (!liftable(k))
            stuck = true;
        else
            blockers.push_back(static_cast<int>(k));
    }
    // With no part in the way there is nothing to gain by lifting, so the pose is refused as well.
    if (blockers.empty() || stuck) {
        ++(blockers.empty() && !stuck ? counts.empty : counts.stuck);
        return false;
    }
    if (blockers.size() > maxLift) {
        ++counts.many;
        return false;
    }
    // Blockers with wants are laid first, because they must end near a given pad; the rest take
    // what space remains. Ties keep board order.
    std::stable_sort(blockers.begin(), blockers.end(), [&](int l, int rr) {
        const bool lw = !companionIn[static_cast<size_t>(l)].empty();
        const bool rw = !companionIn[static_cast<size_t>(rr)].empty();
        return lw && !rw;
    });
    std::vector<Part> savedBlockers;
    for (int k : blockers) {
        savedBlockers.push_back(board.parts[static_cast<size_t>(k)]);
        laid[static_cast<size_t>(k)] = 0;
    }
    // Restores every blocker, including those already laid in a new place, so it can be called at
    // any stage of the attempt.
    const auto blockersBack = [&] {
        for (size_t j = 0; j < blockers.size(); ++j) {
            pl.restorePart(blockers[j], savedBlockers[j]);
            laid[static_cast<size_t>(blockers[j])] = 1;
        }
    };
    if (!pl.fits(a, side, t.box, kTightGap)) {
        blockersBack();
        ++counts.fits;
        return false;
    }
    // The companion goes down before the blockers, so that their new places are sought with it
    // already on the board.
    pl.place(board.parts[ak], t.x, t.y, t.rotation);
    laid[ak] = 1;
    bool down = true;
    for (size_t j = 0; j < blockers.size() && down; ++j) down = layCompanion(blockers[j], savedBlockers[j]);
    // One blocker without a place undoes the whole attempt, and the companion is unlaid again so
    // that the next trial starts from the same state.
    if (!down) {
        blockersBack();
        pl.restorePart(a, remembered);
        laid[ak] = 0;
        ++counts.back;
        return false;
    }
    ++moved;
    return true;
}

// Making room: lift a few small parts off a trial pose and put them down elsewhere.
bool Tightening::makeRoom() {
    bool made = false;
    RoomCounts counts;
    // The rings end at the limit itself, without the extra 1 of ringSearch, so any room made
    // satisfies the want. The first trial that succeeds ends the search.
    if (L >= 0.5)
        for (int ri = 0; !made && kRingStart + kRingStep * ri <= L + 1e-9; ++ri) {
            const double r = kRingStart + kRingStep * ri;
            for (const Trial& t : ringTrials(pl, a, want->companionPad, px, py, r)) {
                if (made) break;
                made = liftAndLay(t, counts);
            }
        }
    if (debug) {
        const std::string line = "[tighten]   make-room " + std::string(made ? "MADE" : "no") + ": d " +
                                 std::to_string(counts.distance) + " room " + std::to_string(counts.room) + " stuck " +
                                 std::to_string(counts.stuck) + " empty " + std::to_string(counts.empty) + " many " +
                                 std::to_string(counts.many) + " fits " + std::to_string(counts.fits) + " back " +
                                 std::to_string(counts.back) + "\n";
        std::fputs(line.c_str(), stderr);
    }
    return made;
}

// The other side of the board, unless a critical net ties the two or the part must face up.
bool Tightening::otherSide() {
    Part& ap = board.parts[ak];
    const Part& bp = board.parts[bk];
    bool critical = false;
    // One critical net shared by any pad of each part is enough to keep the companion on its side.
    for (const auto& pa : ap.pads)
        for (const auto& pb : bp.pads)
            critical = critical || (!pa.net.empty() && pa.net == pb.net &&
                                    std::find(pl.intent.criticalNets.begin(), pl.intent.criticalNets.end(), pa.net) !=
                                        pl.intent.criticalNets.end());
    if (critical || !pl.mayFlip() || pl.throughPinned[ak] || pl.edgeCode[ak] != 0 || !mustFaceUp(ap).empty())
        return false;
    // The flip is made on the board part itself, so ringTrials takes its pad offsets from the
    // flipped part. All refusals above come first and need no undoing; a failed search below
    // restores the remembered pose and side.
    pl.flip(board.parts[ak]);
    const int other = sideOf(board.parts[ak]);
    const Bounds served{bp.minX, bp.minY, bp.maxX, bp.maxY};
    // The first pass keeps the companion clear of the served part's outline; only if that fails
    // does the second allow places directly opposite it.
    for (int pass = 0; pass < 2; ++pass) {
        // If ringSearch left a pose beyond the limit, the other side must beat that one by more
        // than 0.2, not merely the old pose.
        double bestD = haveBest ? best.padDistance : d;
        bool found = false;
        Trial pick;
        // Rings start at 0.25 here, nearer than the 0.5 used on the same side.
        for (int ri = 1; !found && kRingStep * ri <= L + 1e-9; ++ri)
            for (const Trial& t : ringTrials(pl, a, want->companionPad, px, py, kRingStep * ri)) {
                if (pass == 0 && overlaps(t.box, served)) continue;
                if (t.padDistance < bestD - kLeastGain && pl.fits(a, other, t.box, kTightGap)) {
                    pick = t;
                    bestD = t.padDistance;
                    found = true;
                }
            }
        if (found && pick.padDistance <= L) {
            placeA(pick);
            if (debug) {
                const std::string line = "[tighten]   other side: " + ap.ref + " at " + f2(pick.padDistance) + " mm\n";
                std::fputs(line.c_str(), stderr);
            }
            return true;
        }
    }
    pl.restorePart(a, remembered);
    return false;
}

// The companion near its pin: by a free pose, by making room, on the other side, or at the
// best pose the ring search found; else back where it stood.
void Tightening::tighten(const Planner::Want& w) {
    if (!begin(w)) return;
    ringSearch();
    if (haveBest && best.padDistance <= L) {
        placeA(best);
        laid[ak] = 1;
        return;
    }
    // Order matters: the other side is tried only when no room could be made. Both leave the
    // companion at its remembered pose on failure, which the fallback below relies on, since best
    // was found for the original side.
    if (makeRoom() || otherSide()) {
        laid[ak] = 1;
        return;
    }
    // This pose misses the limit, by at most about 1, but is still more than 0.2 nearer than
    // before.
    if (haveBest)
        placeA(best);
    else
        pl.restorePart(a, remembered);
    laid[ak] = 1;
}

} // namespace

// The list and its order are fixed at the start, while begin measures each distance afresh, so
// earlier moves are taken into account. A stop is honoured between wants, never in the middle of
// one. Returns the number of companion placements.
int Planner::tightenCompanions() {
    const std::vector<Want> wants = companionWants();
    Tightening run(*this, wants);
    for (const Want& w : wants) {
        if (stopped) break;
        run.tighten(w);
    }
    return run.moved;
}

} // namespace AIPcbPlacer::detail

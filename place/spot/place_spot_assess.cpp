// One part at several poses: where it stands, the poses given, and proposals round the
// point its nets pull it to; each measured, optionally routed for real, and compared.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "board/text.h"
#include "place/spot/place_spot.h"
#include "place/spot/place_spot_detail.h"
#include "place/placer.h"
#include "route/grid_router.h"
#include "rules/pcb_rules.h"

namespace AIPlaceSpot {

using AIPcbMetrics::Part;

namespace {

// Ranks candidate poses of one part by how costly its wiring is predicted to be. assessWith makes
// sure the present pose is among the candidates, may let propose add legal spots near the mean
// position of the pads the part connects to, then measures every pose with one shared Meter. The
// Meter holds state, so each pose must be announced with moved before measure is called. A trial
// route can replace part of the prediction with joined and unjoined counts. The result is sorted
// with allowed poses first and then by rising score, and describe depends on that order when it
// names a winner.
const char* const kHere = "where it stands";

// A grid point with the cheapest legal turn found there and the pull cost at that turn.
struct Spot {
    double cost = 0;
    double x = 0;
    double y = 0;
    double rotation = 0;
};

// The other parts' nodes of each demand net of the part's pads, per pad (empty when none).
struct Pull {
    // These point into the meter's own nodes, so a Pull must be used up before the meter is told
    // of a move or goes away.
    std::vector<std::vector<const detail::Node*>> others; // per pad of the part
    bool any = false;
    double x = 0;
    double y = 0;
};

// Gathers what the part is wired to and averages it into one target point. A node counts once for
// each pad of the part on its net, so a net on two pads pulls twice as hard. Nodes at x 0, 0 and
// 30 give a target x of 10.
Pull pullOf(const AIPcbMetrics::Board& board, const detail::Meter& meter, std::size_t index) {
    const Part& part = board.parts[index];
    Pull pull;
    pull.others.resize(part.pads.size());
    double sx = 0, sy = 0;
    std::size_t count = 0;
    for (std::size_t k = 0; k < part.pads.size(); ++k) {
        const std::string& net = part.pads[k].net;
        if (net.empty()) continue;
        for (std::size_t n : meter.netsOf(index)) {
            const detail::Meter::Net& nn = meter.nets()[n];
            if (nn.name != net || !nn.demand) continue;
            // The part's own nodes are left out, since they travel with it and would hold the
            // target near its present place. The test is by reference, so another part carrying
            // the same reference is left out too.
            for (const detail::Node& node : nn.nodes)
                if (board.parts[node.part].ref != part.ref) {
                    pull.others[k].push_back(&node);
                    sx += node.x;
                    sy += node.y;
                    ++count;
                }
        }
    }
    // With no nodes there is no mean to take; any stays false and propose gives up before it reads
    // x and y.
    if (count > 0) {
        pull.any = true;
        pull.x = sx / static_cast<double>(count);
        pull.y = sy / static_cast<double>(count);
    }
    return pull;
}

// Sum over the pads of the distance to the nearest other-part node of their net.
double pullCost(const Part& part, const Pull& pull, double x, double y, double rotation) {
    // padCentre works from a part's pose, so the trial pose goes on a copy and the board's part
    // stays as it is.
    Part at = part;
    at.x = x;
    at.y = y;
    at.rotation = rotation;
    double cost = 0;
    for (std::size_t k = 0; k < part.pads.size(); ++k) {
        // A pad without outside nodes must be skipped, or best would stay infinite and make every
        // pose cost the same.
        if (pull.others[k].empty()) continue;
        const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(at, part.pads[k]);
        double best = std::numeric_limits<double>::infinity();
        for (const detail::Node* n : pull.others[k]) best = std::min(best, std::hypot(n->x - c.first, n->y - c.second));
        cost += best;
    }
    return cost;
}

// These are absolute rotations, not turns added to the present one: a part standing at 45 degrees
// is proposed only at 0, 90, 180 or 270.
constexpr double kTurns[4] = {0, 90, 180, 270};

struct GridPoint {
    double x = 0;
    double y = 0;
};

// Grid points of one ring inside the outline box, i outer and j inner.
std::vector<GridPoint> ringPoints(const AIPcbMetrics::Board& board, double px, double py, double ring, double step) {
    std::vector<GridPoint> out;
    // Written as !(step > 0) so that a NaN step is refused along with zero and negative ones,
    // before anything is divided by it.
    if (!std::isfinite(ring) || ring < 0 || !(step > 0)) return out;
    const double n = std::ceil(ring / step);
    // Only the indices whose points can lie in the outline box are walked.
    const auto range = [&](double lo, double hi, double p, long long& a, long long& b) {
        // The bounds are widened by one index against rounding, and the exact box test below drops
        // the surplus. With lo 0, p 10, step 2 and ring 20, n is 10 and fa is max(-10, -6) = -6;
        // index -6 gives -2, which is then rejected. Clamping while still in floating point keeps
        // the walk within the box even for a very large ring.
        const double fa = std::max(-n, std::floor((lo - p) / step) - 1);
        const double fb = std::min(n, std::ceil((hi - p) / step) + 1);
        // The range is empty when the target lies so far outside the box that the ring cannot
        // reach it.
        if (!(fa <= fb)) return false;
        a = static_cast<long long>(fa);
        b = static_cast<long long>(fb);
        return true;
    };
    long long i0, i1, j0, j1;
    if (!range(board.outlineMinX, board.outlineMaxX, px, i0, i1) || !range(board.outlineMinY, board.outlineMaxY, py, j0, j1))
        return out;
    // The order of this walk matters: a point's position in the list settles ties between equal
    // costs in propose.
    for (long long i = i0; i <= i1; ++i)
        for (long long j = j0; j <= j1; ++j) {
            const double dx = static_cast<double>(i) * step, dy = static_cast<double>(j) * step;
            const double x = px + dx, y = py + dy;
            // A ring is a full disc round the target, so a larger ring yields the area of the
            // smaller ones again.
            if (std::hypot(dx, dy) > ring) continue;
            if (x < board.outlineMinX || x > board.outlineMaxX || y < board.outlineMinY || y > board.outlineMaxY) continue;
            out.push_back({x, y});
        }
    return out;
}

// A point at exactly the spacing is accepted; only a smaller distance is refused.
bool farFromAll(const std::vector<Pose>& poses, double x, double y, double spacing) {
    for (const Pose& p : poses)
        if (std::hypot(p.x - x, p.y - y) < spacing) return false;
    return true;
}

// Proposals appended to `poses`, named from "A".
void propose(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
             const detail::Meter& meter, std::size_t index, std::vector<Pose>& poses, const Options& options,
             bool lazy) {
    const Part& part = board.parts[index];
    const Pull pull = pullOf(board, meter, index);
    if (!pull.any) return;
    // Names run from A to Z, one letter each, so more than 26 proposals could not be named.
    const int wanted = std::min(options.suggest, 26);
    const double larger = std::max(part.maxX - part.minX, part.maxY - part.minY);
    // Grid and spacing scale with the part's longer side. A 4 mm part gets a 1 mm step and 2 mm
    // between proposals, while a 1 mm part is held at the lower limits of 0.5 mm and 1 mm.
    const double step = std::clamp(0.25 * larger, 0.5, 2.0);
    const double spacing = std::max(0.5 * larger, 1.0);
    const double diagonal = std::hypot(board.outlineMaxX - board.outlineMinX, board.outlineMaxY - board.outlineMinY);
    // The search widens only when needed. The last radius is the outline's diagonal, which reaches
    // the whole box from any target inside it.
    const double rings[3] = {options.searchMm, 2 * options.searchMm, diagonal};

    // Legality is whatever moveProblem reports for the move on the unmoved board; an empty text
    // means the pose is allowed.
    const auto legal = [&](double x, double y, double turn) {
        AIPcbPlacer::Move m;
        m.ref = part.ref;
        m.x = x;
        m.y = y;
        m.rotation = turn;
        m.side = -1;
        return AIPcbPlacer::moveProblem(board, definition, m).empty();
    };

    std::vector<Pose> kept;
    for (double ring : rings) {
        // The wider disc covers the same ground again, so the earlier ring's picks are dropped
        // rather than added to. If no ring finds enough, the picks of the last one are used.
        kept.clear();
        int found = 0;
        // Only a ring beyond 2.5 times searchMm is coarsened, which the second ring at twice
        // searchMm never is. With searchMm 10 and a diagonal of 100, a 0.5 mm step becomes 1 mm on
        // the last ring, for about a quarter of the points.
        const double ringStep = ring > 2.5 * options.searchMm ? std::max(step, 1.0) : step;
        const std::vector<GridPoint> points = ringPoints(board, pull.x, pull.y, ring, ringStep);
        const auto keep = [&](const Spot& s) {
            // Spacing is held against the poses already listed, the present one included, as well
            // as against the picks so far.
            std::vector<Pose> all = poses;
            all.insert(all.end(), kept.begin(), kept.end());
            if (!farFromAll(all, s.x, s.y, spacing)) return;
            // The letter comes from the count before the push, so the first pick is A and a
            // refused spot uses up no letter.
            kept.push_back({s.x, s.y, s.rotation, -1, std::string(1, static_cast<char>('A' + kept.size()))});
        };
        if (lazy) {
            // Every turn of every point by cost; legality asked only as the cheapest come up.
            struct Entry {
                double cost;
                std::size_t point;
                int turn;
            };
            std::vector<Entry> entries;
            entries.reserve(points.size() * 4);
            for (std::size_t p = 0; p < points.size(); ++p)
                for (int t = 0; t < 4; ++t)
                    entries.push_back({pullCost(part, pull, points[p].x, points[p].y, kTurns[t]), p, t});
            // Ties fall to the earlier point and then the earlier turn. That makes the order
            // total, so a plain sort is repeatable and picks the same spots as the eager branch
            // below.
            std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
                if (a.cost != b.cost) return a.cost < b.cost;
                if (a.point != b.point) return a.point < b.point;
                return a.turn < b.turn;
            });
            std::vector<char> done(points.size(), 0);
            for (const Entry& e : entries) {
                if (static_cast<int>(kept.size()) >= wanted) break;
                // The first legal entry met for a point is its cheapest legal turn, so its other
                // turns are skipped. Testing done first also spares the legality call.
                if (done[e.point] || !legal(points[e.point].x, points[e.point].y, kTurns[e.turn])) continue;
                done[e.point] = 1;
                // Legal points are counted even if keep then refuses them as too close, just as
                // the eager branch counts them.
                ++found;
                keep({e.cost, points[e.point].x, points[e.point].y, kTurns[e.turn]});
            }
            if (static_cast<int>(kept.size()) >= wanted) found = std::max(found, wanted);
        } else {
            std::vector<Spot> spots;
            for (const GridPoint& g : points) {
                bool any = false;
                Spot best;
                for (double turn : kTurns) {
                    if (!legal(g.x, g.y, turn)) continue;
                    const double cost = pullCost(part, pull, g.x, g.y, turn);
                    // The strict comparison leaves the earlier turn in place on equal cost,
                    // matching the tie rule of the lazy branch.
                    if (!any || cost < best.cost) best = {cost, g.x, g.y, turn};
                    any = true;
                }
                if (any) spots.push_back(best);
            }
            // Stability keeps points of equal cost in grid order, again as the lazy branch has
            // them.
            std::stable_sort(spots.begin(), spots.end(), [](const Spot& a, const Spot& b) { return a.cost < b.cost; });
            found = static_cast<int>(spots.size());
            for (const Spot& s : spots) {
                if (static_cast<int>(kept.size()) >= wanted) break;
                keep(s);
            }
        }
        // The test is on legal points, not on picks. With 3 wanted and 5 legal points crowded
        // within one spacing, the search ends here with a single pick.
        if (found >= wanted) break;
    }
    poses.insert(poses.end(), kept.begin(), kept.end());
}

// remainder folds the difference into -180 to 180, so 350 and 10 degrees are 20 apart rather than
// 340.
double turnGap(double a, double b) { return std::fabs(std::remainder(a - b, 360.0)); }

// Reroutes just the part's nets on a copy of the measured board and writes the counts and the
// first failures into `a`. When there is nothing to route, `a` is left untouched, and describe
// then has no routed figure to add from here.
void trialRoute(const AIPcbMetrics::Board& measured, const AIBoardDefinition::Definition& definition,
                const AIPcbRules::Rules& rules, const Part& part, const Options& options, Assessment& a) {
    std::set<std::string> nets;
    for (const AIPcbMetrics::Pad& pad : part.pads)
        if (!pad.net.empty() && !AIPcbPlacer::carriedByCopper(rules, pad.net)) nets.insert(pad.net);
    if (nets.empty()) return;
    AIPcbMetrics::Board copy = measured;
    // The existing tracks and vias of these nets belong to the part's old place and would count as
    // connections already made. Copper of other nets stays for the router to work round.
    std::erase_if(copy.traces, [&](const AIPcbMetrics::Board::Trace& t) { return nets.count(t.net) > 0; });
    std::erase_if(copy.vias, [&](const AIPcbMetrics::Board::Via& v) { return nets.count(v.net) > 0; });
    // The box starts inside out, so x0 > x1 after the loop means that no pad was found.
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const Part& p : copy.parts)
        for (const AIPcbMetrics::Pad& pad : p.pads) {
            if (!nets.count(pad.net)) continue;
            const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(p, pad);
            x0 = std::min(x0, c.first);
            y0 = std::min(y0, c.second);
            x1 = std::max(x1, c.first);
            y1 = std::max(y1, c.second);
        }
    if (x0 > x1) return;
    AIPcbRouter::Options o;
    o.nets.assign(nets.begin(), nets.end());
    o.timeLimitS = options.trialSeconds;
    o.routeStyle = "manhattan";
    o.hasRegion = true;
    // The router may use 4 mm beyond the pads, clipped to the outline: pads from x 10 to 30 give a
    // region from 6 to 34 on a board wide enough.
    o.regionMinX = std::max(x0 - 4, copy.outlineMinX);
    o.regionMinY = std::max(y0 - 4, copy.outlineMinY);
    o.regionMaxX = std::min(x1 + 4, copy.outlineMaxX);
    o.regionMaxY = std::min(y1 + 4, copy.outlineMaxY);
    o.engine = "v2";
    const AIPcbRouter::Result r = AIPcbRouter::route(copy, definition, rules, o, {});
    a.routed = r.routed;
    a.total = r.connections;
    for (const AIPcbRouter::Result::Unjoined& u : r.unjoined) {
        // Six lines at most are kept for the report; routed and total still carry the router's own
        // counts.
        if (a.left.size() >= 6) break;
        std::string line = u.net + ":";
        if (!u.end.empty()) line += " " + u.end;
        if (u.cause != AIPcbRouter::Cause::None) line += " (" + std::string(AIPcbRouter::causeName(u.cause)) + ")";
        a.left.push_back(std::move(line));
    }
}

std::string orName(const std::string& name, const char* otherwise) { return name.empty() ? otherwise : name; }

// What makes `better` easier to wire than `other`.
std::string comparison(const Assessment& better, const Assessment& other) {
    std::vector<std::string> pieces;
    const Wiring& b = better.wiring;
    const Wiring& o = other.wiring;
    // Differences are taken as other minus better, so a positive one favours `better`. The better
    // pose may still lose on a single figure, and the text then says "more".
    const double wire = o.wireMm - b.wireMm;
    if (std::fabs(wire) >= 0.5)
        pieces.push_back(AIText::fixed(std::fabs(wire), 1) + " mm " + (wire > 0 ? "less" : "more") + " wire");
    const auto count = [&](int bv, int ov, const char* what) {
        // Equal counts are not mentioned. With 3 crossings against 5, d is 2 and the piece reads
        // "2 fewer crossing(s)".
        if (bv == ov) return;
        const int d = ov - bv;
        pieces.push_back(std::to_string(d > 0 ? d : -d) + (d > 0 ? " fewer" : " more") + what);
    };
    count(b.crossings, o.crossings, " crossing(s)");
    count(b.linksRoundParts, o.linksRoundParts, " link(s) round parts");
    count(b.pinsFacingAway, o.pinsFacingAway, " pin(s) facing away");
    const double cong = o.congestion - b.congestion;
    if (std::fabs(cong) >= 0.05)
        pieces.push_back(std::string(cong > 0 ? "less" : "more") + " congestion (" + AIText::fixed(std::fabs(cong), 2) +
                         ")");
    // Compared only when both poses carry router counts, and by connections left open: 7 of 9
    // against 9 of 9 reads as 2 against 0.
    if (better.total >= 0 && other.total >= 0 && better.total - better.routed != other.total - other.routed)
        pieces.push_back("the router left " + std::to_string(better.total - better.routed) + " against " +
                         std::to_string(other.total - other.routed));
    if (pieces.empty()) return "no difference worth naming";
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) out += (i ? ", " : "") + pieces[i];
    return out;
}

} // namespace

std::vector<Assessment> detail::assessWith(const AIPcbMetrics::Board& board,
                                           const AIBoardDefinition::Definition& definition,
                                           const AIPcbRules::Rules& rules, const std::string& ref,
                                           std::vector<Pose> poses, const Options& options, bool lazy) {
    // The part count serves as "not found" and also ends the loop at the first match. An unknown
    // reference gives an empty list, which describe reports as not being on the board.
    std::size_t index = board.parts.size();
    for (std::size_t i = 0; i < board.parts.size() && index == board.parts.size(); ++i)
        if (board.parts[i].ref == ref) index = i;
    if (index == board.parts.size()) return {};
    const Part& part = board.parts[index];

    // A given pose at the part's own place, on its own side, stands for where it stands.
    bool here = false;
    for (const Pose& p : poses)
        if (std::hypot(p.x - part.x, p.y - part.y) <= 0.001 && turnGap(p.rotation, part.rotation) < 0.001 &&
            (p.side == -1 || p.side == part.layer))
            here = true;
    // Put in front so that the stable sort below prefers staying put when an allowed pose scores
    // the same.
    if (!here) poses.insert(poses.begin(), Pose{part.x, part.y, part.rotation, -1, kHere});

    Meter meter(board, rules);
    // Without suggestAlways, proposals are made only if the caller named no pose other than the
    // present place. This has to run before the loop, while the meter still describes the unmoved
    // board.
    if (options.suggest >= 1 && (poses.size() < 2 || options.suggestAlways))
        propose(board, definition, meter, index, poses, options, lazy);

    std::vector<Assessment> out;
    // True only if neither the caller nor propose supplied another pose, which is what the note
    // below depends on.
    bool allHere = true;
    for (const Pose& p : poses) allHere = allHere && p.name == kHere;
    for (const Pose& p : poses) {
        Assessment a;
        a.x = p.x;
        a.y = p.y;
        a.rotation = p.rotation;
        a.side = p.side;
        a.name = p.name;
        AIPcbMetrics::Board moved;
        const AIPcbMetrics::Board* at = &board;
        // The name kHere marks the pose that needs no move: it skips the legality check and is
        // measured on the caller's board without a copy. A disallowed pose is still moved and
        // scored, but is never trial routed.
        if (p.name != kHere) {
            AIPcbPlacer::Move m;
            m.ref = ref;
            m.x = p.x;
            m.y = p.y;
            m.rotation = p.rotation;
            m.side = p.side;
            a.problem = AIPcbPlacer::moveProblem(board, definition, m);
            moved = AIPcbPlacer::applyMoves(board, {m});
            at = &moved;
            meter.moved(moved, {ref});
        } else {
            // The meter may still hold the previous pose, so it has to be brought back to the
            // original board.
            meter.moved(board, {ref});
        }
        a.wiring = meter.measure(*at, {ref}, true);
        if (options.trialRoute && a.problem.empty()) trialRoute(*at, definition, rules, part, options, a);
        const Wiring& w = a.wiring;
        // All figures are put into mm of wire through the option weights. With a crossing weight
        // of 5, for example, 40 mm of wire and 2 crossings come to 50 before the other terms.
        a.score = w.wireMm + options.crossingWeight * w.crossings + options.linkWeight * w.linksRoundParts +
                  options.congestionWeight * w.congestion + options.pinWeight * w.pinsFacingAway;
        // Applies only where the router had connections to make; each one it left open adds the
        // full weight once.
        if (a.total >= 1) a.score += options.unjoinedWeight * (a.total - a.routed);
        if (options.suggest >= 1 && allHere && p.name == kHere)
            a.note = "no free spot on the board takes " + ref +
                     " at any quarter turn: every one overlaps another part, a keepout or the edge. Name spots where "
                     "room would be made, or free room first (propose_layout stages=\"place\" with only=[...]).";
        out.push_back(std::move(a));
    }
    std::stable_sort(out.begin(), out.end(), [](const Assessment& a, const Assessment& b) {
        // Legality outranks score, so a disallowed pose ends up last however short its wiring.
        if (a.problem.empty() != b.problem.empty()) return a.problem.empty();
        return a.score < b.score;
    });
    return out;
}

std::vector<Assessment> assess(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                               const AIPcbRules::Rules& rules, const std::string& ref, std::vector<Pose> poses,
                               const Options& options) {
    return detail::assessWith(board, definition, rules, ref, std::move(poses), options, true);
}

// Expects the list in the order assessWith returns it, because the first entry is taken as the
// winner.
std::string describe(const std::string& ref, const std::vector<Assessment>& assessments) {
    if (assessments.empty()) return ref + " is not on this board.";
    std::string s = ref + " at " + std::to_string(assessments.size()) +
                    " pose(s), easiest to wire first (score = wire + what crossings, "
                    "links round parts, congestion and pins facing away cost in mm of wire):\n";
    for (std::size_t i = 0; i < assessments.size(); ++i) {
        const Assessment& a = assessments[i];
        s += "  " + std::to_string(i + 1) + ". " + orName(a.name, "pose") + " (" + AIText::fixed(a.x, 2) + ", " +
             AIText::fixed(a.y, 2) + " mm, " + AIText::fixed(a.rotation, 0) + " deg)";
        if (!a.problem.empty()) {
            s += ": NOT ALLOWED \xE2\x80\x94 " + a.problem + "\n";
            continue;
        }
        const Wiring& w = a.wiring;
        s += ": wire " + AIText::fixed(w.wireMm, 1) + " mm \xC2\xB7 " + std::to_string(w.crossings) +
             " crossing(s) \xC2\xB7 " + std::to_string(w.linksRoundParts) + " link(s) round parts \xC2\xB7 congestion " +
             AIText::fixed(w.congestion, 2) + " \xC2\xB7 " + std::to_string(w.pinsFacingAway) + "/" +
             std::to_string(w.pinsChecked) + " pins facing away";
        if (a.total >= 0) s += " \xC2\xB7 routed " + std::to_string(a.routed) + "/" + std::to_string(a.total);
        s += " \xC2\xB7 score " + AIText::fixed(a.score, 1) + "\n";
        for (const std::string& l : a.left) s += "       left: " + l + "\n";
        if (!a.note.empty()) s += "  NOTE: " + a.note + "\n";
    }
    // Allowed poses sort first, so a problem on the first entry means that every entry has one.
    if (!assessments.front().problem.empty()) return s + "No pose given is allowed.";
    const Assessment* here = nullptr;
    // Found by name, so it stays null when the caller gave the present place under a name of its
    // own; no verdict line is written then.
    for (const Assessment& a : assessments)
        if (a.name == kHere) here = &a;
    if (here == &assessments.front())
        s += "VERDICT: where it stands is already the easiest of these to wire.\n";
    else if (here)
        s += "VERDICT: " + orName(assessments.front().name, "the best pose") + " is easier to wire than where it stands: " +
             comparison(assessments.front(), *here) + ".\n";
    // A disallowed second entry is no real rival, so the comparison is left out.
    if (assessments.size() >= 2 && assessments[1].problem.empty())
        s += "Against the runner-up (" + orName(assessments[1].name, "pose 2") +
             "): " + comparison(assessments.front(), assessments[1]) + ".\n";
    return s + "The figures predict; trial_route=true routes each pose's nets for real.";
}

} // namespace AIPlaceSpot

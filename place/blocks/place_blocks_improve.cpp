// Improvement phases of the detailed placement: pin order along rows, refine passes that
// move clusters as one, and the annealing of pieces.

#include <algorithm>
#include <cmath>
#include <utility>

#include "board/text.h"
#include "place/blocks/place_blocks_detail.h"
#include "place/place_random.h"

namespace AIPlace::detail {

using AIPcbMetrics::Part;

namespace {

// One candidate move that passed the fit check. The cost is wire alone at first; pickBestTry adds
// the routing demand for the few it looks at. The shift and turn count from the poses the piece
// had before it was lifted, so the fine search can be centred on them.
struct Tried {
    double cost = 0;
    std::vector<Pose> poses;
    double dx = 0, dy = 0, turn = 0;
};

// Centre of the part's box, which need not be the part's origin that a Pose holds. Moves and swaps
// work on these centres, so parts whose origins sit differently in their boxes can still trade
// places.
AIGeom::Vec centreAt(const Part& part, const Pose& pose) {
    const AIGeom::Bounds b = boxAt(part, pose.x, pose.y, pose.rotation);
    return {(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2};
}

// Parts and poses run in parallel, pose i belonging to part i. All the moved parts go into one
// trial, so the demand is judged for the piece as a whole.
double demandCost(Run& run, const std::vector<const Part*>& parts, const std::vector<Pose>& poses) {
    std::vector<Trial> trial;
    for (std::size_t i = 0; i < parts.size(); ++i) trial.push_back({parts[i], poses[i]});
    return run.options.demandWeight * netDemandChange(run, trial);
}

double wireOf(const Run& run, const std::vector<const Part*>& parts, const std::vector<Pose>& poses) {
    double w = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) w += wireAt(run, *parts[i], poses[i].x, poses[i].y, poses[i].rotation);
    return w;
}

// Ranks in two stages: the tries are sorted by wire, and only the first candidates / 2 are priced
// with demand too. With candidates at 24 the 12 cheapest get the full price; with 1 or less none
// does, and best stays as it was. The best values are both input and output, so a second call must
// beat the first call's winner.
void pickBestTry(Run& run, std::vector<Tried>& tries, const std::vector<const Part*>& parts, double& best,
                 std::vector<Pose>& bestPoses, double& bdx, double& bdy, double& bturn) {
    // A stable sort keeps equal costs in the order they were offered, so the same input picks the
    // same try.
    std::stable_sort(tries.begin(), tries.end(), [](const Tried& a, const Tried& b) { return a.cost < b.cost; });
    const std::size_t n = std::min(tries.size(), static_cast<std::size_t>(std::max(run.options.candidates / 2, 0)));
    for (std::size_t i = 0; i < n; ++i) {
        const double total = tries[i].cost + demandCost(run, parts, tries[i].poses);
        if (total < best - 1e-9) {
            best = total;
            bestPoses = tries[i].poses;
            bdx = tries[i].dx;
            bdy = tries[i].dy;
            bturn = tries[i].turn;
        }
    }
    // Emptied so that the next round ranks only its own offers.
    tries.clear();
}

std::vector<const Part*> partsOf(const Run& run, const std::vector<std::string>& refs) {
    std::vector<const Part*> parts;
    for (const std::string& r : refs) parts.push_back(partOf(run, r));
    return parts;
}

// Copies, not references: they are what the piece is put back to after its parts were lifted and
// perhaps laid elsewhere. A ref without a pose throws.
std::vector<Pose> posesOf(const Run& run, const std::vector<std::string>& refs) {
    std::vector<Pose> out;
    for (const std::string& r : refs) out.push_back(run.poses.at(r));
    return out;
}

// The cluster's piece: the placed anchor, then its placed satellites.
bool clusterPiece(const Run& run, const Cluster& cluster, Piece& piece) {
    // A missing or unplaced anchor makes the whole piece fail, while a missing or unplaced
    // satellite is merely left out. The anchor goes in first because movedPiece turns about
    // refs[0] and pieceFits gives its ring to index 0.
    if (cluster.anchor.empty() || !toPlace(run, cluster.anchor)) return false;
    const auto it = run.poses.find(cluster.anchor);
    if (it == run.poses.end() || !it->second.placed || !partOf(run, cluster.anchor)) return false;
    piece = Piece{};
    piece.refs.push_back(cluster.anchor);
    for (const std::string& s : cluster.satellites) {
        const auto p = run.poses.find(s);
        if (p != run.poses.end() && p->second.placed && partOf(run, s)) piece.refs.push_back(s);
    }
    const auto room = run.anchors.find(cluster.anchor);
    piece.ring = room != run.anchors.end() ? room->second.ring : run.options.anchorClearanceMm;
    piece.cluster = true;
    return true;
}

} // namespace

// Moves the parts as one rigid body: each box centre is turned about the box centre of refs[0],
// then shifted. With turn 90 and a shift of (2, 0), a satellite 3 to the right of the anchor,
// offset (3, 0), ends at offset (2, 3) from the anchor's old centre. Nothing is written to the
// run.
std::vector<Pose> movedPiece(const Run& run, const std::vector<std::string>& refs, const std::vector<Pose>& poses,
                             double dx, double dy, double turn) {
    std::vector<Pose> out;
    if (refs.empty()) return out;
    const AIGeom::Vec pivot = centreAt(*partOf(run, refs[0]), poses[0]);
    const double t = turn * AIGeom::kPi / 180, c = std::cos(t), s = std::sin(t);
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const Part& part = *partOf(run, refs[i]);
        const AIGeom::Vec at = centreAt(part, poses[i]);
        const double ux = at.x - pivot.x, uy = at.y - pivot.y;
        const double rot = norm360(poses[i].rotation + turn);
        const AIGeom::Bounds lb = localBox(part, rot);
        const double nx = pivot.x + ux * c - uy * s + dx, ny = pivot.y + ux * s + uy * c + dy;
        // Back from box centre to origin, using the box at the new rotation. If the centre belongs
        // at x 10 and the local box spans -1 to 3, its middle is 1 and the origin goes to 9.
        out.push_back(Pose{nx - (lb.minX + lb.maxX) / 2, ny - (lb.minY + lb.maxY) / 2, rot, true, poses[i].why});
    }
    return out;
}

// The piece's own parts must be lifted before this call, or they would stand in their own way. The
// parts are not tested against one another; a move of the whole piece keeps their spacing.
bool pieceFits(const Run& run, const Piece& piece, const std::vector<Pose>& poses) {
    const DetailOptions& o = run.options;
    for (std::size_t i = 0; i < piece.refs.size(); ++i) {
        const Part& part = *partOf(run, piece.refs[i]);
        const bool head = i == 0 && piece.cluster;
        if (!fitsAt(run, part, poses[i].x, poses[i].y, poses[i].rotation,
                    head ? o.anchorClearanceMm : o.satelliteClearanceMm, head ? piece.ring : 0))
            return false;
    }
    return true;
}

// Uses the same rule as pieceFits: only a cluster's anchor carries the ring as its margin, and
// satellites and single parts are laid with 0.
void commitPiece(Run& run, const Piece& piece, const std::vector<Pose>& poses) {
    for (std::size_t i = 0; i < piece.refs.size(); ++i)
        commitPose(run, *partOf(run, piece.refs[i]), poses[i].x, poses[i].y, poses[i].rotation,
                   i == 0 && piece.cluster ? piece.ring : 0, poses[i].why);
}

// ---- Pin order ----

void pinOrder(Run& run) {
    int count = 0;
    // Within each row, parts that can stand in for one another give up their places, and the
    // places are dealt out again in the order of the pins the parts serve. The set of places stays
    // the same; only who holds which one changes.
    for (const auto& [key, entries] : run.rows) {
        if (entries.size() < 2) continue;
        // Sides 0 and 1 are left and right, where a row runs along y; on 2 and 3 it runs along x.
        const int side = std::get<1>(key);
        std::map<std::string, std::vector<const RowEntry*>> groups;
        for (const RowEntry& e : entries) {
            const auto p = run.poses.find(e.ref);
            const Part* part = partOf(run, e.ref);
            if (p == run.poses.end() || !p->second.placed || !part) continue;
            const AIGeom::Bounds lb = localBox(*part, p->second.rotation);
            // Parts are interchangeable when box width and height to two decimals, pad count and
            // role all agree, giving a key that starts like 1.60x0.80/2/. The box is taken as the
            // part stands, so the same part turned a quarter falls into another group.
            groups[AIText::fixed(lb.maxX - lb.minX, 2) + "x" + AIText::fixed(lb.maxY - lb.minY, 2) + "/" +
                   std::to_string(part->pads.size()) + "/" + e.role]
                .push_back(&e);
        }
        for (const auto& [gkey, members] : groups) {
            if (members.size() < 2) continue;
            struct Slot {
                double x, y, rotation;
            };
            // The places are box centres with a rotation, detached from the parts that hold them
            // now.
            std::vector<Slot> slots;
            for (const RowEntry* e : members) {
                const Pose& p = run.poses.at(e->ref);
                const AIGeom::Vec c = centreAt(*partOf(run, e->ref), p);
                slots.push_back({c.x, c.y, p.rotation});
            }
            // Along the row; equal coordinates keep the row order.
            std::stable_sort(slots.begin(), slots.end(), [&](const Slot& a, const Slot& b) {
                return side < 2 ? a.y < b.y : a.x < b.x;
            });
            // Place j goes to the part with the j-th lowest pin. With places at y 10, 12 and 14
            // and parts whose pins lie at 3, 1 and 2, the second part gets 10, the third 12 and
            // the first 14.
            std::vector<const RowEntry*> sorted = members;
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const RowEntry* a, const RowEntry* b) { return a->order < b->order; });
            std::vector<Pose> fresh;
            bool changed = false;
            for (std::size_t j = 0; j < sorted.size(); ++j) {
                const RowEntry& e = *sorted[j];
                const Part& part = *partOf(run, e.ref);
                const Pose& now = run.poses.at(e.ref);
                Pose best;
                double bestDist = 0;
                // A half turn keeps the box's size but moves the pads to the other end, so both
                // ways round are tried and the one whose serving pad lies nearer the pin is taken.
                for (int flip = 0; flip < 2; ++flip) {
                    const double q = flip ? norm360(slots[j].rotation + 180) : slots[j].rotation;
                    const AIGeom::Bounds lb = localBox(part, q);
                    const double ox = slots[j].x - (lb.minX + lb.maxX) / 2, oy = slots[j].y - (lb.minY + lb.maxY) / 2;
                    double d = 0;
                    if (e.pad < part.pads.size()) {
                        const AIGeom::Vec p = padAt(part.pads[e.pad], ox, oy, q);
                        d = std::hypot(p.x - e.targetX, p.y - e.targetY);
                    }
                    // The unflipped try is always taken first, and the flip must be strictly
                    // nearer. When the pad index is out of range both distances are 0 and the
                    // place's own rotation stands.
                    if (flip == 0 || d < bestDist) {
                        bestDist = d;
                        best = Pose{ox, oy, q, true, now.why};
                    }
                }
                if (std::fabs(best.x - now.x) > 1e-6 || std::fabs(best.y - now.y) > 1e-6 ||
                    std::fabs(best.rotation - now.rotation) > 1e-6)
                    changed = true;
                fresh.push_back(best);
            }
            if (!changed) continue;
            // All members are lifted before the first is laid, because a new place may still be
            // held by another member of the group.
            for (const RowEntry* e : sorted) lift(run, e->ref);
            for (std::size_t j = 0; j < sorted.size(); ++j)
                commitPose(run, *partOf(run, sorted[j]->ref), fresh[j].x, fresh[j].y, fresh[j].rotation, 0,
                           fresh[j].why);
            // Counts the whole group once any member changed, including members that kept their
            // place.
            count += static_cast<int>(members.size());
        }
    }
    if (count > 0)
        run.result.notes.push_back(std::to_string(count) + " part(s) put back in the order of their pins along their rows");
}

// ---- Refine passes ----

void refine(Run& run) {
    const DetailOptions& o = run.options;
    // Each pass starts from the poses the last one left. Within a pass, a cluster moved early is
    // already in its new place when later clusters are priced.
    for (int pass = 1; pass <= o.refinePasses; ++pass) {
        int moved = 0;
        for (const Cluster& cluster : run.model.clusters) {
            // Asked before anything is lifted, so stopping here leaves no cluster out of the
            // index.
            if (halted(run)) return;
            Piece piece;
            if (!clusterPiece(run, cluster, piece)) continue;
            const std::vector<const Part*> parts = partsOf(run, piece.refs);
            const std::vector<Pose> old = posesOf(run, piece.refs);
            for (const std::string& r : piece.refs) lift(run, r);
            // The present place is priced with the piece lifted, just as the tries are, so the two
            // costs compare like with like.
            const double now = wireOf(run, parts, old) + demandCost(run, parts, old);
            double best = now, bdx = 0, bdy = 0, bturn = 0;
            std::vector<Pose> bestPoses;
            std::vector<Tried> tries;
            auto offer = [&](double dx, double dy, double turn) {
                std::vector<Pose> poses = movedPiece(run, piece.refs, old, dx, dy, turn);
                // The braces evaluate left to right, so the wire is measured before the poses are
                // moved away. Keep cost ahead of poses in Tried.
                if (pieceFits(run, piece, poses)) tries.push_back({wireOf(run, parts, poses), std::move(poses), dx, dy, turn});
            };
            // Coarse search: four quarter turns on a grid of 13 by 13 shifts, 2 apart and up to 12
            // each way. Leaving out the piece's present place makes 675 offers.
            for (int turn = 0; turn < 360; turn += 90)
                for (int i = -6; i <= 6; ++i)
                    for (int j = -6; j <= 6; ++j)
                        if (i != 0 || j != 0 || turn != 0) offer(2.0 * i, 2.0 * j, turn);
            pickBestTry(run, tries, parts, best, bestPoses, bdx, bdy, bturn);
            // Fine search: 80 shifts in steps of 0.5, up to 2 each way, around the coarse winner
            // and at its turn. When no coarse try was better these are all 0, so the search runs
            // around the old place.
            const double cdx = bdx, cdy = bdy, cturn = bturn;
            for (int a = -4; a <= 4; ++a)
                for (int b = -4; b <= 4; ++b)
                    if (a != 0 || b != 0) offer(cdx + 0.5 * a, cdy + 0.5 * b, cturn);
            pickBestTry(run, tries, parts, best, bestPoses, bdx, bdy, bturn);
            // A move must save more than 1% of the present cost, and at least 0.5. At a cost of
            // 200 it has to save over 2; at 30, over 0.5.
            const bool counts = !bestPoses.empty() && best < now - std::max(0.01 * std::fabs(now), 0.5);
            // Runs either way, because the piece is still lifted; without it a cluster that stays
            // would be gone from the index.
            commitPiece(run, piece, counts ? bestPoses : old);
            if (counts) {
                // Added after the commit, which writes the reason carried over from the old pose.
                // A cluster moved in several passes collects one such clause for each.
                run.poses[piece.refs[0]].why +=
                    "; moved with its satellites: " + AIText::fixed(now - best, 1) + " less wire and routing demand";
                ++moved;
            }
        }
        run.result.notes.push_back("refine pass " + std::to_string(pass) + ": " + std::to_string(moved) +
                                   " cluster(s) moved as one");
        // A pass without a move put every cluster back where it was, so another would search the
        // same layout again.
        if (moved == 0) break;
    }
}

// ---- Annealing ----

namespace {

// The anneal's schedule: moves a piece, temperature from kStartTemperature down by the
// factor kCoolTo, shifts of clusters from kShiftShare of the board's diagonal.
constexpr long long kMovesPerPiece = 400;
// The temperature is in the units of the cost. At 2, a step that worsens the cost by 2 is kept
// with chance exp(-1), about 0.37; at the end, near 2 * 0.01 = 0.02, such a step is practically
// never kept.
constexpr double kStartTemperature = 2;
constexpr double kCoolTo = 0.01;
// On a board of 80 by 60 the diagonal is 100, so shifts start with a spread of 15.
constexpr double kShiftShare = 0.15;
// Draws below kSwapShare swap two pieces, below kSingleSwapShare a single part's too; a
// cluster shifts at kClusterShiftFrom or above, else it turns.
constexpr double kSwapShare = 0.2;
// For a single part, draws below 0.85 swap and the rest turn it. For a cluster, below 0.2 swaps,
// 0.2 to 0.45 turns and the rest shifts. With only one piece there are no swaps, and those draws
// fall through to a turn.
constexpr double kSingleSwapShare = 0.85;
constexpr double kClusterShiftFrom = 0.45;
// Tries at finding a swap partner of the same side, kind and size.
constexpr int kPartnerTries = 12;

// The anneal's working state: the pieces, each net's half-perimeter, and the best seen.
struct Annealing {
    Run& run;
    std::vector<Piece> pieces;
    // Holds only the nets the anneal counts; judgeStep uses the presence of a key to skip the
    // others.
    std::map<std::string, double> hp;
    // Starts as the sum of the half-perimeters and then gains each kept step's change, separations
    // included. The separation cost at the start is not in it, so it serves for comparing layouts,
    // not as a full cost.
    double current = 0;
    double best = 0;
    std::map<std::string, Pose> bestPoses;
    long long kept = 0;

    Annealing(Run& r, std::vector<Piece> p) : run(r), pieces(std::move(p)) {}
    void keepBest() {
        for (const Piece& piece : pieces)
            for (const std::string& r : piece.refs) bestPoses[r] = run.poses.at(r);
    }
};

// One step: piece a (and b, swapped with it, when 0 or more), their poses before and after.
struct Step {
    int a = 0;
    int b = -1;
    std::vector<Pose> oldA, oldB, newA, newB;
};

// Each placed cluster as one piece, every other placed part of a block as its own, with the
// side and the boxes' area of each.
std::vector<Piece> annealPieces(Run& run) {
    std::vector<Piece> pieces;
    // Keeps a part from becoming two pieces. Placed satellites of a cluster whose anchor gave no
    // piece are not in it, so they can still become pieces of their own.
    std::set<std::string> inCluster;
    for (const Cluster& cluster : run.model.clusters) {
        Piece piece;
        if (!clusterPiece(run, cluster, piece)) continue;
        for (const std::string& r : piece.refs) inCluster.insert(r);
        pieces.push_back(piece);
    }
    for (const auto& [ref, block] : run.model.blockOf) {
        const auto p = run.poses.find(ref);
        if (p == run.poses.end() || !p->second.placed || inCluster.count(ref) || !partOf(run, ref)) continue;
        Piece piece;
        piece.refs = {ref};
        pieces.push_back(piece);
    }
    for (Piece& piece : pieces) {
        piece.side = partOf(run, piece.refs[0])->layer == AIPcbMetrics::kBottomLayer ? AIPcbMetrics::kBottomLayer
                                                                                     : AIPcbMetrics::kTopLayer;
        for (const std::string& r : piece.refs) {
            const Pose& p = run.poses.at(r);
            const AIGeom::Bounds b = boxAt(*partOf(run, r), p.x, p.y, p.rotation);
            // The sum of the parts' boxes, not the box around the piece. Turns are multiples of 90
            // degrees and leave it unchanged, so it is worked out once.
            piece.area += (b.maxX - b.minX) * (b.maxY - b.minY);
        }
    }
    return pieces;
}

// A partner for a swap with piece a: same side and kind, a single part of the same area or
// a cluster within twice its area; false when none turned up.
bool drawPartner(const Annealing& an, AIPlaceRandom::Engine& rng, Step& t) {
    const int P = static_cast<int>(an.pieces.size());
    // Draws at random up to kPartnerTries times instead of listing all matches, so a partner can
    // be missed; the step is then dropped.
    for (int k = 0; k < kPartnerTries && t.b < 0; ++k) {
        const int c = AIPlaceRandom::index(rng, P);
        const Piece &pa = an.pieces[t.a], &pc = an.pieces[c];
        if (c == t.a || pc.side != pa.side || pc.cluster != pa.cluster) continue;
        // For clusters both bounds are strict: a piece of area 10 accepts partners between 5 and
        // 20. Single parts need equal areas, though not equal shapes; layStep decides whether they
        // fit.
        if (!pa.cluster ? std::fabs(pc.area - pa.area) < 1e-6 : pa.area < 2 * pc.area && pc.area < 2 * pa.area) t.b = c;
    }
    return t.b >= 0;
}

// The step's new poses: a swap, a cluster's shift on a quarter-millimetre grid, or a turn
// (half for a part, a quarter either way or half for a cluster); false when a swap found no
// partner.
bool propose(const Annealing& an, AIPlaceRandom::Engine& rng, double r, double sigma, Step& t) {
    const Run& run = an.run;
    const Piece& pa = an.pieces[t.a];
    t.oldA = posesOf(run, pa.refs);
    if (an.pieces.size() >= 2 && (r < kSwapShare || (r < kSingleSwapShare && !pa.cluster))) {
        if (!drawPartner(an, rng, t)) return false;
        const Piece& pb = an.pieces[t.b];
        t.oldB = posesOf(run, pb.refs);
        // A swap exchanges the box centres of the two first parts, which for clusters are the
        // anchors. Both pieces keep their rotation, and satellites follow their anchor.
        const AIGeom::Vec ca = centreAt(*partOf(run, pa.refs[0]), t.oldA[0]);
        const AIGeom::Vec cb = centreAt(*partOf(run, pb.refs[0]), t.oldB[0]);
        t.newA = movedPiece(run, pa.refs, t.oldA, cb.x - ca.x, cb.y - ca.y, 0);
        t.newB = movedPiece(run, pb.refs, t.oldB, ca.x - cb.x, ca.y - cb.y, 0);
    } else if (pa.cluster && r >= kClusterShiftFrom) {
        // The shift is rounded, not the resulting position: a draw of 1.37 becomes round(5.48) / 4
        // = 1.25. A piece that stood off the grid stays off it by the same amount.
        const auto shift = AIPlaceRandom::normalPair(rng, sigma);
        t.newA = movedPiece(run, pa.refs, t.oldA, std::round(4 * shift.first) / 4, std::round(4 * shift.second) / 4, 0);
    } else {
        // A single part always gets the half turn. A cluster gets 90 with chance one half, and 270
        // or 180 with one quarter each.
        double turn = 180;
        if (pa.cluster) {
            if (AIPlaceRandom::uniform(rng) < 0.5)
                turn = 90;
            else if (AIPlaceRandom::uniform(rng) < 0.5)
                turn = 270;
        }
        t.newA = movedPiece(run, pa.refs, t.oldA, 0, 0, turn);
    }
    return true;
}

// Both pieces must be lifted when this is called. It lays them without a fit test, since these are
// the places they came from.
void restoreStep(Annealing& an, const Step& t) {
    commitPiece(an.run, an.pieces[t.a], t.oldA);
    if (t.b >= 0) commitPiece(an.run, an.pieces[t.b], t.oldB);
}

// Lifts the step's pieces and lays them at their new poses; false, with the old poses back,
// when one does not fit.
bool layStep(Annealing& an, const Step& t) {
    Run& run = an.run;
    const Piece& pa = an.pieces[t.a];
    // In a swap both pieces come out before either is tested, since each is heading for the
    // other's place.
    for (const std::string& m : pa.refs) lift(run, m);
    if (t.b >= 0)
        for (const std::string& m : an.pieces[t.b].refs) lift(run, m);
    if (!pieceFits(run, pa, t.newA)) {
        restoreStep(an, t);
        return false;
    }
    commitPiece(run, pa, t.newA);
    if (t.b >= 0) {
        // Tested only now, with the first piece already laid, so that the two new places are also
        // checked against each other.
        if (!pieceFits(run, an.pieces[t.b], t.newB)) {
            // The first piece is laid at its new place and has to come out again; the second is
            // still lifted.
            for (const std::string& m : pa.refs) lift(run, m);
            restoreStep(an, t);
            return false;
        }
        commitPiece(run, an.pieces[t.b], t.newB);
    }
    return true;
}

// The laid step's change of the half-perimeters of the moved parts' nets (kept up to date
// in hp) and of the separations.
double stepDelta(Annealing& an, const Step& t, const std::vector<std::string>& moved,
                 const std::set<std::string>& nets) {
    Run& run = an.run;
    double delta = 0;
    // Reads the run as it stands, so the step must already be laid. It overwrites hp at once,
    // which is why a rejected step has to measure these nets again.
    for (const std::string& net : nets) {
        const double v = halfPerimeter(run, net);
        delta += v - an.hp[net];
        an.hp[net] = v;
    }
    if (!run.options.separations.empty()) {
        std::map<std::string, AIGeom::Bounds> before;
        const Piece& pa = an.pieces[t.a];
        for (std::size_t i = 0; i < pa.refs.size(); ++i)
            before[pa.refs[i]] = boxAt(*partOf(run, pa.refs[i]), t.oldA[i].x, t.oldA[i].y, t.oldA[i].rotation);
        if (t.b >= 0) {
            const Piece& pb = an.pieces[t.b];
            for (std::size_t i = 0; i < pb.refs.size(); ++i)
                before[pb.refs[i]] = boxAt(*partOf(run, pb.refs[i]), t.oldB[i].x, t.oldB[i].y, t.oldB[i].rotation);
        }
        // The same rules are costed twice: with the boxes where the parts stand now, and with the
        // old boxes standing in for them.
        delta += separationCost(run, moved, {}) - separationCost(run, moved, before);
    }
    return delta;
}

// Judges a laid step by the Metropolis test at temperature T: kept, or taken back.
void judgeStep(Annealing& an, AIPlaceRandom::Engine& rng, const Step& t, double T) {
    Run& run = an.run;
    std::vector<std::string> moved = an.pieces[t.a].refs;
    if (t.b >= 0) moved.insert(moved.end(), an.pieces[t.b].refs.begin(), an.pieces[t.b].refs.end());
    // A set, so a net that several moved parts share enters the change once.
    std::set<std::string> nets;
    for (const std::string& m : moved)
        for (const AIPcbMetrics::Pad& pad : partOf(run, m)->pads)
            if (an.hp.count(pad.net)) nets.insert(pad.net);
    const double delta = stepDelta(an, t, moved, nets);
    // A step that costs no more is kept without a random draw. Otherwise a rise of 1 passes with
    // chance exp(-0.5), about 0.61, at temperature 2, and exp(-5), under 0.01, at 0.2.
    const bool accept = delta <= 0 || AIPlaceRandom::uniform(rng) < std::exp(-delta / T);
    if (!accept) {
        for (const std::string& m : moved) lift(run, m);
        restoreStep(an, t);
        // Measured after the old poses are back, so that hp matches the layout again before the
        // next step.
        for (const std::string& net : nets) an.hp[net] = halfPerimeter(run, net);
        return;
    }
    ++an.kept;
    an.current += delta;
    // The annealing goes on from the current layout even when it is worse, so the best one is
    // copied aside whenever it improves.
    if (an.current < an.best - 1e-6) {
        an.best = an.current;
        an.keepBest();
    }
}

// Every piece back at the best poses seen, when they were better than where it ended.
void restoreBest(Annealing& an) {
    if (!(an.best < an.current - 1e-6)) return;
    // Everything is lifted before anything is laid, because a best place may now be held by
    // another piece.
    for (const Piece& piece : an.pieces)
        for (const std::string& m : piece.refs) lift(an.run, m);
    for (const Piece& piece : an.pieces) {
        std::vector<Pose> poses;
        for (const std::string& m : piece.refs) poses.push_back(an.bestPoses.at(m));
        commitPiece(an.run, piece, poses);
    }
}

} // namespace

void anneal(Run& run) {
    Annealing an(run, annealPieces(run));
    const int P = static_cast<int>(an.pieces.size());
    for (const auto& [net, count] : run.padCount) {
        // A net with one pad has no length to shorten, and nets of more than 64 pads are left out
        // of the cost.
        if (count < 2 || count > 64 || !wired(run, net)) continue;
        an.hp[net] = halfPerimeter(run, net);
        an.current += an.hp[net];
    }
    an.best = an.current;
    // A fixed seed, so the same input and options give the same sequence of steps.
    AIPlaceRandom::Engine rng = AIPlaceRandom::engine(7);
    // Five pieces give 2000 steps unless annealSteps is lower. Without pieces N is at most 0, so
    // the loop, with its draw of a piece and its division by N, does not run.
    const long long N = std::min<long long>(kMovesPerPiece * P, run.options.annealSteps);
    const double s0 = kShiftShare * std::hypot(run.bx1 - run.bx0, run.by1 - run.by0);
    // Taken before the first step, so restoreBest finds a pose for every part even if no step
    // improves on the start.
    an.keepBest();

    for (long long k = 0; k < N; ++k) {
        // Leaves the loop rather than the function, so a stopped run still gets its best layout
        // back and its note.
        if (k % 500 == 0 && halted(run)) break;
        const double frac = static_cast<double>(k) / static_cast<double>(N);
        // Falls geometrically: 2 at the start, 2 * 0.01^0.5 = 0.2 halfway, near 0.02 at the end.
        const double T = kStartTemperature * std::pow(kCoolTo, frac);
        Step t;
        t.a = AIPlaceRandom::index(rng, P);
        const double r = AIPlaceRandom::uniform(rng);
        // The spread of the shifts shrinks in a straight line as the steps go by, but not below
        // 0.5, so late shifts do not all round to nothing. Steps that find no partner or do not
        // fit still use up their turn.
        if (!propose(an, rng, r, std::max(s0 * (1 - frac), 0.5), t)) continue;
        if (!layStep(an, t)) continue;
        judgeStep(an, rng, t, T);
    }
    restoreBest(an);
    // Measured afresh from the final layout, not taken from hp, which restoreBest does not update.
    double left = 0;
    for (const auto& [net, v] : an.hp) left += halfPerimeter(run, net);
    run.result.notes.push_back("anneal over " + std::to_string(P) + " piece(s): " + std::to_string(an.kept) + " of " +
                               std::to_string(N) + " moves kept, net half-perimeters " + AIText::fixed(an.best, 0) +
                               " mm (" + AIText::fixed(left, 0) + " as left)");
}

} // namespace AIPlace::detail

// Closing phases of the detailed placement: circuit-rule repair, then the grid, keeping,
// parking, the legality passes and the moves; and the entry that runs every phase.

#include <algorithm>
#include <cmath>

#include "board/text.h"
#include "place/blocks/place_blocks_detail.h"

namespace AIPlace::detail {

using AIPcbMetrics::Part;

namespace {

// A rule with both a maximum and a minimum counts as a "within" rule only, so repairRules tests
// its maximum. Edge rules, rules without a second part and rules of a part with itself match
// neither test.
bool isWithin(const Separation& s) { return s.edge.empty() && !s.b.empty() && s.b != s.a && s.maxMm > 0; }
bool isApart(const Separation& s) { return s.edge.empty() && !s.b.empty() && s.b != s.a && s.maxMm <= 0 && s.minMm > 0; }

AIGeom::Vec centreOf(const AIGeom::Bounds& b) { return {(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2}; }
double areaOf(const AIGeom::Bounds& b) { return (b.maxX - b.minX) * (b.maxY - b.minY); }

// An entry alone is not enough: a part can have a pose that is not placed, as finalChecks leaves
// it just before parking.
bool placedPose(const Run& run, const std::string& ref) {
    const auto it = run.poses.find(ref);
    return it != run.poses.end() && it->second.placed;
}

// Tells whether a part can be moved alone without tearing a cluster apart: a satellite, or a small
// anchor that has no satellites. An anchor with satellites would leave them behind.
bool isMover(const Run& run, const std::string& ref) {
    const Part* part = partOf(run, ref);
    if (!part || !toPlace(run, ref) || !placedPose(run, ref)) return false;
    if (isSatellite(*part)) return true;
    // The pad limit comes after the satellite test, so it restricts lone anchors only; one with 10
    // pads may move, one with 11 may not.
    if (part->pads.size() > 10) return false;
    const auto c = run.model.clusterOf.find(ref);
    if (c == run.model.clusterOf.end() || c->second >= run.model.clusters.size()) return false;
    const Cluster& cluster = run.model.clusters[c->second];
    return cluster.anchor == ref && cluster.satellites.empty();
}

// Rings around (cx, cy) of radius step `step` to `limit`, one point per `step` mm of
// circumference (at least 8); the least wire of the first ring with a fitting pose.
bool nearestFit(const Run& run, const Part& part, double cx, double cy, double rotation, double step, double limit,
                double clearance, Pose& out) {
    const double q0 = snapQuarter(rotation);
    // The loop ends only at a fit or once the radius passes the limit, so `step` must be greater
    // than zero. The small tolerance keeps a last ring that exceeds the limit by rounding alone.
    for (int i = 0;; ++i) {
        const double r = i * step;
        if (r > limit + 1e-9) return false;
        // The step cancels out, so the count depends on the ring number: 2 pi gives 6 on ring 1,
        // raised to 8, then 12 on ring 2 and 18 on ring 3. Ring 0 is the centre itself.
        const int n = i == 0 ? 1 : std::max(static_cast<int>(r * 2 * AIGeom::kPi / step), 8);
        bool found = false;
        double best = 0;
        for (int j = 0; j < n; ++j) {
            const double a = 2 * AIGeom::kPi * j / n;
            const double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
            // All four quarter turns are tried, starting from the snapped present one. The strict
            // comparison of wire below keeps the earlier pose on a tie, so the present rotation
            // wins against an equal one.
            for (int q = 0; q < 4; ++q) {
                const double rot = norm360(q0 + 90.0 * q);
                if (!fitsAt(run, part, x, y, rot, clearance, 0)) continue;
                const double w = wireAt(run, part, x, y, rot);
                if (!found || w < best) {
                    found = true;
                    best = w;
                    out = Pose{x, y, rot, true, {}};
                }
            }
        }
        // Distance goes before wire: a farther ring is not searched for a shorter connection once
        // this one has a fit. `out` is untouched when the search fails.
        if (found) return true;
    }
}

// Ring spacing of the search for a free spot: half the part's narrower side, between 0.25 and
// 1 mm, so that a gap as wide as the part is not stepped over.
double spotStep(const Part& part) {
    const double w = part.maxX - part.minX, h = part.maxY - part.minY;
    // A part of 1.6 by 0.8 mm is searched in steps of 0.4 mm, one of 10 by 10 mm in steps of 1 mm
    // and one of 0.4 by 0.2 mm in steps of 0.25 mm.
    return std::clamp(std::min(w, h) / 2, 0.25, 1.0);
}

AIPcbPlacer::Move moveOf(const std::string& ref, const Pose& pose) {
    AIPcbPlacer::Move m;
    m.ref = ref;
    m.x = pose.x;
    m.y = pose.y;
    m.rotation = pose.rotation;
    m.reason = pose.why;
    m.side = -1;
    return m;
}

void applyPose(AIPcbMetrics::Board& board, const std::string& ref, const Pose& pose) {
    board = AIPcbPlacer::applyMoves(board, {moveOf(ref, pose)});
}

} // namespace

// Takes each broken two-part rule and moves one of its parts to a spot found by ruleSpot; for a
// "within" rule a small neighbour may be moved aside as well. A rule that cannot be met leaves the
// parts where they were and adds a note.
void repairRules(Run& run) {
    const std::vector<Separation>& rules = run.options.separations;
    std::vector<std::size_t> order;
    // Parts named in any "within" rule. They are never moved aside for another part, since that
    // could break the closeness their own rule asks for.
    std::set<std::string> inWithin;
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (isWithin(rules[i])) {
            order.push_back(i);
            inWithin.insert(rules[i].a);
            inWithin.insert(rules[i].b);
        }
    // "Apart" rules follow all "within" rules.
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (isApart(rules[i])) order.push_back(i);

    // A rule is measured when its turn comes, so it sees the moves made for the rules before it.
    // There is no second round for rules already handled.
    for (std::size_t ri : order) {
        const Separation& rule = rules[ri];
        const bool within = isWithin(rule);
        AIGeom::Bounds ba{0, 0, 0, 0}, bb{0, 0, 0, 0};
        if (!boxOf(run, rule.a, ba) || !boxOf(run, rule.b, bb)) continue;
        const double d = within ? ruleDistance(run, rule, rule.a, rule.b, nullptr) : boxGap(ba, bb);
        // A negative distance stands for "cannot be measured", so the rule is passed over without
        // a note.
        if (d < 0) continue;
        // The tolerance hides rounding: with a maximum of 3 mm, 3.0000005 passes and 3.2 is
        // repaired. The negated form also skips a distance that is not a number.
        if (within ? !(d > rule.maxMm + 1e-6) : !(d < rule.minMm - 1e-6)) continue;
        std::vector<std::pair<std::string, std::string>> cands;
        // The smaller part is tried first, as it finds a free spot more easily and disturbs less;
        // on equal areas it is the rule's first part.
        if (areaOf(bb) >= areaOf(ba))
            cands = {{rule.a, rule.b}, {rule.b, rule.a}};
        else
            cands = {{rule.b, rule.a}, {rule.a, rule.b}};
        cands.erase(std::remove_if(cands.begin(), cands.end(), [&](const auto& c) { return !isMover(run, c.first); }),
                    cands.end());
        // When neither part may move, the rule is left as it is and no note is written.
        if (cands.empty()) continue;
        bool done = false;
        for (const auto& [mover, other] : cands) {
            const Part& part = *partOf(run, mover);
            // A copy, because lifting and committing change the entry, and the old pose is needed
            // to put the part back and to extend its reason.
            const Pose saved = run.poses.at(mover);
            const AIGeom::Bounds mbox = boxAt(part, saved.x, saved.y, saved.rotation);
            // Both costs are taken at the old place while the part still stands there. They go
            // into the search as the figures of the other rules to compare a new spot with.
            const double cost0 = separationCost(run, {mover}, {{mover, mbox}}) + padRuleCost(run, mover, saved);
            const double near0 = nearRuleCost(run, mover, mbox, saved);
            AIGeom::Bounds obox{0, 0, 0, 0};
            boxOf(run, other, obox);
            // The search centre starts as the middle of the other part's box, with half its
            // diagonal as extra reach. An "apart" rule uses its minimum distance as reach instead,
            // and a rule on a net aims at a pad.
            AIGeom::Vec target = centreOf(obox);
            double r0 = 0.5 * std::hypot(obox.maxX - obox.minX, obox.maxY - obox.minY);
            if (!within) {
                r0 = rule.minMm;
            } else if (!rule.net.empty()) {
                const Part* op = partOf(run, other);
                Pose at{op->x, op->y, op->rotation, true, {}};
                // The other part may have no placed pose, as a fixed part has none from this run;
                // its position on the board then serves.
                if (placedPose(run, other)) at = run.poses.at(other);
                const AIGeom::Vec mc = centreOf(mbox);
                // -1 means no pad on the net was seen yet. If the part has none, the target stays
                // the box centre with its reach; otherwise it is the pad nearest the mover's
                // present centre and the extra reach drops to zero.
                double bestD = -1;
                for (const AIPcbMetrics::Pad& pad : op->pads) {
                    if (pad.net != rule.net) continue;
                    const AIGeom::Vec p = padAt(pad, at.x, at.y, at.rotation);
                    const double dd = std::hypot(p.x - mc.x, p.y - mc.y);
                    if (bestD < 0 || dd < bestD) bestD = dd, target = p;
                }
                if (bestD >= 0) r0 = 0;
            }
            // From here the mover is off the board so that its own old place does not block it.
            // Each path below must commit it again, at the new spot or the saved one.
            lift(run, mover);
            SpotSearch search;
            search.part = &part;
            search.rule = ri;
            search.within = within;
            search.cx = target.x;
            search.cy = target.y;
            search.rotation = snapQuarter(saved.rotation);
            const AIGeom::Bounds lb = localBox(part, search.rotation);
            // A mover of 2 by 1.5 mm has a half diagonal of 1.25. Beside a part of 8 by 6 mm
            // (reach 5) with a maximum of 3 mm, the radius is 1.25 + 5 + 3 + 0.5 = 9.75 mm; aimed
            // at a pad it is 4.75 mm.
            search.radius = 0.5 * std::hypot(lb.maxX - lb.minX, lb.maxY - lb.minY) + r0 + rule.maxMm + 0.5;
            search.other = obox;
            search.cost = cost0;
            search.near = near0;
            Pose spot;
            bool found = ruleSpot(run, search, spot);
            std::string blocker;
            // Only closeness can fail because of a small part in the way of the target, so "apart"
            // rules get no such second attempt.
            if (!found && within) {
                std::vector<std::pair<double, std::string>> blockers;
                for (const auto& [ref, pose] : run.poses) {
                    // Candidates are placed satellites of this run that no "within" rule names.
                    // Cluster anchors and fixed parts are never pushed aside.
                    if (!pose.placed || ref == mover || !toPlace(run, ref) || inWithin.count(ref)) continue;
                    const Part* bp = partOf(run, ref);
                    if (!bp || !isSatellite(*bp)) continue;
                    const AIGeom::Vec c = centreOf(boxAt(*bp, pose.x, pose.y, pose.rotation));
                    const double dist = std::hypot(c.x - target.x, c.y - target.y);
                    if (dist <= search.radius + 2) blockers.push_back({dist, ref});
                }
                // Sorted by distance and then by name, so equal distances give the same order in
                // each run. At most the five nearest are tried, one at a time, never two together.
                std::sort(blockers.begin(), blockers.end());
                for (std::size_t i = 0; i < blockers.size() && i < 5 && !found; ++i) {
                    const std::string& bref = blockers[i].second;
                    const Part& bpart = *partOf(run, bref);
                    const Pose bsaved = run.poses.at(bref);
                    lift(run, bref);
                    if (ruleSpot(run, search, spot)) {
                        // The mover is put down for a moment so that the search for the
                        // neighbour's new place cannot pick the spot just won.
                        commitPose(run, part, spot.x, spot.y, spot.rotation, 0, saved.why);
                        Pose aside;
                        if (nearestFit(run, bpart, bsaved.x, bsaved.y, bsaved.rotation, 0.375, 30,
                                       run.options.satelliteClearanceMm, aside)) {
                            commitPose(run, bpart, aside.x, aside.y, aside.rotation, 0,
                                       bsaved.why + "; moved aside for " + mover + " (" + rule.why + ")");
                            blocker = bref;
                            // Lifted again because the common code below commits the mover with
                            // its full reason and writes the note.
                            lift(run, mover);
                            found = true;
                        } else {
                            // The neighbour found no new place, so both steps are undone: the
                            // mover goes up first, then the neighbour returns to its old pose.
                            lift(run, mover);
                            commitPose(run, bpart, bsaved.x, bsaved.y, bsaved.rotation, 0, bsaved.why);
                        }
                    } else {
                        commitPose(run, bpart, bsaved.x, bsaved.y, bsaved.rotation, 0, bsaved.why);
                    }
                }
            }
            if (!found) {
                // The mover goes back before the other part of the rule is tried as the next
                // candidate.
                commitPose(run, part, saved.x, saved.y, saved.rotation, 0, saved.why);
                continue;
            }
            if (within) {
                const std::string measure = rule.net.empty() ? "centre to centre" : "pad to pad on " + rule.net;
                const std::string limit = AIText::fixed(rule.maxMm, 1);
                commitPose(run, part, spot.x, spot.y, spot.rotation, 0,
                           saved.why + "; moved to keep a circuit rule: " + rule.why + " (" + other + " within " + limit +
                               " mm, " + measure + ")");
                run.result.notes.push_back(mover + " moved to within " + limit + " mm of " + other + " (" + measure + ")" +
                                           (blocker.empty() ? "" : ", " + blocker + " moved aside") + ": " + rule.why);
            } else {
                const std::string limit = AIText::fixed(rule.minMm, 1);
                commitPose(run, part, spot.x, spot.y, spot.rotation, 0,
                           saved.why + "; moved to keep a circuit rule: " + rule.why + " (" + limit + " mm from " + other +
                               ", courtyard to courtyard)");
                run.result.notes.push_back(mover + " moved to " + limit + " mm or more from " + other + ": " + rule.why);
            }
            done = true;
            break;
        }
        if (!done) {
            // The note names the last candidate tried. The distance is the one measured before any
            // attempt, which is still true because each failed attempt restored its parts.
            const auto& [mover, other] = cands.back();
            run.result.notes.push_back(mover + " stands " + AIText::fixed(d, 1) + " mm from " + other +
                                       " against a rule of " + AIText::fixed(within ? rule.maxMm : rule.minMm, 1) +
                                       " mm (" + rule.why + "): " +
                                       (within ? "no free spot nearer" : "no free spot further that keeps its other rules"));
        }
    }
}

// Gives each part of a block a final pose: grid, old place, free spot or parking, in that order,
// then two legality passes. It also runs after a stop, so it has to cope with parts the earlier
// phases never reached.
void finalChecks(Run& run) {
    const double g = run.options.gridMm;
    // A grid of zero or less turns snapping off. With 0.25 mm, 10.4 becomes 42 * 0.25 = 10.5.
    // Snapping can bring a part too close to a neighbour, which the legality passes below catch;
    // spots found later in this function are not snapped.
    if (g > 0)
        for (auto& [ref, pose] : run.poses)
            if (pose.placed) {
                pose.x = std::round(pose.x / g) * g;
                pose.y = std::round(pose.y / g) * g;
            }
    std::vector<AIPcbPlacer::Move> placed;
    for (const auto& [ref, pose] : run.poses)
        if (pose.placed) placed.push_back(moveOf(ref, pose));
    // Placed parts stand at their new poses and all others where the board has them. A part kept
    // in the loop below already stands there on this board, so it needs no update between parts.
    const AIPcbMetrics::Board keep = AIPcbPlacer::applyMoves(run.board, placed);

    for (const auto& [ref, block] : run.model.blockOf) {
        if (placedPose(run, ref)) continue;
        const Part* part = partOf(run, ref);
        if (!part) continue;
        // Only a part wholly inside the board's box can be kept; one waiting beside the board goes
        // on to the search for a free spot.
        if (part->minX < run.bx0 || part->minY < run.by0 || part->maxX > run.bx1 || part->maxY > run.by1) continue;
        Pose here{part->x, part->y, part->rotation, true, {}};
        AIPcbPlacer::Move m = moveOf(ref, here);
        if (!AIPcbPlacer::moveProblem(keep, run.def, m).empty()) continue;
        commitPose(run, *part, part->x, part->y, part->rotation, 0, "no room by the recipes: kept where it stood");
    }
    // Parked only when no free spot is left anywhere on the board.
    const double cx = (run.bx0 + run.bx1) / 2, cy = (run.by0 + run.by1) / 2;
    // Half the diagonal lets the rings from the centre reach the corners: for a board of 100 by 60
    // mm that is about 58.3 mm.
    const double reach = std::hypot(run.bx1 - run.bx0, run.by1 - run.by0) / 2;
    for (const auto& [ref, block] : run.model.blockOf) {
        if (placedPose(run, ref)) continue;
        const Part* part = partOf(run, ref);
        Pose spot;
        if (part && nearestFit(run, *part, cx, cy, part->rotation, spotStep(*part), reach, 0.1, spot))
            commitPose(run, *part, spot.x, spot.y, spot.rotation, 0,
                       "no room by the recipes: the free spot nearest the board's centre");
        else
            parkBeside(run, ref, "no free spot of its size on the board");
    }

    std::vector<AIPcbPlacer::Move> all;
    for (const auto& [ref, pose] : run.poses) all.push_back(moveOf(ref, pose));
    // Holds the complete arrangement, parked poses included. It must follow each later change, or
    // the parts checked afterwards would be judged against old positions.
    AIPcbMetrics::Board check = AIPcbPlacer::applyMoves(run.board, all);

    // The first pass moves an illegal part to the nearest fit. The second rechecks everything,
    // since such a move can affect a part already passed, and it parks instead of moving, which
    // guarantees an end.
    for (int pass = 0; pass < 2; ++pass) {
        bool moved = false;
        for (const auto& [ref, block] : run.model.blockOf) {
            if (!placedPose(run, ref)) continue;
            // A reference into the map that is read again after lift, so the entry has to outlive
            // that call.
            Pose& pose = run.poses.at(ref);
            const std::string problem = AIPcbPlacer::moveProblem(check, run.def, moveOf(ref, pose));
            if (problem.empty()) continue;
            lift(run, ref);
            const Part* part = partOf(run, ref);
            Pose spot;
            if (pass == 0 && part && nearestFit(run, *part, pose.x, pose.y, pose.rotation, 2.5, 200, 0.1, spot)) {
                commitPose(run, *part, spot.x, spot.y, spot.rotation, 0, pose.why + " \xE2\x80\x94 moved: " + problem);
                applyPose(check, ref, run.poses.at(ref));
                moved = true;
                continue;
            }
            // Reached in the second pass, or in the first when no fit lies within 200 mm; the
            // original problem becomes both the note and the reason for parking.
            run.result.notes.push_back(ref + ": " + problem);
            pose.placed = false;
            parkBeside(run, ref, problem);
            applyPose(check, ref, run.poses.at(ref));
        }
        // The second pass is needed only after a move. Parking alone does not call for it.
        if (!moved) break;
    }

    // One move per block part, even for one that ended where it stood; finish relies on this when
    // it counts the placed parts.
    for (const auto& [ref, block] : run.model.blockOf) run.result.moves.push_back(moveOf(ref, run.poses[ref]));
    std::vector<std::string>& parked = run.result.parked;
    std::sort(parked.begin(), parked.end());
    // unique removes only neighbouring repeats, hence the sort before it. A part parked twice
    // would otherwise be subtracted twice in finish.
    parked.erase(std::unique(parked.begin(), parked.end()), parked.end());
}

} // namespace AIPlace::detail

namespace AIPlace {

// Runs the phases in order on one shared Run. Rule repair follows the wire-driven phases so that
// they cannot undo it, and a stop request skips the optional phases but not finalChecks, which
// turns the poses into moves.
Detail place(const Model& model, const Floorplan& floorplan, const AIPcbMetrics::Board& board,
             const AIBoardDefinition::Definition& def, const AIPcbRules::Rules& rules, const DetailOptions& options) {
    detail::Run run(model, floorplan, board, def, rules, options);
    detail::setUp(run);
    detail::placeClusters(run);
    if (!detail::halted(run)) detail::pinOrder(run);
    if (!detail::halted(run)) detail::refine(run);
    if (options.annealSteps > 0 && !detail::halted(run)) detail::anneal(run);
    if (!detail::halted(run)) detail::repairRules(run);
    detail::finalChecks(run);
    // The result is a member of a local object, which a plain return would copy; the explicit move
    // avoids that.
    return std::move(run.result);
}

} // namespace AIPlace

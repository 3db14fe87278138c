// Distance rules during the detailed placement: breach costs, measures and the rule spot.

#include <algorithm>
#include <cmath>

#include "place/blocks/place_blocks_detail.h"

namespace AIPlace::detail {

using AIPcbMetrics::Part;

namespace {

// Measures between the middles of the two boxes, not the part origins, so a part whose origin lies
// off its body is still judged by where the body sits.
double centreDistance(const AIGeom::Bounds& a, const AIGeom::Bounds& b) {
    return std::hypot((a.minX + a.maxX) / 2 - (b.minX + b.maxX) / 2, (a.minY + a.maxY) / 2 - (b.minY + b.maxY) / 2);
}

// A box handed in through the map wins over the recorded one, so a trial position can be costed
// before it is committed. The fallback fails for a part that still waits for a place, and the
// caller then skips the rule.
bool boxFor(const Run& run, const std::string& ref, const std::map<std::string, AIGeom::Bounds>& boxes,
            AIGeom::Bounds& out) {
    const auto it = boxes.find(ref);
    if (it != boxes.end()) {
        out = it->second;
        return true;
    }
    return boxOf(run, ref, out);
}

// Where the part stands for a pad measure: the given pose, its placed pose, or the board.
bool standing(const Run& run, const std::string& ref, const Pose* given, const Part*& part, Part& shell) {
    part = partOf(run, ref);
    if (!part) return false;
    // The shell carries just position and rotation; the pads themselves are read through the part
    // pointer. The board pose is the starting value, and the branches below overwrite it where a
    // better one is known.
    shell.x = part->x;
    shell.y = part->y;
    shell.rotation = part->rotation;
    if (given) {
        shell.x = given->x;
        shell.y = given->y;
        shell.rotation = given->rotation;
        return true;
    }
    const auto it = run.poses.find(ref);
    if (it != run.poses.end() && it->second.placed) {
        shell.x = it->second.x;
        shell.y = it->second.y;
        shell.rotation = it->second.rotation;
        return true;
    }
    // With neither a given nor a placed pose, the board pose counts just for parts that are not
    // being placed. For a part still to place it would be a stale position.
    return !toPlace(run, ref);
}

// A reference that is not the rule's first end gets that first end back, so the caller must pass
// one of the two ends. The result refers into the rule and lives as long as the rule does.
const std::string& otherEnd(const Separation& rule, const std::string& ref) { return rule.a == ref ? rule.b : rule.a; }

} // namespace

// Overlapping or touching boxes give 0, since each axis gap is cut off at 0. Boxes apart on both
// axes are measured corner to corner: 3 apart in x and 4 in y gives 5.
double boxGap(const AIGeom::Bounds& a, const AIGeom::Bounds& b) {
    return std::hypot(std::max({a.minX - b.maxX, b.minX - a.maxX, 0.0}),
                      std::max({a.minY - b.maxY, b.minY - a.maxY, 0.0}));
}

// Sums the weighted breach of the pair rules that touch the given references. A kept rule adds
// nothing, so 0 means that no measurable rule is broken.
double separationCost(const Run& run, const std::vector<std::string>& refs,
                      const std::map<std::string, AIGeom::Bounds>& boxes) {
    std::set<std::size_t> seen;
    double cost = 0;
    for (const std::string& ref : refs) {
        const auto it = run.rulesOf.find(ref);
        if (it == run.rulesOf.end()) continue;
        for (std::size_t i : it->second) {
            // A rule is listed under both of its ends; without this set it would be charged twice
            // when both ends are among the references.
            if (!seen.insert(i).second) continue;
            const Separation& rule = run.options.separations[i];
            if (!rule.edge.empty() || rule.b.empty()) continue;
            AIGeom::Bounds a{0, 0, 0, 0}, b{0, 0, 0, 0};
            // A rule costs nothing until both ends have a box, so parts can be placed one after
            // the other without a penalty for a missing partner.
            if (!boxFor(run, rule.a, boxes, a) || !boxFor(run, rule.b, boxes, b)) continue;
            // A positive maximum makes this an upper limit, and the minimum is then not looked at.
            // With a maximum of 3 and a distance of 5 the cost is 2 times the weight; with no
            // maximum, a minimum of 4 and a gap of 1 it is 3 times the weight.
            if (rule.maxMm > 0) {
                const double d = rule.net.empty() ? centreDistance(a, b) : boxGap(a, b);
                cost += run.options.ruleWeight * std::max(d - rule.maxMm, 0.0);
            } else {
                cost += run.options.ruleWeight * std::max(rule.minMm - boxGap(a, b), 0.0);
            }
        }
    }
    return cost;
}

// Gives the smallest gap between pads of the two parts, or -1 if either has no pads or no usable
// pose. A null pose means the recorded one. Callers must test for the negative value before they
// compare it with a limit.
double padGap(const Run& run, const std::string& a, const Pose* poseA, const std::string& b, const Pose* poseB,
              const std::string& net) {
    const Part *pa = nullptr, *pb = nullptr;
    Part sa, sb;
    if (!standing(run, a, poseA, pa, sa) || !standing(run, b, poseB, pb, sb)) return -1;
    if (pa->pads.empty() || pb->pads.empty()) return -1;
    double onNet = -1, any = -1;
    for (const AIPcbMetrics::Pad& padA : pa->pads) {
        AIGeom::Bounds ba{0, 0, 0, 0};
        AIPcbMetrics::padBox(sa, padA, ba.minX, ba.minY, ba.maxX, ba.maxY);
        for (const AIPcbMetrics::Pad& padB : pb->pads) {
            AIGeom::Bounds bb{0, 0, 0, 0};
            AIPcbMetrics::padBox(sb, padB, bb.minX, bb.minY, bb.maxX, bb.maxY);
            const double g = boxGap(ba, bb);
            // A negative value marks "nothing measured yet"; 0 cannot serve, as it is the true gap
            // of touching pads.
            if (any < 0 || g < any) any = g;
            if (!net.empty() && padA.net == net && padB.net == net && (onNet < 0 || g < onNet)) onNet = g;
        }
    }
    // Pairs with both pads on the named net decide, even if other pads are closer. The closest
    // pair of any kind is used when no such pair exists or the net is empty.
    return onNet >= 0 ? onNet : any;
}

// Charges the maximum rules that name a net, measured from pad to pad with this part at the trial
// pose and the partner at its recorded one. A partner that cannot be measured yet adds nothing.
double padRuleCost(const Run& run, const std::string& ref, const Pose& pose) {
    const auto it = run.rulesOf.find(ref);
    if (it == run.rulesOf.end()) return 0;
    double cost = 0;
    for (std::size_t i : it->second) {
        const Separation& rule = run.options.separations[i];
        if (rule.net.empty() || rule.maxMm <= 0 || rule.b.empty() || !rule.edge.empty()) continue;
        const double t = padGap(run, ref, &pose, otherEnd(rule, ref), nullptr, rule.net);
        if (t >= 0) cost += run.options.ruleWeight * std::max(t - rule.maxMm, 0.0);
    }
    return cost;
}

// Joins the pad rules with the maximum rules that name no net, which are measured between box
// centres. The two filters exclude each other, so no rule is counted in both shares.
double nearRuleCost(const Run& run, const std::string& ref, const AIGeom::Bounds& box, const Pose& pose) {
    double cost = padRuleCost(run, ref, pose);
    const auto it = run.rulesOf.find(ref);
    if (it == run.rulesOf.end()) return cost;
    for (std::size_t i : it->second) {
        const Separation& rule = run.options.separations[i];
        if (rule.maxMm <= 0 || !rule.net.empty() || !rule.edge.empty() || rule.b.empty()) continue;
        AIGeom::Bounds other{0, 0, 0, 0};
        if (!boxOf(run, otherEnd(rule, ref), other)) continue;
        cost += std::max(centreDistance(box, other) - rule.maxMm, 0.0);
    }
    return cost;
}

double ruleDistance(const Run& run, const Separation& rule, const std::string& ref, const std::string& other,
                    const Pose* pose) {
    if (!rule.net.empty()) return padGap(run, ref, pose, other, nullptr, rule.net);
    AIGeom::Bounds a{0, 0, 0, 0}, b{0, 0, 0, 0};
    // Both parts need a recorded or fixed box here even when a trial pose is given. A lifted part
    // still passes, because lifting leaves its entry in the poses alone.
    if (!boxOf(run, ref, a) || !boxOf(run, other, b)) return -1;
    if (pose) {
        const Part* part = partOf(run, ref);
        // The pointer cannot be null, since boxOf has already found the same reference.
        a = boxAt(*part, pose->x, pose->y, pose->rotation);
    }
    return centreDistance(a, b);
}

// Tries rings of points around the search centre, with four quarter turns at each point, and keeps
// the cheapest legal pose. The part must be lifted beforehand, because the fit test has no way to
// leave out its own committed box. When nothing is found, the output pose is untouched.
bool ruleSpot(const Run& run, const SpotSearch& search, Pose& out) {
    if (search.radius < -1e-9 || !search.part) return false;
    const Part& part = *search.part;
    const Separation& rule = run.options.separations[search.rule];
    const std::string& other = otherEnd(rule, part.ref);
    bool found = false;
    double bestScore = 0;
    for (int i = 0;; ++i) {
        const double r = i * 0.25;
        if (r > search.radius + 1e-9) break;
        // Points on a ring lie about 0.25 apart, like the rings themselves: radius 1 gives 25
        // points. Small rings get at least 8, and the centre is tried once.
        const int n = i == 0 ? 1 : std::max(static_cast<int>(r * 2 * AIGeom::kPi * 4), 8);
        for (int j = 0; j < n; ++j) {
            const double a = 2 * AIGeom::kPi * j / n;
            const double px = search.cx + r * std::cos(a), py = search.cy + r * std::sin(a);
            for (int q = 0; q < 4; ++q) {
                const double rot = norm360(search.rotation + 90.0 * q);
                const AIGeom::Bounds lb = localBox(part, rot);
                // Shifts the origin so that the middle of the turned box lands on the point. For a
                // local box from -1 to 3 in x the origin goes 1 to the left of the point.
                const double ox = px - (lb.minX + lb.maxX) / 2, oy = py - (lb.minY + lb.maxY) / 2;
                if (!fitsAt(run, part, ox, oy, rot, 0.25, 0)) continue;
                const Pose pose{ox, oy, rot, true, {}};
                const AIGeom::Bounds box{lb.minX + ox, lb.minY + oy, lb.maxX + ox, lb.maxY + oy};
                const double cost = separationCost(run, {part.ref}, {{part.ref, box}}) + padRuleCost(run, part.ref, pose);
                if (search.within) {
                    // In this mode the searched rule itself must hold. A distance that cannot be
                    // measured is refused too, so an unknown is not taken for a kept rule.
                    const double d = ruleDistance(run, rule, part.ref, other, &pose);
                    if (d < 0 || d > rule.maxMm + 1e-6) continue;
                } else {
                    if (boxGap(box, search.other) < rule.minMm - 1e-6) continue;
                    // In the other mode the spot must keep the minimum gap to the other box, lower
                    // the breach cost by more than the tolerance and leave the nearness cost no
                    // higher than the given limit. Without that last test, curing one rule could
                    // pull the part away from its partners.
                    if (!(cost < search.cost - 1e-6)) continue;
                    if (nearRuleCost(run, part.ref, box, pose) > search.near + 1e-6) continue;
                }
                const double score = cost + wireAt(run, part, ox, oy, rot);
                // The strict comparison keeps the first of equal scores, which is the one nearest
                // the centre, as the rings grow outwards.
                if (!found || score < bestScore) {
                    found = true;
                    bestScore = score;
                    out = pose;
                }
            }
        }
    }
    return found;
}

} // namespace AIPlace::detail

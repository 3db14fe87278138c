// Distance rules during the detailed placement: breach costs, measures and the rule spot.

#include <algorithm>
#include <cmath>

#include "place/blocks/place_blocks_detail.h"

namespace AIPlace::detail {

using AIPcbMetrics::Part;

namespace {

double centreDistance(const Box& a, const Box& b) {
    return std::hypot((a.x0 + a.x1) / 2 - (b.x0 + b.x1) / 2, (a.y0 + a.y1) / 2 - (b.y0 + b.y1) / 2);
}

bool boxFor(const Run& run, const std::string& ref, const std::map<std::string, Box>& boxes, Box& out) {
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
    return !toPlace(run, ref);
}

const std::string& otherEnd(const Separation& rule, const std::string& ref) { return rule.a == ref ? rule.b : rule.a; }

} // namespace

double boxGap(const Box& a, const Box& b) {
    return std::hypot(std::max({a.x0 - b.x1, b.x0 - a.x1, 0.0}), std::max({a.y0 - b.y1, b.y0 - a.y1, 0.0}));
}

double separationCost(const Run& run, const std::vector<std::string>& refs, const std::map<std::string, Box>& boxes) {
    std::set<std::size_t> seen;
    double cost = 0;
    for (const std::string& ref : refs) {
        const auto it = run.rulesOf.find(ref);
        if (it == run.rulesOf.end()) continue;
        for (std::size_t i : it->second) {
            if (!seen.insert(i).second) continue;
            const Separation& rule = run.options.separations[i];
            if (!rule.edge.empty() || rule.b.empty()) continue;
            Box a, b;
            if (!boxFor(run, rule.a, boxes, a) || !boxFor(run, rule.b, boxes, b)) continue;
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

double padGap(const Run& run, const std::string& a, const Pose* poseA, const std::string& b, const Pose* poseB,
              const std::string& net) {
    const Part *pa = nullptr, *pb = nullptr;
    Part sa, sb;
    if (!standing(run, a, poseA, pa, sa) || !standing(run, b, poseB, pb, sb)) return -1;
    if (pa->pads.empty() || pb->pads.empty()) return -1;
    double onNet = -1, any = -1;
    for (const AIPcbMetrics::Pad& padA : pa->pads) {
        Box ba;
        AIPcbMetrics::padBox(sa, padA, ba.x0, ba.y0, ba.x1, ba.y1);
        for (const AIPcbMetrics::Pad& padB : pb->pads) {
            Box bb;
            AIPcbMetrics::padBox(sb, padB, bb.x0, bb.y0, bb.x1, bb.y1);
            const double g = boxGap(ba, bb);
            if (any < 0 || g < any) any = g;
            if (!net.empty() && padA.net == net && padB.net == net && (onNet < 0 || g < onNet)) onNet = g;
        }
    }
    return onNet >= 0 ? onNet : any;
}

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

double nearRuleCost(const Run& run, const std::string& ref, const Box& box, const Pose& pose) {
    double cost = padRuleCost(run, ref, pose);
    const auto it = run.rulesOf.find(ref);
    if (it == run.rulesOf.end()) return cost;
    for (std::size_t i : it->second) {
        const Separation& rule = run.options.separations[i];
        if (rule.maxMm <= 0 || !rule.net.empty() || !rule.edge.empty() || rule.b.empty()) continue;
        Box other;
        if (!boxOf(run, otherEnd(rule, ref), other)) continue;
        cost += std::max(centreDistance(box, other) - rule.maxMm, 0.0);
    }
    return cost;
}

double ruleDistance(const Run& run, const Separation& rule, const std::string& ref, const std::string& other,
                    const Pose* pose) {
    if (!rule.net.empty()) return padGap(run, ref, pose, other, nullptr, rule.net);
    Box a, b;
    if (!boxOf(run, ref, a) || !boxOf(run, other, b)) return -1;
    if (pose) {
        const Part* part = partOf(run, ref);
        a = boxAt(*part, pose->x, pose->y, pose->rotation);
    }
    return centreDistance(a, b);
}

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
        const int n = i == 0 ? 1 : std::max(static_cast<int>(r * 2 * AIGeom::kPi * 4), 8);
        for (int j = 0; j < n; ++j) {
            const double a = 2 * AIGeom::kPi * j / n;
            const double px = search.cx + r * std::cos(a), py = search.cy + r * std::sin(a);
            for (int q = 0; q < 4; ++q) {
                const double rot = norm360(search.rotation + 90.0 * q);
                const Box lb = localBox(part, rot);
                const double ox = px - (lb.x0 + lb.x1) / 2, oy = py - (lb.y0 + lb.y1) / 2;
                if (!fitsAt(run, part, ox, oy, rot, 0.25, 0)) continue;
                const Pose pose{ox, oy, rot, true, {}};
                const Box box{lb.x0 + ox, lb.y0 + oy, lb.x1 + ox, lb.y1 + oy};
                const double cost = separationCost(run, {part.ref}, {{part.ref, box}}) + padRuleCost(run, part.ref, pose);
                if (search.within) {
                    const double d = ruleDistance(run, rule, part.ref, other, &pose);
                    if (d < 0 || d > rule.maxMm + 1e-6) continue;
                } else {
                    if (boxGap(box, search.other) < rule.minMm - 1e-6) continue;
                    if (!(cost < search.cost - 1e-6)) continue;
                    if (nearRuleCost(run, part.ref, box, pose) > search.near + 1e-6) continue;
                }
                const double score = cost + wireAt(run, part, ox, oy, rot);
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

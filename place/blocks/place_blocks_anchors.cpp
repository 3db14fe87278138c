// First phase of the detailed placement: each cluster's anchor in its block's region, then
// its satellites by role: rows beside the anchor, the line of a passive, the nearest spot.

#include <algorithm>
#include <cmath>

#include "board/text.h"
#include "place/blocks/place_blocks_detail.h"

namespace AIPlace::detail {

using AIPcbMetrics::Part;

namespace {

struct Cand {
    double score = 0;
    Pose pose;
    bool outside = false;
};

const std::string& blockName(const Run& run, int block) {
    static const std::string none;
    return block >= 0 && static_cast<std::size_t>(block) < run.model.blocks.size() ? run.model.blocks[block].name
                                                                                   : none;
}

Region regionOf(const Run& run, int block) {
    if (block >= 0 && static_cast<std::size_t>(block) < run.floorplan.regions.size())
        return run.floorplan.regions[block];
    return {run.bx0, run.by0, run.bx1, run.by1, 0};
}

// Rings of points around (cx, cy): radius step `step` up to `limit`, `perMm` points a mm of
// circumference (at least 8), one at the centre; the first ring with a counting spot wins.
template <class Try>
bool ringSearch(double cx, double cy, double step, double limit, double perMm, Try&& tryAt) {
    for (int i = 0;; ++i) {
        const double r = i * step;
        if (r > limit + 1e-9) return false;
        const int n = i == 0 ? 1 : std::max(static_cast<int>(r * 2 * AIGeom::kPi * perMm), 8);
        bool any = false;
        for (int j = 0; j < n; ++j) {
            const double a = 2 * AIGeom::kPi * j / n;
            any = tryAt(cx + r * std::cos(a), cy + r * std::sin(a)) || any;
        }
        if (any) return true;
    }
}

struct Best {
    bool found = false;
    double score = 0;
    Pose pose;
    void offer(double s, double x, double y, double rotation) {
        if (found && !(s < score)) return;
        found = true;
        score = s;
        pose = Pose{x, y, rotation, true, {}};
    }
};

void commitSatellite(Run& run, const Part& part, const Pose& pose, int block, const std::string& why) {
    commitPose(run, part, pose.x, pose.y, pose.rotation, 0, why);
    if (block >= 0 && static_cast<std::size_t>(block) < run.tally.size())
        ++run.tally[block][static_cast<int>(std::lround(norm360(pose.rotation))) % 180];
}

int clusterScore(const Run& run, const Cluster& cluster, long long& score) {
    score = 0;
    if (cluster.anchor.empty()) return 0;
    const Part* anchor = partOf(run, cluster.anchor);
    const long long pads = anchor ? static_cast<long long>(anchor->pads.size()) : 0;
    long long k = 0;
    if (toPlace(run, cluster.anchor)) {
        if (anchor)
            for (const AIPcbMetrics::Pad& pad : anchor->pads) {
                if (!wired(run, pad.net)) continue;
                const auto it = run.netPads.find(pad.net);
                if (it == run.netPads.end()) continue;
                for (const PadAt& p : it->second)
                    if (p.ref != cluster.anchor) {
                        ++k;
                        break;
                    }
            }
    } else {
        k = static_cast<long long>(cluster.satellites.size());
    }
    score = pads + 1000 * k + 1000000000LL;
    return 1;
}

void placeAnchor(Run& run, const Cluster& cluster, int block) {
    const Part* anchorPart = partOf(run, cluster.anchor);
    if (!anchorPart) return;
    const Part& anchor = *anchorPart;
    const DetailOptions& o = run.options;
    const auto room = run.anchors.find(cluster.anchor);
    const double ring = room != run.anchors.end() ? room->second.ring : o.anchorClearanceMm;
    const double r0 = snapQuarter(anchor.rotation);
    const Region reg = regionOf(run, block);
    const double rw = reg.x1 - reg.x0, rh = reg.y1 - reg.y0;
    const double rcx = (reg.x0 + reg.x1) / 2, rcy = (reg.y0 + reg.y1) / 2;

    double cx = 0, cy = 0;
    int n = 0;
    for (const AIPcbMetrics::Pad& pad : anchor.pads) {
        if (!wired(run, pad.net)) continue;
        const auto it = run.netPads.find(pad.net);
        if (it == run.netPads.end()) continue;
        for (const PadAt& p : it->second)
            if (p.ref != anchor.ref) {
                cx += p.x;
                cy += p.y;
                ++n;
            }
    }
    if (n > 0) {
        cx /= n;
        cy /= n;
    }

    std::vector<Cand> cands;
    auto candidate = [&](double x, double y, double rot) {
        const Box b = localBox(anchor, rot);
        const double ox = x - (b.x0 + b.x1) / 2, oy = y - (b.y0 + b.y1) / 2;
        if (!fitsAt(run, anchor, ox, oy, rot, o.anchorClearanceMm, ring)) return;
        const double outside = std::hypot(std::max({reg.x0 - x, x - reg.x1, 0.0}), std::max({reg.y0 - y, y - reg.y1, 0.0}));
        double score = wireAt(run, anchor, ox, oy, rot) + o.outsideWeight * outside +
                       0.05 * std::hypot(x - rcx, y - rcy) + (rot == r0 ? 0.0 : 0.01);
        if (!o.separations.empty()) {
            std::map<std::string, Box> boxes;
            const Box moved{b.x0 + ox, b.y0 + oy, b.x1 + ox, b.y1 + oy};
            boxes[anchor.ref] = moved;
            std::vector<std::string> refs{anchor.ref};
            for (const std::string& s : cluster.satellites)
                if (run.rulesOf.count(s) && !boxes.count(s)) {
                    boxes[s] = Box{moved.x0 - ring, moved.y0 - ring, moved.x1 + ring, moved.y1 + ring};
                    refs.push_back(s);
                }
            score += separationCost(run, refs, boxes);
        }
        cands.push_back({score, Pose{ox, oy, rot, true, {}}, outside > 0.5});
    };

    const double bw = run.bx1 - run.bx0, bh = run.by1 - run.by0;
    for (int q = 0; q < 4; ++q) {
        const double rot = norm360(r0 + 90.0 * q);
        const Box lb = localBox(anchor, rot);
        const double w = lb.x1 - lb.x0, h = lb.y1 - lb.y0;
        const double s = std::max(std::min(rw, rh) / 12, 0.5);
        for (int i = 0;; ++i) {
            const double y = reg.y0 + h / 2 + i * s;
            if (y > reg.y1 - h / 2 + 1e-9) break;
            for (int j = 0;; ++j) {
                const double x = reg.x0 + w / 2 + j * s;
                if (x > reg.x1 - w / 2 + 1e-9) break;
                candidate(x, y, rot);
            }
        }
        if (n > 0) {
            const double half = std::max(0.5 * std::hypot(rw, rh), 10.0);
            const double t = std::max(half / 12, 0.5);
            for (int i = 0;; ++i) {
                const double dy = -half + i * t;
                if (dy > half + 1e-9) break;
                for (int j = 0;; ++j) {
                    const double dx = -half + j * t;
                    if (dx > half + 1e-9) break;
                    candidate(cx + dx, cy + dy, rot);
                }
            }
        }
        const auto rules = run.rulesOf.find(anchor.ref);
        if (rules != run.rulesOf.end())
            for (std::size_t ri : rules->second) {
                const std::string& edge = o.separations[ri].edge;
                if (edge.empty()) continue;
                const double m = o.edgeMm + 0.05;
                const double e = std::max(std::hypot(bw, bh) / 120, 0.5);
                for (int i = 0;; ++i) {
                    const double x = run.bx0 + m + w / 2 + i * e;
                    if (x > run.bx1 - m - w / 2 + 1e-9) break;
                    if (edge == "any" || edge == "top") candidate(x, run.by0 + m + h / 2, rot);
                    if (edge == "any" || edge == "bottom") candidate(x, run.by1 - m - h / 2, rot);
                }
                for (int i = 0;; ++i) {
                    const double y = run.by0 + m + h / 2 + i * e;
                    if (y > run.by1 - m - h / 2 + 1e-9) break;
                    if (edge == "any" || edge == "left") candidate(run.bx0 + m + w / 2, y, rot);
                    if (edge == "any" || edge == "right") candidate(run.bx1 - m - w / 2, y, rot);
                }
            }
    }

    const std::string& name = blockName(run, block);
    const std::string note = block >= 0 && static_cast<std::size_t>(block) < run.floorplan.notes.size()
                                 ? run.floorplan.notes[block]
                                 : std::string();
    Pose chosen;
    bool found = false;
    std::string why;
    if (!cands.empty()) {
        std::stable_sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) { return a.score < b.score; });
        const std::size_t priced = std::min(cands.size(), static_cast<std::size_t>(std::max(o.candidates, 0)));
        double best = 0;
        std::size_t pick = 0;
        for (std::size_t i = 0; i < priced; ++i) {
            const double total = cands[i].score + o.demandWeight * netDemandChange(run, {{&anchor, cands[i].pose}});
            if (i == 0 || total < best) {
                best = total;
                pick = i;
            }
        }
        if (priced > 0) {
            found = true;
            chosen = cands[pick].pose;
            why = cands[pick].outside ? "anchor of " + name + ": beside what it connects to, outside floorplan " +
                                            run.floorplan.name +
                                            "'s region for its block (the wire it saves outweighs the region)"
                                      : "anchor of " + name + " in floorplan " + run.floorplan.name + "'s region (" +
                                            note + ")";
        }
    }
    if (!found) {
        Best best;
        auto search = [&](double step, double limit, double perMm, double withRing) {
            return ringSearch(rcx, rcy, step, limit, perMm, [&](double x, double y) {
                bool any = false;
                for (int q = 0; q < 4; ++q) {
                    const double rot = norm360(r0 + 90.0 * q);
                    if (!fitsAt(run, anchor, x, y, rot, o.anchorClearanceMm, withRing)) continue;
                    best.offer(wireAt(run, anchor, x, y, rot), x, y, rot);
                    any = true;
                }
                return any;
            });
        };
        if (search(0.25, 20, 4, ring) || search(2.5, 200, 1 / 2.5, 0)) {
            found = true;
            chosen = best.pose;
            why = "anchor of " + name + ": its region had no room, nearest free spot";
        }
    }
    if (found) commitPose(run, anchor, chosen.x, chosen.y, chosen.rotation, ring, why);
}

// The facing test: a two-pad part whose other pad does not join the anchor turns its pin
// pad toward the anchor.
bool mustFace(const Run& run, const Part& sat, std::size_t pinPad, const Part* anchor) {
    if (sat.pads.size() != 2) return false;
    const std::string& net = sat.pads[1 - std::min<std::size_t>(pinPad, 1)].net;
    if (net.empty() || run.board.netKind(net) == "ground") return true;
    if (anchor)
        for (const AIPcbMetrics::Pad& pad : anchor->pads)
            if (pad.net == net) return false;
    return true;
}

bool layInRows(Run& run, const Cluster& cluster, const Part& sat, const Part* anchor, const Box& ab, double tx,
               double ty, std::size_t pinPad, const double (&quarters)[4], const std::string& role, int block) {
    const DetailOptions& o = run.options;
    if (o.rowsLimit < 1) return false;
    static const double outX[4] = {-1, 1, 0, 0}, outY[4] = {0, 0, -1, 1};
    const double dist[4] = {tx - ab.x0, ab.x1 - tx, ty - ab.y0, ab.y1 - ty};
    int order[4] = {0, 1, 2, 3};
    std::stable_sort(order, order + 4, [&](int a, int b) { return dist[a] < dist[b]; });
    const bool face = mustFace(run, sat, pinPad, anchor);
    const auto room = run.anchors.find(cluster.anchor);
    const double rowStart = room != run.anchors.end() ? room->second.anchorClearance : o.anchorClearanceMm;
    const double firstGap = room != run.anchors.end() ? room->second.satelliteClearance : o.satelliteClearanceMm;
    const bool hasRules = run.rulesOf.count(sat.ref) != 0;
    const AIPcbMetrics::Pad* pin = pinPad < sat.pads.size() ? &sat.pads[pinPad] : nullptr;

    for (int side : order) {
        const bool across = side < 2; // left or right: rows run along y
        const double pinAlong = across ? ty : tx;
        const double lo = across ? ab.y0 : ab.x0, hi = across ? ab.y1 : ab.x1;
        const double reach = (hi - lo) / 2 + 6 + std::fabs(pinAlong - (lo + hi) / 2);
        std::vector<Row>& rows = run.rowBook[{cluster.anchor, side}];
        for (int k = 0; k < o.rowsLimit && static_cast<std::size_t>(k) <= rows.size(); ++k) {
            bool found = false;
            double bestCost = 0, bestPin = 0;
            Pose bestPose;
            for (int i = 0; !found; ++i) {
                const double d = i * 0.1;
                if (d > reach + 1e-9) break;
                for (int sign = 1; sign >= -1; sign -= 2) {
                    if (i == 0 && sign < 0) break;
                    const double along = pinAlong + sign * d;
                    for (double rot : quarters) {
                        if (face && pin && sat.pads.size() == 2) {
                            const AIPcbMetrics::Pad& other = sat.pads[1 - pinPad];
                            const double t = rot * AIGeom::kPi / 180, c = std::cos(t), s = std::sin(t);
                            const double ux = other.dx - pin->dx, uy = other.dy - pin->dy;
                            const double vx = ux * c - uy * s, vy = ux * s + uy * c;
                            const double len = std::hypot(vx, vy);
                            if (len > 1e-9 && (vx * outX[side] + vy * outY[side]) / len < 0.9) continue;
                        }
                        const Box lb = localBox(sat, rot);
                        const double size = across ? lb.x1 - lb.x0 : lb.y1 - lb.y0;
                        const double inner = k == 0 ? rowStart : rows[k - 1].outer + o.satelliteClearanceMm;
                        double c;
                        if (static_cast<std::size_t>(k) < rows.size()) {
                            c = rows[k].centre;
                            if (c - size / 2 < inner - 1e-6) continue;
                        } else {
                            c = inner + size / 2;
                        }
                        double bx, by;
                        switch (side) {
                        case 0: bx = ab.x0 - c, by = along; break;
                        case 1: bx = ab.x1 + c, by = along; break;
                        case 2: bx = along, by = ab.y0 - c; break;
                        default: bx = along, by = ab.y1 + c; break;
                        }
                        const double ox = bx - (lb.x0 + lb.x1) / 2, oy = by - (lb.y0 + lb.y1) / 2;
                        if (!fitsAt(run, sat, ox, oy, rot, k == 0 ? firstGap : o.satelliteClearanceMm, 0)) continue;
                        double pinDist = 0;
                        if (pin) {
                            const AIGeom::Vec p = padAt(*pin, ox, oy, rot);
                            pinDist = std::hypot(p.x - tx, p.y - ty);
                        }
                        double cost = pinDist;
                        if (hasRules) {
                            const Pose pose{ox, oy, rot, true, {}};
                            cost += separationCost(run, {sat.ref}, {{sat.ref, boxAt(sat, ox, oy, rot)}}) +
                                    padRuleCost(run, sat.ref, pose);
                        }
                        if (!found || cost < bestCost) {
                            found = true;
                            bestCost = cost;
                            bestPin = pinDist;
                            bestPose = Pose{ox, oy, rot, true, {}};
                        }
                    }
                }
            }
            if (!found) continue;
            const Box b = boxAt(sat, bestPose.x, bestPose.y, bestPose.rotation);
            const double line = side == 0 ? ab.x0 : side == 1 ? ab.x1 : side == 2 ? ab.y0 : ab.y1;
            const double perp = across ? (b.x0 + b.x1) / 2 : (b.y0 + b.y1) / 2;
            const double c = std::fabs(perp - line);
            const double outer = c + (across ? b.x1 - b.x0 : b.y1 - b.y0) / 2;
            if (static_cast<std::size_t>(k) < rows.size())
                rows[k].outer = std::max(rows[k].outer, outer);
            else
                rows.push_back({c, outer});
            run.rows[{cluster.anchor, side, k}].push_back({sat.ref, role, pinPad, pinAlong, tx, ty});
            const auto pinName = cluster.pins.find(sat.ref);
            std::string why = role + " of " + cluster.anchor;
            if (pinName != cluster.pins.end() && !pinName->second.empty()) why += "." + pinName->second;
            why += ": row " + std::to_string(k + 1) + " on its " + sideName(side) + " side, " +
                   AIText::fixed(bestPin, 1) + " mm from the pin";
            commitSatellite(run, sat, bestPose, block, why);
            return true;
        }
    }
    return false;
}

} // namespace

int rolePriority(const std::string& role) {
    static const char* const order[] = {"loop", "decoupling", "power", "crystal", "load",
                                        "esd",  "series",     "pull",  "led"};
    for (int i = 0; i < 9; ++i)
        if (role == order[i]) return i;
    return 9;
}

const char* sideName(int side) {
    static const char* const names[] = {"left", "right", "top", "bottom"};
    return side >= 0 && side < 4 ? names[side] : "";
}

std::vector<std::string> satelliteOrder(const Cluster& cluster) {
    std::vector<std::string> list = cluster.satellites;
    auto roleOf = [&](const std::string& s) {
        const auto it = cluster.roles.find(s);
        return it == cluster.roles.end() ? std::string("near") : it->second;
    };
    std::stable_sort(list.begin(), list.end(), [&](const std::string& a, const std::string& b) {
        return rolePriority(roleOf(a)) < rolePriority(roleOf(b));
    });
    // Each satellite moves behind its lead at most once, so a cycle of leads ends.
    std::set<std::string> moved;
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 0; i < list.size() && !again; ++i) {
            const auto lead = cluster.leads.find(list[i]);
            if (lead == cluster.leads.end() || moved.count(list[i])) continue;
            const auto at = std::find(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, list.end(), lead->second);
            if (at == list.end()) continue;
            const std::string s = list[i];
            const std::size_t target = static_cast<std::size_t>(at - list.begin());
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(target), s);
            moved.insert(s);
            again = true;
        }
    }
    return list;
}

bool placeSatellite(Run& run, std::size_t ci, const std::string& ref, int block) {
    const Cluster& cluster = run.model.clusters[ci];
    const Part* satPart = partOf(run, ref);
    if (!satPart) return false;
    const Part& sat = *satPart;
    const auto roleIt = cluster.roles.find(ref);
    const std::string role = roleIt == cluster.roles.end() ? "near" : roleIt->second;

    const Part* anchor = cluster.anchor.empty() ? nullptr : partOf(run, cluster.anchor);
    Pose ap;
    Box ab{};
    if (anchor) {
        const auto it = run.poses.find(cluster.anchor);
        const bool placed = it != run.poses.end() && it->second.placed;
        if (toPlace(run, cluster.anchor) && !placed) {
            anchor = nullptr;
        } else if (placed) {
            ap = it->second;
        } else {
            ap = Pose{anchor->x, anchor->y, anchor->rotation, true, {}};
        }
        if (anchor)
            ab = toPlace(run, cluster.anchor) ? boxAt(*anchor, ap.x, ap.y, ap.rotation)
                                              : Box{anchor->minX, anchor->minY, anchor->maxX, anchor->maxY};
    }

    double tx = 0, ty = 0;
    std::string targetNet;
    if (anchor) {
        bool set = false;
        const auto pin = cluster.pins.find(ref);
        if (pin != cluster.pins.end() && !pin->second.empty())
            for (const AIPcbMetrics::Pad& pad : anchor->pads)
                if (pad.name == pin->second) {
                    const AIGeom::Vec p = padAt(pad, ap.x, ap.y, ap.rotation);
                    tx = p.x, ty = p.y, targetNet = pad.net, set = true;
                    break;
                }
        for (std::size_t i = 0; !set && i < sat.pads.size(); ++i)
            for (const AIPcbMetrics::Pad& pad : anchor->pads)
                if (!pad.net.empty() && pad.net == sat.pads[i].net && run.board.netKind(pad.net) != "ground") {
                    const AIGeom::Vec p = padAt(pad, ap.x, ap.y, ap.rotation);
                    tx = p.x, ty = p.y, targetNet = pad.net, set = true;
                    break;
                }
        if (!set) tx = (ab.x0 + ab.x1) / 2, ty = (ab.y0 + ab.y1) / 2;
        const auto lead = cluster.leads.find(ref);
        if (lead != cluster.leads.end()) {
            const auto lp = run.poses.find(lead->second);
            Box lb;
            if (lp != run.poses.end() && lp->second.placed && boxOf(run, lead->second, lb))
                tx = (lb.x0 + lb.x1) / 2, ty = (lb.y0 + lb.y1) / 2;
        } else if (role == "load") {
            for (const std::string& s : cluster.satellites) {
                const auto r = cluster.roles.find(s);
                const auto p = run.poses.find(s);
                if (r != cluster.roles.end() && r->second == "crystal" && p != run.poses.end() && p->second.placed)
                    tx = p->second.x, ty = p->second.y;
            }
        }
    }

    std::size_t pinPad = 0;
    bool pinFound = false;
    if (!targetNet.empty())
        for (std::size_t i = sat.pads.size(); i-- > 0;)
            if (sat.pads[i].net == targetNet) {
                pinPad = i, pinFound = true;
                break;
            }
    for (std::size_t i = 0; !pinFound && i < sat.pads.size(); ++i)
        if (!sat.pads[i].net.empty() && run.board.netKind(sat.pads[i].net) != "ground") pinPad = i, pinFound = true;

    const double r = snapQuarter(sat.rotation);
    const double quarters[4] = {r, norm360(r + 90), norm360(r + 180), norm360(r + 270)};
    if (anchor && layInRows(run, cluster, sat, anchor, ab, tx, ty, pinPad, quarters, role, block)) return true;

    if (!anchor) {
        double sx = 0, sy = 0;
        int n = 0;
        for (const AIPcbMetrics::Pad& pad : sat.pads) {
            if (pad.net.empty() || run.board.netKind(pad.net) == "ground") continue;
            const auto it = run.netPads.find(pad.net);
            if (it == run.netPads.end()) continue;
            for (const PadAt& p : it->second) sx += p.x, sy += p.y, ++n;
        }
        if (n > 0) {
            tx = sx / n, ty = sy / n;
        } else {
            const Region reg = regionOf(run, block);
            tx = (reg.x0 + reg.x1) / 2, ty = (reg.y0 + reg.y1) / 2;
        }
    }

    int h;
    if (block >= 0 && static_cast<std::size_t>(block) < run.tally.size() && !run.tally[block].empty()) {
        int count = -1;
        h = 0;
        for (const auto& [angle, c] : run.tally[block])
            if (c > count) count = c, h = angle;
    } else {
        h = static_cast<int>(std::lround(r)) % 180;
    }
    const double prefer[4] = {static_cast<double>(h), static_cast<double>(h + 180),
                              static_cast<double>((h + 90) % 360), static_cast<double>((h + 270) % 360)};
    const double gap = run.options.satelliteClearanceMm;
    const std::string& name = blockName(run, block);

    Best line;
    for (const Space::Item& item : run.space.items) {
        if (item.dead) continue;
        const auto b = run.model.blockOf.find(item.ref);
        if (b == run.model.blockOf.end() || static_cast<int>(b->second) != block) continue;
        const Part* passive = partOf(run, item.ref);
        if (!passive || passive->pads.size() != 2) continue;
        const double icx = (item.x0 + item.x1) / 2, icy = (item.y0 + item.y1) / 2;
        if (std::hypot(icx - tx, icy - ty) > 8) continue;
        for (double rot : prefer) {
            const Box lb = localBox(sat, rot);
            for (int k = -24; k <= 24; ++k) {
                const double spots[2][2] = {{tx + 0.25 * k, icy}, {icx, ty + 0.25 * k}};
                for (const auto& spot : spots) {
                    const double ox = spot[0] - (lb.x0 + lb.x1) / 2, oy = spot[1] - (lb.y0 + lb.y1) / 2;
                    if (!fitsAt(run, sat, ox, oy, rot, gap, 0)) continue;
                    line.offer(wireAt(run, sat, ox, oy, rot) + std::hypot(spot[0] - tx, spot[1] - ty), ox, oy, rot);
                }
            }
        }
    }
    if (line.found) {
        commitSatellite(run, sat, line.pose, block,
                        anchor ? role + " of " + cluster.anchor + ", its sides full: on the line of a passive of the block"
                               : "loose in " + name + ": on the line of a passive of the block");
        return true;
    }

    Best spot;
    auto tryAt = [&](double x, double y) {
        bool any = false;
        for (double rot : prefer)
            if (fitsAt(run, sat, x, y, rot, gap, 0)) {
                spot.offer(wireAt(run, sat, x, y, rot), x, y, rot);
                any = true;
            }
        return any;
    };
    if (ringSearch(tx, ty, 0.25, 12, 4, tryAt) || ringSearch(tx, ty, 0.75, 60, 1 / 0.75, tryAt)) {
        commitSatellite(run, sat, spot.pose, block,
                        anchor ? role + " of " + cluster.anchor + ", its sides full: nearest free spot"
                               : "loose in " + name + ": nearest free spot to what it joins");
        return true;
    }
    return false;
}

void placeClusters(Run& run) {
    std::vector<std::size_t> remaining;
    for (std::size_t c = 0; c < run.model.clusters.size(); ++c)
        if (run.blockOfCluster[c] >= 0) remaining.push_back(c);
    while (!remaining.empty()) {
        std::size_t pick = 0;
        long long best = -1;
        for (std::size_t i = 0; i < remaining.size(); ++i) {
            long long score;
            clusterScore(run, run.model.clusters[remaining[i]], score);
            if (score > best) best = score, pick = i;
        }
        const std::size_t ci = remaining[pick];
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(pick));
        const Cluster& cluster = run.model.clusters[ci];
        const int block = run.blockOfCluster[ci];
        if (!cluster.anchor.empty() && toPlace(run, cluster.anchor)) placeAnchor(run, cluster, block);
        for (const std::string& s : satelliteOrder(cluster)) {
            if (!toPlace(run, s)) continue;
            if (!placeSatellite(run, ci, s, block)) run.poses[s] = Pose{};
        }
    }
}

} // namespace AIPlace::detail

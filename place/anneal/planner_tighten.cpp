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

using AIPcbMetrics::Part;

namespace {

struct Trial {
    double x = 0, y = 0, rotation = 0;
    double padDistance = 0;
    Box box;
};

bool overlaps(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

bool roomHolds(const Room& room, const Box& b) {
    if (room.empty()) return true;
    const double c = room.cell;
    const double fi0 = std::floor((b.x0 - room.originX) / c), fj0 = std::floor((b.y0 - room.originY) / c);
    const double fi1 = std::floor((b.x1 - room.originX) / c), fj1 = std::floor((b.y1 - room.originY) / c);
    if (!(fi0 >= 0) || !(fj0 >= 0) || !(fi1 < room.cols) || !(fj1 < room.rows) || fi1 < fi0 || fj1 < fj0) return false;
    return room.blocked(static_cast<int>(fi0), static_cast<int>(fj0), static_cast<int>(fi1), static_cast<int>(fj1)) == 0;
}

std::string f2(double v) { return AIText::fixed(v, 2); }

} // namespace

std::vector<Planner::Want> Planner::companionWants() const {
    std::vector<Want> wants;
    for (const DecapPair& d : decaps) wants.push_back({d.capacitor, d.capacitorPad, d.served, d.servedPad, 3.0});
    const auto longer = [](const Part& p) { return std::max(p.maxX - p.minX, p.maxY - p.minY); };
    for (const auto& k : intent.together) {
        const bool rule = k.provenance.by == "rule";
        if (!rule && k.provenance.by != "contract") continue;
        if (k.members.size() < 2 || !(k.withinMm > 0)) continue;
        const auto a = indexOf.find(k.members[0]);
        if (a == indexOf.end()) continue;
        const Part& anchor = board.parts[static_cast<size_t>(a->second)];
        for (size_t j = 1; j < k.members.size(); ++j) {
            const auto m = indexOf.find(k.members[j]);
            if (m == indexOf.end()) continue;
            const Part& member = board.parts[static_cast<size_t>(m->second)];
            if (member.pads.size() > (rule ? 4u : 3u)) continue;
            const double limit =
                rule ? std::max(k.withinMm - longer(anchor) / 2 - longer(member) / 2, 0.5) + 1 : k.withinMm;
            for (size_t ap = 0; ap < anchor.pads.size(); ++ap) {
                const std::string& net = anchor.pads[ap].net;
                if (net.empty() || board.netKind(net) == "ground") continue;
                for (size_t mp = 0; mp < member.pads.size(); ++mp)
                    if (member.pads[mp].net == net)
                        wants.push_back({m->second, static_cast<int>(mp), a->second, static_cast<int>(ap), limit});
            }
        }
    }
    std::vector<double> own(wants.size());
    for (size_t k = 0; k < wants.size(); ++k) own[k] = padDistance(wants[k]);
    std::vector<size_t> order(wants.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t l, size_t r) { return own[l] < own[r]; });
    std::vector<Want> sorted;
    for (size_t k : order) sorted.push_back(wants[k]);
    return sorted;
}

double Planner::padDistance(const Want& w) const {
    const Part& a = board.parts[static_cast<size_t>(w.companion)];
    const Part& b = board.parts[static_cast<size_t>(w.served)];
    const auto pa = AIPcbMetrics::padCentre(a, a.pads[static_cast<size_t>(w.companionPad)]);
    const auto pb = AIPcbMetrics::padCentre(b, b.pads[static_cast<size_t>(w.servedPad)]);
    return std::hypot(pa.first - pb.first, pa.second - pb.second);
}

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
    Part probe = part;
    const int points = std::max(12, static_cast<int>(8 * kPi * r));
    const int turns = pl.options.rotate ? 4 : 1;
    std::vector<Trial> out;
    out.reserve(static_cast<size_t>(points * turns));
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
            tr.padDistance = std::hypot(qx - px, qy - py);
            tr.box = pl.boxAt(i, tr.x, tr.y, tr.rotation);
            out.push_back(tr);
        }
    }
    return out;
}

} // namespace

int Planner::tightenCompanions() {
    const std::vector<Want> wants = companionWants();
    const bool debug = AIDebug::on("BV_TIGHTEN_DEBUG");
    const double g15 = 0.15;
    int moved = 0;
    // Wants by part: served by them, and companion in them.
    std::vector<std::vector<size_t>> servedBy(board.parts.size()), companionIn(board.parts.size());
    for (size_t k = 0; k < wants.size(); ++k) {
        servedBy[static_cast<size_t>(wants[k].served)].push_back(k);
        companionIn[static_cast<size_t>(wants[k].companion)].push_back(k);
    }
    for (const Want& w : wants) {
        if (stopped) break;
        const int a = w.companion, b = w.served;
        const size_t ak = static_cast<size_t>(a), bk = static_cast<size_t>(b);
        if (pinned[ak] || gridMember[ak] || parked[ak] || !laid[bk]) continue;
        const double L = w.limit;
        const double d = wantDistance(wants, w);
        if (d <= 0.85 * L) continue;
        Part& ap = board.parts[ak];
        const Part& bp = board.parts[bk];
        if (debug) {
            const std::string line = "[tighten] " + ap.ref + " pad " + std::to_string(w.companionPad) + " -> " + bp.ref +
                                     " pad " + std::to_string(w.servedPad) + ": " + f2(d) + " mm (limit " + f2(L) + ")\n";
            std::fputs(line.c_str(), stderr);
        }
        const auto pc = AIPcbMetrics::padCentre(bp, bp.pads[static_cast<size_t>(w.servedPad)]);
        const double px = pc.first, py = pc.second;
        const Part remembered = ap;
        laid[ak] = 0;
        const int side = sideOf(ap);

        // Ring search, with the routing gap and then with 0.15 mm.
        bool haveBest = false;
        Trial best;
        for (double gap : {options.gap_mm, g15}) {
            double bestD = d;
            for (int ri = 0; !haveBest && 0.5 + 0.25 * ri <= L + 1 + 1e-9; ++ri) {
                const double r = 0.5 + 0.25 * ri;
                for (const Trial& t : ringTrials(*this, a, w.companionPad, px, py, r))
                    if (t.padDistance < bestD - 0.2 && fits(a, side, t.box, gap)) {
                        best = t;
                        bestD = t.padDistance;
                        haveBest = true;
                    }
            }
            if (haveBest) break;
        }
        const auto placeA = [&](const Trial& t) {
            place(board.parts[ak], t.x, t.y, t.rotation);
            ++moved;
        };
        if (haveBest && best.padDistance <= L) {
            placeA(best);
            laid[ak] = 1;
            continue;
        }
        const bool fallback = haveBest;

        // Making room: lift a few small parts off the trial pose and put them down elsewhere.
        bool made = false;
        int cD = 0, cRoom = 0, cStuck = 0, cEmpty = 0, cMany = 0, cFits = 0, cBack = 0;
        if (L >= 0.5) {
            const size_t maxLift = ruleCompanion[ak] ? 3 : 2;
            const Room& room = side == 31 ? bottomRoom : topRoom;
            const auto wantTest = [&](size_t k) {
                if (!servedBy[k].empty()) return false;
                double least = 1e300;
                for (size_t wi : companionIn[k]) least = std::min(least, wants[wi].limit);
                for (size_t wi : companionIn[k]) {
                    const Want& o = wants[wi];
                    if (!laid[static_cast<size_t>(o.served)] || wantDistance(wants, o) > least - 0.1) return false;
                }
                return true;
            };
            const auto liftable = [&](size_t k) {
                const Part& q = board.parts[k];
                if (pinned[k] || gridMember[k] || edgeCode[k] != 0 || q.pads.size() > 3) return false;
                if (servedBy[k].empty() && companionIn[k].empty()) return true;
                if (wantTest(k)) return true;
                return ruleCompanion[ak] && servedBy[k].empty();
            };
            for (int ri = 0; !made && 0.5 + 0.25 * ri <= L + 1e-9; ++ri) {
                const double r = 0.5 + 0.25 * ri;
                for (const Trial& t : ringTrials(*this, a, w.companionPad, px, py, r)) {
                    if (made) break;
                    if (!(t.padDistance < d - 0.2)) {
                        ++cD;
                        continue;
                    }
                    if (!roomHolds(room, t.box)) {
                        ++cRoom;
                        continue;
                    }
                    const Box grown{t.box.x0 - g15, t.box.y0 - g15, t.box.x1 + g15, t.box.y1 + g15};
                    std::vector<int> blockers;
                    bool stuck = false;
                    for (size_t k = 0; k < board.parts.size() && !stuck; ++k) {
                        if (k == ak || !laid[k]) continue;
                        const Part& q = board.parts[k];
                        if (q.graphic || (sideOf(q) != side && !throughPinned[k])) continue;
                        if (!overlaps(Box{q.minX, q.minY, q.maxX, q.maxY}, grown)) continue;
                        if (!liftable(k))
                            stuck = true;
                        else
                            blockers.push_back(static_cast<int>(k));
                    }
                    if (blockers.empty() || stuck) {
                        ++(blockers.empty() && !stuck ? cEmpty : cStuck);
                        continue;
                    }
                    if (blockers.size() > maxLift) {
                        ++cMany;
                        continue;
                    }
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
                    const auto blockersBack = [&] {
                        for (size_t j = 0; j < blockers.size(); ++j) {
                            restorePart(blockers[j], savedBlockers[j]);
                            laid[static_cast<size_t>(blockers[j])] = 1;
                        }
                    };
                    if (!fits(a, side, t.box, g15)) {
                        blockersBack();
                        ++cFits;
                        continue;
                    }
                    place(board.parts[ak], t.x, t.y, t.rotation);
                    laid[ak] = 1;
                    bool down = true;
                    for (size_t j = 0; j < blockers.size() && down; ++j) {
                        const int k = blockers[j];
                        const std::vector<size_t>& own = companionIn[static_cast<size_t>(k)];
                        if (own.empty()) {
                            down = putBack(k, savedBlockers[j], g15);
                            continue;
                        }
                        double m = 1e300;
                        for (size_t wi : own) m = std::min(m, wants[wi].limit);
                        if (m < 0.5) {
                            down = false;
                            continue;
                        }
                        bool got = false;
                        Trial pick;
                        for (size_t wi : own) {
                            const Want& o = wants[wi];
                            const Part& sp = board.parts[static_cast<size_t>(o.served)];
                            if (!laid[static_cast<size_t>(o.served)]) continue;
                            const auto sc = AIPcbMetrics::padCentre(sp, sp.pads[static_cast<size_t>(o.servedPad)]);
                            const int kside = sideOf(board.parts[static_cast<size_t>(k)]);
                            for (int si = 0; 0.5 + 0.25 * si <= m + 1e-9; ++si)
                                for (const Trial& bt : ringTrials(*this, k, o.companionPad, sc.first, sc.second,
                                                                  0.5 + 0.25 * si))
                                    if (bt.padDistance < m + 1e-9 && (!got || bt.padDistance < pick.padDistance) &&
                                        fits(k, kside, bt.box, g15)) {
                                        pick = bt;
                                        got = true;
                                    }
                        }
                        if (got) {
                            place(board.parts[static_cast<size_t>(k)], pick.x, pick.y, pick.rotation);
                            laid[static_cast<size_t>(k)] = 1;
                        }
                        down = got;
                    }
                    if (!down) {
                        blockersBack();
                        restorePart(a, remembered);
                        laid[ak] = 0;
                        ++cBack;
                        continue;
                    }
                    ++moved;
                    made = true;
                }
            }
        }
        if (debug) {
            const std::string line = "[tighten]   make-room " + std::string(made ? "MADE" : "no") + ": d " +
                                     std::to_string(cD) + " room " + std::to_string(cRoom) + " stuck " +
                                     std::to_string(cStuck) + " empty " + std::to_string(cEmpty) + " many " +
                                     std::to_string(cMany) + " fits " + std::to_string(cFits) + " back " +
                                     std::to_string(cBack) + "\n";
            std::fputs(line.c_str(), stderr);
        }
        if (made) {
            laid[ak] = 1;
            continue;
        }

        // The other side of the board, unless a critical net ties the two or the part must face up.
        bool critical = false;
        for (const auto& pa : ap.pads)
            for (const auto& pb : bp.pads)
                critical = critical || (!pa.net.empty() && pa.net == pb.net &&
                                        std::find(intent.criticalNets.begin(), intent.criticalNets.end(), pa.net) !=
                                            intent.criticalNets.end());
        if (!critical && mayFlip() && !throughPinned[ak] && edgeCode[ak] == 0 && mustFaceUp(ap).empty()) {
            flip(board.parts[ak]);
            const int other = sideOf(board.parts[ak]);
            const Box served{bp.minX, bp.minY, bp.maxX, bp.maxY};
            bool flipped = false;
            for (int pass = 0; pass < 2 && !flipped; ++pass) {
                double bestD = fallback ? best.padDistance : d;
                bool found = false;
                Trial pick;
                for (int ri = 1; !found && 0.25 * ri <= L + 1e-9; ++ri)
                    for (const Trial& t : ringTrials(*this, a, w.companionPad, px, py, 0.25 * ri)) {
                        if (pass == 0 && overlaps(t.box, served)) continue;
                        if (t.padDistance < bestD - 0.2 && fits(a, other, t.box, g15)) {
                            pick = t;
                            bestD = t.padDistance;
                            found = true;
                        }
                    }
                if (found && pick.padDistance <= L) {
                    placeA(pick);
                    flipped = true;
                    if (debug) {
                        const std::string line = "[tighten]   other side: " + ap.ref + " at " + f2(pick.padDistance) + " mm\n";
                        std::fputs(line.c_str(), stderr);
                    }
                }
            }
            if (flipped) {
                laid[ak] = 1;
                continue;
            }
            restorePart(a, remembered);
        }
        if (fallback)
            placeA(best);
        else
            restorePart(a, remembered);
        laid[ak] = 1;
    }
    return moved;
}

} // namespace AIPcbPlacer::detail

// From the router's runs to a pair's two halves: the centreline's clean-up, its split into
// offset halves with vias side by side, the halves' clearance check and the fan-ins.

#include "route/diff_pairs_detail.h"

#include "board/geom_basic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace AIPcbPairs::detail {

namespace {

// Points on the border count as inside.
bool inSquare(Point p, Point c, double half) {
    return p.first >= c.first - half && p.first <= c.first + half && p.second >= c.second - half &&
           p.second <= c.second + half;
}

// A zero-length input gives a zero vector instead of a division by zero.
Point unit(Point d) {
    const double l = std::hypot(d.first, d.second);
    return l > 0 ? scale(d, 1 / l) : Point{0, 0};
}

void printPoints(const char* head, const Polyline& points) {
    std::fprintf(stderr, "%s", head);
    for (const Point& p : points) std::fprintf(stderr, " (%.3f, %.3f)", p.first, p.second);
    std::fprintf(stderr, "\n");
}

// Marks in keep the points between s and e that the straight line s-e misses by more than the
// tolerance: the farthest is kept, then each side is tried again against it. The ends s and e are
// not marked here, so the caller has to mark the outermost two.
void simplifySpan(const Polyline& run, std::size_t s, std::size_t e, double tolerance, std::vector<char>& keep) {
    if (e <= s + 1) return;
    double far = -1;
    std::size_t at = s;
    for (std::size_t k = s + 1; k < e; ++k) {
        const double d = AIGeom::pointSegment(run[k], run[s], run[e]);
        if (d > far) {
            far = d;
            at = k;
        }
    }
    if (far > tolerance) {
        keep[at] = 1;
        simplifySpan(run, s, at, tolerance, keep);
        simplifySpan(run, at, e, tolerance, keep);
    }
}

} // namespace

// Makes the run start at the terminal: the leading points within a square of side centreWidth
// around it are dropped, and the run goes straight from the terminal to where it leaves that
// square. The terminal is expected at the front, so the far end needs the run reversed.
void pinToTerminal(Polyline& run, Point at, double centreWidth) {
    const double half = centreWidth / 2;
    std::size_t k = 1;
    while (k < run.size() && inSquare(run[k], at, half)) ++k;
    // A run that never leaves the square, or has fewer than two points, collapses to the terminal
    // twice; cleanUp merges such twins when it joins the runs.
    if (k >= run.size()) {
        run = {at, at};
        return;
    }
    const Point q = run[k];
    Point x = run[k - 1];
    // Forty halvings close in on the border between the last inside point and the first outside
    // one. Taking the outer end keeps x just outside the square. If run[0] was already outside, it
    // stays as it is.
    if (inSquare(x, at, half)) {
        Point in = x, out = q;
        for (int h = 0; h < 40; ++h) {
            const Point mid = scale(add(in, out), 0.5);
            if (inSquare(mid, at, half))
                in = mid;
            else
                out = mid;
        }
        x = out;
    }
    Polyline next;
    if (dist(x, at) > 1e-6) next.push_back(at);
    next.push_back(x);
    next.insert(next.end(), run.begin() + static_cast<std::ptrdiff_t>(k), run.end());
    run = std::move(next);
}

// Drops a vertex where the run turns back by more than about 107 degrees (cosine below -0.3) and
// the shorter leg is under 0.5. In (0,0), (2,0), (1.7,0) the cosine is -1 and the short leg 0.3,
// so (2,0) goes. The two end points stay.
void removeSpikes(Polyline& run) {
    for (;;) {
        if (run.size() < 3) return;
        bool removed = false;
        for (std::size_t k = 1; k + 1 < run.size(); ++k) {
            const Point in = sub(run[k], run[k - 1]), out = sub(run[k + 1], run[k]);
            const double li = std::hypot(in.first, in.second), lo = std::hypot(out.first, out.second);
            if (!(li > 1e-9 && lo > 1e-9)) continue;
            if (dot(in, out) / (li * lo) < -0.3 && std::min(li, lo) < 0.5) {
                // The neighbours now form a new corner that may itself be a spike, so the scan
                // restarts; every restart has one point less, which ends the loop.
                run.erase(run.begin() + static_cast<std::ptrdiff_t>(k));
                removed = true;
                break;
            }
        }
        if (!removed) return;
    }
}

Polyline simplify(const Polyline& run, double tolerance) {
    if (run.size() < 3) return run;
    std::vector<char> keep(run.size(), 0);
    keep.front() = keep.back() = 1;
    simplifySpan(run, 0, run.size() - 1, tolerance, keep);
    Polyline out;
    for (std::size_t k = 0; k < run.size(); ++k)
        if (keep[k]) out.push_back(run[k]);
    return out;
}

// Shifts an exit sideways onto the run's first long straight, so that the track leaves without a
// small jog. It looks at the segments starting at points 1 to 3 for one at least 0.3 long and
// within about 2.6 degrees of the exit direction, which has to be of unit length for that test.
void lineUp(Polyline& run, Exit& exit) {
    if (run.size() < 3) return;
    std::size_t found = 0;
    for (std::size_t i = 1; i <= 3 && i + 1 < run.size(); ++i) {
        const Point seg = sub(run[i + 1], run[i]);
        const double l = std::hypot(seg.first, seg.second);
        if (l >= 0.3 && dot(seg, exit.dir) / l >= 0.999) {
            found = i;
            break;
        }
    }
    if (found == 0) return;
    const Point s = run[found];
    // Signed sideways distance of s from the exit's axis. With dir (1,0), the exit at (0,0) and s
    // at (0.5,0.1) it is 0.1, and the exit moves to (0,0.1). More than 0.15, or an s behind the
    // exit, leaves everything as it was.
    const double ud = exit.dir.first * (s.second - exit.at.second) - exit.dir.second * (s.first - exit.at.first);
    if (std::fabs(ud) > 0.15 || dot(sub(s, exit.at), exit.dir) < 0) return;
    const Point side = scale({-exit.dir.second, exit.dir.first}, ud);
    exit.at = add(exit.at, side);
    exit.base = add(exit.base, side);
    run.erase(run.begin() + 1, run.begin() + static_cast<std::ptrdiff_t>(found));
    run.front() = exit.at;
}

// Returns an empty string on success, else the reason. It also changes c: lineUp may move its
// exits, so a caller must read them after this call.
std::string cleanUp(Centreline& c, double centreWidth, Joined& out) {
    out = {};
    if (c.runs.empty()) return "its centreline is a point";
    pinToTerminal(c.runs.front(), c.exitA.at, centreWidth);
    // The last run is turned round so that its terminal is at the front, then turned back. With a
    // single run this is the same one as above, pinned at both ends.
    std::reverse(c.runs.back().begin(), c.runs.back().end());
    pinToTerminal(c.runs.back(), c.exitB.at, centreWidth);
    std::reverse(c.runs.back().begin(), c.runs.back().end());
    for (Polyline& run : c.runs) {
        // Spikes go first, because simplify would keep a tip that stands out by more than the
        // tolerance.
        removeSpikes(run);
        run = simplify(run, 0.015);
    }
    if (c.exitA.proven) lineUp(c.runs.front(), c.exitA);
    if (c.exitB.proven) {
        Polyline& last = c.runs.back();
        std::reverse(last.begin(), last.end());
        lineUp(last, c.exitB);
        std::reverse(last.begin(), last.end());
    }
    // Added after lineUp, which moves the base along with the exit and expects the exit point at
    // the front.
    if (c.exitA.proven) c.runs.front().insert(c.runs.front().begin(), c.exitA.base);
    if (c.exitB.proven) c.runs.back().push_back(c.exitB.base);

    Polyline& p = out.points;
    for (std::size_t r = 0; r < c.runs.size(); ++r) {
        for (const Point& q : c.runs[r])
            if (p.empty() || dist(q, p.back()) >= 1e-6) p.push_back(q);
        // The last point so far is where the layer changes. If the next run starts there too, the
        // distance test above drops the repeat, so the junction stays one point.
        if (r + 1 < c.runs.size()) out.junctions.push_back(static_cast<int>(p.size()) - 1);
    }
    for (std::size_t q = 0; q < out.junctions.size(); ++q) {
        const int j = out.junctions[q];
        if (j < 1 || j + 1 >= static_cast<int>(p.size())) continue;
        const Point in = sub(p[j], p[j - 1]), outv = sub(p[j + 1], p[j]);
        const double li = std::hypot(in.first, in.second), lo = std::hypot(outv.first, outv.second);
        if (li < 1e-9 || lo < 1e-9 || dot(in, outv) / (li * lo) > -0.3) continue;
        // Where the line folds back at a layer change, the via moves to the end of the shorter
        // leg. With legs of 3 in and 1 out, erasing p[j] puts the next point at index j, so the
        // junction number stays; otherwise the via moves back to j - 1. Neither move may land on
        // the line's first or last point.
        if (j + 2 < static_cast<int>(p.size()) && li >= lo) {
            p.erase(p.begin() + j);
        } else if (j == 1) {
            continue;
        } else {
            p.erase(p.begin() + j);
            out.junctions[q] = j - 1;
        }
        for (std::size_t r = q + 1; r < out.junctions.size(); ++r) --out.junctions[r];
    }
    if (p.size() < 2 || length(p) < 0.001) return "its centreline is a point";
    return {};
}

// The line comes by value, since taper points are added to it. The exits come by reference: an end
// whose sides disagree is marked loose here, and fanIns reads that mark later.
Halves makeHalves(const Work& work, Joined line, const std::vector<int>& layers, Exit& exitA, Exit& exitB) {
    const Values& v = work.v;
    Polyline& p = line.points;
    std::vector<int>& junctions = line.junctions;
    std::vector<double> distance(p.size(), v.halfPitch);
    if (!junctions.empty()) {
        // The halves widen at a via so that the two vias sit viaPitch apart. With a half pitch of
        // 0.2 and a via pitch of 0.8, spread is 0.4 and the taper 1.0, its minimum.
        const double spread = std::max(v.halfPitch, v.viaPitch / 2);
        const double taper = std::max(3 * (spread - v.halfPitch), 1.0);
        // Going backwards keeps the indices of the junctions still to come valid; those already
        // handled are shifted at each insert. A leg too short for the taper gets no extra point,
        // so the halves close up over its whole length.
        for (int q = static_cast<int>(junctions.size()) - 1; q >= 0; --q) {
            const int j = junctions[q];
            distance[j] = spread;
            if (j + 1 < static_cast<int>(p.size()) && dist(p[j], p[j + 1]) > taper + 0.05) {
                p.insert(p.begin() + j + 1, add(p[j], scale(unit(sub(p[j + 1], p[j])), taper)));
                distance.insert(distance.begin() + j + 1, v.halfPitch);
                for (std::size_t r = q + 1; r < junctions.size(); ++r) ++junctions[r];
            }
            if (j > 0 && dist(p[j - 1], p[j]) > taper + 0.05) {
                p.insert(p.begin() + j, add(p[j], scale(unit(sub(p[j - 1], p[j])), taper)));
                distance.insert(distance.begin() + j, v.halfPitch);
                // Starts at q, not q + 1: a point put in front of the junction moves the junction
                // too.
                for (std::size_t r = q; r < junctions.size(); ++r) ++junctions[r];
            }
        }
    }
    if (work.debug) {
        std::fprintf(stderr, "[pair] %s -> %s centre (%zu via(s)):", work.partOf(work.a).ref.c_str(),
                     work.partOf(work.b).ref.c_str(), junctions.size());
        printPoints("", p);
    }

    const End& a = work.a;
    const End& b = work.b;
    const Point travelA = exitA.proven ? exitA.dir : sub(p[1], p[0]);
    // The exit at B points away from its pads, so it is reversed to give the direction of arrival.
    const Point travelB = exitB.proven ? scale(exitB.dir, -1) : sub(p[p.size() - 1], p[p.size() - 2]);
    const double sA = cross(travelA, sub(a.cp, a.cn));
    const double sB = cross(travelB, sub(b.cp, b.cn));
    Halves h;
    h.layers = layers;
    double decide = sA;
    // Opposite signs mean that P lies left of N at one end and right at the other. One end has to
    // give way: A if it alone is spread over two parts, else B. The swap flag keeps fanIns from
    // trying that end.
    if (!exitA.loose && !exitB.loose && sA * sB < 0) {
        if (a.otherPart < 0 || b.otherPart >= 0) {
            exitB.loose = true;
            decide = sA;
            h.swapB = true;
        } else {
            exitA.loose = true;
            decide = sB;
            h.swapA = true;
        }
    } else {
        if (exitA.loose) {
            // A fixed end decides the side before a loose one; with both loose, a proven A goes
            // before B.
            decide = exitA.proven && exitB.loose ? sA : sB;
            h.swapA = exitA.proven && sA * decide < 0;
        } else {
            decide = sA;
        }
        h.swapB = exitB.loose && exitB.proven && sB * decide < 0;
    }
    h.side = decide >= 0 ? 1 : -1;

    std::vector<double> pd(distance.size()), nd(distance.size());
    for (std::size_t i = 0; i < distance.size(); ++i) {
        pd[i] = h.side * distance[i];
        nd[i] = -h.side * distance[i];
    }
    h.p = offsetBy(p, pd);
    h.n = offsetBy(p, nd);
    // The junction indices fit the halves only as offsetBy returns them, so the vias are read
    // before unloop and the pad stubs change the point count.
    for (int j : junctions) {
        h.pVias.push_back(h.p[j]);
        h.nVias.push_back(h.n[j]);
    }
    h.p = unloop(h.p, h.pVias);
    h.n = unloop(h.n, h.nVias);

    // A fixed end gets its pad centre and stub here; a loose one stops at the offset line and is
    // left to fanIns.
    if (!exitA.loose) {
        h.p.insert(h.p.begin(), {a.cp, add(a.cp, scale(exitA.dir, exitA.stub))});
        h.n.insert(h.n.begin(), {a.cn, add(a.cn, scale(exitA.dir, exitA.stub))});
    }
    if (!exitB.loose) {
        h.p.push_back(add(b.cp, scale(exitB.dir, exitB.stub)));
        h.p.push_back(b.cp);
        h.n.push_back(add(b.cn, scale(exitB.dir, exitB.stub)));
        h.n.push_back(b.cn);
    }
    if (work.debug) {
        printPoints("[pair] p:", h.p);
        printPoints("[pair] n:", h.n);
    }
    return h;
}

// A via point ends one piece and starts the next: A, V, B, C with a via at V gives A, V and V, B,
// C. Points match within 1e-9, so the half must contain the via's own coordinates.
std::vector<Polyline> splitAtVias(const Polyline& half, const std::vector<Point>& vias) {
    std::vector<Polyline> pieces(1);
    for (const Point& q : half) {
        pieces.back().push_back(q);
        bool via = false;
        for (const Point& v : vias) via = via || dist(q, v) <= 1e-9;
        if (via && pieces.back().size() >= 2) pieces.push_back({q});
    }
    return pieces;
}

namespace {

// The layer's copper with the other half's pieces on it (and piece `index`) and its vias.
std::vector<Copper> copperWithOther(Work& work, int layer, int index, const std::vector<Polyline>& pieces,
                                    const std::vector<int>& layers, const std::vector<Point>& vias,
                                    const std::string& net) {
    std::vector<Copper> copper = layerCopper(work, layer);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (pieces[k].size() < 2) continue;
        const bool onLayer = k < layers.size() && layers[k] == layer;
        // Piece `index` goes in whatever its layer; with -1 the layer alone decides.
        if (static_cast<int>(k) != index && !onLayer) continue;
        copper = withLine(std::move(copper), pieces[k], net, work.v.halfTrack);
    }
    for (const Point& v : vias) copper.push_back({net, true, v, v, work.v.viaSize / 2});
    return copper;
}

std::vector<AIGeom::Bounds> pBoxes(const Work& work) {
    return {padBoxOf(work.partOf(work.a), work.pPadOf(work.a)), padBoxOf(work.partOf(work.b), work.pPadOf(work.b))};
}

// The N pad may sit on a different part from the P pad, hence nPartOf.
std::vector<AIGeom::Bounds> nBoxes(const Work& work) {
    return {padBoxOf(work.nPartOf(work.a), work.nPadOf(work.a)), padBoxOf(work.nPartOf(work.b), work.nPadOf(work.b))};
}

} // namespace

// Returns the first clash found, or an empty string. The tracks are passed apart from the halves
// so that a lengthened candidate can be tried against the same layers and vias.
std::string halvesProblem(Work& work, const Polyline& p, const Polyline& n, const Halves& halves) {
    const std::vector<Polyline> pp = splitAtVias(p, halves.pVias);
    const std::vector<Polyline> np = splitAtVias(n, halves.nVias);
    // Piece i is taken to lie on layers[i], so the counts must agree before the loop indexes them.
    if (pp.size() != halves.layers.size() || np.size() != pp.size()) return "a half lost its layer change";
    const Values& v = work.v;
    const std::vector<AIGeom::Bounds> pb = pBoxes(work), nb = nBoxes(work);
    for (std::size_t i = 0; i < pp.size(); ++i) {
        const int layer = halves.layers[i];
        const Fence& fence = layerFence(work, layer);
        std::string why = clearOf(pp[i], v.halfTrack, work.pair.p, v.clearance,
                                  copperWithOther(work, layer, static_cast<int>(i), np, halves.layers, halves.nVias,
                                                  work.pair.n),
                                  pb, work.clearances, &fence);
        if (why.empty())
            why = clearOf(np[i], v.halfTrack, work.pair.n, v.clearance,
                          copperWithOther(work, layer, static_cast<int>(i), pp, halves.layers, halves.pVias,
                                          work.pair.p),
                          nb, work.clearances, &fence);
        if (!why.empty()) return why + " on layer " + std::to_string(layer);
    }
    // The vias go through the whole board, so each is tested on every copper layer, also those
    // without a track of the pair.
    for (int layer : boardLayerIds(work.board)) {
        const Fence& fence = layerFence(work, layer);
        for (int k = 0; k < 2; ++k) {
            const std::vector<Point>& own = k == 0 ? halves.pVias : halves.nVias;
            if (own.empty()) continue;
            const std::string& net = k == 0 ? work.pair.p : work.pair.n;
            const std::vector<Copper> copper =
                k == 0 ? copperWithOther(work, layer, -1, np, halves.layers, halves.nVias, work.pair.n)
                       : copperWithOther(work, layer, -1, pp, halves.layers, halves.pVias, work.pair.p);
            for (const Point& via : own) {
                const std::string why =
                    clearOf({via, via}, v.viaSize / 2, net, v.clearance, copper, {}, work.clearances, &fence);
                if (!why.empty()) return "a via: " + why;
            }
        }
    }
    for (const std::vector<Point>* own : {&halves.pVias, &halves.nVias})
        for (const Point& via : *own)
            if (AIGeom::viaMeetsArea(work.board, {via.first, via.second}, v.viaSize / 2, AIPcbMetrics::kTopLayer,
                                     AIPcbMetrics::kBottomLayer))
                return "a via: enters a rule area that bars vias";
    return {};
}

// Joins the loose ends to their pads and returns the parts where that did not succeed, empty when
// both ends are joined. An end whose halves swap sides is not tried.
std::string fanIns(Work& work, Halves& h, const Exit& exitA, const Exit& exitB) {
    const Values& v = work.v;
    const std::vector<AIGeom::Bounds> pb = pBoxes(work), nb = nBoxes(work);
    auto fanIn = [&](Point from, Point to, const std::string& net, const Polyline& other, const std::string& otherNet,
                     const std::vector<AIGeom::Bounds>& boxes, int layer) {
        const Fence& fence = layerFence(work, layer);
        // The whole other half is put on this layer, including any stretch beyond a via.
        return kneePath(from, to, v.halfTrack, net, v.clearance,
                        withLine(layerCopper(work, layer), other, otherNet, v.halfTrack), boxes, work.clearances,
                        &fence);
    };
    const std::string& p = work.pair.p;
    const std::string& n = work.pair.n;
    h.joinedA = !exitA.loose;
    h.joinedB = !exitB.loose;
    if (exitA.loose && !h.swapA) {
        const Polyline pFan = fanIn(work.a.cp, h.p.front(), p, h.n, n, pb, work.layerA);
        if (!pFan.empty()) {
            // The fan's last point is the half's first, so it is left out. N is then routed
            // against P with its fan, and h changes only when both fans exist, so an end is joined
            // with both halves or with neither.
            Polyline candP(pFan.begin(), pFan.end() - 1);
            candP.insert(candP.end(), h.p.begin(), h.p.end());
            const Polyline nFan = fanIn(work.a.cn, h.n.front(), n, candP, p, nb, work.layerA);
            if (!nFan.empty()) {
                h.p = std::move(candP);
                Polyline candN(nFan.begin(), nFan.end() - 1);
                candN.insert(candN.end(), h.n.begin(), h.n.end());
                h.n = std::move(candN);
                h.joinedA = true;
            }
        }
    }
    if (exitB.loose && !h.swapB) {
        const Polyline pFan = fanIn(work.b.cp, h.p.back(), p, h.n, n, pb, work.layerB);
        if (!pFan.empty()) {
            Polyline candP = h.p;
            // The fan runs from the pad to the half, so it is added in reverse, without the point
            // they share.
            candP.insert(candP.end(), pFan.rbegin() + 1, pFan.rend());
            const Polyline nFan = fanIn(work.b.cn, h.n.back(), n, candP, p, nb, work.layerB);
            if (!nFan.empty()) {
                h.p = std::move(candP);
                h.n.insert(h.n.end(), nFan.rbegin() + 1, nFan.rend());
                h.joinedB = true;
            }
        }
    }
    if (h.joinedA && h.joinedB) return {};
    const std::string& refA = work.partOf(work.a).ref;
    const std::string& refB = work.partOf(work.b).ref;
    std::string note = !h.joinedA && !h.joinedB ? refA + " and " + refB : (!h.joinedA ? refA : refB);
    if (h.swapA || h.swapB) note += " (its halves swap sides there: one crosses the other through vias)";
    return note;
}

} // namespace AIPcbPairs::detail

// Laying a list of pairs: each pair's stops (the parts its two nets meet, series parts
// included), their chain, and one hop between each two stops in a row, laid as two short
// direct tracks or as one centreline split into halves; then the pair's copper, report line
// and findings.

#include "route/diff_pairs_detail.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace AIPcbPairs::detail {

using AIBoardDefinition::Severity;

namespace {

// A place the pair passes through, with the P and N pad pairs it could connect there. For series
// parts, part is the one on the P net and the end names the other.
struct Stop {
    int part = -1;
    std::vector<End> ends;
};

// What one pair has laid so far.
struct PairState {
    double lenP = 0;
    double lenN = 0;
    int layerChanges = 0;
    // Grows by two for each hop whose halves both reach their pads at both ends.
    int joined = 0;
    std::vector<std::string> notes;
    // Also on the working board; they reach the result only if every hop succeeds.
    std::vector<AIPcbMetrics::Board::Trace> traces;
    std::vector<AIPcbMetrics::Board::Via> vias;
};

std::string pairName(const Pair& pair) { return pair.p + " / " + pair.n; }

AIBoardDefinition::Finding finding(const Pair& pair, const std::string& text, const std::string& fix,
                                   const std::string& code) {
    AIBoardDefinition::Finding f;
    f.level = Severity::Warning;
    f.subject = "pair:" + pair.p;
    f.text = text;
    f.fix = fix;
    f.code = code;
    return f;
}

// Writes the track twice: to the state for the result, and to the working board, where later hops
// and pairs find it as copper.
void layTrack(Work& work, PairState& state, int layer, const std::string& net, const Polyline& points) {
    AIPcbMetrics::Board::Trace t;
    t.layer = layer;
    t.net = net;
    t.points = points;
    t.width = work.pair.width;
    t.id = -1;
    state.traces.push_back(t);
    work.board.traces.push_back(t);
}

// The via spans top to bottom whatever two layers the hop uses, which is why halvesProblem tests
// it on all of them.
void layVia(Work& work, PairState& state, Point at, const std::string& net) {
    AIPcbMetrics::Board::Via v;
    v.x = at.first;
    v.y = at.second;
    v.net = net;
    v.size = work.v.viaSize;
    v.drill = work.v.viaDrill;
    v.fromLayer = AIPcbMetrics::kTopLayer;
    v.toLayer = AIPcbMetrics::kBottomLayer;
    v.viaText = "route";
    v.id = -1;
    state.vias.push_back(v);
    work.board.vias.push_back(v);
}

// A short hop's track between two pad centres: straight when the pads line up on an axis or
// a diagonal, else two 45-degree knees, then two right-angle knees; the shortest clear one.
Polyline directHalf(Point a, Point b, double halfWidth, const std::string& net, double clearance,
                    const std::vector<Copper>& copper, const std::vector<AIGeom::Bounds>& boxes,
                    const ClearanceMap& clearances, const Fence& fence) {
    const double dx = std::fabs(b.first - a.first), dy = std::fabs(b.second - a.second);
    const double sx = b.first - a.first >= 0 ? 1 : -1, sy = b.second - a.second >= 0 ? 1 : -1;
    std::vector<Polyline> candidates;
    if (dx < 1e-6 || dy < 1e-6 || std::fabs(dx - dy) < 1e-6) candidates.push_back({a, b});
    // The diagonal covers the smaller distance, the straight part the rest. From (0,0) to (5,2)
    // the knees are (3,0), straight first, and (2,2), diagonal first; sx and sy mirror this for
    // the other directions.
    if (dx > dy) {
        candidates.push_back({a, {b.first - sx * dy, a.second}, b});
        candidates.push_back({a, {a.first + sx * dy, b.second}, b});
    } else {
        candidates.push_back({a, {a.first, b.second - sy * dx}, b});
        candidates.push_back({a, {b.first, a.second + sy * dx}, b});
    }
    candidates.push_back({a, {b.first, a.second}, b});
    candidates.push_back({a, {a.first, b.second}, b});
    return shortestClear(candidates, halfWidth, net, clearance, copper, boxes, clearances, &fence);
}

// The two short tracks of a hop whose ends lie close on one layer; false when either is missing.
bool shortHop(Work& work, PairState& state) {
    const Values& v = work.v;
    const std::vector<Copper>& copper = layerCopper(work, work.layerA);
    const Fence& fence = layerFence(work, work.layerA);
    const std::vector<AIGeom::Bounds> pb = {padBoxOf(work.partOf(work.a), work.pPadOf(work.a)),
                                            padBoxOf(work.partOf(work.b), work.pPadOf(work.b))};
    const Polyline pt =
        directHalf(work.a.cp, work.b.cp, v.halfTrack, work.pair.p, v.clearance, copper, pb, work.clearances, fence);
    if (pt.empty()) return false;
    const std::vector<AIGeom::Bounds> nb = {padBoxOf(work.nPartOf(work.a), work.nPadOf(work.a)),
                                            padBoxOf(work.nPartOf(work.b), work.nPadOf(work.b))};
    // N is searched with P's new track already among the copper, so the two cannot be chosen on
    // top of each other.
    const Polyline nt = directHalf(work.a.cn, work.b.cn, v.halfTrack, work.pair.n, v.clearance,
                                   withLine(copper, pt, work.pair.p, v.halfTrack), nb, work.clearances, fence);
    if (nt.empty()) return false;
    // Nothing is laid until both tracks exist, so a failed short hop leaves board and state
    // untouched and layPair can go on to the centreline.
    layTrack(work, state, work.layerA, work.pair.p, pt);
    layTrack(work, state, work.layerA, work.pair.n, nt);
    state.lenP += length(pt);
    state.lenN += length(nt);
    state.joined += 2;
    return true;
}

// A hop through the grid router; empty when laid, else the reason it failed.
std::string centrelineHop(Work& work, PairState& state) {
    const Values& v = work.v;
    // Each end is given the other's midpoint as the place to head for, and the copper of its own
    // layer.
    const std::vector<Exit> exitsA = exitsFor(work, work.a, work.b.mid, layerCopper(work, work.layerA), work.layerA);
    const std::vector<Exit> exitsB = exitsFor(work, work.b, work.a.mid, layerCopper(work, work.layerB), work.layerB);
    if (work.debug) {
        const Exit& x = exitsA.front();
        const Exit& y = exitsB.front();
        std::fprintf(stderr,
                     "[pair] %s: %s cp (%.3f, %.3f) cn (%.3f, %.3f) at (%.3f, %.3f)%s -> %s cp (%.3f, %.3f) cn (%.3f, "
                     "%.3f) at (%.3f, %.3f)%s\n",
                     work.pair.p.c_str(), work.partOf(work.a).ref.c_str(), work.a.cp.first, work.a.cp.second,
                     work.a.cn.first, work.a.cn.second, x.at.first, x.at.second, x.loose ? " loose" : "",
                     work.partOf(work.b).ref.c_str(), work.b.cp.first, work.b.cp.second, work.b.cn.first,
                     work.b.cn.second, y.at.first, y.at.second, y.loose ? " loose" : "");
    }
    bool ran = false;
    Centreline line = findCentreline(work, exitsA, exitsB, ran);
    if (!ran) return "its ends share no layer and the board has one copper layer";
    if (!line.ok) return line.reason;
    Joined joined;
    // Has to run before the exits are copied below, since it may shift them.
    const std::string point = cleanUp(line, v.centreWidth, joined);
    if (!point.empty()) return point;
    // Copies, because makeHalves may mark an end loose, and fanIns must see that mark.
    Exit exitA = line.exitA, exitB = line.exitB;
    Halves h = makeHalves(work, joined, line.layers, exitA, exitB);
    // Tested before the fan-ins, which are then searched against halves known to be clear.
    const std::string problem = halvesProblem(work, h.p, h.n, h);
    if (!problem.empty()) return "split into two tracks it breaks clearance: " + problem;
    const std::string note = fanIns(work, h, exitA, exitB);
    // A note does not fail the hop: its tracks are still laid, but stop short of the pads at the
    // named end and are not counted as joined.
    if (note.empty())
        state.joined += 2;
    else
        state.notes.push_back(note);

    // Length match within the hop: bumps on the shorter half, standing away from the other.
    double lenP = length(h.p), lenN = length(h.n);
    const double diff = std::fabs(lenP - lenN);
    // Each hop is tuned once its difference passes half the pair's limit. The halves already
    // include their fan-ins here, so these count in the lengths.
    if (diff > work.pair.skewLimit / 2) {
        const bool pShort = lenP < lenN;
        double left = 0;
        // The side has the same sign as the half's own offset from the centreline, so the bumps
        // grow outwards.
        const Polyline longer = lengthen(pShort ? h.p : h.n, diff, std::max(work.pair.width + work.pair.gap, 0.3),
                                         pShort ? h.side : -h.side, left);
        // Kept only when it is clear and brings the halves closer: a bump may gain more than the
        // difference it is meant to close.
        const double closer = std::fabs(length(longer) - (pShort ? lenN : lenP));
        // With P at 20 and N at 21, a P of 21.3 is 0.3 off and goes on to the clearance test; one
        // of 22.4 is 1.4 off, worse than the 1 before, and is dropped.
        if (closer < diff) {
            const std::string why =
                pShort ? halvesProblem(work, longer, h.n, h) : halvesProblem(work, h.p, longer, h);
            if (why.empty()) (pShort ? h.p : h.n) = longer;
        }
        // Measured again, as the longer version may or may not have been taken.
        lenP = length(h.p);
        lenN = length(h.n);
    }
    state.lenP += lenP;
    state.lenN += lenN;

    // Split anew, since fan-ins and bumps have changed the points since the clearance check.
    const std::vector<Polyline> pp = splitAtVias(h.p, h.pVias);
    const std::vector<Polyline> np = splitAtVias(h.n, h.nVias);
    for (std::size_t i = 0; i < h.layers.size() && i < pp.size() && i < np.size(); ++i) {
        layTrack(work, state, h.layers[i], work.pair.p, pp[i]);
        layTrack(work, state, h.layers[i], work.pair.n, np[i]);
    }
    for (std::size_t k = 0; k < h.pVias.size(); ++k) {
        layVia(work, state, h.pVias[k], work.pair.p);
        if (k < h.nVias.size()) layVia(work, state, h.nVias[k], work.pair.n);
    }
    // One change per pair of vias, so the count follows P's vias alone.
    state.layerChanges += static_cast<int>(h.pVias.size());
    return {};
}

// Finds two kinds of stop: parts that carry both nets, and pairs of series parts with one net
// each. The order found is not the route's order; chainOf sets that.
std::vector<Stop> stopsOf(const AIPcbMetrics::Board& board, const Pair& pair) {
    std::vector<Stop> stops;
    for (int pi = 0; pi < static_cast<int>(board.parts.size()); ++pi) {
        const AIPcbMetrics::Part& part = board.parts[pi];
        Stop stop;
        stop.part = pi;
        for (int a = 0; a < static_cast<int>(part.pads.size()); ++a) {
            // Every P pad makes an end of its own with the nearest N pad on the part, so a part
            // with several P pads offers several ends and layPair picks per hop. Two P pads may
            // share one N pad.
            if (part.pads[a].net != pair.p) continue;
            const Point cp = AIPcbMetrics::padCentre(part, part.pads[a]);
            int best = -1;
            double bestD = 0;
            for (int b = 0; b < static_cast<int>(part.pads.size()); ++b) {
                if (part.pads[b].net != pair.n) continue;
                const double d = dist(cp, AIPcbMetrics::padCentre(part, part.pads[b]));
                if (best < 0 || d < bestD) {
                    best = b;
                    bestD = d;
                }
            }
            // The -1 says that both pads are on this one part.
            if (best >= 0) stop.ends.push_back(endOf(board, pi, a, -1, best));
        }
        if (!stop.ends.empty()) stops.push_back(std::move(stop));
    }

    // Series parts: one part on each net of the pair, of one footprint, close together.
    struct One {
        int part = -1;
        int pad = -1;
        std::set<std::string> others;
    };
    // Collects parts with exactly one pad on the first net, none on the second and at least one
    // pad on some other net. Parts that carry both nets are left to the loop above.
    auto singles = [&](const std::string& on, const std::string& off) {
        std::vector<One> out;
        for (int pi = 0; pi < static_cast<int>(board.parts.size()); ++pi) {
            const AIPcbMetrics::Part& part = board.parts[pi];
            if (part.pads.size() < 2) continue;
            One one;
            one.part = pi;
            int count = 0;
            bool offNet = false;
            for (int k = 0; k < static_cast<int>(part.pads.size()); ++k) {
                const std::string& net = part.pads[k].net;
                if (net == on) {
                    ++count;
                    one.pad = k;
                } else if (net == off) {
                    offNet = true;
                } else if (!net.empty()) {
                    one.others.insert(net);
                }
            }
            if (count == 1 && !offNet && !one.others.empty()) out.push_back(std::move(one));
        }
        return out;
    };
    const std::vector<One> ps = singles(pair.p, pair.n), ns = singles(pair.n, pair.p);
    struct Match {
        double distance = 0;
        int p = 0; // index into ps
        int n = 0; // index into ns
    };
    std::vector<Match> matches;
    for (int i = 0; i < static_cast<int>(ps.size()); ++i)
        for (int k = 0; k < static_cast<int>(ns.size()); ++k) {
            const AIPcbMetrics::Part& a = board.parts[ps[i].part];
            const AIPcbMetrics::Part& b = board.parts[ns[k].part];
            if (a.footprint != b.footprint) continue;
            bool shared = false;
            for (const std::string& net : ps[i].others) shared = shared || ns[k].others.count(net) > 0;
            // A further net in common, such as ground, means that both parts tie the lines to one
            // place instead of passing them on, so they are no series stop.
            if (shared) continue;
            const double d = dist(AIPcbMetrics::padCentre(a, a.pads[ps[i].pad]),
                                  AIPcbMetrics::padCentre(b, b.pads[ns[k].pad]));
            // Pad centres more than 4.0 apart are not taken as belonging together.
            if (d <= 4.0) matches.push_back({d, i, k});
        }
    // Closest matches are taken first and each part is used once. With P0-N0 at 1.0, P0-N1 at 1.5
    // and P1-N1 at 2.0, the first and last are kept. The stable sort leaves equal distances in
    // board order.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const Match& x, const Match& y) { return x.distance < y.distance; });
    std::set<int> takenP, takenN;
    for (const Match& m : matches) {
        if (takenP.count(m.p) || takenN.count(m.n)) continue;
        takenP.insert(m.p);
        takenN.insert(m.n);
        Stop stop;
        stop.part = ps[m.p].part;
        stop.ends.push_back(endOf(board, ps[m.p].part, ps[m.p].pad, ns[m.n].part, ns[m.n].pad));
        stops.push_back(std::move(stop));
    }
    return stops;
}

// Orders the stops by going from each to the nearest one not yet used, starting at the first
// connector, or at the first stop if there is none. The list must not be empty, as stops[first] is
// read unchecked; layPair asks for at least two.
std::vector<Stop> chainOf(const AIPcbMetrics::Board& board, const std::vector<Stop>& stops) {
    auto position = [&](const Stop& s) {
        const AIPcbMetrics::Part& part = board.parts[s.part];
        Point p{part.x, part.y};
        // Two series parts count as one place, halfway between them.
        if (s.ends.front().otherPart >= 0) {
            const AIPcbMetrics::Part& other = board.parts[s.ends.front().otherPart];
            p = {(part.x + other.x) / 2, (part.y + other.y) / 2};
        }
        return p;
    };
    std::size_t first = 0;
    for (std::size_t i = 0; i < stops.size(); ++i)
        if (AIPcbMetrics::isConnector(board.parts[stops[i].part])) {
            first = i;
            break;
        }
    std::vector<char> used(stops.size(), 0);
    std::vector<Stop> chain = {stops[first]};
    used[first] = 1;
    while (chain.size() < stops.size()) {
        const Point last = position(chain.back());
        int best = -1;
        double bestD = 0;
        for (std::size_t i = 0; i < stops.size(); ++i) {
            if (used[i]) continue;
            const double d = dist(last, position(stops[i]));
            // The first unused stop is taken at any distance, so best is set whenever the loop
            // runs.
            if (best < 0 || d < bestD) {
                best = static_cast<int>(i);
                bestD = d;
            }
        }
        used[best] = 1;
        chain.push_back(stops[best]);
    }
    return chain;
}

// Lays the pair completely or not at all: each refusal goes to notLaid, and a hop that fails also
// undoes the hops before it and adds a finding.
void layPair(Work& work, const Pair& pair, Result& result) {
    auto notLaid = [&](const std::string& reason) { result.notLaid.push_back(pairName(pair) + ": " + reason); };
    // A gap or spacing of zero is accepted, a width of zero is not; isfinite turns away NaN and
    // infinity.
    if (pair.p.empty() || pair.n.empty() || pair.p == pair.n || !std::isfinite(pair.width) || !(pair.width > 0) ||
        !std::isfinite(pair.gap) || !(pair.gap >= 0) || !std::isfinite(pair.spacing) || !(pair.spacing >= 0)) {
        notLaid("its nets, width, gap or spacing are not usable");
        return;
    }
    // Also what lets the undo below remove traces by net name: none of them were there before this
    // call.
    for (const AIPcbMetrics::Board::Trace& t : work.board.traces)
        if (t.net == pair.p || t.net == pair.n) {
            notLaid("it already has copper (lay it fresh to pair it)");
            return;
        }
    const std::vector<Stop> stops = stopsOf(work.board, pair);
    if (stops.size() < 2) {
        notLaid("its halves do not meet the same two parts");
        return;
    }
    const std::vector<Stop> chain = chainOf(work.board, stops);
    // The hop functions read the pair and its values from work, so both are set before the first
    // hop.
    work.pair = pair;
    work.v = valuesFor(pair, work.rules);

    PairState state;
    std::string reason;
    for (std::size_t hop = 0; hop + 1 < chain.size() && reason.empty(); ++hop) {
        const Stop& sa = chain[hop];
        const Stop& sb = chain[hop + 1];
        int ia = 0, ib = 0;
        double best = -1;
        // The two ends whose midpoints are closest are used. The choice is made for each hop, so a
        // stop in the middle may be entered at one pad pair and left at another.
        for (std::size_t i = 0; i < sa.ends.size(); ++i)
            for (std::size_t k = 0; k < sb.ends.size(); ++k) {
                const double d = dist(sa.ends[i].mid, sb.ends[k].mid);
                if (best < 0 || d < best) {
                    best = d;
                    ia = static_cast<int>(i);
                    ib = static_cast<int>(k);
                }
            }
        work.a = sa.ends[ia];
        work.b = sb.ends[ib];
        const AIPcbMetrics::Part& pa = work.partOf(work.a);
        const AIPcbMetrics::Part& pb = work.partOf(work.b);
        const bool thA = work.pPadOf(work.a).throughHole, thB = work.pPadOf(work.b).throughHole;
        // A through-hole pad can be reached on either side, so it takes the layer of the other
        // end. A through-hole A and a surface-mounted B on the bottom both use the bottom; with
        // surface pads on opposite sides, shareLayer is false and each end keeps its own layer.
        work.layerA = thA && !thB ? pb.layer : pa.layer;
        work.shareLayer = thB || pb.layer == work.layerA;
        work.layerB = work.shareLayer ? work.layerA : pb.layer;
        // The previous hop added tracks and the ends are new, so what was cached for it no longer
        // fits.
        work.copperCache.clear();
        work.fenceCache.clear();
        // Midpoints up to 6.0 apart are tried as two direct tracks first; if either is missing,
        // the hop falls through to the router.
        if (work.shareLayer && dist(work.a.mid, work.b.mid) <= 6.0 && shortHop(work, state)) continue;
        reason = centrelineHop(work, state);
    }

    // Earlier hops of this pair are already on the working board and would block later pairs, so
    // they are taken off again. The result has not received any of them yet.
    if (!reason.empty()) {
        auto ofPair = [&](const std::string& net) { return net == pair.p || net == pair.n; };
        auto& traces = work.board.traces;
        traces.erase(std::remove_if(traces.begin(), traces.end(), [&](const auto& t) { return ofPair(t.net); }),
                     traces.end());
        auto& vias = work.board.vias;
        vias.erase(std::remove_if(vias.begin(), vias.end(), [&](const auto& v) { return ofPair(v.net); }), vias.end());
        notLaid(reason);
        result.findings.push_back(finding(pair, pairName(pair) + " routed as two separate nets: " + reason,
                                          "give the pair a clear run on one layer between its two parts (placement), "
                                          "or route it by hand",
                                          "pairs: not laid as a pair"));
        return;
    }
    result.traces.insert(result.traces.end(), state.traces.begin(), state.traces.end());
    result.vias.insert(result.vias.end(), state.vias.begin(), state.vias.end());
    result.routed += state.joined;
    // Taken over the whole chain, so hops can even each other out: P longer by 0.3 in one hop and
    // N by 0.2 in the next leaves 0.1.
    const double skew = std::fabs(state.lenP - state.lenN);
    std::string line = pairName(pair) + ": " + mm(std::min(state.lenP, state.lenN), 1) + " mm side by side, " +
                       mm(pair.width, 2) + " mm wide, " + mm(pair.gap, 2) + " mm gap (" + pair.basis + "), skew " +
                       mm(skew, 2) + " mm";
    if (state.layerChanges >= 1)
        line += "; changes layer " + std::to_string(state.layerChanges) +
                " time(s), each through two vias side by side";
    // With several notes, the line names the first one.
    if (!state.notes.empty())
        line += "; at " + state.notes.front() + " each half joins the pair on its own, by the router";
    result.laid.push_back(line);
    // The pair stays laid; this adds a warning. The small margin keeps rounding from raising it
    // exactly at the limit.
    if (skew > pair.skewLimit + 1e-6)
        result.findings.push_back(finding(pair,
                                          pairName(pair) + " laid as a pair, but " + mm(skew, 2) +
                                              " mm out of length (limit " + mm(pair.skewLimit, 2) +
                                              "): no room for the bumps that would match it",
                                          "give the shorter half a straight run to tune on", "pairs: skew"));
}

} // namespace

// One Work serves all the pairs in the order given, so tracks of earlier pairs are copper that
// later ones have to avoid, and another order can give another result.
Result routeOnce(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                 const AIPcbRules::Rules& rules, const std::vector<Pair>& pairs, const std::string& style,
                 const AIPcbRouter::Progress& progress, double searchS, std::int64_t cells,
                 const AIPcbRouter::Deadline& deadline) {
    Result result;
    Work work(board, definition, rules, style);
    work.progress = progress;
    work.searchS = searchS;
    work.searchCells = cells;
    work.deadline = deadline;
    for (const Pair& pair : pairs) layPair(work, pair, result);
    // Read after the loop, since work holds the count for all the pairs together.
    result.expanded = work.expanded;
    return result;
}

} // namespace AIPcbPairs::detail

// Whole-net length matching of laid pairs after the other nets are routed: single bumps on
// the shorter net's pair track, each checked for clearance, until the nets are within a
// quarter of the pair's skew limit.

#include "route/diff_pairs_detail.h"

#include <algorithm>
#include <cmath>

namespace AIPcbPairs {

namespace {

using AIBoardDefinition::Severity;
using namespace detail;

// Closes the length gap between a pair's two nets by inserting trapezoidal detours into the
// shorter net's longest laid track. Net lengths are summed from the board, while the track to
// reshape is picked from result.traces; the same polyline is then looked up on the board, so an
// accepted change is written to both. The bumps are built on a local copy of the points, and each
// one's gain is taken off the remaining gap before the next is tried. Pairs are handled in turn,
// so a later pair is checked against a board that already carries the earlier bumps.
constexpr double kGain = 0.8284271247461903;

// The longest track of the net in the list (the first among equals); -1 when it has none.
int pairTrack(const std::vector<AIPcbMetrics::Board::Trace>& traces, const std::string& net) {
    int best = -1;
    double bestLength = 0;
    for (int i = 0; i < static_cast<int>(traces.size()); ++i) {
        if (traces[i].net != net) continue;
        const double l = length(traces[i].points);
        // Testing best first lets a zero-length track be chosen when the net has no other, and the
        // strict comparison keeps the earlier of two equal tracks.
        if (best < 0 || l > bestLength) {
            best = i;
            bestLength = l;
        }
    }
    return best;
}

double netLength(const AIPcbMetrics::Board& board, const std::string& net) {
    // Traces on any layer count, but vias add nothing to the length.
    double total = 0;
    for (const AIPcbMetrics::Board::Trace& t : board.traces)
        if (t.net == net) total += length(t.points);
    return total;
}

// The board's own cutouts, for a board handed in without its definition.
AIBoardDefinition::Definition definitionOf(const AIPcbMetrics::Board& board) {
    AIBoardDefinition::Definition def;
    for (const AIPcbMetrics::Cutout& c : board.cutouts) {
        AIBoardDefinition::Cutout cut;
        cut.id = c.name;
        for (const Point& p : c.ring) cut.ring.push_back({p.first, p.second});
        def.cutouts.push_back(std::move(cut));
    }
    return def;
}

} // namespace

int retune(AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules, const std::vector<Pair>& pairs,
           Result& result) {
    const ClearanceMap clearances = clearanceMap(board, rules);
    const AIBoardDefinition::Definition definition = definitionOf(board);
    int count = 0;
    for (const Pair& pair : pairs) {
        const int tp = pairTrack(result.traces, pair.p), tn = pairTrack(result.traces, pair.n);
        if (tp < 0 || tn < 0) continue;
        const double lp = netLength(board, pair.p), ln = netLength(board, pair.n);
        const double first = std::fabs(lp - ln);
        if (first <= 0.5 * pair.skewLimit) continue;
        const std::string& s = lp < ln ? pair.p : pair.n;
        const AIPcbMetrics::Board::Trace track = result.traces[lp < ln ? tp : tn];
        const AIPcbMetrics::Board::Trace& partner = result.traces[lp < ln ? tn : tp];
        const std::string name = pair.p + " / " + pair.n;
        auto wholeNetFinding = [&](const std::string& text) {
            AIBoardDefinition::Finding f;
            f.level = Severity::Warning;
            f.subject = "pair:" + pair.p;
            f.code = "pairs: whole-net skew";
            f.text = text;
            f.fix = "give the pair's straight run room on its outer side, or shorten the longer fan-in";
            result.findings.push_back(f);
        };
        const std::string head = name + " still differ by ";
        if (track.points.size() < 2 || partner.points.empty()) {
            const std::string why = track.points.size() < 2
                                        ? "the pair track of " + s + " has fewer than two points"
                                        : "the pair track of " + partner.net + " has no points";
            wholeNetFinding(head + mm(first, 2) + " mm as whole nets (the fan-ins the router laid): " + why);
            continue;
        }

        const Polyline& t = track.points;
        const std::size_t k = (t.size() - 1) / 2;
        const Point m = scale(add(t[k], t[k + 1]), 0.5);
        Point q = partner.points.front();
        for (const Point& x : partner.points)
            if (dist(x, m) < dist(q, m)) q = x;
        // The middle segment stands for the whole track: with four points k is 1, the segment from
        // t[1] to t[2]. A positive cross product puts the partner on the left, where v points
        // below, so side -1 is tried first and the bump grows away from the partner. The partner's
        // side is the fallback.
        const int sideA = cross(sub(t[k + 1], t[k]), sub(q, m)) > 0 ? -1 : 1;
        const int sides[2] = {sideA, -sideA};

        const double c = std::max(rules.classFor(s).clearanceMm, rules.fab.spaceMm);
        std::string reason = "no straight run of 2 mm or more for a bump";
        const std::vector<Copper> copper = copperOn(board, track.layer);
        const Fence fence = fenceFor(board, definition, rules.fab.edgeMm, track.layer);
        Polyline work = t;
        const double hw = track.width / 2;
        double current = first;
        const double heights[2] = {std::max(pair.width + pair.gap, 0.3), 0.3};
        while (current > 0.25 * pair.skewLimit) {
            bool placed = false;
            for (double h : heights) {
                if (placed) break;
                // A bump replaces 3h of straight track with two diagonals of h times the root of 2
                // and a flat of h, hence the gain of 0.828h. It may overshoot by a quarter of the
                // limit at most: with a limit of 0.2 and 0.2 mm missing, h = 0.3 gains 0.249, is
                // accepted, and leaves -0.049.
                if (kGain * h > current + 0.25 * pair.skewLimit) continue;
                std::vector<std::size_t> runs;
                // The first and last segments are left out, so the track's ends keep their place
                // and direction; that takes at least four points.
                if (work.size() >= 4)
                    for (std::size_t i = 1; i + 2 < work.size(); ++i)
                        if (dist(work[i], work[i + 1]) >= std::max(5 * h, 2.0)) runs.push_back(i);
                std::stable_sort(runs.begin(), runs.end(), [&](std::size_t x, std::size_t y) {
                    return dist(work[x], work[x + 1]) > dist(work[y], work[y + 1]);
                });
                for (std::size_t i : runs) {
                    if (placed) break;
                    const Point p = work[i], r = work[i + 1];
                    const double l = dist(p, r);
                    const Point u = scale(sub(r, p), 1 / l);
                    const Point v{-u.second, u.first};
                    // The bump starts at step * h, spans 3h and leaves at least h before r. With h
                    // = 0.3 on a 2 mm run, steps 1 and 2 fit, while step 3 would need 2.1 mm.
                    for (int step = 1; !placed && step * h + 4 * h <= l; ++step) {
                        const double j = step * h;
                        for (int side : sides) {
                            const Polyline trial = {p,
                                                    add(p, scale(u, j)),
                                                    add(add(p, scale(u, j + h)), scale(v, side * h)),
                                                    add(add(p, scale(u, j + 2 * h)), scale(v, side * h)),
                                                    add(p, scale(u, j + 3 * h)),
                                                    r};
                            const std::string why = clearOf(trial, hw, s, c, copper, {}, clearances, &fence);
                            if (!why.empty()) {
                                reason = why;
                                continue;
                            }
                            // Both p and r are already in work, so only the four inner points go
                            // in. The insertion makes the later indexes in runs stale; placed
                            // therefore ends the search, and the next round gathers the runs
                            // afresh.
                            work.insert(work.begin() + static_cast<std::ptrdiff_t>(i) + 1, trial.begin() + 1,
                                        trial.end() - 1);
                            current -= kGain * h;
                            placed = true;
                            break;
                        }
                    }
                }
            }
            // Nothing changed in this round, so another would repeat the same failed tries.
            if (!placed) break;
        }
        const bool bumped = current < first - 1e-6;
        if (bumped) {
            for (AIPcbMetrics::Board::Trace& b : board.traces)
                if (b.net == track.net && b.layer == track.layer && b.points == track.points) {
                    b.points = work;
                    break;
                }
            result.traces[lp < ln ? tp : tn].points = work;
            std::string line = name + ": whole nets matched after routing, " + mm(first - current, 2) + " mm added to " + s;
            if (current > 0.5 * pair.skewLimit) line += " (" + mm(current, 2) + " mm still apart)";
            result.laid.push_back(line);
            ++count;
        }
        // The same half-limit threshold that admitted the pair decides the warning, so a gap left
        // between a quarter and a half of the limit is accepted silently.
        if (current > 0.5 * pair.skewLimit) {
            std::string text = head + mm(current, 2) + " mm as whole nets (the fan-ins the router laid";
            if (bumped) text += ", after " + mm(first - current, 2) + " mm of bumps";
            text += "): ";
            text += bumped ? "no more room for bumps" : reason;
            wholeNetFinding(text);
        }
    }
    return count;
}

} // namespace AIPcbPairs

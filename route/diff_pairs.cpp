// The choice of a board's differential pairs and the laying of a list of pairs with retries.

#include "route/diff_pairs_detail.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace AIPcbPairs {

// Works out which net pairs of a board are differential and with what width, gap and skew limit,
// then lays a list of such pairs one at a time. The laying runs on a private copy of the board
// that gains each pair's copper, so list order decides who gets the room first. detail::routeOnce
// does a single attempt; route adds the retries, the limits and the stop. The running result is
// also state: its expanded count and stopped flag decide whether the next search may start.
std::vector<Pair> pairsFor(const AIPcbRoles::Analysis& reading, const AIPcbRules::Rules& rules) {
    std::map<std::string, double> skew;
    for (const AIPcbRoles::Constraint& c : reading.constraints)
        if (c.kind == "pair_skew") skew[c.block] = c.limitMm;
    std::vector<Pair> out;
    for (const AIPcbRoles::Block& block : reading.blocks) {
        // Exactly two nets are required, which makes nets[0] and nets[1] valid below.
        if ((block.kind != "usb" && block.kind != "diff_pair") || block.nets.size() != 2) continue;
        Pair pair;
        pair.p = block.nets[0];
        pair.n = block.nets[1];
        const AIPcbRules::NetClass& cls = rules.classFor(pair.p);
        // Raised to the fab's least width, as every other track is.
        pair.width = std::max(cls.trackMm, rules.fab.trackMm);
        auto req = rules.requirements.find(pair.p);
        if (req != rules.requirements.end() && req->second.gapMm > 0) {
            pair.gap = req->second.gapMm;
            pair.basis = "gap for " + detail::mm(req->second.diffImpedanceOhm, 0) + " ohm differential (IPC-2141A)";
        } else {
            // Without a stated gap the track width is used, unless the clearance is larger: width
            // 0.2 and clearance 0.15 give 0.2.
            pair.gap = std::max(pair.width, cls.clearanceMm);
            pair.basis = "gap one track width \xE2\x80\x94 no impedance stated, none claimed";
        }
        // The halves are two nets: at least the clearance they keep from each other.
        pair.gap = std::max({pair.gap, cls.clearanceMm, rules.classFor(pair.n).clearanceMm, rules.fab.spaceMm});
        auto limit = skew.find(block.id);
        pair.skewLimit = limit != skew.end() ? limit->second : 2.5;
        pair.spacing = 0;
        out.push_back(pair);
    }
    return out;
}

std::vector<Pair> pairsFor(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules) {
    return pairsFor(AIPcbRoles::analyse(board), rules);
}

Result route(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
             const AIPcbRules::Rules& rules, const std::vector<Pair>& pairs, const std::string& style) {
    return route(board, definition, rules, pairs, style, Limits{});
}

Result route(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
             const AIPcbRules::Rules& rules, const std::vector<Pair>& pairs, const std::string& style,
             const Limits& limits) {
    static const double kSpacing[3] = {0, 0.1, 0.25};
    const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge(definition, board);
    const bool counted = limits.cells > 0;
    // Under a count the clock is not read at all, so the machine's speed does not decide where the
    // pass ends.
    const auto started = counted ? std::chrono::steady_clock::time_point{} : std::chrono::steady_clock::now();
    Result result;
    // Seconds or, under a count, cells left.
    const auto left = [&] {
        if (counted) return static_cast<double>(limits.cells - result.expanded);
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // A budget of 0 or less becomes 1e300, which leaves the deadline as the only bound. With a
        // budget of 30 s, 12 s spent and 10 s to the deadline, 10 is returned.
        return std::min(limits.budgetS > 0 ? limits.budgetS - spent : 1e300, limits.deadline.leftS());
    };
    AIPcbRouter::Progress poll;
    if (limits.progress)
        poll = [&](const AIPcbRouter::Frame& f) {
            AIPcbRouter::Frame frame;
            frame.stage = "pairs";
            frame.fraction = f.fraction;
            frame.text = f.text;
            // A stop is final: after the first false the callback is not asked again and every
            // later poll answers false.
            if (!result.stopped && !limits.progress(frame)) result.stopped = true;
            return !result.stopped;
        };
    AIPcbMetrics::Board work = board;
    for (const Pair& pair : pairs) {
        if (!result.stopped && poll) {
            AIPcbRouter::Frame frame;
            frame.text = "laying " + pair.p + " / " + pair.n;
            poll(frame);
        }
        // The loop goes on after a stop or an exhausted limit, so each remaining pair still gets a
        // line saying why it was not laid.
        if (result.stopped || !(left() > 0)) {
            result.notLaid.push_back(pair.p + " / " + pair.n + ": not laid (" +
                                     (result.stopped ? "stopped"
                                      : counted      ? "the pair pass's count ran out"
                                                     : "the pair pass ran out of time") +
                                     ")");
            continue;
        }
        Result kept;
        for (int k = 0; k < 3; ++k) {
            Pair tried = pair;
            // Added to the spacing the caller set, not put in its place.
            tried.spacing += kSpacing[k];
            // Under a count the search gets all the cells left. On the clock it gets at most 8 s,
            // or less if less remains, so one hard pair cannot use up a long budget.
            Result r =
                counted ? detail::routeOnce(work, edged, rules, {tried}, style, poll, 0, limits.cells - result.expanded)
                        : detail::routeOnce(work, edged, rules, {tried}, style, poll, std::min(8.0, left()), 0,
                                            limits.deadline);
            // Failed attempts count too, and this must come before the next left() or search,
            // since both subtract it from the limit.
            result.expanded += r.expanded;
            // Whatever the interrupted attempt returned is thrown away, even a laid pair.
            if (result.stopped) {
                kept = Result();
                kept.notLaid.push_back(pair.p + " / " + pair.n + ": not laid (stopped)");
                break;
            }
            if (!r.laid.empty()) {
                if (kSpacing[k] > 0)
                    r.laid.back() += " (its centreline kept " + detail::mm(kSpacing[k], 2) +
                                     " mm further from its neighbours)";
                kept = std::move(r);
                break;
            }
            // The retry hangs on this wording in the first line from routeOnce; if the text there
            // changes, the wider spacings are no longer tried. Other failures end the attempts at
            // once.
            const bool retry = !r.notLaid.empty() && r.notLaid.front().find("breaks clearance") != std::string::npos;
            // Kept even on failure, so the last attempt's reasons reach the result. r is moved
            // from here, which is why retry is worked out first.
            kept = std::move(r);
            if (!retry || !(left() > 0)) break;
        }
        result.traces.insert(result.traces.end(), kept.traces.begin(), kept.traces.end());
        result.vias.insert(result.vias.end(), kept.vias.begin(), kept.vias.end());
        result.laid.insert(result.laid.end(), kept.laid.begin(), kept.laid.end());
        result.notLaid.insert(result.notLaid.end(), kept.notLaid.begin(), kept.notLaid.end());
        result.findings.insert(result.findings.end(), kept.findings.begin(), kept.findings.end());
        result.routed += kept.routed;
        // Later pairs must meet this copper on the working board; the caller's board stays
        // unchanged.
        work.traces.insert(work.traces.end(), kept.traces.begin(), kept.traces.end());
        work.vias.insert(work.vias.end(), kept.vias.begin(), kept.vias.end());
    }
    return result;
}

} // namespace AIPcbPairs

// The choice of a board's differential pairs and the laying of a list of pairs with retries.

#include "route/diff_pairs_detail.h"

#include <algorithm>
#include <map>

namespace AIPcbPairs {

std::vector<Pair> pairsFor(const AIPcbRoles::Analysis& reading, const AIPcbRules::Rules& rules) {
    std::map<std::string, double> skew;
    for (const AIPcbRoles::Constraint& c : reading.constraints)
        if (c.kind == "pair_skew") skew[c.block] = c.limitMm;
    std::vector<Pair> out;
    for (const AIPcbRoles::Block& block : reading.blocks) {
        if ((block.kind != "usb" && block.kind != "diff_pair") || block.nets.size() != 2) continue;
        Pair pair;
        pair.p = block.nets[0];
        pair.n = block.nets[1];
        const AIPcbRules::NetClass& cls = rules.classFor(pair.p);
        pair.width = cls.trackMm;
        auto req = rules.requirements.find(pair.p);
        if (req != rules.requirements.end() && req->second.gapMm > 0) {
            pair.gap = req->second.gapMm;
            pair.basis = "gap for " + detail::mm(req->second.diffImpedanceOhm, 0) + " ohm differential (IPC-2141A)";
        } else {
            pair.gap = std::max(cls.trackMm, cls.clearanceMm);
            pair.basis = "gap one track width \xE2\x80\x94 no impedance stated, none claimed";
        }
        pair.gap = std::max(pair.gap, cls.clearanceMm);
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
    static const double kSpacing[3] = {0, 0.1, 0.25};
    Result result;
    AIPcbMetrics::Board work = board;
    for (const Pair& pair : pairs) {
        Result kept;
        for (int k = 0; k < 3; ++k) {
            Pair tried = pair;
            tried.spacing += kSpacing[k];
            Result r = detail::routeOnce(work, definition, rules, {tried}, style);
            if (!r.laid.empty()) {
                if (kSpacing[k] > 0)
                    r.laid.back() += " (its centreline kept " + detail::mm(kSpacing[k], 2) +
                                     " mm further from its neighbours)";
                kept = std::move(r);
                break;
            }
            const bool retry = !r.notLaid.empty() && r.notLaid.front().find("breaks clearance") != std::string::npos;
            kept = std::move(r);
            if (!retry) break;
        }
        result.traces.insert(result.traces.end(), kept.traces.begin(), kept.traces.end());
        result.vias.insert(result.vias.end(), kept.vias.begin(), kept.vias.end());
        result.laid.insert(result.laid.end(), kept.laid.begin(), kept.laid.end());
        result.notLaid.insert(result.notLaid.end(), kept.notLaid.begin(), kept.notLaid.end());
        result.findings.insert(result.findings.end(), kept.findings.begin(), kept.findings.end());
        result.routed += kept.routed;
        work.traces.insert(work.traces.end(), kept.traces.begin(), kept.traces.end());
        work.vias.insert(work.vias.end(), kept.vias.begin(), kept.vias.end());
    }
    return result;
}

} // namespace AIPcbPairs

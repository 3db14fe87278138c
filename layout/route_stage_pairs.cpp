// Pairs after routing: each differential pair the route stage left apart, skewed or
// unfinished is laid again as a true pair, with the nets now in its way routed around it, and
// kept only when it keeps clearance, joins no fewer connections and couples clearly better.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "layout/pcb_layout_detail.h"
#include "layout/route_stage_detail.h"

namespace AIPcbLayout::detail {

using AIPcbMetrics::Board;

AIPcbQuality::PairStat pairStat(const RouteEngines& engines, const Board& board, const AIPcbPairs::Pair& pair) {
    Board only;
    for (const Board::Trace& t : board.traces)
        if (t.net == pair.p || t.net == pair.n) only.traces.push_back(t);
    AIPcbQuality::Options options;
    options.pairs.push_back({pair.p, pair.n, pair.width, pair.gap});
    if (engines.measure) {
        const AIPcbQuality::Report report = engines.measure(only, options);
        if (!report.pairStats.empty()) return report.pairStats.front();
    }
    return {};
}

namespace {

using Clock = std::chrono::steady_clock;
using Unjoined = AIPcbRouter::Result::Unjoined;

std::string percent(double fraction) { return std::to_string(std::lround(fraction * 100)) + " %"; }

// A board of the copper alone, on the layers and outline of `like`.
Board copperOnly(const Board& like, std::vector<Board::Trace> traces, std::vector<Board::Via> vias) {
    Board b;
    b.copperLayers = like.copperLayers;
    b.hasOutline = like.hasOutline;
    b.outlineMinX = like.outlineMinX;
    b.outlineMinY = like.outlineMinY;
    b.outlineMaxX = like.outlineMaxX;
    b.outlineMaxY = like.outlineMaxY;
    b.traces = std::move(traces);
    b.vias = std::move(vias);
    return b;
}

bool trackOrVia(const AIGeom::Item& item) {
    return item.kind == AIGeom::Item::Via || item.kind == AIGeom::Item::Track;
}

// The routing outcome of the nets in play once more.
struct Again {
    Board board;
    std::vector<Board::Trace> traces;
    std::vector<Board::Via> vias;
    std::vector<Unjoined> unjoined;
    std::vector<AIPcbRouter::Result::Line> unrouted;
    // The second router's records when the grid router's replaced them.
    std::vector<Unjoined> firstUnjoined;
    std::vector<AIPcbRouter::Result::Line> firstUnrouted;
    // The nets the routers narrowed to leave a pin.
    std::vector<std::string> narrowed;
};

// One pair's pass over the proposal.
struct PairPass {
    Proposal& proposal;
    const AfterContext& context;
    const RouterProgress& progress;
    bool& stopped;
    const AIPcbRouter::Progress& heartbeat;
    const AIGeom::Copper::Need& need;
    Clock::time_point start;
    double budgetS;
    const AIPcbPairs::Pair& pair;
    const std::map<std::string, int>& unjoinedCounts;
    const AIPcbQuality::PairStat& old;
    std::vector<Board::Trace> ownTraces;
    std::vector<Board::Via> ownVias;

    // Filled by one attempt.
    std::set<std::string> affected;
    std::set<std::string> zoneNets;
    Board laidOn;

    std::string label() const { return pair.p + " / " + pair.n; }
    bool outOfTime() const { return budgetS > 0 && elapsedS() > budgetS; }
    int counted(const std::string& net) const {
        const auto it = unjoinedCounts.find(net);
        return it == unjoinedCounts.end() ? 0 : it->second;
    }
    double elapsedS() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
    // The pair router's stop and what is left of the pass's budget; under a count budget a
    // repair's count, on which it reads no clock.
    AIPcbPairs::Limits pairLimits() const {
        AIPcbPairs::Limits limits;
        limits.progress = heartbeat;
        if (context.router.expansionLimit > 0)
            limits.cells = kRepairRounds * context.router.expansionLimit;
        else if (budgetS > 0)
            limits.budgetS = std::max(budgetS - elapsedS(), 1e-3);
        return limits;
    }
    // An inner router's seconds: its own limit, never past what is left of the budget.
    double secondsLeft(double given) const {
        if (budgetS <= 0) return given;
        const double left = std::max(0.01, budgetS - elapsedS());
        return given > 0 ? std::min(given, left) : left;
    }
    std::string timeText() const { return label() + ": the time for laying pairs again ran out"; }

    Again routeAgain(bool pairFirst) const;
    std::set<std::string> ownNets() const;
    std::set<std::string> otherNets() const;
    bool settleOnBoard(Again& again, std::string& why);
    bool layPair(int kind, AIPcbPairs::Result& laid, std::string& text) const;
    void findInTheWay(const AIPcbPairs::Result& laid);
    void findZonesUnder(const AIPcbPairs::Result& laid);
    void layOnBoard(const AIPcbPairs::Result& laid);
    Again routeAround(int before) const;
    std::string piecesText() const;
    std::string clashText(const Board& laidBoard) const;
    std::string worseText(const AIPcbQuality::PairStat& now, int before, int after) const;
    void keep(const AIPcbPairs::Result& retuned, Again& attempt, const AIPcbQuality::PairStat& now, int before,
              int after);
    // Lays the pair again (kind 0: with its own copper taken out; 1: with the run's routing),
    // the nets in its way routed again round it; true when that was kept, else false with why.
    bool layAgain(int kind, std::string& text);
};

Again PairPass::routeAgain(bool pairFirst) const {
    const RouteEngines& engines = context.engines;
    Again again;
    again.board = laidOn;
    AIPcbRouter::Options o = context.router;
    o.nets.assign(affected.begin(), affected.end());
    o.nets.insert(o.nets.end(), zoneNets.begin(), zoneNets.end());
    o.firstNets.clear();
    if (pairFirst) o.firstNets = {pair.p, pair.n};
    else
        for (const std::string& net : affected)
            if (net != pair.p && net != pair.n) o.firstNets.push_back(net);
    o.engine = "v2";
    o.timeLimitS = secondsLeft(o.timeLimitS);
    if (engines.second && !outOfTime()) {
        const AIPcbRouter::Result r = engines.second(laidOn, context.definition, context.rules, o, heartbeat);
        again.board = AIPcbRouter::applyResult(laidOn, r);
        again.traces = r.traces;
        again.vias = r.vias;
        again.unjoined = r.unjoined;
        again.unrouted = r.unrouted;
        again.narrowed = r.narrowed;
    }
    if (again.unjoined.empty() || stopped || !engines.grid || outOfTime()) return again;
    AIPcbRouter::Options g = gridOn(context.router, netsOf(again.unjoined));
    g.timeLimitS = secondsLeft(g.timeLimitS);
    const AIPcbRouter::Result r = engines.grid(again.board, context.definition, context.rules, g, heartbeat);
    if (r.unjoined.size() < again.unjoined.size()) {
        again.board = AIPcbRouter::applyResult(again.board, r);
        again.traces.insert(again.traces.end(), r.traces.begin(), r.traces.end());
        again.vias.insert(again.vias.end(), r.vias.begin(), r.vias.end());
        again.firstUnjoined = std::move(again.unjoined);
        again.firstUnrouted = std::move(again.unrouted);
        again.unjoined = r.unjoined;
        again.unrouted = r.unrouted;
        again.narrowed.insert(again.narrowed.end(), r.narrowed.begin(), r.narrowed.end());
    }
    return again;
}

// The attempt's nets whose connections are the run's: the pair's, and those it crosses or lies
// over by their zones that the run was asked for (every one when it was asked for none).
std::set<std::string> PairPass::ownNets() const {
    std::set<std::string> nets = {pair.p, pair.n};
    for (const std::set<std::string>* played : {&affected, &zoneNets})
        for (const std::string& net : *played)
            if (runsNet(context.router, net)) nets.insert(net);
    return nets;
}

// The nets the attempt lays again whose connections are not the run's.
std::set<std::string> PairPass::otherNets() const {
    const std::set<std::string> own = ownNets();
    std::set<std::string> nets;
    for (const std::set<std::string>* played : {&affected, &zoneNets})
        for (const std::string& net : *played)
            if (own.count(net) == 0) nets.insert(net);
    return nets;
}

// The attempt's records, of the run's own nets alone, written from the count of its board, so
// that what it leaves open is what the board leaves open (the grid router keeps one record for
// a net it takes back whole). False, with why in `why`, when the count fails (what the attempt
// leaves open cannot be told: a router the time limit cut short in its set-up keeps no record
// of the nets it took up) or the attempt leaves the other nets it lays again more open than
// the board had them.
bool PairPass::settleOnBoard(Again& again, std::string& why) {
    const std::set<std::string> own = ownNets();
    std::erase_if(again.unjoined, [&](const Unjoined& u) { return own.count(u.net) == 0; });
    std::erase_if(again.unrouted, [&](const AIPcbRouter::Result::Line& l) { return own.count(l.net) == 0; });
    if (!context.engines.count) return true;
    const std::set<std::string> others = otherNets();
    std::set<std::string> nets = own;
    nets.insert(others.begin(), others.end());
    AIRoute::OpenCount open = openEnds(context, again.board, nets);
    if (open.failed) {
        countFailed(proposal.routing, open);
        why = label() + ": laid as a pair, but what routing again " +
              (affected.size() > 2 ? std::string("the nets in its way") : std::string("its fan-ins")) +
              " left open could not be counted (" + open.why + ")";
        return false;
    }
    const auto otherEnd = [&](const AIRoute::OpenEnd& u) { return others.count(u.net) != 0; };
    const std::size_t othersAfter =
        static_cast<std::size_t>(std::count_if(open.ends.begin(), open.ends.end(), otherEnd));
    std::erase_if(open.ends, otherEnd);
    AIPcbRouter::Result settled;
    merge(settled, {},
          {.records = Merge::Records::Settled,
           .recordNets = own,
           .sources = {{again.unjoined, again.unrouted}, {again.firstUnjoined, again.firstUnrouted}},
           .open = open.ends});
    again.unjoined = std::move(settled.unjoined);
    again.unrouted = std::move(settled.unrouted);
    if (othersAfter == 0) return true;
    const AIRoute::OpenCount earlier = openEnds(context, proposal.board, others);
    if (earlier.failed) countFailed(proposal.routing, earlier);
    if (!earlier.failed && othersAfter <= earlier.ends.size()) return true;
    why = piecesText();
    return false;
}

// The pair laid alone on the board without its own copper (kind 0) or without the run's
// routing (kind 1); false, with the reason in `text`, when it was not laid.
bool PairPass::layPair(int kind, AIPcbPairs::Result& laid, std::string& text) const {
    const RouteEngines& engines = context.engines;
    const AIPcbRouter::Result& routing = proposal.routing;
    if (outOfTime() || !engines.pairRoute) {
        text = timeText();
        return false;
    }
    Board working = proposal.board;
    if (kind == 0) takeOut(working, ownTraces, ownVias);
    else takeOut(working, routing.traces, routing.vias);
    laid =
        engines.pairRoute(working, context.definition, context.rules, {pair}, context.router.routeStyle, pairLimits());
    if (!laid.laid.empty()) return true;
    text = laid.notLaid.empty() ? "not laid" : laid.notLaid.front();
    return false;
}

// The pair's nets and those of the run's tracks and vias the laid pair comes too near.
void PairPass::findInTheWay(const AIPcbPairs::Result& laid) {
    const AIPcbRouter::Result& routing = proposal.routing;
    affected = {pair.p, pair.n};
    AIGeom::Copper pairCopper(1.0);
    pairCopper.addBoard(copperOnly(proposal.board, laid.traces, laid.vias));
    std::vector<Board::Trace> traces;
    std::vector<Board::Via> vias;
    for (const Board::Trace& t : routing.traces)
        if (t.net != pair.p && t.net != pair.n) traces.push_back(t);
    for (const Board::Via& v : routing.vias)
        if (v.net != pair.p && v.net != pair.n) vias.push_back(v);
    AIGeom::Copper others(1.0);
    others.addBoard(copperOnly(proposal.board, std::move(traces), std::move(vias)));
    for (const AIGeom::Item& item : others.items)
        if (trackOrVia(item) && affected.count(item.net) == 0 && !pairCopper.clear(item, need))
            affected.insert(item.net);
}

// The nets of the zones whose outline meets the laid pair's box, grown by 1 mm.
void PairPass::findZonesUnder(const AIPcbPairs::Result& laid) {
    AIGeom::Bounds box;
    for (const Board::Trace& t : laid.traces)
        for (const auto& p : t.points) box.grow(p.first, p.second);
    for (const Board::Via& v : laid.vias) box.grow(v.x, v.y);
    box = box.inflated(1.0);
    zoneNets.clear();
    for (const AIPcbMetrics::Zone& z : proposal.board.zones) {
        if (z.net.empty() || affected.count(z.net) != 0) continue;
        AIGeom::Bounds outline;
        for (const auto& p : z.outline) outline.grow(p.first, p.second);
        if (outline.overlaps(box)) zoneNets.insert(z.net);
    }
}

// The board the attempt routes on: the run's routing of the nets in the way taken out, the
// laid pair put in.
void PairPass::layOnBoard(const AIPcbPairs::Result& laid) {
    const AIPcbRouter::Result& routing = proposal.routing;
    laidOn = proposal.board;
    std::vector<Board::Trace> traces;
    std::vector<Board::Via> vias;
    for (const Board::Trace& t : routing.traces)
        if (affected.count(t.net) != 0) traces.push_back(t);
    for (const Board::Via& v : routing.vias)
        if (affected.count(v.net) != 0) vias.push_back(v);
    takeOut(laidOn, traces, vias);
    laidOn.traces.insert(laidOn.traces.end(), laid.traces.begin(), laid.traces.end());
    laidOn.vias.insert(laidOn.vias.end(), laid.vias.begin(), laid.vias.end());
}

// The nets in play routed again with the pair first; when that leaves more open than
// `before` and other nets are in play, with those first, the better kept.
Again PairPass::routeAround(int before) const {
    Again attempt = routeAgain(true);
    if (before < static_cast<int>(attempt.unjoined.size()) && affected.size() > 2 && !stopped && !outOfTime()) {
        Again last = routeAgain(false);
        if (last.unjoined.size() < attempt.unjoined.size()) attempt = std::move(last);
    }
    return attempt;
}

// Why an attempt that left the other nets in more pieces is not kept.
std::string PairPass::piecesText() const {
    const std::set<std::string> others = otherNets();
    const bool crossed =
        std::any_of(others.begin(), others.end(), [&](const std::string& net) { return affected.count(net) != 0; });
    const bool zoned =
        std::any_of(others.begin(), others.end(), [&](const std::string& net) { return zoneNets.count(net) != 0; });
    return label() + ": laid as a pair, but it left " +
           (crossed ? (zoned ? "the copper it crossed and the zones under it" : "the copper it crossed")
                    : "the zones under it") +
           " of nets this run does not route in more pieces";
}

// The first track or via of the nets in play that comes too near other copper on the board,
// said; empty when none does.
std::string PairPass::clashText(const Board& laidBoard) const {
    AIGeom::Copper copper(1.0);
    copper.addBoard(laidBoard);
    for (const AIGeom::Item& item : copper.items) {
        if (!trackOrVia(item) || affected.count(item.net) == 0) continue;
        AIGeom::Copper::Near near;
        if (copper.clear(item, need, &near)) continue;
        const AIGeom::Item& other = copper.items[static_cast<std::size_t>(near.index)];
        return label() + ": laid as a pair, but " + item.net + " (" + item.owner + ") came " + mm(near.gap, 3) +
               " mm from " + (other.net.empty() ? std::string("unconnected copper") : other.net) + " (" + other.owner +
               "), needs " + mm(near.clearance, 3);
    }
    return {};
}

// Why the attempt is worse than the routing it would replace: more left open, or the pair
// not coupled clearly better or skewed past its limit; empty when it is not.
std::string PairPass::worseText(const AIPcbQuality::PairStat& now, int before, int after) const {
    const int moved = static_cast<int>(affected.size()) - 2;
    if (before < after)
        return label() + ": laid as a pair, but routing again " +
               (moved > 0 ? "what it moved (" + std::to_string(moved) + " net(s))" : std::string("its fan-ins")) +
               " left " + std::to_string(after) + " connection(s) unjoined, " + std::to_string(before) + " before";
    const bool skewWorse = now.skew > old.skew + 1e-6 && now.skew > pair.skewLimit;
    if (!now.routed || now.coupledFraction < old.coupledFraction + 0.1 - 1e-9 || skewWorse)
        return label() + ": laid as a pair, but with its fan-ins " + percent(now.coupledFraction) +
               " side by side, skew " + mm(now.skew, 2) + " mm (" + percent(old.coupledFraction) + ", " +
               mm(old.skew, 2) + " mm as routed)";
    return {};
}

// The attempt kept: said among the pairs laid, merged into the routing in place of the copper
// of the nets in play, its board the proposal's, and shown in a frame.
void PairPass::keep(const AIPcbPairs::Result& retuned, Again& attempt, const AIPcbQuality::PairStat& now, int before,
                    int after) {
    const int moved = static_cast<int>(affected.size()) - 2;
    std::string success = label() + ": laid again as a pair, " + percent(old.coupledFraction) + " -> " +
                          percent(now.coupledFraction) + " side by side, skew " + mm(old.skew, 2) + " -> " +
                          mm(now.skew, 2) + " mm";
    if (moved > 0) success += "; " + std::to_string(moved) + " net(s) it crossed routed again";
    if (before != after) success += "; " + std::to_string(before - after) + " connection(s) joined that were not";
    proposal.pairs.laid.push_back(success);
    proposal.pairs.findings.insert(proposal.pairs.findings.end(), retuned.findings.begin(), retuned.findings.end());

    const std::set<std::string> played = ownNets();
    std::vector<Board::Trace> newTraces = retuned.traces;
    newTraces.insert(newTraces.end(), attempt.traces.begin(), attempt.traces.end());
    std::vector<Board::Via> newVias = retuned.vias;
    newVias.insert(newVias.end(), attempt.vias.begin(), attempt.vias.end());
    AIPcbRouter::Result relaid;
    relaid.traces = newTraces;
    relaid.vias = newVias;
    relaid.unjoined = attempt.unjoined;
    relaid.unrouted = attempt.unrouted;
    relaid.narrowed = attempt.narrowed;
    merge(proposal.routing, relaid,
          {.copper = Merge::Copper::Replacing,
           .copperNets = affected,
           .joined = Merge::Joined::ByChange,
           .openBefore = before,
           .openAfter = after,
           .records = Merge::Records::Laid,
           .recordNets = played});
    proposal.board = std::move(attempt.board);

    if (progress && !stopped) {
        AIPcbRouter::Frame f;
        f.stage = "route";
        f.fraction = 0.95;
        f.nets.assign(affected.begin(), affected.end());
        f.traces = std::move(newTraces);
        f.vias = std::move(newVias);
        f.text = label() + " laid again as a pair";
        if (!progress(f)) stopped = true;
    }
}

bool PairPass::layAgain(int kind, std::string& text) {
    AIPcbPairs::Result laid;
    if (!layPair(kind, laid, text)) return false;
    findInTheWay(laid);
    findZonesUnder(laid);
    int before = 0;
    for (const std::string& net : ownNets()) before += counted(net);
    layOnBoard(laid);
    if (outOfTime()) {
        text = timeText();
        return false;
    }
    Again attempt = routeAround(before);
    if (!settleOnBoard(attempt, text)) return false;
    AIPcbPairs::Result retuned = laid;
    if (context.engines.retune) context.engines.retune(attempt.board, context.rules, {pair}, retuned);
    text = clashText(attempt.board);
    if (!text.empty()) return false;
    const AIPcbQuality::PairStat now = pairStat(context.engines, attempt.board, pair);
    const int after = static_cast<int>(attempt.unjoined.size());
    text = worseText(now, before, after);
    if (!text.empty()) return false;
    keep(retuned, attempt, now, before, after);
    return true;
}

bool hasHostCopper(const Board& board, const AIPcbPairs::Pair& pair) {
    const auto ours = [&](const std::string& net) { return net == pair.p || net == pair.n; };
    return std::any_of(board.traces.begin(), board.traces.end(),
                       [&](const Board::Trace& t) { return t.id >= 0 && ours(t.net); }) ||
           std::any_of(board.vias.begin(), board.vias.end(),
                       [&](const Board::Via& v) { return v.id >= 0 && ours(v.net); });
}

} // namespace

void pairsAfter(Proposal& proposal, const AIBoardDefinition::Definition& definition, const AIPcbRules::Rules& rules,
                const AIPcbRouter::Options& router, const RouterProgress& progress, bool& stopped) {
    pairsAfter(proposal, definition, rules, router, progress, stopped, 0, routeEngines());
}

void pairsAfter(Proposal& proposal, const AIBoardDefinition::Definition& definition, const AIPcbRules::Rules& rules,
                const AIPcbRouter::Options& router, const RouterProgress& progress, bool& stopped, double budgetS,
                const RouteEngines& engines) {
    const Clock::time_point start = Clock::now();
    const AfterContext context{definition, rules, router, engines};
    const AIPcbRouter::Progress heartbeat = hearStop(progress, stopped);
    const AIGeom::Copper::Need need = classClearance(rules);

    std::vector<AIPcbPairs::Pair> pairs = engines.pairsFor ? engines.pairsFor(proposal.board, rules)
                                                           : std::vector<AIPcbPairs::Pair>{};
    if (!router.nets.empty())
        pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                                   [&](const AIPcbPairs::Pair& p) {
                                       return std::find(router.nets.begin(), router.nets.end(), p.p) ==
                                              router.nets.end();
                                   }),
                    pairs.end());

    for (const AIPcbPairs::Pair& pair : pairs) {
        if (stopped) break;
        std::map<std::string, int> counts;
        for (const Unjoined& u : proposal.routing.unjoined) ++counts[u.net];
        const AIPcbQuality::PairStat old = pairStat(engines, proposal.board, pair);
        if (counts[pair.p] == 0 && counts[pair.n] == 0 && old.routed && old.coupledFraction >= 0.8) continue;
        const std::string label = pair.p + " / " + pair.n;
        if (hasHostCopper(proposal.board, pair)) {
            proposal.pairs.notLaid.push_back(label + ": it has copper the board already had; left as routed");
            continue;
        }
        PairPass pass{proposal, context, progress, stopped, heartbeat, need, start, budgetS, pair, counts, old,
                      {},       {},      {},       {},      {}};
        for (const Board::Trace& t : proposal.routing.traces)
            if (t.net == pair.p || t.net == pair.n) pass.ownTraces.push_back(t);
        for (const Board::Via& v : proposal.routing.vias)
            if (v.net == pair.p || v.net == pair.n) pass.ownVias.push_back(v);

        std::string first, second;
        if (pass.layAgain(0, first)) continue;
        if (stopped) continue;
        if (pass.outOfTime()) {
            proposal.pairs.notLaid.push_back(first + "; left as routed");
            continue;
        }
        if (pass.layAgain(1, second)) continue;
        std::string line = first;
        if (second != first) line += "; with the nets in its way moved: " + second;
        proposal.pairs.notLaid.push_back(line + "; left as routed");
    }
}

} // namespace AIPcbLayout::detail

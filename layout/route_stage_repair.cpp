// The route stage's repair: the connections left unjoined are routed again first, with the
// tracks of the nets in their way taken up, in rounds that reach further out each time.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "layout/pcb_layout_detail.h"
#include "layout/route_stage_detail.h"

namespace AIPcbLayout::detail {

using AIBoardDefinition::Severity;
using AIPcbMetrics::Board;

AIPcbRouter::Progress hearStop(const RouterProgress& progress, bool& stopped) {
    return [&progress, &stopped](const AIPcbRouter::Frame&) {
        if (stopped) return false;
        if (!progress) return true;
        AIPcbRouter::Frame beat;
        beat.stage = "route";
        beat.fraction = 1.0;
        if (!progress(beat)) stopped = true;
        return !stopped;
    };
}

namespace {

bool sameTrace(const Board::Trace& a, const Board::Trace& b) {
    return a.layer == b.layer && a.net == b.net && a.points == b.points && std::fabs(a.width - b.width) < 1e-9;
}

bool sameVia(const Board::Via& a, const Board::Via& b) {
    return a.net == b.net && std::fabs(a.x - b.x) <= 1e-9 && std::fabs(a.y - b.y) <= 1e-9;
}

// Removes from `list`, for each given piece, the first equal one laid by the library not yet removed.
template <typename T, typename Same> void takeOutEach(std::vector<T>& list, const std::vector<T>& pieces, Same same) {
    if (pieces.empty()) return;
    std::unordered_map<std::string, std::vector<std::size_t>> byNet;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id < 0) byNet[list[i].net].push_back(i);
    std::vector<unsigned char> gone(list.size(), 0);
    for (const T& piece : pieces) {
        const auto candidates = byNet.find(piece.net);
        if (candidates == byNet.end()) continue;
        for (const std::size_t i : candidates->second)
            if (!gone[i] && same(list[i], piece)) {
                gone[i] = 1;
                break;
            }
    }
    std::vector<T> kept;
    kept.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!gone[i]) kept.push_back(std::move(list[i]));
    list = std::move(kept);
}

} // namespace

void takeOut(Board& board, const std::vector<Board::Trace>& traces, const std::vector<Board::Via>& vias) {
    takeOutEach(board.traces, traces, sameTrace);
    takeOutEach(board.vias, vias, sameVia);
}

double copperLength(const std::vector<Board::Trace>& traces, const std::set<std::string>& nets) {
    double sum = 0;
    for (const Board::Trace& t : traces)
        if (nets.count(t.net) != 0) sum += polylineMm(t.points);
    return sum;
}

AIGeom::Copper::Need classClearance(const AIPcbRules::Rules& rules) {
    return [&rules](const std::string& a, const std::string& b) {
        return std::max({rules.classFor(a).clearanceMm, rules.classFor(b).clearanceMm, rules.fab.spaceMm});
    };
}

AIPcbRouter::Result::Line unroutedLine(const AIPcbRouter::Result::Unjoined& u) {
    return {u.net, u.net + ": " + u.end + " not joined (" + AIPcbRouter::causeName(u.cause) +
                       (u.detail.empty() ? "" : ": " + u.detail) + ")"};
}

namespace {

// A connection no round could join; not a wall only the grid router's cells bear out, which a
// router off the grid may still find a way through.
bool walledIn(const AIPcbRouter::Result::Unjoined& u) {
    using AIPcbRouter::Cause;
    if (u.cause == Cause::Walled && u.detail.rfind(AIPcbRouter::kWalledOnTheGrid, 0) == 0) return false;
    return u.cause == Cause::Walled || u.cause == Cause::Enclosed || u.cause == Cause::Outside;
}

// Nets named in "tracks of A, B took the way" (the second router), "tracks of A, B took it"
// (the grid router), or, in the grid router's search lines, after "too near those of ", "laid
// before it, of " or "too near other copper, those of " to the end of the sentence.
std::vector<std::string> namedInTheWay(const std::string& detail) {
    static const std::string open = "tracks of ", close = " took the way", closeGrid = " took it";
    std::size_t a = detail.find(open);
    std::size_t b = detail.find(close);
    if (b == std::string::npos) b = detail.find(closeGrid);
    std::string between;
    if (a != std::string::npos && b != std::string::npos && b >= a + open.size()) {
        between = detail.substr(a + open.size(), b - a - open.size());
    } else {
        for (const std::string near :
             {"too near those of ", "laid before it, of ", "too near other copper, those of "}) {
            a = detail.find(near);
            if (a == std::string::npos) continue;
            b = std::min(detail.find(';', a), detail.size());
            between = detail.substr(a + near.size(), b - a - near.size());
            break;
        }
        if (a == std::string::npos) return {};
    }
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= between.size()) {
        std::size_t end = between.find(',', start);
        if (end == std::string::npos) end = between.size();
        std::size_t s = start;
        while (s < end && between[s] == ' ') ++s;
        out.push_back(between.substr(s, end - s));
        start = end + 1;
    }
    return out;
}

bool pointIn(const AIGeom::Bounds& box, const AIPcbMetrics::Point& p) {
    return p.first >= box.minX && p.first <= box.maxX && p.second >= box.minY && p.second <= box.maxY;
}

// Every via and track piece of the nets clears other nets' copper on the board.
bool keepsClearance(const Board& board, const std::set<std::string>& nets, const AIGeom::Copper::Need& need) {
    AIGeom::Copper copper(1.0);
    copper.addBoard(board);
    for (const AIGeom::Item& item : copper.items) {
        if (item.kind != AIGeom::Item::Via && item.kind != AIGeom::Item::Track) continue;
        if (nets.count(item.net) == 0) continue;
        if (!copper.clear(item, need)) return false;
    }
    return true;
}

// An inner router's seconds: at most `cap`, never past what is left of the pass's budget.
double clampLimit(double left, double cap) { return std::max(kLeastRouterS, std::min(cap, left)); }

// How far round an unjoined net's pads each round takes up other nets' tracks, mm; the first
// round takes up only the nets named in the way.
constexpr double kReaches[kRepairRounds] = {-1, 1, 3, 6, 10};

// One repair pass: what it works with, and what its rounds have done.
struct Repair {
    Proposal& proposal;
    const AIPcbRules::Rules& rules;
    const AIPcbRouter::Options& router;
    const RouterProgress& progress;
    bool& stopped;
    // The pass's own limit: `budget` seconds, or under a count budget (then the pass reads no
    // clock) `budget` cells over all its rounds, none when not above 0.
    RouteBudget own;
    const bool counted;
    // The engines with each router call held within what is left of it and charged to it.
    const RouteEngines engines;
    const AfterContext context;
    const AIPcbRouter::Progress heartbeat;
    const AIGeom::Copper::Need need;
    std::map<std::string, AIGeom::Bounds> boxes; // each net's pad centres
    std::set<std::string> fillNets;              // the nets poured on signal layers
    int joinedTotal = 0, rounds = 0;
    std::set<std::string> laidAgain;

    Repair(Proposal& p, const AIBoardDefinition::Definition& definition, const AIPcbRules::Rules& r,
           const AIPcbRouter::Options& o, const RouterProgress& pr, bool& s, double budget, const RouteEngines& engines)
        : proposal(p), rules(r), router(o), progress(pr), stopped(s), own(limitOf(o, budget, engines.charging)),
          counted(o.expansionLimit > 0), engines(charged(engines, own)), context{definition, r, o, this->engines},
          heartbeat(hearStop(pr, s)), need(classClearance(r)) {}

    // The pass's limit, never past the end of the stage's passes; on the clock its first round
    // goes by the longest count the stage timed.
    static RouteBudget limitOf(const AIPcbRouter::Options& o, double budgetS, const RouteBudget* stage) {
        RouteBudget b;
        if (o.expansionLimit > 0) {
            b.cells = std::max<std::int64_t>(0, static_cast<std::int64_t>(budgetS));
        } else {
            b.limitS = budgetS;
            b.deadline = AIPcbRouter::Deadline::in(budgetS).sooner(o.deadline);
            if (stage != nullptr && stage->timed()) b.deadline = b.deadline.sooner(stage->passesEnd());
        }
        if (stage != nullptr) b.countS = stage->countS;
        return b;
    }
    bool late() const { return counted ? own.counted() && own.leftCells() <= 0 : left() < 0; }
    double left() const { return own.leftS(); }
    // Whether what is left holds `counts` times the longest count the pass made (always under a
    // count budget): a round's count after its routers, and a set-up for each router call, which
    // builds the board's copper as a count does.
    bool holds(int counts) const { return counted || left() >= counts * own.countS; }
};

void tableNets(Repair& r) {
    for (const AIPcbMetrics::Part& part : r.proposal.board.parts)
        for (const AIPcbMetrics::Pad& pad : part.pads) {
            if (pad.net.empty()) continue;
            const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(part, pad);
            r.boxes[pad.net].grow(c.first, c.second);
        }
    for (const AIPcbRules::Layer& layer : r.rules.layers)
        if (layer.role == 0 && !layer.pour.empty()) r.fillNets.insert(layer.pour);
}

// One round's nets: those left unjoined, those whose copper is taken up for them, all laid
// again, and of those the run's own, whose connections the round counts and credits.
struct RoundNets {
    std::set<std::string> left, victims, relaid, own;
};

// The nets of a round at `reach`; false when no connection is left that a round could join.
bool roundNets(const Repair& r, double reach, RoundNets& n) {
    const AIPcbRouter::Result& routing = r.proposal.routing;
    for (const auto& u : routing.unjoined)
        if (!walledIn(u)) n.left.insert(u.net);
    if (n.left.empty()) return false;
    std::set<std::string> routed;
    for (const auto& t : routing.traces) routed.insert(t.net);

    n.victims = n.left;
    for (const auto& u : routing.unjoined) {
        if (n.left.count(u.net) == 0) continue;
        for (const std::string& net : namedInTheWay(u.detail))
            if (routed.count(net) != 0) n.victims.insert(net);
    }
    if (reach > 0)
        for (const std::string& net : n.left) {
            const auto box = r.boxes.find(net);
            if (box == r.boxes.end() || box->second.empty()) continue;
            const AIGeom::Bounds wide = box->second.inflated(reach);
            for (const auto& t : routing.traces)
                if (n.victims.count(t.net) == 0 &&
                    std::any_of(t.points.begin(), t.points.end(), [&](const auto& p) { return pointIn(wide, p); }))
                    n.victims.insert(t.net);
        }
    n.relaid = n.victims;
    n.relaid.insert(r.fillNets.begin(), r.fillNets.end());
    for (const std::string& net : n.relaid)
        if (runsNet(r.router, net)) n.own.insert(net);
    return true;
}

// A count of a round's nets split into the ends of the run's own nets and how many other
// nets (pours laid again beside them) leave open.
struct RoundCount {
    std::vector<AIRoute::OpenEnd> own;
    int others = 0;
};

RoundCount splitCount(const RoundNets& n, const AIRoute::OpenCount& counted) {
    RoundCount out;
    for (const AIRoute::OpenEnd& u : counted.ends) {
        if (n.own.count(u.net) != 0)
            out.own.push_back(u);
        else
            ++out.others;
    }
    return out;
}

// The board of one round: the victims' copper taken out, then what the routers lay.
struct Relaid {
    Board candidate;
    std::vector<Board::Trace> traces;
    std::vector<Board::Via> vias;
    std::vector<AIPcbRouter::Result::Unjoined> unjoined;
    std::vector<AIPcbRouter::Result::Line> unrouted;
    // The second router's records when the grid router's replaced them.
    std::vector<AIPcbRouter::Result::Unjoined> firstUnjoined;
    std::vector<AIPcbRouter::Result::Line> firstUnrouted;
    // What the routers say of copper they laid narrower than its class, and its nets.
    std::vector<AIBoardDefinition::Finding> narrowed;
    std::set<std::string> narrowedNets;

    void lay(const AIPcbRouter::Result& r) {
        candidate = AIPcbRouter::applyResult(candidate, r);
        traces.insert(traces.end(), r.traces.begin(), r.traces.end());
        vias.insert(vias.end(), r.vias.begin(), r.vias.end());
        for (const AIBoardDefinition::Finding& f : r.findings)
            if (f.code == kNarrowedCode) narrowed.push_back(f);
        narrowedNets.insert(r.narrowed.begin(), r.narrowed.end());
    }
};

Board withoutVictims(const Repair& r, const std::set<std::string>& victims) {
    const AIPcbRouter::Result& routing = r.proposal.routing;
    Board candidate = r.proposal.board;
    std::vector<Board::Trace> traces;
    std::vector<Board::Via> vias;
    for (const auto& t : routing.traces)
        if (victims.count(t.net) != 0) traces.push_back(t);
    for (const auto& v : routing.vias)
        if (victims.count(v.net) != 0) vias.push_back(v);
    takeOut(candidate, traces, vias);
    return candidate;
}

// The round's routers: the poured nets left first, then every relaid net with those left first,
// then the grid router on what is still unjoined when it does better; when it lays nothing, its
// reasons for the ways the second router did not find.
void relay(const Repair& r, const RoundNets& n, Relaid& out) {
    const RouteEngines& engines = r.context.engines;
    const AIBoardDefinition::Definition& definition = r.context.definition;
    std::vector<std::string> leftFills;
    for (const std::string& net : n.left)
        if (r.fillNets.count(net) != 0) leftFills.push_back(net);
    if (!leftFills.empty() && engines.second) {
        AIPcbRouter::Options o = r.router;
        o.nets = leftFills;
        o.firstNets.clear();
        o.engine = "v2";
        o.timeLimitS = clampLimit(r.left(), 20);
        out.lay(engines.second(out.candidate, definition, r.rules, o, r.heartbeat));
    }
    if (engines.second) {
        AIPcbRouter::Options o = r.router;
        o.nets.assign(n.relaid.begin(), n.relaid.end());
        o.firstNets.assign(n.left.begin(), n.left.end());
        o.engine = "v2";
        // Half of what is left, so that the grid router after it still has its turn.
        o.timeLimitS = clampLimit(0.5 * r.left(), 30);
        const AIPcbRouter::Result main = engines.second(out.candidate, definition, r.rules, o, r.heartbeat);
        out.lay(main);
        out.unjoined = main.unjoined;
        out.unrouted = main.unrouted;
    }
    if (!out.unjoined.empty() && !r.stopped && !r.late() && r.holds(2) && engines.grid) {
        AIPcbRouter::Options o = gridOn(r.router, netsOf(out.unjoined));
        o.timeLimitS = clampLimit(r.left(), 30);
        const AIPcbRouter::Result g = engines.grid(out.candidate, definition, r.rules, o, r.heartbeat);
        if (g.unjoined.size() < out.unjoined.size()) {
            out.lay(g);
            out.firstUnjoined = std::move(out.unjoined);
            out.firstUnrouted = std::move(out.unrouted);
            out.unjoined = g.unjoined;
            out.unrouted = g.unrouted;
        } else if (g.traces.empty() && g.vias.empty()) {
            heldReasons(out.unjoined, out.unrouted, g);
        }
    }
}

// A round that joins more and keeps its clearance becomes the proposal's routing; its records
// are the ends its board leaves open.
void keepRound(Repair& r, const RoundNets& n, Relaid& laid, int before, const std::vector<AIRoute::OpenEnd>& open) {
    AIPcbRouter::Result& routing = r.proposal.routing;
    AIPcbRouter::Result round;
    round.traces = laid.traces;
    round.vias = laid.vias;
    round.unjoined = laid.unjoined;
    round.unrouted = laid.unrouted;
    round.findings = laid.narrowed;
    round.narrowed.assign(laid.narrowedNets.begin(), laid.narrowedNets.end());
    merge(routing, round,
          {.copper = Merge::Copper::Replacing,
           .copperNets = n.victims,
           .joined = Merge::Joined::ByChange,
           .openBefore = before,
           .openAfter = static_cast<int>(open.size()),
           .records = r.context.engines.count ? Merge::Records::Settled : Merge::Records::Laid,
           .recordNets = n.own,
           .sources = {{laid.unjoined, laid.unrouted}, {laid.firstUnjoined, laid.firstUnrouted}},
           .open = open});
    const int gain = before - static_cast<int>(open.size());

    r.laidAgain.insert(n.victims.begin(), n.victims.end());
    r.proposal.board = std::move(laid.candidate);
    if (r.progress && !r.stopped) {
        AIPcbRouter::Frame f;
        f.stage = "route";
        f.fraction = 0.97;
        f.nets.assign(n.victims.begin(), n.victims.end());
        f.traces = laid.traces;
        f.vias = laid.vias;
        f.text = "routed again with the " + std::to_string(n.left.size()) + " net(s) left first";
        if (!r.progress(f)) r.stopped = true;
    }
    r.joinedTotal += gain;
}

// Whether no net of the router's first nets, never given up for another, leaves more ends open
// in `after` than in `before`.
bool firstNetsKept(const AIPcbRouter::Options& router, const std::vector<AIRoute::OpenEnd>& before,
                   const std::vector<AIRoute::OpenEnd>& after) {
    const std::set<std::string> first(router.firstNets.begin(), router.firstNets.end());
    std::map<std::string, int> open;
    for (const AIRoute::OpenEnd& u : before) ++open[u.net];
    for (const AIRoute::OpenEnd& u : after)
        if (first.count(u.net) != 0 && --open[u.net] < 0) return false;
    return true;
}

// One round at `reach`; false when the pass ends with it. The round counts the run's own
// connections; it is kept when it joins more of them and opens no more of a net laid first,
// opens no more of the other nets it laid again and keeps its clearance; kept or not, the next
// reach follows.
bool repairRound(Repair& r, double reach) {
    RoundNets n;
    if (!roundNets(r, reach, n)) return false;
    // A round counts twice and calls a router between: it starts only with time left for those.
    if (!r.holds(3)) return false;
    // A count that fails ends the pass: what it would join cannot be told.
    const AIRoute::OpenCount counted = openEnds(r.context, r.proposal.board, n.relaid);
    if (counted.failed) countFailed(r.proposal.routing, counted);
    const RoundCount before = splitCount(n, counted);
    // A count that left too little of the pass's limit ends it: its routers would have no time,
    // and the round's count again would spend as long once more.
    if (counted.failed || before.own.empty() || r.late() || !r.holds(2)) return false;

    Relaid laid;
    laid.candidate = withoutVictims(r, n.victims);
    relay(r, n, laid);

    const AIRoute::OpenCount recounted = openEnds(r.context, laid.candidate, n.relaid);
    ++r.rounds;
    if (recounted.failed) {
        countFailed(r.proposal.routing, recounted);
        return false;
    }
    const RoundCount after = splitCount(n, recounted);
    const int gain = static_cast<int>(before.own.size()) - static_cast<int>(after.own.size());
    // A round that joins nothing new is rejected, as is one that gives up joins of a net laid
    // first (a crystal line, say) for those of another; the next, reaching further, takes up more.
    if (gain > 0 && after.others <= before.others && firstNetsKept(r.router, before.own, after.own) &&
        keepsClearance(laid.candidate, n.relaid, r.need))
        keepRound(r, n, laid, static_cast<int>(before.own.size()), after.own);
    return true;
}

void summarise(const Repair& r) {
    AIPcbRouter::Result& routing = r.proposal.routing;
    std::string sentence =
        r.joinedTotal >= 1
            ? "repair: " + std::to_string(r.joinedTotal) + " connection(s) joined by routing the ones left first (" +
                  std::to_string(r.laidAgain.size()) + " net(s) laid again)"
            : "repair: routing the " + std::to_string(routing.unjoined.size()) + " connection(s) left first, in " +
                  std::to_string(r.rounds) + " round(s), joined none";
    routing.summary += (routing.summary.empty() ? "" : "; ") + sentence;
}

} // namespace

void restateUnrouted(AIPcbRouter::Result& routing) {
    std::string fix;
    bool found = false;
    std::vector<AIBoardDefinition::Finding> findings;
    for (auto& f : routing.findings) {
        if (f.code != kUnroutedCode) {
            findings.push_back(std::move(f));
            continue;
        }
        if (!found) fix = f.fix;
        found = true;
    }
    if (!routing.unrouted.empty()) {
        AIBoardDefinition::Finding f;
        f.level = Severity::Warning;
        f.subject = "router";
        f.code = kUnroutedCode;
        for (std::size_t i = 0; i < routing.unrouted.size() && i < 10; ++i)
            f.text += (i == 0 ? "" : "; ") + routing.unrouted[i].text;
        if (routing.unrouted.size() > 10) f.text += "; +" + std::to_string(routing.unrouted.size() - 10) + " more";
        f.fix = found ? fix : "give the crowded area more room, add a signal layer, or route those by hand";
        findings.push_back(std::move(f));
    }
    routing.findings = std::move(findings);
}

void sayUnroutedAgain(AIPcbRouter::Result& routing) {
    if (std::any_of(routing.findings.begin(), routing.findings.end(),
                    [](const AIBoardDefinition::Finding& f) { return f.code == kUnroutedCode; }))
        restateUnrouted(routing);
}

void repairAfter(Proposal& proposal, const AIBoardDefinition::Definition& definition, const AIPcbRules::Rules& rules,
                 const AIPcbRouter::Options& router, const RouterProgress& progress, bool& stopped, double budgetS) {
    repairAfter(proposal, definition, rules, router, progress, stopped, budgetS, routeEngines());
}

void repairAfter(Proposal& proposal, const AIBoardDefinition::Definition& definition, const AIPcbRules::Rules& rules,
                 const AIPcbRouter::Options& router, const RouterProgress& progress, bool& stopped, double budgetS,
                 const RouteEngines& engines) {
    Repair r(proposal, definition, rules, router, progress, stopped, budgetS, engines);
    tableNets(r);
    for (const double reach : kReaches) {
        if (stopped || proposal.routing.unjoined.empty() || r.late()) break;
        if (!repairRound(r, reach)) break;
    }
    if (r.joinedTotal > 0) restateUnrouted(proposal.routing);
    if (r.rounds >= 1) summarise(r);
}

} // namespace AIPcbLayout::detail

// The route stage: the differential pairs laid first (grid engine), the chosen router, the
// hybrid engine's grid pass on what the second router left, repair, the pairs laid again after
// routing, the rail pours the routing tore taken off with the routing counted and repaired
// again; and the oscillator lines laid before the fanout.

#include <algorithm>
#include <cmath>
#include <set>

#include "board/text.h"
#include "layout/pcb_layout_detail.h"
#include "layout/route_stage_detail.h"
#include "route/second_router.h"

namespace AIPcbLayout::detail {

using AIPcbMetrics::Board;

const RouteEngines& routeEngines() {
    static const RouteEngines table = [] {
        RouteEngines e;
        e.second = [](const Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                      const AIPcbRouter::Options& o,
                      const AIPcbRouter::Progress& p) { return AIRoute::route(b, d, r, o, p); };
        e.grid = [](const Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                    const AIPcbRouter::Options& o,
                    const AIPcbRouter::Progress& p) { return AIPcbRouter::route(b, d, r, o, p); };
        e.pairsFor = [](const Board& b, const AIPcbRules::Rules& r) { return AIPcbPairs::pairsFor(b, r); };
        e.pairRoute = [](const Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                         const std::vector<AIPcbPairs::Pair>& pairs, const std::string& style,
                         const AIPcbPairs::Limits& limits) { return AIPcbPairs::route(b, d, r, pairs, style, limits); };
        e.retune = [](Board& b, const AIPcbRules::Rules& r, const std::vector<AIPcbPairs::Pair>& pairs,
                      AIPcbPairs::Result& result) { return AIPcbPairs::retune(b, r, pairs, result); };
        e.measure = [](const Board& b, const AIPcbQuality::Options& o) { return AIPcbQuality::measure(b, o); };
        e.count = AIRoute::openEnds;
        e.inTheWay = AIPcbRouter::nameInTheWay;
        return e;
    }();
    return table;
}

double RouteBudget::reserveS() const {
    if (!reserving) return 0;
    return std::clamp(kAfterCounts * countS, kAfterShare * limitS, kMostAfterShare * limitS);
}

RouteEngines charged(const RouteEngines& engines, RouteBudget& budget) {
    const auto held = [&budget](const RouteEngine& inner, double overrun) -> RouteEngine {
        if (!inner) return {};
        return [inner, &budget, overrun](const Board& b, const AIBoardDefinition::Definition& d,
                                         const AIPcbRules::Rules& r, const AIPcbRouter::Options& given,
                                         const AIPcbRouter::Progress& p) {
            AIPcbRouter::Options o = given;
            if (budget.counted()) {
                const auto room = std::max<std::int64_t>(
                    1, static_cast<std::int64_t>(static_cast<double>(budget.leftCells()) / overrun));
                o.expansionLimit = o.expansionLimit > 0 ? std::min(o.expansionLimit, room) : room;
            } else if (budget.timed()) {
                const double room = std::max(kLeastRouterS, (budget.leftS() - budget.countS) / overrun);
                o.timeLimitS = o.timeLimitS > 0 ? std::min(o.timeLimitS, room) : room;
                o.deadline = o.deadline.sooner(budget.passesEnd());
            }
            AIPcbRouter::Result out = inner(b, d, r, o, p);
            budget.charged += out.expanded;
            return out;
        };
    };
    RouteEngines out = engines;
    out.charging = &budget;
    out.grid = held(engines.grid, kGridOverrun);
    out.second = held(engines.second, 1);
    if (engines.count)
        out.count = [inner = engines.count, &budget](const Board& b, const AIBoardDefinition::Definition& d,
                                                     const AIPcbRules::Rules& r, const AIPcbRouter::Options& given) {
            if (!budget.timed()) return inner(b, d, r, given);
            AIPcbRouter::Options o = given;
            o.deadline = o.deadline.sooner(budget.passesEnd());
            const auto begun = std::chrono::steady_clock::now();
            AIRoute::OpenCount out = inner(b, d, r, o);
            budget.countS = std::max(budget.countS,
                                     std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
            return out;
        };
    if (engines.pairRoute)
        out.pairRoute = [inner = engines.pairRoute,
                         &budget](const Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                                  const std::vector<AIPcbPairs::Pair>& pairs, const std::string& style,
                                  const AIPcbPairs::Limits& given) {
            AIPcbPairs::Limits l = given;
            if (budget.timed()) l.deadline = l.deadline.sooner(budget.passesEnd());
            AIPcbPairs::Result out = inner(b, d, r, pairs, style, l);
            budget.charged += out.expanded;
            return out;
        };
    return out;
}

Engine engineOf(const std::string& text) {
    if (text == "v2") return Engine::Second;
    if (text == "hybrid") return Engine::Hybrid;
    return Engine::Grid;
}

namespace {

// Vias made expensive on the nets of "no_via" constraints outside the high-speed domain.
void noViaCosts(const AIPcbRoles::Analysis& circuit, AIPcbRouter::Options& router) {
    for (const auto& c : circuit.constraints) {
        if (c.kind != "no_via" || c.domain == "highspeed") continue;
        for (const auto& net : c.nets) {
            const auto it = router.netViaCost.find(net);
            const double present = it == router.netViaCost.end() ? 0.0 : it->second;
            router.netViaCost[net] = std::max(present, 40 * router.viaCost);
        }
    }
}

AIPcbRouter::Result routeWith(const Run& r, const RouteEngine& engine, const Board& board,
                              const AIPcbRouter::Options& options, const AIPcbRouter::Progress& progress) {
    if (!engine) return {};
    return engine(board, r.definition, r.rules, options, progress);
}

// The router of the engine: the grid router, or the second router for "v2" and "hybrid".
const RouteEngine& routerOf(const RouteEngines& engines, Engine engine) {
    return engine == Engine::Grid ? engines.grid : engines.second;
}

// The route stage's limit over all its passes, the run's route budget: the run's deadline less
// the reserve of what follows, each pass given what is left of it. Under a count budget each
// router call keeps its own count and no pass reads the clock.
struct StageClock {
    RouteBudget& budget;

    bool bounded() const { return budget.timed(); }
    double left() const { return budget.leftS(); }
    // Whether a later pass may start.
    bool open() const { return budget.open(); }
    // A later pass's seconds: its own, at most `share` of what is left; 0 (none) under a count budget.
    double passS(double own, double share = 1) const {
        if (budget.noClock) return 0;
        return bounded() ? std::max(kLeastRouterS, std::min(own, share * left())) : own;
    }
    // A router call's seconds: what is left, or the options' own.
    double routerS(double own) const { return bounded() ? std::max(kLeastRouterS, left()) : own; }
};

// The hybrid engine's second router under a limit: under a third of it. Every connection it
// lays is copper the grid router's pass after it must route round and cannot take up, and on
// ordinary boards the grid router joins in a second what the second router joins in several.
constexpr double kSecondRouterShare = 0.3;
// Under a limit, the first repair's share of what is left when pairs are checked after it:
// the pair pass runs last and would otherwise find the limit spent.
constexpr double kRepairShareBeforePairs = 0.5;

// Under a limit, the grid engine's pairs' share of what is left when they are laid: the router
// after them joins every other net.
constexpr double kPairsFirstShare = 0.3;

// Under a limit, the crystal lines' share of it: a few short nets, which must leave the route
// stage's router its time however hard they are to join.
constexpr double kCrystalShare = 0.1;

// One route stage: what its passes work with.
struct Stage {
    Run& r;
    Proposal& p;
    const Options& options;
    AIPcbRouter::Options o; // the router options with the critical nets first
    Engine engine = Engine::Grid;
    AIPcbRouter::Progress relay;
    StageClock clock;
    RouteEngines engines;                // the run's, each router call charged to the stage's budget
    std::vector<AIPcbPairs::Pair> pairs; // the pairs laid first

    // The second router's engines: the pair and repair passes follow it.
    bool second() const { return engine != Engine::Grid; }
};

// Critical nets of the main routing: the given ones or the intent's, then the nets of fast
// roles and classes; "no_via" costs set on the way.
void criticalNets(const Run& r, AIPcbRouter::Options& o) {
    const Proposal& p = r.proposal;
    if (o.firstNets.empty()) o.firstNets = r.intent.criticalNets;
    static const std::set<std::string> kinds = {"switch_node", "crystal", "rf", "diff_p", "diff_n"};
    for (const auto& [net, kind] : p.circuit.netRoles)
        if (kinds.count(kind) != 0) appendOnce(o.firstNets, net);
    noViaCosts(p.circuit, o);
    for (const auto& [net, cls] : r.rules.assignments)
        if (cls == "RF") appendOnce(o.firstNets, net);
    for (const auto& [net, cls] : r.rules.assignments) {
        if (cls != "HighSpeed") continue;
        const std::string u = AIText::upper(net);
        for (const char* word : {"USB", "OSC", "XTAL", "D+", "D-"})
            if (u.find(word) != std::string::npos) {
                appendOnce(o.firstNets, net);
                break;
            }
    }
}

bool keptCopperOn(const Board& board, const Kept& kept, const AIPcbPairs::Pair& pair) {
    const auto on = [&](const std::string& net) { return net == pair.p || net == pair.n; };
    for (const auto& t : board.traces)
        if (on(t.net) && t.id >= 0 && kept.traceIds.count(t.id) != 0) return true;
    for (const auto& v : board.vias)
        if (on(v.net) && v.id >= 0 && kept.viaIds.count(v.id) != 0) return true;
    return false;
}

// The old copper of the pair nets, taken up before the pairs are laid again.
void takeUpPairNets(Proposal& p, const std::vector<AIPcbPairs::Pair>& pairs) {
    std::set<std::string> nets;
    for (const auto& pair : pairs) {
        nets.insert(pair.p);
        nets.insert(pair.n);
    }
    TakenUp& s = p.strandedTakenUp;
    std::vector<Board::Trace> traces;
    for (const auto& t : p.board.traces) {
        if (nets.count(t.net) == 0) {
            traces.push_back(t);
            continue;
        }
        if (t.id >= 0) {
            s.traces.push_back(t);
            s.trackMm += polylineMm(t.points);
        }
    }
    std::vector<Board::Via> vias;
    for (const auto& v : p.board.vias) {
        if (nets.count(v.net) == 0)
            vias.push_back(v);
        else if (v.id >= 0)
            s.vias.push_back(v);
    }
    s.laidBack.erase(std::remove_if(s.laidBack.begin(), s.laidBack.end(),
                                    [&](const Board::Trace& t) { return nets.count(t.net) != 0; }),
                     s.laidBack.end());
    mergeNets(s.nets, std::vector<std::string>(nets.begin(), nets.end()));
    p.board.traces = std::move(traces);
    p.board.vias = std::move(vias);
}

std::int64_t repairCells(const Stage& s);

// The grid engine's pairs, laid before its router within the pass's seconds, or under a count
// budget within the repair's count and with no clock read.
void pairsFirst(Stage& s) {
    if (!s.options.pairs || s.second()) return;
    Run& r = s.r;
    Proposal& p = s.p;
    if (!r.engines.routing.pairsFor) return;
    const double budgetS = s.clock.passS(s.options.repairBudgetS, kPairsFirstShare);
    std::vector<AIPcbPairs::Pair>& pairs = s.pairs;
    for (auto& pair : r.engines.routing.pairsFor(p.board, r.rules))
        if (runsNet(r.options.router, pair.p)) pairs.push_back(pair);
    std::vector<std::string> held;
    if ((p.stagesRun & kStagePlace) != 0 && !pairs.empty()) {
        // A pair with copper the person kept stays as routed: its copper is not taken up.
        std::vector<AIPcbPairs::Pair> free;
        for (auto& pair : pairs) {
            if (keptCopperOn(p.board, r.options.kept, pair))
                held.push_back(pair.p + " / " + pair.n + ": it has copper the person kept; left as routed");
            else
                free.push_back(pair);
        }
        pairs = std::move(free);
        if (!pairs.empty()) takeUpPairNets(p, pairs);
    }
    if (!pairs.empty() && s.engines.pairRoute) {
        AIPcbPairs::Limits limits;
        limits.progress = s.relay;
        limits.budgetS = budgetS;
        // Its searches' set-ups too end with its share.
        if (s.clock.bounded()) limits.deadline = AIPcbRouter::Deadline::in(budgetS);
        if (s.clock.budget.noClock) limits.cells = std::max<std::int64_t>(1, repairCells(s));
        p.pairs = s.engines.pairRoute(p.board, r.definition, r.rules, pairs, s.o.routeStyle, limits);
        if (p.pairs.stopped) r.stopped = true;
        p.board.traces.insert(p.board.traces.end(), p.pairs.traces.begin(), p.pairs.traces.end());
        p.board.vias.insert(p.board.vias.end(), p.pairs.vias.begin(), p.pairs.vias.end());
        if (!p.pairs.traces.empty()) {
            Frame f =
                frameOf("route", 0.5, std::to_string(p.pairs.laid.size()) + " differential pair(s) laid side by side");
            f.traces = p.pairs.traces;
            f.vias = p.pairs.vias;
            r.send(f);
        }
    }
    p.pairs.notLaid.insert(p.pairs.notLaid.end(), held.begin(), held.end());
}

// The engine's router on the board. Hybrid under a limit: the second router takes its share,
// the grid router's pass on what it left the rest; the grid engine's router what the pairs left.
void chosenRouter(Stage& s) {
    AIPcbRouter::Options first = s.o;
    const bool share = s.engine == Engine::Hybrid;
    first.timeLimitS =
        share && s.clock.bounded() ? kSecondRouterShare * s.clock.budget.limitS : s.clock.routerS(s.o.timeLimitS);
    s.p.routing = routeWith(s.r, routerOf(s.engines, s.engine), s.p.board, first, s.relay);
    s.p.board = AIPcbRouter::applyResult(s.p.board, s.p.routing);
}

// The oscillator lines laid before the fanout, counted into the routing.
void crystalCounted(Stage& s, const AIPcbRouter::Result& crystal) {
    if (!crystal.traces.empty() || crystal.routed >= 1)
        merge(s.p.routing, crystal, {.copper = Merge::Copper::Before, .joined = Merge::Joined::CountedIn});
}

// The ends the run's nets leave open on the board's copper, counted within the stage's limit.
AIRoute::OpenCount countRun(const Stage& s) {
    return s.engines.count(s.p.board, s.r.definition, s.r.rules, countOptions(s.o, nullptr));
}

// The grid router on what the second router left. What it joined and what stays open are
// counted on the board, and the records are written again from that count: the grid router
// keeps one record for a net it takes back whole and none for nets it does not route (those a
// plane or pour carries).
void hybridPass(Stage& s) {
    Run& r = s.r;
    AIPcbRouter::Result& route = s.p.routing;
    if (s.engine != Engine::Hybrid || r.stopped || route.unjoined.empty() || !s.clock.open()) return;
    // Held within what is left by the stage's engines.
    const AIPcbRouter::Options& o = s.o;
    const int before = static_cast<int>(route.unjoined.size());
    const int openBefore = std::max(0, route.connections - route.routed);
    const std::set<std::string> left = netsOf(route.unjoined);
    const AIPcbRouter::Result grid = routeWith(r, s.engines.grid, s.p.board, gridOn(o, left), s.relay);
    const int after = static_cast<int>(grid.unjoined.size());
    const std::string sep = route.summary.empty() ? "" : "; ";
    if (before - after > 0 && (grid.routed >= 1 || !grid.traces.empty())) {
        const std::vector<AIPcbRouter::Result::Unjoined> secondUnjoined = route.unjoined;
        const std::vector<AIPcbRouter::Result::Line> secondUnrouted = route.unrouted;
        s.p.board = AIPcbRouter::applyResult(s.p.board, grid);
        // The grid router's records, written again from a count of the board when there is one.
        AIRoute::OpenCount counted;
        if (s.engines.count) counted = countRun(s);
        const bool settle = s.engines.count && !counted.failed;
        const int open = settle ? static_cast<int>(counted.ends.size()) : after;
        // A net the second router joined that the grid router's copper leaves open has its records too.
        std::set<std::string> nets = left;
        for (const AIRoute::OpenEnd& u : counted.ends) nets.insert(u.net);
        merge(route, grid,
              {.joined = Merge::Joined::FromOpen,
               .openAfter = open,
               .records = settle ? Merge::Records::Settled : Merge::Records::Laid,
               .recordNets = settle ? nets : left,
               .everyRecord = true,
               .sources = {{grid.unjoined, grid.unrouted}, {secondUnjoined, secondUnrouted}},
               .open = counted.ends,
               .fresh = [](const std::string& net, const std::string& end) {
                   return AIPcbRouter::Result::Unjoined{
                       net, end, AIPcbRouter::Cause::Congested,
                       "the second router joined it; the grid router's copper of other nets, laid after, leaves it "
                       "open"};
               }});
        if (counted.failed) countFailed(route, counted);
        route.summary += sep + "hybrid: v2 left " + std::to_string(openBefore) + " connection(s) on " +
                         std::to_string(left.size()) + " net(s); the grid router joined " +
                         std::to_string(std::max(0, openBefore - open)) + " of them";
    } else {
        if (grid.traces.empty() && grid.vias.empty()) heldReasons(route.unjoined, route.unrouted, grid);
        route.summary +=
            sep + "hybrid: the grid router joined none of the " + std::to_string(openBefore) + " connection(s) v2 left";
    }
    if (grid.stopped) r.stopped = true;
}

// Whether the pair pass after routing will have a pair to look at.
bool pairsLater(const Stage& s) {
    const Run& r = s.r;
    if (!r.options.pairs || !s.second() || !r.engines.pairsAfter || !r.engines.routing.pairsFor) return false;
    for (const auto& pair : r.engines.routing.pairsFor(r.proposal.board, r.rules))
        if (runsNet(r.options.router, pair.p)) return true;
    return false;
}

// Whether a repair pass runs: asked, after the second router's engines, while connections are left.
bool repairs(const Stage& s) {
    return s.options.repair && s.second() && !s.r.stopped && !s.p.routing.unjoined.empty() && s.clock.open();
}

// The repair pass with `budgetS` seconds, at most `share` of what is left of the limit; under a
// count budget with `budgetCells` cells over all its rounds instead.
void repair(Stage& s, double budgetS, std::int64_t budgetCells, double share) {
    Run& r = s.r;
    AIPcbRouter::Options inner = s.o;
    inner.timeLimitS = s.clock.routerS(s.o.timeLimitS);
    const double budget = s.clock.budget.noClock ? static_cast<double>(std::max<std::int64_t>(1, budgetCells))
                                                 : s.clock.passS(budgetS, share);
    if (r.engines.repair) r.engines.repair(s.p, r.definition, r.rules, inner, s.relay, r.stopped, budget, s.engines);
}

// The first repair's count: its own, else a router call's for each of its rounds.
std::int64_t repairCells(const Stage& s) {
    return s.options.repairExpansions > 0 ? s.options.repairExpansions : kRepairRounds * s.o.expansionLimit;
}

void firstRepair(Stage& s) {
    if (repairs(s)) repair(s, s.options.repairBudgetS, repairCells(s), pairsLater(s) ? kRepairShareBeforePairs : 1.0);
}

// A fresh run's own copper, not the board's, took the ways its records blame on existing copper.
void blameOwnCopper(Stage& s) {
    if (!s.options.fresh) return;
    for (auto& u : s.p.routing.unjoined)
        if (u.cause == AIPcbRouter::Cause::Existing) {
            u.cause = AIPcbRouter::Cause::Congested;
            u.detail = "this run's own tracks and vias, laid first, took the way; on an empty board a way exists";
        }
}

void pairsAfterPass(Stage& s) {
    Run& r = s.r;
    if (!s.options.pairs || !s.second() || r.stopped || !r.engines.pairsAfter || !s.clock.open()) return;
    AIPcbRouter::Options inner = s.o;
    inner.timeLimitS = s.clock.routerS(s.o.timeLimitS);
    r.engines.pairsAfter(s.p, r.definition, r.rules, inner, s.relay, r.stopped, s.clock.passS(s.options.repairBudgetS),
                         s.engines);
}

// The grid engine's pairs laid first, retuned and counted into the routing.
void pairsFirstCounted(Stage& s) {
    if (s.second()) return;
    Proposal& p = s.p;
    if (!p.pairs.traces.empty() && s.r.engines.routing.retune)
        s.r.engines.routing.retune(p.board, s.r.rules, s.pairs, p.pairs);
    AIPcbRouter::Result laid;
    laid.traces = p.pairs.traces;
    laid.vias = p.pairs.vias;
    laid.routed = p.pairs.routed;
    for (const auto& t : p.pairs.traces) laid.trackMm += polylineMm(t.points);
    laid.findings = p.pairs.findings;
    merge(p.routing, laid, {.copper = Merge::Copper::Before, .joined = Merge::Joined::CountedIn});
}

// The routing counted again on the board, its records written from that count: rail pours
// taken off free room for the other nets' pours, which may join what was open; the grid
// engine's router keeps a record of its own for a net it takes back whole beside those of its
// open connections.
void recount(Stage& s) {
    if (!s.engines.count) return;
    AIPcbRouter::Result& route = s.p.routing;
    const AIRoute::OpenCount counted = countRun(s);
    if (counted.failed) {
        countFailed(route, counted);
        return;
    }
    std::set<std::string> nets = netsOf(route.unjoined);
    for (const auto& u : counted.ends) nets.insert(u.net);
    const std::vector<AIPcbRouter::Result::Unjoined> unjoined = route.unjoined;
    const std::vector<AIPcbRouter::Result::Line> unrouted = route.unrouted;
    // A connection a router took for joined by its own model of a pour, which the fill leaves
    // open, is a connection still to make.
    route.connections = std::max(route.connections, route.routed + static_cast<int>(counted.ends.size()));
    merge(route, {},
          {.joined = Merge::Joined::FromOpen,
           .openAfter = static_cast<int>(counted.ends.size()),
           .records = Merge::Records::Settled,
           .recordNets = nets,
           .sources = {{unjoined, unrouted}},
           .open = counted.ends});
    sayUnroutedAgain(route);
}

// Whether the records are not one for each connection left open.
bool recordsApart(const AIPcbRouter::Result& route) {
    return static_cast<long long>(route.unjoined.size()) != static_cast<long long>(route.connections) - route.routed;
}

// Whether the run routes a net the rules pour on a signal layer: the grid router models its
// fill on its cells, and the board's count measures the fill the copper leaves.
bool pouredOnCells(const Stage& s) { return !signalPourNets(s.r.rules, s.o).empty(); }

// Whether some piece of the model joins no pad.
bool deadCopper(const AIRoute::PourModel& model, const AIGeom::Copper& copper) {
    for (const auto& joins : model.joins) {
        const bool pad = std::any_of(joins.begin(), joins.end(), [&](int i) {
            return i >= 0 && static_cast<std::size_t>(i) < copper.items.size() &&
                   copper.items[static_cast<std::size_t>(i)].kind == AIGeom::Item::Pad;
        });
        if (!pad) return true;
    }
    return false;
}

// Rail pours modelled as they would fill now; torn ones are dropped. True when one was.
bool railPours(Run& r) {
    Proposal& p = r.proposal;
    if (!r.engines.modelPour) return false;
    std::vector<AIPcbPlanes::Pour> kept;
    std::vector<std::string> notes;
    for (const auto& pour : p.planes.pours) {
        if (pour.name.rfind("rail-", 0) != 0) {
            kept.push_back(pour);
            continue;
        }
        Board copy = p.board;
        copy.zones.erase(std::remove_if(copy.zones.begin(), copy.zones.end(),
                                        [&](const AIPcbMetrics::Zone& z) {
                                            return z.net == pour.net && z.layer == pour.layer && z.name == pour.name;
                                        }),
                         copy.zones.end());
        AIGeom::Copper copper(1.0);
        copper.addBoard(copy);
        AIRoute::PourInput in;
        in.net = pour.net;
        in.layers = {pour.layer};
        in.clearance = pour.clearance;
        in.edgeClearance = r.rules.fab.edgeMm;
        in.spokeWidth = 0.381;
        in.minArea = 2.0;
        in.clearanceTo = [&r, &pour](const std::string& other) {
            return r.pourClearance(pour.net, pour.clearance, other);
        };
        in.viaRadius = r.rules.viaDiameterFor(pour.net) / 2;
        in.wantIslands = false;
        const AIRoute::PourModel model = r.engines.modelPour(copper, copy, r.definition, in);
        double ratio = model.area / std::max(AIBoardDefinition::ringArea(pour.outline), 1e-9);
        if (!std::isfinite(ratio)) ratio = 0;
        const bool dead = deadCopper(model, copper);
        if (ratio >= 0.6 && model.pieces < 3 && !dead) {
            kept.push_back(pour);
            continue;
        }
        notes.push_back(pour.name + " (" + std::to_string(std::lround(ratio * 100)) + " % of its outline, " +
                        std::to_string(model.pieces) + " piece(s)" + (dead ? ", dead copper" : "") + ")");
        p.board.zones.erase(
            std::remove_if(p.board.zones.begin(), p.board.zones.end(),
                           [&](const AIPcbMetrics::Zone& z) { return z.id < 0 && z.name == pour.name; }),
            p.board.zones.end());
    }
    p.planes.pours = std::move(kept);
    if (notes.empty()) return false;
    std::string joined;
    for (std::size_t i = 0; i < notes.size(); ++i) joined += (i ? "; " : "") + notes[i];
    p.planes.summary +=
        " " + std::to_string(notes.size()) +
        " rail pour(s) not laid — the routes left them torn, and their rails are routed as tracks: " + joined + ".";
    return true;
}

// The rail pours the routing tore taken off; then the routing counted and repaired again.
void tornRails(Stage& s) {
    if ((s.p.stagesRun & kStagePlanes) == 0 || s.r.stopped || s.p.planes.pours.empty() || !railPours(s.r)) return;
    // The grid engine's records are settled after.
    if (s.second()) recount(s);
    if (repairs(s)) repair(s, s.options.repairBudgetS * 0.5, repairCells(s) / 2, 1.0);
}

} // namespace

// A budget of `seconds` from now (none when not above 0), or, under the router options' count
// of each router call, no clock.
RouteBudget budgetOf(const AIPcbRouter::Options& o, double seconds) {
    RouteBudget b;
    b.limitS = seconds;
    b.noClock = o.expansionLimit > 0;
    if (!b.noClock && seconds > 0) b.deadline = AIPcbRouter::Deadline::in(seconds);
    return b;
}

AIPcbRouter::Result crystalLines(Run& r, Engine engine) {
    Proposal& p = r.proposal;
    const AIPcbRouter::Options& given = r.options.router;
    std::vector<std::string> nets;
    for (const auto& [net, kind] : p.circuit.netRoles) {
        if (kind != "crystal") continue;
        if (!given.nets.empty() && std::find(given.nets.begin(), given.nets.end(), net) == given.nets.end()) continue;
        nets.push_back(net);
    }
    if (nets.empty()) return {};
    AIPcbRouter::Options o = given;
    o.nets = nets;
    o.firstNets = nets;
    noViaCosts(p.circuit, o);
    // Within their share of the route limit, never past the run's deadline. A share below the
    // least a router call is given, which the grid router may run past to its overrun, would
    // take more than itself: the stage's router then lays the crystal nets first with the others.
    RouteBudget share = budgetOf(given, kCrystalShare * given.timeLimitS);
    share.deadline = share.deadline.sooner(r.deadline);
    if (share.timed() && share.limitS < kLeastRouterS * (engine == Engine::Grid ? kGridOverrun : 1)) return {};
    const RouteEngines held = charged(r.engines.routing, share);
    const Clock::time_point begun = Clock::now();
    const AIPcbRouter::Result crystal = routeWith(r, routerOf(held, engine), p.board, o, {});
    r.crystalSpentS = r.secondsSince(begun);
    p.board = AIPcbRouter::applyResult(p.board, crystal);
    if (!crystal.traces.empty()) {
        Frame f = frameOf("route", 0.4, "oscillator lines laid before the fanout");
        f.traces = crystal.traces;
        f.vias = crystal.vias;
        r.send(f);
    }
    return crystal;
}

void routeStage(Run& r, Engine engine, const AIPcbRouter::Result& crystal) {
    r.proposal.stagesRun |= kStageRoute;
    // To the run's deadline, less the reserve of what follows; the crystal lines' cells, spent
    // before the vias stage, are the stage's own.
    r.routeBudget = RouteBudget{};
    r.routeBudget.deadline = r.deadline;
    r.routeBudget.limitS = r.options.router.timeLimitS;
    r.routeBudget.noClock = r.options.router.expansionLimit > 0;
    r.routeBudget.reserving = true;
    r.routeBudget.charged = crystal.expanded;
    Stage s{r,      r.proposal, r.options,       r.options.router,
            engine, {},         {r.routeBudget}, charged(r.engines.routing, r.routeBudget),
            {}};
    // The stage's grid runs share their runs of single nets alone: its passes keep the parts.
    AIPcbRouter::WallRuns wallRuns;
    s.o.wallRuns = &wallRuns;
    criticalNets(r, s.o);
    s.relay = [&r](const AIPcbRouter::Frame& f) { return r.routeProgress(f); };

    pairsFirst(s);
    chosenRouter(s);
    crystalCounted(s, crystal);
    hybridPass(s);
    firstRepair(s);
    blameOwnCopper(s);
    pairsAfterPass(s);
    pairsFirstCounted(s);
    tornRails(s);
    if (!s.second() && (recordsApart(s.p.routing) || pouredOnCells(s))) recount(s);
    narrowedOnCopper(s.p.routing, r.rules);
    s.p.routing.expanded = r.routeBudget.charged;
    if (s.p.routing.stopped) r.stopped = true;
    // What follows the stage has the reserve its passes left.
    r.routeBudget.reserving = false;
}

void sayInTheWay(Run& r) {
    Proposal& p = r.proposal;
    if ((p.stagesRun & kStageRoute) == 0 || r.stopped || !r.engines.routing.inTheWay) return;
    // Its runs of nets alone within what the route stage left before the deadline: past it the
    // lines say their way was not measured.
    AIPcbRouter::Options o = r.options.router;
    const RouteBudget& left = r.routeBudget;
    if (left.timed()) {
        o.timeLimitS = std::max(kLeastRouterS, left.leftS() / kGridOverrun);
        o.deadline = left.passesEnd();
    }
    if (r.engines.routing.inTheWay(p.board, r.definition, r.rules, o, p.routing.unjoined, p.routing.unrouted) > 0)
        restateUnrouted(p.routing);
}

AIPcbRouter::Result routeAgain(Run& r, const std::set<std::string>& nets, std::string& notRun) {
    notRun = r.stopped                                   ? "the run was stopped"
             : !r.engines.routing.grid                   ? "there is no grid router"
             : (r.proposal.stagesRun & kStageRoute) == 0 ? "the route stage did not run"
             : !r.routeBudget.open()                     ? "the route limit was spent"
                                                         : "";
    if (!notRun.empty()) return {};
    AIPcbRouter::Options g = gridOn(r.options.router, nets);
    g.timeLimitS = std::clamp(r.options.repairBudgetS * 0.25, 1.0, 20.0);
    const AIPcbRouter::Progress relay = [&r](const AIPcbRouter::Frame& f) { return r.routeProgress(f); };
    // Charged to what the route stage left before the deadline.
    AIPcbRouter::Result again =
        charged(r.engines.routing, r.routeBudget).grid(r.proposal.board, r.definition, r.rules, g, relay);
    r.proposal.routing.expanded = r.routeBudget.charged;
    return again;
}

} // namespace AIPcbLayout::detail

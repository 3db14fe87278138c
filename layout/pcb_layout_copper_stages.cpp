// The copper stages of a run after placement: planes, crystal lines first, fanout and vias,
// pairs and routing with the passes after it, rail pours the routing tore, and stitching.

#include <algorithm>
#include <cmath>
#include <set>

#include "board/geom.h"
#include "layout/pcb_layout_detail.h"

namespace AIPcbLayout::detail {

namespace {

using AIPcbMetrics::Board;

bool secondRouterEngine(const std::string& engine) { return engine == "v2" || engine == "hybrid"; }

// A pour name's kind: its text up to and including the first "-".
std::string kindOf(const std::string& name) {
    const std::size_t dash = name.find('-');
    return dash == std::string::npos ? std::string() : name.substr(0, dash + 1);
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

template <typename T> void prepend(std::vector<T>& to, const std::vector<T>& front) {
    to.insert(to.begin(), front.begin(), front.end());
}

template <typename T> void append(std::vector<T>& to, const std::vector<T>& back) {
    to.insert(to.end(), back.begin(), back.end());
}

Frame frameOf(const char* stage, double fraction, std::string text) {
    Frame f;
    f.stage = stage;
    f.fraction = fraction;
    f.text = std::move(text);
    return f;
}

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

void planesStage(Run& r) {
    Proposal& p = r.proposal;
    p.stagesRun |= kStagePlanes;
    if (r.engines.planPlanes) p.planes = r.engines.planPlanes(p.board, r.definition, r.rules, r.options.planes);
    const bool keepable = (p.stagesRun & kStagePlace) == 0 || p.placement.moves.empty();

    std::vector<AIPcbMetrics::Zone> zones;
    for (const auto& z : p.board.zones) {
        bool keep = !AIPcbPlanes::followsParts(z.name) || (z.id >= 0 && r.options.keptZones.count(z.id) != 0);
        if (!keep && keepable) {
            const std::string kind = kindOf(z.name);
            keep = std::any_of(p.planes.pours.begin(), p.planes.pours.end(), [&](const AIPcbPlanes::Pour& pour) {
                return pour.layer == z.layer && pour.net == z.net && kindOf(pour.name) == kind;
            });
        }
        if (keep)
            zones.push_back(z);
        else
            p.replacedZones.push_back(z);
    }
    p.board.zones = std::move(zones);
    if (!p.replacedZones.empty())
        p.planes.summary += " " + std::to_string(p.replacedZones.size()) +
                            " pour(s) an earlier layout drew round the parts where they stood taken up and planned "
                            "again.";

    std::vector<AIPcbPlanes::Pour> pours;
    int already = 0;
    for (const auto& pour : p.planes.pours) {
        const bool there = std::any_of(p.board.zones.begin(), p.board.zones.end(), [&](const AIPcbMetrics::Zone& z) {
            return z.net == pour.net && z.layer == pour.layer;
        });
        if (there)
            ++already;
        else
            pours.push_back(pour);
    }
    p.planes.pours = std::move(pours);
    if (already >= 1)
        p.planes.summary += " " + std::to_string(already) + " pour(s) the board already has were left as they are.";

    for (const auto& pour : p.planes.pours) {
        AIPcbMetrics::Zone z;
        z.net = pour.net;
        z.name = pour.name;
        z.layer = pour.layer;
        z.priority = pour.priority;
        z.clearance = pour.clearance;
        z.zoneFlag = pour.zoneFlag;
        for (const auto& pt : pour.outline) z.outline.push_back({pt.x, pt.y});
        z.id = -1;
        p.board.zones.push_back(std::move(z));
    }
    Frame f = frameOf("planes", 0.4, p.planes.summary);
    f.pours = p.planes.pours;
    r.send(f);
}

AIPcbRouter::Result crystalLines(Run& r) {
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
    const AIPcbRouter::Result crystal =
        routeWith(r, secondRouterEngine(o.engine) ? r.engines.secondRouter : r.engines.gridRouter, p.board, o, {});
    p.board = AIPcbRouter::applyResult(p.board, crystal);
    if (!crystal.traces.empty()) {
        Frame f = frameOf("route", 0.4, "oscillator lines laid before the fanout");
        f.traces = crystal.traces;
        f.vias = crystal.vias;
        r.send(f);
    }
    return crystal;
}

void viasStage(Run& r) {
    Proposal& p = r.proposal;
    p.stagesRun |= kStageVias;
    AIPcbVias::Options options = r.options.vias;
    options.stitch = false;
    options.fence = false;
    const bool fanout = r.options.useV2 && r.engines.fanout;
    // The board's own edge when the definition has none, so that no via is planned off it.
    const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge(r.definition, p.board);
    if (fanout) {
        p.fanout = r.engines.fanout(p.board, edged, r.rules, AIFanout::Options{});
        AIPcbVias::Plan laid;
        laid.vias = p.fanout.vias;
        laid.stubs = p.fanout.stubs;
        p.board = AIPcbVias::applyPlan(p.board, laid);
    }
    if (r.engines.planVias)
        p.vias = r.engines.planVias(p.board, edged, r.rules, (p.stagesRun & kStagePlanes) != 0 ? &p.planes : nullptr,
                                    r.intent, options);
    p.board = AIPcbVias::applyPlan(p.board, p.vias);
    if (fanout) {
        prepend(p.vias.vias, p.fanout.vias);
        prepend(p.vias.stubs, p.fanout.stubs);
        append(p.vias.findings, p.fanout.findings);
        p.vias.summary = p.fanout.summary + ". " + p.vias.summary;
    }
    Frame f = frameOf("vias", 0.5, p.vias.summary);
    f.vias = p.vias.vias;
    f.traces = p.vias.stubs;
    r.send(f);
}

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
        const std::string u = upper(net);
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

// Pairs laid before the grid router within `budgetS` seconds (0: no clock); returns the pairs laid.
std::vector<AIPcbPairs::Pair> pairsFirst(Run& r, const AIPcbRouter::Options& o, const AIPcbRouter::Progress& relay,
                                         double budgetS) {
    Proposal& p = r.proposal;
    if (!r.engines.pairsFor) return {};
    std::vector<AIPcbPairs::Pair> pairs;
    const std::vector<std::string>& asked = r.options.router.nets;
    for (auto& pair : r.engines.pairsFor(p.board, r.rules))
        if (asked.empty() || std::find(asked.begin(), asked.end(), pair.p) != asked.end()) pairs.push_back(pair);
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
    if (!pairs.empty() && r.engines.routePairs) {
        AIPcbPairs::Limits limits;
        limits.progress = relay;
        limits.budgetS = budgetS;
        p.pairs = r.engines.routePairs(p.board, r.definition, r.rules, pairs, o.routeStyle, limits);
        if (p.pairs.stopped) r.stopped = true;
        append(p.board.traces, p.pairs.traces);
        append(p.board.vias, p.pairs.vias);
        if (!p.pairs.traces.empty()) {
            Frame f =
                frameOf("route", 0.5, std::to_string(p.pairs.laid.size()) + " differential pair(s) laid side by side");
            f.traces = p.pairs.traces;
            f.vias = p.pairs.vias;
            r.send(f);
        }
    }
    append(p.pairs.notLaid, held);
    return pairs;
}

// The second router's count of the run's nets on the board's copper, laying nothing.
AIPcbRouter::Result probeRun(const Run& r, const AIPcbRouter::Options& o) {
    return r.engines.secondRouter(r.proposal.board, r.definition, r.rules, probeOptions(o, nullptr), {});
}

// The grid router on what the second router left. What it joined and what stays open are
// counted on the board by a probe, and the records are written again from that count: the
// grid router keeps one record for a net it takes back whole and none for nets it does not
// route (those a plane or pour carries).
void hybridPass(Run& r, const AIPcbRouter::Options& o, const AIPcbRouter::Progress& relay) {
    Proposal& p = r.proposal;
    AIPcbRouter::Result& route = p.routing;
    const int before = static_cast<int>(route.unjoined.size());
    const int openBefore = std::max(0, route.connections - route.routed);
    std::set<std::string> left;
    for (const auto& u : route.unjoined) left.insert(u.net);
    AIPcbRouter::Options g = o;
    g.engine = "grid";
    g.nets.assign(left.begin(), left.end());
    g.firstNets.clear();
    const AIPcbRouter::Result grid = routeWith(r, r.engines.gridRouter, p.board, g, relay);
    const int after = static_cast<int>(grid.unjoined.size());
    const std::string sep = route.summary.empty() ? "" : "; ";
    if (before - after > 0 && (grid.routed >= 1 || !grid.traces.empty())) {
        const std::vector<AIPcbRouter::Result::Unjoined> secondUnjoined = std::move(route.unjoined);
        const std::vector<std::string> secondUnrouted = std::move(route.unrouted);
        p.board = AIPcbRouter::applyResult(p.board, grid);
        append(route.traces, grid.traces);
        append(route.vias, grid.vias);
        route.trackMm += grid.trackMm;
        route.unjoined = grid.unjoined;
        route.unrouted = grid.unrouted;
        int open = after;
        if (r.engines.secondRouter) {
            const AIPcbRouter::Result counted = probeRun(r, o);
            open = openOf(counted);
            settleRecords(route, left, {{grid.unjoined, grid.unrouted}, {secondUnjoined, secondUnrouted}}, counted);
        }
        route.routed = std::max(0, route.connections - open);
        append(route.findings, grid.findings);
        route.summary += sep + "hybrid: v2 left " + std::to_string(openBefore) + " connection(s) on " +
                         std::to_string(left.size()) + " net(s); the grid router joined " +
                         std::to_string(std::max(0, openBefore - open)) + " of them";
    } else {
        route.summary +=
            sep + "hybrid: the grid router joined none of the " + std::to_string(openBefore) + " connection(s) v2 left";
    }
    if (grid.stopped) r.stopped = true;
}

// The routing counted again on the board by a probe, its records written from that count:
// rail pours taken off free room for the other nets' pours, which may join what was open.
void recount(Run& r, const AIPcbRouter::Options& o) {
    if (!r.engines.secondRouter) return;
    AIPcbRouter::Result& route = r.proposal.routing;
    const AIPcbRouter::Result counted = probeRun(r, o);
    std::set<std::string> nets;
    for (const auto& u : route.unjoined) nets.insert(u.net);
    for (const auto& u : counted.unjoined) nets.insert(u.net);
    const std::vector<AIPcbRouter::Result::Unjoined> unjoined = route.unjoined;
    const std::vector<std::string> unrouted = route.unrouted;
    settleRecords(route, nets, {{unjoined, unrouted}}, counted);
    route.routed = std::max(0, route.connections - openOf(counted));
}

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

// The route stage's limit over all its passes: the router options' seconds, counted from the
// stage's start, each pass given what is left. Under a count budget, or with no seconds given,
// the passes keep their own budgets and no pass reads the clock for it.
struct StageClock {
    Clock::time_point begun = Clock::now();
    double limitS = 0;
    bool counted = false;

    bool bounded() const { return !counted && limitS > 0; }
    double left() const { return limitS - std::chrono::duration<double>(Clock::now() - begun).count(); }
    // Whether a later pass may start.
    bool open() const { return !bounded() || left() > 0; }
    // A later pass's seconds: its own, at most `share` of what is left; 0 (none) under a count budget.
    double passS(double own, double share = 1) const {
        if (counted) return 0;
        return bounded() ? std::max(0.01, std::min(own, share * left())) : own;
    }
    // A router call's seconds: what is left, or the options' own.
    double routerS(double own) const { return bounded() ? std::max(0.01, left()) : own; }
};

// The hybrid engine's second router under a limit: under a third of it. Every connection it
// lays is copper the grid router's pass after it must route round and cannot take up, and on
// ordinary boards the grid router joins in a second what the second router joins in several.
constexpr double kSecondRouterShare = 0.3;
// The grid router's last passes may run to this many times its limit.
constexpr double kGridOverrun = 1.5;
// Under a limit, the first repair's share of what is left when pairs are checked after it:
// the pair pass runs last and would otherwise find the limit spent.
constexpr double kRepairShareBeforePairs = 0.5;

// Whether the pair pass after routing will have a pair to look at.
bool pairsLater(const Run& r, bool second) {
    if (!r.options.pairs || !second || !r.engines.pairsAfter || !r.engines.pairsFor) return false;
    const std::vector<std::string>& asked = r.options.router.nets;
    for (const auto& pair : r.engines.pairsFor(r.proposal.board, r.rules))
        if (asked.empty() || std::find(asked.begin(), asked.end(), pair.p) != asked.end()) return true;
    return false;
}

void routeStage(Run& r, const AIPcbRouter::Result& crystal) {
    Proposal& p = r.proposal;
    const Options& options = r.options;
    p.stagesRun |= kStageRoute;
    AIPcbRouter::Options o = options.router;
    criticalNets(r, o);
    const bool second = secondRouterEngine(o.engine);
    const AIPcbRouter::Progress relay = [&r](const AIPcbRouter::Frame& f) { return r.routeProgress(f); };
    StageClock clock;
    clock.limitS = o.timeLimitS;
    clock.counted = o.expansionLimit > 0;

    std::vector<AIPcbPairs::Pair> pairs;
    if (options.pairs && !second) pairs = pairsFirst(r, o, relay, clock.passS(options.repairBudgetS));

    // Hybrid under a limit: the second router takes its share, the grid router's pass on what
    // it left the rest; the grid engine's router what the pairs left.
    AIPcbRouter::Options first = o;
    first.timeLimitS =
        o.engine == "hybrid" && clock.bounded() ? kSecondRouterShare * clock.limitS : clock.routerS(o.timeLimitS);
    p.routing = routeWith(r, second ? r.engines.secondRouter : r.engines.gridRouter, p.board, first, relay);
    p.board = AIPcbRouter::applyResult(p.board, p.routing);
    AIPcbRouter::Result& route = p.routing;

    if (!crystal.traces.empty() || crystal.routed >= 1) {
        prepend(route.traces, crystal.traces);
        prepend(route.vias, crystal.vias);
        route.connections += crystal.routed;
        route.routed += crystal.routed;
        route.trackMm += crystal.trackMm;
        append(route.findings, crystal.findings);
    }

    if (o.engine == "hybrid" && !r.stopped && !route.unjoined.empty() && clock.open()) {
        AIPcbRouter::Options h = o;
        // Seconds its overrun keeps within what is left.
        h.timeLimitS = clock.bounded() ? std::max(0.01, clock.left() / kGridOverrun) : o.timeLimitS;
        hybridPass(r, h, relay);
    }

    const auto repair = [&](double budgetS, double share) {
        AIPcbRouter::Options inner = o;
        inner.timeLimitS = clock.routerS(o.timeLimitS);
        if (r.engines.repair)
            r.engines.repair(p, r.definition, r.rules, inner, relay, r.stopped, clock.passS(budgetS, share));
    };
    if (options.repair && second && !r.stopped && !route.unjoined.empty() && clock.open())
        repair(options.repairBudgetS, pairsLater(r, second) ? kRepairShareBeforePairs : 1.0);

    if (options.fresh)
        for (auto& u : p.routing.unjoined)
            if (u.cause == "existing") {
                u.cause = "congested";
                u.detail = "this run's own tracks and vias, laid first, took the way; on an empty board a way exists";
            }

    if (options.pairs && second && !r.stopped && r.engines.pairsAfter && clock.open()) {
        AIPcbRouter::Options inner = o;
        inner.timeLimitS = clock.routerS(o.timeLimitS);
        r.engines.pairsAfter(p, r.definition, r.rules, inner, relay, r.stopped, clock.passS(options.repairBudgetS));
    }

    if (!second) {
        if (!p.pairs.traces.empty() && r.engines.retunePairs) r.engines.retunePairs(p.board, r.rules, pairs, p.pairs);
        AIPcbRouter::Result& merged = p.routing;
        prepend(merged.traces, p.pairs.traces);
        prepend(merged.vias, p.pairs.vias);
        merged.connections += p.pairs.routed;
        merged.routed += p.pairs.routed;
        for (const auto& t : p.pairs.traces) merged.trackMm += polylineMm(t.points);
        append(merged.findings, p.pairs.findings);
    }

    if ((p.stagesRun & kStagePlanes) != 0 && !r.stopped && !p.planes.pours.empty() && railPours(r)) {
        if (second) recount(r, o);
        if (options.repair && second && !p.routing.unjoined.empty() && clock.open())
            repair(options.repairBudgetS * 0.5, 1.0);
    }

    if (p.routing.stopped) r.stopped = true;
}

void stitchStage(Run& r) {
    Proposal& p = r.proposal;
    p.stagesRun |= kStageStitch;
    AIPcbVias::Options options = r.options.vias;
    options.fanout = false;
    options.thermal = false;
    options.current = false;
    if (r.engines.planVias)
        p.stitching = r.engines.planVias(p.board, AIPcbMetrics::withBoardEdge(r.definition, p.board), r.rules,
                                         (p.stagesRun & kStagePlanes) != 0 ? &p.planes : nullptr, r.intent, options);
    p.board = AIPcbVias::applyPlan(p.board, p.stitching);
    Frame f = frameOf("stitch", 0.97, p.stitching.summary);
    f.vias = p.stitching.vias;
    r.send(f);
}

} // namespace

void copperStages(Run& r) {
    const unsigned asked = r.options.stages;
    if ((asked & kStagePlanes) != 0 && !r.stopped) planesStage(r);
    AIPcbRouter::Result crystal;
    if ((asked & kStageVias) != 0 && (asked & kStageRoute) != 0 && !r.stopped) crystal = crystalLines(r);
    if ((asked & kStageVias) != 0 && !r.stopped) viasStage(r);
    const Clock::time_point routeStart = Clock::now();
    if ((asked & kStageRoute) != 0 && !r.stopped) routeStage(r, crystal);
    r.proposal.routeSeconds = (asked & kStageRoute) != 0 ? r.secondsSince(routeStart) : 0;
    if ((asked & kStageStitch) != 0 && !r.stopped) stitchStage(r);
}

} // namespace AIPcbLayout::detail

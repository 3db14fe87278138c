// Repair after routing: the connections left unjoined are routed again first, with the
// tracks of the nets in their way taken up, in rounds that reach further out each time.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <unordered_map>

#include "layout/pcb_layout_detail.h"
#include "layout/repair_detail.h"
#include "route/second_router.h"

namespace AIPcbLayout::detail {

using AIPcbMetrics::Board;

// The repair reaches the routers, the pair code and the quality measure through this table of
// functions, so a caller of the longer repairAfter can pass a table of its own. The static is
// built once, on the first call, and the returned reference stays valid until the program ends.
const AfterEngines& afterEngines() {
    static const AfterEngines table = [] {
        AfterEngines e;
        e.second = [](const Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                      const AIPcbRouter::Options& o, const AIPcbRouter::Progress& p) { return AIRoute::route(b, d, r, o, p); };
        e.grid = [](const Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                    const AIPcbRouter::Options& o, const AIPcbRouter::Progress& p) {
            return AIPcbRouter::route(b, d, r, o, p);
        };
        e.pairsFor = [](const Board& b, const AIPcbRules::Rules& r) { return AIPcbPairs::pairsFor(b, r); };
        e.pairRoute = [](const Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                         const std::vector<AIPcbPairs::Pair>& pairs, const std::string& style,
                         const AIPcbPairs::Limits& limits) { return AIPcbPairs::route(b, d, r, pairs, style, limits);
        };
        e.retune = [](Board& b, const AIPcbRules::Rules& r, const std::vector<AIPcbPairs::Pair>& pairs,
                      AIPcbPairs::Result& result) { return AIPcbPairs::retune(b, r, pairs, result); };
        e.measure = [](const Board& b, const AIPcbQuality::Options& o) { return AIPcbQuality::measure(b, o); };
        return e;
    }();
    return table;
}

// Wraps the caller's progress as a heartbeat for the inner routers: their own frames are dropped
// and a plain "route" beat is sent instead. Once the caller answers false, stopped stays set and
// later beats return false without asking again. Both arguments are held by reference and must
// outlive the returned function.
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

// Layer, net and points must match exactly; just the width has a tolerance. The id is not
// compared, because the caller filters on it.
bool sameTrace(const Board::Trace& a, const Board::Trace& b) {
    return a.layer == b.layer && a.net == b.net && a.points == b.points && std::fabs(a.width - b.width) < 1e-9;
}

} // namespace

// Removes one board item for each listed item, so of two identical tracks one listing takes out
// one. Items with an id of 0 or more are not touched, even when they match.
void takeOut(Board& board, const std::vector<Board::Trace>& traces, const std::vector<Board::Via>& vias) {
    if (!traces.empty()) {
        // Indexes by net so that each listed track is compared with its own net's tracks instead
        // of the whole board. The indexes stay valid because removal is just marked in gone and
        // carried out in one sweep afterwards.
        std::unordered_map<std::string, std::vector<std::size_t>> byNet;
        for (std::size_t i = 0; i < board.traces.size(); ++i)
            if (board.traces[i].id < 0) byNet[board.traces[i].net].push_back(i);
        std::vector<unsigned char> gone(board.traces.size(), 0);
        for (const Board::Trace& t : traces) {
            const auto list = byNet.find(t.net);
            if (list == byNet.end()) continue;
            for (const std::size_t i : list->second)
                if (!gone[i] && sameTrace(board.traces[i], t)) {
                    gone[i] = 1;
                    break;
                }
        }
        std::vector<Board::Trace> kept;
        kept.reserve(board.traces.size());
        for (std::size_t i = 0; i < board.traces.size(); ++i)
            if (!gone[i]) kept.push_back(std::move(board.traces[i]));
        board.traces = std::move(kept);
    }
    if (!vias.empty()) {
        std::vector<unsigned char> gone(board.vias.size(), 0);
        for (const Board::Via& v : vias)
            for (std::size_t i = 0; i < board.vias.size(); ++i) {
                // A via is recognised by its net and centre alone; its other fields are not
                // compared.
                const Board::Via& b = board.vias[i];
                if (!gone[i] && b.id < 0 && b.net == v.net && std::fabs(b.x - v.x) <= 1e-9 &&
                    std::fabs(b.y - v.y) <= 1e-9) {
                    gone[i] = 1;
                    break;
                }
            }
        std::vector<Board::Via> kept;
        kept.reserve(board.vias.size());
        for (std::size_t i = 0; i < board.vias.size(); ++i)
            if (!gone[i]) kept.push_back(std::move(board.vias[i]));
        board.vias = std::move(kept);
    }
}

double copperLength(const std::vector<Board::Trace>& traces, const std::set<std::string>& nets) {
    double sum = 0;
    for (const Board::Trace& t : traces)
        if (nets.count(t.net) != 0) sum += polylineMm(t.points);
    return sum;
}

// The gap needed between two nets is the largest of their two class clearances and the fab's
// spacing: 0.2 and 0.15 with a fab spacing of 0.1 gives 0.2. The rules are held by reference, so
// they must outlive the returned function.
AIGeom::Copper::Need classClearance(const AIPcbRules::Rules& rules) {
    return [&rules](const std::string& a, const std::string& b) {
        return std::max({rules.classFor(a).clearanceMm, rules.classFor(b).clearanceMm, rules.fab.spaceMm});
    };
}

bool startsWithNet(const std::set<std::string>& nets, const std::string& line) {
    const std::size_t colon = line.find(':');
    // A net name may itself hold a colon: try every colon of the line.
    for (std::size_t at = colon; at != std::string::npos; at = line.find(':', at + 1))
        if (nets.count(line.substr(0, at)) != 0) return true;
    return false;
}

// Swaps a round's outcome into the routing result. Two net sets are needed because fill nets are
// routed again without their old copper being taken up: copperNets says whose old tracks and vias
// go, listNets whose open entries and text lines are replaced. Tracks and vias with an id of 0 or
// more stay in either case.
void replaceRouted(AIPcbRouter::Result& routing, const std::set<std::string>& copperNets,
                   const std::set<std::string>& listNets, const std::vector<Board::Trace>& traces,
                   const std::vector<Board::Via>& vias, const std::vector<AIPcbRouter::Result::Unjoined>& unjoined,
                   const std::vector<std::string>& unrouted) {
    std::vector<Board::Trace> keptTraces;
    for (Board::Trace& t : routing.traces) {
        if (copperNets.count(t.net) == 0 || t.id >= 0) keptTraces.push_back(std::move(t));
        else routing.trackMm -= polylineMm(t.points);
    }
    for (const Board::Trace& t : traces) routing.trackMm += polylineMm(t.points);
    keptTraces.insert(keptTraces.end(), traces.begin(), traces.end());
    routing.traces = std::move(keptTraces);
    std::vector<Board::Via> keptVias;
    for (Board::Via& v : routing.vias)
        if (copperNets.count(v.net) == 0 || v.id >= 0) keptVias.push_back(std::move(v));
    keptVias.insert(keptVias.end(), vias.begin(), vias.end());
    routing.vias = std::move(keptVias);

    std::vector<AIPcbRouter::Result::Unjoined> open;
    for (auto& u : routing.unjoined)
        if (listNets.count(u.net) == 0) open.push_back(std::move(u));
    open.insert(open.end(), unjoined.begin(), unjoined.end());
    routing.unjoined = std::move(open);
    std::vector<std::string> lines;
    for (auto& line : routing.unrouted)
        if (!startsWithNet(listNets, line)) lines.push_back(std::move(line));
    lines.insert(lines.end(), unrouted.begin(), unrouted.end());
    routing.unrouted = std::move(lines);
}

// Asks the second router how many connections of these nets are still open, as its total minus
// those routed: 12 and 9 give 3. No nets, or no second router, gives 0, which the repair loop
// takes as nothing left to do.
int openConnections(const AfterContext& c, const Board& board, const std::set<std::string>& nets) {
    if (nets.empty() || !c.engines.second) return 0;
    AIPcbRouter::Options o = c.router;
    o.nets.assign(nets.begin(), nets.end());
    o.firstNets.clear();
    o.engine = "v2";
    o.timeLimitS = kProbeSeconds;
    o.expansionLimit = 0; // the probe's zero time, not a count, keeps it from routing
    const AIPcbRouter::Result r = c.engines.second(board, c.definition, c.rules, o, {});
    return std::max(0, r.connections - r.routed);
}

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// For these causes the loop does not reroute the net, nor does it count it among the nets left.
bool walledIn(const std::string& cause) { return cause == "walled" || cause == "enclosed" || cause == "outside"; }

// Nets named in "tracks of A, B took the way" (the second router) or "tracks of A, B took it"
// (the grid router).
std::vector<std::string> namedInTheWay(const std::string& detail) {
    static const std::string open = "tracks of ", close = " took the way", closeGrid = " took it";
    std::vector<std::string> out;
    // The names lie between the opening and closing words. "tracks of A, B took the way" leaves
    // "A, B", which splits at the comma into "A" and "B" with leading spaces dropped. Text without
    // both phrases in that order gives an empty list.
    const std::size_t a = detail.find(open);
    std::size_t b = detail.find(close);
    if (b == std::string::npos) b = detail.find(closeGrid);
    if (a == std::string::npos || b == std::string::npos || b < a + open.size()) return out;
    const std::string between = detail.substr(a + open.size(), b - a - open.size());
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
    // The whole board goes into the copper index, so pads and other nets' copper act as obstacles,
    // though just the vias and tracks of the given nets are tested against them.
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
double clampLimit(double left, double cap) { return std::max(0.01, std::min(cap, left)); }

const char* const kUnroutedCode = "router: unrouted";

} // namespace

void repairAfter(Proposal& proposal, const AIBoardDefinition::Definition& definition, const AIPcbRules::Rules& rules,
                 const AIPcbRouter::Options& router, const RouterProgress& progress, bool& stopped, double budgetS) {
    repairAfter(proposal, definition, rules, router, progress, stopped, budgetS, afterEngines());
}

// Works in rounds on a copy of the board. Each round takes up the tracks of the open nets and of
// those in their way, routes them again with the open nets first, and counts the open connections
// before and after. The proposal is changed only by a round that joins more and keeps clearance,
// so a rejected round leaves it as it was.
void repairAfter(Proposal& proposal, const AIBoardDefinition::Definition& definition, const AIPcbRules::Rules& rules,
                 const AIPcbRouter::Options& router, const RouterProgress& progress, bool& stopped, double budgetS,
                 const AfterEngines& engines) {
    const Clock::time_point start = Clock::now();
    const AfterContext context{definition, rules, router, engines};
    const AIPcbRouter::Progress heartbeat = hearStop(progress, stopped);
    const AIGeom::Copper::Need need = classClearance(rules);
    AIPcbRouter::Result& routing = proposal.routing;
    // Under a count budget the routers count their work and the pass reads no clock.
    const bool counted = router.expansionLimit > 0;
    const auto late = [&] { return !counted && since(start) > budgetS; };

    // The box of a net spans the centres of its pads, and later rounds widen it to find tracks
    // nearby. Pads without a net are left out, since they have nothing to join.
    std::map<std::string, AIGeom::Bounds> boxes;
    for (const AIPcbMetrics::Part& part : proposal.board.parts)
        for (const AIPcbMetrics::Pad& pad : part.pads) {
            if (pad.net.empty()) continue;
            const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(part, pad);
            boxes[pad.net].grow(c.first, c.second);
        }
    // Nets poured on layers of role 0. They join each round's routing whether or not they are
    // open, because moving other tracks may change what their fills connect.
    std::set<std::string> fillNets;
    for (const AIPcbRules::Layer& layer : rules.layers)
        if (layer.role == 0 && !layer.pour.empty()) fillNets.insert(layer.pour);

    // The first value is negative and turns the box search off, so round one takes up just the
    // open nets and those the router named as in the way. Later rounds add nets within 1, 3, 6 and
    // then 10 of an open net's box.
    const double reaches[] = {-1, 1, 3, 6, 10};
    int joinedTotal = 0, rounds = 0;
    std::set<std::string> laidAgain;

    for (const double reach : reaches) {
        // The open list is read anew each round, because an accepted round has replaced it.
        if (stopped || routing.unjoined.empty() || late()) break;
        std::set<std::string> left;
        for (const auto& u : routing.unjoined)
            if (!walledIn(u.cause)) left.insert(u.net);
        if (left.empty()) break;
        std::set<std::string> routed;
        for (const auto& t : routing.traces) routed.insert(t.net);

        // The open nets are victims too: whatever partial copper they have is taken up, so they
        // start afresh.
        std::set<std::string> victims = left;
        for (const auto& u : routing.unjoined) {
            if (left.count(u.net) == 0) continue;
            for (const std::string& net : namedInTheWay(u.detail))
                if (routed.count(net) != 0) victims.insert(net);
        }
        if (reach > 0)
            for (const std::string& net : left) {
                const auto box = boxes.find(net);
                if (box == boxes.end() || box->second.empty()) continue;
                const AIGeom::Bounds wide = box->second.inflated(reach);
                for (const auto& t : routing.traces)
                    if (victims.count(t.net) == 0 &&
                        std::any_of(t.points.begin(), t.points.end(), [&](const auto& p) { return pointIn(wide, p); }))
                        victims.insert(t.net);
            }
        // The fill nets are added to the set that is routed and counted but not to victims, so
        // their present tracks and vias stay on the board.
        std::set<std::string> relaid = victims;
        relaid.insert(fillNets.begin(), fillNets.end());

        // The same net set is probed again after routing; the gain is meaningful only because both
        // counts cover the same nets.
        const int before = openConnections(context, proposal.board, relaid);
        if (before == 0) break;

        Board candidate = proposal.board;
        {
            // Copies are collected first and then removed from the candidate; routing itself still
            // holds the old copper in case the round is dropped.
            std::vector<Board::Trace> traces;
            std::vector<Board::Via> vias;
            for (const auto& t : routing.traces)
                if (victims.count(t.net) != 0) traces.push_back(t);
            for (const auto& v : routing.vias)
                if (victims.count(v.net) != 0) vias.push_back(v);
            takeOut(candidate, traces, vias);
        }

        std::vector<Board::Trace> laidTraces;
        std::vector<Board::Via> laidVias;
        // Puts a result on the candidate and also remembers its copper. Each later router
        // therefore sees what was laid before it, and an accepted round can hand the sum of all
        // its steps to replaceRouted.
        const auto lay = [&](const AIPcbRouter::Result& r) {
            candidate = AIPcbRouter::applyResult(candidate, r);
            laidTraces.insert(laidTraces.end(), r.traces.begin(), r.traces.end());
            laidVias.insert(laidVias.end(), r.vias.begin(), r.vias.end());
        };

        std::vector<std::string> leftFills;
        for (const std::string& net : left)
            if (fillNets.count(net) != 0) leftFills.push_back(net);
        // Open fill nets get a run of their own before the main one, while the victims' tracks are
        // off the board and the room is free.
        if (!leftFills.empty() && engines.second) {
            AIPcbRouter::Options o = router;
            o.nets = leftFills;
            o.firstNets.clear();
            o.engine = "v2";
            o.timeLimitS = clampLimit(budgetS - since(start), 20);
            lay(engines.second(candidate, definition, rules, o, heartbeat));
        }

        std::vector<AIPcbRouter::Result::Unjoined> unjoined;
        std::vector<std::string> unrouted;
        if (engines.second) {
            AIPcbRouter::Options o = router;
            o.nets.assign(relaid.begin(), relaid.end());
            // The nets that were left open go first, so that the tracks taken up for them do not
            // claim the same room again.
            o.firstNets.assign(left.begin(), left.end());
            o.engine = "v2";
            // Half of what is left, so that the grid router after it still has its turn.
            o.timeLimitS = clampLimit(0.5 * (budgetS - since(start)), 30);
            const AIPcbRouter::Result main = engines.second(candidate, definition, rules, o, heartbeat);
            lay(main);
            unjoined = main.unjoined;
            unrouted = main.unrouted;
        }

        // The grid router gets only the nets the main run left open, on the board with that run's
        // copper in place.
        if (!unjoined.empty() && !stopped && !late() && engines.grid) {
            std::set<std::string> nets;
            for (const auto& u : unjoined) nets.insert(u.net);
            AIPcbRouter::Options o = router;
            o.nets.assign(nets.begin(), nets.end());
            o.firstNets.clear();
            o.engine = "grid";
            o.timeLimitS = clampLimit(budgetS - since(start), 30);
            const AIPcbRouter::Result g = engines.grid(candidate, definition, rules, o, heartbeat);
            // Its copper and lists are taken only if it leaves fewer open connections; on a tie
            // the main run's result stands. Its lists can replace the earlier ones outright
            // because it was given each net that was still open.
            if (g.unjoined.size() < unjoined.size()) {
                lay(g);
                unjoined = g.unjoined;
                unrouted = g.unrouted;
            }
        }

        const int gain = before - openConnections(context, candidate, relaid);
        ++rounds;
        if (gain <= 0) break; // a round that joins nothing new ends the pass
        // Here the candidate is dropped but the pass goes on, since a wider reach takes up other
        // nets and may come out differently. Reaching this line takes a gain above zero.
        if (!keepsClearance(candidate, relaid, need)) continue;

        // Routing and board have to change together. If just one were updated, the next round
        // would look for tracks to take up that are not on the board.
        replaceRouted(routing, victims, relaid, laidTraces, laidVias, unjoined, unrouted);
        routing.routed += gain;

        laidAgain.insert(victims.begin(), victims.end());
        proposal.board = std::move(candidate);
        // The caller sees the new copper as soon as the round is accepted. A refusal here sets
        // stopped and ends the loop at the top of the next round, while this round's gain is still
        // counted below.
        if (progress && !stopped) {
            AIPcbRouter::Frame f;
            f.stage = "route";
            f.fraction = 0.97;
            f.nets.assign(victims.begin(), victims.end());
            f.traces = laidTraces;
            f.vias = laidVias;
            f.text = "routed again with the " + std::to_string(left.size()) + " net(s) left first";
            if (!progress(f)) stopped = true;
        }
        joinedTotal += gain;
    }

    // The old finding about unrouted connections is out of date once something was joined, so it
    // is built anew from the present list. Other findings are kept in their order.
    if (joinedTotal > 0) {
        std::string fix;
        bool found = false;
        std::vector<AIBoardDefinition::Finding> findings;
        for (auto& f : routing.findings) {
            if (f.code != kUnroutedCode) {
                findings.push_back(std::move(f));
                continue;
            }
            // The advice of the first old finding is carried over to the new one; the default text
            // further down serves when there was none.
            if (!found) fix = f.fix;
            found = true;
        }
        // With no line left the finding is simply gone. Otherwise it quotes up to ten: 13 lines
        // give ten and "+3 more".
        if (!routing.unrouted.empty()) {
            AIBoardDefinition::Finding f;
            f.level = 1;
            f.subject = "router";
            f.code = kUnroutedCode;
            for (std::size_t i = 0; i < routing.unrouted.size() && i < 10; ++i)
                f.text += (i == 0 ? "" : "; ") + routing.unrouted[i];
            if (routing.unrouted.size() > 10) f.text += "; +" + std::to_string(routing.unrouted.size() - 10) + " more";
            f.fix = found ? fix : "give the crowded area more room, add a signal layer, or route those by hand";
            findings.push_back(std::move(f));
        }
        routing.findings = std::move(findings);
    }
    // A round is counted once it has routed and been measured, even if it was rejected, so the
    // summary also tells of tries that joined none. A pass that ended before routing adds no
    // sentence.
    if (rounds >= 1) {
        std::string sentence =
            joinedTotal >= 1
                ? "repair: " + std::to_string(joinedTotal) + " connection(s) joined by routing the ones left first (" +
                      std::to_string(laidAgain.size()) + " net(s) laid again)"
                : "repair: routing the " + std::to_string(routing.unjoined.size()) + " connection(s) left first, in " +
                      std::to_string(rounds) + " round(s), joined none";
        routing.summary += (routing.summary.empty() ? "" : "; ") + sentence;
    }
}

} // namespace AIPcbLayout::detail

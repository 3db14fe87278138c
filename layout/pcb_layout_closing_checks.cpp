// The closing road of a run: the checks of the proposed board gathered in a fixed order, the
// summary that opens "Ran ", the advice on board room and the final "done" frame.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <set>

#include "layout/pcb_layout_detail.h"

namespace AIPcbLayout::detail {

using AIBoardDefinition::Severity;

namespace {

using AIBoardDefinition::Finding;

std::string count(std::size_t n) { return std::to_string(n); }

// True when the two masks share at least one bit, not when all of `bit` is set. Callers rely on
// this to ask for several stages at once: a route-only run (8) passes a test against vias, route
// and stitch (4 | 8 | 16 = 28).
bool has(unsigned mask, unsigned bit) { return (mask & bit) != 0; }

// Picks the remedy by the constraint's kind, as text meant to be acted on in a later run; nothing
// here changes the board. A kind that no branch names falls through to the last line, so a new
// kind still gets a remedy, though only a general one.
std::string domainFix(const AIPcbRoles::Constraint& c) {
    // An index past the end of the part list gives an empty string, so a constraint that lists
    // fewer parts than its kind expects is never read out of range.
    const auto part = [&](std::size_t i) { return i < c.parts.size() ? c.parts[i] : std::string(); };
    const std::string net = c.nets.empty() ? std::string() : c.nets.front();
    if (c.kind == "pads_close")
        return "place " + part(0) + " against " + part(1) +
               " (re-run place; the rule is in the intent as rule:" + c.id + ")";
    if (c.kind == "apart") return "move them apart, or keep_apart them in the intent";
    if (c.kind == "edge") return "edge_at " + part(0) + " in the intent, then place again";
    // Three kinds share one remedy. For a constraint whose first net is CLK it reads: route CLK
    // again on its own, first (nets=["CLK"]), after placing its parts closer. Only the first net
    // is named, even if the constraint lists more.
    if (c.kind == "no_via" || c.kind == "top_layer" || c.kind == "max_length")
        return "route " + net + " again on its own, first (nets=[\"" + net + "\"]), after placing its parts closer";
    return "route the group together after placing its ends closer";
}

// Turns the height report into findings: one blocker for each part that is too tall, but a single
// warning for all the parts of unknown height together, so a board with many of them does not
// flood the checks.
void heightFindings(const AIPcbPlacer::HeightReport& report, std::vector<Finding>& out) {
    // The subject is the line's text up to its first space, so each line must open with the part
    // reference: "U3 stands 12 mm" files the finding under U3. A line without a space becomes the
    // subject whole.
    for (const auto& line : report.tooTall)
        out.push_back({Severity::Blocker, line.substr(0, line.find(' ')), line,
                       "move it where the case has the room, lay it down, or a lower part in that package",
                       "mech: too tall"});
    // With no known headroom there is nothing to compare a height with, so missing heights are not
    // reported. The too-tall lines above are reported either way.
    if (!report.headroomKnown || report.unknownHeight.empty()) return;
    const std::size_t n = report.unknownHeight.size();
    std::string names;
    // At most eight names are spelled out. With 11 parts the text lists the first 8 and ends in
    // "and 3 more", while the leading count still says 11.
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 8); ++i) names += (i ? ", " : "") + report.unknownHeight[i];
    if (n > 8) names += " and " + count(n - 8) + " more";
    out.push_back({Severity::Warning, "",
                   count(n) +
                       " part(s) have no height from any source (researched, package, 3D model), so nothing can "
                       "say the case closes over them: " +
                       names,
                   "give them a 3D model or research their package (Board Fit)", "mech: height unknown"});
}

// Joins each measured result to its constraint by id and reports the failures. A result that could
// not be measured counts as neither pass nor failure and is left out, as is one whose id matches
// no constraint.
void domainFindings(const AIPcbRoles::Analysis& circuit, const std::vector<AIPcbRoles::Measured>& measured,
                    std::vector<Finding>& out) {
    // The map holds pointers into `circuit.constraints`, so that list must not change while the
    // map is in use. If two constraints carry the same id, the later one wins.
    std::map<std::string, const AIPcbRoles::Constraint*> byId;
    for (const auto& c : circuit.constraints) byId[c.id] = &c;
    for (const auto& m : measured) {
        if (!m.measurable || m.pass) continue;
        const auto it = byId.find(m.id);
        if (it == byId.end()) continue;
        const AIPcbRoles::Constraint& c = *it->second;
        // Levels 2 and up become blockers and lower ones warnings; the constraint's own level
        // decides, not how far the measurement missed.
        const Severity level = c.level >= 2 ? Severity::Blocker : Severity::Warning;
        out.push_back({level, c.id, c.text + ": " + m.text + " — " + c.reason, domainFix(c), "domain: " + c.domain});
    }
}

// Pairs the routers laid as two loose nets: coupled on less than 80 % of their length.
void pairFindings(const Run& r, std::vector<Finding>& out) {
    // Both hooks are needed: one names the pairs of the board, the other measures how much of each
    // runs side by side. With either unset, or no pairs found, no finding is made.
    const Proposal& p = r.proposal;
    if (!r.engines.routing.pairsFor || !r.engines.routing.measure) return;
    const std::vector<AIPcbPairs::Pair> pairs = r.engines.routing.pairsFor(p.board, r.rules);
    if (pairs.empty()) return;
    AIPcbQuality::Options options;
    std::set<std::string> pairNets;
    for (const auto& pair : pairs) {
        options.pairs.push_back({pair.p, pair.n, pair.width, pair.gap});
        pairNets.insert(pair.p);
        pairNets.insert(pair.n);
    }
    // Nets with an open connection. Their pairs are passed over below, since an unfinished pair is
    // already recorded among the unjoined and its coupled share would describe only part of the
    // route.
    std::set<std::string> left;
    for (const auto& u : p.routing.unjoined) left.insert(u.net);
    // Subjects already among the checks. A pair reported earlier as "pair:" plus its first net is
    // not reported a second time, which works only if the other findings are gathered before this
    // function runs.
    std::set<std::string> subjects;
    for (const auto& f : out) subjects.insert(f.subject);
    // The measurement gets a board holding nothing but the tracks of pair nets, so other copper
    // plays no part in it.
    AIPcbMetrics::Board pairBoard;
    for (const auto& t : p.board.traces)
        if (pairNets.count(t.net) != 0) pairBoard.traces.push_back(t);
    const AIPcbQuality::Report report = r.engines.routing.measure(pairBoard, options);
    for (const auto& s : report.pairStats) {
        // The test is written as "not below 0.8" so that a share that is not a number is skipped
        // as well. A routed pair at 0.63 is reported as 63 %, one at exactly 0.8 is not.
        if (!s.routed || !(s.coupledFraction < 0.8) || left.count(s.p) != 0 || left.count(s.n) != 0 ||
            subjects.count("pair:" + s.p) != 0)
            continue;
        out.push_back({Severity::Warning, "pair:" + s.p,
                       s.p + " / " + s.n +
                           " routed as two nets: " + std::to_string(std::lround(s.coupledFraction * 100)) +
                           " % of its length side by side (its differential impedance holds only there), skew " +
                           mm(s.skew, 2) + " mm",
                       "route it by hand as a pair (a declared pair routes both halves from one pad), then tune it; or "
                       "place its two ends with a clear run between them and lay it again",
                       "domain: highspeed"});
    }
}

// Fills the checks in a fixed order. In each condition the stage and the hook are tested ahead of
// `r.before`, so a step that does not apply to this run is never announced to it.
void gather(Run& r) {
    Proposal& p = r.proposal;
    const Engines& e = r.engines;
    std::vector<Finding>& out = p.checks;
    const auto add = [&out](const std::vector<Finding>& more) { out.insert(out.end(), more.begin(), more.end()); };
    if (e.checkRules && r.before("the rules check")) add(e.checkRules(p.board, r.rules));
    if (has(p.stagesRun, kStageVias | kStageRoute | kStageStitch) && e.checkVias && r.before("the via check")) {
        // A stopped run does not solve the current check: its nodes read "not judged".
        const std::atomic<bool> stop{r.stopped};
        add(e.checkVias(p.board, r.definition, r.rules, &stop));
    }
    // These three lists were made by the stages themselves and only need copying, so they are
    // added without asking `r.before`, even in a run that was stopped.
    add(p.planes.findings);
    add(p.vias.findings);
    add(p.routing.findings);
    if (has(p.stagesRun, kStagePlace | kStageRoute) && e.analyseBoard && r.before("the board's analysis")) {
        p.analysis = e.analyseBoard(p.board, r.rules, r.intent);
        add(p.analysis.findings);
    }
    if (has(p.stagesRun, kStagePlace) && e.heights && r.before("the heights"))
        heightFindings(e.heights(p.board, r.definition), out);
    if (e.verify && r.before("the circuit's constraints measured on the board")) {
        p.roleChecks = e.verify(p.circuit, p.board);
        domainFindings(p.circuit, p.roleChecks, out);
    }
    // Has to follow the steps above, because it reads the subjects they put into `out` to avoid
    // naming a pair twice. A stopped run is left out, as its routing may be incomplete.
    if (has(p.stagesRun, kStageRoute) && !r.stopped && r.before("the pairs measured")) pairFindings(r, out);
    if (!r.callbackFailure.empty())
        out.push_back({Severity::Blocker, "layout",
                       "The progress callback failed (" + r.callbackFailure + "); the run stopped there.",
                       "mend the caller's progress callback, or run without one", "layout: progress callback failed"});
    p.stopped = r.stopped;
}

// Whether the route stage joined every connection of the nets the moves stranded.
bool strandedJoined(const Proposal& p) {
    // Without a route stage nothing was laid again, so the answer is no, even though the list of
    // unjoined connections may be empty.
    if (!has(p.stagesRun, kStageRoute)) return false;
    const std::vector<std::string>& nets = p.strandedTakenUp.nets;
    // The binary search needs the net names in ascending byte order, which is how the take-up
    // record keeps them. Appending a name unsorted would make it miss nets.
    return std::none_of(
        p.routing.unjoined.begin(), p.routing.unjoined.end(),
        [&](const AIPcbRouter::Result::Unjoined& u) { return std::binary_search(nets.begin(), nets.end(), u.net); });
}

// Builds the summary sentence by sentence, giving a stage its words only when its bit is set in
// `stagesRun`. It must run after the checks are gathered, since it reports the stop state and the
// time spent up to this point.
void summarise(Run& r) {
    Proposal& p = r.proposal;
    const unsigned ran = p.stagesRun;
    std::string s = "Ran " + stageNames(ran) + ".";
    const TakenUp& c = p.clearedFresh;
    if (!c.traces.empty() || !c.vias.empty())
        s += " Took up the board's old copper first (fresh): " + count(c.traces.size()) + " track(s), " +
             count(c.vias.size()) + " via(s), " + mm(c.trackMm, 0) + " mm.";
    if (has(ran, kStagePlace)) {
        s += " Placement: " + std::to_string(p.placement.placedFromScratch) + " seeded, wire to route " +
             mm(p.placement.wireBeforeMm, 0) + " -> " + mm(p.placement.wireAfterMm, 0) + " mm";
        if (!p.placement.parked.empty()) s += ", " + count(p.placement.parked.size()) + " unplaced";
        s += ".";
        // Only the first refusal is quoted, with the full count beside it; the whole list stays in
        // `refusals`.
        if (p.notRouted && !p.refusals.empty())
            s += " Placement REFUSED (" + count(p.refusals.size()) + " problem(s)): " + p.refusals.front() + ".";
        const TakenUp& t = p.strandedTakenUp;
        if (!t.traces.empty() || !t.vias.empty()) {
            s += " Took up " + count(t.traces.size()) + " track(s) and " + count(t.vias.size()) +
                 " via(s) the moves stranded (" + mm(t.trackMm, 0) + " mm, " + count(t.nets.size()) + " net(s))";
            if (t.failingVias + t.failingTracks >= 1)
                s += "; of them " + std::to_string(t.failingVias) + " via(s) and " + std::to_string(t.failingTracks) +
                     " track(s) an earlier layout left that failed where they stood or led nowhere";
            s += strandedJoined(p) ? "; the route stage laid them again." : "; they are ratsnest until routed.";
        }
    }
    if (has(ran, kStagePlanes)) s += " " + count(p.planes.pours.size()) + " pour(s).";
    if (has(ran, kStageVias)) {
        if (!p.fanout.parts.empty()) s += " " + p.fanout.summary + ".";
        s += " Fanout: " + std::to_string(p.vias.servedPads) + "/" + std::to_string(p.vias.planePads) +
             " plane pad(s) served, " + count(p.vias.vias.size()) + " via(s).";
    }
    if (has(ran, kStageRoute)) {
        const AIPcbRouter::Result& route = p.routing;
        s += " Routing: " + std::to_string(route.routed) + "/" + std::to_string(route.connections) +
             " connection(s), " + mm(route.trackMm, 0) + " mm, " + count(route.vias.size()) + " via(s).";
        // Lifts one sentence out of the router's own summary, from "Corners: " through the next
        // full stop, or to the end if there is none. The label is matched literally, so rewording
        // it in the router silently drops the sentence here.
        const std::size_t corners = route.summary.find("Corners: ");
        if (corners != std::string::npos) {
            const std::size_t stop = route.summary.find('.', corners);
            s +=
                " " + route.summary.substr(corners, stop == std::string::npos ? std::string::npos : stop - corners + 1);
        }
        const std::size_t repair = route.summary.find("repair: ");
        if (repair != std::string::npos) {
            // Skips the 8 characters of "repair: " and copies up to the next semicolon, leaving
            // that out: "repair: 3 joined; 2 left" becomes "Repair: 3 joined."
            const std::size_t from = repair + 8;
            const std::size_t stop = route.summary.find(';', from);
            s += " Repair: " + route.summary.substr(from, stop == std::string::npos ? std::string::npos : stop - from) +
                 ".";
        }
    }
    if (has(ran, kStageStitch)) s += " Stitching: " + count(p.stitching.vias.size()) + " via(s).";
    // The three endings exclude each other, the most specific first: a time limit reached in
    // placement, then a failed callback, then a plain stop. The later two would otherwise hide the
    // reason the person can act on.
    if (p.placeTimedOut)
        s += " Placement STOPPED at its time limit (" + mm(r.options.placeTimeS, 0) +
             " s), so nothing after it ran: a place stage normally takes seconds to a few minutes. Run it again with "
             "fewer parts (only), or raise place_time_s if the board really needs it.";
    else if (!r.callbackFailure.empty())
        s += " Stopped before the end: the progress callback failed (" + r.callbackFailure + ").";
    else if (r.stopped)
        s += " Stopped before the end.";
    // Taken before the text is finished because the text quotes it, so the advice on board room
    // and the final frame are not counted.
    p.totalSeconds = r.secondsSince(r.runStart);
    s += " Took " + mm(p.totalSeconds, 0) + " s";
    if (has(ran, kStagePlace | kStageRoute))
        s += " (place " + mm(p.placeSeconds, 0) + " s, route " + mm(p.routeSeconds, 0) + " s)";
    s += ".";
    p.summary = s;
}

// What the deadline left undone after the route stage, said once.
void undoneFinding(Run& r) {
    if (r.undone.empty()) return;
    std::string list;
    for (std::size_t i = 0; i < r.undone.size(); ++i) list += (i == 0 ? "" : ", ") + r.undone[i];
    r.proposal.checks.push_back({Severity::Warning, "layout",
                                 "The time limit ran out before the run's last steps; not done: " + list + ".",
                                 "give the route stage a longer limit, or check the board before using it",
                                 "layout: steps past the time limit"});
}

} // namespace

void closingChecks(Run& r) {
    Proposal& p = r.proposal;
    // This step and the two after it work on the run's routing before `gather` copies the routing
    // findings into the checks. A finding added to the routing record after that copy would not
    // reach the checks.
    if (r.engines.exactCheck) r.engines.exactCheck(r);
    // The words of the copper the run delivers, once the take-backs and dead ends are done.
    narrowedOnCopper(p.routing, r.rules);
    if (r.engines.openRecords)
        r.engines.openRecords(r);
    else if (r.before("the records' reasons tested on the delivered board"))
        sayInTheWay(r);
    gather(r);
    summarise(r);
    const AIPcbRouter::Result& route = p.routing;
    // Fewer than 95 % of the connections joined: with 40 connections, 37 joined is short and 39 is
    // not. A board with no connections is never short.
    const bool short_ =
        has(p.stagesRun, kStageRoute) && route.connections >= 1 && route.routed < 0.95 * route.connections;
    // Advice on room is sought only when there is a sign of crowding, parts left unplaced or
    // routing that fell short.
    if ((!p.placement.parked.empty() || short_) && r.engines.tabRoom && r.before("the advice on board room"))
        p.tabs = r.engines.tabRoom(p.board, r.definition);
    // Comes after the last `r.before` call, so a step skipped as late as the board-room advice can
    // still be listed. The warning therefore appears in the checks but not in the summary, which
    // is already written.
    undoneFinding(r);
    // Sent even when the run was stopped. `p.stopped` was settled in `gather`, so what the
    // callback answers to this frame no longer alters the proposal's stop flag.
    if (r.progress) {
        Frame done;
        done.stage = "done";
        done.fraction = 1.0;
        done.text = p.summary;
        done.joined = route.routed;
        done.connections = route.connections;
        r.call(done);
    }
}

} // namespace AIPcbLayout::detail

// The route stage's merge of what a router laid into the run's routing, and its count of the
// connections a board leaves open.

#include <algorithm>
#include <map>

#include "layout/pcb_layout_detail.h"
#include "layout/route_stage_detail.h"

namespace AIPcbLayout::detail {

namespace {

using AIBoardDefinition::Severity;
using AIPcbMetrics::Board;
using Result = AIPcbRouter::Result;
using Unjoined = Result::Unjoined;
using Line = Result::Line;

// The run's library copper of the nets taken out, its length with it.
void takeOutCopper(Result& run, const std::set<std::string>& nets) {
    std::vector<Board::Trace> traces;
    for (Board::Trace& t : run.traces) {
        // An id of zero or more marks copper the board already had, so it stays even on a named
        // net, and its length stays in trackMm.
        if (nets.count(t.net) == 0 || t.id >= 0)
            traces.push_back(std::move(t));
        else
            run.trackMm -= polylineMm(t.points);
    }
    // The kept traces were moved out of run.traces, so the list has to be replaced whole; its old
    // elements are no longer usable.
    run.traces = std::move(traces);
    std::vector<Board::Via> vias;
    for (Board::Via& v : run.vias)
        if (nets.count(v.net) == 0 || v.id >= 0) vias.push_back(std::move(v));
    run.vias = std::move(vias);
}

// Puts the laid copper into the run's, after first clearing the nets it replaces. `laid` must be a
// different result from `run`, because a vector cannot insert a range of itself.
void mergeCopper(Result& run, const Result& laid, const Merge& how) {
    const bool replacing = how.copper == Merge::Copper::Replacing;
    if (replacing) takeOutCopper(run, how.copperNets);
    const bool front = how.copper == Merge::Copper::Before;
    // The position is asked for at each insert, after takeOutCopper has swapped the lists; an
    // iterator taken earlier would be stale.
    const auto at = [front](auto& list) { return front ? list.begin() : list.end(); };
    run.traces.insert(at(run.traces), laid.traces.begin(), laid.traces.end());
    run.vias.insert(at(run.vias), laid.vias.begin(), laid.vias.end());
    // With Replacing the length is measured from the points, to match takeOutCopper, which
    // subtracts measured lengths. The pairs' pass relies on this: it hands over traces without
    // filling in trackMm.
    if (replacing || how.measured)
        for (const Board::Trace& t : laid.traces) run.trackMm += polylineMm(t.points);
    else
        run.trackMm += laid.trackMm;
}

// The finding added to the run's, unless one of the same code and text is there.
void sayOnce(Result& run, AIBoardDefinition::Finding f) {
    // Level, subject and fix are not compared. Two findings of one code that differ in a number in
    // their text both stay.
    const bool said = std::any_of(run.findings.begin(), run.findings.end(), [&](const AIBoardDefinition::Finding& g) {
        return g.code == f.code && g.text == f.text;
    });
    if (!said) run.findings.push_back(std::move(f));
}

// The joined count set to `joined`; one outside 0 and the connections is held within them and
// said in a finding, once.
void setJoined(Result& run, long long joined) {
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    // With 10 connections, a joined count of 12 is held at 10 and the finding reports both
    // numbers; -1 is held at 0.
    const long long held = std::clamp<long long>(joined, 0, std::max(0, run.connections));
    run.routed = static_cast<int>(held);
    if (held == joined) return;
    AIBoardDefinition::Finding f;
    f.level = Severity::Warning;
    f.subject = "router";
    f.code = "layout: joined count out of bounds";
    f.text = "the passes after routing came to " + std::to_string(joined) + " of " + std::to_string(run.connections) +
             " connection(s) joined; the joined count is given as " + std::to_string(held);
    f.fix = "count the open connections on the board itself, and report the board with this run";
    sayOnce(run, std::move(f));
}

// Sums are made in long long, so a result outside the range of int still reaches setJoined as it
// is and is reported there.
void mergeJoined(Result& run, const Result& laid, const Merge& how) {
    switch (how.joined) {
    case Merge::Joined::Kept: break;
    case Merge::Joined::CountedIn:
        // The connections must grow before setJoined reads them as its upper bound. With 8 of 10
        // joined and 3 laid, the run becomes 11 of 13; in the other order the 11 would be held at
        // 10.
        run.connections += laid.routed;
        setJoined(run, static_cast<long long>(run.routed) + laid.routed);
        break;
    // Takes no account of the earlier joined count: 13 connections with 2 still open give 11.
    case Merge::Joined::FromOpen: setJoined(run, static_cast<long long>(run.connections) - how.openAfter); break;
    case Merge::Joined::ByChange:
        // Moves the earlier count by the change in open ends: 8 joined, 3 open before and 1 after
        // give 10. Both open counts must cover the same nets, or the difference means nothing.
        setJoined(run, static_cast<long long>(run.routed) + how.openBefore - how.openAfter);
        break;
    }
}

// The run's records of the nets replaced by the laid ones of those nets; with `every`, all the
// run's by all the laid ones.
void laidRecords(Result& run, const Result& laid, const std::set<std::string>& nets, bool every) {
    std::vector<Unjoined> unjoined;
    for (Unjoined& u : run.unjoined)
        if (!every && nets.count(u.net) == 0) unjoined.push_back(std::move(u));
    // Laid records of nets outside the set are dropped unless `every` is set. The unrouted lines
    // below follow the same rule, so both lists cover the same nets.
    for (const Unjoined& u : laid.unjoined)
        if (every || nets.count(u.net) != 0) unjoined.push_back(u);
    run.unjoined = std::move(unjoined);
    std::vector<Line> lines;
    for (Line& line : run.unrouted)
        if (!every && nets.count(line.net) == 0) lines.push_back(std::move(line));
    for (const Line& line : laid.unrouted)
        if (every || nets.count(line.net) != 0) lines.push_back(line);
    run.unrouted = std::move(lines);
}

// The record of an open end no source names: the merge's own, else a search's.
Unjoined freshRecord(const Merge& how, const std::string& net, const std::string& end) {
    // `fresh` may be left empty; calling an empty function would throw, hence the fallback with no
    // detail.
    return how.fresh ? how.fresh(net, end) : Unjoined{net, end, AIPcbRouter::Cause::Search, ""};
}

// The records of the nets (`recordNets`) written again from the ends the board leaves open
// (`open`) and the sources.
void settledRecords(Result& run, const Merge& how) {
    const std::set<std::string>& nets = how.recordNets;
    const std::vector<RecordSource>& sources = how.sources;
    const std::vector<AIRoute::OpenEnd>& open = how.open;
    std::map<std::string, std::vector<std::string>> ends;
    // Repeated ends are kept, since their number is compared with the number of records below. A
    // net of the set with no open end gets no entry here, and so ends up with no record at all.
    for (const auto& u : open)
        if (nets.count(u.net) != 0) ends[u.net].push_back(u.end);
    std::vector<Unjoined> unjoined;
    for (Unjoined& u : run.unjoined)
        if (nets.count(u.net) == 0) unjoined.push_back(std::move(u));
    std::vector<Line> unrouted;
    for (Line& line : run.unrouted)
        if (nets.count(line.net) == 0) unrouted.push_back(std::move(line));

    for (const auto& [net, netEnds] : ends) {
        // The first source that names the net speaks for it.
        const RecordSource* source = nullptr;
        const Unjoined* named = nullptr;
        std::size_t count = 0;
        // Sources are tried in order and never mixed for one net. The count needs no reset between
        // them, because a source that leaves it above 0 also ends the search.
        for (const RecordSource& candidate : sources) {
            for (const auto& u : candidate.unjoined) {
                if (u.net != net) continue;
                ++count;
                if (named == nullptr) named = &u;
            }
            if (named != nullptr) {
                source = &candidate;
                break;
            }
        }
        // Its records stand as they are where they are as many as the open ends and each names
        // an end: a record of a net taken back whole names none.
        const bool eachNamed = source != nullptr &&
                               std::none_of(source->unjoined.begin(), source->unjoined.end(),
                                            [&net = net](const Unjoined& u) { return u.net == net && u.end.empty(); });
        // Two open ends and two records that each name an end: the records and their lines are
        // copied with their own wording. One record for three ends goes on to the rewriting below.
        if (eachNamed && count == netEnds.size()) {
            for (const auto& u : source->unjoined)
                if (u.net == net) unjoined.push_back(u);
            for (const auto& line : source->unrouted)
                if (line.net == net) unrouted.push_back(line);
            continue;
        }
        // Each end keeps its own record's cause and words where the source names that end.
        std::vector<const Unjoined*> own;
        if (source != nullptr)
            for (const auto& u : source->unjoined)
                if (u.net == net && !u.end.empty()) own.push_back(&u);
        for (const std::string& end : netEnds) {
            const auto same = std::find_if(own.begin(), own.end(), [&](const Unjoined* u) { return u->end == end; });
            // An end without a record of its own borrows the cause and detail of the source's
            // first record for the net. A single Blocked record with no end, against three open
            // ends, becomes three Blocked records, one for each end.
            const Unjoined* from = same != own.end() ? *same : named;
            // A record is used up once matched, so two open ends of the same name take two
            // different records. `from` is read before this, as the erase invalidates `same`.
            if (same != own.end()) own.erase(same);
            if (from != nullptr)
                unjoined.push_back({net, end, from->cause, from->detail});
            else
                unjoined.push_back(freshRecord(how, net, end));
            // The line is built from the record just added, so each rewritten record has its line.
            unrouted.push_back(unroutedLine(unjoined.back()));
        }
    }
    run.unjoined = std::move(unjoined);
    run.unrouted = std::move(unrouted);
}

// The records of the nets replaced by the ends the board leaves open: those open before keep
// their records, the others get fresh ones.
void openBeforeRecords(Result& run, const Merge& how) {
    const std::set<std::string>& nets = how.recordNets;
    const auto ofNets = [&](const std::string& net) { return nets.count(net) != 0; };
    // Copies, taken before the erase below, because the old causes are handed out again
    // afterwards.
    std::map<std::string, std::vector<Unjoined>> earlier;
    for (const auto& u : run.unjoined)
        if (ofNets(u.net)) earlier[u.net].push_back(u);
    run.unjoined.erase(
        std::remove_if(run.unjoined.begin(), run.unjoined.end(), [&](const Unjoined& u) { return ofNets(u.net); }),
        run.unjoined.end());
    run.unrouted.erase(
        std::remove_if(run.unrouted.begin(), run.unrouted.end(), [&](const Line& line) { return ofNets(line.net); }),
        run.unrouted.end());
    const auto add = [&](const Unjoined& u) {
        run.unjoined.push_back(u);
        run.unrouted.push_back(unroutedLine(u));
    };
    // The same end first, else the net's next.
    std::map<std::string, std::vector<AIRoute::OpenEnd>> left;
    // The ends are not filtered by recordNets here, unlike in settledRecords. `open` must
    // therefore hold ends of those nets alone; another net would keep its old records and get new
    // ones beside them.
    for (const AIRoute::OpenEnd& u : how.open) {
        std::vector<Unjoined>& open = earlier[u.net];
        const auto same = std::find_if(open.begin(), open.end(), [&](const auto& e) { return e.end == u.end; });
        if (same != open.end()) {
            add(*same);
            open.erase(same);
        } else {
            // Set aside until all exact matches have claimed their records. With earlier records A
            // (Time) and B (Blocked) and ends C and A now open, A keeps Time and C takes Blocked;
            // in a single pass C would have taken A's record.
            left[u.net].push_back(u);
        }
    }
    for (const auto& [net, ends] : left)
        for (const AIRoute::OpenEnd& u : ends) {
            std::vector<Unjoined>& open = earlier[net];
            if (!open.empty()) {
                // The new end's name is joined to the old cause and detail; once the net's earlier
                // records run out, the remaining ends get fresh ones.
                add({net, u.end, open.front().cause, open.front().detail});
                open.erase(open.begin());
                continue;
            }
            add(freshRecord(how, net, u.end));
        }
}

void mergeRecords(Result& run, const Result& laid, const Merge& how) {
    switch (how.records) {
    case Merge::Records::Kept: break;
    case Merge::Records::Laid: laidRecords(run, laid, how.recordNets, how.everyRecord); break;
    case Merge::Records::Settled:
        // settledRecords then drops the records of recordNets again, so what lasts from this call
        // is the effect of everyRecord: the run's records of other nets give way to the laid ones.
        laidRecords(run, laid, how.recordNets, how.everyRecord);
        settledRecords(run, how);
        break;
    case Merge::Records::OpenBefore: openBeforeRecords(run, how); break;
    }
}

bool saysNarrowed(const AIBoardDefinition::Finding& f) { return f.code == kNarrowedCode; }

// The run's narrowed findings replaced by one naming `names`, the first one's fix kept; none
// when no name is left.
void restateNarrowed(Result& run, std::vector<std::string> names) {
    std::string fix = "state the nets' current; if one needs its full width, widen it past the pins by hand";
    bool found = false;
    // The test also gathers the fix text as it removes, and `found` keeps a later finding from
    // overwriting the first one's.
    std::erase_if(run.findings, [&](const AIBoardDefinition::Finding& f) {
        if (!saysNarrowed(f)) return false;
        if (!found) fix = f.fix;
        found = true;
        return true;
    });
    run.narrowed = std::move(names);
    // The old findings are already gone here, so an empty list leaves the run with no narrowed
    // finding.
    if (run.narrowed.empty()) return;
    constexpr std::size_t kShown = 8;
    std::string list;
    // Ten names give the first eight and then " +2 more"; the number that opens the text counts
    // all ten.
    for (std::size_t k = 0; k < run.narrowed.size() && k < kShown; ++k) list += (k ? ", " : "") + run.narrowed[k];
    if (run.narrowed.size() > kShown) list += " +" + std::to_string(run.narrowed.size() - kShown) + " more";
    AIBoardDefinition::Finding f;
    f.level = Severity::Warning;
    f.subject = "router";
    f.text = std::to_string(run.narrowed.size()) +
             " net(s) left a pin narrower than their class, because their class's width could not: " + list;
    f.fix = fix;
    f.code = kNarrowedCode;
    run.findings.push_back(std::move(f));
}

void mergeFindings(Result& run, const Result& laid, const Merge& how) {
    std::set<std::string> names(run.narrowed.begin(), run.narrowed.end());
    // Names of replaced copper go before the laid names are added, so a net narrowed again by the
    // new copper stays listed.
    if (how.copper == Merge::Copper::Replacing)
        for (const std::string& net : how.copperNets) names.erase(net);
    names.insert(laid.narrowed.begin(), laid.narrowed.end());
    const auto said = [](const Result& r) { return std::count_if(r.findings.begin(), r.findings.end(), saysNarrowed); };
    // Counted before the two lists are joined; afterwards the run's count would include the laid
    // findings.
    const auto runSaid = said(run), laidSaid = said(laid);
    run.findings.insert(run.findings.end(), laid.findings.begin(), laid.findings.end());
    const std::vector<std::string> now(names.begin(), names.end());
    // One finding that names them as they are stays as its router wrote it.
    const std::vector<std::string>& sayer = laidSaid > 0 ? laid.narrowed : run.narrowed;
    // A run finding for A and a laid one for B make two, so both are replaced by one naming A and
    // B. A laid name that comes without a finding also fails this test and is stated anew. The
    // comparison is with a sorted list, so names in another order are restated too.
    if (runSaid + laidSaid == (now.empty() ? 0 : 1) && now == sayer) {
        run.narrowed = now;
        return;
    }
    restateNarrowed(run, now);
}

} // namespace

// Each step works on its own fields, except that the joined count may add a warning to the
// findings; that warning then stands before the laid findings.
void merge(Result& run, const Result& laid, const Merge& how) {
    mergeCopper(run, laid, how);
    mergeJoined(run, laid, how);
    mergeRecords(run, laid, how);
    mergeFindings(run, laid, how);
}

void narrowedOnCopper(Result& run, const AIPcbRules::Rules& rules) {
    std::vector<std::string> kept;
    for (const std::string& net : run.narrowed) {
        // The wider of class and fab width is the measure: with a class of 0.15 and a fab minimum
        // of 0.2, a 0.15 track keeps its net listed and a 0.2 track does not. The small tolerance
        // absorbs rounding.
        const double width = std::max(rules.classFor(net).trackMm, rules.fab.trackMm);
        if (std::any_of(run.traces.begin(), run.traces.end(),
                        [&](const Board::Trace& t) { return t.id < 0 && t.net == net && t.width < width - 1e-9; }))
            kept.push_back(net);
    }
    // `kept` is a subset in the same order, so equal sizes mean nothing changed and the finding
    // keeps its wording.
    if (kept.size() != run.narrowed.size()) restateNarrowed(run, std::move(kept));
}

// Swaps a net's records for the grid router's when both left the same number open and the old
// causes are all among the four tested below. `grid` must not share its lists with the arguments,
// which are changed while its records are read.
void heldReasons(std::vector<Unjoined>& unjoined, std::vector<Line>& unrouted, const Result& grid) {
    using AIPcbRouter::Cause;
    std::map<std::string, std::vector<const Unjoined*>> tried;
    for (const Unjoined& u : grid.unjoined) tried[u.net].push_back(&u);
    std::map<std::string, std::size_t> unfound, all;
    for (const Unjoined& u : unjoined) {
        ++all[u.net];
        if (u.cause == Cause::Time || u.cause == Cause::Walled || u.cause == Cause::Blocked || u.cause == Cause::Search)
            ++unfound[u.net];
    }
    std::set<std::string> nets;
    for (const auto& [net, count] : unfound) {
        const auto it = tried.find(net);
        // A net with two Blocked records and one of a cause outside the four has 2 against 3 and
        // is left alone, as is one for which the grid has a different number of records.
        if (count != all[net] || it == tried.end() || it->second.size() != count) continue;
        if (std::none_of(it->second.begin(), it->second.end(), [](const Unjoined* u) { return u->end.empty(); }))
            nets.insert(net);
    }
    if (nets.empty()) return;
    const auto ofNets = [&](const std::string& net) { return nets.count(net) != 0; };
    std::erase_if(unjoined, [&](const Unjoined& u) { return ofNets(u.net); });
    std::erase_if(unrouted, [&](const Line& line) { return ofNets(line.net); });
    for (const Unjoined& u : grid.unjoined)
        if (ofNets(u.net)) {
            unjoined.push_back(u);
            unrouted.push_back(unroutedLine(u));
        }
}

AIPcbRouter::Options countOptions(const AIPcbRouter::Options& router, const std::set<std::string>* nets) {
    AIPcbRouter::Options o = router;
    // A null set keeps the router's own nets. An empty set clears them, which runsNet reads as
    // every net, so callers with nothing to ask about must stop earlier.
    if (nets != nullptr) o.nets.assign(nets->begin(), nets->end());
    o.firstNets.clear();
    // No seconds of its own: the route limit's engines hold a count to theirs.
    o.timeLimitS = 0;
    return o;
}

AIPcbRouter::Options gridOn(const AIPcbRouter::Options& router, const std::set<std::string>& nets) {
    AIPcbRouter::Options o = countOptions(router, &nets);
    // countOptions has zeroed the limit; a real routing pass needs it back.
    o.timeLimitS = router.timeLimitS;
    o.engine = "grid";
    return o;
}

std::set<std::string> netsOf(const std::vector<Unjoined>& unjoined) {
    std::set<std::string> nets;
    for (const Unjoined& u : unjoined) nets.insert(u.net);
    return nets;
}

AIRoute::OpenCount openEnds(const AfterContext& c, const Board& board, const std::set<std::string>& nets) {
    // No nets and no count engine give the same empty answer, so a caller that must tell "nothing
    // open" from "not counted" checks the engine first, as canCount does. The test for empty nets
    // also keeps countOptions from widening the count to the whole board.
    if (nets.empty() || !c.engines.count) return {};
    return c.engines.count(board, c.definition, c.rules, countOptions(c.router, &nets));
}

AIRoute::OpenCount openEnds(const Run& r, const Board& board, const std::set<std::string>& nets) {
    return openEnds(AfterContext{r.definition, r.rules, r.options.router, r.engines.routing}, board, nets);
}

bool canCount(const Run& r) { return static_cast<bool>(r.engines.routing.count); }

bool runsNet(const AIPcbRouter::Options& router, const std::string& net) {
    const std::vector<std::string>& asked = router.nets;
    return asked.empty() || std::find(asked.begin(), asked.end(), net) != asked.end();
}

std::set<std::string> signalPourNets(const AIPcbRules::Rules& rules, const AIPcbRouter::Options& router) {
    std::set<std::string> pours;
    // A net poured on several layers is returned once.
    for (const AIPcbRules::Layer& layer : rules.layers)
        if (layer.role == 0 && !layer.pour.empty() && runsNet(router, layer.pour)) pours.insert(layer.pour);
    return pours;
}

void countFailed(Result& routing, const AIRoute::OpenCount& count) {
    AIBoardDefinition::Finding f;
    f.level = Severity::Warning;
    f.subject = "router";
    f.code = "layout: connections not counted";
    f.text = "the connections left open could not be counted (" + count.why +
             "); the joined count and the records stand as the routers left them";
    f.fix = "check the board's outline and rules, then run again";
    // Repeated counts that fail for the same reason leave one warning; a different reason changes
    // the text and adds another.
    sayOnce(routing, std::move(f));
}

} // namespace AIPcbLayout::detail

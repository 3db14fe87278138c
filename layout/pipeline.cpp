// The layout pipeline's frame: stage mask, progress relays and stop rule, the road of one run
// up to the place stage, the summary and the final "done" frame.

#include <algorithm>
#include <cmath>

#include "board/text.h"
#include "layout/pcb_layout.h"
#include "layout/pcb_layout_detail.h"
#include "place/place_blocks.h"
#include "place/place_align.h"

namespace AIPcbLayout {

// Carries one layout run from the caller's board to a finished Proposal. run hands the standard
// engine table to runWith, which wraps the proposal and the inputs in a Run and then calls start,
// takeUpFirst, the table's place stage, afterPlace and summarise in that order. These steps share
// the Run: they write results into its proposal, and its stopped flag, raised by send or by the
// placement time limit, holds back later work. The words below name the bits of the stage mask by
// position, so the word at index i stands for bit 1 << i.
const std::array<const char*, 5> kStageWords = {"place", "planes", "vias", "route", "stitch"};

// Splits the text at commas, trims blanks and tabs round each word and ORs the bits together:
// "place, route" gives 1 | 8 = 9. Known words still count when others are unknown, so a caller has
// to look at error before using the mask. "all" is understood only as the whole text, not as one
// word of a list.
unsigned parseStages(const std::string& text, std::string& error) {
    error.clear();
    if (text.empty() || text == "all") return kStagesAll;
    unsigned mask = 0;
    std::string unknown;
    std::size_t start = 0;
    // The <= lets a last pass run when start equals the size, as after a closing comma; that pass
    // finds an empty word and skips it. After the final word start becomes size + 1, which ends
    // the loop.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::size_t a = start, b = end;
        while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
        while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
        const std::string word = text.substr(a, b - a);
        start = end + 1;
        if (word.empty()) continue;
        unsigned bit = 0;
        for (std::size_t i = 0; i < kStageWords.size(); ++i)
            if (word == kStageWords[i]) bit = 1u << i;
        if (word == "zones") bit = kStagePlanes;
        if (word == "fanout") bit = kStageVias;
        // Unknown words are gathered rather than reported at once, so one message can name them
        // all.
        if (bit == 0) unknown += (unknown.empty() ? "" : ", ") + word;
        mask |= bit;
    }
    if (!unknown.empty())
        error = "unknown stage(s): " + unknown + " — use place, planes, vias, route, stitch or all";
    return mask;
}

// Goes the other way from parseStages: 9 gives "place, route" and 0 gives "none". Bits beyond the
// listed words are ignored, and the aliases "zones" and "fanout" come back as "planes" and "vias".
std::string stageNames(unsigned mask) {
    std::string out;
    for (std::size_t i = 0; i < kStageWords.size(); ++i)
        if ((mask & (1u << i)) != 0) out += (out.empty() ? "" : ", ") + std::string(kStageWords[i]);
    return out.empty() ? "none" : out;
}

namespace detail {

std::string mm(double value, int decimals) { return AIText::fixedStream(value, decimals); }

double Run::secondsSince(Clock::time_point start) const {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A run without a callback cannot be stopped from here. Once the callback returns false, stopped
// is set and later frames are dropped, so a caller that asked to stop is not asked again by this
// path.
void Run::send(const Frame& frame) {
    if (!progress || stopped) return;
    if (!progress(frame)) stopped = true;
}

// Maps the placer's own 0 to 1 onto the first 0.35 of the whole run, so a placer at 0.5 shows as
// 0.175. The clamp keeps an overshooting engine out of the range of later stages.
bool Run::placeProgress(const AIPcbPlacer::Frame& in) {
    Frame f;
    f.stage = "place";
    f.fraction = 0.35 * std::clamp(in.fraction, 0.0, 1.0);
    f.moves = in.moves;
    f.wireMm = in.wireMm;
    f.text = in.text;
    send(f);
    // The clock is looked at only when the placer reports, so an overrun takes effect at the next
    // report, even when no callback is set. The !stopped test keeps a caller's own stop from being
    // recorded as a time-out, and a limit of 0 or less means none.
    if (options.placeTimeS > 0 && !stopped && secondsSince(placeStart) > options.placeTimeS) {
        proposal.placeTimedOut = true;
        stopped = true;
    }
    return !stopped;
}

// Routing covers 0.5 to 0.92 of the run, so a router at 0.5 shows as 0.71; the closing frame in
// runWith sends the 1.0. When the router gives no text, the net's name stands in for it.
bool Run::routeProgress(const AIPcbRouter::Frame& in) {
    Frame f;
    f.stage = "route";
    f.fraction = 0.5 + 0.42 * std::clamp(in.fraction, 0.0, 1.0);
    f.traces = in.traces;
    f.vias = in.vias;
    f.nets = in.nets;
    f.joined = in.routed;
    f.connections = in.total;
    f.text = in.text.empty() ? in.net : in.text;
    send(f);
    return !stopped;
}

// The strictest of four demands wins: with net classes at 0.2 and 0.15, a fab space of 0.1 and a
// pour's own 0.3, the gap is 0.3. Taking less than the maximum would break at least one of the
// rules.
double Run::pourClearance(const std::string& pourNet, double ownClearance, const std::string& net) const {
    return std::max({rules.classFor(pourNet).clearanceMm, rules.classFor(net).clearanceMm, rules.fab.spaceMm,
                     ownClearance});
}

namespace {

// A negative id counts as not kept even if the set holds it.
bool keptId(const std::set<int>& ids, int id) { return id >= 0 && ids.count(id) != 0; }

std::string count(std::size_t n) { return std::to_string(n); }

// Circuit and intent; boards and kept copper.
void start(Run& r, const AIPcbMetrics::Board& board, const AIPcbIntent::Intent& intent) {
    Proposal& p = r.proposal;
    if (r.engines.analyse) p.circuit = r.engines.analyse(board);
    r.intent = intent;
    // Each derived edit is tried alone on a scratch intent, which replaces the current one only
    // when apply returns an empty result. A refused edit therefore costs only itself, and accepted
    // ones build on each other and on the caller's intent.
    if (r.engines.toIntent)
        for (const auto& edit : r.engines.toIntent(p.circuit, board)) {
            AIPcbIntent::Intent next;
            if (AIPcbIntent::apply(r.intent, {edit}, next, true).empty()) r.intent = std::move(next);
        }
    // inputBoard stays as the picture of what came in, while board is the copy the later steps
    // change. Both get the same overhang parts, so that this setting makes no difference between
    // them.
    p.inputBoard = board;
    p.board = board;
    for (const auto& fixed : r.definition.fixedParts) {
        p.inputBoard.overhangRefs.insert(fixed.ref);
        p.board.overhangRefs.insert(fixed.ref);
    }
    // The total time counts from here, after the circuit analysis and the intent edits.
    r.runStart = Clock::now();
    const Kept& kept = r.options.kept;
    // Counted on the caller's board before takeUpFirst lifts anything. An id in the kept set that
    // matches nothing on the board adds nothing.
    for (const auto& t : board.traces) p.keptTracks += keptId(kept.traceIds, t.id) ? 1 : 0;
    for (const auto& v : board.vias) p.keptVias += keptId(kept.viaIds, v.id) ? 1 : 0;
    for (const auto& z : board.zones) p.keptZones += keptId(r.options.keptZones, z.id) ? 1 : 0;
}

// The board's old copper on a fresh run, else the tracks and vias of the nets asked for.
void takeUpFirst(Run& r) {
    Proposal& p = r.proposal;
    const Options& o = r.options;
    // A fresh run takes precedence: this branch returns either way, so takeUpNets is not read.
    if (o.fresh) {
        // Stitching is lifted only when placement is reseeded and both the place and stitch stages
        // are asked for. A reseeded run of place alone leaves this false.
        p.stitchingTakenUp = o.placer.reseed && (o.stages & kStagePlace) != 0 && (o.stages & kStageStitch) != 0;
        p.board = clearCopper(p.board, p.clearedFresh, &o.kept, p.stitchingTakenUp);
        if (p.clearedFresh.traces.empty() && p.clearedFresh.vias.empty()) return;
        Frame f;
        // No stage has started yet, so the frame borrows the name of the one the caller expects to
        // see first.
        f.stage = (o.stages & kStagePlace) != 0 ? "place" : "route";
        f.tracesTakenUp = p.clearedFresh.traces;
        f.viasTakenUp = p.clearedFresh.vias;
        f.text = "took up the board's old copper: " + count(f.tracesTakenUp.size()) + " track(s), " +
                 count(f.viasTakenUp.size()) + " via(s)";
        r.send(f);
        return;
    }
    if (o.takeUpNets.empty()) return;
    p.clearedFresh = TakenUp{};
    const std::set<std::string> asked(o.takeUpNets.begin(), o.takeUpNets.end());
    // The copy keeps parts, zones and outline; its tracks and vias are emptied and then refilled
    // in their old order with whatever stays. Copper is lifted only if its net was asked for and
    // its id is not kept.
    AIPcbMetrics::Board out = p.board;
    out.traces.clear();
    out.vias.clear();
    for (const auto& t : p.board.traces) {
        if (asked.count(t.net) != 0 && !keptId(o.kept.traceIds, t.id)) {
            p.clearedFresh.traces.push_back(t);
            p.clearedFresh.trackMm += polylineMm(t.points);
        } else {
            out.traces.push_back(t);
        }
    }
    for (const auto& v : p.board.vias) {
        if (asked.count(v.net) != 0 && !keptId(o.kept.viaIds, v.id)) p.clearedFresh.vias.push_back(v);
        else out.vias.push_back(v);
    }
    p.board = std::move(out);
    if (p.clearedFresh.traces.empty() && p.clearedFresh.vias.empty()) return;
    Frame f;
    f.stage = "route";
    f.tracesTakenUp = p.clearedFresh.traces;
    f.viasTakenUp = p.clearedFresh.vias;
    f.text = "took up " + count(f.tracesTakenUp.size()) + " track(s), " + count(f.viasTakenUp.size()) +
             " via(s) of the nets asked for";
    r.send(f);
}

// Reads the counters the stages left in the proposal, so it must run after them. It names the
// stages from stagesRun, the record of the run, and not from the stages asked for.
void summarise(Run& r) {
    Proposal& p = r.proposal;
    std::string s = "Ran " + stageNames(p.stagesRun) + ".";
    const TakenUp& c = p.clearedFresh;
    if (!c.traces.empty() || !c.vias.empty())
        s += " Took up the board's old copper first (fresh): " + count(c.traces.size()) + " track(s), " +
             count(c.vias.size()) + " via(s), " + mm(c.trackMm, 0) + " mm.";
    if ((p.stagesRun & kStagePlace) != 0) {
        s += " Placement: " + std::to_string(p.placement.placedFromScratch) + " seeded, wire to route " +
             mm(p.placement.wireBeforeMm, 0) + " -> " + mm(p.placement.wireAfterMm, 0) + " mm";
        if (!p.placement.parked.empty()) s += ", " + count(p.placement.parked.size()) + " unplaced";
        s += ".";
        const TakenUp& t = p.strandedTakenUp;
        if (!t.traces.empty() || !t.vias.empty()) {
            s += " Took up " + count(t.traces.size()) + " track(s) and " + count(t.vias.size()) +
                 " via(s) the moves stranded (" + mm(t.trackMm, 0) + " mm, " + count(t.nets.size()) + " net(s))";
            if (t.failingVias + t.failingTracks >= 1)
                s += "; of them " + std::to_string(t.failingVias) + " via(s) and " + std::to_string(t.failingTracks) +
                     " track(s) an earlier layout left that failed where they stood or led nowhere";
            // The ending depends on whether routing ran, since otherwise the lifted connections
            // are still open.
            s += (p.stagesRun & kStageRoute) != 0 ? "; the route stage laid them again." : "; they are ratsnest until routed.";
        }
    }
    // A time-out also raises stopped, so it has to be tested first or the plain "stopped" sentence
    // would hide it.
    if (p.placeTimedOut)
        s += " Placement STOPPED at its time limit (" + mm(r.options.placeTimeS, 0) +
             " s), so nothing after it ran: a place stage normally takes seconds to a few minutes. Run it again with "
             "fewer parts (only), or raise place_time_s if the board really needs it.";
    else if (r.stopped)
        s += " Stopped before the end.";
    // Stored before the text is built, so the proposal and the sentence carry the same figure.
    p.totalSeconds = r.secondsSince(r.runStart);
    s += " Took " + mm(p.totalSeconds, 0) + " s";
    if ((p.stagesRun & (kStagePlace | kStageRoute)) != 0)
        s += " (place " + mm(p.placeSeconds, 0) + " s, route " + mm(p.routeSeconds, 0) + " s)";
    s += ".";
    p.summary = s;
}

} // namespace

// The table is a function-local static: it is built once, on the first call, and the returned
// reference stays valid afterwards. The lambdas adapt each engine to the form the table stores,
// and runWith accepts another table in its place.
const Engines& engines() {
    static const Engines table = [] {
        Engines e;
        e.analyse = [](const AIPcbMetrics::Board& b) { return AIPcbRoles::analyse(b); };
        e.toIntent = [](const AIPcbRoles::Analysis& a, const AIPcbMetrics::Board& b) {
            return AIPcbRoles::toIntent(a, b);
        };
        e.anneal = [](const AIPcbMetrics::Board& b, const AIBoardDefinition::Definition& d,
                      const AIPcbIntent::Intent& i, const AIPcbRules::Rules& r,
                      const std::vector<AIPcbPlacer::Group>& g, const AIPcbPlacer::PlanOptions& o,
                      const AIPcbPlacer::Progress& p) { return AIPcbPlacer::plan(b, d, i, r, g, o, p); };
        // Takes the same arguments as anneal and passes on only the result part of its plan, so
        // the place stage can treat both engines alike.
        e.blocks = [](const AIPcbMetrics::Board& b, const AIBoardDefinition::Definition& d,
                      const AIPcbIntent::Intent& i, const AIPcbRules::Rules& r,
                      const std::vector<AIPcbPlacer::Group>& g, const AIPcbPlacer::PlanOptions& o,
                      const AIPcbPlacer::Progress& p) { return AIPlace::plan(b, d, i, r, g, o, p).result; };
        e.failingVias = [](const AIPcbMetrics::Board& b, const AIBoardDefinition::Definition& d,
                           const AIPcbRules::Rules& r) { return AIPcbVias::failing(b, d, r); };
        e.order = [](const AIPcbMetrics::Board& b) { return AIPlaceOrder::read(b); };
        e.channels = [](const AIPcbMetrics::Board& b, const AIBoardDefinition::Definition& d,
                        const AIPlaceOrder::Order& o, const AIPcbIntent::Intent& i, const AIPcbRules::Rules& r,
                        const AIPcbPlacer::PlanOptions& po) { return AIPlaceOrder::placeChannels(b, d, o, i, r, po); };
        e.grow = [](const AIPcbMetrics::Board& b, const AIBoardDefinition::Definition& d, const AIPlaceOrder::Order& o,
                    const AIPcbIntent::Intent& i, const AIPcbRules::Rules& r, const AIPcbPlacer::PlanOptions& po,
                    const std::string& misfit) { return AIPlaceOrder::growFor(b, d, o, i, r, po, misfit); };
        e.repeat = [](const AIPcbMetrics::Board& b, const AIBoardDefinition::Definition& d,
                      const AIPlaceOrder::Order& o, const std::set<std::string>& keep) {
            return AIPlaceOrder::repeat(b, d, o, keep, -1, -1);
        };
        // Returns nothing: the alignment is written into the result passed in.
        e.align = [](const AIPcbMetrics::Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                     AIPcbPlacer::Result& result, const std::vector<std::string>& hold) {
            AIPlaceAlign::alignPlacement(b, d, r, result, hold);
        };
        e.place = placeStage;
        return e;
    }();
    return table;
}

Proposal runWith(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                 const AIPcbIntent::Intent& intent, const AIPcbRules::Rules& rules,
                 const std::vector<AIPcbPlacer::Group>& groups, const Options& options, const Progress& progress,
                 const Engines& table) {
    // Declared before r because r works on this object; the stages fill it through r.proposal and
    // it is returned at the end.
    Proposal proposal;
    Run r{rules, groups, options, progress, table, proposal, definition, intent, {}, {}, false};
    start(r, board, intent);
    takeUpFirst(r);

    r.placeStart = Clock::now();
    // The frame sent by takeUpFirst may already have stopped the run, so the flag is tested again
    // here. A table without a place entry skips the stage.
    if ((options.stages & kStagePlace) != 0 && !r.stopped && table.place) table.place(r);

    // Called whether or not placement ran or was stopped.
    afterPlace(r);

    // The copper stages and the closing checks follow here.

    proposal.stopped = r.stopped;
    summarise(r);
    // Calls the callback directly because send drops frames once the run is stopped, and a stopped
    // run must still deliver its summary. The return value is ignored, as nothing is left to stop.
    if (progress) {
        Frame done;
        done.stage = "done";
        done.fraction = 1.0;
        done.text = proposal.summary;
        done.joined = proposal.routing.routed;
        done.connections = proposal.routing.connections;
        progress(done);
    }
    return proposal;
}

} // namespace detail

Proposal run(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
             const AIPcbIntent::Intent& intent, const AIPcbRules::Rules& rules,
             const std::vector<AIPcbPlacer::Group>& groups, const Options& options, const Progress& progress) {
    return detail::runWith(board, definition, intent, rules, groups, options, progress, detail::engines());
}

} // namespace AIPcbLayout

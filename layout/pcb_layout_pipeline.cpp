// The layout pipeline's frame: stage mask, progress relays and stop rule, the road of one run
// and the table of real engines.

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "board/text.h"
#include "layout/pcb_layout.h"
#include "layout/pcb_layout_detail.h"
#include "place/blocks/place_blocks.h"
#include "place/repeat/place_align.h"
#include "route/second_router.h"

namespace AIPcbLayout {

using AIBoardDefinition::Severity;

// A word's index is its bit number, so "route" at index 3 stands for 1u << 3 = 8. Both parseStages
// and stageNames count on this, so the order must stay in step with the kStage constants.
const std::array<const char*, 5> kStageWords = {"place", "planes", "vias", "route", "stitch"};

// Turns a comma-separated list into a stage mask. Empty text and "all" on its own give every
// stage; "all" inside a list is an unknown word. Unknown words fill `error` but do not void the
// rest: "place, foo" returns 1 with foo named in the error, so a caller has to look at `error` and
// not just at the mask.
unsigned parseStages(const std::string& text, std::string& error) {
    error.clear();
    if (text.empty() || text == "all") return kStagesAll;
    unsigned mask = 0;
    std::string unknown;
    std::size_t start = 0;
    // The test is <= so that the piece after the last comma is read too. For "place, route" (12
    // characters) the pieces end at 5 and 12, and start = 13 ends the loop. A trailing comma
    // leaves one empty piece, which is skipped.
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
        // "zones" and "fanout" are second names for planes and vias; they set the same bits, so
        // naming both forms changes nothing.
        if (word == "zones") bit = kStagePlanes;
        if (word == "fanout") bit = kStageVias;
        if (bit == 0) unknown += (unknown.empty() ? "" : ", ") + word;
        mask |= bit;
    }
    if (!unknown.empty())
        error = "unknown stage(s): " + unknown + " — use place, planes, vias, route, stitch or all";
    return mask;
}

// Lists the stages in table order, whatever order they were asked in: a mask of 9 gives "place,
// route". Bits above the table are ignored, and a mask with no known bit gives "none".
std::string stageNames(unsigned mask) {
    std::string out;
    for (std::size_t i = 0; i < kStageWords.size(); ++i)
        if ((mask & (1u << i)) != 0) out += (out.empty() ? "" : ", ") + std::string(kStageWords[i]);
    return out.empty() ? "none" : out;
}

namespace detail {

std::string mm(double value, int decimals) { return AIText::fixedStream(value, decimals); }

// Keeps the order of first insertion, which a set would lose. The search is linear, so it suits
// short lists such as the parts to hold.
void appendOnce(std::vector<std::string>& list, const std::string& name) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

double Run::secondsSince(Clock::time_point start) const {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Asked ahead of an optional step. Once the deadline has passed it answers false and notes the
// step's name in `undone`, so asking has a side effect: ask once per step, and only when the step
// would otherwise run.
bool Run::before(const char* what) {
    if (!deadline.passed()) return true;
    undone.push_back(what);
    return false;
}

// The one place where a callback's answer becomes the stop rule: false sets `stopped`, and no
// later frame is sent. Without a callback this returns at once and stops nothing.
void Run::send(const Frame& frame) {
    if (!progress || stopped) return;
    if (!call(frame)) stopped = true;
}

// Both ends belong to the range, which numberOwnCopper sets; a range with ownTo below ownFrom
// holds no id.
bool Run::ownId(int id) const { return id >= ownFrom && id <= ownTo; }

// Puts -1 back on pieces numbered for this run. Ids the board came with lie outside the range and
// pass unchanged.
template <typename Piece> void Run::unname(std::vector<Piece>& pieces) const {
    for (Piece& piece : pieces)
        if (ownId(piece.id)) piece.id = -1;
}

template <typename Piece> bool Run::named(const std::vector<Piece>& pieces) const {
    return std::any_of(pieces.begin(), pieces.end(), [&](const Piece& piece) { return ownId(piece.id); });
}

// Calls the callback and lets no exception out into the engines: a throw counts as an answer of
// false, so `send` stops the run and the proposal built so far can still be returned.
bool Run::call(const Frame& frame) {
    std::string what;
    try {
        // The frame is copied only when a piece carries an id the run gave.
        if (ownTo >= ownFrom && (named(frame.traces) || named(frame.vias) || named(frame.tracesTakenUp) ||
                                 named(frame.viasTakenUp) || named(frame.laidBack))) {
            Frame out = frame;
            unname(out.traces);
            unname(out.vias);
            unname(out.tracesTakenUp);
            unname(out.viasTakenUp);
            unname(out.laidBack);
            return progress(out);
        }
        return progress(frame);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "an exception of unknown type";
    }
    // The first failure is the one kept. An empty message is replaced by a text, so that a
    // non-empty callbackFailure tells a throw from a plain request to stop.
    if (callbackFailure.empty()) callbackFailure = what.empty() ? "an exception without a message" : what;
    return false;
}

// Relays a placer frame, mapping its own 0 to 1 onto the first 0.35 of the run: 0.5 becomes 0.175.
// The return value tells the placer whether to go on.
bool Run::placeProgress(const AIPcbPlacer::Frame& in) {
    Frame f;
    f.stage = "place";
    f.fraction = 0.35 * std::clamp(in.fraction, 0.0, 1.0);
    f.moves = in.moves;
    f.wireMm = in.wireMm;
    f.text = in.text;
    send(f);
    // The limit is looked at only when the placer reports, so a placer that sends no frames is not
    // cut off here. The test of `stopped` keeps a stop asked for by the callback from being
    // recorded as a timeout. A limit of 0 or less means none.
    if (options.placeTimeS > 0 && !stopped && secondsSince(placeStart) > options.placeTimeS) {
        proposal.placeTimedOut = true;
        stopped = true;
    }
    return !stopped;
}

// Maps the router's 0 to 1 onto 0.5 to 0.92 of the run, so 0.5 becomes 0.71. When the router gives
// no text, the net's name stands in for it.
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

// The strictest of four demands wins: with classes of 0.2 and 0.15, a fab space of 0.1 and an own
// clearance of 0.3, the gap is 0.3.
double Run::pourClearance(const std::string& pourNet, double ownClearance, const std::string& net) const {
    return std::max({rules.classFor(pourNet).clearanceMm, rules.classFor(net).clearanceMm, rules.fab.spaceMm,
                     ownClearance});
}

namespace {

// A negative id means the copper has none, so it is never kept, even if the set happens to hold
// -1.
bool keptId(const std::set<int>& ids, int id) { return id >= 0 && ids.count(id) != 0; }

std::string count(std::size_t n) { return std::to_string(n); }

// The board's own tracks and vias without an id (a file gives none) numbered for the run above
// every id of the board and of the kept sets, so that every stage tells them, as the board's,
// from the copper the run lays (-1). With no room left below the largest int they stay as they are.
void numberOwnCopper(Run& r) {
    AIPcbMetrics::Board& board = r.proposal.board;
    long long top = -1, bare = 0;
    for (const auto& t : board.traces) t.id < 0 ? ++bare : top = std::max<long long>(top, t.id);
    for (const auto& v : board.vias) v.id < 0 ? ++bare : top = std::max<long long>(top, v.id);
    // The kept sets count as well, because they may name an id that is not on the board. If a bare
    // track were given that number, keptId would take it for kept copper.
    for (const std::set<int>* ids : {&r.options.kept.traceIds, &r.options.kept.viaIds})
        if (!ids->empty()) top = std::max<long long>(top, *ids->rbegin());
    // The sum is made in long long so that it cannot overflow before the comparison. With a
    // highest id of 12 and three bare pieces the range is 13 to 15; with no ids at all, top is -1
    // and numbering starts at 0.
    if (bare == 0 || top + bare > std::numeric_limits<int>::max()) return;
    r.ownFrom = static_cast<int>(top + 1);
    r.ownTo = static_cast<int>(top + bare);
    // Tracks and vias draw from one counter, so no id is shared between them, and the last one
    // given is ownTo.
    int next = r.ownFrom;
    for (auto& t : board.traces)
        if (t.id < 0) t.id = next++;
    for (auto& v : board.vias)
        if (v.id < 0) v.id = next++;
}

// What the run hands out carries -1 again where `numberOwnCopper` gave an id.
void unnumberOwnCopper(Run& r) {
    if (r.ownTo < r.ownFrom) return;
    Proposal& p = r.proposal;
    // Every list that may hold numbered copper has to be named here, or the run's private ids
    // reach the caller. A new copper list in Proposal needs its line too. inputBoard needs none,
    // as it was copied before the numbering.
    r.unname(p.board.traces);
    r.unname(p.board.vias);
    for (TakenUp* t : {&p.strandedTakenUp, &p.clearedFresh}) {
        r.unname(t->traces);
        r.unname(t->laidBack);
        r.unname(t->vias);
    }
    for (AIPcbVias::Plan* plan : {&p.vias, &p.stitching}) {
        r.unname(plan->vias);
        r.unname(plan->stubs);
    }
    r.unname(p.fanout.vias);
    r.unname(p.fanout.stubs);
    r.unname(p.routing.traces);
    r.unname(p.routing.vias);
    r.unname(p.pairs.traces);
    r.unname(p.pairs.vias);
}

// Circuit and intent; boards and kept copper.
void start(Run& r, const AIPcbMetrics::Board& board, const AIPcbIntent::Intent& intent) {
    Proposal& p = r.proposal;
    // An engine left empty in the table is skipped, here and for toIntent below; the circuit then
    // stays as the proposal began.
    if (r.engines.analyse) p.circuit = r.engines.analyse(board);
    r.intent = intent;
    if (r.engines.toIntent)
        for (const auto& edit : r.engines.toIntent(p.circuit, board)) {
            // Edits are tried one at a time on the intent as it stands so far. One that `apply`
            // objects to is dropped alone and leaves r.intent as it was, while the others still
            // count.
            AIPcbIntent::Intent next;
            if (AIPcbIntent::apply(r.intent, {edit}, next, true).empty()) r.intent = std::move(next);
        }
    // inputBoard is the board as given, for later comparison, such as telling old shorts from new
    // ones. The numbering that follows touches p.board alone.
    p.inputBoard = board;
    p.board = board;
    numberOwnCopper(r);
    for (const auto& fixed : r.definition.fixedParts) {
        p.inputBoard.overhangRefs.insert(fixed.ref);
        p.board.overhangRefs.insert(fixed.ref);
    }
    r.runStart = Clock::now();
    if (const std::size_t bad = static_cast<std::size_t>(notFiniteCopper(board)); bad > 0)
        p.checks.push_back({Severity::Warning, "copper",
                            count(bad) + " track(s) or via(s) with a coordinate or size that is not a finite number; "
                                         "the take-up passes leave them alone",
                            "correct or delete that copper in the board", ""});
    const Kept& kept = r.options.kept;
    // Counted on the given board, so an id in a kept set that matches nothing on the board adds
    // nothing.
    for (const auto& t : board.traces) p.keptTracks += keptId(kept.traceIds, t.id) ? 1 : 0;
    for (const auto& v : board.vias) p.keptVias += keptId(kept.viaIds, v.id) ? 1 : 0;
    for (const auto& z : board.zones) p.keptZones += keptId(r.options.keptZones, z.id) ? 1 : 0;
}

// The board's old copper on a fresh run, else the tracks and vias of the nets asked for.
void takeUpFirst(Run& r) {
    // Copper goes before any stage runs, and what went is recorded in clearedFresh. A fresh run
    // returns before takeUpNets is looked at, so the two are not combined.
    Proposal& p = r.proposal;
    const Options& o = r.options;
    if (o.fresh) {
        // Stitching is given up only when the parts are placed anew and the stitch stage is also
        // asked for; otherwise clearCopper is told not to take it.
        p.stitchingTakenUp = o.placer.reseed && (o.stages & kStagePlace) != 0 && (o.stages & kStageStitch) != 0;
        p.board = clearCopper(p.board, p.clearedFresh, &o.kept, p.stitchingTakenUp);
        if (p.clearedFresh.traces.empty() && p.clearedFresh.vias.empty()) return;
        Frame f;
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
    // Copying the whole board carries over parts, zones and everything else; then just the two
    // copper lists are emptied and refilled with what stays.
    AIPcbMetrics::Board out = p.board;
    out.traces.clear();
    out.vias.clear();
    for (const auto& t : p.board.traces) {
        // A kept id outranks the request: a kept track of a net asked for stays on the board.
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
    // Replaced only after both loops, since they read p.board.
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

} // namespace

// The table is built on the first call and shared from then on, so callers get a reference to
// constant data. runWith takes its table as an argument, which lets another set of engines run the
// same road.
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
        // AIPlace::plan returns more than a placement; only its `result` is passed on, which gives
        // both placers the same signature.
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
        e.align = [](const AIPcbMetrics::Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                     AIPcbPlacer::Result& result, const std::vector<std::string>& hold) {
            AIPlaceAlign::alignPlacement(b, d, r, result, hold);
        };
        e.place = placeStage;
        e.planPlanes = AIPcbPlanes::plan;
        e.fanout = AIFanout::plan;
        e.planVias = AIPcbVias::plan;
        e.routing = routeEngines();
        e.modelPour = AIRoute::modelPour;
        e.repair = [](Proposal& p, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                      const AIPcbRouter::Options& o, const RouterProgress& progress, bool& stopped, double budgetS,
                      const RouteEngines& engines) { repairAfter(p, d, r, o, progress, stopped, budgetS, engines); };
        e.pairsAfter = [](Proposal& p, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
                          const AIPcbRouter::Options& o, const RouterProgress& progress, bool& stopped, double budgetS,
                          const RouteEngines& engines) { pairsAfter(p, d, r, o, progress, stopped, budgetS, engines); };
        e.exactCheck = [](Run& r) {
            // The delivered copper keeps every clearance and its records say what it leaves open,
            // past the deadline too: the breaches are taken back, and the records of copper taken
            // back or off written again, whenever the route limit ran out.
            const bool takenBack = takeBackBreaches(r);
            // When the time is up, && skips the take-off, `off` stays false and the step is listed
            // in `undone`.
            const bool off = r.before("the take-off of dead ends") && takeOffDeadEnds(r);
            if (off || takenBack) settlePours(r);
            if (r.before("the clashes of the board's own copper")) nameOwnClashes(r);
        };
        e.openRecords = writeOpenRecords;
        e.checkRules = [](const AIPcbMetrics::Board& b, const AIPcbRules::Rules& r) { return AIPcbRules::check(r, b); };
        e.checkVias = AIPcbVias::check;
        e.analyseBoard = AIPcbAnalysis::analyse;
        e.heights = AIPcbPlacer::heightReport;
        e.verify = AIPcbRoles::verify;
        e.tabRoom = AIPlaceOrder::tabRoom;
        return e;
    }();
    return table;
}

// Runs the stages in a fixed order on one shared Run. Each step works on the board the last one
// left in the proposal, and a stop does not leave early: the later steps are still called, and the
// proposal is returned with what was reached.
Proposal runWith(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                 const AIPcbIntent::Intent& intent, const AIPcbRules::Rules& rules,
                 const std::vector<AIPcbPlacer::Group>& groups, const Options& options, const Progress& progress,
                 const Engines& table) {
    Proposal proposal;
    // The Run writes straight into the local proposal, but changes its own definition and intent,
    // such as by adding antenna keepouts; the caller's stay as they were.
    Run r{rules, groups, options, progress, table, proposal, definition, intent, {}, {}, false, {}};
    start(r, board, intent);
    takeUpFirst(r);

    // Set right before the stage, because both the placer's time limit and placeSeconds are
    // measured from here.
    r.placeStart = Clock::now();
    if ((options.stages & kStagePlace) != 0 && !r.stopped && table.place) table.place(r);

    afterPlace(r);

    copperStages(r);
    closingChecks(r);
    // This must stay last: until then the stages rely on the ids to tell the board's own copper
    // from what the run laid.
    unnumberOwnCopper(r);
    return proposal;
}

} // namespace detail

Proposal run(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
             const AIPcbIntent::Intent& intent, const AIPcbRules::Rules& rules,
             const std::vector<AIPcbPlacer::Group>& groups, const Options& options, const Progress& progress) {
    return detail::runWith(board, definition, intent, rules, groups, options, progress, detail::engines());
}

} // namespace AIPcbLayout

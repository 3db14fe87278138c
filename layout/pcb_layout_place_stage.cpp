// The place stage of the layout pipeline and what follows it whatever was asked: channels laid
// in their cells or repeated, the two placers standing in for each other, grids of alike parts
// weighed against free placement, alignment, stranded copper; then the placement check and
// refusal, failing copper, and keepouts in front of radio-module antennas.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "board/pcb_metrics.h"
#include "layout/pcb_layout.h"
#include "layout/pcb_layout_detail.h"
#include "place/repeat/place_align.h"
#include "place/blocks/place_blocks.h"
#include "place/blocks/place_congestion.h"
#include "place/placer_detail.h"

namespace AIPcbLayout::detail {

namespace {

using AIPcbPlacer::Move;

// Wire + 2.5 x crossings + 25 x overflow of the board with the moves applied.
double placementCostOf(const AIPcbMetrics::Board& board, const std::vector<AIPcbPlacer::Move>& moves,
                       const AIPcbRules::Rules& rules) {
    const AIPcbMetrics::Board placed = AIPcbPlacer::applyMoves(board, moves);
    const double w = AIPcbPlacer::routedWireMm(placed, rules);
    const double c = AIPcbMetrics::score(placed).crossings;
    const double o = AIPlace::measure(placed, rules).overflow;
    return w + 2.5 * c + 25 * o;
}

// The part's box lies wholly outside the board's.
bool offBoard(const AIPcbMetrics::Board& board, const AIPcbMetrics::Part& part) {
    return part.maxX < board.outlineMinX || part.minX > board.outlineMaxX || part.maxY < board.outlineMinY ||
           part.minY > board.outlineMaxY;
}

std::string count(std::size_t n) { return std::to_string(n); }

std::string joinedAll(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The frame of copper a take-up after placement removed.
Frame takenUpFrame(const TakenUp& t, std::string text) {
    Frame f;
    f.stage = "place";
    f.fraction = 0.35;
    f.tracesTakenUp = t.traces;
    f.viasTakenUp = t.vias;
    f.laidBack = t.laidBack;
    f.text = std::move(text);
    return f;
}

// Some part a channel names stands off the board and is not the drawing's to place.
bool channelPartOff(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                    const AIPlaceOrder::Order& order) {
    std::set<std::string> named;
    for (const auto& c : order.channels) named.insert(c.parts.begin(), c.parts.end());
    for (const auto& part : board.parts)
        if (named.count(part.ref) != 0 && !AIBoardDefinition::placedByDrawing(definition, part.ref) &&
            offBoard(board, part))
            return true;
    return false;
}

// The place stage's own state between its steps.
struct Stage {
    Run& r;
    AIPcbPlacer::PlanOptions options;
    AIPlaceOrder::Order order;
    std::vector<AIPcbPlacer::Group> groups;
    AIPcbMetrics::Board channelBoard;
    AIPlaceOrder::ChannelLayout layout;
    AIPcbIntent::Intent working;

    AIPcbPlacer::Result place(const std::string& engine, const AIPcbIntent::Intent& intent,
                              const AIPcbPlacer::PlanOptions& with) {
        const PlaceEngine& f = engine == "blocks" ? r.engines.blocks : r.engines.anneal;
        if (!f) return {};
        return f(channelBoard, r.definition, intent, r.rules, groups, with,
                 [this](const AIPcbPlacer::Frame& frame) { return r.placeProgress(frame); });
    }
    // "blocks" places on the roles intent, any other engine on the working intent.
    AIPcbPlacer::Result placeWith(const std::string& engine, const AIPcbPlacer::PlanOptions& with) {
        return place(engine, engine == "blocks" ? r.intent : working, with);
    }

    void channels();
    void arrays();
    void gridsOrFree();
    void otherEngine();
    void channelMovesFirst();
    void repeatChannels();
};

// Channels in their own cells when parts of them must be laid; otherwise a note on the ones
// that stand scattered.
void Stage::channels() {
    const Proposal& p = r.proposal;
    if (!options.reuseChannels || order.channels.size() < 2) return;
    if (!options.reseed && !channelPartOff(p.board, r.definition, order)) {
        const std::string text = AIPlaceOrder::scattered(p.board, r.definition, order);
        if (!text.empty())
            layout.notes.push_back("kept where they stand (not reseeded): " + text +
                                   ". reseed lays each channel in its own cell, its half-bridges at their leads, and "
                                   "repeats it on the others");
        return;
    }
    if (r.engines.channels) layout = r.engines.channels(p.board, r.definition, order, r.intent, r.rules, options);
    if (layout.laid) {
        channelBoard = AIPcbPlacer::applyMoves(p.board, layout.moves);
        for (const Move& m : layout.moves) appendOnce(options.hold, m.ref);
        return;
    }
    const std::string marker = " could not be laid in its cell: ";
    for (const auto& note : layout.notes) {
        const std::size_t at = note.find(marker);
        if (at == std::string::npos) continue;
        const std::string misfit = note.substr(0, at) + ": " + note.substr(at + marker.size());
        if (r.engines.grow)
            r.proposal.grow = r.engines.grow(p.board, r.definition, order, r.intent, r.rules, options, misfit);
        break;
    }
}

// Arrays of alike parts among the parts still to lay, for the anneal placer.
void Stage::arrays() {
    if (!options.align || options.place_engine == "blocks") return;
    const AIPcbMetrics::Board& board = r.proposal.board;
    std::set<std::string> loose;
    for (const auto& part : board.parts)
        if ((options.reseed || offBoard(board, part)) &&
            std::find(options.hold.begin(), options.hold.end(), part.ref) == options.hold.end())
            loose.insert(part.ref);
    // An empty set would ask for arrays among every part.
    if (loose.empty()) return;
    std::set<std::string> known;
    for (const auto& a : working.arrays) known.insert(a.members.begin(), a.members.end());
    for (auto& a : AIPlaceAlign::arraysFor(board, r.rules, loose, options.gap_mm)) {
        const bool clash = std::any_of(a.members.begin(), a.members.end(),
                                       [&](const std::string& m) { return !m.empty() && known.count(m) != 0; });
        if (!clash) working.arrays.push_back(std::move(a));
    }
}

// Grids of alike parts kept only when they cost no more than 2 % over placing them freely.
void Stage::gridsOrFree() {
    Proposal& p = r.proposal;
    if (options.place_engine == "blocks" || working.arrays.size() <= r.intent.arrays.size() || r.stopped ||
        p.placement.stopped)
        return;
    AIPcbPlacer::Result free = place(options.place_engine, r.intent, options);
    const double gridCost = placementCostOf(channelBoard, p.placement.moves, r.rules);
    const double freeCost = placementCostOf(channelBoard, free.moves, r.rules);
    const std::string figures =
        mm(gridCost, 0) + " against " + mm(freeCost, 0) + " placed freely (wire + crossings + congestion, mm)";
    if (gridCost > freeCost * 1.02 && !free.stopped) {
        p.placement = std::move(free);
        p.placement.notes.push_back("alike parts as grids dropped: they cost " + figures);
    } else {
        p.placement.notes.push_back("alike parts as grids kept: " + figures);
    }
}

// The other placer for the parts the first left off the board; kept only when it left fewer.
void Stage::otherEngine() {
    Proposal& p = r.proposal;
    if (p.placement.parked.empty() || r.stopped || p.placement.stopped) return;
    const std::string other = options.place_engine == "blocks" ? "anneal" : "blocks";
    if (!(other == "blocks" ? r.engines.blocks : r.engines.anneal)) return;
    AIPcbPlacer::PlanOptions with = options;
    with.place_engine = other;
    AIPcbPlacer::Result second = placeWith(other, with);
    const std::string list = joinedAll(p.placement.parked);
    if (second.stopped || second.parked.size() >= p.placement.parked.size()) {
        p.placement.notes.push_back("the " + other + " placer was asked too, for " + list + ", and did no better");
        return;
    }
    second.notes.push_back("the " + options.place_engine + " placer left " + list + " off the board; the " + other +
                           " placer left " + count(second.parked.size()) + ", and was kept");
    p.placement = std::move(second);
}

void Stage::channelMovesFirst() {
    AIPcbPlacer::Result& placement = r.proposal.placement;
    if (layout.laid) {
        std::set<std::string> laid;
        for (const Move& m : layout.moves) laid.insert(m.ref);
        std::vector<Move> moves = layout.moves;
        for (const Move& m : placement.moves)
            if (laid.count(m.ref) == 0) moves.push_back(m);
        placement.moves = std::move(moves);
    }
    for (const auto& note : layout.notes) placement.notes.push_back("channels: " + note);
}

// The best-laid channel copied onto its twins, the parts that must stay left alone; the after
// figures measured again on the board the merged moves give.
void Stage::repeatChannels() {
    Proposal& p = r.proposal;
    if (!options.reuseChannels || r.stopped || order.channels.size() < 2 || layout.laid || !r.engines.repeat) return;
    std::set<std::string> keep(options.hold.begin(), options.hold.end());
    if (!options.only.empty()) {
        const std::set<std::string> only(options.only.begin(), options.only.end());
        for (const auto& part : p.board.parts)
            if (only.count(part.ref) == 0) keep.insert(part.ref);
    }
    const AIPlaceOrder::Repeat repeat =
        r.engines.repeat(AIPcbPlacer::applyMoves(p.board, p.placement.moves), r.definition, order, keep);
    AIPlaceOrder::merge(p.placement, repeat);
    if (repeat.moves.empty()) return;
    const AIPcbMetrics::Board placed = AIPcbPlacer::applyMoves(p.board, p.placement.moves);
    p.placement.after = AIPcbMetrics::score(placed);
    p.placement.wireAfterMm = AIPcbPlacer::routedWireMm(placed, r.rules);
}

// Failing copper folded into the stranded record.
void takeUpFailingCopper(Run& r) {
    Proposal& p = r.proposal;
    TakenUp failing;
    const std::vector<std::size_t> seeds =
        r.engines.failingVias ? r.engines.failingVias(p.board, r.definition, r.rules) : std::vector<std::size_t>{};
    p.board = takeUpFrom(p.board, seeds, r.rules, failing, &r.options.kept, true);
    if (failing.traces.empty() && failing.vias.empty()) return;
    TakenUp& s = p.strandedTakenUp;
    for (const auto& t : failing.traces) {
        if (t.id >= 0) {
            s.traces.push_back(t);
            continue;
        }
        const auto same = std::find_if(s.laidBack.begin(), s.laidBack.end(), [&](const AIPcbMetrics::Board::Trace& x) {
            return x.layer == t.layer && x.net == t.net && x.points == t.points && std::fabs(x.width - t.width) <= 1e-9;
        });
        if (same != s.laidBack.end()) s.laidBack.erase(same);
    }
    s.laidBack.insert(s.laidBack.end(), failing.laidBack.begin(), failing.laidBack.end());
    for (const auto& v : failing.vias)
        if (v.id >= 0) s.vias.push_back(v);
    s.trackMm += failing.trackMm;
    s.failingVias += failing.failingVias;
    s.failingTracks += static_cast<int>(failing.traces.size());
    mergeNets(s.nets, failing.nets);
    r.send(takenUpFrame(failing, "took up " + std::to_string(failing.failingVias) +
                                     " via(s) an earlier layout left that fail where they stand, and " +
                                     count(failing.traces.size()) + " track(s) that led nowhere"));
}

// Keepouts in front of radio-module antennas, on the definition and every copper layer; the
// copper in them taken up when the place stage ran.
void antennaAreas(Run& r) {
    Proposal& p = r.proposal;
    const std::vector<AIPcbMetrics::Part> parts = p.board.parts;
    for (const auto& part : parts) {
        if (!AIPcbRoles::radioModule(part)) continue;
        const std::vector<AIBoardDefinition::Pt> area = AIPcbRoles::antennaZone(part);
        if (area.size() < 3) continue;
        AIBoardDefinition::Keepout k;
        k.id = "rf-antenna:" + part.ref;
        k.ring = area;
        k.noCopper = true;
        k.noParts = true;
        k.why = part.ref + "'s antenna area";
        r.definition.keepouts.push_back(k);
        p.addedKeepouts.push_back(k);
        const int n = p.board.copperLayers;
        std::vector<int> layers{AIPcbMetrics::kTopLayer};
        for (int l = 1; l <= n - 2; ++l) layers.push_back(l);
        if (n >= 2) layers.push_back(AIPcbMetrics::kBottomLayer);
        for (const int l : layers) {
            AIPcbMetrics::Board::Keepout b;
            b.layer = l;
            for (const auto& pt : area) b.ring.push_back({pt.x, pt.y});
            b.barsCopper = true;
            b.barsVias = true;
            b.barsPads = false;
            b.barsPours = true;
            b.barsParts = true;
            p.board.keepouts.push_back(b);
        }
        if ((p.stagesRun & kStagePlace) != 0) p.board = takeUpInArea(p.board, area, p.strandedTakenUp);
    }
}

} // namespace

double Run::placementCost(const AIPcbPlacer::Result& result) const {
    return placementCostOf(proposal.board, result.moves, rules);
}

void placeStage(Run& r) {
    Proposal& p = r.proposal;
    p.stagesRun |= kStagePlace;
    Stage s{r, r.options.placer, {}, r.groups, {}, {}, {}};
    if (!s.options.reseed && s.options.strandCosts.empty()) s.options.strandCosts = strandCosts(p.board, r.rules);
    if (s.options.reuseChannels && r.engines.order) {
        s.order = r.engines.order(p.board);
        s.groups = AIPlaceOrder::regroup(r.groups, s.order);
    }
    s.channelBoard = p.board;
    // Held parts join the hold list before the channels are laid, so no channel layout moves them.
    p.keptParts = heldParts(p.board, r.options.kept);
    for (const auto& ref : p.keptParts) appendOnce(s.options.hold, ref);
    s.channels();
    s.working = r.intent;
    s.arrays();

    p.placement = s.placeWith(s.options.place_engine, s.options);
    s.gridsOrFree();
    s.otherEngine();
    s.channelMovesFirst();
    if (s.options.align && !r.stopped && r.engines.align)
        r.engines.align(p.board, r.definition, r.rules, p.placement, s.options.hold);
    s.repeatChannels();

    const AIPcbMetrics::Board moved = AIPcbPlacer::applyMoves(p.board, p.placement.moves);
    p.board = takeUpStranded(p.board, moved, r.rules, p.strandedTakenUp, &r.options.kept);
    Frame placed;
    placed.stage = "place";
    placed.fraction = 0.35;
    for (const auto& part : p.board.parts)
        placed.moves.push_back({part.ref, part.x, part.y, part.rotation, "", part.layer == AIPcbMetrics::kBottomLayer ? AIPcbMetrics::kBottomLayer : AIPcbMetrics::kTopLayer});
    r.send(placed);
    const TakenUp& t = p.strandedTakenUp;
    if (!t.traces.empty() || !t.vias.empty())
        r.send(takenUpFrame(t, "took up " + count(t.traces.size()) + " track(s) and " + count(t.vias.size()) +
                                   " via(s) the moves stranded, on " + count(t.nets.size()) + " net(s)"));
    if (p.placement.stopped) r.stopped = true;
}

namespace {

// Moves that are not legal where they ended, parts left standing where they may not, and
// shorts the given board did not have; the parts left unplaced aside.
std::vector<std::string> placementProblems(const Proposal& proposal, const AIBoardDefinition::Definition& definition) {
    const AIPcbMetrics::Board& board = proposal.board;
    const AIPcbPlacer::Result& placement = proposal.placement;
    const std::set<std::string> unplaced(placement.parked.begin(), placement.parked.end());
    std::vector<std::string> problems;
    // A part's rule area over another part is one clash, which both parts' checks find: the
    // first finding of it is kept. A clash is told by its area and the part it holds, so that
    // parts sharing a reference ("R?") keep theirs apart.
    std::set<std::tuple<int, std::string, int>> clashes;
    const auto foundBefore = [&](const AIPcbMetrics::Part& part, const std::string& problem) {
        if (problem.find("rule area that bars parts") == std::string::npos) return false;
        const AIPcbPlacer::detail::AreaClash clash = AIPcbPlacer::detail::ruleAreaClash(board, part);
        return clash.text == problem && !clash.owner.empty() &&
               !clashes.insert({clash.area, clash.held, clash.heldId}).second;
    };
    // A move names its part by reference and takes the first of it, as applyMoves does.
    std::map<std::string, const AIPcbMetrics::Part*> firstOf;
    for (const auto& part : board.parts) firstOf.emplace(part.ref, &part);
    std::set<std::string> moved;
    for (const Move& m : placement.moves) {
        moved.insert(m.ref);
        if (unplaced.count(m.ref) != 0) continue;
        std::string problem = AIPcbPlacer::moveProblem(board, definition, m);
        const auto part = firstOf.find(m.ref);
        if (!problem.empty() && (part == firstOf.end() || !foundBefore(*part->second, problem)))
            problems.push_back(std::move(problem));
    }
    for (const auto& part : board.parts) {
        const bool first = firstOf[part.ref] == &part;
        if (part.graphic || (first && (moved.count(part.ref) != 0 || unplaced.count(part.ref) != 0))) continue;
        if (!AIBoardDefinition::placedByDrawing(definition, part.ref)) {
            // A later part of a reference is judged where it stands: a move would take the first.
            const std::string problem =
                first ? AIPcbPlacer::moveProblem(board, definition,
                                                 {part.ref, part.x, part.y, part.rotation, "stays", -1})
                      : AIPcbPlacer::detail::positionProblem(board, definition, part, 0, false);
            if (!problem.empty() && !foundBefore(part, problem))
                problems.push_back(problem + " (where it already stood: the layout left it there)");
        } else if (AIPcbPlacer::detail::isPinned(definition, part.ref)) {
            const std::string problem = AIPcbPlacer::detail::shapeProblem(board, definition, part, true);
            if (problem.find("off the board") != std::string::npos)
                problems.push_back(problem + " (at its pin, where it already stood: the outline changed under it — pin "
                                             "it again inside)");
        }
    }
    std::set<std::string> old;
    for (const auto& s : AIPcbMetrics::padShorts(proposal.inputBoard, {})) old.insert(s.a + "|" + s.b);
    for (const auto& s : AIPcbMetrics::padShorts(board, unplaced))
        if (old.count(s.a + "|" + s.b) == 0 && old.count(s.b + "|" + s.a) == 0)
            problems.push_back("a short: the copper of " + s.a + " (" + s.netA + ") touches " + s.b + " (" + s.netB +
                               ") — a part the drawing pins is pinned again clear of it (edit_board_shape pin_part), a "
                               "mounting part changes in the design chat");
    return problems;
}

// The placement's own check: its problems, then the intent's grids that do not stand.
void checkPlacement(Run& r) {
    Proposal& p = r.proposal;
    const std::vector<std::string> problems = placementProblems(p, r.definition);
    p.placement.canonicalFailures = problems;
    p.refusals.insert(p.refusals.end(), problems.begin(), problems.end());
    for (const auto& array : r.intent.arrays) {
        const bool members = std::any_of(array.members.begin(), array.members.end(),
                                         [](const std::string& m) { return !m.empty(); });
        if (!members || array.provenance.by == "rule" || AIPcbPlacer::laidAsGrid(p.board, array)) continue;
        std::string text = "the grid \"" + array.id + "\" the intent states does not stand as a grid";
        const std::string shortfall = AIPcbPlacer::gridShortfall(p.board, r.definition, array);
        if (!shortfall.empty())
            text += ": " + shortfall +
                    ". Make room: a land pattern of the same package with a smaller courtyard (the design chat), a "
                    "pitch or region that fits, or the mechanics moved";
        p.refusals.push_back(std::move(text));
    }
}

} // namespace

void afterPlace(Run& r) {
    Proposal& p = r.proposal;
    r.definition = AIBoardDefinition::withoutPartHoles(r.definition, AIPcbMetrics::mountingDrills(p.board));
    p.placeSeconds = (r.options.stages & kStagePlace) != 0 ? r.secondsSince(r.placeStart) : 0;
    if ((p.stagesRun & kStagePlace) != 0) {
        checkPlacement(r);
        if (!p.refusals.empty() && r.options.stages >= 2) {
            p.notRouted = true;
            r.stopped = true;
        }
    }
    if ((p.stagesRun & kStagePlace) != 0 && (r.options.stages & kStageVias) != 0 &&
        (r.options.stages & kStageRoute) != 0 && !r.stopped)
        takeUpFailingCopper(r);
    antennaAreas(r);
}

} // namespace AIPcbLayout::detail

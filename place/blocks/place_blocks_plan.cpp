// Entry of the "blocks" engine: preparation, fixed parts, apart blocks, the floorplan
// search and the result of the chosen floorplan.

#include <algorithm>
#include <cmath>
#include <map>

#include "board/text.h"
#include "place/pcb_explain.h"
#include "place/blocks/place_blocks.h"
#include "place/place_measure.h"
#include "rules/pcb_roles.h"

namespace AIPlace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;

namespace {

// An empty list names nothing, so callers that read an empty `only` as "all parts" test for
// emptiness themselves before asking here.
bool named(const std::vector<std::string>& list, const std::string& ref) {
    return std::find(list.begin(), list.end(), ref) != list.end();
}

// Each parked part by name with the reason its move gives.
std::string parkedText(const AIPcbPlacer::Result& result) {
    // Stays empty when nothing is parked, so the caller can append it to the summary without a
    // test; the first part brings the heading and later ones a comma.
    std::string out;
    for (const std::string& ref : result.parked) {
        std::string why;
        // The loop runs to the end, so the last move of a part gives the reason. finish puts the
        // detail moves after the prepared ones, so a detailed-placement reason replaces an earlier
        // one.
        for (const AIPcbPlacer::Move& m : result.moves)
            if (m.ref == ref) why = m.reason;
        out += (out.empty() ? "; parked below the board: " : ", ") + ref + (why.empty() ? "" : " (" + why + ")");
    }
    return out;
}

std::vector<AIPcbExplain::Edge> edgesOf(const Board& board, const AIBoardDefinition::Definition& def) {
    return AIPcbExplain::boardShape(board, def).edges;
}

} // namespace

// Collects the parts the block placement must leave alone, from the strongest reason to the
// weakest. prepare calls it after the pinned and mounting parts have had their moves, so positions
// are judged on that board and not on the caller's.
std::set<std::string> fixedParts(const Board& board, const AIBoardDefinition::Definition& def,
                                 const AIPcbPlacer::PlanOptions& options, std::vector<std::string>* notes) {
    std::set<std::string> fixed;
    std::map<std::string, int> counts;
    // Only the first claim of a part counts: insert reports false for a part already in the set. A
    // part both pinned and locked is therefore counted once, as pinned, and the order of the tests
    // below decides which reason the notes give.
    auto claim = [&](const std::string& ref, const char* why) {
        if (fixed.insert(ref).second) ++counts[why];
    };
    for (const AIBoardDefinition::FixedPart& pin : def.fixedParts) claim(pin.ref, "pinned by the board definition");
    for (const std::string& ref : options.hold) claim(ref, "held by the person");

    // Fewer than three points enclose no area, so such an outline is treated as absent and the
    // board's bounding box serves instead.
    const bool outline = def.hasOutline && def.outline.size() >= 3;
    // The absolute value makes the area independent of the direction in which the ring is drawn.
    // The floor of 1.0 for the box keeps the size test below from comparing with a zero area.
    const double area = outline ? std::fabs(AIBoardDefinition::ringArea(def.outline))
                                : std::max((board.outlineMaxX - board.outlineMinX) * (board.outlineMaxY - board.outlineMinY), 1.0);
    const std::vector<AIPcbExplain::Edge> edges = edgesOf(board, def);

    // A loop of its own, ahead of the graphic test, so a locked graphic is claimed too and
    // "locked" comes before the reasons found below.
    for (const Part& part : board.parts)
        if (AIPcbMetrics::isLocked(part)) claim(part.ref, "locked where it stands");
    for (const Part& part : board.parts) {
        if (part.graphic) continue;
        // With a list of wanted parts, every other non-graphic part is fixed here and none of the
        // later tests is tried on it.
        if (!options.only.empty() && !named(options.only, part.ref)) {
            claim(part.ref, "not among the parts asked for");
            continue;
        }
        // A mounting hole stays unless it lies off the board, or the caller names it to place.
        if (AIPcbMetrics::isMountingHole(part) &&
            ((outline && !AIBoardDefinition::contains(def, {part.x, part.y})) || named(options.only, part.ref)))
            continue;
        // The first branch that matches wins. A part that matches none of them stays out of the
        // set and is free for placement.
        if (AIPcbMetrics::isMechanicallyFixed(part)) {
            claim(part.ref, "where a standard puts it");
        } else if (AIPcbExplain::role(part) == "mechanical") {
            claim(part.ref, "a mounting hole or mechanical part");
        } else if (AIPcbMetrics::isCarrier(part)) {
            // Measured on the part's bounding box. On a board of 100 by 80 mm the limit is 0.3 *
            // 8000 = 2400 square mm, so a part of 50 by 50 mm (2500) stays and one of 48 by 48 mm
            // (2304) may move.
            claim(part.ref, "a module on headers, where the mechanics put it");
        } else if ((part.maxX - part.minX) * (part.maxY - part.minY) > 0.3 * area) {
            claim(part.ref, "as large as a third of the board: it fits only where it stands");
        } else if (AIPcbMetrics::isConnector(part) && !options.reseed_connectors &&
                   AIPlaceMeasure::seatProblem(part, edges, 1.5).empty()) {
            // A move to the pose the part already has lets moveProblem judge the present place. A
            // connector that faces out at an edge but stands illegally is not claimed, and prepare
            // then seats it anew.
            AIPcbPlacer::Move stay;
            stay.ref = part.ref;
            stay.x = part.x;
            stay.y = part.y;
            stay.rotation = part.rotation;
            stay.reason = "stays";
            if (AIPcbPlacer::moveProblem(board, def, stay).empty()) claim(part.ref, "a connector seated at an edge, facing out");
        }
    }
    // The map is sorted by its key, so the notes come in alphabetical order of the reason and not
    // in the order of the claims.
    if (notes)
        for (const auto& [why, n] : counts) notes->push_back(std::to_string(n) + " part(s) stay: " + why);
    return fixed;
}

// Lifts separation rules from parts to blocks, so that the floorplan search can keep whole blocks
// apart. Two rules between the same pair of blocks give two entries; nothing is merged here.
std::vector<FloorplanOptions::Apart> apartBlocks(const Model& model, const std::vector<Separation>& separations) {
    std::vector<FloorplanOptions::Apart> out;
    for (const Separation& s : separations) {
        // Written as a negation so that a minimum that is not a number is dropped along with zero
        // and negative ones.
        if (!(s.minMm > 0)) continue;
        const auto a = model.blockOf.find(s.a), b = model.blockOf.find(s.b);
        // A fixed part may belong to no block, and a rule inside one block says nothing about the
        // floorplan; both kinds are left to the detailed placement.
        if (a == model.blockOf.end() || b == model.blockOf.end() || a->second == b->second) continue;
        out.push_back({a->second, b->second, s.minMm});
    }
    return out;
}

// Works on a copy of the board in a fixed order: pinned parts, mounting parts, the fixed set,
// loose connectors, then intent and model. Each step reads what the ones before it settled, and
// the model comes last because it needs the final fixed set.
Prepared prepare(const Board& board, const AIBoardDefinition::Definition& def, const AIPcbIntent::Intent& intent,
                 const AIPcbRules::Rules& rules, const std::vector<AIPcbPlacer::Group>& groups,
                 const AIPcbPlacer::PlanOptions& options) {
    Prepared p;
    p.board = board;
    // Each move made during preparation is also kept in p.moves, because finish applies the moves
    // to the caller's original board and not to p.board.
    for (const AIPcbPlacer::Move& m : AIPcbPlacer::placePinned(p.board, def, &p.notes)) p.moves.push_back(m);

    // Repeats the pinned, held and not-asked-for parts of fixedParts, since the mounting parts are
    // seated before that function can run.
    std::set<std::string> held(options.hold.begin(), options.hold.end());
    for (const AIBoardDefinition::FixedPart& pin : def.fixedParts) held.insert(pin.ref);
    if (!options.only.empty())
        for (const Part& part : p.board.parts)
            if (!named(options.only, part.ref)) held.insert(part.ref);
    std::set<std::string> seated;
    for (const AIPcbPlacer::Move& m : AIPcbPlacer::seatMountingParts(p.board, def, held, &seated)) {
        p.moves.push_back(m);
        p.notes.push_back(m.ref + " " + m.reason);
    }

    // A part on its hole, seated by a move or standing there from the start, stays there: its
    // origin at the hole's centre is no point of the board.
    p.fixed = fixedParts(p.board, def, options, &p.notes);
    p.fixed.insert(seated.begin(), seated.end());

    std::vector<std::string> seat;
    // Connectors still free at this point: those not seated legally at an edge, or all otherwise
    // unclaimed ones when the caller asks to reseed connectors.
    for (const Part& part : p.board.parts)
        if (!part.graphic && !p.fixed.count(part.ref) && AIPcbMetrics::isConnector(part)) seat.push_back(part.ref);
    if (!seat.empty()) {
        // The seating run sees only graphics, fixed parts and the connectors to seat. The other
        // parts are about to be laid anew, so their present places must not block an edge.
        Board reduced = p.board;
        reduced.parts.clear();
        for (const Part& part : p.board.parts)
            if (part.graphic || p.fixed.count(part.ref) || named(seat, part.ref)) reduced.parts.push_back(part);
        // The copy keeps the caller's other settings. The connectors become the only parts to
        // place, the hold list is emptied because held parts are already in the fixed set, and the
        // engine is named here instead of taken from the caller.
        AIPcbPlacer::PlanOptions o = options;
        o.place_engine = "anneal";
        o.only = seat;
        o.hold.clear();
        o.reseed = true;
        o.refine = false;
        o.auto_arrays = false;
        o.strandCosts.clear();
        const AIPcbPlacer::Result run = AIPcbPlacer::plan(reduced, def, intent, rules, {}, o, nullptr);
        p.board = AIPcbPlacer::applyMoves(p.board, run.moves);
        for (const AIPcbPlacer::Move& m : run.moves)
            if (named(seat, m.ref)) {
                p.moves.push_back(m);
                // Once seated, a connector counts as fixed, so the floorplan and the block recipes
                // work around it.
                p.fixed.insert(m.ref);
            }
        // Connectors that found no seat are remembered here; finish starts its own list of parked
        // parts from these.
        p.parked.insert(p.parked.end(), run.parked.begin(), run.parked.end());
        p.notes.push_back(std::to_string(seat.size()) + " connector(s) not at an edge seated first");
        // A connector the seating run keeps where it stands (one the board is drawn round)
        // stays there: the block recipes would lay it again, away from the edge it meets.
        int kept = 0;
        for (const std::string& ref : seat)
            if (!p.fixed.count(ref) && !named(run.parked, ref)) {
                p.fixed.insert(ref);
                ++kept;
            }
        if (kept > 0) p.notes.push_back(std::to_string(kept) + " of them kept where they stand by the seating run");
    }

    // The caller's intent is the base, and what the role analysis reads from the board is added to
    // it. The analysis runs on p.board, after the connectors are seated.
    p.intent = intent;
    const AIPcbRoles::Analysis reading = AIPcbRoles::analyse(p.board);
    // Edits go in one at a time, each on top of those accepted so far. An edit that apply refuses
    // with a message leaves p.intent as it was, so one bad edit does not cost the others.
    for (const AIPcbIntent::Edit& edit : AIPcbRoles::toIntent(reading, p.board)) {
        AIPcbIntent::Intent out;
        if (AIPcbIntent::apply(p.intent, {edit}, out, true).empty()) p.intent = std::move(out);
    }
    // Ties are kept apart from the intent. finish adds them to the rules of the detailed
    // placement, while the block distances in plan come from the intent alone.
    p.ties = circuitTiesOf(reading);
    p.model = build(p.board, rules, groups, p.fixed, &p.intent);
    p.notes.insert(p.notes.end(), p.model.notes.begin(), p.model.notes.end());
    return p;
}

// Runs the detailed placement in one floorplan and measures the outcome. Here `board` is the
// caller's untouched board, used for the before and after figures, while prepared.board already
// carries the prepared moves and is what place works on.
AIPcbPlacer::Result finish(const Prepared& prepared, const Floorplan& floorplan, const Board& board,
                           const AIBoardDefinition::Definition& def, const AIPcbIntent::Intent& /*intent*/,
                           const AIPcbRules::Rules& rules, std::uint64_t floorplanCount,
                           const AIPcbPlacer::Progress& progress) {
    AIPcbPlacer::Result result;
    result.planned = true;
    std::vector<AIPcbPlacer::Move> working = prepared.moves;
    result.before = AIPcbMetrics::score(board);
    result.wireBeforeMm = AIPcbPlacer::routedWireMm(board, rules);
    result.parked = prepared.parked;

    if (progress) {
        AIPcbPlacer::Frame frame;
        frame.stage = "seed";
        frame.fraction = 0.3;
        frame.text = "floorplan " + floorplan.name + " (" + floorplan.variant + "), " +
                     std::to_string(prepared.model.blocks.size()) + " blocks";
        // A false answer stops the run before the detailed placement; the result then holds the
        // prepared moves and no after figures.
        if (!progress(frame)) {
            result.stopped = true;
            result.moves = working;
            return result;
        }
    }

    DetailOptions options;
    // keepGoing stays unset without a progress callback. It captures by reference, which holds
    // because place runs and returns while both objects are alive in this call.
    if (progress)
        options.keepGoing = [&progress, &floorplan] {
            AIPcbPlacer::Frame frame;
            frame.stage = "refine";
            frame.fraction = 0.6;
            frame.text = "detailed placement in floorplan " + floorplan.name;
            return progress(frame);
        };
    // Intent rules come first, then the ties. repairRules refers to a rule by its index in this
    // list, so the list must not change while place runs.
    options.separations = separationsOf(prepared.intent);
    options.separations.insert(options.separations.end(), prepared.ties.begin(), prepared.ties.end());
    const Detail detail = place(prepared.model, floorplan, prepared.board, def, rules, options);
    working.insert(working.end(), detail.moves.begin(), detail.moves.end());
    result.moves = working;
    result.parked.insert(result.parked.end(), detail.parked.begin(), detail.parked.end());
    // finalChecks emits one move for each part of a block, parked or not, and lists each parked
    // part once, so the difference is the number placed: 40 moves with 3 parked give 37. Seated
    // connectors are not counted.
    result.placedFromScratch = static_cast<int>(detail.moves.size()) - static_cast<int>(detail.parked.size());

    // `working` begins with the prepared moves, so applying it to the original board gives the
    // complete final arrangement.
    const Board after = AIPcbPlacer::applyMoves(board, working);
    result.after = AIPcbMetrics::score(after);
    result.wireAfterMm = AIPcbPlacer::routedWireMm(after, rules);

    for (const AIPcbPlacer::Decoupling& d : AIPcbPlacer::decouplingPairs(after, rules, prepared.intent))
        result.decoupling.push_back(d.capacitor + " at " + d.served + "." + d.servedPad + " (" + d.net +
                                    "): " + AIText::fixed(d.distanceMm, 1) + " mm");
    const std::vector<AIPcbExplain::Edge> edges = edgesOf(after, def);
    for (const Part& part : after.parts) {
        if (part.graphic || !AIPcbMetrics::isConnector(part) || AIPcbMetrics::isMechanicallyFixed(part)) continue;
        // The same test and tolerance by which fixedParts decides that a connector is seated, here
        // on the final positions.
        const std::string problem = AIPlaceMeasure::seatProblem(part, edges, 1.5);
        if (!problem.empty()) result.unseated.push_back(part.ref + ": " + problem);
    }

    // Regions and blocks belong together by index. The loop ends with the shorter list, and a
    // region without a note gets an empty reason.
    for (std::size_t i = 0; i < prepared.model.blocks.size() && i < floorplan.regions.size(); ++i) {
        AIPcbPlacer::Result::Region r;
        r.name = prepared.model.blocks[i].name;
        r.x0 = floorplan.regions[i].x0;
        r.y0 = floorplan.regions[i].y0;
        r.x1 = floorplan.regions[i].x1;
        r.y1 = floorplan.regions[i].y1;
        r.layer = floorplan.regions[i].side;
        r.why = i < floorplan.notes.size() ? floorplan.notes[i] : std::string();
        result.regions.push_back(r);
    }
    result.floorplanLabel = floorplan.name + " (" + floorplan.variant + ")";
    // A count of zero means the number of floorplans is not known or not wanted, and the label
    // then ends after the variant.
    if (floorplanCount != 0) result.floorplanLabel += " of " + std::to_string(floorplanCount);

    std::string summary = "Placed " + std::to_string(result.placedFromScratch) +
                          " part(s) block by block: floorplan " + result.floorplanLabel + ", " +
                          std::to_string(prepared.model.blocks.size()) + " block(s), " +
                          std::to_string(prepared.model.clusters.size()) + " cluster(s)";
    for (const std::string& n : prepared.notes) summary += "; " + n;
    for (const std::string& n : detail.notes) summary += "; " + n;
    summary += parkedText(result);
    // place runs its final checks even after a stop, so an interrupted run still passes through
    // the legality passes before its moves are reported.
    result.stopped = detail.stopped;
    if (detail.stopped) summary += ". Stopped before the end, at a legal arrangement.";
    result.summary = summary;

    if (progress) {
        AIPcbPlacer::Frame frame;
        frame.stage = "done";
        frame.fraction = 1.0;
        frame.moves = result.moves;
        frame.wireMm = result.wireAfterMm;
        frame.overflow = 0;
        frame.done = result.placedFromScratch;
        // The total counts all moves, prepared and parked ones included, so `done` can be smaller
        // than `total` in a finished run.
        frame.total = static_cast<int>(result.moves.size());
        frame.text = result.summary;
        // The answer is ignored because no work is left to stop.
        progress(frame);
    }
    return result;
}

// Checks the input, prepares the board, lists the floorplans and finishes the chosen one. The
// model and all floorplans are returned too, so a caller can ask again with another floorplan
// index.
Plan plan(const Board& board, const AIBoardDefinition::Definition& given, const AIPcbIntent::Intent& intent,
          const AIPcbRules::Rules& rules, const std::vector<AIPcbPlacer::Group>& groups,
          const AIPcbPlacer::PlanOptions& options, const AIPcbPlacer::Progress& progress) {
    Plan out;
    const AIBoardDefinition::Definition def = AIPcbMetrics::withBoardEdge(given, board);
    const std::string notANumber = AIPcbPlacer::partNotANumber(board, def);
    // Tested before any geometry is computed: comparisons with such a value are false, and the
    // searches could not order or reject positions built on it.
    if (!notANumber.empty()) {
        out.result.summary = notANumber + " has a position that is not a number, so nothing was placed.";
        out.result.before = out.result.after = AIPcbMetrics::score(board);
        return out;
    }
    const Prepared prepared = prepare(board, def, intent, rules, groups, options);
    out.model = prepared.model;
    FloorplanOptions fo;
    fo.apart = apartBlocks(prepared.model, separationsOf(prepared.intent));
    out.floorplans = floorplans(prepared.model, prepared.board, def, fo);
    // No floorplan means nothing is left for the blocks, yet pinned, mounting and connector moves
    // may exist, so they are returned and measured here.
    if (out.floorplans.empty()) {
        AIPcbPlacer::Result& r = out.result;
        r.planned = true;
        r.before = AIPcbMetrics::score(board);
        r.wireBeforeMm = AIPcbPlacer::routedWireMm(board, rules);
        // The after figures are those of the board with the prepared moves applied.
        const Board after = AIPcbPlacer::applyMoves(board, prepared.moves);
        r.after = AIPcbMetrics::score(after);
        r.wireAfterMm = AIPcbPlacer::routedWireMm(after, rules);
        r.moves = prepared.moves;
        r.parked = prepared.parked;
        r.summary = "Nothing to place: every part stays where it stands";
        return out;
    }
    const std::uint64_t n = out.floorplans.size();
    // An index out of range falls back to the first floorplan: of six, 5 picks the last, while 6
    // or -1 picks number 0. The sign is tested before the cast, which would turn -1 into a huge
    // number.
    out.chosen = options.floorplan >= 0 && static_cast<std::uint64_t>(options.floorplan) < n
                     ? static_cast<std::uint64_t>(options.floorplan)
                     : 0;
    out.result = finish(prepared, out.floorplans[out.chosen], board, def, intent, rules, n, progress);
    return out;
}

} // namespace AIPlace

// The planner's run: figures before, laying, refinement, legalisation or parking, the moves,
// the summary and the frames; and the placement entry with its double run for arrays.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "place/anneal/planner_detail.h"

namespace AIPcbPlacer {

namespace detail {

using AIPcbMetrics::Part;

namespace {

std::string count(std::size_t n) { return std::to_string(n); }

// Legalisation: rounds over the parts still at fault, rings of kLegaliseSteps x kLegaliseStep mm.
constexpr int kLegaliseRounds = 3;
// Eighty rings half a millimetre apart reach 40 mm from where the part stands; a part with nothing
// legal inside that circle is parked.
constexpr int kLegaliseSteps = 80;
constexpr double kLegaliseStep = 0.5;

} // namespace

// Sets the part down outside the board: the left side of its box goes to the cursor, its minY to 5
// mm past the board's maxY, and its turn is unchanged. The shift is worked from the box, not the
// origin: with x 10, minX 8 and the cursor at 50, the new x is 52. The caller owns the cursor and
// must pass the same one for a whole row, or the boxes would land on each other.
void Planner::park(int i, double& cursor) {
    Part& p = board.parts[static_cast<size_t>(i)];
    place(p, p.x + (cursor - p.minX), p.y + (topRoom.maxY + 5 - p.minY), p.rotation);
    parked[static_cast<size_t>(i)] = 1;
    // A parked part counts as not laid, so seedScore and the other readers of this flag see no
    // neighbour in it. Any earlier reason is replaced, since it spoke of a place the part no
    // longer has.
    laid[static_cast<size_t>(i)] = 0;
    reasons[static_cast<size_t>(i)] = "no legal place left on the board";
    // The next part starts 1 mm past this box: a part 4 mm wide set at 50 leaves the cursor at 55.
    cursor += (p.maxX - p.minX) + 1;
}

// The order matters: the figures before are taken while the arrangement is untouched, the laying
// must be done before the cost can be built, and legalisation comes after the last step that moves
// parts for cost. The figures after are read from the cost state that the last initCost leaves.
Result Planner::run() {
    Result res;
    if (!measureBefore(res)) return res;
    if (options.fromScratch) {
        seed();
        // A stop during the seed skips the reseating, but the run still goes on to legalise and
        // measure, so the caller gets a full result.
        const int moved = stopped ? 0 : reseatConnectors();
        initCost();
        if (moved > 0)
            emit("seed", std::to_string(moved) + " connector(s) moved to the edge nearest what they connect to", 0, 0);
    } else {
        // Every part keeps its pose; one with a shape problem is left for the legalisation.
        for (size_t i = 0; i < board.parts.size(); ++i)
            laid[i] = pinned[i] || shapeProblem(board, definition, board.parts[i], false).empty();
        markEdgeBound();
    }
    // Built again for both branches, so refinement starts from the cost of the arrangement as it
    // now stands, with the edge-bound marks already made.
    initCost();
    if (!stopped) {
        if (options.refine) refine();
        // Tested a second time because refine may itself end in a stop; the capacitors are then
        // left where they are.
        if (!stopped) {
            const int moved = tightenCompanions();
            if (moved > 0) emit("refine", std::to_string(moved) + " capacitor(s) moved to the pins they serve", 0, 0);
        }
    }
    // Not guarded by the stop flag: a run cut short still has its faults moved or parked before
    // anything is measured.
    legalise();
    // Legalisation may have moved or parked parts, and measureAfter reads the wire, routing and
    // crowding from this state, so it has to be rebuilt first.
    initCost();
    fraction = 1.0;
    measureAfter(res);
    res.summary = summaryOf(res);
    emit("done", res.summary, 0, 0);
    return res;
}

// The input board's figures; false, with the result complete, when there is nothing to place.
bool Planner::measureBefore(Result& res) {
    // The score and the breaches come from the board as it was given; the wire, overflow and
    // crowding further down come from the working board, where the set-up may already have moved
    // pinned parts.
    res.before = AIPcbMetrics::score(inputBoard);
    res.breachesBefore = static_cast<int>(AIPcbIntent::breaches(intent, inputBoard).size());
    const size_t n = board.parts.size();
    // For the early exits: the figures after repeat those before. It copies whatever the result
    // holds at the moment of the call, so it must come after the figures before are filled in.
    const auto copyBefore = [&] {
        res.after = res.before;
        res.breachesAfter = res.breachesBefore;
        res.wireAfterMm = res.wireBeforeMm;
        res.overflowAfter = res.overflowBefore;
        res.crowdingAfter = res.crowdingBefore;
    };
    // Tested ahead of the cost, because a coordinate that is not a number would spread into each
    // sum it enters.
    if (!badCoordinates.empty()) {
        res.summary = badCoordinates + " has a position that is not a number, so nothing was placed.";
        copyBefore();
        return false;
    }
    // Marks for the time of this measurement which parts count as standing: pinned ones, and those
    // with a real box and no shape problem. A part with an empty box counts only when pinned.
    for (size_t i = 0; i < n; ++i) {
        const Part& p = board.parts[i];
        laid[i] = emptyBox(p) ? pinned[i] : (pinned[i] || shapeProblem(board, definition, p, false).empty());
    }
    initCost();
    res.wireBeforeMm = wireToRoute();
    res.overflowBefore = rudy.overflow;
    res.crowdingBefore = density.overflow;
    // The marks served the measurement alone. The seed, or the other branch of run, sets its own
    // from a clean start.
    std::fill(laid.begin(), laid.end(), 0);
    // On an empty board all_of would be true as well, which is why the summary asks for the zero
    // count by itself.
    if (n == 0 || std::all_of(pinned.begin(), pinned.end(), [](char c) { return c != 0; })) {
        res.summary = n == 0 ? "There are no parts on this board."
                             : "Every part is pinned by the board definition, so there is nothing to move.";
        copyBefore();
        // The parts the set-up put on their pins and on the drawing's holes are moves all the same.
        addMoves(res);
        // Pinned parts that were shifted make the copied figures untrue, so the score and breaches
        // are taken again from the working board. The wire, overflow and crowding can stay, since
        // they were measured there already.
        if (!res.moves.empty()) {
            res.after = AIPcbMetrics::score(board);
            res.breachesAfter = static_cast<int>(AIPcbIntent::breaches(intent, board).size());
            res.summary = "Every part is pinned by the board definition, so nothing else is free to move; " +
                          std::to_string(res.moves.size()) + " part(s) went where the board definition puts them.";
        }
        return false;
    }
    return true;
}

// The nearest legal pose on rings about the part's own, or else a place parked below the board.
void Planner::legalise() {
    const size_t n = board.parts.size();
    // The seed may have parked parts already, so the row carries on from the farthest of them: if
    // that one ends at x 62, the next starts at 63. With nothing parked it starts at the board's
    // left side.
    double parkCursor = topRoom.minX;
    for (size_t i = 0; i < n; ++i)
        if (parked[i]) parkCursor = std::max(parkCursor, board.parts[i].maxX + 1);
    // Faults are gathered afresh in each round, because a part set down in one round can change
    // the findings for its neighbours. The loop ends early once a round finds none.
    for (int round = 0; round < kLegaliseRounds; ++round) {
        std::vector<int> bad;
        for (size_t i = 0; i < n; ++i) {
            const Part& p = board.parts[i];
            if (pinned[i] || parked[i] || p.graphic) continue;
            // A part the shape test refused stands unlaid; it is legalised all the same.
            if (!laid[i] && options.fromScratch) continue;
            if (!positionProblem(board, definition, p, 0, false).empty()) bad.push_back(static_cast<int>(i));
        }
        if (bad.empty()) break;
        for (int i : bad) {
            // Asked again just before the move: of two parts that clash, moving the first may
            // already have cleared the second, which can then stay.
            const std::string problem =
                positionProblem(board, definition, board.parts[static_cast<size_t>(i)], 0, false);
            if (problem.empty()) continue;
            // Taken up for the search; moveToLegal lays it again when it finds a pose, and park
            // leaves it unlaid.
            laid[static_cast<size_t>(i)] = 0;
            if (!moveToLegal(i, problem)) park(i, parkCursor);
        }
    }
}

// Walks outward ring by ring and takes the first pose that passes, so the part ends on the
// smallest ring that has one. The part itself is not touched until then: on false it stands
// exactly where it stood, and the caller has to park it.
bool Planner::moveToLegal(int i, const std::string& problem) {
    Part& p = board.parts[static_cast<size_t>(i)];
    // Held as copies because place overwrites the part, while the rings are centred on the old
    // position.
    const double ox = p.x, oy = p.y, r0 = p.rotation;
    for (int step = 1; step <= kLegaliseSteps; ++step) {
        const double radius = kLegaliseStep * step;
        // A ring of radius r gets 4 pi r points, which puts them about 0.5 mm apart, the same as
        // the rings. At 10 mm that is 125 points; at 0.5 mm it would be 6, so the floor of 8
        // applies.
        const int points = std::max(8, static_cast<int>(4 * kPi * radius));
        for (int j = 0; j < points; ++j) {
            const double a = 2 * kPi * j / points;
            const double x = ox + radius * std::cos(a), y = oy + radius * std::sin(a);
            // The part's own turn comes first at each point, and the quarter turns are tried after
            // it when turning is allowed.
            for (int t = 0; t < (options.rotate ? 4 : 1); ++t) {
                const double rot = modulo360(r0 + 90.0 * t);
                if (!fits(i, sideOf(p), boxAt(i, x, y, rot), options.gap_mm)) continue;
                // Two tests must agree: the box against the asked gap, then the full position test
                // on a posed copy. The copy keeps a refused pose out of the board.
                Part copy = p;
                placeAt(copy, x, y, rot);
                if (!positionProblem(board, definition, copy, 0, false).empty()) continue;
                place(p, x, y, rot);
                laid[static_cast<size_t>(i)] = 1;
                reasons[static_cast<size_t>(i)] += "; moved " + AIText::fixed(radius, 1) + " mm off: " + problem;
                return true;
            }
        }
    }
    return false;
}

// Compares the working board with the input index by index, so both must hold the same parts in
// the same order. Parts still at their input place yield no move.
void Planner::addMoves(Result& res) {
    for (size_t i = 0; i < board.parts.size(); ++i) {
        const Part& p = board.parts[i];
        // Listed before the test below, so a parked part is named even if it were to count as not
        // moved.
        if (parked[i]) res.parked.push_back(p.ref);
        if (!leftInputPlace(static_cast<int>(i))) continue;
        Move m{p.ref,
               p.x,
               p.y,
               p.rotation,
               reasons[i].empty() ? "shortens the wire it carries" : reasons[i],
               sideOf(p) == sideOf(inputBoard.parts[i]) ? -1 : p.layer};
        // Parked parts stand off the board on purpose and would fail this check, so it is made for
        // the others alone. A failure is reported and the move is still handed out.
        if (!parked[i]) {
            const std::string why = moveProblem(board, definition, m);
            if (!why.empty()) res.canonicalFailures.push_back(why);
        }
        res.moves.push_back(std::move(m));
    }
}

// The figures after, the moves with their canonical check, the decoupling and the unseated.
void Planner::measureAfter(Result& res) {
    const size_t n = board.parts.size();
    res.after = AIPcbMetrics::score(board);
    res.breachesAfter = static_cast<int>(AIPcbIntent::breaches(intent, board).size());
    // Reads the state left by the last initCost, so nothing may be moved between that call and
    // this one.
    res.wireAfterMm = wireToRoute();
    res.overflowAfter = rudy.overflow;
    res.crowdingAfter = density.overflow;
    res.placedFromScratch = placedFromScratch;
    res.tried = tried;
    res.refused = refused;
    res.stopped = stopped;
    res.notes = notes;
    addMoves(res);
    // One line for each pair of capacitor and served pin: a capacitor that serves two pins appears
    // twice, each time with its own distance.
    for (const DecapPair& d : decaps) {
        const Part& cap = board.parts[static_cast<size_t>(d.capacitor)];
        const Part& served = board.parts[static_cast<size_t>(d.served)];
        res.decoupling.push_back(cap.ref + " at " + served.ref + "." + served.pads[static_cast<size_t>(d.servedPad)].name +
                                 " (" + d.net + "): " + AIText::fixed(pairDistance(board, d), 1) + " mm");
    }
    for (size_t i = 0; i < n; ++i)
        if (AIPcbMetrics::isConnector(board.parts[i]) && !pinned[i] && !parked[i] &&
            !connectorSeated(static_cast<int>(i)))
            res.unseated.push_back(board.parts[i].ref + " is not against an edge with its mating face out");
}

std::string Planner::summaryOf(const Result& res) const {
    const size_t n = board.parts.size();
    std::string s = placedFromScratch < 1 ? "Nothing needed placing from scratch"
                                          : "Placed " + std::to_string(placedFromScratch) + " part(s) from scratch";
    if (options.refine) s += ", then refined over " + std::to_string(tried) + " candidate(s)";
    // A strand cost above zero marks a part with copper on it. Both counts are needed for the "x
    // of y stayed" wording, and the sentence is left out when no part carries copper.
    int withCopper = 0, stayed = 0;
    for (size_t i = 0; i < n; ++i)
        if (strandCost[i] > 0) {
            ++withCopper;
            if (!leftInputPlace(static_cast<int>(i))) ++stayed;
        }
    if (withCopper > 0)
        s += "; " + std::to_string(stayed) + " of the " + std::to_string(withCopper) +
             " part(s) with copper on them stayed where they were (a move takes their tracks up)";
    s += ". Wire to route " + AIText::fixed(res.wireBeforeMm, 0) + " -> " + AIText::fixed(res.wireAfterMm, 0) +
         " mm; routing overflow " + AIText::fixed(res.overflowBefore, 1) + " -> " + AIText::fixed(res.overflowAfter, 1) +
         "; crowding " + AIText::fixed(res.crowdingBefore, 1) + " -> " + AIText::fixed(res.crowdingAfter, 1) + ".";
    if (!res.parked.empty()) s += parkedText();
    if (stopped) s += " Stopped before the end, at a legal arrangement.";
    if (intent.empty())
        s += " No layout intent was stated, so nothing here knows which parts belong together beyond what they "
             "connect to and which capacitor serves which pin.";
    if (!res.canonicalFailures.empty())
        s += " WARNING: " + count(res.canonicalFailures.size()) +
             " move(s) fail the canonical check, which the search should never allow — " + res.canonicalFailures[0] +
             ".";
    return s;
}

// Why the parked parts are parked: too tall for their side, or no room; and the mount holes'
// share of the board when they take much of it.
std::string Planner::parkedText() const {
    std::string s;
    // Each parked part goes into exactly one of the two lists: too tall for its side, or otherwise
    // without room. The advice to the reader differs between them.
    std::vector<std::string> tall;
    std::vector<std::string> crowded;
    for (size_t i = 0; i < board.parts.size(); ++i) {
        if (!parked[i]) continue;
        const Part& p = board.parts[i];
        const bool bottom = p.layer == AIPcbMetrics::kBottomLayer;
        const double headroom = bottom ? definition.bottomHeadroomMm() : definition.topHeadroomMm();
        // Openings are looked at for the top side alone. The qualified call is needed because the
        // local variable hides the function of the same name.
        const bool underOpening = !bottom && detail::underOpening(definition, p);
        // A height or headroom of zero or less sets no limit here. The 1e-6 lets a 10.0 mm part
        // pass under 10.0 mm in spite of rounding.
        if (p.height > 0 && headroom > 0 && p.height > headroom + 1e-6 && !underOpening)
            tall.push_back(p.ref + " " + AIText::fixed(p.height, 1) + " mm (" + AIText::fixed(headroom, 1) +
                           " mm on its side)");
        else
            crowded.push_back(p.ref);
    }
    if (!tall.empty()) {
        std::string joined;
        for (size_t k = 0; k < tall.size(); ++k) joined += (k ? ", " : "") + tall[k];
        s += " " + count(tall.size()) + " part(s) are taller than the case allows on their side, under any " +
             "opening too: " + joined + " — parked below the board.";
    }
    if (!crowded.empty()) {
        std::string named;
        for (size_t k = 0; k < crowded.size(); ++k) named += (k ? ", " : "") + crowded[k];
        s += " " + std::to_string(crowded.size()) + " part(s) found no legal place and are parked below the board (" +
             named + "): the board is too full for them on this side.";
    }
    double holeArea = 0;
    for (const auto& h : definition.mountHoles) {
        // The radius lost to a hole: gap, half the hole and the keep-out, a negative keep-out
        // counting as none. A 3.2 mm hole with a 1.5 mm keep-out and a 0.2 mm gap gives 3.3 mm, or
        // about 34 square mm.
        const double r = options.gap_mm + h.diameterMm / 2 + std::max(h.keepOutMm, 0.0);
        holeArea += kPi * r * r;
    }
    const double boardArea = (topRoom.maxX - topRoom.minX) * (topRoom.maxY - topRoom.minY);
    // Mentioned once the holes pass a quarter of the board's bounding rectangle. The area test
    // also guards the division in the percentage, which is cut to a whole number.
    if (boardArea > 0 && holeArea > boardArea / 4)
        s += " The " + count(definition.mountHoles.size()) + " mount hole(s) and their keep-out take about " +
             std::to_string(static_cast<long long>(100 * holeArea / boardArea)) +
             "% of the board — a keep-out is measured from the hole's edge (M3 head: about 1.5 mm); if it is larger "
             "than that, state it again in Board Fit.";
    return s;
}

} // namespace detail

namespace {

// Counts the notes that contain the words, each note once however often they occur in it. The plan
// entry judges grids by this, so rewording those notes would change which run it keeps.
int countWith(const std::vector<std::string>& notes, const char* what) {
    int k = 0;
    for (const std::string& s : notes) k += s.find(what) != std::string::npos ? 1 : 0;
    return k;
}

Result runOnce(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def,
               const AIPcbIntent::Intent& intent, const AIPcbRules::Rules& rules, const std::vector<Group>& groups,
               const PlanOptions& options, const Progress& progress) {
    detail::Planner planner(board, def, intent, rules, groups, options, progress);
    return planner.run();
}

} // namespace

Result plan(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& given,
            const AIPcbIntent::Intent& intent, const AIPcbRules::Rules& rules, const std::vector<Group>& groups,
            const PlanOptions& options, const Progress& progress) {
    // With no outline of its own the definition takes the board's.
    const AIBoardDefinition::Definition def = AIPcbMetrics::withBoardEdge(given, board);
    // One run is enough when the caller has already fixed the order, or when there are no arrays
    // and none are to be found automatically. Otherwise the order of grids and connectors is worth
    // trying both ways.
    if (options.arrays_first >= 0 || (intent.arrays.empty() && !options.auto_arrays))
        return runOnce(board, def, intent, rules, groups, options, progress);
    PlanOptions a = options, b = options;
    a.arrays_first = 1;
    b.arrays_first = 0;
    // The two runs share one progress: the first fills 0 to 0.5, the second 0.5 to 1.
    const auto half = [&progress](double offset) -> Progress {
        // An unset progress is passed on as unset. Wrapped, it would look set to the planner and
        // fail when called.
        if (!progress) return Progress();
        // The frame is copied because the caller's is const. A fraction of 0.4 in the second run
        // becomes 0.5 + 0.2 = 0.7, and the callback's answer goes back to the planner unchanged.
        return [&progress, offset](const Frame& f) {
            Frame g = f;
            g.fraction = offset + 0.5 * f.fraction;
            return progress(g);
        };
    };
    const Progress first = half(0.0), second = half(0.5);
    Result ra = runOnce(board, def, intent, rules, groups, a, first);
    // After a stop the second run is not begun, and the first result is handed over without the
    // comparison note.
    if (ra.stopped) return ra;
    Result rb = runOnce(board, def, intent, rules, groups, b, second);
    // In order of weight. Each row is written so that a larger first number speaks for run A:
    // parked and unseated parts count against a run, so B's number stands first; grids laid count
    // for it, so A's does.
    const int tests[4][2] = {
        {static_cast<int>(rb.parked.size()), static_cast<int>(ra.parked.size())},
        {static_cast<int>(rb.unseated.size()), static_cast<int>(ra.unseated.size())},
        {countWith(ra.notes, " laid together "), countWith(rb.notes, " laid together ")},
        {countWith(ra.notes, " laid as a "), countWith(rb.notes, " laid as a ")},
    };
    // Wire decides only when all four rows are equal, and a tie there goes to A. With 2 parts
    // parked in A and 3 in B the first row reads 3 against 2, so A is kept even if its wire is
    // longer.
    bool keepA = ra.wireAfterMm <= rb.wireAfterMm;
    for (const auto& t : tests)
        if (t[0] != t[1]) {
            keepA = t[0] > t[1];
            break;
        }
    Result& kept = keepA ? ra : rb;
    kept.notes.push_back("tried the grids before and after the connectors; kept " + std::string(keepA ? "before" : "after") +
                         " (" + std::to_string(ra.parked.size()) + " vs " + std::to_string(rb.parked.size()) +
                         " part(s) left off)");
    return kept;
}

} // namespace AIPcbPlacer

// A board read from a KiCad file through the placer's foundations: pinned and mounting
// parts seated, moves applied and judged, decoupling pairs, arrays and half-bridges.

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/text.h"
#include "place/repeat/arrays.h"
#include "place/kicad_board.h"
#include "place/place_fixture.h"
#include "place/order/place_order.h"
#include "place/placer.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"
#include "support/placer_boards.h"

using AIText::fixed;

namespace {

// Takes one board from a KiCad file through reading, seating, judging and measuring, and writes
// each step as a section of one text that is compared with a golden file at the end. Seating
// yields moves, applyMoves() turns them into the placed board, and the judging, decoupling, array
// and half-bridge steps all work on that board. The board as read is kept beside it for the wire
// length and score before and after. A change in an early step can therefore show up in several
// later sections.
std::string pose(double x, double y, double r) {
    return "(" + fixed(x, 3) + ", " + fixed(y, 3) + ") at " + fixed(r, 1);
}

// Appends to the caller's text, one line a move in list order, so the order of the seating steps
// is part of the golden text.
void moves(std::string& out, const std::vector<AIPcbPlacer::Move>& list) {
    for (const AIPcbPlacer::Move& m : list)
        out += "  " + m.ref + " -> " + pose(m.x, m.y, m.rotation) + " side " + std::to_string(m.side) + ": " + m.reason + "\n";
}

} // namespace

TEST(PlaceFlow, KicadBoardThroughTheFoundations) {
    std::string problem;
    AIPcbMetrics::Board board = AIChannelReuse::readKicadBoard(BvTest::readFile(BvTest::testsPath("place/data/flow.kicad_pcb")), problem);
    // An assertion rather than an expectation: with a board that did not read, the later sections
    // would only add noise.
    ASSERT_EQ(problem, "");
    // The host lists the nets with their kinds.
    for (const char* n : {"GND", "VCC", "VIN", "SW", "SDA"}) {
        AIPcbMetrics::Board::Net net;
        net.name = n;
        // The kind is derived from the net's name by the test support, since the test has no host
        // to ask.
        net.kind = BvTest::netKindByName(n);
        board.nets.push_back(net);
    }
    // Copied after the nets are added and before any seating, so it has the net kinds and the
    // poses as read. Both the moves and the "before" figures start from it.
    const AIPcbMetrics::Board original = board;

    std::string out = "READ " + std::to_string(board.parts.size()) + " parts, " + std::to_string(board.traces.size()) +
                      " tracks, " + std::to_string(board.vias.size()) + " via(s), " + std::to_string(board.copperLayers) +
                      " copper layers, edge " + fixed(board.outlineMinX, 1) + " " + fixed(board.outlineMinY, 1) + " " +
                      fixed(board.outlineMaxX, 1) + " " + fixed(board.outlineMaxY, 1) + "\n";
    for (const AIPcbMetrics::Part& p : board.parts) {
        out += "  " + p.ref + " " + p.footprint + " \"" + p.value + "\" layer " + std::to_string(p.layer) + " " +
               pose(p.x, p.y, p.rotation) + " box " + fixed(p.minX, 3) + " " + fixed(p.minY, 3) + " " + fixed(p.maxX, 3) +
               " " + fixed(p.maxY, 3) + "\n   ";
        for (const AIPcbMetrics::Pad& pad : p.pads) {
            double x0, y0, x1, y1;
            AIPcbMetrics::padBox(p, pad, x0, y0, x1, y1);
            // A pad without a net prints as "-", so it cannot be mistaken for a missing field; of
            // the pad's box only the size is written, not its place.
            out += " " + pad.name + ":" + (pad.net.empty() ? "-" : pad.net) + "@" + fixed(pad.rotation, 0) + "[" +
                   fixed(x1 - x0, 2) + "x" + fixed(y1 - y0, 2) + "]";
        }
        out += "\n";
    }

    AIBoardDefinition::Definition def = placefix::outline(0, 0, 60, 40);
    def.mountHoles.push_back({"A", {3, 3}, 3.2});
    def.mountHoles.push_back({"B", {57.5, 35}, 3.2});
    AIBoardDefinition::FixedPart j1;
    j1.ref = "J1";
    j1.why = "the lid's cable slot";
    // Two pads 2.54 mm apart along x settle the rotation as well as the position; a single pad
    // would leave the part free to turn about it.
    j1.pads = {{"1", {45, 5}}, {"2", {47.54, 5}}};
    def.fixedParts.push_back(j1);

    std::vector<std::string> notes;
    std::vector<AIPcbPlacer::Move> seated = AIPcbPlacer::placePinned(board, def, &notes);
    std::set<std::string> holes;
    const std::vector<AIPcbPlacer::Move> mounting = AIPcbPlacer::seatMountingParts(board, def, {}, &holes);
    // Pinned parts come first, then mounting parts, in one list that is applied, judged and
    // reported as a whole.
    seated.insert(seated.end(), mounting.begin(), mounting.end());
    out += "SEATED\n";
    for (const std::string& n : notes) out += "  note: " + n + "\n";
    moves(out, seated);

    // The same moves applied to the board as read, and judged one by one on the result.
    const AIPcbMetrics::Board placed = AIPcbPlacer::applyMoves(original, seated);
    // Needs the placed board, because the drills of the mounting parts are known in their final
    // places only there. Seating above still used the full definition with both holes.
    const AIBoardDefinition::Definition judged =
        AIBoardDefinition::withoutPartHoles(def, AIPcbMetrics::mountingDrills(placed));
    // The seated moves are judged again on the board where they are already applied, so each part
    // is tested at the spot it holds. The moves added below are trials and are not applied.
    std::vector<AIPcbPlacer::Move> trial = seated;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    trial.push_back({"C2", 20, 19.5, 0, "at U1.1", -1});
    // R1 and R2 are both sent to (20, 15). Each move is judged alone against the placed board, so
    // neither trial sees the other.
    trial.push_back({"R1", 20, 15, 0, "", -1});
    // The outline ends at x = 60, so this centre lies only 0.5 mm inside the right edge.
    trial.push_back({"D1", 59.5, 8, 0, "", -1});
    trial.push_back({"R2", 20, 15, 0, "", -1});
    // Lands between the pinned pads of J1, 0.5 mm from the one at x = 45.
    trial.push_back({"R2", 45.5, 5, 0, "", -1});
    trial.push_back({"J1", 45, 5, 0, "", -1});
    // A coordinate that is not a number must come back as a verdict like any other move.
    trial.push_back({"Q1", nan, 0, 0, "", -1});
    trial.push_back({"Z9", 1, 1, 0, "", -1});
    out += "JUDGED\n";
    for (const AIPcbPlacer::Move& m : trial) {
        const std::string p = AIPcbPlacer::moveProblem(placed, judged, m);
        // An empty problem means the move is allowed. Only x is tested because the one NaN among
        // the trials is in x, and the fixed word keeps number formatting out of the golden text.
        out += "  " + m.ref + " -> " + (std::isfinite(m.x) ? pose(m.x, m.y, m.rotation) : std::string("(nan)")) + ": " +
               (p.empty() ? "legal" : p) + "\n";
    }

    out += "DECOUPLING\n";
    std::vector<std::string> lines;
    for (const AIPcbPlacer::Decoupling& d : AIPcbPlacer::decouplingPairs(placed, AIPcbRules::Rules{}, AIPcbIntent::Intent{})) {
        // Each line is kept as well as printed, because the report further down takes the same
        // list.
        lines.push_back(d.capacitor + "." + d.capacitorPad + " at " + d.served + "." + d.servedPad + " on " + d.net + ", " +
                        fixed(d.distanceMm, 2) + " mm");
        out += "  " + lines.back() + "\n";
    }
    out += "ARRAYS\n";
    for (const AIPcbArrays::Detected& d : AIPcbArrays::detect(placed, 1.0, true)) {
        out += "  " + d.explanation + "\n  " + d.array.why + ":";
        // An empty member is a free place in the array; the dash keeps the members after it in
        // their positions.
        for (const std::string& m : d.array.members) out += " " + (m.empty() ? std::string("-") : m);
        out += "\n";
    }
    out += "HALF-BRIDGES\n";
    for (const AIPlaceOrder::HalfBridge& h : AIPlaceOrder::halfBridges(placed))
        out += "  " + h.high + " over " + h.low + " at " + h.node + " from " + h.supply + " to " + h.returnNet + ", gates " +
               h.highGate + "/" + h.lowGate + ", lead " + h.lead + ", driver " + h.driver + "\n";
    // Both lengths use the same default rules, so the difference comes from the moves alone.
    out += "WIRE " + fixed(AIPcbPlacer::routedWireMm(original, AIPcbRules::Rules{}), 2) + " -> " +
           fixed(AIPcbPlacer::routedWireMm(placed, AIPcbRules::Rules{}), 2) + " mm\n";

    // Filled by hand instead of by a placer run, so the report text depends only on the seating
    // and the figures worked out above.
    AIPcbPlacer::Result result;
    result.summary = "Seated " + std::to_string(seated.size()) + " part(s) where the case puts them.";
    result.moves = seated;
    result.decoupling = lines;
    result.before = AIPcbMetrics::score(original);
    result.after = AIPcbMetrics::score(placed);
    out += "REPORT\n" + AIPcbPlacer::describe(result);
    // Compared once, after all sections are written, so a mismatch is seen with the whole flow
    // around it.
    BvTest::expectGolden("place/data/flow.golden.txt", out);
}

// Both placing engines on small boards: mounting parts and holes that must stay, carriers
// that share their area only with what they carry, parking that names its parts, numbers
// that are not numbers, and a stop honoured in the middle of the work.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "place/blocks/place_blocks.h"
#include "place/order/place_order.h"
#include "place/placer.h"
#include "place_fixture.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"
#include "support/placer_boards.h"

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;
using AIPcbPlacer::Move;
using AIPcbPlacer::Result;

const AIPcbRules::Rules kRules{};
const AIPcbIntent::Intent kNoIntent{};
const char* const kEngines[] = {"anneal", "blocks"};

Result run(const std::string& engine, const Board& board, const AIBoardDefinition::Definition& def,
           AIPcbPlacer::PlanOptions o = {}, const AIPcbPlacer::Progress& progress = {}) {
    o.iterations = 800;
    if (engine == "blocks") return AIPlace::plan(board, def, kNoIntent, kRules, {}, o, progress).result;
    return AIPcbPlacer::plan(board, def, kNoIntent, kRules, {}, o, progress);
}

std::vector<Move> movesOf(const Result& r, const std::string& ref) {
    std::vector<Move> out;
    for (const Move& m : r.moves)
        if (m.ref == ref) out.push_back(m);
    return out;
}

Part hole(const std::string& ref, double x, double y) {
    Part p = BvTest::part(ref, x, y, -3, -3, 3, 3);
    p.footprint = "MountingHole:MountingHole_3.2mm_M3";
    AIPcbMetrics::Pad pad = BvTest::pad("", "", 0, 0, 3.2, 3.2, "circle");
    pad.throughHole = true;
    pad.drill = 3.2;
    p.pads.push_back(pad);
    return p;
}

// A row of resistors on a chain of nets, in a pile below a w x h board.
void addChain(Board& b, int count, double h) {
    for (int k = 0; k < count; ++k) {
        Part r = placefix::twoPad("R" + std::to_string(k + 1), 5 + 3 * k, h + 10, "N" + std::to_string(k),
                                  "N" + std::to_string(k + 1), 2.0, 1.2);
        r.footprint = "R_0805";
        b.parts.push_back(r);
    }
}

} // namespace

TEST(PlacerBoardFaults, SeatedMountingPartStaysWithOneMove) {
    Board b = placefix::board(40, 40);
    b.parts.push_back(hole("H1", 30, 50));
    addChain(b, 6, 40);
    AIBoardDefinition::Definition def = placefix::outline(0, 0, 40, 40);
    def.mountHoles.push_back({"MH1", {5, 5}, 3.2});
    for (const char* engine : kEngines) {
        const Result r = run(engine, b, def);
        const std::vector<Move> h1 = movesOf(r, "H1");
        ASSERT_EQ(h1.size(), 1u) << engine << ": " << r.summary;
        EXPECT_NEAR(h1[0].x, 5, 1e-9) << engine;
        EXPECT_NEAR(h1[0].y, 5, 1e-9) << engine;
        EXPECT_TRUE(r.parked.empty()) << engine << ": " << r.summary;
    }
}

// A mounting part with a 6 mm ground pad, on the definition's hole or away from it, beside
// eight small parts on ground: it ends on the hole, and one that already stands there gets no move.
TEST(PlacerBoardFaults, MountingPartOnItsHoleStaysThere) {
    AIBoardDefinition::Definition def = placefix::outline(0, 0, 60, 40);
    def.mountHoles.push_back({"MH1", {5, 5}, 3.2});
    struct Case {
        double x, y;
        std::size_t moves;
    };
    for (const Case& c : {Case{5, 5, 0}, Case{30, 50, 1}}) {
        Board b = placefix::board(60, 40);
        b.nets = {{"GND", "ground", "", 0, 0}};
        Part h1 = hole("H1", c.x, c.y);
        h1.footprint = "MountingHole:MountingHole_3.2mm_M3_Pad";
        h1.pads[0].net = "GND";
        h1.pads[0].width = h1.pads[0].height = 6;
        b.parts.push_back(h1);
        for (int k = 0; k < 8; ++k)
            b.parts.push_back(
                placefix::twoPad("C" + std::to_string(k + 1), 4 + 3 * k, 50, "GND", "N" + std::to_string(k)));
        for (const char* engine : kEngines) {
            const Result r = run(engine, b, def);
            const std::vector<Move> h = movesOf(r, "H1");
            ASSERT_EQ(h.size(), c.moves) << engine << " from (" << c.x << ", " << c.y << "): " << r.summary;
            const Board after = AIPcbPlacer::applyMoves(b, r.moves);
            EXPECT_NEAR(after.parts[0].x, 5, 1e-9) << engine << " from (" << c.x << ", " << c.y << ")";
            EXPECT_NEAR(after.parts[0].y, 5, 1e-9) << engine << " from (" << c.x << ", " << c.y << ")";
            EXPECT_TRUE(r.parked.empty()) << engine << ": " << r.summary;
        }
    }
}

TEST(PlacerBoardFaults, MountingHolesStayUnlessNamed) {
    // No outline in the definition: the board's own edge says where the board is.
    Board b = placefix::board(40, 30);
    b.parts = {hole("H1", 4, 4), hole("H2", 36, 4), hole("H3", 36, 26), hole("H4", 4, 26)};
    addChain(b, 6, 30);
    const AIBoardDefinition::Definition empty;
    for (const char* engine : kEngines) {
        const Result r = run(engine, b, empty);
        for (const char* h : {"H1", "H2", "H3", "H4"})
            EXPECT_TRUE(movesOf(r, h).empty()) << engine << " moved " << h << ": " << r.summary;
        EXPECT_TRUE(r.parked.empty()) << engine << ": " << r.summary;
        for (const Move& m : r.moves) {
            const std::string problem = AIPcbPlacer::moveProblem(AIPcbPlacer::applyMoves(b, r.moves),
                                                                 AIPcbMetrics::withBoardEdge(empty, b), m);
            EXPECT_EQ(problem, "") << engine;
        }
    }
    // A hole the caller names among the parts to place is free to go.
    Board off = b;
    off.parts[0] = hole("H1", 20, 45);
    AIPcbPlacer::PlanOptions o;
    o.only = {"H1"};
    for (const char* engine : kEngines) {
        const Result r = run(engine, off, empty, o);
        ASSERT_EQ(movesOf(r, "H1").size(), 1u) << engine << ": " << r.summary;
        EXPECT_LT(movesOf(r, "H1")[0].y, 30) << engine;
    }
}

TEST(PlacerBoardFaults, CarrierSharesItsAreaOnlyWithWhatItCarries) {
    // A 40-pin socket, 2 x 20 pins 15.24 mm apart: a carrier by its size and drilled pins.
    Board b = placefix::board(60, 50);
    Part socket = BvTest::part("P3", 30, 30, -12, -27, 12, 27);
    socket.footprint = "40tex-Ell600";
    for (int k = 0; k < 40; ++k) {
        AIPcbMetrics::Pad pad =
            BvTest::pad(std::to_string(k + 1), "S" + std::to_string(k), k < 20 ? -7.62 : 7.62, -24.13 + 2.54 * (k % 20),
                        1.6, 1.6, "circle");
        pad.throughHole = true;
        pad.drill = 0.8;
        socket.pads.push_back(pad);
    }
    ASSERT_TRUE(AIPcbMetrics::isCarrier(socket));
    b.outlineMaxY = 60;
    b.parts.push_back(socket);
    addChain(b, 8, 60);
    AIPcbPlacer::PlanOptions o;
    o.hold = {"P3"};
    const AIBoardDefinition::Definition def = placefix::outline(0, 0, 60, 60);
    for (const char* engine : kEngines) {
        const Result r = run(engine, b, def, o);
        const Board after = AIPcbPlacer::applyMoves(b, r.moves);
        for (const Part& p : after.parts)
            if (p.ref != "P3") {
                EXPECT_FALSE(AIPcbMetrics::courtyardsClash(p, after.parts[0], 0)) << engine << ": " << p.ref
                                                                                    << " under P3";
            }
    }
    // The canonical check: a resistor under the socket is refused, a chip on its pins is not.
    Part chip = BvTest::part("U1", 30, 30, -8.5, -25.5, 8.5, 25.5);
    for (int k = 0; k < 40; ++k)
        chip.pads.push_back(BvTest::pad(std::to_string(k + 1), "S" + std::to_string(k), k < 20 ? -7.62 : 7.62,
                                        -24.13 + 2.54 * (k % 20), 1.6, 1.6, "circle"));
    Board held = b;
    held.parts.push_back(chip);
    EXPECT_TRUE(AIPcbMetrics::carriedBy(chip, socket));
    EXPECT_EQ(AIPcbPlacer::moveProblem(held, def, {"U1", 30, 30, 0, "", -1}), "");
    EXPECT_NE(AIPcbPlacer::moveProblem(held, def, {"U1", 30.6, 30, 0, "", -1}), "");
    EXPECT_EQ(AIPcbPlacer::moveProblem(held, def, {"R1", 30, 30, 0, "", -1}),
              "R1 would stand under P3, which carries no part of its pads");
}

TEST(PlacerBoardFaults, ParkedOnlyWithoutRoomAndNamed) {
    // A 25 mm long part cannot stand on a 20 x 20 board; everything else finds room.
    Board b = placefix::board(20, 20);
    addChain(b, 4, 20);
    Part big = BvTest::part("U7", 10, 40, -12.5, -1, 12.5, 1);
    big.pads.push_back(BvTest::pad("1", "N0", -12, 0, 1, 1));
    big.pads.push_back(BvTest::pad("2", "N4", 12, 0, 1, 1));
    b.parts.push_back(big);
    const AIBoardDefinition::Definition def = placefix::outline(0, 0, 20, 20);
    for (const char* engine : kEngines) {
        const Result r = run(engine, b, def);
        EXPECT_EQ(r.parked, std::vector<std::string>{"U7"}) << engine << ": " << r.summary;
        EXPECT_NE(r.summary.find("U7"), std::string::npos) << engine << ": " << r.summary;
        EXPECT_EQ(movesOf(r, "U7").size(), 1u) << engine;
    }
}

TEST(PlacerBoardFaults, PartsTurnedOffTheAxesAreLaidOnQuarterTurns) {
    // Two 4.5 mm chips turned 45 degrees: their turned boxes (6.4 mm) are taller than the
    // 7 mm board within its edge clearance; on quarter turns they fit.
    Board b = placefix::board(24, 7);
    for (int k = 0; k < 2; ++k) {
        Part u = BvTest::part("U" + std::to_string(k + 1), 5 + 8 * k, 20, -2.25, -2.25, 2.25, 2.25, 45);
        u.pads.push_back(BvTest::pad("1", "N1", -1.5, 0, 1, 1));
        u.pads.push_back(BvTest::pad("2", "N" + std::to_string(k + 2), 1.5, 0, 1, 1));
        b.parts.push_back(u);
    }
    const AIBoardDefinition::Definition def = placefix::outline(0, 0, 24, 7);
    AIPcbPlacer::PlanOptions o;
    o.reseed = true;
    for (const char* engine : kEngines) {
        const Result r = run(engine, b, def, o);
        EXPECT_TRUE(r.parked.empty()) << engine << ": " << r.summary;
        ASSERT_EQ(r.moves.size(), 2u) << engine << ": " << r.summary;
        for (const Move& m : r.moves) EXPECT_NEAR(std::remainder(m.rotation, 90.0), 0, 1e-9) << engine << " " << m.ref;
        EXPECT_EQ(AIPcbPlacer::acceptanceProblems(b, def, r, {}, true), std::vector<std::string>{}) << engine;
    }
    // Parts that may not turn keep their turn, and find no room here.
    o.rotate = false;
    const Result kept = run("anneal", b, def, o);
    EXPECT_EQ(kept.parked, (std::vector<std::string>{"U1", "U2"})) << kept.summary;
    for (const Move& m : kept.moves) EXPECT_NEAR(m.rotation, 45, 1e-9) << m.ref;
}

TEST(PlacerBoardFaults, CoordinatesThatAreNoNumbersAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Board b = placefix::board(30, 30);
    addChain(b, 4, 30);
    b.parts[2].x = nan;
    const AIBoardDefinition::Definition def = placefix::outline(0, 0, 30, 30);
    for (const char* engine : kEngines) {
        const Result r = run(engine, b, def);
        EXPECT_EQ(r.summary, "R3 has a position that is not a number, so nothing was placed.") << engine;
        EXPECT_TRUE(r.moves.empty()) << engine;
    }
    // A pin of the definition that is no number: no channel is laid.
    Board good = placefix::board(30, 30);
    addChain(good, 4, 30);
    AIBoardDefinition::Definition pinned = def;
    AIBoardDefinition::FixedPart pin;
    pin.ref = "R1";
    pin.at = {nan, 5};
    pinned.fixedParts.push_back(pin);
    const AIPlaceOrder::ChannelLayout laid =
        AIPlaceOrder::placeChannels(good, pinned, AIPlaceOrder::Order{}, kNoIntent, kRules, {});
    EXPECT_FALSE(laid.laid);
    EXPECT_TRUE(laid.moves.empty());
    EXPECT_EQ(laid.notes, std::vector<std::string>{"R1 has a position that is not a number: no channel was laid"});
    EXPECT_EQ(run("blocks", good, pinned).summary, "R1 has a position that is not a number, so nothing was placed.");
}

TEST(PlacerBoardFaults, BlocksStopsBetweenPasses) {
    const BvTest::PlacerBoard g = BvTest::placerBoard(BvTest::placerB1());
    int refineFrames = 0;
    const Result r = run("blocks", g.board, g.definition, {}, [&](const AIPcbPlacer::Frame& f) {
        if (f.stage == "refine") ++refineFrames;
        return refineFrames < 2;
    });
    EXPECT_TRUE(r.stopped) << r.summary;
    EXPECT_EQ(refineFrames, 2);
    EXPECT_NE(r.summary.find("Stopped before the end, at a legal arrangement."), std::string::npos) << r.summary;
    EXPECT_EQ(AIPcbPlacer::acceptanceProblems(g.board, g.definition, r, {}, true), std::vector<std::string>{});
}

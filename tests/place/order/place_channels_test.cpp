/*
 * Checks how repeated channels are laid out on a board, from the split of the outline into cells
 * to the finished moves and the advice given when a layout does not fit. Boards are either a few
 * boxes placed by hand, so that expected coordinates can be worked out on paper, or channel boards
 * whose order is read back before placeChannels gets it together with the definition. The moves it
 * returns are applied to a board before legality, scatter or spots are judged. Single laying steps
 * run on a small context instead, which holds the board, cells, moves and notes they share. Exact
 * note texts are part of what is checked.
 */
#include <gtest/gtest.h>

#include <set>

#include "board/text.h"
#include "place/place_fixture.h"
#include "place/order/place_order.h"
#include "place/order/place_order_detail.h"
#include "place/spot/place_spot.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"
#include "support/channel_boards.h"

using namespace AIPlaceOrder;
using AIBoardDefinition::Ring;
using AIPcbMetrics::Board;
using AIPcbMetrics::Part;

namespace {

// Looks for a piece of a note rather than a whole one, because some notes go on with counts or
// reasons that a test does not fix.
bool hasNote(const std::vector<std::string>& notes, const std::string& piece) {
    for (const std::string& n : notes)
        if (n.find(piece) != std::string::npos) return true;
    return false;
}

// Flattens a layout to text with fixed decimals, so that the golden file and the failure messages
// show the notes and the moves in their order.
std::string layoutText(const ChannelLayout& layout) {
    std::string s = std::string("laid: ") + (layout.laid ? "yes" : "no") + "\n";
    for (const std::string& n : layout.notes) s += "note: " + n + "\n";
    for (const AIPcbPlacer::Move& m : layout.moves)
        s += m.ref + " " + AIText::fixed(m.x, 3) + " " + AIText::fixed(m.y, 3) + " " + AIText::fixed(m.rotation, 1) + " side " +
             std::to_string(m.side) + " (" + m.reason + ")\n";
    return s;
}

// Every move stands legally on the board they make together.
void expectLegal(const Board& input, const AIBoardDefinition::Definition& def, const std::vector<AIPcbPlacer::Move>& moves) {
    // The moves are applied together first: judged one at a time on the input board, a part could
    // clash with a neighbour that is itself about to move away.
    const Board laid = AIPcbPlacer::applyMoves(input, moves);
    for (const AIPcbPlacer::Move& m : moves) EXPECT_EQ(AIPcbPlacer::moveProblem(laid, def, m), "") << m.ref;
}

// Fills in the channels only; the half-bridges and twins stay empty, which is enough for the cell
// split and the scatter advice.
Order twoChannels(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    Order o;
    o.channels = {{"1", "CH1", a}, {"2", "CH2", b}};
    return o;
}

// Writes the corners in ring order, so a comparison also fixes the starting corner and the
// direction, and a doubled corner would show up.
std::string ringText(const Ring& ring) {
    std::string s;
    for (const AIBoardDefinition::Pt& p : ring) s += "(" + AIText::trimmed(p.x, 6) + ", " + AIText::trimmed(p.y, 6) + ")";
    return s;
}

// Only the reference and the position are set; a test that needs a reason or a rotation sets it on
// the result.
AIBoardDefinition::FixedPart pin(const std::string& ref, double x, double y) {
    AIBoardDefinition::FixedPart f;
    f.ref = ref;
    f.at = {x, y};
    return f;
}

} // namespace

TEST(PlaceChannelsCells, BisectorSplit) {
    AIBoardDefinition::Definition d = placefix::outline(0, 0, 40, 20);
    d.outline = {{0, 0}, {20, 0}, {40, 0}, {40, 20}, {20, 20}, {0, 20}}; // two vertices on the bisector
    d.fixedParts = {pin("A1", 5, 10), pin("A2", 15, 10), pin("B1", 30, 10)};
    // X1 has no pin, so it does not pull on CH1's lead point: the mean of A1 (5, 10) and A2 (15,
    // 10) is (10, 10).
    const Order o = twoChannels({"A1", "A2", "X1"}, {"B1"});
    const std::vector<Ring> cells = channelCells(d, o);
    ASSERT_EQ(cells.size(), 2u);
    // Leads at (10, 10) and (30, 10): the bisector is x = 20.
    EXPECT_EQ(ringText(cells[0]), "(0, 0)(20, 0)(20, 20)(0, 20)");
    // The outline corners (20, 0) and (20, 20) lie on the cut and belong to both cells, once in
    // each, with no doubled corner from the crossing.
    EXPECT_EQ(ringText(cells[1]), "(20, 0)(40, 0)(40, 20)(20, 20)");
    EXPECT_DOUBLE_EQ(AIBoardDefinition::ringArea(cells[0]), 400);

    // One channel without a pinned lead empties the whole answer: there is no partial split in
    // which only CH1 gets a cell.
    AIBoardDefinition::Definition unpinned = d;
    unpinned.fixedParts = {pin("A1", 5, 10)};
    EXPECT_TRUE(channelCells(unpinned, o).empty());
    EXPECT_TRUE(channelCells(placefix::outline(0, 0, 40, 20), o).empty());
    AIBoardDefinition::Definition line = d;
    // Two points enclose no area, so there is nothing to divide even though both channels are
    // pinned.
    line.outline.resize(2);
    EXPECT_TRUE(channelCells(line, o).empty());
}

TEST(PlaceChannelsCells, Refusals) {
    const BvTest::ChannelBoard cb = BvTest::channelBoard(2);
    const Order order = read(cb.board);
    ASSERT_EQ(order.channels.size(), 2u);
    const AIPcbIntent::Intent intent;
    const AIPcbRules::Rules rules;
    AIPcbPlacer::PlanOptions options;

    // A single channel has nothing to repeat. The refusal still says so in a note, so the caller
    // can go on and place the board as one.
    Order one = order;
    one.channels.pop_back();
    const ChannelLayout single = placeChannels(cb.board, cb.definition, one, intent, rules, options);
    EXPECT_FALSE(single.laid);
    EXPECT_EQ(single.notes, (std::vector<std::string>{"no repeated channel: placed as one board"}));

    AIBoardDefinition::Definition unpinned = cb.definition;
    // Taking away the last pin leaves a channel without a lead to build a cell from.
    unpinned.fixedParts.pop_back();
    EXPECT_EQ(placeChannels(cb.board, unpinned, order, intent, rules, options).notes,
              (std::vector<std::string>{"a channel has no lead the drawing pins: no cell to lay it in"}));

    AIPcbPlacer::PlanOptions held = options;
    // One held part is enough to refuse the whole layout, and no moves are returned for the
    // channels that are free.
    held.hold = {"R3"};
    const ChannelLayout kept = placeChannels(cb.board, cb.definition, order, intent, rules, held);
    EXPECT_FALSE(kept.laid);
    EXPECT_TRUE(kept.moves.empty());
    EXPECT_EQ(kept.notes, (std::vector<std::string>{"R3 is kept where it stands: the channels are placed as they are"}));
    AIPcbPlacer::PlanOptions only = options;
    // Limiting the planner to CH1's parts holds the others still, so the refusal names the first
    // part of CH2 just as if it had been listed in hold.
    only.only = order.channels[0].parts;
    EXPECT_EQ(placeChannels(cb.board, cb.definition, order, intent, rules, only).notes.front(),
              order.channels[1].parts.front() + " is kept where it stands: the channels are placed as they are");
}

TEST(PlaceChannelsLay, HalfAlongAndLeadAxis) {
    // The box is 5 x 6 mm, so its halves are 2.5 along x and 3 along y. The angle is taken to the
    // nearest quarter turn, which swaps the two at 90 or -90; 44.9 still counts as unturned, while
    // 45 already counts as a quarter. The last argument picks the board's x axis when true and y
    // when false.
    Part p = BvTest::part("Q1", 0, 0, -2.5, -3, 2.5, 3);
    EXPECT_DOUBLE_EQ(detail::halfAlong(p, 0, true), 2.5);
    EXPECT_DOUBLE_EQ(detail::halfAlong(p, 90, true), 3);
    EXPECT_DOUBLE_EQ(detail::halfAlong(p, -90, false), 2.5);
    EXPECT_DOUBLE_EQ(detail::halfAlong(p, 44.9, true), 2.5);
    EXPECT_DOUBLE_EQ(detail::halfAlong(p, 45, true), 3);
}

// A part a trial parks out of the way takes its own rule areas with it; the board's stay.
TEST(PlaceChannelsLay, AParkedPartTakesItsRuleAreas) {
    Board b;
    b.parts.push_back(placefix::boxPart("U1", 10, 10, -1, -1, 1, 1));
    // Two identical areas that differ only in owner: the empty name marks one that belongs to the
    // board itself.
    for (const char* owner : {"U1", ""}) {
        Board::Keepout k;
        k.part = owner;
        k.ring = {{8, 8}, {12, 8}, {12, 12}};
        b.keepouts.push_back(k);
    }
    detail::park(b, b.parts[0]);
    EXPECT_EQ(b.parts[0].x, 10 + detail::kParkMm);
    // Keepout rings are in board coordinates, so they do not follow a part by themselves. Parking
    // has to shift them by the same distance in x, or the area would go on blocking the spot the
    // part has left.
    EXPECT_EQ(b.keepouts[0].ring,
              (AIPcbMetrics::Ring{{8 + detail::kParkMm, 8}, {12 + detail::kParkMm, 8}, {12 + detail::kParkMm, 12}}));
    EXPECT_EQ(b.keepouts[1].ring, (AIPcbMetrics::Ring{{8, 8}, {12, 8}, {12, 12}}));
}

TEST(PlaceChannelsLay, FourChannelsEndToEnd) {
    const BvTest::ChannelBoard cb = BvTest::channelBoard(4);
    const Order order = read(cb.board);
    ASSERT_EQ(order.channels.size(), 4u);
    AIPcbPlacer::PlanOptions options;
    options.sides = "power";
    const ChannelLayout layout = placeChannels(cb.board, cb.definition, order, AIPcbIntent::Intent{}, AIPcbRules::Rules{}, options);
    ASSERT_TRUE(layout.laid) << layoutText(layout);
    EXPECT_TRUE(hasNote(layout.notes, "CH1 laid in its cell: its half-bridges at their leads, the rest round them"));
    EXPECT_TRUE(hasNote(layout.notes, "CH2 laid as CH1"));
    expectLegal(cb.board, cb.definition, layout.moves);
    std::set<std::string> refs;
    for (const AIPcbPlacer::Move& m : layout.moves) {
        // A part may be moved once at most: a second move for the same reference would make the
        // result depend on the order in which moves are applied.
        EXPECT_TRUE(refs.insert(m.ref).second) << m.ref;
        EXPECT_TRUE(m.side == 0 || m.side == 31);
    }
    const std::vector<Ring> cells = channelCells(cb.definition, order);
    // An empty text means that no channel has enough parts outside its cell to be worth telling.
    EXPECT_EQ(scattered(AIPcbPlacer::applyMoves(cb.board, layout.moves), cb.definition, order), "");
    // The agent's comparison of spots for one driver on the laid board.
    const Board laid = AIPcbPlacer::applyMoves(cb.board, layout.moves);
    const std::vector<AIPlaceSpot::Assessment> spots =
        AIPlaceSpot::assess(laid, cb.definition, AIPcbRules::Rules{}, "U2", {}, AIPlaceSpot::Options{});
    ASSERT_FALSE(spots.empty());
    // The golden text joins the notes, the moves and the description of U2's spots, so a change in
    // any of them, even in the order of the moves, shows up here.
    BvTest::expectGolden("place/golden/channels_four.txt", layoutText(layout) + "\n" + AIPlaceSpot::describe("U2", spots));
}

TEST(PlaceChannelsAdvice, ScatteredChannels) {
    AIBoardDefinition::Definition d = placefix::outline(0, 0, 40, 20);
    // Leads at x = 5 and x = 35 put the border between the cells at x = 20.
    d.fixedParts = {pin("A1", 5, 10), pin("B1", 35, 10)};
    Board b;
    b.hasOutline = true;
    b.outlineMaxX = 40;
    b.outlineMaxY = 20;
    std::vector<std::string> a{"A1"}, c{"B1"};
    b.parts.push_back(placefix::boxPart("A1", 5, 10, -1, -1, 1, 1));
    b.parts.push_back(placefix::boxPart("B1", 35, 10, -1, -1, 1, 1));
    // A2 to A6 stand at x = 5 to 9, inside CH1's cell; A7 and A8 stand at 32 and 33, past the
    // border at 20. That makes the 2 of 8 in the note.
    for (int i = 2; i <= 8; ++i) {
        const std::string ref = "A" + std::to_string(i);
        a.push_back(ref);
        b.parts.push_back(placefix::boxPart(ref, i <= 6 ? 3.0 + i : 25.0 + i, 5, -0.5, -0.5, 0.5, 0.5));
    }
    c.push_back("B9");
    b.parts.push_back(placefix::boxPart("B9", 39.8, 10, -0.5, -0.5, 0.5, 0.5)); // off the board box: not counted
    const Order o = twoChannels(a, c);
    EXPECT_EQ(scattered(b, d, o), "CH1 has 2 of 8 parts outside its cell");
    b.parts[8].x = 10; // A7 back in its cell: 1 of 8
    EXPECT_EQ(scattered(b, d, o), "");
    // Without pins there are no cells to be outside of, so nothing is said.
    EXPECT_EQ(scattered(b, placefix::outline(0, 0, 40, 20), o), "");
}

TEST(PlaceChannelsAdvice, TabRoom) {
    AIBoardDefinition::Definition d = placefix::outline(0, 0, 40, 20);
    Board b;
    // Adds the part and its pin together, at the same position, because the advice concerns wire
    // pads that stand on the board and are pinned by the drawing as well.
    const auto wirePad = [&](const std::string& ref, double x, double y, int pads, const std::string& why) {
        Part p = BvTest::part(ref, x, y, -1.5, -2, 1.5, 2);
        for (int i = 0; i < pads; ++i) p.pads.push_back(BvTest::pad(std::to_string(i + 1), "N" + ref, 0, 0, 2, 2));
        b.parts.push_back(p);
        AIBoardDefinition::FixedPart f = pin(ref, x, y);
        f.why = why;
        d.fixedParts.push_back(f);
    };
    EXPECT_EQ(tabRoom(b, d), "");
    // PAD10 is added before PAD2, yet the advice lists PAD2 first: references are sorted by their
    // number and not by the order of the board or letter by letter.
    wirePad("PAD10", 2, 10, 1, "phase");
    wirePad("PAD2", 38, 10, 1, "phase");
    wirePad("PAD3", 20, 2, 2, "two pads");
    wirePad("PAD4", 20, 18, 1, "already on a tab out of the board's edge");
    wirePad("PAD5", 20, 10, 1, "far from the edge");
    // The two pads that count have boxes of 3 x 4 mm, 12 mm2 each, hence 24. PAD3 drops out for
    // its second pad, PAD4 for the reason given with its pin, and PAD5 because it stands in the
    // middle of the board.
    EXPECT_EQ(tabRoom(b, d),
              "PAD2, PAD10 (2 wire pad(s) pinned along the edges) take 24 mm2 inside them. edit_board_shape tab_out "
              "would stand them on tabs outside the body, as commercial 4-in-1 ESCs do, and give that band to what "
              "they serve \u2014 the board grows, so it is the person's to accept");
}

namespace {

// A 5 x 6 mm switch with its three node pads along +y.
Part powerSwitch(const std::string& ref, double x, double y, const std::string& node, const std::string& other) {
    Part p = BvTest::part(ref, x, y, -2.5, -3, 2.5, 3);
    // The node pads come to x = -1.9, -0.63 and 0.64, so pads[1] is the middle one, which a test
    // can use to see which way the node faces.
    for (int i = 0; i < 3; ++i) p.pads.push_back(BvTest::pad(std::to_string(i + 1), node, -1.9 + 1.27 * i, 2.5, 0.6, 1));
    p.pads.push_back(BvTest::pad("4", other, 1.9, -2.5, 0.6, 1));
    return p;
}

Part twoPadPart(const std::string& ref, double x, double y, const std::string& a, const std::string& b) {
    return placefix::twoPad(ref, x, y, a, b);
}

// Holds what a laying step needs. The context c is built from the members above it, and members
// are initialised in the order they are declared, so c has to stay last. Tests fill in the order
// after construction and expect the steps to see it.
struct Context {
    AIBoardDefinition::Definition def = placefix::outline(0, 0, 30, 30);
    Order order;
    AIPcbIntent::Intent intent;
    AIPcbRules::Rules rules;
    AIPcbPlacer::PlanOptions options;
    detail::LayingContext c{def, order, intent, rules, options};

    Context() {
        c.board.hasOutline = true;
        c.board.outlineMaxX = 30;
        c.board.outlineMaxY = 30;
        // The whole 30 x 30 outline serves as the one cell; tests with more channels or a tighter
        // cell replace it.
        c.cells = {def.outline};
        c.centre = {15, 15};
        c.topOrPower = true;
    }
};

} // namespace

TEST(PlaceChannelsLay, AtTheLeadNodePadsFacingIt) {
    // A lead on the left edge, and one as far from the centre in x as in y: both send the
    // switch in +X; its node pads turn to face the lead.
    for (const double leadY : {15.0, 5.0}) {
        Context k;
        // With the centre at (15, 15), a lead at (5, 15) is 10 mm off in x only, while one at (5,
        // 5) is 10 mm off both ways. The second is the tie, and it is settled in favour of x.
        Part lead = BvTest::part("PAD1", 5, leadY, -1.5, -2, 1.5, 2);
        // The switch starts far outside the board at (100, 100), so a correct position can only
        // come from the step being tested.
        k.c.board.parts = {lead, powerSwitch("Q1", 100, 100, "PH", "VBAT")};
        ASSERT_TRUE(detail::placeAtLead(k.c, "Q1", 0, lead, "PH", 0, k.c.cells[0], 2.5, 0, false, 1.5));
        const Part& q = *k.c.part("Q1");
        EXPECT_NEAR(q.y, leadY, 1e-9);
        // From the lead's centre at 5: 1.5 for half the lead, a gap of 0.4, then 3 for half the
        // turned switch, which gives x = 9.9.
        EXPECT_NEAR(q.x, 5 + 1.5 + 0.4 + 3, 1e-9); // turned a quarter: 3 mm half along x
        const AIPcbMetrics::Point node = AIPcbMetrics::padCentre(q, q.pads[1]);
        // The switch stands to the right of the lead, so a node pad left of the switch's own
        // centre is on the side of the lead.
        EXPECT_LT(node.first, q.x);
        ASSERT_EQ(k.c.moves.size(), 1u);
        EXPECT_EQ(k.c.moves[0].reason, "at its lead PAD1, its node's pads facing it");
    }
}

TEST(PlaceChannelsLay, SupplyCapacitorsInNaturalOrder) {
    Context k;
    HalfBridge b{"Q1", "Q2", "PH", "VBAT", "GND", "G1", "G2", "PAD1", ""};
    HalfBridge parked{"Q3", "Q4", "PH2", "VBAT", "GND", "G3", "G4", "PAD2", ""};
    k.order.halfBridges = {b, parked};
    k.order.channels = {{"1", "CH1", {"PAD1", "Q1", "Q2"}}, {"2", "CH2", {"PAD2", "Q3", "Q4"}}};
    // Both cells are the whole outline, so a cell border cannot be what decides the capacitor's
    // seat.
    k.c.cells = {k.def.outline, k.def.outline};
    // Q4 stands far off the board, so the second bridge is not yet laid and is left out of the
    // count: the note says 1 of 1, not 1 of 2.
    Part q4 = powerSwitch("Q4", 10100, 20, "PH2", "GND");
    k.c.board.parts = {BvTest::part("PAD1", 2, 15, -1.5, -2, 1.5, 2), powerSwitch("Q1", 8, 15, "PH", "VBAT"),
                       powerSwitch("Q2", 14, 15, "GND", "PH"), BvTest::part("PAD2", 28, 15, -1.5, -2, 1.5, 2),
                       powerSwitch("Q3", 20, 25, "PH2", "VBAT"), q4,
                       twoPadPart("C10", 100, 100, "VBAT", "GND"), twoPadPart("C2", 110, 100, "GND", "VBAT")};
    detail::seatSupplyCapacitors(k.c);
    EXPECT_EQ(k.c.notes, (std::vector<std::string>{"1 of 1 bridge(s) have the capacitor across their supply inboard of their low switch"}));
    // Both capacitors span VBAT and GND, C2 with its nets the other way round, which makes no
    // difference. C2 wins by its number, though C10 comes first on the board and in plain text
    // order; the one bridge takes one capacitor.
    EXPECT_EQ(k.c.seatedCapacitors, (std::set<std::string>{"C2"}));
    ASSERT_EQ(k.c.moves.size(), 1u);
    EXPECT_EQ(k.c.moves[0].reason, "across Q1/Q2's supply, inboard of Q2");
    // The lead is on the left, so inboard of Q2 is to the right: 14 + 3 for half the switch + 0.4
    // gap + 1 for half the capacitor = 18.4, at y = 15. The bound leaves room for a shift of 3 mm
    // in both x and y.
    EXPECT_LT(std::hypot(k.c.moves[0].x - 14 - 3 - 0.4 - 1, k.c.moves[0].y - 15), 3 * std::sqrt(2.0) + 1e-9);
}

TEST(PlaceChannelsAdvice, GrowthThatLetsTheChannelsFit) {
    // Two phases on a strip 1 mm tall: no switch fits until the body is 7 mm tall.
    BvTest::ChannelBoard cb = BvTest::channelBoard(2);
    cb.definition.outline = {{0, 0}, {40, 0}, {40, 1}, {0, 1}};
    // The pins move to the middle of the strip's height, since they must lie on the new outline.
    cb.definition.fixedParts[0].at = {5, 0.5};
    cb.definition.fixedParts[1].at = {35, 0.5};
    cb.definition.fixedParts[1].rotationDeg = 0;
    cb.board.outlineMaxX = 40;
    cb.board.outlineMaxY = 1;
    const Order order = read(cb.board);
    AIPcbPlacer::PlanOptions options;
    options.sides = "power";
    const AIPcbIntent::Intent intent;
    const AIPcbRules::Rules rules;
    // The layout has to fail at the present size first, otherwise advice to grow the board would
    // have no ground.
    EXPECT_FALSE(placeChannels(cb.board, cb.definition, order, intent, rules, options).laid);
    // Growth of 3 mm on each side adds 6 mm to both dimensions: 40 x 1 becomes 46 x 7. The last
    // argument comes back in brackets as the reason.
    EXPECT_EQ(growFor(cb.board, cb.definition, order, intent, rules, options, "two phases"),
              "the channels do not each fit a cell of this board (two phases); with the body 3 mm bigger on each "
              "side they do: 46 x 7 mm. edit_board_shape tab_out with body_mm [46, 7] grows the body and takes the "
              "pads already on tabs out with it (dry run first) \u2014 the board's size is the person's to accept");

    // Every outline point on a tab, or too few points: nothing to say.
    AIBoardDefinition::Definition tabs = cb.definition;
    AIBoardDefinition::Keepout k;
    k.id = "tab-1";
    // This ring reaches 1 mm beyond the strip on all sides, so the four outline corners lie within
    // the tab and no corner of the body is left to push outward.
    k.ring = {{-1, -1}, {41, -1}, {41, 2}, {-1, 2}};
    tabs.keepouts.push_back(k);
    EXPECT_EQ(growFor(cb.board, tabs, order, intent, rules, options, "x"), "");
    AIBoardDefinition::Definition line = cb.definition;
    line.outline.resize(2);
    EXPECT_EQ(growFor(cb.board, line, order, intent, rules, options, "x"), "");
}

namespace {

// The layout of the board with a held part standing where the free layout put `ref`.
ChannelLayout blockedAt(BvTest::ChannelBoard& cb, const Order& order, AIPcbPlacer::PlanOptions options,
                        const std::string& ref) {
    // The free layout is computed first because the blocker has to stand exactly where the part
    // would go. If the part has no move, no blocker is added.
    const ChannelLayout free = placeChannels(cb.board, cb.definition, order, {}, {}, options);
    for (const AIPcbPlacer::Move& m : free.moves)
        if (m.ref == ref) cb.board.parts.push_back(placefix::boxPart("X1", m.x, m.y, -1, -1, 1, 1));
    // X1 is held so that the second layout must work round it. The options are a copy and the
    // caller's hold list is unchanged, but the caller's board keeps X1.
    options.hold = {"X1"};
    return placeChannels(cb.board, cb.definition, order, {}, {}, options);
}

} // namespace

TEST(PlaceChannelsLay, QuarterTurnedTwins) {
    // The second phase pad on the right edge, turned 90: CH2 is CH1 turned a quarter about the
    // centre of a square board. With the copy blocked, the common cell is found in CH1's frame
    // with k = 90: the quarter of the board both diagonal halves share.
    BvTest::ChannelBoard cb = BvTest::channelBoard(2);
    // Leads at (20, 2) and (38, 20) split the square along x + y = 40, 800 mm^2 each. A quarter
    // turn about (20, 20) carries CH1's half onto the side where x > y, which shares with CH2's
    // half only the triangle (40, 0), (40, 40), (20, 20), 400 mm^2. Turned back, that is the 400
    // of 800 in the note.
    cb.definition.outline = {{0, 0}, {40, 0}, {40, 40}, {0, 40}};
    cb.board.outlineMaxX = 40;
    cb.definition.fixedParts[0].at = {20, 2};
    cb.definition.fixedParts[1].at = {38, 20};
    cb.definition.fixedParts[1].rotationDeg = 90;
    const Order order = read(cb.board);
    AIPcbPlacer::PlanOptions options;
    options.sides = "power";
    const ChannelLayout blocked = blockedAt(cb, order, options, "U2");
    ASSERT_TRUE(blocked.laid) << layoutText(blocked);
    EXPECT_TRUE(hasNote(blocked.notes, "CH1 tried inside the 400 of its cell's 800 mm^2 that every copy carries into a "
                                       "cell of its own: "))
        << layoutText(blocked);
}

TEST(PlaceChannelsLay, CopyBlockedAndTheCommonCell) {
    // Two phases, the second's pad turned 180 against the first's: CH2 is CH1 turned about
    // the board's centre. A held part where CH2's copy of U1 would land sends CH2 into its
    // own cell; the common cell is the whole cell, and a try inside it copies no more.
    BvTest::ChannelBoard cb = BvTest::channelBoard(2);
    const Order order = read(cb.board);
    AIPcbPlacer::PlanOptions options;
    options.sides = "power";
    const AIPcbIntent::Intent intent;
    const AIPcbRules::Rules rules;
    const ChannelLayout free = placeChannels(cb.board, cb.definition, order, intent, rules, options);
    ASSERT_TRUE(free.laid);
    // Points into free.moves, so free must stay alive and unchanged while the blocker is placed
    // from it.
    const AIPcbPlacer::Move* u2 = nullptr;
    for (const AIPcbPlacer::Move& m : free.moves)
        if (m.ref == "U2") u2 = &m;
    ASSERT_NE(u2, nullptr);
    cb.board.parts.push_back(placefix::boxPart("X1", u2->x, u2->y, -1, -1, 1, 1));
    options.hold = {"X1"};
    const ChannelLayout blocked = placeChannels(cb.board, cb.definition, order, intent, rules, options);
    ASSERT_TRUE(blocked.laid) << layoutText(blocked);
    EXPECT_TRUE(hasNote(blocked.notes, "CH2 laid in its own cell (CH2 not laid as CH1: "));
    // A half turn carries CH1's cell onto the whole of CH2's, so the common part is 600 of 600. A
    // try inside it has to give more copies than the whole cell did; 0 against 0 does not.
    EXPECT_TRUE(hasNote(blocked.notes, "CH1 tried inside the 600 of its cell's 600 mm^2 that every copy carries into a "
                                       "cell of its own: 0 copies, no more than the whole cell's 0 ("))
        << layoutText(blocked);
    // The board already contains X1 here, so this also proves that the moved parts keep clear of
    // the blocker.
    expectLegal(cb.board, cb.definition, blocked.moves);

    // The pads a degree off a half turn: no quarter turn maps the cells, the whole cell kept.
    cb.definition.fixedParts[1].rotationDeg = 181;
    const ChannelLayout off = placeChannels(cb.board, cb.definition, order, intent, rules, options);
    EXPECT_TRUE(hasNote(off.notes, "CH1 has no part of its cell every copy carries into a cell of its own (a channel's "
                                   "leads stand by no quarter turn of its, or too little is left): the whole cell kept"))
        << layoutText(off);
}

TEST(PlaceChannelsLay, NoRoomInItsCell) {
    Context k;
    k.order.channels = {{"1", "CH1", {"R1", "U1"}}};
    // U1 is 5 x 5 mm and the cell 3 x 3 mm, so no position or quarter turn can fit it.
    k.c.cells = {{{0, 0}, {3, 0}, {3, 3}, {0, 3}}};
    Part u1 = BvTest::part("U1", 10100, 50, -2.5, -2.5, 2.5, 2.5);
    u1.pads.push_back(BvTest::pad("1", "N1", -2, 0, 0.6, 0.6));
    k.c.board.parts = {u1, twoPadPart("R1", 10110, 50, "N1", "N2")};
    std::string failure;
    EXPECT_FALSE(detail::layChannel(k.c, 0, failure));
    // A match at position 0 means the text starts with this phrase; what follows may list parts in
    // any order as long as U1 is among them.
    EXPECT_EQ(failure.rfind("no room in its cell for ", 0), 0u) << failure;
    EXPECT_NE(failure.find("U1"), std::string::npos) << failure;
}

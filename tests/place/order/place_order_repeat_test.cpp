/*
 * Checks that one laid channel is copied onto its twin, and that the copy is merged into a
 * planner's result. The fixture's two channels differ by a plain shift, so the expected positions
 * are the reference's plus 50 mm in x. repeat picks or is given a reference, frames the copy by a
 * pair of pinned leads, and returns either the moves of a channel or a note that says why it was
 * refused. merge then takes those moves over the planner's own.
 */
#include "place/order/place_order.h"

#include <gtest/gtest.h>

#include "place/place_fixture.h"

using namespace AIPlaceOrder;
using AIPcbMetrics::Board;
using AIPcbMetrics::Part;

namespace {

// Pads sit at x = -0.5, 0 and 0.5 in the order of the nets, so the index of a net decides where
// its pad is.
Part part(const std::string& ref, double x, double y, const std::vector<std::string>& nets) {
    Part p = BvTest::part(ref, x, y, -1, -1, 1, 1);
    for (std::size_t k = 0; k < nets.size(); ++k)
        p.pads.push_back(BvTest::pad(std::to_string(k + 1), nets[k], -0.5 + static_cast<double>(k) * 0.5, 0, 0.4, 0.4));
    return p;
}

// Two channels: CH1 laid (P1 and P3 pinned, Q1 and R1 beside them), CH2 with its pinned P2
// and P4 and its Q2 and R2 strewn about the board.
struct Fixture {
    Board board;
    AIBoardDefinition::Definition def = placefix::outline(0, 0, 100, 60);
    Order order;

    // p4x moves P4 on the board and in its pin alike, so a test can spoil the match between the
    // channels' leads without the board and the drawing disagreeing.
    explicit Fixture(double p4x = 70) {
        board.hasOutline = true;
        board.outlineMaxX = 100;
        board.outlineMaxY = 60;
        board.parts = {part("P1", 10, 5, {"A1"}),         part("P3", 20, 5, {"B1"}),
                       part("Q1", 10, 12, {"A1", "C1", "D1"}), part("R1", 14, 12, {"C1", "B1"}),
                       part("P2", 60, 5, {"A2"}),         part("P4", p4x, 5, {"B2"}),
                       part("Q2", 80, 40, {"A2", "C2", "D2"}), part("R2", 40, 50, {"C2", "B2"})};
        for (const auto& [ref, x] : std::vector<std::pair<std::string, double>>{{"P1", 10}, {"P3", 20}, {"P2", 60}, {"P4", p4x}}) {
            AIBoardDefinition::FixedPart f;
            f.ref = ref;
            f.at = {x, 5};
            def.fixedParts.push_back(f);
        }
        order.channels = {{"1", "CH1", {"P1", "P3", "Q1", "R1"}}, {"2", "CH2", {"P2", "P4", "Q2", "R2"}}};
        // One map for each channel, in the order of the channels, from a reference in the first
        // channel to its twin. The first map therefore leads from CH1 to itself.
        order.twins = {{{"P1", "P1"}, {"P3", "P3"}, {"Q1", "Q1"}, {"R1", "R1"}},
                       {{"P1", "P2"}, {"P3", "P4"}, {"Q1", "Q2"}, {"R1", "R2"}}};
    }
};

// The pointer leads into the list passed in, so the list must outlive it; null means the part was
// not moved.
const AIPcbPlacer::Move* moveOf(const std::vector<AIPcbPlacer::Move>& moves, const std::string& ref) {
    for (const AIPcbPlacer::Move& m : moves)
        if (m.ref == ref) return &m;
    return nullptr;
}

} // namespace

TEST(PlaceOrderRepeat, ReferenceAndCopy) {
    Fixture f;
    // The two -1 leave the choice of reference and of target open; other tests name channels by
    // index, such as 0 and 1.
    const Repeat r = repeat(f.board, f.def, f.order, {}, -1, -1);
    EXPECT_EQ(r.reference, "CH1"); // the tighter channel
    EXPECT_EQ(r.notes, (std::vector<std::string>{"CH2 laid as CH1: 2 part(s), framed by P1 and its twin P2"}));
    ASSERT_EQ(r.moves.size(), 2u);
    EXPECT_EQ(r.moves[0].ref, "Q2");
    // P1 (10, 5) goes to P2 (60, 5), a shift of 50 in x, so Q1 at (10, 12) puts Q2 at (60, 12). P2
    // and P4 are pinned and get no move.
    EXPECT_NEAR(r.moves[0].x, 60, 1e-9);
    EXPECT_NEAR(r.moves[0].y, 12, 1e-9);
    EXPECT_EQ(r.moves[1].reason, "CH2 laid as CH1 (the twin of R1 in the reference channel)");

    // A part off the board rules its channel out; both off, none serves; `from` is obeyed.
    Fixture off;
    // Only the box is shifted, not the position: Q1 still stands at y = 12, but its box now spans
    // 111 to 113 on a board 60 high.
    off.board.parts[2].minY += 100; // Q1's box below the board
    off.board.parts[2].maxY += 100;
    EXPECT_EQ(repeat(off.board, off.def, off.order, {}, -1, -1).reference, "CH2");
    // A reference asked for by index is not swapped for another, even though CH2 would serve.
    const Repeat none = repeat(off.board, off.def, off.order, {}, 0, -1);
    EXPECT_EQ(none.reference, "");
    EXPECT_EQ(none.notes, (std::vector<std::string>{"no channel has every part on the board: none is repeated"}));
    off.board.parts[6].minY += 100;
    off.board.parts[6].maxY += 100;
    EXPECT_EQ(repeat(off.board, off.def, off.order, {}, -1, -1).notes, none.notes);

    Order one = f.order;
    // With a map for only one channel there is nothing to copy onto, and this is passed over
    // without a note.
    one.twins.pop_back();
    EXPECT_TRUE(repeat(f.board, f.def, one, {}, -1, -1).notes.empty());
}

TEST(PlaceOrderRepeat, PinnedLeadsHeldPartsAndClashes) {
    // The copy wants P4 at 20 + 50 = 70.00. A miss of 0.04 mm is accepted and 0.06 mm is refused,
    // so the tolerance lies between them.
    Fixture close(70.04);
    EXPECT_EQ(repeat(close.board, close.def, close.order, {}, 0, 1).moves.size(), 2u);
    Fixture far(70.06);
    EXPECT_EQ(repeat(far.board, far.def, far.order, {}, 0, 1).notes,
              (std::vector<std::string>{"CH2 not laid as CH1: P4 is pinned at (70.06, 5.00) and the copy would put it at "
                                        "(70.00, 5.00): the two channels' pinned leads do not stand alike"}));

    Fixture f;
    const Repeat held = repeat(f.board, f.def, f.order, {"R2", "P4"}, 0, 1); // P4 is the drawing's: no problem
    EXPECT_EQ(held.notes, (std::vector<std::string>{"CH2 not laid as CH1: R2 is kept where it stands"}));
    EXPECT_TRUE(held.moves.empty());

    Fixture clash;
    // X1 stands exactly where R2 would land, 14 + 50 = 64. The whole channel is then refused: Q2
    // gets no move either.
    clash.board.parts.push_back(part("X1", 64, 12, {}));
    const Repeat r = repeat(clash.board, clash.def, clash.order, {}, 0, 1);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].rfind("CH2 not laid as CH1: R2 ", 0), 0u) << r.notes[0];
    EXPECT_NE(r.notes[0].find(" (the copy puts it at (64.0, 12.0), turned 0.0, framed by P1 -> P2)"), std::string::npos)
        << r.notes[0];
    EXPECT_TRUE(r.moves.empty());
}

TEST(PlaceOrderRepeat, SeatedPartsTravelAndMerge) {
    Fixture f;
    // C1 2 mm from R1's pad 2 on B1; its twin C2 sits against R2's pad 2 on B2; C3 exactly
    // 3 mm from every pad has no seat.
    Part c1 = part("C1", 16.75, 12, {"B1", "GND"});
    // C1 and C2 are not in the twin maps. They are matched by their seats: each stands 2.75 mm to
    // the right of R1 or R2, with its first pad on the same net as that part's second pad.
    Part c2 = part("C2", 42.75, 50, {"B2", "GND"});
    Part c3 = part("C3", 14.5, 15, {"B1", "GND"});
    f.board.parts.insert(f.board.parts.end(), {c1, c2, c3});
    const Repeat r = repeat(f.board, f.def, f.order, {}, -1, -1);
    const AIPcbPlacer::Move* m = moveOf(r.moves, "C2");
    ASSERT_NE(m, nullptr);
    // C1's 16.75 plus the shift of 50; C2's own old place at (42.75, 50) plays no part.
    EXPECT_NEAR(m->x, 66.75, 1e-9);
    EXPECT_NEAR(m->y, 12, 1e-9);
    EXPECT_EQ(r.notes.back(), "CH2 laid as CH1: 3 part(s), framed by P1 and its twin P2");

    AIPcbPlacer::Result result;
    // The planner's move for Q2 has no useful position, so the 60 found after the merge can only
    // come from the copy.
    AIPcbPlacer::Move q2;
    q2.ref = "Q2";
    q2.reason = "placed";
    result.moves = {q2};
    result.parked = {"X9", "R2"};
    // A copied move replaces the planner's move for the same part in its place in the list, and
    // the others are added behind it. R2 now has a move, so it leaves the parked list, while X9
    // stays.
    merge(result, r);
    ASSERT_EQ(result.moves.size(), 3u);
    EXPECT_EQ(result.moves[0].ref, "Q2");
    EXPECT_NEAR(result.moves[0].x, 60, 1e-9);
    EXPECT_EQ(result.moves[1].ref, "C2");
    EXPECT_EQ(result.moves[2].ref, "R2");
    EXPECT_EQ(result.parked, (std::vector<std::string>{"X9"}));
    EXPECT_EQ(result.notes.back(), "channels: " + r.notes.back());
}

// Repeated sets of alike parts and the grid intents they are offered as, with the designator
// order and the most common turn.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "place/repeat/place_align.h"
#include "place/repeat/place_align_detail.h"
#include "place/place_fixture.h"
#include "rules/pcb_rules.h"

namespace {

using AIPcbMetrics::Part;

// A square part at y = 0 with its pads all at the origin. Sets and chains are found from nets, pad
// counts and names, so the pads need no real positions.
Part member(const std::string& ref, double x, const std::vector<std::string>& nets, double size = 3) {
    Part p = BvTest::part(ref, x, 0, -size / 2, -size / 2, size / 2, size / 2);
    p.footprint = "LED_5050";
    p.value = "WS2812";
    for (std::size_t k = 0; k < nets.size(); ++k) p.pads.push_back(BvTest::pad(std::to_string(k + 1), nets[k], 0, 0, 0.5, 0.5));
    return p;
}

// LEDs D1..D8, data out of each into the next on a net of their own; VDD and GND shared.
AIPcbMetrics::Board chainBoard(bool broken) {
    AIPcbMetrics::Board b;
    for (int i = 1; i <= 8; ++i) {
        // D4 has D3_4 coming in and D4_5 going out, so each link net has two pads. The ends of the
        // chain have DIN and DOUT.
        const std::string in = i == 1 ? "DIN" : "D" + std::to_string(i - 1) + "_" + std::to_string(i);
        std::string out = i == 8 ? "DOUT" : "D" + std::to_string(i) + "_" + std::to_string(i + 1);
        // D5 still listens on D4_5, so this one change leaves that net with a single pad and cuts
        // the chain between D4 and D5.
        if (broken && i == 4) out = "NC4";
        b.parts.push_back(member("D" + std::to_string(i), 10.0 * i, {"VDD", in, "GND", out}));
    }
    return b;
}

TEST(PlaceAlignRepeats, ChainAndDesignatorOrder) {
    // The empty list sets no limit on which parts may join, and 3 is the smallest set reported.
    auto sets = AIPlaceAlign::repeats(chainBoard(false), {}, 3);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].order, "chain");
    EXPECT_EQ(sets[0].refs, (std::vector<std::string>{"D1", "D2", "D3", "D4", "D5", "D6", "D7", "D8"}));
    // The key joins footprint, value, pad count and side, so a difference in one of them makes
    // another set.
    EXPECT_EQ(sets[0].key, "LED_5050|WS2812|4|top");
    EXPECT_EQ(sets[0].label, "8 x WS2812 (LED_5050) on the top, a chain D1 -> D8");

    sets = AIPlaceAlign::repeats(chainBoard(true), {}, 3);
    ASSERT_EQ(sets.size(), 1u);
    // One missing link is enough: the set is not split into two chains but falls back to
    // designator order as a whole.
    EXPECT_EQ(sets[0].order, "designator");
    EXPECT_EQ(sets[0].label, "8 x WS2812 (LED_5050) on the top, D1 ... D8");

    // A link net with five pads links nothing.
    AIPcbMetrics::Board wide = chainBoard(false);
    // D2_3 already has a pad on D2 and one on D3, and the three resistors bring it to five.
    for (int k = 0; k < 3; ++k) wide.parts.push_back(placefix::twoPad("R" + std::to_string(k + 1), 0, 0, "D2_3", "X"));
    EXPECT_EQ(AIPlaceAlign::repeats(wide, {}, 3).at(0).order, "designator");

    // Sides make keys; two-pad parts and connectors never form sets; movable limits members.
    AIPcbMetrics::Board mixed;
    for (int i = 1; i <= 4; ++i) mixed.parts.push_back(member("U" + std::to_string(i), 5.0 * i, {"A", "B", "C"}));
    // U4 moves to the other side, which leaves three on the top, exactly the minimum asked for.
    mixed.parts.back().layer = 31;
    for (int i = 1; i <= 5; ++i) mixed.parts.push_back(placefix::twoPad("C" + std::to_string(i), 0, 0, "A", "B"));
    // The J parts have the same footprint, value and pad count as the U parts, so it is their
    // designator that keeps them out; otherwise the set would hold eight.
    for (int i = 1; i <= 5; ++i) mixed.parts.push_back(member("J" + std::to_string(i), 0, {"A", "B", "C"}));
    EXPECT_EQ(AIPlaceAlign::repeats(mixed, {}, 3).size(), 1u);
    EXPECT_EQ(AIPlaceAlign::repeats(mixed, {}, 3)[0].refs.size(), 3u);
    EXPECT_TRUE(AIPlaceAlign::repeats(mixed, {}, 4).empty());
    // With two movable members the set falls below the minimum of 3.
    EXPECT_TRUE(AIPlaceAlign::repeats(mixed, {"U1", "U2"}, 3).empty());
}

TEST(PlaceAlignRepeats, DesignatorOrderAndCommonTurn) {
    using AIPlaceAlign::designatorLess;
    // Letters are compared first, then the number by value, then what follows it. So R2 is before
    // R10, R10 before RN1, and R010 counts as 10 and comes after R9. A missing number comes before
    // any number.
    const std::pair<const char*, const char*> less[] = {
        {"R2", "R10"}, {"R10", "RN1"}, {"C7", "R1"}, {"U1A", "U1B"}, {"R", "R1"}, {"R9", "R010"}};
    for (const auto& [a, b] : less) {
        // Both directions are checked, because a sort needs an order in which two names are not
        // each less than the other.
        EXPECT_TRUE(designatorLess(a, b)) << a << " " << b;
        EXPECT_FALSE(designatorLess(b, a)) << a << " " << b;
    }
    auto turn = [](std::vector<double> rotations) {
        // The parts are sized before pointers to them are taken, as growing the vector later would
        // leave the pointers dangling.
        std::vector<Part> parts(rotations.size());
        std::vector<const Part*> ptrs;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            parts[i].rotation = rotations[i];
            ptrs.push_back(&parts[i]);
        }
        return AIPlaceAlign::commonTurn(ptrs);
    };
    // 89.96 and 90.04 count with 90, giving three against one, and the answer is exactly 90. In a
    // tie the smaller turn wins, and -90 is read as 270.
    EXPECT_EQ(turn({89.96, 90.04, 90, 0}), 90.0);
    EXPECT_EQ(turn({0, 0, 90, 90}), 0.0);
    EXPECT_EQ(turn({-90}), 270.0);
    EXPECT_EQ(turn({359.9999999}), 0.0);
    // No parts gives 0, so a caller needs no test for an empty set.
    EXPECT_EQ(turn({}), 0.0);
}

TEST(PlaceAlignArrays, ColumnsFollowTheBoard) {
    // Five 3 x 3 members on a board twice as wide as high: 2 rows x 3 columns.
    AIPcbMetrics::Board b;
    // The width is twice the height, so the aspect passed to columnScore below is 2.
    b.outlineMaxX = 100;
    b.outlineMaxY = 50;
    for (int i = 1; i <= 5; ++i)
        b.parts.push_back(member("U" + std::to_string(i), 10.0 * i, {"VCC" + std::to_string(i), "GND", "X"}));
    // The scores fit |ln(shape / aspect)| plus 0.35 for each empty cell. Three columns make 9 x 6
    // mm, so |ln(1.5 / 2)| = 0.288 and one empty cell give 0.638, the lowest. Four columns match
    // the aspect exactly but leave three cells empty: 1.050.
    const double scores[] = {2.303, 1.449, 0.638, 1.050, 0.916};
    for (std::size_t c = 1; c <= 5; ++c)
        EXPECT_NEAR(AIPlaceAlign::detail::columnScore(3, 3, 5, c, 2), scores[c - 1], 5e-4) << c;
    auto arrays = AIPlaceAlign::arraysFor(b, AIPcbRules::Rules{}, {}, 0);
    ASSERT_EQ(arrays.size(), 1u);
    EXPECT_EQ(arrays[0].rows, 2);
    EXPECT_EQ(arrays[0].cols, 3);
    // Members are listed row by row and the list is filled to rows x columns, so the sixth cell is
    // an empty name.
    EXPECT_EQ(arrays[0].members, (std::vector<std::string>{"U1", "U2", "U3", "U4", "U5", ""}));
    EXPECT_EQ(arrays[0].id, "alike:U1");
    // With no margin and no parts of their own beside them, the members stand at a pitch equal to
    // their size.
    EXPECT_EQ(arrays[0].pitchXMm, 3);
    EXPECT_EQ(arrays[0].provenance.by, "rule");
    EXPECT_EQ(arrays[0].why, "5 x WS2812 (LED_5050) on the top, U1 ... U5, laid as a grid of 2 x 3");

    // A chain snakes: its second row runs backwards.
    AIPcbMetrics::Board c = chainBoard(false);
    c.parts.resize(5);
    // Cut to five, D5 would still send to D5_6, so its output is renamed to end the chain as D8
    // did.
    c.parts[4].pads[3].net = "DOUT";
    c.outlineMaxX = 100;
    c.outlineMaxY = 50;
    arrays = AIPlaceAlign::arraysFor(c, AIPcbRules::Rules{}, {}, 0);
    ASSERT_EQ(arrays.size(), 1u);
    // D4 lies under D3 and D5 to its left, so the link between the rows stays short. The empty
    // cell therefore falls at the start of the second row.
    EXPECT_EQ(arrays[0].members, (std::vector<std::string>{"D1", "D2", "D3", "", "D5", "D4"}));
    EXPECT_NE(arrays[0].why.find(", snaking in chain order"), std::string::npos);

    // Zero-size members: the scores stay numbers and one row wins on a square board.
    AIPcbMetrics::Board z;
    // A width of 0 over a height of 0 would be NaN, which compares false with everything and could
    // spoil the choice of columns.
    for (int i = 1; i <= 4; ++i) z.parts.push_back(member("U" + std::to_string(i), 0, {"A" + std::to_string(i), "B", "C"}, 0));
    arrays = AIPlaceAlign::arraysFor(z, AIPcbRules::Rules{}, {}, 0);
    ASSERT_EQ(arrays.size(), 1u);
    // Rows times columns being 4 means that no cell is empty.
    EXPECT_EQ(arrays[0].cols * arrays[0].rows, 4);
}

TEST(PlaceAlignArrays, MarginHoldsOwnParts) {
    AIPcbMetrics::Board b;
    b.outlineMaxX = 100;
    b.outlineMaxY = 100;
    // GND is declared as ground, so the resistors' second pads do not tie them to all the members
    // at once.
    b.nets.push_back({"GND", "ground", "", 0, 0});
    for (int i = 1; i <= 4; ++i) {
        const std::string n = std::to_string(i);
        b.parts.push_back(member("U" + n, 10.0 * i, {"S" + n, "GND", "X"}, 2));
        // A 1 x 0.5 part on a signal net of this member alone.
        b.parts.push_back(placefix::twoPad("R" + n, 10.0 * i, 5, "S" + n, "GND", 1, 0.5));
    }
    const auto arrays = AIPlaceAlign::arraysFor(b, AIPcbRules::Rules{}, {}, 0.5);
    ASSERT_EQ(arrays.size(), 1u);
    // A 2 mm member with 0.5 mm on both sides takes 3 mm, and room for its own 1 x 0.5 mm part
    // adds the remaining 0.125 mm.
    EXPECT_NEAR(arrays[0].pitchXMm, 2 + 2 * 0.5 + 0.125, 1e-12);
    EXPECT_NEAR(arrays[0].pitchYMm, 2 + 2 * 0.5 + 0.125, 1e-12);
}

} // namespace

// The alignment passes: patterns with their refusals, tidying passives, laying repeated sets,
// turning parts to their nets, and regularising a placer's result.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "place/repeat/place_align.h"
#include "place/repeat/place_align_detail.h"
#include "place/placer.h"
#include "place/place_fixture.h"
#include "rules/pcb_rules.h"

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;
using AIPlaceAlign::Pattern;
using AIPlaceAlign::Result;
using placefix::twoPad;

using placefix::board;

// Default rules shared by the cases here, so the spacings they assert follow from the defaults and
// would shift with them.
const AIPcbRules::Rules kRules;

// The default outline matches the 60 x 40 boards the cases use. The refusal cases pass their own
// definition when a pinned part has to be seen.
Result arranged(const Board& b, const std::vector<std::string>& refs, const Pattern& p,
                const AIBoardDefinition::Definition& def = placefix::outline(0, 0, 60, 40)) {
    return AIPlaceAlign::arrange(b, def, kRules, refs, p);
}

// Sets the shape and the turn and leaves the other fields at the defaults of Pattern, so a case
// can change one field and know what caused the outcome.
Pattern shaped(const std::string& shape, double angle = 0) {
    Pattern p;
    p.shape = shape;
    p.angleDeg = angle;
    return p;
}

// A chip of three pads in a row along x, 3 x 2 mm.
Part chip(const std::string& ref, double x, double y, std::vector<std::string> nets, std::string value = "LDO") {
    // The box runs from -1.5 to 1.5 along x and from -1 to 1 along y, about the part's origin.
    Part p = BvTest::part(ref, x, y, -1.5, -1, 1.5, 1);
    p.footprint = "SOT-23";
    p.value = std::move(value);
    // Pad k stands at x = -1 + k and y = 0.6, so three nets give -1, 0 and 1. A fourth net would
    // put its pad at 2, beyond the 1.5 mm half width of the box.
    for (std::size_t k = 0; k < nets.size(); ++k)
        p.pads.push_back(BvTest::pad(std::to_string(k + 1), nets[k], -1.0 + 1.0 * static_cast<double>(k), 0.6, 0.4, 0.4));
    return p;
}

// Each case names its refs, a pattern and a definition, and lists the full refusals in order. The
// texts are compared whole, so a change of wording has to be made here as well.
TEST(PlaceAlignPattern, Refusals) {
    Board b = board(60, 40);
    b.parts = {twoPad("R1", 10, 10, "A", "B"), twoPad("R2", 20, 10, "B", "C"), twoPad("B1", 30, 10, "C", "D")};
    // Layer 31 puts B1 on the other side from R1, which the third case relies on.
    b.parts[2].layer = 31;
    AIBoardDefinition::Definition pinned = placefix::outline(0, 0, 60, 40);
    // R2 stands at (20, 10) but is fixed at (40, 30), so a row laid near where the parts stand
    // cannot satisfy the pin. The reason given here is quoted back in the refusal.
    AIBoardDefinition::FixedPart fixedR2;
    fixedR2.ref = "R2";
    fixedR2.at = {40, 30};
    fixedR2.why = "the enclosure's light pipe";
    pinned.fixedParts.push_back(fixedR2);
    // The default row has a pitch of 2.10 mm, which is a 1.6 mm part and a 0.5 mm gap. At 0.5 mm
    // the parts would lie over one another.
    Pattern tight = shaped("row");
    tight.pitchMm = 0.5;
    // The gap is added to the part's size, so -5 gives 1.6 - 5 = -3.4 mm along the row. That pitch
    // is worked out and not given, hence a different refusal from the one for a tight pitch.
    Pattern negative = shaped("grid");
    negative.gapMm = -5;
    // Every ordered comparison with NaN is false, so a plain range test could let it through. The
    // refusal has to come from a test for finite numbers.
    Pattern nan = shaped("row");
    nan.withinMm = std::nan("");
    struct Case {
        std::vector<std::string> refs;
        Pattern pattern;
        AIBoardDefinition::Definition def;
        std::vector<std::string> refused;
    };
    const AIBoardDefinition::Definition plain = placefix::outline(0, 0, 60, 40);
    // In the first case each unknown part is refused by name and a closing line says that nothing
    // is left to lay, so the order of the three texts matters.
    const Case cases[] = {
        {{"X1", "X2"}, shaped("row"), plain,
         {"X1: not on this board", "X2: not on this board", "none of the parts named is on this board"}},
        {{"R1"}, shaped("row"), plain, {"one part moves only to a centre_mm; a pattern needs two or more"}},
        {{"R1", "B1"}, shaped("row"), plain, {"B1 is on the other side from R1; a pattern is laid on one side"}},
        {{"R1", "R2"}, shaped("Column"), plain, {"shape is row, column, grid, arc or auto"}},
        {{"R1", "R2"}, tight, plain,
         {"R1 and R2 would overlap in a row of 2 at 0 deg, pitch 0.50 mm: the pitch is less than they need"}},
        {{"R1", "R2"}, nan, plain, {"within_mm must be a finite number of mm"}},
        {{"R1", "R2"}, negative, plain,
         {"the pitch worked out for these parts is not above 0 mm; give pitch_mm and row_pitch_mm"}},
        {{"R1", "R2"}, shaped("row"), pinned,
         {"no room for a row of 2 at 0 deg, pitch 2.10 mm within 12 mm of where the parts stand: R2 is pinned by the "
          "board definition (the enclosure's light pipe); the enclosure decided where it goes"}},
    };
    // The last refusal text labels a failure, so a case added here needs at least one expected
    // refusal: back() on an empty list is undefined.
    for (const Case& c : cases) {
        const Result r = arranged(b, c.refs, c.pattern, c.def);
        EXPECT_EQ(r.refused, c.refused) << c.refused.back();
        // A refused pattern leaves nothing half done: there is neither a move nor a summary that a
        // caller could take for success.
        EXPECT_TRUE(r.moves.empty());
        EXPECT_TRUE(r.summary.empty());
    }
    // An unknown reference is refused and the rest laid.
    const Result partly = arranged(b, {"R1", "R2", "X9"}, shaped("row"));
    // Two known parts remain once X9 is dropped, which is just enough for a pattern.
    EXPECT_EQ(partly.refused, std::vector<std::string>{"X9: not on this board"});
    EXPECT_EQ(partly.moves.size(), 2u);
}

// The summaries carry shape, count, turn and pitch, so most of the geometry is checked through
// their text.
TEST(PlaceAlignPattern, ShapesTurnsAndPitches) {
    Board b = board(60, 40);
    // Seven parts stand in a line from x = 10 to x = 28 at y = 20, on no nets.
    for (int i = 0; i < 7; ++i) b.parts.push_back(twoPad("R" + std::to_string(i + 1), 10 + 3.0 * i, 20, "", ""));
    // A default pattern leaves the shape open. Seven parts come out as a grid, while the six
    // further down come out as a single row.
    const Result grid = arranged(b, {"R1", "R2", "R3", "R4", "R5", "R6", "R7"}, Pattern{});
    // A match at position 0 is a prefix test, so the rows and columns chosen are left open.
    EXPECT_EQ(grid.summary.rfind("a grid ", 0), 0u) << grid.summary;

    Board stack = board(60, 40);
    // These stand one above another from y = 5 to y = 20, so the row is expected to run at 90 deg,
    // the way the parts already lie.
    for (int i = 0; i < 6; ++i) stack.parts.push_back(twoPad("C" + std::to_string(i + 1), 20, 5 + 3.0 * i, "", ""));
    const Result row = arranged(stack, {"C1", "C2", "C3", "C4", "C5", "C6"}, Pattern{});
    EXPECT_EQ(row.summary, "a row of 6 at 90 deg, pitch 1.30 mm"); // 0.8 mm across + 0.5 gap
    ASSERT_EQ(row.moves.size(), 6u);
    // The reason for a move is the summary with the member's place in the count added.
    EXPECT_EQ(row.moves[0].reason, "a row of 6 at 90 deg, pitch 1.30 mm: 1 of 6");
    // A column is reported as a row at 90 deg. It is laid so although R1 and R2 stand side by
    // side, because the shape asked for wins over where they stand.
    EXPECT_EQ(arranged(b, {"R1", "R2"}, shaped("column")).summary, "a row of 2 at 90 deg, pitch 1.30 mm");

    Pattern arc = shaped("arc");
    // The pitch is the straight distance between neighbours on the arc. Four members round 360 deg
    // are 90 deg apart, so the radius is 10 / (2 sin 45 deg) = 7.07 mm.
    arc.pitchMm = 10;
    arc.hasCentre = true;
    arc.centreX = 40;
    arc.centreY = 20;
    const Result ring = arranged(b, {"R1", "R2", "R3", "R4"}, arc);
    EXPECT_EQ(ring.summary, "an arc of 4, radius 7.07 mm, 360 deg from 0 deg, each turned along it");
    ASSERT_EQ(ring.moves.size(), 4u);
    // Each member turns with its place on the circle: 0, 90, 180 and 270 deg.
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(ring.moves[static_cast<std::size_t>(k)].rotation, 90.0 * k);
    // A half circle has a member at both ends, so three members make two steps of 90 deg and the
    // radius stays at 7.07 mm. A full circle has as many steps as members, since its last step
    // closes the ring.
    arc.spanDeg = 180;
    EXPECT_EQ(arranged(b, {"R1", "R2", "R3"}, arc).summary,
              "an arc of 3, radius 7.07 mm, 180 deg from 0 deg, each turned along it");
    // One member goes exactly to the centre.
    arc.spanDeg = 360;
    // A single part is refused when no centre is given, as the refusals show. Here the centre is
    // still set, so it is accepted and the radius falls to 0.
    const Result one = arranged(b, {"R1"}, arc);
    EXPECT_EQ(one.summary, "an arc of 1, radius 0.00 mm, 360 deg from 0 deg, each turned along it");
    ASSERT_EQ(one.moves.size(), 1u);
    EXPECT_DOUBLE_EQ(one.moves[0].x, 40);
    EXPECT_DOUBLE_EQ(one.moves[0].y, 20);

    // A grid of 5 in 2 columns snakes on its second row unless laid by designator.
    Pattern five = shaped("grid");
    // Two columns for five parts need three rows, and the summary names rows before columns: 3 x
    // 2. The last row holds one part.
    five.cols = 2;
    five.pitchMm = 4;
    five.rowPitchMm = 3;
    const std::vector<std::string> refs{"R1", "R2", "R3", "R4", "R5"};
    const Result snake = arranged(b, refs, five);
    EXPECT_EQ(snake.summary, "a grid 3 x 2 at 0 deg, pitch 4.00 x 3.00 mm, snaking row to row");
    // The second row runs backwards, so the third part lies under the second in the right column
    // and the fourth lies to its left. This keeps neighbours in the order next to each other.
    EXPECT_GT(snake.moves[2].x, snake.moves[3].x);
    // Laid by designator, the second row starts from the left again, so the third part is left of
    // the fourth.
    five.order = "designator";
    const Result straight = arranged(b, refs, five);
    EXPECT_EQ(straight.summary, "a grid 3 x 2 at 0 deg, pitch 4.00 x 3.00 mm");
    EXPECT_LT(straight.moves[2].x, straight.moves[3].x);
}

TEST(PlaceAlignPattern, CompanionsGoAlong) {
    Board b = board(60, 40);
    // GND is declared as a ground net, so sharing it does not tie a part to a chip. C2 depends on
    // this.
    b.nets = {{"GND", "ground", "", 0, 0}};
    b.parts = {chip("U1", 10, 10, {"S1", "GND", "X"}), chip("U2", 30, 10, {"S2", "GND", "Y"}),
               twoPad("C1", 10, 12.5, "S1", "Q"), twoPad("C2", 10, 7.5, "GND", "Z")};
    // C1 and C2 both stand 2.5 mm from U1, one above and one below. C1 shares the signal net S1
    // and goes along; C2 shares just GND and stays, so three parts move.
    const Result r = arranged(b, {"U1", "U2"}, shaped("row"));
    ASSERT_TRUE(r.refused.empty()) << r.refused.front();
    ASSERT_EQ(r.moves.size(), 3u);
    // A companion follows its own member in the list, ahead of the next member, U2.
    EXPECT_EQ(r.moves[1].ref, "C1");
    EXPECT_EQ(r.moves[1].reason, "goes with U1, as it stood beside it");
    // The offset from U1 is kept at (0, 2.5), which is how C1 stood before the move.
    EXPECT_NEAR(r.moves[1].x - r.moves[0].x, 0, 1e-9);
    EXPECT_NEAR(r.moves[1].y - r.moves[0].y, 2.5, 1e-9);
    EXPECT_EQ(r.notes, std::vector<std::string>{"1 companion part(s) moved with their members"});
}

// Passives that stand nearly in line are pulled onto one line. The boards below fix which line is
// chosen, who may join and how much wire a nudge may cost.
TEST(PlaceAlignTidy, RowsTargetsAndWireSlack) {
    const AIBoardDefinition::Definition def = placefix::outline(0, 0, 60, 40);
    // Empty list and default options, so nothing but the board differs from one call to the next.
    const auto tidied = [&](const Board& b) { return AIPlaceAlign::tidy(b, def, kRules, {}, AIPlaceAlign::TidyOptions{}); };
    Board three = board(60, 40);
    // The heights 10.0, 10.5 and 10.3 have the median 10.3, which is the target. R3 is on it
    // already and makes no move; the mean would be 10.27 and would move all three.
    three.parts = {twoPad("R1", 10, 10.0, "", ""), twoPad("R2", 14, 10.5, "", ""), twoPad("R3", 18, 10.3, "", "")};
    Result r = tidied(three);
    ASSERT_EQ(r.moves.size(), 2u);
    EXPECT_EQ(r.moves[0].ref, "R1");
    EXPECT_NEAR(r.moves[0].y, 10.3, 1e-12);
    EXPECT_EQ(r.moves[1].ref, "R2");
    EXPECT_NEAR(r.moves[1].y, 10.3, 1e-12);
    // The reason counts the whole row of three, while tidied counts the two parts that moved.
    EXPECT_EQ(r.moves[0].reason, "onto the row of 3 passives beside it");
    EXPECT_EQ(r.tidied, 2);
    EXPECT_EQ(r.summary, "tidy: 2 passive(s) onto the rows and columns beside them");

    Board two = board(60, 40);
    // With two in the row the upper height, 5.6, is the target. Were C3 to join, the heights 5.0,
    // 5.0 and 5.6 would have the median 5.0, and C2 would move instead of C1.
    two.parts = {twoPad("C1", 10, 5.0, "", ""), twoPad("C2", 13, 5.6, "", ""), twoPad("C3", 16, 5.0, "", "")};
    two.parts[2].layer = 31; // the other side never joins
    r = tidied(two);
    ASSERT_EQ(r.moves.size(), 1u);
    EXPECT_EQ(r.moves[0].ref, "C1");
    EXPECT_NEAR(r.moves[0].y, 5.6, 1e-12);

    // The nudge lengthens R1's wire to X by the shift: 0.7 mm is dropped, 0.5 mm kept.
    for (const double gap : {0.7, 0.5}) {
        Board slack = board(60, 40);
        // X1 stands far below R1, so lifting R1 adds the full shift to the wire between them.
        Part x = BvTest::part("X1", 9.6, 0.5, -0.3, -0.3, 0.3, 0.3);
        x.pads.push_back(BvTest::pad("1", "N", 0, 0, 0.4, 0.4));
        // R2 is the higher of the two and sets the target, so R1 is the part that would move, by
        // the gap.
        slack.parts = {twoPad("R1", 10, 20, "N", ""), twoPad("R2", 14, 20 + gap, "", ""), x};
        // The 0.6 merely tells the two gaps apart; the limit itself lies somewhere from 0.5 to 0.7
        // mm.
        EXPECT_EQ(tidied(slack).moves.size(), gap < 0.6 ? 1u : 0u) << gap;
    }
    // An empty board still gives a summary, with a count of 0.
    EXPECT_EQ(tidied(board(10, 10)).summary, "tidy: 0 passive(s) onto the rows and columns beside them");
}

TEST(PlaceAlignSets, FitLimitsBarsAndTurns) {
    using AIPlaceAlign::detail::fits;
    // Suffix 0 is the wiring before a change and suffix 1 the wiring after it; fit says whether
    // the rise is small enough to accept.
    struct Case {
        double wire0, wire1;
        int cross0, cross1, links0, links1;
        double cong0, cong1;
        bool fit;
    };
    // Wire may rise from 20 to 24.0 but not to 24.5. Crossings may rise by 2 from 10 and by 4 from
    // 40, so their allowance grows with the start. Congestion may rise by 0.5 but not by 0.51. The
    // failing cases break one limit each, so a wrong limit shows up in its own case.
    const Case cases[] = {
        {20, 24.0, 10, 12, 0, 2, 0, 0.5, true},  {20, 24.0, 10, 13, 0, 0, 0, 0, false},
        {20, 20, 40, 44, 0, 0, 0, 0, true},      {20, 20, 40, 45, 0, 0, 0, 0, false},
        {20, 24.5, 0, 0, 0, 0, 0, 0, false},     {20, 20, 0, 0, 40, 45, 0, 0, false},
        {20, 20, 0, 0, 0, 0, 1.0, 1.51, false},
    };
    for (const Case& c : cases) {
        // The pin counts keep their defaults and are the same on both sides, so they cannot decide
        // a case.
        AIPlaceSpot::Wiring a, b;
        a.wireMm = c.wire0;
        b.wireMm = c.wire1;
        a.crossings = c.cross0;
        b.crossings = c.cross1;
        a.linksRoundParts = c.links0;
        b.linksRoundParts = c.links1;
        a.congestion = c.cong0;
        b.congestion = c.cong1;
        EXPECT_EQ(fits(a, b), c.fit) << c.wire1 << " " << c.cross1 << " " << c.links1 << " " << c.cong1;
    }
    // The bar is what a turned part's figure is held against. It lies 2 below 30 and 5 below 100,
    // which fits a margin of 5 percent that is at least 2.
    EXPECT_DOUBLE_EQ(AIPlaceAlign::detail::turnBar(30), 28);
    EXPECT_DOUBLE_EQ(AIPlaceAlign::detail::turnBar(100), 95);
    // 359.9999995 has to become exactly 0, since a full turn less a rounding error would otherwise
    // count as a turn of its own. The second sum, 450, wraps to 90.
    EXPECT_EQ(AIPlaceAlign::detail::normalise(269.9999995 + 90), 0);
    EXPECT_EQ(AIPlaceAlign::detail::normalise(270 + 180), 90);
}

// Three alike regulators scattered; an IC whose pins face away from its nets, with a
// capacitor beside it.
Board setsAndTurns() {
    Board b = board(60, 40);
    // They share footprint, value and pad count, which makes them a set. IN is common to them,
    // while the G and O nets differ from chip to chip.
    b.parts = {chip("U1", 10, 30, {"IN", "G1", "O1"}), chip("U2", 25, 20, {"IN", "G2", "O2"}),
               chip("U3", 40, 32, {"IN", "G3", "O3"})};
    Part v = BvTest::part("V1", 30, 8, -2, -2, 2, 2);
    v.footprint = "QFN";
    // The four pads stand on the left edge, at x = 28.5 on the board, while the parts they connect
    // to stand at x = 45. The wires therefore run back across V1 until it turns.
    for (int k = 0; k < 4; ++k)
        v.pads.push_back(BvTest::pad(std::to_string(k + 1), "W" + std::to_string(k), -1.5, -1.2 + 0.8 * k, 0.4, 0.4));
    b.parts.push_back(v);
    // One small part for each of W0 to W3, stacked from y = 5 to y = 11.
    for (int k = 0; k < 4; ++k) {
        Part d = BvTest::part("P" + std::to_string(k + 1), 45, 5.0 + 2 * k, -0.3, -0.3, 0.3, 0.3);
        d.pads.push_back(BvTest::pad("1", "W" + std::to_string(k), 0, 0, 0.4, 0.4));
        b.parts.push_back(d);
    }
    // C9 shares W0 with V1 and stands 3 mm above its centre, close enough to be turned along with
    // it.
    b.parts.push_back(twoPad("C9", 30, 11, "W0", "Q9"));
    return b;
}

TEST(PlaceAlignSets, RepeatedSetsAndTurns) {
    const Board b = setsAndTurns();
    const AIBoardDefinition::Definition def = placefix::outline(0, 0, 60, 40);
    // The three regulators move although the list in fourth place is empty; regularize further
    // down moves nothing when its set is empty.
    const Result sets = AIPlaceAlign::layRepeats(b, def, kRules, {}, nullptr);
    ASSERT_EQ(sets.notes.size(), 1u);
    // Just the start of the note is compared, so the turn and the pitch of the row may change
    // without breaking this.
    EXPECT_EQ(sets.notes[0].rfind("3 x LDO (SOT-23) on the top, U1 ... U3: a row of 3 at ", 0), 0u) << sets.notes[0];
    EXPECT_EQ(sets.moves.size(), 3u);
    EXPECT_EQ(sets.summary, "3 part(s) laid as sets of alike parts");

    // Both V1 and C9 are offered for turning, yet one note is expected: C9 goes with V1 and is not
    // judged by itself.
    const Result turned = AIPlaceAlign::turnParts(b, def, kRules, {"V1", "C9"});
    ASSERT_EQ(turned.notes.size(), 1u) << AIPlaceAlign::describe(turned);
    EXPECT_EQ(turned.notes[0].rfind("V1 turned 270 deg with 1 part(s) it serves, where it wires better (wire ", 0), 0u)
        << turned.notes[0];
    ASSERT_EQ(turned.moves.size(), 2u);
    // The companion comes before the part it turns with, so moves[1] is V1.
    EXPECT_EQ(turned.moves[0].ref, "C9");
    EXPECT_EQ(turned.moves[0].reason, "turned with V1");
    EXPECT_EQ(turned.moves[1].rotation, 270);
    // The summary counts parts turned for their own sake, so it says 1 although two parts move.
    EXPECT_EQ(turned.summary, "1 part(s) turned to face their nets");

    // When the sets take every movable part, nothing else turns.
    const Result reg = AIPlaceAlign::regularize(b, def, kRules, {"U1", "U2", "U3"});
    EXPECT_EQ(reg.moves.size(), 3u);
    for (const auto& m : reg.moves) EXPECT_TRUE(m.ref[0] == 'U') << m.ref;
    EXPECT_EQ(reg.summary, std::to_string(reg.moves.size()) + " part(s) aligned");
    // An empty set of movable parts gives neither moves nor a summary, in place of a summary with
    // a count of 0.
    EXPECT_TRUE(AIPlaceAlign::regularize(b, def, kRules, {}).moves.empty());
    EXPECT_TRUE(AIPlaceAlign::regularize(b, def, kRules, {}).summary.empty());

    // The incremental wiring gives what a rebuild at every measure gives.
    const std::set<std::string> all{"U1", "U2", "U3", "V1", "C9"};
    EXPECT_EQ(AIPlaceAlign::describe(AIPlaceAlign::detail::regularizeWith(b, def, kRules, all, true)),
              AIPlaceAlign::describe(AIPlaceAlign::detail::regularizeWith(b, def, kRules, all, false)));
}

TEST(PlaceAlignPlacement, ThenKeepAndFigures) {
    Board start = board(60, 40);
    // The parts start at y = 35 and the placer's moves take them to about y = 10, so the aligning
    // has to work from the placed board and not from this one.
    start.parts = {twoPad("R1", 5, 35, "A", "B"), twoPad("R2", 10, 35, "B", "C"), twoPad("R3", 15, 35, "C", "D")};
    const AIBoardDefinition::Definition def = placefix::outline(0, 0, 60, 40);
    AIPcbPlacer::Result placed;
    const auto move = [](std::string ref, double x, double y) {
        AIPcbPlacer::Move m;
        m.ref = std::move(ref);
        m.x = x;
        m.y = y;
        m.reason = "placed";
        return m;
    };
    placed.moves = {move("R1", 10, 10.0), move("R2", 14, 10.4), move("R3", 18, 10.2)};
    // Work on a copy, as placed is the reference for the later comparison.
    AIPcbPlacer::Result r = placed;
    // R3 is kept, so it neither moves nor counts in the row. R1 and R2 are left and the upper
    // height, 10.4, is the target; with R3 the median would have been 10.2.
    AIPlaceAlign::alignPlacement(start, def, kRules, r, {"R3"});
    EXPECT_NEAR(r.moves[0].y, 10.4, 1e-12);
    // The placer's reason stays in front and the tidy's is added to it. R2 is on the line already,
    // so its reason is unchanged.
    EXPECT_EQ(r.moves[0].reason, "placed; then onto the row of 2 passives beside it");
    EXPECT_EQ(r.moves[1].reason, "placed");
    EXPECT_EQ(r.moves[2].reason, "placed");
    EXPECT_DOUBLE_EQ(r.moves[2].y, 10.2);
    EXPECT_EQ(r.notes, std::vector<std::string>{"aligned: tidy: 1 passive(s) onto the rows and columns beside them"});
    const Board finalBoard = AIPcbPlacer::applyMoves(start, r.moves);
    // The figures in the result have to describe the board after aligning. They are compared
    // exactly, which works because the same functions are run here on the same final board.
    EXPECT_EQ(r.after.wireMm, AIPcbMetrics::score(finalBoard).wireMm);
    EXPECT_EQ(r.wireAfterMm, AIPcbPlacer::routedWireMm(finalBoard, kRules));

    // With every part kept the result must equal the placer's own, notes included. An empty text
    // from movesDiffer means no difference.
    for (const std::vector<std::string>& keep : {std::vector<std::string>{"R1", "R2", "R3"}}) {
        AIPcbPlacer::Result same = placed;
        AIPlaceAlign::alignPlacement(start, def, kRules, same, keep);
        EXPECT_EQ(AIPcbPlacer::movesDiffer(same, placed), "");
        EXPECT_TRUE(same.notes.empty());
    }
    // The three parts of start stand in a row, but a result without moves gives the aligning
    // nothing to work on.
    AIPcbPlacer::Result none;
    AIPlaceAlign::alignPlacement(start, def, kRules, none, {});
    EXPECT_TRUE(none.moves.empty());
}

// With no outline in the definition the board's edge bounds the rows, read either winding: the
// tidy onto R2's row would lift R1 past the step at y = 10.5.
TEST(PlaceAlignPlacement, KeepsToTheBoardEdge) {
    // Left of x = 12 the board ends at y = 10.5. R1 is 0.8 mm high, so at y = 10.0 its top is at
    // 10.4 and it fits; raised to 10.2 its top would be at 10.6, past the step.
    const AIPcbMetrics::Ring stepped = {{0, 0}, {60, 0}, {60, 40}, {12, 40}, {12, 10.5}, {0, 10.5}};
    for (const bool reversed : {false, true}) {
        Board start = board(60, 40);
        start.edge = stepped;
        // Reversing the points changes the winding and not the outline, so both runs must keep R1
        // inside.
        if (reversed) std::reverse(start.edge.begin(), start.edge.end());
        start.parts = {twoPad("R1", 5, 35, "A", "B"), twoPad("R2", 10, 35, "B", "C"), twoPad("R3", 15, 35, "C", "D")};
        AIPcbPlacer::Result r;
        // The first element fixes the tuple's type for the braced ones after it, so its
        // coordinates have to be written as doubles.
        for (const auto& [ref, x, y] : {std::tuple{"R1", 10.0, 10.0}, {"R2", 14.0, 10.4}, {"R3", 18.0, 10.2}}) {
            AIPcbPlacer::Move m;
            m.ref = ref;
            m.x = x;
            m.y = y;
            r.moves.push_back(m);
        }
        // An empty definition gives no outline, which leaves the board's edge as the bound.
        AIPlaceAlign::alignPlacement(start, {}, kRules, r, {});
        // The check needs a definition that holds the edge, so one is built from the start board.
        // It tests that the moves are legal and does not fix the heights chosen.
        const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge({}, start);
        const Board placed = AIPcbPlacer::applyMoves(start, r.moves);
        for (const AIPcbPlacer::Move& m : r.moves)
            EXPECT_EQ(AIPcbPlacer::moveProblem(placed, edged, m), "") << m.ref << (reversed ? " reversed" : "");
    }
}

TEST(PlaceAlignDescribe, Text) {
    Result r;
    r.summary = "13 part(s) aligned";
    // 31.25 and 0.125 are exact in binary, so they are true ties when printed with one and two
    // decimals; the golden text holds how they round.
    r.before.wireMm = 40.04;
    r.after.wireMm = 31.25;
    r.before.crossings = 3;
    r.after.congestion = 0.125;
    r.notes = {"tidy: 2 passive(s) onto the rows and columns beside them"};
    r.refused = {"X9: not on this board"};
    // Thirteen moves with x from 0 to 12.06 in steps of 1.005, so the list is long and its
    // coordinates have digits to round.
    for (int i = 0; i < 13; ++i) {
        AIPcbPlacer::Move m;
        m.ref = "R" + std::to_string(i + 1);
        m.x = 1.005 * i;
        m.y = 2.5;
        m.rotation = 90;
        m.reason = "onto the row of 13 passives beside it";
        r.moves.push_back(m);
    }
    // Any change to the report's wording or rounding shows up as a difference from the golden
    // file.
    BvTest::expectGolden("place/golden/align_describe.txt", AIPlaceAlign::describe(r));
}

} // namespace

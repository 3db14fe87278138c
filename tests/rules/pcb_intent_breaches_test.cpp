/*
 * Checks what breaches() measures when a placed and routed board is held against the constraints
 * stated for it, and how describeBreaches() turns the result into a report. A test fills a Board
 * and an Intent by hand, runs breaches() and compares the text and the excess, which for the
 * distance rules is the number of mm by which a limit is missed. Small builders supply boxes,
 * poured zones and provenance, and RulesFixture supplies tracks, pads and nets. The guard is
 * tested twice, on hand-drawn tracks and on random boards against plainGuard(), which relies on
 * the segment distance that has its own table of cases here.
 */
#include "rules/pcb_intent.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "board/geom_basic.h"
#include "board/pcb_metrics.h"
#include "pcb_rules_fixture.h"
#include "support/rng.h"

using namespace AIPcbIntent;
using AIPcbMetrics::Board;
using AIPcbMetrics::Part;
using RulesFixture::pad;
using RulesFixture::trace;

namespace {

// The position is derived as the middle of the box, so centre distances and box gaps can both be
// worked out from the four numbers given. The corners must come as minimum first, then maximum.
Part boxPart(const std::string& ref, double x0, double y0, double x1, double y1) {
    Part p;
    p.ref = ref;
    p.x = (x0 + x1) / 2;
    p.y = (y0 + y1) / 2;
    p.minX = x0;
    p.minY = y0;
    p.maxX = x1;
    p.maxY = y1;
    return p;
}

// The same ring serves as outline and as the one island, so the zone counts as fully poured. Tests
// that need copper must use this builder, because an outline without islands is not taken as
// copper.
AIPcbMetrics::Zone filled(int layer, const std::string& net, AIPcbMetrics::Ring ring) {
    AIPcbMetrics::Zone z;
    z.layer = layer;
    z.net = net;
    z.outline = ring;
    z.islands.push_back({ring, {}});
    return z;
}

// Corners run round the rectangle in order, and the first is not repeated at the end.
AIPcbMetrics::Ring rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Sets who stated a constraint and leaves the citation empty and vouched false. The keep-together
// test below needs it because "contract" changes how the distance is measured.
Provenance by(std::string who) { return Provenance{std::move(who), "", false}; }

} // namespace

// The two parts sit 50 mm apart on both axes although the array asks for a pitch of 1 mm, and CLK
// has no tracks, yet neither gives a breach. An empty breach list is described as an empty string,
// with no heading.
TEST(PcbIntentBreaches, ArraysAndCriticalNetsAreNotMeasured) {
    Board b;
    b.parts = {boxPart("R1", 0, 0, 1, 1), boxPart("R2", 50, 50, 51, 51)};
    Intent in;
    in.arrays.push_back({"a", {"R1", "R2"}, 1, 2, 1, 1, "", 0, "grid", {}});
    in.criticalNets = {"CLK"};
    EXPECT_TRUE(breaches(in, b).empty());
    EXPECT_EQ(describeBreaches({}), "");
}

// Without a contract provenance the distance runs from centre to centre. U1 is centred at (1, 1)
// and C1 at (8.2, 1), so they are 7.2 mm apart and 2.2 over the limit of 5; the gap between their
// boxes would be 5.2 and give an excess of just 0.2.
TEST(PcbIntentBreaches, KeepTogetherByCentres) {
    Board b;
    b.parts = {boxPart("U1", 0, 0, 2, 2), boxPart("C1", 7.2, 0, 9.2, 2), boxPart("C2", 4, 0, 6, 2),
               boxPart("C3", 5, 0, 7, 2)};
    Intent in;
    in.together.push_back({"t", {"U1", "C1"}, 5, "decoupling", {}});
    std::vector<Breach> out = breaches(in, b);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, "t");
    EXPECT_NEAR(out[0].excess, 2.2, 1e-9);
    EXPECT_EQ(out[0].text, "\"t\": U1 and C1 are 7.20 mm apart, 2.20 mm too far (decoupling)");

    // C3 is centred at (6, 1), so this pins the limit as inclusive: a distance equal to withinMm
    // is no breach.
    in.together[0].members = {"U1", "C3"}; // exactly 5 mm
    EXPECT_TRUE(breaches(in, b).empty());

    // Of three members only the worst pair is reported; the first pair wins a tie.
    in.together[0].members = {"C2", "U1", "C1", "X9"};
    // At 3 mm three pairs are over the limit: C2 to U1 is 4, C2 to C1 is 3.2 and U1 to C1 is 7.2.
    // One breach comes out for the whole constraint, with 7.2 - 3 = 4.2 as its excess, and the
    // unplaced X9 is passed over.
    in.together[0].withinMm = 3;
    out = breaches(in, b);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "\"t\": U1 and C1 are 7.20 mm apart, 4.20 mm too far (decoupling)");

    // With one placed member left there is no pair to measure, so unknown references yield no
    // breach here; checkAgainst() is what reports them.
    in.together[0].members = {"U1", "X9", "X8"};
    EXPECT_TRUE(breaches(in, b).empty());
    EXPECT_TRUE(breaches(in, Board{}).empty());
}

// A keep-together that comes from the contract is measured from the first member, the anchor, to
// each of the others, by pins on a shared net where there is one. Pad positions are offsets from
// the part, so the VDD pads of U1 and C3 are 3.5 mm apart and their GND pads 0.5 mm. The expected
// 3.50 shows that the nearer ground pair does not satisfy the constraint.
TEST(PcbIntentBreaches, ContractKeepTogetherMeasuresPins) {
    Board b;
    b.nets = {RulesFixture::net("GND", "ground"), RulesFixture::net("VDD", "supply")};
    b.parts = {RulesFixture::part("U1", 0, 0, {pad("1", "VDD", 0, 0, 0.5, 0.5), pad("2", "GND", 0, 2, 0.5, 0.5)}),
               RulesFixture::part("C3", 3.5, 0, {pad("1", "VDD", 0, 0, 0.5, 0.5), pad("2", "GND", -3, 2, 0.5, 0.5)}),
               RulesFixture::part("C4", 0, 1, {pad("1", "VX", 0, 0, 0.5, 0.5)}),
               RulesFixture::part("C5", 8, 0, {pad("1", "VY", 0, 0, 0.5, 0.5)})};
    Intent in;
    in.together.push_back({"U1-decoupling_cap-1", {"U1", "C3"}, 2, "decoupling", by("contract")});
    std::vector<Breach> out = breaches(in, b);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].excess, 1.5, 1e-9);
    EXPECT_EQ(out[0].text,
              "\"U1-decoupling_cap-1\": C3 and its pin on U1 are 3.50 mm apart, 1.50 mm too far (decoupling)");

    // No shared net: the outline gap; C4 overlaps U1, C5's box is 7.5 mm from it.
    in.together[0].members = {"U1", "C4"};
    EXPECT_TRUE(breaches(in, b).empty());
    // The pads are 0.5 mm wide, so U1's box ends at x = 0.25 and C5's starts at 7.75, a gap of 7.5
    // and an excess of 5.5 over the limit of 2. C4 has a gap of 0, so C5 is the one named. The
    // wording still says "its pin" although no net is shared.
    in.together[0].members = {"U1", "C4", "C5"};
    out = breaches(in, b);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "\"U1-decoupling_cap-1\": C5 and its pin on U1 are 7.50 mm apart, 5.50 mm too far (decoupling)");

    // Anchor missing: nothing.
    in.together[0].members = {"U9", "C5"};
    EXPECT_TRUE(breaches(in, b).empty());
}

// Separation is the gap between boxes, not between centres. U1 and L1 overlap, which counts as 0
// and leaves the full 5 mm missing. L2 starts 3 mm to the right of U1 and 4 mm beyond it in y, so
// the gap is the diagonal 5 and falls 1 short of 6. L9 is not on the board, so "r" is skipped.
TEST(PcbIntentBreaches, KeepApart) {
    Board b;
    b.parts = {boxPart("U1", 0, 0, 4, 4), boxPart("L1", 3, 3, 6, 6), boxPart("L2", 7, 8, 9, 9)};
    Intent in;
    in.apart.push_back({"p", "U1", "L1", 5, "noise", {}});
    in.apart.push_back({"q", "U1", "L2", 6, "noise", {}});
    in.apart.push_back({"r", "U1", "L9", 6, "noise", {}});
    const std::vector<Breach> out = breaches(in, b);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].text, "\"p\": U1 and L1 are 0.00 mm apart, 5.00 mm too close (noise)");
    EXPECT_EQ(out[0].excess, 5);
    EXPECT_EQ(out[1].text, "\"q\": U1 and L2 are 5.00 mm apart, 1.00 mm too close (noise)");
}

// The excess is the routed length on layers other than the one hinted: 6 + 4 on layer 31 plus 2 on
// layer 1 gives 12, while the 50 mm on layer 0 is as asked. The layers are listed in ascending
// order although the track on 31 comes first. SDA lies wholly on its hinted layer and gives
// nothing.
TEST(PcbIntentBreaches, LayerHint) {
    Board b;
    b.traces = {trace(31, "CLK", {{0, 0}, {6, 0}, {6, 4}}, 0.2), trace(1, "CLK", {{0, 0}, {0, 2}}, 0.2),
                trace(0, "CLK", {{0, 0}, {50, 0}}, 0.2), trace(2, "SDA", {{0, 0}, {9, 0}}, 0.2)};
    Intent in;
    in.layerHints.push_back({"h", "CLK", 0, "short", {}});
    in.layerHints.push_back({"i", "SDA", 2, "short", {}});
    const std::vector<Breach> out = breaches(in, b);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "\"h\": 12.00 mm of CLK is routed on layer(s) 1, 31 rather than 0 (short)");
    EXPECT_NEAR(out[0].excess, 12, 1e-9);
}

// A stated power needs some poured copper at the part, whatever its layer or net. The excess is 0
// because nothing is measured in mm, which matters for the report, where such a breach sorts
// behind those with a length. U9 is not placed, so "gone" is skipped.
TEST(PcbIntentBreaches, Thermal) {
    Board b;
    b.parts = {boxPart("U1", 10, 10, 14, 14), boxPart("U2", 30, 30, 32, 32)};
    Intent in;
    in.thermals.push_back({"hot", "U1", 2.5, "regulator", {}});
    in.thermals.push_back({"gone", "U9", 2.5, "regulator", {}});
    std::vector<Breach> out = breaches(in, b);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "\"hot\": U1 is stated at 2.5 W and sits on no poured copper at all (regulator)");
    EXPECT_EQ(out[0].excess, 0);

    // An island whose corner lies on the part's box border.
    b.zones = {filled(31, "GND", rect(20, 20, 40, 40)), filled(0, "GND", rect(14, 14, 18, 18))};
    // The larger island lies under U2 and does nothing for U1. The smaller one meets U1's box at
    // the single point (14, 14), and that touch is enough.
    EXPECT_TRUE(breaches(in, b).empty());
    // An island round the part's centre.
    b.zones = {filled(1, "VIN", rect(0, 0, 100, 100))};
    EXPECT_TRUE(breaches(in, b).empty());
    // Zone outlines without a computed fill do not count.
    b.zones = {RulesFixture::zone(0, "GND", 0, 0, 100, 100)};
    EXPECT_EQ(breaches(in, b).size(), 1u);
}

// Distances run between centre lines: FB is 0.3 from SW, and the track widths of 0.3 and 0.2 are
// not taken off. The tracks on another layer, without a net or on SW itself lie closer, so the
// expected 0.30 holds only if those three are left out.
TEST(PcbIntentBreaches, GuardMeasuresSegments) {
    Board b;
    Intent in;
    in.guards.push_back({"sw", "SW", 0.5, "switching node", {}});
    EXPECT_TRUE(breaches(in, b).empty());

    b.traces = {trace(0, "SW", {{0, 0}, {10, 0}}, 0.3),
                trace(0, "FB", {{0, 0.3}, {10, 0.3}}, 0.2),
                trace(31, "VIN", {{0, 0}, {10, 0}}, 0.2),  // other layer
                trace(0, "", {{0, 0.1}, {10, 0.1}}, 0.2),   // no net
                trace(0, "SW", {{0, -0.05}, {3, -0.05}}, 0.2)}; // same net
    std::vector<Breach> out = breaches(in, b);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "\"sw\": FB comes within 0.30 mm of SW, which wants 0.50 mm (switching node)");
    EXPECT_NEAR(out[0].excess, 0.2, 1e-9);

    // Two crossing tracks of different nets touch: the distance is 0, not that of their ends.
    b.traces = {trace(0, "SW", {{0, 0}, {10, 0}}, 0.3), trace(0, "SENSE", {{5, -5}, {5, 5}}, 0.2),
                trace(0, "FB", {{0, 0.3}, {10, 0.3}}, 0.2)};
    // SENSE crosses SW at (5, 0) although its ends are 5 mm away. FB is too close as well at 0.3,
    // but a guard gives one breach, naming the nearest net, with the whole 0.5 as its excess.
    out = breaches(in, b);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "\"sw\": SENSE comes within 0.00 mm of SW, which wants 0.50 mm (switching node)");
    EXPECT_EQ(out[0].excess, 0.5);

    // A distance equal to the wanted clearance is kept, not broken.
    b.traces = {trace(0, "SW", {{0, 0}, {10, 0}}, 0.3), trace(0, "FB", {{0, 0.5}, {10, 0.5}}, 0.2)};
    EXPECT_TRUE(breaches(in, b).empty());
}

// These distances carry the guard's result, so the table covers the shapes that a measure from end
// points alone gets wrong. In the crossing rows the segments meet although their ends are well
// apart. In the zero-length row the point (13, 4) is 3 and 4 mm from the end (10, 0), hence 5.
TEST(PcbIntentBreaches, SegmentDistance) {
    struct Case {
        double ax1, ay1, ax2, ay2, bx1, by1, bx2, by2, d;
    };
    const std::vector<Case> cases = {
        {0, 0, 10, 0, 5, -5, 5, 5, 0},   // crossing
        {0, 0, 10, 10, 0, 10, 10, 0, 0}, // crossing diagonals
        {0, 0, 10, 0, 5, 0, 5, 5, 0},    // T touch
        {0, 0, 10, 0, 4, 0, 14, 0, 0},   // collinear overlap
        {0, 0, 10, 0, 12, 0, 14, 0, 2},  // collinear apart
        {0, 0, 10, 0, 0, 3, 10, 3, 3},   // parallel
        {0, 0, 10, 0, 13, 4, 13, 4, 5},  // zero length
        {0, 0, 4, 0, 6, -1, 6, 1, 2},    // would cross if longer
    };
    // Both argument orders are tried, because the distance must not depend on which segment comes
    // first.
    for (const Case& c : cases) {
        EXPECT_NEAR(AIGeom::segmentSegment(c.ax1, c.ay1, c.ax2, c.ay2, c.bx1, c.by1, c.bx2, c.by2), c.d, 1e-12);
        EXPECT_NEAR(AIGeom::segmentSegment(c.bx1, c.by1, c.bx2, c.by2, c.ax1, c.ay1, c.ax2, c.ay2), c.d, 1e-12);
    }
}

namespace {

// The guard as written out pair by pair, with no pruning.
std::pair<double, std::string> plainGuard(const Board& b, const std::string& net) {
    // Stays at 1e30 when no foreign track shares a layer with the guarded net, so the caller's
    // test against the wanted clearance then counts the guard as kept.
    double nearest = 1e30;
    std::string offender;
    for (const Board::Trace& a : b.traces) {
        // A track with fewer than two points has no segment to measure, so it is passed over here
        // and again for the other net.
        if (a.net != net || a.points.size() < 2) continue;
        for (const Board::Trace& t : b.traces) {
            if (t.layer != a.layer || t.net.empty() || t.net == net || t.points.size() < 2) continue;
            for (std::size_t i = 1; i < a.points.size(); ++i)
                for (std::size_t j = 1; j < t.points.size(); ++j) {
                    const double d = AIGeom::segmentSegment(a.points[i - 1].first, a.points[i - 1].second,
                                                             a.points[i].first, a.points[i].second,
                                                             t.points[j - 1].first, t.points[j - 1].second,
                                                             t.points[j].first, t.points[j].second);
                    // The strict comparison keeps the first net found when two are equally near.
                    // breaches() must settle ties the same way, since the test below compares the
                    // name as well as the distance.
                    if (d < nearest) {
                        nearest = d;
                        offender = t.net;
                    }
                }
        }
    }
    return {nearest, offender};
}

} // namespace

// Runs 40 random boards of 30 tracks each through breaches() and plainGuard() and demands the same
// outcome. The seed is fixed, so a failure comes back on the next run, and the round number in the
// message tells which board it was.
TEST(PcbIntentBreaches, GuardMatchesThePlainPairwiseMeasure) {
    BvTest::Lcg rng(12345);
    auto next = [&rng] { return rng.next(); };
    const std::vector<std::string> nets = {"SW", "A", "B", "C", "D"};
    int broken = 0, kept = 0;
    for (int round = 0; round < 40; ++round) {
        Board b;
        for (int t = 0; t < 30; ++t) {
            std::vector<AIPcbMetrics::Point> pts;
            double x = next() * 40, y = next() * 40;
            // Gives one to five points. The one-point tracks are wanted, because they exercise the
            // skipping of tracks without a segment.
            const int n = 1 + static_cast<int>(next() * 5);
            for (int k = 0; k < n; ++k) {
                pts.push_back({x, y});
                // Mostly axis-aligned steps, some diagonal, as a router draws them.
                const double step = next() * 6;
                // Values 0 to 3 step along one axis, while 4 and 5 move x and y together by 0.7 of
                // the step, upward or downward in y.
                const int dir = static_cast<int>(next() * 6);
                x += dir == 0 ? step : dir == 1 ? -step : dir >= 4 ? step * 0.7 : 0;
                y += dir == 2 ? step : dir == 3 ? -step : dir == 4 ? step * 0.7 : dir == 5 ? -step * 0.7 : 0;
            }
            // The layer comes out as 0 or 31, so tracks of different nets often share one and get
            // measured against each other.
            b.traces.push_back(trace(static_cast<int>(next() * 2) * 31, nets[static_cast<std::size_t>(next() * 5)], pts, 0.2));
        }
        const double want = 0.2 + next() * 3;
        Intent in;
        in.guards.push_back({"g", "SW", want, "why", {}});
        const auto [nearest, offender] = plainGuard(b, "SW");
        const std::vector<Breach> out = breaches(in, b);
        if (nearest < want) {
            ++broken;
            ASSERT_EQ(out.size(), 1u) << round;
            // Compared exactly, not within a tolerance, so breaches() has to reach the same double
            // as this subtraction of the plain distance.
            EXPECT_EQ(out[0].excess, want - nearest) << round;
            // The 6 counts the five characters of "g": with its space, plus the space after the
            // net name. That last space keeps a longer name which merely starts the same from
            // passing.
            EXPECT_EQ(out[0].text.substr(0, 6 + offender.size()), "\"g\": " + offender + " ") << round;
        } else {
            ++kept;
            EXPECT_TRUE(out.empty()) << round;
        }
    }
    // Both outcomes must turn up more than five times, or the random boards would prove little
    // about one of the branches.
    EXPECT_GT(broken, 5);
    EXPECT_GT(kept, 5);
}

// Length without a plane is added up per segment: 10 + 4 = 14 mm for CLK, with SDA left out. A
// segment counts as covered when its midpoint lies in an island on the wanted layer.
TEST(PcbIntentBreaches, ReturnPath) {
    Board b;
    b.traces = {trace(0, "CLK", {{0, 0}, {10, 0}, {10, 4}}, 0.2), trace(0, "SDA", {{0, 0}, {10, 0}}, 0.2)};
    Intent in;
    in.returnPaths.push_back({"ret", "CLK", 1, "return current", {}});
    std::vector<Breach> out = breaches(in, b);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "\"ret\": 14.00 mm of CLK of 14.00 runs with no plane on layer 1 beneath it (return current)");

    // Islands on another layer cover nothing.
    b.zones = {filled(31, "GND", rect(-5, -5, 20, 20))};
    out = breaches(in, b);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].excess, 14, 1e-9);

    // A plane on layer 1 under the first segment's midpoint only.
    b.zones.push_back(filled(1, "GND", rect(-5, -5, 8, 1)));
    // The island ends at x = 8, yet the whole first segment counts as covered since its midpoint
    // (5, 0) is inside. The second has its midpoint at (10, 2), outside, so its 4 mm remain.
    out = breaches(in, b);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "\"ret\": 4.00 mm of CLK of 14.00 runs with no plane on layer 1 beneath it (return current)");

    // This island holds (10, 2), which covers the second segment, so two separate islands together
    // satisfy the constraint.
    b.zones.push_back(filled(1, "GND", rect(8, 1, 12, 5)));
    EXPECT_TRUE(breaches(in, b).empty());
}

// For a named edge the part may stand off by its own size across that edge. J2 is 4 mm high and 6
// mm from the top, so it is 2 too far; it is 10 wide and 70 from the right, so 60. J1 is 43 from
// the bottom and 4 high, so 39. Smaller y is nearer the top.
TEST(PcbIntentBreaches, EdgePlacement) {
    Board b;
    b.hasOutline = true;
    b.outlineMinX = 0;
    b.outlineMinY = 0;
    b.outlineMaxX = 100;
    b.outlineMaxY = 50;
    b.parts = {boxPart("J1", 20, 3, 30, 7), boxPart("J2", 20, 6, 30, 10), boxPart("J3", 2, 20, 8, 24)};
    Intent in;
    in.edges.push_back({"top", "J1", "top", "cable", {}});
    in.edges.push_back({"top2", "J2", "top", "cable", {}});
    // J2 breaks "top" but not "any" from the same place, so "any" is the looser of the two here.
    in.edges.push_back({"any", "J2", "any", "cable", {}});
    in.edges.push_back({"left", "J3", "left", "cable", {}});
    in.edges.push_back({"right", "J2", "right", "cable", {}});
    in.edges.push_back({"bottom", "J1", "bottom", "cable", {}});
    const std::vector<Breach> out = breaches(in, b);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].text, "\"top2\": J2 is 2.00 mm further from the top edge than it needs to be (cable)");
    EXPECT_EQ(out[0].excess, 2);
    EXPECT_EQ(out[1].text, "\"right\": J2 is 60.00 mm further from the right edge than it needs to be (cable)");
    EXPECT_EQ(out[2].text, "\"bottom\": J1 is 39.00 mm further from the bottom edge than it needs to be (cable)");

    // Without an outline there are no edges to measure from, so the constraints are skipped even
    // though the extents are still filled in.
    b.hasOutline = false;
    EXPECT_TRUE(breaches(in, b).empty());
}

// breaches() groups its results by kind of constraint: the keep-together comes out first although
// it was added last. Callers that want the worst first must go through describeBreaches().
TEST(PcbIntentBreaches, OrderAndReport) {
    Board b;
    b.parts = {boxPart("U1", 0, 0, 2, 2), boxPart("C1", 7.2, 0, 9.2, 2)};
    b.traces = {trace(31, "CLK", {{0, 0}, {2.2, 0}}, 0.2)};
    Intent in;
    in.layerHints.push_back({"h", "CLK", 0, "short", {}});
    in.thermals.push_back({"hot", "U1", 1, "regulator", {}});
    in.together.push_back({"t", {"U1", "C1"}, 5, "decoupling", {}});
    const std::vector<Breach> out = breaches(in, b);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].id, "t");
    EXPECT_EQ(out[1].id, "h");
    EXPECT_EQ(out[2].id, "hot");

    // Passed in reverse so that the report has to sort. The thermal breach has an excess of 0 and
    // drops from first place to last.
    EXPECT_EQ(describeBreaches({out[2], out[1], out[0]}),
              "3 constraint(s) broken, worst first:\n"
              "  \"h\": 2.20 mm of CLK is routed on layer(s) 31 rather than 0 (short)\n"
              "  \"t\": U1 and C1 are 7.20 mm apart, 2.20 mm too far (decoupling)\n"
              "  \"hot\": U1 is stated at 1.0 W and sits on no poured copper at all (regulator)\n");
    // Equal excesses keep their input order.
    EXPECT_EQ(describeBreaches({{"a", "first", 0}, {"b", "second", 2.2}, {"c", "third", 2.2}}),
              "3 constraint(s) broken, worst first:\n  second\n  third\n  first\n");
}

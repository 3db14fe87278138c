/*
 * Checks what becomes of the constraints once a board has been laid out. Hand-made constraints and
 * boards go through verify, which answers with one Measured per constraint: whether it could be
 * measured, whether it passed, a value and a sentence. describe turns such results and the
 * analysis into a text report, and toIntent turns constraints into placement and net edits. The
 * helpers boxPart, rule, measure and outlined keep each case down to the numbers that matter. A
 * few geometry functions from detail are tested on plain rings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pcb_roles_fixture.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_roles.h"
#include "rules/pcb_roles_detail.h"

namespace {

using namespace AIPcbRoles;
using AIPcbMetrics::Board;
using AIPcbMetrics::Part;
using Strings = std::vector<std::string>;

// Makes a part from the corners of its box, with its position at the centre. The pads have no net
// and all lie at offset 0, 0, so tests using them depend on their number or on a net set later,
// not on where they sit within the box.
Part boxPart(const std::string& ref, double x0, double y0, double x1, double y1, int pads = 2) {
    Part p;
    p.ref = ref;
    p.x = (x0 + x1) / 2;
    p.y = (y0 + y1) / 2;
    p.minX = x0, p.minY = y0, p.maxX = x1, p.maxY = y1;
    for (int i = 0; i < pads; ++i) p.pads.push_back(RulesFixture::pad(std::to_string(i + 1), "", 0, 0, 0.2, 0.2));
    return p;
}

// Text and reason are built from the id, which lets a test tell which constraint a sentence came
// from. The domain is fixed to power and shows up again in the citation of the edits.
Constraint rule(const std::string& id, const std::string& kind, Strings parts, Strings nets, double limit, int level = 1) {
    Constraint c;
    c.id = id;
    c.domain = "power";
    c.block = "b";
    c.kind = kind;
    c.parts = std::move(parts);
    c.nets = std::move(nets);
    c.limitMm = limit;
    c.level = level;
    c.text = "text of " + id;
    c.reason = "reason of " + id;
    return c;
}

// Verifies one constraint alone and also checks that the result carries its id. EXPECT is used
// because ASSERT works only in functions that return void.
Measured measure(const Constraint& c, const Board& board) {
    Analysis a;
    a.constraints.push_back(c);
    const std::vector<Measured> out = verify(a, board);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, c.id);
    return out[0];
}

// A board 50 by 40 mm; the lower corner keeps its default, and the edge distances below count from
// x 0.
Board outlined() {
    Board b;
    b.hasOutline = true;
    b.outlineMaxX = 50;
    b.outlineMaxY = 40;
    return b;
}

// Limits are inclusive: J1 starts at x 2, stands 2.0 mm from the left edge and passes a limit of
// 2.
TEST(RolesVerify, EdgeAndApart) {
    Board b = outlined();
    b.parts.push_back(boxPart("J1", 2, 10, 6, 14));
    b.parts.push_back(boxPart("J2", -1, 10, 3, 14)); // over the edge
    b.parts.push_back(boxPart("U1", 5, 12, 9, 16)); // overlaps J1
    b.parts.push_back(boxPart("L1", 20, 20, 22, 22));
    b.parts.push_back(boxPart("Q9", 0, 0, 0, 0)); // not placed
    Measured m = measure(rule("e", "edge", {"J1"}, {}, 2), b);
    EXPECT_TRUE(m.measurable && m.pass);
    EXPECT_EQ(m.valueMm, 2);
    EXPECT_EQ(m.text, "J1 stands 2.0 mm from the nearest edge (limit 2.0)");
    m = measure(rule("e", "edge", {"J2"}, {}, 1), b);
    EXPECT_TRUE(m.pass);
    // A part hanging over the edge counts as distance 0, not as a negative one.
    EXPECT_EQ(m.valueMm, 0);
    // No part named, a part whose box is a single point at the origin and a reference the board
    // lacks all give the same answer.
    for (const Strings& parts : {Strings{}, Strings{"Q9"}, Strings{"NOPE"}})
        EXPECT_EQ(measure(rule("e", "edge", parts, {}, 1), b).text, "not on the board yet");
    Board noOutline = b;
    noOutline.hasOutline = false;
    EXPECT_FALSE(measure(rule("e", "edge", {"J1"}, {}, 2), noOutline).measurable);

    // The boxes of J1 and U1 overlap, so their gap is 0: enough for a limit of 0, too little for
    // 1.
    m = measure(rule("a", "apart", {"J1", "U1"}, {}, 0), b);
    EXPECT_TRUE(m.measurable && m.pass);
    EXPECT_EQ(m.text, "J1 is 0.0 mm from U1 (needs 0.0)");
    EXPECT_FALSE(measure(rule("a", "apart", {"J1", "U1"}, {}, 1), b).pass);
    m = measure(rule("a", "apart", {"J1", "Q9"}, {}, 1), b);
    EXPECT_FALSE(m.measurable);
    // An apart rule that cannot be measured has an empty text, unlike the edge rule with its
    // sentence.
    EXPECT_EQ(m.text, "");
    EXPECT_EQ(measure(rule("a", "apart", {"L1"}, {}, 3), b).text, "");

    // A long straight track passing the inductor 3 mm off; its vertices are far away.
    b.traces.push_back(RulesFixture::trace(0, "FB", {{0, 25}, {45, 25}}, 0.2));
    // The track runs at y 25 and L1's box ends at y 22. The distance is 3 mm to the track's centre
    // line; half the 0.2 mm width is not taken off, or the limit of 3 would fail.
    m = measure(rule("a", "apart", {"L1"}, {"FB"}, 3), b);
    EXPECT_TRUE(m.measurable && m.pass);
    EXPECT_NEAR(m.valueMm, 3, 1e-9);
    EXPECT_EQ(m.text, "FB comes within 3.0 mm of L1 (needs 3.0)");
    b.traces.push_back(RulesFixture::trace(1, "FB", {{21, 0}, {21, 30}}, 0.2)); // cuts the box
    // The nearest copper of the net decides, and a track through the box gives 0 although it lies
    // on another layer than the first.
    EXPECT_EQ(measure(rule("a", "apart", {"L1"}, {"FB"}, 3), b).valueMm, 0);
    // parts[2] is U1, third in the order of insertion. Its pad alone now puts VREF on the board,
    // well inside the 20 mm asked for from L1.
    b.parts[2].pads[0].net = "VREF"; // a pad of another part on the net
    m = measure(rule("a", "apart", {"L1"}, {"VREF"}, 20), b);
    EXPECT_TRUE(m.measurable);
    EXPECT_FALSE(m.pass);
    EXPECT_FALSE(measure(rule("a", "apart", {"L1"}, {"NONE"}, 5), b).measurable);
}

// Measures between pad edges, not between boxes or centres. When both parts have a pad on the
// named net, only those pads count.
TEST(RolesVerify, PadsClose) {
    Board b = outlined();
    RolesFixture::Builder builder;
    builder.add("U1", {"VIN", "GND", "SW"}, 10, 10);
    builder.add("C1", {"VIN", "GND"}, 13, 10);
    builder.add("C2", {"X", "Y"}, 10, 14);
    b.parts = builder.board.parts;
    // A part that is placed but has no pads gets its own message, distinct from a part that is not
    // on the board.
    b.parts.push_back(boxPart("H1", 30, 30, 33, 33, 0));
    Measured m = measure(rule("p", "pads_close", {"C1", "U1"}, {"VIN"}, 2), b);
    EXPECT_TRUE(m.measurable);
    // U1's VIN pad spans x 8.7..9.3, C1's 12.2..12.8
    EXPECT_NEAR(m.valueMm, 2.9, 1e-6);
    EXPECT_FALSE(m.pass);
    EXPECT_EQ(m.text, "C1 is 2.9 mm from U1 (limit 2.0)");
    // No pad of C2 on VIN: the gap over all pads counts, as with no net named.
    const double all = measure(rule("p", "pads_close", {"C2", "U1"}, {}, 5), b).valueMm;
    EXPECT_NEAR(measure(rule("p", "pads_close", {"C2", "U1"}, {"VIN"}, 5), b).valueMm, all, 1e-12);
    // C2 lies 4 mm from U1 in y, and pads 0.6 mm high take half their height off at each end: 4 -
    // 0.6 = 3.4.
    EXPECT_NEAR(all, 3.4, 1e-6);
    m = measure(rule("p", "pads_close", {"H1", "U1"}, {"VIN"}, 5), b);
    EXPECT_FALSE(m.measurable);
    EXPECT_EQ(m.text, "H1 has no pads to measure");
    EXPECT_EQ(measure(rule("p", "pads_close", {"U1"}, {"VIN"}, 5), b).text, "not on the board yet");
}

// SW has 6 + 8 = 14 mm of track on the top layer, and a single point on layer 1 that adds no
// length but is copper off F.Cu. The GND pours cover 10 x 5 + 2 x 2 = 54 mm2.
TEST(RolesVerify, CopperMeasures) {
    Board b;
    b.traces.push_back(RulesFixture::trace(0, "SW", {{0, 0}, {6, 0}, {6, 8}}, 0.3));
    b.traces.push_back(RulesFixture::trace(1, "SW", {{0, 0}}, 0.3));
    b.traces.push_back(RulesFixture::trace(0, "DP", {{0, 0}, {10, 0}}, 0.2));
    b.traces.push_back(RulesFixture::trace(0, "DN", {{0, 0}, {10, 0}}, 0.2));
    b.traces.push_back(RulesFixture::trace(0, "D3", {{0, 0}, {12.5, 0}}, 0.2));
    b.vias.push_back(RulesFixture::via(1, 1, "SW", 0.6, 0.3));
    b.vias.push_back(RulesFixture::via(2, 1, "SW", 0.6, 0.3));
    b.zones.push_back(RulesFixture::zone(0, "GND", 0, 0, 10, 5));
    b.zones.push_back(RulesFixture::zone(1, "GND", 0, 0, 2, 2));

    Measured m = measure(rule("v", "no_via", {}, {"SW"}, 0), b);
    EXPECT_TRUE(m.measurable);
    EXPECT_FALSE(m.pass);
    // valueMm holds the number of vias here, not a length.
    EXPECT_EQ(m.valueMm, 2);
    EXPECT_EQ(m.text, "SW has 2 via(s)");
    // A pour is enough for a net to count as routed, so GND is measurable with no track at all;
    // XIN has no copper of any kind.
    m = measure(rule("v", "no_via", {}, {"GND"}, 0), b);
    EXPECT_TRUE(m.measurable && m.pass);
    EXPECT_EQ(m.text, "GND has 0 via(s)");
    EXPECT_EQ(measure(rule("v", "no_via", {}, {"XIN"}, 0), b).text, "XIN is not routed yet");

    m = measure(rule("l", "max_length", {}, {"SW"}, 10), b);
    EXPECT_TRUE(m.measurable);
    EXPECT_FALSE(m.pass);
    EXPECT_NEAR(m.valueMm, 14, 1e-12);
    EXPECT_EQ(m.text, "SW has 14.0 mm of track (limit 10.0)");
    // Even with a track of its own, a net that has a pour is not judged by length.
    b.traces.push_back(RulesFixture::trace(0, "GND", {{0, 0}, {1, 0}}, 0.2));
    m = measure(rule("l", "max_length", {}, {"GND"}, 10), b);
    EXPECT_FALSE(m.measurable);
    EXPECT_EQ(m.text, "GND is a pour of 54.0 mm2 \u2014 a track length does not apply; the part distances judge it");

    m = measure(rule("t", "top_layer", {}, {"SW"}, 0), b);
    EXPECT_TRUE(m.measurable);
    EXPECT_FALSE(m.pass);
    EXPECT_EQ(m.text, "SW has copper off F.Cu");
    EXPECT_EQ(measure(rule("t", "top_layer", {}, {"DP"}, 0), b).text, "DP is on F.Cu only");
    m = measure(rule("t", "top_layer", {}, {"DP"}, 0), Board{});
    EXPECT_FALSE(m.measurable);
    // pass is true here although nothing was measured, so read measurable before pass.
    EXPECT_TRUE(m.pass);
    EXPECT_EQ(m.text, "DP is not routed yet");

    m = measure(rule("s", "pair_skew", {}, {"DP", "DN"}, 0.5), b);
    EXPECT_TRUE(m.measurable && m.pass);
    EXPECT_EQ(m.text, "DP is 0.00 mm longer than DP (limit 0.50)");
    // The spread is longest minus shortest, 12.5 - 10 = 2.5. DP and DN tie for the shortest, and
    // the first one listed is named.
    m = measure(rule("s", "length_match", {}, {"DP", "D3", "DN"}, 2), b);
    EXPECT_FALSE(m.pass);
    EXPECT_EQ(m.text, "D3 is 2.50 mm longer than DP (limit 2.00)");
    // One unrouted net is enough to hold back the whole comparison.
    EXPECT_EQ(measure(rule("s", "pair_skew", {}, {"DP", "XX"}, 2), b).text, "not every net routed yet");

    // Kinds that need a net, given none, are not measurable; nothing is read past the list.
    for (const char* kind : {"no_via", "max_length", "top_layer", "pair_skew", "length_match"}) {
        m = measure(rule("n", kind, {}, {}, 1), b);
        EXPECT_FALSE(m.measurable) << kind;
        EXPECT_FALSE(m.text.empty()) << kind;
    }
    // An unknown kind neither passes nor counts as measured, and it leaves no text.
    m = measure(rule("u", "unheard_of", {}, {}, 1), b);
    EXPECT_FALSE(m.measurable || m.pass);
    EXPECT_EQ(m.text, "");
}

// The module's own box covers the whole zone and the first check still reports it clear: a part
// does not intrude on its own antenna.
TEST(RolesVerify, AntennaClear) {
    Board b;
    RolesFixture::Builder builder;
    Part& mod = builder.add("U5", {"A", "B", "C"}, 20, 20);
    RolesFixture::antennaModule(mod, -10);
    mod.minX = 15, mod.minY = 10, mod.maxX = 25, mod.maxY = 25;
    b.parts = builder.board.parts; // zone: x 15..25, y 10..21.2
    Measured m = measure(rule("ac", "antenna_clear", {"U5"}, {}, 0, 2), b);
    EXPECT_TRUE(m.measurable && m.pass);
    EXPECT_EQ(m.text, "U5's antenna area (15.00, 10.00) (25.00, 10.00) (25.00, 21.20) (15.00, 21.20) is clear on every layer");

    b.parts.push_back(boxPart("R1", 16, 11, 18, 13));
    // Sits exactly where R1 does, but a graphic part is not an intrusion.
    Part logo = boxPart("G1", 16, 11, 18, 13);
    logo.graphic = true;
    b.parts.push_back(logo);
    b.traces.push_back(RulesFixture::trace(1, "", {{0, 12}, {40, 12}}, 0.2));
    b.traces.push_back(RulesFixture::trace(0, "SDA", {{0, 14}, {40, 14}}, 0.2));
    b.traces.push_back(RulesFixture::trace(0, "SDA", {{0, 15}, {40, 15}}, 0.2)); // same text: counted once
    // The track's centre lies at y 9.95, outside the zone that starts at y 10; its half width of
    // 0.1 carries it to 10.05.
    b.traces.push_back(RulesFixture::trace(0, "SCL", {{0, 9.95}, {40, 9.95}}, 0.2)); // within half its width
    b.traces.push_back(RulesFixture::trace(0, "FAR", {{0, 5}, {40, 5}}, 0.2));
    b.vias.push_back(RulesFixture::via(20, 12, "", 0.6, 0.3));
    b.zones.push_back(RulesFixture::zone(31, "GND", 0, 0, 40, 40));
    b.zones.push_back(RulesFixture::zone(1, "GND", 0, 0, 40, 40));
    // The ring encloses the whole zone, and the keepout acts on its own layer only: the pour on
    // layer 1 is discounted, the one on layer 31 still counts.
    AIPcbMetrics::Board::Keepout k;
    k.layer = 1;
    k.barsPours = true;
    k.ring = {{14, 9}, {26, 9}, {26, 22}, {14, 22}};
    b.keepouts.push_back(k); // keeps the inner pour out
    m = measure(rule("ac", "antenna_clear", {"U5"}, {}, 0, 2), b);
    EXPECT_TRUE(m.measurable);
    EXPECT_FALSE(m.pass);
    // A count again: R1, the via, the SCL track, the two SDA tracks as one, the track without a
    // net and the pour on layer 31. The text names the first four in sorted order and sums up the
    // rest.
    EXPECT_EQ(m.valueMm, 6);
    EXPECT_EQ(m.text,
              "U5's antenna area (15.00, 10.00) (25.00, 10.00) (25.00, 21.20) (15.00, 21.20) has 6 intrusion(s): "
              "a  via at (20.0, 12.0), a SCL track on layer 0, a SDA track on layer 0, a track on layer 1 and 2 more "
              "\u2014 make that rectangle a keepout (no copper, no parts, all layers: edit_board_shape add_keepout) "
              "and lay the board again");

    // Without a courtyard antennaZone finds no zone, so the rule cannot be measured and the text
    // refers to the datasheet instead.
    Part plain = b.parts[0];
    plain.hasCourtyard = false;
    b.parts[0] = plain;
    m = measure(rule("ac", "antenna_clear", {"U5"}, {}, 0, 2), b);
    EXPECT_FALSE(m.measurable);
    EXPECT_EQ(m.text, "no antenna end can be read from U5's footprint (pads on every side) \u2014 its datasheet "
                      "keep-out is research_layout's");
}

TEST(RolesVerify, RingHelpers) {
    const AIPcbMetrics::Ring square{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    const AIPcbMetrics::Ring cross{{-1, 1}, {5, 1}, {5, 3}, {-1, 3}};
    const AIPcbMetrics::Ring touching{{4, 0}, {8, 0}, {8, 4}, {4, 4}};
    EXPECT_TRUE(detail::ringsMeet(square, cross)); // edges cross, no corner inside
    // Two points make no ring, so the answer is false even though both lie on or in the square.
    EXPECT_FALSE(detail::ringsMeet(square, {{0, 0}, {1, 1}}));
    EXPECT_NEAR(detail::segToRing(square, {6, 2}, {9, 2}), 2, 1e-12);
    EXPECT_EQ(detail::segToRing(square, {-2, 2}, {9, 2}), 0);
    // An empty ring gives a huge distance, which lets a caller take a minimum without a special
    // case.
    EXPECT_EQ(detail::segToRing({}, {0, 0}, {1, 1}), 1e30);
    // A segment of zero length works as a point: from (1, 7) the nearest corner is (4, 4), 3 mm
    // away on both axes.
    EXPECT_NEAR(detail::segToRing(touching, {1, 7}, {1, 7}), std::hypot(3, 3), 1e-12);
    Board b;
    b.zones.push_back(RulesFixture::zone(0, "N", 0, 0, 2, 3));
    AIPcbMetrics::Island isl;
    isl.ring = square;
    AIPcbMetrics::Zone filled = RulesFixture::zone(0, "N", 0, 0, 100, 100);
    filled.islands.push_back(isl);
    b.zones.push_back(filled);
    // A zone without islands counts by its outline, 2 x 3 = 6. One with islands counts by those,
    // 16, and its outline of 100 x 100 is ignored.
    EXPECT_NEAR(detail::pouredArea(b, "N"), 6 + 16, 1e-12);
}

// The level in the analysis decides where a failed result is counted. x:orphan has no constraint
// there, so it counts as level 1 and is printed without a reason.
TEST(RolesVerify, DomainCheckText) {
    Analysis a;
    a.constraints.push_back(rule("x:pass", "edge", {}, {}, 1, 2));
    a.constraints.push_back(rule("x:two", "edge", {}, {}, 1, 2));
    a.constraints.push_back(rule("x:one", "edge", {}, {}, 1, 1));
    std::vector<Measured> results{{"x:pass", true, true, 1, "fine"},
                                  {"x:two", true, false, 3, "J1 stands 3.0 mm"},
                                  {"x:wait", false, true, 0, "not on the board yet"},
                                  {"x:one", true, false, 2, "bad"},
                                  {"x:orphan", true, false, 2, "lost"}};
    const std::string head =
        "  (Brevant's own standard for the layouts it makes \u2014 distances from datasheet practice. A board a person "
        "laid out and built may have reasons to differ; on it, these are things to look at, not defects.)\n";
    // Passed results are only counted. Failures are listed in the order of the results and the
    // unmeasurable ones come last, so x:wait moves behind x:orphan. It is not counted as a pass
    // although its pass flag is true.
    EXPECT_EQ(describe(results, a), "DOMAIN CHECK: 1 pass, 1 below the level-2 standard, 2 below level 1, 1 not "
                                    "measurable yet\n" +
                                        head +
                                        "  L2 below standard x:two: J1 stands 3.0 mm \u2014 reason of x:two\n"
                                        "  L1 below standard x:one: bad \u2014 reason of x:one\n"
                                        "  L1 below standard x:orphan: lost\n"
                                        "  ... x:wait: not on the board yet\n");
    EXPECT_TRUE(verify(Analysis{}, Board{}).empty());
    EXPECT_EQ(describe(std::vector<Measured>{}, Analysis{}),
              "DOMAIN CHECK: 0 pass, 0 below the level-2 standard, 0 below level 1, 0 not measurable yet\n" + head);
}

// Only some constraints become edits. k3 names a part the board lacks, k4 has three parts, ap1 has
// one part and a net, and e0 has no part: none of them gives an edit.
TEST(RolesIntent, EditsAndOrder) {
    Board b;
    b.parts.push_back(boxPart("U1", 0, 0, 5, 5, 8));
    b.parts.push_back(boxPart("C5", 10, 0, 11.6, 0.8));
    b.parts.push_back(boxPart("R1", 20, 0, 21, 2));
    b.parts.push_back(boxPart("C2", 30, 0, 31, 1));
    Analysis a;
    a.constraints.push_back(rule("k1", "pads_close", {"C5", "U1"}, {"VIN"}, 3));
    a.constraints.push_back(rule("k2", "pads_close", {"R1", "C2"}, {}, 2));
    a.constraints.push_back(rule("k3", "pads_close", {"C5", "NOPE"}, {}, 2));
    a.constraints.push_back(rule("k4", "pads_close", {"C5", "U1", "R1"}, {}, 2));
    a.constraints.push_back(rule("clk", "no_via", {}, {"clk", "GND"}, 0));
    a.constraints.push_back(rule("ap1", "apart", {"U1"}, {"FB"}, 3));
    a.constraints.push_back(rule("ap2", "apart", {"L1", "U4"}, {}, 10));
    a.constraints.push_back(rule("e0", "edge", {}, {}, 2));
    a.constraints.push_back(rule("e1", "edge", {"J1", "J2"}, {}, 2, 2));
    a.constraints.push_back(rule("len", "max_length", {}, {"GND"}, 10));
    a.constraints.push_back(rule("top", "top_layer", {}, {"+3V3"}, 0));
    a.constraints.push_back(rule("low", "pair_skew", {}, {"LOW"}, 0, 0)); // level 0: not critical
    a.constraints.push_back(rule("m", "length_match", {}, {"Q0"}, 5));
    a.constraints.push_back(rule("ant", "antenna_clear", {"U5"}, {}, 0));
    const std::vector<AIPcbIntent::Edit> edits = toIntent(a, b);
    Strings got;
    for (const auto& e : edits) got.push_back(e.action + " " + (e.id.empty() ? e.net : e.id));
    // Critical nets follow the other edits, each net once though GND is named by two rules, and in
    // byte order: + before G before c. LOW is left out for its level 0, and Q0 because length
    // matching makes no net critical.
    EXPECT_EQ(got, (Strings{"keep_together rule:k1", "keep_together rule:k2", "keep_apart rule:ap2", "edge_at rule:e1",
                            "critical_net +3V3", "critical_net GND", "critical_net clk"}));
    // The part with more pads leads: U1 has 8, C5 has 2. With equal numbers, as in k2, the order
    // of the rule stays.
    EXPECT_EQ(edits[0].members, (Strings{"U1", "C5"}));
    // The limit is a gap between pads, the edit a distance between centres, so half of each part's
    // longer side is added: 3 + 5 / 2 + 1.6 / 2 = 6.3.
    EXPECT_NEAR(edits[0].withinMm, 6.3, 1e-12);
    EXPECT_EQ(edits[0].why, "text of k1 \u2014 reason of k1");
    EXPECT_EQ(edits[0].provenance.by, "rule");
    EXPECT_EQ(edits[0].provenance.cites, "Brevant layout rule (power)");
    EXPECT_EQ(edits[0].provenance.authority(), 2);
    EXPECT_EQ(edits[1].members, (Strings{"R1", "C2"}));
    // Neither L1 nor U4 is on this board; unlike keep_together, this edit needs no sizes and is
    // made anyway.
    EXPECT_EQ(edits[2].a, "L1");
    EXPECT_EQ(edits[2].b, "U4");
    EXPECT_EQ(edits[2].minMm, 10);
    // The rule names J1 and J2, and the edit takes the first.
    EXPECT_EQ(edits[3].ref, "J1");
    EXPECT_EQ(edits[3].edge, "any");
    // A critical net may stem from several rules, so its edit carries no id, reason or source.
    EXPECT_TRUE(edits[4].id.empty() && edits[4].why.empty() && edits[4].provenance.by.empty());
    EXPECT_TRUE(toIntent(Analysis{}, b).empty());
}

} // namespace

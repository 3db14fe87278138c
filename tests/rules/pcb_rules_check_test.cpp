/*
 * Exercises check() rule by rule: a test builds a small Rules and Board, runs the check and
 * compares the findings' codes, subjects, texts and fixes with exact strings. Many tests then move
 * one value across its limit to show where the finding starts and stops. A Rules or Board is often
 * reused and changed within a test, so later assertions depend on the earlier statements and their
 * order. Where other findings may appear beside the one of interest, withCode() picks out those of
 * one code. The segment distance test is the exception and calls the geometry helpers directly.
 */
#include "rules/pcb_rules.h"
#include "rules/pcb_rules_detail.h"
#include "rules/pcb_ipc.h"
#include "board/text.h"

#include <gtest/gtest.h>

#include "pcb_rules_fixture.h"

using namespace AIPcbRules;
using namespace RulesFixture;
using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;

namespace {

// Sets nothing but the layer count; 0 stands for a board that does not state it.
Board boardWithLayers(int n) {
    Board b;
    b.copperLayers = n;
    return b;
}

// An IC with `count` pads in a row along x, each on its own net.
Part rowPart(const std::string& ref, int count, double pitch, double w, double h) {
    std::vector<Pad> pads;
    // The gap between neighbours is pitch - w, so a pitch of 0.4 with 0.3 mm pads gives 0.1 mm.
    // The pads start at the part's own origin rather than being centred on it.
    for (int i = 0; i < count; ++i)
        pads.push_back(pad(std::to_string(i + 1), "N" + std::to_string(i + 1), i * pitch, 0, w, h));
    return part(ref, 10, 10, pads);
}

} // namespace

TEST(PcbRulesCheck, ClassesAgainstTheFab) {
    Rules r;
    // The fine fab accepts 0.09 mm, which leaves the two-layer floor as the only rule this class
    // can break.
    findFab("fine", r.fab);
    r.classes = {netClass("Fine", 0.09, 0.09, 0.4, 0.2)};
    auto two = check(r, boardWithLayers(2));
    ASSERT_EQ(codes(two), std::vector<std::string>{"rules: below the two-layer floor"});
    EXPECT_EQ(two[0].level, Severity::Blocker);
    EXPECT_EQ(two[0].subject, "class:Fine");
    EXPECT_EQ(two[0].text,
              "class Fine asks for 0.090 mm track / 0.090 mm clearance on a 2-layer board; prototype services make one- "
              "and two-layer boards down to 0.10 / 0.10 mm (0.09 needs four layers or more)");
    EXPECT_EQ(two[0].fix, "raise Fine to at least 0.10 mm track and clearance");
    // The same class is silent on four layers, so the finding depends on the layer count and not
    // on the widths alone.
    EXPECT_TRUE(check(r, boardWithLayers(4)).empty());

    // The floor includes its own value: exactly 0.1 mm passes, while 0.0999 mm of track is
    // reported even with the clearance at 0.1 mm.
    r.classes = {netClass("Edge", 0.1, 0.1, 0.4, 0.2)};
    EXPECT_TRUE(check(r, boardWithLayers(1)).empty());
    r.classes = {netClass("Under", 0.0999, 0.1, 0.4, 0.2)};
    EXPECT_EQ(codes(check(r, boardWithLayers(1))), std::vector<std::string>{"rules: below the two-layer floor"});
    // A board that does not state its layers takes them from the rules; none at all skips the floor.
    EXPECT_TRUE(check(r, boardWithLayers(0)).empty());
    // Two layers in the rules now stand in for the count the board leaves out, and class Under
    // fails again.
    r.layers = {layer(0), layer(31)};
    EXPECT_EQ(codes(check(r, boardWithLayers(0))), std::vector<std::string>{"rules: below the two-layer floor"});

    Rules s;  // standard fab: 0.127 track and space, 0.3 drill, 0.13 ring
    // AtFab sits on each limit: its ring is (0.56 - 0.3) / 2 = 0.13 mm. Below misses all four,
    // with a ring of (0.5 - 0.25) / 2 = 0.125 mm.
    s.classes = {netClass("AtFab", 0.127, 0.127, 0.56, 0.3), netClass("Below", 0.12, 0.12, 0.5, 0.25)};
    auto f = check(s, boardWithLayers(4));
    ASSERT_EQ(codes(f), (std::vector<std::string>{"rules: track below fab minimum", "rules: space below fab minimum",
                                                  "rules: drill below fab minimum",
                                                  "rules: annular ring below fab minimum"}));
    EXPECT_EQ(f[0].text, "class Below asks for 0.120 mm tracks; the standard fab makes nothing under 0.127 mm");
    EXPECT_EQ(f[0].fix, "raise Below's track to 0.127 mm");
    EXPECT_EQ(f[1].text, "class Below asks for 0.120 mm clearance; the standard fab needs at least 0.127 mm");
    EXPECT_EQ(f[1].fix, "raise Below's clearance to 0.127 mm");
    EXPECT_EQ(f[2].text, "class Below drills its vias at 0.250 mm; the smallest drill the standard fab offers is 0.300 mm");
    EXPECT_EQ(f[2].fix, "raise Below's via drill to 0.300 mm");
    EXPECT_EQ(f[3].text,
              "class Below's via leaves a 0.125 mm ring of copper round its drill; the standard fab needs 0.130 mm");
    // The advised size assumes the drill has been raised as well: 0.3 + 2 x 0.13 = 0.56 mm.
    // Reckoned from the present 0.25 mm drill it would be 0.51 mm, too small once the drill fix is
    // applied.
    EXPECT_EQ(f[3].fix, "make Below's via at least 0.560 mm across");
    // This also shows that AtFab, which only equals the limits, produced nothing.
    for (const Finding& x : f) EXPECT_EQ(x.subject, "class:Below");
}

TEST(PcbRulesCheck, AssignmentsLayersAndPlanes) {
    Rules none;
    // With no classes in the rules, the fix has to fall back on the name Default.
    none.assignments = {{"SDA", "I2C"}};
    auto f = check(none, Board{});
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].code, "rules: unknown class");
    EXPECT_EQ(f[0].subject, "net:SDA");
    EXPECT_EQ(f[0].text, "SDA is assigned to class I2C, which does not exist");
    EXPECT_EQ(f[0].fix, "add class I2C with set_class, or assign SDA to Default");

    Rules stack;
    stack.classes = {netClass("Sig", 0.2, 0.2, 0.6, 0.3)};
    stack.assignments = {{"SDA", "I2C"}};
    // Layer 1 appears twice and 40 is outside the copper layers. A repeated layer gives one
    // finding, for its second appearance, and a number without a copper name is printed as a plain
    // number.
    stack.layers = {layer(0), layer(1), layer(1), layer(40), layer(31)};
    auto s = check(stack, Board{});
    // Once the rules have a class, the fix offers that one, Sig, instead of Default. Index 0
    // relies on assignments being reported before the stack.
    EXPECT_EQ(s[0].fix, "add class I2C with set_class, or assign SDA to Sig");
    auto dup = withCode(s, "rules: stack");
    ASSERT_EQ(dup.size(), 2u);
    EXPECT_EQ(dup[0].subject, "layer:1");
    EXPECT_EQ(dup[0].text, "In1.Cu is listed twice or is not copper");
    EXPECT_EQ(dup[1].subject, "layer:40");
    EXPECT_EQ(dup[1].text, "layer 40 is listed twice or is not copper");

    Board b;
    b.nets = {net("GND", "ground"), net("+3V3", "supply")};
    Rules planes;
    planes.classes = {NetClass{}};
    // The second argument, 1, makes a layer a plane. All four are planes, In1.Cu names a net the
    // board lacks and In2.Cu names none. GND on F.Cu is what keeps the missing ground plane
    // finding away in this first run.
    planes.layers = {layer(0, 1, {"GND"}), layer(1, 1, {"+5V"}), layer(2, 1, {}), layer(31, 1, {"+3V3"})};
    auto p = check(planes, b);
    ASSERT_EQ(codes(p), (std::vector<std::string>{"rules: no signal layer", "rules: plane net missing",
                                                  "rules: plane without a net"}));
    EXPECT_EQ(p[0].text, "every layer is a plane, so there is nothing to route a signal on");
    EXPECT_EQ(p[1].subject, "layer:In1.Cu");
    EXPECT_EQ(p[1].text, "In1.Cu is a plane of +5V, which is not a net on this board");
    EXPECT_EQ(p[2].text, "In2.Cu is a plane with no net: copper connected to nothing, which is an antenna");
    EXPECT_EQ(p[2].fix, "give In2.Cu a net, or make it a signal layer");
    // A board that lists no nets has no plane net missing; nor a ground plane.
    auto q = check(planes, Board{});
    // GND counts as ground through the board's net list, so without that list the same F.Cu plane
    // no longer satisfies the ground plane rule.
    EXPECT_EQ(codes(q), (std::vector<std::string>{"rules: no signal layer", "rules: plane without a net",
                                                  "stack: no ground plane"}));
    EXPECT_EQ(q[2].text,
              "a 4-layer board with no ground plane: every signal's return current finds its own way home");
    EXPECT_EQ(q[2].fix, "make In1.Cu a plane of the ground net");
}

TEST(PcbRulesCheck, ClassClearanceAgainstPinGaps) {
    Rules r;  // no classes: every pad is in the 0.25 / 0.2 "Default" class
    Board b;
    b.copperLayers = 2;
    b.parts = {rowPart("U1", 12, 0.4, 0.3, 1.0)};  // 0.1 mm gaps
    auto f = check(r, b);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].code, "rules: class clearance wider than a part's pin gap");
    EXPECT_EQ(f[0].level, Severity::Warning);
    EXPECT_EQ(f[0].subject, "part:U1");
    // Pins are sorted as text, which puts 10, 11 and 12 before 2. The list stops after ten names
    // and counts the rest.
    EXPECT_EQ(f[0].text,
              "U1's pads are 0.100 mm apart, but class Default asks 0.200 mm from other nets: no track may leave pin(s) "
              "1, 10, 11, 12, 2, 3, 4, 5, 6, 7 +2 more along its own axis without breaking it — the router will leave "
              "them unjoined, whatever the placement");
    // The fix quotes the bare gap of 0.1 mm. That is stricter than the room a 0.25 mm track really
    // has here, (0.3 - 0.25) / 2 + 0.1 = 0.125 mm.
    EXPECT_EQ(f[0].fix,
              "give Default a clearance of 0.100 mm or less, or put the nets on U1's pins in a class of their own");

    // Seven pads are never examined; room just above the clearance is silent, just below is not.
    b.parts = {rowPart("U2", 7, 0.4, 0.3, 1.0)};
    EXPECT_TRUE(check(r, b).empty());
    b.parts = {rowPart("U3", 8, 0.475, 0.3, 1.0)};  // (0.3 - 0.25) / 2 + 0.175 = 0.2
    EXPECT_TRUE(check(r, b).empty());
    // Here the room is 0.025 + 0.17 = 0.195 mm, just short of the 0.2 mm clearance.
    b.parts = {rowPart("U4", 8, 0.47, 0.3, 1.0)};
    EXPECT_EQ(check(r, b).size(), 1u);

    // Pads on the same net, or of one name, or on opposite sides, do not count.
    Part same = rowPart("U5", 8, 0.4, 0.3, 1.0);
    for (Pad& p : same.pads) p.net = "GND";
    Part sides = rowPart("U6", 8, 0.4, 0.3, 1.0);
    // Flipping every second pad leaves neighbours on one face 0.8 mm apart centre to centre, a 0.5
    // mm gap that is wide enough.
    for (size_t i = 0; i < sides.pads.size(); i += 2) sides.pads[i].otherSide = true;
    Part named = rowPart("U7", 8, 0.4, 0.3, 1.0);
    // The nets still differ here; it is the shared pin name that makes the pads count as one pin.
    for (Pad& p : named.pads) p.name = "A";
    b.parts = {same, sides, named};
    EXPECT_TRUE(check(r, b).empty());
}

// A custom pad is measured by every piece it draws, not its first alone.
TEST(PcbRulesCheck, PinGapOfEveryPieceOfACustomPad) {
    Rules r;
    Board b;
    b.copperLayers = 2;
    // Pads 1 mm apart (0.7 mm gaps): the first piece of each custom pad covers its anchor, the
    // second reaches to 0.1 mm of its neighbour.
    const AIPcbMetrics::Ring anchor = {{-0.15, -0.5}, {0.15, -0.5}, {0.15, 0.5}, {-0.15, 0.5}};
    // Polygon points are relative to the pad's centre, and the first number is a zero-based pad
    // index. Pad 1's extra piece ends at x = 0.75 while pad 2's copper begins at 0.85; the second
    // case mirrors this. Trying both directions shows that either pad of a pair may be the one
    // with the extra piece.
    const std::vector<std::pair<size_t, AIPcbMetrics::Ring>> cases = {
        {0, {{0.5, -0.2}, {0.75, -0.2}, {0.75, 0.2}, {0.5, 0.2}}},     // pad 1 towards pad 2
        {1, {{-0.75, -0.2}, {-0.5, -0.2}, {-0.5, 0.2}, {-0.75, 0.2}}}, // pad 2 towards pad 1
    };
    for (const auto& [at, reach] : cases) {
        SCOPED_TRACE(at);
        Part u = rowPart("U8", 8, 1.0, 0.3, 1.0);
        u.pads[at].shape = "custom";
        u.pads[at].polygons = {anchor};
        b.parts = {u};
        // With the anchor alone the gap is 0.7 mm, so the finding that follows can only come from
        // the second piece.
        EXPECT_TRUE(check(r, b).empty());
        u.pads[at].polygons = {anchor, reach};
        b.parts = {u};
        const auto f = check(r, b);
        ASSERT_EQ(f.size(), 1u);
        // Only the two pins facing the narrow gap are named; the other six keep their 0.7 mm.
        EXPECT_EQ(f[0].text, "U8's pads are 0.100 mm apart, but class Default asks 0.200 mm from other nets: no track "
                             "may leave pin(s) 1, 2 along its own axis without breaking it — the router will leave "
                             "them unjoined, whatever the placement");
    }
}

// The pin gap is the pads' copper distance, whatever the part's turn: 0.3 mm pads of a row at a
// pitch p are p - 0.3 mm apart at every angle, where at 30° and 45° their boxes overlap. At
// 0.2 mm the Default class (0.2 mm clearance, 0.25 mm tracks) leaves room; at 0.15 mm it does not.
TEST(PcbRulesCheck, PinGapOfATurnedPartIsItsCopper) {
    Rules r;
    Board b;
    b.copperLayers = 2;
    for (const double angle : {0.0, 30.0, 45.0, 90.0, 225.0, 315.0}) {
        for (const char* shape : {"rect", "roundrect", "oval"}) {
            SCOPED_TRACE(std::to_string(angle) + " " + shape);
            for (const double pitch : {0.5, 0.45}) {
                Part u = rowPart("U6", 8, pitch, 0.3, 1.0);
                u.rotation = angle;
                for (Pad& p : u.pads) {
                    p.shape = shape;
                    p.roundness = 0.25;
                }
                b.parts = {u};
                const auto f = check(r, b);
                // In numbers, the room is 0.025 + 0.2 = 0.225 mm at the 0.5 mm pitch and 0.025 +
                // 0.15 = 0.175 mm at 0.45, against a clearance of 0.2 mm.
                if (pitch == 0.5) {
                    EXPECT_TRUE(f.empty()) << (f.empty() ? "" : f[0].text);
                    continue;
                }
                ASSERT_EQ(f.size(), 1u);
                // rfind with position 0 tests for a prefix, so the list of pins after it is not
                // compared.
                EXPECT_EQ(f[0].text.rfind("U6's pads are 0.150 mm apart, but class Default asks 0.200 mm", 0), 0u)
                    << f[0].text;
            }
        }
    }
}

TEST(PcbRulesCheck, FanoutStub) {
    Rules r;
    // Zero switches the rule off instead of being read as a stub of no length.
    r.fanoutMaxMm = 0;
    EXPECT_TRUE(check(r, Board{}).empty());
    r.fanoutMaxMm = 0.25;
    auto f = check(r, Board{});
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].code, "rules: fanout too short");
    EXPECT_EQ(f[0].subject, "vias");
    // No class is defined, so the 0.30 mm radius comes from the default 0.6 mm via.
    EXPECT_EQ(f[0].text,
              "a fanout stub of at most 0.25 mm is shorter than a via's own radius (0.30 mm): no pad can reach a via "
              "that does not sit on it");
    EXPECT_EQ(f[0].fix, "allow fanout stubs of at least 0.60 mm");
    // A stub equal to the radius is accepted, although the fix above recommends twice that, the
    // via's full diameter.
    r.fanoutMaxMm = 0.3;
    EXPECT_TRUE(check(r, Board{}).empty());
}

TEST(PcbRulesCheck, SegmentDistances) {
    // Only the end points are set and no width is given, so the expected values are centreline
    // distances.
    auto seg = [](double ax, double ay, double bx, double by) {
        detail::Cu c;
        c.segment = true;
        c.ax = ax;
        c.ay = ay;
        c.bx = bx;
        c.by = by;
        return c;
    };
    // A box uses the same structure without the segment flag: a is its low corner and b its high
    // corner.
    auto box = [](double x0, double y0, double x1, double y1) {
        detail::Cu c;
        c.ax = x0;
        c.ay = y0;
        c.bx = x1;
        c.by = y1;
        return c;
    };
    EXPECT_EQ(detail::segSeg(seg(0, 0, 1, 0), seg(1, 0, 2, 1)), 0);
    EXPECT_EQ(detail::segSeg(seg(0, 0, 2, 0), seg(0, 1, 2, 1)), 1);
    // The diagonals cross at (1, 1) while their ends stay about 1.41 mm from the other line.
    // Comparing ends alone would miss the crossing.
    EXPECT_EQ(detail::segSeg(seg(0, 0, 2, 2), seg(0, 2, 2, 0)), 0);
    // From (1, 0) to (4, 4) is a 3-4-5 triangle. A segment of zero length must be handled as a
    // point, without dividing by its length.
    EXPECT_NEAR(detail::segSeg(seg(0, 0, 1, 0), seg(4, 4, 4, 4)), 5, 1e-12);  // a point segment
    // Both ends lie 1 mm outside the box, so the result of 0 depends on testing the edges as well
    // as the ends.
    EXPECT_EQ(detail::segBox(seg(-1, 0.5, 2, 0.5), box(0, 0, 1, 1)), 0);      // cuts through
    EXPECT_EQ(detail::segBox(seg(0.5, 0.5, 5, 5), box(0, 0, 1, 1)), 0);       // an end inside
    EXPECT_NEAR(detail::segBox(seg(3, 0, 3, 1), box(0, 0, 1, 1)), 2, 1e-12);
}

TEST(PcbRulesCheck, TrackTooNarrowForItsCurrent) {
    Rules r;
    r.requirements["VIN"].currentA = 2;
    Board b;
    // Three of the six count: 0.5, 0.3 and, on the bottom layer, 0.787 mm, which is just outside
    // the 0.001 mm tolerance. The 1 mm stub and the single point are left out, otherwise their 0.1
    // mm would be named as the worst.
    b.traces = {trace(0, "VIN", {{0, 0}, {5, 0}}, 0.5), trace(0, "VIN", {{0, 1}, {5, 1}}, 0.3),
                trace(0, "VIN", {{0, 2}, {5, 2}}, 0.7872),                   // within 0.001 of 0.78819
                trace(0, "VIN", {{0, 3}, {1, 3}}, 0.1), trace(0, "VIN", {{0, 4}}, 0.1),  // too short to judge
                trace(31, "VIN", {{0, 5}, {5, 5}}, 0.787)};
    auto f = check(r, b);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].code, "ipc: track too narrow for its current");
    EXPECT_EQ(f[0].subject, "net:VIN");
    EXPECT_EQ(f[0].text,
              "3 track(s) of VIN are narrower than its 2.00 A needs: 0.300 mm where 0.788 mm is the least — IPC-2221B "
              "6.2: I = 0.048 x dT^0.44 x A^0.725 (outer layer), 2.00 A at 10 C rise in 1.0 oz copper");
    EXPECT_EQ(f[0].fix, "widen them to 0.788 mm (or route the net again: its class already asks for it)");

    // An entry in carried that covers the whole 2 A silences the net, even though its tracks are
    // as narrow as before.
    r.carried["VIN"] = 2;
    EXPECT_TRUE(check(r, b).empty());
}

TEST(PcbRulesCheck, DecouplingBranchesOfAPlaneNet) {
    Rules r;
    r.layers = {layer(0), layer(1, 1, {"VIN"}), layer(2, 1, {"GND"}), layer(31)};
    r.requirements["VIN"].currentA = 3;
    std::vector<Pad> icPads;
    // These 28 pads, with one VIN pad each on C5 and J1, make up the 30 that share the current. U1
    // sits at y = 50, well away from the tracks under test.
    for (int i = 0; i < 28; ++i) icPads.push_back(pad(std::to_string(i + 1), "VIN", i * 1.0, 0, 0.5, 0.5));
    Board b;
    b.nets = {net("GND", "ground")};
    b.parts = {part("U1", 0, 50, icPads), twoPad("C5", 10, 10, "VIN", "GND"), twoPad("J1", 20, 10, "GND", "VIN")};
    // 3 A x 1 / 30 = 0.1 A for the branch to C5; the full 3 A for the one to the connector.
    b.traces = {trace(0, "VIN", {{9.5, 10}, {9.5, 15}}, 0.2)};
    EXPECT_TRUE(withCode(check(r, b), "ipc: track too narrow for its current").empty());
    // J1 has its nets the other way round, so its VIN pad is at x = 20.5. The width and length are
    // unchanged; only the part reached by the track differs.
    b.traces = {trace(0, "VIN", {{20.5, 10}, {20.5, 15}}, 0.2)};
    auto f = withCode(check(r, b), "ipc: track too narrow for its current");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_NE(f[0].text.find("narrower than its 3.00 A needs: 0.200 mm where 1.379 mm is the least"), std::string::npos);
    // A track that cannot be tied to a part gets no reduced share and is held to the full 3 A.
    b.traces = {trace(0, "VIN", {{40, 10}, {40, 15}}, 0.2)};  // ends in no pad
    EXPECT_EQ(withCode(check(r, b), "ipc: track too narrow for its current").size(), 1u);
}

TEST(PcbRulesCheck, ClearanceBelowTheVoltage) {
    Rules r;
    Board b;
    b.nets = {net("+48V", "supply"), net("+12V", "supply"), net("+24V", "supply"), net("SIG", "signal")};
    // With 0.2 mm tracks, the gap is the difference in y less 0.2. +12V and +24V are both 0.3 mm
    // from +48V, but only +12V is reported against it: 36 V lies between those two and just 24 V
    // between the others.
    b.traces = {trace(0, "+48V", {{0, 0}, {10, 0}}, 0.2),     trace(0, "+12V", {{0, 0.5}, {10, 0.5}}, 0.2),
                trace(0, "+24V", {{0, -0.5}, {10, -0.5}}, 0.2), trace(0, "SIG", {{0, -0.7}, {10, -0.7}}, 0.2),
                trace(31, "SIG", {{0, 0.2}, {10, 0.2}}, 0.2)};  // another layer: never compared
    auto f = check(r, b);
    ASSERT_EQ(codes(f), (std::vector<std::string>{"ipc: clearance below the voltage's", "ipc: clearance below the voltage's"}));
    EXPECT_EQ(f[0].level, Severity::Blocker);
    EXPECT_EQ(f[0].subject, "net:+12V");
    EXPECT_EQ(f[0].text,
              "+12V and +48V are 0.300 mm apart at (0.0, 0.0); 0.600 mm is the least for the voltage between them — "
              "IPC-2221B Table 6-1, column B2 (outer, uncoated, sea level to 3050 m), 36 V peak between them");
    EXPECT_EQ(f[0].fix,
              "move the copper apart, or set_requirement voltage_v if the potential is different from what its name "
              "says");
    EXPECT_EQ(f[1].subject, "net:+48V");
    // A net without a stated voltage counts as 0 V, so the full 48 V is taken between this pair.
    EXPECT_EQ(f[1].text,
              "+48V and SIG are 0.500 mm apart at (0.0, 0.0); 0.600 mm is the least for the voltage between them — "
              "IPC-2221B Table 6-1, column B2 (outer, uncoated, sea level to 3050 m), 48 V peak between them (SIG "
              "taken at ground: its voltage is not stated)");

    // Stated voltages replace the names'; a coat takes the B4 column; a pair of two high-voltage
    // nets is reported once.
    r.requirements["SIG"].hasVoltage = true;
    r.requirements["SIG"].voltageV = 40;
    r.requirements["+24V"].hasVoltage = true;
    // The sign matters: 48 - (-110) = 158 V to +48V and 40 - (-110) = 150 V to SIG. SIG at 40 V is
    // now only 8 V from +48V, so that pair drops out. So does +12V with +48V, whose 0.3 mm is
    // enough for 36 V under a coat.
    r.requirements["+24V"].voltageV = -110;
    r.stack.coated = true;
    auto g = check(r, b);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].text,
              "+24V and +48V are 0.300 mm apart at (0.0, 0.0); 0.400 mm is the least for the voltage between them — "
              "IPC-2221B Table 6-1, column B4 (outer, permanent polymer coating), 158 V peak between them");
    // The centrelines are 0.2 mm apart and the tracks 0.2 mm wide, so their edges meet and the
    // distance prints as 0.000.
    EXPECT_EQ(g[1].text.substr(0, 66), "+24V and SIG are 0.000 mm apart at (0.0, -0.5); 0.400 mm is the le");

    // Only copper within 15 mm is compared, however high the voltage.
    Board far;
    far.nets = {net("HV", "supply")};
    r.requirements["HV"].hasVoltage = true;
    r.requirements["HV"].voltageV = 5000;  // 25 mm on outer layers
    // Distances run from edge to edge: 20.3 - 0.2 = 20.1 mm is past the search limit, while the 14
    // mm position below gives 13.8 mm and is found.
    far.traces = {trace(0, "HV", {{0, 0}, {0, 1}}, 0.2), trace(0, "X", {{20.3, 0}, {20.3, 1}}, 0.2)};
    EXPECT_TRUE(check(r, far).empty());
    far.traces[1] = trace(0, "X", {{14, 0}, {14, 1}}, 0.2);
    EXPECT_EQ(check(r, far).size(), 1u);
}

// A via and a through-hole pad of +48V, 0.5 mm round outside and 1.4 mm inside (a pad stack), and
// SIG on In1.Cu half the inner layers' least clearance from the inner copper: too near there,
// though far enough from the outer copper.
TEST(PcbRulesCheck, ClearanceBelowTheVoltageFromAStacksInnerCopper) {
    // The required clearance is taken from the table function, not written as a number, and the
    // geometry below is built from it.
    const double need = AIPcbIpc::clearanceForVoltage(48, AIPcbIpc::B1).value;
    ASSERT_GT(need, 0);
    // The track lies 0.45 + need / 2 from the 0.5 mm outer copper. That exceeds need only while
    // need is under 0.9; beyond this the outer size would also be too near and the test would
    // prove nothing about the inner one.
    ASSERT_LT(need, 0.9);
    Board::Via via;
    via.net = "+48V";
    via.size = 0.5;
    via.layerSizes = {{AIPcbMetrics::kInnerLayers, 1.4}};
    Pad pad;
    pad.name = "1";
    pad.net = "+48V";
    pad.shape = "circle";
    pad.width = pad.height = 0.5;
    pad.throughHole = true;
    pad.drill = 0.3;
    Pad::LayerSize inner;
    inner.layer = AIPcbMetrics::kInnerLayers;
    inner.width = inner.height = 1.4;
    inner.shape = "circle";
    pad.layerSizes = {inner};
    Part part;
    part.ref = "J1";
    part.pads = {pad};
    // Inner radius 0.7, half the track's width 0.1, then half the required clearance.
    const double y = 0.7 + 0.1 + need / 2;
    for (const bool byPad : {false, true}) {
        SCOPED_TRACE(byPad ? "pad" : "via");
        Board b = boardWithLayers(4);
        b.nets = {net("+48V", "supply"), net("SIG", "signal")};
        // The via and the pad are tried on separate boards so that neither can hide a failure of
        // the other.
        if (byPad)
            b.parts = {part};
        else
            b.vias = {via};
        b.traces = {trace(1, "SIG", {{-5, y}, {5, y}}, 0.2)};
        const auto f = withCode(check(Rules{}, b), "ipc: clearance below the voltage's");
        ASSERT_EQ(f.size(), 1u);
        // The distance quoted has to be need / 2. Measuring from the outer diameter would give a
        // figure 0.45 mm larger.
        EXPECT_EQ(f[0].text.rfind("+48V and SIG are " + AIText::fixedStream(need / 2, 3) + " mm apart", 0), 0u)
            << f[0].text;
    }
}

TEST(PcbRulesCheck, ClearanceBoundaryAndPairLimit) {
    Rules r;
    Board b;
    b.nets = {net("+48V", "supply")};
    // A is 0.5995 mm from +48V and passes within the tolerance on 0.6 mm; B is 0.5982 mm away and
    // does not.
    b.traces = {trace(0, "+48V", {{0, 0}, {10, 0}}, 0.2), trace(0, "A", {{0, 0.7995}, {10, 0.7995}}, 0.2),
                trace(0, "B", {{0, -0.7982}, {10, -0.7982}}, 0.2)};
    auto f = check(r, b);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].text.substr(0, 30), "+48V and B are 0.598 mm apart ");

    // Pads and vias are copper too; thirteen offending nets give twelve findings.
    Board many;
    many.nets = {net("+60V", "supply")};
    many.traces = {trace(0, "+60V", {{0, 0}, {100, 0}}, 0.2)};
    for (int i = 0; i < 13; ++i) {
        // The leading zero makes text order equal number order, so the twelve findings kept are
        // S00 to S11 and S12 is the one dropped.
        const std::string n = "S" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        if (i % 2)
            many.vias.push_back(via(i * 5.0, 0.5, n, 0.6, 0.3));
        else
            many.parts.push_back(part("R" + std::to_string(i), i * 5.0, 0.5, {pad("1", n, 0, 0, 0.5, 0.5)}));
    }
    auto m = check(r, many);
    auto clear = withCode(m, "ipc: clearance below the voltage's");
    ASSERT_EQ(clear.size(), 12u);
    // The pad's lower edge is at 0.5 - 0.25 = 0.25 mm; less the track's 0.1 mm half width, 0.15 mm
    // remains.
    EXPECT_EQ(clear[0].text.substr(0, 40), "+60V and S00 are 0.150 mm apart at (0.0,");
    EXPECT_EQ(clear[11].text.substr(0, 12), "+60V and S11");
}

TEST(PcbRulesCheck, ImpedanceOffTarget) {
    Rules r;
    r.requirements["CLK"].impedanceOhm = 50;
    Board b;
    b.traces = {trace(0, "CLK", {{0, 0}, {1, 0}}, 0.3),   // 53.6 ohm: inside 10%
                trace(31, "CLK", {{0, 1}, {0.5, 1}}, 0.2), // 66.1 ohm
                trace(0, "CLK", {{0, 2}, {5, 2}}, 0.15),   // 74.5 ohm, the worst
                trace(1, "CLK", {{0, 3}, {5, 3}}, 0.05)};  // inner: not measured
    EXPECT_TRUE(check(r, b).empty());  // no stack-up stated
    // Impedance is judged only once the stack-up is stated, since the result depends on the
    // distance to the plane.
    r.stack.stated = true;
    r.stack.outerToPlaneMm = 0.2;
    auto f = check(r, b);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].code, "ipc: impedance off target");
    // The limits are 45 and 55 ohm, so two tracks count. The bottom one is included although it is
    // only 0.5 mm long: this rule does not skip short tracks as the current rule does.
    EXPECT_EQ(f[0].text,
              "2 track(s) of CLK are not 50 ohm (+/-10%): the worst is 74.5 ohm on this stack-up (IPC-2141A surface "
              "microstrip)");
    EXPECT_EQ(f[0].fix, "route it again at its class width");
}

TEST(PcbRulesCheck, LandsBelowTheDesign) {
    Rules r;
    Board b;
    b.vias = {via(1, 2, "GND", 0.6, 0.3)};
    EXPECT_TRUE(check(r, b).empty());  // class 2, level B: 0.55 mm
    // Class 3 adds a 0.05 mm ring on both sides: 0.3 + 0.1 + 0.25 = 0.65 mm, and the 0.6 mm via
    // that just passed now fails.
    r.ipcClass = 3;
    auto f = check(r, b);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].level, Severity::Blocker);
    EXPECT_EQ(f[0].subject, "ipc:lands");
    EXPECT_EQ(f[0].text,
              "1 land(s) smaller than IPC-2221B 9.1.1 designs for class 3, level B; the worst GND via at (1.0, 2.0): "
              "0.600 mm land on a 0.300 mm hole, 0.650 mm by design — IPC-2221B 9.1.1: land = hole 0.300 + 2 x ring "
              "0.050 (IPC-6012 class 3, external annular ring (acceptance)) + allowance 0.250 (IPC-2221B 9.1.1 "
              "standard fabrication allowance, producibility level B)");
    EXPECT_EQ(f[0].fix, "grow the land (a larger via), or a fab that drills tighter (a higher level)");

    r.ipcClass = 1;
    // A land is judged by its smaller side: 0.9 mm against 0.8 + 0.25 = 1.05 mm, short by 0.15 mm.
    Pad th = pad("1", "VIN", 0, 0, 1.0, 0.9);
    th.throughHole = true;
    th.drill = 0.8;
    // A slot is judged along and across. Across, 1.2 mm is enough for 1.05 mm; along, 2.0 mm falls
    // 0.25 mm short of 2.25 mm, which makes it the worst of the two lands.
    Pad slot = pad("2", "VIN", 3, 0, 1.2, 2.0);
    slot.throughHole = true;
    slot.drill = 0.8;
    slot.slotWidth = 0.8;
    slot.slotHeight = 2.0;
    b.parts = {part("J1", 10, 10, {th, slot})};
    b.vias.clear();
    auto g = check(r, b);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].level, Severity::Warning);
    EXPECT_EQ(g[0].text.rfind("2 land(s) smaller than IPC-2221B 9.1.1 designs for class 1, level B; the worst J1.2 (slot, "
                              "along): 2.000 mm land on a 2.000 mm hole, 2.250 mm by design — IPC-2221B 9.1.1: land = "
                              "hole 2.000",
                              0),
              0u)
        << g[0].text;
    const std::string tail = " (class 2 accepts the breakout this risks)";
    EXPECT_EQ(g[0].text.substr(g[0].text.size() - tail.size()), tail);
    // f still holds the class 3 findings from before the switch to class 1.
    EXPECT_EQ(f[0].text.find(tail), std::string::npos);  // class 3 has no such remark
}

TEST(PcbRulesCheck, CourtyardsBelowTheExcess) {
    auto withCourtyard = [](const std::string& ref, double rotation) {
        // Turned by 90 degrees, this 0.6 x 2.0 mm pad reaches 1.0 mm sideways and 0.3 mm up and
        // down, exactly 0.25 mm inside the courtyard on every side.
        Part p = part(ref, 0, 0, {pad("1", "A", 0, 0, 0.6, 2.0)});
        p.pads[0].rotation = rotation;
        p.hasCourtyard = true;
        p.courtyardX1 = -1.25;
        p.courtyardY1 = -0.55;
        p.courtyardX2 = 1.25;
        p.courtyardY2 = 0.55;
        return p;
    };
    Rules r;
    Board b;
    // Three ways of turning the pad on its side must give the same box. Rounding in the rotation
    // may not push a margin of exactly 0.25 mm under the limit.
    for (double rot : {90.0, 270.0, -90.0}) b.parts.push_back(withCourtyard("R1", rot));  // margins 0.25
    EXPECT_TRUE(check(r, b).empty());
    // At 45 and 135 degrees the pad reaches (1.0 + 0.3) x 0.707 = 0.92 mm up and down, past the
    // courtyard's 0.55 mm. The margin is then printed as 0.00 rather than as a negative number,
    // and with both parts equal the first in the list is named.
    b.parts = {withCourtyard("R2", 90), withCourtyard("R3", 45), withCourtyard("R4", 135)};
    auto f = check(r, b);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].code, "ipc: courtyard below IPC-7351B");
    EXPECT_EQ(f[0].subject, "ipc:courtyards");
    EXPECT_EQ(f[0].text,
              "2 part(s) have a courtyard closer to their pads than 0.25 mm, the first R3 (0.00 mm beyond its pads) — "
              "IPC-7351B courtyard excess, density level N (nominal)");
    // Parts left out of courtyard tests, and drawings, are not judged.
    b.parts[1].courtyardCounts = false;
    b.parts[2].graphic = true;
    EXPECT_TRUE(check(r, b).empty());

    Part touching = withCourtyard("R5", 90);
    // Only one side is moved in. The other three keep their 0.25 mm, so the smallest margin
    // decides.
    touching.courtyardY1 = -0.3;  // the pad's edge
    b.parts = {touching};
    auto t = check(r, b);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_NE(t[0].text.find("the first R5 (0.00 mm beyond its pads)"), std::string::npos);
    // Density L asks for less excess than N, but a courtyard touching the pad is still too close.
    r.ipcDensity = 'L';
    EXPECT_FALSE(check(r, b).empty());  // 0 + 0.02 < 0.1
}

/*
 * Checks placement, copper and net measures on small boards whose answers can be worked out by
 * hand, then on random boards against plain double loops. The hand-built tests change one Board
 * step by step, so an expectation depends on the edits above it. Pair lists are compared with
 * their order, which follows the order of the parts on the board. The reference functions borrow
 * the library's polygon and gap helpers, so for overlaps and shorts the random test checks which
 * pairs are picked, not the geometry itself; crossings are solved independently.
 */
#include "board/pcb_metrics.h"
#include "board/pcb_metrics_detail.h"

#include "support/builders.h"
#include "support/rng.h"

#include <gtest/gtest.h>

#include <limits>

using namespace AIPcbMetrics;
using BvTest::fitBox;
using BvTest::pad;
using BvTest::part;

namespace {

Board boardWithOutline(double w, double h) {
    Board b;
    b.hasOutline = true;
    b.outlineMaxX = w;
    b.outlineMaxY = h;
    return b;
}

// Twelve drilled pads without a net stand in two columns at x = 19 and x = -19, with y running
// from -11 to 11 in steps of 2, inside a 40 mm square courtyard. The overlap test counts on this
// being taken for a carrier.
Part carrier(const std::string& ref, double x, double y) {
    Part m = part(ref, x, y, -20, -20, 20, 20);
    for (int i = 0; i < 12; ++i) {
        Pad q = pad(std::to_string(i + 1), "", i % 2 ? -19 : 19, -11 + 2 * i, 1.7, 1.7);
        q.throughHole = true;
        q.drill = 1;
        m.pads.push_back(q);
    }
    return m;
}

} // namespace

TEST(PlacementChecks, OverlapsSkipCarriersGraphicsAndSameNetPads) {
    Board b;
    b.parts.push_back(carrier("M1", 20, 20));
    b.parts.push_back(part("R1", 20, 20, -1, -0.5, 1, 0.5)); // under the carrier
    Part logo = part("G1", 20, 20, -2, -2, 2, 2);
    logo.graphic = true;
    b.parts.push_back(logo);
    // R1 ends at x = 21 and R2 begins at 20.99. A gap of 0 reports the pair; a gap of -0.02
    // forgives overlaps of up to 0.02 mm and drops it.
    b.parts.push_back(part("R2", 20.99 + 1, 20, -1, -0.5, 1, 0.5)); // overlaps R1 by 0.01
    EXPECT_EQ(overlappingParts(b, 0), (std::vector<RefPair>{{"R1", "R2"}}));
    EXPECT_TRUE(overlappingParts(b, -0.02).empty());
    EXPECT_EQ(partsUnderCarriers(b), (std::vector<RefPair>{{"M1", "R1"}, {"M1", "G1"}, {"M1", "R2"}}));

    // Without courtyards only pads of different nets decide.
    Board p;
    Part a = part("A", 0, 0, -2, -2, 2, 2), c = part("C", 1, 0, -2, -2, 2, 2);
    // One part whose courtyard does not count is enough to switch the pair to comparing pads.
    a.courtyardCounts = false;
    a.pads = {pad("1", "GND", 0, 0, 1, 1)};
    // C stands at x = 1 and its pad at -1, so the two pads lie exactly on each other at the
    // origin.
    c.pads = {pad("1", "GND", -1, 0, 1, 1)};
    p.parts = {a, c};
    EXPECT_TRUE(overlappingParts(p, 0).empty());
    // A pad without a net shares none with the other pad, so the same geometry is now a clash.
    p.parts[1].pads[0].net = "";
    EXPECT_EQ(overlappingParts(p, 0), (std::vector<RefPair>{{"A", "C"}}));
    p.parts[1].pads.clear();
    EXPECT_TRUE(overlappingParts(p, 0).empty());
}

TEST(PlacementChecks, GraphicsOverParts) {
    Board b;
    Part logo = part("G1", 10, 10, 0, 0, 0, 0);
    logo.graphic = true;
    logo.hasCourtyard = false;
    logo.hasDrawing = true;
    // The drawing covers x from 7 to 13 and y from 9 to 11, which takes in R1 at 11.5 to 12.5.
    // Turned by 90 degrees it covers x from 9 to 11 and misses R1.
    logo.drawingX1 = -3;
    logo.drawingY1 = -1;
    logo.drawingX2 = 3;
    logo.drawingY2 = 1;
    b.parts = {logo, part("R1", 12, 10, -0.5, -0.5, 0.5, 0.5), part("R2", 20, 10, -0.5, -0.5, 0.5, 0.5)};
    EXPECT_EQ(graphicsOverParts(b), (std::vector<RefPair>{{"G1", "R1"}}));
    b.parts[0].rotation = 90; // the drawing turns with the graphic
    EXPECT_TRUE(graphicsOverParts(b).empty());
}

TEST(PlacementChecks, EdgeMeasures) {
    Board b = boardWithOutline(50, 50);
    // The body runs from x = -2 to 4 while the pads sit at x = 2 and 3, so J1 overhangs but is not
    // outside.
    Part j = part("J1", 1, 25, -3, -2, 3, 2); // body overhangs the left edge
    j.pads = {pad("1", "A", 1, 0, 1, 1), pad("2", "B", 2, 0, 1, 1)};
    // R1 crosses the right edge by 0.5 mm. Although its pad is on the board, it counts as outside
    // until overhangRefs names it.
    Part r = part("R1", 49.5, 10, -1, -0.5, 1, 0.5);
    r.pads = {pad("1", "A", -0.7, 0, 0.5, 0.5)};
    Part inside = part("R2", 25, 25, -1, -0.5, 1, 0.5);
    b.parts = {j, r, inside};
    EXPECT_EQ(partsOutsideBoard(b), std::vector<std::string>{"R1"});
    EXPECT_EQ(partsOverhangingEdge(b), std::vector<std::string>{"J1"});
    b.overhangRefs.insert("R1");
    EXPECT_TRUE(partsOutsideBoard(b).empty());
    EXPECT_EQ(partsOverhangingEdge(b), (std::vector<std::string>{"J1", "R1"}));
    // The pad now spans x from -1.1 to -0.1. J1 moves from one list to the other, so a part is
    // reported as outside or as overhanging, not both.
    b.parts[0].pads[0].dx = -1.6; // a pad leaves the board
    EXPECT_EQ(partsOutsideBoard(b), std::vector<std::string>{"J1"});
    EXPECT_EQ(partsOverhangingEdge(b), std::vector<std::string>{"R1"});
    b.hasOutline = false;
    EXPECT_TRUE(partsOutsideBoard(b).empty());
    EXPECT_TRUE(partsOverhangingEdge(b).empty());
    EXPECT_TRUE(partsOutsideBoard(Board{}).empty());
}

TEST(PlacementChecks, MountingHolesAndDrills) {
    Board b = boardWithOutline(50, 50);
    Part h = part("H1", 3, 3, -3.5, -3.5, 3.5, 3.5, 90); // courtyard crosses the edge
    h.footprint = "MountingHole_3.2mm";
    Pad hole = pad("1", "", 0.5, 0, 6, 6, "circle");
    hole.throughHole = true;
    hole.drill = 3.2;
    hole.shapeDx = 9; // copper offset plays no part
    h.pads = {hole};
    b.parts = {h};
    const std::vector<AIBoardDefinition::PartDrill> drills = mountingDrills(b);
    ASSERT_EQ(drills.size(), 1u);
    EXPECT_EQ(drills[0].ref, "H1");
    EXPECT_NEAR(drills[0].at.x, 3, 1e-9);
    EXPECT_NEAR(drills[0].at.y, 3.5, 1e-9);
    EXPECT_EQ(drills[0].diameterMm, 3.2);
    // The courtyard reaches to -0.5, yet a part with a mounting drill is not reported for that;
    // once the slot removes the drill, the same part is outside.
    EXPECT_TRUE(partsOutsideBoard(b).empty());
    b.parts[0].pads[0].slotWidth = 1; // a slotted hole is no drill
    EXPECT_TRUE(mountingDrills(b).empty());
    EXPECT_EQ(partsOutsideBoard(b), std::vector<std::string>{"H1"});
}

TEST(PlacementChecks, RoomFromSmallerPackages) {
    Board b;
    for (int i = 1; i <= 3; ++i) b.parts.push_back(part("R" + std::to_string(i), 0, 0, 0, 0, 3, 1));
    for (Part& p : b.parts) p.footprint = "R_0805_2012Metric";
    Part u = part("U1", 0, 0, 0, 0, 10, 10);
    u.footprint = "QFN-48";
    Part j = part("J1", 0, 0, 0, 0, 20, 20);
    j.footprint = "Conn_01x10";
    Part k = part("U2", 0, 0, 0, 0, 5, 5);
    k.footprint = "SOIC-8";
    b.parts.push_back(u);
    b.parts.push_back(j);
    b.parts.push_back(k);
    EXPECT_EQ(roomFromSmallerPackages(b, {}), "");
    // U2 given twice counts as two parts without room but adds its 5 x 5 mm only once. J1 has the
    // largest area, 400 mm2, and stays out of the list as a connector.
    EXPECT_EQ(roomFromSmallerPackages(b, {"U2", "U2"}),
              "2 part(s) found no room (25 mm2 of courtyard). 3 chip part(s) larger than 0402 take 9 mm2; as 0402, "
              "where the value and rating exist in it, about 6 mm2 \xE2\x80\x94 3 mm2 freed. Largest parts that are not "
              "connectors: U1 (QFN-48, 100 mm2), U2 (SOIC-8, 25 mm2). Smaller packages are a BOM change: ask for them "
              "in the design chat, then Update PCB and lay out again.");
    // A footprint used on nine parts is never listed; a digit next to the code keeps it from counting.
    Board many;
    for (int i = 0; i < 9; ++i) {
        Part p = part("C" + std::to_string(i), 0, 0, 0, 0, 4, 4);
        p.footprint = "Pkg_10805";
        many.parts.push_back(p);
    }
    // X names no part on the board: it is counted but adds no area.
    EXPECT_EQ(roomFromSmallerPackages(many, {"X"}),
              "1 part(s) found no room (0 mm2 of courtyard). Smaller packages are a BOM change: ask for them in the "
              "design chat, then Update PCB and lay out again.");
}

TEST(CopperChecks, PadShortsRules) {
    Board b;
    Part a, c;
    a.ref = "U1";
    c.ref = "U2";
    a.pads = {pad("1", "A", 0, 0, 1, 1, "circle")};
    // Circles of 1 mm with centres 1.00005 apart leave a gap of 0.00005 mm, within the 1e-4 that
    // still counts as touching; at 1.001 the gap is 0.001 and the pads are apart.
    c.pads = {pad("1", "B", 1.00005, 0, 1, 1, "circle")};
    b.parts = {a, c};
    ASSERT_EQ(padShorts(b, {}).size(), 1u);
    const PadShort s = padShorts(b, {})[0];
    EXPECT_EQ(s.a, "U1.1");
    EXPECT_EQ(s.b, "U2.1");
    EXPECT_EQ(s.netA, "A");
    EXPECT_EQ(s.netB, "B");
    EXPECT_TRUE(padShorts(b, {"U2"}).empty());
    EXPECT_TRUE(padShorts(b, {"U1"}).empty());
    b.parts[1].pads[0].dx = 1.001;
    EXPECT_TRUE(padShorts(b, {}).empty());
    b.parts[1].pads[0].dx = 0.5;
    b.parts[1].layer = 31;
    EXPECT_TRUE(padShorts(b, {}).empty()); // opposite sides
    // One through pad is enough for the two to meet although their parts sit on opposite sides.
    b.parts[1].pads[0].throughHole = true;
    EXPECT_EQ(padShorts(b, {}).size(), 1u);
    b.parts[1].pads[0].width = 0;
    EXPECT_TRUE(padShorts(b, {}).empty());

    // Through pads 1 mm outside and 2 mm apart whose stacks make them 3 mm on the inner layers of
    // a 4-layer board: they meet there; on a board of 2 layers, nowhere.
    for (const int layers : {4, 2}) {
        Board t;
        t.copperLayers = layers;
        t.parts = {a, c};
        t.parts[1].pads[0].dx = 2;
        for (Part& p : t.parts) {
            p.pads[0].throughHole = true;
            p.pads[0].layerSizes = {{kInnerLayers, 3, 3, "circle"}};
        }
        EXPECT_EQ(padShorts(t, {}).size(), layers == 4 ? 1u : 0u) << layers;
    }
    // The width comes back first, otherwise it alone would keep the list empty and the net rules
    // below would go untested.
    b.parts[1].pads[0].width = 1;
    b.parts[1].pads[0].net = "";
    EXPECT_TRUE(padShorts(b, {}).empty());
    b.parts[1].pads[0].net = "A";
    EXPECT_TRUE(padShorts(b, {}).empty());
    b.parts.pop_back();
    b.parts[0].pads.push_back(pad("2", "B", 0.5, 0, 1, 1)); // pads of one part never compare
    EXPECT_TRUE(padShorts(b, {}).empty());
}

TEST(CopperChecks, DeadIslandsCutoutsAndLayerRoles) {
    Zone z;
    EXPECT_EQ(deadIslands(z, {}), 0);
    // The third outline has two points and encloses nothing, so it is left out: two islands, not
    // three.
    z.islands = {{{{0, 0}, {4, 0}, {4, 4}}, {}}, {{{10, 10}, {14, 10}, {14, 14}}, {}}, {{{0, 0}, {9, 9}}, {}}};
    EXPECT_EQ(deadIslands(z, {}), 2);
    EXPECT_EQ(deadIslands(z, {{4, 4}}), 1); // box bounds included
    EXPECT_EQ(deadIslands(z, {{4, 4}, {12, 11}}), 0);

    Board b;
    const Cutout cut{"slot", {{10, 10}, {20, 10}, {20, 20}, {10, 20}}};
    EXPECT_EQ(copperToCutout(b, cut), -1);
    EXPECT_EQ(score(b).cutoutClearance, -1);
    // Distance is taken from the trace's points, not from the line between them or its width: (0,
    // 15) is 10 from the slot, (15, 15) is 5 inside it, so 5 is the result.
    b.traces.push_back({0, "A", {{0, 15}, {15, 15}}, 0.2, -1}); // a point inside measures to the edge
    EXPECT_DOUBLE_EQ(copperToCutout(b, cut), 5);
    b.traces.push_back({0, "A", {{20, 25}}, 0.2, -1});
    EXPECT_DOUBLE_EQ(copperToCutout(b, cut), 5);
    b.traces.push_back({0, "A", {{25, 20}}, 0.2, -1});
    Zone plane;
    plane.layer = 1;
    // The corner (10, 21) is 1 mm from the slot's edge at y = 20, so zone copper counts as well as
    // traces.
    plane.islands = {{{{10, 21}, {30, 21}, {30, 30}}, {}}};
    b.zones.push_back(plane);
    EXPECT_DOUBLE_EQ(copperToCutout(b, cut), 1);
    EXPECT_EQ(copperToCutout(b, Cutout{}), -1);
    // The cutout without points measures -1, and the score must skip it, since a plain minimum
    // would return that -1.
    b.cutouts = {cut, Cutout{}};
    EXPECT_DOUBLE_EQ(score(b).cutoutClearance, 1);

    EXPECT_EQ(layerRole(b, 0), "signal");
    EXPECT_EQ(layerRole(b, 1), "plane");
    EXPECT_EQ(layerRole(b, 2), "unused");
    b.traces[0].layer = 1;
    EXPECT_EQ(layerRole(b, 1), "plane + signal");
}

TEST(BoardScore, LinksCrossingsAndCounts) {
    Board b;
    EXPECT_EQ(score(b).hostCount, -1);
    EXPECT_EQ(score(b).linkCount, 0);
    b.hostCount = 7;
    // Both A links and B pass through (2, 2). The A links share a net and do not count against
    // each other, which leaves two crossings; C merely starts where the first A ends, at (4, 4).
    b.links = {{0, 0, 4, 4, "A", "", ""}, {0, 4, 4, 0, "B", "", ""}, {0, 3.5, 4, 0.5, "A", "", ""},
               {4, 4, 8, 0, "C", "", ""}};
    const Score s = score(b);
    EXPECT_EQ(s.linkCount, 4);
    EXPECT_NEAR(s.wireMm, 3 * std::sqrt(32.0) + 5, 1e-12);
    EXPECT_EQ(s.crossings, 2); // the X of A and B, and B with the second A; C only touches
    EXPECT_EQ(s.hostCount, 7);
    // All three share one spot. The graphic is left out of both counts, so R1 and R2 make the one
    // overlap and R1 alone has status 0.
    b.parts = {part("R1", 0, 0, 0, 0, 1, 1), part("R2", 0, 0, 0, 0, 1, 1), part("G", 0, 0, 0, 0, 1, 1)};
    b.parts[1].status = 3;
    b.parts[2].graphic = true;
    b.traces = {{0, "A", {{0, 0}, {3, 4}, {3, 5}}, 0.2, 1}, {0, "A", {{9, 9}}, 0.2, 2}};
    const Score t = score(b);
    EXPECT_EQ(t.zeroStatus, 1);
    EXPECT_EQ(t.overlaps, 1);
    EXPECT_DOUBLE_EQ(t.routedMm, 6);
}

TEST(NetSummaries, CopperPerNet) {
    Board b;
    // The trace of width 0 adds its 5 mm to the length and is counted as unsized, but takes no
    // part in the smallest width or the resistance. The trace without a net is dropped.
    b.traces = {{0, "A", {{0, 0}, {10, 0}}, 0.2, -1},
                {0, "A", {{0, 0}, {0, 5}}, 0, -1},
                {0, "A", {{0, 0}, {0, 5}}, 0.1, -1},
                {0, "", {{0, 0}, {5, 0}}, 0.1, -1},
                {0, "B", {{1, 1}}, 0.3, -1}};
    Board::Via v;
    v.net = "A";
    Board::Via dry;
    dry.net = "C";
    // A via without a drill is counted but adds no resistance, so net C stays at 0.
    dry.drill = 0;
    b.vias = {v, dry};
    const auto nets = netCopper(b, 0.035, 1.6, 0.025);
    ASSERT_EQ(nets.size(), 3u);
    const NetCopper& a = nets.at("A");
    EXPECT_DOUBLE_EQ(a.lengthMm, 20);
    EXPECT_DOUBLE_EQ(a.minWidthMm, 0.1);
    EXPECT_EQ(a.unsized, 1);
    EXPECT_EQ(a.viaCount, 1);
    // Resistivity times length over cross-section, in metres: 10 mm at 0.2 mm width and 5 mm at
    // 0.1 mm both give about 0.0246 ohm.
    const double track = 10e-3 * 1.72e-8 / (0.035e-3 * 0.2e-3) + 5e-3 * 1.72e-8 / (0.035e-3 * 0.1e-3);
    // The barrel counts as a 0.025 mm plating rolled out to the hole's circumference, pi times
    // 0.3, over 1.6 mm of board: about 0.0012 ohm.
    const double via = 1.6e-3 * 1.72e-8 / (0.025e-3 * 0.3e-3 * 3.141592653589793);
    EXPECT_NEAR(a.resistance, track + via, 1e-12);
    EXPECT_NEAR(10e-3 * 1.72e-8 / (0.035e-3 * 0.2e-3), 0.0246, 1e-4);
    EXPECT_EQ(nets.at("B").lengthMm, 0);
    EXPECT_EQ(nets.at("C").viaCount, 1);
    EXPECT_EQ(nets.at("C").resistance, 0);
}

TEST(NetSummaries, MergesAndTheirText) {
    Board b;
    Part u;
    u.ref = "U1";
    for (int i = 1; i <= 6; ++i) u.pads.push_back(pad(std::to_string(i), "N1", 0, 0, 1, 1));
    u.pads.push_back(pad("7", "N2", 0, 0, 1, 1));
    u.pads.push_back(pad("8", "N2", 0, 0, 1, 1));
    u.pads.push_back(pad("1", "N1", 0, 0, 1, 1)); // the same pin key again
    b.parts = {u};
    // U1:8 has an empty design net, which does not count as a second one for N2.
    const std::map<std::string, std::string> pins = {{"U1:1", "VCC"}, {"U1:2", "VCC"}, {"U1:3", "VCC"}, {"U1:4", "VCC"},
                                                     {"U1:5", "VCC"}, {"U1:6", "VBUS"}, {"U1:7", "X"},  {"U1:8", ""}};
    const std::vector<NetMerge> m = netMerges(b, pins);
    ASSERT_EQ(m.size(), 1u); // N2 has one design net only
    EXPECT_EQ(m[0].net, "N1");
    EXPECT_EQ(m[0].designNets.at("VCC").size(), 5u);
    EXPECT_EQ(describe(m, 5), "the board's net N1 joins VBUS (U1:6) and VCC (U1:1, U1:2, U1:3, +2)\n");
    const std::vector<NetMerge> three = {m[0], m[0], m[0]};
    // The second argument limits the merges written out; the rest is summed up in a last line,
    // even when the limit is 0.
    EXPECT_EQ(describe(three, 1), "the board's net N1 joins VBUS (U1:6) and VCC (U1:1, U1:2, U1:3, +2)\n+2 more\n");
    EXPECT_EQ(describe(three, 0), "+3 more\n");
    EXPECT_EQ(describe({}, 3), "");
}

// ---- random boards against plain all-pairs references -----------------------------

namespace {

// Parts are placed over 0 to 40 while the outline spans 2 to 38, so some can leave the board. One
// generator feeds the whole board, so an added or removed draw changes whatever follows it under
// the same seed.
Board randomBoard(BvTest::Rng& rng, int parts) {
    static const char* nets[] = {"", "GND", "A", "B", "C"};
    static const char* shapes[] = {"rect", "circle", "oval", "roundrect"};
    Board b;
    b.hasOutline = true;
    b.outlineMinX = 2;
    b.outlineMinY = 2;
    b.outlineMaxX = 38;
    b.outlineMaxY = 38;
    for (int i = 0; i < parts; ++i) {
        const double w = rng.uniform(0.5, 4), h = rng.uniform(0.5, 4);
        static const double rots[] = {0, 90, 180, 270, 30, -45};
        Part p = part("P" + std::to_string(i), rng.uniform(0, 40), rng.uniform(0, 40), -w / 2, -h / 2, w / 2, h / 2,
                      rots[rng.below(6)]);
        p.layer = rng.chance(0.8) ? 0 : 31;
        p.courtyardCounts = rng.chance(0.7);
        p.graphic = rng.chance(0.05);
        p.status = rng.below(2);
        const int pads = rng.below(4);
        for (int k = 0; k < pads; ++k) {
            const double s = rng.uniform(0.2, 1.2);
            Pad q = pad(std::to_string(k + 1), nets[rng.below(5)], rng.uniform(-w / 2, w / 2), rng.uniform(-h / 2, h / 2),
                        s, rng.chance(0.5) ? s : rng.uniform(0.2, 1.2), shapes[rng.below(4)]);
            if (q.shape == "circle") q.height = q.width;
            q.rotation = rng.chance(0.3) ? 45 : 0;
            q.throughHole = rng.chance(0.2);
            q.otherSide = rng.chance(0.1);
            p.pads.push_back(q);
        }
        fitBox(p);
        b.parts.push_back(p);
    }
    for (int i = 0; i < parts; ++i)
        b.links.push_back({rng.uniform(0, 40), rng.uniform(0, 40), rng.uniform(0, 40), rng.uniform(0, 40),
                           nets[1 + rng.below(4)], "", ""});
    return b;
}

// Walks the pairs with i < j, which fixes the order the library's list has to match.
std::vector<RefPair> overlapsReference(const Board& b, double gap) {
    std::vector<RefPair> out;
    for (std::size_t i = 0; i < b.parts.size(); ++i)
        for (std::size_t j = i + 1; j < b.parts.size(); ++j) {
            const Part &x = b.parts[i], &y = b.parts[j];
            // Only a carrier against a non-carrier is passed over; two carriers are still
            // compared.
            if (isCarrier(x) != isCarrier(y) || x.graphic || y.graphic || x.layer != y.layer) continue;
            // The bare boxes must overlap before the gap plays a part, so two parts with boxes 0.1
            // mm apart are no pair even for a gap of 0.3.
            if (!(x.minX < y.maxX && y.minX < x.maxX && x.minY < y.maxY && y.minY < x.maxY)) continue;
            bool clash = false;
            if (x.courtyardCounts && y.courtyardCounts) {
                clash = courtyardsClash(x, y, gap);
            } else {
                // A pad without a net clashes with whatever pad it meets; only pads sharing a
                // named net are let through.
                for (const Pad& p : x.pads)
                    for (const Pad& q : y.pads)
                        if ((p.net.empty() || p.net != q.net) &&
                            detail::convexClash(detail::padPoly(x, p), detail::padPoly(y, q), gap))
                            clash = true;
            }
            if (clash) out.emplace_back(x.ref, y.ref);
        }
    return out;
}

std::vector<PadShort> shortsReference(const Board& b, const std::set<std::string>& leaveOut) {
    std::vector<PadShort> out;
    for (std::size_t i = 0; i < b.parts.size(); ++i)
        for (std::size_t j = i + 1; j < b.parts.size(); ++j) {
            const Part &x = b.parts[i], &y = b.parts[j];
            if (x.graphic || y.graphic || leaveOut.count(x.ref) || leaveOut.count(y.ref)) continue;
            for (const Pad& p : x.pads)
                for (const Pad& q : y.pads) {
                    // Unlike in the overlap rule, a pad without a net makes no short.
                    if (p.net.empty() || q.net.empty() || p.net == q.net || p.width <= 0 || q.width <= 0) continue;
                    // Asking both pads about layer 0 tells whether they are on the same side: two
                    // yes or two no answers match, and a through pad meets either side.
                    const bool sameSide = p.throughHole || q.throughHole || padOnLayer(x, p, 0) == padOnLayer(y, q, 0);
                    if (sameSide && padGap(x, p, y, q) <= 1e-4)
                        out.push_back({x.ref + "." + p.name, y.ref + "." + q.name, p.net, q.net});
                }
        }
    return out;
}

int crossingsReference(const Board& b) {
    int n = 0;
    for (std::size_t i = 0; i < b.links.size(); ++i)
        for (std::size_t j = i + 1; j < b.links.size(); ++j) {
            const Link &l = b.links[i], &m = b.links[j];
            if (l.net == m.net) continue;
            // Solve l(s) = m(t) for s, t strictly inside (0, 1).
            const double dx1 = l.x2 - l.x1, dy1 = l.y2 - l.y1, dx2 = m.x2 - m.x1, dy2 = m.y2 - m.y1;
            // Zero for parallel links, which are passed over. For (0, 0)-(4, 4) against (0, 4)-(4,
            // 0) it is 4 * -4 - 4 * 4 = -32, and s and t both come to -16 / -32 = 0.5.
            const double den = dx1 * dy2 - dy1 * dx2;
            if (den == 0) continue;
            const double s = ((m.x1 - l.x1) * dy2 - (m.y1 - l.y1) * dx2) / den;
            const double t = ((m.x1 - l.x1) * dy1 - (m.y1 - l.y1) * dx1) / den;
            // Strict bounds keep links that merely share an end point from counting.
            if (s > 0 && s < 1 && t > 0 && t < 1) ++n;
        }
    return n;
}

bool sameShorts(const std::vector<PadShort>& a, const std::vector<PadShort>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].a != b[i].a || a[i].b != b[i].b || a[i].netA != b[i].netA || a[i].netB != b[i].netB) return false;
    return true;
}

} // namespace

TEST(BoardScore, RandomBoardsMatchAllPairsReferences) {
    BvTest::Rng rng(11);
    std::size_t overlaps = 0, shorts = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const Board b = randomBoard(rng, 60);
        // The score's overlap count is compared with this list further down, so both have to use
        // the same -0.02.
        const auto ov = overlappingParts(b, -0.02);
        EXPECT_EQ(ov, overlapsReference(b, -0.02)) << "trial " << trial;
        EXPECT_EQ(overlappingParts(b, 0.3), overlapsReference(b, 0.3)) << "trial " << trial;
        std::set<std::string> leave;
        if (trial % 3 == 0) leave = {"P1", "P7"};
        const auto ps = padShorts(b, leave);
        EXPECT_TRUE(sameShorts(ps, shortsReference(b, leave))) << "trial " << trial;
        const Score s = score(b);
        EXPECT_EQ(s.crossings, crossingsReference(b)) << "trial " << trial;
        EXPECT_EQ(s.overlaps, static_cast<int>(ov.size()));
        EXPECT_EQ(s.outside, static_cast<int>(partsOutsideBoard(b).size()));
        overlaps += ov.size();
        shorts += ps.size();
    }
    // Two empty results would match as well, so these totals make sure that the boards held real
    // overlaps and shorts.
    EXPECT_GT(overlaps, 100u);
    EXPECT_GT(shorts, 20u);
}

// Ordered comparisons with NaN are false, so U1 at x = NaN drops out of the overlaps. Links with a
// NaN or infinite end are still counted but cross nothing. The calls with a discarded result only
// have to return.
TEST(BoardScore, NonFiniteGeometryDoesNotBreakTheMeasures) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    Board b = boardWithOutline(50, 50);
    Part p = part("U1", nan, 5, -1, -1, 1, 1);
    p.pads = {pad("1", "A", 0, 0, 1, 1)};
    p.courtyardPolygons = {{{0, 0}, {nan, 1}, {1, 1}, {1, 0}}};
    Part q = part("U2", 5, 5, -1, -1, 1, 1);
    q.pads = {pad("1", "B", inf, 0, 1, 1, "circle")};
    q.minX = -inf;
    b.parts = {p, q, part("U3", 5, 5, -1, -1, 1, 1)};
    b.links = {{nan, 0, 1, 1, "A", "", ""}, {0, 0, inf, 1, "B", "", ""}};
    b.traces = {{0, "A", {{nan, 0}, {1, inf}}, 0.2, -1}};
    b.cutouts = {{"c", {{10, 10}, {20, 10}, {nan, 20}}}};
    const Score s = score(b);
    EXPECT_EQ(s.linkCount, 2);
    EXPECT_EQ(s.crossings, 0);
    EXPECT_EQ(s.overlaps, 1); // U2 and U3
    (void)padShorts(b, {});
    (void)partsOverhangingEdge(b);
    (void)graphicsOverParts(b);
    EXPECT_EQ(netCopper(b, 0.035, 1.6, 0.025).size(), 1u);
}

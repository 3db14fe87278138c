/*
 * Runs AIPcbVias::plan over small boards built with the copper fixture and checks the vias, stubs,
 * findings and summary it returns. Most tests switch on one family of vias at a time (thermal,
 * current, fanout, stitch or fence), so that a count or position can be traced to a single rule.
 * Boards are often copied and altered in one respect, then planned again for comparison. The last
 * two tests also hand the plan to the route checker as if it were a routed result, so that planner
 * and checker must agree on what is legal.
 */
#include "layout/via_plan.h"

#include <gtest/gtest.h>

#include <cmath>

#include "layout/copper_fixture.h"
#include "board/text.h"
#include "layout/plane_plan.h"
#include "route/route_checker.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_ipc.h"
#include "support/findings.h"

using namespace CopperFixture;
using AIBoardDefinition::Severity;

namespace {

// The arguments are positional booleans in the order thermal, current, fanout, stitch, fence.
// Options not set here keep their defaults, so a test that needs another limit sets it through the
// rules.
AIPcbVias::Options only(bool thermal, bool current, bool fanout, bool stitch, bool fence) {
    AIPcbVias::Options o;
    o.thermal = thermal;
    o.current = current;
    o.fanout = fanout;
    o.stitch = stitch;
    o.fence = fence;
    return o;
}

// With no outline given, the plan falls back on the board's own box: the fence test below finds
// its vias along the sides of a 50 by 40 mm board.
const AIBoardDefinition::Definition kNoOutline;
const AIPcbIntent::Intent kNoIntent;

// A QFN of `side` mm with an exposed ground pad of `ep` mm and eight signal pads round it.
AIPcbMetrics::Part& qfn(AIPcbMetrics::Board& b, const std::string& ref, double x, double y, double ep, double side) {
    // The exposed pad goes in first. All offsets are from the part's centre, so the part's x and y
    // are also the centre of the thermal array.
    std::vector<AIPcbMetrics::Pad> pads = {BvTest::pad("EP", "GND", 0, 0, ep, ep)};
    const double h = side / 2;
    // Two pads on each side, 1 mm either side of the middle, with their centres on the body's
    // edge. Each has a net of its own, so the exposed pad is the part's one ground pad.
    const double at[8][2] = {{-h, -1}, {-h, 1}, {h, -1}, {h, 1}, {-1, -h}, {1, -h}, {-1, h}, {1, h}};
    for (int i = 0; i < 8; ++i)
        pads.push_back(BvTest::pad(std::to_string(i + 1), "S" + std::to_string(i + 1), at[i][0], at[i][1], 0.4, 0.4));
    return addPart(b, ref, x, y, pads);
}

// Ground is on inner layer 1 alone. That is enough for a thermal via to have somewhere to go, but
// stitching and the fence need ground on two layers.
const AIPcbRules::Rules kGndPlane = rules({layer(0, 0), layer(1, 1, {"GND"}), layer(31, 0)});

} // namespace

TEST(ViaPlan, ThermalArrayOfNineAndTheCapOf25) {
    AIPcbMetrics::Board b = board();
    b.nets = {{"GND", "ground", "", 0, 0}};
    qfn(b, "U1", 20, 20, 3.0, 5.0);
    const auto p = AIPcbVias::plan(b, kNoOutline, kGndPlane, nullptr, kNoIntent, only(true, false, false, false, false));
    ASSERT_EQ(p.vias.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        // The 3 mm pad at (20, 20) takes a 3 by 3 grid at 1 mm pitch, from 19 to 21 on both axes.
        // The order is fixed too, x running fastest: via 5 has 5 % 3 = 2 and 5 / 3 = 1, so it is
        // at (21, 20).
        EXPECT_NEAR(p.vias[i].x, 19 + i % 3, 1e-9);
        EXPECT_NEAR(p.vias[i].y, 19 + i / 3, 1e-9);
        EXPECT_EQ(p.vias[i].viaText, "thermal");
        EXPECT_DOUBLE_EQ(p.vias[i].size, 0.6);
        EXPECT_DOUBLE_EQ(p.vias[i].drill, 0.3);
        EXPECT_EQ(p.vias[i].fromLayer, 0);
        // The plane is on layer 1, yet the via runs from layer 0 to layer 31: planned vias go
        // through the whole board.
        EXPECT_EQ(p.vias[i].toLayer, 31);
        EXPECT_EQ(p.vias[i].id, -1);
    }
    EXPECT_EQ(p.summary, "9 via(s) planned (9 thermal). No surface pad needs a via to a plane.");
    EXPECT_EQ(AIPcbVias::describe(p), p.summary + "\n");

    AIPcbMetrics::Board big = board();
    big.nets = b.nets;
    // At the 1 mm pitch seen above, a 10 mm pad has room for far more than 25 vias, so the count
    // here comes from the cap and not from the pad's size.
    qfn(big, "U1", 20, 20, 10.0, 12.0);
    EXPECT_EQ(AIPcbVias::plan(big, kNoOutline, kGndPlane, nullptr, kNoIntent, only(true, false, false, false, false))
                  .vias.size(),
              25u);

    // A fab that cannot drill the small array via: the class via instead.
    AIPcbRules::Rules fine = kGndPlane;
    fine.classes = {AIPcbRules::NetClass{"Default", 0.25, 0.2, 0.8, 0.4}};
    // The least drill of 0.35 mm lies between the array via's 0.3 and the class via's 0.4, so the
    // first is ruled out and the second still allowed.
    fine.fab.drillMm = 0.35;
    const auto q = AIPcbVias::plan(b, kNoOutline, fine, nullptr, kNoIntent, only(true, false, false, false, false));
    ASSERT_FALSE(q.vias.empty());
    EXPECT_DOUBLE_EQ(q.vias[0].size, 0.8);
    EXPECT_DOUBLE_EQ(q.vias[0].drill, 0.4);
}

TEST(ViaPlan, ThermalPadWithNowhereToGo) {
    AIPcbMetrics::Board b = board();
    b.nets = {{"GND", "ground", "", 0, 0}};
    qfn(b, "U1", 20, 20, 3.0, 5.0);
    // GND is poured on layer 0, the side the pad itself is on. A via there would reach no other
    // ground copper, so the pour does not count as a destination.
    const auto r = rules({layer(0, 0, {}, "GND"), layer(31, 0)});
    // Fanout is on as well, to show that the same pad is not reported a second time as an unserved
    // plane pad.
    const auto p = AIPcbVias::plan(b, kNoOutline, r, nullptr, kNoIntent, only(true, false, true, false, false));
    EXPECT_TRUE(p.vias.empty());
    ASSERT_EQ(p.findings.size(), 1u);
    EXPECT_EQ(p.findings[0].code, "vias: thermal pad with nowhere to go");
    EXPECT_EQ(p.findings[0].level, Severity::Note);
    EXPECT_EQ(p.findings[0].subject, "U1.EP");
    EXPECT_EQ(p.findings[0].text, "U1's exposed pad (GND) has no plane or pour on another layer for thermal vias to reach");
    EXPECT_EQ(p.findings[0].fix, "pour GND on the other side");
    EXPECT_EQ(AIPcbVias::describe(p), p.summary + "\n  NOTE: " + p.findings[0].text + " — " + p.findings[0].fix + "\n");
}

TEST(ViaPlan, FanoutOfPlanePadsAndSharing) {
    AIPcbMetrics::Board b = board();
    const auto r = rules({layer(0, 0), layer(1, 1, {"P3V3"}), layer(31, 0)});
    // A tall pad below its part's centre: the first site 1.01 mm straight down.
    addPart(b, "U2", 30, 20, {BvTest::pad("1", "P3V3", 0, 1, 0.6, 1.2), BvTest::pad("2", "S", 0, -1, 0.6, 1.2)});
    const auto p = AIPcbVias::plan(b, kNoOutline, r, nullptr, kNoIntent, only(false, false, true, false, false));
    ASSERT_EQ(p.vias.size(), 1u);
    EXPECT_NEAR(p.vias[0].x, 30, 1e-9);
    // The pad's centre is at y = 21. Its half height of 0.6 and the via's radius of 0.3 take up
    // 0.9 of the 1.01 mm, leaving 0.11 mm between pad and via copper. The site lies on the side
    // away from the part's centre, clear of pad 2.
    EXPECT_NEAR(p.vias[0].y, 22.01, 1e-9);
    EXPECT_EQ(p.vias[0].viaText, "fanout");
    ASSERT_EQ(p.stubs.size(), 1u);
    EXPECT_EQ(p.stubs[0].layer, 0);
    EXPECT_DOUBLE_EQ(p.stubs[0].width, 0.25);
    // Pad 2 is on S, which has no plane, so it is left out of both numbers.
    EXPECT_EQ(p.summary, "1 via(s) planned (1 fanout). 1 of 1 plane pad(s) reach a via.");

    // A class narrower than the fab makes: the stub at the fab's least width.
    AIPcbRules::Rules narrow = r;
    narrow.classes = {AIPcbRules::NetClass{"Default", 0.1, 0.2, 0.6, 0.3}};
    narrow.fab.trackMm = 0.125;
    const auto n = AIPcbVias::plan(b, kNoOutline, narrow, nullptr, kNoIntent, only(false, false, true, false, false));
    ASSERT_EQ(n.stubs.size(), 1u);
    EXPECT_DOUBLE_EQ(n.stubs[0].width, 0.125);

    // A board via of the net within reach serves the pad by a stub.
    AIPcbMetrics::Board shared = b;
    AIPcbMetrics::Board::Via v;
    // From the pad's centre at (30, 21) this via is 1.2 mm across and 1.2 mm down, so a single 45
    // degree stub joins them.
    v.x = 31.2;
    v.y = 22.2;
    v.net = "P3V3";
    shared.vias.push_back(v);
    const auto q = AIPcbVias::plan(shared, kNoOutline, r, nullptr, kNoIntent, only(false, false, true, false, false));
    EXPECT_TRUE(q.vias.empty());
    EXPECT_EQ(q.stubs.size(), 1u);
    EXPECT_EQ(q.summary, "0 via(s) planned. 1 of 1 plane pad(s) reach a via (1 sharing one).");

    // Walled in by another net: unserved.
    AIPcbMetrics::Board walled = b;
    AIPcbMetrics::Board::CopperShape wall;
    wall.layer = 0;
    wall.net = "S";
    // The ring surrounds the pad by about 4 mm on every side, well beyond the 1 mm search, so each
    // site in reach falls on copper of another net.
    wall.ring = {{26, 17}, {34, 17}, {34, 25}, {26, 25}};
    wall.filled = true;
    walled.copperShapes.push_back(wall);
    const auto u = AIPcbVias::plan(walled, kNoOutline, r, nullptr, kNoIntent, only(false, false, true, false, false));
    EXPECT_EQ(u.unservedPads, (std::vector<std::string>{"U2.1 (P3V3)"}));
    ASSERT_EQ(BvTest::codes(u.findings), (std::vector<std::string>{"vias: unserved plane pad"}));
    EXPECT_EQ(u.findings[0].text, "1 pad(s) on a plane net have no legal via within 1.00 mm: U2.1 (P3V3)");

    // Off, no pad counts.
    const auto off = AIPcbVias::plan(b, kNoOutline, r, nullptr, kNoIntent, only(false, false, false, true, true));
    // The pad is still on a plane net. The count belongs to the fanout step and stays 0 when that
    // step does not run.
    EXPECT_EQ(off.planePads, 0);
    EXPECT_EQ(off.summary, "0 via(s) planned. No surface pad needs a via to a plane.");
}

TEST(ViaPlan, SplitRailPadsWithoutAnIslandAreLeftToTracks) {
    AIPcbMetrics::Board b = board();
    const auto r = rules({layer(0, 0), layer(1, 1, {"P3V3", "P5V"}), layer(31, 0)});
    for (int i = 0; i < 6; ++i) addPad(b, "U" + std::to_string(i + 1), "P3V3", 5 + 4 * i, 5);
    addPad(b, "C1", "P5V", 30, 30); // stands apart: no island
    // The plane plan has to be made first and passed in, since it holds the regions that tell
    // which parts of the split layer belong to which rail.
    const auto planes = AIPcbPlanes::plan(b, kNoOutline, r, {});
    const auto p = AIPcbVias::plan(b, kNoOutline, r, &planes, kNoIntent, only(false, false, true, false, false));
    EXPECT_EQ(p.islandlessPads, 1);
    // C1's pad is counted apart and not among the plane pads, so the summary can say 6 of 6 and
    // the pad is not taken for a failed fanout.
    EXPECT_EQ(p.planePads, 6);
    EXPECT_EQ(p.summary, "6 via(s) planned (6 fanout). 6 of 6 plane pad(s) reach a via. 1 pad(s) of a split's smaller rail "
                         "have no island near them: the router joins them by track.");
}

TEST(ViaPlan, CurrentFieldShortAtLevelsTwoAndOne) {
    // The current one via carries is taken from the same IPC helper, so the test follows the
    // formula instead of repeating its figures.
    const double per = AIPcbIpc::viaCurrent(0.3, 0.02, 10).value;
    for (int sites : {2, 3}) {
        AIPcbMetrics::Board b = board();
        addPart(b, "Q1", 10, 10, {BvTest::pad("1", "SW", -1, 0, 1, 1), BvTest::pad("2", "SW", 1, 0, 1, 1)});
        // Q2 is on layer 31 and Q1 on layer 0, so SW's current has to cross between the outer
        // layers.
        addPart(b, "Q2", 10, 30, {BvTest::pad("1", "SW", -1, 0, 1, 1), BvTest::pad("2", "SW", 1, 0, 1, 1)}, 31);
        // One 0.6 mm via, then 0.75 mm for each further one, plus 0.01 mm of slack. For two sites
        // x1 is 21.36. The zones are 0.6 mm high, which leaves room for a single row.
        const double x1 = 20 + 0.6 + 0.75 * (sites - 1) + 0.01;
        b.zones = {zone("SW", 0, 20, 20, x1, 20.6), zone("SW", 31, 20, 20, x1, 20.6)};
        auto r = rules({layer(0, 0), layer(31, 0)});
        // A load of 4.5 vias' worth must round up to 5. Two vias carry 2 / 4.5, about 44 percent,
        // and give a blocker; three carry about 67 percent and give a warning.
        r.carried["SW"] = 4.5 * per;
        const auto p = AIPcbVias::plan(b, kNoOutline, r, nullptr, kNoIntent, only(false, true, false, false, false));
        ASSERT_EQ(p.vias.size(), static_cast<std::size_t>(sites));
        EXPECT_EQ(p.vias[0].viaText, "current");
        ASSERT_EQ(p.findings.size(), 1u);
        EXPECT_EQ(p.findings[0].code, "vias: current short");
        EXPECT_EQ(p.findings[0].level, sites == 2 ? Severity::Blocker : Severity::Warning);
        EXPECT_EQ(p.findings[0].subject, "SW");
        EXPECT_EQ(p.findings[0].text, "SW carries the " + AIText::fixedStream(4.5 * per, 0) +
                                          " A stated for it between its outer layers through " + std::to_string(sites) +
                                          " via(s) of 0.30 mm drill: " + AIText::fixedStream(sites * per, 1) +
                                          " A at a 10 C rise (IPC-2221B 6.2); 5 are needed");
        // A rise of 0 everywhere is taken as 10 C and said so.
        r.riseC = 0;
        const auto q = AIPcbVias::plan(b, kNoOutline, r, nullptr, kNoIntent, only(false, true, false, false, false));
        EXPECT_NE(q.findings.at(0).text.find(" A at a 10 C rise (assumed) (IPC-2221B 6.2)"), std::string::npos);
    }
}

TEST(ViaPlan, FenceAlongARectangleAndARotatedRing) {
    AIPcbMetrics::Board b = board();
    b.nets = {{"GND", "ground", "", 0, 0}};
    auto r = rules({layer(0, 0, {}, "GND"), layer(31, 0, {}, "GND")});
    r.fencePitchMm = 5;
    const auto p = AIPcbVias::plan(b, kNoOutline, r, nullptr, kNoIntent, only(false, false, false, false, true));
    // Sites step 5 mm along each side and leave out the corners: 9 on a 50 mm side (5 to 45) and 7
    // on a 40 mm side (5 to 35), so 2 * (9 + 7) = 32.
    ASSERT_EQ(p.vias.size(), 32u);
    EXPECT_NEAR(p.vias[0].x, 5, 1e-9);
    EXPECT_NEAR(p.vias[0].y, 0.8, 1e-9);
    for (const auto& v : p.vias) {
        EXPECT_EQ(v.viaText, "fence");
        EXPECT_NEAR(std::min({v.x, 50 - v.x, v.y, 40 - v.y}), 0.8, 1e-9);
    }
    EXPECT_TRUE(p.findings.empty());

    // The ring is tried in both directions because the inset must point into the board whichever
    // way the outline is wound.
    for (bool reversed : {false, true}) {
        AIBoardDefinition::Definition d;
        d.hasOutline = true;
        d.outline = {{25, 0}, {50, 25}, {25, 50}, {0, 25}};
        if (reversed) std::reverse(d.outline.begin(), d.outline.end());
        AIPcbMetrics::Board sq = board(50, 50);
        sq.nets = b.nets;
        const auto f = AIPcbVias::plan(sq, d, r, nullptr, kNoIntent, only(false, false, false, false, true));
        EXPECT_GT(f.vias.size(), 20u);
        for (const auto& v : f.vias) {
            EXPECT_TRUE(AIBoardDefinition::contains(d, {v.x, v.y}));
            // Inset by d/2 + edge clearance + 0.2 from the edge it follows; nearer a corner the
            // next edge may be closer, but never within the edge rule.
            const double gap = AIBoardDefinition::distanceToRing(d.outline, {v.x, v.y});
            EXPECT_LE(gap, 0.8 + 1e-9);
            // 0.6 is the via's radius of 0.3 plus the edge clearance of 0.3, the least distance
            // the edge rule allows for a via's centre.
            EXPECT_GE(gap, 0.6);
        }
    }
}

TEST(ViaPlan, StitchingKeepsOffViasPartsAndOtherCopper) {
    AIPcbMetrics::Board b = board();
    b.nets = {{"GND", "ground", "", 0, 0}};
    AIPcbMetrics::Board::Via v;
    // This via is of the same net as the stitching but stands 0.5 mm from the grid site (15, 5),
    // so the site is dropped all the same.
    v.x = 15.5;
    v.y = 5;
    v.net = "GND";
    b.vias.push_back(v);
    b.parts.push_back(BvTest::part("U1", 25, 15, -2, -2, 2, 2));
    AIPcbMetrics::Board::Trace t;
    t.net = "S";
    // The track is on the bottom layer, while the ground planes are on layers 1 and 2. A through
    // via would still meet it, so copper on every layer counts.
    t.layer = 31;
    t.width = 0.2;
    t.points = {{30, 25}, {40, 25}};
    b.traces.push_back(t);
    auto r = rules({layer(0, 0), layer(1, 1, {"GND"}), layer(2, 1, {"GND"}), layer(31, 0)});
    r.stitchPitchMm = 10;
    const auto p = AIPcbVias::plan(b, kNoOutline, r, nullptr, kNoIntent, only(false, false, false, true, false));
    // A 10 mm grid starting at 5 gives 5 by 4 = 20 sites on the 50 by 40 board. The via, the
    // part's body and the track each take one away.
    EXPECT_EQ(p.vias.size(), 17u);
    for (const auto& s : p.vias) {
        EXPECT_EQ(s.viaText, "stitch");
        for (const auto& [x, y] : std::vector<std::pair<double, double>>{{15, 5}, {25, 15}, {35, 25}})
            EXPECT_FALSE(std::fabs(s.x - x) < 1e-9 && std::fabs(s.y - y) < 1e-9) << x << "," << y;
    }
    // The pitch is now wider than the board, so no site fits. With ground on two layers that is
    // reported, unlike the case below.
    r.stitchPitchMm = 100;
    const auto none = AIPcbVias::plan(b, kNoOutline, r, nullptr, kNoIntent, only(false, false, false, true, false));
    ASSERT_EQ(none.findings.size(), 1u);
    EXPECT_EQ(none.findings[0].code, "vias: no stitching");
    EXPECT_EQ(none.findings[0].text, "no stitching via found room on a 100.0 mm grid");
    // No ground net on two layers: neither stitching nor fence, and nothing said.
    r.layers = {layer(0, 0), layer(1, 1, {"GND"}), layer(31, 0)};
    r.stitchPitchMm = 10;
    r.fencePitchMm = 5;
    const auto lone = AIPcbVias::plan(b, kNoOutline, r, nullptr, kNoIntent, only(false, false, false, true, true));
    EXPECT_TRUE(lone.vias.empty());
    EXPECT_TRUE(lone.findings.empty());
}

TEST(ViaPlan, ADenseQfnBoardWithAHighVoltageClassPassesTheChecker) {
    AIPcbMetrics::Board b = board(40, 30);
    b.nets = {{"GND", "ground", "", 0, 0}, {"P3V3", "supply", "", 0, 0}, {"MAINS", "signal", "", 0, 0}};
    // A 7 mm QFN: 12 pads a side at 0.5 mm, every third on a plane net, an exposed ground pad.
    std::vector<AIPcbMetrics::Pad> pads = {BvTest::pad("EP", "GND", 0, 0, 5.0, 5.0)};
    // The number runs on across all four sides, so the 48 pads split evenly by n % 3: 16 on GND,
    // 16 on P3V3 and 16 each on a signal net of its own.
    int n = 1;
    for (int sideIdx = 0; sideIdx < 4; ++sideIdx)
        for (int i = 0; i < 12; ++i, ++n) {
            const double along = -2.75 + 0.5 * i;
            const std::string net = n % 3 == 0 ? "GND" : n % 3 == 1 ? "P3V3" : "S" + std::to_string(n);
            // Sides 0 and 1 are the left and right columns, 2 and 3 the two rows. Width and height
            // swap with them so that the 0.8 mm length always points away from the body.
            // Neighbouring pads are 0.25 mm apart, too close for a via between them.
            const bool vertical = sideIdx < 2;
            const double dx = vertical ? (sideIdx == 0 ? -3.4 : 3.4) : along;
            const double dy = vertical ? along : (sideIdx == 2 ? -3.4 : 3.4);
            pads.push_back(BvTest::pad(std::to_string(n), net, dx, dy, vertical ? 0.8 : 0.25, vertical ? 0.25 : 0.8));
        }
    addPart(b, "U1", 15, 15, pads);
    for (int i = 0; i < 4; ++i)
        addPart(b, "C" + std::to_string(i + 1), 8 + 2 * i, 24,
                {BvTest::pad("1", "P3V3", -0.5, 0, 0.6, 0.6), BvTest::pad("2", "GND", 0.5, 0, 0.6, 0.6)});
    AIPcbMetrics::Board::Trace mains;
    mains.net = "MAINS";
    mains.layer = 0;
    mains.width = 1.0;
    mains.points = {{30, 2}, {30, 28}};
    b.traces.push_back(mains);

    auto r = rules({layer(0, 0), layer(1, 1, {"GND"}), layer(2, 1, {"P3V3"}), layer(31, 0, {}, "GND")});
    // HV asks for 2.5 mm of clearance. The mains track's copper ends at x = 29.5, so a 0.6 mm via
    // to its left must have its centre at 26.7 or less.
    r.classes = {AIPcbRules::NetClass{}, AIPcbRules::NetClass{"HV", 1.0, 2.5, 0.8, 0.4}};
    r.assignments["MAINS"] = "HV";
    r.stitchPitchMm = 3;
    r.fencePitchMm = 2;
    AIPcbIntent::Intent intent;
    intent.thermals.push_back({"t1", "U1", 1.5, "", {}});
    const auto p = AIPcbVias::plan(b, kNoOutline, r, nullptr, intent, AIPcbVias::Options{});
    EXPECT_GT(p.vias.size(), 40u);
    EXPECT_GT(p.servedPads, 20);

    // Stubs stand in for routed traces, so the checker judges the plan by itself, before any
    // router has added to it.
    AIPcbRouter::Result result;
    result.traces = p.stubs;
    result.vias = p.vias;
    routecheck::Settings settings;
    // These are the viaText values the planner writes. The two lists have to stay in step if a
    // family is added or renamed.
    settings.viaTags = {"thermal", "current", "fanout", "stitch", "fence"};
    settings.ownPadVias = true;
    const auto report = routecheck::check(b, kNoOutline, r, result, settings);
    EXPECT_TRUE(report.breaches.empty()) << report.text();
    // Every via of the plan is a legal site for a re-run as well.
    EXPECT_TRUE(AIPcbVias::failing(AIPcbVias::applyPlan(b, p), kNoOutline, r).empty());
}

// A stub to a via keeps the edge clearance from the board's edge along its whole length, here
// past the inner corner (5, 10) of a notched board, not only its half width.
TEST(ViaPlan, AStubKeepsTheEdgeClearancePastAnInnerCorner) {
    AIPcbMetrics::Board b = BvTest::notchedBoard();
    addPad(b, "C1", "P3V3", 4.2, 9.1, 0.6, 0.6);
    // A via of the net in the tongue: the stub to it runs 45 degrees 0.141 mm from the corner.
    b.vias.push_back(BvTest::via(6.0, 10.8, "P3V3"));
    // The notch has to be in the definition. With kNoOutline the plan would go by the board's box
    // and could take the notch for board.
    const AIBoardDefinition::Definition def = AIPcbMetrics::withBoardEdge({}, b);
    // The stub's half width of 0.125 mm passes the corner at 0.141 mm, so it is legal with no edge
    // clearance. At 0.3 it would need 0.425 mm, and sharing the via is ruled out.
    for (const double edge : {0.0, 0.3}) {
        SCOPED_TRACE(edge);
        auto r = rules({layer(0, 0), layer(1, 1, {"P3V3"}), layer(31, 0)});
        // The via is about 2.05 mm from the pad's nearest corner, (4.5, 9.4), so the reach is
        // raised above the 1.00 mm seen in the unserved pad finding.
        r.fanoutMaxMm = 2;
        r.fab.edgeMm = edge;
        const auto p = AIPcbVias::plan(b, def, r, nullptr, kNoIntent, only(false, false, true, false, false));
        // The pad is served at both clearances; what changes is whether it shares the board's via
        // or gets a new one.
        EXPECT_EQ(p.servedPads, 1);
        EXPECT_EQ(p.sharingPads, edge > 0 ? 0 : 1); // at 0.3 a via of its own, clear of the corner
        ASSERT_EQ(p.stubs.size(), 1u);
        AIPcbRouter::Result result;
        result.traces = p.stubs;
        result.vias = p.vias;
        routecheck::Settings settings;
        settings.viaTags = {"fanout"};
        const auto report = routecheck::check(b, def, r, result, settings);
        EXPECT_TRUE(report.breaches.empty()) << report.text();
    }
}

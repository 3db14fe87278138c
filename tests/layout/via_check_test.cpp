#include <gtest/gtest.h>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/via_plan.h"
#include "rules/pcb_intent.h"
#include "support/findings.h"

using namespace CopperFixture;
using AIBoardDefinition::Severity;

namespace {

const AIBoardDefinition::Definition kNoOutline;
const AIPcbRules::Rules kRules = rules({layer(0, 0), layer(1, 1, {"GND"}), layer(31, 0)});

using BvTest::via;

} // namespace

TEST(ViaCheck, OneFindingPerCodeWithItsCount) {
    AIPcbMetrics::Board b = board();
    b.traces.push_back(layoutfix::trace("B", {{0, 10}, {50, 10}}, 0.2));
    for (int i = 0; i < 5; ++i) b.vias.push_back(via(5 + 5 * i, 10.5, "A"));
    const auto f = AIPcbVias::check(b, kNoOutline, kRules);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].code, "vias: clearance");
    EXPECT_EQ(f[0].subject, "vias: clearance");
    EXPECT_EQ(f[0].level, Severity::Blocker);
    EXPECT_EQ(f[0].text, "5 times, the first: A via at (5.0, 10.5): within 0.10 mm of a track of B");
    EXPECT_EQ(f[0].fix, "move or resize the via");
    EXPECT_EQ(AIPcbVias::failing(b, kNoOutline, kRules), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

TEST(ViaCheck, LaterViasAreJudgedAgainstEarlierOnes) {
    AIPcbMetrics::Board b = board();
    b.vias = {via(20, 20, "A"), via(20.7, 20, "B"), via(21.4, 20, "C")};
    // The check enters every via, so C fails against B; the failing list leaves B out of the
    // index, so C stands.
    const auto f = AIPcbVias::check(b, kNoOutline, kRules);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].text, "2 times, the first: B via at (20.7, 20.0): within 0.10 mm of a via of A");
    EXPECT_EQ(AIPcbVias::failing(b, kNoOutline, kRules), (std::vector<std::size_t>{1}));
    EXPECT_TRUE(AIPcbVias::failing(board(), kNoOutline, kRules).empty());
}

TEST(ViaCheck, FabMinimaAndEveryCode) {
    AIPcbMetrics::Board b = board(60, 40);
    b.vias = {via(5, 5, "A", 0.56, 0.3),   // exactly the fab's drill and ring: nothing
              via(10, 5, "A", 0.6, 0.29),  // drill below
              via(15, 5, "A", 0.5, 0.3),   // ring below
              via(20, 5, "X", 0.5, 0.3),   // a class built below the ring, at its own size
              via(25, 5, "A"), via(25.5, 5, "A"), // drill walls
              via(30, 5, "A"),             // on a pad of its net
              via(40, 5, "A"),             // in a keepout named as a region
              via(-1, 5, "A")};            // off the board
    addPad(b, "U1", "A", 30, 5, 1, 1);
    AIPcbRules::Rules r = kRules;
    r.classes = {AIPcbRules::NetClass{}, AIPcbRules::NetClass{"Small", 0.2, 0.2, 0.5, 0.3}};
    r.assignments["X"] = "Small";
    AIBoardDefinition::Definition d;
    d.hasOutline = true;
    d.outline = {{0, 0}, {60, 0}, {60, 40}, {0, 40}};
    AIBoardDefinition::Keepout k;
    k.id = "region of the antenna";
    k.ring = {{39, 4}, {41, 4}, {41, 6}, {39, 6}};
    k.noCopper = true;
    d.keepouts.push_back(k);
    const auto f = AIPcbVias::check(b, d, r);
    EXPECT_EQ(BvTest::codes(f), (std::vector<std::string>{"vias: annular ring below fab minimum", "vias: drill below fab minimum",
                                                          "vias: drill walls too close", "vias: via in a pad",
                                                          "vias: via in another rail's region",
                                                          "vias: via off or on the edge"}));
    EXPECT_EQ(f[0].text, "A via at (15.0, 5.0) leaves a 0.100 mm ring; the fab needs 0.130 mm");
    EXPECT_EQ(f[0].level, Severity::Blocker);
    EXPECT_EQ(f[1].text, "A via at (10.0, 5.0) is drilled 0.29 mm; the fab's smallest is 0.30 mm");
    EXPECT_EQ(f[2].text, "A via at (25.5, 5.0): drill walls 0.20 mm from another via's");
    EXPECT_EQ(f[2].level, Severity::Warning);
    EXPECT_EQ(f[3].text, "A via at (30.0, 5.0): on pad U1.1");
    EXPECT_EQ(f[3].fix, "move the via off the pad, or allow vias in pads in the rules");
    EXPECT_EQ(f[4].text, "A via at (40.0, 5.0): in keepout \"region of the antenna\"");
    EXPECT_EQ(f[4].level, Severity::Warning);
    EXPECT_EQ(f[5].text, "A via at (-1.0, 5.0): off the board");
    EXPECT_EQ(f[5].level, Severity::Blocker);
}

TEST(ViaCheck, PlanePadsWithoutAVia) {
    AIPcbMetrics::Board b = board();
    addPad(b, "U1", "GND", 30, 30, 1, 1);
    addPad(b, "U2", "GND", 10, 30, 1, 1);
    auto f = AIPcbVias::check(b, kNoOutline, kRules);
    ASSERT_EQ(BvTest::codes(f), (std::vector<std::string>{"vias: unserved plane pad"}));
    EXPECT_EQ(f[0].text, "2 surface pad(s) of a plane net have no via within reach, the first U1.1 (GND)");
    EXPECT_EQ(f[0].level, Severity::Warning);
    // A via within reach, a track from the pad, or a zone of the net on the pad's layer serves.
    b.vias.push_back(via(31.8, 30, "GND"));
    AIPcbMetrics::Zone z;
    z.net = "GND";
    z.layer = 0;
    b.zones.push_back(z);
    EXPECT_TRUE(AIPcbVias::check(b, kNoOutline, kRules).empty());
    b.zones[0].layer = 31;
    b.traces.push_back(layoutfix::trace("GND", {{10.55, 30}, {15, 30}}, 0.2));
    EXPECT_TRUE(AIPcbVias::check(b, kNoOutline, kRules).empty());
}

TEST(ViaCheck, CurrentViasInTheirOwnPadStandOnARerun) {
    AIPcbMetrics::Board b = board();
    addPart(b, "U1", 10, 10, {BvTest::pad("1", "SW", -1, 0, 1, 1), BvTest::pad("2", "SW", 1, 0, 1, 1)});
    addPart(b, "U2", 10, 30, {BvTest::pad("1", "SW", -1, 0, 1, 1), BvTest::pad("2", "SW", 1, 0, 1, 1)}, 31);
    addPad(b, "J1", "SW", 30, 20, 4, 4);
    AIPcbMetrics::Zone top;
    top.net = "SW";
    top.layer = 0;
    top.outline = {{28, 18}, {32, 18}, {32, 22}, {28, 22}};
    AIPcbMetrics::Zone bottom = top;
    bottom.layer = 31;
    b.zones = {top, bottom};
    auto r = rules({layer(0, 0), layer(31, 0)});
    r.carried["SW"] = 6;
    AIPcbVias::Options o;
    o.fanout = o.thermal = o.stitch = o.fence = false;
    const auto p = AIPcbVias::plan(b, kNoOutline, r, nullptr, AIPcbIntent::Intent{}, o);
    ASSERT_GE(p.vias.size(), 2u);
    const auto applied = AIPcbVias::applyPlan(b, p);
    EXPECT_EQ(applied.vias.size(), b.vias.size() + p.vias.size());
    EXPECT_TRUE(AIPcbVias::failing(applied, kNoOutline, r).empty());
    std::atomic<bool> stop{true};
    const auto f = AIPcbVias::check(applied, kNoOutline, r, &stop);
    EXPECT_EQ(BvTest::codes(f), (std::vector<std::string>{"vias: current not judged"}));
    // The same vias without their purpose stand in a pad.
    AIPcbMetrics::Board plain = applied;
    for (auto& v : plain.vias) v.viaText.clear();
    EXPECT_EQ(AIPcbVias::failing(plain, kNoOutline, r).size(), p.vias.size());
}

// A rule area on the bottom that bars vias holds the vias that pass the bottom: a through via,
// not one from the top to the first inner layer; one that bars pours alone holds none.
TEST(ViaCheck, RuleAreasHoldTheViasThroughTheirLayer) {
    AIPcbMetrics::Board b = board();
    AIPcbMetrics::Board::Keepout area;
    area.layer = 31;
    area.ring = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    area.barsVias = true;
    AIPcbMetrics::Board::Keepout pours = area;
    pours.barsVias = false;
    pours.barsPours = true;
    pours.ring = {{30, 10}, {40, 10}, {40, 20}, {30, 20}};
    b.keepouts = {area, pours};
    // In it, its copper over its side, from the top to layer 1 in it, in the other, clear of it.
    b.vias = {via(15, 15, "A"), via(20.2, 12, "A"), via(12, 12, "B"), via(35, 15, "A"), via(20.4, 18, "A")};
    b.vias[2].toLayer = 1;
    EXPECT_EQ(AIPcbVias::failing(b, kNoOutline, kRules), (std::vector<std::size_t>{0, 1}));
    const auto f = AIPcbVias::check(b, kNoOutline, kRules);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].text, "2 times, the first: A via at (15.0, 15.0): in a rule area that bars vias");
}

// The copper a pad stack gives each layer, of a via and of a pad of a part on the back, met
// where it lies: a via 1.4 mm inside 0.5 mm from a track on In1.Cu, and a via by the corner of a
// pad whose F.Cu copper is a 2.4 mm square (its own form) and B.Cu a 1.6 mm circle; beside each,
// the same copper clear of it.
TEST(ViaCheck, EachLayersCopperOfAStackIsMet) {
    const AIPcbRules::Rules r = rules({layer(0, 0), layer(1, 0), layer(2, 0), layer(31, 0)});
    AIPcbMetrics::Board b = board();
    b.copperLayers = 4;
    b.traces.push_back(layoutfix::trace("B", {{0, 10}, {50, 10}}, 0.2));
    b.traces.back().layer = 1;
    AIPcbMetrics::Pad square = BvTest::pad("1", "B", 0, 0, 2.4, 2.4);
    square.throughHole = true;
    square.drill = 0.8;
    square.layerSizes = {{31, 1.6, 1.6, "circle"}};
    addPart(b, "U1", 30, 25, {square}, AIPcbMetrics::kBottomLayer);
    // Inside, by the track and clear of it; by the square's corner, by the circle alone.
    b.vias = {via(10, 10.6, "A", 0.5), via(20, 11.1, "A", 0.5), via(31.5, 26.5, "A", 0.5), via(30, 27.3, "A", 0.5)};
    for (std::size_t k : {0u, 1u}) b.vias[k].layerSizes = {{AIPcbMetrics::kInnerLayers, 1.4}};
    EXPECT_EQ(AIPcbVias::failing(b, kNoOutline, r), (std::vector<std::size_t>{0, 2}));
}

#include "layout/pcb_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/pcb_layout_detail.h"
#include "place/placer.h"
#include "support/builders.h"
#include "support/rng.h"

using AIPcbMetrics::Board;
using namespace CopperFixture;
using AIBoardDefinition::Severity;

namespace {

Board::Trace trace(int layer, const std::string& net, std::vector<AIPcbMetrics::Point> points, int id = -1,
                   double width = 0.2) {
    Board::Trace t;
    t.layer = layer;
    t.net = net;
    t.points = std::move(points);
    t.width = width;
    t.id = id;
    return t;
}

Board::Via via(double x, double y, const std::string& net, int id = -1, int from = 0, int to = 31) {
    Board::Via v;
    v.x = x;
    v.y = y;
    v.net = net;
    v.size = 0.6;
    v.fromLayer = from;
    v.toLayer = to;
    v.id = id;
    return v;
}

const AIPcbRules::Rules kRules;

// Position of the first piece of track `t`.
std::size_t firstPiece(const AIPcbLayout::CopperIndex& index, std::size_t t) {
    for (std::size_t s = 0; s < index.segs.size(); ++s)
        if (index.segs[s].trace == t) return s;
    return index.segs.size();
}

TEST(CopperIndex, TouchesTable) {
    Board b = board();
    addPart(b, "P1", 10, 10, {BvTest::pad("1", "A", 0, 0, 1, 1, "custom")}); // box 9.5..10.5
    b.traces.push_back(trace(0, "A", {{10.5, 12}, {10.5, 20}}, -1, 0)); // 0: starts off the pad's box
    b.traces.push_back(trace(0, "Z", {{30, 30}, {35, 30}}));           // 1: alone
    b.traces.push_back(trace(15, "V", {{40, 10}, {45, 10}}));          // 2: inner layer, via at its start
    b.traces.push_back(trace(31, "W", {{40, 20}, {45, 20}}));          // 3: bottom, via 0-1 at its start
    b.traces.push_back(trace(0, "H", {{10, 10}, {10, 5}, {15, 5}}));   // 4: hangs from nothing but a corner
    b.traces.push_back(trace(0, "S", {{20, 30}, {25, 30}}));           // 5: a piece near another
    b.traces.push_back(trace(0, "S", {{25.15, 30.1}, {25.15, 35}}));   // 6
    b.vias.push_back(via(40, 10, "V"));
    b.vias.push_back(via(40, 20, "W", -1, 0, 1));
    AIPcbRules::Rules thin;
    AIPcbRules::NetClass c;
    c.trackMm = 0;
    thin.classes = {c};
    AIPcbLayout::CopperIndex index = AIPcbLayout::indexCopper(b, thin);
    AIPcbLayout::StrandMarks marks;
    marks.segs.assign(index.segs.size(), 0);
    marks.vias.assign(b.vias.size(), 0);
    auto both = [&](std::size_t s, bool strict, double x, double y) {
        const bool a = AIPcbLayout::touches(index, marks, s, strict, x, y);
        EXPECT_EQ(a, AIPcbLayout::detail::touchesLinear(index, marks, s, strict, x, y));
        return a;
    };
    const std::size_t s0 = firstPiece(index, 0);
    EXPECT_FALSE(both(s0, false, 10.5, 12));    // h = 0, 1.5 mm off the box
    EXPECT_TRUE(both(s0, false, 10.5, 10.5));   // exactly on the box's corner, h = 0
    const std::size_t s1 = firstPiece(index, 1);
    EXPECT_FALSE(both(s1, false, 30, 30));
    EXPECT_FALSE(both(s1, false, 35, 30));
    EXPECT_TRUE(AIPcbLayout::CopperIndex::of(index.padsByNet, "Z").empty());
    EXPECT_TRUE(AIPcbLayout::CopperIndex::of(index.viasByNet, "nothing").empty());
    EXPECT_TRUE(AIPcbLayout::CopperIndex::of(index.zonesByNet, "nothing").empty());
    EXPECT_TRUE(both(firstPiece(index, 2), false, 40, 10));  // via 0..31 holds an inner layer
    EXPECT_FALSE(both(firstPiece(index, 3), false, 40, 20)); // via 0..1 does not hold layer 31
    // The corner of a two-piece track is anchored while both pieces stand.
    const std::size_t h0 = firstPiece(index, 4);
    EXPECT_TRUE(both(h0, false, 10, 5));
    EXPECT_TRUE(both(h0 + 1, false, 10, 5));
    EXPECT_FALSE(both(h0 + 1, false, 15, 5));
    marks.segs[h0 + 1] = 1;
    EXPECT_FALSE(both(h0, false, 10, 5));
    marks.segs[h0 + 1] = 0;
    // Strict contact: within the piece's own width of the other piece, not on its copper.
    const std::size_t p5 = firstPiece(index, 5);
    EXPECT_TRUE(both(p5, false, 25, 30));
    EXPECT_FALSE(both(p5, true, 25, 30));
    // A pad of a part that does not count anchors nothing.
    marks.moving = {0};
    EXPECT_FALSE(both(s0, false, 10.5, 10.5));
}

TEST(CopperIndex, ZonesAndPadsComplete) {
    Board b = board();
    addPad(b, "P1", "A", 10, 10);
    b.zones.push_back(zone("A", 0, 20, 0, 30, 10));
    b.zones.push_back(zone("A", 0, 0, 0, 0, 0));
    b.zones.back().outline.resize(2);
    b.traces.push_back(trace(0, "A", {{10, 10}, {25, 5}}));
    AIPcbLayout::CopperIndex index = AIPcbLayout::indexCopper(b, kRules);
    EXPECT_EQ(index.zonesByNet.at("A").size(), 1u);
    EXPECT_TRUE(index.padsComplete);
    AIPcbLayout::StrandMarks marks;
    marks.segs.assign(1, 0);
    marks.vias.clear();
    EXPECT_TRUE(AIPcbLayout::touches(index, marks, 0, true, 25, 5));
    b.parts.push_back(BvTest::part("U9", 40, 30, -1, -1, 1, 1));
    b.parts.back().status = 8; // the host counts pads the board does not list
    EXPECT_FALSE(AIPcbLayout::indexCopper(b, kRules).padsComplete);
    b.parts.back().status = 0;
    EXPECT_TRUE(AIPcbLayout::indexCopper(b, kRules).padsComplete);
}

TEST(TakeUp, NoCopperGivesCopiesAndEmptyRecords) {
    Board b = board();
    addPad(b, "R1", "A", 10, 10);
    Board moved = b;
    moved.parts[0].x += 5;
    AIPcbLayout::TakenUp t;
    t.trackMm = 9;
    const Board out = AIPcbLayout::takeUpStranded(b, moved, kRules, t, nullptr);
    EXPECT_EQ(out.parts[0].x, moved.parts[0].x);
    EXPECT_EQ(t.trackMm, 0);
    EXPECT_EQ(t.partsMoved, 1);
    AIPcbLayout::TakenUp f;
    AIPcbLayout::takeUpFailing(b, {}, kRules, f, nullptr);
    EXPECT_TRUE(f.traces.empty() && f.vias.empty());
    EXPECT_TRUE(AIPcbLayout::strandCosts(b, kRules).empty());
}

// Copper with coordinates that are infinite, NaN or farther apart than the largest double:
// every entry point answers, the passes leave that copper alone, finite copper is still taken
// up, and the layout run warns about what is not finite.
TEST(TakeUp, CopperThatIsNotFiniteIsPassedOver) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<AIPcbMetrics::Point> points;
        double viaX;
        bool finite;
    };
    const Case cases[] = {
        {"to +inf", {{9.25, 10}, {inf, 10}}, 30, false},
        {"from -inf", {{-inf, 10}, {9.25, 10}}, 30, false},
        {"NaN", {{9.25, 10}, {9.25, nan}}, 30, false},
        {"huge apart", {{-1e308, 10}, {1.7e308, 10}}, 30, true},
        {"huge via", {{9.25, 10}, {9.25, 1e308}}, -1.5e308, true},
        {"via at inf", {{30, 30}, {35, 30}}, inf, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board b = board();
        addPad(b, "R1", "A", 9, 10);
        addPad(b, "R2", "A", 40, 10);
        b.traces.push_back(trace(0, "A", {{9, 10}, {20, 10}}));
        b.traces.push_back(trace(0, "A", c.points));
        b.vias.push_back(via(c.viaX, 10, "A"));
        Board moved = b;
        moved.parts[0].x += 5;
        AIPcbLayout::TakenUp t;
        Board out;
        ASSERT_NO_THROW(out = AIPcbLayout::takeUpStranded(b, moved, kRules, t, nullptr));
        ASSERT_FALSE(t.traces.empty());
        EXPECT_EQ(t.traces[0].points, b.traces[0].points);
        if (!c.finite) {
            EXPECT_EQ(t.traces.size(), 1u);
            EXPECT_EQ(out.traces.size(), 1u);
            EXPECT_EQ(out.vias.size(), 1u);
        }
        ASSERT_NO_THROW(AIPcbLayout::strandCosts(b, kRules));
        EXPECT_NO_THROW(AIPcbLayout::takeUpFailing(b, {}, kRules, t, nullptr));
        AIPcbLayout::Proposal p;
        ASSERT_NO_THROW(p = AIPcbLayout::run(b, {}, {}, kRules, {}, layoutfix::parsedOptions({{"stages", "place"}}), {}));
        const bool warned = std::any_of(p.checks.begin(), p.checks.end(), [](const AIBoardDefinition::Finding& f) {
            return f.level == Severity::Warning && f.subject == "copper" &&
                   f.text.find("not a finite number") != std::string::npos;
        });
        EXPECT_EQ(warned, !c.finite);
    }
}

TEST(TakeUp, WhatCountsAsMoved) {
    Board b = board();
    addPad(b, "R1", "A", 10, 10);
    addPad(b, "R2", "A", 20, 10);
    b.traces.push_back(trace(0, "A", {{10, 10}, {20, 10}}));
    struct Case {
        double dx, rot;
        int side;
        int moved;
    };
    for (const Case& c : {Case{0, 360, 0, 0}, Case{0.00009, 0, 0, 0}, Case{0, 0.002, 0, 1}, Case{0, 0, 31, 1},
                          Case{0.01, 0, 0, 1}}) {
        Board after = b;
        after.parts[0].x += c.dx;
        after.parts[0].rotation += c.rot;
        after.parts[0].layer = c.side;
        AIPcbLayout::TakenUp t;
        AIPcbLayout::takeUpStranded(b, after, kRules, t, nullptr);
        EXPECT_EQ(t.partsMoved, c.moved) << c.dx << " " << c.rot;
    }
    // Two parts of one reference ("R?"), the first moved and the second not: each is matched
    // with itself, by id or, without ids, by order; the track on the second's pad stays.
    for (const bool ids : {false, true}) {
        Board twins = board();
        addPad(twins, "R?", "A", 10, 10);
        addPad(twins, "R?", "A", 20, 10);
        if (ids) {
            twins.parts[0].id = 0;
            twins.parts[1].id = 1;
        }
        twins.traces.push_back(trace(0, "A", {{20, 10}, {25, 10}}));
        Board after = twins;
        after.parts[0].x += 5;
        AIPcbLayout::TakenUp t;
        const Board out = AIPcbLayout::takeUpStranded(twins, after, kRules, t, nullptr);
        EXPECT_EQ(t.partsMoved, 1) << ids;
        EXPECT_EQ(out.traces.size(), 1u) << ids;
    }
}

TEST(TakeUp, MovedPadTakesItsTrackAndFloodsThroughAVia) {
    Board b = board();
    addPad(b, "R1", "A", 10, 10);          // moves
    addPad(b, "R2", "A", 30, 10, 1, 1, 31); // bottom, fixed
    b.traces.push_back(trace(0, "A", {{10, 10}, {20, 10}}, 7));
    b.vias.push_back(via(20, 10, "A", 8));
    b.traces.push_back(trace(31, "A", {{20, 10}, {25, 10}, {30, 10}}, 9));
    Board after = b;
    after.parts[0].y += 10;
    AIPcbLayout::TakenUp t;
    const Board out = AIPcbLayout::takeUpStranded(b, after, kRules, t, nullptr);
    EXPECT_TRUE(out.traces.empty());
    EXPECT_TRUE(out.vias.empty());
    EXPECT_EQ(t.traces.size(), 2u);
    EXPECT_EQ(t.vias.size(), 1u);
    EXPECT_EQ(t.nets, std::vector<std::string>{"A"});
    EXPECT_NEAR(t.trackMm, 20, 1e-9);

    // A via that still has two live connections stops the flood; the cut track's run beyond stays.
    Board two = b;
    addPad(two, "R3", "A", 20, 20, 1, 1, 31);
    two.traces.push_back(trace(31, "A", {{20, 10}, {20, 20}}, 10));
    after = two;
    after.parts[0].y += 10;
    const Board kept2 = AIPcbLayout::takeUpStranded(two, after, kRules, t, nullptr);
    EXPECT_EQ(t.traces.size(), 1u);
    EXPECT_EQ(kept2.vias.size(), 1u);
    EXPECT_EQ(kept2.traces.size(), 2u);

    // A kept track stays; what only it reaches still goes.
    AIPcbLayout::Kept keep;
    keep.traceIds = {7};
    after = b;
    after.parts[0].y += 10;
    const Board k = AIPcbLayout::takeUpStranded(b, after, kRules, t, &keep);
    ASSERT_EQ(k.traces.size(), 1u);
    EXPECT_EQ(k.traces[0].id, 7);
}

TEST(TakeUp, ClashWithAMovedPadOfAnotherNet) {
    Board b = board();
    addPad(b, "R1", "A", 10, 10);
    addPad(b, "R2", "A", 40, 10);
    addPad(b, "C1", "B", 25, 30);
    b.traces.push_back(trace(0, "A", {{10, 10}, {20, 10}, {30, 10}, {40, 10}}, 3));
    Board after = b;
    after.parts[2].y = 10.4; // onto the middle piece
    AIPcbLayout::TakenUp t;
    Board out = AIPcbLayout::takeUpStranded(b, after, kRules, t, nullptr);
    EXPECT_TRUE(out.traces.empty());
    ASSERT_EQ(t.traces.size(), 1u);
    EXPECT_EQ(t.traces[0].points.size(), 4u);
    EXPECT_TRUE(t.laidBack.empty());

    // Without complete pads, only the clashing piece goes; the runs either side stay.
    after.parts.push_back(BvTest::part("U9", 45, 35, -1, -1, 1, 1));
    after.parts.back().status = 4;
    b.parts.push_back(after.parts.back());
    out = AIPcbLayout::takeUpStranded(b, after, kRules, t, nullptr);
    ASSERT_EQ(out.traces.size(), 2u);
    ASSERT_EQ(t.laidBack.size(), 2u);
    EXPECT_EQ(t.laidBack[0].id, -1);
    EXPECT_EQ(t.laidBack[0].points, (std::vector<AIPcbMetrics::Point>{{10, 10}, {20, 10}}));
    EXPECT_EQ(t.laidBack[1].points, (std::vector<AIPcbMetrics::Point>{{30, 10}, {40, 10}}));
    EXPECT_NEAR(t.trackMm, 10, 1e-9);
}

TEST(TakeUp, FailingDanglingAndKeptSeeds) {
    Board b = board();
    addPad(b, "R1", "A", 10, 10);
    addPad(b, "R2", "A", 30, 10);
    b.traces.push_back(trace(0, "A", {{10, 10}, {30, 10}}, 1));  // pad to pad: stays
    b.traces.push_back(trace(0, "A", {{30, 10}, {30, 25}}, 2));  // leads nowhere
    b.vias.push_back(via(10, 10, "A", 5));                       // seed: fails
    b.vias.push_back(via(45, 35, "B", 6));                       // dangling via
    AIPcbLayout::TakenUp t;
    Board out = AIPcbLayout::detail::takeUpFrom(b, {0, 99}, kRules, t, nullptr, true);
    ASSERT_EQ(out.traces.size(), 1u);
    EXPECT_EQ(out.traces[0].id, 1);
    EXPECT_TRUE(out.vias.empty());
    EXPECT_EQ(t.failingVias, 1);
    EXPECT_EQ(t.nets, (std::vector<std::string>{"A", "B"}));
    AIPcbLayout::Kept keep;
    keep.viaIds = {5};
    out = AIPcbLayout::detail::takeUpFrom(b, {0}, kRules, t, &keep, true);
    EXPECT_EQ(t.failingVias, 0);
    ASSERT_EQ(out.vias.size(), 1u);
    EXPECT_EQ(out.vias[0].id, 5);
    // A net that owns a copper shape is never judged dangling.
    b.copperShapes.push_back({});
    b.copperShapes.back().net = "B";
    out = AIPcbLayout::detail::takeUpFrom(b, {}, kRules, t, nullptr, true);
    ASSERT_EQ(out.vias.size(), 1u); // the via on R1 reaches one layer only: dangling
    EXPECT_EQ(out.vias[0].id, 6);
}

// What a track of net A, 0.25 mm wide, ending at `end` on the top meets there, `into` mm into the
// end's cap (0: tangent to it, in numbers held exactly): a rect or round pad 1 mm across, a via
// 0.5 mm (whose bottom track runs on to a bottom pad) or a track 0.25 mm running on to a pad, all
// of net A, ids from 20.
enum class Meets { RectPad, RoundPad, Via, Track };

void addMeeting(Board& b, Meets kind, AIPcbMetrics::Point end, double into) {
    const double x = end.first, y = end.second;
    if (kind == Meets::RectPad || kind == Meets::RoundPad) {
        addPart(b, "Q" + std::to_string(b.parts.size()), x + 0.625 - into, y,
                {BvTest::pad("1", "A", 0, 0, 1, 1, kind == Meets::RectPad ? "rect" : "circle")});
    } else if (kind == Meets::Via) {
        b.vias.push_back(via(x + 0.375 - into, y, "A", 20));
        b.vias.back().size = 0.5;
        addPad(b, "Q" + std::to_string(b.parts.size()), "A", x + 10, y, 1, 1, 31);
        b.traces.push_back(trace(31, "A", {{x + 0.375 - into, y}, {x + 10, y}}, 21, 0.25));
    } else {
        addPad(b, "Q" + std::to_string(b.parts.size()), "A", x + 10, y);
        b.traces.push_back(trace(0, "A", {{x + 0.25 - into, y}, {x + 10, y}}, 22, 0.25));
    }
}

std::vector<int> takenIds(const AIPcbLayout::TakenUp& t) {
    std::vector<int> ids;
    for (const auto& tr : t.traces) ids.push_back(tr.id);
    for (const auto& v : t.vias) ids.push_back(v.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A track end holds where its copper is joined to copper of its net, as KiCad joins it: one
// only tangent to a pad, a via or a track leads nowhere (KiCad 6 finds each such end of this
// board "track_dangling", and none 1 nm into it). The dangling test takes the track T (id 1) from
// P1 whose end only touches a pad or via, and with the via what only it held; the flood from a
// moved pad takes T2 (id 2), whose far end only touches, and T3 (id 3), the stub left holding
// nothing.
TEST(TakeUp, AnEndThatOnlyTouchesCopperOfItsNetIsNotHeld) {
    const Meets kinds[] = {Meets::RectPad, Meets::RoundPad, Meets::Via, Meets::Track};
    for (const Meets kind : kinds)
        for (const double into : {0.0, 1e-6})
            for (const bool indexed : {true, false}) {
                SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + ", into " + std::to_string(into) +
                             (indexed ? ", indexed" : ", plain"));
                const bool joined = into > 0;
                Board b = board();
                addPad(b, "P1", "A", 10, 10);
                b.traces.push_back(trace(0, "A", {{10, 10}, {20, 10}}, 1, 0.25));
                addMeeting(b, kind, {20, 10}, into);
                AIPcbLayout::TakenUp t;
                AIPcbLayout::detail::takeUpFrom(b, {}, kRules, t, nullptr, indexed);
                std::vector<int> taken;
                if (!joined) taken = kind == Meets::Via ? std::vector<int>{1, 20, 21} : std::vector<int>{1};
                // (The dangling test holds an end by a track only where it lies on its copper.)
                if (kind != Meets::Track) EXPECT_EQ(takenIds(t), taken);

                // P1 moves off T at (10, 10)-(15, 10); T2 runs on to what it meets at (20, 10), T3
                // from the joint to P3.
                Board f = board();
                addPad(f, "P1", "A", 10, 10);
                addPad(f, "P3", "A", 15, 20);
                f.traces.push_back(trace(0, "A", {{10, 10}, {15, 10}}, 1, 0.25));
                f.traces.push_back(trace(0, "A", {{15, 10}, {20, 10}}, 2, 0.25));
                f.traces.push_back(trace(0, "A", {{15, 10}, {15, 20}}, 3, 0.25));
                addMeeting(f, kind, {20, 10}, into);
                Board after = f;
                after.parts[0].y += 10;
                AIPcbLayout::detail::takeUpStranded(f, after, kRules, t, nullptr, indexed);
                const std::vector<int> flooded = joined ? std::vector<int>{1} : std::vector<int>{1, 2, 3};
                EXPECT_EQ(takenIds(t), flooded);
            }
}

// The copper a pad stack gives each layer, as the take-up meets it: a moved pad 3 mm across on
// the inner layers (1 mm outside) takes up a track of another net on In1.Cu 1.2 mm from it; a
// track on In1.Cu ending on a via's inner copper (1.4 mm inside, 0.5 mm outside) is held there,
// one ending where only a via's outer copper (1 mm outside, 0.3 mm inside) would be is not.
TEST(TakeUp, EachLayersCopperOfAStack) {
    const auto through = [](const std::string& net) {
        AIPcbMetrics::Pad p = BvTest::pad("1", net, 0, 0, 1, 1, "circle");
        p.throughHole = true;
        p.drill = 0.5;
        return p;
    };
    {
        Board b = board();
        b.copperLayers = 4;
        AIPcbMetrics::Pad wide = through("B");
        wide.layerSizes = {{AIPcbMetrics::kInnerLayers, 3, 3, "circle"}};
        addPart(b, "J1", 25, 30, {wide});
        b.traces.push_back(trace(1, "A", {{10, 11.2}, {40, 11.2}}, 7));
        Board after = b;
        after.parts[0].y = 10;
        AIPcbLayout::TakenUp t;
        AIPcbLayout::takeUpStranded(b, after, kRules, t, nullptr);
        EXPECT_EQ(takenIds(t), (std::vector<int>{7}));
    }
    // Inner size of the via, where the In1.Cu track ends short of its centre, what is taken up.
    const std::vector<std::tuple<double, double, double, std::vector<int>>> ends = {{0.5, 1.4, 0.6, {}},
                                                                                    {1.0, 0.3, 0.4, {1, 2, 3}}};
    for (const auto& [outside, inside, shortOf, taken] : ends) {
        SCOPED_TRACE("via " + std::to_string(outside) + " outside, " + std::to_string(inside) + " inside");
        Board b = board();
        b.copperLayers = 4;
        addPart(b, "P1", 10, 10, {through("A")});
        addPart(b, "P2", 30, 10, {through("A")});
        b.traces.push_back(trace(1, "A", {{10, 10}, {20 - shortOf, 10}}, 1));
        b.traces.push_back(trace(0, "A", {{20, 10}, {30, 10}}, 2));
        b.vias.push_back(via(20, 10, "A", 3));
        b.vias.back().size = outside;
        b.vias.back().layerSizes = {{AIPcbMetrics::kInnerLayers, inside}};
        AIPcbLayout::TakenUp t;
        AIPcbLayout::detail::takeUpFrom(b, {}, kRules, t, nullptr, true);
        EXPECT_EQ(takenIds(t), taken);
    }
}

TEST(TakeUp, ClearCopperKeepsStitchingAndKeptCopper) {
    Board b = board();
    b.zones.push_back(zone("GND", 0, 0, 0, 20, 20));
    b.zones.push_back(zone("GND", 31, 0, 0, 20, 20));
    b.vias.push_back(via(10, 10, "GND", 1));
    b.vias.push_back(via(10, 12, "", 2));
    b.traces.push_back(trace(0, "A", {{0, 0}, {3, 4}}, 3));
    b.traces.push_back(trace(0, "B", {{0, 0}, {1, 0}}, 4));
    AIPcbLayout::Kept keep;
    keep.traceIds = {4};
    AIPcbLayout::TakenUp t;
    Board out = AIPcbLayout::clearCopper(b, t, &keep, false);
    ASSERT_EQ(out.vias.size(), 1u);
    EXPECT_EQ(out.vias[0].id, 1);
    ASSERT_EQ(out.traces.size(), 1u);
    EXPECT_EQ(out.traces[0].id, 4);
    EXPECT_EQ(t.nets, std::vector<std::string>{"A"});
    EXPECT_NEAR(t.trackMm, 5, 1e-12);
    out = AIPcbLayout::clearCopper(b, t, nullptr, true);
    EXPECT_TRUE(out.vias.empty() && out.traces.empty());
    EXPECT_EQ(t.nets, (std::vector<std::string>{"A", "B", "GND"}));
}

TEST(TakeUp, HeldParts) {
    Board b = board();
    addPad(b, "R1", "A", 10, 10, 1, 1);
    addPad(b, "R2", "B", 20, 10, 1, 1);
    addPad(b, "R3", "C", 30, 10, 1, 1);
    b.traces.push_back(trace(0, "A", {{10.505, 10}, {15, 10}}, 1));
    b.traces.push_back(trace(0, "C", {{30, 10}}, 3));
    b.vias.push_back(via(20.52, 10, "B", 2));
    EXPECT_TRUE(AIPcbLayout::heldParts(b, {}).empty());
    AIPcbLayout::Kept keep;
    keep.parts = {"R3"};
    keep.traceIds = {1, 3};
    keep.viaIds = {2};
    EXPECT_EQ(AIPcbLayout::heldParts(b, keep), (std::set<std::string>{"R1", "R3"}));
    keep.parts.clear();
    EXPECT_EQ(AIPcbLayout::heldParts(b, keep), std::set<std::string>{"R1"});
}

TEST(TakeUp, StrandCosts) {
    Board b = board();
    addPad(b, "R1", "A", 10, 10);
    addPad(b, "R2", "A", 30, 10);
    addPad(b, "R3", "B", 20, 30);
    b.traces.push_back(trace(0, "A", {{10, 10}, {30, 10}}));
    b.traces.push_back(trace(0, "A", {{30, 10}, {30, 20}}));
    b.vias.push_back(via(30, 20, "A"));
    const auto costs = AIPcbLayout::strandCosts(b, kRules);
    EXPECT_EQ(costs.count("R3"), 0u);
    EXPECT_NEAR(costs.at("R1"), 20, 1e-9);
    // R2's own pad never holds its copper: both tracks and the via at the far end strand.
    EXPECT_NEAR(costs.at("R2"), 20 + 10 + 1, 1e-9);
}

TEST(TakeUp, AntennaAreaTakesCrossingTracks) {
    Board b = board();
    const std::vector<AIBoardDefinition::Pt> area = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    b.traces.push_back(trace(0, "A", {{5, 15}, {25, 15}}, 1));  // crosses, no point inside
    b.traces.push_back(trace(0, "B", {{5, 5}, {8, 5}}, 2));     // clear
    b.traces.push_back(trace(0, "C", {{12, 12}, {30, 30}}, -1)); // the library's own: dropped
    b.vias.push_back(via(20.2, 30, "D", 3));                    // clear
    b.vias.push_back(via(20.2, 15, "D", 4));                    // outside, within half its size of the edge
    AIPcbLayout::TakenUp t;
    const Board out = AIPcbLayout::takeUpInArea(b, area, t);
    ASSERT_EQ(out.traces.size(), 1u);
    EXPECT_EQ(out.traces[0].id, 2);
    ASSERT_EQ(out.vias.size(), 1u);
    EXPECT_EQ(out.vias[0].id, 3);
    ASSERT_EQ(t.traces.size(), 1u);
    EXPECT_EQ(t.traces[0].id, 1);
    EXPECT_EQ(t.vias.size(), 1u);
    EXPECT_EQ(t.nets, (std::vector<std::string>{"A", "D"}));
}

// A random board: parts of two-pad resistors on a few nets, tracks between their pads, some with
// bends, vias on two layers, and a ground net of many short pieces.
Board randomBoard(BvTest::Rng& rng, int parts) {
    Board b = board(60, 60);
    for (int i = 0; i < parts; ++i) {
        const double x = rng.uniform(2, 58), y = rng.uniform(2, 58);
        const std::string n1 = "N" + std::to_string(rng.below(8)), n2 = rng.chance(0.3) ? "GND" : "N" + std::to_string(rng.below(8));
        addPart(b, "R" + std::to_string(i), x, y, {BvTest::pad("1", n1, -0.8, 0, 0.8, 0.9), BvTest::pad("2", n2, 0.8, 0, 0.8, 0.9)},
                rng.chance(0.2) ? 31 : 0);
    }
    std::vector<std::pair<AIPcbMetrics::Point, std::string>> ends;
    for (const auto& p : b.parts)
        for (const auto& pad : p.pads) ends.push_back({AIPcbMetrics::padCentre(p, pad), pad.net});
    for (std::size_t i = 0; i < ends.size(); ++i)
        for (std::size_t j = i + 1; j < ends.size(); ++j) {
            if (ends[i].second != ends[j].second || !rng.chance(0.15)) continue;
            const auto a = ends[i].first, c = ends[j].first;
            const int layer = rng.chance(0.7) ? 0 : 31;
            b.traces.push_back(trace(layer, ends[i].second, {a, {c.first, a.second}, c}, rng.chance(0.5) ? 1 : -1,
                                     rng.chance(0.2) ? 0 : 0.25));
            if (rng.chance(0.3)) b.vias.push_back(via(c.first, a.second, ends[i].second, rng.chance(0.5) ? 2 : -1));
        }
    for (int k = 0; k < 40; ++k) {
        const double x = rng.uniform(0, 60), y = rng.uniform(0, 60);
        b.traces.push_back(trace(0, "GND", {{x, y}, {x + rng.uniform(-3, 3), y + rng.uniform(-3, 3)}}));
    }
    return b;
}

bool sameTrace(const Board::Trace& a, const Board::Trace& b) {
    return a.layer == b.layer && a.net == b.net && a.points == b.points && a.width == b.width && a.id == b.id;
}

void expectSameLedger(const AIPcbLayout::TakenUp& a, const AIPcbLayout::TakenUp& b, const Board& ba, const Board& bb) {
    ASSERT_EQ(a.traces.size(), b.traces.size());
    for (std::size_t i = 0; i < a.traces.size(); ++i) EXPECT_TRUE(sameTrace(a.traces[i], b.traces[i]));
    ASSERT_EQ(a.laidBack.size(), b.laidBack.size());
    ASSERT_EQ(a.vias.size(), b.vias.size());
    EXPECT_EQ(a.nets, b.nets);
    EXPECT_EQ(a.trackMm, b.trackMm);
    EXPECT_EQ(a.failingVias, b.failingVias);
    EXPECT_EQ(ba.traces.size(), bb.traces.size());
    EXPECT_EQ(ba.vias.size(), bb.vias.size());
}

TEST(TakeUp, PositionIndexMarksWhatThePlainScanMarks) {
    BvTest::Rng rng(431);
    for (int round = 0; round < 12; ++round) {
        Board b = randomBoard(rng, 40);
        // Rule areas of parts, which bar the copper under them where their part moves.
        for (int k = 0; k < 6; ++k) {
            Board::Keepout area;
            area.part = b.parts[static_cast<std::size_t>(rng.below(static_cast<int>(b.parts.size())))].ref;
            area.layer = rng.chance(0.5) ? 0 : 31;
            area.barsCopper = rng.chance(0.5);
            area.barsVias = !area.barsCopper || rng.chance(0.5);
            const double x = rng.uniform(0, 50), y = rng.uniform(0, 50), w = rng.uniform(3, 15), h = rng.uniform(3, 15);
            area.ring = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
            b.keepouts.push_back(area);
        }
        Board after = b;
        for (int m = 0; m < 8; ++m) {
            auto& p = after.parts[static_cast<std::size_t>(rng.below(static_cast<int>(after.parts.size())))];
            p.x = rng.uniform(2, 58);
            p.y = rng.uniform(2, 58);
            // Vias of any net about the part where it lands, which its pads may clash with.
            for (int k = 0; k < 3; ++k)
                after.vias.push_back(via(p.x + rng.uniform(-2, 2), p.y + rng.uniform(-1.5, 1.5),
                                         rng.chance(0.3) ? "GND" : "N" + std::to_string(rng.below(8)),
                                         rng.chance(0.5) ? 2 : -1));
        }
        AIPcbLayout::TakenUp fast, plain;
        const Board a = AIPcbLayout::detail::takeUpStranded(b, after, kRules, fast, nullptr, true);
        const Board c = AIPcbLayout::detail::takeUpStranded(b, after, kRules, plain, nullptr, false);
        expectSameLedger(fast, plain, a, c);
        std::vector<std::size_t> seeds;
        for (std::size_t v = 0; v < b.vias.size(); v += 3) seeds.push_back(v);
        const Board d = AIPcbLayout::detail::takeUpFrom(b, seeds, kRules, fast, nullptr, true);
        const Board e = AIPcbLayout::detail::takeUpFrom(b, seeds, kRules, plain, nullptr, false);
        expectSameLedger(fast, plain, d, e);
    }
}

} // namespace

// A part moved with its rule area takes up the copper the area now bars, of any net: a track on
// the area's layer where it bars tracks, a via through its layer where it bars tracks or vias;
// kept copper stays. The part has no pads, so nothing else of it strands or clashes.
TEST(TakeUp, CopperAMovedPartsRuleAreaNowBars) {
    struct Case {
        const char* name;
        int layer;
        bool tracks, vias, kept;
        std::size_t tracksTaken, viasTaken;
    };
    const std::vector<Case> cases = {
        {"tracks on the top", 0, true, false, false, 1, 1},
        {"vias on the bottom", 31, false, true, false, 0, 1},
        {"tracks on the bottom", 31, true, false, false, 0, 1},
        {"kept copper", 0, true, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board b = board();
        addPad(b, "R1", "A", 10, 10);
        addPad(b, "R2", "A", 40, 10);
        b.traces.push_back(trace(0, "A", {{10, 10}, {20, 10}, {30, 10}, {40, 10}}, 3));
        b.vias.push_back(via(23, 11.5, "B", 5));
        b.parts.push_back(BvTest::part("U1", 25, 40, -1, -1, 1, 1));
        Board::Keepout k;
        k.layer = c.layer;
        k.barsCopper = c.tracks;
        k.barsVias = c.vias;
        k.part = "U1";
        k.ring = {{22, 38}, {28, 38}, {28, 42}, {22, 42}};
        b.keepouts.push_back(k);
        const Board after = AIPcbPlacer::applyMoves(b, {{"U1", 25, 10, 0, "", -1}});
        AIPcbLayout::Kept keep;
        if (c.kept) keep = {{}, {3}, {5}};
        AIPcbLayout::TakenUp t;
        const Board out = AIPcbLayout::takeUpStranded(b, after, kRules, t, &keep);
        EXPECT_EQ(t.traces.size(), c.tracksTaken);
        EXPECT_EQ(t.vias.size(), c.viasTaken);
        EXPECT_EQ(out.traces.size() + t.traces.size(), 1u);
        EXPECT_EQ(out.vias.size() + t.vias.size(), 1u);
    }
}

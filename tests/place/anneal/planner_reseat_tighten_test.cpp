// Connector reseat and companion tightening: the acceptance rule, what may be lifted, which
// connectors move, and how far a companion must stand before it is pulled to its pin.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "place/place_fixture.h"
#include "place/anneal/planner_detail.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"
#include "support/placer_boards.h"

using namespace AIPcbPlacer;
using namespace AIPcbPlacer::detail;
using AIPcbMetrics::Part;

namespace {

const AIPcbRules::Rules kRules{};
// The planner keeps a reference to the intent: one that outlives every planner.
const AIPcbIntent::Intent kNoIntent{};
const Progress kNoProgress{};

PlanOptions plain() {
    PlanOptions o;
    o.auto_arrays = false;
    o.arrays_first = 0;
    return o;
}

// A connector 4 x 6 mm whose pads stand at its right side, so it mates to the left.
Part connector(const std::string& ref, double x, double y, const std::vector<std::string>& nets) {
    Part j = BvTest::part(ref, x, y, -2, -3, 2, 3);
    for (size_t k = 0; k < nets.size(); ++k)
        j.pads.push_back(BvTest::pad(std::to_string(k + 1), nets[k], 1.2, -2 + 1.0 * k, 0.6, 0.6));
    return j;
}

double padGap(const Part& a, int pa, const Part& b, int pb) {
    const auto ca = AIPcbMetrics::padCentre(a, a.pads[static_cast<size_t>(pa)]);
    const auto cb = AIPcbMetrics::padCentre(b, b.pads[static_cast<size_t>(pb)]);
    return std::hypot(ca.first - cb.first, ca.second - cb.second);
}

} // namespace

TEST(PlannerReseat, AcceptanceRule) {
    struct Case {
        double cost, signal;
        bool accepted;
    };
    // Cost 100 and signal wire 100 before.
    for (const Case& c : {Case{99.0, 100, true}, Case{100.5, 70, true}, Case{100.5, 80, false}, Case{101.5, 70, false},
                          Case{100.0, 100, false}})
        EXPECT_EQ(reseatAccepted(c.cost, 100, c.signal, 100), c.accepted) << c.cost << " " << c.signal;
}

TEST(PlannerReseat, WhatMayBeLiftedAtACrowdedEdge) {
    AIPcbMetrics::Board board;
    const auto withPads = [](Part p, int n) {
        for (int k = 0; k < n; ++k) p.pads.push_back(BvTest::pad(std::to_string(k + 1), "N" + std::to_string(k), 0, 0, 0.2, 0.2));
        return p;
    };
    board.parts = {withPads(BvTest::part("R1", 10, 10, -1, -1, 1, 1), 8),
                   withPads(BvTest::part("R2", 20, 10, -1, -1, 1, 1), 9),
                   withPads(BvTest::part("R3", 30, 10, -3.75, -4, 3.75, 4), 2),  // 60 mm2
                   withPads(BvTest::part("R4", 40, 10, -3.8, -4, 3.8, 4), 2),    // 60.8 mm2
                   withPads(BvTest::part("J5", 10, 20, -1, -1, 1, 1), 2),
                   withPads(BvTest::part("R6", 20, 20, -1, -1, 1, 1), 2),
                   withPads(BvTest::part("R7", 30, 20, -1, -1, 1, 1), 2)};
    PlanOptions o = plain();
    o.hold = {"R7"};
    Planner p(board, placefix::outline(0, 0, 60, 40), kNoIntent, kRules, {}, o, kNoProgress);
    p.laid.assign(board.parts.size(), 1);
    p.edgeCode[5] = 't';
    const std::vector<bool> expected{true, false, true, false, false, false, false};
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(p.reseatMayLift(static_cast<int>(k)), expected[k]) << board.parts[k].ref;
    p.laid[0] = 0;
    EXPECT_FALSE(p.reseatMayLift(0));
}

TEST(PlannerReseat, ConnectorsMoveTowardsTheirSignalsUnlessGroundOnlyOrStated) {
    // U1 stands at the right; J1 carries its signals from the left edge and goes over; J2
    // carries ground only and J3's edge is stated, so both stay.
    AIPcbMetrics::Board board;
    Part u = BvTest::part("U1", 50, 20, -3, -3, 3, 3);
    for (int k = 0; k < 4; ++k)
        u.pads.push_back(BvTest::pad(std::to_string(k + 1), k == 3 ? "GND" : "S" + std::to_string(k), -2.5, -1.5 + k, 0.5, 0.5));
    board.parts = {u, connector("J1", 2.5, 10, {"S0", "S1"}), connector("J2", 2.5, 20, {"GND", "GND"}),
                   connector("J3", 2.5, 30, {"S2", "GND"})};
    board.nets = {{"GND", "ground", "", 0, 0}};
    AIPcbIntent::Intent intent;
    AIPcbIntent::EdgeAt e;
    e.ref = "J3";
    e.edge = "left";
    intent.edges.push_back(e);
    PlanOptions o = plain();
    o.hold = {"U1"};
    Planner p(board, placefix::outline(0, 0, 60, 40), intent, kRules, {}, o, kNoProgress);
    p.laid.assign(board.parts.size(), 1);
    for (int j = 1; j <= 3; ++j) p.edgeCode[static_cast<size_t>(j)] = 'l';
    EXPECT_EQ(p.reseatConnectors(), 1);
    const Part& j1 = p.board.parts[1];
    EXPECT_GT(j1.x, 45);
    EXPECT_EQ(p.edgeCode[1], 'r');
    EXPECT_EQ(p.reasons[1], "connector on the edge nearest what its signals reach, mating face out");
    EXPECT_EQ(p.board.parts[2].x, 2.5);
    EXPECT_EQ(p.board.parts[3].x, 2.5);
    EXPECT_EQ(p.edgeCode[2], 'l');
}

TEST(PlannerTighten, DistanceRuleAndClosestPadPair) {
    // U1's VCC pad at (22, 20); C1's first pad starts 2.5 or 2.6 mm to its right.
    for (const double start : {2.5, 2.6}) {
        AIPcbMetrics::Board board;
        Part u = BvTest::part("U1", 20, 20, -2, -2, 2, 2);
        u.pads.push_back(BvTest::pad("1", "VCC", 2, 0, 0.4, 0.4));
        u.pads.push_back(BvTest::pad("2", "GND", -2, 0, 0.4, 0.4));
        board.parts = {u, placefix::twoPad("C1", 22 + start + 0.4, 20, "VCC", "GND")};
        PlanOptions o = plain();
        o.hold = {"U1"};
        Planner p(board, placefix::outline(0, 0, 60, 40), kNoIntent, kRules, {}, o, kNoProgress);
        p.laid.assign(2, 1);
        p.decaps = {DecapPair{1, 0, 0, 0, "VCC"}};
        const Part before = p.board.parts[1];
        p.stopped = true;
        EXPECT_EQ(p.tightenCompanions(), 0);
        p.stopped = false;
        const int moved = p.tightenCompanions();
        const double d = padGap(p.board.parts[1], 0, p.board.parts[0], 0);
        if (start < 2.55) {
            EXPECT_EQ(moved, 0);
            EXPECT_EQ(p.board.parts[1].x, before.x);
        } else {
            EXPECT_EQ(moved, 1);
            EXPECT_LE(d, 1.0 + 1e-9);
            EXPECT_TRUE(p.laid[1]);
        }
        // A second pad pair of the same two parts, farther apart, does not make it nearer.
        Planner q(board, placefix::outline(0, 0, 60, 40), kNoIntent, kRules, {}, o, kNoProgress);
        q.laid.assign(2, 1);
        q.decaps = {DecapPair{1, 1, 0, 1, "GND"}, DecapPair{1, 0, 0, 0, "VCC"}};
        EXPECT_EQ(q.tightenCompanions(), start < 2.55 ? 0 : 1);
    }
}

TEST(PlannerTighten, GainRuleAndFallbackPose) {
    // A contract keep-together of 1 mm: C1 1.15 mm from the pin whose nearest free pose is
    // 1.0 mm away gains too little and stays.
    {
        AIPcbMetrics::Board board;
        Part u = BvTest::part("U1", 20, 20, -2, -2, 2, 2);
        u.pads.push_back(BvTest::pad("1", "VCC", 1.56, 0, 0.4, 0.4));
        board.parts = {u, placefix::twoPad("C1", 21.56 + 1.15 + 0.4, 20, "VCC", "N2")};
        AIPcbIntent::Intent intent;
        AIPcbIntent::KeepTogether k;
        k.members = {"U1", "C1"};
        k.withinMm = 1.0;
        k.provenance.by = "contract";
        intent.together.push_back(k);
        PlanOptions o = plain();
        o.hold = {"U1"};
        Planner p(board, placefix::outline(0, 0, 60, 40), intent, kRules, {}, o, kNoProgress);
        p.laid.assign(2, 1);
        p.decaps.clear();
        ASSERT_EQ(p.companionWants().size(), 1u);
        EXPECT_EQ(p.tightenCompanions(), 0);
        EXPECT_EQ(p.board.parts[1].x, 21.56 + 1.15 + 0.4);
    }
    // The pin in the middle of a 6.3 mm chip: C1 at 8 mm comes to the 4 mm pose, the best a
    // ring finds, though its limit is 3 mm.
    {
        AIPcbMetrics::Board board;
        Part u = BvTest::part("U1", 20, 20, -3.15, -3.15, 3.15, 3.15);
        u.pads.push_back(BvTest::pad("1", "VCC", 0, 0, 0.4, 0.4));
        board.parts = {u, placefix::twoPad("C1", 28.4, 20, "VCC", "GND")};
        PlanOptions o = plain();
        o.hold = {"U1"};
        Planner p(board, placefix::outline(0, 0, 60, 40), kNoIntent, kRules, {}, o, kNoProgress);
        p.laid.assign(2, 1);
        p.decaps = {DecapPair{1, 0, 0, 0, "VCC"}};
        EXPECT_EQ(p.tightenCompanions(), 1);
        EXPECT_NEAR(padGap(p.board.parts[1], 0, p.board.parts[0], 0), 4.0, 1e-9);
    }
}

TEST(PlannerTighten, MakingRoomLiftsOnlySmallFreeParts) {
    // B fills the free room beside U1's pin; C1's limit of 1.2 mm leaves no other pose, so B
    // is lifted when it may be and C1 comes to the pin; a four-pad, pinned or edge-bound B stays.
    struct Case {
        const char* what;
        bool lifted;
    };
    for (const Case& c : {Case{"two pads", true}, Case{"four pads", false}, Case{"pinned", false}, Case{"edge", false}}) {
        AIPcbMetrics::Board board;
        Part u = BvTest::part("U1", 20, 20, -2, -2, 2, 2);
        u.pads.push_back(BvTest::pad("1", "VCC", 2, 0, 0.4, 0.4));
        Part b = BvTest::part("B1", 23.7, 20, -1.3, -3, 1.3, 3);
        const int pads = std::string(c.what) == "four pads" ? 4 : 2;
        for (int k = 0; k < pads; ++k) b.pads.push_back(BvTest::pad(std::to_string(k + 1), "N" + std::to_string(k), 0, -1 + 0.5 * k, 0.2, 0.2));
        board.parts = {u, b, placefix::twoPad("C1", 40, 20, "VCC", "N9")};
        AIPcbIntent::Intent intent;
        AIPcbIntent::KeepTogether k;
        k.members = {"U1", "C1"};
        k.withinMm = 1.2;
        k.provenance.by = "contract";
        intent.together.push_back(k);
        PlanOptions o = plain();
        o.hold = {"U1"};
        if (std::string(c.what) == "pinned") o.hold.push_back("B1");
        Planner p(board, placefix::outline(0, 0, 60, 40), intent, kRules, {}, o, kNoProgress);
        p.laid.assign(3, 1);
        p.decaps.clear();
        if (std::string(c.what) == "edge") p.edgeCode[1] = 'r';
        const Part before = p.board.parts[1];
        const int moved = p.tightenCompanions();
        const double d = padGap(p.board.parts[2], 0, p.board.parts[0], 0);
        if (c.lifted) {
            EXPECT_EQ(moved, 1) << c.what;
            EXPECT_LE(d, 1.2) << c.what;
            EXPECT_NE(p.board.parts[1].x, before.x) << c.what;
            EXPECT_TRUE(p.laid[1]);
            EXPECT_EQ(positionProblem(p.board, p.definition, p.board.parts[1], 0, false), "") << c.what;
        } else {
            EXPECT_EQ(moved, 0) << c.what;
            EXPECT_EQ(p.board.parts[1].x, before.x) << c.what;
            EXPECT_EQ(p.board.parts[2].x, 40) << c.what;
        }
    }
}

TEST(PlannerTighten, RotateFalseKeepsEveryRotation) {
    PlanOptions o = plain();
    o.rotate = false;
    const BvTest::PlacerBoard b = BvTest::placerBoard(BvTest::placerB1());
    Planner p(b.board, b.definition, b.intent, kRules, {}, o, kNoProgress);
    p.seed();
    p.initCost();
    std::vector<double> rotations;
    for (const Part& q : p.board.parts) rotations.push_back(q.rotation);
    p.tightenCompanions();
    for (size_t i = 0; i < rotations.size(); ++i) EXPECT_EQ(p.board.parts[i].rotation, rotations[i]) << p.board.parts[i].ref;
}

TEST(PlannerReseat, LiftedPartComesBackAtExactlyItsSavedPose) {
    // Its box stands off its origin: put back where it stood, not with its box centre on the origin.
    AIPcbMetrics::Board board;
    board.parts = {BvTest::part("R1", 10, 10, -1, -1, 3, 1, 90), BvTest::part("R2", 30, 30, -1, -1, 1, 1)};
    Planner p(board, placefix::outline(0, 0, 60, 40), kNoIntent, kRules, {}, plain(), kNoProgress);
    p.laid.assign(2, 1);
    const Part saved = p.board.parts[0];
    p.laid[0] = 0;
    placeAt(p.board, p.board.parts[0], 40, 20, 0);
    ASSERT_TRUE(p.putBack(0, saved, 0.15));
    const Part& back = p.board.parts[0];
    EXPECT_EQ(back.x, saved.x);
    EXPECT_EQ(back.y, saved.y);
    EXPECT_EQ(back.rotation, saved.rotation);
    EXPECT_EQ(back.minX, saved.minX);
    EXPECT_EQ(back.maxY, saved.maxY);
    EXPECT_TRUE(p.laid[0]);
}

#include "place/placer.h"
#include "place/placer_detail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "board/geom.h"
#include "place/place_fixture.h"

using namespace AIPcbPlacer;
using AIPcbMetrics::Part;
using placefix::rect;

namespace {

// A 50 x 40 board in a case with 10 mm above and 4 mm below it.
AIBoardDefinition::Definition caseDef() {
    AIBoardDefinition::Definition d = placefix::outline(0, 0, 50, 40);
    d.thicknessMm = 1;
    d.standoffMm = 4;
    d.interiorHeightMm = 15;
    return d;
}

Part chip(const std::string& ref, double x, double y, double height = 0, int layer = 0) {
    Part p = BvTest::part(ref, x, y, -2, -2, 2, 2);
    p.height = height;
    p.layer = layer;
    p.pads.push_back(BvTest::pad("1", "A", -1, 0, 1, 1));
    p.pads.push_back(BvTest::pad("2", "B", 1, 0, 1, 1));
    return p;
}

std::string shape(const AIBoardDefinition::Definition& d, const Part& p, bool pinned = false) {
    return detail::shapeProblem(AIPcbMetrics::Board{}, d, p, pinned);
}

} // namespace

TEST(PlacerLegality, Heights) {
    AIBoardDefinition::Definition d = caseDef();
    EXPECT_EQ(detail::heightProblem(d, chip("U1", 10, 10, 0)), "");
    Part drawing = chip("G1", 10, 10, 30);
    drawing.graphic = true;
    EXPECT_EQ(detail::heightProblem(d, drawing), "");
    EXPECT_EQ(detail::heightProblem(d, chip("U1", 10, 10, 10 + 1e-6)), "");
    EXPECT_EQ(detail::heightProblem(d, chip("U1", 10, 10, 10.00001)),
              "U1 stands 10.0 mm and the case leaves 10.0 mm on the top side");
    EXPECT_EQ(detail::heightProblem(d, chip("U2", 10, 10, 4.5, 31)),
              "U2 stands 4.5 mm and the case leaves 4.0 mm on the bottom side");

    // A lid opening over the part lets it stand taller on top, not below.
    d.openings.push_back({"lid", rect(5, 5, 15, 15), ""});
    EXPECT_EQ(detail::heightProblem(d, chip("U1", 10, 10, 12)), "");
    EXPECT_NE(detail::heightProblem(d, chip("U2", 10, 10, 4.5, 31)), "");
    // ... but a keepout ceiling still applies; the why names it, else the id.
    d.keepouts.push_back({"k1", rect(0, 0, 12, 12), {}, false, false, 8, "fan"});
    EXPECT_EQ(detail::heightProblem(d, chip("U1", 10, 10, 12)), "U1 stands 12.0 mm under \"fan\", which leaves 8.0 mm");
    d.keepouts.back().why.clear();
    d.keepouts.back().layers = {31};
    EXPECT_EQ(detail::heightProblem(d, chip("U1", 10, 10, 12)), "");
}

TEST(PlacerLegality, OutlineAndOverhang) {
    const AIBoardDefinition::Definition d = caseDef();
    EXPECT_EQ(shape(d, chip("R1", 10, 10)), "");
    EXPECT_EQ(shape(d, chip("R1", 49, 10)), "R1 would not be wholly on the board");

    // An edge connector's body may pass the outline while its pads stay on the board.
    Part j = BvTest::part("J1", 47, 20, -2, -3, 6, 3);
    j.pads.push_back(BvTest::pad("1", "A", 0, -1, 1, 1));
    j.pads.push_back(BvTest::pad("2", "B", 0, 1, 1, 1));
    EXPECT_EQ(shape(d, j), "");
    j.ref = "R9";
    EXPECT_EQ(shape(d, j), "R9 would not be wholly on the board");
    j.ref = "J1";
    j.pads[1].dx = 3.5; // its copper off the board
    EXPECT_EQ(shape(d, j), "J1 would not be wholly on the board");

    // A pinned part names the pads whose copper leaves the board and how far.
    Part p = BvTest::part("P1", 48, 20, -1, -6, 4, 6);
    for (int k = 0; k < 10; ++k) p.pads.push_back(BvTest::pad(std::to_string(k + 1), "", 3, k - 5, 1, 0.8));
    EXPECT_EQ(shape(d, p, true),
              "P1 is pinned with the copper of pads 1, 2, 3, 4, 5, 6, 7, 8 and 2 more off the board (up to 1.50 mm past the edge)");
    p.pads.resize(1);
    EXPECT_EQ(shape(d, p, true), "P1 is pinned with the copper of pad 1 off the board (up to 1.50 mm past the edge)");
    p.pads[0].dx = 0;
    EXPECT_EQ(shape(d, p, true), "");

    // Without an outline in the definition only the board model's box counts; keepouts do not.
    AIBoardDefinition::Definition none;
    none.keepouts.push_back({"k", rect(0, 0, 50, 40), {}, true, true, 0, ""});
    AIPcbMetrics::Board b;
    b.hasOutline = true;
    b.outlineMaxX = 50;
    b.outlineMaxY = 40;
    EXPECT_EQ(detail::shapeProblem(b, none, chip("R1", 10, 10), false), "");
    EXPECT_EQ(detail::shapeProblem(b, none, chip("R1", 49, 10), false), "R1 would leave the board's boundary");
}

TEST(PlacerLegality, MountingHolePartMayReachPastTheOutline) {
    AIBoardDefinition::Definition d = caseDef();
    Part h = BvTest::part("H1", 3, 3, -3.5, -3.5, 3.5, 3.5);
    h.footprint = "MountingHole:MountingHole_3.2mm_M3";
    h.pads.push_back(BvTest::pad("1", "", 0, 0, 5, 5));
    h.pads[0].drill = 3.2;
    h.pads[0].throughHole = true;
    EXPECT_EQ(shape(d, h), "");
    detail::placeAt(h, 1, 1, 0); // its drill closer to the edge than its radius
    EXPECT_EQ(shape(d, h), "H1 would not be wholly on the board");
}

TEST(PlacerLegality, Keepouts) {
    AIBoardDefinition::Definition d = caseDef();
    d.keepouts.push_back({"bottom", rect(5, 5, 15, 15), {31}, false, true, 0, "screw head"});
    d.keepouts.push_back({"tab-1", rect(30, 5, 40, 15), {}, false, true, 0, ""});
    EXPECT_EQ(shape(d, chip("R1", 10, 10)), "");
    Part th = chip("R1", 10, 10);
    th.pads[0].throughHole = true;
    EXPECT_EQ(shape(d, th), "R1 would land in keepout \"bottom\" (screw head)");
    EXPECT_EQ(shape(d, chip("R2", 35, 10)), "R2 would land in keepout \"tab-1\"");
    Part wire = BvTest::part("W1", 35, 10, -2, -2, 2, 2);
    wire.pads.push_back(BvTest::pad("1", "VIN", 0, 0, 3, 3));
    EXPECT_EQ(shape(d, wire), "");
}

TEST(PlacerLegality, ConflictsWithOtherParts) {
    const AIBoardDefinition::Definition d = caseDef();
    AIPcbMetrics::Board b;
    b.parts.push_back(chip("Q1", 20, 20));
    auto judge = [&](const Part& p) { return detail::positionProblem(b, d, p, 0, false); };

    EXPECT_EQ(judge(chip("R1", 23, 20)), "R1 would overlap Q1");
    EXPECT_EQ(judge(chip("R1", 24, 20)), ""); // courtyards that only touch
    EXPECT_EQ(detail::positionProblem(b, d, chip("R1", 24, 20), 0.1, false), "R1 would overlap Q1");
    EXPECT_EQ(judge(chip("Q1", 20, 20)), ""); // the board's own copy is passed over

    // Opposite sides meet only through pins that pass the board or far-side copper.
    EXPECT_EQ(judge(chip("R1", 20, 20, 0, 31)), "");
    Part th = chip("R1", 20, 20, 0, 31);
    th.pads[0].throughHole = true;
    EXPECT_EQ(judge(th), "R1.1, a through-hole pin, would come through under Q1 on the other side");
    th.pads[0].throughHole = false;
    th.pads[0].otherSide = true;
    EXPECT_EQ(judge(th), "R1.1, copper on the other side, would be under Q1 on the other side");
    b.parts[0].pads[1].drill = 0.8;
    EXPECT_EQ(judge(chip("R1", 20, 20, 0, 31)), "R1 would sit on Q1.2, a through-hole pin from the other side");
    b.parts[0].pads[1].drill = 0;
    b.parts[0].pads[1].otherSide = true;
    EXPECT_EQ(judge(chip("R1", 20, 20, 0, 31)), "R1 would sit on Q1.2, copper Q1 puts on this side");

    // Parts the drawing places are never judged against each other.
    AIBoardDefinition::Definition drawn = d;
    drawn.drawingRefs = {"Q1", "R1"};
    EXPECT_EQ(detail::positionProblem(b, drawn, chip("R1", 21, 20), 0, false), "");
}

TEST(PlacerLegality, PartsUnderACarrierModule) {
    const AIBoardDefinition::Definition d = placefix::outline(0, 0, 100, 100);
    AIPcbMetrics::Board b;
    Part m = BvTest::part("A1", 50, 50, -15, -15, 15, 15);
    for (int k = 0; k < 12; ++k) {
        m.pads.push_back(BvTest::pad(std::to_string(k + 1), "", k * 2.54 - 14, -13, 1.7, 1.7));
        m.pads.back().throughHole = true;
    }
    b.parts.push_back(m);
    ASSERT_TRUE(AIPcbMetrics::isCarrier(m));
    // Nothing stands under the module but what sits on its pins.
    EXPECT_EQ(detail::positionProblem(b, d, chip("C1", 50, 55), 0, false),
              "C1 would stand under A1, which carries no part of its pads");
    EXPECT_EQ(detail::positionProblem(b, d, chip("C1", 36.0, 38.5), 0, false),
              "C1 would stand under A1, which carries no part of its pads");
    EXPECT_EQ(detail::positionProblem(b, d, chip("C1", 50, 70), 0, false), "");
}

// Two parts of one reference ("R?") told apart by their ids: a move of the first onto the
// second is an overlap (and on the other side a seat on its pins); each judged where it stands
// is clear of itself.
TEST(PlacerLegality, PartsOfOneReferenceAreJudgedAgainstEachOther) {
    const AIBoardDefinition::Definition d = placefix::outline(0, 0, 50, 40);
    AIPcbMetrics::Board b;
    b.parts = {chip("R?", 10, 10), chip("R?", 30, 20)};
    b.parts[0].id = 0;
    b.parts[1].id = 1;
    b.parts[1].pads[1].drill = 0.8;
    b.parts[1].pads[1].throughHole = true;
    EXPECT_EQ(moveProblem(b, d, {"R?", 31, 20, 0, "test", -1}), "R? would overlap R?");
    EXPECT_EQ(moveProblem(b, d, {"R?", 31, 20, 0, "test", 31}),
              "R? would sit on R?.2, a through-hole pin from the other side");
    EXPECT_EQ(moveProblem(b, d, {"R?", 20, 20, 0, "test", -1}), "");
    for (const Part& p : b.parts) EXPECT_EQ(detail::positionProblem(b, d, p, 0, false), "") << p.id;
}

// The box test before the ring walk gives the plain walk's answer: random courtyards (turned
// rectangles or boxes) against random rings (stars, slivers, triangles) of mixed kinds, many
// with their bounds a hair either side of the courtyard's (the contain test's edge band is
// 0.0001 mm), each ring read from 8 starts, either winding.
TEST(PlacerLegality, TheBoxTestFirstGivesThePlainAnswer) {
    BvTest::Rng rng(20261219);
    int touching = 0, clear = 0;
    for (int trial = 0; trial < 1500; ++trial) {
        Part p = BvTest::part("R1", rng.uniform(-5, 5), rng.uniform(-5, 5), -rng.uniform(0.1, 3), -rng.uniform(0.1, 3),
                              rng.uniform(0.1, 3), rng.uniform(0.1, 3));
        if (rng.chance(0.5)) {
            p.hasCourtyard = true;
            p.courtyardX1 = p.minX - p.x;
            p.courtyardY1 = p.minY - p.y;
            p.courtyardX2 = p.maxX - p.x;
            p.courtyardY2 = p.maxY - p.y;
            p.rotation = rng.chance(0.5) ? 90.0 * rng.below(4) : rng.uniform(0, 360);
        }
        double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
        for (const auto& [x, y] : AIPcbMetrics::courtyard(p)) {
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        }
        // The ring's centre somewhere about the courtyard, or just past one of its sides.
        double cx = rng.uniform(minX - 4, maxX + 4), cy = rng.uniform(minY - 4, maxY + 4);
        const int kind = rng.below(3);
        std::vector<AIBoardDefinition::Pt> ring;
        const int n = kind == 0 ? 3 + rng.below(9) : (kind == 1 ? 4 : 3);
        const double reach = rng.uniform(0.05, 4);
        for (int i = 0; i < n; ++i) {
            const double a = 2 * AIGeom::kPi * (i + rng.uniform(0, 0.8)) / n;
            const double r = kind == 1 ? (i % 2 == 0 ? reach : 0.01) : reach * rng.uniform(0.2, 1);
            ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        if (rng.chance(0.4)) {
            // Shift the ring so that its least x sits a hair off the courtyard's greatest x.
            double least = 1e300;
            for (const auto& q : ring) least = std::min(least, q.x);
            const double gap = rng.uniform(-0.003, 0.003), dx = maxX + gap - least;
            for (auto& q : ring) q.x += dx;
        }
        AIGeom::Bounds box;
        for (const auto& q : ring) box.grow(q.x, q.y);
        const bool plain = detail::boxTouchesRing(p, ring);
        (plain ? touching : clear) += 1;
        for (int order = 0; order < 8; ++order) {
            std::vector<AIBoardDefinition::Pt> read = ring;
            std::rotate(read.begin(), read.begin() + rng.below(static_cast<int>(read.size())), read.end());
            if (order % 2 == 1) std::reverse(read.begin(), read.end());
            ASSERT_EQ(detail::boxTouchesRing(p, read), plain) << trial << " " << order;
            ASSERT_EQ(detail::boxTouchesRing(p, read, box), plain) << trial << " " << order;
        }
    }
    EXPECT_GT(touching, 200);
    EXPECT_GT(clear, 300);
}

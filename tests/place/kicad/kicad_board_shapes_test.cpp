#include "place/kicad_board.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/geom_basic.h"
#include "board/text.h"
#include "place/blocks/place_blocks.h"
#include "place/place_fixture.h"
#include "place/placer.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"
#include "support/builders.h"
#include "support/kicad_shapes.h"
#include "support/placer_boards.h"

using AIChannelReuse::readKicadBoard;
using AIPcbMetrics::Board;
using AIPcbMetrics::Pad;
using AIPcbMetrics::Part;

namespace {

using placefix::readItems;
Board read(const std::string& items, std::string* problem = nullptr) { return readItems(items, problem); }

Part first(const Board& b) { return b.parts.empty() ? Part{} : b.parts[0]; }

bool inside(const AIPcbMetrics::Ring& ring, double x, double y) { return AIGeom::insideEvenOdd(ring, x, y); }

} // namespace

TEST(KicadReaderWhole, PadLayersHolesAndOffsets) {
    std::string problem;
    const Board b = read(R"((footprint "Q" (layer "F.Cu") (at 10 10 90) (fp_text reference "Q1")
        (pad "1" thru_hole rect (at 1 0 90) (size 1.1 1.8) (drill 0.8 (offset 0.5 0)) (layers "*.Cu" "*.Mask") (net 1 "A"))
        (pad "2" smd rect (at 0 2 90) (size 1 1) (layers "B.Cu" "B.Mask") (net 2 "GND"))
        (pad "3" smd roundrect (at 0 3 90) (size 1 2) (roundrect_rratio 0.25) (layers "F.Cu" "F.Paste"))
        (pad "" np_thru_hole circle (at 5 5) (size 2 2) (drill 3.2) (layers "*.Cu" "*.Mask") (net 3 "X"))
        (pad "5" thru_hole oval (at 0 -3 90) (size 2 3) (drill oval 1.2 0.8) (layers "*.Cu"))
        (pad "6" smd rect (at 0 6) (size 1 1) (layers "F.Paste"))
        (pad "7" smd rect (at 0 7 90) (size 1 1) (drill (offset 0 0.25)) (layers "F.Cu"))
        (pad "8" thru_hole circle (at 0 9) (size 1.7 1.7) (drill 1) (layers "*.Cu")
          (padstack (mode front_inner_back) (layer "Inner" (shape circle) (size 1.2 1.2))
            (layer "B.Cu" (shape rect) (size 1.5 1.4)))))
      (footprint "B" (layer "B.Cu") (at 0 0) (fp_text reference "U2")
        (pad "1" smd rect (at 0 0) (size 1 1) (layers "B.Cu"))
        (pad "2" smd rect (at 1 0) (size 1 1) (layers "F.Cu"))))",
                         &problem);
    ASSERT_EQ(b.parts.size(), 2u);
    const Part& q = b.parts[0];
    ASSERT_EQ(q.pads.size(), 7u); // the paste-only pad has no copper
    EXPECT_EQ(problem, "1 pad(s) without a copper layer are not read; 1 non-plated hole(s) are read without their net");
    // Sizes by layer: the inner layers and the bottom their own, the top the pad's; the bottom
    // of its own shape.
    const std::vector<Pad::LayerSize>& sizes = q.pads[6].layerSizes;
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes.front().layer, AIPcbMetrics::kInnerLayers);
    EXPECT_EQ(sizes.front().width, 1.2);
    EXPECT_EQ(sizes.front().shape, "circle");
    EXPECT_EQ(sizes.back().layer, 31);
    EXPECT_EQ(sizes.back().height, 1.4);
    EXPECT_EQ(sizes.back().shape, "rect");

    // The hole stands at the pad's place, (10, 9); the copper 0.5 mm along the pad's own x.
    const Pad& offset = q.pads[0];
    EXPECT_EQ(offset.shapeDx, 0.5);
    EXPECT_EQ(offset.drill, 0.8);
    const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(q, offset);
    EXPECT_NEAR(c.first, 10, 1e-9);
    EXPECT_NEAR(c.second, 8.5, 1e-9);
    double x0, y0, x1, y1;
    AIPcbMetrics::padBox(q, offset, x0, y0, x1, y1);
    EXPECT_NEAR(y0, 8.5 - 0.55, 1e-9);
    EXPECT_LE(q.minY, y0);

    struct Want {
        std::size_t pad;
        bool top, bottom, through;
        const char* shape;
    };
    for (const Want& w : {Want{0, true, true, true, "rect"}, Want{1, false, true, false, "rect"},
                          Want{2, true, false, false, "roundrect"}, Want{3, true, true, true, "circle"},
                          Want{4, true, true, true, "oval"}, Want{5, true, false, false, "rect"}}) {
        const Pad& pad = q.pads[w.pad];
        EXPECT_EQ(AIPcbMetrics::padOnLayer(q, pad, 0), w.top) << w.pad;
        EXPECT_EQ(AIPcbMetrics::padOnLayer(q, pad, 31), w.bottom) << w.pad;
        EXPECT_EQ(pad.throughHole, w.through) << w.pad;
        EXPECT_EQ(pad.shape, w.shape) << w.pad;
    }
    EXPECT_TRUE(q.pads[1].otherSide);
    EXPECT_EQ(q.pads[2].roundness, 0.25);
    // A non-plated hole is a hole through every layer and no copper: no net, at least the drill wide.
    EXPECT_EQ(q.pads[3].net, "");
    EXPECT_EQ(q.pads[3].drill, 3.2);
    EXPECT_EQ(q.pads[3].width, 3.2);
    EXPECT_EQ(q.pads[4].slotWidth, 1.2);
    EXPECT_EQ(q.pads[4].slotHeight, 0.8);
    EXPECT_EQ(q.pads[4].drill, 0.8);
    EXPECT_EQ(q.pads[5].shapeDy, 0.25); // an offset without a hole
    EXPECT_EQ(q.pads[5].drill, 0);

    const Part& u = b.parts[1];
    EXPECT_FALSE(u.pads[0].otherSide);
    EXPECT_TRUE(u.pads[1].otherSide);
    EXPECT_TRUE(AIPcbMetrics::padOnLayer(u, u.pads[1], 0));
    EXPECT_FALSE(AIPcbMetrics::padOnLayer(u, u.pads[1], 31));
}

TEST(KicadReaderWhole, CustomPadCopper) {
    std::string problem;
    const Board b = read(R"((footprint "SW" (layer "F.Cu") (at 50 50) (fp_text reference "SW1")
        (pad "2" smd custom (at 0 0) (size 1 1) (layers "F.Cu" "F.Mask")
          (options (clearance outline) (anchor rect))
          (primitives
            (gr_poly (pts (xy 0 0) (xy 4 0) (xy 4 1) (xy 0 1)) (width 0))
            (gr_line (start 0 0) (end 0 -3) (width 0.5))))
        (pad "3" smd custom (at 10 0) (size 1 1) (layers "F.Cu")
          (options (anchor circle))
          (primitives (gr_circle (center 0 0) (end 2 0) (width 0.5))))))",
                         &problem);
    const Part p = first(b);
    ASSERT_EQ(p.pads.size(), 2u);
    const Pad& pad = p.pads[0];
    EXPECT_EQ(pad.shape, "custom");
    ASSERT_FALSE(pad.polygons.empty());
    double x0, y0, x1, y1;
    AIPcbMetrics::padBox(p, pad, x0, y0, x1, y1);
    EXPECT_NEAR(x1, 54, 1e-4);    // the polygon's far end
    EXPECT_NEAR(y0, 46.75, 1e-2); // the line's end and its round cap
    EXPECT_NEAR(x0, 49.5, 1e-4);  // the anchor
    // The copper covers the polygon, the line and the anchor, and nothing between.
    auto covered = [&](double x, double y) {
        return std::any_of(pad.polygons.begin(), pad.polygons.end(),
                           [&](const AIPcbMetrics::Ring& r) { return inside(r, x - 50, y - 50); });
    };
    EXPECT_TRUE(covered(53.5, 50.5));
    EXPECT_TRUE(covered(50, 47.5));
    EXPECT_TRUE(covered(49.7, 50.3));
    EXPECT_FALSE(covered(52, 48));
    EXPECT_GE(p.maxX, 54 - 1e-4);
    // A ring of copper round its anchor: the gap between them is no copper.
    EXPECT_EQ(problem, "");
    AIPcbMetrics::padBox(p, p.pads[1], x0, y0, x1, y1);
    EXPECT_NEAR(x1 - x0, 4.5, 1e-2);
    const std::vector<AIPcbMetrics::Ring>& ring = p.pads[1].polygons;
    auto onRing = [&](double x, double y) {
        return std::any_of(ring.begin(), ring.end(), [&](const AIPcbMetrics::Ring& r) { return inside(r, x, y); });
    };
    EXPECT_TRUE(onRing(0.2, 0.1));  // the anchor
    EXPECT_FALSE(onRing(1.2, 0.1)); // the gap
    EXPECT_TRUE(onRing(0.1, 2.1));  // the ring
}

TEST(KicadReaderWhole, CourtyardsOfEveryKind) {
    struct Case {
        const char* name;
        const char* drawing;
        double x1, y1, x2, y2;
        std::size_t rings;   // courtyard polygons (0: the box says it all)
        double inX, inY;     // a point inside the courtyard, part coordinates
        double outX, outY;   // a point inside the box but outside the courtyard
        const char* problem;
    };
    const Case cases[] = {
        {"lines", R"((fp_line (start -2 -1) (end 2 -1) (layer "F.CrtYd") (width 0.05))
                     (fp_line (start 2 -1) (end 2 1) (layer "F.CrtYd") (width 0.05))
                     (fp_line (start -2 1) (end 2 1) (layer "F.CrtYd") (width 0.05))
                     (fp_line (start -2 1) (end -2 -1) (layer "F.CrtYd") (width 0.05)))",
         -2, -1, 2, 1, 0, 0, 0, 99, 99, ""},
        {"rect", R"((fp_rect (start -3 -2) (end 3 2) (layer "F.CrtYd") (width 0.05)))", -3, -2, 3, 2, 0, 0, 0, 99, 99, ""},
        {"poly", R"((fp_poly (pts (xy 0 0) (xy 4 0) (xy 4 1) (xy 1 1) (xy 1 4) (xy 0 4)) (layer "F.CrtYd") (width 0.05)))",
         0, 0, 4, 4, 1, 0.5, 3, 3, 3, ""},
        {"circle", R"((fp_circle (center 0 0) (end 5 0) (layer "F.CrtYd") (width 0.05)))", -5, -5, 5, 5, 1, 3, 3, 4.5, 4.5, ""},
        {"lines and an arc", R"((fp_line (start -4 0) (end -4 4) (layer "F.CrtYd") (width 0.05))
                     (fp_line (start -4 4) (end 4 4) (layer "F.CrtYd") (width 0.05))
                     (fp_line (start 4 4) (end 4 0) (layer "F.CrtYd") (width 0.05))
                     (fp_arc (start 4 0) (mid 0 -4) (end -4 0) (layer "F.CrtYd") (width 0.05)))",
         -4, -4, 4, 4, 1, 0, -3.9, 3.5, -3.5, ""},
        {"older arc", R"((fp_line (start 0 0) (end 4 0) (layer F.CrtYd) (width 0.05))
                     (fp_arc (start 0 0) (end 4 0) (angle 90) (layer F.CrtYd) (width 0.05))
                     (fp_line (start 0 4) (end 0 0) (layer F.CrtYd) (width 0.05)))",
         0, 0, 4, 4, 1, 1, 1, 3.9, 3.9, ""},
        {"never closed", R"((fp_line (start 0 0) (end 4 0) (layer "F.CrtYd") (width 0.05))
                     (fp_line (start 4 0) (end 4 3) (layer "F.CrtYd") (width 0.05)))",
         0, 0, 4, 3, 0, 1, 1, 99, 99, "1 part(s) whose courtyard never closes are read with its box"},
    };
    for (const Case& c : cases) {
        std::string problem;
        const Part p = first(read(std::string("(footprint \"X\" (layer \"F.Cu\") (at 100 100 90) (fp_text reference \"R1\")") +
                                      "(fp_line (start -9 -9) (end 9 9) (layer \"F.SilkS\") (width 0.1))" + c.drawing + ")",
                                  &problem));
        ASSERT_TRUE(p.hasCourtyard) << c.name;
        EXPECT_NEAR(p.courtyardX1, c.x1, 6e-3) << c.name; // chords stray up to 0.005 mm
        EXPECT_NEAR(p.courtyardY1, c.y1, 6e-3) << c.name;
        EXPECT_NEAR(p.courtyardX2, c.x2, 6e-3) << c.name;
        EXPECT_NEAR(p.courtyardY2, c.y2, 6e-3) << c.name;
        EXPECT_EQ(p.courtyardPolygons.size(), c.rings) << c.name;
        EXPECT_EQ(problem, c.problem) << c.name;
        if (c.rings > 0) {
            EXPECT_TRUE(inside(p.courtyardPolygons[0], c.inX, c.inY)) << c.name;
            EXPECT_FALSE(inside(p.courtyardPolygons[0], c.outX, c.outY)) << c.name;
        }
        // The part's box holds its courtyard on the board: turned by 90 degrees, x from y.
        EXPECT_LE(p.minX, 100 + c.y1 + 6e-3) << c.name;
        EXPECT_GE(p.maxX, 100 + c.y2 - 6e-3) << c.name;
        EXPECT_LE(p.minY, 100 - c.x2 + 6e-3) << c.name;
    }

    // A part on the bottom takes the back courtyard; the front drawing of it is reported.
    std::string problem;
    const Part back = first(read(R"((footprint "X" (layer "B.Cu") (at 0 0) (fp_text reference "R2")
        (fp_rect (start -1 -1) (end 1 1) (layer "B.CrtYd") (width 0.05))
        (fp_rect (start -5 -5) (end 5 5) (layer "F.CrtYd") (width 0.05))))",
                                 &problem));
    EXPECT_TRUE(back.hasCourtyard);
    EXPECT_EQ(back.courtyardX2, 1);
    EXPECT_EQ(problem, "1 part(s) with courtyard drawn on the other side lose that drawing");
    EXPECT_FALSE(first(read(R"((footprint "X" (at 0 0) (fp_text reference "R3")
        (fp_line (start 0 0) (end 5 0) (layer "F.CrtYd"))))")).hasCourtyard);
}

TEST(KicadReaderWhole, NotchedOutlineWithArcsAndCutOuts) {
    // 40 x 30 with a 10 x 5 notch in the top edge, a rounded corner at (40, 30), a round
    // hole and a rectangular slot inside, and a stray closed shape off the board.
    std::string problem;
    const Board b = read(R"((gr_line (start 0 0) (end 15 0) (layer "Edge.Cuts") (width 0.1))
      (gr_line (start 15 0) (end 15 5) (layer "Edge.Cuts") (width 0.1))
      (gr_line (start 25 5) (end 15 5) (layer "Edge.Cuts") (width 0.1))
      (gr_line (start 25 5) (end 25 0) (layer "Edge.Cuts") (width 0.1))
      (gr_line (start 25 0) (end 40 0) (layer "Edge.Cuts") (width 0.1))
      (gr_line (start 40 0) (end 40 25) (layer "Edge.Cuts") (width 0.1))
      (gr_arc (start 40 25) (mid 38.535534 28.535534) (end 35 30) (layer "Edge.Cuts") (width 0.1))
      (gr_line (start 35 30) (end 0 30) (layer "Edge.Cuts") (width 0.1))
      (gr_line (start 0 30) (end 0 0) (layer "Edge.Cuts") (width 0.1))
      (gr_circle (center 10 20) (end 12 20) (layer "Edge.Cuts") (width 0.1))
      (footprint "Slot" (layer "F.Cu") (at 30 15 90) (fp_text reference "H1")
        (fp_rect (start -3 -1) (end 3 1) (layer "Edge.Cuts") (width 0.1)))
      (gr_rect (start 100 100) (end 110 110) (layer "Edge.Cuts") (width 0.1))
      (gr_line (start 200 0) (end 210 0) (layer "Edge.Cuts") (width 0.1)))",
                         &problem);
    EXPECT_TRUE(b.hasOutline);
    EXPECT_EQ(b.outlineMaxX, 210); // the box holds every edge drawing, as read
    ASSERT_GE(b.edge.size(), 10u);
    EXPECT_FALSE(inside(b.edge, 20, 2));      // in the notch
    EXPECT_TRUE(inside(b.edge, 20, 6));       // below it
    EXPECT_FALSE(inside(b.edge, 39.8, 29.8)); // past the rounded corner
    EXPECT_TRUE(inside(b.edge, 38, 28));
    const double area = 40 * 30 - 10 * 5 - (25 - 25 * AIGeom::kPi / 4);
    EXPECT_NEAR(AIGeom::ringArea(b.edge), area, 0.05); // chords within 0.005 mm of the arc
    ASSERT_EQ(b.cutouts.size(), 2u);
    // The slot's rectangle stands turned with its footprint: 2 wide, 6 tall, about (30, 15).
    const AIPcbMetrics::Cutout& slot = inside(b.cutouts[0].ring, 30, 15) ? b.cutouts[0] : b.cutouts[1];
    const AIPcbMetrics::Cutout& hole = &slot == &b.cutouts[0] ? b.cutouts[1] : b.cutouts[0];
    EXPECT_TRUE(inside(slot.ring, 30.9, 17.9));
    EXPECT_FALSE(inside(slot.ring, 32.5, 15));
    EXPECT_NEAR(AIGeom::ringArea(hole.ring), 4 * AIGeom::kPi, 0.05);
    EXPECT_EQ(problem, "1 board edge drawing(s) never close and are not part of the edge; 1 closed board edge "
                       "shape(s) outside the board edge are not read");

    // A definition without an outline takes the board's own edge and cut-outs.
    const AIBoardDefinition::Definition def = AIPcbMetrics::withBoardEdge({}, b);
    EXPECT_EQ(def.outline.size(), b.edge.size());
    EXPECT_EQ(def.cutouts.size(), 2u);
}

TEST(KicadReaderWhole, ArcsPastAFullTurnDrawOneTurn) {
    // Each route an old-form arc takes, swept far past a turn: one turn of chords, named.
    struct Want {
        std::size_t arcs;      // named in the problem text
        std::size_t maxPoints; // all the points the reading holds
    };
    const std::vector<BvTest::ShapeItems> cases = BvTest::hugeSweepArcs();
    const Want wants[] = {{1, 1025}, {1, 1025}, {4, 4 * 1025}, {1, 1025}, {1, 4 * 1025}};
    ASSERT_EQ(cases.size(), std::size(wants));
    for (std::size_t c = 0; c < cases.size(); ++c) {
        std::string problem;
        const Board b = read(cases[c].items, &problem);
        const std::string& name = cases[c].name;
        EXPECT_NE(problem.find(std::to_string(wants[c].arcs) + " arc(s) swept past a full turn are read as one turn"),
                  std::string::npos)
            << name << ": " << problem;
        std::size_t points = b.edge.size();
        for (const AIPcbMetrics::Cutout& cut : b.cutouts) points += cut.ring.size();
        for (const Part& p : b.parts) {
            for (const AIPcbMetrics::Ring& r : p.courtyardPolygons) points += r.size();
            for (const Pad& pad : p.pads)
                for (const AIPcbMetrics::Ring& r : pad.polygons) points += r.size();
        }
        EXPECT_GT(points, 0u) << name;
        EXPECT_LE(points, wants[c].maxPoints) << name;
    }
    // The board edge is the circle of the first arc; the courtyard the circle about its part.
    const Board edge = read(cases[0].items);
    EXPECT_NEAR(AIGeom::ringArea(edge.edge), AIGeom::kPi, 0.05);
    const Part court = first(read(cases[3].items));
    EXPECT_NEAR(court.courtyardX2 - court.courtyardX1, 10, 0.01);
    EXPECT_NEAR(court.courtyardY2 - court.courtyardY1, 10, 0.01);

    // A turn exactly is no loss; numbers past what a double holds read as none.
    std::string problem;
    EXPECT_FALSE(read("(gr_arc (start 0 0) (end 1 0) (angle 360) (layer Edge.Cuts))", &problem).edge.empty());
    EXPECT_EQ(problem, "");
    for (const char* item : {"(gr_arc (start 0 0) (end 1 0) (angle 1e400) (layer Edge.Cuts))",
                             "(gr_arc (start 1e308 0) (end -1e308 1e308) (angle 1e6) (layer Edge.Cuts))"}) {
        const Board b = read(item, &problem);
        EXPECT_LE(b.edge.size(), 1025u) << item;
    }
}

TEST(KicadReaderWhole, EdgesOfManyPiecesAndManyShapes) {
    // 20,000 lines round a 500 mm square, scrambled and some reversed: one ring of them all.
    std::string problem;
    const Board square = read(BvTest::scrambledEdge(20000), &problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(square.edge.size(), 20000u);
    EXPECT_NEAR(AIGeom::ringArea(square.edge), 500.0 * 500.0, 1e-3);
    EXPECT_TRUE(square.cutouts.empty());
    // As many lines of 0.01 mm in a staircase that never closes: one chain, named.
    const Board stairs = read(BvTest::openStaircase(20000), &problem);
    EXPECT_TRUE(stairs.edge.empty());
    EXPECT_TRUE(stairs.hasOutline); // its box stands
    EXPECT_EQ(problem, "1 board edge drawing(s) never close and are not part of the edge");

    // A comb of 600 teeth 1 m tall: the 300 circles in its spine are its cut-outs.
    const Board comb = read(BvTest::combWithCircles(600), &problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(comb.edge.size(), 4u * 600 + 1);
    EXPECT_EQ(comb.cutouts.size(), 300u);
    // 20,000 lines whose ends crowd one 0.04 mm cell, each end met exactly by the next line's:
    // rings of next to no area (how many hangs on which of the crowded ends join first), so
    // named and not read.
    const Board crowd = read(BvTest::crowdedEdgeEnds(20000), &problem);
    EXPECT_EQ(problem.rfind(" board edge ring(s) of next to no area (drawn out and back) are not read"), 1u) << problem;
    EXPECT_TRUE(crowd.edge.empty());

    // 300 circles about one centre: the largest is the edge, the next its one cut-out, which
    // holds the rest.
    const Board circles = read(BvTest::concentricCircles(300), &problem);
    EXPECT_EQ(problem, "");
    EXPECT_NEAR(AIGeom::ringArea(circles.edge), AIGeom::kPi * 300 * 300, 2 * AIGeom::kPi * 300 * 0.005);
    ASSERT_EQ(circles.cutouts.size(), 1u);
    EXPECT_NEAR(AIGeom::ringArea(circles.cutouts[0].ring), AIGeom::kPi * 299 * 299, 2 * AIGeom::kPi * 299 * 0.005);
}

TEST(KicadReaderWhole, CustomPadOfManyNestedRings) {
    std::string problem;
    const Part p = first(read(BvTest::nestedRingPad(300), &problem));
    ASSERT_EQ(p.pads.size(), 1u);
    const Pad& pad = p.pads[0];
    // Each ring in two halves, the line through their middles cutting every opening, and the
    // anchor inside the first.
    EXPECT_EQ(pad.polygons.size(), 601u);
    EXPECT_EQ(problem, "");
    auto covered = [&](double x, double y) {
        return std::any_of(pad.polygons.begin(), pad.polygons.end(),
                           [&](const AIPcbMetrics::Ring& r) { return inside(r, x, y); });
    };
    for (int k = 1; k <= 300; ++k) {
        EXPECT_TRUE(covered(0.1 * k, 0.001)) << k;
        EXPECT_FALSE(covered(-0.1 * k + 0.05, 0.001)) << k; // between ring k and the one inside it
    }
    double x0, y0, x1, y1;
    AIPcbMetrics::padBox(p, pad, x0, y0, x1, y1);
    EXPECT_NEAR(x1 - x0, 60.05, 0.01);
    EXPECT_NEAR(y1 - y0, 60.05, 0.01);
}

TEST(KicadReaderWhole, CustomPadOfStripsSideBySide) {
    // Twenty slanted strips side by side, far from the small anchor: strips that share their
    // long sides or overlap are one piece of copper; strips apart stay twenty. A filled
    // square inside a filled disc, edges apart, is one piece with it.
    struct Case {
        double gap;
        bool square;
        std::size_t pieces;
    };
    for (const Case& c : {Case{0, false, 2}, Case{-0.01, false, 2}, Case{0.01, false, 21}, Case{0.01, true, 22}}) {
        const double turn = 0.5236, w = 0.05;
        auto xy = [&](double u, double v) {
            return "(xy " + AIText::fixed(5 + u * std::cos(turn) - v * std::sin(turn), 6) + " " +
                   AIText::fixed(u * std::sin(turn) + v * std::cos(turn), 6) + ")";
        };
        std::string prims;
        for (int k = 0; k < 20; ++k) {
            const double v0 = k * (w + c.gap), v1 = v0 + w;
            prims += "(gr_poly (pts " + xy(0, v0) + xy(10, v0) + xy(10, v1) + xy(0, v1) + ") (width 0))\n";
        }
        if (c.square)
            prims += "(gr_circle (center -5 0) (end -3 0) (width 0))\n"
                     "(gr_poly (pts (xy -5.5 -0.5) (xy -4.5 -0.5) (xy -4.5 0.5) (xy -5.5 0.5)) (width 0))\n";
        const Part p = first(read("(footprint \"S\" (layer \"F.Cu\") (at 50 50) (fp_text reference \"P1\")\n"
                                  "  (pad \"1\" smd custom (at 0 0) (size 0.05 0.05) (layers \"F.Cu\")\n"
                                  "    (options (anchor circle)) (primitives\n" +
                                  prims + ")))"));
        ASSERT_EQ(p.pads.size(), 1u);
        EXPECT_EQ(p.pads[0].polygons.size(), c.pieces) << c.gap << (c.square ? " with the square" : "");
    }
}

TEST(KicadReaderWhole, CustomPadPrimitivesDrawnEitherWayRound) {
    // Two filled squares overlapping on [1, 2] x [1, 2], the second drawn the other way
    // round: one piece of copper, the overlap included, no opening, with or without a pen.
    for (const char* width : {"0", "0.1"}) {
        std::string problem;
        const Part p = first(read(std::string(R"((footprint "S" (layer "F.Cu") (at 50 50) (fp_text reference "P1")
            (pad "1" smd custom (at 0 0) (size 0.2 0.2) (layers "F.Cu") (options (anchor rect))
              (primitives
                (gr_poly (pts (xy 0 0) (xy 2 0) (xy 2 2) (xy 0 2)) (width )") +
                                      width + R"())
                (gr_poly (pts (xy 1 1) (xy 1 3) (xy 3 3) (xy 3 1)) (width )" +
                                      width + R"()))))))",
                                  &problem));
        ASSERT_EQ(p.pads.size(), 1u);
        ASSERT_EQ(p.pads[0].polygons.size(), 1u) << width;
        EXPECT_TRUE(inside(p.pads[0].polygons[0], 1.5, 1.5)) << width;
        EXPECT_TRUE(inside(p.pads[0].polygons[0], 2.5, 2.5)) << width;
        EXPECT_FALSE(inside(p.pads[0].polygons[0], 2.5, 0.5)) << width;
        EXPECT_EQ(problem, "") << width;
    }
}

TEST(KicadReaderWhole, CustomPadsOfManyOverlappingPrimitives) {
    // Primitives drawn over each other, rings over rings and lines through one point: each
    // pad one piece of copper, as wide as its primitives reach.
    struct Case {
        const char* name;
        std::string items;
        double x0, x1;     // the copper's extent in x about the pad
        double inX, inY;   // a point the copper covers
        double outX, outY; // and one it leaves
    };
    const Case cases[] = {
        {"squares", BvTest::stackedSquaresPad(300), -0.025, 1, 0.5, 0.5, 1.1, 0.5},
        {"rings", BvTest::overlappingRingsPad(60), -6.075, 6.075, 3.05, 0, 6.2, 0},
        {"lines", BvTest::crossingLinesPad(200), -5.005, 5.005, 4.9, 0, 4, 0.0314},
    };
    for (const Case& c : cases) {
        const Part p = first(read(c.items));
        ASSERT_EQ(p.pads.size(), 1u) << c.name;
        const Pad& pad = p.pads[0];
        ASSERT_EQ(pad.polygons.size(), 1u) << c.name;
        double x0, y0, x1, y1;
        AIPcbMetrics::padBox(p, pad, x0, y0, x1, y1);
        EXPECT_NEAR(x0 - 50, c.x0, 0.01) << c.name;
        EXPECT_NEAR(x1 - 50, c.x1, 0.01) << c.name;
        EXPECT_TRUE(inside(pad.polygons[0], c.inX, c.inY)) << c.name;
        EXPECT_FALSE(inside(pad.polygons[0], c.outX, c.outY)) << c.name;
    }
}

TEST(KicadReaderWhole, LockedFootprintsStayThroughBothPlacers) {
    std::string text = R"((gr_rect (start 0 0) (end 40 30) (layer "Edge.Cuts") (width 0.1)))";
    auto footprint = [](const std::string& head, const std::string& ref, double x, double y, const std::string& net) {
        return "(footprint \"R\" " + head + " (layer \"F.Cu\") (at " + std::to_string(x) + " " + std::to_string(y) +
               ") (fp_text reference \"" + ref + "\") (fp_rect (start -1.5 -1) (end 1.5 1) (layer \"F.CrtYd\"))" +
               " (pad \"1\" smd rect (at -0.8 0) (size 0.8 1) (layers \"F.Cu\") (net \"" + net + "\"))" +
               " (pad \"2\" smd rect (at 0.8 0) (size 0.8 1) (layers \"F.Cu\") (net \"N\")))";
    };
    text += footprint("locked", "R1", 5, 5, "A");
    text += footprint("(locked yes)", "R2", 35, 25, "B");
    text += footprint("(locked no)", "R3", 60, 60, "A");
    text += footprint("", "R4", 70, 60, "B");
    const Board b = [&] {
        Board r = read(text);
        BvTest::addRatsnest(r);
        return r;
    }();
    ASSERT_EQ(b.parts.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(AIPcbMetrics::isLocked(b.parts[i]), i < 2) << i;

    const AIBoardDefinition::Definition def = AIPcbMetrics::withBoardEdge({}, b);
    const AIPcbRules::Rules rules;
    const AIPcbIntent::Intent intent;
    AIPcbPlacer::PlanOptions o;
    o.iterations = 300;
    auto movedRefs = [](const std::vector<AIPcbPlacer::Move>& moves) {
        std::vector<std::string> refs;
        for (const AIPcbPlacer::Move& m : moves) refs.push_back(m.ref);
        std::sort(refs.begin(), refs.end());
        return refs;
    };
    const AIPcbPlacer::Result anneal = AIPcbPlacer::plan(b, def, intent, rules, {}, o, {});
    EXPECT_EQ(movedRefs(anneal.moves), (std::vector<std::string>{"R3", "R4"})) << anneal.summary;
    EXPECT_TRUE(AIPcbPlacer::acceptanceProblems(b, def, anneal, {}, true).empty());
    const AIPcbPlacer::Result better = AIPcbPlacer::improve(b, def, intent, {200, 20, true, 3});
    for (const std::string& ref : movedRefs(better.moves)) EXPECT_TRUE(ref == "R3" || ref == "R4") << ref;
    o.place_engine = "blocks";
    const AIPlace::Plan blocks = AIPlace::plan(b, def, intent, rules, {}, o, {});
    EXPECT_EQ(movedRefs(blocks.result.moves), (std::vector<std::string>{"R3", "R4"})) << blocks.result.summary;
}

namespace {

// An S-expression tree of its own, to judge the reader by.
struct Node {
    std::string atom; // an atom's text, a list's head
    bool list = false;
    std::vector<Node> kids;

    const Node* get(const std::string& head) const {
        for (const Node& k : kids)
            if (k.list && k.atom == head) return &k;
        return nullptr;
    }
    std::vector<std::string> atoms() const {
        std::vector<std::string> out;
        for (const Node& k : kids)
            if (!k.list) out.push_back(k.atom);
        return out;
    }
    std::string word(std::size_t i) const {
        const std::vector<std::string> a = atoms();
        return i < a.size() ? a[i] : std::string();
    }
    double at(std::size_t i) const {
        const std::vector<std::string> a = atoms();
        return i < a.size() ? std::strtod(a[i].c_str(), nullptr) : 0;
    }
};

Node parseTree(const std::string& s) {
    Node root;
    root.list = true;
    std::vector<Node*> stack{&root};
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '(') {
            std::size_t e = ++i;
            while (e < s.size() && !std::isspace(static_cast<unsigned char>(s[e])) && s[e] != '(' && s[e] != ')') ++e;
            Node n;
            n.list = true;
            n.atom = s.substr(i, e - i);
            stack.back()->kids.push_back(std::move(n));
            stack.push_back(&stack.back()->kids.back());
            i = e;
        } else if (c == ')') {
            if (stack.size() > 1) stack.pop_back();
            ++i;
        } else if (c == '"') {
            std::string t;
            for (++i; i < s.size() && s[i] != '"'; ++i) {
                if (s[i] == '\\' && i + 1 < s.size()) ++i;
                t += s[i];
            }
            ++i;
            stack.back()->kids.push_back(Node{t, false, {}});
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else {
            std::size_t e = i;
            while (e < s.size() && !std::isspace(static_cast<unsigned char>(s[e])) && s[e] != '(' && s[e] != ')') ++e;
            stack.back()->kids.push_back(Node{s.substr(i, e - i), false, {}});
            i = e;
        }
    }
    return root;
}

// The file's rotation: (u, v) by `deg` as KiCad turns footprint points, y down.
std::pair<double, double> turn(double u, double v, double deg) {
    const double t = deg * 3.141592653589793 / 180;
    return {u * std::cos(t) + v * std::sin(t), -u * std::sin(t) + v * std::cos(t)};
}

} // namespace

TEST(KicadReaderWhole, EveryDemoBoardReadWhole) {
    const std::vector<std::filesystem::path> boards = BvTest::demoBoards();
    if (boards.empty()) GTEST_SKIP() << "kicad-demos is not installed (scripts/deps.sh installs it)";
    for (const auto& path : boards) {
        const std::string text = BvTest::readFile(path.string());
        const Board b = readKicadBoard(text);
        const Node root = parseTree(text);
        const Node* pcb = root.get("kicad_pcb");
        ASSERT_NE(pcb, nullptr) << path;
        int withCourtyard = 0, read = 0;
        std::size_t index = 0;
        for (const Node& fp : pcb->kids) {
            if (!fp.list || (fp.atom != "footprint" && fp.atom != "module")) continue;
            ASSERT_LT(index, b.parts.size()) << path;
            const Part& part = b.parts[index++];
            const Node* layer = fp.get("layer");
            const bool bottom = layer && layer->word(0) == "B.Cu";
            const std::string court = bottom ? "B.CrtYd" : "F.CrtYd";
            bool has = false;
            for (const Node& g : fp.kids)
                if (g.list && g.atom.rfind("fp_", 0) == 0 && g.get("layer") && g.get("layer")->word(0) == court) has = true;
            withCourtyard += has;
            read += part.hasCourtyard;
            EXPECT_EQ(part.hasCourtyard, has) << path << " " << part.ref;

            const Node* fat = fp.get("at");
            std::size_t k = 0;
            for (const Node& pad : fp.kids) {
                if (!pad.list || pad.atom != "pad") continue;
                const std::vector<std::string> words = pad.atoms();
                const std::string type = words.size() > 1 ? words[1] : "";
                const Node* layers = pad.get("layers");
                bool top = type.find("thru_hole") != std::string::npos, back = top;
                for (const std::string& l : layers ? layers->atoms() : std::vector<std::string>{}) {
                    top = top || l == "F.Cu" || l == "*.Cu";
                    back = back || l == "B.Cu" || l == "*.Cu";
                }
                if (!top && !back) continue;
                ASSERT_LT(k, part.pads.size()) << path << " " << part.ref;
                const Pad& got = part.pads[k++];
                const Node* pat = pad.get("at");
                const Node* size = pad.get("size");
                double ox = 0, oy = 0;
                if (const Node* d = pad.get("drill"))
                    if (const Node* o = d->get("offset")) {
                        ox = o->at(0);
                        oy = o->at(1);
                    }
                const double fa = fat->at(2), pa = pat->at(2);
                const auto hole = turn(pat->at(0), pat->at(1), fa);
                const auto off = turn(ox, oy, pa);
                const double cx = fat->at(0) + hole.first + off.first, cy = fat->at(1) + hole.second + off.second;
                double x0, y0, x1, y1;
                AIPcbMetrics::padBox(part, got, x0, y0, x1, y1);
                const std::string where = path.string() + " " + part.ref + "." + got.name;
                for (double su : {-0.5, 0.5})
                    for (double sv : {-0.5, 0.5}) {
                        const auto corner = turn(su * size->at(0), sv * size->at(1), pa);
                        EXPECT_GE(cx + corner.first, x0 - 1e-4) << where;
                        EXPECT_LE(cx + corner.first, x1 + 1e-4) << where;
                        EXPECT_GE(cy + corner.second, y0 - 1e-4) << where;
                        EXPECT_LE(cy + corner.second, y1 + 1e-4) << where;
                    }
                EXPECT_EQ(AIPcbMetrics::padOnLayer(part, got, 0), top) << where;
                EXPECT_EQ(AIPcbMetrics::padOnLayer(part, got, 31), back) << where;
            }
            EXPECT_EQ(k, part.pads.size()) << path << " " << part.ref;
        }
        EXPECT_EQ(read, withCourtyard) << path;
        EXPECT_GE(b.edge.size(), 3u) << path;
        EXPECT_LE(AIGeom::ringArea(b.edge),
                  (b.outlineMaxX - b.outlineMinX) * (b.outlineMaxY - b.outlineMinY) + 1e-6)
            << path;
    }
}

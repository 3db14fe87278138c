/*
 * Checks how a part's box, pads, links and rule areas change with its pose, and which parts have
 * to stay on the top side. The cases build small parts, turn, place or flip them, and compare the
 * result with geometry worked out by hand or with the pad centres. Calls on a bare part change
 * that part alone, while calls on a board also carry the link ends and rule areas that belong to
 * it. Many quarter-turn and flip results are compared exactly, so a change that adds rounding
 * there fails even when the drawing would look the same.
 */
#include "place/placer.h"
#include "place/placer_detail.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "place/place_fixture.h"

using namespace AIPcbPlacer;
using placefix::boxPart;

// Pins what a caller gets without setting anything: a fresh result counts as planned and not
// stopped, with its lists empty. Changing a default in the options alters the outcome for callers
// that rely on it, so it has to be changed here as well.
TEST(PlacerRecords, FreshResultAndOptions) {
    const Result r;
    EXPECT_TRUE(r.planned);
    EXPECT_EQ(r.before.wireMm, 0);
    EXPECT_EQ(r.after.overlaps, 0);
    EXPECT_EQ(r.tried + r.refused + r.placedFromScratch + r.breachesBefore + r.breachesAfter, 0);
    EXPECT_TRUE(r.moves.empty() && r.parked.empty() && r.decoupling.empty() && r.notes.empty() && r.regions.empty());
    EXPECT_FALSE(r.stopped);
    const PlanOptions o;
    EXPECT_EQ(o.iterations, 20000);
    EXPECT_EQ(o.seed, 1u);
    EXPECT_EQ(o.sides, "top");
    EXPECT_EQ(o.place_engine, "anneal");
    EXPECT_EQ(o.arrays_first, -1);
    EXPECT_DOUBLE_EQ(o.gap_mm, 0.4);
    // A side of -1 leaves the part on the side it already has. In the rule area steps further
    // down, a move with -1 that follows a flip to 31 keeps the bottom layers.
    EXPECT_EQ(Move{}.side, -1);
    EXPECT_EQ(Group{}.order, -1);
}

TEST(PlacerPose, ExtentWithoutCourtyardTurnsByQuarters) {
    // The box is given relative to the part's origin and so is the extent that comes back: the
    // position (10, 20) must not show up in any expected number. The four sides differ in length,
    // so a swapped axis or sign is caught.
    const AIPcbMetrics::Part p = boxPart("R1", 10, 20, -1, -3, 2, 4);
    struct Case {
        double rotation, x0, y0, x1, y1;
    };
    // A turn by 90 takes (u, v) to (-v, u), so u in -1..2 and v in -3..4 become x in -4..3 and y
    // in -1..2. An angle of -90 must give the same as 270, and 360 the same as no turn.
    for (const Case& c : {Case{90, -4, -1, 3, 2}, Case{180, -2, -4, 1, 3}, Case{270, -3, -2, 4, 1},
                          Case{-90, -3, -2, 4, 1}, Case{360, -1, -3, 2, 4}}) {
        double x0, y0, x1, y1;
        detail::turnedExtent(p, c.rotation, x0, y0, x1, y1);
        EXPECT_EQ(x0, c.x0) << c.rotation;
        EXPECT_EQ(y0, c.y0) << c.rotation;
        EXPECT_EQ(x1, c.x1) << c.rotation;
        EXPECT_EQ(y1, c.y1) << c.rotation;
    }
}

// Off the quarters the box is turned whole: it holds every corner of the part turned, from
// a quarter turn and from a pose that is itself off the quarters.
TEST(PlacerPose, ExtentWithoutCourtyardOffTheQuartersHoldsThePart) {
    // At 45 degrees a corner (u, v) lands at ((u - v) r, (u + v) r) with r the root of one half.
    // The extremes therefore come from different corners, for example x from -5r to 5r and y from
    // -4r to 6r.
    const AIPcbMetrics::Part p = boxPart("P1", 10, 20, -1, -3, 2, 4);
    const double r = std::sqrt(0.5);
    double x0, y0, x1, y1;
    detail::turnedExtent(p, 45, x0, y0, x1, y1);
    EXPECT_NEAR(x0, (-1 - 4) * r, 1e-9); // corner (-1, 4)
    EXPECT_NEAR(x1, (2 + 3) * r, 1e-9);  // corner (2, -3)
    EXPECT_NEAR(y0, (-1 - 3) * r, 1e-9); // corner (-1, -3)
    EXPECT_NEAR(y1, (2 + 4) * r, 1e-9);  // corner (2, 4)
    AIPcbMetrics::Part turned = p;
    // Once placed at 45 degrees without a courtyard, the part has a board box that is already
    // wider than its true outline. Turning that box again can only widen it, which is why the loop
    // asks that the corners are held and not that the extent is tight.
    detail::placeAt(turned, 10, 20, 45);
    for (double to : {0.0, 90.0, 135.0}) {
        detail::turnedExtent(turned, to, x0, y0, x1, y1);
        for (const auto& [u, v] : {std::pair{-1.0, -3.0}, {2.0, -3.0}, {2.0, 4.0}, {-1.0, 4.0}}) {
            // The corners are turned from the unrotated part straight to the target angle,
            // independently of the 45 degree pose in between, so they show where the part really
            // lies.
            const double t = to * detail::kPi / 180;
            const double bx = u * std::cos(t) - v * std::sin(t), by = u * std::sin(t) + v * std::cos(t);
            EXPECT_TRUE(bx >= x0 - 1e-9 && bx <= x1 + 1e-9 && by >= y0 - 1e-9 && by <= y1 + 1e-9) << to;
        }
    }
}

TEST(PlacerPose, ExtentFromCourtyardIsSnapped) {
    // This part has a courtyard, so the extent is worked out from its corners and the angle and
    // not from the board box.
    const AIPcbMetrics::Part p = BvTest::part("U1", 0, 0, -1, -0.5, 1, 0.5);
    double x0, y0, x1, y1;
    detail::turnedExtent(p, 90, x0, y0, x1, y1);
    EXPECT_EQ(x0, -0.5); // cos(90 deg) is not 0 in doubles: the snap makes it exact
    EXPECT_EQ(x1, 0.5);
    EXPECT_EQ(y0, -1);
    detail::turnedExtent(p, 30, x0, y0, x1, y1);
    // The outermost corner at 30 degrees is (1, -0.5), at x = cos 30 + 0.5 sin 30 = 1.1160254. The
    // snap rounds to six decimals, giving 1.116025, and the expected value has to be rounded the
    // same way for the exact comparison to hold.
    EXPECT_EQ(x1, std::round((std::cos(detail::kPi / 6) + 0.5 * std::sin(detail::kPi / 6)) * 1e6) / 1e6);
}

TEST(PlacerPose, PlaceAtOnBoardMovesLinkEndsByTheOriginOnly) {
    AIPcbMetrics::Board b;
    b.parts.push_back(boxPart("R1", 0, 0, -1, -1, 1, 1));
    // R1 is the first end of one link and the second end of the other, so both ends have to be
    // looked up by reference. The ends on C1 and C2 belong to other parts.
    b.links.push_back({1, 0, 5, 5, "N1", "R1", "C1"});
    b.links.push_back({3, 3, 1, 0, "N2", "C2", "R1"});
    detail::placeAt(b, b.parts[0], 10, 0, 90);
    // The origin moves by (10, 0), so the end goes from (1, 0) to (11, 0). Had it followed the
    // turn by 90 degrees as well it would be at (10, 1): after a placement with a turn, a link end
    // need not lie on its pad.
    EXPECT_DOUBLE_EQ(b.links[0].x1, 11);
    EXPECT_DOUBLE_EQ(b.links[0].y1, 0);
    EXPECT_DOUBLE_EQ(b.links[0].x2, 5);
    EXPECT_DOUBLE_EQ(b.links[1].x2, 11);
    EXPECT_DOUBLE_EQ(b.parts[0].rotation, 90);
    EXPECT_DOUBLE_EQ(b.parts[0].minX, 9);
}

TEST(PlacerPose, FlipTwiceRestoresAndLinksStayOnPads) {
    // The courtyard is uneven in y (-1 to 3) and the part is turned by 90 degrees, so a mirror
    // about the wrong axis or in the board's frame does not pass for the right one.
    AIPcbMetrics::Part p = BvTest::part("U1", 5, 5, -2, -1, 2, 3, 90);
    p.pads.push_back(BvTest::pad("1", "A", 1, 2, 0.5, 0.5));
    p.pads.back().rotation = 30;
    p.pads.back().shapeDy = 0.2;
    p.pads.back().polygons = {{{0, 1}, {1, 1}, {1, 2}}};
    p.pads.push_back(BvTest::pad("2", "B", -1, -0.5, 0.5, 0.5));
    p.courtyardPolygons = {{{-2, -1}, {2, -1}, {2, 3}}};
    p.hasDrawing = true;
    p.drawingY1 = -4;
    p.drawingY2 = 1;
    const AIPcbMetrics::Part before = p;
    flipSide(p);
    EXPECT_EQ(p.layer, 31);
    // A flip negates y in the part's own frame and swaps the two limits to keep the lower one
    // first: -1..3 becomes -3..1, and the drawing's -4..1 becomes -1..4. Pad angles change sign
    // along with the y offsets.
    EXPECT_EQ(p.courtyardY1, -3);
    EXPECT_EQ(p.courtyardY2, 1);
    EXPECT_EQ(p.drawingY1, -1);
    EXPECT_EQ(p.pads[0].dy, -2);
    EXPECT_EQ(p.pads[0].rotation, -30);
    flipSide(p);
    EXPECT_EQ(p.layer, 0);
    // Negating twice gives back the same double, so offsets and polygons are compared exactly. The
    // board box goes through the part's rotation and is compared with a small tolerance.
    EXPECT_EQ(p.pads[0].dy, before.pads[0].dy);
    EXPECT_EQ(p.pads[0].shapeDy, before.pads[0].shapeDy);
    EXPECT_EQ(p.pads[0].polygons, before.pads[0].polygons);
    EXPECT_EQ(p.courtyardPolygons, before.courtyardPolygons);
    EXPECT_EQ(p.drawingY2, before.drawingY2);
    EXPECT_DOUBLE_EQ(p.minX, before.minX);
    EXPECT_DOUBLE_EQ(p.maxY, before.maxY);

    AIPcbMetrics::Part inner = boxPart("X", 0, 0, -1, -2, 1, 1);
    // A part on a layer that is neither outer side is taken to the bottom as if it had been on
    // top, so a second flip would not bring back layer 5.
    inner.layer = 5;
    flipSide(inner);
    EXPECT_EQ(inner.layer, 31);
    EXPECT_EQ(inner.minY, -1); // box mirrored by quarter turns when there is no courtyard
    EXPECT_EQ(inner.maxY, 2);

    AIPcbMetrics::Board b;
    b.parts.push_back(before);
    // The link starts on the pad's real centre. Unlike a placement, a flip leaves the origin where
    // it is and moves the pad across it, so the end has to be set from the pad that carries the
    // link's net.
    const AIPcbMetrics::Point a = AIPcbMetrics::padCentre(before, before.pads[0]);
    b.links.push_back({a.first, a.second, 0, 0, "A", "U1", "X"});
    b.links.push_back({7, 7, 0, 0, "Z", "U1", "X"}); // no pad of U1 carries Z
    flipSide(b, b.parts[0]);
    const AIPcbMetrics::Point moved = AIPcbMetrics::padCentre(b.parts[0], b.parts[0].pads[0]);
    EXPECT_DOUBLE_EQ(b.links[0].x1, moved.first);
    EXPECT_DOUBLE_EQ(b.links[0].y1, moved.second);
    EXPECT_EQ(b.links[1].x1, 7);

    // A through pad's stack copper of In1.Cu and In2.Cu on a board of 4 layers changes layers
    // with the sides, every inner layer's (Inner) stays, and the next flip restores them.
    AIPcbMetrics::Board four;
    // With four copper layers, inner layer k trades places with 3 - k, so 1 and 2 swap, while 0
    // and 31 swap as the outer pair. The count has to be set before the flip because the mapping
    // depends on it.
    four.copperLayers = 4;
    four.parts.push_back(before);
    AIPcbMetrics::Pad& stacked = four.parts[0].pads[1];
    stacked.throughHole = true;
    stacked.layerSizes = {{1, 3, 3, "circle"}, {2, 2, 2, "rect"}, {31, 1, 1, "oval"}, {-1, 4, 4, "circle"}};
    const std::vector<AIPcbMetrics::Pad::LayerSize> sizes = stacked.layerSizes;
    flipSide(four, four.parts[0]);
    // Layer and shape are compared together and in order: each entry keeps its place and its
    // shape, and only the layer number changes.
    std::vector<std::pair<int, std::string>> turned;
    for (const AIPcbMetrics::Pad::LayerSize& l : four.parts[0].pads[1].layerSizes) turned.push_back({l.layer, l.shape});
    EXPECT_EQ(turned,
              (std::vector<std::pair<int, std::string>>{{2, "circle"}, {1, "rect"}, {0, "oval"}, {-1, "circle"}}));
    flipSide(four, four.parts[0]);
    EXPECT_EQ(four.parts[0].pads[1].layerSizes.size(), sizes.size());
    for (std::size_t k = 0; k < sizes.size(); ++k) EXPECT_EQ(four.parts[0].pads[1].layerSizes[k].layer, sizes[k].layer);
}

// A part's rule areas (given on the board) follow it through moves, turns and flips as its pads
// do: each corner of its area stays on the centre of a pad put there, on the side's layers (the
// inner ones of a four-layer board in reverse, one the board has not kept). Areas of the board
// and of other parts stay.
TEST(PlacerPose, RuleAreasOfAPartFollowItsPads) {
    AIPcbMetrics::Board b;
    b.copperLayers = 4;
    AIPcbMetrics::Part u = BvTest::part("U1", 10, 20, -3, -4, 3, 4, 30);
    const AIPcbMetrics::Ring local = {{-3, -4}, {2, -4}, {3, -1}, {-3, -2}};
    for (const AIPcbMetrics::Point& q : local) u.pads.push_back(BvTest::pad("", "", q.first, q.second, 0.1, 0.1));
    b.parts.push_back(u);
    b.parts.push_back(boxPart("R1", 40, 40, -1, -1, 1, 1));
    // The ring is stored in board coordinates, with corner v on the centre of pad v. The later
    // comparison pairs them by index, so a move must also keep the order of the corners.
    AIPcbMetrics::Ring placed;
    for (const AIPcbMetrics::Pad& pad : u.pads) placed.push_back(AIPcbMetrics::padCentre(u, pad));
    // The last two areas have the very same ring as U1's but another owner or none. They can only
    // stay put if the owner decides, not the place where the area lies.
    for (const auto& [layer, owner] :
         std::vector<std::pair<int, std::string>>{{0, "U1"}, {1, "U1"}, {31, "U1"}, {5, "U1"}, {0, ""}, {0, "R1"}}) {
        AIPcbMetrics::Board::Keepout k;
        k.layer = layer;
        k.ring = placed;
        k.part = owner;
        b.keepouts.push_back(k);
    }
    struct Step {
        Move move;
        std::vector<int> layers; // of U1's four areas after it
    };
    // The steps separate the cases: a plain shift, a turn alone, then shift, turn and flip at
    // once, a move while on the bottom, a flip back in place, and a last mix.
    const std::vector<Step> steps = {
        {{"U1", 25, 5, 30, "", -1}, {0, 1, 31, 5}},  {{"U1", 25, 5, 120, "", -1}, {0, 1, 31, 5}},
        {{"U1", 7, 9, 217, "", 31}, {31, 2, 0, 5}},  {{"U1", 30, 12, 270, "", -1}, {31, 2, 0, 5}},
        {{"U1", 30, 12, 270, "", 0}, {0, 1, 31, 5}}, {{"U1", 2, 3, 0, "", 31}, {31, 2, 0, 5}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        // Each step starts from the board the one before left, so an area that drifts from its
        // pads, or a flip that is not undone, shows up in the steps after it.
        b = applyMoves(b, {steps[i].move});
        const AIPcbMetrics::Part& now = b.parts[0];
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(b.keepouts[k].layer, steps[i].layers[k]);
            ASSERT_EQ(b.keepouts[k].ring.size(), now.pads.size());
            for (std::size_t v = 0; v < now.pads.size(); ++v) {
                const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(now, now.pads[v]);
                EXPECT_NEAR(b.keepouts[k].ring[v].first, c.first, 1e-9) << k << " " << v;
                EXPECT_NEAR(b.keepouts[k].ring[v].second, c.second, 1e-9) << k << " " << v;
            }
        }
    }
    for (std::size_t k = 4; k < 6; ++k) {
        EXPECT_EQ(b.keepouts[k].layer, 0);
        EXPECT_EQ(b.keepouts[k].ring, placed);
    }
}

// Two footprints of one reference ("R?", as a file not yet annotated gives them), the second
// with a rule area of its own that bars parts: the area is the second's alone. The first is held
// out of it, and moves and turns over without it; the second takes it along, and brings it over
// the first.
TEST(PlacerPose, RuleAreasOfPartsSharingAReferenceAreEachOnesOwn) {
    const auto resistor = [](const char* at, const std::string& inside) {
        return std::string("(footprint \"R\" (layer \"F.Cu\") (at ") + at +
               ") (property \"Reference\" \"R?\")\n"
               "  (fp_rect (start -1 -0.5) (end 1 0.5) (layer \"F.CrtYd\") (width 0.05) (fill none))\n"
               "  (pad \"1\" smd rect (at -0.5 0) (size 0.5 0.5) (layers \"F.Cu\") (net 1 \"A\"))" +
               inside + ")\n";
    };
    const std::string area =
        "\n  (zone (net 0) (net_name \"\") (layer \"F.Cu\") (hatch edge 0.5) (keepout (tracks allowed) "
        "(vias allowed) (pads allowed) (copperpour allowed) (footprints not_allowed)) (polygon (pts "
        "(xy 50 52) (xy 56 52) (xy 56 56) (xy 50 56))))";
    std::string problem;
    const AIPcbMetrics::Board b =
        placefix::readItems("(layers (0 \"F.Cu\" signal) (31 \"B.Cu\" signal) (44 \"Edge.Cuts\" user))\n"
                            "(gr_rect (start 0 0) (end 100 100) (layer \"Edge.Cuts\") (width 0.1) (fill none))\n" +
                                resistor("20 20", "") + resistor("50 50", area),
                            &problem);
    ASSERT_EQ(b.parts.size(), 2u);
    ASSERT_EQ(b.keepouts.size(), 1u);
    EXPECT_EQ(b.keepouts[0].part, "R?");
    const AIBoardDefinition::Definition def = AIPcbMetrics::withBoardEdge({}, b);
    // Moves by reference take the first.
    EXPECT_EQ(moveProblem(b, def, {"R?", 53, 54, 0, "", -1}), "R? would land in a rule area that bars parts");
    EXPECT_EQ(moveProblem(b, def, {"R?", 30, 30, 0, "", -1}), "");
    const AIPcbMetrics::Board moved = applyMoves(b, {{"R?", 30, 20, 90, "", 31}});
    EXPECT_EQ(moved.keepouts[0].layer, 0);
    EXPECT_EQ(moved.keepouts[0].ring, b.keepouts[0].ring);
    AIPcbMetrics::Board second = b;
    detail::placeAt(second, second.parts[1], 60, 50, 0);
    // The part goes from (50, 50) to (60, 50), so the area's first corner goes from (50, 52) to
    // (60, 52).
    EXPECT_EQ(second.keepouts[0].ring.front(), (AIPcbMetrics::Point{60, 52}));
    flipSide(second, second.parts[1]);
    EXPECT_EQ(second.keepouts[0].layer, AIPcbMetrics::kBottomLayer);
    AIPcbMetrics::Part over = b.parts[1];
    // At (17, 17) the area would span x 17 to 23 and y 19 to 23, covering the first part at (20,
    // 20). The courtyards stay apart, x 16 to 18 against 19 to 21, so only the area can be the
    // reason for the refusal.
    detail::placeAt(over, 17, 17, 0);
    EXPECT_EQ(detail::shapeProblem(b, def, over, false), "R? would bring its rule area that bars parts over R?");
}

// An empty answer means nothing holds the part on top. The value LED counts for a D reference but
// not for U7, and neither "led driver" nor RGBW counts. A footprint name can decide without help
// from the reference, as for X1. A drilled pad comes before the other reasons, so the same SW1
// changes from pressed to through-hole.
TEST(PlacerPose, MustFaceUp) {
    struct Case {
        const char* ref;
        const char* footprint;
        const char* value;
        bool drilled;
        const char* want;
    };
    const Case cases[] = {
        {"U7", "", "LED", false, ""},
        {"D3", "", "LED", false, "seen by the user"},
        {"D3", "", "led driver", false, ""},
        {"D4", "SK6812_MINI", "", false, "seen by the user"},
        {"D5", "RGB_LED", "", false, "seen by the user"},
        {"D6", "", "RGBW", false, ""},
        {"SW1", "", "", false, "pressed by the user"},
        {"SW1", "", "", true, "through-hole"},
        {"X1", "Button_Switch", "", false, "pressed by the user"},
        {"LED1", "", "", false, "seen by the user"},
        {"J1", "USB_C_Receptacle", "", false, "a cable goes into it"},
        {"M1", "OLED_128x64", "", false, "seen by the user"},
        {"R1", "R_0603", "10k", false, ""},
    };
    for (const Case& c : cases) {
        AIPcbMetrics::Part p = boxPart(c.ref, 0, 0, -1, -1, 1, 1);
        p.footprint = c.footprint;
        p.value = c.value;
        p.pads.push_back(BvTest::pad("1", "", 0, 0, 1, 1));
        if (c.drilled) p.pads.back().drill = 0.8;
        EXPECT_EQ(mustFaceUp(p), c.want) << c.ref << " " << c.footprint << " " << c.value;
    }
}

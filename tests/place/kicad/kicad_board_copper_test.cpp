// Copper that texts and drawings put on copper layers, and surface pads on both sides, as the
// board reader reads them; both routers keep their clearance from that copper.

#include "place/kicad_board.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/geom.h"
#include "board/geom_basic.h"
#include "board/text.h"
#include "place/place_fixture.h"
#include "route/grid_router.h"
#include "route/second_router.h"
#include "support/rng.h"

using AIChannelReuse::readKicadBoard;
using AIPcbMetrics::Board;
using AIPcbMetrics::Point;
using Shape = AIPcbMetrics::Board::CopperShape;

namespace {

// Texts and polygons on both sides, board-level and in a bottom footprint turned by 30
// degrees, across the way between two pads of one net; a hidden text, a text on a fab layer
// and a zone that draw no copper the reader reads.
const char* const kWalls = R"((kicad_pcb (version 20211014)
  (layers (0 "F.Cu" signal) (31 "B.Cu" signal))
  (net 0 "") (net 1 "SIG")
  (gr_rect (start 0 0) (end 60 40) (layer "Edge.Cuts") (width 0.1))
  (footprint "J" (layer "F.Cu") (at 6 20) (property "Reference" "J1")
    (pad "1" thru_hole circle (at 0 0) (size 1.6 1.6) (drill 0.8) (layers "*.Cu" "*.Mask") (net 1 "SIG")))
  (footprint "J" (layer "F.Cu") (at 54 20) (property "Reference" "J2")
    (pad "1" thru_hole circle (at 0 0) (size 1.6 1.6) (drill 0.8) (layers "*.Cu" "*.Mask") (net 1 "SIG")))
  (gr_text "COPPER" (at 20 20 90) (layer "F.Cu") (effects (font (size 2 1.5) (thickness 0.3))))
  (gr_text "COPPER" (at 44 20 270) (layer "B.Cu")
    (effects (font (size 2 1.5) (thickness 0.3)) (justify left mirror)))
  (gr_poly (pts (xy 24 12) (xy 26 11) (xy 27 28) (xy 25 29)) (layer "B.Cu") (width 0.2) (fill solid))
  (gr_poly (pts (xy 48 14) (xy 50 14) (xy 50 26) (xy 48 26)) (layer "F.Cu") (width 0.4) (fill none))
  (footprint "Logo" (layer "B.Cu") (at 34 20 30) (property "Reference" "G1")
    (fp_text user "LOGO" (at 0 -4 30) (layer "B.Cu")
      (effects (font (size 1.5 1.5) (thickness 0.25)) (justify mirror)))
    (fp_text user "HIDDEN" (at 0 4 30) (layer "B.Cu") hide
      (effects (font (size 1.5 1.5) (thickness 0.25)) (justify mirror)))
    (fp_text value "Logo" (at 0 6 30) (layer "B.Fab") (effects (font (size 1 1) (thickness 0.15)) (justify mirror)))
    (fp_poly (pts (xy -2 -2) (xy 2 -2) (xy 2 2) (xy -2 2)) (layer "B.Cu") (width 0.1))
    (fp_line (start -3 3) (end 3 3) (layer "F.Cu") (width 0.5)))
  (zone (net 0) (net_name "") (layer "F.Cu") (polygon (pts (xy 1 1) (xy 3 1) (xy 3 3)))))
)";

AIGeom::Bounds boxOf(const Shape& s) {
    AIGeom::Bounds b;
    for (const Point& q : s.ring) b.grow(q.first, q.second);
    return b;
}

// The file's turn of footprint points by `deg`, y down.
Point turned(double x, double y, double u, double v, double deg) {
    const double t = deg * AIGeom::kPi / 180;
    return {x + u * std::cos(t) + v * std::sin(t), y - u * std::sin(t) + v * std::cos(t)};
}

// Edge-to-edge gap of the segment a-b (half width r) to the shape's copper.
double gapTo(const Shape& s, Point a, Point b, double r) {
    const std::size_t n = s.ring.size();
    double best = 1e300;
    if (s.filled &&
        (AIGeom::insideEvenOdd(s.ring, a.first, a.second) || AIGeom::insideEvenOdd(s.ring, b.first, b.second)))
        best = 0;
    for (std::size_t i = 0; i + 1 < n + (s.closed ? 1 : 0); ++i) {
        const Point p = s.ring[i], q = s.ring[(i + 1) % n];
        best = std::min(
            best, AIGeom::segmentSegment(a.first, a.second, b.first, b.second, p.first, p.second, q.first, q.second));
    }
    return best - r - s.width / 2;
}

// The net of a footprint's netless drawing as a walk of every pad: the pads it meets on its
// layer (a point of it in the pad's box, or the pad's centre in its area when it is filled),
// when they are all of one net.
std::string plainNet(const AIPcbMetrics::Part& p, const Shape& s) {
    std::string net;
    for (const AIPcbMetrics::Pad& pad : p.pads) {
        if (!AIPcbMetrics::padOnLayer(p, pad, s.layer)) continue;
        double x0, y0, x1, y1;
        AIPcbMetrics::padBox(p, pad, x0, y0, x1, y1);
        const Point c = AIPcbMetrics::padCentre(p, pad);
        bool meets = s.filled && AIGeom::insideEvenOdd(s.ring, c.first, c.second);
        for (const Point& q : s.ring)
            meets = meets || (q.first >= x0 && q.first <= x1 && q.second >= y0 && q.second <= y1);
        if (!meets) continue;
        if (pad.net.empty() || (!net.empty() && net != pad.net)) return "";
        net = pad.net;
    }
    return net;
}

} // namespace

TEST(KicadReaderCopper, TextsAndDrawingsOnBothSidesAndInATurnedBottomFootprint) {
    std::string problem;
    const Board b = readKicadBoard(kWalls, problem);
    EXPECT_EQ(problem, "1 zone(s) are not read");
    ASSERT_EQ(b.copperShapes.size(), 7u);
    for (const Shape& s : b.copperShapes) EXPECT_EQ(s.net, "") << s.label;

    // Turned a quarter up: the box runs along y and holds every glyph of six 1.5 mm wide,
    // 2 mm high characters with their 0.3 mm pen.
    const Shape& up = b.copperShapes[0];
    EXPECT_EQ(up.label, "text \"COPPER\"");
    EXPECT_EQ(up.layer, 0);
    EXPECT_TRUE(up.filled && up.closed);
    AIGeom::Bounds box = boxOf(up);
    EXPECT_LE(box.minY, 20 - 3 * 1.5 - 0.15);
    EXPECT_GE(box.maxY, 20 + 3 * 1.5 + 0.15);
    EXPECT_LE(box.minX, 20 - 1 - 0.15);
    EXPECT_GE(box.maxX, 20 + 1 + 0.15);
    EXPECT_LT(box.maxX - box.minX, box.maxY - box.minY);
    EXPECT_LT(box.maxY - box.minY, 2 * (6 * 1.5 + 0.3));

    // Mirrored on the bottom, left-justified, turned three quarters: it reads away from its
    // anchor towards -y.
    const Shape& back = b.copperShapes[1];
    EXPECT_EQ(back.layer, AIPcbMetrics::kBottomLayer);
    box = boxOf(back);
    EXPECT_LE(box.maxY, 20 + 0.15 + 1e-9);
    EXPECT_LE(box.minY, 20 - 6 * 1.5 - 0.15);
    EXPECT_LE(box.minX, 44 - 1 - 0.15);
    EXPECT_GE(box.maxX, 44 + 1 + 0.15);

    const Shape& poly = b.copperShapes[2];
    EXPECT_EQ(poly.ring, (AIPcbMetrics::Ring{{24, 12}, {26, 11}, {27, 28}, {25, 29}}));
    EXPECT_TRUE(poly.filled);
    EXPECT_EQ(poly.width, 0.2);
    const Shape& frame = b.copperShapes[3];
    EXPECT_EQ(frame.layer, 0);
    EXPECT_TRUE(frame.closed);
    EXPECT_FALSE(frame.filled);
    EXPECT_EQ(frame.width, 0.4);

    // The footprint's copper turns with it; its text's turn is the file's own.
    const Shape& logo = b.copperShapes[4];
    EXPECT_EQ(logo.label, "G1 text \"LOGO\"");
    EXPECT_EQ(logo.layer, AIPcbMetrics::kBottomLayer);
    ASSERT_EQ(logo.ring.size(), 4u);
    const Point anchor = turned(34, 20, 0, -4, 30);
    EXPECT_NEAR((logo.ring[0].first + logo.ring[2].first) / 2, anchor.first, 1e-9);
    EXPECT_NEAR((logo.ring[0].second + logo.ring[2].second) / 2, anchor.second, 1e-9);
    const double along =
        std::atan2(-(logo.ring[1].second - logo.ring[0].second), logo.ring[1].first - logo.ring[0].first);
    EXPECT_NEAR(along * 180 / AIGeom::kPi, 30, 1e-9);
    EXPECT_GE(std::hypot(logo.ring[1].first - logo.ring[0].first, logo.ring[1].second - logo.ring[0].second),
              4 * 1.5 + 0.25);

    const Shape& square = b.copperShapes[5];
    EXPECT_EQ(square.label, "G1 fp_poly");
    ASSERT_EQ(square.ring.size(), 4u);
    const Point corner = turned(34, 20, -2, -2, 30);
    EXPECT_NEAR(square.ring[0].first, corner.first, 1e-9);
    EXPECT_NEAR(square.ring[0].second, corner.second, 1e-9);
    EXPECT_TRUE(square.filled);
    const Shape& line = b.copperShapes[6];
    EXPECT_EQ(line.layer, 0);
    EXPECT_FALSE(line.closed || line.filled);
    EXPECT_EQ(line.width, 0.5);
    ASSERT_EQ(line.ring.size(), 2u);
    EXPECT_NEAR(line.ring[1].first, turned(34, 20, 3, 3, 30).first, 1e-9);
}

TEST(KicadReaderCopper, EveryKindOfDrawingAndText) {
    struct Case {
        const char* item;
        int layer;
        bool closed, filled;
        double width;
    };
    // Curves grow by the chords' reach (0.005 mm) on each side.
    const Case cases[] = {
        {"(gr_line (start 1 1) (end 5 1) (layer \"B.Cu\") (width 0.3))", 31, false, false, 0.3},
        {"(gr_arc (start 1 1) (mid 3 3) (end 5 1) (layer \"F.Cu\") (stroke (width 0.2) (type solid)))", 0, false, false,
         0.21},
        {"(gr_circle (center 10 10) (end 12 10) (layer \"In1.Cu\") (width 0.2) (fill none))", 1, true, false, 0.21},
        {"(gr_circle (center 10 10) (end 12 10) (layer \"F.Cu\") (width 0.2) (fill solid))", 0, true, true, 0.21},
        {"(gr_rect (start 1 1) (end 4 3) (layer \"F.Cu\") (width 0.1) (fill solid))", 0, true, true, 0.1},
        {"(gr_rect (start 1 1) (end 4 3) (layer \"F.Cu\") (width 0.1) (fill none))", 0, true, false, 0.1},
        {"(gr_poly (pts (xy 1 1) (xy 4 1) (xy 4 3)) (layer \"B.Cu\") (width 0))", 31, true, true, 0},
        {"(gr_curve (pts (xy 0 0) (xy 2 4) (xy 6 4) (xy 8 0)) (layer \"F.Cu\") (width 0.25))", 0, false, false, 0.26},
        {"(gr_text_box \"NOTE\" (start 2 2) (end 9 5) (layer \"F.Cu\") (stroke (width 0.15)))", 0, true, true, 0.15},
    };
    for (const Case& c : cases) {
        std::string problem;
        const Board b =
            placefix::readItems(std::string("(layers (0 \"F.Cu\" signal) (1 \"In1.Cu\" signal) (2 \"In2.Cu\" "
                                            "signal) (31 \"B.Cu\" signal))\n") +
                                    c.item,
                                &problem);
        EXPECT_EQ(problem, "") << c.item;
        ASSERT_EQ(b.copperShapes.size(), 1u) << c.item;
        const Shape& s = b.copperShapes[0];
        EXPECT_EQ(s.layer, c.layer) << c.item;
        EXPECT_EQ(s.closed, c.closed) << c.item;
        EXPECT_EQ(s.filled, c.filled) << c.item;
        EXPECT_NEAR(s.width, c.width, 1e-12) << c.item;
    }
    // The curve's chords run from its first control point to its last, near its middle point.
    const Board curve = placefix::readItems("(gr_curve (pts (xy 0 0) (xy 2 4) (xy 6 4) (xy 8 0)) (layer \"F.Cu\"))");
    ASSERT_EQ(curve.copperShapes.size(), 1u);
    const AIPcbMetrics::Ring& r = curve.copperShapes[0].ring;
    EXPECT_EQ(r.front(), Point(0, 0));
    EXPECT_EQ(r.back(), Point(8, 0));
    double nearest = 1e9;
    for (std::size_t i = 0; i + 1 < r.size(); ++i)
        nearest =
            std::min(nearest, AIGeom::pointSegment(4, 3, r[i].first, r[i].second, r[i + 1].first, r[i + 1].second));
    EXPECT_LT(nearest, 0.005);

    // Lines follow one another: a second line adds its height and pitch across the text.
    const auto height = [](const char* text) {
        const Board t =
            placefix::readItems(std::string("(gr_text \"") + text +
                                "\" (at 0 0) (layer \"F.Cu\") (effects (font (size 1 1) (thickness 0.1))))");
        if (t.copperShapes.size() != 1) return 0.0;
        const AIGeom::Bounds box = boxOf(t.copperShapes[0]);
        return box.maxY - box.minY;
    };
    EXPECT_GE(height("AB\\nCD") - height("AB"), 1.5);
    EXPECT_GE(height("AB"), 1.1);

    // No copper: hidden, on no copper layer, empty, of no size; a zone. A variable is named.
    for (const char* item :
         {"(gr_text \"A\" (at 0 0) (layer \"F.Cu\") (effects (font (size 1 1)) hide))",
          "(gr_text \"A\" (at 0 0) (layer \"F.SilkS\") (effects (font (size 1 1))))",
          "(gr_text \"\" (at 0 0) (layer \"F.Cu\") (effects (font (size 1 1))))",
          "(gr_text \"A\" (at 0 0) (layer \"F.Cu\") (effects (font (size 0 0))))",
          "(gr_line (start 0 0) (end 1 1) (layer \"Edge.Cuts\") (width 0.1))",
          "(zone (net 0) (layer \"F.Cu\") (polygon (pts (xy 0 0) (xy 1 0) (xy 1 1))))",
          "(footprint \"A\" (at 0 0) (property \"Reference\" \"R1\" (at 0 0) (layer \"F.Cu\") (hide yes)"
          " (effects (font (size 1 1)))))"})
        EXPECT_TRUE(placefix::readItems(item).copperShapes.empty()) << item;
    // A footprint's drawing on its pad is copper of the pad's net; one joining two nets has none.
    const Board tie = placefix::readItems(R"((footprint "T" (layer "F.Cu") (at 10 10 90) (property "Reference" "NT1")
        (pad "1" smd rect (at -1 0 90) (size 0.5 0.5) (layers "F.Cu") (net 1 "A"))
        (pad "2" smd rect (at 1 0 90) (size 0.5 0.5) (layers "F.Cu") (net 2 "B"))
        (fp_poly (pts (xy -1.5 -0.2) (xy -0.8 -0.2) (xy -0.8 0.2) (xy -1.5 0.2)) (layer "F.Cu") (width 0))
        (fp_line (start -1 0) (end 1 0) (layer "F.Cu") (width 0.2))
        (fp_line (start 1 0) (end 3 0) (layer "B.Cu") (width 0.2))))");
    ASSERT_EQ(tie.copperShapes.size(), 3u);
    EXPECT_EQ(tie.copperShapes[0].net, "A");
    EXPECT_EQ(tie.copperShapes[1].net, "");
    EXPECT_EQ(tie.copperShapes[2].net, "");

    std::string problem;
    const Board v = placefix::readItems(
        "(gr_text \"${REVISION}\" (at 0 0) (layer \"B.Cu\") (effects (font (size 1 1) (thickness 0.1))))", &problem);
    EXPECT_EQ(v.copperShapes.size(), 1u);
    EXPECT_EQ(problem, "1 copper text(s) naming a variable are read at the length of their name");
}

// Both routers join the two pads around every wall, keeping the class clearance from each.
TEST(KicadReaderCopper, RoutersKeepClearFromTheCopperTheFileDraws) {
    const Board board = readKicadBoard(kWalls);
    ASSERT_EQ(board.copperShapes.size(), 7u);
    AIPcbRules::Rules rules;
    rules.classes.push_back(AIPcbRules::NetClass());
    rules.layers = {AIPcbRules::Layer{}, AIPcbRules::Layer{}};
    rules.layers[1].id = AIPcbRules::kBCu;
    const double clearance = rules.classes[0].clearanceMm;
    AIPcbRouter::Options o;
    o.expansionLimit = 400000;
    const AIBoardDefinition::Definition definition = AIPcbMetrics::withBoardEdge({}, board);
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "second router" : "grid router");
        const AIPcbRouter::Result r = second ? AIRoute::route(board, definition, rules, o, {})
                                             : AIPcbRouter::route(board, definition, rules, o, {});
        EXPECT_EQ(r.routed, r.connections);
        EXPECT_EQ(r.connections, 1);
        for (const auto& t : r.traces)
            for (std::size_t i = 0; i + 1 < t.points.size(); ++i)
                for (const Shape& s : board.copperShapes) {
                    if (s.layer != t.layer) continue;
                    EXPECT_GE(gapTo(s, t.points[i], t.points[i + 1], t.width / 2), clearance - 1e-3) << s.label;
                }
        for (const auto& v : r.vias)
            for (const Shape& s : board.copperShapes)
                EXPECT_GE(gapTo(s, {v.x, v.y}, {v.x, v.y}, v.size / 2), clearance - 1e-3) << s.label;
    }
}

TEST(KicadReaderCopper, SurfacePadsOnBothSides) {
    struct Case {
        const char* layers;
        const char* pad;
        const char* problem;
    };
    const char* const two = "(layers (0 \"F.Cu\" signal) (31 \"B.Cu\" signal))";
    const char* const four =
        "(layers (0 \"F.Cu\" signal) (1 \"In1.Cu\" signal) (2 \"In2.Cu\" signal) (31 \"B.Cu\" signal))";
    const Case cases[] = {
        {two, "(pad \"1\" smd rect (at 0 0) (size 1 1) (layers \"F.Cu\" \"B.Cu\" \"F.Mask\"))", ""},
        {two, "(pad \"1\" smd rect (at 0 0) (size 1 1) (layers \"B.Cu\" \"F.Cu\"))", ""},
        {two, "(pad \"1\" connect rect (at 0 0) (size 1 1) (layers \"*.Cu\"))", ""},
        {four, "(pad \"1\" smd rect (at 0 0) (size 1 1) (layers \"F&B.Cu\"))",
         "1 surface pad(s) on both outer layers are read on the inner layers too"},
        {four, "(pad \"1\" smd rect (at 0 0) (size 1 1) (layers \"F.Cu\" \"In1.Cu\" \"In2.Cu\" \"B.Cu\"))", ""},
        {four, "(pad \"1\" smd rect (at 0 0) (size 1 1) (layers \"*.Cu\"))", ""},
    };
    for (const char* side : {"F.Cu", "B.Cu"})
        for (const Case& c : cases) {
            const std::string what = std::string(side) + " " + c.pad;
            std::string problem;
            const Board b = placefix::readItems(std::string(c.layers) + "\n(footprint \"A\" (layer \"" + side +
                                                    "\") (at 5 5) (property \"Reference\" \"TP1\") " + c.pad + ")",
                                                &problem);
            EXPECT_EQ(problem, c.problem) << what;
            ASSERT_EQ(b.parts.size(), 1u) << what;
            ASSERT_EQ(b.parts[0].pads.size(), 1u) << what;
            const AIPcbMetrics::Pad& pad = b.parts[0].pads[0];
            EXPECT_TRUE(AIPcbMetrics::padOnLayer(b.parts[0], pad, AIPcbMetrics::kTopLayer)) << what;
            EXPECT_TRUE(AIPcbMetrics::padOnLayer(b.parts[0], pad, AIPcbMetrics::kBottomLayer)) << what;
            EXPECT_EQ(pad.drill, 0) << what;
        }
}

TEST(KicadReaderCopper, DrawingsAmongManyPadsTakeTheNetThePlainWalkGives) {
    // A turned footprint of 400 pads of every size (net A left of its centre, B right, a few
    // without a net), and 60 netless drawings: lines, rectangles, polygons and circles, some
    // filled, some as wide as the footprint; what each is joined to is what a walk of every
    // pad gives. The later trials crowd the pads awkwardly: a pad far larger than the rest over
    // a cluster of tiny ones, pads stacked at one place, pads of no size, pads in one row, and
    // drawings about the cluster, their points on pad corners too.
    BvTest::Rng rng(72);
    auto n = [](double v) { return AIText::fixed(v, 3); };
    for (int trial = 0; trial < 12; ++trial) {
        const bool awkward = trial >= 4;
        std::string fp = "(footprint \"P\" (layer \"F.Cu\") (at 50 50 " + n(rng.uniform(0, 360)) +
                         ") (property \"Reference\" \"U1\")\n";
        const double spread = awkward ? 1 : 30; // the cluster's half size
        std::vector<Point> corners;             // of some pads, in the footprint's axes
        for (int k = 0; k < 400; ++k) {
            double x = rng.uniform(-spread, spread), y = rng.uniform(-spread, spread);
            double w = rng.chance(0.02) ? 20 : rng.uniform(0.3, 3), h = rng.uniform(0.3, 3), turn = rng.uniform(0, 90);
            if (awkward) {
                w = rng.uniform(0.005, 0.2);
                h = rng.uniform(0.005, 0.2);
                turn = rng.chance(0.5) ? 0 : 90;
                if (k == 0)
                    w = h = 1000, x = y = 0; // over everything
                else if (k < 40)
                    x = 0.25, y = -0.25; // stacked
                else if (k < 60)
                    w = h = 0; // of no size
                else if (k < 100)
                    y = 0.5; // in one row
                if (k % 7 == 0) corners.push_back({x + w / 2, y + h / 2});
            }
            const char* layers = rng.chance(0.3) ? "\"B.Cu\"" : rng.chance(0.2) ? "\"*.Cu\"" : "\"F.Cu\"";
            const double side = awkward && trial % 2 ? y : x; // of one net each way of the cluster
            const std::string net = rng.chance(awkward && k == 0 ? 0.5 : 0.03) ? ""
                                    : side < 0                                 ? " (net \"A\")"
                                                                               : " (net \"B\")";
            fp += "(pad \"" + std::to_string(k + 1) + "\" smd rect (at " + n(x) + " " + n(y) + " " + n(turn) +
                  ") (size " + n(w) + " " + n(h) + ") (layers " + layers + ")" + net + ")\n";
        }
        for (int k = 0; k < 60; ++k) {
            double x = rng.uniform(-30, 30), y = rng.uniform(-30, 30), r = rng.chance(0.2) ? 40 : rng.uniform(0.1, 6);
            if (awkward) {
                x = rng.uniform(-1.5, 1.5);
                y = rng.uniform(-1.5, 1.5);
                r = rng.chance(0.2) ? 3 : rng.uniform(0.01, 0.5);
                if (k % 3 == 0 && !corners.empty()) { // from a pad's corner
                    const Point c = corners[static_cast<std::size_t>(rng.below(static_cast<int>(corners.size())))];
                    x = c.first;
                    y = c.second;
                }
            }
            const char* layer = rng.chance(0.3) ? "\"B.Cu\"" : "\"F.Cu\"";
            const char* fill = rng.chance(0.5) ? " (fill solid)" : "";
            switch (k % 4) {
            case 0: fp += "(fp_line (start " + n(x) + " " + n(y) + ") (end " + n(x + r) + " " + n(y - r) + ")"; break;
            case 1:
                fp += "(fp_rect (start " + n(x) + " " + n(y) + ") (end " + n(x + r) + " " + n(y + r / 2) + ")" + fill;
                break;
            case 2:
                fp += "(fp_poly (pts (xy " + n(x) + " " + n(y) + ") (xy " + n(x + r) + " " + n(y) + ") (xy " + n(x) +
                      " " + n(y + r) + "))" + fill;
                break;
            default: fp += "(fp_circle (center " + n(x) + " " + n(y) + ") (end " + n(x + r) + " " + n(y) + ")" + fill;
            }
            fp += " (layer " + std::string(layer) + ") (width 0.1))\n";
        }
        const Board b = placefix::readItems(fp + ")");
        ASSERT_EQ(b.parts.size(), 1u);
        ASSERT_EQ(b.copperShapes.size(), 60u);
        int named = 0;
        for (const Shape& s : b.copperShapes) {
            EXPECT_EQ(s.net, plainNet(b.parts[0], s)) << trial << " " << s.label;
            named += !s.net.empty();
        }
        EXPECT_GT(named, 0) << trial; // the walk finds nets too, not only none
    }
}

#include "place/kicad_board.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include <clipper2/clipper.h>
#include <gtest/gtest.h>

#include "board/geom_basic.h"
#include "board/text.h"
#include "place/place_fixture.h"
#include "support/kicad_shapes.h"

using AIPcbMetrics::Board;

namespace {

using placefix::edgeLines;
using placefix::itemsOf;
using placefix::joined;
using placefix::readItems;
using placefix::xy;

const char* const kRect = "(gr_rect (start 0 0) (end 40 30) (layer \"Edge.Cuts\") (width 0.1))\n";
const char* const kLines = "(gr_line (start 0 0) (end 40 0) (layer \"Edge.Cuts\") (width 0.1))\n"
                           "(gr_line (start 40 0) (end 40 30) (layer \"Edge.Cuts\") (width 0.1))\n"
                           "(gr_line (start 40 30) (end 0 30) (layer \"Edge.Cuts\") (width 0.1))\n"
                           "(gr_line (start 0 30) (end 0 0) (layer \"Edge.Cuts\") (width 0.1))\n";
// The same four lines, drawn the other way round from another corner.
const char* const kLinesBack = "(gr_line (start 40 30) (end 40 0) (layer \"Edge.Cuts\") (width 0.1))\n"
                               "(gr_line (start 0 0) (end 0 30) (layer \"Edge.Cuts\") (width 0.1))\n"
                               "(gr_line (start 40 0) (end 0 0) (layer \"Edge.Cuts\") (width 0.1))\n"
                               "(gr_line (start 0 30) (end 40 30) (layer \"Edge.Cuts\") (width 0.1))\n";
const char* const kHole = "(gr_circle (center 10 10) (end 12 10) (layer \"Edge.Cuts\") (width 0.1))\n";
const char* const kOtherHole = "(gr_circle (center 30 20) (end 32 20) (layer \"Edge.Cuts\") (width 0.1))\n";

bool finite(const AIPcbMetrics::Point& p) { return std::isfinite(p.first) && std::isfinite(p.second); }
bool finite(const AIPcbMetrics::Ring& r) {
    return std::all_of(r.begin(), r.end(), [](const auto& p) { return finite(p); });
}

bool finite(std::initializer_list<double> numbers) {
    return std::all_of(numbers.begin(), numbers.end(), [](double v) { return std::isfinite(v); });
}

// Every number of the board the reader draws is finite.
bool finite(const Board& b) {
    bool ok = finite(b.edge) && finite({b.outlineMinX, b.outlineMinY, b.outlineMaxX, b.outlineMaxY});
    for (const AIPcbMetrics::Cutout& c : b.cutouts) ok = ok && finite(c.ring);
    for (const Board::CopperShape& s : b.copperShapes) ok = ok && finite(s.ring) && std::isfinite(s.width);
    for (const Board::Trace& tr : b.traces) ok = ok && finite(tr.points) && std::isfinite(tr.width);
    for (const Board::Via& v : b.vias) ok = ok && finite({v.x, v.y, v.size, v.drill});
    for (const AIPcbMetrics::Part& p : b.parts) {
        ok = ok && finite({p.x, p.y, p.rotation, p.minX, p.minY, p.maxX, p.maxY, p.courtyardX1, p.courtyardY1,
                           p.courtyardX2, p.courtyardY2});
        for (const AIPcbMetrics::Ring& r : p.courtyardPolygons) ok = ok && finite(r);
        for (const AIPcbMetrics::Pad& pad : p.pads) {
            ok = ok && finite({pad.dx, pad.dy, pad.rotation, pad.width, pad.height, pad.drill, pad.slotWidth,
                               pad.slotHeight, pad.shapeDx, pad.shapeDy, pad.roundness});
            for (const AIPcbMetrics::Pad::LayerSize& l : pad.layerSizes) ok = ok && finite({l.width, l.height});
            for (const AIPcbMetrics::Ring& r : pad.polygons) ok = ok && finite(r);
        }
    }
    return ok;
}

using Ring = AIPcbMetrics::Ring;

// The ring as one Edge.Cuts polygon, moved by (dx, dy).
std::string edgePoly(const Ring& ring, double dx = 0, double dy = 0) {
    std::string out = "(gr_poly (pts";
    for (const auto& p : ring) out += " (xy " + xy({p.first + dx, p.second + dy}) + ")";
    return out + ") (layer \"Edge.Cuts\") (width 0.1) (fill none))\n";
}

} // namespace

TEST(KicadReaderFaults, AnOutlineDrawnTwiceIsOneEdge) {
    struct Case {
        std::string name, items;
        std::size_t cutouts;
    };
    const std::string hole = kHole;
    const std::vector<Case> cases{
        {"two rectangles", std::string(kRect) + kRect, 0},
        {"four lines twice", std::string(kLines) + kLines, 0},
        {"four lines and the same the other way round", std::string(kLines) + kLinesBack, 0},
        {"a rectangle and its four lines", std::string(kLines) + kRect, 0},
        {"two rectangles and a hole", std::string(kRect) + hole + kRect, 1},
        {"four lines twice and a hole", std::string(kLines) + hole + kLinesBack, 1},
        {"a rectangle and a hole, each twice", std::string(kRect) + hole + kRect + hole, 1},
        {"two holes alike, apart", std::string(kRect) + hole + kOtherHole + kRect, 2},
    };
    for (const Case& c : cases) {
        std::string problem;
        const Board b = readItems(c.items, &problem);
        EXPECT_EQ(problem, "") << c.name;
        EXPECT_NEAR(AIGeom::ringArea(b.edge), 40 * 30, 1e-9) << c.name;
        ASSERT_EQ(b.cutouts.size(), c.cutouts) << c.name;
        if (c.cutouts > 0) {
            EXPECT_NEAR(std::fabs(AIGeom::ringArea(b.cutouts[0].ring)), 4 * AIGeom::kPi, 0.05) << c.name;
        }
    }
}

TEST(KicadReaderFaults, FootprintsWithoutAReferenceAreReadUnderOnesOfTheirOwn) {
    // One reference empty, one missing, and references that are or begin like the made-up ones.
    std::string problem;
    const Board b = readItems(R"((footprint "A" (layer "F.Cu") (at 10 10) (property "Reference" "")
        (pad "1" smd rect (at 0 0) (size 1 1) (layers "F.Cu") (net 1 "N1")))
      (footprint "B" (layer "F.Cu") (at 20 10) (property "Reference" "~1")
        (pad "1" smd rect (at 0 0) (size 1 1) (layers "F.Cu") (net 1 "N1")))
      (module "C" (layer "F.Cu") (at 30 10) (fp_text value "x")
        (pad "1" smd rect (at 0 0) (size 1 1) (layers "F.Cu") (net 2 "N2")))
      (footprint "D" (layer "F.Cu") (at 40 10) (property "Reference" "~~2x"))
      (footprint "E" (layer "F.Cu") (at 50 10) (property "Reference" "~3"))
      (footprint "F" (layer "F.Cu") (at 60 10) (property "Reference" "~04"))
      (footprint "G" (layer "F.Cu") (at 70 10)))",
                              &problem);
    ASSERT_EQ(b.parts.size(), 7u);
    EXPECT_EQ(b.parts[0].ref, "~2");
    EXPECT_EQ(b.parts[1].ref, "~1");
    EXPECT_EQ(b.parts[2].ref, "~4");
    EXPECT_EQ(b.parts[2].value, "x");
    EXPECT_EQ(b.parts[6].ref, "~5");
    ASSERT_EQ(b.parts[0].pads.size(), 1u);
    EXPECT_EQ(b.parts[0].pads[0].net, "N1");
    ASSERT_EQ(b.parts[2].pads.size(), 1u);
    EXPECT_EQ(b.parts[2].pads[0].net, "N2");
    EXPECT_EQ(problem,
              "3 footprint(s) without a reference are read as \"~2\" to \"~5\", past the numbers of the file's own "
              "references");

    const Board one = readItems(R"((footprint "A" (at 1 1)))", &problem);
    ASSERT_EQ(one.parts.size(), 1u);
    EXPECT_EQ(one.parts[0].ref, "~1");
    EXPECT_EQ(problem, "1 footprint(s) without a reference are read as \"~1\"");

    // A reference of a long run of tildes makes the others no longer: each unnamed footprint,
    // and the label of its copper, stays short.
    const std::string tildes(100000, '~');
    std::string items = "(footprint \"T\" (at 5 5) (property \"Reference\" \"" + tildes + "\"))\n";
    for (int k = 0; k < 200; ++k)
        items += "(footprint \"U\" (at 10 10) (fp_line (start 0 0) (end 1 0) (layer \"F.Cu\") (width 0.2)))\n";
    const Board many = readItems(items, &problem);
    ASSERT_EQ(many.parts.size(), 201u);
    ASSERT_EQ(many.copperShapes.size(), 200u);
    EXPECT_EQ(many.parts[0].ref, tildes);
    for (int k = 1; k <= 200; ++k) {
        EXPECT_EQ(many.parts[k].ref, "~" + std::to_string(k));
        EXPECT_EQ(many.copperShapes[k - 1].label, "~" + std::to_string(k) + " fp_line");
    }
    EXPECT_EQ(problem, "200 footprint(s) without a reference are read as \"~1\" to \"~200\"");
}

TEST(KicadReaderFaults, LayerTablesPastThirtyTwoCopperLayers) {
    for (int entries : {32, 34, 100000}) {
        std::string items = "(layers";
        for (int k = 0; k < entries; ++k) items += " (0 F.Cu)";
        items += ")\n(footprint \"A\" (at 0 0) (property \"Reference\" \"U1\")\n"
                 "  (pad \"1\" smd rect (at 0 0) (size 1 1) (layers \"*.Cu\")))";
        std::string problem;
        const Board b = readItems(items, &problem);
        EXPECT_EQ(b.copperLayers, std::min(entries, 32)) << entries;
        ASSERT_EQ(b.parts.size(), 1u);
        EXPECT_EQ(b.parts[0].pads.size(), 1u);
        EXPECT_TRUE(b.parts[0].pads[0].throughHole) << entries;
        EXPECT_EQ(problem, entries > 32
                               ? std::to_string(entries - 32) +
                                     " copper layer(s) of the layer table past the 32 a board can have are not read"
                               : "")
            << entries;
    }
}

TEST(KicadReaderFaults, NumbersPastWhatABoardHoldsAreLeftOutAndNamed) {
    const std::string far = "1 drawing(s) or text(s) past the 10000 mm a board can hold are not read";
    const std::string edge = std::string(kRect);
    const std::string pad = "(footprint \"P\" (at 20 20) (property \"Reference\" \"P1\")\n"
                            "  (pad \"1\" smd custom (at 0 0) (size 1 1) (layers \"F.Cu\") (net 1 \"N\")\n"
                            "    (primitives ";
    struct Case {
        std::string name, items, problem;
        std::size_t shapes = 0;   // copper shapes read
        std::size_t polygons = 0; // of the custom pad, when there is one
    };
    std::vector<Case> cases{
        {"huge text", "(gr_text \"AB\" (at 10 10) (layer \"F.Cu\") (effects (font (size 1e308 1e308))))", far},
        {"huge footprint text",
         "(footprint \"T\" (at 5 5) (property \"Reference\" \"T1\" (at 0 0) (layer \"F.Cu\")\n"
         "  (effects (font (size 1e200 1e200) (thickness 1e200)))))",
         far},
        {"text far off", "(gr_text \"AB\" (at 1e300 10) (layer \"F.Cu\"))", far},
        {"text long past the board",
         "(gr_text \"" + std::string(4000, 'W') + "\" (at 0 0) (layer \"F.Cu\") (effects (font (size 5 5))))", far},
        {"copper far off", "(gr_line (start 0 0) (end 1e300 0) (layer \"F.Cu\") (width 0.2))", far},
        {"copper circle of a huge radius", "(gr_circle (center 1e308 0) (end -1e308 0) (layer \"F.Cu\") (width 0.2))",
         far},
        {"primitive far off", pad + "(gr_poly (pts (xy 0 0) (xy 1e300 0) (xy 0 1e300)) (width 0)))))", far, 0, 1},
        {"anchor of a huge size",
         "(footprint \"P\" (at 20 20) (property \"Reference\" \"P1\")\n"
         "  (pad \"1\" smd custom (at 0 0) (size 1e300 1) (layers \"F.Cu\") (net 1 \"N\") (primitives (gr_line (start "
         "0 0) (end 1 0) "
         "(width 0.2)))))",
         far, 0, 1},
        {"edge far off", edge + "(gr_line (start 0 0) (end 1e300 0) (layer \"Edge.Cuts\"))", far},
        {"edge circle of a huge radius", edge + "(gr_circle (center 1e308 0) (end -1e308 0) (layer \"Edge.Cuts\"))",
         far},
        {"footprint edge far off",
         edge + "(footprint \"E\" (at 20 0) (property \"Reference\" \"E1\") (fp_rect (start 0 0) (end 1e300 1) "
                "(layer \"Edge.Cuts\")))",
         far},
        {"courtyard far off",
         "(footprint \"C\" (at 0 0) (property \"Reference\" \"C1\") (fp_circle (center 1e308 0) (end -1e308 0) "
         "(layer \"F.CrtYd\")))",
         far},
        {"a wide line within the board", "(gr_line (start 0 0) (end 10 0) (layer \"F.Cu\") (width 100))", "", 1},
        {"a wide primitive within the board", pad + "(gr_line (start 0 0) (end 1 0) (width 100)))))", "", 0, 1},
        {"a ring primitive wider than itself", pad + "(gr_circle (center 0 0) (end 5000 0) (width 10000)))))", "", 0,
         1},
    };
    for (const char* width : {"1e9", "1e10", "1e12", "1e15", "1e300"}) {
        const std::string w = width;
        cases.push_back(
            {"copper line " + w + " wide", "(gr_line (start 0 0) (end 1 0) (layer \"F.Cu\") (width " + w + "))", far});
        cases.push_back({"copper polygon of a pen " + w + " wide",
                         "(gr_poly (pts (xy 0 0) (xy 1 0) (xy 0 1)) (layer \"B.Cu\") (stroke (width " + w + ")))",
                         far});
        cases.push_back(
            {"primitive " + w + " wide", pad + "(gr_line (start 0 0) (end 1 0) (width " + w + ")))))", far, 0, 1});
        cases.push_back({"primitive arc " + w + " wide",
                         pad + "(gr_arc (start 0 0) (mid 1 1) (end 2 0) (width " + w + ")))))", far, 0, 1});
        cases.push_back({"edge " + w + " wide",
                         "(gr_rect (start 0 0) (end 40 30) (layer \"Edge.Cuts\") (stroke (width " + w + ")))", ""});
    }
    for (const Case& c : cases) {
        std::string problem;
        const Board b = readItems(c.items, &problem);
        EXPECT_EQ(problem, c.problem) << c.name;
        EXPECT_TRUE(finite(b)) << c.name;
        EXPECT_EQ(b.copperShapes.size(), c.shapes) << c.name;
        if (c.items.find("Edge.Cuts") != std::string::npos) {
            EXPECT_NEAR(AIGeom::ringArea(b.edge), 40 * 30, 1e-9) << c.name;
            EXPECT_EQ(b.outlineMaxX, 40) << c.name;
        }
        if (c.polygons > 0) {
            // The pad stands with its anchor, the part with its pad.
            ASSERT_EQ(b.parts.size(), 1u) << c.name;
            ASSERT_EQ(b.parts[0].pads.size(), 1u) << c.name;
            EXPECT_EQ(b.parts[0].pads[0].polygons.size(), c.polygons) << c.name;
            EXPECT_EQ(b.parts[0].pads[0].net, "N") << c.name;
        }
    }
}

TEST(KicadReaderFaults, PartsPadsTracksAndViasPastWhatABoardHoldsAreLeftOutAndNamed) {
    const auto past = [](const std::string& what) {
        return "1 " + what + " past the 10000 mm a board can hold are not read";
    };
    const std::string footprints = past("footprint(s)") + ", nor their pads", pads = past("pad(s)"),
                      tracks = past("track(s)"), vias = past("via(s)");
    // A board of one part with one pad, one track and one via; `pad` adds a pad to the part,
    // `items` more to the board.
    struct Case {
        std::string name, pad, items, problem;
        std::size_t parts = 1, traces = 1, vias = 1;
    };
    const std::vector<Case> cases{
        {"footprint far off", "",
         "(footprint \"F\" (at 1e300 1e300) (property \"Reference\" \"F1\")\n"
         "  (pad \"1\" smd rect (at 1e300 0) (size 1 1) (layers \"F.Cu\") (net 2 \"M\")))",
         footprints},
        {"footprint at the board's far corner", "",
         "(footprint \"F\" (at 10000 -10000) (property \"Reference\" \"F1\"))", "", 2},
        {"pad turned past what a number holds", "",
         "(footprint \"R\" (at 20 20 5e307) (property \"Reference\" \"R1\")\n"
         "  (pad \"1\" smd rect (at 0 0 -1.5e308) (size 1 1) (layers \"F.Cu\")))",
         "", 2},
        // A trapezoid's loss is not named for a pad left out.
        {"pad offset far off", "(pad \"2\" smd trapezoid (at 1e300 0) (size 1 1) (layers \"F.Cu\"))", "", pads},
        {"pad offset off the board", "(pad \"2\" smd rect (at 9995 0) (size 1 1) (layers \"F.Cu\"))", "", pads},
        {"pad of a huge size", "(pad \"2\" smd rect (at 1 0) (size 1e300 1e300) (layers \"F.Cu\"))", "", pads},
        {"pad of a huge drill", "(pad \"2\" thru_hole circle (at 1 0) (size 1 1) (drill 1e300) (layers \"*.Cu\"))", "",
         pads},
        {"pad of a huge slot", "(pad \"2\" thru_hole oval (at 1 0) (size 1 1) (drill oval 1 1e300) (layers \"*.Cu\"))",
         "", pads},
        {"pad copper offset far off",
         "(pad \"2\" thru_hole circle (at 1 0) (size 1 1) (drill 0.5 (offset 0 -1e300)) (layers \"*.Cu\"))", "", pads},
        {"pad of a huge size on one layer",
         "(pad \"2\" smd rect (at 1 0) (size 1 1) (layers \"F.Cu\")\n"
         "  (padstack (mode custom) (layer \"F.Cu\" (shape rect) (size 1e300 1))))",
         "", pads},
        {"pad of a huge corner ratio",
         "(pad \"2\" smd roundrect (at 1 0) (size 1 1) (roundrect_rratio 1e308) (layers \"F.Cu\"))", "", pads},
        {"segment far off", "", "(segment (start 0 0) (end 1e300 0) (width 0.2) (layer \"F.Cu\"))", tracks},
        {"segment of a huge width", "", "(segment (start 0 0) (end 1 0) (width 1e300) (layer \"F.Cu\"))", tracks},
        {"arc far off", "", "(arc (start 1e300 0) (mid 0 1e300) (end -1e300 0) (width 0.2) (layer \"F.Cu\"))", tracks},
        {"arc round a circle far off", "", "(arc (start 0 0) (mid 0 30000) (end 1 0) (width 0.2) (layer \"F.Cu\"))",
         tracks},
        {"via far off", "", "(via (at 0 -1e300) (size 0.6) (drill 0.3))", vias},
        {"via of a huge size", "", "(via (at 1 1) (size 1e300) (drill 0.3))", vias},
        {"via of a huge drill", "", "(via (at 1 1) (size 0.6) (drill -1e300))", vias},
    };
    for (const Case& c : cases) {
        std::string problem;
        const Board b = readItems("(footprint \"U\" (at 10 10) (property \"Reference\" \"U1\")\n"
                                  "  (pad \"1\" smd rect (at 0 0) (size 1 1) (layers \"F.Cu\") (net 1 \"N\"))\n" +
                                      c.pad +
                                      ")\n"
                                      "(segment (start 0 0) (end 5 0) (width 0.25) (layer \"F.Cu\") (net 1 \"N\"))\n"
                                      "(via (at 3 4) (size 0.6) (drill 0.3) (net 1 \"N\"))\n" +
                                      c.items,
                                  &problem);
        EXPECT_EQ(problem, c.problem) << c.name;
        EXPECT_TRUE(finite(b)) << c.name;
        EXPECT_EQ(b.traces.size(), c.traces) << c.name;
        EXPECT_EQ(b.vias.size(), c.vias) << c.name;
        ASSERT_EQ(b.parts.size(), c.parts) << c.name;
        // The part stands with its own pad, and its box is that pad's.
        const AIPcbMetrics::Part& u = b.parts[0];
        EXPECT_EQ(u.ref, "U1") << c.name;
        ASSERT_EQ(u.pads.size(), 1u) << c.name;
        EXPECT_EQ(u.pads[0].net, "N") << c.name;
        EXPECT_EQ(u.minX, 9.5) << c.name;
        EXPECT_EQ(u.maxY, 10.5) << c.name;
    }
}

TEST(KicadReaderFaults, FootprintsAndTextsTurnedByHugeAnglesAreReadWithinATurn) {
    // A footprint, a pad or a text turned by 1e308 degrees reads as one turned by that angle
    // within a turn, pads, drawings and texts alike.
    char text[64];
    const std::string within(text, std::to_chars(text, text + sizeof text, std::fmod(1e308, 360.0)).ptr);
    auto part = [](const std::string& ref, const std::string& angle, const std::string& padAngle) {
        return "(footprint \"R\" (at 20 20 " + angle + ") (property \"Reference\" \"" + ref + "\")\n" +
               "  (pad \"1\" smd rect (at 1 0.5 " + padAngle + ") (size 1 0.6) (layers \"F.Cu\") (net 1 \"N\"))\n" +
               "  (fp_line (start -2 1) (end 2 1) (layer \"F.Cu\") (width 0.2))\n" + "  (fp_text user \"T\" (at 0 -2 " +
               angle + ") (layer \"F.Cu\") (effects (font (size 1 1)))))\n";
    };
    struct Case {
        std::string name, huge, same; // the file's two parts: turned hugely, and within a turn
    };
    const std::vector<Case> cases{
        {"footprint and text", part("R1", "1e308", "30"), part("R2", within, "30")},
        {"pad", part("R1", "30", "1e308"), part("R2", "30", within)},
        {"pad on a footprint turned as far the other way", part("R1", "-1e308", "1e308"),
         part("R2", "-" + within, within)},
    };
    for (const Case& c : cases) {
        std::string problem;
        const Board b = readItems(c.huge + c.same, &problem);
        EXPECT_EQ(problem, "") << c.name;
        EXPECT_TRUE(finite(b)) << c.name;
        ASSERT_EQ(b.parts.size(), 2u) << c.name;
        ASSERT_EQ(b.copperShapes.size(), 4u) << c.name;
        const AIPcbMetrics::Part &huge = b.parts[0], &turned = b.parts[1];
        EXPECT_EQ(huge.rotation, turned.rotation) << c.name;
        ASSERT_EQ(huge.pads.size(), 1u) << c.name;
        ASSERT_EQ(turned.pads.size(), 1u) << c.name;
        EXPECT_EQ(huge.pads[0].rotation, turned.pads[0].rotation) << c.name;
        EXPECT_EQ(AIPcbMetrics::padCentre(huge, huge.pads[0]), AIPcbMetrics::padCentre(turned, turned.pads[0]))
            << c.name;
        for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(b.copperShapes[k].ring, b.copperShapes[k + 2].ring) << c.name;
    }
    // An edge arc of the older form swept by 1e308 degrees draws one turn: a cut-out.
    std::string problem;
    const Board b = readItems(
        std::string(kRect) + "(gr_arc (start 20 15) (end 22 15) (angle 1e308) (layer \"Edge.Cuts\"))", &problem);
    EXPECT_EQ(problem, "1 arc(s) swept past a full turn are read as one turn");
    ASSERT_EQ(b.cutouts.size(), 1u);
    EXPECT_NEAR(std::fabs(AIGeom::ringArea(b.cutouts[0].ring)), AIGeom::kPi * 4, 0.05); // chords inside
    EXPECT_EQ(b.outlineMaxX, 40);
}

TEST(KicadReaderFaults, NegativeSizesDrillsAndWidthsAreReadAtTheirMagnitude) {
    const std::string named =
        "1 pad(s), track(s) or via(s) of a negative size, drill or width are read at their magnitude";
    struct Case {
        std::string name, items;
        double width = 0, height = 0, drill = 0; // of the one pad, track (width) or via (width, drill)
    };
    auto pad = [](const std::string& body) {
        return "(footprint \"P\" (at 20 20) (property \"Reference\" \"P1\") (pad \"1\" " + body + "))";
    };
    const std::vector<Case> cases{
        {"pad size", pad("smd rect (at 0 0) (size -1 -2) (layers \"F.Cu\")"), 1, 2},
        {"pad height", pad("smd rect (at 0 0) (size 1 -2) (layers \"F.Cu\")"), 1, 2},
        {"pad drill", pad("thru_hole circle (at 0 0) (size 2 2) (drill -0.8) (layers \"*.Cu\")"), 2, 2, 0.8},
        {"pad slot", pad("thru_hole oval (at 0 0) (size 3 2) (drill oval -1.5 -0.8) (layers \"*.Cu\")"), 3, 2, 0.8},
        {"hole of no copper", pad("np_thru_hole circle (at 0 0) (size -1 -1) (drill -1.2) (layers \"*.Cu\")"), 1.2, 1.2,
         1.2},
        {"pad size on one layer",
         pad("smd rect (at 0 0) (size 1 2) (layers \"F.Cu\") (padstack (mode custom) (layer \"F.Cu\" (shape rect) "
             "(size -3 -4)))"),
         1, 2},
        {"custom pad anchor",
         pad("smd custom (at 0 0) (size -1 -1) (layers \"F.Cu\") (primitives (gr_line (start 0 0) (end 2 0) (width "
             "0.2)))"),
         1, 1},
        {"track", "(segment (start 0 0) (end 5 0) (width -0.25) (layer \"F.Cu\"))", 0.25},
        {"via", "(via (at 5 5) (size -0.8) (drill -0.4) (layers \"F.Cu\" \"B.Cu\"))", 0.8, 0, 0.4},
    };
    for (const Case& c : cases) {
        std::string problem;
        const Board b = readItems(c.items, &problem);
        EXPECT_EQ(problem, named) << c.name;
        if (!b.parts.empty()) {
            ASSERT_EQ(b.parts[0].pads.size(), 1u) << c.name;
            const AIPcbMetrics::Pad& got = b.parts[0].pads[0];
            EXPECT_EQ(got.width, c.width) << c.name;
            EXPECT_EQ(got.height, c.height) << c.name;
            EXPECT_EQ(got.drill, c.drill) << c.name;
            EXPECT_GE(std::min(got.slotWidth, got.slotHeight), 0) << c.name;
            for (const AIPcbMetrics::Pad::LayerSize& l : got.layerSizes) EXPECT_GT(std::min(l.width, l.height), 0);
            for (const AIPcbMetrics::Ring& r : got.polygons) EXPECT_GT(AIGeom::ringArea(r), 1) << c.name;
        } else if (!b.traces.empty()) {
            EXPECT_EQ(b.traces[0].width, c.width) << c.name;
        } else {
            ASSERT_EQ(b.vias.size(), 1u) << c.name;
            EXPECT_EQ(b.vias[0].size, c.width) << c.name;
            EXPECT_EQ(b.vias[0].drill, c.drill) << c.name;
        }
    }
    // Counted by item, and a pad left out for its place is not counted.
    std::string problem;
    readItems(pad("smd rect (at 0 0) (size -1 -2) (layers \"F.Cu\")") +
                  "(segment (start 0 0) (end 5 0) (width -0.25) (layer \"F.Cu\"))"
                  "(footprint \"Q\" (at 20 20) (property \"Reference\" \"Q1\")"
                  "  (pad \"1\" smd rect (at 1e300 0) (size -1 -2) (layers \"F.Cu\")))",
              &problem);
    EXPECT_EQ(problem, "2 pad(s), track(s) or via(s) of a negative size, drill or width are read at their magnitude; 1 "
                       "pad(s) past the 10000 mm a board can hold are not read");
}

TEST(KicadReaderFaults, ClearancesZonesAndRuleAreasTheModelCannotCarryAreNamed) {
    // Pads of a clearance of their own (one of a footprint left out, one of 0, which asks
    // nothing, taking its footprint's), those without a net read as rule areas round them, one
    // with a net named; zones named, rule areas read on the board and in a footprint but for
    // one of no polygon and one on no copper layer.
    std::string problem;
    const Board b = readItems(R"((net 1 "GND") (net 2 "VCC")
      (footprint "FID" (at 10 10) (property "Reference" "FID1") (clearance 0.2)
        (pad "1" smd circle (at 0 0) (size 1 1) (layers "F.Cu") (clearance 0.375))
        (pad "2" smd circle (at 2 0) (size 1 1) (layers "F.Cu") (clearance 0))
        (pad "3" smd circle (at 4 0) (size 1 1) (layers "F.Cu") (clearance 0.3))
        (pad "4" smd circle (at 6 0) (size 1 1) (layers "F.Cu") (net 1 "GND") (clearance 0.3))
        (zone (net 0) (net_name "") (layers "F.Cu") (keepout (tracks not_allowed) (vias not_allowed))
          (polygon (pts (xy -1 -1) (xy 1 -1) (xy 1 1)))))
      (footprint "F" (at 1e300 0) (property "Reference" "F1") (clearance 0.2)
        (pad "1" smd circle (at 0 0) (size 1 1) (layers "F.Cu") (clearance 0.3)))
      (zone (net 1) (net_name "GND") (layer "B.Cu") (polygon (pts (xy 0 0) (xy 30 0) (xy 30 30))))
      (zone (net 2) (net_name "VCC") (layer "F.Cu") (polygon (pts (xy 0 0) (xy 30 0) (xy 30 30))))
      (zone (net 0) (net_name "") (layer "F.Cu") (keepout (copperpour not_allowed))
        (polygon (pts (xy 0 0) (xy 3 0) (xy 3 3))))
      (zone (net 0) (net_name "") (layer "F.Cu") (keepout (copperpour not_allowed)) (polygon (pts (xy 0 0) (xy 3 0))))
      (zone (net 0) (net_name "") (layer "F.SilkS") (keepout (copperpour not_allowed))
        (polygon (pts (xy 0 0) (xy 3 0) (xy 3 3)))))",
                              &problem);
    ASSERT_EQ(b.parts.size(), 1u);
    EXPECT_EQ(b.parts[0].pads.size(), 4u);
    EXPECT_EQ(problem, "1 pad(s) with a clearance of their own are read with the board's clearance; 2 zone(s) are not "
                       "read; 2 rule area(s) (keepouts) of no polygon or on no copper layer are not read; 1 "
                       "footprint(s) past the 10000 mm a board can hold are not read, nor their pads");
    // Three pads' clearances (0.375, the footprint's 0.2, 0.3), the footprint's area, the board's.
    ASSERT_EQ(b.keepouts.size(), 5u);
    for (std::size_t k = 0; k < 3; ++k) {
        const double reach = (k == 0 ? 0.375 : k == 1 ? 0.2 : 0.3) + 0.5;
        double x0 = 1e9, x1 = -1e9;
        for (const auto& q : b.keepouts[k].ring) {
            x0 = std::min(x0, q.first);
            x1 = std::max(x1, q.first);
        }
        EXPECT_NEAR(x0, 10 + 2 * k - reach, 0.011) << k;
        EXPECT_NEAR(x1, 10 + 2 * k + reach, 0.011) << k;
    }
    EXPECT_EQ(b.keepouts[3].ring, (Ring{{-1, -1}, {1, -1}, {1, 1}}));
    EXPECT_TRUE(b.keepouts[3].barsCopper && b.keepouts[3].barsVias && !b.keepouts[3].barsPours);
    // Tracks and vias barred where the list leaves them out, as KiCad reads it.
    EXPECT_TRUE(b.keepouts[4].barsCopper && b.keepouts[4].barsVias && b.keepouts[4].barsPours);
}

// KiCad 7's teardrops, zones it makes where a track meets a pad or a via ("padvia") or a
// narrower track ("trackend"), are named apart from the zones, as KiCad 7 writes them.
TEST(KicadReaderFaults, TeardropsAreNamedApartFromZones) {
    const auto zone = [](const char* name, const char* attr) {
        return std::string(
                   "  (zone (net 1) (net_name \"A\") (layer \"F.Cu\") (tstamp 5a1c2b3d-0000-4000-8000-000000000001)"
                   " (name \"") +
               name +
               "\") (hatch full 0.1)\n"
               "    (priority 30000)\n" +
               attr +
               "    (connect_pads yes (clearance 0))\n"
               "    (min_thickness 0.0254) (filled_areas_thickness no)\n"
               "    (fill yes (thermal_gap 0.5) (thermal_bridge_width 0.5) (island_removal_mode 1) (island_area_min "
               "10))\n"
               "    (polygon (pts (xy 10.5 10.1) (xy 10.5 9.9) (xy 10 9.5) (xy 10 10.5)))\n"
               "    (filled_polygon (layer \"F.Cu\") (pts (xy 10.5 10.1) (xy 10.5 9.9) (xy 10 9.5) (xy 10 10.5))))\n";
    };
    const std::string text = "(kicad_pcb (version 20221018) (generator pcbnew)\n"
                             "  (layers (0 \"F.Cu\" signal) (31 \"B.Cu\" signal) (44 \"Edge.Cuts\" user))\n"
                             "  (net 0 \"\") (net 1 \"A\")\n"
                             "  (via (at 10 10) (size 0.8) (drill 0.4) (layers \"F.Cu\" \"B.Cu\") (net 1) "
                             "(tstamp 5a1c2b3d-0000-4000-8000-000000000002))\n"
                             "  (segment (start 10 10) (end 20 10) (width 0.2) (layer \"F.Cu\") (net 1) "
                             "(tstamp 5a1c2b3d-0000-4000-8000-000000000003))\n" +
                             zone("$teardrop_padvia$", "    (attr (teardrop (type padvia)))\n") +
                             zone("$teardrop_track$", "    (attr (teardrop (type trackend)))\n") + zone("pour", "") +
                             ")\n";
    std::string problem;
    const Board b = AIChannelReuse::readKicadBoard(text, problem);
    EXPECT_EQ(problem, "1 zone(s) are not read; 2 teardrop(s) not read: copper of their track's net at pads and vias");
    EXPECT_EQ(b.traces.size(), 1u);
    EXPECT_EQ(b.vias.size(), 1u);
    EXPECT_TRUE(b.keepouts.empty());
    EXPECT_TRUE(b.copperShapes.empty());
}

TEST(KicadReaderFaults, AnOutlineDrawnAgainWithinTheJoinToleranceIsOneEdge) {
    const Ring box{{0, 0}, {40, 0}, {40, 30}, {0, 30}};
    // An L: its bottom side runs from (0, 0) to (60, 0).
    const Ring ell{{0, 0}, {60, 0}, {60, 20}, {20, 20}, {20, 40}, {0, 40}};
    const std::vector<std::vector<double>> bottomAt30{{0.5}}, sideInTwo{{}, {0.25}};
    struct Case {
        std::string name, items;
        double area;
    };
    const std::vector<Case> cases{
        {"a polygon and its copy moved by 1.5e-6", edgePoly(box) + edgePoly(box, 1.5e-6, 0), 1200},
        {"a polygon and its copy moved by 1e-5", edgePoly(box) + edgePoly(box, 1e-5, -1e-5), 1200},
        {"a polygon and its copy moved by 5e-5", edgePoly(box) + edgePoly(box, -5e-5, 5e-5), 1200},
        {"lines and their copy moved by 5e-5", edgeLines(box) + edgeLines(box, {}, 5e-5, 5e-5), 1200},
        {"a polygon and the same as lines, a side split in two", edgePoly(box) + edgeLines(box, sideInTwo), 1200},
        {"the lines first, then the polygon", edgeLines(box, sideInTwo) + edgePoly(box), 1200},
        {"an L drawn again with its bottom split at x = 30", edgeLines(ell) + edgeLines(ell, bottomAt30), 1600},
        {"the split L first", edgeLines(ell, bottomAt30) + edgeLines(ell), 1600},
        {"the split L moved by 1e-3", edgeLines(ell) + edgeLines(ell, bottomAt30, 1e-3, 0), 1600},
        {"an L polygon and the split L", edgePoly(ell) + edgeLines(ell, bottomAt30), 1600},
        {"the L split at x = 30 and at x = 20", edgeLines(ell, bottomAt30) + edgeLines(ell, {{1.0 / 3}}), 1600},
        {"the L split at x = 20 and 40, and at x = 30",
         edgeLines(ell, {{1.0 / 3, 2.0 / 3}}) + edgeLines(ell, bottomAt30), 1600},
    };
    for (const Case& c : cases) {
        for (const std::string& hole : {std::string(), std::string(kHole)}) {
            std::string problem;
            const Board b = readItems(c.items + hole, &problem);
            EXPECT_EQ(problem, "") << c.name;
            EXPECT_NEAR(AIGeom::ringArea(b.edge), c.area, 0.01) << c.name;
            ASSERT_EQ(b.cutouts.size(), hole.empty() ? 0u : 1u) << c.name;
        }
    }
    // Copies farther apart than the tolerance stay apart; one that takes nearly the whole board
    // away is kept as drawn but named.
    std::string problem;
    const Ring inset{{0.04, 0.04}, {39.96, 0.04}, {39.96, 29.96}, {0.04, 29.96}};
    Board b = readItems(edgePoly(box) + edgePoly(inset), &problem);
    EXPECT_EQ(problem, "1 board edge cut-out(s) take nearly the whole board away");
    ASSERT_EQ(b.cutouts.size(), 1u);
    // A frame 1 mm wide is a board, and so is a comb of teeth 0.1 mm wide over a hole.
    const Ring frame{{1, 1}, {39, 1}, {39, 29}, {1, 29}};
    b = readItems(edgePoly(box) + edgeLines(frame, sideInTwo), &problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(b.cutouts.size(), 1u);
    b = readItems(BvTest::combOverCutout(5, 100), &problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(b.cutouts.size(), 1u);
    // A strip beside a comb, every ray from it crossing every tooth, lies outside it.
    b = readItems(BvTest::combBesideRing(200), &problem);
    EXPECT_EQ(problem, "1 closed board edge shape(s) outside the board edge are not read");
    EXPECT_EQ(b.edge.size(), 4u * 200 + 3);
    EXPECT_TRUE(b.cutouts.empty());
}

TEST(KicadReaderFaults, RingsOfCoincidingPointsDrawnTwiceAreOne) {
    // Two polygons of 40,000 points alternating between two places, and two rings of 50,000
    // points at one place but two: each pair one ring.
    auto poly = [](int count, const auto& at) {
        std::string out = "(gr_poly (pts";
        for (int k = 0; k < count; ++k) out += " (xy " + at(k) + ")";
        return out + ") (layer \"Edge.Cuts\") (width 0.1) (fill none))\n";
    };
    const std::string alternating = poly(40000, [](int k) { return std::string(k % 2 ? "20 10" : "10 10"); });
    const std::string crowd = poly(50000, [](int k) {
        return std::string(k == 7 ? "30 10" : k == 9 ? "30 20" : "10 10");
    });
    for (const std::string& items : {alternating, crowd}) {
        std::string problem;
        const Board b = readItems(edgePoly({{0, 0}, {40, 0}, {40, 30}, {0, 30}}) + items + items, &problem);
        EXPECT_EQ(problem, "");
        EXPECT_EQ(b.cutouts.size(), 1u);
    }
}

namespace {

Clipper2Lib::PathsD pathsOf(const std::vector<Ring>& rings) {
    Clipper2Lib::PathsD out;
    for (const Ring& r : rings) {
        Clipper2Lib::PathD path;
        for (const auto& p : r) path.emplace_back(p.first, p.second);
        out.push_back(std::move(path));
    }
    return out;
}

// The area inside the edge and outside every cut-out, even-odd.
Clipper2Lib::PathsD areaOf(const Ring& edge, const std::vector<Ring>& cuts) {
    return Clipper2Lib::BooleanOp(Clipper2Lib::ClipType::Difference, Clipper2Lib::FillRule::EvenOdd, pathsOf({edge}),
                                  pathsOf(cuts), 6);
}

} // namespace

TEST(KicadReaderFaults, OutlinesDrawnTwiceReadAsTheDrawnArea) {
    // Random star-shaped edges round a square hole, each drawn as a polygon or as lines with
    // sides cut at random, and again (either way round) in place or moved by up to 0.015 mm,
    // the one copy, the other or both cut: the board's area is the drawn one, within the
    // tolerance along it.
    BvTest::Rng rng(7519);
    for (int round = 0; round < 2000; ++round) {
        const int corners = 6 + rng.below(5);
        Ring star;
        for (int k = 0; k < corners; ++k) {
            const double a = (k + rng.uniform(0, 0.6)) * 2 * AIGeom::kPi / corners, r = rng.uniform(8, 40);
            star.emplace_back(50 + r * std::cos(a), 50 + r * std::sin(a));
        }
        const double h = rng.uniform(1, 2);
        const Ring hole{{50 - h, 50 - h}, {50 + h, 50 - h}, {50 + h, 50 + h}, {50 - h, 50 + h}};
        const bool withHole = rng.chance(0.5), twice = rng.chance(0.8), cutSecond = rng.chance(0.5);
        auto draw = [&](Ring ring, bool cut, double dx, double dy) {
            if (rng.chance(0.5)) std::reverse(ring.begin(), ring.end());
            if (!cut && rng.chance(0.5)) return edgePoly(ring, dx, dy);
            std::vector<std::vector<double>> cuts(ring.size());
            if (cut)
                for (std::vector<double>& side : cuts) {
                    // Tenths of the side: the copies' cuts meet or stand well apart.
                    if (rng.chance(0.5)) side.push_back(0.1 * (2 + rng.below(3)));
                    if (rng.chance(0.5)) side.push_back(0.1 * (6 + rng.below(3)));
                }
            return edgeLines(ring, cuts, dx, dy);
        };
        auto drawBoth = [&](bool cut, double dx, double dy) {
            return draw(star, cut, dx, dy) + (withHole ? draw(hole, cut, dx, dy) : std::string());
        };
        const double shift = rng.chance(0.3) ? 0 : rng.uniform(0, 0.015), at = rng.uniform(0, 2 * AIGeom::kPi);
        std::string items = drawBoth(twice && (!cutSecond || rng.chance(0.5)), 0, 0);
        if (twice) items += drawBoth(cutSecond, shift * std::cos(at), shift * std::sin(at));

        std::string problem;
        const Board b = readItems(items, &problem);
        const std::string name = "round " + std::to_string(round);
        EXPECT_EQ(problem, "") << name << "\n" << items;
        std::vector<Ring> cuts;
        for (const AIPcbMetrics::Cutout& c : b.cutouts) cuts.push_back(c.ring);
        const Clipper2Lib::PathsD apart =
            Clipper2Lib::BooleanOp(Clipper2Lib::ClipType::Xor, Clipper2Lib::FillRule::EvenOdd, areaOf(b.edge, cuts),
                                   areaOf(star, withHole ? std::vector<Ring>{hole} : std::vector<Ring>{}), 6);
        double length = 0;
        for (std::size_t k = 0; k < star.size(); ++k)
            length += std::hypot(star[k].first - star[(k + 1) % star.size()].first,
                                 star[k].second - star[(k + 1) % star.size()].second);
        EXPECT_LE(std::fabs(Clipper2Lib::Area(apart)), 0.02 * (length + 16 * h)) << name << "\n" << items;
        if (HasFailure()) break;
    }
}

namespace {

// One Edge.Cuts three-point arc about `c` of radius r from angle a0 to a1 (degrees).
std::string edgeArc(const AIPcbMetrics::Point& c, double r, double a0, double a1) {
    auto at = [&](double a) {
        return AIPcbMetrics::Point{c.first + r * std::cos(a * AIGeom::kPi / 180),
                                   c.second + r * std::sin(a * AIGeom::kPi / 180)};
    };
    return "(gr_arc (start " + xy(at(a0)) + ") (mid " + xy(at((a0 + a1) / 2)) + ") (end " + xy(at(a1)) +
           ") (layer \"Edge.Cuts\") (width 0.1))\n";
}

} // namespace

TEST(KicadReaderFaults, ASlotDrawnTwiceWithItsArcsCutElsewhereIsOneEdge) {
    // A 100 x 40 mm slot: two sides 60 mm long and two half-circle ends of radius 20, each end
    // cut at the angles given from its middle (degrees, ascending) and the bottom side at the x
    // given (none below 20).
    auto slot = [](const std::vector<double>& arcCuts, double sideCut) {
        std::vector<std::string> items;
        auto side = [&](double x0, double x1, double y) { items.push_back(itemsOf(edgeLines({{x0, y}, {x1, y}}))[0]); };
        auto end = [&](const AIPcbMetrics::Point& c, double a0) {
            double from = a0;
            for (const double at : arcCuts) {
                items.push_back(edgeArc(c, 20, from, a0 + 90 + at));
                from = a0 + 90 + at;
            }
            items.push_back(edgeArc(c, 20, from, a0 + 180));
        };
        if (sideCut < 20)
            side(20, 80, 0);
        else {
            side(20, sideCut, 0);
            side(sideCut, 80, 0);
        }
        end({80, 20}, -90);
        side(80, 20, 40);
        end({20, 20}, 90);
        return items;
    };
    const double whole = -100, drawn = 2400 + 400 * AIGeom::kPi;
    const std::vector<double> none, at30{30};
    struct Case {
        std::string name;
        std::vector<std::string> first, second;
    };
    const std::vector<Case> cases{
        {"the second cuts each end and a side", slot(none, whole), slot(at30, 45)},
        {"the second cuts each end", slot(none, whole), slot(at30, whole)},
        {"both cut, the ends at other angles, the side at another point", slot({-20}, 35), slot(at30, 60)},
        {"both cut, the ends only", slot({-20}, whole), slot(at30, whole)},
        {"both cut, at the same angle", slot({10}, 50), slot({10}, 50)},
        {"the second cuts each end where a piece 0.015 mm long stands", slot(none, whole),
         slot({30, 30 + 0.015 / 20 * 180 / AIGeom::kPi}, whole)},
        {"both cut, the second the other way round", slot({-20}, 35),
         [&] {
             std::vector<std::string> items = slot(at30, 60);
             std::reverse(items.begin(), items.end());
             return items;
         }()},
    };
    for (const Case& c : cases) {
        std::string problem;
        const Board b = readItems(joined(c.first) + joined(c.second), &problem);
        EXPECT_EQ(problem, "") << c.name;
        EXPECT_NEAR(AIGeom::ringArea(b.edge), drawn, 1) << c.name;
        EXPECT_TRUE(b.cutouts.empty()) << c.name;
        const Board swapped = readItems(joined(c.second) + joined(c.first), &problem);
        EXPECT_EQ(problem, "") << c.name << ", the second first";
        EXPECT_NEAR(AIGeom::ringArea(swapped.edge), drawn, 1) << c.name << ", the second first";
    }
}

TEST(KicadReaderFaults, ASideDrawnAgainAsAFlatArcIsOneSide) {
    // A 100 x 80 mm rectangle of four lines and its bottom side again as an arc whose mid point
    // lies up to 0.019 mm off it, to either side, first or last in the file.
    const Ring box{{0, 0}, {100, 0}, {100, 80}, {0, 80}};
    for (const double off : {0.005, 0.01, 0.019, -0.005, -0.019})
        for (const bool arcFirst : {false, true}) {
            const std::string arc = "(gr_arc (start 0 0) (mid 50 " + AIText::fixed(off, 3) +
                                    ") (end 100 0) (layer \"Edge.Cuts\") (width 0.1))\n";
            std::string problem;
            const Board b = readItems(arcFirst ? arc + edgeLines(box) : edgeLines(box) + arc, &problem);
            const std::string name = "off " + AIText::fixed(off, 3) + (arcFirst ? ", the arc first" : "");
            EXPECT_EQ(problem, "") << name;
            EXPECT_NEAR(AIGeom::ringArea(b.edge), 8000, 1) << name;
        }
}

TEST(KicadReaderFaults, AnOldSideLeftBesideANotchReadsAlikeInAnyOrder) {
    // An edge with a 10 x 10 mm notch in its bottom side, as 8 lines, and the bottom side as it
    // was before the notch left in, whole or in two lines cut above the notch or beside it: the
    // notched edge, the leftover named, wherever it stands and however the file is ordered.
    const Ring notched{{0, 0}, {45, 0}, {45, 10}, {55, 10}, {55, 0}, {100, 0}, {100, 80}, {0, 80}};
    const std::vector<std::string> lines = itemsOf(edgeLines(notched));
    auto line = [](double x0, double x1) { return itemsOf(edgeLines({{x0, 0}, {x1, 0}}))[0]; };
    const std::vector<std::vector<std::string>> leftovers{
        {line(0, 100)}, {line(0, 50), line(50, 100)}, {line(0, 20), line(20, 100)}};
    BvTest::Rng rng(31);
    for (const std::vector<std::string>& leftover : leftovers)
        for (int round = 0; round < 24; ++round) {
            std::vector<std::string> items = lines;
            if (round > static_cast<int>(lines.size()))
                for (std::size_t k = items.size(); k > 1; --k)
                    std::swap(items[k - 1], items[static_cast<std::size_t>(rng.below(static_cast<int>(k)))]);
            for (const std::string& piece : leftover)
                items.insert(items.begin() + (round % static_cast<int>(items.size() + 1)), piece);
            std::string problem;
            const Board b = readItems(joined(items), &problem);
            const std::string name = "round " + std::to_string(round) + "\n" + joined(items);
            EXPECT_EQ(problem, "1 board edge drawing(s) never close and are not part of the edge") << name;
            EXPECT_NEAR(AIGeom::ringArea(b.edge), 7900, 1e-6) << name;
            EXPECT_TRUE(b.cutouts.empty()) << name;
        }
}

TEST(KicadReaderFaults, RoundedOutlinesDrawnTwiceReadAsTheDrawnArea) {
    // Random rectangles with rounded corners drawn twice, the second moved by up to 0.015 mm:
    // sides and corner arcs cut at random (now and then two cuts 0.01 mm apart), pieces either
    // way round, sides of the second drawn as arcs whose mid point stays within the tolerance
    // of the first, the file in order or shuffled. The board's area is the drawn one, nothing named.
    BvTest::Rng rng(2791);
    for (int round = 0; round < 400; ++round) {
        const double w = rng.uniform(20, 100), h = rng.uniform(20, 80), r = rng.uniform(1, std::min(w, h) / 2 - 0.5);
        const double x0 = rng.uniform(-50, 50), y0 = rng.uniform(-50, 50);
        const std::vector<AIPcbMetrics::Point> centres{
            {x0 + w - r, y0 + r}, {x0 + w - r, y0 + h - r}, {x0 + r, y0 + h - r}, {x0 + r, y0 + r}};
        auto on = [](const AIPcbMetrics::Point& c, double radius, double a) {
            return AIPcbMetrics::Point{c.first + radius * std::cos(a), c.second + radius * std::sin(a)};
        };
        auto arcItem = [](const AIPcbMetrics::Point& s, const AIPcbMetrics::Point& m, const AIPcbMetrics::Point& e) {
            return "(gr_arc (start " + xy(s) + ") (mid " + xy(m) + ") (end " + xy(e) +
                   ") (layer \"Edge.Cuts\") (width 0.1))\n";
        };
        // The places, as fractions of a piece `span` mm long, where it is cut, its ends included:
        // none, one, two, or two 0.01 mm apart.
        auto cutsOf = [&](double span) {
            std::vector<double> at{0, 1};
            const int kind = rng.below(4);
            if (kind >= 1) at.push_back(rng.uniform(0.1, 0.9));
            if (kind == 2) at.push_back(rng.uniform(0.1, 0.9));
            if (kind == 3) at.push_back(at.back() + 0.01 / span);
            std::sort(at.begin(), at.end());
            return at;
        };
        const double shift = rng.chance(0.3) ? 0 : rng.uniform(0, 0.015), to = rng.uniform(0, 2 * AIGeom::kPi);
        auto draw = [&](double dx, double dy, bool cut, bool second) {
            const double room = 0.0185 - shift; // an arc's mid point off the other copy's side
            std::vector<std::string> items;
            for (int k = 0; k < 4; ++k) {
                const AIPcbMetrics::Point c{centres[k].first + dx, centres[k].second + dy};
                const double a0 = -AIGeom::kPi / 2 + k * AIGeom::kPi / 2, a1 = a0 + AIGeom::kPi / 2;
                const std::vector<double> at = cut ? cutsOf(r * AIGeom::kPi / 2) : std::vector<double>{0, 1};
                for (std::size_t i = 1; i < at.size(); ++i) {
                    double s = a0 + (a1 - a0) * at[i - 1], e = a0 + (a1 - a0) * at[i];
                    if (rng.chance(0.5)) std::swap(s, e);
                    items.push_back(arcItem(on(c, r, s), on(c, r, (s + e) / 2), on(c, r, e)));
                }
                const AIPcbMetrics::Point a = on(c, r, a1),
                                          b = on({centres[(k + 1) % 4].first + dx, centres[(k + 1) % 4].second + dy}, r,
                                                 a1);
                const double length = std::hypot(b.first - a.first, b.second - a.second);
                const std::vector<double> sideAt = cut ? cutsOf(length) : std::vector<double>{0, 1};
                for (std::size_t i = 1; i < sideAt.size(); ++i) {
                    auto point = [&](double u) {
                        return AIPcbMetrics::Point{a.first + (b.first - a.first) * u,
                                                   a.second + (b.second - a.second) * u};
                    };
                    AIPcbMetrics::Point s = point(sideAt[i - 1]), e = point(sideAt[i]);
                    if (rng.chance(0.5)) std::swap(s, e);
                    if (second && sideAt.size() == 2 && rng.chance(0.3)) {
                        const double sag = rng.uniform(-room, room), nx = -(e.second - s.second) / length,
                                     ny = (e.first - s.first) / length;
                        items.push_back(
                            arcItem(s, {(s.first + e.first) / 2 + nx * sag, (s.second + e.second) / 2 + ny * sag}, e));
                    } else {
                        items.push_back(itemsOf(edgeLines({s, e}))[0]);
                    }
                }
            }
            return items;
        };
        const int kind = rng.below(3); // the first cut, the second or both
        std::vector<std::string> items = draw(0, 0, kind != 1, false);
        for (std::string& item : draw(shift * std::cos(to), shift * std::sin(to), kind != 0, true))
            items.push_back(std::move(item));
        if (rng.chance(0.5))
            for (std::size_t k = items.size(); k > 1; --k)
                std::swap(items[k - 1], items[static_cast<std::size_t>(rng.below(static_cast<int>(k)))]);

        std::string problem;
        const Board b = readItems(joined(items), &problem);
        const double area = w * h - (4 - AIGeom::kPi) * r * r, length = 2 * (w + h) - (8 - 2 * AIGeom::kPi) * r;
        const std::string name = "round " + std::to_string(round) + "\n" + joined(items);
        EXPECT_EQ(problem, "") << name;
        EXPECT_NEAR(AIGeom::ringArea(b.edge), area, 0.02 * length) << name;
        EXPECT_TRUE(b.cutouts.empty()) << name;
        if (HasFailure()) break;
    }
}

TEST(KicadReaderFaults, EdgeDrawingsPastTheirPointsAreLeftOutAndNamed) {
    // 5,900 circles of radius 1 m and up by 1 mm, drawn as arcs past a turn, each of about
    // 1,025 points: those the edge drawings' 6 million points hold are read, the first past them
    // and every edge item after it (a footprint's edge line too) are left out, undrawn, and
    // named. The 5,000 of the reader's benchmark read whole. Past the budget of the test of
    // cut-outs over one another, the circles inside the edge would be read as drawn, and so
    // take more than the board: they are not read, and named.
    const std::string footprintEdge = "(footprint \"E\" (layer \"F.Cu\") (at 0 0) (property \"Reference\" \"E1\")\n"
                                      "  (fp_line (start 0 0) (end 1 0) (layer \"Edge.Cuts\") (width 0.1)))\n";
    std::string problem;
    const Board b = readItems(BvTest::widePastTurnArcs(5900, 1) + footprintEdge, &problem);
    EXPECT_TRUE(b.cutouts.empty());
    const int kept = static_cast<int>(std::lround(b.outlineMaxX)) - 999;
    EXPECT_GT(kept, 5000);
    EXPECT_LT(kept, 5900);
    EXPECT_EQ(problem, std::to_string(kept - 1) +
                           " board edge cut-out(s) are not read: with them the board would have less than no area; " +
                           std::to_string(5900 - kept + 1) +
                           " board edge item(s) past the points the board edge drawings can take are not read; " +
                           std::to_string(kept) + " arc(s) swept past a full turn are read as one turn");
    EXPECT_NEAR(std::sqrt(AIGeom::ringArea(b.edge) / AIGeom::kPi), 1000 + kept - 1, 0.05);
    EXPECT_NEAR(b.outlineMaxX, 1000 + kept - 1, 0.01);
}

TEST(KicadReaderFaults, AnEdgeFillPastTheBudgetIsReadUncheckedAndNamed) {
    // A narrow wedge leaves chains open without its piece along the other, so the reading with
    // every piece is held to a test that its largest ring runs once round: the edge polygon's
    // teeth, each at heights of its own, cost the polygon library's sweep all their sides at
    // every line it stops at, past the file's budget. The polygon is read as drawn, and that
    // it went unchecked is named.
    std::string problem;
    const Board b = readItems(BvTest::zigzagBandBesideWedge(4000), &problem);
    EXPECT_EQ(b.edge.size(), 4002u);
    EXPECT_NEAR(AIGeom::ringArea(b.edge), 100 * 15.25, 0.5);
    EXPECT_EQ(problem, "1 board edge ring(s) of next to no area (drawn out and back) are not read; 1 board edge "
                       "ring(s) or drawing(s) past the budget of the edge check are read unchecked");
}

TEST(KicadReaderFaults, PointListsThatDoNotReadAreNamedWhereTheirDrawingIsLostWithThem) {
    // A drawing whose point lists hold too few points that read for its shape is not drawn:
    // the lists are named all the same, on the edge, on copper, in a courtyard, in a custom pad
    // and in a curve, whose point does not read as 0.
    const std::string edge = "(gr_rect (start 0 0) (end 100 100) (layer \"Edge.Cuts\"))\n";
    const std::string said = " polygon point(s) that do not hold two numbers are left out";
    const std::vector<std::pair<std::string, int>> cases{
        {"(gr_poly (pts (xy 10 x) (xy 20 20)) (layer \"Edge.Cuts\"))", 1},
        {"(gr_poly (pts (xy 10 10) (xy 20) (xy 30 y)) (layer \"F.Cu\") (fill solid))", 2},
        {"(gr_text_box \"T\" (pts (xy 10 10) (xy 20 10) (xy) (xy 10 z)) (layer \"F.Cu\"))", 2},
        {"(gr_curve (pts (xy 10 10) (xy 20 10) (xy 30 y) (xy 40 10)) (layer \"F.Cu\") (width 0.2))", 1},
        {"(footprint \"F\" (layer \"F.Cu\") (at 50 50) (property \"Reference\" \"F1\")\n"
         "  (fp_poly (pts (xy -1 -1) (xy 1) (xy 1 y)) (layer \"F.CrtYd\") (width 0.05)))",
         2},
        {"(footprint \"C\" (layer \"F.Cu\") (at 50 50) (property \"Reference\" \"P1\")\n"
         "  (pad \"1\" smd custom (at 0 0) (size 0.1 0.1) (layers \"F.Cu\") (options (anchor rect))\n"
         "    (primitives (gr_poly (pts (xy 0 0) (xy 1 x) (xy y 1)) (width 0)))))",
         2},
    };
    for (const auto& [item, lists] : cases) {
        std::string problem;
        const Board b = readItems(edge + item + "\n", &problem);
        EXPECT_EQ(problem, std::to_string(lists) + said) << item;
        EXPECT_TRUE(b.copperShapes.empty()) << item;
        EXPECT_TRUE(b.cutouts.empty()) << item;
    }
}

TEST(KicadReaderFaults, RunsLeftOutBetweenTwoPlacesPastTheBudgetOfTheirCopyTestAreNamed) {
    // 200 edge lines between two places, each closing a ring of no area with every other, and
    // a zigzag of 600 lines the longest way between them: all but the two longest lines are left
    // out, each held to what stays (the zigzag among it) for whether it is a copy, within a
    // budget of the runs' points. Those past it are named so, the rest as never closing.
    std::string problem;
    const Board b = readItems(BvTest::crossedRunsBesideZigzag(200, 600), &problem);
    EXPECT_TRUE(b.edge.empty());
    const std::string past = " board edge ring(s) or drawing(s) past the budget of the edge check are read unchecked";
    const std::size_t at = problem.find(past);
    ASSERT_NE(at, std::string::npos) << problem;
    const std::size_t from = problem.rfind("; ", at);
    ASSERT_NE(from, std::string::npos) << problem;
    const int unsure = std::stoi(problem.substr(from + 2));
    const int open = std::stoi(problem);
    EXPECT_GT(unsure, 0);
    // The 398 short lines to free ends, the lines left out but those past the budget, and the
    // chains the stitch of the three ways left leaves open.
    EXPECT_GE(open + unsure, 398 + 198) << problem;
    EXPECT_LE(open + unsure, 398 + 198 + 3) << problem;
}

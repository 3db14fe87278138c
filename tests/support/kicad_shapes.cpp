/*
 * Generates KiCad text for shapes that are heavy or awkward for geometry code: deep nesting, many
 * crossings, ends almost at one point, huge sweeps and very wide strokes. The text holds bare
 * board items, with no enclosing board expression, and its size follows the counts passed in.
 * Custom pad builders start from padHead and must close what it leaves open. Coordinates are
 * printed to a fixed number of decimals, which limits how fine a step survives into the text.
 * Random order and random points come from fixed seeds, so a given count repeats its text.
 */
#include "support/kicad_shapes.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "board/geom_basic.h"
#include "board/text.h"
#include "support/rng.h"

namespace BvTest {

namespace {

// Three decimals, so values closer than 0.001 mm can print alike. Builders with finer steps call
// AIText::fixed with more places.
std::string num(double v) { return AIText::fixed(v, 3); }

std::string edgeLine(double x0, double y0, double x1, double y1) {
    return "(gr_line (start " + num(x0) + " " + num(y0) + ") (end " + num(x1) + " " + num(y1) +
           ") (layer \"Edge.Cuts\") (width 0.05))\n";
}

// A footprint at (50, 50) opening a custom pad with a small round anchor; its primitives follow.
std::string padHead(const std::string& name) {
    // Leaves three lists open: footprint, pad and primitives. That is why the builders that use it
    // end with three closing parentheses.
    return "(footprint \"" + name +
           "\" (layer \"F.Cu\") (at 50 50) (fp_text reference \"P1\")\n"
           "  (pad \"1\" smd custom (at 0 0) (size 0.05 0.05) (layers \"F.Cu\")\n"
           "    (options (anchor circle)) (primitives\n";
}

} // namespace

// Places the same kind of huge sweep on the board edge, in a courtyard and in a custom pad, since
// each is a different item to read. The first text of each entry names the case.
std::vector<ShapeItems> hugeSweepArcs() {
    std::string four;
    // In this arc form start is the centre and end a point on the circle, so the radius is 1000
    // and centres 2000 apart make neighbouring circles touch. A sweep of 1,000,000 degrees is
    // about 2,778 turns.
    for (int k = 0; k < 4; ++k)
        four += "(gr_arc (start " + std::to_string(2000 * k) + " 0) (end " + std::to_string(2000 * k + 1000) +
                " 0) (angle 1000000) (layer Edge.Cuts) (width 0.1))\n";
    return {
        {"edge arc of 1e11 degrees", "(gr_arc (start 0 0) (end 1 0) (angle 1e11) (layer Edge.Cuts))"},
        {"edge arc of 2e9 degrees", "(gr_arc (start 0 0) (end 1 0) (angle 2e9) (layer Edge.Cuts))"},
        {"four edge arcs of radius 1000", four},
        {"courtyard arc", "(footprint \"X\" (layer \"F.Cu\") (at 10 10) (fp_text reference \"R1\")\n"
                          "  (fp_arc (start 0 0) (end 5 0) (angle 2e9) (layer F.CrtYd) (width 0.05)))"},
        {"custom pad arc", "(footprint \"X\" (layer \"F.Cu\") (at 10 10) (fp_text reference \"SW1\")\n"
                           "  (pad \"1\" smd custom (at 0 0) (size 1 1) (layers \"F.Cu\") (options (anchor rect))\n"
                           "    (primitives (gr_arc (start 0 0) (end 2 0) (angle -1e11) (width 0.2)))))"},
    };
}

std::string scrambledEdge(int pieces) {
    // The count is rounded down to a multiple of four, with at least one line a side: 10 pieces
    // give 8 lines, and 3 give 4.
    const int side = std::max(pieces / 4, 1);
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(4 * side));
    const double step = 0.1, length = side * step;
    // Round the square anticlockwise on screen: along the top, down the right, back along the
    // bottom, up the left.
    const double corner[4][2] = {{0, 0}, {length, 0}, {length, length}, {0, length}};
    const double way[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < side; ++k) {
            // Both ends are worked out from k rather than added up, so the end of one line and the
            // start of the next come from the same product and print with the same digits.
            const double a = k * step, b = (k + 1) * step;
            double x0 = corner[s][0] + way[s][0] * a, y0 = corner[s][1] + way[s][1] * a;
            double x1 = corner[s][0] + way[s][0] * b, y1 = corner[s][1] + way[s][1] * b;
            if (lines.size() % 3 == 0) std::swap(x0, x1), std::swap(y0, y1);
            lines.push_back(edgeLine(x0, y0, x1, y1));
        }
    // A shuffle from the last place down, each line changing places with one drawn from those not
    // yet settled. The fixed seed gives the same order for the same count.
    Rng rng(66);
    for (std::size_t i = lines.size(); i > 1; --i)
        std::swap(lines[i - 1], lines[static_cast<std::size_t>(rng.below(static_cast<int>(i)))]);
    std::string out;
    for (const std::string& l : lines) out += l;
    return out;
}

// Lines of 0.01 mm go right and down by turns and never come back, so the outline stays open. Five
// pieces end at (0.03, 0.02).
std::string openStaircase(int pieces) {
    std::string out;
    double x = 0, y = 0;
    for (int k = 0; k < pieces; ++k) {
        const double nx = k % 2 == 0 ? x + 0.01 : x, ny = k % 2 == 0 ? y : y + 0.01;
        out += edgeLine(x, y, nx, ny);
        x = nx;
        y = ny;
    }
    return out;
}

// `first` is the radius of the smallest circle and the step is 1 mm: a count of 3 from 5 gives
// radii 5, 6 and 7. A `first` of 0 would begin with a circle of no radius.
std::string concentricCircles(int count, int first) {
    std::string out;
    for (int k = first; k < first + count; ++k)
        out += "(gr_circle (center 100 100) (end " + std::to_string(100 + k) +
               " 100) (layer \"Edge.Cuts\") (width 0.05))\n";
    return out;
}

// Radii start at 200.05 mm and grow by 0.05, the same as the line width, so neighbouring strokes
// just meet while their centre lines stay apart.
std::string nestedEdgeCircles(int count) {
    std::string out;
    for (int k = 1; k <= count; ++k)
        out +=
            "(gr_circle (center 500 500) (end " + num(700 + 0.05 * k) + " 500) (layer \"Edge.Cuts\") (width 0.05))\n";
    return out;
}

// Half the bars lie and the rest stand inside a 1000 mm square, so meetings grow with the square
// of the count: 100 bars give 50 times 50, or 2,500.
std::string crossingEdgeBars(int count) {
    auto rect = [](double x0, double y0, double x1, double y1) {
        return "(gr_rect (start " + num(x0) + " " + num(y0) + ") (end " + num(x1) + " " + num(y1) +
               ") (layer \"Edge.Cuts\") (width 0.05))\n";
    };
    std::string out = rect(0, 0, 1000, 1000);
    // `count` must be 0 or at least 2, because 1 makes `half` zero and the remainder below divides
    // by it. An odd count leaves one standing bar over, which falls on the first again.
    const int half = count / 2;
    for (int k = 0; k < count; ++k) {
        // With 4 bars `half` is 2, so the lying bars start at y 100 and 500 and the standing ones
        // at x 100 and 500.
        const double at = 100 + 800.0 * (k % half) / half;
        out += k < half ? rect(100, at, 900, at + 2) : rect(at, 100, at + 2, 900);
    }
    return out;
}

// Strokes 0.05 mm wide on radii 0.1 mm apart leave 0.05 mm of bare space between rings, so none
// touches its neighbour.
std::string nestedRingPad(int count) {
    std::string out = padHead("Rings");
    for (int k = 1; k <= count; ++k)
        out += "      (gr_circle (center 0 0) (end " + num(0.1 * k) + " 0) (width 0.05))\n";
    return out + "    )))\n";
}

// The squares are the same point for point, and their width of 0 adds no border, so edges coincide
// exactly however many there are.
std::string stackedSquaresPad(int count) {
    std::string out = padHead("Squares");
    for (int k = 0; k < count; ++k) out += "(gr_poly (pts (xy 0 0) (xy 1 0) (xy 1 1) (xy 0 1)) (width 0))\n";
    return out + "    )))\n";
}

// The radii are those of nestedRingPad, but the 0.15 mm stroke reaches 0.075 mm each way. Ring 1
// ends at 0.175 and ring 2 begins at 0.125, so neighbours overlap.
std::string overlappingRingsPad(int count) {
    std::string out = padHead("Rings");
    for (int k = 1; k <= count; ++k) out += "(gr_circle (center 0 0) (end " + num(0.1 * k) + " 0) (width 0.15))\n";
    return out + "    )))\n";
}

std::string crossingLinesPad(int count) {
    std::string out = padHead("Star");
    for (int k = 0; k < count; ++k) {
        // Each line is a whole diameter, so half a turn covers all directions and going further
        // would repeat them. Four lines stand at 0, 45, 90 and 135 degrees, crossing at the
        // centre.
        const double t = 3.141592653589793 * k / count, dx = 5 * std::cos(t), dy = 5 * std::sin(t);
        out += "(gr_line (start " + AIText::fixed(-dx, 6) + " " + AIText::fixed(-dy, 6) + ") (end " +
               AIText::fixed(dx, 6) + " " + AIText::fixed(dy, 6) + ") (width 0.01))\n";
    }
    return out + "    )))\n";
}

// A round-ended stroke of no length covers a disc, here of radius 5000 mm, and the discs all
// coincide.
std::string zeroLinesPad(int count) {
    std::string out = padHead("Discs");
    for (int k = 0; k < count; ++k) out += "(gr_line (start 0 0) (end 0 0) (width 10000))\n";
    return out + "    )))\n";
}

// The stroke reaches 5000 mm to each side of a radius near 1 mm, so no hole is left. The shapes
// are almost equal discs about one centre, each 0.001 mm larger than the last.
std::string wideCirclesPad(int count) {
    std::string out = padHead("Circles");
    for (int k = 0; k < count; ++k)
        out += "(gr_circle (center 0 0) (end " + AIText::fixed(1 + 0.001 * k, 3) + " 0) (width 10000))\n";
    return out + "    )))\n";
}

// Points step only 0.5 mm along x while the stroke is 9990 mm wide, so each run lies almost wholly
// under its neighbours. With no fill, the stroke is the whole shape.
std::string wideZigzagPad(int count) {
    std::string out = padHead("Zigzag") + "(gr_poly (pts";
    for (int k = 0; k < count; ++k) out += " (xy " + AIText::fixed(0.5 * k, 1) + (k % 2 ? " 9999)" : " 0)");
    return out + ") (width 9990) (fill none))\n    )))\n";
}

// `count` must be at least 2, since x is spread over count - 1 steps, and `high` must not be
// negative, since the minus sign is put before it as text. An even count ends at the top, so the
// closing edge cuts back through the runs to the first point at the bottom.
std::string crossedZigzagPad(int count, double high, double length, double width) {
    std::string out = padHead("Zigzag") + "(gr_poly (pts";
    for (int k = 0; k < count; ++k)
        out += " (xy " + AIText::fixed(length * k / (count - 1), 4) + (k % 2 ? " " : " -") + num(high) + ")";
    return out + ") (width " + num(width) + ") (fill solid))\n    )))\n";
}

// Lines begin at the centre, so it takes a full turn to spread them. At 10 mm long and 9999 mm
// wide, they cover nearly the same disc whatever their direction.
std::string wideLinesPad(int count) {
    std::string out = padHead("Fan");
    for (int k = 0; k < count; ++k) {
        const double t = 2 * 3.141592653589793 * k / count;
        out += "(gr_line (start 0 0) (end " + AIText::fixed(10 * std::cos(t), 6) + " " +
               AIText::fixed(10 * std::sin(t), 6) + ") (width 9999))\n";
    }
    return out + "    )))\n";
}

std::string wideRingsPad(int count) {
    std::string out = padHead("Rings");
    for (int k = 0; k < count; ++k) {
        // Centre and end move together by 0.001 mm, which keeps the radius at 5000. Half the
        // stroke is 4995, so each ring keeps a hole of radius 5 mm.
        const std::string x = AIText::fixed(0.001 * k, 3);
        out += "(gr_circle (center " + x + " 0) (end " + AIText::fixed(5000 + 0.001 * k, 3) + " 0) (width 9990))\n";
    }
    return out + "    )))\n";
}

// Frame k reaches 0.01 k mm from the centre. The 0.002 mm line leaves 0.008 mm clear before the
// next frame, so they nest without touching. Starting k at 1 avoids a frame of no size.
std::string nestedFramesPad(int count) {
    std::string out = padHead("Frames");
    for (int k = 1; k <= count; ++k) {
        const std::string s = num(0.01 * k);
        out += "(gr_rect (start -" + s + " -" + s + ") (end " + s + " " + s + ") (width 0.002))\n";
    }
    return out + "    )))\n";
}

// The same sizes as nestedFramesPad, but drawn as polygons of no line width, each wholly inside
// the next.
std::string nestedSquaresPad(int count) {
    std::string out = padHead("Squares");
    for (int k = 1; k <= count; ++k) {
        const std::string s = num(0.01 * k);
        out += "(gr_poly (pts (xy -" + s + " -" + s + ") (xy " + s + " -" + s + ") (xy " + s + " " + s + ") (xy -" + s +
               " " + s + ")) (width 0))\n";
    }
    return out + "    )))\n";
}

// Walks round a comb from its lower left corner: along the spine's far side, then tooth by tooth
// from right to left. The result has 4 points a tooth, and `width` must be below `pitch` to leave
// gaps. Two teeth with pitch 1, width 0.5 and height 3 give (0, -1), (1.5, -1), (1.5, 3), (1, 3),
// (1, 0), (0.5, 0), (0.5, 3), (0, 3).
std::vector<std::pair<double, double>> combCorners(int teeth, double pitch, double width, double tall) {
    const double end = pitch * (teeth - 1) + width;
    std::vector<std::pair<double, double>> comb{{0, -pitch}, {end, -pitch}};
    for (int k = teeth - 1; k >= 0; --k) {
        const double x0 = pitch * k, x1 = x0 + width;
        // The outer teeth skip their foot on the outside, because there the side runs straight on
        // into the spine and the point would only split it.
        if (k < teeth - 1) comb.emplace_back(x1, 0);
        comb.emplace_back(x1, tall);
        comb.emplace_back(x0, tall);
        if (k > 0) comb.emplace_back(x0, 0);
    }
    return comb;
}

// Teeth are as tall as the comb is long, so each tooth of one crosses each tooth of the other: 20
// teeth make 400 crossings.
std::string crossingCombsPad(int teeth) {
    // The other comb is the first with x and y swapped.
    const std::vector<std::pair<double, double>> comb = combCorners(teeth, 0.05, 0.025, 0.05 * teeth);
    std::string out = padHead("Combs");
    for (const bool up : {true, false}) {
        out += "(gr_poly (pts";
        for (const auto& [x, y] : comb) out += " (xy " + num(up ? x : y) + " " + num(up ? y : x) + ")";
        out += ") (width 0) (fill solid))\n";
    }
    return out + "    )))\n";
}

// All pads sit on one spot. A ratio of 0.5 on a 400 mm side rounds corners at radius 200, the most
// that fits, while the top left corner is cut instead.
std::string chamferedPads(int count) {
    std::string out = "(footprint \"Chamfers\" (layer \"F.Cu\") (at 500 500) (fp_text reference \"U1\")\n";
    for (int k = 0; k < count; ++k)
        out += "  (pad \"" + std::to_string(k + 1) +
               "\" smd roundrect (at 0 0) (size 400 400) (roundrect_rratio 0.5) (chamfer_ratio 0.1) (chamfer "
               "top_left) (layers \"F.Cu\"))\n";
    return out + ")\n";
}

std::string trapezoidPads(int count) {
    // The pads fill a square grid row by row. Ten pads give a side of 4, so the fifth stands at
    // (0, 3); the 3 mm pitch keeps pads of 2 by 1 mm apart.
    const int side = std::max(1, static_cast<int>(std::ceil(std::sqrt(count))));
    std::string out = "(footprint \"Trapezoids\" (layer \"F.Cu\") (at 10 10) (fp_text reference \"U1\")\n";
    for (int k = 0; k < count; ++k)
        out += "  (pad \"" + std::to_string(k + 1) + "\" smd trapezoid (at " + std::to_string(3 * (k % side)) + " " +
               std::to_string(3 * (k / side)) + ") (size 2 1) (rect_delta 0 0.5) (layers \"F.Cu\"))\n";
    return out + ")\n";
}

// Pads and vias that each state a different shape or size for the inner layers. The vias are
// gathered in a string of their own because they must follow the closed footprint as board items.
std::string stackPads(int count) {
    const int side = std::max(1, static_cast<int>(std::ceil(std::sqrt(count))));
    std::string out = "(footprint \"Stacks\" (layer \"F.Cu\") (at 10 10) (fp_text reference \"U1\")\n";
    std::string vias;
    for (int k = 0; k < count; ++k) {
        const std::string x = std::to_string(3 * (k % side)), y = std::to_string(3 * (k / side));
        out += "  (pad \"" + std::to_string(k + 1) + "\" thru_hole trapezoid (at " + x + " " + y +
               ") (size 2 1) (drill 0.4) (rect_delta 0 0.5) (layers \"*.Cu\") (padstack (mode front_inner_back) "
               "(layer \"Inner\" (shape trapezoid) (size 3 2) (rect_delta 0 0.5)) (layer \"B.Cu\" (shape "
               "roundrect) (size 2 1) (roundrect_rratio 0.25) (chamfer_ratio 0.2) (chamfer top_left))))\n";
        // Vias are placed in board coordinates, so the footprint's offset of 10 is added here,
        // with 1.5 more to put each via midway between pad centres.
        vias += "(via (at " + std::to_string(3 * (k % side) + 11.5) + " " + std::to_string(3 * (k / side) + 11.5) +
                ") (size 0.5) (drill 0.3) (layers \"F.Cu\" \"B.Cu\") (padstack (mode front_inner_back) (layer "
                "\"Inner\" (size 1.2)) (layer \"B.Cu\" (size 0.5))))\n";
    }
    return out + ")\n" + vias;
}

std::string longStackPad(int count) {
    std::string out = "(footprint \"Stack\" (layer \"F.Cu\") (at 10 10) (fp_text reference \"U1\")\n"
                      "  (pad \"1\" thru_hole rect (at 0 0) (size 1 1) (drill 0.4) (layers \"*.Cu\") (padstack (mode "
                      "custom)";
    for (int k = 0; k < count; ++k) {
        // Layer names repeat every 32 entries: Inner, In1.Cu to In30.Cu, then B.Cu. Past 32 the
        // same layer is stated again with another width, as entry 0 gives Inner 1.000 and entry 32
        // gives Inner 1.032.
        const int layer = k % 32;
        const std::string name = layer == 0 ? "Inner" : layer == 31 ? "B.Cu" : "In" + std::to_string(layer) + ".Cu";
        out += " (layer \"" + name + "\" (shape roundrect) (size " + num(1 + 0.001 * (k % 1000)) +
               " 1) (roundrect_rratio 0.25) (chamfer_ratio 0.2) (chamfer top_left bottom_right))";
    }
    return out + ")))\n";
}

// The padstack entries give a layer name and nothing else, so shape and size must come from the
// pad itself. Pad 1 sets `count` such entries against `count` primitives, and pad 2 against
// `count` other lists.
std::string bareStackPads(int count) {
    std::string bare;
    for (int k = 0; k < count; ++k) bare += " (layer \"B.Cu\")";
    std::string circles, lists;
    for (int k = 0; k < count; ++k) {
        // The end moves with the centre, so the radius is 0.5 throughout. Positions repeat after
        // 1000 circles.
        circles += " (gr_circle (center " + num(0.001 * (k % 1000)) + " 0) (end " + num(0.5 + 0.001 * (k % 1000)) +
                   " 0) (width 0) (fill yes))";
        lists += " (zone_connect 2)";
    }
    return "(footprint \"Bare\" (layer \"F.Cu\") (at 10 10) (fp_text reference \"U1\")\n"
           "  (pad \"1\" thru_hole custom (at 0 0) (size 1 1) (drill 0.4) (layers \"*.Cu\") (options (clearance "
           "outline) (anchor circle)) (primitives" +
           circles + ") (padstack (mode custom)" + bare +
           "))\n"
           "  (pad \"2\" thru_hole rect (at 5 0) (size 1 1) (drill 0.4) (layers \"*.Cu\")" +
           lists + " (padstack (mode custom)" + bare + ")))\n";
}

std::string nestedCourtyard(int count) {
    std::string out = "(footprint \"Court\" (layer \"F.Cu\") (at 50 50) (fp_text reference \"U1\")\n"
                      "  (pad \"1\" smd rect (at 0 0) (size 0.01 0.01) (layers \"F.Cu\"))\n";
    for (int k = 1; k <= count; ++k) {
        const std::string s = num(0.01 * k);
        out += "  (fp_rect (start -" + s + " -" + s + ") (end " + s + " " + s + ") (layer \"F.CrtYd\") (width 0.05))\n";
    }
    return out + ")\n";
}

std::string padsAmongCircles(int count) {
    const int side = std::max(1, static_cast<int>(std::ceil(std::sqrt(count))));
    std::string pads, circles;
    for (int k = 0; k < count; ++k) {
        pads += "  (pad \"" + std::to_string(k + 1) + "\" smd rect (at " + std::to_string(k % side) + " " +
                std::to_string(k / side) + ") (size 0.5 0.5) (layers \"F.Cu\") (net \"N" + std::to_string(k + 1) +
                "\"))\n";
        // Radii start at 100 about x = -200, so with 1000 circles the nearest reaches x = -99.001,
        // far left of the pads, which start at x = 0.
        circles +=
            "  (fp_circle (center -200 0) (end " + num(-100 + 0.001 * k) + " 0) (layer \"F.Cu\") (width 0.05))\n";
    }
    return "(footprint \"Grid\" (layer \"F.Cu\") (at 10 10) (fp_text reference \"J1\")\n" + pads + circles + ")\n";
}

// Unlike padsAmongCircles, the circles are filled and centred on the grid, and the pads share one
// net. With 10,000 pads the grid's half diagonal is about 71 mm, so each circle of 200 mm or more
// covers them all.
std::string padsUnderFilledCircles(int count) {
    const int side = std::max(1, static_cast<int>(std::ceil(std::sqrt(count))));
    std::string pads, circles;
    for (int k = 0; k < count; ++k) {
        pads += "  (pad \"" + std::to_string(k + 1) + "\" smd rect (at " + std::to_string(k % side) + " " +
                std::to_string(k / side) + ") (size 0.5 0.5) (layers \"F.Cu\") (net \"N\"))\n";
        circles += "  (fp_circle (center " + num(side / 2.0) + " " + num(side / 2.0) + ") (end " +
                   num(side / 2.0 + 200 + 0.001 * k) + " " + num(side / 2.0) +
                   ") (layer \"F.Cu\") (width 0.05) (fill solid))\n";
    }
    return "(footprint \"Grid\" (layer \"F.Cu\") (at 10 10) (fp_text reference \"J1\")\n" + pads + circles + ")\n";
}

std::string combWithCircles(int teeth) {
    // Teeth stand above the spine: tooth k spans x from 4 k to 4 k + 2, y from 0 to 1000.
    const double pitch = 4, width = 2, tall = 1000, length = pitch * (teeth - 1) + width;
    // The 300 circles always fit the spine: each is 0.8 of the spacing across, and a spine three
    // radii high leaves half a radius above and below. For 300 teeth the length is 1198 and the
    // radius about 1.6.
    const double spacing = length / 300, radius = 0.4 * spacing, spine = 3 * radius;
    std::string out =
        "(gr_poly (pts (xy 0 " + num(tall + spine) + ") (xy " + num(length) + " " + num(tall + spine) + ")";
    for (int k = teeth - 1; k >= 0; --k) {
        const double x0 = pitch * k, x1 = x0 + width;
        out += " (xy " + num(x1) + " " + num(tall) + ") (xy " + num(x1) + " 0) (xy " + num(x0) + " 0)";
        // The first tooth leaves out its inner left corner, since the closing edge runs straight
        // up that side to the starting point.
        if (k > 0) out += " (xy " + num(x0) + " " + num(tall) + ")";
    }
    out += ") (layer \"Edge.Cuts\") (width 0.05) (fill none))\n";
    for (int k = 0; k < 300; ++k) {
        const double cx = spacing * (k + 0.5), cy = tall + spine / 2;
        out += "(gr_circle (center " + num(cx) + " " + num(cy) + ") (end " + num(cx + radius) + " " + num(cy) +
               ") (layer \"Edge.Cuts\") (width 0.05))\n";
    }
    return out;
}

std::string crowdedEdgeEnds(int count) {
    Rng rng(72);
    std::vector<std::string> at;
    // Points are turned into text once, so the two lines that share a point state it with the same
    // digits.
    for (int k = 0; k < count; ++k)
        at.push_back(AIText::fixed(0.0399 * rng.unit(), 5) + " " + AIText::fixed(0.0399 * rng.unit(), 5));
    std::string out;
    // Each line runs from one point to the next and the remainder joins the last to the first. The
    // chain is closed, though all its points lie within a square under 0.04 mm wide.
    for (int k = 0; k < count; ++k)
        out += "(gr_line (start " + at[static_cast<std::size_t>(k)] + ") (end " +
               at[static_cast<std::size_t>((k + 1) % count)] + ") (layer \"Edge.Cuts\"))\n";
    return out;
}

// Brings many line and arc ends to the origin or within 0.002 mm of it: 16 arcs of almost a full
// turn, 48 spokes, and pairs of lines whose inner ends are 0.001 mm apart.
std::string edgeEndsAtOnePoint(int pairs) {
    auto at = [](double x, double y) { return AIText::fixed(x, 6) + " " + AIText::fixed(y, 6); };
    auto line = [&](double x0, double y0, double x1, double y1) {
        return "(gr_line (start " + at(x0, y0) + ") (end " + at(x1, y1) + ") (layer \"Edge.Cuts\") (width 0.1))\n";
    };
    std::string out;
    // `spare` is the angle each arc stops short of a full turn. At radius 2000 it leaves 0.002 mm
    // between the arc's ends, which six decimals can still show.
    const double r = 2000, spare = 1e-6;
    for (int k = 0; k < 16; ++k) {
        const double c = 2 * AIGeom::kPi * k / 16, cx = -r * std::cos(c),
                     cy = -r * std::sin(c); // the origin at angle c
        auto on = [&](double a) { return at(cx + r * std::cos(a), cy + r * std::sin(a)); };
        out += "(gr_arc (start " + on(c) + ") (mid " + on(c + AIGeom::kPi - spare / 2) + ") (end " +
               on(c + 2 * AIGeom::kPi - spare) + ") (layer \"Edge.Cuts\") (width 0.1))\n";
    }
    for (int k = 0; k < 48; ++k) {
        // The half step puts spokes at 3.75, 11.25, 18.75 degrees and so on, clear of the arcs'
        // directions at the origin, which are multiples of 22.5.
        const double a = 2 * AIGeom::kPi * (k + 0.5) / 48;
        out += line(0, 0, 50 * std::cos(a), 50 * std::sin(a));
    }
    for (int k = 0; k < pairs; ++k) {
        const double a = 2 * AIGeom::kPi * (k + 0.25) / pairs, x = std::cos(a), y = std::sin(a);
        out += line(x, y, 0, 0) + line(x + 0.001, y, 0.001, 0);
    }
    return out;
}

// The sweep of 400 degrees goes 40 past a full turn, so each arc covers part of itself twice.
// Radii are printed to two decimals, so a `step` under 0.01 would make neighbours alike.
std::string widePastTurnArcs(int count, double step) {
    std::string out;
    for (int k = 0; k < count; ++k)
        out += "(gr_arc (start 0 0) (end " + AIText::fixed(1000 + step * k, 2) +
               " 0) (angle 400) (layer Edge.Cuts) (width 0.1))\n";
    return out;
}

std::string ringBoardDrawnTwice() {
    // The ring about (cx, cy) of radius r cut at the angles `at` (degrees, ascending) into arcs.
    auto arcs = [](double cx, double cy, double r, const std::vector<double>& at) {
        auto on = [&](double degrees) {
            const double a = degrees * AIGeom::kPi / 180;
            return AIText::fixed(cx + r * std::cos(a), 7) + " " + AIText::fixed(cy + r * std::sin(a), 7);
        };
        std::string out;
        for (std::size_t k = 0; k < at.size(); ++k) {
            // The last arc ends a full turn after the first cut, so its middle falls on the right
            // side: cuts at 45, 165 and 285 end at 405 with the middle at 345.
            const double a0 = at[k], a1 = k + 1 < at.size() ? at[k + 1] : at[0] + 360;
            out += "(gr_arc (start " + on(a0) + ") (mid " + on((a0 + a1) / 2) + ") (end " + on(a1) +
                   ") (layer \"Edge.Cuts\") (width 0.1))\n";
        }
        return out;
    };
    const double to = 200 * AIGeom::kPi / 180, x = 100 + 0.018 * std::cos(to), y = 100 + 0.018 * std::sin(to);
    return arcs(100, 100, 62.86, {0, 90, 180, 270}) + arcs(x, y, 62.86, {0, 180}) +
           "(gr_circle (center 100 100) (end 160.85 100) (layer \"Edge.Cuts\") (width 0.1))\n" +
           arcs(x, y, 60.85, {45, 165, 285});
}

std::string hugePadOverCluster(int pads, int circles) {
    const int side = std::max(1, static_cast<int>(std::ceil(std::sqrt(pads))));
    // Centres the grid on the large pad: 100 pads give a side of 10 and `half` 0.15, so positions
    // run from -0.15 to 0.12. Each small pad has its own net and lies within the large pad on the
    // same layer.
    const double pitch = 0.03, half = side * pitch / 2;
    std::string out = "(footprint \"Cluster\" (layer \"F.Cu\") (at 100 100) (fp_text reference \"J1\")\n"
                      "  (pad \"0\" smd rect (at 0 0) (size 1000 1000) (layers \"F.Cu\") (net \"BIG\"))\n";
    for (int k = 0; k < pads; ++k)
        out += "  (pad \"" + std::to_string(k + 1) + "\" smd rect (at " + num(pitch * (k % side) - half) + " " +
               num(pitch * (k / side) - half) + ") (size 0.01 0.01) (layers \"F.Cu\") (net \"N" +
               std::to_string(k + 1) + "\"))\n";
    // Circles begin 0.5 mm beyond `half`, and their radii repeat after 1000.
    for (int k = 0; k < circles; ++k)
        out += "  (fp_circle (center 0 0) (end " + AIText::fixed(half + 0.5 + 0.001 * (k % 1000), 4) +
               " 0) (layer \"F.Cu\") (width 0.05))\n";
    return out + ")\n";
}

// The first footprint has a reference made of `tildes` tilde characters, and the others state
// none. Their x runs from 0 to 99 and starts again, so footprints from the hundredth on share
// places.
std::string unnamedFootprints(int tildes, int count) {
    std::string out = "(footprint \"Named\" (layer \"F.Cu\") (at 0 0) (property \"Reference\" \"" +
                      std::string(tildes, '~') + "\"))\n";
    for (int k = 0; k < count; ++k) out += "(footprint \"R\" (at " + std::to_string(k % 100) + " 1))\n";
    return out;
}

namespace {

// The 40 x 30 mm rectangle and two polygons of the `points` places `at` gives.
template <class At> std::string rectangleAndTwoPolygons(int points, At at) {
    std::string poly = "(gr_poly (pts";
    for (int k = 0; k < points; ++k) poly += " (xy " + at(k) + ")";
    poly += ") (layer \"Edge.Cuts\") (width 0.05) (fill none))\n";
    // The text of one polygon is used twice, so the two rings agree point for point.
    return "(gr_rect (start 0 0) (end 40 30) (layer \"Edge.Cuts\") (width 0.05))\n" + poly + poly;
}

} // namespace

// Points take turns at two places, so each edge runs over the same 10 mm stretch and the ring
// encloses no area.
std::string alternatingRingPair(int points) {
    return rectangleAndTwoPolygons(points, [](int k) { return std::string(k % 2 ? "20 10" : "10 10"); });
}

// All points but two sit at (10, 10), so most edges have no length and the rest go out and
// straight back. At least 4 points are needed for both far places to appear.
std::string crowdedRingPair(int points) {
    return rectangleAndTwoPolygons(points, [](int k) {
        return std::string(k == 1 ? "30 10" : k == 3 ? "30 20" : "10 10");
    });
}

namespace {

std::string xy(double x, double y) { return " (xy " + AIText::fixed(x, 5) + " " + AIText::fixed(y, 5) + ")"; }

// An Edge.Cuts polygon shaped as a comb of `teeth` teeth 100 mm tall over a strip 1 mm wide
// and 1 mm tall, its corner at the origin.
std::string comb(int teeth) {
    // All the teeth share a width of 1 mm, so more teeth mean finer ones: 10 teeth are 0.05 mm
    // wide with gaps of 0.05. The last tooth ends at (0, 1), from where the ring closes to the
    // origin.
    const double pitch = 1.0 / teeth;
    std::string out = "(gr_poly (pts" + xy(0, 0) + xy(1, 0) + xy(1, 1);
    for (int k = teeth - 1; k >= 0; --k) {
        const double x0 = pitch * k, x1 = x0 + pitch / 2;
        out += xy(x1, 1) + xy(x1, 101) + xy(x0, 101) + xy(x0, 1);
    }
    return out + ") (layer \"Edge.Cuts\") (width 0.05) (fill none))\n";
}

} // namespace

// Lines run from the bottom to the top with their order reversed, so all of them cross at one
// point, halfway up at `middle`. A zigzag climbs through the same bundle, and its number of points
// also sets the height: 100 gives 53 mm.
std::string crossedRunsBesideZigzag(int lines, int zigzag) {
    const double pitch = 0.03, high = 50 + 0.03 * zigzag, middle = pitch * (lines - 1) / 2;
    auto at = [](double x, double y) { return AIText::fixed(x, 4) + " " + AIText::fixed(y, 4); };
    std::string out;
    auto line = [&](double x0, double y0, double x1, double y1) {
        out += "(gr_line (start " + at(x0, y0) + ") (end " + at(x1, y1) + ") (layer \"Edge.Cuts\"))\n";
    };
    for (int i = 0; i < lines; ++i) {
        const double x = pitch * i;
        line(x, 0, 2 * middle - x, high);
        if (i + 1 == lines) continue;
        // Spurs point outwards from between neighbouring line ends, with lengths from 1 to 1.6 mm
        // repeating every seven. The last line has no neighbour, so it gets none.
        const double spur = 1 + (i % 7) * 0.1;
        line(x + pitch / 2, 0, x + pitch / 2, -spur);
        line(x + pitch / 2, high, x + pitch / 2, high + spur);
    }
    // A quarter of the pitch off the middle puts the zigzag's ends halfway between a line end and
    // a spur, touching neither.
    std::vector<std::pair<double, double>> points{{middle + 0.0075, 0}};
    for (int k = 1; k < zigzag; ++k) points.emplace_back(middle + (k % 2 ? 0.5 : -0.5), 1 + (high - 2) * k / zigzag);
    points.emplace_back(middle + 0.0075, high);
    for (std::size_t k = 1; k < points.size(); ++k)
        line(points[k - 1].first, points[k - 1].second, points[k].first, points[k].second);
    return out;
}

std::string combBesideRing(int teeth) {
    // Up the strip's right side and down its left, at heights between the teeth's ends.
    std::string out = comb(teeth) + "(gr_poly (pts";
    const int side = 2 * teeth;
    for (int k = 0; k < 2 * side; ++k) {
        // The index climbs for the first half and comes back down for the second. With 2 teeth
        // `side` is 4, giving heights 13.5, 38.5, 63.5 and 88.5 upwards, then the same downwards.
        const int at = k < side ? k : 2 * side - 1 - k;
        out += xy(k < side ? -3 : -3.25, 1 + 100.0 * (at + 0.5) / side);
    }
    return out + ") (layer \"Edge.Cuts\") (width 0.05) (fill none))\n";
}

// The second polygon is a near circle of radius 0.4 at the middle of the comb's 1 mm square strip,
// so it stays 0.1 mm inside and clear of the teeth.
std::string combOverCutout(int teeth, int points) {
    std::string out = comb(teeth) + "(gr_poly (pts";
    for (int k = 0; k < points; ++k) {
        const double a = 2 * 3.14159265358979 * k / points;
        out += xy(0.5 + 0.4 * std::cos(a), 0.5 + 0.4 * std::sin(a));
    }
    return out + ") (layer \"Edge.Cuts\") (width 0.05) (fill none))\n";
}

namespace {

// The points of a zigzag over the box of +-9,999 mm, up and down across its height from its
// left side to its right.
std::vector<std::pair<double, double>> wideZigzag(int points) {
    // `points` must be at least 2, as the width is shared among points - 1 steps. Five points
    // stand at x -9999, -4999.5, 0, 4999.5 and 9999.
    std::vector<std::pair<double, double>> out;
    for (int k = 0; k < points; ++k) out.emplace_back(-9999 + 19998.0 * k / (points - 1), k % 2 ? 9999 : -9999);
    return out;
}

std::string edgePoly(const std::vector<std::pair<double, double>>& points) {
    std::string out = "(gr_poly (pts";
    for (const auto& [x, y] : points) out += " (xy " + num(x) + " " + num(y) + ")";
    return out + ") (layer \"Edge.Cuts\") (width 0.05) (fill none))\n";
}

} // namespace

std::string pointsOnCorners(int sides) {
    // The radius makes the circumference 0.1 mm a side, so sides keep about that length whatever
    // their number.
    const double r = 0.1 * sides / (2 * AIGeom::kPi);
    std::string out;
    auto at = [&](int k) {
        const double a = 2 * AIGeom::kPi * k / sides;
        return std::pair<double, double>{500 + r * std::cos(a), 500 + r * std::sin(a)};
    };
    for (int k = 0; k < sides; ++k) {
        const auto [x0, y0] = at(k);
        const auto [x1, y1] = at(k + 1);
        // The second line starts and ends on the corner, adding a line of no length exactly where
        // two sides meet.
        out += edgeLine(x0, y0, x1, y1) + edgeLine(x0, y0, x0, y0);
    }
    return out;
}

std::string pointsBesideEnds(int count) {
    auto line = [](double x0, double y0, double x1, double y1) {
        return "(gr_line (start " + AIText::fixed(x0, 6) + " " + AIText::fixed(y0, 6) + ") (end " +
               AIText::fixed(x1, 6) + " " + AIText::fixed(y1, 6) + ") (layer \"Edge.Cuts\") (width 0.05))\n";
    };
    std::string out;
    for (int k = 0; k < count; ++k) {
        // Ends within 0.0009 mm of (0, 0); points 0.021 to 0.039 mm along x, past 0.02 mm of any.
        out += line(1 + k % 5000, 10 + k / 5000, (k % 900) * 1e-6, (k / 900 % 900) * 1e-6);
        const double x = 0.021 + (k % 18000) * 1e-6, y = (k / 18000) * 1e-6;
        out += line(x, y, x, y);
    }
    return out;
}

std::string polygonDrawnAgainCut(int points) {
    const double r = 0.1 * points / (2 * AIGeom::kPi);
    std::vector<std::pair<double, double>> old, revised;
    for (int k = 0; k < points; ++k) {
        const double a = 2 * AIGeom::kPi * k / points;
        // Both polygons take the same stored values, so where they agree they print the same
        // digits. The gap in `revised` is closed by its last edge.
        old.emplace_back(500 + r * std::cos(a), 500 + r * std::sin(a));
        // The 120 degrees about angle 0 cut off by their chord.
        if (a >= AIGeom::kPi / 3 && a <= 5 * AIGeom::kPi / 3) revised.push_back(old.back());
    }
    return edgePoly(old) + edgePoly(revised);
}

// The 17 rings fill the same box but each has one point more than the last, so the points between
// do not line up: 5 points step by 4999.5 mm, 6 by 3999.6.
std::string zigzagRingsOverOneBox(int points) {
    std::string out;
    for (int r = 0; r < 17; ++r) {
        const int n = points + r;
        out += "(gr_poly (pts";
        for (int k = 0; k < n; ++k)
            out += " (xy " + num(-9999 + 19998.0 * k / (n - 1)) + (k % 2 ? " 9999" : " -9999") + ")";
        out += ") (layer \"Edge.Cuts\") (width 0.05) (fill none))\n";
    }
    return out;
}

// Like crowdedRingPair, but the second ring has its two far points at the other end of its list
// and one of them 1 mm away. `points` must be at least 4, or the fixed places fall outside the
// lists.
std::string crowdedRingsApart(int points) {
    std::vector<std::pair<double, double>> first(points, {10, 10}), second = first;
    first[1] = {30, 10};
    first[3] = {30, 20};
    second[points - 3] = {30, 10};
    second[points - 1] = {30, 21};
    return "(gr_rect (start 0 0) (end 40 30) (layer \"Edge.Cuts\") (width 0.05))\n" + edgePoly(first) +
           edgePoly(second);
}

std::string zigzagRingsOneMoved(int rings, int points) {
    std::string out;
    for (int r = 0; r < rings; ++r) {
        std::vector<std::pair<double, double>> ring = wideZigzag(points);
        // Each ring has a different point moved 1 mm to the right: with 30 points, number 11 in
        // the first ring, 12 in the second. No two rings are alike while there are no more rings
        // than points.
        ring[(points / 3 + r + 1) % points].first += 1;
        out += edgePoly(ring);
    }
    return out;
}

std::string zigzagBandBesideWedge(int points) {
    std::string out = "(gr_poly (pts (xy 0 16)";
    for (int k = 0; k < points; ++k) {
        // The zigzag starts 0.3 mm high, narrows to nothing at x = 60, where both rows reach 0.75,
        // and then opens again with the rows exchanged, to about 0.2 at the end.
        const double t = 0.25 * k / points;
        out += " (xy " + AIText::fixed(100.0 * k / points, 6) + " " + AIText::fixed(k % 2 ? 0.9 - t : 0.6 + t, 6) + ")";
    }
    out += " (xy 100 16)) (layer \"Edge.Cuts\") (width 0.1))\n";
    // Three lines closing a triangle 50 mm long and only 0.015 mm high, thinner than its own 0.1
    // mm stroke.
    for (const char* line : {"(start 200 200) (end 250 200)", "(start 200 200) (end 249.97 200.015)",
                             "(start 249.97 200.015) (end 250 200)"})
        out += std::string("(gr_line ") + line + " (layer \"Edge.Cuts\") (width 0.1))\n";
    return out;
}

namespace {

// A net-tie footprint at (50, 50) holding these pads and drawings.
std::string tieFootprint(const std::string& body) {
    // The two nets are declared first, as the pads that follow refer to them by number.
    return "(net 1 \"A\") (net 2 \"B\")\n(footprint \"Tie\" (layer \"F.Cu\") (at 50 50) (tags \"net tie\")\n"
           "  (fp_text reference \"NT1\")\n" +
           body + ")\n";
}

std::string tieNet(int k) { return k % 2 ? " (net 2 \"B\")" : " (net 1 \"A\")"; }

// 16 custom pads of a net tie in a row 2 mm apart, nets by turns, each a primitive polygon of
// `padPoints` points round its centre.
std::string customTiePads(int padPoints) {
    std::string body;
    for (int k = 0; k < 16; ++k) {
        body += "  (pad \"" + std::to_string(k + 1) + "\" smd custom (at " + num(2.0 * k) +
                " 0) (size 0.1 0.1) (layers \"F.Cu\")" + tieNet(k) +
                "\n    (options (anchor circle)) (primitives (gr_poly (pts";
        for (int j = 0; j < padPoints; ++j) {
            // A radius of 0.4 mm at a 2 mm pitch leaves 1.2 mm between neighbouring pads, which
            // belong to different nets.
            const double a = 2 * 3.14159265358979 * j / padPoints;
            body += " (xy " + AIText::fixed(0.4 * std::cos(a), 4) + " " + AIText::fixed(0.4 * std::sin(a), 4) + ")";
        }
        body += ") (width 0))))\n";
    }
    return body;
}

} // namespace

// The zigzag runs from x = -1 to 31, past both ends of the row, and between y 2 and 3, so it
// passes close to all 16 pads without touching them. `strokePoints` must be at least 2.
std::string tieBesideStroke(int padPoints, int strokePoints) {
    std::string body = customTiePads(padPoints);
    body += "  (fp_poly (pts";
    for (int j = 0; j < strokePoints; ++j)
        body += " (xy " + AIText::fixed(-1 + 32.0 * j / (strokePoints - 1), 4) + (j % 2 ? " 3)" : " 2)");
    return tieFootprint(body + ") (layer \"F.Cu\") (width 0.1) (fill none))\n");
}

// The lines stand 20 mm from the row and 0.01 mm apart, so with a 0.1 mm width they overlap one
// another but stay far from the pads.
std::string tieBesideLines(int padPoints, int lines) {
    std::string body = customTiePads(padPoints);
    for (int j = 0; j < lines; ++j) {
        const std::string x = AIText::fixed(0.01 * j, 3);
        body += "  (fp_line (start " + x + " 20) (end " + x + " 21) (layer \"F.Cu\") (width 0.1))\n";
    }
    return tieFootprint(body);
}

// Here the zigzag swings between y -1 and 1, straight across the row, and is filled, so it lies
// over pads of both nets.
std::string tieUnderZigzag(int points) {
    std::string body;
    for (int k = 0; k < 16; ++k)
        body += "  (pad \"" + std::to_string(k + 1) + "\" smd circle (at " + num(2.0 * k) +
                " 0) (size 0.5 0.5) (layers \"F.Cu\")" + tieNet(k) + ")\n";
    body += "  (fp_poly (pts";
    for (int j = 0; j < points; ++j)
        body += " (xy " + AIText::fixed(-1 + 32.0 * j / (points - 1), 4) + (j % 2 ? " 1)" : " -1)");
    return tieFootprint(body + ") (layer \"F.Cu\") (width 0) (fill solid))\n");
}

// Each step jumps points / 2 corners round the circle, so long edges cross near the centre.
// `points` should be odd: 5 visits 0, 144, 288, 72 and 216 degrees, but an even count only goes
// back and forth between two places.
std::string starPad(int points, bool filled) {
    std::string out = padHead("Star") + "(gr_poly (pts";
    for (int k = 0; k < points; ++k) {
        // The product is taken as a double because k times points / 2 would overflow a 32-bit
        // integer at large counts, such as 100,000.
        const double a = 2 * 3.14159265358979 * (static_cast<double>(k) * (points / 2) / points);
        out += " (xy " + AIText::fixed(50 * std::cos(a), 4) + " " + AIText::fixed(50 * std::sin(a), 4) + ")";
    }
    return out + ") (width 1) (fill " + (filled ? "solid" : "none") + "))\n    )))\n";
}

// The lines stay above y 0 and below the peaks at 10, so each one crosses both sides of each
// tooth: 100 teeth and 100 lines make 20,000 crossings.
std::string linesAcrossZigzag(int teeth, int lines) {
    std::vector<std::pair<double, double>> ring;
    for (int k = 0; k < teeth; ++k) {
        ring.emplace_back(0.1 * k, 0);
        ring.emplace_back(0.1 * k + 0.05, 10);
    }
    ring.emplace_back(0.1 * teeth, 0);
    ring.emplace_back(0.1 * teeth, -1);
    ring.emplace_back(0, -1);
    std::string out = edgePoly(ring);
    for (int k = 0; k < lines; ++k) {
        const double y = 0.5 + 9.0 * k / lines;
        out += edgeLine(-1, y, 0.1 * teeth + 1, y);
    }
    return out;
}

std::string linesThroughComb(int teeth, int lines) {
    std::string out = comb(teeth);
    for (int k = 0; k < lines; ++k) {
        // Heights from 5 to just under 95 keep the lines clear of the strip below and the tooth
        // tips at 101, so each line cuts both long sides of each tooth.
        const double y = 5 + 90.0 * k / lines;
        out += edgeLine(-1, y, 2, y);
    }
    return out;
}

std::string linesAcrossWideZigzag(int points, int lines) {
    std::string out = edgePoly(wideZigzag(points));
    for (int k = 0; k < lines; ++k) {
        // Each line climbs 1 mm over its length, so none is quite level, and stops 9 mm short of
        // the box's sides.
        const double y = -9000 + 18000.0 * k / lines;
        out += edgeLine(-9990, y, 9990, y + 1);
    }
    return out;
}

std::string splitZigzagDrawnAgain(int points) {
    const std::vector<std::pair<double, double>> ring = wideZigzag(points);
    std::string out;
    // Draws the ring five times, first whole and then with each edge cut at one fraction of its
    // length. The copies lie over each other with different ends, 9 lines an edge in all, so 10
    // points give 90.
    for (const double at : {0.0, 1.0 / 6, 1.0 / 3, 0.5, 2.0 / 3})
        for (int k = 0; k < points; ++k) {
            const auto& [x0, y0] = ring[k];
            const auto& [x1, y1] = ring[(k + 1) % points];
            if (at == 0) {
                out += edgeLine(x0, y0, x1, y1);
                continue;
            }
            // The cut is rounded to three decimals when printed, so it can lie a hair off the
            // uncut edge.
            const double x = x0 + (x1 - x0) * at, y = y0 + (y1 - y0) * at;
            out += edgeLine(x0, y0, x, y) + edgeLine(x, y, x1, y1);
        }
    return out;
}

} // namespace BvTest

// The board edge's reading held to its drawing: drawings drawn over one another read as drawn
// or named, never a wrong area in silence.

#include "place/kicad_board.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <clipper2/clipper.h>
#include <gtest/gtest.h>

#include "board/geom_basic.h"
#include "board/text.h"
#include "place/place_fixture.h"
#include "support/kicad_shapes.h"
#include "support/rng.h"

using AIPcbMetrics::Board;
using AIPcbMetrics::Ring;
using placefix::readItems;

namespace {

std::string xy(double x, double y) { return AIText::fixed(x, 7) + " " + AIText::fixed(y, 7); }

std::string poly(const Ring& ring, double dy = 0) {
    std::string out = "(gr_poly (pts";
    for (const auto& p : ring) out += " (xy " + xy(p.first, p.second + dy) + ")";
    return out + ") (layer \"Edge.Cuts\") (width 0.1) (fill none))\n";
}

std::string line(double x1, double y1, double x2, double y2) {
    return "(gr_line (start " + xy(x1, y1) + ") (end " + xy(x2, y2) + ") (layer \"Edge.Cuts\") (width 0.1))\n";
}

std::string lines(const Ring& ring, double dy = 0) {
    std::string out;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const auto &a = ring[k], &b = ring[(k + 1) % ring.size()];
        out += line(a.first, a.second + dy, b.first, b.second + dy);
    }
    return out;
}

std::string rect(double x1, double y1, double x2, double y2) {
    return "(gr_rect (start " + xy(x1, y1) + ") (end " + xy(x2, y2) + ") (layer \"Edge.Cuts\") (width 0.1))\n";
}

// The board's area: its edge's less its cut-outs' (which lie inside it, apart).
double boardArea(const Board& b) {
    double area = AIGeom::ringArea(b.edge);
    for (const AIPcbMetrics::Cutout& c : b.cutouts) area -= AIGeom::ringArea(c.ring);
    return area;
}

bool namesTheEdge(const std::string& problem) { return problem.find("board edge") != std::string::npos; }

// A ring drawn as a polygon (form 0), a rectangle (form 1, of four points) or lines, each side
// cut in two at a point between lo and hi of it at the chance given.
std::string drawnAs(int form, const Ring& ring, BvTest::Rng& rng, double chance = 0.5, double lo = 0.1,
                    double hi = 0.9) {
    if (form == 0) return poly(ring);
    if (form == 1 && ring.size() == 4) {
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (const auto& p : ring) {
            x0 = std::min(x0, p.first), y0 = std::min(y0, p.second);
            x1 = std::max(x1, p.first), y1 = std::max(y1, p.second);
        }
        return rect(x0, y0, x1, y1);
    }
    std::string out;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const auto &a = ring[k], &b = ring[(k + 1) % ring.size()];
        const double u = rng.chance(chance) ? rng.uniform(lo, hi) : 1;
        const double mx = a.first + (b.first - a.first) * u, my = a.second + (b.second - a.second) * u;
        out += line(a.first, a.second, mx, my);
        if (u < 1) out += line(mx, my, b.first, b.second);
    }
    return out;
}

} // namespace

TEST(KicadReaderEdgeCheck, ASecondDrawingWithASmallNotchIsNotTakenForTheFirst) {
    // A 100 x 80 edge as a polygon, drawn again with a notch or a slot in its bottom side.
    const Ring box{{0, 0}, {100, 0}, {100, 80}, {0, 80}};
    auto notched = [](double x, double w, double depth) {
        return Ring{{0, 0}, {100, 0}, {100, 80}, {x + w, 80}, {x + w, 80 - depth}, {x, 80 - depth}, {x, 80}, {0, 80}};
    };
    struct Case {
        const char* name;
        Ring second;
    };
    const std::vector<Case> cases{{"a 2.5 x 2.5 notch", notched(40, 2.5, 2.5)},
                                  {"a 0.3 x 20 slot", notched(40, 0.3, 20)},
                                  {"a 3 x 3 notch", notched(40, 3, 3)}};
    for (const Case& c : cases)
        for (const bool notchFirst : {false, true}) {
            std::string problem;
            const Board b = readItems(notchFirst ? poly(c.second) + poly(box) : poly(box) + poly(c.second), &problem);
            const double drawn = AIGeom::ringArea(c.second), area = boardArea(b);
            // Read as one of the drawings, or named: never the box alone in silence.
            EXPECT_TRUE(namesTheEdge(problem) || std::fabs(area - drawn) < 0.1)
                << c.name << ": " << area << ", " << problem;
        }
    // Drawn again 0.019 mm lower, or as lines, the edge is one ring.
    for (const std::string& again : {poly(box, 0.019), lines(box, -0.019)}) {
        std::string problem;
        const Board b = readItems(poly(box) + again, &problem);
        EXPECT_EQ(problem, "");
        EXPECT_NEAR(boardArea(b), 8000, 0.02 * 360);
        EXPECT_TRUE(b.cutouts.empty());
    }
}

TEST(KicadReaderEdgeCheck, ANotchTouchingTheEdgeDrawnTwiceReadsOnce) {
    // A 40 x 30 board as five lines (the bottom side in two) and as a rectangle 0.0002 mm
    // lower; a 10 x 5 notch on its bottom side as a rectangle and as five lines 0.0002 mm lower.
    const double d = 0.0002;
    const std::string board = line(0, 0, 40, 0) + line(40, 0, 40, 30) + line(40, 30, 20, 30) + line(20, 30, 0, 30) +
                              line(0, 30, 0, 0) + rect(0, d, 40, 30 + d);
    const std::string notch = rect(15, 25, 25, 30) + line(15, 25 + d, 25, 25 + d) + line(25, 25 + d, 25, 30 + d) +
                              line(25, 30 + d, 20, 30 + d) + line(20, 30 + d, 15, 30 + d) +
                              line(15, 30 + d, 15, 25 + d);
    for (const std::string& items : {board + notch, notch + board}) {
        std::string problem;
        const Board b = readItems(items, &problem);
        EXPECT_EQ(problem, "");
        EXPECT_NEAR(boardArea(b), 1150, 0.02 * 160);
    }
}

TEST(KicadReaderEdgeCheck, DrawingsTheReadingLeavesOutAreNamed) {
    // A slot of two lines and two half-circle ends drawn twice, the second cutting each end
    // and one straight side elsewhere; a rectangle whose bottom side is drawn again as a flat
    // arc; a notched outline with the old bottom side left in, first or last.
    const std::string slot =
        line(20, 0, 120, 0) + "(gr_arc (start 120 0) (mid 140 20) (end 120 40) (layer \"Edge.Cuts\") (width 0.1))\n" +
        line(120, 40, 20, 40) + "(gr_arc (start 20 40) (mid 0 20) (end 20 0) (layer \"Edge.Cuts\") (width 0.1))\n";
    const double r = 20, a = 0.7;
    auto at = [&](double cx, double angle) { return xy(cx + r * std::cos(angle), 20 + r * std::sin(angle)); };
    auto arc = [](const std::string& s, const std::string& m, const std::string& e) {
        return "(gr_arc (start " + s + ") (mid " + m + ") (end " + e + ") (layer \"Edge.Cuts\") (width 0.1))\n";
    };
    const double pi = AIGeom::kPi;
    const std::string slotAgain = line(20, 0, 70, 0) + line(70, 0, 120, 0) +
                                  arc(at(120, -pi / 2), at(120, -pi / 2 + a / 2), at(120, -pi / 2 + a)) +
                                  arc(at(120, -pi / 2 + a), at(120, pi / 4), at(120, pi / 2)) + line(120, 40, 20, 40) +
                                  arc(at(20, pi / 2), at(20, pi / 2 + a / 2), at(20, pi / 2 + a)) +
                                  arc(at(20, pi / 2 + a), at(20, 5 * pi / 4), at(20, 3 * pi / 2));
    const Ring box{{0, 0}, {100, 0}, {100, 80}, {0, 80}};
    const std::string flat = "(gr_arc (start 0 80) (mid 50 80.01) (end 100 80) (layer \"Edge.Cuts\") (width 0.1))\n";
    const std::string notched = line(0, 0, 100, 0) + line(100, 0, 100, 80) + line(100, 80, 55, 80) +
                                line(55, 80, 55, 70) + line(55, 70, 45, 70) + line(45, 70, 45, 80) +
                                line(45, 80, 0, 80) + line(0, 80, 0, 0);
    struct Case {
        const char* name;
        std::string items;
        double drawn;
    };
    const std::vector<Case> cases{
        {"a slot drawn twice, cut elsewhere", slot + slotAgain, 4000 + pi * 400},
        {"a slot cut elsewhere, then whole", slotAgain + slot, 4000 + pi * 400},
        {"a side drawn again as a flat arc", lines(box) + flat, 8000},
        {"the old side left in, last", notched + line(0, 80, 100, 80), 7900},
        {"the old side left in, first", line(0, 80, 100, 80) + notched, 7900},
    };
    for (const Case& c : cases) {
        std::string problem;
        const Board b = readItems(c.items, &problem);
        const double area = boardArea(b);
        EXPECT_TRUE(namesTheEdge(problem) || std::fabs(area - c.drawn) < 0.02 * 400) << c.name << ": " << area;
        // An edge of next to no area is never read.
        EXPECT_TRUE(b.edge.empty() || AIGeom::ringArea(b.edge) > 1) << c.name;
    }
}

TEST(KicadReaderEdgeCheck, ClosedShapesOfNoAreaMakeNoEdge) {
    // Closed shapes drawn of no area, alone or beside a chain that never closes: no edge, named.
    const std::string flatPoly =
        "(gr_poly (pts (xy 0 0) (xy 10 0) (xy 20 0)) (layer \"Edge.Cuts\") (width 0.1) (fill none))\n";
    const std::string dot = "(gr_circle (center 5 5) (end 5 5) (layer \"Edge.Cuts\") (width 0.1))\n";
    const std::string flatRect = rect(0, 0, 10, 0);
    for (const std::string& items : {flatPoly, dot, flatRect, flatPoly + line(30, 30, 40, 40)}) {
        std::string problem;
        const Board b = readItems(items, &problem);
        EXPECT_TRUE(b.edge.empty()) << items << b.edge.size();
        EXPECT_NE(problem.find("board edge ring(s) of next to no area"), std::string::npos) << items << problem;
    }
}

TEST(KicadReaderEdgeCheck, RandomBoardsDrawnOverThemselvesReadAsDrawnOrNamed) {
    // Random boxes, some with a notch in their bottom side (in the outline, or as a rectangle
    // touching it) and a cut-out near a side, each ring drawn as a polygon, lines cut at random
    // or a rectangle, reversed or restarted, and again moved by up to 0.019 mm, in shuffled
    // order; a side drawn again as a flat arc, the old bottom side left beside the notch, or a
    // second drawing with a notch of its own. Each reads the drawn area within the tolerance
    // along it, or names the board edge: never a wrong area in silence.
    BvTest::Rng rng(80531);
    for (int round = 0; round < 1500; ++round) {
        const double w = rng.uniform(20, 80), h = rng.uniform(15, 60);
        const double nx = rng.uniform(2, w - 14), nw = rng.uniform(1, 10), nd = rng.uniform(1, h / 3);
        const int notch = rng.below(3); // none, in the outline, as a rectangle touching it
        Ring outline{{0, 0}, {w, 0}, {w, h}};
        if (notch == 1) outline.insert(outline.end(), {{nx + nw, h}, {nx + nw, h - nd}, {nx, h - nd}, {nx, h}});
        outline.push_back({0, h});
        std::vector<Ring> rings{outline};
        if (notch == 2) rings.push_back({{nx, h - nd}, {nx + nw, h - nd}, {nx + nw, h}, {nx, h}});
        double drawn = w * h - (notch ? nw * nd : 0), length = 2 * (w + h) + (notch ? 2 * nd : 0);
        if (rng.chance(0.5)) { // a cut-out 0.05 to 1 mm inside the left side
            const double gap = rng.uniform(0.05, 1), y = rng.uniform(1, h / 2), s = rng.uniform(1, 3);
            rings.push_back({{gap, y}, {gap + s, y}, {gap + s, y + s}, {gap, y + s}});
            drawn -= s * s;
            length += 4 * s;
        }
        auto draw = [&](Ring ring, double dx, double dy) {
            if (rng.chance(0.5)) std::reverse(ring.begin(), ring.end());
            std::rotate(ring.begin(), ring.begin() + rng.below(static_cast<int>(ring.size())), ring.end());
            for (auto& p : ring) p = {p.first + dx, p.second + dy};
            return drawnAs(rng.below(3), ring, rng, 0.4, 0.2, 0.8);
        };
        std::vector<std::string> items;
        for (const Ring& r : rings) items.push_back(draw(r, 0, 0));
        if (rng.chance(0.7)) {
            const double shift = rng.uniform(0, 0.019), at = rng.uniform(0, 2 * AIGeom::kPi);
            for (const Ring& r : rings) items.push_back(draw(r, shift * std::cos(at), shift * std::sin(at)));
        }
        const int extra = rng.below(4); // none, a flat arc, the old side, a second drawing notched
        if (extra == 1)
            items.push_back("(gr_arc (start 0 0) (mid " + xy(w / 2, -rng.uniform(0.005, 0.019)) + ") (end " + xy(w, 0) +
                            ") (layer \"Edge.Cuts\") (width 0.1))\n");
        if (extra == 2 && notch == 1) items.push_back(line(0, h, w, h));
        const bool notchedAgain = extra == 3 && notch == 0;
        if (notchedAgain) {
            const double s = rng.uniform(0.3, 3);
            items.push_back(poly({{0, 0}, {w, 0}, {w, h}, {nx + s, h}, {nx + s, h - s}, {nx, h - s}, {nx, h}, {0, h}}));
        }
        for (std::size_t k = items.size(); k > 1; --k) std::swap(items[k - 1], items[rng.below(static_cast<int>(k))]);
        std::string all;
        for (const std::string& item : items) all += item;

        std::string problem;
        const Board b = readItems(all, &problem);
        const std::string name = "round " + std::to_string(round);
        if (notchedAgain)
            EXPECT_TRUE(namesTheEdge(problem)) << name << ": " << boardArea(b) << "\n" << all;
        else
            EXPECT_TRUE(namesTheEdge(problem) || std::fabs(boardArea(b) - drawn) <= 0.02 * length)
                << name << ": " << boardArea(b) << " for " << drawn << ", " << problem << "\n"
                << all;
        if (HasFailure()) break;
    }
}

namespace {

Ring moved(Ring ring, double dx, double dy) {
    for (auto& p : ring) p = {p.first + dx, p.second + dy};
    return ring;
}

} // namespace

TEST(KicadReaderEdgeCheck, ANotchTouchingTheEdgeDrawnTwiceReadsOnceInAnyOrder) {
    // A 40 x 30 board and a 10 x 5 notch on one of its long sides, each drawn again 0.01 mm
    // off, in every order of the four rectangles; then the board and the notch as five lines,
    // their sides cut at other points, beside rectangles 0.0002 mm off. The copies kept may
    // stand on opposite sides: the notch then stands a little past the edge, and still touches it.
    auto everyOrder = [](const std::vector<std::string>& items) {
        std::vector<int> order{0, 1, 2, 3};
        do {
            std::string all;
            for (const int k : order) all += items[k];
            std::string problem;
            const Board b = readItems(all, &problem);
            EXPECT_EQ(problem, "") << all;
            EXPECT_EQ(b.cutouts.size(), 1u) << all;
            EXPECT_NEAR(boardArea(b), 1150, 0.2) << all;
        } while (std::next_permutation(order.begin(), order.end()));
    };
    for (const double y : {0.0, 25.0})
        for (const double dy : {0.01, -0.01})
            everyOrder({rect(0, 0, 40, 30), rect(15, y, 25, y + 5), rect(0, dy, 40, 30 + dy),
                        rect(15, y + dy, 25, y + 5 + dy)});
    const double d = 0.0002;
    const std::string fiveLines =
        line(0, 0, 25, 0) + line(25, 0, 40, 0) + line(40, 0, 40, 30) + line(40, 30, 0, 30) + line(0, 30, 0, 0);
    const std::string notchLines = line(10, -d, 20, -d) + line(20, -d, 20, 5 - d) + line(20, 5 - d, 13, 5 - d) +
                                   line(13, 5 - d, 10, 5 - d) + line(10, 5 - d, 10, -d);
    everyOrder({fiveLines, rect(0, -d, 40, 30 - d), rect(10, 0, 20, 5), notchLines});
}

TEST(KicadReaderEdgeCheck, RandomNotchesDrawnTwiceReadOnce) {
    // Random boards with a notch on a random side, each drawn as a polygon, a rectangle or
    // lines cut at random, again moved by up to the join tolerance, the items shuffled: the
    // drawn area, one cut-out, nothing named.
    BvTest::Rng rng(8301);
    for (int round = 0; round < 400; ++round) {
        const double w = rng.uniform(20, 80), h = rng.uniform(15, 60);
        const int side = rng.below(4);
        const double along = side % 2 ? h : w, across = side % 2 ? w : h;
        const double at = rng.uniform(1, along - 12), nw = rng.uniform(1, 10), nd = rng.uniform(1, across / 3);
        // The notch in the board's frame: u along the side, v in from it.
        auto put = [&](double u, double v) -> std::pair<double, double> {
            if (side == 0) return {u, v};
            if (side == 1) return {w - v, u};
            if (side == 2) return {u, h - v};
            return {v, u};
        };
        const Ring board{{0, 0}, {w, 0}, {w, h}, {0, h}};
        const Ring notch{put(at, 0), put(at + nw, 0), put(at + nw, nd), put(at, nd)};
        const double shift = rng.uniform(0, 0.02), turn = rng.uniform(0, 2 * AIGeom::kPi);
        const double dx = shift * std::cos(turn), dy = shift * std::sin(turn);
        std::vector<std::string> items{drawnAs(rng.below(3), board, rng), drawnAs(rng.below(3), notch, rng),
                                       drawnAs(rng.below(3), moved(board, dx, dy), rng),
                                       drawnAs(rng.below(3), moved(notch, dx, dy), rng)};
        for (std::size_t k = items.size(); k > 1; --k) std::swap(items[k - 1], items[rng.below(static_cast<int>(k))]);
        std::string all;
        for (const std::string& item : items) all += item;
        std::string problem;
        const Board b = readItems(all, &problem);
        EXPECT_EQ(problem, "") << "round " << round << "\n" << all;
        EXPECT_EQ(b.cutouts.size(), 1u) << "round " << round << "\n" << all;
        EXPECT_NEAR(boardArea(b), w * h - nw * nd, 0.02 * (2 * (w + h) + 2 * nd)) << "round " << round << "\n" << all;
        if (HasFailure()) break;
    }
}

namespace {

// An arc of the edge about (cx, cy) from angle a0 to a1 (degrees).
std::string arcItem(double cx, double cy, double r, double a0, double a1) {
    auto at = [&](double a) {
        const double t = a * AIGeom::kPi / 180;
        return xy(cx + r * std::cos(t), cy + r * std::sin(t));
    };
    return "(gr_arc (start " + at(a0) + ") (mid " + at((a0 + a1) / 2) + ") (end " + at(a1) +
           ") (layer \"Edge.Cuts\") (width 0.1))\n";
}

// A rectangle from (x, y), w x h, its corners rounded to radius r (0 for none), as lines and
// arcs, each arc cut at `cut` degrees past its start (none for 0); a slot when r is half the
// height. Its area and length.
struct Rounded {
    std::string items;
    double area, length;
};
Rounded rounded(double x, double y, double w, double h, double r, double cut) {
    Rounded out{"", w * h - (4 - AIGeom::kPi) * r * r, 2 * (w + h) - (8 - 2 * AIGeom::kPi) * r};
    const double x1 = x + w, y1 = y + h;
    auto side = [&](double ax, double ay, double bx, double by) {
        if (std::hypot(bx - ax, by - ay) > 1e-9) out.items += line(ax, ay, bx, by);
    };
    auto corner = [&](double cx, double cy, double a0) {
        if (!(r > 0)) return;
        if (cut > 0) {
            out.items += arcItem(cx, cy, r, a0, a0 + cut) + arcItem(cx, cy, r, a0 + cut, a0 + 90);
        } else {
            out.items += arcItem(cx, cy, r, a0, a0 + 90);
        }
    };
    side(x + r, y, x1 - r, y);
    corner(x1 - r, y + r, -90);
    side(x1, y + r, x1, y1 - r);
    corner(x1 - r, y1 - r, 0);
    side(x1 - r, y1, x + r, y1);
    corner(x + r, y1 - r, 90);
    side(x, y1 - r, x, y + r);
    corner(x + r, y + r, 180);
    return out;
}

} // namespace

namespace {

bool pastTheBudget(const std::string& problem) {
    return problem.find("past the budget of the edge check") != std::string::npos;
}

// A board whose cut-outs cover `want` less than its edge: read so, within `tolerance`, its edge
// named only where the check stopped at its budget; never with a cut-out taken away twice.
void onceOrNamed(const Board& b, const std::string& problem, double want, double tolerance, const std::string& name) {
    const double area = boardArea(b);
    EXPECT_GE(area, want - tolerance) << name << ": " << problem;
    EXPECT_TRUE(pastTheBudget(problem) || (!namesTheEdge(problem) && std::fabs(area - want) <= tolerance))
        << name << ": " << area << " for " << want << ", " << problem;
}

} // namespace

TEST(KicadReaderEdgeCheck, ACutOutDrawnTwiceIsOneHole) {
    // Two slot cut-outs (448.5 and 879.4 sq mm) and two rounded rectangles, each drawn again
    // just within the repeat tolerance, the copy's arcs cut at other points, and a slot of round
    // ends drawn again just within the join tolerance, so that the copies' arcs meet: each one
    // hole, nothing named. A cut-out drawn inside another, and two rectangles crossing as a
    // plus sign, are one hole too.
    struct Case {
        const char* name;
        double x, y, w, h, r, shift, turn;
    };
    const Case cases[] = {
        {"a 10 mm slot", 20, 20, 47, 10, 5, 0.029, 0},
        {"a 20 mm slot", 60, 60, 48.262, 20, 10, 0.029, 90},
        {"a rounded rectangle", 20, 60, 30, 20, 3, 0.02999, 45},
        {"another", 90, 10, 40, 30, 1, 0.02999, 200},
        {"a slot of round ends", 110, 55, 38, 37.75, 18.875, 0.0199, 60},
    };
    std::string items = rect(0, 0, 150, 120);
    double drawn = 150 * 120, length = 0;
    for (const Case& c : cases) {
        const Rounded first = rounded(c.x, c.y, c.w, c.h, c.r, 0);
        const double t = c.turn * AIGeom::kPi / 180;
        items +=
            first.items + rounded(c.x + c.shift * std::cos(t), c.y + c.shift * std::sin(t), c.w, c.h, c.r, 30).items;
        drawn -= first.area;
        length += first.length;
        std::string problem;
        const std::string one =
            rect(0, 0, 150, 120) + first.items +
            rounded(c.x + c.shift * std::cos(t), c.y + c.shift * std::sin(t), c.w, c.h, c.r, 30).items;
        const Board b = readItems(one, &problem);
        onceOrNamed(b, problem, 150 * 120 - first.area, 0.03 * first.length, c.name);
        EXPECT_EQ(b.cutouts.size(), 1u) << c.name << ": " << problem;
    }
    std::string problem;
    Board b = readItems(items, &problem);
    onceOrNamed(b, problem, drawn, 0.03 * length, "all");
    EXPECT_EQ(b.cutouts.size(), std::size(cases)) << problem;
    // Nested, and crossing as a plus sign.
    b = readItems(rect(0, 0, 100, 100) + rect(10, 10, 30, 30) + rect(15, 15, 20, 20) + rect(40, 60, 80, 64) +
                      rect(58, 42, 62, 82),
                  &problem);
    EXPECT_EQ(b.cutouts.size(), 2u);
    EXPECT_NEAR(boardArea(b), 10000 - 400 - (160 + 160 - 16), 1e-6);
}

TEST(KicadReaderEdgeCheck, RandomCutOutsDrawnTwiceOrOverEachOtherAreTakenOnce) {
    // Random rounded rectangles and slots inside a board, some drawn again moved by up to the
    // repeat tolerance (0.03 mm) with their arcs cut elsewhere, some crossing or holding one
    // another, the items shuffled: the board loses the union of what they cover, once, or its
    // edge is named.
    BvTest::Rng rng(8303);
    for (int round = 0; round < 150; ++round) {
        std::vector<std::string> items{rect(0, 0, 200, 150)};
        Clipper2Lib::PathsD covered;
        double length = 0;
        for (int k = 1 + rng.below(4); k > 0; --k) {
            const double w = rng.uniform(2, 60), h = rng.uniform(2, 40);
            const double x = rng.uniform(5, 195 - w), y = rng.uniform(5, 145 - h);
            const double r = rng.chance(0.3) ? std::min(w, h) / 2 : rng.uniform(0, std::min(w, h) / 2);
            const Rounded drawn = rounded(x, y, w, h, r, 0);
            items.push_back(drawn.items);
            length += drawn.length;
            // The reference: the shape in chords of a micrometre.
            Clipper2Lib::PathD shape;
            const double cx[] = {x + w - r, x + w - r, x + r, x + r}, cy[] = {y + r, y + h - r, y + h - r, y + r};
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i <= 256; ++i) {
                    const double t = (c * 90 - 90 + 90.0 * i / 256) * AIGeom::kPi / 180;
                    shape.emplace_back(cx[c] + r * std::cos(t), cy[c] + r * std::sin(t));
                }
            covered.push_back(shape);
            if (rng.chance(0.6)) {
                const double shift = rng.uniform(0, 0.03), turn = rng.uniform(0, 2 * AIGeom::kPi);
                items.push_back(rounded(x + shift * std::cos(turn), y + shift * std::sin(turn), w, h, r,
                                        rng.chance(0.5) ? rng.uniform(5, 85) : 0)
                                    .items);
            }
        }
        for (std::size_t k = items.size(); k > 1; --k) std::swap(items[k - 1], items[rng.below(static_cast<int>(k))]);
        std::string all;
        for (const std::string& item : items) all += item;
        const double want =
            200 * 150 - Clipper2Lib::Area(Clipper2Lib::Union(covered, Clipper2Lib::FillRule::NonZero, 6));
        std::string problem;
        const Board b = readItems(all, &problem);
        onceOrNamed(b, problem, want, 0.03 * length, "round " + std::to_string(round) + "\n" + all);
        if (HasFailure()) break;
    }
}

TEST(KicadReaderEdgeCheck, WorkPastTheCheckBudgetIsNamedAndTheReadingKept) {
    // Each family small, held to its reading whole, and grown past the check's budget, read
    // alike and named as read unchecked: rings of many points at one place but two, zigzags
    // over one box alike but for one vertex, lines across a zigzag of many teeth or a fine
    // comb. The zigzags over the box (an odd count of points, closed along its bottom) hold
    // half of it; each moves its own vertex, so the second lies in part outside the first.
    const double half = 19998.0 * 19998.0 / 2;
    struct Case {
        const char* name;
        std::string items;
        double area;
        std::size_t cutouts;
        int unchecked;
    };
    const std::vector<Case> cases{
        {"rings at one place, 50 points", BvTest::crowdedRingsApart(50), 1200, 2, 0},
        {"rings at one place, 5,000 points", BvTest::crowdedRingsApart(5000), 1200, 2, 1},
        {"zigzags alike but for a vertex, 41 points", BvTest::zigzagRingsOneMoved(2, 41), half, 0, 0},
        {"zigzags alike but for a vertex, 2,001 points", BvTest::zigzagRingsOneMoved(2, 2001), half, 0, 1},
        {"lines across a zigzag of 20 teeth", BvTest::linesAcrossZigzag(20, 2), 0.6 * 20, 0, 0},
        {"lines across a zigzag of 2,000 teeth", BvTest::linesAcrossZigzag(2000, 20), 0.6 * 2000, 0, 20},
        {"lines through a comb of 10 teeth", BvTest::linesThroughComb(10, 2), 51, 0, 0},
        {"lines through a comb of 1,000 teeth", BvTest::linesThroughComb(1000, 10), 51, 0, 10},
    };
    const std::string past = " board edge ring(s) or drawing(s) past the budget of the edge check are read unchecked";
    for (const Case& c : cases) {
        std::string problem;
        const Board b = readItems(c.items, &problem);
        EXPECT_NEAR(std::fabs(AIGeom::ringArea(b.edge)), c.area, 1e-4 * c.area) << c.name;
        EXPECT_EQ(b.cutouts.size(), c.cutouts) << c.name;
        const std::size_t at = problem.find(past);
        if (c.unchecked == 0) {
            EXPECT_EQ(at, std::string::npos) << c.name << ": " << problem;
            continue;
        }
        const std::string count = std::to_string(c.unchecked);
        EXPECT_TRUE(at != std::string::npos && at >= count.size() &&
                    problem.compare(at - count.size(), count.size(), count) == 0 &&
                    (at == count.size() || problem.compare(at - count.size() - 2, 2, "; ") == 0))
            << c.name << ": " << problem;
    }
}

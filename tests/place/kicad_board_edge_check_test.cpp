// The board edge's reading held to its drawing: drawings drawn over one another read as drawn
// or named, never a wrong area in silence.

#include "place/kicad_board.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/geom_basic.h"
#include "board/text.h"
#include "place/place_fixture.h"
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
            const int form = rng.below(3);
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
                const double u = rng.chance(0.4) ? rng.uniform(0.2, 0.8) : 1;
                const double mx = a.first + (b.first - a.first) * u, my = a.second + (b.second - a.second) * u;
                out += line(a.first, a.second, mx, my);
                if (u < 1) out += line(mx, my, b.first, b.second);
            }
            return out;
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

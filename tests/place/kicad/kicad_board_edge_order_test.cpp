// Board edges drawn over themselves read alike in any order of the file: where three pieces
// meet the same ring is read and the rest named, never a sliver, and no ring runs twice round.

#include "place/kicad_board.h"
#include "place/kicad/kicad_board_detail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/geom_basic.h"
#include "board/text.h"
#include "place/place_fixture.h"
#include "support/golden.h"
#include "support/kicad_shapes.h"
#include "support/rng.h"

using AIPcbMetrics::Board;
using AIPcbMetrics::Point;
using AIPcbMetrics::Ring;
using placefix::edgeLines;
using placefix::itemsOf;
using placefix::joined;
using placefix::readItems;
using placefix::xy;

namespace {

std::string line(const Point& a, const Point& b) {
    return "(gr_line (start " + xy(a) + ") (end " + xy(b) + ") (layer \"Edge.Cuts\") (width 0.1))\n";
}

std::string arc(const Point& s, const Point& m, const Point& e) {
    return "(gr_arc (start " + xy(s) + ") (mid " + xy(m) + ") (end " + xy(e) + ") (layer \"Edge.Cuts\") (width 0.1))\n";
}

Point on(const Point& c, double r, double degrees) {
    const double a = degrees * AIGeom::kPi / 180;
    return {c.first + r * std::cos(a), c.second + r * std::sin(a)};
}

// The arc about c of radius r from a0 to a1 degrees, through its middle.
std::string arcAbout(const Point& c, double r, double a0, double a1) {
    return arc(on(c, r, a0), on(c, r, (a0 + a1) / 2), on(c, r, a1));
}

void shuffle(std::vector<std::string>& items, BvTest::Rng& rng) {
    for (std::size_t k = items.size(); k > 1; --k)
        std::swap(items[k - 1], items[static_cast<std::size_t>(rng.below(static_cast<int>(k)))]);
}

double boardArea(const Board& b) {
    double area = AIGeom::ringArea(b.edge);
    for (const AIPcbMetrics::Cutout& c : b.cutouts) area -= AIGeom::ringArea(c.ring);
    return area;
}

// The area between a chord `chord` long and its arc `depth` off it.
double segmentArea(double chord, double depth) {
    const double r = (chord * chord / 4 + depth * depth) / (2 * depth), angle = 2 * std::asin(chord / (2 * r));
    return r * r / 2 * (angle - std::sin(angle));
}

const char* const kLeftOut = "1 board edge drawing(s) never close and are not part of the edge";

// The ring about c cut at the angles `at` (degrees, ascending, within a turn) into arcs.
std::vector<std::string> arcsAbout(const Point& c, double r, const std::vector<double>& at) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < at.size(); ++k)
        out.push_back(arcAbout(c, r, at[k], k + 1 < at.size() ? at[k + 1] : at[0] + 360));
    return out;
}

// A line or an arc drawn the other way round: its start and end swapped. An arc of the older
// form (its centre, first point and sweep) and any other item stay as drawn.
std::string reversed(const std::string& item) {
    const std::size_t s = item.find("(start "), e = item.find("(end ");
    if (s == std::string::npos || e == std::string::npos || item.find("(angle ") != std::string::npos ||
        (item.rfind("(gr_line", 0) != 0 && item.rfind("(gr_arc", 0) != 0))
        return item;
    const std::size_t sEnd = item.find(')', s), eEnd = item.find(')', e);
    return item.substr(0, s + 7) + item.substr(e + 5, eEnd - e - 5) + item.substr(sEnd, e + 5 - sEnd) +
           item.substr(s + 7, sEnd - s - 7) + item.substr(eEnd);
}

// The drawings of the edge board file of this name in tests' place/data/edge.
std::vector<std::string> fileItems(const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& item : itemsOf(BvTest::readFile(BvTest::testsPath("place/data/edge/" + name))))
        if (item.rfind("(gr_", 0) == 0) out.push_back(item);
    return out;
}

struct EdgeCase {
    std::string name;
    std::vector<std::string> items;
    double edge, hole, length; // the areas drawn, and the length round both
    std::string problem;
    int cutouts = -1; // of the hole; -1 for one where it has area
};

// The problem text is the one expected, or, where that ends in "...", begins with the rest.
bool named(const std::string& problem, const std::string& expected) {
    const std::size_t n = expected.size();
    if (n >= 3 && expected.compare(n - 3, 3, "...") == 0) return problem.rfind(expected.substr(0, n - 3), 0) == 0;
    return problem == expected;
}

// The items of a case's order-th reading: as drawn first, then `drawn` shuffled further each
// time, each piece either way round.
std::vector<std::string> inOrder(std::vector<std::string>& drawn, BvTest::Rng& rng, int order) {
    if (order == 0) return drawn;
    shuffle(drawn, rng);
    std::vector<std::string> items = drawn;
    for (std::string& item : items)
        if (rng.chance(0.5)) item = reversed(item);
    return items;
}

// Each case read as drawn and in 15 more shuffled orders, each piece either way round: its
// edge and hole, alike in every order within 2 % of its length, and the problem named.
void expectReadInEveryOrder(std::vector<EdgeCase>& cases, std::uint64_t seed) {
    BvTest::Rng rng(seed);
    for (EdgeCase& test : cases) {
        int wrong = 0;
        std::string first; // the first wrong reading
        double firstEdge = 0;
        for (int order = 0; order < 16; ++order) {
            const std::vector<std::string> items = inOrder(test.items, rng, order);
            std::string problem;
            const Board b = readItems(joined(items), &problem);
            const double tolerance = 0.02 * test.length, edge = AIGeom::ringArea(b.edge);
            if (order == 0) firstEdge = edge;
            if (std::fabs(edge - test.edge) <= tolerance && std::fabs(edge - firstEdge) <= tolerance &&
                b.cutouts.size() == (test.cutouts >= 0 ? static_cast<std::size_t>(test.cutouts)
                                     : test.hole > 0   ? 1u
                                                       : 0u) &&
                std::fabs(boardArea(b) - (test.edge - test.hole)) <= tolerance && named(problem, test.problem))
                continue;
            if (wrong++ == 0)
                first = "order " + std::to_string(order) + ": edge " + AIText::fixed(edge, 2) + ", " +
                        std::to_string(b.cutouts.size()) + " cut-out(s), board " + AIText::fixed(boardArea(b), 2) +
                        ", \"" + problem + "\"\n" + joined(items);
        }
        EXPECT_EQ(wrong, 0) << test.name << " (edge " << AIText::fixed(test.edge, 2) << ", hole "
                            << AIText::fixed(test.hole, 2) << "), first wrong in " << first;
    }
}

} // namespace

TEST(KicadReaderEdgeOrder, AnOutlineDrawnAgainWithOneSideRevisedReadsTheRevisedOutlineInEitherOrder) {
    // A 100 x 80 rectangle of four lines and the same outline with its bottom side a V or an arc
    // `depth` deep, out of the board or into it: the revised outline, the old side named.
    const Ring box{{0, 0}, {100, 0}, {100, 80}, {0, 80}};
    for (const double depth : {0.05, 0.5, 5.0})
        for (const double side : {-1.0, 1.0})
            for (const bool asArc : {false, true}) {
                const Point mid{50, side * depth};
                std::vector<std::string> revised = itemsOf(edgeLines(box));
                revised.erase(revised.begin());
                if (asArc)
                    revised.push_back(arc({0, 0}, mid, {100, 0}));
                else
                    revised.insert(revised.end(), {line({0, 0}, mid), line(mid, {100, 0})});
                const double change = asArc ? segmentArea(100, depth) : 50 * depth;
                const double drawn = 8000 - side * change;
                const std::string name = std::string(asArc ? "an arc " : "a V ") + AIText::fixed(side * depth, 2);
                for (const bool revisedFirst : {false, true}) {
                    std::string problem;
                    const std::string items =
                        revisedFirst ? joined(revised) + edgeLines(box) : edgeLines(box) + joined(revised);
                    const Board b = readItems(items, &problem);
                    EXPECT_NEAR(AIGeom::ringArea(b.edge), drawn, 0.02 * 360) << name << (revisedFirst ? ", first" : "");
                    EXPECT_EQ(problem, kLeftOut) << name;
                }
            }
}

// A side drawn again revised is read twice: first with the ring the rule leaves out apart,
// then, that ring being no hole, by the rule, out of the work the first reading left. The file
// of the test above (a V 0.5 mm out), as the reader holds it, its three sides drawn twice one
// stroke drawn twice: the tie's measures take 484 units of work, the test of the ring apart
// 800. At 4,000 the first reading's eighth (500) holds the measures and not the test (the ring
// read as no hole); the second reading's eighth of the 3,016 left does not hold the measures
// again, which are counted unchecked. Every budget reads the rule's ring, the old side open.
TEST(KicadReaderEdgeOrder, ARevisedSideIsReadAgainOutOfTheWorkTheFirstReadingLeft) {
    using AIChannelReuse::detail::Stroke;
    auto line = [](const Point& a, const Point& b, int drawn) {
        Stroke s;
        s.points = {a, b};
        s.drawn = drawn;
        return s;
    };
    const std::vector<Stroke> strokes{line({0, 0}, {100, 0}, 1),   line({100, 0}, {100, 80}, 2),
                                      line({100, 80}, {0, 80}, 2), line({0, 80}, {0, 0}, 2),
                                      line({0, 0}, {50, -0.5}, 1), line({50, -0.5}, {100, 0}, 1)};
    struct Case {
        double budget;
        int unchecked;
    };
    for (const Case& c : std::vector<Case>{{1e9, 0}, {8000, 0}, {4000, 1}, {3000, 1}}) {
        SCOPED_TRACE(c.budget);
        int open = 0, unchecked = 0;
        std::vector<std::pair<Point, Point>> ties;
        const std::vector<Ring> rings = AIChannelReuse::detail::edgeRings(strokes, c.budget, open, unchecked, ties);
        ASSERT_EQ(rings.size(), 1u);
        EXPECT_NEAR(std::fabs(AIGeom::ringArea(rings[0])), 8025, 1e-9);
        EXPECT_EQ(open, 1);
        EXPECT_EQ(unchecked, c.unchecked);
        EXPECT_TRUE(ties.empty());
    }
}

TEST(KicadReaderEdgeOrder, ASideDrawnThreeWaysReadsTheLongestInAnyOrder) {
    // The bottom side of a 100 x 80 rectangle drawn straight, as a V 0.5 mm out and as an arc
    // 1 mm in: four pieces meet at each corner. Every order reads the longest way, the arc, and
    // names the other two.
    const Ring box{{0, 0}, {100, 0}, {100, 80}, {0, 80}};
    const std::vector<std::string> groups{edgeLines(box), line({0, 0}, {50, -0.5}) + line({50, -0.5}, {100, 0}),
                                          arc({0, 0}, {50, 1}, {100, 0})};
    std::vector<int> order{0, 1, 2};
    do {
        std::string problem;
        const Board b = readItems(groups[order[0]] + groups[order[1]] + groups[order[2]], &problem);
        EXPECT_NEAR(AIGeom::ringArea(b.edge), 8000 - segmentArea(100, 1), 0.02 * 360);
        EXPECT_EQ(problem, "2 board edge drawing(s) never close and are not part of the edge");
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(KicadReaderEdgeOrder, SidesDrawnAgainInPartsBesideASquareOnASideReadTheBoard) {
    // A 100 x 80 rectangle of lines with parts of its sides drawn again, the bottom again whole
    // moved (0.007, -0.004), and a 10 x 10 square on the bottom side at x = 40 to 50, into the
    // board or out of it: the board round the square, in any order, the bottom under it named.
    const std::string rect = edgeLines({{0, 0}, {100, 0}, {100, 80}, {0, 80}});
    const std::string parts = line({0.007, -0.004}, {100.007, -0.004}) + line({0, 0}, {50, 0}) +
                              line({100, 29.6}, {100, 80}) + line({100, 80}, {63, 80}) + line({0, 50.4}, {0, 0});
    BvTest::Rng rng(83);
    for (const double y : {10.0, -10.0}) {
        std::vector<std::string> items = itemsOf(rect + parts + edgeLines({{40, 0}, {50, 0}, {50, y}, {40, y}}));
        for (int round = 0; round < 24; ++round) {
            std::string problem;
            const Board b = readItems(joined(items), &problem);
            EXPECT_NEAR(boardArea(b), 8000 - 10 * y, 0.02 * 380) << y << ", round " << round << "\n" << joined(items);
            EXPECT_EQ(problem, kLeftOut) << y << ", round " << round;
            shuffle(items, rng);
        }
    }
}

TEST(KicadReaderEdgeOrder, ACircleDrawnTwiceIsReadOnceRoundInEveryOrder) {
    // A circle of radius 30 drawn twice, its arcs cut at other angles but for one place where
    // four of them end, beside a wedge of four lines whose tip is drawn again within the join
    // tolerance of its side, so that leaving that piece out leaves the wedge open. Every order
    // of the arcs among the lines reads the circle once round, the wedge named.
    const Point c{50, 50};
    const double r = 30;
    std::vector<std::string> circle{arcAbout(c, r, 0, 100), arcAbout(c, r, 100, 360), arcAbout(c, r, 100, 250),
                                    arcAbout(c, r, 250, 460)};
    const std::vector<std::string> wedge{line({100, 0}, {200, 0}), line({100, 0}, {110, 0.015}),
                                         line({110, 0.015}, {200, 50}), line({200, 50}, {200, 0})};
    std::sort(circle.begin(), circle.end());
    int order = 0;
    do {
        for (std::size_t at = 0; at <= wedge.size(); ++at) {
            std::vector<std::string> items = wedge;
            for (std::size_t k = 0; k < circle.size(); ++k)
                items.insert(items.begin() + static_cast<std::ptrdiff_t>((at + 2 * k) % (items.size() + 1)), circle[k]);
            std::string problem;
            const Board b = readItems(joined(items), &problem);
            const std::string name = "order " + std::to_string(order) + "." + std::to_string(at);
            EXPECT_NEAR(AIGeom::ringArea(b.edge), AIGeom::kPi * r * r, 0.02 * 2 * AIGeom::kPi * r) << name;
            // The wedge open, or closed beside the circle.
            EXPECT_NE(problem.find("board edge"), std::string::npos) << name << "\n" << joined(items);
        }
        ++order;
    } while (std::next_permutation(circle.begin(), circle.end()));
}

TEST(KicadReaderEdgeOrder, RandomOutlinesDrawnAgainWithASideRevisedReadAlikeInAnyOrder) {
    // Random rectangles drawn twice, the second copy moved by up to 0.015 mm with its bottom
    // side a V or an arc 0.05 to 5 mm deep, in or out; sides cut at random, pieces either way
    // round, in two shuffled orders. Both orders read the same edge (within the tolerance along it), of one copy's area
    // (the revised one, whose way round is the longer), the old side named; never a sliver, never a ring twice round.
    BvTest::Rng rng(8302);
    for (int round = 0; round < 300; ++round) {
        const double w = rng.uniform(20, 100), h = rng.uniform(20, 80), depth = rng.uniform(0.05, 5);
        const double side = rng.chance(0.5) ? 1 : -1, shift = rng.chance(0.3) ? 0 : rng.uniform(0, 0.015);
        const double to = rng.uniform(0, 2 * AIGeom::kPi), dx = shift * std::cos(to), dy = shift * std::sin(to);
        const bool asArc = rng.chance(0.5);
        auto cuts = [&] {
            std::vector<std::vector<double>> out(4);
            for (std::vector<double>& at : out)
                if (rng.chance(0.4)) at.push_back(rng.uniform(0.2, 0.8));
            return out;
        };
        std::vector<std::string> items = itemsOf(edgeLines({{0, 0}, {w, 0}, {w, h}, {0, h}}, cuts()));
        std::vector<std::string> again =
            itemsOf(edgeLines({{w + dx, dy}, {w + dx, h + dy}, {dx, h + dy}, {dx, dy}}, cuts()));
        again.pop_back(); // the closing side back to the start, which the bottom replaces
        const Point start{dx, dy}, mid{w / 2 + dx, side * depth + dy}, end{w + dx, dy};
        if (asArc)
            again.push_back(arc(start, mid, end));
        else
            again.insert(again.end(), {line(start, mid), line(mid, end)});
        items.insert(items.end(), again.begin(), again.end());
        for (std::string& item : items)
            if (rng.chance(0.5) && item.find("gr_line") != std::string::npos) {
                const std::size_t s = item.find("(start "), e = item.find("(end ");
                const std::string a = item.substr(s + 7, item.find(')', s) - s - 7),
                                  b = item.substr(e + 5, item.find(')', e) - e - 5);
                item = "(gr_line (start " + b + ") (end " + a + ") (layer \"Edge.Cuts\") (width 0.1))\n";
            }
        const double drawn = w * h - side * (asArc ? segmentArea(w, depth) : w * depth / 2);
        const std::string name = "round " + std::to_string(round);
        double first = -1;
        for (int order = 0; order < 2; ++order) {
            shuffle(items, rng);
            std::string problem;
            const Board b = readItems(joined(items), &problem);
            const double area = AIGeom::ringArea(b.edge);
            EXPECT_NEAR(boardArea(b), drawn, 0.02 * 2 * (w + h) + 1e-6) << name << ": " << problem << "\n"
                                                                        << joined(items);
            EXPECT_NE(problem.find("board edge"), std::string::npos) << name;
            // The copies' sides lie within the tolerance of each other: either may be kept.
            if (order == 1) {
                EXPECT_NEAR(area, first, 0.02 * 2 * (w + h)) << name;
            }
            first = area;
        }
        if (HasFailure()) break;
    }
}

TEST(KicadReaderEdgeOrder, RoundedOutlinesDrawnAgainInPartReadTheBoard) {
    // A rounded rectangle of lines and corner arcs, and again in part moved by up to 0.015 mm:
    // some of its sides, whole or a part, and some of its corners, whole or as two arcs cut at
    // a random angle, which may lie past either end of the corner (the corner drawn on past its
    // side, and that part again), shuffled. The board reads as drawn: never another area, and
    // never lost.
    BvTest::Rng rng(8303);
    for (int round = 0; round < 600; ++round) {
        const double w = rng.uniform(30, 100), h = rng.uniform(30, 80), r = rng.uniform(1, 8);
        const double shift = rng.uniform(0, 0.015), to = rng.uniform(0, 2 * AIGeom::kPi);
        const double dx = shift * std::cos(to), dy = shift * std::sin(to);
        const std::vector<Point> centres{{w - r, r}, {w - r, h - r}, {r, h - r}, {r, r}};
        std::vector<std::string> items;
        auto corner = [&](int k, double sx, double sy, bool cut) {
            const Point c{centres[k].first + sx, centres[k].second + sy};
            const double a0 = -90 + 90 * k, at = a0 + rng.uniform(-30, 120);
            if (!cut) {
                items.push_back(arcAbout(c, r, a0, a0 + 90));
                return;
            }
            items.push_back(arcAbout(c, r, std::min(at, a0 + 90), std::max(at, a0 + 90)));
            if (std::fabs(at - a0) > 0.5) items.push_back(arcAbout(c, r, std::min(at, a0), std::max(at, a0)));
        };
        auto side = [&](int k, double sx, double sy, double from, double upTo) {
            const Point &c = centres[k], &n = centres[(k + 1) % 4];
            const Point s = on({c.first + sx, c.second + sy}, r, 90 * k),
                        e = on({n.first + sx, n.second + sy}, r, 90 * k);
            auto along = [&](double f) {
                return Point{s.first + (e.first - s.first) * f, s.second + (e.second - s.second) * f};
            };
            items.push_back(rng.chance(0.5) ? line(along(from), along(upTo)) : line(along(upTo), along(from)));
        };
        for (int k = 0; k < 4; ++k) {
            corner(k, 0, 0, false);
            side(k, 0, 0, 0, 1);
        }
        for (int k = 0; k < 4; ++k) {
            if (rng.chance(0.6)) corner(k, dx, dy, rng.chance(0.6));
            if (rng.chance(0.6)) {
                const double from = rng.chance(0.5) ? 0 : rng.uniform(0, 0.9);
                side(k, dx, dy, from, rng.chance(0.5) ? 1 : rng.uniform(from, 1));
            }
        }
        shuffle(items, rng);
        std::string problem;
        const Board b = readItems(joined(items), &problem);
        const double drawn = w * h - (4 - AIGeom::kPi) * r * r, length = 2 * (w + h) - (8 - 2 * AIGeom::kPi) * r;
        EXPECT_NEAR(boardArea(b), drawn, 0.02 * length) << "round " << round << ": " << problem << "\n"
                                                        << joined(items);
        if (HasFailure()) break;
    }
}

TEST(KicadReaderEdgeOrder, RingsDrawnTwiceWhereTheirEndsMeetReadOnceInAnyOrderEitherWay) {
    // Rings drawn twice, the copy moved 0.017 to 0.019 mm and cut elsewhere, but for places
    // where its ends meet the first drawing's (four ends there): a ring-shaped board whose round
    // hole is drawn once as a circle and once as arcs, a stadium with a round hole, circles of
    // two and of three arcs; and a triangle whose corners meet up to 0.019 mm apart with a line
    // running off from 0.01 mm beside a corner, and a rounded board drawn twice with a lens on a
    // corner. Each read in 16 orders, its pieces either way round: the board and its hole read
    // once, alike in every order, nothing named but the line and the lens.
    const Point c{100, 100};
    auto moved = [](const Point& p, double by, double degrees) { return on(p, by, degrees); };
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<EdgeCase> cases;
    cases.push_back({"ring board", itemsOf(BvTest::ringBoardDrawnTwice()), AIGeom::kPi * 62.86 * 62.86,
                     AIGeom::kPi * 60.85 * 60.85, 2 * AIGeom::kPi * (62.86 + 60.85), ""});
    {
        std::vector<std::string> items;
        for (const double by : {0.0, 0.018}) {
            auto at = [&](double x, double y) { return moved({x, y}, by, 190); };
            items.push_back(line(at(70, 80), at(130, 80)));
            items.push_back(line(at(130, 120), at(70, 120)));
            if (by == 0) {
                items = join(items, {arcAbout(at(130, 100), 20, -90, 90), arcAbout(at(70, 100), 20, 90, 270)});
                items = join(items, arcsAbout(at(100, 100), 9.874, {0, 180}));
            } else {
                items = join(items, {arcAbout(at(130, 100), 20, -90, 5), arcAbout(at(130, 100), 20, 5, 90),
                                     arcAbout(at(70, 100), 20, 90, 185), arcAbout(at(70, 100), 20, 185, 270)});
                items = join(items, arcsAbout(at(100, 100), 9.874, {30, 150, 270}));
            }
        }
        cases.push_back({"stadium", items, 60 * 40 + AIGeom::kPi * 20 * 20, AIGeom::kPi * 9.874 * 9.874,
                         120 + 2 * AIGeom::kPi * (20 + 9.874), ""});
    }
    cases.push_back({"circle of two arcs",
                     join(arcsAbout(c, 30, {70, 262}), arcsAbout(moved(c, 0.017, 30), 30, {70, 261})),
                     AIGeom::kPi * 30 * 30, 0, 2 * AIGeom::kPi * 30, ""});
    cases.push_back({"circle of three arcs",
                     join(arcsAbout(c, 27, {31, 159, 270}), arcsAbout(moved(c, 0.018, 190), 27, {34, 159, 270})),
                     AIGeom::kPi * 27 * 27, 0, 2 * AIGeom::kPi * 27, ""});
    {
        const std::vector<Point> corner{{0, 0}, {10, 0}, {0, 10}};
        const std::vector<double> off{135, 315, 90}; // where each side starts from its corner, 0.019 mm off
        std::vector<std::string> items;
        for (std::size_t k = 0; k < 3; ++k) items.push_back(line(moved(corner[k], 0.019, off[k]), corner[(k + 1) % 3]));
        const Point from = moved(corner[1], 0.01, 135);
        items.push_back(line(from, moved(from, 5, 0)));
        cases.push_back({"triangle", items, 50, 0, 20 + 10 * std::sqrt(2.0), kLeftOut});
    }
    {
        // A 100 x 80 board with corners of radius 5 drawn twice, each copy short of a corner's
        // arc, the second moved 0.01 mm and its long sides cut; a corner's square drawn again
        // as a lens, an arc over the side's end, which closes on itself where three pieces meet
        // and crosses the corner's arc.
        std::vector<std::string> items{arc({0, 0}, {1.464466, 1.464466}, {5, 0}), line({0, 0}, {95, 0})};
        for (const double dx : {0.0, 0.01}) {
            auto at = [&](double x, double y) { return Point{x + dx, y}; };
            items.push_back(arc(at(95, 0), at(98.535534, 1.464466), at(100, 5)));
            items.push_back(dx == 0 ? arc(at(100, 75), at(98.535534, 78.535534), at(95, 80))
                                    : arc(at(5, 80), at(1.464466, 78.535534), at(0, 75)));
            items.push_back(line(at(100, 5), at(100, 75)));
            items.push_back(line(at(0, 75), at(0, 5)));
        }
        items.push_back(line({95, 80}, {5, 80}));
        items =
            join(items, {arc({0.01, 5}, {1.474466, 1.464466}, {5.01, 0}), line({5.01, 0}, {32.01, 0}),
                         line({32.01, 0}, {95.01, 0}), line({95.01, 80}, {32.01, 80}), line({32.01, 80}, {5.01, 80})});
        cases.push_back({"rounded board with a lens", items, 8000 - (4 - AIGeom::kPi) * 25, 0, 320 + 10 * AIGeom::kPi,
                         "1 closed board edge shape(s) across the board edge are not read"});
    }
    expectReadInEveryOrder(cases, 8701);
}

TEST(KicadReaderEdgeOrder, CutOutsDrawnAgainOrOverTheEdgeReadOnceAndNamedTruly) {
    // A slot and a rectangle cut-out each drawn three times, twice in place cut elsewhere and
    // once moved 0.0178 or 0.0244 mm: the hole once, never a ring twice round. A notch drawn
    // as a rectangle and again as lines moved 0.0097 mm, the lines a ring of their own: the
    // notch once, a cut-out on the edge (before, the edge read round the lines and the notch's
    // side across its mouth named as never closing). A circle over a notch's corner and one across a
    // straight side: named as across the edge, not as outside it.
    const std::string across = "1 closed board edge shape(s) across the board edge are not read";
    std::vector<EdgeCase> cases{
        {"slot drawn three times", fileItems("slot_hole_drawn_three_times.kicad_pcb"), 600, 20.07, 100 + 17, ""},
        {"rectangle drawn three times", fileItems("rect_hole_drawn_three_times.kicad_pcb"), 1600, 10.35, 160 + 16.5,
         ""},
        {"notch drawn twice", fileItems("notch_drawn_twice.kicad_pcb"), 6000, 12.5, 325, ""},
        {"circle over a notch's corner", fileItems("circle_over_notch_corner.kicad_pcb"), 2400 - 25, 0, 210,
         std::string(kLeftOut) + "; " + across},
        {"circle across a side", fileItems("circle_across_side.kicad_pcb"), 2400, 0, 200, across},
    };
    expectReadInEveryOrder(cases, 8702);
}

TEST(KicadReaderEdgeOrder, ASideLyingAlongTwoCopiesReadsAlikeWhicheverWayItsLinesRun) {
    // A rounded board drawn once in full, with a side drawn twice more 0.007 and 0.0096 mm
    // beside it and a corner and a stroke of malformed points: the third side lies along both
    // others, and which it is held to must not hang on the way it runs.
    const std::vector<std::string> items = fileItems("side_along_two_copies.kicad_pcb");
    std::string drawnProblem;
    const Board drawn = readItems(joined(items), &drawnProblem);
    for (std::size_t k = 0; k <= items.size(); ++k) {
        std::vector<std::string> turned = items;
        for (std::size_t j = 0; j < turned.size(); ++j)
            if ((j == k || k == items.size()) && turned[j].rfind("(gr_line", 0) == 0) turned[j] = reversed(turned[j]);
        std::string problem;
        const Board b = readItems(joined(turned), &problem);
        const std::string which = k == items.size() ? "every line" : "item " + std::to_string(k);
        EXPECT_NEAR(AIGeom::ringArea(b.edge), AIGeom::ringArea(drawn.edge), 1.0) << which << " reversed";
        EXPECT_EQ(b.cutouts.size(), drawn.cutouts.size()) << which << " reversed";
        EXPECT_EQ(problem, drawnProblem) << which << " reversed";
    }
}

TEST(KicadReaderEdgeOrder, ABoardOfShortCornerArcsDrawnTwiceReadsItsEdgeInEveryOrder) {
    // A 40.6 x 104.32 mm board with corners of radius 2.2967, each corner 16 arcs of its circle
    // (of both forms), some 0.003 to 0.02 mm long: drawn twice exactly, the copy cut at other
    // points, and drawn once with two short arcs of one corner drawn again. Leaving out two
    // short arcs in a row, each along the next, left their neighbours' ends 0.026 mm apart:
    // no edge, with false reasons. Each read in 16 orders, the lines and arcs either way round:
    // the board, nothing named. (KiCad 6.0.11 refuses both outlines, as drawn twice over.)
    const double r = 2.2967, w = 97.553009 - (59.248918 - r), h = 135.522224 - 31.200930;
    const double area = w * h - (4 - AIGeom::kPi) * r * r, length = 2 * (w + h) - (8 - 2 * AIGeom::kPi) * r;
    std::vector<EdgeCase> cases{
        {"drawn twice", fileItems("rounded_corner_arcs_drawn_twice.kicad_pcb"), area, 0, length, ""},
        {"two short arcs again", fileItems("rounded_corner_two_arcs_again.kicad_pcb"), area, 0, length, ""},
    };
    expectReadInEveryOrder(cases, 8703);
}

TEST(KicadReaderEdgeOrder, ARoundBoardAndItsHoleDrawnTwiceReadOneHoleInEveryOrder) {
    // A round board and its round hole, both drawn twice 0.0196 mm apart as arcs, lines and a
    // circle (47 items, a board of the edge property test): the union of the hole's rings held
    // two specks of 1e-4 sq mm, read as two more cut-outs in some orders. Each of 16 orders, the
    // lines and arcs either way round: one cut-out, the board's area within the copies' offset
    // and the chords' tolerance along both rings. A ring stitched out along one copy of the hole
    // and back along the other may be named as of next to no area. (KiCad 6.0.11 refuses the
    // outline, as drawn twice over.)
    std::vector<std::string> items;
    for (const std::string& item :
         itemsOf(BvTest::readFile(BvTest::testsPath("place/data/edge/round_board_and_hole_drawn_twice.kicad_pcb"))))
        if (item.rfind("(gr_", 0) == 0) items.push_back(item);
    const double tolerance = (0.0196 + 0.005) * 2 * AIGeom::kPi * (55.3 + 18.7);
    BvTest::Rng rng(8704);
    for (int order = 0; order < 16; ++order) {
        std::vector<std::string> drawn = items;
        if (order > 0) {
            shuffle(items, rng);
            drawn = items;
            for (std::string& item : drawn)
                if (rng.chance(0.5)) item = reversed(item);
        }
        std::string problem;
        const Board b = readItems(joined(drawn), &problem);
        EXPECT_EQ(b.cutouts.size(), 1u) << "order " << order << "\n" << joined(drawn);
        EXPECT_NEAR(AIGeom::ringArea(b.edge), 9608.0, tolerance) << "order " << order;
        EXPECT_NEAR(boardArea(b), 8510.9, tolerance) << "order " << order;
        EXPECT_TRUE(problem.empty() ||
                    problem == "1 board edge ring(s) of next to no area (drawn out and back) are not read")
            << "order " << order << ": " << problem;
        if (HasFailure()) break;
    }
}

TEST(KicadReaderEdgeOrder, CopiesAndRingsOverCutOutsReadTheBoardInEveryOrder) {
    // Boards of the edge property test, each read in 16 orders, every piece either way round:
    // an L board drawn twice 0.0096 mm apart whose cut-out has a smaller ring drawn over it
    // sharing three of its sides; a round board drawn twice 0.0178 mm apart whose rectangular
    // cut-out has a ring drawn in its corner sharing two of its sides, both twice (the stitch
    // ran the two as one ring back over their shared sides, the hole less the corner ring); a
    // notched board drawn twice 0.0126 mm apart, once as one polygon without the notch and once
    // in lines round it, the notch also drawn as a rectangle on its side (read as a cut-out of
    // nearly the whole board; then the edge round the notch, a drawing named as never
    // closing; now the polygon, the notch a cut-out on its edge); a slot board whose slot hole is drawn twice 0.0254 mm apart (read
    // as two overlapping cut-outs). The hole read as board, or the copy as a cut-out, in some or
    // all orders before (KiCad 6.0.11 refuses each of the four outlines, as drawn twice over).
    // And a rectangular cut-out drawn once, one side in a line 0.015 mm long beside the rest,
    // named as never closing in every order before (KiCad: the board of 1,900 sq mm).
    std::vector<std::string> shortPiece = itemsOf(edgeLines({{0, 0}, {50, 0}, {50, 40}, {0, 40}}));
    for (const auto& [a, b] : std::vector<std::pair<Point, Point>>{{{10, 10}, {20, 10}},
                                                                   {{20, 10}, {20, 19.985}},
                                                                   {{20, 19.985}, {20, 20}},
                                                                   {{20, 20}, {10, 20}},
                                                                   {{10, 20}, {10, 10}}})
        shortPiece.push_back(line(a, b));
    std::vector<EdgeCase> cases{
        {"L board twice, a ring over its cut-out", fileItems("cutout_ring_over_it_board_twice.kicad_pcb"), 4176.26,
         4176.26 - 3671.51, 440, "", 2},
        {"round board twice, a ring in its cut-out's corner",
         fileItems("cutout_corner_ring_round_board_twice.kicad_pcb"), 10118.23, 10118.23 - 9809.63, 460, "", 2},
        {"notched board twice, polygon and lines", fileItems("notched_board_twice_as_polygon_and_lines.kicad_pcb"),
         3968.64, 3968.64 - 3713.28, 400, "", 2},
        {"slot board, its slot hole twice", fileItems("slot_drawn_twice_apart.kicad_pcb"), 901.78, 901.78 - 884.42, 200,
         ""},
        {"cut-out with a piece 0.015 mm long", shortPiece, 2000, 100, 220, ""},
    };
    expectReadInEveryOrder(cases, 8705);
}

TEST(KicadReaderEdgeOrder, ARingOverACutOutSharingThreeOfItsSidesClosesInEveryOrder) {
    // A 60 x 40 board of lines whose 10 x 10 cut-out, in lines, has a ring in lines drawn over
    // it sharing three of its sides, its fourth across the cut-out (x = 14 or 18) or past it (x
    // = 24): the union of the two holes, nothing named (the fourth side closes the ring; named
    // as never closing in every order before; KiCad 6.0.11 refuses the outline). The same ring
    // over the board's own side, not a hole: the board, the side across named as before.
    auto rect = [](double x0, double y0, double x1, double y1) {
        return itemsOf(edgeLines({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}));
    };
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<std::string> board = rect(0, 0, 60, 40), cutOut = rect(10, 10, 20, 20);
    std::vector<EdgeCase> cases;
    for (const double x : {14.0, 18.0})
        cases.push_back({"ring across the cut-out at " + AIText::fixed(x, 0),
                         with(with(board, cutOut), rect(10, 10, x, 20)), 2400, 100, 240, ""});
    cases.push_back({"ring past the cut-out", with(with(board, cutOut), rect(10, 10, 24, 20)), 2400, 140, 248, ""});
    cases.push_back({"ring over the board's side", with(board, rect(0, 0, 14, 40)), 2400, 0, 200, kLeftOut});
    expectReadInEveryOrder(cases, 9613);
}

TEST(KicadReaderEdgeOrder, ARingOverPartOfTheBoardIsNoNotchedCopyOfIt) {
    // A 100 x 100 board with a ring over two of its sides, or a cut-out 0.01 mm inside three of
    // them: the ring takes too much of the board to be the board drawn again with notches, so
    // the board keeps its edge, the ring a cut-out of it (KiCad 6.0.11 reads the cut-out so,
    // 4002.20 sq mm of board; it refuses the corner square). Both read the ring as the board.
    auto rect = [](double x0, double y0, double x1, double y1) {
        return "(gr_rect (start " + AIText::shortest(x0) + " " + AIText::shortest(y0) + ") (end " +
               AIText::shortest(x1) + " " + AIText::shortest(y1) + ") (layer \"Edge.Cuts\") (width 0.1))";
    };
    auto lines = [](double x0, double y0, double x1, double y1) {
        return itemsOf(edgeLines({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}));
    };
    std::vector<std::string> squareInLines = lines(0, 0, 100, 100);
    for (const std::string& item : lines(0, 0, 80, 80)) squareInLines.push_back(item);
    std::vector<EdgeCase> cases{
        {"cut-out a hair inside three sides",
         {rect(0, 0, 100, 100), rect(0.01, 0.01, 99.99, 60)},
         10000,
         5997.80,
         400 + 319.92,
         ""},
        {"square over a corner", {rect(0, 0, 100, 100), rect(0, 0, 80, 80)}, 10000, 6400, 400 + 320, ""},
        {"square over a corner in lines", squareInLines, 10000, 6400, 400 + 320, ""},
    };
    expectReadInEveryOrder(cases, 4417);
}

TEST(KicadReaderEdgeOrder, AnOutlineDrawnAgainRevisedReadsTheRevisionInEveryOrder) {
    // A 60 x 40 board drawn as a rectangle (one closed shape, or four lines) and drawn again over
    // it revised in lines: an L of 1,800 sq mm, notches 11 and 40 % deep in a side, the corners
    // cut by 12 mm or rounded by 18 mm. The region the revision takes off read as the board, in
    // every order, nothing named, before (600, 264, 960, 288 and 278 sq mm); now the revision,
    // the two drawings named. KiCad 6.0.11 refuses each outline as drawn over itself.
    const Ring box{{0, 0}, {60, 0}, {60, 40}, {0, 40}};
    const std::string rect = "(gr_rect (start 0 0) (end 60 40) (layer \"Edge.Cuts\") (width 0.1) (fill none))";
    const std::string over = "board edge drawings lie over one another and were read as an edge of ";
    struct Revision {
        std::string name;
        std::vector<std::string> items;
        double area;
    };
    std::vector<Revision> revisions{
        {"an L", itemsOf(edgeLines({{0, 0}, {60, 0}, {60, 20}, {30, 20}, {30, 40}, {0, 40}})), 1800},
        {"a notch of 11 %",
         itemsOf(edgeLines({{0, 0}, {60, 0}, {60, 40}, {38.25, 40}, {38.25, 24}, {21.75, 24}, {21.75, 40}, {0, 40}})),
         2400 - 264},
        {"a notch of 40 %",
         itemsOf(edgeLines({{0, 0}, {60, 0}, {60, 40}, {50, 40}, {50, 16}, {10, 16}, {10, 40}, {0, 40}})), 2400 - 960},
        {"corners cut by 12",
         itemsOf(edgeLines({{12, 0}, {48, 0}, {60, 12}, {60, 28}, {48, 40}, {12, 40}, {0, 28}, {0, 12}})),
         2400 - 2 * 144},
        // Revisions that take off more than half: over a rectangle read before as the region
        // they take off (the revision a cut-out of it, nothing named), the L over lines as the
        // old rectangle.
        {"an L of 1,050", itemsOf(edgeLines({{0, 0}, {60, 0}, {60, 10}, {15, 10}, {15, 40}, {0, 40}})), 1050},
        {"a notch of 60 %",
         itemsOf(edgeLines({{0, 0}, {60, 0}, {60, 40}, {55, 40}, {55, 11}, {5, 11}, {5, 40}, {0, 40}})), 2400 - 1450},
    };
    {
        // Corners of radius 18: the arcs and what is left of the sides (24 and 4 mm).
        const double r = 18;
        std::vector<std::string> items;
        const std::vector<Point> centres{{60 - r, r}, {60 - r, 40 - r}, {r, 40 - r}, {r, r}};
        for (int k = 0; k < 4; ++k) {
            items.push_back(arcAbout(centres[k], r, -90 + 90 * k, 90 * k));
            items.push_back(line(on(centres[k], r, 90 * k), on(centres[(k + 1) % 4], r, 90 * k)));
        }
        revisions.push_back({"corners rounded by 18", items, 2400 - (4 - AIGeom::kPi) * r * r});
    }
    std::vector<EdgeCase> cases;
    for (const Revision& revised : revisions)
        for (const bool closed : {true, false}) {
            std::vector<std::string> items = closed ? std::vector<std::string>{rect} : itemsOf(edgeLines(box));
            items.insert(items.end(), revised.items.begin(), revised.items.end());
            // The notches and the L drawn in lines over the lines leave the old way open: a
            // drawing that never closes.
            const bool open = !closed && revised.name.rfind("corners", 0) != 0;
            cases.push_back({revised.name + (closed ? " over a rectangle" : " over four lines"), items, revised.area, 0,
                             400, open ? kLeftOut : over + "..."});
        }
    // A rectangle 0.0001 mm inside three sides is clear of the edge, no revision: a cut-out, as
    // KiCad reads it (4,000.02 sq mm of board).
    cases.push_back({"a rectangle a hair inside three sides",
                     {"(gr_rect (start 0 0) (end 100 100) (layer \"Edge.Cuts\") (width 0.1))",
                      "(gr_rect (start 0.0001 0.0001) (end 99.9999 60) (layer \"Edge.Cuts\") (width 0.1))"},
                     10000,
                     99.9998 * 59.9999,
                     720,
                     ""});
    expectReadInEveryOrder(cases, 9101);
}

TEST(KicadReaderEdgeOrder, LinesOfNoLengthOnARingsCornersArePointsOfIt) {
    // A 60 x 40 board with corners of radius 5, one of them drawn in chords 0.01 mm long, as a
    // panel's outline is, one chord 0.0198 mm long with a line of no length at its end, or at
    // its start, where the next chord begins: every end meets another exactly, and KiCad
    // 6.0.11 builds the outline (2,378.54 sq mm). Named as a drawing that never closes before;
    // now the board, nothing named, in every order.
    const double r = 5;
    const std::vector<Point> centres{{60 - r, r}, {60 - r, 40 - r}, {r, 40 - r}, {r, r}};
    std::vector<EdgeCase> cases;
    for (const bool atEnd : {true, false}) {
        std::vector<std::string> items;
        for (int k = 0; k < 4; ++k) {
            items.push_back(line(on(centres[k], r, 90 * k), on(centres[(k + 1) % 4], r, 90 * k)));
            if (k != 1) {
                items.push_back(arcAbout(centres[k], r, -90 + 90 * k, 90 * k));
                continue;
            }
            const int n = static_cast<int>(std::ceil(r * AIGeom::kPi / 2 / 0.01));
            std::vector<Point> chords;
            for (int i = 0; i <= n; ++i) chords.push_back(on(centres[k], r, 90.0 * i / n));
            const Point &a = chords[n / 2], &b = chords[n / 2 + 1];
            const double l = std::hypot(b.first - a.first, b.second - a.second);
            const Point c{a.first + (b.first - a.first) * 0.0198 / l, a.second + (b.second - a.second) * 0.0198 / l};
            items.push_back(line(atEnd ? c : a, atEnd ? c : a));
            chords.insert(chords.begin() + n / 2 + 1, c);
            for (std::size_t i = 1; i < chords.size(); ++i) items.push_back(line(chords[i - 1], chords[i]));
        }
        cases.push_back({atEnd ? "at the short chord's end" : "at its start", items, 2400 - (4 - AIGeom::kPi) * r * r,
                         0, 200 - (8 - 2 * AIGeom::kPi) * r, ""});
    }
    // Lines of no length that are the only link of a corner whose ends lie 0.039 or 0.05 mm
    // apart, one or a row of two, each within 0.02 mm of the next: points the ring passes, as
    // the tree before read them. The row was left out before (no board, "never close").
    for (const std::vector<Point>& link :
         {std::vector<Point>{{0.0195, 0}}, std::vector<Point>{{0.017, 0}, {0.034, 0}}}) {
        const double gap = link.size() == 1 ? 0.039 : 0.05;
        std::vector<std::string> items{line({gap, 0}, {60, 0}), line({60, 0}, {60, 40}), line({60, 40}, {0, 40}),
                                       line({0, 40}, {0, 0})};
        for (const Point& p : link) items.push_back(line(p, p));
        cases.push_back(
            {link.size() == 1 ? "one linking a corner" : "a row of two linking a corner", items, 2400, 0, 200, ""});
    }
    expectReadInEveryOrder(cases, 9103);
}

TEST(KicadReaderEdgeOrder, ALineOfNoLengthThatNothingEndsByIsNoDrawing) {
    // A 60 x 40 board of four lines, or of a polygon, and a line of no length that no piece ends
    // by: inside the board, outside it, on a side between its corners, 0.01 mm off one, on the
    // polygon's corner (a polygon has no ends), or alone in the file. KiCad 6.0.11 builds the
    // board round each, nothing said; named as a drawing that never closes before.
    const std::vector<std::string> sides = itemsOf(edgeLines({{0, 0}, {60, 0}, {60, 40}, {0, 40}}));
    const std::string polygon =
        "(gr_poly (pts (xy 0 0) (xy 60 0) (xy 60 40) (xy 0 40)) (layer \"Edge.Cuts\") (width 0.1) (fill none))";
    std::vector<EdgeCase> cases;
    for (const auto& [name, at] : {std::pair<std::string, Point>{"inside", {30, 20}},
                                   {"outside", {80, 20}},
                                   {"on a side", {30, 0}},
                                   {"0.01 mm off a side", {30, 0.01}}}) {
        std::vector<std::string> items = sides;
        items.push_back(line(at, at));
        cases.push_back({name, items, 2400, 0, 200, ""});
    }
    cases.push_back({"on a polygon's corner", {polygon, line({60, 40}, {60, 40})}, 2400, 0, 200, ""});
    cases.push_back({"alone", {line({30, 20}, {30, 20})}, 0, 0, 0, ""});
    expectReadInEveryOrder(cases, 9107);
}

TEST(KicadReaderEdgeOrder, EachDrawingsOwnRingIsReadBeforeItsCopiesAndRevisions) {
    // Boards whose drawings each close on their own, read in 16 orders, every piece either way.
    // A 59.4 x 74.0 board drawn three times, two copies 0.025 mm from the third (past the
    // 0.02 mm within which ends meet), with a round hole of arcs: the hole read as the board
    // before, only "never close" named. Rectangles of lines, each drawn once to three times
    // up to 0.015 mm apart and cut at random points, revised over themselves by lines with
    // their corners chamfered, or rounded by arcs or by curves: read as the corners cut off or
    // the old rectangle before, named as never closing; now the revision.
    const std::string over = "board edge drawings lie over one another and were read as an edge of ...";
    std::vector<EdgeCase> cases{
        {"a board drawn three times with a round hole", fileItems("rect_thrice_round_hole_copies_apart.kicad_pcb"),
         4396.40, 71.46, 300, ""},
        {"lines revised by chamfer lines", fileItems("lines_revised_by_chamfer_lines.kicad_pcb"), 303.25, 0, 75, over},
        {"lines revised by corner arcs", fileItems("lines_revised_by_corner_arcs.kicad_pcb"), 1005.24, 0, 140, over},
        {"lines revised by corner curves", fileItems("lines_revised_by_corner_curves.kicad_pcb"), 1501.42, 0, 170,
         over},
    };
    expectReadInEveryOrder(cases, 9203);
}

TEST(KicadReaderEdgeOrder, AnEdgeThatCrossesItselfIsNeverGivenSilently) {
    // A 40 x 30 board whose bottom side is a curve bulging 15 mm past its top: the ring joined
    // crosses itself (59.84 sq mm as drawn, a fill of 448.06), read before with nothing named.
    // And a board drawn three times, one copy revised to an L, whose copies the stitch joins
    // into a ring that winds back round the corner cut off (3,046.9 sq mm for 4,704.4, nothing
    // named before): read again with each drawing's own ring as drawn, the L. In 16 orders,
    // every piece either way, the curve's ring named as crossing with what was drawn and read,
    // the L read. And a board drawn three times, twice in lines, revised to an L drawn twice
    // 0.011 mm apart, each copy of the L ending at its rectangle's corners: the ring joined
    // runs round the rectangle and back round the L (981.0 sq mm, the corner cut off, for
    // 1,559.3), its fills alike; nothing named before, now named as running twice round.
    const std::vector<std::string> bulge{
        line({40, 0}, {40, 30}), line({40, 30}, {0, 30}), line({0, 30}, {0, 0}),
        "(gr_curve (pts (xy 0 0) (xy 10 60) (xy 30 60) (xy 40 0)) (layer \"Edge.Cuts\") (width 0.1))\n"};
    const std::string crossing = "crosses itself or runs twice round part of the board";
    struct Case {
        std::vector<std::string> items;
        double board;
        int drawings = 4; // where the reading is named, the drawings it names
    };
    BvTest::Rng rng(9204);
    for (Case test : {Case{bulge, -1}, Case{fileItems("rect_thrice_one_copy_an_l_crossing.kicad_pcb"), 4704.41},
                      Case{fileItems("rect_thrice_l_twice_at_shared_corners.kicad_pcb"), -1, 35}}) {
        for (int order = 0; order < 16; ++order) {
            const std::vector<std::string> items = inOrder(test.items, rng, order);
            std::string problem;
            const Board b = readItems(joined(items), &problem);
            if (test.board > 0) {
                EXPECT_NEAR(boardArea(b), test.board, 1) << "order " << order << ": \"" << problem << "\"";
                continue;
            }
            EXPECT_NE(problem.find("were read as an edge of " + AIText::trimmed(AIGeom::ringArea(b.edge), 2) +
                                   " sq mm with 0 cut-out(s); that edge, joined from the " +
                                   std::to_string(test.drawings) + " drawing(s), " + crossing),
                      std::string::npos)
                << "order " << order << ": \"" << problem << "\"";
        }
    }
}

TEST(KicadReaderEdgeOrder, TheExactTestFindsRingsThatCrossOrRunOverThemselves) {
    // The exact test of a reading on rings alone: a square; one with a step back of 0.01 mm at
    // a join (within the tolerance); one with a spur out 5 mm and back over itself, and one
    // running round a 20 x 10 rectangle and back round its left half (both: fills alike to the
    // area drawn, only lengths tell); a figure of eight; a square run twice round.
    struct Case {
        const char* name;
        Ring ring;
        int crossing;
    };
    const std::vector<Case> cases{
        {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0},
        {"step back at a join", {{0, 0}, {10, 0}, {10, 5}, {10, 4.99}, {10, 10}, {0, 10}}, 0},
        {"spur out and back", {{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 15}, {5, 10}, {0, 10}}, 1},
        {"round and back round half",
         {{0, 0}, {20, 0}, {20, 10}, {0, 10}, {0, 0}, {0, 10}, {10, 10}, {10, 0}},
         1},
        {"figure of eight", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, 1},
        {"twice round", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}, 1},
    };
    for (const Case& c : cases) {
        const AIChannelReuse::detail::EdgeHeld held = AIChannelReuse::detail::holdReading(c.ring, {}, {1}, 1e9);
        EXPECT_EQ(held.crossing, c.crossing) << c.name;
        EXPECT_EQ(held.unchecked, 0) << c.name;
    }
}

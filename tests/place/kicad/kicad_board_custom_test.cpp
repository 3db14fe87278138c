#include "place/kicad_board.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <clipper2/clipper.h>
#include <gtest/gtest.h>

#include "board/geom.h"
#include "board/geom_basic.h"
#include "board/text.h"
#include "place/place_fixture.h"
#include "support/kicad_shapes.h"
#include "support/rng.h"

using AIPcbMetrics::Board;
using AIPcbMetrics::Point;
using AIPcbMetrics::Ring;

namespace {

using placefix::readItems;

constexpr int kDecimals = 5;

std::string num(double v) { return AIText::fixed(v, 4); }

// A footprint at the origin holding one custom pad, its anchor a 0.1 mm square at its centre.
std::string padOf(const std::string& primitives, int k = 0) {
    return "(footprint \"C\" (layer \"F.Cu\") (at 0 0) (property \"Reference\" \"P" + std::to_string(k + 1) +
           "\")\n  (pad \"1\" smd custom (at 0 0) (size 0.1 0.1) (layers \"F.Cu\")\n"
           "    (options (anchor rect)) (primitives\n" +
           primitives + ")))\n";
}

Clipper2Lib::PathsD pathsOf(const std::vector<Ring>& rings) {
    Clipper2Lib::PathsD paths;
    for (const Ring& r : rings) {
        Clipper2Lib::PathD path;
        for (const auto& [x, y] : r) path.emplace_back(x, y);
        paths.push_back(std::move(path));
    }
    return paths;
}

// The copper of the rings, overlaps counted once.
double areaOf(const std::vector<Ring>& rings) {
    return Clipper2Lib::Area(Clipper2Lib::Union(pathsOf(rings), Clipper2Lib::FillRule::NonZero, kDecimals));
}

double maxX(const std::vector<Ring>& rings) {
    double x = -1e300;
    for (const Ring& r : rings)
        for (const auto& p : r) x = std::max(x, p.first);
    return x;
}

// A primitive as the reference draws it: its points, closed or not, filled or not, its pen.
struct Drawn {
    std::string text;
    Clipper2Lib::PathD points;
    bool closed = false, filled = false;
    double width = 0;
};

// The copper a primitive draws, plainly: the non-zero fill of a filled shape (a circle or
// rectangle of no pen naming no fill is one), and a round-ended bar of the pen's width along
// each of its pieces.
Clipper2Lib::PathsD copperOf(const Drawn& d) {
    using namespace Clipper2Lib;
    PathsD pieces;
    if (d.closed && (d.filled || !(d.width > 0))) pieces = Union({d.points}, FillRule::NonZero, kDecimals);
    if (d.width > 0) {
        const std::size_t n = d.points.size(), ends = d.closed ? n : n - 1;
        for (std::size_t k = 0; k < ends; ++k) {
            const PathsD bar = InflatePaths({PathD{d.points[k], d.points[(k + 1) % n]}}, d.width / 2, JoinType::Round,
                                            EndType::Round, 2.0, kDecimals, 0.005 * std::pow(10.0, kDecimals));
            pieces.insert(pieces.end(), bar.begin(), bar.end());
        }
    }
    return pieces;
}

// What the reference draws for a pad of these primitives: their copper beside the 0.1 mm
// anchor, as one union, its openings kept.
Clipper2Lib::PathsD anchoredCopper(const std::vector<Drawn>& drawn) {
    Clipper2Lib::PathsD all{{{-0.05, -0.05}, {0.05, -0.05}, {0.05, 0.05}, {-0.05, 0.05}}};
    for (const Drawn& d : drawn) {
        const Clipper2Lib::PathsD copper = copperOf(d);
        all.insert(all.end(), copper.begin(), copper.end());
    }
    return Clipper2Lib::Union(all, Clipper2Lib::FillRule::NonZero, kDecimals);
}

// The pieces of copper of a union (its outer rings) and its openings (its holes).
int islands(const Clipper2Lib::PathsD& united) {
    return static_cast<int>(std::count_if(united.begin(), united.end(),
                                          [](const Clipper2Lib::PathD& p) { return Clipper2Lib::Area(p) > 0; }));
}
int openings(const Clipper2Lib::PathsD& united) {
    return static_cast<int>(std::count_if(united.begin(), united.end(),
                                          [](const Clipper2Lib::PathD& p) { return Clipper2Lib::Area(p) < 0; }));
}

// The copper of the rings read, as one union.
Clipper2Lib::PathsD unitedOf(const std::vector<Ring>& rings) {
    return Clipper2Lib::Union(pathsOf(rings), Clipper2Lib::FillRule::NonZero, kDecimals);
}

// A random primitive within 10 mm of the origin: polygons of a few points that may cross
// themselves, polygons of two squares joined by a channel of no width, circles, lines and
// rectangles, filled or not, with or without a pen.
Drawn randomPrimitive(BvTest::Rng& rng) {
    Drawn d;
    auto at = [&] { return Clipper2Lib::PointD(rng.uniform(-5, 5), rng.uniform(-5, 5)); };
    d.width = rng.chance(0.3) ? 0 : rng.uniform(0.05, 3);
    const int kind = rng.below(5);
    std::string pen = " (width " + num(d.width) + ")";
    if (kind <= 1) { // polygons
        if (kind == 0) {
            for (int k = 3 + rng.below(4); k > 0; --k) d.points.push_back(at());
        } else {
            const double x0 = rng.uniform(-5, 0), y0 = rng.uniform(-5, 4), a = rng.uniform(0.2, 2),
                         x1 = x0 + a + rng.uniform(0.5, 4), b = rng.uniform(0.2, 2);
            d.points = {{x0, y0},     {x0 + a, y0}, {x1, y0},     {x1 + b, y0},     {x1 + b, y0 + b},
                        {x1, y0 + b}, {x1, y0},     {x0 + a, y0}, {x0 + a, y0 + a}, {x0, y0 + a}};
        }
        for (auto& p : d.points) p = {std::stod(num(p.x)), std::stod(num(p.y))};
        d.closed = true;
        const int fill = rng.below(3);
        d.filled = fill != 1;
        d.text = "(gr_poly (pts";
        for (const auto& p : d.points) d.text += " (xy " + num(p.x) + " " + num(p.y) + ")";
        d.text += ")" + pen + (fill == 0 ? "" : fill == 1 ? " (fill none)" : " (fill solid)") + ")\n";
        if (!d.filled && !(d.width > 0)) d.width = 0.1; // KiCad's pen for an outline of none
    } else if (kind == 2) { // circles, their chords within 0.002 mm
        const Clipper2Lib::PointD c = at();
        const double r = std::stod(num(rng.uniform(0.2, 3)));
        const double cx = std::stod(num(c.x)), cy = std::stod(num(c.y));
        const int n = static_cast<int>(std::ceil(AIGeom::kPi / std::acos(1 - 0.002 / r)));
        for (int k = 0; k < n; ++k)
            d.points.emplace_back(cx + r * std::cos(2 * AIGeom::kPi * k / n),
                                  cy + r * std::sin(2 * AIGeom::kPi * k / n));
        d.closed = true;
        d.filled = !(d.width > 0) || rng.chance(0.3);
        d.text = "(gr_circle (center " + num(cx) + " " + num(cy) + ") (end " + num(cx + r) + " " + num(cy) + ")" + pen +
                 (d.filled ? " (fill solid)" : "") + ")\n";
    } else if (kind == 3) { // lines, always with a pen
        d.width = std::max(d.width, 0.05);
        pen = " (width " + num(d.width) + ")";
        d.points = {at(), at()};
        for (auto& p : d.points) p = {std::stod(num(p.x)), std::stod(num(p.y))};
        d.text = "(gr_line (start " + num(d.points[0].x) + " " + num(d.points[0].y) + ") (end " + num(d.points[1].x) +
                 " " + num(d.points[1].y) + ")" + pen + ")\n";
    } else { // rectangles
        Clipper2Lib::PointD a = at(), b = at();
        a = {std::stod(num(a.x)), std::stod(num(a.y))};
        b = {std::stod(num(b.x)), std::stod(num(b.y))};
        d.points = {a, {b.x, a.y}, b, {a.x, b.y}};
        d.closed = true;
        d.filled = rng.chance(0.5);
        d.text = "(gr_rect (start " + num(a.x) + " " + num(a.y) + ") (end " + num(b.x) + " " + num(b.y) + ")" + pen +
                 (d.filled ? " (fill solid)" : "") + ")\n";
    }
    return d;
}

} // namespace

TEST(KicadReaderCustom, AnAreaOfTwoIslandsJoinsWhatOverlapsEither) {
    // Two squares joined by a channel of no width, a filled circle round the second: the
    // anchor, the first square, and the second with the circle.
    std::string problem;
    const Board b = readItems(
        padOf("(gr_poly (pts (xy 2 2) (xy 3 2) (xy 12 2) (xy 13 2) (xy 13 3) (xy 12 3) (xy 12 2) (xy 3 2) (xy 3 3) "
              "(xy 2 3)) (width 0))\n(gr_circle (center 12.5 2.5) (end 14 2.5) (width 0))\n"),
        &problem);
    ASSERT_EQ(b.parts.size(), 1u);
    ASSERT_EQ(b.parts[0].pads.size(), 1u);
    const std::vector<Ring>& rings = b.parts[0].pads[0].polygons;
    EXPECT_EQ(rings.size(), 3u);
    EXPECT_NEAR(areaOf(rings), 0.01 + 1 + AIGeom::kPi * 1.5 * 1.5, 0.05);
    EXPECT_EQ(problem, "");
}

TEST(KicadReaderCustom, AnOutlineCrossingItselfKeepsTheCopperOfEveryLoop) {
    // A bowtie: stroked wide enough to reach across it, the stroke along x = 4 reaches
    // x = 4 + w / 2; filled, it is at least its outline's stroke. Stroked narrow, it keeps
    // its openings.
    struct Case {
        const char* fill;
        double width, area, x1;
    };
    const Case cases[] = {
        {"none", 4, 57.42, 6}, {"none", 6, 90.27, 7}, {"none", 0.2, 3.770, 4.1}, {"solid", 2, 30.0, 5}};
    for (const Case& c : cases) {
        const Board b = readItems(padOf("(gr_poly (pts (xy 0 0) (xy 4 4) (xy 4 0) (xy 0 4)) (width " + num(c.width) +
                                        ") (fill " + c.fill + "))\n"));
        ASSERT_EQ(b.parts.size(), 1u);
        const std::vector<Ring>& rings = b.parts[0].pads[0].polygons;
        EXPECT_NEAR(areaOf(rings), c.area, 0.02) << c.fill << " " << c.width;
        EXPECT_NEAR(maxX(rings), c.x1, 0.01) << c.fill << " " << c.width;
        Drawn d;
        d.points = {{0, 0}, {4, 4}, {4, 0}, {0, 4}};
        d.closed = true;
        d.filled = std::string(c.fill) == "solid";
        d.width = c.width;
        const Clipper2Lib::PathsD want = anchoredCopper({d});
        EXPECT_LT(Clipper2Lib::Area(Clipper2Lib::Xor(unitedOf(rings), want, Clipper2Lib::FillRule::NonZero, kDecimals)),
                  0.02)
            << c.fill << " " << c.width;
    }
}

TEST(KicadReaderCustom, RandomPadsReadAsOneUnionOfEveryArea) {
    // Pads of a few random primitives against one union of what each draws, its openings
    // kept: as many pieces of copper, and the same copper up to the chords of circles.
    BvTest::Rng rng(75);
    int pads = 0, differ = 0, counts = 0;
    std::string seen;
    for (int file = 0; file < 4; ++file) {
        std::string items;
        std::vector<Clipper2Lib::PathsD> want;
        std::vector<std::string> drawn;
        for (int k = 0; k < 500; ++k) {
            Clipper2Lib::PathsD all{{{-0.05, -0.05}, {0.05, -0.05}, {0.05, 0.05}, {-0.05, 0.05}}};
            std::string primitives;
            for (int n = 2 + rng.below(4); n > 0; --n) {
                const Drawn d = randomPrimitive(rng);
                primitives += d.text;
                const Clipper2Lib::PathsD copper = copperOf(d);
                all.insert(all.end(), copper.begin(), copper.end());
            }
            items += padOf(primitives, k);
            drawn.push_back(primitives);
            want.push_back(Clipper2Lib::Union(all, Clipper2Lib::FillRule::NonZero, kDecimals));
        }
        const Board b = readItems(items);
        ASSERT_EQ(b.parts.size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k, ++pads) {
            ASSERT_EQ(b.parts[k].pads.size(), 1u);
            const Clipper2Lib::PathsD got = pathsOf(b.parts[k].pads[0].polygons);
            double length = 0;
            for (const Clipper2Lib::PathD& path : want[k]) length += Clipper2Lib::Length(path, true);
            const double apart =
                Clipper2Lib::Area(Clipper2Lib::Xor(got, want[k], Clipper2Lib::FillRule::NonZero, kDecimals));
            // The same copper, and as many pieces but where copper comes within the chords of
            // a round end (areas one union would join stay apart: the count tells, not the copper).
            const bool same = apart <= 0.006 * length + 1e-3;
            differ += !same;
            const int pieces = islands(Clipper2Lib::Union(got, Clipper2Lib::FillRule::NonZero, kDecimals));
            if (pieces != islands(want[k])) {
                ++counts;
                seen += "pad " + std::to_string(k) + " of file " + std::to_string(file) + ": " +
                        std::to_string(pieces) + " pieces, " + std::to_string(islands(want[k])) + " wanted\n" +
                        drawn[k];
            }
            EXPECT_TRUE(same) << "pad " << k << " of file " << file << ": " << apart << " mm2 apart\n" << drawn[k];
            if (!same) break;
        }
    }
    EXPECT_LE(counts, pads / 200) << "pads read as other counts of pieces:\n" << seen;
    EXPECT_EQ(differ, 0) << "of " << pads;
}

TEST(KicadReaderCustom, PrimitivesPastThePointsAFileCanTakeAreLeftOutAndNamed) {
    // Discs 10,000 mm wide take 1,024 points each, round ends as arcs are: the pad keeps what
    // the file's budget holds, and the rest is named.
    std::string primitives;
    for (int k = 0; k < 600; ++k) primitives += "(gr_line (start 0 0) (end 0 0) (width 10000))\n";
    std::string problem;
    const Board b = readItems(padOf(primitives), &problem);
    ASSERT_EQ(b.parts.size(), 1u);
    const std::vector<Ring>& rings = b.parts[0].pads[0].polygons;
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_LE(rings[0].size(), 1030u);
    EXPECT_NEAR(maxX(rings), 5000, 0.1);
    EXPECT_NE(problem.find("custom pad primitive(s) past the points a file's pads can take are not read"),
              std::string::npos)
        << problem;
    // A ring stroked nearly as wide as it is across keeps its opening of 10 mm: the anchor
    // inside it stays a piece of its own.
    const Board ring = readItems(padOf("(gr_circle (center 0 0) (end 5000 0) (width 9990))\n"), &problem);
    EXPECT_EQ(problem, "");
    const Clipper2Lib::PathsD united = unitedOf(ring.parts[0].pads[0].polygons);
    EXPECT_EQ(islands(united), 2);
    EXPECT_EQ(openings(united), 1);
    EXPECT_NEAR(maxX(ring.parts[0].pads[0].polygons), 9995, 0.1);
    // One disc alone is read whole, and nothing is said.
    const Board one = readItems(padOf("(gr_line (start 0 0) (end 0 0) (width 10000))\n"), &problem);
    EXPECT_EQ(problem, "");
    EXPECT_LE(one.parts[0].pads[0].polygons[0].size(), 1030u);
}

TEST(KicadReaderCustom, NestedFramesReadAsOneUnionOfEveryArea) {
    // Square frames nested 0.01 mm apart, their sides running both ways in every cell, and a
    // few lines across some of them: the copper and as many pieces as one union of every area
    // gives.
    std::vector<Drawn> drawn;
    for (int k = 1; k <= 400; ++k) {
        const double s = 0.01 * k;
        Drawn d;
        d.points = {{-s, -s}, {s, -s}, {s, s}, {-s, s}};
        d.closed = true;
        d.width = 0.002;
        d.text =
            "(gr_rect (start -" + num(s) + " -" + num(s) + ") (end " + num(s) + " " + num(s) + ") (width 0.002))\n";
        drawn.push_back(d);
    }
    for (const auto& [x0, x1, y] :
         {std::tuple{1.005, 1.5, 0.3}, std::tuple{-3.2, -2.9, -1.0}, std::tuple{0.5, 0.7, 3.0}}) {
        Drawn d;
        d.points = {{x0, y}, {x1, y}};
        d.width = 0.001;
        d.text =
            "(gr_line (start " + num(x0) + " " + num(y) + ") (end " + num(x1) + " " + num(y) + ") (width 0.001))\n";
        drawn.push_back(d);
    }
    std::string primitives;
    for (const Drawn& d : drawn) primitives += d.text;
    const Clipper2Lib::PathsD want = anchoredCopper(drawn);
    const Board b = readItems(padOf(primitives));
    ASSERT_EQ(b.parts.size(), 1u);
    const Clipper2Lib::PathsD got = unitedOf(b.parts[0].pads[0].polygons);
    EXPECT_EQ(islands(got), islands(want));
    EXPECT_LT(islands(want), 400); // the lines join some frames
    EXPECT_EQ(openings(got), openings(want));
    double length = 0;
    for (const Clipper2Lib::PathD& path : want) length += Clipper2Lib::Length(path, true);
    EXPECT_LT(Clipper2Lib::Area(Clipper2Lib::Xor(got, want, Clipper2Lib::FillRule::NonZero, kDecimals)),
              0.006 * length + 1e-3);
}

TEST(KicadReaderCustom, StrokedFilledPolygonsKeepTheirFillAndTheirStroke) {
    // A bowtie with a spike walked out and back, a square whose closing side makes a small
    // loop wound the other way, and the spike on a square that does not cross itself: each
    // its fill united with its stroke, against its area drawn and the plain union.
    struct Case {
        const char* points;
        double width, area; // an area of 0: held to the plain union alone
    };
    const Case cases[] = {
        {"(xy 0 0) (xy 4 4) (xy 4 0) (xy 0 4) (xy 0 10) (xy 0 4)", 1, 24.33},
        {"(xy 0 0) (xy 4 0) (xy 4 4) (xy 0 4) (xy 0.01 -0.01) (xy -0.01 0)", 4, 60.58},
        {"(xy 0 0) (xy 4 0) (xy 4 4) (xy 0 4) (xy 0 10) (xy 0 4)", 1, 0},
    };
    for (const Case& c : cases) {
        Drawn d;
        d.text = std::string("(gr_poly (pts ") + c.points + ") (width " + num(c.width) + "))\n";
        std::istringstream words(c.points);
        for (std::string xy, x, y; words >> xy >> x >> y;) d.points.emplace_back(std::stod(x), std::stod(y));
        d.closed = d.filled = true;
        d.width = c.width;
        std::string problem;
        const Board b = readItems(padOf(d.text), &problem);
        ASSERT_EQ(b.parts.size(), 1u);
        const std::vector<Ring>& rings = b.parts[0].pads[0].polygons;
        if (c.area > 0) {
            EXPECT_NEAR(areaOf(rings), c.area, 0.05) << c.points;
        }
        const Clipper2Lib::PathsD want = Clipper2Lib::Union(copperOf(d), Clipper2Lib::FillRule::NonZero, kDecimals);
        EXPECT_LT(Clipper2Lib::Area(Clipper2Lib::Xor(pathsOf(rings), want, Clipper2Lib::FillRule::NonZero, kDecimals)),
                  0.01)
            << c.points;
        EXPECT_EQ(problem, "") << c.points;
    }
}

TEST(KicadReaderCustom, RandomStrokedFilledPolygonsAreTheirFillAndTheirStroke) {
    // Filled polygons stroked narrow to wider than themselves, with spikes walked out and
    // back, sides walked back part way or whole, and small loops wound the other way at a
    // corner: the copper is the non-zero fill united with a round-ended bar along each side.
    BvTest::Rng rng(79);
    int pads = 0, differ = 0;
    for (int file = 0; file < 4; ++file) {
        std::string items;
        std::vector<Drawn> drawn;
        for (int k = 0; k < 600; ++k) {
            Drawn d;
            const double cx = rng.uniform(-2, 2), cy = rng.uniform(-2, 2), size = rng.uniform(0.3, 4);
            const int n = 3 + rng.below(6);
            for (int i = 0; i < n; ++i) { // a star about the centre, or points anywhere near it
                const double t = 2 * AIGeom::kPi * (i + rng.uniform(0, 0.8)) / n;
                const double r = size * rng.uniform(0.3, 1);
                d.points.emplace_back(rng.chance(0.7) ? Clipper2Lib::PointD(cx + r * std::cos(t), cy + r * std::sin(t))
                                                      : Clipper2Lib::PointD(cx + rng.uniform(-size, size),
                                                                            cy + rng.uniform(-size, size)));
            }
            for (int m = 1 + rng.below(3); m > 0; --m) {
                const std::size_t at = static_cast<std::size_t>(rng.below(static_cast<int>(d.points.size())));
                const Clipper2Lib::PointD p = d.points[at], q = d.points[(at + 1) % d.points.size()];
                std::vector<Clipper2Lib::PointD> put;
                const int kind = rng.below(3);
                if (kind == 0) { // a spike out and back
                    const double t = rng.uniform(0, 2 * AIGeom::kPi), l = rng.uniform(0.1, 6);
                    put = {{p.x + l * std::cos(t), p.y + l * std::sin(t)}, p};
                } else if (kind == 1) { // the side walked back, part way or whole, and again
                    const double u = rng.chance(0.5) ? 0 : rng.uniform(0.1, 0.9);
                    put = {q, {p.x + (q.x - p.x) * u, p.y + (q.y - p.y) * u}};
                } else { // a small loop past the corner, wound the other way
                    const double e = rng.uniform(0.005, 0.1), t = rng.uniform(0, 2 * AIGeom::kPi);
                    put = {{p.x + e * std::cos(t), p.y + e * std::sin(t)},
                           {p.x + e * std::cos(t + 2.2), p.y + e * std::sin(t + 2.2)},
                           p};
                }
                d.points.insert(d.points.begin() + static_cast<std::ptrdiff_t>(at) + 1, put.begin(), put.end());
            }
            for (auto& p : d.points) p = {std::stod(num(p.x)), std::stod(num(p.y))};
            d.closed = d.filled = true;
            d.width = std::stod(num(rng.chance(0.2) ? rng.uniform(2, 10) : rng.uniform(0.02, 1.5)));
            d.text = "(gr_poly (pts";
            for (const auto& p : d.points) d.text += " (xy " + num(p.x) + " " + num(p.y) + ")";
            d.text += ") (width " + num(d.width) + ")" + (rng.chance(0.5) ? " (fill solid)" : "") + ")\n";
            // Each pad apart from the anchor, so that the anchor adds nothing the reference lacks.
            items += padOf(d.text, k);
            drawn.push_back(std::move(d));
        }
        const Board b = readItems(items);
        ASSERT_EQ(b.parts.size(), drawn.size());
        for (std::size_t k = 0; k < drawn.size(); ++k, ++pads) {
            Clipper2Lib::PathsD all = copperOf(drawn[k]);
            all.push_back({{-0.05, -0.05}, {0.05, -0.05}, {0.05, 0.05}, {-0.05, 0.05}});
            const Clipper2Lib::PathsD want = Clipper2Lib::Union(all, Clipper2Lib::FillRule::NonZero, kDecimals);
            double length = 0;
            for (const Clipper2Lib::PathD& path : want) length += Clipper2Lib::Length(path, true);
            const double apart = Clipper2Lib::Area(Clipper2Lib::Xor(pathsOf(b.parts[k].pads[0].polygons), want,
                                                                    Clipper2Lib::FillRule::NonZero, kDecimals));
            const bool same = apart <= 0.006 * length + 1e-3;
            differ += !same;
            EXPECT_TRUE(same) << "pad " << k << " of file " << file << ": " << apart << " mm2 apart\n" << drawn[k].text;
            if (!same) break;
        }
    }
    EXPECT_EQ(differ, 0) << "of " << pads;
}

TEST(KicadReaderCustom, CurvedEdgesHoldTheDrawnCopper) {
    // Circles filled and stroked, arcs of both forms and a round anchor: every point of the
    // drawn copper's edge lies in the copper read, and no corner of it stands farther past the
    // drawing than the chords' sagitta (corners on a circle of r / cos(pi / n)).
    struct Case {
        const char* primitive;
        bool roundAnchor;
        double cx, cy, r, width, a0, sweep; // the curve drawn, its sweep in degrees
        bool filled;
    };
    const Case cases[] = {
        {"(gr_circle (center 0 0.25) (end 0.5 0.25) (width 0) (fill yes))", false, 0, 0.25, 0.5, 0, 0, 360, true},
        {"(gr_circle (center 1 0) (end 3.7 0) (width 0.3))", false, 1, 0, 2.7, 0.3, 0, 360, false},
        {"(gr_circle (center 1 0) (end 1.04 0) (width 0.02))", false, 1, 0, 0.04, 0.02, 0, 360, false},
        {"(gr_circle (center -1 1) (end 0.2 1) (width 0.25) (fill solid))", false, -1, 1, 1.2, 0.25, 0, 360, true},
        {"(gr_arc (start 2 0) (mid 0 2) (end -2 0) (width 0.4))", false, 0, 0, 2, 0.4, 0, 180, false},
        {"(gr_arc (start 0 0) (end 3 0) (angle -120) (width 0.1))", false, 0, 0, 3, 0.1, 0, -120, false},
        {"", true, 0, 0, 0.6, 0, 0, 360, true},
    };
    for (const Case& c : cases) {
        const std::string pad =
            std::string("(footprint \"C\" (layer \"F.Cu\") (at 0 0) (property \"Reference\" \"P1\")\n") +
            "  (pad \"1\" smd custom (at 0 0) (size " + (c.roundAnchor ? "1.2 1.2" : "0.1 0.1") +
            ") (layers \"F.Cu\")\n    (options (anchor " + (c.roundAnchor ? "circle" : "rect") + ")) (primitives " +
            c.primitive + ")))\n";
        const Board b = readItems(pad);
        ASSERT_EQ(b.parts.size(), 1u) << c.primitive;
        const std::vector<Ring>& rings = b.parts[0].pads[0].polygons;
        auto held = [&](double x, double y) {
            return std::any_of(rings.begin(), rings.end(), [&](const Ring& r) {
                return AIGeom::insideOrNearEdge(r, Point{x, y}, 1e-7);
            });
        };
        const double half = c.width / 2, a0 = c.a0 * AIGeom::kPi / 180, sweep = c.sweep * AIGeom::kPi / 180;
        const bool whole = std::fabs(c.sweep) >= 360;
        // The drawing's distance from a point: the disc, or the band about the arc.
        auto away = [&](double x, double y) {
            const double d = std::hypot(x - c.cx, y - c.cy);
            if (c.filled && d <= c.r) return 0.0;
            double along = std::fabs(d - c.r);
            if (!whole) {
                double t = std::atan2(y - c.cy, x - c.cx) - a0;
                t = sweep > 0 ? std::fmod(t + 4 * AIGeom::kPi, 2 * AIGeom::kPi)
                              : -std::fmod(4 * AIGeom::kPi - t, 2 * AIGeom::kPi);
                if (std::fabs(t) > std::fabs(sweep))
                    along = std::min(
                        std::hypot(x - c.cx - c.r * std::cos(a0), y - c.cy - c.r * std::sin(a0)),
                        std::hypot(x - c.cx - c.r * std::cos(a0 + sweep), y - c.cy - c.r * std::sin(a0 + sweep)));
            }
            return std::max(0.0, along - half);
        };
        int missed = 0;
        for (int k = 0; k < 4096; ++k) {
            const double t = a0 + sweep * k / 4096;
            for (double side : {-1.0, 1.0}) {
                const double rr = c.r + side * half;
                if (rr > 0 && !(c.filled && side < 0) && !held(c.cx + rr * std::cos(t), c.cy + rr * std::sin(t)))
                    ++missed;
            }
            if (!whole) // the round ends
                for (double e : {a0, a0 + sweep}) {
                    const double u = 2 * AIGeom::kPi * k / 4096;
                    if (!held(c.cx + c.r * std::cos(e) + half * std::cos(u),
                              c.cy + c.r * std::sin(e) + half * std::sin(u)))
                        ++missed;
                }
        }
        EXPECT_EQ(missed, 0) << c.primitive;
        // Past the curve; and inside it, where a ring's inner side takes the chords' sagitta too.
        // Each side's vertices and the middles of its edges, where a side of chords strays most.
        double outside = 0, inside = 0;
        for (const Ring& r : rings)
            for (std::size_t k = 0; k < r.size(); ++k)
                for (const double u : {0.0, 0.5}) {
                    const Point &a = r[k], &b = r[(k + 1) % r.size()];
                    const double x = a.first + (b.first - a.first) * u, y = a.second + (b.second - a.second) * u;
                    if (!(std::max(std::fabs(x), std::fabs(y)) > 0.0501)) continue;
                    double& worst = std::hypot(x - c.cx, y - c.cy) < c.r ? inside : outside;
                    worst = std::max(worst, away(x, y));
                }
        EXPECT_LE(outside, 0.005 / std::cos(AIGeom::kPi / 8) + 1e-4) << c.primitive;
        EXPECT_GT(outside, 0) << c.primitive;
        EXPECT_LE(inside, 0.005 / std::cos(AIGeom::kPi / 8) + 1e-4) << c.primitive;
    }
}

TEST(KicadReaderCustom, ASolderJumperStandsNoFartherFromAViaThanItsCopper) {
    // Rounded pads of a solder jumper on the back, and a via beside the first: the gap
    // measured on the board read is no longer than the one between the drawn circles.
    const std::string pad = "(pad \"1\" smd custom (at -1.3 0) (size 1 0.5) (layers \"B.Cu\" \"B.Mask\") "
                            "(options (clearance outline) (anchor rect)) (primitives "
                            "(gr_circle (center 0 0.25) (end 0.5 0.25) (width 0) (fill yes)) "
                            "(gr_circle (center 0 -0.25) (end 0.5 -0.25) (width 0) (fill yes)) "
                            "(gr_poly (pts (xy 0 -0.75) (xy 0.55 -0.75) (xy 0.55 0.75) (xy 0 0.75)) (width 0) "
                            "(fill yes))))";
    const Board b =
        readItems("(footprint \"Jumper\" (layer \"B.Cu\") (at 72.39 127.889) (property \"Reference\" "
                  "\"JP1\")\n  " +
                  pad + ")\n(via (at 70.29 128.5994) (size 0.6) (drill 0.3) (layers \"F.Cu\" \"B.Cu\") (net 0))\n");
    ASSERT_EQ(b.vias.size(), 1u);
    ASSERT_EQ(b.parts.size(), 1u);
    AIGeom::Copper copper(0.5);
    copper.addBoard(b);
    const auto on = [&](int kind) {
        return std::find_if(copper.items.begin(), copper.items.end(),
                            [&](const AIGeom::Item& i) { return i.kind == kind && i.layer == 31; });
    };
    ASSERT_NE(on(AIGeom::Item::Via), copper.items.end());
    ASSERT_NE(on(AIGeom::Item::Pad), copper.items.end());
    const double gap = AIGeom::distance(on(AIGeom::Item::Via)->shape, on(AIGeom::Item::Pad)->shape);
    const double drawn = std::hypot(72.39 - 1.3 - 70.29, 127.889 + 0.25 - 128.5994) - 0.5 - 0.3;
    EXPECT_NEAR(drawn, 0.12302, 1e-5);
    EXPECT_LE(gap, drawn);
    EXPECT_GE(gap, drawn - 0.0055);
}

// Outlines a line of the sweep crosses many times one way round: zigzags whose teeth stand
// taller than their row, filled with no pen or a pen, their teeth up or across, and stars
// whose every side crosses nearly every other, as outlines or filled. Each reads as the
// reference draws it.
TEST(KicadReaderCustom, ZigzagsAndStarsReadAsDrawnWhicheverWayTheyTurn) {
    std::vector<Drawn> cases;
    for (const bool up : {true, false})
        for (const double width : {0.0, 0.5}) {
            Drawn d;
            for (int k = 0; k < 300; ++k) {
                const double along = -5 + 10.0 * k / 299, side = k % 2 ? 10 : -10;
                d.points.emplace_back(up ? along : side, up ? side : along);
            }
            d.closed = d.filled = true;
            d.width = width;
            cases.push_back(d);
        }
    for (const bool filled : {false, true}) {
        Drawn d;
        for (int k = 0; k < 101; ++k) {
            const double a = 2 * AIGeom::kPi * (k * 50 % 101) / 101.0;
            d.points.emplace_back(std::stod(num(5 * std::cos(a))), std::stod(num(5 * std::sin(a))));
        }
        d.closed = true;
        d.filled = filled;
        d.width = 0.5;
        cases.push_back(d);
    }
    for (std::size_t c = 0; c < cases.size(); ++c) {
        Drawn& d = cases[c];
        SCOPED_TRACE(c);
        d.text = "(gr_poly (pts";
        for (const auto& p : d.points) d.text += " (xy " + num(p.x) + " " + num(p.y) + ")";
        d.text += ") (width " + num(d.width) + ") (fill " + (d.filled ? "solid" : "none") + "))\n";
        std::string problem;
        const Board b = readItems(padOf(d.text), &problem);
        EXPECT_EQ(problem.find("past the"), std::string::npos) << problem;
        const Clipper2Lib::PathsD want = anchoredCopper({d});
        double length = 0;
        for (const Clipper2Lib::PathD& path : want) length += Clipper2Lib::Length(path, true);
        const double apart = Clipper2Lib::Area(
            Clipper2Lib::Xor(pathsOf(b.parts[0].pads[0].polygons), want, Clipper2Lib::FillRule::NonZero, kDecimals));
        EXPECT_LE(apart, 0.006 * length + 1e-3) << d.text.substr(0, 200);
    }
}

// A filled star of no pen whose sides cross each other millions of times costs its union more
// than a file of its size may take: the star is left out and named, the anchor read.
TEST(KicadReaderCustom, APrimitivePastTheWorkAFileCanTakeIsLeftOutAndNamed) {
    std::string star = "(gr_poly (pts";
    for (int k = 0; k < 4001; ++k) {
        const double a = 2 * AIGeom::kPi * (static_cast<long long>(k) * 2000 % 4001) / 4001.0;
        star += " (xy " + num(5 * std::cos(a)) + " " + num(5 * std::sin(a)) + ")";
    }
    std::string problem;
    const Board b = readItems(padOf(star + ") (width 0))\n"), &problem);
    EXPECT_NE(problem.find("1 custom pad primitive(s) past the work the file's net ties and custom pads can take are "
                           "not read"),
              std::string::npos)
        << problem;
    ASSERT_EQ(b.parts.size(), 1u);
    ASSERT_EQ(b.parts[0].pads[0].polygons.size(), 1u);
    EXPECT_NEAR(areaOf(b.parts[0].pads[0].polygons), 0.01, 1e-5); // the anchor alone
}

TEST(KicadReaderCustom, StrokedFilledBowTiesWithASpikeAreTheirFillAndTheirStroke) {
    // Bow-ties with a spike walked out and back, filled and stroked: the copper is the
    // polygon library's non-zero fill united with a round-ended bar along each side, with the
    // opening that union may leave (between the spike and the bow-tie's waist).
    auto check = [](const Drawn& d, const std::string& name) {
        std::string problem;
        const Board b = readItems(padOf(d.text), &problem);
        if (b.parts.size() != 1 || b.parts[0].pads.size() != 1) {
            ADD_FAILURE() << name << ": not one pad";
            return 0.0;
        }
        const Clipper2Lib::PathsD want = anchoredCopper({d});
        double length = 0;
        for (const Clipper2Lib::PathD& path : want) length += Clipper2Lib::Length(path, true);
        const Clipper2Lib::PathsD got = pathsOf(b.parts[0].pads[0].polygons);
        EXPECT_LE(Clipper2Lib::Area(Clipper2Lib::Xor(got, want, Clipper2Lib::FillRule::NonZero, kDecimals)),
                  0.006 * length + 1e-3)
            << name << "\n"
            << d.text;
        EXPECT_EQ(problem, "") << name << "\n" << d.text;
        return Clipper2Lib::Area(unitedOf(b.parts[0].pads[0].polygons));
    };
    Drawn d;
    for (const auto& [x, y] :
         std::vector<Point>{{0, 0}, {4.4589, 0.5874}, {0, 0}, {2.2714, 4.4275}, {4.7741, 0}, {0, 2.8416}})
        d.points.emplace_back(x, y);
    d.closed = d.filled = true;
    d.width = 0.719;
    d.text = "(gr_poly (pts (xy 0 0) (xy 4.4589 0.5874) (xy 0 0) (xy 2.2714 4.4275) (xy 4.7741 0) (xy 0 2.8416)) "
             "(width 0.719) (fill solid))\n";
    // Its union is 16.04 sq mm with an opening of 1.26 between the spike and the waist.
    EXPECT_NEAR(check(d, "the bow-tie of the report"), 16.04, 0.01);
    BvTest::Rng rng(8302);
    for (int k = 0; k < 200 && !testing::Test::HasFailure(); ++k) {
        Drawn r;
        auto at = [&] {
            return Clipper2Lib::PointD(std::stod(num(rng.uniform(0, 5))), std::stod(num(rng.uniform(0, 5))));
        };
        // Corners of a quadrilateral taken across: a bow-tie; the spike from one of them.
        Clipper2Lib::PointD a = at(), b = at(), c = at(), e = at();
        r.points = {a, c, b, e};
        const std::size_t from = static_cast<std::size_t>(rng.below(4));
        const Clipper2Lib::PointD spike = at(), back = r.points[from];
        r.points.insert(r.points.begin() + static_cast<std::ptrdiff_t>(from) + 1, {spike, back});
        r.closed = r.filled = true;
        r.width = std::stod(num(rng.uniform(0.05, 1.5)));
        r.text = "(gr_poly (pts";
        for (const auto& p : r.points) r.text += " (xy " + num(p.x) + " " + num(p.y) + ")";
        r.text += ") (width " + num(r.width) + ") (fill solid))\n";
        check(r, "bow-tie " + std::to_string(k));
    }
}

// Rings apart from the rest of the pad, a stroked circle and a stroked square each with an
// opening, beside a zigzag whose teeth make the sweep run one way or the other: each reads with
// its opening, as the reference draws it.
TEST(KicadReaderCustom, RingsApartReadTheirOuterSideWhicheverWayTheSweepRuns) {
    for (const bool up : {true, false}) {
        SCOPED_TRACE(up);
        std::vector<Drawn> drawn(3);
        Drawn& zigzag = drawn[0];
        for (int k = 0; k < 400; ++k) {
            const double along = 1 + 0.01 * k, side = k % 2 ? 10 : 0;
            zigzag.points.emplace_back(up ? along : side, up ? side : along);
        }
        zigzag.points.emplace_back(up ? 5 : -1, up ? -1 : 5);
        zigzag.points.emplace_back(up ? 1 : -1, up ? -1 : 1);
        zigzag.closed = zigzag.filled = true;
        drawn[0].text = "(gr_poly (pts";
        for (const auto& p : zigzag.points) drawn[0].text += " (xy " + num(p.x) + " " + num(p.y) + ")";
        drawn[0].text += ") (width 0) (fill solid))\n";
        Drawn& circle = drawn[1];
        for (int k = 0; k < 720; ++k)
            circle.points.emplace_back(20 + std::cos(AIGeom::kPi * k / 360), 20 + std::sin(AIGeom::kPi * k / 360));
        circle.closed = true;
        circle.width = 0.2;
        circle.text = "(gr_circle (center 20 20) (end 21 20) (width 0.2))\n";
        Drawn& square = drawn[2];
        square.points = {{-20, -20}, {-16, -20}, {-16, -17}, {-20, -17}};
        square.closed = true;
        square.width = 0.4;
        square.text = "(gr_rect (start -20 -20) (end -16 -17) (width 0.4))\n";
        std::string primitives;
        for (const Drawn& d : drawn) primitives += d.text;
        const Clipper2Lib::PathsD want = anchoredCopper(drawn);
        std::string problem;
        const Board b = readItems(padOf(primitives), &problem);
        ASSERT_EQ(b.parts.size(), 1u);
        const std::vector<Ring>& rings = b.parts[0].pads[0].polygons;
        const Clipper2Lib::PathsD got = unitedOf(rings);
        EXPECT_EQ(islands(got), islands(want));
        EXPECT_EQ(openings(got), 2);
        const double apart = Clipper2Lib::Area(Clipper2Lib::Xor(got, want, Clipper2Lib::FillRule::NonZero, kDecimals));
        EXPECT_LT(apart, 0.05);
        EXPECT_NEAR(areaOf(rings), Clipper2Lib::Area(want), 0.05);
        EXPECT_EQ(problem, "");
    }
}

namespace {

// A filled comb of no pen (BvTest::combCorners); `across` swaps x and y (the teeth to the
// right).
Drawn combOf(int teeth, double pitch, double width, double tall, bool across) {
    Drawn d;
    d.closed = d.filled = true;
    d.text = "(gr_poly (pts";
    for (const auto& [x, y] : BvTest::combCorners(teeth, pitch, width, tall)) {
        d.points.emplace_back(across ? y : x, across ? x : y);
        d.text += " (xy " + num(d.points.back().x) + " " + num(d.points.back().y) + ")";
    }
    d.text += ") (width 0) (fill solid))\n";
    return d;
}

} // namespace

// Two combs crossing each other leave an opening between every two teeth of each: their union
// reads with its openings, whichever way its sweep runs. Combs
// of 250 teeth each (250,000 crossings, 62,000 openings) are past the work a file of their size
// may take: the pad's primitives are left out and named, and the file's other pads read.
TEST(KicadReaderCustom, CrossingCombsReadAsTheirUnionOrPastTheWorkAreLeftOutAndNamed) {
    for (const double tall : {0.6, 2.0}) { // a square box; one wider than tall, united swapped
        SCOPED_TRACE(tall);
        const std::vector<Drawn> drawn{combOf(12, 0.05, 0.025, 0.6, false), combOf(12, 0.05, 0.025, tall, true)};
        const Clipper2Lib::PathsD want = anchoredCopper(drawn);
        Clipper2Lib::PathsD all = {{{-0.05, -0.05}, {0.05, -0.05}, {0.05, 0.05}, {-0.05, 0.05}}};
        for (const Drawn& d : drawn) {
            const Clipper2Lib::PathsD copper = copperOf(d);
            all.insert(all.end(), copper.begin(), copper.end());
        }
        ASSERT_GT(openings(want), 100);
        std::string problem;
        const Board b = readItems(padOf(drawn[0].text + drawn[1].text), &problem);
        ASSERT_EQ(b.parts.size(), 1u);
        const Clipper2Lib::PathsD got = unitedOf(b.parts[0].pads[0].polygons);
        EXPECT_EQ(islands(got), islands(want));
        EXPECT_EQ(openings(got), openings(want));
        EXPECT_LT(Clipper2Lib::Area(Clipper2Lib::Xor(got, want, Clipper2Lib::FillRule::NonZero, kDecimals)), 1e-6);
        EXPECT_EQ(problem, "");
    }
    std::string problem;
    const Board b = readItems(
        BvTest::crossingCombsPad(250) + padOf("(gr_rect (start 1 1) (end 2 2) (width 0) (fill solid))\n", 1), &problem);
    EXPECT_EQ(problem,
              "3 custom pad primitive(s) past the work the file's net ties and custom pads can take are not read");
    ASSERT_EQ(b.parts.size(), 2u);
    EXPECT_TRUE(b.parts[0].pads[0].polygons.empty());
    EXPECT_NEAR(areaOf(b.parts[1].pads[0].polygons), 1.01, 1e-5);
}

// Square frames nested 0.01 mm apart: a ray from each, to tell whether it lies in another's
// copper, crosses every frame round it. 10,000 of them are within the work a file of their
// size may take and read whole; of 20,000 those past it are left out and named. Each frame
// kept reads with its opening, or past the work left for it filled, and named.
TEST(KicadReaderCustom, NestedFramesPastTheWorkOfTheirNestingAreLeftOutAndNamed) {
    for (const int frames : {10000, 20000}) {
        SCOPED_TRACE(frames);
        std::string problem;
        const Board b = readItems(BvTest::nestedFramesPad(frames), &problem);
        const std::string said = " custom pad primitive(s) past the work the file's net ties and custom pads can take "
                                 "are not read";
        const std::size_t at = problem.find(said);
        int left = 0;
        if (frames == 10000) {
            EXPECT_EQ(problem, "");
        } else {
            ASSERT_NE(at, std::string::npos) << problem;
            EXPECT_EQ(problem.substr(at + said.size()), "");
            const std::size_t from = problem.rfind("; ", at);
            left = std::stoi(problem.substr(from == std::string::npos ? 0 : from + 2));
            EXPECT_GT(left, 0);
        }
        ASSERT_EQ(b.parts.size(), 1u);
        // Each frame kept in its two halves, left and right of its middle; the anchor's group (the
        // anchor and the frames it reaches) one piece or more.
        std::vector<int> halves(static_cast<std::size_t>(frames) + 1, 0);
        std::vector<double> area(halves.size(), 0);
        int pieces = 0, filled = 0;
        for (const Ring& ring : b.parts[0].pads[0].polygons) {
            AIGeom::Bounds box;
            for (const auto& [x, y] : ring) box.grow(x, y);
            const double half = (box.maxY - box.minY) / 2;
            const long k = std::lround((half - 0.001) / 0.01);
            ASSERT_TRUE(k >= 1 && k <= frames) << half;
            if (k <= 5) continue; // the anchor's group
            ++pieces;
            if (box.maxX - box.minX > 1.5 * half) { // whole, its opening filled
                ++filled;
                EXPECT_NEAR(std::fabs(AIGeom::ringArea(ring)), 4 * half * half, 1e-5) << k;
                halves[static_cast<std::size_t>(k)] += 2;
                continue;
            }
            ++halves[static_cast<std::size_t>(k)];
            area[static_cast<std::size_t>(k)] += std::fabs(AIGeom::ringArea(ring));
            EXPECT_NEAR(box.maxX - box.minX, half, 1e-6) << k;
        }
        EXPECT_GT(pieces, 200);
        int kept = 0;
        for (std::size_t k = 6; k < halves.size(); ++k) {
            if (halves[k] == 0) continue;
            ++kept;
            EXPECT_EQ(halves[k], 2) << k;
            // The frame's band, 8 s long and 0.002 mm wide, its opening no copper.
            const double band = 8 * 0.01 * static_cast<double>(k) * 0.002;
            if (area[k] > 0) EXPECT_NEAR(area[k], band, 0.01 * band) << k;
        }
        // Every frame but the anchor's group kept or named (those of a group past the work, the
        // anchor among them, named with it).
        EXPECT_GE(kept + left, frames - 5);
        EXPECT_LE(kept + left, frames + 1);
        // Those past the work left for their pieces are read filled, and said so.
        EXPECT_EQ(filled > 0, frames == 20000);
        if (filled > 0)
            EXPECT_NE(problem.find(std::to_string(filled) + " opening(s) inside custom pads are read filled"),
                      std::string::npos)
                << problem;
    }
}

// Pads and courtyards held to KiCad 6's own reading of the same files (kept beside them in
// place/data/pads as NAME.kicad.txt, JSON made by make_fixtures.py there): trapezoids, chamfered
// rectangles, custom pads with openings, ring courtyards, on either side and turned.

#include "place/kicad_board.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <clipper2/clipper.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "board/geom.h"
#include "board/text.h"
#include "support/golden.h"
#include "support/kicad_shapes.h"
#include "support/placer_boards.h"
#include "support/rng.h"

using AIPcbMetrics::Board;
using AIPcbMetrics::Pad;
using AIPcbMetrics::Part;
using Clipper2Lib::PathD;
using Clipper2Lib::PathsD;

namespace {

constexpr int kDecimals = 6;
// The copper of a pad may lie this far from KiCad's.
constexpr double kWithinMm = 0.01;
// A custom pad's stroked curves may lie up to twice as far as the 0.005 mm either reading's chords
// stray from them: this reader's inside an arc's centre line (an opening's edge then a little
// inside the opening), KiCad's inside the copper; and 0.5 um of the polygon library's rounding.
constexpr double kStrokedCurvesMm = 2 * 0.005 + 5e-4;

struct KicadPad {
    std::string ref, pad, kind, net; // kind: "trapezoid", "chamfered", "custom" or "other"
    double clearance = 0;
    PathsD copper; // the union of its outlines, KiCad's bridges into its holes closed
};

struct KicadReading {
    std::vector<KicadPad> pads;
    std::map<std::string, double> courtyards; // front or back area, by reference
};

KicadReading kicadReading(const std::string& name) {
    const nlohmann::json j = nlohmann::json::parse(BvTest::readFile(BvTest::testsPath("place/data/pads/" + name)));
    KicadReading r;
    for (const nlohmann::json& p : j["pads"]) {
        KicadPad pad{p["ref"], p["pad"], p["kind"], p["net"], p["clearance"], {}};
        PathsD outlines;
        for (const nlohmann::json& o : p["outlines"]) {
            PathD path;
            for (const nlohmann::json& q : o) path.emplace_back(q[0].get<double>(), q[1].get<double>());
            outlines.push_back(std::move(path));
        }
        pad.copper = Clipper2Lib::Union(outlines, Clipper2Lib::FillRule::NonZero, kDecimals);
        r.pads.push_back(std::move(pad));
    }
    for (const auto& [ref, sides] : j["courtyards"].items())
        r.courtyards[ref] = sides["front"].get<double>() + sides["back"].get<double>();
    return r;
}

// The copper of one shape: its core grown by its radius (round ends and joins within 0.1 um).
PathsD pathsOf(const AIGeom::Shape& s) {
    PathD core;
    bool open = false;
    if (s.kind == AIGeom::Shape::Circle) {
        core = {{s.a.x, s.a.y}};
        open = true;
    } else if (s.kind == AIGeom::Shape::Capsule) {
        core = {{s.a.x, s.a.y}, {s.b.x, s.b.y}};
        open = true;
    } else if (s.kind == AIGeom::Shape::Rect) {
        const AIGeom::Vec u{s.axis.x * s.half.x, s.axis.y * s.half.x}, v{-s.axis.y * s.half.y, s.axis.x * s.half.y};
        for (const auto& [i, j] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{1, 1}, std::pair{-1, 1}})
            core.emplace_back(s.centre.x + i * u.x + j * v.x, s.centre.y + i * u.y + j * v.y);
    } else {
        for (const AIGeom::Vec& p : s.points) core.emplace_back(p.x, p.y);
    }
    if (!(s.radius > 0)) return Clipper2Lib::Union({core}, Clipper2Lib::FillRule::NonZero, kDecimals);
    return Clipper2Lib::InflatePaths({core}, s.radius, Clipper2Lib::JoinType::Round,
                                     open ? Clipper2Lib::EndType::Round : Clipper2Lib::EndType::Polygon, 2.0, kDecimals,
                                     1e-7 * std::pow(10.0, kDecimals));
}

PathsD copperOf(const Part& part, const Pad& pad) {
    PathsD all;
    for (const AIGeom::Shape& s : AIGeom::padShapes(part, pad, part.layer)) {
        const PathsD p = pathsOf(s);
        all.insert(all.end(), p.begin(), p.end());
    }
    return Clipper2Lib::Union(all, Clipper2Lib::FillRule::NonZero, kDecimals);
}

// Whether every point of a lies within `by` of b (a little area past it, the library's
// rounding, aside).
bool heldWithin(const PathsD& a, const PathsD& b, double by) {
    const PathsD grown = Clipper2Lib::InflatePaths(b, by, Clipper2Lib::JoinType::Round, Clipper2Lib::EndType::Polygon,
                                                   2.0, kDecimals, 1e-5 * std::pow(10.0, kDecimals));
    return std::fabs(Clipper2Lib::Area(Clipper2Lib::Difference(a, grown, Clipper2Lib::FillRule::NonZero, kDecimals))) <
           1e-7;
}

// The Hausdorff distance of the two areas, to 0.1 um: the least distance by which each holds
// the other grown (2 mm where none up to that does).
double areaDistance(const PathsD& a, const PathsD& b) {
    auto both = [&](double by) { return heldWithin(a, b, by) && heldWithin(b, a, by); };
    double low = 0, high = 2;
    if (both(0)) return 0;
    if (!both(high)) return high;
    while (high - low > 1e-4) {
        const double mid = (low + high) / 2;
        (both(mid) ? high : low) = mid;
    }
    return high;
}

const Pad* padOf(const Board& b, const std::string& ref, const std::string& name, const Part** part) {
    for (const Part& p : b.parts)
        if (p.ref == ref)
            for (const Pad& pad : p.pads)
                if (pad.name == name) {
                    *part = &p;
                    return &pad;
                }
    return nullptr;
}

// The largest distance of the pads' copper from KiCad's, by the form KiCad reads them as; each
// pad is held to kWithinMm of it, a custom one to kStrokedCurvesMm, or to what `bounds` gives
// for "REF/PAD".
std::map<std::string, double> worstPads(const Board& b, const KicadReading& kicad, const std::string& label,
                                        const std::map<std::string, double>& bounds = {}) {
    std::map<std::string, double> worst;
    for (const KicadPad& k : kicad.pads) {
        const Part* part = nullptr;
        const Pad* pad = padOf(b, k.ref, k.pad, &part);
        if (!pad) {
            ADD_FAILURE() << label << ": " << k.ref << "/" << k.pad << " not read";
            continue;
        }
        const double d = areaDistance(copperOf(*part, *pad), k.copper);
        const auto bound = bounds.find(k.ref + "/" + k.pad);
        const double within = bound != bounds.end() ? bound->second : k.kind == "custom" ? kStrokedCurvesMm : kWithinMm;
        EXPECT_LE(d, within) << label << ": " << k.ref << "/" << k.pad << " (" << k.kind << ")";
        worst[k.kind] = std::max(worst[k.kind], d);
    }
    for (const auto& [kind, d] : worst)
        std::printf("%s: %s pads within %.4f mm of KiCad's copper\n", label.c_str(), kind.c_str(), d);
    return worst;
}

Board readFixture(const std::string& file, std::string& problem) {
    return AIChannelReuse::readKicadBoard(BvTest::readFile(BvTest::testsPath("place/data/pads/" + file)), problem);
}

} // namespace

TEST(KicadReaderPadShapes, TrapezoidsChamfersAndOpeningsAsKicadDrawsThem) {
    std::string problem;
    const Board b = readFixture("shapes.kicad_pcb", problem);
    EXPECT_EQ(problem, "");
    const KicadReading kicad = kicadReading("shapes.kicad.txt");
    ASSERT_GE(kicad.pads.size(), 30u);
    worstPads(b, kicad, "shapes");

    // The clearance of a pad without a net is a rule area round its copper as KiCad draws it:
    // within the clearance of it, and holding all of it grown by the clearance.
    int netless = 0;
    double worstArea = 0;
    for (const KicadPad& k : kicad.pads) {
        if (!k.net.empty() || !(k.clearance > 0)) continue;
        const Part* part = nullptr;
        ASSERT_TRUE(padOf(b, k.ref, k.pad, &part)) << k.ref << "/" << k.pad;
        ++netless;
        PathsD ours;
        for (const AIPcbMetrics::Board::Keepout& area : b.keepouts) {
            if (area.part != k.ref || area.layer != part->layer || area.ring.empty()) continue;
            PathD path;
            for (const auto& [x, y] : area.ring) path.emplace_back(x, y);
            ours.push_back(std::move(path));
        }
        ours = Clipper2Lib::Union(ours, Clipper2Lib::FillRule::NonZero, kDecimals);
        const PathsD grown = Clipper2Lib::InflatePaths(k.copper, k.clearance, Clipper2Lib::JoinType::Round,
                                                       Clipper2Lib::EndType::Polygon, 2.0, kDecimals, 0.1);
        const double d = areaDistance(ours, grown);
        EXPECT_LE(d, kWithinMm) << k.ref << "/" << k.pad;
        worstArea = std::max(worstArea, d);
    }
    EXPECT_EQ(netless, 3);
    std::printf("clearance areas of pads without a net within %.4f mm of KiCad's copper grown\n", worstArea);

    // Courtyards: a ring inside another is an opening of it, as KiCad reads it.
    for (const std::string ref : {"CY1", "CY2", "CY3", "CY4"}) {
        const auto at = std::find_if(b.parts.begin(), b.parts.end(), [&](const Part& p) { return p.ref == ref; });
        ASSERT_NE(at, b.parts.end()) << ref;
        PathsD rings;
        for (const AIPcbMetrics::Ring& ring : at->courtyardPolygons) {
            PathD path;
            for (const auto& [x, y] : ring) path.emplace_back(x, y);
            rings.push_back(std::move(path));
        }
        const PathsD area = Clipper2Lib::Union(rings, Clipper2Lib::FillRule::NonZero, kDecimals);
        double length = 0;
        for (const PathD& path : area)
            for (std::size_t i = 0; i < path.size(); ++i)
                length +=
                    std::hypot(path[(i + 1) % path.size()].x - path[i].x, path[(i + 1) % path.size()].y - path[i].y);
        // KiCad's circles stray up to about 0.02 mm inside: 0.01 mm along the outline on average.
        EXPECT_NEAR(Clipper2Lib::Area(area), kicad.courtyards.at(ref), kWithinMm * length) << ref;
        std::printf("%s courtyard %.4f mm2, KiCad's %.4f\n", ref.c_str(), Clipper2Lib::Area(area),
                    kicad.courtyards.at(ref));
    }
}

TEST(KicadReaderPadShapes, RandomPadsOfMixedShapesAsKicadDrawsThem) {
    std::string problem;
    const Board b = readFixture("random.kicad_pcb", problem);
    EXPECT_EQ(problem, "");
    const KicadReading kicad = kicadReading("random.kicad.txt");
    ASSERT_EQ(kicad.pads.size(), 240u);
    worstPads(b, kicad, "random");
}

TEST(KicadReaderPadShapes, TheDemoBoardsCustomPadsAsKicadDrawsThem) {
    const std::filesystem::path file =
        std::filesystem::path(BvTest::kDemoBoardFolder) / "custom_pads_test" / "custom_pads_test.kicad_pcb";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "kicad-demos is not installed (scripts/deps.sh installs it)";
    std::string problem;
    const Board b = AIChannelReuse::readKicadBoard(BvTest::readFile(file.string()), problem);
    const KicadReading kicad = kicadReading("custom_pads_test.kicad.txt");
    // KiCad 6 draws SW1/1's arcs (radius 10.1 mm, sweep 156.59999 degrees) over their sweep cut
    // down to a tenth of a degree, their ends 0.0176 mm short of the file's, which the reader keeps.
    worstPads(b, kicad, "custom_pads_test", {{"SW1/1", 0.0176 + kStrokedCurvesMm}});
}

namespace {

// A rectangle's corners, anticlockwise or not.
std::vector<std::pair<double, double>> corners(double x0, double y0, double x1, double y1, bool anticlockwise) {
    std::vector<std::pair<double, double>> c{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    if (!anticlockwise) std::reverse(c.begin(), c.end());
    return c;
}

std::string fixed(double v) { return AIText::fixed(v, 3); }

// The drawings of one rectangle on the front courtyard: a polygon, a rectangle or four lines,
// each line either way.
std::vector<std::string> drawn(const std::vector<std::pair<double, double>>& c, int form, BvTest::Rng& rng) {
    auto xy = [](const std::pair<double, double>& p) { return fixed(p.first) + " " + fixed(p.second); };
    const std::string layer = " (layer \"F.CrtYd\") (width 0.05))";
    if (form == 0) {
        std::string poly = "(fp_poly (pts";
        for (const auto& p : c) poly += " (xy " + xy(p) + ")";
        return {poly + ")" + layer};
    }
    if (form == 1) return {"(fp_rect (start " + xy(c[0]) + ") (end " + xy(c[2]) + ")" + layer};
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < 4; ++k) {
        const auto &a = c[k], &b = c[(k + 1) % 4];
        lines.push_back(rng.chance(0.5) ? "(fp_line (start " + xy(a) + ") (end " + xy(b) + ")" + layer
                                        : "(fp_line (start " + xy(b) + ") (end " + xy(a) + ")" + layer);
    }
    return lines;
}

} // namespace

TEST(KicadReaderPadShapes, CourtyardRingsInsideOthersAreOpeningsInEveryOrder) {
    // A rectangle with up to two openings, an island in the first: each ring drawn as a
    // polygon either way round, a rectangle or four lines, in 8 orders. The courtyard is the
    // even-odd fill of the rings (KiCad's reading of the fixture's CY2 to CY4 above).
    BvTest::Rng rng(96);
    for (int c = 0; c < 40; ++c) {
        const double a = std::round(rng.uniform(2, 5) * 1000) / 1000, b = std::round(rng.uniform(2, 5) * 1000) / 1000;
        auto at = [&](double lo, double hi) { return std::round(rng.uniform(lo, hi) * 1000) / 1000; };
        std::vector<std::vector<std::pair<double, double>>> rings{corners(-a, -b, a, b, rng.chance(0.5))};
        double want = 4 * a * b;
        const int holes = rng.below(3);
        for (int h = 0; h < holes; ++h) {
            const double x0 = h == 0 ? at(-a + 0.1, -a + 0.8) : at(0.1, 0.4),
                         x1 = h == 0 ? at(-0.9, -0.1) : at(a - 0.8, a - 0.1);
            const double y0 = at(-b + 0.1, -0.2), y1 = at(0.2, b - 0.1);
            rings.push_back(corners(x0, y0, x1, y1, rng.chance(0.5)));
            want -= (x1 - x0) * (y1 - y0);
            if (h == 0 && x1 - x0 > 0.3 && rng.chance(0.5)) { // an island in the opening
                const double m = 0.1;
                rings.push_back(corners(x0 + m, y0 + m, x1 - m, y1 - m, rng.chance(0.5)));
                want += (x1 - x0 - 2 * m) * (y1 - y0 - 2 * m);
            }
        }
        std::vector<std::string> items;
        for (const auto& r : rings) {
            const std::vector<std::string> d = drawn(r, rng.below(3), rng);
            items.insert(items.end(), d.begin(), d.end());
        }
        for (int order = 0; order < 8; ++order) {
            for (std::size_t k = items.size(); k > 1; --k)
                std::swap(items[k - 1], items[static_cast<std::size_t>(rng.below(static_cast<int>(k)))]);
            std::string text = "(kicad_pcb (footprint \"C\" (layer \"F.Cu\") (at 10 10) (fp_text reference \"U1\")\n"
                               "(pad \"1\" smd rect (at 0 0) (size 0.01 0.01) (layers \"F.Cu\"))\n";
            for (const std::string& item : items) text += item + "\n";
            std::string problem;
            const Board board = AIChannelReuse::readKicadBoard(text + "))\n", problem);
            ASSERT_EQ(board.parts.size(), 1u);
            const Part& p = board.parts[0];
            ASSERT_TRUE(p.hasCourtyard);
            double area = (p.courtyardX2 - p.courtyardX1) * (p.courtyardY2 - p.courtyardY1);
            if (!p.courtyardPolygons.empty()) {
                PathsD paths;
                for (const AIPcbMetrics::Ring& ring : p.courtyardPolygons) {
                    PathD path;
                    for (const auto& [x, y] : ring) path.emplace_back(x, y);
                    paths.push_back(std::move(path));
                }
                area = Clipper2Lib::Area(Clipper2Lib::Union(paths, Clipper2Lib::FillRule::NonZero, kDecimals));
            }
            EXPECT_NEAR(area, want, 1e-3) << "case " << c << ", order " << order << ":\n" << text; // the 1e-5 mm grid
            EXPECT_EQ(problem, "") << "case " << c << ", order " << order;
        }
    }
}

TEST(KicadReaderPadShapes, ChamferedPadsAndCourtyardOpeningsPastTheBudgetsAreNamed) {
    // Chamfered pads 400 mm square take about 450 points each: those past the points the file's
    // pads may take are read as their rounded rectangle, which holds them.
    std::string problem;
    const Board pads = AIChannelReuse::readKicadBoard("(kicad_pcb " + BvTest::chamferedPads(2000) + ")", problem);
    ASSERT_EQ(pads.parts.size(), 1u);
    const std::vector<Pad>& read = pads.parts[0].pads;
    ASSERT_EQ(read.size(), 2000u);
    const auto rounded = std::count_if(read.begin(), read.end(), [](const Pad& p) { return p.shape == "roundrect"; });
    EXPECT_GT(rounded, 0);
    EXPECT_EQ(read.front().shape, "custom");
    EXPECT_EQ(read.back().shape, "roundrect");
    EXPECT_EQ(read.back().roundness, 0.5);
    EXPECT_EQ(problem, std::to_string(rounded) +
                           " chamfered pad(s) past the points the file's pads can take are read as their rounded "
                           "rectangle");
    // A trapezoid leaning past what a board can hold is not read, and named; its neighbour is.
    const Board far = AIChannelReuse::readKicadBoard(
        R"((kicad_pcb (footprint "T" (layer "F.Cu") (at 10 10) (fp_text reference "U1")
          (pad "1" smd trapezoid (at 0 0) (size 2 1) (rect_delta 1e12 0) (layers "F.Cu"))
          (pad "2" smd trapezoid (at 3 0) (size 2 1) (rect_delta 0 0.5) (layers "F.Cu")))))",
        problem);
    ASSERT_EQ(far.parts.size(), 1u);
    ASSERT_EQ(far.parts[0].pads.size(), 1u);
    EXPECT_EQ(far.parts[0].pads[0].name, "2");
    EXPECT_EQ(problem.rfind("1 pad(s) past the ", 0), 0u) << problem;
    // 400 frames nested in a courtyard: their fill is past the work, read with its openings filled.
    const Board court = AIChannelReuse::readKicadBoard("(kicad_pcb " + BvTest::nestedCourtyard(400) + ")", problem);
    ASSERT_EQ(court.parts.size(), 1u);
    EXPECT_EQ(court.parts[0].courtyardPolygons.size(), 400u);
    EXPECT_EQ(
        problem,
        "1 part(s) whose courtyard has openings past the work the file's shapes can take are read with them filled");
}

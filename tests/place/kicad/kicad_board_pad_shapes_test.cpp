// Pads and courtyards held to KiCad 6's own reading of the same files (kept beside them in
// place/data/pads as NAME.kicad.txt, JSON made by make_fixtures.py there): trapezoids, chamfered
// rectangles, custom pads with openings, ring courtyards, on either side and turned; and the
// copper KiCad 9's pad stacks give each layer, held to the file's own geometry.

#include "place/kicad_board.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <clipper2/clipper.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "board/geom.h"
#include "board/text.h"
#include "support/edge_pieces.h"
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

KicadReading kicadReading(const std::string& name, const std::string& folder = "pads") {
    const nlohmann::json j =
        nlohmann::json::parse(BvTest::readFile(BvTest::testsPath("place/data/" + folder + "/" + name)));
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
    if (both(0)) return 0;
    // Upwards from 1 um, then halved: an opening grown past its own size can leave the
    // library's offset with loops that hold nothing, so a distance is tried only where the
    // ones below it fail.
    double low = 0, high = 1e-3;
    for (; !both(high); high *= 2) {
        low = high;
        if (high >= 2) return 2;
    }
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

Board readFixture(const std::string& file, std::string& problem, const std::string& folder = "pads") {
    return AIChannelReuse::readKicadBoard(BvTest::readFile(BvTest::testsPath("place/data/" + folder + "/" + file)),
                                          problem);
}

// The clearance of a pad without a net is a rule area round its copper as KiCad draws it:
// within `within` of it grown by the clearance, and holding all of it. The count of such pads
// (one a part at most).
int expectClearanceAreas(const Board& b, const KicadReading& kicad, const std::string& label, double within) {
    int netless = 0;
    double worstArea = 0;
    for (const KicadPad& k : kicad.pads) {
        if (!k.net.empty() || !(k.clearance > 0)) continue;
        const Part* part = nullptr;
        if (!padOf(b, k.ref, k.pad, &part)) {
            ADD_FAILURE() << label << ": " << k.ref << "/" << k.pad << " not read";
            continue;
        }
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
        EXPECT_LE(d, within) << label << ": " << k.ref << "/" << k.pad;
        worstArea = std::max(worstArea, d);
    }
    std::printf("%s: clearance areas of pads without a net within %.4f mm of KiCad's copper grown\n", label.c_str(),
                worstArea);
    return netless;
}

// The part's courtyard (a ring inside another an opening of it, as KiCad reads it) of KiCad's
// area, within `along` mm along its outline on average.
void expectCourtyard(const Board& b, const KicadReading& kicad, const std::string& ref, double along) {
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
            length += std::hypot(path[(i + 1) % path.size()].x - path[i].x, path[(i + 1) % path.size()].y - path[i].y);
    EXPECT_NEAR(Clipper2Lib::Area(area), kicad.courtyards.at(ref), along * length) << ref;
    std::printf("%s courtyard %.4f mm2, KiCad's %.4f\n", ref.c_str(), Clipper2Lib::Area(area),
                kicad.courtyards.at(ref));
}

} // namespace

TEST(KicadReaderPadShapes, TrapezoidsChamfersAndOpeningsAsKicadDrawsThem) {
    std::string problem;
    const Board b = readFixture("shapes.kicad_pcb", problem);
    EXPECT_EQ(problem, "");
    const KicadReading kicad = kicadReading("shapes.kicad.txt");
    ASSERT_GE(kicad.pads.size(), 30u);
    worstPads(b, kicad, "shapes");

    EXPECT_EQ(expectClearanceAreas(b, kicad, "shapes", kWithinMm), 3);

    // Courtyards: a ring inside another is an opening of it. KiCad's circles stray up to about
    // 0.02 mm inside: 0.01 mm along the outline on average.
    for (const std::string ref : {"CY1", "CY2", "CY3", "CY4"}) expectCourtyard(b, kicad, ref, kWithinMm);
}

TEST(KicadReaderPadShapes, RandomPadsOfMixedShapesAsKicadDrawsThem) {
    std::string problem;
    const Board b = readFixture("random.kicad_pcb", problem);
    EXPECT_EQ(problem, "");
    const KicadReading kicad = kicadReading("random.kicad.txt");
    ASSERT_EQ(kicad.pads.size(), 240u);
    worstPads(b, kicad, "random");
}

TEST(KicadReaderPadShapes, PrimitivesOfNoPenAsKicadDrawsThem) {
    // Lines, arcs and curves of width 0, of none or below 0, and outlines left unfilled, drawn
    // 0.1 mm wide; circles and rectangles of width 0 naming no fill, and polygons, filled; turned
    // and on the back, and the clearance of a pad without a net grown from that copper.
    std::string problem;
    const Board b = readFixture("pens.kicad_pcb", problem);
    EXPECT_EQ(problem, "");
    const KicadReading kicad = kicadReading("pens.kicad.txt");
    ASSERT_EQ(kicad.pads.size(), 20u);
    worstPads(b, kicad, "pens");
    // The clearance area's round joins lie 0.005 mm farther out (so that no chord comes nearer).
    EXPECT_EQ(expectClearanceAreas(b, kicad, "pens", kStrokedCurvesMm + 0.005), 1);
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

namespace {

// The items of a four-layer KiCad 9 board whose pads and vias carry pad stacks, one a line:
// a trapezoid, a chamfered rectangle and a custom pad larger on the inner layers, a round pad
// smaller inside and square on the back, a square pad whose stack (custom mode) gives each
// layer its own form, one of them off the hole, in a footprint turned a quarter; two vias of
// their own sizes inside and on the back.
std::vector<std::string> stackItems() {
    return {
        "(layers (0 \"F.Cu\" signal) (4 \"In1.Cu\" signal) (6 \"In2.Cu\" signal) (2 \"B.Cu\" signal) (25 "
        "\"Edge.Cuts\" user))\n",
        "(net 0 \"\") (net 1 \"A\") (net 2 \"B\")\n",
        "(gr_rect (start 0 0) (end 50 30) (stroke (width 0.1) (type default)) (fill none) (layer \"Edge.Cuts\"))\n",
        "(footprint \"t\" (layer \"F.Cu\") (at 20 8 90) (property \"Reference\" \"T1\") (pad \"1\" thru_hole trapezoid "
        "(at 0 0 90) (size 1.6 1.6) (drill 0.8) (layers \"*.Cu\" \"*.Mask\") (rect_delta 0.4 0) (padstack (mode "
        "front_inner_back) (layer \"Inner\" (shape trapezoid) (size 2.6 2.6) (rect_delta 0.4 0)) (layer \"B.Cu\" "
        "(shape trapezoid) (size 1.6 1.6) (rect_delta 0.4 0))) (net 1 \"A\")))\n",
        "(footprint \"c\" (layer \"F.Cu\") (at 30 8) (property \"Reference\" \"C1\") (pad \"1\" thru_hole roundrect "
        "(at 0 0) (size 2 1.2) (drill 0.6) (layers \"*.Cu\") (roundrect_rratio 0) (chamfer_ratio 0.25) (chamfer "
        "top_left bottom_right) (padstack (mode front_inner_back) (layer \"Inner\" (shape roundrect) (size 3 2) "
        "(roundrect_rratio 0) (chamfer_ratio 0.25) (chamfer top_left bottom_right)) (layer \"B.Cu\" (shape "
        "roundrect) (size 2 1.2) (roundrect_rratio 0) (chamfer_ratio 0.25) (chamfer top_left bottom_right))) (net 1 "
        "\"A\")))\n",
        "(footprint \"k\" (layer \"F.Cu\") (at 20 20) (property \"Reference\" \"K1\") (pad \"1\" thru_hole custom (at "
        "0 0) (size 1.6 1.6) (drill 0.8) (layers \"*.Cu\") (options (clearance outline) (anchor circle)) "
        "(primitives (gr_poly (pts (xy 0 -0.3) (xy 1.6 -0.3) (xy 1.6 0.3) (xy 0 0.3)) (width 0) (fill yes))) "
        "(padstack (mode front_inner_back) (layer \"Inner\" (shape custom) (size 2.6 2.6) (options (clearance "
        "outline) (anchor circle)) (primitives (gr_poly (pts (xy 0 -0.3) (xy 2.2 -0.3) (xy 2.2 0.3) (xy 0 0.3)) "
        "(width 0) (fill yes)))) (layer \"B.Cu\" (shape custom) (size 1.6 1.6) (options (clearance outline) (anchor "
        "circle)) (primitives (gr_poly (pts (xy 0 -0.3) (xy 1.6 -0.3) (xy 1.6 0.3) (xy 0 0.3)) (width 0) (fill "
        "yes))))) (net 2 \"B\")))\n",
        "(footprint \"r\" (layer \"F.Cu\") (at 8 14) (property \"Reference\" \"R1\") (pad \"1\" thru_hole circle (at 0 "
        "0) (size 1.6 1.6) (drill 0.8) (layers \"*.Cu\") (padstack (mode front_inner_back) (layer \"Inner\" (shape "
        "circle) (size 0.9 0.9)) (layer \"B.Cu\" (shape rect) (size 2.4 2.4))) (net 1 \"A\")))\n",
        "(footprint \"o\" (layer \"F.Cu\") (at 30 20 90) (property \"Reference\" \"O1\") (pad \"1\" thru_hole rect (at "
        "0 0 90) (size 1 1) (drill 0.4) (layers \"*.Cu\") (padstack (mode custom) (layer \"In1.Cu\" (shape oval) "
        "(size 2 1) (offset 0.5 0)) (layer \"In2.Cu\" (shape rect) (size 1 1)) (layer \"B.Cu\" (shape circle) (size "
        "1.2 1.2))) (net 2 \"B\")))\n",
        "(via (at 15 10.75) (size 0.5) (drill 0.3) (layers \"F.Cu\" \"B.Cu\") (padstack (mode front_inner_back) "
        "(layer \"Inner\" (size 1.4)) (layer \"B.Cu\" (size 0.5))) (net 2))\n",
        "(via (at 40 10) (size 0.6) (drill 0.3) (layers \"F.Cu\" \"B.Cu\") (padstack (mode custom) (layer \"In1.Cu\" "
        "(size 0.8)) (layer \"In2.Cu\" (size 1)) (layer \"B.Cu\" (size 0.7))) (net 2))\n",
    };
}

// The stack fixture's copper as the file states it, apart from the reader: each pad's outline
// on each layer in its own axes, placed by KiCad's turn of a footprint point (u, v) at angle a,
// (x + u cos a + v sin a, y - u sin a + v cos a).
struct StackCopper {
    std::string ref;
    int layer;
    PathsD copper;
};

std::vector<StackCopper> stackCopper() {
    const double kPi = 3.14159265358979323846;
    struct At {
        double x, y, a;
    };
    auto placed = [&](const At& at, PathD local) {
        const double c = std::cos(at.a * kPi / 180), s = std::sin(at.a * kPi / 180);
        for (Clipper2Lib::PointD& p : local) p = {at.x + p.x * c + p.y * s, at.y - p.x * s + p.y * c};
        return local;
    };
    auto disc = [&](double cx, double cy, double d) {
        PathD p;
        for (int k = 0; k < 720; ++k)
            p.emplace_back(cx + d / 2 * std::cos(2 * kPi * k / 720), cy + d / 2 * std::sin(2 * kPi * k / 720));
        return p;
    };
    auto box = [](double x0, double y0, double x1, double y1) { return PathD{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; };
    // KiCad's trapezoid: the rectangle's left side longer by the lean's x, its top wider by its y.
    auto trapezoid = [](double w, double h, double dx, double dy) {
        const double hx = w / 2, hy = h / 2, ex = dx / 2, ey = dy / 2;
        return PathD{{-hx - ey, hy + ex}, {-hx + ey, -hy - ex}, {hx - ey, -hy + ex}, {hx + ey, hy - ex}};
    };
    // The rectangle with its top-left and bottom-right corners cut by `cut` along each side.
    auto chamfered = [](double w, double h, double cut) {
        const double hx = w / 2, hy = h / 2;
        return PathD{{-hx + cut, -hy}, {hx, -hy}, {hx, hy - cut}, {hx - cut, hy}, {-hx, hy}, {-hx, -hy + cut}};
    };
    auto custom = [&](double anchor, double reach) {
        return Clipper2Lib::Union({disc(0, 0, anchor), box(0, -0.3, reach, 0.3)}, Clipper2Lib::FillRule::NonZero,
                                  kDecimals);
    };
    auto oval = [&](double cx, double w, double h) { // along x, centred at (cx, 0)
        return Clipper2Lib::Union({box(cx - (w - h) / 2, -h / 2, cx + (w - h) / 2, h / 2), disc(cx - (w - h) / 2, 0, h),
                                   disc(cx + (w - h) / 2, 0, h)},
                                  Clipper2Lib::FillRule::NonZero, kDecimals);
    };
    auto one = [&](const At& at, PathD local) { return PathsD{placed(at, std::move(local))}; };
    auto many = [&](const At& at, PathsD local) {
        for (PathD& p : local) p = placed(at, p);
        return local;
    };
    const At t{20, 8, 90}, c{30, 8, 0}, k{20, 20, 0}, r{8, 14, 0}, o{30, 20, 90};
    std::vector<StackCopper> out;
    for (const int inner : {1, 2}) {
        out.push_back({"T1", inner, one(t, trapezoid(2.6, 2.6, 0.4, 0))});
        out.push_back({"C1", inner, one(c, chamfered(3, 2, 0.5))});
        out.push_back({"K1", inner, many(k, custom(2.6, 2.2))});
        out.push_back({"R1", inner, one(r, disc(0, 0, 0.9))});
    }
    for (const int outer : {0, 31}) {
        out.push_back({"T1", outer, one(t, trapezoid(1.6, 1.6, 0.4, 0))});
        out.push_back({"C1", outer, one(c, chamfered(2, 1.2, 0.3))});
        out.push_back({"K1", outer, many(k, custom(1.6, 1.6))});
    }
    out.push_back({"R1", 0, one(r, disc(0, 0, 1.6))});
    out.push_back({"R1", 31, one(r, box(-1.2, -1.2, 1.2, 1.2))});
    out.push_back({"O1", 0, one(o, box(-0.5, -0.5, 0.5, 0.5))});
    out.push_back({"O1", 1, many(o, oval(0.5, 2, 1))});
    out.push_back({"O1", 2, one(o, box(-0.5, -0.5, 0.5, 0.5))});
    out.push_back({"O1", 31, one(o, disc(0, 0, 1.2))});
    return out;
}

PathsD layerCopper(const Part& part, const Pad& pad, int layer) {
    PathsD all;
    for (const AIGeom::Shape& s : AIGeom::padShapes(part, pad, layer)) {
        const PathsD p = pathsOf(s);
        all.insert(all.end(), p.begin(), p.end());
    }
    return Clipper2Lib::Union(all, Clipper2Lib::FillRule::NonZero, kDecimals);
}

} // namespace

// Each layer's copper as the pad stack gives it (KiCad 9's front_inner_back and custom modes):
// read by the reader, through the pads' shapes by layer and the copper index's via items, held
// to the file's own geometry above, in 8 shuffled orders of the file's items; nothing named.
TEST(KicadReaderPadShapes, PadStacksGiveEachLayerItsOwnCopperInEveryOrder) {
    const std::vector<StackCopper> want = stackCopper();
    // The vias' diameters on F.Cu, In1.Cu, In2.Cu and B.Cu.
    const std::vector<std::pair<AIGeom::Vec, std::vector<double>>> vias = {{{15, 10.75}, {0.5, 1.4, 1.4, 0.5}},
                                                                           {{40, 10}, {0.6, 0.8, 1, 0.7}}};
    BvTest::Rng rng(101);
    for (int order = 0; order < 8; ++order) {
        std::vector<std::string> items = stackItems();
        BvTest::shuffleItems(items, rng);
        std::string text = "(kicad_pcb (version 20241229) (generator \"pcbnew\") (generator_version \"9.0\")\n";
        for (const std::string& item : items) text += item;
        std::string problem;
        const Board b = AIChannelReuse::readKicadBoard(text + ")\n", problem);
        EXPECT_EQ(problem, "") << order;
        ASSERT_EQ(b.copperLayers, 4);
        for (const StackCopper& w : want) {
            const Part* part = nullptr;
            const Pad* pad = padOf(b, w.ref, "1", &part);
            ASSERT_TRUE(pad) << w.ref;
            EXPECT_LE(areaDistance(layerCopper(*part, *pad, w.layer), w.copper), 0.006)
                << "order " << order << ", " << w.ref << " on layer " << w.layer;
        }
        AIGeom::Copper index(0.5);
        index.addBoard(b);
        for (const auto& [at, sizes] : vias) {
            int found = 0;
            for (const AIGeom::Item& item : index.items) {
                if (item.kind != AIGeom::Item::Via || item.shape.a.x != at.x || item.shape.a.y != at.y) continue;
                const int slot = item.layer == 31 ? 3 : item.layer;
                EXPECT_NEAR(2 * item.shape.radius, sizes[slot], 1e-9)
                    << "order " << order << ", via at " << at.x << " on layer " << item.layer;
                ++found;
            }
            EXPECT_EQ(found, 4) << at.x;
        }
    }
}

// A custom pad of 20,000 points whose stack gives the inner layers of a 32-layer board copper
// of their own: one entry for every inner layer, each of the 30 with that copper, none
// dropped or named, the copper held once whatever the count of layers.
TEST(KicadReaderPadShapes, AStacksInnerCopperIsEveryInnerLayersOnce) {
    std::string layers = "(layers (0 \"F.Cu\" signal)";
    for (int k = 1; k <= 30; ++k) layers += " (" + std::to_string(k) + " \"In" + std::to_string(k) + ".Cu\" signal)";
    layers += " (31 \"B.Cu\" signal))\n";
    // A saw along x: 10,000 teeth 0.1 mm apart, 1 mm tall, on a band 0.5 mm wide.
    auto saw = [](double tall) {
        std::string pts;
        for (int k = 0; k < 10000; ++k)
            pts += "(xy " + AIText::fixed(k * 0.1, 2) + " 0) (xy " + AIText::fixed(k * 0.1 + 0.05, 3) + " " +
                   AIText::fixed(-tall, 1) + ") ";
        return "(primitives (gr_poly (pts " + pts + "(xy 1000 0.5) (xy 0 0.5)) (width 0) (fill yes)))";
    };
    const std::string text =
        "(kicad_pcb (version 20241229) (generator \"pcbnew\") (generator_version \"9.0\")\n" + layers +
        "(footprint \"k\" (layer \"F.Cu\") (at 0 0) (property \"Reference\" \"K1\") (pad \"1\" "
        "thru_hole custom (at 0 0) (size 0.2 0.2) (drill 0.1) (layers \"*.Cu\") " +
        saw(1) + " (padstack (mode front_inner_back) (layer \"Inner\" (shape custom) (size 0.2 0.2) " + saw(2) +
        ")) (net 1 \"A\")))\n)\n";
    std::string problem;
    const Board b = AIChannelReuse::readKicadBoard(text, problem);
    EXPECT_EQ(problem, "");
    ASSERT_EQ(b.parts.size(), 1u);
    ASSERT_EQ(b.parts[0].pads.size(), 1u);
    const Part& part = b.parts[0];
    const Pad& pad = part.pads[0];
    EXPECT_EQ(pad.layerSizes.size(), 1u);
    // The teeth reach 1 mm up on the outer layers, 2 mm on every inner one.
    for (int layer = 0; layer < 32; ++layer) {
        double top = 0;
        std::size_t points = 0;
        for (const AIGeom::Shape& s : AIGeom::padShapes(part, pad, layer)) {
            top = std::min(top, s.bounds().minY);
            points += s.points.size();
        }
        EXPECT_NEAR(top, layer == 0 || layer == 31 ? -1 : -2, 1e-9) << layer;
        EXPECT_GE(points, 20002u) << layer;
    }
}

// A stack's lists read alike in every order: a layer's own list (In2.Cu) over the one for every
// inner layer (Inner) wherever either stands, for a pad and a via alike.
TEST(KicadReaderPadShapes, AStacksListsReadAlikeInEveryOrder) {
    BvTest::Rng rng(7);
    for (int order = 0; order < 8; ++order) {
        std::vector<std::string> pad = {"(layer \"Inner\" (shape circle) (size 2 2))",
                                        "(layer \"In2.Cu\" (shape rect) (size 1.2 1.2))",
                                        "(layer \"B.Cu\" (shape oval) (size 2 1))"};
        std::vector<std::string> via = {"(layer \"Inner\" (size 1.4))", "(layer \"In2.Cu\" (size 0.9))",
                                        "(layer \"B.Cu\" (size 0.7))"};
        BvTest::shuffleItems(pad, rng);
        BvTest::shuffleItems(via, rng);
        std::string text = "(kicad_pcb (version 20241229) (generator \"pcbnew\")\n(layers (0 \"F.Cu\" signal) (4 "
                           "\"In1.Cu\" signal) (6 \"In2.Cu\" signal) (2 \"B.Cu\" signal))\n(footprint \"s\" (layer "
                           "\"F.Cu\") (at 10 10) (property \"Reference\" \"S1\") (pad \"1\" thru_hole rect (at 0 0) "
                           "(size 1 1) (drill 0.4) (layers \"*.Cu\") (padstack (mode custom) ";
        for (const std::string& l : pad) text += l;
        text += ") (net 1 \"A\")))\n(via (at 20 10) (size 0.5) (drill 0.3) (layers \"F.Cu\" \"B.Cu\") (padstack (mode "
                "custom) ";
        for (const std::string& l : via) text += l;
        text += ") (net 1))\n)\n";
        std::string problem;
        const Board b = AIChannelReuse::readKicadBoard(text, problem);
        ASSERT_EQ(b.parts.size(), 1u);
        ASSERT_EQ(b.parts[0].pads.size(), 1u);
        ASSERT_EQ(b.vias.size(), 1u);
        // Layer, box width and height of the pad's copper there, the via's diameter there.
        const std::vector<std::tuple<int, double, double, double>> want = {
            {0, 1, 1, 0.5}, {1, 2, 2, 1.4}, {2, 1.2, 1.2, 0.9}, {31, 2, 1, 0.7}};
        for (const auto& [layer, w, h, d] : want) {
            AIGeom::Bounds box;
            for (const AIGeom::Shape& s : AIGeom::padShapes(b.parts[0], b.parts[0].pads[0], layer))
                box.grow(s.bounds());
            EXPECT_NEAR(box.maxX - box.minX, w, 1e-9) << "order " << order << ", layer " << layer;
            EXPECT_NEAR(box.maxY - box.minY, h, 1e-9) << "order " << order << ", layer " << layer;
            EXPECT_EQ(AIPcbMetrics::viaSize(b.vias[0], layer), d) << "order " << order << ", layer " << layer;
        }
    }
}

TEST(KicadReaderPadShapes, CustomPadCurvesAsKicadDrawsThem) {
    // Custom pads whose primitives are curves (with lines at times): a hand pad and 80 random
    // ones of rectangle or circle anchors, turned and on either side, some without a net and
    // with a clearance of their own. Held to KiCad's reading of the same pads with each curve cut
    // into 128: KiCad's chords of a whole curve in a pad stray from it by up to about a quarter
    // of the stroke's width. Before, every curve was left out, nothing named, and the clearance
    // areas grown from the rest.
    std::string problem;
    const Board b = readFixture("pads.kicad_pcb", problem, "curves");
    EXPECT_EQ(problem, "");
    const KicadReading kicad = kicadReading("pads.kicad.txt", "curves");
    ASSERT_EQ(kicad.pads.size(), 81u);
    worstPads(b, kicad, "curves");
    // The clearance areas' round joins lie 0.005 mm farther out (so that no chord comes nearer).
    EXPECT_EQ(expectClearanceAreas(b, kicad, "curves", kStrokedCurvesMm + 0.005), 8);
}

TEST(KicadReaderPadShapes, CourtyardsWithCurvedSidesAsKicadDrawsThem) {
    // Rectangles with a side bulging out or an S, on either side and turned, one with an opening
    // of two curves. Before, each read as its box and named as never closing.
    std::string problem;
    const Board b = readFixture("courtyard.kicad_pcb", problem, "curves");
    EXPECT_EQ(problem, "");
    const KicadReading kicad = kicadReading("courtyard.kicad.txt", "curves");
    for (const std::string ref : {"C1", "C2", "C3", "C4", "C5"}) expectCourtyard(b, kicad, ref, 0.005);
}

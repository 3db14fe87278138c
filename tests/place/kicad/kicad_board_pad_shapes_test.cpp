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
#include "support/golden.h"
#include "support/placer_boards.h"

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
// inside the opening), KiCad's inside the copper.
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
        EXPECT_LE(areaDistance(ours, grown), kWithinMm) << k.ref << "/" << k.pad;
    }
    EXPECT_EQ(netless, 3);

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

// Rule areas of KiCad files, and the clearances of pads without a net read as rule areas round
// them. The expected figures are KiCad 6.0.11's own reading of the same text (layers, what each
// area bars, its area less its holes, its box; each pad's copper box and clearance).
#include "place/kicad_board.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <clipper2/clipper.h>
#include <gtest/gtest.h>

#include "board/board_definition.h"
#include "board/geom.h"
#include "board/geom_basic.h"
#include "board/pcb_metrics.h"
#include "place/place_fixture.h"
#include "place/placer.h"
#include "route/pour_model.h"
#include "support/rng.h"

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Point;
using AIPcbMetrics::Ring;
using placefix::readItems;

struct Bars {
    bool tracks, vias, pads, pours, parts;
    bool operator==(const Bars&) const = default;
};
Bars barsOf(const Board::Keepout& k) { return {k.barsCopper, k.barsVias, k.barsPads, k.barsPours, k.barsParts}; }

// The keepouts in runs of one layer and one set of bars: the pieces of one area on one layer.
struct AreaRun {
    int layer;
    Bars bars;
    std::vector<Ring> pieces;
};
std::vector<AreaRun> runsOf(const Board& b) {
    std::vector<AreaRun> out;
    for (const Board::Keepout& k : b.keepouts) {
        EXPECT_TRUE(k.keepoutFlag);
        if (out.empty() || out.back().layer != k.layer || !(out.back().bars == barsOf(k)))
            out.push_back({k.layer, barsOf(k), {}});
        out.back().pieces.push_back(k.ring);
    }
    return out;
}

double areaOf(const std::vector<Ring>& pieces) {
    double a = 0;
    for (const Ring& r : pieces) a += std::fabs(AIGeom::ringArea(r));
    return a;
}
// The area of the pieces' union as the pours take it away (each ring as it stands, by the
// non-zero rule): as areaOf when no two overlap.
double unionArea(const std::vector<Ring>& pieces) {
    Clipper2Lib::PathsD paths;
    for (const Ring& r : pieces) {
        Clipper2Lib::PathD p;
        for (const Point& q : r) p.emplace_back(q.first, q.second);
        paths.push_back(std::move(p));
    }
    return std::fabs(Clipper2Lib::Area(Clipper2Lib::Union(paths, Clipper2Lib::FillRule::NonZero, 6)));
}
AIGeom::Bounds boxOf(const std::vector<Ring>& pieces) {
    AIGeom::Bounds box;
    for (const Ring& r : pieces)
        for (const Point& q : r) box.grow(q.first, q.second);
    return box;
}

std::string zone(const std::string& layers, const std::string& keepout, const std::string& polygons) {
    return "(zone (net 0) (net_name \"\") " + layers +
           " (hatch edge 0.508) (connect_pads (clearance 0)) (min_thickness 0.254) " + keepout +
           " (fill (thermal_gap 0.508) (thermal_bridge_width 0.508)) " + polygons + ")\n";
}
std::string polygon(const Ring& ring) {
    std::string s = "(polygon (pts";
    for (const Point& q : ring) s += " (xy " + std::to_string(q.first) + " " + std::to_string(q.second) + ")";
    return s + "))";
}
std::string bars(const char* tracks, const char* vias, const char* pads, const char* pours, const char* parts) {
    return std::string("(keepout (tracks ") + tracks + ") (vias " + vias + ") (pads " + pads + ") (copperpour " +
           pours + ") (footprints " + parts + "))";
}
const char* const no = "not_allowed";
const char* const yes = "allowed";

} // namespace

// Every layer form, each bar alone, the entries KiCad fills in where the list leaves them out,
// a frame with a hole and a hole in its solid side, and an area inside a turned footprint on
// the back, whose points KiCad reads as the file gives them, on the board.
TEST(KicadReaderAreas, RuleAreasReadAsKicadReadsThem) {
    const Ring square{{30, 30}, {34, 30}, {34, 34}, {30, 34}};
    std::string problem;
    const Board b = readItems(
        "(layers (0 \"F.Cu\" signal) (1 \"In1.Cu\" signal) (2 \"In2.Cu\" signal) (31 \"B.Cu\" signal) (44 "
        "\"Edge.Cuts\" user))\n(gr_rect (start 0 0) (end 100 100) (layer \"Edge.Cuts\") (width 0.1) (fill none))\n" +
            zone("(layer \"F.Cu\")", bars(no, yes, yes, yes, yes), polygon({{10, 10}, {20, 10}, {20, 15}, {10, 15}})) +
            zone("(layers \"F.Cu\" \"In2.Cu\")", bars(yes, no, yes, yes, yes),
                 polygon({{30, 10}, {40, 10}, {35, 18}})) +
            zone("(layers F&B.Cu)", bars(yes, yes, no, yes, yes), polygon({{50, 10}, {60, 10}, {60, 20}, {50, 20}})) +
            zone("(layers *.Cu)", bars(yes, yes, yes, no, yes), polygon({{70, 10}, {80, 10}, {80, 12}, {70, 12}})) +
            zone("(layer \"B.Cu\")", bars(yes, yes, yes, yes, no), polygon({{10, 30}, {14, 30}, {14, 34}, {10, 34}})) +
            zone("(layer \"B.Cu\")", "(keepout (tracks not_allowed))",
                 polygon({{20, 30}, {24, 30}, {24, 34}, {20, 34}})) +
            zone("(layer \"F.Cu\")", "(keepout)", polygon(square)) +
            zone("(layers F&B.Cu)", bars(no, no, yes, no, yes),
                 polygon({{40, 40}, {90, 40}, {90, 90}, {40, 90}}) + polygon({{45, 45}, {85, 45}, {85, 85}, {45, 85}}) +
                     polygon({{41, 41}, {43, 41}, {43, 43}, {41, 43}})) +
            "(footprint \"x:y\" (layer \"B.Cu\") (at 20 60 30) (property \"Reference\" \"U1\")\n"
            "  (pad \"1\" smd rect (at 1 0 30) (size 1 1) (layers \"B.Cu\") (net 1 \"A\"))\n  " +
            zone("(layer \"B.Cu\")", bars(no, no, yes, yes, yes), polygon({{15, 58}, {25, 58}, {25, 62}, {15, 62}})) +
            ")",
        &problem);
    EXPECT_EQ(problem, "");
    struct Expected {
        int layer;
        Bars bars;
        double area, x0, y0, x1, y1;
    };
    const Bars tracks{true, false, false, false, false}, vias{false, true, false, false, false},
        pads{false, false, true, false, false}, pours{false, false, false, true, false},
        parts{false, false, false, false, true}, copper{true, true, false, false, false},
        frame{true, true, false, true, false};
    const std::vector<Expected> expected{
        {0, tracks, 50, 10, 10, 20, 15}, {0, vias, 40, 30, 10, 40, 18},    {2, vias, 40, 30, 10, 40, 18},
        {0, pads, 100, 50, 10, 60, 20},  {31, pads, 100, 50, 10, 60, 20},  {0, pours, 20, 70, 10, 80, 12},
        {1, pours, 20, 70, 10, 80, 12},  {2, pours, 20, 70, 10, 80, 12},   {31, pours, 20, 70, 10, 80, 12},
        {31, parts, 16, 10, 30, 14, 34}, {31, copper, 16, 20, 30, 24, 34}, {0, copper, 16, 30, 30, 34, 34},
        {0, frame, 896, 40, 40, 90, 90}, {31, frame, 896, 40, 40, 90, 90}, {31, copper, 40, 15, 58, 25, 62},
    };
    const std::vector<AreaRun> runs = runsOf(b);
    ASSERT_EQ(runs.size(), expected.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        const AreaRun& r = runs[i];
        const Expected& e = expected[i];
        EXPECT_EQ(r.layer, e.layer);
        EXPECT_TRUE(r.bars == e.bars);
        EXPECT_NEAR(areaOf(r.pieces), e.area, 1e-6);
        EXPECT_NEAR(unionArea(r.pieces), e.area, 1e-6); // the pieces do not overlap
        const AIGeom::Bounds box = boxOf(r.pieces);
        EXPECT_NEAR(box.minX, e.x0, 1e-9);
        EXPECT_NEAR(box.minY, e.y0, 1e-9);
        EXPECT_NEAR(box.maxX, e.x1, 1e-9);
        EXPECT_NEAR(box.maxY, e.y1, 1e-9);
    }
    EXPECT_EQ(runs[11].pieces[0], square); // an area of no holes is its polygon as drawn
    EXPECT_GT(runs[12].pieces.size(), 1u);

    // The copper index reads the frame's pieces as the frame: an obstacle wherever the frame
    // is, none in its hole nor in the hole in its side.
    AIGeom::Copper c(0.5);
    c.addOutline(AIBoardDefinition::Definition{}, b, {0});
    auto barred = [&](double x, double y) {
        return std::any_of(c.items.begin(), c.items.end(), [&](const AIGeom::Item& it) {
            return it.layer == 0 && it.owner == "rule area" && AIGeom::contains(it.shape, {x, y});
        });
    };
    for (const auto& [x, y, in] : std::vector<std::tuple<double, double, bool>>{{40.5, 60, true},
                                                                                {65, 44, true},
                                                                                {88, 88, true},
                                                                                {65, 65, false},
                                                                                {42, 42, false},
                                                                                {44, 42, true},
                                                                                {15, 12, true},
                                                                                {12, 32, false},
                                                                                {95, 95, false}})
        EXPECT_EQ(barred(x, y), in) << x << " " << y;
}

// An area's copper layers that the layer table does not give are not read: on a board of two
// layers an area on In1.Cu alone is none (named), one on F.Cu and In2.Cu stands on F.Cu, and a
// via in the place of the first is no breach, as KiCad's check has it; a board of four layers
// keeps In2.Cu and leaves In3.Cu out (an area on In3.Cu alone is none). A layer table of one
// copper layer (which KiCad refuses) is read as the board's two sides, F.Cu and B.Cu, as the
// rest of the file is. A file with no layer table keeps every layer.
TEST(KicadReaderAreas, LayersTheBoardHasNotAreNotRead) {
    const std::string one = "(layers (0 \"F.Cu\" signal) (44 \"Edge.Cuts\" user))\n";
    const std::string two = "(layers (0 \"F.Cu\" signal) (31 \"B.Cu\" signal) (44 \"Edge.Cuts\" user))\n";
    const std::string four = "(layers (0 \"F.Cu\" signal) (1 \"In1.Cu\" signal) (2 \"In2.Cu\" signal) (31 \"B.Cu\" "
                             "signal) (44 \"Edge.Cuts\" user))\n";
    const std::string areas =
        zone("(layer \"In1.Cu\")", bars(no, no, yes, yes, yes), polygon({{10, 10}, {20, 10}, {20, 20}, {10, 20}})) +
        zone("(layers \"F.Cu\" \"In2.Cu\" \"In3.Cu\")", bars(no, no, yes, yes, yes),
             polygon({{30, 10}, {40, 10}, {40, 20}, {30, 20}})) +
        zone("(layer \"B.Cu\")", bars(no, no, yes, yes, yes), polygon({{50, 10}, {60, 10}, {60, 20}, {50, 20}})) +
        zone("(layer \"In3.Cu\")", bars(no, no, yes, yes, yes), polygon({{70, 10}, {80, 10}, {80, 20}, {70, 20}}));
    struct Case {
        const char* name;
        std::string table;
        std::vector<int> layers;
        int unread; // areas on no layer of the board
    };
    const std::vector<Case> cases = {
        {"one layer", one, {0, 31}, 2},
        {"two layers", two, {0, 31}, 2},
        {"four layers", four, {1, 0, 2, 31}, 1},
        {"no layer table", "", {1, 0, 2, 3, 31, 3}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        const Board b = readItems(c.table + areas, &problem);
        std::vector<int> layers;
        for (const Board::Keepout& k : b.keepouts) layers.push_back(k.layer);
        EXPECT_EQ(layers, c.layers);
        const std::string named =
            std::to_string(c.unread) + " rule area(s) (keepouts) of no polygon or on no copper layer are not read";
        EXPECT_EQ(problem.find(c.unread > 0 ? named : "rule area(s)") != std::string::npos, c.unread > 0) << problem;
        // A via through the board is barred where an area stands on a layer the board has.
        auto barred = [&](double x) {
            return AIPcbMetrics::viaRuleArea(b, {x, 15}, 0.3, 0, AIPcbMetrics::kBottomLayer) >= 0;
        };
        EXPECT_EQ(barred(15), std::find(c.layers.begin(), c.layers.end(), 1) != c.layers.end());
        EXPECT_TRUE(barred(35));
        EXPECT_TRUE(barred(55));
        EXPECT_EQ(barred(75), c.unread == 0);
    }
}

// A rule area whose outline holds an arc entry is read with the arc, in chords within the
// reader's 0.005 mm, as KiCad reads it (239.2573 sq mm, its box to x = 35.0025).
TEST(KicadReaderAreas, ARuleAreaOfAnArcReadsItsArc) {
    std::string problem;
    const Board b = readItems(zone("(layer \"F.Cu\")", bars(no, no, yes, yes, yes),
                                   "(polygon (pts (xy 10 10) (xy 30 10) (arc (start 30 10) (mid 35 15) (end 30 20)) "
                                   "(xy 10 20)))"),
                              &problem);
    EXPECT_EQ(problem, "");
    ASSERT_EQ(b.keepouts.size(), 1u);
    const double exact = 200 + AIGeom::kPi * 25 / 2;
    EXPECT_NEAR(areaOf({b.keepouts[0].ring}), exact, 0.005 * 5 * AIGeom::kPi);
    EXPECT_NEAR(areaOf({b.keepouts[0].ring}), 239.257302725604, 0.005 * 5 * AIGeom::kPi); // the arc long, 0.005 wide
    EXPECT_NEAR(boxOf({b.keepouts[0].ring}).maxX, 35, 0.005);
}

// Random outlines with random holes (some overlapping each other, some across the outline,
// some outside it), every ring either way round, the holes in 8 orders: the pieces do not
// overlap, and hold a point exactly where the outline holds it and no hole does.
TEST(KicadReaderAreas, AnAreaWithHolesIsItsPiecesInEveryOrder) {
    BvTest::Rng rng(91);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        auto box = [&](double x0, double y0, double x1, double y1) {
            const double w = rng.uniform(0.5, (x1 - x0) / 2), h = rng.uniform(0.5, (y1 - y0) / 2);
            const double x = rng.uniform(x0, x1 - w), y = rng.uniform(y0, y1 - h);
            Ring r{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
            if (rng.chance(0.3)) r = {{x, y}, {x + w, y + h / 3}, {x + w / 2, y + h}}; // a triangle
            if (rng.chance(0.5)) std::reverse(r.begin(), r.end());
            return r;
        };
        // An L, a star or a rectangle.
        Ring outline;
        const int kind = rng.below(3);
        if (kind == 0) {
            outline = {{0, 0}, {30, 0}, {30, 12}, {14, 12}, {14, 30}, {0, 30}};
        } else if (kind == 1) {
            for (int k = 0; k < 14; ++k) {
                const double a = k * AIGeom::kPi / 7, r = k % 2 ? 8 : 15;
                outline.emplace_back(15 + r * std::cos(a), 15 + r * std::sin(a));
            }
        } else {
            outline = {{0, 0}, {30, 0}, {30, 30}, {0, 30}};
        }
        if (rng.chance(0.5)) std::reverse(outline.begin(), outline.end());
        std::vector<Ring> holes;
        for (int k = 0, n = 1 + rng.below(6); k < n; ++k) holes.push_back(box(-3, -3, 33, 33));
        std::vector<double> areas;
        for (int order = 0; order < 8; ++order) {
            for (std::size_t k = holes.size(); k > 1; --k)
                std::swap(holes[k - 1], holes[rng.below(static_cast<int>(k))]);
            std::string polygons = polygon(outline);
            for (const Ring& h : holes) polygons += polygon(h);
            std::string problem;
            const Board b = readItems(zone("(layer \"F.Cu\")", bars(no, no, yes, yes, yes), polygons), &problem);
            EXPECT_EQ(problem, "");
            std::vector<Ring> pieces;
            for (const Board::Keepout& k : b.keepouts) pieces.push_back(k.ring);
            const double area = areaOf(pieces);
            EXPECT_NEAR(unionArea(pieces), area, 1e-6);
            areas.push_back(area);
            for (int s = 0; s < 300; ++s) {
                const double x = rng.uniform(-2, 32), y = rng.uniform(-2, 32);
                bool in = AIGeom::insideEvenOdd(outline, x, y);
                for (const Ring& h : holes) in = in && !AIGeom::insideEvenOdd(h, x, y);
                // Points on a side are either.
                bool near = false;
                for (const Ring* r : [&] {
                         std::vector<const Ring*> all{&outline};
                         for (const Ring& h : holes) all.push_back(&h);
                         return all;
                     }())
                    for (std::size_t i = 0; i < r->size(); ++i) {
                        const Point &p = (*r)[i], &q = (*r)[(i + 1) % r->size()];
                        near = near || AIGeom::pointCore(AIGeom::capsule({p.first, p.second}, {q.first, q.second}, 0),
                                                         {x, y}) < 1e-4;
                    }
                if (near) continue;
                const bool held = std::any_of(pieces.begin(), pieces.end(),
                                              [&](const Ring& r) { return AIGeom::insideEvenOdd(r, x, y); });
                EXPECT_EQ(held, in) << x << " " << y;
            }
        }
        for (double a : areas) EXPECT_NEAR(a, areas[0], 1e-6);
    }
}

// A pad without a net that asks a clearance of its own, or takes its footprint's, is a rule
// area of its copper grown by it, on each of its layers, barring tracks, vias and pours; a pad
// with a net keeps being read at the board's clearance, named, and so does the footprint whose
// clearance such a pad takes. KiCad reads the pads' copper boxes below and their clearances.
TEST(KicadReaderAreas, AClearanceOfAPadWithoutANetIsARuleAreaRoundIt) {
    std::string problem;
    const Board b = readItems(R"((layers (0 "F.Cu" signal) (31 "B.Cu" signal) (44 "Edge.Cuts" user))
  (net 0 "") (net 1 "A")
  (gr_rect (start 0 0) (end 60 40) (layer "Edge.Cuts") (width 0.1) (fill none))
  (footprint "x:fid" (layer "F.Cu") (at 10 10) (property "Reference" "FID1")
    (pad "" smd circle (at 0 0) (size 1 1) (layers "F.Cu" "F.Mask") (clearance 1)))
  (footprint "x:rect" (layer "B.Cu") (at 20 10 30) (property "Reference" "U2")
    (pad "1" smd rect (at 1 0.5 30) (size 2 1) (layers "B.Cu" "B.Mask") (clearance 0.5)))
  (footprint "x:hole" (layer "F.Cu") (at 30 10) (property "Reference" "H1")
    (pad "" np_thru_hole circle (at 0 0) (size 3.2 3.2) (drill 3.2) (layers *.Cu *.Mask) (clearance 1.75)))
  (footprint "x:mix" (layer "F.Cu") (at 40 20 90) (property "Reference" "U4") (clearance 0.3)
    (pad "1" thru_hole oval (at -2 0) (size 1.2 2) (drill 0.8) (layers *.Cu *.Mask))
    (pad "2" smd roundrect (at 0 0) (size 1.5 1) (layers "F.Cu" "F.Mask") (roundrect_rratio 0.25) (clearance 0.2))
    (pad "3" smd rect (at 2 0) (size 1 1) (layers "F.Cu" "F.Mask") (net 1 "A")))
  (footprint "x:net" (layer "F.Cu") (at 50 30) (property "Reference" "U5")
    (pad "1" smd rect (at 0 0) (size 1 1) (layers "F.Cu" "F.Mask") (net 1 "A") (clearance 0.4))))",
                              &problem);
    EXPECT_EQ(problem, "1 pad(s) with a clearance of their own are read with the board's clearance; 1 footprint(s) "
                       "with a clearance of their own are read with the board's clearance");
    struct Expected {
        std::string ref, pad;
        int layer;
        double clearance, x0, y0, x1, y1; // KiCad's box of the pad's copper
    };
    const std::vector<Expected> expected{
        {"FID1", "", 0, 1, 9.5, 9.5, 10.5, 10.5},      {"U2", "1", 31, 0.5, 20.0, 9.0, 22.232051, 10.866025},
        {"H1", "", 0, 1.75, 28.4, 8.4, 31.6, 11.6},    {"H1", "", 31, 1.75, 28.4, 8.4, 31.6, 11.6},
        {"U4", "1", 0, 0.3, 39.4, 21.0, 40.6, 23.0},   {"U4", "1", 31, 0.3, 39.4, 21.0, 40.6, 23.0},
        {"U4", "2", 0, 0.2, 39.25, 19.5, 40.75, 20.5},
    };
    ASSERT_EQ(b.keepouts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        const Board::Keepout& k = b.keepouts[i];
        SCOPED_TRACE(e.ref + " " + e.pad);
        EXPECT_EQ(k.layer, e.layer);
        EXPECT_TRUE(barsOf(k) == (Bars{true, true, false, true, false}));
        const AIGeom::Bounds box = boxOf({k.ring});
        // Grown by the clearance, and by the chords' tolerance at most outward.
        for (const auto& [got, want] :
             {std::pair{-box.minX, -(e.x0 - e.clearance)}, std::pair{-box.minY, -(e.y0 - e.clearance)},
              std::pair{box.maxX, e.x1 + e.clearance}, std::pair{box.maxY, e.y1 + e.clearance}}) {
            EXPECT_GE(got, want - 1e-5);
            EXPECT_LE(got, want + 0.011);
        }
        // Every point of the ring, and the middle of each side, at the clearance from the copper.
        const auto part = std::find_if(b.parts.begin(), b.parts.end(), [&](const auto& p) { return p.ref == e.ref; });
        ASSERT_NE(part, b.parts.end());
        const auto pad =
            std::find_if(part->pads.begin(), part->pads.end(), [&](const auto& p) { return p.name == e.pad; });
        ASSERT_NE(pad, part->pads.end());
        const std::vector<AIGeom::Shape> copper = AIGeom::padShapes(*part, *pad, e.layer);
        auto from = [&](double x, double y) {
            double d = 1e300;
            for (const AIGeom::Shape& s : copper) d = std::min(d, AIGeom::pointCore(s, {x, y}) - s.radius);
            return d;
        };
        for (std::size_t j = 0; j < k.ring.size(); ++j) {
            const Point &p = k.ring[j], &q = k.ring[(j + 1) % k.ring.size()];
            EXPECT_GE(from(p.first, p.second), e.clearance - 1e-5);
            EXPECT_LE(from(p.first, p.second), e.clearance + 0.011);
            EXPECT_GE(from((p.first + q.first) / 2, (p.second + q.second) / 2), e.clearance - 1e-5);
        }
    }
}

// A pad alone on its net (KiCad 7 and later give each unconnected pad a net of its own) joins
// nothing: the clearance it asks, its own or its footprint's, is the rule area a pad without a
// net gets, ring for ring. A pad whose net another item names (a pad of its footprint or of
// another, a track, a via, a zone) keeps the board's clearance, named. Written as KiCad 8 does.
TEST(KicadReaderAreas, APadAloneOnItsNetKeepsItsClearanceAsAPadWithoutANet) {
    const auto fiducial = [](const std::string& ref, const std::string& x, const std::string& net,
                             const std::string& clearance, const std::string& own) {
        return "  (footprint \"Fiducial:Fiducial_1mm_Mask2mm\" (layer \"F.Cu\") (uuid \"0b3c\") (at " + x +
               " 10) (property \"Reference\" \"" + ref + "\" (at 0 -2 0) (layer \"F.SilkS\") (uuid \"1c2d\")" +
               " (effects (font (size 1 1) (thickness 0.15))))" + own +
               "\n    (pad \"1\" smd circle (at 0 0) (size 1 1) (layers \"F.Cu\" \"F.Mask\") " + net + clearance +
               " (uuid \"2d3e\")))\n";
    };
    // Fiducials at x = 10, 20, ...: alone on nets 2 and 3 (its own clearance, its footprint's),
    // not alone on nets 4 to 7.
    const auto board = [&](bool netless) {
        const auto net = [&](int n, const char* name) {
            return netless ? std::string("(net 0 \"\")") : "(net " + std::to_string(n) + " \"" + name + "\")";
        };
        return "(kicad_pcb (version 20240108) (generator \"pcbnew\") (generator_version \"8.0\")\n"
               "  (layers (0 \"F.Cu\" signal) (31 \"B.Cu\" signal) (44 \"Edge.Cuts\" user))\n"
               "  (net 0 \"\") (net 1 \"A\") (net 2 \"unconnected-(FID1-Pad1)\") (net 3 \"unconnected-(FID2-Pad1)\")\n"
               "  (net 4 \"N4\") (net 5 \"N5\") (net 6 \"N6\")\n" +
               fiducial("FID1", "10", net(2, "unconnected-(FID1-Pad1)"), " (clearance 1.016)", "") +
               fiducial("FID2", "20", net(3, "unconnected-(FID2-Pad1)"), "", " (clearance 0.5)") +
               fiducial("FID3", "30", "(net 4 \"N4\")", " (clearance 1.016)", "") +
               fiducial("FID4", "40", "(net 5 \"N5\")", " (clearance 1.016)", "") +
               fiducial("FID5", "50", "(net 6 \"N6\")", " (clearance 1.016)", "") +
               fiducial("FID6", "60", "(net 1 \"A\")", " (clearance 1.016)", "") +
               "  (footprint \"R\" (layer \"F.Cu\") (at 70 10) (property \"Reference\" \"R1\")\n"
               "    (pad \"1\" smd rect (at -1 0) (size 1 1) (layers \"F.Cu\") (net 1 \"A\"))\n"
               "    (pad \"2\" smd rect (at 1 0) (size 1 1) (layers \"F.Cu\") (net 1 \"A\") (clearance 0.3)))\n"
               "  (segment (start 30 10) (end 30 15) (width 0.25) (layer \"F.Cu\") (net 4) (uuid \"3e4f\"))\n"
               "  (via (at 40 15) (size 0.6) (drill 0.3) (layers \"F.Cu\" \"B.Cu\") (net 5) (uuid \"4f5a\"))\n"
               "  (zone (net 6) (net_name \"N6\") (layer \"B.Cu\") (uuid \"5a6b\") (hatch edge 0.5)\n"
               "    (connect_pads (clearance 0.5)) (min_thickness 0.25) (filled_areas_thickness no)\n"
               "    (fill (thermal_gap 0.5) (thermal_bridge_width 0.5))\n"
               "    (polygon (pts (xy 45 5) (xy 55 5) (xy 55 15) (xy 45 15))))\n)\n";
    };
    std::string problem, netlessProblem;
    const Board b = AIChannelReuse::readKicadBoard(board(false), problem);
    const Board netless = AIChannelReuse::readKicadBoard(board(true), netlessProblem);
    EXPECT_EQ(problem, "5 pad(s) with a clearance of their own are read with the board's clearance; 1 zone(s) are "
                       "not read");
    ASSERT_EQ(b.keepouts.size(), 2u);
    ASSERT_EQ(netless.keepouts.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(b.keepouts[k].part, k == 0 ? "FID1" : "FID2");
        EXPECT_EQ(b.keepouts[k].ring, netless.keepouts[k].ring);
        EXPECT_TRUE(barsOf(b.keepouts[k]) == barsOf(netless.keepouts[k]));
        const AIGeom::Bounds box = boxOf({b.keepouts[k].ring});
        EXPECT_NEAR(box.maxX - box.minX, 1 + 2 * (k == 0 ? 1.016 : 0.5), 0.011);
    }
}

// A KiCad 9 pad stack's layer may ask a clearance of its own: a pad without a net is a rule area
// round its copper on each layer grown by that layer's clearance, else the pad's own, else its
// footprint's (none: no area there); a pad whose net another pad names keeps the board's, named.
TEST(KicadReaderAreas, APadStackLayersOwnClearance) {
    // A footprint of one through-hole pad 1.6 mm round: the footprint's and the pad's own
    // clearance, and its stack's inner and back layers as "(layer ...)" lists.
    const auto pad = [](const char* ref, const char* x, const std::string& part, const std::string& own,
                        const std::string& inner, const std::string& back, const char* net) {
        return std::string("  (footprint \"m\" (layer \"F.Cu\") (at ") + x + " 10) (property \"Reference\" \"" + ref +
               "\")" + part + " (pad \"1\" thru_hole circle (at 0 0) (size 1.6 1.6) (drill 0.8) (layers \"*.Cu\") " +
               net + own + " (padstack (mode front_inner_back) (layer \"Inner\" (shape circle) " + inner +
               ") (layer \"B.Cu\" (shape circle) " + back + "))))\n";
    };
    const char* plain = "(size 1.6 1.6)";
    const std::string file =
        "(kicad_pcb (version 20241229) (generator \"pcbnew\") (generator_version \"9.0\")\n"
        "  (layers (0 \"F.Cu\" signal) (4 \"In1.Cu\" signal) (6 \"In2.Cu\" signal) (2 \"B.Cu\" signal) (25 "
        "\"Edge.Cuts\" user))\n  (net 0 \"\") (net 1 \"A\")\n" +
        pad("H1", "10", "", " (clearance 0.25)", "(size 1.6 1.6) (clearance 1.0)", plain, "") +
        pad("H2", "20", "", "", "(size 2 2) (clearance 0.6)", plain, "") +
        pad("H3", "30", " (clearance 0.3)", "", plain, "(size 1.6 1.6) (clearance 0.8)", "") +
        pad("P1", "40", "", "", "(size 1.6 1.6) (clearance 1.0)", plain, "(net 1 \"A\")") +
        pad("P2", "50", "", "", plain, plain, "(net 1 \"A\")") + ")\n";
    std::string problem;
    const Board b = AIChannelReuse::readKicadBoard(file, problem);
    EXPECT_EQ(problem, "1 pad(s) with a clearance of their own are read with the board's clearance");
    // Per pad, the width of its area's box on F.Cu, In1.Cu, In2.Cu and B.Cu; 0: none there.
    const struct {
        const char* ref;
        double widths[4];
    } expected[] = {
        {"H1", {1.6 + 0.5, 1.6 + 2, 1.6 + 2, 1.6 + 0.5}},
        {"H2", {0, 2 + 1.2, 2 + 1.2, 0}},
        {"H3", {1.6 + 0.6, 1.6 + 0.6, 1.6 + 0.6, 1.6 + 1.6}},
        {"P1", {0, 0, 0, 0}},
    };
    const int layers[4] = {0, 1, 2, AIPcbMetrics::kBottomLayer};
    for (const auto& e : expected)
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(std::string(e.ref) + " layer " + std::to_string(layers[k]));
            std::vector<Ring> pieces;
            for (const Board::Keepout& area : b.keepouts)
                if (area.part == e.ref && area.layer == layers[k]) {
                    EXPECT_TRUE(area.barsCopper && area.barsVias && area.barsPours);
                    pieces.push_back(area.ring);
                }
            if (e.widths[k] == 0) {
                EXPECT_TRUE(pieces.empty());
                continue;
            }
            ASSERT_FALSE(pieces.empty());
            const AIGeom::Bounds box = boxOf(pieces);
            EXPECT_NEAR(box.maxX - box.minX, e.widths[k], 0.011);
            EXPECT_NEAR(box.maxY - box.minY, e.widths[k], 0.011);
        }
}

// Random pads without a net of every kind (round, oval, rectangles square and rounded, custom
// polygons wound either way, surface and through), turned, on either side, each asking a random
// clearance of its own or its footprint's: each pad's area on each of its layers holds every
// point nearer its copper than the clearance, and none much farther, as the distance to the
// copper itself measures it.
TEST(KicadReaderAreas, RandomPadsGrownByTheirClearance) {
    BvTest::Rng rng(17);
    const char* const shapes[] = {"circle", "oval", "rect", "roundrect", "custom"};
    std::string items =
        "(layers (0 \"F.Cu\" signal) (1 \"In1.Cu\" signal) (2 \"In2.Cu\" signal) (31 \"B.Cu\" signal))\n";
    std::vector<double> clearances;
    auto n = [](double v) { return std::to_string(v); };
    for (int k = 0; k < 40; ++k) {
        const std::string shape = shapes[rng.below(5)];
        const bool through = shape != "custom" && rng.chance(0.3), back = rng.chance(0.5), onPart = rng.chance(0.3);
        const double c = rng.uniform(0.05, 2), w = rng.uniform(0.3, 3), h = rng.uniform(0.3, 3);
        clearances.push_back(c);
        std::string pad = "(pad \"1\" " + std::string(through ? "thru_hole " : "smd ") + shape + " (at " +
                          n(rng.uniform(-1, 1)) + " " + n(rng.uniform(-1, 1)) + " " + n(rng.uniform(0, 360)) +
                          ") (size " + n(w) + " " + n(h) + ")" +
                          (through ? " (drill " + n(std::min(w, h) / 2) + ") (layers *.Cu)"
                                   : std::string(" (layers \"") + (back ? "B" : "F") + ".Cu\")");
        if (shape == "roundrect") pad += " (roundrect_rratio " + n(rng.uniform(0, 0.5)) + ")";
        if (shape == "custom") {
            Ring poly;
            for (int j = 0, m = 3 + rng.below(5); j < m; ++j) {
                const double a = 2 * AIGeom::kPi * j / m, r = rng.uniform(0.5, 2);
                poly.emplace_back(r * std::cos(a), r * std::sin(a));
            }
            if (rng.chance(0.5)) std::reverse(poly.begin(), poly.end());
            pad += " (options (clearance outline) (anchor rect)) (primitives (gr_poly (pts";
            for (const Point& q : poly) pad += " (xy " + n(q.first) + " " + n(q.second) + ")";
            pad += ") (width 0) (fill yes)))";
        }
        if (!onPart) pad += " (clearance " + n(c) + ")";
        pad += ")";
        items += "(footprint \"x\" (layer \"" + std::string(back ? "B" : "F") + ".Cu\") (at " + n(15 * (k % 8)) + " " +
                 n(15 * (k / 8)) + " " + n(rng.uniform(0, 360)) + ") (property \"Reference\" \"P" + std::to_string(k) +
                 "\")" + (onPart ? " (clearance " + n(c) + ")" : "") + " " + pad + ")\n";
    }
    std::string problem;
    const Board b = readItems(items, &problem);
    EXPECT_EQ(problem, "");
    ASSERT_EQ(b.parts.size(), 40u);
    std::size_t padLayers = 0;
    for (std::size_t k = 0; k < b.parts.size(); ++k) {
        const AIPcbMetrics::Part& part = b.parts[k];
        const AIPcbMetrics::Pad& pad = part.pads.at(0);
        const double c = clearances[k];
        for (const int layer : {0, 1, 2, 31}) {
            if (!AIPcbMetrics::padOnLayer(part, pad, layer)) continue;
            ++padLayers;
            SCOPED_TRACE(part.ref + " on " + std::to_string(layer));
            // The parts stand 15 mm apart: the pieces about this one are its own.
            std::vector<Ring> pieces;
            for (const Board::Keepout& ko : b.keepouts) {
                const AIGeom::Bounds kb = boxOf({ko.ring});
                if (ko.layer == layer && std::fabs((kb.minX + kb.maxX) / 2 - part.x) < 7.5 &&
                    std::fabs((kb.minY + kb.maxY) / 2 - part.y) < 7.5)
                    pieces.push_back(ko.ring);
            }
            ASSERT_FALSE(pieces.empty());
            const std::vector<AIGeom::Shape> copper = AIGeom::padShapes(part, pad, layer);
            const AIGeom::Bounds box = boxOf(pieces).inflated(0.1);
            for (int s = 0; s < 400; ++s) {
                const double x = rng.uniform(box.minX, box.maxX), y = rng.uniform(box.minY, box.maxY);
                double d = 1e300;
                for (const AIGeom::Shape& sh : copper) d = std::min(d, AIGeom::pointCore(sh, {x, y}) - sh.radius);
                const bool in = std::any_of(pieces.begin(), pieces.end(),
                                            [&](const Ring& r) { return AIGeom::insideEvenOdd(r, x, y); });
                if (d <= c - 1e-4) {
                    EXPECT_TRUE(in) << x << " " << y << " at " << d;
                }
                if (in) {
                    EXPECT_LE(d, c + 0.011) << x << " " << y;
                }
            }
        }
    }
    EXPECT_EQ(b.keepouts.size(), padLayers); // one piece each
}

// A module's own rule area in front of its antenna, inside its courtyard, bars other parts
// there: the module stands where the file has it, and a resistor set down in the area does
// not. A rule area of the board holds every part.
TEST(KicadReaderAreas, AFootprintsOwnRuleAreaHoldsOtherPartsNotIt) {
    const std::string module = "(footprint \"x:module\" (layer \"F.Cu\") (at 50 50) (property \"Reference\" \"U1\")\n"
                               "  (fp_rect (start -9 -15) (end 9 10) (layer \"F.CrtYd\") (width 0.05) (fill none))\n"
                               "  (pad \"1\" smd rect (at -8 5) (size 1 1) (layers \"F.Cu\") (net 1 \"A\"))\n  " +
                               zone("(layers \"F.Cu\" \"B.Cu\")", bars(no, no, no, no, no),
                                    polygon({{41, 35}, {59, 35}, {59, 42}, {41, 42}})) +
                               ")\n";
    const std::string resistor =
        "(footprint \"x:r\" (layer \"F.Cu\") (at 20 20) (property \"Reference\" \"R1\")\n"
        "  (fp_rect (start -1 -0.5) (end 1 0.5) (layer \"F.CrtYd\") (width 0.05) (fill none))\n"
        "  (pad \"1\" smd rect (at -0.5 0) (size 0.5 0.5) (layers \"F.Cu\") (net 1 \"A\")))\n";
    const std::string edge = "(gr_rect (start 0 0) (end 100 100) (layer \"Edge.Cuts\") (width 0.1) (fill none))\n";
    const std::string board =
        zone("(layer \"F.Cu\")", bars(yes, yes, yes, yes, no), polygon({{70, 70}, {80, 70}, {80, 80}, {70, 80}}));
    std::string problem;
    const Board b = readItems(edge + module + resistor + board, &problem);
    EXPECT_EQ(problem, "");
    ASSERT_EQ(b.keepouts.size(), 3u);
    EXPECT_EQ(b.keepouts[0].part, "U1");
    EXPECT_EQ(b.keepouts[1].part, "U1");
    EXPECT_EQ(b.keepouts[2].part, "");
    const AIBoardDefinition::Definition def = AIPcbMetrics::withBoardEdge({}, b);
    EXPECT_EQ(AIPcbPlacer::moveProblem(b, def, {"U1", 50, 50, 0, "stays", -1}), "");
    EXPECT_EQ(AIPcbPlacer::moveProblem(b, def, {"R1", 50, 38, 0, "", -1}),
              "R1 would land in a rule area that bars parts");
    EXPECT_EQ(AIPcbPlacer::moveProblem(b, def, {"R1", 75, 75, 0, "", -1}),
              "R1 would land in a rule area that bars parts");
    EXPECT_EQ(AIPcbPlacer::moveProblem(b, def, {"R1", 30, 30, 0, "", -1}), "");
    // The module's area goes with it: turned a quarter one way beside R1 it would take R1 in,
    // the other way or turned over (mirrored) it would not.
    for (const auto& [rotation, side, problem] : std::vector<std::tuple<double, int, std::string>>{
             {270, -1, "U1 would bring its rule area that bars parts over R1"}, {90, -1, ""}, {270, 31, ""}})
        EXPECT_EQ(AIPcbPlacer::moveProblem(b, def, {"U1", 35, 20, rotation, "", side}), problem)
            << rotation << " " << side;
}

namespace {

// A 20 x 20 mm board, KiCad `version`'s header, of one footprint U1 holding one custom pad,
// and a pour of B over it when asked: `footprint` its layer and place, `pad` the pad's kind,
// size, layers and net, `options` its options, `primitives` its primitives.
std::string customPadBoard(const std::string& version, const std::string& footprint, const std::string& pad,
                           const std::string& options, const std::string& primitives) {
    return "(kicad_pcb (version " + version +
           ") (generator pcbnew)\n"
           "(layers (0 \"F.Cu\" signal) (31 \"B.Cu\" signal) (44 \"Edge.Cuts\" user))\n"
           "(net 0 \"\") (net 1 \"A\") (net 2 \"B\")\n"
           "(gr_rect (start -10 -10) (end 10 10) (layer \"Edge.Cuts\") (width 0.1))\n"
           "(footprint \"P\" " +
           footprint + " (fp_text reference \"U1\" (at 0 -5) (layer \"F.SilkS\"))\n  (pad \"1\" " + pad +
           "\n    (options " + options + ")\n    (primitives " + primitives + ")))\n)\n";
}
const char* const kU = "(gr_poly (pts (xy -3 -1) (xy 3 -1) (xy 3 5) (xy 1 5) (xy 1 1) (xy -1 1) (xy -1 5) (xy -3 5)) "
                       "(width 0) (fill yes))";
// The pad's copper rings on the layer, on the board.
std::vector<Ring> padCopper(const Board& b, int layer) {
    std::vector<Ring> out;
    for (const AIGeom::Shape& s : AIGeom::padShapes(b.parts.at(0), b.parts.at(0).pads.at(0), layer)) {
        Ring r;
        for (const AIGeom::Vec& p : s.points) r.emplace_back(p.x, p.y);
        out.push_back(std::move(r));
    }
    return out;
}
// The pour of `net` round the U of net A on F.Cu (its clearance its hull or its outline): a zone
// of 18 x 18 mm at a clearance of 0.5 mm, with reliefs round the net's pads or without.
AIRoute::PourModel pourRoundU(bool hullClearance, const std::string& net, bool relief) {
    Board b = AIChannelReuse::readKicadBoard(customPadBoard(
        "20211014", "(layer \"F.Cu\") (at 0 0)", "smd custom (at 0 0) (size 0.5 0.5) (layers \"F.Cu\") (net 1 \"A\")",
        std::string("(clearance ") + (hullClearance ? "convexhull" : "outline") + ") (anchor rect)", kU));
    AIPcbMetrics::Zone zone;
    zone.net = net;
    zone.zoneFlag = relief;
    zone.outline = {{-9, -9}, {9, -9}, {9, 9}, {-9, 9}};
    b.zones.push_back(zone);
    AIGeom::Copper copper(0.5);
    copper.addBoard(b);
    AIRoute::PourInput input;
    input.net = net;
    input.layers = {0};
    input.clearance = 0.5;
    input.wantIslands = true;
    return AIRoute::modelPour(copper, b, {}, input);
}
bool poured(const AIRoute::PourModel& pour, double x, double y) {
    return std::any_of(pour.islands.begin(), pour.islands.end(), [&](const auto& island) {
        const AIPcbMetrics::Island& i = island.second;
        return AIGeom::insideEvenOdd(i.ring, x, y) && std::none_of(i.holes.begin(), i.holes.end(), [&](const Ring& h) {
                   return AIGeom::insideEvenOdd(h, x, y);
               });
    });
}

} // namespace

// A custom pad whose clearance outline is its convex hull keeps pours out of the hull, as KiCad
// fills its zones round it (its check holds tracks to the copper alone): the hull's pockets
// beside the copper are rule areas of the pad's part barring pours alone, on each of its
// layers, and with the copper they make the hull. A U open to one side, a U whose anchor stands
// in its pocket (a pocket with a hole), two squares apart, an L with a round anchor, a
// through-hole U on the back in a turned footprint; the files of KiCad 6 to 9. The copper's
// area, the hull's and its box are KiCad 6.0.11's of the pad's polygon (its hull taken from its
// points), within the chords of the round anchor (KiCad's inside the circle, ours outside); a
// pad whose outline is its clearance has none.
TEST(KicadReaderAreas, ACustomPadsConvexHullKeepsPoursOutOfItsPockets) {
    struct Case {
        const char* name;
        std::string version, footprint, pad, anchor, primitives;
        std::vector<int> layers;
        double copper, hull, x0, y0, x1, y1, tolerance;
    };
    const std::string smd = "smd custom (at 0 0) (size 0.5 0.5) (layers \"F.Cu\") (net 1 \"A\")";
    const std::string front = "(layer \"F.Cu\") (at 0 0)";
    const std::vector<Case> cases{
        {"a U", "20211014", front, smd, "rect", kU, {0}, 28, 36, -3, -1, 3, 5, 1e-6},
        {"a U round its anchor",
         "20221018",
         front,
         smd,
         "rect",
         "(gr_poly (pts (xy -3 -3) (xy 3 -3) (xy 3 3) (xy 1 3) (xy 1 -1) (xy -1 -1) (xy -1 3) (xy -3 3)) (width 0) "
         "(fill yes))",
         {0},
         28.25,
         36,
         -3,
         -3,
         3,
         3,
         1e-6},
        {"two squares",
         "20240108",
         front,
         smd,
         "rect",
         "(gr_poly (pts (xy -3 -1) (xy -1 -1) (xy -1 1) (xy -3 1)) (width 0) (fill yes)) (gr_poly (pts (xy 1 -1) (xy "
         "3 -1) (xy 3 1) (xy 1 1)) (width 0) (fill yes))",
         {0},
         8.25,
         12,
         -3,
         -1,
         3,
         1,
         1e-6},
        {"an L, round anchor",
         "20241229",
         "(layer \"F.Cu\") (at 0 0 90)",
         "smd custom (at 0 0) (size 1 1) (layers \"F.Cu\") (net 1 \"A\")",
         "circle",
         "(gr_poly (pts (xy 0 0) (xy 4 0) (xy 4 1) (xy 1 1) (xy 1 4) (xy 0 4)) (width 0) (fill yes))",
         {0},
         7.58112,
         13.69944,
         -0.5,
         -0.4954,
         4,
         4,
         0.04},
        {"a through U on the back",
         "20211014",
         "(layer \"B.Cu\") (at 1 1 30)",
         "thru_hole custom (at 0 0) (size 0.8 0.8) (drill 0.4) (layers *.Cu *.Mask) (net 1 \"A\")",
         "circle",
         kU,
         {0, 31},
         28,
         36,
         -2,
         0,
         4,
         6,
         0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        const Board b = AIChannelReuse::readKicadBoard(
            customPadBoard(c.version, c.footprint, c.pad, "(clearance convexhull) (anchor " + c.anchor + ")",
                           c.primitives),
            problem);
        EXPECT_EQ(problem, "");
        std::vector<int> layers;
        for (const Board::Keepout& k : b.keepouts) {
            if (layers.empty() || layers.back() != k.layer) layers.push_back(k.layer);
            EXPECT_TRUE(barsOf(k) == (Bars{false, false, false, true, false}));
            EXPECT_EQ(k.part, "U1");
        }
        EXPECT_EQ(layers, c.layers);
        for (const int layer : c.layers) {
            SCOPED_TRACE(layer);
            std::vector<Ring> pockets;
            for (const Board::Keepout& k : b.keepouts)
                if (k.layer == layer) pockets.push_back(k.ring);
            std::vector<Ring> hull = padCopper(b, layer);
            EXPECT_NEAR(unionArea(hull), c.copper, c.tolerance);
            hull.insert(hull.end(), pockets.begin(), pockets.end());
            EXPECT_NEAR(areaOf(pockets), c.hull - c.copper, c.tolerance);
            EXPECT_NEAR(unionArea(pockets), c.hull - c.copper, c.tolerance); // the pieces do not overlap
            EXPECT_NEAR(unionArea(hull), c.hull, c.tolerance);               // nor the copper
            const AIGeom::Bounds box = boxOf(hull);
            for (const auto& [got, want] : {std::pair{box.minX, c.x0}, std::pair{box.minY, c.y0},
                                            std::pair{box.maxX, c.x1}, std::pair{box.maxY, c.y1}})
                EXPECT_NEAR(got, want, c.tolerance);
        }
        const Board outline = AIChannelReuse::readKicadBoard(customPadBoard(
            c.version, c.footprint, c.pad, "(clearance outline) (anchor " + c.anchor + ")", c.primitives));
        EXPECT_TRUE(outline.keepouts.empty());
    }
}

// A hull's pockets take a clearance of the pad's own only where the pad's copper does: grown by
// it for a pad without a net (with the copper's clearance area, the hull grown by it; KiCad
// keeps its zones out of that, or farther by their own clearance), as they are for a pad with
// a net, whose own clearance is read with the board's and named.
TEST(KicadReaderAreas, AHullsPocketsGrowByAClearanceTheCopperIsGrownBy) {
    const std::string front = "(layer \"F.Cu\") (at 0 0)", options = "(clearance convexhull) (anchor rect)";
    std::string problem;
    const Board netless = AIChannelReuse::readKicadBoard(
        customPadBoard("20221018", front, "smd custom (at 0 0) (size 0.5 0.5) (layers \"F.Cu\") (clearance 0.5)",
                       options, kU),
        problem);
    EXPECT_EQ(problem, "");
    std::vector<Ring> all;
    for (const Board::Keepout& k : netless.keepouts) all.push_back(k.ring);
    ASSERT_GE(all.size(), 2u);
    const AIGeom::Shape hull = AIGeom::polygon({{-3, -1}, {3, -1}, {3, 5}, {-3, 5}}, 0);
    BvTest::Rng rng(5);
    for (int s = 0; s < 2000; ++s) {
        const double x = rng.uniform(-4, 4), y = rng.uniform(-2, 6), d = AIGeom::pointCore(hull, {x, y});
        const bool in =
            std::any_of(all.begin(), all.end(), [&](const Ring& r) { return AIGeom::insideEvenOdd(r, x, y); });
        if (d <= 0.5 - 1e-4) {
            EXPECT_TRUE(in) << x << " " << y << " at " << d;
        }
        if (in) {
            EXPECT_LE(d, 0.5 + 0.011) << x << " " << y;
        }
    }
    // The pad's net joins another pad: it is not alone on it.
    const Board withNet = AIChannelReuse::readKicadBoard(
        customPadBoard("20221018", front + " (pad \"2\" smd rect (at 8 8) (size 1 1) (layers \"F.Cu\") (net 1 \"A\"))",
                       "smd custom (at 0 0) (size 0.5 0.5) (layers \"F.Cu\") (net 1 \"A\") (clearance 0.5)", options,
                       kU),
        problem);
    EXPECT_EQ(problem, "1 pad(s) with a clearance of their own are read with the board's clearance");
    std::vector<Ring> pockets;
    for (const Board::Keepout& k : withNet.keepouts) pockets.push_back(k.ring);
    EXPECT_NEAR(unionArea(pockets), 8, 1e-6);
}

// A pour of another net round a U whose clearance is its hull leaves the U's pocket, and fills
// it where the U's clearance is its outline: at each point as KiCad 6.0.11 fills the same zone
// round the same pad (a clearance of 0.5 mm). KiCad keeps its zone 0.5 mm from the hull's side
// across the pocket's mouth too, where the pour keeps its clearance from the copper alone (a
// band of about 0.6 mm² more copper, on no copper of the pad): the reader knows no clearance of
// the pour.
TEST(KicadReaderAreas, APourLeavesTheHullsPocketAsKicadFillsItsZone) {
    for (const bool hullClearance : {true, false}) {
        SCOPED_TRACE(hullClearance ? "convexhull" : "outline");
        const AIRoute::PourModel pour = pourRoundU(hullClearance, "B", false);
        for (const auto& [x, y] : std::vector<std::pair<double, double>>{{0, 1.8}, {0, 3}, {0, 4.8}, {0.4, 3}})
            EXPECT_EQ(poured(pour, x, y), !hullClearance) << "in the pocket " << x << " " << y;
        for (const auto& [x, y, kicad] : std::vector<std::tuple<double, double, bool>>{
                 {0, 5.7, true}, {-3.7, 2, true}, {0, -1.7, true}, {5, 5, true}, {3.3, 2, false}})
            EXPECT_EQ(poured(pour, x, y), kicad) << x << " " << y;
    }
}

// A pour of the U's own net: KiCad 6.0.11 keeps a zone that joins the pad by thermal reliefs
// (its default) out of the hull, but for the spoke it runs up through the pocket (|x| <= 0.2),
// and fills the middle of the pocket where the U's clearance is its outline; a zone that
// joins the pad solidly it lets fill the pocket either way. The pocket bars pours of every
// net: the pour with reliefs is KiCad's thermal fill at each point off that spoke (the pour
// has no spoke there); a solid pour leaves the pocket as well, where KiCad fills it.
TEST(KicadReaderAreas, APourOfThePadsOwnNetLeavesTheHullsPocketAsKicadsThermalFill) {
    for (const bool hullClearance : {true, false}) {
        SCOPED_TRACE(hullClearance ? "convexhull" : "outline");
        const AIRoute::PourModel pour = pourRoundU(hullClearance, "A", true);
        for (const auto& [x, y] :
             std::vector<std::pair<double, double>>{{0.35, 3}, {-0.35, 2.5}, {0.35, 4.2}, {-0.35, 1.8}})
            EXPECT_EQ(poured(pour, x, y), !hullClearance) << "in the pocket " << x << " " << y;
        for (const auto& [x, y, kicad] : std::vector<std::tuple<double, double, bool>>{
                 {0.6, 3, false}, {0, 5.7, true}, {-3.7, 2, true}, {0, -1.7, true}, {5, 5, true}})
            EXPECT_EQ(poured(pour, x, y), kicad) << x << " " << y;
    }
}

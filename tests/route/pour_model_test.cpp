// Pour geometry, the pour model and the plane model: areas, piece counts and containment
// within the arc tolerance.

#include "route/pour_model.h"
#include "route/pour_model_detail.h"

#include "board/debug_switch.h"
#include "board/geom_basic.h"
#include "router_fixture.h"
#include "support/builders.h"
#include "support/golden.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

using namespace AIRoute;
using namespace AIRoute::detail;

using AIGeom::kPi;
// Area tolerance: the arc tolerance along a few millimetres of round edges.
constexpr double kAreaTol = 0.03;

AIPcbMetrics::Board boxBoard(double w, double h) { return routertest::board(w, h); }

AIPcbMetrics::Ring square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

AIPcbMetrics::Zone zone(const std::string& net, AIPcbMetrics::Ring outline, int priority = 0, double clearance = 0) {
    AIPcbMetrics::Zone z;
    z.net = net;
    z.outline = std::move(outline);
    z.priority = priority;
    z.clearance = clearance;
    z.zoneFlag = true;
    return z;
}

PourInput input(const std::string& net, double clearance = 0.2, double edge = 0.5) {
    PourInput in;
    in.net = net;
    in.layers = {0};
    in.clearance = clearance;
    in.edgeClearance = edge;
    in.clearanceTo = [clearance](const std::string&) { return clearance; };
    return in;
}

// Opening with round joins rounds each convex corner of a rectangle by h.
double roundedCorners(double h) { return (4 - kPi) * h * h; }

struct EnvVar {
    EnvVar(const char* name, const std::string& value) : name_(name) {
        ::setenv(name, value.c_str(), 1);
        AIDebug::reread();
    }
    ~EnvVar() {
        ::unsetenv(name_);
        AIDebug::reread();
    }
    const char* name_;
};

} // namespace

TEST(PourGeometry, UnitsRoundHalvesAwayFromZero) {
    // 0.015625 mm is 1562.5 units exactly.
    EXPECT_EQ(units(0.015625), 1563);
    EXPECT_EQ(units(-0.015625), -1563);
    EXPECT_EQ(units(1.0), 100000);
    EXPECT_TRUE(usable(1e5));
    EXPECT_FALSE(usable(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(usable(1e300));
}

TEST(PourGeometry, CircleAroundVertexCountsAndCoversTheDisc) {
    const struct {
        double r;
        size_t n;
    } cases[] = {{0, 12}, {0.005, 12}, {0.1, 12}, {0.3, 18}, {1, 32}, {10, 100}, {100, 256}};
    for (const auto& c : cases) {
        const Path64 p = circleAround({1, 2}, c.r);
        EXPECT_EQ(p.size(), c.n) << c.r;
        if (c.r <= 0) continue;
        // Circumscribed: the polygon's area is at least the disc's, within one unit a vertex.
        EXPECT_GE(std::fabs(Clipper2Lib::Area(p)) / 1e10, kPi * c.r * c.r - 1e-6) << c.r;
    }
}

TEST(PourGeometry, GrownShapesByKind) {
    Paths64 out;
    // A capsule whose ends coincide is a circle polygon.
    ASSERT_TRUE(addGrown(AIGeom::capsule({1, 1}, {1, 1}, 0.3), 0, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 18u);
    // A flat rectangle grows as a capsule along its longer side.
    out.clear();
    AIGeom::Shape flat = AIGeom::rect({0, 0}, 2, 0, 0, 0);
    ASSERT_TRUE(addGrown(flat, 0.1, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(std::fabs(Clipper2Lib::Area(out[0])) / 1e10, 2 * 0.21 + kPi * 0.105 * 0.105, 0.005);
    // A rectangle grown by a non-positive distance is added unchanged; circles add nothing.
    out.clear();
    ASSERT_TRUE(addGrown(AIGeom::rect({0, 0}, 2, 1, 0, 0), -0.1, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 4u);
    EXPECT_NEAR(std::fabs(Clipper2Lib::Area(out[0])) / 1e10, 2.0, 1e-9);
    out.clear();
    ASSERT_TRUE(addGrown(AIGeom::circle({0, 0}, 0.2), -0.2, out));
    ASSERT_TRUE(addGrown(AIGeom::capsule({0, 0}, {1, 0}, 0.1), -0.1, out));
    ASSERT_TRUE(addGrown(AIGeom::polygon({{0, 0}, {1, 0}}, 0.5), 0.5, out));
    EXPECT_TRUE(out.empty());
    // Unusable coordinates are refused, not converted.
    EXPECT_FALSE(addGrown(AIGeom::circle({std::numeric_limits<double>::infinity(), 0}, 0.2), 0, out));
    EXPECT_FALSE(addGrown(AIGeom::capsule({0, 0}, {1e300, 0}, 0.1), 0, out));
    EXPECT_TRUE(out.empty());
}

TEST(PourGeometry, PolygonTreeBecomesPiecesIslandsFirst) {
    // A 10 mm square with a 6 mm hole holding a 2 mm island.
    Path64 outer, hole, island;
    ringOf(square(0, 0, 10, 10), outer);
    ringOf(square(2, 2, 8, 8), hole);
    std::reverse(hole.begin(), hole.end());
    ringOf(square(4, 4, 6, 6), island);
    const std::vector<Piece> pieces = piecesOf({outer, hole, island});
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_NEAR(pieces[0].area, 4, 1e-9);
    EXPECT_NEAR(pieces[1].area, 100 - 36, 1e-9);
    ASSERT_EQ(pieces[1].holes.size(), 1u);
    EXPECT_EQ(pieceAt(pieces, units(5), units(5)), 0);
    EXPECT_EQ(pieceAt(pieces, units(3), units(5)), -1);
    EXPECT_EQ(pieceAt(pieces, units(2), units(5)), 1); // on the hole's edge
    EXPECT_EQ(pieceAt(pieces, units(1), units(1)), 1);
}

TEST(PourGeometry, RasterKeepsTheMargin) {
    Path64 outer;
    ringOf(square(0, 0, 10, 4), outer);
    const std::vector<Piece> pieces = piecesOf({outer});
    const double margin = 0.35;
    const RegionMask m = rasterise(pieces, 5, 7, margin, nullptr);
    EXPECT_EQ(m.layer, 5);
    EXPECT_EQ(m.nx, 101);
    EXPECT_EQ(m.ny, 41);
    ASSERT_EQ(m.cells.size(), 101u * 41u);
    int marked = 0;
    for (int r = 0; r < m.ny; ++r)
        for (int c = 0; c < m.nx; ++c) {
            const int v = m.cells[r * m.nx + c];
            if (v < 0) continue;
            EXPECT_EQ(v, 7);
            ++marked;
            // Every point of the cell lies at least the margin inside.
            const double x0 = m.originX + c * 0.1, y0 = m.originY + r * 0.1;
            EXPECT_GE(std::min({x0, y0, 10 - (x0 + 0.1), 4 - (y0 + 0.1)}), margin - 1e-6);
        }
    // The cells whose centre is 0.4207 mm or more inside: columns 4..95, rows 4..35.
    EXPECT_EQ(marked, 92 * 32);
    EXPECT_EQ(maskAt(m, 5, 2), 7);
    EXPECT_EQ(maskAt(m, 0.2, 2), -1);
    EXPECT_EQ(maskAt(m, -1, 2), -1);
    EXPECT_EQ(maskAt(m, 50, 2), -1);

    EXPECT_EQ(rasterise({}, 0, 0, margin, nullptr).cells.size(), 0u);
    Path64 thin;
    ringOf(square(0, 0, 10, 0.5), thin);
    const RegionMask t = rasterise(piecesOf({thin}), 0, 0, margin, nullptr);
    EXPECT_GT(t.cells.size(), 0u);
    EXPECT_TRUE(std::all_of(t.cells.begin(), t.cells.end(), [](int v) { return v == -1; }));
}

TEST(PourGeometry, OversizedRasterIsRefusedWithAWarning) {
    Path64 outer;
    ringOf(square(0, 0, 900, 900), outer);
    std::vector<std::string> warnings;
    const RegionMask m = rasterise(piecesOf({outer}), 0, 0, 0.35, &warnings);
    EXPECT_EQ(m.nx, 0);
    EXPECT_TRUE(m.cells.empty());
    ASSERT_EQ(warnings.size(), 1u);
}

TEST(PourModel, EmptyLayerListGivesAnEmptyModel) {
    AIGeom::Copper copper(0.5);
    PourInput in = input("GND");
    in.layers.clear();
    const PourModel m = modelPour(copper, boxBoard(20, 10), {}, in);
    EXPECT_TRUE(m.masks.empty());
    EXPECT_TRUE(m.joins.empty());
    EXPECT_EQ(m.pieces, 0);
    EXPECT_EQ(m.area, 0);
}

TEST(PourModel, PlainRectangularPourArea) {
    AIGeom::Copper copper(0.5);
    const double e = 0.5, h = 0.127;
    const PourModel m = modelPour(copper, boxBoard(20, 10), {}, input("GND", 0.2, e));
    EXPECT_EQ(m.pieces, 1);
    EXPECT_EQ(m.crumbs, 0);
    EXPECT_NEAR(m.area, (20 - 2 * e) * (10 - 2 * e) - roundedCorners(h), kAreaTol);
    ASSERT_EQ(m.joins.size(), 1u);
    EXPECT_TRUE(m.joins[0].empty());
    ASSERT_EQ(m.masks.size(), 1u);
    EXPECT_EQ(m.masks[0].layer, 0);
    // A mask cell holds the piece only where a via of viaRadius + 0.05 fits.
    const double need = 0.3 + 0.05;
    EXPECT_EQ(maskAt(m.masks[0], 10, 5), 0);
    EXPECT_EQ(maskAt(m.masks[0], e + need + 0.15, 5), 0);
    EXPECT_EQ(maskAt(m.masks[0], e + need - 0.05, 5), -1);

    // The definition's outline with a cutout: the cutout is grown by the edge clearance.
    AIBoardDefinition::Definition def;
    def.hasOutline = true;
    def.outline = {{0, 0}, {20, 0}, {20, 10}, {0, 10}};
    AIBoardDefinition::Cutout cut;
    cut.ring = {{8, 3}, {12, 3}, {12, 7}, {8, 7}};
    def.cutouts.push_back(cut);
    const PourModel withCut = modelPour(copper, boxBoard(20, 10), def, input("GND", 0.2, e));
    const double grownCut = 16 + 4 * 4 * e + kPi * e * e;
    EXPECT_EQ(withCut.pieces, 1);
    EXPECT_NEAR(withCut.area, 19 * 9 - roundedCorners(h) - grownCut, kAreaTol);
}

// A pad of the net with no radius, a rectangle or a polygon, just outside the zone, with its edge
// on the zone's edge or over it: where its copper meets the fill it is one piece with it.
TEST(PourModel, OwnCopperThatMeetsTheFillJoinsIt) {
    const struct {
        const char* what;
        double gap; // from the zone's edge to the pad's
        bool joined;
    } cases[] = {{"over the edge", -0.05, true}, {"on the edge", 0, true}, {"0.05 mm apart", 0.05, false}};
    for (const auto& c : cases)
        for (const bool polygon : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (polygon ? ", polygon" : ", rectangle"));
            AIPcbMetrics::Board b = boxBoard(20, 10);
            b.zones.push_back(zone("GND", square(0, 0, 10, 10)));
            b.zones[0].zoneFlag = false;
            AIGeom::Copper copper(0.5);
            AIGeom::Item pad;
            pad.kind = AIGeom::Item::Pad;
            pad.net = "GND";
            const double x0 = 10 + c.gap;
            pad.shape = polygon ? AIGeom::polygon({{x0, 4}, {x0 + 2, 4}, {x0 + 1, 6}, {x0, 6}}, 0)
                                : AIGeom::rect({x0 + 1, 5}, 2, 2, 0, 0);
            copper.add(pad);
            const PourModel m = modelPour(copper, b, {}, input("GND", 0.2, 0));
            // Apart, the pad is a piece of its own.
            EXPECT_EQ(m.pieces, c.joined ? 1 : 2);
            if (c.joined) {
                EXPECT_EQ(m.joins, std::vector<std::vector<int>>{{0}});
            }
        }
}

TEST(PourModel, CrumbsAreDroppedUnder115TimesTheLeastArea) {
    const double h = 0.127;
    for (const auto& [target, kept] : {std::pair{2.29, false}, std::pair{2.31, true}}) {
        // A square zone whose area after the opening's rounded corners is `target`.
        const double side = std::sqrt(target + roundedCorners(h));
        AIPcbMetrics::Board b = boxBoard(20, 10);
        b.zones.push_back(zone("GND", square(5, 5, 5 + side, 5 + side)));
        AIGeom::Copper copper(0.5);
        const PourModel m = modelPour(copper, b, {}, input("GND", 0, 0));
        EXPECT_EQ(m.crumbs, kept ? 0 : 1) << target;
        EXPECT_EQ(m.pieces, kept ? 1 : 0) << target;
        if (kept) {
            EXPECT_NEAR(m.area, target, 0.005);
        }
        ASSERT_EQ(m.masks.size(), 1u);
        if (!kept) {
            EXPECT_EQ(m.masks[0].nx, 0);
            EXPECT_EQ(m.masks[0].ny, 0);
        }
    }
}

TEST(PourModel, ThermalPadJoinsThroughFourSpokes) {
    AIPcbMetrics::Board b = boxBoard(20, 10);
    AIPcbMetrics::Part p;
    p.ref = "J1";
    p.x = 10;
    p.y = 5;
    AIPcbMetrics::Pad pad = BvTest::pad("1", "GND", 0, 0, 1.6, 1.6, "circle");
    pad.throughHole = true;
    pad.drill = 0.8;
    p.pads.push_back(pad);
    b.parts.push_back(p);
    AIGeom::Copper copper(0.5);
    copper.addBoard(b);
    PourInput in = input("GND", 0.3, 0.5);
    in.wantIslands = true;
    const PourModel m = modelPour(copper, b, {}, in);
    ASSERT_EQ(m.pieces, 1);
    ASSERT_EQ(m.joins.size(), 1u);
    EXPECT_EQ(m.joins[0].size(), 1u);
    // The gap ring is cut into four arcs by the spokes, each a hole of the joined piece.
    ASSERT_EQ(m.islands.size(), 1u);
    EXPECT_EQ(m.islands[0].second.holes.size(), 4u);

    // Spokes thinner than the opening vanish: the pad stands alone.
    in.spokeWidth = 0.1;
    const PourModel cut = modelPour(copper, b, {}, in);
    EXPECT_EQ(cut.pieces, 2);
}

TEST(PourModel, HigherZonesAndOtherCopper) {
    const double e = 0.5, h = 0.127;
    const double full = 19 * 9 - roundedCorners(h);
    // A higher zone of another net is cut with max(zone clearance, clearanceTo) + 0.005.
    {
        AIPcbMetrics::Board b = boxBoard(20, 10);
        b.zones.push_back(zone("GND", square(0, 0, 20, 10), 0, 0.2));
        b.zones.push_back(zone("VCC", square(8, 3, 12, 7), 1, 0.1));
        PourInput in = input("GND", 0.2, e);
        in.clearanceTo = [](const std::string& net) { return net == "VCC" ? 0.3 : 0.2; };
        AIGeom::Copper copper(0.5);
        const PourModel m = modelPour(copper, b, {}, in);
        const double g = 0.305;
        EXPECT_EQ(m.pieces, 1);
        EXPECT_NEAR(m.area, full - (16 + 4 * 4 * g + kPi * g * g), kAreaTol);
    }
    // Equal priority: not cut as a zone. The same net's higher zone cuts without a gap.
    {
        AIPcbMetrics::Board b = boxBoard(20, 10);
        b.zones.push_back(zone("GND", square(0, 0, 20, 10), 1));
        b.zones.push_back(zone("VCC", square(8, 3, 12, 7), 1));
        AIGeom::Copper copper(0.5);
        EXPECT_NEAR(modelPour(copper, b, {}, input("GND", 0.2, e)).area, full, kAreaTol);
        b.zones[1].net = "GND";
        b.zones[1].priority = 2;
        EXPECT_NEAR(modelPour(copper, b, {}, input("GND", 0.2, e)).area, full, kAreaTol);
    }
    // Other copper is cut with max(clearance, clearanceTo) + 0.00762; a keepout item
    // without clearance; an edge item never.
    {
        AIPcbMetrics::Board b = boxBoard(20, 10);
        AIGeom::Copper copper(0.5);
        AIGeom::Item pad;
        pad.shape = AIGeom::rect({10, 5}, 2, 2, 0, 0);
        pad.net = "SIG";
        copper.add(pad);
        AIGeom::Item keep;
        keep.kind = AIGeom::Item::Obstacle;
        keep.shape = AIGeom::polygon({{2, 2}, {4, 2}, {4, 4}, {2, 4}}, 0);
        keep.net = AIGeom::kKeepoutNet;
        copper.add(keep);
        AIGeom::Item edge = keep;
        edge.net = AIGeom::kEdgeNet;
        edge.shape = AIGeom::polygon({{15, 2}, {17, 2}, {17, 4}, {15, 4}}, 0);
        copper.add(edge);
        const PourModel m = modelPour(copper, b, {}, input("GND", 0.2, e));
        const double g = 0.2 + 0.00762 + 0.005; // a rectangle grows by the arc tolerance too
        EXPECT_EQ(m.pieces, 1);
        EXPECT_NEAR(m.area, full - (4 + 4 * 2 * g + kPi * g * g) - 4, kAreaTol);
    }
}

TEST(PourModel, PourKeepoutsAndUnsetClearanceFunction) {
    AIPcbMetrics::Board b = boxBoard(20, 10);
    AIPcbMetrics::Board::Keepout k;
    k.layer = 0;
    k.barsPours = true;
    k.ring = square(0, 0, 10, 10);
    b.keepouts.push_back(k);
    AIGeom::Copper copper(0.5);
    AIGeom::Item pad;
    pad.shape = AIGeom::circle({15, 5}, 0.5);
    pad.net = "SIG";
    copper.add(pad);
    PourInput in = input("GND", 0.2, 0.5);
    in.clearanceTo = nullptr; // taken as `clearance`
    const PourModel m = modelPour(copper, b, {}, in);
    const double r = 0.5 + 0.2 + 0.00762;
    EXPECT_EQ(m.pieces, 1);
    // The left half is gone; the pad's clearance disc is cut out.
    EXPECT_NEAR(m.area, 9.5 * 9 - roundedCorners(0.127) - kPi * r * r, kAreaTol);
}

TEST(PourModel, BadCoordinatesWarnAndNeverCrash) {
    AIPcbMetrics::Board b = boxBoard(20, 10);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    b.zones.push_back(zone("GND", {{0, 0}, {nan, 0}, {5, 5}}));
    AIGeom::Copper copper(0.5);
    AIGeom::Item far;
    far.shape = AIGeom::capsule({0, 0}, {1e200, 0}, 0.1);
    far.net = "SIG";
    copper.add(far);
    AIGeom::Item own;
    own.kind = AIGeom::Item::Via;
    own.shape = AIGeom::circle({nan, 5}, 0.3);
    own.net = "GND";
    copper.add(own);
    const PourModel m = modelPour(copper, b, {}, input("GND"));
    EXPECT_FALSE(m.warnings.empty());
    EXPECT_EQ(m.pieces, 1); // the whole board, the bad zone passed over
    // A board box kilometres wide is refused, not allocated.
    const PourModel huge = modelPour(copper, boxBoard(1e9, 1e9), {}, input("GND"));
    EXPECT_EQ(huge.pieces, 0);
    EXPECT_FALSE(huge.warnings.empty());
}

TEST(PourModel, DebugPictureNameAndContent) {
    BvTest::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    EnvVar env("BV_POUR_DEBUG", dir.str());
    AIPcbMetrics::Board b = boxBoard(20, 10);
    AIGeom::Copper copper(0.5);
    AIGeom::Item via;
    via.kind = AIGeom::Item::Via;
    via.shape = AIGeom::circle({5, 5}, 0.3);
    via.net = "+3V3/a";
    via.layer = 31;
    copper.add(via);
    AIGeom::Item other = via;
    other.net = "SIG";
    other.shape = AIGeom::circle({15, 5}, 0.3);
    copper.add(other);
    PourInput in = input("+3V3/a", 0.2, 0.5);
    in.layers = {31};
    const PourModel m = modelPour(copper, b, {}, in);
    ASSERT_EQ(m.pieces, 1);
    const std::string svg = BvTest::readFile(dir.file("pour__3V3_a_L31.svg"));
    ASSERT_FALSE(svg.empty());
    EXPECT_EQ(svg.rfind("<svg xmlns='http://www.w3.org/2000/svg' viewBox='-1.5 -1.5 23 13' width='276' "
                        "height='156'>\n<rect x='-1.5' y='-1.5' width='23' height='13' fill='#101318'/>\n",
                        0),
              0u);
    EXPECT_NE(svg.find("<path fill-rule='evenodd' fill='#5f7fbf' fill-opacity='0.6' stroke='#cdd' "
                       "stroke-width='0.03' d='M"),
              std::string::npos);
    EXPECT_NE(svg.find("<path fill='none' stroke='#ff5060' stroke-width='0.03' d='M"), std::string::npos);
    EXPECT_NE(svg.find("<circle cx='5' cy='5' r='0.15' fill='#ffd040'/>\n</svg>\n"), std::string::npos);
}

TEST(PlaneModel, ZonesWholeBoardAndHigherZones) {
    const double e = 0.5, full = 19 * 9;
    AIPcbMetrics::Board b = boxBoard(20, 10);
    // No zone: the whole board only for the layer's single plane net.
    PourModel whole = modelPlane(b, {}, "GND", 1, true, e, 0.3);
    EXPECT_EQ(whole.pieces, 1);
    EXPECT_NEAR(whole.area, full, 1e-6);
    ASSERT_EQ(whole.masks.size(), 1u);
    EXPECT_EQ(whole.masks[0].layer, 1);
    ASSERT_EQ(whole.joins.size(), 1u);
    EXPECT_TRUE(whole.joins[0].empty());
    PourModel none = modelPlane(b, {}, "GND", 1, false, e, 0.3);
    EXPECT_TRUE(none.masks.empty());
    EXPECT_EQ(none.pieces, 0);

    // A higher zone of another net at 0.1 mm clearances is cut with 0.205 mm; one of the
    // same net does not cut; a pour keepout cuts without clearance.
    b.zones.push_back(zone("GND", square(0, 0, 20, 10), 0, 0.1));
    b.zones.back().layer = 1;
    b.zones.push_back(zone("VCC", square(8, 3, 12, 7), 1, 0.1));
    b.zones.back().layer = 1;
    b.zones.push_back(zone("GND", square(1, 1, 3, 3), 5));
    b.zones.back().layer = 1;
    AIPcbMetrics::Board::Keepout k;
    k.layer = 1;
    k.barsPours = true;
    k.ring = square(15, 2, 17, 4);
    b.keepouts.push_back(k);
    const PourModel m = modelPlane(b, {}, "GND", 1, false, e, 0.3);
    const double g = 0.205;
    EXPECT_EQ(m.pieces, 1);
    EXPECT_NEAR(m.area, full - (16 + 4 * 4 * g + kPi * g * g) - 4, 0.01);
    ASSERT_EQ(m.masks.size(), 1u);
    EXPECT_EQ(maskAt(m.masks[0], 10, 5), -1);
    EXPECT_EQ(maskAt(m.masks[0], 5, 5), 0);
}

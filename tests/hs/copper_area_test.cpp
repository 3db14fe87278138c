#include "hs/copper_area.h"
#include "hs_reference.h"
#include "support/hs_builders.h"
#include "support/rng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Point = HS::CopperArea::Point;
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<Point> rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

HS::CopperArea area(const std::string& net, int layer, std::vector<Point> outline, int piece = -1) {
    HS::CopperArea a;
    a.net = net;
    a.layer = layer;
    a.piece = piece;
    a.outline = std::move(outline);
    a.finish();
    return a;
}

HS::Segment seg(const std::string& id, int layer, double x0, double y0, double x1, double y1, double width = 0.0002) {
    HS::Segment s = BvTest::hsSegment("", layer, x0, y0, x1, y1, width);
    s.id = id;
    return s;
}

HS::Net net(std::vector<HS::Segment> segments) {
    HS::Net n;
    n.name = "SIG";
    n.segments = std::move(segments);
    return n;
}

using HsTest::bruteContains;


TEST(HsCopperArea, GridOfASquare) {
    HS::CopperArea a = area("GND", 1, rect(0, 0, 0.01, 0.01));
    EXPECT_EQ(a.cell, 0.0005);
    EXPECT_EQ(a.columns, 21);
    EXPECT_EQ(a.rows, 21);
    EXPECT_EQ(a.grid.size(), 441u);
    EXPECT_EQ(a.gridX, 0);
    EXPECT_EQ(a.maxY, 0.01);
    EXPECT_TRUE(a.contains(0.005, 0.005));
    EXPECT_FALSE(a.contains(0.011, 0.005));
    EXPECT_DOUBLE_EQ(a.area(), 1e-4);
    // The bottom edge (point 0 to point 1) is edge 1 and lies in every cell of row 0.
    for (int c = 0; c < a.columns; ++c) {
        bool found = false;
        for (const auto& e : a.grid[static_cast<std::size_t>(c)]) found |= e.ring == -1 && e.edge == 1;
        EXPECT_TRUE(found) << c;
    }
    HS::CopperArea big = area("GND", 1, rect(0, 0, 0.032, 0.01));
    EXPECT_EQ(big.cell, 0.0005);
    EXPECT_EQ(big.columns, 65);
    HS::CopperArea wide = area("GND", 1, rect(0, 0, 0.1, 0.01));
    EXPECT_DOUBLE_EQ(wide.cell, 0.1 / 64);
    EXPECT_EQ(wide.columns, 65);
    EXPECT_EQ(wide.rows, 8);
}

TEST(HsCopperArea, SmallHolesCountButStayOutOfTheGrid) {
    HS::CopperArea a;
    a.net = "GND";
    a.outline = rect(0, 0, 0.01, 0.01);
    a.holes = {rect(0.0045, 0.0045, 0.0055, 0.0055), rect(0.001, 0.001, 0.004, 0.004)};
    a.finish();
    ASSERT_EQ(a.holeBoxes.size(), 2u);
    EXPECT_EQ(a.holeBoxes[0].minX, 0.0045);
    EXPECT_FALSE(a.contains(0.005, 0.005));
    EXPECT_FALSE(a.contains(0.002, 0.002));
    EXPECT_TRUE(a.contains(0.007, 0.007));
    EXPECT_DOUBLE_EQ(a.area(), 1e-4 - 1e-6 - 9e-6);
    bool small = false, large = false;
    for (const auto& cell : a.grid)
        for (const auto& e : cell) {
            small |= e.ring == 0;
            large |= e.ring == 1;
        }
    EXPECT_FALSE(small);
    EXPECT_TRUE(large);
    // A hole added without a new finish still counts: the stale boxes are not used.
    HS::CopperArea stale = a;
    stale.holes.push_back(rect(0.006, 0.006, 0.008, 0.008));
    EXPECT_FALSE(stale.contains(0.007, 0.007));
    EXPECT_FALSE(stale.contains(0.005, 0.005));
    EXPECT_TRUE(stale.contains(0.009, 0.009));

    // The edge measure sees only the outline and the large hole: from the small hole's rim the
    // nearest edge is the outline, 4.4 mm away less half the track.
    HS::Net n = net({seg("t1", 0, 0.0045, 0.0044, 0.0055, 0.0044)});
    a.layer = 1;
    EXPECT_NEAR(HS::measureEdge(n, {0, 1}, {a}), std::min(0.0044, 0.0056) - 0.0001, 1e-12);
}

TEST(HsCopperArea, GridAgreesWithTheEdgeByEdgeTest) {
    BvTest::Rng g(7);
    for (int shape = 0; shape < 40; ++shape) {
        // A star-shaped outline of a few hundred points round (cx, cy), with round holes.
        HS::CopperArea a;
        const double cx = g.unit() * 0.05, cy = g.unit() * 0.05, r = 0.002 + g.unit() * 0.06;
        const int n = 3 + static_cast<int>(g.unit() * 400);
        for (int i = 0; i < n; ++i) {
            const double t = 2 * 3.14159265358979 * i / n, k = r * (0.5 + 0.5 * g.unit());
            a.outline.push_back({cx + k * std::cos(t), cy + k * std::sin(t)});
        }
        for (int h = static_cast<int>(g.unit() * 6); h > 0; --h) {
            const double hx = cx + (g.unit() - 0.5) * r, hy = cy + (g.unit() - 0.5) * r, hr = g.unit() * r * 0.2;
            std::vector<Point> hole;
            for (int i = 0; i < 12; ++i) {
                const double t = i * 0.5235987755982988;
                hole.push_back({hx + hr * std::cos(t), hy + hr * std::sin(t)});
            }
            a.holes.push_back(hole);
        }
        a.finish();
        ASSERT_GT(a.columns, 0);
        for (int i = 0; i < 2000; ++i) {
            double x = a.minX + (g.unit() * 1.2 - 0.1) * (a.maxX - a.minX);
            double y = a.minY + (g.unit() * 1.2 - 0.1) * (a.maxY - a.minY);
            if (i % 5 == 0) { // on a vertex, or on a cell boundary
                const Point& p = a.outline[static_cast<std::size_t>(i) % a.outline.size()];
                x = p.x;
                y = i % 10 == 0 ? p.y : a.gridY + std::floor((y - a.gridY) / a.cell) * a.cell;
            }
            ASSERT_EQ(a.contains(x, y), bruteContains(a, x, y)) << shape << " " << x << " " << y;
        }
    }
}

TEST(HsCopperArea, ReferenceLayers) {
    const std::vector<HS::CopperArea> areas = {
        area("GND", 0, rect(0, 0, 0.01, 0.01)), area("GND", 2, rect(0.01, 0, 0.02, 0.01)),
        area("PWR", 31, rect(0.02, 0, 0.03, 0.01)), area("SIG", 2, rect(0.02, 0, 0.03, 0.01))};
    const std::vector<int> layers = {0, 1, 2, 31};
    // Layer 1 sees layers 0 and 2; the net's own copper on layer 2 is no reference.
    HS::Net a = net({seg("a", 1, 0.001, 0.005, 0.009, 0.005), seg("b", 1, 0.011, 0.005, 0.019, 0.005),
                     seg("c", 1, 0.021, 0.005, 0.029, 0.005)});
    HS::measureReturn(a, layers, areas);
    EXPECT_TRUE(a.overNoPlaneMeasured);
    EXPECT_NEAR(a.overNoPlane, 0.008, 1e-12);
    EXPECT_EQ(a.overNoPlaneLayer, 1);
    // Layer 31 sees only layer 2.
    HS::Net b = net({seg("a", 31, 0.001, 0.005, 0.009, 0.005), seg("b", 31, 0.011, 0.005, 0.019, 0.005)});
    HS::measureReturn(b, layers, areas);
    EXPECT_NEAR(b.overNoPlane, 0.008, 1e-12);
    EXPECT_LT(b.overNoPlaneX, 0.01);
    // Segments on layers not listed are skipped by both measures.
    HS::Net c = net({seg("a", 5, 0.001, 0.005, 0.009, 0.005)});
    c.overNoPlaneX = 7;
    HS::measureReturn(c, layers, areas);
    EXPECT_TRUE(c.overNoPlaneMeasured);
    EXPECT_EQ(c.overNoPlane, 0);
    EXPECT_EQ(c.overNoPlaneX, 7);
    EXPECT_TRUE(std::isnan(HS::measureEdge(c, layers, areas)));
    EXPECT_FALSE(c.toPlaneEdgeMeasured);
    // With one layer there is no reference copper at all.
    HS::Net d = net({seg("a", 0, 0.001, 0.005, 0.009, 0.005)});
    HS::measureReturn(d, {0}, areas);
    EXPECT_NEAR(d.overNoPlane, 0.008, 1e-12);
    // An unrouted net is measured with nothing over no plane, and has no edge distance.
    HS::Net e = net({});
    e.toPlaneEdge = 1;
    e.toPlaneEdgeMeasured = true;
    HS::measureReturn(e, layers, areas);
    EXPECT_TRUE(e.overNoPlaneMeasured);
    EXPECT_EQ(e.overNoPlane, 0);
    EXPECT_TRUE(std::isnan(HS::measureEdge(e, layers, areas)));
    EXPECT_FALSE(e.toPlaneEdgeMeasured);
}

TEST(HsCopperArea, SamplesAndRuns) {
    const std::vector<int> layers = {0, 1};
    const std::vector<HS::CopperArea> none;
    HS::Net one = net({seg("t1", 0, 0, 0, 0.001, 0)});
    HS::measureReturn(one, layers, none);
    EXPECT_NEAR(one.overNoPlane, 0.001, 1e-15);
    EXPECT_DOUBLE_EQ(one.overNoPlaneX, 0.001 * 2.5 / 3); // the last of three samples
    EXPECT_EQ(one.overNoPlaneY, 0);
    HS::Net tiny = net({seg("t1", 0, 0, 0, 0.0002, 0)});
    HS::measureReturn(tiny, layers, none);
    EXPECT_DOUBLE_EQ(tiny.overNoPlaneX, 0.0001);

    // A plane on layer 1 with a gap from x = 0.01 to 0.02.
    const std::vector<HS::CopperArea> split = {area("GND", 1, rect(0, 0, 0.01, 0.01)),
                                               area("GND", 1, rect(0.02, 0, 0.04, 0.01))};
    // t5.1 and t5.2 run on over the gap as one run of 10 mm; t6.1 starts a new run.
    HS::Net runs = net({seg("t5.1", 0, 0.005, 0.002, 0.015, 0.002), seg("t5.2", 0, 0.015, 0.002, 0.015, 0.008),
                        seg("t6.1", 0, 0.019, 0.008, 0.011, 0.008), seg("t7", 0, 0.025, 0.005, 0.03, 0.005)});
    HS::measureReturn(runs, layers, split);
    EXPECT_NEAR(runs.overNoPlane, 0.005 + 0.006 + 0.008, 2e-4);
    EXPECT_NEAR(runs.overNoPlaneX, 0.015, 1e-12);
    EXPECT_NEAR(runs.overNoPlaneY, 0.008, 2e-4);
    EXPECT_EQ(runs.overNoPlaneLayer, 0);
    // Without the break of t6.1 the longest run would end on it.
    runs.segments[2].id = "t5.3";
    HS::measureReturn(runs, layers, split);
    EXPECT_LT(runs.overNoPlaneX, 0.0115);
    // Excluded and non-finite segments take no part.
    HS::Net skipped = net({seg("x", 0, 0.012, 0.005, 0.018, 0.005), seg("y", 0, kNaN, 0, 0.015, 0.005)});
    skipped.segments[0].excluded = true;
    HS::measureReturn(skipped, layers, split);
    EXPECT_TRUE(skipped.overNoPlaneMeasured);
    EXPECT_EQ(skipped.overNoPlane, 0);
}

TEST(HsCopperArea, EdgeDistances) {
    const std::vector<int> layers = {0, 1};
    std::vector<HS::CopperArea> plane = {area("GND", 1, rect(0, 0, 0.05, 0.05))};
    HS::Net near = net({seg("t", 0, 0.02, 0.045, 0.03, 0.045)});
    EXPECT_NEAR(HS::measureEdge(near, layers, plane), 0.0049, 1e-12);
    EXPECT_TRUE(near.toPlaneEdgeMeasured);
    EXPECT_EQ(near.toPlaneEdgeLayer, 0);
    EXPECT_EQ(near.toPlaneEdgeY, 0.045);
    EXPECT_DOUBLE_EQ(near.toPlaneEdgeX, 0.02 + (0.5 / 39) * 0.01); // the first of 39 equally near samples
    HS::Net far = net({seg("t", 0, 0.02, 0.025, 0.03, 0.025)});
    EXPECT_EQ(HS::measureEdge(far, layers, plane), kInf);
    EXPECT_TRUE(far.toPlaneEdgeMeasured);
    HS::Net over = net({seg("t", 0, 0.04, 0.04995, 0.045, 0.04995)}); // its copper overlaps the edge
    EXPECT_EQ(HS::measureEdge(over, layers, plane), 0);
    HS::Net outside = net({seg("t", 0, 0.06, 0.01, 0.07, 0.01)});
    EXPECT_TRUE(std::isnan(HS::measureEdge(outside, layers, plane)));
    EXPECT_FALSE(outside.toPlaneEdgeMeasured);
    // An area marked as no plane edge is no reference for this measure.
    plane[0].noPlaneEdge = true;
    EXPECT_TRUE(std::isnan(HS::measureEdge(near, layers, plane)));
    // A diagonal track: the distance is taken along its normal.
    plane[0].noPlaneEdge = false;
    HS::Net diag = net({seg("t", 0, 0.04, 0.043, 0.043, 0.046, 0.0001)});
    const double d = HS::measureEdge(diag, layers, plane);
    EXPECT_GT(d, 0.004 * std::sqrt(2.0) - 0.002);
    EXPECT_LT(d, 0.01016);
}

TEST(HsCopperArea, RailPlanes) {
    HS::Stackup s;
    auto layer = [](HS::StackLayer::Kind k, double t, int bl, double er) {
        HS::StackLayer l;
        l.kind = k;
        l.thickness = t;
        l.boardLayer = bl;
        l.er = er;
        return l;
    };
    using K = HS::StackLayer::Kind;
    s.layers = {layer(K::Mask, 2e-5, -1, 3.8),       layer(K::Copper, 3.5e-5, 0, 1),
                layer(K::Dielectric, 0.0002, -1, 4.4), layer(K::Copper, 1.75e-5, 1, 1),
                layer(K::Dielectric, 0.0001, -1, 4.0), layer(K::Dielectric, 0.0003, -1, 4.8),
                layer(K::Copper, 1.75e-5, 2, 1),      layer(K::Dielectric, 0.001, -1, 4.6),
                layer(K::Copper, 3.5e-5, 31, 1)};
    std::vector<HS::CopperArea> areas = {
        area("3V3", 1, rect(0, 0, 0.01, 0.01)),       area("GND", 0, rect(0, 0, 0.02, 0.02)),
        area("AGND", 2, rect(0, 0, 0.005, 0.005), 4), area("AGND2", 2, rect(0, 0, 0.005, 0.006), 4),
        area("SIG", 2, rect(0, 0, 0.1, 0.1)),         area("3V3", 31, rect(0, 0, 0, 0))};
    HS::Rail rail;
    rail.net = "3V3";
    rail.planes.resize(3);
    HS::measureRailPlanes(rail, s, areas);
    ASSERT_EQ(rail.planes.size(), 2u);
    EXPECT_EQ(rail.planes[0].layer, 1);
    EXPECT_EQ(rail.planes[0].facingLayer, 0);
    EXPECT_EQ(rail.planes[0].facing, "GND");
    EXPECT_DOUBLE_EQ(rail.planes[0].area, 1e-4);
    EXPECT_DOUBLE_EQ(rail.planes[0].spacing, 0.0002);
    EXPECT_DOUBLE_EQ(rail.planes[0].er, 4.4);
    EXPECT_EQ(rail.planes[1].facingLayer, 2);
    EXPECT_EQ(rail.planes[1].facing, "AGND2"); // one piece, named by its last area
    EXPECT_DOUBLE_EQ(rail.planes[1].area, 2.5e-5 + 3e-5);
    EXPECT_DOUBLE_EQ(rail.planes[1].spacing, 0.0004);
    EXPECT_DOUBLE_EQ(rail.planes[1].er, (4.0 * 0.0001 + 4.8 * 0.0003) / 0.0004);

    // Without island ids the two areas are pieces of their own, and the larger faces the rail.
    areas[2].piece = -1;
    areas[3].piece = -1;
    HS::measureRailPlanes(rail, s, areas);
    ASSERT_EQ(rail.planes.size(), 2u);
    EXPECT_EQ(rail.planes[1].facing, "AGND2");
    EXPECT_DOUBLE_EQ(rail.planes[1].area, 3e-5);
    areas[2].outline = rect(0, 0, 0.01, 0.01);
    HS::measureRailPlanes(rail, s, areas);
    EXPECT_EQ(rail.planes[1].facing, "AGND");

    // Copper layers with nothing between them, or no rail copper: no piece.
    HS::Stackup touching;
    touching.layers = {layer(K::Copper, 3.5e-5, 0, 1), layer(K::Copper, 3.5e-5, 1, 1)};
    HS::measureRailPlanes(rail, touching, areas);
    EXPECT_TRUE(rail.planes.empty());
    rail.net = "5V";
    HS::measureRailPlanes(rail, s, areas);
    EXPECT_TRUE(rail.planes.empty());
}

TEST(HsCopperArea, BadCoordinatesGiveEmptyAnswers) {
    for (double bad : {kNaN, kInf, -kInf}) {
        HS::CopperArea a;
        a.net = "GND";
        a.layer = 1;
        a.outline = {{0, 0}, {0.01, 0}, {bad, 0.01}, {0, 0.01}};
        a.holes = {{{bad, bad}, {1, 1}, {2, 0}}};
        a.finish();
        EXPECT_EQ(a.columns, 0);
        EXPECT_TRUE(a.grid.empty());
        EXPECT_EQ(a.area(), 0);
        EXPECT_FALSE(a.contains(bad, 0.005));
        HS::Net n = net({seg("t", 0, 0.001, 0.005, 0.009, 0.005)});
        HS::measureReturn(n, {0, 1}, {a});
        EXPECT_TRUE(std::isfinite(n.overNoPlane));
        HS::measureEdge(n, {0, 1}, {a});
        HS::Rail r;
        r.net = "GND2";
        HS::measureRailPlanes(r, HS::typicalStackup(4, 0.0016), {a});
        EXPECT_TRUE(r.planes.empty());
    }
    // Absurd but finite sizes keep a grid of at most 65 x 65 cells.
    HS::CopperArea huge = area("GND", 1, rect(-1e308, -1e308, 1e308, 1e308));
    EXPECT_EQ(huge.columns, 0); // its width overflows
    HS::CopperArea large = area("GND", 1, rect(0, 0, 1e300, 1e299));
    EXPECT_EQ(large.columns, 65);
    EXPECT_EQ(large.rows, 8);
    EXPECT_TRUE(large.contains(5e299, 5e298));
    // A segment 1e300 m long is sampled a bounded number of times.
    HS::Net n = net({seg("t", 0, 0, 1e298, 1e300, 1e298), seg("u", 0, -1e300, 0, 1e300, 0)});
    HS::measureReturn(n, {0, 1}, {large});
    EXPECT_TRUE(n.overNoPlaneMeasured);
    EXPECT_TRUE(std::isfinite(n.overNoPlane));
    EXPECT_GT(n.overNoPlane, 0);
    EXPECT_EQ(HS::measureEdge(n, {0, 1}, {large}), 0); // u runs along the bottom edge
}

} // namespace

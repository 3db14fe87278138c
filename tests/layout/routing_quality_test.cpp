#include "layout/routing_quality.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <tuple>

#include "layout_fixture.h"
#include "support/builders.h"
#include "support/golden.h"

namespace {

using AIPcbMetrics::Board;
using AIPcbQuality::measure;

using layoutfix::track;

// A polyline from (0, 0) along the given headings (degrees) and lengths.
std::vector<std::pair<double, double>> walk(std::vector<std::pair<double, double>> steps) {
    std::vector<std::pair<double, double>> pts{{0, 0}};
    for (const auto& [deg, len] : steps) {
        const double a = deg * 3.141592653589793 / 180;
        pts.push_back({pts.back().first + len * std::cos(a), pts.back().second + len * std::sin(a)});
    }
    return pts;
}

TEST(RoutingQuality, AngleClasses) {
    struct Case {
        double deg;
        int cls; // 0 ortho, 1 diagonal, 2 other
    };
    for (const Case c : {Case{44.6, 1}, Case{44.4, 2}, Case{0.4, 0}, Case{0.7, 2}, Case{-90, 0}, Case{135, 1}}) {
        Board b;
        track(b, "N", 0, 0.2, walk({{c.deg, 10}}));
        const auto r = measure(b, {});
        EXPECT_EQ(r.tracks, 1);
        EXPECT_DOUBLE_EQ(c.cls == 0 ? r.orthoLength : c.cls == 1 ? r.diagonalLength : r.otherLength, 10) << c.deg;
    }
    Board b;
    track(b, "N", 0, 0.2, {{1, 1}, {1, 1 + 5e-7}});
    const auto r = measure(b, {});
    EXPECT_EQ(r.tracks, 0);
    EXPECT_EQ(r.segments, 0);
    EXPECT_EQ(r.dangling, 0);
}

TEST(RoutingQuality, BendsAndJogs) {
    struct Case {
        std::vector<std::pair<double, double>> steps;
        int bends45, right, acute, jogs;
    };
    const Case cases[] = {
        {{{0, 5}, {90, 5}}, 0, 1, 0, 0},
        {{{0, 5}, {45, 0.3}, {0, 5}}, 2, 0, 0, 1},
        {{{0, 5}, {45, 0.5}, {0, 5}}, 2, 0, 0, 0},
        {{{0, 5}, {45, 0.3}, {90, 5}}, 2, 0, 0, 0}, // two bends the same way: no jog
        {{{0, 5}, {92, 5}}, 0, 1, 0, 0},
        {{{0, 5}, {96, 5}}, 0, 0, 1, 0},
        {{{0, 5}, {60, 5}}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Board b;
        track(b, "N", 0, 0.2, walk(c.steps));
        const auto r = measure(b, {});
        EXPECT_EQ(r.bends45, c.bends45);
        EXPECT_EQ(r.rightAngles, c.right);
        EXPECT_EQ(r.acute, c.acute);
        EXPECT_EQ(r.jogs, c.jogs) << c.steps[1].second;
    }
    Board b;
    std::vector<std::pair<double, double>> zig;
    for (int i = 0; i < 11; ++i) zig.push_back({i % 2 ? 150.0 : 0.0, 4});
    track(b, "Z", 3, 0.2, walk(zig));
    const auto r = measure(b, {});
    EXPECT_EQ(r.acute, 10);
    ASSERT_EQ(r.acuteAt.size(), 8u);
    EXPECT_EQ(r.acuteAt[0], "Z at (4.00, 0.00) on layer 3, turning 150 deg");
}

AIPcbMetrics::Part onePad(const std::string& ref, double x, double y, const std::string& net) {
    auto p = BvTest::part(ref, x, y, -1, -1, 1, 1);
    p.pads.push_back(BvTest::pad("1", net, 0, 0, 1, 1));
    return p;
}

TEST(RoutingQuality, DanglingEnds) {
    Board b;
    b.parts.push_back(onePad("R1", 0, 0, "A"));
    b.parts.push_back(onePad("R2", 10, 0, "B")); // another net
    track(b, "A", 0, 0.2, {{0, 0}, {10, 0}});    // far end on a pad of B
    AIPcbMetrics::Board::Via v;
    v.x = 0;
    v.y = 20;
    v.net = "A";
    v.fromLayer = 0;
    v.toLayer = 1;
    b.vias.push_back(v);
    track(b, "A", 31, 0.2, {{0, 20}, {0, 30}}); // on a via that does not reach layer 31
    track(b, "A", 0, 0.2, {{0, 20}, {5, 20}});  // on the via: joined; far end meets the next track
    track(b, "A", 0, 0.4, {{5.25, 18}, {5.25, 22}}); // both ends loose
    // A loop closing on itself, more than two segments back.
    track(b, "A", 0, 0.2, {{20, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 0.1}});
    auto r = measure(b, {});
    EXPECT_EQ(r.dangling, 5);
    EXPECT_EQ(r.danglingAt, (std::vector<std::string>{
                                "A at (10.00, 0.00) on layer 0", "A at (0.00, 20.00) on layer 31",
                                "A at (0.00, 30.00) on layer 31", "A at (5.25, 18.00) on layer 0",
                                "A at (5.25, 22.00) on layer 0"}));

    // A zone of the net holds an end only once the fills are computed.
    AIPcbMetrics::Zone z;
    z.net = "A";
    z.layer = 31;
    z.outline = {{-5, 25}, {5, 25}, {5, 35}, {-5, 35}};
    z.islands.push_back({z.outline, {}});
    b.zones.push_back(z);
    EXPECT_EQ(measure(b, {}).dangling, 5);
    b.fillsComputed = true;
    EXPECT_EQ(measure(b, {}).dangling, 4);
    b.zones[0].islands[0].holes.push_back({{-1, 29}, {1, 29}, {1, 31}, {-1, 31}});
    EXPECT_EQ(measure(b, {}).dangling, 5);
}

// An end of a track 0.25 mm wide at (20, 0), from P1, meets copper of its net as KiCad joins it:
// its cap tangent to a rect or round pad 1 mm across, a via 0.5 mm, another track 0.25 mm (its
// own end dangling the same way) or its own track's first segment, 1 nm into it, or, the pads
// and the via, 0.001 mm clear of it (numbers held exactly at the tangent).
TEST(RoutingQuality, AnEndThatOnlyTouchesDangles) {
    for (const int kind : {0, 1, 2, 3, 4})
        for (const double into : {0.0, 1e-6, -0.001}) {
            if (kind >= 3 && into < 0) continue;
            SCOPED_TRACE("kind " + std::to_string(kind) + ", into " + std::to_string(into));
            Board b;
            b.parts.push_back(onePad("P1", 10, 0, "A"));
            if (kind == 4) {
                track(b, "A", 0, 0.25, {{10, 0}, {30, 0}, {30, 5}, {20, 5}, {20, 0.25 - into}});
            } else {
                track(b, "A", 0, 0.25, {{10, 0}, {20, 0}});
            }
            if (kind <= 1) {
                b.parts.push_back(onePad("Q", 20.625 - into, 0, "A"));
                if (kind == 1) b.parts.back().pads[0].shape = "circle";
            } else if (kind == 2) {
                AIPcbMetrics::Board::Via v;
                v.x = 20.375 - into;
                v.net = "A";
                v.size = 0.5;
                v.fromLayer = 0;
                v.toLayer = 31;
                b.vias.push_back(v);
            } else if (kind == 3) {
                b.parts.push_back(onePad("Q", 30, 0, "A"));
                track(b, "A", 0, 0.25, {{20.25 - into, 0}, {30, 0}});
            }
            const int dangling = into > 0 ? 0 : kind == 3 ? 2 : 1;
            EXPECT_EQ(measure(b, {}).dangling, dangling);
        }
}

// A via whose stack sizes it by layer holds a track's end with its copper on the track's layer:
// 1.4 mm inside and 0.5 mm outside, 1.4 mm outside and 0.3 mm inside; an end 0.6 mm from its
// centre on In1.Cu.
TEST(RoutingQuality, AViaHoldsAnEndWithItsCopperOnTheEndsLayer) {
    for (const auto& [outside, inside, dangling] : {std::tuple{0.5, 1.4, 0}, std::tuple{1.4, 0.3, 1}}) {
        SCOPED_TRACE("via " + std::to_string(outside) + " outside, " + std::to_string(inside) + " inside");
        Board b;
        b.copperLayers = 4;
        b.parts.push_back(onePad("P1", 10, 0, "A"));
        b.parts.back().pads[0].throughHole = true;
        track(b, "A", 1, 0.2, {{10, 0}, {19.4, 0}});
        AIPcbMetrics::Board::Via v;
        v.x = 20;
        v.net = "A";
        v.size = outside;
        v.layerSizes = {{AIPcbMetrics::kInnerLayers, inside}};
        b.vias.push_back(v);
        EXPECT_EQ(measure(b, {}).dangling, dangling);
    }
}

TEST(RoutingQuality, DetourOnTheSquare) {
    Board b;
    const double c[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (int i = 0; i < 4; ++i) b.parts.push_back(onePad("R" + std::to_string(i + 1), c[i][0], c[i][1], "S"));
    b.parts.push_back(onePad("R9", 0.005, 0, "S")); // within 0.01 of R1's pad: the same position
    track(b, "S", 0, 0.2, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    auto r = measure(b, {});
    ASSERT_EQ(r.detourNets, 1);
    EXPECT_EQ(r.worstNets[0].pads, 4);
    EXPECT_DOUBLE_EQ(r.worstNets[0].tree, 30);
    EXPECT_DOUBLE_EQ(r.detourWorst, 1.0);
    b.links.push_back({0, 0, 0, 10, "S", "R1", "R4"});
    r = measure(b, {});
    EXPECT_EQ(r.detourNets, 0);
    EXPECT_EQ(r.unroutedLinks, 1);
    EXPECT_DOUBLE_EQ(r.unroutedLength, 10);
}

TEST(RoutingQuality, DetourPercentiles) {
    Board b;
    // Nets of two pads 10 apart, routed with 10, 12, 15, 20 and 40 mm.
    const double lengths[] = {12, 40, 10, 20, 15};
    for (int i = 0; i < 5; ++i) {
        const std::string net = "N" + std::to_string(i);
        const double y = 20.0 * i;
        b.parts.push_back(onePad("A" + std::to_string(i), 0, y, net));
        b.parts.push_back(onePad("B" + std::to_string(i), 10, y, net));
        track(b, net, 0, 0.2, {{0, y}, {lengths[i], y}});
    }
    const auto r = measure(b, {});
    ASSERT_EQ(r.detourNets, 5);
    EXPECT_DOUBLE_EQ(r.detourMedian, 1.5);
    EXPECT_DOUBLE_EQ(r.detourP90, 3.2); // between 2.0 and 4.0 at 0.6
    EXPECT_EQ(r.worstNets[0].net, "N1");
    EXPECT_EQ(r.worstNets[4].net, "N2");
}

TEST(RoutingQuality, PairCoupling) {
    Board b;
    track(b, "P", 0, 0.2, {{0, 0}, {10, 0}});
    // Beside for the first 5 mm; the pieces centred at 5.05 and 5.15 still reach its end.
    track(b, "N", 0, 0.2, {{0, 0.5}, {5, 0.5}});
    track(b, "N", 0, 0.2, {{5, 3}, {9.9, 3}});
    AIPcbQuality::Options o;
    o.pairs = {{"P", "N", 0.2, 0.15}, {"P", "X", 0, 0}};
    const auto r = measure(b, o);
    ASSERT_EQ(r.pairStats.size(), 2u);
    const auto& s = r.pairStats[0];
    EXPECT_TRUE(s.routed);
    EXPECT_DOUBLE_EQ(s.couplingMm, 0.525);
    EXPECT_NEAR(s.coupled, 5.2, 1e-9);
    EXPECT_NEAR(s.coupledFraction, 0.52, 1e-9);
    EXPECT_NEAR(s.skew, 0.1, 1e-9);
    EXPECT_FALSE(r.pairStats[1].routed);
    EXPECT_DOUBLE_EQ(r.pairStats[1].couplingMm, 0.6);
    EXPECT_EQ(r.pairs, 2);
    EXPECT_EQ(r.pairsRouted, 1);
    EXPECT_EQ(r.pairsCoupled, 0);
    EXPECT_NEAR(r.coupledFraction, 0.52, 1e-9);
}

TEST(RoutingQuality, ZonesAndDescribe) {
    Board b;
    b.fillsComputed = true;
    AIPcbMetrics::Zone z;
    z.net = "GND";
    z.layer = 31;
    z.outline = {{0, 0}, {20, 0}, {20, 10}, {0, 10}, {-1, 5.5}};
    z.islands.push_back({{{0, 0}, {20, 0}, {20, 10}, {0, 10}}, {{{2, 2}, {4, 2}, {4, 4}, {2, 4}}}});
    z.islands.push_back({{{30, 0}, {31, 0}, {31, 1}, {30, 1}}, {}}); // a crumb
    z.islands.push_back({{{40, 0}, {60, 0}, {60, 0.4}, {40, 0.4}}, {}}); // thin
    b.zones.push_back(z);
    AIPcbMetrics::Zone unnamed = z;
    unnamed.net.clear();
    b.zones.push_back(unnamed);
    track(b, "GND", 31, 0.2, walk({{0, 5}, {30, 5}}));
    AIPcbMetrics::Board::Via v;
    v.net = "GND";
    b.vias.push_back(v);
    v.viaText = "stitch";
    b.vias.push_back(v);
    b.vias.push_back(v);
    const auto r = measure(b, {});
    EXPECT_EQ(r.zones, 1);
    EXPECT_EQ(r.islands, 3);
    EXPECT_EQ(r.crumbs, 1);
    EXPECT_EQ(r.thin, 1); // the crumb's mean width is exactly 0.5
    EXPECT_EQ(r.multiPiece, 1);
    EXPECT_DOUBLE_EQ(r.pouredArea, 196 + 1 + 8);
    EXPECT_DOUBLE_EQ(r.thinArea, 8);
    EXPECT_NEAR(r.outlineOnAxes, 50, 1e-9);
    EXPECT_EQ(r.viaKinds.at("board"), 1);
    EXPECT_EQ(r.viaKinds.at("stitch"), 2);
    const std::string text = AIPcbQuality::describe(r);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const std::string comma = AIPcbQuality::describe(measure(b, {}));
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(text, comma);
    BvTest::expectGolden("layout/data/quality_zones.txt", text);

    b.fillsComputed = false;
    const std::string unjudged = AIPcbQuality::describe(measure(b, {}));
    EXPECT_NE(unjudged.find("ZONES   1 zone(s) — fills not computed, islands not judged; outlines "),
              std::string::npos);
}

TEST(RoutingQuality, EmptyBoardText) {
    const auto r = measure(Board{}, {});
    EXPECT_EQ(r.orthoFraction(), 1);
    EXPECT_EQ(r.outlineOrthoFraction(), 1);
    EXPECT_EQ(AIPcbQuality::describe(r),
              "TRACKS  0 track(s), 0 mm; on 0/90 0 %, on 45 0 %, at other angles 0 %\n"
              "        bends: 0 at 45 deg, 0 right angle(s), 0 acute (sharper than 90); 0 jog(s) (a short step "
              "between two opposite bends, 0.0 per 100 mm); 0 dangling end(s)\n"
              "VIAS    0\n"
              "ZONES   0 zone(s) — fills not computed, islands not judged; outlines 100 % on 0/45/90\n"
              "UNROUTED 0 link(s), 0.0 mm\n");
}

} // namespace

#include "board/geom.h"

#include "board/pcb_metrics.h"
#include "support/builders.h"
#include "support/rng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace AIGeom;

TEST(GeomBounds, GrowInflateOverlap) {
    Bounds b;
    EXPECT_TRUE(b.empty());
    EXPECT_TRUE(b.inflated(5).empty());
    b.grow(1, 2);
    EXPECT_FALSE(b.empty());
    EXPECT_EQ(b.minX, 1);
    EXPECT_EQ(b.maxY, 2);
    b.grow(Bounds{});
    EXPECT_EQ(b.maxX, 1);
    b.grow(Bounds{-1, 0, 3, 1});
    EXPECT_EQ(b.minX, -1);
    EXPECT_EQ(b.maxX, 3);
    const Bounds c = b.inflated(1);
    EXPECT_EQ(c.minX, -2);
    EXPECT_EQ(c.maxY, 3);
    EXPECT_TRUE(b.overlaps(Bounds{3, 2, 4, 4})); // touching corners overlap
    EXPECT_FALSE(b.overlaps(Bounds{3.01, 2, 4, 4}));
    EXPECT_FALSE(b.overlaps(Bounds{}));
    EXPECT_FALSE(Bounds{}.overlaps(b));
}

TEST(GeomShape, Makers) {
    const Shape r = rect({0, 0}, 2, 1, 0, 5);
    EXPECT_EQ(r.kind, Shape::Rect);
    EXPECT_EQ(r.half.x, 0.5);
    EXPECT_EQ(r.half.y, 0);
    EXPECT_EQ(r.radius, 0.5);
    const Shape neg = rect({0, 0}, 2, 1, 0, -1);
    EXPECT_EQ(neg.radius, 0);
    EXPECT_EQ(neg.half.x, 1);
    const Shape turned = rect({0, 0}, 1, 2, 90, 0);
    EXPECT_EQ(turned.axis.x, 0);
    EXPECT_EQ(turned.axis.y, 1);
    const Bounds tb = turned.bounds();
    EXPECT_NEAR(tb.maxX - tb.minX, 2, 1e-15);
    EXPECT_NEAR(tb.maxY - tb.minY, 1, 1e-15);
    const Shape round = oval({0, 0}, 1.2, 1.2, 30);
    EXPECT_EQ(round.half.x, 0);
    EXPECT_EQ(round.half.y, 0);
    EXPECT_DOUBLE_EQ(round.radius, 0.6);
    const Shape stadium = oval({0, 0}, 2, 1, 0);
    EXPECT_EQ(stadium.half.x, 0.5);
    EXPECT_EQ(stadium.radius, 0.5);
    EXPECT_NEAR(coreDistance(stadium, circle({0, 3}, 0)), 3, 1e-15);
    EXPECT_NEAR(coreDistance(stadium, circle({3, 0}, 0)), 2.5, 1e-15);
    const Shape c = circle({1, 2}, 0.5);
    EXPECT_EQ(c.axis.x, 1);
    EXPECT_EQ(c.axis.y, 0);
    const Bounds cb = c.bounds();
    EXPECT_EQ(cb.minX, 0.5);
    EXPECT_EQ(cb.maxY, 2.5);
    EXPECT_TRUE(polygon({}, 1).bounds().empty());
    Shape odd;
    odd.kind = 9;
    EXPECT_TRUE(odd.bounds().empty());
    EXPECT_EQ(coreDistance(odd, c), 1e300);
}

TEST(GeomShape, DistanceFixtures) {
    const Shape box = rect({0, 0}, 4, 2, 0, 0);
    EXPECT_EQ(coreDistance(box, circle({0.5, 0.2}, 0.1)), 0); // inside the area, no edge met
    EXPECT_EQ(coreDistance(circle({0.5, 0.2}, 0.1), box), 0);
    EXPECT_EQ(coreDistance(rect({0, 0}, 1, 1, 10, 0), box), 0); // wholly inside
    const Shape tri = polygon({{0, 0}, {1, 0}, {0, 1}}, 0);
    EXPECT_EQ(distance(circle({0.2, 0.2}, 5), tri), 0);
    EXPECT_EQ(distance(circle({-3, 0}, 5), tri), 0); // encloses it: never below 0
    EXPECT_NEAR(distance(circle({-3, 0}, 1), tri), 2, 1e-15);
    // Segments.
    EXPECT_EQ(coreDistance(capsule({0, 0}, {1, 0}, 0), capsule({1, 0}, {2, 1}, 0)), 0);
    EXPECT_EQ(coreDistance(capsule({0, 0}, {2, 0}, 0), capsule({1, 0}, {3, 0}, 0)), 0);
    EXPECT_NEAR(coreDistance(capsule({0, 0}, {2, 0}, 0), capsule({1, 1}, {3, 1}, 0)), 1, 1e-15);
    EXPECT_EQ(coreDistance(capsule({0, 0}, {2, 2}, 0), capsule({0, 2}, {2, 0}, 0)), 0);
    // Polygons of one and two points.
    const Shape seg = polygon({{0, 0}, {2, 0}}, 0);
    EXPECT_NEAR(pointCore(seg, {1, 1}), 1, 1e-15);
    EXPECT_FALSE(contains(seg, {1, 0.1}));
    EXPECT_TRUE(contains(seg, {1, 0}));
    EXPECT_NEAR(pointCore(polygon({{3, 4}}, 0), {0, 0}), 5, 1e-15);
    EXPECT_EQ(pointCore(tri, {0.5, 0}), 0);
    EXPECT_TRUE(contains(tri, {0.5, 0.5})); // on the slanted edge
    EXPECT_EQ(pointCore(polygon({}, 0), {0, 0}), 1e300);
    EXPECT_EQ(coreDistance(polygon({}, 0), circle({0, 0}, 0)), 1e300);
    EXPECT_EQ(distance(polygon({}, 1), circle({0, 0}, 1)), 1e300 - 2);
    // Rect point distances.
    EXPECT_NEAR(pointCore(box, {5, 4}), std::hypot(3, 3), 1e-15);
    EXPECT_TRUE(contains(rect({0, 0}, 4, 2, 0, 0.5), {2, 0.5}));
    EXPECT_FALSE(contains(rect({0, 0}, 4, 2, 0, 0.5), {2, 1})); // the corner is rounded off
}

// ---- core distance of every pair of kinds against dense sampling -----------------

namespace {

struct Seg {
    Vec a, b;
};

double pointSeg(Vec p, Vec a, Vec b) {
    const double ex = b.x - a.x, ey = b.y - a.y, l2 = ex * ex + ey * ey;
    const double t = l2 > 0 ? std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / l2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - a.x - t * ex, p.y - a.y - t * ey);
}

// The outline of a core as segments, and whether it has an inside.
std::vector<Seg> outline(const Shape& s, bool& area) {
    area = false;
    switch (s.kind) {
    case Shape::Circle:
        return {{s.a, s.a}};
    case Shape::Capsule:
        return {{s.a, s.b}};
    case Shape::Rect: {
        auto at = [&](double u, double v) {
            return Vec{s.centre.x + u * s.axis.x - v * s.axis.y, s.centre.y + u * s.axis.y + v * s.axis.x};
        };
        const double hx = s.half.x, hy = s.half.y;
        if (hx <= 0 || hy <= 0) return {{at(-hx, -hy), at(hx, hy)}};
        area = true;
        const Vec k[4] = {at(-hx, -hy), at(hx, -hy), at(hx, hy), at(-hx, hy)};
        return {{k[0], k[1]}, {k[1], k[2]}, {k[2], k[3]}, {k[3], k[0]}};
    }
    default: {
        std::vector<Seg> out;
        const std::size_t n = s.points.size();
        for (std::size_t i = 0; i < n; ++i) out.push_back({s.points[i], s.points[(i + 1) % n]});
        area = n >= 3;
        return out;
    }
    }
}

bool inside(const std::vector<Seg>& edges, Vec p) {
    bool in = false;
    for (const Seg& e : edges)
        if ((e.a.y > p.y) != (e.b.y > p.y) && p.x < e.a.x + (p.y - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y)) in = !in;
    return in;
}

// Least distance from the samples of s's outline to t's core.
double sampled(const Shape& s, const Shape& t, double step) {
    bool areaS, areaT;
    const std::vector<Seg> es = outline(s, areaS), et = outline(t, areaT);
    double best = 1e300;
    for (const Seg& e : es) {
        const int n = std::max(1, static_cast<int>(std::hypot(e.b.x - e.a.x, e.b.y - e.a.y) / step));
        for (int i = 0; i <= n; ++i) {
            const Vec p{e.a.x + (e.b.x - e.a.x) * i / n, e.a.y + (e.b.y - e.a.y) * i / n};
            if (areaT && inside(et, p)) return 0;
            for (const Seg& f : et) best = std::min(best, pointSeg(p, f.a, f.b));
        }
    }
    return best;
}

Vec rv(BvTest::Rng& rng, double span) { return {rng.uniform(-span, span), rng.uniform(-span, span)}; }

Shape randomShape(BvTest::Rng& rng, int kind) {
    const Vec c = rv(rng, 4);
    switch (kind) {
    case Shape::Circle:
        return circle(c, rng.uniform(0, 1));
    case Shape::Capsule: {
        const Vec d = rng.chance(0.1) ? Vec{0, 0} : rv(rng, 3);
        return capsule(c, {c.x + d.x, c.y + d.y}, rng.uniform(0, 1));
    }
    case Shape::Rect: {
        const double w = rng.uniform(0.1, 4), h = rng.uniform(0.1, 4);
        const double r = rng.chance(0.2) ? 10 : rng.uniform(0, 0.5); // some become capsules or circles
        return rect(c, w, h, rng.uniform(-180, 180), r);
    }
    default: {
        const int n = rng.chance(0.1) ? 1 + rng.below(2) : 3 + rng.below(7);
        std::vector<double> angles;
        for (int i = 0; i < n; ++i) angles.push_back(rng.uniform(0, 6.283185307179586));
        std::sort(angles.begin(), angles.end());
        std::vector<Vec> pts;
        for (double t : angles) {
            const double r = rng.uniform(0.3, 2.5); // star-shaped, often concave
            pts.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
        }
        if (rng.chance(0.5)) std::reverse(pts.begin(), pts.end());
        return polygon(std::move(pts), rng.uniform(0, 0.5));
    }
    }
}

} // namespace

TEST(GeomShape, CoreDistanceOfEveryKindPairMatchesDenseSampling) {
    BvTest::Rng rng(3);
    const double step = 0.005;
    for (int ks = 0; ks < 4; ++ks)
        for (int kt = 0; kt < 4; ++kt) {
            int touching = 0;
            for (int trial = 0; trial < 120; ++trial) {
                const Shape s = randomShape(rng, ks), t = randomShape(rng, kt);
                const double want = std::min(sampled(s, t, step), sampled(t, s, step));
                const double got = coreDistance(s, t);
                EXPECT_LE(got, want + 1e-9) << ks << "/" << kt << " trial " << trial;
                EXPECT_GE(got, want - step) << ks << "/" << kt << " trial " << trial;
                if (want == 0) {
                    EXPECT_EQ(got, 0) << ks << "/" << kt << " trial " << trial;
                }
                touching += got == 0;
                EXPECT_EQ(got, coreDistance(t, s));
                EXPECT_EQ(distance(s, t), std::max(got - s.radius - t.radius, 0.0));
                // A point of s's core against t: pointCore agrees with the core distance of a point.
                const Vec p = rv(rng, 5);
                EXPECT_NEAR(pointCore(t, p), coreDistance(circle(p, 0), t), 1e-12);
            }
            // Two point-or-segment cores, one of them a point, meet only by chance.
            const bool canMeet = ks >= Shape::Rect || kt >= Shape::Rect || (ks == Shape::Capsule && kt == Shape::Capsule);
            if (canMeet) {
                EXPECT_GT(touching, 0) << ks << "/" << kt;
            }
        }
}

TEST(GeomShape, PadShapes) {
    AIPcbMetrics::Part p;
    p.x = 10;
    p.y = 5;
    p.rotation = 90;
    AIPcbMetrics::Pad q = BvTest::pad("1", "", 1, 0, 2, 1, "circle");
    Shape s = padShape(p, q, 0);
    EXPECT_EQ(s.kind, Shape::Circle);
    EXPECT_EQ(s.radius, 1.0); // a circle's width is its diameter, whatever its height
    q.width = 1;
    q.height = 2;
    EXPECT_EQ(padShape(p, q, 0).radius, 0.5);
    q.width = 2;
    q.height = 1;
    EXPECT_NEAR(s.a.x, 10, 1e-12);
    EXPECT_NEAR(s.a.y, 6, 1e-12);
    q.shape = "Circle";
    EXPECT_EQ(padShape(p, q, 0).kind, Shape::Rect);
    q.shape = "oval";
    s = padShape(p, q, 0);
    EXPECT_EQ(s.radius, 0.5);
    EXPECT_EQ(s.half.x, 0.5);
    EXPECT_EQ(s.axis.x, 0); // turned by the part's 90 degrees
    q.shape = "roundrect";
    q.roundness = 0.25;
    s = padShape(p, q, 0);
    EXPECT_EQ(s.radius, 0.25);
    EXPECT_EQ(s.half.x, 0.75);
    q.shape = "custom";
    EXPECT_EQ(padShape(p, q, 0).kind, Shape::Rect); // no rings
    q.polygons = {{{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {-1, 0}, {0, -1}}};
    const std::vector<Shape> all = padShapes(p, q, 0);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].kind, Shape::Polygon);
    EXPECT_NEAR(all[0].points[1].x, 10, 1e-12); // (1, 0) turned by 90 about the centre (10, 6)
    EXPECT_NEAR(all[0].points[1].y, 7, 1e-12);
    EXPECT_EQ(padShape(p, q, 0).points.size(), 3u);
    // Per-layer sizes: the last entry of the layer counts, on that layer only.
    q = BvTest::pad("1", "", 0, 0, 2, 1);
    q.layerSizes = {{31, 3, 3}, {1, 4, 4}, {31, 5, 6}};
    EXPECT_EQ(padShape(p, q, 0).half.x, 1);
    s = padShape(p, q, 31);
    EXPECT_EQ(s.half.x, 2.5);
    EXPECT_EQ(s.half.y, 3);
}

// Copper joins where it overlaps: each kind of item (a track, a via, a pad of each shape, one
// turned 45 degrees) met on its right by a track's end, a track's side and a via, tangent, 1 nm
// and 10 um into it, and 1 nm clear of it, about a point of a real board's coordinates (KiCad 6
// joins a via and a track 0.3999990 mm apart, not 0.4000000). Sharp copper that meets sharp
// copper edge to edge or corner to corner joins as KiCad joins it.
TEST(GeomShape, CopperJoinsWhereItOverlapsNotWhereItTouches) {
    const Vec o{111.85, 91.76};
    AIPcbMetrics::Part part = BvTest::part("U1", o.x, o.y, -1, -1, 1, 1);
    part.layer = 0;
    const auto pad = [&](const char* shape, double w, double h, double rotation = 0) {
        AIPcbMetrics::Pad q = BvTest::pad("1", "GND", 0, 0, w, h, shape);
        q.roundness = 0.25;
        q.rotation = rotation;
        if (std::string(shape) == "custom") q.polygons = {{{-0.5, -0.5}, {0.5, 0}, {-0.5, 0.5}}};
        return padShape(part, q, 0);
    };
    struct Item {
        const char* name;
        Shape shape;
        double reach; // how far its copper reaches right of o along y = o.y
    };
    const std::vector<Item> items = {
        {"track", capsule({o.x - 2, o.y}, o, 0.1), 0.1},
        {"via", circle(o, 0.3), 0.3},
        {"circle pad", pad("circle", 1, 1), 0.5},
        {"rect pad", pad("rect", 1, 1), 0.5},
        {"rect pad at 45 degrees", pad("rect", 1, 1, 45), std::sqrt(0.5)},
        {"oval pad", pad("oval", 1.6, 0.8), 0.8},
        {"roundrect pad", pad("roundrect", 1, 1), 0.5},
        {"custom pad", pad("custom", 1, 1), 0.5},
    };
    // A probe whose copper starts `at` right of o.
    const std::vector<std::pair<const char*, std::function<Shape(double)>>> probes = {
        {"track end",
         [&](double at) {
             return capsule({o.x + at + 0.1, o.y}, {o.x + at + 2, o.y}, 0.1);
         }},
        {"track side",
         [&](double at) {
             return capsule({o.x + at + 0.1, o.y - 2}, {o.x + at + 0.1, o.y + 2}, 0.1);
         }},
        {"via",
         [&](double at) {
             return circle({o.x + at + 0.3, o.y}, 0.3);
         }},
    };
    for (const Item& item : items)
        for (const auto& [probe, make] : probes)
            for (const auto& [gap, join] : std::vector<std::pair<double, bool>>{
                     {0, false}, {-1e-6, true}, {-1e-5, true}, {1e-6, false}, {0.1, false}}) {
                SCOPED_TRACE(std::string(item.name) + " and a " + probe + " " + std::to_string(gap * 1e6) +
                             " nm apart");
                const Shape s = make(item.reach + gap);
                EXPECT_EQ(joined(item.shape, s), join);
                EXPECT_EQ(joined(s, item.shape), join);
            }
    // Sharp pads: a rect meeting a rect edge to edge or corner to corner, or a custom pad's tip.
    const Shape square = pad("rect", 1, 1);
    for (const Vec at : {Vec{1, 0}, Vec{1, 1}, Vec{0, -1}}) {
        SCOPED_TRACE(std::to_string(at.x) + ", " + std::to_string(at.y));
        EXPECT_TRUE(joined(square, rect({o.x + at.x, o.y + at.y}, 1, 1, 0, 0)));
        EXPECT_FALSE(joined(square, rect({o.x + at.x * 1.000002, o.y + at.y * 1.000002}, 1, 1, 0, 0)));
        EXPECT_TRUE(joined(square, rect({o.x + at.x * 0.999998, o.y + at.y * 0.999998}, 1, 1, 0, 0)));
    }
    EXPECT_TRUE(joined(pad("custom", 1, 1), rect({o.x + 1, o.y}, 1, 1, 0, 0)));
    // A round corner is not sharp: a roundrect edge to edge with a rect joins only by overlap.
    EXPECT_FALSE(joined(pad("roundrect", 1, 1), rect({o.x + 1, o.y}, 1, 1, 0, 0)));
    EXPECT_TRUE(joined(pad("roundrect", 1, 1), rect({o.x + 1 - 1e-6, o.y}, 1, 1, 0, 0)));
}

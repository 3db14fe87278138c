// Routing-demand grid: its shape and capacity, additions and withdrawals, and the
// whole-board measure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "place/blocks/place_congestion.h"
#include "rules/pcb_rules.h"
#include "support/builders.h"
#include "support/rng.h"

namespace {

using AIPlace::Congestion;

// The overflow summed afresh over the cells.
double recount(const Congestion& g) {
    double sum = 0;
    for (double d : g.demand) {
        const double e = std::max(d - g.capacity, 0.0);
        sum += e * e / g.capacity;
    }
    return sum;
}

AIPcbRules::Rules pitchRules(double track, double gap, int signalLayers) {
    AIPcbRules::Rules rules;
    AIPcbRules::NetClass c;
    c.trackMm = track;
    c.clearanceMm = gap;
    rules.classes = {c};
    for (int i = 0; i < signalLayers; ++i) {
        AIPcbRules::Layer l;
        l.id = i == 0 ? 0 : 31 - i;
        rules.layers.push_back(l);
    }
    return rules;
}

TEST(Congestion, ShapeAndCapacity) {
    Congestion g;
    g.setup(0, 0, 1, 1, pitchRules(0.2, 0.2, 0));
    EXPECT_EQ(g.columns, 1);
    EXPECT_EQ(g.rows, 1);
    EXPECT_DOUBLE_EQ(g.capacity, 2.5 * (2.5 / 0.4 * 1) * 0.5); // no routing layer counts as one
    g.setup(0, 0, 10, 5.1, pitchRules(0.02, 0.03, 4));
    EXPECT_EQ(g.columns, 4);
    EXPECT_EQ(g.rows, 3);
    EXPECT_EQ(g.demand.size(), 12u);
    EXPECT_DOUBLE_EQ(g.capacity, 2.5 * (2.5 / 0.1 * 4) * 0.5); // a pitch below 0.1 mm counts as 0.1

    // A bogus area gets coarser cells; one that is not finite gets none, and adds nothing.
    g.setup(0, 0, 1e6, 1e6, pitchRules(0.2, 0.2, 2));
    EXPECT_GT(g.cellMm, 2.5);
    EXPECT_LE(static_cast<double>(g.columns) * g.rows, 4000000.0);
    g.add(0, 0, 1e5, 1e5, 1);
    double sum = 0;
    for (double d : g.demand) sum += d;
    EXPECT_NEAR(sum, 2e5, 1e-6);
    g.setup(0, 0, std::numeric_limits<double>::infinity(), 1, pitchRules(0.2, 0.2, 2));
    EXPECT_EQ(g.columns, 0);
    g.add(0, 0, 1, 1, 1);
    EXPECT_EQ(g.overflow, 0);
}

TEST(Congestion, AddSpreadsTheHalfPerimeterAndWithdrawRestores) {
    Congestion g;
    g.setup(0, 0, 10, 10, pitchRules(0.2, 0.2, 2));
    g.add(1, 1, 6, 3, 1); // half-perimeter 7 over columns 0..2 and rows 0..1
    EXPECT_DOUBLE_EQ(g.demand[0], 7.0 / 6);
    EXPECT_DOUBLE_EQ(g.demand[1 * 4 + 2], 7.0 / 6);
    EXPECT_EQ(g.demand[3], 0);
    g.add(4, 4, 4, 4, 1); // a point adds nothing
    g.add(-50, -50, -40, -40, 1); // outside: lands on the corner cell
    EXPECT_DOUBLE_EQ(g.demand[0], 7.0 / 6 + 20);
    g.add(1, std::nan(""), 2, 2, 1); // not finite: skipped
    EXPECT_TRUE(std::isfinite(g.overflow));

    // A cell exactly at capacity adds no overflow.
    Congestion c;
    c.setup(0, 0, 2.5, 2.5, pitchRules(0.2, 0.2, 1));
    c.add(0, 0, c.capacity, 0, 1);
    EXPECT_DOUBLE_EQ(c.demand[0], c.capacity);
    EXPECT_EQ(c.overflow, 0);

    const std::vector<double> before = g.demand;
    const double overflow = g.overflow;
    g.add(0.5, 0.5, 9, 9, 30);
    EXPECT_GT(g.overflow, overflow);
    g.add(0.5, 0.5, 9, 9, -30);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(g.demand[i], before[i], 1e-9) << i;
    EXPECT_NEAR(g.overflow, overflow, 1e-9);
}

TEST(Congestion, RandomAddsEqualARecount) {
    BvTest::Rng rng(202);
    Congestion g;
    g.setup(-20, -10, 60, 50, pitchRules(0.15, 0.15, 2));
    std::vector<std::vector<double>> added;
    for (int i = 0; i < 3000; ++i) {
        if (!added.empty() && rng.chance(0.3)) {
            const std::size_t k = static_cast<std::size_t>(rng.below(static_cast<int>(added.size())));
            const std::vector<double> b = added[k];
            g.add(b[0], b[1], b[2], b[3], -1);
            added.erase(added.begin() + static_cast<long>(k));
            continue;
        }
        const double x = rng.uniform(-30, 70), y = rng.uniform(-20, 60);
        const std::vector<double> b{x, y, x + rng.uniform(0, 25), y + rng.uniform(0, 25)};
        g.add(b[0], b[1], b[2], b[3], 1);
        added.push_back(b);
    }
    EXPECT_GT(g.overflow, 1);
    EXPECT_NEAR(g.overflow, recount(g), 1e-6 * std::max(1.0, recount(g)));
}

TEST(Congestion, MeasureCountsNetsOfTwoToThirtyTwoPads) {
    AIPcbRules::Rules rules = pitchRules(0.2, 0.2, 2);
    AIPcbRules::Layer plane;
    plane.id = 1;
    plane.role = 1;
    plane.nets = {"GND"};
    rules.layers.push_back(plane);
    EXPECT_TRUE(AIPlace::congests(rules, "A", 2));
    EXPECT_TRUE(AIPlace::congests(rules, "A", 32));
    EXPECT_FALSE(AIPlace::congests(rules, "A", 1));
    EXPECT_FALSE(AIPlace::congests(rules, "A", 33));
    EXPECT_FALSE(AIPlace::congests(rules, "", 2));
    EXPECT_FALSE(AIPlace::congests(rules, "GND", 2));

    AIPcbMetrics::Board b;
    EXPECT_EQ(AIPlace::measure(b, rules).columns, 0); // no area: the default grid
    b.outlineMaxX = 20;
    b.outlineMaxY = 20;
    const auto twoPads = [](const std::string& ref, double x, double y, const std::string& n1, const std::string& n2) {
        AIPcbMetrics::Part p = BvTest::part(ref, x, y, -1, -1, 1, 1);
        p.pads = {BvTest::pad("1", n1, 0, -0.5, 0.4, 0.4), BvTest::pad("2", n2, 0, 0.5, 0.4, 0.4)};
        return p;
    };
    b.parts = {twoPads("R1", 5, 5, "V", "GND"), twoPads("R2", 5, 15, "V", "GND"), twoPads("R3", 15, 5, "ONE", "X"),
               twoPads("R4", 15, 6, "X", "")};
    AIPcbMetrics::Part art = twoPads("G1", 0, 0, "V", "V");
    art.graphic = true;
    b.parts.push_back(art);
    const Congestion g = AIPlace::measure(b, rules);
    double sum = 0;
    for (double d : g.demand) sum += d;
    // V: a vertical line from y 4.5 to 14.5 (10 mm); X: two coinciding pads add nothing; ONE
    // has one pad; GND is carried by its plane.
    EXPECT_NEAR(sum, 10, 1e-9);
}

} // namespace

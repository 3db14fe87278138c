// Board rasters, the free-space index and local boxes of the detailed block placement.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "place/blocks/place_space.h"
#include "support/builders.h"
#include "support/rng.h"

namespace {

using AIPlace::BoardRaster;
using AIPlace::Space;

AIPcbMetrics::Board boardBox(double x0, double y0, double x1, double y1) {
    AIPcbMetrics::Board b;
    b.outlineMinX = x0;
    b.outlineMinY = y0;
    b.outlineMaxX = x1;
    b.outlineMaxY = y1;
    return b;
}

AIBoardDefinition::Keepout keepout(std::vector<int> layers, bool noParts = true, std::size_t points = 4) {
    AIBoardDefinition::Keepout k;
    k.noParts = noParts;
    k.layers = std::move(layers);
    const AIBoardDefinition::Pt ring[4] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    for (std::size_t i = 0; i < points; ++i) k.ring.push_back(ring[i]);
    return k;
}

Space::Item item(double x0, double y0, double x1, double y1, const std::string& ref, int side = 0,
                 bool through = false, double margin = 0) {
    Space::Item it;
    it.x0 = x0;
    it.y0 = y0;
    it.x1 = x1;
    it.y1 = y1;
    it.ref = ref;
    it.side = side;
    it.through = through;
    it.margin = margin;
    return it;
}

int badCells(const BoardRaster& r) { return r.badSums.back(); }

TEST(BoardRaster, CellSizeFollowsTheBoardAndIsCappedForABogusBox) {
    const AIBoardDefinition::Definition none;
    struct Case {
        double size;
        double cell;
    };
    for (const Case& c : {Case{1000, 1.0}, Case{10, 0.1}, Case{100, 0.2}}) {
        const BoardRaster r = AIPlace::onBoard(boardBox(0, 0, c.size, c.size), none, 0);
        EXPECT_DOUBLE_EQ(r.cell, c.cell) << c.size;
        EXPECT_EQ(r.cols, static_cast<int>(std::ceil(c.size / c.cell))) << c.size;
        EXPECT_EQ(badCells(r), 0) << c.size;
        EXPECT_EQ(r.badSums.size(), static_cast<std::size_t>(r.cols + 1) * static_cast<std::size_t>(r.rows + 1));
    }
    // A board box of a kilometre and more gets coarser cells instead of a raster of 1e12.
    const BoardRaster big = AIPlace::onBoard(boardBox(0, 0, 1e6, 1e6), none, 0);
    EXPECT_GT(big.cell, 1.0);
    EXPECT_LE(static_cast<double>(big.cols) * big.rows, 4000000.0);
    EXPECT_TRUE(big.clear(10, 10, 20, 20, 0.5));
    // Bounds that are not finite: one bad cell, nothing fits.
    const double inf = std::numeric_limits<double>::infinity();
    const BoardRaster bad = AIPlace::onBoard(boardBox(0, 0, inf, 10), none, 0);
    EXPECT_EQ(bad.cols, 1);
    EXPECT_EQ(bad.rows, 1);
    EXPECT_FALSE(bad.clear(0.1, 0.1, 0.5, 0.5, 0));
}

TEST(BoardRaster, TheIndexTestHonoursTheLimitsAndTheEdgeMargin) {
    const BoardRaster r = AIPlace::onBoard(boardBox(0, 0, 50, 40), AIBoardDefinition::Definition{}, 0);
    EXPECT_TRUE(r.clear(1, 1, 10, 10, 0.5));
    EXPECT_FALSE(r.clear(0.4, 1, 10, 10, 0.5));      // past the lower limit with the margin
    EXPECT_FALSE(r.clear(40, 30, 49.8, 39, 0.5));     // past the upper limit
    EXPECT_FALSE(r.clear(1, 1, std::nan(""), 10, 0)); // not finite
}

TEST(BoardRaster, OutlineAndKeepoutsOfTheSide) {
    AIBoardDefinition::Definition def;
    def.hasOutline = true;
    def.outline = {{0, 0}, {40, 0}, {40, 40}, {0, 40}};
    def.keepouts = {keepout({31})};
    const AIPcbMetrics::Board b = boardBox(-100, -100, 100, 100); // the outline's box wins
    const BoardRaster top = AIPlace::onBoard(b, def, 0), bottom = AIPlace::onBoard(b, def, 31);
    EXPECT_DOUBLE_EQ(top.originX, 0);
    EXPECT_EQ(badCells(top), 0);
    EXPECT_GT(badCells(bottom), 0);
    EXPECT_TRUE(top.clear(12, 12, 18, 18, 0.5));
    EXPECT_FALSE(bottom.clear(12, 12, 18, 18, 0.5));
    EXPECT_TRUE(bottom.clear(25, 25, 35, 35, 0.5));

    def.keepouts = {keepout({})};
    EXPECT_FALSE(AIPlace::onBoard(b, def, 0).clear(12, 12, 18, 18, 0.5));
    EXPECT_FALSE(AIPlace::onBoard(b, def, 31).clear(12, 12, 18, 18, 0.5));
    // Keepouts that allow parts, or of two points, are ignored.
    def.keepouts = {keepout({}, false), keepout({}, true, 2)};
    EXPECT_EQ(badCells(AIPlace::onBoard(b, def, 0)), 0);

    // The board's rule areas that bar parts on the side; one of a part the run moves goes with
    // it and blocks nothing where the part stood.
    def.keepouts.clear();
    AIPcbMetrics::Board areas = b;
    for (const char* owner : {"", "U1"}) {
        AIPcbMetrics::Board::Keepout k;
        k.barsParts = true;
        k.part = owner;
        const double x = owner[0] == '\0' ? 5 : 25;
        k.ring = {{x, 5}, {x + 10, 5}, {x + 10, 15}, {x, 15}};
        areas.keepouts.push_back(k);
    }
    for (const bool moving : {false, true}) {
        const BoardRaster r =
            AIPlace::onBoard(areas, def, 0, moving ? std::set<std::string>{"U1"} : std::set<std::string>{});
        EXPECT_FALSE(r.clear(8, 8, 12, 12, 0.5)) << moving;
        EXPECT_EQ(r.clear(28, 8, 32, 12, 0.5), moving);
        EXPECT_TRUE(AIPlace::onBoard(areas, def, 31).clear(8, 8, 12, 12, 0.5));
    }
    // Two parts "R?" (ids 0 and 1), each with an area: a move names the first, so only the
    // first's area goes with it; the second's stays and blocks.
    AIPcbMetrics::Board twins = b;
    for (int id = 0; id < 2; ++id) {
        twins.parts.push_back(BvTest::part("R?", 10 + 20 * id, 30, -1, -0.5, 1, 0.5));
        twins.parts.back().id = id;
        AIPcbMetrics::Board::Keepout k;
        k.barsParts = true;
        k.part = "R?";
        k.partId = id;
        k.ring = {{5.0 + 20 * id, 20}, {15.0 + 20 * id, 20}, {15.0 + 20 * id, 26}, {5.0 + 20 * id, 26}};
        twins.keepouts.push_back(k);
    }
    const BoardRaster r = AIPlace::onBoard(twins, def, 0, {"R?"});
    EXPECT_TRUE(r.clear(8, 21, 12, 25, 0.5));
    EXPECT_FALSE(r.clear(28, 21, 32, 25, 0.5));

    // A triangle: cells off the outline are bad.
    def.outline = {{0, 0}, {40, 0}, {0, 40}};
    const BoardRaster tri = AIPlace::onBoard(b, def, 0);
    EXPECT_TRUE(tri.clear(2, 2, 10, 10, 0.5));
    EXPECT_FALSE(tri.clear(30, 30, 35, 35, 0.5));
}

TEST(Space, FitCasesOfSidesClearancesAndRings) {
    Space s;
    s.add(item(10, 10, 12, 12, "R1"));
    // A top part 0.3 mm to the right: collides under 0.5, not under 0.25.
    EXPECT_TRUE(s.blocks(12.3, 10, 14, 12, 0, false, 0.5, 0));
    EXPECT_FALSE(s.blocks(12.3, 10, 14, 12, 0, false, 0.25, 0));
    // Touching boxes do not collide without clearance.
    EXPECT_FALSE(s.blocks(12, 10, 14, 12, 0, false, 0, 0));
    // The other side: only through-hole parts meet.
    EXPECT_FALSE(s.blocks(10, 10, 12, 12, 31, false, 0.5, 0));
    EXPECT_TRUE(s.blocks(10, 10, 12, 12, 31, true, 0.5, 0));
    s.add(item(30, 10, 32, 12, "J1", 31, true));
    EXPECT_TRUE(s.blocks(30, 10, 32, 12, 0, false, 0, 0));

    // Margin 3 on the item and ring 2 on the part keep 0.5 + 3 + 2 mm; ring 0 only 0.5 mm.
    Space r;
    r.add(item(0, 0, 2, 2, "U1", 0, false, 3));
    EXPECT_DOUBLE_EQ(r.maxMargin, 3);
    EXPECT_TRUE(r.blocks(7.4, 0, 9, 2, 0, false, 0.5, 2));
    EXPECT_FALSE(r.blocks(7.6, 0, 9, 2, 0, false, 0.5, 2));
    EXPECT_TRUE(r.blocks(2.4, 0, 4, 2, 0, false, 0.5, 0));
    EXPECT_FALSE(r.blocks(2.6, 0, 4, 2, 0, false, 0.5, 0));
}

TEST(Space, RemovalFreesTheSlotLastInFirstOut) {
    Space s;
    s.add(item(0, 0, 1, 1, "C1"));
    s.add(item(5, 5, 6, 6, "C5"));
    s.add(item(5, 0, 6, 1, "C5"));
    s.add(item(9, 9, 10, 10, "C9"));
    s.remove("C5");
    EXPECT_TRUE(s.items[1].dead);
    EXPECT_TRUE(s.items[2].dead);
    EXPECT_FALSE(s.blocks(5, 5, 6, 6, 0, false, 0.1, 0));
    s.remove("nobody");
    EXPECT_EQ(s.freeSlots.size(), 2u);
    EXPECT_EQ(s.add(item(20, 20, 21, 21, "R7")), 2u);
    EXPECT_EQ(s.add(item(20, 0, 21, 1, "R8")), 1u);
    EXPECT_EQ(s.add(item(30, 0, 31, 1, "R9")), 4u);
    s.remove("C1");
    std::vector<std::size_t> near;
    s.near(0, 0, 1, 1, near);
    EXPECT_TRUE(near.empty());
}

// Negative cells, items too large for the cells and items that are not finite: the index
// answers as a scan of every live item does.
TEST(Space, AnswersAsAScanOnNegativeHugeAndBrokenBoxes) {
    BvTest::Rng rng(25);
    Space s;
    std::vector<Space::Item> all;
    const double nan = std::nan("");
    for (int i = 0; i < 300; ++i) {
        const double x = rng.uniform(-60, 60), y = rng.uniform(-60, 60);
        const double w = rng.chance(0.02) ? 5000 : rng.uniform(0.2, 6), h = rng.uniform(0.2, 6);
        Space::Item it = item(x, y, x + w, y + h, "P" + std::to_string(i % 200), rng.chance(0.3) ? 31 : 0,
                              rng.chance(0.1), rng.chance(0.2) ? rng.uniform(0, 3) : 0);
        if (i % 97 == 5) it.x1 = nan;
        s.add(it);
    }
    for (int i = 0; i < 40; ++i) s.remove("P" + std::to_string(rng.below(200)));
    const auto scan = [&](double x0, double y0, double x1, double y1, int side, bool through, double cl, double ring) {
        for (const Space::Item& it : s.items) {
            if (it.dead || (it.side != side && !through && !it.through)) continue;
            const double g = cl + (ring > 0 ? ring + it.margin : 0);
            if (x0 < it.x1 + g && it.x0 < x1 + g && y0 < it.y1 + g && it.y0 < y1 + g) return true;
        }
        return false;
    };
    int hits = 0;
    for (int q = 0; q < 2000; ++q) {
        const double x = rng.uniform(-70, 70), y = rng.uniform(-70, 70);
        const double w = q % 100 == 0 ? 1e7 : rng.uniform(0.1, 5), h = rng.uniform(0.1, 5);
        const int side = rng.chance(0.5) ? 31 : 0;
        const bool through = rng.chance(0.1);
        const double cl = rng.uniform(0, 1), ring = rng.chance(0.3) ? rng.uniform(0, 2) : 0;
        const bool want = scan(x, y, x + w, y + h, side, through, cl, ring);
        hits += want;
        ASSERT_EQ(s.blocks(x, y, x + w, y + h, side, through, cl, ring), want) << q;
    }
    EXPECT_GT(hits, 100);
    EXPECT_EQ(Space::key(-1, -2), 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(Space::key(3, 4), (3ull << 32) | 4ull);
}

TEST(LocalBox, OwnCourtyardTurnedOrTheBoardBoxAboutTheOrigin) {
    const AIPcbMetrics::Part p = BvTest::part("R1", 10, 20, -2, -1, 3, 1);
    AIGeom::Bounds b = AIPlace::localBox(p, 90);
    EXPECT_NEAR(b.minX, -1, 1e-12);
    EXPECT_NEAR(b.minY, -2, 1e-12);
    EXPECT_NEAR(b.maxX, 1, 1e-12);
    EXPECT_NEAR(b.maxY, 3, 1e-12);

    AIPcbMetrics::Part q = p; // no box of its own: the board box, turned by the difference
    q.hasCourtyard = false;
    q.rotation = 90;
    q.minX = 9;
    q.minY = 18;
    q.maxX = 11;
    q.maxY = 23;
    b = AIPlace::localBox(q, 90);
    EXPECT_DOUBLE_EQ(b.minX, -1);
    EXPECT_DOUBLE_EQ(b.minY, -2);
    EXPECT_DOUBLE_EQ(b.maxX, 1);
    EXPECT_DOUBLE_EQ(b.maxY, 3);
    b = AIPlace::localBox(q, 0);
    EXPECT_NEAR(b.minX, -2, 1e-12);
    EXPECT_NEAR(b.minY, -1, 1e-12);
    EXPECT_NEAR(b.maxX, 3, 1e-12);
    EXPECT_NEAR(b.maxY, 1, 1e-12);
}

} // namespace

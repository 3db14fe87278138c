/*
 * Checks the copper index: a grid of cells over each layer that stores items by their boxes and
 * answers which lie in a box, which is nearest and whether a probe keeps its clearance. Items go
 * in through add, and the number it returns is what queries give back, ordered by the row and
 * column in which a walk over the box first meets them. A reserved dense area and hashed cells
 * hold the same kind of data, so tests load both ways and compare. Hand-made cases pin single
 * rules; random ones compare against a plain scan over the items.
 */
#include "board/geom.h"

#include "support/rng.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

using namespace AIGeom;

namespace {

Item itemOf(Shape s, std::string net = "", int layer = 0, int kind = Item::Pad) {
    Item it;
    it.kind = kind;
    it.shape = std::move(s);
    it.net = std::move(net);
    it.layer = layer;
    return it;
}

// Starts the output with a stray 99, so a query that appended to the vector instead of replacing
// its contents would fail every comparison made through this helper.
std::vector<int> queried(const Copper& c, int layer, Bounds box) {
    std::vector<int> out{99};
    c.query(layer, box, out);
    return out;
}

// Gives the same clearance whichever way round the nets come: 0.5 against the board edge, 0.3 if
// either net is empty, else 0.2. The edge test comes first, so the edge against an empty net needs
// 0.5, not 0.3.
double needOf(const std::string& a, const std::string& b) {
    if (a == kEdgeNet || b == kEdgeNet) return 0.5;
    return a.empty() || b.empty() ? 0.3 : 0.2;
}

} // namespace

TEST(GeomIndex, FreshIndex) {
    // A cell size of 0 would divide coordinates by zero, so the index is expected to fall back to
    // 1.
    Copper c(0);
    EXPECT_EQ(c.cell, 1);
    EXPECT_TRUE(queried(c, 0, {-10, -10, 10, 10}).empty());
    const Copper::Near n = c.nearest(itemOf(circle({0, 0}, 1)), needOf, 5);
    EXPECT_EQ(n.index, -1);
    EXPECT_EQ(n.gap, 1e300);
    EXPECT_EQ(n.clearance, 0);
    // Filled with stale values on purpose: clear has to reset the result even when it finds
    // nothing.
    Copper::Near w{5, 1, 1};
    EXPECT_TRUE(c.clear(itemOf(circle({0, 0}, 1)), needOf, &w));
    EXPECT_EQ(w.index, -1);
    EXPECT_EQ(w.gap, 1e300);
}

TEST(GeomIndex, CellsAndKeys) {
    Copper c(1);
    // A key holds the layer from bit 48 up and two cell coordinates, each offset by 2^23 so that
    // negative cells stay positive. With -1 the low part is 2^23 - 1 and the high part is (2^23 -
    // 1) << 24, which equals 2^47 - 2^24.
    EXPECT_EQ(c.key(0, 0, 0), (1LL << 47) ^ (1LL << 23));
    EXPECT_EQ(c.key(31, -1, -1), (((1LL << 47) - (1LL << 24)) ^ (31LL << 48)) ^ ((1LL << 23) - 1));
    // x = 0 lies in column 0 and x = -0.5 in column -1, which the walk meets first.
    const int atZero = c.add(itemOf(circle({0, 0.5}, 0)));
    const int left = c.add(itemOf(circle({-0.5, 0.5}, 0)));
    // Furthest left of the three, yet reported last: the walk finishes row 0 before it starts row
    // 1.
    const int below = c.add(itemOf(circle({-3, 1}, 0))); // row 1
    EXPECT_EQ(queried(c, 0, {-5, 0, 5, 1}), (std::vector<int>{left, atZero, below}));
    // A box without height is not empty. It still finds the two points lying exactly on its ends.
    EXPECT_EQ(queried(c, 0, {-0.5, 0.5, 0, 0.5}), (std::vector<int>{left, atZero}));
}

TEST(GeomIndex, QueryOrderAndItemRules) {
    Copper c(1);
    // The repeated layer 0 takes one slot, so 31 gets slot 1. Cells run from floor(0 / 1) to
    // floor(5 / 1) with both ends included, which makes 6 columns and 6 rows.
    c.reserveArea({0, 0, 5, 5}, {0, 0, 31, 40});
    EXPECT_EQ(c.areaSlot[0], 0);
    EXPECT_EQ(c.areaSlot[31], 1);
    EXPECT_EQ(c.areaW, 6);
    EXPECT_EQ(c.areaH, 6);
    EXPECT_FALSE(c.area.empty());
    // Its box spans columns 0 to 8, past the six reserved ones, so it lies partly inside and
    // partly outside the dense area. A query over both parts must still report it once.
    const int big = c.add(itemOf(capsule({0.5, 0.5}, {8.5, 3.5}, 0.1)));  // many cells
    // Takes an index like any other item, so later numbers stay in step, but with an empty box no
    // query reports it.
    const int empty = c.add(itemOf(polygon({}, 0)));                        // no box
    const int later = c.add(itemOf(circle({0.5, 0.5}, 0.2)));
    const int beside = c.add(itemOf(circle({3.5, 4.5}, 0.2)));
    const int other = c.add(itemOf(circle({0.5, 0.5}, 0.2), "", 40));       // a hashed layer
    EXPECT_EQ(c.items[empty].box.empty(), true);
    EXPECT_EQ(queried(c, 0, {0, 0, 9, 9}), (std::vector<int>{big, later, beside}));
    // The query starts at column 3, so the long capsule now counts as met there, while the circle
    // ending at x = 0.7 drops out.
    EXPECT_EQ(queried(c, 0, {3, 0, 9, 9}), (std::vector<int>{big, beside}));
    EXPECT_EQ(queried(c, 40, {0, 0, 9, 9}), std::vector<int>{other});
    // Boxes that only touch overlap.
    EXPECT_EQ(queried(c, 0, {3.7, 4.7, 4, 5}), std::vector<int>{beside});
    // Same cell as the circle, whose box ends at 3.7 and 4.7. Sharing a cell is not enough; the
    // boxes themselves have to overlap.
    EXPECT_TRUE(queried(c, 0, {3.71, 4.71, 3.9, 4.9}).empty());
    c.remove(big);
    // Indices outside the list are ignored.
    c.remove(-1);
    c.remove(1000);
    EXPECT_EQ(queried(c, 0, {0, 0, 9, 9}), (std::vector<int>{later, beside}));
    // A removed item keeps its place in the list and is only marked dead, so the indices of the
    // others do not shift.
    EXPECT_FALSE(c.items[big].alive);
    // maxX below minX makes the box empty, and an empty box finds nothing.
    EXPECT_TRUE(queried(c, 0, {0, 0, -1, 9}).empty());
    // Too late to reserve.
    const std::size_t cells = c.area.size();
    c.reserveArea({-50, -50, 50, 50}, {1});
    EXPECT_EQ(c.area.size(), cells);
    EXPECT_EQ(c.areaSlot[1], -1);
}

TEST(GeomIndex, StampWrapKeepsAnswers) {
    Copper c(1);
    c.add(itemOf(capsule({0, 0}, {5, 0}, 0.1)));
    // The next query has to wrap the counter. It must land on 1, not 0, and still report once a
    // capsule that covers several cells.
    c.stamp = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(queried(c, 0, {0, -1, 5, 1}), std::vector<int>{0});
    EXPECT_EQ(c.stamp, 1u);
    // Having been met in the previous query must not hide the item from this one.
    EXPECT_EQ(queried(c, 0, {0, -1, 5, 1}), std::vector<int>{0});
}

TEST(GeomIndex, NearestAndClearRules) {
    Copper c(0.5);
    const int a = c.add(itemOf(circle({0, 0}, 0.5), "A"));
    const int netless = c.add(itemOf(circle({3, 0}, 0.5)));
    Item self = itemOf(capsule({0, 5}, {4, 5}, 0.1), "", 0, Item::Track);
    // Kind, id, segment and owner together tell an item from its own copy. The track lies more
    // than 2 mm from both circles, so the searches with it can only find itself.
    self.id = 7;
    self.segment = 2;
    self.owner = "track 7";
    const int track = c.add(self);

    // One net never conflicts; an empty net meets netless copper.
    Item probe = itemOf(circle({1.3, 0}, 0.5), "A");
    // Item a is closer but shares net A, so the netless circle, 1.7 - 0.5 - 0.5 = 0.7 away, is the
    // answer.
    EXPECT_EQ(c.nearest(probe, needOf, 2).index, netless);
    probe.net = "";
    Copper::Near n = c.nearest(probe, needOf, 2);
    EXPECT_EQ(n.index, a); // gap 0.3 - 0.3 beats netless's 0.7 - 0.3
    EXPECT_NEAR(n.gap, 0.3, 1e-12);
    EXPECT_EQ(n.clearance, 0.3);
    // Its own copy is skipped when it has an id; with id -1 only the net can skip it.
    EXPECT_EQ(c.nearest(self, needOf, 2).index, -1);
    self.id = -1;
    EXPECT_EQ(c.nearest(self, needOf, 2).index, track);
    // Nothing beyond the search distance counts, whatever the need asks.
    const auto ten = [](const std::string&, const std::string&) { return 10.0; };
    const Item far = itemOf(circle({0, -3.0}, 0.4), "B"); // 2.1 mm from a
    EXPECT_EQ(c.nearest(far, ten, 2).index, -1);
    // Even with a need of 10, clear looks no further than 2 mm, so copper 2.1 mm away is not a
    // conflict.
    EXPECT_TRUE(c.clear(far, ten));
    EXPECT_EQ(c.nearest(far, ten, 2.2).index, a);
    // The full clearance: rounding passes, a micron short does not.
    const auto need = [](const std::string&, const std::string&) { return 0.2; };
    EXPECT_TRUE(c.clear(itemOf(circle({0, -1.2}, 0.5), "B"), need));
    // The gap is half a nanometre short of 0.2, within the 1e-6 mm that clear tolerates. The next
    // probe has a gap of 0.199 and fails.
    EXPECT_TRUE(c.clear(itemOf(circle({0, -1.2 + 0.5e-6}, 0.5), "B"), need));
    EXPECT_FALSE(c.clear(itemOf(circle({0, -1.199}, 0.5), "B"), need));
    Copper::Near got;
    EXPECT_FALSE(c.clear(itemOf(circle({0, -1.1}, 0.5), "B"), need, &got));
    EXPECT_EQ(got.index, a);
    EXPECT_NEAR(got.gap, 0.1, 1e-12);
    // An empty std::function would throw if called, so a missing need has to count as a clearance
    // of 0.
    EXPECT_EQ(c.nearest(itemOf(circle({0, -1.1}, 0.5), "B"), {}, 2).clearance, 0); // no need function
}

TEST(GeomIndex, EqualMarginsGoToTheFirstMet) {
    Copper c(1);
    // Both gaps are 1 - 0.5 = 0.5 and both needs 0.2, so the margins tie at 0.3. The order of
    // meeting decides, not the order of adding.
    c.add(itemOf(circle({1.5, 2.5}, 0.5), "X"));              // row 2
    const int met = c.add(itemOf(circle({2.5, 1.5}, 0.5), "Y")); // row 1: met first
    const Copper::Near n = c.nearest(itemOf(circle({1.5, 1.5}, 0), "Z"), needOf, 3);
    EXPECT_NEAR(n.gap, 0.5, 1e-12);
    EXPECT_EQ(n.index, met);
}

// ---- robustness -------------------------------------------------------------------

TEST(GeomIndex, NonFiniteAndHugeCoordinatesStayBounded) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    Copper c(0.5);
    c.reserveArea({0, 0, inf, 10}, {0}); // refused: not finite
    EXPECT_TRUE(c.area.empty());
    // Items with NaN or infinite coordinates still take an index, but no query below reports them.
    const int bad1 = c.add(itemOf(circle({nan, 0}, 1)));
    const int bad2 = c.add(itemOf(capsule({-inf, 0}, {inf, 0}, 1)));
    const int huge = c.add(itemOf(circle({1e12, -1e12}, 1)));
    // At 0.5 mm a cell this would fill four billion columns. The bucket count at the end shows
    // that it was not spread over them.
    const int span = c.add(itemOf(capsule({-1e9, 3}, {1e9, 3}, 0.1))); // far too many cells
    const int plain = c.add(itemOf(circle({1, 1}, 0.2)));
    EXPECT_EQ(bad1, 0);
    EXPECT_EQ(bad2, 1);
    // Row order again: y = -1e12 comes first, then the circle at y = 1, then the long track at y =
    // 3.
    EXPECT_EQ(queried(c, 0, {-1e300, -1e300, 1e300, 1e300}), (std::vector<int>{huge, plain, span}));
    EXPECT_EQ(queried(c, 0, {-inf, -inf, inf, inf}), (std::vector<int>{huge, plain, span}));
    EXPECT_TRUE(queried(c, 0, {nan, 0, 1, 1}).empty());
    EXPECT_EQ(queried(c, 0, {1e12 - 1, -1e12 - 1, 1e12 + 1, -1e12 + 1}), std::vector<int>{huge});
    EXPECT_EQ(queried(c, 0, {-5, -5, 5, 5}), (std::vector<int>{plain, span}));
    EXPECT_EQ(c.nearest(itemOf(circle({1, 2}, 0.1), "N"), needOf, 2).index, plain);
    EXPECT_EQ(c.nearest(itemOf(circle({nan, 2}, 0.1), "N"), needOf, 2).index, -1);
    // The search distance is far beyond any cell number, yet the walk has to end and pick the
    // track 0.3 away over the circle 1.2 away.
    EXPECT_EQ(c.nearest(itemOf(circle({1, 2.5}, 0.1), "N"), needOf, 1e300).index, span);
    EXPECT_LT(c.buckets.size(), 100u);

    // A board read in micrometres as millimetres: the dense area is capped, answers equal.
    Copper dense(0.5), hashed(0.5);
    // Uncapped, this would be 200001 by 160001 cells, about 32 billion for each of four layers.
    dense.reserveArea({0, 0, 100000, 80000}, {0, 1, 2, 31});
    EXPECT_LE(dense.area.size(), std::size_t{1} << 22);
    BvTest::Rng rng(5);
    for (int i = 0; i < 300; ++i) {
        const Vec a{rng.uniform(0, 100000), rng.uniform(0, 80000)};
        const Vec b{a.x + rng.uniform(-3000, 3000), a.y + rng.uniform(-3000, 3000)};
        const Item it = itemOf(capsule(a, b, rng.uniform(50, 500)), "", rng.chance(0.5) ? 0 : 31);
        dense.add(it);
        hashed.add(it);
    }
    for (int i = 0; i < 50; ++i) {
        const double x = rng.uniform(0, 100000), y = rng.uniform(0, 80000), s = rng.uniform(10, 5000);
        const Bounds q{x, y, x + s, y + s};
        EXPECT_EQ(queried(dense, 0, q), queried(hashed, 0, q));
    }
}

// ---- random items against a brute-force scan ----------------------------------------

namespace {

// Reference for query: scans the items and sorts them by the row, then the column, where a walk
// over the box first meets them, then by index.
std::vector<int> bruteQuery(const Copper& c, int layer, const Bounds& box) {
    std::vector<std::tuple<double, double, int>> met;
    if (box.empty()) return {};
    const double r0 = std::floor(box.minY / c.cell), c0 = std::floor(box.minX / c.cell);
    for (std::size_t i = 0; i < c.items.size(); ++i) {
        const Item& it = c.items[i];
        if (!it.alive || it.layer != layer || it.box.empty() || !it.box.overlaps(box)) continue;
        // An item that begins before the box is met at the box's first row or column. With cell 1
        // and a box from x = 3, an item from x = 0.4 counts as column 3, not 0.
        met.emplace_back(std::max(r0, std::floor(it.box.minY / c.cell)), std::max(c0, std::floor(it.box.minX / c.cell)),
                         static_cast<int>(i));
    }
    std::sort(met.begin(), met.end());
    std::vector<int> out;
    for (const auto& m : met) out.push_back(std::get<2>(m));
    return out;
}

// Reference for nearest: goes through the candidates in walk order and keeps the least gap minus
// need, so the winner may be further away than another item.
Copper::Near bruteNearest(const Copper& c, const Item& item, const Copper::Need& need, double search) {
    Copper::Near best;
    double margin = 1e300;
    for (const int i : bruteQuery(c, item.layer, item.shape.bounds().inflated(search))) {
        const Item& o = c.items[i];
        if (!item.net.empty() && o.net == item.net) continue;
        if (o.kind == item.kind && o.id >= 0 && o.id == item.id && o.segment == item.segment && o.owner == item.owner)
            continue;
        const double d = distance(item.shape, o.shape);
        // Boxes can overlap while the shapes are too far apart: two points 1.5 apart in both x and
        // y are 2.12 apart, beyond a search of 2.
        if (d > search) continue;
        const double req = need(item.net, o.net);
        // Strictly less, so that on equal margins the first one met stays.
        if (d - req < margin) {
            margin = d - req;
            best = {i, d, req};
        }
    }
    return best;
}

Shape anyShape(BvTest::Rng& rng, double span) {
    const Vec c{rng.uniform(-span, span), rng.uniform(-span, span)};
    switch (rng.below(5)) {
    case 0:
        return circle(c, rng.uniform(0.05, 1));
    case 1:
        return capsule(c, {c.x + rng.uniform(-3, 3), c.y + rng.uniform(-3, 3)}, rng.uniform(0.05, 0.4));
    case 2:
        return rect(c, rng.uniform(0.2, 3), rng.uniform(0.2, 3), rng.uniform(-90, 90), rng.uniform(0, 0.3));
    case 3:
        return polygon({c, {c.x + rng.uniform(0.5, 2), c.y}, {c.x, c.y + rng.uniform(0.5, 2)}}, rng.uniform(0, 0.2));
    default: // long enough to be kept out of cells
        return capsule(c, {c.x + rng.uniform(-60, 60), c.y + rng.uniform(-60, 60)}, 0.1);
    }
}

} // namespace

TEST(GeomIndex, RandomItemsMatchBruteForce) {
    static const int layers[] = {0, 1, 31, 40, -3};
    static const char* nets[] = {"", "A", "B", "C"};
    BvTest::Rng rng(17);
    int found = 0, conflicts = 0;
    for (int round = 0; round < 6; ++round) {
        Copper dense(round % 2 ? 0.5 : 1), hashed(round % 2 ? 0.5 : 1);
        // Centres are drawn from -30 to 30, so items fall inside, outside and across this area.
        // Layers 1 and -3 are not reserved at all.
        dense.reserveArea({-10, -12, 10, 8}, {0, 31, 40});
        const int n = 400 + 200 * round;
        for (int i = 0; i < n; ++i) {
            Item it = itemOf(anyShape(rng, 30), nets[rng.below(4)], layers[rng.below(5)], rng.below(5));
            // Small ranges for id, segment and owner let a probe sometimes match a stored item's
            // whole identity; an id of -1 never does.
            it.id = rng.chance(0.5) ? rng.below(20) : -1;
            it.segment = rng.below(3) - 1;
            it.owner = "o" + std::to_string(rng.below(3));
            EXPECT_EQ(dense.add(it), i);
            hashed.add(it);
        }
        for (int i = 0; i < n / 10; ++i) {
            // The same index can be drawn twice, so removing a dead item again must change
            // nothing.
            const int k = rng.below(n);
            dense.remove(k);
            hashed.remove(k);
        }
        const Copper::Need need = needOf;
        for (int q = 0; q < 300; ++q) {
            const int layer = layers[rng.below(5)];
            const double x = rng.uniform(-35, 35), y = rng.uniform(-35, 35);
            const double w = rng.chance(0.1) ? rng.uniform(20, 200) : rng.uniform(0, 4);
            const double h = rng.chance(0.1) ? rng.uniform(20, 200) : rng.uniform(0, 4);
            const Bounds box{x, y, x + w, y + h};
            const std::vector<int> want = bruteQuery(dense, layer, box);
            EXPECT_EQ(queried(dense, layer, box), want) << round << "/" << q;
            EXPECT_EQ(queried(hashed, layer, box), want) << round << "/" << q;
            // Counts the queries that return two or more items, since only those test the order.
            found += want.size() > 1;

            Item probe = itemOf(anyShape(rng, 30), nets[rng.below(4)], layer, rng.below(5));
            probe.id = rng.below(20);
            probe.segment = rng.below(3) - 1;
            probe.owner = "o" + std::to_string(rng.below(3));
            const double search = rng.chance(0.5) ? 2.0 : rng.uniform(0, 6);
            const Copper::Near b = bruteNearest(dense, probe, need, search);
            conflicts += b.index >= 0;
            for (const Copper* c : {&dense, &hashed}) {
                const Copper::Near got = c->nearest(probe, need, search);
                EXPECT_EQ(got.index, b.index) << round << "/" << q;
                // Compared exactly: the gap has to come from the same distance calculation, not
                // merely a close one.
                EXPECT_EQ(got.gap, b.gap);
                EXPECT_EQ(got.clearance, b.clearance);
                Copper::Near viaClear;
                const bool ok = c->clear(probe, need, &viaClear);
                // clear has a fixed search distance of 2, whatever distance nearest was given
                // above.
                const Copper::Near b2 = bruteNearest(dense, probe, need, 2.0);
                EXPECT_EQ(viaClear.index, b2.index);
                // The item found has the least margin, so if it passes within 1e-6, the others in
                // reach pass too.
                EXPECT_EQ(ok, b2.index < 0 || b2.clearance <= b2.gap + 1e-6);
            }
        }
    }
    // Guards against a run in which nearly every query came back empty and the comparisons proved
    // little.
    EXPECT_GT(found, 300);
    EXPECT_GT(conflicts, 600);
}

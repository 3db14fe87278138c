/*
 * Checks how copper outlines become grid cells and how the cells of a small block split into
 * connected pieces. A Bitmap is reset to a grid first, and fill then sets the cells whose centres
 * lie inside the given rings, so expected counts follow from the geometry. componentsOf is
 * compared with hand-worked masks, then tested over all 65536 masks and from several threads. The
 * last test covers rasterArea, which sums bounding boxes per layer without drawing anything.
 */
#include "dcir_fixture.h"

#include <thread>

using namespace HS::DcIr;
using namespace HS::DcIr::Detail;
using DcIrFixture::rect;

namespace {

int setCount(const Bitmap& b) {
    int n = 0;
    // Set cells are stored as 1, so the sum is their count.
    for (auto v : b.bits) n += v;
    return n;
}

bool cell(const Bitmap& b, int col, int row) { return b.bits[row * b.width + col] != 0; }

} // namespace

TEST(DcIrRaster, UnitSquareSetsFourByFourCells) {
    // Centres lie at 0.125, 0.375 and so on. With a shift of 0.125 the square runs from 0.125 to
    // 1.125, both of them centres; counting only the low one keeps four cells per side.
    for (double shift : {0.0, 0.25 / 8, 0.125}) {
        Bitmap b;
        b.reset(8, 8, 0, 0, 0.25);
        const std::vector<Pt> sq = rect(shift, shift, 1 + shift, 1 + shift);
        b.fill({&sq});
        EXPECT_EQ(setCount(b), 16) << shift;
        // A centre on the low edge is inside, one on the high edge outside.
        EXPECT_TRUE(cell(b, 0, 0)) << shift;
        EXPECT_FALSE(cell(b, 4, 4)) << shift;
    }
}

TEST(DcIrRaster, FillRules) {
    Bitmap b;
    b.reset(8, 8, 0, 0, 0.25);
    const std::vector<Pt> line = {{0, 0}, {2, 0}};
    const std::vector<Pt> flat = {{0, 1}, {1, 1}, {2, 1}};
    b.fill({});
    // A null ring, one with two points and one without height enclose nothing and are skipped.
    b.fill({nullptr, &line, &flat});
    EXPECT_EQ(setCount(b), 0);

    const std::vector<Pt> outer = rect(0, 0, 2, 2), hole = rect(0.5, 0.5, 1.5, 1.5);
    // Rings in one call combine by the even-odd rule. Both run in the same direction, so a winding
    // rule would fill the hole; here it removes 4 x 4 cells.
    b.fill({&outer, &hole});
    EXPECT_EQ(setCount(b), 64 - 16);
    EXPECT_FALSE(cell(b, 3, 3));
    b.fill({&hole});  // separate calls unite
    EXPECT_EQ(setCount(b), 64);

    Bitmap c;
    c.reset(8, 8, 0, 0, 0.25);
    const std::vector<Pt> partly = rect(-1, -1, 0.5, 0.5), outside = rect(5, 5, 6, 6);
    c.fill({&partly, &outside});
    // Only the part from 0 to 0.5 lies on the grid, which is 2 x 2 cells; the other ring misses
    // it.
    EXPECT_EQ(setCount(c), 4);
    // A repeated closing point adds nothing.
    Bitmap d;
    d.reset(8, 8, 0, 0, 0.25);
    std::vector<Pt> closed = rect(0, 0, 1, 1);
    closed.push_back(closed.front());
    d.fill({&closed});
    EXPECT_EQ(setCount(d), 16);

    EXPECT_TRUE(d.at(0, 0));
    EXPECT_FALSE(d.at(2, 0.1));  // high edge of the last column
    // Truncating towards zero would put this point in column 0, so positions just below the origin
    // need their own handling.
    EXPECT_FALSE(d.at(-1e-12, 0.1));

    Bitmap e;
    // A negative width becomes 0, and a later fill has nothing to write.
    e.reset(-3, 4, 0, 0, 1);
    EXPECT_EQ(e.width, 0);
    EXPECT_TRUE(e.bits.empty());
    e.fill({&outer});
    EXPECT_TRUE(e.bits.empty());
}

TEST(DcIrRaster, ComponentsOfMasks) {
    using V = std::vector<std::uint16_t>;
    EXPECT_TRUE(componentsOf(0).empty());
    EXPECT_EQ(componentsOf(0xFFFF), V{0xFFFF});
    // A mask is a 4 x 4 block with bit 4 * row + column. Bits 0 and 1 touch while bit 3 stands
    // apart; the larger piece comes first here.
    EXPECT_EQ(componentsOf(0x000B), (V{0x0003, 0x0008}));
    EXPECT_EQ(componentsOf(0xF001), (V{0xF000, 0x0001}));
    EXPECT_EQ(componentsOf(0x9009), (V{0x0001, 0x0008, 0x1000, 0x8000}));
    // Diagonal cells touch only at corners, which does not connect them.
    EXPECT_EQ(componentsOf(0x8421), (V{0x0001, 0x0020, 0x0400, 0x8000}));
    EXPECT_EQ(componentsOf(0x5A5A), (V{0x0002, 0x0008, 0x0010, 0x0040, 0x0200, 0x0800, 0x1000, 0x4000}));
    // Every entry partitions its mask.
    std::size_t most = 0;
    // The counter is an int because a 16-bit one would wrap from 65535 to 0 and never end.
    for (int m = 0; m < 65536; ++m) {
        std::uint16_t all = 0;
        for (std::uint16_t c : componentsOf(static_cast<std::uint16_t>(m))) {
            EXPECT_EQ(all & c, 0);
            all |= c;
        }
        ASSERT_EQ(all, m);
        most = std::max(most, componentsOf(static_cast<std::uint16_t>(m)).size());
    }
    // A checkerboard such as 0x5A5A is the worst case: 8 of the 16 cells, none sharing an edge.
    EXPECT_EQ(most, 8u);
}

TEST(DcIrRaster, ComponentTableFromManyThreads) {
    // Threads racing for the first use all see the whole table.
    std::vector<std::thread> threads;
    // One counter per thread, so the increments do not race.
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &bad] {
            // Different starts with a stride of 97 give each thread its own masks; only thread 0
            // meets the empty one.
            for (int m = t; m < 65536; m += 97)
                if (componentsOf(static_cast<std::uint16_t>(m)).empty() != (m == 0)) ++bad[t];
        });
    for (auto& th : threads) th.join();
    for (int b : bad) EXPECT_EQ(b, 0);
}

TEST(DcIrRaster, CopperExtent) {
    Problem p = DcIrFixture::layers(2);
    EXPECT_EQ(rasterArea(p, {"VCC"}), 0);
    NetCopper n;
    n.net = "VCC";
    Via v;
    v.at = {1e-3, 1e-3};
    v.diameter_m = 0.6e-3;
    // The ends are given in reverse order and both layers must still count.
    v.from = 1;
    v.to = 0;
    n.vias.push_back(v);
    Track t;
    t.layer = 0;
    t.points = {{0, 0}, {0.1, 0.1}};
    t.width_m = 1e-3;
    n.tracks.push_back(t);  // tracks do not count
    p.nets.push_back(n);
    // A via counts as its bounding square, 0.6 x 0.6 mm, on each of two layers.
    EXPECT_NEAR(rasterArea(p, {"VCC"}), 2 * 0.36e-6, 1e-18);
    // A net named twice counts twice, and one the problem lacks adds nothing.
    EXPECT_NEAR(rasterArea(p, {"VCC", "VCC", "GND"}), 4 * 0.36e-6, 1e-18);
    EXPECT_EQ(rasterArea(p, {}), 0);

    // A pad counts all its outlines on each layer it lists; holes of areas are not read.
    NetCopper g;
    g.net = "GND";
    g.pads.push_back(DcIrFixture::squarePad("J1", "1", {1}, 0, 0, 2e-3));
    g.pads.back().outlines.push_back(rect(0, 0, 4e-3, 4e-3));
    g.areas.push_back(DcIrFixture::area(0, rect(0, 0, 1e-3, 2e-3)));
    g.areas.back().holes.push_back(rect(5e-3, 5e-3, 6e-3, 6e-3));
    p.nets.push_back(g);
    // The pad's two outlines share one box from -1 to 4 mm, so 5 x 5 = 25 square mm, and the area
    // adds 1 x 2.
    EXPECT_NEAR(rasterArea(p, {"GND"}), 2e-6 + 25e-6, 1e-15);
}

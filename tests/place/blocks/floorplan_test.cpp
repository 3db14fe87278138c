// Floorplan search: cells, seeds, counts, near-duplicates, the report, and one result every run.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "place/blocks/blocks.h"
#include "place/blocks/blocks_detail.h"
#include "place/place_random.h"
#include "place/place_fixture.h"

namespace {

AIPcbMetrics::Board boardOf(double w, double h) {
    AIPcbMetrics::Board b;
    b.outlineMaxX = w;
    b.outlineMaxY = h;
    return b;
}

// A model of `n` blocks of one 4 x 4 part each, block i linked to i + 1.
AIPlace::Model chainModel(AIPcbMetrics::Board& board, int n) {
    // The parts go into the caller's board and all stand at (10, 10), so their first positions
    // favour no arrangement. Each block holds one body of 4 x 4 = 16 mm2.
    AIPlace::Model m;
    m.links.assign(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n), 0));
    for (int i = 0; i < n; ++i) {
        const std::string ref = "U" + std::to_string(i + 1);
        board.parts.push_back(BvTest::part(ref, 10, 10, -2, -2, 2, 2));
        AIPlace::Block b;
        b.name = "B" + std::to_string(i + 1);
        b.parts = {ref};
        b.area = 16;
        m.blocks.push_back(b);
        m.blockOf[ref] = static_cast<unsigned>(i);
        // The weight is written both ways, because the link table is symmetric.
        if (i + 1 < n) m.links[static_cast<std::size_t>(i)][static_cast<std::size_t>(i + 1)] =
            m.links[static_cast<std::size_t>(i + 1)][static_cast<std::size_t>(i)] = 2;
    }
    return m;
}

TEST(Floorplans, CellsAndSeeds) {
    // The cell is the square root of the area over 200: sqrt(8000) / 200 = 0.4472. For 20 x 20
    // that would be 0.1, so the lower limit of 0.25 applies, while 300 x 300 gives 1.5.
    EXPECT_NEAR(AIPlace::detail::automaticCell(100 * 80), 0.4472, 1e-4);
    EXPECT_EQ(AIPlace::detail::automaticCell(20 * 20), 0.25);
    EXPECT_EQ(AIPlace::detail::automaticCell(300 * 300), 1.5);
    // Streams of seed 1: 1 x 7919 + the variant name's length, and 104729 more.
    const int seed = AIPlace::FloorplanOptions{}.seed;
    const std::pair<const char*, std::uint32_t> firsts[] = {{"wire", 7923u}, {"hub", 7922u}, {"edges", 7924u}};
    // The name enters by its length alone. Wire, hub and edges have 4, 3 and 5 letters and so get
    // streams of their own; a new variant with one of these lengths would start on the same
    // stream.
    for (const auto& [variant, first] : firsts) {
        EXPECT_EQ(AIPlace::detail::streamSeed(seed, variant, 0), first) << variant;
        EXPECT_EQ(AIPlace::detail::streamSeed(seed, variant, 104729), first + 104729u) << variant;
    }
}

TEST(Floorplans, FewIterationsRunAThousandAndNearDuplicatesGo) {
    AIPcbMetrics::Board board = boardOf(100, 80);
    const AIPlace::Model m = chainModel(board, 3);
    auto texts = [&](int iterations, std::vector<AIPlace::FloorplanOptions::Apart> apart) {
        AIPlace::FloorplanOptions o;
        o.iterations = iterations;
        o.apart = std::move(apart);
        std::string text;
        // The plans are joined into one text, so a change in their number, order or content shows
        // in the comparison.
        for (const AIPlace::Floorplan& f : AIPlace::floorplans(m, board, {}, o)) text += describe(f, m);
        return text;
    };
    const std::string thousand = texts(1000, {});
    EXPECT_EQ(texts(10, {}), thousand);
    EXPECT_EQ(texts(-5, {}), thousand);
    // An apart entry naming a block past the model's is ignored.
    EXPECT_EQ(texts(1000, {{0, 7, 5.0}}), thousand);

    // One block as large as the board can only sit in its middle: every variant ends there,
    // so the later two are dropped as near-duplicates of the first.
    AIPcbMetrics::Board full = boardOf(40, 20);
    // The body of 39.5 x 19.5 mm leaves 0.25 mm on each side of the 40 x 20 board. The block's
    // stated area of 100 mm2 is far smaller, so the region width of 40 checked below has to come
    // from the part's size.
    full.parts.push_back(BvTest::part("U1", 20, 10, -19.75, -9.75, 19.75, 9.75));
    AIPlace::Model one;
    AIPlace::Block b;
    b.name = "all";
    b.parts = {"U1"};
    b.area = 100;
    one.blocks = {b};
    one.links = {{0.0}};
    AIPlace::FloorplanOptions o;
    o.iterations = 2000;
    const auto plans = AIPlace::floorplans(one, full, {}, o);
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_NEAR(plans[0].regions[0].x1 - plans[0].regions[0].x0, 40, 1e-9);
}

TEST(Floorplans, SidesAndSizesOfRegions) {
    // Each case: the member parts (layer, box edge) of one block, its courtyard area and the
    // board's size; the region's side and area.
    struct Member {
        int layer;
        double edge;
    };
    struct Case {
        const char* what;
        std::vector<Member> members;
        double area;
        double boardEdge;
        int side;
        double regionArea; // 0: not checked
    };
    // The side follows the larger sum of box areas: 2 x 2 against 3 x 3 sends the block to the
    // bottom, and 4 against 4 stays on top. For the region's size, 0 mm2 is raised to 4, and 200
    // mm2 is kept although the whole board has 100.
    const Case cases[] = {
        {"even split goes to the top", {{0, 2}, {31, 2}}, 8, 50, 0, 0},
        {"more on the bottom", {{0, 2}, {31, 3}}, 13, 50, 31, 0},
        {"no members: top, 4 mm2", {}, 0, 50, 0, 4},
        {"more than the free board: the courtyard itself", {}, 200, 10, 0, 200},
    };
    for (const Case& c : cases) {
        AIPcbMetrics::Board board = boardOf(c.boardEdge, c.boardEdge);
        AIPlace::Model m;
        AIPlace::Block b;
        b.name = "B";
        b.area = c.area;
        for (std::size_t k = 0; k < c.members.size(); ++k) {
            const std::string ref = "P" + std::to_string(k + 1);
            const double e = c.members[k].edge;
            board.parts.push_back(BvTest::part(ref, 10, 10, -e / 2, -e / 2, e / 2, e / 2));
            board.parts.back().layer = c.members[k].layer;
            b.parts.push_back(ref);
        }
        m.blocks = {b};
        m.links = {{0.0}};
        AIPlace::FloorplanOptions o;
        o.iterations = 1000;
        const auto plans = AIPlace::floorplans(m, board, {}, o);
        ASSERT_FALSE(plans.empty()) << c.what;
        const AIPlace::Region& r = plans[0].regions[0];
        EXPECT_EQ(r.side, c.side) << c.what;
        if (c.regionArea > 0) {
            EXPECT_NEAR((r.x1 - r.x0) * (r.y1 - r.y0), c.regionArea, 1e-9) << c.what;
        }
    }
}

TEST(Floorplans, CountsNamesAndRepeatability) {
    AIPcbMetrics::Board board = boardOf(100, 80);
    const AIPlace::Model m = chainModel(board, 6);
    AIPlace::FloorplanOptions o;
    o.iterations = 3000;
    o.count = 5;
    const auto plans = AIPlace::floorplans(m, board, {}, o);
    ASSERT_GE(plans.size(), 1u);
    // Five are asked for, but there are three variants, wire, hub and edges, and near-duplicates
    // drop out, so one to three may come back.
    ASSERT_LE(plans.size(), 3u);
    for (std::size_t k = 0; k < plans.size(); ++k) {
        EXPECT_EQ(plans[k].name, std::string(1, static_cast<char>('A' + k)));
        EXPECT_EQ(plans[k].regions.size(), 6u);
        EXPECT_EQ(plans[k].notes.size(), 6u);
        EXPECT_DOUBLE_EQ(plans[k].wireMm, plans[k].linkMm + plans[k].tieMm);
    }
    const auto again = AIPlace::floorplans(m, board, {}, o);
    ASSERT_EQ(again.size(), plans.size());
    for (std::size_t k = 0; k < plans.size(); ++k) EXPECT_EQ(describe(again[k], m), describe(plans[k], m));

    // A count of 0 still yields one plan, while a model without blocks yields none.
    o.count = 0;
    EXPECT_EQ(AIPlace::floorplans(m, board, {}, o).size(), 1u);
    EXPECT_TRUE(AIPlace::floorplans(AIPlace::Model{}, board, {}, o).empty());

    // Regions snap to the cell grid and never shrink below their parts' courtyard.
    const double cell = AIPlace::detail::automaticCell(8000);
    for (const AIPlace::Region& r : plans[0].regions) {
        EXPECT_NEAR(r.x0 / cell, std::round(r.x0 / cell), 1e-6);
        EXPECT_GE((r.x1 - r.x0) * (r.y1 - r.y0), 16 - 1e-9);
    }
    // The search gains on its start.
    std::vector<std::pair<double, double>> costs;
    o.count = 3;
    const auto traced = AIPlace::detail::floorplanSearch(m, board, {}, o, &costs);
    ASSERT_EQ(costs.size(), traced.size());
    // Each pair holds a search's cost at its start and at its end. The best plan must have gained,
    // and the plans must come out ordered by final cost, cheapest first.
    EXPECT_LT(costs[0].second, costs[0].first);
    for (std::size_t k = 1; k < costs.size(); ++k) EXPECT_LE(costs[k - 1].second, costs[k].second);
}

TEST(Floorplans, NotesAndReport) {
    AIPcbMetrics::Board board = boardOf(60, 40);
    AIPlace::Model m = chainModel(board, 2);
    AIPcbMetrics::Part j1 = BvTest::part("J1", 2, 20, -2, -3, 2, 3);
    board.parts.push_back(j1);
    m.fixed = {"J1"};
    // J1 stands fixed at the left edge and ties B1 by 3 nets, against 2 nets in the link to B2.
    // The note names the fixed part first.
    m.blocks[0].ties = {{"J1", 3}};
    AIPlace::FloorplanOptions o;
    o.iterations = 2000;
    const auto plans = AIPlace::floorplans(m, board, {}, o);
    ASSERT_FALSE(plans.empty());
    const std::string& note = plans[0].notes[0];
    EXPECT_EQ(note.rfind("beside J1 (3 nets, ", 0), 0u) << note;
    EXPECT_NE(note.find("; next to B2 (2 nets, "), std::string::npos) << note;
    EXPECT_NE(note.find(" mm for 16 mm2 of parts"), std::string::npos) << note;
    const std::string text = describe(plans[0], m);
    EXPECT_EQ(text.rfind("FLOORPLAN A (" + plans[0].variant + "): links ", 0), 0u) << text;

    AIPlace::Floorplan f;
    f.name = "B";
    f.variant = "hub";
    // The plan is filled by hand to pin the rounding: exact halves go to the even digit here, so
    // 12.5 prints as 12 and 2.25 as 2.2, unlike in the block model's report. Side 31 reads bottom,
    // and the 5 reads top.
    f.linkMm = 12.5;
    f.tieMm = 3.49;
    f.regions = {{0, 1, 2.25, 3, 31}, {1, 1, 2, 2, 5}};
    f.notes = {"n1", "n2"};
    EXPECT_EQ(describe(f, m), "FLOORPLAN B (hub): links 12 nets x mm, ties to fixed parts 3, 0 mm2 of regions shared, "
                              "0 mm2 off the free board\n"
                              "  B1: (0.0, 1.0)-(2.2, 3.0) bottom \u2014 n1\n"
                              "  B2: (1.0, 1.0)-(2.0, 2.0) top \u2014 n2\n");
    f.regions.clear();
    // Without regions the head line stands alone, its newline the last character, although the
    // notes are still filled.
    EXPECT_EQ(describe(f, m).find('\n'), describe(f, m).size() - 1);
}

} // namespace

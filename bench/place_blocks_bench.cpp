// Block placement: the floorplan search's best cost over its run's starting arrangement on
// 10, 40 and 160 blocks with time; the free map's rectangle query through its summed-area
// table against counting the cells directly; the block model, the placement order and the
// repeated sets at 250, 1,000 and 4,000 generated parts.
//
//   bench_place_blocks_bench

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "board/text.h"
#include "place/blocks/blocks.h"
#include "place/blocks/blocks_detail.h"
#include "place/repeat/place_align.h"
#include "place/order/place_order.h"
#include "rules/pcb_roles.h"
#include "rules/pcb_rules.h"
#include "support/builders.h"
#include "support/rng.h"
#include "support/timing.h"

namespace {

// Each timed body may run several times, three by default, so a body that accumulates a total has
// to clear it first, as the two blockedArea sums do. The floorplan search asks for a single round.
double seconds(const std::function<void()>& f, int rounds = 3) { return BvTest::bestSeconds(rounds, f); }

AIPcbMetrics::Part twoPad(const std::string& ref, double x, double y, const std::string& a, const std::string& b) {
    AIPcbMetrics::Part p = BvTest::part(ref, x, y, -0.8, -0.4, 0.8, 0.4);
    p.pads.push_back(BvTest::pad("1", a, -0.4, 0, 0.4, 0.8));
    p.pads.push_back(BvTest::pad("2", b, 0.4, 0, 0.4, 0.8));
    return p;
}

// Channels of a chip of 8 pads with two decoupling capacitors, a pull-up, a series resistor
// and an alike 4-pad part: one sheet a channel, neighbouring channels joined by a bus net.
AIPcbMetrics::Board generated(int parts, std::vector<AIPcbPlacer::Group>& groups) {
    AIPcbMetrics::Board b;
    b.nets.push_back({"GND", "ground", "", 0, 0});
    b.nets.push_back({"3V3", "supply", "", 0, 0});
    // Each channel adds six parts, so the request rounds down to a multiple of six: 250 gives 41
    // channels and 246 parts. The floor of one channel keeps side above zero for the division and
    // remainder below.
    const int channels = std::max(parts / 6, 1);
    const int side = static_cast<int>(std::ceil(std::sqrt(channels)));
    b.outlineMaxX = side * 20.0;
    b.outlineMaxY = side * 20.0;
    groups.clear();
    for (int c = 0; c < channels; ++c) {
        const std::string n = std::to_string(c + 1);
        // Channels fill a square grid of 20 mm cells row by row, each centred in its cell. With 41
        // channels side is 7, so c = 8 falls in column 1, row 1, at (30, 30).
        const double x = (c % side) * 20.0 + 10, y = (c / side) * 20.0 + 10;
        AIPcbMetrics::Part u = BvTest::part("U" + n, x, y, -3, -3, 3, 3);
        // Channel c carries BUS c+1 and BUS c+2, so its second bus net is the first one of the
        // next channel. This chains the channels together; the bus nets at the two ends of the
        // chain have one pad each.
        const std::vector<std::string> nets{"3V3", "GND", "BUS" + n, "BUS" + std::to_string(c + 2), "S" + n, "P" + n, "3V3", "Q" + n};
        for (std::size_t k = 0; k < nets.size(); ++k) u.pads.push_back(BvTest::pad(std::to_string(k + 1), nets[k], -2.5 + 0.7 * k, 2.5, 0.4, 0.8));
        b.parts.push_back(u);
        // Capacitors and resistors are numbered two to a channel, 2c+1 and 2c+2, while U and Q
        // take c+1. The sheet loop below undoes this numbering, so the two must change together.
        b.parts.push_back(twoPad("C" + std::to_string(2 * c + 1), x - 4, y, "3V3", "GND"));
        b.parts.push_back(twoPad("C" + std::to_string(2 * c + 2), x + 4, y, "3V3", "GND"));
        b.parts.push_back(twoPad("R" + std::to_string(2 * c + 1), x, y - 5, "3V3", "P" + n));
        b.parts.push_back(twoPad("R" + std::to_string(2 * c + 2), x, y + 5, "S" + n, "OUT" + n));
        AIPcbMetrics::Part q = BvTest::part("Q" + n, x + 6, y + 6, -1.5, -1.5, 1.5, 1.5);
        q.footprint = "SOT-223";
        q.value = "Q";
        // The pad number comes from the size before the push, giving 1 to 4. OUT links this part
        // to the series resistor and Q links it straight to the chip.
        for (const std::string& net : std::vector<std::string>{"Q" + n, "OUT" + n, "GND", "3V3"}) q.pads.push_back(BvTest::pad(std::to_string(q.pads.size() + 1), net, 0, 0, 0.5, 0.5));
        b.parts.push_back(q);
        groups.push_back({"sheet" + std::to_string(c / 4 + 1), {}, -1});
    }
    // Four channels a sheet.
    std::vector<AIPcbPlacer::Group> sheets;
    for (const AIPcbMetrics::Part& p : b.parts) {
        std::string digits;
        for (char ch : p.ref)
            if (AIText::isDigit(ch)) digits += ch;
        long long k = 0;
        AIText::parseInt(digits, k);
        // Recovers the channel, counted from 1, from the reference alone: C3 and C4 both give 2,
        // while U2 and Q2 give 2 directly. Every reference needs a number of at least 1, or the
        // sheet index below would go negative.
        const long long chan = p.ref[0] == 'C' || p.ref[0] == 'R' ? (k + 1) / 2 : k;
        // Channels 1 to 4 land on index 0 and channel 5 starts index 1. The list grows on demand,
        // and the name is simply written again for each further part.
        const std::size_t sheet = static_cast<std::size_t>((chan - 1) / 4);
        if (sheets.size() <= sheet) sheets.resize(sheet + 1);
        sheets[sheet].name = "sheet" + std::to_string(sheet + 1);
        sheets[sheet].refs.push_back(p.ref);
    }
    groups = sheets;
    return b;
}

// A model of n blocks on a board of n x 60 mm2, each block linked to two others at random
// and some tied to fixed connectors on the edge.
AIPlace::Model blockModel(int n, AIPcbMetrics::Board& board) {
    // The fixed seed gives the same blocks, links and connectors on every run, so times and cost
    // ratios can be compared between runs.
    BvTest::Rng rng(42);
    AIPlace::Model m;
    // Stretching one side by 1.25 and shrinking the other by the same factor keeps the area at n x
    // 60 mm2: 10 blocks get about 30.6 x 19.6 mm. A block averages 2 x 4 x 4 = 32 mm2, so a little
    // over half the board is taken.
    const double side = std::sqrt(n * 60.0);
    board.outlineMaxX = side * 1.25;
    board.outlineMaxY = side / 1.25;
    m.links.assign(n, std::vector<double>(n, 0));
    for (int i = 0; i < n; ++i) {
        const std::string ref = "U" + std::to_string(i + 1);
        const double w = 2 + rng.unit() * 4, h = 2 + rng.unit() * 4;
        board.parts.push_back(BvTest::part(ref, 0, 0, -w / 2, -h / 2, w / 2, h / 2));
        AIPlace::Block b;
        b.name = "B" + std::to_string(i + 1);
        b.parts = {ref};
        b.area = w * h * 2;
        m.blocks.push_back(b);
        for (int k = 0; k < 2; ++k) {
            const int j = static_cast<int>(rng.unit() * n) % n;
            // A block that draws itself loses that link, so some blocks start fewer than two.
            // Drawing the same partner again adds to the weight, and writing both [i][j] and
            // [j][i] keeps the matrix symmetric.
            if (j == i) continue;
            const double wgt = 1 + std::floor(rng.unit() * 3);
            m.links[i][j] += wgt;
            m.links[j][i] += wgt;
        }
        if (i % 5 == 0) {
            const std::string j = "J" + std::to_string(i + 1);
            board.parts.push_back(BvTest::part(j, board.outlineMaxX * rng.unit(), 1.5, -1, -1, 1, 1));
            m.fixed.insert(j);
            // The tie is keyed by the connector's reference, which belongs to no block; its
            // position is found only on the board, so the model and the board filled here must be
            // used together.
            m.blocks.back().ties[j] = 2;
        }
    }
    return m;
}

} // namespace

int main() {
    std::printf("floorplans (40000 steps a run, six runs):\n");
    double lastTime = 0;
    for (int n : {10, 40, 160}) {
        AIPcbMetrics::Board board;
        const AIPlace::Model m = blockModel(n, board);
        std::vector<std::pair<double, double>> costs;
        AIPlace::FloorplanOptions o;
        const double t = seconds([&] { AIPlace::detail::floorplanSearch(m, board, {}, o, &costs); }, 1);
        // Only the first pair of costs is read, and an empty list prints 0. The temporary string
        // behind c_str() lives until printf returns, and the ratio is left out for the first size
        // because lastTime is still 0.
        std::printf("  %4d blocks: best cost / its start %.3f (target <= 0.7), %.3f s%s\n", n,
                    costs.empty() ? 0.0 : costs[0].second / costs[0].first, t,
                    lastTime > 0 ? (", x" + AIText::fixed(t / lastTime, 2) + " for 4x the blocks").c_str() : "");
        lastTime = t;
    }

    {
        AIPcbMetrics::Board board;
        board.outlineMaxX = 200;
        board.outlineMaxY = 200;
        AIPlace::Model model;
        BvTest::Rng rng(7);
        for (int k = 0; k < 400; ++k) {
            const std::string ref = "F" + std::to_string(k);
            const double x = rng.unit() * 200, y = rng.unit() * 200;
            board.parts.push_back(BvTest::part(ref, x, y, -2, -2, 2, 2));
            model.fixed.insert(ref);
        }
        const AIPlace::FreeMap map = AIPlace::freeMap(model, board, {}, 0, 0.5);
        // The table has one row and one column more than the map, so an entry holds the sum of the
        // cells before it and the differences below need no special case at the edges.
        const std::size_t stride = static_cast<std::size_t>(map.cols) + 1;
        std::vector<unsigned char> blocked(static_cast<std::size_t>(map.cols) * map.rows);
        for (int j = 0; j < map.rows; ++j)
            for (int i = 0; i < map.cols; ++i) {
                auto at = [&](int jj, int ii) { return map.blockedSums[static_cast<std::size_t>(jj) * stride + ii]; };
                // Four corner sums give back a single cell. The direct count therefore reads the
                // same map as the table, and the comparison tests the rectangle query, not how the
                // map was filled.
                blocked[static_cast<std::size_t>(j) * map.cols + i] =
                    static_cast<unsigned char>(at(j + 1, i + 1) - at(j, i + 1) - at(j + 1, i) + at(j, i));
            }
        // Rounds the box outwards to whole cells without clamping, so the box must lie inside the
        // map and must not be empty. With origin 0 and cell 0.5, 10.2 to 15.2 covers cells 20 to
        // 30, which is 11 cells.
        auto direct = [&](double x0, double y0, double x1, double y1) {
            const int i0 = static_cast<int>(std::floor((x0 - map.originX) / map.cell));
            const int j0 = static_cast<int>(std::floor((y0 - map.originY) / map.cell));
            const int i1 = static_cast<int>(std::ceil((x1 - map.originX) / map.cell));
            const int j1 = static_cast<int>(std::ceil((y1 - map.originY) / map.cell));
            double count = 0;
            for (int j = j0; j < j1; ++j)
                for (int i = i0; i < i1; ++i) count += blocked[static_cast<std::size_t>(j) * map.cols + i];
            const double cover = (i1 - i0) * (j1 - j0) * map.cell * map.cell;
            // Scales the blocked share of the covered cells to the box's true area: a 25 mm2 box
            // over 121 cells, 22 of them blocked, gives 25 x 22 / 121, about 4.55 mm2.
            return (x1 - x0) * (y1 - y0) * map.cell * map.cell * count / cover;
        };
        std::vector<std::array<double, 4>> boxes;
        for (int k = 0; k < 200000; ++k) {
            // Corners run from 10 to 190 and boxes are 5 wide, so they stay well within the 200 mm
            // board, as the unclamped count requires.
            const double x = 10 + rng.unit() * 180, y = 10 + rng.unit() * 180;
            boxes.push_back({x, y, x + 5, y + 5}); // 10 x 10 cells (100, 121 when off the grid)
        }
        double sumTable = 0, sumDirect = 0;
        const double tTable = seconds([&] {
            sumTable = 0;
            for (const auto& b : boxes) sumTable += map.blockedArea(b[0], b[1], b[2], b[3]);
        });
        const double tDirect = seconds([&] {
            sumDirect = 0;
            for (const auto& b : boxes) sumDirect += direct(b[0], b[1], b[2], b[3]);
        });
        std::printf("blockedArea on boxes of 100 cells: table %.1f ns, counting %.1f ns, %.1fx faster (target >= 10); "
                    "areas differ by %.3g mm2 in %.6g\n",
                    tTable / boxes.size() * 1e9, tDirect / boxes.size() * 1e9, tDirect / tTable,
                    std::fabs(sumTable - sumDirect), sumTable);
    }

    std::printf("build, read, repeats:\n");
    double last[3] = {0, 0, 0};
    for (int parts : {250, 1000, 4000}) {
        std::vector<AIPcbPlacer::Group> groups;
        const AIPcbMetrics::Board b = generated(parts, groups);
        const AIPcbRules::Rules rules;
        // The role analysis is done once outside the timers, so the read figure covers the
        // placement order alone.
        const AIPcbRoles::Analysis reading = AIPcbRoles::analyse(b);
        const double tb = seconds([&] { AIPlace::build(b, rules, groups, {}, nullptr); });
        const double tr = seconds([&] { AIPlaceOrder::read(b, reading); });
        const double tp = seconds([&] { AIPlaceAlign::repeats(b, {}, 3); });
        const double now[3] = {tb, tr, tp};
        std::printf("  %4zu parts: build %.2f ms, read %.2f ms, repeats %.2f ms", b.parts.size(), tb * 1e3, tr * 1e3, tp * 1e3);
        // Sizes rise about fourfold, so a factor near 4 means time growing in line with the parts
        // and one near 16 means quadratic growth.
        if (last[0] > 0)
            std::printf(" (x%.1f, x%.1f, x%.1f for 4x the parts)", now[0] / last[0], now[1] / last[1], now[2] / last[2]);
        std::printf("\n");
        for (int k = 0; k < 3; ++k) last[k] = now[k];
    }
    return 0;
}

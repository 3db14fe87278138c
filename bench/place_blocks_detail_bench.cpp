// Detailed block placement: the fit test through the free-space index and the board raster
// against a scan of every live item, the routing-demand grid's running overflow against a
// full recount, the report's swept crossings against all pairs (same answers, on the
// generator's boards laid at random), and the block placer end to end on generated boards
// and on every kicad-demos board against the person's layout and the seed-and-anneal placer.
//
//   bench_place_blocks_detail_bench [quick] [folder of .kicad_pcb files, default /usr/share/kicad/demos]
//   (quick: the component figures only)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "place/kicad_board.h"
#include "place/blocks/place_blocks.h"
#include "place/blocks/place_congestion.h"
#include "place/place_measure_detail.h"
#include "place/blocks/place_space.h"
#include "place/placer.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"
#include "support/golden.h"
#include "support/placer_boards.h"
#include "support/rng.h"
#include "support/timing.h"

namespace {

using Clock = std::chrono::steady_clock;

// One default rule set serves the congestion grid, both placers and the wire measurement, so all
// compared figures rest on the same rules.
const AIPcbRules::Rules kRules{};

// Used for the component figures, whose bodies overwrite their results and can be repeated freely.
// The whole placers are timed by Clock over a single run instead.
double seconds(const std::function<void()>& f, int rounds = 3) { return BvTest::bestSeconds(rounds, f); }

// The generator's board with its parts laid at random on the board, each at a quarter turn.
AIPcbMetrics::Board laidAtRandom(int parts, std::uint64_t seed) {
    BvTest::PlacerBoard b = BvTest::placerBoard(BvTest::placerOfSize(parts));
    BvTest::Rng rng(seed);
    AIPcbMetrics::Board& board = b.board;
    for (AIPcbMetrics::Part& p : board.parts) {
        const double rot = 90.0 * rng.below(4);
        const AIGeom::Bounds lb = AIPlace::localBox(p, rot);
        // The range keeps the turned box inside the outline: on a board from 0 to 100, a box from
        // -3 to 5 about its origin allows x from 3 to 95. The max stops the range inverting when
        // the part is wider than the board. Overlaps between parts are allowed.
        const double x = rng.uniform(board.outlineMinX - lb.minX,
                                     std::max(board.outlineMaxX - lb.maxX, board.outlineMinX - lb.minX));
        const double y = rng.uniform(board.outlineMinY - lb.minY,
                                     std::max(board.outlineMaxY - lb.maxY, board.outlineMinY - lb.minY));
        p.x = x;
        p.y = y;
        p.rotation = rot;
        // The stored bounds have to follow the new position and rotation, because the fit test
        // builds its items from them and not from x and y.
        p.minX = x + lb.minX;
        p.minY = y + lb.minY;
        p.maxX = x + lb.maxX;
        p.maxY = y + lb.maxY;
    }
    return board;
}

// One drilled pad is enough, and a part without pads gives false. In the fit test a true result
// makes the part count on both sides of the board.
bool throughHole(const AIPcbMetrics::Part& p) {
    return std::any_of(p.pads.begin(), p.pads.end(), [](const AIPcbMetrics::Pad& pad) { return pad.throughHole; });
}

void fitTest(int parts) {
    const AIPcbMetrics::Board board = laidAtRandom(parts, 7);
    const AIBoardDefinition::Definition def;
    const AIPlace::BoardRaster raster = AIPlace::onBoard(board, def, 0);
    AIPlace::Space space;
    BvTest::Rng rng(11);
    for (const AIPcbMetrics::Part& p : board.parts) {
        AIPlace::Space::Item it;
        it.x0 = p.minX;
        it.y0 = p.minY;
        it.x1 = p.maxX;
        it.y1 = p.maxY;
        it.side = p.layer == 31 ? 31 : 0;
        it.through = throughHole(p);
        // The margin matters only to queries with a ring; others ignore it whatever the pad count.
        it.margin = p.pads.size() >= 8 ? 1.5 : 0;
        it.ref = p.ref;
        space.add(it);
    }
    // A tenth of the parts lifted and laid again, as the refine passes do.
    for (std::size_t i = 0; i < board.parts.size(); i += 10) {
        const AIPcbMetrics::Part& p = board.parts[i];
        // Lifting a part and laying it 0.5 mm to the right puts the index through removal as well
        // as insertion. The scan below has to skip items marked dead to give the same answers.
        space.remove(p.ref);
        AIPlace::Space::Item it;
        it.x0 = p.minX + 0.5;
        it.y0 = p.minY;
        it.x1 = p.maxX + 0.5;
        it.y1 = p.maxY;
        it.ref = p.ref;
        space.add(it);
    }
    struct Query {
        double x0, y0, x1, y1, clearance, ring;
        bool through;
    };
    std::vector<Query> queries;
    for (int q = 0; q < 20000; ++q) {
        const AIPcbMetrics::Part& p = board.parts[static_cast<std::size_t>(rng.below(static_cast<int>(board.parts.size())))];
        const AIGeom::Bounds lb = AIPlace::localBox(p, 90.0 * rng.below(4));
        // The origin is drawn over the whole outline without allowing for the box, so some poses
        // hang over the edge and put the raster check to use as well as the index.
        const double x = rng.uniform(board.outlineMinX, board.outlineMaxX), y = rng.uniform(board.outlineMinY, board.outlineMaxY);
        // About a fifth of the poses ask for a wider clearance and a ring. All queries are drawn
        // before timing, so both methods answer the same list and no random draws are timed.
        const bool anchor = rng.chance(0.2);
        queries.push_back({x + lb.minX, y + lb.minY, x + lb.maxX, y + lb.maxY, anchor ? 0.8 : 0.5, anchor ? 3.0 : 0.0,
                           throughHole(p)});
    }
    std::vector<char> indexed(queries.size()), scanned(queries.size());
    const double tIndex = seconds([&] {
        for (std::size_t i = 0; i < queries.size(); ++i) {
            const Query& q = queries[i];
            // The raster is asked first and a failure there skips the index. The scan starts with
            // the same raster call, so its cost is in both times and any difference in answers
            // comes from the item test.
            indexed[i] = raster.clear(q.x0, q.y0, q.x1, q.y1, 0.5) &&
                         !space.blocks(q.x0, q.y0, q.x1, q.y1, 0, q.through, q.clearance, q.ring);
        }
    });
    const double tScan = seconds([&] {
        for (std::size_t i = 0; i < queries.size(); ++i) {
            const Query& q = queries[i];
            bool fits = raster.clear(q.x0, q.y0, q.x1, q.y1, 0.5);
            for (std::size_t k = 0; fits && k < space.items.size(); ++k) {
                const AIPlace::Space::Item& it = space.items[k];
                // An item on the far side is passed over only when neither it nor the query has
                // through holes, since the queries are all for side 0.
                if (it.dead || (it.side != 0 && !q.through && !it.through)) continue;
                // An anchor query against a part of 8 or more pads needs 0.8 + 3.0 + 1.5 = 5.3 mm,
                // while a plain query needs 0.5. The strict comparisons below let boxes exactly
                // that far apart fit.
                const double s = q.clearance + (q.ring > 0 ? q.ring + it.margin : 0);
                if (q.x0 < it.x1 + s && it.x0 < q.x1 + s && q.y0 < it.y1 + s && it.y0 < q.y1 + s) fits = false;
            }
            scanned[i] = fits;
        }
    });
    const long fits = std::count(indexed.begin(), indexed.end(), 1);
    std::printf("  fit test, %5zu parts, %zu poses (%ld fit): index %8.2f ms, scan of every live item %8.2f ms, "
                "%6.1fx, answers %s\n",
                board.parts.size(), queries.size(), fits, tIndex * 1e3, tScan * 1e3, tScan / tIndex,
                indexed == scanned ? "equal" : "DIFFER");
}

void demandUpkeep(int parts) {
    const AIPcbMetrics::Board board = laidAtRandom(parts, 9);
    const AIPlace::Congestion grid = AIPlace::measure(board, kRules);
    BvTest::Rng rng(13);
    // Trial moves of a net's box: the box withdrawn, a moved one added, the overflow read,
    // both undone; boxes of 1 to 30 mm across the board.
    struct Trial {
        double x0, y0, x1, y1, dx, dy;
    };
    std::vector<Trial> trials;
    for (int i = 0; i < 4000; ++i) {
        const double x = rng.uniform(board.outlineMinX, board.outlineMaxX), y = rng.uniform(board.outlineMinY, board.outlineMaxY);
        // The far corner and the shift are not held to the outline, so boxes near an edge may run
        // past it.
        trials.push_back({x, y, x + rng.uniform(1, 30), y + rng.uniform(1, 30), rng.uniform(-5, 5), rng.uniform(-5, 5)});
    }
    const auto run = [&](std::vector<double>& out, bool recount) {
        // Every round starts from a fresh copy of the measured grid, so rounding left by one round
        // cannot carry into the next. The copy is timed in both variants.
        AIPlace::Congestion g = grid;
        for (std::size_t i = 0; i < trials.size(); ++i) {
            const Trial& t = trials[i];
            // The add and withdrawal of the original box leave the grid as it was but cost what a
            // real move would. Both variants do the same four updates a trial, so the recount's
            // time is its extra work on top of them.
            g.add(t.x0, t.y0, t.x1, t.y1, 1);
            g.add(t.x0, t.y0, t.x1, t.y1, -1);
            g.add(t.x0 + t.dx, t.y0 + t.dy, t.x1 + t.dx, t.y1 + t.dy, 1);
            double sum = g.overflow;
            if (recount) {
                sum = 0;
                for (double d : g.demand) {
                    const double e = std::max(d - g.capacity, 0.0);
                    // Only demand above capacity counts, squared and divided by capacity: demand
                    // 14 against capacity 10 adds 16 / 10 = 1.6. The sum visits every cell, which
                    // the running figure avoids.
                    sum += e * e / g.capacity;
                }
            }
            out[i] = sum;
            // Withdraws the moved box so that the next trial starts from the same demand, apart
            // from rounding that may build up in the running figure over the trials.
            g.add(t.x0 + t.dx, t.y0 + t.dy, t.x1 + t.dx, t.y1 + t.dy, -1);
        }
    };
    std::vector<double> running(trials.size()), recounted(trials.size());
    const double tAdd = seconds([&] { run(running, false); });
    const double tRecount = seconds([&] { run(recounted, true); });
    // The difference is relative to the recount, but the divisor never drops below 1, so for small
    // overflows it is the absolute difference and a recount of 0 causes no division by zero.
    double worst = 0;
    for (std::size_t i = 0; i < trials.size(); ++i)
        worst = std::max(worst, std::fabs(running[i] - recounted[i]) / std::max(1.0, std::fabs(recounted[i])));
    std::printf("  demand upkeep, %5zu parts, %d x %d cells, %zu trial moves: running overflow %8.2f ms, full recount "
                "%8.2f ms, %6.1fx, largest relative difference %.1e\n",
                board.parts.size(), grid.columns, grid.rows, trials.size(), tAdd * 1e3, tRecount * 1e3,
                tRecount / tAdd, worst);
}

void crossings(int parts) {
    const AIPcbMetrics::Board board = laidAtRandom(parts, 5);
    std::map<std::string, std::vector<AIPcbMetrics::Point>> pads;
    for (const AIPcbMetrics::Part& p : board.parts)
        for (const AIPcbMetrics::Pad& pad : p.pads)
            if (!pad.net.empty()) pads[pad.net].push_back(AIPcbMetrics::padCentre(p, pad));
    // Every net of 2 to 64 pads as a chain in pad order.
    std::vector<AIPlaceMeasure::detail::Seg> segs;
    int net = 0;
    for (const auto& [name, points] : pads) {
        // Counted before the size test, so a skipped net still uses up a number. The numbers need
        // only differ between nets, as they serve to leave out crossings within one net.
        ++net;
        if (points.size() < 2 || points.size() > 64) continue;
        for (std::size_t i = 1; i < points.size(); ++i) {
            AIPlaceMeasure::detail::Seg s;
            s.ax = AIGeom::xOf(points[i - 1]);
            s.ay = AIGeom::yOf(points[i - 1]);
            s.bx = AIGeom::xOf(points[i]);
            s.by = AIGeom::yOf(points[i]);
            s.net = net;
            // The bounds are worked out here and must match the two ends, since the same links go
            // to both the sweep and the pair test.
            s.minX = std::min(s.ax, s.bx);
            s.maxX = std::max(s.ax, s.bx);
            s.minY = std::min(s.ay, s.by);
            s.maxY = std::max(s.ay, s.by);
            segs.push_back(s);
        }
    }
    int swept = 0, all = 0;
    const double tSwept = seconds([&] { swept = AIPlaceMeasure::detail::crossings(segs); });
    const double tAll = seconds([&] {
        // Cleared in every round because the loops add to it. Each unordered pair is met once, so
        // 1,000 links mean up to 499,500 pairs.
        all = 0;
        for (std::size_t i = 0; i < segs.size(); ++i)
            for (std::size_t j = i + 1; j < segs.size(); ++j)
                if (segs[i].net != segs[j].net && AIPlaceMeasure::detail::linksCross(segs[i], segs[j])) ++all;
    });
    std::printf("  crossings, %5zu parts, %zu links: swept %8.2f ms, all pairs %8.2f ms, %6.1fx, %d and %d crossings\n",
                board.parts.size(), segs.size(), tSwept * 1e3, tAll * 1e3, tAll / tSwept, swept, all);
}

// Takes a copy, so the caller's order survives the sort. An empty list gives 0, and an even count
// averages the middle two: 1, 2, 4, 9 gives 3.
double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size();
    return m % 2 ? v[m / 2] : (v[m / 2 - 1] + v[m / 2]) / 2;
}

AIPcbPlacer::PlanOptions reseedOptions() {
    AIPcbPlacer::PlanOptions o;
    o.reseed = true;
    o.reseed_connectors = true;
    return o;
}

// The block placer and the seed-and-anneal placer on one board, wire after each.
struct Placed {
    // Fields stay 0 for a placer that was not run, so callers check annealMm before dividing by
    // it.
    double blocksMm = 0, annealMm = 0, blocksS = 0, annealS = 0;
    std::size_t parked = 0, failures = 0;
};

Placed placeBoth(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def,
                 const AIPcbIntent::Intent& intent, bool anneal) {
    Placed p;
    const AIPcbPlacer::PlanOptions o = reseedOptions();
    auto t0 = Clock::now();
    const AIPlace::Plan plan = AIPlace::plan(board, def, intent, kRules, {}, o, {});
    p.blocksS = BvTest::secondsSince(t0);
    // Wire is measured after the clock has been read, so routing is not charged to the placer.
    // Both plans start from the same untouched board, and their moves are applied only for this
    // measurement.
    p.blocksMm = AIPcbPlacer::routedWireMm(AIPcbPlacer::applyMoves(board, plan.result.moves), kRules);
    p.parked = plan.result.parked.size();
    p.failures = plan.result.canonicalFailures.size();
    if (anneal) {
        t0 = Clock::now();
        const AIPcbPlacer::Result r = AIPcbPlacer::plan(board, def, intent, kRules, {}, o, {});
        p.annealS = BvTest::secondsSince(t0);
        p.annealMm = AIPcbPlacer::routedWireMm(AIPcbPlacer::applyMoves(board, r.moves), kRules);
    }
    return p;
}

void demoBoards(const std::string& folder) {
    const std::vector<std::filesystem::path> files = BvTest::demoBoards(folder);
    if (files.empty()) std::printf("no .kicad_pcb files under %s\n\n", folder.c_str());
    std::printf("AIPlace::plan on every demo board (reseed): wire after over the person's layout and over "
                "AIPcbPlacer::plan's\n");
    std::printf("%-36s %6s %9s %9s %9s %7s %7s %7s %7s %6s\n", "board", "parts", "own mm", "blocks", "anneal",
                "/own", "/anneal", "s", "anneal s", "parked");
    std::vector<double> overOwn, overAnneal;
    // Every demo board is planned with an empty definition and intent, so the placers have only
    // what the board file itself supplies.
    const AIBoardDefinition::Definition def;
    const AIPcbIntent::Intent intent;
    for (const auto& f : files) {
        const AIPcbMetrics::Board board = AIChannelReuse::readKicadBoard(BvTest::readFile(f.string()));
        const double own = AIPcbPlacer::routedWireMm(board, kRules);
        const Placed p = placeBoth(board, def, intent, true);
        // A ratio with no wire to divide by prints as 0 but is kept out of the medians below,
        // which it would otherwise pull down.
        const double a = own > 0 ? p.blocksMm / own : 0, b = p.annealMm > 0 ? p.blocksMm / p.annealMm : 0;
        if (own > 0) overOwn.push_back(a);
        if (p.annealMm > 0) overAnneal.push_back(b);
        std::printf("%-36s %6zu %9.0f %9.0f %9.0f %7.3f %7.3f %7.2f %7.2f %6zu\n", f.filename().string().c_str(),
                    board.parts.size(), own, p.blocksMm, p.annealMm, a, b, p.blocksS, p.annealS, p.parked);
    }
    std::printf("%-36s median over the person's %.3f (target at most 1.3), over AIPcbPlacer::plan's %.3f (target at "
                "most 1.2)\n\n", "", medianOf(overOwn), medianOf(overAnneal));
}

void generatedBoards(bool quick) {
    std::printf("AIPlace::plan on the generator's boards (target 10 s at 1,000 parts)\n");
    for (int parts : {300, 1000, 3000}) {
        if (quick && parts > 1000) break;
        const BvTest::PlacerBoard b = BvTest::placerBoard(BvTest::placerOfSize(parts));
        // The annealing placer is left out above 1,000 parts, so the 3,000-part row shows 0 for
        // its wire, time and ratio.
        const Placed p = placeBoth(b.board, b.definition, b.intent, parts <= 1000);
        std::printf("  %5zu parts: %.2f s, wire %.0f mm (AIPcbPlacer::plan %.0f mm in %.2f s: %.3f), %zu parked, "
                    "%zu canonical failures\n",
                    b.board.parts.size(), p.blocksS, p.blocksMm, p.annealMm, p.annealS,
                    p.annealMm > 0 ? p.blocksMm / p.annealMm : 0.0, p.parked, p.failures);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::string folder = BvTest::kDemoBoardFolder;
    // Arguments may come in either order. Whatever is not the word quick is taken as the folder,
    // and the last one given wins.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "quick") quick = true;
        else folder = a;
    }
    std::printf("Components against their references (target at least 10x at 1,000 parts, same answers)\n");
    for (int parts : {300, 1000, 3000}) {
        fitTest(parts);
        demandUpkeep(parts);
        crossings(parts);
    }
    std::printf("\n");
    if (quick) return 0;
    generatedBoards(false);
    demoBoards(folder);
    return 0;
}

// Spot assessment and alignment: `assess` with suggest 4 on a crowded 300-part board of
// 160 x 100 mm, legality asked lazily in cost order against at every grid point first (same
// spots); `regularize` on 500 parts with 200 passives, the wiring kept up to date per moved
// part against rebuilt at every measure (same result), and its seconds.
//
//   bench_place_align_bench [rounds, default 3]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "board/text.h"
#include "place/repeat/place_align.h"
#include "place/repeat/place_align_detail.h"
#include "place/spot/place_spot.h"
#include "place/spot/place_spot_detail.h"
#include "place/placer.h"
#include "rules/pcb_rules.h"
#include "support/builders.h"
#include "support/rng.h"

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;

// The fastest of the rounds counts, as a slower one mostly shows what else the machine was doing.
// With `rounds` at 0 nothing would run and 1e300 would come back, so main raises the argument to
// at least 1.
double seconds(const std::function<void()>& f, int rounds) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

Part twoPad(const std::string& ref, double x, double y, const std::string& a, const std::string& b, double w,
            double h) {
    Part p = BvTest::part(ref, x, y, -w / 2, -h / 2, w / 2, h / 2);
    p.footprint = "R_0603";
    p.pads.push_back(BvTest::pad("1", a, -w / 4, 0, w / 4, h / 2));
    p.pads.push_back(BvTest::pad("2", b, w / 4, 0, w / 4, h / 2));
    return p;
}

// One value comes from `rng` for each pad, so a change to the pad count shifts all that is drawn
// after it and gives another board.
Part chip(const std::string& ref, double x, double y, double w, double h, int pads, const std::string& value,
          BvTest::Rng& rng, int nets) {
    Part p = BvTest::part(ref, x, y, -w / 2, -h / 2, w / 2, h / 2);
    p.footprint = "SOIC-" + std::to_string(pads);
    p.value = value;
    for (int k = 0; k < pads; ++k) {
        // Pads go in pairs, even k on the lower edge and odd k on the upper, so k / 2 is the
        // column. For w = 4 and four pads the columns stand at -1.6 and 1.6. The max keeps a
        // two-pad chip from dividing by zero.
        const double along = -w / 2 + 0.4 + (w - 0.8) * (k / 2) / std::max(pads / 2 - 1, 1);
        p.pads.push_back(BvTest::pad(std::to_string(k + 1), "N" + std::to_string(rng.below(nets)), along,
                                     k % 2 ? h / 2 - 0.3 : -h / 2 + 0.3, 0.4, 0.4));
    }
    return p;
}

// 300 parts in cells of 8 x 6.67 mm, each a random 3.5 to 7 x 2.5 to 6 mm: little room left.
Board crowded() {
    // The seed is fixed, so each run times the same board and its figures can be set against an
    // earlier run's.
    BvTest::Rng rng(11);
    Board b;
    b.hasOutline = true;
    b.outlineMaxX = 160;
    b.outlineMaxY = 100;
    int k = 0;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 15; ++j) {
            // The ranges keep the bodies apart: two neighbours 7 mm wide and both shifted 0.4 mm
            // towards each other still leave 8 - 7 - 0.8 = 0.2 mm, and upwards 6.667 - 6 - 0.6 =
            // 0.067 mm. A wider range would make parts overlap from the start.
            const double w = rng.uniform(3.5, 7), h = rng.uniform(2.5, 6);
            const double x = 4 + 8.0 * i + rng.uniform(-0.4, 0.4), y = 3.33 + 6.667 * j + rng.uniform(-0.3, 0.3);
            b.parts.push_back(chip("U" + std::to_string(++k), x, y, w, h, 4, "X", rng, 140));
        }
    return b;
}

// 300 chips (a few alike sets among them) and 200 passives standing almost in rows beside
// them, on 220 x 160 mm.
Board mixed() {
    BvTest::Rng rng(5);
    Board b;
    b.hasOutline = true;
    b.outlineMaxX = 220;
    b.outlineMaxY = 160;
    int k = 0;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 15; ++j) {
            const double x = 5 + 11.0 * i, y = 5 + 10.5 * j;
            const int pads = 4 + 2 * rng.below(3);
            // k is read here before the next line raises it, so U1 to U24 share four values, six
            // chips to each, and every later chip has a value of its own.
            const std::string value = k < 24 ? "LDO" + std::to_string(k % 4) : "IC" + std::to_string(k);
            b.parts.push_back(chip("U" + std::to_string(++k), x, y, 4, 3, pads, value, rng, 260));
            if (rng.chance(0.5)) b.parts.back().rotation = 0;
        }
    for (int n = 0; n < 200; ++n) {
        // The chips come first in the list, so passive n stands by chip n and the first 200 chips
        // get one each. The reference is taken anew in each pass because push_back may move the
        // parts; it is last read while the new part is built, before that push.
        const Part& host = b.parts[static_cast<std::size_t>(n) % 300];
        const double x = host.x + (n % 2 ? 3.5 : -3.5) + rng.uniform(-0.3, 0.3);
        const double y = host.y + 3.0 + rng.uniform(-0.5, 0.5);
        b.parts.push_back(twoPad("R" + std::to_string(n + 1), x, y, host.pads[0].net, "N" + std::to_string(rng.below(260)),
                                 1.6, 0.8));
    }
    return b;
}

// Positions and scores are compared exactly, without a tolerance: the two ways must reach the same
// numbers, not merely close ones.
bool sameAssessments(const std::vector<AIPlaceSpot::Assessment>& a, const std::vector<AIPlaceSpot::Assessment>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].x != b[i].x || a[i].y != b[i].y || a[i].rotation != b[i].rotation ||
            a[i].score != b[i].score)
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const AIPcbRules::Rules rules;

    {
        const Board b = crowded();
        AIBoardDefinition::Definition def;
        def.hasOutline = true;
        def.outline = {{0, 0}, {160, 0}, {160, 100}, {0, 100}};
        AIPlaceSpot::Options o;
        o.suggest = 4;
        std::vector<AIPlaceSpot::Assessment> lazy, eager;
        // Parts are numbered up each column in turn, so U1 and U300 stand in opposite corners and
        // the others between, which gives both cramped edges and the middle of the board.
        const std::vector<std::string> refs{"U1", "U77", "U150", "U222", "U300"};
        // Each call overwrites `lazy`, so after the timing it holds the poses for U300 alone; that
        // is the "last" count printed below.
        const double tl = seconds([&] {
            for (const std::string& r : refs) lazy = AIPlaceSpot::detail::assessWith(b, def, rules, r, {}, o, true);
        }, rounds);
        const double te = seconds([&] {
            for (const std::string& r : refs) eager = AIPlaceSpot::detail::assessWith(b, def, rules, r, {}, o, false);
        }, rounds);
        bool same = true;
        // The timed runs kept only their last part's answer, so both ways run again here, untimed,
        // for every part.
        for (const std::string& r : refs)
            same = same && sameAssessments(AIPlaceSpot::detail::assessWith(b, def, rules, r, {}, o, true),
                                           AIPlaceSpot::detail::assessWith(b, def, rules, r, {}, o, false));
        std::printf("assess, 300 parts on 160 x 100 mm, suggest 4, %zu parts: lazy %.3f s, every point %.3f s, "
                    "ratio %.1f (target >= 5), same spots: %s, last: %zu poses\n",
                    refs.size(), tl, te, te / tl, same ? "yes" : "NO", lazy.size());
    }
    {
        const Board b = mixed();
        AIBoardDefinition::Definition def;
        def.hasOutline = true;
        def.outline = {{0, 0}, {220, 0}, {220, 160}, {0, 160}};
        std::set<std::string> movable;
        // Every part may move, chips as well as passives, so the alignment has the whole board to
        // work on.
        for (const Part& p : b.parts) movable.insert(p.ref);
        AIPlaceAlign::Result inc, full;
        const double ti = seconds([&] { inc = AIPlaceAlign::detail::regularizeWith(b, def, rules, movable, true); }, rounds);
        // The rebuilding way runs once whatever `rounds` says, as it is the slow one. Its time is
        // therefore a single sample set against a best of several.
        const double tf = seconds([&] { full = AIPlaceAlign::detail::regularizeWith(b, def, rules, movable, false); }, 1);
        // The results are compared through their description, so a difference that `describe` does
        // not write out would not show here.
        const bool same = AIPlaceAlign::describe(inc) == AIPlaceAlign::describe(full);
        std::printf("regularize, 500 parts (200 passives): incremental %.3f s, rebuilt per measure %.3f s, ratio %.1f "
                    "(target >= 5), same result: %s; %zu moves, %d tidied, %zu notes\n",
                    ti, tf, tf / ti, same ? "yes" : "NO", inc.moves.size(), inc.tidied, inc.notes.size());
    }
    return 0;
}

// Repeated channels laid in cells: placeChannels on 2, 4 and 8 motor phases against the
// seed-and-anneal placer on the same board (time, and the wire of the finished board with the
// rest placed round the channels), and the worst case of growFor, where no growth of 1 to 4 mm
// lets the channels fit, against one placeChannels call on the same shrunken board.
//
//   bench_place_channels_bench

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "place/place_order.h"
#include "place/placer.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"
#include "support/channel_boards.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

AIPcbMetrics::Board placed(const AIPcbMetrics::Board& board, const AIPcbPlacer::Result& r) {
    return AIPcbPlacer::applyMoves(board, r.moves);
}

} // namespace

int main() {
    const AIPcbIntent::Intent intent;
    const AIPcbRules::Rules rules;
    AIPcbPlacer::PlanOptions options;
    options.sides = "power";
    std::printf("placeChannels against AIPcbPlacer::plan on the same board (rest placed round the channels)\n");
    std::printf("%-9s %6s %12s %12s %10s %10s %10s %6s\n", "channels", "parts", "channels s", "plan s", "wire ch",
                "wire plan", "ratio", "laid");
    for (const int n : {2, 4, 8}) {
        const BvTest::ChannelBoard cb = BvTest::channelBoard(n);
        const AIPlaceOrder::Order order = AIPlaceOrder::read(cb.board);
        AIPlaceOrder::ChannelLayout layout;
        AIPcbPlacer::Result rest, whole;
        const double tChannels = seconds([&] {
            layout = AIPlaceOrder::placeChannels(cb.board, cb.definition, order, intent, rules, options);
        });
        AIPcbMetrics::Board laid = AIPcbPlacer::applyMoves(cb.board, layout.moves);
        AIPcbPlacer::PlanOptions around = options;
        for (const AIPcbPlacer::Move& m : layout.moves) around.hold.push_back(m.ref);
        rest = AIPcbPlacer::plan(laid, cb.definition, intent, rules, {}, around, {});
        const double wireChannels = AIPcbPlacer::routedWireMm(placed(laid, rest), rules);
        const double tPlan = seconds([&] { whole = AIPcbPlacer::plan(cb.board, cb.definition, intent, rules, {}, options, {}); });
        const double wirePlan = AIPcbPlacer::routedWireMm(placed(cb.board, whole), rules);
        std::printf("%-9d %6zu %12.3f %12.3f %10.1f %10.1f %10.3f %6s\n", n, cb.board.parts.size(), tChannels, tPlan,
                    wireChannels, wirePlan, wirePlan > 0 ? wireChannels / wirePlan : 0.0, layout.laid ? "yes" : "no");
    }

    std::printf("\ngrowFor, worst case (no growth of 1 to 4 mm fits), against one placeChannels call\n");
    std::printf("%-9s %12s %14s %8s %s\n", "channels", "growFor s", "one call s", "ratio", "advice");
    for (const int n : {2, 4, 8}) {
        BvTest::ChannelBoard cb = BvTest::channelBoard(n);
        // A body 12 mm tall between the pinned pads of the two edges: no cell holds a bridge.
        const double w = cb.definition.outline[1].x;
        cb.definition.outline = {{0, 0}, {w, 0}, {w, 40}, {w - 1, 40}, {w - 1, 14}, {1, 14}, {1, 40}, {0, 40}};
        for (AIBoardDefinition::FixedPart& f : cb.definition.fixedParts)
            if (f.at.y > 20) f.at.y = 38;
        const AIPlaceOrder::Order order = AIPlaceOrder::read(cb.board);
        std::string advice;
        const double tGrow = seconds([&] {
            advice = AIPlaceOrder::growFor(cb.board, cb.definition, order, intent, rules, options, "bench");
        });
        const double tOne = seconds([&] {
            (void)AIPlaceOrder::placeChannels(cb.board, cb.definition, order, intent, rules, options);
        });
        std::printf("%-9d %12.3f %14.3f %8.2f %s\n", n, tGrow, tOne, tOne > 0 ? tGrow / tOne : 0.0,
                    advice.empty() ? "(none: no growth up to 4 mm fits)" : advice.substr(0, 60).c_str());
    }
    return 0;
}

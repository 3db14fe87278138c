// Repeated channels laid in cells: placeChannels on 2, 4 and 8 motor phases against the
// seed-and-anneal placer on the same board (time, and the wire of the finished board with the
// rest placed round the channels), and growFor on a body too small for the channels (every
// trial of 1 mm and up that fails is a whole placeChannels call) against one placeChannels
// call on the same body.
//
//   bench_place_channels_bench

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "place/order/place_order.h"
#include "place/placer.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"
#include "support/channel_boards.h"
#include "support/timing.h"

namespace {

double seconds(const std::function<void()>& f) { return BvTest::bestSeconds(1, f); }

AIPcbMetrics::Board placed(const AIPcbMetrics::Board& board, const AIPcbPlacer::Result& r) {
    return AIPcbPlacer::applyMoves(board, r.moves);
}

} // namespace

int main(int argc, char** argv) {
    const bool growOnly = argc > 1 && std::string(argv[1]) == "grow";
    const AIPcbIntent::Intent intent;
    const AIPcbRules::Rules rules;
    AIPcbPlacer::PlanOptions options;
    options.sides = "power";
    std::printf("placeChannels against AIPcbPlacer::plan on the same board (rest placed round the channels)\n");
    std::printf("%-9s %6s %12s %12s %10s %10s %10s %6s\n", "channels", "parts", "channels s", "plan s", "wire ch",
                "wire plan", "ratio", "laid");
    for (const int n : {2, 4, 8}) {
        if (growOnly) break;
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

    std::printf("\ngrowFor on a body too small for the channels, against one placeChannels call on it\n");
    std::printf("%-9s %12s %14s %8s %s\n", "channels", "growFor s", "one call s", "ratio", "growth");
    for (const int n : {2, 4, 8}) {
        BvTest::ChannelBoard cb = BvTest::channelBoard(n);
        // A body 6 mm tall with the pads of both edges pinned 3 mm apart inside it: every
        // cell is a strip 3 mm tall, and 4 mm more a side still holds no bridge beside a driver.
        const double w = cb.definition.outline[1].x;
        cb.definition.outline = {{0, 0}, {w, 0}, {w, 6}, {0, 6}};
        for (AIBoardDefinition::FixedPart& f : cb.definition.fixedParts) f.at.y = f.at.y > 20 ? 4.5 : 1.5;
        cb.board.outlineMaxY = 6;
        const AIPlaceOrder::Order order = AIPlaceOrder::read(cb.board);
        std::string advice;
        const double tGrow = seconds([&] {
            advice = AIPlaceOrder::growFor(cb.board, cb.definition, order, intent, rules, options, "bench");
        });
        const double tOne = seconds([&] {
            (void)AIPlaceOrder::placeChannels(cb.board, cb.definition, order, intent, rules, options);
        });
        const std::size_t at = advice.find("with the body ");
        const std::string growth = at == std::string::npos ? "none up to 4 mm (4 trials)"
                                                           : advice.substr(at + 14, 1) + " mm a side";
        std::printf("%-9d %12.3f %14.3f %8.2f %s\n", n, tGrow, tOne, tOne > 0 ? tGrow / tOne : 0.0, growth.c_str());
    }
    return 0;
}

// The layout pipeline's place stage: the time it spends outside the engines it calls (circuit
// reading, placement order, channel layouts, the placers, alignment, channel repeat, failing
// vias) against the time inside them, measured in the same run.
//
//   bench_layout_place_stage [repeats]
//
// Boards: the placers' seeded S (45 parts, 50 x 40 mm) and M (220 parts, 100 x 80 mm, 4 layers)
// boards, once from the pile below the board and once as placed with a track and a via on every
// pad, laid again without reseed (strand costs, stranded copper and the check on real copper).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "layout/pcb_layout_detail.h"
#include "support/placer_boards.h"
#include "support/timing.h"

namespace {

using AIPcbMetrics::Board;

// Adds the seconds of every call to `inside`.
template <class R, class... A> std::function<R(A...)> timed(const std::function<R(A...)>& f, double& inside) {
    if (!f) return f;
    return [f, &inside](A... args) -> R {
        struct Clock {
            double& sum;
            double t0 = BvTest::nowSeconds();
            ~Clock() { sum += BvTest::nowSeconds() - t0; }
        } clock{inside};
        return f(std::forward<A>(args)...);
    };
}

AIPcbLayout::detail::Engines timedEngines(double& inside) {
    AIPcbLayout::detail::Engines e = AIPcbLayout::detail::engines();
    e.analyse = timed(e.analyse, inside);
    e.toIntent = timed(e.toIntent, inside);
    e.anneal = timed(e.anneal, inside);
    e.blocks = timed(e.blocks, inside);
    e.failingVias = timed(e.failingVias, inside);
    e.order = timed(e.order, inside);
    e.channels = timed(e.channels, inside);
    e.grow = timed(e.grow, inside);
    e.repeat = timed(e.repeat, inside);
    e.align = timed(e.align, inside);
    return e;
}

// A 1 mm track from every pad towards the board's centre line and a via at its end.
Board withCopper(Board b) {
    int id = 0;
    for (const auto& part : b.parts)
        for (const auto& pad : part.pads) {
            if (pad.net.empty()) continue;
            const auto a = AIPcbMetrics::padCentre(part, pad);
            const double dy = a.second < (b.outlineMinY + b.outlineMaxY) / 2 ? 1 : -1;
            Board::Trace t;
            t.net = pad.net;
            t.points = {a, {a.first, a.second + dy}};
            t.width = 0.2;
            t.id = id++;
            b.traces.push_back(t);
            Board::Via v;
            v.x = a.first;
            v.y = a.second + dy;
            v.net = pad.net;
            v.id = id++;
            b.vias.push_back(v);
        }
    return b;
}

AIPcbLayout::Options optionsFrom(const nlohmann::json& args) {
    std::string error;
    AIPcbLayout::Options o = AILayoutTool::parseLayoutOptions(args, error);
    if (!error.empty()) std::fprintf(stderr, "options: %s\n", error.c_str());
    return o;
}

struct Figures {
    double total = 0;
    double inside = 0;
    std::size_t moves = 0;
    std::size_t taken = 0;
};

Figures stage(const BvTest::PlacerBoard& pb, const Board& board, const AIPcbLayout::Options& options, int repeats) {
    Figures best;
    for (int r = 0; r < repeats; ++r) {
        double inside = 0;
        const AIPcbLayout::detail::Engines e = timedEngines(inside);
        const double t0 = BvTest::nowSeconds();
        const AIPcbLayout::Proposal p =
            AIPcbLayout::detail::runWith(board, pb.definition, pb.intent, {}, {}, options, {}, e);
        const double total = BvTest::nowSeconds() - t0;
        if (r == 0 || total - inside < best.total - best.inside)
            best = {total, inside, p.placement.moves.size(), p.strandedTakenUp.traces.size()};
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::printf("place stage: time outside the engine calls against the time inside them (best of %d)\n", repeats);
    std::printf("%-4s %-22s %6s %10s %10s %10s %8s %7s %7s\n", "size", "case", "parts", "total ms", "engines ms",
                "outside ms", "ratio", "moves", "taken");
    bool ok = true;
    for (const auto& [name, spec] : {std::pair{"S", BvTest::placerB1()}, std::pair{"M", BvTest::placerB2()}}) {
        const BvTest::PlacerBoard pb = BvTest::placerBoard(spec);
        const AIPcbLayout::Options place = optionsFrom({{"stages", "place"}});
        const AIPcbLayout::Proposal placed = AIPcbLayout::run(pb.board, pb.definition, pb.intent, {}, {}, place, {});
        const Board copper = withCopper(placed.board);
        const std::pair<const char*, const Board*> cases[] = {{"from the pile", &pb.board},
                                                              {"placed, with copper", &copper}};
        for (const auto& [what, board] : cases) {
            const Figures f = stage(pb, *board, place, repeats);
            const double outside = f.total - f.inside, ratio = f.inside > 0 ? outside / f.inside : 0;
            ok = ok && ratio <= 0.1;
            std::printf("%-4s %-22s %6zu %10.1f %10.1f %10.2f %8.3f %7zu %7zu\n", name, what, board->parts.size(),
                        f.total * 1e3, f.inside * 1e3, outside * 1e3, ratio, f.moves, f.taken);
        }
    }
    std::printf("target: outside / inside <= 0.1: %s\n", ok ? "met" : "MISSED");
    return 0;
}

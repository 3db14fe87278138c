// The edit gate on a generated six-layer board (2000 nets, 100k segments, about 300 accepted
// constraints):
//   1. editProblems of a 10-track, 2-via edit, without and with 50 copper areas, against one
//      closed-form check run of the same board on one worker (target: at most 1 % of it);
//   2. the same judgement as the board grows from 10k to 100k segments on the same nets
//      (target: at most 12 times).
//
//   bench_hs_gate_bench

#include "hs/patch/gate.h"
#include "hs/rules/rules.h"
#include "tests/support/hs_builders.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>
#include "support/timing.h"

namespace {

// Every segment cut into `pieces` (or, below 1, only every 1/pieces-th kept), nets unchanged.
HS::Segment part(const HS::Segment& s, int i, int n) {
    HS::Segment p = s;
    p.id = s.id + "." + std::to_string(i);
    p.x0 = s.x0 + (s.x1 - s.x0) * i / n;
    p.y0 = s.y0 + (s.y1 - s.y0) * i / n;
    p.x1 = s.x0 + (s.x1 - s.x0) * (i + 1) / n;
    p.y1 = s.y0 + (s.y1 - s.y0) * (i + 1) / n;
    p.length = s.length / n;
    return p;
}

std::vector<HS::Segment> reshape(const std::vector<HS::Segment>& in, int pieces, int keepEvery) {
    std::vector<HS::Segment> out;
    for (std::size_t k = 0; k < in.size(); ++k) {
        if (k % static_cast<std::size_t>(keepEvery) != 0) continue;
        for (int i = 0; i < pieces; ++i) out.push_back(part(in[k], i, pieces));
    }
    return out;
}

HS::Design boardOf(const HS::Design& base, int pieces, int keepEvery) {
    HS::Design d = base;
    for (HS::Net& n : d.nets) n.segments = reshape(n.segments, pieces, keepEvery);
    d.neighbours = reshape(d.neighbours, pieces, keepEvery);
    return d;
}

std::size_t segmentsOf(const HS::Design& d) {
    std::size_t n = d.neighbours.size();
    for (const HS::Net& net : d.nets) n += net.segments.size();
    return n;
}

// Ten tracks and two vias of one routed high-speed net, beside its own copper.
HS::Gate::Edit editOf(const HS::Design& d) {
    const HS::Net* net = nullptr;
    for (const HS::Net& n : d.nets)
        if (n.className == "HS" && !n.segments.empty()) {
            net = &n;
            break;
        }
    HS::Gate::Edit e;
    const HS::Segment& s = net->segments.front();
    for (int i = 0; i < 10; ++i) {
        HS::Segment t = s;
        t.id.clear();
        t.layer = i < 5 ? 0 : 31;
        t.x0 = s.x0 + 0.001 * i;
        t.x1 = t.x0 + 0.001;
        t.y0 = t.y1 = s.y0 + 0.0004;
        t.length = 0.001;
        e.add.push_back(t);
    }
    for (int i = 0; i < 2; ++i) {
        HS::Gate::Edit::Via v;
        v.net = net->name;
        v.x = s.x0 + 0.005 * i;
        v.y = s.y0 + 0.0004;
        e.vias.push_back(v);
    }
    e.remove = {s.id};
    return e;
}

// 50 ground tiles over the board on the plane layers.
std::vector<HS::CopperArea> areasOf(double w, double h) {
    std::vector<HS::CopperArea> out;
    const int layers[] = {1, 4};
    for (int k = 0; k < 50; ++k) {
        HS::CopperArea a;
        a.net = "GND";
        a.layer = layers[k % 2];
        const int cell = k / 2, cx = cell % 5, cy = cell / 5;
        const double x0 = w * cx / 5, y0 = h * cy / 5, x1 = x0 + w / 5 - 0.0005, y1 = y0 + h / 5 - 0.0005;
        a.outline = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        a.finish();
        out.push_back(std::move(a));
    }
    return out;
}

} // namespace

int main() {
    const HS::Design base = BvTest::hsRealisticBoard(2, 7);
    const HS::Design big = boardOf(base, 2, 1);
    const HS::Design small = boardOf(base, 1, 5);
    const HS::Gate::Intents intents = HS::Gate::intentsOf(big);
    const HS::Gate::Intents smallIntents = HS::Gate::intentsOf(small);
    int accepted = 0;
    for (const HS::Constraint& c : HS::Rules::constraintsOf(big)) accepted += c.state == HS::Constraint::State::Accepted;
    std::printf("board: %zu nets, %zu segments, %d accepted constraints, %zu intents\n", big.nets.size(),
                segmentsOf(big), accepted, intents.intents.size());
    const HS::Gate::Edit edit = editOf(big);
    const std::vector<HS::CopperArea> areas = areasOf(0.1, 0.16);

    HS::Rules::Options o;
    o.solver = HS::Rules::Solver::ClosedForm;
    o.timestamp_ms = 1;
    o.threads = 1;
    const double run = BvTest::bestSeconds(2, [&] { HS::Rules::run(big, o); });

    std::size_t plainFindings = 0, areaFindings = 0;
    const double plain = BvTest::bestSeconds(5, [&] { plainFindings = HS::Gate::editProblems(big, intents, edit, nullptr).size(); });
    const double withAreas = BvTest::bestSeconds(5, [&] { areaFindings = HS::Gate::editProblems(big, intents, edit, &areas).size(); });
    std::printf("closed-form run on 1 worker: %.1f ms\n", run * 1e3);
    std::printf("editProblems, 10 tracks and 2 vias: %.3f ms (%zu findings), %.3f %% of the run (target <= 1)\n",
                plain * 1e3, plainFindings, 100 * plain / run);
    std::printf("  with 50 copper areas: %.3f ms (%zu findings), %.3f %% of the run (target <= 1)\n", withAreas * 1e3,
                areaFindings, 100 * withAreas / run);

    const HS::Gate::Edit smallEdit = editOf(small);
    const double tSmall = BvTest::bestSeconds(5, [&] { HS::Gate::editProblems(small, smallIntents, smallEdit, nullptr); });
    const double tSmallAreas = BvTest::bestSeconds(5, [&] { HS::Gate::editProblems(small, smallIntents, smallEdit, &areas); });
    std::printf("growth %zu -> %zu segments: x%.2f, with areas x%.2f (target <= 12)\n", segmentsOf(small),
                segmentsOf(big), plain / tSmall, withAreas / tSmallAreas);
    return 0;
}

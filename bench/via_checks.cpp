// The via site tester's index, the stitch pass and the current-carrying check against their
// references.
//
//   bench_via_checks [repeats]
//
// failing and check (stop flag set, so no solves) on seeded S, M and L boards, against the same
// judgement with every query answered by a plain scan of all copper items; the results must be
// equal. Stitch: the stitch pass on the M board with its via spacing through the index, against
// a scan of every via. Carry: the current check of three 20 A switch nodes, against the time
// spent in the DC solver alone, and its growth with the node's size.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "layout/carry.h"
#include "layout/carry_detail.h"
#include "layout/via_plan.h"
#include "layout/via_plan_detail.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"
#include "support/builders.h"
#include "support/rng.h"
#include "support/timing.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

AIPcbRules::Layer layer(int id, int role, std::vector<std::string> nets = {}, std::string pour = {}) {
    AIPcbRules::Layer l;
    l.id = id;
    l.role = role;
    l.nets = std::move(nets);
    l.pour = std::move(pour);
    return l;
}

AIPcbRules::Rules stack() {
    AIPcbRules::Rules r;
    r.layers = {layer(0, 0), layer(1, 1, {"GND"}), layer(2, 1, {"P3V3"}), layer(31, 0, {}, "GND")};
    return r;
}

// Parts of eight pads, tracks and vias scattered over w x h mm.
AIPcbMetrics::Board scattered(int parts, int tracks, int vias, double w, double h, std::uint64_t seed) {
    BvTest::Rng rng(seed);
    AIPcbMetrics::Board b;
    b.hasOutline = true;
    b.outlineMaxX = w;
    b.outlineMaxY = h;
    b.nets = {{"GND", "ground", "", 0, 0}, {"P3V3", "supply", "", 0, 0}};
    auto net = [&](int i) { return i % 5 == 0 ? std::string("GND") : i % 5 == 1 ? std::string("P3V3") : "N" + std::to_string(i % 400); };
    for (int i = 0; i < parts; ++i) {
        AIPcbMetrics::Part p = BvTest::part("U" + std::to_string(i + 1), rng.uniform(3, w - 3), rng.uniform(3, h - 3), -1.5,
                                            -1.5, 1.5, 1.5);
        for (int k = 0; k < 8; ++k)
            p.pads.push_back(BvTest::pad(std::to_string(k + 1), net(i * 8 + k), (k % 4) * 0.8 - 1.2, k < 4 ? -1.2 : 1.2, 0.4,
                                         0.6));
        BvTest::fitBox(p);
        b.parts.push_back(std::move(p));
    }
    for (int i = 0; i < tracks; ++i) {
        AIPcbMetrics::Board::Trace t;
        t.net = net(i);
        t.layer = i % 2 ? 31 : 0;
        t.width = 0.2;
        const double x = rng.uniform(1, w - 1), y = rng.uniform(1, h - 1);
        t.points = {{x, y}, {std::clamp(x + rng.uniform(-4, 4), 1.0, w - 1), std::clamp(y + rng.uniform(-4, 4), 1.0, h - 1)}};
        b.traces.push_back(t);
    }
    for (int i = 0; i < vias; ++i) {
        AIPcbMetrics::Board::Via v;
        v.x = rng.uniform(1, w - 1);
        v.y = rng.uniform(1, h - 1);
        v.net = net(i * 7);
        b.vias.push_back(v);
    }
    return b;
}

// Equal codes, levels and counts; the first text of a code may name another of a via's
// faults, as the plain scan meets the copper in another order.
bool sameFindings(const std::vector<AIBoardDefinition::Finding>& a, const std::vector<AIBoardDefinition::Finding>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].code != b[i].code || a[i].level != b[i].level ||
            a[i].text.substr(0, a[i].text.find(' ')) != b[i].text.substr(0, b[i].text.find(' ')))
            return false;
    return true;
}

// Three switch nodes: two switches and a wire-pad lead each, with drawn pours of `size` mm on
// both outer layers joined by a field of vias.
AIPcbMetrics::Board nodes(double size, AIPcbRules::Rules& rules) {
    AIPcbMetrics::Board b;
    b.hasOutline = true;
    b.outlineMaxX = 3 * (size + 10);
    b.outlineMaxY = size + 20;
    b.fillsComputed = true;
    rules.layers = {layer(0, 0), layer(31, 0)};
    for (int n = 0; n < 3; ++n) {
        const std::string net = "SW" + std::to_string(n + 1);
        rules.carried[net] = 20;
        const double x0 = 5 + n * (size + 10), y0 = 10;
        auto add = [&](const std::string& ref, double x, double y, int side, bool lead) {
            AIPcbMetrics::Part p = BvTest::part(ref, x, y, -1, -1, 1, 1);
            p.layer = side;
            if (lead) p.pads.push_back(BvTest::pad("1", net, 0, 0, 2, 2));
            else p.pads = {BvTest::pad("1", net, -0.8, 0, 1, 2), BvTest::pad("2", net, 0.8, 0, 1, 2)};
            BvTest::fitBox(p);
            b.parts.push_back(p);
        };
        add("U" + std::to_string(2 * n + 1), x0 + 2, y0 + 2, 0, false);
        add("U" + std::to_string(2 * n + 2), x0 + 2, y0 + size - 2, 31, false);
        add("J" + std::to_string(n + 1), x0 + size - 2, y0 + size / 2, 0, true);
        for (int side : {0, 31}) {
            AIPcbMetrics::Zone z;
            z.net = net;
            z.layer = side;
            z.outline = {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
            z.islands.push_back({z.outline, {}});
            b.zones.push_back(z);
        }
        for (int i = 0; i < 16; ++i) {
            AIPcbMetrics::Board::Via v;
            v.x = x0 + size / 2 + (i % 4 - 1.5);
            v.y = y0 + size / 2 + (i / 4 - 1.5);
            v.net = net;
            b.vias.push_back(v);
        }
    }
    return b;
}

} // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const AIPcbRules::Rules rules = stack();
    const AIBoardDefinition::Definition def;
    std::atomic<bool> stop{true};

    std::printf("failing and check: index against the plain scan of every item (best of %d)\n", repeats);
    std::printf("| board | items | vias | failing | plain | ratio | check | plain | ratio | equal |\n|---|---|---|---|---|---|---|---|---|---|\n");
    struct Size {
        const char* name;
        int parts, tracks, vias;
        double w, h;
    };
    for (const Size& s : {Size{"S", 50, 300, 200, 40, 30}, Size{"M", 250, 1500, 1000, 100, 80},
                          Size{"L", 1000, 6000, 4000, 200, 160}}) {
        const AIPcbMetrics::Board b = scattered(s.parts, s.tracks, s.vias, s.w, s.h, 7);
        std::vector<std::size_t> f1, f2;
        std::vector<AIBoardDefinition::Finding> c1, c2;
        const double tf = BvTest::bestSeconds(repeats, [&] { f1 = AIPcbVias::detail::failing(b, def, rules, false); });
        const double tfp = BvTest::bestSeconds(1, [&] { f2 = AIPcbVias::detail::failing(b, def, rules, true); });
        const double tc = BvTest::bestSeconds(repeats, [&] { c1 = AIPcbVias::detail::check(b, def, rules, &stop, false); });
        const double tcp = BvTest::bestSeconds(1, [&] { c2 = AIPcbVias::detail::check(b, def, rules, &stop, true); });
        const int items = s.parts * 8 + s.tracks + s.vias;
        std::printf("| %s | %d | %d | %.2f ms | %.1f ms | %.0f | %.2f ms | %.1f ms | %.0f | %s |\n", s.name, items, s.vias,
                    tf * 1e3, tfp * 1e3, tfp / tf, tc * 1e3, tcp * 1e3, tcp / tc,
                    f1 == f2 ? (sameFindings(c1, c2) ? "yes" : "failing yes, check NO") : "NO");
    }

    {
        AIPcbMetrics::Board b = scattered(250, 1500, 3000, 100, 80, 11);
        AIPcbRules::Rules r = rules;
        r.stitchPitchMm = 1.5;
        AIPcbVias::Options o;
        o.fanout = o.thermal = o.current = o.fence = false;
        const AIPcbIntent::Intent intent;
        AIPcbVias::Plan p1, p2;
        const double ti = BvTest::bestSeconds(repeats, [&] { p1 = AIPcbVias::detail::plan(b, def, r, nullptr, intent, o, false); });
        const double tp = BvTest::bestSeconds(repeats, [&] { p2 = AIPcbVias::detail::plan(b, def, r, nullptr, intent, o, true); });
        bool equal = p1.vias.size() == p2.vias.size();
        for (std::size_t i = 0; equal && i < p1.vias.size(); ++i)
            equal = p1.vias[i].x == p2.vias[i].x && p1.vias[i].y == p2.vias[i].y;
        std::printf("\nstitch pass, M board with 3000 vias, 1.5 mm pitch: %zu stitching vias; index %.1f ms, plain scan "
                    "%.1f ms, ratio %.1f, equal plans: %s\n",
                    p1.vias.size(), ti * 1e3, tp * 1e3, tp / ti, equal ? "yes" : "NO");
    }

    std::printf("\ncurrent check: three 20 A switch nodes, two switches each (one run)\n");
    std::printf("| node pour | check | DC solver alone | ratio | carries |\n|---|---|---|---|---|\n");
    for (double size : {10.0, 20.0, 40.0}) {
        AIPcbRules::Rules r;
        const AIPcbMetrics::Board b = nodes(size, r);
        const double before = AIPcbCarry::detail::solverSeconds();
        const auto t0 = Clock::now();
        const auto nets = AIPcbCarry::judge(b, def, r);
        const double total = seconds(t0);
        const double solver = AIPcbCarry::detail::solverSeconds() - before;
        int carries = 0;
        for (const auto& n : nets) carries += n.carries;
        std::printf("| %.0f x %.0f mm | %.2f s | %.2f s | %.2f | %d of %zu |\n", size, size, total, solver, total / solver,
                    carries, nets.size());
    }
    return 0;
}

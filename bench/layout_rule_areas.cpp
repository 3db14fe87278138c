// The rule-area family: seeded random boards of two layers, 30 x 24 mm, with rule areas of every
// kind, routed by the route stage alone (`AIPcbLayout::run`, stage "route") with each engine on a
// count budget, so that two runs give the same copper.
//
//   bench_layout_rule_areas [boards=<n>] [first=<seed>] [expansions=<n>] [lines]
//
// 40 boards from seed 1 at 300,000 cells a router call by default. Each board: 10 to 17 parts
// (two-pad chips and eight-pad rows, turned 0, 30, 45 or 90 degrees), a quarter of them with an
// area of their own beside them barring tracks and vias, nets of two to four pads over three
// quarters of the pads; 2 to 5 fiducials (netless 1 mm pads) each with its clearance of 1.5 mm as
// an area barring tracks, vias and pours; 3 to 6 free areas, boxes or polygons on either layer,
// barring copper, tracks alone, vias alone, pads and tracks, or pours, tracks and vias.
//
// Per engine: connections, routed (the run's count), open by the independent routing check
// (`tests/route/route_checker.*`), its breaches, the nets a rule area or keepout had taken back
// ("its copper came too close to rule area ... taken back"), how many of those the same engine
// joins routing the net alone (option "nets") on the same board, and the wall time of a run,
// median and worst. `lines`: each board's joins, seconds and lines of what is left open, and
// each net taken back with its record.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "layout/copper_fixture.h"
#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "layout/run_copper_check.h"
#include "support/builders.h"
#include "support/rng.h"

#include "route/route_checker.cpp"

namespace {

using AIPcbMetrics::Board;
constexpr int kBottom = AIPcbMetrics::kBottomLayer;

Board::Keepout box(int layer, double x0, double y0, double x1, double y1) {
    Board::Keepout k;
    k.layer = layer;
    k.ring = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    return k;
}

Board::Keepout disc(int layer, double cx, double cy, double r, int corners, double turn) {
    Board::Keepout k;
    k.layer = layer;
    for (int i = 0; i < corners; ++i) {
        const double a = turn + 2 * M_PI * i / corners;
        k.ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return k;
}

struct Rect {
    double x0, y0, x1, y1;
};

Board randomBoard(unsigned seed) {
    BvTest::Rng rng(seed);
    const double w = 30, h = 24;
    Board b = CopperFixture::board(w, h);
    std::vector<Rect> used;
    // A free place for a box of half sizes hw x hh, 0.4 mm from the others; false after 200 tries.
    const auto place = [&](double hw, double hh, double& x, double& y) {
        for (int t = 0; t < 200; ++t) {
            x = rng.uniform(1.5 + hw, w - 1.5 - hw);
            y = rng.uniform(1.5 + hh, h - 1.5 - hh);
            const Rect r{x - hw - 0.4, y - hh - 0.4, x + hw + 0.4, y + hh + 0.4};
            if (std::none_of(used.begin(), used.end(), [&](const Rect& u) {
                    return !(r.x1 < u.x0 || r.x0 > u.x1 || r.y1 < u.y0 || r.y0 > u.y1);
                })) {
                used.push_back(r);
                return true;
            }
        }
        return false;
    };
    std::vector<std::pair<std::size_t, std::size_t>> pads; // part, pad
    const int parts = 10 + rng.below(8);
    for (int i = 0; i < parts; ++i) {
        double x, y;
        const bool row = rng.below(3) == 0;
        const double turn = std::array<double, 4>{0, 90, 45, 30}[rng.below(4)];
        if (!place(row ? 2.6 : 1.4, row ? 2.6 : 1.4, x, y)) continue;
        AIPcbMetrics::Part p =
            BvTest::part((row ? "U" : "R") + std::to_string(i + 1), x, y, -0.1, -0.1, 0.1, 0.1, turn);
        if (row)
            for (int k = 0; k < 8; ++k)
                p.pads.push_back(
                    BvTest::pad(std::to_string(k + 1), "", -1.905 + 1.27 * (k % 4), k < 4 ? -2.4 : 2.4, 0.6, 1.5));
        else
            p.pads = {BvTest::pad("1", "", -0.8, 0, 0.8, 0.9), BvTest::pad("2", "", 0.8, 0, 0.8, 0.9)};
        BvTest::fitBox(p);
        for (std::size_t k = 0; k < p.pads.size(); ++k) pads.push_back({b.parts.size(), k});
        // The part's own area beside it, which a turn of the part may bring over a pad.
        if (rng.below(4) == 0) {
            Board::Keepout k = box(0, x - 1.2, y + (row ? 3.4 : 0.8), x + 1.2, y + (row ? 4.2 : 1.6));
            k.barsCopper = k.barsVias = true;
            k.part = p.ref;
            b.keepouts.push_back(k);
        }
        b.parts.push_back(std::move(p));
    }
    for (std::size_t i = pads.size(); i > 1; --i) std::swap(pads[i - 1], pads[rng.below(static_cast<int>(i))]);
    int nets = 0;
    for (std::size_t at = 0; at + 2 <= pads.size() * 3 / 4;) {
        const int n = 2 + rng.below(3);
        const std::string name = "N" + std::to_string(++nets);
        for (int k = 0; k < n && at < pads.size(); ++k, ++at) b.parts[pads[at].first].pads[pads[at].second].net = name;
    }
    const int fiducials = 2 + rng.below(4);
    for (int i = 0; i < fiducials; ++i) {
        double x, y;
        if (!place(1.5, 1.5, x, y)) continue;
        CopperFixture::addPad(b, "FID" + std::to_string(i + 1), "", x, y, 1, 1, 0).pads[0].shape = "circle";
        Board::Keepout k = disc(0, x, y, 1.5, 24 + 8 * rng.below(3), rng.unit());
        k.barsCopper = k.barsVias = k.barsPours = true;
        b.keepouts.push_back(k);
    }
    const int areas = 3 + rng.below(4);
    for (int i = 0; i < areas; ++i) {
        const double aw = rng.uniform(0.6, 3.5), ah = rng.uniform(0.6, 3.5);
        double x, y;
        if (!place(aw / 2, ah / 2, x, y)) continue;
        const int kind = rng.below(5);
        const int layer = rng.below(2) ? 0 : kBottom;
        Board::Keepout k = rng.below(3) == 0
                               ? disc(layer, x, y, std::min(aw, ah) / 2, 5 + rng.below(20), rng.uniform(0, 3))
                               : box(layer, x - aw / 2, y - ah / 2, x + aw / 2, y + ah / 2);
        k.barsCopper = kind != 2;
        k.barsVias = kind == 0 || kind == 2 || kind == 4;
        k.barsPads = kind == 3;
        k.barsPours = kind == 0 || kind == 4;
        b.keepouts.push_back(k);
        if (kind == 0 && rng.below(2)) {
            k.layer = layer == 0 ? kBottom : 0;
            b.keepouts.push_back(k);
        }
    }
    BvTest::addRatsnest(b);
    return b;
}

AIPcbLayout::Proposal routeOnly(const Board& board, const AIPcbRules::Rules& rules, const char* engine,
                                double expansions, const std::string& net = {}) {
    nlohmann::json args = {{"stages", "route"}, {"engine", engine}, {"route_expansions", expansions}};
    if (!net.empty()) args["nets"] = {net};
    std::string error;
    const AIPcbLayout::Options options = AILayoutTool::parseLayoutOptions(args, error);
    if (!error.empty()) std::fprintf(stderr, "options: %s\n", error.c_str());
    return AIPcbLayout::run(board, {}, {}, rules, {}, options, {});
}

bool takenBackForArea(const AIPcbRouter::Result::Unjoined& u) {
    return u.cause == AIPcbRouter::Cause::TakenBack && u.detail.find("taken back") != std::string::npos &&
           (u.detail.find("rule area") != std::string::npos || u.detail.find("keepout") != std::string::npos);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int boards = 40;
    unsigned first = 1;
    double expansions = 300000;
    bool lines = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("boards=", 0) == 0)
            boards = std::max(0, std::atoi(a.c_str() + 7));
        else if (a.rfind("first=", 0) == 0)
            first = static_cast<unsigned>(std::max(0, std::atoi(a.c_str() + 6)));
        else if (a.rfind("expansions=", 0) == 0)
            expansions = std::max(1.0, std::atof(a.c_str() + 11));
        else if (a == "lines")
            lines = true;
        else {
            std::fprintf(stderr, "usage: %s [boards=<n>] [first=<seed>] [expansions=<n>] [lines]\n", argv[0]);
            return 2;
        }
    }
    const AIPcbRules::Rules rules =
        CopperFixture::rules({CopperFixture::layer(0, 0), CopperFixture::layer(kBottom, 0)});
    std::printf("| engine | connections | routed | open by the check | breaches | taken back for an area | "
                "of those joined alone | median | worst |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const char* engine : {"grid", "hybrid"}) {
        int connections = 0, routed = 0, open = 0, breaches = 0, back = 0, alone = 0;
        std::vector<double> seconds;
        for (unsigned seed = first; seed < first + static_cast<unsigned>(boards); ++seed) {
            const Board board = randomBoard(seed);
            const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge({}, board);
            const auto t0 = std::chrono::steady_clock::now();
            const AIPcbLayout::Proposal p = routeOnly(board, rules, engine, expansions);
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            if (lines) {
                std::printf("seed %u %s: %d/%d in %.2f s\n", seed, engine, p.routing.routed, p.routing.connections,
                            seconds.back());
                for (const AIPcbRouter::Result::Line& line : p.routing.unrouted)
                    std::printf("  %s\n", line.text.c_str());
            }
            const routecheck::Report check = layoutfix::checkRunCopper(p, edged, rules);
            connections += p.routing.connections;
            routed += p.routing.routed;
            open += check.openTotal;
            breaches += static_cast<int>(check.breaches.size());
            std::set<std::string> nets;
            for (const AIPcbRouter::Result::Unjoined& u : p.routing.unjoined)
                if (takenBackForArea(u) && nets.insert(u.net).second) {
                    const AIPcbLayout::Proposal a = routeOnly(board, rules, engine, expansions, u.net);
                    const routecheck::Report ac = layoutfix::checkRunCopper(a, edged, rules);
                    const bool joins = ac.breaches.empty() && (ac.open.count(u.net) ? ac.open.at(u.net) : 0) == 0;
                    ++back;
                    alone += joins ? 1 : 0;
                    if (lines)
                        std::printf("seed %u %s: %s taken back (%s: %s); alone %s\n", seed, engine, u.net.c_str(),
                                    u.end.c_str(), u.detail.c_str(), joins ? "joins" : "open");
                }
        }
        std::sort(seconds.begin(), seconds.end());
        std::printf("| %s | %d | %d | %d | %d | %d | %d | %.2f s | %.2f s |\n", engine, connections, routed, open,
                    breaches, back, alone, seconds.empty() ? 0.0 : seconds[seconds.size() / 2],
                    seconds.empty() ? 0.0 : seconds.back());
    }
    return 0;
}

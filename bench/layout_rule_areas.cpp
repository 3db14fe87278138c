// The rule-area family (`tests/support/rule_area_boards.h`): seeded random boards of two layers,
// 30 x 24 mm, with rule areas of every kind, routed by the route stage alone (`AIPcbLayout::run`,
// stage "route") with each engine on a count budget, so that two runs give the same copper.
//
//   bench_layout_rule_areas [boards=<n>] [first=<seed>] [expansions=<n>] [lines]
//
// 40 boards from seed 1 at 300,000 cells a router call by default.
//
// Per engine: connections, routed (the run's count), open by the independent routing check
// (`tests/route/route_checker.*`), its breaches, the nets a rule area or keepout had taken back
// ("its copper came too close to rule area ... taken back"), how many of those the same engine
// joins routing the net alone (option "nets") on the same board, and the wall time of a run,
// median and worst. `lines`: each board's joins, seconds and lines of what is left open, and
// each net taken back with its record.

#include <algorithm>
#include <chrono>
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
#include "support/rule_area_boards.h"

#include "route/route_checker.cpp"

namespace {

using AIPcbMetrics::Board;
constexpr int kBottom = AIPcbMetrics::kBottomLayer;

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
            const Board board = BvTest::ruleAreaBoard(seed);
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

// evaluate_topologies of six options against the six stack-tool runs that build them alone.
//
//   bench_topology_tools_bench [repeats]
//
// A synthetic BOM of 1,500 parts and 1,200 nets over four 120 x 100 mm levels; each option
// starts from the current stack and renames, removes or adds levels, so every run analyses
// the BOM split of its result. The reference runs `AIBoardStackTool::run` with the same edits
// and commit on the same stack, six times.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "board/board_stack_tool.h"
#include "board/board_topology_tool.h"
#include "support/split_bom.h"
#include "support/timing.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

json options() {
    const auto named = [](const std::string& id, const std::string& name) {
        return json{{"action", "set_level"}, {"id", id}, {"name", name}};
    };
    json out = json::array();
    out.push_back({{"name", "as is"}, {"start", "current"}, {"edits", json::array({named("L1", "base")})}});
    out.push_back({{"name", "three"},
                   {"start", "current"},
                   {"edits", json::array({{{"action", "remove_level"}, {"id", "L4"}}})}});
    out.push_back({{"name", "two"},
                   {"start", "current"},
                   {"edits", json::array({{{"action", "remove_level"}, {"id", "L4"}},
                                          {{"action", "remove_level"}, {"id", "L3"}}})}});
    out.push_back({{"name", "five"},
                   {"start", "current"},
                   {"edits", json::array({{{"action", "add_level"}, {"id", "L5"}, {"gap_mm", 10}}})}});
    out.push_back({{"name", "renamed"},
                   {"start", "current"},
                   {"edits", json::array({named("L2", "power"), named("L3", "logic")})}});
    out.push_back({{"name", "ceiling"},
                   {"start", "current"},
                   {"edits", json::array({{{"action", "set_ceiling"}, {"ceiling_mm", 80}}})}});
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const BvTest::SplitBom b = BvTest::splitBom(1500, 1200, 7);
    AIBoardStackTool::Mechanical mechanical;
    mechanical.bom = [&b] {
        AIBoardStackTool::Mechanical::Bom bom;
        bom.parts = b.parts;
        bom.nets = b.nets;
        return bom;
    };
    const json opts = options();
    AIBoardTopologyTool::Evaluated memory;
    std::string answer;
    const double evaluate = BvTest::bestSeconds(repeats, [&] {
        answer = AIBoardTopologyTool::evaluate({{"options", opts}}, b.stack, mechanical, memory, "bench");
    });
    int committed = 0;
    const double runs = BvTest::bestSeconds(repeats, [&] {
        committed = 0;
        for (const json& o : opts) {
            AIBoardStack::Stack out;
            bool done = false;
            AIBoardStackTool::run({{"edits", o["edits"]}, {"commit", true}}, b.stack, mechanical, out, done);
            committed += done ? 1 : 0;
        }
    });
    int rows = 0;
    {
        std::lock_guard<std::mutex> lock(memory.mutex);
        for (const auto& o : memory.options) rows += o.row.rfind("not built", 0) == 0 ? 0 : 1;
    }
    std::printf("evaluate_topologies of 6 options against 6 stack-tool runs (best of %d)\n", repeats);
    std::printf("| parts | nets | options built | evaluate | 6 runs alone | ratio (target <= 1.2) |\n"
                "|---|---|---|---|---|---|\n");
    std::printf("| %zu | %zu | %d of 6 (runs: %d) | %.1f ms | %.1f ms | %.2f |\n", b.parts.size(), b.nets.size(), rows,
                committed, evaluate * 1e3, runs * 1e3, evaluate / runs);
    return 0;
}

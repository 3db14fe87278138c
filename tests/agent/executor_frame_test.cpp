// The executor's frame: the order of dispatch, the design gate, the simulation tools, the
// fall-back, the shared helpers, and calls from several threads at once.
#include "agent/executor.h"
#include "agent/high_speed_tools.h"
#include "agent/power_tools.h"
#include "executor_fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using AgentTest::EchoContext;
using AIAgent::Json;
using AIAgent::makeExecutor;

const std::string kGate = "No board is open, so there is nothing to read. Say so rather than answering from memory.";

// The thirteen tools that need the design graph.
const std::vector<std::string> kNeedDesign = {
    "get_focus", "list_blocks", "search_design", "get_findings", "run_drc", "run_erc", "propose_erc_fix",
    "propose_erc_exclusion", "check_pcb_sync", "propose_action", "apply_edit", "preview_edit", "check_component",
};

TEST(ExecutorFrame, DesignGateRefusesOnlyToolsThatNeedTheDesign)
{
    const AIAgent::Executor run = makeExecutor({});
    for (const std::string& name : kNeedDesign) EXPECT_EQ(run(name, Json::object()), kGate) << name;
    // Names outside the boardless table are gated before the fall-back, case variants included.
    EXPECT_EQ(run("Get_Board", Json::object()), kGate);
    EXPECT_EQ(run("no_such_tool", Json::object()), kGate);
    // get_board is boardless: its own refusal, not the gate's.
    EXPECT_EQ(run("get_board", Json::object()),
              "No PCB is open, so there is nothing to measure. Say so rather than answering from memory.");

    AIAgent::ToolContext withDesign;
    withDesign.design = std::make_shared<const AIGraph::Design>();
    const AIAgent::Executor open = makeExecutor(withDesign);
    EXPECT_EQ(open("Get_Board", Json::object()), "unknown tool: Get_Board");
    EXPECT_EQ(open("no_such_tool", Json::object()), "unknown tool: no_such_tool");
    EXPECT_NE(open("get_focus", Json{{"selector", "R1"}}), kGate);
}

TEST(ExecutorFrame, HighSpeedAndPowerToolsReachTheirSurfacesFirst)
{
    // No probe: the surfaces get an empty hook and answer on their own, even without a design.
    const AIAgent::Executor bare = makeExecutor({});
    const Json args = {{"id", "p1"}};
    for (const std::string& name : AIHighSpeedTools::names())
        EXPECT_EQ(bare(name, args), AIHighSpeedTools::call(name, args, {})) << name;
    for (const std::string& name : AIPowerTools::names())
        EXPECT_EQ(bare(name, args), AIPowerTools::call(name, args, {})) << name;

    // With the probe the board's hooks answer, and the host refuses an unapproved apply.
    EchoContext f;
    const AIAgent::Executor run = makeExecutor(f.ctx);
    EXPECT_EQ(run("get_stackup", Json::object()), "highSpeedTools get_stackup {}");
    EXPECT_EQ(run("power_list_rails", Json::object()), "powerTools power_list_rails {}");
    EXPECT_EQ(run("apply_approved_patch", args).rfind("REFUSED — ", 0), 0u);
    EXPECT_EQ(run("power_apply_approved_fix", args).rfind("REFUSED — ", 0), 0u);
    f.echo->approved.insert("p1");
    EXPECT_EQ(run("apply_approved_patch", args), "highSpeedTools apply_approved_patch {\"id\":\"p1\"}");
    EXPECT_EQ(run("power_apply_approved_fix", args), "powerTools power_apply_approved_fix {\"id\":\"p1\"}");
}

TEST(ExecutorFrame, SimulationTools)
{
    const AIAgent::Executor none = makeExecutor({});
    EchoContext f;
    const AIAgent::Executor run = makeExecutor(f.ctx);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"get_netlist", "netlist"},     {"get_sim_log", "log"},     {"get_preflight", "preflight"},
        {"list_signals", "signals"},    {"get_testbench", "testbench"}, {"measure_signal", "measure |"},
    };
    for (const auto& [name, answer] : cases) {
        EXPECT_EQ(none(name, Json::object()), "This session cannot read simulation results.") << name;
        EXPECT_EQ(run(name, Json::object()), answer) << name;
    }
    EXPECT_EQ(run("measure_signal", Json{{"signal", "V(out)"}, {"window", "1u-2u"}}), "measure V(out)|1u-2u");
    // A text argument of another type is refused before the inspector is asked.
    EXPECT_EQ(run("measure_signal", Json{{"signal", 3}}), "Refused: signal must be a text.");
}

TEST(ExecutorFrame, BoardJobWithoutProbeOrHookFallsBack)
{
    EXPECT_EQ(makeExecutor({})("checkpoint_board", Json::object()), "unknown tool: checkpoint_board");
    EchoContext f;
    f.board().checkpointBoard = nullptr;
    const AIAgent::Executor run = makeExecutor(f.ctx);
    EXPECT_EQ(run("checkpoint_board", Json::object()), "unknown tool: checkpoint_board");
    EXPECT_EQ(run("restore_board", Json{{"name", "a"}}), "restoreBoard {\"name\":\"a\"}");
}

TEST(ExecutorFrame, ExecutorKeepsItsOwnContext)
{
    EchoContext f;
    const AIAgent::Executor run = makeExecutor(f.ctx);
    f.ctx.board.reset();  // the executor holds its copy
    EXPECT_EQ(run("get_board", Json::object()), "getBoard");
    // Hooks are shared with the host: a change behind the probe is seen.
    f.echo->copperLayers = 2;
    EXPECT_EQ(run("propose_layout", Json::object()), "proposeLayout {}");
}

TEST(ExecutorFrame, ExceptionsOfHooksReachTheCaller)
{
    EchoContext f;
    f.board().getBoard = []() -> std::string { throw std::runtime_error("host down"); };
    EXPECT_THROW(makeExecutor(f.ctx)("get_board", Json::object()), std::runtime_error);
}

TEST(ExecutorHelpers, JoinLines)
{
    using AIAgent::joinLines;
    EXPECT_EQ(joinLines({}, 6000, "nothing"), "nothing");
    EXPECT_EQ(joinLines({"a", "b"}, 6000, "nothing"), "a\nb\n");
    EXPECT_EQ(joinLines({std::string(7000, 'x'), "b"}, 6000, ""), "... 2 more (truncated for size)\n");
    EXPECT_EQ(joinLines({std::string(7000, 'x')}, 6000, ""), "... 1 more (truncated for size)\n");
    const std::string line(2500, 'y');
    EXPECT_EQ(joinLines({line, line, line}, 6000, ""), line + "\n" + line + "\n... 1 more (truncated for size)\n");
    // The first line that does not fit stops the writing; a shorter one after it is not tried.
    EXPECT_EQ(joinLines({line, line, line, "z"}, 6000, ""), line + "\n" + line + "\n... 2 more (truncated for size)\n");
    // Exactly at the limit still fits: 5999 bytes with the line feed, then one byte.
    EXPECT_EQ(joinLines({std::string(5998, 'a'), "b"}, 6000, ""), std::string(5998, 'a') + "\nb\n");
}

TEST(ExecutorHelpers, CaseFoldingIsAsciiOnly)
{
    EXPECT_EQ(BvStringUtils::upperCopy("r1-a\xc3\xa9z"), "R1-A\xc3\xa9Z");
    EXPECT_EQ(BvStringUtils::upperCopy(std::string("a\0b", 3)), std::string("A\0B", 3));
    EXPECT_TRUE(AIAgent::equalsIgnoreCase("u1", "U1"));
    EXPECT_FALSE(AIAgent::equalsIgnoreCase("U1", "U10"));
    // Bytes above 127 compare as they are (no sign extension, no locale).
    EXPECT_TRUE(AIAgent::equalsIgnoreCase("\xc3\xa9", "\xc3\xa9"));
    EXPECT_FALSE(AIAgent::equalsIgnoreCase("\xc3\xa9", "\xc3\x89"));
    EXPECT_FALSE(AIAgent::equalsIgnoreCase("@", "`"));
}

TEST(ExecutorHelpers, ReadsLayoutRules)
{
    const std::vector<std::string> readers = {
        "get_layout_rules", "propose_layout",  "evaluate_layouts", "optimize_layout",        "apply_layout",
        "check_board",      "read_layout",     "view_placement",   "verify_layout",          "plan_layout",
        "propose_placement", "close_open_connections", "analyze_current", "analyze_thermal", "analyze_noise",
        "check_manufacturing", "view_board",
    };
    for (const std::string& name : readers) EXPECT_TRUE(AIAgent::readsLayoutRules(name)) << name;
    for (const char* name : {"set_layout_rules", "restore_board", "checkpoint_board", "Get_Layout_Rules", ""})
        EXPECT_FALSE(AIAgent::readsLayoutRules(name)) << name;
}

// Several threads on one executor: every answer is its own call's. Run under ThreadSanitizer too.
TEST(ExecutorThreads, EightThreadsShareOneExecutor)
{
    EchoContext f;
    f.echo->copperLayers = 2;
    f.design->findings.push_back({"FLOATING_PIN", "error", "U1:3", "not connected", "", "structural"});
    const AIAgent::Executor run = makeExecutor(f.ctx);
    constexpr int kThreads = 8, kCalls = 200;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                const Json args = {{"n", t * kCalls + i}};
                const std::string tag = args.dump();
                if (run("align_parts", args) != "alignParts " + tag) ++wrong[t];
                if (run("analyze_noise", args) != "analyzeNoise " + tag) ++wrong[t];
                if (run("propose_layout", args) != "proposeLayout " + tag) ++wrong[t];
                if (run("get_findings", Json::object()).rfind("1 finding(s)", 0) != 0) ++wrong[t];
                if (run("unknown", args) != "unknown tool: unknown") ++wrong[t];
            }
        });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << t;
    EXPECT_EQ(f.echo->taken().size(), static_cast<std::size_t>(kThreads * kCalls * 3));
}

} // namespace

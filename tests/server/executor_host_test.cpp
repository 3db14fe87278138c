// The executor behind a host: list_design_tools shows the registry of each context, call_tool of
// every name answers with the executor's text, long tools run as jobs, and while one runs the
// writers are held back and the readers go on.

#include "agent/executor.h"
#include "agent/read_only_tools.h"
#include "agent/registry.h"
#include "server/design_tools.h"
#include "server/design_tools_detail.h"
#include "tests/agent/executor_fakes.h"
#include "tests/server/scripted_host.h"
#include "tests/server/serve_calls.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// A host whose catalogue is the registry of one context and whose calls run its executor.
class ExecutorHost : public BvTest::ScriptedHost {
public:
    explicit ExecutorHost(const AIAgent::ToolContext& ctx)
        : tools(AIAgent::buildTools(ctx)), executor(AIAgent::makeExecutor(ctx)) {}

    std::string callTool(const std::string& name, const json& args) override {
        const std::string answer = executor(name, args);
        std::lock_guard<std::mutex> hold(lock);
        answers[name] = answer;
        return answer;
    }
    json toolCatalogue() const override {
        json out = json::array();
        for (const AIManager::ToolSpec& t : tools)
            out.push_back({{"name", t.name}, {"description", t.description}, {"parameters", t.parameters}});
        return out;
    }
    std::string answerOf(const std::string& name) {
        std::lock_guard<std::mutex> hold(lock);
        return answers[name];
    }

    std::vector<AIManager::ToolSpec> tools;

private:
    AIAgent::Executor executor;
    std::mutex lock;
    std::map<std::string, std::string> answers;
};

std::vector<std::string> namesOf(const std::vector<AIManager::ToolSpec>& tools) {
    std::vector<std::string> out;
    for (const auto& t : tools) out.push_back(t.name);
    return out;
}

struct Contexts {
    AgentTest::TempHome home;
    AIAgent::ToolContext empty;
    AIAgent::ToolContext designOnly;
    AgentTest::EchoContext full;
    Contexts() { designOnly.design = std::make_shared<const AIGraph::Design>(); }
};

TEST(ExecutorHost, ListAndCallEveryToolThroughTheServer) {
    Contexts c;
    const std::vector<std::string> allNames = namesOf(AIAgent::buildTools(c.full.ctx));
    for (const AIAgent::ToolContext* ctx : {&c.empty, &c.designOnly, &c.full.ctx}) {
        ExecutorHost host(*ctx);
        const std::vector<std::string> names = namesOf(host.tools);

        // list_design_tools: a line for each registry tool of the context, in the registry's
        // order, and none for a tool the context does not offer.
        const std::string text = "\n" + BvTest::textOf(BvTest::serveCall(host, "list_design_tools"));
        std::size_t last = 0;
        for (const std::string& n : names) {
            const std::size_t at = text.find("\n" + n + ": ");
            ASSERT_NE(at, std::string::npos) << n;
            EXPECT_GT(at + 1, last) << n;
            last = at + 1;
        }
        for (const std::string& n : allNames) {
            if (std::find(names.begin(), names.end(), n) == names.end()) {
                EXPECT_EQ(text.find("\n" + n + ": "), std::string::npos) << n;
            }
        }

        // call_tool of every name (short tools at once, long ones as jobs that finish in the
        // first wait) answers with what the executor said, shaped for the reader.
        std::vector<BvTest::ToolCall> calls;
        for (const std::string& n : names) calls.push_back({"call_tool", {{"name", n}, {"arguments", json::object()}}});
        const std::vector<json> results = BvTest::serveCalls(host, calls);
        ASSERT_EQ(results.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string said = host.answerOf(names[i]);
            EXPECT_EQ(BvTest::textOf(results[i]), BvMcp::detail::forCaptain(names[i], json::object(), said))
                << names[i];
            if (ctx == &c.full.ctx) {
                EXPECT_NE(said.rfind("unknown tool: ", 0), 0u) << names[i];
            }
        }
    }
}

TEST(ExecutorHost, LongToolRunsAsAJobWhileWritersWaitAndReadersGoOn) {
    Contexts c;
    auto gate = std::make_shared<BvTest::Gate>();
    AIAgent::BoardProbe& board = c.full.board();
    board.analyzeCurrent = [gate](const AIAgent::Json&) {
        gate->wait();
        return std::string("current analysed");
    };
    ExecutorHost host(c.full.ctx);
    const auto call = [&](const std::string& tool, const json& args) {
        return BvMcp::callTool(host, tool, args, 1800000, nullptr);
    };

    const std::vector<std::string> reads = AIAgent::readOnlyToolNames();
    ASSERT_TRUE(BvMcp::detail::isLongTool("analyze_current"));
    ASSERT_EQ(std::count(reads.begin(), reads.end(), "get_board"), 1);
    ASSERT_EQ(std::count(reads.begin(), reads.end(), "apply_placement"), 0);

    BvMcp::Result r = call("call_tool", {{"name", "analyze_current"}, {"wait_s", 0}});
    EXPECT_EQ(r.text.rfind("Still running as job ", 0), 0u) << r.text;
    const std::string id = r.structured.value("job", std::string());
    ASSERT_FALSE(id.empty());

    // A writer is held back with nothing sent to the executor; a reader answers at once.
    r = call("call_tool", {{"name", "apply_placement"}, {"arguments", {{"placements", "U1 1 2"}}}});
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(r.text.rfind("Job " + id + " (analyze_current) is still running, so nothing was sent", 0), 0u)
        << r.text;
    EXPECT_EQ(host.answerOf("apply_placement"), "");
    r = call("call_tool", {{"name", "get_board"}});
    EXPECT_FALSE(r.text.empty());
    EXPECT_EQ(r.text, BvMcp::detail::forCaptain("get_board", json::object(), host.answerOf("get_board")));
    EXPECT_EQ(r.text.find("still running"), std::string::npos) << r.text;

    gate->open();
    r = call("job_status", {{"job", id}, {"wait_s", 20}});
    EXPECT_EQ(r.text, "current analysed");
    host.jobs.join();

    // Once the job is done the writer goes through to its hook.
    r = call("call_tool", {{"name", "apply_placement"}, {"arguments", {{"placements", "U1 1 2"}}}});
    EXPECT_EQ(r.text.find("is still running"), std::string::npos) << r.text;
    EXPECT_NE(host.answerOf("apply_placement"), "");
}

} // namespace

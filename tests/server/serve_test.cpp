/*
 * Drives the serve loop with in-memory streams and fake hosts, and checks the reply lines, the
 * reply count and the trace. A test sets a Session's options, calls run with the whole input, then
 * reads what run stored; serve returns at the end of that input, so no test needs a client on
 * another thread. Some replies are compared as dumped text, which works because nlohmann::json
 * sorts object keys.
 */
#include "server/serve.h"

#include "server/fake_host.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

struct Session {
    BvMcp::ServerOptions options;
    std::vector<std::string> trace;
    std::vector<json> lines;
    std::uint64_t count = 0;

    Session() {
        // Captures this, so a Session must stay where it was built; a copy would trace into the
        // original.
        options.trace = [this](const std::string& dir, const std::string& line) {
            trace.push_back(dir + " " + line);
        };
    }
    void run(BvMcp::Host& host, const std::string& input) {
        std::istringstream in(input);
        std::ostringstream out;
        // The count is replaced by each run, while lines and trace keep growing.
        count = BvMcp::serve(host, in, out, options);
        std::istringstream written(out.str());
        std::string line;
        while (std::getline(written, line)) lines.push_back(json::parse(line));
        EXPECT_TRUE(out.str().empty() || out.str().back() == '\n');
    }
};

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// A host whose operations fail as the test asks.
class ThrowingHost : public BvMcp::FakeHost {
public:
    bool plain = false;
    void clientConnected(const std::string&, const std::string&) override {
        // An int is no std::exception, so this takes the path that has no text to report.
        if (plain) throw 42;
        throw std::runtime_error("the agent is gone");
    }
};

// A fake agent that stays busy for a given number of waits per task.
class SlowAgent : public BvMcp::FakeHost {
public:
    int busyWaits = 0;
    int perTask = 2;
    void send(const std::string& text) override {
        FakeHost::send(text);
        busyWaits = perTask;
    }
    // The post-decrement makes perTask waits fail before one succeeds: from 2, the calls see 2, 1,
    // 0 and return false, false, true. Each send starts the count again.
    bool waitIdle(int) override { return busyWaits-- <= 0; }
};

TEST(Serve, BlankLinesAreSkippedAndCarriageReturnIsNot) {
    BvMcp::FakeHost host;
    Session s;
    // Empty lines leave no trace; the carriage return makes its line one byte long, so that line
    // counts as a message.
    s.run(host, "\n\n\r\n" + kPing + "\n\n");
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(s.lines[0].dump(), R"({"error":{"code":-32700,"message":"not JSON"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(s.lines[1].dump(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(s.count, 2u);
    EXPECT_EQ(s.trace.size(), 4u) << "two lines in, two out";
    EXPECT_EQ(s.trace[0], "in \r");
}

TEST(Serve, OverlongLinesAreRefusedAndTracedShort) {
    BvMcp::FakeHost host;
    Session s;
    s.options.limits.maxBytes = 300;
    const std::string huge = "{\"a\":\"" + std::string(1000, 'x') + "\"}";
    // The wrapper takes 8 bytes, so 293 letters give 301, one byte over the limit. Such a near
    // miss is reported with its exact length and traced whole, while the 1008-byte line gets
    // neither.
    const std::string edge = "{\"a\":\"" + std::string(301 - 8, 'y') + "\"}";
    ASSERT_EQ(edge.size(), 301u);
    s.run(host, huge + "\n" + edge + "\n" + kPing);
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_EQ(s.lines[0].dump(),
              R"({"error":{"code":-32000,"message":"message is longer than 300 bytes"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(s.trace[0], "in " + huge.substr(0, 200) + "\u2026");
    EXPECT_EQ(s.lines[1]["error"]["message"], "message is 301 bytes; the limit is 300");
    EXPECT_EQ(s.trace[2], "in " + edge);
    EXPECT_EQ(s.lines[2]["id"], 1) << "the last line, without a line feed, is answered";
}

TEST(Serve, NotificationsGetNoReplyUnlessTheyFailDecoding) {
    BvMcp::FakeHost host;
    Session s;
    // The second message has an unknown method, yet its null id makes it a notification, so no
    // error is sent. The third has no id either, but its wrong version is found on decoding and
    // answered with a null id.
    s.run(host,
          "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
          "{\"jsonrpc\":\"2.0\",\"method\":\"no/such\",\"id\":null}\n"
          "{\"jsonrpc\":\"1.0\",\"method\":\"x\"}\n");
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(s.lines[0].dump(),
              R"({"error":{"code":-32600,"message":"\"jsonrpc\" must be \"2.0\""},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(s.count, 1u);
}

TEST(Serve, HostExceptionsBecomeInternalErrors) {
    for (bool plain : {false, true}) {
        ThrowingHost host;
        host.plain = plain;
        Session s;
        s.run(host, R"({"jsonrpc":"2.0","id":"i","method":"initialize"})" "\n" + kPing + "\n");
        ASSERT_EQ(s.lines.size(), 2u);
        EXPECT_EQ(s.lines[0]["id"], "i");
        EXPECT_EQ(s.lines[0]["error"]["code"], -32603);
        EXPECT_EQ(s.lines[0]["error"]["message"],
                  plain ? "Brevant failed" : "Brevant failed: the agent is gone");
        EXPECT_EQ(s.lines[1]["result"], json::object()) << "the loop goes on";
    }
}

TEST(Serve, ProgressNotificationsComeBeforeTheReplyAndRestartPerCall) {
    SlowAgent host;
    Session s;
    s.options.waitMs = 60000;
    const std::string call =
        R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"ask_halvek","arguments":{"task":"go"},"_meta":{"progressToken":"p"}}})";
    const std::string quiet =
        R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"ask_halvek","arguments":{"task":"go"}}})";
    s.run(host, call + "\n" + call + "\n" + quiet + "\n");
    ASSERT_EQ(s.lines.size(), 7u);
    std::vector<int> progress;
    for (int i : {0, 1, 3, 4}) {
        EXPECT_EQ(s.lines[i]["method"], "notifications/progress");
        EXPECT_EQ(s.lines[i]["params"]["progressToken"], "p");
        EXPECT_FALSE(s.lines[i].contains("id"));
        progress.push_back(s.lines[i]["params"]["progress"]);
    }
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(s.lines[2]["id"], 7);
    EXPECT_EQ(s.lines[5]["id"], 7);
    EXPECT_EQ(s.lines[6]["id"], 8);
    EXPECT_EQ(s.lines[2]["result"]["content"][0]["text"].get<std::string>().rfind("assistant: fake answer to: go\n\n(Job from the captain", 0), 0u);
    EXPECT_EQ(s.count, 3u) << "notifications are not counted";
    EXPECT_EQ(s.trace.size(), 3u + 7u) << "notifications are traced";
}

TEST(Serve, EndOfInputCancelsAndJoinsARunningJob) {
    BvMcp::FakeHost host;
    host.holdCalls = true;
    // The job starts on the host directly, before the session, and holds the host by reference, so
    // its thread must end before host is destroyed.
    std::string id = host.jobs.start("optimize_layout", [&host] {
        return BvMcp::Jobs::Outcome{host.callTool("optimize_layout", json::object()), nullptr, false};
    });
    ASSERT_EQ(id, "j1");
    Session s;
    s.run(host, kPing + "\n");
    EXPECT_EQ(host.cancels, 1);
    EXPECT_FALSE(host.jobs.running()) << "serve returns only after the job's thread ended";
    EXPECT_EQ(host.jobs.status("j1").text, "(fake tool result)");

    BvMcp::FakeHost idle;
    Session again;
    again.run(idle, kPing + "\n");
    EXPECT_EQ(idle.cancels, 0);
}

} // namespace

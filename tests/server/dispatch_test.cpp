/*
 * Runs BvMcp::dispatch on one request at a time and compares the JSON it returns. Each test builds
 * a fake host and a Dispatcher, which packs method, params and id into a request, supplies the
 * server options and collects the notifications sent during the call. Many replies are compared
 * through dump(); that is an exact match because nlohmann's default object keeps its keys sorted.
 * A non-empty reason on the host makes it unavailable, and several tests set one to see which
 * methods still answer.
 */
#include "server/dispatch.h"

#include "server/design_tools.h"
#include "server/fake_host.h"
#include "server/guides.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using nlohmann::json;

// A fake agent that stays busy for a given number of waits.
class SlowAgent : public BvMcp::FakeHost {
public:
    int busyWaits = 0;
    // Lengths asked for, in milliseconds and in call order, so a test can see how one long wait
    // was split.
    std::vector<int> waits;
    bool waitIdle(int ms) override {
        waits.push_back(ms);
        // The old value is compared before the decrement: with busyWaits at 2 the calls return
        // false, false, true. The count then goes below zero, so later waits stay idle.
        return busyWaits-- <= 0;
    }
};

// Options are passed afresh on each call, so a test may change them between calls. Notes pile up
// across calls, because nothing clears them.
struct Dispatcher {
    BvMcp::ServerOptions options;
    std::vector<json> notes;

    // The default id of 1 makes the call a request that expects a reply; passing nullptr as the id
    // makes it a notification.
    json operator()(BvMcp::Host& host, const std::string& method, json params = json::object(),
                    json id = 1) {
        BvMcp::Request request;
        request.id = std::move(id);
        request.method = method;
        request.params = std::move(params);
        return BvMcp::dispatch(host, request, options, [this](const json& n) { notes.push_back(n); });
    }
};

TEST(Dispatch, InitializeNegotiatesTheProtocolVersion) {
    // The three known versions are echoed. A later date, a missing value and a number all fall
    // back to 2025-06-18.
    const std::pair<json, std::string> cases[] = {
        {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
        {"2099-01-01", "2025-06-18"}, {nullptr, "2025-06-18"},       {20241105, "2025-06-18"},
    };
    for (const auto& [asked, chosen] : cases) {
        BvMcp::FakeHost host;
        Dispatcher d;
        json params = json::object();
        // The null case leaves the key out altogether, so it covers a client that names no
        // version.
        if (!asked.is_null()) params["protocolVersion"] = asked;
        json r = d(host, "initialize", params);
        EXPECT_EQ(r["result"]["protocolVersion"], chosen) << asked.dump();
    }
}

TEST(Dispatch, InitializeResult) {
    BvMcp::FakeHost host;
    Dispatcher d;
    json r = d(host, "initialize",
               {{"clientInfo", {{"name", "claude"}, {"version", "1.2"}}}});
    EXPECT_EQ(host.clientName, "claude");
    EXPECT_EQ(host.clientVersion, "1.2");
    EXPECT_EQ(r["id"], 1);
    EXPECT_EQ(r["result"]["capabilities"].dump(), R"({"prompts":{},"resources":{},"tools":{}})");
    EXPECT_EQ(r["result"]["serverInfo"].dump(), R"({"name":"brevant","version":"0.0.0"})");
    EXPECT_EQ(r["result"]["instructions"], BvMcp::kInstructions);
    // Together with the four keys checked above, the size shows that the result holds nothing
    // else.
    EXPECT_EQ(r["result"].size(), 4u);

    host.reason = "R";
    d.options.version = "2.0.4";
    d.options.name = "";
    // The same host is used again, so a clientInfo that is not an object has to replace the stored
    // "claude" and "1.2", not leave them in place.
    r = d(host, "initialize", {{"clientInfo", "not an object"}});
    EXPECT_EQ(host.clientName, "unknown");
    EXPECT_EQ(host.clientVersion, "");
    EXPECT_EQ(r["result"]["instructions"], std::string("NOT AVAILABLE: R\n\n") + BvMcp::kInstructions);
    // An empty configured name is reported as it is, with no fallback to the default.
    EXPECT_EQ(r["result"]["serverInfo"].dump(), R"({"name":"","version":"2.0.4"})");
}

TEST(Dispatch, NotificationsAreNeverAnswered) {
    BvMcp::FakeHost host;
    Dispatcher d;
    for (const char* method : {"initialize", "ping", "tools/call", "no/such"})
        EXPECT_TRUE(d(host, method, {{"name", "read_guide"}}, nullptr).is_null()) << method;
    EXPECT_EQ(host.clientName, "") << "a notification is not acted on";
}

TEST(Dispatch, PingAndUnknownMethod) {
    BvMcp::FakeHost host;
    Dispatcher d;
    // Id 0 is a real id and must be echoed; only a null id marks a notification.
    EXPECT_EQ(d(host, "ping", json::object(), 0).dump(), R"({"id":0,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(d(host, "tools/lists", json::object(), "a").dump(),
              R"({"error":{"code":-32601,"message":"no method \"tools/lists\""},"id":"a","jsonrpc":"2.0"})");
}

TEST(Dispatch, ToolsListFollowsTheHost) {
    BvMcp::FakeHost host;
    Dispatcher d;
    json tools = d(host, "tools/list")["result"]["tools"];
    ASSERT_EQ(tools.size(), BvMcp::buildTools(host).size());
    // Without this check an empty list on both sides would pass the size comparison and the loop
    // would test nothing.
    ASSERT_FALSE(tools.empty());
    for (const json& t : tools) {
        EXPECT_TRUE(t["inputSchema"].is_object());
        EXPECT_TRUE(t.contains("annotations"));
    }
    host.reason = "R";
    // An unavailable host gives an empty list, not an error.
    EXPECT_EQ(d(host, "tools/list")["result"].dump(), R"({"tools":[]})");
}

TEST(Dispatch, ToolsCallNeedsAName) {
    BvMcp::FakeHost host;
    Dispatcher d;
    // A missing name, one of the wrong type and an empty one all get the same invalid-params
    // error.
    for (json params : {json::object(), json{{"name", 5}}, json{{"name", ""}}})
        EXPECT_EQ(d(host, "tools/call", params)["error"].dump(),
                  R"({"code":-32602,"message":"\"name\" is required"})");
}

TEST(Dispatch, ToolsCallWithArgumentsOfTheWrongKind) {
    BvMcp::FakeHost host;
    host.supported.designAccess = true;
    Dispatcher d;
    // An array in place of the arguments object counts as no arguments, so read_guide answers with
    // its index.
    json r = d(host, "tools/call", {{"name", "read_guide"}, {"arguments", json::array({"x"})}});
    EXPECT_EQ(r["result"]["content"][0]["text"], BvMcp::guideIndex());
    EXPECT_EQ(r["result"]["isError"], false);
}

TEST(Dispatch, ToolsCallOnAnUnavailableHostAnswersTheReason) {
    BvMcp::FakeHost host;
    host.reason = "not today";
    Dispatcher d;
    json r = d(host, "tools/call", {{"name", "ask_halvek"}, {"arguments", {{"task", "x"}}}});
    // Unavailability comes back as a tool result with isError set, not as a JSON-RPC error, and
    // the task never reaches the host.
    EXPECT_EQ(r["result"].dump(), R"({"content":[{"text":"not today","type":"text"}],"isError":true})");
    EXPECT_TRUE(host.sent.empty());
}

TEST(Dispatch, ProgressOnlyForAStringOrNumberToken) {
    // Zero is a valid token although it is falsy; a boolean, null or an object turns progress off.
    const std::pair<json, bool> tokens[] = {
        {"t1", true}, {0, true}, {1.5, true}, {true, false}, {nullptr, false}, {json::object(), false},
    };
    for (const auto& [token, expected] : tokens) {
        SlowAgent host;
        // With progress, the 40000 ms are split into 15000, 15000 and 10000: the first two waits
        // end busy and each sends a note, the third finds the agent idle and the answer is
        // returned.
        host.busyWaits = 2;
        Dispatcher d;
        d.options.waitMs = 40000;
        json r = d(host, "tools/call",
                   {{"name", "ask_halvek"}, {"arguments", {{"task", "place it"}}},
                    {"_meta", {{"progressToken", token}}}});
        // Without progress the call waits once, for the whole wait, and this agent is
        // still busy after one wait; a wait that runs out is no error.
        EXPECT_EQ(r["result"]["isError"], false) << token.dump();
        // rfind with position 0 can match only at the start, so a result of 0 means the text
        // begins with this prefix.
        EXPECT_EQ(r["result"]["content"][0]["text"].get<std::string>().rfind(
                      expected ? "assistant: fake answer to: place it" : "still running after 40 s.", 0),
                  0u)
            << token.dump();
        if (!expected) {
            EXPECT_TRUE(d.notes.empty()) << token.dump();
            EXPECT_EQ(host.waits, std::vector<int>{40000});
            continue;
        }
        // Stops here on a wrong count, since the checks below index both notes.
        ASSERT_EQ(d.notes.size(), 2u) << token.dump();
        EXPECT_EQ(d.notes[0].dump(),
                  json({{"jsonrpc", "2.0"},
                        {"method", "notifications/progress"},
                        {"params", {{"message", "still working (15 s)"}, {"progress", 1}, {"progressToken", token}}}})
                      .dump());
        EXPECT_EQ(d.notes[1]["params"]["progress"], 2);
        EXPECT_EQ(d.notes[1]["params"]["message"], "still working (30 s)");
        EXPECT_EQ(host.waits, (std::vector<int>{15000, 15000, 10000}));
    }
}

TEST(Dispatch, ResourcesList) {
    BvMcp::FakeHost host;
    Dispatcher d;
    json list = d(host, "resources/list")["result"]["resources"];
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(list[0].dump(),
              "{\"description\":\"Every internal design tool the open project supports right now, "
              "with its JSON schema \u2014 the catalogue for call_tool.\",\"mimeType\":\"application/"
              "json\",\"name\":\"Brevant design tools\",\"uri\":\"brevant://tools\"}");
    EXPECT_EQ(list[7].dump(),
              R"({"description":"Classes, what gets open wires to zero, what does not, the last wires. While routing.","mimeType":"text/markdown","name":"Routing to zero","uri":"brevant://guide/routing"})");
    host.reason = "R";
    // Unlike the tools, the resources are listed in full while the host is unavailable.
    EXPECT_EQ(d(host, "resources/list")["result"]["resources"], list);
}

TEST(Dispatch, ResourcesRead) {
    BvMcp::FakeHost host;
    host.reason = "R";
    Dispatcher d;
    json guide = d(host, "resources/read", {{"uri", "brevant://guide/thermal"}})["result"];
    EXPECT_EQ(guide.dump(), json({{"contents",
                                   {{{"uri", "brevant://guide/thermal"},
                                     {"mimeType", "text/markdown"},
                                     {"text", BvMcp::findGuide("thermal")->markdown}}}}})
                                .dump());
    json tools = d(host, "resources/read", {{"uri", "brevant://tools"}})["result"]["contents"][0];
    EXPECT_EQ(tools["mimeType"], "application/json");
    // The catalogue travels as a string of JSON indented by two spaces, not as a nested object.
    EXPECT_EQ(tools["text"], host.toolCatalogue().dump(2));
    // Matching is exact: an empty guide name, a capital letter, an empty uri and a missing final
    // "s" all fail.
    for (const char* uri : {"brevant://guide/", "brevant://guide/Thermal", "", "brevant://tool"})
        EXPECT_EQ(d(host, "resources/read", {{"uri", uri}})["error"]["message"],
                  std::string("no resource at \"") + uri + "\"");
}

TEST(Dispatch, Prompts) {
    BvMcp::FakeHost host;
    Dispatcher d;
    EXPECT_EQ(d(host, "prompts/list")["result"], BvMcp::promptsList());
    EXPECT_EQ(d(host, "prompts/get", {{"name", "design_board"}})["result"],
              BvMcp::promptMessage("Design a board in Brevant.", BvMcp::designBoardPrompt("")));
    EXPECT_EQ(d(host, "prompts/get", {{"name", "design_board"}, {"arguments", {{"brief", "B"}}}})["result"],
              BvMcp::promptMessage("Design a board in Brevant.", BvMcp::designBoardPrompt("B")));
    // A brief that is not a string is treated like a missing one, giving the prompt for an empty
    // brief.
    EXPECT_EQ(d(host, "prompts/get", {{"name", "design_board"}, {"arguments", {{"brief", 3}}}})["result"],
              BvMcp::promptMessage("Design a board in Brevant.", BvMcp::designBoardPrompt("")));
    json routing = d(host, "prompts/get", {{"name", "guide_routing"}})["result"];
    EXPECT_EQ(routing["description"], "Routing to zero");
    EXPECT_EQ(routing["messages"][0]["content"]["text"], BvMcp::findGuide("routing")->markdown);
    // A guide's prompt name needs both the "guide_" prefix and a known guide after it, so plain
    // "routing" is refused.
    for (const char* name : {"guide_", "guide_nothing", "", "routing"})
        EXPECT_EQ(d(host, "prompts/get", {{"name", name}})["error"].dump(),
                  json({{"code", -32602}, {"message", std::string("no prompt \"") + name + "\""}}).dump());
}

} // namespace

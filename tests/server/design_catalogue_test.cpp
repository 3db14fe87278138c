// The catalogue as a client reads it: tools/list and --tools against the golden texts.

#include "server/design_tools.h"
#include "server/dispatch.h"
#include "server/fake_peer.h"
#include "server/server_binary.h"
#include "support/golden.h"
#include "tests/server/scripted_host.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Both tests below check against this one file, so the tools/list reply and the --tools output
// have to agree on names and descriptions.
const char* const kGolden = "server/design_tools_golden.json";

// The request goes through dispatch with default options, as a client's would, and the tools array
// is picked out of the reply.
json toolsList(BvMcp::Host& host) {
    BvMcp::Request request;
    request.id = 1;
    request.method = "tools/list";
    return BvMcp::dispatch(host, request, BvMcp::ServerOptions{}, {})["result"]["tools"];
}

TEST(DesignCatalogue, ToolsListIsTheGolden) {
    BvTest::ScriptedHost host;
    const std::string got = toolsList(host).dump(1) + "\n";
    BvTest::expectGolden(kGolden, got);
    EXPECT_EQ(host.actions(), std::vector<std::string>{}) << "listing asks only the two questions";
}

TEST(DesignCatalogue, ToolsOptionPrintsTheGoldenNamesAndTexts) {
    BV_REQUIRE_SERVER();
    // The expected output is rebuilt from the golden file with just name and description, so
    // schemas and annotations play no part here. json objects keep their keys sorted, so
    // description prints before name in both texts.
    json expected = json::array();
    for (const json& t : json::parse(BvTest::readFile(BvTest::testsPath(kGolden))))
        expected.push_back({{"name", t["name"]}, {"description", t["description"]}});
    // Declared before the child so that the directory is destroyed after it. The child gets it as
    // its runtime directory instead of the one of whoever runs the tests.
    BvTest::PeerDir dir;
    BvTest::Child child(BvTest::serverArgs({"--tools"}), {{"XDG_RUNTIME_DIR", dir.path()}}, dir.path());
    ASSERT_TRUE(child.finish());
    EXPECT_EQ(child.status(), 0);
    EXPECT_EQ(child.out(), expected.dump(2) + "\n");
}

TEST(DesignCatalogue, GroupsFollowTheFlags) {
    struct Case {
        // Pointers to members, so a case can name the flags to switch on as data.
        std::vector<bool BvMcp::Supports::*> flags;
        std::vector<std::string> names;
    };
    // Names are compared in order, and the order is the catalogue's: the last case lists pcbUpdate
    // first, yet update_pcb comes last.
    const Case cases[] = {
        {{}, {}},
        {{&BvMcp::Supports::designTools}, {"list_design_tools", "job_status", "call_tool"}},
        {{&BvMcp::Supports::projects, &BvMcp::Supports::agentStop},
         {"list_projects", "open_project", "new_project", "close_project", "stop"}},
        {{&BvMcp::Supports::pcbUpdate, &BvMcp::Supports::agentChat, &BvMcp::Supports::attachments},
         {"ask_halvek", "run_command", "list_commands", "attach", "update_pcb"}},
    };
    for (const Case& c : cases) {
        BvTest::ScriptedHost host;
        // Clears what the scripted host offers by default, so that a case gets its own flags and
        // nothing more.
        host.flags = BvMcp::Supports{};
        for (auto f : c.flags) host.flags.*f = true;
        std::vector<std::string> names;
        for (const BvMcp::Tool& t : BvMcp::buildTools(host)) names.push_back(t.name);
        EXPECT_EQ(names, c.names);
    }
    BvTest::ScriptedHost away;
    away.set("unavailableReason", "gone");
    EXPECT_TRUE(BvMcp::buildTools(away).empty());
    EXPECT_TRUE(away.callsOf("supports").empty()) << "the flags are not asked for";
}

TEST(DesignCatalogue, SchemaShapesAndHints) {
    BvTest::ScriptedHost host;
    std::map<std::string, BvMcp::Tool> byName;
    // Looking up a missing name in this map creates an empty Tool, so a tool dropped from the
    // catalogue shows up as a mismatch below and not as a crash.
    for (BvMcp::Tool& t : BvMcp::buildTools(host)) byName[t.name] = t;
    EXPECT_EQ(byName["design_status"].inputSchema.dump(), R"({"properties":{},"type":"object"})");
    EXPECT_EQ(byName["read_design"].inputSchema["properties"]["pins"].dump(),
              R"({"description":"true, or a list of designators. Default none."})");
    EXPECT_EQ(byName["new_project"].annotations.dump(),
              R"({"destructiveHint":false,"openWorldHint":false,"readOnlyHint":false})");
    // These hints must lack openWorldHint altogether. The texts are compared whole, so even a
    // false value there would fail.
    for (const char* w : {"confirm_all", "ask_halvek", "run_command", "call_tool"})
        EXPECT_EQ(byName[w].annotations.dump(), R"({"destructiveHint":true,"readOnlyHint":false})") << w;
    for (const char* r : {"job_status", "list_design_tools", "design_status"})
        EXPECT_EQ(byName[r].annotations.dump(), R"({"openWorldHint":false,"readOnlyHint":true})") << r;
    const json arrange = byName["submit_blocks"].inputSchema["properties"]["blocks"]["items"]["properties"]["arrange"];
    // rfind with position 0 can match at index 0 alone, so this tests how the description starts.
    EXPECT_EQ(arrange["description"].get<std::string>().rfind(R"(How to draw it: {"directives":[{"parts":["Q2"])", 0), 0u);
}

} // namespace

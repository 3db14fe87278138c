/*
 * Checks which tools a host is offered and how callTool turns refusals, exceptions and registry
 * answers into results. The tests set fields of a FakeHost, such as its supported flags, its
 * reason for being unavailable and its refusal, then list or call tools and read back what the
 * fake recorded. A call passes the host's availability, the tool's presence in the catalogue and
 * the approval check before the tool runs. Failures inside the tool become error results, while an
 * exception from the approval check reaches the caller.
 */
#include "server/design_tools.h"

#include "server/fake_host.h"
#include "server/guides.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {

using nlohmann::json;

// Lists the tool names in the order buildTools returns them, so the comparisons below fix the
// catalogue's order as well as its content.
std::vector<std::string> names(const BvMcp::Host& host) {
    std::vector<std::string> out;
    for (const BvMcp::Tool& t : BvMcp::buildTools(host)) out.push_back(t.name);
    return out;
}

BvMcp::Supports none() { return BvMcp::Supports{}; }

// Each flag in Supports adds its group of tools, and no flags means no tools. The order belongs to
// the catalogue: with projects and agentStop set, the project tools come before stop.
TEST(DesignTools, CatalogueGroupsInTheirOrder) {
    BvMcp::FakeHost host;
    host.supported = none();
    EXPECT_TRUE(names(host).empty());

    host.supported.designTools = true;
    EXPECT_EQ(names(host), (std::vector<std::string>{"list_design_tools", "job_status", "call_tool"}));

    host.supported = none();
    host.supported.projects = true;
    host.supported.agentStop = true;
    EXPECT_EQ(names(host), (std::vector<std::string>{"list_projects", "open_project", "new_project",
                                                     "close_project", "stop"}));

    // Pointers to members let one loop switch on all the flags. A flag missing from this array
    // would leave its tools out of the list, and the comparison with the full catalogue below
    // would fail.
    bool BvMcp::Supports::*all[] = {
        &BvMcp::Supports::agentChat,       &BvMcp::Supports::designTools,  &BvMcp::Supports::agentStatus,
        &BvMcp::Supports::agentStop,       &BvMcp::Supports::confirming,   &BvMcp::Supports::attachments,
        &BvMcp::Supports::sessions,        &BvMcp::Supports::schematicUpdate, &BvMcp::Supports::blocksStage,
        &BvMcp::Supports::schematicPlacement, &BvMcp::Supports::pcbUpdate, &BvMcp::Supports::designAccess,
        &BvMcp::Supports::projects};
    for (auto flag : all) host.supported.*flag = true;
    const std::vector<std::string> expected = {
        "read_design", "read_guide", "design_status", "submit_bom", "bind_part", "install_part",
        "confirm_parts", "submit_netlist", "revise_design", "submit_blocks", "edit_schematic",
        "resolve_erc", "save_design", "list_projects", "open_project", "new_project", "close_project",
        "ask_halvek", "run_command", "list_commands", "read_transcript", "is_busy", "stop",
        "confirm_all", "attach", "new_session", "update_schematic", "build_blocks", "place_schematic",
        "update_pcb", "list_design_tools", "job_status", "call_tool"};
    EXPECT_EQ(names(host), expected);
    for (const BvMcp::Tool& t : BvMcp::buildTools(host)) {
        EXPECT_FALSE(t.description.empty()) << t.name;
        EXPECT_EQ(t.inputSchema["type"], "object") << t.name;
        EXPECT_TRUE(t.annotations.is_object() && !t.annotations.empty()) << t.name;
    }

    // The flags are all still set here, so the empty list can only come from the reason, which
    // outranks them.
    host.reason = "R";
    EXPECT_TRUE(names(host).empty()) << "an unavailable host offers nothing";
}

// Each refusal is an error result whose text tells the client why, without structured content. An
// unavailable host answers with its reason; an unknown name is answered with the tools this host
// does offer.
TEST(DesignTools, RefusalsAreErrorResults) {
    BvMcp::FakeHost host;
    host.reason = "R";
    BvMcp::Result r = BvMcp::callTool(host, "call_tool", {{"name", "x"}}, 0, {});
    EXPECT_EQ(r.text, "R");
    EXPECT_TRUE(r.isError);
    EXPECT_TRUE(r.structured.is_null());

    host.reason.clear();
    host.supported = none();
    host.supported.designTools = true;
    r = BvMcp::callTool(host, "read_guides", json::object(), 0, {});
    EXPECT_EQ(r.text, "There is no tool called \"read_guides\". Available here: list_design_tools, "
                      "job_status, call_tool");
    EXPECT_TRUE(r.isError);

    host.refusal = "The person has not allowed this client.";
    r = BvMcp::callTool(host, "call_tool", {{"name", "x"}}, 0, {});
    EXPECT_EQ(r.text, host.refusal);
    EXPECT_TRUE(r.isError);
    // The refusal came before the registry was asked, so the fake recorded no call.
    EXPECT_TRUE(host.toolCalls.empty());
}

// Throws an int, which is not a std::exception and has no message, so it reaches only a catch-all
// handler.
class PlainThrow : public BvMcp::FakeHost {
public:
    std::string callTool(const std::string&, const json&) override { throw 7; }
};

// Fails in the approval check, before any tool is started.
class FailingChecks : public BvMcp::FakeHost {
public:
    std::string approvalRefusal() const override { throw std::runtime_error("check failed"); }
};

// Once the tool has started, a std::exception is reported with its message and anything else as an
// unknown reason. An exception from the checks before it is passed on, so callers of callTool must
// be ready for one.
TEST(DesignTools, FailuresOfTheToolAreCaughtAndOfTheChecksAreNot) {
    BvMcp::FakeHost host;
    BvMcp::Result r = BvMcp::callTool(host, "call_tool", {{"name", "__throw"}}, 0, {});
    EXPECT_EQ(r.text, "the tool failed: the fake was asked to fail");
    EXPECT_TRUE(r.isError);
    EXPECT_TRUE(r.structured.is_null());

    PlainThrow plain;
    r = BvMcp::callTool(plain, "call_tool", {{"name", "x"}}, 0, {});
    EXPECT_EQ(r.text, "the tool failed for an unknown reason.");

    FailingChecks checks;
    EXPECT_THROW(BvMcp::callTool(checks, "call_tool", {{"name", "x"}}, 0, {}), std::runtime_error);
}

// The registry tool receives only the inner arguments object, not the name beside it. Its text and
// its structured result come back side by side in the same Result.
TEST(DesignTools, RegistryCallPassesArgumentsAndStructuredResult) {
    BvMcp::FakeHost host;
    host.toolResults["score_board"] = "score 7";
    host.structured = {{"score", 7}};
    BvMcp::Result r =
        BvMcp::callTool(host, "call_tool", {{"name", "score_board"}, {"arguments", {{"a", 1}}}}, 0, {});
    EXPECT_EQ(r.text, "score 7");
    EXPECT_FALSE(r.isError);
    EXPECT_EQ(r.structured, json({{"score", 7}}));
    EXPECT_EQ(host.toolCalls, std::vector<std::string>{"score_board {\"a\":1}"});
}

// A missing topic and an empty one both return the index. Topics match by exact case, so "Parts"
// is unknown and gives an error that still carries the index to choose from.
TEST(DesignTools, ReadGuide) {
    BvMcp::FakeHost host;
    host.supported.designAccess = true;
    EXPECT_EQ(BvMcp::callTool(host, "read_guide", json::object(), 0, {}).text, BvMcp::guideIndex());
    EXPECT_EQ(BvMcp::callTool(host, "read_guide", {{"topic", ""}}, 0, {}).text, BvMcp::guideIndex());
    BvMcp::Result known = BvMcp::callTool(host, "read_guide", {{"topic", "parts"}}, 0, {});
    EXPECT_EQ(known.text, BvMcp::findGuide("parts")->markdown);
    EXPECT_FALSE(known.isError);
    BvMcp::Result unknown = BvMcp::callTool(host, "read_guide", {{"topic", "Parts"}}, 0, {});
    EXPECT_EQ(unknown.text, "There is no guide \"Parts\".\n" + BvMcp::guideIndex());
    EXPECT_TRUE(unknown.isError);
}

} // namespace

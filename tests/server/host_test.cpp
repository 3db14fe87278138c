/*
 * Fixes what a host answers when it overrides only the required operations. Writes and project
 * calls come back as refusals that say why, queries come back empty, and notifications do nothing.
 * Code that talks to a host can thus call these methods without knowing which ones it supports.
 */
#include "server/host.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// Only the seven operations every host must have.
struct MinimalHost : BvMcp::Host {
    BvMcp::Supports supports() const override { return {}; }
    void send(const std::string&) override {}
    bool waitIdle(int) override { return true; }
    bool busy() const override { return false; }
    void stop() override {}
    std::vector<BvMcp::Turn> transcript() const override { return {}; }
    // A fixed non-empty text, unlike the empty values the base class gives for its optional text
    // answers.
    std::string callTool(const std::string&, const json&) override { return "r"; }
};

} // namespace

TEST(Host, DefaultAnswers) {
    MinimalHost host;
    const json notHere = {{"ok", false}, {"error", "This host cannot write the design."}};
    const json noProjects = {{"ok", false}, {"error", "This host has no projects to open."}};
    const json args = {{"a", 1}};

    // The calls are collected into one list of json values, so a single loop holds all the write
    // operations to the same refusal.
    for (const json& answer : {host.submitBom(args), host.submitNetlist(args), host.reviseDesign(args),
                               host.bindPart(args), host.installPart(args), host.confirmParts({"R1"}),
                               host.submitBlocks(args), host.drawAuthoredSheets(), host.editSchematic(args),
                               host.saveDesign(), host.resolveErc(args)})
        EXPECT_EQ(answer, notHere);
    for (const json& answer : {host.listProjects("f"), host.openProject("p"), host.closeProject(""),
                               host.newProject("f", "n")})
        EXPECT_EQ(answer, noProjects);

    // The kind of emptiness matters: the catalogue is an empty array, the reviews and states are
    // empty objects, and an absent structured result is null. These do not compare equal in
    // nlohmann::json.
    EXPECT_EQ(host.toolCatalogue(), json::array());
    EXPECT_EQ(host.placementReview(), json::object());
    EXPECT_EQ(host.updatePcb(), json::object());
    EXPECT_EQ(host.designState(true, {"U1"}), json::object());
    EXPECT_TRUE(host.takeStructured().is_null());
    EXPECT_EQ(host.placeWithIssues(), 0);
    EXPECT_FALSE(host.schematicUpdatePending());
    EXPECT_EQ(host.unavailableReason(), "");
    EXPECT_EQ(host.approvalRefusal(), "");
    EXPECT_EQ(host.schematicUpdateBlocker(), "");
    EXPECT_EQ(host.blocksStatus(), "");
    EXPECT_TRUE(host.slashOffer().empty());
    EXPECT_TRUE(host.attach({"a.pdf"}).empty());
    EXPECT_TRUE(host.confirmAll().empty());
    // These calls return nothing to compare; the test only needs them to come back without
    // throwing.
    host.clientConnected("c", "1");
    host.cancelLongWork();
    host.newSession();
    host.pressUpdateSchematic();
    host.pressGenerateBlocks();
    host.pressBuildSheets();
    EXPECT_FALSE(host.jobs.running());
}

TEST(Host, RefusalsAreFreshValues) {
    // Changes one refusal and asks again: a shared object handed out by reference would show the
    // edit in the next answer.
    json a = BvMcp::Host::kNotHere();
    a["error"] = "changed";
    a["extra"] = true;
    EXPECT_EQ(BvMcp::Host::kNotHere().dump(), R"({"error":"This host cannot write the design.","ok":false})");
    json b = BvMcp::Host::kNoProjects();
    b.clear();
    EXPECT_EQ(BvMcp::Host::kNoProjects().dump(), R"({"error":"This host has no projects to open.","ok":false})");
}

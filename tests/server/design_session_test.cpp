// One client session through the serve loop that calls each of the 33 design tools.

#include "server/design_tools.h"
#include "server/design_tools_detail.h"
#include "server/guides.h"
#include "server/serve.h"
#include "tests/server/scripted_host.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <sstream>

namespace {

using nlohmann::json;

// Leaves out the length asked for and gives the job up to 20 real seconds. A quick job is then
// finished within the first wait, so no progress message is due.
bool noWait(BvMcp::Jobs& jobs, const std::string& id, int) { return jobs.wait(id, 20000); }

TEST(DesignSession, EveryToolThroughServe) {
    BvTest::ScriptedHost host;
    host.reply = {{"assistant", "done it", false}};
    // run_command is given "bom" without a slash and must find "/bom" in this offer.
    host.set("slashOffer", json::array({"/bom"}));
    host.set("confirmAll", json::array({"R1"}));
    host.set("schematicUpdatePending", true);
    host.set("blocksStatus", "2 blocks");
    host.set("placeWithIssues", 4);
    host.set("updatePcb", {{"saved", true}});
    host.set("designState", {{"components", json::array({{{"id", "R1"}, {"passes", true}}})}});
    // These operations share one plain answer. What a tool adds to it shows up in the steps: nets
    // and parts counts for the tools that submit or change parts, and the blocksStatus text for
    // submit_blocks.
    for (const char* w : {"submitBom", "submitNetlist", "reviseDesign", "bindPart", "installPart", "confirmParts",
                          "submitBlocks", "drawAuthoredSheets", "editSchematic", "saveDesign", "resolveErc",
                          "listProjects", "openProject", "closeProject", "newProject"})
        host.set(w, {{"ok", true}});
    host.set("toolCatalogue", json::array({{{"name", "get_board"}, {"description", "The board. More."}}}));
    host.set("callTool:get_board", "board 40 x 30");
    // An empty list of findings, which together with the passing R1 lets design_status answer
    // DONE.
    host.set("callTool:check_board", "[]");
    host.set("callTool:propose_layout", "proposal ready");
    // The hook is process-wide, so it has to be set before serve runs and is taken out again
    // straight after.
    BvMcp::detail::setJobWait(&noWait);

    struct Step {
        const char* tool;
        json args;
        // Answers are compared by their beginning, because many go on with counts or lists that
        // are checked in other tests.
        std::string text;  // the start of the answer
        bool isError = false;
    };
    // The steps run in this order on one host, and some depend on earlier ones: job_status names
    // no job and so reports propose_layout, which must have run before it. The last two unknown
    // names take different ways: no_such is handed on by call_tool and answered by the scripted
    // host, while frobnicate is refused by the server itself. Key order in the expected JSON is
    // alphabetical, as json sorts its keys.
    const std::vector<Step> steps = {
        {"read_design", {{"pins", true}}, R"({"components":[{"id":"R1","passes":true}]})"},
        {"read_guide", {{"topic", "start_here"}}, BvMcp::findGuide("start_here")->markdown},
        {"design_status", json::object(), "DONE: nothing is blocking this design.\n"},
        {"submit_bom", {{"components", json::array()}}, R"({"nets":0,"ok":true,"parts":)"},
        {"bind_part", {{"id", "R1"}}, R"({"nets":0,"ok":true,"parts":)"},
        {"install_part", {{"ids", {"R1"}}}, R"({"nets":0,"ok":true,"parts":)"},
        {"confirm_parts", {{"ids", {"R1"}}}, R"({"nets":0,"ok":true,"parts":)"},
        {"submit_netlist", {{"netlist", json::array()}}, R"({"nets":0,"ok":true,"parts":)"},
        {"revise_design", json::object(), R"({"nets":0,"ok":true,"parts":)"},
        {"submit_blocks", {{"blocks", json::array()}}, R"({"ok":true,"status":"2 blocks"})"},
        {"edit_schematic", {{"edits", json::array()}, {"reason", "r"}}, "applied."},
        {"resolve_erc", {{"fix", {1}}}, R"({"ok":true})"},
        {"save_design", json::object(), R"({"ok":true})"},
        {"list_projects", json::object(), R"({"ok":true})"},
        {"open_project", {{"path", "/p/a.prjxml"}}, R"({"ok":true})"},
        {"new_project", {{"folder", "/p"}, {"name", "b"}}, R"({"ok":true})"},
        {"close_project", json::object(), R"({"ok":true})"},
        {"ask_halvek", {{"task", "find a regulator"}}, "assistant: done it\n\n--- Measured by Brevant"},
        {"run_command", {{"command", "bom"}}, "assistant: done it\n"},
        {"list_commands", json::object(), "/bom\n"},
        {"read_transcript", {{"last", 1}}, "assistant: done it\n"},
        {"is_busy", json::object(), "idle"},
        {"stop", json::object(), "asked the agent to stop."},
        {"confirm_all", json::object(), "confirmed 1:\n  R1\n"},
        {"attach", {{"paths", {"/d/a.pdf"}}}, "staged 1 file(s)"},
        {"new_session", json::object(), "a fresh conversation, same BOM."},
        {"update_schematic", json::object(), "the schematic has been updated."},
        {"build_blocks", {{"stage", "group"}}, "2 blocks"},
        {"place_schematic", json::object(), "placed; 4 key(s) covered."},
        {"update_pcb", json::object(), "the schematic's netlist is on the PCB"},
        {"list_design_tools", json::object(), "get_board: The board.\n"},
        {"call_tool", {{"name", "propose_layout"}, {"wait_s", 30}}, "proposal ready"},
        {"job_status", json::object(), "proposal ready"},
        {"call_tool", {{"name", "get_board"}}, "board 40 x 30"},
        {"call_tool", {{"name", "no_such"}}, "(no_such answered)"},
        {"frobnicate", json::object(), "There is no tool called \"frobnicate\". Available here: read_design,", true},
    };
    // Takes id 0, so step i has id i + 1 and its reply is found at the same index.
    std::string input = R"({"jsonrpc":"2.0","id":0,"method":"initialize"})" "\n";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The progress token is sent with each call so that progress would be reported if a wait
        // ran out. Without it, the check for stray messages could not notice one.
        json request = {{"jsonrpc", "2.0"}, {"id", i + 1}, {"method", "tools/call"},
                        {"params", {{"name", steps[i].tool}, {"arguments", steps[i].args}, {"_meta", {{"progressToken", i}}}}}};
        input += request.dump() + "\n";
    }
    // The whole session is written beforehand, and the replies are read after serve has returned
    // at the end of this input.
    std::istringstream in(input);
    std::ostringstream out;
    BvMcp::ServerOptions options;
    BvMcp::serve(host, in, out, options);
    BvMcp::detail::setJobWait(nullptr);

    std::istringstream lines(out.str());
    std::vector<json> replies;
    for (std::string line; std::getline(lines, line);) {
        json message = json::parse(line);
        // A message with a method is a notification, not a reply, and would also shift the
        // positions used below.
        EXPECT_FALSE(message.contains("method")) << "no waits ran out, so no progress: " << line;
        replies.push_back(message);
    }
    // Stops the test here on a missing reply, before the loop indexes past the end.
    ASSERT_EQ(replies.size(), steps.size() + 1);
    std::set<std::string> called;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const json& reply = replies[i + 1];
        // Replies have to come in the order of the requests. A reply out of place ends the test
        // instead of being compared with the wrong step.
        ASSERT_EQ(reply["id"], i + 1);
        ASSERT_TRUE(reply.contains("result")) << reply.dump();
        const std::string text = reply["result"]["content"][0]["text"];
        EXPECT_EQ(text.substr(0, steps[i].text.size()), steps[i].text) << steps[i].tool;
        EXPECT_EQ(reply["result"]["isError"], steps[i].isError) << steps[i].tool;
        called.insert(steps[i].tool);
    }
    // Index 3 because initialize is 0, read_design 1 and read_guide 2. Inserting a step before
    // design_status moves it.
    EXPECT_EQ(replies[3]["result"]["structuredContent"]["done"], true) << "design_status carries its counts";
    std::set<std::string> catalogue;
    for (const BvMcp::Tool& t : BvMcp::buildTools(host)) catalogue.insert(t.name);
    // Compared with the called names in one direction: a tool added to the catalogue without a
    // step is reported by name, while frobnicate, called but not listed, does no harm.
    EXPECT_EQ(catalogue.size(), 33u);
    for (const std::string& name : catalogue) EXPECT_TRUE(called.count(name)) << name << " was not called";
    // One from ask_halvek and one from run_command. The second shows that the command went out
    // with its slash added.
    EXPECT_EQ(host.callsOf("send").size(), 2u);
    EXPECT_EQ(host.callsOf("send")[1].args, "/bom");
}

} // namespace

// The road of a design-tool call: the guards in their order and the failure catch.

#include "server/design_tools.h"
#include "server/design_tools_detail.h"
#include "server/guides.h"
#include "agent/tool_images.h"
#include "tests/server/scripted_host.h"
#include "tests/server/serve_calls.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using BvTest::ScriptedHost;
using BvTest::serveCall;
using BvTest::serveCalls;
using BvTest::textOf;
using Call = BvTest::ToolCall;

// Compared as the start of the answer in the guard matrix, and expected for refused writes as well
// as refused project moves.
const std::string kBusy =
    "The agent is still working on the last request, so nothing was sent. Poll is_busy, then "
    "read_transcript; or call stop.";
// The id is j1 because each case in the matrix has a new host whose first job is the held one.
const std::string kJob =
    "Job j1 (optimize_layout) is still running, so nothing was sent. job_status gives its answer; "
    "stop cancels it. Reads keep working.";

// Passes an empty progress function, so these tests look at the final answer alone.
BvMcp::Result call(ScriptedHost& host, const std::string& name, const json& args = json::object()) {
    return BvMcp::callTool(host, name, args, 0, {});
}

// Starts a job that holds until the host is destroyed.
void holdAJob(ScriptedHost& host) {
    // Must come before the job starts, or the tool could answer before it is held.
    host.block("callTool:optimize_layout");
    // Started on the job list directly, past the guards, so it works on a host that is already set
    // to busy or refusing. The job refers to the host, which therefore has to outlive it. A failed
    // ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(host.jobs.start("optimize_layout", [&host] {
        return BvMcp::Jobs::Outcome{host.callTool("optimize_layout", json::object()), nullptr, false};
    }), "j1");
}

TEST(DesignRoad, GuardMatrix) {
    enum State { reason, refusal, busy, job };
    struct Case {
        // More than one state at once shows which guard answers first: with busy and job both set,
        // submit_bom must get the busy text.
        std::vector<State> states;
        std::string name;
        json args;
        std::string text;  // empty: the call went through to its handler
    };
    // Three kinds of call_tool target: a long tool that does not count as a write, a tool that
    // writes, and a short one that reads. The busy guard stops the second, the job guard stops the
    // first, and the third passes both.
    const json longCall = {{"name", "propose_layout"}};
    const json writing = {{"name", "close_open_connections"}};
    const json reading = {{"name", "get_board"}};
    // The order under test is reason, refusal, busy, job. Flags in the arguments count when they
    // are the boolean true, so the string "true" works in opposite directions: place_schematic is
    // still a write with it, while repeat_channel with commit "true" is still a read. A call_tool
    // with an empty name is treated as a write.
    const Case cases[] = {
        // An unavailable host answers everything with its reason, before anything else.
        {{reason, refusal, busy, job}, "no_such_tool", {}, "gone"},
        {{reason}, "read_guide", {}, "gone"},
        // The person's refusal comes before the busy and job guards, and alone.
        {{refusal, busy, job}, "submit_bom", {}, "not allowed"},
        {{refusal}, "read_guide", {}, ""},
        {{refusal}, "design_status", {}, "not allowed"},
        // Busy agent: writes and project moves are refused, reads go on.
        {{busy, job}, "submit_bom", {}, kBusy},
        {{busy}, "new_project", {}, kBusy},
        {{busy}, "open_project", {}, kBusy},
        {{busy}, "call_tool", writing, kBusy},
        {{busy}, "call_tool", longCall, ""},
        {{busy}, "call_tool", reading, ""},
        {{busy}, "read_design", {}, ""},
        {{busy}, "is_busy", {}, ""},
        {{busy}, "read_transcript", {}, ""},
        {{busy}, "place_schematic", {{"review_only", true}}, ""},
        {{busy}, "place_schematic", {{"review_only", "true"}}, kBusy},
        {{busy}, "call_tool", {{"name", "repeat_channel"}, {"arguments", {{"commit", true}}}}, kBusy},
        {{busy}, "call_tool", {{"name", "repeat_channel"}, {"arguments", {{"commit", "true"}}}}, ""},
        {{busy}, "call_tool", {{"name", ""}}, kBusy},
        // Running job: writes, moves and long tools are refused, other reads go on.
        {{job}, "submit_bom", {}, kJob},
        {{job}, "close_project", {}, kJob},
        {{job}, "call_tool", longCall, kJob},
        {{job}, "call_tool", {{"name", "evaluate_layouts"}}, kJob},
        {{job}, "call_tool", reading, ""},
        {{job}, "read_design", {}, ""},
        {{job}, "no_such_tool", {}, "There is no tool called \"no_such_tool\". Available here: "},
    };
    for (const Case& c : cases) {
        // A new host per case keeps the job id at j1 and the record of actions free of earlier
        // calls.
        ScriptedHost host;
        for (State s : c.states) {
            if (s == reason) host.set("unavailableReason", "gone");
            if (s == refusal) host.set("approvalRefusal", "not allowed");
            if (s == busy) host.set("busy", true);
            if (s == job) holdAJob(host);
        }
        // An empty brace in the table makes a null json value, which is turned into the empty
        // object a client would send.
        const BvMcp::Result r = call(host, c.name, c.args.is_null() ? json::object() : c.args);
        const std::string where = c.name + " " + c.args.dump();
        // The handler may answer with anything, even an error of its own, so the check is that
        // neither the busy nor the job guard spoke.
        if (c.text.empty()) {
            EXPECT_NE(r.text.rfind("The agent is still", 0), 0u) << where;
            EXPECT_NE(r.text.rfind("Job j1", 0), 0u) << where;
            continue;
        }
        // A comparison of beginnings, because the text for an unknown tool goes on with the list
        // of tools on offer.
        EXPECT_EQ(r.text.substr(0, c.text.size()), c.text) << where;
        EXPECT_TRUE(r.isError) << where;
        EXPECT_TRUE(r.structured.is_null()) << where;
        // A refused call must not get as far as the host's own operations. The held job's callTool
        // and the jobs entry are allowed because they do not come from a handler.
        for (const std::string& a : host.actions())
            EXPECT_TRUE(a == "callTool:optimize_layout" || a == "jobs") << where << " reached " << a;
    }
}

TEST(DesignRoad, UnlistedNamesAndNotHereRefusals) {
    ScriptedHost host;
    host.flags = BvMcp::Supports{};
    // With this one flag the catalogue holds three tools. design_status is not among them and
    // still answers, which shows that being listed and being callable are decided apart.
    host.flags.designTools = true;
    // design_status is listed under design access but judged under the design tools.
    host.set("callTool:check_board", "[]");
    BvMcp::Result r = call(host, "design_status");
    EXPECT_FALSE(r.isError);
    EXPECT_EQ(r.text.rfind("DONE: nothing is blocking this design.\n", 0), 0u);
    r = call(host, "read_design");
    // The whole text is compared, so this also fixes the list of tools offered in the refusal.
    EXPECT_EQ(r.text, "This host has no design to read. Available here: list_design_tools, job_status, call_tool");
    EXPECT_TRUE(r.isError);
    EXPECT_FALSE(call(host, "read_guide").isError) << "read_guide is answered on every host";

    // The person's refusal holds for an unlisted call that would reach the host ...
    host.set("approvalRefusal", "not allowed");
    // design_status asks the host for check_board, so an unchanged count shows that the refusal
    // came before that request.
    const std::size_t before = host.callsOf("callTool").size();
    r = call(host, "design_status");
    EXPECT_EQ(r.text, "not allowed");
    EXPECT_EQ(host.callsOf("callTool").size(), before);
    // ... but not for one that is refused anyway or reads only the embedded guides.
    EXPECT_EQ(call(host, "read_design").text.rfind("This host has no design to read.", 0), 0u);
    EXPECT_FALSE(call(host, "read_guide").isError);

    struct Flagged {
        bool BvMcp::Supports::*flag;
        const char* tool;
        const char* message;
    };
    // The message belongs to the tool and not to the flag: designTools stands behind job_status,
    // call_tool and design_status, and each has its own wording.
    const Flagged flagged[] = {
        {&BvMcp::Supports::designAccess, "submit_bom", "This host cannot write the design."},
        {&BvMcp::Supports::projects, "open_project", "This host has no projects."},
        {&BvMcp::Supports::agentChat, "ask_halvek", "No agent is connected."},
        {&BvMcp::Supports::agentStatus, "is_busy", "No agent is connected."},
        {&BvMcp::Supports::agentStop, "stop", "This host cannot cancel a run."},
        {&BvMcp::Supports::confirming, "confirm_all", "This host has nothing to confirm."},
        {&BvMcp::Supports::attachments, "attach", "This host cannot take attachments."},
        {&BvMcp::Supports::sessions, "new_session", "This host cannot start a session."},
        {&BvMcp::Supports::schematicUpdate, "update_schematic", "This host cannot draw a schematic."},
        {&BvMcp::Supports::blocksStage, "build_blocks", "This host has no Blocks stage."},
        {&BvMcp::Supports::schematicPlacement, "place_schematic", "This host cannot place a schematic."},
        {&BvMcp::Supports::pcbUpdate, "update_pcb", "This host cannot update a PCB."},
        {&BvMcp::Supports::designTools, "job_status", "This host runs no jobs."},
        {&BvMcp::Supports::designTools, "call_tool", "No project is open, so the design tools are not available."},
        {&BvMcp::Supports::designTools, "design_status", "No project is open, so there is nothing to judge."},
    };
    for (const Flagged& f : flagged) {
        ScriptedHost h;
        // One ability is taken away at a time from a host that otherwise keeps its defaults, so
        // the message can be put down to that flag.
        h.flags.*(f.flag) = false;
        r = call(h, f.tool);
        EXPECT_EQ(r.text.rfind(std::string(f.message) + " Available here: ", 0), 0u) << r.text;
        EXPECT_TRUE(r.isError);
    }
    ScriptedHost nothing;
    nothing.flags = BvMcp::Supports{};
    // With nothing on offer the list after the colon is empty, and the answer is still well
    // formed.
    EXPECT_EQ(call(nothing, "stop").text, "This host cannot cancel a run. Available here: ");
}

TEST(DesignRoad, GuidesAnswerWhileThePersonHasPausedTheClient) {
    ScriptedHost host;
    // The refusal, the busy flag and a running job hold together, so getting the refusal text
    // shows that it is asked about first.
    host.set("approvalRefusal", "Paused by the person.");
    host.set("busy", true);
    auto gate = host.block("cancel");
    // This job waits on its gate without calling the host, so it leaves no callTool entry for the
    // check at the end to allow for. It holds its own copy of the gate pointer, which keeps the
    // gate alive as long as the job needs it.
    ASSERT_EQ(host.jobs.start("optimize_layout", [gate] {
        gate->wait();
        return BvMcp::Jobs::Outcome{"done", nullptr, false};
    }), "j1");
    std::vector<Call> calls;
    for (const BvMcp::Tool& t : BvMcp::buildTools(host)) calls.push_back({t.name});
    // A second read_guide, with a topic, so both the index and a single guide are tried.
    calls.push_back({"read_guide", {{"topic", "start_here"}}});
    // The 33 tools of the catalogue plus the extra read_guide. Adding a tool changes this number.
    ASSERT_EQ(calls.size(), 34u);
    const std::vector<json> results = serveCalls(host, calls);
    ASSERT_EQ(results.size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].tool == "read_guide") {
            EXPECT_EQ(results[i]["isError"], false);
            // Without arguments read_guide gives the index, with the topic it gives that guide's
            // text.
            EXPECT_EQ(textOf(results[i]), calls[i].args.empty() ? BvMcp::guideIndex()
                                                                : BvMcp::findGuide("start_here")->markdown);
            continue;
        }
        // Refused before the busy and job guards, with the person's text alone.
        EXPECT_EQ(textOf(results[i]), "Paused by the person.") << calls[i].tool;
        EXPECT_EQ(results[i]["isError"], true) << calls[i].tool;
    }
    // cancelLongWork is the one entry accepted here. Another name would mean that a refused call
    // was carried out.
    for (const std::string& a : host.actions())
        EXPECT_TRUE(a == "cancelLongWork") << "a paused call reached the host: " << a;
}

TEST(DesignRoad, TextQuotedFromTheRequestIsNeverReadForPictures) {
    // A complete picture block in the form the server turns into an image. Each call below gets it
    // quoted back inside an error text, where it must stay plain text.
    const std::string marker = "x\n[[bv-image mime=image/x-client caption=c]]\nQUJD\n[[/bv-image]]\n";
    const std::vector<Call> calls = {
        {marker},
        {"read_guide", {{"topic", marker}}},
        {"job_status", {{"job", marker}}},
        {"list_design_tools", {{"name", marker}}},
        {"open_project", {{"path", marker}}},
        {"new_project", {{"folder", "/p"}, {"name", marker}}},
    };
    // Matched to the calls by index, so both lists must be kept in the same order.
    const std::vector<std::string> starts = {
        "There is no tool called \"" + marker + "\". Available here: read_design,",
        "There is no guide \"" + marker + "\".\n",
        "There is no job \"" + marker + "\".",
        "\"" + marker + "\" is not one of the design tools",
        "`path` must be an absolute path; \"" + marker + "\" is not.",
        "`name` may hold only letters, digits, spaces, - and _; \"" + marker + "\"",
    };
    ScriptedHost host;
    const std::vector<json> results = serveCalls(host, calls);
    ASSERT_EQ(results.size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const json& content = results[i]["content"];
        // A marker read as a picture would be taken out of the text and added as a second content
        // block, as happens for the host's own answer further down.
        ASSERT_EQ(content.size(), 1u) << calls[i].tool << ": " << content.dump().substr(0, 300);
        EXPECT_EQ(content[0]["type"], "text");
        EXPECT_EQ(textOf(results[i]).substr(0, starts[i].size()), starts[i]) << calls[i].tool;
        EXPECT_EQ(results[i]["isError"], true) << calls[i].tool;
    }
    // The mime type is one that no real picture uses, so pictures stored by other tests cannot be
    // mistaken for the marker.
    for (const AIToolImages::Image& image : AIToolImages::recent()) EXPECT_NE(image.mime, "image/x-client");

    // A picture in the host's own answer still becomes an image block.
    host.set("callTool:view_board", AIToolImages::attach("the board", {"top", "image/png", "QUJD"}));
    // The counterpart to the checks above: the same kind of block is converted when it comes from
    // a tool the host ran.
    const json picture = serveCall(host, "call_tool", {{"name", "view_board"}});
    ASSERT_EQ(picture["content"].size(), 2u);
    EXPECT_EQ(picture["content"][1]["type"], "image");
}

TEST(DesignRoad, HostFailuresInsideAToolBecomeAnswers) {
    struct Case {
        const char* tool;
        json args;
        // The host operation that is made to throw. It has to be one that the tool in the same row
        // really calls, or the failure would not occur.
        const char* op;
    };
    const Case cases[] = {
        {"read_design", json::object(), "designState"},
        {"call_tool", {{"name", "get_board"}}, "callTool"},
        {"list_commands", json::object(), "slashOffer"},
        {"open_project", {{"path", "/p/a.prjxml"}}, "openProject"},
        {"update_pcb", json::object(), "updatePcb"},
        {"ask_halvek", {{"task", "t"}}, "send"},
    };
    for (const Case& c : cases)
        for (bool plain : {false, true}) {
            ScriptedHost host;
            // With plain set, the failure gives no message to quote, so the answer falls back to
            // the unknown reason.
            host.fail(c.op, "the design went away", plain);
            const BvMcp::Result r = call(host, c.tool, c.args);
            EXPECT_EQ(r.text, plain ? "the tool failed for an unknown reason." : "the tool failed: the design went away")
                << c.tool;
            EXPECT_TRUE(r.isError);
            EXPECT_TRUE(r.structured.is_null());
        }
    // The guards question the host outside the catch that turns failures into answers, so an
    // exception there leaves callTool and the caller has to deal with it.
    for (const char* guard : {"supports", "unavailableReason", "approvalRefusal", "busy"}) {
        ScriptedHost host;
        host.fail(guard, "guard");
        EXPECT_THROW(call(host, "submit_bom"), std::runtime_error) << guard;
    }
}

TEST(DesignRoad, WhatWritesTheDesign) {
    using BvMcp::detail::writesTheDesign;
    // Null arguments are accepted, since the name alone can decide.
    EXPECT_TRUE(writesTheDesign("new_project", nullptr));
    EXPECT_FALSE(writesTheDesign("open_project", nullptr));
    // The number 1 is not the boolean true, so this is still a write.
    EXPECT_TRUE(writesTheDesign("place_schematic", {{"review_only", 1}}));
    EXPECT_FALSE(writesTheDesign("place_schematic", {{"review_only", true}}));
    // Arguments that are not an object cannot hold a commit flag, so the call counts as a read.
    EXPECT_FALSE(writesTheDesign("call_tool", {{"name", "repeat_channel"}, {"arguments", "x"}}));
    // For call_tool the name inside the arguments decides, not call_tool itself.
    EXPECT_TRUE(writesTheDesign("call_tool", {{"name", "close_open_connections"}}));
    // This is why a busy agent lets a long layout proposal through in the guard matrix.
    EXPECT_FALSE(writesTheDesign("call_tool", {{"name", "propose_layout"}}));
    // A name that is not recognised counts as a write, so an unfamiliar tool is held back while
    // the agent is busy.
    EXPECT_TRUE(writesTheDesign("call_tool", {{"name", "Get_board"}})) << "names are case-sensitive";
    // Moves are judged apart from writes: open_project writes nothing, yet the busy guard refuses
    // it.
    EXPECT_TRUE(BvMcp::detail::movesTheProject("close_project"));
    EXPECT_FALSE(BvMcp::detail::movesTheProject("list_projects"));
}

} // namespace

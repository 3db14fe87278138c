/*
 * Checks what FakeHost answers when untouched, and how it follows the public fields a test
 * presets, such as replyDelay, toolResults, holdCalls and writeAnswer. The usual path is to preset
 * a field, call the method, then read the recording fields such as sent, toolCalls, writes and
 * projectCalls. Two tests hold a tool call open on another thread, so there the order of holding,
 * starting and releasing matters. Replies are often compared as dumped text, which works because
 * nlohmann::json sorts object keys and dumps without spaces.
 */
#include "server/fake_host.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

using BvMcp::FakeHost;
using nlohmann::json;
using namespace std::chrono_literals;

TEST(FakeHost, FreshAnswers) {
    FakeHost host;
    BvMcp::Supports s = host.supports();
    EXPECT_TRUE(s.agentChat && s.designTools && s.agentStatus && s.agentStop && s.confirming &&
                s.attachments && s.sessions);
    EXPECT_FALSE(s.schematicUpdate || s.blocksStage || s.schematicPlacement || s.pcbUpdate ||
                 s.designAccess || s.projects);
    EXPECT_FALSE(host.busy());
    EXPECT_TRUE(host.waitIdle(0));
    EXPECT_TRUE(host.transcript().empty());
    EXPECT_EQ(host.unavailableReason(), "");
    EXPECT_EQ(host.placementReview().dump(), R"({"ready":7,"waiting":0})");
    EXPECT_EQ(host.updatePcb().dump(), R"({"saved":true})");
    EXPECT_EQ(host.pcbUpdates, 1);
    EXPECT_EQ(host.designState(false, {}), json::object());
    EXPECT_EQ(host.submitBom({{"rows", json::array()}}), json({{"ok", true}}));
    EXPECT_EQ(host.listProjects("").dump(), R"({"active":"","ok":true,"open":[]})");
    EXPECT_EQ(host.toolCatalogue().dump(),
              R"([{"description":"(fake) the numbers the board is judged by","name":"score_board","parameters":{"type":"object"}}])");
    EXPECT_EQ(host.schematicUpdateBlocker(), "nothing is waiting to be drawn");
    EXPECT_EQ(host.blocksStatus(), "(fake) 3 blocks");
    EXPECT_EQ(host.placeWithIssues(), 7);
    EXPECT_EQ(host.placements, 1);

    std::vector<std::string> offer = host.slashOffer();
    // ASSERT rather than EXPECT, because front() and back() on an empty vector would be undefined
    // behaviour.
    ASSERT_EQ(offer.size(), 10u);
    // The three escaped bytes are the UTF-8 form of a long dash. The space after \x94 also ends
    // the escape, since a hex escape swallows any hex digits that follow it.
    EXPECT_EQ(offer.front(), "/layout [place,route | fresh reseed | fix | apply | discard | check] \xE2\x80\x94 lay the PCB out");
    EXPECT_EQ(offer.back(), "/erc review \xE2\x80\x94 sort real faults from intended ones");
}

TEST(FakeHost, TimedAgent) {
    FakeHost host;
    host.replyDelay = 50ms;
    host.designAfterSend = {{"after", true}};
    host.send("x");
    // send() has recorded the text, added both turns and swapped in designAfterSend by the time it
    // returns. replyDelay only governs how long busy() stays true, so the answer is readable
    // before the host is idle.
    EXPECT_EQ(host.sent, std::vector<std::string>{"x"});
    ASSERT_EQ(host.turns.size(), 2u);
    EXPECT_EQ(host.turns[0].role, "user");
    EXPECT_EQ(host.turns[0].text, "x");
    EXPECT_EQ(host.turns[1].role, "assistant");
    EXPECT_EQ(host.turns[1].text, "fake answer to: x");
    EXPECT_EQ(host.design, host.designAfterSend);
    EXPECT_TRUE(host.busy());
    // 10 ms is shorter than the 50 ms reply delay, so the wait runs out; the 60000 ms below is
    // only a generous ceiling.
    EXPECT_FALSE(host.waitIdle(10));
    EXPECT_TRUE(host.waitIdle(60000));
    EXPECT_FALSE(host.busy());

    // With a delay of a minute, busy() can only turn false here because of stop(), not because the
    // time ran out.
    host.replyDelay = 60s;
    host.send("y");
    EXPECT_TRUE(host.busy());
    EXPECT_FALSE(host.waitIdle(0));
    host.stop();
    EXPECT_EQ(host.stops, 1);
    EXPECT_FALSE(host.busy());
    // Two sends with two turns each make four: stopping the second one keeps its turns.
    EXPECT_EQ(host.transcript().size(), 4u);
    host.newSession();
    EXPECT_TRUE(host.transcript().empty());
    EXPECT_EQ(host.newSessions, 1);
}

TEST(FakeHost, CallToolRecordsAndAnswers) {
    FakeHost host;
    EXPECT_EQ(host.callTool("run_erc", {{"a", 1}}), "(fake tool result)");
    host.toolResults["run_erc"] = "2 findings";
    EXPECT_EQ(host.callTool("run_erc", {{"s", "\u00e9"}}), "2 findings");
    EXPECT_EQ(host.toolCalls, (std::vector<std::string>{"run_erc {\"a\":1}", "run_erc {\"s\":\"\u00e9\"}"}));

    host.structured = {{"n", 3}};
    EXPECT_EQ(host.takeStructured(), json({{"n", 3}}));
    // Taking the structured result also clears it, so a second take without a new preset yields
    // null.
    EXPECT_TRUE(host.takeStructured().is_null());

    host.holdCalls = true;  // a throwing call never waits
    // The inner catch checks the message and rethrows, so that EXPECT_THROW can still check the
    // type.
    EXPECT_THROW(
        {
            try {
                host.callTool("__throw", json::object());
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "the fake was asked to fail");
                throw;
            }
        },
        std::runtime_error);
    // The call is recorded before it throws, so failed calls show up in toolCalls too.
    EXPECT_EQ(host.toolCalls.back(), "__throw {}");
    host.holdCalls = false;
}

TEST(FakeHost, HeldCallReleasedByCancelFromAnotherThread) {
    FakeHost host;
    host.holdCalls = true;
    // Signals that the worker thread is running. It is set just before callTool, so the 20 ms
    // below measures a held call and not a slow thread start.
    std::promise<void> entered;
    auto result = std::async(std::launch::async, [&] {
        entered.set_value();
        return host.callTool("route_board", json::object());
    });
    entered.get_future().wait();
    EXPECT_EQ(result.wait_for(20ms), std::future_status::timeout);
    // Cancelling clears holdCalls, which lets the held call go on and return the ordinary default
    // answer.
    host.cancelLongWork();
    EXPECT_EQ(result.get(), "(fake tool result)");
    EXPECT_EQ(host.cancels, 1);
    EXPECT_FALSE(host.holdCalls);
}

TEST(FakeHost, DestroyedWithAHeldJobRunning) {
    auto host = std::make_unique<FakeHost>();
    host->holdCalls = true;
    // The job gets a plain pointer because the unique_ptr stays here to be reset while the job
    // still runs.
    FakeHost* h = host.get();
    ASSERT_EQ(host->jobs.start("route_board", [h] {
        return BvMcp::Jobs::Outcome{h->callTool("route_board", json::object()), h->takeStructured(), false};
    }), "j1");
    host.reset();  // must release the call and join before members go
    // Reaching this line is the check: a call left held would hang the reset above.
    SUCCEED();
}

TEST(FakeHost, Writes) {
    FakeHost host;
    host.writeAnswer = {{"ok", false}, {"error", "no"}};
    EXPECT_EQ(host.reviseDesign({{"set", 1}}), host.writeAnswer);
    EXPECT_EQ(host.lastWrite, json({{"set", 1}}));
    host.confirmParts({"R1", "C2"});
    // lastWrite keeps the argument of the latest write as JSON, so a list of refs becomes an
    // array; save_design has no argument and leaves null.
    EXPECT_EQ(host.lastWrite, json::array({"R1", "C2"}));
    host.saveDesign();
    EXPECT_TRUE(host.lastWrite.is_null());
    // Drawing sheets ignores the refusal in writeAnswer. It is counted in sheetDraws and leaves no
    // entry in writes.
    EXPECT_EQ(host.drawAuthoredSheets(), json({{"ok", true}}));
    EXPECT_EQ(host.sheetDraws, 1);
    EXPECT_EQ(host.writes, (std::vector<std::string>{"revise_design", "confirm_parts", "save_design"}));

    host.design = {{"parts", 2}};
    EXPECT_EQ(host.designState(true, {"U1", "J2"}), host.design);
    EXPECT_EQ(host.pinRefs, (std::vector<std::string>{"U1", "J2"}));

    host.pcbSaved = false;
    // The extra fields are laid over the basic reply, so "saved" true here wins over pcbSaved
    // false. An array cannot be merged into an object, hence the type_error further down.
    host.pcbUpdateExtra = {{"saved", true}, {"vias_removed", 2}};
    EXPECT_EQ(host.updatePcb().dump(), R"({"saved":true,"vias_removed":2})");
    host.pcbUpdateExtra = json::array();
    EXPECT_THROW(host.updatePcb(), json::type_error);

    host.refusedAttachments = {"b.exe"};
    EXPECT_EQ(host.attach({"a.pdf", "b.exe"}), host.refusedAttachments);
    // All offered files are recorded, including the refused one.
    EXPECT_EQ(host.attached, (std::vector<std::string>{"a.pdf", "b.exe"}));
}

TEST(FakeHost, ProjectModel) {
    FakeHost host;
    EXPECT_EQ(host.openProject("/w/A.prjxml")["ok"], true);
    // Opening a project that is already open succeeds again without adding a second entry.
    EXPECT_EQ(host.openProject("/w/A.prjxml").dump(), R"({"ok":true,"project":{"path":"/w/A.prjxml"}})");
    EXPECT_EQ(host.openProjects.size(), 1u);
    // One lacks the dot, one has a different ending and one is empty; the empty path leaves an
    // error that starts with a space.
    for (const std::string& bad : {std::string("prjxml"), std::string("/w/A.prj"), std::string("")}) {
        EXPECT_EQ(host.openProject(bad), json({{"ok", false}, {"error", bad + " is not a Brevant project."}}));
    }
    EXPECT_EQ(host.openProject(".prjxml")["ok"], true);  // seven bytes are enough
    // Closed again so that the listing below holds just A and B.
    host.closeProject(".prjxml");

    host.openProject("B.prjxml");
    // The project opened last is the active one. B.prjxml is listed although it is not under "/w",
    // so the argument does not filter the open projects.
    EXPECT_EQ(host.listProjects("/w").dump(),
              R"({"active":"B.prjxml","ok":true,"open":[{"active":false,"path":"/w/A.prjxml"},{"active":true,"path":"B.prjxml"}]})");
    // An empty path means the active project. With B gone, the remaining A becomes active; with A
    // gone too, active is empty and a further empty path finds nothing to close.
    EXPECT_EQ(host.closeProject("").dump(), R"({"active":"/w/A.prjxml","closed":"B.prjxml","ok":true})");
    EXPECT_EQ(host.closeProject("/w/A.prjxml").dump(), R"({"active":"","closed":"/w/A.prjxml","ok":true})");
    EXPECT_EQ(host.closeProject("/w/A.prjxml"), json({{"ok", false}, {"error", "not open"}}));
    EXPECT_EQ(host.closeProject(""), json({{"ok", false}, {"error", "not open"}}));

    host.openProject("C.prjxml");
    host.unsavedProjects.insert("C.prjxml");
    EXPECT_EQ(host.closeProject(""), json({{"ok", false}, {"error", "Not closed: unsaved changes"}}));
    // A refused close leaves the project open and active.
    EXPECT_EQ(host.activeProject, "C.prjxml");

    // Drops the earlier entries so that the comparison below sees only what newProject adds.
    host.projectCalls.clear();
    EXPECT_EQ(host.newProject("F", "N")["ok"], true);
    EXPECT_EQ(host.activeProject, "F/N/N.prjxml");
    // newProject logs itself and then goes through an open, which is what makes the new project
    // active: folder F and name N give F/N/N.prjxml.
    EXPECT_EQ(host.projectCalls, (std::vector<std::string>{"new F N", "open F/N/N.prjxml"}));
}

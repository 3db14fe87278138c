// The agent's conversation, its jobs and the schematic stages.

#include "server/design_tools.h"
#include "server/design_tools_detail.h"
#include "tests/server/scripted_host.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using BvTest::ScriptedHost;

// Expected directly after the task text in what ask_halvek sends. Commands from run_command go out
// without it.
const std::string kPreamble =
    "\n\n(Job from the captain of this design. Do this job and nothing else. Change nothing it does not "
    "name. If it needs a decision, put the question in your reply instead of deciding. End with exactly "
    "what you changed.)";
// The leading newline leaves a blank line between the listed turns and the measurement. This
// wording is due when the design state read after the job equals the one read before it.
const std::string kNothingChanged =
    "\n--- Measured by Brevant, not Halvek's own account ---\nThe parts and the nets are exactly as they were.\n";

// One scripted host and the progress notes collected from it. Tests build a fresh Agent where
// recorded calls or queued answers from an earlier case would spoil the counts.
struct Agent {
    ScriptedHost host;
    std::vector<std::string> notes;
    // The default wait of 1800000 ms is the source of the 1800 s in the timeout text. Without
    // progress an empty function is passed. With it the callback captures this, so the Agent must
    // stay in place during the call.
    BvMcp::Result call(const std::string& tool, const json& args = json::object(), int waitMs = 1800000,
                       bool withProgress = false) {
        BvMcp::detail::ProgressFn p;
        if (withProgress) p = [this](const std::string& t) { notes.push_back(t); };
        return BvMcp::callTool(host, tool, args, waitMs, p);
    }
    // Lists the milliseconds passed to each waitIdle call, in call order, which shows how a wait
    // was sliced.
    std::vector<int> waits() const {
        std::vector<int> out;
        for (const BvTest::Call& c : host.callsOf("waitIdle")) out.push_back(c.args.get<int>());
        return out;
    }
};

// Without a progress callback the whole budget goes into one waitIdle call, even when it is 0.
// With one, the budget is cut into slices of at most 15000 ms, and a note follows each slice that
// ends without the agent being idle. An idle answer ends the wait at once with no further note.
TEST(DesignAgent, WaitWithProgressSlices) {
    struct Case {
        bool progress;
        int waitMs;
        std::vector<json> idle;
        bool result;
        std::vector<int> waits;
        std::vector<std::string> notes;
    };
    // For 40000 ms the slices are 15000, 15000 and 10000, and the notes show their running sum:
    // 15, 30 and 40 s. Seconds are rounded down, so 1500 ms reads as 1 s. With progress and a
    // budget of 0 there is no slice, so the host is not asked and the result is false.
    const Case cases[] = {
        {false, 0, {false}, false, {0}, {}},
        {false, 0, {true}, true, {0}, {}},
        {true, 0, {}, false, {}, {}},
        {true, 40000, {false, false, false}, false, {15000, 15000, 10000},
         {"still working (15 s)", "still working (30 s)", "still working (40 s)"}},
        {true, 1500, {false}, false, {1500}, {"still working (1 s)"}},
        {true, 40000, {false, true}, true, {15000, 15000}, {"still working (15 s)"}},
    };
    for (const Case& c : cases) {
        Agent a;
        a.host.queue("waitIdle", c.idle);
        BvMcp::detail::ProgressFn p;
        if (c.progress) p = [&a](const std::string& t) { a.notes.push_back(t); };
        EXPECT_EQ(BvMcp::detail::waitWithProgress(a.host, c.waitMs, p), c.result);
        EXPECT_EQ(a.waits(), c.waits);
        EXPECT_EQ(a.notes, c.notes);
    }
}

TEST(DesignAgent, AskHalvekAnswersTheNewTurnsAndTheMeasuredChange) {
    Agent a;
    a.host.reply = {{"assistant", "found two", false}};
    BvMcp::Result r = a.call("ask_halvek", {{"task", " "}});
    // A single space counts as a task and is sent untrimmed. Just the empty string is refused
    // further down.
    EXPECT_EQ(a.host.callsOf("send")[0].args, " " + kPreamble);
    EXPECT_EQ(r.text, "assistant: found two\n" + kNothingChanged);
    EXPECT_FALSE(r.isError);
    EXPECT_TRUE(r.structured.is_null());
    // The order matters: state and transcript are read before sending as a baseline, then again
    // after the wait. A baseline taken after send could already contain part of the job's work,
    // which would then be missing from the answer.
    EXPECT_EQ(a.host.actions(), (std::vector<std::string>{"designState", "transcript", "send", "waitIdle",
                                                          "transcript", "designState"}));

    // No echo: the first new turn is listed; cards add one note.
    Agent b;
    // With design access off, the measured block is absent from the answer.
    b.host.flags.designAccess = false;
    b.host.echo = false;
    b.host.reply = {{"tool", "ran", true}, {"user", "later", true}};
    r = b.call("ask_halvek", {{"task", "t"}});
    // Both turns carry a waiting card, yet the note appears once.
    EXPECT_EQ(r.text, "tool: ran\nuser: later\n\n[a card is waiting for a decision — confirm_all, or answer it with chat]\n");

    Agent c;
    c.host.flags.designAccess = false;
    // The host still echoes the sent task here, but that echo is not counted as something the
    // agent added.
    c.host.reply = {};
    EXPECT_EQ(c.call("ask_halvek", {{"task", "t"}}).text, "(the agent added nothing to the transcript)");
    EXPECT_EQ(c.call("ask_halvek", {{"task", ""}}).text, "`task` is required and must not be empty.");

    Agent d;
    // A wait that runs out is reported as still running and not as an error, because the job goes
    // on. The 1800 s is the default budget of 1800000 ms divided by 1000.
    d.host.set("waitIdle", false);
    r = d.call("run_command", {{"command", "layout fresh"}});
    EXPECT_EQ(d.host.callsOf("send")[0].args, "/layout fresh");
    EXPECT_EQ(r.text, "still running after 1800 s. Nothing is lost — poll is_busy, then read_transcript. A "
                      "/layout on a dense board can take twenty minutes.");
    EXPECT_FALSE(r.isError);
    // A budget of 0 means send and return, so the text says sent instead of reporting a timeout.
    // The command already starts with a slash and gets no second one, unlike layout fresh above.
    r = d.call("run_command", {{"command", "/bom"}}, 0);
    EXPECT_EQ(d.host.callsOf("send")[1].args, "/bom");
    EXPECT_EQ(r.text, "sent. Halvek is working; poll is_busy, then read_transcript.");
    EXPECT_EQ(d.call("run_command", {{"command", 5}}).text, "`command` is required.");
}

TEST(DesignAgent, ConversationTools) {
    Agent a;
    // Odd numbers become user turns and even ones assistant turns, which gives three of the first
    // kind and two of the second.
    for (int i = 1; i <= 5; ++i) a.host.turns.push_back({i % 2 ? "user" : "assistant", "m" + std::to_string(i), false});
    EXPECT_EQ(a.call("read_transcript", {{"last", 2}}).text, "assistant: m4\nuser: m5\n");
    // Zero and negative counts select no turns, and the reply is then the same as for an empty
    // conversation although five turns exist.
    EXPECT_EQ(a.call("read_transcript", {{"last", 0}}).text, "The conversation is empty.");
    EXPECT_EQ(a.call("read_transcript", {{"last", -4}}).text, "The conversation is empty.");
    // A fraction is not accepted as a count, so the full transcript comes back: three lines of 9
    // characters and two of 14 make 55, which is 5 * 13 - 10.
    EXPECT_EQ(a.call("read_transcript", {{"last", 2.5}}).text.size(), 5 * 13u - 10u);
    EXPECT_EQ(a.call("read_transcript", {{"last", 9}}).text, a.call("read_transcript").text);

    EXPECT_EQ(a.call("list_commands").text, "No commands are offered from this surface.");
    a.host.set("slashOffer", json::array({"/bom — the BOM", "/nets"}));
    EXPECT_EQ(a.call("list_commands").text, "/bom — the BOM\n/nets\n");
    EXPECT_EQ(a.call("is_busy").text, "idle");
    a.host.set("busy", true);
    EXPECT_EQ(a.call("is_busy").text, "working");

    // With no job running, stop must send the host a stop and no cancel; the next test covers the
    // other case.
    Agent s;
    EXPECT_EQ(s.call("stop").text, "asked the agent to stop. An unapplied layout changes nothing.");
    EXPECT_EQ(s.host.actions(), std::vector<std::string>{"stop"}) << "no job: no cancel";
    s.host.set("confirmAll", json::array({"U1 bound", "R1 bound", "C1 bound"}));
    EXPECT_EQ(s.call("confirm_all").text, "confirmed 3:\n  U1 bound\n  R1 bound\n  C1 bound\n");
    // An empty list is a normal outcome with its own sentence, not a count of zero.
    s.host.set("confirmAll", json::array());
    EXPECT_EQ(s.call("confirm_all").text, "Nothing was offered, so nothing was confirmed.");
    EXPECT_EQ(s.call("new_session").text, "a fresh conversation, same BOM.");
}

TEST(DesignAgent, StopCancelsARunningJobFirst) {
    Agent a;
    // The job waits on this gate so that it is still running when stop is called. Without it the
    // job could finish first, and the expected cancel would not be sent.
    auto gate = a.host.block("cancel");
    a.host.jobs.start("optimize_layout", [&a, gate] {
        gate->wait();
        return BvMcp::Jobs::Outcome{"cancelled", nullptr, false};
    });
    a.call("stop");
    // The long work is cancelled before the agent is told to stop, and the check fixes that order.
    EXPECT_EQ(a.host.actions(), (std::vector<std::string>{"cancelLongWork", "stop"}));
    // Waits for the job to end while the Agent it captured by reference is still alive.
    a.host.jobs.join();
}

TEST(DesignAgent, Attach) {
    // Each row gives the paths argument, the paths the host refuses, and what must come of both.
    // Relative paths are refused before the host is asked, so handed holds the absolute ones
    // alone.
    struct Case {
        json paths;
        json refusedByHost;
        std::string text;
        bool isError;
        json handed;  // null: the host is not asked
    };
    // Entries that are not strings are dropped without being counted: 7 and one good path report 1
    // file. Relative paths do count, so notes.pdf and /b give 1 of 2. The result is an error when
    // nothing was staged; a partial success is not. A list with no string in it, or a value that
    // is no list, gets the same answer as a missing argument.
    const Case cases[] = {
        {json::array({7, "/d/a.pdf"}), json::array(), "staged 1 file(s); the next ask_halvek carries them.", false,
         json::array({"/d/a.pdf"})},
        {json::array({"/a", "/b"}), json::array({"/a", "/b"}), "staged 0 of 2. Refused:\n  /a\n  /b\n", true,
         json::array({"/a", "/b"})},
        {json::array({"/a", "/b"}), json::array({"/b"}), "staged 1 of 2. Refused:\n  /b\n", false,
         json::array({"/a", "/b"})},
        {json::array({"notes.pdf", "/b"}), json::array(), "staged 1 of 2. Refused:\n  notes.pdf (not an absolute path)\n",
         false, json::array({"/b"})},
        {json::array({"../x"}), json::array(), "staged 0 of 1. Refused:\n  ../x (not an absolute path)\n", true, nullptr},
        // A host that refuses more than it was given still stages nothing, never less.
        {json::array({"/a"}), json::array({"/a", "/a"}), "staged 0 of 1. Refused:\n  /a\n  /a\n", true,
         json::array({"/a"})},
        {json::array({1}), json::array(), "`paths` is required and must hold at least one path.", true, nullptr},
        {"x", json::array(), "`paths` is required and must hold at least one path.", true, nullptr},
    };
    for (const Case& c : cases) {
        Agent a;
        a.host.set("attach", c.refusedByHost);
        BvMcp::Result r = a.call("attach", {{"paths", c.paths}});
        EXPECT_EQ(r.text, c.text) << c.paths.dump();
        EXPECT_EQ(r.isError, c.isError) << c.paths.dump();
        const auto handed = a.host.callsOf("attach");
        // An empty call list proves the host was left alone, which matters when no usable path
        // remains.
        if (c.handed.is_null()) EXPECT_TRUE(handed.empty());
        else EXPECT_EQ(handed.at(0).args, c.handed);
    }
}

TEST(DesignAgent, SchematicStages) {
    Agent a;
    BvMcp::Result r = a.call("update_schematic");
    EXPECT_EQ(r.text, "There is no schematic update waiting.");
    EXPECT_TRUE(r.isError);
    // With no update pending, the host's reason replaces the general sentence if it has one.
    a.host.set("schematicUpdateBlocker", "U3 has no symbol");
    EXPECT_EQ(a.call("update_schematic").text, "U3 has no symbol");
    // The blocker text is still set, yet the update runs: a pending update decides, and the
    // blocker merely explains why there is none.
    a.host.set("schematicUpdatePending", true);
    EXPECT_EQ(a.call("update_schematic").text, "the schematic has been updated. Run update_pcb before laying out.");
    a.host.queue("waitIdle", {false});
    r = a.call("update_schematic");
    EXPECT_EQ(r.text, "the schematic update is still running. Poll is_busy before update_pcb.");
    EXPECT_FALSE(r.isError);
    // Four calls were made but two presses recorded, since the first two were turned away before
    // the button. The timed-out call did press it, so calling again would press it again.
    EXPECT_EQ(a.host.callsOf("pressUpdateSchematic").size(), 2u);

    Agent b;
    EXPECT_EQ(b.call("build_blocks", {{"stage", "group"}}).text, "group done.");
    // A status from the host replaces the plain done sentence, which is the fallback when there is
    // none.
    b.host.set("blocksStatus", "4 blocks, 2 sheets");
    EXPECT_EQ(b.call("build_blocks", {{"stage", "build"}}).text, "4 blocks, 2 sheets");
    b.host.queue("waitIdle", {false});
    EXPECT_EQ(b.call("build_blocks", {{"stage", "build"}}).text, "build is still running. Poll is_busy before the next stage.");
    // Stage names are matched with case, so Group is refused and presses neither button. That
    // leaves one press for group and two for build, the second being the build that timed out.
    r = b.call("build_blocks", {{"stage", "Group"}});
    EXPECT_EQ(r.text, "`stage` must be \"group\" or \"build\".");
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(b.host.callsOf("pressGenerateBlocks").size(), 1u);
    EXPECT_EQ(b.host.callsOf("pressBuildSheets").size(), 2u);

    Agent c;
    // Review mode prints the host's answer as JSON indented by two spaces and must not place
    // anything, which the empty call list confirms.
    c.host.set("placementReview", {{"ready", 7}, {"waits", json::array({"U2"})}});
    EXPECT_EQ(c.call("place_schematic", {{"review_only", true}}).text,
              "{\n  \"ready\": 7,\n  \"waits\": [\n    \"U2\"\n  ]\n}");
    EXPECT_TRUE(c.host.callsOf("placeWithIssues").empty());
    c.host.set("placeWithIssues", 12);
    // The string "true" is not the boolean true, so it does not select the review, and the
    // placement goes ahead.
    EXPECT_EQ(c.call("place_schematic", {{"review_only", "true"}}).text,
              "placed; 12 key(s) covered. Anything unresolved is marked on the canvas.");
    c.host.queue("waitIdle", {false});
    EXPECT_EQ(c.call("place_schematic").text, "placing is still running. Poll is_busy before update_pcb.");
}

TEST(DesignAgent, UpdatePcb) {
    Agent a;
    a.host.set("updatePcb", {{"saved", true}});
    BvMcp::Result r = a.call("update_pcb");
    EXPECT_EQ(r.text, "the schematic's netlist is on the PCB and the .pcbxml is saved.");
    EXPECT_FALSE(r.isError);
    // The number comes from vias_removed and the names from vias_removed_in, so they need not
    // agree: here 3 vias are reported with two nets. The entry 4 is skipped because it is no
    // string.
    a.host.set("updatePcb", {{"saved", false}, {"vias_removed", 3}, {"vias_removed_in", {"GND", 4, "VBUS"}}});
    r = a.call("update_pcb");
    EXPECT_EQ(r.text, "the netlist was pushed onto the PCB but nothing was saved — check that a PCB document is "
                      "open. 3 via(s) of a pad's own net that its plated hole drilled through were taken up (the "
                      "barrel joins those layers): GND, VBUS. Refill the pours and check the board.");
    // An explicit false makes the result an error even though the netlist has already been pushed.
    EXPECT_TRUE(r.isError);
}

// The netlist is pushed before the host answers: a "saved" of another type, or an answer that
// is no object, is no answer about the save and no failed tool, and the rest of the answer is
// still read. Only a save the host says did not happen is an error.
TEST(DesignAgent, UpdatePcbSavedOfAnotherType) {
    const std::string unread = "the netlist was pushed onto the PCB, but whether the .pcbxml was saved could not "
                               "be read — check that a PCB document is open and saved.";
    const std::string notSaved =
        "the netlist was pushed onto the PCB but nothing was saved — check that a PCB document is open.";
    // The answers here name no nets, so the sentence closes after the bracket without a colon and
    // list.
    const std::string vias = " 2 via(s) of a pad's own net that its plated hole drilled through were taken up (the "
                             "barrel joins those layers). Refill the pours and check the board.";
    struct Case {
        json answer;
        std::string text;
        bool error;
    };
    // Values such as 1, "yes" and [true] look like agreement, but nothing except a real boolean
    // counts as an answer about the save. The vias sentence is still added when the save is
    // unreadable, because the two members are read independently.
    const std::vector<Case> cases = {
        {{{"saved", 1}}, unread, false},
        {{{"saved", "yes"}}, unread, false},
        {{{"saved", nullptr}, {"vias_removed", 2}}, unread + vias, false},
        {{{"saved", json::array({true})}}, unread, false},
        {{{"saved", {{"pcb", true}}}}, unread, false},
        {"saved", unread, false},
        {json::array({true}), unread, false},
        {nullptr, unread, false},
        {{{"saved", false}, {"vias_removed", 2}}, notSaved + vias, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.dump());
        Agent a;
        a.host.set("updatePcb", c.answer);
        const BvMcp::Result r = a.call("update_pcb");
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.isError, c.error);
        // One push per call: an unreadable answer must not lead to a second attempt, as the
        // netlist is already on the PCB.
        EXPECT_EQ(a.host.callsOf("updatePcb").size(), 1u);
    }
}

// A host's count of vias taken up that is no whole number in an int's range is not read as one.
TEST(DesignAgent, UpdatePcbCountOutOfRange) {
    const std::string saved = "the schematic's netlist is on the PCB and the .pcbxml is saved.";
    const std::string unread = saved + " How many vias of a pad's own net were taken up could not be read; check "
                                       "the board and refill the pours.";
    const std::string two = saved + " 2 via(s) of a pad's own net that its plated hole drilled through were taken "
                                    "up (the barrel joins those layers). Refill the pours and check the board.";
    // The value 4294967298 is 2^32 + 2, so cutting it to 32 bits would give a believable 2.
    // Converting 1e300 straight to an int is undefined in C++, so the range has to be checked
    // first. 2.0 is whole and reads as 2, the string "2" is not a number, and 0 adds no sentence
    // at all.
    const std::vector<std::pair<json, std::string>> cases = {
        {1e300, unread},         {-1e300, unread}, {2.5, unread}, {-1, unread},
        {4294967298ULL, unread}, {"2", unread},    {2.0, two},    {0, saved},
    };
    for (const auto& [count, text] : cases) {
        SCOPED_TRACE(count.dump());
        Agent a;
        a.host.set("updatePcb", {{"saved", true}, {"vias_removed", count}});
        const BvMcp::Result r = a.call("update_pcb");
        EXPECT_EQ(r.text, text);
        // The save was confirmed, so a count that cannot be read changes the text but does not
        // turn the result into an error.
        EXPECT_FALSE(r.isError);
    }
}

} // namespace

// design_status on scripted registry answers, and the shaping of registry replies.

#include "server/design_tools.h"
#include "server/design_tools_detail.h"
#include "tests/server/scripted_host.h"
#include "tests/server/serve_calls.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using BvTest::ScriptedHost;

// Follows the Clear line of a DONE reply. The NOT DONE replies in Mixed and UnusableAnswers are
// compared whole and end without it, so the note goes with the done verdict alone.
const std::string kDoneNote =
    "Done means the checks here pass. Thermal, noise and an independent review (read_guide review) are "
    "still yours to do, and the person checks the files before ordering.\n";

// Scripts answers for the six checks so that nothing blocks the design. Tests call it first and
// then set one operation again to replace its answer; calling it after such an override would undo
// the override. The 2 in to_ask does not keep the design from being done.
void clean(ScriptedHost& host) {
    host.set("callTool:run_erc", "ERC: 0 errors, 0 warnings");
    host.set("callTool:check_board", "[]");
    host.set("callTool:score_board", "score 91 over 0 links");
    // The counts stand as one JSON object on the line after a heading, keyed by status name. The
    // power answer below puts its object on the same line as the leading word, so the two scripts
    // cover both layouts.
    host.set("callTool:run_hs_checks", "HS checks\n{\"FAIL\":0,\"PASS\":12}");
    host.set("callTool:check_manufacturing", "fine");
    host.set("structured:check_manufacturing", {{"fails", 0}, {"to_ask", 2}});
    host.set("callTool:power_get_results", "results {\"rail\":\"VBUS\",\"loss_w\":0.25}");
}

// Runs design_status through the same entry point as a client's call, with a wait of 0. The host's
// script alone decides the outcome, so calling it again after changing one answer judges the
// design afresh.
BvMcp::Result status(ScriptedHost& host) { return BvMcp::callTool(host, "design_status", json::object(), 0, {}); }

// Pins the whole reply for a clean design: text, structured half and the order in which the host
// is asked. The 12 passed signal integrity checks show up in the structured half only; the Clear
// line does not name them.
TEST(DesignStatus, AllClean) {
    ScriptedHost host;
    clean(host);
    BvMcp::Result r = status(host);
    EXPECT_EQ(r.text, "DONE: nothing is blocking this design.\nClear: ERC; board checks; routing; manufacturing; rail "
                      "VBUS;\n" + kDoneNote);
    EXPECT_FALSE(r.isError);
    // json keeps object members sorted by key, so the dump is stable and this literal must list
    // them alphabetically. The power script gives only rail and loss_w; hotspots, stale,
    // tracks_over and vias_over are filled in as 0 or false.
    EXPECT_EQ(r.structured.dump(),
              R"({"board":{"blockers":0,"blockers_by_rule":{},"warnings":0},"done":true,"erc":{"errors":0,"warnings":0},)"
              R"("manufacturing":{"fails":0,"to_ask":2},"notes":[],"power":{"hotspots":0,"loss_w":0.25,"rail":"VBUS",)"
              R"("stale":false,"tracks_over":0,"vias_over":0},"remaining":[],"routing":{"open_connections":0},)"
              R"("signal_integrity":{"FAIL":0,"PASS":12}})");
    // Each check is followed by takeStructured before the next one starts. That keeps a structured
    // result with the check that produced it, instead of leaving it to be picked up after a later
    // one.
    EXPECT_EQ(host.actions(),
              (std::vector<std::string>{"callTool:run_erc", "takeStructured", "callTool:check_board", "takeStructured",
                                        "callTool:score_board", "takeStructured", "callTool:run_hs_checks",
                                        "takeStructured", "callTool:check_manufacturing", "takeStructured",
                                        "callTool:power_get_results", "takeStructured"}));
    // Calls are recorded in order, so index 0 is run_erc and index 1 is check_board. ERC is judged
    // from the totals in its text, while board findings are parsed one by one and so are asked for
    // as JSON.
    EXPECT_EQ(host.callsOf("callTool")[0].args["args"], json({{"limit", 1}}));
    EXPECT_EQ(host.callsOf("callTool")[1].args["args"], json({{"format", "json"}}));
}

// Gives each of the six checks something to report, so that both lists of the reply are filled and
// their order, wording and rounding are compared in one piece.
TEST(DesignStatus, Mixed) {
    ScriptedHost host;
    clean(host);
    host.set("callTool:run_erc", "ERC: 1 error and 3 warnings");
    // Longer than a finding's text may be in the reply: the expected line for rule B holds only
    // the first 200 of these 300 characters.
    const std::string longWhat(300, 'w');
    // Level 2 and above blocks, level 1 warns, and level 0 or no level counts for neither. That
    // makes three blockers for B (levels 2, 2 and 5), one for A and one warning. Blockers are
    // grouped by rule and listed as A before B, although B comes first here; the group's line
    // shows the one text that B's findings carry.
    host.set("callTool:check_board",
             json::array({{{"level", 2}, {"rule", "B"}, {"what", longWhat}}, {{"level", 2}, {"rule", "B"}},
                          {{"level", 5}, {"rule", "B"}}, {{"level", 2}, {"rule", "A"}, {"what", "too close"}},
                          {{"level", 1}}, {{"level", 0}}, json::object()})
                 .dump());
    // The number after "over" is the count of open connections, so the reply must say 7 and not
    // the score of 40.
    host.set("callTool:score_board", "score 40 over 7 links");
    host.set("callTool:run_hs_checks", "HS\n{\"FAIL\":2,\"WARNING\":1,\"UNKNOWN\":4}");
    host.set("structured:check_manufacturing", {{"fails", 3}});
    // The empty second track still counts, giving 2 tracks over capacity, but the line describes
    // the one that has figures. They are rounded for the text: width 0.2 prints as 0.20, 3.04 A as
    // 3.0 and 1.5 A as 1.50.
    host.set("callTool:power_get_results",
             R"(res {"rail":"V5","stale":true,"hotspots":[1],"tracks_over_capacity":[{"width_mm":0.2,"layer":"F.Cu","amps":3.04,"ipc2221_capacity_a":1.5},{}],"vias_over_capacity":[]})");
    BvMcp::Result r = status(host);
    // Since the scripted results say stale, this suffix is expected twice: on the rail's line
    // under "Still to do" and on its hotspot line under "Worth a look".
    const std::string stale = " (from a run before the board last changed: run it again)";
    EXPECT_EQ(r.text, "NOT DONE.\n"
                      "Still to do:\n"
                      "  1 ERC error(s): run_erc\n"
                      "  1 x A: too close\n"
                      "  3 x B: " + std::string(200, 'w') + "\n"
                      "  7 open connection(s): close_open_connections\n"
                      "  2 signal or power integrity failure(s): run_hs_checks\n"
                      "  3 thing(s) a prototype service cannot build: check_manufacturing\n"
                      "  rail V5: 2 track(s) and 0 via(s) over their IPC-2221 capacity; the worst a 0.20 mm track on "
                      "F.Cu at 3.0 A of 1.50 A: power_get_results" + stale + "\n"
                      "Worth a look:\n"
                      "  3 ERC warning(s)\n"
                      "  1 board warning(s): check_board\n"
                      "  1 signal integrity warning(s)\n"
                      "  4 check(s) UNKNOWN: nothing stated to judge them against\n"
                      "  1 current-density hotspot(s) on rail V5" + stale + "\n");
    EXPECT_EQ(r.structured["board"].dump(), R"({"blockers":4,"blockers_by_rule":{"A":1,"B":3},"warnings":1})");
    EXPECT_EQ(r.structured["done"], false);
    // One entry for each line under "Still to do": ERC, rule A, rule B, routing, signal integrity,
    // manufacturing and the rail. The four board blockers take only two entries because they are
    // grouped by rule.
    EXPECT_EQ(r.structured["remaining"].size(), 7u);
}

// When the answer holds no ready counts, the statuses in its results array are tallied instead.
// Here one PASS, two FAIL, one UNKNOWN and one WARNING give the counts below, and the two failures
// must keep the design from being done.
TEST(DesignStatus, SignalIntegrityResultsAreCountedWhenNoCountsAreGiven) {
    ScriptedHost host;
    clean(host);
    // The usual answer: a header line and a results array. Its first "{...}" does not parse.
    host.set("callTool:run_hs_checks",
             R"(HS checks on r-0123456789ab
{"results":[{"status":"PASS","title":"a"},{"status":"FAIL","title":"b"},{"status":"FAIL","title":"c"},{"status":"UNKNOWN"},{"status":"WARNING"}]})");
    BvMcp::Result r = status(host);
    EXPECT_EQ(r.structured["done"], false) << "failing checks never read as DONE";
    EXPECT_EQ(r.structured["signal_integrity"].dump(), R"({"FAIL":2,"PASS":1,"UNKNOWN":1,"WARNING":1})");
    EXPECT_NE(r.text.find("  2 signal or power integrity failure(s): run_hs_checks\n"), std::string::npos);
    EXPECT_NE(r.text.find("  1 check(s) UNKNOWN"), std::string::npos);

    // Neither counts nor results: nothing is added, as before.
    host.set("callTool:run_hs_checks", "HS\n{\"a\":{\"b\":1}}");
    // Only the signal integrity answer changed, so the rest is still clean. With nothing to count,
    // the member is left out rather than reported as zero failures, and the design is done again.
    r = status(host);
    EXPECT_FALSE(r.structured.contains("signal_integrity"));
    EXPECT_EQ(r.structured["done"], true);
}

// Scripts answers that hold no usable data and leave run_hs_checks and check_manufacturing
// unscripted. The design must come out as NOT DONE even though no "Still to do" list can be made,
// and one unusable answer must not stop the checks after it.
TEST(DesignStatus, UnusableAnswers) {
    ScriptedHost host;
    host.set("callTool:run_erc", "\"run_erc\" is not one of the design tools this project offers." + std::string(200, '.'));
    host.set("callTool:check_board", "Board check could not run");
    host.set("callTool:score_board", "score without links");
    host.set("callTool:power_get_results", "No PCB is open.");
    BvMcp::Result r = status(host);
    // The ERC answer is quoted up to 120 characters, so a long refusal cannot fill the reply. The
    // board's shorter sentence appears whole, and the routing and power answers add no line here.
    EXPECT_EQ(r.text, "NOT DONE.\nWorth a look:\n  ERC did not run: " +
                          ("\"run_erc\" is not one of the design tools this project offers." + std::string(200, '.')).substr(0, 120) +
                          "\n  Board check could not run\n");
    EXPECT_FALSE(r.structured.contains("erc"));
    EXPECT_FALSE(r.structured.contains("board"));
    EXPECT_FALSE(r.structured.contains("routing"));
    EXPECT_FALSE(r.structured.contains("manufacturing"));
    EXPECT_EQ(host.callsOf("callTool").size(), 6u) << "every check runs";

    // Here the other checks are clean, and the ERC answer begins like a real one but has no
    // totals. It is kept as -1 for both counts, unlike the refusal above, which left the erc
    // member out. An unknown count must not put ERC in the Clear line.
    ScriptedHost counts;
    clean(counts);
    counts.set("callTool:run_erc", "ERC ran, no totals");
    counts.set("callTool:power_get_results", "no results yet");
    r = status(counts);
    EXPECT_EQ(r.structured["erc"].dump(), R"({"errors":-1,"warnings":-1})");
    EXPECT_EQ(r.text.find("ERC;"), std::string::npos);
    EXPECT_NE(r.text.find("  no supply rail solved: a battery or input path carries every stage's current at once, "
                          "and only power_setup_rail then power_run_ir_drop judge it\n"),
              std::string::npos);
    // A rail with nothing over capacity is still not reported as plainly clear once its results
    // are stale: the reply says that it passed before the board changed and names the tool to run
    // again.
    counts.set("callTool:power_get_results", "{\"rail\":\"V3\",\"stale\":true}");
    EXPECT_NE(status(counts).text.find("  rail V3 passed when it was last solved; the board has changed since: power_run_ir_drop\n"),
              std::string::npos);
}

// Builds valid JSON of empty arrays inside each other: a depth of 2 gives "[[]]". A depth of 30000
// is 60000 characters, deep enough to trouble a parser or destructor that recurses once per level.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Replaces one clean answer at a time with an odd one and sends the call through serve, so the
// reply is also packed and serialized. The affected check must degrade as its row says, while the
// other five members stay equal to those of a clean run.
TEST(DesignStatus, OddAnswersThroughServeLeaveTheOtherChecksIntact) {
    ScriptedHost cleanHost;
    clean(cleanHost);
    // The baseline that the untouched checks are compared with. It is a copy, because the reply it
    // is taken from is a temporary that ends with this statement.
    const json cleanStatus = BvTest::serveCall(cleanHost, "design_status")["structuredContent"];
    ASSERT_EQ(cleanStatus["done"], true);

    const std::string digits(25000, '7');
    // One odd answer with what it must do to the reply. The answer is json so that a row can hold
    // either a text for a callTool operation or an object for a structured one.
    struct Case {
        const char* what;
        const char* check;     // the member of the status that the odd answer is about
        const char* op;        // the scripted answer
        json answer;
        std::string line;      // a line of the text
        json member;           // the check's member now; null: absent
        bool done;
    };
    // Text counts too large for an int become kMany and print as "many", which still blocks.
    // Structured counts that are negative, fractional, out of range or text are not read at all,
    // and the check's member is dropped. FAIL of 3.0 is accepted because it is a whole number. An
    // unreadable board leaves the design not done, while unreadable manufacturing, signal
    // integrity or power results leave done true and, except for the two deep signal integrity
    // answers, add a line saying so.
    const Case cases[] = {
        {"a count of 25000 digits", "erc", "callTool:run_erc", "ERC: " + digits + " errors, " + digits + " warnings",
         "  many ERC error(s): run_erc\n", {{"errors", BvMcp::detail::kMany}, {"warnings", BvMcp::detail::kMany}},
         false},
        {"an 11-digit count", "erc", "callTool:run_erc", "ERC: 99999999999 errors, 0 warnings",
         "  many ERC error(s): run_erc\n", {{"errors", BvMcp::detail::kMany}, {"warnings", 0}}, false},
        {"an 11-digit link count", "routing", "callTool:score_board", "score 1 over 99999999999 links",
         "  many open connection(s): close_open_connections\n", {{"open_connections", BvMcp::detail::kMany}}, false},
        {"fails of 1e300", "manufacturing", "structured:check_manufacturing", {{"fails", 1e300}},
         "  the manufacturing counts could not be read: check_manufacturing\n", nullptr, true},
        {"fails as text", "manufacturing", "structured:check_manufacturing", {{"fails", "3"}},
         "  the manufacturing counts could not be read: check_manufacturing\n", nullptr, true},
        {"to_ask of -1", "manufacturing", "structured:check_manufacturing", {{"fails", 0}, {"to_ask", -1}},
         "  the manufacturing counts could not be read: check_manufacturing\n", nullptr, true},
        {"FAIL of 1e300", "signal_integrity", "callTool:run_hs_checks", "HS\n{\"FAIL\":1e300}",
         "  the signal integrity counts could not be read: run_hs_checks\n", nullptr, true},
        {"FAIL of 2.5", "signal_integrity", "callTool:run_hs_checks", "HS\n{\"FAIL\":2.5}",
         "  the signal integrity counts could not be read: run_hs_checks\n", nullptr, true},
        {"FAIL of 3.0", "signal_integrity", "callTool:run_hs_checks", "HS\n{\"FAIL\":3.0}",
         "  3 signal or power integrity failure(s): run_hs_checks\n", {{"FAIL", 3.0}}, false},
        {"results 30000 deep", "signal_integrity", "callTool:run_hs_checks",
         "HS\n{\"results\":" + nested(30000) + "}", "Clear:", nullptr, true},
        {"counts with a 30000-deep member", "signal_integrity", "callTool:run_hs_checks",
         "HS\n{\"FAIL\":0,\"x\":" + nested(30000) + "}", "Clear:", nullptr, true},
        {"findings 30000 deep", "board", "callTool:check_board", nested(30000), "  " + std::string(120, '[') + "\n",
         nullptr, false},
        {"a level of 1e300", "board", "callTool:check_board", R"([{"level":1e300,"rule":"R"}])",
         "  a board finding could not be read, so the board is not judged: check_board\n", nullptr, false},
        {"a level as text", "board", "callTool:check_board", R"([{"level":"high"}])",
         "  a board finding could not be read, so the board is not judged: check_board\n", nullptr, false},
        {"a finding that is no object", "board", "callTool:check_board", R"([{"level":2,"rule":"A"},7])",
         "  a board finding could not be read, so the board is not judged: check_board\n", nullptr, false},
        {"loss as text", "power", "callTool:power_get_results", R"({"rail":"VBUS","loss_w":"0.3"})",
         "  the power results of rail VBUS could not be read: power_get_results\n", nullptr, true},
        {"a track layer that is a number", "power", "callTool:power_get_results",
         R"({"rail":"VBUS","tracks_over_capacity":[{"layer":1}]})",
         "  the power results of rail VBUS could not be read: power_get_results\n", nullptr, true},
        {"power results 30000 deep", "power", "callTool:power_get_results", "{\"rail\":\"V\",\"x\":" + nested(30000) + "}",
         "  no supply rail solved: ", nullptr, true},
    };
    for (const Case& c : cases) {
        // A fresh host for each row keeps one odd answer, and the recorded calls, from reaching
        // the next row.
        ScriptedHost host;
        clean(host);
        host.set(c.op, c.answer);
        const json result = BvTest::serveCall(host, "design_status");
        const std::string text = BvTest::textOf(result);
        // An answer that cannot be understood is a finding about that check, not a failure of
        // design_status itself, so the call still succeeds.
        EXPECT_EQ(result["isError"], false) << c.what << ": " << text.substr(0, 200);
        EXPECT_NE(text.find(c.line), std::string::npos) << c.what << ": " << text.substr(0, 400);
        // The odd answers run to 25000 digits or 60000 brackets. This bound shows that they are
        // not echoed into the reply at full length.
        EXPECT_LT(text.size(), 2000u) << c.what;
        const json& status = result["structuredContent"];
        EXPECT_EQ(status["done"], c.done) << c.what;
        // value() with an empty json as its default turns a missing member into null, which is how
        // the rows write "absent".
        EXPECT_EQ(status.value(c.check, json()), c.member) << c.what;
        for (const char* other : {"erc", "board", "routing", "signal_integrity", "manufacturing", "power"}) {
            // Both sides are C strings, so one is wrapped in std::string to compare the
            // characters; a bare == would compare pointers.
            if (std::string(other) == c.check) continue;
            EXPECT_EQ(status.value(other, json()), cleanStatus[other]) << c.what << ": " << other;
        }
        EXPECT_EQ(host.callsOf("callTool").size(), 6u) << c.what;
    }
}

// intAfter finds a run of digits with the lead text directly before it and the trail text directly
// after it, and returns -1 when there is none. A number too big for the result gives kMany instead
// of overflowing.
TEST(DesignStatus, CountsAfterAWordAreReadInOnePass) {
    using BvMcp::detail::intAfter;
    using BvMcp::detail::kMany;
    struct Case {
        const char* text;
        const char* lead;
        const char* trail;
        int count;
    };
    // In "a1b 22 errors" the 1 is passed over because " error" does not follow it. An empty lead
    // accepts digits after a letter, so "R12 errors" gives 12, and a lead may end a longer word,
    // as in "moreover 7 links". Two spaces after "over" break the match. In "over 3 nets, over 4
    // links" the search goes on past the 3 and gives 4.
    const Case cases[] = {
        {"ERC: 1 error and 3 warnings", "", " error", 1},   {"ERC: 1 error and 3 warnings", "", " warning", 3},
        {"a1b 22 errors", "", " error", 22},                 {"R12 errors", "", " error", 12},
        {"errors 5", "", " error", -1},                      {"5", "", " error", -1},
        {"007 errors", "", " error", 7},                     {"2147483646 errors", "", " error", 2147483646},
        {"2147483648 errors", "", " error", kMany},          {"moreover 7 links", "over ", " link", 7},
        {"over  7 link", "over ", " link", -1},              {"over 3 nets, over 4 links", "over ", " link", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(intAfter(c.text, c.lead, c.trail), c.count) << c.text;
}

// An overlong reply keeps its beginning and end and loses its middle, with a note that counts the
// bytes left out. A reply of exactly the limit is returned as it is.
TEST(ReplyShaping, ReplyLimit) {
    using BvMcp::detail::withinReplyLimit;
    EXPECT_EQ(withinReplyLimit(std::string(100, 'a'), 100), std::string(100, 'a'));
    // At 101 bytes this is one over the limit. Half the limit is kept from each end, 50 bytes
    // each, so only the M goes. With no line breaks to move to, the cuts fall at exactly those
    // places.
    std::string odd = std::string(50, 'a') + "M" + std::string(50, 'b');
    EXPECT_EQ(withinReplyLimit(odd, 100),
              std::string(50, 'a') + "\n[... 1 bytes of per-run detail left out of this reply ...]\n\n" + std::string(50, 'b'));
    EXPECT_EQ(withinReplyLimit(std::string(200, 'x'), 100),
              std::string(50, 'x') + "\n[... 100 bytes of per-run detail left out of this reply ...]\n\n" + std::string(50, 'x'));
    // Cuts move to line ends where there are some. Byte 50 falls inside the h line, which is kept
    // to its end, making 66 bytes. The last 50 bytes begin inside the t line, so the end starts at
    // "tail", 5 bytes. Of 139 bytes that leaves 68 out.
    const std::string lines = "head\n" + std::string(60, 'h') + "\nmiddle\n" + std::string(60, 't') + "\ntail\n";
    EXPECT_EQ(withinReplyLimit(lines, 100),
              "head\n" + std::string(60, 'h') + "\n\n[... 68 bytes of per-run detail left out of this reply ...]\n\ntail\n");
    // Text with an image marker is returned whole even above the limit, since a cut could remove
    // or split the marker.
    const std::string picture = std::string(300, 'p') + "[[bv-image x]]";
    EXPECT_EQ(withinReplyLimit(picture, 100), picture);
    using BvMcp::detail::forCaptain;
    // optimize_layout has a limit of 16384 bytes. One byte more is shaped, and the reply then
    // grows, because the note is longer than the single byte it replaces. Tool names match
    // exactly: a capital letter or a trailing space misses this limit, and the text comes back at
    // its full size.
    EXPECT_EQ(forCaptain("optimize_layout", nullptr, std::string(16384, 'o')).size(), 16384u);
    EXPECT_GT(forCaptain("optimize_layout", nullptr, std::string(16385, 'o')).size(), 16385u);
    EXPECT_EQ(forCaptain("Optimize_layout", nullptr, std::string(16385, 'o')).size(), 16385u);
    EXPECT_EQ(forCaptain("optimize_layout ", nullptr, std::string(49152, 'o')).size(), 49152u);
}

// The summary counts passes and unknowns and writes out the other results with their message.
// Statuses are compared exactly, so the lowercase "pass" is not counted as passed and gets a line
// of its own. "Next:" is added only where next_action is not empty.
TEST(ReplyShaping, CheckSummary) {
    using BvMcp::detail::forCaptain;
    const std::string text =
        "HS checks on r-1\n"
        R"({"results":[{"status":"PASS","title":"a"},{"status":"FAIL","title":"Skew","message":"12 ps over","next_action":"tune"},)"
        R"({"status":"UNKNOWN"},{"status":"pass","title":"b","message":"m","next_action":""}]})";
    // Starts right after the unknown count, so each expectation supplies its own numbers and
    // shares the rest of the sentence.
    const std::string tail =
        " unknown (nothing stated to judge them against; not a pass). Arguments {\"detail\":\"full\"} give every "
        "check's inputs and assumptions.\n";
    EXPECT_EQ(forCaptain("run_hs_checks", json::object(), text),
              "HS checks on r-1\nFAIL Skew: 12 ps over Next: tune\npass b: m\n1 passed, 1" + tail);
    // A detail of "full" bypasses the summary and returns the tool's text unchanged.
    EXPECT_EQ(forCaptain("run_hs_checks", {{"detail", "full"}}, text), text);
    EXPECT_EQ(forCaptain("run_hs_checks", nullptr, "HS\n{\"results\":[{\"status\":\"PASS\"}]}"), "HS\n1 passed, 0" + tail);
    // Members of another type, and results that are no object, are read as empty.
    EXPECT_EQ(forCaptain("run_hs_checks", nullptr,
                         R"(HS
{"results":[{"status":"PASS"},{"status":3,"title":"T","message":{"m":1}},"x",{"status":"FAIL","next_action":2}]})"),
              "HS\n T: \n : \nFAIL : \n1 passed, 0" + tail);
    // Each of these lacks something the summary needs: a line after the heading, valid JSON, or a
    // results member. The text is then returned untouched, so nothing the tool said is lost.
    for (const std::string& plain : {std::string("no line break"), std::string("HS\nnot json"), std::string("HS\n{\"r\":1}")})
        EXPECT_EQ(forCaptain("run_hs_checks", nullptr, plain), plain);
    // A `detail` of another type reads as absent.
    for (const json& detail : {json(1), json(nullptr), json::array({"full"}), json({{"full", true}})})
        EXPECT_EQ(forCaptain("run_hs_checks", {{"detail", detail}}, text),
                  "HS checks on r-1\nFAIL Skew: 12 ps over Next: tune\npass b: m\n1 passed, 1" + tail);
}

// Results nested too deep to read are replaced by a note that says how to get them. The second
// call asks for full detail, which skips the parsing, so the same answer passes through whole.
TEST(ReplyShaping, DeepCheckResultsAreShapedToANote) {
    ScriptedHost host;
    const std::string deep = "HS checks on r-1\n{\"results\":" + nested(30000) + "}";
    host.set("callTool:run_hs_checks", deep);
    const std::vector<json> r = BvTest::serveCalls(host, {{"call_tool", {{"name", "run_hs_checks"}}},
                                                  {"call_tool", {{"name", "run_hs_checks"},
                                                                 {"arguments", {{"detail", "full"}}}}}});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(BvTest::textOf(r[0]), "HS checks on r-1\nThe check results nest more than 64 levels deep, so they were not read. "
                            "Arguments {\"detail\":\"full\"} give the answer as it stands.\n");
    EXPECT_EQ(r[0]["isError"], false);
    EXPECT_EQ(BvTest::textOf(r[1]), deep) << "the full answer is text and goes back as it stands";
}

// The registry tool has run before its answer is shaped: a `detail` argument that is no text is
// read as absent, never a failed call.
TEST(ReplyShaping, DetailOfAnotherTypeAfterTheToolRan) {
    // Five lines, of which the summary keeps the heading, the fab line and the line naming the
    // edited net VBUS. The POWER class and the SDA net are the two lines counted as left out.
    const std::string rules = "Rules\nfab: 2 layers\nclass POWER 0.5\nnet VBUS POWER\nnet SDA SIGNAL\n";
    const std::string summary =
        "Rules\nfab: 2 layers\nnet VBUS POWER\n(2 unchanged line(s) left out; get_layout_rules shows them all.)\n";
    // A number, null, an array and an object all give the summary, even where "full" is inside
    // them; only the plain text "full" gives all the rules.
    const std::vector<std::pair<json, std::string>> cases = {
        {5, summary},    {nullptr, summary}, {json::array({"full"}), summary}, {{{"full", true}}, summary},
        {"full", rules},
    };
    for (const auto& [detail, text] : cases) {
        SCOPED_TRACE(detail.dump());
        ScriptedHost host;
        host.set("callTool:set_layout_rules", rules);
        const json args = {{"name", "set_layout_rules"},
                           {"arguments", {{"detail", detail}, {"edits", {{{"net", "VBUS"}}}}}}};
        const BvMcp::Result r = BvMcp::callTool(host, "call_tool", args, 0, {});
        EXPECT_EQ(r.text, text);
        EXPECT_FALSE(r.isError);
        // The tool must run exactly once, whatever detail holds. The next check shows that detail
        // reaches the tool unchanged: its type matters only when the answer is shaped.
        ASSERT_EQ(host.callsOf("callTool").size(), 1u);
        EXPECT_EQ(host.callsOf("callTool")[0].args["args"]["detail"], detail);
    }
}

// For tools that change one thing but answer with everything, lines about the rest are left out
// and counted, and the note names the tool that shows them all.
TEST(ReplyShaping, LinesNaming) {
    using BvMcp::detail::forCaptain;
    const std::string text = "Rules\nfab: 2 layers\nclass POWER 0.5\nnet VBUS POWER\nnet SDA SIGNAL\nmixed Warning here\n"
                             "NOTE x\nstack-up 4\n";
    // Only the edit with a text net names something; the entry with a number for a name and the
    // bare "x" are ignored without failing. The POWER class, the SDA net and the mixed-case
    // Warning line are dropped, which makes 3, while the NOTE and stack-up lines stay.
    EXPECT_EQ(forCaptain("set_layout_rules", {{"edits", {{{"net", "VBUS"}}, {{"name", 3}}, "x"}}}, text),
              "Rules\nfab: 2 layers\nnet VBUS POWER\nNOTE x\nstack-up 4\n(3 unchanged line(s) left out; "
              "get_layout_rules shows them all.)\n");
    // An empty net name gives nothing to look for, so the text is returned whole instead of being
    // reduced to its heading.
    EXPECT_EQ(forCaptain("set_layout_rules", {{"edits", {{{"net", ""}}}}}, text), text);
    EXPECT_EQ(forCaptain("set_layout_rules", json::object(), "a\nb"), "a\nb");
    // The first two lines and the refusal stay; "h 30" and "last" are the two left out. A refusal
    // has to survive the shaping, or the caller would take the edit as done.
    EXPECT_EQ(forCaptain("edit_board_shape", json::object(), "shape\nw 40\nh 30\nREFUSED hole\nlast"),
              "shape\nw 40\nREFUSED hole\n(2 unchanged line(s) left out; read_mechanical shows the whole board.)\n");
    EXPECT_EQ(forCaptain("edit_board_shape", {{"detail", "full"}}, "shape\nw 40\nh 30"), "shape\nw 40\nh 30");
}

} // namespace

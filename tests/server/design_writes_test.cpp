// Design access, design writes with their verdict, the measured change and project tools.

#include "server/design_tools.h"
#include "server/design_tools_detail.h"
#include "server/guides.h"
#include "tests/server/scripted_host.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using BvTest::ScriptedHost;

// Calls a tool with a default wait of 1800000 ms, which is 30 minutes. The scripted waitIdle
// decides whether the wait succeeds, so tests pass a wait only when they need 0.
BvMcp::Result call(ScriptedHost& host, const std::string& tool, const json& args = json::object(),
                   int waitMs = 1800000) {
    return BvMcp::callTool(host, tool, args, waitMs, {});
}

TEST(DesignWrites, ReadDesignAndGuides) {
    struct Case {
        json pins;
        json asked;
    };
    // pins may be true for all parts or a list of part ids; both ask the host for pins, and the
    // list also fills refs. The 3 is dropped from the list because it is no text. A plain "U1" is
    // neither form and counts as no request, just like a missing argument.
    const Case cases[] = {
        {true, {{"pins", true}, {"refs", json::array()}}},
        {json::array({"U1", 3, "R3"}), {{"pins", true}, {"refs", {"U1", "R3"}}}},
        {"U1", {{"pins", false}, {"refs", json::array()}}},
        {nullptr, {{"pins", false}, {"refs", json::array()}}},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        host.set("designState", {{"components", json::array()}, {"name", "é"}});
        json args = json::object();
        // Null stands for leaving the argument out, so that the last row tests absence and not an
        // explicit null.
        if (!c.pins.is_null()) args["pins"] = c.pins;
        EXPECT_EQ(call(host, "read_design", args).text, "{\"components\":[],\"name\":\"é\"}");
        EXPECT_EQ(host.callsOf("designState").at(0).args, c.asked);
    }
    ScriptedHost host;
    EXPECT_EQ(call(host, "read_guide").text, BvMcp::guideIndex());
    EXPECT_EQ(call(host, "read_guide", {{"topic", "routing"}}).text, BvMcp::findGuide("routing")->markdown);
    BvMcp::Result r = call(host, "read_guide", {{"topic", "wiring"}});
    EXPECT_EQ(r.text, "There is no guide \"wiring\".\n" + BvMcp::guideIndex());
    EXPECT_TRUE(r.isError);
}

// Six real parts and the virtual TP1, which is left out of the counts. U1, C1, C2 and J1 are
// bound; U1 and J1 pass. J1 counts as confirmed because it has a confirmed_by member, even though
// that is null. Only the first issue has the exact severity "critical".
const json kDesign = json::parse(R"({
  "components": [
    {"id": "U1", "name": "STM32G0", "symbol": "MCU", "package": "LQFP-48", "bound": true, "passes": true},
    {"id": "R1", "name": "R_10k", "symbol": "", "package": "0603", "bound": false, "passes": false},
    {"id": "R2", "name": "R_10k", "symbol": "R", "package": "0603", "bound": false, "passes": false},
    {"id": "C1", "name": "C_100n", "package": "0402", "bound": true, "passes": false, "blocking": "no footprint"},
    {"id": "C2", "name": "C_100n", "package": "0402", "bound": true, "passes": false, "blocking": {"why": "pins"}},
    {"id": "J1", "name": "USB-C", "package": "USB_C", "bound": true, "passes": true, "confirmed_by": null},
    {"id": "TP1", "name": "TP", "virtual": true, "passes": false}
  ],
  "nets": [{"name": "GND"}, {"name": "VBUS"}],
  "issues": [{"severity": "critical", "what": "short"}, {"severity": "Critical"}, {"what": "no severity"}]
})");

// Pins the full verdict that follows an accepted write: the host's own answer merged with counts
// and lists worked out from the design as it is read back afterwards.
TEST(DesignWrites, AcceptedWriteVerdictGolden) {
    ScriptedHost host;
    // The error is dropped because the write was accepted, and the parts text is replaced by the
    // verdict's counts. The bound count clashes with nothing and stays.
    host.set("submitBom", {{"ok", true}, {"error", "stale"}, {"bound", 3}, {"parts", "host's own"}});
    host.set("designState", kDesign);
    // Only R1 shows up as a differing footprint: 0805 was asked for and 0603 is bound. U1 matches,
    // X9 is not in the design, C1 names no package, and "row" is no object.
    const json asked = json::parse(
        R"([{"id":"U1","package":"LQFP-48"},{"id":"R1","package":"0805"},{"id":"X9","package":"0402"},{"id":"C1","package":""},"row"])");
    BvMcp::Result r = call(host, "submit_bom", {{"components", asked}});
    // R1 and R2 share name, package and lack of a reason, so they form one failing group, even
    // though only R2 has a symbol. C1 and C2 differ in what blocks them and stay apart. U1 is the
    // only part that is bound and passes without confirmation. The hint in next is about rows with
    // no symbol, as R1 is.
    EXPECT_EQ(r.text,
              R"({"bound":3,"critical_issues":[{"severity":"critical","what":"short"}],"failing":[)"
              R"({"blocking":[],"ids":["R1","R2"],"name":"R_10k","package":"0603","symbol":""},)"
              R"({"blocking":"no footprint","ids":["C1"],"name":"C_100n","package":"0402","symbol":""},)"
              R"({"blocking":{"why":"pins"},"ids":["C2"],"name":"C_100n","package":"0402","symbol":""}],)"
              R"("footprint_differs":[{"asked":"0805","bound":"0603","id":"R1"}],"issues_total":3,"nets":2,)"
              R"("next":"A row with no symbol: install_part with its id. A generic R, C or L is made from Brevant's templates, a part number comes from the published library or LCSC. bind_part names one yourself.",)"
              R"("ok":true,"parts":{"bound":4,"confirmed":1,"passing":2,"total":6},"unconfirmed":["U1"]})");
    EXPECT_FALSE(r.isError);
    EXPECT_TRUE(r.structured.is_null());
    // The rows reach the host exactly as given, including the one that is no object; the verdict's
    // comparison does not filter them.
    EXPECT_EQ(host.callsOf("submitBom")[0].args, json({{"components", asked}}));
    EXPECT_EQ(host.callsOf("designState")[0].args, json({{"pins", false}, {"refs", json::array()}}));

    // An empty design: zero counts, nets 0 and no lists.
    ScriptedHost empty;
    empty.set("confirmParts", {{"ok", true}});
    EXPECT_EQ(call(empty, "confirm_parts", {{"ids", {"U1", 2}}}).text,
              R"({"nets":0,"ok":true,"parts":{"bound":0,"confirmed":0,"passing":0,"total":0}})");
    // The 2 is not a text id and is dropped before the host is asked.
    EXPECT_EQ(empty.callsOf("confirmParts")[0].args, json({"U1"}));
}

// Covers writes that do not end in a verdict: refused ones, a host that cannot write, and one
// whose library matching outlasts the wait.
TEST(DesignWrites, RefusedWritesAndWaits) {
    struct Case {
        json answer;
        std::string text;
    };
    // An answer whose refused member is a list or false is returned whole, so the rejected ids are
    // not lost. With an empty object there, or no such member, only the error text is returned.
    // The last row has no "ok" at all and still counts as refused.
    const Case cases[] = {
        {{{"ok", false}, {"refused", json::array()}}, R"({"ok":false,"refused":[]})"},
        {{{"ok", false}, {"refused", {"R1"}}, {"error", "no"}}, R"({"error":"no","ok":false,"refused":["R1"]})"},
        {{{"ok", false}, {"refused", false}, {"error", "no"}}, R"({"error":"no","ok":false,"refused":false})"},
        {{{"ok", false}, {"refused", json::object()}, {"error", "no"}}, "no"},
        {{{"error", "bad rows"}}, "bad rows"},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        host.set("reviseDesign", c.answer);
        BvMcp::Result r = call(host, "revise_design");
        EXPECT_EQ(r.text, c.text);
        EXPECT_TRUE(r.isError);
        // Nothing was written, so the design is not read back for a verdict.
        EXPECT_TRUE(host.callsOf("designState").empty());
    }
    ScriptedHost plain;
    EXPECT_EQ(call(plain, "install_part").text, "This host cannot write the design.");

    ScriptedHost slow;
    slow.set("submitNetlist", {{"ok", true}});
    // The wait ends without the host becoming idle. The write itself stands, so this is no error,
    // and the design is not read while matching could still change it.
    slow.set("waitIdle", false);
    BvMcp::Result r = call(slow, "submit_netlist");
    EXPECT_EQ(r.text, "written, and the library is still being matched. Poll is_busy, then read_design.");
    EXPECT_FALSE(r.isError);
    EXPECT_TRUE(slow.callsOf("designState").empty());
    r = call(slow, "submit_netlist", json::object(), 0);
    EXPECT_TRUE(slow.callsOf("waitIdle").size() == 1u) << "a wait of 0 reads at once";
    // rfind with position 0 matches only at the start of the text, so this checks that the reply
    // begins with the verdict, which the earlier call did not reach.
    EXPECT_EQ(r.text.rfind("{\"nets\":0", 0), 0u);
}

TEST(DesignWrites, AVerdictThatCannotBeReadStillSaysTheWriteLanded) {
    ScriptedHost host;
    host.set("submitBom", {{"ok", true}});
    // The write has already landed when reading the design fails. Reporting an error here could
    // make the client repeat a write that worked, so the reply says both things and is no error.
    host.fail("designState", "the design is being reloaded");
    BvMcp::Result r = call(host, "submit_bom");
    EXPECT_EQ(r.text, "written, but its verdict could not be read (the design is being reloaded). read_design shows "
                      "the design as it stands.");
    EXPECT_FALSE(r.isError);
    // Before the write is known to be accepted a bad answer is a failed call.
    host.set("submitBom", {{"ok", "yes"}});
    r = call(host, "submit_bom");
    EXPECT_EQ(r.text,
              R"(the answer does not say whether it was done (its "ok" is neither true nor false): {"ok":"yes"})");
    EXPECT_TRUE(r.isError);
}

// A member of a host's answer of another type is no answer for that member: the reply says what
// the host said, never the failure of a type conversion.
TEST(DesignWrites, HostAnswersOfAnotherType) {
    const std::string unsure = R"(the answer does not say whether it was done (its "ok" is neither true nor false): )";
    struct Case {
        const char* tool;
        const char* answers;
        json answer;
        std::string text;
        bool error;
    };
    // An "ok" that is not a boolean leaves the outcome unknown, and the reply says so and quotes
    // the answer; the text "true" is not taken as true. An error that is not text, or an answer
    // that is no object, is shown as JSON. The last row was accepted, so its numeric report only
    // changes how the reply looks and does not make it an error.
    const std::vector<Case> cases = {
        {"submit_netlist", "submitNetlist", {{"ok", 1}}, unsure + R"({"ok":1})", true},
        {"submit_netlist", "submitNetlist", {{"ok", false}, {"error", {3}}}, R"({"error":[3],"ok":false})", true},
        {"install_part", "installPart", "written", R"("written")", true},
        {"submit_blocks", "submitBlocks", {{"ok", false}, {"error", 7}}, R"({"error":7,"ok":false})", true},
        {"resolve_erc", "resolveErc", {{"ok", "true"}, {"error", "x"}}, unsure + R"({"error":"x","ok":"true"})", true},
        {"resolve_erc", "resolveErc", json::array(), "[]", true},
        {"edit_schematic", "editSchematic", {{"ok", true}, {"report", 1}}, R"({"ok":true,"report":1})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.answer.dump());
        ScriptedHost host;
        host.set(c.answers, c.answer);
        const BvMcp::Result r = call(host, c.tool);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.isError, c.error);
    }
}

// A component row's flag of another type is no answer for that flag: it reads false and the
// verdict names it; a row that is no object is skipped and named. The rest of the design is
// still read.
TEST(DesignWrites, VerdictFlagsOfAnotherType) {
    // parts is the expected dump of the verdict's counts; rest is the inside of the object left
    // over once the members checked elsewhere or not compared are removed.
    struct Case {
        json rows;
        std::string parts;
        std::string rest;
    };
    const std::string passing = R"({"bound":1,"confirmed":0,"passing":1,"total":1})";
    // A "virtual" of 1 reads as false, so U1 is counted as a real part. Rows without an id are
    // named by their place in the components array, and skipped rows keep their places, hence 0
    // and 2. TP1 is truly virtual and leaves the count, so its odd "passes" is not mentioned.
    const std::vector<Case> cases = {
        {json::parse(R"([{"id":"U1","virtual":1,"bound":true,"passes":true}])"), passing,
         R"("unconfirmed":["U1"],"unread":["U1: \"virtual\" is neither true nor false; read as false"])"},
        {json::parse(R"([{"id":"U1","bound":true,"passes":null}])"),
         R"({"bound":1,"confirmed":0,"passing":0,"total":1})",
         R"("unread":["U1: \"passes\" is neither true nor false; read as false"])"},
        {json::parse(R"([{"bound":"yes","passes":true,"confirmed_by":"me"}])"),
         R"({"bound":0,"confirmed":1,"passing":1,"total":1})",
         R"("unread":["components[0]: \"bound\" is neither true nor false; read as false"])"},
        {json::parse(R"(["U1",{"id":"U2","bound":true,"passes":true},7])"), passing,
         R"("unconfirmed":["U2"],"unread":["components[0] is not an object; skipped","components[2] is not an object; skipped"])"},
        {json::parse(R"([{"id":"TP1","virtual":true,"passes":[1]}])"),
         R"({"bound":0,"confirmed":0,"passing":0,"total":0})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows.dump());
        ScriptedHost host;
        host.set("submitNetlist", {{"ok", true}});
        host.set("designState", {{"components", c.rows}, {"nets", {{{"name", "GND"}}}}});
        const BvMcp::Result r = call(host, "submit_netlist");
        EXPECT_FALSE(r.isError);
        // The JSON library puts this prefix in its exception messages, so finding it would mean a
        // type error had leaked into the reply.
        EXPECT_EQ(r.text.find("json.exception"), std::string::npos);
        const json v = json::parse(r.text);
        EXPECT_EQ(v["parts"].dump(), c.parts);
        EXPECT_EQ(v["nets"], 1);
        json rest = v;
        // failing and next are removed without being compared; the golden test above covers them.
        // What remains shows whether the verdict names exactly the odd flags.
        for (const char* k : {"parts", "nets", "ok", "failing", "next"}) rest.erase(k);
        EXPECT_EQ(rest.dump(), "{" + c.rest + "}");
    }
}

// 31 critical issues and one warning give a total of 32, but only the first 30 critical ones are
// listed, in their original order, so the last one listed has n 29. The total tells the client
// that there are more.
TEST(DesignWrites, CriticalIssuesAreCappedAtThirty) {
    json issues = json::array();
    for (int i = 0; i < 31; ++i) issues.push_back({{"severity", "critical"}, {"n", i}});
    issues.push_back({{"severity", "warning"}});
    ScriptedHost host;
    host.set("bindPart", {{"ok", true}});
    host.set("designState", {{"issues", issues}});
    const json v = json::parse(call(host, "bind_part", {{"id", "U1"}}).text);
    EXPECT_EQ(v["issues_total"], 32);
    ASSERT_EQ(v["critical_issues"].size(), 30u);
    EXPECT_EQ(v["critical_issues"][29]["n"], 29);
}

// The blocks are saved before the sheets are drawn: a drawing's answer with no true or false
// "ok" says that whether the sheets were drawn could not be read, and fails nothing.
TEST(DesignWrites, SheetsAnswerOfAnotherType) {
    const std::string head =
        R"(The blocks are saved, but whether the sheets were drawn could not be read (the answer's "ok" is neither )"
        "true nor false): ";
    const std::string tail = ". Poll is_busy, then read_design shows the blocks and sheets.";
    // A missing "ok", a null one and answers that are no object are all treated alike: the
    // drawing's outcome is unknown. The second half of the reply repeats the answer, so the client
    // sees what was said.
    const std::vector<json> answers = {
        {{"ok", 1}},    {{"ok", "true"}}, {{"ok", nullptr}, {"error", "x"}},
        {{"drawn", 2}}, json::object(),   json::array({true}),
        "ok",           nullptr,
    };
    for (const json& sheets : answers) {
        SCOPED_TRACE(sheets.dump());
        ScriptedHost host;
        host.set("submitBlocks", {{"ok", true}, {"blocks", 2}});
        host.set("drawAuthoredSheets", sheets);
        const BvMcp::Result r = call(host, "submit_blocks");
        EXPECT_EQ(r.text, head + sheets.dump() + tail);
        EXPECT_FALSE(r.isError);
        // The saved blocks must not be submitted again just because the drawing's answer was
        // unclear.
        EXPECT_EQ(host.callsOf("submitBlocks").size(), 1u);
    }
}

// Covers the writes that answer in their own words instead of with the parts verdict. Answers stay
// scripted from one step to the next unless they are set again, so the order of the steps matters.
TEST(DesignWrites, OtherWrites) {
    ScriptedHost host;
    host.set("submitBlocks", {{"ok", true}, {"blocks", 2}});
    host.set("blocksStatus", "2 blocks on 2 sheets");
    // Only a build of false skips the drawing. The text "no" two steps on is not false, so the
    // sheets are drawn there and the drawing's status is added to the reply.
    EXPECT_EQ(call(host, "submit_blocks", {{"build", false}}).text, R"({"blocks":2,"ok":true})");
    EXPECT_TRUE(host.callsOf("drawAuthoredSheets").empty());
    host.set("drawAuthoredSheets", {{"ok", true}});
    EXPECT_EQ(call(host, "submit_blocks", {{"build", "no"}}).text,
              R"({"blocks":2,"ok":true,"status":"2 blocks on 2 sheets"})");
    host.queue("waitIdle", {false});
    EXPECT_EQ(call(host, "submit_blocks").text, "the sheets are still being drawn. Poll is_busy before update_pcb.");
    // Half of the work is done here: the reply is an error, but it says first that the blocks are
    // saved. Without an error text, the drawing's whole answer takes its place, as the next step
    // shows.
    host.set("drawAuthoredSheets", {{"ok", false}, {"error", "no sheet"}});
    BvMcp::Result r = call(host, "submit_blocks");
    EXPECT_EQ(r.text, "The blocks are saved but the sheets were not drawn: no sheet");
    EXPECT_TRUE(r.isError);
    host.set("drawAuthoredSheets", {{"ok", false}});
    r = call(host, "submit_blocks");
    EXPECT_EQ(r.text, R"(The blocks are saved but the sheets were not drawn: {"ok":false})");
    EXPECT_TRUE(r.isError);
    host.set("submitBlocks", {{"ok", false}, {"error", "U1 in two blocks"}});
    EXPECT_EQ(call(host, "submit_blocks").text, "U1 in two blocks");

    // An accepted edit returns the host's report, or "applied." if there is none. A refusal
    // without an error member is shown whole, because "why" is not looked for.
    host.set("editSchematic", {{"ok", true}});
    EXPECT_EQ(call(host, "edit_schematic").text, "applied.");
    host.set("editSchematic", {{"ok", true}, {"report", "moved R1"}});
    EXPECT_EQ(call(host, "edit_schematic").text, "moved R1");
    host.set("editSchematic", {{"ok", false}, {"why", "error"}});
    r = call(host, "edit_schematic");
    EXPECT_EQ(r.text, R"({"ok":false,"why":"error"})");
    EXPECT_TRUE(r.isError);

    host.set("resolveErc", {{"ok", true}, {"errors", 0}});
    EXPECT_EQ(call(host, "resolve_erc", {{"fix", {1}}}).text, R"({"errors":0,"ok":true})");
    EXPECT_EQ(host.callsOf("resolveErc")[0].args, json({{"fix", {1}}}));
    EXPECT_EQ(call(host, "save_design").text, "This host cannot write the design.");

    // The path is checked before the host is asked, so a relative one is refused without starting
    // a bind.
    r = call(host, "bind_part", {{"id", "U1"}, {"symbol_file", "lib/x.kicad_sym"}});
    EXPECT_EQ(r.text, "`symbol_file` must be an absolute path; \"lib/x.kicad_sym\" is not.");
    EXPECT_TRUE(r.isError);
    EXPECT_TRUE(host.callsOf("bindPart").empty());
}

TEST(DesignWrites, Projects) {
    struct Case {
        const char* tool;
        json args;
        std::string text;
        bool isError;
        // Names the one project operation the call should reach. handed is the argument it must
        // receive, which is an empty text when the tool has nothing to pass on.
        const char* op;  // nullptr: the host is not asked
        json handed;
    };
    // Bad arguments are refused before the host is involved. The dots and slashes in "../x", ".."
    // and "a/b" are outside the allowed characters, so a name cannot lead out of the folder. Rows
    // that reach the unscripted host get its refusal, which shows that the argument checks were
    // passed.
    const Case cases[] = {
        {"list_projects", json::object(), "This host has no projects to open.", true, "listProjects", ""},
        {"list_projects", {{"folder", "work"}}, "`folder` must be an absolute path; \"work\" is not.", true, nullptr, nullptr},
        {"open_project", json::object(), "`path` is required: the project's .prjxml, or its folder.", true, nullptr, nullptr},
        {"open_project", {{"path", "a/b.prjxml"}}, "`path` must be an absolute path; \"a/b.prjxml\" is not.", true, nullptr, nullptr},
        {"open_project", {{"path", "/p/b.prjxml"}}, "This host has no projects to open.", true, "openProject", "/p/b.prjxml"},
        {"close_project", json::object(), "This host has no projects to open.", true, "closeProject", ""},
        {"new_project", {{"folder", "/p"}, {"name", ""}}, "`folder` and `name` are both required.", true, nullptr, nullptr},
        {"new_project", {{"folder", "/p"}, {"name", "../x"}},
         "`name` may hold only letters, digits, spaces, - and _; \"../x\" was not used.", true, nullptr, nullptr},
        {"new_project", {{"folder", "/p"}, {"name", ".."}},
         "`name` may hold only letters, digits, spaces, - and _; \"..\" was not used.", true, nullptr, nullptr},
        {"new_project", {{"folder", "/p"}, {"name", "a/b"}},
         "`name` may hold only letters, digits, spaces, - and _; \"a/b\" was not used.", true, nullptr, nullptr},
        {"new_project", {{"folder", "p"}, {"name", "Motor 2"}}, "`folder` must be an absolute path; \"p\" is not.", true,
         nullptr, nullptr},
        {"new_project", {{"folder", "/p"}, {"name", "Motor_2-b x"}}, "This host has no projects to open.", true,
         "newProject", {{"folder", "/p"}, {"name", "Motor_2-b x"}}},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        BvMcp::Result r = call(host, c.tool, c.args);
        EXPECT_EQ(r.text, c.text) << c.tool << c.args.dump();
        EXPECT_EQ(r.isError, c.isError);
        // Looks at all four operations, so a call that reaches the wrong one fails as well as one
        // that reaches none.
        for (const char* op : {"listProjects", "openProject", "closeProject", "newProject"}) {
            const auto calls = host.callsOf(op);
            if (c.op && std::string(op) == c.op) {
                ASSERT_EQ(calls.size(), 1u) << c.tool;
                EXPECT_EQ(calls[0].args, c.handed);
            } else {
                EXPECT_TRUE(calls.empty()) << c.tool << " asked " << op;
            }
        }
    }
    ScriptedHost host;
    host.set("openProject", {{"ok", true}, {"project", "/p/b.prjxml"}});
    // The path may be the project's folder as well as its file; the host's answer is returned as
    // JSON.
    EXPECT_EQ(call(host, "open_project", {{"path", "/p"}}).text, R"({"ok":true,"project":"/p/b.prjxml"})");
}

TEST(DesignChange, Golden) {
    using BvMcp::detail::describeChange;
    const std::string head = "\n--- Measured by Brevant, not Halvek's own account ---\n";
    // A null design before the change is read as an empty one, so comparing it with an empty
    // object finds no difference.
    EXPECT_EQ(describeChange(nullptr, json::object()), head + "The parts and the nets are exactly as they were.\n");
    // C1 appears twice and the later row counts, so its old name is not reported as a change. The
    // 7 among the components is skipped, since it is no object.
    const json before = json::parse(R"({
      "components": [{"id":"C1","name":"old"},{"id":"C1","name":"C","value":10,"lcsc":"C42"},
                     {"id":"R1","name":"R_1k","value":"1k"},{"id":"U1","name":"A","package":"SOIC"},
                     {"id":"J1","name":"J"}, 7],
      "nets": [{"name":"N1","pins":["U1.1","U1.2"]},{"name":"N2","pins":["A","B"]},{"name":"GONE","pins":[]}]})");
    // The value of C1 goes from the number 10 to the text "10", which compares as equal. R9 has
    // the name and value of R1, but parts are matched by id, so this is one removal and one
    // addition. N2 holds the same set of pins in another order with a repeat, and is unchanged.
    const json after = json::parse(R"({
      "components": [{"id":"C1","name":"C","value":"10"},{"id":"R9","name":"R_1k","value":"1k","package":"0603"},
                     {"id":"U1","name":"B","package":"QFN"},{"id":"J1","name":"J","confirmed_by":null},
                     {"id":"R10","name":"R"},{"id":"R2","name":"R"}],
      "nets": [{"name":"N1","pins":["U1.1","U1.3"]},{"name":"N2","pins":["B","A","A"]},{"name":"N3","pins":["U1.1","U1.1",7]}]})");
    // Added and changed parts come first, sorted by id as text, so R10 precedes R2; removed parts
    // follow, then nets. U1 takes two lines but counts as one changed part. A null confirmed_by
    // differs from a missing one. N3 has one pin, because its repeat and the 7 do not count.
    EXPECT_EQ(describeChange(before, after),
              head +
                  "Parts: 3 added, 3 changed, 1 removed. Nets: 1 added, 1 changed, 1 removed.\n"
                  "~ C1 lcsc: \"C42\" -> \"\"\n"
                  "~ J1 confirmed_by: \"\" -> \"null\"\n"
                  "+ R10 R  \n"
                  "+ R2 R  \n"
                  "+ R9 R_1k 1k 0603\n"
                  "~ U1 name: \"A\" -> \"B\"\n"
                  "~ U1 package: \"SOIC\" -> \"QFN\"\n"
                  "- R1 R_1k\n"
                  "~ net N1: +U1.3 -U1.2\n"
                  "+ net N3 (1 pins)\n"
                  "- net GONE\n");
}

// The list stops at 60 lines, and a last line says how many more there are. At exactly 60 nothing
// is left out, so that line must not appear.
TEST(DesignChange, SixtyLinesAndTheRest) {
    for (int n : {60, 61}) {
        json after = {{"components", json::array()}};
        for (int i = 0; i < n; ++i) after["components"].push_back({{"id", "P" + std::to_string(100 + i)}});
        const std::string text = BvMcp::detail::describeChange(json::object(), after);
        const auto lines = std::count(text.begin(), text.end(), '\n');
        // The heading begins with a line break and ends with one, and the line of totals adds a
        // third; these 3 come on top of the 60 listed lines.
        EXPECT_EQ(lines, 3 + 60 + (n > 60 ? 1 : 0));
        EXPECT_EQ(text.find("... and 1 more; read_design has them all.\n") != std::string::npos, n == 61);
        // The totals cover all the parts, including the one that was not listed.
        EXPECT_NE(text.find("Parts: " + std::to_string(n) + " added"), std::string::npos);
    }
}

} // namespace

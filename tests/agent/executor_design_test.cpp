// The design graph, check and schematic edit tools of the executor.
#include "agent/executor.h"
#include "design/contract_texts.h"
#include "design/contracts.h"
#include "design/design_texts.h"
#include "design/power_analysis.h"
#include "executor_fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using AgentTest::EchoContext;
using AIAgent::Json;
using AIAgent::makeExecutor;

// Fixture for tests that call a tool by name and compare its reply text. gtest builds a new
// fixture for each test, so a test may null callbacks, reset pointers or fill the design without
// affecting the next one.
class ExecutorDesign : public ::testing::Test {
protected:
    // The executor is made anew on every call, so a change to f.ctx between two calls, such as a
    // reset host or checks pointer, is seen by the second.
    std::string run(const std::string& name, const Json& args = Json::object()) { return makeExecutor(f.ctx)(name, args); }

    // Declared before f, so it is constructed first and destroyed last, and outlives the context.
    AgentTest::TempHome home;
    EchoContext f;
};

// The parameters take source before why, but the returned aggregate is filled with why before
// source. Both are strings, so a mix-up would still compile. The message is derived from the
// subject: "C2" gives "msg C2".
AIGraph::Finding finding(const std::string& code, const std::string& severity, const std::string& subject,
                         const std::string& source = "structural", const std::string& why = "")
{
    return {code, severity, subject, "msg " + subject, why, source};
}

TEST_F(ExecutorDesign, GetFindingsCountsGroupsAndCaps)
{
    // With no findings the reply still carries the zero counts, plus a caution against reading
    // them as proof.
    EXPECT_EQ(run("get_findings"),
              "0 finding(s) on this board: 0 error, 0 warning, 0 info.\nNothing was found. Note this is what Brevant's "
              "checks cover, not a proof the board is correct.");

    // A reference into the live design, so each later push, insert or assignment changes what the
    // next call reports.
    auto& findings = f.design->findings;
    // Ten findings of one code exceed the eight lines a group shows, which forces the "and 2 more"
    // line.
    for (int i = 1; i <= 10; ++i) findings.push_back(finding("FLOATING_PIN", "error", "U1:" + std::to_string(i)));
    findings.push_back(finding("RATING", "warning", "C1", "contract", "datasheet says 16 V"));
    findings.push_back(finding("ODD", "Error", "X1"));  // not exactly "error": counts as info
    // Index 3 puts C2 between U1:3 and U1:4. This shows that groups gather by code even when their
    // findings are not adjacent, and it makes C2, not C1, the first RATING finding. C2 has no why,
    // so C1's "datasheet says 16 V" must not appear.
    findings.insert(findings.begin() + 3, finding("RATING", "warning", "C2", "contract"));

    std::string expected = "13 finding(s) on this board: 10 error, 2 warning, 1 info.\n"
                           "\n[error] FLOATING_PIN x10\n";
    for (int i = 1; i <= 8; ++i) expected += "  U1:" + std::to_string(i) + " - msg U1:" + std::to_string(i) + "\n";
    expected += "  ... and 2 more, same code\n";
    // The group's first finding (C2) gives the severity, the contract note and the why.
    expected += "\n[warning] RATING x2  (from the part's contract — severity already capped by how well that is "
                "established)\n  C2 - msg C2\n  C1 - msg C1\n";
    // A group of one gets no "x1", and the heading keeps the severity as written although the
    // totals count it as info.
    expected += "\n[Error] ODD\n  X1 - msg X1\n";
    EXPECT_EQ(run("get_findings"), expected);

    // The filter narrows the groups listed, not the totals in the first line, which stay at 13.
    EXPECT_EQ(run("get_findings", {{"severity", "warning"}, {"code", "RATING"}}),
              "13 finding(s) on this board: 10 error, 2 warning, 1 info.\n\n[warning] RATING x2  (from the part's "
              "contract — severity already capped by how well that is established)\n  C2 - msg C2\n  C1 - msg C1\n");
    // Both filters must hold for the same finding: errors exist and RATING findings exist, but no
    // RATING error does.
    EXPECT_EQ(run("get_findings", {{"severity", "error"}, {"code", "RATING"}}),
              "13 finding(s) on this board: 10 error, 2 warning, 1 info.\nNone match that filter.");
    findings = {finding("LONE", "info", "R9", "structural", "it hangs")};
    EXPECT_EQ(run("get_findings"), "1 finding(s) on this board: 0 error, 0 warning, 1 info.\n\n[info] LONE\n  R9 - msg R9\n"
                                   "  why: it hangs\n");
}

// The expected texts come from calling the AIGraph functions directly, so this test pins the
// arguments and size limits that the tools pass on, not the wording of the reports.
TEST_F(ExecutorDesign, DesignReadsPassTheirArguments)
{
    // A chain R1 - N1 - R2 - N2 - R3 - N3 - R4, so the number of hops shows.
    AIGraph::Design& d = *f.design;
    for (int i = 1; i <= 4; ++i) {
        AIGraph::Component c;
        c.ref = "R" + std::to_string(i);
        c.value = "1k";
        // The outer ends of the chain, pin 1 of R1 and pin 2 of R4, get an empty net name. R2, for
        // example, has pin 1 on N1 and pin 2 on N2.
        c.pins = {{"1", "1", "passive", i > 1 ? "N" + std::to_string(i - 1) : ""},
                  {"2", "2", "passive", i < 4 ? "N" + std::to_string(i) : ""}};
        d.components.push_back(c);
    }
    for (int i = 1; i <= 3; ++i) {
        AIGraph::Net n;
        n.name = "N" + std::to_string(i);
        // Must mirror the nets given to the component pins above: N1 holds R1:2 and R2:1.
        n.pins = {"R" + std::to_string(i) + ":2", "R" + std::to_string(i + 1) + ":1"};
        d.nets[n.name] = n;
    }
    // Each pair is the value sent and the hops that must be used. A missing value means 2, and
    // numbers are clamped to 1..3, so 0 and -4 become 1 while 7 and 2147483647 become 3.
    const std::vector<std::pair<Json, int>> hops = {{Json(), 2},  {Json(0), 1}, {Json(1), 1},  {Json(2), 2},
                                                    {Json(3), 3}, {Json(7), 3}, {Json(-4), 1}, {Json(2147483647), 3}};
    for (const auto& [value, used] : hops) {
        Json args = {{"selector", "R1"}};
        // A null entry stands for leaving the argument out altogether.
        if (!value.is_null()) args["hops"] = value;
        EXPECT_EQ(run("get_focus", args), AIGraph::focusContext(d, "R1", used, 8000)) << value;
    }
    // A number outside the int range is refused, not clamped, unlike the largest int in the table
    // above.
    EXPECT_EQ(run("get_focus", {{"selector", "R1"}, {"hops", 1e300}}),
              "Refused: hops must be a number from -2147483648 to 2147483647.");
    // Guards the loop: if one and three hops gave the same text, a wrong clamp would pass
    // unnoticed.
    EXPECT_NE(AIGraph::focusContext(d, "R1", 1, 8000), AIGraph::focusContext(d, "R1", 3, 8000));
    EXPECT_EQ(run("get_focus"), "error: selector is required");
    EXPECT_EQ(run("search_design", {{"query", ""}}), "error: query is required");
    EXPECT_EQ(run("search_design", {{"query", "N2"}}), AIGraph::searchDesign(d, "N2", 4000));
    EXPECT_EQ(run("list_blocks"), AIGraph::blockList(d, 4000));
    EXPECT_EQ(run("check_component", {{"refdes", "R2"}}),
              AIGraph::checkComponent(d, *AIGraph::ContractStore::shared(), "R2"));
}

// The order of the steps matters here, as each one removes a source and checks what the tool falls
// back to: the live callback, then the stored report, then a plain statement that there is none.
TEST_F(ExecutorDesign, DrcAndErcReports)
{
    EXPECT_EQ(run("run_drc"), "DRC clean: no violations were reported.");
    f.checks->drc = {"clearance U1", "short N1"};
    // The stale flag is set before the live run to show that a live result carries no stale note.
    f.checks->isStale = true;
    EXPECT_EQ(run("run_drc"), "runDrc\n\nRun now on the open board, its unsaved changes included.");
    // Without the callback the stored violations are listed, and now the stale note follows them.
    f.board().runDrc = nullptr;
    EXPECT_EQ(run("run_drc"), "clearance U1\nshort N1\n\nNOTE: computed before the latest edit (moved R1).");
    f.ctx.checks.reset();
    EXPECT_EQ(run("run_drc"), "No DRC report is available here.");

    EXPECT_EQ(run("run_erc", {{"x", 1}}), "ercAction run_erc {\"x\":1}");
    EXPECT_EQ(run("propose_erc_fix", {{"x", 1}}), "ercAction propose_erc_fix {\"x\":1}");
    // Arguments that are not an object come back as an empty object.
    EXPECT_EQ(run("propose_erc_exclusion", Json::array()), "ercAction propose_erc_exclusion {}");
    // The checks pointer is still reset from above, so run_erc has no stored report to fall back
    // on either.
    f.ctx.ercAction = nullptr;
    EXPECT_EQ(run("run_erc"), "No ERC report is available here.");
    EXPECT_EQ(run("propose_erc_fix"), "The ERC cannot be acted on here.");
    // Resetting the context's pointer left the fixture's own one intact, so the report can be put
    // back. It holds two DRC violations, yet the ERC reply is clean, because the two lists are
    // read separately.
    f.ctx.checks = f.checks;
    EXPECT_EQ(run("run_erc"), "ERC clean: no issues were reported.\nNOTE: computed before the latest edit (moved R1).");
}

TEST_F(ExecutorDesign, PcbSync)
{
    AIGraph::Design& d = *f.design;
    EXPECT_EQ(run("check_pcb_sync"), "PCB sync report (read-only)\n  footprints on PCB: 0\n  schematic parts placed: 0, "
                                     "not placed: 0\n  pads: 0, without a net: 0\nVERDICT: no layout at all — the "
                                     "schematic has never been pushed to a PCB.\n");
    // U15 is excluded and U16 is off the board, so neither counts as placed or missing. With U1
    // placed, 16 - 2 - 1 leaves 13 parts not placed.
    for (int i = 1; i <= 16; ++i) {
        AIGraph::Component c;
        c.ref = "U" + std::to_string(i);
        c.excluded = i == 15;
        c.offBoard = i == 16;
        d.components.push_back(c);
    }
    AIGraph::Footprint placed;
    placed.ref = "U1";
    // Pads 1 to 5 get no net and pads 6 to 10 get "N", exactly half of each.
    for (int i = 0; i < 10; ++i) placed.pads.push_back({std::to_string(i + 1), i < 5 ? "" : "N"});
    d.footprints.push_back(placed);
    // U2..U14 are missing: thirteen, twelve named. Five of ten pads bare is not "most".
    EXPECT_EQ(run("check_pcb_sync"),
              "PCB sync report (read-only)\n  footprints on PCB: 1\n  schematic parts placed: 1, not placed: 13\n"
              "  pads: 10, without a net: 5\n  not placed: U2, U3, U4, U5, U6, U7, U8, U9, U10, U11, U12, U13, +1 more\n"
              "VERDICT: schematic and PCB disagree on 13 part(s).\n");
    // A sixth bare pad out of ten tips the count over half. Only U1 is kept, so no missing part
    // can decide the verdict instead.
    d.footprints[0].pads[5].net.clear();
    d.components.resize(1);
    EXPECT_EQ(run("check_pcb_sync"), "PCB sync report (read-only)\n  footprints on PCB: 1\n  schematic parts placed: 1, "
                                     "not placed: 0\n  pads: 10, without a net: 6\nVERDICT: most pads carry no net — "
                                     "the PCB netlist is stale.\n");
    for (auto& pad : d.footprints[0].pads) pad.net = "N";
    // Compares just the text from the last "VERDICT" to the end. The tool is called twice, once
    // for the text and once for the position, which relies on both replies being equal.
    EXPECT_EQ(run("check_pcb_sync").substr(run("check_pcb_sync").rfind("VERDICT")), "VERDICT: schematic and PCB agree.\n");
}

TEST_F(ExecutorDesign, ProposeAction)
{
    EXPECT_EQ(run("propose_action", {{"action", "update_schematic_to_pcb"}, {"reason", "sync"}}),
              "Proposal shown to the user as a confirmation button. It has NOT run. Do not claim the design was "
              "changed — tell the user what the button will do and why.");
    // The fake host records each offer as the action and the reason joined by a bar.
    EXPECT_EQ(f.echo->taken(), std::vector<std::string>{"offerAction update_schematic_to_pcb|sync"});
    // Action names are matched exactly, so a difference in case alone is refused.
    EXPECT_EQ(run("propose_action", {{"action", "Update_Schematic_To_Pcb"}}),
              "Refused: \"Update_Schematic_To_Pcb\" is not an action you may propose.");
    // With no host to show a button, even the name accepted above gets the same refusal.
    f.ctx.host.reset();
    EXPECT_EQ(run("propose_action", {{"action", "update_schematic_to_pcb"}}),
              "Refused: \"update_schematic_to_pcb\" is not an action you may propose.");
}

TEST_F(ExecutorDesign, SchematicEditsAreTriedAndOffered)
{
    AIGraph::Component r1;
    r1.ref = "R1";
    r1.value = "1k";
    f.design->components.push_back(r1);
    // The extra brace level makes "edits" a JSON array holding one object.
    const Json edits = {{"edits", {{{"kind", "set_value"}, {"ref", "R1"}, {"value", "10k"}}}}, {"reason", "divider"}};
    EXPECT_EQ(run("apply_edit", edits),
              "Shown to the user as a confirmation card. NOTHING HAS CHANGED yet and will not until they click Apply.\n"
              "ALLOWED, BUT IT FIXES NOTHING the checker can see.\n  offered: set R1 to 10k\nTell the user what the "
              "card will do and why. Do not claim the design was modified.");
    // The host receives the verdict, the reason and the edits as JSON. Taking the record also
    // empties it, which the later check for no offers depends on.
    EXPECT_EQ(f.echo->taken(), std::vector<std::string>{"offerEdits ALLOWED, BUT IT FIXES NOTHING the checker can "
                                                        "see.|divider " + edits["edits"].dump()});
    EXPECT_EQ(run("preview_edit", edits), "ALLOWED, BUT IT FIXES NOTHING the checker can see.\n  tried: set R1 to 10k\n");
    // Neither offering nor previewing the edit may alter the design, so the value is still 1k.
    EXPECT_EQ(f.design->components[0].value, "1k");

    // R7 is not in the design, so the edit is refused.
    const Json missing = {{"edits", {{{"kind", "set_value"}, {"ref", "R7"}, {"value", "1"}}}}};
    // A search for the text at position 0 only, so this tests how the reply begins.
    EXPECT_EQ(run("apply_edit", missing).rfind("Refused: REFUSED: set R7 to 1", 0), 0u);
    EXPECT_NE(run("apply_edit", missing).find("\nThis change introduces a new error, so it was not offered"),
              std::string::npos);
    // Covers the preview as well as the two refused edits: none of them may reach the host.
    EXPECT_TRUE(f.echo->taken().empty());
    EXPECT_EQ(run("apply_edit", {{"edits", {{{"ref", "R1"}}}}}), "error: each edit needs a `kind`");
    EXPECT_EQ(run("preview_edit", {{"edits", {{{"ref", "R1"}}}}}), "error: each edit needs a `kind`");
    f.ctx.host.reset();
    EXPECT_EQ(run("apply_edit", edits),
              "Nothing here can show the user a confirmation, so this change cannot be offered. Say so.");
}

TEST_F(ExecutorDesign, ContractAndPowerFromTheDraftWithoutADesign)
{
    const AIGraph::ContractStore& store = *AIGraph::ContractStore::shared();
    // With no design, both tools have to work from the draft.
    f.ctx.design.reset();
    AIAgent::DraftPart u3;
    u3.reference = "U3";
    u3.name = "regulator";
    u3.librarySymbol = "Regulator_Linear:AMS1117-3.3";
    f.draft->bom = {u3};
    // The selector is matched to the draft's reference regardless of case, and the part's library
    // symbol is then used for the lookup.
    EXPECT_EQ(run("get_contract", {{"selector", "u3"}}), AIGraph::describeContractForPart(store, u3.librarySymbol));
    // Without a library symbol the part's name is used instead, and a selector that matches no
    // draft part is looked up as it stands.
    f.draft->bom[0].librarySymbol.clear();
    EXPECT_EQ(run("get_contract", {{"selector", "u3"}}), AIGraph::describeContractForPart(store, "regulator"));
    EXPECT_EQ(run("get_contract", {{"selector", "U9"}}), AIGraph::describeContractForPart(store, "U9"));
    EXPECT_EQ(run("get_contract"), "error: selector is required");

    EXPECT_EQ(run("check_power"), "This draft cannot be turned into a power tree here, so no rail was checked. Say "
                                  "so rather than judging a rail from memory.");
    // The fake's power text is put before the refdes, so the reply shows that the argument was
    // passed on.
    f.draft->power = "tree of ";
    EXPECT_EQ(run("check_power", {{"refdes", "U3"}}), "tree of U3");
    f.draft->content = false;
    EXPECT_EQ(run("check_power"),
              "No board and no draft to build a power tree from. Say so rather than judging a rail from memory.");
}

TEST_F(ExecutorDesign, PowerOnTheDesignTakesTheDraftsRails)
{
    const AIGraph::ContractStore& store = *AIGraph::ContractStore::shared();
    AIGraph::Design& d = *f.design;
    AIGraph::Net rail;
    rail.name = "+5V";
    rail.kind = AIGraph::kNetSupply;
    rail.pins = {"U1:1"};
    d.nets[rail.name] = rail;
    AIGraph::Component u1;
    u1.ref = "U1";
    u1.pins = {{"1", "VIN", "power_in", "+5V"}};
    d.components.push_back(u1);
    // Baseline with no rails in the draft: the report is built from the design alone.
    EXPECT_EQ(run("check_power"), AIGraph::describePowerReport(AIGraph::analysePower(d, store, ""), 60));

    f.draft->rails = {{"+5V", 4.75, 5.25, "5 V rail", "draft"}};
    // The expected report is built from a copy, so that d keeps its own empty railFacts for the
    // last check.
    AIGraph::Design withRails = d;
    withRails.railFacts = f.draft->rails;
    const std::string expected = AIGraph::describePowerReport(AIGraph::analysePower(withRails, store, ""), 60);
    EXPECT_EQ(run("check_power"), expected);
    // Shows that the 4.75 to 5.25 V rail does change the report; otherwise the match above would
    // prove nothing.
    EXPECT_NE(expected, AIGraph::describePowerReport(AIGraph::analysePower(d, store, ""), 60));
    EXPECT_TRUE(d.railFacts.empty());  // the design itself is not changed
}

} // namespace

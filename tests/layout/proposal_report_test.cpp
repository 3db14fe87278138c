/*
 * Fills a layout proposal by hand, without running any layout, and checks the text that describe
 * makes of it in its brief and full forms. One shared proposal has its sections filled, with
 * several lists one entry longer than a cap, so that the cut and the count of what is left out
 * both show. Golden files hold the complete texts, and the direct checks pin the caps, the effect
 * of the stages run and the shortening of long lines.
 */
#include "layout/pcb_layout.h"

#include <gtest/gtest.h>

#include "layout/copper_fixture.h"
#include "support/golden.h"

using namespace AIPcbLayout;
using AIBoardDefinition::Severity;
using AIPcbMetrics::Board;

namespace {

// Counts from 1, so the last number shown in a capped list equals the cap: N8 followed by +33 more
// means 8 of 41.
std::vector<std::string> numbered(const std::string& stem, int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) out.push_back(stem + std::to_string(i));
    return out;
}

// Leaves the subject empty, since these tests look at level, code, text and fix.
AIBoardDefinition::Finding finding(Severity level, std::string code, std::string text, std::string fix = {}) {
    AIBoardDefinition::Finding f;
    f.level = level;
    f.code = std::move(code);
    f.text = std::move(text);
    f.fix = std::move(fix);
    return f;
}

// A proposal with every section filled.
Proposal full() {
    Proposal p;
    p.summary = "Ran place, planes, vias, route, stitch.";
    p.stagesRun = kStagesAll;
    p.board = CopperFixture::board();
    CopperFixture::addPad(p.board, "U1", "A", 10, 10);
    CopperFixture::addPad(p.board, "U2", "A", 10.5, 10);
    p.clearedFresh.traces.resize(3);
    p.clearedFresh.vias.resize(1);
    p.clearedFresh.nets = {"A", "B"};
    p.keptParts = {"J1", "U7"};
    p.keptTracks = 2;
    p.keptZones = 1;
    // Five reasons against the four that the brief form shows.
    p.refusals = numbered("reason ", 5);
    p.placement.before.overlaps = 3;
    p.placement.before.outside = 2;
    p.placement.overflowBefore = 1.25;
    p.placement.overflowAfter = 0.04;
    p.placement.parked = numbered("R", 13);
    p.placement.notes = {"J2: 4 part(s) laid as a 2 x 2 grid"};
    p.placement.decoupling = numbered("C", 7);
    p.placement.summary = "placed 12 part(s)";
    p.tabs = "J3 would stand better on a tab";
    p.grow = "2 mm wider";
    p.strandedTakenUp.traces.resize(4);
    p.strandedTakenUp.trackMm = 12.6;
    p.strandedTakenUp.nets = numbered("N", 41);
    p.planes.summary = "1 pour planned";
    p.vias.unservedPads = numbered("U9.", 11);
    p.pairs.laid = {"USB_P / USB_N: laid again as a pair, 40 % -> 90 % side by side, skew 0.30 -> 0.10 mm"};
    p.pairs.notLaid = numbered("pair ", 5);
    for (const std::string& line : numbered("S", 31)) p.routing.unrouted.push_back({line, line});
    p.circuit.blocks.resize(2);
    AIPcbRoles::Constraint hard, soft;
    hard.id = "b1:no_via";
    hard.level = 2;
    soft.id = "b1:pads_close";
    soft.level = 1;
    p.circuit.constraints = {hard, soft};
    p.circuit.questions.resize(1);
    // The ids are matched against the constraints above. The first three entries have a partner
    // there, two of them the same one, while gone and b2:edge have none.
    p.roleChecks = {{"b1:no_via", true, false, 1, ""},
                    {"b1:pads_close", true, false, 3, ""},
                    {"b1:pads_close", true, true, 1, ""},
                    {"gone", true, false, 0, ""},
                    {"b2:edge", false, false, 0, ""}};
    p.checks.push_back(finding(Severity::Note, "note: quiet", "never listed"));
    // Multiples of 3 are blockers, which gives 13 blockers and 28 warnings. Even numbers carry a
    // fix, so both levels occur with and without one.
    for (int i = 1; i <= 41; ++i)
        p.checks.push_back(finding(i % 3 == 0 ? Severity::Blocker : Severity::Warning, "check: " + std::to_string(i),
                                   "finding " + std::to_string(i), i % 2 == 0 ? "fix " + std::to_string(i) : ""));
    return p;
}

TEST(ProposalReport, BriefAndFullForms) {
    const Proposal p = full();
    BvTest::expectGolden("layout/golden/proposal_brief.txt", describe(p, true));
    BvTest::expectGolden("layout/golden/proposal_full.txt", describe(p, false));
}

TEST(ProposalReport, SectionsAndTheirCaps) {
    // An empty proposal leaves just the line break after its empty summary, with no headings for
    // sections that hold nothing.
    EXPECT_EQ(describe(Proposal{}, true), "\n");

    Proposal p = full();
    const std::string brief = describe(p, true), whole = describe(p, false);
    EXPECT_NE(brief.find("PLACEMENT REFUSED \u2014 5 reason(s), the first: reason 1\n  also: reason 2\n  also: reason "
                         "3\n  also: reason 4\n"),
              std::string::npos);
    EXPECT_EQ(brief.find("reason 5"), std::string::npos);
    // The line break straight after R12 matters: the thirteenth part is dropped here without a
    // count of the rest.
    EXPECT_NE(brief.find("  NOT PLACED: R1, R2, R3, R4, R5, R6, R7, R8, R9, R10, R11, R12\n"), std::string::npos);
    // The full form has caps too, only wider: 40 of the 41 nets here, against 8 in the brief form.
    EXPECT_NE(whole.find(", N40 +1 more\n"), std::string::npos);
    EXPECT_NE(brief.find(", N8 +33 more\n"), std::string::npos);
    // Six of the 31 lines are shown, which leaves 25. The full form below stops at 30 and leaves
    // 1.
    EXPECT_NE(brief.find("  UNROUTED S6\n  \u2026 and 25 more\n"), std::string::npos);
    EXPECT_NE(whole.find("  UNROUTED S30\n  \u2026 and 1 more\n"), std::string::npos);
    EXPECT_NE(brief.find("  PAIR NOT LAID pair 4\n  \u2026 and 1 more pair(s) not laid as pairs\n"), std::string::npos);
    // Pairs not laid have no cap in the full form, so all five are listed and there is no
    // remainder line.
    EXPECT_EQ(whole.find("more pair(s) not laid"), std::string::npos);

    // The sentence on skipped routing joins the refusal line instead of opening a section of its
    // own.
    p.notRouted = true;
    EXPECT_NE(describe(p, true).find("the first: reason 1. Not routed: no copper was laid on a placement that fails "
                                     "its own check; fix that first and lay out again\n"),
              std::string::npos);

    // Without the place stage: no placement lines even when their fields are filled.
    p.stagesRun = kStageRoute;
    const std::string routeOnly = describe(p, true);
    for (const char* gone : {"PLACEMENT:", "TABS", "GROW", "TAKEN UP", "decoupling", "PLANES", "UNSERVED"})
        EXPECT_EQ(routeOnly.find(gone), std::string::npos) << gone;

    Proposal notes;
    notes.checks = {finding(Severity::Note, "note: a", "a"), finding(Severity::Note, "note: b", "b")};
    // Notes are neither listed nor counted, yet their presence still brings up the heading with
    // zero counts. The leading line break is the empty summary.
    EXPECT_EQ(describe(notes, false), "\nCHECKS: 0 blocker(s), 0 warning(s)\n");
}

TEST(ProposalReport, BriefPairLinesAreCutOnCharacterBoundaries) {
    const std::string twoByte = "\xC3\xA9"; // é
    struct Case {
        std::string line;
        std::string shown;
    };
    // The limit is 220 bytes, not characters. A longer line keeps at most 217 bytes, so that the
    // three dots bring it back to 220. In the last case 215 + 2 = 217 ends right after the
    // two-byte character, which therefore stays whole.
    const std::vector<Case> cases = {
        {std::string(220, 'x'), std::string(220, 'x')},
        {std::string(221, 'x'), std::string(217, 'x') + "..."},
        // Byte 217 falls inside a two-byte character: the cut steps back before it.
        {std::string(216, 'x') + twoByte + "yyyy", std::string(216, 'x') + "..."},
        {std::string(215, 'x') + twoByte + "yyyy", std::string(215, 'x') + twoByte + "..."},
    };
    for (const Case& c : cases) {
        Proposal p;
        p.pairs.notLaid = {c.line};
        EXPECT_EQ(describe(p, true), "\n  PAIR NOT LAID " + c.shown + "\n") << c.line.size();
        // The full form prints the same line uncut, whatever its length.
        EXPECT_EQ(describe(p, false), "\n  PAIR NOT LAID " + c.line + "\n");
    }
}

} // namespace

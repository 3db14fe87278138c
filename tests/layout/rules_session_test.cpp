/*
 * Tests the rules session, the proposal slot and the check report of the layout tools. JSON edits
 * are parsed first, then a session checks them against a board, stores them as text, and writes
 * them into a note body that another session can adopt. The session holds each edit twice, parsed
 * in edits and as JSON in storedEdits, and the tests hold the two lists to the same length. The
 * check report remembers the last lines given under a key, so its tests depend on the order of
 * their calls and use keys of their own. The last test drives the process-wide session and slot
 * from several threads, and clears them before and after.
 */
#include "layout/layout_tools.h"

#include <gtest/gtest.h>

#include <thread>

#include "layout/copper_fixture.h"
#include "support/builders.h"
#include "support/rng.h"

using nlohmann::json;

namespace {

const std::string kStated = "Board layout rules the captain stated:\nedits: ";

AIPcbMetrics::Board twoLayers() {
    AIPcbMetrics::Board b = CopperFixture::board();
    CopperFixture::addPad(b, "R1", "VCC", 10, 10);
    CopperFixture::addPad(b, "R2", "GND", 20, 10);
    return b;
}

// Takes one edit object or an array of them. The check on the error does not stop the test, so a
// failed parse shows up here and again in whatever follows.
std::vector<AIPcbRules::Edit> edits(const json& j) {
    std::string error;
    auto out = AILayoutTool::parseRuleEdits(j, error);
    EXPECT_EQ(error, "");
    return out;
}

const json kClass = {{"action", "set_class"}, {"name", "Power"}, {"track_mm", 0.5}, {"clearance_mm", 0.3},
                     {"via_mm", 0.8}, {"drill_mm", 0.4}};

TEST(RulesSession, FreshSessionAndStoredOrder) {
    AILayoutTool::RulesSession s;
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.statedBody(), kStated + "[]");
    const AIPcbMetrics::Board b = twoLayers();
    EXPECT_EQ(s.add(b, {}, {}, edits(kClass)), "");
    EXPECT_EQ(s.add(b, {}, {}, edits({{"action", "set_layer"}, {"layer", "B.Cu"}, {"role", "signal"}, {"why", "pcb"}})), "");
    EXPECT_FALSE(s.empty());
    // The JSON library sorts object keys, so the stored text does not follow the order the edit
    // was written in. B.Cu is stored as layer 31. Fields left out of set_layer are written as
    // empty values, but "why" appears only where it was given.
    EXPECT_EQ(s.editsJson(),
              "[{\"action\":\"set_class\",\"clearance_mm\":0.3,\"drill_mm\":0.4,\"name\":\"Power\",\"track_mm\":0.5,"
              "\"via_mm\":0.8},{\"action\":\"set_layer\",\"direction\":\"\",\"layer\":31,\"nets\":[],\"pour\":\"\","
              "\"role\":\"signal\",\"why\":\"pcb\"}]");
    EXPECT_EQ(s.statedBody(), kStated + s.editsJson());
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.editsJson(), "[]");
}

TEST(RulesSession, RefusedAddChangesNothing) {
    AILayoutTool::RulesSession s;
    const AIPcbMetrics::Board b = twoLayers();
    const std::string refusal = s.add(b, {}, {}, edits({{"action", "set_fab"}, {"name", "ultra"}}));
    // rfind with position 0 matches only at the start of the text. Edits are numbered from 1 in
    // the refusal.
    EXPECT_EQ(refusal.rfind("edit 1 (set_fab): ", 0), 0u) << refusal;
    EXPECT_NE(refusal.find(". Nothing was changed."), std::string::npos);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.editsJson(), "[]");
}

TEST(RulesSession, EditThatNoLongerAppliesIsDroppedWithANote) {
    AILayoutTool::RulesSession s;
    const json inner = {{"action", "set_layer"}, {"layer", "In1.Cu"}, {"role", "plane"}, {"nets", "GND"}};
    // adopt() is given no board, so it takes the In1.Cu edit too; only current(), which has the
    // board, can find that the edit does not apply.
    ASSERT_EQ(s.adopt(kStated + json::array({kClass, inner}).dump()), 2);
    std::vector<std::string> notes;
    const AIPcbRules::Rules r = s.current(twoLayers(), {}, {}, notes, true);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].rfind("an earlier set_layer no longer applies to this board (edit 1 (set_layer): ", 0), 0u)
        << notes[0];
    // The refusal's closing sentence must be cut off when it is quoted in a note, since here
    // something was changed: the edit was dropped.
    EXPECT_EQ(notes[0].find(". Nothing"), std::string::npos);
    EXPECT_EQ(notes[0].substr(notes[0].size() - 17), ") and was dropped");
    // current() changes the session as well as returning rules: the dropped edit leaves both the
    // stored text and the parsed list, and the edit before it stays.
    EXPECT_EQ(s.editsJson(), json::array({kClass}).dump());
    EXPECT_EQ(s.edits.size(), 1u);
    bool power = false;
    for (const auto& c : r.classes) power = power || c.name == "Power";
    EXPECT_TRUE(power);
}

TEST(RulesSession, DecisionBodyAndAdoptRoundTrip) {
    AILayoutTool::RulesSession s;
    const AIPcbMetrics::Board b = twoLayers();
    ASSERT_EQ(s.add(b, {}, {}, edits(json::array({kClass, {{"action", "set_grid"}, {"grid_mm", 0.1}}}))), "");
    std::vector<std::string> notes;
    const AIPcbRules::Rules r = s.current(b, {}, {}, notes, true);
    const std::string body = s.decisionBody(r);
    EXPECT_EQ(body.rfind("Board layout rules the person accepted with a layout:\nFAB ", 0), 0u) << body;
    EXPECT_NE(body.find("\nLAYER "), std::string::npos);
    EXPECT_NE(body.find("\nVIAS"), std::string::npos);
    EXPECT_EQ(body.find(" — "), std::string::npos);
    // The edits must be the last thing in the body, because adopt() reads from the last marker on;
    // the readable rule lines stand before it.
    EXPECT_EQ(body.substr(body.rfind("\nedits: ")), "\nedits: " + s.editsJson());

    AILayoutTool::RulesSession later;
    EXPECT_EQ(later.adopt(body), 2);
    EXPECT_EQ(later.editsJson(), s.editsJson());
    EXPECT_EQ(later.storedEdits, s.storedEdits);
    // The last marker counts.
    EXPECT_EQ(later.adopt(body + "\nedits: " + json::array({kClass}).dump()), 1);
    // Notes that are not used leave the session as it was.
    for (const std::string& bad : {std::string("no marker"), kStated + "[]", kStated + "[{", kStated + "{}",
                                   kStated + "[{\"action\":\"nope\"}]", kStated + "[3]"})
        EXPECT_EQ(later.adopt(bad), 0) << bad;
    // The one edit is from the adoption with two markers. Even a well-formed empty list returns 0
    // and does not clear what is held.
    EXPECT_EQ(later.edits.size(), 1u);
}

// Notes nesting deeper than a host message may are not read, and leave the session as it was;
// brackets inside texts do not count.
TEST(RulesSession, AdoptHoldsNotesToTheMessageDepth) {
    const std::size_t deep = 150000;
    const std::string grid = "{\"action\":\"set_grid\",\"grid_mm\":0.1";
    struct Case {
        std::string edits;
        int adopted;
    };
    // In turn: bare nesting, nesting inside an otherwise good edit, brackets never closed after a
    // good edit, and the same number of brackets inside a string, which is the one that is
    // adopted.
    const Case cases[] = {
        {std::string(deep, '[') + std::string(deep, ']'), 0},
        {"[" + grid + ",\"why\":" + std::string(deep, '[') + std::string(deep, ']') + "}]", 0},
        {"[" + grid + "}," + std::string(deep, '['), 0},
        {"[" + grid + ",\"why\":\"" + std::string(deep, '[') + "\"}]", 1},
    };
    for (const Case& c : cases) {
        AILayoutTool::RulesSession s;
        // Starting from two edits tells the outcomes apart: a refused note leaves 2, while an
        // adopted one leaves 1, since adopting replaces the list and does not add to it.
        ASSERT_EQ(s.adopt(kStated + "[" + grid + "},{\"action\":\"set_grid\",\"grid_mm\":0.2}]"), 2);
        // Starts at a value adopt() is not expected to return, so that a throw cannot pass for a
        // refusal with 0.
        int adopted = -1;
        EXPECT_NO_THROW(adopted = s.adopt(kStated + c.edits));
        EXPECT_EQ(adopted, c.adopted) << c.edits.substr(0, 80);
        EXPECT_EQ(s.edits.size(), c.adopted > 0 ? 1u : 2u);
        EXPECT_EQ(s.storedEdits.size(), s.edits.size());
    }
}

TEST(RulesSession, AdoptTakesAnyNote) {
    // Fragments of valid notes mixed with spoilers: a byte that is not UTF-8, and a further marker
    // that moves the place where reading starts.
    const std::vector<std::string> pieces = {"[", "]", "{", "}", ",", ":", "\"action\"", "\"set_fab\"",
                                             "\"set_grid\"", "\"grid_mm\"", "0.1", "-3", "true", "null",
                                             "\"why\"", "\"\xff\"", "\nedits: ", " ", "\"layer\"", "\"In2.Cu\""};
    BvTest::Rng rng(208);
    // One session lives through all the rounds, so a bad note often meets edits left by an earlier
    // good one.
    AILayoutTool::RulesSession s;
    for (int i = 0; i < 4000; ++i) {
        std::string note = rng.chance(0.5) ? kStated : std::string("x");
        if (rng.chance(0.3)) note += "[{\"action\":\"set_grid\",\"grid_mm\":0.1}";
        const int n = rng.below(12);
        for (int k = 0; k < n; ++k) note += pieces[static_cast<std::size_t>(rng.below(static_cast<int>(pieces.size())))];
        int adopted = -1;
        EXPECT_NO_THROW(adopted = s.adopt(note));
        EXPECT_GE(adopted, 0);
        ASSERT_EQ(s.edits.size(), s.storedEdits.size());
        // Only a positive count says what is held now; after 0 the session may still hold edits
        // from an earlier round.
        if (adopted > 0) {
            EXPECT_EQ(static_cast<int>(s.edits.size()), adopted);
        }
    }
    EXPECT_NO_THROW(s.statedBody());
}

TEST(RulesSession, StatedCurrentAndStackup) {
    AILayoutTool::RulesSession s;
    s.setStatedCurrent(-3);
    EXPECT_EQ(s.statedCurrent(), 0);
    s.setStatedCurrent(2.5);
    EXPECT_EQ(s.statedCurrent(), 2.5);
    AIPcbRules::StackUp st;
    st.stated = true;
    st.er = 3.9;
    s.setBoardStackup(st);
    std::vector<std::string> notes;
    EXPECT_EQ(s.current(twoLayers(), {}, {}, notes, true).stack.er, 3.9);
    // clear() is for the edits: the stated current and the board's stack-up outlive it.
    s.clear();
    EXPECT_EQ(s.statedCurrent(), 2.5);
    EXPECT_EQ(s.boardStackup.er, 3.9);
}

TEST(RulesSession, IpcClassesOfCarriedNetsAreLeftOut) {
    // A stated "IPC <net>" class stays while no current is stated.
    AILayoutTool::RulesSession s;
    AIPcbRules::NetClass ipc;
    ipc.name = "IPC VCC";
    ipc.trackMm = 1.2;
    std::vector<std::string> notes;
    const AIPcbRules::Rules r = s.current(twoLayers(), {ipc}, {{"VCC", "IPC VCC"}}, notes, false);
    EXPECT_EQ(r.classFor("VCC").name, "IPC VCC");
}

TEST(RulesSession, StoredJsonWithInvalidUtf8IsReplacedNotThrown) {
    AILayoutTool::RulesSession s;
    // The byte c3 opens a two-byte UTF-8 character and nothing follows it. By default the JSON
    // library throws when it writes such a string.
    ASSERT_EQ(s.add(twoLayers(), {}, {}, edits({{"action", "set_fab"}, {"name", "fine"}, {"why", "caf\xc3"}})), "");
    std::string text;
    EXPECT_NO_THROW(text = s.editsJson());
    // ef bf bd is the UTF-8 form of U+FFFD, the replacement character, which stands where the
    // broken byte was.
    EXPECT_NE(text.find("caf\xef\xbf\xbd"), std::string::npos) << text;
    EXPECT_NO_THROW(s.statedBody());
}

TEST(ProposalSlot, Semantics) {
    AILayoutTool::ProposalSlot slot;
    AILayoutTool::Held empty = slot.get();
    EXPECT_EQ(empty.name, "");
    EXPECT_EQ(empty.proposal, nullptr);
    EXPECT_EQ(empty.applied, 0u);
    EXPECT_TRUE(empty.rules.classes.empty());

    auto first = std::make_shared<AIPcbLayout::Proposal>();
    first->summary = "Ran place.";
    AIPcbRules::Rules rules;
    rules.gridMm = 0.2;
    slot.hold("first", first, rules);
    // Marks are bits that add up: 1 and then 8 give 9. Holding another proposal sets them back to
    // 0.
    slot.markApplied(1);
    slot.markApplied(8);
    AILayoutTool::Held got = slot.get();
    EXPECT_EQ(got.name, "first");
    EXPECT_EQ(got.applied, 9u);
    EXPECT_EQ(got.rules.gridMm, 0.2);
    EXPECT_EQ(got.proposal.get(), first.get());
    // With the test's own pointer gone and the slot about to hold another proposal, only the copy
    // in got still owns the first one.
    first.reset();
    slot.hold("second", std::make_shared<AIPcbLayout::Proposal>(), AIPcbRules::Rules{});
    EXPECT_EQ(slot.get().applied, 0u);
    EXPECT_EQ(got.proposal->summary, "Ran place."); // the copy keeps it alive
    slot.clear();
    EXPECT_EQ(slot.get().proposal, nullptr);
    EXPECT_EQ(slot.get().name, "");
    EXPECT_EQ(&AILayoutTool::proposalSlot(), &AILayoutTool::proposalSlot());
}

using AILayoutTool::CheckLine;

TEST(CheckReport, ListingThenDifferences) {
    const std::string key = "check-report-test";
    // The number is the severity: 2 is a blocker, 1 a warning, 0 or less a note. Lines are grouped
    // by rule in order of first appearance, and a group shows its first text, so "a two" only
    // raises the count to x2.
    const std::vector<CheckLine> first = {{"a", "a one", 1}, {"b", "b one", 2}, {"a", "a two", 1}};
    EXPECT_EQ(AILayoutTool::checkReport(key, first, false),
              "CHECK: 1 blocker(s), 2 warning(s) across 2 rule(s).\n"
              "WARNING [a] x2: a one\n"
              "BLOCKER [b] x1: b one\n"
              "(One line per rule. Ask again with detail \"full\" for every line.)\n");
    EXPECT_EQ(AILayoutTool::checkReport(key, first, false),
              "CHECK: 1 blocker(s), 2 warning(s) across 2 rule(s).\n"
              "SINCE THE LAST CHECK: nothing changed.\n"
              "  UNCHANGED: a, b — already reported; ask with detail \"full\" to see them again.\n");
    // Compared with the call before: a falls from 2 lines to 1, b is gone, c is new. Notes are
    // missing from the blocker and warning counts, yet c counts among the 2 rules.
    EXPECT_EQ(AILayoutTool::checkReport(key, {{"a", "a only", 1}, {"c", "c new", 0}, {"c", "c again", -1}}, false),
              "CHECK: 0 blocker(s), 1 warning(s) across 2 rule(s).\n"
              "SINCE THE LAST CHECK:\n"
              "  NEW NOTE [c] x2: c new\n"
              "  RESOLVED [b] x1\n"
              "  CHANGED [a] 2 -> 1\n");
    // The baseline moves with each call, so b, resolved last time, is not named again.
    EXPECT_EQ(AILayoutTool::checkReport(key, {}, false),
              "CHECK: 0 blocker(s), 0 warning(s) across 0 rule(s).\n"
              "SINCE THE LAST CHECK:\n"
              "  RESOLVED [a] x1\n"
              "  RESOLVED [c] x2\n");
    EXPECT_EQ(AILayoutTool::checkReport("check-report-empty", {}, false),
              "CHECK: 0 blocker(s), 0 warning(s) across 0 rule(s).\n");
}

TEST(CheckReport, FullListingCapsFurtherLinesAndUnchangedNames) {
    std::vector<CheckLine> lines;
    // The heading shows a0, then 60 further lines follow, a1 to a60. The cap is shared by the
    // rules: b still gets its heading, but b1 is cut.
    for (int i = 0; i < 70; ++i) lines.push_back({"a", "a" + std::to_string(i), 1});
    lines.push_back({"b", "b0", 0});
    // A group takes its highest severity but keeps its first text, hence BLOCKER with b0.
    lines.push_back({"b", "b1", 2});
    const std::string text = AILayoutTool::checkReport("check-report-full", lines, true);
    EXPECT_NE(text.find("WARNING [a] x70: a0\n    a1\n"), std::string::npos);
    EXPECT_NE(text.find("    a60\nBLOCKER [b] x2: b0\n"), std::string::npos);
    EXPECT_EQ(text.find("    a61"), std::string::npos);
    EXPECT_EQ(text.find("    b1"), std::string::npos);
    EXPECT_EQ(text.find("(One line"), std::string::npos);

    std::vector<CheckLine> many;
    // Fourteen rules, a to n; the list of unchanged names stops after twelve, at l.
    for (char c = 'a'; c < 'a' + 14; ++c) many.push_back({std::string(1, c), "x", 1});
    AILayoutTool::checkReport("check-report-many", many, false);
    const std::string again = AILayoutTool::checkReport("check-report-many", many, false);
    EXPECT_NE(again.find("  UNCHANGED: a, b, c, d, e, f, g, h, i, j, k, l — already"), std::string::npos) << again;
}

// Session, slot and check report used from many threads at once (run under ThreadSanitizer).
TEST(LayoutToolsThreads, SessionSlotAndReportsShareSafely) {
    const AIPcbMetrics::Board board = twoLayers();
    AILayoutTool::RulesSession& session = AILayoutTool::rulesSession();
    session.clear();
    AILayoutTool::ProposalSlot& slot = AILayoutTool::proposalSlot();
    const auto grid = edits({{"action", "set_grid"}, {"grid_mm", 0.1}});
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                std::vector<std::string> notes;
                // Shifting the case by the thread's number makes neighbouring threads do different
                // work in the same round; over 20 rounds each thread runs each case four times.
                switch ((t + i) % 5) {
                case 0: session.add(board, {}, {}, grid); break;
                case 1: session.current(board, {}, {}, notes, true); break;
                case 2: session.statedBody(); session.adopt(kStated + "[{\"action\":\"set_fab\",\"name\":\"fine\"}]"); break;
                case 3:
                    // Another thread may hold its own proposal between these two calls, so the
                    // mark can land on that one; nothing here relies on the pairing.
                    slot.hold("t" + std::to_string(t), std::make_shared<AIPcbLayout::Proposal>(), AIPcbRules::Rules{});
                    slot.markApplied(1u << t);
                    break;
                default: {
                    const AILayoutTool::Held h = slot.get();
                    // Three keys shared by the threads make them meet on the same remembered
                    // report.
                    AILayoutTool::checkReport("threads-" + std::to_string(i % 3),
                                              {{"r" + std::to_string(t), h.name, t % 3}}, i % 2 == 0);
                }
                }
            }
        });
    for (auto& th : threads) th.join();
    // Which edits remain depends on timing, so only the equal length of the two lists can be
    // checked, and only once the threads have ended, as the fields are read directly.
    EXPECT_EQ(session.storedEdits.size(), session.edits.size());
    slot.clear();
    session.clear();
}

} // namespace

#include "board/board_stack_tool.h"

#include "board/board_stack_tool_detail.h"
#include "board/board_templates.h"
#include "board_stack_test_util.h"
#include "support/rng.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

using namespace AIBoardStackTool;
using AIBoardDefinition::Definition;
using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;
using AIBoardStack::Stack;
using nlohmann::json;
using stacktest::level;
using stacktest::rect;
using stacktest::tower;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
bool opens(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

AIBoardSplit::Part part(const std::string& ref, const std::string& block, double area = 100) {
    AIBoardSplit::Part p;
    p.ref = ref;
    p.block = block;
    p.claim.ref = ref;
    p.claim.areaMm2 = area;
    p.claim.footprintBound = true;
    return p;
}

Mechanical withBom(std::vector<AIBoardSplit::Part> parts, int* calls = nullptr) {
    Mechanical m;
    m.bom = [parts, calls] {
        if (calls) ++*calls;
        Mechanical::Bom b;
        b.parts = parts;
        return b;
    };
    return m;
}

// Two boards: L1 "main" 1.6 mm on a 3 mm spacer (top at 4.6), L2 "sensor" 10 mm above it.
Stack twoLevels() {
    auto l1 = level("L1", 3, 1.6, "main");
    l1.board = rect(60, 40);
    auto l2 = level("L2", 10, 1.6, "sensor");
    l2.board = rect(30, 30);
    return tower({l1, l2});
}

struct Outcome {
    std::string text;
    Stack out;
    bool committed = true;
};

Outcome call(const json& args, const Stack& stack, const Mechanical& m = {}) {
    Outcome r;
    r.out.base = "untouched";
    r.text = run(args, stack, m, r.out, r.committed);
    return r;
}

json edits(json list, bool commit = false) { return {{"edits", std::move(list)}, {"commit", commit}}; }

struct Built {
    bool ok = false;
    AIBoardStack::Edit edit;
    std::vector<std::string> notes;
    std::string error;
};

Built build(const json& element, Stack& stack, const Mechanical& m = {}) {
    Built b;
    b.ok = detail::buildEdit(element, stack, m, b.edit, b.notes, b.error);
    return b;
}

} // namespace

TEST(StackToolReaders, TextNumberMmAndIntegers) {
    const json o = {{"s", "x"}, {"n", 2.5}, {"u", 7u}, {"i", -3}, {"t", true}, {"f", false}, {"nan", NAN}};
    EXPECT_EQ(text(o, "s"), "x");
    EXPECT_EQ(text(o, "n"), "");
    EXPECT_EQ(text(o, "missing"), "");
    EXPECT_EQ(text(json::array({"s"}), "s"), "");
    struct Case { const char* key; bool read; double value; };
    for (const Case c : {Case{"n", true, 2.5}, Case{"u", true, 7}, Case{"i", true, -3}, Case{"t", true, 1},
                         Case{"f", true, 0}, Case{"s", false, 99}, Case{"missing", false, 99}}) {
        double v = 99;
        EXPECT_EQ(number(o, c.key, v), c.read) << c.key;
        EXPECT_EQ(v, c.value) << c.key;
    }
    double v = 0;
    EXPECT_FALSE(number(o, "nan", v));
    EXPECT_FALSE(number(json("n"), "n", v));

    for (auto [value, written] : std::vector<std::pair<double, std::string>>{
             {5, "5"}, {1.6, "1.6"}, {12.25, "12.25"}, {0.004, "0"}, {-0.004, "0"}, {10.7004, "10.7"}, {-2.5, "-2.5"}})
        EXPECT_EQ(mm(value), written) << value;

    constexpr auto top = std::numeric_limits<std::int32_t>::max();
    constexpr auto bottom = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(toInt32(1.9), 1);
    EXPECT_EQ(toInt32(-1.9), -1);
    EXPECT_EQ(toInt32(1e20), top);
    EXPECT_EQ(toInt32(-1e20), bottom);
    EXPECT_EQ(toInt32(std::numeric_limits<double>::infinity()), top);
    EXPECT_EQ(toInt32(NAN, -1), -1);
}

TEST(StackToolReaders, PathsMustStayInsideTheProject) {
    for (const char* fine : {"", "main.pcbxml", "boards/sensor.pcbxml", "a..b.pcbxml", "-", "none", "v1:2"})
        EXPECT_EQ(pathProblem(fine), "") << fine;
    for (const char* bad : {"/etc/passwd", "\\\\server\\share", "C:board.pcbxml", "x:y", "c:\\x", "../up.pcbxml",
                            "boards/../../up", "boards\\..\\x", "..", "tab\there", "del\x7f"})
        EXPECT_NE(pathProblem(bad), "") << bad;
    EXPECT_NE(pathProblem(std::string(kMaxPathBytes + 1, 'a')), "");
    EXPECT_EQ(pathProblem(std::string(kMaxPathBytes, 'a')), "");
}

TEST(StackToolTexts, FindingsTextSkipsNotesAndStopsAtTwelve) {
    std::vector<Finding> f;
    f.push_back({Severity::Note, "", "a note", "", "stack: note"});
    f.push_back({Severity::Blocker, "", "boards touch", "raise L2", "stack: boards touch"});
    f.push_back({Severity::Warning, "", "no fix", "", "stack: x"});
    EXPECT_EQ(findingsText(f), "  BLOCKER [stack: boards touch] boards touch — fix: raise L2\n"
                               "  warning [stack: x] no fix\n");
    EXPECT_EQ(findingsText({f[0]}), "");
    std::vector<Finding> many(13, Finding{Severity::Warning, "", "w", "", "c"});
    const std::string t = findingsText(many);
    std::string expected;
    for (int i = 0; i < 12; ++i) expected += "  warning [c] w\n";
    EXPECT_EQ(t, expected + "  … and more\n");
}

TEST(StackToolReadAll, EmptyHostOnEmptyStack) {
    const std::string t = readAll(Stack{}, Mechanical{});
    const std::string expected =
        "FIXED FIRST: not asked yet — what is fixed (the mechanics, nothing, or only limits) is the person's answer; "
        "ask it before choosing a shape.\n"
        "COPPER LAYERS: not chosen yet — the person's call.\n"
        "BOARD STACK\n" +
        AIBoardStack::describe(Stack{}) +
        "\n"
        "3D MODEL: none attached. The Board Fit tab takes STEP, IGES, STL, 3MF, OBJ; a model attached there shows up "
        "here with every body in it.\n"
        "\n" +
        AIBoardTemplates::describeAll();
    EXPECT_EQ(t, expected);
}

TEST(StackToolReadAll, FixedFirstCopperAndModel) {
    struct Case { std::string fixed; std::string line; };
    for (const Case& c : std::vector<Case>{
             {"mechanics", "FIXED FIRST: the mechanics — a case, a frame, a standard or a drawing gives the shape.\n"},
             {"circuit", "FIXED FIRST: nothing mechanical — the circuit decides; the board is sized from the BOM "
                         "(BOARD SIZES below).\n"},
             {"limits", "FIXED FIRST: only limits — the board is at most 100 x 65.5 mm, sized from the BOM inside "
                        "them.\n"},
             {"Mechanics", "FIXED FIRST: not asked yet"}}) {
        Mechanical m;
        m.fixedFirst = c.fixed;
        m.limitWidthMm = 100;
        m.limitHeightMm = 65.5;
        m.copperLayers = 4;
        m.modelSummary = [] { return std::string("3D MODEL: case.step, 2 bodies\n"); };
        const std::string t = readAll(Stack{}, m);
        EXPECT_TRUE(opens(t, c.line)) << t;
        EXPECT_TRUE(has(t, "\nCOPPER LAYERS: 4, as the person chose.\n"));
        EXPECT_TRUE(has(t, "\n3D MODEL: case.step, 2 bodies\n\n"));
        EXPECT_FALSE(has(t, "none attached"));
    }
    Mechanical blank;
    blank.modelSummary = [] { return std::string(); };
    EXPECT_TRUE(has(readAll(Stack{}, blank), "3D MODEL: none attached."));
}

TEST(StackToolReadAll, BomSectionsFollowTheStack) {
    int calls = 0;
    Mechanical m = withBom({part("R1", "power"), part("U1", "mcu")}, &calls);
    auto one = level("L1", 0, 1.6, "main");
    const std::string bare = readAll(tower({one}), m);
    EXPECT_EQ(calls, 2);  // once for the report, once inside the fit by side
    EXPECT_TRUE(has(bare, "DESIGN: 2 part(s)"));
    EXPECT_TRUE(has(bare, "FIT BY SIDE"));
    EXPECT_TRUE(has(bare, "BOARD SIZES FROM THE BOM"));
    EXPECT_FALSE(has(bare, "BOM SPLIT"));

    one.board = rect(50, 50);
    EXPECT_FALSE(has(readAll(tower({one}), m), "BOARD SIZES FROM THE BOM"));
    one.board.outline.resize(2);  // an outline flag with two points is no outline
    EXPECT_TRUE(has(readAll(tower({one}), m), "BOARD SIZES FROM THE BOM"));

    Mechanical from = m;
    const auto bom = m.bom;
    from.bom = [bom] {
        auto b = bom();
        b.blocksFrom = "the sheets";
        return b;
    };
    const std::string two = readAll(twoLevels(), from);
    EXPECT_TRUE(has(two, "BOM SPLIT"));
    EXPECT_TRUE(has(two, "(blocks from the sheets)\n"));
    EXPECT_TRUE(has(two, "blocks come from the sheets\n"));
}

TEST(StackToolRun, NoEditsReadsTheMechanics) {
    const Stack s = twoLevels();
    const std::string report = readAll(s, Mechanical{});
    for (const json& args : {json::object(), json{{"commit", true}}, edits(json::array(), true),
                             edits(json::object(), true), edits("[]", true), json(nullptr), json(3)}) {
        Outcome r = call(args, s);
        EXPECT_EQ(r.text, report) << args.dump();
        EXPECT_FALSE(r.committed);
        EXPECT_EQ(r.out.base, "untouched");
    }
    Outcome bad = call(edits("[{", true), s);
    EXPECT_EQ(bad.text, "REFUSED — `edits` is not valid JSON. Nothing was changed.");
    EXPECT_FALSE(bad.committed);
    EXPECT_EQ(bad.out.base, "untouched");
    std::string deep(200, '[');
    EXPECT_EQ(call(edits(deep + std::string(200, ']')), s).text,
              "REFUSED — `edits` is not valid JSON. Nothing was changed.");
}

TEST(StackToolRun, DryRunAgainstCommit) {
    const Stack s = twoLevels();
    const json list = json::array({{{"action", "set_level"}, {"id", "L2"}, {"gap_mm", 12}},
                                   {{"action", "set_ceiling"}, {"ceiling_mm", 40}}});
    for (const json& commit : {json(false), json("true"), json(1), json(nullptr)}) {
        Outcome dry = call({{"edits", list}, {"commit", commit}}, s);
        EXPECT_TRUE(opens(dry.text, "DRY RUN — nothing is written; commit=true keeps this:\n")) << dry.text;
        EXPECT_FALSE(dry.committed);
        EXPECT_EQ(dry.out.base, "untouched");
    }
    Outcome dry = call(edits(list), s);
    Outcome done = call(edits(list.dump(), true), s);
    EXPECT_TRUE(done.committed);
    EXPECT_TRUE(opens(done.text, "COMMITTED — the project's board stack is now:\n"));
    EXPECT_EQ(done.out.levels[1].gapMm, 12);
    EXPECT_EQ(done.out.ceilingMm, 40);
    const std::string described = AIBoardStack::describe(done.out);
    EXPECT_EQ(dry.text.substr(dry.text.find('\n') + 1, described.size()), described);
    EXPECT_EQ(done.text.substr(done.text.find('\n') + 1, described.size()), described);
}

TEST(StackToolRun, RefusalTable) {
    const Stack s = twoLevels();
    Mechanical failing;
    failing.stackFromModel = [](Stack&, std::string&) { return false; };
    failing.modelBase = [](double&, std::string&) { return false; };
    Mechanical failingWithText = failing;
    failingWithText.stackFromModel = [](Stack&, std::string& e) {
        e = "the model has one body";
        return false;
    };
    Mechanical bomless;
    bomless.bom = [] { return Mechanical::Bom{}; };
    const Mechanical partsBom = withBom({part("R1", "a")});

    struct Case { json list; Stack stack; Mechanical m; std::string text; };
    const std::vector<Case> cases = {
        {json::array({{{"action", "from_model"}}}), s, {},
         "REFUSED — edit 1 (from_model): no 3D model is attached. Nothing was changed."},
        {json::array({{{"action", "from_model"}}}), s, failingWithText,
         "REFUSED — edit 1 (from_model): the model has one body. Nothing was changed."},
        {json::array({{{"action", "from_model"}}}), s, failing,
         "REFUSED — edit 1 (from_model): the 3D model gave no stack of boards. Nothing was changed."},
        {json::array({{{"action", "suggest_split"}}}), s, {},
         "REFUSED — edit 1 (suggest_split): there is no BOM to split. Nothing was changed."},
        {json::array({{{"action", "suggest_split"}}}), s, bomless,
         "REFUSED — edit 1 (suggest_split): there is no BOM to split. Nothing was changed."},
        {json::array({{{"action", "suggest_split"}}}), tower({level("L1", 0, 1.6)}), partsBom,
         "REFUSED — edit 1 (suggest_split): the stack has one board; add the others first. Nothing was changed."},
        {json::array({{{"action", "set_base"}, {"from_model", true}}}), s, failing,
         "REFUSED — edit 1 (set_base): the model has no floor to stand the stack on. Nothing was changed."},
        {json::array({{{"action", "set_base"}, {"model_z", "3"}}}), s, {},
         "REFUSED — edit 1 (set_base): give model_z, or from_model:true. Nothing was changed."},
        {json::array({{{"action", "set_base"}, {"from_model", true}}}), s, {},
         "REFUSED — edit 1 (set_base): give model_z, or from_model:true. Nothing was changed."},
        {json::array({{{"action", "set_ceiling"}, {"ceiling_mm", 30}}, 7}), s, {},
         "REFUSED — edit 2 (): not an edit object. Nothing was changed."},
        {json::array({{{"action", "set_ceiling"}, {"ceiling_mm", 30}}, {{"action", "remove_level"}, {"id", "L9"}}}),
         s, {}, "REFUSED — edit 2 (remove_level): " +
                    AIBoardStack::editProblem(s, [] {
                        AIBoardStack::Edit e;
                        e.action = "remove_level";
                        e.id = "L9";
                        return e;
                    }()) + ". Nothing was changed."},
        {json::array({{{"action", "set_level"}, {"id", "L1"}, {"gap_mm", -1}}}), s, {},
         "REFUSED — edit 1 (set_level): gap_mm cannot be negative. Nothing was changed."},
        // The label apply writes is stripped exactly, even when the action holds ": ".
        {json::array({{{"action", "odd: word"}}}), s, {},
         "REFUSED — edit 1 (odd: word): unknown action \"odd: word\". Nothing was changed."},
        {json::array({{{"action", "set_level"}, {"id", "L1"}, {"pcb", "/etc/board.pcbxml"}}}), s, {},
         "REFUSED — edit 1 (set_level): pcb is an absolute path; name the PCB file relative to the project. "
         "Nothing was changed."},
        {json::array({{{"action", "set_level"}, {"id", "L1"}, {"pcb", "../x.pcbxml"}}}), s, {},
         "REFUSED — edit 1 (set_level): pcb climbs out of the project with \"..\"; name the PCB file relative to the "
         "project. Nothing was changed."},
    };
    for (const Case& c : cases) {
        Outcome r = call(edits(c.list, true), c.stack, c.m);
        EXPECT_EQ(r.text, c.text) << c.list.dump();
        EXPECT_FALSE(r.committed);
        EXPECT_EQ(r.out.base, "untouched");
    }
}

TEST(StackToolRun, FromModelKeepsFilesByName) {
    Stack s = twoLevels();
    s.levels[0].pcb = "main.pcbxml";
    Mechanical m;
    m.stackFromModel = [](Stack& out, std::string&) {
        out = tower({level("L1", 2, 1.6, "main"), level("L2", 8, 1.6, "lid"), level("L3", 8, 1.6, "sensor")});
        out.levels[1].pcb = "lid.pcbxml";
        out.levels[2].pcb = "given.pcbxml";
        return true;
    };
    Outcome r = call(edits(json::array({{{"action", "from_model"}}}), true), s, m);
    ASSERT_TRUE(r.committed) << r.text;
    ASSERT_EQ(r.out.levels.size(), 3u);
    EXPECT_EQ(r.out.levels[0].pcb, "main.pcbxml");
    EXPECT_EQ(r.out.levels[1].pcb, "lid.pcbxml");
    EXPECT_EQ(r.out.levels[2].pcb, "given.pcbxml");  // the current "sensor" has no file
    EXPECT_TRUE(has(r.text, "Notes:\n  the stack is now the 3 board(s) the 3D model already has\n"));
}

TEST(StackToolRun, SetBase) {
    const Stack s = twoLevels();
    Outcome plain = call(edits(json::array({{{"action", "set_base"}, {"model_z", 12.5}}}), true), s);
    EXPECT_EQ(plain.out.base, "model z 12.5");
    EXPECT_EQ(plain.out.baseModelZ, 12.5);
    Outcome named = call(edits(json::array({{{"action", "set_base"}, {"model_z", true}, {"what", "case floor"}}}), true), s);
    EXPECT_EQ(named.out.base, "case floor");
    EXPECT_EQ(named.out.baseModelZ, 1);
    EXPECT_FALSE(has(named.text, "Notes:"));

    Mechanical m;
    std::string heard;
    m.modelBase = [&heard](double& z, std::string& name) {
        heard = name;
        z = 4;
        name = "floor of " + name;
        return true;
    };
    Outcome asked = call(edits(json::array({{{"action", "set_base"}, {"from_model", false}, {"what", "tub"},
                                         {"model_z", 99}}}),
                           true),
                     s, m);
    EXPECT_EQ(heard, "tub");
    EXPECT_EQ(asked.out.base, "floor of tub");
    EXPECT_EQ(asked.out.baseModelZ, 4);
}

TEST(StackToolRun, SuggestSplitAndTheBomReport) {
    Stack s = twoLevels();
    Mechanical m = withBom({part("R1", "power"), part("U1", "mcu"), part("R10", "power")});
    Outcome dry = call(edits(json::array({{{"action", "suggest_split"}}})), s, m);
    EXPECT_FALSE(dry.committed);
    EXPECT_TRUE(has(dry.text, "BOM SPLIT")) << dry.text;
    EXPECT_TRUE(has(dry.text, "Notes:\n  suggested split — the reason for each block:\n    ")) << dry.text;
    Outcome done = call(edits(json::array({{{"action", "suggest_split"}}}), true), s, m);
    ASSERT_TRUE(done.committed);
    EXPECT_EQ(done.out.assigned.size(), 3u);
    EXPECT_EQ(done.text.substr(done.text.find('\n')), dry.text.substr(dry.text.find('\n')));

    // Everything on a level already: no assign edit, the heading alone.
    Outcome again = call(edits(json::array({{{"action", "suggest_split"}}}), true), done.out, m);
    EXPECT_TRUE(has(again.text, "Notes:\n  suggested split — the reason for each block:\n"));
    const std::string tail = "\nNotes:\n  suggested split — the reason for each block:\n";
    EXPECT_EQ(again.text.substr(again.text.size() - tail.size()), tail);
    EXPECT_EQ(again.out.assigned, done.out.assigned);

    // A single board shows no split report, BOM or not.
    Outcome single = call(edits(json::array({{{"action", "set_ceiling"}, {"ceiling_mm", 20}}})),
                      tower({level("L1", 0, 1.6)}), m);
    EXPECT_FALSE(has(single.text, "BOM SPLIT"));
}

TEST(StackToolEdit, NumbersAndPositions) {
    Stack s = twoLevels();
    EXPECT_EQ(build({{"action", "set_level"}, {"gap_mm", -1}}, s).error, "gap_mm cannot be negative");
    EXPECT_EQ(build({{"action", "set_level"}, {"gap_mm", 0}}, s).edit.gapMm, 0);
    EXPECT_EQ(build({{"action", "set_level"}, {"gap_mm", true}}, s).edit.gapMm, 1);
    EXPECT_EQ(build({{"action", "set_level"}, {"gap_mm", "3"}}, s).edit.gapMm, -1);

    struct Case { json at; std::int32_t position; };
    for (const Case& c : std::vector<Case>{{99, 2}, {-3, 0}, {1, 1}, {json(std::uint64_t(1) << 63), 2}, {"bottom", 0},
                                           {"top", 2}, {1.5, 2}, {nullptr, 2}}) {
        Built b = build({{"action", "add_level"}, {"at", c.at}, {"to_index", 0}}, s);
        EXPECT_EQ(b.edit.position, c.position) << c.at.dump();
    }
    EXPECT_EQ(build({{"action", "add_level"}}, s).edit.position, 2);
    EXPECT_EQ(build({{"action", "move_level"}, {"to_index", 1.9}}, s).edit.position, 1);
    EXPECT_EQ(build({{"action", "move_level"}, {"to_index", 1e300}}, s).edit.position,
              std::numeric_limits<std::int32_t>::max());
    Built texts = build({{"action", 5}, {"id", "L1"}, {"name", json::array()}, {"why", "x"}}, s);
    EXPECT_TRUE(texts.ok);
    EXPECT_EQ(texts.edit.action, "");
    EXPECT_EQ(texts.edit.name, "");
    EXPECT_EQ(texts.edit.why, "x");
}

TEST(StackToolEdit, GroupsAndReferences) {
    Stack s = twoLevels();
    const Mechanical twoPower = withBom({part("U1", "Power Supply"), part("U2", "Power Input")});
    EXPECT_EQ(build({{"action", "assign"}, {"id", "L1"}, {"group", "power"}}, s, twoPower).error,
              "no block is called \"power\" (blocks: Power Supply, Power Input)");
    const Mechanical exact = withBom({part("U1", "POWER"), part("U2", "Power Supply")});
    Built b = build({{"action", "assign"}, {"id", "L1"}, {"group", "power"}}, s, exact);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.edit.refs, std::vector<std::string>{"U1"});
    Built partial = build({{"action", "unassign"}, {"level", "L2"}, {"groups", {"supp", 4}}}, s, exact);
    ASSERT_TRUE(partial.ok) << partial.error;
    EXPECT_EQ(partial.edit.id, "L2");
    EXPECT_EQ(partial.edit.refs, std::vector<std::string>{"U2"});

    const Mechanical bom = withBom({part("R1", "Sense"), part("C3", "Sense"), part("R2", "")});
    Built merged = build({{"action", "assign"}, {"id", "L1"}, {"refs", {"R2", "R1", 3, "R2"}}, {"group", "sense"}}, s, bom);
    ASSERT_TRUE(merged.ok) << merged.error;
    EXPECT_EQ(merged.edit.refs, (std::vector<std::string>{"C3", "R1", "R2"}));
    EXPECT_EQ(merged.notes, std::vector<std::string>{"block \"Sense\": 2 part(s)"});

    EXPECT_EQ(build({{"action", "assign"}, {"id", "L1"}, {"ref", "Q9"}}, s, bom).error, "Q9 is not in the BOM");
    EXPECT_TRUE(build({{"action", "assign"}, {"id", "L1"}, {"ref", "Q9"}}, s).ok);
    EXPECT_EQ(build({{"action", "assign"}, {"id", "L1"}, {"group", "x"}}, s).error,
              "no block is called \"x\" — the BOM has no blocks or sheets yet; name the parts");
}

TEST(StackToolEdit, BoardFromRefusals) {
    Stack s = twoLevels();
    struct Case { json element; std::string error; };
    for (const Case& c : std::vector<Case>{
             {{{"action", "set_level"}, {"board_from", {{"cut", true}}}}, "board_from belongs on add_level or set_board"},
             {{{"action", "set_board"}, {"id", "L7"}, {"board_from", {{"cut", true}}}}, "there is no level \"L7\""},
             {{{"action", "add_level"}, {"board_from", "hat"}},
              "board_from must be an object: {\"template\":…} | {\"body\":…} | {\"cut\":true,…}"},
             {{{"action", "add_level"}, {"board_from", json::object()}},
              "board_from needs one of template, body, cut — or an outline: rect_mm, circle_mm, polygon_mm, points_mm"},
             {{{"action", "add_level"}, {"board_from", {{"body", "lid"}}}},
              "no 3D model is attached to this project, so there is no body to read a board off"},
             {{{"action", "add_level"}, {"board_from", {{"cut", false}}}},
              "no 3D model is attached to this project, so there is nothing to cut a board out of"},
             {{{"action", "add_level"}, {"board_from", {{"template", "rpi-hat"}, {"align_to", "L9"}}}},
              "align_to names no level \"L9\""},
         }) {
        Built b = build(c.element, s);
        EXPECT_FALSE(b.ok);
        EXPECT_EQ(b.error, c.error) << c.element.dump();
    }
    // L1's board has no mounting holes to land on.
    Built unaligned = build({{"action", "add_level"}, {"board_from", {{"template", "hat"}, {"align_to", "L1"}}}}, s);
    EXPECT_FALSE(unaligned.ok);
    EXPECT_TRUE(opens(unaligned.error, "could not put it on L1's holes: ")) << unaligned.error;
    EXPECT_GT(unaligned.error.size(), std::string("could not put it on L1's holes: ").size());
}

TEST(StackToolEdit, BoardFromTemplateAndOutline) {
    Stack s = twoLevels();
    Built hat = build({{"action", "add_level"}, {"name", "hat"},
                       {"board_from", {{"template", "hat"}, {"params", {{"smt_header", false}, {"x", "y"}}}}}},
                      s);
    ASSERT_TRUE(hat.ok) << hat.error;
    EXPECT_TRUE(hat.edit.hasBoard);
    EXPECT_EQ(hat.edit.source, "template rpi-hat");
    ASSERT_FALSE(hat.notes.empty());
    EXPECT_TRUE(opens(hat.notes.front(), "Raspberry Pi HAT: ")) << hat.notes.front();
    EXPECT_TRUE(opens(hat.notes.back(), "Raspberry Pi HAT: 65 x 56.5")) << hat.notes.back();

    Built chat = build({{"action", "set_board"}, {"id", "L2"}, {"board_from", {{"rect_mm", {0, 0, 20, 10}}}}}, s);
    ASSERT_TRUE(chat.ok) << chat.error;
    EXPECT_EQ(chat.edit.source, "an outline stated in chat");
    EXPECT_TRUE(chat.edit.board.hasOutline);
    EXPECT_EQ(chat.edit.board.source, "described in chat");
    EXPECT_EQ(chat.edit.board.sourceUnit, "mm");
    EXPECT_TRUE(opens(build({{"action", "set_board"}, {"id", "L2"}, {"board_from", {{"rect_mm", {0, 0}}}}}, s).error,
                      "board_from: "));
}

TEST(StackToolEdit, CutAtTheLevelsOwnHeight) {
    Stack s = twoLevels();
    s.base = "case floor";
    s.baseModelZ = 10;
    struct Seen { double z = 0, clearance = 0, hole = 0, thickness = 0; int calls = 0; } seen;
    bool baseAsked = false;
    Mechanical m;
    m.modelBase = [&baseAsked](double&, std::string&) { return baseAsked = true; };
    m.boardFromCut = [&seen](double z, double c, double h, double t, Definition& d, std::vector<Finding>& f,
                             std::string&) {
        seen = {z, c, h, t, seen.calls + 1};
        d = rect(20, 20);
        f.push_back({Severity::Warning, "", "a rod passes", "drill it", "cut"});
        f.push_back({Severity::Note, "", "quiet", "", "cut"});
        return true;
    };
    Built b = build({{"action", "add_level"}, {"at", 0}, {"gap_mm", 3}, {"board_from", {{"cut", false}}}}, s, m);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(seen.calls, 1);
    EXPECT_DOUBLE_EQ(seen.z, 13);
    EXPECT_EQ(seen.thickness, 1.6);
    EXPECT_EQ(seen.clearance, 0.2);
    EXPECT_EQ(seen.hole, 0);
    EXPECT_FALSE(baseAsked);
    EXPECT_EQ(b.edit.source, "cut out of the model at z 13");
    EXPECT_EQ(b.notes, std::vector<std::string>{"cut at model z 13: a rod passes (drill it)"});

    // No base yet: the model's floor is asked first and the cut lands above it.
    Stack bare = twoLevels();
    Mechanical floor = m;
    floor.modelBase = [](double& z, std::string& name) {
        z = 5;
        name = "tub floor";
        return true;
    };
    Built above = build({{"action", "set_board"}, {"id", "L2"}, {"thickness_mm", 2},
                         {"board_from", {{"cut", 1}, {"clearance_mm", 0.5}, {"hole_mm", 3}}}},
                        bare, floor);
    ASSERT_TRUE(above.ok) << above.error;
    EXPECT_EQ(bare.base, "tub floor");
    EXPECT_DOUBLE_EQ(seen.z, 5 + 14.6);
    EXPECT_EQ(seen.thickness, 2);
    EXPECT_EQ(above.edit.cutClearanceMm, 0.5);
    EXPECT_EQ(above.edit.cutHoleMm, 3);
    EXPECT_EQ(above.notes.front(), "the stack's base (z 0) is tub floor, model z 5");

    Mechanical empty;
    empty.boardFromCut = [](double, double, double, double, Definition&, std::vector<Finding>& f, std::string&) {
        f.push_back({Severity::Blocker, "", "the tube is closed", "", "cut"});
        f.push_back({Severity::Warning, "", "only a warning", "", "cut"});
        f.push_back({Severity::Blocker, "", "a post blocks it", "", "cut"});
        return true;
    };
    EXPECT_EQ(build({{"action", "add_level"}, {"gap_mm", 3}, {"board_from", {{"cut", true}}}}, s, empty).error,
              "the cut at model z 29.2 gives no board: no closed room there; the tube is closed; a post blocks it");
}

TEST(StackToolEdit, BodyWhereTheModelHasIt) {
    // One board whose top is at 14.6.
    Stack s = tower({level("L1", 13, 1.6, "main")});
    Mechanical m;
    m.boardFromBody = [](const std::string& body, Definition& d, double& z, std::string& e) {
        if (body != "sensor pcb") {
            e = "no such body";
            return false;
        }
        d = rect(30, 20);
        d.source = "a 30 x 20 board";
        z = 25.3004;
        return true;
    };
    Built b = build({{"action", "add_level"}, {"name", "sensor"}, {"board_from", {{"body", "sensor pcb"}}}}, s, m);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_DOUBLE_EQ(b.edit.gapMm, 10.7);
    EXPECT_EQ(b.edit.source, "body sensor pcb of the 3D model (a 30 x 20 board)");
    EXPECT_TRUE(b.edit.hasModelZ);
    EXPECT_EQ(b.notes, std::vector<std::string>{"sensor sits where the model has it: 10.7 mm above the board below"});

    Built stated = build({{"action", "add_level"}, {"gap_mm", 2}, {"board_from", {{"body", "sensor pcb"}}}}, s, m);
    EXPECT_EQ(stated.edit.gapMm, 2);
    EXPECT_TRUE(stated.notes.empty());
    Built bottom = build({{"action", "add_level"}, {"at", "bottom"}, {"board_from", {{"body", "sensor pcb"}}}}, s, m);
    EXPECT_DOUBLE_EQ(bottom.edit.gapMm, 25.3);
    EXPECT_EQ(bottom.notes, std::vector<std::string>{"the board sits where the model has it: 25.3 mm above the base"});
    EXPECT_EQ(build({{"action", "set_board"}, {"id", "L1"}, {"board_from", {{"body", "lid"}}}}, s, m).error,
              "body lid: no such body");

    // Through the tool the new level lands at the model's height.
    Outcome r = call(edits(json::array({{{"action", "add_level"}, {"name", "sensor"},
                                     {"board_from", {{"body", "sensor pcb"}}}}}),
                       true),
                 s, m);
    ASSERT_TRUE(r.committed) << r.text;
    EXPECT_DOUBLE_EQ(AIBoardStack::bottomOf(r.out, 1), 25.3);
}

TEST(StackToolShape, OnALevel) {
    Stack s = twoLevels();
    s.active = "L2";
    const json outline = {{"edits", json::array({{{"action", "set_outer"}, {"rect_mm", {0, 0, 25, 25}}}})},
                          {"commit", true}};
    Stack out;
    bool committed = true;
    std::string t = runShapeOnLevel(outline, s, "", out, committed, nullptr, nullptr);
    EXPECT_TRUE(opens(t, "[L2 \"sensor\"] ")) << t;
    ASSERT_TRUE(committed);
    EXPECT_EQ(out.levels[1].board.width(), 25);
    EXPECT_EQ(out.levels[0].board.width(), 60);
    EXPECT_EQ(out.levels[1].source, "described in chat");

    out = Stack{};
    t = runShapeOnLevel(outline, s, "L7", out, committed, nullptr, nullptr);
    EXPECT_EQ(t, "REFUSED — there is no level \"L7\" (levels: L1 \"main\", L2 \"sensor\"). Nothing was changed.");
    EXPECT_FALSE(committed);
    EXPECT_TRUE(out.levels.empty());
    EXPECT_EQ(runShapeOnLevel(outline, Stack{}, "L1", out, committed, nullptr, nullptr),
              "REFUSED — there is no level \"L1\" (levels: ). Nothing was changed.");

    const Stack one = tower({s.levels[0]});
    t = runShapeOnLevel(outline, one, "", out, committed, nullptr, nullptr);
    EXPECT_TRUE(opens(t, "COMMITTED")) << t;

    // No stack yet: a one-board stack of the result, made even when the edit states no outline.
    t = runShapeOnLevel(outline, Stack{}, "", out, committed, nullptr, nullptr);
    ASSERT_TRUE(committed);
    ASSERT_EQ(out.levels.size(), 1u);
    EXPECT_EQ(out.levels[0].id, "L1");
    EXPECT_EQ(out.levels[0].name, "board");
    EXPECT_TRUE(out.levels[0].board.hasOutline);
    const json clear = {{"edits", json::array({{{"action", "clear"}}})}, {"commit", true}};
    out = Stack{};
    runShapeOnLevel(clear, Stack{}, "", out, committed, nullptr, nullptr);
    ASSERT_TRUE(committed);
    ASSERT_EQ(out.levels.size(), 1u);
    EXPECT_EQ(out.levels[0].id, "L1");
    EXPECT_EQ(out.levels[0].name, "board");
    EXPECT_EQ(out.active, "L1");
}

TEST(StackToolShape, AcrossTheStackAndTheSource) {
    Stack s = twoLevels();
    s.levels[0].source = "template rpi-hat";
    const json holeOnL1 = {{"edits", json::array({{{"action", "add_mount_hole"}, {"id", "h1"}, {"at_mm", {5, 5}},
                                                    {"diameter_mm", 3}}})},
                           {"commit", true}};
    Stack out;
    bool committed = false;
    std::string t = runShapeOnLevel(holeOnL1, s, "L1", out, committed, nullptr, nullptr);
    ASSERT_TRUE(committed) << t;
    EXPECT_EQ(out.levels[0].source, "template rpi-hat");
    EXPECT_TRUE(opens(t, "[L1 \"main\"] "));

    s.levels[1].gapMm = 0;  // the boards touch
    s.levels[1].board.outline = {{0, 0}, {1, 0}};  // and L2's own lint speaks too
    t = runShapeOnLevel(holeOnL1, s, "L1", out, committed, nullptr, nullptr);
    ASSERT_TRUE(committed);
    const std::size_t across = t.find("Across the stack:\n");
    ASSERT_NE(across, std::string::npos) << t;
    const std::string listed = t.substr(across + 18);
    EXPECT_TRUE(has(listed, "  warning [stack: boards touch] ")) << listed;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
    for (const auto& f : AIBoardStack::check(out))
        if (f.level != Severity::Note && f.code.rfind("stack:", 0) != 0) {
            EXPECT_FALSE(has(listed, "[" + f.code + "]")) << f.code;
        }
}

// Random arguments never throw, and a refusal changes nothing.
TEST(StackToolFuzz, RandomArgumentsNeverThrow) {
    BvTest::Rng rng(38);
    const char* actions[] = {"add_level", "remove_level", "set_level", "move_level", "set_ceiling", "set_active",
                             "mate", "unmate", "set_board", "assign", "unassign", "from_model", "suggest_split",
                             "set_base", "", "bogus"};
    const char* keys[] = {"id", "name", "pcb", "gap_mm", "thickness_mm", "ceiling_mm", "to_index", "at", "level",
                          "refs", "ref", "group", "groups", "board_from", "lower", "upper", "height_mm", "why",
                          "model_z", "what", "from_model", "copy_from"};
    auto value = [&rng](int depth, auto& self) -> json {
        switch (rng.below(depth > 2 ? 8 : 11)) {
        case 0: return nullptr;
        case 1: return rng.chance(0.5);
        case 2: return rng.uniform(-1e12, 1e12);
        case 3: return static_cast<std::int64_t>(rng.next());
        case 4: return rng.next();
        case 5: return std::vector<std::string>{"L1", "L2", "L9", "R1", "bottom", "top", "", "../x", "/a"}[rng.below(9)];
        case 6: return rng.uniform(-5, 30);
        case 7: return std::numeric_limits<double>::quiet_NaN();
        case 8: {
            json a = json::array();
            for (int k = rng.below(4); k > 0; --k) a.push_back(self(depth + 1, self));
            return a;
        }
        default: {
            json o = json::object();
            for (const char* k : {"template", "body", "cut", "rect_mm", "params", "align_to", "clearance_mm"})
                if (rng.chance(0.3)) o[k] = self(depth + 1, self);
            return o;
        }
        }
    };
    Mechanical m = withBom({part("R1", "a"), part("C2", "b")});
    m.stackFromModel = [](Stack& out, std::string&) {
        out = tower({level("L1", 0, 1.6), level("L2", 5, 1.6)});
        return true;
    };
    m.modelBase = [](double& z, std::string& name) {
        z = 1;
        name = "floor";
        return true;
    };
    m.boardFromBody = [](const std::string&, Definition& d, double& z, std::string&) {
        d = rect(10, 10);
        z = 30;
        return true;
    };
    m.boardFromCut = [](double, double, double, double, Definition& d, std::vector<Finding>&, std::string&) {
        d = rect(12, 12);
        return true;
    };
    const Stack base = twoLevels();
    for (int round = 0; round < 400; ++round) {
        json list = json::array();
        for (int e = rng.below(4) + 1; e > 0; --e) {
            if (rng.chance(0.1)) {
                list.push_back(value(0, value));
                continue;
            }
            json element = {{"action", actions[rng.below(16)]}};
            for (const char* k : keys)
                if (rng.chance(0.25)) element[k] = value(0, value);
            list.push_back(element);
        }
        json args = {{"edits", rng.chance(0.2) ? json(list.dump()) : list}, {"commit", value(1, value)}};
        if (rng.chance(0.5)) args["commit"] = true;
        Outcome r;
        ASSERT_NO_THROW(r = call(args, base, rng.chance(0.5) ? m : Mechanical{})) << args.dump();
        if (opens(r.text, "REFUSED — ")) {
            EXPECT_FALSE(r.committed);
            EXPECT_EQ(r.out.base, "untouched");
            const std::string tail = "Nothing was changed.";
            EXPECT_EQ(r.text.substr(r.text.size() - std::min(r.text.size(), tail.size())), tail);
        }
        for (const json& element : list) {
            Stack work = base;
            ASSERT_NO_THROW(build(element, work, m));
        }
    }
}

/*
 * Checks the board shape tool as its caller sees it: JSON arguments go in, and a text, an updated
 * definition and a committed flag come out. call() presets both outputs with marker values, so a
 * test can tell whether a run wrote them. The tests cover dry runs, commits, unreadable or refused
 * edits, the description of a board, and the optional hooks that look up parts and add text. Where
 * exact wording belongs to another function, the expected text is built by calling that function.
 */
#include "board/board_shape.h"
#include "board/pcb_metrics.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using AIBoardDefinition::Definition;
using AIBoardDefinition::Severity;
using nlohmann::json;

namespace {

struct Call {
    std::string text;
    Definition updated;
    // Preset to true, so a run that does not commit has to clear it.
    bool committed = true;
};

Call call(const json& args, const Definition& current, const AIBoardShapeTool::FindPart& find = nullptr,
          const AIBoardShapeTool::ExtraText& extra = nullptr) {
    Call c;
    // A marker that survives only if the run leaves the updated definition alone, as dry runs and
    // refusals must.
    c.updated.source = "untouched";
    c.text = AIBoardShapeTool::run(args, current, c.updated, c.committed, extra, find);
    return c;
}

// The source and unit are set to values that differ from those of a chat-made outline, which lets
// a test see whether an edit replaced them.
Definition square() {
    Definition d;
    d.outline = {{0, 0}, {80, 0}, {80, 50}, {0, 50}};
    d.hasOutline = true;
    d.source = "drawing.dxf";
    d.sourceUnit = "in";
    return d;
}

} // namespace

TEST(BoardShapeTool, DryRunOfOneOutline) {
    Call c = call({{"edits", json::array({{{"action", "set_outer"}, {"rect_mm", {0, 0, 80, 50}}}})}}, Definition());
    const std::string head = "DRY RUN — nothing changed. Send the same edits with commit=true to write them.\n"
                             "BOARD SHAPE (millimetres, +X right, +Y down; from described in chat)\n"
                             "  outline  80 x 50 mm, from (0, 0) to (80, 50), 4 points, 4000 mm2 of board\n"
                             "  heights  not stated, so the lid is not checked\n";
    // Only the head is fixed here. What the board checks add after it may vary, but it must open
    // with the CHECK heading.
    EXPECT_EQ(c.text.substr(0, head.size()), head) << c.text;
    EXPECT_FALSE(c.committed);
    EXPECT_EQ(c.updated.source, "untouched");
    if (c.text.size() > head.size()) {
        EXPECT_EQ(c.text.substr(head.size(), 7), "CHECK:\n");
    }
}

TEST(BoardShapeTool, CommitAndEmptyEdits) {
    Definition cur = square();
    const std::string described = AIBoardShapeTool::describe(cur);
    // An empty list asks for the description alone, even with commit set, and works the same as an
    // array or as JSON text.
    for (json edits : {json::array(), json("[]")}) {
        Call c = call({{"edits", edits}, {"commit", true}}, cur);
        EXPECT_EQ(c.text, described);
        EXPECT_FALSE(c.committed);
    }
    json hole = json::array({{{"action", "add_mount_hole"}, {"id", "h1"}, {"at_mm", {5, 5}}, {"diameter_mm", 3}}});
    // Only a JSON true commits; the string "true" leaves it a dry run.
    Call dry = call({{"edits", hole}, {"commit", "true"}}, cur);
    EXPECT_EQ(dry.text.rfind("DRY RUN — ", 0), 0u);
    EXPECT_FALSE(dry.committed);

    // The same edits as text, which the tool parses before applying them.
    Call done = call({{"edits", hole.dump()}, {"commit", true}}, cur);
    EXPECT_EQ(done.text.rfind("COMMITTED to the project's board fit; every open board of the project follows it, and "
                              "Update PCB puts it on a new one.\n",
                              0),
              0u);
    EXPECT_TRUE(done.committed);
    ASSERT_EQ(done.updated.mountHoles.size(), 1u);
    // Adding holes keeps where the outline came from; set_outer makes it the chat's.
    EXPECT_EQ(done.updated.source, "drawing.dxf");
    EXPECT_EQ(done.updated.sourceUnit, "in");
    EXPECT_NE(done.text.find("  hole     h1 dia 3 at (5, 5)\n"), std::string::npos);
    Call reshaped =
        call({{"edits", json::array({{{"action", "set_outer"}, {"rect_mm", {0, 0, 90, 50}}}})}, {"commit", true}}, cur);
    EXPECT_EQ(reshaped.updated.source, "described in chat");
    EXPECT_EQ(reshaped.updated.sourceUnit, "mm");
}

// Two kinds of failure are kept apart: "error:" when the call cannot be read, and "REFUSED" when
// readable edits do not fit the board. Neither may change anything.
TEST(BoardShapeTool, ErrorsAndRefusals) {
    Definition cur = square();
    EXPECT_EQ(call({{"edits", "[{"}}, cur).text,
              "error: edits is not valid JSON — send an array of edit objects. Nothing changed.");
    EXPECT_EQ(call(json::object(), cur).text,
              "error: edits must be a JSON array of edit objects. Nothing changed.");
    // Comments are not part of the accepted JSON, even after a complete array.
    EXPECT_EQ(call({{"edits", "[1] // note"}}, cur).text,
              "error: edits is not valid JSON — send an array of edit objects. Nothing changed.");
    EXPECT_EQ(call({{"edits", json::array({{{"action", "paint"}}})}}, cur).text,
              "error: edit 1 names \"paint\", which is not an action here. Nothing changed.");

    // JSON text nested past the server's limit is refused before anything reads it.
    std::string deep(AIBoardShapeTool::kMaxJsonDepth + 1, '[');
    deep += std::string(AIBoardShapeTool::kMaxJsonDepth + 1, ']');
    EXPECT_EQ(call({{"edits", deep}}, cur).text,
              "error: edits nest deeper than 64 levels — send a flat array of edit objects. Nothing changed.");
    // Exactly at the limit the text is parsed and passes the depth check. It fails later, because
    // its first edit is an array and not an object.
    std::string ok(AIBoardShapeTool::kMaxJsonDepth, '[');
    ok += std::string(AIBoardShapeTool::kMaxJsonDepth, ']');
    EXPECT_EQ(call({{"edits", ok}}, cur).text.rfind("error: edit 1 is not an object", 0), 0u);
    // The same limit holds for an array handed in directly.
    json nested = json::array();
    // The innermost array is already one level, so wrapping it 64 times makes 65, one too many.
    for (int i = 0; i < AIBoardShapeTool::kMaxJsonDepth; ++i) nested = json::array({std::move(nested)});
    EXPECT_EQ(call({{"edits", nested}}, cur).text,
              "error: edits nest deeper than 64 levels — send a flat array of edit objects. Nothing changed.");

    // The pattern stands as four holes, so the outline after it is edit 5.
    json edits = json::array({{{"action", "add_hole_rect"}, {"center_mm", {40, 25}}, {"size_mm", {60, 30}},
                               {"diameter_mm", 3}},
                              {{"action", "set_outer"}, {"rect_mm", {0, 0, 20, 20}}}});
    // The pattern's holes stand at 40 +/- 30 and 25 +/- 15, so a 20 x 20 mm outline would leave
    // three of the four outside.
    Call refused = call({{"edits", edits}, {"commit", true}}, cur);
    EXPECT_EQ(refused.text.rfind("REFUSED — nothing changed. edit 5 (set_outer): ", 0), 0u) << refused.text;
    // A refusal ends with the board as it still stands, so the caller can correct the edits
    // against it.
    EXPECT_NE(refused.text.find("\n\n" + AIBoardShapeTool::describe(cur)), std::string::npos);
    EXPECT_FALSE(refused.committed);
    EXPECT_EQ(refused.updated.source, "untouched");
}

TEST(BoardShapeTool, DescribeLines) {
    // Heights are given but no outline, and the description must still report them.
    Definition d;
    d.thicknessMm = 1.6;
    d.standoffMm = 3;
    EXPECT_EQ(AIBoardShapeTool::describe(d),
              "BOARD SHAPE: none yet — set_outer comes first.\n"
              "  heights  board 1.6, standoff 3 mm; the case's depth is not stated, so the lid is not checked\n");
    // Starts afresh, so the board thickness and standoff are back at zero. The last line then
    // leaves the whole 12 mm cavity above the board.
    d = square();
    // Without a source the heading drops its "from" part.
    d.source.clear();
    d.interiorHeightMm = 12;
    d.mountHoles.push_back({"h1", {4, 4}, 3.2, true, 1.5});
    d.mountHoles.push_back({"h2", {76, 4}, 3.2, false, 0});
    d.cutouts.push_back({"slot", {{10, 10}, {20, 10}, {20, 14}, {10, 14}}, "flex"});
    AIBoardDefinition::Keepout k;
    k.id = "k1";
    k.ring = {{30, 30}, {40, 30}, {40, 40}, {30, 40}};
    // With both layers listed no side is named; k2 lists only 31 and is described as the bottom
    // side.
    k.layers = {0, 31};
    k.noCopper = k.noParts = true;
    k.ceilingMm = 2.5;
    d.keepouts.push_back(k);
    // The same object is reused for k2, so what is not changed here, such as the ring and the ban
    // on parts, carries over from k1.
    k.id = "k2";
    k.layers = {31};
    k.noCopper = false;
    k.ceilingMm = 0;
    k.why = "solder side";
    d.keepouts.push_back(k);
    d.openings.push_back({"lid", {{50, 20}, {60, 20}, {60, 30}, {50, 30}}, ""});
    AIBoardDefinition::FixedPart p;
    p.ref = "J1";
    p.at = {70, 25};
    p.rotationDeg = 90;
    p.why = "port";
    d.fixedParts.push_back(p);
    EXPECT_EQ(AIBoardShapeTool::describe(d),
              "BOARD SHAPE (millimetres, +X right, +Y down)\n"
              "  outline  80 x 50 mm, from (0, 0) to (80, 50), 4 points, " +
                  AIBoardShapeTool::mm(d.area(), 0) +
                  " mm2 of board\n"
                  "  hole     h1 dia 3.2 at (4, 4), plated, copper kept 1.5 mm clear\n"
                  "  hole     h2 dia 3.2 at (76, 4)\n"
                  "  cutout   slot 10 x 4 mm at (15, 12) — flex\n"
                  "  keepout  k1 10 x 10 mm at (35, 35): no parts no copper ceiling 2.5 mm\n"
                  "  keepout  k2 10 x 10 mm at (35, 35): no parts (bottom side) — solder side\n"
                  "  opening  lid 10 x 10 mm at (55, 25)\n"
                  "  pinned   J1 at (70, 25) rot 90 — port\n"
                  "  heights  board 0, standoff 0, cavity 12 mm -> 12 mm above the board\n");
}

TEST(BoardShapeTool, ChecksPinnedPartsAndExtraText) {
    Definition cur = square();
    json pins = json::array(
        {{{"action", "pin_part"}, {"ref", "J1"}, {"at_mm", {10, 10}}, {"why", "port"}},
         {{"action", "pin_part"}, {"ref", "J2"}, {"at_mm", {20, 10.5}}, {"why", "port"}}});
    // Stands in for an open board that has J1 only, which makes every other pin a missing part.
    auto onlyJ1 = [](const std::string& ref, AIPcbMetrics::Part&) { return ref == "J1"; };
    // Reports how many pins it was handed. The 2 shows that it receives the edited definition,
    // even in a dry run, since the board started without pins.
    auto extra = [](const Definition& d) { return "EXTRA " + std::to_string(d.fixedParts.size()) + "\n"; };
    Call c = call({{"edits", pins}}, cur, onlyJ1, extra);
    EXPECT_NE(c.text.find("PINNED, NOT ON THE BOARD: J2 at (20, 10.5) — the design no longer has it; remove the pin "
                          "({\"action\":\"remove\",\"id\":\"J2\"}) unless the part comes back\n"),
              std::string::npos)
        << c.text;
    EXPECT_EQ(c.text.substr(c.text.size() - 8), "EXTRA 2\n");
    json three = pins;
    // With two parts missing, the wording turns to the plural and both are listed, but the example
    // edit still names just the first.
    three.push_back({{"action", "pin_part"}, {"ref", "J3"}, {"at_mm", {30, 10}}, {"why", "port"}});
    EXPECT_NE(call({{"edits", three}}, cur, onlyJ1).text.find(
                  "PINNED, NOT ON THE BOARD: J2 at (20, 10.5) J3 at (30, 10) — the design no longer has them; remove the "
                  "pin ({\"action\":\"remove\",\"id\":\"J2\"}) unless"),
              std::string::npos);
    // When none of the pins is found, the notice is left out altogether.
    auto none = [](const std::string&, AIPcbMetrics::Part&) { return false; };
    EXPECT_EQ(call({{"edits", pins}}, cur, none).text.find("PINNED"), std::string::npos);

    // A CHECK line is "[level] text", with " -> fix" only when there is a fix.
    Call checked = call({{"edits", json::array({{{"action", "set_heights"}, {"thickness_mm", 1.6}}})}}, cur);
    // Applies the same edit by hand and formats the findings itself, so the test fixes the layout
    // of the lines and leaves their wording to check().
    Definition expected = cur;
    expected.thicknessMm = 1.6;
    std::string lines;
    for (const auto& f : AIBoardDefinition::check(expected, {})) {
        std::string word = f.level == Severity::Blocker ? "BLOCKER" : f.level == Severity::Warning ? "warning" : "note";
        lines += "  [" + word + "] " + f.text + (f.fix.empty() ? "" : " -> " + f.fix) + "\n";
    }
    // With no findings the comparison below would prove nothing about the lines, so that case
    // stops the test.
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(checked.text.find("CHECK:\n" + lines), std::string::npos) << checked.text;
}

TEST(BoardShapeTool, HooksThatThrowDoNotEscape) {
    Definition cur = square();
    // The return type must be written out: the body only throws, so the compiler would otherwise
    // deduce void, which does not fit a hook that returns text.
    auto boom = [](const Definition&) -> std::string { throw std::runtime_error("boom"); };
    Call c = call({{"edits", json::array({{{"action", "set_heights"}, {"thickness_mm", 1.6}}})}, {"commit", true}}, cur,
                  nullptr, boom);
    // The exception becomes an ordinary error text, and the requested commit does not take place.
    EXPECT_EQ(c.text, "error: the board shape could not be worked out (boom). Nothing changed.");
    EXPECT_FALSE(c.committed);
}

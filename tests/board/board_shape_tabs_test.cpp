/*
 * Checks how tab_out edits are rewritten into ordinary outline, remove, pin and keepout edits that
 * put wire pads on tabs beyond the board's edge. A Board fixture holds the definition and the part
 * sizes, expand() runs the rewrite on a copy of the edits, and the tests read the resulting edits
 * and notes. Refusals go through failure(), which also demands that the edits were left alone. Two
 * tests go on to run the whole tool, one of them feeding a committed board into a second
 * expansion.
 */
#include "board/board_shape.h"
#include "board/pcb_metrics.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <map>

using AIBoardDefinition::Definition;
using nlohmann::json;

namespace {

// A wire pad: one 2 x 3 mm pad at the part's origin, courtyard equal to the pad.
AIPcbMetrics::Part wirePad(const std::string& ref) {
    AIPcbMetrics::Part p;
    p.ref = ref;
    AIPcbMetrics::Pad pad;
    pad.name = "1";
    pad.width = 2;
    pad.height = 3;
    p.pads.push_back(pad);
    // The courtyard and the overall bounds hold the same box, so results do not depend on which is
    // read unless a test changes one of them.
    p.hasCourtyard = true;
    p.courtyardX1 = -1;
    p.courtyardY1 = -1.5;
    p.courtyardX2 = 1;
    p.courtyardY2 = 1.5;
    p.minX = -1;
    p.minY = -1.5;
    p.maxX = 1;
    p.maxY = 1.5;
    return p;
}

// A 40 x 30 mm board. A test changes the definition and the part sizes separately when it needs a
// pin without a part or a part of another shape.
struct Board {
    Definition def;
    std::map<std::string, AIPcbMetrics::Part> parts;

    Board() {
        def.outline = {{0, 0}, {40, 0}, {40, 30}, {0, 30}};
        def.hasOutline = true;
    }
    // Records the pin in the definition and the part's size in the map under the same ref; the
    // expansion needs both.
    void pin(const std::string& ref, double x, double y, const std::string& why = "wire") {
        AIBoardDefinition::FixedPart p;
        p.ref = ref;
        p.at = {x, y};
        p.why = why;
        def.fixedParts.push_back(p);
        parts[ref] = wirePad(ref);
    }
    // The returned function keeps a pointer to this Board, so it must not outlive it. A copied
    // Board needs a finder of its own to read its own parts.
    AIBoardShapeTool::FindPart finder() const {
        return [this](const std::string& ref, AIPcbMetrics::Part& out) {
            auto it = parts.find(ref);
            if (it == parts.end()) return false;
            out = it->second;
            return true;
        };
    }
};

struct Expanded {
    bool ok = false;
    json edits;
    std::string notes, error;
};

// The expansion rewrites its edits in place, so it works on this copy and the caller's JSON stays
// available for comparison.
Expanded expand(const Board& b, json edits) {
    Expanded e;
    e.edits = std::move(edits);
    e.ok = AIBoardShapeTool::expandTabs(e.edits, b.def, b.finder(), e.notes, e.error);
    return e;
}

// Every refusal must be all or nothing: besides the error text, this checks that no edit was
// rewritten and no note was left behind.
std::string failure(const Board& b, const json& edits) {
    Expanded e = expand(b, edits);
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.edits, edits);  // untouched
    EXPECT_TRUE(e.notes.empty());
    return e.error;
}

json tabOut(json refs) { return {{"action", "tab_out"}, {"refs", std::move(refs)}}; }

// Looks under both "id" and "ref", because keepouts carry the first and pins the second. The
// pointer leads into the given edits, so it is valid only while they live unchanged.
const json* find(const json& edits, const std::string& action, const std::string& id) {
    for (const json& e : edits)
        if (e.value("action", "") == action && (e.value("id", "") == id || e.value("ref", "") == id)) return &e;
    return nullptr;
}

void spanOf(const json& points, double& x0, double& y0, double& x1, double& y1) {
    // Starts with an inside-out box so that the first point sets all four sides. An empty list
    // would leave these extreme values.
    x0 = y0 = 1e30;
    x1 = y1 = -1e30;
    for (const json& p : points) {
        x0 = std::min(x0, p[0].get<double>());
        y0 = std::min(y0, p[1].get<double>());
        x1 = std::max(x1, p[0].get<double>());
        y1 = std::max(y1, p[1].get<double>());
    }
}

} // namespace

TEST(BoardShapeTabs, NothingToExpand) {
    Board b;
    json plain = json::array({{{"action", "clear"}}});
    Expanded e = expand(b, plain);
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(e.edits, plain);
    EXPECT_TRUE(e.notes.empty());
    // Edits that are not an array pass through with success; reporting them is left to the tool
    // that reads them next.
    e = expand(b, json("not an array"));
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(e.edits, json("not an array"));
}

// The pad is 2 mm wide and keeps 1 mm of itself inside the edge at x = 40, so its centre moves
// from 35 to 40. The result is four edits in a fixed order: outline, removal of the old pin, new
// pin, keepout under the tab.
TEST(BoardShapeTabs, OnePart) {
    Board b;
    b.pin("PAD3", 35, 15);
    Expanded e = expand(b, json::array({tabOut({"PAD3"})}));
    ASSERT_TRUE(e.ok) << e.error;
    ASSERT_EQ(e.edits.size(), 4u);
    EXPECT_EQ(e.edits[0]["action"], "set_outer");
    EXPECT_EQ(e.edits[0]["corner_radius_mm"], 1.0);
    // Piece 0 is the board's body and piece 1 the tab.
    ASSERT_EQ(e.edits[0]["union"].size(), 2u);
    double x0, y0, x1, y1;
    spanOf(e.edits[0]["union"][1]["points_mm"], x0, y0, x1, y1);
    // The pad spans y 13.5 to 16.5, and the tab adds 0.505 mm on each side, not just the 0.3 mm
    // margin. With a corner radius of 1 the pad's corner must keep 0.3 mm from the arc: 1 - 0.7 /
    // sqrt(2) = 0.505.
    EXPECT_NEAR(y0, 12.995, 1e-3);
    EXPECT_NEAR(y1, 17.005, 1e-3);
    // On the body side no rounding interferes, so the plain margin holds: 39 - 0.3.
    EXPECT_NEAR(x0, 38.7, 1e-9);
    EXPECT_NEAR(x1, 41.505, 1e-3);
    // The old pin goes before the new one is added under the same name.
    EXPECT_EQ(e.edits[1], json({{"action", "remove"}, {"id", "PAD3"}}));
    const json& pin = e.edits[2];
    EXPECT_EQ(pin["action"], "pin_part");
    EXPECT_NEAR(pin["at_mm"][0].get<double>(), 40, 1e-9);
    EXPECT_NEAR(pin["at_mm"][1].get<double>(), 15, 1e-9);
    EXPECT_EQ(pin["why"], "wire; on a tab out of the board's edge");
    const json& under = e.edits[3];
    EXPECT_EQ(under["id"], "tab-1-under");
    EXPECT_EQ(under["side"], "bottom");
    EXPECT_EQ(under["no_copper"], false);
    spanOf(under["points_mm"], x0, y0, x1, y1);
    // The keepout is a plain rectangle inside the rounded tab, so it steps back far enough for its
    // corners to clear the arc: 1 - 1 / sqrt(2) = 0.293, plus 0.02, gives 0.313 from 12.995.
    EXPECT_NEAR(y0, 13.308, 1e-3);
    EXPECT_NEAR(y1, 16.692, 1e-3);
    EXPECT_NEAR(x0, 38.7, 1e-9);
    EXPECT_NEAR(x1, 41.192, 1e-3);
    EXPECT_NE(e.notes.find("TABS: 1 part(s) out of the edge on 1 tab(s); the board grows from 40 x 30 mm to "),
              std::string::npos)
        << e.notes;
    EXPECT_NE(e.notes.find("\n  PAD3 out 5 mm through the edge it was nearest, to (40, 15)\n"), std::string::npos);
    EXPECT_NE(e.notes.find("  the tabs are kept for their pads: 1 keepout(s) for parts under them (bottom), 0 between "
                           "them (top); copper may cross\n"),
              std::string::npos);

    // The rewritten edits go through the tool as a dry run.
    Definition updated;
    // Starts as true so that the check at the end proves that the dry run cleared it.
    bool committed = true;
    std::string text = AIBoardShapeTool::run({{"edits", json::array({tabOut({"PAD3"})})}}, b.def, updated, committed,
                                             nullptr, b.finder());
    EXPECT_EQ(text.rfind("DRY RUN — nothing changed. Send the same edits with commit=true to write them.\nTABS: ", 0),
              0u)
        << text;
    EXPECT_NE(text.find("  pinned   PAD3 at (40, 15) rot 0 — wire; on a tab out of the board's edge\n"),
              std::string::npos)
        << text;
    EXPECT_FALSE(committed);
}

// Pads 3 mm tall with 2 mm between them need centres 5 mm apart. The pair keeps its middle at y =
// 11, so the pads move from 10 and 12 to 8.5 and 13.5.
TEST(BoardShapeTabs, TwoPartsSpreadAlongTheEdge) {
    Board b;
    b.pin("PAD3", 35, 10);
    b.pin("PAD4", 35, 12);
    // PAD3 is named twice and must still be moved once.
    Expanded e = expand(b, json::array({tabOut({"PAD3", "PAD4", "PAD3"})}));
    ASSERT_TRUE(e.ok) << e.error;
    EXPECT_NE(e.notes.find("  PAD3 out 5 mm through the edge it was nearest and 1.5 mm along it, to (40, 8.5); 2 mm of "
                           "copper to PAD4\n  PAD4 out 5 mm through the edge it was nearest and 1.5 mm along it, to "
                           "(40, 13.5)\n"),
              std::string::npos)
        << e.notes;
    EXPECT_NE(e.notes.find("2 part(s) out of the edge on 1 tab(s)"), std::string::npos);
    EXPECT_NE(e.notes.find("1 keepout(s) for parts under them (bottom), 1 between them (top)"), std::string::npos);
    const json* top = find(e.edits, "add_keepout", "tab-PAD3-PAD4");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ((*top)["side"], "top");
    EXPECT_EQ((*top)["why"], "between PAD3 and PAD4 on their tab: the iron's and the wire's room");
    double x0, y0, x1, y1;
    spanOf((*top)["points_mm"], x0, y0, x1, y1);
    // The copper ends at y = 10 and begins again at 12; the keepout leaves 0.05 mm at each side.
    EXPECT_NEAR(y0, 10.05, 1e-9);
    EXPECT_NEAR(y1, 11.95, 1e-9);
    EXPECT_EQ(e.edits.size(), 1u + 4 + 2);  // one outline, two moves, two keepouts
}

TEST(BoardShapeTabs, SquareCornersWithoutRadius) {
    Board b;
    b.pin("PAD3", 35, 15);
    json t = tabOut({"PAD3"});
    // Zero is a real value here, not a request for the default radius of 1, and the key then
    // disappears from the outline edit.
    t["corner_radius_mm"] = 0;
    Expanded e = expand(b, json::array({t}));
    ASSERT_TRUE(e.ok) << e.error;
    EXPECT_FALSE(e.edits[0].contains("corner_radius_mm"));
    double x0, y0, x1, y1;
    spanOf(e.edits[0]["union"][1]["points_mm"], x0, y0, x1, y1);
    EXPECT_NEAR(y0, 13.2, 1e-9);  // clearance = margin 0.3
    EXPECT_NEAR(x1, 41.3, 1e-9);
    spanOf(e.edits[3]["points_mm"], x0, y0, x1, y1);
    EXPECT_NEAR(y0, 13.22, 1e-9);  // inset 0.02
}

// Seven pads of 3 mm and six gaps of 2 mm take 33 mm, and the tab's clearance of 0.505 mm at both
// ends makes 34.01, more than the 30 mm edge.
TEST(BoardShapeTabs, SevenPartsNeedTheirGap) {
    Board b;
    json refs = json::array();
    for (int i = 0; i < 7; ++i) {
        std::string ref = "W" + std::to_string(i + 1);
        // Centres 4 mm apart leave 1 mm between pads, and with a gap of 0 allowed below they need
        // no shift along the edge.
        b.pin(ref, 38, 3 + 4 * i);
        refs.push_back(ref);
    }
    EXPECT_EQ(failure(b, json::array({tabOut(refs)})),
              "tab_out: 7 pads out through one edge need 34.01 mm of it kept 2 mm apart, and it has 30 mm: pass a "
              "smaller gap_mm, or fewer refs");
    json t = tabOut(refs);
    t["gap_mm"] = 0;
    Expanded e = expand(b, json::array({t}));
    ASSERT_TRUE(e.ok) << e.error;
    EXPECT_NE(e.notes.find("  W1 out 2 mm through the edge it was nearest, to (40, 3); 1 mm of copper to W2\n"),
              std::string::npos)
        << e.notes;
}

// Each pin is built to meet one refusal: EDGE already has its inner side 1 mm inside the edge,
// DONE carries the tab phrase in its reason, MATE is fixed by its pads, and GONE is pinned but has
// no known size.
TEST(BoardShapeTabs, Refusals) {
    Board b;
    b.pin("PAD3", 35, 15);
    b.pin("EDGE", 40, 15);
    b.pin("DONE", 35, 5, "wire; on a tab out of the board's edge");
    AIBoardDefinition::FixedPart mated;
    mated.ref = "MATE";
    mated.at = {20, 15};
    mated.pads = {{"1", {20, 15}}, {"2", {21, 15}}};
    b.def.fixedParts.push_back(mated);
    b.pin("GONE", 30, 20);
    // Removes only the size; the pin stays in the definition.
    b.parts.erase("GONE");

    struct Case {
        json edits;
        const char* text;
    } cases[] = {
        {json::array({{{"action", "clear"}}, tabOut({"PAD3"})}),
         "tab_out grows the outline the board has now: send it in a call of its own, not with clear"},
        {json::array({tabOut({"PAD3"}), {{"action", "set_outer"}, {"rect_mm", {0, 0, 1, 1}}}}),
         "tab_out grows the outline the board has now: send it in a call of its own, not with set_outer"},
        {json::array({{{"action", "tab_out"}, {"refs", {"PAD3"}}, {"count", 2}}}),
         "tab_out does not read \"count\" (it reads refs, inside_mm, margin_mm, corner_radius_mm, gap_mm, body_mm, "
         "body_radius_mm, why); nothing applied"},
        {json::array({tabOut(json::array())}),
         "tab_out needs refs: the pinned parts to move out, e.g. [\"PAD3\", \"PAD4\"]"},
        {json::array({{{"action", "tab_out"}, {"refs", {"PAD3"}}, {"gap_mm", -1}}}),
         "tab_out: inside_mm, margin_mm, corner_radius_mm and gap_mm are numbers of millimetres, none negative"},
        {json::array({tabOut({5})}),
         "tab_out: a ref is not pinned — tab_out moves parts the board's shape pins (pin_part them first)"},
        {json::array({tabOut({"MATE"})}),
         "tab_out: MATE is pinned by where its pads must land (it mates with another board); it cannot move"},
        {json::array({tabOut({"DONE"})}),
         "tab_out: DONE already stands on a tab (wire; on a tab out of the board's edge); to move it again, remove it "
         "and pin it where it should be"},
        {json::array({tabOut({"GONE"})}), "tab_out: GONE is not on the open board, so its size is not known"},
        {json::array({tabOut({"EDGE"})}),
         "tab_out: EDGE's copper already reaches 1 mm inside the edge or less (inside_mm 1); it does not move out"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(b, c.edits), c.text) << c.edits.dump();

    // The missing outline is tried with a working finder, and the missing finder with a proper
    // board, so each refusal has one cause.
    Definition empty;
    json edits = json::array({tabOut({"PAD3"})});
    json copy = edits;
    std::string notes, error;
    EXPECT_FALSE(AIBoardShapeTool::expandTabs(copy, empty, b.finder(), notes, error));
    EXPECT_EQ(error, "tab_out: the board has no outline to grow tabs from");
    EXPECT_FALSE(AIBoardShapeTool::expandTabs(copy, b.def, nullptr, notes, error));
    EXPECT_EQ(error, "tab_out: this host cannot read the parts' sizes (no open board)");
}

// A moved pin is written as a remove by id followed by a new pin. That remove would also match a
// mounting hole with the same id, so the clash is refused before anything changes.
TEST(BoardShapeTabs, GeneratedRemoveNeverTakesAnotherItem) {
    Board b;
    b.pin("PAD3", 35, 15);
    AIBoardDefinition::MountHole h;
    h.id = "PAD3";
    h.at = {5, 5};
    h.diameterMm = 3;
    b.def.mountHoles.push_back(h);
    EXPECT_EQ(failure(b, json::array({tabOut({"PAD3"})})),
              "tab_out: PAD3 is also the id of a mounting hole of the board, and moving the pin would remove that "
              "mounting hole with it; rename one of them first");
}

// Both tab_outs end up in one outline edit, which carries a single corner radius; the larger of
// 0.5 and 2 is used. The hole edit before them keeps its place.
TEST(BoardShapeTabs, EarlierEditsFormTheBaseAndRadiusIsShared) {
    Board b;
    b.pin("PAD3", 35, 10);
    b.pin("PAD4", 35, 16);
    json hole = {{"action", "add_mount_hole"}, {"id", "h1"}, {"at_mm", {5, 5}}, {"diameter_mm", 3}};
    json first = tabOut({"PAD3"});
    first["corner_radius_mm"] = 0.5;
    json second = tabOut({"PAD4"});
    second["corner_radius_mm"] = 2;
    Expanded e = expand(b, json::array({hole, first, second}));
    ASSERT_TRUE(e.ok) << e.error;
    EXPECT_EQ(e.edits[0], hole);
    EXPECT_EQ(e.edits[1]["action"], "set_outer");
    EXPECT_EQ(e.edits[1]["corner_radius_mm"], 2.0);
    for (const json& x : e.edits) EXPECT_NE(x.value("action", ""), "tab_out");
    EXPECT_NE(e.notes.find("2 part(s) out of the edge on 1 tab(s)"), std::string::npos) << e.notes;
}

TEST(BoardShapeTabs, BodyResize) {
    Board b;
    b.pin("PAD3", 35, 15);
    b.pin("J1", 38, 15, "");
    // Without a courtyard the overall bounds give J1's size, so it reaches from x = 37 to 39,
    // close to the edge.
    b.parts["J1"].hasCourtyard = false;
    b.parts["J1"].minX = -1;
    b.parts["J1"].maxX = 1;
    b.parts["J1"].minY = -2;
    b.parts["J1"].maxY = 2;
    b.pin("MID", 20, 15);
    json t = tabOut({"PAD3"});
    // The body grows about its centre (20, 15): 50 mm of width spans -5 to 45. The right edge
    // moves 5 mm and takes J1 from 38 to 43, while MID stands far from any edge and stays.
    t["body_mm"] = {50, 30};
    Expanded e = expand(b, json::array({t}));
    ASSERT_TRUE(e.ok) << e.error;
    EXPECT_EQ(e.notes.rfind("TABS: the body made 50 x 30 mm; 1 part(s) out of the edge", 0), 0u) << e.notes;
    EXPECT_NE(e.notes.find("  J1 moved with the body's edge to (43, 15)\n"), std::string::npos) << e.notes;
    EXPECT_EQ(e.notes.find("MID"), std::string::npos);
    const json* moved = find(e.edits, "pin_part", "J1");
    ASSERT_NE(moved, nullptr);
    // J1 was pinned without a reason, so the word "pinned" stands in before the added phrase.
    EXPECT_EQ((*moved)["why"], "pinned; at the body's edge, moved with it as it grew");
    double x0, y0, x1, y1;
    spanOf(e.edits[0]["union"][0]["points_mm"], x0, y0, x1, y1);
    EXPECT_NEAR(x0, -5, 1e-9);
    EXPECT_NEAR(x1, 45, 1e-9);
    EXPECT_NEAR(y1, 30, 1e-9);

    // With holes the body centres on them.
    Board holes;
    holes.pin("PAD3", 35, 15);
    holes.def.mountHoles.push_back({"a", {10, 10}, 3, false, 0});
    holes.def.mountHoles.push_back({"b", {30, 20}, 3, false, 0});
    json sq = tabOut({"PAD3"});
    // A single number means a square body. The holes' midpoint is (20, 15), so 50 mm spans -5 to
    // 45 in x and -10 to 40 in y.
    sq["body_mm"] = 50;
    sq["body_radius_mm"] = 0;
    Expanded c = expand(holes, json::array({sq}));
    ASSERT_TRUE(c.ok) << c.error;
    spanOf(c.edits[0]["union"][0]["points_mm"], x0, y0, x1, y1);
    // A body radius of 0 leaves the bare four corners.
    EXPECT_EQ(c.edits[0]["union"][0]["points_mm"].size(), 4u);
    EXPECT_NEAR(x0, -5, 1e-9);
    EXPECT_NEAR(y0, -10, 1e-9);
    EXPECT_NEAR(y1, 40, 1e-9);
}

// A single number that is not positive gets the text about the form of body_mm, while a
// well-formed pair with such a number gets the text about positive values.
TEST(BoardShapeTabs, BodyRefusals) {
    Board b;
    b.pin("PAD3", 35, 15);
    const std::string size = "tab_out: body_mm is the body's size, a number (square) or [width, height] in millimetres";
    const std::string positive = "tab_out: body_mm must be positive and body_radius_mm a number of millimetres";
    struct Case {
        json body;
        json radius;
        std::string text;
    } cases[] = {
        {0, nullptr, size},          {-5, nullptr, size},     {"30", nullptr, size}, {json::array({30}), nullptr, size},
        {{0, 20}, nullptr, positive}, {{20, -1}, nullptr, positive}, {30, -1, positive}, {30, "2", positive},
    };
    for (const auto& c : cases) {
        json t = tabOut({"PAD3"});
        t["body_mm"] = c.body;
        // A null radius in the table means that the key is not sent at all.
        if (!c.radius.is_null()) t["body_radius_mm"] = c.radius;
        EXPECT_EQ(failure(b, json::array({t})), c.text) << t.dump();
    }
    json t = tabOut({"PAD3"});
    t["body_mm"] = 30;
    EXPECT_EQ(failure(b, json::array({t, t})), "tab_out: body_mm once, in one tab_out");
}

TEST(BoardShapeTabs, SecondExpansionWithBody) {
    Board b;
    b.pin("PAD3", 35, 15);
    b.pin("PAD4", 5, 15);
    Definition first;
    bool committed = false;
    // The first expansion is committed into a separate definition, which then replaces the
    // outline, pins and keepouts of a copied Board; the part sizes carry over.
    std::string text = AIBoardShapeTool::run({{"edits", json::array({tabOut({"PAD3"})})}, {"commit", true}}, b.def,
                                             first, committed, nullptr, b.finder());
    ASSERT_TRUE(committed) << text;
    Board grown = b;
    grown.def = first;

    json t = tabOut({"PAD4"});
    t["body_mm"] = {50, 30};
    Expanded e = expand(grown, json::array({t}));
    ASSERT_TRUE(e.ok) << e.error;
    // The old tab keepout goes first; the body is measured without the old tab, so it centres on (20, 15).
    EXPECT_EQ(e.edits[0], json({{"action", "remove"}, {"id", "tab-1-under"}}));
    EXPECT_EQ(e.edits[1]["action"], "set_outer");
    double x0, y0, x1, y1;
    spanOf(e.edits[1]["union"][0]["points_mm"], x0, y0, x1, y1);
    // Measured with the old tab, the outline would reach x = 41.505 and its centre would shift to
    // about 20.75, so these two values would differ.
    EXPECT_NEAR(x0, -5, 1e-9);
    EXPECT_NEAR(x1, 45, 1e-9);
    // PAD3 stood on a tab and goes out again from the new body without being named; its reason keeps one phrase.
    const json* pad3 = find(e.edits, "pin_part", "PAD3");
    ASSERT_NE(pad3, nullptr);
    EXPECT_EQ((*pad3)["why"], "wire; on a tab out of the board's edge");
    // The new body's right edge, 20 + 25, with half of the pad on each side as before.
    EXPECT_NEAR((*pad3)["at_mm"][0].get<double>(), 45, 1e-9);
    EXPECT_NE(e.notes.find("2 part(s) out of the edge"), std::string::npos) << e.notes;

    // The whole call lands on the grown board.
    Definition second;
    text = AIBoardShapeTool::run({{"edits", json::array({t})}, {"commit", true}}, grown.def, second, committed, nullptr,
                                 grown.finder());
    ASSERT_TRUE(committed) << text;
    int tabKeepouts = 0;
    // The comparison adds 1 for each id that begins with "tab-". One keepout for each of the two
    // tabs shows that the old one was replaced and not kept beside the new.
    for (const auto& k : second.keepouts) tabKeepouts += k.id.rfind("tab-", 0) == 0;
    EXPECT_EQ(tabKeepouts, 2);
}

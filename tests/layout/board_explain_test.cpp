/*
 * Builds boards by hand, turns them into a report with explain and checks the report's fields and
 * the text describe makes of it. explain takes the board, an outline definition and pointers to
 * rules and to a list of connections not made; with a null list it uses the board's own links.
 * describe then needs the report, the board and a query whose kind picks the view. Some view tests
 * change the report between the two calls, so they can check wording and cuts without a board that
 * would lead to them.
 */
#include "layout/board_explain.h"

#include <gtest/gtest.h>

#include <clocale>

#include "support/builders.h"
#include "support/golden.h"

namespace {

using AIPcbExplain::describe;
using AIPcbExplain::explain;
using AIPcbExplain::Query;
using AIPcbMetrics::Board;
using AIPcbMetrics::Part;
using AIPcbRouter::Cause;

// The ring is left open: its last point joins back to the first. It may be drawn in either
// direction, and the edges must still face outwards.
AIBoardDefinition::Definition outline(std::vector<AIBoardDefinition::Pt> ring) {
    AIBoardDefinition::Definition d;
    d.hasOutline = true;
    d.outline = std::move(ring);
    return d;
}

// A 2 x 1 mm part with its pads 0.5 mm either side of the centre, so pad 1 of an unturned part at
// x = 3 sits at 2.5. An empty net name leaves a pad unconnected.
Part twoPad(const std::string& ref, double x, double y, double rot, const std::string& a, const std::string& b) {
    Part p = BvTest::part(ref, x, y, -1, -0.5, 1, 0.5, rot);
    p.pads = {BvTest::pad("1", a, -0.5, 0, 0.6, 0.6), BvTest::pad("2", b, 0.5, 0, 0.6, 0.6)};
    return p;
}

TEST(BoardExplain, NoShapeAtAll) {
    Board b;
    b.parts.push_back(twoPad("R1", 5, 5, 30, "A", "B"));
    const auto r = explain(b, {}, nullptr, nullptr);
    // With no shape to measure, the board box keeps its starting values, the minimum above the
    // maximum, and a part's edge and edgeDistance are -1.
    EXPECT_EQ(r.minX, 1e30);
    EXPECT_EQ(r.maxY, -1e30);
    EXPECT_EQ(r.areaMm2, 0);
    EXPECT_TRUE(r.edges.empty());
    EXPECT_EQ(r.parts[0].edge, -1);
    EXPECT_EQ(r.parts[0].edgeDistance, -1);
    EXPECT_EQ(r.notes, (std::vector<std::string>{"R1 is turned 30.0 deg — 30.0 deg off the board's axes on a board "
                                                 "whose edges all run square"}));
    // The turn widens the box to cos 30 x 1 + sin 30 x 0.5 = 1.12 mm either side of x = 5, hence
    // 3.9 to 6.1.
    EXPECT_EQ(describe(r, b, {}), "BOARD no outline, 0 copper layer(s)\nEDGES (0):\nBLOCKS:\n  (ungrouped): 1 part(s) "
                                  "(1 top, 0 bottom) in (3.9, 4.1) - (6.1, 5.9)\nPARTS 1: resistor 1\nNETS 2, 0 with "
                                  "copper\nUNROUTED 0\nORIENTATION AND ORDER (1):\n  R1 is turned 30.0 deg — 30.0 deg "
                                  "off the board's axes on a board whose edges all run square\n");
}

TEST(BoardExplain, ShapeAndEdges) {
    Board b;
    b.hasOutline = true;
    b.outlineMaxX = 30;
    b.outlineMaxY = 20;
    // Two definition points: the board box stands in.
    auto r = explain(b, outline({{0, 0}, {5, 5}}), nullptr, nullptr);
    ASSERT_EQ(r.edges.size(), 4u);
    EXPECT_EQ(r.areaMm2, 600);
    EXPECT_EQ(r.edges[0].facing, -90); // turning from +X to +Y: the first edge faces -Y
    EXPECT_EQ(r.edges[1].angle, 90);

    // A point in the middle of the bottom side merges; a 1.5 mm chamfer is dropped. Drawn
    // the other way round, edges face the other side.
    r = explain(b, outline({{0, 0}, {0, 20}, {15, 20}, {30, 20}, {30, 1.06}, {28.94, 0}}), nullptr, nullptr);
    ASSERT_EQ(r.edges.size(), 4u);
    EXPECT_EQ(r.edges[1].length, 30);
    EXPECT_EQ(r.edges[1].ax, 0);
    EXPECT_EQ(r.edges[1].bx, 30);
    EXPECT_EQ(r.edges[0].facing, 180);
    EXPECT_EQ(r.edges[3].angle, 180);
    // The side keeps the length it was drawn with; dropping the chamfer does not stretch it to a
    // corner at x = 30.
    EXPECT_EQ(r.edges[3].length, 28.94);
}

TEST(BoardExplain, NearestEdge) {
    Board b;
    const auto def = outline({{0, 0}, {100, 0}, {100, 50}, {0, 50}});
    // Holds a corner of the outline: distance 0.
    b.parts.push_back(BvTest::part("A1", 99, 49, -2, -2, 2, 2));
    // A small box over the middle of the long top edge, between two sample points (every
    // 6.25 mm): the corner distance, not 0.
    b.parts.push_back(BvTest::part("A2", 53, 0.5, -0.2, -0.2, 0.2, 0.2));
    b.parts.push_back(BvTest::part("J1", 10, 25, -1, -1, 1, 1, 93));
    b.parts.back().pads = {BvTest::pad("1", "", 0, 0, 1, 1)};
    const auto r = explain(b, def, nullptr, nullptr);
    EXPECT_EQ(r.parts[0].edgeDistance, 0);
    // Edges 1 and 2 meet at the corner (100, 50) inside this box and are both at distance 0; the
    // lower number is kept.
    EXPECT_EQ(r.parts[0].edge, 1);
    EXPECT_EQ(r.parts[1].edge, 0);
    // The box starts 0.3 mm from the edge at y = 0. Measured from the nearest sample point alone,
    // (50, 0), it would be about 2.8 mm.
    EXPECT_NEAR(r.parts[1].edgeDistance, 0.3, 1e-12);
    EXPECT_EQ(r.parts[2].edge, 3);
    EXPECT_EQ(r.parts[2].edgeDistance, r.parts[2].boxMinX);
    // The difference is 93 - (-90) = 183, and whole quarter turns are taken off, which leaves 3. A
    // part square to its edge has a turn of 0 in any of its four directions.
    EXPECT_NEAR(r.parts[2].edgeTurn, 3.0, 1e-9); // 93 against the edge running at -90
}

TEST(BoardExplain, ConnectorAndGroupNotes) {
    Board b;
    const auto def = outline({{0, 0}, {100, 0}, {100, 50}, {0, 50}});
    auto near = twoPad("J1", 5, 25, 0, "A", "B");   // box 4..6: 4 mm from the left edge
    near.x = 4;                                      // box 3..5: 3 mm, no note
    near.minX = 3;
    near.maxX = 5;
    b.parts.push_back(near);
    auto turned = twoPad("J2", 4.2, 10, 10, "A", "B"); // 3.2 mm away and turned: only the distance
    turned.minX = 3.2;
    turned.maxX = 5.2;
    b.parts.push_back(turned);
    // Against the edge, so its turn of 5 deg brings the note about squaring it. J2 stands beyond 3
    // mm and gets the note about distance instead.
    auto flush = twoPad("J3", 1, 40, 5, "A", "B");
    flush.minX = 0;
    flush.maxX = 2;
    b.parts.push_back(flush);
    // 0 and 180 deg count as facing the same way, so these three split into two and one.
    for (const auto& [ref, rot] : std::vector<std::pair<std::string, double>>{{"C1", 0}, {"C2", 180}, {"C3", 90}}) {
        auto c = twoPad(ref, 50, 25, rot, "A", "B");
        c.block = "power";
        b.parts.push_back(c);
    }
    // These face two ways as well, but two parts are too few for a note.
    for (const auto& [ref, rot] : std::vector<std::pair<std::string, double>>{{"C4", 0}, {"C5", 90}}) {
        auto c = twoPad(ref, 60, 25, rot, "A", "B");
        c.block = "io";
        b.parts.push_back(c);
    }
    const auto r = explain(b, def, nullptr, nullptr);
    EXPECT_EQ(r.notes, (std::vector<std::string>{
                           "J2 is turned 10.0 deg — 10.0 deg off the board's axes on a board whose edges all run square",
                           "J2 (connector) stands 3.2 mm from the nearest edge — a plug has to reach it",
                           "J3 is turned 5.0 deg — 5.0 deg off the board's axes on a board whose edges all run square",
                           "J3 (connector) is against an edge but turned 5.0 deg to it — square it to the edge it faces",
                           "power: 3 capacitor part(s) face 2 ways (0 deg x2, 90 deg x1) — like parts of one block "
                           "read best facing one way"}));
    // Blocks come in the order the parts first name them: the connectors without a block, then
    // power, then io.
    ASSERT_EQ(r.blocks.size(), 3u);
    EXPECT_EQ(r.blocks[0].name, "(ungrouped)");
    EXPECT_EQ(r.blocks[1].refs, (std::vector<std::string>{"C1", "C2", "C3"}));
}

TEST(BoardExplain, NetsAndConnections) {
    Board b;
    // Net names come from this list first, then from the pads (SIG) and last from the open
    // connections (NEW), which gives the indexes checked below. The net with an empty name counts
    // here because it is listed.
    b.nets = {{"GND", "ground", "", 0, 0}, {"", "signal", "", 0, 0}};
    b.parts.push_back(twoPad("R1", 0, 0, 0, "SIG", "GND"));
    b.parts.push_back(twoPad("R2", 10, 0, 0, "SIG", "GND"));
    b.parts.push_back(twoPad("R3", 3, 0, 0, "SIG", "")); // the nearest other part's pad of the net
    AIPcbMetrics::Board::Trace t;
    t.net = "SIG";
    t.layer = 31;
    t.width = 0.2504;
    t.points = {{0, 0}, {3, 4}};
    b.traces.push_back(t);
    t.layer = 0;
    t.width = 0.25;
    b.traces.push_back(t);
    AIPcbMetrics::Board::Via v;
    v.net = "SIG";
    b.vias.push_back(v);
    AIPcbRules::Rules rules;
    rules.classes = {AIPcbRules::NetClass{}, {"Power", 0.5, 0.3, 0.8, 0.4}};
    rules.assignments["GND"] = "Power";
    // R9 is not on the board. Under Clearance the detail text is read as a point that serves as
    // both ends, so the length is 0; under Walled the same text is not read and the coordinates
    // stay 0.
    const std::vector<AIPcbRouter::Result::Unjoined> unjoined{
        {"SIG", "R1.1", Cause::Congested, "too many tracks"},
        {"SIG", "R9.1", Cause::Clearance, "(12.5, 3.0)"},
        {"SIG", "R9.1", Cause::Walled, "(12.5, 3.0)"},
        {"NEW", "", Cause::None, ""},
    };
    const auto r = explain(b, {}, &rules, &unjoined);
    ASSERT_EQ(r.nets.size(), 4u);
    EXPECT_EQ(r.nets[0].name, "GND");
    EXPECT_EQ(r.nets[0].netClass, "Power");
    EXPECT_EQ(r.nets[0].trackMm, 0.5);
    EXPECT_EQ(r.nets[1].name, "");
    const auto& sig = r.nets[2];
    EXPECT_EQ(sig.name, "SIG");
    EXPECT_EQ(sig.pins, (std::vector<std::string>{"R1.1", "R2.1", "R3.1"}));
    // The widths 0.2504 and 0.25 come out as one, so a tiny difference does not list a width
    // twice.
    EXPECT_EQ(sig.widths, (std::vector<double>{0.25}));
    EXPECT_EQ(sig.layers, (std::vector<int>{0, 31}));
    // Two tracks of 5 mm each: (0, 0) to (3, 4) is the long side of a 3-4-5 triangle.
    EXPECT_EQ(sig.length, 10);
    EXPECT_EQ(sig.vias, 1);
    EXPECT_EQ(sig.netClass, "Default");
    ASSERT_EQ(sig.unrouted.size(), 3u);
    EXPECT_EQ(r.nets[3].name, "NEW");
    ASSERT_EQ(r.unrouted.size(), 4u);
    // The other end is the nearest pad of the net on another part: from R1.1 at x = -0.5, R3.1 at
    // 2.5 is 3 mm away and R2.1 at 9.5 is 10 mm.
    EXPECT_EQ(r.unrouted[0].to, "R3.1");
    EXPECT_EQ(r.unrouted[0].ax, -0.5);
    EXPECT_EQ(r.unrouted[0].bx, 2.5);
    EXPECT_EQ(r.unrouted[0].length, 3);
    EXPECT_EQ(r.unrouted[1].ax, 12.5);
    EXPECT_EQ(r.unrouted[1].by, 3.0);
    EXPECT_EQ(r.unrouted[1].length, 0);
    EXPECT_EQ(r.unrouted[2].ax, 0);
    EXPECT_EQ(r.unrouted[2].to, "");

    // From the board's own ratsnest: the pads nearest to each end.
    b.links.push_back({-0.4, 0.1, 9.4, 0, "SIG", "", ""});
    // With both pointers null the connection comes from the link: its start (-0.4, 0.1) goes to
    // R1.1 at (-0.5, 0) and its end (9.4, 0) to R2.1 at (9.5, 0). No rules also means no net
    // class.
    const auto own = explain(b, {}, nullptr, nullptr);
    ASSERT_EQ(own.unrouted.size(), 1u);
    EXPECT_EQ(own.unrouted[0].from, "R1.1");
    EXPECT_EQ(own.unrouted[0].to, "R2.1");
    EXPECT_EQ(own.unrouted[0].cause, "");
    EXPECT_TRUE(own.nets[0].netClass.empty());
}

// One board for the views: an outline, two blocks, nets with copper and connections.
struct ViewBoard {
    Board board;
    // Made from board, and describe reads both, so a test that changes one of them afterwards has
    // to keep in mind that the other does not follow.
    AIPcbExplain::Report report;
};

ViewBoard viewBoard() {
    ViewBoard v;
    Board& b = v.board;
    b.copperLayers = 4;
    auto u3 = BvTest::part("U3", 12.5, 30, -2.6, -3.2, 2.6, 3.2, 90);
    u3.footprint = "SOIC-8";
    u3.block = "power";
    for (int i = 0; i < 8; ++i) u3.pads.push_back(BvTest::pad(std::to_string(i + 1), i < 4 ? "VIN" : "", -1.9 + (i % 4) * 1.27, i < 4 ? 2.7 : -2.7, 0.6, 1.5));
    b.parts.push_back(u3);
    auto c1 = twoPad("C1", 20, 30, 0, "VIN", "GND");
    c1.value = "10u";
    c1.block = "power";
    c1.layer = 31;
    c1.pads[0].throughHole = true;
    b.parts.push_back(c1);
    b.parts.push_back(twoPad("R1", 40, 10, 0, "SDA", ""));
    b.parts.push_back(twoPad("R2", 44, 10, 0, "SDA", "GND"));
    AIPcbMetrics::Board::Trace t;
    t.net = "VIN";
    t.layer = 2;
    t.width = 0.3;
    t.points = {{12.5, 30}, {20, 30}};
    b.traces.push_back(t);
    AIPcbMetrics::Board::Via via;
    via.x = 16;
    via.y = 30;
    via.net = "VIN";
    via.viaText = "stitch";
    b.vias.push_back(via);
    // One connection has a cause and a detail text, one has no cause and one has a cause without
    // detail, so the views meet each way of giving a reason.
    const std::vector<AIPcbRouter::Result::Unjoined> unjoined{
        {"SDA", "R1.1", Cause::Congested, "no room between U3 and C1"},
        {"GND", "C1.2", Cause::None, ""},
        {"SDA", "R2.1", Cause::Walled, ""},
    };
    v.report = explain(b, outline({{0, 0}, {60, 0}, {60, 40}, {0, 40}}), nullptr, &unjoined);
    return v;
}

std::string view(const ViewBoard& v, Query q) { return describe(v.report, v.board, q); }

TEST(ExplainViews, EveryViewOfOneBoard) {
    const ViewBoard v = viewBoard();
    std::string all;
    // u3, vin and POWER are written in another case than on the board and must still be found. The
    // area is centred on the via, with the centres of U3 and C1 3.5 and 4 mm away.
    const Query queries[] = {
        {"summary", "", "", "", 0, 0, 0},
        {"part", "u3", "", "", 0, 0, 0},
        {"part", "C1", "", "", 0, 0, 0},
        {"net", "", "vin", "", 0, 0, 0},
        {"net", "", "SDA", "", 0, 0, 0},
        {"block", "", "", "POWER", 0, 0, 0},
        {"area", "", "", "", 16, 30, 4.5},
        {"unrouted", "", "", "", 0, 0, 0},
    };
    for (Query q : queries) {
        all += "=== " + q.kind + "\n" + view(v, q);
    }
    // Builds the same views under a locale with a decimal comma, then sets the locale back before
    // anything is compared.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    std::string comma;
    for (Query q : queries) comma += "=== " + q.kind + "\n" + view(v, q);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(all, comma);
    BvTest::expectGolden("layout/data/explain_views.txt", all);
}

TEST(ExplainViews, NotFoundAnswersAndKinds) {
    const ViewBoard v = viewBoard();
    Query q;
    q.limit = 5; // the not-found answers are never cut
    q.kind = "part";
    q.ref = "u9";
    EXPECT_EQ(view(v, q), "No part u9 on the board.");
    q.kind = "net";
    q.net = "vcc";
    EXPECT_EQ(view(v, q), "No net vcc on the board.");
    q.kind = "block";
    q.block = "radio";
    EXPECT_EQ(view(v, q), "No block radio. Blocks: power (ungrouped)");
    // Kinds must match in case: "Part" is not known, and an unknown kind gives the summary. rfind
    // from position 0 checks only how the text begins.
    q.kind = "Part";
    q.limit = std::numeric_limits<std::size_t>::max();
    EXPECT_EQ(view(v, q).rfind("BOARD 60.0 x 40.0 mm, 2400 mm2, 4 copper layer(s)\n", 0), 0u);
}

TEST(ExplainViews, ListsAndTheirLimits) {
    ViewBoard v = viewBoard();
    // 13 pins: twelve on the first line.
    auto& sda = v.report.nets[2];
    // The nets stand in the order the pads bring them up: VIN, GND, SDA. This stops the test if
    // index 2 comes to mean another net.
    ASSERT_EQ(sda.name, "SDA");
    sda.pins.clear();
    for (int i = 1; i <= 13; ++i) sda.pins.push_back("P" + std::to_string(i));
    sda.unrouted.clear();
    Query q;
    q.kind = "net";
    q.net = "SDA";
    EXPECT_EQ(view(v, q), "SDA (signal)\nrouted 0.0 mm on nothing, widths - mm, 0 via(s)\npads (13):\n  P1 P2 P3 P4 P5 "
                          "P6 P7 P8 P9 P10 P11 P12\n  P13\n");

    // 14 edges and 21 notes.
    v.report.edges.resize(14);
    v.report.notes.assign(21, "note");
    const std::string s = view(v, {});
    // Edges are numbered from 0, so #11 is the twelfth and last one shown, and the other two are
    // only counted. Notes stop after 20 in the same way.
    EXPECT_NE(s.find(" #11 0.0 mm @0 +2 more\n"), std::string::npos);
    EXPECT_EQ(s.find("#12"), std::string::npos);
    EXPECT_NE(s.find("ORIENTATION AND ORDER (21):\n"), std::string::npos);
    EXPECT_NE(s.find("  note\n  +1 more\n"), std::string::npos);

    // The cut: the first bytes, stepping back over a split character.
    q = {};
    q.limit = 100;
    const std::string whole = view(v, {});
    ASSERT_GT(whole.size(), 100u);
    // The limit covers the view's own text; the closing line comes on top, so the answer is longer
    // than 100 bytes.
    EXPECT_EQ(view(v, q), whole.substr(0, 100) + "\n… (cut at 100 characters; ask a narrower view)\n");
    v.report.blocks[0].name = std::string(150, 'b') + "é";
    const std::string wide = view(v, {});
    const std::size_t e = wide.find("é");
    // In UTF-8 the character takes two bytes, at e and e + 1, so this limit falls between them.
    // The text must end at e, while the closing line still names the limit as asked.
    q.limit = e + 1;
    EXPECT_EQ(view(v, q), wide.substr(0, e) + "\n… (cut at " + std::to_string(e + 1) +
                              " characters; ask a narrower view)\n");
}

TEST(ExplainViews, AreaEdgesAndEmptyCauses) {
    ViewBoard v = viewBoard();
    Query q;
    q.kind = "area";
    q.x = 40;
    q.y = 10;
    q.r = 0; // the exact centre of R1
    std::string s = view(v, q);
    EXPECT_NE(s.find("  R1 resistor [] top at (40.00, 10.00)"), std::string::npos) << s;
    q.x = 44.5;
    q.r = 4; // R1's first pad at 39.5 is exactly 5 away: not within
    s = view(v, q);
    EXPECT_EQ(s.find("pad 1 SDA at (39.50"), std::string::npos);
    // The radius is inclusive: the pad at 44.5 - 39.5 = 5 mm counts at r = 5.
    q.r = 5;
    EXPECT_NE(view(v, q).find("    pad 1 SDA at (39.50, 10.00) 0.60x0.60\n"), std::string::npos);

    // An empty cause: no parentheses in the part, net and area views, "unknown" elsewhere.
    q = {};
    q.kind = "part";
    q.ref = "C1";
    EXPECT_NE(view(v, q).find("  UNROUTED GND: C1.2 -> R2.2\n"), std::string::npos);
    q.kind = "unrouted";
    // C1.2 at (20.5, 30) and R2.2 at (44.5, 10) are 24 mm and 20 mm apart along the axes, which
    // makes 31.2 mm.
    EXPECT_NE(view(v, q).find("unknown (1):\n  GND: C1.2 -> R2.2 31.2 mm\n"), std::string::npos);
    EXPECT_NE(view(v, {}).find("UNROUTED 3 congested 1 unknown 1 walled 1\n"), std::string::npos);
}

TEST(ExplainViews, EmptyReport) {
    const Board b;
    const auto r = explain(b, {}, nullptr, nullptr);
    // Without notes the orientation heading is left out, while the other headings stay even with
    // nothing under them.
    EXPECT_EQ(describe(r, b, {}),
              "BOARD no outline, 0 copper layer(s)\nEDGES (0):\nBLOCKS:\nPARTS 0:\nNETS 0, 0 with copper\nUNROUTED 0\n");
    Query q;
    q.kind = "unrouted";
    EXPECT_EQ(describe(r, b, q), "0 connection(s) still to make\n");
    q.kind = "area";
    q.r = NAN;
    EXPECT_EQ(describe(r, b, q), "within nan mm of (0.0, 0.0):\n");
}

} // namespace

namespace {

// The role rules the placer tests leave out, each where an earlier rule would not catch it.
TEST(BoardExplain, RoleOfEveryRule) {
    struct Case {
        const char* ref;
        const char* footprint;
        const char* value;
        int pads;
        const char* role;
    };
    // The references A1 to A7 decide nothing, so the footprint does, in capitals or small letters.
    // Pad count can outweigh the letter: R1 with five pads is an ic. S3 is a switch, but S without
    // a number is other.
    const Case cases[] = {
        {"MH1", "", "", 1, "mechanical"},     {"BRD2", "", "", 1, "mechanical"},  {"CON1", "", "", 2, "connector"},
        {"USB1", "", "", 2, "connector"},     {"A1", "usb_c", "", 2, "connector"}, {"A2", "PinHeader", "", 2, "connector"},
        {"A3", "TERMINAL_2", "", 2, "connector"}, {"A4", "jst_ph", "", 2, "connector"}, {"S3", "", "", 2, "switch"},
        {"A5", "SW_Push", "", 2, "switch"},   {"A6", "LED_0603", "", 2, "led"},   {"A7", "Crystal_HC49", "", 2, "crystal"},
        {"IC2", "", "", 3, "ic"},             {"R1", "", "", 5, "ic"},           {"L3", "", "", 2, "inductor"},
        {"S", "", "", 2, "other"},            {"C1", "", "", 2, "capacitor"},
    };
    AIPcbMetrics::Board b;
    for (const Case& c : cases) {
        AIPcbMetrics::Part p;
        p.ref = c.ref;
        p.footprint = c.footprint;
        p.value = c.value;
        for (int i = 0; i < c.pads; ++i) p.pads.push_back(BvTest::pad(std::to_string(i + 1), "", 0, 0, 1, 1));
        b.parts.push_back(p);
    }
    const auto r = explain(b, {}, nullptr, nullptr);
    // Relies on explain keeping the parts in board order, so that index i means the same case.
    for (std::size_t i = 0; i < r.parts.size(); ++i) EXPECT_EQ(r.parts[i].role, cases[i].role) << cases[i].ref;
}

} // namespace

namespace {

TEST(ExplainViews, NotFiniteCoordinatesGiveTextAndNoCrash) {
    ViewBoard v = viewBoard();
    Board& b = v.board;
    // Spoils one value in each kind of geometry: a part's centre and box, a pad offset, a track
    // point, a via, a link end and an outline point.
    b.parts[0].x = NAN;
    b.parts[0].minX = NAN;
    b.parts[1].pads[0].dy = INFINITY;
    b.traces[0].points.push_back({NAN, NAN});
    b.vias[0].y = NAN;
    b.links.push_back({NAN, 0, 1, 1, "SDA", "", ""});
    AIBoardDefinition::Definition def = outline({{0, 0}, {60, 0}, {NAN, 40}, {60, 40}, {0, 40}});
    const std::vector<AIPcbRouter::Result::Unjoined> unjoined{{"SDA", "U3.1", Cause::Stopped, ""}};
    // The first round reads the given connection, the second passes null so that the link with the
    // NAN end is read.
    for (const bool own : {false, true}) {
        const auto r = explain(b, def, nullptr, own ? nullptr : &unjoined);
        EXPECT_EQ(r.edges.size(), 4u); // the point that is not finite is left out of the ring
        // The query reaches for the spoiled items: U3 has lost its centre, SDA owns the bad link,
        // and (16, 30) is where the via stood. Only an empty answer or a crash fails.
        for (const char* kind : {"summary", "part", "net", "block", "area", "unrouted"}) {
            Query q;
            q.kind = kind;
            q.ref = "U3";
            q.net = "SDA";
            q.block = "power";
            q.x = 16;
            q.y = 30;
            q.r = 10;
            EXPECT_FALSE(describe(r, b, q).empty()) << kind;
        }
    }
}

} // namespace

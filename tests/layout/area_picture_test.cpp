/*
 * Checks the SVG picture that areaSvg draws of a square around a point on a board. One shared
 * fixture holds a sample of what can be drawn; the tests run explain on it, pass the resulting
 * report to areaSvg and examine the output both as parsed XML and as text. The report must be made
 * again after the board is changed, since the picture is drawn from both. Covered are painting
 * order and escaping, what counts as inside the square, and input that is not finite.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <clocale>
#include <cmath>
#include <regex>

#include "layout/board_explain.h"
#include "support/builders.h"
#include "support/golden.h"

namespace {

using AIPcbExplain::areaSvg;
using AIPcbExplain::explain;

// The board and its definition travel together because explain and areaSvg take both.
struct Fixture {
    AIPcbMetrics::Board board;
    AIBoardDefinition::Definition def;
};

// Builds a 40 x 30 mm board with one keepout, two parts, a GND zone, a VCC track with a via, and a
// GND link. Returned by value, so a test may strip or spoil its copy freely.
Fixture fixture() {
    Fixture f;
    f.def.hasOutline = true;
    f.def.outline = {{0, 0}, {40, 0}, {40, 30}, {0, 30}};
    AIBoardDefinition::Keepout k;
    k.ring = {{30, 20}, {38, 20}, {38, 28}, {30, 28}};
    f.def.keepouts.push_back(k);
    auto& b = f.board;
    b.copperLayers = 2;
    auto r1 = BvTest::part("R1", 10, 10, -1, -0.5, 1, 0.5);
    // The net name starts with a control byte, which XML 1.0 does not allow even in escaped form;
    // the picture has to drop it.
    r1.pads = {BvTest::pad("1", "VCC", -0.5, 0, 0.6, 0.6), BvTest::pad("2", "\x01pseudo", 0.5, 0, 0.6, 0.6)};
    b.parts.push_back(r1);
    // The reference holds a "<" and a quote to exercise escaping, and the angle of 89.5 is there
    // to be rounded to 90 in the label.
    auto u1 = BvTest::part("U<1\"", 20, 12, -3, -2, 3, 2, 89.5);
    u1.layer = 31;
    // 0xff never occurs in valid UTF-8, so this net name makes the document unreadable unless the
    // byte is replaced.
    u1.pads = {BvTest::pad("1", "VCC", -2, 0, 1, 1), BvTest::pad("2", "GND\xff", 2, 0, 1, 1)};
    u1.pads[1].throughHole = true;
    b.parts.push_back(u1);
    AIPcbMetrics::Zone z;
    z.net = "GND";
    z.layer = 1;
    z.outline = {{2, 2}, {25, 2}, {25, 25}, {2, 25}};
    b.zones.push_back(z);
    AIPcbMetrics::Board::Trace t;
    t.net = "VCC";
    t.layer = 0;
    t.width = 0.25;
    t.points = {{9.5, 10}, {15, 10}, {18, 12}};
    b.traces.push_back(t);
    t.points = {{5, 5}};
    b.traces.push_back(t); // one point: never drawn
    AIPcbMetrics::Board::Via v;
    v.x = 15;
    v.y = 10;
    v.net = "VCC";
    b.vias.push_back(v);
    // Runs from pad 2 of R1 at (10.5, 10) to pad 2 of U<1" at (22, 12), the two pads' own centres.
    b.links.push_back({10.5, 10, 22, 12, "GND", "", ""});
    return f;
}

std::string text(const xmlNode* n) {
    // libxml allocates this copy, so it is moved into a std::string and released with xmlFree.
    xmlChar* c = xmlNodeGetContent(n);
    std::string s = c ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return s;
}

// Parses the document and checks it whole: root svg in the SVG namespace, every number
// finite with three decimals. Returns the element names under the root in order.
std::vector<std::string> parse(const std::string& svg, std::vector<std::string>* texts = nullptr) {
    std::vector<std::string> names;
    xmlDoc* doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "area.svg", nullptr, XML_PARSE_NONET);
    EXPECT_NE(doc, nullptr) << svg;
    // EXPECT does not stop the function, so a document that failed to parse leaves here, before
    // its root is read; the caller's comparison of names then sees an empty list.
    if (!doc) return names;
    const xmlNode* root = xmlDocGetRootElement(doc);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "svg");
    EXPECT_TRUE(root->ns && std::string(reinterpret_cast<const char*>(root->ns->href)) == "http://www.w3.org/2000/svg");
    static const std::regex number("-?[0-9]+\\.[0-9]{3}");
    static const std::set<std::string> numeric{"x", "y", "width", "height", "r", "cx", "cy", "x1", "y1", "x2", "y2",
                                               "stroke-width", "stroke-dasharray", "font-size"};
    const auto checkAttrs = [&](const xmlNode* n, bool isRoot) {
        for (const xmlAttr* a = n->properties; a; a = a->next) {
            const std::string name = reinterpret_cast<const char*>(a->name);
            // The cast works because libxml gives attributes and nodes the same leading fields,
            // and xmlNodeGetContent accepts both.
            const std::string value = text(reinterpret_cast<const xmlNode*>(a));
            std::vector<std::string> nums;
            if (name == "viewBox" || name == "points" || name == "transform") {
                // These attributes hold several numbers among commas, spaces or function names, so
                // the numbers are picked out one by one and each must match the format.
                const std::regex token("[-0-9.]+");
                for (auto it = std::sregex_iterator(value.begin(), value.end(), token); it != std::sregex_iterator(); ++it)
                    nums.push_back(it->str());
                if (name == "viewBox") {
                    EXPECT_EQ(nums.size(), 4u);
                }
            } else if (numeric.count(name) && !isRoot) {
                nums.push_back(value);
            }
            for (const std::string& v : nums) EXPECT_TRUE(std::regex_match(v, number)) << name << "='" << value << "'";
        }
    };
    checkAttrs(root, true);
    for (const xmlNode* n = root->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        names.push_back(reinterpret_cast<const char*>(n->name));
        checkAttrs(n, false);
        // Goes one level down, which reaches the shapes inside a pad's group. Only elements
        // directly under the root are added to names, so a pad shows up there as a single "g".
        for (const xmlNode* c = n->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) checkAttrs(c, false);
        if (texts && names.back() == "text") texts->push_back(text(n));
    }
    xmlFreeDoc(doc);
    return names;
}

TEST(AreaPicture, FixtureParsesInPaintingOrder) {
    Fixture f = fixture();
    const auto report = explain(f.board, f.def, nullptr, nullptr);
    // Centre (20, 15) and half side 20 give x from 0 to 40 and y from -5 to 35, the viewBox
    // expected below: the whole board fits. The mark's text needs escaping as well.
    const std::string svg = areaSvg(f.board, f.def, report, 20, 15, 20, {{12, 8, "look <here> & there"}});
    std::vector<std::string> texts;
    const auto names = parse(svg, &texts);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "rect", "polygon", "polygon", "polygon",          // background, outline, keepout, zone
                         "rect", "line", "text", "rect", "line", "text",   // two parts
                         "polyline", "text",                               // the track and its label
                         "g", "text", "g", "text", "g", "text", "g", "text", // four pads
                         "circle", "circle",                               // the via
                         "line", "circle",                                 // the connection
                         "circle", "text"}));                              // the mark
    EXPECT_EQ(svg.rfind("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0.000 -5.000 40.000 40.000' width='1200' "
                        "height='1200'>\n",
                        0),
              0u);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    // Escaped reference, the quote kept, the turn rounded, the control byte dropped and the
    // invalid byte replaced.
    EXPECT_NE(svg.find(">U&lt;1\" 90°</text>"), std::string::npos);
    // The control byte is gone without a replacement, whereas the invalid byte in the next check
    // becomes U+FFFD, written here as its three UTF-8 bytes.
    EXPECT_NE(svg.find(">2 pseudo</text>"), std::string::npos);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "2 GND\xEF\xBF\xBD"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "look <here> & there"), texts.end());
    EXPECT_NE(svg.find("stroke='#dddddd'"), std::string::npos); // a ratsnest link has no cause
    EXPECT_NE(svg.find("fill='#d8b34a'"), std::string::npos);   // the through-hole pad
    EXPECT_NE(svg.find("stroke-opacity='0.350' stroke-dasharray='0.267'"), std::string::npos); // bottom part
    BvTest::expectGolden("layout/data/area_fixture.svg", svg);

    // German writes a decimal comma, and printf-style output follows the locale. The same picture
    // must come out byte for byte, or its coordinates would no longer be valid SVG. The locale is
    // process-wide, so it is set back to "C" before anything else runs.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const std::string comma = areaSvg(f.board, f.def, report, 20, 15, 20, {{12, 8, "look <here> & there"}});
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(svg, comma);
}

// Steps on by one character after a match, so overlapping matches would count separately.
int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

TEST(AreaPicture, WhatFallsInsideTheSquare) {
    Fixture f = fixture();
    f.board.traces.clear();
    f.board.vias.clear();
    f.board.links.clear();
    f.board.parts.resize(1);
    f.board.parts[0].pads = {BvTest::pad("1", "A", 0, 0, 0.5, 0.5)};
    // Square 10 +- 2: the pad stands 0.9 outside, then 1.1 outside.
    for (const double dx : {2.9, 3.1}) {
        // The square ends at x = 12. With the pad centred on the part, 2.9 puts it at 12.9, which
        // is still drawn, and 3.1 at 13.1, which is not: the limit lies between 0.9 and 1.1 mm
        // outside.
        f.board.parts[0].x = 10 + dx;
        f.board.parts[0].pads[0].dx = 0;
        const auto report = explain(f.board, f.def, nullptr, nullptr);
        const std::string svg = areaSvg(f.board, f.def, report, 10, 10, 2, {});
        parse(svg);
        EXPECT_EQ(count(svg, "<g transform"), dx < 3 ? 1 : 0) << dx;
    }

    // Connections: one end inside draws the whole line; both outside draws nothing even when
    // the line crosses the square. A track whose middle point is outside gets no label.
    f.board.parts.clear();
    // An empty list of unjoined connections is passed in, so that the entries added by hand below
    // are the ones under test.
    std::vector<AIPcbRouter::Result::Unjoined> none;
    auto report = explain(f.board, f.def, nullptr, &none);
    AIPcbExplain::Unrouted c;
    c.ax = 10;
    c.ay = 10;
    c.bx = 35;
    c.by = 10;
    c.cause = "walled";
    report.unrouted.push_back(c);
    // Reuses c with ay and by still at 10: the line from x = 0 to x = 30 passes through the square
    // at 8..12, but neither end lies in it.
    c.ax = 0;
    c.bx = 30;
    c.cause = "time";
    report.unrouted.push_back(c);
    AIPcbMetrics::Board::Trace t;
    t.net = "N";
    t.layer = 2;
    // Of the four points, the one at index 2 is the label's anchor. It is at x = 20, outside the
    // square, so the label is left out although the track itself is drawn because (9, 10) lies
    // inside.
    t.points = {{5, 10}, {9, 10}, {20, 10}, {30, 10}};
    f.board.traces.push_back(t);
    const std::string svg = areaSvg(f.board, f.def, report, 10, 10, 2, {});
    parse(svg);
    // The line keeps its far end at x = 35 and is not clipped in the coordinates; the viewBox does
    // the cutting.
    EXPECT_NE(svg.find("<line x1='10.000' y1='10.000' x2='35.000' y2='10.000' stroke='#ff4d6d'"), std::string::npos);
    // This colour belongs to the cause "time", so its absence shows that the crossing connection
    // was not drawn.
    EXPECT_EQ(svg.find("#9b8cff"), std::string::npos);
    EXPECT_EQ(count(svg, "<polyline"), 1);
    EXPECT_NE(svg.find("stroke='#58d68d' stroke-opacity='0.85' stroke-width='0.050'"), std::string::npos);
    EXPECT_EQ(count(svg, "<text"), 0);

    // A large part centred outside the square but within its own extent of it is drawn.
    auto big = BvTest::part("BIG", 16, 10, -5, -5, 5, 5);
    f.board.parts = {big};
    report = explain(f.board, f.def, nullptr, nullptr);
    EXPECT_EQ(count(areaSvg(f.board, f.def, report, 10, 10, 2, {}), ">BIG 0°</text>"), 1);
}

TEST(AreaPicture, BadInputGivesAPictureAnyway) {
    // Empty board and report: background, outline, keepouts and marks.
    Fixture f = fixture();
    const AIPcbMetrics::Board empty;
    const AIPcbExplain::Report none;
    // Two polygons remain, the outline and the keepout; both come from the definition and need
    // neither parts nor a report.
    auto names = parse(areaSvg(empty, f.def, none, 5, 5, 5, {{1, 1, "m"}}));
    EXPECT_EQ(names, (std::vector<std::string>{"rect", "polygon", "polygon", "circle", "text"}));

    // Not-finite coordinates are skipped; a bad radius is 0.5 mm, a bad centre the board's.
    f.board.traces[0].points[1] = {NAN, 3};
    f.board.vias[0].x = INFINITY;
    // One bad corner is enough to lose the keepout: the fill counted below must not appear at all.
    f.def.keepouts[0].ring[2] = {NAN, NAN};
    const auto report = explain(f.board, f.def, nullptr, nullptr);
    // Zero, negative and NaN radii must give the same picture. Only the centre's x is NaN, so it
    // falls back to the middle of the 40 mm outline, and 20 - 0.5 and 15 - 0.5 give the corner of
    // the expected viewBox.
    for (const double r : {0.0, -3.0, double(NAN)}) {
        const std::string svg = areaSvg(f.board, f.def, report, NAN, 15, r, {{NAN, 0, "x"}});
        names = parse(svg);
        EXPECT_NE(svg.find("viewBox='19.500 14.500 1.000 1.000'"), std::string::npos) << svg.substr(0, 120);
        EXPECT_EQ(count(svg, "<polyline"), 0);
        EXPECT_EQ(count(svg, "fill='#eeeeee'"), 0);
        EXPECT_EQ(count(svg, "fill-opacity='0.12'"), 0);
        // A single NaN written as a coordinate would still be well-formed XML, so the raw text is
        // searched for it too.
        EXPECT_EQ(count(svg, "nan"), 0);
    }
}

} // namespace

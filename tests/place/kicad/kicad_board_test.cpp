/*
 * Holds the KiCad board reader to small board texts with known answers, to an independent count
 * over real boards, and to damaged text. Most tests pass literal items through read and compare
 * fields of the Board that comes back, while those on broken text call readKicadBoard directly,
 * because its second argument carries the report of what was lost. That report is compared word
 * for word, so rewording a message in the reader breaks tests here. The number and layer helpers
 * and the NearRing point test are also checked on their own, the last against a plain test of each
 * edge.
 */
#include "place/kicad_board.h"
#include "place/kicad/kicad_board_detail.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "board/geom_basic.h"
#include "place/place_fixture.h"
#include "support/placer_boards.h"
#include "support/rng.h"

using AIChannelReuse::readKicadBoard;
using AIPcbMetrics::Board;

namespace {

using placefix::readItems;
// Takes bare items with no kicad_pcb list around them, which a direct call of readKicadBoard would
// refuse with a problem. The problem text is optional, since most tests look only at the board.
Board read(const std::string& items, std::string* problem = nullptr) { return readItems(items, problem); }

// Returns a default Part unless exactly one was read, so a wrong count shows up as failed
// comparisons instead of an index past the end.
AIPcbMetrics::Part only(const Board& b) { return b.parts.size() == 1 ? b.parts[0] : AIPcbMetrics::Part{}; }

} // namespace

TEST(KicadReader, Footprints) {
    const Board b = read(R"((footprint "Resistor_SMD:R_0603" (layer "F.Cu") (at 100 50 90)
        (property "Reference" "R7") (fp_text reference "R8" (at 0 0)) (fp_text value "10k")
        (pad "1" smd rect (at 1 0) (size 1.5 1) (layers "F.Cu") (net 3 "VCC")))
      (footprint "X" (layer "F.Cu") (at 0 0) (fp_text value "nothing")))");
    ASSERT_EQ(b.parts.size(), 2u);
    EXPECT_EQ(b.parts[1].ref, "~1"); // no reference: a made-up one
    const AIPcbMetrics::Part p = b.parts[0];
    // With both forms present, the property's R7 wins over the fp_text's R8.
    EXPECT_EQ(p.ref, "R7");
    EXPECT_EQ(p.footprint, "Resistor_SMD:R_0603");
    EXPECT_EQ(p.value, "10k");
    // The board turns the opposite way to the file, so the angle is negated and brought into one
    // turn: 90 becomes -90, then 270.
    EXPECT_EQ(p.rotation, 270);
    EXPECT_EQ(p.layer, 0);
    EXPECT_TRUE(p.courtyardCounts);
    ASSERT_EQ(p.pads.size(), 1u);
    EXPECT_EQ(p.pads[0].net, "VCC");
    EXPECT_EQ(p.pads[0].rotation, 90); // the file's pad turned with its footprint: relative 90
    // The pad's offset (1, 0) turned with the footprint becomes (0, -1), so its centre is at (100,
    // 50 - 1).
    const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(p, p.pads[0]);
    EXPECT_NEAR(c.first, 100, 1e-9);
    EXPECT_NEAR(c.second, 49, 1e-9);
    // The box fits a square of half the pad's longer side, 0.75, about (100, 49), stretched to
    // take in the footprint's origin. That is why maxY is 50 and not 49.75.
    EXPECT_NEAR(p.minX, 99.25, 1e-9);
    EXPECT_NEAR(p.minY, 48.25, 1e-9);
    EXPECT_NEAR(p.maxX, 100.75, 1e-9);
    EXPECT_NEAR(p.maxY, 50, 1e-9);

    struct Case {
        const char* text;
        double rotation;
        int layer;
        const char* ref;
    };
    // Angles outside one turn wrap after negation: 450 gives -450, then 270, and 360 gives 0. An
    // angle of 0.0000001 must come out as exactly 0, not as just under 360. Layer names are
    // matched by case, so "b.cu" is no back layer and the part stays on layer 0. The module row
    // has the older head word and unquoted atoms.
    const Case cases[] = {
        {"(footprint \"A\" (at 0 0 -90) (fp_text reference \"U1\"))", 90, 0, "U1"},
        {"(footprint \"A\" (at 0 0 450) (fp_text reference \"U1\"))", 270, 0, "U1"},
        {"(footprint \"A\" (at 0 0 360) (fp_text reference \"U1\"))", 0, 0, "U1"},
        {"(module A (layer B.Cu) (at 0 0 0.0000001) (fp_text reference U1))", 0, 31, "U1"},
        {"(footprint \"A\" (layer \"b.cu\") (fp_text reference \"U1\"))", 0, 0, "U1"},
        {"(footprint \"A\" (at 1e999 5) (property \"Reference\" \"U1\"))", 0, 0, "U1"},
    };
    for (const Case& c : cases) {
        const AIPcbMetrics::Part q = only(read(c.text));
        EXPECT_EQ(q.rotation, c.rotation) << c.text;
        EXPECT_EQ(q.layer, c.layer) << c.text;
        EXPECT_EQ(q.ref, c.ref) << c.text;
        EXPECT_EQ(q.x, 0) << c.text; // 1e999 is no finite number: 0
    }
}

TEST(KicadReader, PadsAndNets) {
    // Net 3 is declared twice and the later name holds, so pad 1 gets GND2, while a name written
    // in the pad itself wins, so pad 2 gets VCC. A bare -5 is looked up as a number and gives NEG,
    // but the quoted "-5V" and "0_V" are names although they begin like numbers. Net 7 is not
    // declared and leaves pad 4 without a net.
    const Board b = read(R"((net 0 "") (net 3 "GND") (net -5 "NEG") (net 3 "GND2")
      (footprint "A" (at 10 10) (fp_text reference "J1")
        (pad "1" thru_hole circle (at 0 0 45) (size 2 2) (drill 1) (net 3))
        (pad "2" thru_hole oval (at 2 0) (size 2 3) (drill oval 1.2 0.8) (net 3 "VCC"))
        (pad "3" np_thru_hole circle (at 4 0) (size 1 1) (drill 1) (net SDA))
        (pad "4" smd rect (at 6 0) (size 1 1) (net 7))
        (pad "5" smd rect (at 8 0) (size 1 1) (net "-5V"))
        (pad "6" smd rect (at 10 0) (size 1 1) (net -5))
        (pad "" smd rect (at 12 0) (size 1 1) (net "0_V"))
        (pad "8" smd rect (at 14 0) (size 1 1) (net 1 ""))))");
    const AIPcbMetrics::Part p = only(b);
    ASSERT_EQ(p.pads.size(), 8u);
    // The non-plated hole (pad 3) is no copper and carries no net.
    const std::vector<std::string> nets{"GND2", "VCC", "", "", "-5V", "NEG", "0_V", ""};
    for (std::size_t k = 0; k < nets.size(); ++k) EXPECT_EQ(p.pads[k].net, nets[k]) << k;
    EXPECT_TRUE(p.pads[0].throughHole);
    EXPECT_EQ(p.pads[0].drill, 1);
    // Pad angles are negated like the footprint's: 45 becomes -45, then 315.
    EXPECT_EQ(p.pads[0].rotation, 315);
    EXPECT_EQ(p.pads[1].drill, 0.8); // an oval drill: its narrow side, the slot whole
    EXPECT_EQ(p.pads[1].slotWidth, 1.2);
    EXPECT_EQ(p.pads[1].height, 3);
    EXPECT_TRUE(p.pads[2].throughHole); // a non-plated hole goes through every layer
    EXPECT_EQ(p.pads[6].name, "");
    EXPECT_TRUE(b.nets.empty()); // declarations name nets only through what uses them
}

TEST(KicadReader, TracksArcsAndVias) {
    const Board b = read(R"((segment (start 0 0) (end 5 0) (width 0.25) (layer "In2.Cu") (net 1))
      (segment (start 0 0) (end 5 0) (layer "F.SilkS"))
      (segment (start 0 0) (end 5 0))
      (segment (start 0 0) (layer "F.Cu"))
      (segment (start 0 0) (end 1 0) (layer "In99.Cu"))
      (segment (start 0 0) (end 1 0) (layer "Inner.Cu"))
      (arc (start 10 0) (mid 0 10) (end -10 0) (width 0.2) (layer "B.Cu") (net "A"))
      (arc (start 10 0) (mid 0 -10) (end -10 0) (layer "F.Cu"))
      (arc (start 0 0) (mid 1 1) (end 2 2) (layer "F.Cu"))
      (arc (start 1e300 0) (mid 0 1e300) (end -1e300 0) (layer "F.Cu"))
      (via (at 3 4))
      (via blind (at 1 1) (size 0.5) (drill 0.2) (layers "F.Cu" "In1.Cu") (net 2 "X"))
      (via (at 2 2) (layers "F.Cu" "User.1"))
      (via (at 2 2) (layers "User.1" "B.Cu")))");
    // Of the six segments only the first is kept. The others are on silkscreen, lack a layer, lack
    // an end, or name In99.Cu or Inner.Cu, neither of which is a copper layer. The three remaining
    // arcs make up the four traces.
    ASSERT_EQ(b.traces.size(), 4u); // the arc this far out is past what a board can hold: not read
    EXPECT_EQ(b.traces[0].layer, 2);
    EXPECT_EQ(b.traces[0].width, 0.25);
    EXPECT_EQ(b.traces[0].points.size(), 2u);
    EXPECT_EQ(b.traces[0].id, -1);

    // Half a turn of radius 10 in 50 chords, each within 0.005 mm of the arc.
    const auto& up = b.traces[1].points;
    // A chord over an angle t strays from the arc by r(1 - cos(t/2)). For half a turn at radius
    // 10, 50 chords give about 0.00493 mm and 49 would give about 0.00514, so 50 is the fewest
    // that keep within 0.005.
    ASSERT_EQ(up.size(), 51u);
    EXPECT_EQ(b.traces[1].layer, 31);
    EXPECT_EQ(b.traces[1].net, "A");
    EXPECT_NEAR(up[25].first, 0, 1e-9);
    EXPECT_NEAR(up[25].second, 10, 1e-9);
    EXPECT_NEAR(up[1].first, 10 * std::cos(3.141592653589793 / 50), 1e-9);
    // Compared exactly, unlike the points between: the last point must be the file's own end, not
    // one computed by cosine, so that it still meets whatever is joined there.
    EXPECT_EQ(up.back(), (AIPcbMetrics::Point{-10, 0}));
    const auto& down = b.traces[2].points;
    // Start and end are the same as in the arc before; only the mid point tells which way round
    // the curve goes.
    ASSERT_EQ(down.size(), 51u);
    EXPECT_NEAR(down[25].second, -10, 1e-9);
    // Three points in a line have no circle through them, so the arc is kept as a path through its
    // mid point.
    EXPECT_EQ(b.traces[3].points, (std::vector<AIPcbMetrics::Point>{{0, 0}, {1, 1}, {2, 2}}));

    ASSERT_EQ(b.vias.size(), 4u);
    // A via that gives no size or drill gets 0.6 and 0.3.
    EXPECT_EQ(b.vias[0].size, 0.6);
    EXPECT_EQ(b.vias[0].drill, 0.3);
    EXPECT_EQ(b.vias[0].x, 3);
    EXPECT_EQ(b.vias[1].fromLayer, 0);
    EXPECT_EQ(b.vias[1].toLayer, 1);
    EXPECT_EQ(b.vias[1].net, "X");
    EXPECT_EQ(b.vias[1].size, 0.5);
    // A layer that is not copper falls back to the outer layer of its own position in the pair: 31
    // when it stands second, 0 when it stands first.
    EXPECT_EQ(b.vias[2].toLayer, 31);
    EXPECT_EQ(b.vias[3].fromLayer, 0);

    using AIChannelReuse::detail::layerOf;
    // Inner numbers run from 1 to 30, and -1 marks a name that is no single copper layer, the
    // wildcard included. Text after ".Cu" is tolerated, as in "In1.Cuz", but the ".Cu" itself is
    // required.
    for (const auto& [name, layer] : std::vector<std::pair<const char*, int>>{
             {"F.Cu", 0}, {"B.Cu", 31}, {"In1.Cu", 1}, {"In12.Cu", 12}, {"In30.Cu", 30}, {"In31.Cu", -1},
             {"In0.Cu", -1}, {"*.Cu", -1}, {"F.Mask", -1}, {"In1.Cuz", 1}, {"In1", -1}, {"", -1}})
        EXPECT_EQ(layerOf(name), layer) << name;
}

TEST(KicadReader, BoardEdgeAndLayers) {
    const Board rect = read(R"((layers (0 "F.Cu" signal) (1 "In1.Cu" signal) (2 "In2.Cu" signal) (31 "B.Cu" signal)
        (36 "B.SilkS" user) (44 "Edge.Cuts" user) F.Cu)
      (gr_line (start 100 100) (end 150 100) (layer "Edge.Cuts") (width 0.1))
      (gr_line (start 150 100) (end 150 130) (layer "Edge.Cuts"))
      (gr_line (start 150 130) (end 100 130) (layer "Edge.Cuts"))
      (gr_line (start 100 130) (end 100 100) (layer "Edge.Cuts"))
      (gr_line (start 0 0) (end 500 500) (layer "F.SilkS")))");
    // Four entries name copper. The two user layers do not count, and neither does the loose F.Cu
    // atom, which is no list.
    EXPECT_EQ(rect.copperLayers, 4);
    EXPECT_TRUE(rect.hasOutline);
    // The outline follows the centres of the edge lines, so the 0.1 width adds nothing, and the
    // silkscreen line out to 500 is left out of it.
    EXPECT_EQ(rect.outlineMinX, 100);
    EXPECT_EQ(rect.outlineMinY, 100);
    EXPECT_EQ(rect.outlineMaxX, 150);
    EXPECT_EQ(rect.outlineMaxY, 130);

    const Board line = read(R"((gr_line (start 0 5) (end 10 5) (layer "Edge.Cuts")))");
    // A single level line has width but no height, which makes no outline. Without a layers table
    // the copper count stays 0.
    EXPECT_FALSE(line.hasOutline);
    EXPECT_EQ(line.copperLayers, 0);

    // A circle adds its centre plus and minus its radius; an arc its true extremes.
    const Board circle = read(R"((gr_circle (center 50 40) (end 60 40) (layer "Edge.Cuts")))");
    // The end point lies on the circle, so the radius is 60 - 50 = 10 and the box runs from 40 to
    // 60 in x and from 30 to 50 in y.
    EXPECT_EQ(circle.outlineMinX, 40);
    EXPECT_EQ(circle.outlineMinY, 30);
    EXPECT_EQ(circle.outlineMaxY, 50);
    const Board arc = read(R"((gr_arc (start 10 0) (mid 0 10) (end -10 0) (layer "Edge.Cuts")))");
    EXPECT_NEAR(arc.outlineMinY, 0, 1e-9);
    EXPECT_NEAR(arc.outlineMaxY, 10, 1e-9);
    EXPECT_NEAR(arc.outlineMinX, -10, 1e-9);
    const Board old = read(R"((gr_arc (start 0 0) (end 10 0) (angle 90) (layer Edge.Cuts)))");
    EXPECT_NEAR(old.outlineMaxY, 10, 1e-9); // centre form: from (10, 0) a quarter turn towards +y
    EXPECT_NEAR(old.outlineMinX, 0, 1e-9);
    const Board poly = read(R"((gr_poly (pts (xy 1 2) (xy 5 2) (xy 3 9)) (layer "Edge.Cuts")))");
    EXPECT_EQ(poly.outlineMaxY, 9);
}

TEST(KicadReader, AtomsAndBadInput) {
    // In the raw string the backslashes are part of the board text, so this checks the reader's
    // own unescaping of a quote and of a backslash.
    const Board q = read(R"((footprint "A" (fp_text reference "a\"b\\c")))");
    EXPECT_EQ(only(q).ref, "a\"b\\c");
    // The literal is split before the 1 because a C++ hex escape takes in as many hex digits as
    // follow, and would swallow it. The two UTF-8 bytes must come through unchanged.
    EXPECT_EQ(only(read("(footprint \"A\" (fp_text reference \"R\xC3\xBC" "1\"))")).ref, "R\xC3\xBC" "1");
    // A quote inside an unquoted atom is an ordinary character and opens no string.
    EXPECT_EQ(only(read("(footprint A (fp_text reference x\"y))")).ref, "x\"y");

    std::string problem;
    EXPECT_TRUE(readKicadBoard("(kicad_sch (footprint \"A\"))", problem).parts.empty());
    EXPECT_EQ(problem, "no kicad_pcb list in the text");
    readKicadBoard("", problem);
    EXPECT_EQ(problem, "no kicad_pcb list in the text");

    // Text that ends inside open lists keeps what it read.
    const Board cut = readKicadBoard("(kicad_pcb (footprint \"A\" (fp_text reference \"R1\") (pad \"1\" smd (at 1", problem);
    ASSERT_EQ(cut.parts.size(), 1u);
    EXPECT_EQ(cut.parts[0].pads[0].dx, 1);
    // The open lists are kicad_pcb, footprint, pad and at. The half-written at list still gives
    // the pad its x of 1.
    EXPECT_EQ(problem, "the text ends inside 4 open list(s)");
    readKicadBoard("(kicad_pcb (footprint \"A\" (fp_text reference \"R1", problem);
    EXPECT_EQ(problem, "the text ends inside 3 open list(s)");

    // An extra closer ends the reading; what follows is not read.
    const Board stray = readKicadBoard("(kicad_pcb) ) (kicad_pcb (via (at 1 1)))", problem);
    EXPECT_TRUE(stray.vias.empty());
    EXPECT_EQ(problem, "a closing parenthesis with no list open ends the reading at byte 14");
    readKicadBoard("(kicad_pcb (version 1))\n)\n\n", problem);
    // A spare closer with nothing but blank space after it loses no content, so it is not
    // reported.
    EXPECT_EQ(problem, "");

    // Nesting past 1000 levels is skipped; the items around it are kept.
    std::string deep = "(kicad_pcb (via (at 1 2)) ";
    // The closers of skipped lists must still be counted. Otherwise the second via would be taken
    // at the wrong depth and be lost or misplaced.
    for (int i = 0; i < 1500; ++i) deep += "(x ";
    for (int i = 0; i < 1500; ++i) deep += ")";
    deep += " (via (at 3 4)))";
    const Board d = readKicadBoard(deep, problem);
    ASSERT_EQ(d.vias.size(), 2u);
    EXPECT_EQ(d.vias[1].x, 3);
    EXPECT_EQ(problem, "lists nested deeper than 1000 levels were skipped");
}

TEST(KicadReader, NumbersAreLocaleFreeAndLenient) {
    using AIChannelReuse::detail::number;
    using AIChannelReuse::detail::whole;
    // The longest numeric beginning is used and the rest ignored; in "3e" the e has no digits
    // after it and is left out.
    EXPECT_EQ(number("1.5mm"), 1.5);
    EXPECT_EQ(number(" -2.5e1x"), -25);
    EXPECT_EQ(number("+.5"), 0.5);
    EXPECT_EQ(number("3e"), 3);
    EXPECT_EQ(number("abc"), 0);
    EXPECT_EQ(number("-"), 0);
    // The two helpers treat overflow differently: number gives 0 for what is not finite, while
    // whole stops at the limit of long long.
    EXPECT_EQ(number("1e999"), 0);
    EXPECT_EQ(number("nan"), 0);
    EXPECT_EQ(whole("-12x"), -12);
    EXPECT_EQ(whole("99999999999999999999999"), LLONG_MAX);
    EXPECT_EQ(whole("-99999999999999999999999"), LLONG_MIN);
}

namespace {

// Counts of an independent scan: top-level items of the board list by head word, and the
// copper entries of its layer table.
struct Scan {
    // Plain tallies that start at zero; tracks takes segments and arcs together, since the reader
    // makes one trace of either.
    int footprints = 0, tracks = 0, vias = 0, copper = 0;
};

// Walks the text once with a depth counter and builds no tree, so it shares no logic with the
// reader it checks. Depth 2 is an item directly in the board list and depth 3 an entry inside such
// an item. It relies on well-formed text.
Scan scan(const std::string& text) {
    Scan s;
    int depth = 0;
    bool inLayers = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // Strings are stepped over so that parentheses inside them do not change the depth. A
            // backslash skips the character after it, and the loop stops on the closing quote,
            // which the outer loop then passes.
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
        } else if (c == '(') {
            ++depth;
            std::size_t e = i + 1;
            while (e < text.size() && std::string_view(" \t\r\n()").find(text[e]) == std::string_view::npos) ++e;
            const std::string head = text.substr(i + 1, e - i - 1);
            if (depth == 2) {
                s.footprints += head == "footprint" || head == "module";
                s.tracks += head == "segment" || head == "arc";
                s.vias += head == "via";
                // Set again by each item of the board list, so a layers list inside a footprint's
                // pad is not mistaken for the layer table.
                inLayers = head == "layers";
            } else if (depth == 3 && inLayers) {
                // In an entry such as (0 "F.Cu" signal) the head is the number, so the name is the
                // next atom, quoted or bare.
                std::size_t q = text.find_first_not_of(" \t\r\n", e), end = q;
                if (q != std::string::npos && text[q] == '"') end = text.find('"', ++q);
                else
                    while (end < text.size() && std::string_view(" \t\r\n()").find(text[end]) == std::string_view::npos) ++end;
                const std::string name = text.substr(q, end - q);
                // The length test comes first because size() - 3 would wrap round for a shorter
                // name; it also asks for something before ".Cu".
                s.copper += name.size() >= 4 && name.compare(name.size() - 3, 3, ".Cu") == 0;
            }
        } else if (c == ')') {
            --depth;
        }
    }
    return s;
}

} // namespace

TEST(KicadReader, EveryDemoBoard) {
    const std::vector<std::filesystem::path> boards = BvTest::demoBoards();
    // The boards are an optional install, so their absence skips the test instead of failing it.
    if (boards.empty()) GTEST_SKIP() << "kicad-demos is not installed (scripts/deps.sh installs it)";
    // What these boards hold that the board model cannot carry; the rest is read whole.
    const std::map<std::string, std::string> losses{
        {"complex_hierarchy.kicad_pcb", "1 zone(s) are not read"},
        {"custom_pads_test.kicad_pcb", "1 zone(s) are not read"},
        {"ecc83-pp.kicad_pcb", "1 zone(s) are not read"},
        {"ecc83-pp_v2.kicad_pcb",
         "4 part(s) with courtyard drawn on the other side lose that drawing; 1 zone(s) are not read"},
        {"flat_hierarchy.kicad_pcb", "1 zone(s) are not read"},
        {"interf_u.kicad_pcb",
         "1 part(s) with courtyard drawn on the other side lose that drawing; 1 zone(s) are not read"},
        {"kit-dev-coldfire-xilinx_5213.kicad_pcb",
         "4 pad(s) without a copper layer are not read; 3 zone(s) are not read"},
        {"pic_programmer.kicad_pcb",
         "1 footprint(s) with a clearance of their own are read with the board's clearance; 1 zone(s) are not read"},
        {"sonde xilinx.kicad_pcb", "1 zone(s) are not read"},
        {"StickHub.kicad_pcb", "4 pad(s) without a copper layer are not read; 5 zone(s) are not read"},
        {"carte_test.kicad_pcb", "1 zone(s) are not read"},
        {"video.kicad_pcb", "2 zone(s) are not read"},
    };
    for (const auto& path : boards) {
        const std::string text = BvTest::readFile(path.string());
        std::string problem;
        const Board b = readKicadBoard(text, problem);
        const Scan s = scan(text);
        const auto loss = losses.find(path.filename().string());
        // A board not in the table must be read with no problem at all, so a new kind of loss
        // fails here until it is listed.
        EXPECT_EQ(problem, loss == losses.end() ? "" : loss->second) << path;
        EXPECT_EQ(static_cast<int>(b.parts.size()), s.footprints) << path;
        EXPECT_EQ(static_cast<int>(b.traces.size()), s.tracks) << path;
        EXPECT_EQ(static_cast<int>(b.vias.size()), s.vias) << path;
        EXPECT_EQ(b.copperLayers, s.copper) << path;
        EXPECT_TRUE(b.hasOutline) << path;
        // Keeps the count comparison from passing emptily with zero on both sides.
        EXPECT_GT(s.footprints, 0) << path;
        for (const AIPcbMetrics::Part& p : b.parts) {
            EXPECT_GE(p.rotation, 0) << path << " " << p.ref;
            EXPECT_LT(p.rotation, 360) << path << " " << p.ref;
        }
    }
}

TEST(KicadReader, FuzzedTextNeverBreaksTheReader) {
    std::string seed = BvTest::readFile(BvTest::testsPath("place/data/flow.kicad_pcb"));
    ASSERT_FALSE(seed.empty());
    std::string problem;
    // The part count of the undamaged text, the upper bound for the truncated ones.
    const std::size_t full = readKicadBoard(seed, problem).parts.size();
    // Every truncation keeps no more than the whole, and says why it stopped.
    for (std::size_t n = 0; n < seed.size(); n += 7) {
        const Board b = readKicadBoard(seed.substr(0, n), problem);
        EXPECT_LE(b.parts.size(), full);
        // Cuts that drop only the last byte or two are exempt, since the loss may be mere blank
        // space after a complete list.
        if (n > 12 && n + 2 < seed.size()) {
            EXPECT_NE(problem, "") << n;
        }
    }
    BvTest::Rng rng(19);
    // Mostly bytes that carry structure or can stand in a number, plus a zero byte and one that is
    // invalid in UTF-8. The draw below uses the count 11, so the two must change together.
    const char bytes[] = {'(', ')', '"', '\\', ' ', '\0', '\xFF', 'e', '-', '9', '.'};
    for (int round = 0; round < 400; ++round) {
        std::string t = seed;
        for (int k = 0; k < 8; ++k) t[static_cast<std::size_t>(rng.below(static_cast<int>(t.size())))] = bytes[rng.below(11)];
        // Nothing is compared: the test is that the call returns on text with up to eight bytes
        // overwritten.
        readKicadBoard(t, problem);
    }
    // A million nested lists would exhaust the stack if each took a level of recursion. The report
    // counts them together with the board list, hence 1000001.
    const Board deep = readKicadBoard("(kicad_pcb " + std::string(1000000, '('), problem);
    EXPECT_TRUE(deep.parts.empty());
    EXPECT_EQ(problem, "lists nested deeper than 1000 levels were skipped; the text ends inside 1000001 open list(s)");
}

// Compares NearRing, built once for a ring and asked about many points in one call, with
// insideOrNearEdge, asked point by point. Any disagreement is a failure, including on the boundary
// and for points with no finite place.
TEST(KicadReader, RingTestAsThePlainTestOfEveryEdge) {
    // Rings on a coarse lattice (edges along the axes, repeated and collinear points, rings that
    // cross themselves), combs of tall teeth, a narrow comb with a column of points beside it at
    // its teeth's heights and on their sides, circles of many points and rings with one point far
    // off; points on that lattice and finer (on vertices and edges), at random and of no finite
    // place.
    BvTest::Rng rng(72);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (int trial = 0; trial < 200; ++trial) {
        AIPcbMetrics::Ring ring;
        std::vector<AIPcbMetrics::Point> points;
        // The first 150 trials rotate by threes: small lattice rings, larger ones, and tall combs.
        // The last 50 alternate between narrow combs and circles.
        if (trial >= 150 && trial % 2 == 0) {
            const int teeth = 20 + rng.below(60);
            const double pitch = 1.0 / teeth;
            // The base corners come first, then the teeth from right to left, so the ring ends at
            // (5, 1) and closes down to (5, 0). With 20 teeth the pitch is 0.05, and the first
            // tooth rises at x 5.975 and falls at 5.95.
            ring = {{5, 0}, {6, 0}, {6, 1}};
            for (int k = teeth - 1; k >= 0; --k)
                for (const auto& [u, v] : {std::pair{0.5, 1.0}, {0.5, 10.0}, {0.0, 10.0}, {0.0, 1.0}})
                    ring.emplace_back(5 + pitch * (k + u), v);
            // Three points share each height: one well left of the comb, one on a tooth's left
            // side and one on its right. Heights reach 11, past the tips at 10.
            for (int k = 0; k < 4 * teeth; ++k) {
                const double y = rng.uniform(0, 11), tooth = 5 + pitch * rng.below(teeth);
                points.emplace_back(2, y);
                points.emplace_back(tooth, y);
                points.emplace_back(tooth + pitch / 2, y);
            }
        } else if (trial >= 150) {
            const int n = 50 + rng.below(500);
            for (int k = 0; k < n; ++k) {
                const double a = 2 * 3.141592653589793 * k / n;
                ring.emplace_back(5 + 5 * std::cos(a), 5 + 5 * std::sin(a));
            }
        } else if (trial % 3 == 2) {
            // Each tooth is half its pitch wide and the gaps reach up to y 9, leaving a bar one
            // unit thick below the top at 10. With 4 teeth the first runs from x 0 to 1.25 and its
            // gap to 2.5.
            const int teeth = 1 + rng.below(30);
            for (int k = 0; k < teeth; ++k)
                for (const auto& [u, v] : {std::pair{0.0, 0.0}, {0.5, 0.0}, {0.5, 9.0}, {1.0, 9.0}})
                    ring.emplace_back(10.0 * k / teeth + u * 10.0 / teeth, v);
            ring.emplace_back(10, 10);
            ring.emplace_back(0, 10);
        } else {
            const int n = 3 + rng.below(trial % 3 == 0 ? 8 : 80);
            for (int k = 0; k < n; ++k) ring.emplace_back(0.5 * rng.below(21), 0.5 * rng.below(21));
        }
        // One far vertex puts edges thousands of units long among short ones.
        if (trial % 10 == 7) ring[static_cast<std::size_t>(rng.below(static_cast<int>(ring.size())))] = {1e4, -3e3};
        // Four bands by turn, a negative one included. As the choice goes by trial % 4, the narrow
        // combs meet only -1 and 1e-4, and the circles only 0 and 0.25.
        const double band = std::vector<double>{-1, 0, 1e-4, 0.25}[static_cast<std::size_t>(trial % 4)];
        // Quarter steps are exact in binary, so these points fall exactly on the vertices and
        // edges of the half-step lattice rings.
        for (double x = -1; x <= 11; x += 0.25)
            for (double y = -1; y <= 11; y += 0.25) points.emplace_back(x, y);
        for (int k = 0; k < 400; ++k) points.emplace_back(rng.uniform(-1, 11), rng.uniform(-1, 11));
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const auto& a = ring[i];
            const auto& b = ring[(i + 1) % ring.size()];
            points.emplace_back((a.first + b.first) / 2, (a.second + b.second) / 2);
            // A third of the way along the edge, then shifted in x by the band. Beside an upright
            // edge this lies right at the band's limit, where rounding matters most.
            points.emplace_back(a.first + (b.first - a.first) / 3 + band, a.second + (b.second - a.second) / 3);
        }
        for (const auto& odd : {std::pair{nan, 1.0}, {1.0, inf}, {-inf, 5.0}}) points.push_back(odd);
        std::vector<char> got;
        AIChannelReuse::detail::NearRing(ring, band).holds(points, got);
        // Stops the test on a mismatch, since the loop below indexes got by point.
        ASSERT_EQ(got.size(), points.size());
        // Counts disagreements so that only the first three of a trial are printed; one bad ring
        // could otherwise report thousands.
        int wrong = 0;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (static_cast<bool>(got[i]) != AIGeom::insideOrNearEdge(ring, points[i], band) && ++wrong <= 3)
                ADD_FAILURE() << "trial " << trial << " point (" << points[i].first << ", " << points[i].second << ")";
    }
}

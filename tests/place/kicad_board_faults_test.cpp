/*
 * Feeds short pieces of KiCad board text to readItems and checks both the Board that comes back
 * and the message left in the problem string. The inputs are valid text with awkward content: an
 * outline drawn more than once, footprints with no reference, and a layer table longer than a
 * board can have. The tests don't depend on one another. Messages are compared in full, so
 * rewording one in the reader breaks the test that expects it.
 */
#include "place/kicad_board.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/geom_basic.h"
#include "place/place_fixture.h"

using AIPcbMetrics::Board;

namespace {

using placefix::readItems;

// Has the same corners as kLines, so the two drawings coincide exactly and enclose 40 x 30 = 1200.
const char* const kRect = "(gr_rect (start 0 0) (end 40 30) (layer \"Edge.Cuts\") (width 0.1))\n";
const char* const kLines = "(gr_line (start 0 0) (end 40 0) (layer \"Edge.Cuts\") (width 0.1))\n"
                           "(gr_line (start 40 0) (end 40 30) (layer \"Edge.Cuts\") (width 0.1))\n"
                           "(gr_line (start 40 30) (end 0 30) (layer \"Edge.Cuts\") (width 0.1))\n"
                           "(gr_line (start 0 30) (end 0 0) (layer \"Edge.Cuts\") (width 0.1))\n";
// The same four lines, drawn the other way round from another corner.
const char* const kLinesBack = "(gr_line (start 40 30) (end 40 0) (layer \"Edge.Cuts\") (width 0.1))\n"
                               "(gr_line (start 0 0) (end 0 30) (layer \"Edge.Cuts\") (width 0.1))\n"
                               "(gr_line (start 40 0) (end 0 0) (layer \"Edge.Cuts\") (width 0.1))\n"
                               "(gr_line (start 0 30) (end 40 30) (layer \"Edge.Cuts\") (width 0.1))\n";
// A circle is given by its center and a point on it: from (10, 10) to (12, 10) the radius is 2 and
// the area 4 pi, about 12.57.
const char* const kHole = "(gr_circle (center 10 10) (end 12 10) (layer \"Edge.Cuts\") (width 0.1))\n";
// Same size as kHole but about 22 mm away, so a reader that matched repeats by shape or area alone
// would wrongly drop it.
const char* const kOtherHole = "(gr_circle (center 30 20) (end 32 20) (layer \"Edge.Cuts\") (width 0.1))\n";

} // namespace

TEST(KicadReaderFaults, AnOutlineDrawnTwiceIsOneEdge) {
    struct Case {
        std::string name, items;
        std::size_t cutouts;
    };
    const std::string hole = kHole;
    // Holes are placed between the two outlines, so a repeat has to be recognized even when it
    // doesn't directly follow the first drawing.
    const std::vector<Case> cases{
        {"two rectangles", std::string(kRect) + kRect, 0},
        {"four lines twice", std::string(kLines) + kLines, 0},
        {"four lines and the same the other way round", std::string(kLines) + kLinesBack, 0},
        {"a rectangle and its four lines", std::string(kLines) + kRect, 0},
        {"two rectangles and a hole", std::string(kRect) + hole + kRect, 1},
        {"four lines twice and a hole", std::string(kLines) + hole + kLinesBack, 1},
        {"a rectangle and a hole, each twice", std::string(kRect) + hole + kRect + hole, 1},
        {"two holes alike, apart", std::string(kRect) + hole + kOtherHole + kRect, 2},
    };
    for (const Case& c : cases) {
        std::string problem;
        const Board b = readItems(c.items, &problem);
        EXPECT_EQ(problem, "") << c.name;
        EXPECT_NEAR(AIGeom::ringArea(b.edge), 40 * 30, 1e-9) << c.name;
        // Stops the test on a wrong count, since the next check indexes the first cut-out.
        ASSERT_EQ(b.cutouts.size(), c.cutouts) << c.name;
        if (c.cutouts > 0) {
            // The sign of the area doesn't matter here, and 0.05 leaves room for a circle turned
            // into a ring of straight sides. With two holes either may come first, as both have
            // the same area.
            EXPECT_NEAR(std::fabs(AIGeom::ringArea(b.cutouts[0].ring)), 4 * AIGeom::kPi, 0.05) << c.name;
        }
    }
}

TEST(KicadReaderFaults, FootprintsWithoutAReferenceAreReadUnderOnesOfTheirOwn) {
    // One reference empty, one missing, and references that begin like the made-up ones.
    std::string problem;
    // "~1" and "~~2x" are taken, so the expected names start with three tildes, one more than the
    // longest run in use. They are numbered by unnamed footprint, not by position: the third
    // footprint gets 2.
    const Board b = readItems(R"((footprint "A" (layer "F.Cu") (at 10 10) (property "Reference" "")
        (pad "1" smd rect (at 0 0) (size 1 1) (layers "F.Cu") (net 1 "N1")))
      (footprint "B" (layer "F.Cu") (at 20 10) (property "Reference" "~1")
        (pad "1" smd rect (at 0 0) (size 1 1) (layers "F.Cu") (net 1 "N1")))
      (module "C" (layer "F.Cu") (at 30 10) (fp_text value "x")
        (pad "1" smd rect (at 0 0) (size 1 1) (layers "F.Cu") (net 2 "N2")))
      (footprint "D" (layer "F.Cu") (at 40 10) (property "Reference" "~~2x")))",
                              &problem);
    ASSERT_EQ(b.parts.size(), 4u);
    EXPECT_EQ(b.parts[0].ref, "~~~1");
    EXPECT_EQ(b.parts[1].ref, "~1");
    EXPECT_EQ(b.parts[2].ref, "~~~2");
    EXPECT_EQ(b.parts[2].value, "x");
    ASSERT_EQ(b.parts[0].pads.size(), 1u);
    EXPECT_EQ(b.parts[0].pads[0].net, "N1");
    ASSERT_EQ(b.parts[2].pads.size(), 1u);
    EXPECT_EQ(b.parts[2].pads[0].net, "N2");
    EXPECT_EQ(problem, "2 footprint(s) without a reference are read as \"~~~1\" to \"~~~2\"");

    // With no tilde references on the board one tilde is enough. The string still holds the
    // previous message, so the exact match below also requires readItems to replace it rather than
    // append.
    const Board one = readItems(R"((footprint "A" (at 1 1)))", &problem);
    ASSERT_EQ(one.parts.size(), 1u);
    EXPECT_EQ(one.parts[0].ref, "~1");
    EXPECT_EQ(problem, "1 footprint(s) without a reference are read as \"~1\"");
}

TEST(KicadReaderFaults, LayerTablesPastThirtyTwoCopperLayers) {
    // 32 sits exactly at the limit and must give no message; 34 keeps 32 layers and reports 2, and
    // 100000 reports 99968.
    for (int entries : {32, 34, 100000}) {
        std::string items = "(layers";
        // Each entry repeats the same number and name, so the expected count is of entries, not of
        // distinct layers.
        for (int k = 0; k < entries; ++k) items += " (0 F.Cu)";
        items += ")\n(footprint \"A\" (at 0 0) (property \"Reference\" \"U1\")\n"
                 "  (pad \"1\" smd rect (at 0 0) (size 1 1) (layers \"*.Cu\")))";
        std::string problem;
        const Board b = readItems(items, &problem);
        EXPECT_EQ(b.copperLayers, std::min(entries, 32)) << entries;
        ASSERT_EQ(b.parts.size(), 1u);
        EXPECT_EQ(b.parts[0].pads.size(), 1u);
        // The pad is declared smd, yet its "*.Cu" layers put it on all copper, so it is expected
        // to count as through-hole.
        EXPECT_TRUE(b.parts[0].pads[0].throughHole) << entries;
        EXPECT_EQ(problem, entries > 32
                               ? std::to_string(entries - 32) +
                                     " copper layer(s) of the layer table past the 32 a board can have are not read"
                               : "")
            << entries;
    }
}

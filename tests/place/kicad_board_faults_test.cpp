#include "place/kicad_board.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "place/place_fixture.h"

using AIPcbMetrics::Board;

using placefix::readItems;

TEST(KicadReaderFaults, FootprintsWithoutAReferenceAreReadUnderOnesOfTheirOwn) {
    // One reference empty, one missing, and references that begin like the made-up ones.
    std::string problem;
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

    const Board one = readItems(R"((footprint "A" (at 1 1)))", &problem);
    ASSERT_EQ(one.parts.size(), 1u);
    EXPECT_EQ(one.parts[0].ref, "~1");
    EXPECT_EQ(problem, "1 footprint(s) without a reference are read as \"~1\"");
}

TEST(KicadReaderFaults, LayerTablesPastThirtyTwoCopperLayers) {
    for (int entries : {32, 34, 100000}) {
        std::string items = "(layers";
        for (int k = 0; k < entries; ++k) items += " (0 F.Cu)";
        items += ")\n(footprint \"A\" (at 0 0) (property \"Reference\" \"U1\")\n"
                 "  (pad \"1\" smd rect (at 0 0) (size 1 1) (layers \"*.Cu\")))";
        std::string problem;
        const Board b = readItems(items, &problem);
        EXPECT_EQ(b.copperLayers, std::min(entries, 32)) << entries;
        ASSERT_EQ(b.parts.size(), 1u);
        EXPECT_EQ(b.parts[0].pads.size(), 1u);
        EXPECT_TRUE(b.parts[0].pads[0].throughHole) << entries;
        EXPECT_EQ(problem, entries > 32
                               ? std::to_string(entries - 32) +
                                     " copper layer(s) of the layer table past the 32 a board can have are not read"
                               : "")
            << entries;
    }
}

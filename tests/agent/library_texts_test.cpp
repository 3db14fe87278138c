// Library search texts: the hit line piece by piece and the guidance on a miss.
#include "agent/library_texts.h"
#include "support/golden.h"

#include <gtest/gtest.h>

namespace {

using AIAgent::LibraryHit;

// Sets the name and leaves the other fields at their defaults, so a row shows which pieces appear
// for fields nobody filled in.
LibraryHit hit(const char* name)
{
    LibraryHit h;
    h.name = name;
    return h;
}

TEST(LibraryTexts, HitLinePieces)
{
    // Fills the optional pieces together, which fixes their order in the line.
    LibraryHit full = hit("TPS5430");
    full.description = "3 A step-down";
    full.pinCount = 8;
    full.footprint = "SOIC-8";
    full.detail = "TI";
    full.has3d = true;
    full.partClass = "Regulator";
    full.installed = true;
    full.datasheet = "https://example.test/tps5430.pdf";

    // Without a pin count the "pins" piece is dropped rather than shown as 0, and the datasheet
    // still goes on its own indented line.
    LibraryHit installedNoPins = hit("R");
    installedNoPins.installed = true;
    installedNoPins.datasheet = "r.pdf";

    const struct {
        LibraryHit in;
        const char* line;
    } cases[] = {
        {hit("LM358"), "LM358 | 3D no"},
        {hit(""), " | 3D no"},
        {full, "TPS5430 — 3 A step-down | pins 8 | fp SOIC-8 | TI | 3D yes | class Regulator | INSTALLED"
               "\n    datasheet: https://example.test/tps5430.pdf"},
        {installedNoPins, "R | 3D no | INSTALLED\n    datasheet: r.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(AIAgent::describeHit(c.in), c.line) << c.in.name;
}

TEST(LibraryTexts, MissGuidanceDiffersOnlyInTheDatasheetSentence)
{
    const std::string part = AIAgent::libraryMiss("buck 3A", false);
    const std::string sheet = AIAgent::libraryMiss("buck 3A", true);
    BvTest::expectGolden("agent/golden/library_miss.txt", part + "\n=====\n" + sheet);

    // The blank line after the sentence is part of what is swapped, so the paragraph break is
    // checked too.
    const std::string partSentence = "A miss blocks PLACEMENT and nothing else.\n\n";
    const std::string sheetSentence = "A miss means the index carries no datasheet for that part; it does "
                                      "not mean the part is unreal or unsuitable.\n\n";
    std::string swapped = part;
    const std::size_t at = swapped.find(partSentence);
    // This must stop the test: replace throws when it is given npos as its position.
    ASSERT_NE(at, std::string::npos);
    swapped.replace(at, partSentence.size(), sheetSentence);
    // Once the one sentence is exchanged the texts must match byte for byte, which proves that the
    // rest is shared.
    EXPECT_EQ(swapped, sheet);

    // An empty query still shows its pair of quotes.
    EXPECT_EQ(AIAgent::libraryMiss("", false).rfind("Nothing in the library index matches \"\", including", 0), 0u);
    EXPECT_NE(part.back(), '\n');
}

} // namespace

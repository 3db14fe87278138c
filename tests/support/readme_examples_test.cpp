// The README's library examples: each shown whole as its file in examples/ stands, and each
// program built from them run as the README says it runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/child_process.h"
#include "support/golden.h"
#include "support/temp_dir.h"

namespace {

const std::filesystem::path kSource = BV_SOURCE_DIR;
const std::string kDemoBoard = "/usr/share/kicad/demos/ecc83/ecc83-pp.kicad_pcb";

// The first ```cpp block of the README after the first mention of `file`; empty when there is none.
std::string shownAfter(const std::string& readme, const std::string& file) {
    // The search goes on from the first mention, so a file named in the README above another
    // example's block would be compared with that block.
    const std::size_t named = readme.find(file);
    if (named == std::string::npos) return {};
    const std::string open = "```cpp\n";
    const std::size_t begin = readme.find(open, named);
    if (begin == std::string::npos) return {};
    const std::size_t end = readme.find("\n```", begin + open.size());
    if (end == std::string::npos) return {};
    // `end` is the line break before the closing fence; the extra 1 keeps it, so the text ends in
    // a newline as a source file does and can be compared whole.
    return readme.substr(begin + open.size(), end + 1 - begin - open.size());
}

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// Uses EXPECT checks because GoogleTest's ASSERT ones need a function that returns void; after a
// failed start the callers' checks on status and output still run. `args` must not be empty.
Ran runProgram(const std::vector<std::string>& args) {
    BvTest::Child child(args);
    EXPECT_TRUE(child.started()) << args[0];
    EXPECT_TRUE(child.finish(240000)) << args[0] << " did not end";
    return {child.status(), child.out(), child.err()};
}

TEST(ReadmeExamples, ShowEachExampleFileWhole) {
    const std::string readme = BvTest::readFile((kSource / "README.md").string());
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kSource / "examples")) {
        if (entry.path().extension() != ".cpp") continue;
        ++files;
        const std::string name = "examples/" + entry.path().filename().string();
        EXPECT_EQ(shownAfter(readme, name), BvTest::readFile(entry.path().string()))
            << "README.md shows " << name << " otherwise than the file stands";
    }
    // Keeps an empty folder from passing unnoticed; a new example file needs this count raised.
    EXPECT_EQ(files, 2);
}

TEST(ReadmeExamples, LayoutRunsOnADemoBoardByItsProjectsRulesOrProposedOnes) {
    ASSERT_TRUE(std::filesystem::exists(kDemoBoard)) << "scripts/deps.sh installs kicad-demos";
    const Ran own = runProgram({BV_EXAMPLE_LAYOUT, kDemoBoard, "10"});
    EXPECT_EQ(own.status, 0) << own.err;
    // rfind from position 0 can match only at the start, so this asks that the output begin with
    // the line.
    EXPECT_EQ(own.out.rfind("rules: the project's, from ecc83-pp.kicad_pro\n", 0), 0u) << own.out;
    EXPECT_NE(own.out.find("\nRan planes, vias, route, stitch. "), std::string::npos) << own.out;
    EXPECT_NE(own.out.find(" Routing: "), std::string::npos) << own.out;

    // The same board without its project beside it.
    const BvTest::TempDir dir;
    const std::string alone = dir.write("board.kicad_pcb", BvTest::readFile(kDemoBoard));
    const Ran proposed = runProgram({BV_EXAMPLE_LAYOUT, alone, "10"});
    EXPECT_EQ(proposed.status, 0) << proposed.err;
    EXPECT_EQ(proposed.out.rfind("rules: proposed for the board\n", 0), 0u) << proposed.out;

    // Status 2 answers a wrong call: no board, a negative number, or a word where a number
    // belongs. Status 1, further down, answers a well-formed call whose board cannot be read; that
    // call leaves the number out, so the number is optional.
    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
             {BV_EXAMPLE_LAYOUT}, {BV_EXAMPLE_LAYOUT, alone, "-1"}, {BV_EXAMPLE_LAYOUT, alone, "ten"}}) {
        const Ran refused = runProgram(wrong);
        EXPECT_EQ(refused.status, 2) << wrong.size();
        EXPECT_NE(refused.err.find("usage: example_layout_kicad_board"), std::string::npos) << refused.err;
    }
    const Ran missing = runProgram({BV_EXAMPLE_LAYOUT, dir.file("none.kicad_pcb")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
}

TEST(ReadmeExamples, HighSpeedCheckPrintsWhatTheReadmeSays) {
    // The same string is looked for in the README and compared with the program's whole output, so
    // a change in the printed result has to be made in both places.
    const std::string line = "PASS CLK impedance: 51.7 ohm on F.Cu (w 0.350 mm)";
    const std::string readme = BvTest::readFile((kSource / "README.md").string());
    EXPECT_NE(readme.find("It prints `" + line + "`"), std::string::npos);
    const Ran ran = runProgram({BV_EXAMPLE_HIGH_SPEED});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, line + "\n");
}

} // namespace

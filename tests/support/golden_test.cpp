/*
 * Checks the golden file helpers by taking one scratch file through missing, equal, different and
 * rewritten, then checks the temporary folder and the random numbers. The golden test sets and
 * clears BV_UPDATE_GOLDEN for its own process, and each step relies on the file content and switch
 * left by the one before.
 */
#include "support/golden.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "support/rng.h"
#include "support/temp_dir.h"

namespace {

// A golden file of its own under tests/support/, removed again by the test.
struct ScratchGolden {
    // The process id keeps test processes running at the same time off each other's file.
    std::string file = "support/scratch_golden_" + std::to_string(::getpid()) + ".txt";
    ~ScratchGolden() {
        std::error_code ec;
        std::filesystem::remove(BvTest::testsPath(file), ec);
    }
};

} // namespace

TEST(Golden, MatchesMissesAndUpdates) {
    ScratchGolden g;
    ::unsetenv("BV_UPDATE_GOLDEN");
    // The macro passes only if exactly one non-fatal failure with this text is raised, so the
    // expected failure does not fail the test.
    EXPECT_NONFATAL_FAILURE(BvTest::expectGolden(g.file, "a\n"), "no golden file");
    ASSERT_TRUE(BvTest::writeFile(BvTest::testsPath(g.file), "a\nb\n"));
    BvTest::expectGolden(g.file, "a\nb\n");
    // Only the final newline is missing, which shows that the comparison is exact.
    EXPECT_NONFATAL_FAILURE(BvTest::expectGolden(g.file, "a\nb"), "differs from the golden file");
    ::setenv("BV_UPDATE_GOLDEN", "1", 1);
    BvTest::expectGolden(g.file, "c\n");
    ::setenv("BV_UPDATE_GOLDEN", "0", 1);
    EXPECT_FALSE(BvTest::updatingGolden());
    ::unsetenv("BV_UPDATE_GOLDEN");
    // Proves that the update replaced the old two lines rather than adding to them.
    EXPECT_EQ(BvTest::readFile(BvTest::testsPath(g.file)), "c\n");
    BvTest::expectGolden(g.file, "c\n");
}

TEST(Support, TempDirAndRng) {
    std::string kept;
    {
        BvTest::TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        kept = dir.str();
        const std::string f = dir.write("a/b.txt", "x");
        EXPECT_EQ(BvTest::readFile(f), "x");
        EXPECT_EQ(dir.file("a/b.txt"), f);
        // The folder must be open to its owner alone, mode 0700.
        EXPECT_EQ(std::filesystem::status(dir.path).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
    BvTest::Rng a(7), b(7);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.next(), b.next());
    BvTest::Rng c(1);
    EXPECT_EQ(c.next(), 13065794161836547371ULL); // pins the sequence
}

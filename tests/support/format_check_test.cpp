// The format rule for changed lines (scripts/check-format.sh) on small planted repositories
// that carry this tree's .clang-format.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/check_script.h"
#include "support/temp_dir.h"

namespace {

using Outcome = BvTest::ScriptRun;

// Makes git behave alike on every machine: the identity lets commits work without a user's config,
// and the system and global configs are kept out. BV_FORMAT_BASE is unset so that a value in the
// caller's own environment cannot choose the base.
const BvTest::EnvChanges kGitEnv = {
    {"GIT_AUTHOR_NAME", "t"},         {"GIT_AUTHOR_EMAIL", "t@example.org"},
    {"GIT_COMMITTER_NAME", "t"},      {"GIT_COMMITTER_EMAIL", "t@example.org"},
    {"GIT_CONFIG_NOSYSTEM", "1"},     {"GIT_CONFIG_GLOBAL", "/dev/null"},
    {"BV_FORMAT_BASE", std::nullopt},
};

// The output is standard output followed by standard error, not the order in which they were
// written. A failed start or timeout is recorded without stopping, so the caller still gets a
// status, -1 if the child never ended normally.
Outcome run(const std::vector<std::string>& args, const std::string& dir, BvTest::EnvChanges env = kGitEnv) {
    BvTest::Child c(args, env, dir);
    EXPECT_TRUE(c.started());
    EXPECT_TRUE(c.finish(120000));
    return {c.status(), c.out() + c.err()};
}

void git(const BvTest::TempDir& d, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"/usr/bin/git", "-C", d.str()};
    all.insert(all.end(), args.begin(), args.end());
    const Outcome r = run(all, d.str());
    // A failed assertion leaves only this helper; the calling test carries on with the failure
    // recorded.
    ASSERT_EQ(r.status, 0) << r.out;
}

void commitAll(const BvTest::TempDir& d, const std::string& message) {
    git(d, {"add", "-A"});
    git(d, {"commit", "-q", "-m", message});
}

Outcome check(const BvTest::TempDir& d, const std::string& base = {}) {
    BvTest::EnvChanges env = kGitEnv;
    // With no base given the variable stays unset, which leaves the choice of base to the script.
    if (!base.empty()) env["BV_FORMAT_BASE"] = base;
    return BvTest::runCheckScript("check-format.sh", d.str(), env);
}

// A repository whose first commit holds this tree's style and a file written against it.
void plant(const BvTest::TempDir& d) {
    std::ifstream in(std::filesystem::path(BV_SOURCE_DIR) / ".clang-format");
    std::stringstream style;
    style << in.rdbuf();
    d.write(".clang-format", style.str());
    // The first line is badly formatted on purpose, and so is moved.cpp, so a check of whole files
    // would fail on them.
    d.write("old/legacy.cpp",
            "int  legacy( int a ){return a;}\n\nint kept() { return 1; }\n\nint gone() { return 2; }\n");
    d.write("old/moved.cpp", "int  moved( ){return 3;}\n");
    git(d, {"init", "-q"});
    commitAll(d, "first");
}

const std::string kBad = "int added( int b ){return b;}\n";

} // namespace

// Lines nobody touched, a file only moved and a deletion beside an old line are not checked.
TEST(FormatCheck, PassesWhatAChangeLeavesAlone) {
    BvTest::TempDir d;
    plant(d);
    // Keeps the bad first line and replaces gone() with a well-formatted function, so the only
    // added line is a good one.
    d.write("old/legacy.cpp",
            "int  legacy( int a ){return a;}\n\nint kept() { return 1; }\n\nint added(int b) { return b; }\n");
    git(d, {"mv", "old/moved.cpp", "new_moved.cpp"});
    commitAll(d, "second");
    const Outcome r = check(d);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("follow .clang-format"), std::string::npos) << r.out;
}

TEST(FormatCheck, FailsOnAPlantedBadlyFormattedChange) {
    struct Row {
        const char* name;
        bool commit;      // the bad line committed, or left in the work tree
        bool laterCommit; // a clean commit on top, so that only an older base sees the bad line
    };
    // The commits of "older" are first, clean header, bad, clean, so HEAD~2 is "clean header" and
    // the bad line lies after it.
    const Row rows[] = {{"committed", true, false}, {"uncommitted", false, false}, {"older", true, true}};
    for (const Row& row : rows) {
        BvTest::TempDir d;
        plant(d);
        d.write("fresh.h", "#pragma once\n");
        commitAll(d, "clean header");
        d.write("fresh.h", "#pragma once\n" + kBad);
        if (row.commit) commitAll(d, "bad");
        if (row.laterCommit) {
            d.write("clean.cpp", "int clean() { return 0; }\n");
            commitAll(d, "clean");
            // Without a base the clean commit on top hides the bad one, which shows that the older
            // base below is what finds it.
            EXPECT_EQ(check(d).status, 0) << row.name;
        }
        const Outcome r = check(d, row.laterCommit ? "HEAD~2" : "");
        EXPECT_EQ(r.status, 1) << row.name << r.out;
        EXPECT_NE(r.out.find("fresh.h"), std::string::npos) << row.name << r.out;
        EXPECT_NE(r.out.find("differ from .clang-format"), std::string::npos) << row.name << r.out;
        // The badly formatted file from the first commit is unchanged here and must not be blamed.
        EXPECT_EQ(r.out.find("legacy.cpp"), std::string::npos) << row.name << r.out;
    }
}

TEST(FormatCheck, SaysSoWithoutABase) {
    BvTest::TempDir d;
    plant(d);
    // There is a bad line in the work tree but just one commit, so a pass here has to come with
    // the message that nothing was checked.
    d.write("fresh.h", "#pragma once\n" + kBad);
    const Outcome r = check(d);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("not checked: no base commit"), std::string::npos) << r.out;
}

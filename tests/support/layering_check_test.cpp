// The layering rule (scripts/check-layering.sh): the includes between library folders against
// the dependencies the bv_library lines declare, on small planted trees and on this tree.

#include <gtest/gtest.h>

#include <string>

#include "support/check_script.h"
#include "support/temp_dir.h"

namespace {

using CheckRun = BvTest::ScriptRun;

CheckRun check(const std::string& tree) { return BvTest::runCheckScript("check-layering.sh", tree); }

// hs/ (with a sub-folder of its own), board/, rules/ on both, and server/ with a library in
// its sub-folder; `rulesDeps` is what rules/ declares, `rulesSource` what it includes.
void plant(const BvTest::TempDir& d, const std::string& rulesDeps, const std::string& rulesSource) {
    const std::string cmake = "bv_library(bv_hs hs)\n"
                              "bv_library(bv_board    board)\n"
                              "# bv_library(bv_old old bv_board)\n"
                              "bv_library(bv_rules rules " +
                              rulesDeps +
                              ")\nbv_library(bv_platform server/platform)\n"
                              "bv_library(bv_server server\n    bv_rules bv_platform)\n";
    d.write("CMakeLists.txt", cmake);
    d.write("hs/barrel.h", "#pragma once\n");
    d.write("hs/dcir/solve.h", "#pragma once\n#include \"hs/barrel.h\"\n");
    d.write("board/geom.h", "#pragma once\n");
    d.write("rules/check.cpp", rulesSource);
    d.write("server/platform/pipe.h", "#pragma once\n");
    d.write("server/entry.cpp", "#include \"server/platform/pipe.h\"\n#include \"rules/check.h\"\n");
}

} // namespace

TEST(LayeringCheck, PassesWhatIsDeclared) {
    BvTest::TempDir d;
    // An include from a sub-folder counts for its library; comments and local includes count for none.
    plant(d, "bv_board bv_hs",
          "#include \"board/geom.h\"\n#include \"hs/dcir/solve.h\"\n#include \"check.h\"\n"
          "// #include \"server/entry.h\"\n");
    const CheckRun r = check(d.str());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("match"), std::string::npos) << r.out;
}

TEST(LayeringCheck, FailsNamingEachDifference) {
    struct Row {
        const char* deps;
        const char* source;
        const char* says;
    };
    const Row rows[] = {
        {"bv_board", "#include \"board/geom.h\"\n  #  include \"hs/dcir/solve.h\"\n",
         "bv_rules uses bv_hs without declaring it (rules/check.cpp includes hs/dcir/solve.h)"},
        {"bv_board bv_hs", "#include \"board/geom.h\"\n", "bv_rules declares bv_hs and includes nothing of it"},
        {"bv_board bv_hs", "#include \"board/geom.h\"\n#include \"hs/barrel.h\"\n#include \"server/platform/pipe.h\"\n",
         "bv_rules uses bv_platform without declaring it"},
    };
    for (const Row& row : rows) {
        BvTest::TempDir d;
        plant(d, row.deps, row.source);
        const CheckRun r = check(d.str());
        EXPECT_EQ(r.status, 1) << row.source << r.out;
        EXPECT_NE(r.out.find(row.says), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("1 difference(s)"), std::string::npos) << r.out;
    }
}

TEST(LayeringCheck, ThisTreeMatchesItsDeclarations) {
    const CheckRun r = check(BV_SOURCE_DIR);
    EXPECT_EQ(r.status, 0) << r.out;
}

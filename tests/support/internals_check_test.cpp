// The include rule for internals (scripts/check-internals.sh) on small planted trees and on
// this tree.

#include <gtest/gtest.h>

#include <string>

#include "support/check_script.h"
#include "support/temp_dir.h"

namespace {

using CheckRun = BvTest::ScriptRun;

// Each test judges the script by two things: its exit status, 0 for no breach and 1 for a breach,
// and the text it prints.
CheckRun check(const std::string& tree) { return BvTest::runCheckScript("check-internals.sh", tree); }

// board/ with a public and a detail header, and rules/ using it as `user` says.
void plant(const BvTest::TempDir& d, const std::string& user, const std::string& allowed = {}) {
    d.write("board/shape.h", "#pragma once\nnamespace AIShape {\nint area();\n}\n");
    // Two names stand in the detail namespace so that AllowsOnlyWhatTheListNames can permit edge
    // and still see band reported.
    d.write("board/shape_detail.h", "#pragma once\nnamespace AIShape::detail {\nint edge();\nint band();\n}\n");
    // The component's own source and its matching test both use the detail header, so each planted
    // tree holds two uses that the script must let pass.
    d.write("board/shape.cpp", "#include \"board/shape_detail.h\"\nnamespace AIShape {\nint area() { return detail::band(); }\n}\n");
    d.write("tests/board/shape_test.cpp", "#include \"board/shape_detail.h\"\nint t = AIShape::detail::band();\n");
    d.write("rules/rules.h", "#pragma once\nnamespace AIRules {\nint check();\n}\n");
    d.write("rules/rules.cpp", user);
    // Without an `allowed` argument the tree holds no list at all, so the other tests on planted
    // trees also cover a missing list.
    if (!allowed.empty()) d.write("scripts/internals-allowed.txt", allowed);
}

} // namespace

TEST(InternalsCheck, PassesAClean) {
    BvTest::TempDir d;
    // The detail name stands only inside a line comment here. A plain text search would report it,
    // so status 0 shows that the script passes over comments.
    plant(d, "#include \"board/shape.h\"\n// AIShape::detail::edge() is not for us\nint x = AIShape::area();\n");
    const CheckRun r = check(d.str());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("no breach"), std::string::npos) << r.out;
}

TEST(InternalsCheck, FailsOnAPlantedBreach) {
    struct Row {
        const char* user;
        const char* says;
    };
    // The four ways to reach in: the include, a qualified name, a using directive and reopening
    // the namespace. The last two name no member, so their message ends at the namespace.
    const Row rows[] = {
        {"#include \"board/shape_detail.h\"\n", "rules/rules.cpp includes board/shape_detail.h"},
        {"#include \"board/shape.h\"\nint x = AIShape::detail::edge();\n", "rules/rules.cpp uses AIShape::detail::edge"},
        {"#include \"board/shape.h\"\nusing namespace AIShape::detail;\n", "rules/rules.cpp uses AIShape::detail"},
        {"namespace AIShape::detail {\nint more();\n}\n", "rules/rules.cpp uses AIShape::detail"},
    };
    for (const Row& row : rows) {
        // A new directory for each row keeps a report from one row out of the next.
        BvTest::TempDir d;
        plant(d, row.user);
        const CheckRun r = check(d.str());
        EXPECT_EQ(r.status, 1) << row.user << r.out;
        EXPECT_NE(r.out.find(row.says), std::string::npos) << r.out;
    }
}

TEST(InternalsCheck, FailsOnADetailNamespaceInAPublicHeader) {
    struct Row {
        const char* header;
        const char* says;
    };
    // The message repeats the name as the header spells it: only the inner name for a nested
    // block, the whole name for the joined form. A capital D counts too.
    const Row rows[] = {
        {"#pragma once\nnamespace AIRules {\nint check();\nnamespace detail {\nint step();\n}\n}\n",
         "rules/rules.h declares namespace detail"},
        {"#pragma once\nnamespace AIRules {\nint check();\n}\nnamespace AIRules::detail {\nint step();\n}\n",
         "rules/rules.h declares namespace AIRules::detail"},
        {"#pragma once\nnamespace HS::Rules {\nint check();\n  namespace Detail {}\n}\n",
         "rules/rules.h declares namespace Detail"},
    };
    for (const Row& row : rows) {
        BvTest::TempDir d;
        // This source keeps to the public header, so a breach can come only from the header
        // written over the planted one below.
        plant(d, "#include \"rules/rules.h\"\nint x = AIRules::check();\n");
        d.write("rules/rules.h", row.header);
        const CheckRun r = check(d.str());
        EXPECT_EQ(r.status, 1) << row.header << r.out;
        EXPECT_NE(r.out.find(row.says), std::string::npos) << r.out;
    }
}

// A sub-folder is a component of its own: its detail header serves its sources and the tests
// in the matching test sub-folder, not the folder above it.
TEST(InternalsCheck, ASubFolderKeepsItsDetailHeader) {
    BvTest::TempDir d;
    plant(d, "#include \"rules/rules.h\"\nint x = AIRules::check();\n");
    d.write("board/edge/edge_detail.h", "#pragma once\nnamespace AIEdge::detail {\nint cut();\n}\n");
    d.write("board/edge/edge.cpp", "#include \"board/edge/edge_detail.h\"\nint e = AIEdge::detail::cut();\n");
    d.write("tests/board/edge/edge_test.cpp", "#include \"board/edge/edge_detail.h\"\n");
    // The run before the two bad files are added must pass, or status 1 afterwards would prove
    // nothing about them.
    CheckRun r = check(d.str());
    EXPECT_EQ(r.status, 0) << r.out;
    d.write("board/shape_more.cpp", "#include \"board/edge/edge_detail.h\"\n");
    // This file names the detail function without including its header, so the use alone must be
    // reported.
    d.write("tests/board/shape_more_test.cpp", "int c = AIEdge::detail::cut();\n");
    r = check(d.str());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("board/shape_more.cpp includes board/edge/edge_detail.h"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tests/board/shape_more_test.cpp uses AIEdge::detail::cut"), std::string::npos) << r.out;
}

TEST(InternalsCheck, AllowsOnlyWhatTheListNames) {
    BvTest::TempDir d;
    // A list line pairs a component with one full name, and a line starting with # is a remark.
    plant(d, "int x = AIShape::detail::edge();\nint y = AIShape::detail::band();\n",
          "# uses the design names\nrules AIShape::detail::edge\n");
    const CheckRun r = check(d.str());
    EXPECT_EQ(r.status, 1) << r.out;
    // The allowed name must be absent from the whole output, while band alone keeps the status at
    // 1.
    EXPECT_EQ(r.out.find("AIShape::detail::edge"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("uses AIShape::detail::band"), std::string::npos) << r.out;
}

TEST(InternalsCheck, ThisTreeHasNoBreach) {
    const CheckRun r = check(BV_SOURCE_DIR);
    EXPECT_EQ(r.status, 0) << r.out;
}

#pragma once
// A design with a run context around it, for calling one check at a time.

#include "hs/rules/rules.h"
#include "hs/rules/rules_detail.h"
#include "support/hs_builders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace BvTest {

struct Judge {
    HS::Design design = hsDesign();
    HS::Rules::Options options;

    HS::Rules::detail::Ctx ctx() const {
        HS::Rules::detail::Ctx c;
        c.design = &design;
        c.options = &options;
        c.revision = "r-000000000000";
        c.timestamp_ms = 5;
        c.stackup_assumed = !design.stackup.stated;
        return c;
    }
    // The single result of one check on one object (a net, pair, group or interface).
    template <class Check, class Object>
    HS::CheckResult one(Check check, const HS::Constraint& c, const Object& object) const {
        HS::Rules::detail::Results out;
        check(ctx(), c, object, out);
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? HS::CheckResult() : out.front();
    }
};

// The result's nth input of that name; null when it has fewer.
inline const HS::Input* input(const HS::CheckResult& r, const std::string& name, int nth = 0) {
    for (const HS::Input& i : r.inputParameters)
        if (i.name == name && nth-- == 0) return &i;
    return nullptr;
}

// Some text of the list holds `text`.
inline bool hasText(const std::vector<std::string>& list, const std::string& text) {
    for (const std::string& s : list)
        if (s.find(text) != std::string::npos) return true;
    return false;
}

} // namespace BvTest

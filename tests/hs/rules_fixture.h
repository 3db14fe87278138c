#pragma once
// A design with the run context the checks take, and lookups into their results.

#include "hs/rules_detail.h"
#include "support/hs_builders.h"

#include <string>
#include <vector>

namespace HsRulesTest {

struct Board {
    HS::Design design = BvTest::hsDesign();
    HS::Rules::Options options;

    HS::Rules::detail::Ctx ctx() const {
        HS::Rules::detail::Ctx c;
        c.design = &design;
        c.options = &options;
        c.revision = "r-1";
        c.stackup_assumed = !design.stackup.stated;
        return c;
    }
};

// The result's input of that name; null when it has none.
inline const HS::Input* input(const HS::CheckResult& r, const std::string& name) {
    for (const HS::Input& i : r.inputParameters)
        if (i.name == name) return &i;
    return nullptr;
}

// Some text of the list holds `text`.
inline bool has(const std::vector<std::string>& list, const std::string& text) {
    for (const std::string& s : list)
        if (s.find(text) != std::string::npos) return true;
    return false;
}

} // namespace HsRulesTest
